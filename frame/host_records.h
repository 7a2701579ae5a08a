// The host panel system's record kinds and its panel service table, as the host's
// 32-bit C compiler lays them out by default: 32-bit words, pointers of 32 bits, and
// 64-bit floats on 8-byte boundaries. The modules and the host stand-in share this file.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every gauge routine, value callback and panel service takes its arguments on the
// stack and removes them itself.
#if defined(_WIN32)
#define HOSTCALL __stdcall
#else
#define HOSTCALL
#endif

struct GAUGEHDR;
struct ELEMENT_HEADER;
struct MOUSERECT;
struct MODULE_VAR;
struct PANELS;

struct PIXPOINT {
    int32_t x;
    int32_t y;
};

struct FAILURE_RECORD {
    uint32_t failure_key;  // 0 ends a failure list
    uint32_t action;
    uint32_t reserved;
};

struct MODULE_VAR {
    uint32_t token;  // host token naming a simulator variable; 0 for none
    uint32_t reserved1[2];
    double value;  // stored by the host in initialize_var and lookup_var
    uint64_t reserved2;
};

enum : uint32_t {
    ELEMENT_TYPE_STATIC_IMAGE = 0,
    ELEMENT_TYPE_STRING = 2,
    ELEMENT_TYPE_ICON = 4,
};

// The fifteen words that open every element record.
struct ELEMENT_HEADER {
    uint32_t element_type;
    int32_t resource_id;  // -1: no bitmap
    PIXPOINT position;
    uint32_t reserved1[4];
    GAUGEHDR* gauge_header;
    uint32_t reserved2;
    ELEMENT_HEADER** next_element;  // child list, null-ended; null for none
    FAILURE_RECORD* failure_list;   // null for none
    uint32_t image_flags;
    uint32_t reserved3[2];
};

struct ELEMENT_STATIC_IMAGE {
    ELEMENT_HEADER header;
    void* image;  // the host's image record of the bitmap, stored during install
    uint32_t reserved4[4];
};

typedef double(HOSTCALL* STRING_CALLBACK)(double value);

struct ELEMENT_STRING {
    ELEMENT_HEADER header;
    MODULE_VAR source_var[3];
    uint32_t reserved4[9];
    STRING_CALLBACK callback;
    char* text;  // the host's text buffer, set before the callback first runs
    uint32_t reserved5;
    PIXPOINT box_size;
    uint32_t reserved6[2];
    uint32_t text_colour;  // 0x00BBGGRR
    uint32_t background_colour;
    uint32_t highlight_colour;
    uint32_t reserved7[7];
    char font_face[32];
    uint32_t font_weight;
    uint32_t char_set;
    uint32_t draw_text_flags;
    uint32_t char_count;
    uint32_t reserved8[4];
};

// The host passes one 32-bit argument, which the gauges do not read.
typedef double(HOSTCALL* ICON_CALLBACK)(void* element);

struct ELEMENT_ICON {
    ELEMENT_HEADER header;
    MODULE_VAR source_var;
    ICON_CALLBACK callback;
    uint32_t reserved4[5];
    uint32_t image_count;
    uint32_t reserved5[5];
};

enum : uint32_t {
    MOUSE_RECT_END = 0,
    MOUSE_RECT_PARENT = 1,
    MOUSE_RECT_CHILD = 2,
    MOUSE_RECT_END_PARENT = 3,
};

enum : uint32_t {
    MOUSE_EVENT_REPEAT_WHILE_DOWN = 1u << 21,
    MOUSE_EVENT_LEFT_PRESS = 1u << 29,
};

struct MOUSERECT {
    uint32_t rect_type;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t cursor;  // -1: none
    uint32_t help_id;
    uint32_t event_flags;
    uint32_t event_id;
    uint32_t reserved[2];
};

typedef void(HOSTCALL* QUERY_ROUTINE)();
typedef void(HOSTCALL* INSTALL_ROUTINE)(uint32_t install_arg);
typedef void(HOSTCALL* INITIALIZE_ROUTINE)();
typedef void(HOSTCALL* UPDATE_ROUTINE)();
typedef void(HOSTCALL* GENERATE_ROUTINE)(uint32_t generate_arg);
typedef void(HOSTCALL* DRAW_ROUTINE)();
typedef void(HOSTCALL* KILL_ROUTINE)();

struct GAUGEHDR {
    uint32_t header_version;
    const char* gauge_name;
    ELEMENT_HEADER** element_list;
    QUERY_ROUTINE query;
    INSTALL_ROUTINE install;
    INITIALIZE_ROUTINE initialize;
    UPDATE_ROUTINE update;
    GENERATE_ROUTINE generate;
    DRAW_ROUTINE draw;
    KILL_ROUTINE kill;
    uint32_t reserved1;
    uint32_t width_mm;  // default width in millimetres
    uint32_t reserved2[10];
};

typedef void(HOSTCALL* MODULE_HOOK)();

struct LINKAGE {
    uint32_t module_id;
    MODULE_HOOK module_init;
    MODULE_HOOK module_deinit;
    uint32_t flags;
    uint32_t priority;
    uint32_t version;
    GAUGEHDR* gauge_table[2];  // null-ended
};

enum : uint32_t { IMPORT_ID_PANELS = 0x0F };

struct IMPORT_ENTRY {
    uint32_t import_id;
    PANELS* table;
};

struct IMPORT_TABLE {
    IMPORT_ENTRY panels;  // the host stores its service table here
    IMPORT_ENTRY end;
};

