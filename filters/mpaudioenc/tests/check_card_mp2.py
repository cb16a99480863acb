#!/usr/bin/env python3
"""The audio encoder on the simulated card, checked from the host.

check_card_mp2.py WINE_RUN CARDRUN OUTDIR

For two recording formats the card graph program records channel 2's sound through the encoder into an
.mp2 file; ffprobe must read it as MPEG-1 Layer II at the frequency the format's header-word file selects
(44.1 kHz for the 352 x 240 VCD picture, 48 kHz for the 704 x 480 D1 picture) and at the bit rate of the
registry; ffmpeg must decode it without a message, and the decoded sound must hold the station's 1000 Hz
tone on the left and 1500 Hz on the right at a sane level.
"""
import math
import os
import shutil
import struct
import subprocess
import sys

CASES = [
    # format, standard, kbit/s, expected Hz
    ("VCD", "NTSC", 128, 44100),
    ("DVD", "NTSC", 256, 48000),
]
SECONDS = 3


def fail(msg):
    sys.exit("FAIL: " + msg)


def win(path):
    return "Z:" + path.replace("/", "\\")


def crossings(samples):
    return sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)


def check(mp2, kbps, hz):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_name,sample_rate,bit_rate,channels", "-of", "default=nw=1", mp2],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        fail("ffprobe cannot read %s: %s" % (mp2, probe.stderr.strip()))
    info = dict(l.split("=", 1) for l in probe.stdout.split())
    want = {"codec_name": "mp2", "sample_rate": str(hz), "bit_rate": str(kbps * 1000), "channels": "2"}
    for k, v in want.items():
        if info.get(k) != v:
            fail("%s: %s is %s, want %s (%s)" % (mp2, k, info.get(k), v, info))

    dec = subprocess.run(["ffmpeg", "-v", "error", "-i", mp2, "-f", "s16le", "-acodec", "pcm_s16le", "-"],
                         capture_output=True)
    if dec.returncode != 0 or dec.stderr.strip():
        fail("ffmpeg decoding %s: %s" % (mp2, dec.stderr.decode(errors="replace").strip()))
    pcm = dec.stdout
    n = len(pcm) // 4
    if n < hz * (SECONDS - 1):
        fail("%s: only %d samples decoded" % (mp2, n))
    values = struct.unpack("<%dh" % (2 * n), pcm[:4 * n])
    # Past the first tenth of a second (the encoder's filter delay).
    skip = hz // 10
    left, right = values[2 * skip::2], values[2 * skip + 1::2]
    seconds = len(left) / hz
    for name, ch, tone in (("left", left, 1000), ("right", right, 1500)):
        f = crossings(ch) / seconds
        if abs(f - tone) > tone * 0.01:
            fail("%s: the %s channel's tone is %.1f Hz, want %d Hz" % (mp2, name, f, tone))
        rms = math.sqrt(sum(v * v for v in ch) / len(ch)) / 32768
        db = 20 * math.log10(rms) if rms > 0 else -200
        if not -20 < db < -0.5:
            fail("%s: the %s channel's level is %.1f dBFS" % (mp2, name, db))
        print("%s: %s %.1f Hz at %.1f dBFS" % (os.path.basename(os.path.dirname(mp2)), name, f, db))


def main():
    wine_run, cardrun, outdir = sys.argv[1:4]
    shutil.rmtree(outdir, ignore_errors=True)
    for fmt, standard, kbps, hz in CASES:
        folder = os.path.join(outdir, fmt)
        os.makedirs(folder)
        run = subprocess.run([wine_run, cardrun, win(folder), fmt, standard, str(kbps), str(SECONDS)],
                             capture_output=True, text=True, timeout=240)
        sys.stdout.write(run.stdout)
        if run.returncode != 0:
            fail("the card graph program ended with %d for %s" % (run.returncode, fmt))
        check(os.path.join(folder, "card.mp2"), kbps, hz)
    shutil.rmtree(outdir)
    print("the card's tone through the encoder at the selected frequencies and bit rates")


main()
