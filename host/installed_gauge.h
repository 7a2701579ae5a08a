// The installed gauge: one gauge of a loaded module placed on the panel. It keeps what
// the host holds for its elements (image records shown, values, text buffers), the mouse
// lists it registered, its picture (plain and see-through, with the see-through mask),
// the service calls and notes that are its own, and whether it has failed: a failed
// gauge is called no more.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bitmap.h"
#include "exit_codes.h"
#include "host_records.h"
#include "loaded_module.h"
#include "mouse_list.h"

namespace panelhost {

class Panel;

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
// module and by 256 entries; returns "" or what cut the walk short.
std::string walk_failure_list(const ModuleMap& map, const ELEMENT_HEADER* element,
                              const std::function<void(const FAILURE_RECORD&)>& visit);

// An element as the walk meets it, with the index of its parent in the walk (-1: none).
struct ElementNode {
    ELEMENT_HEADER* element;
    int parent;
};

// A gauge's pictures as element_list_plot composed them last. The plain one draws
// every pixel as stored; the see-through one leaves pure black of an image whose
// element's image flags have bit 0 set undrawn, and the mask is 1 where no image drew.
struct GaugePictures {
    Picture plain, see_through;
    std::vector<uint8_t> mask;
};

// What stopped a gauge: the one line said about it, and its exit code.
struct GaugeFault {
    std::string gauge;  // its label
    std::string message;
    ExitCode code;
    long long frame;
};

class InstalledGauge {
public:
    InstalledGauge(Panel& panel, LoadedModule& module, int index, std::string label);
    InstalledGauge(const InstalledGauge&) = delete;
    InstalledGauge& operator=(const InstalledGauge&) = delete;

    // The largest text buffer the host gives a string: a count beyond it gets a note and
    // this size, so that a garbage count does not allocate gigabytes.
    static constexpr size_t max_text_buffer_size = 4096;
    static constexpr size_t text_guard_size = 32;
    static constexpr uint8_t text_guard_byte = 0xA5;

    Panel& panel() { return panel_; }
    LoadedModule& module() { return module_; }
    const LoadedModule& module() const { return module_; }
    const ModuleMap& map() const { return module_.map(); }
    int index() const { return index_; }
    GAUGEHDR* header() const { return header_; }
    std::string name() const { return module_.gauge_name(size_t(index_)); }
    // How messages name it: its panel line ("panel.cfg:12") or its name.
    const std::string& label() const { return label_; }

    // The gauge's routines, as the panel calls them; a gauge that failed is not called.
    void query() { routine("gauge_query", code_of(&GAUGEHDR::query)); }
    void install(uint32_t install_arg = 0) { routine("gauge_install", code_of(&GAUGEHDR::install), true, install_arg); }
    void initialize() { routine("gauge_initialize", code_of(&GAUGEHDR::initialize)); }
    void update() { routine("gauge_update", code_of(&GAUGEHDR::update)); }
    void generate(uint32_t generate_arg = 0) { routine("gauge_generate", code_of(&GAUGEHDR::generate), true, generate_arg); }
    void draw() { routine("gauge_draw", code_of(&GAUGEHDR::draw)); }
    void kill() { routine("gauge_kill", code_of(&GAUGEHDR::kill)); }
    void routine(const std::string& what, const void* code, bool has_argument = false, uint32_t argument = 0);

    // Tokens the gauge has asked for since install, through initialize_var, lookup_var or an element.
    const std::set<uint32_t>& tokens_read() const { return tokens_read_; }

    // A press at (x, y) in gauge pixels, held for held_updates further updates; returns
    // the key events sent, in order.
    std::vector<uint32_t> press(int x, int y, MouseButton button, int held_updates = 0);
    // The mouse area a press at (x, y) lands in, as press uses it.
    MouseHit hit(int x, int y) const;
    const std::vector<MouseList>& registered_mouse_lists() const { return mouse_lists_; }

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
    const Picture& picture() const { return pictures_.plain; }
    const Picture& see_through_picture() const { return pictures_.see_through; }
    const std::vector<uint8_t>& see_through_mask() const { return pictures_.mask; }
    GaugePictures& pictures() { return pictures_; }
    // Counts element_list_plot runs: a picture that did not change keeps its count.
    long long drawn_count() const { return drawn_count_; }
    // Counts the plots that drew anything, and the box of gauge pixels the last of them
    // drew again (the whole picture where its size changed), so that a window shows again
    // only what changed.
    long long picture_version() const { return picture_version_; }
    const Box& last_change() const { return last_change_; }
    // The face the readout text was last drawn in (empty before any text is drawn).
    const std::string& text_face() const { return text_face_; }
    void set_text_face(std::string face) { text_face_ = std::move(face); }
    // A string element's text as the host holds it: to its count, a null or the buffer's end.
    std::string text_of(const ELEMENT_STRING* string);

    // Every service call it made since install (none without the panel's
    // keep_service_calls), and what the stand-in had to say.
    std::vector<ServiceCall> calls;
    std::vector<std::string> messages;
    // Host rules it broke (a service misused, an overrun, a changed control word); the
    // routine that broke one fails once it has returned.
    std::vector<std::string> violations;
    void note(std::string message);
    void violation(std::string message) { violations.push_back(std::move(message)); }

    bool failed() const { return failed_; }
    const GaugeFault& fault() const { return fault_; }
    void stop(const GaugeFault& fault);

    // Service behaviour, as the panel's services hand it on.
    void install_elements(ELEMENT_HEADER* first);
    void update_elements(ELEMENT_HEADER* first);
    void kill_elements(ELEMENT_HEADER* first);
    void plot_elements(ELEMENT_HEADER* first);
    void mouse_list_install(MOUSERECT* list, void* image_word);
    void mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge);
    void mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge);
    void fetch_var(const char* service, MODULE_VAR* var);
    void check_text_guards(const std::string& what);

private:
    // A routine's address, or null once the module is freed (the call is then refused).
    template <typename Routine> const void* code_of(Routine GAUGEHDR::*routine) const {
        return module_.loaded() ? reinterpret_cast<const void*>(header_->*routine) : nullptr;
    }
    // Checks an element's whole record against the module before the host reads or writes it.
    bool element_usable(const char* service, ELEMENT_HEADER* element, bool host_writes);
    ImageRecord* load_image(int32_t resource_id, const ELEMENT_HEADER* element);

    Panel& panel_;
    LoadedModule& module_;
    int index_;
    GAUGEHDR* header_;
    std::string label_;
    std::set<uint32_t> tokens_read_;
    std::map<const ELEMENT_HEADER*, ElementState> elements_;
    std::vector<MouseList> mouse_lists_;
    GaugePictures pictures_;
    long long drawn_count_ = 0;
    // What the last plot drew each element from (its drawn fields, images and text) and
    // where: a plot draws again only where something changed.
    struct PlottedElement {
        std::string inputs;
        Box area;
    };
    std::vector<PlottedElement> plotted_;
    long long picture_version_ = 0;
    Box last_change_;
    std::string text_face_;
    bool failed_ = false;
    GaugeFault fault_{};
};

}  // namespace panelhost
