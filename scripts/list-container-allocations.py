#!/usr/bin/python3
"""Lists the standard containers' allocations that no handler of std::bad_alloc covers.

A std::vector or std::string that cannot grow throws std::bad_alloc; outside a handler that ends
the program, where the step usually has a failure of its own (it returns -1, logs its line, shows
its box). This lists, under src/mxlib/, src/runtime/ and src/platform/ (or the paths given),
every line that constructs a container with content or grows one (resize, reserve, push_back,
emplace_back, assign, append, insert, +=, a copy by =) outside a `try` block whose handlers catch
std::bad_alloc, std::exception or `...`, with a count per file and a total.

It is a heuristic read of the text, not of the types: names are taken from declarations in the
file, its own header and the project headers it includes; a CamelCase name after a container type
is taken for a function returning one, not a variable.

A line that stays on purpose carries `// alloc-ok: <why>` at its end or on the comment line just
above it; a file whose every remaining allocation stays for one reason carries one comment line
`// alloc-ok-file: <why>`. Such lines are counted apart.

Usage: scripts/list-container-allocations.py [--summary] [--ok] [--reasons] [paths...]
  --summary  per-file counts and the total only
  --ok       list the annotated lines too
  --reasons  each file's reasons for what stays, with their counts
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
DEFAULT_PATHS = ["src/mxlib", "src/runtime", "src/platform"]

CONTAINERS = [
    "vector", "basic_string", "string", "u16string", "u32string", "u8string", "wstring", "deque",
    "list", "forward_list", "map", "multimap", "set", "multiset", "unordered_map", "unordered_set",
    "unordered_multimap", "unordered_multiset", "ostringstream", "stringstream",
]
# Methods that only containers have here: flagged whatever the receiver's name.
GROW_ALWAYS = ["push_back", "emplace_back", "push_front", "emplace_front", "reserve"]
# Methods shared with other classes: flagged on a known container's name only.
GROW_KNOWN = ["resize", "assign", "append", "insert", "emplace", "insert_or_assign", "try_emplace",
              "substr"]
OK_MARK = "alloc-ok:"
FILE_MARK = "alloc-ok-file:"


def blank_comments_and_literals(text):
    """The text with comments and string/char literals replaced by blanks, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == "R" and re.match(r'R"([^(\s]*)\(', text[i:i + 20]) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_") or text[i - 2:i] in ("u8",) or text[i - 1] in "uUL"):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('R"' + "".join(ch if ch == "\n" else " " for ch in text[i + 2:j - 1]) + '"')
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()) and i + 1 < n and text[i + 1].isalnum():
                out.append(c)  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            closed = j < n and text[j] == c
            j += 1 if closed else 0
            out.append(c + " " * (j - i - 2 if closed else j - i - 1) + (c if closed else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def skip_template(code, i):
    """Index just past the balanced <...> starting at code[i] == '<'."""
    depth = 0
    while i < len(code):
        if code[i] == "<":
            depth += 1
        elif code[i] == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif code[i] in ";{}":
            return i
        i += 1
    return i


def type_pattern(aliases):
    names = ["std::" + c for c in CONTAINERS] + sorted(aliases)
    return re.compile(r"(?<![\w:])(" + "|".join(re.escape(x) for x in names) + r")\b(?!_view)")


def collect_aliases(code):
    return set(re.findall(r"\busing\s+(\w+)\s*=\s*std::(?:" + "|".join(CONTAINERS) + r")\b", code))


def collect_names(code, pattern):
    """Variable, member and parameter names declared with a container type."""
    names = set()
    for m in pattern.finditer(code):
        i = m.end()
        if i < len(code) and code[i] == "<":
            i = skip_template(code, i)
        tail = re.match(r"\s*(?:const\s*)?[&*]*\s*(?:const\s+)?([A-Za-z_]\w*)\s*([\[({=;,)])?", code[i:])
        if tail and tail.group(2):
            name = tail.group(1)
            if name[0].islower() or name.endswith("_"):
                names.add(name)
    return names


def find_covered(code):
    """Line numbers (1-based) inside try blocks whose handlers catch bad_alloc."""
    covered = set()
    for m in re.finditer(r"\btry\s*\{", code):
        start = m.end() - 1
        depth, i = 0, start
        while i < len(code):
            if code[i] == "{":
                depth += 1
            elif code[i] == "}":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        end = i
        catches = []
        j = end + 1
        while True:
            c = re.match(r"\s*catch\s*\(([^)]*)\)\s*\{", code[j:])
            if not c:
                break
            catches.append(c.group(1))
            k, depth = j + c.end() - 1, 0
            while k < len(code):
                if code[k] == "{":
                    depth += 1
                elif code[k] == "}":
                    depth -= 1
                    if depth == 0:
                        break
                k += 1
            j = k + 1
        if any(re.search(r"bad_alloc|\.\.\.|std::exception\b", t) for t in catches):
            first = code.count("\n", 0, start) + 1
            last = code.count("\n", 0, end) + 1
            covered.update(range(first, last + 1))
    return covered


def included_headers(path, code_raw):
    result = []
    for inc in re.findall(r'#include\s+"([^"]+)"', code_raw):
        for base in (os.path.dirname(path), os.path.join(ROOT, "src")):
            candidate = os.path.normpath(os.path.join(base, inc))
            if os.path.isfile(candidate):
                result.append(candidate)
                break
    stem, ext = os.path.splitext(path)
    if ext == ".cpp" and os.path.isfile(stem + ".h"):
        result.append(stem + ".h")
    return result


_header_cache = {}


def header_info(path):
    if path not in _header_cache:
        with open(path, encoding="utf-8", errors="replace") as f:
            code = blank_comments_and_literals(f.read())
        _header_cache[path] = code
    return _header_cache[path]


def scan_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    code = blank_comments_and_literals(raw)
    headers = included_headers(path, raw)
    aliases = collect_aliases(code)
    for h in headers:
        aliases |= collect_aliases(header_info(h))
    pattern = type_pattern(aliases)
    names = collect_names(code, pattern)
    for h in headers:
        names |= collect_names(header_info(h), pattern)
    covered = find_covered(code)

    name_alt = "|".join(re.escape(x) for x in sorted(names)) or r"(?!x)x"
    grow_always = re.compile(r"[\w\]\)]\s*(?:\.|->)\s*(?:" + "|".join(GROW_ALWAYS) + r")\s*\(")
    grow_known = re.compile(r"\b(?:" + name_alt + r")\s*(?:\[[^\]]*\])?\s*(?:\.|->)\s*(?:" +
                            "|".join(GROW_KNOWN) + r")\s*\(")
    plus_assign = re.compile(r"\b(?:" + name_alt + r")\s*(?:\[[^\]]*\])?\s*\+=")
    copy_assign = re.compile(r"(?<![\w.>])(?:" + name_alt + r")\s*=(?!=)\s*(?!std::move\b|\{\s*\}|nullptr|;)")
    temp = re.compile(r"(?<![\w:])std::(?:string|u16string|u32string|wstring|vector\s*<[^;]*?>|to_string|to_u16string)\s*[({]\s*[^)}\s]")

    raw_lines = raw.split("\n")
    code_lines = code.split("\n")
    file_reason = None
    for k, l in enumerate(raw_lines):
        t = l.strip()
        if t.startswith("//") and FILE_MARK in t:
            # The reason may go on over the comment lines that follow it.
            parts = [t.split(FILE_MARK, 1)[1].strip()]
            for more in raw_lines[k + 1:]:
                m = more.strip()
                if not m.startswith("//") or OK_MARK in m:
                    break
                parts.append(m[2:].strip())
            file_reason = " ".join(p for p in parts if p)
            break
    hits, oks = [], []
    for no, line in enumerate(code_lines, 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        found = bool(grow_always.search(line) or grow_known.search(line) or plus_assign.search(line)
                     or temp.search(line))
        if not found:
            # A declaration that constructs with content: TYPE<...> name(args) / {args} / = expr.
            for m in pattern.finditer(line):
                i = m.end()
                if i < len(line) and line[i] == "<":
                    i = skip_template(line, i)
                d = re.match(r"\s*([A-Za-z_]\w*)\s*(\(\s*[^)\s]|\{\s*[^}\s]|=\s*(?!\{\s*\}))", line[i:])
                if d and (d.group(1)[0].islower() or d.group(1).endswith("_")) and d.group(1) != "const":
                    found = True
                    break
        if not found and copy_assign.search(line):
            # A plain assignment copies; a declaration of another type (int x = ...) does not.
            # A reference or pointer bound by a declaration copies nothing either.
            decl = re.search(r"([\w:>]+)\s+(\w+)\s*=(?!=)", line)
            found = not (re.search(r"[&*]\s*\w+\s*=(?!=)", line) or
                         (decl and decl.group(1) not in ("return", "else") and not pattern.search(decl.group(1) + " ")
                          and not decl.group(1).endswith(">")))
        if not found or no in covered:
            continue
        text = raw_lines[no - 1].strip()
        above = raw_lines[no - 2].strip() if no >= 2 else ""
        if OK_MARK in raw_lines[no - 1]:
            oks.append((no, text, raw_lines[no - 1].split(OK_MARK, 1)[1].strip()))
        elif above.startswith("//") and OK_MARK in above:
            oks.append((no, text, above.split(OK_MARK, 1)[1].strip()))
        elif file_reason is not None:
            oks.append((no, text, "(file) " + file_reason))
        else:
            hits.append((no, text))
    return hits, oks


def main(argv):
    summary = "--summary" in argv
    show_ok = "--ok" in argv
    reasons = "--reasons" in argv
    paths = [a for a in argv if not a.startswith("--")] or [os.path.join(ROOT, p) for p in DEFAULT_PATHS]
    files = []
    for p in paths:
        if os.path.isdir(p):
            for d, _, fs in os.walk(p):
                files += [os.path.join(d, f) for f in fs if f.endswith((".cpp", ".h"))]
        elif os.path.isfile(p):
            files.append(p)
    total = total_ok = 0
    per_file = []
    for path in sorted(files):
        hits, oks = scan_file(path)
        rel = os.path.relpath(path, ROOT)
        if not summary and not reasons:
            for no, text in hits:
                print(f"{rel}:{no}: {text}")
            if show_ok:
                for no, text, why in oks:
                    print(f"{rel}:{no}: (ok) {text}")
        if reasons and oks:
            counts = {}
            for _, _, why in oks:
                counts[why] = counts.get(why, 0) + 1
            for why, n in counts.items():
                print(f"{rel} ({n}): {why}")
        if hits or oks:
            per_file.append((rel, len(hits), len(oks)))
        total += len(hits)
        total_ok += len(oks)
    print()
    print("Per file (unhandled, marked alloc-ok):")
    for rel, n, k in sorted(per_file, key=lambda x: (-x[1], x[0])):
        print(f"{n:6d} {k:4d}  {rel}")
    print(f"Total: {total} container allocations outside a bad_alloc handler ({total_ok} marked alloc-ok)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
