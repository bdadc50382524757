// Conversions between BASEIMAGE and device-independent bitmaps. Layouts that are not taken
// over directly (bottom-up rows, palettes, run-length coding) are decoded by the layer's own
// BMP reader into 24-bit rows, the same on every system.
#include "mxlib/image/dib_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/convert_blit.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_load.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

namespace {

// Adds 3 and clears the low two bits, so 0 stays 0, 1 to 4 give 4 and 5 gives 8: the 4-byte row
// alignment every DIB pitch here is built from.
int64_t DibRound4(int64_t bytes) {
    return (bytes + 3) & ~int64_t(3);
}

// The memset leaves compression and clrUsed at 0, so the header describes an uncompressed bitmap.
// Height is negated so that rows run top-down, and 40 is the header's size as the static_assert in
// the header checks.
void DibHeaderFill(DIB_INFO_HEADER* h, const BASEIMAGE* image, int bits) {
    std::memset(h, 0, sizeof(*h));
    h->size = 40;
    h->width = image->width;
    h->height = -image->height;
    h->planes = 1;
    h->bitCount = uint16_t(bits);
}

// Copies rows of `rowBytes` between two pitches into a new block; null when it cannot.
void* DibRowsCopy(const void* source, int64_t sourcePitch, int64_t destPitch, int64_t rowBytes, int height) {
    // The 64-bit product is checked before it is narrowed to the allocator's 32-bit size. The
    // caller must keep rowBytes no larger than either pitch.
    if (!ImageBytesFit(uint64_t(destPitch) * uint64_t(height))) return nullptr;
    auto* dest = static_cast<uint8_t*>(MX_ALLOC(uint32_t(destPitch * height)));
    if (!dest) return nullptr;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = dest + y * destPitch;
        std::memcpy(row, static_cast<const uint8_t*>(source) + y * sourcePitch, size_t(rowBytes));
        // The bytes between the pixels and the next row are zeroed, so the new block has no
        // uninitialised padding.
        std::memset(row + rowBytes, 0, size_t(destPitch - rowBytes));
    }
    return dest;
}

// Bit-field masks sit in the first three palette slots. memcpy reads a 4-byte entry as a uint32
// without breaking aliasing rules, and DibToBaseImage reads slots 0, 1 and 2 as red, green and
// blue.
uint32_t DibMaskAt(const DIB_INFO* info, int index) {
    uint32_t v;
    std::memcpy(&v, &info->colors[index], 4);
    return v;
}

