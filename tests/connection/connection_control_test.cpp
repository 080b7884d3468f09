// Connect and Close of the push connection in the states where they do
// nothing or are refused, and the status text of the connection reports.
//
// A state under way (Connecting, Closing) is held still by holding the
// event-loop thread inside a report: only that thread completes a connect or
// a close. A refusal needs another thread to change the state between the
// look at the state and the request; it is reached through the request alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CallbackLog.h"
#include "Hold.h"
#include "QVApi_Private.h"
#include "TcpTestServer.h"

namespace {

using qvtest::CallbackLog;
using qvtest::kClosed;
using qvtest::kCloseRefused;
using qvtest::kConnected;
using qvtest::kConnectRefused;
using qvtest::RecordingApi;
using Names = std::vector<std::string>;

class HeldLoop : public ::testing::Test {
protected:
    void SetUp() override { api.Init("127.0.0.1", 1, server.port()); }
    void TearDown() override {
        gate.Release();
        if (log.Count(kClosed) < log.Count(kConnected)) {
            api.Close();
            EXPECT_TRUE(log.WaitFor(kClosed, log.Count(kConnected)));
        }
    }

    // From now on the event-loop thread stops inside the report `what` until
    // the gate is released. The report is published once its callback
    // returns, so the test waits for the gate, not for the report.
    void HoldIn(const std::string& what) {
        held = what;
        api.hook = [this](RecordingApi&, const std::string& report) {
            if (report == held) gate.Enter();
        };
    }

    qvtest::TcpTestServer server;
    CallbackLog log;
    qvtest::Hold gate;
    std::string held;
    RecordingApi api{log};
};

TEST_F(HeldLoop, CloseWhileClosingDoesNothing) {
    HoldIn(kConnected);
    api.Connect();
    qvtest::TcpTestConnection peer = server.Accept();
    ASSERT_TRUE(gate.WaitEntered());
    api.Close();  // Closing until the loop thread is let go
    api.Close();
    gate.Release();
    ASSERT_TRUE(log.WaitFor(kClosed));
    EXPECT_EQ(peer.ReadUntilClosed(), "");
    EXPECT_EQ(log.Names(), (Names{kConnected, kClosed}));
}

TEST_F(HeldLoop, ConnectWhileConnectingDoesNothing) {
    HoldIn(kClosed);
    api.Connect();
    qvtest::TcpTestConnection first = server.Accept();
    ASSERT_TRUE(log.WaitFor(kConnected));
    api.Close();
    ASSERT_TRUE(gate.WaitEntered());
    api.Connect();  // Connecting until the loop thread is let go
    api.Connect();
    gate.Release();
    qvtest::TcpTestConnection second = server.Accept();
    ASSERT_TRUE(log.WaitFor(kConnected, 2));
    api.Close();
    ASSERT_TRUE(log.WaitFor(kClosed, 2));
    EXPECT_EQ(log.Names(), (Names{kConnected, kClosed, kConnected, kClosed}));
}

// The refused request reports on the calling thread, after what the loop
// thread had reported.
TEST(ConnectionRefusal, ReportedOnTheCallingThreadAsUnknown) {
    qvtest::TcpTestServer server;
    CallbackLog log;
    RecordingApi owner(log);
    QVApi_Private impl(&owner);
    impl.Init("127.0.0.1", 1, server.port());
    impl.Connect();
    qvtest::TcpTestConnection peer = server.Accept();
    ASSERT_TRUE(log.WaitFor(kConnected));
    impl.RequestConnect();  // connected: refused
    impl.Close();
    ASSERT_TRUE(log.WaitFor(kClosed));
    impl.RequestClose();  // closed: refused

    EXPECT_EQ(log.Names(), (Names{kConnected, kConnectRefused, kClosed, kCloseRefused}));
    for (const CallbackLog::Event& e : log.Events()) {
        EXPECT_EQ(e.thread == std::this_thread::get_id(), qvtest::IsRefusal(e.what)) << e.what;
    }
}

struct StatusCase {
    int code;
    const char* text;
    const char* report;
};

std::ostream& operator<<(std::ostream& os, const StatusCase& c) {
    return os << "(" << c.code << ", \"" << c.text << "\")";
}

class StatusText : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusText, IsTheReportText) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(StatusToText(qv::MakeStatus(c.code, c.text)), c.report);
}

INSTANTIATE_TEST_SUITE_P(Codes, StatusText,
                         ::testing::Values(StatusCase{-1, "abc", "abc"}, StatusCase{-1, "", ""},
                                           StatusCase{0, "abc", ""}, StatusCase{0, "", ""},
                                           StatusCase{-101, "abc", "-101:abc"},
                                           StatusCase{-102, "EAI_NONAME:unknown node or service",
                                                      "-102:EAI_NONAME:unknown node or service"},
                                           StatusCase{1, "EOF:end of file", "1:EOF:end of file"},
                                           StatusCase{-2, "", "-2:"}));

}  // namespace
