// What every command shares: the module to open, the gauge to drive, the time limit.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "panel_host.h"

namespace panelhost::cli {

struct ModuleOptions {
    std::string module;
    std::string gauge;    // name or index; empty: the first
    std::string timeout;  // seconds; empty: the default
    std::vector<std::string> sets;  // TOKEN=VALUE
    std::string text_buffer;        // bytes of every string's buffer; empty: each its count and a null
};

// Adds MODULE, --timeout and --text-buffer; with_gauge adds --gauge, with_sets adds --set.
void add_module_options(CLI::App* command, ModuleOptions& options, bool with_gauge, bool with_sets);

// A panel of one gauge, as the single-module commands drive it.
struct OneGauge {
    std::unique_ptr<Panel> panel;
    LoadedModule* module = nullptr;
    InstalledGauge* gauge = nullptr;
};

// Checks the values, loads the module onto a new panel and places the gauge --gauge
// names (or its first) on it. A bad file ends the command with exit code 3, a bad value
// with 4.
OneGauge open_module(const ModuleOptions& options);

// The variables --set gives, set before install so that install already sees them.
void apply_sets(Panel& panel, const ModuleOptions& options);
// Installs and initializes the panel's gauges, runs the updates (each with its generate)
// of that many frames and then draws, once.
void install_and_draw(Panel& panel, long long frames);
// A note for each --set token the gauge never read.
void note_unread_sets(InstalledGauge& gauge, const ModuleOptions& options);

// --text-buffer's value, checked: empty gives 0, each string's own size.
size_t text_buffer_size(const std::string& value);
// Adds --text-buffer to a command that installs gauges.
void add_text_buffer_option(CLI::App* command, std::string& value);
// Where a panel file's modules are looked for: its own folder, then each --gauges folder
// (one that does not exist is a bad value).
std::vector<std::string> module_folders(const std::string& config, const std::vector<std::string>& gauge_dirs);
// The module a panel line names: NAME.gau in the first of the folders that has it, else
// NAME as written where it has an extension; "" when none does.
std::string find_module(const std::string& name, const std::vector<std::string>& folders);
// A window's .bmp file, decoded; false with the reason when it cannot be.
bool read_bmp(const std::string& path, Picture* out, std::string* why);
// The folders, for a message: "./, more/gauges/".
std::string folders_named(const std::vector<std::string>& folders);

// One single-valued option: given twice is an error.
CLI::Option* add_single(CLI::App* command, const std::string& name, std::string& value, const std::string& help);

}  // namespace panelhost::cli
