"""Writes the assembly sources of the Direct3D 9 filter pixel shaders beside this script; assemble
them afterwards and keep both: build ../assemble.cpp with
`x86_64-w64-mingw32-g++-posix -O1 -static assemble.cpp -o assemble.exe` and run it in this folder
under a build tree's Wine session (TARQ_WINE_STATE=<build>/wine scripts/wine-run.sh assemble.exe
NAME.asm ...). Most shaders count in whole channel values held in floats, step for step as the
software filters do, so both paths agree (within one level where a float sum passes 2^24). The
blur samples pairs of texels through the bilinear sampler, the level filter the gamma curve
likewise, and the hue/saturation/brightness filter hands its first pass on in the destination's
format, so those three stand apart from the software filters by what that sampling and storing
make. Plain filters are shader model 2; the blur and the hue/saturation/brightness filter need
more instructions and texture reads than model 2 allows, so they are model 3.

What the shaders read: the pass's source from sampler 0 at texture coordinates 0 (the centre of
the texel the pixel comes from), the filter's pixel constants from c0. Rows the back end writes
besides the documented ones: the monochrome filter's whole offsets (c2); the hue filter's whole
hue, saturation, brightness and fixed hue (c3)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Model 2 keeps its own numbers in c28-c31, model 3 in c216-c223, above what the back end writes.
K2 = "c28"
K3 = "c216"
ONE_255 = "0.00392156862745098"


def whole(dst, src, k, mask=""):
    """dst = src x 255 rounded: the channel values of a texel."""
    m = "." + mask if mask else ""
    return ["mad %s%s, %s, %s.x, %s.y" % (dst, m, src, k, k),
            "frc r31%s, %s" % (m, dst),
            "add %s%s, %s, -r31" % (dst, m, dst)]


def floor_(dst, mask, tmp):
    return ["frc %s.%s, %s" % (tmp, mask, dst), "add %s.%s, %s, -%s" % (dst, mask, dst, tmp)]


def mono():
    return """ps_2_0
; Luminance in 1/4096 plus the tint's whole offsets (c2), shifted down 12 bits and limited.
def c28, 255, 0.5, 0.000244140625, %s
def c29, 1224, 2404, 466, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mad r1, r0, c28.x, c28.y
frc r2, r1
add r1, r1, -r2
dp3 r3.x, r1, c29
add r4.xyz, r3.x, c2
mul r4.xyz, r4, c28.z
frc r5.xyz, r4
add r4.xyz, r4, -r5
max r4.xyz, r4, c29.w
min r4.xyz, r4, c28.x
mul r0.xyz, r4, c28.w
mov oC0, r0
""" % ONE_255


def invert(pma):
    if not pma:
        return """ps_2_0
; Each colour channel turned over; alpha kept.
def c28, 1, 0, 0, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
add r0.xyz, c28.x, -r0
mov oC0, r0
"""
    return """ps_2_0
; Premultiplied: the straight colour c x 255 / a (at most 255) turned over, then x a / 255, both
; rounded down as the tables of the software filter are.
def c28, 255, 0.5, 0.001, %s
def c29, 1, 0, 0, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mad r0, r0, c28.x, c28.y
frc r1, r0
add r0, r0, -r1
max r2.w, r0.w, c29.x
rcp r2.w, r2.w
mul r1.xyz, r0, c28.x
mad r1.xyz, r1, r2.w, c28.z
frc r2.xyz, r1
add r1.xyz, r1, -r2
min r1.xyz, r1, c28.x
add r1.xyz, c28.x, -r1
mul r1.xyz, r1, r0.w
mad r1.xyz, r1, c28.w, c28.z
frc r2.xyz, r1
add r1.xyz, r1, -r2
mul r0.xyz, r1, c28.w
mul r0.w, r0.w, c28.w
mov oC0, r0
""" % ONE_255


def level(pma):
    """Each straight channel c through the gamma table graph (sampler 1: 256 x 1, the curve in
    every channel), sampled bilinearly: u = (c - min) / (max - min) limited to 0-1 (c0.x, c0.y)
    reaches texel 255 u, so a whole step of u lands on a texel's centre; the curve's value g then
    spans the output range, output min + g (output max - output min) (c0.z, c0.w). An empty input
    range (c0.y infinite) is a step: below the minimum the curve's start, from it on the curve's end,
    as the software filter gives; its place is chosen without multiplying by the infinity."""
    straight = """max r2.w, r0.w, c29.z
rcp r2.w, r2.w
mul r1.xyz, r0, r2.w
min r1.xyz, r1, c29.x
""" if pma else "mov r1.xyz, r0\n"
    premultiply = "mul r4.xyz, r4, r0.w\n" if pma else ""
    return """ps_2_0
; %s
def c28, 0.99609375, 0.001953125, 0.5, 0
def c29, 1, 0, 0.0000001, -100000000000000000000
dcl t0.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
%sadd r1.xyz, r1, -c0.x
add r7.x, c0.y, c29.w
cmp r7.y, r7.x, c28.w, c0.y
mul_sat r2.xyz, r1, r7.y
cmp r2.xyz, r7.x, c29.x, r2
cmp r1.xyz, r1, r2, c28.w
mad r1.xyz, r1, c28.x, c28.y
mov r3.xy, c28.z
mov r3.x, r1.x
texld r4, r3, s1
mov r3.x, r1.y
texld r5, r3, s1
mov r3.x, r1.z
texld r6, r3, s1
mov r4.y, r5.x
mov r4.z, r6.x
add r2.x, c0.w, -c0.z
mad r4.xyz, r4, r2.x, c0.z
%smov r4.w, r0.w
mov oC0, r4
""" % ("The gamma curve per straight channel, then premultiplied again." if pma else "The gamma curve per channel.",
       straight, premultiply)


HEAD2 = """ps_2_0
; %s
def c28, 255, 0.5, 0.001, """ + ONE_255 + """
def c29, 1, 0, 0.00390625, 0
def c30, 1224, 2404, 466, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mad r0, r0, c28.x, c28.y
frc r1, r0
add r0, r0, -r1
"""

# r1.xyz = the straight colour of r0 (whole values): c x 255 / a at most 255 (any value where a is 0).
STRAIGHT2 = """max r2.w, r0.w, c29.x
rcp r2.w, r2.w
mul r1.xyz, r0, c28.x
mad r1.xyz, r1, r2.w, c28.z
frc r2.xyz, r1
add r1.xyz, r1, -r2
min r1.xyz, r1, c28.x
"""


def premultiplied_alpha():
    return HEAD2 % "Colour x alpha / 256, rounded down." + """mul r1.xyz, r0, r0.w
