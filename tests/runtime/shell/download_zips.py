#!/usr/bin/python3
"""Zip archives for the download tests, made by Python's zipfile and by Info-ZIP's zip.

Usage: download_zips.py FOLDER ABSOLUTE_FOLDER

Writes FOLDER/python.zip and FOLDER/infozip.zip, then FOLDER/done. Both hold plain entries, a Shift-JIS
folder and Shift-JIS file names whose last byte is 0x5C (stored without the UTF-8 flag),
and entries whose names try to leave the extraction folder. ABSOLUTE_FOLDER is the
folder as the program under test names it; an absolute entry name points into it.
Also FOLDER/bomb.zip (a few kilobytes that unpack to 8 MB), FOLDER/badcrc.zip (an
entry whose stored CRC is wrong in both headers), FOLDER/damaged.zip (an entry whose
deflated bytes fail to inflate half-way), and FOLDER/shortstored.zip and
FOLDER/shortdeflated.zip (an entry whose headers declare 140,000 bytes and their CRC but
whose data end after the first 1,000: stored, and as a whole deflate stream), each with a
whole entry "a.txt" first and then "big.bin".
Also FOLDER/media.zip: an uncompressed picture and sound, 110,000,098 bytes together.
Also FOLDER/names.zip: entries whose names stay in the folder whatever characters they
hold (each holds its own name), and entries that leave it or name a device ("hostile").
Also FOLDER/pageN.zip for the system pages N of PAGE_NAMES: the names in that page's bytes
without the UTF-8 flag, each file holding its path as Python's codecs read the name.
"""
import os
import shutil
import subprocess
import sys
import zipfile
import zlib

folder, absolute = sys.argv[1], sys.argv[2]
SO = "ソ".encode("cp932")  # 83 5C
HYO = "表".encode("cp932")  # 95 5C
assert SO.endswith(b"\\") and HYO.endswith(b"\\")


class RawNameInfo(zipfile.ZipInfo):
    """zipfile writes non-ASCII names as flagged UTF-8; these names stay Shift-JIS bytes."""
    __slots__ = ("raw",)

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800


def python_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", b"alpha")
        z.writestr("sub/", b"")
        z.writestr("sub/b.txt", b"beta" * 1000)
        z.writestr("empty/", b"")
        z.writestr("日本語/テキスト.txt", "utf8".encode())
        for name, data in [(HYO + b"/", b""), (HYO + b"/" + SO, b"so"), (SO + b".txt", b"so-txt")]:
            info = RawNameInfo(name.decode("latin-1"))
            info.raw = name
            z.writestr(info, data)
        for name in ["../up.txt", "sub/../../up2.txt", "sub\\..\\..\\up3.txt", "C:/drive.txt",
                     "/" + absolute.replace("\\", "/").lstrip("/") + "/abs.txt", "\\lead.txt",
                     "nul.txt", "dots.", ".."]:
            z.writestr(name, b"hostile")


def infozip_zip(path):
    tree = os.path.join(folder, "infozip-tree").encode()
    os.makedirs(os.path.join(tree, b"sub", HYO))
    for name, data in [(b"a.txt", b"alpha"), (b"sub/b.txt", b"beta" * 1000), (b"sub/" + HYO + b"/" + SO, b"so"),
                       (SO + b".txt", b"so-txt")]:
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    env = dict(os.environ, LC_ALL="C")
    subprocess.run(["/usr/bin/zip", "-q", "-r", os.path.abspath(path), "."], cwd=tree, env=env, check=True)
    # The test's file service reads 0x5C in a name as a separator and could not remove these.
    shutil.rmtree(tree)


