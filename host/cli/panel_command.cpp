// panelhost panel PANEL.CFG --out FILE.png: one window of a panel composed as the
// simulator shows it. Each gauge of the window is loaded, installed, given the --set
// values, updated and drawn by a host of its own, one after the other (the stand-in
// drives one module at a time), then scaled to its line's width and placed with its
// see-through black showing the window's bitmap. A line whose module or gauge is not
// there becomes a note and a placeholder; anything malformed stops the command before a
// picture is written.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "module_call.h"
#include "module_file.h"
#include "output.h"
#include "panel_compose.h"
#include "panel_config.h"
#include "png_file.h"
#include "session.h"
#include "text_helpers.h"
#include "values.h"

namespace panelhost::cli {
namespace {

// Where nothing is drawn: a window without a bitmap.
constexpr uint32_t neutral_fill = 0x00808080;
constexpr uint32_t overlay_gauge_colour = 0x0000FFFF;

struct PanelOptions {
    std::string config, out, window, frames, timeout;
    std::vector<std::string> gauge_dirs, sets;
    bool overlay = false;
};

bool exists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool has_extension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
}

// The module a line names: NAME.gau (or NAME as written, if it has an extension) in the
// panel file's folder, then in each --gauges folder.
std::string find_module(const std::string& name, const std::vector<std::string>& folders) {
    const std::string file = has_extension(name) ? name : name + ".gau";
    for (const std::string& folder : folders) {
        const std::string path = folder.empty() ? file : folder + file;
        if (exists(path)) return path;
    }
    return {};
}

bool read_bmp(const std::string& path, Frame* out, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, why)) return false;
    if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') return *why = "not a .bmp file", false;
    if (!decode_dib(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()), out))
        return *why = "not an uncompressed 1, 4, 8, 24 or 32-bit bitmap", false;
    return true;
}

struct Drawn {
    Frame picture;
    std::vector<uint8_t> mask;
    std::vector<std::string> gauge_names;  // every gauge the module lists
};

// The gauge a line names (or the module's first), drawn after the updates. A module that
// fails is the command's failure, its message prefixed with the line.
Drawn draw_gauge(const PanelOptions& o, const std::string& path, const std::string& gauge, long long frames,
                 const std::string& where, bool* found) {
    ModuleOptions m;
    m.module = path;
    m.timeout = o.timeout;
    m.sets = o.sets;
    std::unique_ptr<Host> host;
    try {
        host = open_module(m);
    } catch (const Failure& f) {
        fail(f.code, where + ": " + f.message);
    }
    Drawn d;
    for (const GAUGEHDR* g : host->gauges()) d.gauge_names.push_back(g && g->gauge_name ? g->gauge_name : "");
    std::string error;
    *found = gauge.empty() || host->select_gauge(gauge, &error);
    if (!*found) return d;
    apply_sets(*host, m);
    install_and_draw(*host, frames);
    d.picture = host->frame();
    d.mask = host->see_through_mask();
    host->kill();
    for (const std::string& n : host->messages) fprintf(stderr, "panelhost: note: %s: %s\n", where.c_str(), n.c_str());
    host->messages.clear();
    host->unload();
    return d;
}

