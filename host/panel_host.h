// The host stand-in: a small panel system of our own that loads a gauge module through
// the Windows loader, gives it a service table, and drives it as the simulator would.
// One Host at a time: the services are plain routines and find it through Host::current().
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_records.h"

namespace panelhost {

// What the stand-in keeps for one bitmap. The second word onwards is the image's size,
// which the mouse list's boxes are measured against.
struct ImageRecord {
    int32_t resource_id;
    PIXPOINT size;
    bool loaded;             // false when the module has no such bitmap
    std::vector<uint8_t> dib;  // the resource as stored: BITMAPINFOHEADER, palette, pixels
};
static_assert(offsetof(ImageRecord, size) == 4);

// A composed picture of the gauge: pixels 0x00RRGGBB, top row first.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    Frame() = default;
    Frame(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Where the stand-in draws a bitmap the module does not have: magenta, seen at once.
inline constexpr uint32_t PLACEHOLDER_COLOUR = 0x00FF00FF;

// Decodes a bitmap resource (BITMAPINFOHEADER, palette, pixels; 1, 4, 8, 24 or 32 bits,
// uncompressed) into a frame. False for anything else.
bool decode_dib(const std::vector<uint8_t>& dib, Frame* out);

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

enum class MouseButton { left, right };

// The stand-in's own flag for a right-button press; the gauges set none.
inline constexpr uint32_t MOUSE_EVENT_RIGHT_PRESS = 1u << 31;

struct MouseList {
    MOUSERECT* list;
    GAUGEHDR* gauge;
};

// What the host keeps for an installed element.
struct ElementState {
    std::vector<ImageRecord*> images;  // static image: one; icon: dark and lit
    int shown_image = 0;               // icon: index into images
    double value = 0.0;                // last value from the element's callback
    std::unique_ptr<uint8_t[]> text_buffer;  // string: the buffer behind the text pointer
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host& current();

    // Loads a module, fills its ImportTable and calls its start hook. On failure returns
    // false with a one-line reason in *error and leaves nothing loaded.
    bool load(const std::string& path, std::string* error);
    void unload();
    bool loaded() const { return module_ != nullptr; }

    HMODULE module() const { return module_; }
    LINKAGE* linkage() const { return linkage_; }
    IMPORT_TABLE* import_table() const { return import_table_; }
    GAUGEHDR* gauge() const { return linkage_->gauge_table[0]; }
    bool in_module(const void* p, size_t size) const;

    // The gauge's routines, as the panel calls them.
    void query() { gauge()->query(); }
    void install(uint32_t install_arg = 0) { gauge()->install(install_arg); }
    void initialize() { gauge()->initialize(); }
    void update() { gauge()->update(); }
    void generate(uint32_t generate_arg = 0) { gauge()->generate(generate_arg); }
    void draw() { gauge()->draw(); }
    void kill() { gauge()->kill(); }

    // Simulator variables by token; a token never set reads 0.0.
    void set_var(uint32_t token, double value) { variables_[token] = value; }
    double var(uint32_t token) const;

    // A press at (x, y) in gauge pixels, held for held_updates further updates; returns
    // the key events sent, in order.
    std::vector<uint32_t> press(int x, int y, MouseButton button, int held_updates = 0);
    const std::vector<MouseList>& registered_mouse_lists() const { return mouse_lists_; }
    PIXPOINT mouse_image_size() const { return mouse_image_size_; }

    ElementState* state(const ELEMENT_HEADER* element);
    ImageRecord* shown_image(const ELEMENT_HEADER* element);

    // The gauge's elements in the order the host walks and draws them: the first
    // element of its list, then each child list depth first.
    std::vector<ELEMENT_HEADER*> elements();
    // The picture's size: the background bitmap's, or, without one, the extent of
    // everything placed on it.
    PIXPOINT gauge_size();
    // The picture composed by the last element_list_plot.
    const Frame& frame() const { return frame_; }
    // Per pixel of frame(): 1 where the picture shows a pure-black pixel of an image whose
    // element's image flags have bit 0 set, which the real host leaves see-through.
    const std::vector<uint8_t>& see_through_mask() const { return see_through_; }
    // The face the readout text was last drawn in (empty before any text is drawn).
    const std::string& text_face() const { return text_face_; }

    // Every service call since load, and what the stand-in had to say about them.
    std::vector<ServiceCall> calls;
    std::vector<std::string> messages;

    // Knobs for tests: the text buffer's size (a guard pattern follows it), and a host
    // that leaves the background's image pointer empty.
    size_t text_buffer_size = 9;
    static constexpr size_t text_guard_size = 32;
    static constexpr uint8_t text_guard_byte = 0xA5;
    bool leave_image_pointer_null = false;

    // Service behaviour, reached from the table's routines.
    void log(const char* service, std::vector<uintptr_t> args);
    void note(std::string message);
    void install_elements(ELEMENT_HEADER* first);
    void update_elements(ELEMENT_HEADER* first);
    void kill_elements(ELEMENT_HEADER* first);
    void plot_elements(ELEMENT_HEADER* first);
    void mouse_list_install(MOUSERECT* list, GAUGEHDR* gauge, void* image_word);
    void mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge);
    void mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge);
    void fetch_var(MODULE_VAR* var) { var->value = this->var(var->token); }

private:
    ImageRecord* load_image(int32_t resource_id, const ELEMENT_HEADER* element);
    template <typename Visit> void for_each_element(ELEMENT_HEADER* element, Visit& visit, int depth = 0);
    void draw_image(const ImageRecord* image, const ELEMENT_HEADER* element, PIXPOINT placeholder_size);
    void draw_text(const ELEMENT_STRING* string, ElementState& state);
    std::string choose_face(const ELEMENT_STRING* string);

    HMODULE module_ = nullptr;
    uintptr_t image_begin_ = 0, image_end_ = 0;
    LINKAGE* linkage_ = nullptr;
    IMPORT_TABLE* import_table_ = nullptr;
    PANELS services_{};
    std::map<uint32_t, double> variables_;
    std::map<const ELEMENT_HEADER*, ElementState> elements_;
    std::vector<std::unique_ptr<ImageRecord>> images_;  // live until unload: the module may keep addresses
    std::vector<MouseList> mouse_lists_;
    PIXPOINT mouse_image_size_{0, 0};
    Frame frame_;
    std::vector<uint8_t> see_through_;
    std::string text_face_;
    std::map<std::string, std::string> faces_;  // face asked for -> face used
};

// Outlines a box on its edge pixels and labels it inside, as the overlay does.
void outline_labelled(Frame& frame, int x, int y, int w, int h, const std::string& text, uint32_t colour);

// The host's last picture with every mouse area, text box and icon image outlined on
// its edge pixels and labelled inside.
Frame overlay(Host& host);

}  // namespace panelhost
