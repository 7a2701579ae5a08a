// vexa_brakecue.gau end to end: its records as the host reads them, the calls of every
// routine, and the two lights' rules with their one-update lag.
#include "gauge_fixture.h"

#include "light_cases.h"

using panelhost::ServiceCall;

namespace {

// The lights are told apart only by position: index 0 must be the record with resource ID 0x3000
// and index 1 the one with 0x2000, which the records test checks.
ELEMENT_HEADER* armed_light(LoadedGauge& g) { return g.child(0); }
ELEMENT_HEADER* drag_light(LoadedGauge& g) { return g.child(1); }

// The module variables in the order install hands them to initialize_var.
std::vector<MODULE_VAR*> installed_variables(LoadedGauge& g) {
    std::vector<MODULE_VAR*> vars;
    // Works from the recorded calls, so install must have run first; the first argument of each
    // initialize_var call is the address of the variable's record.
    for (const ServiceCall& c : g.gauge->calls)
        if (c.service == "initialize_var") vars.push_back(reinterpret_cast<MODULE_VAR*>(c.args[0]));
    return vars;
}

// Which image the host shows for a light: its dark base ID or the lit one three above.
int32_t shown_id(LoadedGauge& g, ELEMENT_HEADER* light) { return g.gauge->shown_image(light)->resource_id; }

// Not the order of light_tokens: this one is checked against both install's initialize_var calls
// and update's lookup_var calls.
const uint32_t variable_order[] = {61, 325, 324, 115, 116, 65};

}  // namespace

TEST_CASE("the module's records hold their values as the host reads them") {
    LoadedGauge g;
    check_frame_records(g, "vexa_brakecue", 57, 1);
    const GAUGEHDR* h = g.header();
    // An empty third place shows that the list ends after the two lights.
    CHECK(g.child(2) == nullptr);

    struct Light {
        ELEMENT_HEADER* element;
        uint32_t id;
        uint32_t x, y;
    };
    const Light lights[] = {{armed_light(g), 0x3000, 12, 133}, {drag_light(g), 0x2000, 29, 14}};
    for (const Light& l : lights) {
        const std::string what = l.id == 0x3000 ? "SPD BRAKE ARMED light" : "DRAG REQUIRED light";
        // Each row gives a byte offset, a name, the expected word and, where several words in a
        // row share it, their count: 4 words at 16 reach up to 32. The rows cover bytes 0 to 143
        // except the word at 96, the callback's address, which has no fixed value and is tested
        // below.
        check_fields(l.element, what.c_str(), {
            {0, "element type", 4},
            {4, "resource ID", l.id},
            {8, "position x", l.x},
            {12, "position y", l.y},
            {16, "four further words", 0, 4},
            {32, "gauge header", uint32_t(address(h))},
            {36, "one further word", 0},
            {40, "next element list", 0},
            {44, "failure list, shared by both lights", word_at(armed_light(g), 44)},
            {48, "image flags", 7},
            {52, "two further words", 0, 2},
            {60, "padding before the source variable", 0},
            {64, "source variable, token (none)", 0},
            {68, "source variable, other fields", 0, 7},
            {100, "five further words", 0, 5},
            {120, "image count", 2},
            {124, "five closing words", 0, 5},
        });
        CHECK_MESSAGE(g.module->in_module(reinterpret_cast<void*>(word_at(l.element, 96)), 1), what,
                      ": value callback outside the module");
    }
    // Each light needs its own callback; with a shared one both would follow the same rule.
    CHECK(word_at(armed_light(g), 96) != word_at(drag_light(g), 96));
    check_fields(reinterpret_cast<const void*>(word_at(armed_light(g), 44)), "lights' failure list", {
        {0, "entry 1 key", 1},
        {4, "entry 1 action and reserved word", 0, 2},
        {12, "closing entry", 0, 3},
    });

    g.gauge->install(0);
    const auto vars = installed_variables(g);
    // Stops the test here on a wrong count, as the loop below indexes six entries.
    REQUIRE(vars.size() == 6);
    for (size_t v = 0; v < 6; ++v) {
        CAPTURE(v);
        check_fields(vars[v], ("module variable " + std::to_string(v + 1)).c_str(), {
            {0, "token", variable_order[v]},
            {4, "other fields before the host stores a value", 0, 7},
        });
    }
}

