// One panel of several gauges under Wine, through the Panel API that the commands drive:
// each module file loaded once, one set of variables for every gauge, the clock, what a
// key event does (a rule, or only a record), a button held across frames, and a faulting
// gauge stopped while the others run on; a window composed from them each frame; and a
// scenario played on the panel.
// Usage: panel_test --module levelwin=LEVELWIN.gau --module brakecue=BRAKECUE.gau
//                   --module update_crash=BROKEN_UPDATE_CRASH.dll [doctest options]
#include <doctest.h>

#include <map>
#include <string>
#include <vector>

#include "gauge_fixture.h"
#include "panel_compose.h"
#include "panel_host.h"
#include "scenario_player.h"
#include "test_modules.h"

using panelhost::InstalledGauge;
using panelhost::KeyRule;
using panelhost::LoadedModule;
using panelhost::MouseButton;
using panelhost::Panel;

namespace {

LoadedModule& loaded(Panel& panel, const char* name) {
    std::string error;
    LoadedModule* module = panel.load(module_path(name), &error);
    REQUIRE_MESSAGE(module, error);
    return *module;
}

// The knob's areas on the altitude select: the left one sends 0x10165, the right one
// 0x10164, both repeating while held.
constexpr int knob_right_x = 460, knob_left_x = 420, knob_y = 150;

}  // namespace

TEST_CASE("one panel: a module file loaded once, every gauge reading the same variables") {
    Panel panel;
    LoadedModule& levelwin = loaded(panel, "levelwin");
    CHECK(&loaded(panel, "levelwin") == &levelwin);
    LoadedModule& brakecue = loaded(panel, "brakecue");
    CHECK(panel.modules().size() == 2);
    InstalledGauge& altitude = panel.add_gauge(levelwin, 0, "line 1");
    InstalledGauge& annunciator = panel.add_gauge(brakecue, 0, "line 2");
    CHECK(panel.installed(levelwin, 0) == &altitude);
    panel.set_var(109, 35000);
    panel.start();
    CHECK(panel.frame() == 0);
    panel.step();
    panel.step();
    CHECK(panel.frame() == 2);
    CHECK(altitude.tokens_read().count(109) == 1);
    CHECK(annunciator.tokens_read().count(61) == 1);
    CHECK(!altitude.picture().pixels.empty());
    CHECK(!annunciator.picture().pixels.empty());
    // The same text as on a panel of its own.
    Panel alone;
    InstalledGauge& single = on_panel(alone, module_path("levelwin"));
    alone.set_var(109, 35000);
    alone.start();
    alone.step();
    alone.step();
    const auto* readout = reinterpret_cast<const ELEMENT_STRING*>(altitude.header()->element_list[0]->next_element[0]);
    CHECK(altitude.text_of(readout) == single.text_of(readout));
    CHECK(altitude.picture().pixels == single.picture().pixels);
}

TEST_CASE("a key event goes to the panel's rules; one with no rule is recorded and changes nothing") {
    Panel panel;
    InstalledGauge& altitude = panel.add_gauge(loaded(panel, "levelwin"), 0, "altitude");
    panel.set_key_rules({{0x10164, 109, KeyRule::Action::add, 100}});
    panel.set_var(109, 1000);
    panel.start();
    panel.step();

    SUBCASE("held across frames, the press repeats once a frame until released") {
        CHECK(panel.press(altitude, knob_right_x, knob_y, MouseButton::left) == std::vector<uint32_t>{0x10164});
        CHECK(panel.var(109) == 1100);
        REQUIRE(panel.events_this_frame().size() == 1);
        CHECK(panel.events_this_frame()[0].event == 0x10164);
        CHECK(panel.events_this_frame()[0].gauge == "altitude");
        CHECK(panel.events_this_frame()[0].handled);
        for (double expected : {1200.0, 1300.0}) {
            panel.step();
            CHECK(panel.var(109) == expected);
            CHECK(panel.events_this_frame().size() == 1);
        }
        panel.release();
        panel.step();
        CHECK(panel.var(109) == 1300);
        CHECK(panel.events_this_frame().empty());
    }
    SUBCASE("no rule: recorded as not handled") {
        CHECK(panel.press(altitude, knob_left_x, knob_y, MouseButton::left) == std::vector<uint32_t>{0x10165});
        CHECK(panel.var(109) == 1000);
        REQUIRE(panel.events_this_frame().size() == 1);
        CHECK(!panel.events_this_frame()[0].handled);
    }
    SUBCASE("a press outside every area, or of the right button, sends nothing") {
        CHECK(panel.press(altitude, 0, 0, MouseButton::left).empty());
        CHECK(panel.press(altitude, knob_right_x, knob_y, MouseButton::right).empty());
        panel.step();
        CHECK(panel.events_this_frame().empty());
        CHECK(panel.var(109) == 1000);
    }
}

