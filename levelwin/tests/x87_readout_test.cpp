// vexa_levelwin.gau's readout callback under Wine with the x87 unit as a host may leave
// it: each precision, each rounding mode, every exception masked or every one unmasked.
// The callback is called in place, so that the flags it leaves are read on the thread it
// ran on; for every number, signalling NaNs and subnormals among them, it must write the
// text the case tables give, hand back what loading the number gives, and raise nothing.
#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "readout_cases.h"
#include "text_helpers.h"
#include "x87_call.h"

namespace {

ELEMENT_STRING* readout(LoadedGauge& g) { return reinterpret_cast<ELEMENT_STRING*>(g.child(0)); }

std::string hex(const uint8_t* bytes, size_t size) {
    std::string text;
    for (size_t i = size; i-- > 0;) {
        char two[3];
        snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

}  // namespace

TEST_CASE("every number shows its text, hands back what loading it gives and raises nothing, under every x87 state") {
    LoadedGauge g;
    g.gauge->install(0);
    REQUIRE(readout(g)->text != nullptr);
    const void* callback = reinterpret_cast<const void*>(readout(g)->callback);
    const uint16_t original = x87_control_word();
    for (const auto& [table, cases] : {std::pair{"listed", std::span<const ReadoutCase>(readout_listed_cases)},
                                       {"held", std::span<const ReadoutCase>(readout_held_cases)},
                                       {"band limits", std::span<const ReadoutCase>(readout_band_limit_cases)}})
        for (size_t i = 0; i < cases.size(); ++i) {
            const ReadoutCase& c = cases[i];
            const uint64_t bits = bits_of(c.number);
            const std::vector<uint8_t> loaded = x87_loaded(bits);
            for (const auto& p : x87_precisions)
                for (const auto& rc : x87_roundings)
                    for (const uint16_t masks : {x87_mask_bits, uint16_t(0)}) {
                        const uint16_t kept = uint16_t(original & ~(x87_precision_bits | x87_rounding_bits | x87_mask_bits));
                        const uint16_t cw = uint16_t(kept | p.bits | rc.bits | masks);
                        const std::string where = std::string(table) + " row " + std::to_string(i) + ", number " +
                                                  hex(bits) + ", " + p.name + " precision, rounding " + rc.name +
                                                  ", exceptions " + (masks ? "masked" : "unmasked");
                        memset(readout(g)->text, 0, 9);
                        X87Call call;
                        try {
                            call = x87_call(g, "altitude_readout_cb", callback, stack_words(bits), cw);
                        } catch (const panelhost::GaugeFailure& failure) {
                            FAIL(where, ": ", std::string(failure.what()));
                        }
                        CHECK_MESSAGE(std::string(readout(g)->text) == c.text, where, ": text got \"",
                                      std::string(readout(g)->text), "\", expected \"", std::string(c.text), "\"");
                        CHECK_MESSAGE((call.status_word & x87_all_flags) == 0, where, ": status word after the call: got ",
                                      hex(call.status_word), ", expected no exception flag, none pending");
                        CHECK_MESSAGE(call.control_word == cw, where, ": control word after the call: got ",
                                      hex(call.control_word), ", expected ", hex(cw));
                        CHECK_MESSAGE(memcmp(call.result, loaded.data(), 10) == 0, where, ": handed back ",
                                      hex(call.result, 10), ", loading the number gives ", hex(loaded.data(), 10));
                    }
        }
}
