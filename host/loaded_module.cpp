// LoadedModule: loading a module after its file is checked, the records the host reads
// before any gauge routine runs, its bitmaps, and freeing it.
#include "loaded_module.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace panelhost {
namespace {

// The entry that ends the table counts towards this limit, so a table can name at most 63 gauges.
constexpr int max_gauges = 64;
constexpr size_t max_name = 256;

// The trailing line break and full stop are cut so that the text fits inside a one-line reason:
// "Access is denied.\r\n" becomes "Access is denied". A code without a system text, or with one
// that trims to nothing, gives its number instead.
std::string windows_error(DWORD code) {
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = 0;
    if (n == 0) snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(code));
    return text;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether [base, base + size) is unused address space of this process.
bool base_range_free(uint32_t base, uint32_t size) {
    for (uintptr_t at = base; at < uintptr_t(base) + size;) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) || info.State != MEM_FREE) return false;
        // Goes on at the end of the region just found, so a large free range takes one query
        // rather than one per page.
        at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

}  // namespace

LoadedModule::LoadedModule(double timeout_seconds) {
    caller_.set_timeout(timeout_seconds);
    // The map is read when an address is described, not now, so this works although the map is
    // still empty. It relies on this object staying at its address; copying is deleted.
    caller_.describe_address = [this](uintptr_t a) { return map_.describe(a); };
}

LoadedModule::~LoadedModule() {
    // A module still loaded here is freed without its stop hook: the panel runs that.
    if (handle_ && !caller_.broken()) {
        HMODULE module = handle_;
        handle_ = nullptr;
        // A GaugeFailure that left a destructor would terminate the host.
        try {
            caller_.run("DllMain", [&] { FreeLibrary(module); });
        } catch (const GaugeFailure&) {
            // Already as good as reported: nothing of it runs again.
        }
    }
}

std::string LoadedModule::gauge_name(size_t i) const {
    std::string name;
    // After unload the table is empty, so each index gives "" and no freed header is read.
    if (i < gauges_.size()) map_.string_at(gauges_[i]->gauge_name, max_name, &name);
    return name;
}

int LoadedModule::find_gauge(const std::string& wanted, std::string* error) const {
    // The first match in table order wins, by name or by index: with a gauge named "1" at index 0,
    // asking for "1" returns 0. The index must be written plainly; "01" matches only a name.
    for (size_t i = 0; i < gauges_.size(); ++i)
        if (gauge_name(i) == wanted || std::to_string(i) == wanted) return int(i);
    std::string names;
    for (size_t i = 0; i < gauges_.size(); ++i) names += (i ? ", " : "") + std::to_string(i) + " " + gauge_name(i);
    *error = "the module has no gauge '" + wanted + "' (it has " + names + ")";
    return -1;
}

