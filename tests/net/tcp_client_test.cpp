// The connection-state machine over a real socket on 127.0.0.1.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Hold.h"
#include "StateRecorder.h"
#include "TcpTestServer.h"
#include "net/TcpClient.h"
#include "net/impl/libuv_tcp_client_impl.h"

namespace {

using qv::ConnectionState;
using qvtest::Ev;
using qvtest::StateEvent;
using qvtest::TcpTestServer;
using Client = qv::TcpClient<qv::ClientImpl>;
using Events = std::vector<StateEvent>;

constexpr double kWait = 10.0;

// A client with its recorder; the recorder outlives the client.
struct Fixture {
    explicit Fixture(int port, const std::string& host = "127.0.0.1")
        : Fixture(std::make_unique<Client>(host, port, "test")) {}
    explicit Fixture(std::unique_ptr<Client> c) : client(std::move(c)) { recorder.Attach(*client); }
    // A failed test may leave the loop thread held in a report.
    ~Fixture() {
        recorder.Release();
        client.reset();
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Waits for the state and then for its callback, so that the caller's own
    // next callbacks are recorded after it: callbacks made on different
    // threads may otherwise be recorded in another order than the stores.
    void Reach(ConnectionState state, size_t eventCount) {
        ASSERT_TRUE(client->WaitForState(state, kWait));
        ASSERT_GE(recorder.WaitEvents(eventCount).size(), eventCount);
    }

    qvtest::StateRecorder recorder;
    std::unique_ptr<Client> client;
};

TEST(TcpClient, ConnectReportsConnectingOnTheCallerAndConnectedOnTheLoopThread) {
    TcpTestServer server;
    Fixture f(0);
    f.client->SetHost("localhost");
    f.client->SetPort(server.port());
    ASSERT_TRUE(f.client->Connect());
    qvtest::TcpTestConnection peer = server.Accept();
    ASSERT_TRUE(f.client->WaitForState(ConnectionState::Connected, kWait));
    Events got = f.recorder.WaitEvents(2);
    EXPECT_EQ(got, (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected)}));
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());
    EXPECT_NE(got[1].thread, std::this_thread::get_id());
    EXPECT_TRUE(f.client->IsActive());

    ASSERT_TRUE(f.client->CloseAndWait(kWait));
    EXPECT_EQ(peer.ReadUntilClosed(), "");
    EXPECT_EQ(f.recorder.WaitEvents(4),
              (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected), Ev(ConnectionState::Closing),
                      Ev(ConnectionState::Closed)}));
}

TEST(TcpClient, FailedConnectsEndInConnectFailedAndAcceptAClose) {
    TcpTestServer server;
    struct Case {
        std::string host;
        int port;
        int code;
        std::string text;
    } cases[] = {
        {TcpTestServer::kUnresolvableHost, 9, -102, "EAI_NONAME:unknown node or service"},
        {"127.0.0.1", server.RefusingPort(), -101, "ECONNREFUSED:connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Fixture f(c.port, c.host);
        ASSERT_TRUE(f.client->Connect());
        f.Reach(ConnectionState::ConnectFailed, 2);
        EXPECT_FALSE(f.client->IsActive());
        ASSERT_TRUE(f.client->CloseAndWait(kWait));
        EXPECT_EQ(f.recorder.WaitEvents(4),
                  (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::ConnectFailed, c.code, c.text),
                          Ev(ConnectionState::Closing), Ev(ConnectionState::Closed)}));
    }
}

TEST(TcpClient, CloseWhileConnectingCancelsTheConnect) {
    TcpTestServer server;
    Fixture f(server.StallingPort());
    ASSERT_TRUE(f.client->Connect());
    ASSERT_TRUE(f.client->Close());
    ASSERT_TRUE(f.client->WaitForState(ConnectionState::Closed, kWait));
    EXPECT_EQ(f.recorder.WaitEvents(4),
              (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Closing),
                      Ev(ConnectionState::ConnectFailed, -101, "ECANCELED:operation canceled"),
                      Ev(ConnectionState::Closed)}));
}