mul r1.xyz, r1, c29.z
frc r2.xyz, r1
add r1.xyz, r1, -r2
mov r1.w, r0.w
mul r0, r1, c28.w
mov oC0, r0
"""


def interpolated_alpha():
    return HEAD2 % "Colour x 255 / alpha, at most 255; 0 where alpha is 0." + STRAIGHT2 + """cmp r1.xyz, -r0.w, c29.y, r1
mov r1.w, r0.w
mul r0, r1, c28.w
mov oC0, r0
"""


def replacement(pma):
    """c2: the colour looked for, c3: its replacement (premultiplied for pma), whole values."""
    return (HEAD2 % ("The colour c2 (straight) replaced by c3." ) + (STRAIGHT2 if pma else "mov r1.xyz, r0\n") +
            """mov r1.w, r0.w
add r2, r1, -c2
abs r2, r2
dp4 r2.x, r2, c29.x
add r2.x, r2.x, -c28.y
cmp r0, r2.x, r0, c3
mul r0, r0, c28.w
mov oC0, r0
""")


def two_color(pma):
    """c3 below the threshold, c4 at or above it (whole values, premultiplied for pma); c5.x the
    threshold in 1/4096 of luminance."""
    return (HEAD2 % "Luminance below the threshold c5.x gives c3, else c4." + (STRAIGHT2 if pma else "mov r1.xyz, r0\n") +
            """dp3 r2.x, r1, c30
add r2.x, r2.x, -c5.x
cmp r0, r2.x, c4, c3
mul r0, r0, c28.w
mov oC0, r0
""")


def down_scale(divisor):
    """The average of a divisor x divisor box of texels (offsets from its centre in c0 on), rounded
    down."""
    out = ["ps_3_0", "; The %d x %d box average." % (divisor, divisor),
           "def c216, 255, 0.5, %s, %s" % (repr(1.0 / (divisor * divisor)), ONE_255),
           "def c217, 0, 0, 0, 0",
           "dcl_texcoord0 v0.xy", "dcl_2d s0", "mov r2, c217.x", "mov r1.zw, c217.x"]
    for i in range(divisor * divisor):
        out += ["add r1.xy, v0, c%d" % i, "texld r0, r1, s0"] + whole("r0", "r0", "c216") + ["add r2, r2, r0"]
    out += ["mul r2, r2, c216.z"] + fl("r2", "xyzw") + ["mul oC0, r2, c216.w"]
    return "\n".join(out) + "\n"


def bright_clip(fill, greater, pma):
    """Luminance (1/4096) below (above, for greater) c5.x is clipped: to the fill colour c3 (whole
    values, premultiplied for pma), or, unfilled, the pixel is not written at all."""
    out = (HEAD2 % ("Clipped %s the threshold c5.x: %s." % ("above" if greater else "below",
                                                            "the fill colour c3" if fill else "left as it was")) +
           (STRAIGHT2 if pma else "mov r1.xyz, r0\n"))
    out += "dp3 r2.x, r1, c30\n"
    # Not clipped where this is at least 0.
    out += "add r2, c5.x, -r2.x\n" if greater else "add r2, r2.x, -c5.x\n"
    if fill:
        out += "cmp r0, r2.x, r0, c3\n"
    else:
        out += "texkill r2\n"
    out += "mul r0, r0, c28.w\nmov oC0, r0\n"
    return out


def gradient_map(pma):
    """The table texel (sampler 1, 256 x 1, already reversed and premultiplied as the run asks;
    c1 = (1 / its texture width, v of its row)) of the luminance of the straight colour."""
    return (HEAD2.replace("dcl_2d s0\n", "dcl_2d s0\ndcl_2d s1\n") % "The gradient entry of the luminance." +
            (STRAIGHT2 if pma else "mov r1.xyz, r0\n") + """dp3 r2.x, r1, c30
