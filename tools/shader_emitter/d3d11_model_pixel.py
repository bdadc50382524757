"""What every model pixel shader of the Direct3D 11 back end shares: the texture slots a mesh
draw binds, the declarations, the gradation read and the end (the mesh's opacity, the fog, the
premultiplied colour, the add colour, the alpha test)."""
import d3d11_3d_shaders as d3d
import d3d11_base_shaders as base
import dxbc
from dxbc import Program, cb, imm, r, rw, s, t

# The pixel-stage slots of a mesh draw (the shadow maps at d3d.SHADOW_VIEW and on).
NORMAL_MAP, SPECULAR_MAP, DIFFUSE_GRADATION, SPECULAR_GRADATION, SPHERE, MAX_BRIGHTNESS = 1, 2, 3, 4, 5, 6
SECOND_TEXTURE = 7


def begin(extra, slots, volume=False):
    """A pixel shader declaring the vertex outputs past the common ones (`extra`; positions in
    the shadow maps bring the maps in), the 2D textures of `slots` and the maximum-brightness
    volume; with its input signature."""
    p = Program(Program.PIXEL)
    d3d.pixel_declare(p, extra, slots, MAX_BRIGHTNESS if volume else None)
    return p, d3d.PIXEL_INPUTS + d3d.extra_signature(extra)


def finish(p, variant, alpha):
    """The colour (r1) of a premultiplied model (the base pixel constants' colour-by-alpha word
    1.0) takes the draw's own alpha, `alpha` (the diffuse alpha) times the factor colour's, as
    the 2D premultiplied kinds take the draw alpha; then the add colour, the alpha test and the
    output."""
    p.op("mul", rw(2, "x"), alpha, cb(d3d.BASE_PS, 0, "wwww"))
    p.op("add", rw(2, "x"), r(2, "xxxx"), imm(-1.0))
    p.op("mad", rw(2, "x"), r(2, "xxxx"), cb(d3d.BASE_PS, 1, "xxxx"), imm(1.0))
    p.op("mul", rw(1, "xyz"), r(1, "xyzx"), r(2, "xxxx"))
    base.kind_finish(p, 0, variant)


def end(p, variant, inputs, alpha):
    """The alpha (r1.w) times the factor colour's (the mesh's opacity), the fog, then `finish`;
    the shader's blob."""
    p.op("mul", rw(1, "w"), r(1, "wwww"), cb(d3d.BASE_PS, 0, "wwww"))
    d3d.fog_blend(p)
    finish(p, variant, alpha)
    return dxbc.shader_blob(p, inputs, [("SV_Target", 0, dxbc.SV_NONE, 0, 0xF)])


def gradation(p, slot, at, dest):
    """dest: the gradation texture in `slot` at (at, at): `at` a number, or an operand whose
    components all name one value."""
    if isinstance(at, float):
        p.op("mov", rw(dest, "xy"), imm(at, at, 0.0, 0.0))
        at = r(dest, "xyxx")
    p.op("sample", rw(dest), at, t(slot), s(slot))
