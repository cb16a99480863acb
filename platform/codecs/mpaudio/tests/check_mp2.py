#!/usr/bin/env python3
"""Checks the MPEG audio codec with ffmpeg and ffprobe as the outside readers.

Encoder: WAV files made by ffmpeg (sines, two tones, noise bursts, silence, a full-scale square) are encoded
by the command-line driver under Wine; ffprobe must report mp2 at the chosen rate, bit rate and channels with
the exact frame count and duration, `ffmpeg -v error` must decode every file without a message, the decoded
level must lie within 0.5 dB of the source and a sine's signal-to-noise ratio above the floor of its bit rate.
Decoder: streams made by ffmpeg's own mp2 encoder, and the driver's Layer I, joint stereo, dual channel and
mono streams, are decoded by the driver; the result must match ffmpeg's decoding to within one step of the
16-bit output. A stream with damaged frames decodes with those frames skipped and counted.

usage: check_mp2.py WINE_RUN TOOL_EXE WORK_DIR
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

# Analysis and synthesis filterbank together: 512-tap windows, aligned on blocks of 32.
CODEC_DELAY = 481
SECONDS = 2

# Signal-to-noise floors (dB) of a 1 kHz sine at -6 dBFS, encoded by the driver and decoded by ffmpeg, per bit
# rate in kbit/s at 48 kHz. From 112 kbit/s up the encoder spends the bits the mask leaves on the sine's
# subbands and ffmpeg's fixed-point decoder sets the limit, about 66 dB (its float decoder about 72; the
# driver's own decoder 84, see the unit tests); the floors lie 3 dB below what is measured.
SNR_FLOOR_DB = {64: 62, 80: 63, 96: 63, 112: 63, 128: 63, 160: 63, 192: 63, 224: 63, 256: 63, 320: 63, 384: 63}
# Same at 44.1 and 32 kHz for the rates checked there. At 32 kHz and 64 kbit/s the allocation table gives
# the sine's subband at most 127 steps.
SNR_FLOOR_OTHER_RATES_DB = {(44100, 128): 62, (44100, 224): 62, (44100, 384): 62, (32000, 64): 46,
                            (32000, 192): 65, (32000, 320): 65}

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what)
    return cond


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def ffmpeg(args):
    r = run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args)
    if r.returncode != 0:
        raise RuntimeError("ffmpeg %s failed: %s" % (" ".join(args), r.stderr))


class Codec:
    def __init__(self, wine_run, tool, work):
        self.wine_run, self.tool, self.work = wine_run, tool, work

    def path(self, name):
        return os.path.join(self.work, name)

    def win(self, name):
        return "Z:" + self.path(name).replace("/", "\\")

    def tool_run(self, args):
        r = run([self.wine_run, self.tool] + args)
        lines = [l for l in r.stderr.splitlines() if "ALSA" not in l and l.strip()]
        return r.returncode, r.stdout.strip(), "\n".join(lines)

    def encode(self, wav, mp2, bitrate, mode="stereo", layer=2, crc=False):
        args = ["encode", self.win(wav), self.win(mp2), "--bitrate", str(bitrate), "--mode", mode,
                "--layer", str(layer)] + (["--crc"] if crc else [])
        return self.tool_run(args)

    def decode(self, mp2, wav):
        rc, out, err = self.tool_run(["decode", self.win(mp2), self.win(wav)])
        counts = {}
        words = out.split()
        for key in ("decoded", "skipped", "bytes-skipped"):
            if key in words:
                counts[key] = int(words[words.index(key) + 1])
        return rc, counts


def read_wav(path):
    with wave.open(path, "rb") as w:
        ch, n = w.getnchannels(), w.getnframes()
        data = struct.unpack("<%dh" % (n * ch), w.readframes(n))
        return w.getframerate(), ch, [data[c::ch] for c in range(ch)]


def read_s16(path, channels):
    with open(path, "rb") as f:
        d = f.read()
    data = struct.unpack("<%dh" % (len(d) // 2), d)
    return [data[c::channels] for c in range(channels)]


def decode_ffmpeg(mp2, raw, extra=()):
    """ffmpeg's own decoding as 16-bit samples; its messages at level error."""
    r = run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + list(extra) + ["-i", mp2, "-f", "s16le", raw])
    return r.returncode, r.stderr.strip()


