// A QVApi destroyed from inside one of its own callbacks, in a build without
// assertions (debug builds assert on it instead): the callback returns into
// library code that must still be alive, nothing reaches the destroyed object
// afterwards, and the push connection is closed.
//
// A use of freed memory shows under AddressSanitizer; the OnConnect case
// unlocks a mutex inside the C library, which only valgrind sees, so CI runs
// this program under both.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CallbackLog.h"
#include "PushFrames.h"
#include "TcpTestServer.h"

namespace {

using qvtest::CallbackLog;
using qvtest::kBasicQotKind;
using qvtest::kConnected;
using qvtest::kTickerKind;
using qvtest::NotifyFrame;
using qvtest::Qot;
using qvtest::RecordingApi;
using qvtest::Tick;
using Names = std::vector<std::string>;

// Deletes itself in the callback whose record is `trigger`, and records its
// destruction.
class SelfDeletingApi : public RecordingApi {
public:
    SelfDeletingApi(CallbackLog& log, std::string trigger) : RecordingApi(log), trigger_(std::move(trigger)) {
        hook = [](RecordingApi& self, const std::string& what) {
            if (what == static_cast<SelfDeletingApi&>(self).trigger_) delete &self;
        };
    }
    ~SelfDeletingApi() override { log().Add("destroyed"); }

private:
    const std::string trigger_;
};

struct Case {
    const char* name;
    std::string trigger;  // the record of the callback that deletes the object
    Names expected;       // every record, in order
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class DestroyedInItsOwnCallback : public ::testing::TestWithParam<Case> {};

TEST_P(DestroyedInItsOwnCallback, ClosesTheConnectionAndReportsNothingMore) {
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds assert instead";
#else
    const Case& c = GetParam();
    qvtest::TcpTestServer server;
    CallbackLog log;
    auto* api = new SelfDeletingApi(log, c.trigger);
    api->Init("127.0.0.1", 1, server.port());
    api->Connect();
    qvtest::TcpTestConnection peer = server.Accept();
    // One block: the receiver is still cutting frames from its buffer when the
    // first ticker's callback deletes the object.
    peer.Write(NotifyFrame(kTickerKind, Tick("A")) + NotifyFrame(kTickerKind, Tick("B")) +
               NotifyFrame(kBasicQotKind, Qot("C")));

    // The close is made on the event-loop thread after the callback returned.
    EXPECT_EQ(peer.ReadUntilClosed(), "");
    // The report of that close follows on the same thread; give a report that
    // wrongly reached the destroyed object the time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(log.Names(), c.expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    QVApiLifetime, DestroyedInItsOwnCallback,
    ::testing::Values(Case{"PushCallback", "ticker:A", Names{kConnected, "ticker:A", "destroyed"}},
                      Case{"OnConnect", kConnected, Names{kConnected, "destroyed"}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
