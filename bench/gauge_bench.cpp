// make bench: what the modules cost, each figure as a ratio against a floor timed in the
// same run (medians over repeated runs), for every gauge of the build's list.
// Usage: gauge_bench FLOOR.dll [NAME KIND MODULE.gau]...
// KIND, from the "bench" line of the gauge's expectations.txt, says how its callbacks are
// measured: readout (a string element's text callback) or lights (the icon callbacks).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "floor_table.h"
#include "host_records.h"
#include "resource_list.h"

namespace {

constexpr int runs = 31;

void HOSTCALL no_op_1(void*) {}
void HOSTCALL no_op_2(void*, uint32_t) {}
void HOSTCALL no_op_3(void*, void*, void*) {}
void HOSTCALL no_op_mouse(MOUSERECT*, GAUGEHDR*) {}

// A service table whose every slot does nothing, so that only the module's own work
// is measured.
PANELS no_op_services() {
    PANELS p{};
    p.element_list_query = reinterpret_cast<decltype(p.element_list_query)>(no_op_1);
    p.element_list_install = reinterpret_cast<decltype(p.element_list_install)>(no_op_2);
    p.element_list_initialize = reinterpret_cast<decltype(p.element_list_initialize)>(no_op_1);
    p.element_list_update = reinterpret_cast<decltype(p.element_list_update)>(no_op_1);
    p.element_list_generate = reinterpret_cast<decltype(p.element_list_generate)>(no_op_2);
    p.element_list_plot = reinterpret_cast<decltype(p.element_list_plot)>(no_op_1);
    p.element_list_kill = reinterpret_cast<decltype(p.element_list_kill)>(no_op_1);
    p.mouse_list_install = reinterpret_cast<decltype(p.mouse_list_install)>(no_op_3);
    p.mouse_list_register = no_op_mouse;
    p.mouse_list_unregister = no_op_mouse;
    p.initialize_var = reinterpret_cast<decltype(p.initialize_var)>(no_op_1);
    p.lookup_var = reinterpret_cast<decltype(p.lookup_var)>(no_op_1);
    return p;
}

double now_ns() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1e9 / double(frequency.QuadPart);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each run times every body back to back, the value first, so that the figures of one
// run share the machine's state. Per body: the median time per iteration in ns, and the
// median over runs of the value's time divided by that body's.
struct Timing {
    std::vector<double> ns;
    std::vector<double> ratio;
};
Timing interleaved(int iterations, const std::vector<std::function<void(int)>>& bodies) {
    std::vector<std::vector<double>> ns(bodies.size()), ratio(bodies.size());
    for (int r = 0; r < runs; ++r) {
        std::vector<double> t;
        for (const auto& body : bodies) {
            const double start = now_ns();
            body(iterations);
            t.push_back((now_ns() - start) / iterations);
        }
        for (size_t b = 0; b < bodies.size(); ++b) {
            ns[b].push_back(t[b]);
            ratio[b].push_back(t[0] / t[b]);
        }
    }
    Timing timing;
    for (size_t b = 0; b < bodies.size(); ++b) {
        timing.ns.push_back(median(ns[b]));
        timing.ratio.push_back(median(ratio[b]));
    }
    return timing;
}

struct Module {
    HMODULE handle;
    GAUGEHDR* gauge;
    std::string path;
};

Module load(const char* path, PANELS* services) {
    HMODULE h = LoadLibraryA(path);
    if (!h) {
        fprintf(stderr, "gauge_bench: cannot load %s\n", path);
        exit(1);
    }
    auto* linkage = reinterpret_cast<LINKAGE*>(GetProcAddress(h, "Linkage"));
    auto* imports = reinterpret_cast<IMPORT_TABLE*>(GetProcAddress(h, "ImportTable"));
    if (!linkage || !imports) {
        fprintf(stderr, "gauge_bench: %s is not a gauge module\n", path);
        exit(1);
    }
    imports->panels.table = services;
    return {h, linkage->gauge_table[0], path};
}

size_t resource_bytes(HMODULE m) {
    size_t total = 0;
    for (const panelhost::ModuleResource& r : panelhost::module_resources(m)) total += r.size;
    return total;
}

size_t file_bytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
}

void header(const char* title) { printf("\n%-48s %10s %10s %8s\n", title, "value", "floor", "ratio"); }

void row(const char* figure, double value, double floor, double ratio, const char* unit) {
    printf("%-48s %10.1f %10.1f %8.3f  %s\n", figure, value, floor, ratio, unit);
}

void size_row(const char* figure, size_t value, size_t floor) {
    printf("%-48s %10zu %10zu %8.3f  bytes\n", figure, value, floor, double(value) / double(floor));
}

