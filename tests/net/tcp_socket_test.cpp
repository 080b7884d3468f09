// The socket layer alone: what it reports through its four handlers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hold.h"
#include "TcpTestServer.h"
#include "net/impl/libuv_tcp_client_impl.h"

namespace {

using qvtest::TcpTestServer;

struct Report {
    std::string kind;  // "connect", "close", "write" or "read"
    int code;
    std::string text;
    std::string bytes;

    bool operator==(const Report& o) const {
        return kind == o.kind && code == o.code && text == o.text && bytes == o.bytes;
    }
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{" << r.kind << ", " << r.code << ", \"" << r.text << "\", " << r.bytes.size() << " bytes}";
}

// A ClientImpl whose reports are recorded; `onReport` (set before connecting)
// runs on the loop thread after each report is recorded. The waits see a
// report only once its handler has returned, `onReport` and any report made
// inside it included, so that a woken test may destroy what `onReport` uses.
class Socket {
public:
    Socket() {
        impl.SetConnectHandler([this](qv::Status s) { Record({"connect", s->first, s->second, ""}); });
        impl.SetCloseHandler([this](qv::Status s) { Record({"close", s->first, s->second, ""}); });
        impl.SetWriteHandler([this](qv::Status s) { Record({"write", s->first, s->second, ""}); });
        impl.SetReadHandler([this](qv::Status s, qv::ByteBuffer b) {
            Record({"read", s->first, s->second, std::string(b->begin(), b->end())});
        });
    }

    std::vector<Report> Wait(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return reports.size() >= count; });
        return reports;
    }

    // Waits until some report satisfies `match`; returns every report so far.
    std::vector<Report> WaitUntil(const std::function<bool(const Report&)>& match) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const Report& r : reports)
                if (match(r)) return true;
            return false;
        });
        return reports;
    }

    std::vector<Report> WaitFor(const std::string& kind) {
        return WaitUntil([&kind](const Report& r) { return r.kind == kind; });
    }

    // Every read report's bytes, concatenated, once at least `count` arrived.
    std::string WaitBytes(size_t count) {
        std::string bytes;
        WaitUntil([&](const Report&) {
            bytes.clear();
            for (const Report& r : reports)
                if (r.kind == "read") bytes += r.bytes;
            return bytes.size() >= count;
        });
        return bytes;
    }

    std::function<void(const Report&)> onReport;

private:
    void Record(Report r) {
        const std::thread::id thread = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(mutex);
            held[thread].reports.push_back(r);
            ++held[thread].depth;
        }
        if (onReport) onReport(r);
        std::lock_guard<std::mutex> lock(mutex);
        Held& mine = held[thread];
        if (--mine.depth > 0) return;
        reports.insert(reports.end(), mine.reports.begin(), mine.reports.end());
        held.erase(thread);
        cv.notify_all();
    }

    // Reports a thread has made inside a handler that has not yet returned.
    struct Held {
        std::vector<Report> reports;
        int depth = 0;
    };

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Report> reports;  // seen by the waits
    std::map<std::thread::id, Held> held;

public:
    // Declared last, so destroyed first: its loop thread, which may still be
    // making a report, stops before the recorder above goes away.
    qv::ClientImpl impl;
};

TEST(TcpSocket, ConnectIsReportedBeforeTheFirstReadAndBlocksArriveInOrder) {
    // A name and a literal both reach the server.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        TcpTestServer server;
        Socket socket;
        socket.impl.Connect(host, server.port());
        qvtest::TcpTestConnection peer = server.Accept();
        // Written at once: reading starts only after the connect report.
        const std::string sent("first\0second", 12);
        peer.Write(sent.substr(0, 6));
        peer.Write(sent.substr(6));
        EXPECT_EQ(socket.WaitBytes(sent.size()), sent);
        std::vector<Report> got = socket.Wait(2);
        EXPECT_EQ(got[0], (Report{"connect", 0, "", ""}));
        for (size_t i = 1; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, "read");
            EXPECT_EQ(got[i].code, 0);
            EXPECT_FALSE(got[i].bytes.empty());
        }
        socket.impl.Close();
        socket.WaitFor("close");
    }
}

