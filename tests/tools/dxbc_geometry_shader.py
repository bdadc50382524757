"""A geometry shader for the tests of user-shader drawing: it takes the model vertex shaders'
outputs, passes each triangle on with every corner moved right by half a unit of clip space
(a quarter of the target's width), and keeps the rest as it comes.

usage: dxbc_geometry_shader.py <output .inc>"""
import os
import sys

import oracle_table

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "shader_emitter"))
import d3d11_3d_shaders as d3d  # noqa: E402
import dxbc  # noqa: E402
from dxbc import Program, imm, o, vv  # noqa: E402

SHIFT = 0.5


def shift_shader():
    p = Program(Program.GEOMETRY)
    masks = {0xF: "xyzw", 0x7: "xyz"}
    for _, _, sv, register, mask in d3d.OUTPUTS:
        p.dcl_vertex_input(3, register, masks[mask], position=sv == dxbc.SV_POSITION)
    p.dcl_geometry(3)
    for _, _, sv, register, mask in d3d.OUTPUTS:
        p.dcl_output(register, masks[mask], position=sv == dxbc.SV_POSITION)
    for corner in range(3):
        p.op("mad", o(0, "x"), vv(corner, 0, "wwww"), imm(SHIFT), vv(corner, 0, "xxxx"))
        p.op("mov", o(0, "yzw"), vv(corner, 0))
        for _, _, sv, register, mask in d3d.OUTPUTS[1:]:
            p.op("mov", o(register, masks[mask]), vv(corner, register, "xyzw" if mask == 0xF else "xyzx"))
        p.op("emit")
    p.op("cut")
    p.op("ret")
    return dxbc.shader_blob(p, d3d.OUTPUTS, d3d.OUTPUTS)


def main(out_path):
    out = "// The shift of the geometry shader, in clip-space units.\n"
    out += "constexpr float kGeometryShift = %r;\n" % SHIFT
    out += oracle_table.table("kGeometryShiftCode", list(shift_shader()))
    oracle_table.write(out_path, out)


if __name__ == "__main__":
    main(sys.argv[1])
