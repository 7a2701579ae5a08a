/*
 * Loads a gauge module, hands it a table of panel services, and carries out what the module asks
 * through that table. The services are free functions that log the call and, where there is work
 * to do, pass it to the current Host. Installing elements builds a state for each one reached,
 * keyed by its address in the module; updating, size queries and killing look that state up, so
 * install has to come before them. Mouse lists are kept apart, in registration order, and press()
 * turns a click on them into event ids. Unloading drops all that points into the module.
 */
#include "panel_host.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace panelhost {
namespace {

// The module calls the services as plain functions with no host argument, so they find their Host
// here. The Host constructed last takes the place.
Host* the_host = nullptr;

// Element trees are walked with bounds, so that a module with a broken list gets a
// message instead of taking the stand-in down.
constexpr int max_depth = 8;
// The limit is tested before the slot is read: 255 children and a null pass, while after 256
// children the walk stops with a note even if a null follows.
constexpr int max_list_entries = 256;
// Counts entries of all types, parent and end marks included. Reaching it ends a walk without a
// note.
constexpr int max_mouse_entries = 256;

// Arguments are logged as plain numbers, so a bad pointer can be recorded without being followed.
uintptr_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Recorded and nothing more, as are initialize, generate and erase: the Host keeps no state that
// they would change.
void HOSTCALL element_list_query(ELEMENT_HEADER* first) { Host::current().log("element_list_query", {arg(first)}); }

// Logging comes before the work, here and in the other services, so a service called from inside a
// callback appears after the call that led to it.
void HOSTCALL element_list_install(ELEMENT_HEADER* first, uint32_t install_arg) {
    Host::current().log("element_list_install", {arg(first), install_arg});
    Host::current().install_elements(first);
}

void HOSTCALL element_list_initialize(ELEMENT_HEADER* first) {
    Host::current().log("element_list_initialize", {arg(first)});
}

void HOSTCALL element_list_update(ELEMENT_HEADER* first) {
    Host::current().log("element_list_update", {arg(first)});
    Host::current().update_elements(first);
}

void HOSTCALL element_list_generate(ELEMENT_HEADER* first, uint32_t generate_arg) {
    Host::current().log("element_list_generate", {arg(first), generate_arg});
}

void HOSTCALL element_list_plot(ELEMENT_HEADER* first) {
    Host::current().log("element_list_plot", {arg(first)});
    Host::current().plot_elements(first);
}
void HOSTCALL element_list_erase(ELEMENT_HEADER* first) { Host::current().log("element_list_erase", {arg(first)}); }

void HOSTCALL element_list_kill(ELEMENT_HEADER* first) {
    Host::current().log("element_list_kill", {arg(first)});
    Host::current().kill_elements(first);
}

void HOSTCALL mouse_list_install(MOUSERECT* list, GAUGEHDR* gauge, void* image_word) {
    Host::current().log("mouse_list_install", {arg(list), arg(gauge), arg(image_word)});
    Host::current().mouse_list_install(list, gauge, image_word);
}

void HOSTCALL mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge) {
    Host::current().log("mouse_list_register", {arg(list), arg(gauge)});
    Host::current().mouse_list_register(list, gauge);
}

void HOSTCALL mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge) {
    Host::current().log("mouse_list_unregister", {arg(list), arg(gauge)});
    Host::current().mouse_list_unregister(list, gauge);
}

// Does the same fetch as lookup_var; the two differ in the name that is logged.
void HOSTCALL initialize_var(MODULE_VAR* var) {
    Host::current().log("initialize_var", {arg(var)});
    Host::current().fetch_var(var);
}

void HOSTCALL lookup_var(MODULE_VAR* var) {
    Host::current().log("lookup_var", {arg(var)});
    Host::current().fetch_var(var);
}

std::string windows_error(DWORD code) {
    char text[256] = {};
    // IGNORE_INSERTS leaves marks such as %1 in the text; without it Windows would look for
    // arguments that are not passed.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    // System messages end in a full stop and a line break. Both go, so that the text fits at the
    // end of a one-line message.
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = 0;
    // Also reached when Windows has no text for the code; the number is then all there is to show.
    if (n == 0) snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(code));
    return text;
}

}  // namespace

// Gives, for instance, "element_list_install(0x10002000, 0x00000001)"; a call without arguments
// ends in "()".
std::string to_string(const ServiceCall& call) {
    std::string s = call.service + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        // With 32-bit addresses the longest word is ", 0x" and eight digits, 12 characters and the
        // closing zero, which fits.
        char word[16];
        snprintf(word, sizeof word, "%s0x%08" PRIxPTR, i ? ", " : "", call.args[i]);
        s += word;
    }
    return s + ")";
}

