// vexa_brakecue.gau under Wine with the x87 unit as a host may leave it: each precision,
// each rounding mode, the invalid-operation exception unmasked. The lights answer as
// their rules do for 64-bit floats, raise nothing for a quiet NaN, and leave the control
// word as they found it.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "gauge_fixture.h"
#include "margin_cases.h"
#include "text_helpers.h"

namespace {

ELEMENT_HEADER* armed_light(LoadedGauge& g) { return g.child(0); }
ELEMENT_HEADER* drag_light(LoadedGauge& g) { return g.child(1); }

constexpr uint16_t precision_bits = 0x0300, rounding_bits = 0x0C00, invalid_mask = 0x0001;
constexpr uint16_t status_invalid = 0x0001;

const struct {
    uint16_t bits;
    const char* name;
} precisions[] = {{0x0000, "24-bit"}, {0x0200, "53-bit"}, {0x0300, "64-bit"}};
const struct {
    uint16_t bits;
    const char* name;
} roundings[] = {{0x0000, "to nearest"}, {0x0400, "down"}, {0x0800, "up"}, {0x0C00, "toward zero"}};

std::string hex_float(double x) {
    char text[40];
    snprintf(text, sizeof text, "%a", x);
    return text;
}
std::string light(uint64_t bits) { return bits == bits_of(1.0) ? "lit" : bits == bits_of(0.0) ? "dark" : "neither 1 nor 0"; }


struct Inputs {
    double t65, t115, t325, t61, t116, t324;
};
constexpr Inputs lit = {-600.0, 1.0, 3000.0, 250.0, 200.0, 1.0};

void set_inputs(LoadedGauge& g, const Inputs& in) {
    g.host.set_var(65, in.t65);
    g.host.set_var(115, in.t115);
    g.host.set_var(325, in.t325);
    g.host.set_var(61, in.t61);
    g.host.set_var(116, in.t116);
    g.host.set_var(324, in.t324);
    g.host.update();  // fetches the values; the lights see them at the next update
}

struct Seen {
    uint64_t drag, armed;  // the callbacks' results, bit for bit
    uint16_t control_word, status_word;
};

// One update with the control word set to cw and the exception flags clear, the host's
// own control word put back afterwards.
Seen update_under(LoadedGauge& g, uint16_t cw) {
    const uint16_t original = x87_control_word();
    clear_x87_exceptions();
    set_x87_control_word(cw);
    g.host.update();
    Seen seen{};
    seen.control_word = x87_control_word();
    seen.status_word = x87_status_word();
    clear_x87_exceptions();
    set_x87_control_word(original);
    seen.drag = bits_of(g.host.state(drag_light(g))->value);
    seen.armed = bits_of(g.host.state(armed_light(g))->value);
    return seen;
}

}  // namespace

TEST_CASE("DRAG REQUIRED's margin is one 64-bit subtraction rounded to nearest, under every control word") {
    LoadedGauge g;
    g.host.install(0);
    const uint16_t original = x87_control_word();
    for (const MarginCase& r : margin_cases) {
        set_inputs(g, {lit.t65, lit.t115, lit.t325, r.t61, r.t116, 0.0});
        for (const auto& p : precisions)
            for (const auto& rc : roundings) {
                const uint16_t cw = uint16_t((original & ~(precision_bits | rounding_bits)) | p.bits | rc.bits);
                const Seen seen = update_under(g, cw);
                const std::string where = std::string(r.what) + ": t61 " + hex_float(r.t61) + ", t116 " +
                                          hex_float(r.t116) + ", " + p.name + " precision, rounding " + rc.name;
                CHECK_MESSAGE(seen.drag == bits_of(r.lit ? 1.0 : 0.0), where, ": DRAG REQUIRED got ", light(seen.drag),
                              ", expected ", std::string(r.lit ? "lit" : "dark"));
                CHECK_MESSAGE(seen.control_word == cw, where, ": control word after the update: got ",
                              hex(seen.control_word), ", expected ", hex(cw));
            }
    }
}

TEST_CASE("a quiet NaN in any light input raises no invalid-operation exception") {
    const double nans[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                           __builtin_bit_cast(double, uint64_t(0x7FF8DEADBEEF0000))};
    const struct {
        const char* input;
        double Inputs::*field;
    } inputs[] = {{"t65", &Inputs::t65},   {"t115", &Inputs::t115}, {"t325", &Inputs::t325},
                  {"t61", &Inputs::t61},   {"t116", &Inputs::t116}, {"t324", &Inputs::t324}};
    LoadedGauge g;
    g.host.install(0);
    const uint16_t original = x87_control_word();
    for (const auto& in : inputs)
        for (double nan : nans) {
            Inputs values = lit;
            values.*in.field = nan;
            set_inputs(g, values);
            const bool armed = in.field != &Inputs::t324, drag = in.field == &Inputs::t324;
            for (const auto& p : precisions) {
                // With the exception masked, the flag shows whether the lights raised it;
                // unmasked, raising it would fault inside the module or just after.
                for (const uint16_t mask : {invalid_mask, uint16_t(0)}) {
                    const uint16_t cw = uint16_t((original & ~(precision_bits | invalid_mask)) | p.bits | mask);
                    const Seen seen = update_under(g, cw);
                    const std::string where = "NaN " + hex_float(nan) + " in " + in.input + ", " + p.name +
                                              " precision, invalid-operation " + (mask ? "masked" : "unmasked");
                    CHECK_MESSAGE((seen.status_word & status_invalid) == 0, where, ": status word after the update: got ",
                                  hex(seen.status_word), ", expected the invalid-operation flag clear");
                    CHECK_MESSAGE(seen.control_word == cw, where, ": control word after the update: got ",
                                  hex(seen.control_word), ", expected ", hex(cw));
                    CHECK_MESSAGE(seen.drag == bits_of(drag ? 1.0 : 0.0), where, ": DRAG REQUIRED got ",
                                  light(seen.drag), ", expected ", std::string(drag ? "lit" : "dark"));
                    CHECK_MESSAGE(seen.armed == bits_of(armed ? 1.0 : 0.0), where, ": SPD BRAKE ARMED got ",
                                  light(seen.armed), ", expected ", std::string(armed ? "lit" : "dark"));
                }
            }
        }
}
