#!/usr/bin/env python3
"""The snapshot filter on the simulated card, checked from the host.

check_card_snaps.py WINE_RUN CARDRUN REQUESTER STANDIN OUTDIR

Runs the card graph program from a folder whose name has a blank, with the viewer's stand-in beside it as
ShowBmp.Exe; then reads the BMP file, the clipboard picture and the grab it left with ImageMagick and looks
for the 75 % colour bars of the station at their places, and for the viewer started by its quoted full path.
"""
import os
import shutil
import subprocess
import sys

# Left to right, as (red, green, blue).
BARS = [(191, 191, 191), (191, 191, 0), (0, 191, 191), (0, 191, 0), (191, 0, 191), (191, 0, 0), (0, 0, 191)]


def fail(msg):
    sys.exit("FAIL: " + msg)


def win(path):
    return "Z:" + path.replace("/", "\\")


def size_of(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True)
    if out.returncode != 0:
        fail("ImageMagick cannot read %s: %s" % (path, out.stderr.strip()))
    w, h = out.stdout.split()
    return int(w), int(h)


def pixels(path, points):
    """The colours at the points (x, y from the top), through ImageMagick's text output."""
    got = []
    for x, y in points:
        out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                             capture_output=True, text=True)
        line = [l for l in out.stdout.splitlines() if not l.startswith("#")]
        if out.returncode != 0 or not line:
            fail("ImageMagick cannot read pixel %d,%d of %s" % (x, y, path))
        rgb = line[0].split("(", 1)[1].split(")", 1)[0].split(",")
        got.append(tuple(int(float(v)) for v in rgb[:3]))
    return got


def check_bars(path):
    if not os.path.exists(path):
        fail("no picture " + path)
    w, h = size_of(path)
    if (w, h) != (320, 240):
        fail("%s is %d x %d, the preview is 320 x 240" % (path, w, h))
    # The middle of each bar, halfway down (the station's name is at the top left, the frame marker moves
    # along the bottom eighth).
    points = [((2 * i + 1) * w // 14, h // 2) for i in range(7)] + [((2 * i + 1) * w // 14, h // 4) for i in range(7)]
    got = pixels(path, points)
    want = BARS + BARS
    if got != want:
        fail("%s: colours %s, want %s" % (path, got, want))


def main():
    wine_run, cardrun, requester, standin, outdir = sys.argv[1:6]
    shutil.rmtree(outdir, ignore_errors=True)
    host = os.path.join(outdir, "snap host")
    os.makedirs(host)
    program = os.path.join(host, os.path.basename(cardrun))
    shutil.copy(cardrun, program)
    viewer = os.path.join(host, "ShowBmp.Exe")
    shutil.copy(standin, viewer)

    run = subprocess.run([wine_run, program, win(requester), win(outdir)], capture_output=True, text=True,
                         timeout=240)
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        fail("the card graph program ended with %d" % run.returncode)

    for name in ("card snap.bmp", "card clip.bmp", "card grab.bmp"):
        check_bars(os.path.join(outdir, name))

    log = os.path.join(host, "standin.log")
    starts = [l for l in open(log, errors="replace").read().splitlines() if l.startswith("start snap ")]
    want = 'cmdline="%s"' % win(viewer)
    if len(starts) != 1 or not starts[0].endswith(want):
        fail("viewer starts %s, want one ending %s" % (starts, want))
    shutil.rmtree(outdir)
    print("colour bars in the BMP file, the clipboard picture and the grab; the viewer started as " + want)


main()
