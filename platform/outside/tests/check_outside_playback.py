#!/usr/bin/env python3
"""The software playback's stand-ins on a file ffmpeg made: a DVD file (MPEG-2 video of the SMPTE colour bars)
played by outside_graphs_test through File Source (Async.), "MPEG-2 Splitter", "CyberLink Video/SP Decoder"
and "Overlay Mixer2" into Wine's "Video Renderer", whose window must show the bars (the screen shot is kept as
outside_dvd.bmp beside the test program).
Usage: check_outside_playback.py WINE_RUN TEST_PROGRAM WORKDIR
"""
import os
import shutil
import subprocess
import sys

WINE_RUN, TEST, WORK = sys.argv[1:4]


def main():
    if not shutil.which("ffmpeg"):
        print("SKIP: no ffmpeg")
        return 77
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "smptebars=size=720x480:rate=30000/1001", "-f", "lavfi", "-i", "sine=frequency=997",
                        "-t", "6", "-target", "ntsc-dvd", os.path.join(WORK, "bars.vob")],
                       capture_output=True, text=True)
    if r.returncode != 0:
        print("ffmpeg failed: " + r.stderr)
        return 1
    env = dict(os.environ, OUTSIDE_MEDIA="Z:" + WORK.replace("/", "\\"))
    r = subprocess.run([WINE_RUN, TEST, "--gtest_filter=*SoftwarePlayback*"], capture_output=True, text=True,
                       env=env)
    print(r.stdout[-3000:])
    return 0 if r.returncode == 0 else 1


sys.exit(main())
