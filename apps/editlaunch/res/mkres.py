#!/usr/bin/env python3
"""Draws the launcher's icon 128 (a film strip with a pen over it) into editlaunch.ico.

The file is committed; run this script again only to change the picture. The icon format and palette are
the TV program's (apps/tvmain/res/mkres.py).
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    'tvmain_res', os.path.join(HERE, '..', '..', 'tvmain', 'res', 'mkres.py'))
tvmain_res = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(tvmain_res)


def film_picture(size):
    """A dark film strip with light sprocket holes and two blue frames, crossed by a yellow pen."""
    px, rect = tvmain_res.icon_canvas(size)

    rect(2, 8, 30, 26, 'k')
    for i in range(7):
        rect(4 + i * 4, 9, 6 + i * 4, 11, 'w')
        rect(4 + i * 4, 23, 6 + i * 4, 25, 'w')
    rect(4, 12, 15, 22, 'B')
    rect(17, 12, 28, 22, 'B')
    # the pen, from the top right down to the left
    for i in range(12):
        rect(24 - i * 2, 2 + i * 2, 27 - i * 2, 4 + i * 2, 'c')
    rect(2, 26, 4, 28, 'k')
    return [''.join(r) for r in px]


if __name__ == '__main__':
    tvmain_res.HERE = HERE
    tvmain_res.write_ico('editlaunch.ico', [film_picture(32), film_picture(16)])
