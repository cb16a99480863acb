#!/usr/bin/env python3
"""Plays program streams through File Source (Async.) and the splitter in a graph of the platform's graph
manager (a test program run under Wine) and checks what its two outputs delivered:

- recordings made by the multiplexer filter from ffmpeg-made elementary streams, in its 2048-byte, 2324-byte
  and MPEG-1 layouts: the video and audio that went in come back in order, byte for byte, one sample per PES
  packet, each with the time its packet carries plus the start delay (worked out here by a reader of our own
  and matched with ffprobe's start times);
- ffmpeg's DVD-shaped program streams (-f vob): the whole elementary streams come back;
- ffmpeg's MPEG-1 system streams (-f mpeg), whose packets do not have the video-CD layout: the run ends cleanly;
- junk, truncated and damaged files: the run ends cleanly, both outputs end.

usage: check_split_streams.py WINE_RUN RECORDER_EXE SPLITTER_EXE MEDIA_DIR WORK_DIR
"""
import json
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "pesjoin", "tests"))
from check_mux_streams import check, failures  # noqa: E402
from check_mux_streams import run as run_program  # noqa: E402
from make_filter_media import CASES  # noqa: E402

PACK = b"\x00\x00\x01\xba"
SEQUENCE_END = b"\x00\x00\x01\xb7"
GROUP = b"\x00\x00\x01\xb8"
PICTURE = b"\x00\x00\x01\x00"
DELAY = 180000


def run(cmd):
    return run_program(cmd, timeout=240)


def stamp(b, i):
    """A 5-byte PTS: prefix '001x' and the markers of its third and fifth bytes, else None."""
    if i + 5 > len(b) or (b[i] & 0xE0) != 0x20 or not (b[i + 2] & 1) or not (b[i + 4] & 1):
        return None
    return ((b[i] >> 1) & 7) << 30 | b[i + 1] << 22 | (b[i + 2] >> 1) << 15 | b[i + 3] << 7 | b[i + 4] >> 1


def sample_time(ticks, delay=DELAY):
    v = (ticks + delay) & ((1 << 33) - 1)
    if v >= 1 << 32:
        v -= 1 << 33
    q = abs(v) * 10000000 // 90000
    return q if v >= 0 else -q


def expected_samples(data, pes_audio=False):
    """(stream, bytes, timed, start) of every sample the splitter must deliver reading the file sector by sector."""
    sector = 2048 if data[2048:2052] == PACK else 2324
    out = []
    if data[:4] != PACK or len(data) < 5:
        return out
    mpeg2 = bool(data[4] & 0x40)
    for off in range(0, len(data), sector):
        u = data[off:off + sector]
        if mpeg2:
            pos = 0
            while pos + 4 <= len(u) and u[pos:pos + 3] == b"\x00\x00\x01":
                code = u[pos + 3]
                if code == 0xBA:
                    if pos + 14 > len(u) or u[pos + 4] & 0xC0 != 0x40:
                        break
                    pos += 14 + (u[pos + 13] & 7)
                    continue
                if code < 0xBB or pos + 6 > len(u):
                    break
                length = 6 + (u[pos + 4] << 8 | u[pos + 5])
                if pos + length > len(u):
                    break
                if code in (0xE0, 0xC0) and length >= 9 and u[pos + 6] & 0xC0 == 0x80 and 9 + u[pos + 8] <= length:
                    h = u[pos + 8]
                    payload = u[pos + 9 + h:pos + length]
                    pts = stamp(u, pos + 9) if u[pos + 7] & 0x80 and h >= 5 else None
                    if code == 0xE0:
                        timed = pts is not None and GROUP in payload
                        body = payload
                        stream = "v"
                    else:
                        timed = pts is not None
                        body = u[pos:pos + length] if pes_audio else payload
                        stream = "a"
                    if body:
                        out.append((stream, body, timed, sample_time(pts) if timed else None))
                pos += length
        else:
            # The video-CD sector: packet at 12, stream id at 15, length at 16, stamps at 20.
            if len(u) < 18 or u[:4] != PACK or u[4] & 0xF0 != 0x20 or u[12:15] != b"\x00\x00\x01":
                continue
            sid, plen = u[15], u[16] << 8 | u[17]
            if 18 + plen > len(u):
                continue
            if sid == 0xE0 and plen >= 12:
                payload = u[30:18 + plen]
                pts = stamp(u, 20) if u[20] & 0xF0 == 0x30 else None
                timed = pts is not None and GROUP in payload
                if payload:
                    out.append(("v", payload, timed, sample_time(pts) if timed else None))
            elif sid == 0xC0 and plen >= 7:
                payload = u[25:18 + plen]
                pts = stamp(u, 20)
                if payload:
                    out.append(("a", payload, True, sample_time(-1 if pts is None else pts)))
    return out


