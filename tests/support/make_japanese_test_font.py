#!/usr/bin/env python3
"""Writes a Japanese test font: Debian's IPA Gothic (fonts-ipafont-gothic) with its family
renamed "MS Gothic", which the program's CJK search looks for in Windows' fonts folder as
msgothic.ttc. Usage: make_japanese_test_font.py <ipag.ttf> <output>"""
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
for record in font["name"].names:
    if record.nameID in (1, 16):
        record.string = "MS Gothic"
    if record.nameID in (2, 17):
        record.string = "Regular"
    if record.nameID == 4:
        record.string = "MS Gothic"
font.save(sys.argv[2])
