#include "tools/ThreadPoolImpl.h"

#include "tools/impl/ThreadPool.h"

namespace qv {

ThreadPoolImpl::ThreadPoolImpl(int threadCount)
    // A count below 1 gets one worker (as ThreadPool does for 0), never a
    // negative count converted to a huge one.
    : IThreadPool(threadCount),
      pool(std::make_unique<ThreadPool>(threadCount > 0 ? static_cast<std::size_t>(threadCount) : 1)) {
    running = true;
}

ThreadPoolImpl::~ThreadPoolImpl() {
    running = false;
    pool->wait_for_empty_queue();
    pool->wait_for_idle();
    pool.reset();
}

void ThreadPoolImpl::Resize(std::size_t workers) {
    if (running) pool->resize(workers);
}

void ThreadPoolImpl::Enqueue(Task task) {
    // The future is dropped at once: nobody sees the task's result or exception.
    if (running) pool->enqueue(std::move(task));
}

}  // namespace qv
