// Loading a panel window, or a module as a panel of one gauge, and composing its frames.
#include "panel_window.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "check.h"
#include "module_file.h"
#include "output.h"
#include "session.h"
#include "text_helpers.h"
#include "values.h"

namespace panelhost::cli {
namespace {

// Where nothing is drawn: a window without a bitmap.
constexpr uint32_t neutral_fill = 0x00808080;
constexpr uint32_t overlay_gauge_colour = 0x0000FFFF;

// A folder of that name does not count, nor does a path whose attributes cannot be read, so
// find_file passes over both and goes on to the next folder.
bool exists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The last dot must come after the last slash: "v1.2/Compass" has no extension although its folder
// holds a dot. A dot at the very end counts as one.
bool has_extension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
}

// Compared without case, so Compass.GAU is not looked for as Compass.GAU.gau. The length test
// comes first because the pointer would otherwise start before the string.
bool ends_in_gau(const std::string& name) {
    return name.size() >= 4 && _stricmp(name.c_str() + name.size() - 4, ".gau") == 0;
}

// The files a line's module may be, in the order they are looked for: NAME.gau first,
// since the simulator names a module without its extension and a name may hold dots
// (Maker.Compass is Maker.Compass.gau); then NAME as written where it has an extension.
std::vector<std::string> module_files(const std::string& name) {
    // "Maker.Compass" gives Maker.Compass.gau, then Maker.Compass; "Compass" gives Compass.gau
    // alone; "Compass.gau" gives itself alone. The list holds one or two names and is never empty,
    // which load_panel_window relies on when it names files[0] in its message.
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
            // Joined without a separator, so each folder must end in a slash or be empty, which
            // means the current folder. search_folders sees to this for the folders given as
            // options.
            const std::string path = folder + file;
            if (exists(path)) return path;
        }
    return {};
}

// The folders of --gauges or --bitmaps after the panel file's own, each ending in a slash;
// one that does not exist is an error rather than a panel of placeholders.
std::vector<std::string> search_folders(const std::string& here, const std::vector<std::string>& given, const char* option) {
    // The panel file's own folder goes first and unchecked, so a file beside the panel wins over
    // one of the same name in a given folder.
    std::vector<std::string> folders{here};
    for (std::string d : given) {
        const DWORD a = GetFileAttributesA(d.c_str());
        if (d.empty() || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
            fail(exit_bad_value, std::string(option) + " " + d + ": no such folder");
        // The empty value was refused above, so back() has a character to look at.
        if (d.back() != '/' && d.back() != '\\') d += '/';
        folders.push_back(d);
    }
    return folders;
}

// --window NN: the window's number in decimal, as its section writes it (00, 03) or
// without the leading zeros (0, 3).
int window_number(const std::string& text) {
    // Six digits at most keep the value within an int, so std::stoi cannot throw: "000003" is 3,
    // while seven digits are refused. Testing each character also refuses signs, spaces and tails
    // such as "3x", which std::stoi alone would accept.
    const bool digits = !text.empty() && text.size() <= 6 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        fail(exit_bad_value, "--window '" + text + "': expected the number NN of a [WindowNN] section, in decimal digits (00, 3, 12)");
    return std::stoi(text);
}
}  // namespace

