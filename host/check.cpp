#include "check.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "panel_host.h"
#include "text_helpers.h"

namespace panelhost {
namespace {

class Checks {
public:
    void result(const std::string& name, bool ok, const std::string& got, const std::string& expected, int code) {
        Value v = Value::obj();
        v.add("check", Value::str(name));
        v.add("result", Value::str(ok ? "ok" : "FAIL"));
        v.add("got", Value::str(got));
        if (!ok) v.add("expected", Value::str(expected));
        items_.push(std::move(v));
        text_ += (ok ? "ok    " : "FAIL  ") + name + (ok ? (got.empty() ? "" : ": " + got) : ": got " + got + ", expected " + expected) + "\n";
        if (!ok && report_.passed) {
            report_.passed = false;
            report_.exit_code = code;
            report_.first_failure = name + ": got " + got + ", expected " + expected;
        }
    }
    void warning(const std::string& name, const std::string& what) {
        Value v = Value::obj();
        v.add("check", Value::str(name));
        v.add("result", Value::str("warning"));
        v.add("got", Value::str(what));
        items_.push(std::move(v));
        text_ += "warn  " + name + ": " + what + "\n";
    }
    bool passed() const { return report_.passed; }
    CheckReport finish(const std::string& module) {
        report_.value = Value::obj();
        report_.value.add("module", Value::str(module));
        report_.value.add("passed", Value::flag(report_.passed));
        report_.value.add("checks", std::move(items_));
        report_.text = text_ + (report_.passed ? "all checks passed\n" : "some checks failed\n");
        return std::move(report_);
    }

private:
    CheckReport report_;
    Value items_ = Value::arr();
    std::string text_;
};

void check_file(Checks& c, const ModuleFile& file, const std::string& path) {
    const pe::image& img = file.image;
    std::vector<std::string> names;
    for (const pe::exported& e : img.exports) names.push_back(e.name.empty() ? "#" + std::to_string(e.ordinal) : e.name);
    std::sort(names.begin(), names.end());
    std::string got;
    for (const std::string& n : names) got += (got.empty() ? "" : ", ") + n;
    c.result("exports exactly Linkage and ImportTable", names == std::vector<std::string>{"ImportTable", "Linkage"}, got,
             "ImportTable, Linkage", exit_bad_module);

    std::string base = path.substr(path.find_last_of("/\\") + 1);
    const std::string library = img.export_name.value_or("");
    c.result("library name equals file name", lower(library) == lower(base), "'" + library + "'", "'" + base + "'", exit_bad_module);

    std::string imports;
    for (const ImportedDll& d : file.imports) {
        imports += (imports.empty() ? "" : ", ") + d.name;
        if (d.c_runtime)
            c.warning("imports", d.name + " is a C runtime: a user without it installed cannot load the gauge");
        else if (!d.system)
            c.warning("imports", d.name + " is no system DLL: it must be installed beside the gauge on every user's machine");
    }
    c.result("imports resolve", true, imports.empty() ? "none" : imports, "", 0);

    const uint16_t os_major = img.os_version.major, os_minor = img.os_version.minor;
    const uint16_t sub_major = img.subsystem_version.major, sub_minor = img.subsystem_version.minor;
    const std::string versions = "OS " + std::to_string(os_major) + "." + std::to_string(os_minor) + ", subsystem " +
                                 std::to_string(sub_major) + "." + std::to_string(sub_minor);
    c.result("OS and subsystem version a 1998 Windows accepts", os_major <= 4 && sub_major <= 4 && sub_major >= 3, versions,
             "OS 4.0 or less, subsystem 3.10 to 4.x", exit_bad_module);
    const uint32_t section_alignment = img.section_alignment, file_alignment = img.file_alignment;
    c.result("alignments", section_alignment == 0x1000 && file_alignment >= 0x200 && file_alignment <= 0x1000 &&
                               (file_alignment & (file_alignment - 1)) == 0,
             "sections " + hex(section_alignment) + ", file " + hex(file_alignment), "sections 0x1000, file 0x200 to 0x1000",
             exit_bad_module);
    c.result("relocations", img.has_relocations() && !img.relocations.empty(),
             std::to_string(img.relocations.size()) + " relocated words", "a relocation table, for a gauge loaded at another address",
             exit_bad_module);
    c.result("no TLS", !img.has_tls(), img.has_tls() ? "a TLS directory" : "none",
             "none: a DLL loaded at run time gets no TLS on Windows 98", exit_bad_module);
}

// The module's writable bytes, to compare after many rounds.
std::vector<uint8_t> writable_data(Host& host) {
    std::vector<uint8_t> data;
    for (const pe::section& s : host.file()->image.sections)
        if (s.writable()) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(host.image().base() + s.rva);
            data.insert(data.end(), p, p + s.mapped_size());
        }
    return data;
}

// Where the host itself writes in the module: the service table's entry, each image and
// text pointer, each variable's value.
std::vector<std::pair<uintptr_t, size_t>> host_owned(Host& host) {
    std::vector<std::pair<uintptr_t, size_t>> fields;
    auto add = [&](const void* p, size_t n) { fields.emplace_back(reinterpret_cast<uintptr_t>(p), n); };
    add(&host.import_table()->panels.table, sizeof(void*));
    for (ELEMENT_HEADER* e : host.elements()) {
        if (e->element_type == ELEMENT_TYPE_STATIC_IMAGE) add(&reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e)->image, sizeof(void*));
        if (e->element_type == ELEMENT_TYPE_STRING) add(&reinterpret_cast<ELEMENT_STRING*>(e)->text, sizeof(void*));
    }
    for (const ServiceCall& call : host.calls)
        if (call.service == "initialize_var" || call.service == "lookup_var")
            add(&reinterpret_cast<MODULE_VAR*>(call.args[0])->value, sizeof(double));
    return fields;
}

