#!/usr/bin/env python3
"""panelhost check on our two modules, which pass every check, and on fault fixtures, each
of which fails exactly the checks it is made for (a warning is no failure). Whatever the
module does, the report is a complete JSON document: the row that failed says what
happened, the rows after it that could not run say so, and the exit code is the worst
finding's. Then the time limit (a call taking half of it passes, one past it is a hang) and
whole panel files.

Usage: check_fixtures.py PANELHOST.exe LEVELWIN.gau BRAKECUE.gau BROKEN_DIR"""
import concurrent.futures
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

exe, levelwin, brakecue, broken_dir = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="panelhost-check-")


def copy(base, folder, name=None, change=None):
    data = bytearray(open(base, "rb").read())
    if change:
        change(data)
    os.makedirs(os.path.join(work, folder), exist_ok=True)
    path = os.path.join(work, folder, name or os.path.basename(base))
    open(path, "wb").write(data)
    return path


def optional_header(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24


def os_version_6(data):
    struct.pack_into("<H", data, optional_header(data) + 40, 6)


def no_relocations(data):
    struct.pack_into("<II", data, optional_header(data) + 96 + 8 * 5, 0, 0)


def file_alignment_256(data):
    struct.pack_into("<I", data, optional_header(data) + 36, 0x100)


def import_misspelled(data):
    at = data.find(b"wsprintfA\0")
    data[at:at + 10] = b"wsprintfZ\0"


def altitude_face(change):
    """A change to the header of the altitude select's face, 528 x 211, 8 bits a pixel."""
    def patch(data):
        at = data.find(struct.pack("<IiiHH", 40, 528, 211, 1, 8))
        assert at >= 0
        change(data, at)
    return patch


bitmap_24_bits = altitude_face(lambda d, at: struct.pack_into("<H", d, at + 14, 24))
bitmap_compressed = altitude_face(lambda d, at: struct.pack_into("<I", d, at + 16, 1))
bitmap_100000_wide = altitude_face(lambda d, at: struct.pack_into("<i", d, at + 4, 100000))


def broken(way):
    return os.path.join(broken_dir, "broken_" + way + ".dll")


g = "gauge 0 broken_gauge: "
load_rows = ["DllMain returns TRUE and does nothing else", "Linkage, ImportTable and gauge headers lie in the module",
             "module_init returns", "the gauges' checks", "load and free without growth past 1024 KiB"]
after_routines = [g + r for r in ["repeated install and kill", "stack balanced by the callee", "callee-saved registers kept",
                                  "x87 stack and control word kept", "text kept within its buffer",
                                  "module data unchanged apart from host-owned fields"]] + [load_rows[-1]]

# module, extra arguments, the checks that fail, exit code, words of the one stderr line,
# warnings expected, checks not run, checks not applicable
cases = [
    (levelwin, [], [], 0, "", [], [], []),
    (brakecue, [], [], 0, "", [], [], ["gauge 0 vexa_brakecue: text kept within its buffer"]),
    (broken("none"), [], [], 0, "", [], [], []),
    (broken("imports_c_runtime"), [], [], 0, "", ["msvcrt.dll is a C runtime"], [], []),
    (copy(levelwin, "renamed", "vexa_levelwin2.gau"), [], [], 0, "",
     ["load a renamed copy as a module of its own"], [], []),
    (broken("extra_export"), [], ["exports exactly Linkage and ImportTable"], 3, "", [], [], []),
    (copy(levelwin, "os6", change=os_version_6), [], ["OS and subsystem version a 1998 Windows accepts"], 3, "", [], [], []),
    (copy(brakecue, "norelocs", change=no_relocations), [], ["relocations"], 3, "", [], [], []),
    (copy(brakecue, "align", change=file_alignment_256), [], ["alignments"], 3, "", [], [],
     ["gauge 0 vexa_brakecue: text kept within its buffer"]),
    (copy(levelwin, "import", change=import_misspelled), [], ["imports resolve"], 3,
     "imports resolve: USER32.dll!wsprintfZ is not exported", [],
     ["DllMain returns within 10 s"] + load_rows, []),
    (os.path.join(work, "missing.gau"), [], ["a 32-bit x86 DLL whose headers and directories read"], 3, "no such file", [],
     ["exports exactly Linkage and ImportTable", "no TLS", "DllMain returns within 10 s"] + load_rows, []),
    (broken("dllmain_false"), [], ["DllMain returns TRUE and does nothing else"], 3, "its DllMain returned FALSE", [],
     load_rows[1:], []),
    (broken("dllmain_crash"), [], ["DllMain returns within 10 s"], 6,
     "DllMain returns within 10 s: DllMain crashed: access violation writing 0x00000010", [], load_rows, []),
    (broken("dllmain_hang"), ["--timeout", "1"], ["DllMain returns within 1 s"], 7, "DllMain did not return within 1 s", [],
     load_rows, []),
    (broken("dllmain_exit"), [], ["DllMain returns within 10 s"], 8, "DllMain ended the process (exit code 0)", [], load_rows, []),
    (broken("callback_crash"), [], [g + "routines callable in the host's order"], 6,
     "the icon callback at broken_callback_crash.dll+0x", [], after_routines, []),
    (broken("update_hang"), ["--timeout", "1"], [g + "routines callable in the host's order"], 7,
     "gauge_update did not return within 1 s", [], after_routines, []),
    (broken("update_exit"), [], [g + "routines callable in the host's order"], 8, "gauge_update ended the process (exit code 3)", [],
     after_routines, []),
    (broken("service_garbage"), [], [g + "routines callable in the host's order"], 8, "", [], [], []),
    (broken("kill_keeps_mouse"), [], [g + "repeated install and kill"], 8, "", [], [], []),
    (broken("stack_imbalance"), [], [g + "stack balanced by the callee"], 8, "", [], [], []),
    (broken("update_clobber_ebx"), [], [g + "callee-saved registers kept"], 8, "", [], [], []),
    (broken("update_control_word"), [], [g + "x87 stack and control word kept"], 8, "", [], [], []),
    (broken("text_overrun"), [], [g + "text kept within its buffer"], 8, "", [], [], []),
    (broken("update_counts"), [], [g + "module data unchanged apart from host-owned fields"], 8, "", [], [], []),
    (broken("dllmain_leaks"), [], ["load and free without growth past 1024 KiB"], 8, "", [], [], []),
    (broken("wide_text"), [], [], 0, "", [], [], []),
    (broken("wide_text"), ["--text-buffer", "9"], [g + "text kept within its buffer"], 8, "", [], [], []),
    (broken("no_bitmaps"), [], [g + "bitmaps its elements name are drawable"], 3,
     "bitmap 4096 (of the element at broken_no_bitmaps.dll+0x", [], [], []),
    (copy(levelwin, "bitmap24", change=bitmap_24_bits),
     [], ["gauge 0 vexa_century_autopilot_altitude_select: bitmaps its elements name are drawable"], 3, "bitmap 4096", [], [], []),
    (copy(levelwin, "compressed", change=bitmap_compressed),
     [], ["gauge 0 vexa_century_autopilot_altitude_select: bitmaps its elements name are drawable"], 3, "bitmap 4096", [], [], []),
    (copy(levelwin, "wide", change=bitmap_100000_wide),
     [], ["gauge 0 vexa_century_autopilot_altitude_select: bitmaps its elements name are drawable"], 3, "bitmap 4096", [], [], []),
    # The worst finding decides: a crash (6) over a file fault (3) found before it.
    (copy(broken("callback_crash"), "os6_crash", change=os_version_6), [],
     ["OS and subsystem version a 1998 Windows accepts", g + "routines callable in the host's order"], 6, "crashed", [],
     after_routines, []),
    (levelwin, ["--gauge", "other"], ["gauge 'other' (--gauge) in the module's table"], 4, "the module has no gauge 'other'",
     [], [], []),
]


def rows(report, result):
    return [c["check"] for c in report["checks"] if c["result"] == result]


def run(case):
    module, args, failing, code, words, warnings, not_run, not_applicable = case
    p = subprocess.run(["wine", exe, "check", module, "--json"] + args, capture_output=True, timeout=120)
    problems = []
    if p.returncode != code:
        problems.append("exit code %d, expected %d" % (p.returncode, code))
    try:
        report = json.loads(p.stdout)
        if rows(report, "FAIL") != failing and not (failing == [] and rows(report, "FAIL") == []):
            problems.append("failed %s, expected %s" % (rows(report, "FAIL"), failing))
        warned = [c["got"] for c in report["checks"] if c["result"] == "warning"]
        for w in warnings:
            if not any(w in got for got in warned):
                problems.append("no warning saying %r (warnings: %s)" % (w, warned))
        if not warnings and warned:
            problems.append("warnings %s, expected none" % warned)
        skipped = rows(report, "not run")
        for r in not_run:
            if r not in skipped:
                problems.append("%r not marked as not run (not run: %s)" % (r, skipped))
        if not not_run and failing == [] and skipped:
            problems.append("not run: %s" % skipped)
        if rows(report, "not applicable") != not_applicable:
            problems.append("not applicable: %s, expected %s" % (rows(report, "not applicable"), not_applicable))
        for c in report["checks"]:
            if c["result"] == "FAIL" and ("expected" not in c or c.get("exit_code") not in (3, 4, 6, 7, 8)):
                problems.append("%s failed without saying what it expected and its exit code" % c["check"])
        if report["passed"] != (code == 0) or report["exit_code"] != code:
            problems.append("the report says passed %s, exit code %s" % (report["passed"], report["exit_code"]))
    except (ValueError, KeyError, TypeError) as e:
        problems.append("no JSON report (%s): %r" % (e, p.stdout[:200]))
    stderr_lines = p.stderr.decode(errors="replace").splitlines()
    if len(stderr_lines) != (1 if code else 0):
        problems.append("%d lines on stderr: %s" % (len(stderr_lines), stderr_lines))
    elif words and words not in stderr_lines[0]:
        problems.append("stderr %r does not say %r" % (stderr_lines[0], words))
    where = os.path.relpath(module, work) if module.startswith(work) else os.path.basename(module)
    return "check %s %s" % (where, " ".join(args)), problems


# The time limit, --timeout 1, against a routine that sleeps as long as it is told:
# half of it passes, half again past it is a hang, in every command.
def timed(case):
    command, ms, code, words = case
    args = ["wine", exe, command, broken("install_sleeps"), "--timeout", "1"] + (["--json"] if command == "check" else [])
    p = subprocess.run(args, capture_output=True, timeout=60, env=dict(os.environ, BROKEN_GAUGE_SLEEP_MS=str(ms)))
    problems = []
    if p.returncode != code:
        problems.append("exit code %d, expected %d" % (p.returncode, code))
    if words and words not in p.stderr.decode(errors="replace"):
        problems.append("stderr %r does not say %r" % (p.stderr.decode(errors="replace"), words))
    if command == "check":
        try:
            json.loads(p.stdout)
        except ValueError:
            problems.append("no JSON report: %r" % p.stdout[:200])
    return "%s with install taking %d ms of 1000" % (command, ms), problems


timed_cases = [
    ("state", 500, 0, ""),
    ("state", 1500, 7, "gauge_install did not return within 1 s"),
    ("check", 1500, 7, "routines callable in the host's order: gauge_install did not return within 1 s"),
]


# Whole panel files: the file's own checks and each module it names, in one report.
def panel(name, text, modules):
    folder = os.path.join(work, "panel_" + name)
    os.makedirs(folder)
    for m in modules:
        shutil.copy(m, folder)
    path = os.path.join(folder, "panel.cfg")
    open(path, "w").write(text)
    return path


good = "[Window00]\nsize_mm=880,264\ngauge00=vexa_levelwin,16,27,528\ngauge01=vexa_brakecue!vexa_brakecue,566,18,298\n"
# panel file, exit code, the panel's rows that fail, how many modules are reported, stderr words
panel_cases = [
    (panel("good", good, [levelwin, brakecue]), 0, [], 2, ""),
    (panel("missing", good + "gauge02=vexa_levelwn,0,0\n", [levelwin, brakecue]), 3,
     ["Window00 gauge02 (%s:5): vexa_levelwn"], 2, "no module vexa_levelwn in"),
    (panel("no_gauge", good.replace("vexa_brakecue!vexa_brakecue", "vexa_brakecue!other"), [levelwin, brakecue]), 4,
     ["Window00 gauge01 (%s:4): vexa_brakecue!other"], 2, "holds no gauge other (it holds vexa_brakecue)"),
    (panel("broken_module", "[Window00]\nsize_mm=100,100\ngauge00=broken_callback_crash.dll,0,0\n", [broken("callback_crash")]),
     6, ["Window00 gauge00 (%s:3): broken_callback_crash.dll"], 1, "run inside gauge_update) crashed"),
    (panel("no_bitmap", "[Window00]\nfile=nothing.bmp\nsize_mm=528,211\ngauge00=vexa_levelwin,0,0\n", [levelwin]), 3,
     ["Window00 (%s:2): bitmap nothing.bmp"], 1, "bitmap nothing.bmp: no such file"),
    (panel("malformed", "[Window00\ngauge00=vexa_levelwin,16,27\n", [levelwin]), 4, ["reads as a panel file"], 0, ":1:"),
]


def run_panel(case):
    path, code, failing, module_count, words = case
    p = subprocess.run(["wine", exe, "check", path, "--json"], capture_output=True, timeout=120)
    problems = []
    if p.returncode != code:
        problems.append("exit code %d, expected %d" % (p.returncode, code))
    try:
        report = json.loads(p.stdout)
        wanted = [f % path if "%s" in f else f for f in failing]
        if rows(report, "FAIL") != wanted:
            problems.append("failed %s, expected %s" % (rows(report, "FAIL"), wanted))
        if len(report.get("modules", [])) != module_count:
            problems.append("%d modules reported, expected %d" % (len(report.get("modules", [])), module_count))
        for m in report.get("modules", []):
            if not m["checks"]:
                problems.append("module %s reported without its checks" % m["module"])
    except (ValueError, KeyError) as e:
        problems.append("no JSON report (%s): %r" % (e, p.stdout[:200]))
    stderr = p.stderr.decode(errors="replace").splitlines()
    if len(stderr) != (1 if code else 0) or (words and words not in stderr[0]):
        problems.append("stderr %s, expected %s" % (stderr, "one line saying %r" % words if code else "nothing"))
    return "check " + os.path.relpath(path, work), problems


failures = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
    results = list(pool.map(run, cases)) + list(pool.map(timed, timed_cases)) + list(pool.map(run_panel, panel_cases))
for where, problems in results:
    if problems:
        failures += 1
        print("FAIL %s: %s" % (where, "; ".join(problems)))

# The text report of a module that crashes: the failed row, the rows not run, the summary.
p = subprocess.run(["wine", exe, "check", broken("callback_crash")], capture_output=True, timeout=120)
text = p.stdout.decode(errors="replace").splitlines()
expect = [
    "FAIL  " + g + "routines callable in the host's order: the icon callback at broken_callback_crash.dll+0x",
    "skip  " + g + "stack balanced by the callee: not run: ",
    "ok    DllMain returns within 10 s: returned",
]
for line in expect:
    if not any(t.startswith(line) for t in text):
        failures += 1
        print("FAIL the text report of a crashing callback has no line starting %r:\n%s" % (line, "\n".join(text)))
if not text or "exit code 6, a crash" not in text[-1]:
    failures += 1
    print("FAIL the text report ends %r, not with its worst finding" % (text[-1] if text else ""))
p = subprocess.run(["wine", exe, "check", brakecue], capture_output=True, timeout=120)
if "n/a   gauge 0 vexa_brakecue: text kept within its buffer: not applicable: the gauge has no string element" not in p.stdout.decode():
    failures += 1
    print("FAIL the annunciator's text row is not marked not applicable:\n%s" % p.stdout.decode())

shutil.rmtree(work, ignore_errors=True)
total = len(results) + 2
print("%d checks run, %d did not end as expected" % (total, failures))
sys.exit(1 if failures else 0)
