// The altitude readout's text as a pure function of the number, formatted the way the
// module's callback formats it, into a buffer guarded past the host's nine bytes.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "readout_text.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_quiet = std::numeric_limits<double>::quiet_NaN();

double from_bits(uint64_t bits) { return __builtin_bit_cast(double, bits); }

// The host's buffer is 9 bytes; the bytes after it must keep their guard.
constexpr size_t host_buffer = 9;
constexpr unsigned char guard = 0xA5;

struct Written {
    std::string text;
    bool guard_intact;
};

// The formats only use "%d", which snprintf renders like wsprintfA. The size passed is
// the whole guarded buffer, so an over-long text lands on the guard instead of being cut.
Written write_text(const ReadoutText& text) {
    unsigned char buffer[32];
    std::memset(buffer, guard, sizeof buffer);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(reinterpret_cast<char*>(buffer), sizeof buffer, text.format, text.number);
#pragma GCC diagnostic pop
    bool intact = true;
    for (size_t i = host_buffer; i < sizeof buffer; ++i) intact = intact && buffer[i] == guard;
    return {reinterpret_cast<char*>(buffer), intact};
}

Written write_readout(double x) { return write_text(readout_text(x)); }

std::string hex(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// What the readout should say, stated apart from the bands: the whole part in five
// digits, held at 99999 from 100000 up.
std::string expected_text(double x) {
    if (!(x > 0)) return "OFF00000";
    char text[16];
    std::snprintf(text, sizeof text, "SET%05d", x >= 100000 ? 99999 : int(x));
    return text;
}

struct Case {
    double number;
    const char* text;
};

void check_cases(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Written got = write_readout(cases[i].number);
        INFO("row " << i << ": number " << cases[i].number << " (" << hex(cases[i].number) << ")");
        CHECK(got.text == std::string(cases[i].text));
        CHECK(got.text.size() == 8);
        CHECK_MESSAGE(got.guard_intact, "bytes past the ninth written; text " << got.text);
    }
}

}  // namespace

TEST_CASE("readout text for the listed numbers") {
    static const Case cases[] = {
        {0.0, "OFF00000"},
        {-0.0, "OFF00000"},
        {-1.0, "OFF00000"},
        {-0.5, "OFF00000"},
        {-35000.0, "OFF00000"},
        {-inf, "OFF00000"},
        {nan_quiet, "OFF00000"},
        {-nan_quiet, "OFF00000"},
        {from_bits(0x7FF0000000000001), "OFF00000"},  // signalling NaN
        {from_bits(0x7FF8DEADBEEF0000), "OFF00000"},  // NaN with a payload
        {-std::numeric_limits<double>::denorm_min(), "OFF00000"},
        {-std::numeric_limits<double>::max(), "OFF00000"},
        {std::numeric_limits<double>::denorm_min(), "SET00000"},
        {0.5, "SET00000"},
        {0.999, "SET00000"},
        {1.0, "SET00001"},
        {9.99, "SET00009"},
        {10.0, "SET00010"},
        {99.999, "SET00099"},
        {100.0, "SET00100"},
        {999.9, "SET00999"},
        {1000.0, "SET01000"},
        {9999.99, "SET09999"},
        {10000.0, "SET10000"},
        {35000.0, "SET35000"},
        {99999.9, "SET99999"},
    };
    check_cases(cases, std::size(cases));
}

TEST_CASE("from 100000 up the readout holds at SET99999 and stays 8 characters") {
    static const Case cases[] = {
        {100000.0, "SET99999"},
        {std::nextafter(100000.0, inf), "SET99999"},
        {1e9, "SET99999"},
        {2147483648.0, "SET99999"},   // 2^31: no longer a 32-bit integer
        {4294967296.0, "SET99999"},   // 2^32
        {9007199254740992.0, "SET99999"},  // 2^53
        {1e300, "SET99999"},
        {std::numeric_limits<double>::max(), "SET99999"},
        {inf, "SET99999"},
    };
    check_cases(cases, std::size(cases));
}

TEST_CASE("each band limit belongs to the band above it") {
    static const Case cases[] = {
        {std::nextafter(10.0, 0.0), "SET00009"},
        {10.0, "SET00010"},
        {std::nextafter(100.0, 0.0), "SET00099"},
        {100.0, "SET00100"},
        {std::nextafter(1000.0, 0.0), "SET00999"},
        {1000.0, "SET01000"},
        {std::nextafter(10000.0, 0.0), "SET09999"},
        {10000.0, "SET10000"},
        {std::nextafter(100000.0, 0.0), "SET99999"},
        {std::nextafter(1.0, 0.0), "SET00000"},
    };
    check_cases(cases, std::size(cases));
}

// Around every whole number where the digit count or the band changes, and around the
// powers of two where the exponent of the number changes, the text keeps its 8
// characters and shows the whole part.
TEST_CASE("the text is 8 characters with the whole part around every limit") {
    double anchors[128];
    size_t count = 0;
    for (double limit : {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0}) anchors[count++] = limit;
    for (int e = -1074; e < -60; e += 101) anchors[count++] = std::ldexp(1.0, e);
    for (int e = -60; e <= 31; ++e) anchors[count++] = std::ldexp(1.0, e);
    for (size_t a = 0; a < count; ++a) {
        double x = anchors[a];
        for (int step = 0; step < 5; ++step) x = std::nextafter(x, 0.0);
        for (int step = 0; step < 10; ++step, x = std::nextafter(x, inf)) {
            const Written got = write_readout(x);
            INFO("number " << hex(x));
            CHECK(got.text == expected_text(x));
            CHECK_MESSAGE(got.guard_intact, "bytes past the ninth written; text " << got.text);
        }
    }
}

// The whole part comes from the number's bits, so neither the rounding mode nor the
// exception flags of the floating-point unit take part, before or after.
TEST_CASE("the whole part truncates in every rounding mode and leaves the mode and flags alone") {
    static const Case cases[] = {
        {9.99, "SET00009"}, {99999.9, "SET99999"}, {0.5, "SET00000"}, {2.5, "SET00002"},
        {99.999, "SET00099"}, {9999.5, "SET09999"}, {1.5, "SET00001"}, {10000.5, "SET10000"},
    };
    static const struct {
        int mode;
        const char* name;
    } modes[] = {
        {FE_UPWARD, "upward"},
        {FE_DOWNWARD, "downward"},
        {FE_TONEAREST, "to nearest"},
        {FE_TOWARDZERO, "toward zero"},
    };
    for (const auto& mode : modes) {
        REQUIRE(std::fesetround(mode.mode) == 0);
        for (const Case& c : cases) {
            volatile double number = c.number;  // computed at run time, in this mode
            std::feclearexcept(FE_ALL_EXCEPT);
            const ReadoutText text = readout_text(number);
            const int raised = std::fetestexcept(FE_ALL_EXCEPT);
            const int mode_after = std::fegetround();
            const Written got = write_text(text);
            INFO("rounding " << mode.name << ", number " << c.number);
            CHECK(got.text == std::string(c.text));
            CHECK(raised == 0);
            CHECK(mode_after == mode.mode);
        }
    }
    std::fesetround(FE_TONEAREST);
}
