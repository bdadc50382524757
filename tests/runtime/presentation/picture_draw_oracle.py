#!/usr/bin/python3
"""Writes picture_draw_oracle.inc: a 64 x 48 scene of pictures composed by Pillow (nearest
resizes, a mirror, an alpha blend and a saturating add), for the picture drawing test.
Usage: picture_draw_oracle.py <output.inc>"""
import sys

from PIL import Image, ImageChops

W, H = 64, 48


def source():
    """The 4 x 3 picture: every pixel its own colour (the test builds the same one)."""
    im = Image.new("RGB", (4, 3))
    im.putdata([(x * 60 + 20, y * 80 + 30, (x + y) * 30 + 40) for y in range(3) for x in range(4)])
    return im


def paste_op(screen, im, at, op):
    box = (at[0], at[1], at[0] + im.size[0], at[1] + im.size[1])
    screen.paste(op(screen.crop(box), im), box)


def scene():
    src = source()
    screen = Image.new("RGB", (W, H))
    # 1: centre anchor at (20, 15), 300 % by 200 %: a 12 x 6 box from (14, 12).
    screen.paste(src.resize((12, 6), Image.NEAREST), (14, 12))
    # 2: top left at (40, 10), -200 % by 200 %: mirrored into x 32..39.
    screen.paste(src.resize((8, 6), Image.NEAREST).transpose(Image.FLIP_LEFT_RIGHT), (32, 10))
    # 3: opacity 128, alpha blend, 200 % at (18, 14), over picture 1.
    paste_op(screen, src.resize((8, 6), Image.NEAREST), (18, 14), lambda d, s: Image.blend(d, s, 128 / 255))
    # 4: additive at full opacity, 100 % at (36, 12), over picture 2.
    paste_op(screen, src, (36, 12), ImageChops.add)
    return screen


def main():
    out = sys.argv[1]
    pixels = list(scene().getdata())
    with open(out, "w") as f:
        f.write("// Made by picture_draw_oracle.py with Pillow; do not edit.\n")
        f.write("constexpr int kOracleSceneW = %d, kOracleSceneH = %d;\n" % (W, H))
        f.write("constexpr uint32_t kOracleScene[] = {\n")
        for i in range(0, len(pixels), 8):
            row = pixels[i:i + 8]
            f.write("    " + ", ".join("0x%06X" % (r << 16 | g << 8 | b) for r, g, b in row) + ",\n")
        f.write("};\n")


if __name__ == "__main__":
    main()
