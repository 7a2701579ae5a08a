// The host stand-in's life cycle: loading a module after its file is checked, the
// routines called through the module caller, and the checks of the host's own state
// after each of them.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "module_file.h"
#include "panel_host.h"

namespace panelhost {
namespace {

// Takes a module from its file to running code in fixed steps and checks what its code leaves
// behind. load() reads the file, tests the base address, lets Windows map the module, checks its
// records, stores the service table's address in them and then runs the start hook; unload() takes
// it all down again. Both hooks go through routine(), which has caller_ make the call and then
// adds what it finds wrong to violations. the_host is what Host::current() returns.
Host* the_host = nullptr;

// check_records() gives up on reaching this index, so the closing null must be at index 63 or
// lower: 63 gauges pass, 64 do not.
constexpr int max_gauges = 64;
constexpr size_t max_name = 256;

std::string windows_error(DWORD code) {
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied". Testing n first keeps text[n - 1] inside the array.
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = 0;
    if (n == 0) snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(code));
    return text;
}

std::string file_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void fill_service_table(PANELS& services);

std::string to_string(const ServiceCall& call) {
    std::string s = call.service + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        char word[16];
        snprintf(word, sizeof word, "%s0x%08" PRIxPTR, i ? ", " : "", call.args[i]);
        s += word;
    }
    return s + ")";
}

Host::Host() : Host(HostOptions{}) {}

Host::Host(const HostOptions& o) : options(o) {
    fill_service_table(services_);
    // Lets the caller name an address by its place in the module. The lambda holds this, so the
    // Host must not move while caller_ is in use.
    caller_.describe_address = [this](uintptr_t a) { return image_.describe(a); };
    the_host = this;
}

// unload() runs module code and can throw, and an exception that leaves a destructor ends the
// process, so a GaugeFailure stops here.
Host::~Host() {
    try {
        unload();
    } catch (const GaugeFailure&) {
        // Already reported by whoever drove the module; nothing of it runs again.
    }
    // A Host built later has taken the_host over; clearing it then would take that one away from
    // current().
    if (the_host == this) the_host = nullptr;
}

// Needs a living Host: the pointer is not tested. With several, the one built last answers.
Host& Host::current() { return *the_host; }

// Null when no gauge has the index; a negative one turns into a huge size_t and also gives null.
GAUGEHDR* Host::gauge() const {
    const size_t i = size_t(options.gauge_index);
    return i < gauges_.size() ? gauges_[i] : nullptr;
}

// Takes the exact name or the decimal index, and the first match in table order wins: with a gauge
// named "1" at index 0, asking for "1" selects index 0. On failure the earlier selection stays.
bool Host::select_gauge(const std::string& wanted, std::string* error) {
    for (size_t i = 0; i < gauges_.size(); ++i) {
        std::string name;
        image_.string_at(gauges_[i]->gauge_name, max_name, &name);
        if (name == wanted || std::to_string(i) == wanted) {
            options.gauge_index = int(i);
            return true;
        }
    }
    std::string names;
    for (size_t i = 0; i < gauges_.size(); ++i) {
        std::string name;
        image_.string_at(gauges_[i]->gauge_name, max_name, &name);
        names += (i ? ", " : "") + std::to_string(i) + " " + name;
    }
    *error = "the module has no gauge '" + wanted + "' (it has " + names + ")";
    return false;
}

// Whether [base, base + size) is unused address space of this process.
static bool base_range_free(uint32_t base, uint32_t size) {
    // Steps from region to region: a free one at 0x10000000 of 0x5000 bytes sends the next probe
    // to 0x10005000. A failed query counts as taken.
    for (uintptr_t at = base; at < uintptr_t(base) + size;) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) || info.State != MEM_FREE) return false;
        at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

