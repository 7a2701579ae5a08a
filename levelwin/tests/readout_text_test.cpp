// The altitude readout's text as a pure function of the number, formatted the way the
// module's callback formats it, into a buffer guarded past the host's nine bytes.
#include <doctest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "readout_cases.h"
#include "readout_text.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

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

template <size_t N> void check_cases(const ReadoutCase (&cases)[N]) {
    for (size_t i = 0; i < N; ++i) {
        const Written got = write_readout(cases[i].number);
        INFO("row " << i << ": number " << cases[i].number << " (" << hex(cases[i].number) << ")");
        CHECK(got.text == std::string(cases[i].text));
        CHECK(got.text.size() == 8);
        CHECK_MESSAGE(got.guard_intact, "bytes past the ninth written; text " << got.text);
    }
}

}  // namespace

TEST_CASE("readout text for the listed numbers") { check_cases(readout_listed_cases); }

TEST_CASE("from 100000 up the readout holds at SET99999 and stays 8 characters") { check_cases(readout_held_cases); }

TEST_CASE("each band limit belongs to the band above it") { check_cases(readout_band_limit_cases); }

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
            CHECK(got.text == expected_readout_text(x));
            CHECK_MESSAGE(got.guard_intact, "bytes past the ninth written; text " << got.text);
        }
    }
}

// The whole part comes from the number's bits, so neither the rounding mode nor the
// exception flags of the floating-point unit take part, before or after.
TEST_CASE("the whole part truncates in every rounding mode and leaves the mode and flags alone") {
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
        for (const ReadoutCase& c : readout_rounding_cases) {
            volatile double number = c.number;  // computed at run time, in this mode
            std::feclearexcept(FE_ALL_EXCEPT);
            const ReadoutText text = readout_text(number);
            const int raised = std::fetestexcept(FE_ALL_EXCEPT);
            const int mode_after = std::fegetround();
            const Written got = write_text(text);
            INFO("rounding " << std::string(mode.name) << ", number " << c.number);
            CHECK(got.text == std::string(c.text));
            CHECK(raised == 0);
            CHECK(mode_after == mode.mode);
        }
    }
    std::fesetround(FE_TONEAREST);
}
