// vexa_levelwin.gau end to end: its records as the host reads them, the calls of every
// routine, the readout text in the host's buffer, and the knob's mouse areas.
#include "gauge_fixture.h"

#include <cfloat>
#include <cmath>
#include <limits>

using panelhost::MouseButton;
using panelhost::ServiceCall;

namespace {

const ELEMENT_STRING* readout(LoadedGauge& g) { return reinterpret_cast<const ELEMENT_STRING*>(g.child(0)); }

// The mouse list is named only in the calls that install it.
MOUSERECT* installed_mouse_list(LoadedGauge& g) {
    // The list's address is the first argument of mouse_list_install, so this yields null until
    // install has run, and again once calls_of has cleared the log without a new install.
    for (const ServiceCall& c : g.host.calls)
        if (c.service == "mouse_list_install") return reinterpret_cast<MOUSERECT*>(c.args[0]);
    return nullptr;
}

// Call this only after install: until then the record's text pointer is null, and building a
// string from null is undefined.
std::string shown_text(LoadedGauge& g) { return std::string(readout(g)->text); }

}  // namespace

TEST_CASE("the module's records hold their values as the host reads them") {
    LoadedGauge g;
    check_frame_records(g, "vexa_century_autopilot_altitude_select", 40, 5);
    const GAUGEHDR* h = g.header();
    const ELEMENT_HEADER* bg = g.background();
    ELEMENT_HEADER** children = bg->next_element;
    CHECK(children[1] == nullptr);

    const ELEMENT_HEADER* r = children[0];
    CHECK(word_at(r, 0) == 2);
    CHECK(static_cast<int32_t>(word_at(r, 4)) == -1);
    CHECK(word_at(r, 8) == 73);
    CHECK(word_at(r, 12) == 40);
    check_zero_words(r, 4, 7, "readout");
    CHECK(word_at(r, 32) == address(h));
    CHECK(word_at(r, 36) == 0);
    CHECK(word_at(r, 40) == 0);
    CHECK(word_at(r, 48) == 6);
    check_zero_words(r, 13, 15, "readout, padding before the source variables");
    const uint32_t tokens[] = {109, 335, 0};
    for (int v = 0; v < 3; ++v) {
        // Each source variable takes 32 bytes, its token and seven zero words: the three start at
        // 64, 96 and 128, so for v = 1 words 25 to 31 are checked. The last ends at 160, which is
        // word 40, where the next check goes on.
        const size_t at = 64 + 32 * v;
        CHECK_MESSAGE(word_at(r, at) == tokens[v], "source variable " << v);
        check_zero_words(r, int(at / 4) + 1, int(at / 4) + 7, "readout source variable");
    }
    check_zero_words(r, 40, 48, "readout, nine words after the source variables");
    CHECK(g.host.in_module(reinterpret_cast<void*>(word_at(r, 196)), 1));
    CHECK(word_at(r, 200) == 0);  // the text pointer, before install
    CHECK(word_at(r, 204) == 0);
    CHECK(word_at(r, 208) == 371);
    CHECK(word_at(r, 212) == 64);
    check_zero_words(r, 54, 55, "readout, after the box");
    CHECK(word_at(r, 224) == 0x000000FF);
    CHECK(word_at(r, 228) == 0x00000000);
    CHECK(word_at(r, 232) == 0x00FFFFFF);
    check_zero_words(r, 59, 65, "readout, after the colours");
    // The array is filled with zeros after the name, so comparing all 32 bytes also requires the
    // rest of the field, offsets 264 to 295, to be zero.
    const char face[32] = "Quartz";
    CHECK(memcmp(reinterpret_cast<const uint8_t*>(r) + 264, face, 32) == 0);
    CHECK(word_at(r, 296) == 400);
    CHECK(word_at(r, 300) == 1);
    CHECK(word_at(r, 304) == 0x25);
    CHECK(word_at(r, 308) == 8);
    check_zero_words(r, 78, 81, "readout, closing words");

    const FAILURE_RECORD* failures = reinterpret_cast<const FAILURE_RECORD*>(word_at(r, 44));
    const uint32_t expected_failures[3][3] = {{1, 0, 0}, {7, 0, 0}, {0, 0, 0}};
    CHECK(memcmp(failures, expected_failures, sizeof expected_failures) == 0);
}

TEST_CASE("the knob's mouse list holds its five entries") {
    LoadedGauge g;
    g.host.install(0);
    const MOUSERECT* list = installed_mouse_list(g);
    REQUIRE(list != nullptr);
    // In the two rows for the knob, words 2 to 5 are left, top, width and height: 392 + 47 = 439
    // is where the second area begins, so they meet without a gap or overlap. The presses tested
    // further down show the event each sends, 0x10165 on the left and 0x10164 on the right.
    const int32_t expected[5][11] = {
        {1, 0, 0, 0, 0, -1, 0xA405, 0, 0, 0, 0},
        {2, 392, 118, 47, 83, 2, 0, 0x20200000, 0x10165, 0, 0},
        {2, 439, 118, 47, 83, 1, 0, 0x20200000, 0x10164, 0, 0},
        {3, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0},
    };
    for (int e = 0; e < 5; ++e)
        for (int w = 0; w < 11; ++w)
            CHECK_MESSAGE(static_cast<int32_t>(word_at(&list[e], 4 * w)) == expected[e][w], "entry " << e + 1 << " word " << w + 1);
}

