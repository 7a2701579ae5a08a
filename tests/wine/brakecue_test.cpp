// vexa_brakecue.gau end to end: its records as the host reads them, the calls of every
// routine, and the two lights' rules with their one-update lag.
#include "gauge_fixture.h"

#include <limits>

using panelhost::ServiceCall;

namespace {

ELEMENT_HEADER* armed_light(LoadedGauge& g) { return g.child(0); }
ELEMENT_HEADER* drag_light(LoadedGauge& g) { return g.child(1); }

// The module variables in the order install hands them to initialize_var.
std::vector<MODULE_VAR*> installed_variables(LoadedGauge& g) {
    // The log holds whatever was called since it was last cleared, so a second install without a
    // clear between would add its six records again. The first argument of each initialize_var
    // call is the record's address.
    std::vector<MODULE_VAR*> vars;
    for (const ServiceCall& c : g.host.calls)
        if (c.service == "initialize_var") vars.push_back(reinterpret_cast<MODULE_VAR*>(c.args[0]));
    return vars;
}

// Which image the host shows for a light: its dark base ID or the lit one three above.
int32_t shown_id(LoadedGauge& g, ELEMENT_HEADER* light) { return g.host.shown_image(light)->resource_id; }

const uint32_t variable_order[] = {61, 325, 324, 115, 116, 65};

}  // namespace

TEST_CASE("the module's records hold their values as the host reads them") {
    LoadedGauge g;
    // This has to come before install, because the frame check expects the background's image
    // fields to be still zero.
    check_frame_records(g, "vexa_brakecue", 57, 1);
    const GAUGEHDR* h = g.header();
    CHECK(g.child(2) == nullptr);

    struct Light {
        ELEMENT_HEADER* element;
        uint32_t id;
        uint32_t x, y;
    };
    const Light lights[] = {{armed_light(g), 0x3000, 12, 133}, {drag_light(g), 0x2000, 29, 14}};
    for (const Light& l : lights) {
        CAPTURE(l.id);
        CHECK(word_at(l.element, 0) == 4);
        CHECK(word_at(l.element, 4) == l.id);
        CHECK(word_at(l.element, 8) == l.x);
        CHECK(word_at(l.element, 12) == l.y);
        check_zero_words(l.element, 4, 7, "light");
        CHECK(word_at(l.element, 32) == address(h));
        CHECK(word_at(l.element, 40) == 0);
        CHECK(word_at(l.element, 44) == word_at(armed_light(g), 44));  // one shared failure list
        CHECK(word_at(l.element, 48) == 7);
        // Words count from 0 at four bytes each: 13 to 23 cover offsets 52 to 95, up to the
        // callback pointer at 96, and the closing words 31 to 35 cover 124 to 143.
        check_zero_words(l.element, 13, 23, "light, source variable (token 0)");
        CHECK(g.host.in_module(reinterpret_cast<void*>(word_at(l.element, 96)), 1));
        check_zero_words(l.element, 25, 29, "light, after the callback");
        CHECK(word_at(l.element, 120) == 2);
        check_zero_words(l.element, 31, 35, "light, closing words");
    }
    CHECK(word_at(armed_light(g), 96) != word_at(drag_light(g), 96));
    const uint32_t expected_failures[2][3] = {{1, 0, 0}, {0, 0, 0}};
    CHECK(memcmp(reinterpret_cast<void*>(word_at(armed_light(g), 44)), expected_failures, sizeof expected_failures) == 0);

    g.host.install(0);
    const auto vars = installed_variables(g);
    REQUIRE(vars.size() == 6);
    for (size_t v = 0; v < 6; ++v) {
        CAPTURE(v);
        CHECK(word_at(vars[v], 0) == variable_order[v]);
        check_zero_words(vars[v], 1, 7, "module variable before the host stores a value");
    }
}

