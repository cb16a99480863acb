#!/usr/bin/env python3
"""The software playback's stand-ins on files ffmpeg made, played by outside_graphs_test (its SoftwarePlayback
cases, under Wine):
  - a DVD file (MPEG-2 video of the SMPTE colour bars) through File Source (Async.), "MPEG-2 Splitter",
    "CyberLink Video/SP Decoder" and "Overlay Mixer2" into Wine's "Video Renderer", whose window must show the
    bars (the screen shot is kept as outside_dvd.bmp beside the test program);
  - an MPEG-1 system file (MPEG-1 video of the bars with B pictures, MP2 sound) the same way through
    "MPEG-I Stream Splitter" (outside_mpeg1.bmp), and through the splitter and both decoders into recording
    sinks: as many pictures as ffmpeg decodes, each at 40 dB PSNR or more on its luma and chroma (the YUY2
    output's even rows against the 4:2:0 planes), one frame time apart; the PCM within 2 levels of ffmpeg's
    decode of the same file at every sample;
  - raw MP2 through the splitter's "Output" and "CyberLink Audio Decoder" into a null destination, which must
    count as many PCM bytes as ffmpeg decodes.
Usage: check_outside_playback.py WINE_RUN TEST_PROGRAM WORKDIR
"""
import math
import os
import shutil
import subprocess
import sys

WINE_RUN, TEST, WORK = sys.argv[1:4]
FLOOR = 40.0
FAILURES = []


def fail(msg):
    FAILURES.append(msg)
    print("FAIL: " + msg)


def ffmpeg(args):
    r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("ffmpeg failed: %s\n%s" % (" ".join(args), r.stderr))


def work(name):
    return os.path.join(WORK, name)


def psnr(a, b):
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    return 99.0 if se == 0 else 10 * math.log10(255.0 * 255.0 * len(a) / se)


def check_pictures(name, w, h, frame_time):
    ref = open(work(name + ".yuv"), "rb").read()
    got = open(work(name + ".yuy2"), "rb").read()
    ysize, csize = w * h, (w // 2) * (h // 2)
    want_frames = len(ref) // (ysize + 2 * csize)
    frames = len(got) // (w * h * 2)
    if frames != want_frames:
        fail("%s: %d pictures, ffmpeg decodes %d" % (name, frames, want_frames))
    worst = 99.0
    for n in range(min(frames, want_frames)):
        r = ref[n * (ysize + 2 * csize):(n + 1) * (ysize + 2 * csize)]
        g = got[n * w * h * 2:(n + 1) * w * h * 2]
        cb = bytearray()
        cr = bytearray()
        for row in range(0, h, 2):
            line = g[row * w * 2:(row + 1) * w * 2]
            cb += line[1::4]
            cr += line[3::4]
        worst = min(worst, psnr(g[0::2], r[:ysize]), psnr(cb, r[ysize:ysize + csize]),
                    psnr(cr, r[ysize + csize:]))
    print("%s: %d pictures, worst %.2f dB" % (name, frames, worst))
    if frames == 0 or worst < FLOOR:
        fail("%s: a picture at %.2f dB, below %.0f" % (name, worst, FLOOR))
    times = [line.split() for line in open(work(name + ".times"))]
    for i, t in enumerate(times):
        if t[1] != "1" or abs(int(t[2]) - int(times[0][2]) - i * frame_time) > 1:
            fail("%s: picture %d stamped %s, not %d after the first" % (name, i, " ".join(t), i * frame_time))
            break


def check_sound(name, ref_name):
    ref = open(work(ref_name), "rb").read()
    got = open(work(name), "rb").read()
    if len(got) != len(ref):
        fail("%s: %d bytes of PCM, ffmpeg decodes %d" % (name, len(got), len(ref)))
    n = min(len(got), len(ref)) // 2
    worst = 0
    for i in range(n):
        a = int.from_bytes(got[2 * i:2 * i + 2], "little", signed=True)
        b = int.from_bytes(ref[2 * i:2 * i + 2], "little", signed=True)
        worst = max(worst, abs(a - b))
    print("%s: %d samples, largest difference %d" % (name, n, worst))
    if n == 0 or worst > 2:
        fail("%s: a sample %d levels from ffmpeg's" % (name, worst))


def main():
    if not shutil.which("ffmpeg"):
        print("SKIP: no ffmpeg")
        return 77
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    src = ["-f", "lavfi", "-i"]
    ffmpeg(src + ["smptebars=size=720x480:rate=30000/1001"] + src + ["sine=frequency=997", "-t", "6",
                                                                      "-target", "ntsc-dvd", work("bars.vob")])
    ffmpeg(src + ["smptebars=size=352x240:rate=25"] + src + ["sine=frequency=997:sample_rate=44100", "-t", "3",
           "-c:v", "mpeg1video", "-b:v", "1150k", "-g", "12", "-bf", "2", "-c:a", "mp2", "-b:a", "224k", "-ac", "2",
           "-f", "mpeg", work("bars.mpg")])
    ffmpeg(src + ["sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:a", "mp2", "-b:a", "192k",
                  "-f", "mp2", work("tone.mp2")])
    # Every decoded picture once, as it comes (no frames repeated or dropped to keep an output rate).
    ffmpeg(["-i", work("bars.mpg"), "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
            "yuv420p", work("bars.yuv")])
    ffmpeg(["-i", work("bars.mpg"), "-map", "0:a", "-f", "s16le", "-acodec", "pcm_s16le", work("bars.ref.pcm")])
    ffmpeg(["-i", work("tone.mp2"), "-f", "s16le", "-acodec", "pcm_s16le", work("tone.ref.pcm")])
    env = dict(os.environ, OUTSIDE_MEDIA="Z:" + WORK.replace("/", "\\"))
    r = subprocess.run([WINE_RUN, TEST, "--gtest_filter=*SoftwarePlayback*"], capture_output=True, text=True,
                       env=env)
    print(r.stdout[-4000:])
    if r.returncode != 0:
        fail("the test program failed (%d)" % r.returncode)
        return 1
    check_pictures("bars", 352, 240, 400000)
    check_sound("bars.pcm", "bars.ref.pcm")
    counted = int(open(work("tone.count")).read().split()[0])
    ref = os.path.getsize(work("tone.ref.pcm"))
    print("tone: the null destination counted %d bytes of PCM, ffmpeg decodes %d" % (counted, ref))
    if counted != ref:
        fail("tone: %d bytes counted, ffmpeg decodes %d" % (counted, ref))
    return 1 if FAILURES else 0


sys.exit(main())
