// vexa_levelwin.gau end to end: its records as the host reads them, the calls of every
// routine, the readout text in the host's buffer, and the knob's mouse areas.
#include "gauge_fixture.h"

#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "readout_cases.h"

using panelhost::MouseButton;
using panelhost::ServiceCall;

namespace {

// The readout is the background's first child, and its header lies at offset 0 of the string
// record, so the child pointer can be read as the whole record.
const ELEMENT_STRING* readout(LoadedGauge& g) { return reinterpret_cast<const ELEMENT_STRING*>(g.child(0)); }

// The mouse list is named only in the calls that install it.
MOUSERECT* installed_mouse_list(LoadedGauge& g) {
    // Takes the first recorded install call, whose first argument is the list. Null means install
    // has not run yet.
    for (const ServiceCall& c : g.gauge->calls)
        if (c.service == "mouse_list_install") return reinterpret_cast<MOUSERECT*>(c.args[0]);
    return nullptr;
}

// Reads up to the terminating zero, so it needs the text pointer that the host sets during
// install.
std::string shown_text(LoadedGauge& g) { return std::string(readout(g)->text); }

}  // namespace

TEST_CASE("the module's records hold their values as the host reads them") {
    // The gauge is loaded but not installed, so the fields the host fills in, such as the text
    // pointer, must still be zero.
    LoadedGauge g;
    check_frame_records(g, "vexa_century_autopilot_altitude_select", 40, 5);
    const GAUGEHDR* h = g.header();
    const ELEMENT_HEADER* bg = g.background();
    ELEMENT_HEADER** children = bg->next_element;
    CHECK(children[1] == nullptr);

    const ELEMENT_HEADER* r = children[0];
    // Each entry is a byte offset, a name and the 32-bit word expected there, with an optional
    // count of consecutive words holding that value. Written as plain offsets, the table catches a
    // shift in the record's layout that reading through the struct's members would hide. The three
    // source variables, for instance, take 32 bytes each from 64 on and end at 160.
    check_fields(r, "readout", {
        {0, "element type", 2},
        {4, "resource ID", uint32_t(-1)},
        {8, "position x", 73},
        {12, "position y", 40},
        {16, "four further words", 0, 4},
        {32, "gauge header", uint32_t(address(h))},
        {36, "one further word", 0},
        {40, "next element list", 0},
        {48, "image flags", 6},
        {52, "two further words", 0, 2},
        {60, "padding before the source variables", 0},
        {64, "source variable 1, token", 109},
        {68, "source variable 1, other fields", 0, 7},
        {96, "source variable 2, token", 335},
        {100, "source variable 2, other fields", 0, 7},
        {128, "source variable 3, token", 0},
        {132, "source variable 3, other fields", 0, 7},
        {160, "nine further words", 0, 9},
        {200, "text pointer before install", 0},
        {204, "one further word", 0},
        {208, "box width", 371},
        {212, "box height", 64},
        {216, "two further words", 0, 2},
        {224, "text colour", 0x000000FF},
        {228, "background colour", 0x00000000},
        {232, "highlight colour", 0x00FFFFFF},
        {236, "seven further words", 0, 7},
        {296, "font weight", 400},
        {300, "character set", 1},
        {304, "draw-text flags", 0x25},
        {308, "character count", 8},
        {312, "four further words", 0, 4},
    });
    // The callback's address depends on where the module was loaded, so it can only be tested for
    // lying inside it.
    CHECK_MESSAGE(g.module->in_module(reinterpret_cast<void*>(word_at(r, 196)), 1), "readout: value callback outside the module");
    // The array's remaining bytes are zero, so the comparison covers the padding after the name as
    // well.
    const char face[32] = "Quartz";
    CHECK(memcmp(reinterpret_cast<const uint8_t*>(r) + 264, face, 32) == 0);

    // The list's address is the word at offset 44 of the readout. Its entries are 12 bytes apart,
    // and the all-zero one closes it.
    check_fields(reinterpret_cast<const void*>(word_at(r, 44)), "readout failure list", {
        {0, "entry 1 key", 1},
        {4, "entry 1 action and reserved word", 0, 2},
        {12, "entry 2 key", 7},
        {16, "entry 2 action and reserved word", 0, 2},
        {24, "closing entry", 0, 3},
    });
}

