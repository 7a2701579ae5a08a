// The annunciator's panel face and its lights' images, and where the lights' elements
// put them on the face.
#include <doctest.h>

#include <algorithm>
#include <cmath>

#include "module_resources.h"

namespace {

// Checks the gauge's bitmaps pixel by pixel against pictures, boxes and palettes written out again
// here, so a change in the generator shows up as a named mismatch. The tables come first, then the
// helpers that judge one pixel or one shape, then the test cases, which load bitmaps by resource
// ID and hand regions to first_miss. A judging callback returns an empty string for an acceptable
// pixel and a description of what was expected otherwise. The cases share only constant tables and
// load their own images, so they can run in any order. Moving or recolouring a part of the artwork
// means changing its table here too.
constexpr uint32_t face = grey(24), outline = grey(57), shadow = grey(16), black = grey(0);

// Both corners are inclusive, so a single pixel has x0 == x1 and y0 == y1. The label goes into the
// failure message and need not be unique.
struct Run {
    int x0, y0, x1, y1;
    uint32_t colour;
    const char* what;
};

// The runs stay out of the corner mark's box, x 1..9, y 0..8. That is why the top runs start at x
// 10 and the left band is split: column 0 runs from row 0, but columns 1 to 4 start at row 9.
const Run face_runs[] = {
    {10, 4, 295, 4, outline, "outline, top"},
    {5, 9, 5, 226, outline, "outline, left"},
    {297, 6, 297, 225, outline, "outline, right"},
    {7, 228, 294, 228, outline, "outline, bottom"},
    {296, 5, 296, 5, outline, "outline, top-right cut"},
    {296, 226, 296, 226, outline, "outline, bottom-right cut"},
    {295, 227, 295, 227, outline, "outline, bottom-right cut"},
    {6, 227, 6, 227, outline, "outline, bottom-left cut"},
    {0, 0, 0, 222, shadow, "shadow band, left"},
    {1, 9, 4, 222, shadow, "shadow band, left"},
    {1, 223, 4, 223, shadow, "shadow band, lower taper"},
    {2, 224, 4, 224, shadow, "shadow band, lower taper"},
    {3, 225, 4, 225, shadow, "shadow band, lower taper"},
    {10, 0, 293, 0, shadow, "shadow band, top"},
    {10, 1, 294, 2, shadow, "shadow band, top"},
    {10, 3, 295, 3, shadow, "shadow band, top"},
    {296, 4, 296, 4, shadow, "shadow band, last pixel"},
    {294, 0, 297, 0, face, "top-right corner"},
    {295, 1, 297, 2, face, "top-right corner"},
    {296, 3, 297, 3, face, "top-right corner"},
    {297, 4, 297, 5, face, "top-right corner"},
    {0, 223, 0, 223, black, "bottom-left corner"},
    {0, 224, 1, 224, black, "bottom-left corner"},
    {0, 225, 2, 225, black, "bottom-left corner"},
    {0, 226, 4, 226, black, "bottom-left corner"},
    {0, 227, 5, 227, black, "bottom-left corner"},
    {0, 228, 6, 228, black, "bottom-left corner"},
    {297, 226, 297, 226, black, "bottom-right corner"},
    {296, 227, 297, 227, black, "bottom-right corner"},
    {295, 228, 297, 228, black, "bottom-right corner"},
};

// The core's grey 57 is left out because the outline has the same colour. With it in the list, the
// search for stray mark pixels would report the whole outline.
const uint32_t mark_greys[] = {grey(33),  grey(66),  grey(90),  grey(99), grey(107),
                               grey(115), grey(123), grey(140), grey(156)};

bool is_mark_grey(uint32_t c) {
    return std::find(std::begin(mark_greys), std::end(mark_greys), c) != std::end(mark_greys);
}
// Rows are counted from 0 at the top edge, so y needs no lower test; a negative y would count as
// inside.
bool in_mark_box(int x, int y) { return x >= 1 && x <= 9 && y <= 8; }

// The corner mark and one pixel around it, x 0..10, y 0..9, pixel by pixel: the bar's
// bright upper side B (156), paler lower side b (123), core # (57, the outline's grey)
// and shaded ends 1 to 7; around it the shadow band s, the face f and the outline o.
const char* const mark_picture[] = {
    "ss7##Bsssss",
    "s6####Bssss",
    "s4#####Bsss",
    "s3######Bss",
    "sb#######Bo",
    "ssb#####5ff",
    "sssb###2fff",
    "ssssb#1ffff",
    "sssssbfffff",
    "sssssofffff",
};

// Outline and core share a case since both are grey 57, so the comparison cannot tell one from the
// other. The two letters only keep the picture readable.
uint32_t mark_picture_colour(char code) {
    switch (code) {
    case 's': return shadow;
    case 'f': return face;
    case 'o': case '#': return outline;
    case 'B': return grey(156);
    case 'b': return grey(123);
    case '1': return grey(33);
    case '2': return grey(66);
    case '3': return grey(90);
    case '4': return grey(99);
    case '5': return grey(107);
    case '6': return grey(115);
    case '7': return grey(140);
    }
    return 0xFFFFFFFF;  // no colour: the picture is written wrong
}

// A box of inclusive pixel coordinates within the lit image, not on the panel face. The ink must
// touch its four sides, so a box drawn too generously fails as surely as one drawn too tight.
struct LegendLetter {
    int left, right, top, bottom;
};

// The text serves failure messages only; the letters are found by their boxes. DRAG has three
// boxes for four letters because R and A are joined.
struct LegendLine {
    const char* text;
    std::vector<LegendLetter> letters;
};

// The tints and unused colours of a light together make up the generator's spare palette entries
// for it. A spare colour belongs in exactly one of the two lists: in tints it may appear as
// isolated pixels, in unused a single pixel of it fails.
struct LitCase {
    WORD id;
    std::vector<uint32_t> glow;      // base, then bands 1 to 4 and the centre
    std::vector<uint32_t> tints;     // colours allowed only as lone pixels
    std::vector<uint32_t> unused;    // palette colours no pixel shows
    std::vector<LegendLine> legend;  // joined pairs count as one letter
    LegendLetter joined_pair;
};

// The IDs are the dark images' plus three: 8192 + 3 = 8195 for the amber light and 12288 + 3 =
// 12291 for the green one.
const LitCase lit_cases[] = {
    {8195,
     {rgb(255, 165, 8), rgb(255, 181, 41), rgb(255, 189, 74), rgb(255, 198, 99), rgb(255, 206, 115),
      rgb(255, 214, 140)},
     {rgb(255, 206, 123), rgb(255, 222, 156)},
     {rgb(255, 189, 66), rgb(255, 222, 140)},
     {{"DRAG", {{56, 84, 9, 36}, {91, 154, 9, 36}, {157, 188, 8, 37}}},
      {"REQUIRED",
       {{0, 30, 43, 71}, {35, 60, 43, 71}, {65, 98, 43, 74}, {104, 130, 43, 71}, {138, 144, 43, 71},
        {152, 182, 43, 71}, {187, 212, 43, 71}, {219, 247, 43, 71}}}},
     {91, 154, 9, 36}},
    {12291,
     {rgb(33, 140, 24), rgb(66, 156, 57), rgb(90, 173, 82), rgb(115, 181, 107), rgb(132, 198, 123), rgb(148, 206, 148)},
     {rgb(132, 198, 132), rgb(156, 206, 148), rgb(165, 214, 165), rgb(181, 222, 173)},
     {},
     {{"SPD BRAKE",
       {{0, 27, 7, 36}, {34, 59, 8, 35}, {66, 94, 8, 35}, {114, 142, 8, 35}, {149, 212, 8, 35},
        {217, 246, 8, 35}, {252, 277, 8, 35}}},
      {"ARMED", {{51, 83, 44, 71}, {88, 118, 44, 71}, {123, 155, 44, 71}, {164, 189, 44, 71}, {196, 224, 44, 71}}}},
     {149, 212, 8, 35}},
};

// Glow bands by distance from the centre pixel: a pixel within half a pixel of a
// band's edge may take either side's colour.
std::string glow_miss(const LitCase& c, const Dib& dib, int x, int y, uint32_t got) {
    // White passes at any distance, since the legend lies over the glow. Whether it lies in the
    // right place is tested separately against the letter boxes.
    if (got == white) return "";
    // A tint is accepted wherever it lies, without regard to distance, provided that no pixel
    // sharing an edge with it has the same tint. Diagonal neighbours and neighbours of another
    // tint do not count against it.
    for (uint32_t tint : c.tints)
        if (got == tint) {
            const int n[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& p : n)
                if (p[0] >= 0 && p[0] < dib.width() && p[1] >= 0 && p[1] < dib.height() &&
                    dib.colour(p[0], p[1]) == tint)
                    return "a lone tint pixel, not part of a patch";
            return "";
        }
    // These must match the generator's disc radii, largest first, and the centre below must use
    // the same integer halves: (124, 41) for the 248 x 83 light and (139, 40) for the 278 x 81
    // one.
    const double radii[] = {100, 70, 40, 30, 5};
    const double r = std::hypot(x - dib.width() / 2, y - dib.height() / 2);
    std::string allowed;
    for (int band = 0; band <= 5; ++band) {
        const double outer = band == 0 ? 1e9 : radii[band - 1];  // band 0 is the base, beyond 100
        // Band 5 is the centre disc and has no inner edge. The -1 lets distance 0 through and
        // avoids reading past the five radii.
        const double inner = band == 5 ? -1 : radii[band];
        // Near an edge two bands match. At distance 70.3, band 1 reaches inwards to 69.5 and band
        // 2 outwards to 70.5, so glow[1] and glow[2] are both accepted; at 80 only glow[1] is.
        if (r > inner - 0.5 && r <= outer + 0.5) {
            if (got == c.glow[size_t(band)]) return "";
            allowed += colour_text(c.glow[size_t(band)]) + " ";
        }
    }
    // Reached only when no band fits. The text is never empty, which is what marks the pixel as a
    // miss, and it names the colours that would have passed.
    return allowed + "at distance " + std::to_string(r);
}

// Whether the white pixels in the box form one shape, joined through edges.
bool one_shape(const Dib& dib, const LegendLetter& box) {
    // A flood fill from one white pixel: if it reaches as many pixels as the box holds, the shape
    // is whole.
    std::vector<std::pair<int, int>> stack;
    std::vector<char> seen(size_t(dib.width()) * dib.height());
    // lit counts the white pixels in the box, and the first one found, with the count still 0,
    // becomes the seed. reached counts the pixels taken off the stack.
    int lit = 0, reached = 0;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x)
            if (dib.colour(x, y) == white && lit++ == 0) stack.push_back({x, y}), seen[size_t(y) * dib.width() + x] = 1;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        ++reached;
        for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
            // Staying within the box means that two parts linked only by white outside it count as
            // separate. The test also keeps the index into seen within bounds.
            if (nx < box.left || nx > box.right || ny < box.top || ny > box.bottom) continue;
            char& s = seen[size_t(ny) * dib.width() + nx];
            // Marked when pushed, not when popped. Otherwise a pixel with two white neighbours
            // could be stacked twice and make reached exceed lit.
            if (!s && dib.colour(nx, ny) == white) s = 1, stack.push_back({nx, ny});
        }
    }
    // A box without white fails instead of passing as 0 == 0.
    return lit > 0 && reached == lit;
}

