#!/usr/bin/env python3
"""Draws the control panel's skin bitmaps and the logo into 8-bit BMP files under skin/, and writes skin.rc,
the resource lines that name them.

The files are committed; run this script again only to change a picture. Every bitmap has the name and the
exact size that the panel's skin table gives it (a skin file in the program's SKIN folder must match them), and
the buttons carry readable labels in a 5 x 7 pixel font.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'skin')

# 5 x 7 glyphs, '#' set.
FONT = {
    'A': [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'B': ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    'C': [" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"],
    'D': ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    'E': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    'F': ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    'G': [" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ####"],
    'H': ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    'I': [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    'J': ["  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "],
    'K': ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    'L': ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    'M': ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    'N': ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    'O': [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'P': ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    'Q': [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    'R': ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    'S': [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    'T': ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    'U': ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    'V': ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    'W': ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    'X': ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    'Y': ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    'Z': ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    '0': [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    '1': ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    '2': [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    '3': ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    '4': ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    '5': ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    '6': ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    '7': ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    '8': [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    '9': [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    '+': ["     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "],
    '-': ["     ", "     ", "     ", "#####", "     ", "     ", "     "],
    '/': ["    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "],
    '(': ["   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "],
    ')': [" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "],
    ':': ["     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "],
    '.': ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    ' ': ["     "] * 7,
}


class Picture:
    def __init__(self, width, height, colour):
        self.w, self.h = width, height
        self.px = [[colour] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, light, dark):
        """A 1-pixel raised frame: light top and left, dark bottom and right."""
        self.rect(x0, y0, x1, y0 + 1, light)
        self.rect(x0, y0, x0 + 1, y1, light)
        self.rect(x0, y1 - 1, x1, y1, dark)
        self.rect(x1 - 1, y0, x1, y1, dark)

    def text(self, x, y, s, colour, scale=1):
        for ch in s.upper():
            glyph = FONT.get(ch, FONT[' '])
            for gy, row in enumerate(glyph):
                for gx, c in enumerate(row):
                    if c == '#':
                        self.rect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, colour)
            x += 6 * scale

    def centred_text(self, s, colour, scale=1, dy=0):
        tw = len(s) * 6 * scale - scale
        th = 7 * scale
        self.text((self.w - tw) // 2, (self.h - th) // 2 + dy, s, colour, scale)

    def vgradient(self, top, bottom):
        for y in range(self.h):
            t = y / max(1, self.h - 1)
            c = tuple(int(round(a + (b - a) * t)) // 8 * 8 for a, b in zip(top, bottom))
            self.rect(0, y, self.w, y + 1, c)


def write_bmp(name, pic):
    """An 8-bit BMP with the colours the picture uses (each picture uses fewer than 256)."""
    colours = sorted({c for row in pic.px for c in row})
    assert len(colours) <= 256, name
    index = {c: i for i, c in enumerate(colours)}
    stride = (pic.w + 3) // 4 * 4
    rows = b''
    for row in reversed(pic.px):
        data = bytes(index[c] for c in row)
        rows += data + b'\0' * (stride - pic.w)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in colours)
    offset = 14 + 40 + len(palette)
    info = struct.pack('<IiiHHIIiiII', 40, pic.w, pic.h, 1, 8, 0, len(rows), 2835, 2835, len(colours), 0)
    head = struct.pack('<2sIHHI', b'BM', offset + len(rows), 0, 0, offset)
    with open(os.path.join(OUT, name + '.BMP'), 'wb') as f:
        f.write(head + info + palette + rows)


# Colours (R, G, B).
FACE = (56, 60, 72)
FACE_DARK = (32, 34, 42)
LIGHT = (150, 156, 176)
DARK = (12, 12, 16)
LABEL = (232, 232, 240)
LABEL_ON = (255, 216, 64)
PRESSED = (24, 88, 152)
BLACK = (0, 0, 0)
GREEN = (0, 224, 0)
RED = (232, 32, 32)


def button(name, w, h, label, on=False, colour=None):
    face = PRESSED if on else (colour or FACE)
    p = Picture(w, h, face)
    if on:
        p.frame(0, 0, w, h, DARK, LIGHT)
    else:
        p.frame(0, 0, w, h, LIGHT, DARK)
    p.centred_text(label, LABEL_ON if on else LABEL, dy=1 if on else 0)
    write_bmp(name, p)


def plain(name, w, h, colour, label=None, text_colour=LABEL):
    p = Picture(w, h, colour)
    if label:
        p.centred_text(label, text_colour)
    write_bmp(name, p)


def desktop():
    """The panel's background: a face with the areas the panel draws into sunk in."""
    p = Picture(566, 120, FACE)
    p.frame(0, 0, 566, 120, LIGHT, DARK)
    p.frame(2, 2, 564, 118, DARK, LIGHT)
    # Source picture, sound mode, dots and channel digits, and the status field.
    p.rect(140, 12, 425, 57, FACE_DARK)
    p.frame(139, 11, 426, 58, DARK, LIGHT)
    p.rect(180, 35, 419, 54, BLACK)
    # The keypad's well and the button rows.
    p.frame(440, 8, 524, 88, DARK, LIGHT)
    p.frame(6, 85, 488, 108, DARK, LIGHT)
    p.text(12, 66, 'TV', LIGHT)
    return p