int run(const PanelOptions& o) {
    require_png_name(o.out);
    const long long frames = o.frames.empty() ? 2 : whole_number("--frames", o.frames, 0, 100000);
    for (const std::string& s : o.sets) setting(s);
    if (!o.timeout.empty()) seconds("--timeout", o.timeout);

    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(o.config, &bytes, &error)) fail(exit_bad_value, o.config + ": " + error);
    PanelConfig config;
    if (!parse_panel_config(std::string(bytes.begin(), bytes.end()), o.config, &config, &error)) fail(exit_bad_value, error);
    if (config.windows.empty()) fail(exit_bad_value, o.config + ": no [WindowNN] section");

    const PanelWindow* window = &config.windows.front();
    if (!o.window.empty()) {
        window = nullptr;
        std::string have;
        for (const PanelWindow& w : config.windows) {
            const std::string number = w.section.substr(6);
            if (number == o.window ||
                (o.window.size() < number.size() && std::string(number.size() - o.window.size(), '0') + o.window == number))
                window = &w;
            have += (have.empty() ? "" : ", ") + number;
        }
        if (!window) fail(exit_bad_value, "--window " + o.window + ": " + o.config + " has no [Window" + o.window + "] (it has " + have + ")");
    }

    const std::string here = folder_of(o.config);
    std::vector<std::string> folders{here};
    for (std::string d : o.gauge_dirs) {
        if (!d.empty() && d.back() != '/' && d.back() != '\\') d += '/';
        folders.push_back(d);
    }
    std::vector<std::string> notes;
    auto where = [&](int line) { return o.config + ":" + std::to_string(line); };

    Frame bitmap;
    bool have_bitmap = false;
    if (!window->bitmap.empty()) {
        std::string why;
        have_bitmap = read_bmp(here + window->bitmap, &bitmap, &why);
        if (!have_bitmap) notes.push_back(where(window->bitmap_line) + ": window bitmap " + window->bitmap + ": " + why + "; neutral fill drawn");
    }
    int width = window->width, height = window->height;
    if (!width) {
        if (!have_bitmap)
            fail(exit_bad_value, where(window->line) + ": [" + window->section + "] has no size: neither a readable file= bitmap nor size_mm=");
        width = bitmap.width, height = bitmap.height;
    }
    Frame picture(width, height, neutral_fill);
    if (have_bitmap) {
        Frame scaled;
        std::vector<uint8_t> no_mask, scaled_mask;
        if (bitmap.width == width && bitmap.height == height) scaled = bitmap;
        else scale_picture(bitmap, no_mask, width, height, &scaled, &scaled_mask);
        place_picture(picture, scaled, no_mask, 0, 0);
    }

    struct Box {
        int x, y, w, h;
        std::string key;
    };
    std::vector<Box> boxes;
    int placeholders = 0;
    for (const PanelGauge& g : window->gauges) {
        const std::string at = where(g.line);
        const std::string path = find_module(g.module, folders);
        Drawn d;
        std::string missing;
        if (path.empty()) {
            missing = "no module " + g.module + (has_extension(g.module) ? "" : ".gau") + " in " + (here.empty() ? "." : here) +
                      (o.gauge_dirs.empty() ? std::string() : " or the --gauges folders");
        } else {
            bool found = false;
            d = draw_gauge(o, path, g.gauge, frames, at, &found);
            if (!found) {
                std::string names;
                for (const std::string& n : d.gauge_names) names += (names.empty() ? "" : ", ") + n;
                missing = "module " + path + " holds no gauge " + g.gauge + " (its gauge" +
                          (d.gauge_names.size() == 1 ? " is " : "s are ") + names + ")";
            }
        }
        if (!missing.empty()) {
            const int w = g.width ? g.width : 100, h = g.height ? g.height : w;
            notes.push_back(at + ": " + missing + ": a " + std::to_string(w) + "x" + std::to_string(h) + " placeholder drawn at (" +
                            std::to_string(g.x) + ", " + std::to_string(g.y) + ")");
            place_picture(picture, Frame(w, h, PLACEHOLDER_COLOUR), {}, g.x, g.y);
            boxes.push_back({g.x, g.y, w, h, g.key});
            ++placeholders;
            continue;
        }
        const int w = g.width ? g.width : d.picture.width;
        const int h = g.height ? g.height : std::max(1, static_cast<int>(std::lround(double(d.picture.height) * w / d.picture.width)));
        if (w != d.picture.width || h != d.picture.height) {
            Frame scaled;
            std::vector<uint8_t> scaled_mask;
            scale_picture(d.picture, d.mask, w, h, &scaled, &scaled_mask);
            d.picture = std::move(scaled), d.mask = std::move(scaled_mask);
        }
        place_picture(picture, d.picture, d.mask, g.x, g.y);
        boxes.push_back({g.x, g.y, w, h, g.key});
    }
    if (o.overlay)
        for (const Box& b : boxes) outline_labelled(picture, b.x, b.y, b.w, b.h, b.key, overlay_gauge_colour);

    write_atomically(o.out, png_file(picture.width, picture.height, picture.pixels));
    for (const std::string& n : notes) fprintf(stderr, "panelhost: note: %s\n", n.c_str());
    print_report("wrote " + o.out + ": [" + window->section + "] of " + o.config + ", " + std::to_string(width) + " x " +
                 std::to_string(height) + ", " + std::to_string(window->gauges.size()) + " gauge" +
                 (window->gauges.size() == 1 ? "" : "s") +
                 (placeholders ? ", " + std::to_string(placeholders) + " drawn as placeholder" + (placeholders == 1 ? "" : "s") : "") + "\n");
    return 0;
}

}  // namespace

Command add_panel(CLI::App& app) {
    auto o = std::make_shared<PanelOptions>();
    CLI::App* c = app.add_subcommand("panel", "composes one window of a panel.cfg: its bitmap, each gauge at its place and width");
    c->add_option("PANEL.CFG", o->config, "the panel file")->required();
    add_single(c, "--out", o->out, "the PNG file to write")->required();
    add_single(c, "--window", o->window, "the window to draw, NN of [WindowNN] (default the first)");
    // One value per occurrence, so that a value never swallows PANEL.CFG after it.
    c->add_option("--gauges", o->gauge_dirs, "where to look for modules after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
    c->add_option("--set", o->sets, "a simulator variable for every gauge, TOKEN=VALUE (repeatable)")->allow_extra_args(false);
    add_single(c, "--frames", o->frames, "updates before drawing (default 2)");
    add_single(c, "--timeout", o->timeout, "seconds each call into a module may take (default 10)");
    c->add_flag("--overlay", o->overlay, "outline each gauge with its line's key")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return {c, [o] { return run(*o); }};
}

}  // namespace panelhost::cli
