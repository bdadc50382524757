// Windows BMP files: the reader keeps palette images as palettes; layouts it does not take
// over itself (other bit-field masks) are converted to 24-bit here, on every platform.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/image/convert_blit.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

namespace {

// Rounds up to a multiple of 4, the row alignment of BMP files: 9 gives 12, 12 stays 12 and 0
// stays 0.
uint64_t BmpRound4(uint64_t v) {
    return (v + 3) / 4 * 4;
}

// Owns one MX_ALLOC block and frees it on scope exit, so each early return in the loader releases
// its buffers; Take hands the block on and leaves nothing to free.
struct BmpOutput {
    uint8_t* pixels = nullptr;
    ~BmpOutput() {
        if (pixels) MX_FREE(pixels);
    }
    uint8_t* Take() {
        uint8_t* p = pixels;
        pixels = nullptr;
        return p;
    }
};

// Decodes RLE8 (nibbles false) or RLE4 (nibbles true) codes into one byte per pixel.
// Codes that move or write outside the image are cut at its edges; the data's end stops it.
void BmpRleDecode(const uint8_t* data, size_t n, bool nibbles, uint8_t* out, int pitch, int width, int height,
                  bool topDown) {
    int x = 0, y = 0;
    // Writes only inside the image, with the row flipped for bottom-up data; x advances until
    // width and then stays there, so the rest of an over-long run is dropped, not wrapped to the
    // next row.
    auto put = [&](uint8_t v) {
        if (x < width && y < height) out[intptr_t(topDown ? y : height - 1 - y) * pitch + x] = v;
        if (x < width) ++x;
    };
    size_t pos = 0;
    // Codes come in byte pairs; a lone last byte is ignored, and decoding stops once every row has
    // been passed.
    while (pos + 1 < n && y < height) {
        const uint8_t a = data[pos], b = data[pos + 1];
        pos += 2;
        if (a > 0) {
            // Encoded run: a pixels of value b. For RLE4 the high nibble comes first and the two
            // then alternate, so 05 12 gives 1 2 1 2 1.
            for (int k = 0; k < a && x < width; ++k) put(nibbles ? uint8_t(k & 1 ? b & 0x0F : b >> 4) : b);
        } else if (b == 0) {
            // End of line: decoding goes on at the left edge of the next row.
            x = 0;
            ++y;
        } else if (b == 1) {
            // End of bitmap.
            break;
        } else if (b == 2) {
            // Delta: the next two bytes move right and down, clamped to the image; a delta cut
            // short by the data's end stops decoding.
            if (pos + 1 >= n) break;
            x = std::min(x + data[pos], width);
            y = std::min(y + data[pos + 1], height);
            pos += 2;
        } else {
            // Absolute run of b pixels, stored one or two a byte, then padded to an even byte
            // count: RLE8 with b=3 reads 3 bytes and steps 4, RLE4 with b=3 reads 2 and steps 2.
            const size_t bytes = nibbles ? (size_t(b) + 1) / 2 : b;
            if (pos + bytes > n) break;
            for (int k = 0; k < b; ++k) {
                const uint8_t v = data[pos + (nibbles ? size_t(k) / 2 : size_t(k))];
                put(nibbles ? uint8_t(k & 1 ? v & 0x0F : v >> 4) : v);
            }
            pos += (bytes + 1) & ~size_t(1);
        }
    }
}

// Copies the first three bytes of each 4-byte file entry into the palette with alpha 0; entries
// past count, or past 256, stay zero.
void BmpPaletteSet(COLOR_FORMAT* f, const uint8_t* entries, int count) {
    std::memset(f->palette, 0, sizeof f->palette);
    for (int i = 0; i < count && i < 256; ++i)
        f->palette[i] = COLOR_PALETTE_ENTRY{entries[4 * i], entries[4 * i + 1], entries[4 * i + 2], 0};
}

}  // namespace

