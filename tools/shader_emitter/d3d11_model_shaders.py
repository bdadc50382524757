"""The model code of the Direct3D 11 back end, and the vertex signatures its input layouts are
made against.

The model code table has 2476 entries in sixteen runs that the model renderer indexes. The
unlit vertex shaders [kind 3][bump 2][fog 4] and the unlit pixel shaders of materials other
than toon ([multi 5][alpha 2]) hold code; every other entry is empty (size 0), and the renderer
skips what would draw with it.

The six model vertex layouts [skinning 3][bump 2] are made against the input signature of a
vertex shader; one small shader per layout (entry bump + 2 * skinning) declares every element
of its layout and passes the position on.

usage: d3d11_model_shaders.py <model code .inc> <layout signature .inc>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import d3d11_3d_shaders as d3d  # noqa: E402
import d3d11_base_shaders as base  # noqa: E402
import dxbc  # noqa: E402
import pack  # noqa: E402
from dxbc import Program, cb, cb_at, imm, o, r, rw, s, t, v  # noqa: E402

RUNS = [2, 48, 192, 72, 240, 18, 6, 24, 6, 24, 960, 24, 20, 320, 120, 400]
COUNT = sum(RUNS)
UNLIT_VERTEX = 9
UNLIT_PIXEL, UNLIT_PIXEL_OTHER = 12, 10  # the sub-table of materials other than toon

# Vertex slot 2: the texture-coordinate transform's two rows at 12 and 13. Vertex slot 3: the
# skinning matrices, three rows each; a vertex's blend indices are already three times the bone's.
OTHER_VS, TEXTURE_ROWS = 2, 12
LOCAL_VS, LOCAL_VECTORS = 3, 162
SECOND_TEXTURE = 7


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


def world_position(p, kind, bump):
    """r1: the world position (w 1) of the vertex, by the world rows (rigid) or as the sum of
    its bones' matrices applied, each by its weight (four or eight bones)."""
    p.op("mov", rw(0, "xyz"), v(0, "xyzx"))
    p.op("mov", rw(0, "w"), imm(1.0))
    if kind == 0:
        for i, mask in enumerate("xyz"):
            p.op("dp4", rw(1, mask), r(0), cb(d3d.BASE_VS, 11 + i))
    else:
        p.op("mov", rw(1, "xyz"), imm(0.0, 0.0, 0.0, 0.0))
        for group in range(kind):
            indices = 6 + 2 * bump + 2 * group
            for c in "xyzw":
                for row, mask in enumerate("xyz"):
                    p.op("dp4", rw(3, mask), r(0), cb_at(LOCAL_VS, row, v(indices, c)))
                p.op("mad", rw(1, "xyz"), r(3, "xyzx"), v(indices + 1, c * 4), r(1, "xyzx"))
    p.op("mov", rw(1, "w"), imm(1.0))


def vertex_unlit(kind, bump, fog):
    """The vertex through its world (or bones), view and projection; the diffuse colour from the
    vertex or the material as the diffuse source says, no specular; the texture coordinate
    through the texture transform; the fog factor."""
    inputs = elements(bump, kind)
    p = Program(Program.VERTEX)
    p.dcl_constant_buffer(d3d.COMMON, 48)
    p.dcl_constant_buffer(d3d.BASE_VS, 16)
    p.dcl_constant_buffer(OTHER_VS, TEXTURE_ROWS + 2)
    if kind:
        p.dcl_constant_buffer(LOCAL_VS, LOCAL_VECTORS, dynamic=True)
    read = [0, 2, 3, 4] + [6 + 2 * bump + i for i in range(2 * kind)]
    for register in read:
        p.dcl_input(register, inputs[register][2])
    p.dcl_output(0, "xyzw", position=True)
    p.dcl_output(1, "xyzw")
    p.dcl_output(2, "xyzw")
    p.dcl_output(3, "xyz")
    world_position(p, kind, bump)
    d3d.view_projection(p)
    d3d.material_colours(p)
    p.op("mov", o(1), r(6))
    p.op("mov", o(2), imm(0.0, 0.0, 0.0, 0.0))
    for i, mask in enumerate("xy"):
        p.op("dp4", o(3, mask), v(4), cb(OTHER_VS, TEXTURE_ROWS + i))
    d3d.fog_factor(p, fog)
    p.op("ret")
    bits = {"xyz": 0x7, "xyzw": 0xF}
    signature = [(name, index, dxbc.SV_NONE, register, bits[mask], component)
                 for register, (name, index, mask, component) in enumerate(inputs)]
    return dxbc.shader_blob(p, signature, d3d.OUTPUTS)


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


def pixel_unlit(multi, variant):
    """The texel times the diffuse colour, the second texture over it, the alpha times the
    factor colour's (the mesh's opacity), then the fog, the add colour and the alpha test."""
    p = Program(Program.PIXEL)
    p.dcl_constant_buffer(d3d.COMMON, 48)
    p.dcl_constant_buffer(d3d.BASE_PS, 5)
    p.dcl_sampler(0)
    if multi:
        p.dcl_sampler(SECOND_TEXTURE)
    p.dcl_texture2d(0)
    if multi:
        p.dcl_texture2d(SECOND_TEXTURE)
    p.dcl_input(1, "xyzw")
    p.dcl_input(3, "xyz")
    p.dcl_output(0, "xyzw")
    p.op("sample", rw(0), v(3, "xyxx"), t(0), s(0))
    p.op("mul", rw(1), r(0), v(1))
    if multi:
        second_texture(p, multi)
    p.op("mul", rw(1, "w"), r(1, "wwww"), cb(d3d.BASE_PS, 0, "wwww"))
    d3d.fog_blend(p)
    base.kind_finish(p, 0, variant)
    return dxbc.shader_blob(p, d3d.PIXEL_INPUTS, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def build():
    entries = [b""] * COUNT
    for kind in range(3):
        for bump in range(2):
            for fog in range(4):
                entries[first(UNLIT_VERTEX) + fog + 4 * (bump + 2 * kind)] = vertex_unlit(kind, bump, fog)
    for multi in range(5):
        for variant in range(2):
            entries[first(UNLIT_PIXEL) + UNLIT_PIXEL_OTHER + variant + 2 * multi] = pixel_unlit(multi, variant)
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
