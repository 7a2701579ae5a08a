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

// The frame's records, alike in both modules but for the gauge's name and width and the
// background's image flags: Linkage, ImportTable, the gauge header and the background.
inline void check_frame_records(LoadedGauge& g, const char* gauge_name, uint32_t width_mm, uint32_t background_flags) {
    const LINKAGE* linkage = g.host.linkage();
    CHECK(word_at(linkage, 0) == 0x13);
    CHECK(g.host.in_module(reinterpret_cast<void*>(word_at(linkage, 4)), 1));
    CHECK(g.host.in_module(reinterpret_cast<void*>(word_at(linkage, 8)), 1));
    check_zero_words(linkage, 3, 5, "Linkage");
    CHECK(word_at(linkage, 24) == address(g.header()));
    CHECK(word_at(linkage, 28) == 0);
    CHECK(word_at(g.host.import_table(), 0) == 0x0F);
    CHECK(word_at(g.host.import_table(), 8) == 0);
    CHECK(word_at(g.host.import_table(), 12) == 0);

    const GAUGEHDR* h = g.header();
    CHECK(word_at(h, 0) == 610);
    CHECK(std::string(h->gauge_name) == gauge_name);
    for (int w = 3; w <= 9; ++w)
        CHECK_MESSAGE(g.host.in_module(reinterpret_cast<void*>(word_at(h, 4 * w)), 1), "routine word " << w + 1);
    CHECK(word_at(h, 40) == 0);
    CHECK(word_at(h, 44) == width_mm);
    check_zero_words(h, 12, 21, "gauge header");
    CHECK(h->element_list[1] == nullptr);

    const ELEMENT_HEADER* bg = g.background();
    CHECK(word_at(bg, 0) == 0);
    CHECK(word_at(bg, 4) == 0x1000);
    check_zero_words(bg, 2, 7, "background");
    CHECK(word_at(bg, 32) == address(h));
    CHECK(word_at(bg, 36) == 0);
    CHECK(g.host.in_module(reinterpret_cast<void*>(word_at(bg, 40)), 4));
    CHECK(word_at(bg, 44) == 0);
    CHECK(word_at(bg, 48) == background_flags);
    check_zero_words(bg, 13, 19, "background, image fields before install");
}

// The x87 control word and MXCSR, which the gauges' code must leave as it found them.
inline uint16_t x87_control_word() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
inline void set_x87_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
inline uint16_t x87_status_word() {
    uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw));
    return sw;
}
// Clears the exception flags, so that unmasking one does not fault on a flag already set.
inline void clear_x87_exceptions() { __asm__ volatile("fnclex"); }
inline uint32_t mxcsr() {
    uint32_t csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}
