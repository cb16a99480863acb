#!/usr/bin/env python3
"""Streams from the encoder, checked on the host by independent readers.

Pictures are made by ffmpeg (moving test patterns), coded by mpvenc_tool under Wine, then:
  - ffmpeg -v error decodes each stream without a word;
  - ffprobe reports codec, size, rate, picture count and the I/P/B pattern of N and M;
  - the decoded pictures are within a PSNR floor of the source, and within 3 dB of ffmpeg's own encoder at the
    same rate and group structure;
  - decoded anchors match the encoder's own reconstruction (the bits say exactly what the encoder meant: tables,
    matrices, mismatch control);
  - the bit rate: a model of the decoder's buffer run from the stream's own vbv_delay values neither
    underflows nor overflows at constant rate, and stays under the ceiling at variable rate;
  - a non-default matrix travels in the sequence header, and header words given to the encoder come out as
    they went in.
Usage: check_streams.py WINE_RUN MPVENC_TOOL WORKDIR
"""
import math
import os
import shutil
import subprocess
import sys

WINE_RUN, TOOL, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
FAILURES = []

RATES = {3: (25, 1), 4: (30000, 1001)}


def fail(msg):
    FAILURES.append(msg)
    print("FAIL: " + msg)


def win(path):
    return "Z:" + path.replace("/", "\\")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def make_source(name, size, rate, frames, pattern="testsrc2"):
    path = os.path.join(WORK, name + ".yuv")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "%s=size=%s:rate=%s" % (pattern, size, rate),
         "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", path])
    return path


def encode(src, out, args, recon=None):
    cmd = [WINE_RUN, TOOL, win(src), win(out)] + args
    if recon:
        cmd += ["--recon", win(recon)]
    r = run(cmd)
    return dict(kv.split("=", 1) for kv in r.stdout.split() if "=" in kv)


def decode(stream, out):
    # Raw elementary streams carry no time stamps: passthrough keeps one output picture per coded picture.
    r = subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", stream, "-fps_mode", "passthrough", "-f", "rawvideo",
                        "-pix_fmt", "yuv420p", out], capture_output=True, text=True)
    return r.returncode, r.stderr.strip()


def psnr(a, b, size):
    r = subprocess.run(["ffmpeg", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", a, "-f", "rawvideo",
                        "-pix_fmt", "yuv420p", "-s", size, "-i", b, "-lavfi", "psnr", "-f", "null", "-"],
                       capture_output=True, text=True)
    for word in r.stderr.split():
        if word.startswith("average:"):
            v = word.split(":")[1]
            return 100.0 if v == "inf" else float(v)
    raise RuntimeError("no PSNR from ffmpeg: " + r.stderr[-300:])


def probe(stream):
    r = run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1", stream])
    info = dict(line.split("=", 1) for line in r.stdout.split("\n") if "=" in line)
    r = run(["ffprobe", "-v", "error", "-show_entries", "frame=pict_type", "-of", "csv=p=0", stream])
    info["pattern"] = "".join(line.strip().strip(",") for line in r.stdout.split("\n") if line.strip())
    return info


def expected_pattern(frames, n, m):
    types = []
    for i in range(frames):
        pos = i % n
        types.append("I" if pos == 0 else ("B" if m > 1 and pos % m else "P"))
    # Pictures after the last anchor wait for one that never comes: the last of them becomes a P picture.
    if types[-1] == "B":
        types[-1] = "P"
    return "".join(types)


def pictures(stream_bytes):
    """(offset, type, vbv_delay) of every picture start code."""
    out = []
    i = stream_bytes.find(b"\x00\x00\x01\x00")
    while i >= 0:
        b = stream_bytes[i + 4:i + 8]
        bits = int.from_bytes(b, "big")
        ptype = (bits >> 19) & 7
        vbv = (bits >> 3) & 0xFFFF
        out.append((i, ptype, vbv))
        i = stream_bytes.find(b"\x00\x00\x01\x00", i + 4)
    return out


