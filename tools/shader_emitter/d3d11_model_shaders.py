"""The model code of the Direct3D 11 back end, and the vertex signatures its input layouts are
made against.

The model code table has 2476 entries in sixteen runs that the model renderer indexes. No model
is ever drawn here, so every entry is empty (size 0): the table is its header of sizes alone.

The six model vertex layouts [skinning 3][bump 2] are made against the input signature of a
vertex shader; one small shader per layout (entry bump + 2 * skinning) declares every element
of its layout and passes the position on.

usage: d3d11_model_shaders.py <model code .inc> <layout signature .inc>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import d3d11_base_shaders as base  # noqa: E402
import dxbc  # noqa: E402
import pack  # noqa: E402
from dxbc import Program, imm, o, v  # noqa: E402

RUNS = [2, 48, 192, 72, 240, 18, 6, 24, 6, 24, 960, 24, 20, 320, 120, 400]
COUNT = sum(RUNS)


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


def main(code_path, layout_path):
    pack.include_write(code_path, "tools/shader_emitter/d3d11_model_shaders.py",
                       ["The model code table (%d little-endian 16-bit sizes, every entry empty) as the" % COUNT,
                        "layer's embedded-block text: Base64 of its LZ stream."],
                       "", "kD3D11ModelCodeText", pack.embedded_text(base.code_table([b""] * COUNT)))
    signatures = [layout_signature(bump, skinning) for skinning in range(3) for bump in range(2)]
    pack.include_write(layout_path, "tools/shader_emitter/d3d11_model_shaders.py",
                       ["The vertex shaders the six model layouts are made against, [skinning 3][bump 2],",
                        "as a code table in the layer's embedded-block text."],
                       "", "kD3D11ModelLayoutCodeText", pack.embedded_text(base.code_table(signatures)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
