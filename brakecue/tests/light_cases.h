// The annunciator's light cases, and its two rules stated apart from the module: the one
// table and the one oracle of the native test, the test under Wine and the fuzz harness,
// so that a change of a rule is one edit here.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "test_numbers.h"

// The six variables as the host stores them, and the two lights they must give.
struct LightCase {
    const char* what;
    double t65, t115, t325, t61, t116, t324;
    bool drag, armed;
};

// The host's tokens of the six, in the order of LightCase's fields.
inline constexpr uint32_t light_tokens[6] = {65, 115, 325, 61, 116, 324};

// Hands each of the case's six inputs to set(token, value), in the order of its fields:
// to the host's variables, or straight to the module's.
template <typename Set> void set_light_inputs(const LightCase& c, Set&& set) {
    const double values[6] = {c.t65, c.t115, c.t325, c.t61, c.t116, c.t324};
    for (int i = 0; i < 6; ++i) set(light_tokens[i], values[i]);
}

// Quiet, negative, signalling and payload-carrying NaNs: none may light anything.
inline const double light_nans[] = {
    test_numbers::nan,
    -test_numbers::nan,
    test_numbers::from_bits(0x7FF0000000000001),
    test_numbers::from_bits(0xFFF0000000000001),
    test_numbers::from_bits(0x7FF4000000000000),
    test_numbers::from_bits(0x7FF8DEADBEEF0000),
    test_numbers::from_bits(0xFFFFFFFFFFFFFFFF),
};

// The x87 unit raises invalid-operation on loading a signalling NaN, and
// denormal-operand on a subnormal: the values whose rows the lights must decide on bits.
inline const double light_signalling_nan = test_numbers::from_bits(0x7FF0000000000001);
inline const double light_subnormal = std::numeric_limits<double>::denorm_min();
inline const double light_largest_subnormal = test_numbers::from_bits(0x000FFFFFFFFFFFFF);

