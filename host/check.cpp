// Reports (see check.h).
#include "check.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "panel_config.h"
#include "panel_host.h"
#include "text_helpers.h"

namespace panelhost {
namespace {

// The values index the two word tables in Checks::add, so a new one needs its word at the same
// place in both.
enum class Result { ok, fail, warning, not_applicable, not_run };

// The rows of one report, in the order the checks ran, with the worst finding so far.
class Checks {
public:
    // expected and code count only when ok is false, which is why callers that pass a fixed true
    // give an empty text or 0 for them.
    void result(const std::string& name, bool ok, const std::string& got, const std::string& expected, int code) {
        if (ok) add(name, Result::ok, got);
        else fail(name, got, expected, code);
    }
    // Adds the row first and then amends it, in the JSON object and in the text alike, and keeps
    // the worst finding up to date for finish and summary.
    void fail(const std::string& name, const std::string& got, const std::string& expected, int code) {
        ordered_json& v = add(name, Result::fail, got);
        v["expected"] = expected;
        v["exit_code"] = code;
        // add ended the row with a newline; it is taken off so that the expectation stands on the
        // same line.
        text_.pop_back();
        text_ += " (expected: " + expected + ")\n";
        // The first failure is taken whatever its code, since passed is still true then. A later
        // one replaces it only if it is strictly more severe, so among equals the earliest stays:
        // a bad module (3) gives way to a crash (5), not to another bad module.
        if (report_.passed || finding_severity(code) > finding_severity(report_.exit_code)) {
            report_.exit_code = code;
            report_.worst = name + ": " + got;
            worst_row_ = name;
        }
        report_.passed = false;
        ++failed_;
    }
    void warning(const std::string& name, const std::string& what) { add(name, Result::warning, what); }
    void not_applicable(const std::string& name, const std::string& why) { add(name, Result::not_applicable, why); }
    // Leaves passed and the exit code alone: a row that did not run is counted for the summary but
    // is no failure.
    void not_run(const std::string& name, const std::string& why) {
        add(name, Result::not_run, "not run: " + why);
        ++not_run_;
    }
    bool passed() const { return report_.passed; }
    // Lets check_module set what finish does not work out itself: gauge_names and loader_unusable.
    CheckReport& report() { return report_; }
    // sections: text that goes between the rows and the summary (a panel's modules).
    CheckReport finish(ordered_json head, const std::string& sections = "") {
        // The caller's head goes in first because ordered_json keeps the order of insertion, so
        // its keys lead the report. The rows and the report are moved out below, so this is the
        // last call on the object.
        report_.value = std::move(head);
        report_.value["passed"] = report_.passed;
        report_.value["exit_code"] = report_.exit_code;
        report_.value["worst"] = report_.passed ? ordered_json() : ordered_json(report_.worst);
        report_.value["checks"] = std::move(items_);
        report_.text = text_ + sections + summary() + "\n";
        return std::move(report_);
    }
    // Reads report_, so finish has to call it before moving that away. With 2 failed and 3 not run
    // it begins "2 checks failed, 3 not run; exit code".
    std::string summary() const {
        if (report_.passed) return not_run_ ? std::to_string(not_run_) + " checks not run, none failed" : "all checks passed";
        const int code = report_.exit_code;
        const char* kind = code == exit_gauge_crashed ? "a crash"
                           : code == exit_gauge_hung  ? "a call that did not return"
                           : code == exit_bad_module  ? "a module file the host cannot use"
                           : code == exit_bad_value   ? "a bad value"
                                                      : "a broken host rule";
        return std::to_string(failed_) + (failed_ == 1 ? " check" : " checks") + " failed" +
               (not_run_ ? ", " + std::to_string(not_run_) + " not run" : "") + "; exit code " + std::to_string(code) + ", " + kind +
               ", the worst finding: " + worst_row_;
    }

private:
    // The reference returned points into items_ and holds only until the next row is added, which
    // may move the array's storage. fail uses it at once.
    ordered_json& add(const std::string& name, Result r, const std::string& got) {
        static const char* const json[] = {"ok", "FAIL", "warning", "not applicable", "not run"};
        static const char* const text[] = {"ok    ", "FAIL  ", "warn  ", "n/a   ", "skip  "};
        ordered_json v = ordered_json::object();
        v["check"] = name;
        v["result"] = json[int(r)];
        v["got"] = got;
        text_ += text[int(r)] + name + (got.empty() ? "" : ": " + got) + "\n";
        items_.push_back(std::move(v));
        return items_.back();
    }

