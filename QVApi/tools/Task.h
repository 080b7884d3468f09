#pragma once

#include <functional>

namespace qv {

// A unit of work without arguments or result: posted to the event-loop thread
// or queued on the worker pool.
using Task = std::function<void()>;

}  // namespace qv