mul r2.x, r2.x, c31.x
frc r3.x, r2.x
add r2.x, r2.x, -r3.x
add r2.x, r2.x, c28.y
mul r2.x, r2.x, c1.x
mov r2.y, c1.y
texld r0, r2, s1
mov oC0, r0
""").replace("def c30, 1224, 2404, 466, 0\n", "def c30, 1224, 2404, 466, 0\ndef c31, 0.000244140625, 0, 0, 0\n")


def rgba_mix():
    """Each channel out is one channel of the source (sampler 0) or of the blend graph (sampler
    1, texture coordinates 1), or 0: c2-c9 hold, per channel out (red, green, blue, alpha), the
    one-hot weights of the source's channels and then of the blend graph's."""
    out = ["ps_2_0", "; Channels picked from the source and the blend graph.",
           "dcl t0.xy", "dcl t1.xy", "dcl_2d s0", "dcl_2d s1", "texld r0, t0, s0", "texld r1, t1, s1"]
    for k, mask in enumerate("xyzw"):
        out += ["dp4 r2.%s, r0, c%d" % (mask, 2 + 2 * k), "dp4 r3.%s, r1, c%d" % (mask, 3 + 2 * k)]
    out += ["add r2, r2, r3", "mov oC0, r2"]
    return "\n".join(out) + "\n"


def brightness_scale(pma):
    """The lightness stretched from c3.x (lower) by c3.y (1044480 / (upper - lower), / 4096), the
    colour's hue and saturation kept as the software filter rebuilds them."""
    out = [HSB_HEAD.rstrip("\n"), "; The lightness between two levels stretched to the whole range."]
    out += whole("r0", "r0", "c216")
    if pma:
        out += ["max r2.w, r0.w, c217.y", "rcp r2.w, r2.w", "mul r1.xyz, r0, c216.x",
                "mad r1.xyz, r1, r2.w, c216.z"] + fl("r1", "xyz") + ["min r1.xyz, r1, c216.x"]
    else:
        out += ["mov r1.xyz, r0"]
    out += ["max r4.x, r1.y, r1.z", "max r4.x, r4.x, r1.x", "min r4.y, r1.y, r1.z", "min r4.y, r4.y, r1.x",
            "add r4.w, r4.x, r4.y", "mul r4.z, r4.w, c216.y"] + fl("r4", "z")
    # Saturation in 1/256: d x 256 / (L <= 128 ? mx + mn : 512 - mx - mn).
    out += ["add r6.x, c218.x, -r4.w", "add r6.y, c217.w, -r4.z", "cmp r6.x, r6.y, r4.w, r6.x",
            "max r6.x, r6.x, c217.y", "rcp r6.x, r6.x", "add r6.z, r4.x, -r4.y", "mul r6.w, r6.z, c217.z",
            "mad r6.w, r6.w, r6.x, c216.z"] + fl("r6", "w")
    # (mx - channel) x 256 / d, and the hue channels of each maximum.
    out += ["max r6.z, r6.z, c217.y", "rcp r6.z, r6.z", "add r7.xyz, r4.x, -r1", "mul r7.xyz, r7, c217.z",
            "mad r7.xyz, r7, r6.z, c216.z"] + fl("r7", "xyz")
    out += ["add r8.x, r7.z, -r7.y", "add r8.y, r7.x, -r7.z", "add r8.z, r7.y, -r7.x",
            # red the maximum: (255, cb - cg, cg - cb), the negative one 0
            "mov r10.x, c216.x", "max r10.y, r8.x, c217.x", "max r10.z, -r8.x, c217.x",
            # green: (cb - cr, 255, cr - cb)
            "max r11.x, -r8.y, c217.x", "mov r11.y, c216.x", "max r11.z, r8.y, c217.x",
            # blue: (cg - cr, cr - cg, 255)
            "max r12.x, r8.z, c217.x", "max r12.y, -r8.z, c217.x", "mov r12.z, c216.x",
            "add r9.xy, r4.x, -r1.xy", "add r9.xy, r9, -c216.y",
            "cmp r12.xyz, r9.y, r12, r11", "cmp r8.xyz, r9.x, r12, r10"]
    # The stretched lightness.
    out += ["add r5.z, r4.z, -c3.x", "mul r5.z, r5.z, c3.y"] + fl("r5", "z")
    out += ["max r5.z, r5.z, c217.x", "min r5.z, r5.z, c216.x"]
    # Towards grey by 256 - sat, then to the lightness.
    out += ["add r7.y, c217.z, -r6.w", "add r9.xyz, c217.w, -r8", "mul r9.xyz, r9, r7.y", "mul r9.xyz, r9, c218.w"]
    out += fl("r9", "xyz") + ["add r8.xyz, r8, r9"]
    out += ["add r7.z, r5.z, r5.z", "mul r9.xyz, r8, r7.z", "mul r9.xyz, r9, c218.w"] + fl("r9", "xyz")
    out += ["add r7.w, r5.z, -c217.w", "add r7.w, r7.w, r7.w", "add r10.xyz, c216.x, -r8", "mul r10.xyz, r10, r7.w",
            "mul r10.xyz, r10, c218.w"] + fl("r10", "xyz")
    out += ["add r10.xyz, r10, r8", "add r7.x, c217.w, -r5.z", "cmp r8.xyz, r7.x, r9, r10",
            "max r8.xyz, r8, c217.x", "min r8.xyz, r8, c216.x"]
    if pma:
        out += ["mul r8.xyz, r8, r0.w", "mad r8.xyz, r8, c216.w, c216.z"] + fl("r8", "xyz")
    out += ["mov r8.w, r0.w", "mul oC0, r8, c216.w"]
    return "\n".join(out) + "\n"


