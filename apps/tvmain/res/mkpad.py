#!/usr/bin/env python3
"""Draws the channel pad's button pictures into 8-bit BMP files under pad/, and writes pad.rc, the resource lines
that name them.

The files are committed; run this script again only to change a picture. The pad draws each picture 25 x 18
pixels at its button's top-left corner: "DIG0" to "DIG9" for the digits, "DIGS" for "*" and "DIGC" for "#".
"""
import os

import mkskin

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'pad')
W, H = 25, 18

GLYPHS = {
    '*': ["     ", "# # #", " ### ", "#####", " ### ", "# # #", "     "],
    '#': [" # # ", " # # ", "#####", " # # ", "#####", " # # ", " # # "],
}


def key(name, label):
    p = mkskin.Picture(W, H, mkskin.FACE)
    p.frame(0, 0, W, H, mkskin.LIGHT, mkskin.DARK)
    glyph = GLYPHS.get(label) or mkskin.FONT[label]
    x0, y0 = (W - 5 * 2) // 2, (H - 7 * 2) // 2
    for gy, row in enumerate(glyph):
        for gx, c in enumerate(row):
            if c == '#':
                p.rect(x0 + gx * 2, y0 + gy * 2, x0 + gx * 2 + 2, y0 + gy * 2 + 2, mkskin.LABEL_ON)
    mkskin.OUT = OUT
    mkskin.write_bmp(name, p)


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []
    for d in range(10):
        key('DIG%d' % d, str(d))
        names.append('DIG%d' % d)
    key('DIGS', '*')
    key('DIGC', '#')
    names += ['DIGS', 'DIGC']
    with open(os.path.join(HERE, 'pad.rc'), 'w') as f:
        f.write('// The channel pad\'s button pictures (drawn by res/mkpad.py).\n')
        for n in names:
            f.write('%s BITMAP "res/pad/%s.BMP"\n' % (n, n))


if __name__ == '__main__':
    main()
