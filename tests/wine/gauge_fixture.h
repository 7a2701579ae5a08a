// What the end-to-end tests share: the module under test (first command-line argument),
// a host stand-in with that module loaded, and raw reads of the module's records.
#pragma once

#include <doctest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "panel_host.h"

const char* module_path();

namespace doctest {
template <> struct StringMaker<panelhost::ServiceCall> {
    static String convert(const panelhost::ServiceCall& call) { return panelhost::to_string(call).c_str(); }
};
}  // namespace doctest

struct LoadedGauge {
    panelhost::Host host;
    LoadedGauge() {
        std::string error;
        REQUIRE_MESSAGE(host.load(module_path(), &error), error);
    }
    GAUGEHDR* header() { return host.gauge(); }
    ELEMENT_HEADER* background() { return header()->element_list[0]; }
    ELEMENT_HEADER* child(int i) { return background()->next_element[i]; }

    // The calls a routine makes, with the log cleared first.
    template <typename Routine> std::vector<panelhost::ServiceCall> calls_of(Routine routine) {
        host.calls.clear();
        routine();
        return host.calls;
    }
};

// Records are read by byte offset, as the host reads them, not through our own types.
inline uint32_t word_at(const void* record, size_t offset) {
    uint32_t w;
    memcpy(&w, static_cast<const uint8_t*>(record) + offset, sizeof w);
    return w;
}
inline double double_at(const void* record, size_t offset) {
    double d;
    memcpy(&d, static_cast<const uint8_t*>(record) + offset, sizeof d);
    return d;
}
inline uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

inline uint64_t bits_of(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// Words [first, last] of a record, by 32-bit word index, that must all be zero.
inline void check_zero_words(const void* record, int first, int last, const char* what) {
    for (int w = first; w <= last; ++w) CHECK_MESSAGE(word_at(record, 4 * w) == 0, what << ": word " << w + 1 << " is not 0");
}

// The x87 control word and MXCSR, which the gauges' code must leave as it found them.
inline uint16_t x87_control_word() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
inline void set_x87_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
inline uint32_t mxcsr() {
    uint32_t csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}
