// Where the host lets a record lie in a loaded module: inside the image, inside one
// section and, to write, a writable one. A record is measured against what is left of its
// section from where it starts, not against the section's whole size. Natively, as the
// map is plain arithmetic over addresses.
#include <doctest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "module_map.h"

using panelhost::ModuleMap;

TEST_CASE("module map: a record lies wholly inside one section, or it is refused") {
    // A made-up image at 0x10000000: headers, then .text (0x1000 bytes), then .data
    // (0x200 bytes mapped, in a page of its own), then .rsrc; 0x4000 bytes in all.
    ModuleMap map;
    const uintptr_t base = 0x10000000;
    map.set(base, 0x4000, {{".text", 0x1000, 0x1000, false}, {".data", 0x2000, 0x200, true}, {".rsrc", 0x3000, 0x800, false}}, "x.gau");
    auto at = [&](uint32_t rva) { return reinterpret_cast<const void*>(base + rva); };

    const struct {
        const char* what;
        uint32_t rva;
        size_t size;
        bool contained, readable, writable;
    } cases[] = {
        {"a record at the start of .data", 0x2000, 28, true, true, true},
        {"a record that ends where .data ends", 0x2200 - 28, 28, true, true, true},
        {"a record that starts inside .data and runs past its end", 0x2200 - 8, 28, true, false, false},
        {"the same, shorter than .data from its start", 0x2100, 0x180, true, false, false},
        {"a record in the gap after .data, still inside the image", 0x2400, 4, true, false, false},
        {"a record in read-only .text", 0x1100, 28, true, true, false},
        {"a record that runs from .text into the next page", 0x1FF0, 0x20, true, false, false},
        {"a record in the headers", 0x10, 4, true, false, false},
        {"a record past the image's end", 0x3FFC, 8, false, false, false},
        {"a record so large its end wraps around", 0x2000, SIZE_MAX - 4, false, false, false},
    };
    for (const auto& c : cases) {
        INFO(std::string(c.what));
        CHECK(map.contains(at(c.rva), c.size) == c.contained);
        CHECK(map.readable(at(c.rva), c.size) == c.readable);
        CHECK(map.writable(at(c.rva), c.size) == c.writable);
    }
    CHECK_FALSE(map.readable(reinterpret_cast<const void*>(base - 4), 4));
    CHECK(map.describe(base + 0x2010) == "x.gau+0x2010");
}

TEST_CASE("module map: a string ends inside its section, or it is refused") {
    static char image[0x3000] = {};
    const uintptr_t base = reinterpret_cast<uintptr_t>(image);
    ModuleMap map;
    map.set(base, sizeof image, {{".data", 0x1000, 0x10, true}, {".rdata", 0x1010, 0x100, false}}, "x.gau");
    std::string text;
    std::memcpy(image + 0x1000, "gauge\0", 6);
    CHECK(map.string_at(image + 0x1000, 256, &text));
    CHECK(text == "gauge");
    // No end within .data: the bytes that follow in .rdata do not count.
    std::memset(image + 0x1000, 'A', 0x10);
    image[0x1010] = 0;
    CHECK_FALSE(map.string_at(image + 0x1008, 256, &text));
}
