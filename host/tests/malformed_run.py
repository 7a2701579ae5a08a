#!/usr/bin/env python3
"""Every panelhost command on every malformed module: our own modules with bytes patched,
and the template gauge broken one way per build. Each run must end in the exit code the
case documents, with exactly one line on stderr (notes aside, for a run that succeeds),
no debugger output, a report only when it succeeds, JSON that parses, no picture or
temporary file left behind, and no process left running.

Usage: malformed_run.py PANELHOST.exe LEVELWIN.gau BRAKECUE.gau BROKEN_DIR"""
import concurrent.futures
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

exe, levelwin, brakecue, broken_dir = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="panelhost-malformed-")

# What reaches which routine: a fault at a stage shows only in the commands that get there.
COMMANDS = {
    "inspect": (["inspect"], "install"),
    "inspect --json": (["inspect", "--json"], "install"),
    "render": (["render", "--out", "{out}"], "draw"),
    "state --json": (["state", "--json"], "draw"),
    "click": (["click", "{module}", "{x}", "{y}"], "update"),
    "check": (["check"], "check"),
}
# "check": what only the checker sees (a leak, a second export, data that drifts).
STAGES = ["load", "install", "update", "draw", "check"]


class Pe:
    """Just enough of a PE file to find what the patches change."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        sections, self.opt_size = struct.unpack_from("<H12xH", data, self.pe + 6)
        self.opt = self.pe + 24
        self.image_size = self.u32(self.opt + 56)
        self.sections = []
        at = self.opt + self.opt_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_at = struct.unpack_from("<8sIIII", data, at + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), rva, vsize, raw_at, raw_size, at + 40 * i))

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def put32(self, at, v):
        struct.pack_into("<I", self.data, at, v)

    def directory(self, i):
        return struct.unpack_from("<II", self.data, self.opt + 96 + 8 * i)

    def offset(self, rva):
        for _, s_rva, vsize, raw_at, raw_size, _ in self.sections:
            if s_rva <= rva < s_rva + max(vsize, raw_size):
                return raw_at + rva - s_rva
        raise ValueError(hex(rva))

    def section_of(self, rva):
        for s in self.sections:
            if s[1] <= rva < s[1] + max(s[2], s[4]):
                return s
        raise ValueError(hex(rva))


def patched(base, name, change):
    pe = Pe(open(base, "rb").read())
    change(pe)
    # In a folder of its own under the module's own name, so that only the patch differs.
    os.makedirs(os.path.join(work, name))
    path = os.path.join(work, name, os.path.basename(base))
    open(path, "wb").write(pe.data)
    return path


def export_dir(pe):
    return pe.offset(pe.directory(0)[0])


def replace_bytes(old, new):
    def change(pe):
        at = pe.data.find(old)
        assert at >= 0, old
        pe.data[at:at + len(old)] = new
    return change


def first_bitmap(pe):
    """File offset of the first bitmap's header, through the resource tree."""
    root = pe.offset(pe.directory(2)[0])
    base = pe.directory(2)[0]
    named, ids = struct.unpack_from("<HH", pe.data, root + 12)
    for i in range(named + ids):
        type_id, child = struct.unpack_from("<II", pe.data, root + 16 + 8 * (named + i - named))
        if type_id == 2:
            names = pe.offset(base + (child & 0x7FFFFFFF))
            _, name_child = struct.unpack_from("<II", pe.data, names + 16)
            langs = pe.offset(base + (name_child & 0x7FFFFFFF))
            _, data_entry = struct.unpack_from("<II", pe.data, langs + 16)
            entry = pe.offset(base + data_entry)
            return pe.offset(pe.u32(entry)), entry
    raise ValueError("no bitmap")


def bitmap_width(pe, width):
    at, _ = first_bitmap(pe)
    pe.put32(at + 4, width)


def bitmap_taller(pe):
    at, _ = first_bitmap(pe)
    pe.put32(at + 8, pe.u32(at + 8) * 4)


def bitmap_one_colour(pe):
    at, _ = first_bitmap(pe)
    pe.put32(at + 32, 1)


def resource_outside(pe):
    _, entry = first_bitmap(pe)
    pe.put32(entry, 0x7FFFFF00)


def resource_count(pe):
    root = pe.offset(pe.directory(2)[0])
    struct.pack_into("<H", pe.data, root + 14, 0xFFFF)


def move_linkage(where):
    """Points the Linkage export at where(pe)."""
    def change(pe):
        set_linkage(pe, where(pe))
    return change


