// panelhost panel PANEL.CFG --out FILE.png: one window of a panel composed as the
// simulator shows it. Every gauge of the window is placed on one panel, each module
// loaded once, with the --set values shared by all; the panel runs its frames, then each
// gauge's picture is scaled to its line's width and placed with its see-through black
// showing the window's bitmap. A line whose module or gauge is not there, or whose gauge
// another line already shows, becomes a note and a placeholder, as does a gauge the
// window's edges cut; a gauge that faults is stopped with one line and drawn as a
// placeholder while the rest runs on, and the command ends with the fault's exit code.
// Anything malformed stops the command before a picture is written.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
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

struct PanelCommandOptions {
    std::string config, out, window, frames, timeout, text_buffer;
    std::vector<std::string> gauge_dirs, bitmap_dirs, sets;
    bool overlay = false;
    const CLI::Option* window_option = nullptr;  // given, even with an empty value
};

bool exists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool has_extension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
}

bool ends_in_gau(const std::string& name) {
    return name.size() >= 4 && _stricmp(name.c_str() + name.size() - 4, ".gau") == 0;
}

// The files a line's module may be, in the order they are looked for: NAME.gau first,
// since the simulator names a module without its extension and a name may hold dots
// (Maker.Compass is Maker.Compass.gau); then NAME as written where it has an extension.
std::vector<std::string> module_files(const std::string& name) {
    std::vector<std::string> files;
    if (!ends_in_gau(name)) files.push_back(name + ".gau");
    if (has_extension(name)) files.push_back(name);
    return files;
}

// The first of files in the first folder that holds it, every folder tried for a file
// before the next file.
std::string find_file(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
    for (const std::string& file : files)
        for (const std::string& folder : folders) {
            const std::string path = folder + file;
            if (exists(path)) return path;
        }
    return {};
}

