// Reports.
// What panelhost prints: an ordered tree of named values (nlohmann's ordered_json), shown
// as indented text for people or as JSON for programs. Both views print the same tree.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace panelhost {

using ordered_json = nlohmann::ordered_json;

// A double as a report number, or where JSON has no number for it (NaN, an infinity)
// the word "nan", "inf" or "-inf".
ordered_json real_value(double v);

std::string to_json(const ordered_json& v);
// Numbers under the keys of addresses, ids, flags, colours and signatures (see
// report.cpp) show their hexadecimal form too.
std::string to_text(const ordered_json& v);

class Panel;
class LoadedModule;
// What a loaded module offers, read the way the host reads it: gauges and their
// headers, the element tree, mouse areas, module variables and resources. Installs the
// first gauge to see what it registers, and kills it again.
ordered_json inspect_module(Panel& panel, LoadedModule& module, const std::string& path);

}  // namespace panelhost
