// What the host takes from a module's bytes before it draws or sizes anything: bitmap
// headers against the resource's bytes and the host's limits, and version blocks whose
// lengths lie. Natively, under the sanitizers, so that a read past the bytes shows.
#include <doctest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap.h"
#include "version_block.h"

using panelhost::decode_dib;
using panelhost::dib_problem;
using panelhost::Picture;

namespace {

// Both writers copy the value in the machine's own byte order and check nothing: the vector must
// already hold the bytes written, since &b[at] does not grow it.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }

// An 8-bit bottom-up bitmap of 3 x 2 pixels with a 2-colour palette: red, then blue.
std::vector<uint8_t> small_bitmap() {
    // 40 bytes of header, 8 of palette (2 entries of 4) and 2 rows of 4 come to 56, the size a
    // refusal message below quotes.
    std::vector<uint8_t> b(40 + 8 + 2 * 4, 0);
    put32(b, 0, 40);
    put32(b, 4, 3);
    put32(b, 8, 2);
    put16(b, 12, 1);
    put16(b, 14, 8);
    // Two colours used. Left at 0, an 8-bit bitmap has a full 256-entry palette, and the rows
    // would no longer start at byte 48.
    put32(b, 32, 2);
    put32(b, 40, 0x00FF0000);  // blue, green, red, 0: red
    put32(b, 44, 0x000000FF);  // blue
    const uint8_t rows[8] = {0, 1, 0, 0, 1, 1, 1, 0};  // bottom row first, 4-byte strides
    memcpy(&b[48], rows, 8);
    return b;
}

}  // namespace

TEST_CASE("a well-formed bitmap decodes to its pixels, top row first") {
    Picture f;
    REQUIRE(dib_problem(small_bitmap().data(), small_bitmap().size()) == "");
    REQUIRE(decode_dib(small_bitmap(), &f));
    CHECK(f.width == 3);
    CHECK(f.height == 2);
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    // The stored row 0, 1, 0 is the bottom one and becomes red, blue, red at the end; 1, 1, 1 is
    // the top. The fourth byte of each row is padding and must not show up as a pixel.
    const uint32_t expected[] = {blue, blue, blue, red, blue, red};
    for (int i = 0; i < 6; ++i) CHECK_MESSAGE(f.pixels[size_t(i)] == expected[i], "pixel " << i << " is " << f.pixels[size_t(i)]);
}

TEST_CASE("a bitmap that lies about itself is refused before anything is allocated") {
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* says;  // empty: it reads, but does not decode
    } cases[] = {
        {"cut to its header's half", [](auto& b) { b.resize(20); }, "shorter than its 40-byte header"},
        {"a header size past the bytes", [](auto& b) { put32(b, 0, 4000); }, "bitmap header size 4000"},
        {"100000 pixels wide", [](auto& b) { put32(b, 4, 100000); }, "(the host takes 1 to 8192 each way)"},
        {"negative width", [](auto& b) { put32(b, 4, uint32_t(-3)); }, "the host takes 1 to 8192"},
        {"no height", [](auto& b) { put32(b, 8, 0); }, "the host takes 1 to 8192"},
        {"8192 x 8192 in 56 bytes", [](auto& b) { put32(b, 4, 8192), put32(b, 8, 8192); }, "bitmap needs 67108912 bytes"},
        {"rows past the bytes", [](auto& b) { put32(b, 8, 3); }, "and its resource holds 56"},
        {"16 bits a pixel", [](auto& b) { put16(b, 14, 16); }, "16 bits per pixel"},
        {"compressed", [](auto& b) { put32(b, 16, 1); }, "compressed bitmap"},
        {"a pixel past the palette", [](auto& b) { b[48] = 7; }, ""},
    };
    // Each case damages its own copy of the 56 good bytes. By the header's claims, 8192 x 8192
    // needs 48 + 67108864 = 67108912 bytes, and a third row makes 48 + 3 * 4 = 60, four more than
    // there are.
    for (const auto& c : cases) {
        INFO(c.what);
        std::vector<uint8_t> b = small_bitmap();
        c.change(b);
        const std::string problem = dib_problem(b.data(), b.size());
        // An empty says is the palette case: index 7 in a 2-colour palette is not a header fault,
        // so dib_problem must find nothing and decode_dib must still refuse.
        if (*c.says) CHECK_MESSAGE(problem.find(c.says) != std::string::npos, "said '" << problem << "', expected '" << c.says << "'");
        else CHECK_MESSAGE(problem.empty(), "said '" << problem << "'");
        Picture f;
        CHECK_FALSE(decode_dib(b, &f));
    }
}

