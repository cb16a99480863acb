#!/usr/bin/env python3
"""The capture plug-in's graph kinds on files ffmpeg makes: a short MPEG-2 program stream (DVD shape, MPEG audio)
and a short MPEG-1 system stream, handed to capgraph_graphs_test through CAPGRAPH_MEDIA.
Usage: check_capgraph_graphs.py WINE_RUN TEST_PROGRAM WORKDIR
"""
import os
import shutil
import subprocess
import sys

WINE_RUN, TEST, WORK = sys.argv[1:4]
SKIP = 77


def make(args, name):
    r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=352x240:rate=30000/1001", "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000",
                        "-t", "2"] + args + [os.path.join(WORK, name)], capture_output=True, text=True)
    if r.returncode != 0:
        print("ffmpeg failed: " + r.stderr)
    return r.returncode == 0


def main():
    if not shutil.which("ffmpeg"):
        print("SKIP: no ffmpeg")
        return SKIP
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    if not make(["-c:v", "mpeg2video", "-c:a", "mp2", "-b:a", "192k", "-f", "dvd"], "program2.mpg"):
        return 1
    if not make(["-c:v", "mpeg1video", "-c:a", "mp2", "-b:a", "192k", "-f", "mpeg"], "system1.mpg"):
        return 1
    env = dict(os.environ, CAPGRAPH_MEDIA="Z:" + WORK.replace("/", "\\"))
    r = subprocess.run([WINE_RUN, TEST], capture_output=True, text=True, env=env)
    print(r.stdout[-6000:])
    print(r.stderr[-2000:])
    return r.returncode


sys.exit(main())
