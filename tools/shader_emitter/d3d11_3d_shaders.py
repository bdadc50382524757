"""The 3D code table of the Direct3D 11 back end: the fixed-function-compatible shaders of the
standard 3D draws (unlit, lit per vertex or per pixel, each lit family also reading the shadow
maps in use, and the shadow-map drawing), 2822 entries in a fixed order behind a header of their
16-bit sizes, packed as the layer's embedded blocks are. The vertex shader no caller uses is
left empty (size 0).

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
# Extra vertex outputs (semantic TEXCOORD, index, register, mask) of the lit families: the
# view-space position and normal for lighting per pixel; with shadow maps, each light's colours
# (per-vertex lighting) and the position in each shadow map's clip space.
SURFACE = [(1, 4, "xyz"), (2, 5, "xyz")]
SHADOW_PER_PIXEL = [(3, 6, "xyzw"), (4, 7, "xyzw"), (5, 8, "xyzw")]


def shadow_per_vertex(count):
    """Light j's diffuse at register 4 + j, its specular at 7 + j; the map positions at 10-12."""
    return ([(1 + j, 4 + j, "xyz") for j in range(count)] + [(4 + j, 7 + j, "xyz") for j in range(count)] +
            [(7 + i, 10 + i, "xyzw") for i in range(3)])


def extra_signature(extra):
    return [("TEXCOORD", index, dxbc.SV_NONE, register, MASKS[mask]) for index, register, mask in extra]


SHADOW_VS = 2      # vertex slot 2: the maps' view-projections, four rows each
SHADOW_PS = 2      # pixel slot 2: per map, vector 2i (bias, unused, masks of lights 0, 1), 2i+1 (mask of light 2)
SHADOW_VIEW = 8    # the maps' views and samplers 8-10


def vertex_begin(extra=()):
    p = Program(Program.VERTEX)
    p.dcl_constant_buffer(COMMON, 48)
    p.dcl_constant_buffer(BASE_VS, 16)
    if any(mask == "xyzw" for _, _, mask in extra):
        p.dcl_constant_buffer(SHADOW_VS, 12)
    for i, (_, _, mask) in enumerate(INPUTS):
        p.dcl_input(i, mask)
    p.dcl_output(0, "xyzw", position=True)
    p.dcl_output(1, "xyzw")
    p.dcl_output(2, "xyzw")
    p.dcl_output(3, "xyz")
    for _, register, mask in extra:
        p.dcl_output(register, mask)
    # r1: the world position.
    p.op("mov", rw(0, "xyz"), v(0, "xyzx"))
    p.op("mov", rw(0, "w"), imm(1.0))
    for i, mask in enumerate("xyz"):
        p.op("dp4", rw(1, mask), r(0), cb(BASE_VS, 11 + i))
    p.op("mov", rw(1, "w"), imm(1.0))
    view_projection(p)
    return p


def view_projection(p):
    """From the world position (r1, w 1): r2 the view-space position, the clip-space position out."""
    for i, mask in enumerate("xyz"):
        p.op("dp4", rw(2, mask), r(1), cb(BASE_VS, 8 + i))
    p.op("mov", rw(2, "w"), imm(1.0))
    for i, mask in enumerate("xyzw"):
        p.op("dp4", o(0, mask), r(2), cb(BASE_VS, 4 + i))


def shadow_positions(p, first_register):
    """The world position (r1) in each shadow map's clip space."""
    for i in range(3):
        for row, mask in enumerate("xyzw"):
            p.op("dp4", o(first_register + i, mask), r(1), cb(SHADOW_VS, 4 * i + row))


def vertex_end(p, fog, extra=()):
    """The texture coordinate and the fog factor."""
    p.op("mov", o(3, "xy"), v(4, "xyxx"))
    fog_factor(p, fog)
    p.op("ret")
    inputs = [(name, index, dxbc.SV_NONE, i, MASKS[mask]) for i, (name, index, mask) in enumerate(INPUTS)]
    return dxbc.shader_blob(p, inputs, OUTPUTS + extra_signature(extra))


def fog_factor(p, fog):
    """The fog factor of the view depth (r2.z) into o3.z by the fog index: 1 exponential,
    2 squared exponential, 3 linear. Uses r0.x."""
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


def light_add(p, index, kind, shadowed=False):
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
    # r11.w the attenuation (with the cone; then the shadow, which leaves the ambient); r12.x N.L
    p.op("dp3", rw(12, "x"), r(4, "xyzx"), r(10, "xyzx"))
    p.op("max", rw(12, "x"), r(12, "xxxx"), imm(0.0))
    p.op("mad", rw(13, "xyz"), row(5, "xyzx"), r(11, "wwww"), r(13, "xyzx"))
    if shadowed and index < 3:
        p.op("mul", rw(11, "w"), r(11, "wwww"), r(16, "xyz"[index] * 4))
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


