// Either module under repetition: its records keep their load-time bytes but for the
// fields the host owns, loading and freeing it leaves nothing behind, and routines
// called out of the usual order do not take the host down.
#include "gauge_fixture.h"

#include <psapi.h>

#include <cmath>

namespace {

// Drives one loaded gauge module through many install, update, generate, draw and kill cycles,
// then compares its writable sections byte for byte with a copy made at load. Other cases check
// repeated loading, unusual call order, and direct calls of the entry point and hooks. Spans carry
// the comparison: one set says which bytes to check, another which bytes the host may change. The
// copy has to precede the first install, while the exceptions are gathered after the last cycle
// because they come from the host's call log. Spans are raw pointers into the module, so they hold
// only while it stays loaded.
struct Span {
    uint8_t* begin;
    size_t size;
};

// The module's writable sections, where all of its records live.
std::vector<Span> writable_sections(HMODULE module) {
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    std::vector<Span> spans;
    // The length taken is VirtualSize, the size in memory, so zero-filled data beyond what the
    // file stores is compared too.
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if (section->Characteristics & IMAGE_SCN_MEM_WRITE)
            spans.push_back({base + section->VirtualAddress, section->Misc.VirtualSize});
    return spans;
}

// The bytes the host may write: the service table pointer, the background's image
// fields, the readout's text pointer, and every variable value.
std::vector<Span> host_owned_fields(LoadedGauge& g, const std::vector<MODULE_VAR*>& module_vars) {
    // Widths are those of a 32-bit module: 4 bytes for a pointer here, 8 for a variable's value
    // below.
    std::vector<Span> owned = {{reinterpret_cast<uint8_t*>(&g.module->import_table()->panels.table), 4}};
    auto value_of = [](MODULE_VAR* v) { return Span{reinterpret_cast<uint8_t*>(&v->value), 8}; };
    for (MODULE_VAR* v : module_vars) owned.push_back(value_of(v));
    std::vector<ELEMENT_HEADER*> elements = {g.background()};
    // The first null child ends the list. A variable may be added both here and from module_vars;
    // the overlap is harmless because spans are only tested for membership.
    for (int i = 0; g.child(i); ++i) elements.push_back(g.child(i));
    for (ELEMENT_HEADER* e : elements) {
        auto* bytes = reinterpret_cast<uint8_t*>(e);
        switch (e->element_type) {
        case ELEMENT_TYPE_STATIC_IMAGE: owned.push_back({bytes + 60, 20}); break;
        case ELEMENT_TYPE_STRING: {
            auto* s = reinterpret_cast<ELEMENT_STRING*>(e);
            owned.push_back({reinterpret_cast<uint8_t*>(&s->text), 4});
            for (MODULE_VAR& v : s->source_var) owned.push_back(value_of(&v));
            break;
        }
        case ELEMENT_TYPE_ICON: owned.push_back(value_of(&reinterpret_cast<ELEMENT_ICON*>(e)->source_var)); break;
        }
    }
    return owned;
}

// Picks the variables out of the host's call log, where the first argument of either service is
// the variable's address. Variables are compared by address, so one handed over in several rounds
// is listed once.
std::vector<MODULE_VAR*> variables_handed_over(const panelhost::InstalledGauge& host) {
    std::vector<MODULE_VAR*> vars;
    for (const auto& c : host.calls)
        if (c.service == "initialize_var" || c.service == "lookup_var") {
            auto* v = reinterpret_cast<MODULE_VAR*>(c.args[0]);
            bool known = false;
            for (MODULE_VAR* k : vars) known |= k == v;
            if (!known) vars.push_back(v);
        }
    return vars;
}

const uint32_t tokens[] = {61, 65, 109, 115, 116, 324, 325, 335};

}  // namespace

TEST_CASE("after many cycles the records hold their load-time bytes but for the host's fields") {
    LoadedGauge g;
    const std::vector<Span> sections = writable_sections(g.module->handle());
    REQUIRE(!sections.empty());
    // A Span only views live memory, so the bytes must be copied here to have something to compare
    // with later.
    std::vector<std::vector<uint8_t>> at_load;
    for (const Span& s : sections) at_load.emplace_back(s.begin, s.begin + s.size);

    const double values[] = {0.0, 1.0, -600.0, 3000.0, 250.0, 35000.0, 1e300, NAN, -INFINITY, 99999.9};
    for (int round = 0; round < 20; ++round) {
        g.gauge->install(static_cast<uint32_t>(round));
        g.gauge->initialize();
        for (int frame = 0; frame < 50; ++frame) {
            // Each token steps through the ten values as frames pass, and the eight tokens hold
            // eight different values in a frame. In round 0, token 65 (t = 1) gets 1.0 in frame 0
            // and -600.0 in frame 1.
            for (size_t t = 0; t < std::size(tokens); ++t)
                g.panel.set_var(tokens[t], values[(round + frame + t) % std::size(values)]);
            g.gauge->update();
            g.gauge->generate(static_cast<uint32_t>(frame));
            g.gauge->draw();
        }
        g.gauge->kill();
    }

    const std::vector<Span> owned = host_owned_fields(g, variables_handed_over(*g.gauge));
    for (size_t s = 0; s < sections.size(); ++s)
        for (size_t i = 0; i < sections[s].size; ++i) {
            const uint8_t* byte = sections[s].begin + i;
            bool host_field = false;
            // Spans are half-open: the byte at begin + size is no longer the host's and must match
            // the copy.
            for (const Span& o : owned) host_field |= byte >= o.begin && byte < o.begin + o.size;
            if (host_field) continue;
            REQUIRE_MESSAGE(*byte == at_load[s][i], "byte " << i << " of writable section " << s << " changed from "
                                                           << int(at_load[s][i]) << " to " << int(*byte));
        }
}

