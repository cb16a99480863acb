#!/usr/bin/env python3
"""Hardware playback through the card, checked on the host against ffmpeg's own decode.

Makes the streams: MPEG-2 720 x 480 with B pictures and MPEG-1 352 x 240 by ffmpeg, MPEG-2 720 x 576 field
pictures by the decoder tests' stream writer (ffmpeg's encoder writes no field pictures), and a copy of the
first with damaged bytes. The graph test (card_playgraph_test, under Wine) writes each into "MPEG Video In"
and keeps every frame "Video Out" gave (UYVY at the stream's size). Then:
  - after the black lead-in, the frames are ffmpeg's decode of the same stream (at the same size, laid out as
    UYVY), as many and in the same order, each at 40 dB PSNR or more;
  - the damaged stream played to its end (the graph test checks that), its pictures before the damage at
    40 dB or more against ffmpeg's decode of the clean stream.
Usage: check_playgraph.py WINE_RUN GRAPH_TEST FIELDSTREAM WORKDIR
"""
import os
import shutil
import subprocess
import sys

WINE_RUN, TEST, FIELDSTREAM, WORK = sys.argv[1:5]
FAILURES = []
FLOOR = 40.0


def fail(msg):
    FAILURES.append(msg)
    print("FAIL: " + msg)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def win(path):
    return "Z:" + path.replace("/", "\\")


def ffmpeg(args):
    r = run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args)
    if r.returncode != 0:
        raise RuntimeError("ffmpeg failed: %s\n%s" % (" ".join(args), r.stderr))


def make_streams():
    src = ["-f", "lavfi", "-i"]
    ffmpeg(src + ["testsrc2=size=720x480:rate=30000/1001", "-frames:v", "60", "-c:v", "mpeg2video", "-b:v",
                  "4M", "-g", "15", "-bf", "2", "-f", "mpeg2video", os.path.join(WORK, "ntsc_b.m2v")])
    ffmpeg(src + ["testsrc2=size=352x240:rate=30000/1001", "-frames:v", "60", "-c:v", "mpeg1video", "-b:v",
                  "1150k", "-g", "15", "-bf", "2", "-f", "mpeg1video", os.path.join(WORK, "mpeg1.m1v")])
    r = run([WINE_RUN, FIELDSTREAM, win(os.path.join(WORK, "pal_field.m2v")), "--size", "720x576", "--frames",
             "12"])
    if r.returncode != 0:
        raise RuntimeError("field-picture writer failed: " + r.stderr)
    data = bytearray(open(os.path.join(WORK, "ntsc_b.m2v"), "rb").read())
    at = len(data) * 6 // 10
    for i in range(3000):
        data[at + i] = (i * 37 + 11) & 0xFF
    open(os.path.join(WORK, "damaged.m2v"), "wb").write(bytes(data))
    cases = [("ntsc_b", 720, 480), ("pal_field", 720, 576), ("mpeg1", 352, 240), ("damaged", 720, 480)]
    with open(os.path.join(WORK, "streams.txt"), "w") as f:
        for name, w, h in cases:
            f.write("%s %d %d\n" % (name, w, h))
    return cases


def reference(stream, width, height):
    """ffmpeg's decode as raw 4:2:0, laid out as the card's UYVY: each chroma row serves the two picture rows it
    covers. (ffmpeg's own 4:2:0 to 4:2:2 conversion filters chroma between rows, which the card does not.)"""
    raw = stream + ".ref.yuv"
    ffmpeg(["-i", stream, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", raw])
    out = stream + ".ref.uyvy"
    luma, chroma = width * height, (width // 2) * (height // 2)
    with open(raw, "rb") as f, open(out, "wb") as g:
        while True:
            frame = f.read(luma + 2 * chroma)
            if len(frame) < luma + 2 * chroma:
                break
            u0, v0 = luma, luma + chroma
            for row in range(height):
                line = bytearray(width * 2)
                line[1::2] = frame[row * width:(row + 1) * width]
                c = (row // 2) * (width // 2)
                line[0::4] = frame[u0 + c:u0 + c + width // 2]
                line[2::4] = frame[v0 + c:v0 + c + width // 2]
                g.write(line)
    return out


def frame_psnrs(a, b, size, frames):
    """Per-frame PSNR of two uyvy422 files (first frames of each), by ffmpeg's psnr filter."""
    r = run(["ffmpeg", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", size, "-i", a, "-f", "rawvideo", "-pix_fmt",
             "uyvy422", "-s", size, "-i", b, "-frames:v", str(frames), "-lavfi", "psnr=stats_file=-", "-f",
             "null", "-"])
    values = []
    for line in r.stdout.split("\n"):
        for word in line.split():
            if word.startswith("psnr_avg:"):
                v = word.split(":")[1]
                values.append(100.0 if v == "inf" else float(v))
    return values


def cut(path, skip_frames, frame_bytes):
    """The frames after the black lead-in, as a file of their own."""
    out = path + ".pictures"
    with open(path, "rb") as f, open(out, "wb") as g:
        f.seek(skip_frames * frame_bytes)
        shutil.copyfileobj(f, g)
    return out


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    cases = make_streams()
    env = dict(os.environ, PLAYGRAPH_DIR=win(WORK))
    r = run([WINE_RUN, TEST], env=env)
    if r.returncode != 0:
        print(r.stdout[-4000:])
        fail("the graph test failed")
    for name, w, h in cases:
        info = os.path.join(WORK, name + ".txt")
        if not os.path.exists(info):
            fail("%s: the graph test left nothing" % name)
            continue
        total, black = (int(v) for v in open(info).read().split())
        size = "%dx%d" % (w, h)
        frame_bytes = w * h * 2
        ours = cut(os.path.join(WORK, name + ".uyvy"), black, frame_bytes)
        count = os.path.getsize(ours) // frame_bytes
        clean = "ntsc_b" if name == "damaged" else name
        ext = ".m1v" if clean.startswith("mpeg1") else ".m2v"
        ref = reference(os.path.join(WORK, clean + ext), w, h)
        ref_count = os.path.getsize(ref) // frame_bytes
        if name == "damaged":
            # The damage sits 60 % into the stream: the first half of the pictures is before it.
            frames = ref_count // 2
            if count < frames:
                fail("%s: %d pictures, fewer than the %d before the damage" % (name, count, frames))
        else:
            frames = ref_count
            if count != ref_count:
                fail("%s: %d pictures, ffmpeg decodes %d" % (name, count, ref_count))
        values = frame_psnrs(ours, ref, size, frames)
        worst = min(values) if values else 0.0
        print("%-9s %s: %d frames (%d black before the first picture), %d compared, worst PSNR %.2f dB"
              % (name, size, total, black, len(values), worst))
        if len(values) != frames:
            fail("%s: %d frames compared, %d wanted" % (name, len(values), frames))
        if worst < FLOOR:
            fail("%s: a picture at %.2f dB, below %.0f dB" % (name, worst, FLOOR))
    if not FAILURES:
        shutil.rmtree(WORK, ignore_errors=True)
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