def set_linkage(pe, rva):
    d = export_dir(pe)
    count, names_rva, functions_rva = pe.u32(d + 24), pe.u32(d + 32), pe.u32(d + 28)
    ordinals_rva = pe.u32(d + 36)
    for i in range(count):
        name_at = pe.offset(pe.u32(pe.offset(names_rva) + 4 * i))
        if pe.data[name_at:name_at + 8] == b"Linkage\0":
            ordinal = struct.unpack_from("<H", pe.data, pe.offset(ordinals_rva) + 2 * i)[0]
            pe.put32(pe.offset(functions_rva) + 4 * ordinal, rva)


def data_section_end(pe):
    """8 bytes before the end of .data: inside the section and the image, but the record runs past the section."""
    for name, rva, vsize, raw_at, raw_size, header in pe.sections:
        if name == ".data":
            assert pe.sections[-1][0] != ".data"
            return rva + max(vsize, raw_size) - 8


def data_read_only(pe):
    for name, rva, vsize, raw_at, raw_size, header in pe.sections:
        if name == ".data":
            pe.put32(header + 36, pe.u32(header + 36) & ~0x80000000)


def name_unended(pe):
    at = pe.data.find(b"vexa_century_autopilot_altitude_select\0")
    pe.data[at:at + 300] = b"A" * 300


