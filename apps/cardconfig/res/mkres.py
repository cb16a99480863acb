#!/usr/bin/env python3
"""Draws the card configuration utility's icon ICON_MAIN (a PCI card with its chips) into cardconfig.ico.

The file is committed; run this script again only to change the picture. The icon format and palette are
the TV program's (apps/tvmain/res/mkres.py), so the suite's icons look alike.
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    'tvmain_res', os.path.join(HERE, '..', '..', 'tvmain', 'res', 'mkres.py'))
tvmain_res = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(tvmain_res)


def card_picture(size):
    """A green circuit board with a metal bracket, two black chips, a tuner can and gold contacts."""
    px, rect = tvmain_res.icon_canvas(size)

    rect(1, 4, 4, 30, 'l')        # bracket
    rect(1, 4, 2, 30, 'd')
    rect(4, 6, 31, 24, 'k')       # board outline
    rect(5, 7, 30, 23, 'g')
    rect(6, 9, 14, 17, 'd')       # tuner can
    rect(7, 10, 13, 16, 'l')
    rect(16, 9, 22, 15, 'k')      # encoder chip
    rect(24, 10, 28, 14, 'k')     # bridge chip
    rect(16, 17, 20, 20, 'k')
    rect(22, 17, 28, 19, 'R')     # a red LED strip
    rect(10, 24, 28, 27, 'g')     # edge connector
    for x in range(11, 28, 2):
        rect(x, 24, x + 1, 27, 'o')
    return [''.join(r) for r in px]


if __name__ == '__main__':
    tvmain_res.HERE = HERE
    tvmain_res.write_ico('cardconfig.ico', [card_picture(32), card_picture(16)])
