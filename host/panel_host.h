// The host stand-in: a small panel system of our own that loads a gauge module through
// the Windows loader, gives it a service table, and drives it as the simulator would.
// One Host at a time: the services are plain routines and find it through Host::current().
//
// Its jobs each live in their own file: loading (module_file, loader), calls into module
// code (module_call), the element tree (elements), mouse lists (mouse_list), variables
// (variables), the service table (services) and drawing (draw, bitmap).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bitmap.h"
#include "host_records.h"
#include "module_map.h"
#include "module_call.h"
#include "module_file.h"
#include "mouse_list.h"

namespace panelhost {

// What the stand-in keeps for one bitmap. The second word onwards is the image's size,
// which the mouse list's boxes are measured against.
struct ImageRecord {
    int32_t resource_id;
    PIXPOINT size;
    bool loaded;               // false when the module has no such bitmap, or it does not decode
    std::vector<uint8_t> dib;  // the resource as stored: BITMAPINFOHEADER, palette, pixels
};
static_assert(offsetof(ImageRecord, size) == 4);

// Where the stand-in draws a bitmap the module does not have: magenta, seen at once.
inline constexpr uint32_t PLACEHOLDER_COLOUR = 0x00FF00FF;

// The overlay's colours: mouse areas, text boxes, icon images.
inline constexpr uint32_t OVERLAY_MOUSE_COLOUR = 0x00FFFF00;
inline constexpr uint32_t OVERLAY_TEXT_COLOUR = 0x0000FF00;
inline constexpr uint32_t OVERLAY_IMAGE_COLOUR = 0x0000FFFF;

struct ServiceCall {
    std::string service;
    std::vector<uintptr_t> args;
    bool operator==(const ServiceCall&) const = default;
};

std::string to_string(const ServiceCall& call);

// What the host keeps for an installed element.
struct ElementState {
    std::vector<ImageRecord*> images;  // static image: one; icon: dark and lit
    int shown_image = 0;               // icon: index into images
    double value = 0.0;                // last value from the element's callback
    std::unique_ptr<uint8_t[]> text_buffer;  // string: the buffer behind the text pointer
    size_t text_size = 0;                    // string: its bytes, before the guard pattern
};

// Visits each entry of an element's failure list before its zero entry, bounded by the
// image and by 256 entries; returns "" or what cut the walk short.
std::string walk_failure_list(const ModuleMap& image, const ELEMENT_HEADER* element,
                              const std::function<void(const FAILURE_RECORD&)>& visit);

// An element as the walk meets it, with the index of its parent in the walk (-1: none).
struct ElementNode {
    ELEMENT_HEADER* element;
    int parent;
};

// The knobs a caller may turn, all in one place.
struct HostOptions {
    // Each string's buffer holds its character count and a null (0: that size, bounded by
    // max_text_buffer_size); another size here gives every string that size instead. A
    // guard pattern follows each buffer.
    size_t text_buffer_size = 0;
    bool leave_image_pointer_null = false;  // a host that leaves the background's image pointer empty
    double timeout_seconds = 10.0;        // for each call into module code
    int gauge_index = 0;                  // the gauge of the module's table the routines drive
    bool throw_on_violation = true;       // false: a broken host rule is only kept in violations
};

class Host {
public:
    Host();
    explicit Host(const HostOptions& options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host& current();

    HostOptions options;
    // The same knobs under their earlier names.
    size_t& text_buffer_size = options.text_buffer_size;
    bool& leave_image_pointer_null = options.leave_image_pointer_null;
    // The largest text buffer the host gives a string: a count beyond it gets a note and
    // this size, so that a garbage count does not allocate gigabytes.
    static constexpr size_t max_text_buffer_size = 4096;
    static constexpr size_t text_guard_size = 32;
    static constexpr uint8_t text_guard_byte = 0xA5;

    // Checks the file, loads the module (DllMain under the time limit), fills its
    // ImportTable and calls its start hook. On a bad file returns false with a one-line
    // reason in *error and leaves nothing loaded; module code that fails throws GaugeFailure.
    bool load(const std::string& path, std::string* error);
    void unload();
    bool loaded() const { return module_ != nullptr; }
    // How far the last load got: where one that failed or threw stopped.
    enum class LoadStep { file, base_address, dll_main, records, module_init, done };
    LoadStep load_step() const { return load_step_; }

    HMODULE module() const { return module_; }
    const std::string& module_name() const { return module_name_; }
    LINKAGE* linkage() const { return linkage_; }
    IMPORT_TABLE* import_table() const { return import_table_; }
    // The gauges of the module's table, and the one the routines drive.
    const std::vector<GAUGEHDR*>& gauges() const { return gauges_; }
    GAUGEHDR* gauge() const;
    // Selects a gauge by its name or its index in the table; false when there is none such.
    bool select_gauge(const std::string& name_or_index, std::string* error);
    bool in_module(const void* p, size_t size) const { return image_.contains(p, size); }
    // The module's file as read before loading: headers, exports, imports, resources.
    const ModuleFile* file() const { return file_.get(); }
    const ModuleMap& image() const { return image_; }
    ModuleCaller& caller() { return caller_; }

    // The gauge's routines, as the panel calls them.
    void query() { routine("gauge_query", reinterpret_cast<const void*>(gauge()->query)); }
    void install(uint32_t install_arg = 0) { routine("gauge_install", reinterpret_cast<const void*>(gauge()->install), true, install_arg); }
    void initialize() { routine("gauge_initialize", reinterpret_cast<const void*>(gauge()->initialize)); }
    void update() { routine("gauge_update", reinterpret_cast<const void*>(gauge()->update)); }
    void generate(uint32_t generate_arg = 0) { routine("gauge_generate", reinterpret_cast<const void*>(gauge()->generate), true, generate_arg); }
    void draw() { routine("gauge_draw", reinterpret_cast<const void*>(gauge()->draw)); }
    void kill() { routine("gauge_kill", reinterpret_cast<const void*>(gauge()->kill)); }
    // Calls a routine of the module under the caller's checks, then checks the host's own state.
    void routine(const std::string& what, const void* code, bool has_argument = false, uint32_t argument = 0);

    // Simulator variables by token; a token never set reads 0.0.
    void set_var(uint32_t token, double value) { variables_[token] = value; }
    double var(uint32_t token) const;
    // Tokens the module has asked for since load, through initialize_var, lookup_var or an element.
    const std::set<uint32_t>& tokens_read() const { return tokens_read_; }

    // A press at (x, y) in gauge pixels, held for held_updates further updates; returns
    // the key events sent, in order.
    std::vector<uint32_t> press(int x, int y, MouseButton button, int held_updates = 0);
    // The mouse area a press at (x, y) lands in, as press uses it.
    MouseHit hit(int x, int y) const;
    const std::vector<MouseList>& registered_mouse_lists() const { return mouse_lists_; }
    PIXPOINT mouse_image_size() const { return mouse_image_size_; }

    ElementState* state(const ELEMENT_HEADER* element);
    ImageRecord* shown_image(const ELEMENT_HEADER* element);

    // The gauge's elements in the order the host walks and draws them: the first
    // element of its list, then each child list depth first.
    std::vector<ELEMENT_HEADER*> elements();
    std::vector<ELEMENT_HEADER*> elements_of(ELEMENT_HEADER* first);
    std::vector<ElementNode> element_tree(ELEMENT_HEADER* first);
    // The picture's size: the background bitmap's, or, without one, the extent of
    // everything placed on it.
    PIXPOINT gauge_size();
    // The picture composed by the last element_list_plot.
    const Picture& frame() const { return frame_; }
    // The same picture as the real host composes it: pure black of an image whose element's
    // image flags have bit 0 set is not drawn, so what was drawn beneath it shows.
    const Picture& see_through_frame() const { return see_through_frame_; }
    // Per pixel of see_through_frame(): 1 where no image has drawn, every one there being
    // see-through (or none covering it); the pixel is black and the panel shows through.
    const std::vector<uint8_t>& see_through_mask() const { return see_through_; }
    // The face the readout text was last drawn in (empty before any text is drawn).
    const std::string& text_face() const { return text_face_; }
    // A string element's text as the host holds it: to its count, a null or the buffer's end.
    std::string text_of(const ELEMENT_STRING* string);

    // Every service call since load, and what the stand-in had to say about them.
    std::vector<ServiceCall> calls;
    std::vector<std::string> messages;
    // Host rules the module broke (a service misused, an overrun, a changed control word);
    // the routine that broke one throws GaugeFailure once it has returned.
    std::vector<std::string> violations;

    void note(std::string message);

private:
    // Service behaviour, reached from the table's routines only.
    friend struct ServiceDesk;
    void log(const char* service, std::vector<uintptr_t> args);
    void violation(std::string message);
    void install_elements(ELEMENT_HEADER* first);
    void update_elements(ELEMENT_HEADER* first);
    void kill_elements(ELEMENT_HEADER* first);
    void plot_elements(ELEMENT_HEADER* first);
    void mouse_list_install(MOUSERECT* list, GAUGEHDR* gauge, void* image_word);
    void mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge);
    void mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge);
    void fetch_var(const char* service, MODULE_VAR* var);

