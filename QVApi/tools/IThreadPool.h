#pragma once

#include <cstddef>

#include "tools/Task.h"

namespace qv {

// Worker pool behind an abstract interface. The thread count given to the
// constructor is taken by the implementation.
class IThreadPool {
public:
    explicit IThreadPool(int /*threadCount*/) {}
    virtual ~IThreadPool() = default;
    IThreadPool(const IThreadPool&) = delete;
    IThreadPool& operator=(const IThreadPool&) = delete;

    virtual void Resize(std::size_t workers) = 0;
    virtual void Enqueue(Task task) = 0;
};

}  // namespace qv