def probe(path):
    r = run(["ffprobe", "-v", "error", "-count_frames", "-print_format", "json", "-show_streams", path])
    return json.loads(r.stdout)["streams"][0] if r.returncode == 0 else None


def level_db(x, first, last):
    return 10 * math.log10(max(sum(v * v for v in x[first:last]), 1e-9))


def snr_db(src, dec, delay, first, last):
    sig = err = 0.0
    for i in range(first, last):
        e = dec[i + delay] - src[i]
        sig += src[i] * src[i]
        err += e * e
    return 10 * math.log10(sig / max(err, 1e-9))


def measured_delay(codec):
    """The encoder-to-decoder delay, from a noise burst by cross-correlation over a range of lags."""
    ffmpeg(["-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:amplitude=0.5:seed=11:duration=0.25",
            "-ac", "2", codec.path("burst.wav")])
    rc, _, err = codec.encode("burst.wav", "burst.mp2", 224)
    check(rc == 0, "noise burst encodes (%s)" % err)
    decode_ffmpeg(codec.path("burst.mp2"), codec.path("burst.raw"))
    _, _, src = read_wav(codec.path("burst.wav"))
    dec = read_s16(codec.path("burst.raw"), 2)
    best = max(range(0, 1153), key=lambda lag: sum(src[0][i] * dec[0][i + lag] for i in range(2000, 3000)))
    return best


# ---- signals ------------------------------------------------------------------------------------------------

def make_signal(codec, name, kind, rate):
    out = codec.path(name)
    dur = "duration=%d" % SECONDS
    if kind == "sine":
        ffmpeg(["-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=%d:%s" % (rate, dur), "-af", "volume=0.5",
                "-ac", "2", out])
    elif kind == "two_tones":
        ffmpeg(["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d:%s" % (rate, dur), "-f", "lavfi", "-i",
                "sine=frequency=3000:sample_rate=%d:%s" % (rate, dur), "-filter_complex",
                "[0][1]join=inputs=2:channel_layout=stereo,volume=0.7", out])
    elif kind == "noise_bursts":
        # 100 ms of noise every 400 ms, silence between, so that onsets and decays fall in every part of a
        # frame; kept below 4 kHz, inside the band every bit rate carries (6 kHz at the lowest)
        ffmpeg(["-f", "lavfi", "-i", "aevalsrc='if(lt(mod(t,0.4),0.1),0.9*(random(0)*2-1),0)|"
                "if(lt(mod(t+0.2,0.4),0.1),0.7*(random(1)*2-1),0)':s=%d:d=%d" % (rate, SECONDS),
                "-af", "lowpass=f=3000,lowpass=f=3000,lowpass=f=3000", "-c:a", "pcm_s16le", out])
    elif kind == "silence":
        ffmpeg(["-f", "lavfi", "-i", "anullsrc=r=%d:cl=stereo" % rate, "-t", str(SECONDS), out])
    elif kind == "square":
        # full scale, 250 Hz
        ffmpeg(["-f", "lavfi", "-i", "aevalsrc='if(lt(mod(t*250,1),0.5),1,-1)':s=%d:d=%d:c=stereo"
                % (rate, SECONDS), "-c:a", "pcm_s16le", out])
    return out


# ---- encoder -------------------------------------------------------------------------------------------------

