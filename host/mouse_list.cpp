// Mouse lists: the walker and the hit test, and what an installed gauge does with the
// lists it registers.
#include "mouse_list.h"

#include "installed_gauge.h"

namespace panelhost {

// Walks registered mouse lists inside the module's memory and turns a pointer position into the
// key events a gauge sends. Registration walks a list once to note its faults, and hit_test()
// walks the lists again for every query, so it sees the records as they are then. The order of
// registration decides which list wins where areas overlap.
std::string walk_mouse_list(const ModuleMap& image, const MOUSERECT* list, const std::function<void(const MouseEntry&)>& visit) {
    bool in_parent = false;
    for (int i = 0; i < max_mouse_entries; ++i) {
        const MOUSERECT* r = list + i;
        // Checked entry by entry before the record is read, because the list carries no length.
        if (!image.readable(r, sizeof *r))
            return i == 0 ? "mouse list at " + image.describe(list) + " is not in the module"
                          : "mouse list runs off its section after " + std::to_string(i) + " entries without an end record";
        // Set before the visit and cleared after it, so the parent and end-parent records
        // themselves count as inside. It is a flag, not a depth: one end-parent record closes
        // however many parents came before.
        if (r->rect_type == MOUSE_RECT_PARENT) in_parent = true;
        visit({i, r, in_parent});
        if (r->rect_type == MOUSE_RECT_END) return "";
        if (r->rect_type == MOUSE_RECT_END_PARENT) in_parent = false;
    }
    return "mouse list has no end record within " + std::to_string(max_mouse_entries) + " entries";
}

MouseHit hit_test(const ModuleMap& image, const std::vector<MouseList>& lists, int x, int y) {
    MouseHit hit;
    for (size_t l = 0; l < lists.size() && !hit.found; ++l)
        walk_mouse_list(image, lists[l].list, [&](const MouseEntry& e) {
            const MOUSERECT& r = *e.rect;
            // The visitor cannot stop the walk, so entries after the first hit are skipped here.
            if (hit.found || r.rect_type != MOUSE_RECT_CHILD || !e.in_parent) return;
            // Right and bottom edges are outside: x 10 with width 20 takes 10 to 29. The sums are
            // made in 64 bits so that they cannot overflow.
            if (int64_t(x) >= r.x && int64_t(x) < int64_t(r.x) + r.width && int64_t(y) >= r.y && int64_t(y) < int64_t(r.y) + r.height) {
                hit.found = true;
                hit.list = int(l);
                hit.entry = e.index;
                hit.rect = r;
            }
        });
    return hit;
}

}  // namespace panelhost

// What an installed gauge does with the lists it registers.
namespace panelhost {

void InstalledGauge::mouse_list_install(MOUSERECT*, void* image_word) {
    // The address names the size of the image that the boxes are measured in.
    if (image_word && module_.record_with_size_at(image_word)) return;
    note(image_word ? "mouse list installed with an address that is no image record of this host"
                    : "mouse list installed without an image record");
}

void InstalledGauge::mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge) {
    for (const MouseList& m : mouse_lists_)
        if (m.list == list && m.gauge == gauge) return note("mouse list registered twice: kept once");
    if (!map().readable(list, sizeof *list))
        return violation("mouse_list_register: the mouse list at " + map().describe(list) + " is not in the module");
    // A list cut short is noted but still registered; its entries before the cut can be hit.
    if (std::string problem = walk_mouse_list(map(), list, [](const MouseEntry&) {}); !problem.empty()) note(problem);
    mouse_lists_.push_back({list, gauge});
}

void InstalledGauge::mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge) {
    for (auto it = mouse_lists_.begin(); it != mouse_lists_.end(); ++it)
        if (it->list == list && it->gauge == gauge) {
            // erase() invalidates the iterator, so the loop must end here.
            mouse_lists_.erase(it);
            return;
        }
    note("unregister of a mouse list that is not registered: ignored");
}

MouseHit InstalledGauge::hit(int x, int y) const { return hit_test(map(), mouse_lists_, x, y); }

std::vector<uint32_t> InstalledGauge::press(int x, int y, MouseButton button, int held_updates) {
    std::vector<uint32_t> sent;
    const uint32_t press_flag = button == MouseButton::left ? MOUSE_EVENT_LEFT_PRESS : MOUSE_EVENT_RIGHT_PRESS;
    // The first child under the pointer takes the press.
    const MouseHit h = hit(x, y);
    // An area that does not take this button sends nothing, and no area beneath it is tried.
    if (h.found && (h.rect.event_flags & press_flag)) {
        sent.push_back(h.rect.event_id);
        // The repeats come on top of the press itself: held_updates 3 gives four events in all.
        if (h.rect.event_flags & MOUSE_EVENT_REPEAT_WHILE_DOWN)
            for (int held = 0; held < held_updates; ++held) sent.push_back(h.rect.event_id);
    }
    return sent;
}

}  // namespace panelhost
