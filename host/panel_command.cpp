// Each gauge of the window is loaded, installed, given the --set values, updated and
// drawn by a host of its own, one after the other (the stand-in drives one module at a
// time), then scaled to its line's width and placed with its see-through black showing
// the window's bitmap. A line whose module or gauge is not there becomes a note and a
// placeholder; anything malformed stops the command before a picture is written.
#include "panel_command.h"

#include <windows.h>

#include <CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module_file.h"
#include "panel_compose.h"
#include "panel_config.h"
#include "panel_host.h"
#include "png.h"

namespace panelhost {

// Turns a panel file into one PNG: run parses the options, reads the configuration, chooses a
// window, settles its size, and lays the bitmap and then the gauges onto a single picture in the
// file's order. draw_gauge hands back a picture, a mask and a name that outlive the gauge's host.
// Problems travel two ways: fail throws a Failure that panel_command turns into a message and an
// exit code, while lesser ones collect as notes, printed once the picture has been written.
const char panel_usage[] =
    "       panelhost panel PANEL.CFG --out FILE.png [--window NN] [--gauges DIR]... [--set TOKEN=VALUE]...\n"
    "                       [--overlay] [--frames N]\n";

namespace {

// The process's exit codes. bad_value covers an unusable panel file or window as well as a bad
// --set, and ok is also what --help returns.
enum Exit { ok = 0, usage_error = 2, bad_module = 3, bad_value = 4, output_failed = 5 };

struct Failure {
    Exit code;
    std::string message;
};

[[noreturn]] void fail(Exit code, const std::string& message) { throw Failure{code, message}; }

// Where nothing is drawn: a window without a bitmap.
constexpr uint32_t neutral_fill = 0x00808080;
constexpr uint32_t overlay_gauge_colour = 0x0000FFFF;

// Keeps the trailing slash so that a file name can be appended directly: panels/a.cfg gives
// panels/, and a bare a.cfg gives an empty string, which stands for the current folder.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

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
    // The first folder holding the file wins, so the panel file's own folder hides modules of the
    // same name in --gauges folders. An empty result means not found.
    for (const std::string& folder : folders) {
        const std::string path = folder.empty() ? file : folder + file;
        if (exists(path)) return path;
    }
    return {};
}

bool read_bmp(const std::string& path, Frame* out, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, why)) return false;
    // The BMP file header is 14 bytes long and decode_dib takes what follows it. Testing the size
    // first keeps the signature check and the begin() + 14 below within the data.
    if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') return *why = "not a .bmp file", false;
    if (!decode_dib(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()), out))
        return *why = "not an uncompressed 1, 4, 8, 24 or 32-bit bitmap", false;
    return true;
}

struct Drawn {
    Frame picture;
    std::vector<uint8_t> mask;
    std::string name;  // the gauge's own name
};

// A file that was found but cannot be read or loaded throws bad_module and so ends the whole
// command, unlike a module that was not found. where prefixes each message with the panel file and
// line.
Drawn draw_gauge(const std::string& path, const std::vector<std::pair<uint32_t, double>>& sets, long long frames,
                 const std::string& where, std::vector<std::string>* notes) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, &bytes, &error)) fail(bad_module, where + ": " + path + ": " + error);
    if (const std::string problem = module_file_problem(bytes); !problem.empty()) fail(bad_module, where + ": " + path + ": " + problem);
    Host host;
    if (!host.load(path, &error)) fail(bad_module, where + ": " + error);
    // The --set values go in before install and initialize, so they are already there when the
    // gauge starts.
    for (const auto& [token, value] : sets) host.set_var(token, value);
    host.install(0);
    host.initialize();
    for (long long i = 0; i < frames; ++i) {
        host.update();
        host.generate(0);
    }
    host.draw();
    // The results are taken before kill ends the gauge, and a null gauge_name becomes empty
    // because a std::string cannot be built from a null pointer.
    Drawn d{host.frame(), host.see_through_mask(), host.gauge()->gauge_name ? host.gauge()->gauge_name : ""};
    host.kill();
    // Read after kill, so that messages added while the gauge shuts down are passed on too.
    for (const std::string& m : host.messages) notes->push_back(where + ": " + m);
    return d;
}

