#!/usr/bin/env python3
"""The capture plug-in driven by its test host, and the 5-second capture it made read by ffprobe.

Runs capgraph_plugin_test under Wine (every case but the abort child, which the test starts itself), then
checks capgraph_5s.mpg: an MPEG program stream holding the card's MPEG video and an MPEG audio stream, each
about 5 seconds long.
Usage: check_capgraph_plugin.py WINE_RUN TEST WORKDIR
"""
import os
import shutil
import subprocess
import sys

WINE_RUN, TEST, WORK = sys.argv[1:4]
SKIP = 77


def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=format_name,duration:stream=codec_type,"
                        "codec_name,width,height,duration", "-of", "default=nw=1", path],
                       capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def main():
    if not shutil.which("ffprobe"):
        print("SKIP: no ffprobe")
        return SKIP
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    env = dict(os.environ, CAPGRAPH_PLUGIN_OUT="Z:" + WORK.replace("/", "\\"))
    r = subprocess.run([WINE_RUN, TEST, "--gtest_filter=-PluginHost.AbortChild"], capture_output=True, text=True,
                       env=env)
    print(r.stdout[-8000:])
    print(r.stderr[-2000:])
    if r.returncode != 0:
        return r.returncode
    path = os.path.join(WORK, "capgraph_5s.mpg")
    if not os.path.exists(path):
        print("FAIL: no capture file")
        return 1
    rc, out, err = probe(path)
    print(out)
    failures = []
    if rc != 0:
        failures.append("ffprobe: " + err.strip()[:300])
    lines = out.split("\n")
    fmt = [l.split("=", 1)[1] for l in lines if l.startswith("format_name=")]
    if not fmt or fmt[0] not in ("mpeg", "vob"):
        failures.append("format %s, not an MPEG program stream" % fmt)
    codecs = [l.split("=", 1)[1] for l in lines if l.startswith("codec_name=")]
    if "mpeg2video" not in codecs and "mpeg1video" not in codecs:
        failures.append("no MPEG video stream: %s" % codecs)
    if "mp2" not in codecs and "mp1" not in codecs and "mp3" not in codecs:
        failures.append("no MPEG audio stream: %s" % codecs)
    # Durations: the streams' own (a decode of each), about 5 s.
    for kind, codec in (("v", "video"), ("a", "audio")):
        r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", kind, "-count_packets", "-show_entries",
                            "packet=pts_time", "-of", "csv=p=0", path], capture_output=True, text=True)
        times = [float(t) for t in r.stdout.split() if t.strip() and t.strip() != "N/A"]
        span = (max(times) - min(times)) if times else 0
        print("%s: %d packets over %.2f s" % (codec, len(times), span))
        if not 4.0 <= span <= 6.0:
            failures.append("%s spans %.2f s, not about 5" % (codec, span))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


sys.exit(main())
