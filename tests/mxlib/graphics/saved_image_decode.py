#!/usr/bin/python3
"""Decodes an image file the layer saved, with tools no one here wrote, for the save tests.
Usage: saved_image_decode.py <pillow|magick|djpeg> <image> <output.txt>
Writes "width height" on the first line; for pillow and magick then one "rrggbb" per pixel,
rows top to bottom."""
import subprocess
import sys

from PIL import Image


def main():
    tool, path, out = sys.argv[1:4]
    if tool == "pillow":
        im = Image.open(path).convert("RGB")
        w, h = im.size
        data = im.tobytes()
    elif tool == "magick":
        size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", path], check=True,
                              capture_output=True, text=True).stdout.split()
        w, h = int(size[0]), int(size[1])
        data = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgb:-"], check=True,
                              capture_output=True).stdout
    elif tool == "djpeg":
        ppm = subprocess.run(["/usr/bin/djpeg", "-pnm", path], check=True, capture_output=True).stdout
        fields = ppm.split(maxsplit=4)
        w, h = int(fields[1]), int(fields[2])
        data = b""
    else:
        raise SystemExit("unknown tool " + tool)
    with open(out, "w") as f:
        f.write("%d %d\n" % (w, h))
        for i in range(0, len(data), 3):
            f.write(data[i:i + 3].hex() + "\n")


main()