// Splits at the first '=' and leaves out untouched on failure. 0x10=2.5 gives token 16 and value
// 2.5; without the 0x prefix the token is decimal, so 010 is ten and not octal eight.
bool parse_set(const std::string& text, std::pair<uint32_t, double>* out) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const std::string token = text.substr(0, eq), value = text.substr(eq + 1);
    const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    char* end = nullptr;
    errno = 0;
    // strtoull reports overflow only through errno, hence the reset above. *end rejects trailing
    // text such as 12z, and the range keeps the token within uint32_t, with 0 excluded.
    const unsigned long long t = strtoull(token.c_str(), &end, hex ? 16 : 10);
    if (errno || *end || !isxdigit(static_cast<unsigned char>(token.back())) || token[0] == '-' || t < 1 || t > 0xFFFFFFFFull) return false;
    if (value.empty() || isspace(static_cast<unsigned char>(value[0]))) return false;
    const double v = strtod(value.c_str(), &end);
    // errno is still 0 from the token's test unless strtod set it; ERANGE turns away a value such
    // as 1e999.
    if (*end || errno == ERANGE) return false;
    *out = {static_cast<uint32_t>(t), v};
    return true;
}

// Writes beside the target and then renames over it, so a failed write leaves an earlier picture
// as it was. The process id in the temporary name keeps two runs at once from sharing it.
void write_picture(const std::string& path, const Frame& picture) {
    const std::vector<uint8_t> bytes = encode_png(picture.width, picture.height, picture.pixels);
    const std::string temporary = path + ".tmp" + std::to_string(GetCurrentProcessId());
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) fail(output_failed, path + ": cannot be written (" + strerror(errno) + ")");
    const bool whole = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed whatever fwrite returned: it also flushes the
    // last bytes, and Windows would not delete or move the file while it is open here.
    if (fclose(f) != 0 || !whole || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        fail(output_failed, path + ": cannot be written");
    }
}

