// FreeType does the outlines and the monochrome rasterising; this file only places each
// letter's outline, in font units and unhinted, onto its box.
#include "legend.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

struct LegendFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace {

// Ink edges sit this far inside the box's pixel edges, so that the rasteriser's
// pixel-centre rule lights the first and last column and row but none beyond.
constexpr double edge_inset = 0.25;

// The letters' overlap where a pair joins, in font units (2048 to the em).
constexpr long joint_overlap = 60;

struct Glyph {
    FT_Outline outline;  // owned copy, font units
    FT_BBox box;
    long offset;  // along x, within a joined pair
};

Glyph load_glyph(LegendFont& font, char letter) {
    if (FT_Load_Char(font.face, FT_ULong(letter), FT_LOAD_NO_SCALE) != 0)
        throw std::runtime_error(std::string("the legend face has no glyph for ") + letter);
    Glyph glyph{};
    const FT_Outline& source = font.face->glyph->outline;
    FT_Outline_New(font.library, FT_UInt(source.n_points), source.n_contours, &glyph.outline);
    FT_Outline_Copy(&source, &glyph.outline);
    FT_Outline_Get_BBox(&glyph.outline, &glyph.box);
    return glyph;
}

FT_BBox font_box(LegendFont& font, char letter) {
    Glyph glyph = load_glyph(font, letter);
    FT_Outline_Done(font.library, &glyph.outline);
    return glyph.box;
}

struct Extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Four-connected ink within the extent, from its first lit pixel.
bool connected(const std::vector<uint8_t>& ink, int width, const Extent& e) {
    std::vector<uint8_t> seen(ink.size());
    std::vector<size_t> stack;
    int lit = 0, reached = 0;
    for (int y = e.top; y <= e.bottom; ++y)
        for (int x = e.left; x <= e.right; ++x) {
            const size_t i = size_t(y) * width + x;
            if (!ink[i]) continue;
            if (lit++ == 0) stack.push_back(i), seen[i] = 1;
        }
    while (!stack.empty()) {
        const size_t at = stack.back();
        stack.pop_back();
        ++reached;
        const int x = int(at % width), y = int(at / width);
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : next) {
            if (n[0] < e.left || n[0] > e.right || n[1] < e.top || n[1] > e.bottom) continue;
            const size_t i = size_t(n[1]) * width + n[0];
            if (ink[i] && !seen[i]) seen[i] = 1, stack.push_back(i);
        }
    }
    return lit > 0 && reached == lit;
}