// Every other layout: the bitmap as a BMP file through the layer's reader, then 24-bit
// top-down rows at a pitch rounded up to 4 bytes.
int DibDecodeToRgb24(const DIB_INFO* info, const void* bits, BASEIMAGE* image) {
    const DIB_INFO_HEADER& h = info->header;
    // INT32_MIN is rejected because std::abs of it overflows.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || h.bitCount == 0 || h.bitCount > 32) return -1;
    const int height = std::abs(h.height);
    int64_t bitsBytes;
    // RLE8 and RLE4 rows have no fixed length, so the header's sizeImage is taken as it stands.
    if (h.compression == 1 || h.compression == 2) {
        bitsBytes = h.sizeImage;  // run-length data carries its own size
    } else {
        // Each row is ceil(width × bits / 8) bytes rounded to 4. For example, width 10 at 4 bits
        // gives (40 + 7) / 8 = 5, then 8 bytes per row.
        bitsBytes = DibRound4((int64_t(h.width) * h.bitCount + 7) / 8) * height;
    }
    int64_t tableBytes = 0;
    // Only bitmaps of 8 bits or fewer have a palette. clrUsed is capped at the 256 slots of
    // colors, and 0 means 2^bitCount entries, so 4 bits gives 16 × 4 = 64 bytes.
    if (h.bitCount <= 8) tableBytes = int64_t(h.clrUsed ? std::min<uint32_t>(h.clrUsed, 256) : 1u << h.bitCount) * 4;
    if (h.compression == 3) tableBytes = 12;
    // The total is the 14-byte file header, the 40-byte info header, the table and the pixel data.
    const int64_t fileBytes = 14 + 40 + tableBytes + bitsBytes;
    // A bitsBytes of 0 or less, such as an RLE header with sizeImage 0, fails before any
    // allocation.
    if (bitsBytes <= 0 || !ImageBytesFit(uint64_t(fileBytes))) return -1;
    auto* file = static_cast<uint8_t*>(MX_ALLOC(uint32_t(fileBytes)));
    if (!file) return -1;
    file[0] = 'B';
    file[1] = 'M';
    // The file header holds the total size, a reserved 0, and the offset at which the pixel data
    // starts.
    ImagePutLe32(file + 2, uint32_t(fileBytes));
    ImagePutLe32(file + 6, 0);
    ImagePutLe32(file + 10, uint32_t(14 + 40 + tableBytes));
    std::memcpy(file + 14, &h, 40);
    // Only 40 header bytes were copied, so the size field is forced to 40 whatever the caller's
    // header said.
    ImagePutLe32(file + 14, 40);
    std::memcpy(file + 54, info->colors, size_t(tableBytes));
    std::memcpy(file + 54 + tableBytes, bits, size_t(bitsBytes));
    MEM_STREAM* mem = MemStreamOpen(file, uint32_t(fileBytes));
    BASEIMAGE decoded{};
    int result = -1;
    if (mem) {
        DATA_STREAM stream = MemDataStream(mem);
        result = BmpImageLoad(&stream, &decoded, 0);
        // The memory stream is closed before its backing block is freed.
        MemStreamClose(DATA_STREAM_HANDLE(mem));
    }
    MX_FREE(file);
    if (result != 0) return -1;
    COLOR_FORMAT rgb24;
    ColorFormatSetRgb24(&rgb24);
    // For example, width 5 gives 15 bytes, rounded to 16.
    const int64_t pitch = DibRound4(int64_t(decoded.width) * 3);
    // The block is zeroed so that the padding at each row's end is 0.
    void* pixels = ImageBytesFit(uint64_t(pitch) * decoded.height) ? MX_ALLOC_ZEROED(uint32_t(pitch * decoded.height))
                                                                 : nullptr;
    if (!pixels) {
        LogPutUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        BaseImageRelease(&decoded);
        return -1;
    }
    const IMAGE_RECT all{0, 0, decoded.width, decoded.height};
    ConvertBlitImage(pixels, int(pitch), &rgb24, decoded.pixels, decoded.pitch, &decoded.colorFormat, nullptr, 0,
                     nullptr, 0, 0, &all, 0, 0, 0, 0, 0);
    // The caller's image is replaced whole. The return of 1 marks a new pixel block that the image
    // owns, as DibToBaseImage's contract states.
    std::memset(image, 0, sizeof(*image));
    image->colorFormat = rgb24;
    image->width = decoded.width;
    image->height = decoded.height;
    image->pitch = int32_t(pitch);
    image->pixels = pixels;
    BaseImageRelease(&decoded);
    return 1;
}

// Uncompressed 8-bit rows copied as they are into top-down order at a pitch of 4 bytes.
int DibGraphFill8(const DIB_INFO* info, const void* bits, DIB_GRAPH* graph) {
    const DIB_INFO_HEADER& h = info->header;
    const int height = std::abs(h.height);
    // For an uncompressed 8-bit DIB this equals the source's own stride, so whole rows are copied,
    // padding included.
    const int64_t pitch = DibRound4(h.width);
    if (!ImageBytesFit(uint64_t(pitch) * uint64_t(height))) return -1;
    graph->bits = static_cast<uint8_t*>(MX_ALLOC(uint32_t(pitch * height)));
    if (!graph->bits) return -1;
    const auto* source = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        // With a positive height the source is bottom-up: for example, destination row 0 takes
        // source row height − 1.
        const int sourceRow = h.height < 0 ? y : height - 1 - y;
        std::memcpy(graph->bits + y * pitch, source + sourceRow * pitch, size_t(pitch));
    }
    // Only width and height are read by DibHeaderFill.
    BASEIMAGE shape{};
    shape.width = h.width;
    shape.height = height;
    DibHeaderFill(&graph->info.header, &shape, 8);
    // All 256 palette slots are copied whatever clrUsed says, and the new header leaves clrUsed at
    // 0.
    std::memcpy(graph->info.colors, info->colors, sizeof graph->info.colors);
    graph->pitch = int32_t(pitch);
    return 0;
}

