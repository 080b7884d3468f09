#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "tools/Task.h"

namespace qv {

// Worker threads with a bounded FIFO task queue; the number of workers can be
// changed while the pool runs. Workers are never joined: a worker detaches
// its own thread when it retires, and the destructor waits until the worker
// list is empty. Unlocking `queue_mutex` is a retiring worker's last access to
// the pool, so the pool may be destroyed as soon as the list is empty.
class ThreadPool {
public:
    // Starts `threads` workers (at least one). When a worker cannot be
    // started, the ones already running are stopped and the exception of the
    // thread's creation leaves the constructor.
    explicit ThreadPool(std::size_t threads);
    // Runs every queued task, then waits until every worker has retired.
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues `f` and returns the future of its result (or of its exception).
    // Blocks while the queue is full; throws std::runtime_error once the pool
    // is stopping.
    template <class F>
    std::future<std::invoke_result_t<std::decay_t<F>&>> enqueue(F&& f);

    // Sets the number of workers (0 acts as 1): starts the missing workers, or
    // lets the surplus ones retire. Does nothing once the pool is stopping.
    // When a worker cannot be started, the exception leaves and the pool keeps
    // the workers that run.
    void resize(std::size_t threads);

    // Returns when the task queue is empty (tasks may still be running).
    void wait_for_empty_queue();
    // Returns when no task is queued or running.
    void wait_for_idle();

private:
    // Counts a task as no longer in flight when the worker has finished with it.
    class InFlightGuard {
    public:
        explicit InFlightGuard(ThreadPool& owner) : pool(owner) {}
        ~InFlightGuard();
        InFlightGuard(const InFlightGuard&) = delete;
        InFlightGuard& operator=(const InFlightGuard&) = delete;

    private:
        ThreadPool& pool;
    };

    // Starts the worker of slot `worker_number`; `lock` holds `queue_mutex`.
    void spawn_worker(std::size_t worker_number, std::unique_lock<std::mutex>& lock);
    static void worker_func(ThreadPool* pool, std::size_t worker_number);
    // Sets `stopping` and waits, with `lock` on `queue_mutex`, until every
    // queued task has run and every worker has retired.
    void stop_workers(std::unique_lock<std::mutex>& lock);
    // Gives up the calling worker's slot; called with `queue_mutex` held.
    void retire(std::size_t worker_number);

    std::vector<std::thread> workers;
    std::size_t target_size;
    std::queue<Task> task_queue;
    std::size_t queue_limit = 100000;
    bool stopping = false;
    std::mutex queue_mutex;
    std::condition_variable space_available;
    std::condition_variable work_available;
    std::mutex drain_mutex;
    std::condition_variable drain_condition;
    std::atomic<std::size_t> in_flight{0};
};

template <class F>
std::future<std::invoke_result_t<std::decay_t<F>&>> ThreadPool::enqueue(F&& f) {
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    // Shared, because the queue holds copyable tasks and a packaged task is
    // move-only.
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(f));
    std::future<Result> result = packaged->get_future();

    std::unique_lock<std::mutex> lock(queue_mutex);
    if (task_queue.size() >= queue_limit) {
        space_available.wait(lock, [this] { return task_queue.size() < queue_limit || stopping; });
    }
    if (stopping) throw std::runtime_error("enqueue on stopped ThreadPool");

    task_queue.emplace([packaged] { (*packaged)(); });
    in_flight.fetch_add(1, std::memory_order_relaxed);
    work_available.notify_one();
    return result;
}

}  // namespace qv
