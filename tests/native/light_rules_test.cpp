// The annunciator's two light rules as pure functions of the host's variable values.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "light_rules.h"

namespace {

// Feeds tables of variable values to speedbrake_armed and drag_required and compares the answers
// with the expected lamp state. Rows sit on a limit and right beside it, using the nearest
// representable doubles, so a changed comparison or an added tolerance shows up. For the drag
// rule, one input set that lights the lamp is the base from which other rows and the NaN test
// depart.
constexpr double inf = std::numeric_limits<double>::infinity();

double from_bits(uint64_t bits) { return __builtin_bit_cast(double, bits); }

// Quiet, negative, signalling and payload-carrying NaNs: none may light anything.
const double nans[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    from_bits(0x7FF0000000000001),
    from_bits(0x7FF8DEADBEEF0000),
    from_bits(0xFFFFFFFFFFFFFFFF),
};

// DRAG REQUIRED's inputs, in the order the rule tests them.
struct DragInputs {
    // Rows fill these members by position, so reordering them would silently give every row a
    // different meaning.
    double t65, t115, t325, t61, t116;
};

// Every test passes: 65 below -500, 115 at 1, 325 below 4800, 250 - 10 > 200.
constexpr DragInputs lit = {-600.0, 1.0, 3000.0, 250.0, 200.0};

bool drag(const DragInputs& in) { return drag_required(in.t65, in.t115, in.t325, in.t61, in.t116); }

}  // namespace

// The neighbours of 1.0 from nextafter rule out any tolerance, and 2.0 and -1.0 rule out a mere
// test for non-zero.
TEST_CASE("SPD BRAKE ARMED is lit only at exactly 1.0") {
    static const struct {
        double t324;
        bool lit;
    } cases[] = {
        {1.0, true},
        {0.0, false},
        {-0.0, false},
        {2.0, false},
        {0.999999, false},
        {1.000001, false},
        {std::nextafter(1.0, 0.0), false},
        {std::nextafter(1.0, 2.0), false},
        {-1.0, false},
        {inf, false},
        {-inf, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        INFO("row " << i << ": token 324 at " << cases[i].t324);
        CHECK(speedbrake_armed(cases[i].t324) == cases[i].lit);
    }
    for (double nan : nans) CHECK_FALSE(speedbrake_armed(nan));
}

TEST_CASE("DRAG REQUIRED: each test strict, each limit on the dark side") {
    // After the first row, each differs from the lit set in at most two inputs, which pins the
    // result on those. With 61 and 116 both infinite, inf - 10 is still inf and not above inf, so
    // the lamp is dark.
    static const struct {
        const char* what;
        DragInputs in;
        bool lit;
    } cases[] = {
        {"all at their start value 0.0", {0.0, 0.0, 0.0, 0.0, 0.0}, false},
        {"every test passes", lit, true},
        {"65 at exactly -500", {-500.0, 1.0, 3000.0, 250.0, 200.0}, false},
        {"65 at -500.001", {-500.001, 1.0, 3000.0, 250.0, 200.0}, true},
        {"65 just below -500", {std::nextafter(-500.0, -inf), 1.0, 3000.0, 250.0, 200.0}, true},
        {"115 at 2.0", {-600.0, 2.0, 3000.0, 250.0, 200.0}, false},
        {"115 at 0.0", {-600.0, 0.0, 3000.0, 250.0, 200.0}, false},
        {"115 one step below 1.0", {-600.0, std::nextafter(1.0, 0.0), 3000.0, 250.0, 200.0}, false},
        {"325 at exactly 4800", {-600.0, 1.0, 4800.0, 250.0, 200.0}, false},
        {"325 at 4799.5", {-600.0, 1.0, 4799.5, 250.0, 200.0}, true},
        {"325 just below 4800", {-600.0, 1.0, std::nextafter(4800.0, 0.0), 250.0, 200.0}, true},
        {"61 at 210: 200 is not above 200", {-600.0, 1.0, 3000.0, 210.0, 200.0}, false},
        {"61 at 210.5", {-600.0, 1.0, 3000.0, 210.5, 200.0}, true},
        {"61 below 116", {-600.0, 1.0, 3000.0, 100.0, 200.0}, false},
        {"65 at -inf, 325 at -inf", {-inf, 1.0, -inf, 250.0, 200.0}, true},
        {"61 at +inf", {-600.0, 1.0, 3000.0, inf, 200.0}, true},
        {"61 and 116 at +inf", {-600.0, 1.0, 3000.0, inf, inf}, false},
        // 1e17 - 10 rounds to 1e17 - 16 in 64 bits: equal to 116, so dark. Kept wider, as
        // an x87 register would, the difference would be above 116 and light it.
        {"61 at 1e17, 116 at 1e17 - 16", {-600.0, 1.0, 3000.0, 1e17, 1e17 - 16}, false},
        {"61 at 1e17, 116 at 1e17 - 32", {-600.0, 1.0, 3000.0, 1e17, 1e17 - 32}, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        INFO("row " << i << ": " << cases[i].what);
        CHECK(drag(cases[i].in) == cases[i].lit);
    }
}

// An ordered comparison with NaN is false, so the rule has to light on comparisons that hold.
// Rewritten as "dark if 65 >= -500", it would let a NaN through.
TEST_CASE("DRAG REQUIRED stays dark with a NaN in any input") {
    static const struct {
        const char* token;
        double DragInputs::*value;
    } inputs[] = {
        {"65", &DragInputs::t65}, {"115", &DragInputs::t115}, {"325", &DragInputs::t325},
        {"61", &DragInputs::t61}, {"116", &DragInputs::t116},
    };
    for (const auto& input : inputs) {
        for (double nan : nans) {
            // A fresh copy of the lit set each time leaves one NaN among four passing inputs, so
            // only the NaN can account for a dark lamp.
            DragInputs in = lit;
            in.*input.value = nan;
            // The bits are printed because a NaN shown as a number would not tell which pattern
            // failed.
            INFO("token " << input.token << " at NaN 0x" << std::hex << __builtin_bit_cast(uint64_t, nan));
            CHECK_FALSE(drag(in));
        }
    }
}
