"""The channel-mix pixel shaders that pick whole channels, written as shader-model-2 token streams
here (the picks are four moves, too plain for the assembler's round trip to be worth a file per
shader):

- the named shaders "RGBAMix_S<r>S<g>S<b>B<a>[_PMA].pso": red, green and blue from channels of
  the source (sampler 0, texture coordinates 0), alpha from a channel of the blend graph
  (sampler 1, texture coordinates 1); written beside this script as sources and token streams,
  which the filter code table ships and a test assembles again;
- the indexed block: entry pma + 2 (a + 4 (b + 4 (g + 4 r))) (512 entries) picks every output
  channel from the source alone; 512 little-endian 16-bit sizes, then the entries' code, as the
  layer's embedded-block text.

Premultiplied pictures keep their channels as they are, so both forms of a pick are one shader.

usage: rgba_mix_shaders.py            writes the named shaders' sources and token streams
       rgba_mix_shaders.py <out.inc>  writes the indexed block"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shader_emitter"))
import pack  # noqa: E402

LETTERS = "RGBA"
COMPONENTS = "xyzw"

# Register-type bits of a parameter token: temporary, input texture coordinate, sampler, output colour.
TEMP, TEXCOORD, SAMPLER, COLOUR_OUT = 0x80000000, 0xB0000000, 0xA0000000 | 0x0800, 0x80000000 | 0x0800
IDENTITY = 0xE4 << 16


def op(code, *params):
    return [code | len(params) << 24] + list(params)


def dst(kind, number, mask):
    return kind | number | mask << 16


def picks_shader(picks):
    """Each output channel k of picks: (sampler 0 or 1, source channel 0-3). Returns (source text,
    token bytes)."""
    samplers = sorted({s for s, _ in picks})
    text = ["ps_2_0", "; Channels picked: " + ", ".join("%s of %s" % (LETTERS[c], "the source" if s == 0 else
                                                                        "the blend graph") for s, c in picks) + "."]
    tokens = [0xFFFF0200]
    for s in samplers:
        text.append("dcl t%d.xy" % s)
        tokens += op(0x1F, 0x80000000, dst(TEXCOORD, s, 0x3))
    for s in samplers:
        text.append("dcl_2d s%d" % s)
        tokens += op(0x1F, 0x90000000, dst(SAMPLER, s, 0xF))
    for s in samplers:
        text.append("texld r%d, t%d, s%d" % (s, s, s))
        tokens += op(0x42, dst(TEMP, s, 0xF), TEXCOORD | s | IDENTITY, SAMPLER | s | IDENTITY)
    for k, (s, c) in enumerate(picks):
        text.append("mov r2.%s, r%d.%s" % (COMPONENTS[k], s, COMPONENTS[c]))
        tokens += op(0x01, dst(TEMP, 2, 1 << k), TEMP | s | (c * 0x55) << 16)
    text.append("mov oC0, r2")
    tokens += op(0x01, dst(COLOUR_OUT, 0, 0xF), TEMP | 2 | IDENTITY)
    tokens.append(0x0000FFFF)
    return "\n".join(text) + "\n", struct.pack("<%dI" % len(tokens), *tokens)


def named():
    """{file stem: picks} of the named shaders."""
    out = {}
    for rgb in ("RRR", "GGG", "BBB", "RGB"):
        for a in LETTERS:
            picks = [(0, LETTERS.index(ch)) for ch in rgb] + [(1, LETTERS.index(a))]
            for suffix in ("", "_PMA"):
                out["RGBAMix_S%sS%sS%sB%s%s" % (rgb[0], rgb[1], rgb[2], a, suffix)] = picks
    return out


def indexed_block():
    entries = []
    for index in range(512):
        a, b, g, r = (index >> 1) & 3, (index >> 3) & 3, (index >> 5) & 3, (index >> 7) & 3
        entries.append(picks_shader([(0, r), (0, g), (0, b), (0, a)])[1])
    return struct.pack("<512H", *(len(e) for e in entries)) + b"".join(entries)


def main(argv):
    if len(argv) > 1:
        pack.include_write(argv[1], "tools/d3d9_shaders/filters/rgba_mix_shaders.py",
                           ["The channel mix's indexed shaders (512 little-endian 16-bit sizes, then the code) as",
                            "the layer's embedded-block text."],
                           "inline constexpr int kD3D9RgbaMixCodeCount = 512;\n", "kD3D9RgbaMixCodeText",
                           pack.embedded_text(indexed_block()))
        return
    for stem, picks in named().items():
        text, code = picks_shader(picks)
        with open(os.path.join(HERE, stem + ".asm"), "w") as f:
            f.write(text)
        with open(os.path.join(HERE, stem + ".pso"), "wb") as f:
            f.write(code)


if __name__ == "__main__":
    main(sys.argv)
