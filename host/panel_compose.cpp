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

void scale_picture(const Picture& picture, const std::vector<uint8_t>& mask, int width, int height, Picture* out,
                   std::vector<uint8_t>* out_mask) {
    Picture scaled(width, height);
    std::vector<uint8_t> scaled_mask(size_t(width) * size_t(height), 0);
    const double sx = double(picture.width) / width, sy = double(picture.height) / height;
    for (int y = 0; y < height; ++y) {
        const double top = y * sy, bottom = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            const double left = x * sx, right = (x + 1) * sx;
            double weight = 0, clear = 0, r = 0, g = 0, b = 0;
            for (int v = int(top); v < std::min<int>(int(std::ceil(bottom)), picture.height); ++v) {
                const double wy = std::min<double>(bottom, v + 1) - std::max<double>(top, v);
                for (int u = int(left); u < std::min<int>(int(std::ceil(right)), picture.width); ++u) {
                    const double w = wy * (std::min<double>(right, u + 1) - std::max<double>(left, u));
                    if (w <= 0) continue;
                    const size_t i = size_t(v) * size_t(picture.width) + size_t(u);
                    if (i < mask.size() && mask[i] && picture.pixels[i] == 0) {
                        clear += w;
                        continue;
                    }
                    const uint32_t c = picture.pixels[i];
                    weight += w;
                    r += w * (c >> 16 & 0xFF), g += w * (c >> 8 & 0xFF), b += w * (c & 0xFF);
                }
            }
            const size_t o = size_t(y) * size_t(width) + size_t(x);
            if (clear > weight || weight == 0) {
                scaled_mask[o] = 1;
                continue;
            }
            auto channel = [&](double sum) { return static_cast<uint32_t>(std::lround(sum / weight)); };
            scaled.pixels[o] = channel(r) << 16 | channel(g) << 8 | channel(b);
        }
    }
    *out = std::move(scaled);
    *out_mask = std::move(scaled_mask);
}

void place_picture(Picture& window, const Picture& picture, const std::vector<uint8_t>& mask, int x, int y) {
    for (int v = 0; v < picture.height; ++v)
        for (int u = 0; u < picture.width; ++u) {
            const size_t i = size_t(v) * size_t(picture.width) + size_t(u);
            if (window.contains(x + u, y + v) && !(i < mask.size() && mask[i] && picture.pixels[i] == 0))
                window.at(x + u, y + v) = picture.pixels[i];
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
            if (w != drawn->width || h != drawn->height) {
                scale_picture(*drawn, g.gauge->see_through_mask(), w, h, &g.scaled, &g.scaled_mask);
            } else {
                g.scaled = *drawn;
                g.scaled_mask = g.gauge->see_through_mask();
            }
            g.scaled_from = g.gauge->drawn_count();
        }
        place_picture(window, g.scaled, g.scaled_mask, g.x, g.y);
    }
}

}  // namespace panelhost
