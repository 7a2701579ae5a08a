/*
 * Reads a version resource into a tree by recursion: parse() checks a block's length against its
 * parent's end, takes the key and value, then calls itself for the children in the space left.
 * Offsets count from the start of the bytes throughout, and so does the alignment. The first
 * failure ends the whole parse, with its reason in *error.
 */
#include "version_block.h"

#include "byte_reader.h"

namespace {

// The outermost block has depth 0, so seven levels are accepted.
constexpr int max_depth = 6;

size_t align4(size_t at) { return (at + 3) & ~size_t(3); }

bool parse(const ByteReader& base, size_t at, size_t end, VersionBlock* out, int depth, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = why + " (block at byte " + std::to_string(at) + ")";
        return false;
    };
    if (depth > max_depth) return fail("version blocks nested too deep");
    if (at + 6 > end) return fail("version block header runs past its parent");
    const size_t length = base.u16(at), value_length = base.u16(at + 2);
    out->text = base.u16(at + 4) == 1;
    if (length < 6 || at + length > end) return fail("version block length " + std::to_string(length) + " runs past its parent");
    const size_t block_end = at + length;
    size_t p = at + 6;
    for (;; p += 2) {
        if (p + 2 > block_end) return fail("version block key has no end");
        const uint16_t c = base.u16(p);
        if (!c) break;
        out->key += c < 0x80 ? char(c) : '?';
    }
    p = align4(p + 2);
    // A text value's length counts 16-bit units, a binary one's counts bytes.
    size_t value_bytes = out->text ? value_length * 2 : value_length;
    // Aligning can step past the block's end; without this the subtraction below would wrap.
    if (p > block_end) p = block_end;
    // Some writers count a text value's closing null and some do not: keep what fits.
    if (p + value_bytes > block_end) value_bytes = block_end - p;
    const uint8_t* value = base.at(p, value_bytes);
    out->value.assign(value, value + value_bytes);
    p = align4(p + value_bytes);
    while (p + 6 <= block_end) {
        VersionBlock child;
        if (!parse(base, p, block_end, &child, depth + 1, error)) return false;
        // The child's length was accepted as at least 6, so p always moves forward.
        p = align4(p + base.u16(p));
        out->children.push_back(std::move(child));
    }
    return true;
}

}  // namespace

bool parse_version_block(const uint8_t* bytes, size_t size, VersionBlock* out, std::string* error) {
    *out = VersionBlock{};
    return parse(ByteReader(bytes, size), 0, size, out, 0, error);
}

std::string version_text(const VersionBlock& block) {
    std::string text;
    // An odd last byte is ignored.
    for (size_t i = 0; i + 1 < block.value.size(); i += 2) {
        const uint16_t c = ByteReader(block.value).u16(i);
        if (!c) break;
        text += c < 0x80 ? char(c) : '?';
    }
    return text;
}
