#pragma once

#include <limits>

namespace qv {

// A time-out in seconds, times `factor`, as a whole count of type Int
// (milliseconds for a factor of 1000), truncated toward zero. A time-out of 0
// or less, or NaN, gives 0; a value beyond the range of Int gives its
// largest value. The clamping is done while still in floating point:
// converting a value outside the range of Int is undefined.
template <class Int>
Int ClampedCount(double seconds, double factor) {
    const double count = seconds * factor;
    if (!(count > 0.0)) return 0;
    constexpr Int kMax = std::numeric_limits<Int>::max();
    if (count >= static_cast<double>(kMax)) return kMax;
    return static_cast<Int>(count);
}

}  // namespace qv
