// Drawing (see panel_compose.h).
#include "panel_compose.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

// Decides what shows through the black of gauges, for one gauge over a backdrop and for a whole
// window of them. compose_window first brings each gauge's scaled picture up to date and records
// what changed, then hands them as layers to a WindowComposer. The PlacedGauge fields carry the
// scaled pictures between calls, so the same list has to be passed again for unchanged gauges to
// be skipped.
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
            // An empty or short mask leaves the remaining pixels as drawn.
            if (i < mask.size() && mask[i] && out.pixels[i] == 0) out.pixels[i] = backdrop.at(x, y);
        }
    return out;
}

void compose_window(Picture& window, const Picture& backdrop, std::vector<PlacedGauge>& gauges, WindowComposer* kept) {
    std::vector<WindowComposer::Layer> layers;
    layers.reserve(gauges.size());
    for (PlacedGauge& g : gauges) {
        const Picture* drawn = g.gauge && !g.gauge->failed() ? &g.gauge->see_through_picture() : nullptr;
        g.placeholder = !drawn || drawn->pixels.empty();
        g.changed = {};
        if (g.placeholder) {
            g.drawn_width = g.width ? g.width : 100;
            g.drawn_height = g.height ? g.height : g.drawn_width;
            g.changed = g.scaled.fill(g.drawn_width, g.drawn_height, PLACEHOLDER_COLOUR);
            // Forgetting the source makes a gauge that draws again later be scaled afresh over the
            // placeholder.
            g.scaled_from = -1, g.scaled_of = nullptr;
        } else {
            const int w = g.width ? g.width : drawn->width;
            const int h = g.height ? g.height : std::max(1, static_cast<int>(std::lround(double(drawn->height) * w / drawn->width)));
            g.drawn_width = w, g.drawn_height = h;
            const bool sized = g.scaled.picture().width == w && g.scaled.picture().height == h;
            if (g.scaled_from != g.gauge->drawn_count() || !sized) {
                // Made again only where the gauge's picture changed since the one it was made of.
                const long long version = g.gauge->picture_version();
                if (g.scaled_of != g.gauge || g.scaled_version != version || !sized) {
                    const Box& last = g.gauge->last_change();
                    // last_change describes only the step to the current version, so it is enough
                    // just when the scaled copy is exactly one version behind; going from version
                    // 5 to 7, null is passed instead.
                    const bool next = g.scaled_of == g.gauge && g.scaled_version == version - 1;
                    g.changed = g.scaled.update(*drawn, g.gauge->see_through_mask(), w, h, next ? &last : nullptr);
                }
                g.scaled_of = g.gauge;
                g.scaled_version = version;
                g.scaled_from = g.gauge->drawn_count();
            }
        }
        // The layers point into gauges, which must not be resized before compose has run.
        layers.push_back({g.x, g.y, &g.scaled.picture(), &g.scaled.mask(), g.changed});
    }
    WindowComposer afresh;
    (kept ? *kept : afresh).compose(window, backdrop, layers);
}

}  // namespace panelhost
