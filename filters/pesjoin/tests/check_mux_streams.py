#!/usr/bin/env python3
"""Multiplexes real elementary streams made by ffmpeg through the multiplexing loops and checks the program
streams with outside tools: the pack layout sector by sector, ffprobe's streams and durations, the payloads
demultiplexed by ffmpeg against the originals, byte for byte, and a clean decode by ffmpeg. Recordings
stopped at several points must still end with a whole picture.

usage: check_mux_streams.py WINE_RUN DRIVER_EXE WORK_DIR
"""
import json
import os
import shutil
import subprocess
import sys

PICTURE = b"\x00\x00\x01\x00"
SEQUENCE = b"\x00\x00\x01\xb3"
SEQUENCE_END = b"\x00\x00\x01\xb7"
PROGRAM_END = b"\x00\x00\x01\xb9"

# name, video (codec, size, rate, bit rate, gop, B pictures between references), audio (rate, bit rate, frames
# per sample) or None, driver options
CASES = [
    ("mpeg2_dvd", ("mpeg2video", "720x576", "25", "6M", 12, 2), (48000, "192k", 1), ["--pieces", "4", "--seed", "7"]),
    ("mpeg2_svcd", ("mpeg2video", "480x576", "25", "2500k", 12, 2), (44100, "224k", 1), []),
    ("mpeg1_vcd", ("mpeg1video", "352x288", "25", "1150k", 15, 2), (44100, "224k", 1), ["--pieces", "4"]),
    ("mpeg1_vcd_no_b", ("mpeg1video", "352x288", "25", "1150k", 15, 0), (44100, "224k", 1), []),
    ("mpeg2_ntsc_video_only", ("mpeg2video", "720x480", "30000/1001", "4M", 15, 2), None, ["--pieces", "3"]),
    ("mpeg1_ntsc", ("mpeg1video", "352x240", "30000/1001", "1150k", 15, 2), (48000, "192k", 3), ["--pieces", "2"]),
    # Start stamps far above the SCR: the system-header group has no pictures and so no SCR step.
    ("mpeg2_svcd_late_start", ("mpeg2video", "480x576", "25", "2500k", 12, 2), (44100, "224k", 1),
     ["--dts", "900000", "--apts", "901000"]),
]

# Recordings stopped at several points: name, video (codec, size, rate, bit rate, gop, B pictures, pictures),
# audio or None. 181 pictures in groups of 15 leave the last group a single I picture.
STOPPED = [
    ("mpeg1_last_group_one_picture", ("mpeg1video", "352x288", "25", "1150k", 15, 0, 181), (44100, "224k", 1)),
    ("mpeg1_b_pictures_video_only", ("mpeg1video", "352x288", "25", "1150k", 15, 2, 150), None),
]

VIDEO_SECONDS = 6
AUDIO_SECONDS = 7  # audio outlasts video, as in a recording that is stopped while both still flow

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what)
    return cond


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def ffmpeg(args):
    r = run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args)
    if r.returncode != 0:
        raise RuntimeError("ffmpeg failed: %s\n%s" % (" ".join(args), r.stderr.decode(errors="replace")))


def make_inputs(work, name, video, audio):
    codec, size, rate, bitrate, gop, bframes = video[:6]
    length = ["-frames:v", str(video[6])] if len(video) > 6 else ["-t", str(VIDEO_SECONDS)]
    vpath = os.path.join(work, name + (".m2v" if codec == "mpeg2video" else ".m1v"))
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%s" % (size, rate)] + length +
           ["-c:v", codec, "-b:v", bitrate, "-g", str(gop), "-bf", str(bframes), "-f", codec, vpath])
    apath = None
    if audio:
        arate, abitrate, _ = audio
        apath = os.path.join(work, name + ".mp2")
        seconds = AUDIO_SECONDS if len(video) <= 6 else int(video[6] / frame_rate(video[2])) + 2
        ffmpeg(["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d" % arate, "-t", str(seconds),
                "-ac", "2", "-c:a", "mp2", "-b:a", abitrate, "-f", "mp2", apath])
    return vpath, apath


def scr2(b):
    """SCR base of an MPEG-2 pack header."""
    return (((b[4] >> 3) & 7) << 30 | (b[4] & 3) << 28 | b[5] << 20 | ((b[6] >> 3) & 0x1F) << 15
            | (b[6] & 3) << 13 | b[7] << 5 | (b[8] >> 3))


def scr1(b):
    """SCR of an MPEG-1 pack header."""
    return (((b[4] >> 1) & 7) << 30 | b[5] << 22 | (b[6] >> 1) << 15 | b[7] << 7 | (b[8] >> 1))


def mux_rate2(b):
    return b[10] << 14 | b[11] << 6 | b[12] >> 2


