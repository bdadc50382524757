// JPEG reading and writing through libjpeg with the layer's own source and destination
// managers. libjpeg recovers from errors by a long jump: the functions that set the recovery
// point keep no objects with destructors, and what must be freed lives in a caller's record.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "mxlib/core/memory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_access.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

namespace {

// Bytes moved per read from the stream and per write to the output file; the source buffer and the
// destination buffer both hold this many.
constexpr size_t kJpegBufferBytes = 4096;

// libjpeg's error manager comes first, so the cinfo->err pointer libjpeg holds can be cast back to
// this record to reach the jump buffer.
struct JpegErrorRec {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Installed as error_exit: prints libjpeg's message, then jumps back to the setjmp in
// JpegDecodeRun or JpegEncodeRun, which then return -1; control never returns into libjpeg.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorRec*>(cinfo->err)->jump, 1);
}

// Source manager with libjpeg's public part first so cinfo->src casts back to it. `end` is the
// stream length taken when the source is set and bounds every refill; `startOfFile` tells an empty
// stream from one that merely ran out.
struct JpegSource {
    jpeg_source_mgr pub;
    JOCTET buffer[kJpegBufferBytes];
    DATA_STREAM* stream;
    int64_t end;
    bool startOfFile;
};

void JpegSourceInit(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = true;
}

// Refills the buffer with up to 4096 bytes, never past `end`: at position 8192 of a 10000-byte
// stream it reads 1808. A first refill that gets nothing exits with the empty-input error; a later
// one warns and supplies an end-of-image marker so libjpeg can finish with what it has. It always
// returns TRUE, so this source never suspends.
boolean JpegSourceFill(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<JpegSource*>(cinfo->src);
    const int64_t here = s->stream->ops.tell(s->stream->handle);
    // A failed tell (negative) counts as nothing left, which leads to the empty or end-of-data
    // case below.
    const int64_t left = here < 0 ? 0 : s->end - here;
    const size_t want = left > int64_t(kJpegBufferBytes) - 1 ? kJpegBufferBytes : size_t(left > 0 ? left : 0);
    size_t got = want ? s->stream->ops.read(s->buffer, 1, want, s->stream->handle) : 0;
    if (got == 0) {
        if (s->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = got;
    s->startOfFile = false;
    return TRUE;
}

// Skips `count` bytes, refilling as often as needed; each refill leaves at least two bytes or
// jumps away, so the loop always advances. Non-positive counts are ignored.
void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* s = reinterpret_cast<JpegSource*>(cinfo->src);
    while (size_t(count) > s->pub.bytes_in_buffer) {
        count -= long(s->pub.bytes_in_buffer);
        JpegSourceFill(cinfo);
    }
    s->pub.next_input_byte += count;
    s->pub.bytes_in_buffer -= size_t(count);
}

void JpegSourceTerm(j_decompress_ptr) {}

// The manager lives in libjpeg's permanent pool, so jpeg_destroy_decompress frees it with the
// rest. The end is measured by seeking to origin 2 and telling, then the stream is put back where
// it was, so decoding starts from the caller's position.
void JpegSourceSet(j_decompress_ptr cinfo, DATA_STREAM* stream) {
    auto* s = static_cast<JpegSource*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                    JPOOL_PERMANENT, sizeof(JpegSource)));
    s->pub.init_source = JpegSourceInit;
    s->pub.fill_input_buffer = JpegSourceFill;
    s->pub.skip_input_data = JpegSourceSkip;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = JpegSourceTerm;
    s->pub.bytes_in_buffer = 0;
    s->pub.next_input_byte = nullptr;
    s->stream = stream;
    const int64_t here = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, 0, 2);
    s->end = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, here, 0);
    s->startOfFile = true;
    cinfo->src = &s->pub;
}

// Kept on the heap and reached by pointer so its fields hold their last values after a long jump;
// `pixels` is recorded here so JpegImageDecode can free a buffer that a failed decode left behind.
struct JpegReadState {
    jpeg_decompress_struct cinfo;
    JpegErrorRec error;
    uint8_t* pixels;
};

