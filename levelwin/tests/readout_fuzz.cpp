// Fuzzes the altitude readout's callback as the host calls it: a fresh 9-byte text
// buffer each call, any 64-bit float as the number. The text must fit the buffer, say
// "SET" and the whole part in five digits (99999 from 100000 up) or "OFF00000" for
// numbers not above zero, and the callback must hand the number back bit for bit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "host_records.h"
#include "readout_cases.h"

extern ELEMENT_STRING altitude_readout;
double HOSTCALL altitude_readout_cb(double value);

namespace {

const double picks[] = {
    FUZZ_SPECIAL_VALUES,
    10.0, 100.0, 1000.0, 10000.0, 100000.0, 99999.0, 9.0, 99.0, 999.0, 9999.0,
    2147483648.0, 4294967296.0, 4503599627370496.0, 9007199254740992.0, 9.2233720368547758e18,
    -10.0, -100000.0, -2147483648.0,
};

bool well_formed(const char* text) {
    if (std::memcmp(text, "OFF00000", 9) == 0) return true;
    if (std::memcmp(text, "SET", 3) != 0) return false;
    for (int i = 3; i < 8; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return text[8] == '\0';
}

// OFF, then the five bands by digit count, then the held readout.
unsigned long outcome_count[7];

int outcome(double x) {
    if (!(x > 0)) return 0;
    int band = 1;
    for (double limit = 10; band < 6 && x >= limit; limit *= 10) ++band;
    return band;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    do {
        const double x = input.next(picks);
        // The host's buffer: exactly the 9 bytes the readout needs, nothing to spare.
        char* buffer = static_cast<char*>(std::malloc(9));
        std::memset(buffer, 0x5A, 9);
        altitude_readout.text = buffer;
        const double result = altitude_readout_cb(x);
        altitude_readout.text = nullptr;

        FUZZ_CHECK(fuzz_bits(result) == fuzz_bits(x), "number %a (0x%016llx), result 0x%016llx", x,
                   (unsigned long long)fuzz_bits(x), (unsigned long long)fuzz_bits(result));
        FUZZ_CHECK(well_formed(buffer), "number %a, text \"%.9s\"", x, buffer);
        const std::string expected = expected_readout_text(x);
        FUZZ_CHECK(expected == buffer, "number %a, text \"%s\", expected \"%s\"", x, buffer, expected.c_str());
        ++outcome_count[outcome(x)];
        std::free(buffer);
    } while (!input.empty());
    return 0;
}

void fuzz_report_outcomes() {
    std::printf("readout: %lu OFF; %lu, %lu, %lu, %lu, %lu with 1 to 5 digits; %lu held at SET99999\n",
                outcome_count[0], outcome_count[1], outcome_count[2], outcome_count[3], outcome_count[4],
                outcome_count[5], outcome_count[6]);
}
