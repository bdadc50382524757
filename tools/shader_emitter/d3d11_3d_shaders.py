"""The 3D code table of the Direct3D 11 back end: the fixed-function-compatible shaders of the
standard 3D draws (unlit, lit per vertex, the shadow-map drawing), 2822 entries in a fixed order
behind a header of their 16-bit sizes, packed as the layer's embedded blocks are. The vertex
shader no caller uses is left empty (size 0).

usage: d3d11_3d_shaders.py <output .inc>"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import d3d11_base_shaders as base  # noqa: E402
import dxbc  # noqa: E402
import pack  # noqa: E402
from dxbc import Program, cb, imm, o, r, rw, s, t, v  # noqa: E402

# The table's runs, in order: (name, count).
LAYOUT = [
    ("per-pixel vertex", 8),       # [shadow 2][fog 4]
    ("per-pixel pixel", 2352),     # [shadow 2][lights 84][kind 7][variant 2]
    ("shadow-map vertex", 1),
    ("further vertex", 1),
    ("unlit vertex", 4),           # [fog 4]
    ("per-vertex vertex", 160),    # [shadow 2][fog 4][lights 20]
    ("shadow-map pixel", 2),       # [variant 2]
    ("unlit pixel", 14),           # [kind 7][variant 2]
    ("per-vertex pixel", 280),     # [shadow 2][lights 10][kind 7][variant 2]
]
COUNT = sum(n for _, n in LAYOUT)


def first(name):
    index = 0
    for run, n in LAYOUT:
        if run == name:
            return index
        index += n
    raise KeyError(name)


def combinations(length, top):
    """Every non-increasing tuple of `length` values 0..top-1, numbered as the back end numbers
    them: the first element slowest, each later one from 0 up to its predecessor."""
    out = []

    def walk(prefix, limit):
        if len(prefix) == length:
            out.append(tuple(prefix))
            return
        for value in range(limit + 1):
            walk(prefix + [value], value)
    for head in range(top):
        walk([head], head)
    return out


# Light types: 0 none, 1 point, 2 spot, 3 directional.
LIGHTS_3 = combinations(3, 4)   # 20 per-vertex vertex shaders
CODES_3 = combinations(3, 3)    # 10 per-vertex pixel shaders (code 2 a directional light)
LIGHTS_6 = combinations(6, 4)   # 84 per-pixel combinations

# Constant buffers. Common (vertex and pixel slot 0): light i in vectors 7i..7i+6 (type; view
# position, range squared; view direction, falloff; diffuse, cos(phi/2); specular, 1/(cos(theta/2)
# - cos(phi/2)); ambient times the material's; attenuation 0-2), 42 material diffuse, 43 material
# specular, 44 global ambient term (with the emissive), 45.x power, 46 fog terms (end/(end-start),
# -1/(end-start), density, e), 47 fog colour. Base vertex (slot 1): 4-7 projection, 8-10 view,
# 11-13 world, 15 the diffuse source, the specular source, the specular enable.
COMMON = 0
BASE_VS = 1
BASE_PS = base.BASE_PS
WHITE = base.WHITE
LOG2_E = 1.4426950408889634

# The lit layout every 3D vertex shader reads (register, semantic, index, mask).
INPUTS = [("POSITION", 0, "xyz"), ("NORMAL", 0, "xyz"), ("COLOR", 0, "xyzw"), ("COLOR", 1, "xyzw"),
          ("TEXCOORD", 0, "xy"), ("TEXCOORD", 1, "xy")]
MASKS = {"xyz": 0x7, "xyzw": 0xF, "xy": 0x3}
# What every 3D vertex shader hands on: the diffuse and specular colours, the texture
# coordinate with the fog factor in z (1 no fog).
OUTPUTS = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("COLOR", 0, dxbc.SV_NONE, 1, 0xF),
           ("COLOR", 1, dxbc.SV_NONE, 2, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 3, 0x7)]
# The per-pixel-lighting pair adds the view-space position and normal.
SURFACE = [("TEXCOORD", 1, dxbc.SV_NONE, 4, 0x7), ("TEXCOORD", 2, dxbc.SV_NONE, 5, 0x7)]


def vertex_begin(surface=False):
    p = Program(Program.VERTEX)
    p.dcl_constant_buffer(COMMON, 48)
    p.dcl_constant_buffer(BASE_VS, 16)
    for i, (_, _, mask) in enumerate(INPUTS):
        p.dcl_input(i, mask)
    p.dcl_output(0, "xyzw", position=True)
    p.dcl_output(1, "xyzw")
    p.dcl_output(2, "xyzw")
    p.dcl_output(3, "xyz")
    if surface:
        p.dcl_output(4, "xyz")
        p.dcl_output(5, "xyz")
    # r2: the view-space position; the clip-space position out.
    p.op("mov", rw(0, "xyz"), v(0, "xyzx"))
    p.op("mov", rw(0, "w"), imm(1.0))
    for i, mask in enumerate("xyz"):
        p.op("dp4", rw(1, mask), r(0), cb(BASE_VS, 11 + i))
    p.op("mov", rw(1, "w"), imm(1.0))
    for i, mask in enumerate("xyz"):
        p.op("dp4", rw(2, mask), r(1), cb(BASE_VS, 8 + i))
    p.op("mov", rw(2, "w"), imm(1.0))
    for i, mask in enumerate("xyzw"):
        p.op("dp4", o(0, mask), r(2), cb(BASE_VS, 4 + i))
    return p


def vertex_end(p, fog, surface=False):
    """The texture coordinate and the fog factor of the view depth (r2.z) by the fog index:
    1 exponential, 2 squared exponential, 3 linear."""
    p.op("mov", o(3, "xy"), v(4, "xyxx"))
    terms = lambda c: cb(COMMON, 46, c * 4)  # noqa: E731
    if fog == 0:
        p.op("mov", o(3, "z"), imm(1.0))
    elif fog == 3:
        p.op("mad", o(3, "z"), r(2, "zzzz"), terms("y"), terms("x"), saturate=True)
    else:
        p.op("mul", rw(0, "x"), r(2, "zzzz"), terms("z"))
        if fog == 2:
            p.op("mul", rw(0, "x"), r(0, "xxxx"), r(0, "xxxx"))
        p.op("mul", rw(0, "x"), r(0, "xxxx"), imm(-LOG2_E))
        p.op("exp", o(3, "z"), r(0, "xxxx"), saturate=True)
    p.op("ret")
    inputs = [(name, index, dxbc.SV_NONE, i, MASKS[mask]) for i, (name, index, mask) in enumerate(INPUTS)]
    return dxbc.shader_blob(p, inputs, OUTPUTS + (SURFACE if surface else []))


def vertex_unlit(fog):
    """The vertex colours as they are; the second only while specular is on."""
    p = vertex_begin()
    p.op("mov", o(1), v(2))
    p.op("mul", o(2), v(3), cb(BASE_VS, 15, "zzzz"))
    return vertex_end(p, fog)


def normalize(p, dest, source):
    """dest.xyz = source.xyz / |source.xyz| (dest.w is used)."""
    p.op("dp3", rw(dest, "w"), source, source)
    p.op("rsq", rw(dest, "w"), r(dest, "wwww"))
    p.op("mul", rw(dest, "xyz"), source, r(dest, "wwww"))


def light_add(p, index, kind):
    """Light `index` of `kind` (1 point, 2 spot, 3 directional; None: the type its block holds)
    into the sums: r8 diffuse light, r9 specular light, r13 ambient. Normal r4, eye direction
    r5, view position r2. Temporaries r10 (to the light), r11, r12."""
    row = lambda n, c="xyzw": cb(COMMON, 7 * index + n, c)  # noqa: E731

    def directional():
        normalize(p, 10, -row(2, "xyzx"))
        p.op("mov", rw(11, "w"), imm(1.0))

    def positional():
        p.op("add", rw(12, "xyz"), row(1, "xyzx"), -r(2, "xyzx"))
        p.op("dp3", rw(11, "x"), r(12, "xyzx"), r(12, "xyzx"))           # d squared
        p.op("rsq", rw(11, "y"), r(11, "xxxx"))
        p.op("mul", rw(10, "xyz"), r(12, "xyzx"), r(11, "yyyy"))          # to the light
        p.op("mul", rw(12, "y"), r(11, "xxxx"), r(11, "yyyy"))            # d
        p.op("mov", rw(12, "x"), imm(1.0))
        p.op("mov", rw(12, "z"), r(11, "xxxx"))
        p.op("dp3", rw(11, "w"), r(12, "xyzx"), row(6, "xyzx"))           # a0 + a1 d + a2 d^2
        p.op("div", rw(11, "w"), imm(1.0), r(11, "wwww"))
        p.op("ge", rw(12, "w"), row(1, "wwww"), r(11, "xxxx"))            # within range
        p.op("and", rw(11, "w"), r(11, "wwww"), r(12, "wwww"))

    def cone():
        normalize(p, 12, row(2, "xyzx"))
        p.op("dp3", rw(12, "x"), r(12, "xyzx"), -r(10, "xyzx"))           # rho
        p.op("add", rw(12, "x"), r(12, "xxxx"), -row(3, "wwww"))
        p.op("mul", rw(12, "x"), r(12, "xxxx"), row(4, "wwww"), saturate=True)
        p.op("max", rw(12, "y"), r(12, "xxxx"), imm(1e-30))
        p.op("log", rw(12, "y"), r(12, "yyyy"))
        p.op("mul", rw(12, "y"), r(12, "yyyy"), row(2, "wwww"))
        p.op("exp", rw(12, "y"), r(12, "yyyy"))
        p.op("lt", rw(12, "z"), imm(0.0), r(12, "xxxx"))
        p.op("and", rw(12, "y"), r(12, "yyyy"), r(12, "zzzz"))
        p.op("mul", rw(11, "w"), r(11, "wwww"), r(12, "yyyy"))

    if kind is None:
        p.op("ieq", rw(12, "x"), row(0, "xxxx"), imm(3))
        p.op("if", r(12, "xxxx"))
        directional()
        p.op("else")
        positional()
        p.op("ieq", rw(12, "x"), row(0, "xxxx"), imm(2))
        p.op("if", r(12, "xxxx"))
        cone()
        p.op("endif")
        p.op("endif")
    elif kind == 3:
        directional()
    else:
        positional()
        if kind == 2:
            cone()
    # r11.w the attenuation (with the cone); r12.x N.L
    p.op("dp3", rw(12, "x"), r(4, "xyzx"), r(10, "xyzx"))
    p.op("max", rw(12, "x"), r(12, "xxxx"), imm(0.0))
    p.op("mad", rw(13, "xyz"), row(5, "xyzx"), r(11, "wwww"), r(13, "xyzx"))
    p.op("mul", rw(12, "y"), r(12, "xxxx"), r(11, "wwww"))
    p.op("mad", rw(8, "xyz"), row(3, "xyzx"), r(12, "yyyy"), r(8, "xyzx"))
    # Specular: (N.H)^power of the half vector to the eye, only on the lit side.
    p.op("add", rw(12, "yzw"), r(5, "xxyz"), r(10, "xxyz"))
    normalize(p, 10, r(12, "yzwy"))
    p.op("dp3", rw(10, "x"), r(4, "xyzx"), r(10, "xyzx"))
    p.op("max", rw(10, "x"), r(10, "xxxx"), imm(1e-30))
    p.op("log", rw(10, "x"), r(10, "xxxx"))
    p.op("mul", rw(10, "x"), r(10, "xxxx"), cb(COMMON, 45, "xxxx"))
    p.op("exp", rw(10, "x"), r(10, "xxxx"))
    p.op("lt", rw(10, "y"), imm(0.0), r(12, "xxxx"))
    p.op("and", rw(10, "x"), r(10, "xxxx"), r(10, "yyyy"))
    p.op("mul", rw(10, "x"), r(10, "xxxx"), r(11, "wwww"))
    p.op("mad", rw(9, "xyz"), row(4, "xyzx"), r(10, "xxxx"), r(9, "xyzx"))


def lights_sum(p, lights):
    """r8, r9, r13 from nothing and the global term, then each light of `lights` (a type, or
    None for the type its block holds) added."""
    p.op("mov", rw(8, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
    p.op("mov", rw(9, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
    p.op("mov", rw(13, "xyz"), cb(COMMON, 44, "xyzx"))
    for index, kind in enumerate(lights):
        if kind != 0:
            light_add(p, index, kind)


def material(p):
    """r6 the material diffuse, r7 the material specular: the vertex colours where the sources
    ask for them; r3 the view-space normal (not of unit length)."""
    for i, mask in enumerate("xyz"):
        p.op("dp3", rw(3, mask), v(1, "xyzx"), cb(BASE_VS, 11 + i))
    for i, mask in enumerate("xyz"):
        p.op("dp3", rw(6, mask), r(3, "xyzx"), cb(BASE_VS, 8 + i))
    p.op("mov", rw(3, "xyz"), r(6, "xyzx"))
    p.op("add", rw(6), v(2), -cb(COMMON, 42))
    p.op("mad", rw(6), r(6), cb(BASE_VS, 15, "xxxx"), cb(COMMON, 42))
    p.op("add", rw(7), v(3), -cb(COMMON, 43))
    p.op("mad", rw(7), r(7), cb(BASE_VS, 15, "yyyy"), cb(COMMON, 43))


def vertex_lit(lights, fog):
    """Fixed-function vertex lighting in view space with a local viewer: lights 0-2 of the
    given types; the material colours from the vertex where the sources ask for it."""
    p = vertex_begin()
    material(p)
    normalize(p, 4, r(3, "xyzx"))
    normalize(p, 5, -r(2, "xyzx"))
    lights_sum(p, lights)
    p.op("mad", o(1, "xyz"), r(8, "xyzx"), r(6, "xyzx"), r(13, "xyzx"), saturate=True)
    p.op("mov", o(1, "w"), r(6, "wwww"), saturate=True)
    p.op("mul", rw(9, "xyz"), r(9, "xyzx"), r(7, "xyzx"))
    p.op("mul", o(2, "xyz"), r(9, "xyzx"), cb(BASE_VS, 15, "zzzz"), saturate=True)
    p.op("mov", o(2, "w"), imm(0.0))
    return vertex_end(p, fog)


def vertex_surface(fog):
    """For lighting per pixel: the material colours (the specular one off unless specular is
    on) and the view-space position and normal."""
    p = vertex_begin(surface=True)
    material(p)
    p.op("mov", o(1), r(6))
    p.op("mul", o(2), r(7), cb(BASE_VS, 15, "zzzz"))
    p.op("mov", o(4, "xyz"), r(2, "xyzx"))
    p.op("mov", o(5, "xyz"), r(3, "xyzx"))
    return vertex_end(p, fog, surface=True)


PIXEL_INPUTS = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("COLOR", 0, dxbc.SV_NONE, 1, 0xF),
                ("COLOR", 1, dxbc.SV_NONE, 2, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 3, 0x7)]


def pixel_begin(p, depth=False, surface=None):
    """Declarations; with `surface` (a list of lights) those lights summed per pixel into r14
    (diffuse) and r15 (specular) first. Then r0: the texel, each part white where the
    texture-colour (xyz) or -alpha (w) ignore words of the base pixel constants (vector 3) say so."""
    if depth:
        p.dcl_input(0, "z", position=True)
    p.dcl_constant_buffer(COMMON, 48)
    p.dcl_constant_buffer(BASE_PS, 5)
    p.dcl_sampler(0)
    p.dcl_texture2d(0)
    p.dcl_input(1, "xyzw")
    p.dcl_input(2, "xyzw")
    p.dcl_input(3, "xyz")
    if surface is not None:
        p.dcl_input(4, "xyz")
        p.dcl_input(5, "xyz")
    p.dcl_output(0, "xyzw")
    if surface is not None:
        p.op("mov", rw(2, "xyz"), v(4, "xyzx"))
        normalize(p, 4, v(5, "xyzx"))
        normalize(p, 5, -r(2, "xyzx"))
        lights_sum(p, surface)
        p.op("mad", rw(14, "xyz"), r(8, "xyzx"), v(1, "xyzx"), r(13, "xyzx"), saturate=True)
        p.op("mov", rw(14, "w"), v(1, "wwww"), saturate=True)
        p.op("mul", rw(15, "xyz"), r(9, "xyzx"), v(2, "xyzx"), saturate=True)
    p.op("sample", rw(0), v(3, "xyxx"), t(0), s(0))
    p.op("add", rw(2), -r(0), WHITE)
    p.op("mad", rw(0), r(2), cb(BASE_PS, 3), r(0))


def pixel_3d(kind, variant, surface=None):
    """The texel and the diffuse colour combined by the kind as the 2D shaders do, then the
    specular colour added and the fog colour blended in by the fog factor. With `surface` (the
    lights, as light_add takes them) the colours are lit here."""
    p = Program(Program.PIXEL)
    pixel_begin(p, surface=surface)
    lit = surface is not None
    diffuse = (lambda sel: r(14, sel)) if lit else base.draw_colour
    specular = r(15, "xyzx") if lit else v(2, "xyzx")
    base.kind_colour(p, kind, diffuse)
    p.op("mul", rw(1, "w"), r(0, "wwww"), diffuse("wwww"))
    p.op("add", rw(1, "xyz"), r(1, "xyzx"), specular, saturate=True)
    p.op("add", rw(1, "xyz"), r(1, "xyzx"), -cb(COMMON, 47, "xyzx"))
    p.op("mad", rw(1, "xyz"), r(1, "xyzx"), v(3, "zzzz"), cb(COMMON, 47, "xyzx"))
    base.kind_finish(p, kind, variant, diffuse)
    inputs = PIXEL_INPUTS + (SURFACE if lit else [])
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def pixel_shadow_map(variant):
    """The depth of the pixel into every channel; the texture's alpha times the colour's cuts
    out by the alpha test."""
    p = Program(Program.PIXEL)
    pixel_begin(p, depth=True)
    p.op("mul", rw(1, "w"), r(0, "wwww"), v(1, "wwww"))
    base.alpha_test(p, variant, r(1, "wwww"))
    p.op("mov", o(0, "xyz"), v(0, "zzzz"))
    p.op("mov", o(0, "w"), imm(1.0))
    p.op("ret")
    return dxbc.shader_blob(p, PIXEL_INPUTS, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def build():
    entries = [b""] * COUNT
    unlit = [vertex_unlit(fog) for fog in range(4)]
    for fog in range(4):
        entries[first("unlit vertex") + fog] = unlit[fog]
    entries[first("shadow-map vertex")] = unlit[0]
    pixels = {(kind, variant): pixel_3d(kind, variant) for kind in range(7) for variant in range(2)}
    for (kind, variant), code in pixels.items():
        entries[first("unlit pixel") + variant + 2 * kind] = code
    for variant in range(2):
        entries[first("shadow-map pixel") + variant] = pixel_shadow_map(variant)
    # Per pixel the lights of a combination are its first slots (every later type is 0), so
    # one shader per count of lights serves every combination of that count: it reads each
    # light's type from the light's block.
    for fog in range(4):
        code = vertex_surface(fog)
        for shadow in range(2):
            entries[first("per-pixel vertex") + fog + 4 * shadow] = code
    lit = {}
    for number, lights in enumerate(LIGHTS_6):
        count = sum(1 for kind in lights if kind)
        for kind in range(7):
            for variant in range(2):
                key = (count, kind, variant)
                if key not in lit:
                    lit[key] = pixel_3d(kind, variant, [None] * count)
                for shadow in range(2):
                    index = variant + 2 * (kind + 7 * (number + 84 * shadow))
                    entries[first("per-pixel pixel") + index] = lit[key]
    # Shadow use draws as without (the maps are not read yet).
    for fog in range(4):
        for number, lights in enumerate(LIGHTS_3):
            code = vertex_lit(lights, fog)
            for shadow in range(2):
                entries[first("per-vertex vertex") + number + 20 * (fog + 4 * shadow)] = code
    for shadow in range(2):
        for number in range(len(CODES_3)):
            for (kind, variant), code in pixels.items():
                entries[first("per-vertex pixel") + variant + 2 * (kind + 7 * (number + 10 * shadow))] = code
    return entries


def main(out_path):
    pack.include_write(out_path, "tools/shader_emitter/d3d11_3d_shaders.py",
                       ["The 3D code table (%d little-endian 16-bit sizes, then the shaders) as the layer's" % COUNT,
                        "embedded-block text: Base64 of its LZ stream."],
                       "", "kD3D113DCodeText", pack.embedded_text(base.code_table(build())))


if __name__ == "__main__":
    main(sys.argv[1])