TEST_CASE("the knob's mouse list holds its five entries") {
    LoadedGauge g;
    // No record refers to the mouse list, so install has to run before the list can be found.
    g.gauge->install(0);
    const MOUSERECT* list = installed_mouse_list(g);
    REQUIRE(list != nullptr);
    // Plain numbers instead of the module's named constants, so that a change in a constant's
    // value shows up here too.
    const struct {
        uint32_t type;
        int32_t x, y, width, height, cursor;
        uint32_t help_id, event_flags, event_id;
    } expected[5] = {
        {1, 0, 0, 0, 0, -1, 0xA405, 0, 0},
        {2, 392, 118, 47, 83, 2, 0, 0x20200000, 0x10165},
        {2, 439, 118, 47, 83, 1, 0, 0x20200000, 0x10164},
        {3, 0, 0, 0, 0, -1, 0, 0, 0},
        {0, 0, 0, 0, 0, -1, 0, 0, 0},
    };
    // The type 0 entry ends the list for whoever walks it, so it is checked like the others. The
    // joined name is a temporary that lives until the call returns.
    for (int e = 0; e < 5; ++e) {
        const auto& want = expected[e];
        check_fields(&list[e], ("mouse entry " + std::to_string(e + 1)).c_str(), {
            {0, "type", want.type},
            {4, "x", uint32_t(want.x)},
            {8, "y", uint32_t(want.y)},
            {12, "width", uint32_t(want.width)},
            {16, "height", uint32_t(want.height)},
            {20, "cursor", uint32_t(want.cursor)},
            {24, "help ID", want.help_id},
            {28, "event flags", want.event_flags},
            {32, "event ID", want.event_id},
            {36, "two closing words", 0, 2},
        });
    }
}

TEST_CASE("every routine makes exactly its calls, in order") {
    LoadedGauge g;
    const uintptr_t bg = address(g.background());
    const uintptr_t hdr = address(g.header());
    // Reads the record afresh at each use, because the host stores a new image pointer on install.
    const auto bg_image = [&] { return address(reinterpret_cast<ELEMENT_STATIC_IMAGE*>(g.background())->image); };

    const auto install = g.calls_of([&] { g.gauge->install(0x1234); });
    REQUIRE(install.size() == 3);
    // The list's address is taken from the call itself. What matters is that the same address
    // comes back in the register and unregister calls.
    const uintptr_t rects = install[1].args[0];
    // This call has to come first: it makes the host store the image record, and the next call's
    // third argument is that pointer plus 4. The install argument goes to this call alone.
    CHECK(install[0] == ServiceCall{"element_list_install", {bg, 0x1234}});
    CHECK(bg_image() != 0);
    CHECK(install[1] == ServiceCall{"mouse_list_install", {rects, hdr, bg_image() + 4}});
    CHECK(install[2] == ServiceCall{"mouse_list_register", {rects, hdr}});
    // The host is given the list's address, so all five entries must be the module's own data and
    // not a temporary.
    CHECK(g.module->in_module(reinterpret_cast<void*>(rects), 5 * sizeof(MOUSERECT)));

    CHECK(g.calls_of([&] { g.gauge->query(); }) == std::vector<ServiceCall>{{"element_list_query", {bg}}});
    CHECK(g.calls_of([&] { g.gauge->initialize(); }) == std::vector<ServiceCall>{{"element_list_initialize", {bg}}});
    CHECK(g.calls_of([&] { g.gauge->update(); }) == std::vector<ServiceCall>{{"element_list_update", {bg}}});
    CHECK(g.calls_of([&] { g.gauge->generate(0xCAFE); }) == std::vector<ServiceCall>{{"element_list_generate", {bg, 0xCAFE}}});
    CHECK(g.calls_of([&] { g.gauge->draw(); }) == std::vector<ServiceCall>{{"element_list_plot", {bg}}});
    // Kill undoes the registration with the same list and header that register was given, after
    // the elements are gone.
    const std::vector<ServiceCall> kill = {{"element_list_kill", {bg}}, {"mouse_list_unregister", {rects, hdr}}};
    CHECK(g.calls_of([&] { g.gauge->kill(); }) == kill);

    // doctest runs the whole test case again for each subcase, so this one starts from a fresh
    // gauge that has been installed and killed once.
    SUBCASE("a second install derives the address from the image record stored that time") {
        const uintptr_t first_image = bg_image();
        const auto again = g.calls_of([&] { g.gauge->install(1); });
        REQUIRE(again.size() == 3);
        CHECK(bg_image() != first_image);
        CHECK(again[1] == ServiceCall{"mouse_list_install", {rects, hdr, bg_image() + 4}});
        CHECK(g.calls_of([&] { g.gauge->kill(); }) == kill);
        // A repeated kill makes the same two calls, as the gauge keeps no record of whether it is
        // installed.
        CHECK(g.calls_of([&] { g.gauge->kill(); }) == kill);
    }
    SUBCASE("install without a kill between makes every call again") {
        const auto again = g.calls_of([&] { g.gauge->install(2); });
        CHECK(again.size() == 3);
        CHECK(again[2] == ServiceCall{"mouse_list_register", {rects, hdr}});
    }
}