void add_panel_window_options(CLI::App* c, PanelWindowOptions& o) {
    // The option itself is kept so that window_given() can tell --window "" from no --window; the
    // empty text then reaches window_number and is refused, rather than quietly drawing the
    // default window.
    o.window_option = add_single(c, "--window", o.window, "the window to draw, NN of [WindowNN] in decimal (default [Window00])");
    // One value per occurrence, so that a value never swallows PANEL.CFG after it.
    c->add_option("--gauges", o.gauge_dirs, "where to look for modules after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
    c->add_option("--bitmaps", o.bitmap_dirs, "where to look for the window's file= bitmap after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
}

bool is_panel_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[2] = {};
    // Both bytes must be read for the content to decide; an empty or one-byte file is judged by
    // its name, like one that cannot be opened.
    if (in && in.read(head, 2)) return !(head[0] == 'M' && head[1] == 'Z');
    return path.size() >= 4 && _stricmp(path.c_str() + path.size() - 4, ".cfg") == 0;
}

PanelOptions window_panel_options(const std::string& timeout, const std::string& text_buffer) {
    PanelOptions options;
    // Without a --timeout the default of PanelOptions stands. The buffer size is different: its
    // empty text goes to text_buffer_size, which gives the value for that case too.
    if (!timeout.empty()) options.timeout_seconds = seconds("--timeout", timeout);
    options.text_buffer_size = text_buffer_size(text_buffer);
    options.contain_faults = true;
    options.keep_service_calls = false;
    return options;
}

// Hooks the panel up before anything is loaded into it. The fault line is printed as the fault
// happens, whereas notes wait in the scene until print_notes. The handler captures nothing, so it
// depends on no object's lifetime.
void report_faults(Panel& panel) {
    panel.after_call = check_stdout;
    panel.on_fault = [](const GaugeFault& f) {
        fprintf(stderr, "panelhost: %s: stopped in frame %lld: %s\n", f.gauge.c_str(), f.frame, f.message.c_str());
    };
}

void PanelScene::print_notes() {
    // A stable sort keeps the notes of one line in the order they were found.
    std::stable_sort(notes.begin(), notes.end(), [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
    for (const PanelNote& n : notes) fprintf(stderr, "panelhost: note: %s\n", n.message.c_str());
    // Emptying the list makes a second call harmless: a function that fails here prints the notes
    // before it throws, and its caller may print them again while handling the same failure.
    notes.clear();
}

// Needs compose_frame to have run, since the drawn sizes and the placeholder flags are read from
// placed, which is matched to slots by index.
int PanelScene::finish(Picture& picture, bool overlay) {
    struct Box {
        int x, y, w, h;
        std::string key;
    };
    std::vector<Box> boxes;
    int placeholders = 0;
    // The gauges' own messages are noted first, so after the stable sort they stand before the
    // placeholder or cut note of the same line.
    for (const PanelSlot& slot : slots)
        if (slot.gauge)
            for (const std::string& n : slot.gauge->messages) note(slot.line->line, n);
    for (size_t i = 0; i < slots.size(); ++i) {
        const PanelGauge& g = *slots[i].line;
        const PlacedGauge& p = placed[i];
        const int w = p.drawn_width, h = p.drawn_height;
        if (p.placeholder) {
            std::string missing = slots[i].missing;
            // An empty reason means the slot has its gauge, because load_panel_window fills in one
            // or the other for each line; that is why the gauge can be asked here without a null
            // test.
            if (missing.empty()) missing = slots[i].gauge->failed() ? "its gauge was stopped by its fault" : "its gauge drew nothing";
            note(g.line, missing + ": a " + std::to_string(w) + "x" + std::to_string(h) + " placeholder drawn at (" +
                             std::to_string(g.x) + ", " + std::to_string(g.y) + ")");
            ++placeholders;
            // Only a line that gives the whole box says where the real gauge would be.
            if (!(g.width && g.height)) {
                // The box is still outlined and the placeholder still counted; only the test
                // against the window's edges is skipped.
                boxes.push_back({g.x, g.y, w, h, g.key});
                continue;
            }
        }
        // Tested with the size drawn, not the line's width and height, which may be left out.
        if (const std::string cut = panel_gauge_fit(g, w, h, width, height); !cut.empty()) note(g.line, cut);
        boxes.push_back({g.x, g.y, w, h, g.key});
    }
    // The outlines go into the composed picture itself, which compose_frame expects to find as it
    // left it, so this belongs after the last frame.
    if (overlay)
        for (const Box& b : boxes) outline_labelled(picture, b.x, b.y, b.w, b.h, b.key, overlay_gauge_colour);
    return placeholders;
}

std::string PanelScene::shown_as() const {
    return window ? "[" + window->section + "] of " + name : module_line.key + " of " + name;
}

// A null result has two meanings. With why set, the name fits no line or several; with why
// untouched, one line fits but shows a placeholder and so has no gauge.
InstalledGauge* PanelScene::gauge_named(const std::string& wanted, std::string* why) const {
    // A slot's gauge's name: its module's, or the line's where the gauge is not there.
    const auto gauge_of = [](const PanelSlot& s) { return s.gauge ? s.gauge->name() : s.line->gauge; };
    const std::string lowered = lower(wanted);
    std::vector<const PanelSlot*> found;
    for (const PanelSlot& s : slots) {
        const std::string gauge = gauge_of(s);
        // A line that fits by both key and gauge name is found once. A module has no gaugeNN key
        // of its own, so gauge00 stands for it. The empty test keeps an empty name from matching a
        // placeholder line that names no gauge.
        if (lowered == lower(window ? s.line->key : std::string("gauge00")) || (!gauge.empty() && lowered == lower(gauge)))
            found.push_back(&s);
    }
    if (found.size() == 1) return found[0]->gauge;
    std::string names;
    if (found.size() > 1) {
        // The lines' keys are listed because a key picks out one line where the gauge's name does
        // not, as in "gauge00, gauge03".
        for (const PanelSlot* s : found) names += (names.empty() ? "" : ", ") + s->line->key;
        *why = "gauge " + wanted + " is on more than one line (" + names + "): name the line";
        return nullptr;
    }
    // A panel file lists entries such as "gauge00 (Compass)". A module's key is already its
    // gauge's name, so it stands without brackets.
    for (const PanelSlot& s : slots) {
        const std::string gauge = gauge_of(s);
        names += (names.empty() ? "" : ", ") + s.line->key + (gauge.empty() || !window ? "" : " (" + gauge + ")");
    }
    *why = "no gauge " + wanted + " on " + shown_as() + " (" + (window ? names : "gauge00 or " + names) + ")";
    return nullptr;
}

// The file, the window number, the folders and the window's size are all settled before the first
// module is loaded, so an error in them ends the command with no module code run. The scene's
// window and each slot's line point into scene->config, which must not change afterwards.
void load_panel_window(Panel& panel, const PanelWindowOptions& o, PanelScene* scene) {
    PanelScene& s = *scene;
    s.name = o.config;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(o.config, &bytes, &error)) fail(exit_bad_value, o.config + ": " + error);
    if (!parse_panel_config(std::string(bytes.begin(), bytes.end()), o.config, &s.config, &error)) fail(exit_bad_value, error);
    if (s.config.windows.empty()) fail(exit_bad_value, o.config + ": no [WindowNN] section");

    // The simulator's first window is [Window00]; a file without one still shows its first.
    const PanelWindow* window = find_panel_window(s.config, 0);
    // The check above leaves at least one window, so front() is valid.
    if (!window) window = &s.config.windows.front();
    if (o.window_given()) {
        const int number = window_number(o.window);
        window = find_panel_window(s.config, number);
        std::string have;
        // Dropping the six characters of "Window" leaves the number as the file writes it, so the
        // message can offer "00, 03".
        for (const PanelWindow& w : s.config.windows) have += (have.empty() ? "" : ", ") + w.section.substr(6);
        if (!window)
            fail(exit_bad_value, "--window " + o.window + ": " + o.config + " has no [Window" + (number < 10 ? "0" : "") +
                                     std::to_string(number) + "] (it has " + have + ")");
    }
    s.window = window;

    const std::string here = folder_of(o.config);
    const std::vector<std::string> folders = search_folders(here, o.gauge_dirs, "--gauges");
    const std::vector<std::string> bitmap_folders = search_folders(here, o.bitmap_dirs, "--bitmaps");
    s.notes = s.config.notes;

    Picture bitmap;
    bool have_bitmap = false;
    if (!window->bitmap.empty()) {
        std::string why;
        // The bitmap is looked for by its name as written; no extension is tried for it as
        // module_files does for modules.
        const std::string path = find_file({window->bitmap}, bitmap_folders);
        if (path.empty()) why = "not found in " + (here.empty() ? std::string("./") : here) + (o.bitmap_dirs.empty() ? "" : " or the --bitmaps folders");
        else have_bitmap = read_bmp(path, &bitmap, &why);
        // A bitmap that is missing or cannot be decoded is only a note, but the window's size must
        // then come from the panel file.
        if (!have_bitmap) s.note(window->bitmap_line, "window bitmap " + window->bitmap + ": " + why + "; neutral fill drawn");
    }
    std::string why;
    // Zeros say that there is no bitmap to take the size from. The error points at the size line
    // where a width was given, otherwise at the window's own line.
    if (!panel_window_size(*window, have_bitmap ? bitmap.width : 0, have_bitmap ? bitmap.height : 0, &s.width, &s.height, &why))
        fail(exit_bad_value, s.where(window->width ? window->size_line : window->line) + ": " + why);
    if (have_bitmap && bitmap.width == s.width && bitmap.height == s.height) {
        s.backdrop = std::move(bitmap);
    } else if (have_bitmap) {
        // The window's bitmap has no mask, so an empty one goes in and the scaled one is dropped.
        std::vector<uint8_t> no_mask, scaled_mask;
        scale_picture(bitmap, no_mask, s.width, s.height, &s.backdrop, &scaled_mask);
    } else {
        s.backdrop = Picture(s.width, s.height, neutral_fill);
    }

    // Whatever ends the loading early, the notes gathered so far are printed before the error goes
    // on to the caller.
    try {
        for (const PanelGauge& g : window->gauges) {
            const std::string at = s.where(g.line);
            PanelSlot slot{&g, nullptr, ""};
            const std::vector<std::string> files = module_files(g.module);
            const std::string path = find_file(files, folders);
            if (path.empty()) {
                slot.missing = "no module " + files[0] + (files.size() > 1 ? " nor " + files[1] : "") + " in " + (here.empty() ? "./" : here) +
                               (o.gauge_dirs.empty() ? std::string() : " or the --gauges folders");
            } else if (!panel.loader_held_by().empty()) {
                // Another load could wait for good on a loader lock that the failed module still
                // holds, so from then on each line whose file is found gets a placeholder without
                // a load being tried.
                slot.missing = "module " + path + " not loaded: " + panel.loader_held_by() + " failed inside the loader, which it may still hold";
            } else {
                // Declared outside the try so that it is still null after a failed load; both
                // branches below test it, and the slot keeps the reason set in the catch.
                LoadedModule* module = nullptr;
                try {
                    module = panel.load(path, &error);
                    if (!module) fail(exit_bad_module, at + ": " + error);
                } catch (const GaugeFailure& f) {
                    fprintf(stderr, "panelhost: %s: %s\n", at.c_str(), f.what());
                    // Compared by severity, not by the number of the exit code. run() later weighs
                    // this against the panel's own worst code.
                    if (finding_severity(f.code) > finding_severity(s.worst)) s.worst = f.code;
                    slot.missing = "module " + path + " failed to start";
                }
                int index = 0;
                // A line that names no gauge keeps index 0, the module's first. Otherwise the
                // condition itself sets index, and a negative one means there is no such gauge, so
                // the branch below is reached only with an index that can be used.
                if (module && !g.gauge.empty() && (index = module->find_gauge(g.gauge, &error)) < 0) {
                    std::string names;
                    for (size_t i = 0; i < module->gauges().size(); ++i) names += (names.empty() ? "" : ", ") + module->gauge_name(i);
                    slot.missing = "module " + path + " holds no gauge " + g.gauge + " (its gauge" +
                                   (module->gauges().size() == 1 ? " is " : "s are ") + names + ")";
                } else if (module) {
                    if (const InstalledGauge* shown = panel.installed(*module, index)) {
                        // The simulator keeps one copy of a module per process, and so one of each of its gauges.
                        const std::string file = module->file_name();
                        // The suggested name puts a 2 before the extension: Compass.gau becomes
                        // Compass2.gau, and a name without a dot just gets the 2 at its end.
                        const size_t dot = file.find_last_of('.');
                        const std::string copy = dot == std::string::npos ? file + "2" : file.substr(0, dot) + "2" + file.substr(dot);
                        slot.missing = "gauge " + module->gauge_name(size_t(index)) + " of " + path + " is already on the panel at " +
                                       shown->label() + ", and the simulator shares one copy of it: install a renamed copy of the module (" +
                                       copy + ") for this line";
                    } else {
                        // The slot only points at the gauge, which the panel holds, so the panel
                        // must outlive the use of the scene.
                        slot.gauge = &panel.add_gauge(*module, index, at);
                    }
                }
            }
            // One slot is added for each line, with a gauge or without, so placeholders keep their
            // place in the draw order.
            s.slots.push_back(std::move(slot));
        }
    } catch (...) {
        s.print_notes();
        throw;
    }
    // One entry per slot in the same order, since finish pairs the two by index. The gauge stays
    // null where the line has none.
    for (const PanelSlot& slot : s.slots) {
        PlacedGauge p;
        p.gauge = slot.gauge;
        p.x = slot.line->x, p.y = slot.line->y, p.width = slot.line->width, p.height = slot.line->height;
        s.placed.push_back(std::move(p));
    }
}

// With a single gauge there is nothing to run on without it, so a module that does not load or a
// gauge it does not hold ends the command instead of leaving a placeholder.
void load_module_window(Panel& panel, const std::string& module, const std::string& gauge, PanelScene* scene) {
    PanelScene& s = *scene;
    s.name = module;
    std::string error;
    LoadedModule* loaded = panel.load(module, &error);
    if (!loaded) fail(exit_bad_module, error);
    int index = 0;
    if (!gauge.empty() && (index = loaded->find_gauge(gauge, &error)) < 0) fail(exit_bad_value, "--gauge: " + error);
    // The gauge's name serves as the line's key, which is what shown_as and gauge_named print for
    // a module.
    s.module_line.key = loaded->gauge_name(size_t(index));
    s.module_line.module = module;
    // The slot points at the scene's own module_line, one reason the scene cannot be copied.
    s.slots.push_back({&s.module_line, &panel.add_gauge(*loaded, index), ""});
    PlacedGauge p;
    p.gauge = s.slots.back().gauge;
    s.placed.push_back(std::move(p));
}

void fit_module_window(PanelScene& s) {
    Picture picture;
    // A trial composition whose picture is thrown away: it is run only to fill in the drawn width
    // and height, which the backdrop needs before the real one can be composed.
    compose_window(picture, Picture(), s.placed);
    // At least one pixel each way, so the backdrop is not an empty picture.
    s.width = std::max(1, s.placed[0].drawn_width), s.height = std::max(1, s.placed[0].drawn_height);
    const Backdrop checker;
    s.backdrop = Picture(s.width, s.height, 0);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) s.backdrop.at(x, y) = checker.at(x, y);
    s.placed[0].scaled_from = -1;  // composed again over the backdrop
}

void compose_frame(PanelScene& scene, Picture* picture) { compose_window(*picture, scene.backdrop, scene.placed, &scene.composer); }

Scenario read_scenario(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, &bytes, &error)) fail(exit_bad_value, "scenario " + path + ": " + error);
    try {
        // The parser reports trouble by its own exception, turned here into the command's error
        // and exit code; other exceptions pass through.
        return parse_scenario(std::string(bytes.begin(), bytes.end()), path);
    } catch (const ScenarioError& e) {
        fail(exit_bad_value, e.what());
    }
}

