#pragma once

// Placeholder worker pool: accepts the interface and runs nothing. Replaced
// by the real bounded worker pool.
#include "tools/IThreadPool.h"

namespace qv {

class ThreadPoolImpl final : public IThreadPool {
public:
    explicit ThreadPoolImpl(int threadCount) : IThreadPool(threadCount) {}
    void Resize(std::size_t) override {}
    void Enqueue(Task) override {}
};

}  // namespace qv