// Renders one letter (or joined pair) alone; returns one byte a pixel, 1 for ink.
std::vector<uint8_t> render_letter(LegendFont& font, const ArtImage& image, const LegendLine& line,
                                   const LegendLetter& letter) {
    std::vector<Glyph> glyphs;
    for (const char* c = letter.glyphs; *c; ++c) {
        Glyph glyph = load_glyph(font, *c);
        // A joined letter starts where the previous one's foot ends, a little inside it.
        glyph.offset =
            glyphs.empty() ? 0 : glyphs.back().offset + glyphs.back().box.xMax - glyph.box.xMin - joint_overlap;
        glyphs.push_back(glyph);
    }
    FT_BBox ink = glyphs.front().box;
    for (const Glyph& g : glyphs) {
        ink.xMin = std::min(ink.xMin, g.box.xMin + g.offset);
        ink.xMax = std::max(ink.xMax, g.box.xMax + g.offset);
        ink.yMin = std::min(ink.yMin, g.box.yMin);
        ink.yMax = std::max(ink.yMax, g.box.yMax);
    }

    const int top = letter.top >= 0 ? letter.top : line.top;
    const int bottom = letter.bottom >= 0 ? letter.bottom : line.bottom;
    const double x0 = letter.left + edge_inset, x1 = letter.right + 1 - edge_inset;
    const double y0 = top + edge_inset, y1 = bottom + 1 - edge_inset;
    const double x_scale = (x1 - x0) / double(ink.xMax - ink.xMin);

    // Rows run down from the top; a tail below the body (everything under the round
    // letters' overshoot line) is squeezed into its own rows.
    long body_bottom = ink.yMin;
    double tail_scale = 0;
    if (letter.tail_bottom >= 0) {
        body_bottom = font_box(font, 'O').yMin;
        tail_scale = (letter.tail_bottom + 1 - edge_inset - (bottom + 1.0)) / double(body_bottom - ink.yMin);
    }
    const double body_scale = ((letter.tail_bottom >= 0 ? bottom + 1.0 : y1) - y0) / double(ink.yMax - body_bottom);
    auto row_of = [&](long y) {
        return y >= body_bottom ? y0 + (ink.yMax - y) * body_scale
                                : y0 + (ink.yMax - body_bottom) * body_scale + (body_bottom - y) * tail_scale;
    };

    std::vector<uint8_t> mono(size_t((image.width + 7) / 8) * image.height);
    FT_Bitmap target{};
    target.rows = unsigned(image.height);
    target.width = unsigned(image.width);
    target.pitch = (image.width + 7) / 8;  // positive: first byte row is the top row
    target.buffer = mono.data();
    target.num_grays = 2;
    target.pixel_mode = FT_PIXEL_MODE_MONO;
    for (Glyph& g : glyphs) {
        for (int i = 0; i < g.outline.n_points; ++i) {
            FT_Vector& p = g.outline.points[i];
            const double x = x0 + double(p.x + g.offset - ink.xMin) * x_scale;
            const double y = image.height - row_of(p.y);  // FreeType's y runs up from the bottom edge
            p.x = std::lround(x * 64);
            p.y = std::lround(y * 64);
        }
        FT_Outline_Get_Bitmap(font.library, &g.outline, &target);
        FT_Outline_Done(font.library, &g.outline);
    }

    std::vector<uint8_t> out(size_t(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            out[size_t(y) * image.width + x] = mono[size_t(y) * target.pitch + x / 8] >> (7 - x % 8) & 1;
    return out;
}

}  // namespace

LegendFont* legend_open_font(const std::string& path) {
    auto* font = new LegendFont;
    if (FT_Init_FreeType(&font->library) != 0 || FT_New_Face(font->library, path.c_str(), 0, &font->face) != 0) {
        legend_close_font(font);
        throw std::runtime_error("FreeType cannot open the legend face " + path);
    }
    return font;
}

void legend_close_font(LegendFont* font) {
    if (font->face) FT_Done_Face(font->face);
    if (font->library) FT_Done_FreeType(font->library);
    delete font;
}

void draw_legend(ArtImage& image, LegendFont& font, const LegendLine& line, ArtColour ink) {
    for (const LegendLetter& letter : line.letters) {
        const std::vector<uint8_t> lit = render_letter(font, image, line, letter);
        Extent e;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (lit[size_t(y) * image.width + x]) {
                    e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                    image.at(x, y) = ink;
                }
        const int top = letter.top >= 0 ? letter.top : line.top;
        const int bottom = letter.tail_bottom >= 0 ? letter.tail_bottom
                           : letter.bottom >= 0    ? letter.bottom
                                                   : line.bottom;
        if (e.left != letter.left || e.right != letter.right || e.top != top || e.bottom != bottom)
            throw std::runtime_error(std::string("letter ") + letter.glyphs + " inks columns " +
                                     std::to_string(e.left) + ".." + std::to_string(e.right) + ", rows " +
                                     std::to_string(e.top) + ".." + std::to_string(e.bottom) + "; it should fill " +
                                     std::to_string(letter.left) + ".." + std::to_string(letter.right) + ", " +
                                     std::to_string(top) + ".." + std::to_string(bottom));
        if (!connected(lit, image.width, e))
            throw std::runtime_error(std::string("letter ") + letter.glyphs + " falls apart into separate shapes");
    }
}