def media_zip():
    with zipfile.ZipFile(os.path.join(folder, "media.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Picture/title.bmp", b"BM" + bytes(52) + bytes(range(200)) * 300000)
        z.writestr("Sound/theme.wav", b"RIFF" + bytes(40) + bytes(50000000))


def hostile_zips():
    with zipfile.ZipFile(os.path.join(folder, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", b"new-a")
        z.writestr("big.bin", bytes(8 << 20))
    path = os.path.join(folder, "badcrc.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", b"new-a")
        z.writestr("big.bin", b"payload" * 20000)
    data = bytearray(open(path, "rb").read())
    good = zipfile.ZipFile(path).getinfo("big.bin").CRC.to_bytes(4, "little")
    bad = (zipfile.ZipFile(path).getinfo("big.bin").CRC ^ 1).to_bytes(4, "little")
    assert data.count(good) == 2  # the local header and the central directory
    data = data.replace(good, bad)
    open(path, "wb").write(data)
    assert zipfile.ZipFile(path).testzip() == "big.bin"
    damaged_zip(os.path.join(folder, "damaged.zip"))
    short_zip(os.path.join(folder, "shortstored.zip"), zipfile.ZIP_STORED)
    short_zip(os.path.join(folder, "shortdeflated.zip"), zipfile.ZIP_DEFLATED)


def damaged_zip(path):
    """big.bin's deflated bytes damaged past its first hundred kilobytes: inflating it fails
    half-way, with part of the entry already out, before any CRC is compared."""
    state, noise = 12345, bytearray()
    for _ in range(400000):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(65 + (state >> 16) % 8)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", b"new-a")
        z.writestr("big.bin", bytes(noise))
    data = bytearray(open(path, "rb").read())
    info = zipfile.ZipFile(path).getinfo("big.bin")
    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    end = start + info.compress_size
    for at in range(start + info.compress_size // 2, end - 16):
        damaged = data[:at] + b"\xff" * 8 + data[at + 8:]
        inflater, out = zlib.decompressobj(-15), 0
        try:
            for piece in range(start, end, 1024):
                out += len(inflater.decompress(bytes(damaged[piece:min(piece + 1024, end)])))
        except zlib.error:
            # Enough came out before the failure that part of the entry is written.
            if out >= 100000:
                open(path, "wb").write(damaged)
                return
    raise SystemExit("no damage found that fails half-way")


def short_zip(path, method):
    """big.bin written whole with its first 1,000 bytes, then its headers made to declare
    the 140,000 bytes those begin and their CRC: every byte present reads well, and the
    data end before the declared size."""
    declared = bytes((i * 7 + i // 256) & 0xFF for i in range(140000))
    with zipfile.ZipFile(path, "w", method) as z:
        z.writestr("a.txt", b"new-a")
        z.writestr("big.bin", declared[:1000])
    data = bytearray(open(path, "rb").read())
    info = zipfile.ZipFile(path).getinfo("big.bin")
    local = info.header_offset
    central = data.rfind(b"PK\x01\x02")
    assert data[local:local + 4] == b"PK\x03\x04" and data[central + 46:central + 53] == b"big.bin"
    crc = zlib.crc32(declared).to_bytes(4, "little")
    size = len(declared).to_bytes(4, "little")
    data[local + 14:local + 18], data[local + 22:local + 26] = crc, size
    data[central + 16:central + 20], data[central + 24:central + 28] = crc, size
    open(path, "wb").write(data)
    info = zipfile.ZipFile(path).getinfo("big.bin")
    assert info.file_size == 140000 and info.CRC == zlib.crc32(declared)
    assert info.compress_size < 1100
    assert zipfile.ZipFile(path).testzip() == "big.bin"


INSIDE = ["100%.ogg", "a..b.png", "..lead.txt", "%E3%83%87.txt", "./dot.txt", "sub/./in.txt"]
OUTSIDE = ["../up.txt", ".../three.txt", ".. /four.txt", "C:drive.txt", "com1.txt", "sub/NUL.txt", "lpt1 .txt",
           "COM\u00b9.txt", "con:stream.txt"]


def names_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in INSIDE:
            z.writestr(name, name.encode())
        for name in OUTSIDE:
            z.writestr(name, b"hostile")


# Per system page: a file, a folder entry of its own and a file inside it. The Shift-JIS
# names end in 0x5C, the second byte of their last character.
PAGE_NAMES = {
    1252: ["café.txt", "Öl/", "Ärger/ö.txt"],
    1251: ["При.txt", "Папка/", "Папка/я.txt"],
    932: ["ソ.txt", "表/", "表/ソ"],
}


def page_zips():
    for page, names in PAGE_NAMES.items():
        with zipfile.ZipFile(os.path.join(folder, "page%d.zip" % page), "w") as z:
            for name in names:
                raw = name.encode("cp%d" % page)
                info = RawNameInfo(raw.decode("latin-1"))
                info.raw = raw
                z.writestr(info, b"" if name.endswith("/") else name.encode("utf-8"))


hostile_zips()
media_zip()
page_zips()
names_zip(os.path.join(folder, "names.zip"))
python_zip(os.path.join(folder, "python.zip"))
infozip_zip(os.path.join(folder, "infozip.zip"))
open(os.path.join(folder, "done"), "w").close()
