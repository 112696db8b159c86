// A floating-point value as an integer: converting a double outside the integer's range
// (or not a number) is undefined behaviour, so values from files, the network or settings,
// and arithmetic on them, go through SaturatingCast: the value truncated toward zero, held
// at the type's limits; not a number gives 0.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace platform {

template <class Int>
Int SaturatingCast(double value) {
  static_assert(std::is_integral_v<Int>);
  constexpr Int lo = std::numeric_limits<Int>::min(), hi = std::numeric_limits<Int>::max();
  if (std::isnan(value)) return 0;
  if (value <= double(lo)) return lo;
  // double(hi) may round up to the next power of two: values below it fit.
  if (value >= double(hi)) return hi;
  return static_cast<Int>(value);
}

}  // namespace platform