TEST_CASE("a gauge that crashes is stopped, once, and the gauge after it runs on") {
    panelhost::PanelOptions options;
    options.contain_faults = true;
    Panel panel(options);
    InstalledGauge& broken = panel.add_gauge(loaded(panel, "update_crash"), 0, "line 1");
    InstalledGauge& annunciator = panel.add_gauge(loaded(panel, "brakecue"), 0, "line 2");
    std::vector<panelhost::GaugeFault> heard;
    panel.on_fault = [&](const panelhost::GaugeFault& f) { heard.push_back(f); };
    panel.start();
    panel.step();
    panel.step();
    REQUIRE(heard.size() == 1);
    CHECK(heard[0].gauge == "line 1");
    CHECK(heard[0].frame == 1);
    CHECK(heard[0].message.find("gauge_update crashed") == 0);
    CHECK(panel.worst_exit_code() == panelhost::exit_gauge_crashed);
    CHECK(broken.failed());
    CHECK(!annunciator.failed());
    CHECK(!annunciator.picture().pixels.empty());
    const size_t calls = broken.calls.size();
    panel.step();
    panel.kill();
    CHECK(broken.calls.size() == calls);  // called no more
    CHECK(heard.size() == 1);
}

TEST_CASE("a window composed each frame scales a gauge again only once it has drawn again") {
    Panel panel;
    InstalledGauge& annunciator = on_panel(panel, module_path("brakecue"));
    panel.start();
    panel.step();
    std::vector<panelhost::PlacedGauge> placed(2);
    placed[0].gauge = &annunciator;
    placed[0].width = 149;  // half its width: scaled, keeping its proportions
    placed[1].x = 200, placed[1].width = 30;  // no gauge: a 30 x 30 placeholder
    const panelhost::Picture backdrop(300, 200, 0x00336699);
    panelhost::Picture window;
    panelhost::compose_window(window, backdrop, placed);
    CHECK(placed[0].drawn_width == 149);
    CHECK(placed[0].drawn_height == 115);
    CHECK(placed[1].placeholder);
    CHECK(window.at(210, 10) == panelhost::PLACEHOLDER_COLOUR);
    CHECK(window.at(250, 150) == 0x00336699);
    const long long scaled_from = placed[0].scaled_from;
    CHECK(scaled_from == annunciator.drawn_count());
    const panelhost::Picture first = window;
    panelhost::compose_window(window, backdrop, placed);
    CHECK(placed[0].scaled_from == scaled_from);
    CHECK(window.pixels == first.pixels);
    panel.step();
    panelhost::compose_window(window, backdrop, placed);
    CHECK(placed[0].scaled_from == scaled_from + 1);
}