// Walks the background's child list up to its null end. The cast holds only while every child is
// an icon element and the header is the first member of ELEMENT_ICON; a child of another kind
// would be misread.
std::vector<const ELEMENT_ICON*> annunciator_lights() {
    ELEMENT_HEADER* background = gauge_header(gauge_under_test())->element_list[0];
    std::vector<const ELEMENT_ICON*> lights;
    for (ELEMENT_HEADER** child = background->next_element; *child; ++child)
        lights.push_back(reinterpret_cast<const ELEMENT_ICON*>(*child));
    return lights;
}

}  // namespace

TEST_CASE("the panel face: outline, shadow band, corners and face colour") {
    const Dib dib = load_bitmap(gauge_under_test(), 4096);
    for (const Run& run : face_runs) {
        INFO(std::string(run.what), ", x ", run.x0, "..", run.x1, ", y ", run.y0, "..", run.y1);
        CHECK_EQ(first_miss(dib, run.x0, run.y0, run.x1, run.y1, run.colour), "");
    }

    // Inside the outline, face colour throughout but for the cut corners and the mark.
    CHECK_EQ(first_miss(dib, 6, 5, 296, 227,
                        [](int x, int y, uint32_t got) {
                            // The exempted pixels are the outline's cut corners plus the black one
                            // at (296, 227). Their exact colours are covered by the runs above.
                            const bool corner =
                                (x == 296 && (y == 5 || y >= 226)) || (x == 295 && y == 227) || (x == 6 && y == 227);
                            return corner || in_mark_box(x, y) || got == face ? std::string() : colour_text(face);
                        }),
             "");

    // Rows 223 to 228 hold 1 + 2 + 3 + 5 + 6 + 7 = 24 black pixels at the left, and rows 226 to
    // 228 hold 1 + 2 + 3 = 6 at the right. As the runs already account for these 30, the total
    // rules out black anywhere else.
    const int blacks = pixels_of(dib, black);
    CHECK_MESSAGE(blacks == 30, blacks, " pixels are pure black, expected the 30 of the lower corners");
    // Both colours are entries in the face's palette, so a wrong index could show them without the
    // palette check noticing.
    for (uint32_t base : {rgb(33, 140, 24), rgb(255, 165, 8)})
        CHECK_MESSAGE(pixels_of(dib, base) == 0, pixels_of(dib, base), " pixels show the lights' base colour ",
                      colour_text(base), ", expected none");
}