TEST_CASE("a host that stores no image pointer gets a null image-record address") {
    LoadedGauge g;
    // Must be set before install, which reads the pointer right after the host's
    // element_list_install returns.
    g.panel.options.leave_image_pointer_null = true;
    const auto install = g.calls_of([&] { g.gauge->install(0); });
    REQUIRE(install.size() == 3);
    // The 4 is added only to a pointer that isn't null; otherwise the host would receive 4, which
    // looks like an address.
    CHECK(install[1].args[2] == 0);
}

TEST_CASE("the readout text for every band, as the host's buffer receives it") {
    LoadedGauge g;
    g.gauge->install(0);
    // The spans let tables of different lengths share one loop. Just the first pair has to name
    // its type; the others are converted to it.
    for (const auto& [table, cases] : {std::pair{"listed", std::span<const ReadoutCase>(readout_listed_cases)},
                                       {"held", std::span<const ReadoutCase>(readout_held_cases)},
                                       {"band limits", std::span<const ReadoutCase>(readout_band_limit_cases)}})
        for (size_t i = 0; i < cases.size(); ++i) {
            const ReadoutCase& c = cases[i];
            CAPTURE(std::string(table));
            CAPTURE(i);
            CAPTURE(c.number);
            const uint8_t* buffer = reinterpret_cast<const uint8_t*>(readout(g)->text);
            // 109 is the token of the readout's first source variable, so the number set here is
            // what the update passes to the callback.
            g.panel.set_var(109, c.number);
            g.gauge->update();
            CHECK(shown_text(g) == c.text);
            // In every band the text fills eight places, as with "SET0000" and one digit or "SET"
            // and five, so the terminating zero belongs at byte 8 and the guard bytes start at 9.
            CHECK(buffer[8] == 0);
            for (size_t b = 9; b < 9 + panelhost::InstalledGauge::text_guard_size; ++b)
                REQUIRE_MESSAGE(buffer[b] == panelhost::InstalledGauge::text_guard_byte, "byte " << b << " past the text was written");
            // The callback hands the number back unchanged, bit for bit, but that the x87
            // unit quiets a signalling NaN as it loads it.
            const uint64_t expected = std::isnan(c.number) ? bits_of(c.number) | 0x0008000000000000 : bits_of(c.number);
            // Compared as bits, since a NaN never equals itself and -0 would equal 0.
            CHECK(bits_of(g.gauge->state(g.child(0))->value) == expected);
        }
}

TEST_CASE("before the host sets the text pointer, the callback writes nothing and returns its argument") {
    LoadedGauge g;
    const ELEMENT_STRING* r = readout(g);
    REQUIRE(r->text == nullptr);
    // Fetched from the record at offset 196 and called directly, with no host to set a buffer
    // first.
    const auto callback = reinterpret_cast<double(HOSTCALL*)(double)>(word_at(r, 196));
    // A copy of the whole record, so that a write to any of its fields would be noticed, not just
    // one to the text.
    uint8_t before[sizeof(ELEMENT_STRING)];
    memcpy(before, r, sizeof before);
    // The NaN here is a quiet one, which loading leaves as it is, so all of these must come back
    // with the same bits.
    for (const double value : {35000.0, 0.0, -1.0, 5.5, 123456.0, std::numeric_limits<double>::quiet_NaN()}) {
        CAPTURE(value);
        CHECK(bits_of(callback(value)) == bits_of(value));
        CHECK_MESSAGE(memcmp(before, r, sizeof before) == 0, "the readout's record changed");
    }
    // Once the host has set it, the text arrives as before.
    g.gauge->install(0);
    g.panel.set_var(109, 35000.0);
    g.gauge->update();
    CHECK(shown_text(g) == "SET35000");
}

