// Destroying a receiver on another thread while one of its push callbacks
// runs on the event-loop thread: destruction waits for the block being
// delivered, and no callback runs once it has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Hold.h"
#include "PushFrames.h"
#include "QVApi.h"
#include "QVApi_Private.h"
#include "hq/notify/TickerNotify.pb.h"

namespace {

TickerNotify Tick(const std::string& code) {
    TickerNotify m;
    m.mutable_security()->set_code(code);
    return m;
}

// Holds the event-loop thread inside the callback of the ticker "held".
class HeldOwner : public QVApi {
public:
    qvtest::Hold hold;
    std::atomic<bool> destroyed{false};
    std::vector<std::string> codes;  // touched by the event-loop thread only, until it is joined
    int afterDestruction = 0;

    void OnPush_TickerNotify(const TickerNotify* m) override {
        if (destroyed.load()) ++afterDestruction;
        codes.push_back(m->security().code());
        if (m->security().code() == "held") hold.Enter();
    }
};

TEST(PushDestruction, WaitsForTheCallbackRunningOnTheEventLoopThread) {
    HeldOwner owner;
    auto* impl = new QVApi_Private(&owner);
    const std::string block = qvtest::NotifyFrame(20004, Tick("held")) + qvtest::NotifyFrame(20004, Tick("next"));
    // This thread stands in for the event-loop thread handing over a read.
    std::thread loop([&] { impl->onData(std::make_shared<std::vector<char>>(block.begin(), block.end())); });
    EXPECT_TRUE(owner.hold.WaitEntered());

    std::promise<void> returned;
    std::thread destroyer([&] {
        delete impl;
        owner.destroyed.store(true);
        returned.set_value();
    });
    std::future<void> done = returned.get_future();
    // Destruction may not return while the callback is held; it would have
    // freed the object that the callback returns into.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "destruction returned while a push callback was running";
    owner.hold.Release();
    done.wait();
    destroyer.join();
    loop.join();
    EXPECT_EQ(owner.afterDestruction, 0);
    EXPECT_EQ(owner.codes.front(), "held");
}

}  // namespace
