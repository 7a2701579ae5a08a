// make bench: what the modules cost, each figure as a ratio against a floor measured in
// the same run (medians over repeated runs). Usage: gauge_bench LEVELWIN.gau BRAKECUE.gau
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host_records.h"
#include "resource_list.h"

namespace {

constexpr int runs = 15;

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

// Median time per iteration, in nanoseconds.
double median_ns(int iterations, const std::function<void(int)>& body) {
    std::vector<double> per_call;
    for (int r = 0; r < runs; ++r) {
        const double start = now_ns();
        body(iterations);
        per_call.push_back((now_ns() - start) / iterations);
    }
    std::sort(per_call.begin(), per_call.end());
    return per_call[runs / 2];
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

void row(const char* figure, double value, double floor, const char* unit) {
    if (floor > 0)
        printf("%-44s %12.1f %12.1f %8.2f  %s\n", figure, value, floor, value / floor, unit);
    else
        printf("%-44s %12.1f %12s %8s  %s\n", figure, value, "-", "-", unit);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gauge_bench LEVELWIN.gau BRAKECUE.gau\n");
        return 2;
    }
    static PANELS services = no_op_services();
    const Module levelwin = load(argv[1], &services);
    const Module brakecue = load(argv[2], &services);
    levelwin.gauge->install(0);
    brakecue.gauge->install(0);

    // The readout callback, called as the host calls it, against one wsprintfA with the
    // format it picks for five digits.
    auto* readout = reinterpret_cast<ELEMENT_STRING*>(levelwin.gauge->element_list[0]->next_element[0]);
    static char text[64];
    readout->text = text;
    const double values[] = {12345.6, 35000.0, 99999.9, 10000.0};
    volatile STRING_CALLBACK callback = readout->callback;
    const double readout_ns = median_ns(200000, [&](int n) {
        for (int i = 0; i < n; ++i) callback(values[i & 3]);
    });
    const double wsprintf_ns = median_ns(200000, [&](int n) {
        for (int i = 0; i < n; ++i) wsprintfA(text, "SET%d", 12345 + (i & 3));
    });

    // gauge_update with services that do nothing, against as many bare indirect calls:
    // the host's call of the routine plus one for each service it calls.
    volatile UPDATE_ROUTINE levelwin_update = levelwin.gauge->update;
    volatile UPDATE_ROUTINE brakecue_update = brakecue.gauge->update;
    auto* volatile bare = reinterpret_cast<void(HOSTCALL*)(void*)>(no_op_1);
    const double levelwin_ns = median_ns(2000000, [&](int n) {
        for (int i = 0; i < n; ++i) levelwin_update();
    });
    const double two_calls_ns = median_ns(2000000, [&](int n) {
        for (int i = 0; i < n; ++i) bare(nullptr), bare(nullptr);
    });
    const double brakecue_ns = median_ns(2000000, [&](int n) {
        for (int i = 0; i < n; ++i) brakecue_update();
    });
    const double eight_calls_ns = median_ns(2000000, [&](int n) {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 8; ++c) bare(nullptr);
    });

    printf("%-44s %12s %12s %8s\n", "figure (median of 15 runs)", "value", "floor", "ratio");
    row("levelwin readout callback / wsprintfA", readout_ns, wsprintf_ns, "ns per call");
    row("levelwin gauge_update / 2 indirect calls", levelwin_ns, two_calls_ns, "ns per call");
    row("brakecue gauge_update / 8 indirect calls", brakecue_ns, eight_calls_ns, "ns per call");
    row("vexa_levelwin.gau file / its resources", double(file_bytes(levelwin.path)), double(resource_bytes(levelwin.handle)), "bytes");
    row("vexa_brakecue.gau file / its resources", double(file_bytes(brakecue.path)), double(resource_bytes(brakecue.handle)), "bytes");
    return 0;
}