int run(int argc, char** argv) {
    CLI::App app{"composes one window of a panel.cfg into a PNG", "panelhost panel"};
    app.allow_windows_style_options(false);  // "/home/..." is a path here, not an option
    std::string config_path, out, window_name;
    std::vector<std::string> gauge_dirs, set_texts;
    bool overlay_wanted = false;
    long long frames = 2;
    app.add_option("PANEL.CFG", config_path, "the panel file")->required();
    app.add_option("--out", out, "the picture to write, FILE.png")->required();
    app.add_option("--window", window_name, "the window to draw, NN of [WindowNN] (default the first)");
    // One value per occurrence, so that a value never swallows PANEL.CFG after it.
    app.add_option("--gauges", gauge_dirs, "where to look for modules after the panel file's folder")->allow_extra_args(false);
    app.add_option("--set", set_texts, "TOKEN=VALUE, for every gauge")->allow_extra_args(false);
    app.add_option("--frames", frames, "updates before drawing (default 2)")->check(CLI::Range(0LL, 100000LL));
    app.add_flag("--overlay", overlay_wanted, "outline each gauge with its line's key");
    // CallForHelp derives from ParseError, so it has to be caught first or --help would end as a
    // usage error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        fputs(app.help().c_str(), stdout);
        return ok;
    } catch (const CLI::ParseError& e) {
        fail(usage_error, e.what());
    }

    if (out.size() < 4 || _stricmp(out.c_str() + out.size() - 4, ".png") != 0)
        fail(usage_error, "--out " + out + ": the picture's name must end in .png");
    std::vector<std::pair<uint32_t, double>> sets;
    for (const std::string& s : set_texts) {
        std::pair<uint32_t, double> set;
        if (!parse_set(s, &set)) fail(bad_value, "--set '" + s + "' is not TOKEN=VALUE (a token from 1 to 4294967295, a number)");
        sets.push_back(set);
    }

    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(config_path, &bytes, &error)) fail(bad_value, config_path + ": " + error);
    PanelConfig config;
    if (!parse_panel_config(std::string(bytes.begin(), bytes.end()), config_path, &config, &error)) fail(bad_value, error);
    if (config.windows.empty()) fail(bad_value, config_path + ": no [WindowNN] section");

    const PanelWindow* window = &config.windows.front();
    if (!window_name.empty()) {
        window = nullptr;
        std::string have;
        for (const PanelWindow& w : config.windows) {
            const std::string number = w.section.substr(6);
            // The digits are compared as text, with the given name padded by zeros to the
            // section's length: 1 and 01 both match [Window01], but 001 does not. have gathers the
            // numbers for the error message.
            if (number == window_name || (window_name.size() < number.size() &&
                                          std::string(number.size() - window_name.size(), '0') + window_name == number))
                window = &w;
            have += (have.empty() ? "" : ", ") + number;
        }
        if (!window) fail(bad_value, "--window " + window_name + ": " + config_path + " has no [Window" + window_name + "] (it has " + have + ")");
    }

    const std::string here = folder_of(config_path);
    std::vector<std::string> folders{here};
    for (std::string d : gauge_dirs) {
        if (!d.empty() && d.back() != '/' && d.back() != '\\') d += '/';
        folders.push_back(d);
    }
    std::vector<std::string> notes;
    auto where = [&](int line) { return config_path + ":" + std::to_string(line); };

    Frame bitmap;
    bool have_bitmap = false;
    if (!window->bitmap.empty()) {
        std::string why;
        have_bitmap = read_bmp(here + window->bitmap, &bitmap, &why);
        if (!have_bitmap) notes.push_back(where(window->bitmap_line) + ": window bitmap " + window->bitmap + ": " + why + "; neutral fill drawn");
    }
    // A width from the panel file wins over the bitmap's; with none given, a 640 x 480 bitmap
    // makes a 640 x 480 window.
    int width = window->width, height = window->height;
    if (!width) {
        if (!have_bitmap)
            fail(bad_value, where(window->line) + ": [" + window->section + "] has no size: neither a readable file= bitmap nor size_mm=");
        width = bitmap.width, height = bitmap.height;
    }
    Frame picture(width, height, neutral_fill);
    // no_mask stays empty: the bitmap is laid down without see-through pixels, scaled first when
    // its size is not the window's.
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
                      (gauge_dirs.empty() ? std::string() : " or the --gauges folders");
        } else {
            d = draw_gauge(path, sets, frames, at, &notes);
            // The name can be checked only after the module has run, and the match is exact,
            // including case. On a mismatch the picture is dropped but the host's notes stay.
            if (!g.gauge.empty() && g.gauge != d.name) missing = "module " + path + " holds no gauge " + g.gauge + " (its gauge is " + d.name + ")";
        }
        if (!missing.empty()) {
            // A missing width becomes 100 and a missing height the width: no size gives 100x100, a
            // width of 60 alone gives 60x60.
            const int w = g.width ? g.width : 100, h = g.height ? g.height : w;
            notes.push_back(at + ": " + missing + ": a " + std::to_string(w) + "x" + std::to_string(h) + " placeholder drawn at (" +
                            std::to_string(g.x) + ", " + std::to_string(g.y) + ")");
            place_picture(picture, Frame(w, h, PLACEHOLDER_COLOUR), {}, g.x, g.y);
            boxes.push_back({g.x, g.y, w, h, g.key});
            ++placeholders;
            continue;
        }
        const int w = g.width ? g.width : d.picture.width;
        // The height follows the picture's proportions: 200 x 100 at width 50 gives 100 * 50 / 200
        // = 25. The floor of 1 keeps a very flat picture from rounding away to nothing.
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
    // Outlines come after all gauges, so that a later gauge cannot cover an earlier one's label.
    if (overlay_wanted)
        for (const Box& b : boxes) outline_labelled(picture, b.x, b.y, b.w, b.h, b.key, overlay_gauge_colour);

    // Notes and the summary follow the write, so a failed write reports only its own error.
    write_picture(out, picture);
    for (const std::string& n : notes) fprintf(stderr, "panelhost: note: %s\n", n.c_str());
    printf("wrote %s: [%s] of %s, %d x %d, %zu gauge%s%s\n", out.c_str(), window->section.c_str(), config_path.c_str(), width, height,
           window->gauges.size(), window->gauges.size() == 1 ? "" : "s",
           placeholders ? (", " + std::to_string(placeholders) + " drawn as placeholder" + (placeholders == 1 ? "" : "s")).c_str() : "");
    return ok;
}

}  // namespace

int panel_command(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        fprintf(stderr, "panelhost: %s%s\n", f.message.c_str(), f.code == usage_error ? " (see panelhost --help)" : "");
        return f.code;
    }
}

}  // namespace panelhost
