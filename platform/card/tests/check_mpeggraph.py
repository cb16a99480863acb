#!/usr/bin/env python3
"""The card's recorded MPEG video, checked on the host by independent readers.

Runs the graph test (card_mpeggraph_test) under Wine with ENCCHIP_GRAPH_OUT set, so that each case leaves its
stream, the card's pictures the encoder chip was fed and what the chip's words said. Then for each stream:
  - ffmpeg -v error decodes it without a word;
  - ffprobe reports the codec, size and rate of the words, a picture count the chip can have made, and the
    I/P/B pattern of N and M (the last group may be cut by the end of the last block);
  - the decoded pictures are above a stated PSNR floor against the card's pictures, and within 3 dB of
    ffmpeg's own encoder coding the same pictures at the same rate, N and M.
Usage: check_mpeggraph.py WINE_RUN GRAPH_TEST WORKDIR
"""
import os
import shutil
import subprocess
import sys

WINE_RUN, TEST, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
FAILURES = []
RATES = {3: "25/1", 4: "30000/1001"}
# PSNR floors (dB) against the card's pictures (bars with their name and the moving marker; measured 63 to 65
# dB for MPEG-2 and 57 dB for MPEG-1).
FLOOR = {"mpeg2": 55.0, "mpeg1": 50.0}
CASES = ["ntsc720", "svcd480", "pal720", "mpeg1", "builtin"]


def fail(msg):
    FAILURES.append(msg)
    print("FAIL: " + msg)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def psnr(a, b, size, frames):
    r = run(["ffmpeg", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", a, "-f", "rawvideo", "-pix_fmt",
             "yuv420p", "-s", size, "-i", b, "-frames:v", str(frames), "-lavfi", "psnr", "-f", "null", "-"])
    for word in r.stderr.split():
        if word.startswith("average:"):
            v = word.split(":")[1]
            return 100.0 if v == "inf" else float(v)
    raise RuntimeError("no PSNR from ffmpeg: " + r.stderr[-300:])


def expected_pattern(frames, n, m):
    return "".join("I" if i % n == 0 else ("B" if m > 1 and (i % n) % m else "P") for i in range(frames))


def check(name):
    info = open(os.path.join(WORK, name + ".txt")).read().split()
    width, height, code, mpeg1, bitrate, vbr, n, m, fed = (int(v) for v in info)
    size = "%dx%d" % (width, height)
    stream = os.path.join(WORK, name + (".m1v" if mpeg1 else ".m2v"))
    source = os.path.join(WORK, name + ".yuv")

    r = run(["ffmpeg", "-v", "error", "-i", stream, "-f", "null", "-"])
    if r.returncode != 0 or r.stderr.strip():
        fail("%s: ffmpeg reports: %s" % (name, r.stderr.strip()[:300]))

    r = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1", stream])
    probe = dict(line.split("=", 1) for line in r.stdout.split("\n") if "=" in line)
    want = {"codec_name": "mpeg1video" if mpeg1 else "mpeg2video", "width": str(width), "height": str(height),
            "r_frame_rate": RATES[code]}
    for key, value in want.items():
        if probe.get(key) != value:
            fail("%s: ffprobe %s %s, the words say %s" % (name, key, probe.get(key), value))
    count = int(probe.get("nb_read_frames", "0"))
    # The chip may still hold the last group's pictures when the recording stops.
    if not fed - n - m <= count <= fed:
        fail("%s: %d pictures, the chip was fed %d" % (name, count, fed))
    r = run(["ffprobe", "-v", "error", "-show_entries", "frame=pict_type", "-of", "csv=p=0", stream])
    pattern = "".join(line.strip().strip(",") for line in r.stdout.split("\n") if line.strip())
    whole = len(pattern) - m - 1
    if pattern[:whole] != expected_pattern(count, n, m)[:whole]:
        fail("%s: picture types %s, N %d M %d" % (name, pattern, n, m))

    decoded = os.path.join(WORK, name + ".dec.yuv")
    r = run(["ffmpeg", "-v", "error", "-y", "-i", stream, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
             "yuv420p", decoded])
    frames = count - 1  # the last picture may be cut
    ours = psnr(source, decoded, size, frames)

    # ffmpeg's own encoder on the same pictures, rate, N and M.
    theirs_stream = os.path.join(WORK, name + ".ffmpeg" + (".m1v" if mpeg1 else ".m2v"))
    codec = "mpeg1video" if mpeg1 else "mpeg2video"
    r = run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r", RATES[code],
             "-i", source, "-frames:v", str(fed), "-threads", "1", "-c:v", codec, "-b:v", str(bitrate), "-minrate",
             str(bitrate), "-maxrate", str(bitrate), "-bufsize", str(bitrate // 2), "-g", str(n), "-bf",
             str(m - 1), "-f", codec, theirs_stream])
    if r.returncode != 0:
        raise RuntimeError("ffmpeg's encoder failed: " + r.stderr[-300:])
    theirs_decoded = os.path.join(WORK, name + ".ffmpeg.yuv")
    run(["ffmpeg", "-v", "error", "-y", "-i", theirs_stream, "-fps_mode", "passthrough", "-f", "rawvideo",
         "-pix_fmt", "yuv420p", theirs_decoded])
    theirs = psnr(source, theirs_decoded, size, frames)
    floor = FLOOR["mpeg1" if mpeg1 else "mpeg2"]
    print("%-8s %s %s %d bit/s N %d M %d: %d of %d pictures, PSNR %.2f dB (floor %.0f), ffmpeg %.2f dB"
          % (name, codec, size, bitrate, n, m, count, fed, ours, floor, theirs))
    if ours < floor:
        fail("%s: PSNR %.2f dB below the floor %.0f" % (name, ours, floor))
    if ours < theirs - 3.0:
        fail("%s: PSNR %.2f dB more than 3 dB below ffmpeg's %.2f" % (name, ours, theirs))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    env = dict(os.environ, ENCCHIP_GRAPH_OUT="Z:" + WORK.replace("/", "\\"))
    r = run([WINE_RUN, TEST], env=env)
    if r.returncode != 0:
        print(r.stdout[-3000:])
        fail("the graph test failed")
    for name in CASES:
        if not os.path.exists(os.path.join(WORK, name + ".txt")):
            fail("%s: the graph test left no stream" % name)
            continue
        check(name)
    if not FAILURES:
        shutil.rmtree(WORK, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
