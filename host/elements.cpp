// InstalledGauge: the element tree, one bounded walk that every caller uses, and what
// the host keeps for each element from install to kill.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "panel.h"

namespace panelhost {
namespace {

// The first element is depth 0 and only a depth above this is refused, so a tree may have nine
// levels, 0 to 8.
constexpr int max_depth = 8;
// Shared by failure lists and child lists. Indices 0 to 255 are looked at, so a list holds at most
// 255 real entries plus its closing one.
constexpr int max_list_entries = 256;

// An unknown type gets the header's size, the part that the tree walk has already found readable,
// so element_usable can check such an element too.
size_t record_size(uint32_t type) {
    switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return sizeof(ELEMENT_STATIC_IMAGE);
    case ELEMENT_TYPE_STRING: return sizeof(ELEMENT_STRING);
    case ELEMENT_TYPE_ICON: return sizeof(ELEMENT_ICON);
    default: return sizeof(ELEMENT_HEADER);
    }
}

const char* kind(uint32_t type) {
    switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return "static image";
    case ELEMENT_TYPE_STRING: return "string";
    case ELEMENT_TYPE_ICON: return "icon";
    default: return "element";
    }
}

}  // namespace

// Returns an empty string when the list is absent or properly closed, otherwise the problem as
// text for the caller to report. Entries are visited as they are found, so a visitor may already
// have seen some of them when a problem comes back. The element's header must be readable, which
// holds for elements that come from element_tree.
std::string walk_failure_list(const ModuleMap& map, const ELEMENT_HEADER* element,
                              const std::function<void(const FAILURE_RECORD&)>& visit) {
    const FAILURE_RECORD* list = element->failure_list;
    for (int i = 0; list; ++i) {
        if (i == max_list_entries)
            return "failure list of the element at " + map.describe(element) + " has no zero entry within " +
                   std::to_string(max_list_entries) + " entries";
        // Each entry is checked before its key is read, since the end of the list is known only
        // once the zero key is found.
        if (!map.readable(&list[i], sizeof *list))
            return "failure list of the element at " + map.describe(element) + " runs off the module's section";
        if (!list[i].failure_key) break;
        visit(list[i]);
    }
    return "";
}

// The services get the first element only; everything else hangs below it in child
// lists, walked depth first with bounds, so that a broken tree gets an error.
std::vector<ElementNode> InstalledGauge::element_tree(ELEMENT_HEADER* first) {
    // Nodes stand in preorder, each with the index of its parent. A root with children A and B,
    // where A has a child C, gives root (-1), A (0), C (1), B (0). When the walk stops at a
    // violation, the nodes gathered up to then are still returned.
    std::vector<ElementNode> nodes;
    struct Walk {
        InstalledGauge& gauge;
        std::vector<ElementNode>& nodes;
        bool visit(ELEMENT_HEADER* e, int depth, int parent) {
            if (depth > max_depth) return gauge.violation("element tree nested deeper than " + std::to_string(max_depth) + " lists"), false;
            if (!gauge.map().readable(e, sizeof(ELEMENT_HEADER)))
                return gauge.violation("element list holds an entry at " + gauge.map().describe(e) + ", outside the module"), false;
            // This also ends cycles: a child list that leads back to an ancestor meets an element
            // already in nodes. The search is linear for each element.
            for (const ElementNode& seen : nodes)
                if (seen.element == e) return gauge.violation("element tree holds the element at " + gauge.map().describe(e) + " twice"), false;
            // Taken before the push, so it is this element's own position. Children keep an index
            // and not a pointer, because nodes may move its storage as it grows.
            const int index = int(nodes.size());
            nodes.push_back({e, parent});
            ELEMENT_HEADER** children = e->next_element;
            for (int i = 0; children; ++i) {
                if (i == max_list_entries || !gauge.map().readable(&children[i], sizeof *children))
                    return gauge.violation("child list of the element at " + gauge.map().describe(e) +
                                          " has no closing null entry within its section or " + std::to_string(max_list_entries) + " entries"),
                           false;
                if (!children[i]) break;
                // A false passes up through every level, so one violation ends the whole walk and
                // not just this branch.
                if (!visit(children[i], depth + 1, index)) return false;
            }
            return true;
        }
    };
    if (first) Walk{*this, nodes}.visit(first, 0, -1);
    return nodes;
}

std::vector<ELEMENT_HEADER*> InstalledGauge::elements_of(ELEMENT_HEADER* first) {
    std::vector<ELEMENT_HEADER*> all;
    for (const ElementNode& node : element_tree(first)) all.push_back(node.element);
    return all;
}

// Walks the header's tree afresh on each call and looks at no install state, so the result can
// include elements that have no ElementState.
std::vector<ELEMENT_HEADER*> InstalledGauge::elements() {
    return elements_of(header()->element_list[0]);
}

