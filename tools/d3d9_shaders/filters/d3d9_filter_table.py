"""Packs the Direct3D 9 filter shaders (token streams assembled from the .asm sources beside
them, see write_sources.py) as the layer's embedded-block text of a code table: entry 0 holds the
names (each ended by a zero byte), entry i + 1 the shader named i-th. A name without a token
stream here ships empty; its filter is logged and skipped.

usage: d3d9_filter_table.py <output .inc>"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shader_emitter"))
import pack  # noqa: E402

BLENDS = ["Normal", "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn", "Darken", "Lighten",
          "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh", "Multiple_AOnly"]
PMA_PAIRS = ["Invert", "Level", "TwoColor", "Replacement", "BrightnessScale", "GradientMap", "GradientMapRev",
             "BrightClipLess", "BrightClipFillLess", "BrightClipGreater", "BrightClipFillGreater",
             "Hsb_RGB_TO_HSB", "Hsb_HSB_TO_RGB", "Hsb_HSB_HLOCK", "RGBAMix_Base"]

NAMES = (["Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
          "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso", "PremultipliedAlpha.pso",
          "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
          "Bicubic.pso", "Lanczos3.pso"]
         + ["%s%s.pso" % (name, suffix) for name in PMA_PAIRS for suffix in ("", "_PMA")]
         + ["BasBF_%s%s.pso" % (name, suffix) for suffix in ("", "_PMA") for name in BLENDS]
         + ["RGBAMix_S%sS%sS%sB%s%s.pso" % (rgb[0], rgb[1], rgb[2], a, suffix) for rgb in ("RRR", "GGG", "BBB", "RGB")
            for a in "RGBA" for suffix in ("", "_PMA")])


def code_table():
    names = b"".join(name.encode("ascii") + b"\0" for name in NAMES)
    blocks = [names]
    for name in NAMES:
        path = os.path.join(HERE, name)
        blocks.append(open(path, "rb").read() if os.path.exists(path) else b"")
    return struct.pack("<%dH" % len(blocks), *(len(e) for e in blocks)) + b"".join(blocks)


def main(out_path):
    count = len(NAMES) + 1
    pack.include_write(out_path, "tools/d3d9_shaders/filters/d3d9_filter_table.py",
                       ["The filter code table (%d little-endian 16-bit sizes; the names, then the shaders) as" % count,
                        "the layer's embedded-block text."],
                       "inline constexpr int kD3D9FilterCodeCount = %d;\n" % count, "kD3D9FilterCodeText",
                       pack.embedded_text(code_table()))


if __name__ == "__main__":
    main(sys.argv[1])
