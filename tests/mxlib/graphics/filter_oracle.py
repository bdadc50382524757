#!/usr/bin/python3
"""Writes filter_oracle.inc: ImageMagick's negation and compose modes over two test pictures
(for the graph filter and blend tests), gradient images it wrote as PNG with Pillow's
decode of their blue channel (for mask images), and ffmpeg's YUV planes of two pictures
with its conversion back to RGB. Usage: filter_oracle.py <output.inc>"""
import os
import sys
import tempfile

from PIL import Image

import oracle_table as ot

W, H = 16, 8
CONVERT = "/usr/bin/convert"  # ImageMagick itself
MODES = ["Over", "Multiply", "Screen", "Darken", "Lighten", "Overlay", "HardLight", "Exclusion", "Plus",
         "MinusSrc", "ColorDodge"]


def picture(seed):
    im = Image.new("RGB", (W, H))
    im.putdata([((x * 17 + y * 29 + seed) * 7 & 255, (x * 53 + y * 11 + seed * 3) & 255,
                 ((x ^ y) * 37 + seed * 5) & 255) for y in range(H) for x in range(W)])
    return im


def rgb_bytes(path):
    return list(Image.open(path).convert("RGB").tobytes())


def yuv_tables():
    """ffmpeg's full-range 4:2:0 planes (JPEG's YCbCr) of two pictures, one of them of odd
    size, and ffmpeg's own conversion of the even one's planes back to RGB."""
    text = ""
    with tempfile.TemporaryDirectory() as tmp:
        for name, w, h in (("Even", 16, 12), ("Odd", 15, 9)):
            rgb = bytearray()
            for y in range(h):
                for x in range(w):
                    rgb += bytes([(x * 13 + 40) & 255, (y * 17 + 30) & 255, (200 - x * 5 - y * 4) & 255])
            src, yuv, back = (os.path.join(tmp, n) for n in ("in.rgb", "out.yuv", "back.rgb"))
            with open(src, "wb") as f:
                f.write(rgb)
            size = f"{w}x{h}"
            ot.run("ffmpeg", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-i", src, "-pix_fmt",
                   "yuvj420p", "-f", "rawvideo", yuv)
            ot.run("ffmpeg", "-y", "-f", "rawvideo", "-pix_fmt", "yuvj420p", "-s", size, "-i", yuv, "-pix_fmt",
                   "rgb24", "-f", "rawvideo", back)
            planes = ot.read(yuv)
            cw, ch = (w + 1) // 2, (h + 1) // 2
            text += ot.table(f"kYuvOracle{name}Y", list(planes[:w * h]))
            text += ot.table(f"kYuvOracle{name}U", list(planes[w * h:w * h + cw * ch]))
            text += ot.table(f"kYuvOracle{name}V", list(planes[w * h + cw * ch:w * h + 2 * cw * ch]))
            # For odd sizes ffmpeg interpolates chroma on another path: only the even picture's
            # conversion is an oracle.
            if name == "Even":
                text += ot.table(f"kYuvOracle{name}Rgb", list(ot.read(back)))
            text += f"constexpr int kYuvOracle{name}Width = {w}, kYuvOracle{name}Height = {h};\n"
    return text


def main(out):
    # Included by several test units, which a unity build may join.
    text = "#pragma once\n"
    with tempfile.TemporaryDirectory() as tmp:
        src, blend = os.path.join(tmp, "s.png"), os.path.join(tmp, "b.png")
        picture(1).save(src)
        picture(90).save(blend)
        text += ot.table("kFilterOracleSource", rgb_bytes(src))
        text += ot.table("kFilterOracleBlend", rgb_bytes(blend))
        neg = os.path.join(tmp, "n.png")
        ot.run(CONVERT, src, "-negate", neg)
        text += ot.table("kFilterOracleNegate", rgb_bytes(neg))
        for mode in MODES:
            res = os.path.join(tmp, mode + ".png")
            # The source graph is ImageMagick's destination, the blend graph its source.
            ot.run(CONVERT, src, blend, "-compose", mode, "-composite", res)
            text += ot.table("kFilterOracleCompose" + mode, rgb_bytes(res))
        # Mask images: a grey gradient, the same as a palette image and with an alpha channel.
        masks = [("Grey", ["-size", "13x7", "gradient:black-white"]),
                 ("Palette", ["-size", "13x7", "gradient:navy-orange", "-colors", "12", "-type", "Palette"]),
                 ("Alpha", ["-size", "13x7", "gradient:black-white", "-alpha", "set", "-channel", "A",
                            "-evaluate", "set", "40%", "+channel"])]
        for name, args in masks:
            path = os.path.join(tmp, name + ".png")
            ot.run(CONVERT, *args, "-depth", "8", "PNG:" + path)
            text += ot.table("kMaskOracle" + name + "Png", list(ot.read(path)))
            text += ot.table("kMaskOracle" + name + "Blue", list(Image.open(path).convert("RGBA").tobytes())[2::4])
    text += yuv_tables()
    text += f"constexpr int kFilterOracleWidth = {W}, kFilterOracleHeight = {H};\n"
    text += "constexpr int kMaskOracleWidth = 13, kMaskOracleHeight = 7;\n"
    ot.write(out, text)


if __name__ == "__main__":
    main(sys.argv[1])