TEST_CASE("every routine makes exactly its calls, in order") {
    LoadedGauge g;
    const uintptr_t bg = address(g.background());
    const uintptr_t hdr = address(g.header());
    // A lambda, because install stores the image pointer: it is null before and differs after a
    // second install, so it must be read anew at each use.
    const auto bg_image = [&] { return address(reinterpret_cast<ELEMENT_STATIC_IMAGE*>(g.background())->image); };

    const auto install = g.calls_of([&] { g.host.install(0x1234); });
    REQUIRE(install.size() == 3);
    const uintptr_t rects = install[1].args[0];
    CHECK(install[0] == ServiceCall{"element_list_install", {bg, 0x1234}});
    CHECK(bg_image() != 0);
    // The third argument lies 4 bytes into the image record that element_list_install has just
    // stored, so the element list has to be installed first; in the other order the pointer would
    // still be null.
    CHECK(install[1] == ServiceCall{"mouse_list_install", {rects, hdr, bg_image() + 4}});
    CHECK(install[2] == ServiceCall{"mouse_list_register", {rects, hdr}});
    CHECK(g.host.in_module(reinterpret_cast<void*>(rects), 5 * sizeof(MOUSERECT)));

    CHECK(g.calls_of([&] { g.host.query(); }) == std::vector<ServiceCall>{{"element_list_query", {bg}}});
    CHECK(g.calls_of([&] { g.host.initialize(); }) == std::vector<ServiceCall>{{"element_list_initialize", {bg}}});
    CHECK(g.calls_of([&] { g.host.update(); }) == std::vector<ServiceCall>{{"element_list_update", {bg}}});
    CHECK(g.calls_of([&] { g.host.generate(0xCAFE); }) == std::vector<ServiceCall>{{"element_list_generate", {bg, 0xCAFE}}});
    CHECK(g.calls_of([&] { g.host.draw(); }) == std::vector<ServiceCall>{{"element_list_plot", {bg}}});
    const std::vector<ServiceCall> kill = {{"element_list_kill", {bg}}, {"mouse_list_unregister", {rects, hdr}}};
    CHECK(g.calls_of([&] { g.host.kill(); }) == kill);

    SUBCASE("a second install derives the address from the image record stored that time") {
        const uintptr_t first_image = bg_image();
        const auto again = g.calls_of([&] { g.host.install(1); });
        REQUIRE(again.size() == 3);
        CHECK(bg_image() != first_image);
        CHECK(again[1] == ServiceCall{"mouse_list_install", {rects, hdr, bg_image() + 4}});
        CHECK(g.calls_of([&] { g.host.kill(); }) == kill);
        CHECK(g.calls_of([&] { g.host.kill(); }) == kill);
    }
    SUBCASE("install without a kill between makes every call again") {
        const auto again = g.calls_of([&] { g.host.install(2); });
        CHECK(again.size() == 3);
        CHECK(again[2] == ServiceCall{"mouse_list_register", {rects, hdr}});
    }
}

TEST_CASE("a host that stores no image pointer gets a null image-record address") {
    LoadedGauge g;
    g.host.leave_image_pointer_null = true;
    const auto install = g.calls_of([&] { g.host.install(0); });
    REQUIRE(install.size() == 3);
    // The null is passed on as 0; adding the offset without a test for null would give 4.
    CHECK(install[1].args[2] == 0);
}

// A value not above zero, NaN included, reads OFF00000; a positive number reads SET and five
// digits, cut rather than rounded (9.99 gives 00009) and held at 99999. The smallest positive
// double, about 4.94e-324, still counts as above zero. 2147483648 and 4294967296 are the first
// values past a signed and an unsigned 32-bit integer.
TEST_CASE("the readout text for every band, as the host's buffer receives it") {
    struct Row {
        double value;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {0.0, "OFF00000"},       {-0.0, "OFF00000"},      {-1.0, "OFF00000"},      {-0.5, "OFF00000"},
        {-35000.0, "OFF00000"},  {-inf, "OFF00000"},      {nan, "OFF00000"},       {-nan, "OFF00000"},
        {4.9406564584124654e-324, "SET00000"},            {0.5, "SET00000"},       {0.999, "SET00000"},
        {1.0, "SET00001"},       {9.99, "SET00009"},      {10.0, "SET00010"},      {99.999, "SET00099"},
        {100.0, "SET00100"},     {999.9, "SET00999"},     {1000.0, "SET01000"},    {9999.99, "SET09999"},
        {10000.0, "SET10000"},   {35000.0, "SET35000"},   {99999.9, "SET99999"},   {std::nextafter(100000.0, 0.0), "SET99999"},
        // The display saturates: no sixth digit, and no conversion of a number that does not fit.
        {100000.0, "SET99999"},  {123456.0, "SET99999"},  {2147483648.0, "SET99999"},
        {4294967296.0, "SET99999"}, {1e300, "SET99999"},  {DBL_MAX, "SET99999"},   {inf, "SET99999"},
    };
    LoadedGauge g;
    g.host.install(0);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        CAPTURE(i);
        CAPTURE(rows[i].value);
        const uint8_t* buffer = reinterpret_cast<const uint8_t*>(readout(g)->text);
        g.host.set_var(109, rows[i].value);
        // One update is enough here, unlike for the brakecue lights: the number is a source
        // variable of the element itself, and no separate lookup trails behind the element list.
        g.host.update();
        CHECK(shown_text(g) == rows[i].text);
        // The text takes eight characters and its terminator byte 8, so the guard bytes from 9 on
        // must be untouched.
        CHECK(buffer[8] == 0);
        for (size_t b = 9; b < 9 + panelhost::Host::text_guard_size; ++b)
            REQUIRE_MESSAGE(buffer[b] == panelhost::Host::text_guard_byte, "byte " << b << " past the text was written");
        // The callback hands the number back unchanged, bit for bit.
        CHECK(bits_of(g.host.state(g.child(0))->value) == bits_of(rows[i].value));
    }
}