TEST_CASE("the readout truncates whatever the x87 and SSE units are set to, and leaves them so") {
    LoadedGauge g;
    g.gauge->install(0);
    // Kept so that the thread's own setting can be put back after each update.
    const uint16_t original = x87_control_word();
    const uint16_t rounding[] = {0x0000, 0x0400, 0x0800, 0x0C00};  // nearest, down, up, toward zero
    const uint16_t precision[] = {0x0000, 0x0200, 0x0300};          // 24, 53, 64 bits
    for (uint16_t rc : rounding)
        for (uint16_t pc : precision) {
            // Replaces the rounding and precision fields and keeps the exception masks. An
            // original of 0x027F with rounding up and 64-bit precision becomes 0x0B7F.
            const uint16_t cw = static_cast<uint16_t>((original & ~0x0F00) | rc | pc);
            CAPTURE(cw);
            const uint32_t csr = mxcsr();
            // The digits come from integer shifts, so none of the twelve settings may change them:
            // 9.75 has the high word 0x40238000, exponent 3 and significand 0x138000, and shifting
            // that right by 17 gives 9, shown as "SET00009".
            for (const auto& [value, text] : readout_rounding_cases) {
                set_x87_control_word(cw);
                g.panel.set_var(109, value);
                g.gauge->update();
                // Read straight after the update and before the original goes back, or a change
                // made by the callback would be lost. The checks wait until then, so that the test
                // framework runs under the normal setting.
                const uint16_t after = x87_control_word();
                set_x87_control_word(original);
                CHECK(shown_text(g) == text);
                CHECK(after == cw);
            }
            // MXCSR also holds the sticky exception flags, so this fails on a raised SSE exception
            // as well as on a changed mode.
            CHECK(mxcsr() == csr);
        }
}

TEST_CASE("knob presses send their key events at the boxes' edges and nowhere else") {
    LoadedGauge g;
    g.gauge->install(0);
    struct Press {
        int x, y;
        std::vector<uint32_t> events;
    };
    const std::vector<uint32_t> none;
    // The left box covers columns 392 to 438, the right one 439 to 485, both rows 118 to 200. The
    // presses take edge pixels of each and the pixels just beyond. (440, 160), beside the knob's
    // centre, already belongs to the right box.
    const Press presses[] = {
        {438, 118, {0x10165}}, {438, 200, {0x10165}}, {392, 160, {0x10165}}, {439, 118, {0x10164}},
        {439, 200, {0x10164}}, {485, 160, {0x10164}}, {440, 160, {0x10164}}, {391, 160, none},
        {486, 160, none},      {438, 117, none},      {439, 201, none},      {100, 60, none},
        {0, 0, none},          {527, 210, none},
    };
    for (const Press& p : presses) {
        CAPTURE(p.x);
        CAPTURE(p.y);
        CHECK(g.gauge->press(p.x, p.y, MouseButton::left) == p.events);
    }

    SUBCASE("held, the left button repeats; the right button sends nothing") {
        // The last argument counts the repeats while the button is held. The press itself sends
        // one event too, so 3 repeats make 4 events.
        CHECK(g.gauge->press(420, 150, MouseButton::left, 3) == std::vector<uint32_t>(4, 0x10165));
        CHECK(g.gauge->press(460, 150, MouseButton::left, 5) == std::vector<uint32_t>(6, 0x10164));
        // The boxes' flags name only the left press and its repeat, so the right button matches
        // nothing.
        CHECK(g.gauge->press(420, 150, MouseButton::right, 3) == none);
        CHECK(g.gauge->press(460, 150, MouseButton::right) == none);
    }
    SUBCASE("after kill, presses send nothing; a new install brings the areas back") {
        g.gauge->kill();
        // Kill has to unregister the list; otherwise the host would still find the boxes and send
        // their events.
        CHECK(g.gauge->registered_mouse_lists().empty());
        CHECK(g.gauge->press(420, 150, MouseButton::left, 2) == none);
        CHECK(g.gauge->press(460, 150, MouseButton::left) == none);
        g.gauge->install(0);
        CHECK(g.gauge->press(460, 150, MouseButton::left) == std::vector<uint32_t>{0x10164});
    }
}