TEST_CASE("the top-left corner mark lies in x 1..9, y 0..8, from the top edge to (5, 8)") {
    const Dib dib = load_bitmap(gauge_under_test(), 4096);
    CHECK_EQ(first_miss(dib, 0, 0, dib.width() - 1, dib.height() - 1,
                        [](int x, int y, uint32_t got) {
                            return !is_mark_grey(got) || in_mark_box(x, y) ? std::string()
                                                                           : "no mark grey outside the mark";
                        }),
             "");
    CHECK_EQ(first_miss(dib, 1, 0, 9, 8,
                        [](int, int, uint32_t got) {
                            // The outline's colour is accepted because the mark's core shares it.
                            return is_mark_grey(got) || got == outline || got == shadow || got == face
                                       ? std::string()
                                       : "a mark grey, the shadow band or the face";
                        }),
             "");
    // The ends of the bar: the four marked pixels of the top row and the lowest tip. Grey 57 must
    // be accepted too, as (3, 0) and (4, 0) belong to the core.
    for (auto [x, y] : {std::pair{2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 8}})
        CHECK_MESSAGE((is_mark_grey(dib.colour(x, y)) || dib.colour(x, y) == outline), "(", x, ", ", y, ") is ",
                      colour_text(dib.colour(x, y)), ", not part of the mark");
    for (uint32_t c : mark_greys)
        CHECK_MESSAGE(pixels_of(dib, c, 1, 0, 9, 8) > 0, "the mark shows no pixel of ", colour_text(c));
}

