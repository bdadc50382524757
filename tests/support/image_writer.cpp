/*
 * Turns an in-memory RGBA picture into PNG, BMP or TGA file bytes without any compression library.
 * The PNG path builds unfiltered scanlines, wraps them in a zlib stream of stored deflate blocks
 * ending with their Adler-32 sum, and frames the header, data and end chunks, each closed by the
 * CRC-32 from Crc32Of. The BMP and TGA encoders write fixed headers and then the pixels in the
 * byte order each format expects.
 */
#include "support/image_writer.h"

#include <algorithm>
#include <array>
#include <string>

namespace TestSupport {

namespace {

// Big-endian, as PNG stores lengths, sizes and CRCs.
void PngBe32(DataBytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Little-endian in `bytes` bytes, for zlib block lengths and the BMP header fields.
void PngLe(DataBytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The CRC covers the four type bytes and the data but not the length, so the body is assembled on
// its own before being appended.
void PngChunk(DataBytes& out, const char* type, const DataBytes& data) {
    PngBe32(out, uint32_t(data.size()));
    DataBytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PngBe32(out, Crc32Of(body.data(), body.size()));
}

}  // namespace

// Table-driven CRC-32 with the reflected polynomial. Because `crc` is inverted on entry and on
// exit, passing an earlier result continues that sum, and 0 starts a fresh one.
uint32_t Crc32Of(const uint8_t* bytes, size_t size, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

DataBytes EncodePng(const RgbaImage& image) {
    DataBytes raw;
    // Each row is one filter-type byte plus four bytes a pixel: a 2x2 image gives 2 * (8 + 1) = 18
    // bytes.
    raw.reserve(size_t(image.height) * (size_t(image.width) * 4 + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < image.width; ++x) {
            const uint32_t c = image.At(x, y);
            // Pixels are held as 0xAARRGGBB but PNG wants R, G, B, A, so alpha is moved last.
            raw.push_back(uint8_t(c >> 16));
            raw.push_back(uint8_t(c >> 8));
            raw.push_back(uint8_t(c));
            raw.push_back(uint8_t(c >> 24));
        }
    }
    // zlib stream of stored blocks.
    DataBytes z = {0x78, 0x01};
    size_t at = 0;
    // A do-while, so even an empty image gets one final block. A stored block holds at most 65535
    // bytes: 70000 raw bytes become a block of 65535 and then a final one of 4465. Each block is
    // led by its final flag, its length and that length's ones' complement.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        PngLe(z, uint32_t(n), 2);
        PngLe(z, uint32_t(~n & 0xFFFF), 2);
        z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, appended big-endian after the last block as zlib
    // requires.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PngBe32(z, (b << 16) | a);

    DataBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    DataBytes header;
    PngBe32(header, uint32_t(image.width));
    PngBe32(header, uint32_t(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", z);
    PngChunk(png, "IEND", {});
    return png;
}

DataBytes EncodeBmp24(const RgbaImage& image) {
    // Rows pad to a multiple of four bytes: width 5 gives 15 bytes, rounded up to 16.
    const uint32_t rowBytes = (uint32_t(image.width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * uint32_t(image.height);
    DataBytes out = {'B', 'M'};
    PngLe(out, 54 + pixelBytes, 4);
    PngLe(out, 0, 4);
    PngLe(out, 54, 4);
    PngLe(out, 40, 4);
    PngLe(out, uint32_t(image.width), 4);
    PngLe(out, uint32_t(image.height), 4);  // bottom-up
    PngLe(out, 1, 2);
    PngLe(out, 24, 2);
    PngLe(out, 0, 4);
    PngLe(out, pixelBytes, 4);
    PngLe(out, 2835, 4);
    PngLe(out, 2835, 4);
    PngLe(out, 0, 4);
    PngLe(out, 0, 4);
    // Because the height is written positive, rows are stored bottom-up, so this loop starts at
    // the last row. Each pixel goes out as B, G, R.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t c = image.At(x, y);
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
            out.push_back(uint8_t(c >> 16));
        }
        for (uint32_t pad = uint32_t(image.width) * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}

// The other header bytes stay zero (no ID, no colour map, zero origin). Each pixel follows in row
// order as the little-endian bytes of 0xAARRGGBB, that is B, G, R, A.
DataBytes EncodeTga32(const RgbaImage& image) {
    DataBytes out(18, 0);
    out[2] = 2;  // uncompressed true colour
    out[12] = uint8_t(image.width & 0xFF);
    out[13] = uint8_t(image.width >> 8);
    out[14] = uint8_t(image.height & 0xFF);
    out[15] = uint8_t(image.height >> 8);
    out[16] = 32;
    out[17] = 0x28;  // top-left origin, 8 alpha bits
    for (const uint32_t c : image.pixels)
        for (const int shift : {0, 8, 16, 24}) out.push_back(uint8_t(c >> shift));
    return out;
}

}  // namespace TestSupport
