// What the altitude readout says for a number: "SET" and the whole part in five digits
// for numbers above zero, "OFF00000" otherwise. Pure, so that it can be checked apart
// from the host.
#pragma once

#include <stdint.h>

// The bands' lower limits and formats; a band's limit is a whole number, so the digits
// of the whole part always fill exactly the places its format leaves.
inline constexpr double readout_band_limit[5] = {0.0, 10.0, 100.0, 1000.0, 10000.0};
inline constexpr const char* readout_band_format[5] = {
    "SET0000%d", "SET000%d", "SET00%d", "SET0%d", "SET%d",
};
inline constexpr char readout_off_text[] = "OFF00000";

// From here up the display saturates: a sixth digit would not fit the eight places.
inline constexpr double readout_saturation = 100000.0;
inline constexpr int32_t readout_saturated_number = 99999;

struct ReadoutText {
    const char* format;  // the text, with "%d" standing for number
    int32_t number;
};

// The whole part of x, for 0 <= x < 2^31, from the bits of the number itself: it does not
// depend on the floating-point unit's rounding mode and leaves its state untouched.
inline int32_t readout_whole_part(double x) {
    const uint64_t bits = __builtin_bit_cast(uint64_t, x);
    const int exponent = int((bits >> 52) & 0x7FF) - 1023;
    if (exponent < 0) return 0;
    const uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    return int32_t(significand >> (52 - exponent));
}

inline ReadoutText readout_text(double x) {
    // Each test checks both limits of its band; a NaN fails them all and shows OFF.
    int band;
    if (x > readout_band_limit[0] && x < readout_band_limit[1]) band = 0;
    else if (x >= readout_band_limit[1] && x < readout_band_limit[2]) band = 1;
    else if (x >= readout_band_limit[2] && x < readout_band_limit[3]) band = 2;
    else if (x >= readout_band_limit[3] && x < readout_band_limit[4]) band = 3;
    else if (x >= readout_band_limit[4]) band = 4;
    else return {readout_off_text, 0};

    // Only numbers that fit the readout are converted: a larger one, or infinity, would
    // not fit a 32-bit integer.
    if (x >= readout_saturation) return {readout_band_format[4], readout_saturated_number};
    return {readout_band_format[band], readout_whole_part(x)};
}