def split(wine_run, splitter, path, prefix, pes_audio=False):
    cmd = [wine_run, splitter, "--in", "Z:" + path, "--out", "Z:" + prefix]
    if pes_audio:
        cmd.append("--pes-audio")
    r = run(cmd)
    summary = r.stdout.decode(errors="replace").strip()
    fields = dict(kv.split("=", 1) for kv in summary.split() if "=" in kv)
    result = {"code": r.returncode, "fields": fields, "summary": summary,
              "stderr": r.stderr.decode(errors="replace")}
    try:
        with open(prefix + ".video", "rb") as f:
            video = f.read()
        with open(prefix + ".audio", "rb") as f:
            audio = f.read()
        with open(prefix + ".samples") as f:
            lines = [line.split() for line in f if line.strip()]
    except OSError:
        return result
    samples = []
    at = {"v": 0, "a": 0}
    for stream, length, timed, start, stop, sync, disc in lines:
        data = video if stream == "v" else audio
        n = int(length)
        samples.append({"stream": stream, "bytes": data[at[stream]:at[stream] + n], "timed": timed == "1",
                        "start": int(start), "stop": int(stop), "sync": sync == "1", "disc": disc == "1"})
        at[stream] += n
    result.update(video=video, audio=audio, samples=samples)
    return result


def ran_cleanly(name, r):
    f = r["fields"]
    ok = check(r["code"] == 0 and f.get("ended") == "1", "%s: the run ended cleanly (%d): %s" % (name, r["code"], r["summary"]))
    if not ok:
        print(r["stderr"][-2000:])
    check(f.get("video_eos") == "1" and f.get("audio_eos") == "1", "%s: one end of stream on each output" % name)
    return ok and "samples" in r


def check_samples(name, r, want):
    """The samples in order with their bytes and times; segment and discontinuity on the first of each stream."""
    got = r["samples"]
    for stream in ("v", "a"):
        g = [s for s in got if s["stream"] == stream]
        w = [s for s in want if s[0] == stream]
        if not check(len(g) == len(w), "%s: %d %s samples, %d expected" % (name, len(g), stream, len(w))):
            continue
        bad = [i for i, (gs, ws) in enumerate(zip(g, w))
               if gs["bytes"] != ws[1] or gs["timed"] != ws[2] or (ws[2] and gs["start"] != ws[3])
               or (ws[2] and gs["stop"] != ws[3] + 1) or gs["sync"] != ws[2] or gs["disc"] != (i == 0)]
        check(not bad, "%s: %s samples as the packets say (first wrong: %s)" % (name, stream, bad[:3]))
        if w:
            check(r["fields"].get("video_segments" if stream == "v" else "audio_segments") == "1",
                  "%s: one new segment before the %s samples" % (name, stream))


def probe_start_ticks(path):
    r = run(["ffprobe", "-v", "error", "-of", "json", "-show_entries", "stream=codec_type,start_time", path])
    info = json.loads(r.stdout or b"{}")
    return {s["codec_type"]: round(float(s["start_time"]) * 90000) for s in info.get("streams", [])}