def check_encoded(codec, tag, wav, mp2, rate, bitrate, channels, layer=2, snr_floor=None, crc=False):
    """What ffprobe and ffmpeg say of an encoded file, and how close ffmpeg's decoding is to the source."""
    _, src_channels, src = read_wav(codec.path(wav))
    samples = len(src[0])
    per_frame = 1152 if layer == 2 else 384
    frames = (samples + per_frame - 1) // per_frame
    st = probe(codec.path(mp2))
    if not check(st is not None, "%s: ffprobe reads the file" % tag):
        return
    check(st["codec_name"] == ("mp2" if layer == 2 else "mp1"), "%s: codec %s" % (tag, st["codec_name"]))
    check(int(st["sample_rate"]) == rate, "%s: rate %s" % (tag, st["sample_rate"]))
    check(int(st["channels"]) == channels, "%s: channels %s" % (tag, st["channels"]))
    check(int(st["bit_rate"]) == bitrate * 1000, "%s: bit rate %s" % (tag, st["bit_rate"]))
    check(int(st["nb_read_frames"]) == frames, "%s: %s frames, %d expected" % (tag, st["nb_read_frames"], frames))
    check(abs(float(st["duration"]) - frames * per_frame / rate) < 1e-3,
          "%s: duration %s for %d frames" % (tag, st["duration"], frames))
    # The padding keeps the exact bit rate: the file is as long as the bit rate makes its duration.
    exact = frames * per_frame * bitrate * 1000 // (8 * rate)
    size = os.path.getsize(codec.path(mp2))
    check(abs(size - exact) <= (4 if layer == 1 else 1), "%s: %d bytes, %d from the bit rate" % (tag, size, exact))
    raw = mp2 + ".ffmpeg.raw"
    rc, msg = decode_ffmpeg(codec.path(mp2), codec.path(raw), ["-err_detect", "crccheck"] if crc else [])
    if not check(rc == 0 and msg == "", "%s: ffmpeg decodes it without a message (%s)" % (tag, msg)):
        return
    dec = read_s16(codec.path(raw), channels)
    check(len(dec[0]) == frames * per_frame, "%s: ffmpeg decodes %d samples" % (tag, len(dec[0])))
    first, last = 2 * per_frame, samples - 2 * per_frame
    report = []
    for c in range(channels):
        x = src[c] if channels == src_channels else [(a + b) / 2 for a, b in zip(src[0], src[1])]
        shifted = dec[c][CODEC_DELAY:]
        silent = all(v == 0 for v in x)
        if silent:
            check(all(v == 0 for v in dec[c]), "%s: silence decodes to silence" % tag)
            report.append("silent")
            continue
        d = level_db(shifted, first, last) - level_db(x, first, last)
        check(abs(d) <= 0.5, "%s: channel %d level %+.2f dB from the source" % (tag, c, d))
        text = "level %+.2f dB" % d
        if snr_floor is not None:
            s = snr_db(x, dec[c], CODEC_DELAY, first, last)
            check(s >= snr_floor, "%s: channel %d SNR %.1f dB below %d dB" % (tag, c, s, snr_floor))
            text += ", SNR %.1f dB (floor %d)" % (s, snr_floor)
        report.append(text)
    print("%-34s %s" % (tag, "; ".join(report)))