bool LoadedModule::load(const std::string& path, PANELS* services, std::string* error) {
    // Takes the reason by value, because a caller may pass *error itself. The load step is left as
    // it was, so load_step() still tells where the load stopped.
    auto fail = [&](std::string why) {
        *error = why;
        // No stop hook is passed, since the start hook has not run. Before handle_ is set this
        // only clears the records; after that it also frees the module.
        unload(nullptr);
        return false;
    };
    path_ = path;
    load_step_ = LoadStep::file;
    file_ = std::make_unique<ModuleFile>();
    ModuleFile& file = *file_;
    if (!read_module_file(path, &file, error)) return file_.reset(), false;
    // Without relocations the module works only at its own base address: loaded anywhere
    // else, every address in its records would point elsewhere, so its code never runs.
    load_step_ = LoadStep::base_address;
    uint32_t module_end = 0x1000;  // the headers' page
    // Either size of a section can be the larger one, so the range must cover both: at 0x3000 with
    // virtual size 0x1800 and raw size 0x2000, the module ends at 0x5000.
    for (const pe::section& section : file.pe.sections) module_end = std::max(module_end, section.rva + std::max(section.virtual_size, section.raw_size));
    // A module with relocations skips the range check, as Windows can load it elsewhere.
    if (!file.pe.has_relocations() && !base_range_free(file.pe.image_base, module_end)) {
        char text[160];
        snprintf(text, sizeof text, "%s: has no relocations, and its base address 0x%08X is taken in this process", path.c_str(),
                 unsigned(file.pe.image_base));
        *error = text;
        return file_.reset(), false;
    }
    file_name_ = base_name(path);
    // Type 2 is RT_BITMAP. Bitmaps with a name instead of a number are passed over, because image
    // records are asked for by number.
    for (const pe::resource& r : file.pe.resources)
        if (r.type.id == 2 && r.type.name.empty() && r.name.name.empty()) bitmaps_.emplace_back(int32_t(r.name.id), r.bytes);

    // Set before the call, so that a DllMain that throws leaves this step behind.
    load_step_ = LoadStep::dll_main;
    DWORD load_error = 0;
    HMODULE loaded = nullptr;
    // DllMain runs inside LoadLibrary, under the loader lock: it is module code like any other.
    caller_.run("DllMain", [&] {
        loaded = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        // The last error belongs to a thread, and this job normally runs on the module thread:
        // read after run returns, it would be the host thread's.
        load_error = GetLastError();
    });
    if (!loaded)
        return fail(path + ": cannot be loaded: " +
                    (load_error == ERROR_DLL_INIT_FAILED ? std::string("its DllMain returned FALSE") : windows_error(load_error)));
    // From here on a failure has something to free: unload acts on handle_.
    handle_ = loaded;
    caller_.module_handle = loaded;
    caller_.module_name = file_name_;
    load_step_ = LoadStep::records;
    std::vector<ModuleMap::Section> sections;
    for (const pe::section& s : file.pe.sections) sections.push_back({s.name, s.rva, s.mapped_size(), s.writable()});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(handle_);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const uint8_t*>(handle_) + dos->e_lfanew);
    // Must come before check_records, which tests each pointer against this map.
    map_.set(reinterpret_cast<uintptr_t>(handle_), nt->OptionalHeader.SizeOfImage, std::move(sections), file_name_);

    // Only computed here, not yet known to be readable; check_records tests both records before
    // anything is read through them.
    linkage_ = reinterpret_cast<LINKAGE*>(map_.base() + file.linkage_rva);
    import_table_ = reinterpret_cast<IMPORT_TABLE*>(map_.base() + file.import_table_rva);
    if (!check_records(path, error)) return fail(*error);

    bool filled = false;
    // Stops at the zero entry or where the table leaves readable memory. Each panels entry gets
    // the services, should there be more than one. DllMain has already run by now, so it cannot
    // have used them.
    for (IMPORT_ENTRY* entry = &import_table_->panels; map_.readable(entry, sizeof *entry) && entry->import_id != 0; ++entry) {
        if (entry->import_id != IMPORT_ID_PANELS) continue;
        if (!map_.writable(entry, sizeof *entry))
            return fail(path + ": its ImportTable lies in read-only data, where the host must store its service table");
        entry->table = services;
        filled = true;
    }
    if (!filled) return fail(path + ": has no panel services entry in its ImportTable");
    // Stays at this step until mark_started, so a module whose start hook failed does not get its
    // stop hook called.
    load_step_ = LoadStep::module_init;
    return true;
}

// The records the host reads before any gauge routine runs: each inside the module and
// its section, with the routines and the name where the header says.
bool LoadedModule::check_records(const std::string& path, std::string* error) {
    auto bad = [&](const std::string& why) {
        *error = path + ": " + why;
        return false;
    };
    if (!map_.readable(linkage_, sizeof(LINKAGE))) return bad("its Linkage record runs off the module's image or section");
    // Covers only the first entry; load tests each further one as it reaches it.
    if (!map_.readable(import_table_, sizeof(IMPORT_ENTRY))) return bad("its ImportTable record runs off the module's image or section");
    // A null hook is allowed and skipped, unlike a gauge's routines below, which get no such
    // exception.
    for (const void* hook : {reinterpret_cast<const void*>(linkage_->module_init), reinterpret_cast<const void*>(linkage_->module_deinit)})
        if (hook && !map_.readable(hook, 1)) return bad("has a malformed Linkage record: a start or stop hook lies outside the module");
    gauges_.clear();
    GAUGEHDR* const* table = linkage_->gauge_table;
    // The order matters: the limit, then whether the slot can be read, and only then its value.
    for (int i = 0;; ++i) {
        if (i == max_gauges) return bad("has a malformed gauge table: no end within " + std::to_string(max_gauges) + " entries");
        if (!map_.readable(&table[i], sizeof *table)) return bad("has a malformed gauge table: it runs off the module's section");
        if (!table[i]) break;
        gauges_.push_back(table[i]);
    }
    if (gauges_.empty() || !map_.readable(gauges_[0], sizeof(GAUGEHDR)))
        return bad("has a malformed gauge table: its first entry is not a gauge header in the module");
    for (size_t g = 0; g < gauges_.size(); ++g) {
        const GAUGEHDR* h = gauges_[g];
        const std::string which = "gauge header " + std::to_string(g);
        if (!map_.readable(h, sizeof *h)) return bad("has a malformed gauge table: entry " + std::to_string(g) + " is not a gauge header in the module");
        const void* routines[] = {reinterpret_cast<void*>(h->query),      reinterpret_cast<void*>(h->install),
                                  reinterpret_cast<void*>(h->initialize), reinterpret_cast<void*>(h->update),
                                  reinterpret_cast<void*>(h->generate),   reinterpret_cast<void*>(h->draw),
                                  reinterpret_cast<void*>(h->kill)};
        for (const void* r : routines)
            if (!map_.readable(r, 1)) return bad("has a malformed " + which + ": a routine lies outside the module");
        // Read only to prove that the name ends in time; gauge_name reads it afresh at each call.
        std::string name;
        if (!map_.string_at(h->gauge_name, max_name, &name))
            return bad("has a malformed " + which + ": its gauge name runs off the module's image or has no end within 256 characters");
        // The list's first slot is tested before the element it points to. Later elements are not
        // looked at here.
        if (!map_.readable(h->element_list, sizeof(ELEMENT_HEADER*)) || !map_.readable(h->element_list[0], sizeof(ELEMENT_HEADER)))
            return bad("has a malformed " + which + ": its element list is not in the module");
    }
    return true;
}

