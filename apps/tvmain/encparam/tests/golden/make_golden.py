#!/usr/bin/env python3
"""Host-side second implementation of the encoder word files, used to make the golden files of the tests.

It computes the .HDR and .PAR words of the example parameter sets straight from the file formats, with
Python integers and the same IEEE doubles as the chip's driver program, and writes them as the program does
(one "%04x" word per line, CR LF). The sets are those of the documented examples; the known words of each
example are asserted here before anything is written, so a golden file can only hold the documented words.

Run: python3 make_golden.py <output folder>
"""
import math
import sys

INTRA = [8, 16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34, 34, 38,
         22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
         26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83]
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
          6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38,
          31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
RATES = {1: 24000 / 1001, 2: 24.0, 3: 25.0, 4: 30000 / 1001, 5: 30.0, 6: 50.0, 7: 60000 / 1001, 8: 60.0}


def base_set():
    """The set after reading with no MasterParameters file and the check pass (NTSC D1)."""
    return dict(N=15, M=3, video_format=2, frame_rate_code=4, ext_d=0, bit_rate=4000000.0, tff=1,
                motion=[(4, 4, 63, 63, 3, 3, 31, 31), (3, 3, 31, 31, 3, 3, 31, 31), (3, 3, 31, 31, 3, 3, 31, 31)],
                ppu=0, hhr=0, off1=2, off2=2, pel=0, ccir=0, demod=0, yc=0, sdram_size=0, sdram_config=0,
                sdram_refresh=0, vbr=0, aspect=2, vbv=112, profile=4, level=8, prog_seq=0, chroma=1, dc=0,
                prim=5, trans=5, matrix=4, field_pictures=0, rff=0, prog_frame=0, fpfd=[0, 0, 0], cmv=[0, 0, 0],
                qst=[1, 1, 1], ivf=[1, 1, 1], alt=[1, 1, 1], mpeg1=0, size_class=0, width=704, height=480,
                scale=1.0)


