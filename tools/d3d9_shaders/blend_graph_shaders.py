"""Writes the variant-0 sources of the standard pixel shaders that draw with a blend graph (types
0-2, files "ps_blend1" to "ps_blend3"): each runs, stage by stage, the texture-stage program the
back end gives the fixed-function pipeline for that case (diffuse colour and alpha in use), so
that both draw one picture. Run it after changing a rule, then alpha_check_variants.py, then
assemble the written sources (assemble.cpp).

What the shaders read: the blend texture from sampler 0 with texture coordinates 0, the graph's
texture from sampler 1 with texture coordinates 1, the diffuse colour, the specular colour
(white in the batch), c0 = (0, 0.5, 1, 2), c5 the texture factor (blue, green, red, alpha), and
for the border type c6 = (the scale of the border alpha, the signed offset added to the blend
texel's alpha, 0, 0), which the back end writes with the factor.

Kind 1 has no stage program with a blend graph; its shaders draw what kind 0 draws, then move
the colour toward white by the inverse of its alpha as kind 1 does without a blend graph."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Arguments: diffuse, current, texture, factor, specular; complement and alpha-replicate bits.
D, C, T, TF, SP = "D", "C", "T", "TF", "SP"
COMP, REP = 0x10, 0x20


def arg(name, flags=0):
    return (name, flags)


def sel1(a):
    return ("sel1", a, None)


def sel2(b):
    return ("sel2", None, b)


def mod(a, b, scale=1):
    return ("mod%d" % scale, a, b)


def add(a, b):
    return ("add", a, b)


def sub(a, b):
    return ("sub", a, b)


def blend_factor(a, b):
    return ("lerpf", a, b)


def blend_current(a, b):
    return ("lerpc", a, b)


class Stage:
    def __init__(self, colour, alpha, texture=None):
        self.colour, self.alpha, self.texture = colour, alpha, texture


def program(kind, graph, opaque):
    """The stages of a blend-graph program with the diffuse colour and alpha in use; `opaque` the
    case of a texture without alpha. Each stage names the texture it samples: "B" the blend
    texture, "X" the graph's."""
    complemented = kind in (2, 5)
    quad = kind in (3, 6)
    premultiplied = kind >= 4
    tk = arg(T, COMP) if complemented else arg(T)
    ck = arg(C, COMP) if complemented else arg(C)
    p = Stage(mod(arg(C), arg(D, REP)), sel1(arg(C)))
    draw_colour = mod(arg(T), arg(D), 4) if quad else mod(tk, arg(D))
    s = []
    if graph == 0:
        if quad:
            for op, texture in ((sel1(arg(T)), "B"), (sub(arg(C), arg(T)), "X"), (mod(arg(C), arg(TF)), None),
                                (add(arg(C), arg(T)), "X")):
                s.append(Stage(op, op, texture))
            s.append(Stage(mod(arg(C), arg(D), 4), mod(arg(C), arg(D))))
            if kind == 6:
                s.append(p)
        else:
            s.append(Stage(sel1(arg(T)), sel1(arg(T)), "B"))
            s.append(Stage(blend_factor(arg(C), arg(T)), blend_factor(arg(C), arg(T)), "X"))
            s.append(Stage(mod(ck, arg(D)), mod(arg(C), arg(D))))
            if premultiplied:
                s.append(p)
    elif graph == 1:
        # Stage 0's alpha and stage 1's alpha scale come from c6 (see the module text).
        s.append(Stage(sel2(arg(D)), ("border", None, None), "B"))
        last = mod(arg(C), arg(D, REP)) if premultiplied else sel1(arg(C))
        if opaque:
            s.append(Stage(draw_colour, mod(arg(C), arg(D)), "X"))
            if premultiplied:
                s.append(p)
        else:
            s.append(Stage(sel1(arg(C)), mod(arg(SP), arg(C))))
            s.append(Stage(draw_colour, mod(arg(T), arg(C)), "X"))
            s.append(Stage(last, mod(arg(D), arg(C))))
        s[1].alpha = ("scaled",) + s[1].alpha[1:]
    else:
        if kind in (0, 4):
            s.append(Stage(mod(arg(T), arg(D, REP)) if kind == 4 else sel1(arg(T)), sel1(arg(T)), "X"))
            s.append(Stage(sel1(arg(C)), mod(arg(C), arg(T)), "B"))
            s.append(Stage(mod(arg(C), arg(D)), mod(arg(C), arg(D))))
        elif complemented:
            s.append(Stage(sel1(arg(T)), sel1(arg(T)), "X"))
            s.append(Stage(sel1(arg(C)), mod(arg(C), arg(T)), "B"))
            s.append(Stage(mod(ck, arg(D)), mod(arg(C), arg(D))))
            if kind == 5:
                s.append(p)
        else:
            s.append(Stage(sel1(arg(T)), sel1(arg(T)), "X"))
            s.append(Stage(sel1(arg(C)), mod(arg(C), arg(T)), "B"))
            s.append(Stage(mod(arg(C), arg(D), 4), mod(arg(C), arg(D))))
            if kind == 6:
                s.append(p)
    return s


