// What every gauge module shares: its two exported records and the way its routines
// reach the host's panel services.
#pragma once

#include "host_records.h"

extern "C" LINKAGE Linkage;
extern "C" IMPORT_TABLE ImportTable;

// The hooks Linkage names; the host calls them around the gauge's life.
void HOSTCALL module_init();
void HOSTCALL module_deinit();

// Written once at the end of a gauge source: Linkage, naming that source's gauge header.
#define MODULE_LINKAGE(gauge_header) \
    constinit LINKAGE Linkage = {0x13, module_init, module_deinit, 0, 0, 0, {&(gauge_header), nullptr}}

// The host fills this pointer before it calls any gauge routine. It is read afresh at
// every service call and never copied or tested.
inline PANELS* panel() { return ImportTable.panels.table; }

// A module variable naming a host token, every other field zero.
constexpr MODULE_VAR host_var(uint32_t token) { return {token, {}, 0.0, 0}; }

// The closing entry of a failure list.
constexpr FAILURE_RECORD failure_list_end = {0, 0, 0};