Timeline scenario_timeline(const Scenario& scenario, double rate) {
    try {
        return timeline(scenario, rate);
    } catch (const ScenarioError& e) {
        fail(exit_bad_value, e.what());
    }
}

std::unique_ptr<ScenarioPlayer> scene_player(Panel& panel, PanelScene& scene, Timeline timeline, const std::string& file) {
    try {
        // The lookup holds the scene by reference, so the scene must stay alive for as long as the
        // player may look up a gauge.
        return std::make_unique<ScenarioPlayer>(panel, std::move(timeline), file,
                                                [&](const std::string& name, std::string* why) { return scene.gauge_named(name, why); });
    } catch (const ScenarioError& e) {
        scene.print_notes();
        fail(exit_bad_value, e.what());
    }
}

bool read_bmp(const std::string& path, Picture* out, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, why)) return false;
    // The first 14 bytes are the bitmap file header, and what follows is the device-independent
    // bitmap that decode_dib takes. The length test also keeps begin() + 14 within the data.
    if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') return *why = "not a .bmp file", false;
    if (!decode_dib(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()), out))
        return *why = "not an uncompressed 1, 4, 8, 24 or 32-bit bitmap", false;
    return true;
}

// Goes through the same names and order as a panel line, so both find the same file for the same
// folders.
std::string find_module(const std::string& name, const std::vector<std::string>& folders) {
    return find_file(module_files(name), folders);
}

std::vector<std::string> module_folders(const std::string& config, const std::vector<std::string>& gauge_dirs) {
    return search_folders(folder_of(config), gauge_dirs, "--gauges");
}

std::string folders_named(const std::vector<std::string>& folders) {
    std::string named;
    // An empty folder is the current one and is shown as "./", so the list has no blank entry.
    for (const std::string& f : folders) named += (named.empty() ? "" : ", ") + (f.empty() ? std::string("./") : f);
    return named;
}

}  // namespace panelhost::cli
