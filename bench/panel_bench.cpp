// make bench: what a running panel costs the host stand-in, a frame at a time, under Wine.
// A frame is what a live view of the panel does each tick: Panel::step with draw, the
// window composed as view composes it (compose_window, kept from frame to frame), and one blit of the
// window picture to a memory DC. Against it, in the same runs: the gauges' own code (their
// update, generate and draw, and their elements' callbacks, called directly with services
// that only hand back the variables) and the blit alone. What is left after the gauges'
// code, the text drawing and the blit is the stand-in's own share.
// Then, given panelhost, the scenario and where the modules and bitmaps are: play of the
// scenario headless, timed whole from here.
// Usage: panel_bench LEVELWIN.gau BRAKECUE.gau SAMPLE_PANEL.CFG BACKGROUND.bmp
//                    [PANELHOST.exe SCENARIO GAUGES BITMAPS]
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module_file.h"
#include "panel_compose.h"
#include "panel_config.h"
#include "panel_host.h"

using namespace panelhost;

namespace {

constexpr int runs = 31;
constexpr double stand_in_goal = 0.25;

double now_s() {
    static const double tick = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / double(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * tick;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

[[noreturn]] void stop(const std::string& why) {
    fprintf(stderr, "panel_bench: %s\n", why.c_str());
    exit(1);
}

bool read_bitmap(const std::string& path, Picture* out) {
    std::vector<uint8_t> bytes;
    std::string error;
    return read_file(path, &bytes, &error) && bytes.size() > 14 && decode_dib(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()), out);
}

// The gauges' own code with services that do no host work: the update's element walk
// only calls each element's callback, a variable is handed back from the panel's set.
struct Callbacks {
    std::vector<ELEMENT_STRING*> strings;
    std::vector<ELEMENT_ICON*> icons;
};
const Panel* bare_panel = nullptr;
Callbacks* bare_gauge = nullptr;
void HOSTCALL bare_nothing_1(void*) {}
void HOSTCALL bare_nothing_2(void*, uint32_t) {}
void HOSTCALL bare_update(ELEMENT_HEADER*) {
    for (ELEMENT_STRING* s : bare_gauge->strings) s->callback(bare_panel->var(s->source_var[0].token));
    for (ELEMENT_ICON* i : bare_gauge->icons) i->callback(i);
}
void HOSTCALL bare_var(MODULE_VAR* var) { var->value = bare_panel->var(var->token); }

PANELS bare_services() {
    PANELS p{};
    p.element_list_update = bare_update;
    p.element_list_generate = reinterpret_cast<decltype(p.element_list_generate)>(bare_nothing_2);
    p.element_list_plot = reinterpret_cast<decltype(p.element_list_plot)>(bare_nothing_1);
    p.lookup_var = bare_var;
    p.initialize_var = bare_var;
    return p;
}

// One window of a panel.cfg on its own Panel, built as the panel command builds it, and
// the memory DC the live view's blit goes to.
class Window {
public:
    // stdout_check: after each call into a module, what the commands check there (that the
    // module wrote nothing to standard output: a flush and a look at the size of the file it goes to).
    Window(const std::string& config_path, const std::string& gauges_folder, bool stdout_check = false) {
        std::vector<uint8_t> bytes;
        std::string error;
        PanelConfig config;
        if (!read_file(config_path, &bytes, &error) ||
            !parse_panel_config(std::string(bytes.begin(), bytes.end()), config_path, &config, &error) || config.windows.empty())
            stop(config_path + ": " + error);
        const PanelWindow& window = config.windows.front();
        Picture bitmap;
        if (!read_bitmap(gauges_folder + window.bitmap, &bitmap)) stop(gauges_folder + window.bitmap + ": not read");
        int width = 0, height = 0;
        if (!panel_window_size(window, bitmap.width, bitmap.height, &width, &height, &error)) stop(config_path + ": " + error);
        backdrop_ = Picture(width, height);
        if (bitmap.width == width && bitmap.height == height) {
            backdrop_ = bitmap;
        } else {
            std::vector<uint8_t> no_mask, scaled_mask;
            scale_picture(bitmap, no_mask, width, height, &backdrop_, &scaled_mask);
        }
        panel_.options.contain_faults = true;
        panel_.options.keep_service_calls = false;  // as play and view run
        if (stdout_check) {
            // As the commands look: the size of the temporary file module output goes to.
            static HANDLE caught = [] {
                char folder[MAX_PATH], name[MAX_PATH];
                if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "phb", 0, name)) stop("no temporary file");
                HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
                if (file == INVALID_HANDLE_VALUE) stop("no temporary file");
                return file;
            }();
            panel_.after_call = [](const std::string&) {
                fflush(stdout);
                LARGE_INTEGER size;
                GetFileSizeEx(caught, &size);
            };
        }
        for (const PanelGauge& g : window.gauges) {
            const std::string path = gauges_folder + g.module + ".gau";
            InstalledGauge* gauge = panel_.add(path, &error);
            if (!gauge) stop(path + ": " + error);
            PlacedGauge& placed = placed_.emplace_back();
            placed.gauge = gauge;
            placed.x = g.x, placed.y = g.y, placed.width = g.width, placed.height = g.height;
        }
        panel_.set_var(109, 12000);
        panel_.start();

        info_.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        target_ = CreateDIBSection(dc_, &info_, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!dc_ || !target_) stop("no memory DC to blit to");
        SelectObject(dc_, target_);
        frame();
        for (const auto& g : panel_.gauges())
            if (g->failed()) stop(g->label() + " failed: " + g->fault().message);

        for (const auto& g : panel_.gauges()) {
            Callbacks c;
            for (ELEMENT_HEADER* e : g->elements()) {
                if (e->element_type == ELEMENT_TYPE_STRING && reinterpret_cast<ELEMENT_STRING*>(e)->callback)
                    c.strings.push_back(reinterpret_cast<ELEMENT_STRING*>(e));
                if (e->element_type == ELEMENT_TYPE_ICON && reinterpret_cast<ELEMENT_ICON*>(e)->callback)
                    c.icons.push_back(reinterpret_cast<ELEMENT_ICON*>(e));
            }
            callbacks_.push_back(c);
        }
    }
    ~Window() {
        panel_.kill();
        DeleteDC(dc_);
        DeleteObject(target_);
    }

