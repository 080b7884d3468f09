// Threads that cannot be started. This program defines pthread_create
// itself, in front of the C library's (and of a sanitizer's, which it calls
// in turn): every thread that std::thread or libuv creates goes through it,
// and it fails the creations that a test asks it to fail.
#include <gtest/gtest.h>

#include <QVApi/QVApi.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "net/impl/libuv_event_loop.h"
#include "tools/ThreadPoolImpl.h"
#include "tools/impl/ThreadPool.h"

namespace {

std::atomic<int> attempts{0};
std::atomic<int> failFrom{-1};  // attempts with this index or above fail; -1: none fails

// Counts attempts from now on; the `first` one (0-based) and all later ones fail.
void FailFrom(int first) {
    attempts = 0;
    failFrom = first;
}
void FailNone() {
    failFrom = -1;
    attempts = 0;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const int index = attempts++;
    const int first = failFrom.load();
    if (first >= 0 && index >= first) return EAGAIN;
    return real(thread, attr, start, arg);
}

namespace {

class ThreadStart : public ::testing::Test {
protected:
    void TearDown() override { FailNone(); }
};

// Four workers, and the first, second, third or fourth cannot start: the
// workers already running are stopped and the error leaves the constructor.
TEST_F(ThreadStart, PoolConstructorStopsTheStartedWorkersAndThrows) {
    for (int failing = 0; failing < 4; ++failing) {
        SCOPED_TRACE(failing);
        FailFrom(failing);
        EXPECT_THROW(qv::ThreadPool pool(4), std::system_error);
        EXPECT_EQ(attempts.load(), failing + 1);
        FailFrom(failing);
        EXPECT_THROW(qv::ThreadPoolImpl impl(4), std::system_error);
    }
    FailNone();
    qv::ThreadPool pool(4);
    EXPECT_EQ(pool.enqueue([] { return 5; }).get(), 5);
}

// A resize that cannot start all its workers keeps the ones that run; the
// pool goes on working and can be resized again.
TEST_F(ThreadStart, ResizeKeepsTheWorkersThatRun) {
    qv::ThreadPool pool(2);
    FailFrom(1);  // the fourth worker
    EXPECT_THROW(pool.resize(6), std::system_error);
    EXPECT_EQ(attempts.load(), 2);
    FailNone();

    pool.resize(1);
    pool.resize(4);
    // Four tasks that each wait for all four to have started need four workers.
    std::atomic<int> started{0};
    std::vector<std::future<void>> done;
    for (int i = 0; i < 4; ++i) {
        done.push_back(pool.enqueue([&started] {
            ++started;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (started.load() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        }));
    }
    for (auto& d : done) d.get();
    EXPECT_EQ(started.load(), 4);
}

// A count of 0 or less starts exactly one worker.
TEST_F(ThreadStart, CountOfZeroOrLessStartsOneWorker) {
    for (int count : {0, -1, -4}) {
        SCOPED_TRACE(count);
        FailFrom(1);  // a second worker would not start
        {
            qv::ThreadPoolImpl impl(count);
            std::promise<void> ran;
            impl.Enqueue([&ran] { ran.set_value(); });
            EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        }
        EXPECT_EQ(attempts.load(), 1);
    }
    FailFrom(1);
    {
        qv::ThreadPool pool(0);
        EXPECT_EQ(pool.enqueue([] { return 1; }).wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    EXPECT_EQ(attempts.load(), 1);
}

TEST_F(ThreadStart, EventLoopThatCannotStartThrowsAndStaysIdle) {
    qv::EventLoop loop;
    FailFrom(0);
    EXPECT_THROW(loop.start(), std::runtime_error);
    FailNone();
    // Idle again: it can be started, run a task and be stopped.
    loop.start();
    std::promise<bool> inLoop;
    loop.post([&] { inLoop.set_value(loop.isInLoopThread()); });
    EXPECT_TRUE(inLoop.get_future().get());
    loop.stop();
}

// The event-loop thread is the first thread that a QVApi starts, the four
// pool workers follow: whichever cannot start, the constructor throws and
// leaves nothing running behind.
TEST_F(ThreadStart, QVApiConstructorThrowsWhenAThreadCannotStart) {
    for (int failing = 0; failing < 5; ++failing) {
        SCOPED_TRACE(failing);
        FailFrom(failing);
        EXPECT_THROW(QVApi api, std::runtime_error);
        EXPECT_EQ(attempts.load(), failing + 1);
    }
    FailNone();
    QVApi api;
}

}  // namespace