def colour_ignored(stages, graph, opaque):
    """The changes the back end makes to a program when the graph's colour is to be ignored."""
    if graph == 0:
        stages[0].colour = sel1(arg(D))
        stages[1].colour = sel1(arg(C))
        if len(stages) == 3:
            stages[2].colour = sel1(arg(C))
    elif graph == 1:
        d = stages[1 if opaque else 2]
        op, a1, a2 = d.colour
        if op == "sel1" and a1[0] == T:
            d.colour = (op, (C, a1[1]), a2)
        elif a1 is not None and a1 == arg(T) and op.startswith("mod"):
            d.colour = sel2(a2)
    else:
        op, a1, a2 = stages[0].colour
        stages[0].colour = (op, arg(D), a2)


class Emitter:
    def __init__(self):
        self.lines = []
        self.uses_specular = False
        self.uses_factor = False

    def source(self, a, channel, texel, temp):
        """A register expression of argument `a` for the colour ("rgb") or alpha ("a") channel."""
        name, flags = a
        reg = {D: "v0", C: "r0", T: texel, TF: "r6", SP: "v1"}[name]
        if name == T:
            assert texel, "a stage without a texture reads one"
        if name == SP:
            self.uses_specular = True
        if name == TF:
            self.uses_factor = True
        if flags & REP or channel == "a":
            reg = reg + ".a"
        if flags & COMP:
            mask = ".a" if channel == "a" else ".rgb"
            self.lines.append("add %s%s, c0.z, -%s" % (temp, mask, reg))
            return temp
        return reg

    def operation(self, op, a1, a2, channel, texel):
        mask = ".a" if channel == "a" else ".rgb"
        out = "r3" + mask
        kind = op[0]
        if kind == "border":
            self.lines.append("add %s, r1.a, c6.y" % out)
            return
        x = self.source(a1, channel, texel, "r4") if a1 is not None else None
        y = self.source(a2, channel, texel, "r5") if a2 is not None else None
        if kind == "sel1":
            self.lines.append("mov %s, %s" % (out, x))
        elif kind == "sel2":
            self.lines.append("mov %s, %s" % (out, y))
        elif kind.startswith("mod"):
            self.lines.append("mul %s, %s, %s" % (out, x, y))
            for _ in range({"mod1": 0, "mod2": 1, "mod4": 2}[kind]):
                self.lines.append("mul %s, r3, c0.w" % out)
        elif kind == "scaled":
            self.lines.append("mul %s, %s, %s" % (out, x, y))
            self.lines.append("mul %s, r3, c6.x" % out)
        elif kind == "add":
            self.lines.append("add %s, %s, %s" % (out, x, y))
        elif kind == "sub":
            self.lines.append("add %s, %s, -%s" % (out, x, y))
        elif kind == "lerpf":
            self.uses_factor = True
            self.lines.append("lrp %s, r6.a, %s, %s" % (out, x, y))
        elif kind == "lerpc":
            self.lines.append("lrp %s, r0.a, %s, %s" % (out, x, y))
        else:
            raise ValueError(kind)

    def stage(self, s):
        texel = {"B": "r1", "X": "r2", None: None}[s.texture]
        self.operation(s.colour, s.colour[1], s.colour[2], "rgb", texel)
        self.operation(s.alpha, s.alpha[1], s.alpha[2], "a", texel)
        self.lines.append("mov_sat r0, r3")


TYPE_TEXT = {0: "a blend graph of type 0 (the ratio is the texture factor's alpha)",
             1: "a blend graph of type 1 (the border: c6 holds the alpha scale and offset)",
             2: "a blend graph of type 2"}


def source(kind, graph, ignore_colour, opaque):
    stages = program(0 if kind == 1 else kind, graph, opaque)
    if ignore_colour:
        colour_ignored(stages, graph, opaque)
    e = Emitter()
    for s in stages:
        e.stage(s)
    if kind == 1:
        e.lines.append("lrp r0.rgb, r0.a, r0, c0.z")
    text = "The textured 2D pixel shader of stage-program kind %d with %s" % (kind, TYPE_TEXT[graph])
    if ignore_colour:
        text += ", the texture colour ignored"
    if opaque:
        text += ", the texture taken as opaque"
    head = ["ps_2_0", "; " + text + ".", "; c0 = (0, 0.5, 1, 2)."]
    head += ["dcl t0.xy", "dcl t1.xy", "dcl v0"]
    if e.uses_specular:
        head.append("dcl v1")
    head += ["dcl_2d s0", "dcl_2d s1", "texld r1, t0, s0", "texld r2, t1, s1"]
    if opaque:
        head.append("mov r2.a, c0.z")
    if e.uses_factor:
        head += ["mov r6.r, c5.z", "mov r6.g, c5.y", "mov r6.b, c5.x", "mov r6.a, c5.w"]
    head.append("mov r0, v0")
    return "\n".join(head + e.lines + ["mov oC0, r0"]) + "\n"


def main():
    for graph in range(3):
        for kind in range(7):
            for ignore_colour in range(2):
                for opaque in range(2):
                    name = "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach0.asm" % (graph + 1, kind, ignore_colour, opaque)
                    with open(os.path.join(HERE, name), "w") as f:
                        f.write(source(kind, graph, ignore_colour, opaque))


if __name__ == "__main__":
    main()
