// The annunciator's two light rules as pure functions of the host's variable values.
#include <doctest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "light_cases.h"
#include "light_rules.h"

namespace {

// DRAG REQUIRED's inputs, in the order the rule tests them.
struct DragInputs {
    double t65, t115, t325, t61, t116;
};

// Every test passes: 65 below -500, 115 at 1, 325 below 4800, 250 - 10 > 200.
constexpr DragInputs lit = {-600.0, 1.0, 3000.0, 250.0, 200.0};

bool drag(const DragInputs& in) { return drag_required(in.t65, in.t115, in.t325, in.t61, in.t116); }

}  // namespace

// The table's rows also hold the restated rules the fuzz harness checks against, so the
// two cannot drift apart.
TEST_CASE("both lights follow their rules, with strict limits") {
    for (size_t i = 0; i < std::size(light_cases); ++i) {
        const LightCase& c = light_cases[i];
        INFO("row " << i << ": " << std::string(c.what));
        CHECK(drag_required(c.t65, c.t115, c.t325, c.t61, c.t116) == c.drag);
        CHECK(speedbrake_armed(c.t324) == c.armed);
        CHECK(expected_drag_required(c.t65, c.t115, c.t325, c.t61, c.t116) == c.drag);
        CHECK(expected_speedbrake_armed(c.t324) == c.armed);
    }
}

TEST_CASE("no light is lit with a NaN in any of its inputs") {
    for (double nan : light_nans) {
        INFO("NaN 0x" << std::hex << __builtin_bit_cast(uint64_t, nan));
        CHECK_FALSE(speedbrake_armed(nan));
    }
    static const struct {
        const char* token;
        double DragInputs::*value;
    } inputs[] = {
        {"65", &DragInputs::t65}, {"115", &DragInputs::t115}, {"325", &DragInputs::t325},
        {"61", &DragInputs::t61}, {"116", &DragInputs::t116},
    };
    for (const auto& input : inputs) {
        for (double nan : light_nans) {
            DragInputs in = lit;
            in.*input.value = nan;
            INFO("token " << std::string(input.token) << " at NaN 0x" << std::hex << __builtin_bit_cast(uint64_t, nan));
            CHECK_FALSE(drag(in));
        }
    }
}
