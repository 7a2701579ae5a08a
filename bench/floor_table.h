// The record through which the bench reaches the floor module's routines and fills in
// what they need: the services, the text buffer and what the readout floor prints.
#pragma once

#include "host_records.h"

struct FLOOR_TABLE {
    STRING_CALLBACK readout_cb;
    ICON_CALLBACK light_cb;
    UPDATE_ROUTINE update;
    GENERATE_ROUTINE generate;
    DRAW_ROUTINE draw;
    PANELS* services;
    char* text;
    const char* format;
    int32_t number;
};
