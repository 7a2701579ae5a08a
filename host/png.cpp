/*
 * Turns 32-bit pixels into the bytes of a PNG file. encode_png counts the colours, builds the rows
 * as palette indices or RGB, and wraps header, palette and compressed rows as chunks, each closed
 * by a crc32. zlib_compress finds repeats through hash chains and sends them through match, the
 * rest through literal_or_length, into a BitWriter that packs the bits; the adler32 of the
 * uncompressed data comes last. Output is appended as it is made, so the order of the calls is the
 * order of the stream.
 */
#include "png.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace panelhost {
namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers the four type letters and the data. start
// is kept as an offset, because the inserts may move the vector's storage.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32(out.data() + start, out.size() - start));
}

// Deflate writes its bits from the least significant end of each byte.
struct BitWriter {
    std::vector<uint8_t>& out;
    uint32_t buffer = 0;
    int count = 0;
    // Fewer than 8 bits are left over between calls, so n may be up to 24 without overflowing the
    // buffer. Bits of value above its n would spill into what follows.
    void bits(uint32_t value, int n) {
        buffer |= value << count;
        count += n;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(buffer));
            buffer >>= 8;
            count -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t code, int n) {
        // bits sends the lowest bit first, so the code is mirrored beforehand: 6 in 5 bits, 00110,
        // becomes 01100.
        uint32_t reversed = 0;
        for (int i = 0; i < n; ++i) reversed |= ((code >> i) & 1) << (n - 1 - i);
        bits(reversed, n);
    }
    void flush() {
        if (count > 0) out.push_back(static_cast<uint8_t>(buffer));
        buffer = 0;
        count = 0;
    }
};

void literal_or_length(BitWriter& w, int symbol) {
    if (symbol < 144) w.code(0x30 + symbol, 8);
    else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.code(symbol - 256, 7);
    else w.code(0xC0 + symbol - 280, 8);
}

constexpr int length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Sends the code of the largest base not above the value, then the remainder as extra bits. Length
// 20 is symbol 269 (base 19) and 1 in 2 bits; distance 10 is code 6 (base 9) and 1 in 2 bits. A
// length below 3 or a distance below 1 would run the searches off the front of the tables.
void match(BitWriter& w, int length, int distance) {
    int l = 28;
    while (length_base[l] > length) --l;
    literal_or_length(w, 257 + l);
    w.bits(static_cast<uint32_t>(length - length_base[l]), length_extra[l]);
    int d = 29;
    while (distance_base[d] > distance) --d;
    w.code(static_cast<uint32_t>(d), 5);
    w.bits(static_cast<uint32_t>(distance - distance_base[d]), distance_extra[d]);
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    // Inverting on the way in and out lets a caller pass an earlier result as crc to go on with
    // the next piece of data.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = {0x78, 0x01};  // deflate, 32K window, no dictionary
    BitWriter w{out};
    w.bits(1, 1);  // the one and last block
    w.bits(1, 2);  // fixed Huffman codes
    constexpr int window = 32768, max_length = 258, hash_size = 1 << 15, chain_limit = 64;
    // head holds the latest position with a given hash and previous links each position to the one
    // before it, with -1 ending the chain.
    std::vector<int> head(hash_size, -1), previous(data.size(), -1);
    auto hash = [&](size_t i) { return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (hash_size - 1); };
    auto remember = [&](size_t i) {
        if (i + 2 >= data.size()) return;
        const int h = hash(i);
        previous[i] = head[h];
        head[h] = static_cast<int>(i);
    };
    size_t i = 0;
    while (i < data.size()) {
        int best = 0, best_distance = 0;
        if (i + 2 < data.size()) {
            const int limit = static_cast<int>(std::min<size_t>(max_length, data.size() - i));
            int tries = 0;
            // The nearest candidates come first and only a longer match replaces the best, so
            // equal lengths keep the shorter distance. Hash collisions do no harm, because n
            // counts bytes that really agree. A match may run on past i: ten equal bytes become
            // one literal and a match of length 9 at distance 1.
            for (int j = head[hash(i)]; j >= 0 && int(i) - j <= window && tries < chain_limit; j = previous[size_t(j)], ++tries) {
                int n = 0;
                while (n < limit && data[size_t(j) + size_t(n)] == data[i + size_t(n)]) ++n;
                if (n > best) best = n, best_distance = int(i) - j;
                if (n == limit) break;
            }
        }
        if (best >= 3) {
            match(w, best, best_distance);
            for (int k = 0; k < best; ++k) remember(i + size_t(k));
            i += size_t(best);
        } else {
            literal_or_length(w, data[i]);
            remember(i);
            ++i;
        }
    }
    literal_or_length(w, 256);  // end of block
    // The checksum must start on a whole byte, so the last bits are padded out first.
    w.flush();
    put_u32(out, adler32(data.data(), data.size()));
    return out;
}

std::vector<uint8_t> encode_png(int width, int height, const std::vector<uint32_t>& pixels) {
    std::map<uint32_t, uint8_t> palette;
    for (uint32_t p : pixels) {
        // One colour past 256 is enough to rule out a palette, so counting stops there.
        if (palette.size() > 256) break;
        palette.emplace(p & 0xFFFFFF, 0);
    }
    const bool indexed = palette.size() <= 256;
    std::vector<uint8_t> colours;
    if (indexed) {
        uint8_t index = 0;
        for (auto& [rgb, i] : palette) {
            i = index++;
            colours.insert(colours.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
    }
    // Each row: filter type 0, then a palette index or red, green and blue per pixel.
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (1 + (indexed ? 1 : 3) * size_t(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
            if (indexed) {
                raw.push_back(palette[p]);
            } else {
                raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
            }
        }
    }

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_u32(header, static_cast<uint32_t>(width));
    put_u32(header, static_cast<uint32_t>(height));
    // 8 bits, palette or truecolour, deflate, adaptive filtering (type 0 on every row), no interlace
    header.insert(header.end(), {8, uint8_t(indexed ? 3 : 2), 0, 0, 0});
    put_chunk(out, "IHDR", header);
    if (indexed) put_chunk(out, "PLTE", colours);
    put_chunk(out, "IDAT", zlib_compress(raw));
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace panelhost
