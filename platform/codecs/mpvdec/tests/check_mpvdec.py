#!/usr/bin/env python3
"""Decodes real elementary streams made by ffmpeg with the decoder's command-line tool and holds every picture,
in display order, against ffmpeg's own decode of the same stream (ffmpeg's psnr filter measures); does the
same for streams of field pictures and dual-prime prediction, which ffmpeg's encoder cannot write, made by the
test's own stream writer (mpvdec_fieldstream) and decoded by both, and for streams of the suite's own video
encoder (mpvenc_tool), which the card's chip writes into every recording; then feeds
damaged, truncated and garbage streams that must never crash the decoder and must leave the pictures before
the damage as they were; and checks that a stream larger than 720 x 576 is refused.

usage: check_mpvdec.py WINE_RUN TOOL_EXE FIELDSTREAM_EXE ENCODER_EXE WORK_DIR
"""
import os
import random
import re
import shutil
import subprocess
import sys

PSNR_FLOOR_DB = 40.0
SECONDS = 2

# name, size, rate, codec, ffmpeg options, tool options
CASES = [
    ("mpeg2_ntsc_bframes", "720x480", "30000/1001", "mpeg2video",
     ["-b:v", "6M", "-g", "12", "-bf", "2"], []),
    ("mpeg2_pal_interlaced_tff", "720x576", "25", "mpeg2video",
     ["-b:v", "6M", "-g", "12", "-bf", "2", "-flags", "+ildct+ilme", "-top", "1"], []),
    ("mpeg2_pal_interlaced_bff_alternate_scan", "720x576", "25", "mpeg2video",
     ["-b:v", "4M", "-g", "12", "-bf", "2", "-flags", "+ildct+ilme", "-top", "0", "-alternate_scan", "1"],
     ["--random-chunks", "11"]),
    ("mpeg1_sif", "352x240", "30000/1001", "mpeg1video",
     ["-b:v", "1150k", "-g", "15", "-bf", "2"], []),
    ("mpeg1_odd_size_low_rate", "198x142", "25", "mpeg1video",
     ["-b:v", "150k", "-g", "15", "-bf", "3"], ["--plain-idct"]),
    ("mpeg2_custom_matrices", "720x480", "25", "mpeg2video",
     ["-b:v", "5M", "-g", "12", "-bf", "2",
      "-intra_matrix", ",".join(str(8 + (i * 7) % 40) for i in range(64)),
      "-inter_matrix", ",".join(str(12 + (i * 5) % 30) for i in range(64))], []),
    ("mpeg2_intra_vlc_dc10", "720x480", "25", "mpeg2video",
     ["-b:v", "8M", "-g", "12", "-bf", "2", "-intra_vlc", "1", "-dc", "10"], []),
    ("mpeg2_dc11_plain_idct", "352x288", "25", "mpeg2video",
     ["-b:v", "3M", "-g", "12", "-bf", "2", "-dc", "11"], ["--plain-idct"]),
    ("mpeg2_non_linear_quant", "720x480", "25", "mpeg2video",
     ["-b:v", "3M", "-g", "12", "-bf", "2", "-non_linear_quant", "1", "-qmax", "28"], []),
    ("mpeg2_low_rate_skips", "720x480", "25", "mpeg2video",
     ["-b:v", "400k", "-g", "30", "-bf", "3"], ["--chunk", "1"]),
]

# name, size, stream writer options (field pairs unless --frame-pictures)
FIELD_CASES = [
    ("field_pairs_top_first", "720x576", ["--frames", "12"]),
    ("field_pairs_bottom_first_all_options", "720x576",
     ["--frames", "9", "--bottom-first", "--concealment", "--intra-vlc", "--alternate-scan", "--q-scale-type",
      "--matrices", "--dc-precision", "2", "--seed", "4"]),
    ("frame_pictures_dual_prime", "720x576", ["--frames", "9", "--frame-pictures", "--seed", "2"]),
    ("frame_pictures_bottom_first_concealment", "352x288",
     ["--frames", "9", "--frame-pictures", "--bottom-first", "--concealment", "--matrices", "--seed", "3"]),
]