    CheckReport report_;
    ordered_json items_ = ordered_json::array();
    std::string text_;
    std::string worst_row_;
    int failed_ = 0, not_run_ = 0;
};

// The file's own checks, before any of its code runs. read_error is why the file could
// not be taken whole (an import that does not resolve, no Linkage), or empty.
void check_file(Checks& c, const ModuleFile& file, const std::string& path, const std::string& read_error) {
    const pe::pe_file& img = file.pe;
    std::vector<std::string> names;
    // An export without a name is listed as "#" and its ordinal, so it can match neither expected
    // name and fails the row. Sorting makes the comparison independent of the order in the export
    // table.
    for (const pe::exported& e : img.exports) names.push_back(e.name.empty() ? "#" + std::to_string(e.ordinal) : e.name);
    std::sort(names.begin(), names.end());
    std::string got;
    for (const std::string& n : names) got += (got.empty() ? "" : ", ") + n;
    c.result("exports exactly Linkage and ImportTable", names == std::vector<std::string>{"ImportTable", "Linkage"}, got.empty() ? "none" : got,
             "ImportTable, Linkage", exit_bad_module);

    // Windows knows a loaded module by its file, so a renamed copy loads as a module of its
    // own beside the original: a second instance of the gauge, which is what a panel may want.
    std::string base = path.substr(path.find_last_of("/\\") + 1);
    // A module without an export name is treated as having an empty one, which ends in the
    // warning. The comparison ignores case.
    const std::string library = img.export_name.value_or("");
    if (lower(library) == lower(base))
        c.result("library name equals file name", true, "'" + library + "'", "", 0);
    else
        c.warning("library name equals file name", "the library calls itself '" + library + "', the file is '" + base +
                                                       "': Windows and the simulator load a renamed copy as a module of its own, "
                                                       "so this is right for a second copy and a slip otherwise");

    std::string imports;
    for (const ImportedDll& d : file.imports) {
        imports += (imports.empty() ? "" : ", ") + d.name;
        if (d.c_runtime)
            c.warning("imports", d.name + " is a C runtime: a user without it installed cannot load the gauge");
        else if (!d.system)
            c.warning("imports", d.name + " is no system DLL: it must be installed beside the gauge on every user's machine");
    }
    // Only a read_error that begins with "imports " belongs to this row. Any other is left to
    // check_module, which gives it as the reason for the rows it marks as not run.
    if (read_error.rfind("imports ", 0) == 0) {
        // "imports USER32.dll!f, which USER32 does not export" as "USER32.dll!f is not exported".
        std::string what = read_error.substr(8);
        if (const size_t which = what.find(", which "); which != std::string::npos) {
            const size_t advice = what.find(" (", which);  // a C runtime's, kept
            // 24 is the length of ", which is not installed". So "imports A.dll, which is not
            // installed" becomes "A.dll is not installed", and any other reason after ", which "
            // is worded as not exported.
            const bool missing = what.compare(which, 24, ", which is not installed") == 0;
            what = what.substr(0, which) + (missing ? " is not installed" : " is not exported") +
                   (advice == std::string::npos ? "" : what.substr(advice));
        }
        c.fail("imports resolve", what, "every imported DLL installed and exporting each function imported from it", exit_bad_module);
    }
    else
        c.result("imports resolve", true, imports.empty() ? "none" : imports, "", 0);

    const uint16_t os_major = img.os_version.major, os_minor = img.os_version.minor;
    const uint16_t sub_major = img.subsystem_version.major, sub_minor = img.subsystem_version.minor;
    const std::string versions = "OS " + std::to_string(os_major) + "." + std::to_string(os_minor) + ", subsystem " +
                                 std::to_string(sub_major) + "." + std::to_string(sub_minor);
    c.result("OS and subsystem version a 1998 Windows accepts", os_major <= 4 && sub_major <= 4 && sub_major >= 3, versions,
             "OS 4.0 or less, subsystem 3.10 to 4.x", exit_bad_module);
    const uint32_t section_alignment = img.section_alignment, file_alignment = img.file_alignment;
    // The last test holds for powers of two only: 0x200 & 0x1FF is 0, while 0x600 & 0x5FF is
    // 0x400, so 0x600 fails although it lies in the range.
    c.result("alignments", section_alignment == 0x1000 && file_alignment >= 0x200 && file_alignment <= 0x1000 &&
                               (file_alignment & (file_alignment - 1)) == 0,
             "sections " + hex(section_alignment) + ", file " + hex(file_alignment), "sections 0x1000, file 0x200 to 0x1000",
             exit_bad_module);
    // A relocation directory that lists nothing fails as well as a missing one.
    c.result("relocations", img.has_relocations() && !img.relocations.empty(),
             std::to_string(img.relocations.size()) + " relocated words", "a relocation table, for a gauge loaded at another address",
             exit_bad_module);
    c.result("no TLS", !img.has_tls(), img.has_tls() ? "a TLS directory" : "none",
             "none: a DLL loaded at run time gets no TLS on Windows 98", exit_bad_module);
}

// The module's writable bytes, to compare after many rounds.
std::vector<uint8_t> writable_data(InstalledGauge& host) {
    // The writable sections are laid end to end in the order of the file's section list. mask
    // walks the same list in the same way to find its offsets, so the two loops must stay alike.
    std::vector<uint8_t> data;
    for (const pe::section& s : host.module().file()->pe.sections)
        if (s.writable()) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(host.map().base() + s.rva);
            data.insert(data.end(), p, p + s.mapped_size());
        }
    return data;
}

// Where the host itself writes in the module: the service table's entry, each image and
// text pointer, each variable's value.
std::vector<std::pair<uintptr_t, size_t>> host_owned(InstalledGauge& host) {
    // Collects addresses in the running process with their lengths. Some may lie outside the
    // module's writable sections; mask passes over those.
    std::vector<std::pair<uintptr_t, size_t>> fields;
    auto add = [&](const void* p, size_t n) { fields.emplace_back(reinterpret_cast<uintptr_t>(p), n); };
    add(&host.module().import_table()->panels.table, sizeof(void*));
    for (ELEMENT_HEADER* e : host.elements()) {
        if (e->element_type == ELEMENT_TYPE_STATIC_IMAGE) add(&reinterpret_cast<ELEMENT_STATIC_IMAGE*>(e)->image, sizeof(void*));
        if (e->element_type == ELEMENT_TYPE_STRING) add(&reinterpret_cast<ELEMENT_STRING*>(e)->text, sizeof(void*));
    }
    // The variables are known only from the recorded service calls, whose first argument is the
    // MODULE_VAR. The calls of the round in question must therefore still be in host.calls.
    for (const ServiceCall& call : host.calls)
        if (call.service == "initialize_var" || call.service == "lookup_var")
            add(&reinterpret_cast<MODULE_VAR*>(call.args[0])->value, sizeof(double));
    return fields;
}

// Zeroes the host's own fields in a copy of the writable data.
void mask(InstalledGauge& host, std::vector<uint8_t>& data, const std::vector<std::pair<uintptr_t, size_t>>& fields) {
    // Offset in data at which the current section's bytes begin. With at = 0x200, a field 0x10
    // bytes into the section is zeroed from data[0x210].
    size_t at = 0;
    for (const pe::section& s : host.module().file()->pe.sections) {
        if (!s.writable()) continue;
        const uintptr_t begin = host.map().base() + s.rva;
        // A field counts only if it lies wholly inside the section, which keeps memset within
        // data.
        for (const auto& [p, n] : fields)
            if (p >= begin && p + n <= begin + s.mapped_size()) memset(&data[at + (p - begin)], 0, n);
        at += s.mapped_size();
    }
}

// The process's committed private memory, region by region.
size_t private_bytes() {
    // Walks the address space from region to region until VirtualQuery no longer fills the
    // structure, which it stops doing past the last address a program can use. Loaded images and
    // mapped files are regions of other types and are left out.
    size_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (uintptr_t at = 0x10000; VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        // At the top of the address space the sum can wrap to a low address; without this the walk
        // would start over and not end.
        if (next <= at) break;
        at = next;
    }
    return total;
}

// The first broken rule of each kind, or empty when none was seen. services decides the gauge's
// first row; the other four decide the rows on stack, registers, x87 and text.
struct RuleTally {
    std::string stack, registers, x87, text, services;
};

// Sorts the rules broken since `from` into the checks they belong to.
void tally(InstalledGauge& host, size_t from, RuleTally& t) {
    // The kind is told from the wording of the violation alone, so rewording one where it is
    // recorded can move it to another row; what matches nothing counts as services. check_gauge
    // calls this twice with different starting points, and the first finding of a kind stays.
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

// Why the host cannot draw the bitmap with this ID, as the module's file holds it; "" when it can.
std::string bitmap_problem(const ModuleFile& file, int32_t id) {
    for (const pe::resource& r : file.pe.resources) {
        // Type 2 is RT_BITMAP. Resources with a name instead of a number are passed over, since
        // elements refer to bitmaps by number.
        if (r.type.id != 2 || !r.type.name.empty() || !r.name.name.empty() || int32_t(r.name.id) != id) continue;
        if (std::string problem = dib_problem(r.bytes.data(), r.bytes.size()); !problem.empty()) return problem;
        Picture decoded;
        // dib_problem has already passed the header and the sizes, so the one thing left for
        // decode_dib to refuse is a palette index out of range.
        if (!decode_dib(r.bytes, &decoded)) return "a pixel names a colour past its palette";
        return "";
    }
    return "the module has no such bitmap";
}

// Every bitmap the gauge's elements name, read from the file as the host draws them.
void check_bitmaps(Checks& c, InstalledGauge& host, const std::string& name) {
    const size_t rules = host.violations.size();  // a broken tree is the routines' finding
    int named = 0;
    std::string bad;
    for (ELEMENT_HEADER* e : host.elements()) {
        std::vector<int32_t> ids;
        if (e->element_type == ELEMENT_TYPE_STATIC_IMAGE) ids = {e->resource_id};
        // An icon with resource ID 100 needs bitmaps 100 and 103, and both count as named.
        if (e->element_type == ELEMENT_TYPE_ICON) ids = {e->resource_id, e->resource_id + 3};  // dark, lit
        for (int32_t id : ids) {
            ++named;
            const std::string bitmap = "bitmap " + std::to_string(id) + " ";
            const std::string problem = bitmap_problem(*host.module().file(), id);
            // A bitmap that several elements share is reported once, for the first of them. The
            // space that ends the searched text keeps "bitmap 10 " from being found in "bitmap 100
            // ".
            if (!problem.empty() && bad.find(bitmap) == std::string::npos)
                bad += (bad.empty() ? "" : "; ") + bitmap + "(of the element at " + host.map().describe(e) + "): " + problem;
        }
    }
    // Drops whatever walking the elements added to the list, so that it ends as it began.
    host.violations.resize(rules);
    if (!named) return c.not_applicable(name, "not applicable: its elements name no bitmap");
    c.result(name, bad.empty(), bad.empty() ? std::to_string(named) + " named, each drawable" : bad,
             "each a bitmap the host can draw: render draws a magenta placeholder for any other", exit_bad_module);
}

// The rows of one gauge, in order.
const char* const gauge_rows[] = {
    "routines callable in the host's order", "repeated install and kill", "stack balanced by the callee",
    "callee-saved registers kept", "x87 stack and control word kept", "text kept within its buffer",
    "bitmaps its elements name are drawable", "module data unchanged apart from host-owned fields"};

// The prefix of every row of one gauge. check_gauge and the loop that marks later gauges as not
// run both use it, so their rows carry the same names.
std::string gauge_label(const LoadedModule& module, int index) {
    const std::string name = module.gauge_name(size_t(index));
    return "gauge " + std::to_string(index) + " " + name + ": ";
}

// The module failed under a check: the rows after it say so.
struct Stop {
    std::string row;  // the row that failed
};

// Runs one gauge through its checks. A fault of module code fails the row whose calls it
// came in; the rows that could not run after it are marked so, and stop is set.
void check_gauge(Checks& c, Panel& panel, LoadedModule& module, int index, int cycles, Stop& stop) {
    InstalledGauge& host = panel.add_gauge(module, index);
    const std::string g = gauge_label(module, index);
    // Both lists start empty, so the tally from 0 below and the message count see only what this
    // gauge's calls add.
    host.violations.clear();
    host.messages.clear();
    RuleTally rules;
    // Fails the row with the failure's own code, so a crash or a hang keeps its severity, and
    // records the full row name that later rows give as their reason.
    auto failed_call = [&](const std::string& row, const GaugeFailure& f, const std::string& expected) {
        c.fail(g + row, f.what(), expected, f.code);
        stop = {g + row};
    };

    bool first_round = true;
    try {
        host.calls.clear();
        host.query();
        host.install(0);
        host.initialize();
        // Three rounds of update and generate, so that the routines also run when they have run
        // before, not just for the first time after initialize.
        for (int i = 0; i < 3; ++i) host.update(), host.generate(0);
        host.draw();
        host.kill();
    } catch (const GaugeFailure& f) {
        first_round = false;
        // Rules broken before the failure are sorted all the same, because the rows on stack,
        // registers, x87 and text report them even after a stop.
        tally(host, 0, rules);
        failed_call(gauge_rows[0], f, "each routine returns within the time limit and uses the services as the host allows");
    }
    // Marks where the first round ended in both lists. The second tally starts from the one, and
    // any message after the other is taken as a sign that a later round went differently.
    const size_t first_round_rules = host.violations.size();
    const size_t first_round_notes = host.messages.size();
    if (first_round) {
        tally(host, 0, rules);
        c.result(g + gauge_rows[0], rules.services.empty(),
                 rules.services.empty() ? "query, install, initialize, update, generate, draw, kill" : rules.services,
                 "each routine returns and uses the services as the host allows", exit_host_rule_broken);
    }

    // Rounds of install to kill; the module's data after the first and after the last,
    // with the host's own fields left out, must agree.
    bool rounds = first_round;
    std::vector<uint8_t> after_first, after_last;
    if (rounds) {
        try {
            // Cleared so that host_owned finds only the variables this round sets up.
            host.calls.clear();
            host.install(0);
            host.initialize();
            host.update();
            host.draw();
            // Taken while the gauge is installed, before kill, since it goes through the elements
            // and the variables' addresses.
            const auto fields = host_owned(host);
            host.kill();
            // Both copies are taken straight after a kill, so they compare the module in the same
            // state. If cycles is 0, no module call comes between them.
            after_first = writable_data(host);
            for (int round = 0; round < cycles; ++round) {
                host.install(0);
                host.initialize();
                host.update(), host.generate(0);
                host.draw();
                host.kill();
            }
            after_last = writable_data(host);
            // Both copies are masked with the same fields, so what the host wrote compares as
            // zeros and a difference that remains lies outside those fields.
            mask(host, after_first, fields);
            mask(host, after_last, fields);
        } catch (const GaugeFailure& f) {
            rounds = false;
            failed_call(gauge_rows[1], f, "each round like the first");
        }
        // Runs after a failed round too, and starts behind the first round's rules, which have
        // been sorted already.
        tally(host, first_round_rules, rules);
        if (rounds) {
            const std::string repeated = host.messages.size() > first_round_notes ? host.messages[first_round_notes] : "";
            c.result(g + gauge_rows[1], repeated.empty(), repeated.empty() ? std::to_string(cycles) + " rounds" : repeated,
                     "each round like the first", exit_host_rule_broken);
        }
    } else {
        c.not_run(g + gauge_rows[1], "it follows '" + stop.row + "', which failed");
    }

    // A rule broken before the stop is a finding all the same; one not seen may still be
    // broken in the calls that never ran.
    auto rule = [&](const char* row, const std::string& broken, const std::string& kept, const std::string& expected) {
        // The order of the tests matters: if a round crashes after the x87 rule was broken, the
        // x87 row still fails with that finding, while a row without one is marked as not run
        // instead of ok.
        if (!broken.empty()) c.fail(g + row, broken, expected, exit_host_rule_broken);
        else if (!rounds) c.not_run(g + row, "the calls stopped at '" + stop.row + "', which failed");
        else c.result(g + row, true, kept, expected, 0);
    };
    rule(gauge_rows[2], rules.stack, "balanced", "each routine removes exactly its arguments");
    rule(gauge_rows[3], rules.registers, "ebx, esi, edi, ebp kept", "ebx, esi, edi and ebp as the host left them");
    rule(gauge_rows[4], rules.x87, "kept", "an empty x87 stack and the host's control word");
    bool has_text = false;
    for (ELEMENT_HEADER* e : host.elements()) has_text = has_text || e->element_type == ELEMENT_TYPE_STRING;
    // A text finding is reported even when no string element is seen; the row is left out only
    // when there is neither.
    if (!has_text && rules.text.empty())
        c.not_applicable(g + gauge_rows[5], "not applicable: the gauge has no string element");
    else
        rule(gauge_rows[5], rules.text,
             panel.options.text_buffer_size ? "within " + std::to_string(panel.options.text_buffer_size) + " bytes"
                                           : std::string("within each string's count and null"),
             "no byte past the host's buffer");
    // Runs even after a stop, because it reads the bitmaps from the module's file and needs no
    // further round.
    check_bitmaps(c, host, g + gauge_rows[6]);
    if (!rounds) {
        c.not_run(g + gauge_rows[7], "the rounds stopped at '" + stop.row + "', which failed");
        return;
    }
    // The size stands for "no difference". The number reported is an offset in the joined
    // sections, not an address: if the first writable section has 4096 bytes, byte 4100 is byte 4
    // of the second.
    size_t first_difference = after_first.size();
    for (size_t i = 0; i < after_first.size() && i < after_last.size(); ++i)
        if (after_first[i] != after_last[i]) {
            first_difference = i;
            break;
        }
    c.result(g + gauge_rows[7], first_difference == after_first.size(),
             first_difference == after_first.size() ? "unchanged after " + std::to_string(cycles) + " rounds"
                                                    : "byte " + std::to_string(first_difference) + " of the writable data changed",
             "the same data after every round", exit_host_rule_broken);
}

// The row names of check_file, repeated for a file that cannot be read at all. They must be kept
// the same as the names used there.
const char* const file_rows[] = {"exports exactly Linkage and ImportTable", "library name equals file name", "imports resolve",
                                 "OS and subsystem version a 1998 Windows accepts", "alignments", "relocations", "no TLS"};
constexpr size_t max_load_growth_kib = 1024;

}  // namespace

// Ranks for Checks::fail, a higher one being worse; they are not the exit codes themselves. A code
// not listed ranks 0, so it can be the worst finding only if it fails first and nothing listed
// follows.
int finding_severity(int code) {
    switch (code) {
    case exit_gauge_crashed: return 5;
    case exit_gauge_hung: return 4;
    case exit_bad_module: return 3;
    case exit_bad_value: return 2;
    case exit_host_rule_broken: return 1;
    default: return 0;
    }
}

// Goes from what needs no module code to what needs the most: the file's checks, the load with its
// DllMain, records and module_init rows, each gauge, and last the repeated loads. A stop on the
// way marks the remaining rows as not run, so the report still shows them.
CheckReport check_module(const CheckOptions& o) {
    Checks c;
    ordered_json head = ordered_json::object();
    head["module"] = o.module;
    PanelOptions options;
    options.timeout_seconds = o.timeout_seconds;
    options.throw_on_violation = false;
    options.text_buffer_size = o.text_buffer_size;
    char seconds[32];
    // %g drops needless zeros: 5.0 gives "5 s" and 2.5 gives "2.5 s" in the row's name.
    snprintf(seconds, sizeof seconds, "%g", o.timeout_seconds);
    const std::string returns = std::string("DllMain returns within ") + seconds + " s";
    const std::string quiet = "DllMain returns TRUE and does nothing else";
    const std::string records = "Linkage, ImportTable and gauge headers lie in the module";
    const std::string start_hook = "module_init returns";
    const std::string growth = "load and free without growth past " + std::to_string(max_load_growth_kib) + " KiB";
    // Everything after a stop, in order, marked as not run for the reason given.
    auto rest = [&](size_t from_load_row, const std::string& why) {
        // from_load_row is the first of these four not yet reported. After the second fails,
        // rest(2) marks the last two, the gauges' checks and the growth row; rest(4) leaves none
        // of the four. It finishes the report, so a caller has to return its result at once.
        const std::string* load_rows[] = {&returns, &quiet, &records, &start_hook};
        for (size_t i = from_load_row; i < 4; ++i) c.not_run(*load_rows[i], why);
        c.not_run("the gauges' checks", why);
        c.not_run(growth, why);
        return c.finish(std::move(head));
    };

    // The file's own checks come first, before any of its code runs; a file that fails
    // them, or cannot be loaded, gets its report all the same.
    ModuleFile file;
    std::string error;
    // There are three outcomes: a whole file, a file that was parsed but cannot be loaded, and one
    // that left file.pe.file empty. Only the last skips check_file, which needs the parsed
    // headers.
    const bool whole = read_module_file(o.module, &file, &error);
    // The 2 is for the colon and space. The minimum keeps substr from throwing when error is
    // shorter than the prefix, as it is when empty.
    const std::string why = error.substr(std::min(error.size(), o.module.size() + 2));  // without "PATH: "
    if (!whole && file.pe.file.empty()) {
        c.fail("a 32-bit x86 DLL whose headers and directories read", why, "a gauge module", exit_bad_module);
        for (const char* row : file_rows) c.not_run(row, "the file does not read");
        return rest(0, "the file does not read");
    }
    check_file(c, file, o.module, whole ? "" : why);
    if (!whole) return rest(0, "the file cannot be loaded: " + why);

    auto panel = std::make_unique<Panel>(options);
    panel->after_call = o.after_call;
    LoadedModule* module = nullptr;
    std::string load_error;
    std::optional<GaugeFailure> failure;
    try {
        // A load ends in one of three ways: a module, a null pointer with load_error set, or a
        // GaugeFailure. last_load_step then tells how far it came, which decides the rows below.
        module = panel->load(o.module, &load_error);
    } catch (const GaugeFailure& f) {
        failure = f;
        // A module whose code failed stays on the panel, unusable, for its report.
        module = panel->modules().empty() ? nullptr : panel->modules().back().get();
    }
    const std::string load_why = load_error.substr(std::min(load_error.size(), o.module.size() + 2));
    switch (panel->last_load_step()) {
    case LoadedModule::LoadStep::file:
    case LoadedModule::LoadStep::base_address: return rest(0, load_why);
    case LoadedModule::LoadStep::dll_main:
        // Here DllMain did not come back, so its first row fails. The flag makes check_panel mark
        // lines that need a module not yet checked as not run instead of loading it.
        if (failure && panel->last_load_broken()) {
            // Stopped inside the loader, which it may still hold: nothing more is loaded.
            c.report().loader_unusable = true;
            c.fail(returns, failure->what(), "DllMain returns TRUE within the time limit", failure->code);
            return rest(1, "'" + returns + "' failed");
        }
        // DllMain did return but the load failed at this step, so the time limit row passes and
        // the next one fails, with the failure's own code or, if none was thrown, as a bad module.
        c.result(returns, true, "returned", "", 0);
        if (failure) c.fail(quiet, failure->what(), "TRUE, nothing else", failure->code);
        else c.fail(quiet, load_why, "TRUE, nothing else", exit_bad_module);
        return rest(2, "'" + quiet + "' failed");
    default: break;
    }
    c.result(returns, true, "returned", "", 0);
    size_t before_init = 0;
    // rfind with position 0 tests whether the name begins with the prefix. Calls to services with
    // other names do not count against the module.
    for (const ServiceCall& call : panel->calls) before_init += call.service.rfind("element_list", 0) == 0 || call.service.rfind("mouse", 0) == 0;
    c.result(quiet, before_init == 0, before_init ? std::to_string(before_init) + " service calls while loading" : "TRUE, no service calls",
             "TRUE, no service calls", exit_host_rule_broken);
    if (panel->last_load_step() == LoadedModule::LoadStep::records) {
        c.fail(records, load_why, "each record inside the module's image and section, the ImportTable writable", exit_bad_module);
        return rest(3, "'" + records + "' failed");
    }
    c.result(records, true, std::to_string(module->gauges().size()) + (module->gauges().size() == 1 ? " gauge" : " gauges"), "", 0);
    // The steps up to the records are dealt with above, so a failure left at this point belongs to
    // module_init.
    if (failure) {
        c.fail(start_hook, failure->what(), "module_init returns", failure->code);
        return rest(4, "'" + start_hook + "' failed");
    }
    c.result(start_hook, module != nullptr, module->linkage()->module_init ? "returned" : "none", "", exit_bad_module);
    // Filled before any gauge runs, so that check_panel can compare a line's gauge name with the
    // table even if a gauge then stops the checks.
    for (size_t i = 0; i < module->gauges().size(); ++i) c.report().gauge_names.push_back(module->gauge_name(i));

    std::vector<int> gauges;
    // No name means every gauge. A name that is not found fails a row and leaves the list empty,
    // so no gauge runs but the growth check below still does.
    if (o.gauge.empty()) {
        for (size_t i = 0; i < module->gauges().size(); ++i) gauges.push_back(int(i));
    } else if (const int found = module->find_gauge(o.gauge, &error); found >= 0) {
        gauges.push_back(found);
    } else {
        c.fail("gauge '" + o.gauge + "' (--gauge) in the module's table", error, "a gauge of the module's table", exit_bad_value);
    }
    // Shared by all the gauges: once module code has failed in one, the later gauges are not run,
    // and each of their rows names the one that failed.
    Stop stop;
    for (int g : gauges) {
        if (stop.row.empty()) {
            check_gauge(c, *panel, *module, g, o.cycles, stop);
            continue;
        }
        const std::string label = gauge_label(*module, g);
        for (const char* row : gauge_rows) c.not_run(label + row, "the module failed before, at '" + stop.row + "'");
    }
    // Returns before the module is unloaded or loaded again, as its code has already failed once.
    if (!stop.row.empty()) {
        c.not_run(growth, "the module failed before, at '" + stop.row + "'");
        return c.finish(std::move(head));
    }
    try {
        // The module just checked is released first, so that it is not still loaded while the
        // rounds below load and free it.
        panel->unload();
        // Load and free: after one round to settle, more rounds must not grow the process.
        auto round = [&] {
            Panel again(options);
            again.after_call = o.after_call;
            // A load that fails without throwing is turned into a GaugeFailure, so the catch below
            // reports both kinds alike.
            if (!again.load(o.module, &error)) throw GaugeFailure(exit_bad_module, error);
            again.unload();
        };
        // Not measured: memory that the first load takes and keeps would otherwise count as
        // growth.
        round();
        const size_t bytes_before = private_bytes();
        for (int i = 0; i < 10; ++i) round();
        // Subtracted as signed numbers, because the process may have shrunk; unsigned, that would
        // wrap to a huge growth and fail the row.
        const long long grown = (long long)private_bytes() - (long long)bytes_before;
        // Growth of exactly 1024 KiB is 1048576 bytes, which is not less than the limit and so
        // counts as past it.
        const bool within = grown < (long long)(max_load_growth_kib * 1024);
        c.result(growth, within,
                 std::to_string(grown / 1024) + " KiB more committed after 10 rounds, " + (within ? "within" : "past") + " the " +
                     std::to_string(max_load_growth_kib) + " KiB allowed",
                 "less than " + std::to_string(max_load_growth_kib) + " KiB more", exit_host_rule_broken);
    } catch (const GaugeFailure& f) {
        c.fail(growth, f.what(), "each load and free like the first", f.code);
        c.report().loader_unusable = true;  // it may have stopped inside the loader
    }
    return c.finish(std::move(head));
}

// Reads the panel file, checks each window's bitmap and size, then gives each gauge line a row
// that rests on the report of its module. A file that cannot be read or parsed ends the report at
// its first row.
CheckReport check_panel(const PanelCheckOptions& o) {
    Checks c;
    ordered_json head = ordered_json::object();
    head["panel"] = o.config;
    const std::string reads = "reads as a panel file";
    const std::string expected = "[WindowNN] sections of KEY=VALUE lines, each gauge line in one of its two forms";
    std::vector<uint8_t> bytes;
    std::string error;
    PanelConfig config;
    if (!read_file(o.config, &bytes, &error)) {
        c.fail(reads, o.config + ": " + error, expected, exit_bad_value);
        return c.finish(std::move(head));
    }
    if (!parse_panel_config(std::string(bytes.begin(), bytes.end()), o.config, &config, &error)) {
        c.fail(reads, error, expected, exit_bad_value);
        return c.finish(std::move(head));
    }
    size_t lines = 0;
    for (const PanelWindow& w : config.windows) lines += w.gauges.size();
    // A file that parses but holds no window fails here; the rest then finds nothing to go
    // through.
    c.result(reads, !config.windows.empty(),
             std::to_string(config.windows.size()) + (config.windows.size() == 1 ? " window, " : " windows, ") + std::to_string(lines) +
                 (lines == 1 ? " gauge line" : " gauge lines"),
             expected, exit_bad_value);

    // The folder of the panel file with its separator, or empty for a bare file name:
    // "panels/a.cfg" gives "panels/". Bitmap names are taken relative to it.
    const std::string here = o.config.substr(0, o.config.find_last_of("/\\") == std::string::npos ? 0 : o.config.find_last_of("/\\") + 1);
    for (const PanelWindow& w : config.windows) {
        const std::string at = w.section + " (" + o.config + ":" + std::to_string(w.bitmap.empty() ? w.line : w.bitmap_line) + "): ";
        int width = 0, height = 0;
        std::string why;
        // The bitmap is read only if the window names one. drawn then also stands for a known
        // size, which the size check below relies on.
        const bool drawn = !w.bitmap.empty() && o.read_bitmap(here + w.bitmap, &width, &height, &why);
        if (!w.bitmap.empty())
            c.result(at + "bitmap " + w.bitmap, drawn, drawn ? std::to_string(width) + " x " + std::to_string(height) : why,
                     "an uncompressed .bmp beside the panel file", exit_bad_module);
        // The size may come from the file or from the bitmap. With a width given, an unreadable
        // bitmap fails only its own row.
        if (!w.width && !drawn)
            c.fail(at + "size", "neither a readable file= bitmap nor size_mm=", "a size for the window", exit_bad_value);
    }

    // Each module once, whichever lines name it, in the order the lines first do.
    std::map<std::string, CheckReport> checked;
    ordered_json modules = ordered_json::array();
    std::string sections;
    bool loader_unusable = false;
    for (const PanelWindow& w : config.windows)
        for (const PanelGauge& g : w.gauges) {
            const std::string row = w.section + " " + g.key + " (" + o.config + ":" + std::to_string(g.line) + "): " + g.module +
                                    (g.gauge.empty() ? "" : "!" + g.gauge);
            // An empty path means not found. Otherwise the path is the key in checked, so lines
            // that lead to the same path share one report.
            const std::string path = o.find_module(g.module);
            if (path.empty()) {
                c.fail(row, "no module " + g.module + " in " + o.searched, "the module the line names", exit_bad_module);
                continue;
            }
            // Looked up before loader_unusable is tested, so a line whose module was checked
            // earlier still gets its finding after the loader has become unusable.
            auto known = checked.find(path);
            if (known == checked.end()) {
                if (loader_unusable) {
                    c.not_run(row, "an earlier module stopped inside the Windows loader, which nothing can use after it");
                    continue;
                }
                // The gauge and the number of cycles keep their defaults: the report is shared by
                // all lines that name the module, so it must not depend on the gauge of the first.
                CheckOptions m;
                m.module = path;
                m.timeout_seconds = o.timeout_seconds;
                m.text_buffer_size = o.text_buffer_size;
                m.after_call = o.after_call;
                // The whole report is kept, since later lines need its names, worst finding and
                // code. Entries of a std::map stay where they are when others are added, so
                // known->second can be used by reference.
                known = checked.emplace(path, check_module(m)).first;
                loader_unusable = known->second.loader_unusable;
                modules.push_back(known->second.value);
                sections += "\nmodule " + path + ":\n" + known->second.text;
            }
            const CheckReport& module = known->second;
            const auto& names = module.gauge_names;
            // Tested before the module's own result, so a line with a wrong gauge name says so
            // even if the module failed. names is empty when the checks ended before the table was
            // read; the line then falls through to the module's failure.
            if (!g.gauge.empty() && !names.empty() && std::find(names.begin(), names.end(), g.gauge) == names.end()) {
                std::string have;
                for (const std::string& n : names) have += (have.empty() ? "" : ", ") + n;
                c.fail(row, path + " holds no gauge " + g.gauge + " (it holds " + have + ")", "a gauge of the module's table", exit_bad_value);
            } else if (!module.passed) {
                // The line takes over the module's code, so the panel's worst finding follows the
                // same ranking: a crash in one module outweighs a wrong gauge name in another
                // line.
                c.fail(row, path + ": " + module.worst, "a module that passes its checks", module.exit_code);
            } else {
                c.result(row, true, path + ", every check passed", "", 0);
            }
        }
    // Each section already begins with an empty line; the newline added at the end puts one before
    // the summary too.
    if (!sections.empty()) sections = "\n" + sections.substr(1) + "\n";
    CheckReport report = c.finish(std::move(head), sections.empty() ? "" : sections);
    report.text = "panel " + o.config + ":\n" + report.text;
    // Added after finish, so the modules' reports come last in the JSON, behind the panel's own
    // checks.
    report.value["modules"] = std::move(modules);
    report.loader_unusable = loader_unusable;
    return report;
}

}  // namespace panelhost