def encoder_checks(codec):
    # Every stereo bit rate of the audio encoder filter's table at 48 kHz with the sine; then the other rates.
    make_signal(codec, "sine48.wav", "sine", 48000)
    for bitrate, floor in sorted(SNR_FLOOR_DB.items()):
        mp2 = "sine48_%d.mp2" % bitrate
        rc, _, err = codec.encode("sine48.wav", mp2, bitrate)
        if check(rc == 0, "48 kHz %d kbit/s encodes (%s)" % (bitrate, err)):
            check_encoded(codec, "sine 48 kHz %d kbit/s" % bitrate, "sine48.wav", mp2, 48000, bitrate, 2,
                          snr_floor=floor)
    for (rate, bitrate), floor in sorted(SNR_FLOOR_OTHER_RATES_DB.items()):
        wav = "sine%d.wav" % rate
        if not os.path.exists(codec.path(wav)):
            make_signal(codec, wav, "sine", rate)
        mp2 = "sine%d_%d.mp2" % (rate, bitrate)
        rc, _, err = codec.encode(wav, mp2, bitrate)
        if check(rc == 0, "%d Hz %d kbit/s encodes (%s)" % (rate, bitrate, err)):
            check_encoded(codec, "sine %d Hz %d kbit/s" % (rate, bitrate), wav, mp2, rate, bitrate, 2,
                          snr_floor=floor)

    # The other signals at the filter's default rate, and one at 44.1 kHz where the padding matters.
    for kind, rate, bitrate in [("two_tones", 48000, 224), ("noise_bursts", 48000, 224), ("silence", 48000, 224),
                                ("square", 48000, 224), ("two_tones", 44100, 160), ("noise_bursts", 32000, 96)]:
        wav = "%s%d.wav" % (kind, rate)
        make_signal(codec, wav, kind, rate)
        mp2 = "%s%d_%d.mp2" % (kind, rate, bitrate)
        rc, _, err = codec.encode(wav, mp2, bitrate)
        if check(rc == 0, "%s encodes (%s)" % (kind, err)):
            check_encoded(codec, "%s %d Hz %d kbit/s" % (kind, rate, bitrate), wav, mp2, rate, bitrate, 2)

    # Refused settings: a message and no file.
    for args, what in [(["--bitrate", "100"], "100 kbit/s"), (["--bitrate", "32"], "32 kbit/s in stereo"),
                       (["--layer", "3"], "Layer III")]:
        rc, _, err = codec.tool_run(["encode", codec.win("sine48.wav"), codec.win("refused.mp2")] + args)
        check(rc != 0 and err != "" and not os.path.exists(codec.path("refused.mp2")),
              "%s is refused with a message (%d, %s)" % (what, rc, err))


# ---- decoder -------------------------------------------------------------------------------------------------

def compare_decoders(codec, tag, mp2, channels, ffmpeg_extra=()):
    """The driver's decoding against ffmpeg's, sample by sample."""
    raw = mp2 + ".ref.raw"
    rc, msg = decode_ffmpeg(codec.path(mp2), codec.path(raw), ffmpeg_extra)
    if not check(rc == 0 and msg == "", "%s: ffmpeg decodes it without a message (%s)" % (tag, msg)):
        return
    ref = read_s16(codec.path(raw), channels)
    rc, counts = codec.decode(mp2, mp2 + ".dec.wav")
    if not check(rc == 0, "%s: the driver decodes it" % tag):
        return
    _, ch, mine = read_wav(codec.path(mp2 + ".dec.wav"))
    check(ch == channels, "%s: %d channels decoded" % (tag, ch))
    check(counts.get("skipped") == 0 and counts.get("bytes-skipped") == 0,
          "%s: nothing skipped (%s)" % (tag, counts))
    check(len(mine[0]) == len(ref[0]), "%s: %d samples, ffmpeg %d" % (tag, len(mine[0]), len(ref[0])))
    worst = max(max(abs(a - b) for a, b in zip(mine[c], ref[c])) for c in range(channels))
    check(worst <= 1, "%s: differs from ffmpeg's decoding by up to %d" % (tag, worst))
    print("%-34s %d frames, largest difference from ffmpeg %d" % (tag, counts.get("decoded", 0), worst))