TEST_CASE("the corner mark's exact extent and colours, and nothing of it beyond") {
    const Dib dib = load_bitmap(gauge_under_test(), 4096);
    CHECK_EQ(first_miss(dib, 0, 0, 10, 9,
                        [](int x, int y, uint32_t got) {
                            // The picture is indexed directly by image coordinates, which works
                            // because the region starts at (0, 0). Its 11 columns and 10 rows must
                            // cover x 0..10 and y 0..9.
                            const uint32_t expected = mark_picture_colour(mark_picture[y][x]);
                            return got == expected ? std::string() : colour_text(expected);
                        }),
             "");
}

TEST_CASE("each light's rectangle lies on plain face colour") {
    const Dib background = load_bitmap(gauge_under_test(), 4096);
    const std::vector<const ELEMENT_ICON*> lights = annunciator_lights();
    // Stops here if the count is wrong, since the loop below would pass without checking anything
    // on an empty list.
    REQUIRE_EQ(lights.size(), 2u);
    for (const ELEMENT_ICON* light : lights) {
        const WORD dark_id = WORD(light->header.resource_id);
        const Dib dark = load_bitmap(gauge_under_test(), dark_id);
        // The lit image is found from the dark one's ID, as the host does it, and must have the
        // same size to cover the same rectangle.
        const Dib lit = load_bitmap(gauge_under_test(), WORD(dark_id + 3));
        const PIXPOINT at = light->header.position;
        INFO("light ", dark_id, " at (", at.x, ", ", at.y, "), ", dark.width(), " x ", dark.height());
        CHECK_EQ(lit.width(), dark.width());
        CHECK_EQ(lit.height(), dark.height());
        // The far corner is inclusive, hence the -1. The amber light at (29, 14) covers x 29..276,
        // y 14..96, and the green one at (12, 133) covers x 12..289, y 133..213, so both stay
        // inside the outline and clear of each other.
        CHECK_EQ(first_miss(background, at.x, at.y, at.x + dark.width() - 1, at.y + dark.height() - 1, face), "");
    }
}

TEST_CASE("the dark images are black throughout, in the face's palette") {
    for (WORD id : {8192, 12288}) {
        INFO("bitmap ", id);
        const Dib dib = load_bitmap(gauge_under_test(), id);
        int other = 0;
        // Counts indices, not colours, so a second black entry in the palette would not satisfy
        // it. Black at entry 0, checked next, then makes the image black.
        for (int y = 0; y < dib.height(); ++y)
            for (int x = 0; x < dib.width(); ++x) other += dib.index(x, y) != 0;
        CHECK_MESSAGE(other == 0, other, " pixels use an index other than 0");
        CHECK_EQ(colour_text(dib.palette(0)), colour_text(black));
    }
}