    int gauges() const { return int(panel_.gauges().size()); }
    int width() const { return picture_.width; }
    int height() const { return picture_.height; }

    // The readout's value moves every frame, as while its knob turns: each altitude
    // select draws a new text, the annunciators stay as they are.
    void frame() {
        panel_.set_var(109, 12000 + double(panel_.frame() % 50) * 100);
        panel_.step(true);
        compose_window(picture_, backdrop_, placed_, &composer_);
        blit();
    }
    void blit() {
        SetDIBitsToDevice(dc_, 0, 0, picture_.width, picture_.height, 0, 0, 0, picture_.height, picture_.pixels.data(), &info_,
                          DIB_RGB_COLORS);
        GdiFlush();
    }
    // The same frame's calls into the gauges, made directly, services doing no host work.
    void gauges_alone() {
        panel_.set_var(109, 12000 + double(panel_.frame() % 50) * 100);
        bare_panel = &panel_;
        static PANELS bare = bare_services();
        for (size_t i = 0; i < panel_.gauges().size(); ++i) {
            InstalledGauge& g = *panel_.gauges()[i];
            PANELS*& table = g.module().import_table()->panels.table;
            PANELS* const real = table;
            table = &bare;
            bare_gauge = &callbacks_[i];
            g.header()->update();
            g.header()->generate(0);
            g.header()->draw();
            table = real;
        }
    }

private:
    Panel panel_;
    Picture backdrop_, picture_;
    std::vector<PlacedGauge> placed_;
    WindowComposer composer_;
    std::vector<Callbacks> callbacks_;
    BITMAPINFO info_{};
    HDC dc_ = nullptr;
    HBITMAP target_ = nullptr;
};

struct FrameCosts {
    double frame, gauges, text, blit, stand_in_share;  // seconds a frame; the share of a frame
};

// Each run times a batch of frames, the same batch of the gauges' calls alone and of blits
// alone, back to back; the text drawing is what the stand-in counted inside the frames.
FrameCosts measure(Window& w, int frames) {
    std::vector<double> frame, gauges, text, blit, share;
    for (int r = 0; r < runs; ++r) {
        const double text_before = text_drawing_seconds();
        double t = now_s();
        for (int i = 0; i < frames; ++i) w.frame();
        const double f = (now_s() - t) / frames;
        const double x = (text_drawing_seconds() - text_before) / frames;
        t = now_s();
        for (int i = 0; i < frames; ++i) w.gauges_alone();
        const double g = (now_s() - t) / frames;
        t = now_s();
        for (int i = 0; i < frames; ++i) w.blit();
        const double b = (now_s() - t) / frames;
        frame.push_back(f), gauges.push_back(g), text.push_back(x), blit.push_back(b);
        share.push_back((f - g - x - b) / f);
    }
    return {median(frame), median(gauges), median(text), median(blit), median(share)};
}

void remove_folder(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do DeleteFileA((folder + found.cFileName).c_str());
        while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}

