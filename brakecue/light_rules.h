// When the annunciator's two lights are lit. Pure rules over the host's variable values,
// kept apart so that they can be checked without the host.
//
// The host may leave any x87 state: any precision and rounding, any exception unmasked.
// So every test a value's bits can decide is decided on them, with integer instructions:
// NaNs, subnormals, the limits and the 1.0s. Only the margin (t61 - 10 above t116)
// loads numbers into the x87 unit, and each of t61 and t116 only once its bits show it
// to be neither NaN nor subnormal; tokens 65, 115, 325 and 324 are never loaded. No input raises an invalid-operation, denormal-operand, zero-divide,
// overflow or underflow exception, masked or not, nor leaves one pending. The margin's
// subtraction sets the precision (inexact) flag when t61 - 10 is not a 64-bit float, as
// any rounded arithmetic does; with that exception unmasked such an input would fault.
#pragma once

#include <stdint.h>

inline constexpr double drag_t65_below = -500.0;
inline constexpr double drag_t325_below = 4800.0;
inline constexpr double drag_t61_margin = 10.0;

// A 64-bit float's pattern, as the host stores it.
inline constexpr uint64_t float_sign_bit = 0x8000000000000000;
inline constexpr uint64_t float_infinity_bits = 0x7FF0000000000000;  // also the exponent field
inline constexpr uint64_t float_negative_infinity_bits = 0xFFF0000000000000;
inline constexpr uint64_t float_one_bits = 0x3FF0000000000000;
inline constexpr uint64_t float_smallest_normal_bits = 0x0010000000000000;

inline constexpr bool is_nan_bits(uint64_t x) { return (x & ~float_sign_bit) > float_infinity_bits; }
inline constexpr bool is_subnormal_bits(uint64_t x) {
    return (x & float_infinity_bits) == 0 && (x & ~float_sign_bit) != 0;
}
// Neither zero, subnormal, infinite nor NaN: an exponent field neither all zeros nor all
// ones, which the high word alone shows.
inline constexpr bool is_normal_bits(uint64_t x) { return uint32_t((x >> 52 & 0x7FF) - 1) < 0x7FE; }

// low <= x <= high, as unsigned patterns: one subtraction and one comparison.
inline constexpr bool bits_within(uint64_t x, uint64_t low, uint64_t high) { return x - low <= high - low; }

// x below the limit (a number other than zero), false for a NaN, as a quiet comparison
// gives it. Positive patterns order like their magnitudes, negative ones the other way
// round, the NaNs lie past the infinities, and -0 and +0 fall on the same side of any
// other limit. So below a negative limit lie the patterns from just above its own up to
// -infinity's; below a positive one, the patterns under its own and every negative one
// up to -infinity's.
inline constexpr bool is_below_bits(uint64_t x, double limit) {
    const uint64_t l = __builtin_bit_cast(uint64_t, limit);
    return l & float_sign_bit ? bits_within(x, l + 1, float_negative_infinity_bits)
                              : x < l || bits_within(x, float_sign_bit, float_negative_infinity_bits);
}

// t61 - 10 as one 64-bit subtraction, rounded once to nearest, whatever the host left in
// the x87 control word. At 24-bit precision the unit would round 210 + 2^-20 - 10 to
// 200; at 64-bit precision it rounds to 64 bits and the store to a 64-bit float rounds
// again, which can land on the other neighbour. So for the one subtraction the unit runs
// at 53 bits and rounds to nearest: the rule is a property of the values, not of the
// host's rounding mode. The exception masks stay as the host set them, and the control
// word is put back straight after the subtraction.
inline double drag_difference(double t61) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
    uint16_t host_cw;
    __asm__("fnstcw %0" : "=m"(host_cw));
    // A control word load costs more than the rest of the light; Windows starts threads
    // at 53 bits to nearest, so most hosts need none.
    if ((host_cw & 0x0F00) == 0x0200) return t61 - drag_t61_margin;
    const uint16_t cw = uint16_t((host_cw & ~0x0F00) | 0x0200);  // 53 bits, to nearest
    // The difference stays in the register: rounded to 53 bits, it is a 64-bit float
    // already, as no difference with 10 leaves the 64-bit float's exponent range.
    double difference;
    __asm__("fldcw %[cw]\n\tfsubl %[margin]\n\tfldcw %[host_cw]"
            : "=t"(difference)
            : "0"(t61), [cw] "m"(cw), [host_cw] "m"(host_cw), [margin] "m"(drag_t61_margin));
    return difference;
#else
    return t61 - drag_t61_margin;
#endif
}

// A stored 64-bit float's pattern, read with integer loads.
inline uint64_t float_bits(const double& x) {
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Loads a stored 64-bit float from where it lies, at this point of the code: not hoisted
// above the bit tests before it, and not through a copy the compiler makes with integer
// stores, which the 64-bit load would have to wait on.
inline double load_float(const double& x) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
    double value;
    __asm__ volatile("fldl %1" : "=t"(value) : "m"(x));
    return value;
#else
    return x;
#endif
}

// t61 - 10 above t116, false if either is a NaN. A number is loaded from where it is
// stored, and only once its bits show it to be neither NaN nor subnormal; a subnormal is
// never loaded. One in t61 lies below half a unit in 10's last place, so t61 - 10 rounds
// to -10, as 0 - 10 does. No difference lies strictly between 0 and 2^-50 in size (a t61
// within 5 of 10 is a multiple of 2^-50, and its difference with 10 is exact; any other
// is more than 5 away), so a subnormal t116 orders against every difference as the
// smallest normal number of its sign does.
inline bool drag_margin_exceeded(const double& t61, const double& t116) {
    const uint64_t t61_bits = float_bits(t61), t116_bits = float_bits(t116);
    // Most numbers are normal, which the high word shows at once.
    const bool t61_normal = is_normal_bits(t61_bits), t116_normal = is_normal_bits(t116_bits);
    if ((!t61_normal && is_nan_bits(t61_bits)) || (!t116_normal && is_nan_bits(t116_bits))) return false;
    const double difference =
        !t61_normal && is_subnormal_bits(t61_bits) ? -drag_t61_margin : drag_difference(load_float(t61));
    constexpr double smallest_normal = __builtin_bit_cast(double, float_smallest_normal_bits);
    if (!t116_normal && is_subnormal_bits(t116_bits))
        return __builtin_isgreater(difference, t116_bits & float_sign_bit ? -smallest_normal : smallest_normal);
    return __builtin_isgreater(difference, load_float(t116));
}

// The rules take the variables where the host stored them, so that their bits can be
// read before anything is loaded.

// SPD BRAKE ARMED: token 324 holds exactly 1.0, the one pattern equal to it.
inline bool speedbrake_armed(const double& t324) { return float_bits(t324) == float_one_bits; }

// DRAG REQUIRED: token 65 below -500, token 115 exactly 1.0, token 325 below 4800, and
// token 61 more than 10 above token 116. A NaN fails every test. The tests run in this
// order and each stops the rule when it fails.
inline bool drag_required(const double& t65, const double& t115, const double& t325, const double& t61,
                          const double& t116) {
    if (!is_below_bits(float_bits(t65), drag_t65_below)) return false;
    if (float_bits(t115) != float_one_bits) return false;
    if (!is_below_bits(float_bits(t325), drag_t325_below)) return false;
    return drag_margin_exceeded(t61, t116);
}
