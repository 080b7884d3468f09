#pragma once

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/Task.h"

namespace qv {

// What the loop thread shares with the threads that start, stop and post to
// it. Lives on the heap so that its address stays fixed while the loop thread
// uses it.
struct EventLoopState {
    static constexpr int32_t kIdle = 0;      // no loop thread
    static constexpr int32_t kStarting = 1;  // the thread is being created
    static constexpr int32_t kRunning = 2;   // the loop is about to run or runs
    static constexpr int32_t kStopped = 3;   // the loop has ended and has been closed

    std::atomic<int32_t> state{kIdle};
    std::atomic<std::thread::id> loopThreadId{};
    uv_loop_t loop{};
    uv_async_t async{};
    std::mutex mutex;          // guards `pending` and `accepting`
    std::list<Task> pending;   // posted tasks not yet run, in posting order
    bool accepting = false;    // the async handle may be woken
};

// One libuv loop on a thread of its own. Any thread may post tasks; the loop
// thread runs them one at a time in posting order, never inside `post`.
// `start` and `stop` are synchronous and are each called once by the owner:
// `start` right after construction, `stop` before anything that a task or a
// libuv callback could touch is destroyed.
class EventLoop {
public:
    EventLoop();
    // Destroys tasks that never ran. The owner has called `stop` before.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Creates the loop thread; returns once its loop is about to run. Throws
    // std::runtime_error when the thread cannot be created (the loop is then
    // idle again).
    void start();
    // Ends the loop: tasks posted before run first, then every handle still
    // open is closed and the loop is closed; returns once the loop thread has
    // finished. Tasks posted from then on are never run.
    void stop();
    // Appends `task` to the pending list and wakes the loop thread.
    void post(Task task);
    // Whether the calling thread is the loop thread (false before `start`
    // and after `stop`).
    bool isInLoopThread() const;
    // The libuv loop, for libuv calls made on the loop thread.
    uv_loop_t* loop();

private:
    static void run(void* arg);
    static void onInit(uv_async_t* handle);

    std::unique_ptr<EventLoopState> state_;
    uv_thread_t thread_{};
    bool hasThread_ = false;
};

}  // namespace qv