TEST(TcpClient, CloseAcceptedAfterAConnectTakesEffectAfterIt) {
    // A thread's Connect is accepted, and the thread is held inside its
    // Connecting report, before its connect has reached the socket layer; a
    // Close accepted meanwhile on another thread must still take effect
    // after that connect and cancel it. Taken in the other order, the close
    // would find no socket and report Closed at once, and the connect would
    // then go ahead after that report.
    TcpTestServer server;
    Fixture f(server.StallingPort());  // the connect stays in progress until cancelled
    f.recorder.HoldNext(ConnectionState::Connecting);
    std::thread connector([&f] { EXPECT_TRUE(f.client->Connect()); });
    ASSERT_TRUE(f.recorder.WaitHeld());
    ASSERT_TRUE(f.client->Close());
    f.recorder.Release();
    connector.join();
    EXPECT_EQ(f.recorder.WaitEvents(4),
              (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Closing),
                      Ev(ConnectionState::ConnectFailed, -101, "ECANCELED:operation canceled"),
                      Ev(ConnectionState::Closed)}));
    EXPECT_EQ(f.client->GetState(), ConnectionState::Closed);
}

TEST(TcpClient, AReportMayConnectAgainWhenTheConnectFailsAtOnce) {
    // The connect to a host that does not resolve fails inside the socket
    // layer's call, on the loop thread, so its report comes from within the
    // request the client is handing over; a Connect made in that report is
    // handed over after it, and fails the same way. No lock may be held
    // while the socket layer runs a request on its loop thread.
    std::atomic<bool> again{true};  // outlives the client: the last report may still be reading it
    Fixture f(9, TcpTestServer::kUnresolvableHost);
    f.client->SetStateCallback([&f, &again](ConnectionState state, qv::Status status) {
        f.recorder.Record(state, status);
        if (state == ConnectionState::ConnectFailed && again.exchange(false)) {
            EXPECT_TRUE(f.client->Connect());
        }
    });
    ASSERT_TRUE(f.client->Connect());
    const StateEvent failed = Ev(ConnectionState::ConnectFailed, -102, "EAI_NONAME:unknown node or service");
    EXPECT_EQ(f.recorder.WaitEvents(4),
              (Events{Ev(ConnectionState::Connecting), failed, Ev(ConnectionState::Connecting), failed}));
}

TEST(TcpClient, BrokenConnectionIsClosedByTheClient) {
    struct Case {
        const char* name;
        void (*end)(qvtest::TcpTestConnection&);
        StateEvent broken;
    } cases[] = {
        {"peer ends the stream", [](qvtest::TcpTestConnection& p) { p.Close(); },
         Ev(ConnectionState::Broken, 1, "EOF:end of file")},
        {"peer resets", [](qvtest::TcpTestConnection& p) { p.Reset(); },
         Ev(ConnectionState::Broken, -200, "ECONNRESET:connection reset by peer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpTestServer server;
        Fixture f(server.port());
        ASSERT_TRUE(f.client->Connect());
        qvtest::TcpTestConnection peer = server.Accept();
        ASSERT_TRUE(f.client->WaitForState(ConnectionState::Connected, kWait));
        c.end(peer);
        ASSERT_TRUE(f.client->WaitForState(ConnectionState::Closed, kWait));
        EXPECT_EQ(f.recorder.WaitEvents(4), (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected),
                                                    c.broken, Ev(ConnectionState::Closed)}));
    }
}