// A running panel draws again only what changed: each frame's pictures, and the window
// composed from them, are the same as drawn and composed afresh from the same variables.
TEST_CASE("pictures and a window kept up frame by frame equal ones made afresh") {
    // A renamed copy is a module of its own: one gauge drawn every frame, its twin only once.
    char temp[MAX_PATH];
    REQUIRE(GetTempPathA(sizeof temp, temp));
    const std::string twin_path = std::string(temp) + "panel_test_twin_" + std::to_string(GetCurrentProcessId()) + ".gau";
    REQUIRE(CopyFileA(module_path("levelwin"), twin_path.c_str(), FALSE));
    {
        Panel panel;
        InstalledGauge& running = on_panel(panel, module_path("levelwin"));
        InstalledGauge& annunciator = on_panel(panel, module_path("brakecue"));
        std::string error;
        InstalledGauge* twin = panel.add(twin_path, &error);
        REQUIRE_MESSAGE(twin, error);
        panel.start();
        const panelhost::Picture backdrop(400, 300, 0x00336699);
        std::vector<panelhost::PlacedGauge> kept(2);
        kept[0].gauge = &running, kept[0].x = -20, kept[0].y = 10, kept[0].width = 301;  // scaled, cut by the edge
        kept[1].gauge = &annunciator, kept[1].x = 150, kept[1].y = 100, kept[1].width = 149;
        panelhost::Picture window;
        panelhost::WindowComposer composer;  // draws again only what changed
        // The readout's text, then its OFF text and back; the lights on and off.
        const double readouts[] = {12000, 12100, 12100, 99999, -1, 12100, 0, 5};
        for (size_t frame = 0; frame < std::size(readouts); ++frame) {
            CAPTURE(frame);
            panel.set_var(109, readouts[frame]);
            panel.set_var(324, frame % 3 == 1);
            panel.step(false);
            running.draw(), annunciator.draw();
            panelhost::compose_window(window, backdrop, kept, &composer);
        }
        twin->draw();
        CHECK(running.picture().pixels == twin->picture().pixels);
        CHECK(running.see_through_picture().pixels == twin->see_through_picture().pixels);
        CHECK(running.see_through_mask() == twin->see_through_mask());
        std::vector<panelhost::PlacedGauge> afresh = kept;
        for (panelhost::PlacedGauge& p : afresh) p.scaled_from = -1, p.scaled_of = nullptr, p.scaled = {};
        afresh[0].gauge = twin;
        panelhost::Picture fresh;
        panelhost::compose_window(fresh, backdrop, afresh);
        CHECK(window.pixels == fresh.pixels);
        panel.kill();
    }
    DeleteFileA(twin_path.c_str());
}

TEST_CASE("a scenario played on the panel: values before each frame, a held press once a frame, every rule of an event") {
    Panel panel;
    InstalledGauge& altitude = panel.add_gauge(loaded(panel, "levelwin"), 0, "line 1");
    const auto lookup = [&](const std::string& name, std::string* why) -> InstalledGauge* {
        if (name == "gauge00") return &altitude;
        if (name == "gauge01") return nullptr;  // a placeholder: its actions do nothing
        *why = "no gauge " + name + " on the panel";
        return nullptr;
    };
    const auto timeline = [](const std::string& text) {
        return panelhost::timeline(panelhost::parse_scenario(text, "s.txt"), 18);
    };
    CHECK_THROWS_WITH_AS(panelhost::ScenarioPlayer(panel, timeline("end at 3\nat 1 press left nosuch 1 1\n"), "s.txt", lookup),
                         "s.txt:2: no gauge nosuch on the panel", panelhost::ScenarioError);

    panelhost::ScenarioPlayer player(panel, timeline("at 0 set 109 = 1000\n"
                                                     "at 1 hold left gauge00 460 150 for 3\n"
                                                     "at 5 hold left gauge01 1 1 for 1\n"
                                                     "event 0x10164 adds 100 to token 109\n"
                                                     "event 0x10164 adds 1 to token 7\n"
                                                     "end at 6\n"),
                                     "s.txt", lookup);
    player.before_start();
    panel.start();
    // The press counts in its own frame, a repeat in each frame after it, none at the release's.
    const struct {
        double altitude;
        size_t events;
        std::map<uint32_t, double> changed;
    } frames[] = {{1000, 0, {{109, 1000}}}, {1100, 1, {{7, 1}, {109, 1100}}}, {1200, 1, {{7, 2}, {109, 1200}}},
                  {1300, 1, {{7, 3}, {109, 1300}}}, {1300, 0, {}}, {1300, 0, {}}, {1300, 0, {}}};
    for (long long f = 0; f <= 6; ++f) {
        CAPTURE(f);
        player.before_frame(f);
        panel.step();
        CHECK(panel.var(109) == frames[f].altitude);
        REQUIRE(player.sent().size() == frames[f].events);
        if (!player.sent().empty()) {
            CHECK(player.sent()[0].event == 0x10164);
            CHECK(player.sent()[0].gauge == "line 1");
            CHECK(player.sent()[0].handled);
        }
        CHECK(player.changed() == frames[f].changed);
        CHECK(player.ended(f) == (f == 6));
    }
}