# name, size, suite encoder options
ENCODER_CASES = [
    ("suite_encoder_mpeg2_bframes", "720x480", ["--m", "3", "--gop", "12"]),
    ("suite_encoder_mpeg2_interlaced_options", "720x480",
     ["--m", "3", "--gop", "15", "--progressive", "0", "--frame-pred", "0", "--alt-scan", "1", "--intra-vlc", "1",
      "--qscale-type", "1", "--concealment", "1", "--dc-precision", "2", "--bitrate", "4000000"]),
    ("suite_encoder_mpeg1", "352x240", ["--mpeg1"]),
]

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what)
    return cond


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def ffmpeg(args):
    r = run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args)
    if r.returncode != 0:
        raise RuntimeError("ffmpeg failed: %s\n%s" % (" ".join(args), r.stderr.decode(errors="replace")))


def win(path):
    return "Z:" + path.replace("/", "\\")


class Decoded:
    def __init__(self, rc, summary, out):
        self.rc = rc
        self.summary = summary
        self.out = out

    def count(self, key):
        m = re.search(r"\b%s (\d+)" % key, self.summary)
        return int(m.group(1)) if m else -1


def decode(wine_run, tool, es, out, opts=()):
    # Wine's own stderr lines are of no interest, and capturing them costs seconds per run.
    r = subprocess.run([wine_run, tool, win(es), win(out)] + list(opts), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    text = r.stdout.decode(errors="replace")
    lines = [l for l in text.splitlines() if l.startswith("pictures ")]
    return Decoded(r.returncode, lines[-1] if lines else "", out)


def frame_bytes(size):
    w, h = (int(v) for v in size.split("x"))
    return w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)


def psnr_per_picture(ref, out, size, work):
    """Per-picture PSNR of out against ref (both raw yuv420p) as ffmpeg's psnr filter reports it."""
    stats = os.path.join(work, "psnr.log")
    ffmpeg(["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", ref,
            "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", out,
            "-lavfi", "[0:v][1:v]psnr=stats_file=%s" % stats, "-f", "null", "-"])
    values = []
    with open(stats) as f:
        for line in f:
            m = re.search(r"psnr_avg:(\S+)", line)
            values.append(float("inf") if m.group(1) == "inf" else float(m.group(1)))
    return values


def same_pictures(a, b, size, count):
    fb = frame_bytes(size)
    with open(a, "rb") as fa, open(b, "rb") as fb_:
        return fa.read(fb * count) == fb_.read(fb * count)


def make_stream(work, name, size, rate, codec, opts, seconds=SECONDS):
    es = os.path.join(work, name + (".m2v" if codec == "mpeg2video" else ".m1v"))
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%s" % (size, rate), "-t", str(seconds),
            "-c:v", codec] + opts + ["-f", codec, es])
    return es


