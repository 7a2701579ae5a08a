// The altitude-select gauge: a red eight-character readout of the selected altitude over
// a black face, and a knob whose halves send the host two key events.
#include "module_frame.h"
#include "readout_text.h"
#include "user32.h"

extern GAUGEHDR altitude_gauge_header;

// The host's number, as it lies among the callback's arguments: 4-byte aligned. Declared
// so, the callback reads it in place; a plain double would first be copied to an 8-byte
// aligned slot, through an x87 register.
typedef double __attribute__((aligned(4))) stack_double;
double HOSTCALL altitude_readout_cb(stack_double value);

constinit FAILURE_RECORD altitude_failure_list[] = {
    {1, 0, 0},
    {7, 0, 0},
    failure_list_end,
};

constinit ELEMENT_STRING altitude_readout = {
    {ELEMENT_TYPE_STRING, -1, {73, 40}, {}, &altitude_gauge_header, 0, nullptr, altitude_failure_list, 6, {}},
    {host_var(109), host_var(335), host_var(0)},
    {},
    altitude_readout_cb,
    nullptr,  // the host's text buffer
    0,
    {371, 64},
    {},
    0x000000FF,  // red text
    0x00000000,  // on black
    0x00FFFFFF,  // highlight white
    {},
    "Quartz",
    400,   // FW_NORMAL
    1,     // DEFAULT_CHARSET
    0x25,  // DT_CENTER | DT_VCENTER | DT_SINGLELINE
    8,
    {},
};

constinit ELEMENT_HEADER* altitude_child_list[] = {&altitude_readout.header, nullptr};

constinit ELEMENT_STATIC_IMAGE altitude_background = {
    {ELEMENT_TYPE_STATIC_IMAGE, 0x1000, {0, 0}, {}, &altitude_gauge_header, 0, altitude_child_list, nullptr, 5, {}},
    nullptr,  // the host's image record, stored during install
    {},
};

constinit ELEMENT_HEADER* altitude_element_list[] = {&altitude_background.header, nullptr};

constinit MOUSERECT knob_mouse_rects[] = {
    {MOUSE_RECT_PARENT, 0, 0, 0, 0, -1, 0xA405, 0, 0, {}},
    {MOUSE_RECT_CHILD, 392, 118, 47, 83, 2, 0, MOUSE_EVENT_LEFT_PRESS | MOUSE_EVENT_REPEAT_WHILE_DOWN, 0x10165, {}},
    {MOUSE_RECT_CHILD, 439, 118, 47, 83, 1, 0, MOUSE_EVENT_LEFT_PRESS | MOUSE_EVENT_REPEAT_WHILE_DOWN, 0x10164, {}},
    {MOUSE_RECT_END_PARENT, 0, 0, 0, 0, -1, 0, 0, 0, {}},
    {MOUSE_RECT_END, 0, 0, 0, 0, -1, 0, 0, 0, {}},
};

// The number handed back, on the x87 unit as if the argument had been loaded: a
// signalling NaN made quiet, a subnormal the same number, anything else itself. Loaded
// in place, but for the two kinds whose load would raise, which are built from the bits
// as an 80-bit number and loaded so (see x87_extended_of_bits). Elsewhere the argument
// itself, bit for bit.
static double handed_back(const stack_double& value, uint64_t bits) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
    double result;
    if (x87_load_raises(bits)) {
        const X87Extended extended = x87_extended_of_bits(bits);
        __asm__ volatile("fldt %1" : "=t"(result) : "m"(extended));
    } else {
        __asm__ volatile("fldl %1" : "=t"(result) : "m"(value));
    }
    return result;
#else
    (void)bits;
    return value;
#endif
}

double HOSTCALL altitude_readout_cb(stack_double value) {
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    // A host may bring the element up to date before it has set its buffer.
    char* buffer = altitude_readout.text;
    if (buffer) {
        const ReadoutText text = readout_text_of_bits(bits);
        wsprintfA(buffer, text.format, text.number);
    }
    return handed_back(value, bits);
}

void HOSTCALL gauge_query() { panel()->element_list_query(altitude_gauge_header.element_list[0]); }

void HOSTCALL gauge_install(uint32_t install_arg) {
    panel()->element_list_install(altitude_element_list[0], install_arg);
    // The host has just stored its image record of the background; the mouse list gets
    // the address of that record's second word, or null if the host stored none.
    char* image = static_cast<char*>(altitude_background.image);
    panel()->mouse_list_install(knob_mouse_rects, &altitude_gauge_header, image ? image + 4 : nullptr);
    panel()->mouse_list_register(knob_mouse_rects, &altitude_gauge_header);
}

void HOSTCALL gauge_initialize() { panel()->element_list_initialize(altitude_element_list[0]); }
void HOSTCALL gauge_update() { panel()->element_list_update(altitude_element_list[0]); }
void HOSTCALL gauge_generate(uint32_t generate_arg) {
    panel()->element_list_generate(altitude_element_list[0], generate_arg);
}
void HOSTCALL gauge_draw() { panel()->element_list_plot(altitude_element_list[0]); }

void HOSTCALL gauge_kill() {
    panel()->element_list_kill(altitude_element_list[0]);
    panel()->mouse_list_unregister(knob_mouse_rects, &altitude_gauge_header);
}

constinit GAUGEHDR altitude_gauge_header = {
    610,
    "vexa_century_autopilot_altitude_select",
    altitude_element_list,
    gauge_query,
    gauge_install,
    gauge_initialize,
    gauge_update,
    gauge_generate,
    gauge_draw,
    gauge_kill,
    0,
    40,  // millimetres wide
    {},
};

MODULE_LINKAGE(altitude_gauge_header);