def lights_sum(p, lights, shadowed=False, each=None):
    """r8, r9, r13 from nothing and the global term, then each light of `lights` (a type, or
    None for the type its block holds) added; `each(index)` runs after each light."""
    p.op("mov", rw(8, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
    p.op("mov", rw(9, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
    p.op("mov", rw(13, "xyz"), cb(COMMON, 44, "xyzx"))
    for index, kind in enumerate(lights):
        if kind != 0:
            light_add(p, index, kind, shadowed)
            if each:
                each(index)


def material(p):
    """r6 the material diffuse, r7 the material specular: the vertex colours where the sources
    ask for them; r3 the view-space normal (not of unit length)."""
    for i, mask in enumerate("xyz"):
        p.op("dp3", rw(3, mask), v(1, "xyzx"), cb(BASE_VS, 11 + i))
    normal_to_view(p)
    material_colours(p)


def normal_to_view(p):
    """The world-space normal r3 into view space (through r6)."""
    for i, mask in enumerate("xyz"):
        p.op("dp3", rw(6, mask), r(3, "xyzx"), cb(BASE_VS, 8 + i))
    p.op("mov", rw(3, "xyz"), r(6, "xyzx"))


def material_colours(p):
    """r6 the material diffuse, r7 the material specular, or the vertex colours (v2, v3) where
    the sources ask for them."""
    p.op("add", rw(6), v(2), -cb(COMMON, 42))
    p.op("mad", rw(6), r(6), cb(BASE_VS, 15, "xxxx"), cb(COMMON, 42))
    p.op("add", rw(7), v(3), -cb(COMMON, 43))
    p.op("mad", rw(7), r(7), cb(BASE_VS, 15, "yyyy"), cb(COMMON, 43))


def vertex_lit(lights, fog, shadowed=False):
    """Fixed-function vertex lighting in view space with a local viewer: lights 0-2 of the
    given types; the material colours from the vertex where the sources ask for it. With shadow
    maps each light's colours go out apart, for the pixel to shadow."""
    count = sum(1 for kind in lights if kind)
    extra = shadow_per_vertex(count) if shadowed else ()
    p = vertex_begin(extra)
    material(p)
    vertex_light(p, lights, shadowed)
    return vertex_end(p, fog, extra)


def vertex_light(p, lights, shadowed=False, each=None):
    """The lit colours out from the view-space position (r2) and normal (r3) and the material
    colours (r6, r7). `each(index)` runs after each light, as `light_add` leaves it."""
    normalize(p, 4, r(3, "xyzx"))
    normalize(p, 5, -r(2, "xyzx"))
    p.op("mul", rw(7, "xyz"), r(7, "xyzx"), cb(BASE_VS, 15, "zzzz"))
    if shadowed:
        def apart(index):
            if each:
                each(index)
            p.op("mul", o(4 + index, "xyz"), r(8, "xyzx"), r(6, "xyzx"))
            p.op("mul", o(7 + index, "xyz"), r(9, "xyzx"), r(7, "xyzx"))
            p.op("mov", rw(8, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
            p.op("mov", rw(9, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
        lights_sum(p, lights, each=apart)
        p.op("mov", o(1, "xyz"), r(13, "xyzx"))
        p.op("mov", o(2), imm(0.0, 0.0, 0.0, 0.0))
        shadow_positions(p, 10)
    else:
        lights_sum(p, lights, each=each)
        p.op("mad", o(1, "xyz"), r(8, "xyzx"), r(6, "xyzx"), r(13, "xyzx"), saturate=True)
        p.op("mul", rw(9, "xyz"), r(9, "xyzx"), r(7, "xyzx"))
        p.op("mov", o(2, "xyz"), r(9, "xyzx"), saturate=True)
        p.op("mov", o(2, "w"), imm(0.0))
    p.op("mov", o(1, "w"), r(6, "wwww"), saturate=True)


def vertex_surface(fog, shadowed=False):
    """For lighting per pixel: the material colours (the specular one off unless specular is
    on) and the view-space position and normal."""
    extra = SURFACE + (SHADOW_PER_PIXEL if shadowed else [])
    p = vertex_begin(extra)
    material(p)
    p.op("mov", o(1), r(6))
    p.op("mul", o(2), r(7), cb(BASE_VS, 15, "zzzz"))
    p.op("mov", o(4, "xyz"), r(2, "xyzx"))
    p.op("mov", o(5, "xyz"), r(3, "xyzx"))
    if shadowed:
        shadow_positions(p, 6)
    return vertex_end(p, fog, extra)


PIXEL_INPUTS = [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF), ("COLOR", 0, dxbc.SV_NONE, 1, 0xF),
                ("COLOR", 1, dxbc.SV_NONE, 2, 0xF), ("TEXCOORD", 0, dxbc.SV_NONE, 3, 0x7)]


def shadow_factors(p, first_register):
    """r16.xyz: how much of lights 0-2 reaches the pixel. A map (slot i, its clip-space
    position in the input first_register + i) shadows the lights its masks name where its
    depth lies nearer than the pixel's less the map's bias. Temporaries r17, r18."""
    p.op("mov", rw(16, "xyz"), WHITE)
    for i in range(3):
        terms = lambda c: cb(SHADOW_PS, 2 * i, c)  # noqa: E731
        position = first_register + i
        p.op("div", rw(17, "xyz"), v(position, "xyzx"), v(position, "wwww"))
        p.op("mad", rw(17, "xy"), r(17, "xyxx"), imm(0.5, -0.5, 0.0, 0.0), imm(0.5, 0.5, 0.0, 0.0))
        p.op("sample", rw(18), r(17, "xyxx"), t(SHADOW_VIEW + i), s(SHADOW_VIEW + i))
        p.op("add", rw(17, "z"), r(17, "zzzz"), -terms("xxxx"))
        p.op("lt", rw(17, "w"), r(18, "xxxx"), r(17, "zzzz"))            # in the shadow
        p.op("and", rw(17, "w"), r(17, "wwww"), imm(1.0))
        p.op("mov", rw(18, "xy"), terms("zwzz"))
        p.op("mov", rw(18, "z"), cb(SHADOW_PS, 2 * i + 1, "xxxx"))
        p.op("mul", rw(18, "xyz"), r(18, "xyzx"), r(17, "wwww"))
        p.op("add", rw(18, "xyz"), -r(18, "xyzx"), WHITE)
        p.op("mul", rw(16, "xyz"), r(16, "xyzx"), r(18, "xyzx"))


def pixel_declare(p, extra=(), slots=(0,), volume=None, depth=False):
    """The declarations of a lit or unlit pixel shader: the vertex outputs past the common ones
    (`extra`: TEXCOORD index, register, mask; positions in the shadow maps, xyzw, bring the maps
    in), the 2D textures of `slots`, a 3D texture in slot `volume`, the pixel's depth."""
    if depth:
        p.dcl_input(0, "z", position=True)
    p.dcl_constant_buffer(COMMON, 48)
    p.dcl_constant_buffer(BASE_PS, 5)
    shadowed = any(mask == "xyzw" for _, _, mask in extra)
    if shadowed:
        p.dcl_constant_buffer(SHADOW_PS, 6)
    maps = list(range(SHADOW_VIEW, SHADOW_VIEW + 3)) if shadowed else []
    for slot in list(slots) + maps + ([volume] if volume is not None else []):
        p.dcl_sampler(slot)
    for slot in list(slots) + maps:
        p.dcl_texture2d(slot)
    if volume is not None:
        p.dcl_texture3d(volume)
    p.dcl_input(1, "xyzw")
    p.dcl_input(2, "xyzw")
    p.dcl_input(3, "xyz")
    for _, register, mask in extra:
        p.dcl_input(register, mask)
    p.dcl_output(0, "xyzw")


def pixel_begin(p, depth=False, extra=(), lighting=None):
    """Declarations (`extra` inputs: TEXCOORD index, register, mask); `lighting(p)` runs first
    when given (it leaves the diffuse in r14, the specular in r15). Then r0: the texel, each
    part white where the texture-colour (xyz) or -alpha (w) ignore words of the base pixel
    constants (vector 3) say so."""
    pixel_declare(p, extra, depth=depth)
    if lighting:
        lighting(p)
    p.op("sample", rw(0), v(3, "xyxx"), t(0), s(0))
    p.op("add", rw(2), -r(0), WHITE)
    p.op("mad", rw(0), r(2), cb(BASE_PS, 3), r(0))


def lit_per_pixel(lights, shadowed):
    """The lights summed at the pixel's own position and normal."""
    def lighting(p):
        if shadowed:
            shadow_factors(p, 6)
        p.op("mov", rw(2, "xyz"), v(4, "xyzx"))
        normalize(p, 4, v(5, "xyzx"))
        normalize(p, 5, -r(2, "xyzx"))
        lights_sum(p, lights, shadowed)
        p.op("mad", rw(14, "xyz"), r(8, "xyzx"), v(1, "xyzx"), r(13, "xyzx"), saturate=True)
        p.op("mov", rw(14, "w"), v(1, "wwww"), saturate=True)
        p.op("mul", rw(15, "xyz"), r(9, "xyzx"), v(2, "xyzx"), saturate=True)
    return lighting


def lit_per_vertex_shadowed(count):
    """Each light's colours from the vertex, shadowed, on top of the ambient (v1)."""
    def lighting(p):
        shadow_factors(p, 10)
        p.op("mov", rw(14), v(1))
        p.op("mov", rw(15, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
        for j in range(count):
            factor = r(16, "xyz"[j] * 4)
            p.op("mad", rw(14, "xyz"), v(4 + j, "xyzx"), factor, r(14, "xyzx"))
            p.op("mad", rw(15, "xyz"), v(7 + j, "xyzx"), factor, r(15, "xyzx"))
        p.op("mov", rw(14), r(14), saturate=True)
        p.op("mov", rw(15, "xyz"), r(15, "xyzx"), saturate=True)
    return lighting


def pixel_3d(kind, variant, extra=(), lighting=None):
    """The texel and the diffuse colour combined by the kind as the 2D shaders do, then the
    specular colour added and the fog colour blended in by the fog factor. With `lighting` the
    colours are lit here (r14, r15), else they come from the vertex."""
    p = Program(Program.PIXEL)
    pixel_begin(p, extra=extra, lighting=lighting)
    diffuse = (lambda sel: r(14, sel)) if lighting else base.draw_colour
    specular = r(15, "xyzx") if lighting else v(2, "xyzx")
    base.kind_colour(p, kind, diffuse)
    p.op("mul", rw(1, "w"), r(0, "wwww"), diffuse("wwww"))
    p.op("add", rw(1, "xyz"), r(1, "xyzx"), specular, saturate=True)
    fog_blend(p)
    base.kind_finish(p, kind, variant, diffuse)
    inputs = PIXEL_INPUTS + extra_signature(extra)
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def fog_blend(p):
    """The colour (r1.xyz) towards the fog colour as the fog factor (v3.z) falls."""
    p.op("add", rw(1, "xyz"), r(1, "xyzx"), -cb(COMMON, 47, "xyzx"))
    p.op("mad", rw(1, "xyz"), r(1, "xyzx"), v(3, "zzzz"), cb(COMMON, 47, "xyzx"))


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
    for shadow in range(2):
        for fog in range(4):
            entries[first("per-pixel vertex") + fog + 4 * shadow] = vertex_surface(fog, shadow)
    lit = {}
    for shadow in range(2):
        extra = SURFACE + (SHADOW_PER_PIXEL if shadow else [])
        for number, lights in enumerate(LIGHTS_6):
            count = sum(1 for kind in lights if kind)
            for kind in range(7):
                for variant in range(2):
                    key = (shadow, count, kind, variant)
                    if key not in lit:
                        lit[key] = pixel_3d(kind, variant, extra, lit_per_pixel([None] * count, shadow))
                    index = variant + 2 * (kind + 7 * (number + 84 * shadow))
                    entries[first("per-pixel pixel") + index] = lit[key]
    for shadow in range(2):
        for fog in range(4):
            for number, lights in enumerate(LIGHTS_3):
                entries[first("per-vertex vertex") + number + 20 * (fog + 4 * shadow)] = vertex_lit(lights, fog, shadow)
    shadowed = {}
    for number, codes in enumerate(CODES_3):
        count = sum(1 for code in codes if code)
        for (kind, variant), code in pixels.items():
            entries[first("per-vertex pixel") + variant + 2 * (kind + 7 * number)] = code
            key = (count, kind, variant)
            if key not in shadowed:
                shadowed[key] = pixel_3d(kind, variant, shadow_per_vertex(count), lit_per_vertex_shadowed(count))
            entries[first("per-vertex pixel") + variant + 2 * (kind + 7 * (number + 10))] = shadowed[key]
    return entries


def main(out_path):
    pack.include_write(out_path, "tools/shader_emitter/d3d11_3d_shaders.py",
                       ["The 3D code table (%d little-endian 16-bit sizes, then the shaders) as the layer's" % COUNT,
                        "embedded-block text: Base64 of its LZ stream."],
                       "", "kD3D113DCodeText", pack.embedded_text(base.code_table(build())))


if __name__ == "__main__":
    main(sys.argv[1])
