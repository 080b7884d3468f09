// The push connection of QVApi end to end: a loopback TCP server writes
// scripted bytes, and a derived QVApi records the reports and push messages
// it receives, each with the thread that delivered it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CallbackLog.h"
#include "HttpTestServer.h"
#include "PushFrames.h"
#include "TcpTestServer.h"

namespace {

using qvtest::CallbackLog;
using qvtest::kBasicQotKind;
using qvtest::kClosed;
using qvtest::kConnected;
using qvtest::kTickerKind;
using qvtest::NotifyFrame;
using qvtest::Qot;
using qvtest::RecordingApi;
using qvtest::Tick;
using Names = std::vector<std::string>;

// Every report except a refusal ("unknown") runs on the object's own
// event-loop thread: one thread, never the caller's. (A Close made while the
// peer's end of the stream is being handled may be refused.)
void ExpectOneLoopThread(const CallbackLog& log) {
    std::vector<CallbackLog::Event> events = log.Events();
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const CallbackLog::Event& e) { return qvtest::IsRefusal(e.what); }),
                 events.end());
    if (events.empty()) return;
    EXPECT_NE(events.front().thread, std::this_thread::get_id()) << events.front().what;
    for (const CallbackLog::Event& e : events) EXPECT_EQ(e.thread, events.front().thread) << e.what;
}

class PushConnection : public ::testing::Test {
protected:
    void SetUp() override { api.Init("127.0.0.1", 1, server.port()); }
    // The recording object overrides callbacks, so it must not be destroyed
    // with its connection open (a report could then race its destruction):
    // every connection that was opened is closed and its report awaited.
    void TearDown() override {
        if (log.Count(kClosed) < log.Count(kConnected)) {
            api.Close();
            EXPECT_TRUE(log.WaitFor(kClosed, log.Count(kConnected)));
        }
        ExpectOneLoopThread(log);
    }

    // Connects for this connection's own OnConnect report (the
    // server may accept before the client has seen its connect complete).
    qvtest::TcpTestConnection Open() {
        const std::size_t before = log.Count(kConnected);
        api.Connect();
        qvtest::TcpTestConnection peer = server.Accept();
        EXPECT_TRUE(log.WaitFor(kConnected, before + 1));
        return peer;
    }

    qvtest::TcpTestServer server;
    CallbackLog log;
    RecordingApi api{log};
};

TEST_F(PushConnection, FramesCutAcrossWritesArriveInStreamOrder) {
    qvtest::TcpTestConnection peer = Open();
    peer.Write(NotifyFrame(kBasicQotKind, Qot("00700")) + NotifyFrame(kTickerKind, Tick("09988")));
    const std::string third = NotifyFrame(kBasicQotKind, Qot("00005"));
    peer.Write(third.substr(0, 100));
    peer.Write(third.substr(100, 60));  // the header's end and the body's start
    peer.Write(third.substr(160));
    ASSERT_TRUE(log.WaitFor("qot:00005"));
    EXPECT_EQ(log.Names(), (Names{kConnected, "qot:00700", "ticker:09988", "qot:00005"}));
}

TEST_F(PushConnection, PeerClosingAfterFramesReportsTheCloseAfterTheirCallbacks) {
    qvtest::TcpTestConnection peer = Open();
    peer.Write(NotifyFrame(kBasicQotKind, Qot("A")) + NotifyFrame(kTickerKind, Tick("B")));
    peer.Write(NotifyFrame(kBasicQotKind, Qot("C")));
    peer.Close();
    ASSERT_TRUE(log.WaitFor(kClosed));
    EXPECT_EQ(log.Names(), (Names{kConnected, "qot:A", "ticker:B", "qot:C", kClosed}));
}

TEST_F(PushConnection, BytesLeftByOneConnectionAreGoneBeforeTheNext) {
    qvtest::TcpTestConnection first = Open();
    const std::string frame = NotifyFrame(kBasicQotKind, Qot("first"));
    first.Write(frame.substr(0, 151 + (frame.size() - 151) / 2));  // half a frame
    first.Close();
    ASSERT_TRUE(log.WaitFor(kClosed));

    qvtest::TcpTestConnection second = Open();
    second.Write(NotifyFrame(kBasicQotKind, Qot("second")));
    second.Close();
    ASSERT_TRUE(log.WaitFor(kClosed, 2));
    EXPECT_EQ(log.Names(), (Names{kConnected, kClosed, kConnected, "qot:second", kClosed}));
}