def decoder_checks(codec):
    make_signal(codec, "dtwo48.wav", "two_tones", 48000)
    make_signal(codec, "dnoise44.wav", "noise_bursts", 44100)
    make_signal(codec, "dsquare32.wav", "square", 32000)
    # ffmpeg's own streams: the four allocation tables, mono and stereo.
    for wav, bitrate, ac in [("dtwo48.wav", 224, 2), ("dtwo48.wav", 64, 2), ("dnoise44.wav", 192, 2),
                             ("dnoise44.wav", 56, 1), ("dsquare32.wav", 384, 2), ("dsquare32.wav", 48, 1)]:
        mp2 = "ff_%s_%d_%d.mp2" % (wav[:-4], bitrate, ac)
        ffmpeg(["-i", codec.path(wav), "-ac", str(ac), "-c:a", "mp2", "-b:a", "%dk" % bitrate, codec.path(mp2)])
        compare_decoders(codec, "ffmpeg %s %d kbit/s %s" % (wav[1:-4], bitrate, "mono" if ac == 1 else "stereo"),
                         mp2, ac)
    # The driver's own streams in the other layer and modes, with and without CRC.
    for wav, bitrate, mode, layer, crc in [("dtwo48.wav", 128, "joint", 2, True), ("dnoise44.wav", 96, "joint", 2, False),
                                           ("dtwo48.wav", 256, "dual", 2, True), ("dnoise44.wav", 128, "mono", 2, True),
                                           ("dtwo48.wav", 384, "stereo", 1, True), ("dnoise44.wav", 192, "joint", 1, False),
                                           ("dsquare32.wav", 128, "mono", 1, True)]:
        mp2 = "own_%s_%d_%s_l%d.mp2" % (wav[:-4], bitrate, mode, layer)
        rc, _, err = codec.encode(wav, mp2, bitrate, mode, layer, crc)
        if check(rc == 0, "%s encodes (%s)" % (mp2, err)):
            channels = 1 if mode == "mono" else 2
            rate = int(wave.open(codec.path(wav)).getframerate())
            check_encoded(codec, "Layer %d %s %d kbit/s%s" % (layer, mode, bitrate, " CRC" if crc else ""), wav,
                          mp2, rate, bitrate, channels, layer, crc=crc)
            compare_decoders(codec, "  decoded by the driver", mp2, channels)


def damaged_checks(codec):
    """A stream cut and patched in several ways: the driver skips and counts the damaged frames and decodes the
    rest as ffmpeg decodes the clean stream."""
    rc, _, err = codec.encode("dtwo48.wav", "clean.mp2", 192, crc=True)
    if not check(rc == 0, "clean stream encodes (%s)" % err):
        return
    with open(codec.path("clean.mp2"), "rb") as f:
        clean = f.read()
    size = 144 * 192000 // 48000  # 576 bytes, no padding at 48 kHz
    frames = [clean[i:i + size] for i in range(0, len(clean), size)]
    count = len(frames)
    damaged = list(frames)
    damaged[10] = damaged[10][:300]                                     # cut short
    damaged[20] = damaged[20][:12] + bytes([damaged[20][12] ^ 0x10]) + damaged[20][13:]  # allocation: bad CRC
    damaged[30] = b"\xff" * 50 + damaged[30]                            # sync-like junk before a frame
    damaged[40] = bytes(range(256)) + damaged[40]                       # junk before a frame
    data = b"".join(damaged)[:-200]                                     # the last frame cut off
    with open(codec.path("damaged.mp2"), "wb") as f:
        f.write(data)
    rc, counts = codec.decode("damaged.mp2", "damaged.wav")
    expected_decoded = count - 3
    check(rc == 0 and counts.get("decoded") == expected_decoded and counts.get("skipped") == 3,
          "damaged stream: %s, %d decoded and 3 skipped expected" % (counts, expected_decoded))
    rc, clean_counts = codec.decode("clean.mp2", "clean.wav")
    _, _, a = read_wav(codec.path("clean.wav"))
    _, _, b = read_wav(codec.path("damaged.wav"))
    # Frames 12..19 of the clean stream are frames 11..18 of the damaged one (frame 10 is lost); frame 11, right
    # after the gap, still carries the filter memory of the lost one, so the comparison starts after it.
    same = all(a[c][12 * 1152 + i] == b[c][11 * 1152 + i] for c in range(2) for i in range(8 * 1152))
    check(same, "damaged stream: the frames after a cut decode as in the clean stream")
    print("%-34s %s" % ("damaged stream", counts))


def main():
    wine_run, tool, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    codec = Codec(wine_run, tool, work)
    delay = measured_delay(codec)
    check(delay == CODEC_DELAY, "the codec delay is %d samples, %d expected" % (delay, CODEC_DELAY))
    encoder_checks(codec)
    decoder_checks(codec)
    damaged_checks(codec)
    if failures:
        print("%d failures" % len(failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("all checks passed")
    return 0


sys.exit(main())
