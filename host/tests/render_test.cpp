// The stand-in's pictures of the real modules, under Wine: each light shows the bitmap its
// rule calls for, the readout's text stays in its box and follows the value, and the
// overlay's outlines lie on the boxes the module gave; and each string's text buffer is
// sized from its count and read no further than its end.
// Usage: render_test --module levelwin=LEVELWIN.gau --module brakecue=BRAKECUE.gau
//                    --module bitmapless=BITMAPLESS.dll --module wide_text=WIDE_TEXT.dll [doctest options]
#include <doctest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gauge_fixture.h"
#include "panel_host.h"
#include "test_modules.h"

using panelhost::Picture;
using panelhost::InstalledGauge;

namespace {

// Read when a test runs: the entry point has the command line by then.
const char* levelwin_path() { return module_path("levelwin"); }
const char* brakecue_path() { return module_path("brakecue"); }
const char* bitmapless_path() { return module_path("bitmapless"); }

using Settings = std::vector<std::pair<uint32_t, double>>;

// A module installed with the given variables, updated twice and drawn, as panelhost render does.
struct Drawn {
    // Declared before host on purpose: members are initialised in declaration order, and on_panel
    // needs a constructed panel to return the reference that host binds to.
    panelhost::Panel panel;
    InstalledGauge& host;
    // Takes the gauge through its whole life in order: variables first, so the first update
    // already sees them, then install, initialize, the update and generate rounds, and draw. A
    // picture without width ends the test here, so later code may read pixels.
    Drawn(const char* path, const Settings& settings) : host(on_panel(panel, path)) {
        for (const auto& [token, value] : settings) host.panel().set_var(token, value);
        host.install(0);
        host.initialize();
        // One round would not do: a light shows its inputs one update behind, so the second update
        // is the one whose images match the settings.
        for (int i = 0; i < 2; ++i) host.update(), host.generate(0);
        host.draw();
        REQUIRE(host.picture().width > 0);
    }
    // Child i of the first element in the gauge's list, taken without a bounds check. In brakecue
    // 0 is the armed light and 1 the drag light; in levelwin 0 is the readout.
    ELEMENT_HEADER* child(int i) { return host.header()->element_list[0]->next_element[i]; }
};

// The module's bitmap read straight from its resources, decoded here rather than by the
// stand-in: 8 bits, bottom-up, through its own palette. Empty when the module lacks it.
Picture bitmap(InstalledGauge& host, int32_t id) {
    // Resource type 2 is RT_BITMAP. Such a resource holds the DIB without a file header, so the
    // data starts directly with the BITMAPINFOHEADER.
    HRSRC found = FindResourceA(host.module().handle(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
    if (!found) return {};
    const auto* d = static_cast<const uint8_t*>(LockResource(LoadResource(host.module().handle(), found)));
    BITMAPINFOHEADER info;
    memcpy(&info, d, sizeof info);
    REQUIRE_MESSAGE(info.biBitCount == 8, "bitmap " << id << " has " << info.biBitCount << " bits per pixel");
    // A biClrUsed of 0 means the full palette for the depth, 256 entries at 8 bits. Taking it
    // literally would put the start of the pixels at the palette.
    const uint32_t colours = info.biClrUsed ? info.biClrUsed : 256;
    // The palette follows the header, whose length is biSize, and the pixels follow the palette at
    // 4 bytes an entry: with 256 colours they start 1024 bytes after it.
    const uint8_t* palette = d + info.biSize;
    const uint8_t* pixels = palette + 4 * colours;
    // DIB rows are padded to a multiple of 4 bytes: a width of 13 gives a stride of 16, while 528
    // stays 528.
    const int stride = (info.biWidth + 3) & ~3;
    Picture f(info.biWidth, info.biHeight);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // Row 0 of the picture is the last row stored, hence height - 1 - y. Palette entries
            // are ordered blue, green, red, reserved, so q[2] supplies the red byte of 0xRRGGBB.
            const uint8_t* q = palette + 4 * pixels[(f.height - 1 - y) * stride + x];
            f.at(x, y) = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        }
    return f;
}

// Copies opaquely, with no transparent colour, and drops whatever falls outside the target. An
// empty picture changes nothing, so callers check for missing bitmaps themselves.
void paste(Picture& onto, const Picture& picture, int x0, int y0) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (onto.contains(x0 + x, y0 + y)) onto.at(x0 + x, y0 + y) = picture.at(x, y);
}

// Pixels where got differs from expected, with the first one described.
int differences(const Picture& got, const Picture& expected, std::string* first) {
    if (got.width != expected.width || got.height != expected.height) {
        *first = "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", expected " +
                 std::to_string(expected.width) + "x" + std::to_string(expected.height);
        // Negative rather than a count, so a size mismatch fails a test for 0 and passes a test
        // for "not 0", without comparing pixels that have no counterpart.
        return -1;
    }
    int n = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (got.at(x, y) != expected.at(x, y) && n++ == 0) {
                // Reached for the first mismatch only. The && leaves n alone for equal pixels, and
                // n++ counts the later mismatches without describing them again.
                char text[96];
                snprintf(text, sizeof text, "(%d, %d) is %06X, expected %06X", x, y, got.at(x, y), expected.at(x, y));
                *first = text;
            }
    return n;
}

// Matches any part of a message, so a test can quote just the words it depends on.
bool has_note(const InstalledGauge& host, const char* words) {
    for (const std::string& m : host.messages)
        if (m.find(words) != std::string::npos) return true;
    return false;
}

constexpr uint32_t red = 0xFF0000;  // the readout's text colour 0x000000FF, as RGB

// A rectangle in picture pixels, half open: x + w and y + h are the first column and row outside
// it. For {73, 40, 371, 64} the last column is 443 and the last row 103.
struct Box {
    int x, y, w, h;
    bool edge(int px, int py) const {
        return px >= x && px < x + w && py >= y && py < y + h && (px == x || px == x + w - 1 || py == y || py == y + h - 1);
    }
    // With margin 0 this is the whole box, edge included. Margin 2 leaves out the edge and the
    // ring next to it, so an outline drawn two pixels thick does not pass as a label.
    bool inside(int px, int py, int margin) const {
        return px >= x + margin && px < x + w - margin && py >= y + margin && py < y + h - margin;
    }
};

// Every edge pixel of every box has the colour, and the colour appears nowhere else but
// well inside a box, where the labels are.
void check_outlines(const Picture& f, const std::vector<Box>& boxes, uint32_t colour, const char* what) {
    // Without boxes the first loop would check nothing, so a module that gave none must fail here.
    REQUIRE_MESSAGE(!boxes.empty(), "no " << what << " to outline");
    for (const Box& b : boxes) {
        CAPTURE(b.x);
        CAPTURE(b.y);
        // Edge pixels beyond the picture are not counted as missing, so a box may reach over the
        // border and still be checked on its visible part.
        int missing = 0;
        for (int py = b.y; py < b.y + b.h; ++py)
            for (int px = b.x; px < b.x + b.w; ++px)
                if (b.edge(px, py) && f.contains(px, py) && f.at(px, py) != colour) ++missing;
        CHECK_MESSAGE(missing == 0, std::string(what) << " outline misses " << missing << " of its edge pixels");
    }
    int stray = 0;
    std::string first;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            if (f.at(x, y) != colour) continue;
            bool placed = false;
            // One box is enough to place a pixel, so outlines may cross other boxes. A pixel in
            // the ring directly inside an edge belongs to neither test and is stray unless another
            // box accounts for it.
            for (const Box& b : boxes) placed = placed || b.edge(x, y) || b.inside(x, y, 2);
            if (!placed && stray++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    CHECK_MESSAGE(stray == 0, stray << " " << std::string(what) << "-coloured pixels lie off the boxes, the first at " << first);
}

}  // namespace

TEST_CASE("each light shows the bitmap its rule calls for, over the face, and nothing else changes") {
    const Settings armed = {{324, 1}};
    const Settings drag = {{65, -600}, {115, 1}, {325, 3000}, {61, 250}, {116, 200}};
    Settings both = armed;
    both.insert(both.end(), drag.begin(), drag.end());
    struct Row {
        const char* what;
        Settings settings;
        bool armed_lit, drag_lit;
    };
    // All four combinations, so a light that reacted to the other's variables would show up in one
    // of the mixed rows.
    const Row rows[] = {{"both dark", {}, false, false},
                        {"armed only", armed, true, false},
                        {"drag only", drag, false, true},
                        {"both lit", both, true, true}};
    for (const Row& row : rows) {
        CAPTURE(row.what);
        Drawn g(brakecue_path(), row.settings);
        // The lit image's ID is the dark one's plus 3. That is why armed_id ^ 3 below names the
        // other image of the pair in either state: 0x3003 gives 0x3000 and the reverse.
        const int32_t armed_id = row.armed_lit ? 0x3003 : 0x3000, drag_id = row.drag_lit ? 0x2003 : 0x2000;
        CHECK(g.host.shown_image(g.child(0))->resource_id == armed_id);
        CHECK(g.host.shown_image(g.child(1))->resource_id == drag_id);

        // The expected picture is composed from the module's resources by this file's own decoder,
        // so a decoding error in the host cannot cancel itself out.
        Picture expected = bitmap(g.host, 0x1000);
        const Picture armed_image = bitmap(g.host, armed_id), drag_image = bitmap(g.host, drag_id);
        REQUIRE_MESSAGE(!expected.pixels.empty(), "the module has no bitmap 4096");
        REQUIRE_MESSAGE(!armed_image.pixels.empty(), "the module has no bitmap " << armed_id);
        REQUIRE_MESSAGE(!drag_image.pixels.empty(), "the module has no bitmap " << drag_id);
        // The other image differs, so the comparison tells lit from dark.
        std::string unused;
        CHECK(differences(armed_image, bitmap(g.host, armed_id ^ 3), &unused) != 0);
        // The positions are fixed numbers rather than read from the elements, so a light drawn at
        // the wrong place fails the comparison as well as a wrong image does.
        paste(expected, armed_image, 12, 133);
        paste(expected, drag_image, 29, 14);
        std::string first;
        CHECK_MESSAGE(differences(g.host.picture(), expected, &first) == 0, "picture differs from face plus lights: " << first);
        CHECK(g.host.messages.empty());
    }
}

TEST_CASE("the readout's text lies in its box, in its colours, and follows the value") {
    const Box box{73, 40, 371, 64};
    struct Shown {
        double value;
        std::vector<uint32_t> box_pixels;
    };
    std::vector<Shown> shown;
    // The order matters below: neighbouring results are compared with each other, and shown[2] is
    // taken to be the one for 35000.
    for (double value : {0.0, 4500.0, 35000.0}) {
        CAPTURE(value);
        Drawn g(levelwin_path(), {{109, value}});
        const Picture& f = g.host.picture();
        REQUIRE(f.width == 528);
        REQUIRE(f.height == 211);
        int text_pixels = 0, stray = 0, other = 0;
        // The extremes start inverted, so the first text pixel found sets all four. Without any
        // text they would stay meaningless, which the minimum number of text pixels reports.
        int left = f.width, right = -1, top = f.height, bottom = -1;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const bool in_box = box.inside(x, y, 0);
                if (f.at(x, y) == red) {
                    ++text_pixels;
                    if (!in_box) ++stray;
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
                } else if (in_box && f.at(x, y) != 0) {
                    ++other;  // neither text nor background colour: smoothing, or the wrong colours
                }
            }
        CHECK_MESSAGE(text_pixels > 500, "only " << text_pixels << " text pixels");
        CHECK_MESSAGE(stray == 0, stray << " text pixels outside the box");
        CHECK_MESSAGE(other == 0, other << " pixels in the box are neither text red nor background black");
        // One line centred both ways (DT_CENTER | DT_VCENTER | DT_SINGLELINE).
        CHECK_MESSAGE(std::abs((left + right) - (2 * box.x + box.w - 1)) <= 12, "text spans x " << left << ".." << right);
        // Both sides are sums of two ends, twice the centre, which avoids halves. The box gives 40
        // + 103 = 143, and a tolerance of 20 on the sum lets the text sit 10 pixels off centre;
        // across, 516 and 12 allow 6 pixels.
        CHECK_MESSAGE(std::abs((top + bottom) - (2 * box.y + box.h - 1)) <= 20, "text spans y " << top << ".." << bottom);
        CHECK_MESSAGE(right - left > box.w / 2, "text spans x " << left << ".." << right << ", not across the box");

        // Outside the box the picture is the background bitmap, untouched.
        const Picture face = bitmap(g.host, 0x1000);
        REQUIRE_MESSAGE(!face.pixels.empty(), "the module has no bitmap 4096");
        int changed = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (!box.inside(x, y, 0) && f.at(x, y) != face.at(x, y)) ++changed;
        CHECK_MESSAGE(changed == 0, changed << " pixels outside the box differ from bitmap 4096");
        // The pixels are copied out because g, and the picture f refers to, end with this turn of
        // the loop.
        Shown s{value, {}};
        for (int y = box.y; y < box.y + box.h; ++y)
            for (int x = box.x; x < box.x + box.w; ++x) s.box_pixels.push_back(f.at(x, y));
        shown.push_back(std::move(s));
    }
    for (size_t i = 1; i < shown.size(); ++i)
        CHECK_MESSAGE(shown[i].box_pixels != shown[i - 1].box_pixels,
                      "the box looks the same for " << shown[i - 1].value << " and " << shown[i].value);