// The folders of --gauges or --bitmaps after the panel file's own, each ending in a slash;
// one that does not exist is an error rather than a panel of placeholders.
std::vector<std::string> search_folders(const std::string& here, const std::vector<std::string>& given, const char* option) {
    std::vector<std::string> folders{here};
    for (std::string d : given) {
        const DWORD a = GetFileAttributesA(d.c_str());
        if (d.empty() || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
            fail(exit_bad_value, std::string(option) + " " + d + ": no such folder");
        if (d.back() != '/' && d.back() != '\\') d += '/';
        folders.push_back(d);
    }
    return folders;
}

// --window NN: the window's number in decimal, as its section writes it (00, 03) or
// without the leading zeros (0, 3).
int window_number(const std::string& text) {
    const bool digits = !text.empty() && text.size() <= 6 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        fail(exit_bad_value, "--window '" + text + "': expected the number NN of a [WindowNN] section, in decimal digits (00, 3, 12)");
    return std::stoi(text);
}

int run(const PanelCommandOptions& o) {
    require_png_name(o.out);
    const long long frames = o.frames.empty() ? 2 : whole_number("--frames", o.frames, 0, 100000);
    for (const std::string& s : o.sets) setting(s);
    if (!o.timeout.empty()) seconds("--timeout", o.timeout);
    text_buffer_size(o.text_buffer);

    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(o.config, &bytes, &error)) fail(exit_bad_value, o.config + ": " + error);
    PanelConfig config;
    if (!parse_panel_config(std::string(bytes.begin(), bytes.end()), o.config, &config, &error)) fail(exit_bad_value, error);
    if (config.windows.empty()) fail(exit_bad_value, o.config + ": no [WindowNN] section");

    // The simulator's first window is [Window00]; a file without one still shows its first.
    const PanelWindow* window = find_panel_window(config, 0);
    if (!window) window = &config.windows.front();
    if (o.window_option->count()) {
        const int number = window_number(o.window);
        window = find_panel_window(config, number);
        std::string have;
        for (const PanelWindow& w : config.windows) have += (have.empty() ? "" : ", ") + w.section.substr(6);
        if (!window)
            fail(exit_bad_value, "--window " + o.window + ": " + o.config + " has no [Window" + (number < 10 ? "0" : "") +
                                     std::to_string(number) + "] (it has " + have + ")");
    }

    const std::string here = folder_of(o.config);
    const std::vector<std::string> folders = search_folders(here, o.gauge_dirs, "--gauges");
    const std::vector<std::string> bitmap_folders = search_folders(here, o.bitmap_dirs, "--bitmaps");
    std::vector<PanelNote> notes = config.notes;
    auto where = [&](int line) { return o.config + ":" + std::to_string(line); };
    auto note = [&](int line, const std::string& what) { notes.push_back({line, where(line) + ": " + what}); };
    // By line, whatever found them first, and before an error that ends the command.
    auto print_notes = [&] {
        std::stable_sort(notes.begin(), notes.end(), [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
        for (const PanelNote& n : notes) fprintf(stderr, "panelhost: note: %s\n", n.message.c_str());
        notes.clear();
    };

    Picture bitmap;
    bool have_bitmap = false;
    if (!window->bitmap.empty()) {
        std::string why;
        const std::string path = find_file({window->bitmap}, bitmap_folders);
        if (path.empty()) why = "not found in " + (here.empty() ? std::string("./") : here) + (o.bitmap_dirs.empty() ? "" : " or the --bitmaps folders");
        else have_bitmap = read_bmp(path, &bitmap, &why);
        if (!have_bitmap) note(window->bitmap_line, "window bitmap " + window->bitmap + ": " + why + "; neutral fill drawn");
    }
    int width = 0, height = 0;
    std::string why;
    if (!panel_window_size(*window, have_bitmap ? bitmap.width : 0, have_bitmap ? bitmap.height : 0, &width, &height, &why))
        fail(exit_bad_value, where(window->width ? window->size_line : window->line) + ": " + why);
    Picture backdrop(width, height, neutral_fill), picture;
    if (have_bitmap) {
        Picture scaled;
        std::vector<uint8_t> no_mask, scaled_mask;
        if (bitmap.width == width && bitmap.height == height) scaled = bitmap;
        else scale_picture(bitmap, no_mask, width, height, &scaled, &scaled_mask);
        place_picture(backdrop, scaled, no_mask, 0, 0);
    }

    struct Box {
        int x, y, w, h;
        std::string key;
    };
    std::vector<Box> boxes;
    int placeholders = 0;
    panelhost::PanelOptions panel_options;
    if (!o.timeout.empty()) panel_options.timeout_seconds = seconds("--timeout", o.timeout);
    panel_options.text_buffer_size = text_buffer_size(o.text_buffer);
    panel_options.contain_faults = true;
    Panel panel(panel_options);
    panel.after_call = check_stdout;
    panel.on_fault = [&](const GaugeFault& f) {
        fprintf(stderr, "panelhost: %s: stopped in frame %lld: %s\n", f.gauge.c_str(), f.frame, f.message.c_str());
    };
    int worst = 0;  // of the faults outside any gauge: a DllMain or start hook
    // Each line's gauge on the panel, or why the line shows a placeholder.
    struct Slot {
        const PanelGauge* line;
        InstalledGauge* gauge = nullptr;
        std::string missing;
    };
    std::vector<Slot> slots;
    try {
        for (const PanelGauge& g : window->gauges) {
            const std::string at = where(g.line);
            Slot slot{&g, nullptr, ""};
            const std::vector<std::string> files = module_files(g.module);
            const std::string path = find_file(files, folders);
            if (path.empty()) {
                slot.missing = "no module " + files[0] + (files.size() > 1 ? " nor " + files[1] : "") + " in " + (here.empty() ? "./" : here) +
                               (o.gauge_dirs.empty() ? std::string() : " or the --gauges folders");
            } else if (!panel.loader_held_by().empty()) {
                slot.missing = "module " + path + " not loaded: " + panel.loader_held_by() + " failed inside the loader, which it may still hold";
            } else {
                LoadedModule* module = nullptr;
                try {
                    module = panel.load(path, &error);
                    if (!module) fail(exit_bad_module, at + ": " + error);
                } catch (const GaugeFailure& f) {
                    fprintf(stderr, "panelhost: %s: %s\n", at.c_str(), f.what());
                    if (finding_severity(f.code) > finding_severity(worst)) worst = f.code;
                    slot.missing = "module " + path + " failed to start";
                }
                int index = 0;
                if (module && !g.gauge.empty() && (index = module->find_gauge(g.gauge, &error)) < 0) {
                    std::string names;
                    for (size_t i = 0; i < module->gauges().size(); ++i) names += (names.empty() ? "" : ", ") + module->gauge_name(i);
                    slot.missing = "module " + path + " holds no gauge " + g.gauge + " (its gauge" +
                                   (module->gauges().size() == 1 ? " is " : "s are ") + names + ")";
                } else if (module) {
                    if (const InstalledGauge* shown = panel.installed(*module, index)) {
                        // The simulator keeps one copy of a module per process, and so one of each of its gauges.
                        const std::string file = module->file_name();
                        const size_t dot = file.find_last_of('.');
                        const std::string copy = dot == std::string::npos ? file + "2" : file.substr(0, dot) + "2" + file.substr(dot);
                        slot.missing = "gauge " + module->gauge_name(size_t(index)) + " of " + path + " is already on the panel at " +
                                       shown->label() + ", and the simulator shares one copy of it: install a renamed copy of the module (" +
                                       copy + ") for this line";
                    } else {
                        slot.gauge = &panel.add_gauge(*module, index, at);
                    }
                }
            }
            slots.push_back(std::move(slot));
        }
        for (const std::string& s : o.sets) {
            const auto [token, value] = setting(s);
            panel.set_var(token, value);
        }
        panel.start();
        for (long long i = 0; i < frames; ++i) panel.step(false);
        panel.draw();
        panel.kill();
        for (const Slot& slot : slots)
            if (slot.gauge)
                for (const std::string& n : slot.gauge->messages) notes.push_back({slot.line->line, where(slot.line->line) + ": " + n});

        std::vector<PlacedGauge> placed;
        for (const Slot& slot : slots) {
            PlacedGauge p;
            p.gauge = slot.gauge;
            p.x = slot.line->x, p.y = slot.line->y, p.width = slot.line->width, p.height = slot.line->height;
            placed.push_back(std::move(p));
        }
        compose_window(picture, backdrop, placed);
        for (size_t i = 0; i < slots.size(); ++i) {
            const PanelGauge& g = *slots[i].line;
            const PlacedGauge& p = placed[i];
            const int w = p.drawn_width, h = p.drawn_height;
            if (p.placeholder) {
                std::string missing = slots[i].missing;
                if (missing.empty()) missing = slots[i].gauge->failed() ? "its gauge was stopped by its fault" : "its gauge drew nothing";
                note(g.line, missing + ": a " + std::to_string(w) + "x" + std::to_string(h) + " placeholder drawn at (" +
                                 std::to_string(g.x) + ", " + std::to_string(g.y) + ")");
                ++placeholders;
                // Only a line that gives the whole box says where the real gauge would be.
                if (!(g.width && g.height)) {
                    boxes.push_back({g.x, g.y, w, h, g.key});
                    continue;
                }
            }
            if (const std::string cut = panel_gauge_fit(g, w, h, width, height); !cut.empty()) note(g.line, cut);
            boxes.push_back({g.x, g.y, w, h, g.key});
        }
        if (o.overlay)
            for (const Box& b : boxes) outline_labelled(picture, b.x, b.y, b.w, b.h, b.key, overlay_gauge_colour);
        write_atomically(o.out, png_file(picture.width, picture.height, picture.pixels));
    } catch (...) {
        print_notes();
        throw;
    }
    print_notes();
    print_report("wrote " + o.out + ": [" + window->section + "] of " + o.config + ", " + std::to_string(width) + " x " +
                 std::to_string(height) + ", " + std::to_string(window->gauges.size()) + " gauge" +
                 (window->gauges.size() == 1 ? "" : "s") +
                 (placeholders ? ", " + std::to_string(placeholders) + " drawn as placeholder" + (placeholders == 1 ? "" : "s") : "") + "\n");
    if (finding_severity(panel.worst_exit_code()) > finding_severity(worst)) worst = panel.worst_exit_code();
    // A module whose code failed runs nothing more, not even its DllMain on the way out.
    if (worst) end_process(worst);
    panel.unload();
    return 0;
}

}  // namespace

bool read_bmp(const std::string& path, Picture* out, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, why)) return false;
    if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') return *why = "not a .bmp file", false;
    if (!decode_dib(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()), out))
        return *why = "not an uncompressed 1, 4, 8, 24 or 32-bit bitmap", false;
    return true;
}

