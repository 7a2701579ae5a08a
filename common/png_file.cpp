/*
 * Turns packed RGB pixels into a PNG held in memory, and builds an animated PNG on a stream out of
 * such images. ApngWriter has png_file() compress each picture it stores, lifts the zlib stream
 * out of the result and wraps it in chunks of its own. The newest stored frame waits in pending_
 * until a different one arrives or finish() runs, because its delay may still grow. previous_
 * holds the pixels the next frame is compared with. Add frames in playing order, then call
 * finish() to fill in the frame count.
 */
#include "png_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<uint8_t> png_file(int width, int height, const std::vector<uint32_t>& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) return {};
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    // The shifts drop the top byte: 0x00102030 becomes the bytes 0x10, 0x20, 0x30.
    for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(append, &out, width, height, 3, rgb.data(), width * 3)) return {};
    return out;
}

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(v >> shift));
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The image data of a PNG png_file() wrote: its IDAT chunks' contents, one zlib stream.
std::vector<uint8_t> image_data(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> data;
    // Starts after the 8-byte signature. Each chunk spends 12 bytes besides its contents: length,
    // type and CRC, 4 each. An empty png yields empty data.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = get32(&png[at]);
        if (memcmp(&png[at + 4], "IDAT", 4) == 0) data.insert(data.end(), &png[at + 8], &png[at + 8 + length]);
        at += 12 + length;
    }
    return data;
}

}  // namespace

ApngWriter::ApngWriter(std::ostream& out, int width, int height) : out_(out), width_(width), height_(height) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("an animated PNG needs a width and a height of at least 1");
}

void ApngWriter::chunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c;
    put32(c, uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // The CRC covers the type and the contents but not the length, hence the 4 bytes skipped.
    put32(c, stbiw__crc32(c.data() + 4, int(c.size() - 4)));
    out_.write(reinterpret_cast<const char*>(c.data()), std::streamsize(c.size()));
}

void ApngWriter::flush() {
    if (!pending_.held) return;
    const Pending& p = pending_;
    std::vector<uint8_t> fctl;
    // fcTL and fdAT draw on one running number: the first frame takes 0, the second 1 and 2, the
    // third 3 and 4. IDAT carries none.
    put32(fctl, sequence_++);
    for (int v : {p.width, p.height, p.x, p.y}) put32(fctl, uint32_t(v));
    for (uint16_t d : {p.delay_num, p.delay_den}) {
        fctl.push_back(uint8_t(d >> 8));
        fctl.push_back(uint8_t(d));
    }
    fctl.push_back(0);  // dispose: none
    fctl.push_back(0);  // blend: source
    chunk("fcTL", fctl);
    if (frames_ == 0) {
        chunk("IDAT", p.data);
    } else {
        std::vector<uint8_t> fdat;
        put32(fdat, sequence_++);
        fdat.insert(fdat.end(), p.data.begin(), p.data.end());
        chunk("fdAT", fdat);
    }
    ++frames_;
    // Clears held, so another flush() writes nothing until a new frame is pending.
    pending_ = Pending{};
}