    // A second gauge on a panel of its own must match the earlier picture exactly, so the drawing
    // may not depend on anything left from a previous run.
    SUBCASE("the same value draws the same pixels") {
        Drawn again(levelwin_path(), {{109, 35000.0}});
        std::vector<uint32_t> pixels;
        for (int y = box.y; y < box.y + box.h; ++y)
            for (int x = box.x; x < box.x + box.w; ++x) pixels.push_back(again.host.picture().at(x, y));
        CHECK(pixels == shown[2].box_pixels);
    }
}

TEST_CASE("the overlay outlines the mouse areas, the text box and the icons where the module puts them") {
    Drawn levelwin(levelwin_path(), {{109, 35000.0}});
    const Picture marked = panelhost::overlay(levelwin.host);
    std::vector<Box> areas;
    REQUIRE(levelwin.host.registered_mouse_lists().size() == 1);
    const MOUSERECT* list = levelwin.host.registered_mouse_lists()[0].list;
    // The list carries no count and ends at the MOUSE_RECT_END entry. Entries without width or
    // height cover no pixels and so have no outline to look for.
    for (int i = 0; list[i].rect_type != MOUSE_RECT_END; ++i)
        if (list[i].width > 0 && list[i].height > 0) areas.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
    CHECK(areas.size() == 2);
    check_outlines(marked, areas, panelhost::OVERLAY_MOUSE_COLOUR, "mouse area");
    // The cast relies on ELEMENT_STRING starting with its ELEMENT_HEADER, which the element list
    // points to.
    const auto* readout = reinterpret_cast<const ELEMENT_STRING*>(levelwin.child(0));
    check_outlines(marked, {{readout->header.position.x, readout->header.position.y, readout->box_size.x, readout->box_size.y}},
                   panelhost::OVERLAY_TEXT_COLOUR, "text box");
    // The picture under the overlay is the host's own.
    CHECK(levelwin.host.picture().at(areas[0].x, areas[0].y) != panelhost::OVERLAY_MOUSE_COLOUR);

    // Only the armed light's variable is set, so the outlines are checked around one lit and one
    // dark image.
    Drawn brakecue(brakecue_path(), {{324, 1}});
    std::vector<Box> icons;
    for (int i = 0; i < 2; ++i) {
        ELEMENT_HEADER* light = brakecue.child(i);
        // An icon's size comes from the image it shows, not from the element, so the box can be
        // trusted only once that image is loaded.
        const panelhost::ImageRecord* image = brakecue.host.shown_image(light);
        REQUIRE(image->loaded);
        icons.push_back({light->position.x, light->position.y, image->size.x, image->size.y});
    }
    check_outlines(panelhost::overlay(brakecue.host), icons, panelhost::OVERLAY_IMAGE_COLOUR, "icon");
}

