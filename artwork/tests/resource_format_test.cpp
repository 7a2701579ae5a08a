// What each module given carries as resources (the bitmaps its folder's expectations.txt
// lists, and the version block), and the form of every bitmap and of the version block,
// read back through the Windows resource API. Each gauge's own artwork test tables its
// bitmaps' sizes and palettes.
#include <doctest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include "expectations.h"
#include "module_resources.h"
#include "resource_list.h"
#include "test_modules.h"
#include "version_block.h"

namespace {

using ResourceKey = std::tuple<uintptr_t, uintptr_t, WORD>;  // type, ID, language

// A resource named by a string rather than a number shows as type or ID 0.
std::set<ResourceKey> resource_set(HMODULE module) {
    // A set drops enumeration order and repeats, so two modules compare equal whenever they hold
    // the same keys, in whatever order the API lists them.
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

// The bitmap IDs the gauge's expectations.txt lists ("bitmap ID NAME").
std::vector<WORD> expected_bitmaps(const std::string& folder) {
    const GaugeExpectations expected = gauge_expectations(folder);
    std::vector<WORD> ids;
    // A folder without a "bitmap" line gives an empty list, and its module is then expected to
    // hold the version block alone. std::stoul stops at the first character that is not a digit,
    // so "105 NAME" gives 105; a value that does not start with a number makes it throw.
    if (const auto found = expected.find("bitmap"); found != expected.end())
        for (const std::string& value : found->second) ids.push_back(WORD(std::stoul(value)));
    return ids;
}

std::vector<std::string> given_modules() {
    const std::vector<std::string> names = module_names();
    // Without this stop an empty list would let the loops over modules pass with nothing checked,
    // and names[0] in the version test would read past the end.
    REQUIRE_MESSAGE(!names.empty(), "no --module NAME=PATH on the command line");
    return names;
}

// A version block as the host reads it, with the same reader.
VersionBlock parse_version(const std::vector<uint8_t>& block) {
    VersionBlock root;
    std::string error;
    // A block that does not parse ends the test case here with the reader's message, so callers
    // can use the returned tree without a check of their own.
    REQUIRE_MESSAGE(parse_version_block(block.data(), block.size(), &root, &error), error);
    return root;
}

// The children's keys in order, comma-separated.
std::string child_keys(const VersionBlock& node) {
    std::string keys;
    // The separator goes before each key but the first: children A and B give "A, B", no children
    // the empty string.
    for (const VersionBlock& child : node.children) keys += (keys.empty() ? "" : ", ") + child.key;
    return keys;
}

}  // namespace

TEST_CASE("each module holds exactly its bitmaps and the version block, all in U.S. English") {
    for (const std::string& name : given_modules()) {
        // Type 16 is RT_VERSION, type 2 below RT_BITMAP, and 1033 is 0x0409, U.S. English.
        std::set<ResourceKey> expected = {{16, 1, 1033}};
        for (WORD id : expected_bitmaps(name)) expected.insert({2, id, 1033});
        const std::set<ResourceKey> held = resource_set(gauge_module(name.c_str()));
        // Comparing whole sets catches an extra resource as well as a missing one, and a right ID
        // under a wrong language counts as both.
        CHECK_MESSAGE(held == expected, name, " holds ", keys_text(held), "; expected ", keys_text(expected));
    }
}

TEST_CASE("every bitmap is an 8-bit bottom-up DIB with its own palette, as the host loads them") {
    for (const std::string& name : given_modules()) {
        const HMODULE module = gauge_module(name.c_str());
        for (WORD id : expected_bitmaps(name)) {
            INFO(name, " bitmap ", id);
            // The handle is needed for the resource's raw size, checked below against the size the
            // header implies.
            HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
            REQUIRE(found);
            const Dib dib = load_bitmap(module, id);
            const BITMAPINFOHEADER& h = dib.header;
            // DIB rows are padded to a multiple of four bytes, and at 8 bits a pixel is one byte:
            // width 5 gives (5 + 3) & ~3 = 8, width 8 stays 8.
            const int stride = (h.biWidth + 3) & ~3;
            // Header, 256 four-byte palette entries and the rows, with nothing after them: a 5 by
            // 2 bitmap takes 40 + 1024 + 16 = 1080 bytes.
            CHECK_EQ(SizeofResource(module, found), DWORD(40 + 256 * 4 + stride * h.biHeight));
            CHECK_EQ(h.biSize, 40u);
            CHECK_GT(h.biWidth, 0);
            CHECK_GT(h.biHeight, 0);  // positive: bottom-up
            CHECK_EQ(h.biPlanes, 1);
            CHECK_EQ(h.biBitCount, 8);
            CHECK_EQ(h.biCompression, DWORD(BI_RGB));
            CHECK_EQ(h.biSizeImage, DWORD(stride * h.biHeight));
            CHECK_EQ(h.biXPelsPerMeter, 0);
            CHECK_EQ(h.biYPelsPerMeter, 0);
            // The format also lets 0 stand for the full 256 colours; here the count must be
            // written out.
            CHECK_EQ(h.biClrUsed, 256u);
            CHECK_EQ(h.biClrImportant, 256u);
            CHECK_EQ(dib.stride(), stride);

            // The picture's colours in ascending 0x00RRGGBB order, then white (the highest)
            // to the end; each gauge's own artwork test tables the colours.
            for (int i = 0; i < 256; ++i) {
                // Entry 0 has no predecessor. From entry 1 on, a colour equal to or below the one
                // before fails unless both are white, so a repeated black is reported while a tail
                // of whites passes.
                const uint32_t colour = dib.palette(i), before = i > 0 ? dib.palette(i - 1) : 0;
                if (i > 0 && colour <= before && !(colour == white && before == white))
                    FAIL_CHECK("palette entry ", i, " is ", colour_text(colour), ", not above entry ", i - 1, " ",
                               colour_text(before), " nor white after white");
                if (dib.entry(i).rgbReserved != 0)
                    FAIL_CHECK("palette entry ", i, " has reserved byte ", int(dib.entry(i).rgbReserved), ", expected 0");
            }

            // Misses are counted over the whole bitmap to give one message instead of one per
            // byte. At width 5 the bytes at x = 5, 6 and 7 are looked at; a width divisible by
            // four has none.
            int padding_misses = 0;
            for (int y = 0; y < dib.height(); ++y)
                for (int x = dib.width(); x < stride; ++x) padding_misses += dib.row(y)[x] != 0;
            CHECK_MESSAGE(padding_misses == 0, padding_misses, " fill bytes at the rows' ends are not zero");
        }
    }
}

TEST_CASE("every module carries the same version block, as tabled") {
    const std::vector<std::string> names = given_modules();
    const std::vector<uint8_t> first = resource_bytes(gauge_module(names[0].c_str()), MAKEINTRESOURCEA(16), 1);
    // Modules that all lacked the block would otherwise compare equal in the loop below.
    REQUIRE_FALSE(first.empty());
    for (const std::string& name : names) {
        const std::vector<uint8_t> block = resource_bytes(gauge_module(name.c_str()), MAKEINTRESOURCEA(16), 1);
        CHECK_MESSAGE(block == first, "the blocks of ", names[0], " and ", name, " differ: ", first.size(), " and ",
                      block.size(), " bytes");
    }

    // Only the first block is parsed, since the loop above has compared the others with it byte
    // for byte.
    const VersionBlock root = parse_version(first);
    CHECK_EQ(root.key, "VS_VERSION_INFO");
    // The size must be right before the memcpy, which reads that many bytes; copying also avoids
    // relying on the byte vector's alignment.
    REQUIRE_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    CHECK_EQ(fixed.dwSignature, 0xFEEF04BDu);
    CHECK_EQ(fixed.dwStrucVersion, 0x00010000u);
    // The high word is the major version and the low word the minor: 1 and 0, in line with the
    // "1.0.0" strings below.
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

    // This and the key checks below use REQUIRE because the children are then taken by position.
    REQUIRE_EQ(child_keys(root), "StringFileInfo, VarFileInfo");
    const VersionBlock& strings = root.children[0];
    // The key is the language and code page in hexadecimal, 0x0409 and 0x04B0 (1200), the same
    // pair the Translation entry holds.
    REQUIRE_EQ(child_keys(strings), "040904b0");
    const VersionBlock& table = strings.children[0];
    // The fixed order makes children 1, 2 and 5 FileDescription, FileVersion and ProductVersion in
    // the checks after the loop; the other three need only be non-empty.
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
    // Two 16-bit words, low byte first: 09 04 is 0x0409 and B0 04 is 0x04B0.
    const std::vector<uint8_t> translation = {0x09, 0x04, 0xB0, 0x04};  // 0x0409, code page 1200
    CHECK_MESSAGE(vars.children[0].value == translation, "Translation holds ", vars.children[0].value.size(),
                  " bytes, not 0x0409 and 1200");
}
