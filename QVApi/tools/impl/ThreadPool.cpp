#include "tools/impl/ThreadPool.h"

#include <cassert>

namespace qv {

ThreadPool::ThreadPool(std::size_t threads) : target_size(threads < 1 ? 1 : threads) {
    std::unique_lock<std::mutex> lock(queue_mutex);
    try {
        for (std::size_t worker_number = 0; worker_number < target_size; ++worker_number) {
            spawn_worker(worker_number, lock);
        }
    } catch (...) {
        // A worker could not be started: the ones already running must be
        // gone before the members they use are destroyed.
        stop_workers(lock);
        throw;
    }
}

ThreadPool::~ThreadPool() {
    std::unique_lock<std::mutex> lock(queue_mutex);
    stop_workers(lock);
    assert(in_flight == 0);
}

void ThreadPool::stop_workers(std::unique_lock<std::mutex>& lock) {
    stopping = true;
    target_size = 0;
    work_available.notify_all();
    space_available.notify_all();
    // Workers go on taking tasks until the queue is empty; the last one to
    // retire empties the worker list and wakes us.
    work_available.wait(lock, [this] { return workers.empty(); });
}

void ThreadPool::resize(std::size_t threads) {
    if (threads < 1) threads = 1;
    std::unique_lock<std::mutex> lock(queue_mutex);
    if (stopping) return;

    const std::size_t old_size = target_size;
    assert(this->workers.size() >= old_size);
    target_size = threads;
    if (threads > old_size) {
        for (std::size_t worker_number = old_size; worker_number < threads; ++worker_number) {
            try {
                spawn_worker(worker_number, lock);
            } catch (...) {
                // The slots below this one have a worker; this one has none.
                // A worker kept above it (one that had not yet retired after
                // an earlier shrink) is now surplus: wake it to retire.
                target_size = worker_number;
                work_available.notify_all();
                throw;
            }
        }
    } else if (threads < old_size) {
        work_available.notify_all();  // surplus workers wake and retire
    }
}

void ThreadPool::wait_for_empty_queue() {
    std::unique_lock<std::mutex> lock(queue_mutex);
    space_available.wait(lock, [this] { return task_queue.empty(); });
}

void ThreadPool::wait_for_idle() {
    std::unique_lock<std::mutex> lock(drain_mutex);
    drain_condition.wait(lock, [this] { return in_flight.load(std::memory_order_acquire) == 0; });
}

void ThreadPool::spawn_worker(std::size_t worker_number, std::unique_lock<std::mutex>& lock) {
    assert(lock.owns_lock() && lock.mutex() == &this->queue_mutex);
    assert(worker_number <= this->workers.size());
    (void)lock;

    // The new worker needs `queue_mutex` before it looks at its slot, so the
    // slot is filled before the worker runs.
    if (worker_number < workers.size()) {
        // A joinable slot still has its worker: it has not retired yet and
        // simply stays.
        if (!workers[worker_number].joinable()) workers[worker_number] = std::thread(worker_func, this, worker_number);
    } else {
        workers.emplace_back(worker_func, this, worker_number);
    }
}

void ThreadPool::retire(std::size_t worker_number) {
    assert(workers[worker_number].get_id() == std::this_thread::get_id());
    workers[worker_number].detach();
    while (workers.size() > target_size && !workers.back().joinable()) workers.pop_back();
    if (workers.empty()) work_available.notify_all();  // the destructor waits for this
}

void ThreadPool::worker_func(ThreadPool* pool, std::size_t worker_number) {
    for (;;) {
        std::unique_lock<std::mutex> lock(pool->queue_mutex);
        pool->work_available.wait(lock, [pool, worker_number] {
            return pool->stopping || !pool->task_queue.empty() || pool->target_size < worker_number + 1;
        });

        // While stopping, drain the queue first; a surplus worker retires even
        // when tasks wait.
        if ((pool->stopping && pool->task_queue.empty()) ||
            (!pool->stopping && worker_number >= pool->target_size)) {
            pool->retire(worker_number);
            lock.unlock();  // the last access to the pool
            return;
        }
        if (pool->task_queue.empty()) continue;

        Task task = std::move(pool->task_queue.front());
        pool->task_queue.pop();
        // Producers wait for the queue to leave the full state, or (at
        // shutdown) to become empty.
        const bool wake_producers =
            pool->task_queue.size() + 1 == pool->queue_limit || pool->task_queue.empty();
        lock.unlock();

        InFlightGuard guard(*pool);
        if (wake_producers) {
            lock.lock();
            pool->space_available.notify_all();
            lock.unlock();
        }
        task();
        // Release the task and whatever it holds before it stops counting as
        // in flight, so that an idle pool no longer owns any of it.
        task = nullptr;
    }
}

ThreadPool::InFlightGuard::~InFlightGuard() {
    if (pool.in_flight.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Notify under drain_mutex so that wait_for_idle cannot miss the wake-up
        // between its check and its wait.
        std::lock_guard<std::mutex> lock(pool.drain_mutex);
        pool.drain_condition.notify_all();
    }
}

}  // namespace qv
