// The modules named on the command line by --module NAME=PATH (relative to the working
// directory, as Wine takes no Unix paths here), each loaded on first use.
#include <doctest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "module_resources.h"
#include "test_modules.h"

// Only a successful load is stored: a failed REQUIRE leaves the function before the last line, so
// a later call tries again. Handles are not freed here, so one returned earlier stays usable.
HMODULE gauge_module(const char* name) {
    static std::map<std::string, HMODULE> loaded;
    if (const auto found = loaded.find(name); found != loaded.end()) return found->second;
    const char* given = module_path(name);
    REQUIRE_MESSAGE(given, "no --module ", std::string(name), "=PATH on the command line");
    std::string path = given;
    // LoadLibrary wants backslashes in a path, while the command line may give forward slashes.
    for (char& c : path)
        if (c == '/') c = '\\';
    const HMODULE module = LoadLibraryA(path.c_str());
    REQUIRE_MESSAGE(module, "cannot load ", path, ": error ", GetLastError());
    return loaded[name] = module;
}

HMODULE gauge_under_test() {
    const std::vector<std::string> names = module_names();
    REQUIRE_MESSAGE(names.size() == 1, "a gauge's artwork test takes one --module NAME=PATH, got ", names.size());
    return gauge_module(names[0].c_str());
}

// Asks for U.S. English alone, so a resource stored under another language counts as absent and
// gives an empty vector. The bytes are copied out of the module.
std::vector<uint8_t> resource_bytes(HMODULE module, const char* type, WORD id) {
    HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) return {};
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    return {data, data + SizeofResource(module, found)};
}

std::string colour_text(uint32_t c) {
    char text[32];
    std::snprintf(text, sizeof text, "(%u, %u, %u)", c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    return text;
}

// The palette follows the header directly. i must be 0 to 255, the range whose bytes load_bitmap
// has made sure of.
const RGBQUAD& Dib::entry(int i) const {
    return reinterpret_cast<const RGBQUAD*>(bytes.data() + sizeof(BITMAPINFOHEADER))[i];
}

uint32_t Dib::palette(int i) const { return rgb(entry(i).rgbRed, entry(i).rgbGreen, entry(i).rgbBlue); }

// The top row is stored last: in a picture 3 high, y = 0 skips two strides past the palette and y
// = 2 skips none.
const uint8_t* Dib::row(int y) const {
    return bytes.data() + sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + size_t(height() - 1 - y) * stride();
}

Dib load_bitmap(HMODULE module, WORD id) {
    // Type 2 is RT_BITMAP. Such a resource has no file header, so its bytes begin with the
    // BITMAPINFOHEADER.
    Dib dib{resource_bytes(module, MAKEINTRESOURCEA(2), id), {}};
    // A missing resource arrives as no bytes and stops here, before the header is copied out of
    // it.
    REQUIRE_MESSAGE(dib.bytes.size() >= sizeof(BITMAPINFOHEADER) + 1024, "bitmap ", id, " is missing or short");
    std::memcpy(&dib.header, dib.bytes.data(), sizeof dib.header);
    // Needs the header filled in, since stride and height come from it. 1064 is the 40-byte header
    // and 1024 bytes of palette; a 5 x 3 picture takes 1064 + 8 * 3 = 1088.
    REQUIRE_MESSAGE(dib.bytes.size() == 1064 + size_t(dib.stride()) * dib.height(), "bitmap ", id, " is ",
                    dib.bytes.size(), " bytes, too short for its rows");
    return dib;
}

void check_bitmap_table(HMODULE module, WORD id, int width, int height, const std::vector<uint32_t>& palette) {
    INFO("bitmap ", id);
    const Dib dib = load_bitmap(module, id);
    CHECK_EQ(dib.width(), width);
    CHECK_EQ(dib.height(), height);
    for (int i = 0; i < 256; ++i) {
        const uint32_t expected = size_t(i) < palette.size() ? palette[size_t(i)] : white;
        // FAIL_CHECK records the failure and goes on, so one run reports every wrong entry.
        if (dib.palette(i) != expected)
            FAIL_CHECK("palette entry ", i, " is ", colour_text(dib.palette(i)), ", expected ", colour_text(expected));
    }
}

std::string first_miss(const Dib& dib, int x0, int y0, int x1, int y1, uint32_t colour) {
    // Passes the template a rule whose empty string means that the pixel is right.
    return first_miss(dib, x0, y0, x1, y1,
                      [&](int, int, uint32_t got) { return got == colour ? std::string() : colour_text(colour); });
}

int pixels_of(const Dib& dib, uint32_t colour, int x0, int y0, int x1, int y1) {
    // A negative x1 stands for the whole picture and replaces y1 as well, whatever was passed for
    // it; x0 and y0 still apply.
    if (x1 < 0) x1 = dib.width() - 1, y1 = dib.height() - 1;
    int count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) count += dib.colour(x, y) == colour;
    return count;
}

GAUGEHDR* gauge_header(HMODULE module) {
    auto* linkage = reinterpret_cast<LINKAGE*>(GetProcAddress(module, "Linkage"));
    REQUIRE_MESSAGE(linkage, "the module exports no Linkage");
    return linkage->gauge_table[0];
}