void copy(const std::string& from, const std::string& to) {
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) stop("cannot copy " + from + " to " + to);
}

// A panel of n gauges: n / 2 pairs, each the sample window at a quarter of its size (the
// altitude select and the annunciator side by side, scaled to the line's width), eight
// pairs a row over the panel bitmap; every gauge its own renamed copy of its module.
std::string make_panel(const std::string& folder, int n) {
    const int pairs = n / 2, columns = std::min(pairs, 8), rows = (pairs + 7) / 8;
    std::string cfg = "[Window00]\nfile=panel_background.bmp\nsize_mm=" + std::to_string(columns * 220) + "," +
                      std::to_string(rows * 66) + "\n";
    char line[96];
    for (int i = 0; i < pairs; ++i) {
        const int x = i % 8 * 220, y = i / 8 * 66;
        snprintf(line, sizeof line, "gauge%02d=vexa_levelwin%03d,%d,%d,132\n", 2 * i, i, x + 4, y + 7);
        cfg += line;
        snprintf(line, sizeof line, "gauge%02d=vexa_brakecue%03d,%d,%d,75\n", 2 * i + 1, i, x + 141, y + 4);
        cfg += line;
    }
    const std::string path = folder + "panel" + std::to_string(n) + ".cfg";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, cfg.data(), DWORD(cfg.size()), &written, nullptr) || written != cfg.size())
        stop("cannot write " + path);
    CloseHandle(file);
    return path;
}

void header(const char* title) {
    printf("\n%-34s %7s %9s %9s %9s %9s %8s %8s %7s\n", title, "gauges", "frame ms", "gauges ms", "text ms", "blit ms",
           "/gauges", "/blit", "own");
}

void row(const std::string& name, int gauges, const FrameCosts& c) {
    printf("%-34s %7d %9.3f %9.3f %9.3f %9.3f %8.1f %8.1f %6.1f%%\n", name.c_str(), gauges, c.frame * 1e3, c.gauges * 1e3,
           c.text * 1e3, c.blit * 1e3, c.frame / c.gauges, c.frame / c.blit, c.stand_in_share * 100);
}

// The seconds a command line takes, from its start to its end, and its exit code; what it
// prints goes nowhere.
double run_whole(const std::string& command, DWORD* exit_code) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    static HANDLE nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = startup.hStdError = nowhere;
    PROCESS_INFORMATION process{};
    std::string line = command;
    const double start = now_s();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        stop("cannot start " + command);
    WaitForSingleObject(process.hProcess, INFINITE);
    const double seconds = now_s() - start;
    GetExitCodeProcess(process.hProcess, exit_code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return seconds;
}

// The scenario's length in seconds at rate, from its "end at" line.
double scenario_seconds(const std::string& path, double rate) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, &bytes, &error)) stop(path + ": " + error);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("end at ");
    if (at == std::string::npos) stop(path + ": no end at line");
    const std::string time = text.substr(at + 7, text.find_first_of("\r\n", at) - at - 7);
    return time.back() == 's' ? std::stod(time) : std::stod(time) / rate;
}

