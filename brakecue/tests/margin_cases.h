// DRAG REQUIRED's margin test at the edges of 64-bit float subtraction: t61 - 10 rounded
// once to nearest, against t116. The other three tests pass in every row. Shared by the
// native test of the rule and the test of the module under Wine.
#pragma once

#include <cmath>

struct MarginCase {
    const char* what;
    double t61, t116;
    bool lit;
    // How the row goes wrong if the difference is rounded otherwise.
    enum Fault { none, at_24_bits, rounded_twice, rounded_up, rounded_down } fault;
};

inline const MarginCase margin_cases[] = {
    {"250 - 10 above 200", 250.0, 200.0, true, MarginCase::none},
    {"210 - 10 equals 200", 210.0, 200.0, false, MarginCase::none},
    {"210.5 - 10 above 200", 210.5, 200.0, true, MarginCase::none},
    {"1e17 - 10 rounds to 1e17 - 16", 1e17, 1e17 - 16, false, MarginCase::none},
    // At 24 bits 200 + 2^-20 rounds to 200.
    {"24-bit rounding would lose 2^-20", 210.0 + std::ldexp(1.0, -20), 200.0, true, MarginCase::at_24_bits},
    // -10 + (3 * 2^-50 - 2^-70) rounds to 64 bits onto the midpoint -10 + 1.5 * 2^-49,
    // which the store to 53 bits then rounds to the even -10 + 2^-48; rounded once it is
    // -10 + 2^-49. The second row is its mirror image.
    {"rounded twice, the difference would pass", 3 * std::ldexp(1.0, -50) - std::ldexp(1.0, -70),
     -10.0 + std::ldexp(1.0, -49), false, MarginCase::rounded_twice},
    {"rounded twice, the difference would fail", -(3 * std::ldexp(1.0, -50) - std::ldexp(1.0, -70)),
     -10.0 - std::ldexp(1.0, -48), true, MarginCase::rounded_twice},
    // -10 + 2^-60 is -10 to nearest, -10 + 2^-49 rounded up; and the mirror image down.
    {"rounded up, the difference would pass", std::ldexp(1.0, -60), -10.0, false, MarginCase::rounded_up},
    {"rounded down, the difference would fail", -std::ldexp(1.0, -60), -10.0 - std::ldexp(1.0, -49), true,
     MarginCase::rounded_down},
};