// An earlier module is unloaded first, even if the new one is then refused. With
// throw_on_violation, a start hook that breaks a rule throws GaugeFailure instead of returning
// false.
bool Host::load(const std::string& path, std::string* error) {
    unload();
    // For failures from the LoadLibrary step on, when more than file_ has been filled in. The
    // message is taken by value, since a caller may pass *error itself.
    auto fail = [&](std::string why) {
        *error = why;
        unload();
        return false;
    };
    load_step_ = LoadStep::file;
    file_ = std::make_unique<ModuleFile>();
    ModuleFile& file = *file_;
    if (!read_module_file(path, &file, error)) return file_.reset(), false;
    // Without relocations the module works only at its own base address: loaded anywhere
    // else, every address in its records would point elsewhere, so its code never runs.
    load_step_ = LoadStep::base_address;
    uint32_t image_end = 0x1000;  // the headers' page
    // The image ends after its furthest section, taking the larger of the two sizes: rva 0x3000
    // with virtual size 0x1200 and raw size 0x1400 ends at 0x4400.
    for (const pe::section& section : file.pe.sections) image_end = std::max(image_end, section.rva + std::max(section.virtual_size, section.raw_size));
    if (!file.pe.has_relocations() && !base_range_free(file.pe.image_base, image_end)) {
        char text[160];
        snprintf(text, sizeof text, "%s: has no relocations, and its base address 0x%08X is taken in this process", path.c_str(),
                 unsigned(file.pe.image_base));
        *error = text;
        return file_.reset(), false;
    }
    module_name_ = file_name(path);
    // Type 2 is RT_BITMAP. Only bitmaps with a numeric name are kept, since they are stored by
    // number.
    for (const pe::resource& r : file.pe.resources)
        if (r.type.id == 2 && r.type.name.empty() && r.name.name.empty()) bitmaps_.emplace_back(int32_t(r.name.id), r.bytes);

    caller_.set_timeout(options.timeout_seconds);
    load_step_ = LoadStep::dll_main;
    DWORD load_error = 0;
    HMODULE loaded = nullptr;
    // DllMain runs inside LoadLibrary, under the loader lock: it is module code like any other.
    caller_.run("DllMain", [&] {
        loaded = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        load_error = GetLastError();
    });
    if (!loaded)
        return fail(path + ": cannot be loaded: " +
                    (load_error == ERROR_DLL_INIT_FAILED ? std::string("its DllMain returned FALSE") : windows_error(load_error)));
    module_ = loaded;
    load_step_ = LoadStep::records;
    std::vector<ModuleMap::Section> sections;
    for (const pe::section& s : file.pe.sections) sections.push_back({s.name, s.rva, s.mapped_size(), s.writable()});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module_);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const uint8_t*>(module_) + dos->e_lfanew);
    image_.set(reinterpret_cast<uintptr_t>(module_), nt->OptionalHeader.SizeOfImage, std::move(sections), module_name_);

    // Only computed here; check_records() must pass before anything is read through the two
    // pointers.
    linkage_ = reinterpret_cast<LINKAGE*>(image_.base() + file.linkage_rva);
    import_table_ = reinterpret_cast<IMPORT_TABLE*>(image_.base() + file.import_table_rva);
    if (!check_records(path, error)) return fail(*error);

    bool filled = false;
    // Each entry is tested before its id is read, so a list with no zero id ends at the edge of
    // readable data. The walk goes on after a match, so a second panels entry gets the table too.
    for (IMPORT_ENTRY* entry = &import_table_->panels; image_.readable(entry, sizeof *entry) && entry->import_id != 0; ++entry) {
        if (entry->import_id != IMPORT_ID_PANELS) continue;
        if (!image_.writable(entry, sizeof *entry))
            return fail(path + ": its ImportTable lies in read-only data, where the host must store its service table");
        // Must come before module_init, which may already call services. The module is given the
        // address of a member, so this Host has to outlive it.
        entry->table = &services_;
        filled = true;
    }
    if (!filled) return fail(path + ": has no panel services entry in its ImportTable");

    load_step_ = LoadStep::module_init;
    if (linkage_->module_init) routine("module_init", reinterpret_cast<const void*>(linkage_->module_init));
    load_step_ = LoadStep::done;
    return true;
}

// The records the host reads before any gauge routine runs: each inside the image and
// its section, with the routines and the name where the header says.
bool Host::check_records(const std::string& path, std::string* error) {
    auto bad = [&](const std::string& why) {
        *error = path + ": " + why;
        return false;
    };
    if (!image_.readable(linkage_, sizeof(LINKAGE))) return bad("its Linkage record runs off the module's image or section");
    if (!image_.readable(import_table_, sizeof(IMPORT_ENTRY))) return bad("its ImportTable record runs off the module's image or section");
    // Null hooks are allowed. The stop hook is tested now as well, because unload() calls it with
    // no test of its address.
    for (const void* hook : {reinterpret_cast<const void*>(linkage_->module_init), reinterpret_cast<const void*>(linkage_->module_deinit)})
        if (hook && !image_.readable(hook, 1)) return bad("has a malformed Linkage record: a start or stop hook lies outside the module");
    gauges_.clear();
    GAUGEHDR* const* table = linkage_->gauge_table;
    for (int i = 0;; ++i) {
        if (i == max_gauges) return bad("has a malformed gauge table: no end within " + std::to_string(max_gauges) + " entries");
        if (!image_.readable(&table[i], sizeof *table)) return bad("has a malformed gauge table: it runs off the module's section");
        if (!table[i]) break;
        gauges_.push_back(table[i]);
    }
    if (gauges_.empty() || !image_.readable(gauges_[0], sizeof(GAUGEHDR)))
        return bad("has a malformed gauge table: its first entry is not a gauge header in the module");
    for (size_t g = 0; g < gauges_.size(); ++g) {
        const GAUGEHDR* h = gauges_[g];
        const std::string which = "gauge header " + std::to_string(g);
        if (!image_.readable(h, sizeof *h)) return bad("has a malformed gauge table: entry " + std::to_string(g) + " is not a gauge header in the module");
        const void* routines[] = {reinterpret_cast<void*>(h->query),      reinterpret_cast<void*>(h->install),
                                  reinterpret_cast<void*>(h->initialize), reinterpret_cast<void*>(h->update),
                                  reinterpret_cast<void*>(h->generate),   reinterpret_cast<void*>(h->draw),
                                  reinterpret_cast<void*>(h->kill)};
        for (const void* r : routines)
            if (!image_.readable(r, 1)) return bad("has a malformed " + which + ": a routine lies outside the module");
        std::string name;
        if (!image_.string_at(h->gauge_name, max_name, &name))
            return bad("has a malformed " + which + ": its gauge name runs off the module's image or has no end within 256 characters");
        if (!image_.readable(h->element_list, sizeof(ELEMENT_HEADER*)) || !image_.readable(h->element_list[0], sizeof(ELEMENT_HEADER)))
            return bad("has a malformed " + which + ": its element list is not in the module");
    }
    // An index from the options that this module does not have falls back to 0, which exists
    // because an empty table was refused above.
    if (size_t(options.gauge_index) >= gauges_.size()) options.gauge_index = 0;
    return true;
}

