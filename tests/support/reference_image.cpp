/*
 * Reads, writes and compares the reference PNGs that rendered frames are checked against.
 * CompareWithReference either rewrites the reference, when TARQ_UPDATE_REFS is "1", or compares
 * against it. To rewrite, it makes every pixel opaque, re-deflates the image writer's PNG through
 * CompressedPng, creates any missing folders and writes the file. To compare, it reads the
 * reference with ReadReference and counts the pixels whose low 24 bits differ. ReadReference
 * accepts only 8-bit RGBA, non-interlaced images of at most 4096 pixels a side whose rows all use
 * filter type 0, and it drops alpha.
 */
#include "support/reference_image.h"

#include <zlib.h>

#include <cstdlib>

#include "platform/services.h"
#include "support/temp_folder.h"

namespace TestSupport {
namespace {

// Big-endian 32-bit value at `at`; the caller must make sure four bytes are there.
uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// The writer's PNG with its stored blocks deflated, to keep the references small.
DataBytes CompressedPng(const RgbaImage& image) {
    const DataBytes stored = EncodePng(image);
    std::string raw;
    const std::string png(stored.begin(), stored.end());
    // A chunk is 4 length bytes, 4 type bytes, its data and a 4-byte CRC, hence the 12; the walk
    // starts past the 8-byte signature and joins the data of every IDAT chunk.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = Be32(png, at);
        if (png.compare(at + 4, 4, "IDAT") == 0) raw += png.substr(at + 8, length);
        at += 12 + length;
    }
    // Each row is one filter byte plus 4 bytes a pixel: a 2x3 image needs 3 * (2 * 4 + 1) = 27
    // bytes.
    std::vector<uint8_t> pixels(size_t(image.height) * (size_t(image.width) * 4 + 1));
    uLongf size = uLongf(pixels.size());
    uncompress(pixels.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    std::vector<uint8_t> packed(compressBound(uLong(size)));
    uLongf packedSize = uLongf(packed.size());
    // Level 9, zlib's strongest compression.
    compress2(packed.data(), &packedSize, pixels.data(), size, 9);
    // Signature and header as written, the new data, the end.
    const size_t headerEnd = 8 + 12 + 13;
    // 8 signature bytes, then 12 framing bytes and 13 data bytes of IHDR, so the first 33 bytes
    // are copied unchanged.
    DataBytes out(stored.begin(), stored.begin() + ptrdiff_t(headerEnd));
    auto be32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
    };
    const size_t chunkAt = out.size();
    be32(uint32_t(packedSize));
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    out.insert(out.end(), packed.begin(), packed.begin() + ptrdiff_t(packedSize));
    // The CRC covers the type and the data but not the length, hence the start at chunkAt + 4.
    be32(Crc32Of(out.data() + chunkAt + 4, out.size() - chunkAt - 4));
    out.insert(out.end(), stored.end() - 12, stored.end());  // IEND
    return out;
}

// The folder of `path` and those above it, as far as they are missing.
void MakeFolderOf(const std::string& path) {
    // Recurses to the outermost folder first, so each CreateDirectory finds its parent; stops at a
    // name without a slash or a root slash, and a folder already there is just not made again.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string folder = path.substr(0, slash);
    MakeFolderOf(folder);
    Platform::Files().CreateDirectory(folder);
}

}  // namespace

bool UpdatingReferences() {
    // Only the exact value "1" counts; unset, empty or "yes" all mean compare.
    const char* v = std::getenv("TARQ_UPDATE_REFS");
    return v && std::string(v) == "1";
}

bool ReadReference(const std::string& path, RgbaImage& out) {
    const std::string png = ReadWholeFile(path);
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    std::string idat;
    int w = 0, h = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = Be32(png, at);
        // Rejects a chunk whose declared length runs past the end of the file before any of its
        // data is taken.
        if (length > png.size() - at - 12) return false;
        const std::string type = png.substr(at + 4, 4);
        if (type == "IHDR" && length >= 13) {
            w = int(Be32(png, at + 8));
            h = int(Be32(png, at + 12));
            // Bit depth, colour type and interlace method must be 8, 6 (RGBA) and 0 (none).
            if (png[at + 16] != 8 || png[at + 17] != 6 || png[at + 20] != 0) return false;
        }
        if (type == "IDAT") idat += png.substr(at + 8, length);
        at += 12 + length;
    }
    // No IHDR leaves w or h at 0, which fails here.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
    std::vector<uint8_t> raw(size_t(h) * (size_t(w) * 4 + 1));
    uLongf size = uLongf(raw.size());
    // The data must inflate to exactly h rows of w * 4 + 1 bytes; a shorter result fails too.
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), uLong(idat.size())) != Z_OK ||
        size != raw.size())
        return false;
    out = RgbaImage(w, h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = raw.data() + size_t(y) * (size_t(w) * 4 + 1);
        // Filter type 0 (None) is the only one decoded.
        if (row[0] != 0) return false;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + 1 + 4 * x;
            // Packs red, green and blue as 0xRRGGBB and drops alpha: bytes 0x12, 0x34, 0x56, any
            // give 0x123456.
            out.Set(x, y, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    return true;
}

std::string CompareWithReference(const RgbaImage& got, const std::string& path) {
    if (UpdatingReferences()) {
        RgbaImage opaque = got;
        for (uint32_t& p : opaque.pixels) p |= 0xFF000000u;
        const DataBytes png = CompressedPng(opaque);
        MakeFolderOf(path);
        return WriteWholeFile(path, png.data(), png.size()) ? std::string() : "cannot write " + path;
    }
    RgbaImage want;
    if (!ReadReference(path, want)) return path + " is missing or damaged (TARQ_UPDATE_REFS=1 writes it)";
    // For example "a.png: 320x200 against 640x480".
    if (got.width != want.width || got.height != want.height)
        return path + ": " + std::to_string(got.width) + "x" + std::to_string(got.height) + " against " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    // Exact: the software renderer's integer arithmetic is the same on every target.
    size_t differing = 0, first = got.pixels.size();
    for (size_t i = 0; i < got.pixels.size(); ++i)
        if ((got.pixels[i] & 0xFFFFFFu) != want.pixels[i]) {
            if (!differing) first = i;
            ++differing;
        }
    if (!differing) return std::string();
    // The first index turned into x and y: with width 320, index 650 is (10, 2).
    return path + ": " + std::to_string(differing) + " pixels differ, the first at (" +
           std::to_string(first % size_t(got.width)) + ", " + std::to_string(first / size_t(got.width)) + ")";
}

}  // namespace TestSupport
