// The artwork generator: draws every bitmap of the gauges in the build's list (each
// gauge's artwork.cpp, compiled in, registers its pictures) and the sample panel's
// background, and writes each as a .bmp file (the resource scripts take the DIB from it)
// and as a PNG beside it.
//   draw_artwork LEGEND_FONT.ttf OUTPUT_DIR NAME...
// NAME... are the pictures the build expects; a picture drawn and not expected, expected
// and not drawn, or drawn twice is an error, so that the list and the code agree.
// The same font file gives the same bytes at every run.
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "artwork_gauge.h"

namespace {

std::vector<ArtworkDraw>& registered_gauges() {
    static std::vector<ArtworkDraw> draws;
    return draws;
}

// 880 x 264: the sample panel's window. A mid-grey panel face with a recess under each
// gauge (the altitude select at (16, 27), the annunciator at (566, 18)), its upper and left
// edges in shadow and its lower and right edges lit, so that the gauges' see-through black
// shows the recess.
ArtImage panel_background() {
    const ArtColour face = art_grey(74), recess = art_grey(33), shadow = art_grey(41), lit = art_grey(107);
    ArtImage image(880, 264, face);
    struct Spot {
        int x, y, w, h;
    };
    for (const Spot& s : {Spot{16, 27, 528, 211}, Spot{566, 18, 298, 229}}) {
        const int x0 = s.x - 4, y0 = s.y - 4, x1 = s.x + s.w + 3, y1 = s.y + s.h + 3;
        fill_rect(image, x0, y0, x1, y1, recess);
        for (int i = 0; i < 2; ++i) {
            hline(image, y0 + i, x0 + i, x1 - i, shadow);
            vline(image, x0 + i, y0 + i, y1 - i, shadow);
            hline(image, y1 - i, x0 + i, x1 - i, lit);
            vline(image, x1 - i, y0 + i, y1 - i, lit);
        }
    }
    return image;
}

ArtworkPictures draw_panel(LegendFont&) {
    const ArtImage panel = panel_background();
    return {{"panel_background", art_indexed(panel, art_palette(panel, {}))}};
}

const ArtworkGauge panel_registered(draw_panel);

}  // namespace

ArtworkGauge::ArtworkGauge(ArtworkDraw draw) { registered_gauges().push_back(draw); }

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LEGEND_FONT.ttf OUTPUT_DIR NAME...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[2];
    const std::set<std::string> expected(argv + 3, argv + argc);
    LegendFont* font = nullptr;
    try {
        font = legend_open_font(argv[1]);
        std::set<std::string> drawn;
        for (ArtworkDraw draw : registered_gauges())
            for (const auto& [name, bitmap] : draw(*font)) {
                if (!drawn.insert(name).second) throw std::runtime_error("picture " + name + " is drawn twice");
                if (!expected.count(name))
                    throw std::runtime_error("picture " + name + " is drawn but no gauge's expectations.txt lists it");
                art_write_file(dir + "/" + name + ".bmp", art_bmp_file(bitmap));
                art_write_file(dir + "/" + name + ".png", art_png_file(bitmap));
            }
        for (const std::string& name : expected)
            if (!drawn.count(name)) throw std::runtime_error("no artwork.cpp draws picture " + name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "draw_artwork: error: %s\n", e.what());
        if (font) legend_close_font(font);
        return 1;
    }
    legend_close_font(font);
    return 0;
}