// With nothing loaded it only clears. The state built from the module's records is dropped before
// its code runs again, so a late callback finds no gauge or element of it.
void Host::unload() {
    HMODULE module = module_;
    // Once the caller is broken no more module code may run: the stop hook is skipped and the
    // library stays loaded.
    const bool usable = module && !caller_.broken();
    LINKAGE* linkage = linkage_;
    module_ = nullptr;
    linkage_ = nullptr;
    import_table_ = nullptr;
    gauges_.clear();
    elements_.clear();
    images_.clear();
    mouse_lists_.clear();
    bitmaps_.clear();
    frame_ = Picture{};
    tokens_read_.clear();
    walking_ = 0;
    if (usable) {
        // The image map stays until the module is gone, for a fault report of its stop hook.
        module_ = module;
        // routine() throws when module_ is null, which is why it is set again around the stop
        // hook.
        if (linkage && image_.readable(linkage, sizeof *linkage) && linkage->module_deinit)
            routine("module_deinit", reinterpret_cast<const void*>(linkage->module_deinit));
        module_ = nullptr;
        caller_.run("DllMain", [&] { FreeLibrary(module); });
    }
    image_.reset();
    file_.reset();
}

void Host::routine(const std::string& what, const void* code, bool has_argument, uint32_t argument) {
    if (!module_) throw GaugeFailure(exit_host_rule_broken, what + " called with no module loaded");
    // Services called by the routine may add violations too; the count marks where this call's
    // begin.
    const size_t before = violations.size();
    caller_.call_routine(what, code, has_argument, argument);
    if (caller_.running()) return;  // a callback inside a service: checked with its routine
    const CallerState& s = caller_.last();
    char text[160];
    if (!s.stack_balanced) {
        snprintf(text, sizeof text, "%s left the stack %d bytes off: it must remove exactly its arguments", what.c_str(), s.stack_difference);
        violation(text);
    }
    if (!s.registers_kept) violation(what + " did not keep the callee-saved registers " + s.registers_changed);
    if (s.control_word_after != s.control_word_before) {
        snprintf(text, sizeof text, "%s changed the x87 control word from 0x%04X to 0x%04X", what.c_str(),
                 s.control_word_before, s.control_word_after);
        violation(text);
    }
    // The x87 stack has eight registers: values left behind pile up until a later load overflows
    // it.
    if (s.x87_left_on_stack) violation(what + " left " + std::to_string(s.x87_left_on_stack) + " values on the x87 stack");
    check_text_guards(what);
    // Thrown only after all the checks, so each finding is recorded; the first one of this call
    // becomes the message.
    if (options.throw_on_violation && violations.size() > before) throw GaugeFailure(exit_host_rule_broken, violations[before]);
}

// Finds writes past the end of a string's buffer by the guard bytes behind it. An overrun that
// happens to write the guard value itself is not seen.
void Host::check_text_guards(const std::string& what) {
    for (auto& [element, state] : elements_) {
        if (!state.text_buffer) continue;
        uint8_t* guard = state.text_buffer.get() + state.text_size;
        size_t reached = 0;
        // Runs to the end to find the last changed byte: with a 32-byte buffer and guard bytes 0
        // and 3 changed, reached is 4 and 36 bytes are reported.
        for (size_t i = 0; i < text_guard_size; ++i)
            if (guard[i] != text_guard_byte) reached = i + 1;
        if (!reached) continue;
        char text[200];
        // With the last guard byte changed the write may have gone further, hence "at least".
        snprintf(text, sizeof text, "%s wrote %s%zu bytes into the %zu-byte text buffer of the string at %s", what.c_str(),
                 reached == text_guard_size ? "at least " : "", state.text_size + reached, state.text_size,
                 image_.describe(element).c_str());
        violation(text);
        // Refilled so that the next routine is not blamed for the same write.
        memset(guard, text_guard_byte, text_guard_size);
    }
}

void Host::log(const char* service, std::vector<uintptr_t> args) { calls.push_back({service, std::move(args)}); }

// A note is said once, however many updates run into the same thing.
void Host::note(std::string message) {
    for (const std::string& m : messages)
        if (m == message) return;
    messages.push_back(std::move(message));
}

void Host::violation(std::string message) { violations.push_back(std::move(message)); }

}  // namespace panelhost