TEST(TcpClient, RefusedConnectAndCloseReturnFalseWithoutACallback) {
    TcpTestServer server;
    Fixture f(server.StallingPort());
    EXPECT_FALSE(f.client->Close());  // Closed
    ASSERT_TRUE(f.client->Connect());
    EXPECT_FALSE(f.client->Connect());  // Connecting
    ASSERT_TRUE(f.client->Close());
    EXPECT_FALSE(f.client->Close());  // Closing or, by now, Closed
    ASSERT_TRUE(f.client->WaitForState(ConnectionState::Closed, kWait));
    EXPECT_EQ(f.recorder.WaitEvents(4).size(), 4u);  // Connecting, Closing, ConnectFailed, Closed

    f.client->SetPort(server.port());
    ASSERT_TRUE(f.client->Connect());
    qvtest::TcpTestConnection peer = server.Accept();
    f.Reach(ConnectionState::Connected, 6);
    EXPECT_FALSE(f.client->Connect());  // Connected
    ASSERT_TRUE(f.client->CloseAndWait(kWait));
    EXPECT_FALSE(f.client->Close());  // Closed
    EXPECT_EQ(f.recorder.WaitEvents(8),
              (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Closing),
                      Ev(ConnectionState::ConnectFailed, -101, "ECANCELED:operation canceled"),
                      Ev(ConnectionState::Closed), Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected),
                      Ev(ConnectionState::Closing), Ev(ConnectionState::Closed)}));
}

TEST(TcpClient, EveryReceivedByteReachesTheDataCallbackOnceInOrder) {
    TcpTestServer server;
    Fixture f(server.port());
    ASSERT_TRUE(f.client->Connect());
    qvtest::TcpTestConnection peer = server.Accept();
    ASSERT_TRUE(f.client->WaitForState(ConnectionState::Connected, kWait));

    // Blocks of varied sizes, NUL bytes included; large ones span several reads.
    std::string sent;
    for (int block = 0; block < 64; ++block) {
        std::string bytes(static_cast<size_t>(1 + block * 997 % 70000), '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((block * 31 + i) % 251);
        peer.Write(bytes);
        sent += bytes;
    }
    EXPECT_EQ(f.recorder.WaitBytes(sent.size()), sent);
    for (const qv::ByteBuffer& b : f.recorder.Blocks()) EXPECT_FALSE(b->empty());
    ASSERT_TRUE(f.client->CloseAndWait(kWait));
}

TEST(TcpClient, WaitForAnyStateReturnsAMemberOrTheStateWhenTheTimeIsUp) {
    Fixture f(0);
    const std::set<ConnectionState> closedOrFailed{ConnectionState::Closed, ConnectionState::ConnectFailed};
    const std::set<ConnectionState> connected{ConnectionState::Connected};
    struct Case {
        const std::set<ConnectionState>* states;
        double timeout;
    } cases[] = {
        {&closedOrFailed, kWait},  // a member: at once
        {&connected, 0.0},         // no wait, the set is not tested
        {&connected, -1.0},
        {&connected, 0.0049},      // 4 ms: one read, one sleep, then the state of that moment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        EXPECT_EQ(f.client->WaitForAnyState(*c.states, c.timeout), ConnectionState::Closed);
    }
    EXPECT_FALSE(f.client->WaitForState(ConnectionState::Connected, 0.0049));
    EXPECT_TRUE(f.client->WaitForState(ConnectionState::Closed, 0.0));
}

TEST(TcpClient, DestroyingAConnectedClientClosesItFirst) {
    TcpTestServer server;
    Fixture f(server.port());
    ASSERT_TRUE(f.client->Connect());
    qvtest::TcpTestConnection peer = server.Accept();
    f.Reach(ConnectionState::Connected, 2);
    f.client.reset();
    EXPECT_EQ(f.recorder.Events(), (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected),
                                           Ev(ConnectionState::Closing), Ev(ConnectionState::Closed)}));
    EXPECT_EQ(peer.ReadUntilClosed(), "");
}

TEST(TcpClient, DestroyingAFailedClientMakesNoClose) {
    TcpTestServer server;
    Fixture f(server.RefusingPort());
    ASSERT_TRUE(f.client->Connect());
    f.Reach(ConnectionState::ConnectFailed, 2);
    f.client.reset();
    EXPECT_EQ(f.recorder.Events(),
              (Events{Ev(ConnectionState::Connecting),
                      Ev(ConnectionState::ConnectFailed, -101, "ECONNREFUSED:connection refused")}));
}

