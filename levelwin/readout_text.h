// What the altitude readout says for a number: "SET" and the whole part in five digits
// for numbers above zero, "OFF00000" otherwise; and the number the callback hands back.
// Pure, so that it can be checked apart from the host.
//
// The host may leave any x87 state: any precision and rounding, any exception unmasked.
// The text is decided on the number's bits, and a number whose load would raise is
// handed back built from them, so the callback raises no exception for any input, masked
// or not, and leaves none pending for the host's next x87 instruction.
#pragma once

#include <stdint.h>

// The formats by band: whole parts below 10, 100, 1000, 10000, and from 10000 up. A
// band's lower limit is a whole number, so the digits of the whole part always fill
// exactly the places its format leaves, and the whole part alone picks the band.
inline constexpr const char* readout_band_format[5] = {
    "SET0000%d", "SET000%d", "SET00%d", "SET0%d", "SET%d",
};
inline constexpr char readout_off_text[] = "OFF00000";

// From 100000 up the display saturates: a sixth digit would not fit the eight places.
// 100000 is 0x40F86A00'00000000.
inline constexpr uint32_t readout_saturation_high_word = 0x40F86A00;
inline constexpr int32_t readout_saturated_number = 99999;
inline constexpr uint32_t positive_infinity_high_word = 0x7FF00000;

struct ReadoutText {
    const char* format;  // the text, with "%d" standing for number
    int32_t number;
};

// Everything is decided on the number's bits, with no floating-point instruction: the
// rounding mode plays no part, no exception can be raised, and a positive 64-bit float
// orders like its bit pattern as an integer.
inline ReadoutText readout_text_of_bits(uint64_t bits) {
    // The low word only tells zero from the smallest numbers and infinity from the NaNs:
    // folded into the high word's lowest bit, on which no limit and no whole part below
    // 100000 depends, it leaves one 32-bit word to decide on.
    const uint32_t high = uint32_t(bits >> 32) | (uint32_t(bits) != 0);
    // Zero, a set sign bit (negative numbers, -0, -infinity) and the NaNs, whose patterns
    // lie above infinity's, all fall outside 1 to infinity's pattern.
    if (high - 1 >= positive_infinity_high_word) return {readout_off_text, 0};
    // 100000's low word is zero, so the high word alone says whether x reaches it.
    if (high >= readout_saturation_high_word) return {readout_band_format[4], readout_saturated_number};

    // Below 100000 the exponent is at most 16, and the whole part lies within the high
    // word's 20 significand bits.
    const int exponent = int(high >> 20) - 1023;
    const int32_t whole = exponent < 0 ? 0 : int32_t(((high & 0xFFFFF) | 0x100000) >> (20 - exponent));
    const int band = whole < 10 ? 0 : whole < 100 ? 1 : whole < 1000 ? 2 : whole < 10000 ? 3 : 4;
    return {readout_band_format[band], whole};
}

inline ReadoutText readout_text(double x) {
    return readout_text_of_bits(__builtin_bit_cast(uint64_t, x));
}

// Whether loading the 64-bit float into the x87 unit raises an exception: invalid-
// operation for a signalling NaN, denormal-operand for a subnormal. Nothing else does.
inline bool x87_load_raises(uint64_t bits) {
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFF;
    const bool subnormal = magnitude - 1 < 0x000FFFFFFFFFFFFF;
    const bool signalling_nan = magnitude - 0x7FF0000000000001 < 0x0007FFFFFFFFFFFF;
    return subnormal || signalling_nan;
}

// The number the callback hands back when a load would raise, as the 80-bit register the
// x87 unit returns it in: what loading the 64-bit float would give, built from its bits.
// A signalling NaN comes out quiet (payload and sign kept), a subnormal as the same
// number, which the 80-bit format holds as a normal one, so loading this raises nothing.
// Any other number comes out exactly itself.
struct X87Extended {
    uint64_t significand;  // the integer bit explicit, as bit 63
    uint16_t sign_exponent;
};

inline X87Extended x87_extended_of_bits(uint64_t bits) {
    const uint16_t sign = uint16_t(bits >> 48) & 0x8000;
    const uint32_t exponent = uint32_t(bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & 0x000FFFFFFFFFFFFF;
    constexpr uint64_t integer_bit = 0x8000000000000000, quiet_bit = 0x4000000000000000;
    // The 80-bit exponent bias is 16383 against 1023; the significand moves up 11 places.
    if (exponent == 0x7FF) return {integer_bit | (fraction ? quiet_bit : 0) | fraction << 11, uint16_t(sign | 0x7FFF)};
    if (exponent != 0) return {integer_bit | fraction << 11, uint16_t(sign | (exponent + 16383 - 1023))};
    if (fraction == 0) return {0, sign};
    // A subnormal is fraction * 2^-1074: shifted up until its leading bit is bit 63.
    const uint32_t high = uint32_t(fraction >> 32);
    const int shift = high ? __builtin_clz(high) : 32 + __builtin_clz(uint32_t(fraction));
    return {fraction << shift, uint16_t(sign | (16383 + 63 - 1074 - shift))};
}
