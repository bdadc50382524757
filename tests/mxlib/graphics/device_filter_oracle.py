#!/usr/bin/python3
"""Writes device_filter_oracle.inc: the filters only the devices run (bicubic and Lanczos-3
scaling, the float colour scale) and the channel picks of the channel mix, computed by NumPy in
double precision over small pictures, for the Direct3D 11 and Direct3D 9 filter tests.

Scaling: the output pixel X of a width-w result samples the source at x = (X + 0.5) W / w - 0.5
(texel centres at whole numbers), from the texels around floor(x), clamped to the picture,
weighted by the kernel of the distance: cubic convolution with a = -0.5 over 4 x 4 texels, or
sin(pi t) sin(pi t / 3) 3 / (pi t)^2 over 6 x 6 texels with each axis' weights divided by their
sum. Channels are value / 255; the result is rounded to a byte after clamping to 0-1.
Usage: device_filter_oracle.py <output.inc>"""
import sys

import numpy as np

import oracle_table


def picture(w, h, seed):
    """ARGB pixels (rows of uint32) with edges, smooth ramps and every alpha."""
    rng = np.random.RandomState(seed)
    a = rng.randint(0, 256, (h, w))
    a[::3, ::2] = 255
    y, x = np.mgrid[0:h, 0:w]
    r = (x * 255 // max(1, w - 1))
    g = rng.randint(0, 256, (h, w))
    b = np.where((x + y) % 4 < 2, 230, 20)
    return np.stack([a, r, g, b], axis=-1).astype(np.int64)


def cubic(t):
    t = np.abs(t)
    a = -0.5
    return np.where(t <= 1, (a + 2) * t**3 - (a + 3) * t**2 + 1,
                    np.where(t < 2, a * t**3 - 5 * a * t**2 + 8 * a * t - 4 * a, 0.0))


def lanczos3(t):
    t = np.asarray(t, dtype=float)
    out = np.ones_like(t)
    nz = np.abs(t) > 1e-12
    pt = np.pi * t[nz]
    out[nz] = 3 * np.sin(pt) * np.sin(pt / 3) / (pt * pt)
    return np.where(np.abs(t) < 3, out, 0.0)


def axis_weights(size_in, size_out, kernel, first, taps, normalise):
    """(indices, weights): per output position, the taps' texel indices and weights."""
    x = (np.arange(size_out) + 0.5) * size_in / size_out - 0.5
    base = np.floor(x)
    k = np.arange(first, first + taps)
    index = base[:, None] + k[None, :]
    weight = kernel(x[:, None] - index)
    if normalise:
        weight = weight / weight.sum(axis=1, keepdims=True)
    return np.clip(index, 0, size_in - 1).astype(int), weight


def resample(pixels, w, h, kind):
    kernel, first, taps, normalise = (cubic, -1, 4, False) if kind == "bicubic" else (lanczos3, -2, 6, True)
    sh, sw = pixels.shape[:2]
    xi, xw = axis_weights(sw, w, kernel, first, taps, normalise)
    yi, yw = axis_weights(sh, h, kernel, first, taps, normalise)
    values = pixels / 255.0
    out = np.zeros((h, w, 4))
    for j in range(taps):
        for i in range(taps):
            out += values[yi[:, j]][:, xi[:, i]] * (yw[:, j][:, None, None] * xw[:, i][None, :, None])
    return np.rint(np.clip(out, 0.0, 1.0) * 255.0).astype(np.int64)


def argb(pixels):
    p = pixels.reshape(-1, 4)
    return [int(a) << 24 | int(r) << 16 | int(g) << 8 | int(b) for a, r, g, b in p]


# (kind, source width, height, result width, height)
CASES = [
    ("bicubic", 8, 8, 16, 16),
    ("bicubic", 8, 4, 5, 3),
    ("bicubic", 8, 8, 8, 8),
    ("bicubic", 16, 8, 23, 11),
    ("lanczos3", 8, 8, 16, 16),
    ("lanczos3", 8, 4, 13, 7),
    ("lanczos3", 8, 8, 8, 8),
    ("lanczos3", 16, 8, 9, 5),
]


# Float colour scale: each channel times the first four values plus the last four (red, green,
# blue, alpha), on an 8-bit graph (the result clamped to 0-1 and rounded to a byte).
SCALES = [
    (1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0),
    (0.5, 1.5, 0.25, 1.0, 0.1, -0.2, 0.3, 0.0),
    (-1.0, 2.0, 0.0, 0.5, 1.0, 0.0, 0.5, 0.25),
]


def color_scale(pixels, values):
    scale = np.array(values[:4])[[3, 0, 1, 2]]  # into the picture's A, R, G, B order
    bias = np.array(values[4:])[[3, 0, 1, 2]]
    return np.rint(np.clip(pixels / 255.0 * scale + bias, 0.0, 1.0) * 255.0).astype(np.int64)


# Channel mix: selectors 0-3 pick the source's red, green, blue or alpha, 4-7 the blend graph's
# (red, green, blue, alpha selectors).
MIXES = [(2, 1, 0, 3), (4, 5, 6, 7), (7, 4, 6, 5), (0, 0, 0, 7), (6, 6, 6, 1), (0, 1, 2, 4), (4, 5, 6, 3),
         (1, 5, 2, 0)]


def channel_mix(source, blend, selectors):
    rgba = [source[..., 1], source[..., 2], source[..., 3], source[..., 0],
            blend[..., 1], blend[..., 2], blend[..., 3], blend[..., 0]]
    r, g, b, a = (rgba[s] for s in selectors)
    return np.stack([a, r, g, b], axis=-1)


def main(out_path):
    # Included by the tests of both back ends, which one unity unit may hold together.
    out = ["#pragma once\n", "struct ScaleOracleCase {\n    int lanczos, sourceWidth, sourceHeight, width, height;\n"
           "    const unsigned* source;\n    const unsigned* expected;\n};\n"]
    rows = []
    for n, (kind, sw, sh, w, h) in enumerate(CASES):
        src = picture(sw, sh, 1000 + n)
        out.append(oracle_table.table("kScaleSource%d" % n, argb(src), "unsigned", 8))
        out.append(oracle_table.table("kScaleExpected%d" % n, argb(resample(src, w, h, kind)), "unsigned", 8))
        rows.append("    {%d, %d, %d, %d, %d, kScaleSource%d, kScaleExpected%d}," %
                    (kind == "lanczos3", sw, sh, w, h, n, n))
    out.append("const ScaleOracleCase kScaleOracleCases[] = {\n" + "\n".join(rows) + "\n};\n")
    src = picture(9, 7, 77)
    out.append("constexpr int kColorScaleWidth = 9, kColorScaleHeight = 7;\n")
    out.append(oracle_table.table("kColorScaleSource", argb(src), "unsigned", 8))
    out.append("struct ColorScaleOracleCase {\n    double values[8];\n    const unsigned* expected;\n};\n")
    rows = []
    for n, values in enumerate(SCALES):
        out.append(oracle_table.table("kColorScaleExpected%d" % n, argb(color_scale(src, values)), "unsigned", 8))
        rows.append("    {{%s}, kColorScaleExpected%d}," % (", ".join(repr(float(v)) for v in values), n))
    out.append("const ColorScaleOracleCase kColorScaleOracleCases[] = {\n" + "\n".join(rows) + "\n};\n")
    source, blend = picture(7, 5, 91), picture(7, 5, 92)
    out.append("constexpr int kChannelMixWidth = 7, kChannelMixHeight = 5;\n")
    out.append(oracle_table.table("kChannelMixSource", argb(source), "unsigned", 8))
    out.append(oracle_table.table("kChannelMixBlend", argb(blend), "unsigned", 8))
    out.append("struct ChannelMixOracleCase {\n    int selectors[4];\n    const unsigned* expected;\n};\n")
    rows = []
    for n, selectors in enumerate(MIXES):
        out.append(oracle_table.table("kChannelMixExpected%d" % n, argb(channel_mix(source, blend, selectors)),
                                      "unsigned", 8))
        rows.append("    {{%s}, kChannelMixExpected%d}," % (", ".join(str(v) for v in selectors), n))
    out.append("const ChannelMixOracleCase kChannelMixOracleCases[] = {\n" + "\n".join(rows) + "\n};\n")
    oracle_table.write(out_path, "".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