TEST(TcpClient, ReconnectAfterAFailedConnectReportsOnlyTheNewAttempt) {
    TcpTestServer server;
    Fixture f(server.RefusingPort());
    ASSERT_TRUE(f.client->Connect());
    f.Reach(ConnectionState::ConnectFailed, 2);
    f.client->SetPort(server.port());
    ASSERT_TRUE(f.client->Connect());  // the failed attempt's socket is still held
    qvtest::TcpTestConnection peer = server.Accept();
    f.Reach(ConnectionState::Connected, 4);
    ASSERT_TRUE(f.client->CloseAndWait(kWait));
    EXPECT_EQ(f.recorder.WaitEvents(6),
              (Events{Ev(ConnectionState::Connecting),
                      Ev(ConnectionState::ConnectFailed, -101, "ECONNREFUSED:connection refused"),
                      Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected), Ev(ConnectionState::Closing),
                      Ev(ConnectionState::Closed)}));
}

TEST(TcpClient, ReconnectWhileTheClientClosesABrokenConnection) {
    // The Broken report holds the loop thread until a new connect and a close
    // of it are posted, so both run while the broken socket's close is under
    // way: its close must stay silent, and the new attempt is cancelled.
    TcpTestServer server;
    Fixture f(server.port());
    f.recorder.HoldNext(ConnectionState::Broken);
    ASSERT_TRUE(f.client->Connect());
    qvtest::TcpTestConnection peer = server.Accept();
    f.Reach(ConnectionState::Connected, 2);
    f.client->SetPort(server.StallingPort());
    peer.Close();
    ASSERT_TRUE(f.recorder.WaitHeld());
    ASSERT_TRUE(f.client->Connect());
    ASSERT_TRUE(f.client->Close());
    f.recorder.Release();
    f.Reach(ConnectionState::Closed, 7);
    EXPECT_EQ(f.recorder.Events(), (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected),
                                           Ev(ConnectionState::Broken, 1, "EOF:end of file"),
                                           Ev(ConnectionState::Connecting), Ev(ConnectionState::Closing),
                                           Ev(ConnectionState::ConnectFailed, -101, "ECANCELED:operation canceled"),
                                           Ev(ConnectionState::Closed)}));
}

TEST(TcpClient, CloseOfABrokenConnectionIsReportedOnce) {
    // The application's Close arrives while the client already closes the
    // broken connection itself, and runs only after that close completed:
    // the two requests end in one Closed report, not two. Each step waits
    // for its callback, since callbacks of the loop thread and of this
    // thread may otherwise be recorded in another order than the stores.
    TcpTestServer server;
    Fixture f(server.port());
    f.recorder.HoldNext(ConnectionState::Broken);
    ASSERT_TRUE(f.client->Connect());
    qvtest::TcpTestConnection peer = server.Accept();
    f.Reach(ConnectionState::Connected, 2);
    peer.Close();
    ASSERT_TRUE(f.recorder.WaitHeld());
    ASSERT_TRUE(f.client->Close());  // accepted in Broken; its task queues behind the self-close
    f.recorder.Release();
    f.Reach(ConnectionState::Closed, 5);
    // A later connect shows that no second report is still on its way.
    ASSERT_TRUE(f.client->Connect());
    qvtest::TcpTestConnection second = server.Accept();
    f.Reach(ConnectionState::Connected, 7);
    ASSERT_TRUE(f.client->CloseAndWait(kWait));
    EXPECT_EQ(f.recorder.WaitEvents(9),
              (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected),
                      Ev(ConnectionState::Broken, 1, "EOF:end of file"), Ev(ConnectionState::Closing),
                      Ev(ConnectionState::Closed), Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected),
                      Ev(ConnectionState::Closing), Ev(ConnectionState::Closed)}));
}