// What the readout floor and the bare call print: the text the callback picks for value.
struct ReadoutCase {
    const char* name;
    double value;
    const char* format;
    int32_t number;
};


std::map<uint32_t, double> bench_variables;
void HOSTCALL fetch_var(MODULE_VAR* var) { var->value = bench_variables[var->token]; }

struct Gauge {
    std::string name, kind;
    Module module;
};

struct RoutineRow {
    std::string name;
    std::function<void(int)> value, floor;
    uint16_t control_word = 0;  // the x87 control word to run under; 0: as the bench runs
};

template <typename Routine>
std::function<void(int)> repeat(Routine routine) {
    return [routine](int n) { for (int i = 0; i < n; ++i) routine(); };
}

// The readout callback as the host calls it, against the floor callback making the
// same wsprintfA call and against that call made bare, for the OFF text and each band.
bool bench_readout(const Gauge& g, FLOOR_TABLE* floor) {
    auto* readout = reinterpret_cast<ELEMENT_STRING*>(g.module.gauge->element_list[0]->next_element[0]);
    static char text[64], floor_text[64], bare_text[64];
    readout->text = text;
    floor->text = floor_text;
    const ReadoutCase cases[] = {
        {"OFF", -1.0, "OFF00000", 0},       {"1 digit", 5.5, "SET0000%d", 5},
        {"2 digits", 55.5, "SET000%d", 55},  {"3 digits", 555.5, "SET00%d", 555},
        {"4 digits", 5555.5, "SET0%d", 5555}, {"5 digits", 55555.5, "SET%d", 55555},
        {"held at 99999", 123456.0, "SET%d", 99999},
    };
    volatile STRING_CALLBACK callback = readout->callback;
    volatile STRING_CALLBACK floor_callback = floor->readout_cb;
    header((g.name + " readout callback, ns per call").c_str());
    std::vector<double> against_floor, against_bare;
    for (const ReadoutCase& c : cases) {
        floor->format = c.format;
        floor->number = c.number;
        callback(c.value);
        floor_callback(c.value);
        if (strcmp(text, floor_text) != 0) {
            fprintf(stderr, "gauge_bench: %s %s: the callback wrote \"%s\", the floor \"%s\"\n", g.name.c_str(), c.name,
                    text, floor_text);
            return false;
        }
        const char* volatile format = c.format;
        volatile int32_t number = c.number;
        const double value = c.value;
        const Timing t = interleaved(100000, {
            [&](int n) { for (int i = 0; i < n; ++i) callback(value); },
            [&](int n) { for (int i = 0; i < n; ++i) floor_callback(value); },
            [&](int n) { for (int i = 0; i < n; ++i) wsprintfA(bare_text, format, number); },
        });
        const std::string name = std::string(c.name) + " (" + text + ")";
        row((name + " / floor callback").c_str(), t.ns[0], t.ns[1], t.ratio[1], "");
        row((name + " / bare wsprintfA").c_str(), t.ns[0], t.ns[2], t.ratio[2], "");
        against_floor.push_back(t.ratio[1]);
        against_bare.push_back(t.ratio[2]);
    }
    printf("%-48s %10s %10s %8.3f\n", "highest ratio over the cases / floor callback", "", "",
           *std::max_element(against_floor.begin(), against_floor.end()));
    printf("%-48s %10s %10s %8.3f\n", "highest ratio over the cases / bare wsprintfA", "", "",
           *std::max_element(against_bare.begin(), against_bare.end()));
    return true;
}

