#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/ThreadPoolImpl.h"
#include "tools/impl/ThreadPool.h"

namespace {

using qv::ThreadPool;
using qv::ThreadPoolImpl;
using ThreadIds = std::set<std::thread::id>;

constexpr std::size_t kQueueLimit = 100000;
// Only used to give a wrongly returning call a chance to show; a correct pool
// never finishes within it, so the check cannot fail spuriously.
constexpr auto kStillBlocked = std::chrono::milliseconds(50);

class Latch {
public:
    explicit Latch(std::ptrdiff_t count) : remaining(count) {}
    void count_down() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--remaining == 0) cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return remaining <= 0; });
    }
    void arrive_and_wait() {
        count_down();
        wait();
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    std::ptrdiff_t remaining;
};

// Records the ids of worker threads as they end, observed through a
// thread-local object that a task installs on its worker.
class ExitLog {
public:
    void Watch(const std::shared_ptr<ExitLog>& self) {
        struct Notifier {
            std::shared_ptr<ExitLog> log;
            ~Notifier() {
                std::lock_guard<std::mutex> lock(log->mutex);
                log->ended.insert(std::this_thread::get_id());
                log->cv.notify_all();
            }
        };
        thread_local std::unique_ptr<Notifier> notifier;
        if (!notifier) notifier.reset(new Notifier{self});
    }
    // The time limit only turns a worker that never retires into a failure
    // instead of a hang.
    ThreadIds WaitForEnded(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return ended.size() >= count; }));
        return ended;
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    ThreadIds ended;
};

// Runs `n` tasks that each wait until all `n` have started, so they need `n`
// workers at once; returns the ids of those workers.
ThreadIds RunOnWorkers(ThreadPool& pool, std::size_t n, const std::shared_ptr<ExitLog>& log) {
    Latch all_started(static_cast<std::ptrdiff_t>(n));
    std::vector<std::future<std::thread::id>> ids;
    for (std::size_t i = 0; i < n; ++i) {
        ids.push_back(pool.enqueue([&all_started, log] {
            log->Watch(log);
            all_started.arrive_and_wait();
            return std::this_thread::get_id();
        }));
    }
    ThreadIds result;
    for (auto& id : ids) result.insert(id.get());
    EXPECT_EQ(result.size(), n);
    return result;
}

bool Contains(const ThreadIds& ids, std::thread::id id) { return ids.count(id) != 0; }

struct ShrinkCase {
    std::size_t start;
    std::size_t resize_to;
    std::size_t remaining;
};

void PrintTo(const ShrinkCase& c, std::ostream* os) {
    *os << c.start << " -> " << c.resize_to << " leaves " << c.remaining;
}

class ThreadPoolResize : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ThreadPoolResize, SurplusWorkersRetireAndGrowingBackRestoresThem) {
    const ShrinkCase c = GetParam();
    auto log = std::make_shared<ExitLog>();
    ThreadPool pool(c.start);
    const ThreadIds original = RunOnWorkers(pool, c.start, log);

    pool.resize(c.resize_to);
    const ThreadIds ended = log->WaitForEnded(c.start - c.remaining);
    for (auto id : ended) EXPECT_TRUE(Contains(original, id));

    // The remaining workers are original ones that have not ended; with the
    // ended ones they account for every original worker.
    for (auto id : RunOnWorkers(pool, c.remaining, log)) {
        EXPECT_TRUE(Contains(original, id));
        EXPECT_FALSE(Contains(ended, id));
    }

    pool.resize(c.start);
    RunOnWorkers(pool, c.start, log);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadPoolResize,
                         ::testing::Values(ShrinkCase{4, 2, 2}, ShrinkCase{3, 0, 1}, ShrinkCase{2, 1, 1}),
                         [](const ::testing::TestParamInfo<ShrinkCase>& param_info) {
                             return "From" + std::to_string(param_info.param.start) + "To" +
                                    std::to_string(param_info.param.resize_to);
                         });

TEST(ThreadPoolResize, GrowingRightAfterShrinkingKeepsOrRestartsWorkers) {
    auto log = std::make_shared<ExitLog>();
    ThreadPool pool(4);
    for (int round = 0; round < 50; ++round) {
        pool.resize(2);
        pool.resize(4);
    }
    RunOnWorkers(pool, 4, log);
}

// Holds the single worker of `pool` in a task until `release` opens, then
// queues `fillers` tasks that count into `ran`.
void FillBehindBlockedWorker(ThreadPool& pool, Latch& release, std::atomic<int>& ran, std::size_t fillers) {
    Latch started(1);
    pool.enqueue([&] {
        started.count_down();
        release.wait();
    });
    started.wait();
    for (std::size_t i = 0; i < fillers; ++i) pool.enqueue([&ran] { ++ran; });
}

