#!/usr/bin/env python3
"""Draws the on-screen display's digit strips into 24-bit BMP files under osd/, and writes osd.rc, the resource
lines that name them.

The files are committed; run this script again only to change a picture. Each strip is one row of twelve cells:
the digits 0 to 9, a colon and a blank. The digits are green seven-segment figures on the overlay's default key
colour (red 16, green 0, blue 16), so that around the figures the video shows through the overlay.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'osd')

KEY = (16, 0, 16)   # (R, G, B)
GREEN = (0, 255, 0)

SEGMENTS = {'0': 'abcdef', '1': 'bc', '2': 'abged', '3': 'abgcd', '4': 'fgbc', '5': 'afgcd', '6': 'afgedc',
            '7': 'abc', '8': 'abcdefg', '9': 'abcdfg'}


def strip(cw, ch):
    px = [[KEY] * (12 * cw) for _ in range(ch)]

    def rect(x0, y0, x1, y1):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = GREEN

    t = max(1, cw // 6)            # stroke thickness
    left, right = 1, cw - 1 - t    # the vertical strokes' x
    top, mid, bottom = 1, (ch - t) // 2, ch - 1 - t
    for i, digit in enumerate('0123456789'):
        x = i * cw
        on = SEGMENTS[digit]
        if 'a' in on: rect(x + left, top, x + right + t, top + t)
        if 'g' in on: rect(x + left, mid, x + right + t, mid + t)
        if 'd' in on: rect(x + left, bottom, x + right + t, bottom + t)
        if 'f' in on: rect(x + left, top, x + left + t, mid + t)
        if 'b' in on: rect(x + right, top, x + right + t, mid + t)
        if 'e' in on: rect(x + left, mid, x + left + t, bottom + t)
        if 'c' in on: rect(x + right, mid, x + right + t, bottom + t)
    # The colon: two dots in the middle of cell 10; cell 11 stays blank.
    x = 10 * cw + (cw - 2 * t) // 2
    rect(x, ch // 3 - t // 2, x + 2 * t, ch // 3 - t // 2 + 2 * t)
    rect(x, 2 * ch // 3 - t // 2, x + 2 * t, 2 * ch // 3 - t // 2 + 2 * t)
    return px


def write_bmp(name, px):
    h, w = len(px), len(px[0])
    stride = (w * 3 + 3) // 4 * 4
    rows = b''
    for row in reversed(px):
        data = b''.join(struct.pack('<BBB', b, g, r) for (r, g, b) in row)
        rows += data + b'\0' * (stride - 3 * w)
    offset = 14 + 40
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', offset + len(rows), 0, 0, offset)
    with open(os.path.join(OUT, name + '.BMP'), 'wb') as f:
        f.write(head + info + rows)


def main():
    os.makedirs(OUT, exist_ok=True)
    names = [('OSDWDM08', 8, 13), ('OSDWDM13', 13, 20)]
    for name, cw, ch in names:
        write_bmp(name, strip(cw, ch))
    with open(os.path.join(HERE, 'osd.rc'), 'w') as f:
        f.write('// The on-screen display\'s digit strips (drawn by res/mkosd.py).\n')
        for name, _, _ in names:
            f.write('%s BITMAP "res/osd/%s.BMP"\n' % (name, name))


if __name__ == '__main__':
    main()
