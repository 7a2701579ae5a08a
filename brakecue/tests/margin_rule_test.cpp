// The light rules at the edges of floating-point arithmetic, natively: the margin's
// edge rows (and that each row would fail if rounded the way its fault says), and quiet
// comparisons, which raise no invalid-operation flag for a quiet NaN.
#include <doctest.h>

#include <cfenv>
#include <cstdio>
#include <limits>
#include <string>

#include "light_rules.h"
#include "margin_cases.h"

namespace {

constexpr double lit_t65 = -600.0, lit_t115 = 1.0, lit_t325 = 3000.0;

std::string hex_float(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

std::string light(bool lit) { return lit ? "lit" : "dark"; }

// t61 - 10 rounded as the row's fault would round it. long double is the x87's 64-bit
// significand here; float stands for 24-bit precision, as 24 bits suffice for the row.
double faulty_difference(const MarginCase& c) {
    switch (c.fault) {
    case MarginCase::at_24_bits: return double(float((long double)c.t61 - 10.0L));
    case MarginCase::rounded_twice: return double((long double)c.t61 - 10.0L);
    case MarginCase::rounded_up:
    case MarginCase::rounded_down: {
        std::fesetround(c.fault == MarginCase::rounded_up ? FE_UPWARD : FE_DOWNWARD);
        volatile double t61 = c.t61;
        const double d = t61 - 10.0;
        std::fesetround(FE_TONEAREST);
        return d;
    }
    case MarginCase::none: break;
    }
    return c.t61 - 10.0;
}

}  // namespace

TEST_CASE("DRAG REQUIRED's margin at the edges of rounding") {
    for (const MarginCase& c : margin_cases) {
        const std::string row = std::string(c.what) + ": t61 " + hex_float(c.t61) + ", t116 " + hex_float(c.t116);
        const bool got = drag_required(lit_t65, lit_t115, lit_t325, c.t61, c.t116);
        CHECK_MESSAGE(got == c.lit, row, ": got ", light(got), ", expected ", light(c.lit));
        if (c.fault == MarginCase::none) continue;
        // The row catches its fault only if that rounding changes the answer.
        const bool faulty = faulty_difference(c) > c.t116;
        CHECK_MESSAGE(faulty != c.lit, row, ": rounded the faulty way the answer is still ", light(faulty));
    }
}

TEST_CASE("a quiet NaN in any light input raises no invalid-operation flag") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inputs[5] = {lit_t65, lit_t115, lit_t325, 250.0, 200.0};
    const std::string names[5] = {"t65", "t115", "t325", "t61", "t116"};
    for (int i = 0; i < 5; ++i)
        for (const double n : {nan, -nan}) {
            double in[5];
            for (int k = 0; k < 5; ++k) in[k] = k == i ? n : inputs[k];
            std::feclearexcept(FE_ALL_EXCEPT);
            const bool lit = drag_required(in[0], in[1], in[2], in[3], in[4]);
            const bool invalid = std::fetestexcept(FE_INVALID) != 0;
            CHECK_MESSAGE(!lit, "NaN in ", names[i], ": DRAG REQUIRED lit");
            CHECK_MESSAGE(!invalid, "NaN in ", names[i], ": the invalid-operation flag is set");
        }
    std::feclearexcept(FE_ALL_EXCEPT);
    const bool armed = speedbrake_armed(nan);
    CHECK_MESSAGE(std::fetestexcept(FE_INVALID) == 0, "NaN in t324: the invalid-operation flag is set");
    CHECK_FALSE(armed);
}