def gauss(taps):
    """One direction of the blur through the bilinear sampler: the centre texel by weight 0 (c1.x),
    then for each further weight k (c1-c4) the two samples at +- its offset (c5 + k: 2k - 0.5
    texels along x on the first pass, along y on the second), each halfway between the pair of
    texels 2k - 1 and 2k away that the weight stands for. Past the rectangle the sampler reads
    what the texture holds there."""
    out = ["ps_3_0",
           "; The blur with %d weights." % taps,
           "def c216, 0, 0, 0, 0",
           "dcl_texcoord0 v0.xy", "dcl_2d s0",
           "mov r1, c216",
           "texld r0, v0, s0",
           "mul r0, r0, c1.x"]
    for k in range(1, taps):
        out += ["add r1.xy, v0, c%d" % (5 + k),
                "texld r2, r1, s0",
                "add r1.xy, v0, -c%d" % (5 + k),
                "texld r3, r1, s0",
                "add r2, r2, r3",
                "mad r0, r2, c%d.%s, r0" % (1 + k // 4, "xyzw"[k % 4])]
    out += ["mov oC0, r0"]
    return "\n".join(out) + "\n"


HSB_HEAD = """ps_3_0
def c216, 255, 0.5, 0.001, %s
def c217, 0, 1, 256, 128
def c218, 512, 1024, 1536, 0.00390625
def c219, 1, 2, 3, 4
def c220, 5, 0, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
texld r0, v0, s0
""" % ONE_255


def hsb_to_hsl(pma):
    """From r0 (the texel): r0 whole channels, r1.xyz the straight colour after the brightness,
    r5 = (ph of the colour itself (before the shift), t, L, a) with t the saturation kept.
    c3 = (H, S, B, fixed hue) as whole numbers."""
    out = whole("r0", "r0", "c216")
    if pma:
        out += ["max r2.w, r0.w, c217.y", "rcp r2.w, r2.w", "mul r1.xyz, r0, c216.x",
                "mad r1.xyz, r1, r2.w, c216.z"]
        out += floor_("r1", "xyz", "r2")
        out += ["min r1.xyz, r1, c216.x"]
    else:
        out += ["mov r1.xyz, r0"]
    # Brightness: towards white by B / 256 when B > 0, else x (B + 256) / 256.
    out += ["add r2.xyz, c216.x, -r1", "mul r2.xyz, r2, c3.z", "mul r2.xyz, r2, c218.w"]
    out += floor_("r2", "xyz", "r3")
    out += ["add r2.xyz, r2, r1",
            "add r3.w, c3.z, c217.z", "mul r3.xyz, r1, r3.w", "mul r3.xyz, r3, c218.w"]
    out += floor_("r3", "xyz", "r4")
    out += ["cmp r1.xyz, -c3.z, r3, r2"]
    # Maximum, minimum, lightness.
    out += ["max r4.x, r1.y, r1.z", "max r4.x, r4.x, r1.x", "min r4.y, r1.y, r1.z", "min r4.y, r4.y, r1.x",
            "add r4.w, r4.x, r4.y", "mul r4.z, r4.w, c216.y"]
    out += floor_("r4", "z", "r6")
    # Saturation in 1/256: d x 256 / (L <= 128 ? mx + mn : 512 - mx - mn).
    out += ["add r6.x, c218.x, -r4.w", "add r6.y, c217.w, -r4.z", "cmp r6.x, r6.y, r4.w, r6.x",
            "max r6.x, r6.x, c217.y", "rcp r6.x, r6.x", "add r6.z, r4.x, -r4.y", "mul r6.w, r6.z, c217.z",
            "mad r6.w, r6.w, r6.x, c216.z"]
    out += floor_("r6", "w", "r7")
    # The saturation kept: min((S + 256) psat / 256, 256).
    out += ["add r7.x, c3.y, c217.z", "mul r7.x, r7.x, r6.w", "mul r7.x, r7.x, c218.w"]
    out += floor_("r7", "x", "r8")
    out += ["min r5.y, r7.x, c217.z", "mov r5.z, r4.z", "mov r5.w, r0.w"]
    return out


def own_hue():
    """r5.x = the hue of r1 in 1/256 of a sector, plus H, within 0-1535."""
    out = ["max r6.z, r6.z, c217.y", "rcp r6.z, r6.z",
           # (mx - channel) x 256 / d for red, green, blue
           "add r7.xyz, r4.x, -r1", "mul r7.xyz, r7, c217.z", "mad r7.xyz, r7, r6.z, c216.z"]
    out += floor_("r7", "xyz", "r8")
    out += ["add r8.x, r7.z, -r7.y",                      # red is the maximum: kb - kg
            "add r8.y, r7.x, -r7.z", "add r8.y, r8.y, c218.x",  # green: kr - kb + 512
            "add r8.z, r7.y, -r7.x", "add r8.z, r8.z, c218.y",  # blue: kg - kr + 1024
            "add r9.xy, r4.x, -r1.xy", "add r9.xy, r9, -c216.y",  # < 0 where the channel is the maximum
            "cmp r8.w, r9.y, r8.z, r8.y",
            "cmp r8.w, r9.x, r8.w, r8.x",
            "add r9.z, r8.w, c218.z", "cmp r8.w, r8.w, r8.w, r9.z",
            "add r8.w, r8.w, c3.x",
            "add r9.z, r8.w, c218.z", "cmp r8.w, r8.w, r8.w, r9.z",
            "add r9.z, r8.w, -c218.z", "cmp r5.x, r9.z, r9.z, r8.w"]
    return out


# Hue sectors 0-5: red, green, blue of each are 255, 0, the fraction F or 255 - F.
SECTORS = [("255", "F", "0"), ("255-F", "255", "0"), ("0", "255", "F"), ("0", "255-F", "255"),
           ("F", "0", "255"), ("255", "0", "255-F")]


def hsl_to_rgb(pma):
    """From r5 = (ph, t, L, a) to the colour out."""
    out = ["mul r6.x, r5.x, c218.w"]
    out += floor_("r6", "x", "r7")  # the sector
    out += ["mad r6.y, r6.x, -c217.z, r5.x",  # F
            "add r6.z, c216.x, -r6.y"]        # 255 - F
    values = {"255": "c216.x", "0": "c217.x", "F": "r6.y", "255-F": "r6.z"}
    for sector, picks in enumerate(SECTORS):
        target = "r8" if sector == 0 else "r9"
        for mask, pick in zip("xyz", picks):
            out.append("mov %s.%s, %s" % (target, mask, values[pick]))
        if sector:
            out += ["add r7.x, r6.x, -c219.%s" % "xyzw"[sector - 1] if sector < 5 else "add r7.x, r6.x, -c220.x",
                    "add r7.x, r7.x, c216.y", "cmp r8.xyz, r7.x, r9, r8"]
    # Towards grey by k = 256 - t: x + (128 - x) k / 256.
    out += ["add r7.y, c217.z, -r5.y", "add r9.xyz, c217.w, -r8", "mul r9.xyz, r9, r7.y",
            "mul r9.xyz, r9, c218.w"]
    out += floor_("r9", "xyz", "r10")
    out += ["add r8.xyz, r8, r9"]
    # To the lightness: 2 L x / 256 up to 128, else x + (255 - x)(L - 128) 2 / 256.
    out += ["add r7.z, r5.z, r5.z", "mul r9.xyz, r8, r7.z", "mul r9.xyz, r9, c218.w"]
    out += floor_("r9", "xyz", "r10")
    out += ["add r7.w, r5.z, -c217.w", "add r7.w, r7.w, r7.w", "add r10.xyz, c216.x, -r8",
            "mul r10.xyz, r10, r7.w", "mul r10.xyz, r10, c218.w"]
    out += floor_("r10", "xyz", "r11")
    out += ["add r10.xyz, r10, r8", "add r7.x, c217.w, -r5.z", "cmp r8.xyz, r7.x, r9, r10"]
    if pma:
        out += ["mul r8.xyz, r8, r5.w", "mad r8.xyz, r8, c216.w, c216.z"]
        out += floor_("r8", "xyz", "r9")
    out += ["mov r8.w, r5.w", "mul oC0, r8, c216.w"]
    return out


def hsb_first(pma):
    """Pass 0: (hue 0-1535, saturation kept 0-256, lightness, alpha) into the destination's
    format, each as a fraction of its range (hue / 1536, saturation / 256, the others / 255) in
    whole 1/255 steps, so an 8-bit target keeps what the second pass finds."""
    out = [HSB_HEAD.replace("dcl_", "def c221, 0.166015625, 0.99609375, 0.5, 0\ndcl_", 1).rstrip("\n"),
           "; The colour to hue, saturation kept, lightness and alpha, as fractions."]
    out += hsb_to_hsl(pma) + own_hue()
    out += ["mul r5.x, r5.x, c221.x", "mul r5.y, r5.y, c221.y", "add r5, r5, c221.z"]
    out += floor_("r5", "xyzw", "r6")
    out += ["mul oC0, r5, c216.w"]
    return "\n".join(out) + "\n"


def hsb_second(pma):
    out = [HSB_HEAD.replace("dcl_", "def c221, 6.023529411764706, 1.003921568627451, 0.5, 0\ndcl_", 1).rstrip("\n"),
           "; Hue, saturation kept, lightness and alpha (fractions) back to a colour."]
    # Back to whole numbers: hue k x 1536 / 255 (255 is a whole turn: 0), saturation k x 256 / 255.
    out += whole("r0", "r0", "c216")
    out += ["mul r5.x, r0.x, c221.x", "mul r5.y, r0.y, c221.y", "mov r5.zw, r0", "add r5.xy, r5, c221.z"]
    out += floor_("r5", "xy", "r6")
    out += ["add r6.x, r5.x, -c218.z", "cmp r5.x, r6.x, r6.x, r5.x"]
    out += hsl_to_rgb(pma)
    return "\n".join(out) + "\n"


def hsb_lock(pma):
    out = [HSB_HEAD.rstrip("\n"), "; The hue fixed (c3.w): one pass."]
    out += hsb_to_hsl(pma)
    out += ["mov r5.x, c3.w"]
    out += hsl_to_rgb(pma)
    return "\n".join(out) + "\n"


BLEND_NAMES = {0: "Normal", 2: "Multiple", 3: "Difference", 4: "Add", 5: "Screen", 6: "Overlay", 7: "Dodge",
               8: "Burn", 9: "Darken", 10: "Lighten", 11: "SoftLight", 12: "HardLight", 13: "Exclusion",
               14: "Normal_AlphaCh", 15: "Add_AlphaCh", 16: "Multiple_AOnly"}


def fl(reg, mask, tmp="r31"):
    """reg.mask rounded down."""
    return ["frc %s.%s, %s" % (tmp, mask, reg), "add %s.%s, %s, -%s" % (reg, mask, reg, tmp)]


def blend_operation(kind):
    """r5.xyz = F(s, b) of a straight-alpha blend kind on r3 (s) and r4 (b), whole numbers."""
    if kind == 0:
        return ["mov r5.xyz, r4"]
    if kind == 2:
        return ["mul r5.xyz, r3, r4", "mul r5.xyz, r5, c218.w"] + fl("r5", "xyz")
    if kind == 3:
        return ["add r5.xyz, r3, -r4", "max r5.xyz, r5, c217.x"]
    if kind == 4:
        return ["add r5.xyz, r3, r4", "min r5.xyz, r5, c216.x"]
    if kind == 5:
        return (["add r8.xyz, c216.x, -r4", "add r9.xyz, c216.x, -r3", "mul r8.xyz, r8, r9",
                 "mul r8.xyz, r8, c218.w"] + fl("r8", "xyz") + ["add r5.xyz, c216.x, -r8"])
    if kind in (6, 12):
        # Below 128 (of s for overlay, of b for hard light): 2sb / 256; else the screen-like half.
        return (["mul r8.xyz, r3, r4", "add r9.xyz, r8, r8", "mul r9.xyz, r9, c218.w"] + fl("r9", "xyz") +
                ["add r10.xyz, r3, r4", "mul r10.xyz, r10, c217.z", "add r10.xyz, r10, -r8",
                 "add r10.xyz, r10, r10", "mul r10.xyz, r10, c218.w"] + fl("r10", "xyz") +
                ["add r10.xyz, r10, -c216.x",
                 "add r11.xyz, %s, -c217.w" % ("r3" if kind == 6 else "r4"),
                 "cmp r5.xyz, r11, r10, r9", "min r5.xyz, r5, c216.x"])
    if kind == 7:
        # b = 255 gives 255; else min(s 256 / (255 - b), 255).
        return (["add r8.xyz, c216.x, -r4", "max r9.xyz, r8, c217.y", "rcp r10.x, r9.x", "rcp r10.y, r9.y",
                 "rcp r10.z, r9.z", "mul r11.xyz, r3, c217.z", "mad r11.xyz, r11, r10, c216.z"] + fl("r11", "xyz") +
                ["min r11.xyz, r11, c216.x", "add r8.xyz, r8, -c216.y", "cmp r5.xyz, r8, r11, c216.x"])
    if kind == 8:
        # max(255 - (255 - s) 256 / (b + 1), 0).
        return (["add r8.xyz, c216.x, -r3", "mul r8.xyz, r8, c217.z", "add r9.xyz, r4, c217.y",
                 "rcp r10.x, r9.x", "rcp r10.y, r9.y", "rcp r10.z, r9.z", "mad r8.xyz, r8, r10, c216.z"] +
                fl("r8", "xyz") + ["add r5.xyz, c216.x, -r8", "max r5.xyz, r5, c217.x"])
    if kind == 9:
        return ["min r5.xyz, r3, r4"]
    if kind == 10:
        return ["max r5.xyz, r3, r4"]
    if kind == 11:
        # s^e with e = 2 (1 - b / 255) below 128, else 0.5 / (b / 255); in floats, cut to whole values.
        out = ["mul r8.xyz, r4, c216.w", "add r9.xyz, c217.y, -r8", "add r9.xyz, r9, r9",
               "max r10.xyz, r8, c216.w", "rcp r11.x, r10.x", "rcp r11.y, r10.y", "rcp r11.z, r10.z",
               "mul r11.xyz, r11, c216.y", "add r12.xyz, r4, -c217.w", "cmp r9.xyz, r12, r11, r9",
               "mul r8.xyz, r3, c216.w"]
        out += ["pow r5.%s, r8.%s, r9.%s" % (m, m, m) for m in "xyz"]
        out += ["mul r5.xyz, r5, c216.x"] + fl("r5", "xyz") + ["max r5.xyz, r5, c217.x", "min r5.xyz, r5, c216.x"]
        return out
    if kind == 13:
        return (["add r8.xyz, r3, r4", "mul r8.xyz, r8, c217.w", "mad r8.xyz, r3, -r4, r8", "add r8.xyz, r8, r8",
                 "mul r8.xyz, r8, c218.w"] + fl("r8", "xyz") + ["min r5.xyz, r8, c216.x"])
    raise ValueError(kind)


def blend(kind, pma):
    """The blend graph (sampler 1, texture coordinates 1) combined with the source by the ratio
    (c2.x: r = ratio x 256, whole, as the software blend counts it)."""
    out = ["ps_3_0", "; Blend kind %d%s." % (kind, ", premultiplied" if pma else ""),
           "def c216, 255, 0.5, 0.001, %s" % ONE_255,
           "def c217, 0, 1, 256, 128",
           "def c218, 65536, 0.0000152587890625, 0, 0.00390625",
           "dcl_texcoord0 v0.xy", "dcl_texcoord1 v1.xy", "dcl_2d s0", "dcl_2d s1",
           "texld r0, v0, s0", "texld r1, v1, s1"]
    out += whole("r0", "r0", "c216") + whole("r1", "r1", "c216")
    for src, dst in (("r0", "r3"), ("r1", "r4")):
        if pma:
            out += ["max r2.w, %s.w, c217.y" % src, "rcp r2.w, r2.w", "mul %s.xyz, %s, c216.x" % (dst, src),
                    "mad %s.xyz, %s, r2.w, c216.z" % (dst, dst)] + fl(dst, "xyz") + ["min %s.xyz, %s, c216.x" % (dst, dst)]
        else:
            out += ["mov %s.xyz, %s" % (dst, src)]

    def premultiply(reg, alpha):
        return ["mul %s.xyz, %s, %s" % (reg, reg, alpha), "mad %s.xyz, %s, c216.w, c216.z" % (reg, reg)] + fl(reg, "xyz")

    if kind in (14, 15):
        # a = Ba r / 256; Wt = Sa (256 - a); W2 = 256 a.
        out += ["mul r2.y, r1.w, c2.x", "mul r2.y, r2.y, c218.w"] + fl("r2", "y")
        out += ["add r2.z, c217.z, -r2.y", "mul r2.z, r2.z, r0.w", "mul r2.w, r2.y, c217.z",
                "add r6.w, r2.z, r2.w"]  # D
        if kind == 14:
            # colour (s Wt + b W2) / D, alpha D / 256.
            out += ["mul r5.xyz, r3, r2.z", "mad r5.xyz, r4, r2.w, r5", "max r7.w, r6.w, c217.y", "rcp r7.w, r7.w",
                    "mad r5.xyz, r5, r7.w, c216.z"] + fl("r5", "xyz")
            out += ["mul r5.w, r6.w, c218.w"] + fl("r5", "w")
        else:
            # E = D / 256; colour min((b a + s Sa) / E, 255), alpha E.
            out += ["mul r5.w, r6.w, c218.w"] + fl("r5", "w")
            out += ["mul r5.xyz, r4, r2.y", "mad r5.xyz, r3, r0.w, r5", "max r7.w, r5.w, c217.y", "rcp r7.w, r7.w",
                    "mad r5.xyz, r5, r7.w, c216.z"] + fl("r5", "xyz") + ["min r5.xyz, r5, c216.x"]
        if pma:
            out += premultiply("r5", "r5.w")
        # Nothing where the weights were 0.
        out += ["add r7.x, %s, -c216.y" % ("r6.w" if kind == 14 else "r5.w"), "cmp r5, r7.x, r5, c217.x"]
    elif kind == 16:
        # Alpha Sa + ((Ba Sa / 256 - Sa) r 255) / 65536; the colour kept.
        out += ["mul r2.y, r1.w, r0.w", "mul r2.y, r2.y, c218.w"] + fl("r2", "y")
        out += ["add r2.y, r2.y, -r0.w", "mul r2.y, r2.y, c2.x", "mul r2.y, r2.y, c216.x", "mul r2.y, r2.y, c218.y"]
        out += fl("r2", "y") + ["add r5.w, r0.w, r2.y"]
        if pma:
            out += ["mov r5.xyz, r3"] + premultiply("r5", "r5.w")
        else:
            out += ["mov r5.xyz, r0"]
    else:
        # Each channel from s towards F(s, b) by d = Ba r: s + (t - s) d / 65536.
        out += blend_operation(kind)
        out += ["mul r2.y, r1.w, c2.x", "add r5.xyz, r5, -r3", "mul r5.xyz, r5, r2.y", "mul r5.xyz, r5, c218.y"]
        out += fl("r5", "xyz") + ["add r5.xyz, r5, r3"]
        if pma:
            out += premultiply("r5", "r0.w")
        out += ["mov r5.w, r0.w"]
    out += ["mul oC0, r5, c216.w"]
    return "\n".join(out) + "\n"


def yuv_to_rgb(alpha_from_right):
    """Full-range BT.601 in 15 fraction bits, as the software conversion counts: luma in the
    blue channel of the source (sampler 0), U and V in the blue and green channels of the chroma
    graph (sampler 1). Rows (whole numbers): c1 the chroma layout (across, down) and the chroma
    graph's last column and row; c2 where the rectangle and the chroma graph start in their
    textures; c3 the picture's half width and the chroma graph's (alpha in the right halves);
    c4 both textures' sizes; c5 the reciprocals of the layout."""
    out = ["ps_3_0", "; YUV to RGB%s." % (", the alpha from the right halves" if alpha_from_right else ""),
           "def c216, 255, 0.5, 0.001, %s" % ONE_255,
           "def c217, 0, 1, 128, 0.000030517578125",
           "def c218, 58064, -11272, -23396, 45940",
           "def c219, 32768, 0, 0, 0",
           "dcl_texcoord0 v0.xy", "dcl_2d s0", "dcl_2d s1",
           "mul r2.xy, v0, c4.xy"] + fl("r2", "xy")

    def luma_chroma(shift):
        """r1.z luma, r4.yz V and U less 128, at the texel r2 (moved by the halves with shift)."""
        o = []
        if shift:
            o += ["add r2.x, r2.x, c3.x"]
        o += ["add r6.xy, r2, c216.y", "rcp r6.z, c4.x", "rcp r6.w, c4.y", "mul r6.xy, r6, r6.zwzw",
              "texld r1, r6, s0"] + whole("r1", "r1", "c216")
        if shift:
            o += ["add r2.x, r2.x, -c3.x"]
        o += ["add r3.xy, r2, -c2.xy", "mul r3.xy, r3, c5.xy"] + fl("r3", "xy")
        if shift:
            o += ["add r3.x, r3.x, c3.y"]
        o += ["min r3.xy, r3, c1.zwzw", "add r3.xy, r3, c2.zwzw", "add r3.xy, r3, c216.y", "rcp r6.z, c4.z",
              "rcp r6.w, c4.w", "mul r3.xy, r3, r6.zwzw", "texld r4, r3, s1"] + whole("r4", "r4", "c216")
        o += ["add r4.yz, r4, -c217.z"]
        return o

    out += luma_chroma(False)
    # Blue, green, red: 58064 u; -11272 u - 23396 v; 45940 v; plus luma x 32768, then / 32768.
    out += ["mul r7.x, r1.z, c219.x", "mul r5.z, r4.z, c218.x", "mul r5.y, r4.z, c218.y", "mad r5.y, r4.y, c218.z, r5.y",
            "mul r5.x, r4.y, c218.w", "add r5.xyz, r5, r7.x", "mul r5.xyz, r5, c217.w"] + fl("r5", "xyz")
    out += ["max r5.xyz, r5, c217.x", "min r5.xyz, r5, c216.x"]
    if alpha_from_right:
        out += luma_chroma(True)
        out += ["mul r7.x, r1.z, c219.x", "mad r5.w, r4.y, c218.w, r7.x", "mul r5.w, r5.w, c217.w"] + fl("r5", "w")
        out += ["max r5.w, r5.w, c217.x", "min r5.w, r5.w, c216.x"]
    else:
        out += ["mov r5.w, c216.x"]
    out += ["mul oC0, r5, c216.w"]
    return "\n".join(out) + "\n"


def resample(lanczos):
    """Scaling to a size of its own (no software counterpart: plain float arithmetic). c0 the
    source texture's width and height; texture coordinates 0 lie 1.5 texels (Lanczos-3: 0.5)
    before the source position x = u W - 0.5 across and 1.5 (2.5) down; the texels around it,
    clamped to the texture, are summed by the kernel's weights of their distances: cubic
    convolution with a = -0.5 over 4 x 4, or sin(pi t) sin(pi t / 3) 3 / (pi t)^2 over 6 x 6 with
    each axis' weights divided by their sum."""
    import math
    taps, first = (6, -2) if lanczos else (4, -1)
    out = ["ps_3_0",
           "; %s scaling." % ("Lanczos-3" if lanczos else "Bicubic"),
           "def c216, 1, 0.5, 0, 0.00000001",
           "def c217, %r, %r, 3, -3" % (math.pi, math.pi / 3),
           "def c218, 0, 2, 0, 0",
           "def c219, -1, 0, 1, 0",
           "def c220, 2, -5, 4, -1",
           "def c221, -1, 3, -3, 1",
           "def c222, 2, 1, 0, -1",
           "def c223, -2, -3, 0, 0",
           "def c215, %r, %r, %r, %r" % tuple(first + 0.5 + k for k in range(4)),
           "def c214, %r, %r, 0, 0" % (first + 4.5, first + 5.5),
           "dcl_texcoord0 v0.xy", "dcl_2d s0",
           # Position (r0), fraction (r1), whole part (r2).
           "mad r0.xy, v0, c0, %s" % ("c216.xx" if not lanczos else "c223.zw"),
           ]
    if lanczos:
        out += ["mov r3.x, c222.z", "mov r3.y, c218.y", "add r0.xy, r0, r3"]  # + (0, 2)
    out += ["frc r1.xy, r0", "add r2.xy, r0, -r1",
            "add r3.xy, c0, -c216.y"]  # the last texel centre, across and down
    # Weights across (r4, r5.xy) and down (r6, r7.xy).
    for axis, low, high in (("x", "r4", "r5"), ("y", "r6", "r7")):
        if not lanczos:
            out += ["mul r8.x, r1.%s, r1.%s" % (axis, axis), "mul r8.y, r8.x, r1.%s" % axis,
                    "mov %s, c218" % low, "mad %s, r1.%s, c219, %s" % (low, axis, low),
                    "mad %s, r8.x, c220, %s" % (low, low), "mad %s, r8.y, c221, %s" % (low, low),
                    "mul %s, %s, c216.y" % (low, low)]
            continue
        # sin(pi t) for t = f + 2 - k is sin(pi f) with the sign of (-1)^k; sin(pi t / 3) is taken
        # whole (pi t / 3 stays within -pi to pi).
        out += ["mul r8.x, r1.%s, c217.x" % axis, "sincos r9.xy, r8.x",
                "add r10, r1.%s, c222" % axis, "add r11.xy, r1.%s, c223" % axis, "mov r11.zw, c216.z"]
        for k in range(taps):
            reg, comp = ("r10", "xyzw"[k]) if k < 4 else ("r11", "xyzw"[k - 4])
            dst = low if k < 4 else high
            out += ["mul r8.x, %s.%s, c217.y" % (reg, comp), "sincos r12.xy, r8.x",
                    "mov %s.%s, r12.y" % (dst, comp)]
        out += ["mul %s, %s, r9.y" % (low, low), "mul %s.xy, %s, r9.y" % (high, high),
                "mul %s, %s, c217.zwzw" % (low, low), "mul %s.xy, %s, c217.zwzw" % (high, high),
                "mul r10, r10, c217.x", "mul r10, r10, r10", "mul r11.xy, r11, c217.x", "mul r11.xy, r11, r11"]
        for k in range(taps):
            reg, comp = ("r10", "xyzw"[k]) if k < 4 else ("r11", "xyzw"[k - 4])
            dst = low if k < 4 else high
            out += ["rcp r12.x, %s.%s" % (reg, comp), "mul r12.x, %s.%s, r12.x" % (dst, comp),
                    "add r12.y, %s.%s, -c216.w" % (reg, comp),
                    "cmp %s.%s, r12.y, r12.x, c216.x" % (dst, comp)]
        out += ["dp4 r8.x, %s, c216.xxxx" % low, "add r8.x, r8.x, %s.x" % high, "add r8.x, r8.x, %s.y" % high,
                "rcp r8.x, r8.x", "mul %s, %s, r8.x" % (low, low), "mul %s.xy, %s, r8.x" % (high, high)]
    # Texel centres across (r13, r14.xy) and down (r15, r16.xy), clamped, as coordinates.
    out += ["rcp r8.x, c0.x", "rcp r8.y, c0.y"]
    for axis, low, high, scale in (("x", "r13", "r14", "r8.x"), ("y", "r15", "r16", "r8.y")):
        last = "r3.%s" % axis
        out += ["add %s, r2.%s, c215" % (low, axis), "max %s, %s, c216.y" % (low, low),
                "min %s, %s, %s" % (low, low, last), "mul %s, %s, %s" % (low, low, scale)]
        if taps > 4:
            out += ["add %s.xy, r2.%s, c214" % (high, axis), "max %s.xy, %s, c216.y" % (high, high),
                    "min %s.xy, %s, %s" % (high, high, last), "mul %s.xy, %s, %s" % (high, high, scale)]
    out += ["mov r17, c216.z", "mov r18.zw, c216.z"]

    def pick(low, high, k):
        return "%s.%s" % (low, "xyzw"[k]) if k < 4 else "%s.%s" % (high, "xyzw"[k - 4])

    for j in range(taps):
        out += ["mov r18.y, %s" % pick("r15", "r16", j)]
        for i in range(taps):
            out += ["mov r18.x, %s" % pick("r13", "r14", i), "texld r19, r18, s0",
                    "mul r20.x, %s, %s" % (pick("r4", "r5", i), pick("r6", "r7", j)),
                    "mad r17, r19, r20.x, r17"]
    out += ["mov_sat oC0, r17"]
    return "\n".join(out) + "\n"


def sources():
    s = {"Mono": mono(), "Invert": invert(False), "Invert_PMA": invert(True), "Level": level(False),
         "Level_PMA": level(True),
         "Gauss_08Pixel_PS": gauss(4), "Gauss_16Pixel_PS": gauss(8), "Gauss_32Pixel_PS": gauss(16)}
    for pma, suffix in enumerate(("", "_PMA")):
        s["Hsb_RGB_TO_HSB" + suffix] = hsb_first(pma)
        s["Hsb_HSB_TO_RGB" + suffix] = hsb_second(pma)
        s["Hsb_HSB_HLOCK" + suffix] = hsb_lock(pma)
    for divisor in (2, 4, 8):
        s["DownScaleX%d" % divisor] = down_scale(divisor)
    for pma, suffix in enumerate(("", "_PMA")):
        for fill, fill_name in enumerate(("", "Fill")):
            for greater, compare in enumerate(("Less", "Greater")):
                s["BrightClip%s%s%s" % (fill_name, compare, suffix)] = bright_clip(fill, greater, pma)
    for pma, suffix in enumerate(("", "_PMA")):
        s["GradientMap" + suffix] = gradient_map(pma)
        s["GradientMapRev" + suffix] = gradient_map(pma)
    s["RGBAMix_Base"] = s["RGBAMix_Base_PMA"] = rgba_mix()
    s["BrightnessScale"] = brightness_scale(False)
    s["BrightnessScale_PMA"] = brightness_scale(True)
    s["PremultipliedAlpha"] = premultiplied_alpha()
    s["InterpolatedAlpha"] = interpolated_alpha()
    for pma, suffix in enumerate(("", "_PMA")):
        s["Replacement" + suffix] = replacement(pma)
        s["TwoColor" + suffix] = two_color(pma)
    s["Bicubic"] = resample(False)
    s["Lanczos3"] = resample(True)
    s["Y2uv1ToRgb"] = yuv_to_rgb(False)
    s["Y2uv1ToRgb_RRA"] = yuv_to_rgb(True)
    for kind, name in BLEND_NAMES.items():
        for pma, suffix in enumerate(("", "_PMA")):
            s["BasBF_%s%s" % (name, suffix)] = blend(kind, pma)
    return s


def main():
    for name, text in sources().items():
        with open(os.path.join(HERE, name + ".asm"), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
