// What each module carries as resources, and the form of every bitmap and of the
// version block, read back through the Windows resource API.
#include <doctest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "module_resources.h"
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

// One node of a version block: length, value length, type, key, value, children.
struct VersionNode {
    std::wstring key;
    std::vector<uint8_t> value;
    bool text;
    std::vector<VersionNode> children;
};

size_t align4(size_t at) { return (at + 3) & ~size_t(3); }

VersionNode parse_version_node(const uint8_t* block, size_t at, size_t end) {
    WORD length, value_length, type;
    REQUIRE_MESSAGE(at + 6 <= end, "a version node at byte ", at, " runs past its parent at ", end);
    std::memcpy(&length, block + at, 2);
    std::memcpy(&value_length, block + at + 2, 2);
    std::memcpy(&type, block + at + 4, 2);
    REQUIRE_MESSAGE(at + length <= end, "the version node at byte ", at, " is ", length, " bytes, past ", end);
    VersionNode node{{}, {}, type == 1, {}};
    size_t p = at + 6;
    for (wchar_t c; std::memcpy(&c, block + p, 2), p += 2, c != 0;) node.key += c;
    p = align4(p);
    const size_t value_bytes = node.text ? value_length * 2u : value_length;
    node.value.assign(block + p, block + p + value_bytes);
    p = align4(p + value_bytes);
    while (p < at + length) {
        node.children.push_back(parse_version_node(block, p, at + length));
        WORD child_length;
        std::memcpy(&child_length, block + p, 2);
        p = align4(p + child_length);
    }
    return node;
}

std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

std::string text_value(const VersionNode& node) {
    std::wstring text(reinterpret_cast<const wchar_t*>(node.value.data()), node.value.size() / 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return narrow(text);
}

// The children's keys in order, comma-separated.
std::string child_keys(const VersionNode& node) {
    std::string keys;
    for (const VersionNode& child : node.children) keys += (keys.empty() ? "" : ", ") + narrow(child.key);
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

    const VersionNode root = parse_version_node(levelwin.data(), 0, levelwin.size());
    CHECK_EQ(narrow(root.key), "VS_VERSION_INFO");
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
    const VersionNode& strings = root.children[0];
    REQUIRE_EQ(child_keys(strings), "040904b0");
    const VersionNode& table = strings.children[0];
    REQUIRE_EQ(child_keys(table),
               "CompanyName, FileDescription, FileVersion, LegalCopyright, ProductName, ProductVersion");
    for (const VersionNode& entry : table.children) {
        INFO("entry ", narrow(entry.key));
        CHECK(entry.text);
        CHECK_FALSE(text_value(entry).empty());
    }
    CHECK_EQ(text_value(table.children[1]), "Flight Simulator 98 Gauge");
    CHECK_EQ(text_value(table.children[2]), "1.0.0");
    CHECK_EQ(text_value(table.children[5]), "1.0.0");

    const VersionNode& vars = root.children[1];
    REQUIRE_EQ(child_keys(vars), "Translation");
    const std::vector<uint8_t> translation = {0x09, 0x04, 0xB0, 0x04};  // 0x0409, code page 1200
    CHECK_MESSAGE(vars.children[0].value == translation, "Translation holds ", vars.children[0].value.size(),
                  " bytes, not 0x0409 and 1200");
}