def digits(name, colour):
    """Twelve 8 x 13 cells: 0 to 9, a colon and a blank, drawn as seven segments."""
    p = Picture(96, 13, BLACK)
    segs = {'0': 'abcdef', '1': 'bc', '2': 'abged', '3': 'abgcd', '4': 'fgbc', '5': 'afgcd',
            '6': 'afgedc', '7': 'abc', '8': 'abcdefg', '9': 'abcdfg'}
    for i, ch in enumerate('0123456789'):
        x = i * 8
        on = segs[ch]
        if 'a' in on: p.rect(x + 2, 1, x + 6, 2, colour)
        if 'g' in on: p.rect(x + 2, 6, x + 6, 7, colour)
        if 'd' in on: p.rect(x + 2, 11, x + 6, 12, colour)
        if 'f' in on: p.rect(x + 1, 2, x + 2, 6, colour)
        if 'b' in on: p.rect(x + 6, 2, x + 7, 6, colour)
        if 'e' in on: p.rect(x + 1, 7, x + 2, 11, colour)
        if 'c' in on: p.rect(x + 6, 7, x + 7, 11, colour)
    p.rect(80 + 3, 3, 80 + 5, 5, colour)
    p.rect(80 + 3, 8, 80 + 5, 10, colour)
    write_bmp(name, p)


