#!/usr/bin/python3
"""Writes device_filter_oracle.inc: the filters only the devices run (bicubic and Lanczos-3
scaling, the float colour scale, the ambient occlusion of Direct3D 11) and the channel picks of
the channel mix, computed by NumPy in double precision over small pictures, for the Direct3D 11
and Direct3D 9 filter tests.

Scaling: the output pixel X of a width-w result samples the source at x = (X + 0.5) W / w - 0.5
(texel centres at whole numbers), from the texels around floor(x), clamped to the picture,
weighted by the kernel of the distance: cubic convolution with a = -0.5 over 4 x 4 texels, or
sin(pi t) sin(pi t / 3) 3 / (pi t)^2 over 6 x 6 texels with each axis' weights divided by their
sum. Channels are value / 255; the result is rounded to a byte after clamping to 0-1.
Usage: device_filter_oracle.py <output.inc>"""
import os
import sys

import numpy as np

import oracle_table

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools",
                                "shader_emitter"))
from d3d11_filter_shaders import SSAO_KERNEL  # noqa: E402  (the sample offsets are data the filter ships)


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


# Ambient occlusion on a 16 x 16 scene: the depth buffer (32-bit float) holds three flat levels
# and a cleared band; the projection is a left-handed perspective one (row vectors). Pass 0: the
# view position P of each pixel through the inverse projection; the 64 samples turned by the
# noise tile's value (x mod 4, y mod 4) times pi, placed at P + radius (kx c - ky s, kx s + ky c,
# -kz), projected and looked up in the depth buffer (clamped); a sample counts when the surface
# there is nearer than it by more than the least gap and less than the greatest; occlusion =
# min(1, strength count / 64), 0 where the depth is 1. Pass 1: the mean over the 4 x 4 pixels
# (-2 .. 1) whose depth differs from the pixel's by less than 0.1. Pass 2: the picture moved
# towards the occlusion colour by min(1, mean x ratio), its alpha kept. Each pass is stored as
# bytes.
SSAO_SIZE = 16
SSAO_NOISE = [-0.572441, 0.197599, 0.575093, -0.518323, -0.267191, 0.373371, 0.570049, 0.168796, -0.400464,
              -0.727753, -0.899124, -0.234358, -0.282207, 0.222607, 0.469522, 0.743825]
# (x1, y1, x2, y2, depth) boxes drawn in order over a cleared buffer.
SSAO_BOXES = [(0, 4, 16, 16, 0.96), (6, 6, 12, 12, 0.93), (0, 12, 4, 16, 0.945), (13, 8, 16, 11, 0.985)]
SSAO_NEAR, SSAO_FAR, SSAO_FOV = 1.0, 100.0, np.pi / 3
SSAO_PARAMS = (4.0, 0.05, 10.0, 3.0)  # radius, least gap, greatest gap, strength
SSAO_COLOUR, SSAO_RATIO = (16, 32, 64), 1.0


def ssao_projection():
    s = 1.0 / np.tan(SSAO_FOV / 2)
    q = SSAO_FAR / (SSAO_FAR - SSAO_NEAR)
    return np.array([[s, 0, 0, 0], [0, s, 0, 0], [0, 0, q, 1], [0, 0, -SSAO_NEAR * q, 0]])


def ssao_depth():
    depth = np.ones((SSAO_SIZE, SSAO_SIZE))
    for x1, y1, x2, y2, z in SSAO_BOXES:
        depth[y1:y2, x1:x2] = np.float32(z)
    return depth


def ssao(pixels):
    n = SSAO_SIZE
    proj = ssao_projection()
    inverse = np.linalg.inv(proj)
    depth = ssao_depth()
    radius, least, greatest, strength = SSAO_PARAMS
    occlusion = np.zeros((n, n))
    for y in range(n):
        for x in range(n):
            d = depth[y, x]
            if d >= 1.0:
                continue
            u, v = (x + 0.5) / n, (y + 0.5) / n
            view = np.array([2 * u - 1, 1 - 2 * v, d, 1.0]) @ inverse
            view = view[:3] / view[3]
            angle = SSAO_NOISE[(y & 3) * 4 + (x & 3)] * np.pi
            sn, cs = np.sin(angle), np.cos(angle)
            count = 0
            for kx, ky, kz, _ in SSAO_KERNEL:
                sample = view + radius * np.array([kx * cs - ky * sn, kx * sn + ky * cs, -kz])
                clip = np.append(sample, 1.0) @ proj
                nx, ny = clip[0] / clip[3], clip[1] / clip[3]
                ax = min(max(int(np.floor((nx * 0.5 + 0.5) * n)), 0), n - 1)
                ay = min(max(int(np.floor((ny * -0.5 + 0.5) * n)), 0), n - 1)
                surface = np.array([nx, ny, depth[ay, ax], 1.0]) @ inverse
                gap = sample[2] - surface[2] / surface[3]
                count += least < gap < greatest
            occlusion[y, x] = min(1.0, strength * count / 64)
    first = np.rint(occlusion * 255) / 255
    blurred = np.zeros((n, n))
    for y in range(n):
        for x in range(n):
            total, weight = 0.0, 0
            for dy in range(-2, 2):
                for dx in range(-2, 2):
                    sx, sy = min(max(x + dx, 0), n - 1), min(max(y + dy, 0), n - 1)
                    if abs(depth[sy, sx] - depth[y, x]) < 0.1:
                        total += first[sy, sx]
                        weight += 1
            blurred[y, x] = total / weight
    k = np.minimum(1.0, np.rint(blurred * 255) / 255 * SSAO_RATIO)[:, :, None]
    colour = pixels[:, :, 1:] / 255.0
    mixed = colour + (np.array(SSAO_COLOUR) / 255.0 - colour) * k
    out = pixels.copy()
    out[:, :, 1:] = np.rint(mixed * 255)
    return out


def ssao_tables():
    src = picture(SSAO_SIZE, SSAO_SIZE, 4242)
    out = ["constexpr int kSsaoSize = %d;\n" % SSAO_SIZE,
           "struct SsaoBox {\n    int x1, y1, x2, y2;\n    float depth;\n};\n",
           "const SsaoBox kSsaoBoxes[] = {\n" + "".join("    {%d, %d, %d, %d, %rf},\n" % b for b in SSAO_BOXES) + "};\n",
           "constexpr double kSsaoNear = %r, kSsaoFar = %r, kSsaoFov = %r;\n" % (SSAO_NEAR, SSAO_FAR, SSAO_FOV),
           "const double kSsaoProjection[4][4] = {%s};\n"
           % ", ".join("{%s}" % ", ".join(repr(float(x)) for x in row) for row in ssao_projection()),
           "constexpr double kSsaoParams[4] = {%s};\n" % ", ".join(repr(x) for x in SSAO_PARAMS),
           "constexpr int kSsaoColour[3] = {%d, %d, %d};\n" % SSAO_COLOUR,
           "constexpr double kSsaoRatio = %r;\n" % SSAO_RATIO,
           oracle_table.table("kSsaoSource", argb(src), "unsigned", 8),
           oracle_table.table("kSsaoExpected", argb(ssao(src)), "unsigned", 8)]
    return "".join(out)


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
    out.append(ssao_tables())
    oracle_table.write(out_path, "".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
