// Drawing (see window_compose.h).
#include "window_compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace panelhost {

namespace {

using Span = ScaledPicture::Span;

void spans_of(int from, int to, double step, int limit, std::vector<Span>& spans, std::vector<double>& shares) {
    for (int x = from; x < to; ++x) {
        const double low = x * step, high = (x + 1) * step;
        Span s{int(low), std::min<int>(int(std::ceil(high)), limit), shares.size()};
        for (int u = s.begin; u < s.end; ++u) shares.push_back(std::min<double>(high, u + 1) - std::max<double>(low, u));
        spans.push_back(s);
    }
}

// For each source column (or row), the output ones whose spans take from it.
std::vector<std::pair<int, int>> users_of(const std::vector<Span>& spans, int limit) {
    std::vector<std::pair<int, int>> users(size_t(limit), {0, 0});
    for (size_t x = 0; x < spans.size(); ++x)
        for (int u = spans[x].begin; u < spans[x].end; ++u) {
            std::pair<int, int>& p = users[size_t(u)];
            if (p.first == p.second) p.first = int(x);
            p.second = int(x) + 1;
        }
    return users;
}

// The value rounded to a double: on x87 it passes through memory, as a value passed to a
// function would.
inline double as_double(long double v) {
    double d = static_cast<double>(v);
    asm("" : "+m"(d));
    return d;
}

// The nearest whole of a non-negative channel quotient, halves up, without converting
// through a truncating store (which on x87 switches the rounding mode twice).
inline uint32_t round_channel(double q) {
    const double nearest = std::rint(q);  // exact; halves to even
    uint64_t bits = 0;
    const double biased = as_double(nearest + 0x1.8p52);  // exact: the whole in the low bits
    std::memcpy(&bits, &biased, sizeof bits);
    return uint32_t(bits) + (q - nearest == 0.5 ? 1u : 0u);
}

// memcmp's answer for short runs, four bytes at a time (the C runtime's compares a byte at a time).
bool same_bytes(const uint8_t* a, const uint8_t* b, int n) {
    int i = 0;
    for (uint32_t x, y; i + 4 <= n; i += 4) {
        std::memcpy(&x, a + i, 4), std::memcpy(&y, b + i, 4);
        if (x != y) return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

// Each output pixel from its spans. The sums are kept in extended precision, the red
// channel's quotient taken of them, the green and blue channels' of the sums rounded to
// doubles: the arithmetic pictures were first made with, kept so that they stay the same
// pixel for pixel.
void ScaledPicture::rescale(const Box& area) {
    const bool all = stale_.empty();
    for (int y = area.top; y < area.bottom; ++y) {
        const Span& row = rows_[size_t(y)];
        for (int x = area.left; x < area.right; ++x) {
            const size_t o = size_t(y) * size_t(scaled_.width) + size_t(x);
            if (!all && !stale_[o]) continue;
            const Span& column = columns_[size_t(x)];
            long double weight = 0, clear = 0, r = 0, g = 0, b = 0;
            for (int v = row.begin; v < row.end; ++v) {
                const double wy = row_shares_[row.share + size_t(v - row.begin)];
                const size_t line = size_t(v) * size_t(source_.width);
                for (int u = column.begin; u < column.end; ++u) {
                    const long double w = static_cast<long double>(wy) * column_shares_[column.share + size_t(u - column.begin)];
                    if (w <= 0) continue;
                    const size_t i = line + size_t(u);
                    if (source_clear_[i]) {
                        clear += w;
                        continue;
                    }
                    const uint32_t c = source_.pixels[i];
                    weight += w;
                    r += w * (c >> 16 & 0xFF), g += w * (c >> 8 & 0xFF), b += w * (c & 0xFF);
                }
            }
            if (clear > weight || weight == 0) {
                scaled_.pixels[o] = 0;
                scaled_mask_[o] = 1;
                continue;
            }
            const double whole = as_double(weight);
            scaled_.pixels[o] = round_channel(as_double(r / weight)) << 16 | round_channel(as_double(as_double(g) / whole)) << 8 |
                                round_channel(as_double(as_double(b) / whole));
            scaled_mask_[o] = 0;
        }
    }
}

Box ScaledPicture::update(const Picture& picture, const std::vector<uint8_t>& given_mask, int width, int height, const Box* changed) {
    const int sw = picture.width, sh = picture.height;
    // A mask shorter than the picture leaves the rest opaque.
    const std::vector<uint8_t>* full = &given_mask;
    if (given_mask.size() < picture.pixels.size()) {
        padded_ = given_mask;
        padded_.resize(picture.pixels.size(), 0);
        full = &padded_;
    }
    const uint8_t* mask = full->data();
    const bool unscaled = width == sw && height == sh;
    if (!made_ || source_.width != sw || source_.height != sh || scaled_.width != width || scaled_.height != height) {
        made_ = true, filled_ = false;
        source_ = picture;
        source_mask_.resize(picture.pixels.size());
        source_clear_.resize(picture.pixels.size());
        for (size_t i = 0; i < source_clear_.size(); ++i) {
            source_mask_[i] = mask[i];
            source_clear_[i] = mask[i] && picture.pixels[i] == 0;
        }
        if (unscaled) {
            scaled_ = source_;
            scaled_mask_ = source_clear_;
            return {0, 0, width, height};
        }
        scaled_ = Picture(width, height);
        scaled_mask_.assign(size_t(width) * size_t(height), 0);
        columns_.clear(), rows_.clear(), column_shares_.clear(), row_shares_.clear();
        spans_of(0, width, double(sw) / width, sw, columns_, column_shares_);
        spans_of(0, height, double(sh) / height, sh, rows_, row_shares_);
        column_users_ = users_of(columns_, sw);
        row_users_ = users_of(rows_, sh);
        stale_.clear();
        rescale({0, 0, width, height});
        return {0, 0, width, height};
    }

    // Only the pixels that differ from the last source, and the output pixels that take from them.
    const Box look = changed ? crossed(*changed, {0, 0, sw, sh}) : Box{0, 0, sw, sh};
    if (!unscaled) stale_.assign(scaled_mask_.size(), 0);
    Box made;
    for (int v = look.top; v < look.bottom; ++v) {
        const size_t line = size_t(v) * size_t(sw);
        const uint32_t* now = picture.pixels.data() + line;
        const uint8_t* now_mask = mask + line;
        const uint32_t* was = source_.pixels.data() + line;
        const uint8_t* was_mask = source_mask_.data() + line;
        // The row's differing pixels lie in [low, high): found by the pixels, the masks'
        // bytes compared whole, as they seldom change.
        int low = look.left, high = look.right;
        while (low < high && now[low] == was[low]) ++low;
        while (high > low && now[high - 1] == was[high - 1]) --high;
        if (!same_bytes(now_mask + look.left, was_mask + look.left, low - look.left) ||
            !same_bytes(now_mask + high, was_mask + high, look.right - high))
            low = look.left, high = look.right;
        for (int u = low; u < high; ++u) {
            const uint32_t c = now[u];
            const bool m = now_mask[u] != 0;
            if (c == was[u] && m == (was_mask[u] != 0)) continue;
            const size_t i = line + size_t(u);
            const uint8_t cl = m && c == 0;
            source_.pixels[i] = c, source_mask_[i] = now_mask[u], source_clear_[i] = cl;
            if (unscaled) {
                scaled_.pixels[i] = c, scaled_mask_[i] = cl;
                made = joined(made, {u, v, u + 1, v + 1});
                continue;
            }
            const auto [x0, x1] = column_users_[size_t(u)];
            const auto [y0, y1] = row_users_[size_t(v)];
            for (int y = y0; y < y1; ++y) std::memset(&stale_[size_t(y) * size_t(width) + size_t(x0)], 1, size_t(x1 - x0));
            made = joined(made, {x0, y0, x1, y1});
        }
    }
    if (!unscaled && !made.empty()) rescale(made);
    return made;
}

Box ScaledPicture::fill(int width, int height, uint32_t colour) {
    if (filled_ && scaled_.width == width && scaled_.height == height && (scaled_.pixels.empty() || scaled_.pixels[0] == colour))
        return {};
    filled_ = true, made_ = false;
    scaled_ = Picture(width, height, colour);
    scaled_mask_.assign(scaled_.pixels.size(), 0);
    return {0, 0, width, height};
}

void scale_picture(const Picture& picture, const std::vector<uint8_t>& mask, int width, int height, Picture* out,
                   std::vector<uint8_t>* out_mask) {
    ScaledPicture scaled;
    scaled.update(picture, mask, width, height, nullptr);
    *out = scaled.picture();
    *out_mask = scaled.mask();
}

namespace {

// place_picture, drawing only the window pixels inside clip.
void place_in(Picture& window, const Picture& picture, const std::vector<uint8_t>& mask, int x, int y, const Box& clip) {
    const Box to = crossed(crossed({x, y, x + picture.width, y + picture.height}, clip), {0, 0, window.width, window.height});
    if (to.empty()) return;
    const bool masked = mask.size() >= picture.pixels.size();
    for (int wy = to.top; wy < to.bottom; ++wy) {
        const size_t row = size_t(wy - y) * size_t(picture.width);
        const uint32_t* from = picture.pixels.data() + row;
        uint32_t* out = window.pixels.data() + size_t(wy) * size_t(window.width);
        for (int u = to.left - x; u < to.right - x; ++u) {
            const size_t i = row + size_t(u);
            if (!((masked || i < mask.size()) && mask[i] && from[u] == 0)) out[x + u] = from[u];
        }
    }
}

}  // namespace

void place_picture(Picture& window, const Picture& picture, const std::vector<uint8_t>& mask, int x, int y) {
    place_in(window, picture, mask, x, y, {0, 0, window.width, window.height});
}

void WindowComposer::compose(Picture& window, const Picture& backdrop, const std::vector<Layer>& layers) {
    const Box whole{0, 0, backdrop.width, backdrop.height};
    // Each layer's box as placed, uncut: a layer moved within a box cut the same changes it too.
    std::vector<Box> shown(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        const Layer& l = layers[i];
        shown[i] = {l.x, l.y, l.x + l.picture->width, l.y + l.picture->height};
    }
    const bool kept = window_ && window_ == window.pixels.data() && backdrop_ == backdrop.pixels.data() && width_ == backdrop.width &&
                      height_ == backdrop.height && window.width == width_ && window.height == height_ && shown_.size() == layers.size();
    if (!kept) {
        window = backdrop;
        for (const Layer& l : layers) place_picture(window, *l.picture, *l.mask, l.x, l.y);
    } else {
        damage_.clear();
        for (size_t i = 0; i < layers.size(); ++i) {
            const Layer& l = layers[i];
            if (shown[i] != shown_[i]) {
                damage_.push_back(crossed(shown_[i], whole));
                damage_.push_back(crossed(shown[i], whole));
            } else if (!l.changed.empty()) {
                damage_.push_back(crossed(crossed({l.x + l.changed.left, l.y + l.changed.top, l.x + l.changed.right, l.y + l.changed.bottom},
                                                  shown[i]),
                                          whole));
            }
        }
        for (const Box& d : damage_) {
            if (d.empty()) continue;
            for (int y = d.top; y < d.bottom; ++y)
                std::memcpy(&window.at(d.left, y), backdrop.pixels.data() + size_t(y) * size_t(width_) + size_t(d.left),
                            size_t(d.right - d.left) * sizeof(uint32_t));
            for (size_t i = 0; i < layers.size(); ++i)
                if (!crossed(shown[i], d).empty()) place_in(window, *layers[i].picture, *layers[i].mask, layers[i].x, layers[i].y, d);
        }
    }
    shown_ = std::move(shown);
    window_ = window.pixels.data(), backdrop_ = backdrop.pixels.data();
    width_ = backdrop.width, height_ = backdrop.height;
}

}  // namespace panelhost
