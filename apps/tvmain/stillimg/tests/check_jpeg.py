#!/usr/bin/env python3
"""Segment checks of a JPEG file written by BmpToJpeg.

check_jpeg.py SOURCE.BMP OUT.JPG CJPEG_Q50.JPG

The quantisation values must be half of cjpeg's quality-50 tables (the example tables) rounded down, and the
Huffman tables cjpeg's standard ones; SOF0, the sampling and the segment order as the encoder writes them.
"""
import struct
import sys


def fail(msg):
    sys.exit("FAIL: %s: %s" % (sys.argv[2], msg))


def segments(data):
    if data[:2] != b"\xff\xd8":
        fail("no SOI")
    out, at = [], 2
    while True:
        if data[at] != 0xFF:
            fail("no marker at %d" % at)
        marker = data[at + 1]
        length = struct.unpack_from(">H", data, at + 2)[0]
        out.append((marker, data[at + 4:at + 2 + length]))
        at += 2 + length
        if marker == 0xDA:
            return out, data[at:]


def tables(segs, marker):
    """DQT or DHT tables of all segments with that marker, by (class, id)."""
    found = {}
    for m, body in segs:
        if m != marker:
            continue
        at = 0
        while at < len(body):
            key = body[at]
            if marker == 0xDB:
                found[key] = body[at + 1:at + 65]
                at += 65
            else:
                n = sum(body[at + 1:at + 17])
                found[key] = body[at + 1:at + 17 + n]
                at += 17 + n
    return found


src = open(sys.argv[1], "rb").read()
width, height = struct.unpack_from("<ii", src, 18)
bits = struct.unpack_from("<H", src, 28)[0]
grey = bits == 8
ncomp = 1 if grey else 3

data = open(sys.argv[2], "rb").read()
segs, scan = segments(data)
markers = [m for m, _ in segs]
if markers != [0xE0, 0xDB, 0xC0, 0xC4, 0xDA]:
    fail("segments %s" % [hex(m) for m in markers])
if segs[0][1] != b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00":
    fail("APP0 %s" % segs[0][1].hex())
if not scan.endswith(b"\xff\xd9"):
    fail("no EOI at the end")
body = scan[:-2]
i = body.find(b"\xff")
while i >= 0:
    if body[i + 1] != 0:
        fail("marker 0xFF%02X inside the scan (restart markers or unstuffed 0xFF)" % body[i + 1])
    i = body.find(b"\xff", i + 1)

sof = segs[2][1]
p, h, w, n = struct.unpack_from(">BHHB", sof, 0)
if (p, h, w, n) != (8, height, width, ncomp):
    fail("SOF0 %s" % ((p, h, w, n),))
want = [(1, 0x11, 0)] if grey else [(1, 0x22, 0), (2, 0x11, 1), (3, 0x11, 1)]
got = [tuple(sof[6 + 3 * c:9 + 3 * c]) for c in range(ncomp)]
if got != want:
    fail("components %s" % got)
sos = segs[4][1]
want_sos = bytes([1, 1, 0]) + b"\x00\x3f\x00" if grey else bytes([3, 1, 0x00, 2, 0x11, 3, 0x11]) + b"\x00\x3f\x00"
if sos != want_sos:
    fail("SOS %s" % sos.hex())

ref_segs, _ = segments(open(sys.argv[3], "rb").read())
ref_q = tables(ref_segs, 0xDB)
ref_h = tables(ref_segs, 0xC4)
q = tables(segs, 0xDB)
if sorted(q) != ([0] if grey else [0, 1]):
    fail("quantisation tables %s" % sorted(q))
for t, values in q.items():
    want_q = bytes(v // 2 for v in ref_q[t])
    if values != want_q:
        fail("quantisation table %d %s, want %s" % (t, values.hex(), want_q.hex()))
hts = tables(segs, 0xC4)
want_keys = [0x00, 0x10] if grey else [0x00, 0x01, 0x10, 0x11]
if sorted(hts) != want_keys:
    fail("Huffman tables %s" % [hex(k) for k in sorted(hts)])
for k, v in hts.items():
    if v != ref_h[k]:
        fail("Huffman table %02x differs from the standard one" % k)