// Returns 0 with width, height and pitch set, and pixels too when headerOnly is 0, or -1 on any
// refusal. The file header and 44 header bytes are read from the current position; palette, masks
// and pixel data are then reached by seeking.
int BmpImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    const int64_t streamSize = ImageStreamSize(stream);
    if (streamSize < 0) return -1;
    uint8_t fileHeader[14], info[44];
    if (!ImageStreamRead(stream, fileHeader, 14) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
    if (!ImageStreamRead(stream, info, 44)) return -1;
    const uint32_t headerSize = ImageLe32(info);
    const int32_t width = int32_t(ImageLe32(info + 4));
    const int32_t rawHeight = int32_t(ImageLe32(info + 8));
    const int bits = ImageLe16(info + 14);
    const uint32_t compression = ImageLe32(info + 16);
    const uint32_t dataOffset = ImageLe32(fileHeader + 10);
    // The 12-byte core header has another layout; the larger ones agree on the first 40 bytes.
    if (headerSize < 40 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return -1;
    // A negative height marks rows stored top first; INT32_MIN is refused above because its
    // absolute value does not fit an int32_t.
    const bool topDown = rawHeight < 0;
    const int32_t height = std::abs(rawHeight);
    if (!ImageSizeFits(width, height)) return -1;
    // The data offset must lie within the stream, so streamSize - dataOffset below cannot wrap.
    if (int64_t(dataOffset) > streamSize) return -1;

    // Palette entries follow the information header; whatever the file lacks stays 0.
    uint8_t palette[256 * 4] = {};
    int paletteCount = 0;
    if (bits <= 8) {
        // A palette image holds 1 << bits entries of 4 bytes each, e.g. 16 entries for 4 bits.
        paletteCount = 1 << bits;
        const int64_t start = 14 + int64_t(headerSize);
        // Only what the stream holds is read: the byte count is clamped between 0 and the full
        // palette size.
        const int64_t available = std::max<int64_t>(0, std::min<int64_t>(streamSize - start, paletteCount * 4));
        stream->ops.seek(stream->handle, start, 0);
        if (!ImageStreamRead(stream, palette, size_t(available))) return -1;
    }
    uint32_t masks[3] = {};
    if (compression == 3) {
        uint8_t m[12];
        // Offset 54 is just past a 40-byte information header, where the three masks follow;
        // larger headers hold them at the same place.
        stream->ops.seek(stream->handle, 54, 0);
        if (!ImageStreamRead(stream, m, 12)) return -1;
        for (int i = 0; i < 3; ++i) masks[i] = ImageLe32(m + 4 * i);
    }

    COLOR_FORMAT& f = image->colorFormat;
    uint64_t pitch = 0;
    enum class Kind { Rle, Unpack, Rows, Convert } kind;
    COLOR_FORMAT fileFormat{};
    if ((compression == 1 || compression == 2) && bits >= 1 && bits <= 8) {
        // The compression alone chooses the codes. The bit count only says how many palette
        // entries the file holds; the codes name 256 (RLE8) or 16 (RLE4), those it lacks are 0.
        kind = Kind::Rle;
        ColorFormatSetPalette(&f);
        BmpPaletteSet(&f, palette, compression == 1 ? 256 : 16);
        pitch = BmpRound4(uint64_t(width));
    } else if (compression == 0 && (bits == 1 || bits == 4)) {
        kind = Kind::Unpack;
        ColorFormatSetPalette(&f);
        BmpPaletteSet(&f, palette, paletteCount);
        f.maxPaletteIndex = 15;
        pitch = BmpRound4(uint64_t(width));
    } else if (compression == 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        kind = Kind::Rows;
        if (bits == 8) {
            ColorFormatSetPalette(&f);
            BmpPaletteSet(&f, palette, 256);
        } else if (bits == 16) {
            ColorFormatSetX1rgb555(&f);
            // Bit 15 of each 16-bit pixel is marked as a spare bit outside the colour channels.
            f.spareShift = 15;
            f.spareWidth = 1;
        } else if (bits == 24) {
            ColorFormatSetRgb24(&f);
        } else {
            ColorFormatSetArgb8(&f);  // the fourth byte is taken as alpha
        }
        pitch = BmpRound4(uint64_t(width) * bits / 8);
    } else if (compression == 3 && (bits == 16 || bits == 32)) {
        kind = Kind::Rows;
        const uint32_t r = masks[0], g = masks[1], b = masks[2];
        // Masks matching a layout the library names are kept as they stand with no conversion; any
        // other mask set goes to Kind::Convert.
        if (bits == 32 && r == 0xFF000000u && g == 0x00FF0000u && b == 0x0000FF00u) {
            ColorFormatSetup(&f, 32, r, g, b, 0, 0, 0, 0);
        } else if (bits == 32 && r == 0x00FF0000u && g == 0x0000FF00u && b == 0x000000FFu) {
            ColorFormatSetXrgb8(&f);
        } else if (bits == 16 && r == 0xF800u && g == 0x07E0u && b == 0x001Fu) {
            ColorFormatSetRgb565(&f);
        } else if (bits == 16 && r == 0x7C00u && g == 0x03E0u && b == 0x001Fu) {
            ColorFormatSetX1rgb555(&f);
            f.spareShift = 15;
            f.spareWidth = 1;
        } else {
            const uint32_t limit = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
            // Every mask must be nonzero and fit the pixel width: a 16-bit file with a mask above
            // 0xFFFF is refused.
            if (!r || !g || !b || (r | g | b) > limit) return -1;
            kind = Kind::Convert;
            ColorFormatSetup(&fileFormat, bits, r, g, b, 0, 0, 0, 0);
            // The output is plain 24-bit, filled below by reading each file row through
            // fileFormat.
            ColorFormatSetRgb24(&f);
        }
        if (kind == Kind::Convert) {
            // A header-only request for a converted layout returns here with pitch 0.
            if (headerOnly) {
                image->width = width;
                image->height = height;
                image->pitch = 0;
                return 0;
            }
            pitch = BmpRound4(uint64_t(width) * 3);
        } else {
            pitch = BmpRound4(uint64_t(width) * bits / 8);
        }
    } else {
        return -1;  // other compressions and bit counts
    }
    // Bytes of one file row with its padding, e.g. width 3 at 4 bits: (12 + 7) / 8 = 2, rounded up
    // to 4.
    const uint64_t fileRowBytes = BmpRound4((uint64_t(width) * bits + 7) / 8);
    // Both the output buffer and the file's rows must fit the image byte limit before any size is
    // stored in the image.
    if (!ImageBytesFit(pitch * uint64_t(height)) || !ImageBytesFit(fileRowBytes * uint64_t(height))) return -1;
    image->width = width;
    image->height = height;
    image->pitch = int32_t(pitch);
    if (headerOnly) return 0;

    // Everything from the data offset to the stream's end is read, whatever its length.
    const uint64_t dataSize = uint64_t(streamSize) - dataOffset;
    // A file that ends without the padding after its last row still holds every pixel: the
    // missing padding reads as 0. A file short of pixel bytes is refused.
    const uint64_t rowsBytes = kind == Kind::Rle ? 0 : fileRowBytes * uint64_t(height);
    const uint64_t pixelBytes = (uint64_t(width) * bits + 7) / 8;
    // All rows but the last must be complete and the last needs only its pixel bytes: width 3 at
    // 24 bits and height 2 need 12 + 9 = 21 bytes. RLE data has no fixed length and is not checked
    // here.
    if (kind != Kind::Rle && dataSize < rowsBytes - fileRowBytes + pixelBytes) return -1;
    // The file's data comes from the layer's memory: memory that cannot be had is a failed
    // load, never an exception out of the loader.
    const uint64_t dataBytes = std::max<uint64_t>({dataSize, rowsBytes, 1});
    BmpOutput data;
    // Sizes above 0xFFFFFFF0 are not handed to MX_ALLOC, which takes a 32-bit size here, so the
    // load fails; the size is at least 1, so an empty data area still gets a buffer.
    if (dataBytes <= 0xFFFFFFF0u) data.pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(dataBytes)));
    if (!data.pixels) return -1;
    // Bytes beyond what the file holds are zeroed, which gives missing padding its 0.
    if (dataBytes > dataSize) std::memset(data.pixels + dataSize, 0, size_t(dataBytes - dataSize));
    stream->ops.seek(stream->handle, dataOffset, 0);
    if (!ImageStreamRead(stream, data.pixels, size_t(dataSize))) return -1;

    BmpOutput out;
    out.pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(pitch * uint64_t(height))));
    if (!out.pixels) {
        // Layouts converted to 24 bits name their failure, as the system's conversion does.
        if (kind == Kind::Convert) LogPutUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    // File row holding output row y: bottom-up files store the last image row first.
    auto fileRow = [&](int y) { return data.pixels + size_t(topDown ? y : height - 1 - y) * fileRowBytes; };
    switch (kind) {
    case Kind::Rle:
        // Pixels the codes skip or never reach stay palette index 0.
        std::memset(out.pixels, 0, size_t(pitch) * height);
        // Compression 2 selects nibble codes; the decoder is given the whole zero-padded data
        // buffer.
        BmpRleDecode(data.pixels, size_t(dataBytes), compression == 2, out.pixels, int(pitch), width, height,
                     topDown);
        break;
    case Kind::Unpack:
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = fileRow(y);
            uint8_t* d = out.pixels + size_t(y) * pitch;
            for (int x = 0; x < width; ++x)
                d[x] = bits == 1 ? uint8_t(s[x >> 3] >> (7 - (x & 7)) & 1) : uint8_t(x & 1 ? s[x >> 1] & 15 : s[x >> 1] >> 4);
            // The row's tail from width up to the pitch is cleared.
            std::memset(d + width, 0, size_t(pitch) - size_t(width));
        }
        break;
    case Kind::Rows:
        // For these layouts the output pitch equals the file row size, so whole rows, padding
        // included, are copied.
        for (int y = 0; y < height; ++y) std::memcpy(out.pixels + size_t(y) * pitch, fileRow(y), size_t(pitch));
        break;
    case Kind::Convert: {
        for (int y = 0; y < height; ++y) {
            const IMAGE_RECT row{0, 0, width, 1};
            // Each row is converted as a one-row rectangle at row 0 of its own file row, with no
            // mask, colour key or palette matching.
            ConvertBlitImage(out.pixels + size_t(y) * pitch, int(pitch), &f, fileRow(y), int(fileRowBytes),
                             &fileFormat, nullptr, 0, nullptr, 0, 0, &row, 0, 0, 0, 0, 0);
        }
        break;
    }
    }
    // The pixels pass to the image only on success; every failure above frees them.
    image->pixels = out.Take();
    return 0;
}

