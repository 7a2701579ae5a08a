// The loaded module: one per module file, loaded once however many panel lines name it,
// as Windows attaches one copy per process. It owns the file as read before loading, the
// module map that bounds every record, the Linkage and ImportTable records, the gauge
// table, the bitmaps and the image records made from them, and the worker its code runs
// on. Its start hook runs once after loading and its stop hook once before freeing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap.h"
#include "host_records.h"
#include "module_call.h"
#include "module_file.h"
#include "module_map.h"

namespace panelhost {

// What the stand-in keeps for one bitmap. The second word onwards is the image's size,
// which the mouse list's boxes are measured against.
struct ImageRecord {
    int32_t resource_id;
    PIXPOINT size;
    bool loaded;               // false when the module has no such bitmap, or it does not decode
    std::vector<uint8_t> dib;  // the resource as stored: BITMAPINFOHEADER, palette, pixels
    Picture picture;           // decoded, once
};
static_assert(offsetof(ImageRecord, size) == 4);

class LoadedModule {
public:
    explicit LoadedModule(double timeout_seconds);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // How far the load got: where one that failed or threw stopped.
    enum class LoadStep { file, base_address, dll_main, records, module_init, done };

    // Checks the file, loads the module (DllMain under the time limit) and fills its
    // ImportTable with services. On a bad file returns false with a one-line reason in
    // *error and leaves nothing loaded; DllMain that fails throws GaugeFailure. The start
    // hook is the panel's to call, under its checks.
    bool load(const std::string& path, PANELS* services, std::string* error);
    // Calls the stop hook (through call_hook) and frees the module, unless its code
    // failed before: then nothing of it runs again and it stays mapped.
    void unload(const std::function<void(const char* what, const void* code)>& call_hook);
    bool loaded() const { return handle_ != nullptr; }
    LoadStep load_step() const { return load_step_; }
    // The start hook has returned: the stop hook is run at the end.
    void mark_started() { load_step_ = LoadStep::done; }

    const std::string& path() const { return path_; }
    const std::string& file_name() const { return file_name_; }
    HMODULE handle() const { return handle_; }
    LINKAGE* linkage() const { return linkage_; }
    IMPORT_TABLE* import_table() const { return import_table_; }
    const std::vector<GAUGEHDR*>& gauges() const { return gauges_; }
    // The name of the table's gauge i ("" when it does not read).
    std::string gauge_name(size_t i) const;
    // The index of a gauge by its name or its index in the table; -1 with *error when
    // there is none such.
    int find_gauge(const std::string& name_or_index, std::string* error) const;
    bool in_module(const void* p, size_t size) const { return map_.contains(p, size); }
    const ModuleFile* file() const { return file_.get(); }
    const ModuleMap& map() const { return map_; }
    ModuleCaller& caller() { return caller_; }

    // An image record for the module's bitmap, live until the module is freed (the module
    // may keep its address); *note gets why it is not drawable, when it is not.
    ImageRecord* image_record(int32_t resource_id, const void* element, std::string* note);
    // Whether p is the size word of one of this module's image records.
    const ImageRecord* record_with_size_at(const void* p) const;

    // Host rules the module broke outside any gauge (its start or stop hook).
    std::vector<std::string> violations;

private:
    bool check_records(const std::string& path, std::string* error);

    ModuleCaller caller_;
    LoadStep load_step_ = LoadStep::file;
    HMODULE handle_ = nullptr;
    std::string path_, file_name_;
    std::unique_ptr<ModuleFile> file_;
    ModuleMap map_;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> bitmaps_;  // from the file, by ID
    LINKAGE* linkage_ = nullptr;
    IMPORT_TABLE* import_table_ = nullptr;
    std::vector<GAUGEHDR*> gauges_;
    std::vector<std::unique_ptr<ImageRecord>> image_records_;
};

}  // namespace panelhost