// The producer returns as soon as the worker has taken one task from the full
// queue, not once the queue has drained: the task taken keeps running, and
// all the others still wait, while the producer returns.
TEST(ThreadPoolQueue, FullQueueBlocksProducerUntilAWorkerTakesATask) {
    ThreadPool pool(1);
    Latch release(1);
    std::atomic<int> ran{0};
    FillBehindBlockedWorker(pool, release, ran, 0);
    Latch second_started(1);
    Latch release_second(1);
    pool.enqueue([&] {
        second_started.count_down();
        release_second.wait();
    });
    for (std::size_t i = 1; i < kQueueLimit; ++i) pool.enqueue([&ran] { ++ran; });

    auto producer = std::async(std::launch::async, [&] { return pool.enqueue([&ran] { return ran.load(); }); });
    EXPECT_EQ(producer.wait_for(kStillBlocked), std::future_status::timeout);

    release.count_down();
    second_started.wait();
    // Generous: a producer that waits for more than the one task never
    // returns while the second task is held.
    EXPECT_EQ(producer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(ran.load(), 0);
    release_second.count_down();
    EXPECT_EQ(producer.get().get(), static_cast<int>(kQueueLimit - 1));  // FIFO: every filler ran first
}

// After a shrink, the surplus worker retires as soon as it is free, even
// though tasks still wait in the queue; the remaining worker takes them.
TEST(ThreadPoolResize, SurplusWorkerRetiresWhileTasksWait) {
    auto log = std::make_shared<ExitLog>();
    ThreadPool pool(2);
    Latch both_started(2);
    Latch release(1);
    for (int i = 0; i < 2; ++i) {
        pool.enqueue([&, log] {
            log->Watch(log);
            both_started.count_down();
            release.wait();
        });
    }
    both_started.wait();
    Latch hold(1);
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) {
        pool.enqueue([&] {
            hold.wait();
            ++ran;
        });
    }
    pool.resize(1);
    release.count_down();
    EXPECT_EQ(log->WaitForEnded(1).size(), 1u);
    EXPECT_EQ(ran.load(), 0);
    hold.count_down();
    pool.wait_for_idle();
    EXPECT_EQ(ran.load(), 10);
}

TEST(ThreadPoolDestruction, StopReleasesBlockedProducerAndRunsEveryQueuedTask) {
    auto pool = std::make_unique<ThreadPool>(1);
    ThreadPool* raw = pool.get();
    auto enqueue_error = [raw] {
        try {
            raw->enqueue([] {});
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("enqueued");
    };

    Latch release(1);
    std::atomic<int> ran{0};
    FillBehindBlockedWorker(*raw, release, ran, kQueueLimit - 1);
    // The last queued task runs while the pool is stopping.
    std::promise<std::string> error_in_task;
    raw->enqueue([&] { error_in_task.set_value(enqueue_error()); });

    // Blocks on the full queue; only the stop can release it.
    auto producer = std::async(std::launch::async, enqueue_error);
    std::thread destroyer([&pool] { pool.reset(); });
    EXPECT_EQ(producer.get(), "enqueue on stopped ThreadPool");

    release.count_down();
    destroyer.join();
    EXPECT_EQ(ran.load(), static_cast<int>(kQueueLimit - 1));
    EXPECT_EQ(error_in_task.get_future().get(), "enqueue on stopped ThreadPool");
}

TEST(ThreadPoolIdle, WaitForIdleReturnsOnlyAfterTheRunningTaskHasFinished) {
    ThreadPool pool(1);
    Latch started(1);
    Latch release(1);
    std::atomic<bool> finished{false};
    std::atomic<bool> released_captures{false};
    std::shared_ptr<void> capture(nullptr, [&](void*) { released_captures = true; });
    pool.enqueue([&, capture] {
        started.count_down();
        release.wait();
        finished = true;
    });
    capture.reset();
    started.wait();
    pool.wait_for_empty_queue();  // the queue is empty while the task still runs

    auto idle = std::async(std::launch::async, [&] {
        pool.wait_for_idle();
        return finished.load() && released_captures.load();
    });
    EXPECT_EQ(idle.wait_for(kStillBlocked), std::future_status::timeout);
    release.count_down();
    EXPECT_TRUE(idle.get());
}

TEST(ThreadPoolTasks, ExceptionReachesTheFutureAndTheWorkerCarriesOn) {
    ThreadPool pool(1);
    auto failed = pool.enqueue([]() -> int { throw std::logic_error("task failed"); });
    EXPECT_THROW(failed.get(), std::logic_error);
    EXPECT_EQ(pool.enqueue([] { return 7; }).get(), 7);
}

TEST(ThreadPoolImplTest, DestructionRunsEveryQueuedTaskAndLosesExceptions) {
    auto impl = std::make_unique<ThreadPoolImpl>(4);
    Latch started(1);
    Latch release(1);
    std::atomic<int> ran{0};
    impl->Enqueue([&] {
        started.count_down();
        release.wait();
        ++ran;
    });
    started.wait();
    constexpr int kTasks = 1000;
    for (int i = 0; i < kTasks; ++i) {
        impl->Enqueue([&ran, i] {
            if (i % 3 == 0) throw std::runtime_error("lost");
            ++ran;
        });
    }
    std::thread destroyer([&impl] { impl.reset(); });
    release.count_down();
    destroyer.join();
    EXPECT_EQ(ran.load(), 1 + kTasks - (kTasks + 2) / 3);
}

TEST(ThreadPoolImplTest, ResizeKeepsTasksRunning) {
    std::atomic<int> ran{0};
    {
        ThreadPoolImpl impl(4);
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{2}}) {
            impl.Resize(size);
            for (int i = 0; i < 100; ++i) impl.Enqueue([&ran] { ++ran; });
        }
    }
    EXPECT_EQ(ran.load(), 400);
}

}  // namespace
