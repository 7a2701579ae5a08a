// Drawing (see bitmap.h).
#include "bitmap.h"

#include "byte_reader.h"

namespace panelhost {
namespace {

// Where the parts of a bitmap lie, in bytes from the start of its header; stride is the length of
// one stored row. Use it only when layout returned an empty string, because the last size check
// comes after the fields are filled.
struct Layout {
    int width, height;
    bool top_down;
    uint16_t bits;
    uint32_t colours;
    size_t palette_at, pixels_at, stride;
};

std::string layout(const uint8_t* d, size_t size, Layout* out) {
    if (size < 40) return "bitmap of " + std::to_string(size) + " bytes is shorter than its 40-byte header";
    const ByteReader header(d, size);
    const uint32_t header_size = header.u32(0);
    const int32_t width = header.i32(4);
    const int32_t stored_height = header.i32(8);
    const uint16_t bits = header.u16(14);
    const uint32_t compression = header.u32(16);
    uint32_t colours = header.u32(32);
    if (header_size < 40 || header_size > size) return "bitmap header size " + std::to_string(header_size) + " is not 40 to " + std::to_string(size);
    if (compression != 0) return "compressed bitmap (compression " + std::to_string(compression) + ")";
    if (width <= 0 || width > max_bitmap_side || stored_height == 0 || stored_height < -max_bitmap_side ||
        stored_height > max_bitmap_side)
        return "bitmap of " + std::to_string(width) + " x " + std::to_string(stored_height) + " pixels (the host takes 1 to " +
               std::to_string(max_bitmap_side) + " each way)";
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return "bitmap of " + std::to_string(bits) + " bits per pixel (1, 4, 8, 24 or 32)";
    // A count of 0, or one larger than the depth can index, means a full palette: 4 bits with 0
    // colours gives 16.
    if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
    if (bits > 8) colours = 0;
    out->width = width;
    out->height = stored_height < 0 ? -stored_height : stored_height;
    out->top_down = stored_height < 0;
    out->bits = bits;
    out->colours = colours;
    out->palette_at = header_size;
    out->pixels_at = header_size + 4 * size_t(colours);
    // Each stored row is padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 +
    // 31) / 32 = 4 words, so 16 bytes.
    out->stride = (size_t(width) * bits + 31) / 32 * 4;
    const size_t need = out->pixels_at + out->stride * size_t(out->height);
    if (need > size) return "bitmap needs " + std::to_string(need) + " bytes and its resource holds " + std::to_string(size);
    return "";
}

}  // namespace

std::string dib_problem(const uint8_t* dib, size_t size) {
    Layout l;
    return layout(dib, size, &l);
}

bool decode_dib(const std::vector<uint8_t>& dib, Picture* out) {
    Layout l;
    if (!layout(dib.data(), dib.size(), &l).empty()) return false;
    const uint8_t* d = dib.data();
    Picture frame(l.width, l.height);
    for (int y = 0; y < l.height; ++y) {
        // Unless the stored height was negative, the first stored row is the bottom one: with 10
        // rows, picture row 0 comes from stored row 9.
        const uint8_t* row = d + l.pixels_at + l.stride * size_t(l.top_down ? y : l.height - 1 - y);
        for (int x = 0; x < l.width; ++x) {
            uint32_t rgb;
            if (l.bits <= 8) {
                const size_t bit = size_t(x) * l.bits;
                // The leftmost pixel sits in the highest bits of a byte: at 4 bits, x = 3 starts
                // at bit 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and masked with 15.
                const uint32_t index = (row[bit / 8] >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1);
                // A palette may be shorter than the depth allows, and dib_problem does not look at
                // pixels, so an index past it is found only here.
                if (index >= l.colours) return false;
                const uint8_t* q = d + l.palette_at + 4 * index;  // blue, green, red, 0
                rgb = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
            } else {
                const uint8_t* p = row + size_t(x) * (l.bits / 8);
                rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
            frame.at(x, y) = rgb;
        }
    }
    *out = std::move(frame);
    return true;
}

}  // namespace panelhost
