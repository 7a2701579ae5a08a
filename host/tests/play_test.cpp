// panelhost play on the real modules under Wine, read back natively: its animated PNG
// walked chunk by chunk and played as a viewer composes it, each chosen frame pixel for
// pixel the picture panel or render draws for the values the trace gives at that frame;
// the trace of the knob held with its two rules; --expect accepting the run's own trace
// and rejecting a one-value edit in one line with exit code 9; scenario errors (exit 4,
// FILE:LINE); and a gauge that faults, stopped while the run goes on, its recording kept
// by the Linux wrapper.
// Usage: play_test --path exe=PANELHOST.exe --path panel=PANEL.CFG --path bitmap=PANEL_BITMAP.bmp
//                  --path climb=CLIMB.SCENARIO --module levelwin=.. --module brakecue=..
//                  --module update_crash=BROKEN_UPDATE_CRASH.dll --path wrapper=tools/panelhost.sh [doctest options]
#include <doctest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apng_frames.h"
#include "test_modules.h"
#include "trace.h"

using panelhost::TraceFrame;

namespace {

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string folder(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// The test's own folder, made once, holding the sample panel as the package unpacks it.
const std::string& work() {
    static char name[] = "/tmp/play_test.XXXXXX";  // outlives the strings, for the cleanup at exit
    static const std::string dir = [] {
        REQUIRE(mkdtemp(name));
        const std::string d = name;
        REQUIRE(std::system(("mkdir '" + d + "/sample' && cp '" + path_named("panel") + "' '" + path_named("bitmap") + "' '" +
                             module_path("levelwin") + "' '" + module_path("brakecue") + "' '" + d + "/sample/'")
                                .c_str()) == 0);
        std::atexit([] { std::system(("rm -rf '" + std::string(name) + "'").c_str()); });
        return d;
    }();
    return dir;
}

struct Said {
    int code;
    std::string out, err;
    // The lines of stderr that begin with the words.
    int lines(const std::string& words) const {
        int n = 0;
        for (size_t at = 0; (at = err.find("panelhost: " + words, at)) != std::string::npos; ++at)
            n += at == 0 || err[at - 1] == '\n';
        return n;
    }
};

// panelhost with the arguments (quoted as the shell takes them), in the work folder;
// through the Linux wrapper where asked.
Said run_panelhost(const std::string& args, bool wrapper = false) {
    const std::string w = work();
    const std::string program = wrapper ? std::string("PANELHOST_EXE='") + path_named("exe") + "' PANELHOST_WINEPREFIX=\"$WINEPREFIX\" '" +
                                              path_named("wrapper") + "'"
                                        : std::string("wine '") + path_named("exe") + "'";
    const int status = std::system(("cd '" + w + "' && " + program + " " + args + " >out.txt 2>err.txt").c_str());
    REQUIRE(WIFEXITED(status));
    return {WEXITSTATUS(status), read(w + "/out.txt"), read(w + "/err.txt")};
}

std::vector<TraceFrame> trace(const std::string& name) {
    std::istringstream in(read(work() + "/" + name));
    return panelhost::read_trace(in, name);
}

std::vector<uint32_t> png_pixels(const std::string& path, int* width, int* height) {
    const std::string file = read(path);
    int n = 0;
    stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), width, height, &n, 3);
    REQUIRE_MESSAGE(rgb, path << ": " << stbi_failure_reason());
    std::vector<uint32_t> pixels(size_t(*width) * size_t(*height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    stbi_image_free(rgb);
    return pixels;
}

const std::string sample_cfg() { return "'" + work() + "/sample/panel.cfg'"; }

}  // namespace

TEST_CASE("play records a frame per panel frame, each what panel or render draws for the values of its frame") {
    const std::string module_scenario = work() + "/module.scenario";
    write(module_scenario, "at 0 set 109 = 4500\nat 3 set 109 = 35000\nat 6 set 109 = 0\nend at 9\n");
    const struct {
        const char* what;
        std::string target, scenario;
        int width, height;
        std::string still;  // the command drawing the same picture, without --set and --out
    } cases[] = {
        {"the sample panel through the climb", sample_cfg(), std::string("'") + path_named("climb") + "'", 880, 264,
         "panel " + sample_cfg()},
        {"a module alone", std::string("'") + module_path("levelwin") + "'", "'" + module_scenario + "'", 528, 211,
         std::string("render '") + module_path("levelwin") + "'"},
    };
    for (const auto& c : cases) {
        INFO(c.what);
        const Said said = run_panelhost("play " + c.target + " " + c.scenario + " --out rec.png --trace rec.jsonl");
        REQUIRE_MESSAGE(said.code == 0, said.err);
        const std::vector<TraceFrame> frames = trace("rec.jsonl");
        const std::vector<ApngFrame> shown = play(read(work() + "/rec.png"), c.width, c.height);
        // Each panel frame at its time: the stored frame showing then, 1/18 s a frame.
        std::vector<const ApngFrame*> at;
        for (const ApngFrame& f : shown) {
            REQUIRE(f.den == 18);
            at.insert(at.end(), f.num, &f);
        }
        REQUIRE(at.size() == frames.size());
        // Each look of the run once, where its values have held since the frame before (a
        // light shows its inputs one update behind), and the first frame.
        std::map<uint32_t, double> values;
        std::string last_look;
        int compared = 0;
        for (size_t k = 0; k < frames.size(); ++k) {
            CHECK(frames[k].frame == long(k));
            CHECK(frames[k].time == double(k) / 18);
            for (const auto& [token, value] : frames[k].set) values[token] = value;
            const std::string look = panelhost::trace_line({0, 0, {}, frames[k].gauges, {}});
            if ((k > 0 && !frames[k].set.empty()) || look == last_look) continue;
            last_look = look;
            std::string sets;
            for (const auto& [token, value] : values) sets += " --set " + std::to_string(token) + "=" + panelhost::trace_number(value);
            const Said still = run_panelhost(c.still + sets + " --out still.png");
            REQUIRE_MESSAGE(still.code == 0, still.err);
            int w = 0, h = 0;
            const std::vector<uint32_t> expected = png_pixels(work() + "/still.png", &w, &h);
            REQUIRE((w == c.width && h == c.height));
            CHECK_MESSAGE(at[k]->pixels == expected, "frame " << k << " is not what " << c.still << sets << " draws");
            ++compared;
        }
        CHECK(compared >= 3);
    }
}

TEST_CASE("the knob held with its two rules turns the selected altitude as the trace says") {
    REQUIRE(run_panelhost("play " + sample_cfg() + " '" + path_named("climb") + "' --trace climb.jsonl").code == 0);
    const std::vector<TraceFrame> frames = trace("climb.jsonl");
    REQUIRE(frames.size() == 181);
    double altitude = 5000;
    for (const TraceFrame& f : frames) {
        CAPTURE(f.frame);
        // Held from 1 s for 70 frames on the right half, from 5.5 s for 5 on the left.
        const bool up = f.frame >= 18 && f.frame < 88, down = f.frame >= 99 && f.frame < 104;
        REQUIRE(f.events.size() == size_t(up || down));
        if (up || down) {
            CHECK(f.events[0].gauge == "gauge00");
            CHECK(f.events[0].event == (up ? 0x10164u : 0x10165u));
            altitude += up ? 100 : -100;
            REQUIRE(f.set.count(109));
            CHECK(f.set.at(109) == altitude);
        } else if (f.frame > 0) {
            CHECK(!f.set.count(109));
        }
        char text[16];
        snprintf(text, sizeof text, "SET%05d", int(altitude));
        CHECK(f.gauges.at("gauge00").texts.at("1") == text);
    }
    CHECK(altitude == 11500);
}

TEST_CASE("--expect takes the run's own trace and names the first difference of an edited one") {
    const std::string climb = std::string(" '") + path_named("climb") + "'";
    REQUIRE(run_panelhost("play " + sample_cfg() + climb + " --trace expected.jsonl").code == 0);
    const std::string expected = read(work() + "/expected.jsonl");
    const Said same = run_panelhost("play " + sample_cfg() + climb + " --expect expected.jsonl");
    CHECK_MESSAGE(same.code == 0, same.err);
    CHECK(same.out.find("the run agreed with expected.jsonl") != std::string::npos);
    const struct {
        const char* what;
        std::string line_start, from, to, says;
    } edits[] = {
        {"a text", "{\"frame\":91,", "\"SET12000\"", "\"SET12100\"",
         "frame 91: gauge00 element 1: expected text \"SET12100\", shown text \"SET12000\""},
        {"an icon's image", "{\"frame\":60,", "\"image\":8195", "\"image\":8194", "frame 60: gauge01 element 2: expected image 8194"},
        {"a value", "{\"frame\":18,", "\"109\":5100.0", "\"109\":5200.0", "frame 18: token 109: expected set to 5200.0, shown set to 5100.0"},
    };
    for (const auto& e : edits) {
        INFO(e.what);
        std::string edited = expected;
        const size_t line = edited.find(e.line_start);
        REQUIRE(line != std::string::npos);
        const size_t at = edited.find(e.from, line);
        REQUIRE(at < edited.find('\n', line));
        edited.replace(at, e.from.size(), e.to);
        write(work() + "/edited.jsonl", edited);
        const Said said = run_panelhost("play " + sample_cfg() + climb + " --expect edited.jsonl");
        CHECK(said.code == 9);
        CHECK_MESSAGE(said.lines("the run differed from edited.jsonl: " + e.says) == 1, said.err);
        CHECK_MESSAGE(said.lines("the run differed") == 1, said.err);
    }
}

TEST_CASE("a scenario error is one line naming its file and line, exit code 4") {
    const struct {
        const char* target;  // "panel" or "module"
        const char* text;
        const char* says;
    } cases[] = {
        {"panel", "at 1.5 set 109 = 1\nend at 2\n", "s.scenario:1: the time '1.5' is neither seconds"},
        {"panel", "end at 2\nat 3 set 109 = 1\n", "s.scenario:2: frame 3 comes after the end"},
        {"panel", "at 0 set 109 = 1\n", "s.scenario:1: no 'end at TIME' line"},
        {"panel", "at 1 press left nosuch 5 5\nend at 2\n", "s.scenario:1: no gauge nosuch on [Window00] of"},
        {"module", "at 0 set 109 = 1\nat 1 hold left gauge01 5 5 for 1\nend at 2\n", "s.scenario:2: no gauge gauge01 on vexa_"},
    };
    for (const auto& c : cases) {
        INFO(c.text);
        write(work() + "/s.scenario", c.text);
        const std::string target = std::string(c.target) == "panel" ? sample_cfg() : std::string("'") + module_path("levelwin") + "'";
        const Said said = run_panelhost("play " + target + " s.scenario --trace never.jsonl");
        CHECK(said.code == 4);
        CHECK_MESSAGE(said.lines(c.says) == 1, said.err);
        CHECK(access((work() + "/never.jsonl").c_str(), F_OK) != 0);
    }
}

TEST_CASE("a gauge that faults is stopped with one line, shown as a placeholder, and the run goes on") {
    write(work() + "/faulty.cfg", "[Window00]\nsize_mm=500,240\ngauge00=broken_update_crash.dll,0,0,100\ngauge01=vexa_brakecue,200,0\n");
    write(work() + "/faulty.scenario", "at 0 set 324 = 0\nat 5 set 324 = 1\nend at 12\n");
    const Said said = run_panelhost("play faulty.cfg faulty.scenario --gauges '" + folder(module_path("update_crash")) + "' --gauges '" +
                                folder(module_path("brakecue")) + "' --out faulty.png --trace faulty.jsonl", true);
    CHECK(said.code == 6);
    CHECK_MESSAGE(said.lines("faulty.cfg:3 (gauge00): stopped in frame 0: gauge_update crashed") == 1, said.err);
    CHECK_MESSAGE(said.lines("faulty.cfg:3 (gauge00)") == 1, said.err);
    const std::vector<TraceFrame> frames = trace("faulty.jsonl");
    REQUIRE(frames.size() == 13);
    for (const TraceFrame& f : frames) {
        CAPTURE(f.frame);
        CHECK(!f.gauges.count("gauge00"));
        REQUIRE(f.gauges.count("gauge01"));
        CHECK(f.gauges.at("gauge01").icons.at("1").look == (f.frame > 5 ? "lit" : "dark"));
    }
    const std::vector<ApngFrame> shown = play(read(work() + "/faulty.png"), 500, 240);
    CHECK(shown.back().pixels[50 * 500 + 50] == 0xFF00FF);
}
