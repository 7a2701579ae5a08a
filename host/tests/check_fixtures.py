#!/usr/bin/env python3
"""panelhost check on our two modules, which pass every check, and on fault fixtures,
each of which fails exactly the check it is made for (a warning is no failure).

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
    os.makedirs(os.path.join(work, folder))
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


def broken(way):
    return os.path.join(broken_dir, "broken_" + way + ".dll")


# module (or [module, options...]), the one check that fails (None: all pass), exit code, warnings expected
cases = [
    (levelwin, None, 0, []),
    (brakecue, None, 0, []),
    (broken("none"), None, 0, []),
    (broken("imports_c_runtime"), None, 0, ["msvcrt.dll is a C runtime"]),
    (broken("extra_export"), "exports exactly Linkage and ImportTable", 3, []),
    (copy(levelwin, "renamed", "vexa_levelwin2.gau"), "library name equals file name", 3, []),
    (copy(levelwin, "os6", change=os_version_6), "OS and subsystem version a 1998 Windows accepts", 3, []),
    (copy(brakecue, "norelocs", change=no_relocations), "relocations", 3, []),
    (copy(brakecue, "align", change=file_alignment_256), "alignments", 3, []),
    (broken("dllmain_false"), "DllMain returns TRUE and calls no host service", 3, []),
    (broken("service_garbage"), "routines callable in the host's order", 8, []),
    (broken("kill_keeps_mouse"), "repeated install and kill", 8, []),
    (broken("stack_imbalance"), "stack balanced by the callee", 8, []),
    (broken("update_clobber_ebx"), "callee-saved registers kept", 8, []),
    (broken("update_control_word"), "x87 stack and control word kept", 8, []),
    (broken("text_overrun"), "text kept within its buffer", 8, []),
    (broken("update_counts"), "module data unchanged apart from host-owned fields", 8, []),
    (broken("dllmain_leaks"), "load and free without growth", 8, []),
    (broken("wide_text"), None, 0, []),
    ([broken("wide_text"), "--text-buffer", "9"], "text kept within its buffer", 8, []),
]

def run(case):
    module, failing, code, warnings = case
    module, *options = module if isinstance(module, list) else [module]  # a module and options for check
    p = subprocess.run(["wine", exe, "check", module, "--json"] + options, capture_output=True, timeout=120)
    problems = []
    if p.returncode != code:
        problems.append("exit code %d, expected %d" % (p.returncode, code))
    try:
        report = json.loads(p.stdout)
        failed = [c["check"] for c in report["checks"] if c["result"] == "FAIL"]
        warned = [c["got"] for c in report["checks"] if c["result"] == "warning"]
        wanted = [failing] if failing else []
        if [f.split(": ")[-1] for f in failed] != wanted:
            problems.append("failed %s, expected %s" % (failed, wanted))
        for w in warnings:
            if not any(w in got for got in warned):
                problems.append("no warning saying %r (warnings: %s)" % (w, warned))
        if not warnings and warned:
            problems.append("warnings %s, expected none" % warned)
        for c in report["checks"]:
            if c["result"] == "FAIL" and "expected" not in c:
                problems.append("%s failed without saying what it expected" % c["check"])
    except (ValueError, KeyError) as e:
        problems.append("no JSON report (%s): %r" % (e, p.stdout[:200]))
    stderr_lines = p.stderr.decode(errors="replace").splitlines()
    if len(stderr_lines) != (1 if code else 0):
        problems.append("%d lines on stderr: %s" % (len(stderr_lines), stderr_lines))
    where = os.path.relpath(module, work) if module.startswith(work) else os.path.basename(module)
    return where, problems


failures = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
    for where, problems in pool.map(run, cases):
        if problems:
            failures += 1
            print("FAIL check %s: %s" % (where, "; ".join(problems)))

shutil.rmtree(work, ignore_errors=True)
print("%d modules checked, %d did not end as expected" % (len(cases), failures))
sys.exit(1 if failures else 0)