TEST_CASE("a gauge without bitmaps is drawn with placeholders, and the stand-in says so") {
    Drawn g(bitmapless_path(), {});
    const Picture& f = g.host.picture();
    // No background bitmap: the picture reaches as far as the elements on it (the text
    // box at (0, 40), 60 x 20), and the background's placeholder fills it.
    CHECK(f.width == 60);
    CHECK(f.height == 60);
    // This point and the next avoid the other drawings: the icon's placeholder covers x 10 to 25
    // and y 20 to 35, and the text box begins at row 40. What shows here is the background's own
    // placeholder.
    CHECK(f.at(59, 0) == panelhost::PLACEHOLDER_COLOUR);
    CHECK(f.at(0, 39) == panelhost::PLACEHOLDER_COLOUR);
    CHECK(has_note(g.host, "bitmap 4096 not drawable: a 60x60 magenta placeholder"));
    // The icon, lit, has neither image: a 16 x 16 placeholder, said so with its lit ID.
    CHECK(has_note(g.host, "bitmap 8195 not drawable: a 16x16 magenta placeholder drawn at (10, 20)"));
    // The dark image, 8192, is reported missing too, although the icon is lit and never needs it
    // for this picture.
    CHECK(has_note(g.host, "module has no bitmap 8192"));
    // The text box is still drawn over them, in its own colours: white on blue.
    int white = 0, blue = 0, other = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            if (f.at(x, y) == 0xFFFFFF) ++white;
            else if (f.at(x, y) == 0x0000FF) ++blue;
            else ++other;
        }
    CHECK_MESSAGE(white > 20, white << " text pixels");
    CHECK_MESSAGE(other == 0, other << " pixels of the box are neither text white nor background blue");
    CHECK(blue > white);
}

