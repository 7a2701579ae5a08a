// Loads the two modules named on the command line (relative to the working directory,
// as Wine takes no Unix paths here), then runs the checks; options go to doctest.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include <cstdio>
#include <cstring>

#include "module_resources.h"

// Keeps two loaded modules in one shared array and runs the doctest cases, which reach them
// through the two accessors. The order of the paths on the command line decides which accessor
// returns which module, and both handles are set before the cases run. The helpers copy a bitmap
// resource out of a module, check its size against its header, and then find its pixels by row and
// count them by colour.
static HMODULE modules[2];

HMODULE levelwin_module() { return modules[0]; }
HMODULE brakecue_module() { return modules[1]; }

// A resource that is not found gives an empty vector rather than a failure, so callers must check
// the size.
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

const RGBQUAD& Dib::entry(int i) const {
    return reinterpret_cast<const RGBQUAD*>(bytes.data() + sizeof(BITMAPINFOHEADER))[i];
}

uint32_t Dib::palette(int i) const { return rgb(entry(i).rgbRed, entry(i).rgbGreen, entry(i).rgbBlue); }

const uint8_t* Dib::row(int y) const {
    // Rows are stored bottom-up after the header and 256 palette entries: in a bitmap 10 high, y =
    // 0 is the last stored row, 9 strides in.
    return bytes.data() + sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + size_t(height() - 1 - y) * stride();
}

Dib load_bitmap(HMODULE module, WORD id) {
    Dib dib{resource_bytes(module, MAKEINTRESOURCEA(2), id), {}};
    REQUIRE_MESSAGE(dib.bytes.size() >= sizeof(BITMAPINFOHEADER) + 1024, "bitmap ", id, " is missing or short");
    std::memcpy(&dib.header, dib.bytes.data(), sizeof dib.header);
    // 1064 is the 40-byte header plus 256 palette entries of 4 bytes; the size must match exactly,
    // so row reads stay inside the bytes.
    REQUIRE_MESSAGE(dib.bytes.size() == 1064 + size_t(dib.stride()) * dib.height(), "bitmap ", id, " is ",
                    dib.bytes.size(), " bytes, too short for its rows");
    return dib;
}

std::string first_miss(const Dib& dib, int x0, int y0, int x1, int y1, uint32_t colour) {
    return first_miss(dib, x0, y0, x1, y1,
                      [&](int, int, uint32_t got) { return got == colour ? std::string() : colour_text(colour); });
}

int pixels_of(const Dib& dib, uint32_t colour, int x0, int y0, int x1, int y1) {
    // A negative x1 stands for the bitmap's right and bottom edges and replaces y1 too; both
    // bounds are inclusive.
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

int main(int argc, char** argv) {
    std::vector<char*> options = {argv[0]};
    std::vector<const char*> paths;
    // Anything starting with a dash goes to doctest, so a module path must not start with one.
    for (int i = 1; i < argc; ++i) (argv[i][0] == '-' ? options.push_back(argv[i]) : paths.push_back(argv[i]));
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: %s vexa_levelwin.gau vexa_brakecue.gau [doctest options]\n", argv[0]);
        return 2;
    }
    for (size_t i = 0; i < 2; ++i) {
        std::string path = paths[i];
        for (char& c : path)
            if (c == '/') c = '\\';
        modules[i] = LoadLibraryA(path.c_str());
        if (!modules[i]) {
            std::fprintf(stderr, "cannot load %s: error %lu\n", path.c_str(), GetLastError());
            return 1;
        }
    }
    doctest::Context context;
    context.applyCommandLine(int(options.size()), options.data());
    return context.run();
}