def first_timed(samples, stream):
    for s in samples:
        if s["stream"] == stream and s["timed"]:
            return s["start"]
    return None


def check_against_probe(name, path, r):
    """ffprobe's start times, as an outside reader sees the stamps, give the first sample times. Video read
    from a file is stamped only where a group begins in the packet: ffmpeg's muxer stamps the packet in which
    the picture begins, which need not hold the group header in front of it, and then no video is stamped."""
    starts = probe_start_ticks(path)
    for kind, stream in (("video", "v"), ("audio", "a")):
        if kind in starts and first_timed(r["samples"], stream) is not None:
            want = sample_time(starts[kind])
            got = first_timed(r["samples"], stream)
            check(got is not None and abs(got - want) <= 112,
                  "%s: first %s time %s, ffprobe's start %d ticks gives %d" % (name, kind, got, starts[kind], want))


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    wine_run, recorder, splitter, media, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    def es(case):
        video, audio = CASES[case]
        vpath = os.path.join(media, case + (".m2v" if video[0] == "mpeg2video" else ".m1v"))
        apath = os.path.join(media, case + ".mp2")
        with open(vpath, "rb") as f:
            v = f.read()
        with open(apath, "rb") as f:
            a = f.read()
        return vpath, apath, v, a, audio[0]

    recordings = {}
    # Recordings of the multiplexer filter, in each of its layouts.
    for case in ("mpeg2_2048", "mpeg2_2324", "mpeg1"):
        vpath, apath, vin, ain, rate = es(case)
        out = os.path.join(work, case + ".MPG")
        rec = run([wine_run, recorder, "--video", "Z:" + vpath, "--audio", "Z:" + apath, "--out", "Z:" + out])
        if not check(rec.returncode == 0 and os.path.exists(out), "%s: recorded through the multiplexer" % case):
            print(rec.stdout.decode(errors="replace"), rec.stderr.decode(errors="replace"))
            continue
        with open(out, "rb") as f:
            data = f.read()
        recordings[case] = data
        name = "recording " + case
        r = split(wine_run, splitter, out, os.path.join(work, case))
        print("%s: %s" % (name, r["summary"]))
        if not ran_cleanly(name, r):
            continue
        check(r["fields"].get("audio_rate") == str(rate), "%s: Audio offers %s Hz" % (name, r["fields"].get("audio_rate")))
        check_samples(name, r, expected_samples(data))
        check(first_timed(r["samples"], "v") is not None, "%s: the groups' first pictures are stamped" % name)
        check_against_probe(name, out, r)
        video, audio = r["video"], r["audio"]
        check(video.endswith(SEQUENCE_END) and vin.startswith(video[:-4]),
              "%s: the video is what the multiplexer was fed, then its sequence end code" % name)
        pictures, fed = video.count(PICTURE), vin.count(PICTURE)
        check(pictures >= fed - 2 * 15 - 1, "%s: %d of %d pictures" % (name, pictures, fed))
        check(len(audio) > 0 and ain.startswith(audio), "%s: the audio is what the multiplexer was fed" % name)
        check(len(audio) / (144 * 224000 // 44100 if rate == 44100 else 576) * 1152 / rate >= pictures / 25 - 0.5,
              "%s: the audio lasts as long as the video" % name)

    # Whole PES packets for a decoder that takes them.
    if "mpeg2_2048" in recordings:
        path = os.path.join(work, "mpeg2_2048.MPG")
        r = split(wine_run, splitter, path, os.path.join(work, "pes"), pes_audio=True)
        if ran_cleanly("PES audio", r):
            check_samples("PES audio", r, expected_samples(recordings["mpeg2_2048"], pes_audio=True))
            check(all(s["bytes"].startswith(b"\x00\x00\x01\xc0") for s in r["samples"] if s["stream"] == "a"),
                  "PES audio: every audio sample begins with 00 00 01 C0")

    # ffmpeg's DVD-shaped program streams: the whole elementary streams come back.
    for case in ("mpeg2_2048", "mpeg2_2324"):
        vpath, apath, vin, ain, rate = es(case)
        out = os.path.join(work, case + ".vob")
        ff = run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "mpegvideo", "-i", vpath, "-i", apath,
                  "-c", "copy", "-f", "vob", out])
        if not check(ff.returncode == 0, "ffmpeg -f vob %s" % case):
            continue
        with open(out, "rb") as f:
            data = f.read()
        name = "ffmpeg vob " + case
        r = split(wine_run, splitter, out, os.path.join(work, case + "-vob"))
        print("%s: %s" % (name, r["summary"]))
        if not ran_cleanly(name, r):
            continue
        check(r["fields"].get("audio_rate") == str(rate), "%s: Audio offers %s Hz" % (name, r["fields"].get("audio_rate")))
        check_samples(name, r, expected_samples(data))
        check_against_probe(name, out, r)
        check(r["video"] == vin, "%s: the whole video, byte for byte (%d of %d)" % (name, len(r["video"]), len(vin)))
        check(r["audio"] == ain, "%s: the whole audio, byte for byte (%d of %d)" % (name, len(r["audio"]), len(ain)))

    # ffmpeg's MPEG-1 system stream: its packets are not laid out as the video-CD sector the MPEG-1 loop reads;
    # what comes out is not the stream, but the run must end as cleanly as for any other file.
    vpath, apath, _, _, _ = es("mpeg1")
    out = os.path.join(work, "mpeg1-ffmpeg.mpg")
    ff = run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "mpegvideo", "-i", vpath, "-i", apath,
              "-c", "copy", "-f", "mpeg", out])
    if check(ff.returncode == 0, "ffmpeg -f mpeg"):
        r = split(wine_run, splitter, out, os.path.join(work, "mpeg1-ffmpeg"))
        print("ffmpeg mpeg: %s" % r["summary"])
        ran_cleanly("ffmpeg mpeg", r)

    # Hostile files: each run ends cleanly with both outputs ended.
    rnd = random.Random(1234)
    hostile = [("junk", bytes(rnd.randrange(256) for _ in range(200000)), 0)]
    if "mpeg2_2048" in recordings:
        data = recordings["mpeg2_2048"]
        hostile.append(("truncated inside a pack", data[:len(data) * 2 // 3 + 777], None))
        damaged = bytearray(data)
        for _ in range(400):
            damaged[rnd.randrange(len(damaged))] = rnd.choice([0x00, 0x01, 0xBA, 0xE0, 0xC0, 0xFF, rnd.randrange(256)])
        hostile.append(("damaged all through", bytes(damaged), None))
        lengths = bytearray(data)
        for pos in range(0, len(lengths) - 2048, 2048):
            lengths[pos + 18:pos + 20] = bytes([0xFF, 0xFF])  # every first packet claims 65535 bytes
        hostile.append(("every packet claims more than its pack", bytes(lengths), 0))
        hostile.append(("junk before the first pack", b"\x47" * 188 + data, 0))
    if "mpeg1" in recordings:
        data = bytearray(recordings["mpeg1"])
        for _ in range(400):
            data[rnd.randrange(len(data))] = rnd.randrange(256)
        hostile.append(("damaged MPEG-1 recording", bytes(data), None))
    for name, data, samples in hostile:
        path = os.path.join(work, "hostile.mpg")
        with open(path, "wb") as f:
            f.write(data)
        r = split(wine_run, splitter, path, os.path.join(work, "hostile"))
        print("hostile %s: %s" % (name, r["summary"]))
        if ran_cleanly("hostile " + name, r) and samples is not None:
            check(len(r["samples"]) == samples, "hostile %s: %d samples" % (name, len(r["samples"])))

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("every file played through the splitter checks out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
