#!/usr/bin/env python3
"""The MPEG-2 stream the driver's capture pin delivered, checked on the host by independent readers.

Runs the capture case of the MPEG pin test (encdriver_mpegpins_test) under Wine with MPEGPINS_OUT set, so that it
leaves the concatenation of its samples; then ffmpeg -v error decodes it without a word and ffprobe reports the
size and rate of the chip's built-in sequence header (704 x 480 at 30000/1001).
Usage: check_mpegpins.py WINE_RUN PIN_TEST WORKDIR
"""
import os
import shutil
import subprocess
import sys

WINE_RUN, TEST, WORK = sys.argv[1], sys.argv[2], sys.argv[3]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    env = dict(os.environ, MPEGPINS_OUT="Z:" + WORK.replace("/", "\\"))
    r = run([WINE_RUN, TEST, "--gtest_filter=*CaptureDeliversTheChipsStreamInBlocks*"], env=env)
    if r.returncode != 0:
        print(r.stdout[-3000:])
        print("FAIL: the pin test failed")
        return 1
    stream = os.path.join(WORK, "capture.m2v")
    if not os.path.exists(stream):
        print("FAIL: the pin test left no stream")
        return 1
    failures = []
    d = run(["ffmpeg", "-v", "error", "-i", stream, "-f", "null", "-"])
    if d.returncode != 0 or d.stderr.strip():
        failures.append("ffmpeg: " + d.stderr.strip()[:500])
    p = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,r_frame_rate", "-of", "default=nw=1", stream])
    probe = dict(line.split("=", 1) for line in p.stdout.split() if "=" in line)
    want = {"codec_name": "mpeg2video", "width": "704", "height": "480", "r_frame_rate": "30000/1001"}
    for key, value in want.items():
        if probe.get(key) != value:
            failures.append("ffprobe %s %s, expected %s" % (key, probe.get(key), value))
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        shutil.rmtree(WORK, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
