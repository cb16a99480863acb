#!/usr/bin/env python3
"""Checks the schedule file with a reader of its own: timerrec.BIN files written by the scheduler's code are
taken apart at the record offsets here, files packed here are shown by the code as list lines that are
compared with lines formatted here, and files of random bytes and odd sizes load with the entries their size
gives.

Usage: check_schedfile.py WINE_RUN SCHEDTOOL WORKDIR WINDOWS_FOLDER
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys

wine_run, tool, work, windir = sys.argv[1:5]
REC = 256
FUNCTIONS = ["Alarm", "Air", "Cab", "Composite", "SVHS", "Camera", "FM"]
FORMATS = ["DVD", "SVCD", "HalfD1", "VCD", "MPEG-1", "MPEG-2", "No"]
REPEATS = ["Daily", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"] + [
    "%02d" % d for d in range(1, 32)]


def win(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(*args):
    out = subprocess.run([wine_run, tool] + list(args), check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    return out.stdout.decode("latin-1")


def fail(message):
    sys.exit("FAIL: " + message)


def text(field):
    if b"\0" not in field:
        fail("a text without its terminator: %r" % field)
    value, rest = field.split(b"\0", 1)
    return value.decode("latin-1"), rest


def unpack(rec):
    date, date_rest = text(rec[4:20])
    notes, notes_rest = text(rec[52:256])
    repeat, hour, minute, minutes = struct.unpack_from("<iiii", rec, 20)
    close_app, shutdown, record, enabled = rec[36:40]
    function, channel, fmt = struct.unpack_from("<iii", rec, 40)
    return dict(reserved=struct.unpack_from("<I", rec, 0)[0], date=date, repeat=repeat, hour=hour, minute=minute,
                minutes=minutes, flags="".join(l for l, v in zip("ERCS", (enabled, record, close_app, shutdown)) if v),
                flag_bytes=(close_app, shutdown, record, enabled), function=function, channel=channel, format=fmt,
                notes=notes, padding=date_rest + notes_rest)


def pack(date=b"", repeat=0, hour=0, minute=0, minutes=0, flags="", function=0, channel=0, fmt=0, notes=b"",
         reserved=0):
    rec = bytearray(REC)
    struct.pack_into("<I", rec, 0, reserved)
    rec[4:4 + len(date)] = date
    struct.pack_into("<iiii", rec, 20, repeat, hour, minute, minutes)
    rec[36:40] = bytes(int(l in flags) for l in "CSRE")
    struct.pack_into("<iii", rec, 40, function, channel, fmt)
    rec[52:52 + len(notes)] = notes
    return bytes(rec)


# ---- lines written by the dialog's code become records at their offsets -------------------------------------
def entry(date="", repeat=0, hour=0, minute=0, minutes=0, flags="", function=0, channel=0, fmt=0, notes=""):
    return dict(date=date, repeat=repeat, hour=hour, minute=minute, minutes=minutes, flags=flags,
                function=function, channel=channel, format=fmt, notes=notes)


cases = [
    ("20030331 23:30\t 60\tAir08\tDVD\tERC\t2700\tC:\\rec\\news.MPG",
     entry("2003-03-31", 0, 23, 30, 60, "ERC", 1, 7, 0, "C:\\rec\\news.MPG")),
    ("19991231 06:05\t 30\tCab125\tSVCD\tERCS\t 540\tAuto 19991231_0605.MPG",
     entry("2099-12-31", 0, 6, 5, 30, "ERCS", 2, 124, 1, "Auto 19991231_0605.MPG")),
    ("Daily\t  07:05\t 15\tAlarm\tNo\tE\t   0\tC:\\sounds\\wake up.wav",
     entry("", 0, 7, 5, 15, "E", 0, 0, 6, "C:\\sounds\\wake up.wav")),
    ("Wednesd\t  21:30\t 45\tComposi\tHalfD1\tX\t 675\t", entry("", 4, 21, 30, 45, "", 3, 0, 2, "")),
    ("15\t  00:00\t1440\tSVHS\tMPEG-1\tE\t12960\tD:\\x.mpg", entry("", 22, 0, 0, 1440, "E", 4, 0, 4, "D:\\x.mpg")),
    ("20100105 08:00\t 90\tCamera\tMPEG-2\tERC\t4050\t", entry("2010-01-05", 0, 8, 0, 90, "ERC", 5, 0, 5, "")),
    ("Saturda\t  06:00\t 60\tFM05\tNo\tE\t   0\t", entry("", 7, 6, 0, 60, "E", 6, 4, 6, "")),
    ("Daily\t  10:00\t 30\tAir\tVCD\tE\t\tC:\\a b.wav", entry("", 0, 10, 0, 30, "E", 1, 0, 3, "C:\\a b.wav")),
    ("Daily\t  10:00\t-30\tSVHS\tDVD\tR\t   0\t" + "n" * 250, entry("", 0, 10, 0, 1410, "R", 4, 0, 0, "n" * 203)),
]
# More than the file holds: the first 400 lines are kept.
for i in range(400):
    cases.append(("Daily\t  %02d:%02d\t  5\tCab%02d\tDVD\tE\t 225\tfile%03d.MPG" % (i // 60, i % 60, i % 99 + 1, i),
                  entry("", 0, i // 60, i % 60, 5, "E", 2, i % 99, 0, "file%03d.MPG" % i)))

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
with open(os.path.join(work, "lines.txt"), "wb") as f:
    f.write("".join(line + "\n" for line, _ in cases).encode("latin-1"))
bin_path = os.path.join(work, "timerrec.BIN")
run("fromlines", win(os.path.join(work, "lines.txt")), win(bin_path))
data = open(bin_path, "rb").read()
if len(data) != 400 * REC:
    fail("%d bytes written for %d lines; 400 records expected" % (len(data), len(cases)))
for i, (line, want) in enumerate(cases[:400]):
    got = unpack(data[REC * i:REC * (i + 1)])
    if got["reserved"] != 0 or any(b not in (0, 1) for b in got["flag_bytes"]) or any(got["padding"]):
        fail("record %d: reserved %d, flag bytes %r, bytes after the texts not zero" %
             (i, got["reserved"], got["flag_bytes"]))
    for key, value in want.items():
        if got[key] != value:
            fail("record %d (%r): %s is %r, expected %r" % (i, line, key, got[key], value))
print("lines to timerrec.BIN: %d records read back at their offsets, every field as the line says: ok" % 400)


# ---- records packed here are shown as the lines the column rules give --------------------------------------
def read_rates():
    """Bit rates of [QL5840] in the prefix's MVNTVFM.INI, as the size column takes them."""
    rates = {}
    name = next((n for n in os.listdir(windir) if n.lower() == "mvntvfm.ini"), None)
    if not name:
        return rates
    section = None
    for raw in open(os.path.join(windir, name), "rb").read().decode("latin-1").splitlines():
        line = raw.strip()
        if line.startswith("["):
            section = line[1:line.find("]")].strip().lower()
        elif section == "ql5840" and "=" in line:
            key, value = line.split("=", 1)
            rates[key.strip().lower()] = value.strip()
    return rates