def round_rate(br, code, fr, limit):
    step = int(2 * fr) if code < limit else 60
    unit = 32 * step
    return float((int(br) // unit) * unit)


def finish(s):
    """Frame rate, MPEG-1 corrections and macroblock sizes of the check pass."""
    s['fr'] = RATES[s['frame_rate_code']] if s['frame_rate_code'] <= 8 else float(s['frame_rate_code'])
    if s['mpeg1']:
        s['prog_seq'] = 1
        s['qst'] = [0, 0, 0]
        s['ivf'] = [0, 0, 0]
        s['alt'] = [0, 0, 0]
    if s['prog_seq']:
        s['prog_frame'] = 1
    if s['prog_frame']:
        s['field_pictures'] = 0
        s['fpfd'] = [1, 1, 1]
    else:
        s['rff'] = 0
    if s['prog_seq'] and not s['rff'] and s['tff']:
        s['tff'] = 0
    s['mb_c'] = (s['width'] + 15) // 16
    s['mb_r'] = (s['height'] + 15) // 16 if s['prog_seq'] else 2 * ((s['height'] + 31) // 32)
    s['mb_rpp'] = s['mb_r'] // 2 if s['field_pictures'] else s['mb_r']
    s['coded_width'] = 16 * s['mb_c']
    s['chroma_width'] = s['coded_width'] if s['chroma'] == 3 else s['coded_width'] // 2
    s['bit_rate'] = round_rate(s['bit_rate'], s['frame_rate_code'], s['fr'], 5)
    return s


def preset(s, mbps, ntsc, mpeg1_vcd=False):
    s['video_format'], s['frame_rate_code'] = (2, 4) if ntsc else (1, 3)
    if mpeg1_vcd:
        s.update(width=352, height=288 if not ntsc else 240, mpeg1=1, size_class=1, hhr=1, scale=4.0)
    else:
        s.update(width=704, height=480 if ntsc else 576, mpeg1=0, size_class=0, hhr=0, scale=1.0)
    s['bit_rate'] = mbps * 1000000.0
    return s


class Bits:
    def __init__(self):
        self.out = []
        self.acc = 0
        self.n = 0

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0

    def align64(self):
        if self.n:
            self.put(0, 8 - self.n)
        while len(self.out) % 8:
            self.put(0, 8)


def header(s):
    b = Bits()
    code = s['frame_rate_code']
    r = math.ceil(s['bit_rate'] * 0.0025)
    m = lambda v, n: v & ((1 << n) - 1)
    b.put(0x1B3, 32)
    b.put(m(s['width'], 12), 12)
    b.put(m(s['height'], 12), 12)
    b.put(s['aspect'], 4)
    b.put(code, 4)
    b.put(m(r, 18), 18)
    b.put(1, 1)
    b.put(m(s['vbv'], 10), 10)
    b.put(0, 3)
    if s['mpeg1']:
        b.put(0, 32)
    else:
        b.put(0x1B5, 32); b.put(1, 4); b.put((s['profile'] << 4) | s['level'], 8); b.put(s['prog_seq'], 1)
        b.put(s['chroma'], 2); b.put(s['width'] >> 12, 2); b.put(s['height'] >> 12, 2); b.put(r >> 18, 12)
        b.put(1, 1); b.put(s['vbv'] >> 10, 8); b.put(0, 1); b.put(0, 2); b.put(s['ext_d'], 5)
        b.put(0x1B5, 32); b.put(2, 4); b.put(s['video_format'], 3); b.put(1, 1); b.put(s['prim'], 8)
        b.put(s['trans'], 8); b.put(s['matrix'], 8); b.put(s['width'], 14); b.put(1, 1); b.put(s['height'], 14)
        b.align64()
    length = len(b.out)
    b.align64()
    words = [(b.out[2 * k] << 8) | b.out[2 * k + 1] for k in range(len(b.out) // 2)]
    return words, length


def kbits(x):
    k = min(x, 16777215) >> 10
    return k if k else 1


def params(s, header_length):
    c, fr, M, N = s['frame_rate_code'], s['fr'], s['M'], s['N']
    mb = s['mb_c'] * s['mb_rpp']
    # rate control
    G = (N - M) * 32 - (N // M - 1) * 31
    br = round_rate(s['bit_rate'], c, fr, 5)
    F = int(fr) if c <= 5 else 30
    Q = ((F << 22) // (2 * (int(br) >> 10))) % 65536
    V = math.floor(2 * br / (fr if c <= 5 else 30) + 0.5)
    A = kbits(math.floor(br * 32 / 23 + 0.5))
    B = kbits(math.floor(br * 12 / 23 + 0.5))
    C = kbits(math.floor(br * 8.4 / 23 + 0.5))
    D = (math.floor(V * 10 / 31 + 0.5) & ~63) >> 6
    H = (math.floor(V * 14 / 31 + 0.5) & ~63) >> 6
    I = min(16777216 // mb, 65535)
    # block
    br = round_rate(br, c, fr, 6)
    fp = s['field_pictures']
    cycles = int(81000000 / fr) // (2 if fp else 1)
    ps = (1 if s['tff'] else 2) if fp else 3
    pr = (2 * fr if fp else fr) if c <= 5 else (60 if fp else 30)
    w8 = cycles - 2041 * mb
    w8 = w8 if 0 <= w8 <= 1023 else 1023
    t1 = 6 * s['coded_width'] + 924
    t2 = (3 * 2041 * s['mb_c']) // 2 + w8 + 1820 - (2700 if s['vbr'] else 0)
    w = [0x2001, 0, 0x0311, 4, 0xFFFF, 0xFFFE, N, M, w8, t1 >> 16, t1 & 0xFFFF, t2 >> 16, t2 & 0xFFFF, 0, 2201,
         0, 1591]
    rest = (cycles - t2 - 2201 - 1491) & 0xFFFFFFFF
    w += [rest >> 16, rest & 0xFFFF, (s['mpeg1'] << 14) | (s['vbr'] << 11) | 0x280,
          ((s['coded_width'] & 0xFFF8) << 5) | (s['chroma_width'] >> 3)]
    for t in range(3):
        w.append(((0 if fp else s['tff']) << 15) | (s['cmv'][t] << 13) | (s['qst'][t] << 10) | (s['dc'] << 8)
                 | (s['alt'][t] << 7) | (s['ivf'][t] << 6) | (s['fpfd'][t] << 5) | ((t + 1) << 2) | ps)
    w += [0x3333, 0xFFFF]
    code = lambda r: 3 if r >= 32 else 2 if r >= 16 else 1 if r >= 8 else 0
    mo = s['motion']
    if s['mpeg1']:
        w += [0x2222, 0xFF33] + [0x2222, 0x3333] * (M - 1)
    else:
        cx, cy = code(mo[0][2]), code(mo[0][3])
        w += [(cy << 12) | (cx << 8) | (cy << 4) | cx, 0xFF00 | (mo[0][1] << 4) | mo[0][0]]
        for e in range(1, M):
            f = mo[e]
            w += [(code(f[3]) << 12) | (code(f[2]) << 8) | (code(f[7]) << 4) | code(f[6]),
                  (f[5] << 12) | (f[4] << 8) | (f[1] << 4) | f[0]]
    R = len(w)
    assert R == (28 + 2 * (M - 1))
    w += [((s['mb_rpp'] - 1) << 6) | (s['mb_c'] - 1), mb - 1, int(br / pr) >> 5, G & 0xFFFF, 400, Q, I, D, D, H,
          A, B, C, 2912]
    offs = (s['off1'] << 10) | (s['off2'] << 5) | s['pel']
    w.append((0x8000 if s['mpeg1'] else fp << 15) | offs)
    mb_r, mb_c = s['mb_r'], s['mb_c']
    if s['mpeg1']:
        size = (mb_r << 11) | (mb_c << 5) | (M << 1) | 1
    else:
        size = {0: (mb_r << 10) | (mb_c << 4) | (M << 1), 1: (mb_r << 10) | (mb_c << 5) | (M << 1) | 1,
                2: (mb_r << 10) | 0x3C0 | (M << 1)}.get(s['size_class'], 0x7AC6)
    w.append(size & 0xFFFF)
    r16 = (s['tff'] << 15) | ((s['video_format'] & 3) << 12) | (s['ccir'] << 7) | (s['sdram_size'] << 6)
    if s['mpeg1']:
        r16 |= 8 if s['size_class'] else 4
    w.append(r16)
    r17 = (s['demod'] << 10) | (s['yc'] << 8) | (s['ppu'] << 5)
    if s['size_class'] == 2:
        r17 |= 1 << 14
    if s['size_class'] in (1, 2) and s['hhr'] == 0:
        r17 |= 1 << 15
    w.append(r17)
    for mat in (INTRA, [16] * 64):
        w += [(mat[ZIGZAG[2 * j]] << 8) | mat[ZIGZAG[2 * j + 1]] for j in range(32)]
    small, odd = s['sdram_size'], s['video_format'] & 1
    w += [8, 6 if small else 7, 0, 0xFFFF, 0x33 if s['mpeg1'] else 0x77, 0xFFFF,
          (s['rff'] << 3) | (s['prog_frame'] << 2) | (s['prog_frame'] << 1), s['vbv'],
          int(90000 / br * 65536) & 0xFFFF, s['ext_d'] + 1, header_length // 8, 0]
    L = (0x1F0 if odd else 0x1F2) if small else 0x2D1
    w.append(0x8000 | (s['sdram_refresh'] << 14) | (ps << 12) | (s['sdram_config'] << 11) | L)
    if small:
        w += [0x26D if odd else 0x26F, 0x2EC if odd else 0x2ED, 0x327 if odd else 0x320, 0x2F4,
              0x366 if odd else 0x34A, 0xFE0]
    else:
        w += [0x386, 0x43B, 0x475, 0x442, 0x4A8, 0x6B00]
    w.append(0x5000)
    if s['vbr']:
        x = br * 0.000001 / s['scale']
        q = [max(int(13 - x), 8), max(int(15 - x), 8), max(int(17 - x), 8)]
        w += [int(br) >> 16, int(br) & 0xFFFF] + [0x3C00 | v for v in q] + [int(pr)]
    w[1] = len(w) - 2
    return [v & 0xFFFF for v in w]


MASTER = [
    ('9000000', 'number of frames'),
    ('15', 'N (# of frames in GOP)'),
    ('3', 'M (I/P frame distance)'),
    ('2', 'video_format: 1=PAL, 2=NTSC'),
    ('0', 'pic_size, 0: D1, 1: 1/2 D1, 2: 2/3 D1, 3: sif(mpeg1)'),
    ('4', 'frame_rate_code 1=23.976, 2=24, 3=25, 4=29.97, 5=30 frames/sec.'),
    ('0', 'frame_rate_extension_d: act_frame_rate = frame_rate/(frame_rate_extension_d+1)'),
    ('4000000.0', 'bit_rate (bits/s)'),
    ('1', 'top_field_first'),
    ('4 4 63 63', 'P:  forw_hor_f_code forw_vert_f_code search_width/height'),
    ('3 3 31 31', 'B1: forw_hor_f_code forw_vert_f_code search_width/height'),
    ('3 3 31 31', 'B1: back_hor_f_code back_vert_f_code search_width/height'),
    ('3 3 31 31', 'B2: forw_hor_f_code forw_vert_f_code search_width/height'),
    ('3 3 31 31', 'B2: back_hor_f_code back_vert_f_code search_width/height'),
    ('0', 'preprocessing filter function number PPU (0-7, with 7 is the most prefiltering)'),
    ('0', 'HHR/TTR filter or decimation (0: decimation, 1: filter)'),
    ('2', "offset of 1st field's 1st line from vsync's falling edge, per clip PPU (0-31)"),
    ('2', "offset of 2nd field's 1st line from vsync's falling edge, per clip PPU (0-31)"),
    ('0', "offset of 1st active pel from href's rising edge, per clip PPU (0-31)"),
    ('0', 'input format ccir or d1 PPU (0: d1, 1: ccir)'),
    ('0', 'input video demodulator PPU (0: Philips SAA7111A, 1: Harris HMP8115)'),
    ('0', 'yc offset PPU (0-3)'),
    ('0', 'SDRAM size PPU, SVB, DCU (0: 8MB, 1: 4MB)'),
    ('0', 'SDRAM configuration DCU (0: x16b, 1: x32b)'),
    ('0', 'SDRAM refresh rate DCU (0: 32ms, 1: 64ms)'),
    ('0', 'rate control option (1: VBR, 0: default CBR)'),
    ('0', 'verbose mode (0: verbose off, 2: verbose on, 1: send out bit cnt, 3: send out timestamp)'),
]


def write_master(folder):
    lines = []
    for value, comment in MASTER:
        line = value.ljust(10) + '// ' + comment
        assert len(line) <= 101, line
        lines.append(line.ljust(101).encode() + b'\r\n')
    with open(f'{folder}/MasterParameters', 'wb') as f:
        f.write(b''.join(lines))


def words_of(text):
    return [int(t, 16) for t in text.split()]


def expect(words, start, known, name):
    assert words[start:start + len(known)] == known, (name, start, ['%04x' % v for v in words[start:start + len(known)]])


def write(folder, name, words):
    with open(f'{folder}/{name}', 'wb') as f:
        f.write(b''.join(b'%04x\r\n' % v for v in words))


def main(folder):
    ntsc = finish(base_set())
    hdr, hlen = header(ntsc)
    expect(hdr, 0, words_of('0000 01b3 2c01 e024 09c3 6380 0000 01b5 1482 0001 0000 0000 01b5 2505 0504 0b02 '
                            '0f00 0000 0000 0000'), 'ntsc hdr')
    assert len(hdr) == 20 and hlen == 40
    write(folder, 'ntsc_d1.HDR', hdr)

    pal = finish(preset(base_set(), 6.0, ntsc=False))
    hdr, plen = header(pal)
    expect(hdr, 0, words_of('0000 01b3 2c02 4023 0ea6 2380 0000 01b5 1482 0001 0000 0000 01b5 2305 0504 0b02 '
                            '1200 0000 0000 0000'), 'pal hdr')
    assert len(hdr) == 20
    write(folder, 'pal_d1_6m.HDR', hdr)

    vcd = finish(preset(base_set(), 1.152, ntsc=True, mpeg1_vcd=True))
    hdr, vlen = header(vcd)
    expect(hdr, 0, words_of('0000 01b3 1600 f024 02d0 2380 0000 0000'), 'vcd hdr')
    assert len(hdr) == 8 and vlen == 16
    write(folder, 'vcd.HDR', hdr)

    par = params(ntsc, hlen)
    assert len(par) == 134
    expect(par, 0, words_of('2001 0084 0311 0004 ffff fffe 000f 0003 03ff 0000 141c 0002 194d 0000 0899 0000 '
                            '0637 0027 15b3 0280 582c 84c7 84cb 84cf 3333 ffff 3333 ff44 2222 3333'), 'ntsc par')
    expect(par, 114, words_of('0008 0007 0000 ffff 0077 ffff 0000 0070 05c3 0001 0005 0000 b2d1 0386 043b 0475 '
                              '0442 04a8 6b00 5000'), 'ntsc par end')
    write(folder, 'ntsc_d1_cbr.PAR', par)

    vbr = finish(base_set())
    vbr['vbr'] = 1
    par = params(vbr, hlen)
    assert len(par) == 140 and par[1] == 0x8A
    expect(par, 11, words_of('0002 0ec1'), 'vbr t2')
    expect(par, 19, [0x0a80], 'vbr word 19')
    expect(par, 134, words_of('003d 0440 3c09 3c0b 3c0d 001d'), 'vbr end')
    write(folder, 'ntsc_d1_vbr.PAR', par)

    par = params(pal, plen)
    assert len(par) == 134 and plen == 40
    write(folder, 'pal_d1_6m.PAR', par)

    par = params(vcd, vlen)
    expect(par, 19, words_of('4280 2c16'), 'vcd 19')
    expect(par, 26, words_of('2222 ff33 2222 3333 2222 3333'), 'vcd motion')
    expect(par, 32 + 86, [0x33], 'vcd R+86')
    expect(par, 32 + 92, [2], 'vcd R+92')
    write(folder, 'vcd.PAR', par)

    write_master(folder)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else '.')
