// The altitude readout's cases, and its rule stated apart from the module's bands: the
// one table and the one oracle of the native test, the test under Wine and the fuzz
// harness, so that a change of the rule is one edit here.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "test_numbers.h"

struct ReadoutCase {
    double number;
    const char* text;
};

// Every band and OFF, with the numbers that are not above zero.
inline const ReadoutCase readout_listed_cases[] = {
    {0.0, "OFF00000"},
    {-0.0, "OFF00000"},
    {-1.0, "OFF00000"},
    {-0.5, "OFF00000"},
    {-35000.0, "OFF00000"},
    {-test_numbers::inf, "OFF00000"},
    {test_numbers::nan, "OFF00000"},
    {-test_numbers::nan, "OFF00000"},
    {test_numbers::from_bits(0x7FF0000000000001), "OFF00000"},  // signalling NaN
    {test_numbers::from_bits(0xFFF0000000000001), "OFF00000"},  // negative signalling NaN
    {test_numbers::from_bits(0x7FF4000000000000), "OFF00000"},  // signalling NaN, payload high
    {test_numbers::from_bits(0x7FF8DEADBEEF0000), "OFF00000"},  // NaN with a payload
    {-std::numeric_limits<double>::denorm_min(), "OFF00000"},
    {test_numbers::from_bits(0x800FFFFFFFFFFFFF), "OFF00000"},  // the largest negative subnormal
    {-std::numeric_limits<double>::max(), "OFF00000"},
    {std::numeric_limits<double>::denorm_min(), "SET00000"},
    {test_numbers::from_bits(0x000FFFFFFFFFFFFF), "SET00000"},  // the largest subnormal
    {test_numbers::from_bits(0x0000000080000000), "SET00000"},  // a subnormal with a low word alone
    {0.5, "SET00000"},
    {0.999, "SET00000"},
    {1.0, "SET00001"},
    {9.99, "SET00009"},
    {10.0, "SET00010"},
    {99.999, "SET00099"},
    {100.0, "SET00100"},
    {999.9, "SET00999"},
    {1000.0, "SET01000"},
    {9999.99, "SET09999"},
    {10000.0, "SET10000"},
    {35000.0, "SET35000"},
    {99999.9, "SET99999"},
};

// From 100000 up the display holds at SET99999: no sixth digit, and no conversion of a
// number that does not fit a 32-bit integer.
inline const ReadoutCase readout_held_cases[] = {
    {100000.0, "SET99999"},
    {std::nextafter(100000.0, test_numbers::inf), "SET99999"},
    {123456.0, "SET99999"},
    {1e9, "SET99999"},
    {2147483648.0, "SET99999"},        // 2^31: no longer a 32-bit integer
    {4294967296.0, "SET99999"},        // 2^32
    {9007199254740992.0, "SET99999"},  // 2^53
    {1e300, "SET99999"},
    {std::numeric_limits<double>::max(), "SET99999"},
    {test_numbers::inf, "SET99999"},
};

// Each band's limit belongs to the band above it.
inline const ReadoutCase readout_band_limit_cases[] = {
    {std::nextafter(10.0, 0.0), "SET00009"},
    {10.0, "SET00010"},
    {std::nextafter(100.0, 0.0), "SET00099"},
    {100.0, "SET00100"},
    {std::nextafter(1000.0, 0.0), "SET00999"},
    {1000.0, "SET01000"},
    {std::nextafter(10000.0, 0.0), "SET09999"},
    {10000.0, "SET10000"},
    {std::nextafter(100000.0, 0.0), "SET99999"},
    {std::nextafter(1.0, 0.0), "SET00000"},
};

// Numbers whose shown whole part a rounding, rather than truncation, would change.
inline const ReadoutCase readout_rounding_cases[] = {
    {9.99, "SET00009"},   {99999.9, "SET99999"}, {0.5, "SET00000"},    {2.5, "SET00002"},    {99.999, "SET00099"},
    {9999.5, "SET09999"}, {1.5, "SET00001"},     {10000.5, "SET10000"}, {1234.5, "SET01234"},
};

// What the readout should say, stated apart from the bands: the whole part in five
// digits, held at 99999 from 100000 up; OFF00000 for numbers not above zero.
inline std::string expected_readout_text(double x) {
    if (!(x > 0)) return "OFF00000";
    char text[16];
    std::snprintf(text, sizeof text, "SET%05d", x >= 100000 ? 99999 : int(x));
    return text;
}
