// DirectDraw Surface files: the reader keeps block-compressed data, mip chains and cube maps
// as they lie in the file; the writer stores plain, float and integer-channel images.
#include <algorithm>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

namespace {

constexpr uint32_t kDdsFlagPitch = 0x8, kDdsFlagMipCount = 0x20000;
constexpr uint32_t kDdsPfAlpha = 0x1, kDdsPfFourCc = 0x4, kDdsPfRgb = 0x40;
constexpr uint32_t kDdsCapsMipMap = 0x400008, kDdsCaps2Cube = 0x200, kDdsCaps2AllFaces = 0xFC00;
// More levels than any 32-bit size can halve through: damaged.
constexpr uint32_t kDdsMipMax = 32;

constexpr uint32_t DdsFourCc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
}

// The numeric codes: Direct3D format numbers. Mask formats give bits and masks; channel
// formats give channel count, channel bits and the float flag.
struct DdsNumericFormat {
    uint32_t code;
    int bits;
    uint32_t red, green, blue, alpha;
    int channels, channelBits, isFloat;
};
constexpr DdsNumericFormat kDdsNumericFormats[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
    {30, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

// The colour format of the header's pixel format; the block type (0 plain) or -1 when refused.
int DdsPixelFormat(DATA_STREAM* stream, const uint8_t* h, COLOR_FORMAT* f) {
    const uint32_t pfFlags = ImageLe32(h + 80), code = ImageLe32(h + 84);
    if (pfFlags == kDdsPfFourCc) {
        for (const DdsNumericFormat& n : kDdsNumericFormats) {
            if (n.code != code) continue;
            ColorFormatSetup(f, n.bits, n.red, n.green, n.blue, n.alpha, n.channels, n.channelBits, n.isFloat);
            return 0;
        }
    }
    if (pfFlags & kDdsPfFourCc) {
        int type = 0;
        if (code == DdsFourCc("DX10")) {
            uint8_t extended[20];
            if (!ImageStreamRead(stream, extended, sizeof extended)) return -1;
            const uint32_t dxgi = ImageLe32(extended);
            type = dxgi == 98 ? 6 : dxgi == 99 ? 7 : 0;
        } else {
            for (int i = 1; i <= 5; ++i) {
                const char name[5] = {'D', 'X', 'T', char('0' + i), 0};
                if (code == DdsFourCc(name)) type = i;
            }
        }
        if (type != 0) {
            ColorFormatSetup(f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0);
            f->formatType = uint8_t(type);
            f->colorBits = type == 1 ? 4 : 8;
            return type;
        }
    }
    if (!(pfFlags & kDdsPfRgb)) return -1;
    const uint32_t bits = ImageLe32(h + 88), red = ImageLe32(h + 92), green = ImageLe32(h + 96);
    // Only whole-byte pixels can be stepped over.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
    if (bits == 8 && red == 0xFF) {
        ColorFormatSetup(f, 0, 0, 0, 0, 0, 1, 8, 0);
    } else if (bits == 16 && red == 0xFF00 && green == 0xFF) {
        ColorFormatSetup(f, 0, 0, 0, 0, 0, 2, 8, 0);
    } else {
        ColorFormatSetup(f, int(bits), red, green, ImageLe32(h + 100), ImageLe32(h + 104), 0, 0, 0);
    }
    return 0;
}

// Every consumer reads a one-byte pixel as an index into the palette, which a mask format
// (R3G3B2) leaves empty: its picture would show black. The palette of its masks holds each
// value's colour, so the pixels stay as they are and read as the file means them.
void DdsMaskPaletteMake(COLOR_FORMAT* f) {
    if (f->formatType != 0 || f->channelCount != 0 || f->bytesPerPixel != 1) return;
    const COLOR_FORMAT masks = *f;
    const bool alpha = masks.alphaWidth != 0;
    ColorFormatSetPal8(f, alpha ? 1 : 0);
    for (uint32_t i = 0; i < 256; ++i) {
        int r = 0, g = 0, b = 0, a = 0;
        PixelToRgba(&masks, i, &r, &g, &b, &a);
        f->palette[i] = COLOR_PALETTE_ENTRY{uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(alpha ? a : 0)};
    }
}

int64_t DdsBytesLeft(DATA_STREAM* stream) {
    const int64_t here = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, 0, 2);
    const int64_t end = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, here, 0);
    return end - here;
}

// Reads the uncompressed mip chain level by level; a level that is not all there ends the
// chain. Returns the levels read (0 when even the first is missing).
int DdsReadPlainLevels(DATA_STREAM* stream, uint8_t* block, int64_t width, int64_t height, int bytesPerPixel,
                       int faces, int levels) {
    int64_t w = width, h = height;
    for (int i = 0; i < levels; ++i) {
        const size_t bytes = size_t(w * bytesPerPixel * h * faces);
        if (!ImageStreamRead(stream, block, bytes)) return i;
        block += bytes;
        w = std::max<int64_t>(w / 2, 1);
        h = std::max<int64_t>(h / 2, 1);
    }
    return levels;
}

}  // namespace

int DdsImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    uint8_t h[128] = {};
    // A file is known by the first three bytes of its magic; the fourth is not looked at.
    if (!ImageStreamRead(stream, h, 8) || std::memcmp(h, "DDS", 3) != 0) return -1;
    // The header record is 124 bytes from offset 4; a larger size from the file is not
    // followed past it (the pixel data sits right after it).
    const uint32_t headerSize = ImageLe32(h + 4);
    const size_t headerRest = headerSize < 8 ? 0 : std::min<size_t>(headerSize - 4, 120);
    if (!ImageStreamRead(stream, h + 8, headerRest)) return -1;
    if (headerSize > 124) stream->ops.seek(stream->handle, 128, 0);

    COLOR_FORMAT format;
    const int type = DdsPixelFormat(stream, h, &format);
    if (type < 0) return -1;
    DdsMaskPaletteMake(&format);
    const uint32_t flags = ImageLe32(h + 8), caps = ImageLe32(h + 108), caps2 = ImageLe32(h + 112);
    const uint32_t height = ImageLe32(h + 12), width = ImageLe32(h + 16);
    if (width == 0 || height == 0 || !ImageSizeFits(width, height)) return -1;
    // No image past the size limit has fewer bytes than pixels / 2; this also keeps every
    // size product below within 64 bits.
    if (uint64_t(width) * height / 2 > kImageMaxBytes) return -1;
    uint32_t mipCount = (flags & kDdsFlagMipCount) && (caps & kDdsCapsMipMap) == kDdsCapsMipMap ? ImageLe32(h + 28) : 0;
    if (mipCount > kDdsMipMax) return -1;
    const int faces = (caps2 & kDdsCaps2Cube) && (caps2 & kDdsCaps2AllFaces) == kDdsCaps2AllFaces ? 6 : 1;

    int64_t pitch = 0;
    if (type == 0) {
        const int64_t rowBytes = int64_t(width) * format.bytesPerPixel;
        pitch = (flags & kDdsFlagPitch) ? int64_t(ImageLe32(h + 20)) : rowBytes;
        // A pitch shorter than a row would make every consumer read past the block.
        if (pitch < rowBytes || pitch > INT32_MAX) return -1;
        // Mip levels are stored row after row without padding, so the first level's pitch is
        // its row; a header that says otherwise does not describe the data.
        if (mipCount >= 2 && pitch != rowBytes) return -1;
    }
    void* pixels = nullptr;
    if (!headerOnly) {
        const int64_t left = DdsBytesLeft(stream);
        if (type != 0) {
            const int64_t bytes = BaseImageBlockFaceBytes(int(width), int(height), int(mipCount), type == 1 ? 8 : 16) * faces;
            if (bytes > left || !ImageBytesFit(uint64_t(bytes))) return -1;
            pixels = MX_ALLOC(uint32_t(bytes));
            if (!pixels) return -1;
            if (!ImageStreamRead(stream, pixels, size_t(bytes))) {
                MX_FREE(pixels);
                return -1;
            }
        } else if (mipCount < 2) {
            const int64_t bytes = int64_t(faces) * pitch * height;
            if (bytes > left || !ImageBytesFit(uint64_t(bytes))) return -1;
            pixels = MX_ALLOC(uint32_t(bytes));
            if (!pixels) return -1;
            if (!ImageStreamRead(stream, pixels, size_t(bytes))) {
                MX_FREE(pixels);
                return -1;
            }
        } else {
            const int64_t first = int64_t(width) * format.bytesPerPixel * height * faces;
            int64_t total = 0, w = width, hh = height;
            for (uint32_t i = 0; i < mipCount; ++i) {
                total += w * format.bytesPerPixel * hh * faces;
                w = std::max<int64_t>(w / 2, 1);
                hh = std::max<int64_t>(hh / 2, 1);
            }
            // The image's size rule counts the smallest levels as at least 8 bytes: the block holds
            // that much (zeros past the levels), so a copy sized by the rule stays inside it.
            BASEIMAGE sized{};
            sized.colorFormat = format;
            sized.width = int32_t(width);
            sized.height = int32_t(height);
            sized.pitch = int32_t(pitch);
            sized.mipMapCount = int32_t(mipCount);
            sized.cubeFaces = faces == 6 ? 6 : 0;
            const int64_t block = std::max(total, BaseImageDataSize(&sized));
            if (first > left || !ImageBytesFit(uint64_t(block))) return -1;
            pixels = MX_ALLOC(uint32_t(block));
            if (!pixels) return -1;
            std::memset(static_cast<uint8_t*>(pixels) + total, 0, size_t(block - total));
            const int levels = DdsReadPlainLevels(stream, static_cast<uint8_t*>(pixels), width, height,
                                                  format.bytesPerPixel, faces, int(mipCount));
            if (levels == 0) {
                MX_FREE(pixels);
                return -1;
            }
            mipCount = uint32_t(levels);
        }
    }
    image->colorFormat = format;
    image->pixels = pixels;
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = headerOnly ? 0 : int32_t(pitch);
    image->mipMapCount = int32_t(mipCount);
    image->cubeFaces = faces == 6 ? 6 : 0;
    return 0;
}

