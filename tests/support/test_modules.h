// The module files a test works on, named on its command line as --module NAME=PATH,
// NAME being the gauge's folder (levelwin, brakecue). The shared entry point reads them.
#pragma once

#include <string>
#include <vector>

// The path given for the module, or null if none was given.
const char* module_path(const char* name);
// Every module's name, in the order given.
std::vector<std::string> module_names();
// The one module given, for tests that run once per module; null unless exactly one.
const char* module_under_test();
// A file or folder given as --path NAME=PATH, or null.
const char* path_named(const char* name);
