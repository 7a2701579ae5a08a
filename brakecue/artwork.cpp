// vexa_brakecue.gau's pictures, drawn from code by the artwork generator: the panel
// face, and each light dark and lit.
#include "artwork_gauge.h"

namespace {

constexpr ArtColour black = art_black;

// The top-left corner mark, x 1..9, y 0..8: a bar along the corner's bisector with a
// bright upper side (B), a paler lower side (b), an outline-grey core (#) and shaded
// ends (1-7). Dots keep what is beneath.
void draw_corner_mark(ArtImage& image) {
    static const char* const rows[] = {
        ".7##B....",
        "6####B...",
        "4#####B..",
        "3######B.",
        "b#######B",
        ".b#####5.",
        "..b###2..",
        "...b#1...",
        "....b....",
    };
    struct Shade {
        char code;
        unsigned grey;
    };
    static const Shade shades[] = {{'B', 156}, {'b', 123}, {'#', 57}, {'1', 33},  {'2', 66},
                                   {'3', 90},  {'4', 99},  {'5', 107}, {'6', 115}, {'7', 140}};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            for (const Shade& s : shades)
                if (rows[y][x] == s.code) image.at(1 + x, y) = art_grey(s.grey);
}

// 298 x 229: the annunciator's panel face inside a one-pixel outline, a shadow band
// along the top and left, cut corners and black lower corner triangles.
ArtImage annunciator_face() {
    const ArtColour face = art_grey(24), outline = art_grey(57), shadow = art_grey(16);
    ArtImage image(298, 229, face);  // the face, and the top-right corner outside it

    fill_rect(image, 0, 0, 4, 222, shadow);
    hline(image, 0, 0, 293, shadow);
    hline(image, 1, 0, 294, shadow);
    hline(image, 2, 0, 294, shadow);
    hline(image, 3, 0, 295, shadow);
    image.at(296, 4) = shadow;
    for (int y = 223; y <= 225; ++y) hline(image, y, y - 222, 4, shadow);  // the band's lower taper

    hline(image, 4, 10, 295, outline);
    vline(image, 5, 9, 226, outline);
    vline(image, 297, 6, 225, outline);
    hline(image, 228, 7, 294, outline);
    for (auto [x, y] : {std::pair{296, 5}, {296, 226}, {295, 227}, {6, 227}}) image.at(x, y) = outline;

    const int bottom_left_ends[] = {0, 1, 2, 4, 5, 6};  // rows 223..228
    for (int y = 223; y <= 228; ++y) hline(image, y, 0, bottom_left_ends[y - 223], black);
    image.at(297, 226) = black;
    hline(image, 227, 296, 297, black);
    hline(image, 228, 295, 297, black);

    draw_corner_mark(image);
    return image;
}

struct Light {
    int width, height;
    std::vector<ArtColour> glow;  // base, then the five discs' colours, largest first
    std::vector<LegendLine> legend;
};

// A lit light: base colour, five glow discs about the middle pixel, white legend.
ArtImage lit_light(const Light& light, LegendFont& font) {
    ArtImage image(light.width, light.height, light.glow[0]);
    const double radii[] = {100, 70, 40, 30, 5};
    std::vector<Disc> discs;
    for (int i = 0; i < 5; ++i) discs.push_back({radii[i], light.glow[size_t(i) + 1]});
    paint_discs(image, light.width / 2, light.height / 2, discs);
    for (const LegendLine& line : light.legend) draw_legend(image, font, line, art_white);
    return image;
}

const Light drag_required = {
    248, 83,
    {art_rgb(255, 165, 8), art_rgb(255, 181, 41), art_rgb(255, 189, 74), art_rgb(255, 198, 99),
     art_rgb(255, 206, 115), art_rgb(255, 214, 140)},
    {
        {9, 36, {{"D", 56, 84}, {"RA", 91, 154}, {"G", 157, 188, 8, 37}}},
        {43, 71, {{"R", 0, 30}, {"E", 35, 60}, {"Q", 65, 98, -1, -1, 74}, {"U", 104, 130}, {"I", 138, 144},
                  {"R", 152, 182}, {"E", 187, 212}, {"D", 219, 247}}},
    },
};

const Light speedbrake_armed = {
    278, 81,
    {art_rgb(33, 140, 24), art_rgb(66, 156, 57), art_rgb(90, 173, 82), art_rgb(115, 181, 107),
     art_rgb(132, 198, 123), art_rgb(148, 206, 148)},
    {
        {8, 35, {{"S", 0, 27, 7, 36}, {"P", 34, 59}, {"D", 66, 94}, {"B", 114, 142}, {"RA", 149, 212},
                 {"K", 217, 246}, {"E", 252, 277}}},
        {44, 71, {{"A", 51, 83}, {"R", 88, 118}, {"M", 123, 155}, {"E", 164, 189}, {"D", 196, 224}}},
    },
};

// Palette entries that no pixel of the lit images shows: tints kept so that the lights'
// palettes stay the same set of colours.
const std::vector<ArtColour> drag_required_spare = {art_rgb(255, 189, 66), art_rgb(255, 206, 123),
                                                    art_rgb(255, 222, 140), art_rgb(255, 222, 156)};
const std::vector<ArtColour> speedbrake_armed_spare = {art_rgb(132, 198, 132), art_rgb(156, 206, 148),
                                                       art_rgb(165, 214, 165), art_rgb(181, 222, 173)};

ArtworkPictures draw(LegendFont& font) {
    // The panel face's palette also serves both dark images and carries the lights'
    // base colours, which none of those pixels shows.
    const ArtImage face = annunciator_face();
    const std::vector<ArtColour> face_palette = art_palette(face, {drag_required.glow[0], speedbrake_armed.glow[0]});
    const ArtImage drag_lit = lit_light(drag_required, font);
    const ArtImage armed_lit = lit_light(speedbrake_armed, font);
    return {
        {"annunciator_face", art_indexed(face, face_palette)},
        {"drag_required_dark", art_indexed(ArtImage(drag_required.width, drag_required.height, black), face_palette)},
        {"speedbrake_armed_dark",
         art_indexed(ArtImage(speedbrake_armed.width, speedbrake_armed.height, black), face_palette)},
        {"drag_required_lit", art_indexed(drag_lit, art_palette(drag_lit, drag_required_spare))},
        {"speedbrake_armed_lit", art_indexed(armed_lit, art_palette(armed_lit, speedbrake_armed_spare))},
    };
}

const ArtworkGauge registered(draw);

}  // namespace
