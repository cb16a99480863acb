#!/usr/bin/env python3
"""Recovers the synthesis window of MPEG-1 audio, which every decoder must use, from a reference decoder
treated as a black box, and prints it as the source of core/window.cpp:

    tools/measure_window.py > core/window.cpp

A Layer II stream carries one subband sample of 1.0 in subband k among zeros; the decoder's output is then
the synthesis filter of subband k, g[n] cos((2k + 1)(n + 16) pi / 64) for n = 0..511, so g follows wherever
the cosine is not small. Subbands 0 to 3 are measured and each tap is taken from the one whose cosine is
largest; at n = 16 + 64 j every cosine is zero, and the tap comes from its mirror 512 - n (the window is
symmetric). The window's values are whole multiples of 2^-16, which the measurement (through ffmpeg's float
decoder) resolves with a wide margin; the script checks that, and the symmetry, before it prints anything.
"""
import math
import struct
import subprocess
import sys
import tempfile

RATE = 48000
KBPS = 192          # mono: allocation table A, 27 subbands, 576-byte frames
FRAME_BYTES = 144 * KBPS * 1000 // RATE
NBAL = [4] * 11 + [3] * 12 + [2] * 4
IMPULSE_FRAME = 2
FRAMES = 6
LEVELS = 65535      # allocation 15 of the lowest subbands: 16-bit codes
MIDDLE = 32767      # the code of zero


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def bytes(self, size):
        b = self.bits + [0] * (size * 8 - len(self.bits))
        return bytes(int("".join(map(str, b[i:i + 8])), 2) for i in range(0, size * 8, 8))


def frame(subband, impulse):
    w = Bits()
    # sync, MPEG-1, Layer II, no CRC, 192 kbit/s, 48 kHz, no padding, mono
    w.put(0xFFF, 12), w.put(1, 1), w.put(2, 2), w.put(1, 1), w.put(10, 4), w.put(1, 2), w.put(0, 2)
    w.put(3, 2), w.put(0, 2), w.put(0, 1), w.put(1, 1), w.put(0, 2)
    for sb, n in enumerate(NBAL):
        w.put(15 if impulse and sb == subband else 0, n)
    if impulse:
        w.put(2, 2)      # one scale factor for the frame
        w.put(3, 6)      # scale factor 1.0
        for gr in range(12):
            for k in range(3):
                w.put(LEVELS - 1 if gr == 0 and k == 0 else MIDDLE, 16)
    return w.bytes(FRAME_BYTES)


def response(subband, work):
    path = "%s/impulse%d.mp2" % (work, subband)
    with open(path, "wb") as f:
        for i in range(FRAMES):
            f.write(frame(subband, i == IMPULSE_FRAME))
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-c:a", "mp2float", "-i", path, "-f", "f32le", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    y = struct.unpack("<%df" % (len(raw) // 4), raw)
    start = IMPULSE_FRAME * 1152
    if any(abs(v) > 1e-9 for v in y[:start]) or len(y) < start + 512:
        sys.exit("measure_window: the decoder's output is not aligned with its frames")
    return y[start:start + 512]


def main():
    amplitude = (LEVELS - 1 - MIDDLE) * 2.0 / LEVELS
    with tempfile.TemporaryDirectory() as work:
        responses = [response(k, work) for k in range(4)]
    g = []
    for n in range(512):
        if n % 64 == 16:
            g.append(None)  # every subband's cosine is zero here: taken from the mirrored tap below
            continue
        cosines = [math.cos((2 * k + 1) * (n + 16) * math.pi / 64) for k in range(4)]
        k = max(range(4), key=lambda i: abs(cosines[i]))
        g.append(responses[k][n] / (amplitude * cosines[k]))
    g = [g[512 - n] if v is None else v for n, v in enumerate(g)]
    units = [v * 65536 for v in g]
    worst = max(abs(u - round(u)) for u in units)
    asym = max(abs(round(units[n]) - round(units[512 - n])) for n in range(1, 256))
    if worst > 0.25 or asym != 0 or round(units[0]) != 0:
        sys.exit("measure_window: not a symmetric window on the 2^-16 grid (off by %.3f, asymmetry %d)"
                 % (worst, asym))
    half = [int(round(units[256 + m])) for m in range(256)]
    print('#include "filterbank.h"\n')
    print("// Made by tools/measure_window.py (largest distance from the 2^-16 grid: %.4f of a step)." % worst)
    print("const int32_t mpaudio::detail::kWindowHalf[256] = {")
    for i in range(0, 256, 12):
        print("    " + " ".join("%d," % v for v in half[i:i + 12]))
    print("};")


main()
