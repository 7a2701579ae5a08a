// What each module carries as resources, and the form of every bitmap and of the
// version block, read back through the Windows resource API.
#include <doctest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "module_resources.h"
#include "version_block.h"
#include "resource_list.h"

namespace {

using ResourceKey = std::tuple<uintptr_t, uintptr_t, WORD>;  // type, ID, language

// A resource named by a string rather than a number shows as type or ID 0.
std::set<ResourceKey> resource_set(HMODULE module) {
    std::set<ResourceKey> found;
    for (const panelhost::ModuleResource& r : panelhost::module_resources(module)) found.insert({r.type, r.id, r.language});
    return found;
}

std::string keys_text(const std::set<ResourceKey>& keys) {
    std::string text;
    for (auto [type, id, language] : keys)
        text += "(type " + std::to_string(type) + ", ID " + std::to_string(id) + ", language " +
                std::to_string(language) + ") ";
    return text;
}

struct BitmapCase {
    const char* module_name;
    HMODULE (*module)();
    WORD id;
    int width, height, stride;
    DWORD resource_size;
    std::vector<uint32_t> palette;  // the picture's colours; the rest must be white
};

const std::vector<uint32_t> face_palette = {
    grey(0),  grey(16),  grey(24),  grey(33),  rgb(33, 140, 24), grey(57),  grey(66),         grey(90),
    grey(99), grey(107), grey(115), grey(123), grey(140),        grey(156), rgb(255, 165, 8),
};

const BitmapCase bitmap_cases[] = {
    {"vexa_levelwin",
     levelwin_module,
     4096,
     528,
     211,
     528,
     112472,
     {grey(0), grey(41), grey(49), grey(57), grey(66), grey(82), grey(90), grey(99), grey(107)}},
    {"vexa_brakecue", brakecue_module, 4096, 298, 229, 300, 69764, face_palette},
    {"vexa_brakecue", brakecue_module, 8192, 248, 83, 248, 21648, face_palette},
    {"vexa_brakecue", brakecue_module, 8195, 248, 83, 248, 21648,
     {rgb(255, 165, 8), rgb(255, 181, 41), rgb(255, 189, 66), rgb(255, 189, 74), rgb(255, 198, 99), rgb(255, 206, 115),
      rgb(255, 206, 123), rgb(255, 214, 140), rgb(255, 222, 140), rgb(255, 222, 156), white}},
    {"vexa_brakecue", brakecue_module, 12288, 278, 81, 280, 23744, face_palette},
    {"vexa_brakecue", brakecue_module, 12291, 278, 81, 280, 23744,
     {rgb(33, 140, 24), rgb(66, 156, 57), rgb(90, 173, 82), rgb(115, 181, 107), rgb(132, 198, 123), rgb(132, 198, 132),
      rgb(148, 206, 148), rgb(156, 206, 148), rgb(165, 214, 165), rgb(181, 222, 173), white}},
};

// A version block as the host reads it, with the same reader.
VersionBlock parse_version(const std::vector<uint8_t>& block) {
    VersionBlock root;
    std::string error;
    REQUIRE_MESSAGE(parse_version_block(block.data(), block.size(), &root, &error), error);
    return root;
}

// The children's keys in order, comma-separated.
std::string child_keys(const VersionBlock& node) {
    std::string keys;
    for (const VersionBlock& child : node.children) keys += (keys.empty() ? "" : ", ") + child.key;
    return keys;
}

}  // namespace

TEST_CASE("each module holds exactly its bitmaps and the version block, all in U.S. English") {
    const std::set<ResourceKey> levelwin = {{2, 4096, 1033}, {16, 1, 1033}};
    const std::set<ResourceKey> brakecue = {{2, 4096, 1033},  {2, 8192, 1033},  {2, 8195, 1033},
                                            {2, 12288, 1033}, {2, 12291, 1033}, {16, 1, 1033}};
    CHECK_MESSAGE(resource_set(levelwin_module()) == levelwin, "vexa_levelwin holds ",
                  keys_text(resource_set(levelwin_module())), "; expected ", keys_text(levelwin));
    CHECK_MESSAGE(resource_set(brakecue_module()) == brakecue, "vexa_brakecue holds ",
                  keys_text(resource_set(brakecue_module())), "; expected ", keys_text(brakecue));
}