def write_field_stream(wine_run, writer, work, name, size, opts):
    es = os.path.join(work, name + ".m2v")
    r = subprocess.run([wine_run, writer, win(es), "--size", size] + opts, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        raise RuntimeError("stream writer failed for " + name)
    return es


def encode_with_suite_encoder(wine_run, encoder, work, name, size, opts):
    raw = os.path.join(work, name + ".src.yuv")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=%s:rate=30000/1001" % size, "-t", str(SECONDS),
            "-pix_fmt", "yuv420p", "-f", "rawvideo", raw])
    es = os.path.join(work, name + ".m2v")
    r = subprocess.run([wine_run, encoder, win(raw), win(es), "--size", size] + opts, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    os.remove(raw)
    if r.returncode != 0:
        raise RuntimeError("the suite's encoder failed for " + name)
    return es


def check_against_ffmpeg(wine_run, tool, writer, encoder, work):
    worst_overall = float("inf")
    streams = [(name, size, lambda n=name, sz=size, r=rate, c=codec, o=opts: make_stream(work, n, sz, r, c, o),
                tool_opts) for name, size, rate, codec, opts, tool_opts in CASES]
    streams += [(name, size, lambda n=name, sz=size, o=opts: write_field_stream(wine_run, writer, work, n, sz, o),
                 []) for name, size, opts in FIELD_CASES]
    streams += [(name, size,
                 lambda n=name, sz=size, o=opts: encode_with_suite_encoder(wine_run, encoder, work, n, sz, o), [])
                for name, size, opts in ENCODER_CASES]
    for name, size, make, tool_opts in streams:
        es = make()
        ref = os.path.join(work, name + ".ref.yuv")
        ffmpeg(["-i", es, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", ref])
        d = decode(wine_run, tool, es, os.path.join(work, name + ".yuv"), tool_opts)
        want = os.path.getsize(ref) // frame_bytes(size)
        got = os.path.getsize(d.out) // frame_bytes(size)
        if not check(d.rc == 0 and got == want and d.count("errors") == 0,
                     "%s: %d pictures (ffmpeg %d), %s" % (name, got, want, d.summary)):
            continue
        values = psnr_per_picture(ref, d.out, size, work)
        worst = min(values)
        worst_overall = min(worst_overall, worst)
        check(len(values) == want and worst >= PSNR_FLOOR_DB,
              "%s: worst picture %.2f dB of %d" % (name, worst, len(values)))
        print("%-45s %3d pictures, worst %.2f dB (%s)" % (name, want, worst, d.summary.split(" path ")[-1]))
    print("every picture of every stream at %.2f dB or more against ffmpeg" % worst_overall)


def picture_offsets(data):
    return [m.start() for m in re.finditer(b"\x00\x00\x01\x00", data)]


def check_damage(wine_run, tool, work):
    name, size = "damage_base", "720x480"
    es = make_stream(work, name, size, "25", "mpeg2video", ["-b:v", "4M", "-g", "12", "-bf", "2"], seconds=2)
    data = open(es, "rb").read()
    clean = decode(wine_run, tool, es, os.path.join(work, "clean.yuv"))
    total = clean.count("pictures")
    check(clean.rc == 0 and total == 50 and clean.count("errors") == 0, "clean base stream: " + clean.summary)
    pics = picture_offsets(data)
    rng = random.Random(5)

    def flipped(at, count):
        b = bytearray(data)
        for i in range(count):
            b[at + i * 37] ^= 0xFF
        return bytes(b)

    def garbage_inserted(at, length):
        return data[:at] + bytes(rng.randrange(256) for _ in range(length)) + data[at:]

    def bit_rot(seed, count):
        r = random.Random(seed)
        b = bytearray(data)
        first = pics[20]
        for _ in range(count):
            b[r.randrange(first, len(b))] ^= 1 << r.randrange(8)
        return bytes(b), first

    rotted, rot_at = bit_rot(9, 40)
    # name, damaged bytes, offset before which every byte is intact
    table = [
        ("truncated mid-picture", data[:pics[30] + 5000], pics[30]),
        ("truncated in a start code", data[:pics[30] + 3], pics[30]),
        ("truncated mid-header", data[:pics[30] + 6], pics[30]),
        ("flipped bytes in slices", flipped(pics[22] + 300, 40), pics[22]),
        ("garbage inserted", garbage_inserted(pics[25] + 200, 3000), pics[25]),
        ("zeroed run", data[:pics[27] + 100] + bytes(8000) + data[pics[27] + 8100:], pics[27]),
        ("start codes in garbage", data[:pics[18]] + b"".join(
            b"\x00\x00\x01" + bytes([rng.choice([0x00, 0x01, 0x2F, 0xB3, 0xB5, 0xB8, 0xAF])]) +
            bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40))) for _ in range(400)) + data[pics[18]:],
         pics[18]),
        ("bit rot", rotted, rot_at),
    ]
    for label, damaged, intact_before in table:
        path = os.path.join(work, "damaged.m2v")
        open(path, "wb").write(damaged)
        d = decode(wine_run, tool, path, os.path.join(work, "damaged.yuv"), ["--random-chunks", "3"])
        # The pictures whose bytes all precede the damage, as the decoder shows them when the stream ends there
        # (all but the last reference, which waits for its successor).
        prefix = os.path.join(work, "prefix.m2v")
        open(prefix, "wb").write(data[:intact_before])
        p = decode(wine_run, tool, prefix, os.path.join(work, "prefix.yuv"))
        intact = p.count("pictures") - 1
        ok = d.rc == 0 and d.summary != "" and d.count("errors") > 0 and intact > 0
        ok = ok and same_pictures(p.out, d.out, size, intact) and same_pictures(clean.out, d.out, size, intact)
        check(ok, "%s: %s; %d pictures before the damage" % (label, d.summary, intact))
        print("damage %-25s %s; first %d pictures intact" % (label, d.summary.split(" bytes")[0], intact))

    # Nothing but noise, with and without start codes: no pictures, no crash.
    noise = bytes(rng.randrange(256) for _ in range(200000))
    seeded = bytearray(noise)
    for i in range(0, len(seeded) - 4, 97):
        seeded[i:i + 4] = b"\x00\x00\x01" + bytes([rng.choice([0x00, 0x01, 0x05, 0xB3, 0xB5, 0xB8])])
    header = data[:pics[0] + 8]  # a real sequence header, group and picture header, then noise
    for label, junk in (("noise", noise), ("noise with start codes", bytes(seeded)),
                        ("real headers then noise", header + bytes(seeded))):
        path = os.path.join(work, "noise.m2v")
        open(path, "wb").write(junk)
        d = decode(wine_run, tool, path, os.path.join(work, "noise.yuv"), ["--random-chunks", "7"])
        check(d.rc == 0 and d.summary != "", "%s: exit %d, %s" % (label, d.rc, d.summary))
        print("garbage %-25s %s" % (label, d.summary.split(" bytes")[0]))


