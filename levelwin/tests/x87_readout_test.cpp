// vexa_levelwin.gau's readout callback under Wine with the x87 unit as a host may leave
// it, and called before the host has set its text buffer.
#include <cfloat>
#include <cstdio>
#include <limits>
#include <string>

#include "gauge_fixture.h"
#include "text_helpers.h"

namespace {

ELEMENT_STRING* readout(LoadedGauge& g) { return reinterpret_cast<ELEMENT_STRING*>(g.child(0)); }

constexpr uint16_t precision_bits = 0x0300, invalid_mask = 0x0001, denormal_mask = 0x0002;
constexpr uint16_t status_exceptions = 0x003F;

}  // namespace

TEST_CASE("a quiet NaN shows OFF and raises nothing, at every precision, with invalid-operation unmasked") {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {std::numeric_limits<double>::quiet_NaN(), "OFF00000"},
        {-std::numeric_limits<double>::quiet_NaN(), "OFF00000"},
        {__builtin_bit_cast(double, uint64_t(0x7FF8DEADBEEF0000)), "OFF00000"},
        {__builtin_bit_cast(double, uint64_t(0xFFFFFFFFFFFFFFFF)), "OFF00000"},
        // Ordinary numbers on the same path, for contrast.
        {-0.0, "OFF00000"}, {35000.0, "SET35000"}, {std::numeric_limits<double>::infinity(), "SET99999"},
        {DBL_MAX, "SET99999"},
    };
    LoadedGauge g;
    g.host.install(0);
    const uint16_t original = x87_control_word();
    for (const uint16_t precision : {uint16_t(0x0000), uint16_t(0x0200), uint16_t(0x0300)})
        for (const auto& r : rows) {
            // Every exception but denormal-operand unmasked: the callback must raise none.
            const uint16_t cw = uint16_t((original & ~(precision_bits | 0x003F)) | precision | denormal_mask);
            g.host.set_var(109, r.value);
            clear_x87_exceptions();
            set_x87_control_word(cw);
            g.host.update();
            const uint16_t cw_after = x87_control_word(), sw_after = x87_status_word();
            clear_x87_exceptions();
            set_x87_control_word(original);
            const std::string where = "number " + hex(bits_of(r.value)) + ", control word " + hex(cw);
            CHECK_MESSAGE(std::string(readout(g)->text) == r.text, where, ": text got \"", std::string(readout(g)->text),
                          "\", expected \"", std::string(r.text), "\"");
            CHECK_MESSAGE((sw_after & status_exceptions & ~denormal_mask) == 0, where,
                          ": status word after the update: got ", hex(sw_after), ", expected no exception flag");
            CHECK_MESSAGE(cw_after == cw, where, ": control word after the update: got ", hex(cw_after), ", expected ",
                          hex(cw));
            const uint64_t returned = bits_of(g.host.state(g.child(0))->value);
            CHECK_MESSAGE(returned == bits_of(r.value), where, ": returned ", hex(returned));
        }
}

TEST_CASE("before the host sets the text pointer, the callback writes nothing and returns its argument") {
    LoadedGauge g;
    ELEMENT_STRING* r = readout(g);
    REQUIRE(r->text == nullptr);
    const auto callback = reinterpret_cast<double(HOSTCALL*)(double)>(word_at(r, 196));
    uint8_t before[sizeof(ELEMENT_STRING)];
    memcpy(before, r, sizeof before);
    for (const double value : {35000.0, 0.0, -1.0, 5.5, 123456.0, std::numeric_limits<double>::quiet_NaN()}) {
        const uint64_t returned = bits_of(callback(value));
        CHECK_MESSAGE(returned == bits_of(value), "number ", hex(bits_of(value)), ": returned ", hex(returned));
        CHECK_MESSAGE(memcmp(before, r, sizeof before) == 0, "number ", hex(bits_of(value)),
                      ": the readout's record changed");
    }
    // Once the host has set it, the text arrives as before.
    g.host.install(0);
    g.host.set_var(109, 35000.0);
    g.host.update();
    CHECK(std::string(readout(g)->text) == "SET35000");
}