void LoadedModule::unload(const std::function<void(const char* what, const void* code)>& call_hook) {
    HMODULE module = handle_;
    // A failed caller would refuse the call by throwing, so neither the hook nor the freeing is
    // tried then.
    const bool usable = module && !caller_.broken();
    LINKAGE* linkage = linkage_;
    if (usable && call_hook && load_step_ == LoadStep::done && linkage && map_.readable(linkage, sizeof *linkage) &&
        linkage->module_deinit)
        // The module map stays until the module is gone, for a fault report of its stop hook.
        call_hook("module_deinit", reinterpret_cast<const void*>(linkage->module_deinit));
    // Makes loaded() false, which keeps InstalledGauge::code_of from reading a header in freed
    // memory.
    handle_ = nullptr;
    caller_.module_handle = nullptr;
    linkage_ = nullptr;
    import_table_ = nullptr;
    gauges_.clear();
    image_records_.clear();
    bitmaps_.clear();
    // Asked again because the stop hook may have failed just above. The map is reset only
    // afterwards, so a fault during the freeing can still be described.
    if (usable && !caller_.broken()) caller_.run("DllMain", [&] { FreeLibrary(module); });
    map_.reset();
    file_.reset();
}

// Each call adds a new record, even for a number asked for before. The result is not null even for
// a missing or bad bitmap: that record has size 0 by 0 and loaded false.
ImageRecord* LoadedModule::image_record(int32_t resource_id, const void* element, std::string* note) {
    auto image = std::make_unique<ImageRecord>();
    image->resource_id = resource_id;
    image->size = {0, 0};
    image->loaded = false;
    const std::vector<uint8_t>* bytes = nullptr;
    // No early exit: of several bitmaps with the same number, the last is used.
    for (const auto& [id, data] : bitmaps_)
        if (id == resource_id) bytes = &data;
    char text[200];
    note->clear();
    if (!bytes) {
        snprintf(text, sizeof text, "module has no bitmap %ld (element at %s)", static_cast<long>(resource_id),
                 map_.describe(element).c_str());
        *note = text;
    } else if (const std::string problem = dib_problem(bytes->data(), bytes->size()); !problem.empty()) {
        snprintf(text, sizeof text, "bitmap %ld not used: %s", static_cast<long>(resource_id), problem.c_str());
        *note = text;
    } else if (Picture decoded; !decode_dib(*bytes, &decoded)) {
        snprintf(text, sizeof text, "bitmap %ld not used: a pixel names a colour past its palette", static_cast<long>(resource_id));
        *note = text;
    } else {
        // The size comes only from a bitmap that decodes.
        image->dib = *bytes;
        BITMAPINFOHEADER info;
        memcpy(&info, bytes->data(), sizeof info);
        // A negative height marks rows stored top down, so -48 gives a height of 48.
        image->size = {info.biWidth, info.biHeight < 0 ? -info.biHeight : info.biHeight};
        image->picture = std::move(decoded);
        image->loaded = true;
    }
    // Held by pointer, so the records keep their addresses when the vector grows.
    image_records_.push_back(std::move(image));
    return image_records_.back().get();
}

const ImageRecord* LoadedModule::record_with_size_at(const void* p) const {
    // Compares addresses without reading through p, so a garbage pointer does no harm. The size
    // lies 4 bytes into its record: one at 0x5000 matches 0x5004, not 0x5000.
    for (const auto& image : image_records_)
        if (p == &image->size) return image.get();
    return nullptr;
}

}  // namespace panelhost
