// When the annunciator's two lights are lit. Pure rules over the host's variable values,
// kept apart so that they can be checked without the host.
//
// The host may leave any x87 state: any precision and rounding, any exception unmasked.
// So every test a value's bits can decide is decided on them, with integer instructions:
// NaNs, subnormals, the limits and the 1.0s. Only the margin (t61 - 10 above t116)
// loads numbers into the x87 unit, and only once t61 and t116 are known to be neither
// NaN nor subnormal. No input raises an invalid-operation, denormal-operand, zero-divide,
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
inline constexpr uint64_t float_one_bits = 0x3FF0000000000000;
inline constexpr uint64_t float_smallest_normal_bits = 0x0010000000000000;

inline constexpr bool is_nan_bits(uint64_t x) { return (x & ~float_sign_bit) > float_infinity_bits; }
inline constexpr bool is_subnormal_bits(uint64_t x) {
    return (x & float_infinity_bits) == 0 && (x & ~float_sign_bit) != 0;
}

// A key that orders like the number: positive patterns order like their magnitudes, the
// negatives the other way round, so the sign bit is flipped on the first and every bit
// on the second. Only -0 and +0 get two keys for one number; they are neighbours, so
// against any other limit they fall on the same side.
inline constexpr uint64_t float_order_key(uint64_t x) {
    return x ^ (uint64_t(int64_t(x) >> 63) | float_sign_bit);
}
// x below the limit (not zero), false for a NaN, as a quiet comparison gives it.
inline constexpr bool is_below_bits(uint64_t x, double limit) {
    return !is_nan_bits(x) && float_order_key(x) < float_order_key(__builtin_bit_cast(uint64_t, limit));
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

// t61 - 10 above t116, false if either is a NaN. A subnormal is never loaded: one in t61
// lies below half a unit in 10's last place, so t61 - 10 rounds to -10, as 0 - 10 does.
// No difference lies strictly between 0 and 2^-50 in size (a t61 within 5 of 10 is a
// multiple of 2^-50, and its difference with 10 is exact; any other is more than 5 away),
// so a subnormal t116 orders against every difference as the smallest normal number of
// its sign does.
inline bool drag_margin_exceeded(uint64_t t61, uint64_t t116) {
    if (is_nan_bits(t61) || is_nan_bits(t116)) return false;
    if (is_subnormal_bits(t61)) t61 = 0;
    if (is_subnormal_bits(t116)) t116 = (t116 & float_sign_bit) | float_smallest_normal_bits;
    return __builtin_isgreater(drag_difference(__builtin_bit_cast(double, t61)), __builtin_bit_cast(double, t116));
}

// SPD BRAKE ARMED: token 324 holds exactly 1.0, the one pattern equal to it.
inline constexpr bool speedbrake_armed_bits(uint64_t t324) { return t324 == float_one_bits; }

// DRAG REQUIRED: token 65 below -500, token 115 exactly 1.0, token 325 below 4800, and
// token 61 more than 10 above token 116. A NaN fails every test. The tests run in this
// order and each stops the rule when it fails.
inline bool drag_required_bits(uint64_t t65, uint64_t t115, uint64_t t325, uint64_t t61, uint64_t t116) {
    if (!is_below_bits(t65, drag_t65_below)) return false;
    if (t115 != float_one_bits) return false;
    if (!is_below_bits(t325, drag_t325_below)) return false;
    return drag_margin_exceeded(t61, t116);
}

// The same rules on the numbers, for callers that hold them as doubles.
inline bool speedbrake_armed(double t324) { return speedbrake_armed_bits(__builtin_bit_cast(uint64_t, t324)); }
inline bool drag_required(double t65, double t115, double t325, double t61, double t116) {
    return drag_required_bits(__builtin_bit_cast(uint64_t, t65), __builtin_bit_cast(uint64_t, t115),
                              __builtin_bit_cast(uint64_t, t325), __builtin_bit_cast(uint64_t, t61),
                              __builtin_bit_cast(uint64_t, t116));
}
