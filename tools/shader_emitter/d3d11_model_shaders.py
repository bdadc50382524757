"""The model code of the Direct3D 11 back end, and the vertex signatures its input layouts are
made against.

The model code table has 2476 entries in sixteen runs that the model renderer indexes. These
hold code: the unlit vertex shaders and the outline vertex shaders, each [kind 3][bump 2]
[fog 4]; the unlit pixel shaders, of toon type 2 [alpha 2], of toon type 1 [4][alpha 2] (one
code whatever the toon mode) and of other materials [multi 5][alpha 2]; the pixel shaders of
the special materials (types 3-8) [type][alpha 2]; the vertex shaders of drawing into a shadow
map and of the outline there, each [kind 3][bump 2], and the shadow-map pixel shaders of every
family; the per-vertex lit vertex shaders [shadow 2][kind 3][bump 2][fog 4][light types 20],
the per-vertex lit pixel shaders of materials other than toon [shadow 2][multi 5][bump 2]
[light codes 10][alpha 2] and the per-vertex lit toon pixel shaders, type 1 [shadow 2][p 2]
[q 2][bump 2][light codes 10][alpha 2] and type 2 [shadow 2][sphere 3][light codes 10]
[alpha 2]; the per-pixel vertex shaders [shadow 2][kind 3][bump 2][fog 4], the per-pixel
pixel shaders of materials other than toon [shadow 2][multi 5][bump 2][lights 6][alpha 2] and
of toon materials, type 1 [shadow 2][p 2][q 2][bump 2][lights 6][alpha 2] and type 2
[shadow 2][sphere 3][lights 6][alpha 2] (the toon pixels in d3d11_model_toon.py). Every other
entry is empty (size 0), and the renderer skips what would draw with it.

The six model vertex layouts [skinning 3][bump 2] are made against the input signature of a
vertex shader; one small shader per layout (entry bump + 2 * skinning) declares every element
of its layout and passes the position on.

usage: d3d11_model_shaders.py <model code .inc> <layout signature .inc>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import d3d11_3d_shaders as d3d  # noqa: E402
import d3d11_base_shaders as base  # noqa: E402
import d3d11_model_pixel as pixel  # noqa: E402
import d3d11_model_toon as lit_toon  # noqa: E402
import dxbc  # noqa: E402
import pack  # noqa: E402
from dxbc import Program, cb, cb_at, imm, o, r, rw, s, t, v  # noqa: E402

RUNS = [2, 48, 192, 72, 240, 18, 6, 24, 6, 24, 960, 24, 20, 320, 120, 400]
COUNT = sum(RUNS)
OUTLINE_VERTEX, UNLIT_VERTEX = 7, 9
UNLIT_PIXEL, UNLIT_PIXEL_OTHER = 12, 10  # the sub-table of materials other than toon
UNLIT_PIXEL_TOON2, UNLIT_PIXEL_TOON1 = 0, 2  # toon 2 [alpha 2], toon 1 [4][alpha 2]
SPECIAL_PIXEL, SPECIAL_TYPES = 5, range(3, 9)  # [type][alpha 2]
OUTLINE_SHADOW_VERTEX, SHADOW_VERTEX, SHADOW_PIXEL = 6, 8, 11
PER_VERTEX_VERTEX, PER_VERTEX_PIXEL = 10, 15
PER_VERTEX_TOON1_PIXEL, PER_VERTEX_TOON2_PIXEL = 13, 14
PER_PIXEL_TOON1_PIXEL, PER_PIXEL_TOON2_PIXEL = 2, 3
PER_PIXEL_VERTEX, PER_PIXEL_PIXEL = 1, 4

# Vertex slot 2: the texture-coordinate transform's two rows at 12 and 13. Vertex slot 3: the
# skinning matrices, three rows each; a vertex's blend indices are already three times the bone's.
OTHER_VS, TEXTURE_ROWS = 2, 12
OUTLINE_WIDTH = 14  # vertex slot 1: the outline's width in world units, in every component
LOCAL_VS, LOCAL_VECTORS = 3, 162
SECOND_TEXTURE, TOON_DIFFUSE, TOON_SPECULAR = pixel.SECOND_TEXTURE, pixel.DIFFUSE_GRADATION, pixel.SPECULAR_GRADATION
NORMAL_MAP, SPECULAR_MAP = pixel.NORMAL_MAP, pixel.SPECULAR_MAP
# With normal maps the per-pixel vertex hands on the view-space tangent and binormal.
BUMP_SURFACE = [(6, 9, "xyz"), (7, 10, "xyz")]


def first(run):
    return sum(RUNS[:run])


def elements(bump, skinning):
    """(semantic, index, mask, component type) in the layout's order."""
    out = [("POSITION", 0, "xyz"), ("NORMAL", 0, "xyz"), ("COLOR", 0, "xyzw"), ("COLOR", 1, "xyzw"),
           ("TEXCOORD", 0, "xyzw"), ("TEXCOORD", 1, "xyzw")]
    if bump:
        out += [("TANGENT", 0, "xyz"), ("BINORMAL", 0, "xyz")]
    out = [e + (dxbc.FLOAT32,) for e in out]
    for i in range(skinning):
        out += [("BLENDINDICES", i, "xyzw", dxbc.UINT32), ("BLENDWEIGHT", i, "xyzw", dxbc.FLOAT32)]
    return out


