"""Writes the sources of the Direct3D 9 mask composite pixel shaders beside this script: the plain
one ("ps_mask_blend") and, for each channel of the mask image that can hold the mask (a, r, g, b),
one that takes the mask from that channel and one that takes it reversed ("_reverse": 1 - the
channel, so the composite lets draws through where the mask is set). Assemble the written
sources afterwards (assemble.cpp) and keep both.

What the shaders read: the mask screen from sampler 0 with texture coordinates 0, the mask image
from sampler 1 with texture coordinates 1, c0 = (0, 0.5, 1, 2). They write the mask screen's
colour with the mask as alpha; the alpha test at reference 0 then passes where that alpha is 0."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

CHANNELS = {"a": ("alpha", "w"), "r": ("red", "x"), "g": ("green", "y"), "b": ("blue", "z")}


def source(channel, reverse, plain=False):
    name, component = CHANNELS[channel]
    take = "; The mask composite: the mask screen's colour (s0 on t0) with the mask image's %s as alpha" % name
    where = "; (s1 on t1)" + (" (the mask byte)" if plain else "") + (", reversed" if reverse else "")
    pick = "add r0.w, c0.z, -r1.%s" % component if reverse else "mov r0.w, r1.%s" % component
    return "\n".join(["ps_2_0", take, where + "; the alpha test then passes where that alpha is 0.",
                      "; c0 = (0, 0.5, 1, 2).", "dcl t0.xy", "dcl t1.xy", "dcl_2d s0", "dcl_2d s1",
                      "texld r0, t0, s0", "texld r1, t1, s1", pick, "mov oC0, r0"]) + "\n"


def sources():
    out = {"ps_mask_blend": source("a", False, plain=True)}
    for channel in "argb":
        out["ps_mask_blend_use_grhandle_ch%s" % channel] = source(channel, False)
        out["ps_mask_blend_use_grhandle_ch%s_reverse" % channel] = source(channel, True)
    return out


def main():
    for name, text in sources().items():
        with open(os.path.join(HERE, name + ".asm"), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
