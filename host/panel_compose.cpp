// Drawing (see panel_compose.h).
#include "panel_compose.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

bool parse_backdrop(const std::string& text, Backdrop* out) {
    if (text == "checker") {
        *out = Backdrop{};
        return true;
    }
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *out = Backdrop{false, static_cast<uint32_t>(std::stoul(hex, nullptr, 16))};
    return true;
}

Picture show_through(const Picture& picture, const std::vector<uint8_t>& mask, const Backdrop& backdrop) {
    Picture out = picture;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const size_t i = size_t(y) * size_t(out.width) + size_t(x);
            if (i < mask.size() && mask[i] && out.pixels[i] == 0) out.pixels[i] = backdrop.at(x, y);
        }
    return out;
}

namespace {

// Where one output column (or row) takes its source pixels from: the first and the end
// of its span, and each one's share, the same numbers the pixel loop would work out.
struct Span {
    int begin = 0, end = 0;
    size_t share = 0;  // index of the first share
};

void spans_of(int from, int to, double step, int limit, std::vector<Span>& spans, std::vector<double>& shares) {
    for (int x = from; x < to; ++x) {
        const double low = x * step, high = (x + 1) * step;
        Span s{int(low), std::min<int>(int(std::ceil(high)), limit), shares.size()};
        for (int u = s.begin; u < s.end; ++u) shares.push_back(std::min<double>(high, u + 1) - std::max<double>(low, u));
        spans.push_back(s);
    }
}

// lround for the non-negative channel sums: the nearest whole, halves up. The quotient
// is rounded to a double on its way in, as a call of lround rounds it.
__attribute__((noinline)) uint32_t round_channel(double q) {
    const uint32_t whole = uint32_t(q);
    return q - whole >= 0.5 ? whole + 1 : whole;
}

// Output pixels [x0, x1) x [y0, y1) of scale_picture, into out and out_mask as sized.
void scale_area(const Picture& picture, const std::vector<uint8_t>& mask, int width, int height, int x0, int y0, int x1, int y1,
                Picture& scaled, std::vector<uint8_t>& scaled_mask) {
    const double sx = double(picture.width) / width, sy = double(picture.height) / height;
    std::vector<Span> columns, rows;
    std::vector<double> column_shares, row_shares;
    spans_of(x0, x1, sx, picture.width, columns, column_shares);
    spans_of(y0, y1, sy, picture.height, rows, row_shares);
    const bool masked = mask.size() >= picture.pixels.size();
    for (int y = y0; y < y1; ++y) {
        const Span& row = rows[size_t(y - y0)];
        for (int x = x0; x < x1; ++x) {
            const Span& column = columns[size_t(x - x0)];
            double weight = 0, clear = 0, r = 0, g = 0, b = 0;
            for (int v = row.begin; v < row.end; ++v) {
                const double wy = row_shares[row.share + size_t(v - row.begin)];
                const size_t line = size_t(v) * size_t(picture.width);
                for (int u = column.begin; u < column.end; ++u) {
                    const double w = wy * column_shares[column.share + size_t(u - column.begin)];
                    if (w <= 0) continue;
                    const size_t i = line + size_t(u);
                    const uint32_t c = picture.pixels[i];
                    if (c == 0 && (masked || i < mask.size()) && mask[i]) {
                        clear += w;
                        continue;
                    }
                    weight += w;
                    r += w * (c >> 16 & 0xFF), g += w * (c >> 8 & 0xFF), b += w * (c & 0xFF);
                }
            }
            const size_t o = size_t(y) * size_t(width) + size_t(x);
            if (clear > weight || weight == 0) {
                scaled.pixels[o] = 0;
                scaled_mask[o] = 1;
                continue;
            }
            scaled.pixels[o] = round_channel(r / weight) << 16 | round_channel(g / weight) << 8 | round_channel(b / weight);
            scaled_mask[o] = 0;
        }
    }
}

}  // namespace

