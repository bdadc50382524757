// TIFF through libtiff: client procedures over the loader's stream, and libtiff's RGBA strip
// reader for all decoding and colour conversion.
#include <tiffio.h>

#include <algorithm>

#include "mxlib/core/memory.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

namespace {

// This is the handle libtiff passes back to each client procedure. end is the stream's end
// position, measured once before opening; it bounds reads and answers size queries.
struct TiffClientData {
    DATA_STREAM* stream;
    int64_t end;
};

TiffClientData* TiffClient(thandle_t handle) {
    return static_cast<TiffClientData*>(handle);
}

// A read gets at most the bytes left before end, so libtiff cannot read past the end measured at
// open. A request of zero or less, or one at or past end, returns 0.
tmsize_t TiffStreamRead(thandle_t handle, void* buffer, tmsize_t size) {
    TiffClientData* c = TiffClient(handle);
    const int64_t left = c->end - c->stream->ops.tell(c->stream->handle);
    if (left <= 0 || size <= 0) return 0;
    const size_t bytes = size_t(std::min<int64_t>(left, size));
    return tmsize_t(c->stream->ops.read(buffer, 1, bytes, c->stream->handle));
}

// The handle is opened with "r", so a write reports the full size as written without touching the
// stream.
tmsize_t TiffStreamWrite(thandle_t, void*, tmsize_t size) {
    return size;  // reading only
}

// Maps SEEK_CUR to 1, SEEK_END to 2 and anything else to 0. These are the origin codes the loader
// itself uses, with 2 to reach the end and 0 to go back. The position is then read back with tell.
toff_t TiffStreamSeek(thandle_t handle, toff_t offset, int whence) {
    TiffClientData* c = TiffClient(handle);
    const int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    c->stream->ops.seek(c->stream->handle, int64_t(offset), origin);
    return toff_t(c->stream->ops.tell(c->stream->handle));
}

int TiffStreamClose(thandle_t) {
    return 0;
}

// The size reported is the end position itself, not end minus the start.
toff_t TiffStreamSize(thandle_t handle) {
    return toff_t(TiffClient(handle)->end);
}

// Returning 0 refuses memory mapping, so libtiff reads through TiffStreamRead.
int TiffStreamMap(thandle_t, void**, toff_t*) {
    return 0;
}

void TiffStreamUnmap(thandle_t, void*, toff_t) {}

}  // namespace

int TiffImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    // The end is measured and the stream returned to start. The two byte-order bytes are then read
    // and the position restored again, so libtiff sees the header from its first byte.
    const int64_t start = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, 0, 2);
    TiffClientData client{stream, stream->ops.tell(stream->handle)};
    stream->ops.seek(stream->handle, start, 0);
    uint8_t order[2];
    const bool read = ImageStreamRead(stream, order, 2);
    stream->ops.seek(stream->handle, start, 0);
    // Anything other than "II" or "MM" fails here, before libtiff is opened.
    if (!read || !((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;

    TIFF* tiff = TIFFClientOpen("Read", "r", &client, TiffStreamRead, TiffStreamWrite, TiffStreamSeek,
                                TiffStreamClose, TiffStreamSize, TiffStreamMap, TiffStreamUnmap);
    if (!tiff) return -1;
    // Each field stays 0 when its tag is missing.
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // A missing tag (0) or the common "whole image" value (0xFFFFFFFF) is one strip.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = std::max<uint32_t>(height, 1);
    // Output is 4 bytes per pixel, so a width of 1000 gives a pitch of 4000. The pitch must fit
    // int32 because it is stored in image->pitch.
    const uint64_t pitch = uint64_t(width) * 4;
    if (width == 0 || height == 0 || !ImageSizeFits(width, height) || pitch > uint64_t(INT32_MAX) ||
        !ImageBytesFit(pitch * height)) {
        TIFFClose(tiff);
        return -1;
    }
    // The header fields are filled in even for a header-only load, and pixels stays null.
    ColorFormatSetArgb8(&image->colorFormat);
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = int32_t(pitch);
    image->pixels = nullptr;
    if (headerOnly) {
        TIFFClose(tiff);
        return 0;
    }
    // The strip buffer holds rowsPerStrip rows of packed 32-bit values. rowsPerStrip is at most
    // height, so its size never exceeds the pixel buffer's, which ImageBytesFit has checked.
    auto* strip = static_cast<uint32_t*>(MX_ALLOC(uint32_t(pitch * rowsPerStrip)));
    auto* pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(pitch * height)));
    bool ok = strip && pixels;
    for (uint32_t row = 0; ok && row < height; row += rowsPerStrip) {
        if (!TIFFReadRGBAStrip(tiff, row, strip)) {
            ok = false;
            break;
        }
        // Strips come bottom row first.
        const uint32_t rows = std::min(rowsPerStrip, height - row);
        for (uint32_t i = 0; i < rows; ++i) {
            const uint32_t* source = strip + size_t(i) * width;
            // Source row i lands at row + rows - 1 - i, which flips the strip. With row 4 and rows
            // 4, i = 0 goes to image row 7.
            uint8_t* dest = pixels + size_t(row + rows - 1 - i) * pitch;
            for (uint32_t x = 0; x < width; ++x, dest += 4) {
                const uint32_t v = source[x];
                // libtiff's RGBA reader keeps red in the low byte and alpha in the high byte. The
                // bytes are therefore written as blue, green, red, alpha in memory.
                dest[0] = uint8_t(v >> 16);
                dest[1] = uint8_t(v >> 8);
                dest[2] = uint8_t(v);
                dest[3] = uint8_t(v >> 24);
            }
        }
    }
    // On failure the pixels are freed and image->pixels is left null, returning -1. On success the
    // caller owns pixels.
    TIFFClose(tiff);
    if (strip) MX_FREE(strip);
    if (!ok) {
        if (pixels) MX_FREE(pixels);
        image->pixels = nullptr;
        return -1;
    }
    image->pixels = pixels;
    return 0;
}

}  // namespace MxLib
