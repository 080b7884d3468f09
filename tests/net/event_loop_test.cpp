#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/impl/libuv_event_loop.h"

namespace {

using qv::EventLoop;

// Blocks until every task posted to `loop` so far has run.
void Drain(EventLoop& loop) {
    std::promise<void> done;
    loop.post([&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(EventLoop, TasksFromSeveralThreadsRunOnceInAppendOrderOnTheLoopThread) {
    EventLoop loop;
    loop.start();

    constexpr int kThreads = 4;
    constexpr int kTasksPerThread = 500;
    std::mutex appendMutex;          // makes "posted" the order in which the appends happened
    std::vector<int> posted;
    std::vector<int> ran;            // written by the loop thread only
    std::atomic<int> offLoopThread{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kTasksPerThread; ++i) {
                const int id = t * kTasksPerThread + i;
                std::lock_guard<std::mutex> lock(appendMutex);
                posted.push_back(id);
                loop.post([&, id] {
                    if (!loop.isInLoopThread()) ++offLoopThread;
                    ran.push_back(id);
                });
            }
            EXPECT_FALSE(loop.isInLoopThread());
        });
    }
    for (std::thread& t : posters) t.join();
    Drain(loop);

    EXPECT_EQ(ran, posted);
    EXPECT_EQ(offLoopThread.load(), 0);
    loop.stop();
}

TEST(EventLoop, TaskPostedFromTheLoopThreadRunsAfterThePostingTask) {
    EventLoop loop;
    loop.start();
    std::vector<int> order;  // loop thread only
    std::promise<void> done;
    loop.post([&] {
        loop.post([&] {
            order.push_back(2);
            done.set_value();
        });
        order.push_back(1);
    });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    loop.stop();
}

TEST(EventLoop, IsInLoopThreadOnlyOnTheRunningLoopThread) {
    EventLoop loop;
    EXPECT_FALSE(loop.isInLoopThread());
    loop.start();
    EXPECT_FALSE(loop.isInLoopThread());
    std::promise<bool> inLoop;
    loop.post([&] { inLoop.set_value(loop.isInLoopThread()); });
    EXPECT_TRUE(inLoop.get_future().get());
    loop.stop();
    EXPECT_FALSE(loop.isInLoopThread());
}

TEST(EventLoop, TaskPostedBeforeStartRunsOnceTheLoopRuns) {
    EventLoop loop;
    std::promise<void> ran;
    loop.post([&] { ran.set_value(); });
    loop.start();
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    loop.stop();
}

TEST(EventLoop, StopRunsEarlierTasksAndDropsLaterOnes) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::atomic<int> ranBeforeStop{0};
    bool ranAfterStop = false;
    {
        EventLoop loop;
        loop.start();
        for (int i = 0; i < 100; ++i) loop.post([&] { ++ranBeforeStop; });
        loop.stop();
        EXPECT_EQ(ranBeforeStop.load(), 100);

        // The async handle is closed by now: posting must neither wake nor run.
        loop.post([&ranAfterStop, token] { ranAfterStop = true; });
        token.reset();
        EXPECT_FALSE(watch.expired());  // held by the pending task
    }
    EXPECT_FALSE(ranAfterStop);
    EXPECT_TRUE(watch.expired());  // destroyed with the loop
}

TEST(EventLoop, TaskPostedAfterTheStopTaskInItsBatchStillRuns) {
    // While the loop thread is held in a task, another thread calls stop,
    // which posts its stop task, and then this thread posts one more task:
    // both wait in the same batch. Whether the stop task really came first
    // is seen from inside the later task (the loop's stop flag is set); if
    // stop was too slow to post, the attempt repeats with more time for it.
    bool stopCameFirst = false;
    for (int attempt = 1; attempt <= 20 && !stopCameFirst; ++attempt) {
        SCOPED_TRACE(attempt);
        EventLoop loop;
        loop.start();
        std::promise<void> holding;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        loop.post([&holding, released] {
            holding.set_value();
            released.wait();
        });
        holding.get_future().wait();
        std::thread stopper([&loop] { loop.stop(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        bool ran = false;  // written on the loop thread, read once stop has returned
        loop.post([&] {
            ran = true;
            stopCameFirst = loop.loop()->stop_flag != 0;
        });
        release.set_value();
        stopper.join();
        ASSERT_TRUE(ran);
    }
    EXPECT_TRUE(stopCameFirst);
}

TEST(EventLoop, StopClosesHandlesThatAreStillOpen) {
    // Handles an owner forgot to close: stop must close them (and the loop)
    // without leaking; a debug build also asserts that the loop closed.
    struct Handles {
        uv_timer_t timer{};
        uv_idle_t idle{};
    } handles;
    EventLoop loop;
    loop.start();
    loop.post([&] {
        uv_timer_init(loop.loop(), &handles.timer);
        uv_timer_start(&handles.timer, [](uv_timer_t*) {}, 1, 1);
        uv_idle_init(loop.loop(), &handles.idle);
    });
    Drain(loop);
    loop.stop();
    EXPECT_TRUE(uv_is_closing(reinterpret_cast<uv_handle_t*>(&handles.timer)));
    EXPECT_TRUE(uv_is_closing(reinterpret_cast<uv_handle_t*>(&handles.idle)));
}

TEST(EventLoop, PostingWhileTheLoopStopsIsSafe) {
    EventLoop loop;
    loop.start();
    std::atomic<bool> keepPosting{true};
    std::atomic<int> ran{0};
    std::promise<void> started;
    std::thread poster([&] {
        loop.post([&] { started.set_value(); });
        while (keepPosting.load()) loop.post([&] { ++ran; });
    });
    started.get_future().wait();
    loop.stop();
    keepPosting = false;
    poster.join();
    const int ranAtStop = ran.load();
    loop.post([&] { ++ran; });
    EXPECT_EQ(ran.load(), ranAtStop);
}

}  // namespace