// The table is a member and load() gives the module its address, so the Host must stay where it is
// while a module is loaded.
Host::Host() {
    services_.element_list_query = element_list_query;
    services_.element_list_install = element_list_install;
    services_.element_list_initialize = element_list_initialize;
    services_.element_list_update = element_list_update;
    services_.element_list_generate = element_list_generate;
    services_.element_list_plot = element_list_plot;
    services_.element_list_erase = element_list_erase;
    services_.element_list_kill = element_list_kill;
    // Qualified because inside a member function the bare name would find Host's own
    // mouse_list_install, which cannot go into a table of plain functions.
    services_.mouse_list_install = panelhost::mouse_list_install;
    services_.mouse_list_register = panelhost::mouse_list_register;
    services_.mouse_list_unregister = panelhost::mouse_list_unregister;
    services_.initialize_var = initialize_var;
    services_.lookup_var = lookup_var;
    the_host = this;
}

Host::~Host() {
    // Unloading comes before the_host is cleared, since the module's deinit routine may still call
    // services.
    unload();
    if (the_host == this) the_host = nullptr;
}

// Needs a living Host: the pointer is followed without a test.
Host& Host::current() { return *the_host; }

// True when all size bytes at p lie in the loaded image. The size is compared with the room left,
// not added to the address, so a huge size cannot wrap round. With an image ending at 0x10008000,
// four bytes at 0x10007FFC pass and eight do not. Null fails for sizes above 0, also when nothing
// is loaded.
bool Host::in_module(const void* p, size_t size) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= image_begin_ && a <= image_end_ && size <= image_end_ - a;
}

bool Host::load(const std::string& path, std::string* error) {
    // The earlier module goes first, so it is gone even when the new one fails to load.
    unload();
    auto fail = [&](std::string why) {
        *error = why;
        unload();
        return false;
    };
    module_ = LoadLibraryA(path.c_str());
    if (!module_) return fail("cannot load '" + path + "': " + windows_error(GetLastError()));

    // A module handle is the address the image is mapped at, so its headers can be read there.
    // SizeOfImage is the size in memory, not in the file; image_end_ is one past the last byte.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module_);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const uint8_t*>(module_) + dos->e_lfanew);
    image_begin_ = reinterpret_cast<uintptr_t>(module_);
    image_end_ = image_begin_ + nt->OptionalHeader.SizeOfImage;

    linkage_ = reinterpret_cast<LINKAGE*>(GetProcAddress(module_, "Linkage"));
    import_table_ = reinterpret_cast<IMPORT_TABLE*>(GetProcAddress(module_, "ImportTable"));
    if (!linkage_) return fail("'" + path + "' is not a gauge module: it exports no Linkage record");
    if (!import_table_) return fail("'" + path + "' is not a gauge module: it exports no ImportTable record");
    // An export can be forwarded to another DLL, so a found address need not lie in this module.
    // The records are read after this test.
    if (!in_module(linkage_, sizeof(LINKAGE)) || !in_module(import_table_, sizeof(IMPORT_TABLE)))
        return fail("'" + path + "' has a Linkage or ImportTable record outside the module");

    GAUGEHDR* header = linkage_->gauge_table[0];
    if (!header || !in_module(header, sizeof(GAUGEHDR)))
        return fail("'" + path + "' has a malformed gauge table: its first entry is not a gauge header in the module");
    // Null lies outside the image as well, so a header lacking one of these seven routines is
    // refused.
    const void* routines[] = {reinterpret_cast<void*>(header->query),      reinterpret_cast<void*>(header->install),
                              reinterpret_cast<void*>(header->initialize), reinterpret_cast<void*>(header->update),
                              reinterpret_cast<void*>(header->generate),   reinterpret_cast<void*>(header->draw),
                              reinterpret_cast<void*>(header->kill)};
    for (const void* routine : routines)
        if (!in_module(routine, 1)) return fail("'" + path + "' has a malformed gauge header: a routine lies outside the module");
    // The order matters: the list's first slot must be known to lie in the module before it is
    // read to check the element it points to.
    if (!in_module(header->element_list, sizeof(ELEMENT_HEADER*)) || !in_module(header->element_list[0], sizeof(ELEMENT_HEADER)))
        return fail("'" + path + "' has a malformed gauge header: its element list is not in the module");
    if (!in_module(header->gauge_name, 1)) return fail("'" + path + "' has a malformed gauge header: no gauge name");

    bool filled = false;
    // An entry with id 0 ends the table. The walk does not stop at a match, so a repeated panels
    // entry is filled too.
    for (IMPORT_ENTRY* entry = &import_table_->panels; in_module(entry, sizeof *entry) && entry->import_id != 0; ++entry)
        if (entry->import_id == IMPORT_ID_PANELS) entry->table = &services_, filled = true;
    if (!filled) return fail("'" + path + "' has no panel services entry in its ImportTable");

    // Runs after the services are in place, because the module may call them from here. A module
    // without an init routine is accepted.
    if (linkage_->module_init) linkage_->module_init();
    return true;
}