TEST_F(PushConnection, RepeatedConnectAndCloseReportNothing) {
    api.Close();  // closed: nothing
    api.Connect();
    api.Connect();  // connecting: nothing
    qvtest::TcpTestConnection peer = server.Accept();
    ASSERT_TRUE(log.WaitFor(kConnected));
    api.Connect();  // connected: nothing
    api.Close();
    ASSERT_TRUE(log.WaitFor(kClosed));
    EXPECT_EQ(peer.ReadUntilClosed(), "");
    api.Close();  // closed again: nothing

    // A further cycle shows that nothing was left pending by the calls above.
    qvtest::TcpTestConnection next = Open();
    api.Close();
    ASSERT_TRUE(log.WaitFor(kClosed, 2));
    EXPECT_EQ(log.Names(), (Names{kConnected, kClosed, kConnected, kClosed}));
}

TEST_F(PushConnection, CloseDuringTheConnectCancelsIt) {
    api.Init("127.0.0.1", 1, server.StallingPort());
    api.Connect();
    api.Close();
    ASSERT_TRUE(log.WaitFor(kClosed));
    const Names names = log.Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("OnConnect(false, \"-101:", 0), 0u) << names[0];
    EXPECT_EQ(names[1], kClosed);
}

TEST_F(PushConnection, PushCallbackMayCloseTheConnection) {
    api.hook = [](RecordingApi& self, const std::string& what) {
        if (what == "qot:A") self.Close();
    };
    qvtest::TcpTestConnection peer = Open();
    peer.Write(NotifyFrame(kBasicQotKind, Qot("A")));
    EXPECT_EQ(peer.ReadUntilClosed(), "");
    ASSERT_TRUE(log.WaitFor(kClosed));
    EXPECT_EQ(log.Names(), (Names{kConnected, "qot:A", kClosed}));
}

TEST_F(PushConnection, PushCallbackMayMakeARequest) {
    qvtest::HttpTestServer http;
    http.Reply(200, R"({"ok":true})");
    api.Init("127.0.0.1", http.port(), server.port());
    CallbackLog& answers = log;
    api.hook = [&answers](RecordingApi& self, const std::string& what) {
        if (what == "qot:A") answers.Add(std::string("answer:") + self.RateQueryList("HKD", 5));
    };
    qvtest::TcpTestConnection peer = Open();
    peer.Write(NotifyFrame(kBasicQotKind, Qot("A")) + NotifyFrame(kBasicQotKind, Qot("B")));
    ASSERT_TRUE(log.WaitFor("qot:B"));
    EXPECT_EQ(log.Names(), (Names{kConnected, "qot:A", R"(answer:{"ok":true})", "qot:B"}));
    EXPECT_EQ(http.Last().path, "/qv/rate/queryList");
}

struct FailedConnect {
    const char* name;
    bool unresolvable;  // else a refusing port
    std::string expectedText;
    bool wholeText;  // else a prefix
};

std::ostream& operator<<(std::ostream& os, const FailedConnect& c) { return os << c.name; }

class FailedConnectTest : public ::testing::TestWithParam<FailedConnect> {};

TEST_P(FailedConnectTest, ReportsTheStatusTextAndAcceptsAClose) {
    qvtest::TcpTestServer server;
    CallbackLog log;
    RecordingApi api(log);
    const FailedConnect& c = GetParam();
    if (c.unresolvable)
        api.Init(qvtest::TcpTestServer::kUnresolvableHost, 1, server.port());
    else
        api.Init("127.0.0.1", 1, server.RefusingPort());
    api.Connect();
    ASSERT_TRUE(log.WaitForCount(1));
    const std::string expected = qvtest::Report("OnConnect", false, c.expectedText.c_str());
    const std::string report = log.Names().front();
    if (c.wholeText)
        EXPECT_EQ(report, expected);
    else
        EXPECT_EQ(report.rfind(expected.substr(0, expected.size() - 2), 0), 0u) << report;

    api.Close();  // ConnectFailed is not Closed: the close is made and reported
    ASSERT_TRUE(log.WaitFor(kClosed));
    EXPECT_EQ(log.Names().size(), 2u);
    ExpectOneLoopThread(log);
}

INSTANTIATE_TEST_SUITE_P(
    Connect, FailedConnectTest,
    ::testing::Values(FailedConnect{"UnresolvableHost", true, "-102:", false},
                      FailedConnect{"RefusedPort", false, "-101:ECONNREFUSED:connection refused", true}),
    [](const ::testing::TestParamInfo<FailedConnect>& p) { return std::string(p.param.name); });

}  // namespace