def leading_float(value):
    m = re.match(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", value)
    return float(m.group(0)) if m else 0.0


RATE_ROWS = {0: ("DVD", 6.00, 3, 10), 1: ("SVCD", 2.40, 2, 5), 2: ("HALF", 2.00, 1.5, 5), 4: ("MPEG1", 1.20, 0.5, 5),
             5: ("MPEG2", 6.00, 2, 15)}


def size_mb(fmt, minutes, rates):
    if fmt == 3:
        return minutes * 8.64
    if fmt not in RATE_ROWS:
        return 0.0
    key, default, low, high = RATE_ROWS[fmt]
    value = rates.get("bps" + key.lower())
    rate = default if value is None else leading_float(value)
    rate = low if not rate >= low else min(rate, high)
    return rate * minutes * 7.5


def c_round(value):
    # printf's "%.0f": round half to even on the binary value, as Python's own formatting does.
    return "%4.0f" % value


def first_number(s):
    m = re.match(r"\s*([+-]?\d+)", s)
    return int(m.group(1)) if m else 0


def line_of(date, repeat, hour, minute, minutes, flags, function, channel, fmt, notes, rates):
    if function == 0:
        fmt = 6
    date = date.split(b"\0")[0][:15].decode("latin-1")
    notes = notes.split(b"\0")[0][:203].decode("latin-1")
    label = FUNCTIONS[function] if 0 <= function < len(FUNCTIONS) else "?"
    source = label + ("%02d" % (channel + 1) if function in (1, 2, 6) else "")
    fmt_label = FORMATS[fmt] if 0 <= fmt < len(FORMATS) else "?"
    shown_flags = "".join(l for l in "ERCS" if l in flags) or "X"
    tail = "%02d:%02d\t%3d\t%s\t%s\t%s\t%s\t%s" % (hour, minute, minutes, source[:7], fmt_label[:7], shown_flags,
                                                   c_round(size_mb(fmt, minutes, rates)), notes)
    if date:
        parts = re.split(r"[-/]", date)
        year = first_number(parts[0])
        month = min(max(first_number(parts[1]) if len(parts) > 1 else 0, 1), 12)
        day = min(max(first_number(parts[2]) if len(parts) > 2 else 0, 1), 31)
        return "%-8s %s" % ("%04d%02d%02d" % (year, month, day), tail)
    when = REPEATS[repeat] if 0 <= repeat < len(REPEATS) else "?"
    return "%s\t  %s" % (when[:7], tail)


records = [
    dict(date=b"2003-02-30", hour=20, minute=0, minutes=60, flags="ER", function=1, channel=7, fmt=0,
         notes=b"C:\\rec\\news.MPG"),
    dict(repeat=1, hour=7, minute=5, minutes=15, flags="E", function=0, channel=3, fmt=3, notes=b"C:\\a.wav"),
    dict(date=b"2003-01-05XXXXXX", hour=1, minute=2, minutes=3, flags="", function=3, fmt=2),
    dict(repeat=38, hour=23, minute=59, minutes=1, flags="ERCS", function=2, channel=124, fmt=5, notes=b"x" * 204),
    dict(repeat=77, hour=5, minute=0, minutes=10, flags="E", function=42, channel=3, fmt=99, notes=b"keep",
         reserved=9),
    dict(repeat=4, hour=6, minute=0, minutes=60, flags="E", function=6, channel=19, fmt=6),
    dict(date=b"1999/7/4", hour=12, minute=30, minutes=-30, flags="RC", function=5, fmt=4, notes=b"D:\\cam.MPG"),
    dict(repeat=0, hour=0, minute=0, minutes=1440, flags="R", function=4, fmt=1, notes=b"E:\\svhs.MPG"),
]
with open(bin_path, "wb") as f:
    for r in records:
        f.write(pack(**r))
    f.write(b"\x01" * 255)  # not a whole record
run("tolines", win(bin_path), win(os.path.join(work, "shown.txt")))
shown = open(os.path.join(work, "shown.txt"), "rb").read().decode("latin-1").split("\n")
rates = read_rates()
expected = [line_of(r.get("date", b""), r.get("repeat", 0), r["hour"], r["minute"], r["minutes"], r["flags"],
                    r["function"], r.get("channel", 0), r["fmt"], r.get("notes", b""), rates) for r in records]
if shown[-1] != "" or len(shown) - 1 != len(records):
    fail("%d lines shown for %d records" % (len(shown) - 1, len(records)))
for i, want in enumerate(expected):
    if shown[i] != want:
        fail("record %d shown as %r, expected %r" % (i, shown[i], want))
print("timerrec.BIN packed at the offsets: %d records shown as the column rules give: ok" % len(records))

# ---- random bytes and odd sizes ------------------------------------------------------------------------------
rnd = random.Random(20030105)
sizes = [0, 1, 255, 256, 257, 300, 511, 513, 1000, 25600 + 128, 102399, 102400, 102401, 102500, 102655, 102656,
         102913, 1 << 20] + [rnd.randrange(0, 120000) for _ in range(12)]
names = []
for n, size in enumerate(sizes):
    name = os.path.join(work, "random%02d.BIN" % n)
    with open(name, "wb") as f:
        f.write(bytes(rnd.getrandbits(8) for _ in range(size)) if size < 200000 else os.urandom(size))
    names.append(name)
counts = run("count", *[win(n) for n in names]).split()
missing = os.path.join(work, "missing.BIN")
counts += run("count", win(missing)).split()
for i, size in enumerate(sizes + [0]):
    got, bad = int(counts[2 * i]), int(counts[2 * i + 1])
    if got != min(size // REC, 400) or bad:
        fail("%d bytes: %d entries loaded (%d with texts past their fields), %d expected" %
             (size, got, bad, min(size // REC, 400)))
print("random bytes in %d files of odd sizes and a missing file: entries as the size gives: ok" % len(sizes))

# ---- free space ----------------------------------------------------------------------------------------------
drive_c = os.path.join(os.path.dirname(os.path.normpath(windir)))
kb = int(run("diskfree", "C:\\Windows\\file.MPG").strip())
st = os.statvfs(drive_c)
candidates = [st.f_bfree * st.f_frsize // 1024, st.f_bavail * st.f_frsize // 1024]
if not any(abs(kb - c) <= 64 * 1024 for c in candidates):
    fail("free space of C: %d KB; the host's file system says %r KB" % (kb, candidates))
print("free space of C: %d KB as the host's file system gives: ok" % kb)
shutil.rmtree(work, ignore_errors=True)