// Reads the header and fills the image's size and format; unless header-only, decodes row by row
// into a packed buffer whose pitch is width times bytes per pixel (100 colour pixels give 300). A
// libjpeg failure leaves by the long jump, not by a return.
int JpegDecodeBody(JpegReadState* st, DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    jpeg_decompress_struct& cinfo = st->cinfo;
    JpegSourceSet(&cinfo, stream);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_calc_output_dimensions(&cinfo);
    const int c = cinfo.output_components;
    // Only one, three or four output components are taken; any other count is declined.
    if (c != 1 && c != 3 && c != 4) return -1;
    // Four components are folded into three bytes per pixel below, so the output is grey for one
    // component and three bytes otherwise.
    const int n = c == 4 ? 3 : c;
    const uint32_t width = cinfo.output_width, height = cinfo.output_height;
    const uint64_t pitch = uint64_t(width) * n;
    if (!ImageSizeFits(width, height) || !ImageBytesFit(pitch * height)) return -1;
    // A header-only load gives the format and pitch the full decode would, as every loader does.
    if (n == 1)
        ColorFormatSetGray8(&image->colorFormat);
    else
        ColorFormatSetRgb24(&image->colorFormat);
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = int32_t(pitch);
    if (headerOnly) return 0;

    jpeg_start_decompress(&cinfo);
    // A one-row sample buffer in the per-image pool, wide enough for every input component;
    // libjpeg frees it.
    JSAMPARRAY sample = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                   JDIMENSION(width * c), 1);
    // Stored in the state before the next libjpeg call, so a jump out of jpeg_read_scanlines still
    // leaves the buffer for the caller to free.
    st->pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(pitch * height)));
    if (!st->pixels) return -1;
    while (cinfo.output_scanline < height) {
        uint8_t* out = st->pixels + size_t(cinfo.output_scanline) * pitch;
        if (jpeg_read_scanlines(&cinfo, sample, 1) != 1) return -1;
        const JSAMPLE* in = sample[0];
        if (c == 1) {
            for (uint32_t x = 0; x < width; ++x) out[x] = in[x];
        } else if (c == 3) {
            // Three components are written in reverse byte order: the third sample lands first.
            for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
        } else {
            for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
                // Each of the first three samples is scaled by the fourth: 200 with a fourth
                // sample of 128 gives 200 * 128 / 255 = 100. The order is reversed as in the
                // three-component case.
                out[0] = uint8_t(in[3] * in[2] / 255);
                out[1] = uint8_t(in[3] * in[1] / 255);
                out[2] = uint8_t(in[3] * in[0] / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    // Ownership moves to the image; clearing the state's pointer keeps JpegImageDecode from
    // freeing it.
    image->pixels = st->pixels;
    st->pixels = nullptr;
    return 0;
}

// Sets the recovery point in a frame that stays live for the whole decode and holds nothing to
// destroy; a jump lands here and returns -1. The decompressor is created after setjmp so a failure
// during creation is caught too.
int JpegDecodeRun(JpegReadState* st, DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    if (setjmp(st->error.jump)) return -1;
    jpeg_create_decompress(&st->cinfo);
    return JpegDecodeBody(st, stream, image, headerOnly);
}

// Destination manager, public part first so cinfo->dest casts back; it writes to the open output
// file through a buffer taken from the per-image pool.
struct JpegDest {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    STREAM_HANDLE file;
};

void JpegDestInit(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
    d->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kJpegBufferBytes));
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kJpegBufferBytes;
}

void JpegDestWrite(j_compress_ptr cinfo, size_t bytes) {
    auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
    size_t written = 0;
    // A short write would leave a broken file reported as saved.
    if (OutFileWrite(d->file, d->buffer, bytes, &written) != 0 || written != bytes) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Called by libjpeg when the buffer is full: writes all 4096 bytes and hands the whole buffer
// back.
boolean JpegDestEmpty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
    JpegDestWrite(cinfo, kJpegBufferBytes);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kJpegBufferBytes;
    return TRUE;
}

// Writes the partly filled tail at the end of compression; an empty tail writes nothing.
void JpegDestTerm(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegDest*>(cinfo->dest);
    const size_t used = kJpegBufferBytes - d->pub.free_in_buffer;
    if (used > 0) JpegDestWrite(cinfo, used);
}

// `rows` and `rowCount` record each row buffer as soon as it is allocated, so JpegImageSave can
// free exactly those after a success or a jump.
struct JpegWriteState {
    jpeg_compress_struct cinfo;
    JpegErrorRec error;
    STREAM_HANDLE file;
    JSAMPROW* rows;
    int rowCount;
};