void Host::unload() {
    if (module_) {
        // The module's code must still be mapped for this call, and the element states still
        // present; hence before FreeLibrary and the clearing below.
        if (linkage_ && linkage_->module_deinit) linkage_->module_deinit();
        FreeLibrary(module_);
    }
    module_ = nullptr;
    linkage_ = nullptr;
    import_table_ = nullptr;
    image_begin_ = image_end_ = 0;
    // Element states are keyed by addresses in the module and own the text buffers it was given,
    // so they cannot carry over to the next one. Variables, logged calls and messages are kept.
    elements_.clear();
    images_.clear();
    mouse_lists_.clear();
    frame_ = Frame{};
}

// A variable that was not set reads as 0, the same as one set to 0.
double Host::var(uint32_t token) const {
    auto it = variables_.find(token);
    return it == variables_.end() ? 0.0 : it->second;
}

void Host::log(const char* service, std::vector<uintptr_t> args) { calls.push_back({service, std::move(args)}); }

void Host::note(std::string message) { messages.push_back(std::move(message)); }

// The services get the first element only; everything else hangs below it in child
// lists, which are walked with bounds so that a broken tree gets a message.
template <typename Visit>
void Host::for_each_element(ELEMENT_HEADER* element, Visit& visit, int depth) {
    // Parents are visited before their children. A return here or below gives up one branch or
    // list, and the caller goes on with the next sibling. An element hung in two places is visited
    // twice, so visitors must bear that.
    if (depth > max_depth) return note("element tree nested too deep; the rest is ignored");
    if (!in_module(element, sizeof(ELEMENT_HEADER))) return note("element list holds an entry outside the module");
    visit(element);
    ELEMENT_HEADER** children = element->next_element;
    for (int i = 0; children; ++i) {
        // The slot itself is checked before it is read, as a list without its null may run up to
        // the image's end.
        if (i == max_list_entries || !in_module(&children[i], sizeof *children))
            return note("child list without its closing null entry");
        if (!children[i]) break;
        for_each_element(children[i], visit, depth + 1);
    }
}

// Returns a record even when the bitmap is missing, with loaded false and size 0 x 0, so callers
// test loaded rather than null.
ImageRecord* Host::load_image(int32_t resource_id, const ELEMENT_HEADER* element) {
    auto image = std::make_unique<ImageRecord>();
    image->resource_id = resource_id;
    image->size = {0, 0};
    image->loaded = false;
    // Resource type 2 is RT_BITMAP. Such a resource starts at the BITMAPINFOHEADER, without the
    // file header of a .bmp.
    HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(resource_id), MAKEINTRESOURCEA(2));
    HGLOBAL data = found ? LoadResource(module_, found) : nullptr;
    const auto* bytes = data ? static_cast<const uint8_t*>(LockResource(data)) : nullptr;
    const DWORD length = found ? SizeofResource(module_, found) : 0;
    if (bytes && length >= sizeof(BITMAPINFOHEADER)) {
        image->dib.assign(bytes, bytes + length);
        BITMAPINFOHEADER info;
        memcpy(&info, bytes, sizeof info);
        // A negative height marks a bitmap stored top row first: -64 gives a size of 64. The sign
        // survives in dib for whoever needs the row order.
        image->size = {info.biWidth, info.biHeight < 0 ? -info.biHeight : info.biHeight};
        image->loaded = true;
    } else {
        char text[128];
        snprintf(text, sizeof text, "module has no bitmap %ld (element at 0x%08" PRIxPTR ")",
                 static_cast<long>(resource_id), reinterpret_cast<uintptr_t>(element));
        note(text);
    }
    // Records are held by pointer, so their addresses stay put as the vector grows. The module
    // keeps such addresses, and mouse_list_install compares against them.
    images_.push_back(std::move(image));
    return images_.back().get();
}

