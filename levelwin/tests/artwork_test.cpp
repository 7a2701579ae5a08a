// The altitude-select picture, and how it lines up with the readout and the knob's
// mouse areas as the module's own records place them.
#include <doctest.h>

#include <cmath>
#include <map>

#include "module_resources.h"

namespace {

constexpr double knob_x = 440.5, knob_y = 160.5;  // between columns 440/441, rows 160/161
// The first and last columns and rows the knob reaches, both inclusive. With an outermost radius
// of 38.1, a pixel 37.5 from the centre line is inside and one 38.5 away is not: 440.5 - 37.5 =
// 403, 440.5 + 37.5 = 478, and likewise 123 and 198 for the rows.
constexpr int knob_left = 403, knob_right = 478, knob_top = 123, knob_bottom = 198;

// Measures from a pixel's whole-number coordinates, so with the centre between pixels no distance
// is below about 0.71.
double knob_distance(int x, int y) { return std::hypot(x - knob_x, y - knob_y); }

// The greys tabled by distance from the knob's centre, each allowed within half a pixel
// of where it is tabled.
struct Shade {
    // Both ends are inclusive and shade_miss widens them by half a pixel; equal ends describe a
    // thin ring.
    double from, to;
    uint32_t colour;
};
// Neighbouring entries overlap once widened, so a pixel near a ring's edge may have more than one
// allowed grey. At distance 36.6 both grey 107 (36 to 37) and grey 99 (36.5 to 37.5) pass. The
// last entry lets black in from 37.5 outwards, which covers the corners of the knob's square.
const Shade knob_shades[] = {
    {0, 33.5, grey(41)},    {34, 34, grey(49)},     {34.5, 34.5, grey(57)}, {34.5, 34.5, grey(66)},  {35, 35, grey(66)},
    {35, 35, grey(82)},     {35.5, 35.5, grey(90)}, {36, 36, grey(99)},     {36.5, 36.5, grey(107)}, {37, 37, grey(99)},
    {37.5, 37.5, grey(82)}, {37.5, 37.5, grey(66)}, {38, 38, grey(57)},     {38, 1e9, grey(0)},
};

// Gives an empty string when the colour is allowed at this pixel's distance, otherwise the colours
// that would have been and the distance, for the failure message.
std::string shade_miss(int x, int y, uint32_t got) {
    const double d = knob_distance(x, y);
    std::string allowed;
    for (const Shade& s : knob_shades)
        if (d >= s.from - 0.5 && d <= s.to + 0.5) {
            if (got == s.colour) return "";
            allowed += colour_text(s.colour) + " ";
        }
    return allowed + "at distance " + std::to_string(d);
}

// Walks the module's own records: the first element is the background, and its first child is the
// readout. The cast holds because the header is the first member of ELEMENT_STRING.
const ELEMENT_STRING& altitude_readout() {
    ELEMENT_HEADER* background = gauge_header(gauge_under_test())->element_list[0];
    return *reinterpret_cast<ELEMENT_STRING*>(background->next_element[0]);
}

// The mouse list, as the module hands it to the host at install.
MOUSERECT* installed_mouse_list;
// Stores no image record. Install then passes on an address derived from whatever the background
// already holds, and the mouse-list stub ignores that argument.
void HOSTCALL stub_element_list_install(ELEMENT_HEADER*, uint32_t) {}
void HOSTCALL stub_mouse_list_install(MOUSERECT* list, GAUGEHDR*, void*) { installed_mouse_list = list; }
void HOSTCALL stub_mouse_list_register(MOUSERECT*, GAUGEHDR*) {}

// Runs the real install against a table holding just the three services it calls, then copies the
// child entries out of the list it handed over. The other table entries stay null, so install must
// not call them.
std::vector<MOUSERECT> knob_areas() {
    PANELS panels{};
    panels.element_list_install = stub_element_list_install;
    panels.mouse_list_install = stub_mouse_list_install;
    panels.mouse_list_register = stub_mouse_list_register;
    auto* imports = reinterpret_cast<IMPORT_TABLE*>(GetProcAddress(gauge_under_test(), "ImportTable"));
    REQUIRE(imports);
    // Cleared first, so that a list left from an earlier call can't pass for this one.
    installed_mouse_list = nullptr;
    imports->panels.table = &panels;
    gauge_header(gauge_under_test())->install(0);
    // The table is a local, so the module must not keep its address after this function. It is
    // taken back before the check below, which leaves by exception when it fails.
    imports->panels.table = nullptr;
    REQUIRE_MESSAGE(installed_mouse_list, "install handed the host no mouse list");
    std::vector<MOUSERECT> children;
    // The list carries no count; the walk ends at the MOUSE_RECT_END entry. The parent and
    // end-parent entries have no area and are passed over.
    for (const MOUSERECT* r = installed_mouse_list; r->rect_type != MOUSE_RECT_END; ++r)
        if (r->rect_type == MOUSE_RECT_CHILD) children.push_back(*r);
    return children;
}

// The right and bottom edges are exclusive. The left area, x 392 and 47 wide, ends at column 438,
// so the right one can start at 439 without sharing a pixel.
bool inside(const MOUSERECT& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

TEST_CASE("the altitude face is black but for the knob, and black under the readout") {
    const Dib dib = load_bitmap(gauge_under_test(), 4096);
    CHECK_EQ(dib.palette(0), grey(0));
    // Four rectangles cover everything outside the knob's square: full-width strips above and
    // below it, then the parts to its left and right in its own rows.
    CHECK_EQ(first_miss(dib, 0, 0, 527, knob_top - 1, grey(0)), "");
    CHECK_EQ(first_miss(dib, 0, knob_bottom + 1, 527, 210, grey(0)), "");
    CHECK_EQ(first_miss(dib, 0, knob_top, knob_left - 1, knob_bottom, grey(0)), "");
    CHECK_EQ(first_miss(dib, knob_right + 1, knob_top, 527, knob_bottom, grey(0)), "");

    // The box comes from the module's record rather than from constants, so moving the readout
    // moves the check with it. At present it covers columns 73 to 443 and rows 40 to 103.
    const ELEMENT_STRING& readout = altitude_readout();
    INFO("readout box at (", readout.header.position.x, ", ", readout.header.position.y, "), ", readout.box_size.x,
         " x ", readout.box_size.y);
    CHECK_EQ(first_miss(dib, readout.header.position.x, readout.header.position.y,
                        readout.header.position.x + readout.box_size.x - 1,
                        readout.header.position.y + readout.box_size.y - 1, grey(0)),
             "");
}

TEST_CASE("the knob is a round disc of greys shaded by distance alone") {
    const Dib dib = load_bitmap(gauge_under_test(), 4096);

    struct Span {
        int row, left, right;
    };
    // Row 123 lies 37.5 above the centre, leaving sqrt(38.1² - 37.5²) = 6.7 to either side, so
    // columns 434 to 447. Rows 154 and 167 are the outermost ones to reach the full width: 6.5
    // from the centre line they still leave 37.54, enough for the 37.5 needed.
    const Span spans[] = {{123, 434, 447}, {198, 434, 447}, {154, 403, 478}, {160, 403, 478}, {167, 403, 478}};
    for (const Span& s : spans) {
        int left = -1, right = -1;
        // Keeps the first and last pixels that aren't black. A black row leaves both at -1 and
        // fails; a hole within the row is left to the shade check below.
        for (int x = 0; x < dib.width(); ++x)
            if (dib.colour(x, s.row) != grey(0)) {
                if (left < 0) left = x;
                right = x;
            }
        CHECK_MESSAGE(left == s.left, "row ", s.row, " starts at x ", left, ", expected ", s.left);
        CHECK_MESSAGE(right == s.right, "row ", s.row, " ends at x ", right, ", expected ", s.right);
    }
    // One row further out, 7.5 from the centre line, the circle leaves just 37.35, so the edge
    // columns must be black again.
    for (int row : {153, 168}) {
        CHECK_MESSAGE(dib.colour(knob_left, row) == grey(0), "row ", row, " reaches x ", knob_left, ": ",
                      colour_text(dib.colour(knob_left, row)));
        CHECK_MESSAGE(dib.colour(knob_right, row) == grey(0), "row ", row, " reaches x ", knob_right, ": ",
                      colour_text(dib.colour(knob_right, row)));
    }

    CHECK_EQ(first_miss(dib, knob_left, knob_top, knob_right, knob_bottom, shade_miss), "");

    // Mirror images across both centre lines, and one grey for one distance: no light
    // direction, no pointer mark.
    std::map<int, uint32_t> grey_at;  // by squared distance, in quarter pixels
    std::string asymmetric, directional;
    for (int y = knob_top; y <= knob_bottom; ++y)
        for (int x = knob_left; x <= knob_right; ++x) {
            const uint32_t c = dib.colour(x, y);
            const std::string at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            // Mirroring about 440.5 takes x to 881 - x, and about 160.5 takes y to 321 - y. Both
            // stay within the knob's square, as 403 pairs with 478 and 123 with 198.
            if (c != dib.colour(881 - x, y) || c != dib.colour(x, 321 - y)) asymmetric = at;
            // Doubling the coordinates removes the halves, so the key is an exact integer, four
            // times the squared distance. It also ties together pixels that are no mirror images:
            // (444, 161) gives 49 + 1 and (443, 163) gives 25 + 25, both 50.
            const int key = (2 * x - 881) * (2 * x - 881) + (2 * y - 321) * (2 * y - 321);
            // emplace keeps the grey first seen at a distance; later pixels with the same key are
            // compared with it.
            const auto [seen, fresh] = grey_at.emplace(key, c);
            if (!fresh && seen->second != c) directional = at;
        }
    CHECK_MESSAGE(asymmetric.empty(), "the knob differs from its mirror image at ", asymmetric);
    CHECK_MESSAGE(directional.empty(), "the grey at ", directional, " differs from another at the same distance");

    // The palette's nine greys are all in use.
    std::vector<int> uses(256);
    // Counts palette indices, not colours, so two entries of the same colour would still be told
    // apart.
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) ++uses[dib.index(x, y)];
    for (int i = 0; i < 9; ++i) CHECK_MESSAGE(uses[size_t(i)] > 0, "palette entry ", i, " is used by no pixel");
    for (int i = 9; i < 256; ++i) CHECK_MESSAGE(uses[size_t(i)] == 0, "white entry ", i, " is used by a pixel");
}

TEST_CASE("every knob pixel lies in exactly one of the knob's mouse areas") {
    const Dib dib = load_bitmap(gauge_under_test(), 4096);
    const std::vector<MOUSERECT> areas = knob_areas();
    REQUIRE_EQ(areas.size(), 2u);
    std::string outside, overlap;
    std::vector<int> covered(areas.size());
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) {
            // Any pixel that isn't black counts as knob, so the picture itself decides which
            // pixels are tested, not the bounds above.
            if (dib.colour(x, y) == grey(0)) continue;
            int in = 0;
            for (size_t i = 0; i < areas.size(); ++i)
                if (inside(areas[i], x, y)) ++in, ++covered[i];
            const std::string at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            if (in == 0) outside = at;
            if (in > 1) overlap = at;
        }
    CHECK_MESSAGE(outside.empty(), "knob pixel ", outside, " lies in no mouse area");
    CHECK_MESSAGE(overlap.empty(), "knob pixel ", overlap, " lies in both mouse areas");
    // Guards against an area that lies off the knob altogether, which the two checks above would
    // not notice.
    for (size_t i = 0; i < areas.size(); ++i)
        CHECK_MESSAGE(covered[i] > 0, "mouse area at x ", areas[i].x, " covers no knob pixel");
}

TEST_CASE("the altitude face's size and palette, as tabled") {
    // Black and the eight different greys among the twelve discs; several greys serve on both
    // slopes of the rim.
    check_bitmap_table(gauge_under_test(), 4096, 528, 211,
                       {grey(0), grey(41), grey(49), grey(57), grey(66), grey(82), grey(90), grey(99), grey(107)});
}