def truncated(pe):
    del pe.data[len(pe.data) * 6 // 10:]


def padded(base, name, size):
    """The module followed by zeros to size bytes, sparse, so that it costs no disk."""
    os.makedirs(os.path.join(work, name))
    path = os.path.join(work, name, os.path.basename(base))
    with open(path, "wb") as f:
        f.write(open(base, "rb").read())
        f.truncate(size)
    return path


# name, file, documented exit code, stage, words the one line says (or a note, for 0)
cases = [
    ("export count huge", patched(levelwin, "export_count", lambda pe: pe.put32(export_dir(pe) + 24, 0x7FFFFFFF)), 3, "load", "bad module"),
    ("export names outside", patched(levelwin, "export_names", lambda pe: pe.put32(export_dir(pe) + 32, 0x7FFFFFF0)), 3, "load", "bad module"),
    ("Linkage off the image's end", patched(levelwin, "linkage_end", move_linkage(lambda pe: pe.image_size - 4)), 3, "load",
     "Linkage record runs off"),
    ("Linkage past its section's end", patched(levelwin, "linkage_section_end", move_linkage(data_section_end)), 3, "load",
     "Linkage record runs off"),
    ("import misspelled", patched(levelwin, "import_name", replace_bytes(b"wsprintfA\0", b"wsprintfZ\0")), 3, "load",
     ("imports USER32.dll!wsprintfZ, which USER32 does not export", "imports resolve: USER32.dll!wsprintfZ is not exported")),
    ("import DLL missing", patched(levelwin, "import_dll", replace_bytes(b"USER32.dll\0", b"USERXX.dll\0")), 3, "load",
     ("imports USERXX.dll, which is not installed", "imports resolve: USERXX.dll is not installed")),
    ("resource count impossible", patched(brakecue, "resource_count", resource_count), 3, "load", "bad module"),
    ("resource outside the image", patched(brakecue, "resource_outside", resource_outside), 3, "load", "bad module"),
    ("gauge name unended", patched(levelwin, "name_unended", name_unended), 3, "load", "gauge name runs off"),
    ("ImportTable read-only", patched(brakecue, "data_read_only", data_read_only), 3, "load", "ImportTable lies in read-only data"),
    ("file cut short", patched(levelwin, "truncated", truncated), 3, "load", "bad module"),
    ("PE offset garbage", patched(levelwin, "pe_offset", lambda pe: pe.put32(0x3C, 0x7FFFFFFF)), 3, "load", "no PE header"),
    ("sections without end", patched(levelwin, "section_count", lambda pe: struct.pack_into("<H", pe.data, pe.pe + 6, 0xFFFF)), 3, "load", "bad module"),
    ("file of 300 MB", padded(levelwin, "file_300mb", 300 << 20), 3, "load",
     "314572800 bytes, larger than any gauge module (panelhost reads at most 64 MiB)"),
    ("file a byte over 64 MiB", padded(brakecue, "file_64mib", (64 << 20) + 1), 3, "load", "67108865 bytes, larger than any gauge module"),
    # Drawn with a placeholder and a note; check fails them.
    ("bitmap 100000 wide", patched(levelwin, "bitmap_wide", lambda pe: bitmap_width(pe, 100000)), 3, "check",
     ("note: bitmap 4096 not used: bitmap of 100000 x", "bitmaps its elements name are drawable: bitmap 4096")),
    ("bitmap taller than its bytes", patched(brakecue, "bitmap_tall", bitmap_taller), 3, "check",
     ("bytes and its resource holds", "bytes and its resource holds")),
    ("bitmap pixels past its palette", patched(brakecue, "bitmap_palette", bitmap_one_colour), 3, "check",
     ("a pixel names a colour past its palette", "a pixel names a colour past its palette")),
]

broken = {
    "none": (0, "none", ""),
    "dllmain_crash": (6, "load", "DllMain crashed: access violation writing 0x00000010 at broken_dllmain_crash.dll+0x"),
    "dllmain_hang": (7, "load", "DllMain did not return within 2 s"),
    "dllmain_false": (3, "load", "its DllMain returned FALSE"),
    "dllmain_exit": (8, "load", "DllMain ended the process (exit code 0)"),
    "dllmain_stdout": (8, "load", "DllMain wrote 19 bytes to standard output"),
    "init_crash": (6, "load", "module_init crashed: access violation"),
    "install_crash": (6, "install", "gauge_install crashed: access violation writing 0x00000010 at broken_install_crash.dll+0x"),
    "service_garbage": (8, "install", "element list holds an entry at 0x00001234, outside the module"),
    "const_string": (8, "install", "lies in read-only data, where the host must store its text pointer"),
    "child_outside": (8, "install", "element list holds an entry at 0x00001000, outside the module"),
    "child_cycle": (8, "install", "element tree holds the element at"),
    "stack_imbalance": (8, "install", "gauge_install left the stack -4 bytes off"),
    "update_crash": (6, "update", "gauge_update crashed: access violation writing 0x00000010"),
    "callback_crash": (6, "update", "run inside gauge_update) crashed: access violation writing 0x00000010"),
    "update_hang": (7, "update", "gauge_update did not return within 2 s"),
    # Stopped holding the loader's lock: the command still ends, with nothing more run.
    "update_hang_in_loader": (7, "update", "gauge_update did not return within 2 s"),
    "update_exit": (8, "update", "gauge_update ended the process (exit code 3)"),
    "update_exit_thread": (8, "update", "gauge_update ended the host's thread"),
    "update_stdout": (8, "update", "gauge_update wrote 8 bytes to standard output"),
    "update_raise": (6, "update", "gauge_update crashed: exception 0xE0000001"),
    "update_divide": (6, "update", "gauge_update crashed: integer division by zero at broken_update_divide.dll+0x"),
    "update_stack_overflow": (6, "update", "gauge_update crashed: stack overflow"),
    "update_control_word": (8, "update", "gauge_update changed the x87 control word"),
    "update_clobber_ebx": (8, "update", "gauge_update did not keep the callee-saved registers ebx"),
    "reenter_update": (8, "update", "a callback called element_list_update while the host was walking"),
    "reenter_kill": (8, "update", "a callback called element_list_kill while the host was walking"),
    "text_overrun": (8, "update", "gauge_update wrote 21 bytes into the 9-byte text buffer"),
    "draw_crash": (6, "draw", "gauge_draw crashed: access violation"),
    "mouse_unended": (0, "none", "note: mouse list has no end record within 256 entries"),
    "failure_unended": (0, "none", "has no zero entry within 256 entries"),
    "text_box_huge": (0, "none", "note: string box 2147483647x2147483647 at (0, 40) reaches past the 60x60 picture: cut to it"),
    "text_count_huge": (0, "none", "declares 2147483647 characters: its text buffer holds the host's most, 4096 bytes"),
    "wide_text": (0, "none", ""),
    "no_linkage": (3, "load", ("not a gauge module: it exports no Linkage record", "exports exactly Linkage and ImportTable")),
    "no_import_table": (3, "load", ("not a gauge module: it exports no ImportTable record", "exports exactly Linkage and ImportTable")),
    "null_gauge_table": (3, "load", "malformed gauge table: its first entry is not a gauge header"),
    "garbage_gauge_table": (3, "load", "malformed gauge table"),
    "dllmain_leaks": (8, "check", "check: load and free without growth past 1024 KiB"),
    "update_counts": (8, "check", "check: gauge 0 broken_gauge: module data unchanged"),
    "kill_keeps_mouse": (8, "check", "check: gauge 0 broken_gauge: repeated install and kill"),
    "extra_export": (3, "check", "check: exports exactly Linkage and ImportTable"),
    "imports_c_runtime": (0, "none", ""),
    "two_gauges": (0, "none", ""),
    "no_bitmaps": (3, "check", "check: gauge 0 broken_gauge: bitmaps its elements name are drawable"),
    "install_sleeps": (0, "none", ""),  # told no time to sleep
}
for way, (code, stage, words) in broken.items():
    cases.append(("template: " + way, os.path.join(broken_dir, "broken_" + way + ".dll"), code, stage, words))

# Notes that inspect gives too, in its report: what installing the gauge meets.
INSPECT_NOTES = {"template: mouse_unended", "template: failure_unended", "template: text_count_huge"}

DEBUGGER_WORDS = ["winedbg", "Unhandled exception", "Backtrace", "wine: ", "err:", "terminate called"]


def run(case, command):
    name, module, code, stage, words = case
    # Two sets of words: what the other commands say (or their note, for a bitmap they
    # draw as a placeholder), and the line check fails with.
    words, check_words = words if isinstance(words, tuple) else (words, words)
    note_words = words if stage == "none" or isinstance(case[4], tuple) else ""
    if command == "check":
        words = check_words
    argv, reaches = COMMANDS[command]
    out = os.path.join(work, "out", "%s-%s.png" % (name.replace(" ", "_").replace(":", ""), command.replace(" ", "_")))
    x, y = ("5", "5") if "template" in name else ("420", "150") if "levelwin" in module else ("100", "100")
    args = [a.format(out=out, module=module, x=x, y=y) for a in argv]
    if command != "click":
        args.insert(1, module)
    args += ["--timeout", "2"]
    expected = code if stage in STAGES and STAGES.index(stage) <= STAGES.index(reaches) else 0
    p = subprocess.run(["wine", exe] + args, capture_output=True, timeout=60)
    stdout, stderr = p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")
    problems = []
    if p.returncode != expected:
        problems.append("exit code %d, expected %d" % (p.returncode, expected))
    lines = [l for l in stderr.splitlines() if l]
    for w in DEBUGGER_WORDS:
        if w in stderr or w in stdout:
            problems.append("debugger or runtime output (%r)" % w)
    if expected != 0:
        if len(lines) != 1:
            problems.append("%d lines on stderr, expected one" % len(lines))
        elif words and words not in lines[0] and expected == code:
            problems.append("stderr does not say %r" % words)
        if stdout and command != "check":
            problems.append("stdout holds %d bytes with no report due" % len(stdout))
        if command == "check" and "FAIL" not in stdout:
            problems.append("check exits %d with no report holding a FAIL line" % expected)
    else:
        if any(not l.startswith("panelhost: note: ") for l in lines):
            problems.append("a successful run said more than notes")
        if note_words and command in ("render", "state --json") and note_words not in stderr:
            problems.append("no note saying %r" % note_words)
        if name in INSPECT_NOTES and command.startswith("inspect") and note_words.replace("note: ", "") not in stdout:
            problems.append("the report does not say %r" % note_words.replace("note: ", ""))
        if "--json" in command:
            try:
                json.loads(stdout)
            except ValueError as e:
                problems.append("the JSON does not parse: %s" % e)
        if command == "render" and not os.path.exists(out):
            problems.append("no picture written")
    if expected != 0 and os.path.exists(out):
        problems.append("a picture was left behind")
    if os.path.exists(out):
        os.remove(out)
    return name, command, expected, p.returncode, problems, (lines[0] if lines and expected else ""), code


def running_with(path):
    """The processes whose command line names PATH, from /proc (no ps on a minimal system)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(os.path.join("/proc", pid, "cmdline"), "rb") as f:
                args = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:  # ended while we looked
            continue
        if path in args:
            found.append("%s %s" % (pid, args))
    return found


def main():
    os.makedirs(os.path.join(work, "out"))
    runs = [(case, command) for case in cases for command in COMMANDS]
    failures = 0
    outcomes = {}
    by_class = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for name, command, expected, got, problems, said, code in pool.map(lambda r: run(*r), runs):
            outcomes[got] = outcomes.get(got, 0) + 1
            by_class.setdefault(code, {}).setdefault(got, 0)
            by_class[code][got] += 1
            if problems:
                failures += 1
                print("FAIL %s / %s: %s%s" % (name, command, "; ".join(problems), (" -- said: " + said) if said else ""))
    leftovers = [f for f in os.listdir(os.path.join(work, "out"))]
    if leftovers:
        failures += 1
        print("FAIL files left behind: %s" % leftovers)
    still = running_with(work)
    if still:
        failures += 1
        print("FAIL processes left running: %s" % still)
    print("%d malformed modules, %d runs: %s" % (len(cases), len(runs),
          ", ".join("exit %d: %d" % (k, v) for k, v in sorted(outcomes.items()))))
    names = {0: "works (notes at most)", 3: "bad module file", 6: "crashes", 7: "hangs", 8: "breaks a host rule"}
    for code in sorted(by_class):
        modules = sum(1 for c in cases if c[2] == code)
        print("  %s (exit %d): %d modules, runs ending %s" % (names.get(code, "?"), code, modules,
              ", ".join("exit %d: %d" % (k, v) for k, v in sorted(by_class[code].items()))))
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d runs did not end as documented" % failures)
        sys.exit(1)
    print("every run ended as documented")


main()
