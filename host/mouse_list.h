// Part of the installed gauge.
// Mouse lists: the one walker over a registered list's entries, bounded by the image
// and by 256 entries, and the one hit test, which press, click, the overlay and
// inspect all use. A child area counts only inside its parent's entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_records.h"
#include "module_map.h"

namespace panelhost {

inline constexpr int max_mouse_entries = 256;

enum class MouseButton { left, right };

// The stand-in's own flag for a right-button press; the gauges set none.
inline constexpr uint32_t MOUSE_EVENT_RIGHT_PRESS = 1u << 31;

struct MouseList {
    MOUSERECT* list;
    GAUGEHDR* gauge;
};

// One entry as the walker gives it: its index in the list and whether it lies in a
// parent's entries.
struct MouseEntry {
    int index;
    const MOUSERECT* rect;
    bool in_parent;
};

// Visits each entry up to and including the end record; returns "" or what cut the
// walk short ("mouse list has no end record within 256 entries").
std::string walk_mouse_list(const ModuleMap& image, const MOUSERECT* list, const std::function<void(const MouseEntry&)>& visit);

struct MouseHit {
    bool found = false;
    int list = -1;   // index among the registered lists
    int entry = -1;  // index in that list
    MOUSERECT rect{};
};

// The first child area, inside a parent, that holds (x, y).
MouseHit hit_test(const ModuleMap& image, const std::vector<MouseList>& lists, int x, int y);

}  // namespace panelhost