void ApngWriter::add_frame(const std::vector<uint32_t>& pixels, uint16_t delay_num, uint16_t delay_den) {
    if (pixels.size() != size_t(width_) * size_t(height_))
        throw std::invalid_argument("a frame of " + std::to_string(pixels.size()) + " pixels, the animation's are " +
                                    std::to_string(width_) + "x" + std::to_string(height_));
    if (delay_den == 0) throw std::invalid_argument("a frame delay's denominator must be more than 0");
    // Both dimensions are at least 1, so an accepted frame is never empty and an empty previous_
    // can only mean that none has come yet.
    if (previous_.empty()) {
        const std::vector<uint8_t> png = png_file(width_, height_, pixels);
        // 33 bytes are the signature (8) and a whole IHDR chunk (25); the 13 bytes of IHDR
        // contents copied below sit at 16 to 28.
        if (png.size() < 33) throw std::runtime_error("the PNG writer wrote no picture");
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out_.write(reinterpret_cast<const char*>(signature), 8);
        chunk("IHDR", std::vector<uint8_t>(png.begin() + 16, png.begin() + 29));
        // Remembered so that finish() can overwrite this acTL chunk in place; both versions carry
        // 8 bytes of contents, so nothing after it moves.
        actl_ = out_.tellp();
        chunk("acTL", std::vector<uint8_t>(8, 0));  // the count, and 0 plays: a loop
        pending_ = {true, 0, 0, width_, height_, delay_num, delay_den, image_data(png)};
        previous_ = pixels;
        return;
    }
    // The rectangle of what changed.
    int left = width_, right = -1, top = height_, bottom = -1;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* now = &pixels[size_t(y) * size_t(width_)];
        const uint32_t* was = &previous_[size_t(y) * size_t(width_)];
        // The top byte is not part of the picture.
        const auto same = [&](int x) { return ((now[x] ^ was[x]) & 0xFFFFFF) == 0; };
        int x = 0;
        while (x < width_ && same(x)) ++x;
        if (x == width_) continue;
        // Needs no lower bound: pixel x differs, so the scan stops there at the latest.
        int last = width_ - 1;
        while (same(last)) --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    // No row differed. The sum below is made in int, so 65535 + 1 compares as 65536 instead of
    // wrapping to 0.
    if (right < 0) {
        if (pending_.delay_den == delay_den && pending_.delay_num + delay_num <= 0xFFFF) {
            pending_.delay_num = uint16_t(pending_.delay_num + delay_num);
            return;
        }
        left = right = top = bottom = 0;
    }
    // The held frame's delay is now final; it must be written before pending_ is replaced.
    flush();
    const int w = right - left + 1, h = bottom - top + 1;
    std::vector<uint32_t> part;
    part.reserve(size_t(w) * size_t(h));
    for (int y = top; y <= bottom; ++y)
        part.insert(part.end(), &pixels[size_t(y) * size_t(width_) + size_t(left)],
                    &pixels[size_t(y) * size_t(width_) + size_t(left)] + w);
    pending_ = {true, left, top, w, h, delay_num, delay_den, image_data(png_file(w, h, part))};
    previous_ = pixels;
}

bool ApngWriter::finish() {
    if (previous_.empty()) throw std::logic_error("an animated PNG needs a frame");
    flush();
    chunk("IEND", {});
    const std::streampos end = out_.tellp();
    std::vector<uint8_t> actl;
    put32(actl, uint32_t(frames_));
    put32(actl, 0);
    out_.seekp(actl_);
    chunk("acTL", actl);
    // Back to the end, so the stream isn't left positioned in the middle of the file.
    out_.seekp(end);
    out_.flush();
    return bool(out_);
}

ApngDelay apng_delay(double rate, int every) {
    // Written as !(rate > 0) so that NaN is refused too.
    if (!(rate > 0) || !std::isfinite(rate) || every < 1) throw std::invalid_argument("a frame delay needs a rate and a step");
    const double seconds = every / rate;
    if (seconds >= 0xFFFF) return {0xFFFF, 1};
    if (seconds <= 1.0 / 0xFFFF) return {1, 0xFFFF};
    // The continued fraction's last convergent with both terms in 16 bits; a whole rate
    // and step give every / rate exactly where that fits.
    uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double x = seconds;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(x);
        // Each convergent is built from the two before it. For 0.4 seconds the terms 0, 2, 2 give
        // 0/1, 1/2, 2/5. The limits above make the first two fit, so the numerator returned is
        // never 0.
        const uint64_t h2 = uint64_t(a) * h1 + h0, k2 = uint64_t(a) * k1 + k0;
        // Too big for 16 bits: h1 / k1 still hold the last convergent that fitted.
        if (h2 > 0xFFFF || k2 > 0xFFFF) break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        // Also stops before the division below meets a remainder of almost zero, which would be
        // rounding noise.
        if (x - a < 1e-9 || std::fabs(double(h1) / double(k1) - seconds) <= seconds * 1e-15) break;
        x = 1 / (x - a);
    }
    return {uint16_t(h1), uint16_t(k1)};
}