TEST_CASE("the lit images: glow bands about the centre, white legends in their rows and columns") {
    for (const LitCase& c : lit_cases) {
        INFO("bitmap ", c.id);
        const Dib dib = load_bitmap(gauge_under_test(), c.id);
        CHECK_MESSAGE(pixels_of(dib, black) == 0, pixels_of(dib, black), " pixels are black, expected none");
        CHECK_EQ(first_miss(dib, 0, 0, dib.width() - 1, dib.height() - 1,
                            [&](int x, int y, uint32_t got) { return glow_miss(c, dib, x, y, got); }),
                 "");
        for (uint32_t unused : c.unused)
            CHECK_MESSAGE(pixels_of(dib, unused) == 0, colour_text(unused), " shows in ", pixels_of(dib, unused),
                          " pixels, expected none");

        // White only inside the letters' boxes, each box inked to its very edges.
        CHECK_EQ(first_miss(dib, 0, 0, dib.width() - 1, dib.height() - 1,
                            [&](int x, int y, uint32_t got) {
                                // Other colours are left to the glow check, so between them the
                                // two checks judge every pixel.
                                if (got != white) return std::string();
                                for (const LegendLine& line : c.legend)
                                    for (const LegendLetter& l : line.letters)
                                        if (x >= l.left && x <= l.right && y >= l.top && y <= l.bottom)
                                            return std::string();
                                return std::string("no white outside the letters");
                            }),
                 "");
        for (const LegendLine& line : c.legend)
            for (const LegendLetter& l : line.letters) {
                // The extremes start inverted, so a box without any white keeps left at 1 << 30
                // and fails the comparison.
                int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
                for (int y = l.top; y <= l.bottom; ++y)
                    for (int x = l.left; x <= l.right; ++x)
                        if (dib.colour(x, y) == white)
                            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                            bottom = std::max(bottom, y);
                CHECK_MESSAGE((left == l.left && right == l.right && top == l.top && bottom == l.bottom), "in \"",
                              std::string(line.text), "\" the letter at x ", l.left, "..", l.right, ", y ", l.top, "..",
                              l.bottom, " inks x ", left, "..", right, ", y ", top, "..", bottom);
                int bare_columns = 0;  // a letter's columns form one run of ink
                // This catches a letter broken by an empty column, which the extent check would
                // miss because the outer edges still carry ink.
                for (int x = l.left; x <= l.right; ++x)
                    bare_columns += pixels_of(dib, white, x, l.top, x, l.bottom) == 0;
                CHECK_MESSAGE(bare_columns == 0, "in \"", std::string(line.text), "\" the letter at x ", l.left, "..",
                              l.right, " has ", bare_columns, " columns without ink");
            }
        // Full columns do not prove a join, because R and A could overlap in x without touching.
        // The flood fill requires contact through pixel edges.
        CHECK_MESSAGE(one_shape(dib, c.joined_pair), "R and A at x ", c.joined_pair.left, "..", c.joined_pair.right,
                      " do not form one shape");
    }
}

TEST_CASE("the annunciator's bitmaps' sizes and palettes, as tabled") {
    // The panel face's palette serves both dark images too.
    const std::vector<uint32_t> face_palette = {
        grey(0),  grey(16),  grey(24),  grey(33),  rgb(33, 140, 24), grey(57),  grey(66),         grey(90),
        grey(99), grey(107), grey(115), grey(123), grey(140),        grey(156), rgb(255, 165, 8),
    };
    // The palettes are listed by rising red, then green, then blue: grey(33) precedes rgb(33, 140,
    // 24). A lit palette has 11 entries: six glow colours, four spares and white. The face's 15
    // are black, shadow, face, outline, nine mark greys and the two lights' base colours.
    const struct {
        WORD id;
        int width, height;
        std::vector<uint32_t> palette;
    } bitmaps[] = {
        {4096, 298, 229, face_palette},
        {8192, 248, 83, face_palette},
        {8195, 248, 83,
         {rgb(255, 165, 8), rgb(255, 181, 41), rgb(255, 189, 66), rgb(255, 189, 74), rgb(255, 198, 99),
          rgb(255, 206, 115), rgb(255, 206, 123), rgb(255, 214, 140), rgb(255, 222, 140), rgb(255, 222, 156), white}},
        {12288, 278, 81, face_palette},
        {12291, 278, 81,
         {rgb(33, 140, 24), rgb(66, 156, 57), rgb(90, 173, 82), rgb(115, 181, 107), rgb(132, 198, 123),
          rgb(132, 198, 132), rgb(148, 206, 148), rgb(156, 206, 148), rgb(165, 214, 165), rgb(181, 222, 173), white}},
    };
    for (const auto& b : bitmaps) check_bitmap_table(gauge_under_test(), b.id, b.width, b.height, b.palette);
}
