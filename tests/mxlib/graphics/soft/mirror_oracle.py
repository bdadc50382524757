#!/usr/bin/python3
"""Writes mirror_oracle.inc: a 5 x 3 picture mirrored left to right, top to bottom or both, and
scaled to whole and fractional sizes by Pillow, for the software renderer's mirrored draws.
Each destination pixel shows the texel under its top-left corner, sampled with the renderer's
truncated step (taken just inside the pixel on a mirrored axis);
mirrored left to right, the picture lies one column on, and each pixel shows the mirrored
picture's texel under the pixel's right edge, taken just inside (the unmirrored picture's texel
at the left edge's exact point, an edge point belonging to the texel after it).
Usage: mirror_oracle.py <output.inc>"""
import sys

from PIL import Image

import oracle_table

W, H = 5, 3

# name, mirror x, mirror y, drawn width, drawn height
CASES = [
    ("own size, left to right", 1, 0, 5, 3),
    ("own size, top to bottom", 0, 1, 5, 3),
    ("own size, both", 1, 1, 5, 3),
    ("twice, left to right", 1, 0, 10, 6),
    ("twice, top to bottom", 0, 1, 10, 6),
    ("twice, both", 1, 1, 10, 6),
    ("three and two times, top to bottom", 0, 1, 15, 6),
    ("three and two times, both", 1, 1, 15, 6),
    ("7 x 5, left to right", 1, 0, 7, 5),
    ("7 x 5, top to bottom", 0, 1, 7, 5),
    ("7 x 5, both", 1, 1, 7, 5),
    ("13 x 7, both", 1, 1, 13, 7),
    ("13 x 7, top to bottom", 0, 1, 13, 7),
    ("13 x 7, unmirrored", 0, 0, 13, 7),
]


def source():
    """Every pixel its own colour; the test builds the same picture."""
    im = Image.new("RGB", (W, H))
    im.putdata([(x * 50 + 10, y * 90 + 20, (x * 3 + y) * 15 + 5) for y in range(H) for x in range(W)])
    return im


def drawn(mx, my, w, h):
    im = source()
    if mx:
        im = im.transpose(Image.FLIP_LEFT_RIGHT)
    if my:
        im = im.transpose(Image.FLIP_TOP_BOTTOM)
    # The renderer steps by the texel change per pixel truncated to 18 fraction bits: enlarged by
    # a factor that is no power of two, a texel edge a whole number of pixels on is met a little
    # late, one column on. Pillow samples at pixel centres: moved back half a pixel, the top-left
    # corner (a hair in on a mirrored axis); mirrored left to right, on half a pixel and a hair
    # back, the right edge.
    a, e = (float(int(size * 262144 / n)) / 262144 for size, n in ((W, w), (H, h)))
    hair = 1e-3
    ax = a * (0.5 - hair) if mx else a * -0.5
    ey = e * (hair - 0.5) if my else e * -0.5
    return im.transform((w, h), Image.AFFINE, (a, 0, ax, 0, e, ey), resample=Image.NEAREST)


def main():
    out = ["// Made by mirror_oracle.py with Pillow; do not edit.\n",
           "struct MirrorOracleCase {\n    const char* name;\n    int mirrorX, mirrorY, width, height;\n"
           "    const uint32_t* pixels;\n};\n"]
    for i, (name, mx, my, w, h) in enumerate(CASES):
        pixels = [r << 16 | g << 8 | b for r, g, b in drawn(mx, my, w, h).getdata()]
        out.append(oracle_table.table("kMirrorOracle%d" % i, ["0x%06X" % p for p in pixels], "uint32_t", 8))
    out.append("const MirrorOracleCase kMirrorOracleCases[] = {\n")
    for i, (name, mx, my, w, h) in enumerate(CASES):
        out.append('    {"%s", %d, %d, %d, %d, kMirrorOracle%d},\n' % (name, mx, my, w, h, i))
    out.append("};\n")
    oracle_table.write(sys.argv[1], "".join(out))


if __name__ == "__main__":
    main()