TEST_CASE("loading and freeing the module a thousand times leaves nothing behind") {
    const HANDLE process = GetCurrentProcess();
    auto private_bytes = [&] {
        PROCESS_MEMORY_COUNTERS_EX counters{};
        // The extended structure is told apart by its size, in cb and in the last argument;
        // PrivateUsage exists only in that form.
        counters.cb = sizeof counters;
        K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
        return counters.PrivateUsage;
    };
    auto handles = [&] {
        DWORD n = 0;
        GetProcessHandleCount(process, &n);
        return n;
    };
    const std::string path = module_under_test();
    // With no separator in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is the name.
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    {  // the first load pays for what the loader keeps once per process
        LoadedGauge warm_up;
    }
    const size_t bytes_before = private_bytes();
    const DWORD handles_before = handles();
    for (int i = 0; i < 1000; ++i) {
        panelhost::Panel panel;
        std::string error;
        panelhost::InstalledGauge* gauge = panel.add(module_under_test(), &error);
        REQUIRE_MESSAGE(gauge, error);
        // Shows that the name really finds this module. Without it, the null result expected after
        // unloading would prove nothing.
        REQUIRE(GetModuleHandleA(name.c_str()) == gauge->module().handle());
        gauge->install(0);
        gauge->update();
        gauge->kill();
        panel.unload();
        // The loader counts references, so a single one left over would keep the module mapped and
        // the lookup non-null.
        REQUIRE_MESSAGE(GetModuleHandleA(name.c_str()) == nullptr, "still loaded after free number " << i + 1);
    }
    CHECK(handles() == handles_before);
    // The sizes are unsigned: if memory shrank, a plain subtraction would wrap to a huge growth.
    // The limit of 524288 bytes over 1000 cycles catches a steady leak of 525 bytes a cycle.
    const size_t grown = private_bytes() > bytes_before ? private_bytes() - bytes_before : 0;
    CHECK_MESSAGE(grown < 512 * 1024, "private memory grew by " << grown << " bytes");
}

TEST_CASE("routines out of the usual order do not take the host down") {
    LoadedGauge g;
    // doctest runs the test case again from the top for each subcase, so each starts with a newly
    // built LoadedGauge.
    SUBCASE("kill before any install") {
        g.gauge->kill();
        g.gauge->kill();
        CHECK(g.gauge->registered_mouse_lists().empty());
    }
    SUBCASE("install twice, then update, draw and kill") {
        g.gauge->install(0);
        g.gauge->install(0);
        g.gauge->update();
        g.gauge->draw();
        g.gauge->kill();
        // One kill has to clear the mouse lists even after two installs.
        CHECK(g.gauge->registered_mouse_lists().empty());
    }
    SUBCASE("update and draw before install") {
        g.gauge->update();
        g.gauge->draw();
        CHECK(!g.gauge->messages.empty());
    }
}

TEST_CASE("the entry point answers TRUE to every reason and the hooks do nothing") {
    LoadedGauge g;
    auto* base = reinterpret_cast<uint8_t*>(g.module->handle());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    // AddressOfEntryPoint is relative to the load address. WINAPI must stay in the cast, since on
    // 32-bit x86 it decides who pops the arguments.
    auto* entry = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(base + nt->OptionalHeader.AddressOfEntryPoint);
    const std::vector<Span> sections = writable_sections(g.module->handle());
    std::vector<std::vector<uint8_t>> before;
    for (const Span& s : sections) before.emplace_back(s.begin, s.begin + s.size);

    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
        CAPTURE(reason);
        CHECK(entry(g.module->handle(), reason, nullptr) == TRUE);
    }
    g.module->linkage()->module_init();
    g.module->linkage()->module_deinit();
    // Neither the entry point nor the hooks may call a host service; the loop below adds that they
    // may not write to the module's data either.
    CHECK(g.panel.calls.empty());
    for (size_t s = 0; s < sections.size(); ++s)
        CHECK(std::equal(before[s].begin(), before[s].end(), sections[s].begin));
}