void scale_picture(const Picture& picture, const std::vector<uint8_t>& mask, int width, int height, Picture* out,
                   std::vector<uint8_t>* out_mask) {
    Picture scaled(width, height);
    std::vector<uint8_t> scaled_mask(size_t(width) * size_t(height), 0);
    scale_area(picture, mask, width, height, 0, 0, width, height, scaled, scaled_mask);
    *out = std::move(scaled);
    *out_mask = std::move(scaled_mask);
}

void place_picture(Picture& window, const Picture& picture, const std::vector<uint8_t>& mask, int x, int y) {
    const int left = std::max(0, -x), right = std::min(picture.width, window.width - x);
    const int top = std::max(0, -y), bottom = std::min(picture.height, window.height - y);
    for (int v = top; v < bottom; ++v) {
        const size_t row = size_t(v) * size_t(picture.width);
        const uint32_t* from = picture.pixels.data() + row;
        uint32_t* to = &window.at(x + left, y + v) - left;
        const bool masked = row + size_t(picture.width) <= mask.size();
        for (int u = left; u < right; ++u) {
            const size_t i = row + size_t(u);
            if (masked ? !(mask[i] && from[u] == 0) : !(i < mask.size() && mask[i] && from[u] == 0)) to[u] = from[u];
        }
    }
}

}  // namespace panelhost

namespace panelhost {

void compose_window(Picture& window, const Picture& backdrop, std::vector<PlacedGauge>& gauges) {
    window = backdrop;
    for (PlacedGauge& g : gauges) {
        const Picture* drawn = g.gauge && !g.gauge->failed() ? &g.gauge->see_through_picture() : nullptr;
        g.placeholder = !drawn || drawn->pixels.empty();
        if (g.placeholder) {
            g.drawn_width = g.width ? g.width : 100;
            g.drawn_height = g.height ? g.height : g.drawn_width;
            place_picture(window, Picture(g.drawn_width, g.drawn_height, PLACEHOLDER_COLOUR), {}, g.x, g.y);
            continue;
        }
        if (g.scaled_from != g.gauge->drawn_count()) {
            const int w = g.width ? g.width : drawn->width;
            const int h = g.height ? g.height : std::max(1, static_cast<int>(std::lround(double(drawn->height) * w / drawn->width)));
            g.drawn_width = w, g.drawn_height = h;
            // Made again only where the gauge's picture changed since the one it was made of.
            const long long version = g.gauge->picture_version();
            const bool same = g.scaled_of == g.gauge && g.scaled_source_width == drawn->width &&
                              g.scaled_source_height == drawn->height && g.scaled.width == w && g.scaled.height == h;
            if (same && g.scaled_version == version) {
                // Drawn again, the same as before.
            } else if (w != drawn->width || h != drawn->height) {
                if (same && g.scaled_version == version - 1) {
                    const InstalledGauge::Change& c = g.gauge->last_change();
                    const double sx = double(drawn->width) / w, sy = double(drawn->height) / h;
                    const int x0 = std::max(0, int(c.left / sx) - 1), x1 = std::min(w, int(std::ceil(c.right / sx)) + 1);
                    const int y0 = std::max(0, int(c.top / sy) - 1), y1 = std::min(h, int(std::ceil(c.bottom / sy)) + 1);
                    scale_area(*drawn, g.gauge->see_through_mask(), w, h, x0, y0, x1, y1, g.scaled, g.scaled_mask);
                } else {
                    scale_picture(*drawn, g.gauge->see_through_mask(), w, h, &g.scaled, &g.scaled_mask);
                }
            } else {
                g.scaled = *drawn;
                g.scaled_mask = g.gauge->see_through_mask();
            }
            g.scaled_of = g.gauge;
            g.scaled_source_width = drawn->width, g.scaled_source_height = drawn->height;
            g.scaled_version = version;
            g.scaled_from = g.gauge->drawn_count();
        }
        place_picture(window, g.scaled, g.scaled_mask, g.x, g.y);
    }
}

}  // namespace panelhost