def mux_rate1(b):
    return ((b[9] & 0x7F) << 15) | (b[10] << 7) | (b[11] >> 1)


def packets(pack, start):
    """The start codes and lengths of the packets in a pack from start; zeros after the last one allowed."""
    out = []
    pos = start
    while pos + 6 <= len(pack) and pack[pos:pos + 3] == b"\x00\x00\x01":
        length = pack[pos + 4] << 8 | pack[pos + 5]
        out.append((pack[pos + 3], pos, length))
        pos += 6 + length
    return out, pos


def check_layout_mpeg2(name, data, pack_size, audio_on):
    check(len(data) % pack_size == 4 and data[-4:] == PROGRAM_END,
          "%s: %d-byte packs and the 4-byte program end" % (name, pack_size))
    n = len(data) // pack_size
    last_scr = -1
    system_packs = 0
    video_stamped = 0
    stamped_after_system = 0
    previous_was_system = False
    for i in range(n):
        pack = data[i * pack_size:(i + 1) * pack_size]
        if not check(pack[:4] == b"\x00\x00\x01\xba" and pack[4] & 0xC0 == 0x40, "%s: pack %d header" % (name, i)):
            return
        check(mux_rate2(pack) == (25200 if pack_size == 2048 else 6972), "%s: pack %d mux rate" % (name, i))
        check(pack[13] == (0xF8 if pack_size == 2048 else 0x00), "%s: pack %d reserved bits" % (name, i))
        scr = scr2(pack)
        check(scr >= last_scr, "%s: SCR goes back at pack %d" % (name, i))
        last_scr = scr
        pk, end = packets(pack, 14)
        check(end == pack_size, "%s: pack %d packets fill it exactly" % (name, i))
        ids = [p[0] for p in pk]
        if ids[0] == 0xBB:
            system_packs += 1
            check(ids == [0xBB, 0xBE], "%s: system-header pack %d holds header and padding" % (name, i))
            audio_bound = pack[14 + 9] >> 2
            check(audio_bound == (1 if audio_on else 0), "%s: audio_bound of pack %d" % (name, i))
            previous_was_system = True
            continue
        check(ids[0] in (0xE0, 0xC0) and all(x == 0xBE for x in ids[1:]), "%s: pack %d one PES packet" % (name, i))
        if ids[0] == 0xE0 and pack[21] & 0x80:
            video_stamped += 1
            stamped_after_system += 1 if previous_was_system else 0
        if i == n - 1:
            check(ids == [0xE0, 0xBE] and pack[33:37] == SEQUENCE_END, "%s: the end pack carries 00 00 01 B7" % name)
        check(audio_on or ids[0] != 0xC0, "%s: no audio pack in a video-only stream" % name)
        previous_was_system = False
    first = data[:pack_size]
    if pack_size == 2324:
        second = data[pack_size:2 * pack_size]
        check(first[14:18] == b"\x00\x00\x01\xbb" and second[14:18] == b"\x00\x00\x01\xbb" and scr2(first) == 0
              and scr2(second) == 0, "%s: two system-header packs at SCR 0 open the stream" % name)
        check(first[26] == 0xE0 and second[26] == 0xC0, "%s: their entries are E0 and C0" % name)
        check(system_packs == 2, "%s: no other system-header packs" % name)
    else:
        check(first[14:18] == b"\x00\x00\x01\xbb", "%s: a system-header pack comes first" % name)
        check(video_stamped > 0 and stamped_after_system == video_stamped,
              "%s: a system-header pack before every group (%d of %d)" % (name, stamped_after_system, video_stamped))


def check_layout_mpeg1(name, data, audio_on):
    check(len(data) % 2324 == 4 and data[-4:] == PROGRAM_END, "%s: 2324-byte sectors and the program end" % name)
    n = len(data) // 2324
    last_scr = -1
    for i in range(n):
        sector = data[i * 2324:(i + 1) * 2324]
        if not check(sector[:4] == b"\x00\x00\x01\xba" and sector[4] >> 4 == 2, "%s: sector %d header" % (name, i)):
            return
        check(mux_rate1(sector) == 3528, "%s: sector %d mux rate" % (name, i))
        scr = scr1(sector)
        check(scr > last_scr and scr % 1200 == 0, "%s: SCR steps by whole sectors at %d" % (name, i))
        last_scr = scr
        pk, end = packets(sector, 12)
        ids = [p[0] for p in pk]
        if ids[0] == 0xC0:
            check(end == 2304 and pk[0][2] == 2286 and sector[2304:] == bytes(20),
                  "%s: audio sector %d ends with 20 zero bytes" % (name, i))
        elif ids[0] == 0xE0:
            check(end == 2324 or (end > 2316 and not any(sector[end:])), "%s: video sector %d is full" % (name, i))
        else:
            check(ids == [0xBB, 0xBE] and end == 2324, "%s: system sector %d" % (name, i))
        check(audio_on or ids[0] != 0xC0, "%s: no audio sector in a video-only stream" % name)
    check(data[12:16] == b"\x00\x00\x01\xbb" and data[24] == 0xE0 and scr1(data) == 0,
          "%s: the first sector announces the video at SCR 0" % name)
    if audio_on:
        check(data[2324 + 12:2324 + 16] == b"\x00\x00\x01\xbb" and data[2324 + 24] == 0xC0
              and scr1(data[2324:]) == 1200, "%s: the second sector announces the audio at SCR 1200" % name)
    last = data[-4 - 2324:-4]
    check(last[12:16] == b"\x00\x00\x01\xe0" and last[30:34] == SEQUENCE_END, "%s: the end sector" % name)