// Reads element_type before any check of its own, so the header must already be known readable;
// elements from element_tree meet that. The full record, longer than the header for known types,
// is checked here.
bool InstalledGauge::element_usable(const char* service, ELEMENT_HEADER* e, bool host_writes) {
    const size_t size = record_size(e->element_type);
    if (!map().readable(e, size)) {
        violation(std::string(service) + ": the " + kind(e->element_type) + " record at " + map().describe(e) + " (" +
                  std::to_string(size) + " bytes) runs off the module's image or section");
        return false;
    }
    // Icons are exempt because install_elements keeps their images in ElementState alone and
    // writes nothing into the record.
    if (host_writes && e->element_type != ELEMENT_TYPE_ICON && !map().writable(e, size)) {
        violation(std::string(service) + ": the " + kind(e->element_type) + " record at " + map().describe(e) +
                  " lies in read-only data, where the host must store its " +
                  (e->element_type == ELEMENT_TYPE_STRING ? "text" : "image") + " pointer");
        return false;
    }
    return true;
}

// A problem is only noted, and whatever record came back is still returned. Users of the image
// therefore test both the pointer and its loaded flag, as gauge_size does.
ImageRecord* InstalledGauge::load_image(int32_t resource_id, const ELEMENT_HEADER* element) {
    std::string problem;
    ImageRecord* image = module_.image_record(resource_id, element, &problem);
    if (!problem.empty()) note(problem);
    return image;
}

// Stops at the first element that is not usable; those before it stay installed. Each usable
// element gets its state here, and static images and strings also get a pointer written into the
// module's own record.
void InstalledGauge::install_elements(ELEMENT_HEADER* first) {
    for (ELEMENT_HEADER* element : elements_of(first)) {
        if (!element_usable("element_list_install", element, true)) return;
        ElementState& state = elements_[element];
        // A second install starts from nothing. Without this, images would grow and images[0]
        // would still be the record from the earlier install.
        state = ElementState{};
        switch (element->element_type) {
        case ELEMENT_TYPE_STATIC_IMAGE: {
            auto* image = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(element);
            state.images.push_back(load_image(element->resource_id, element));
            // The option changes only what the module sees; state.images keeps the record, so
            // shown_image still finds it.
            image->image = panel_.options.leave_image_pointer_null ? nullptr : state.images[0];
            break;
        }
        case ELEMENT_TYPE_STRING: {
            auto* string = reinterpret_cast<ELEMENT_STRING*>(element);
            // The extra byte is for the closing zero: a char_count of 12 gives 13 bytes. A nonzero
            // option replaces that size, and the limit below applies to either.
            state.text_size = panel_.options.text_buffer_size ? panel_.options.text_buffer_size : size_t(string->char_count) + 1;
            if (state.text_size > max_text_buffer_size) {
                note("string at " + map().describe(element) + " declares " + std::to_string(string->char_count) +
                     " characters: its text buffer holds the host's most, " + std::to_string(max_text_buffer_size) + " bytes");
                state.text_size = max_text_buffer_size;
            }
            // The guard lies behind text_size and is not counted in it. The text part is zeroed so
            // that the string reads as empty until the module writes, and the guard gets a fixed
            // byte so that a write past the end leaves a trace.
            state.text_buffer.reset(new uint8_t[state.text_size + text_guard_size]);
            memset(state.text_buffer.get(), 0, state.text_size);
            memset(state.text_buffer.get() + state.text_size, text_guard_byte, text_guard_size);
            // The module writes straight into this buffer, but ElementState owns it: the pointer
            // is good until the element is killed or installed again.
            string->text = reinterpret_cast<char*>(state.text_buffer.get());
            break;
        }
        case ELEMENT_TYPE_ICON: {
            auto* icon = reinterpret_cast<ELEMENT_ICON*>(element);
            if (icon->image_count != 2) note("icon with an image count other than 2: only its dark and lit images are used");
            // The dark image is the base ID, the lit one three above it.
            state.images.push_back(load_image(element->resource_id, element));
            // Pushed second so that index 1 is the lit image, as update_elements expects when it
            // sets shown_image. A base ID of 20 loads 20 and 23.
            state.images.push_back(load_image(element->resource_id + 3, element));
            break;
        }
        default:
            note("element of unknown type " + std::to_string(element->element_type) + " ignored");
        }
        // The empty visitor makes this a pure check of the list's bounds. A bad list is noted, but
        // the element stays installed.
        if (std::string problem = walk_failure_list(map(), element, [](const FAILURE_RECORD&) {}); !problem.empty()) note(problem);
    }
}

