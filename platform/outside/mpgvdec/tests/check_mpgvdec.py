#!/usr/bin/env python3
"""The software playback's decoders against ffmpeg's own decode of the same ffmpeg-made streams.

Makes MPEG-2 720 x 480 with B pictures, MPEG-1 352 x 240 with B pictures and a 48 kHz stereo MP2 stream by
ffmpeg; the test program (mpgvdec_test, HostStreams, under Wine) pushes each through "CyberLink Video/SP
Decoder", "MPEG Video Decoder" or "CyberLink Audio Decoder" into a recording sink. Then:
  - as many pictures as ffmpeg decodes, in the same order, each at 40 dB PSNR or more on its luma and on its
    chroma (the YUY2 output's even rows against the 4:2:0 planes), stamped from 0 at the stream's frame rate;
  - the PCM within 2 levels of ffmpeg's decode at every sample (the codec's own check holds it to 1).
Usage: check_mpgvdec.py WINE_RUN TEST_PROGRAM WORKDIR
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


def psnr(a, b):
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    return 99.0 if se == 0 else 10 * math.log10(255.0 * 255.0 * len(a) / se)


def check_video(name, w, h, rate_num, rate_den):
    ref = open(os.path.join(WORK, name + ".yuv"), "rb").read()
    got = open(os.path.join(WORK, name + ".yuy2"), "rb").read()
    ysize, csize = w * h, (w // 2) * (h // 2)
    want_frames = len(ref) // (ysize + 2 * csize)
    frames = len(got) // (w * h * 2)
    if frames != want_frames:
        fail("%s: %d pictures, ffmpeg decodes %d" % (name, frames, want_frames))
    worst = 99.0
    for n in range(min(frames, want_frames)):
        r = ref[n * (ysize + 2 * csize):(n + 1) * (ysize + 2 * csize)]
        g = got[n * w * h * 2:(n + 1) * w * h * 2]
        luma = g[0::2]
        cb = bytearray()
        cr = bytearray()
        for row in range(0, h, 2):
            line = g[row * w * 2:(row + 1) * w * 2]
            cb += line[1::4]
            cr += line[3::4]
        worst = min(worst, psnr(luma, r[:ysize]), psnr(cb, r[ysize:ysize + csize]),
                    psnr(cr, r[ysize + csize:]))
    print("%s: %d pictures, worst %.2f dB" % (name, frames, worst))
    if worst < FLOOR:
        fail("%s: a picture at %.2f dB, below %.0f" % (name, worst, FLOOR))
    times = [line.split() for line in open(os.path.join(WORK, name + ".times"))]
    for i, t in enumerate(times):
        want = i * 10000000 * rate_den // rate_num
        if t[1] != "1" or abs(int(t[2]) - want) > 1:
            fail("%s: picture %d stamped %s, not %d" % (name, i, " ".join(t), want))
            break


def check_audio(name):
    ref = open(os.path.join(WORK, name + ".ref.pcm"), "rb").read()
    got = open(os.path.join(WORK, name + ".pcm"), "rb").read()
    if len(got) != len(ref):
        fail("%s: %d bytes of PCM, ffmpeg decodes %d" % (name, len(got), len(ref)))
    n = min(len(got), len(ref)) // 2
    worst = 0
    for i in range(n):
        a = int.from_bytes(got[2 * i:2 * i + 2], "little", signed=True)
        b = int.from_bytes(ref[2 * i:2 * i + 2], "little", signed=True)
        worst = max(worst, abs(a - b))
    print("%s: %d samples, largest difference %d" % (name, n, worst))
    if worst > 2:
        fail("%s: a sample %d levels from ffmpeg's" % (name, worst))


def main():
    if not shutil.which("ffmpeg"):
        print("SKIP: no ffmpeg")
        return 77
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    src = ["-f", "lavfi", "-i"]
    ffmpeg(src + ["testsrc2=size=720x480:rate=30000/1001", "-frames:v", "45", "-c:v", "mpeg2video", "-b:v", "4M",
                  "-g", "15", "-bf", "2", "-f", "mpeg2video", os.path.join(WORK, "mpeg2.es")])
    ffmpeg(src + ["testsrc2=size=352x240:rate=25", "-frames:v", "40", "-c:v", "mpeg1video", "-b:v", "1150k",
                  "-g", "12", "-bf", "2", "-f", "mpeg1video", os.path.join(WORK, "mpeg1.es")])
    ffmpeg(src + ["sine=frequency=997:sample_rate=48000:duration=2", "-ac", "2", "-c:a", "mp2", "-b:a", "224k",
                  "-f", "mp2", os.path.join(WORK, "tone.es")])
    for name in ("mpeg2", "mpeg1"):
        # Every decoded picture once, as it comes (no frames repeated or dropped to keep an output rate).
        ffmpeg(["-i", os.path.join(WORK, name + ".es"), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                "yuv420p", os.path.join(WORK, name + ".yuv")])
    ffmpeg(["-i", os.path.join(WORK, "tone.es"), "-f", "s16le", "-acodec", "pcm_s16le",
            os.path.join(WORK, "tone.ref.pcm")])
    with open(os.path.join(WORK, "streams.txt"), "w") as f:
        f.write("mpeg2 mpeg2 720 480\nmpeg1 mpeg1 352 240\ntone mp2 2 48000\n")
    env = dict(os.environ, MPGVDEC_MEDIA="Z:" + WORK.replace("/", "\\"))
    r = subprocess.run([WINE_RUN, TEST, "--gtest_filter=*HostStreams*"], capture_output=True, text=True, env=env)
    print(r.stdout[-3000:])
    if r.returncode != 0:
        fail("the test program failed (%d)" % r.returncode)
        return 1
    check_video("mpeg2", 720, 480, 30000, 1001)
    check_video("mpeg1", 352, 240, 25, 1)
    check_audio("tone")
    return 1 if FAILURES else 0


sys.exit(main())
