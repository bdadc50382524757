"""What the build-time oracle scripts share: running a tool quietly, reading its output file,
and writing C++ tables into the include they make.

The scripts run with Debian's /usr/bin/python3; the build puts this folder on PYTHONPATH.
"""
import subprocess


# Fixed choices for the tools that would pick random ones (sox's dither, the streams' serial
# numbers): the generated tables then come out the same on every build, and the compile
# cache serves the tests that include them to a fresh clone.
REPEATABLE = {"sox": ["-R"], "oggenc": ["--serial", "1"], "opusenc": ["--serial", "1"]}


def run(*args, stdout=subprocess.DEVNULL):
    args = [args[0]] + REPEATABLE.get(args[0], []) + list(args[1:])
    subprocess.run(args, check=True, stdout=stdout, stderr=subprocess.DEVNULL)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def table(name, values, ctype="unsigned char", per_line=24):
    """A C++ array of the values, per_line to a line; an empty one holds a single 0."""
    lines = ["    " + ",".join(str(v) for v in values[i:i + per_line]) + "," for i in range(0, len(values), per_line)]
    body = "\n".join(lines) if lines else "    0,"
    return f"const {ctype} {name}[] = {{\n{body}\n}};\n"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