TEST_CASE("every routine makes exactly its calls, in order") {
    LoadedGauge g;
    const uintptr_t bg = address(g.background());
    const auto install = g.calls_of([&] { g.host.install(0x55); });
    REQUIRE(install.size() == 7);
    CHECK(install[0] == ServiceCall{"element_list_install", {bg, 0x55}});
    std::vector<ServiceCall> lookups;
    for (size_t v = 0; v < 6; ++v) {
        CHECK(install[v + 1].service == "initialize_var");
        CHECK(word_at(reinterpret_cast<void*>(install[v + 1].args[0]), 0) == variable_order[v]);
        // Each lookup is expected with the very arguments of the matching initialize_var call, so
        // update must name the same records, in the same order, as install did.
        lookups.push_back({"lookup_var", install[v + 1].args});
    }
    // The element list comes first and the lookups after it: the lights are worked out from values
    // fetched by the previous update or, at first, by install. That order is where their
    // one-update lag comes from; moving the lookups ahead would remove it.
    std::vector<ServiceCall> update = {{"element_list_update", {bg}}};
    update.insert(update.end(), lookups.begin(), lookups.end());

    CHECK(g.calls_of([&] { g.host.query(); }) == std::vector<ServiceCall>{{"element_list_query", {bg}}});
    CHECK(g.calls_of([&] { g.host.initialize(); }) == std::vector<ServiceCall>{{"element_list_initialize", {bg}}});
    CHECK(g.calls_of([&] { g.host.update(); }) == update);
    // Repeating update, and kill below, shows that these routines make the same calls whether or
    // not they have run before.
    CHECK(g.calls_of([&] { g.host.update(); }) == update);
    CHECK(g.calls_of([&] { g.host.generate(3); }) == std::vector<ServiceCall>{{"element_list_generate", {bg, 3}}});
    CHECK(g.calls_of([&] { g.host.draw(); }) == std::vector<ServiceCall>{{"element_list_plot", {bg}}});
    const std::vector<ServiceCall> kill = {{"element_list_kill", {bg}}};
    CHECK(g.calls_of([&] { g.host.kill(); }) == kill);
    CHECK(g.calls_of([&] { g.host.kill(); }) == kill);
    CHECK(g.calls_of([&] { g.host.install(0x55); }) == install);
}