def check_vbv(name, data, bitrate, fps, vbv_bits, variable):
    pics = pictures(data)
    # The bytes of picture k run from just after picture k-1 ends (its headers before it included) to the start
    # of picture k+1's headers; what lies between counts for the picture that follows.
    starts = []
    for k, (off, _, _) in enumerate(pics):
        seq = data.rfind(b"\x00\x00\x01\xb3", 0, off)
        starts.append(seq if k == 0 or seq > pics[k - 1][0] else off)
    ends = starts[1:] + [len(data)]
    if variable:
        if any(v != 0xFFFF for _, _, v in pics):
            fail("%s: variable rate pictures must carry vbv_delay 0xFFFF" % name)
        level = vbv_bits
        for k in range(len(pics)):
            size = (ends[k] - (0 if k == 0 else ends[k - 1])) * 8
            if size > level + 1:
                fail("%s: decoder buffer runs dry at picture %d (%d bits wanted, %d held)" % (name, k, size, level))
                return
            level = min(vbv_bits, level - size + bitrate / fps)
        return
    # Constant rate: bits arrive at the rate from the stream's first byte; picture k is removed at
    # t0 + k / fps, t0 being the first picture's arrival plus its vbv_delay.
    t0 = starts[0] * 8 / bitrate + pics[0][2] / 90000.0
    slack = 64 * 8  # headers and stuffing bytes assigned to a neighbouring picture
    for k in range(len(pics)):
        t = t0 + k / fps
        arrived = bitrate * t
        if arrived + slack < ends[k] * 8:
            fail("%s: picture %d not whole in the decoder's buffer when removed" % (name, k))
            return
        held = arrived - (ends[k - 1] * 8 if k else 0)
        if held > vbv_bits + slack:
            fail("%s: decoder buffer overflows before picture %d (%d bits)" % (name, k, held))
            return
        # The picture's own vbv_delay says the same time, within a millisecond.
        own = starts[k] * 8 / bitrate + pics[k][2] / 90000.0
        if abs(own - t) > 0.002:
            fail("%s: picture %d vbv_delay %d disagrees with the buffer model (%.4f s against %.4f s)"
                 % (name, k, pics[k][2], own, t))
            return


# name, size, frame_rate_code, bit rate, N, M, frames, extra tool options, PSNR floor (dB), ffmpeg codec
CASES = [
    ("d1-ntsc", "720x480", 4, 4000000, 15, 3, 60,
     ["--intra-vlc", "1", "--alt-scan", "1", "--qscale-type", "1", "--frame-pred", "0"], 45.0, "mpeg2video"),
    ("two-thirds-ntsc", "480x480", 4, 3000000, 15, 1, 45, [], 45.0, "mpeg2video"),
    ("d1-pal", "720x576", 3, 6000000, 12, 3, 48, ["--concealment", "1"], 48.0, "mpeg2video"),
    ("sif-mpeg1", "352x240", 4, 1151680, 15, 3, 60, ["--mpeg1", "--vbv", "20"], 40.0, "mpeg1video"),
]


def check_case(name, size, code, bitrate, n, m, frames, extra, floor, codec):
    num, den = RATES[code]
    fps = num / den
    src = make_source(name, size, "%d/%d" % (num, den), frames)
    out = os.path.join(WORK, name + (".m1v" if codec == "mpeg1video" else ".m2v"))
    args = ["--size", size, "--rate-code", str(code), "--bitrate", str(bitrate), "--gop", str(n), "--m", str(m)]
    stats = encode(src, out, args + extra)
    rc, err = decode(out, out + ".yuv")
    if rc != 0 or err:
        fail("%s: ffmpeg reports: %s" % (name, err[:300]))
        return
    info = probe(out)
    w, h = size.split("x")
    want = {"codec_name": codec, "width": w, "height": h, "r_frame_rate": "%d/%d" % (num, den),
            "nb_read_frames": str(frames)}
    for key, value in want.items():
        if info.get(key) != value:
            fail("%s: ffprobe %s is %s, not %s" % (name, key, info.get(key), value))
    if info["pattern"] != expected_pattern(frames, n, m):
        fail("%s: picture types %s, not %s" % (name, info["pattern"], expected_pattern(frames, n, m)))
    ours = psnr(out + ".yuv", src, size)
    ff = os.path.join(WORK, name + ".ffmpeg.mpg")
    vbv = 20 if codec == "mpeg1video" else 112
    run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-r",
         "%d/%d" % (num, den), "-i", src, "-threads", "1", "-c:v", codec, "-b:v", str(bitrate), "-minrate",
         str(bitrate), "-maxrate", str(bitrate), "-bufsize", str(vbv * 16384), "-g", str(n), "-bf", str(m - 1),
         "-f", codec.replace("video", "video"), ff])
    decode(ff, ff + ".yuv")
    theirs = psnr(ff + ".yuv", src, size)
    size_bytes = os.path.getsize(out)
    print("%-16s %s: PSNR %.2f dB (floor %.1f), ffmpeg %.2f dB; %d bytes for %d bytes of rate; %s"
          % (name, size, ours, floor, theirs, size_bytes, bitrate * frames / fps / 8, info["pattern"]))
    if ours < floor:
        fail("%s: PSNR %.2f dB below the floor %.1f dB" % (name, ours, floor))
    if ours < theirs - 3.0:
        fail("%s: PSNR %.2f dB more than 3 dB below ffmpeg's %.2f dB" % (name, ours, theirs))
    with open(out, "rb") as f:
        data = f.read()
    check_vbv(name, data, bitrate, fps, vbv * 16384, False)
    # At constant rate the stream carries the rate: never less than rate x time (stuffing fills the gaps),
    # never more than that plus the buffer the decoder starts with.
    least = bitrate * frames / fps / 8
    if not least - 8 <= size_bytes <= least + vbv * 16384 / 8:
        fail("%s: %d bytes for %d frames at %d bit/s" % (name, size_bytes, frames, bitrate))
    if int(stats["underflows"]) != 0:
        fail("%s: encoder counted %s buffer underflows" % (name, stats["underflows"]))