int DdsImageSave(const char16_t* path, const BASEIMAGE* images, int cubeFlag, int mipCount) {
    const BASEIMAGE& first = images[0];
    const COLOR_FORMAT& f = first.colorFormat;
    if (f.formatType != 0 || f.bytesPerPixel == 0) return -1;  // only plain pixels are written
    const bool mips = mipCount >= 2;
    uint8_t h[128] = {};
    std::memcpy(h, "DDS ", 4);
    ImagePutLe32(h + 4, 124);
    ImagePutLe32(h + 8, mips ? 0x2100F : 0x100F);
    ImagePutLe32(h + 12, uint32_t(first.height));
    ImagePutLe32(h + 16, uint32_t(first.width));
    ImagePutLe32(h + 20, uint32_t(first.width) * f.bytesPerPixel);
    if (mips) ImagePutLe32(h + 28, uint32_t(mipCount));
    ImagePutLe32(h + 76, 32);
    uint32_t caps = mips ? 0x401008 : 0x1000;
    if (f.channelCount != 0 && f.floatFlag) {
        if (f.channelBits != 16 && f.channelBits != 32) {
            LogPutUtf16(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
            return -1;
        }
        const int index = f.channelCount == 1 ? 0 : f.channelCount == 2 ? 1 : f.channelCount == 4 ? 2 : -1;
        if (index < 0) {
            LogPutUtf16(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
            return -1;
        }
        ImagePutLe32(h + 80, kDdsPfFourCc);
        ImagePutLe32(h + 84, uint32_t((f.channelBits == 16 ? 111 : 114) + index));
    } else if (f.channelCount != 0 && f.channelBits == 16) {
        const uint32_t code = f.channelCount == 1 ? 81 : f.channelCount == 2 ? 34 : f.channelCount == 4 ? 36 : 0;
        if (code == 0) {
            LogPutUtf16(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
            return -1;
        }
        ImagePutLe32(h + 80, kDdsPfFourCc);
        ImagePutLe32(h + 84, code);
    } else if (f.channelCount != 0) {
        if (f.channelBits != 8 || f.channelCount > 4) return -1;
        // Channel k lies at byte k, so three and four channels are red in the low byte;
        // two channels keep the form the reader maps back to two channels.
        static const uint32_t kMasks[4][5] = {{8, 0xFF, 0, 0, 0},
                                              {16, 0xFF00, 0xFF, 0, 0},
                                              {24, 0xFF, 0xFF00, 0xFF0000, 0},
                                              {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
        const uint32_t* m = kMasks[f.channelCount - 1];
        ImagePutLe32(h + 80, kDdsPfRgb | (m[4] ? kDdsPfAlpha : 0));
        for (int i = 0; i < 5; ++i) ImagePutLe32(h + 88 + 4 * i, m[i]);
        if (m[4]) caps |= 0x2;
    } else {
        ImagePutLe32(h + 80, kDdsPfRgb | (f.alphaWidth ? kDdsPfAlpha : 0));
        ImagePutLe32(h + 88, f.colorBits);
        ImagePutLe32(h + 92, f.redMask);
        ImagePutLe32(h + 96, f.greenMask);
        ImagePutLe32(h + 100, f.blueMask);
        ImagePutLe32(h + 104, f.alphaMask);
        if (f.alphaWidth) caps |= 0x2;
    }
    ImagePutLe32(h + 108, caps);
    if (cubeFlag) ImagePutLe32(h + 112, 0xFE00);

    const int faces = cubeFlag ? 6 : 1, levels = mips ? mipCount : 1;
    for (int i = 0; i < faces * levels; ++i) {
        const BASEIMAGE& level = images[i];
        if (!level.pixels || level.width < 0 || level.height < 0 || level.colorFormat.bytesPerPixel != f.bytesPerPixel ||
            int64_t(level.pitch) < int64_t(level.width) * f.bytesPerPixel)
            return -1;
    }
    OutFileDelete(path);
    const STREAM_HANDLE out = OutFileOpen(path);
    if (!out) {
        LogPutUtf16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
        return -1;
    }
    auto put = [out](const void* data, size_t bytes) {
        size_t written = 0;
        return OutFileWrite(out, data, bytes, &written) == 0 && written == bytes;
    };
    bool ok = put(h, sizeof h);
    static const uint8_t kZeros[8] = {};
    for (int i = 0; ok && i < faces * levels; ++i) {
        const BASEIMAGE& level = images[i];
        const size_t rowBytes = size_t(level.width) * f.bytesPerPixel;
        for (int y = 0; ok && y < level.height; ++y)
            ok = put(static_cast<const uint8_t*>(level.pixels) + intptr_t(y) * level.pitch, rowBytes);
        const size_t levelBytes = rowBytes * size_t(level.height);
        if (ok && mips && levelBytes < 8) ok = put(kZeros, 8 - levelBytes);
    }
    // The close writes out what the system still holds: a failure there leaves the file short.
    const bool closed = OutFileClose(out) != 0;
    return ok && closed ? 0 : -1;
}

}  // namespace MxLib
