// vexa_levelwin.gau's picture, drawn from code by the artwork generator.
#include "artwork_gauge.h"

namespace {

// 528 x 211: the black field and the knob, shaded by distance from its centre alone, so
// that it has no light direction. The outer radius takes the top and bottom rows to
// x 434..447 and the widest rows to 403..478.
ArtImage altitude_face() {
    ArtImage image(528, 211, art_black);
    paint_discs(image, 440.5, 160.5,
                {
                    {38.1, art_grey(57)},
                    {37.75, art_grey(66)},
                    {37.5, art_grey(82)},
                    {37.25, art_grey(99)},
                    {36.75, art_grey(107)},  // the rim's crest
                    {36.25, art_grey(99)},
                    {35.75, art_grey(90)},
                    {35.25, art_grey(82)},
                    {35.0, art_grey(66)},
                    {34.5, art_grey(57)},
                    {34.25, art_grey(49)},
                    {33.75, art_grey(41)},  // the knob's face
                });
    return image;
}

ArtworkPictures draw(LegendFont&) {
    const ArtImage altitude = altitude_face();
    return {{"altitude_face", art_indexed(altitude, art_palette(altitude, {}))}};
}

const ArtworkGauge registered(draw);

}  // namespace
