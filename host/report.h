// Reports.
// What panelhost prints: an ordered tree of named values, shown as indented text for
// people or as JSON for programs. Both views print the same tree.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace panelhost {

struct Value {
    enum Kind { null, boolean, number, string, object, array } kind = null;
    std::string text;  // number: decimal digits; string: the characters
    bool hex = false;  // number: the text view adds the hexadecimal form
    std::vector<std::pair<std::string, Value>> members;
    std::vector<Value> items;

    static Value num(int64_t v, bool hex = false);
    static Value real(double v);
    static Value str(std::string s);
    static Value flag(bool b);
    static Value of(Kind k) {
        Value v;
        v.kind = k;
        return v;
    }
    static Value obj() { return of(object); }
    static Value arr() { return of(array); }

    Value& add(std::string key, Value v) { return members.emplace_back(std::move(key), std::move(v)).second; }
    Value& push(Value v) { return items.emplace_back(std::move(v)); }
};

std::string to_json(const Value& v);
std::string to_text(const Value& v);

class Panel;
class LoadedModule;
// What a loaded module offers, read the way the host reads it: gauges and their
// headers, the element tree, mouse areas, module variables and resources. Installs the
// first gauge to see what it registers, and kills it again.
Value inspect_module(Panel& panel, LoadedModule& module, const std::string& path);

}  // namespace panelhost
