// Hard-edged lettering for the lights: real glyphs of a TrueType face, each letter's ink
// stretched onto the columns and rows it is given, drawn without anti-aliasing.
#pragma once

#include <string>
#include <vector>

#include "bitmap.h"

struct LegendLetter {
    const char* glyphs;  // one letter, or two drawn as one joined shape (their feet meet)
    int left, right;     // ink columns, inclusive
    int top = -1;        // ink rows where they differ from the line's (round overshoot)
    int bottom = -1;
    int tail_bottom = -1;  // last row of a tail below the line (the Q's)
};

struct LegendLine {
    int top, bottom;  // cap-height rows, inclusive
    std::vector<LegendLetter> letters;
};

struct LegendFont;  // a loaded face

LegendFont* legend_open_font(const std::string& path);
void legend_close_font(LegendFont* font);

// Draws the line in ink over the picture; throws if a letter's rendered ink does not
// cover exactly its columns and rows, or a joined pair falls apart.
void draw_legend(ArtImage& image, LegendFont& font, const LegendLine& line, ArtColour ink);