def check_lost_field(wine_run, tool, writer, work):
    """A field pair whose second field is lost: the frame is completed from its one field and counted."""
    es = write_field_stream(wine_run, writer, work, "lost_field", "352x288", ["--frames", "9"])
    data = open(es, "rb").read()
    clean = decode(wine_run, tool, es, os.path.join(work, "lost_clean.yuv"))
    pics = picture_offsets(data)
    # Field pictures 8 and 9 are the P pair of display frame 6 (coded: I/P, P P, B B, B B, P P ...).
    cut = data[:pics[9]] + data[pics[10]:]
    path = os.path.join(work, "lost.m2v")
    open(path, "wb").write(cut)
    d = decode(wine_run, tool, path, os.path.join(work, "lost.yuv"))
    prefix = os.path.join(work, "lost_prefix.m2v")
    open(prefix, "wb").write(data[:pics[9]])
    p = decode(wine_run, tool, prefix, os.path.join(work, "lost_prefix.yuv"))
    intact = p.count("pictures") - 1
    ok = d.rc == 0 and d.count("pictures") == clean.count("pictures") and d.count("errors") >= 1
    ok = ok and intact > 0 and same_pictures(clean.out, d.out, "352x288", intact)
    check(ok, "lost second field: %s (clean %s), %d pictures before it" % (d.summary, clean.summary, intact))
    print("lost second field: %s; first %d pictures intact" % (d.summary.split(" bytes")[0], intact))


def check_oversize(wine_run, tool, work):
    big = make_stream(work, "oversize", "1280x720", "25", "mpeg2video", ["-b:v", "4M", "-g", "12"], seconds=1)
    d = decode(wine_run, tool, big, os.path.join(work, "oversize.yuv"))
    check(d.rc == 0 and d.count("pictures") == 0 and d.count("refused") >= 1,
          "1280x720 stream not refused: " + d.summary)
    tall = make_stream(work, "tall", "720x608", "25", "mpeg2video", ["-b:v", "4M", "-g", "12"], seconds=1)
    t = decode(wine_run, tool, tall, os.path.join(work, "tall.yuv"))
    check(t.rc == 0 and t.count("pictures") == 0 and t.count("refused") >= 1, "720x608 not refused: " + t.summary)
    # A refused sequence followed by one of a size the decoder takes: only the second one's pictures.
    small = make_stream(work, "small", "352x288", "25", "mpeg2video", ["-b:v", "2M", "-g", "12"], seconds=1)
    both = os.path.join(work, "both.m2v")
    open(both, "wb").write(open(big, "rb").read() + open(small, "rb").read())
    b = decode(wine_run, tool, both, os.path.join(work, "both.yuv"))
    check(b.rc == 0 and b.count("pictures") == 25 and b.count("refused") >= 1,
          "refused then accepted sequence: " + b.summary)
    print("oversize: 1280x720 %s; 720x608 %s; then 352x288 %s" % (d.summary.split(" bytes")[0],
          t.summary.split(" bytes")[0], b.summary.split(" bytes")[0]))


def main():
    wine_run, tool, writer, encoder, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    check_against_ffmpeg(wine_run, tool, writer, encoder, work)
    check_damage(wine_run, tool, work)
    check_lost_field(wine_run, tool, writer, work)
    check_oversize(wine_run, tool, work)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("all decoder checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