TEST(TcpClient, ManyConnectFailCloseCyclesLeaveNothingBehind) {
    // Run under LeakSanitizer: every handle, request and buffer of every
    // attempt must be released, and the loop must close at the end. Each
    // cycle reconnects on a failed attempt's socket and, holding the loop
    // thread in the Broken report, while the broken socket's close is under
    // way; neither released socket may report anything.
    TcpTestServer server;
    Fixture f(server.port());
    auto reach = [&](size_t count) { return f.recorder.WaitEvents(count).size() >= count; };

    constexpr int kCycles = 60;
    const StateEvent refused = Ev(ConnectionState::ConnectFailed, -101, "ECONNREFUSED:connection refused");
    const Events cycle{Ev(ConnectionState::Connecting), refused, Ev(ConnectionState::Connecting), refused,
                       Ev(ConnectionState::Closing), Ev(ConnectionState::Closed), Ev(ConnectionState::Connecting),
                       Ev(ConnectionState::Connected), Ev(ConnectionState::Broken, 1, "EOF:end of file"),
                       Ev(ConnectionState::Connecting), refused, Ev(ConnectionState::Closing),
                       Ev(ConnectionState::Closed)};
    for (int i = 0; i < kCycles; ++i) {
        SCOPED_TRACE(i);
        const size_t base = static_cast<size_t>(i) * cycle.size();
        f.client->SetPort(server.RefusingPort());
        ASSERT_TRUE(f.client->Connect());
        ASSERT_TRUE(reach(base + 2));
        ASSERT_TRUE(f.client->Connect());  // on the failed attempt's socket
        ASSERT_TRUE(reach(base + 4));
        ASSERT_TRUE(f.client->Close());
        ASSERT_TRUE(reach(base + 6));

        f.client->SetPort(server.port());
        f.recorder.HoldNext(ConnectionState::Broken);
        ASSERT_TRUE(f.client->Connect());
        qvtest::TcpTestConnection peer = server.Accept();
        ASSERT_TRUE(reach(base + 8));
        peer.Write("data");
        peer.Close();
        ASSERT_TRUE(f.recorder.WaitHeld());  // the loop thread now holds in the Broken report
        f.client->SetPort(server.RefusingPort());
        ASSERT_TRUE(f.client->Connect());
        f.recorder.Release();
        ASSERT_TRUE(reach(base + 11));
        ASSERT_TRUE(f.client->Close());
        ASSERT_TRUE(reach(base + 13));
    }
    const Events events = f.recorder.Events();
    ASSERT_EQ(events.size(), cycle.size() * kCycles);
    for (size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i], cycle[i % cycle.size()]) << "event " << i;
    f.client->SetPort(server.StallingPort());
    ASSERT_TRUE(f.client->Connect());  // the client is destroyed with this connect in progress
}

TEST(TcpClient, CloseAndConnectAtOnceEndConnected) {
    // The close may complete before or after the connect is requested; either
    // way the client ends up connected and nothing is left behind.
    TcpTestServer server;
    Fixture f(server.port());
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(f.client->Connect());
        qvtest::TcpTestConnection first = server.Accept();
        ASSERT_TRUE(f.client->WaitForState(ConnectionState::Connected, kWait));
        ASSERT_TRUE(f.client->Close());
        ASSERT_TRUE(f.client->Connect());
        qvtest::TcpTestConnection second = server.Accept();
        ASSERT_TRUE(f.client->WaitForState(ConnectionState::Connected, kWait));
        EXPECT_EQ(first.ReadUntilClosed(), "");
        ASSERT_TRUE(f.client->CloseAndWait(kWait));
    }
}

// Holds the loop thread inside the connect's report, before the report
// stores its state, until Release().
class HeldConnectReport : public Client {
public:
    using Client::Client;
    qvtest::Hold hold;
    std::atomic<int> reported{0};  // connect reports that have returned

    // Waits until `count` connect reports have returned; false after 10 s.
    bool WaitReported(int count) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reported.load() < count) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }

protected:
    void OnConnected(qv::Status status) override {
        hold.Enter();
        Client::OnConnected(std::move(status));
        ++reported;
    }
};

// A HeldConnectReport client and its server; Start makes the first connect
// and returns once the loop thread is held inside its report.
struct HeldFirstConnect {
    HeldFirstConnect() : f(Make(server, client)) {}

    bool Start() {
        if (!client->Connect()) return false;
        peer = server.Accept();
        return client->hold.WaitEntered();
    }

    static std::unique_ptr<Client> Make(const TcpTestServer& server, HeldConnectReport*& client) {
        auto owned = std::make_unique<HeldConnectReport>("127.0.0.1", server.port(), "test");
        client = owned.get();
        return owned;
    }

