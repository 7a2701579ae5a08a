// Numbers the case tables are written with: the infinities, a quiet NaN, and any other
// 64-bit float by its bit pattern.
#pragma once

#include <cstdint>
#include <limits>

namespace test_numbers {
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline double from_bits(uint64_t bits) { return __builtin_bit_cast(double, bits); }
}  // namespace test_numbers