def logo():
    p = Picture(500, 316, BLACK)
    p.vgradient((16, 40, 96), (0, 0, 16))
    p.frame(0, 0, 500, 316, LIGHT, DARK)
    p.centred_text('QUARLON TV', (255, 216, 64), scale=6, dy=-60)
    p.centred_text('MPEG-2 ENCODER', LABEL, scale=3, dy=20)
    p.centred_text('QL5840', (120, 200, 255), scale=2, dy=70)
    write_bmp('LOGO', p)


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []

    def note(*ns):
        names.extend(ns)

    plain('DUMMY1', 174, 20, FACE); plain('DUMMY2', 174, 20, FACE)
    osd = Picture(320, 240, BLACK)
    osd.vgradient((0, 0, 64), (0, 0, 0))
    write_bmp('OSDBKG', osd)
    note('DUMMY1', 'DUMMY2', 'OSDBKG')

    labels31 = [('POWER', 'PWR'), ('MINIMIZE', 'MIN'), ('TVFM', 'TV/FM'), ('HELP', 'HELP'), ('CABLE0', 'CATV'),
                ('AIR0', 'AIR'), ('AUX0', 'AUX'), ('SVHS0', 'SVHS'), ('CAMERA0', 'CAM'), ('VFWSET0', 'VIDEO'),
                ('VFWSET1', 'VIDEO'), ('TVSETUP0', 'SETUP'), ('TVSETUP1', 'SETUP'), ('CAPAVI0', 'REC'),
                ('CAPAVI1', 'REC'), ('CAPBMP0', 'BMP'), ('CAPBMP1', 'BMP'), ('CAPCLP0', 'CLIP'), ('CAPCLP1', 'CLIP'),
                ('PLAYAVI0', 'PLAY'), ('PLAYAVI1', 'PLAY'), ('MUTE0', 'MUTE'), ('MUTE1', 'MUTE'), ('MTS0', 'MTS'),
                ('MTS1', 'MTS'), ('CAPSTOP0', 'STOP'), ('VDOSRC0', 'SRC'), ('VDOSRC1', 'SRC'), ('FREEZE0', 'FRZ'),
                ('FREEZE1', 'FRZ')]
    sources = {'CABLE0', 'AIR0', 'AUX0', 'SVHS0', 'CAMERA0'}
    for name, label in labels31:
        if name in sources:
            plain(name, 31, 17, (16, 72, 40), label, LABEL_ON)
        elif name == 'POWER':
            button(name, 31, 17, label, colour=(128, 28, 28))
        else:
            button(name, 31, 17, label, on=name.endswith('1') or name == 'CAPSTOP0')
        note(name)

    for name, w, h, label in [('PREVIEW0', 47, 23, 'PREVIEW'), ('PREVIEW1', 47, 23, 'PREVIEW'),
                              ('ONTOP0', 26, 17, 'TOP'), ('ONTOP1', 26, 17, 'TOP'), ('OSDFUNC0', 26, 17, 'OSD'),
                              ('OSDFUNC1', 26, 17, 'OSD'), ('OSDEF0', 25, 17, 'DEF'), ('OSDEF1', 25, 17, 'DEF'),
                              ('FNINC0', 18, 17, 'F+'), ('FNDEC0', 18, 17, 'F-'), ('FNINC1', 18, 17, 'F+'),
                              ('FNDEC1', 18, 17, 'F-'), ('CHVIEW0', 31, 17, 'CHV'), ('CHVIEW1', 31, 17, 'CHV')]:
        button(name, w, h, label, on=name.endswith('1'))
        note(name)

    keys = [('M%02d' % i, str(i)) for i in range(10)] + [('MBK', 'BK'), ('MCR', 'OK')]
    keys += [('K%02d' % i, str(i)) for i in range(10)] + [('KBK', 'BK'), ('KCR', 'OK')]
    keys += [('M10', '10'), ('ADD10', '+10')]
    for name, label in keys:
        button(name, 18, 18, label, on=name.startswith('K'))
        note(name)

    for name, label in [('CHINC0', 'CH+'), ('CHDEC0', 'CH-'), ('CHINC1', 'CH+'), ('CHDEC1', 'CH-'),
                        ('VOLINC0', 'V+'), ('VOLDEC0', 'V-'), ('VOLINC1', 'V+'), ('VOLDEC1', 'V-')]:
        button(name, 22, 15, label, on=name.endswith('1'))
        note(name)

    write_bmp('DESKTOP', desktop())
    brand = Picture(120, 40, FACE_DARK)
    brand.frame(0, 0, 120, 40, DARK, LIGHT)
    brand.centred_text('QUARLON', (255, 216, 64), scale=2)
    write_bmp('TVBRAND', brand)
    side = Picture(28, 120, FACE_DARK)
    side.frame(0, 0, 28, 120, LIGHT, DARK)
    for y in range(12, 110, 8):
        side.rect(8, y, 20, y + 2, DARK)
    write_bmp('SIDER', side)
    foot = Picture(128, 6, FACE_DARK)
    foot.rect(0, 0, 128, 1, LIGHT)
    write_bmp('FOOTR', foot)
    thumb = Picture(7, 10, LABEL_ON)
    thumb.frame(0, 0, 7, 10, LABEL, DARK)
    write_bmp('THUMB', thumb)
    bar = Picture(287, 12, FACE_DARK)
    bar.rect(4, 5, 283, 7, LIGHT)
    write_bmp('PLAYBAR', bar)
    note('DESKTOP', 'TVBRAND', 'SIDER', 'FOOTR', 'THUMB', 'PLAYBAR')

    languages = [('CH', 'CH'), ('EN', 'EN'), ('GM', 'DE'), ('JP', 'JP'), ('SP', 'ES'), ('TW', 'TW')]
    words = {'EN': ('SAVE BMP', 'TO CLIPBOARD', 'SAVE AVI'), 'GM': ('BMP SPEICHERN', 'ZWISCHENABLAGE', 'AVI SPEICHERN'),
             'SP': ('GUARDAR BMP', 'PORTAPAPELES', 'GUARDAR AVI')}
    for lang, code in languages:
        bmp, clp, avi = words.get(lang, ('BMP', 'CLIP', 'AVI'))
        for kind, text in (('CAPBMP', bmp), ('CAPCLP', clp), ('CAPAVI', avi)):
            plain(kind + lang, 174, 20, (232, 232, 232), '%s %s' % (code, text), BLACK)
            note(kind + lang)

    digits('DIGITS', (64, 255, 64))
    digits('OSDIGIT', (255, 255, 255))
    note('DIGITS', 'OSDIGIT')
    for name, label in [('PALBG', 'BG'), ('PALDK', 'DK'), ('PALI', 'I'), ('STEREO', 'ST'), ('MONO', 'MO'),
                        ('SAP', 'SAP'), ('SAP2', 'SP2'), ('MUTE', 'MUT'), ('BLACKS', '')]:
        plain(name, 21, 10, BLACK, label, (255, 216, 64))
        note(name)
    for name, colour in [('DOTBLACK', BLACK), ('DOTGREEN', (0, 240, 0)), ('DOTRED', RED)]:
        plain(name, 3, 3, colour)
        note(name)
    for name, w, h in [('TVSIDEL', 10, 50), ('TVSIDER', 10, 50), ('TVBTML', 10, 28), ('TVBTMM', 50, 28),
                       ('TVBTMR', 10, 28), ('TVTOPL', 10, 10), ('TVTOPM', 50, 10), ('TVTOPR', 10, 10)]:
        p = Picture(w, h, FACE)
        p.frame(0, 0, w, h, LIGHT, DARK)
        write_bmp(name, p)
        note(name)
    assert len(names) == 127, len(names)

    logo()
    with open(os.path.join(HERE, 'skin.rc'), 'w') as f:
        f.write('// The control panel\'s skin bitmaps and the logo (drawn by res/mkskin.py).\n')
        for n in names + ['LOGO']:
            # HELP is a keyword of the resource compiler; names are upper-cased by it, so "help" is HELP.
            f.write('%s BITMAP "res/skin/%s.BMP"\n' % (n.lower() if n == 'HELP' else n, n))


if __name__ == '__main__':
    main()