// The lights' update and callbacks with services that do nothing, against the floor's
// routine making the same seven service calls and its callback returning a constant.
bool light_rows(const Gauge& g, PANELS& services, FLOOR_TABLE* floor, std::vector<RoutineRow>& rows) {
    auto* lights = g.module.gauge->element_list[0]->next_element;
    volatile ICON_CALLBACK armed_cb = reinterpret_cast<ELEMENT_ICON*>(lights[0])->callback;
    volatile ICON_CALLBACK drag_cb = reinterpret_cast<ELEMENT_ICON*>(lights[1])->callback;
    volatile ICON_CALLBACK floor_light = floor->light_cb;
    volatile UPDATE_ROUTINE update = g.module.gauge->update;
    volatile UPDATE_ROUTINE floor_update = floor->update;
    // DRAG REQUIRED lit: every test passes, the margin's subtraction included.
    bench_variables = {{65, -600.0}, {115, 1.0}, {325, 3000.0}, {61, 250.0}, {116, 200.0}, {324, 1.0}};
    services.lookup_var = fetch_var;
    update();
    services.lookup_var = reinterpret_cast<decltype(services.lookup_var)>(no_op_1);
    if (drag_cb(nullptr) != 1.0 || armed_cb(nullptr) != 1.0) {
        fprintf(stderr, "gauge_bench: %s: the lights are not lit for the bench's variables\n", g.name.c_str());
        return false;
    }
    rows.push_back({g.name + " gauge_update / 7 service calls", repeat([=] { update(); }), repeat([=] { floor_update(); })});
    rows.push_back({g.name + " SPD BRAKE ARMED callback / constant", repeat([=] { armed_cb(nullptr); }),
                    repeat([=] { floor_light(nullptr); })});
    rows.push_back({g.name + " DRAG REQUIRED callback / constant", repeat([=] { drag_cb(nullptr); }),
                    repeat([=] { floor_light(nullptr); })});
    // Windows starts threads at 53-bit precision, to nearest: the margin needs no
    // control word load there.
    rows.push_back({"  the same, host at 53 bits to nearest", repeat([=] { drag_cb(nullptr); }),
                    repeat([=] { floor_light(nullptr); }), 0x027F});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc - 2) % 3 != 0) {
        fprintf(stderr, "usage: gauge_bench FLOOR.dll [NAME KIND MODULE.gau]...\n");
        return 2;
    }
    static PANELS services = no_op_services();
    HMODULE floor_module = LoadLibraryA(argv[1]);
    auto* floor = floor_module ? reinterpret_cast<FLOOR_TABLE*>(GetProcAddress(floor_module, "FloorTable")) : nullptr;
    if (!floor) {
        fprintf(stderr, "gauge_bench: cannot load the floors from %s\n", argv[1]);
        return 1;
    }
    floor->services = &services;
    std::vector<Gauge> gauges;
    for (int i = 2; i + 2 < argc; i += 3) {
        const std::string kind = argv[i + 1];
        if (kind != "readout" && kind != "lights") {
            fprintf(stderr, "gauge_bench: gauge %s: bench kind \"%s\" is none of readout, lights "
                    "(the \"bench\" line of its expectations.txt)\n", argv[i], kind.c_str());
            return 2;
        }
        gauges.push_back({argv[i], kind, load(argv[i + 2], &services)});
        gauges.back().module.gauge->install(0);
    }

    std::vector<RoutineRow> routines;
    for (const Gauge& g : gauges)
        if (g.kind == "readout" ? !bench_readout(g, floor) : !light_rows(g, services, floor, routines)) return 1;

    // Every gauge's routines with services that do nothing, against the floor's routines
    // of the same shape: the host's call and the same one service call.
    volatile GENERATE_ROUTINE floor_generate = floor->generate;
    volatile DRAW_ROUTINE floor_draw = floor->draw;
    for (const Gauge& g : gauges) {
        volatile UPDATE_ROUTINE update = g.module.gauge->update;
        volatile GENERATE_ROUTINE generate = g.module.gauge->generate;
        volatile DRAW_ROUTINE draw = g.module.gauge->draw;
        if (g.kind == "readout")
            routines.push_back({g.name + " gauge_update / 1 service call", repeat([=] { update(); }),
                                repeat([=] { floor_draw(); })});
        routines.push_back({g.name + " gauge_generate / 1 service call", repeat([=] { generate(0); }),
                            repeat([=] { floor_generate(0); })});
        routines.push_back({g.name + " gauge_draw / 1 service call", repeat([=] { draw(); }), repeat([=] { floor_draw(); })});
    }
    header("routines and callbacks, ns per call");
    uint16_t bench_cw;
    __asm__ volatile("fnstcw %0" : "=m"(bench_cw));
    printf("%-48s %#10x\n", "x87 control word of the bench", bench_cw);
    for (const RoutineRow& r : routines) {
        const uint16_t cw = r.control_word ? r.control_word : bench_cw;
        __asm__ volatile("fldcw %0" : : "m"(cw));
        const Timing t = interleaved(1000000, {r.value, r.floor});
        __asm__ volatile("fldcw %0" : : "m"(bench_cw));
        row(r.name.c_str(), t.ns[0], t.ns[1], t.ratio[1], "");
    }

    header("module files, bytes");
    for (const Gauge& g : gauges) {
        const std::string file = g.module.path.substr(g.module.path.find_last_of("/\\") + 1);
        size_row((file + " file / its resources").c_str(), file_bytes(g.module.path), resource_bytes(g.module.handle));
    }
    printf("\nratios are medians over %d runs of the value's time over the floor's in the same run\n", runs);
    return 0;
}
