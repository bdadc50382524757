"""The filter code table as the build packs it, and what a walker of its own finds in each
shader: whether every instruction's length agrees with its operands (each operand token read by
its own fields: components, index dimension and representation, immediates), whether the
program's length word and the container's sizes agree, and the temporaries used against those
declared. The test decodes the packed table with the layer's own decoders and checks them.

usage: dxbc_filter_table.py <output .inc>"""
import os
import struct
import sys

import oracle_table

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "shader_emitter"))
import d3d11_filter_shaders as filters  # noqa: E402
import pack  # noqa: E402

TEMP, IMMEDIATE32, NULL = 0, 4, 13
DCL_RESOURCE, DCL_INPUT_PS_SIV, DCL_OUTPUT_SIV, DCL_TEMPS = 88, 100, 103, 104


def operand(tokens, at, temps):
    """The index after the operand at `at`; records the temporaries it names."""
    head = tokens[at]
    at += 1
    if head >> 31:
        at += 1  # one extended operand token
    kind = (head >> 12) & 0xFF
    components = {0: 0, 1: 1, 2: 4}[head & 3]
    if kind == IMMEDIATE32:
        return at + components
    dimension = (head >> 20) & 3
    for i in range(dimension):
        representation = (head >> (22 + 3 * i)) & 7
        if representation not in (0, 3):  # immediate, or immediate plus a register's value
            raise ValueError("index representation %d" % representation)
        if kind == TEMP and i == 0:
            temps.add(tokens[at])
        at += 1
        if representation == 3:
            at = operand(tokens, at, temps)
    return at


def walk(shdr):
    """(instruction count, highest temporary + 1, declared temporaries); raises on a mismatch."""
    version, length = struct.unpack_from("<II", shdr)
    if version >> 16 not in (0, 1) or length * 4 != len(shdr):  # pixel or vertex
        raise ValueError("program header")
    tokens = struct.unpack_from("<%dI" % length, shdr)
    at, count, declared, temps = 2, 0, 0, set()
    while at < length:
        opcode, size = tokens[at] & 0x7FF, (tokens[at] >> 24) & 0x7F
        if size == 0 or at + size > length:
            raise ValueError("instruction length")
        end, cursor = at + size, at + 1
        if opcode == DCL_TEMPS:
            declared, cursor = tokens[cursor], cursor + 1
        elif opcode in (DCL_RESOURCE, DCL_INPUT_PS_SIV, DCL_OUTPUT_SIV):
            cursor = operand(tokens, cursor, temps) + 1  # then the return type or system value
        else:
            while cursor < end:
                cursor = operand(tokens, cursor, temps)
        if cursor != end:
            raise ValueError("operands of opcode %d" % opcode)
        at, count = end, count + 1
    return count, max(temps, default=-1) + 1, declared


def check(blob):
    if blob[:4] != b"DXBC" or struct.unpack_from("<I", blob, 24)[0] != len(blob):
        raise ValueError("container")
    chunks = {}
    for offset in struct.unpack_from("<%dI" % struct.unpack_from("<I", blob, 28)[0], blob, 32):
        code, size = struct.unpack_from("<4sI", blob, offset)
        chunks[code] = blob[offset + 8:offset + 8 + size]
    return walk(chunks[b"SHDR"])


def main(out_path):
    entries = filters.build()
    text = pack.embedded_text(filters.code_table(entries))
    rows = []
    for name, blob in zip(filters.NAMES, entries):
        count, used, declared = check(blob) if blob else (0, 0, 0)
        rows.append('    {"%s", %d, %d, %d, %d},' % (name, len(blob), count, used, declared))
    lines = ["const char kFilterTableText[] ="]
    lines += ['    "%s"' % text[i:i + 100] for i in range(0, len(text), 100)]
    lines[-1] += ";"
    out = "\n".join(lines) + "\n"
    out += ("struct FilterTableRow {\n    const char* name;\n    int size, instructions, temporariesUsed, "
            "temporariesDeclared;\n};\nconst FilterTableRow kFilterTableRows[] = {\n" + "\n".join(rows) + "\n};\n")
    oracle_table.write(out_path, out)


if __name__ == "__main__":
    main(sys.argv[1])
