// The readout callback natively, built from the module's source with a wsprintfA
// stand-in: before the host sets its text pointer it writes nothing and hands the number
// back; once set, it writes what readout_text says; and it raises no floating-point flag,
// nor faults with the exceptions unmasked, for signalling NaNs and subnormals too. And
// the number it hands back on the x87 unit, built from the bits, against what this
// machine's x87 unit gives when it loads the 64-bit float.
#include <doctest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host_records.h"
#include "readout_text.h"
#include "sse_state.h"
#include "test_numbers.h"

extern ELEMENT_STRING altitude_readout;
double HOSTCALL altitude_readout_cb(double value);

namespace {

uint64_t bits_of(double x) { return __builtin_bit_cast(uint64_t, x); }

const double numbers[] = {
    35000.0, 0.0, -0.0, -1.0, 5.5, 99999.9, 123456.0, std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    test_numbers::from_bits(0x7FF0000000000001), test_numbers::from_bits(0xFFF4000000000000),  // signalling NaNs
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
    test_numbers::from_bits(0x000FFFFFFFFFFFFF),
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

TEST_CASE("with a text pointer the callback writes readout_text's text and raises no flag, masked or unmasked") {
    char buffer[9 + 16];
    for (const double x : numbers)
        for (const uint32_t unmasked : {0u, sse_all_flags}) {
            std::memset(buffer, 0xA5, sizeof buffer);
            altitude_readout.text = buffer;
            uint64_t returned = 0;
            const uint32_t raised = sse_flags_raised(unmasked, [&] { returned = bits_of(altitude_readout_cb(x)); });
            altitude_readout.text = nullptr;
            const ReadoutText expected = readout_text(x);
            char text[32];
            std::snprintf(text, sizeof text, expected.format, expected.number);
            INFO("number " << bits_of(x) << ", exceptions " << (unmasked ? "unmasked" : "masked"));
            CHECK_MESSAGE(std::string(buffer) == text, "got \"", std::string(buffer), "\", expected \"",
                          std::string(text), "\"");
            CHECK_MESSAGE(raised == 0, "flags raised ", raised);
            CHECK(returned == bits_of(x));
            for (size_t b = 9; b < sizeof buffer; ++b)
                REQUIRE_MESSAGE((unsigned char)buffer[b] == 0xA5, "byte ", b, " past the text written");
        }
}

// This machine's long double is the x87's 80-bit number, and converting to it is a load;
// the status word after a load of its own shows which loads raise.
TEST_CASE("the number handed back on the x87 is what loading the 64-bit float gives, bit for bit") {
    std::vector<uint64_t> patterns = {
        0, 0x7FF0000000000000, 0x7FF8000000000000, 0x7FF0000000000001, 0x7FF4000000000000, 0x7FF7FFFFFFFFFFFF,
        0x7FF8DEADBEEF0000, 0x7FFFFFFFFFFFFFFF, 0x3FF0000000000000, 0x40E11C0000000000, 0x7FEFFFFFFFFFFFFF,
        0x0010000000000000, 0x000FFFFFFFFFFFFF, 0x0000000100000000, 0x00000000FFFFFFFF,
    };
    // A subnormal with its leading bit at each place, alone and with every bit below it.
    for (int place = 0; place < 52; ++place) {
        patterns.push_back(uint64_t(1) << place);
        patterns.push_back((uint64_t(2) << place) - 1);
    }
    // Each exponent, with a fraction.
    for (uint64_t exponent = 1; exponent < 0x7FF; ++exponent) patterns.push_back(exponent << 52 | 0x0123456789ABC);
    for (size_t i = 0, count = patterns.size(); i < count; ++i) patterns.push_back(patterns[i] | 0x8000000000000000);

    for (const uint64_t bits : patterns) {
        volatile double number = __builtin_bit_cast(double, bits);
        const long double loaded = number;
        X87Extended expected{};
        std::memcpy(&expected.significand, &loaded, 8);
        std::memcpy(&expected.sign_exponent, reinterpret_cast<const uint8_t*>(&loaded) + 8, 2);
        const X87Extended built = x87_extended_of_bits(bits);
        CHECK_MESSAGE((built.sign_exponent == expected.sign_exponent && built.significand == expected.significand),
                      "number ", bits, ": built ", built.sign_exponent, " ", built.significand, ", the load gives ",
                      expected.sign_exponent, " ", expected.significand);
        uint16_t status;
        const uint64_t stored = bits;
        __asm__ volatile("fnclex\n\tfldl %1\n\tfstp %%st(0)\n\tfnstsw %0\n\tfnclex" : "=m"(status) : "m"(stored));
        const bool raised = (status & 0x0003) != 0;  // invalid-operation, denormal-operand
        CHECK_MESSAGE(x87_load_raises(bits) == raised, "number ", bits, ": x87_load_raises says ", x87_load_raises(bits),
                      ", the load ", std::string(raised ? "raises" : "raises nothing"));
    }
}