void Host::install_elements(ELEMENT_HEADER* first) {
    auto install_one = [&](ELEMENT_HEADER* element) {
        ElementState& state = elements_[element];
        // A second install starts afresh: the old text buffer is freed and the module gets a new
        // one.
        state = ElementState{};
        switch (element->element_type) {
        case ELEMENT_TYPE_STATIC_IMAGE: {
            auto* image = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(element);
            state.images.push_back(load_image(element->resource_id, element));
            // The state keeps the image in either case, so the Host still finds it when the module
            // sees null.
            image->image = leave_image_pointer_null ? nullptr : state.images[0];
            break;
        }
        case ELEMENT_TYPE_STRING: {
            auto* string = reinterpret_cast<ELEMENT_STRING*>(element);
            // The zeroed part is the module's to write and starts as an empty string. The guard
            // bytes behind it hold a known value, so writing past the end leaves a trace. The
            // state owns the buffer: the pointer given out ends with a kill, reinstall or unload.
            state.text_buffer.reset(new uint8_t[text_buffer_size + text_guard_size]);
            memset(state.text_buffer.get(), 0, text_buffer_size);
            memset(state.text_buffer.get() + text_buffer_size, text_guard_byte, text_guard_size);
            string->text = reinterpret_cast<char*>(state.text_buffer.get());
            break;
        }
        case ELEMENT_TYPE_ICON: {
            auto* icon = reinterpret_cast<ELEMENT_ICON*>(element);
            if (icon->image_count != 2) note("icon with an image count other than 2: only its dark and lit images are used");
            // The dark image is the base ID, the lit one three above it.
            state.images.push_back(load_image(element->resource_id, element));
            state.images.push_back(load_image(element->resource_id + 3, element));
            break;
        }
        default:
            // The empty state made above stays, so a later update passes over this element without
            // calling it uninstalled.
            note("element of unknown type " + std::to_string(element->element_type) + " ignored");
        }
    };
    for_each_element(first, install_one);
}

void Host::update_elements(ELEMENT_HEADER* first) {
    auto update_one = [&](ELEMENT_HEADER* element) {
        auto found = elements_.find(element);
        // Leaves this element alone; the walk still goes on to its children.
        if (found == elements_.end()) return note("update of an element that is not installed: skipped");
        ElementState& state = found->second;
        switch (element->element_type) {
        case ELEMENT_TYPE_STRING: {
            auto* string = reinterpret_cast<ELEMENT_STRING*>(element);
            // A string's callback is handed the value of its first source variable, whereas an
            // icon's callback below gets the icon itself and finds its own values.
            const double value = var(string->source_var[0].token);
            state.value = string->callback ? string->callback(value) : value;
            break;
        }
        case ELEMENT_TYPE_ICON: {
            auto* icon = reinterpret_cast<ELEMENT_ICON*>(element);
            state.value = icon->callback ? icon->callback(icon) : var(icon->source_var.token);
            // The comparison is exact: 0.5 or a NaN is noted and shows image 0, the dark one.
            if (state.value != 0.0 && state.value != 1.0) {
                char text[96];
                snprintf(text, sizeof text, "icon value %g is neither 0 nor 1: shown dark", state.value);
                note(text);
            }
            state.shown_image = state.value == 1.0 ? 1 : 0;
            break;
        }
        default:
            break;
        }
    };
    for_each_element(first, update_one);
}

void Host::kill_elements(ELEMENT_HEADER* first) {
    // The image records stay alive until unload, so an address the module kept from an
    // earlier install never dangles; the element itself is forgotten.
    auto kill_one = [&](ELEMENT_HEADER* element) { elements_.erase(element); };
    for_each_element(first, kill_one);
}

// Lists the elements in the tree whether installed or not, the root first, which gauge_size relies
// on.
std::vector<ELEMENT_HEADER*> Host::elements() {
    std::vector<ELEMENT_HEADER*> all;
    if (!module_) return all;
    auto collect = [&](ELEMENT_HEADER* element) { all.push_back(element); };
    for_each_element(gauge()->element_list[0], collect);
    return all;
}

PIXPOINT Host::gauge_size() {
    const std::vector<ELEMENT_HEADER*> all = elements();
    if (all.empty()) return {0, 0};
    if (const ImageRecord* bg = shown_image(all[0]); bg && bg->loaded) return bg->size;
    // No background bitmap: as large as what lies on it, so that every part still shows.
    PIXPOINT size{1, 1};
    // The axes are judged apart, and a reach beyond 4096 is ignored, not cut down: (5000, 30)
    // leaves the width and can raise the height to 30. A text box of 50 x 12 at (10, 20) needs 60
    // x 32.
    auto reach = [&](int32_t right, int32_t bottom) {
        if (right > size.x && right <= 4096) size.x = right;
        if (bottom > size.y && bottom <= 4096) size.y = bottom;
    };
    for (ELEMENT_HEADER* e : all) {
        if (e->element_type == ELEMENT_TYPE_STRING) {
            const auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
            reach(e->position.x + s->box_size.x, e->position.y + s->box_size.y);
        } else if (const ImageRecord* image = shown_image(e); image && image->loaded) {
            reach(e->position.x + image->size.x, e->position.y + image->size.y);
        } else {
            // An element with no loaded picture still claims 16 x 16 at its position.
            reach(e->position.x + 16, e->position.y + 16);
        }
    }
    for (const MouseList& m : mouse_lists_)
        for (int i = 0; i < max_mouse_entries && in_module(&m.list[i], sizeof(MOUSERECT)); ++i) {
            if (m.list[i].rect_type == MOUSE_RECT_END) break;
            reach(m.list[i].x + m.list[i].width, m.list[i].y + m.list[i].height);
        }
    return size;
}