// Writes an uncompressed bottom-up BMP: 8-bit palette images stay 8-bit with their palette, and
// packed 16-, 24- and 32-bit images become 24-bit. Other formats return 0 without writing
// anything. The whole file is built in memory before the output file is opened.
int BmpImageSave(const char16_t* path, BASEIMAGE* image) {
    const COLOR_FORMAT& f = image->colorFormat;
    const bool palette8 = f.channelCount == 0 && f.colorBits == 8;
    const bool colour = f.channelCount == 0 && (f.colorBits == 16 || f.colorBits == 24 || f.colorBits == 32);
    if (!palette8 && !colour) return 0;
    const int width = image->width, height = image->height;
    // Rows take 1 or 3 bytes a pixel rounded up to 4: width 5 at 24 bits is 16 bytes.
    const uint64_t rowBytes = BmpRound4(uint64_t(width) * (palette8 ? 1 : 3));
    // 54 bytes of file and information header, plus 256 four-byte palette entries for a palette
    // image.
    const uint32_t headerBytes = palette8 ? 54 + 1024 : 54;
    const uint64_t pixelBytes = rowBytes * uint64_t(height);
    const uint64_t fileBytes = headerBytes + pixelBytes;
    auto* header = static_cast<uint8_t*>(MX_ALLOC_ZEROED(headerBytes));
    if (!header) {
        LogPutUtf16(u"BITMAPINFO構造体用メモリの確保に失敗しました\n");
        return -1;
    }
    // The whole file size must fit the image byte limit; the buffer is zeroed, so row padding is
    // written as 0.
    auto* pixels = ImageBytesFit(fileBytes) ? static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(pixelBytes))) : nullptr;
    if (!pixels) {
        MX_FREE(header);
        LogPutUtf16(u"グラフィック保存用メモリの確保に失敗しました\n");
        return -1;
    }
    header[0] = 'B';
    header[1] = 'M';
    ImagePutLe32(header + 2, uint32_t(fileBytes));
    ImagePutLe32(header + 10, headerBytes);
    // Compression and the fields after the bit count stay 0 from the zeroed header, which marks
    // the data as uncompressed.
    ImagePutLe32(header + 14, 40);
    ImagePutLe32(header + 18, uint32_t(width));
    // A positive height marks the rows as stored bottom first.
    ImagePutLe32(header + 22, uint32_t(height));
    ImagePutLe16(header + 26, 1);
    ImagePutLe16(header + 28, palette8 ? 8 : 24);
    if (palette8) {
        for (int i = 0; i < 256; ++i) {
            // Entries are written blue, green, red, with the fourth byte left 0.
            header[54 + 4 * i] = f.palette[i].blue;
            header[55 + 4 * i] = f.palette[i].green;
            header[56 + 4 * i] = f.palette[i].red;
        }
    }
    const int bytes = f.bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(image->pixels) + intptr_t(y) * image->pitch;
        // Image row y goes to file row height - 1 - y, matching the positive height.
        uint8_t* d = pixels + size_t(height - 1 - y) * rowBytes;
        if (palette8) {
            std::memcpy(d, s, size_t(width));
            continue;
        }
        for (int x = 0; x < width; ++x, s += bytes, d += 3) {
            // Byte layouts with 8-bit channels are reordered directly to blue, green, red; 16-bit
            // pixels go through BaseImagePixelRgbGet, whose low byte is written as blue; anything
            // else is read channel by channel.
            if (bytes == 4 && f.blueMask == 0xFF0000u && f.greenMask == 0xFF00u && f.redMask == 0xFFu) {
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
            } else if (bytes == 4 && f.blueMask == 0xFFu && f.greenMask == 0xFF00u && f.redMask == 0xFF0000u) {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            } else if (bytes == 3 && f.blueMask == 0xFFu && f.greenMask == 0xFF00u && f.redMask == 0xFF0000u) {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            } else if (bytes == 2) {
                const uint32_t v = BaseImagePixelRgbGet(image, x, y);
                d[0] = uint8_t(v), d[1] = uint8_t(v >> 8), d[2] = uint8_t(v >> 16);
            } else {
                int r = 0, g = 0, b = 0;
                BaseImagePixelGet(image, x, y, &r, &g, &b, nullptr);
                d[0] = uint8_t(b), d[1] = uint8_t(g), d[2] = uint8_t(r);
            }
        }
    }
    // Opening replaces an older file only once the new one could be made.
    const STREAM_HANDLE out = OutFileOpen(path);
    if (!out) {
        MX_FREE(pixels);
        MX_FREE(header);
        LogPutUtf16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
        return -1;
    }
    size_t headerWritten = 0, pixelsWritten = 0;
    // Each write must report success and its full byte count; the pixel write is skipped once the
    // header write falls short.
    const bool wrote = OutFileWrite(out, header, headerBytes, &headerWritten) == 0 && headerWritten == headerBytes &&
                       OutFileWrite(out, pixels, size_t(pixelBytes), &pixelsWritten) == 0 &&
                       pixelsWritten == pixelBytes;
    // The close writes out what the system still holds: a failure there leaves the file short.
    const bool closed = OutFileClose(out) != 0;
    MX_FREE(pixels);
    MX_FREE(header);
    // Success needs both complete writes and a successful close; both buffers are freed either
    // way.
    return wrote && closed ? 0 : -1;
}

}  // namespace MxLib