// Every other layout through a base image into 24-bit top-down rows.
int DibGraphFill24(const DIB_INFO* info, const void* bits, DIB_GRAPH* graph) {
    BASEIMAGE image{};
    // The image decoded here is released again below, once its rows have been copied out.
    if (DibToBaseImage(info, bits, &image, 1) < 0) return -1;
    void* rows = nullptr;
    // A copy flag of 1 with force24Bit makes the rows a new block even when the layout already
    // matches, so graph->bits always owns its memory.
    const int result = BaseImageToDib(&image, &graph->info, &rows, 1, 1);
    BaseImageRelease(&image);
    if (result < 0) return -1;
    graph->bits = static_cast<uint8_t*>(rows);
    // The pitch is computed exactly as BaseImageToDib computes its 24-bit pitch.
    graph->pitch = int32_t(DibRound4(int64_t(graph->info.header.width) * 3));
    return 0;
}

void DibGraphMirror(DIB_GRAPH* graph) {
    // The header was written top-down, so its negative height is negated back. bitCount / 8 is 1
    // or 3 for the two layouts that CreateDIBGraph makes.
    const int width = graph->info.header.width, height = -graph->info.header.height;
    const int bytes = graph->info.header.bitCount / 8;
    for (int y = 0; y < height; ++y) PixelRowReverse(graph->bits + int64_t(y) * graph->pitch, width, bytes);
}

}  // namespace

DIB_GRAPH* CreateDIBGraph(const DIB_INFO* info, const void* bits, int mirror) {
    if (!info || !bits) return nullptr;
    const DIB_INFO_HEADER& h = info->header;
    // The size is checked before anything is allocated. INT32_MIN is excluded because std::abs
    // cannot negate it.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || !ImageSizeFits(h.width, std::abs(h.height))) {
        LogPutUtf16(u"ＤＩＢの作成に失敗しました2\n");
        return nullptr;
    }
    auto* graph = static_cast<DIB_GRAPH*>(MX_ALLOC_ZEROED(sizeof(DIB_GRAPH)));
    if (!graph) {
        LogPutUtf16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
        return nullptr;
    }
    // A compressed 8-bit DIB cannot be a bitmap of its own: it is expanded to 24 bits.
    const int filled =
        h.bitCount == 8 && h.compression == 0 ? DibGraphFill8(info, bits, graph) : DibGraphFill24(info, bits, graph);
    // Neither fill sets graph->bits unless it succeeds, so freeing the graph alone leaves nothing
    // behind.
    if (filled < 0) {
        LogPutUtf16(u"ＤＩＢの作成に失敗しました3\n");
        MX_FREE(graph);
        return nullptr;
    }
    if (mirror) DibGraphMirror(graph);
    return graph;
}

int DibGraphDelete(DIB_GRAPH* graph) {
    // Returns -1 for null. Otherwise frees the pixel block before the graph that points to it.
    if (!graph) return -1;
    MX_FREE(graph->bits);
    MX_FREE(graph);
    return 0;
}

DIB_GRAPH* DibLoad(const char16_t* path, const void* image, int size, int fromMemory, int mirror) {
    void* info = nullptr;
    void* bits = nullptr;
    BASEIMAGE unused{};
    // With the DIB flag the loader hands back an info block and a bits block, and the image
    // argument is not written. Mirroring is left to CreateDIBGraph.
    if (BaseImageLoadSimple(path, image, size, fromMemory, 1, 0, 0, &unused, &info, &bits) < 0) return nullptr;
    DIB_GRAPH* graph = CreateDIBGraph(static_cast<const DIB_INFO*>(info), bits, mirror);
    // CreateDIBGraph copies what it needs, so both blocks are freed whether or not a graph was
    // made.
    MX_FREE(bits);
    MX_FREE(info);
    return graph;
}

DIB_GRAPH* DibLoadFromFile(const char16_t* path, int mirror) {
    return DibLoad(path, nullptr, 0, 0, mirror);
}