    TcpTestServer server;
    HeldConnectReport* client = nullptr;
    Fixture f;
    qvtest::TcpTestConnection peer{-1};  // the server's end of the first connection
};

TEST(TcpClient, CloseAcceptedWhileTheConnectCompletesEndsClosed) {
    // The Close reads Connecting and stores Closing; the connect's report,
    // already under way, then stores Connected over it. The close that
    // follows must still end in Closed, and a new connect is accepted.
    HeldFirstConnect h;
    HeldConnectReport* client = h.client;
    Fixture& f = h.f;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(client->Close());
    client->hold.Release();
    f.Reach(ConnectionState::Closed, 4);
    EXPECT_EQ(f.recorder.Events(), (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Closing),
                                           Ev(ConnectionState::Connected), Ev(ConnectionState::Closed)}));
    EXPECT_EQ(h.peer.ReadUntilClosed(), "");

    ASSERT_TRUE(client->Connect());
    qvtest::TcpTestConnection second = h.server.Accept();
    f.Reach(ConnectionState::Connected, 6);
    ASSERT_TRUE(client->CloseAndWait(kWait));
    EXPECT_EQ(f.recorder.WaitEvents(8).size(), 8u);
}

TEST(TcpClient, AConnectAcceptedAfterAReportBeganDropsThatReport) {
    // The loop thread is inside the first connect's report, past the socket
    // layer's own look at whether the report is current and before the
    // client stores the state, when a Close and a new Connect are accepted.
    // The report belongs to the connection that the Connect replaces: it must
    // be dropped, whether the new connect is still queued in the client (its
    // thread held in the Connecting report) or already in the socket layer.
    // Stored, it would report Connected while the new connect is under way,
    // and a Close made then by an application that saw Connected would find
    // that connection instead of the new one.
    for (const bool stillInTheClient : {true, false}) {
        SCOPED_TRACE(stillInTheClient ? "connect queued in the client" : "connect queued in the socket layer");
        HeldFirstConnect h;
        HeldConnectReport* client = h.client;
        Fixture& f = h.f;
        ASSERT_TRUE(h.Start());
        ASSERT_TRUE(client->Close());
        client->SetPort(h.server.StallingPort());
        std::thread connector;
        if (stillInTheClient) {
            f.recorder.HoldNext(ConnectionState::Connecting);
            connector = std::thread([client] { EXPECT_TRUE(client->Connect()); });
            ASSERT_TRUE(f.recorder.WaitHeld());
        } else {
            ASSERT_TRUE(client->Connect());
        }
        client->hold.Release();
        ASSERT_TRUE(client->WaitReported(1));
        f.recorder.Release();
        if (connector.joinable()) connector.join();
        EXPECT_EQ(client->GetState(), ConnectionState::Connecting);
        ASSERT_TRUE(client->CloseAndWait(kWait));
        EXPECT_EQ(f.recorder.WaitEvents(6),
                  (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Closing),
                          Ev(ConnectionState::Connecting), Ev(ConnectionState::Closing),
                          Ev(ConnectionState::ConnectFailed, -101, "ECANCELED:operation canceled"),
                          Ev(ConnectionState::Closed)}));
    }
}

TEST(TcpClient, ConnectThenCloseCyclesEachEndInOneClosedReport) {
    // A Close shortly after a Connect lands before, during or after the
    // connect's completion, as the pause varies. Whichever it is, the cycle
    // ends in Closed with exactly one Closed report, and none comes late.
    // Each cycle's connection stays open on the server until the next one
    // arrives, so no cycle sees the peer end the stream.
    TcpTestServer server;
    qvtest::KeepNewestConnection acceptor(server);
    Fixture f(server.port());
    constexpr int kCycles = 3000;
    for (int i = 0; i < kCycles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(f.client->Connect());
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 100 * 2);
        while (std::chrono::steady_clock::now() < until) {
        }
        ASSERT_TRUE(f.client->Close());
        ASSERT_TRUE(f.recorder.WaitCount(ConnectionState::Closed, static_cast<size_t>(i) + 1));
        ASSERT_EQ(f.client->GetState(), ConnectionState::Closed);
    }
    f.client.reset();  // every report has been made once its loop thread has stopped
    EXPECT_EQ(f.recorder.Count(ConnectionState::Closed), static_cast<size_t>(kCycles));
    EXPECT_EQ(f.recorder.Count(ConnectionState::Connecting), static_cast<size_t>(kCycles));
}