std::string find_module(const std::string& name, const std::vector<std::string>& folders) {
    return find_file(module_files(name), folders);
}

std::vector<std::string> module_folders(const std::string& config, const std::vector<std::string>& gauge_dirs) {
    return search_folders(folder_of(config), gauge_dirs, "--gauges");
}

std::string folders_named(const std::vector<std::string>& folders) {
    std::string named;
    for (const std::string& f : folders) named += (named.empty() ? "" : ", ") + (f.empty() ? std::string("./") : f);
    return named;
}

Command add_panel(CLI::App& app) {
    auto o = std::make_shared<PanelCommandOptions>();
    CLI::App* c = app.add_subcommand("panel", "composes one window of a panel.cfg: its bitmap, each gauge at its place and width");
    c->add_option("PANEL.CFG", o->config, "the panel file")->required();
    add_single(c, "--out", o->out, "the PNG file to write")->required();
    o->window_option = add_single(c, "--window", o->window, "the window to draw, NN of [WindowNN] in decimal (default [Window00])");
    // One value per occurrence, so that a value never swallows PANEL.CFG after it.
    c->add_option("--gauges", o->gauge_dirs, "where to look for modules after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
    c->add_option("--bitmaps", o->bitmap_dirs, "where to look for the window's file= bitmap after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
    c->add_option("--set", o->sets, "a simulator variable for every gauge, TOKEN=VALUE (repeatable)")->allow_extra_args(false);
    add_single(c, "--frames", o->frames, "updates before drawing (default 2)");
    add_single(c, "--timeout", o->timeout, "seconds each call into a module may take (default 10)");
    add_text_buffer_option(c, o->text_buffer);
    c->add_flag("--overlay", o->overlay, "outline each gauge with its line's key")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return {c, [o] { return run(*o); }};
}

}  // namespace panelhost::cli