TEST_CASE("every routine makes exactly its calls, in order") {
    LoadedGauge g;
    const uintptr_t bg = address(g.background());
    // The odd argument 0x55 shows that install hands its parameter on to the element list
    // unchanged.
    const auto install = g.calls_of([&] { g.gauge->install(0x55); });
    REQUIRE(install.size() == 7);
    CHECK(install[0] == ServiceCall{"element_list_install", {bg, 0x55}});
    std::vector<ServiceCall> lookups;
    for (size_t v = 0; v < 6; ++v) {
        CHECK(install[v + 1].service == "initialize_var");
        CHECK(word_at(reinterpret_cast<void*>(install[v + 1].args[0]), 0) == variable_order[v]);
        // Reusing install's arguments demands that update look up the same six records, in the
        // same order.
        lookups.push_back({"lookup_var", install[v + 1].args});
    }
    // The element list comes before the lookups, so the lights are evaluated on values fetched by
    // the previous update. This order is the source of the one-update lag.
    std::vector<ServiceCall> update = {{"element_list_update", {bg}}};
    update.insert(update.end(), lookups.begin(), lookups.end());

    CHECK(g.calls_of([&] { g.gauge->query(); }) == std::vector<ServiceCall>{{"element_list_query", {bg}}});
    CHECK(g.calls_of([&] { g.gauge->initialize(); }) == std::vector<ServiceCall>{{"element_list_initialize", {bg}}});
    CHECK(g.calls_of([&] { g.gauge->update(); }) == update);
    // A repeated update must fetch all six variables again.
    CHECK(g.calls_of([&] { g.gauge->update(); }) == update);
    CHECK(g.calls_of([&] { g.gauge->generate(3); }) == std::vector<ServiceCall>{{"element_list_generate", {bg, 3}}});
    CHECK(g.calls_of([&] { g.gauge->draw(); }) == std::vector<ServiceCall>{{"element_list_plot", {bg}}});
    const std::vector<ServiceCall> kill = {{"element_list_kill", {bg}}};
    CHECK(g.calls_of([&] { g.gauge->kill(); }) == kill);
    CHECK(g.calls_of([&] { g.gauge->kill(); }) == kill);
    // Installing after two kills must give the same calls as the first time.
    CHECK(g.calls_of([&] { g.gauge->install(0x55); }) == install);
}

TEST_CASE("the lights follow their rules, with strict limits") {
    LoadedGauge g;
    g.gauge->install(0);
    // Whatever precision the host left the x87 unit in.
    const uint16_t original = x87_control_word();
    // These are the x87 precision-control settings for 53-bit and 64-bit significands. The row
    // with 61 at 1e17 tells them apart: doubles there are 16 apart, so 1e17 - 10 must round to
    // 1e17 - 16 and stay dark even when the register could hold the exact difference.
    for (uint16_t precision : {uint16_t(0x0200), uint16_t(0x0300)}) {
        for (const LightCase& r : light_cases) {
            CAPTURE(std::string(r.what));
            CAPTURE(precision);
            // One gauge serves all rows, so every row sets all six inputs and leaves nothing over
            // from the row before.
            set_light_inputs(r, [&](uint32_t token, double value) { g.panel.set_var(token, value); });
            // Replaces only the two precision bits; rounding mode and exception masks stay as they
            // were.
            set_x87_control_word(static_cast<uint16_t>((original & ~0x0300) | precision));
            g.gauge->update();  // fetches the values
            g.gauge->update();  // the lights see them
            // Restored before the checks, so that the test's own floating-point code runs in its
            // usual mode.
            set_x87_control_word(original);
            // Comparing bits also rejects -0.0, which would equal 0.0 as a number.
            CHECK(bits_of(g.gauge->state(drag_light(g))->value) == bits_of(r.drag ? 1.0 : 0.0));
            CHECK(bits_of(g.gauge->state(armed_light(g))->value) == bits_of(r.armed ? 1.0 : 0.0));
            CHECK(shown_id(g, drag_light(g)) == (r.drag ? 0x2003 : 0x2000));
            CHECK(shown_id(g, armed_light(g)) == (r.armed ? 0x3003 : 0x3000));
        }
    }
}

TEST_CASE("a light follows its variable one update late") {
    LoadedGauge g;
    // doctest runs the test case anew for each subcase, so each starts with a freshly loaded
    // gauge.
    SUBCASE("the first update sees the values present after install") {
        g.panel.set_var(324, 1.0);
        g.gauge->install(0);
        // One update is enough only if the value already reached the module's variable during
        // install, since update runs the lights before its lookups.
        g.gauge->update();
        CHECK(shown_id(g, armed_light(g)) == 0x3003);
    }
    SUBCASE("a change shows at the second update after it") {
        g.gauge->install(0);
        g.gauge->update();
        CHECK(shown_id(g, armed_light(g)) == 0x3000);
        g.panel.set_var(324, 1.0);
        // The light is evaluated on the old 0.0, and only then is 1.0 fetched; the next update
        // lights it.
        g.gauge->update();
        CHECK(shown_id(g, armed_light(g)) == 0x3000);
        g.gauge->update();
        CHECK(shown_id(g, armed_light(g)) == 0x3003);
        // Going dark lags in the same way: the stored 1.0 keeps the light lit for one more update.
        g.panel.set_var(324, 0.0);
        g.gauge->update();
        CHECK(shown_id(g, armed_light(g)) == 0x3003);
        g.gauge->update();
        CHECK(shown_id(g, armed_light(g)) == 0x3000);
    }
}
