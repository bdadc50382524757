// PNG reading and writing through libpng. libpng recovers from errors by a long jump: the
// functions that set the recovery point keep no objects with destructors, and everything
// they must free after a jump lives in a record of the caller's.
#include <png.h>

#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_access.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

namespace {

// Everything the read must release after a libpng long jump lives here, because PngReadBody's own
// locals are gone once the jump lands in PngReadRun. PngImageLoad zero-initialises the record, so
// PngReadFree can treat each null field as nothing to free. length is the byte count from the
// stream's starting position to its end.
struct PngReadState {
    DATA_STREAM* stream;
    int64_t length;
    png_structp png;
    png_infop info;
    uint8_t* pixels;
    png_bytep* rows;
    uint8_t* converted;
};

// Read callback that libpng calls through the io pointer set in PngReadBody. It refuses any
// request that would reach past the measured length. For example, with length 100, position 90 and
// a request for 16 bytes, 10 < 16 and png_error long-jumps back to PngReadRun; the call does not
// return.
void PngStreamRead(png_structp png, png_bytep data, size_t length) {
    auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
    const int64_t here = s->stream->ops.tell(s->stream->handle);
    if (here < 0 || s->length - here < int64_t(length) || !ImageStreamRead(s->stream, data, length))
        png_error(png, "Read Error");
}

// Each pointer is nulled once it is freed, so a second call frees nothing twice. Buffers already
// handed to the image were nulled in s beforehand, so they are left alone.
void PngReadFree(PngReadState* s) {
    if (s->rows) MX_FREE(s->rows);
    if (s->pixels) MX_FREE(s->pixels);
    if (s->converted) MX_FREE(s->converted);
    s->rows = nullptr;
    s->pixels = nullptr;
    s->converted = nullptr;
    if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
    s->png = nullptr;
    s->info = nullptr;
}

// The decode proper, below the recovery point; a libpng error jumps back over it.
int PngReadBody(PngReadState* s, BASEIMAGE* image, int headerOnly) {
    png_set_read_fn(s->png, s, PngStreamRead);
    // Zero: PngImageLoad rewinds to the start after its own signature check, so libpng reads and
    // checks the signature again itself.
    png_set_sig_bytes(s->png, 0);
    png_read_info(s->png, s->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(s->png, s->info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // The width and height are stored as int32_t below, so larger values are refused.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return -1;

    // The transparency chunk as stored, taken before any transformation rewrites it.
    const bool hasTrns = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
    png_bytep trnsAlpha = nullptr;
    int trnsCount = 0;
    png_color_16p trnsColour = nullptr;
    // Starts fully opaque, so palette entries beyond the tRNS count stay at 255.
    uint8_t paletteAlpha[256];
    std::memset(paletteAlpha, 255, sizeof paletteAlpha);
    uint8_t keyGrey = 0, keyR = 0, keyG = 0, keyB = 0;
    if (hasTrns) {
        png_get_tRNS(s->png, s->info, &trnsAlpha, &trnsCount, &trnsColour);
        if (colourType == PNG_COLOR_TYPE_PALETTE && trnsAlpha)
            for (int i = 0; i < trnsCount && i < 256; ++i) paletteAlpha[i] = trnsAlpha[i];
        if (trnsColour) {
            // Samples reach us as 8 bits: 16-bit keys compare by their high bytes, and keys of
            // grey below 8 bits are widened as the samples are.
            auto eight = [depth](png_uint_16 v) -> uint8_t {
                if (depth == 16) return uint8_t(v >> 8);
                // Widens the key the same way the grey samples are widened. At depth 2 the factor
                // is 255/3 = 85, so key 2 becomes 170; at depth 4 the factor is 17.
                if (depth < 8) return uint8_t(v * (255 / ((1 << depth) - 1)));
                return uint8_t(v);
            };
            keyGrey = eight(trnsColour->gray);
            keyR = eight(trnsColour->red), keyG = eight(trnsColour->green), keyB = eight(trnsColour->blue);
        }
    }
    png_set_strip_16(s->png);
    png_set_packing(s->png);
    png_set_packswap(s->png);
    // BGR order is what the expansion loop reads (blue first) and what the palette entries store.
    png_set_bgr(s->png);
    // Grey below 8 bits is widened to 0..255, as the layer's own decoder does.
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
    // Makes png_read_image deliver whole de-interlaced rows.
    png_set_interlace_handling(s->png);
    // Needed so that png_get_rowbytes reflects the 8-bit, unpacked layout set above.
    png_read_update_info(s->png, s->info);
    const size_t rowBytes = png_get_rowbytes(s->png, s->info);
    // Both possible buffers, the decoded rows and the four-byte expansion, must fit before either
    // one is allocated.
    if (!ImageSizeFits(width, height) || !ImageBytesFit(uint64_t(rowBytes) * height) ||
        !ImageBytesFit(uint64_t(width) * 4 * height))
        return -1;

    COLOR_FORMAT& f = image->colorFormat;
    // A tRNS chunk on a grey or RGB image is a colour key; these images get ARGB output from the
    // expansion loop.
    const bool keyed = hasTrns && (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB);
    // The decoded row length is the default pitch; cases that expand to four bytes per pixel
    // replace it with width * 4.
    int32_t pitch = int32_t(rowBytes);
    switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
        ColorFormatSetPalette(&f);
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(s->png, s->info, &palette, &entries);
        for (int i = 0; i < entries && i < 256; ++i)
            f.palette[i] = COLOR_PALETTE_ENTRY{palette[i].blue, palette[i].green, palette[i].red, 0};
        if (hasTrns) {
            for (int i = 0; i < 256; ++i) f.palette[i].alpha = paletteAlpha[i];
            f.alphaMask = 0xFF000000u;
            f.alphaShift = 24;
            f.alphaWidth = 8;
            f.spareMask = 0;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
        if (keyed) {
            ColorFormatSetArgb8(&f);
            pitch = int32_t(width * 4);
        } else {
            ColorFormatSetGray8(&f);
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        ColorFormatSetArgb8(&f);
        pitch = int32_t(width * 4);
        break;
    // With the BGR transform, libpng yields B, G, R, A: this is the 24-bit layout widened to 4
    // bytes, with alpha in the top byte.
    case PNG_COLOR_TYPE_RGB_ALPHA:
        ColorFormatSetRgb24(&f);
        f.bytesPerPixel = 4;
        f.colorBits = 32;
        f.alphaMask = 0xFF000000u;
        f.alphaShift = 24;
        f.alphaWidth = 8;
        break;
    default:
        if (keyed) {
            ColorFormatSetArgb8(&f);
            pitch = int32_t(width * 4);
        } else {
            ColorFormatSetRgb24(&f);
        }
        break;
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = pitch;
    // Returns after the format and size are filled in, before any pixel memory is taken.
    if (headerOnly) return 0;

    s->pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(rowBytes * height)));
    // At least one pointer is requested, so the allocation size is never zero.
    s->rows = static_cast<png_bytep*>(MX_ALLOC(uint32_t(sizeof(png_bytep) * (height ? height : 1))));
    // Whatever was allocated stays in s; PngImageLoad frees it through PngReadFree.
    if (!s->pixels || !s->rows) return -1;
    for (png_uint_32 y = 0; y < height; ++y) s->rows[y] = s->pixels + size_t(y) * rowBytes;
    png_read_image(s->png, s->rows);
    // Reads the chunks after the image data; an error here also jumps back.
    png_read_end(s->png, nullptr);

    // libpng delivers grey+alpha as 2 bytes per pixel, keyed grey as 1 and keyed RGB as 3; all
    // three are widened to B, G, R, A.
    const bool expandToFour = keyed || colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (expandToFour) {
        s->converted = static_cast<uint8_t*>(MX_ALLOC(uint32_t(uint64_t(width) * 4 * height)));
        if (!s->converted) return -1;
        for (png_uint_32 y = 0; y < height; ++y) {
            const uint8_t* in = s->rows[y];
            uint8_t* out = s->converted + size_t(y) * width * 4;
            for (png_uint_32 x = 0; x < width; ++x, out += 4) {
                if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                    out[0] = out[1] = out[2] = in[2 * x];
                    out[3] = in[2 * x + 1];
                } else if (colourType == PNG_COLOR_TYPE_GRAY) {
                    const uint8_t g = in[x];
                    out[0] = out[1] = out[2] = g;
                    // A sample equal to the widened key becomes fully transparent: with key 170,
                    // grey 170 gets alpha 0 and grey 171 gets 255.
                    out[3] = g == keyGrey ? 0 : 255;
                } else {
                    const uint8_t b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
                    out[0] = b, out[1] = g, out[2] = r;
                    out[3] = (b == keyB && g == keyG && r == keyR) ? 0 : 255;
                }
            }
        }
        MX_FREE(s->pixels);
        s->pixels = s->converted;
        // Nulled so PngReadFree does not free the buffer that is now held in pixels.
        s->converted = nullptr;
    }
    image->pixels = s->pixels;
    // Ownership passes to the image; nulling s->pixels keeps PngReadFree from freeing it.
    s->pixels = nullptr;
    return 0;
}

// rowCount counts the row buffers allocated so far, so PngWriteFree frees exactly those after an
// allocation failure or a jump.
struct PngWriteState {
    STREAM_HANDLE file;
    png_structp png;
    png_infop info;
    png_bytep* rows;
    int rowCount;
};

void PngFileWrite(png_structp png, png_bytep data, size_t length) {
    auto* s = static_cast<PngWriteState*>(png_get_io_ptr(png));
    size_t written = 0;
    // A short or failed write raises png_error, which jumps back to PngWriteRun.
    if (OutFileWrite(s->file, data, length, &written) != 0 || written != length) png_error(png, "Write Error");
}

// Nothing to flush here; written data reaches the system when OutFileClose runs.
void PngFileFlush(png_structp) {}

// False when the file's close failed.
bool PngWriteFree(PngWriteState* s) {
    if (s->rows) {
        for (int i = 0; i < s->rowCount; ++i) MX_FREE(s->rows[i]);
        MX_FREE(s->rows);
        s->rows = nullptr;
    }
    if (s->png) png_destroy_write_struct(&s->png, s->info ? &s->info : nullptr);
    s->png = nullptr;
    // The close writes out what the system still holds: a failure there leaves the file short.
    const bool closed = !s->file || OutFileClose(s->file) != 0;
    // Cleared so that a second call does not close the file again.
    s->file = 0;
    return closed;
}

// Always writes 8-bit, non-interlaced RGB or RGBA, fetching every pixel through BaseImagePixelGet
// whatever the source format is.
int PngWriteBody(PngWriteState* s, BASEIMAGE* image, int level) {
    png_set_write_fn(s->png, s, PngFileWrite, PngFileFlush);
    png_set_filter(s->png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(s->png, level);
    // An image is written with alpha exactly when its format has a non-zero alpha width.
    const bool alpha = image->colorFormat.alphaWidth != 0;
    const int channels = alpha ? 4 : 3;
    png_set_IHDR(s->png, s->info, png_uint_32(image->width), png_uint_32(image->height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s->png, s->info);
    // Zero-filled, so row entries that were never allocated stay null.
    s->rows = static_cast<png_bytep*>(MX_ALLOC_ZEROED(uint32_t(sizeof(png_bytep) * size_t(image->height + 1))));
    if (!s->rows) return -1;
    for (int y = 0; y < image->height; ++y) {
        // Each row holds width * channels bytes plus one; at width 10 with RGBA that is 41 bytes.
        auto* row = static_cast<png_bytep>(MX_ALLOC(uint32_t(size_t(image->width) * channels + 1)));
        if (!row) return -1;
        s->rows[y] = row;
        // Updated right after the row is stored, so a failure on the next row still frees this
        // one.
        s->rowCount = y + 1;
        for (int x = 0; x < image->width; ++x) {
            int r = 0, g = 0, b = 0, a = 255;
            BaseImagePixelGet(image, x, y, &r, &g, &b, &a);
            row[x * channels] = uint8_t(r);
            row[x * channels + 1] = uint8_t(g);
            row[x * channels + 2] = uint8_t(b);
            if (alpha) row[x * channels + 3] = uint8_t(a);
        }
    }
    png_write_image(s->png, s->rows);
    png_write_end(s->png, nullptr);
    return 0;
}

// Set the recovery point and run; -1 after a libpng error (the caller frees the state).
int PngReadRun(PngReadState* s, BASEIMAGE* image, int headerOnly) {
    // A png_error anywhere in PngReadBody or its callbacks returns here with a nonzero value,
    // giving -1. Partial allocations remain in s for the caller to free.
    if (setjmp(png_jmpbuf(s->png))) return -1;
    return PngReadBody(s, image, headerOnly);
}

// Same recovery as the read side: the row buffers and file stay in s for PngWriteFree.
int PngWriteRun(PngWriteState* s, BASEIMAGE* image, int level) {
    if (setjmp(png_jmpbuf(s->png))) return -1;
    return PngWriteBody(s, image, level);
}

}  // namespace

int PngImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    uint8_t sig[8];
    const bool read = ImageStreamRead(stream, sig, 8);
    // Rewinds to the start (origin 0) even when the read or the signature comparison fails.
    stream->ops.seek(stream->handle, 0, 0);
    if (!read || png_sig_cmp(sig, 0, 8) != 0) return -1;
    PngReadState s{};
    s.stream = stream;
    const int64_t start = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, 0, 2);
    // Measures from the current position to the end (origin 2), then restores the position;
    // PngStreamRead bounds every read by this length.
    s.length = stream->ops.tell(stream->handle) - start;
    stream->ops.seek(stream->handle, start, 0);
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!s.png) return -1;
    // Chunk lengths come from the file. libpng's own length check only warns, and its text and
    // metadata handlers then allocate the declared length before reading: those chunks, which
    // the loader never uses, are skipped unread, and no chunk may be longer than the file.
    png_set_chunk_malloc_max(s.png, png_alloc_size_t(s.length > 0 ? s.length : 1));
    png_set_chunk_cache_max(s.png, 1);  // 1: cache no ancillary chunk
    // With a null list and -1, every unknown chunk is discarded.
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    s.info = png_create_info_struct(s.png);
    if (!s.info) {
        PngReadFree(&s);
        return -1;
    }
    const int result = PngReadRun(&s, image, headerOnly);
    // Runs after both success and failure; on success the pixels were already moved into the
    // image.
    PngReadFree(&s);
    // Only the pixel pointer is cleared; width, height and format may already have been written.
    if (result != 0) image->pixels = nullptr;
    return result;
}

int PngImageSave(const char16_t* widePath, const char* narrowPath, BASEIMAGE* image, int level) {
    char16_t converted[512];
    // A wide path takes precedence; the narrow path is used only when no wide path is given, after
    // it is converted to UTF-16LE.
    if (!widePath) {
        if (!narrowPath) return -1;
        if (ConvertString(narrowPath, -1, DefaultNarrowCodePage(), converted, int(sizeof converted), CP_UTF16LE) < 0)
            return -1;
        widePath = converted;
    }
    PngWriteState s{};
    // The file is opened before the libpng structs, so every later exit closes it through
    // PngWriteFree.
    s.file = OutFileOpen(widePath);
    if (!s.file) return -1;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) {
        PngWriteFree(&s);
        return -1;
    }
    const int result = PngWriteRun(&s, image, level);
    // A failed close turns even a successful encode into -1.
    return PngWriteFree(&s) ? result : -1;
}

// The option is passed through as the compression level.
int PngImageSaveFile(const char16_t* path, BASEIMAGE* image, int option) {
    return PngImageSave(path, nullptr, image, option);
}

}  // namespace MxLib