// The drag light needs 65 below -500, 325 below 4800, 61 - 10 above 116, and 115 at 1 (0 and 2
// both leave it dark); the armed light needs 324 to be exactly 1. A NaN fails the comparison it
// enters, so NaN in 65 darkens the drag light yet leaves the armed one lit.
TEST_CASE("the lights follow their rules, with strict limits") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        double t65, t115, t325, t61, t116, t324;
        bool drag, armed;
    };
    // A set of values that lights DRAG REQUIRED, varied one input at a time.
    const Row rows[] = {
        {"all zero", 0, 0, 0, 0, 0, 0, false, false},
        {"drag lit", -600, 1, 3000, 250, 200, 0, true, false},
        {"61 - 10 equals 116", -600, 1, 3000, 210, 200, 0, false, false},
        {"61 - 10 just above 116", -600, 1, 3000, 210.5, 200, 0, true, false},
        {"65 at -500", -500, 1, 3000, 250, 200, 0, false, false},
        {"65 at -500.001", -500.001, 1, 3000, 250, 200, 0, true, false},
        {"325 at 4800", -600, 1, 4800, 250, 200, 0, false, false},
        {"325 at 4799.5", -600, 1, 4799.5, 250, 200, 0, true, false},
        {"115 at 2", -600, 2, 3000, 250, 200, 0, false, false},
        {"115 at 0", -600, 0, 3000, 250, 200, 0, false, false},
        {"324 at 1, both lit", -600, 1, 3000, 250, 200, 1, true, true},
        {"324 at 1 alone", 0, 0, 0, 0, 0, 1, false, true},
        {"324 at 2", 0, 0, 0, 0, 0, 2, false, false},
        {"324 at 0.999999", 0, 0, 0, 0, 0, 0.999999, false, false},
        {"324 at 1.000001", 0, 0, 0, 0, 0, 1.000001, false, false},
        {"324 at -1", 0, 0, 0, 0, 0, -1, false, false},
        // The difference is a 64-bit float: 1e17 - 10 rounds to 1e17 - 16.
        {"difference rounded to 64 bits", -600, 1, 3000, 1e17, 1e17 - 16, 0, false, false},
        {"NaN in 65", nan, 1, 3000, 250, 200, 1, false, true},
        {"NaN in 115", -600, nan, 3000, 250, 200, 1, false, true},
        {"NaN in 325", -600, 1, nan, 250, 200, 1, false, true},
        {"NaN in 61", -600, 1, 3000, nan, 200, 1, false, true},
        {"NaN in 116", -600, 1, 3000, 250, nan, 1, false, true},
        {"NaN in 324", -600, 1, 3000, 250, 200, nan, true, false},
    };
    // One installed gauge serves all rows, so every row sets all six variables and nothing carries
    // over from the row before.
    LoadedGauge g;
    g.host.install(0);
    // Whatever precision the host left the x87 unit in.
    const uint16_t original = x87_control_word();
    // The two settings are 53-bit and 64-bit precision. In the row with 1e17, 64-bit floats lie 16
    // apart, so 1e17 - 10 rounds to 1e17 - 16 and equals 116's value: dark. An x87 register at
    // 64-bit precision would hold 1e17 - 10 exactly, which is greater and would light it, so the
    // difference has to be rounded before it is compared.
    for (uint16_t precision : {uint16_t(0x0200), uint16_t(0x0300)}) {
        for (const Row& r : rows) {
            CAPTURE(r.what);
            CAPTURE(precision);
            g.host.set_var(65, r.t65);
            g.host.set_var(115, r.t115);
            g.host.set_var(325, r.t325);
            g.host.set_var(61, r.t61);
            g.host.set_var(116, r.t116);
            g.host.set_var(324, r.t324);
            set_x87_control_word(static_cast<uint16_t>((original & ~0x0300) | precision));
            g.host.update();  // fetches the values
            g.host.update();  // the lights see them
            // Put back before the checks, so that the test's own code runs under the usual control
            // word.
            set_x87_control_word(original);
            // Compared by bits, so that a -0.0 in place of 0.0 fails, which == would let pass.
            CHECK(bits_of(g.host.state(drag_light(g))->value) == bits_of(r.drag ? 1.0 : 0.0));
            CHECK(bits_of(g.host.state(armed_light(g))->value) == bits_of(r.armed ? 1.0 : 0.0));
            CHECK(shown_id(g, drag_light(g)) == (r.drag ? 0x2003 : 0x2000));
            CHECK(shown_id(g, armed_light(g)) == (r.armed ? 0x3003 : 0x3000));
        }
    }
}

TEST_CASE("a light follows its variable one update late") {
    LoadedGauge g;
    SUBCASE("the first update sees the values present after install") {
        g.host.set_var(324, 1.0);
        g.host.install(0);
        // Within an update the lookups come after the lights, so a light lit by the first one
        // shows that the value was already in the record after install.
        g.host.update();
        CHECK(shown_id(g, armed_light(g)) == 0x3003);
    }
    SUBCASE("a change shows at the second update after it") {
        g.host.install(0);
        g.host.update();
        CHECK(shown_id(g, armed_light(g)) == 0x3000);
        g.host.set_var(324, 1.0);
        // This update works from the 0 fetched by the one before and fetches the 1 only
        // afterwards, so it takes the next one to light the lamp.
        g.host.update();
        CHECK(shown_id(g, armed_light(g)) == 0x3000);
        g.host.update();
        CHECK(shown_id(g, armed_light(g)) == 0x3003);
        g.host.set_var(324, 0.0);
        g.host.update();
        CHECK(shown_id(g, armed_light(g)) == 0x3003);
        g.host.update();
        CHECK(shown_id(g, armed_light(g)) == 0x3000);
    }
}
