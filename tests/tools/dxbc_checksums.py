"""The project's DXBC emitter over containers that Wine's compiler made: the hash it computes
for each, whether it rebuilds each container byte for byte from its chunks, and the hash of
each with one body byte changed. The test compares them with the hashes the containers carry.

usage: dxbc_checksums.py <output .inc>"""
import os
import struct
import sys

import oracle_table

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "shader_emitter"))
import dxbc  # noqa: E402

DATA = os.path.join(here, "..", "data", "dxbc")


def chunks(blob):
    count = struct.unpack_from("<I", blob, 28)[0]
    out = []
    for offset in struct.unpack_from("<%dI" % count, blob, 32):
        code, size = struct.unpack_from("<4sI", blob, offset)
        out.append((code, blob[offset + 8:offset + 8 + size]))
    return out


def main(out_path):
    rows = []
    for name in sorted(os.listdir(DATA)):
        if not name.endswith(".dxbc"):
            continue
        blob = oracle_table.read(os.path.join(DATA, name))
        changed = bytearray(blob)
        changed[-5] ^= 1
        hashes = dxbc.checksum(blob) + dxbc.checksum(bytes(changed))
        rebuilt = 1 if dxbc.container(chunks(blob)) == blob else 0
        rows.append('    {"%s", {%s}, %d},' % (name, ", ".join("0x%08xu" % h for h in hashes), rebuilt))
    text = ("struct DxbcChecksumRow {\n    const char* file;\n    unsigned hashes[8];  // as is, then one byte changed\n"
            "    int rebuilt;\n};\nconst DxbcChecksumRow kDxbcChecksumRows[] = {\n" + "\n".join(rows) + "\n};\n")
    oracle_table.write(out_path, text)


if __name__ == "__main__":
    main(sys.argv[1])