TEST_CASE("each string's text buffer holds its count and a null, or the size a host gives them all") {
    struct Row {
        const char* what;
        // With 0 each buffer is sized from its string's own count, 20 + 1 = 21 bytes; another
        // value is used for all strings.
        size_t buffer;  // PanelOptions::text_buffer_size
        const char* violation;
    } rows[] = {{"20 characters declared, 12 written: a 21-byte buffer holds them", 0, nullptr},
                {"the same in a host of 9-byte buffers: an overrun", 9, "gauge_update wrote 13 bytes into the 9-byte text buffer"}};
    for (const Row& r : rows) {
        CAPTURE(r.what);
        panelhost::PanelOptions options;
        options.text_buffer_size = r.buffer;
        panelhost::Panel panel(options);
        InstalledGauge& host = on_panel(panel, module_path("wide_text"));
        host.install(0);
        host.initialize();
        if (!r.violation) {
            host.update();
            const auto* text = reinterpret_cast<const ELEMENT_STRING*>(host.header()->element_list[0]->next_element[1]);
            // These 12 characters and their null make the 13 bytes that the second row reports as
            // too many for 9.
            CHECK(host.text_of(text) == "ALT SEL 4500");
            continue;
        }
        try {
            host.update();
            // FAIL leaves by doctest's own exception, which the GaugeFailure handler does not
            // catch, so a missing violation cannot pass for the expected one.
            FAIL("no violation");
        } catch (const panelhost::GaugeFailure& f) {
            CHECK_MESSAGE(std::string(f.what()).find(r.violation) != std::string::npos, f.what());
        }
    }
}

TEST_CASE("the host reads a string's text no further than its buffer, whatever the count says later") {
    panelhost::Panel panel;
    InstalledGauge& host = on_panel(panel, bitmapless_path());
    auto* text = reinterpret_cast<ELEMENT_STRING*>(host.header()->element_list[0]->next_element[1]);
    text->char_count = 300;  // before install: a 301-byte buffer
    host.install(0);
    // With no null in the buffer, only the count and the buffer's size can stop the reading, and a
    // read past the end would not match the expected length.
    memset(text->text, 'X', 301);  // full, without a null
    const struct {
        uint32_t count;
        size_t read;
    } cases[] = {{300, 300}, {5, 5}, {100000, 301}, {0x7FFFFFFF, 301}};
    // The smaller of the count and the 301 bytes wins: 5 reads 5, 300 leaves the last byte unread,
    // and 100000 stops at 301.
    for (const auto& c : cases) {
        CAPTURE(c.count);
        // Changed after install, so the buffer keeps the size it got from the count of 300.
        text->char_count = c.count;
        CHECK(host.text_of(text) == std::string(c.read, 'X'));
    }
    host.kill();
}
