#!/usr/bin/env python3
"""Draws the program's icons and cursors (AICON, IVVFW, ARROW2, HCLICK, HAND, DRAG_HR) into .ico and .cur files.

The files are committed; run this script again only to change a picture. Pictures are 16-colour icons
(32 x 32 and 16 x 16) and monochrome 32 x 32 cursors, the formats every Windows version reads.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16 standard VGA colours (B, G, R, 0).
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128), (128, 128, 0),
    (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255), (255, 0, 0),
    (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
# Picture characters -> palette index ('.' is transparent).
COLOURS = {'k': 0, 'r': 1, 'g': 2, 'o': 3, 'b': 4, 'd': 8, 'l': 7, 'R': 9, 'G': 10, 'B': 12, 'c': 14, 'w': 15}


def icon_canvas(size):
    """A transparent size x size picture and its painter rect(x0, y0, x1, y1, ch) in 32 x 32 units, every
    rectangle at least one pixel each way (the other programs' icons draw on it)."""
    px = [['.'] * size for _ in range(size)]
    s = size / 32.0

    def rect(x0, y0, x1, y1, ch):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = ch

    return px, rect


def tv_picture(size, screen_colour, accent):
    """A TV set: two antennas, a grey cabinet, a coloured screen and a knob."""
    px = [['.'] * size for _ in range(size)]
    s = size / 32.0

    def rect(x0, y0, x1, y1, ch):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = ch

    def line(x0, y0, x1, y1, ch):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * s) + 1
        for i in range(steps + 1):
            x = int((x0 + (x1 - x0) * i / steps) * s)
            y = int((y0 + (y1 - y0) * i / steps) * s)
            if 0 <= x < size and 0 <= y < size:
                px[y][x] = ch

    line(9, 1, 15, 8, 'k')
    line(23, 1, 17, 8, 'k')
    rect(2, 8, 30, 28, 'k')
    rect(3, 9, 29, 27, 'l')
    rect(5, 11, 23, 25, 'k')
    rect(6, 12, 22, 24, screen_colour)
    rect(8, 14, 12, 17, 'w')
    rect(25, 13, 28, 16, accent)
    rect(25, 19, 28, 20, 'd')
    rect(25, 22, 28, 23, 'd')
    rect(5, 28, 9, 31, 'k')
    rect(23, 28, 27, 31, 'k')
    return [''.join(r) for r in px]


def icon_image(rows):
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (b, g, r) in PALETTE)
    xor = b''
    andmask = b''
    row_bytes_xor = ((size * 4 + 31) // 32) * 4
    row_bytes_and = ((size + 31) // 32) * 4
    for row in reversed(rows):
        nibbles = [COLOURS.get(c, 0) for c in row]
        data = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor += data + b'\0' * (row_bytes_xor - len(data))
        mask = bytearray(row_bytes_and)
        for x, c in enumerate(row):
            if c == '.':
                mask[x // 8] |= 0x80 >> (x % 8)
        andmask += bytes(mask)
    return header + pal + xor + andmask


def write_ico(name, images):
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for rows in images:
        blob = icon_image(rows)
        size = len(rows)
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(out + b''.join(blobs))


def cursor_image(rows):
    """Monochrome 32 x 32: 'X' black, 'o' white, '.' transparent."""
    rows = [r.ljust(32, '.') for r in rows] + ['.' * 32] * (32 - len(rows))
    header = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 1, 0, 0, 0, 0, 2, 0)
    pal = struct.pack('<BBBBBBBB', 0, 0, 0, 0, 255, 255, 255, 0)
    xor = b''
    andmask = b''
    for row in reversed(rows):
        x_bits = bytearray(4)
        a_bits = bytearray(4)
        for x, c in enumerate(row):
            if c == 'o':
                x_bits[x // 8] |= 0x80 >> (x % 8)
            elif c == '.':
                a_bits[x // 8] |= 0x80 >> (x % 8)
        xor += bytes(x_bits)
        andmask += bytes(a_bits)
    return header + pal + xor + andmask


def write_cur(name, rows, hotspot):
    blob = cursor_image(rows)
    out = struct.pack('<HHH', 0, 2, 1)
    out += struct.pack('<BBBBHHII', 32, 32, 2, 0, hotspot[0], hotspot[1], len(blob), 22)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(out + blob)


ARROW = [
    "X",
    "XX",
    "XoX",
    "XooX",
    "XoooX",
    "XooooX",
    "XoooooX",
    "XooooooX",
    "XoooooooX",
    "XooooooooX",
    "XoooooXXXXX",
    "XooXooX",
    "XoX.XooX",
    "XX..XooX",
    "X....XooX",
    ".....XooX",
    "......XX",
]

POINTING_HAND = [
    ".....XX",
    "....XooX",
    "....XooX",
    "....XooX",
    "....XooX",
    "....XooXXX",
    "....XooXooXXX",
    "....XooXooXooXX",
    ".XX.XooXooXooXoX",
    "XooXXoooooooooXoX",
    "XoooXooooooooooX",
    ".XooXoooooooooooX",
    "..XoooooooooooooX",
    "..XoooooooooooooX",
    "...XooooooooooooX",
    "...XoooooooooooX",
    "....XooooooooooX",
    "....XoooooooooX",
    ".....XooooooooX",
    ".....XXXXXXXXXX",
]

OPEN_HAND = [
    "......XX.XX",
    "....XXooXooXX",
    "...XooXooXooX.X",
    "...XooXooXooXXoX",
    "...XooXooXooXooX",
    ".XXXooXooXooXooX",
    "XooXooooooooXooX",
    "XooXoooooooooooX",
    "XoooooooooooooX",
    ".XooooooooooooX",
    "..XoooooooooooX",
    "..XooooooooooX",
    "...XoooooooooX",
    "....XooooooooX",
    ".....XoooooooX",
    ".....XXXXXXXXX",
]

DRAG_HR = [
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "....X..............X",
    "...XX..............XX",
    "..XoX..............XoX",
    ".XooXXXXXXXXXXXXXXXXooX",
    "XoooooooooooooooooooooX",
    ".XooXXXXXXXXXXXXXXXXooX",
    "..XoX..............XoX",
    "...XX..............XX",
    "....X..............X",
]

if __name__ == '__main__':
    write_ico('aicon.ico', [tv_picture(32, 'B', 'R'), tv_picture(16, 'B', 'R')])
    write_ico('ivvfw.ico', [tv_picture(32, 'g', 'c'), tv_picture(16, 'g', 'c')])
    write_cur('arrow2.cur', ARROW, (0, 0))
    write_cur('hclick.cur', POINTING_HAND, (5, 0))
    write_cur('hand.cur', OPEN_HAND, (8, 8))
    write_cur('drag_hr.cur', DRAG_HR, (11, 13))
