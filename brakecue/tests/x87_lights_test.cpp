// vexa_brakecue.gau under Wine with the x87 unit as a host may leave it: each precision,
// each rounding mode, every exception masked or unmasked. The variables are written into
// the module's records bit for bit and the lights called in place, so that a signalling
// NaN reaches them as it is and the flags they leave are read on the thread they ran on.
// They must answer as their rules do for 64-bit floats, raise nothing, leave nothing
// pending and leave the control word as they found it.
#include <cstdio>
#include <map>
#include <string>

#include "light_cases.h"
#include "margin_cases.h"
#include "text_helpers.h"
#include "x87_call.h"

using panelhost::ServiceCall;

namespace {

std::string hex_float(double x) {
    char text[40];
    snprintf(text, sizeof text, "%a", x);
    return text;
}

// 1.0 and 0.0 as the 80-bit register holds them.
const uint8_t lit_register[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
const uint8_t dark_register[10] = {};
std::string light(const uint8_t* result) {
    return !memcmp(result, lit_register, 10) ? "lit" : !memcmp(result, dark_register, 10) ? "dark" : "neither 1 nor 0";
}
std::string light(bool lit) { return lit ? "lit" : "dark"; }

// The annunciator installed, with its module variables found by token from install's
// calls, and its two light callbacks.
struct Annunciator {
    LoadedGauge g;
    std::map<uint32_t, MODULE_VAR*> vars;
    const void* armed_cb;
    const void* drag_cb;

    Annunciator() {
        g.gauge->install(0);
        for (const ServiceCall& c : g.gauge->calls)
            if (c.service == "initialize_var") {
                auto* var = reinterpret_cast<MODULE_VAR*>(c.args[0]);
                vars[var->token] = var;
            }
        REQUIRE(vars.size() == 6);
        armed_cb = reinterpret_cast<const void*>(word_at(g.child(0), 96));
        drag_cb = reinterpret_cast<const void*>(word_at(g.child(1), 96));
    }

    // As the host would store them, but bit for bit, with no x87 load to quiet a NaN.
    void set(const LightCase& c) {
        set_light_inputs(c, [&](uint32_t token, double value) {
            uint64_t bits;
            memcpy(&bits, &value, sizeof bits);
            memcpy(&vars.at(token)->value, &bits, sizeof bits);
        });
    }

    struct Seen {
        X87Call drag, armed;
    };
    Seen lights_under(uint16_t cw, const std::string& where) {
        Seen seen{};
        try {
            seen.drag = x87_call(g, "drag_required_cb", drag_cb, {uint32_t(address(g.child(1)))}, cw);
            seen.armed = x87_call(g, "speedbrake_armed_cb", armed_cb, {uint32_t(address(g.child(0)))}, cw);
        } catch (const panelhost::GaugeFailure& failure) {
            FAIL(where, ": ", std::string(failure.what()));
        }
        return seen;
    }
};

}  // namespace

TEST_CASE("DRAG REQUIRED's margin is one 64-bit subtraction rounded to nearest, under every control word") {
    Annunciator a;
    const uint16_t original = x87_control_word();
    for (const MarginCase& r : margin_cases) {
        a.set({r.what, -600.0, 1.0, 3000.0, r.t61, r.t116, 0.0, r.lit, false});
        for (const auto& p : x87_precisions)
            for (const auto& rc : x87_roundings) {
                const uint16_t cw = uint16_t((original & ~(x87_precision_bits | x87_rounding_bits)) | p.bits | rc.bits);
                const std::string where = std::string(r.what) + ": t61 " + hex_float(r.t61) + ", t116 " +
                                          hex_float(r.t116) + ", " + p.name + " precision, rounding " + rc.name;
                const X87Call drag = a.lights_under(cw, where).drag;
                CHECK_MESSAGE(light(drag.result) == light(r.lit), where, ": DRAG REQUIRED got ", light(drag.result),
                              ", expected ", light(r.lit));
                CHECK_MESSAGE(drag.control_word == cw, where, ": control word after the call: got ",
                              hex(drag.control_word), ", expected ", hex(cw));
            }
    }
}

// The precision exception, which the margin's rounded subtraction raises where t61 - 10
// is not a 64-bit float, stays masked and its flag unchecked but in the rows with a NaN or
// a subnormal, where no subtraction is inexact: those run with every exception unmasked.
TEST_CASE("every light case, signalling NaNs and subnormals among them, raises nothing under every x87 state") {
    Annunciator a;
    const uint16_t original = x87_control_word();
    for (size_t i = 0; i < std::size(light_cases); ++i) {
        const LightCase& c = light_cases[i];
        a.set(c);
        const uint16_t precision = has_nan_or_subnormal(c) ? 0 : x87_precision_flag;
        const uint16_t checked_flags = uint16_t(x87_all_flags & ~precision);
        for (const auto& p : x87_precisions)
            for (const auto& rc : x87_roundings)
                for (const uint16_t masks : {x87_mask_bits, precision}) {
                    const uint16_t kept = uint16_t(original & ~(x87_precision_bits | x87_rounding_bits | x87_mask_bits));
                    const uint16_t cw = uint16_t(kept | p.bits | rc.bits | masks);
                    const std::string where = "row " + std::to_string(i) + " (" + c.what + "), " + p.name +
                                              " precision, rounding " + rc.name + ", exceptions " +
                                              (masks == x87_mask_bits ? "masked" : masks ? "unmasked but precision"
                                                                                         : "unmasked");
                    const Annunciator::Seen seen = a.lights_under(cw, where);
                    const struct {
                        const char* name;
                        const X87Call& call;
                        bool lit;
                    } lights[] = {{"DRAG REQUIRED", seen.drag, c.drag}, {"SPD BRAKE ARMED", seen.armed, c.armed}};
                    for (const auto& l : lights) {
                        CHECK_MESSAGE(light(l.call.result) == light(l.lit), where, ": ", std::string(l.name), " got ",
                                      light(l.call.result), ", expected ", light(l.lit));
                        CHECK_MESSAGE((l.call.status_word & checked_flags) == 0, where, ": ", std::string(l.name),
                                      ": status word after the call: got ", hex(l.call.status_word),
                                      ", expected no exception flag, none pending");
                        CHECK_MESSAGE(l.call.control_word == cw, where, ": ", std::string(l.name),
                                      ": control word after the call: got ", hex(l.call.control_word), ", expected ",
                                      hex(cw));
                    }
                }
    }
}
