// One window of a panel.cfg as panel and play build it (see panel_window.h), and the
// finding of a panel's modules and bitmaps that check shares.
#include "panel_window.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check.h"
#include "output.h"
#include "png_file.h"
#include "session.h"
#include "text_helpers.h"
#include "values.h"

namespace panelhost::cli {
namespace {

// Where nothing is drawn: a window without a bitmap.
constexpr uint32_t neutral_fill = 0x00808080;
constexpr uint32_t overlay_gauge_colour = 0x0000FFFF;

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

}  // namespace

void add_panel_window_options(CLI::App* c, PanelWindowOptions& o) {
    o.window_option = add_single(c, "--window", o.window, "the window to draw, NN of [WindowNN] in decimal (default [Window00])");
    // One value per occurrence, so that a value never swallows PANEL.CFG after it.
    c->add_option("--gauges", o.gauge_dirs, "where to look for modules after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
    c->add_option("--bitmaps", o.bitmap_dirs, "where to look for the window's file= bitmap after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
}

ComposedWindow::ComposedWindow(const PanelWindowOptions& o) : config_path_(o.config), gauge_dirs_given_(o.gauge_dirs) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(o.config, &bytes, &error)) fail(exit_bad_value, o.config + ": " + error);
    if (!parse_panel_config(std::string(bytes.begin(), bytes.end()), o.config, &config_, &error)) fail(exit_bad_value, error);
    if (config_.windows.empty()) fail(exit_bad_value, o.config + ": no [WindowNN] section");

    // The simulator's first window is [Window00]; a file without one still shows its first.
    window_ = find_panel_window(config_, 0);
    if (!window_) window_ = &config_.windows.front();
    if (o.window_option && o.window_option->count()) {
        const int number = window_number(o.window);
        window_ = find_panel_window(config_, number);
        std::string have;
        for (const PanelWindow& w : config_.windows) have += (have.empty() ? "" : ", ") + w.section.substr(6);
        if (!window_)
            fail(exit_bad_value, "--window " + o.window + ": " + o.config + " has no [Window" + (number < 10 ? "0" : "") +
                                     std::to_string(number) + "] (it has " + have + ")");
    }

    here_ = folder_of(o.config);
    folders_ = search_folders(here_, o.gauge_dirs, "--gauges");
    const std::vector<std::string> bitmap_folders = search_folders(here_, o.bitmap_dirs, "--bitmaps");
    notes_ = config_.notes;

    Picture bitmap;
    bool have_bitmap = false;
    if (!window_->bitmap.empty()) {
        std::string why;
        const std::string path = find_file({window_->bitmap}, bitmap_folders);
        if (path.empty()) why = "not found in " + (here_.empty() ? std::string("./") : here_) + (o.bitmap_dirs.empty() ? "" : " or the --bitmaps folders");
        else have_bitmap = read_bmp(path, &bitmap, &why);
        if (!have_bitmap) note(window_->bitmap_line, "window bitmap " + window_->bitmap + ": " + why + "; neutral fill drawn");
    }
    std::string why;
    if (!panel_window_size(*window_, have_bitmap ? bitmap.width : 0, have_bitmap ? bitmap.height : 0, &width_, &height_, &why))
        fail(exit_bad_value, where(window_->width ? window_->size_line : window_->line) + ": " + why);
    backdrop_ = Picture(width_, height_, neutral_fill);
    if (have_bitmap) {
        Picture scaled;
        std::vector<uint8_t> no_mask, scaled_mask;
        if (bitmap.width == width_ && bitmap.height == height_) scaled = bitmap;
        else scale_picture(bitmap, no_mask, width_, height_, &scaled, &scaled_mask);
        place_picture(backdrop_, scaled, no_mask, 0, 0);
    }
}

void ComposedWindow::note(int line, const std::string& what) { notes_.push_back({line, where(line) + ": " + what}); }

void ComposedWindow::print_notes() {
    std::stable_sort(notes_.begin(), notes_.end(), [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
    for (const PanelNote& n : notes_) fprintf(stderr, "panelhost: note: %s\n", n.message.c_str());
    notes_.clear();
}

int ComposedWindow::place_gauges(Panel& panel) {
    int worst = 0;
    std::string error;
    for (const PanelGauge& g : window_->gauges) {
        const std::string at = where(g.line);
        Slot slot{&g, nullptr, ""};
        const std::vector<std::string> files = module_files(g.module);
        const std::string path = find_file(files, folders_);
        if (path.empty()) {
            slot.missing = "no module " + files[0] + (files.size() > 1 ? " nor " + files[1] : "") + " in " + (here_.empty() ? "./" : here_) +
                           (gauge_dirs_given_.empty() ? std::string() : " or the --gauges folders");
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
        slots_.push_back(std::move(slot));
    }
    for (const Slot& slot : slots_) {
        PlacedGauge p;
        p.gauge = slot.gauge;
        p.x = slot.line->x, p.y = slot.line->y, p.width = slot.line->width, p.height = slot.line->height;
        placed_.push_back(std::move(p));
    }
    return worst;
}

void ComposedWindow::compose(Picture& out) { compose_window(out, backdrop_, placed_); }

int ComposedWindow::finish(Picture& picture, bool overlay) {
    struct Box {
        int x, y, w, h;
        std::string key;
    };
    std::vector<Box> boxes;
    int placeholders = 0;
    for (const Slot& slot : slots_)
        if (slot.gauge)
            for (const std::string& n : slot.gauge->messages) note(slot.line->line, n);
    for (size_t i = 0; i < slots_.size(); ++i) {
        const PanelGauge& g = *slots_[i].line;
        const PlacedGauge& p = placed_[i];
        const int w = p.drawn_width, h = p.drawn_height;
        if (p.placeholder) {
            std::string missing = slots_[i].missing;
            if (missing.empty()) missing = slots_[i].gauge->failed() ? "its gauge was stopped by its fault" : "its gauge drew nothing";
            note(g.line, missing + ": a " + std::to_string(w) + "x" + std::to_string(h) + " placeholder drawn at (" +
                             std::to_string(g.x) + ", " + std::to_string(g.y) + ")");
            ++placeholders;
            // Only a line that gives the whole box says where the real gauge would be.
            if (!(g.width && g.height)) {
                boxes.push_back({g.x, g.y, w, h, g.key});
                continue;
            }
        }
        if (const std::string cut = panel_gauge_fit(g, w, h, width_, height_); !cut.empty()) note(g.line, cut);
        boxes.push_back({g.x, g.y, w, h, g.key});
    }
    if (overlay)
        for (const Box& b : boxes) outline_labelled(picture, b.x, b.y, b.w, b.h, b.key, overlay_gauge_colour);
    return placeholders;
}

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

}  // namespace panelhost::cli
