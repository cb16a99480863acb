#!/usr/bin/env python3
"""Draws the service controller's icon 128 (a card with a green start arrow) into capservice.ico.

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


def service_picture(size):
    """A dark blue capture card with gold contacts, and a green arrow pointing right over it."""
    px, rect = tvmain_res.icon_canvas(size)

    rect(2, 6, 30, 24, 'b')
    rect(3, 7, 29, 23, 'B')
    for i in range(6):
        rect(5 + i * 4, 24, 7 + i * 4, 27, 'o')
    rect(6, 10, 14, 18, 'k')
    # the arrow
    for i in range(8):
        rect(16 + i, 8 + i, 17 + i, 24 - i, 'G')
    rect(2, 26, 4, 28, 'k')
    return [''.join(r) for r in px]


if __name__ == '__main__':
    tvmain_res.HERE = HERE
    tvmain_res.write_ico('capservice.ico', [service_picture(32), service_picture(16)])
