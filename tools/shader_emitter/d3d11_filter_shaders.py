"""The filter code table of the Direct3D 11 back end: every filter pixel shader by its file name,
packed as the layer's embedded blocks are. Entry 0 holds the names (each ended by a zero byte),
entry i + 1 the shader named i-th; a shader not written yet ships empty, so its filter is skipped.

The shaders work on whole channel values (0-255) in integer arithmetic, step for step as the
software filters do, so both paths give the same bytes; the blur samples pairs of texels
through the bilinear sampler, as its offsets say, and the level filter the gamma curve likewise. The filter parameters are in pixel
constant buffer 3; the pass's source is texture 0 at the first texture coordinate, a second
graph texture 1 at the second.

usage: d3d11_filter_shaders.py <output .inc>"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dxbc  # noqa: E402
import pack  # noqa: E402
from dxbc import Operand, Program, cb, cb_at, imm, o, r, rw, s, t, v  # noqa: E402

dxbc.OPCODES.update({
    "ftoi": 27, "iadd": 30, "ige": 33, "ilt": 34, "imad": 35, "imax": 36, "imin": 37, "imul": 38, "ine": 39,
    "ishl": 41, "ishr": 42, "itof": 43, "ld": 45, "resinfo": 61, "round_ne": 64, "round_ni": 65, "udiv": 78,
    "umin": 84, "utof": 86, "sincos": 77, "loop": 48, "endloop": 22, "breakc": 3,
})

FILTER_PS = 3


class _Null(Operand):
    """The destination that discards a result (imul's high half, udiv's remainder)."""

    def __init__(self):
        super().__init__(13, [])

    def tokens(self):
        return [13 << 12]


NULL = _Null()
UINT_RESULT = 2 << 11  # resinfo returns whole numbers


def ints(*values):
    return imm(*[int(x) for x in (values * 4 if len(values) == 1 else values)])


def floats(*values):
    return imm(*[float(x) for x in (values * 4 if len(values) == 1 else values)])


def op_extra(p, name, extra, *operands):
    p.temps = max([p.temps] + [x.indices[0] + 1 for x in operands if isinstance(x, Operand) and x.kind == 0])
    p._emit(dxbc.OPCODES[name], operands, extra)


def begin(second=False, second_texture=False):
    p = Program(Program.PIXEL)
    p.dcl_constant_buffer(FILTER_PS, 80)
    p.dcl_sampler(0)
    p.dcl_texture2d(0)
    if second_texture:
        p.dcl_sampler(1)
        p.dcl_texture2d(1)
    p.dcl_input(1, "xy")
    if second:
        p.dcl_input(2, "xy")
    p.dcl_output(0, "xyzw")
    return p


def finish(p, register, second=False):
    """Whole channel values (r, g, b, a) of `register` out as colour."""
    p.op("itof", rw(register), r(register))
    p.op("mul", o(0), r(register), floats(1.0 / 255.0))
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3)]
    if second:
        inputs.append(("TEXCOORD", 1, dxbc.SV_NONE, 2, 0x3))
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def address(p, register, coord=1, texture=0):
    """register = the whole-number address (x, y, 0, 0) of the texel under texture coordinate
    `coord`."""
    op_extra(p, "resinfo", UINT_RESULT, rw(register, "xy"), ints(0), t(texture))
    p.op("utof", rw(register, "xy"), r(register, "xyxx"))
    p.op("mul", rw(register, "xy"), r(register, "xyxx"), v(coord, "xyxx"))
    p.op("round_ni", rw(register, "xy"), r(register, "xyxx"))
    p.op("ftoi", rw(register, "xy"), r(register, "xyxx"))
    p.op("mov", rw(register, "zw"), ints(0))


def channels(p, register, coord=1, texture=0):
    """The texel under texture coordinate `coord` as whole channel values, read as it is (no
    sampler's weights between neighbours)."""
    address(p, register, coord, texture)
    load(p, register, r(register), texture)


def load(p, register, address, texture):
    """The texel at a whole-number address as whole channel values."""
    p.op("ld", rw(register), address, t(texture))
    p.op("mul", rw(register), r(register), floats(255.0))
    p.op("round_ne", rw(register), r(register))
    p.op("ftoi", rw(register), r(register))


def straight(p, dest, source):
    """Colour without its alpha folded in: c x 255 / a, at most 255, 0 where a is 0."""
    p.op("imul", NULL, rw(dest, "xyz"), r(source, "xyzx"), ints(255))
    p.op("udiv", rw(dest, "xyz"), NULL, r(dest, "xyzx"), r(source, "wwww"))
    p.op("umin", rw(dest, "xyz"), r(dest, "xyzx"), ints(255))
    p.op("ieq", rw(dest, "w"), r(source, "wwww"), ints(0))
    p.op("movc", rw(dest, "xyz"), r(dest, "wwww"), ints(0), r(dest, "xyzx"))


def premultiply(p, register, alpha):
    """c x a / 255, rounded down."""
    p.op("imul", NULL, rw(register, "xyz"), r(register, "xyzx"), alpha)
    p.op("udiv", rw(register, "xyz"), NULL, r(register, "xyzx"), ints(255))


def one_minus(p, dest, source, value, mask="xyz"):
    """dest = value - source, on whole numbers."""
    p.op("imad", rw(dest, mask), r(source, (mask + mask[-1] * 4)[:4]), ints(-1), ints(value))


def lightness_and_saturation(p):
    """Of the colour in r1 (whole values): r3 = maximum, minimum, lightness, their difference;
    r4.x = the saturation in 1/256, d x 256 / (L <= 128 ? mx + mn : 512 - mx - mn), 0 for a grey."""
    p.op("imax", rw(3, "x"), r(1, "yyyy"), r(1, "zzzz"))
    p.op("imax", rw(3, "x"), r(3, "xxxx"), r(1, "xxxx"))
    p.op("imin", rw(3, "y"), r(1, "yyyy"), r(1, "zzzz"))
    p.op("imin", rw(3, "y"), r(3, "yyyy"), r(1, "xxxx"))
    p.op("iadd", rw(4, "x"), r(3, "xxxx"), r(3, "yyyy"))
    p.op("ishr", rw(3, "z"), r(4, "xxxx"), ints(1))
    p.op("imad", rw(3, "w"), r(3, "yyyy"), ints(-1), r(3, "xxxx"))
    p.op("ige", rw(4, "y"), ints(128), r(3, "zzzz"))
    p.op("imad", rw(4, "z"), r(4, "xxxx"), ints(-1), ints(512))
    p.op("movc", rw(4, "w"), r(4, "yyyy"), r(4, "xxxx"), r(4, "zzzz"))
    p.op("imax", rw(4, "w"), r(4, "wwww"), ints(1))
    p.op("ishl", rw(4, "x"), r(3, "wwww"), ints(8))
    p.op("udiv", rw(4, "x"), NULL, r(4, "xxxx"), r(4, "wwww"))


def distances(p):
    """r5.xyz = (maximum - channel) x 256 / difference for the colour in r1 (any value for a grey)."""
    p.op("imax", rw(5, "w"), r(3, "wwww"), ints(1))
    p.op("imad", rw(5, "xyz"), r(1, "xyzx"), ints(-1), r(3, "xxxx"))
    p.op("ishl", rw(5, "xyz"), r(5, "xyzx"), ints(8))
    p.op("udiv", rw(5, "xyz"), NULL, r(5, "xyzx"), r(5, "wwww"))


def grey_then_lightness(p, x, k, lightness, temp):
    """x.xyz (a hue at full saturation) towards grey by k: x + ((128 - x) k >> 8); then to the
    lightness L: 2 L x >> 8 up to 128, else x + ((255 - x)(L - 128) 2 >> 8). Temporaries
    temp to temp + 2."""
    low, high = temp + 1, temp + 2
    one_minus(p, temp, x, 128)
    p.op("imul", NULL, rw(temp, "xyz"), r(temp, "xyzx"), k)
    p.op("ishr", rw(temp, "xyz"), r(temp, "xyzx"), ints(8))
    p.op("iadd", rw(x, "xyz"), r(x, "xyzx"), r(temp, "xyzx"))
    p.op("ishl", rw(low, "x"), lightness, ints(1))
    p.op("imul", NULL, rw(low, "yzw"), r(x, "xxyz"), r(low, "xxxx"))
    p.op("ishr", rw(low, "yzw"), r(low, "xyzw"), ints(8))
    one_minus(p, high, x, 255)
    p.op("iadd", rw(high, "w"), lightness, ints(-128))
    p.op("ishl", rw(high, "w"), r(high, "wwww"), ints(1))
    p.op("imul", NULL, rw(high, "xyz"), r(high, "xyzx"), r(high, "wwww"))
    p.op("ishr", rw(high, "xyz"), r(high, "xyzx"), ints(8))
    p.op("iadd", rw(high, "xyz"), r(high, "xyzx"), r(x, "xyzx"))
    p.op("ige", rw(temp, "x"), ints(128), lightness)
    p.op("movc", rw(x, "xyz"), r(temp, "xxxx"), r(low, "yzwy"), r(high, "xyzx"))


# ---- the filters


def mono():
    """Luminance in 1/4096 plus the tint's offsets, as the software filter adds them."""
    p = begin()
    channels(p, 0)
    p.op("itof", rw(1, "xyz"), r(0, "xyzx"))
    p.op("dp3", rw(1, "x"), r(1, "xyzx"), floats(1224, 2404, 466, 0))  # exact: whole numbers below 2^24
    p.op("ftoi", rw(1, "x"), r(1, "xxxx"))
    # Offsets of red, green, blue: the tint terms x 255 x 4096, cut towards zero.
    p.op("mul", rw(2, "xyz"), cb(FILTER_PS, 1, "xyzx"), floats(255.0))
    p.op("mul", rw(2, "xyz"), r(2, "xyzx"), floats(4096.0))
    p.op("ftoi", rw(2, "xyz"), r(2, "xyzx"))
    p.op("iadd", rw(2, "xyz"), r(2, "xyzx"), r(1, "xxxx"))
    p.op("ishr", rw(2, "xyz"), r(2, "xyzx"), ints(12))
    p.op("imax", rw(2, "xyz"), r(2, "xyzx"), ints(0))
    p.op("imin", rw(0, "xyz"), r(2, "xyzx"), ints(255))
    return finish(p, 0)


def invert(pma):
    p = begin()
    channels(p, 0)
    if pma:
        straight(p, 1, 0)
        one_minus(p, 1, 1, 255)
        premultiply(p, 1, r(0, "wwww"))
        p.op("mov", rw(0, "xyz"), r(1, "xyzx"))
    else:
        one_minus(p, 0, 0, 255)
    return finish(p, 0)


def gauss(taps):
    """One direction of the blur, through the bilinear sampler: the centre texel by weight 0, then
    for each further weight the two samples at +- its offset (rows 4-11, two float2 a row, along x
    on the first pass and along y on the second), each halfway between the pair of texels it
    stands for. Outside the rectangle the sampler reads whatever the texture holds there."""
    p = begin()
    p.op("sample", rw(0), v(1, "xyxx"), t(0), s(0))
    p.op("mul", rw(0), r(0), cb(FILTER_PS, 0, "xxxx"))
    for k in range(1, taps):
        offset = cb(FILTER_PS, 4 + k // 2, "xyxx" if k % 2 == 0 else "zwzz")
        p.op("add", rw(1, "xy"), v(1, "xyxx"), offset)
        p.op("sample", rw(2), r(1, "xyxx"), t(0), s(0))
        p.op("mad", rw(1, "xy"), offset, floats(-1.0), v(1, "xyxx"))
        p.op("sample", rw(3), r(1, "xyxx"), t(0), s(0))
        p.op("add", rw(2), r(2), r(3))
        p.op("mad", rw(0), r(2), cb(FILTER_PS, k // 4, "xyzw"[k % 4] * 4), r(0))
    p.op("mov", o(0), r(0))
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


# Hue sectors 0-5 of the hue/saturation/brightness filter: each channel (red, green, blue) is
# 255, 0, the sector's fraction F or 255 - F.
HSB_SECTORS = [("255", "F", "0"), ("255-F", "255", "0"), ("0", "255", "F"), ("0", "255-F", "255"),
               ("F", "0", "255"), ("255", "0", "255-F")]


def hsb(hue_lock, pma):
    """Row 0: hue x 6, saturation (x 5 when above 0), brightness; in 1/256 as the software filter
    counts them."""
    p = begin()
    channels(p, 0)
    if pma:
        straight(p, 1, 0)
    else:
        p.op("mov", rw(1, "xyz"), r(0, "xyzx"))
    p.op("mul", rw(2, "xyz"), cb(FILTER_PS, 0, "xyzx"), floats(256.0))
    p.op("ftoi", rw(2, "xyz"), r(2, "xyzx"))  # H, S, B
    # Brightness: towards white by B, or towards black.
    one_minus(p, 3, 1, 255)
    p.op("imul", NULL, rw(3, "xyz"), r(3, "xyzx"), r(2, "zzzz"))
    p.op("ishr", rw(3, "xyz"), r(3, "xyzx"), ints(8))
    p.op("iadd", rw(3, "xyz"), r(3, "xyzx"), r(1, "xyzx"))
    p.op("iadd", rw(4, "x"), r(2, "zzzz"), ints(256))
    p.op("imul", NULL, rw(4, "xyz"), r(1, "xyzx"), r(4, "xxxx"))
    p.op("ishr", rw(4, "xyz"), r(4, "xyzx"), ints(8))
    p.op("ilt", rw(5, "x"), ints(0), r(2, "zzzz"))
    p.op("movc", rw(1, "xyz"), r(5, "xxxx"), r(3, "xyzx"), r(4, "xyzx"))
    lightness_and_saturation(p)
    # The hue in 1/256 of a sector (r6.w).
    if hue_lock:
        p.op("ige", rw(7, "x"), r(2, "xxxx"), ints(1536))
        p.op("iadd", rw(7, "y"), r(2, "xxxx"), ints(-1536))
        p.op("movc", rw(6, "w"), r(7, "xxxx"), r(7, "yyyy"), r(2, "xxxx"))
    else:
        distances(p)  # kr, kg, kb
        p.op("imad", rw(6, "x"), r(5, "yyyy"), ints(-1), r(5, "zzzz"))
        p.op("imad", rw(6, "y"), r(5, "zzzz"), ints(-1), r(5, "xxxx"))
        p.op("iadd", rw(6, "y"), r(6, "yyyy"), ints(512))
        p.op("imad", rw(6, "z"), r(5, "xxxx"), ints(-1), r(5, "yyyy"))
        p.op("iadd", rw(6, "z"), r(6, "zzzz"), ints(1024))
        p.op("ieq", rw(7, "x"), r(1, "xxxx"), r(3, "xxxx"))
        p.op("ieq", rw(7, "y"), r(1, "yyyy"), r(3, "xxxx"))
        p.op("movc", rw(6, "w"), r(7, "yyyy"), r(6, "yyyy"), r(6, "zzzz"))
        p.op("movc", rw(6, "w"), r(7, "xxxx"), r(6, "xxxx"), r(6, "wwww"))
        p.op("ieq", rw(7, "z"), r(3, "wwww"), ints(0))
        p.op("movc", rw(6, "w"), r(7, "zzzz"), ints(0), r(6, "wwww"))
        for add in (False, True):
            if add:
                p.op("iadd", rw(6, "w"), r(6, "wwww"), r(2, "xxxx"))
            p.op("ilt", rw(7, "x"), r(6, "wwww"), ints(0))
            p.op("iadd", rw(7, "y"), r(6, "wwww"), ints(1536))
            p.op("movc", rw(6, "w"), r(7, "xxxx"), r(7, "yyyy"), r(6, "wwww"))
        p.op("ige", rw(7, "x"), r(6, "wwww"), ints(1536))
        p.op("iadd", rw(7, "y"), r(6, "wwww"), ints(-1536))
        p.op("movc", rw(6, "w"), r(7, "xxxx"), r(7, "yyyy"), r(6, "wwww"))
    # The saturation kept (r7.x) and its complement k (r7.y); the fraction F and the sector.
    p.op("iadd", rw(7, "x"), r(2, "yyyy"), ints(256))
    p.op("imul", NULL, rw(7, "x"), r(7, "xxxx"), r(4, "xxxx"))
    p.op("ishr", rw(7, "x"), r(7, "xxxx"), ints(8))
    p.op("imin", rw(7, "x"), r(7, "xxxx"), ints(256))
    p.op("imad", rw(7, "y"), r(7, "xxxx"), ints(-1), ints(256))
    p.op("and", rw(7, "z"), r(6, "wwww"), ints(255))
    p.op("ishr", rw(7, "w"), r(6, "wwww"), ints(8))
    p.op("imad", rw(6, "x"), r(7, "zzzz"), ints(-1), ints(255))
    values = {"255": ints(255), "0": ints(0), "F": r(7, "zzzz"), "255-F": r(6, "xxxx")}
    for sector, picks in enumerate(HSB_SECTORS):
        for mask, pick in zip("xyz", picks):
            p.op("mov", rw(9, mask), values[pick])
        if sector == 0:
            p.op("mov", rw(8, "xyz"), r(9, "xyzx"))
            continue
        p.op("ieq", rw(10, "x"), r(7, "wwww"), ints(sector))
        p.op("movc", rw(8, "xyz"), r(10, "xxxx"), r(9, "xyzx"), r(8, "xyzx"))
    grey_then_lightness(p, 8, r(7, "yyyy"), r(3, "zzzz"), 9)
    if pma:
        premultiply(p, 8, r(0, "wwww"))
    p.op("mov", rw(8, "w"), r(0, "wwww"))
    return finish(p, 8)


def level(pma):
    """Each straight channel c through the front end's gamma table graph (texture 1, 256 x 1, the
    curve in every channel) through the bilinear sampler: its place u = (c - min) / (max - min)
    limited to 0-1 (row 0 x, y) reaches texel 255 u, so a whole step of u lands on a texel's
    centre; the curve's value g spans the output range, output min + g (output max - output min)
    (row 0 z, w). An empty input range (y infinite) is a step: below the minimum the curve's start,
    from it on the curve's end, as the software filter gives."""
    p = begin(second_texture=True)
    p.op("sample", rw(0), v(1, "xyxx"), t(0), s(0))
    if pma:
        p.op("max", rw(2, "x"), r(0, "wwww"), floats(0.0000001))
        p.op("div", rw(1, "xyz"), r(0, "xyzx"), r(2, "xxxx"))
        p.op("min", rw(1, "xyz"), r(1, "xyzx"), floats(1.0))
    else:
        p.op("mov", rw(1, "xyz"), r(0, "xyzx"))
    p.op("mad", rw(1, "xyz"), cb(FILTER_PS, 0, "xxxx"), floats(-1.0), r(1, "xyzx"))
    p.op("mul", rw(2, "xyz"), r(1, "xyzx"), cb(FILTER_PS, 0, "yyyy"), saturate=True)
    p.op("ge", rw(3, "w"), cb(FILTER_PS, 0, "yyyy"), floats(1e20))
    p.op("movc", rw(2, "xyz"), r(3, "wwww"), floats(1.0), r(2, "xyzx"))
    p.op("ge", rw(3, "xyz"), r(1, "xyzx"), floats(0.0))
    p.op("movc", rw(1, "xyz"), r(3, "xyzx"), r(2, "xyzx"), floats(0.0))
    p.op("mad", rw(1, "xyz"), r(1, "xyzx"), floats(255.0 / 256.0), floats(0.5 / 256.0))
    p.op("mov", rw(4, "y"), floats(0.5))
    for channel in "xyz":
        p.op("mov", rw(4, "x"), r(1, channel * 4))
        p.op("sample", rw(5), r(4, "xyxx"), t(1), s(1))
        p.op("mov", rw(6, channel), r(5, "xxxx"))
    p.op("mad", rw(2, "x"), cb(FILTER_PS, 0, "zzzz"), floats(-1.0), cb(FILTER_PS, 0, "wwww"))
    p.op("mad", rw(6, "xyz"), r(6, "xyzx"), r(2, "xxxx"), cb(FILTER_PS, 0, "zzzz"))
    if pma:
        p.op("mul", rw(6, "xyz"), r(6, "xyzx"), r(0, "wwww"))
    p.op("mov", rw(6, "w"), r(0, "wwww"))
    p.op("mov", o(0), r(6))
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


BLEND_KINDS = ["Normal", None, "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn", "Darken",
               "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh", "Multiple_AOnly"]


def blend_operation(p, kind, out, s_, b_):
    """out.xyz = F(s, b) of a straight-alpha blend kind, channel by channel (temporaries 8-11)."""
    S, B = r(s_, "xyzx"), r(b_, "xyzx")
    o_ = rw(out, "xyz")
    if kind == 0:
        p.op("mov", o_, B)
    elif kind == 2:
        p.op("imul", NULL, o_, B, S)
        p.op("ishr", o_, r(out, "xyzx"), ints(8))
    elif kind == 3:
        p.op("imad", o_, B, ints(-1), S)
        p.op("imax", o_, r(out, "xyzx"), ints(0))
    elif kind == 4:
        p.op("iadd", o_, S, B)
        p.op("imin", o_, r(out, "xyzx"), ints(255))
    elif kind == 5:
        one_minus(p, 8, b_, 255)
        one_minus(p, 9, s_, 255)
        p.op("imul", NULL, rw(8, "xyz"), r(8, "xyzx"), r(9, "xyzx"))
        p.op("ishr", rw(8, "xyz"), r(8, "xyzx"), ints(8))
        one_minus(p, out, 8, 255)
    elif kind in (6, 12):
        # Below 128 (of s for overlay, of b for hard light): 2sb / 256; else the screen-like half.
        p.op("imul", NULL, rw(8, "xyz"), S, B)
        p.op("ishl", rw(9, "xyz"), r(8, "xyzx"), ints(1))
        p.op("ishr", rw(9, "xyz"), r(9, "xyzx"), ints(8))
        p.op("iadd", rw(10, "xyz"), S, B)
        p.op("ishl", rw(10, "xyz"), r(10, "xyzx"), ints(8))
        p.op("imad", rw(10, "xyz"), r(8, "xyzx"), ints(-1), r(10, "xyzx"))
        p.op("ishl", rw(10, "xyz"), r(10, "xyzx"), ints(1))
        p.op("ishr", rw(10, "xyz"), r(10, "xyzx"), ints(8))
        p.op("iadd", rw(10, "xyz"), r(10, "xyzx"), ints(-255))
        p.op("ilt", rw(11, "xyz"), S if kind == 6 else B, ints(128))
        p.op("movc", o_, r(11, "xyzx"), r(9, "xyzx"), r(10, "xyzx"))
        p.op("imin", o_, r(out, "xyzx"), ints(255))
    elif kind == 7:
        p.op("ishl", rw(8, "xyz"), S, ints(8))
        one_minus(p, 9, b_, 255)
        p.op("udiv", rw(8, "xyz"), NULL, r(8, "xyzx"), r(9, "xyzx"))  # b = 255 divides by 0: replaced below
        p.op("umin", rw(8, "xyz"), r(8, "xyzx"), ints(255))
        p.op("ieq", rw(9, "xyz"), B, ints(255))
        p.op("movc", o_, r(9, "xyzx"), ints(255), r(8, "xyzx"))
    elif kind == 8:
        # 255 + (s - 255) x 256 / (b + 1), the division cut towards zero, at least 0.
        one_minus(p, 8, s_, 255)
        p.op("ishl", rw(8, "xyz"), r(8, "xyzx"), ints(8))
        p.op("iadd", rw(9, "xyz"), B, ints(1))
        p.op("udiv", rw(8, "xyz"), NULL, r(8, "xyzx"), r(9, "xyzx"))
        one_minus(p, out, 8, 255)
        p.op("imax", o_, r(out, "xyzx"), ints(0))
    elif kind == 9:
        p.op("imin", o_, S, B)
    elif kind == 10:
        p.op("imax", o_, S, B)
    elif kind == 11:
        # s^e with e = 2 (1 - b/255) below 128, else 0.5 / (b/255); in floats, cut to whole values.
        p.op("itof", rw(8, "xyz"), B)
        p.op("div", rw(8, "xyz"), r(8, "xyzx"), floats(255.0))
        p.op("add", rw(9, "xyz"), -r(8, "xyzx"), floats(1.0))
        p.op("add", rw(9, "xyz"), r(9, "xyzx"), r(9, "xyzx"))
        p.op("div", rw(10, "xyz"), floats(0.5), r(8, "xyzx"))
        p.op("ilt", rw(11, "xyz"), B, ints(128))
        p.op("movc", rw(9, "xyz"), r(11, "xyzx"), r(9, "xyzx"), r(10, "xyzx"))
        p.op("itof", rw(8, "xyz"), S)
        p.op("div", rw(8, "xyz"), r(8, "xyzx"), floats(255.0))
        p.op("log", rw(8, "xyz"), r(8, "xyzx"))
        p.op("mul", rw(8, "xyz"), r(8, "xyzx"), r(9, "xyzx"))
        p.op("exp", rw(8, "xyz"), r(8, "xyzx"))
        p.op("mul", rw(8, "xyz"), r(8, "xyzx"), floats(255.0))
        p.op("ftoi", o_, r(8, "xyzx"))
        p.op("imax", o_, r(out, "xyzx"), ints(0))
        p.op("imin", o_, r(out, "xyzx"), ints(255))
    elif kind == 13:
        p.op("iadd", rw(8, "xyz"), S, B)
        p.op("ishl", rw(8, "xyz"), r(8, "xyzx"), ints(7))
        p.op("imul", NULL, rw(9, "xyz"), S, B)
        p.op("imad", rw(8, "xyz"), r(9, "xyzx"), ints(-1), r(8, "xyzx"))
        p.op("ishl", rw(8, "xyz"), r(8, "xyzx"), ints(1))
        p.op("ishr", rw(8, "xyz"), r(8, "xyzx"), ints(8))
        p.op("imin", o_, r(8, "xyzx"), ints(255))


def blend_alpha_weights(p):
    """For the alpha-channel kinds: r2.y = a = Ba r / 256, r2.z = Sa (256 - a), r2.w = 256 a."""
    p.op("imul", NULL, rw(2, "y"), r(1, "wwww"), r(2, "xxxx"))
    p.op("ishr", rw(2, "y"), r(2, "yyyy"), ints(8))
    p.op("imad", rw(2, "z"), r(2, "yyyy"), ints(-1), ints(256))
    p.op("imul", NULL, rw(2, "z"), r(2, "zzzz"), r(0, "wwww"))
    p.op("ishl", rw(2, "w"), r(2, "yyyy"), ints(8))


def blend_alpha_finish(p, pma, divisor):
    """r5 out, premultiplied by its alpha for pma; all 0 where the divisor was 0."""
    if pma:
        premultiply(p, 5, r(5, "wwww"))
    p.op("ieq", rw(2, "z"), divisor, ints(0))
    p.op("movc", rw(5), r(2, "zzzz"), ints(0), r(5))
    return finish(p, 5, second=True)


def blend(kind, pma):
    """The blend graph (texture 1, second coordinate) combined with the source by the ratio in
    row 0 (r = ratio x 256 as the software blend counts it)."""
    p = begin(second=True, second_texture=True)
    channels(p, 0)  # S
    channels(p, 1, coord=2, texture=1)  # B
    p.op("mul", rw(2, "x"), cb(FILTER_PS, 0, "xxxx"), floats(256.0))
    p.op("ftoi", rw(2, "x"), r(2, "xxxx"))
    if pma:
        straight(p, 3, 0)
        straight(p, 4, 1)
    else:
        p.op("mov", rw(3, "xyz"), r(0, "xyzx"))
        p.op("mov", rw(4, "xyz"), r(1, "xyzx"))
    if kind == 14:
        # D = Sa (256 - a) + 256 a; colour (s Sa (256 - a) + 256 b a) / D, alpha D / 256.
        blend_alpha_weights(p)
        p.op("imul", NULL, rw(5, "xyz"), r(3, "xyzx"), r(2, "zzzz"))
        p.op("imul", NULL, rw(6, "xyz"), r(4, "xyzx"), r(2, "wwww"))
        p.op("iadd", rw(5, "xyz"), r(5, "xyzx"), r(6, "xyzx"))
        p.op("iadd", rw(2, "z"), r(2, "zzzz"), r(2, "wwww"))  # D
        p.op("udiv", rw(5, "xyz"), NULL, r(5, "xyzx"), r(2, "zzzz"))
        p.op("ishr", rw(5, "w"), r(2, "zzzz"), ints(8))
        if pma:
            p.op("and", rw(5, "xyz"), r(5, "xyzx"), ints(255))
        return blend_alpha_finish(p, pma, r(2, "zzzz"))
    if kind == 15:
        # E = (Sa (256 - a) + 256 a) / 256; colour min((b a + s Sa) / E, 255), alpha E.
        blend_alpha_weights(p)
        p.op("iadd", rw(2, "z"), r(2, "zzzz"), r(2, "wwww"))
        p.op("ishr", rw(5, "w"), r(2, "zzzz"), ints(8))  # E
        p.op("imul", NULL, rw(5, "xyz"), r(4, "xyzx"), r(2, "yyyy"))
        p.op("imad", rw(5, "xyz"), r(3, "xyzx"), r(0, "wwww"), r(5, "xyzx"))
        p.op("udiv", rw(5, "xyz"), NULL, r(5, "xyzx"), r(5, "wwww"))
        p.op("umin", rw(5, "xyz"), r(5, "xyzx"), ints(255))
        return blend_alpha_finish(p, pma, r(5, "wwww"))
    if kind == 16:
        # Alpha towards Ba Sa / 256 by r; the colour kept.
        p.op("imul", NULL, rw(2, "y"), r(1, "wwww"), r(0, "wwww"))
        p.op("ishr", rw(2, "y"), r(2, "yyyy"), ints(8))
        p.op("imad", rw(2, "y"), r(0, "wwww"), ints(-1), r(2, "yyyy"))
        p.op("imul", NULL, rw(2, "y"), r(2, "yyyy"), r(2, "xxxx"))
        p.op("imul", NULL, rw(2, "y"), r(2, "yyyy"), ints(255))
        p.op("ishl", rw(2, "z"), r(0, "wwww"), ints(16))
        p.op("iadd", rw(2, "y"), r(2, "yyyy"), r(2, "zzzz"))
        p.op("ishr", rw(5, "w"), r(2, "yyyy"), ints(16))
        if pma:
            p.op("mov", rw(5, "xyz"), r(3, "xyzx"))
            premultiply(p, 5, r(5, "wwww"))
        else:
            p.op("mov", rw(5, "xyz"), r(0, "xyzx"))
        return finish(p, 5, second=True)
    # The others move each channel from s towards F(s, b) by d = Ba r: ((t - s) d + 65536 s) / 65536.
    blend_operation(p, kind, 5, 3, 4)
    p.op("imul", NULL, rw(2, "y"), r(1, "wwww"), r(2, "xxxx"))
    p.op("imad", rw(5, "xyz"), r(3, "xyzx"), ints(-1), r(5, "xyzx"))
    p.op("imul", NULL, rw(5, "xyz"), r(5, "xyzx"), r(2, "yyyy"))
    p.op("ishl", rw(6, "xyz"), r(3, "xyzx"), ints(16))
    p.op("iadd", rw(5, "xyz"), r(5, "xyzx"), r(6, "xyzx"))
    p.op("ishr", rw(5, "xyz"), r(5, "xyzx"), ints(16))
    if pma:
        premultiply(p, 5, r(0, "wwww"))
    p.op("mov", rw(5, "w"), r(0, "wwww"))
    return finish(p, 5, second=True)


def yuv_to_rgb(alpha_from_right):
    """Full-range BT.601 in 15 fraction bits, as the software conversion counts: luma in the
    blue channel of the source (texture 0), U and V in the blue and green channels of the
    chroma graph (texture 1). Rows 1-3 (whole numbers): the chroma layout (across, down), the
    chroma graph's last column and row; where the rectangle and the chroma graph start in their
    textures; the picture's half width and the chroma graph's (alpha in the right halves)."""
    p = begin(second_texture=True)
    address(p, 0)
    load(p, 1, r(0), 0)  # r1.z: luma
    # The chroma texel: min((position - start) / layout, last), from the chroma graph's start.
    p.op("imad", rw(2, "xy"), cb(FILTER_PS, 2, "xyxx"), ints(-1), r(0, "xyxx"))
    p.op("udiv", rw(2, "xy"), NULL, r(2, "xyxx"), cb(FILTER_PS, 1, "xyxx"))
    p.op("imin", rw(2, "xy"), r(2, "xyxx"), cb(FILTER_PS, 1, "zwzz"))
    p.op("mov", rw(2, "zw"), ints(0))
    p.op("iadd", rw(3, "xy"), r(2, "xyxx"), cb(FILTER_PS, 2, "zwzz"))
    p.op("mov", rw(3, "zw"), ints(0))
    load(p, 4, r(3), 1)  # r4.z: U, r4.y: V
    p.op("iadd", rw(4, "yz"), r(4, "xyzx"), ints(-128))
    # The terms of blue, green, red: 58064 u; -11272 u - 23396 v; 45940 v.
    p.op("imul", NULL, rw(5, "z"), r(4, "zzzz"), ints(58064))
    p.op("imul", NULL, rw(5, "y"), r(4, "zzzz"), ints(-11272))
    p.op("imad", rw(5, "y"), r(4, "yyyy"), ints(-23396), r(5, "yyyy"))
    p.op("imul", NULL, rw(5, "x"), r(4, "yyyy"), ints(45940))
    p.op("ishl", rw(6, "x"), r(1, "zzzz"), ints(15))
    p.op("iadd", rw(5, "xyz"), r(5, "xyzx"), r(6, "xxxx"))
    p.op("ishr", rw(5, "xyz"), r(5, "xyzx"), ints(15))
    p.op("imax", rw(5, "xyz"), r(5, "xyzx"), ints(0))
    p.op("imin", rw(5, "xyz"), r(5, "xyzx"), ints(255))
    if alpha_from_right:
        # The alpha: the right half's luma with the right half's V as red's term.
        p.op("iadd", rw(0, "x"), r(0, "xxxx"), cb(FILTER_PS, 3, "xxxx"))
        load(p, 1, r(0), 0)
        p.op("iadd", rw(2, "x"), r(2, "xxxx"), cb(FILTER_PS, 3, "yyyy"))
        p.op("imin", rw(2, "x"), r(2, "xxxx"), cb(FILTER_PS, 1, "zzzz"))
        p.op("iadd", rw(3, "xy"), r(2, "xyxx"), cb(FILTER_PS, 2, "zwzz"))
        load(p, 4, r(3), 1)
        p.op("iadd", rw(4, "y"), r(4, "yyyy"), ints(-128))
        p.op("imul", NULL, rw(5, "w"), r(4, "yyyy"), ints(45940))
        p.op("ishl", rw(6, "x"), r(1, "zzzz"), ints(15))
        p.op("iadd", rw(5, "w"), r(5, "wwww"), r(6, "xxxx"))
        p.op("ishr", rw(5, "w"), r(5, "wwww"), ints(15))
        p.op("imax", rw(5, "w"), r(5, "wwww"), ints(0))
        p.op("imin", rw(5, "w"), r(5, "wwww"), ints(255))
    else:
        p.op("mov", rw(5, "w"), ints(255))
    return finish(p, 5)


def yuv_luma_only(alpha_from_right):
    """The luma graph alone (no chroma: U and V stand at 128, the neutral value): each channel
    the luma (blue channel of texture 0). Row 3.x (whole number): the picture's half width, where
    the alpha's luma lies for the alpha kinds."""
    p = begin()
    address(p, 0)
    load(p, 1, r(0), 0)
    p.op("mov", rw(5, "xyz"), r(1, "zzzz"))
    if alpha_from_right:
        p.op("iadd", rw(0, "x"), r(0, "xxxx"), cb(FILTER_PS, 3, "xxxx"))
        load(p, 2, r(0), 0)
        p.op("mov", rw(5, "w"), r(2, "zzzz"))
    else:
        p.op("mov", rw(5, "w"), ints(255))
    return finish(p, 5)


def luma(p, dest, source):
    """dest.x = 1224 r + 2404 g + 466 b, the luminance in 1/4096 of whole channel values."""
    p.op("imul", NULL, rw(dest, "x"), r(source, "xxxx"), ints(1224))
    p.op("imad", rw(dest, "x"), r(source, "yyyy"), ints(2404), r(dest, "xxxx"))
    p.op("imad", rw(dest, "x"), r(source, "zzzz"), ints(466), r(dest, "xxxx"))


def colour_row(p, dest, row):
    """A colour row of floats 0-1 as whole channel values, each cut towards zero into 0-255."""
    p.op("mul", rw(dest), cb(FILTER_PS, row), floats(255.0))
    p.op("ftoi", rw(dest), r(dest))
    p.op("imax", rw(dest), r(dest), ints(0))
    p.op("imin", rw(dest), r(dest), ints(255))


def premultiplied_alpha():
    """c x a / 256, as the software conversion takes it."""
    p = begin()
    channels(p, 0)
    p.op("imul", NULL, rw(0, "xyz"), r(0, "xyzx"), r(0, "wwww"))
    p.op("ishr", rw(0, "xyz"), r(0, "xyzx"), ints(8))
    return finish(p, 0)


def interpolated_alpha():
    p = begin()
    channels(p, 0)
    straight(p, 1, 0)
    p.op("mov", rw(1, "w"), r(0, "wwww"))
    return finish(p, 1)


def replacement(pma):
    """Row 0 the colour looked for, row 1 its replacement (0-1 each): a pixel whose straight
    colour and alpha equal the first becomes the second."""
    p = begin()
    channels(p, 0)
    if pma:
        straight(p, 1, 0)
    else:
        p.op("mov", rw(1, "xyz"), r(0, "xyzx"))
    p.op("mov", rw(1, "w"), r(0, "wwww"))
    for row, register in ((0, 2), (1, 3)):
        p.op("mul", rw(register), cb(FILTER_PS, row), floats(255.0))
        p.op("round_ne", rw(register), r(register))
        p.op("ftoi", rw(register), r(register))
    if pma:
        premultiply(p, 3, r(3, "wwww"))
    p.op("ieq", rw(4), r(1), r(2))
    p.op("and", rw(4, "x"), r(4, "xxxx"), r(4, "yyyy"))
    p.op("and", rw(4, "x"), r(4, "xxxx"), r(4, "zzzz"))
    p.op("and", rw(4, "x"), r(4, "xxxx"), r(4, "wwww"))
    p.op("movc", rw(0), r(4, "xxxx"), r(3), r(0))
    return finish(p, 0)


def two_color(pma):
    """Row 0: the luminance weights and the threshold / 255; rows 1 and 2 the colours below and
    from the threshold on."""
    p = begin()
    channels(p, 0)
    if pma:
        straight(p, 1, 0)
    else:
        p.op("mov", rw(1, "xyz"), r(0, "xyzx"))
    luma(p, 2, 1)
    p.op("mul", rw(2, "y"), cb(FILTER_PS, 0, "wwww"), floats(255.0))
    p.op("round_ne", rw(2, "y"), r(2, "yyyy"))
    p.op("ftoi", rw(2, "y"), r(2, "yyyy"))
    p.op("ishl", rw(2, "y"), r(2, "yyyy"), ints(12))
    colour_row(p, 3, 1)
    colour_row(p, 4, 2)
    if pma:
        premultiply(p, 3, r(3, "wwww"))
        premultiply(p, 4, r(4, "wwww"))
    p.op("ilt", rw(2, "x"), r(2, "xxxx"), r(2, "yyyy"))
    p.op("movc", rw(0), r(2, "xxxx"), r(3), r(4))
    return finish(p, 0)


def gradient_map(reverse, pma):
    """The gradient graph (texture 1) picked by the luminance: row 1 (whole numbers) its width
    and where it starts in its texture."""
    p = begin(second_texture=True)
    channels(p, 0)
    if pma:
        straight(p, 1, 0)
    else:
        p.op("mov", rw(1, "xyz"), r(0, "xyzx"))
    luma(p, 2, 1)
    p.op("ishr", rw(2, "x"), r(2, "xxxx"), ints(12))
    if reverse:
        one_minus(p, 2, 2, 255, "x")
    p.op("imul", NULL, rw(2, "x"), r(2, "xxxx"), cb(FILTER_PS, 1, "xxxx"))
    p.op("ishr", rw(2, "x"), r(2, "xxxx"), ints(8))
    p.op("iadd", rw(2, "x"), r(2, "xxxx"), cb(FILTER_PS, 1, "yyyy"))
    p.op("mov", rw(2, "y"), cb(FILTER_PS, 1, "zzzz"))
    p.op("mov", rw(2, "zw"), ints(0))
    load(p, 3, r(2), 1)
    if pma:
        premultiply(p, 3, r(3, "wwww"))
    return finish(p, 3)


def down_scale(divisor):
    """The box average of divisor x divisor pixels: the coordinate falls in the middle of each
    box, on the edge between texels, and its first texel starts divisor / 2 before it."""
    p = begin()
    op_extra(p, "resinfo", UINT_RESULT, rw(0, "xy"), ints(0), t(0))
    p.op("utof", rw(0, "xy"), r(0, "xyxx"))
    p.op("mul", rw(0, "xy"), r(0, "xyxx"), v(1, "xyxx"))
    # A whole number up to the interpolation's rounding: rounded, not cut.
    p.op("add", rw(0, "xy"), r(0, "xyxx"), floats(-(divisor // 2)))
    p.op("round_ne", rw(0, "xy"), r(0, "xyxx"))
    p.op("ftoi", rw(0, "xy"), r(0, "xyxx"))
    p.op("mov", rw(0, "zw"), ints(0))
    p.op("mov", rw(2), ints(0))
    for j in range(divisor):
        for i in range(divisor):
            p.op("iadd", rw(1, "xy"), r(0, "xyxx"), ints(i, j, 0, 0))
            p.op("mov", rw(1, "zw"), ints(0))
            load(p, 3, r(1), 0)
            p.op("iadd", rw(2), r(2), r(3))
    p.op("ishr", rw(2), r(2), ints({2: 2, 4: 4, 8: 6}[divisor]))
    return finish(p, 2)


def bright_clip(fill, greater, pma):
    """Row 0: the threshold (0-1) in each word; row 2 the fill colour. Pixels past the threshold
    are filled, or left as the destination has them."""
    p = begin()
    channels(p, 0)
    if pma:
        straight(p, 1, 0)
    else:
        p.op("mov", rw(1, "xyz"), r(0, "xyzx"))
    luma(p, 2, 1)
    p.op("mul", rw(2, "y"), cb(FILTER_PS, 0, "xxxx"), floats(255.0))
    p.op("mul", rw(2, "y"), r(2, "yyyy"), floats(4096.0))
    p.op("ftoi", rw(2, "y"), r(2, "yyyy"))
    if greater:
        p.op("ilt", rw(2, "z"), r(2, "yyyy"), r(2, "xxxx"))
    else:
        p.op("ilt", rw(2, "z"), r(2, "xxxx"), r(2, "yyyy"))
    if fill:
        colour_row(p, 3, 2)
        if pma:
            premultiply(p, 3, r(3, "wwww"))
        p.op("movc", rw(0), r(2, "zzzz"), r(3), r(0))
    else:
        p.op("discard", r(2, "zzzz"))
    return finish(p, 0)


def brightness_scale(pma):
    """Row 1 (whole numbers): the lower limit and 1044480 / (upper - lower). The pixel's hue at
    full saturation, towards grey by its saturation, at its lightness stretched between the
    limits."""
    p = begin()
    channels(p, 0)
    if pma:
        straight(p, 1, 0)
    else:
        p.op("mov", rw(1, "xyz"), r(0, "xyzx"))
    lightness_and_saturation(p)
    distances(p)  # cr, cg, cb
    # The hue at full saturation (r6: red, green, blue), by which channel is the maximum.
    # Red the maximum: (255, cb - cg or 0, cg - cb or 0).
    p.op("imad", rw(7, "x"), r(5, "yyyy"), ints(-1), r(5, "zzzz"))  # cb - cg
    p.op("imad", rw(7, "y"), r(5, "zzzz"), ints(-1), r(5, "xxxx"))  # cr - cb
    p.op("imad", rw(7, "z"), r(5, "xxxx"), ints(-1), r(5, "yyyy"))  # cg - cr
    p.op("imax", rw(8, "xyz"), r(7, "xyzx"), ints(0))  # the positive parts
    p.op("imad", rw(9, "xyz"), r(7, "xyzx"), ints(-1), ints(0))
    p.op("imax", rw(9, "xyz"), r(9, "xyzx"), ints(0))  # the negative parts, turned
    p.op("mov", rw(10, "x"), ints(255))
    p.op("mov", rw(10, "y"), r(8, "xxxx"))
    p.op("mov", rw(10, "z"), r(9, "xxxx"))
    # Green the maximum: (cb - cr or 0, 255, cr - cb or 0).
    p.op("mov", rw(11, "x"), r(9, "yyyy"))
    p.op("mov", rw(11, "y"), ints(255))
    p.op("mov", rw(11, "z"), r(8, "yyyy"))
    # Blue the maximum: (cg - cr or 0, cr - cg or 0, 255).
    p.op("mov", rw(12, "x"), r(8, "zzzz"))
    p.op("mov", rw(12, "y"), r(9, "zzzz"))
    p.op("mov", rw(12, "z"), ints(255))
    p.op("ieq", rw(13, "x"), r(1, "xxxx"), r(3, "xxxx"))
    p.op("ieq", rw(13, "y"), r(1, "yyyy"), r(3, "xxxx"))
    p.op("movc", rw(6, "xyz"), r(13, "yyyy"), r(11, "xyzx"), r(12, "xyzx"))
    p.op("movc", rw(6, "xyz"), r(13, "xxxx"), r(10, "xyzx"), r(6, "xyzx"))
    p.op("ieq", rw(13, "z"), r(3, "wwww"), ints(0))
    p.op("movc", rw(6, "xyz"), r(13, "zzzz"), ints(255, 0, 0, 0), r(6, "xyzx"))
    # The lightness stretched: clamp(((L - lower) k) >> 12, 0, 255).
    p.op("imad", rw(7, "x"), cb(FILTER_PS, 1, "xxxx"), ints(-1), r(3, "zzzz"))
    p.op("imul", NULL, rw(7, "x"), r(7, "xxxx"), cb(FILTER_PS, 1, "yyyy"))
    p.op("ishr", rw(7, "x"), r(7, "xxxx"), ints(12))
    p.op("imax", rw(7, "x"), r(7, "xxxx"), ints(0))
    p.op("imin", rw(7, "x"), r(7, "xxxx"), ints(255))
    # q = hue + ((128 - hue)(256 - sat) >> 8), then to the lightness as the HSB filter does.
    p.op("imad", rw(7, "y"), r(4, "xxxx"), ints(-1), ints(256))
    p.op("mov", rw(8, "xyz"), r(6, "xyzx"))
    grey_then_lightness(p, 8, r(7, "yyyy"), r(7, "xxxx"), 9)
    p.op("imax", rw(8, "xyz"), r(8, "xyzx"), ints(0))
    p.op("imin", rw(8, "xyz"), r(8, "xyzx"), ints(255))
    if pma:
        premultiply(p, 8, r(0, "wwww"))
    p.op("mov", rw(8, "w"), r(0, "wwww"))
    return finish(p, 8)


def rgba_mix():
    """Each output channel picked by its selector (row 0, selector + 0.5): 0-3 the source's red,
    green, blue, alpha, 4-7 the blend graph's (texture 1, second coordinate), others 0."""
    p = begin(second=True, second_texture=True)
    channels(p, 0)
    channels(p, 1, coord=2, texture=1)
    p.op("round_ni", rw(2), cb(FILTER_PS, 0))
    p.op("ftoi", rw(2), r(2))
    p.op("mov", rw(3), ints(0))
    for selector in range(8):
        source = r(0 if selector < 4 else 1, "xyzw"[selector % 4] * 4)
        p.op("ieq", rw(4), r(2), ints(selector))
        p.op("movc", rw(3), r(4), source, r(3))
    return finish(p, 3, second=True)


# ---- resampling to another size (no software counterpart: float arithmetic)


def resample_begin(offset_x, offset_y):
    """Row 0: the source texture's width and height. The first coordinate pair lies offset_x,
    offset_y texels before the source position x = u W - 0.5, y = v H - 0.5 (texel centres at
    whole numbers); r0.xy = the fractions, r2.xy = the whole parts, r3.xy = the last column and
    row (all whole numbers in r2 and r3)."""
    p = Program(Program.PIXEL)
    p.dcl_constant_buffer(FILTER_PS, 80)
    p.dcl_texture2d(0)
    p.dcl_input(1, "xy")
    p.dcl_output(0, "xyzw")
    p.op("mad", rw(0, "xy"), v(1, "xyxx"), cb(FILTER_PS, 0, "xyxx"), floats(offset_x, offset_y, 0, 0))
    p.op("round_ni", rw(1, "xy"), r(0, "xyxx"))
    p.op("add", rw(0, "xy"), r(0, "xyxx"), -r(1, "xyxx"))
    p.op("ftoi", rw(2, "xy"), r(1, "xyxx"))
    p.op("ftoi", rw(3, "xy"), cb(FILTER_PS, 0, "xyxx"))
    p.op("iadd", rw(3, "xy"), r(3, "xyxx"), ints(-1))
    return p


def resample_finish(p, taps, first, weights_x, weights_y):
    """The taps x taps texels from (whole part + first) on, clamped to the texture, summed by
    the weights (weights_x(i), weights_y(j): one component each)."""
    p.op("mov", rw(7), floats(0.0))
    p.op("mov", rw(8, "zw"), ints(0))
    for j in range(taps):
        p.op("iadd", rw(8, "y"), r(2, "yyyy"), ints(first + j))
        p.op("imax", rw(8, "y"), r(8, "yyyy"), ints(0))
        p.op("imin", rw(8, "y"), r(8, "yyyy"), r(3, "yyyy"))
        for i in range(taps):
            p.op("iadd", rw(8, "x"), r(2, "xxxx"), ints(first + i))
            p.op("imax", rw(8, "x"), r(8, "xxxx"), ints(0))
            p.op("imin", rw(8, "x"), r(8, "xxxx"), r(3, "xxxx"))
            p.op("ld", rw(9), r(8), t(0))
            p.op("mul", rw(10, "x"), weights_x(i), weights_y(j))
            p.op("mad", rw(7), r(9), r(10, "xxxx"), r(7))
    p.op("mov", o(0), r(7), saturate=True)
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def bicubic():
    """The cubic convolution of the 4 x 4 texels around the position (a = -0.5): for the
    fraction f the weights of the texels -1, 0, 1, 2 are ((-f^3 + 2f^2 - f), (3f^3 - 5f^2 + 2),
    (-3f^3 + 4f^2 + f), (f^3 - f^2)) / 2. The first pair lies 1.5 texels before the position
    across and down."""
    p = resample_begin(1.0, 1.0)
    p.op("mul", rw(1, "xy"), r(0, "xyxx"), r(0, "xyxx"))  # f^2, g^2
    p.op("mul", rw(1, "zw"), r(1, "xxxy"), r(0, "xxxy"))  # f^3, g^3
    for out, frac, square, cube in ((4, "xxxx", "xxxx", "zzzz"), (5, "yyyy", "yyyy", "wwww")):
        p.op("mad", rw(out), r(0, frac), floats(-1, 0, 1, 0), floats(0, 2, 0, 0))
        p.op("mad", rw(out), r(1, square), floats(2, -5, 4, -1), r(out))
        p.op("mad", rw(out), r(1, cube), floats(-1, 3, -3, 1), r(out))
        p.op("mul", rw(out), r(out), floats(0.5))
    return resample_finish(p, 4, -1, lambda i: r(4, "xyzw"[i] * 4), lambda j: r(5, "xyzw"[j] * 4))


def lanczos3():
    """The windowed sinc of the 6 x 6 texels around the position: L(t) = sin(pi t) sin(pi t / 3)
    x 3 / (pi t)^2, 1 at t = 0, the weights of each axis divided by their sum. The first pair lies
    0.5 texel before the position across and 2.5 down."""
    import math
    p = resample_begin(0.0, 2.0)
    # t of the texels -2 .. 3: f + 2 - k; across in r4 (k 0-3) and r5.xy (k 4, 5), down in r11, r12.
    for frac, first, rest in (("xxxx", 4, 5), ("yyyy", 11, 12)):
        p.op("add", rw(first), r(0, frac), floats(2, 1, 0, -1))
        p.op("add", rw(rest, "xy"), r(0, frac), floats(-2, -3, 0, 0))
        p.op("mov", rw(rest, "zw"), floats(0.0))
        for reg in (first, rest):
            p.op("mul", rw(13), r(reg), floats(math.pi))  # pi t
            p.op("sincos", rw(14), NULL, r(13))
            p.op("mul", rw(15), r(13), floats(1.0 / 3.0))
            p.op("sincos", rw(15), NULL, r(15))
            p.op("mul", rw(14), r(14), r(15))
            p.op("mul", rw(14), r(14), floats(3.0))
            p.op("mul", rw(15), r(13), r(13))
            p.op("lt", rw(6), r(15), floats(1e-8))
            p.op("movc", rw(15), r(6), floats(1.0), r(15))
            p.op("div", rw(14), r(14), r(15))
            p.op("movc", rw(reg), r(6), floats(1.0), r(14))
        p.op("mov", rw(rest, "zw"), floats(0.0))
        p.op("dp4", rw(6, "x"), r(first), floats(1.0))
        p.op("dp4", rw(6, "y"), r(rest), floats(1.0))
        p.op("add", rw(6, "x"), r(6, "xxxx"), r(6, "yyyy"))
        p.op("div", rw(first), r(first), r(6, "xxxx"))
        p.op("div", rw(rest, "xy"), r(rest, "xyxx"), r(6, "xxxx"))

    def pick(low, high):
        return lambda k: r(low, "xyzw"[k] * 4) if k < 4 else r(high, "xyzw"[k - 4] * 4)

    return resample_finish(p, 6, -2, pick(4, 5), pick(11, 12))


def float_color_scale():
    """Each channel of the texel (as it is stored: float graphs keep values outside 0-1) times
    row 0 plus row 1, red, green, blue, alpha in that order."""
    p = begin()
    address(p, 0)
    p.op("ld", rw(1), r(0), t(0))
    p.op("mad", o(0), r(1), cb(FILTER_PS, 0), cb(FILTER_PS, 1))
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


# ---- screen-space ambient occlusion (no software counterpart: float arithmetic)
#
# Pass 0 counts, per pixel, the samples of a hemisphere turned towards the viewer that lie behind
# the depth buffer; pass 1 averages the count over 4 x 4 pixels of like depth (the noise tile's
# size, so its pattern cancels out); pass 2 moves the unfiltered colour towards the occlusion
# colour by the count times the colour ratio.

SSAO_SAMPLES = 64
SSAO_SAMPLE_ROW = 10  # rows 2-5 the projection, 6-9 its inverse (both transposed), then the samples


def ssao_kernel():
    """The 64 sample offsets (x, y, z, 1): a hemisphere (z never negative), four short ones first,
    then directions on a golden-angle spiral from the pole down, their lengths growing from 0.1 to
    0.972 with the square of the index, so that most samples stay near the pixel."""
    import math
    rows = [(-0.079099, 0.057714, 0.020306), (-0.026312, 0.096703, 0.000505), (0.071966, -0.070681, 0.001288),
            (-0.053523, -0.057718, 0.064833)]
    rest = SSAO_SAMPLES - len(rows)
    for i in range(rest):
        cos_t = 1.0 - (i + 0.5) / rest
        sin_t = math.sqrt(1.0 - cos_t * cos_t)
        phi = i * math.pi * (3.0 - math.sqrt(5.0))
        length = 0.1 + 0.8719 * ((i + 1) / rest) ** 2
        rows.append(tuple(round(x, 6) for x in (length * sin_t * math.cos(phi), length * sin_t * math.sin(phi),
                                                 length * cos_t)))
    return [row + (1.0,) for row in rows]


SSAO_KERNEL = ssao_kernel()


def ssao_signature(p):
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3),
              ("TEXCOORD", 1, dxbc.SV_NONE, 2, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def texel_address(p, register, coord, size):
    """register = the whole-number address (x, y, 0, 0) of the texel under texture coordinate
    `coord` of a texture of `size` (an operand whose xy are floats)."""
    p.op("mul", rw(register, "xy"), size, v(coord, "xyxx"))
    p.op("round_ni", rw(register, "xy"), r(register, "xyxx"))
    p.op("ftoi", rw(register, "xy"), r(register, "xyxx"))
    p.op("mov", rw(register, "zw"), ints(0))


def texture_size(p, register, texture):
    """register.xy = the size of `texture` as floats."""
    op_extra(p, "resinfo", UINT_RESULT, rw(register, "xy"), ints(0), t(texture))
    p.op("utof", rw(register, "xy"), r(register, "xyxx"))


def ssao():
    """Row 0: radius (view units), least and greatest depth gap that counts, strength; row 1:
    near and far plane, source texture size. The depth (texture 1 at the second coordinate)
    gives the view position P through the inverse projection; the noise tile (texture 2, the
    4 x 4 graph) turns the samples about the view axis by its value times pi at pixel (x mod 4,
    y mod 4). Sample k lies at P + radius (kx cos - ky sin, kx sin + ky cos, -kz); it counts
    when the depth buffer where it projects (clamped to the texture) lies nearer than the sample
    by more than the least gap and less than the greatest. Out: strength x count / 64 (at most
    1) in red, green and blue, alpha 1; 0 where the depth buffer is clear (1)."""
    p = Program(Program.PIXEL)
    p.dcl_constant_buffer(FILTER_PS, 80, dynamic=True)
    p.dcl_texture2d(1)
    p.dcl_texture2d(2)
    p.dcl_input(0, "xy", position=True)
    p.dcl_input(2, "xy")
    p.dcl_output(0, "xyzw")
    texture_size(p, 0, 1)
    texel_address(p, 1, 2, r(0, "xyxx"))
    p.op("ftoi", rw(16, "xy"), r(0, "xyxx"))
    p.op("iadd", rw(16, "xy"), r(16, "xyxx"), ints(-1))  # the last column and row
    p.op("ld", rw(2), r(1), t(1))
    p.op("mad", rw(3, "xy"), v(2, "xyxx"), floats(2, -2, 0, 0), floats(-1, 1, 0, 0))
    p.op("mov", rw(3, "z"), r(2, "xxxx"))
    p.op("mov", rw(3, "w"), floats(1.0))
    for k in range(4):
        p.op("dp4", rw(4, "xyzw"[k]), r(3), cb(FILTER_PS, 6 + k))
    p.op("div", rw(4, "xyz"), r(4, "xyzx"), r(4, "wwww"))  # P
    p.op("ftoi", rw(5, "xy"), v(0, "xyxx"))
    p.op("and", rw(5, "xy"), r(5, "xyxx"), ints(3))
    p.op("mov", rw(5, "zw"), ints(0))
    p.op("ld", rw(6), r(5), t(2))
    p.op("mul", rw(6, "x"), r(6, "xxxx"), floats(3.14159265358979))
    p.op("sincos", rw(7, "x"), rw(7, "y"), r(6, "xxxx"))  # r7.x sin, r7.y cos
    p.op("mov", rw(9, "x"), ints(0))
    p.op("mov", rw(9, "y"), floats(0.0))
    p.op("loop")
    p.op("ige", rw(9, "z"), r(9, "xxxx"), ints(SSAO_SAMPLES))
    op_extra(p, "breakc", dxbc.TEST_NONZERO, r(9, "zzzz"))
    p.op("mov", rw(10), cb_at(FILTER_PS, SSAO_SAMPLE_ROW, r(9, "xxxx")))
    p.op("mul", rw(11, "xy"), r(10, "xxxx"), r(7, "yxyy"))  # kx cos, kx sin
    p.op("mul", rw(12, "xy"), r(10, "yyyy"), r(7, "xyxx"))  # ky sin, ky cos
    p.op("add", rw(11, "x"), r(11, "xxxx"), -r(12, "xxxx"))
    p.op("add", rw(11, "y"), r(11, "yyyy"), r(12, "yyyy"))
    p.op("mov", rw(11, "z"), -r(10, "zzzz"))
    p.op("mad", rw(12, "xyz"), r(11, "xyzx"), cb(FILTER_PS, 0, "xxxx"), r(4, "xyzx"))  # the sample
    p.op("mov", rw(12, "w"), floats(1.0))
    p.op("dp4", rw(13, "x"), r(12), cb(FILTER_PS, 2))
    p.op("dp4", rw(13, "y"), r(12), cb(FILTER_PS, 3))
    p.op("dp4", rw(13, "w"), r(12), cb(FILTER_PS, 5))
    p.op("div", rw(13, "xy"), r(13, "xyxx"), r(13, "wwww"))
    p.op("mad", rw(14, "xy"), r(13, "xyxx"), floats(0.5, -0.5, 0, 0), floats(0.5, 0.5, 0, 0))
    p.op("mul", rw(14, "xy"), r(14, "xyxx"), r(0, "xyxx"))
    p.op("round_ni", rw(14, "xy"), r(14, "xyxx"))
    p.op("ftoi", rw(15, "xy"), r(14, "xyxx"))
    p.op("imax", rw(15, "xy"), r(15, "xyxx"), ints(0))
    p.op("imin", rw(15, "xy"), r(15, "xyxx"), r(16, "xyxx"))
    p.op("mov", rw(15, "zw"), ints(0))
    p.op("ld", rw(17), r(15), t(1))
    p.op("mov", rw(18, "xy"), r(13, "xyxx"))
    p.op("mov", rw(18, "z"), r(17, "xxxx"))
    p.op("mov", rw(18, "w"), floats(1.0))
    p.op("dp4", rw(19, "x"), r(18), cb(FILTER_PS, 8))
    p.op("dp4", rw(19, "y"), r(18), cb(FILTER_PS, 9))
    p.op("div", rw(19, "x"), r(19, "xxxx"), r(19, "yyyy"))  # the surface's view z there
    p.op("add", rw(19, "x"), r(12, "zzzz"), -r(19, "xxxx"))  # the gap
    p.op("lt", rw(19, "y"), cb(FILTER_PS, 0, "yyyy"), r(19, "xxxx"))
    p.op("lt", rw(19, "z"), r(19, "xxxx"), cb(FILTER_PS, 0, "zzzz"))
    p.op("and", rw(19, "y"), r(19, "yyyy"), r(19, "zzzz"))
    p.op("and", rw(19, "y"), r(19, "yyyy"), floats(1.0))
    p.op("add", rw(9, "y"), r(9, "yyyy"), r(19, "yyyy"))
    p.op("iadd", rw(9, "x"), r(9, "xxxx"), ints(1))
    p.op("endloop")
    p.op("mul", rw(9, "y"), r(9, "yyyy"), floats(1.0 / SSAO_SAMPLES))
    p.op("mul", rw(9, "y"), r(9, "yyyy"), cb(FILTER_PS, 0, "wwww"), saturate=True)
    p.op("ge", rw(2, "y"), r(2, "xxxx"), floats(1.0))
    p.op("movc", o(0, "xyz"), r(2, "yyyy"), floats(0.0), r(9, "yyyy"))
    p.op("mov", o(0, "w"), floats(1.0))
    p.op("ret")
    return ssao_signature(p)


def ssao_blur():
    """Row 0.x: the greatest depth difference to the pixel's that still counts; row 1.xy: the
    source texture's size. The mean of the source's red over the 4 x 4 texels from (-2, -2) to
    (1, 1) around the pixel (clamped to the texture) whose depth (texture 1 at the second
    coordinate, the same offsets) differs from the pixel's by less than that, in red, green and
    blue; alpha 1."""
    p = Program(Program.PIXEL)
    p.dcl_constant_buffer(FILTER_PS, 80)
    p.dcl_texture2d(0)
    p.dcl_texture2d(1)
    p.dcl_input(1, "xy")
    p.dcl_input(2, "xy")
    p.dcl_output(0, "xyzw")
    texel_address(p, 0, 1, cb(FILTER_PS, 1, "xyxx"))  # r0 the source texel
    texture_size(p, 1, 1)
    texel_address(p, 2, 2, r(1, "xyxx"))  # r2 the depth texel
    p.op("ftoi", rw(3, "zw"), r(1, "xxxy"))
    p.op("ftoi", rw(3, "xy"), cb(FILTER_PS, 1, "xyxx"))
    p.op("iadd", rw(3), r(3), ints(-1))  # the last column and row: source xy, depth zw
    p.op("ld", rw(4), r(2), t(1))  # the pixel's depth in r4.x
    p.op("mov", rw(5, "xy"), floats(0.0))  # sum, count
    p.op("mov", rw(6, "zw"), ints(0))
    p.op("mov", rw(7, "zw"), ints(0))
    for dy in range(-2, 2):
        for dx in range(-2, 2):
            p.op("iadd", rw(6, "xy"), r(0, "xyxx"), ints(dx, dy, 0, 0))
            p.op("imax", rw(6, "xy"), r(6, "xyxx"), ints(0))
            p.op("imin", rw(6, "xy"), r(6, "xyxx"), r(3, "xyxx"))
            p.op("iadd", rw(7, "xy"), r(2, "xyxx"), ints(dx, dy, 0, 0))
            p.op("imax", rw(7, "xy"), r(7, "xyxx"), ints(0))
            p.op("imin", rw(7, "xy"), r(7, "xyxx"), r(3, "zwzz"))
            p.op("ld", rw(8), r(6), t(0))
            p.op("ld", rw(9), r(7), t(1))
            p.op("add", rw(9, "x"), r(9, "xxxx"), -r(4, "xxxx"))
            p.op("lt", rw(9, "y"), r(9, "xxxx"), cb(FILTER_PS, 0, "xxxx"))
            p.op("lt", rw(9, "z"), -cb(FILTER_PS, 0, "xxxx"), r(9, "xxxx"))
            p.op("and", rw(9, "y"), r(9, "yyyy"), r(9, "zzzz"))
            p.op("and", rw(9, "y"), r(9, "yyyy"), floats(1.0))
            p.op("mad", rw(5, "x"), r(8, "xxxx"), r(9, "yyyy"), r(5, "xxxx"))
            p.op("add", rw(5, "y"), r(5, "yyyy"), r(9, "yyyy"))
    p.op("div", o(0, "xyz"), r(5, "xxxx"), r(5, "yyyy"))
    p.op("mov", o(0, "w"), floats(1.0))
    p.op("ret")
    return ssao_signature(p)


def ssao_mix():
    """Row 0: the occlusion colour (red, green, blue, 0-1); row 1.x: the colour ratio. The
    unfiltered colour (texture 1 at the second coordinate) moved towards the occlusion colour by
    the source's red times the ratio (at most 1); its alpha kept."""
    p = Program(Program.PIXEL)
    p.dcl_constant_buffer(FILTER_PS, 80)
    p.dcl_texture2d(0)
    p.dcl_texture2d(1)
    p.dcl_input(1, "xy")
    p.dcl_input(2, "xy")
    p.dcl_output(0, "xyzw")
    texture_size(p, 0, 0)
    texel_address(p, 1, 1, r(0, "xyxx"))
    texture_size(p, 2, 1)
    texel_address(p, 3, 2, r(2, "xyxx"))
    p.op("ld", rw(4), r(1), t(0))
    p.op("ld", rw(5), r(3), t(1))
    p.op("mul", rw(4, "x"), r(4, "xxxx"), cb(FILTER_PS, 1, "xxxx"), saturate=True)
    p.op("add", rw(6, "xyz"), cb(FILTER_PS, 0, "xyzx"), -r(5, "xyzx"))
    p.op("mad", o(0, "xyz"), r(6, "xyzx"), r(4, "xxxx"), r(5, "xyzx"))
    p.op("mov", o(0, "w"), r(5, "wwww"))
    p.op("ret")
    return ssao_signature(p)


# ---- the channel mixes picked ahead (no selector arithmetic in the shader)

LETTERS = "RGBA"


def texel(p, register, coord, texture):
    """The texel under texture coordinate `coord` as it is stored (floats 0-1)."""
    address(p, register, coord, texture)
    p.op("ld", rw(register), r(register), t(texture))


def rgba_mix_source(sr, sg, sb, sa):
    """Red, green, blue and alpha out of the source's channels sr, sg, sb, sa (0-3)."""
    p = begin()
    texel(p, 0, 1, 0)
    p.op("mov", o(0), r(0, "".join("xyzw"[c] for c in (sr, sg, sb, sa))))
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def rgba_mix_named(colour, alpha):
    """Red, green and blue out of the source's channels `colour` (three of 0-3), alpha out of the
    blend graph's channel `alpha` (texture 1, second coordinate)."""
    p = begin(second=True, second_texture=True)
    texel(p, 0, 1, 0)
    texel(p, 1, 2, 1)
    p.op("mov", o(0, "xyz"), r(0, "".join("xyzw"[c] for c in colour) + "x"))
    p.op("mov", o(0, "w"), r(1, "xyzw"[alpha] * 4))
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3),
              ("TEXCOORD", 1, dxbc.SV_NONE, 2, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def rgba_mix_named_shaders():
    """The source's one channel thrice, or its red, green and blue, with the blend graph's alpha
    channel; the premultiplied twins are the same (the mix takes no account of premultiplied
    colour, as the software mix)."""
    out = {}
    for colour in [(c, c, c) for c in range(3)] + [(0, 1, 2)]:
        for alpha in range(4):
            code = rgba_mix_named(colour, alpha)
            for suffix in ("", "_PMA"):
                name = "RGBAMix_S%sS%sS%sB%s%s.pso" % tuple([LETTERS[c] for c in colour] + [LETTERS[alpha], suffix])
                out[name] = code
    return out


def rgba_mix_table():
    """The 512 prebuilt mixes, entry pma + 2 (a + 4 (b + 4 (g + 4 r))) for source selectors 0-3."""
    entries = []
    for index in range(256):
        sr, sg, sb, sa = (index >> 6) & 3, (index >> 4) & 3, (index >> 2) & 3, index & 3
        code = rgba_mix_source(sr, sg, sb, sa)
        entries += [code, code]
    return entries


# ---- the table

# Every name the filter bodies load, in the order of their cache slots.
NAMES = (
    ["Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso"]
    + ["BrightClip%s%s%s.pso" % (fill, compare, suffix) for compare in ("Less", "Greater") for fill in ("", "Fill")
       for suffix in ("", "_PMA")]
    + ["BrightnessScale.pso", "BrightnessScale_PMA.pso", "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso"]
    + ["Hsb_HSB_%s%s.pso" % (kind, suffix) for kind in ("BASE", "HLOCK") for suffix in ("", "_PMA")]
    + ["Mono.pso", "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso", "TwoColor.pso",
       "TwoColor_PMA.pso", "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
       "GradientMapRev_PMA.pso", "Replacement.pso", "Replacement_PMA.pso", "PremultipliedAlpha.pso",
       "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
       "Bicubic.pso", "Lanczos3.pso", "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", "FloatColorScale.pso"]
    + ["BasBF_%s%s.pso" % (kind, suffix) for suffix in ("", "_PMA")
       for kind in ("Normal", "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn", "Darken",
                    "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh",
                    "Multiple_AOnly")]
    + ["RGBAMix_Base.pso", "RGBAMix_Base_PMA.pso"]
    + sorted(rgba_mix_named_shaders())
)


def build():
    shaders = {
        "Gauss_08Pixel_PS.pso": gauss(4), "Gauss_16Pixel_PS.pso": gauss(8), "Gauss_32Pixel_PS.pso": gauss(16),
        "Mono.pso": mono(), "Invert.pso": invert(False), "Invert_PMA.pso": invert(True),
    }
    for pma, suffix in enumerate(("", "_PMA")):
        shaders["Level%s.pso" % suffix] = level(pma)
        for kind, name in enumerate(BLEND_KINDS):
            if name:
                shaders["BasBF_%s%s.pso" % (name, suffix)] = blend(kind, pma)
    shaders["PremultipliedAlpha.pso"] = premultiplied_alpha()
    shaders["InterpolatedAlpha.pso"] = interpolated_alpha()
    for divisor in (2, 4, 8):
        shaders["DownScaleX%d.pso" % divisor] = down_scale(divisor)
    # The channel mix takes no account of premultiplied colour, as the software mix.
    shaders["RGBAMix_Base.pso"] = shaders["RGBAMix_Base_PMA.pso"] = rgba_mix()
    shaders.update(rgba_mix_named_shaders())
    for pma, suffix in enumerate(("", "_PMA")):
        shaders["Replacement%s.pso" % suffix] = replacement(pma)
        shaders["TwoColor%s.pso" % suffix] = two_color(pma)
        shaders["BrightnessScale%s.pso" % suffix] = brightness_scale(pma)
        shaders["GradientMap%s.pso" % suffix] = gradient_map(False, pma)
        shaders["GradientMapRev%s.pso" % suffix] = gradient_map(True, pma)
        for fill, fill_name in enumerate(("", "Fill")):
            for greater, compare in enumerate(("Less", "Greater")):
                shaders["BrightClip%s%s%s.pso" % (fill_name, compare, suffix)] = bright_clip(fill, greater, pma)
    shaders["FloatColorScale.pso"] = float_color_scale()
    shaders["Bicubic.pso"] = bicubic()
    shaders["Lanczos3.pso"] = lanczos3()
    shaders["SSAO.pso"] = ssao()
    shaders["SSAO_Blur.pso"] = ssao_blur()
    shaders["SSAO_MIX.pso"] = ssao_mix()
    shaders["Y2uv2ToRgb.pso"] = yuv_luma_only(False)
    shaders["Y2uv2ToRgb_RRA.pso"] = yuv_luma_only(True)
    shaders["Y2uv1ToRgb.pso"] = yuv_to_rgb(False)
    shaders["Y2uv1ToRgb_RRA.pso"] = yuv_to_rgb(True)
    for lock, kind in enumerate(("BASE", "HLOCK")):
        for pma, suffix in enumerate(("", "_PMA")):
            shaders["Hsb_HSB_%s%s.pso" % (kind, suffix)] = hsb(lock, pma)
    assert set(shaders) <= set(NAMES)
    return [shaders.get(name, b"") for name in NAMES]


def code_table(entries):
    names = b"".join(name.encode("ascii") + b"\0" for name in NAMES)
    blocks = [names] + entries
    return struct.pack("<%dH" % len(blocks), *(len(e) for e in blocks)) + b"".join(blocks)


def main(out_path):
    count = len(NAMES) + 1
    mixes = rgba_mix_table()
    mix_text = pack.embedded_text(struct.pack("<%dH" % len(mixes), *(len(e) for e in mixes)) + b"".join(mixes))
    mix_lines = "\n".join('    "%s"' % mix_text[i:i + 100] for i in range(0, len(mix_text), 100))
    declarations = ("inline constexpr int kD3D11FilterCodeCount = %d;\n" % count
                    + "// The prebuilt channel mixes (%d sizes, then the shaders), likewise.\n" % len(mixes)
                    + "inline constexpr int kD3D11RgbaMixCodeCount = %d;\n" % len(mixes)
                    + "inline constexpr char kD3D11RgbaMixCodeText[] =\n" + mix_lines + ";\n"
                    + "// The occlusion filter's sample offsets (x, y, z, 1).\n"
                    + "inline constexpr float kD3D11SsaoSamples[%d][4] = {\n" % SSAO_SAMPLES
                    + "".join("    {%sf, %sf, %sf, %sf},\n" % tuple(repr(float(x)) for x in row) for row in SSAO_KERNEL)
                    + "};\n")
    pack.include_write(out_path, "tools/shader_emitter/d3d11_filter_shaders.py",
                       ["The filter code table (%d little-endian 16-bit sizes; the names, then the shaders) as" % count,
                        "the layer's embedded-block text: Base64 of its LZ stream."],
                       declarations, "kD3D11FilterCodeText", pack.embedded_text(code_table(build())))


if __name__ == "__main__":
    main(sys.argv[1])
