"""Writes the variant-1 ("ach1") source of every variant-0 standard pixel shader beside it: the
same program, which discards the pixels whose alpha comes out 0 itself, so that it draws what
variant 0 draws under the device's alpha test at reference 0 with that test off. Run it after
changing a variant-0 source, then assemble the written sources (assemble.cpp)."""
import glob
import os

HERE = os.path.dirname(os.path.abspath(__file__))
# 1/512: an alpha of 0 falls below it, the smallest other alpha (1/255) above.
CHECK = ["def c1, 0.001953125, 0, 0, 0"]


def variant(text):
    lines = text.rstrip("\n").split("\n")
    last = lines[-1].split()
    assert last[:2] == ["mov", "oC0,"], lines[-1]
    result = last[2]
    out = [lines[0], lines[1] + " Pixels whose alpha comes out 0 are discarded."] + lines[2:3] + CHECK + lines[3:-1]
    out += ["add r1, %s.a, -c1.x" % result, "texkill r1", lines[-1]]
    return "\n".join(out) + "\n"


def main():
    for path in sorted(glob.glob(os.path.join(HERE, "*_ach0.asm"))):
        with open(path) as f:
            text = f.read()
        with open(path[: -len("_ach0.asm")] + "_ach1.asm", "w") as f:
            f.write(variant(text))


if __name__ == "__main__":
    main()