def check_reconstruction():
    """Decoded anchors against the encoder's reconstruction, on detailed pictures at a high rate, for both
    intra coefficient tables, both scans, a custom matrix pair and MPEG-1."""
    src = make_source("detail", "720x480", "30000/1001", 12, "mandelbrot")
    cell = make_source("cells", "352x240", "30000/1001", 8, "cellauto")
    matrix_i = os.path.join(WORK, "intra.txt")
    matrix_n = os.path.join(WORK, "nonintra.txt")
    with open(matrix_i, "w") as f:
        f.write(" ".join(str(8 if i == 0 else 8 + (i % 8) * 3 + (i // 8) * 5) for i in range(64)))
    with open(matrix_n, "w") as f:
        f.write(" ".join(str(12 + (i % 8) + (i // 8) * 2) for i in range(64)))
    variants = [
        ("intra-table-one", src, "720x480", ["--intra-vlc", "1", "--bitrate", "15000000", "--gop", "4"]),
        ("intra-table-zero", src, "720x480", ["--intra-vlc", "0", "--alt-scan", "1", "--bitrate", "15000000",
                                              "--gop", "4"]),
        ("matrices", src, "720x480", ["--intra-matrix", matrix_i, "--non-intra-matrix", matrix_n,
                                      "--bitrate", "8000000", "--dc-precision", "2"]),
        ("mpeg1-cells", cell, "352x240", ["--mpeg1", "--size", "352x240", "--bitrate", "3000000", "--vbv", "40",
                                          "--gop", "4"]),
        ("plain-kernels", cell, "352x240", ["--size", "352x240", "--bitrate", "3000000", "--kernels", "plain"]),
    ]
    for name, source, size, args in variants:
        out = os.path.join(WORK, name + ".m2v")
        rec = os.path.join(WORK, name + ".rec.yuv")
        encode(source, out, args + ["--m", "1"] + ([] if "--size" in args else ["--size", size]), rec)
        rc, err = decode(out, out + ".yuv")
        if rc != 0 or err:
            fail("%s: ffmpeg reports: %s" % (name, err[:300]))
            continue
        p = psnr(out + ".yuv", rec, size)
        print("%-16s decoded against the encoder's reconstruction: %.2f dB" % (name, p))
        # Only the inverse transforms of two different programs differ (by rounding in a few samples).
        if p < 55.0:
            fail("%s: decoded pictures differ from the encoder's reconstruction (%.2f dB)" % (name, p))
        if name == "matrices":
            with open(out, "rb") as f:
                data = f.read()
            with open(matrix_i) as f:
                intra = [int(v) for v in f.read().split()]
            with open(matrix_n) as f:
                nonintra = [int(v) for v in f.read().split()]
            check_matrix_in_header(data, intra, nonintra)


ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,
          7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
          39, 46, 53, 60, 61, 54, 47, 55, 62, 63]


def check_matrix_in_header(data, intra, nonintra):
    seq = data.find(b"\x00\x00\x01\xb3")
    bits = int.from_bytes(data[seq + 4:seq + 4 + 140], "big")
    total = 140 * 8

    def field(pos, n):
        return (bits >> (total - pos - n)) & ((1 << n) - 1)

    pos = 12 + 12 + 4 + 4 + 18 + 1 + 10 + 1
    if field(pos, 1) != 1:
        fail("matrices: the sequence header does not load the intra matrix")
        return
    got = [field(pos + 1 + 8 * i, 8) for i in range(64)]
    if got != [intra[ZIGZAG[i]] for i in range(64)]:
        fail("matrices: intra matrix in the header is %s" % got)
    pos += 1 + 64 * 8
    if field(pos, 1) != 1:
        fail("matrices: the sequence header does not load the non-intra matrix")
        return
    got = [field(pos + 1 + 8 * i, 8) for i in range(64)]
    if got != [nonintra[ZIGZAG[i]] for i in range(64)]:
        fail("matrices: non-intra matrix in the header is %s" % got)
    print("matrices         both matrices in the sequence header, zigzag order")


def check_header_words():
    """The header words a driver would load (NTSC D1 at 704 x 480) come out as the stream's sequence header."""
    words = "0000 01b3 2c01 e024 09c3 6380 0000 01b5 1482 0001 0000 0000 01b5 2505 0504 0b02 0f00 0000 0000 0000"
    hdr = os.path.join(WORK, "ntsc.hdr")
    with open(hdr, "w") as f:
        f.write("\r\n".join(words.split()) + "\r\n")
    src = make_source("d1-704", "704x480", "30000/1001", 20)
    out = os.path.join(WORK, "header-words.m2v")
    encode(src, out, ["--header", hdr, "--gop", "10"])
    rc, err = decode(out, out + ".yuv")
    if rc != 0 or err:
        fail("header words: ffmpeg reports: %s" % err[:300])
    with open(out, "rb") as f:
        data = f.read()
    given = bytes.fromhex(words.replace(" ", "")).rstrip(b"\x00")
    got = data[:data.find(b"\x00\x00\x01\xb8")].rstrip(b"\x00")
    if got != given:
        fail("header words: stream header %s, not %s" % (got.hex(), given.hex()))
    if data.count(b"\x00\x00\x01\xb3") != 2:
        fail("header words: %d sequence headers for two groups" % data.count(b"\x00\x00\x01\xb3"))
    info = probe(out)
    if (info.get("width"), info.get("height"), info.get("r_frame_rate")) != ("704", "480", "30000/1001"):
        fail("header words: ffprobe shows %s" % info)
    print("header words     704x480 header passed through unchanged before each group")


def check_variable_rate():
    src = make_source("vbr", "720x480", "30000/1001", 60)
    out = os.path.join(WORK, "vbr.m2v")
    ceiling = 3000000
    stats = encode(src, out, ["--vbr", "--bitrate", str(ceiling), "--vbr-q", "2,2,2", "--m", "3"])
    rc, err = decode(out, out + ".yuv")
    if rc != 0 or err:
        fail("vbr: ffmpeg reports: %s" % err[:300])
    with open(out, "rb") as f:
        data = f.read()
    average = len(data) * 8 / (60 / (30000 / 1001))
    seconds = 60 / (30000 / 1001)
    print("vbr              %.0f bit/s on average under a %d bit/s ceiling, %s stuffing bytes"
          % (average, ceiling, stats["stuffing"]))
    # Never more than the ceiling brings in over the stream's time, plus the buffer the decoder starts full.
    if len(data) * 8 > ceiling * seconds + 112 * 16384:
        fail("vbr: %d bytes exceed what %d bit/s carries" % (len(data), ceiling))
    if int(stats["stuffing"]) != 0:
        fail("vbr: a variable-rate stream needs no stuffing")
    check_vbv("vbr", data, ceiling, 30000 / 1001, 112 * 16384, True)


def check_still_with_marker():
    """A still picture with a small marker moving along the bottom (what the card shows): everything but the
    marker's path is skipped in the predicted pictures."""
    src = os.path.join(WORK, "marker.yuv")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "smptebars=s=720x480:r=30000/1001[a];color=c=white:s=16x16:r=30000/1001[b];[a][b]overlay=x=4*n:y=440",
         "-frames:v", "30", "-pix_fmt", "yuv420p", "-f", "rawvideo", src])
    out = os.path.join(WORK, "marker.m2v")
    stats = encode(src, out, ["--gop", "15", "--m", "1"])
    rc, err = decode(out, out + ".yuv")
    if rc != 0 or err:
        fail("marker: ffmpeg reports: %s" % err[:300])
    predicted = int(stats["P"]) * 45 * 30
    share = int(stats["skipped"]) / predicted
    print("marker           %.1f%% of the predicted pictures' macroblocks skipped" % (100 * share))
    if share < 0.9:
        fail("marker: only %.1f%% of macroblocks skipped where nothing moved" % (100 * share))


def check_snow():
    """Noise at constant rate: the quantiser runs out of range, and the buffer must still hold every picture."""
    src = os.path.join(WORK, "snow.yuv")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "nullsrc=s=720x480:r=30000/1001,geq=random(1)*255:128:128",
         "-frames:v", "20", "-pix_fmt", "yuv420p", "-f", "rawvideo", src])
    out = os.path.join(WORK, "snow.m2v")
    stats = encode(src, out, ["--m", "3"])
    rc, err = decode(out, out + ".yuv")
    if rc != 0 or err:
        fail("snow: ffmpeg reports: %s" % err[:300])
    with open(out, "rb") as f:
        check_vbv("snow", f.read(), 4000000, 30000 / 1001, 112 * 16384, False)
    print("snow             %s bytes, lowest buffer level %s bits" % (stats["bytes"], stats["vbvmin"]))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    for case in CASES:
        check_case(*case)
    check_reconstruction()
    check_header_words()
    check_variable_rate()
    check_still_with_marker()
    check_snow()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    shutil.rmtree(WORK, ignore_errors=True)
    print("all stream checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
