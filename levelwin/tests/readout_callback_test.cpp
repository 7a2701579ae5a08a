// The readout callback natively, built from the module's source with a wsprintfA
// stand-in: before the host sets its text pointer it writes nothing and hands the number
// back; once set, it writes what readout_text says; and it raises no floating-point flag.
#include <doctest.h>

#include <cfenv>
#include <cstring>
#include <limits>
#include <string>

#include "host_records.h"
#include "readout_text.h"

extern ELEMENT_STRING altitude_readout;
double HOSTCALL altitude_readout_cb(double value);

namespace {

uint64_t bits_of(double x) { return __builtin_bit_cast(uint64_t, x); }

const double numbers[] = {
    35000.0, 0.0, -0.0, -1.0, 5.5, 99999.9, 123456.0, std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::denorm_min(),
};

}  // namespace

TEST_CASE("without a text pointer the callback writes nothing and returns its argument") {
    REQUIRE(altitude_readout.text == nullptr);
    for (const double x : numbers) {
        const uint64_t returned = bits_of(altitude_readout_cb(x));
        CHECK_MESSAGE(returned == bits_of(x), "number ", x, ": returned bits ", returned, ", expected ", bits_of(x));
        CHECK(altitude_readout.text == nullptr);
    }
}

TEST_CASE("with a text pointer the callback writes readout_text's text and raises no flag") {
    char buffer[9 + 16];
    for (const double x : numbers) {
        std::memset(buffer, 0xA5, sizeof buffer);
        altitude_readout.text = buffer;
        std::feclearexcept(FE_ALL_EXCEPT);
        const uint64_t returned = bits_of(altitude_readout_cb(x));
        const int raised = std::fetestexcept(FE_ALL_EXCEPT);
        altitude_readout.text = nullptr;
        const ReadoutText expected = readout_text(x);
        char text[32];
        std::snprintf(text, sizeof text, expected.format, expected.number);
        CHECK_MESSAGE(std::string(buffer) == text, "number ", x, ": got \"", std::string(buffer), "\", expected \"",
                      std::string(text), "\"");
        CHECK_MESSAGE(raised == 0, "number ", x, ": flags raised ", raised);
        CHECK(returned == bits_of(x));
        for (size_t b = 9; b < sizeof buffer; ++b)
            REQUIRE_MESSAGE((unsigned char)buffer[b] == 0xA5, "number ", x, ": byte ", b, " past the text written");
    }
}
