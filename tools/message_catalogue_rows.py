#!/usr/bin/python3
"""Turns the message catalogue table into C++ rows.

Usage: message_catalogue_rows.py TABLE.tsv OUTPUT_DIR

The table has a header line "row<TAB>japanese<TAB>english" and one line per row: its
number (1, 2, 3 ... in order), the Japanese key and the English text. Inside a text, \\n is
a line feed, \\r a carriage return and \\\\ one backslash; nothing else is escaped.

Writes two files, both pure ASCII so that no compiler's source-charset setting can alter
a key:
  message_catalogue_rows.inc       {u"key", u"english"}, per row, every non-ASCII
                                   character as a universal character name;
  message_catalogue_rows_utf8.inc  {"key", "english"}, per row, as UTF-8 bytes encoded
                                   by Python's codecs (octal escapes), for the tests.
"""
import os
import sys

HEADER = "row\tjapanese\tenglish"
UNESCAPES = {"n": "\n", "r": "\r", "\\": "\\"}


class TableError(Exception):
    pass


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text) or text[i + 1] not in UNESCAPES:
                raise TableError(f"{where}: unknown escape at column {i + 1}")
            out.append(UNESCAPES[text[i + 1]])
            i += 2
            continue
        if ord(c) < 0x20:
            raise TableError(f"{where}: raw control character U+{ord(c):04X}")
        out.append(c)
        i += 1
    return "".join(out)


def read_table(path):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or lines[0].rstrip("\r") != HEADER:
        raise TableError(f"{path}: the first line must be the header {HEADER!r}")
    rows = []
    seen = {}
    for number, line in enumerate(lines[1:], start=1):
        where = f"{path}:{number + 1}"
        fields = line.split("\t")
        if len(fields) != 3:
            raise TableError(f"{where}: {len(fields)} fields, not 3")
        if fields[0] != str(number):
            raise TableError(f"{where}: row number {fields[0]!r}, expected {number}")
        key = unescape(fields[1], where)
        english = unescape(fields[2], where)
        if not key or not english:
            raise TableError(f"{where}: empty text")
        if key in seen:
            raise TableError(f"{where}: the key of row {seen[key]} again")
        seen[key] = number
        rows.append((number, key, english))
    return rows


ASCII_ESCAPES = {'"': '\\"', "\\": "\\\\", "?": "\\?", "\n": "\\n", "\r": "\\r"}  # "\?": no trigraph can form


def literal(prefix, codes, escape_non_ascii):
    out = [prefix + '"']
    for code in codes:
        c = chr(code)
        if c in ASCII_ESCAPES:
            out.append(ASCII_ESCAPES[c])
        elif code < 0x80:
            out.append(c)
        else:
            out.append(escape_non_ascii(code))
    out.append('"')
    return "".join(out)


def wide_literal(text):
    return literal("u", (ord(c) for c in text), lambda code: f"\\u{code:04X}" if code < 0x10000 else f"\\U{code:08X}")


def utf8_literal(text):
    # Octal escapes: a hexadecimal one would run on into a following letter or digit.
    return literal("", text.encode("utf-8"), lambda byte: f"\\{byte:03o}")


def write_if_changed(path, text):
    text.encode("ascii")
    try:
        with open(path, encoding="ascii", newline="") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(text)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    table, out_dir = argv[1], argv[2]
    try:
        rows = read_table(table)
    except TableError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    banner = f"// Generated from {os.path.basename(table)} by message_catalogue_rows.py; do not edit.\n"
    wide = [banner] + [f"/* {n} */ {{{wide_literal(k)}, {wide_literal(e)}}},\n" for n, k, e in rows]
    narrow = [banner] + [f"/* {n} */ {{{utf8_literal(k)}, {utf8_literal(e)}}},\n" for n, k, e in rows]
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, "message_catalogue_rows.inc"), "".join(wide))
    write_if_changed(os.path.join(out_dir, "message_catalogue_rows_utf8.inc"), "".join(narrow))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