TEST_CASE("every bitmap is an 8-bit bottom-up DIB with its own palette, as the host loads them") {
    for (const BitmapCase& c : bitmap_cases) {
        INFO(std::string(c.module_name), " bitmap ", c.id);
        HRSRC found = FindResourceA(c.module(), MAKEINTRESOURCEA(c.id), MAKEINTRESOURCEA(2));
        REQUIRE(found);
        CHECK_EQ(SizeofResource(c.module(), found), c.resource_size);
        const Dib dib = load_bitmap(c.module(), c.id);
        const BITMAPINFOHEADER& h = dib.header;
        CHECK_EQ(h.biSize, 40u);
        CHECK_EQ(h.biWidth, c.width);
        CHECK_EQ(h.biHeight, c.height);  // positive: bottom-up
        CHECK_EQ(h.biPlanes, 1);
        CHECK_EQ(h.biBitCount, 8);
        CHECK_EQ(h.biCompression, DWORD(BI_RGB));
        CHECK_EQ(h.biSizeImage, DWORD(c.stride * c.height));
        CHECK_EQ(h.biXPelsPerMeter, 0);
        CHECK_EQ(h.biYPelsPerMeter, 0);
        CHECK_EQ(h.biClrUsed, 256u);
        CHECK_EQ(h.biClrImportant, 256u);
        CHECK_EQ(dib.stride(), c.stride);

        // The picture's colours in ascending 0x00RRGGBB order, then white to the end.
        for (int i = 0; i < 256; ++i) {
            const uint32_t expected = size_t(i) < c.palette.size() ? c.palette[size_t(i)] : white;
            if (dib.palette(i) != expected)
                FAIL_CHECK("palette entry ", i, " is ", colour_text(dib.palette(i)), ", expected ",
                           colour_text(expected));
            if (dib.entry(i).rgbReserved != 0)
                FAIL_CHECK("palette entry ", i, " has reserved byte ", int(dib.entry(i).rgbReserved), ", expected 0");
        }

        int padding_misses = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = c.width; x < c.stride; ++x) padding_misses += dib.row(y)[x] != 0;
        CHECK_MESSAGE(padding_misses == 0, padding_misses, " fill bytes at the rows' ends are not zero");
    }
}

TEST_CASE("both modules carry the same version block, as tabled") {
    const std::vector<uint8_t> levelwin = resource_bytes(levelwin_module(), MAKEINTRESOURCEA(16), 1);
    const std::vector<uint8_t> brakecue = resource_bytes(brakecue_module(), MAKEINTRESOURCEA(16), 1);
    REQUIRE_FALSE(levelwin.empty());
    CHECK_MESSAGE(levelwin == brakecue, "the blocks differ: ", levelwin.size(), " and ", brakecue.size(), " bytes");

    const VersionBlock root = parse_version(levelwin);
    CHECK_EQ(root.key, "VS_VERSION_INFO");
    REQUIRE_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    CHECK_EQ(fixed.dwSignature, 0xFEEF04BDu);
    CHECK_EQ(fixed.dwStrucVersion, 0x00010000u);
    CHECK_EQ(fixed.dwFileVersionMS, 0x00010000u);
    CHECK_EQ(fixed.dwFileVersionLS, 0u);
    CHECK_EQ(fixed.dwProductVersionMS, 0x00010000u);
    CHECK_EQ(fixed.dwProductVersionLS, 0u);
    CHECK_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    CHECK_EQ(fixed.dwFileFlags, 0u);
    CHECK_EQ(fixed.dwFileOS, 0x00010004u);
    CHECK_EQ(fixed.dwFileType, 1u);  // VFT_APP
    CHECK_EQ(fixed.dwFileSubtype, 0u);
    CHECK_EQ(fixed.dwFileDateMS, 0u);
    CHECK_EQ(fixed.dwFileDateLS, 0u);

    REQUIRE_EQ(child_keys(root), "StringFileInfo, VarFileInfo");
    const VersionBlock& strings = root.children[0];
    REQUIRE_EQ(child_keys(strings), "040904b0");
    const VersionBlock& table = strings.children[0];
    REQUIRE_EQ(child_keys(table),
               "CompanyName, FileDescription, FileVersion, LegalCopyright, ProductName, ProductVersion");
    for (const VersionBlock& entry : table.children) {
        INFO("entry ", entry.key);
        CHECK(entry.text);
        CHECK_FALSE(version_text(entry).empty());
    }
    CHECK_EQ(version_text(table.children[1]), "Flight Simulator 98 Gauge");
    CHECK_EQ(version_text(table.children[2]), "1.0.0");
    CHECK_EQ(version_text(table.children[5]), "1.0.0");

    const VersionBlock& vars = root.children[1];
    REQUIRE_EQ(child_keys(vars), "Translation");
    const std::vector<uint8_t> translation = {0x09, 0x04, 0xB0, 0x04};  // 0x0409, code page 1200
    CHECK_MESSAGE(vars.children[0].value == translation, "Translation holds ", vars.children[0].value.size(),
                  " bytes, not 0x0409 and 1200");
}
