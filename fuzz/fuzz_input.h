// Turns fuzz input bytes into 64-bit floats for the gauge callbacks. Raw bit patterns
// alone would almost never land on a band limit or on exactly 1.0, so half the values
// are picked from a list of interesting numbers, or are the previous value plus one of
// them, sometimes moved a few representable steps either way.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Ends the run on a broken property, so that libFuzzer keeps the input that did it.
#define FUZZ_CHECK(condition, ...)                                                   \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: %s failed: ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                       \
            std::fputc('\n', stderr);                                                \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

inline uint64_t fuzz_bits(double x) { return __builtin_bit_cast(uint64_t, x); }
inline double fuzz_double(uint64_t bits) { return __builtin_bit_cast(double, bits); }

// The numbers a value is picked from, or, in relative picks, added to the value decoded
// before it.
struct FuzzPicks {
    template <size_t N>
    constexpr FuzzPicks(const double (&list)[N]) : values(list), count(N) {}
    const double* values;
    size_t count;
};

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }

    // A selector byte, then either eight raw bytes or an index into the picks. Bytes
    // past the end read as zero.
    double next(const FuzzPicks& picks) {
        const uint8_t selector = byte();
        double x;
        if (selector < 0x80) {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits |= uint64_t(byte()) << (8 * i);
            x = fuzz_double(bits);
        } else {
            const double pick = picks.values[byte() % picks.count];
            x = (selector & 0x40) ? previous_ + pick : pick;
            // Mostly the value itself, else -4 to +3 representable steps away.
            const int nibble = selector & 0x0F;
            const int steps = nibble < 8 ? 0 : nibble - 12;
            for (int i = 0; i < steps; ++i) x = std::nextafter(x, HUGE_VAL);
            for (int i = 0; i > steps; --i) x = std::nextafter(x, -HUGE_VAL);
        }
        previous_ = x;
        return x;
    }

private:
    uint8_t byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }

    const uint8_t* data_;
    size_t size_;
    double previous_ = 0.0;
};

// Bit patterns that every target wants among its picks: both zeros and infinities, the
// extremes, and NaNs of both signs, quiet and signalling, with and without a payload.
#define FUZZ_SPECIAL_VALUES                                                              \
    0.0, -0.0, HUGE_VAL, -HUGE_VAL, 1.0, -1.0, 0.5, 4.9406564584124654e-324,               \
        2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308,          \
        fuzz_double(0x7FF8000000000000), fuzz_double(0xFFF8000000000000),                  \
        fuzz_double(0x7FF0000000000001), fuzz_double(0x7FF8DEADBEEF0000),                  \
        fuzz_double(0xFFFFFFFFFFFFFFFF)

// The harness is run by libFuzzer or by fuzz/replay_main.cpp.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Said once after a replay: how often each outcome came up, to show the inputs reach them.
void fuzz_report_outcomes();
