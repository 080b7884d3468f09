#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "tools/IThreadPool.h"

namespace qv {

class ThreadPool;

// IThreadPool on top of ThreadPool. Enqueued tasks are fire-and-forget: their
// results and exceptions are discarded. Once destruction has begun, Enqueue
// and Resize do nothing; the destructor lets every queued and running task
// finish before the pool is destroyed.
class ThreadPoolImpl final : public IThreadPool {
public:
    explicit ThreadPoolImpl(int threadCount);
    ~ThreadPoolImpl() override;

    void Resize(std::size_t workers) override;
    void Enqueue(Task task) override;

private:
    std::unique_ptr<ThreadPool> pool;
    std::atomic<bool> running{false};
};

}  // namespace qv
