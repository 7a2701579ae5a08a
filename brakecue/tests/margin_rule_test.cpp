// The light rules at the edges of floating-point arithmetic, natively: the margin's
// edge rows (and that each row would fail if rounded the way its fault says), and every
// light case, NaNs and subnormals among them, raising no flag.
#include <doctest.h>

#include <cfenv>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "light_cases.h"
#include "light_rules.h"
#include "margin_cases.h"
#include "sse_state.h"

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

// Natively the rules run on SSE, whose flags stand for the x87's: each row is run with
// every exception masked, where a flag shows what the row raised, and with all unmasked
// (but precision, which the rounded margin may set), where raising one ends the program.
TEST_CASE("no light input raises a flag, signalling NaNs and subnormals among them, masked or unmasked") {
    for (size_t i = 0; i < std::size(light_cases); ++i) {
        const LightCase& c = light_cases[i];
        const uint32_t checked = sse_all_flags & ~(has_nan_or_subnormal(c) ? 0 : sse_precision_flag);
        for (const uint32_t unmasked : {0u, sse_all_flags & ~sse_precision_flag}) {
            bool drag = false, armed = false;
            const uint32_t raised = sse_flags_raised(unmasked, [&] {
                drag = drag_required(c.t65, c.t115, c.t325, c.t61, c.t116);
                armed = speedbrake_armed(c.t324);
            });
            const std::string row = "row " + std::to_string(i) + " (" + c.what + "), exceptions " +
                                    (unmasked ? "unmasked" : "masked");
            CHECK_MESSAGE(drag == c.drag, row, ": DRAG REQUIRED got ", light(drag), ", expected ", light(c.drag));
            CHECK_MESSAGE(armed == c.armed, row, ": SPD BRAKE ARMED got ", light(armed), ", expected ", light(c.armed));
            CHECK_MESSAGE((raised & checked) == 0, row, ": flags raised ", raised);
        }
    }
    // Every NaN and a subnormal in each input in turn, the others lighting DRAG REQUIRED.
    std::vector<double> specials(std::begin(light_nans), std::end(light_nans));
    specials.insert(specials.end(), {light_subnormal, -light_subnormal, light_largest_subnormal});
    for (int input = 0; input < 6; ++input)
        for (const double x : specials) {
            double in[6] = {lit_t65, lit_t115, lit_t325, 250.0, 200.0, 1.0};
            in[input] = x;
            const uint32_t raised = sse_flags_raised(sse_all_flags, [&] {
                (void)drag_required(in[0], in[1], in[2], in[3], in[4]);
                (void)speedbrake_armed(in[5]);
            });
            CHECK_MESSAGE(raised == 0, "input ", input + 1, " of 6 at ", hex_float(x), ": flags raised ", raised);
        }
}