TEST_CASE("the readout truncates whatever the x87 and SSE units are set to, and leaves them so") {
    LoadedGauge g;
    g.host.install(0);
    const uint16_t original = x87_control_word();
    const uint16_t rounding[] = {0x0000, 0x0400, 0x0800, 0x0C00};  // nearest, down, up, toward zero
    const uint16_t precision[] = {0x0000, 0x0200, 0x0300};          // 24, 53, 64 bits
    for (uint16_t rc : rounding)
        for (uint16_t pc : precision) {
            // 0x0F00 covers both the rounding and the precision field, so each of the twelve pairs
            // replaces the two fields whole while the exception masks stay as they were.
            const uint16_t cw = static_cast<uint16_t>((original & ~0x0F00) | rc | pc);
            CAPTURE(cw);
            // All of MXCSR is compared after the five values, including its sticky exception
            // flags, so a flag newly raised fails as well as a changed mode.
            const uint32_t csr = mxcsr();
            // The values are ones that rounding would change: upward, 9.99 would give 10, 0.5
            // would give 1, and 9999.5 would give 10000, one digit more.
            for (const auto& [value, text] : {std::pair{9.99, "SET00009"}, {99999.9, "SET99999"}, {0.5, "SET00000"},
                                              {1234.5, "SET01234"}, {9999.5, "SET09999"}}) {
                set_x87_control_word(cw);
                g.host.set_var(109, value);
                g.host.update();
                // Read before the original word goes back, or the comparison would see the test's
                // own restore.
                const uint16_t after = x87_control_word();
                set_x87_control_word(original);
                CHECK(shown_text(g) == text);
                CHECK(after == cw);
            }
            CHECK(mxcsr() == csr);
        }
}

// Edges count as inside on the left and top and outside on the right and bottom: x runs from 392
// to 438 and from 439 to 485, y from 118 to 200, so 486 and 201 miss.
TEST_CASE("knob presses send their key events at the boxes' edges and nowhere else") {
    LoadedGauge g;
    g.host.install(0);
    struct Press {
        int x, y;
        std::vector<uint32_t> events;
    };
    const std::vector<uint32_t> none;
    const Press presses[] = {
        {438, 118, {0x10165}}, {438, 200, {0x10165}}, {392, 160, {0x10165}}, {439, 118, {0x10164}},
        {439, 200, {0x10164}}, {485, 160, {0x10164}}, {440, 160, {0x10164}}, {391, 160, none},
        {486, 160, none},      {438, 117, none},      {439, 201, none},      {100, 60, none},
        {0, 0, none},          {527, 210, none},
    };
    for (const Press& p : presses) {
        CAPTURE(p.x);
        CAPTURE(p.y);
        CHECK(g.host.press(p.x, p.y, MouseButton::left) == p.events);
    }

    SUBCASE("held, the left button repeats; the right button sends nothing") {
        // The fourth argument counts repeats after the first press, so 3 gives four events and 5
        // gives six.
        CHECK(g.host.press(420, 150, MouseButton::left, 3) == std::vector<uint32_t>(4, 0x10165));
        CHECK(g.host.press(460, 150, MouseButton::left, 5) == std::vector<uint32_t>(6, 0x10164));
        CHECK(g.host.press(420, 150, MouseButton::right, 3) == none);
        CHECK(g.host.press(460, 150, MouseButton::right) == none);
    }
    SUBCASE("after kill, presses send nothing; a new install brings the areas back") {
        // Kill unregisters the list, so the host has no areas left to match a press against.
        g.host.kill();
        CHECK(g.host.registered_mouse_lists().empty());
        CHECK(g.host.press(420, 150, MouseButton::left, 2) == none);
        CHECK(g.host.press(460, 150, MouseButton::left) == none);
        g.host.install(0);
        CHECK(g.host.press(460, 150, MouseButton::left) == std::vector<uint32_t>{0x10164});
    }
}