// The panel service table: routine addresses by slot offset. Slots the gauges never
// call are left as unnamed words.
struct PANELS {
    void* unused_00[24];
    void(HOSTCALL* element_list_query)(ELEMENT_HEADER* first);
    void(HOSTCALL* element_list_install)(ELEMENT_HEADER* first, uint32_t install_arg);
    void(HOSTCALL* element_list_initialize)(ELEMENT_HEADER* first);
    void(HOSTCALL* element_list_update)(ELEMENT_HEADER* first);
    void(HOSTCALL* element_list_generate)(ELEMENT_HEADER* first, uint32_t generate_arg);
    void(HOSTCALL* element_list_plot)(ELEMENT_HEADER* first);
    void(HOSTCALL* element_list_erase)(ELEMENT_HEADER* first);
    void(HOSTCALL* element_list_kill)(ELEMENT_HEADER* first);
    void(HOSTCALL* mouse_list_install)(MOUSERECT* list, GAUGEHDR* gauge, void* image_record_word);
    void(HOSTCALL* mouse_list_register)(MOUSERECT* list, GAUGEHDR* gauge);
    void(HOSTCALL* mouse_list_unregister)(MOUSERECT* list, GAUGEHDR* gauge);
    void* unused_8c[3];
    void(HOSTCALL* initialize_var)(MODULE_VAR* var);
    void* unused_9c;
    void(HOSTCALL* lookup_var)(MODULE_VAR* var);
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PIXPOINT) == 8);
static_assert(sizeof(FAILURE_RECORD) == 12);
static_assert(sizeof(MODULE_VAR) == 32 && alignof(MODULE_VAR) == 8);
static_assert(offsetof(MODULE_VAR, value) == 16 && offsetof(MODULE_VAR, reserved2) == 24);

static_assert(sizeof(ELEMENT_HEADER) == 60);
static_assert(offsetof(ELEMENT_HEADER, resource_id) == 4);
static_assert(offsetof(ELEMENT_HEADER, position) == 8);
static_assert(offsetof(ELEMENT_HEADER, gauge_header) == 32);
static_assert(offsetof(ELEMENT_HEADER, next_element) == 40);
static_assert(offsetof(ELEMENT_HEADER, failure_list) == 44);
static_assert(offsetof(ELEMENT_HEADER, image_flags) == 48);

static_assert(sizeof(ELEMENT_STATIC_IMAGE) == 80);
static_assert(offsetof(ELEMENT_STATIC_IMAGE, image) == 60);

static_assert(sizeof(ELEMENT_STRING) == 328);
static_assert(offsetof(ELEMENT_STRING, source_var) == 64);
static_assert(offsetof(ELEMENT_STRING, reserved4) == 160);
static_assert(offsetof(ELEMENT_STRING, callback) == 196);
static_assert(offsetof(ELEMENT_STRING, text) == 200);
static_assert(offsetof(ELEMENT_STRING, box_size) == 208);
static_assert(offsetof(ELEMENT_STRING, text_colour) == 224);
static_assert(offsetof(ELEMENT_STRING, background_colour) == 228);
static_assert(offsetof(ELEMENT_STRING, highlight_colour) == 232);
static_assert(offsetof(ELEMENT_STRING, font_face) == 264);
static_assert(offsetof(ELEMENT_STRING, font_weight) == 296);
static_assert(offsetof(ELEMENT_STRING, char_set) == 300);
static_assert(offsetof(ELEMENT_STRING, draw_text_flags) == 304);
static_assert(offsetof(ELEMENT_STRING, char_count) == 308);

static_assert(sizeof(ELEMENT_ICON) == 144);
static_assert(offsetof(ELEMENT_ICON, source_var) == 64);
static_assert(offsetof(ELEMENT_ICON, callback) == 96);
static_assert(offsetof(ELEMENT_ICON, image_count) == 120);

static_assert(sizeof(MOUSERECT) == 44);
static_assert(offsetof(MOUSERECT, cursor) == 20);
static_assert(offsetof(MOUSERECT, event_flags) == 28);
static_assert(offsetof(MOUSERECT, event_id) == 32);

static_assert(sizeof(GAUGEHDR) == 88);
static_assert(offsetof(GAUGEHDR, element_list) == 8);
static_assert(offsetof(GAUGEHDR, query) == 12);
static_assert(offsetof(GAUGEHDR, kill) == 36);
static_assert(offsetof(GAUGEHDR, width_mm) == 44);

static_assert(sizeof(LINKAGE) == 32);
static_assert(offsetof(LINKAGE, gauge_table) == 24);
static_assert(sizeof(IMPORT_TABLE) == 16);

static_assert(offsetof(PANELS, element_list_query) == 0x60);
static_assert(offsetof(PANELS, element_list_install) == 0x64);
static_assert(offsetof(PANELS, element_list_initialize) == 0x68);
static_assert(offsetof(PANELS, element_list_update) == 0x6c);
static_assert(offsetof(PANELS, element_list_generate) == 0x70);
static_assert(offsetof(PANELS, element_list_plot) == 0x74);
static_assert(offsetof(PANELS, element_list_erase) == 0x78);
static_assert(offsetof(PANELS, element_list_kill) == 0x7c);
static_assert(offsetof(PANELS, mouse_list_install) == 0x80);
static_assert(offsetof(PANELS, mouse_list_register) == 0x84);
static_assert(offsetof(PANELS, mouse_list_unregister) == 0x88);
static_assert(offsetof(PANELS, initialize_var) == 0x98);
static_assert(offsetof(PANELS, lookup_var) == 0xa0);
#endif