int BaseImageToDib(const BASEIMAGE* image, DIB_INFO* info, void** bitsOut, int copyFlag, int force24Bit) {
    const COLOR_FORMAT& f = image->colorFormat;
    // A nonzero formatType is block data; BaseImageLoad expands it before it calls this.
    if (f.formatType != 0 || image->width < 0 || image->height < 0 || !image->pixels) return -1;
    if (f.colorBits == 8 && f.channelCount == 0 && !force24Bit) {
        DibHeaderFill(&info->header, image, 8);
        std::memcpy(info->colors, f.palette, sizeof info->colors);
        const int64_t pitch = DibRound4(image->width);
        // Rows are copied when a copy is asked for or when the image's pitch differs from the
        // DIB's 4-byte-aligned pitch.
        if (copyFlag == 1 || pitch != image->pitch) {
            *bitsOut = DibRowsCopy(image->pixels, image->pitch, pitch, image->width, image->height);
            return *bitsOut ? 1 : -1;
        }
        *bitsOut = image->pixels;
        return copyFlag;
    }
    DibHeaderFill(&info->header, image, 24);
    const int64_t pitch = DibRound4(int64_t(image->width) * 3);
    // Only a 3-byte RGB format with exactly these masks matches DIB 24-bit rows byte for byte.
    const bool rgb24 = f.channelCount == 0 && f.colorBits == 24 && f.bytesPerPixel == 3 && f.redMask == 0xFF0000 &&
                       f.greenMask == 0xFF00 && f.blueMask == 0xFF;
    if (rgb24 && copyFlag != 1) {
        if (pitch == image->pitch) {
            *bitsOut = image->pixels;
            return copyFlag;
        }
        *bitsOut = DibRowsCopy(image->pixels, image->pitch, pitch, int64_t(image->width) * 3, image->height);
        return *bitsOut ? 1 : -1;
    }
    // Any other format is converted pixel by pixel into a new zeroed 24-bit block.
    if (!ImageBytesFit(uint64_t(pitch) * uint64_t(image->height))) return -1;
    void* bits = MX_ALLOC_ZEROED(uint32_t(pitch * image->height));
    if (!bits) return -1;
    COLOR_FORMAT dest;
    ColorFormatSetRgb24(&dest);
    const IMAGE_RECT all{0, 0, image->width, image->height};
    ConvertBlitImage(bits, int(pitch), &dest, image->pixels, image->pitch, &f, nullptr, 0, nullptr, 0, 0, &all, 0, 0,
                     0, 0, 0);
    *bitsOut = bits;
    return 1;
}

int DibToBaseImage(const DIB_INFO* info, const void* bits, BASEIMAGE* image, int copyFlag) {
    std::memset(image, 0, sizeof(*image));
    const DIB_INFO_HEADER& h = info->header;
    if (h.height == INT32_MIN || !ImageSizeFits(h.width, std::abs(h.height))) return -1;
    image->width = h.width;
    image->height = std::abs(h.height);
    // Only top-down, uncompressed or bit-field DIBs of 16, 24 or 32 bits can be used as they are.
    // Everything else is decoded to 24 bits.
    const bool direct = h.height < 0 && (h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32) &&
                        (h.compression == 0 || h.compression == 3);
    if (!direct) return DibDecodeToRgb24(info, bits, image);
    COLOR_FORMAT& f = image->colorFormat;
    if (h.compression == 3) {
        ColorFormatSetup(&f, h.bitCount, DibMaskAt(info, 0), DibMaskAt(info, 1), DibMaskAt(info, 2), 0, 0, 0, 0);
        ColorFormatSpareMaskSet(&f);
    } else if (h.bitCount == 24) {
        ColorFormatSetRgb24(&f);
    } else if (h.bitCount == 16) {
        ColorFormatSetX1rgb555(&f);
    } else {
        // The memset clears the width and height set above, so a failure leaves an empty image.
        std::memset(image, 0, sizeof(*image));
        return -1;  // 32 bits without masks
    }
    const int64_t pitch = DibRound4(int64_t(h.width) * f.bytesPerPixel);
    // A wide 32-bit row can pass ImageSizeFits and still have a pitch beyond int32.
    if (pitch > INT32_MAX) return -1;
    image->pitch = int32_t(pitch);
    if (copyFlag == 1) {
        // Each source row is copied at its full pitch, padding included.
        image->pixels = DibRowsCopy(bits, pitch, pitch, pitch, image->height);
        if (!image->pixels) {
            LogPutUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        return 1;
    }
    // The image points into the caller's bits, so it must not outlive them or be released.
    image->pixels = const_cast<void*>(bits);
    return copyFlag;
}

}  // namespace MxLib