// A socket layer without a socket, for TcpClient<FakeSocket>: Close reports
// the completed close at once, on the calling thread, like a close when no
// socket is open; the test delivers the other reports. TcpClient makes its
// own socket layer, reachable here as `newest`.
class FakeSocket final : public qv::IClient {
public:
    FakeSocket() { newest = this; }
    ~FakeSocket() override {
        if (onDestroy) onDestroy();
    }
    FakeSocket(const FakeSocket&) = delete;
    FakeSocket& operator=(const FakeSocket&) = delete;

    void Connect(const std::string& /*host*/, int /*port*/) override {}
    void Close() override {
        std::lock_guard<std::recursive_mutex> lock(loop_);
        open_ = false;
        ++closes;
        handleClose(qv::MakeOk());
    }
    void Send(qv::ByteBuffer /*buffer*/) override {}

    void ReportConnected() {
        std::lock_guard<std::recursive_mutex> lock(loop_);
        open_ = true;
        handleConnect(qv::MakeOk());
    }
    void ReportRead(qv::Status status, qv::ByteBuffer buffer) { handleRead(std::move(status), std::move(buffer)); }
    // The peer's end of stream, unless the connection is closed by then: a
    // real socket layer reads and closes on its one loop thread, so a read
    // report never follows the completed close.
    void ReportEndOfStreamIfOpen() {
        std::lock_guard<std::recursive_mutex> lock(loop_);
        if (open_) ReportRead(qv::MakeError(qv::kStatusEndOfStream, UV_EOF), qv::MakeBuffer());
    }

    static inline FakeSocket* newest = nullptr;
    std::function<void()> onDestroy;  // runs first thing in the destructor
    std::atomic<int> closes{0};

private:
    std::recursive_mutex loop_;  // stands for the loop thread: one report at a time
    bool open_ = false;
};
using FakeClient = qv::TcpClient<FakeSocket>;

// An application's Close racing the client's own close of a broken
// connection: whichever comes first, the connection ends in Closed with
// exactly one Closed report. A second report would reach an application
// that had already seen the close and destroyed its object. The Close's
// look at the state and its store of Closing must be one step: had the
// client's close completed in between, Closing would be stored over Closed
// and the Close's own close reported again. The window is a few
// instructions wide, so the race is run many times; a thread stands in for
// the loop thread, and the fake socket layer reports each close at once.
TEST(TcpClient, CloseRacingTheCloseOfABrokenConnectionIsReportedOnce) {
    FakeClient client("127.0.0.1", 1, "test");
    FakeSocket* socket = FakeSocket::newest;
    std::atomic<int> closedReports{0};
    client.SetStateCallback([&closedReports](ConnectionState state, qv::Status) {
        if (state == ConnectionState::Closed) ++closedReports;
    });
    constexpr int kCycles = 50000;
    constexpr int kStop = kCycles;
    std::atomic<int> started{-1};  // the cycle whose end of stream the loop thread is to report
    std::atomic<int> reported{-1};
    std::thread loop([&] {
        for (int i = 0; i < kCycles; ++i) {
            while (started.load() < i) std::this_thread::yield();
            if (started.load() == kStop) return;
            socket->ReportEndOfStreamIfOpen();
            reported.store(i);
        }
    });
    struct Join {
        std::atomic<int>& started;
        std::thread& loop;
        ~Join() {
            started.store(kStop);
            loop.join();
        }
    } join{started, loop};
    for (int i = 0; i < kCycles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(client.Connect());
        socket->ReportConnected();
        started.store(i);
        client.Close();
        while (reported.load() < i) std::this_thread::yield();
        ASSERT_EQ(client.GetState(), ConnectionState::Closed);
        ASSERT_EQ(closedReports.load(), i + 1);
    }
}