def probe(path):
    r = run(["ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format", path])
    if r.returncode != 0:
        return None
    return json.loads(r.stdout)


def demux(path, work, name, audio_on):
    vout = os.path.join(work, name + ".video.es")
    aout = os.path.join(work, name + ".audio.es")
    args = ["-i", path, "-map", "0:v", "-c", "copy", "-f", "rawvideo", vout]
    if audio_on:
        args += ["-map", "0:a", "-c", "copy", "-f", "mp2", aout]
    # The raw-stream writers warn about repeated decode times; the copied bytes are what is compared.
    r = run(["ffmpeg", "-nostdin", "-v", "fatal", "-y"] + args)
    if r.returncode != 0:
        return None, None
    with open(vout, "rb") as f:
        v = f.read()
    a = None
    if audio_on:
        with open(aout, "rb") as f:
            a = f.read()
    return v, a


def decode_errors(path):
    """What ffmpeg says, at its error level, while it decodes every stream of the file: nothing when clean."""
    r = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"])
    return (r.stderr.decode(errors="replace").strip() or None) if r.returncode == 0 else "exit %d" % r.returncode


def frame_rate(rate):
    if "/" in rate:
        num, den = rate.split("/")
        return float(num) / float(den)
    return float(rate)


def run_case(wine_run, driver, work, case):
    name, video, audio, options = case
    codec, _, rate, _, gop, bframes = video
    mpeg2 = codec == "mpeg2video"
    vpath, apath = make_inputs(work, name, video, audio)
    out = os.path.join(work, name + ".mpg")
    cmd = [wine_run, driver, "--video", "Z:" + vpath, "--out", "Z:" + out] + options
    if apath:
        cmd += ["--audio", "Z:" + apath, "--frames-per-sample", str(audio[2])]
    r = run(cmd, timeout=300)
    summary = r.stdout.decode(errors="replace").strip()
    print("%s: %s" % (name, summary))
    if not check(r.returncode == 0, "%s: the driver ran with every buffer and sample released (%d)" % (name, r.returncode)):
        print(r.stderr.decode(errors="replace"))
        return
    fields = dict(kv.split("=", 1) for kv in summary.split())
    check(fields.get("status") == "0x0", "%s: the loop ended by the running flag" % name)
    check(fields.get("loop") == ("MPEG2" if mpeg2 else "MPEG1"), "%s: the loop chosen" % name)
    with open(out, "rb") as f:
        data = f.read()
    with open(vpath, "rb") as f:
        vin = f.read()
    ain = None
    if apath:
        with open(apath, "rb") as f:
            ain = f.read()

    if mpeg2:
        pack_size = 2324 if video[1].startswith("480x") else 2048
        check(fields.get("profile") == ("0" if pack_size == 2324 else "1"), "%s: the pack size chosen" % name)
        check_layout_mpeg2(name, data, pack_size, audio is not None)
    else:
        check_layout_mpeg1(name, data, audio is not None)

    errors = decode_errors(out)
    check(errors is None, "%s: ffmpeg decodes it without a word: %s" % (name, errors))
    info = probe(out)
    if not check(info is not None, "%s: ffprobe reads the program stream" % name):
        return
    streams = {s["codec_type"]: s for s in info["streams"]}
    check(set(streams) == ({"video", "audio"} if audio else {"video"}), "%s: ffprobe finds the streams" % name)
    vs = streams.get("video", {})
    check(vs.get("codec_name") == codec, "%s: video codec %s" % (name, vs.get("codec_name")))

    vout, aout = demux(out, work, name, audio is not None)
    if not check(vout is not None, "%s: ffmpeg demultiplexes the stream" % name):
        return
    body = vout[:-4]
    check(vout[-4:] == SEQUENCE_END, "%s: the video ends with the sequence end code" % name)
    check(vin[:len(body)] == body, "%s: the video payload is the original's, byte for byte" % name)
    if mpeg2:
        # Groups leave whole, and only once the next group has begun: all but the last group come out.
        check(len(body) == vin.rfind(SEQUENCE), "%s: every group but the last (%d of %d bytes)" % (name, len(body), len(vin)))
    else:
        # The end completes the last picture sent, up to the next picture's start code.
        check(vin[len(body):len(body) + 4] == PICTURE, "%s: the video ends before a picture start code" % name)
        check(body.count(PICTURE) >= vin.count(PICTURE) - gop - 1,
              "%s: the pictures of all groups but the last (%d of %d)" % (name, body.count(PICTURE), vin.count(PICTURE)))

    fps = frame_rate(rate)
    pictures = body.count(PICTURE)
    group_seconds = gop / fps
    start = (int(options[options.index("--dts") + 1]) if "--dts" in options else 19000)
    # MPEG-2: the first picture is shown three frames after it is decoded; MPEG-1: at once, or one frame later
    # when B pictures come between it and the next reference picture.
    start_pts = start + round(90000 / fps) * (3 if mpeg2 else (1 if bframes else 0))
    check(abs(float(vs.get("start_time", -1)) - start_pts / 90000.0) < 0.002,
          "%s: video start time %s" % (name, vs.get("start_time")))
    vdur = float(vs.get("duration", 0))
    check(pictures / fps - group_seconds - 0.15 <= vdur <= pictures / fps + 0.15,
          "%s: video duration %.3f for %d pictures" % (name, vdur, pictures))

    if audio:
        as_ = streams["audio"]
        check(as_.get("codec_name") == "mp2", "%s: audio codec" % name)
        check(aout is not None and len(aout) > 0 and ain[:len(aout)] == aout,
              "%s: the audio payload is the original's, byte for byte" % name)
        frame_bytes = 144 * int(audio[1][:-1]) * 1000 // audio[0]
        frames = len(aout) // frame_bytes
        adur = float(as_.get("duration", 0))
        expected = frames * 1152.0 / audio[0]
        check(abs(adur - expected) < 0.15, "%s: audio duration %.3f for %d frames" % (name, adur, frames))
        check(expected >= pictures / fps - 0.5, "%s: the audio covers the video (%.2f s)" % (name, expected))
        astart = (int(options[options.index("--apts") + 1]) if "--apts" in options else 20000)
        check(abs(float(as_.get("start_time", -1)) - astart / 90000.0) < 0.002,
              "%s: audio start time %s" % (name, as_.get("start_time")))