// play of the scenario headless, timed whole (its start-up included), with --trace and
// with --out as well: its speed against real time, and the recording's size and share.
void play_rows(const std::string& panelhost, const std::string& config, const std::string& scenario, const std::string& gauges,
               const std::string& bitmaps, const std::string& folder) {
    const std::string base = "\"" + panelhost + "\" play \"" + config + "\" \"" + scenario + "\" --gauges \"" + gauges +
                             "\" --bitmaps \"" + bitmaps + "\" --trace \"" + folder + "play.trace\"";
    const std::string recording = folder + "play.png";
    std::vector<double> traced, recorded, share, started;
    for (int r = 0; r < 5; ++r) {
        DWORD code = 0;
        started.push_back(run_whole("\"" + panelhost + "\" --help", &code));
        const double t = run_whole(base, &code);
        if (code != 0) stop("play ended with " + std::to_string(code) + ": " + base);
        const double o = run_whole(base + " --out \"" + recording + "\"", &code);
        if (code != 0) stop("play --out ended with " + std::to_string(code));
        traced.push_back(t), recorded.push_back(o), share.push_back((o - t) / o);
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExA(recording.c_str(), GetFileExInfoStandard, &data);
    const double real = scenario_seconds(scenario, 18), t = median(traced), o = median(recorded);
    const double kib = double(data.nFileSizeLow) / 1024;
    printf("\n%-34s %12s %12s %12s\n", "play of the sample scenario", "ms", "value", "goal");
    printf("%-34s %12.1f %11.1fx %12s  %s\n", "--trace, x real time", t * 1e3, real / t, ">= 50x", real / t >= 50 ? "PASS" : "FAIL");
    if (real / t < 50) printf("goal missed: play --trace is not 50 times faster than real time\n");
    printf("%-34s %12.1f %11.1fx\n", "--trace --out, x real time", o * 1e3, real / o);
    printf("%-34s %12.1f\n", "  start-up alone (panelhost --help)", median(started) * 1e3);
    printf("%-34s %12s %10.1f K %10s K  %s\n", "  its APNG's size", "", kib, "<= 300", kib <= 300 ? "PASS" : "FAIL");
    printf("%-34s %12s %11.1f%%\n", "  the recording's share of the time", "", median(share) * 100);
    printf("(medians of 5 runs of the whole program, each started from the bench; %.0f s of scenario at 18 frames a second)\n", real);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 9) {
        fprintf(stderr, "usage: panel_bench LEVELWIN.gau BRAKECUE.gau SAMPLE_PANEL.CFG BACKGROUND.bmp "
                        "[PANELHOST.exe SCENARIO GAUGES BITMAPS]\n");
        return 2;
    }
    const std::string levelwin = argv[1], brakecue = argv[2], sample = argv[3], background = argv[4];
    char temp[MAX_PATH];
    if (!GetTempPathA(sizeof temp, temp)) stop("no temporary folder");
    const std::string folder = std::string(temp) + "panel_bench_" + std::to_string(GetCurrentProcessId()) + "\\";
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) stop("cannot make " + folder);
    // Windows attaches one copy of a module per process: each line its own file.
    copy(background, folder + "panel_background.bmp");
    copy(levelwin, folder + "vexa_levelwin.gau");
    copy(brakecue, folder + "vexa_brakecue.gau");
    copy(sample, folder + "panel.cfg");
    for (int i = 0; i < 100; ++i) {
        char n[8];
        snprintf(n, sizeof n, "%03d", i);
        copy(levelwin, folder + "vexa_levelwin" + n + ".gau");
        copy(brakecue, folder + "vexa_brakecue" + n + ".gau");
    }

    header("panel frame, per frame");
    struct Size {
        int gauges;
        FrameCosts costs;
    };
    std::vector<Size> sizes;
    FrameCosts sample_costs;
    {
        Window w(folder + "panel.cfg", folder);
        sample_costs = measure(w, 20);
        row("sample panel " + std::to_string(w.width()) + "x" + std::to_string(w.height()), w.gauges(), sample_costs);
    }
    for (int n : {10, 50, 200}) {
        Window w(make_panel(folder, n), folder);
        sizes.push_back({n, measure(w, std::max(2, 200 / n))});
        row(std::to_string(n) + " gauges " + std::to_string(w.width()) + "x" + std::to_string(w.height()), n, sizes.back().costs);
    }
    {
        Window w(folder + "panel200.cfg", folder, true);
        row("200, stdout checked each call", 200, measure(w, 1));
    }
    printf("(gauges: the gauges' own code alone; text: drawing their text; own: the stand-in's share of the frame,\n"
           " everything but the gauges' code, the text and the blit; stdout checked: after each call into a module,\n"
           " the check the commands make that it wrote nothing to standard output)\n");

    printf("\n%-34s %12s %12s\n", "per gauge", "frame ms", "gauges ms");
    for (const Size& s : sizes)
        printf("%-34s %12.4f %12.4f\n", (std::to_string(s.gauges) + " gauges").c_str(), s.costs.frame * 1e3 / s.gauges,
               s.costs.gauges * 1e3 / s.gauges);
    const double growth = (sizes.back().costs.frame / 200) / (sizes.front().costs.frame / 10);
    printf("%-34s %12.3f\n", "200-gauge / 10-gauge per-gauge cost", growth);

    printf("\n%-34s %12s %12s\n", "goal: the stand-in's own share", "share", "goal");
    bool all_met = true;
    auto goal = [&](const std::string& name, const FrameCosts& c) {
        const bool met = c.stand_in_share < stand_in_goal;
        all_met = all_met && met;
        printf("%-34s %11.1f%% %11s  %s\n", name.c_str(), c.stand_in_share * 100, "< 25%", met ? "PASS" : "FAIL");
    };
    goal("sample panel", sample_costs);
    for (const Size& s : sizes) goal(std::to_string(s.gauges) + " gauges", s.costs);
    if (!all_met) printf("goal missed: the stand-in's own work is a quarter of a frame or more\n");
    if (argc == 9) play_rows(argv[5], sample, argv[6], argv[7], argv[8], folder);
    remove_folder(folder);
    printf("\nframe costs are medians over %d runs, each timing frames, the gauges' calls alone and blits back to back\n", runs);
    return 0;
}