// Null for an element not installed or already killed. The pointer holds until the element is
// killed or the module unloaded.
ElementState* Host::state(const ELEMENT_HEADER* element) {
    auto found = elements_.find(element);
    return found == elements_.end() ? nullptr : &found->second;
}

ImageRecord* Host::shown_image(const ELEMENT_HEADER* element) {
    ElementState* s = state(element);
    if (!s || s->images.empty()) return nullptr;
    // An index outside the list falls back to image 0; the cast makes a negative one large, so it
    // fails the test too. The image returned may be one that did not load.
    return s->images[static_cast<size_t>(s->shown_image) < s->images.size() ? s->shown_image : 0];
}

void Host::mouse_list_install(MOUSERECT*, GAUGEHDR*, void* image_word) {
    // The address names the size of the image that the boxes are measured in.
    for (const auto& image : images_)
        if (image_word == &image->size) {
            // Copied, so the size no longer depends on the record it came from.
            mouse_image_size_ = image->size;
            return;
        }
    mouse_image_size_ = {0, 0};
    note(image_word ? "mouse list installed with an address that is no image record of this host"
                    : "mouse list installed without an image record");
}

void Host::mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge) {
    // List and gauge together make the identity: the same list under another gauge is a separate
    // entry.
    for (const MouseList& m : mouse_lists_)
        if (m.list == list && m.gauge == gauge) return note("mouse list registered twice: kept once");
    mouse_lists_.push_back({list, gauge});
}

void Host::mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge) {
    for (auto it = mouse_lists_.begin(); it != mouse_lists_.end(); ++it)
        if (it->list == list && it->gauge == gauge) {
            // Erasing invalidates the iterator, so the loop must be left at once. Registration
            // keeps pairs unique, so there is no second match to look for.
            mouse_lists_.erase(it);
            return;
        }
    note("unregister of a mouse list that is not registered: ignored");
}

// Returns the event ids the click sends, in order, or none. Lists are tried in the order they were
// registered, and the first child hit ends the search in all of them.
std::vector<uint32_t> Host::press(int x, int y, MouseButton button, int held_updates) {
    std::vector<uint32_t> sent;
    const uint32_t press_flag = button == MouseButton::left ? MOUSE_EVENT_LEFT_PRESS : MOUSE_EVENT_RIGHT_PRESS;
    for (const MouseList& m : mouse_lists_) {
        if (!in_module(m.list, sizeof(MOUSERECT))) {
            note("registered mouse list is not in the module");
            continue;
        }
        // One flag, not a depth: an end mark closes whatever is open, and children outside a
        // parent are passed over. The parent's own box is not tested.
        bool in_parent = false;
        for (int i = 0; i < max_mouse_entries && in_module(&m.list[i], sizeof(MOUSERECT)); ++i) {
            const MOUSERECT& r = m.list[i];
            if (r.rect_type == MOUSE_RECT_END) break;
            if (r.rect_type == MOUSE_RECT_PARENT) in_parent = true;
            if (r.rect_type == MOUSE_RECT_END_PARENT) in_parent = false;
            if (r.rect_type != MOUSE_RECT_CHILD || !in_parent) continue;
            // Right and bottom edges are outside: x = 10 with width 20 takes 10 to 29, so
            // adjoining boxes do not share a pixel.
            const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            if (!inside) continue;
            // The first child under the pointer takes the press.
            if (r.event_flags & press_flag) {
                // Sent once for the press, then once more per held update if the area repeats:
                // three held updates give four ids.
                sent.push_back(r.event_id);
                if (r.event_flags & MOUSE_EVENT_REPEAT_WHILE_DOWN)
                    for (int held = 0; held < held_updates; ++held) sent.push_back(r.event_id);
            }
            // Reached also when the area does not take this button, so it hides areas later in the
            // list from the click.
            return sent;
        }
    }
    return sent;
}

}  // namespace panelhost
