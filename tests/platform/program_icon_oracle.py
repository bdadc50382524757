#!/usr/bin/python3
"""Writes program_icon_oracle.inc: the frames of the program's icon file as Pillow reads
them (ARGB, rows top-down) at the sides the window tests look at, the sides the file holds,
and whether the file is what the project's icon generator draws. Usage:
program_icon_oracle.py <output.inc>"""
import os
import sys

from PIL import Image

import oracle_table

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ICON = os.path.join(ROOT, "data", "icon", "program.ico")
sys.path.insert(0, os.path.join(ROOT, "tools", "program_icon"))
import draw_program_icon  # noqa: E402


def frame(side):
    icon = Image.open(ICON)
    icon.size = (side, side)
    icon.load()
    return icon.convert("RGBA")


def argb(image):
    return [a << 24 | r << 16 | g << 8 | b for r, g, b, a in image.getdata()]


def main():
    sides = sorted(side for side, _ in Image.open(ICON).info["sizes"])
    drawn = all(frame(side).tobytes() == draw_program_icon.draw(side).tobytes() for side in sides)
    out = "// Made by program_icon_oracle.py from data/icon/program.ico.\n"
    out += oracle_table.table("kProgramIconSides", sides, "int")
    out += f"constexpr bool kProgramIconIsTheGeneratorsDrawing = {'true' if drawn else 'false'};\n"
    for side in (32, 64):
        out += oracle_table.table(f"kProgramIcon{side}", argb(frame(side)), "uint32_t", per_line=8)
    oracle_table.write(sys.argv[1], out)


if __name__ == "__main__":
    main()
