"""The base code table of the Direct3D 11 back end: 259 shaders in a fixed order, each a
DXBC container, behind a header of their 16-bit sizes, packed as the layer's embedded blocks are.

usage: d3d11_base_shaders.py <output .inc>"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dxbc  # noqa: E402
import pack  # noqa: E402
from dxbc import Program, cb, imm, o, r, rw, s, t, v  # noqa: E402

# The table's runs, in order: (name, count).
LAYOUT = [
    ("standard vertex", 8),
    ("untextured pixel", 14),
    ("textured pixel", 224),
    ("mask pixel", 1),
    ("reversed mask pixel", 1),
    ("mask pixels", 4),
    ("reversed mask pixels", 4),
    ("simple transfer vertex", 1),
    ("simple transfer 8 texcoord vertex", 1),
    ("simple transfer pixel", 1),
]
COUNT = sum(n for _, n in LAYOUT)


def first(name):
    index = 0
    for run, n in LAYOUT:
        if run == name:
            return index
        index += n
    raise KeyError(name)


def transfer_vertex(pairs):
    """Clip-space x, y and `pairs` texture-coordinate pairs passed through."""
    p = Program(Program.VERTEX)
    for i in range(pairs + 1):
        p.dcl_input(i, "xy")
    p.dcl_output(0, "xyzw", position=True)
    for i in range(pairs):
        p.dcl_output(1 + i, "xy")
    p.op("mov", o(0, "xy"), v(0, "xyxx"))
    p.op("mov", o(0, "zw"), imm(0.0, 0.0, 0.0, 1.0))
    for i in range(pairs):
        p.op("mov", o(1 + i, "xy"), v(1 + i, "xyxx"))
    p.op("ret")
    inputs = [("POSITION", 0, dxbc.SV_NONE, 0, 0x3)] + [("TEXCOORD", i, dxbc.SV_NONE, 1 + i, 0x3)
                                                         for i in range(pairs)]
    outputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF)] + [("TEXCOORD", i, dxbc.SV_NONE, 1 + i, 0x3)
                                                                for i in range(pairs)]
    return dxbc.shader_blob(p, inputs, outputs)


def transfer_pixel():
    """The source texture (slot 0, sampler 0) at the first texture coordinate."""
    p = Program(Program.PIXEL)
    p.dcl_sampler(0)
    p.dcl_texture2d(0)
    p.dcl_input(1, "xy")
    p.dcl_output(0, "xyzw")
    p.op("sample", o(0), v(1, "xyxx"), t(0), s(0))
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3)]
    outputs = [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)]
    return dxbc.shader_blob(p, inputs, outputs)


# ---- the standard 2D shaders
#
# Vertex constant buffer 1, vectors 0-3: the screen matrix (transposed), which takes a
# vertex's pixel position (x, y, z, 1) to clip space. Pixel constant buffer 1: vector 0 the
# factor colour; 1.x colour by alpha, 1.y the alpha-test reference / 255; 2.x the alpha-test
# function (a comparison code, as an integer); 3 the texture-colour and -alpha ignore flags;
# 4 the add colour.

SCREEN_MATRIX = 1
BASE_PS = 1
WHITE = imm(1.0, 1.0, 1.0, 1.0)

# The 2D layouts' inputs after the position: (semantic, index, mask).
VERTEX_2D = {
    0: [("COLOR", 0, "xyzw")],
    1: [("COLOR", 0, "xyzw"), ("TEXCOORD", 0, "xy")],
    2: [("COLOR", 0, "xyzw"), ("COLOR", 1, "xyzw"), ("TEXCOORD", 0, "xy"), ("TEXCOORD", 1, "xy")],
}
VERTEX_2D[7] = VERTEX_2D[2]


def vertex_2d(layout):
    """Pixel positions through the screen matrix; the other inputs passed on in order."""
    rest = VERTEX_2D[layout]
    p = Program(Program.VERTEX)
    p.dcl_constant_buffer(SCREEN_MATRIX, 4)
    p.dcl_input(0, "xyzw")
    for i, (_, _, mask) in enumerate(rest):
        p.dcl_input(1 + i, mask)
    p.dcl_output(0, "xyzw", position=True)
    for i, (_, _, mask) in enumerate(rest):
        p.dcl_output(1 + i, mask)
    p.op("mov", rw(0, "xyz"), v(0, "xyzx"))
    p.op("mov", rw(0, "w"), imm(1.0))
    for row, mask in enumerate("xyzw"):
        p.op("dp4", o(0, mask), r(0), cb(SCREEN_MATRIX, row))
    for i, (_, _, mask) in enumerate(rest):
        p.op("mov", o(1 + i, mask), v(1 + i, (mask + mask[-1] * 4)[:4]))
    p.op("ret")
    inputs = [("POSITION", 0, dxbc.SV_NONE, 0, 0xF)]
    outputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF)]
    for i, (name, index, mask) in enumerate(rest):
        bits = 0xF if mask == "xyzw" else 0x3
        inputs.append((name, index, dxbc.SV_NONE, 1 + i, bits))
        outputs.append((name, index, dxbc.SV_NONE, 1 + i, bits))
    return dxbc.shader_blob(p, inputs, outputs)


def alpha_test(p, variant, alpha):
    """Discards what fails the test of `alpha` (a temporary's w) against the reference:
    variant 0 passes what is greater, variant 1 compares by the function code."""
    ref = cb(BASE_PS, 1, "yyyy")
    if variant == 0:
        p.op("lt", rw(3, "x"), ref, alpha)
        p.op("discard", r(3, "xxxx"), nonzero=False)
        return
    func = cb(BASE_PS, 2, "xxxx")
    p.op("lt", rw(2, "x"), alpha, ref)   # less
    p.op("eq", rw(2, "y"), alpha, ref)   # equal
    p.op("lt", rw(2, "z"), ref, alpha)   # greater
    p.op("or", rw(2, "w"), r(2, "xxxx"), r(2, "yyyy"))  # less or equal
    p.op("mov", rw(3, "y"), imm(-1))     # always, and any unknown code
    for code, value in ((1, imm(0)), (2, r(2, "xxxx")), (3, r(2, "yyyy")), (4, r(2, "wwww")), (5, r(2, "zzzz"))):
        p.op("ieq", rw(3, "x"), func, imm(code))
        p.op("movc", rw(3, "y"), r(3, "xxxx"), value, r(3, "yyyy"))
    p.op("not", rw(3, "z"), r(2, "yyyy"))
    p.op("ieq", rw(3, "x"), func, imm(6))
    p.op("movc", rw(3, "y"), r(3, "xxxx"), r(3, "zzzz"), r(3, "yyyy"))
    p.op("or", rw(3, "z"), r(2, "zzzz"), r(2, "yyyy"))
    p.op("ieq", rw(3, "x"), func, imm(7))
    p.op("movc", rw(3, "y"), r(3, "xxxx"), r(3, "zzzz"), r(3, "yyyy"))
    p.op("discard", r(3, "yyyy"), nonzero=False)


def draw_colour(sel):
    return v(1, sel)


def kind_colour(p, kind, colour=draw_colour):
    """The colour of the kind (r1.xyz) from the texel or white (r0) and the draw colour (v1, or
    what `colour` names)."""
    if kind in (2, 5):
        p.op("add", rw(0, "xyz"), -r(0, "xyzx"), WHITE)
    p.op("mul", rw(1, "xyz"), r(0, "xyzx"), colour("xyzx"), saturate=kind in (3, 6))
    if kind in (3, 6):
        p.op("mul", rw(1, "xyz"), r(1, "xyzx"), imm(4.0, 4.0, 4.0, 4.0), saturate=True)


def kind_finish(p, kind, variant, colour=draw_colour):
    """Multiplying kinds fade to white by the alpha (r1.w), premultiplied kinds take the draw
    alpha into the colour; then the add colour, the alpha test and the output."""
    if kind == 1:
        p.op("add", rw(1, "xyz"), r(1, "xyzx"), imm(-1.0, -1.0, -1.0, -1.0))
        p.op("mad", rw(1, "xyz"), r(1, "xyzx"), r(1, "wwww"), WHITE)
    if kind in (4, 5, 6):
        p.op("mul", rw(1, "xyz"), r(1, "xyzx"), colour("wwww"))
    p.op("add", rw(1, "xyz"), r(1, "xyzx"), cb(BASE_PS, 4, "xyzx"), saturate=True)
    alpha_test(p, variant, r(1, "wwww"))
    p.op("mov", o(0), r(1))
    p.op("ret")


def pixel_2d(kind, textured, colour_ignore=0, alpha_ignore=0, variant=0):
    """One standard 2D pixel shader: the draw colour (v1) with or without the texture (v2),
    combined by the kind of the blend mode, alpha-tested by the variant.

    Kinds: 0 plain; 1 colour blended towards white by its alpha (multiplying modes); 2 the
    colour complemented; 3 four times the colour (saturated); 4, 5, 6 as 0, 2, 3, then
    multiplied by the draw alpha (premultiplied modes)."""
    p = Program(Program.PIXEL)
    p.dcl_constant_buffer(BASE_PS, 5)
    if textured:
        p.dcl_sampler(0)
        p.dcl_texture2d(0)
    p.dcl_input(1, "xyzw")
    if textured:
        p.dcl_input(2, "xy")
    p.dcl_output(0, "xyzw")
    colour = r(0, "xyzw")
    if textured:
        p.op("sample", rw(0), v(2, "xyxx"), t(0), s(0))
        if colour_ignore:
            p.op("mov", rw(0, "xyz"), WHITE)
    else:
        p.op("mov", rw(0), WHITE)
    kind_colour(p, kind)
    if textured and not alpha_ignore:
        p.op("mul", rw(1, "w"), r(0, "wwww"), v(1, "wwww"))
    else:
        p.op("mov", rw(1, "w"), v(1, "wwww"))
    kind_finish(p, kind, variant)
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("COLOR", 0, dxbc.SV_NONE, 1, 0xF)]
    if textured:
        inputs.append(("TEXCOORD", 0, dxbc.SV_NONE, 2, 0x3))
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


# ---- the standard 3D vertex shaders: world (vectors 11-13), view (8-10) and projection (4-7)
# of the base vertex constants; they carry the colour and the first texture coordinate on.

VERTEX_3D = {
    3: [("POSITION", 0, "xyz"), ("COLOR", 0, "xyzw")],
    4: [("POSITION", 0, "xyz"), ("COLOR", 0, "xyzw"), ("TEXCOORD", 0, "xy")],
    5: [("POSITION", 0, "xyz"), ("NORMAL", 0, "xyz"), ("COLOR", 0, "xyzw"), ("COLOR", 1, "xyzw"),
        ("TEXCOORD", 0, "xy"), ("TEXCOORD", 1, "xy")],
    6: [("POSITION", 0, "xyz"), ("POSITION", 1, "xyzw"), ("NORMAL", 0, "xyz"), ("TANGENT", 0, "xyz"),
        ("BINORMAL", 0, "xyz"), ("COLOR", 0, "xyzw"), ("COLOR", 1, "xyzw"), ("TEXCOORD", 0, "xy"),
        ("TEXCOORD", 1, "xy")],
}
MASKS = {"xyz": 0x7, "xyzw": 0xF, "xy": 0x3}


def vertex_3d(layout):
    elements = VERTEX_3D[layout]
    colour = next(i for i, e in enumerate(elements) if e[0] == "COLOR")
    texcoord = next((i for i, e in enumerate(elements) if e[0] == "TEXCOORD"), None)
    p = Program(Program.VERTEX)
    p.dcl_constant_buffer(SCREEN_MATRIX, 14)
    for i, (_, _, mask) in enumerate(elements):
        p.dcl_input(i, mask)
    p.dcl_output(0, "xyzw", position=True)
    p.dcl_output(1, "xyzw")
    if texcoord is not None:
        p.dcl_output(2, "xy")
    p.op("mov", rw(0, "xyz"), v(0, "xyzx"))
    p.op("mov", rw(0, "w"), imm(1.0))
    for i, mask in enumerate("xyz"):
        p.op("dp4", rw(1, mask), r(0), cb(SCREEN_MATRIX, 11 + i))  # world
    p.op("mov", rw(1, "w"), imm(1.0))
    for i, mask in enumerate("xyz"):
        p.op("dp4", rw(0, mask), r(1), cb(SCREEN_MATRIX, 8 + i))  # view
    p.op("mov", rw(0, "w"), imm(1.0))
    for i, mask in enumerate("xyzw"):
        p.op("dp4", o(0, mask), r(0), cb(SCREEN_MATRIX, 4 + i))  # projection
    p.op("mov", o(1), v(colour))
    if texcoord is not None:
        p.op("mov", o(2, "xy"), v(texcoord, "xyxx"))
    p.op("ret")
    inputs = [(name, index, dxbc.SV_NONE, i, MASKS[mask]) for i, (name, index, mask) in enumerate(elements)]
    outputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("COLOR", 0, dxbc.SV_NONE, 1, 0xF)]
    if texcoord is not None:
        outputs.append(("TEXCOORD", 0, dxbc.SV_NONE, 2, 0x3))
    return dxbc.shader_blob(p, inputs, outputs)


# ---- the textured pixel shaders with a blend texture (vertex layout 2: the draw colour in v1,
# the blend texture's coordinates in v3, the texture's in v4; the blend texture on slot 1)

def pixel_blend(blend_type, kind, colour_ignore, alpha_ignore, variant):
    """Type 0 fades from the texture to the blend texture by the factor's alpha; type 1 cuts the
    texture where the blend texture's alpha, offset by the factor's w and scaled by its z, runs
    out; type 2 takes the blend texture's alpha as a mask."""
    p = Program(Program.PIXEL)
    p.dcl_constant_buffer(BASE_PS, 5)
    p.dcl_sampler(0)
    p.dcl_sampler(1)
    p.dcl_texture2d(0)
    p.dcl_texture2d(1)
    p.dcl_input(1, "xyzw")
    p.dcl_input(3, "xy")
    p.dcl_input(4, "xy")
    p.dcl_output(0, "xyzw")
    p.op("sample", rw(0), v(4, "xyxx"), t(0), s(0))  # the texture
    p.op("sample", rw(2), v(3, "xyxx"), t(1), s(1))  # the blend texture
    if blend_type == 0:
        p.op("add", rw(2), r(2), -r(0))
        p.op("mad", rw(0), r(2), cb(BASE_PS, 0, "wwww"), r(0))
    if colour_ignore:
        p.op("mov", rw(0, "xyz"), WHITE)
    kind_colour(p, kind)
    p.op("mov", rw(1, "w"), v(1, "wwww"))
    if not alpha_ignore:
        p.op("mul", rw(1, "w"), r(1, "wwww"), r(0, "wwww"))
    if blend_type == 1:
        p.op("add", rw(2, "w"), r(2, "wwww"), cb(BASE_PS, 0, "wwww"))
        p.op("mul", rw(2, "w"), r(2, "wwww"), cb(BASE_PS, 0, "zzzz"), saturate=True)
        p.op("mul", rw(1, "w"), r(1, "wwww"), r(2, "wwww"))
    elif blend_type == 2:
        p.op("mul", rw(1, "w"), r(1, "wwww"), r(2, "wwww"))
    kind_finish(p, kind, variant)
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("COLOR", 0, dxbc.SV_NONE, 1, 0xF),
              ("COLOR", 1, dxbc.SV_NONE, 2, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 3, 0x3),
              ("TEXCOORD", 1, dxbc.SV_NONE, 4, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


# ---- the mask shaders: the mask screen (slot 0, first coordinate) through where the mask image
# (slot 1, second coordinate) holds 0 in the channel; reversed, where it holds anything else

def pixel_mask(channel, reversed_):
    p = Program(Program.PIXEL)
    p.dcl_sampler(0)
    p.dcl_sampler(1)
    p.dcl_texture2d(0)
    p.dcl_texture2d(1)
    p.dcl_input(1, "xy")
    p.dcl_input(2, "xy")
    p.dcl_output(0, "xyzw")
    p.op("sample", rw(0), v(2, "xyxx"), t(1), s(1))
    p.op("ne", rw(0, "x"), r(0, channel * 4), imm(0.0))
    p.op("discard", r(0, "xxxx"), nonzero=not reversed_)
    p.op("sample", o(0), v(1, "xyxx"), t(0), s(0))
    p.op("ret")
    inputs = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 1, 0x3),
              ("TEXCOORD", 1, dxbc.SV_NONE, 2, 0x3)]
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def build():
    entries = [b""] * COUNT
    for layout in VERTEX_2D:
        entries[first("standard vertex") + layout] = vertex_2d(layout)
    for layout in VERTEX_3D:
        entries[first("standard vertex") + layout] = vertex_3d(layout)
    for blend_type in range(3):
        for kind in range(7):
            for c in range(2):
                for a in range(2):
                    for variant in range(2):
                        index = 56 * (1 + blend_type) + variant + 2 * (a + 2 * (c + 2 * kind))
                        entries[first("textured pixel") + index] = pixel_blend(blend_type, kind, c, a, variant)
    # The single mask shaders read the mask image's only channel; the four read one channel each.
    entries[first("mask pixel")] = pixel_mask("x", False)
    entries[first("reversed mask pixel")] = pixel_mask("x", True)
    for channel, name in enumerate("xyzw"):
        entries[first("mask pixels") + channel] = pixel_mask(name, False)
        entries[first("reversed mask pixels") + channel] = pixel_mask(name, True)
    for kind in range(7):
        for variant in range(2):
            entries[first("untextured pixel") + variant + 2 * kind] = pixel_2d(kind, False, variant=variant)
            for c in range(2):
                for a in range(2):
                    index = variant + 2 * (a + 2 * (c + 2 * kind))
                    entries[first("textured pixel") + index] = pixel_2d(kind, True, c, a, variant)
    entries[first("simple transfer vertex")] = transfer_vertex(2)
    entries[first("simple transfer 8 texcoord vertex")] = transfer_vertex(8)
    entries[first("simple transfer pixel")] = transfer_pixel()
    return entries


def code_table(entries):
    return struct.pack("<%dH" % len(entries), *(len(e) for e in entries)) + b"".join(entries)


def main(out_path):
    pack.include_write(out_path, "tools/shader_emitter/d3d11_base_shaders.py",
                       ["The base code table (%d little-endian 16-bit sizes, then the shaders) as the layer's" % COUNT,
                        "embedded-block text: Base64 of its LZ stream."],
                       "", "kD3D11BaseCodeText", pack.embedded_text(code_table(build())))


if __name__ == "__main__":
    main(sys.argv[1])