    bool check_records(const std::string& path, std::string* error);
    ImageRecord* load_image(int32_t resource_id, const ELEMENT_HEADER* element);
    // Checks an element's whole record against the image before the host reads or writes it.
    bool element_usable(const char* service, ELEMENT_HEADER* element, bool host_writes);
    void check_text_guards(const std::string& what);
    void draw_image(const ImageRecord* image, const ELEMENT_HEADER* element, PIXPOINT placeholder_size);
    void blit(const Picture& picture, int x0, int y0, bool black_see_through);
    void draw_text(const ELEMENT_STRING* string, ElementState& state);
    void cover_see_through(int left, int top, int right, int bottom);
    std::string choose_face(const ELEMENT_STRING* string);

    ModuleCaller caller_;
    LoadStep load_step_ = LoadStep::file;
    HMODULE module_ = nullptr;
    std::string module_name_;
    std::unique_ptr<ModuleFile> file_;
    ModuleMap image_;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> bitmaps_;  // from the file, by ID
    LINKAGE* linkage_ = nullptr;
    IMPORT_TABLE* import_table_ = nullptr;
    std::vector<GAUGEHDR*> gauges_;
    PANELS services_{};
    std::map<uint32_t, double> variables_;
    std::set<uint32_t> tokens_read_;
    std::map<const ELEMENT_HEADER*, ElementState> elements_;
    std::vector<std::unique_ptr<ImageRecord>> images_;  // live until unload: the module may keep addresses
    std::vector<MouseList> mouse_lists_;
    PIXPOINT mouse_image_size_{0, 0};
    Picture frame_;
    Picture see_through_frame_;
    std::vector<uint8_t> see_through_;
    std::string text_face_;
    std::map<std::string, std::string> faces_;  // face asked for -> face used
    int walking_ = 0;  // element_list services under way: a callback that calls one again re-enters
};

// Outlines a box on its edge pixels and labels it inside, as the overlay does.
void outline_labelled(Picture& frame, int x, int y, int w, int h, const std::string& text, uint32_t colour);

// The host's last picture (or the picture given, its see-through twin) with every mouse
// area, text box and icon image outlined on its edge pixels and labelled inside.
Picture overlay(Host& host);
Picture overlay(Host& host, Picture picture);

}  // namespace panelhost
