#!/usr/bin/env python3
"""Records the elementary streams made by ffmpeg through the multiplexer filter, in a graph of the platform's
graph manager driven by a test program, and checks the program-stream files the filter writes with outside
tools: the pack layout of the profile the filter chose, ffmpeg decoding every stream without a word,
ffprobe finding both streams with their start times and durations, and the payloads demultiplexed by ffmpeg
being the originals, byte for byte.

usage: check_filter_streams.py WINE_RUN DRIVER_EXE MEDIA_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_mux_streams as mux  # noqa: E402
from make_filter_media import CASES  # noqa: E402

# name, media case, driver options, audio expected in the file
RUNS = [
    ("mpeg2_2048", "mpeg2_2048", [], True),
    ("mpeg2_2324", "mpeg2_2324", ["--pieces", "3"], True),
    ("mpeg1", "mpeg1", [], True),
    ("mpeg2_2048_audio_disabled", "mpeg2_2048", ["--audio-disable"], False),
]


def run_one(wine_run, driver, media, work, run):
    name, case, options, audio_on = run
    video, audio = CASES[case]
    codec, size, rate, _, gop, bframes = video
    mpeg2 = codec == "mpeg2video"
    vpath = os.path.join(media, case + (".m2v" if mpeg2 else ".m1v"))
    apath = os.path.join(media, case + ".mp2")
    out = os.path.join(work, name + ".MPG")
    r = mux.run([wine_run, driver, "--video", "Z:" + vpath, "--audio", "Z:" + apath, "--out", "Z:" + out] + options,
                timeout=240)
    summary = r.stdout.decode(errors="replace").strip()
    print("%s: %s" % (name, summary))
    if not mux.check(r.returncode == 0, "%s: the graph ran, drained and stopped (%d)" % (name, r.returncode)):
        print(r.stderr.decode(errors="replace"))
        return
    fields = dict(kv.split("=", 1) for kv in summary.split())
    mux.check(fields.get("new_segments") == "1", "%s: one new segment reached the sink" % name)
    mux.check(int(fields.get("sink_packs", "0")) > 10, "%s: packs reached the sink" % name)
    with open(out, "rb") as f:
        data = f.read()
    with open(vpath, "rb") as f:
        vin = f.read()
    with open(apath, "rb") as f:
        ain = f.read()

    if mpeg2:
        pack_size = 2324 if size.startswith("480x") else 2048
        mux.check_layout_mpeg2(name, data, pack_size, audio_on)
    else:
        mux.check_layout_mpeg1(name, data, audio_on)

    # What the finished-recording check of the suite runs: a clean decode, not one message.
    errors = mux.decode_errors(out)
    mux.check(errors is None, "%s: ffmpeg -v error decodes it without a word: %s" % (name, errors))
    info = mux.probe(out)
    if not mux.check(info is not None, "%s: ffprobe reads the file" % name):
        return
    streams = {s["codec_type"]: s for s in info["streams"]}
    mux.check(set(streams) == ({"video", "audio"} if audio_on else {"video"}),
              "%s: ffprobe finds the streams %s" % (name, sorted(streams)))
    vs = streams.get("video", {})
    mux.check(vs.get("codec_name") == codec, "%s: video codec %s" % (name, vs.get("codec_name")))

    vout, aout = mux.demux(out, work, name, audio_on)
    if not mux.check(vout is not None and vout[-4:] == mux.SEQUENCE_END, "%s: the video ends with 00 00 01 B7" % name):
        return
    body = vout[:-4]
    mux.check(vin[:len(body)] == body, "%s: the video payload is the original's, byte for byte" % name)
    fps = mux.frame_rate(rate)
    pictures = body.count(mux.PICTURE)
    # The last group stays in the filter until the next group begins, which never comes: all groups but
    # that one are recorded (and at most one more group is lost at the stop).
    all_pictures = vin.count(mux.PICTURE)
    mux.check(all_pictures - 2 * gop - 1 <= pictures <= all_pictures,
              "%s: %d of %d pictures recorded" % (name, pictures, all_pictures))
    start_pts = 19000 + round(90000 / fps) * (3 if mpeg2 else (1 if bframes else 0))
    mux.check(abs(float(vs.get("start_time", -1)) - start_pts / 90000.0) < 0.002,
              "%s: video start time %s" % (name, vs.get("start_time")))
    vdur = float(vs.get("duration", 0))
    mux.check(pictures / fps - gop / fps - 0.15 <= vdur <= pictures / fps + 0.15,
              "%s: video duration %.3f for %d pictures" % (name, vdur, pictures))
    if audio_on:
        as_ = streams["audio"]
        mux.check(as_.get("codec_name") == "mp2", "%s: audio codec" % name)
        mux.check(aout is not None and len(aout) > 0 and ain[:len(aout)] == aout,
                  "%s: the audio payload is the original's, byte for byte" % name)
        rate_hz, bitrate, _ = audio
        frames = len(aout) // (144 * int(bitrate[:-1]) * 1000 // rate_hz)
        expected = frames * 1152.0 / rate_hz
        adur = float(as_.get("duration", 0))
        mux.check(abs(adur - expected) < 0.15, "%s: audio duration %.3f for %d frames" % (name, adur, frames))
        mux.check(expected >= pictures / fps - 0.5, "%s: the audio covers the video (%.2f s)" % (name, expected))
        mux.check(abs(float(as_.get("start_time", -1)) - 20000 / 90000.0) < 0.002,
                  "%s: audio start time %s" % (name, as_.get("start_time")))


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    wine_run, driver, media, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for run in RUNS:
        run_one(wine_run, driver, media, work, run)
    if mux.failures:
        print("%d check(s) failed" % len(mux.failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("every recording through the filter checks out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
