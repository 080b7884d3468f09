// Destroying a QVApi whose push connection is open: under a steady flood of
// frames, with and without a derived class, and from the wrong thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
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
using qvtest::kClosed;
using qvtest::kConnected;
using qvtest::kTickerKind;
using qvtest::NotifyFrame;
using qvtest::Qot;
using qvtest::RecordingApi;
using qvtest::Tick;
using Names = std::vector<std::string>;

// A server thread that writes `batch` over and over, as fast as the client
// reads, until a write fails because the client has gone.
class PushFlood {
public:
    PushFlood(qvtest::TcpTestConnection peer, std::string batch)
        : peer_(std::move(peer)), batch_(std::move(batch)), writer_([this] { Run(); }) {}
    ~PushFlood() {
        stop_ = true;
        writer_.join();
    }
    PushFlood(const PushFlood&) = delete;
    PushFlood& operator=(const PushFlood&) = delete;

    // Waits until at least `bytes` have been written; false after ten seconds.
    bool WaitWritten(std::size_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return written_ >= bytes || ended_; }) &&
               written_ >= bytes;
    }

    // Waits until the writer has stopped because the client closed its side.
    void WaitEnded() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return ended_; });
    }

private:
    void Run() {
        try {
            while (!stop_) {
                peer_.Write(batch_);
                std::lock_guard<std::mutex> lock(mutex_);
                written_ += batch_.size();
                cv_.notify_all();
            }
        } catch (const std::runtime_error&) {
            // the client closed the connection
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        cv_.notify_all();
    }

    qvtest::TcpTestConnection peer_;
    const std::string batch_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t written_ = 0;
    bool ended_ = false;
    std::thread writer_;
};

std::string NotifyBatch() {
    std::string batch;
    for (int i = 0; i < 32; ++i)
        batch += NotifyFrame(kBasicQotKind, Qot("0070" + std::to_string(i % 10))) +
                 NotifyFrame(kTickerKind, Tick("09988"));
    return batch;
}

TEST(QVApiLifetime, PlainQVApiDestroyedUnderAPushFloodClosesAndReturns) {
    qvtest::TcpTestServer server;
    std::optional<PushFlood> flood;  // declared first: the client goes away before it is joined
    auto api = std::make_unique<QVApi>();
    api->Init("127.0.0.1", 1, server.port());
    api->Connect();
    // Frames of another kind carry bulk cheaply (they are skipped, not parsed);
    // once more has been written than the sockets can buffer, the client is
    // connected and reading.
    flood.emplace(server.Accept(), NotifyBatch() + qvtest::Frame(2, std::string(256 * 1024, 'x')));
    ASSERT_TRUE(flood->WaitWritten(32u << 20));
    api.reset();
    flood->WaitEnded();
}

// Closes and waits for the close report before its own destruction ends: the
// way a derived class that overrides the callbacks is destroyed.
class ClosingApi : public RecordingApi {
public:
    using RecordingApi::RecordingApi;
    ~ClosingApi() override {
        Close();
        EXPECT_TRUE(log().WaitFor(kClosed));
    }
};

TEST(QVApiLifetime, DerivedClassClosingInItsDestructorUnderAPushFlood) {
    qvtest::TcpTestServer server;
    CallbackLog log;
    std::optional<PushFlood> flood;
    auto api = std::make_unique<ClosingApi>(log);
    api->Init("127.0.0.1", 1, server.port());
    api->Connect();
    flood.emplace(server.Accept(), NotifyBatch());
    ASSERT_TRUE(log.WaitForCount(1 + 500));  // the connect report, then pushes
    api.reset();
    flood->WaitEnded();

    const Names names = log.Names();
    ASSERT_GE(names.size(), 502u);
    EXPECT_EQ(names.front(), kConnected);
    EXPECT_EQ(names.back(), kClosed);  // nothing after it
    EXPECT_EQ(std::count(names.begin(), names.end(), kClosed), 1);
    const std::vector<CallbackLog::Event> events = log.Events();
    for (const CallbackLog::Event& e : events) {
        EXPECT_EQ(e.thread, events.front().thread) << e.what;
        EXPECT_NE(e.thread, std::this_thread::get_id()) << e.what;
    }
}

// Without closing first, the close that destruction makes is not reported to
// the (by then destroyed) derived part. Checked with a quiet connection: while
// frames are still arriving a derived class destroyed this way could get an
// override call between the end of its own destructor and the start of
// ~QVApi, which only Close-and-wait (above) rules out.
TEST(QVApiLifetime, DerivedClassDestroyedWithoutClosingGetsNoFurtherCall) {
    qvtest::TcpTestServer server;
    CallbackLog log;
    auto api = std::make_unique<RecordingApi>(log);
    api->Init("127.0.0.1", 1, server.port());
    api->Connect();
    qvtest::TcpTestConnection peer = server.Accept();
    ASSERT_TRUE(log.WaitFor(kConnected));
    peer.Write(NotifyFrame(kBasicQotKind, Qot("A")) + NotifyFrame(kBasicQotKind, Qot("B")));
    ASSERT_TRUE(log.WaitFor("qot:B"));

    api.reset();
    EXPECT_EQ(peer.ReadUntilClosed(), "");  // the destructor closed the connection
    EXPECT_EQ(log.Names(), (Names{kConnected, "qot:A", "qot:B"}));
}

// Destroys itself from inside its own connection report.
class SelfDestroyingApi : public QVApi {
public:
    void OnConnect(bool, const char*) override { delete this; }
};

TEST(QVApiLifetimeDeathTest, DestroyedInsideItsOwnCallbackAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "a debug assertion";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qvtest::TcpTestServer server;
            auto* api = new SelfDestroyingApi;
            api->Init("127.0.0.1", 1, server.RefusingPort());
            api->Connect();
            // The report deletes the object and the assertion ends the process;
            // returning from here instead fails the test.
            std::promise<void> never;
            never.get_future().wait_for(std::chrono::seconds(10));
        },
        "QVApi destroyed on its own event-loop thread");
#endif
}

}  // namespace