// Always encodes three-component RGB: each pixel is read through BaseImagePixelGet, so any source
// format is converted and alpha is dropped. All rows are built before any is handed to the
// compressor.
int JpegEncodeBody(JpegWriteState* st, BASEIMAGE* image, int quality) {
    jpeg_compress_struct& cinfo = st->cinfo;
    auto* d = static_cast<JpegDest*>(
        (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(JpegDest)));
    d->pub.init_destination = JpegDestInit;
    d->pub.empty_output_buffer = JpegDestEmpty;
    d->pub.term_destination = JpegDestTerm;
    d->file = st->file;
    cinfo.dest = &d->pub;
    cinfo.image_width = JDIMENSION(image->width);
    cinfo.image_height = JDIMENSION(image->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Zeroed so that row slots never filled read as null.
    st->rows = static_cast<JSAMPROW*>(MX_ALLOC_ZEROED(uint32_t(sizeof(JSAMPROW) * size_t(image->height + 1))));
    if (!st->rows) return -1;
    for (int y = 0; y < image->height; ++y) {
        auto* row = static_cast<JSAMPROW>(MX_ALLOC(uint32_t(size_t(image->width) * 3 + 1)));
        if (!row) return -1;
        st->rows[y] = row;
        st->rowCount = y + 1;
        for (int x = 0; x < image->width; ++x) {
            int r = 0, g = 0, b = 0;
            BaseImagePixelGet(image, x, y, &r, &g, &b, nullptr);
            row[3 * x] = JSAMPLE(r), row[3 * x + 1] = JSAMPLE(g), row[3 * x + 2] = JSAMPLE(b);
        }
    }
    // jpeg_write_scanlines may take fewer rows than offered, so the remaining rows are passed
    // again until next_scanline reaches the height.
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, st->rows + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    return 0;
}

int JpegEncodeRun(JpegWriteState* st, BASEIMAGE* image, int quality) {
    if (setjmp(st->error.jump)) return -1;
    jpeg_create_compress(&st->cinfo);
    return JpegEncodeBody(st, image, quality);
}

}  // namespace

// Declines unless the first byte is 0xFF, rewinding to offset 0 either way so the next loader
// starts from the beginning. The state is allocated zeroed, so `pixels` starts null.
int JpegImageDecode(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    uint8_t first = 0;
    const bool read = ImageStreamRead(stream, &first, 1);
    stream->ops.seek(stream->handle, 0, 0);
    if (!read || first != 0xFF) return -1;
    auto* st = static_cast<JpegReadState*>(MX_ALLOC_ZEROED(sizeof(JpegReadState)));
    if (!st) return -1;
    st->cinfo.err = jpeg_std_error(&st->error.pub);
    st->error.pub.error_exit = JpegErrorExit;
    const int result = JpegDecodeRun(st, stream, image, headerOnly);
    // Runs after both a normal return and a jump, releasing every libjpeg pool including the
    // source manager.
    jpeg_destroy_decompress(&st->cinfo);
    if (st->pixels) MX_FREE(st->pixels);
    MX_FREE(st);
    // On failure the image keeps no pixel pointer, though the size and format written from the
    // header may remain.
    if (result != 0) image->pixels = nullptr;
    return result;
}

int JpegImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    return JpegImageDecode(stream, image, headerOnly);
}

int JpegImageSave(const char16_t* widePath, const char* narrowPath, BASEIMAGE* image, int quality) {
    // A narrow path is converted into this buffer, whose size in bytes is passed to ConvertString.
    char16_t converted[512];
    if (!widePath) {
        if (!narrowPath) return -1;
        if (ConvertString(narrowPath, -1, DefaultNarrowCodePage(), converted, int(sizeof converted), CP_UTF16LE) < 0)
            return -1;
        widePath = converted;
    }
    auto* st = static_cast<JpegWriteState*>(MX_ALLOC_ZEROED(sizeof(JpegWriteState)));
    if (!st) return -1;
    st->file = OutFileOpen(widePath);
    if (!st->file) {
        MX_FREE(st);
        return -1;
    }
    st->cinfo.err = jpeg_std_error(&st->error.pub);
    st->error.pub.error_exit = JpegErrorExit;
    int result = JpegEncodeRun(st, image, quality);
    jpeg_destroy_compress(&st->cinfo);
    // The close writes out what the system still holds: a failure there leaves the file short.
    if (OutFileClose(st->file) == 0) result = -1;
    // Only the first rowCount slots were filled; this also runs after a jump.
    for (int i = 0; i < st->rowCount; ++i) MX_FREE(st->rows[i]);
    if (st->rows) MX_FREE(st->rows);
    MX_FREE(st);
    return result;
}

// `option` is ignored; only the wide path is passed on.
int JpegImageSaveFile(const char16_t* path, BASEIMAGE* image, int quality, int option) {
    (void)option;
    return JpegImageSave(path, nullptr, image, quality);
}

}  // namespace MxLib