// A set of values that lights DRAG REQUIRED (65 below -500, 115 at 1, 325 below 4800,
// 250 - 10 above 200), varied one input at a time; each test strict, each limit on the
// dark side.
inline const LightCase light_cases[] = {
    {"all at their start value 0.0", 0, 0, 0, 0, 0, 0, false, false},
    {"every test passes", -600, 1, 3000, 250, 200, 0, true, false},
    {"65 at exactly -500", -500, 1, 3000, 250, 200, 0, false, false},
    {"65 at -500.001", -500.001, 1, 3000, 250, 200, 0, true, false},
    {"65 just below -500", std::nextafter(-500.0, -test_numbers::inf), 1, 3000, 250, 200, 0, true, false},
    {"115 at 2.0", -600, 2, 3000, 250, 200, 0, false, false},
    {"115 at 0.0", -600, 0, 3000, 250, 200, 0, false, false},
    {"115 one step below 1.0", -600, std::nextafter(1.0, 0.0), 3000, 250, 200, 0, false, false},
    {"325 at exactly 4800", -600, 1, 4800, 250, 200, 0, false, false},
    {"325 at 4799.5", -600, 1, 4799.5, 250, 200, 0, true, false},
    {"325 just below 4800", -600, 1, std::nextafter(4800.0, 0.0), 250, 200, 0, true, false},
    {"61 at 210: 200 is not above 200", -600, 1, 3000, 210, 200, 0, false, false},
    {"61 at 210.5", -600, 1, 3000, 210.5, 200, 0, true, false},
    {"61 below 116", -600, 1, 3000, 100, 200, 0, false, false},
    {"65 at -inf, 325 at -inf", -test_numbers::inf, 1, -test_numbers::inf, 250, 200, 0, true, false},
    {"61 at +inf", -600, 1, 3000, test_numbers::inf, 200, 0, true, false},
    {"61 and 116 at +inf", -600, 1, 3000, test_numbers::inf, test_numbers::inf, 0, false, false},
    // 1e17 - 10 rounds to 1e17 - 16 in 64 bits: equal to 116, so dark. Kept wider, as
    // an x87 register would, the difference would be above 116 and light it.
    {"61 at 1e17, 116 at 1e17 - 16", -600, 1, 3000, 1e17, 1e17 - 16, 0, false, false},
    {"61 at 1e17, 116 at 1e17 - 32", -600, 1, 3000, 1e17, 1e17 - 32, 0, true, false},
    // SPD BRAKE ARMED: token 324 at exactly 1.0 and nothing else.
    {"324 at 1, both lit", -600, 1, 3000, 250, 200, 1, true, true},
    {"324 at 1 alone", 0, 0, 0, 0, 0, 1, false, true},
    {"324 at -0.0", 0, 0, 0, 0, 0, -0.0, false, false},
    {"324 at 2", 0, 0, 0, 0, 0, 2, false, false},
    {"324 at 0.999999", 0, 0, 0, 0, 0, 0.999999, false, false},
    {"324 at 1.000001", 0, 0, 0, 0, 0, 1.000001, false, false},
    {"324 one step below 1", 0, 0, 0, 0, 0, std::nextafter(1.0, 0.0), false, false},
    {"324 one step above 1", 0, 0, 0, 0, 0, std::nextafter(1.0, 2.0), false, false},
    {"324 at -1", 0, 0, 0, 0, 0, -1, false, false},
    {"324 at +inf", 0, 0, 0, 0, 0, test_numbers::inf, false, false},
    {"324 at -inf", 0, 0, 0, 0, 0, -test_numbers::inf, false, false},
    // A NaN fails every test it takes part in, and lights nothing.
    {"NaN in 65", test_numbers::nan, 1, 3000, 250, 200, 1, false, true},
    {"NaN in 115", -600, test_numbers::nan, 3000, 250, 200, 1, false, true},
    {"NaN in 325", -600, 1, test_numbers::nan, 250, 200, 1, false, true},
    {"NaN in 61", -600, 1, 3000, test_numbers::nan, 200, 1, false, true},
    {"NaN in 116", -600, 1, 3000, 250, test_numbers::nan, 1, false, true},
    {"NaN in 324", -600, 1, 3000, 250, 200, test_numbers::nan, true, false},
    {"signalling NaN in 65", light_signalling_nan, 1, 3000, 250, 200, 1, false, true},
    {"signalling NaN in 115", -600, light_signalling_nan, 3000, 250, 200, 1, false, true},
    {"signalling NaN in 325", -600, 1, light_signalling_nan, 250, 200, 1, false, true},
    {"signalling NaN in 61", -600, 1, 3000, light_signalling_nan, 200, 1, false, true},
    {"signalling NaN in 116", -600, 1, 3000, 250, light_signalling_nan, 1, false, true},
    {"signalling NaN in 324", -600, 1, 3000, 250, 200, light_signalling_nan, true, false},
    {"negative signalling NaN in 61", -600, 1, 3000, -light_signalling_nan, 200, 1, false, true},
    // A subnormal is a number like any other, too small for any limit to tell from zero.
    {"subnormal in 65", light_subnormal, 1, 3000, 250, 200, 1, false, true},
    {"negative subnormal in 65", -light_subnormal, 1, 3000, 250, 200, 1, false, true},
    {"subnormal in 115", -600, light_subnormal, 3000, 250, 200, 1, false, true},
    {"subnormal in 325", -600, 1, light_subnormal, 250, 200, 1, true, true},
    {"negative largest subnormal in 325", -600, 1, -light_largest_subnormal, 250, 200, 1, true, true},
    {"subnormal in 61: -10 is not above 200", -600, 1, 3000, light_subnormal, 200, 1, false, true},
    {"subnormal in 61: -10 above -10.5", -600, 1, 3000, light_subnormal, -10.5, 1, true, true},
    {"negative subnormal in 61: -10 is not above -10", -600, 1, 3000, -light_largest_subnormal, -10, 1, false, true},
    {"subnormal in 116", -600, 1, 3000, 250, light_subnormal, 1, true, true},
    {"61 at 10: 0 is not above a subnormal", -600, 1, 3000, 10, light_largest_subnormal, 1, false, true},
    {"61 at 10: 0 above a negative subnormal", -600, 1, 3000, 10, -light_subnormal, 1, true, true},
    {"61 one step above 10: 2^-49 above a subnormal", -600, 1, 3000, std::nextafter(10.0, 11.0), light_largest_subnormal,
     1, true, true},
    {"61 one step below 10: -2^-49 not above a negative subnormal", -600, 1, 3000, std::nextafter(10.0, 9.0),
     -light_subnormal, 1, false, true},
    {"subnormals in 61 and 116", -600, 1, 3000, light_subnormal, light_subnormal, 1, false, true},
    {"subnormal in 324", -600, 1, 3000, 250, 200, light_subnormal, true, false},
};

// Whether a row holds a NaN or a subnormal, the inputs the x87 unit raises on when it
// loads them. Every such row's margin, where the rule reaches it, is exact (250 - 10,
// 0 - 10, 10 - 10 and the like), so no flag at all may be set for it.
inline bool has_nan_or_subnormal(const LightCase& c) {
    for (const double x : {c.t65, c.t115, c.t325, c.t61, c.t116, c.t324}) {
        const uint64_t bits = __builtin_bit_cast(uint64_t, x);
        const uint64_t exponent = bits & 0x7FF0000000000000, fraction = bits & 0x000FFFFFFFFFFFFF;
        if (fraction != 0 && (exponent == 0 || exponent == 0x7FF0000000000000)) return true;
    }
    return false;
}

// The rules, restated apart from the module. Quiet comparisons: a NaN makes each false.
inline bool expected_speedbrake_armed(double t324) { return t324 == 1.0; }

// The difference must be the 64-bit subtraction rounded once; this holds where double
// arithmetic is SSE's (the native tests and fuzzers), not on the x87.
inline bool expected_drag_required(double t65, double t115, double t325, double t61, double t116) {
    const double difference = t61 - 10.0;
    return std::isless(t65, -500.0) && t115 == 1.0 && std::isless(t325, 4800.0) && std::isgreater(difference, t116);
}
