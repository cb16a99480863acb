#!/usr/bin/env python3
"""Draws the TV setup dialog's pictures: the scale beside the sound sliders (SCALE.BMP, picture 4410) and the
audio mixer's background (MIXER.BMP, picture 4411), as 24-bit BMP files.

The files are committed; run this script again only to change a picture.
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'setup')


def write_bmp(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b), y counted from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b'\0' * (stride - width * 3)
        rows.append(bytes(row))
    data = b''.join(rows)
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


GREY = (192, 192, 192)
DARK = (64, 64, 64)


def scale(x, y):
    # A tick every 8 rows, a long one every 32, on the grey of the dialog; loud at the top.
    if y % 32 == 4 and x < 10:
        return DARK
    if y % 8 == 4 and 3 <= x < 8:
        return DARK
    if x == 5:
        return (128, 128, 128)
    return GREY


def mixer(x, y):
    # A brushed panel: vertical grey gradient with a darker frame and a groove under the sliders.
    if x < 2 or y < 2 or x >= 166 or y >= 134:
        return DARK
    shade = 200 - y * 40 // 136
    if 4 <= y <= 6:
        return (96, 96, 112)
    return (shade, shade, shade + 12 if shade + 12 < 256 else 255)


os.makedirs(HERE, exist_ok=True)
write_bmp(os.path.join(HERE, 'SCALE.BMP'), 10, 100, scale)
write_bmp(os.path.join(HERE, 'MIXER.BMP'), 168, 136, mixer)
