#!/usr/bin/python3
"""Writes image_oracle.inc: image files made by Pillow and ImageMagick, each with Pillow's
decode of it as RGBA, for the image loader tests. Usage: image_oracle.py <output.inc>"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

W, H = 11, 9
CONVERT = "/usr/bin/convert"  # ImageMagick itself


def pattern_rgba():
    px = []
    for y in range(H):
        for x in range(W):
            r = (x * 23 + y * 5) & 255
            g = (y * 29 + x * 3) & 255
            b = ((x ^ y) * 17) & 255
            a = 255 if (x + y) % 4 else (x * 31) & 255
            px.append((r, g, b, a))
    im = Image.new("RGBA", (W, H))
    im.putdata(px)
    return im


def grey_levels(levels):
    im = Image.new("L", (W, H))
    im.putdata([((x * 7 + y * 3) % levels) * (255 // (levels - 1)) for y in range(H) for x in range(W)])
    return im


def palette_image(colours):
    im = Image.new("P", (W, H))
    pal = []
    for i in range(colours):
        pal += [(i * 53) & 255, (i * 97 + 20) & 255, (i * 151 + 7) & 255]
    im.putpalette(pal)
    im.putdata([(x * 5 + y * 3) % colours for y in range(H) for x in range(W)])
    return im


def pil_bytes(im, fmt, **kw):
    out = io.BytesIO()
    im.save(out, fmt, **kw)
    return out.getvalue()


def magick(src_im, args, out_fmt):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.png")
        src_im.save(src)
        dst = os.path.join(d, "out")
        # No time stamps: the table comes out the same on every build (see oracle_table).
        subprocess.run([CONVERT, src] + args + ["-define", "png:exclude-chunk=date,time", f"{out_fmt}:{dst}"],
                       check=True)
        with open(dst, "rb") as f:
            return f.read()


def png_ihdr(data):
    assert data[12:16] == b"IHDR"
    w, h, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", data[16:29])
    return depth, ctype, inter


def has_chunk(data, name):
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == name.encode():
            return True
        pos += 12 + length
    return False


def decode_rgba(data):
    """Pillow's decode as RGBA; 16-bit grey keeps each sample's high byte."""
    im = Image.open(io.BytesIO(data))
    im.load()
    if im.mode in ("I;16", "I;16B", "I"):
        key = im.info.get("transparency")
        vals = list(im.getdata())
        out = []
        for v in vals:
            g = (v >> 8) & 255
            out += [g, g, g, 0 if key is not None and v == key else 255]
        return bytes(out), im.size
    rgba = im.convert("RGBA").tobytes()
    if data[:4] == b"\x89PNG" and png_ihdr(data)[:2] in ((1, 0), (2, 0), (4, 0)) and has_chunk(data, "tRNS"):
        # Pillow compares grey below 8 bits with the unscaled key; the PNG rule scales it.
        depth = png_ihdr(data)[0]
        key = chunk_data(data, "tRNS")[1] * (255 // ((1 << depth) - 1))
        rgba = bytearray(rgba)
        for i in range(0, len(rgba), 4):
            rgba[i + 3] = 0 if rgba[i] == key else 255
        rgba = bytes(rgba)
    return rgba, im.size


def chunk_data(data, name):
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == name.encode():
            return data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return None


cases = []


def add(name, data, compare_alpha, png=None):
    rgba, size = decode_rgba(data)
    if png is not None:
        depth, ctype, inter = png_ihdr(data)
        want_depth, want_type, want_inter, want_trns = png
        assert (depth, ctype, inter) == (want_depth, want_type, want_inter), (name, depth, ctype, inter)
        assert has_chunk(data, "tRNS") == want_trns, (name, "tRNS")
    cases.append((name, data, size, rgba, compare_alpha))


def with_chunk(data, name, payload):
    """Inserts a chunk right after IHDR (into a file made by a tool)."""
    chunk = struct.pack(">I", len(payload)) + name.encode() + payload
    chunk += struct.pack(">I", zlib.crc32(name.encode() + payload) & 0xFFFFFFFF)
    return data[:33] + chunk + data[33:]


def png_cases():
    rgba = pattern_rgba()
    rgb = rgba.convert("RGB")
    ga = Image.merge("LA", (grey_levels(256), rgba.getchannel("A")))
    for inter in (0, 1):
        tag = "i" if inter else "p"
        il = ["-interlace", "PNG" if inter else "none"]
        for depth in (1, 2, 4, 8):
            data = magick(grey_levels(1 << depth), il + ["-type", "Grayscale", "-depth", str(depth)], "PNG")
            add(f"png-{tag}-grey{depth}", data, True, (depth, 0, inter, False))
            key = ((1 << depth) - 1) // 2 + (depth == 1)
            add(f"png-{tag}-grey{depth}-trns", with_chunk(data, "tRNS", struct.pack(">H", key)), True,
                (depth, 0, inter, True))
        g16 = magick(grey_levels(256), il + ["-depth", "16", "-define", "png:bit-depth=16", "-define",
                                             "png:color-type=0"], "PNG")
        add(f"png-{tag}-grey16", g16, True, (16, 0, inter, False))
        add(f"png-{tag}-grey16-trns", with_chunk(g16, "tRNS", struct.pack(">H", 0x5555)), True,
            (16, 0, inter, True))
        add(f"png-{tag}-rgb8", magick(rgb, il + ["-type", "TrueColor"], "PNG24"), True, (8, 2, inter, False))
        r, g, b = rgb.getpixel((3, 2))
        add(f"png-{tag}-rgba8", magick(rgba, il + ["-type", "TrueColorAlpha"], "PNG32"), True, (8, 6, inter, False))
        rgb16 = magick(rgb, il + ["-depth", "16"], "PNG48")
        add(f"png-{tag}-rgb16", rgb16, True, (16, 2, inter, False))
        add(f"png-{tag}-rgb16-trns", with_chunk(rgb16, "tRNS", struct.pack(">HHH", r * 257, g * 257, b * 257)), True,
            (16, 2, inter, True))
        add(f"png-{tag}-rgba16", magick(rgba, il + ["-depth", "16"], "PNG64"), True, (16, 6, inter, False))
        add(f"png-{tag}-greya8", magick(ga, il + ["-type", "GrayscaleAlpha"], "PNG"), True, (8, 4, inter, False))
        add(f"png-{tag}-greya16", magick(ga, il + ["-depth", "16", "-define", "png:bit-depth=16", "-define",
                                                  "png:color-type=4"], "PNG"), True, (16, 4, inter, False))
        for depth in (1, 2, 4, 8):
            data = magick(palette_image(1 << depth), il + ["-define", f"png:bit-depth={depth}"], "PNG8")
            add(f"png-{tag}-pal{depth}", data, True, (depth, 3, inter, False))
            add(f"png-{tag}-pal{depth}-trns", insert_after_plte(data, bytes([0, 90, 255])[: min(3, 1 << depth)]),
                True, (depth, 3, inter, True))
        add(f"png-{tag}-rgb8-trns", with_chunk(magick(rgb, il + ["-type", "TrueColor"], "PNG24"), "tRNS",
                                                 struct.pack(">HHH", r, g, b)), True, (8, 2, inter, True))
    add("png-p-pal8-trns-pil", pil_bytes(palette_image(200), "PNG", transparency=5), True, (8, 3, 0, True))
    add("png-p-rgb8-trns-pil", pil_bytes(rgb, "PNG", transparency=rgb.getpixel((3, 2))), True, (8, 2, 0, True))
    add("png-p-grey8-trns-pil", pil_bytes(grey_levels(256), "PNG", transparency=51), True, (8, 0, 0, True))


def insert_after_plte(data, trns):
    pos = 8
    while True:
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        pos += 12 + length
        if kind == b"PLTE":
            chunk = struct.pack(">I", len(trns)) + b"tRNS" + trns
            chunk += struct.pack(">I", zlib.crc32(b"tRNS" + trns) & 0xFFFFFFFF)
            return data[:pos] + chunk + data[pos:]


def bmp_cases():
    rgba = pattern_rgba()
    rgb = rgba.convert("RGB")
    add("bmp-24", pil_bytes(rgb, "BMP"), False)
    add("bmp-24-im", magick(rgb, [], "BMP3"), False)
    add("bmp-8", pil_bytes(palette_image(200), "BMP"), False)
    add("bmp-1", pil_bytes(grey_levels(2).convert("1"), "BMP"), False)
    add("bmp-4-im", magick(palette_image(16), ["-type", "Palette", "-colors", "16"], "BMP3"), False)
    add("bmp-8-rle", magick(palette_image(200), ["-type", "Palette", "-compress", "RLE"], "BMP3"), False)
    add("bmp-4-rle", magick(palette_image(16), ["-type", "Palette", "-colors", "16", "-compress", "RLE"], "BMP3"), False)
    add("bmp-8-v5", magick(palette_image(200), ["-type", "Palette"], "BMP"), False)
    add("bmp-32", magick(rgb, ["-define", "bmp3:alpha=true", "-alpha", "on"], "BMP3"), False)
    add("bmp-16-565", magick(rgb, ["-define", "bmp:subtype=RGB565"], "BMP"), False)
    add("bmp-16-555", magick(rgb, ["-define", "bmp:subtype=RGB555"], "BMP"), False)
    add("bmp-32-v5", magick(rgba, [], "BMP"), False)


def bmp_crafted_cases():
    """Layouts the tools do not write: top-down rows, red in the top byte."""
    rgb = pattern_rgba().convert("RGB")
    plain = pil_bytes(rgb, "BMP")
    off = struct.unpack("<I", plain[10:14])[0]
    row = (W * 3 + 3) // 4 * 4
    rows = [plain[off + i * row:off + (i + 1) * row] for i in range(H)]
    head = bytearray(plain[:off])
    head[22:26] = struct.pack("<i", -H)
    add("bmp-24-topdown", bytes(head) + b"".join(reversed(rows)), False)
    # Files that end without the padding after their last row.
    add("bmp-24-no-last-padding", plain[:-(row - W * 3)], False)
    paletted = pil_bytes(palette_image(200), "BMP")
    add("bmp-8-no-last-padding", paletted[:-((W + 3) // 4 * 4 - W)], False)

    def bmp(bits, compression, extra, pixels):
        info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, bits, compression, len(pixels), 2835, 2835, 0, 0)
        start = 14 + len(info) + len(extra)
        return b"BM" + struct.pack("<IHHI", start + len(pixels), 0, 0, start) + info + extra + pixels

    px = b"".join(bytes((0, b, g, r)) for y in range(H - 1, -1, -1) for x in range(W)
                  for r, g, b in [rgb.getpixel((x, y))])
    add("bmp-32-bf-red-top", bmp(32, 3, struct.pack("<III", 0xFF000000, 0xFF0000, 0xFF00), px), False)

    # Run-length files whose bit count is not the usual one: the compression chooses RLE8 or
    # RLE4, the bit count how many palette entries the file holds.
    def rle_codes(indices, rle4):
        """Rows bottom first: a literal padded to whole words, then runs, then end of row."""
        out = bytearray()
        for y in range(H - 1, -1, -1):
            row = indices[y * W:(y + 1) * W]
            lit = 6 if rle4 else 3
            out += bytes((0, lit))
            if rle4:
                out += bytes(row[i] << 4 | row[i + 1] for i in range(0, lit, 2)) + b"\0"
            else:
                out += bytes(row[:lit]) + b"\0"
            x = lit
            while x < W:
                if rle4:
                    pair = row[x:x + 2]
                    out += bytes((len(pair), pair[0] << 4 | (pair[1] if len(pair) > 1 else 0)))
                    x += len(pair)
                else:
                    n = 1
                    while x + n < W and row[x + n] == row[x]:
                        n += 1
                    out += bytes((n, row[x]))
                    x += n
            out += b"\0\0"
        return bytes(out + b"\0\1")

    for name, bits, compression, colours in (("rle8-1bit", 1, 1, 2), ("rle8-4bit", 4, 1, 16),
                                             ("rle4-1bit", 1, 2, 2), ("rle4-8bit", 8, 2, 16)):
        im = palette_image(colours)
        entries = b"".join(bytes(((i * 151 + 7) & 255, (i * 97 + 20) & 255, (i * 53) & 255, 0))
                           for i in range(colours))
        entries += b"\xff\xfe\xfd\0" * ((1 << bits) - colours)
        add(f"bmp-{name}", bmp(bits, compression, entries, rle_codes(list(im.getdata()), compression == 2)), False)


def tga_cases():
    rgba = pattern_rgba()
    rgb = rgba.convert("RGB")
    for orient in ("bl", "tl"):
        for rle in (False, True):
            tag = f"{orient}{'-rle' if rle else ''}"
            add(f"tga-24-{tag}", pil_bytes(rgb, "TGA", rle=rle, orientation=1 if orient == "tl" else -1), False)
            add(f"tga-32-{tag}", pil_bytes(rgba, "TGA", rle=rle, orientation=1 if orient == "tl" else -1), True)
    add("tga-24-im", magick(rgb, [], "TGA"), False)
    add("tga-24-im-rle", magick(rgb, ["-compress", "RLE"], "TGA"), False)
    add("tga-pal-rle", pil_bytes(palette_image(40).convert("P"), "TGA", rle=True), False)
    add("tga-pal", pil_bytes(palette_image(40), "TGA"), False)


def jpeg_cases():
    rgb = pattern_rgba().convert("RGB")
    add("jpeg-rgb", pil_bytes(rgb, "JPEG", quality=90), False)
    add("jpeg-grey", pil_bytes(grey_levels(256), "JPEG", quality=90), False)
    add("jpeg-progressive", pil_bytes(rgb, "JPEG", quality=80, progressive=True), False)
    # Four components: the layer multiplies each by the fourth. Pillow writes CMYK inverted
    # (the Adobe form) and gives it back uninverted, so the stored values are 255 - Pillow's.
    cmyk = Image.merge("CMYK", [grey_levels(256), rgb.getchannel("R"), rgb.getchannel("G"), rgb.getchannel("B")])
    data = pil_bytes(cmyk, "JPEG", quality=95)
    back = Image.open(io.BytesIO(data))
    back.load()
    out = []
    for c, m, y, k in back.getdata():
        c, m, y, k = 255 - c, 255 - m, 255 - y, 255 - k
        out += [k * c // 255, k * m // 255, k * y // 255, 255]
    cases.append(("jpeg-cmyk", data, back.size, bytes(out), False))
    add("jpeg-im-444", magick(rgb, ["-quality", "92", "-sampling-factor", "1x1"], "JPEG"), False)


def dds_cases():
    rgba = pattern_rgba()
    rgb = rgba.convert("RGB")
    add("dds-dxt1", magick(rgb, ["-define", "dds:compression=dxt1", "-define", "dds:mipmaps=0"], "DDS"), False)
    add("dds-dxt5", magick(rgba, ["-define", "dds:compression=dxt5", "-define", "dds:mipmaps=0"], "DDS"), True)
    # ImageMagick writes mip chains for power-of-two sizes only: 16x8, 8x4, 4x2, 2x1.
    rgba = rgba.resize((16, 8), Image.NEAREST)
    rgb = rgba.convert("RGB")
    add("dds-dxt1-mips", magick(rgb, ["-define", "dds:compression=dxt1", "-define", "dds:mipmaps=3"], "DDS"), False)
    add("dds-dxt5-mips", magick(rgba, ["-define", "dds:compression=dxt5", "-define", "dds:mipmaps=3"], "DDS"), True)
    add("dds-plain", magick(rgba, ["-define", "dds:compression=none", "-define", "dds:mipmaps=0"], "DDS"), True)
    add("dds-plain-mips", magick(rgba, ["-define", "dds:compression=none", "-define", "dds:mipmaps=3"], "DDS"), True)
    add("dds-plain-rgb", magick(rgb, ["-define", "dds:compression=none", "-define", "dds:mipmaps=0"], "DDS"), False)


TIFFCP = "/usr/bin/tiffcp"
TIFF2RGBA = "/usr/bin/tiff2rgba"


def tiff_rows_per_strip(data, value):
    """Sets the RowsPerStrip tag of the first directory (a little-endian file)."""
    assert data[:2] == b"II"
    ifd = struct.unpack("<I", data[4:8])[0]
    count = struct.unpack("<H", data[ifd:ifd + 2])[0]
    for i in range(count):
        at = ifd + 2 + 12 * i
        if struct.unpack("<H", data[at:at + 2])[0] == 278:
            return data[:at + 2] + struct.pack("<HII", 4, 1, value) + data[at + 12:]
    raise AssertionError("no RowsPerStrip")


def tiff_case(name, im, args, patch_rows=None):
    """A file made by Pillow and rewritten by tiffcp; the reference is tiff2rgba's decode
    (libtiff's RGBA reader), which must agree with Pillow's where there is no alpha."""
    with tempfile.TemporaryDirectory() as d:
        src, dst, rgba = (os.path.join(d, n) for n in ("in.tif", "out.tif", "rgba.tif"))
        im.save(src)
        subprocess.run([TIFFCP] + args + [src, dst], check=True)
        with open(dst, "rb") as f:
            data = f.read()
        if patch_rows is not None:
            data = tiff_rows_per_strip(data, patch_rows)
            with open(dst, "wb") as f:
                f.write(data)
        subprocess.run([TIFF2RGBA, "-c", "none", dst, rgba], check=True)
        ref = Image.open(rgba)
        ref.load()
        assert ref.mode == "RGBA" and ref.size == im.size, (name, ref.mode)
        ref_bytes = ref.tobytes()
    pil = Image.open(io.BytesIO(data))
    pil.load()
    if im.mode != "RGBA":
        assert pil.convert("RGBA").tobytes() == ref_bytes, name
    else:
        # tiff2rgba undoes the premultiplication that libtiff's RGBA reader applies to
        # unassociated alpha; the layer keeps libtiff's values: Pillow's, premultiplied
        # with rounding.
        px = pil.convert("RGBA").tobytes()
        ref_bytes = bytes(v if i % 4 == 3 else (px[i - i % 4 + 3] * v + 127) // 255 for i, v in enumerate(px))
    cases.append((name, data, im.size, ref_bytes, True))


def tiff_cases():
    rgba = pattern_rgba()
    rgb = rgba.convert("RGB")
    for order in ("-L", "-B"):
        tag = "le" if order == "-L" else "be"
        tiff_case(f"tiff-{tag}-rgb-none-r1", rgb, [order, "-c", "none", "-r", "1"])
        tiff_case(f"tiff-{tag}-rgb-lzw-r4", rgb, [order, "-c", "lzw", "-r", "4"])  # last strip: 1 row
        tiff_case(f"tiff-{tag}-rgb-zip-r2", rgb, [order, "-c", "zip", "-r", "2"])
        tiff_case(f"tiff-{tag}-rgba-lzw-r3", rgba, [order, "-c", "lzw", "-r", "3"])
        tiff_case(f"tiff-{tag}-grey-zip-r5", grey_levels(256), [order, "-c", "zip", "-r", "5"])
        tiff_case(f"tiff-{tag}-pal-lzw", palette_image(40), [order, "-c", "lzw", "-r", "9"])
    # The whole image as one strip, written as "rows per strip 0xFFFFFFFF".
    tiff_case("tiff-le-rgb-rows-ffffffff", rgb, ["-L", "-c", "none", "-r", str(H)], patch_rows=0xFFFFFFFF)


def gif_cases():
    """Formats only the system's own decoder takes (on Windows)."""
    add("gif-pal", pil_bytes(palette_image(40), "GIF"), True)
    add("gif-im", magick(pattern_rgba().convert("RGB"), ["-colors", "64"], "GIF"), True)


def main():
    gif_cases()
    tiff_cases()
    dds_cases()
    png_cases()
    bmp_cases()
    bmp_crafted_cases()
    tga_cases()
    jpeg_cases()
    out = ["// Generated by image_oracle.py: files made by Pillow and ImageMagick, with Pillow's RGBA."]
    rows = []
    for i, (name, data, size, rgba, alpha) in enumerate(cases):
        out.append(f"static const unsigned char kImageOracleFile{i}[] = {{{','.join(str(b) for b in data)}}};")
        out.append(f"static const unsigned char kImageOracleRgba{i}[] = {{{','.join(str(b) for b in rgba)}}};")
        rows.append(f'    {{"{name}", kImageOracleFile{i}, sizeof kImageOracleFile{i}, {size[0]}, {size[1]}, '
                    f"kImageOracleRgba{i}, {1 if alpha else 0}}},")
    out.append("static const ImageOracleCase kImageOracleCases[] = {")
    out += rows
    out.append("};")
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


main()