void InstalledGauge::update_elements(ELEMENT_HEADER* first) {
    for (ELEMENT_HEADER* element : elements_of(first)) {
        auto found = elements_.find(element);
        if (found == elements_.end()) {
            note("update of an element that is not installed: skipped");
            continue;
        }
        // Used again after the callback returns, so the entry must outlive the call; that rests on
        // a kill from inside a callback being refused.
        ElementState& state = found->second;
        switch (element->element_type) {
        case ELEMENT_TYPE_STRING: {
            auto* string = reinterpret_cast<ELEMENT_STRING*>(element);
            const uint32_t token = string->source_var[0].token;
            if (token) tokens_read_.insert(token);
            const double value = panel_.var(token);
            // One byte is enough to tell whether the address lies in the module. A bad callback
            // ends the whole update, so later elements keep their earlier values.
            if (string->callback && !map().readable(reinterpret_cast<const void*>(string->callback), 1))
                return violation("element_list_update: the string at " + map().describe(element) + " has a callback outside the module");
            // Has to be a named local: a temporary would be gone at the end of this statement,
            // before the callback runs.
            const InnerCall named(module_.caller(), "string", reinterpret_cast<const void*>(string->callback), element);
            state.value = string->callback ? string->callback(value) : value;
            break;
        }
        case ELEMENT_TYPE_ICON: {
            auto* icon = reinterpret_cast<ELEMENT_ICON*>(element);
            if (icon->callback && !map().readable(reinterpret_cast<const void*>(icon->callback), 1))
                return violation("element_list_update: the icon at " + map().describe(element) + " has a callback outside the module");
            if (icon->source_var.token) tokens_read_.insert(icon->source_var.token);
            const InnerCall named(module_.caller(), "icon", reinterpret_cast<const void*>(icon->callback), element);
            // Unlike a string's callback, which is handed the variable's value, an icon's gets the
            // icon itself; the variable is read here only when there is no callback.
            state.value = icon->callback ? icon->callback(icon) : panel_.var(icon->source_var.token);
            // NaN is caught as well, since it compares unequal to both numbers. The value is kept
            // as it is, and only the choice of image below falls back to dark.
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
        // A callback that killed the tree under the walk has been refused; the walk goes on.
    }
}

// Follows the tree as it is now: an element that the module has unhooked since install is not
// reached and keeps its state. Erasing a state also frees its text buffer.
void InstalledGauge::kill_elements(ELEMENT_HEADER* first) {
    // The image records stay alive until unload, so an address the module kept from an
    // earlier install never dangles; the element itself is forgotten.
    for (ELEMENT_HEADER* element : elements_of(first)) elements_.erase(element);
}

ElementState* InstalledGauge::state(const ELEMENT_HEADER* element) {
    auto found = elements_.find(element);
    return found == elements_.end() ? nullptr : &found->second;
}

// Null when the element is not installed or has no images. An index outside the list falls back to
// 0; the cast turns a negative one into a huge number, so it does too.
ImageRecord* InstalledGauge::shown_image(const ELEMENT_HEADER* element) {
    ElementState* s = state(element);
    if (!s || s->images.empty()) return nullptr;
    return s->images[static_cast<size_t>(s->shown_image) < s->images.size() ? s->shown_image : 0];
}

// Stops at the first zero or at the limit, so the text needs no closing zero and the guard bytes
// are never read. With a 13-byte buffer, a char_count of 12 gives a limit of 12, and one raised
// later to 500 gives 13.
std::string InstalledGauge::text_of(const ELEMENT_STRING* string) {
    ElementState* s = state(&string->header);
    if (!s || !s->text_buffer) return "";
    const char* text = reinterpret_cast<const char*>(s->text_buffer.get());
    // Bounded by the buffer first: the count is the module's to change at any time.
    const size_t limit = std::min<size_t>(string->char_count, s->text_size);
    size_t length = 0;
    while (length < limit && text[length]) ++length;
    return std::string(text, length);
}

// The tree's first element serves as the background, and its loaded image alone decides the size.
// Only without one is the size built up from the other parts.
PIXPOINT InstalledGauge::gauge_size() {
    const std::vector<ELEMENT_HEADER*> all = elements();
    if (all.empty()) return {0, 0};
    if (const ImageRecord* bg = shown_image(all[0]); bg && bg->loaded) return bg->size;
    // No background bitmap: as large as what lies on it, so that every part still shows.
    PIXPOINT size{1, 1};
    // Sums come in 64 bits so that a wild position cannot wrap round. An edge beyond
    // max_bitmap_side is ignored and not clamped, so one stray element does not blow up the gauge;
    // the two axes are judged separately.
    auto reach = [&](int64_t right, int64_t bottom) {
        if (right > size.x && right <= max_bitmap_side) size.x = int32_t(right);
        if (bottom > size.y && bottom <= max_bitmap_side) size.y = int32_t(bottom);
    };
    for (ELEMENT_HEADER* e : all) {
        // The record is checked again because elements() also returns elements that never passed
        // through install_elements.
        if (e->element_type == ELEMENT_TYPE_STRING && map().readable(e, sizeof(ELEMENT_STRING))) {
            const auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
            reach(int64_t(e->position.x) + s->box_size.x, int64_t(e->position.y) + s->box_size.y);
        } else if (const ImageRecord* image = shown_image(e); image && image->loaded) {
            reach(int64_t(e->position.x) + image->size.x, int64_t(e->position.y) + image->size.y);
        } else {
            // Without a usable size an element counts as 16 by 16, so one at (40, 10) reaches to
            // (56, 26).
            reach(int64_t(e->position.x) + 16, int64_t(e->position.y) + 16);
        }
    }
    for (const MouseList& m : mouse_lists_)
        walk_mouse_list(map(), m.list, [&](const MouseEntry& e) {
            if (e.rect->rect_type != MOUSE_RECT_END) reach(int64_t(e.rect->x) + e.rect->width, int64_t(e.rect->y) + e.rect->height);
        });
    return size;
}

}  // namespace panelhost