TEST(TcpClient, DataCallbackGetsTheSocketLayersOwnBuffer) {
    FakeClient client("127.0.0.1", 1, "test");
    FakeSocket* socket = FakeSocket::newest;
    std::vector<qv::ByteBuffer> got;
    client.SetDataCallback([&got](qv::ByteBuffer buffer) { got.push_back(std::move(buffer)); });
    ASSERT_TRUE(client.Connect());
    socket->ReportConnected();
    const qv::ByteBuffer sent = qv::MakeBuffer("abc", 3);
    socket->ReportRead(qv::MakeOk(), sent);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].get(), sent.get());  // the same vector, not a copy of it
}

TEST(TcpClient, DestroyedWhileTheLoopThreadIsInTheBrokenReport) {
    // A thread standing in for the loop thread is inside the Broken report,
    // before the client's own close, when destruction begins; it goes on
    // only once the socket layer is being destroyed, and the socket layer's
    // destructor waits for it, as stopping a real loop thread does. The
    // client's close must then still reach the socket layer.
    qvtest::StateRecorder recorder;
    recorder.HoldNext(ConnectionState::Broken);
    auto client = std::make_unique<FakeClient>("127.0.0.1", 1, "test");
    recorder.Attach(*client);
    FakeSocket* socket = FakeSocket::newest;
    ASSERT_TRUE(client->Connect());
    std::thread loopThread([socket] {
        socket->ReportConnected();
        socket->ReportRead(qv::MakeError(qv::kStatusReadError, UV_ECONNRESET), qv::MakeBuffer());
    });
    int closesAtTeardown = -1;
    socket->onDestroy = [&] {
        recorder.Release();
        loopThread.join();
        closesAtTeardown = socket->closes.load();
    };
    ASSERT_TRUE(recorder.WaitHeld());
    client.reset();
    EXPECT_EQ(closesAtTeardown, 1);
    EXPECT_EQ(recorder.Events(),
              (Events{Ev(ConnectionState::Connecting), Ev(ConnectionState::Connected),
                      Ev(ConnectionState::Broken, -200, "ECONNRESET:connection reset by peer"),
                      Ev(ConnectionState::Closed)}));
}

TEST(TcpClient, DestroyedJustAsThePeerEndsTheStream) {
    // Destruction begins as soon as the state has left Connected, so the
    // loop thread is often still inside the Broken report or the client's
    // own close of the broken connection.
    TcpTestServer server;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        Fixture f(server.port());
        ASSERT_TRUE(f.client->Connect());
        qvtest::TcpTestConnection peer = server.Accept();
        f.Reach(ConnectionState::Connected, 2);
        peer.Close();
        while (f.client->GetState() == ConnectionState::Connected) {
        }
        f.client.reset();
        const Events got = f.recorder.Events();
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got[2], Ev(ConnectionState::Broken, 1, "EOF:end of file"));
    }
}

TEST(TcpClient, WaitForAnyStateWithAHugeTimeOutWaits) {
    // 1e12 s is far beyond a 32-bit count of milliseconds.
    TcpTestServer server;
    Fixture f(server.StallingPort());
    std::thread connector([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        f.client->Connect();
    });
    EXPECT_EQ(f.client->WaitForAnyState({ConnectionState::Connecting}, 1e12), ConnectionState::Connecting);
    connector.join();
    ASSERT_TRUE(f.client->CloseAndWait(kWait));
}

TEST(TcpClientDeathTest, DestroyedInsideItsOwnReportAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "a debug assertion";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TcpTestServer server;
            auto* client = new Client("127.0.0.1", server.RefusingPort(), "test");
            client->SetStateCallback([client](ConnectionState state, qv::Status) {
                if (state == ConnectionState::ConnectFailed) delete client;
            });
            client->Connect();
            // The report deletes the client and the assertion ends the
            // process; returning from here instead fails the test.
            std::promise<void> never;
            never.get_future().wait_for(std::chrono::seconds(10));
        },
        "TcpClient destroyed inside one of its own reports");
#endif
}

}  // namespace
