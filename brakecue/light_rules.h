// When the annunciator's two lights are lit. Pure rules over the host's variable values,
// kept apart so that they can be checked without the host.
#pragma once

#include <stdint.h>

inline constexpr double drag_t65_below = -500.0;
inline constexpr double drag_t325_below = 4800.0;
inline constexpr double drag_t61_margin = 10.0;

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

// The comparisons are quiet (unordered): a quiet NaN makes them false without raising
// the invalid-operation exception, which a host may have unmasked.

// SPD BRAKE ARMED: token 324 holds exactly 1.0.
inline bool speedbrake_armed(double t324) { return t324 == 1.0; }

// DRAG REQUIRED: token 65 below -500, token 115 exactly 1.0, token 325 below 4800, and
// token 61 more than 10 above token 116. A NaN fails every test.
inline bool drag_required(double t65, double t115, double t325, double t61, double t116) {
    if (!__builtin_isless(t65, drag_t65_below)) return false;
    if (!(t115 == 1.0)) return false;
    if (!__builtin_isless(t325, drag_t325_below)) return false;
    return __builtin_isgreater(drag_difference(t61), t116);
}
