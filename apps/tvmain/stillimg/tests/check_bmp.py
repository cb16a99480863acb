#!/usr/bin/env python3
"""Byte checks of BMP files written by the suite.

check_bmp.py header FILE WIDTH HEIGHT BITS   the 54 header bytes at their offsets, the file's true length
check_bmp.py rgb565 SOURCE OUT               a 5-6-5 source converted with plain shifts
check_bmp.py greybmp PGM OUT                 writes an 8-bit BMP with the identity grey palette
"""
import struct
import sys


def fail(msg):
    sys.exit("FAIL: " + msg)


def stride(bits, width):
    return ((bits * width + 31) // 32) * 4


def header(path, width, height, bits):
    b = open(path, "rb").read()
    if b[0:2] != b"BM":
        fail(path + ": no BM")
    size, res, off = struct.unpack_from("<IIII", b, 2)[0], struct.unpack_from("<I", b, 6)[0], \
        struct.unpack_from("<I", b, 10)[0]
    palette = 4 * (1 << bits) if bits <= 8 else 0
    rows = stride(bits, width) * height
    fields = struct.unpack_from("<IiiHHIIiiII", b, 14)
    want = (40, width, height, 1, bits, 0, rows, 0, 0, 0, 0)
    if fields != want:
        fail("%s: info header %s, want %s" % (path, fields, want))
    if off != 54 + palette or size != off + rows or len(b) != size or res != 0:
        fail("%s: offset %d size %d length %d reserved %d" % (path, off, size, len(b), res))


def rgb565(src, out):
    s = open(src, "rb").read()
    o = open(out, "rb").read()
    soff = struct.unpack_from("<I", s, 10)[0]
    w, h = struct.unpack_from("<ii", s, 18)
    for y in range(h):
        for x in range(w):
            p = struct.unpack_from("<H", s, soff + y * stride(16, w) + 2 * x)[0]
            want = bytes(((p & 0x1F) * 8, ((p >> 5) & 0x3F) * 4, (p >> 11) * 8))
            at = 54 + y * stride(24, w) + 3 * x
            if o[at:at + 3] != want:
                fail("16-bit pixel %d,%d: %s, want %s" % (x, y, o[at:at + 3].hex(), want.hex()))


def greybmp(pgm, out):
    data = open(pgm, "rb").read()
    parts = data.split(maxsplit=4)  # P5, width, height, maxval, pixels
    w, h = int(parts[1]), int(parts[2])
    pixels = parts[4][-w * h:]
    s = stride(8, w)
    rows = b"".join(pixels[y * w:(y + 1) * w].ljust(s, b"\0") for y in reversed(range(h)))
    pal = b"".join(bytes((i, i, i, 0)) for i in range(256))
    off = 54 + len(pal)
    head = b"BM" + struct.pack("<IHHI", off + len(rows), 0, 0, off)
    head += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(rows), 0, 0, 0, 0)
    open(out, "wb").write(head + pal + rows)


if sys.argv[1] == "header":
    header(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
elif sys.argv[1] == "rgb565":
    rgb565(sys.argv[2], sys.argv[3])
elif sys.argv[1] == "greybmp":
    greybmp(sys.argv[2], sys.argv[3])
else:
    fail("unknown check " + sys.argv[1])
