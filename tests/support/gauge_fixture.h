// What the end-to-end tests share: the module under test (the one --module on the
// command line), a panel with that module's first gauge, and raw reads of its records.
#pragma once

#include <doctest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "panel_host.h"
#include "test_modules.h"

namespace doctest {
template <> struct StringMaker<panelhost::ServiceCall> {
    static String convert(const panelhost::ServiceCall& call) { return panelhost::to_string(call).c_str(); }
};
}  // namespace doctest

// The first gauge of the module at path, placed on the panel.
inline panelhost::InstalledGauge& on_panel(panelhost::Panel& panel, const char* path) {
    std::string error;
    panelhost::InstalledGauge* gauge = panel.add(path, &error);
    REQUIRE_MESSAGE(gauge, error);
    return *gauge;
}

// A panel of the module's first gauge.
struct LoadedGauge {
    panelhost::Panel panel;
    panelhost::LoadedModule* module = nullptr;
    panelhost::InstalledGauge* gauge = nullptr;
    LoadedGauge() {
        REQUIRE_MESSAGE(module_under_test(), "name the one module under test with --module NAME=PATH");
        std::string error;
        module = panel.load(module_under_test(), &error);
        REQUIRE_MESSAGE(module, error);
        gauge = &panel.add_gauge(*module, 0);
    }
    GAUGEHDR* header() { return gauge->header(); }
    ELEMENT_HEADER* background() { return header()->element_list[0]; }
    ELEMENT_HEADER* child(int i) { return background()->next_element[i]; }

    // The calls a routine makes, with the log cleared first.
    template <typename Routine> std::vector<panelhost::ServiceCall> calls_of(Routine routine) {
        gauge->calls.clear();
        routine();
        return gauge->calls;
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

// A record's field as the host reads it: its byte offset, its name, and what it holds;
// words > 1 for a run of that many 32-bit words that each hold the value.
struct Field {
    size_t offset;
    const char* name;
    uint32_t expected;
    int words = 1;
};

// Each field of the table, in record order; a failure names the record and the field:
// "readout: box width (offset 208): got 370, expected 371".
inline void check_fields(const void* record, const char* what, std::initializer_list<Field> fields) {
    for (const Field& f : fields)
        for (int w = 0; w < f.words; ++w) {
            const size_t offset = f.offset + 4 * size_t(w);
            const uint32_t got = word_at(record, offset);
            std::string field = std::string(what) + ": " + f.name;
            if (f.words > 1) field += ", word " + std::to_string(w + 1);
            CHECK_MESSAGE(got == f.expected, field << " (offset " << offset << "): got " << got << ", expected "
                                                   << f.expected);
        }
}

// The frame's records, alike in both modules but for the gauge's name and width and the
// background's image flags: Linkage, ImportTable, the gauge header and the background.
inline void check_frame_records(LoadedGauge& g, const char* gauge_name, uint32_t width_mm, uint32_t background_flags) {
    const LINKAGE* linkage = g.module->linkage();
    check_fields(linkage, "Linkage", {
        {0, "module ID", 0x13},
        {12, "three further words", 0, 3},
        {24, "gauge table, first entry", uint32_t(address(g.header()))},
        {28, "gauge table, closing null", 0},
    });
    CHECK_MESSAGE(g.module->in_module(reinterpret_cast<void*>(word_at(linkage, 4)), 1), "Linkage: start hook outside the module");
    CHECK_MESSAGE(g.module->in_module(reinterpret_cast<void*>(word_at(linkage, 8)), 1), "Linkage: stop hook outside the module");
    check_fields(g.module->import_table(), "ImportTable", {
        {0, "panel services ID", 0x0F},
        {8, "closing entry", 0, 2},
    });

    const GAUGEHDR* h = g.header();
    check_fields(h, "gauge header", {
        {0, "version", 610},
        {40, "one further word", 0},
        {44, "width in millimetres", width_mm},
        {48, "ten further words", 0, 10},
    });
    CHECK(std::string(h->gauge_name) == gauge_name);
    const char* const routines[] = {"element list", "query", "install", "initialize", "update", "generate", "draw", "kill"};
    for (int w = 2; w <= 9; ++w)
        CHECK_MESSAGE(g.module->in_module(reinterpret_cast<void*>(word_at(h, 4 * w)), 1), "gauge header: ", std::string(routines[w - 2]),
                      " (offset ", 4 * w, ") points outside the module");
    CHECK(h->element_list[1] == nullptr);

    const ELEMENT_HEADER* bg = g.background();
    check_fields(bg, "background", {
        {0, "element type", 0},
        {4, "resource ID", 0x1000},
        {8, "position x", 0},
        {12, "position y", 0},
        {16, "four further words", 0, 4},
        {32, "gauge header", uint32_t(address(h))},
        {36, "one further word", 0},
        {44, "failure list", 0},
        {48, "image flags", background_flags},
        {52, "two further words", 0, 2},
        {60, "static-image fields before install", 0, 5},
    });
    CHECK_MESSAGE(g.module->in_module(reinterpret_cast<void*>(word_at(bg, 40)), 4), "background: next element list outside the module");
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