namespace {

// A block: length, value length, type, key, value, children, each on 32-bit boundaries.
std::vector<uint8_t> block(const char* key, const std::vector<uint8_t>& value, bool text, const std::vector<std::vector<uint8_t>>& children) {
    // Six bytes are held open for three 16-bit words, which can only be filled in once the value
    // and children are in place and the total is known.
    std::vector<uint8_t> b(6, 0);
    for (const char* c = key; *c; ++c) b.push_back(uint8_t(*c)), b.push_back(0);
    b.push_back(0), b.push_back(0);
    while (b.size() % 4) b.push_back(0);
    b.insert(b.end(), value.begin(), value.end());
    while (b.size() % 4) b.push_back(0);
    for (const auto& child : children) {
        b.insert(b.end(), child.begin(), child.end());
        while (b.size() % 4) b.push_back(0);
    }
    // The length takes in the children and the padding. The word is 16 bits, so a block must stay
    // under 65536 bytes.
    put16(b, 0, uint16_t(b.size()));
    // Text values are counted in 16-bit units, others in bytes: "Vexa" with its terminator is 10
    // bytes and is written as 5.
    put16(b, 2, uint16_t(text ? value.size() / 2 : value.size()));
    put16(b, 4, text ? 1 : 0);
    return b;
}

std::vector<uint8_t> utf16(const char* s) {
    std::vector<uint8_t> v;
    for (; *s; ++s) v.push_back(uint8_t(*s)), v.push_back(0);
    v.push_back(0), v.push_back(0);
    return v;
}

}  // namespace

TEST_CASE("a version block reads back as written") {
    const auto bytes = block("VS_VERSION_INFO", std::vector<uint8_t>(52, 0xAB), false,
                             {block("StringFileInfo", {}, true, {block("040904b0", {}, true, {block("ProductName", utf16("Vexa"), true, {})})})});
    VersionBlock root;
    std::string error;
    REQUIRE_MESSAGE(parse_version_block(bytes.data(), bytes.size(), &root, &error), error);
    CHECK(root.key == "VS_VERSION_INFO");
    CHECK(root.value.size() == 52);
    // REQUIRE ends the test here if a level is missing, before the indexing below could read past
    // an empty vector.
    REQUIRE(root.children.size() == 1);
    REQUIRE(root.children[0].children.size() == 1);
    const VersionBlock& name = root.children[0].children[0].children.at(0);
    CHECK(name.key == "ProductName");
    CHECK(version_text(name) == "Vexa");
}

TEST_CASE("a version block whose lengths lie is refused, not read past") {
    // Root header 6, key 30 and terminator 2 make 38, padded to 40: that is where the child
    // starts, and the offset one case overwrites with 0x400. The whole block is 76 bytes.
    const auto good = block("VS_VERSION_INFO", {}, false, {block("StringFileInfo", {}, true, {})});
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* says;
    } cases[] = {
        {"longer than its bytes", [](auto& b) { put16(b, 0, uint16_t(b.size() + 8)); }, "runs past its parent"},
        {"shorter than a header", [](auto& b) { put16(b, 0, 4); }, "runs past its parent"},
        {"a child longer than its parent", [](auto& b) { put16(b, 40, 0x400); }, "runs past its parent"},
        {"a key without its end", [](auto& b) { std::fill(b.begin() + 6, b.end(), uint8_t('A')); }, "key has no end"},
        {"cut to four bytes", [](auto& b) { b.resize(4); }, "header runs past its parent"},
    };
    for (const auto& c : cases) {
        INFO(c.what);
        std::vector<uint8_t> b = good;
        c.change(b);
        VersionBlock root;
        std::string error;
        CHECK_FALSE(parse_version_block(b.data(), b.size(), &root, &error));
        CHECK_MESSAGE(error.find(c.says) != std::string::npos, "said '" << error << "', expected '" << c.says << "'");
    }
}