// Zeroes the host's own fields in a copy of the writable data.
void mask(Host& host, std::vector<uint8_t>& data, const std::vector<std::pair<uintptr_t, size_t>>& fields) {
    size_t at = 0;
    for (const pe::section& s : host.file()->image.sections) {
        if (!s.writable()) continue;
        const uintptr_t begin = host.image().base() + s.rva;
        for (const auto& [p, n] : fields)
            if (p >= begin && p + n <= begin + s.mapped_size()) memset(&data[at + (p - begin)], 0, n);
        at += s.mapped_size();
    }
}

// The process's committed private memory, region by region.
size_t private_bytes() {
    size_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (uintptr_t at = 0x10000; VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

struct RuleTally {
    std::string stack, registers, x87, text, services;
};

// Sorts the rules broken since `from` into the checks they belong to.
void tally(Host& host, size_t from, RuleTally& t) {
    for (size_t i = from; i < host.violations.size(); ++i) {
        const std::string& v = host.violations[i];
        std::string* slot = v.find("left the stack") != std::string::npos           ? &t.stack
                            : v.find("callee-saved") != std::string::npos           ? &t.registers
                            : v.find("x87") != std::string::npos                    ? &t.x87
                            : v.find("text buffer") != std::string::npos            ? &t.text
                                                                                    : &t.services;
        if (slot->empty()) *slot = v;
    }
}

void check_gauge(Checks& c, Host& host, int index, int cycles) {
    host.options.gauge_index = index;
    std::string name;
    host.image().string_at(host.gauge()->gauge_name, 256, &name);
    const std::string g = "gauge " + std::to_string(index) + " " + name + ": ";
    host.violations.clear();
    host.messages.clear();
    RuleTally rules;

    host.calls.clear();
    host.query();
    host.install(0);
    host.initialize();
    for (int i = 0; i < 3; ++i) host.update(), host.generate(0);
    host.draw();
    host.kill();
    const size_t first_round_rules = host.violations.size();
    const size_t first_round_notes = host.messages.size();
    std::string services = first_round_rules ? host.violations[0] : "";
    tally(host, 0, rules);
    c.result(g + "routines callable in the host's order", rules.services.empty(),
             rules.services.empty() ? "query, install, initialize, update, generate, draw, kill" : rules.services,
             "each routine returns and uses the services as the host allows", exit_host_rule_broken);

    // Rounds of install to kill; the module's data after the first and after the last,
    // with the host's own fields left out, must agree.
    host.calls.clear();
    host.install(0);
    host.initialize();
    host.update();
    host.draw();
    const auto fields = host_owned(host);
    host.kill();
    std::vector<uint8_t> after_first = writable_data(host);
    for (int round = 0; round < cycles; ++round) {
        host.install(0);
        host.initialize();
        host.update(), host.generate(0);
        host.draw();
        host.kill();
    }
    std::vector<uint8_t> after_last = writable_data(host);
    tally(host, first_round_rules, rules);
    std::string repeated = host.messages.size() > first_round_notes ? host.messages[first_round_notes] : "";
    c.result(g + "repeated install and kill", repeated.empty(), repeated.empty() ? std::to_string(cycles) + " rounds" : repeated,
             "each round like the first", exit_host_rule_broken);
    c.result(g + "stack balanced by the callee", rules.stack.empty(), rules.stack.empty() ? "balanced" : rules.stack,
             "each routine removes exactly its arguments", exit_host_rule_broken);
    c.result(g + "callee-saved registers kept", rules.registers.empty(), rules.registers.empty() ? "ebx, esi, edi, ebp kept" : rules.registers,
             "ebx, esi, edi and ebp as the host left them", exit_host_rule_broken);
    c.result(g + "x87 stack and control word kept", rules.x87.empty(), rules.x87.empty() ? "kept" : rules.x87,
             "an empty x87 stack and the host's control word", exit_host_rule_broken);
    c.result(g + "text kept within its buffer", rules.text.empty(),
             rules.text.empty() ? "within " + std::to_string(host.options.text_buffer_size) + " bytes" : rules.text,
             "no byte past the host's buffer", exit_host_rule_broken);
    mask(host, after_first, fields);
    mask(host, after_last, fields);
    size_t first_difference = after_first.size();
    for (size_t i = 0; i < after_first.size() && i < after_last.size(); ++i)
        if (after_first[i] != after_last[i]) {
            first_difference = i;
            break;
        }
    c.result(g + "module data unchanged apart from host-owned fields", first_difference == after_first.size(),
             first_difference == after_first.size() ? "unchanged after " + std::to_string(cycles) + " rounds"
                                                    : "byte " + std::to_string(first_difference) + " of the writable data changed",
             "the same data after every round", exit_host_rule_broken);
}

}  // namespace

CheckReport check_module(const CheckOptions& o) {
    Checks c;
    HostOptions options;
    options.timeout_seconds = o.timeout_seconds;
    options.throw_on_violation = false;
    std::unique_ptr<Host> host = std::make_unique<Host>(options);
    host->caller().after_call = o.after_call;
    std::string error;
    // The file's own checks come first, before any of its code runs; a file that fails
    // them and cannot be loaded gets its report all the same.
    ModuleFile file;
    if (!read_module_file(o.module, &file, &error)) throw GaugeFailure(exit_bad_module, error);
    check_file(c, file, o.module);
    if (!host->load(o.module, &error)) {
        if (!c.passed()) return c.finish(o.module);
        if (error.find("DllMain") == std::string::npos) throw GaugeFailure(exit_bad_module, error);
        c.result("DllMain returns TRUE and calls no host service", false, error, "TRUE", exit_bad_module);
        return c.finish(o.module);
    }
    size_t before_init = 0;
    for (const ServiceCall& call : host->calls) before_init += call.service.rfind("element_list", 0) == 0 || call.service.rfind("mouse", 0) == 0;
    c.result("DllMain returns TRUE and calls no host service", before_init == 0,
             before_init ? std::to_string(before_init) + " service calls while loading" : "TRUE, no service calls", "TRUE, no service calls",
             exit_host_rule_broken);

    std::vector<int> gauges;
    if (o.gauge.empty()) {
        for (size_t i = 0; i < host->gauges().size(); ++i) gauges.push_back(int(i));
    } else {
        if (!host->select_gauge(o.gauge, &error)) throw GaugeFailure(exit_bad_value, "--gauge: " + error);
        gauges.push_back(host->options.gauge_index);
    }
    for (int g : gauges) check_gauge(c, *host, g, o.cycles);
    host->unload();

    // Load and free: after one round to settle, more rounds must not grow the process.
    auto round = [&] {
        Host again(options);
        again.caller().after_call = o.after_call;
        if (!again.load(o.module, &error)) throw GaugeFailure(exit_bad_module, error);
        again.unload();
    };
    round();
    const size_t bytes_before = private_bytes();
    for (int i = 0; i < 10; ++i) round();
    const long long grown = (long long)private_bytes() - (long long)bytes_before;
    c.result("load and free without growth", grown < (1 << 20),
             std::to_string(grown / 1024) + " KiB more committed after 10 rounds", "less than 1024 KiB more", exit_host_rule_broken);
    return c.finish(o.module);
}

}  // namespace panelhost
