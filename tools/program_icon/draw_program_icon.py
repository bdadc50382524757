#!/usr/bin/python3
"""Draws the player's icon (a sword standing on a strip of map tiles) and writes it as a
Windows icon file with one 32-bit bitmap frame per size.

    draw_program_icon.py OUTPUT.ico

The frames are drawn at eight times their size and scaled down, so each size is drawn for
itself. The file is written by hand (not by Pillow's icon writer) so that the same drawing
gives the same bytes whatever Pillow's version; Pillow only draws.
"""
import struct
import sys

from PIL import Image, ImageDraw

SIZES = (16, 24, 32, 48, 64)
OVERSAMPLE = 8


def _gradient(size, top, bottom):
    image = Image.new("RGBA", (size, size))
    draw = ImageDraw.Draw(image)
    for y in range(size):
        t = y / (size - 1)
        draw.line([(0, y), (size - 1, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
    return image


def draw(size):
    """The icon at size x size pixels, RGBA."""
    big = size * OVERSAMPLE

    def p(*coords):
        return [round(c * big) for c in coords]

    line = max(1, round(big * 0.022))
    # Background: a rounded square, teal at the top to night blue at the bottom.
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle(p(0.03, 0.03, 0.97, 0.97), radius=round(big * 0.2), fill=255)
    back = _gradient(big, (43, 122, 155), (27, 42, 78))
    draw_back = ImageDraw.Draw(back)
    # A strip of grass tiles along the bottom, as a map shows them.
    tiles = 6
    for column in range(tiles):
        for row in range(2):
            colour = (79, 163, 94) if (column + row) % 2 == 0 else (63, 143, 79)
            left, top = column / tiles, 0.72 + row * 0.14
            draw_back.rectangle(p(left, top, left + 1 / tiles, top + 0.14), fill=colour + (255,))
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    image.paste(back, (0, 0), mask)
    draw_icon = ImageDraw.Draw(image)
    # A star in the sky.
    cx, cy, r, w = 0.77, 0.22, 0.09, 0.025
    draw_icon.polygon(p(cx, cy - r, cx + w, cy - w, cx + r, cy, cx + w, cy + w, cx, cy + r, cx - w, cy + w, cx - r, cy,
                        cx - w, cy - w), fill=(255, 243, 176, 255))
    # The sword: blade, fuller, guard, grip and pommel.
    draw_icon.polygon(p(0.5, 0.08, 0.565, 0.17, 0.565, 0.63, 0.435, 0.63, 0.435, 0.17), fill=(232, 238, 242, 255),
                      outline=(84, 98, 114, 255), width=line)
    draw_icon.line(p(0.5, 0.17, 0.5, 0.60), fill=(168, 182, 196, 255), width=line)
    draw_icon.rounded_rectangle(p(0.27, 0.60, 0.73, 0.69), radius=round(big * 0.03), fill=(242, 193, 78, 255),
                                outline=(122, 88, 24, 255), width=line)
    draw_icon.rectangle(p(0.46, 0.69, 0.54, 0.84), fill=(107, 63, 34, 255), outline=(66, 36, 18, 255), width=line)
    draw_icon.ellipse(p(0.44, 0.82, 0.56, 0.94), fill=(242, 193, 78, 255), outline=(122, 88, 24, 255), width=line)
    return image.resize((size, size), Image.Resampling.LANCZOS)


def bitmap_frame(image):
    """One frame as an icon file keeps it: the bitmap header (twice the height, for the
    colour rows and the mask rows), the BGRA rows bottom-up, then the 1-bit mask rows
    (set where the pixel is mostly transparent), each padded to four bytes."""
    width, height = image.size
    pixels = image.load()
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for y in reversed(range(height)):
        row_mask = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = pixels[x, y]
            colour += bytes((b, g, r, a))
            if a < 128:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def icon_file(images):
    frames = [bitmap_frame(image) for image in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(frames)))
    offset = 6 + 16 * len(frames)
    for image, frame in zip(images, frames):
        width, height = image.size
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(frame), offset)
        offset += len(frame)
    for frame in frames:
        out += frame
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file([draw(size) for size in SIZES]))


if __name__ == "__main__":
    main()