TEST(TcpSocket, FailedConnectsReportOnceWithTheirCode) {
    TcpTestServer server;
    struct Case {
        std::string host;
        int port;
        int code;
        std::string text;
    } cases[] = {
        {TcpTestServer::kUnresolvableHost, 80, qv::kStatusNotResolved, "EAI_NONAME:unknown node or service"},
        {"127.0.0.1", server.RefusingPort(), qv::kStatusConnectFailed, "ECONNREFUSED:connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Socket socket;
        socket.impl.Connect(c.host, c.port);
        socket.WaitFor("connect");
        socket.impl.Close();  // the close report marks the end of what the connect caused
        EXPECT_EQ(socket.Wait(2), (std::vector<Report>{{"connect", c.code, c.text, ""}, {"close", 0, "", ""}}));
    }
}

TEST(TcpSocket, CloseDuringConnectCancelsItThenReportsTheClose) {
    TcpTestServer server;
    Socket socket;
    socket.impl.Connect("127.0.0.1", server.StallingPort());
    socket.impl.Close();
    EXPECT_EQ(socket.Wait(2), (std::vector<Report>{{"connect", qv::kStatusConnectFailed, "ECANCELED:operation canceled", ""},
                                                   {"close", 0, "", ""}}));
}

TEST(TcpSocket, ClosesFromInsideTheConnectHandlerGiveOneCloseReport) {
    TcpTestServer server;
    Socket socket;
    socket.onReport = [&socket](const Report& r) {
        if (r.kind == "connect") {
            socket.impl.Close();
            socket.impl.Close();
        }
    };
    socket.impl.Connect("127.0.0.1", server.port());
    qvtest::TcpTestConnection peer = server.Accept();
    peer.Write("unread");
    EXPECT_EQ(peer.ReadUntilClosed(), "");
    // The peer sees the close while the handler may still be running; a Close
    // made then would be queued before the handler's second one. Once the
    // close is reported the handler has returned, and a later close (of
    // nothing) answers by itself, so the count is exact here.
    ASSERT_EQ(socket.Wait(2).size(), 2u);
    socket.impl.Close();
    EXPECT_EQ(socket.Wait(3), (std::vector<Report>{{"connect", 0, "", ""}, {"close", 0, "", ""}, {"close", 0, "", ""}}));
}

TEST(TcpSocket, CloseFromAHandlerComesAfterACallPostedBeforeIt) {
    // The loop thread is held in a read report while another thread posts a
    // connect; the handler then closes. The close was called after the
    // connect and must take effect after it: it cancels the new connect.
    // Run at once, it would close the old socket, whose close the connect
    // then silences, and the connect would go ahead as if never closed.
    TcpTestServer server;
    qvtest::Hold hold;
    Socket socket;
    socket.onReport = [&](const Report& r) {
        if (r.kind != "read") return;
        hold.Enter();
        socket.impl.Close();
    };
    socket.impl.Connect("127.0.0.1", server.port());
    qvtest::TcpTestConnection peer = server.Accept();
    peer.Write("x");
    ASSERT_TRUE(hold.WaitEntered());
    socket.impl.Connect("127.0.0.1", server.StallingPort());
    hold.Release();
    EXPECT_EQ(socket.Wait(4), (std::vector<Report>{{"connect", 0, "", ""},
                                                   {"read", 0, "", "x"},
                                                   {"connect", qv::kStatusConnectFailed, "ECANCELED:operation canceled", ""},
                                                   {"close", 0, "", ""}}));
}

TEST(TcpSocket, PeerEndingTheStreamIsReportedAfterTheShutdownWithoutAClose) {
    // The peer half-closes, so it can see the client's own end of stream:
    // that FIN, from the client's shutdown, must have been sent when the
    // code-1 report is made, while the socket is still open.
    TcpTestServer server;
    Socket socket;
    std::atomic<qvtest::TcpTestConnection*> peerSide{nullptr};
    std::promise<bool> finBeforeReport;
    socket.onReport = [&](const Report& r) {
        if (r.code == qv::kStatusEndOfStream)
            finBeforeReport.set_value(peerSide.load()->WaitEndOfStream(std::chrono::seconds(5)));
    };
    socket.impl.Connect("127.0.0.1", server.port());
    qvtest::TcpTestConnection peer = server.Accept();
    peerSide = &peer;
    peer.Write("bye");
    EXPECT_EQ(socket.WaitBytes(3), "bye");
    peer.ShutdownWrite();
    std::vector<Report> got = socket.WaitUntil([](const Report& r) { return r.code != 0; });
    EXPECT_EQ(got.back(), (Report{"read", qv::kStatusEndOfStream, "EOF:end of file", ""}));
    std::future<bool> fin = finBeforeReport.get_future();
    ASSERT_EQ(fin.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(fin.get());
    // The socket stays open until its owner closes it: exactly one close follows.
    socket.impl.Close();
    got = socket.WaitFor("close");
    int closes = 0;
    for (const Report& r : got) closes += r.kind == "close";
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(got.back(), (Report{"close", 0, "", ""}));
}

TEST(TcpSocket, PeerResetIsAReadError) {
    TcpTestServer server;
    Socket socket;
    socket.impl.Connect("127.0.0.1", server.port());
    qvtest::TcpTestConnection peer = server.Accept();
    socket.WaitFor("connect");
    peer.Reset();
    std::vector<Report> got = socket.Wait(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (Report{"read", qv::kStatusReadError, "ECONNRESET:connection reset by peer", ""}));
    socket.impl.Close();
    socket.WaitFor("close");
}

TEST(TcpSocket, SendWritesTheBytesOrReportsThatItCouldNotStart) {
    TcpTestServer server;
    Socket socket;
    socket.impl.Send(qv::MakeBuffer("x", 1));  // never connected
    EXPECT_EQ(socket.Wait(1), (std::vector<Report>{{"write", qv::kStatusWriteNotStarted, "EBADF:bad file descriptor", ""}}));

    socket.impl.Connect("127.0.0.1", server.port());
    qvtest::TcpTestConnection peer = server.Accept();
    socket.Wait(2);
    const std::string payload("pay\0load", 8);
    socket.impl.Send(qv::MakeBuffer(payload.data(), static_cast<int>(payload.size())));
    EXPECT_EQ(peer.Read(payload.size()), payload);
    EXPECT_EQ(socket.Wait(3).at(2), (Report{"write", 0, "", ""}));
    socket.impl.Close();
    socket.WaitFor("close");
}

}  // namespace
