#!/usr/bin/env python3
"""Checks that binaries would load on Windows XP SP3, from their PE headers and import tables as the host's
objdump lists them: a 32-bit x86 image, a subsystem version XP accepts, only DLLs of the allow-list (or the
suite's own), and no function of the deny-list.

usage: check_imports.py --objdump OBJDUMP --allowed FILE --denied FILE (--list FILE | BINARY...)

--list names a file with one binary a line (the build's list of shipped binaries). Its binaries are also
the suite's own DLLs, which every binary may import. Exits 1 when a binary breaks a rule or is missing.
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys

# XP's loader refuses an image whose subsystem version is above its own (5.1).
MAX_SUBSYSTEM = (5, 1)


def read_rows(path):
    """The lines of a list file without comments and blank lines, split into fields."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                rows.append(line.split())
    return rows


def parse_objdump(text):
    """The header fields and imports of one objdump -p listing: (format, fields, [(dll, [functions])])."""
    fmt = None
    m = re.search(r"file format (\S+)", text)
    if m:
        fmt = m.group(1)
    fields = {}
    for name in ("Magic", "MajorSubsystemVersion", "MinorSubsystemVersion"):
        m = re.search(r"^%s\s+(\S+)" % name, text, re.M)
        if m:
            fields[name] = m.group(1)
    imports = []
    current = None
    in_table = False
    for line in text.splitlines():
        m = re.match(r"^\s*DLL Name: (.+?)\s*$", line)
        if m:
            current = (m.group(1), [])
            imports.append(current)
            in_table = False
            continue
        if current is None:
            continue
        if re.match(r"^\s*vma:\s+Hint/Ord", line):
            in_table = True
            continue
        if in_table:
            # "<vma> <hint> <name>", or "<vma> <ordinal> <none>" for an import by ordinal
            m = re.match(r"^\s+[0-9a-fA-F]+\s+(\d+)\s+(\S+)", line)
            if m:
                current[1].append("#" + m.group(1) if m.group(2) == "<none>" else m.group(2))
            else:
                in_table = False
    return fmt, fields, imports


def check_binary(path, objdump, allowed, denied):
    """The rule breaks of one binary, as lines of text, and the number of functions it imports."""
    name = os.path.basename(path)
    if not os.path.isfile(path):
        return ["%s: missing (not built?)" % path], 0
    run = subprocess.run([objdump, "-p", path], capture_output=True, text=True)
    if run.returncode != 0:
        return ["%s: objdump failed: %s" % (name, run.stderr.strip())], 0
    fmt, fields, imports = parse_objdump(run.stdout)
    problems = []
    if fmt != "pei-i386" or fields.get("Magic") != "010b":
        problems.append("%s: not a 32-bit x86 PE image (format %s, magic %s)" % (name, fmt, fields.get("Magic")))
    try:
        subsystem = (int(fields["MajorSubsystemVersion"]), int(fields["MinorSubsystemVersion"]))
        if subsystem > MAX_SUBSYSTEM:
            problems.append("%s: subsystem version %d.%d; Windows XP loads %d.%d or lower"
                            % ((name,) + subsystem + MAX_SUBSYSTEM))
    except (KeyError, ValueError):
        problems.append("%s: no subsystem version in its header" % name)
    if not imports:
        problems.append("%s: no import table found (objdump's listing not understood?)" % name)
    count = 0
    for dll, functions in imports:
        count += len(functions)
        if dll.lower() not in allowed:
            problems.append("%s: imports %s, which is not on the list of allowed DLLs (%s)"
                            % (name, dll, ", ".join(functions[:5]) + (", ..." if len(functions) > 5 else "")))
            continue
        for fn in functions:
            for deny_dll, pattern in denied:
                if deny_dll == dll.lower() and fnmatch.fnmatchcase(fn, pattern):
                    problems.append("%s: imports %s from %s, which Windows XP SP3 does not export" % (name, fn, dll))
                    break
    return problems, count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    ap.add_argument("--allowed", required=True)
    ap.add_argument("--denied", required=True)
    ap.add_argument("--list")
    ap.add_argument("binaries", nargs="*")
    args = ap.parse_args()

    binaries = list(args.binaries)
    own = set()
    if args.list:
        listed = [row[0] for row in read_rows(args.list)]
        if not listed:
            print("%s names no binary" % args.list)
            return 1
        binaries += listed
        own = {os.path.basename(p).lower() for p in listed}
    if not binaries:
        ap.error("no binaries to check")

    allowed = {row[0].lower() for row in read_rows(args.allowed)} | own
    denied = []
    for row in read_rows(args.denied):
        if len(row) != 2:
            print("%s: expected '<dll> <function>': %s" % (args.denied, " ".join(row)))
            return 1
        denied.append((row[0].lower(), row[1]))

    failures = []
    for path in binaries:
        problems, count = check_binary(path, args.objdump, allowed, denied)
        if problems:
            failures += problems
        else:
            print("%s: %d imports, all on Windows XP SP3" % (os.path.basename(path), count))
    for line in failures:
        print("FAIL: " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
