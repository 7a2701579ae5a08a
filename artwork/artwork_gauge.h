// What a gauge's artwork.cpp (in the gauge's folder) shares with the generator: the
// drawing helpers, and the one line by which it hands its pictures over,
//   const ArtworkGauge registered(draw);
// at namespace scope, where draw returns every picture of the gauge under the name its
// resource script and expectations.txt give it (the files are NAME.bmp and NAME.png).
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bitmap.h"
#include "legend.h"

constexpr ArtColour art_black = art_grey(0);

inline void fill_rect(ArtImage& image, int x0, int y0, int x1, int y1, ArtColour colour) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) image.at(x, y) = colour;
}
inline void hline(ArtImage& image, int y, int x0, int x1, ArtColour colour) { fill_rect(image, x0, y, x1, y, colour); }
inline void vline(ArtImage& image, int x, int y0, int y1, ArtColour colour) { fill_rect(image, x, y0, x, y1, colour); }

struct Disc {
    double radius;  // between pixel centres, inclusive
    ArtColour colour;
};

// Concentric discs about (cx, cy), painted in the order given: largest first, so each
// ring keeps the colour of the smallest disc that reaches it.
inline void paint_discs(ArtImage& image, double cx, double cy, const std::vector<Disc>& discs) {
    for (const Disc& disc : discs)
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (std::hypot(x - cx, y - cy) <= disc.radius) image.at(x, y) = disc.colour;
}

using ArtworkPictures = std::vector<std::pair<std::string, ArtIndexed>>;
using ArtworkDraw = ArtworkPictures (*)(LegendFont& font);

// Constructed before main runs, as each artwork.cpp's one object is.
struct ArtworkGauge {
    explicit ArtworkGauge(ArtworkDraw draw);
};
