"""The 3D code table as the build packs it, each shader walked by the filter table's walker
(instruction lengths against their operands, program and container sizes, temporaries used
against those declared), and the family of each entry. The test decodes the packed table with
the layer's own decoders and checks them.

usage: dxbc_3d_table.py <output .inc>"""
import os
import sys

import oracle_table
from dxbc_filter_table import check

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "shader_emitter"))
import d3d11_3d_shaders as table  # noqa: E402
import pack  # noqa: E402


def main(out_path):
    entries = table.build()
    text = pack.embedded_text(table.base.code_table(entries))
    families = [name for name, count in table.LAYOUT for _ in range(count)]
    rows = []
    for family, blob in zip(families, entries):
        count, used, declared = check(blob) if blob else (0, 0, 0)
        rows.append('    {"%s", %d, %d, %d, %d},' % (family, len(blob), count, used, declared))
    lines = ["const char k3DTableText[] ="]
    lines += ['    "%s"' % text[i:i + 100] for i in range(0, len(text), 100)]
    lines[-1] += ";"
    out = "\n".join(lines) + "\n"
    out += ("struct Shader3DTableRow {\n    const char* family;\n    int size, instructions, temporariesUsed, "
            "temporariesDeclared;\n};\nconst Shader3DTableRow k3DTableRows[] = {\n" + "\n".join(rows) + "\n};\n")
    oracle_table.write(out_path, out)


if __name__ == "__main__":
    main(sys.argv[1])