def layout_signature(bump, skinning):
    inputs = elements(bump, skinning)
    p = Program(Program.VERTEX)
    for register, (_, _, mask, _) in enumerate(inputs):
        p.dcl_input(register, mask)
    p.dcl_output(0, "xyzw", position=True)
    p.op("mov", o(0, "xyz"), v(0, "xyzx"))
    p.op("mov", o(0, "w"), imm(1.0))
    p.op("ret")
    bits = {"xyz": 0x7, "xyzw": 0xF}
    signature = [(name, index, dxbc.SV_NONE, register, bits[mask], kind)
                 for register, (name, index, mask, kind) in enumerate(inputs)]
    return dxbc.shader_blob(p, signature, [("SV_Position", 0, dxbc.SV_POSITION, 0, 0xF)])


def world_transform(p, kind, bump, op, source, dest, temp):
    """dest.xyz: `source` by the world rows (rigid), or the sum of its bones' matrices applied
    (four or eight bones), each by its weight; `op` dp4 for a position, dp3 for a normal."""
    if kind == 0:
        for i, mask in enumerate("xyz"):
            p.op(op, rw(dest, mask), source, cb(d3d.BASE_VS, 11 + i))
        return
    p.op("mov", rw(dest, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
    for group in range(kind):
        indices = 6 + 2 * bump + 2 * group
        for c in "xyzw":
            for row, mask in enumerate("xyz"):
                p.op(op, rw(temp, mask), source, cb_at(LOCAL_VS, row, v(indices, c)))
            p.op("mad", rw(dest, "xyz"), r(temp, "xyzx"), v(indices + 1, c * 4), r(dest, "xyzx"))


def surface_extra(shadowed, bump):
    """The per-pixel vertex's outputs past the common ones (TEXCOORD index, register, mask)."""
    return d3d.SURFACE + (d3d.SHADOW_PER_PIXEL if shadowed else []) + (BUMP_SURFACE if bump else [])


def vertex_begin(kind, bump, read, extra):
    """A model vertex shader's declarations (`read` the input registers read, `extra` the
    outputs past the common ones); r1 the position through its world (or bones), w 1."""
    inputs = elements(bump, kind)
    p = Program(Program.VERTEX)
    p.dcl_constant_buffer(d3d.COMMON, 48)
    p.dcl_constant_buffer(d3d.BASE_VS, 16)
    p.dcl_constant_buffer(OTHER_VS, TEXTURE_ROWS + 2)
    if kind:
        p.dcl_constant_buffer(LOCAL_VS, LOCAL_VECTORS, dynamic=True)
    for register in read + [6 + 2 * bump + i for i in range(2 * kind)]:
        p.dcl_input(register, inputs[register][2])
    p.dcl_output(0, "xyzw", position=True)
    p.dcl_output(1, "xyzw")
    p.dcl_output(2, "xyzw")
    p.dcl_output(3, "xyz")
    for _, register, mask in extra:
        p.dcl_output(register, mask)
    p.op("mov", rw(0, "xyz"), v(0, "xyzx"))
    p.op("mov", rw(0, "w"), imm(1.0))
    world_transform(p, kind, bump, "dp4", r(0), 1, 3)
    p.op("mov", rw(1, "w"), imm(1.0))
    return p


def vertex_end(p, kind, bump, fog, extra):
    """The texture coordinate through the texture transform, the fog factor (of the view depth
    r2.z); the shader with its signatures."""
    for i, mask in enumerate("xy"):
        p.op("dp4", o(3, mask), v(4), cb(OTHER_VS, TEXTURE_ROWS + i))
    d3d.fog_factor(p, fog)
    p.op("ret")
    bits = {"xyz": 0x7, "xyzw": 0xF}
    signature = [(name, index, dxbc.SV_NONE, register, bits[mask], component)
                 for register, (name, index, mask, component) in enumerate(elements(bump, kind))]
    return dxbc.shader_blob(p, signature, d3d.OUTPUTS + d3d.extra_signature(extra))


def vertex_surface(kind, bump, fog, shadowed):
    """For lighting per pixel: the material colours (the specular one off unless specular is
    on), the view-space position and normal (and tangent and binormal with normal maps), the
    positions in the shadow maps in use."""
    extra = surface_extra(shadowed, bump)
    p = vertex_begin(kind, bump, [0, 1, 2, 3, 4] + ([6, 7] if bump else []), extra)
    d3d.view_projection(p)
    # Normal, then tangent and binormal: each through the world (or bones) and the view.
    for source, register in [(1, 5)] + ([(6, 9), (7, 10)] if bump else []):
        world_transform(p, kind, bump, "dp3", v(source, "xyzx"), 3, 6)
        d3d.normal_to_view(p)
        p.op("mov", o(register, "xyz"), r(3, "xyzx"))
    d3d.material_colours(p)
    p.op("mov", o(1), r(6))
    p.op("mul", o(2), r(7), cb(d3d.BASE_VS, 15, "zzzz"))
    p.op("mov", o(4, "xyz"), r(2, "xyzx"))
    if shadowed:
        d3d.shadow_positions(p, 6)
    return vertex_end(p, kind, bump, fog, extra)


def vertex_model(kind, bump, fog, lights=None, shadowed=False, outline=False):
    """The vertex through its world (or bones), view and projection; the texture coordinate
    through the texture transform; the fog factor. Unlit (`lights` None): the diffuse colour
    from the vertex or the material as the diffuse source says, no specular. Lit: the lights 0-2
    of the given types on the material colours, as the 3D shaders light them; with shadow maps
    in use each light's colours apart and the position in each map, for the pixel to shadow;
    for toon pixels each light's intensities and the sphere-map coordinates. Outline: moved
    out along its unit world normal by the outline width, in the material's diffuse colour
    whatever the source (the outline colour goes there)."""
    extra = d3d.shadow_per_vertex(sum(1 for light in lights if light)) if shadowed else []
    if lights:
        extra = extra + lit_toon.VERTEX_TERMS
    p = vertex_begin(kind, bump, [0] + ([1] if lights or outline else []) + [2, 3, 4], extra)
    if outline:
        world_transform(p, kind, bump, "dp3", v(1, "xyzx"), 3, 6)
        p.op("dp3", rw(3, "w"), r(3, "xyzx"), r(3, "xyzx"))
        p.op("rsq", rw(3, "w"), r(3, "wwww"))
        p.op("mul", rw(3, "xyz"), r(3, "xyzx"), r(3, "wwww"))
        p.op("mad", rw(1, "xyz"), r(3, "xyzx"), cb(d3d.BASE_VS, OUTLINE_WIDTH, "xxxx"), r(1, "xyzx"))
    d3d.view_projection(p)
    if lights:
        world_transform(p, kind, bump, "dp3", v(1, "xyzx"), 3, 6)
        d3d.normal_to_view(p)
    if not outline:
        d3d.material_colours(p)
    if lights:
        d3d.vertex_light(p, lights, shadowed, lit_toon.vertex_terms(p))
        lit_toon.vertex_sphere(p)
    else:
        p.op("mov", o(1), cb(d3d.COMMON, 42) if outline else r(6))
        p.op("mov", o(2), imm(0.0, 0.0, 0.0, 0.0))
    return vertex_end(p, kind, bump, fog, extra)


def second_texture(p, multi):
    """The second diffuse texture (slot 7, the first texture coordinate) over the colour r1.xyz
    by its blend kind (multi - 1): 0 blended by its alpha, 1 added, 2 multiplied, 3 multiplied
    twice over."""
    p.op("sample", rw(2), v(3, "xyxx"), t(SECOND_TEXTURE), s(SECOND_TEXTURE))
    if multi == 1:
        p.op("add", rw(2, "xyz"), r(2, "xyzx"), -r(1, "xyzx"))
        p.op("mad", rw(1, "xyz"), r(2, "xyzx"), r(2, "wwww"), r(1, "xyzx"))
    elif multi == 2:
        p.op("add", rw(1, "xyz"), r(1, "xyzx"), r(2, "xyzx"), saturate=True)
    else:
        p.op("mul", rw(1, "xyz"), r(1, "xyzx"), r(2, "xyzx"), saturate=multi == 3)
        if multi == 4:
            p.op("add", rw(1, "xyz"), r(1, "xyzx"), r(1, "xyzx"), saturate=True)


def surface_lights(p, count, shadowed, bump, each=None):
    """The first `count` lights (the enabled ones: the front end packs them from slot 0) summed
    at the pixel as `d3d.lights_sum` does, passing `each` on: r8 diffuse light D, r9 specular
    light S, r13 the ambient and global term A, lights 0-2 shadowed by the maps in use. Leaves
    r2 the view position, r4 the unit normal (from the normal map, slot 1, with `bump`), r5 the
    eye direction. Reads the per-pixel vertex's outputs; uses r3, r6, r7, r10-r12, r16-r18."""
    if shadowed:
        d3d.shadow_factors(p, 6)
    p.op("mov", rw(2, "xyz"), v(4, "xyzx"))
    d3d.normalize(p, 4, v(5, "xyzx"))
    if bump:
        p.op("sample", rw(3), v(3, "xyxx"), t(NORMAL_MAP), s(NORMAL_MAP))
        p.op("mad", rw(3, "xyz"), r(3, "xyzx"), imm(2.0, 2.0, 2.0, 0.0), imm(-1.0, -1.0, -1.0, 0.0))
        d3d.normalize(p, 6, v(9, "xyzx"))
        d3d.normalize(p, 7, v(10, "xyzx"))
        p.op("mul", rw(4, "xyz"), r(4, "xyzx"), r(3, "zzzz"))
        p.op("mad", rw(4, "xyz"), r(6, "xyzx"), r(3, "xxxx"), r(4, "xyzx"))
        p.op("mad", rw(4, "xyz"), r(7, "xyzx"), r(3, "yyyy"), r(4, "xyzx"))
        d3d.normalize(p, 4, r(4, "xyzx"))
    d3d.normalize(p, 5, -r(2, "xyzx"))
    d3d.lights_sum(p, [None] * count, shadowed, each)


def lit_per_pixel(count, shadowed, bump, each=None):
    """The material colours (v1, v2) lit at the pixel: r14 the diffuse, r15 the specular
    (`each` passed on to `surface_lights`)."""
    def lighting(p):
        surface_lights(p, count, shadowed, bump, each)
        p.op("mad", rw(14, "xyz"), r(8, "xyzx"), v(1, "xyzx"), r(13, "xyzx"), saturate=True)
        p.op("mov", rw(14, "w"), v(1, "wwww"), saturate=True)
        p.op("mul", rw(15, "xyz"), r(9, "xyzx"), v(2, "xyzx"), saturate=True)
    return lighting


def pixel_model(multi, variant, shadowed_lights=None, specular_map=False, surface=None):
    """The texel times the diffuse colour, the second texture over it, the alpha times the
    factor colour's (the mesh's opacity), the specular colour (times the specular map's texel
    with `specular_map`) added, then the fog, the add colour and the alpha test. With
    `shadowed_lights` (a count) the colours are those lights' from the vertex, each shadowed by
    the maps in use, on top of the ambient. With `surface` (lights, shadowed, bump) they are
    lit at the pixel from the per-pixel vertex's outputs."""
    if surface:
        count, shadowed, bump = surface
        extra, lighting = surface_extra(shadowed, bump), lit_per_pixel(count, shadowed, bump)
        specular_map = True
    else:
        shadowed, bump = shadowed_lights is not None, False
        extra = d3d.shadow_per_vertex(shadowed_lights) if shadowed else ()
        lighting = d3d.lit_per_vertex_shadowed(shadowed_lights) if shadowed else None
    slots = ([0] + ([NORMAL_MAP] if bump else []) + ([SPECULAR_MAP] if specular_map else []) +
             ([SECOND_TEXTURE] if multi else []))
    p, inputs = pixel.begin(extra, slots)
    if lighting:
        lighting(p)
    diffuse, specular = (r(14), r(15, "xyzx")) if lighting else (v(1), v(2, "xyzx"))
    diffuse_alpha = r(14, "wwww") if lighting else v(1, "wwww")
    p.op("sample", rw(0), v(3, "xyxx"), t(0), s(0))
    p.op("mul", rw(1), r(0), diffuse)
    if multi:
        second_texture(p, multi)
    if specular_map:
        p.op("sample", rw(3), v(3, "xyxx"), t(SPECULAR_MAP), s(SPECULAR_MAP))
        p.op("mul", rw(3, "xyz"), r(3, "xyzx"), specular)
        specular = r(3, "xyzx")
    p.op("add", rw(1, "xyz"), r(1, "xyzx"), specular, saturate=True)
    return pixel.end(p, variant, inputs, diffuse_alpha)


def pixel_unlit_toon(toon, variant):
    """A toon material in full light, as if one white light fell square on it and gave no
    shine: type 1 the texel through the top of its diffuse gradation plus the bottom of its
    specular one (the material's colours do not tint it), type 2 the texel times the diffuse
    colour through the top of its diffuse gradation. Then the alpha (times the diffuse alpha and
    the factor colour's), the fog, the add colour and the alpha test."""
    p, inputs = pixel.begin((), [0, TOON_DIFFUSE] + ([TOON_SPECULAR] if toon == 1 else []))
    p.op("sample", rw(0), v(3, "xyxx"), t(0), s(0))
    pixel.gradation(p, TOON_DIFFUSE, 1.0, 2)
    if toon == 1:
        p.op("mul", rw(1, "xyz"), r(0, "xyzx"), r(2, "xyzx"))
        p.op("mul", rw(1, "w"), r(0, "wwww"), v(1, "wwww"))
        pixel.gradation(p, TOON_SPECULAR, 0.0, 2)
        p.op("add", rw(1, "xyz"), r(1, "xyzx"), r(2, "xyzx"), saturate=True)
    else:
        p.op("mul", rw(1), r(0), v(1))
        p.op("mul", rw(1, "xyz"), r(1, "xyzx"), r(2, "xyzx"))
    return pixel.end(p, variant, inputs, v(1, "wwww"))


def build():
    entries = [b""] * COUNT
    for kind in range(3):
        for bump in range(2):
            for fog in range(4):
                shape = fog + 4 * (bump + 2 * kind)
                entries[first(UNLIT_VERTEX) + shape] = vertex_model(kind, bump, fog)
                entries[first(OUTLINE_VERTEX) + shape] = vertex_model(kind, bump, fog, outline=True)
                # Every combination of three light types, without and with shadow maps in use.
                for shadow in range(2):
                    at = first(PER_VERTEX_VERTEX) + 20 * (shape + 24 * shadow)
                    for number, lights in enumerate(d3d.LIGHTS_3):
                        entries[at + number] = vertex_model(kind, bump, fog, lights, shadow)
    pixels = {}
    for multi in range(5):
        for variant in range(2):
            pixels[multi, variant] = pixel_model(multi, variant)
            entries[first(UNLIT_PIXEL) + UNLIT_PIXEL_OTHER + variant + 2 * multi] = pixels[multi, variant]
    # Special materials draw unlit, as other materials without a second texture.
    for kind in SPECIAL_TYPES:
        for variant in range(2):
            entries[first(SPECIAL_PIXEL) + variant + 2 * kind] = pixels[0, variant]
    # The toon modes p and q have no look of their own: one shader serves each.
    toon = {(kind, variant): pixel_unlit_toon(kind, variant) for kind in (1, 2) for variant in range(2)}
    for index in range(UNLIT_PIXEL_TOON1):
        entries[first(UNLIT_PIXEL) + UNLIT_PIXEL_TOON2 + index] = toon[2, index % 2]
    for index in range(UNLIT_PIXEL_OTHER - UNLIT_PIXEL_TOON1):
        entries[first(UNLIT_PIXEL) + UNLIT_PIXEL_TOON1 + index] = toon[1, index % 2]
    # Into a shadow map every family draws its depth alone (the alpha variant is the index's
    # lowest digit in each sub-table); the vertices as unlit, without fog.
    depth = [d3d.pixel_shadow_map(variant) for variant in range(2)]
    for index in range(RUNS[SHADOW_PIXEL]):
        entries[first(SHADOW_PIXEL) + index] = depth[index % 2]
    for shape in range(6):
        entries[first(SHADOW_VERTEX) + shape] = entries[first(UNLIT_VERTEX) + 4 * shape]
        entries[first(OUTLINE_SHADOW_VERTEX) + shape] = entries[first(OUTLINE_VERTEX) + 4 * shape]
    # Lit per vertex the pixel takes the colours as they come (without shadow maps: as the unlit
    # one with the specular map), whatever the bump; with shadow maps it shadows as many lights
    # as the codes name.
    for shadow in range(2):
        for multi in range(5):
            for variant in range(2):
                for number, codes in enumerate(d3d.CODES_3):
                    count = sum(1 for code in codes if code)
                    key = (multi, variant, count if shadow else "specular map")
                    if key not in pixels:
                        pixels[key] = pixel_model(multi, variant, count if shadow else None, specular_map=True)
                    code = pixels[key]
                    for bump in range(2):
                        index = variant + 2 * (number + 10 * (bump + 2 * (multi + 5 * shadow)))
                        entries[first(PER_VERTEX_PIXEL) + index] = code
    toon = lit_toon.per_vertex_pixels() + lit_toon.per_pixel_pixels(surface_extra, surface_lights, lit_per_pixel)
    runs = (PER_VERTEX_TOON1_PIXEL, PER_VERTEX_TOON2_PIXEL, PER_PIXEL_TOON1_PIXEL, PER_PIXEL_TOON2_PIXEL)
    for run, codes in zip(runs, toon):
        for index, code in codes.items():
            entries[first(run) + index] = code
    # Per pixel: the vertex [shadow][kind][bump][fog] hands on the surface; the pixel
    # [shadow][multi][bump][lights - 1][alpha] lights it.
    for shadow in range(2):
        for kind in range(3):
            for bump in range(2):
                for fog in range(4):
                    index = fog + 4 * (bump + 2 * (kind + 3 * shadow))
                    entries[first(PER_PIXEL_VERTEX) + index] = vertex_surface(kind, bump, fog, shadow)
        for multi in range(5):
            for bump in range(2):
                for count in range(1, 7):
                    for variant in range(2):
                        index = variant + 2 * (count - 1 + 6 * (bump + 2 * (multi + 5 * shadow)))
                        entries[first(PER_PIXEL_PIXEL) + index] = pixel_model(multi, variant,
                                                                              surface=(count, shadow, bump))
    return entries


def main(code_path, layout_path):
    pack.include_write(code_path, "tools/shader_emitter/d3d11_model_shaders.py",
                       ["The model code table (%d little-endian 16-bit sizes, then the shaders) as the" % COUNT,
                        "layer's embedded-block text: Base64 of its LZ stream."],
                       "", "kD3D11ModelCodeText", pack.embedded_text(base.code_table(build())))
    signatures = [layout_signature(bump, skinning) for skinning in range(3) for bump in range(2)]
    pack.include_write(layout_path, "tools/shader_emitter/d3d11_model_shaders.py",
                       ["The vertex shaders the six model layouts are made against, [skinning 3][bump 2],",
                        "as a code table in the layer's embedded-block text."],
                       "", "kD3D11ModelLayoutCodeText", pack.embedded_text(base.code_table(signatures)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
