#!/usr/bin/env python3
"""Draws the tray icon trayagentNF (a remote control sending to a TV) into trayagentNF.ico.

The file is committed; run this script again only to change the picture. The icon format and palette are
the TV program's (apps/tvmain/res/mkres.py), so both programs' icons look alike.
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    'tvmain_res', os.path.join(HERE, '..', '..', 'tvmain', 'res', 'mkres.py'))
tvmain_res = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(tvmain_res)


def remote_picture(size):
    """A dark remote control, its red power key on top, grey and coloured keys below, and signal waves."""
    px, rect = tvmain_res.icon_canvas(size)

    rect(8, 6, 20, 31, 'k')
    rect(9, 7, 19, 30, 'd')
    rect(10, 9, 14, 12, 'R')      # power
    rect(15, 9, 18, 12, 'l')
    for row in range(3):
        for col in range(2):
            rect(10 + col * 5, 14 + row * 4, 13 + col * 5, 16 + row * 4, 'l')
    rect(10, 26, 13, 28, 'G')
    rect(15, 26, 18, 28, 'c')
    # waves leaving the top of the remote
    for i, (x0, y0) in enumerate(((20, 3), (23, 1), (26, 0))):
        rect(x0, y0 + 3 - i, x0 + 2, y0 + 4 - i, 'B')
        rect(x0 + 2, y0 + 4 - i, x0 + 3, y0 + 6 - i, 'B')
    return [''.join(r) for r in px]


if __name__ == '__main__':
    tvmain_res.HERE = HERE
    tvmain_res.write_ico('trayagentNF.ico', [remote_picture(32), remote_picture(16)])