def run_stopped(wine_run, driver, work, case):
    """A recording whose video stops at several points, the last group's single I picture among them: the
    program stream decodes cleanly and its video is the original's up to a whole picture."""
    name, video, audio = case
    vpath, apath = make_inputs(work, name, video, audio)
    with open(vpath, "rb") as f:
        vin = f.read()
    last_group = vin.rfind(b"\x00\x00\x01\xb8")
    last_picture = vin.rfind(PICTURE)
    before_last = vin.rfind(PICTURE, 0, last_group)
    stops = sorted({len(vin), last_picture + 1000, last_picture + 3, last_group + 4, before_last + 700,
                    len(vin) // 2})
    for stop in stops:
        what = "%s stopped at %d of %d" % (name, stop, len(vin))
        out = os.path.join(work, "%s.%d.mpg" % (name, stop))
        cmd = [wine_run, driver, "--video", "Z:" + vpath, "--video-bytes", str(stop), "--out", "Z:" + out]
        if apath:
            cmd += ["--audio", "Z:" + apath]
        r = run(cmd, timeout=300)
        if not check(r.returncode == 0, "%s: the driver ran cleanly" % what):
            print(r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
            continue
        errors = decode_errors(out)
        check(errors is None, "%s: ffmpeg decodes it without a word: %s" % (what, errors))
        vout, _ = demux(out, work, name, False)
        if not check(vout is not None and vout[-4:] == SEQUENCE_END, "%s: the video ends with 00 00 01 B7" % what):
            continue
        body = vout[:-4]
        check(vin[:len(body)] == body, "%s: the video is the original's" % what)
        check(vin[len(body):len(body) + 3] == b"\x00\x00\x01" and vin[len(body) + 3] in (0x00, 0xB3, 0xB7, 0xB8),
              "%s: the video ends where the original's next picture or group begins" % what)
        check(body.rfind(PICTURE) > body.rfind(b"\x00\x00\x01\xb8"), "%s: no group header after the last picture" % what)
        print("%s: %d of %d video bytes" % (what, len(body), len(vin)))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    wine_run, driver, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for case in CASES:
        run_case(wine_run, driver, work, case)
    for case in STOPPED:
        run_stopped(wine_run, driver, work, case)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("all program streams check out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
