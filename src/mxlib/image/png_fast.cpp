// The layer's own PNG decoder: the fast path for non-interlaced files held in memory. Every
// file it does not take (or finds damaged) it declines, and the libpng loader gets it.
#include <emmintrin.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

namespace {

// The eight-byte PNG signature; any other start is declined at once.
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Packs four chunk-type characters big-endian, matching the type field as ImageBe32 reads it:
// 'I','E','N','D' gives 0x49454E44.
constexpr uint32_t PngTag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

struct PngChunk {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// Walks the chunks from offset 8 to IEND; false when a chunk runs past the data or the data
// end before IEND. `visit` returns false to stop the walk with a decline.
template <class Visit>
bool PngWalk(const uint8_t* file, size_t size, Visit visit) {
    // Starts after the signature. Each chunk is 4 length bytes, 4 type bytes, the data and a
    // 4-byte CRC, hence the 12; CRCs are not checked.
    size_t pos = 8;
    for (;;) {
        // pos never exceeds size, since a chunk is passed only when it fits, so these subtractions
        // cannot wrap.
        if (size - pos < 12) return false;
        const uint32_t length = ImageBe32(file + pos);
        const uint32_t type = ImageBe32(file + pos + 4);
        if (length > size - pos - 12) return false;
        if (type == PngTag('I', 'E', 'N', 'D')) return true;
        if (!visit(type, PngChunk{file + pos + 8, length})) return false;
        pos += 12 + size_t(length);
    }
}

// Paeth for 3- and 4-byte pixels, one pixel per step in 16-bit lanes.
template <int Bpp>
void PngPaethPixels(uint8_t* row, const uint8_t* prev, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0xFF);
    auto absolute = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    __m128i a = zero, c = zero;  // the pixel to the left and the one above it
    for (size_t i = 0; i + Bpp <= n; i += Bpp) {
        uint32_t xBytes = 0, bBytes = 0;
        std::memcpy(&xBytes, row + i, Bpp);
        std::memcpy(&bBytes, prev + i, Bpp);
        // Widens the pixel's bytes to 16-bit lanes so the differences below can go negative.
        const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(xBytes)), zero);
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bBytes)), zero);
        // p = b - c and q = a - c give |b - c|, |a - c| and |a + b - 2c|, the Paeth distances to
        // a, b and c.
        const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(p), pb = absolute(q), pc = absolute(_mm_add_epi16(p, q));
        const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        // Ties go to a, then b, then c, as the PNG Paeth rule requires: b wins over c first, then
        // a overrides both when it ties for the smallest.
        __m128i pred = select(_mm_cmpeq_epi16(pb, smallest), b, c);
        pred = select(_mm_cmpeq_epi16(pa, smallest), a, pred);
        // Adds modulo 256; the mask keeps packus from saturating.
        const __m128i out = _mm_and_si128(_mm_add_epi16(x, pred), low);
        const uint32_t outBytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
        std::memcpy(row + i, &outBytes, Bpp);
        // The reconstructed pixel becomes the left neighbour, and this pixel's upper value the
        // upper-left, for the next step.
        a = out;
        c = b;
    }
}

// Undoes a row's filter in place; `prev` is the unfiltered row above (null for the first).
template <int Bpp>
void PngUnfilterRow(int filter, uint8_t* row, const uint8_t* prev, size_t n) {
    switch (filter) {
        case 1:
            // Sub: the first Bpp bytes have no left neighbour and stay as they are.
            for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - Bpp]);
            break;
        case 2:
            // Up with no row above adds zero, so the row is left as is.
            if (prev)
                for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
            break;
        case 3:
            if (prev) {
                // Average: the first Bpp bytes average with a left value of 0.
                for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
                for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
            } else {
                for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + (row[i - Bpp] >> 1));
            }
            break;
        case 4:
            // The vector path serves 3- and 4-byte pixels when a row above exists; other widths
            // and the first row use the scalar code.
            if constexpr (Bpp == 3 || Bpp == 4) {
                if (prev) {
                    PngPaethPixels<Bpp>(row, prev, n);
                    break;
                }
            }
            if (prev) {
                // First pixel: a and c are 0, so the predictor is b.
                for (size_t i = 0; i < Bpp && i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
                for (size_t i = Bpp; i < n; ++i) {
                    const int a = row[i - Bpp], b = prev[i], c = prev[i - Bpp];
                    const int pa = b > c ? b - c : c - b;  // |p - a| with p = a + b - c
                    const int pb = a > c ? a - c : c - a;
                    const int pc = (a + b - 2 * c) < 0 ? 2 * c - a - b : a + b - 2 * c;
                    const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    row[i] = uint8_t(row[i] + pred);
                }
            } else {
                // With no row above, b and c are 0 and Paeth always picks a, the same as Sub.
                for (size_t i = Bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - Bpp]);
            }
            break;
        default: break;  // 0, and any type above 4, leave the row as it is
    }
}

using PngUnfilter = void (*)(int, uint8_t*, const uint8_t*, size_t);

// bpp 8 serves 16-bit RGBA; 1 covers every sub-byte depth, whose filters work on whole bytes.
PngUnfilter PngUnfilterFor(int bpp) {
    switch (bpp) {
        case 1: return PngUnfilterRow<1>;
        case 2: return PngUnfilterRow<2>;
        case 3: return PngUnfilterRow<3>;
        case 4: return PngUnfilterRow<4>;
        case 6: return PngUnfilterRow<6>;
        default: return PngUnfilterRow<8>;
    }
}

// The tRNS colour key: the grey level or the RGB triple, one byte each.
struct PngKey {
    uint8_t grey;
    uint8_t r, g, b;
};

// Converts one unfiltered row into output pixels.
using PngConvert = void (*)(const uint8_t* in, uint8_t* out, int width, int depth, const PngKey& key);

// Scales a sub-byte grey to 0..255: depth 2 sample 3 gives 3 * 85 = 255, depth 4 sample 15 gives
// 255.
const uint8_t kPngWiden[5] = {0, 255, 85, 0, 17};  // by depth 1, 2, 4

// Picks sample x from a packed row: at depth 2, sample 5 is in byte 1 with shift 8 - 2 * 2 = 4.
inline int PngSample(const uint8_t* in, int x, int depth) {
    const int perByte = 8 / depth;
    const int shift = 8 - depth * (x % perByte + 1);
    return (in[x / perByte] >> shift) & ((1 << depth) - 1);
}

// Sub-byte samples, most significant bits first, each multiplied by `scale`; a byte at a time.
template <int Depth>
void PngUnpackDepth(const uint8_t* in, uint8_t* out, int width, int scale) {
    constexpr int perByte = 8 / Depth;
    constexpr int mask = (1 << Depth) - 1;
    int x = 0;
    // Whole bytes first, then the leftover samples from the final partial byte.
    for (; x + perByte <= width; x += perByte) {
        const int v = *in++;
        for (int k = 0; k < perByte; ++k) out[x + k] = uint8_t(((v >> (8 - Depth * (k + 1))) & mask) * scale);
    }
    for (int k = 0; x < width; ++k, ++x) out[x] = uint8_t(((*in >> (8 - Depth * (k + 1))) & mask) * scale);
}

void PngUnpack(const uint8_t* in, uint8_t* out, int width, int depth, int scale) {
    if (depth == 1)
        PngUnpackDepth<1>(in, out, width, scale);
    else if (depth == 2)
        PngUnpackDepth<2>(in, out, width, scale);
    else
        PngUnpackDepth<4>(in, out, width, scale);
}

// Grey without a key: one output byte per pixel; 16-bit samples keep their high byte.
void PngGreyIndex(const uint8_t* in, uint8_t* out, int width, int depth, const PngKey&) {
    if (depth == 8) {
        std::memcpy(out, in, size_t(width));
    } else if (depth == 16) {
        for (int x = 0; x < width; ++x) out[x] = in[2 * x];
    } else {
        PngUnpack(in, out, width, depth, kPngWiden[depth]);
    }
}

// Palette indices are copied unscaled, one byte per pixel.
void PngPaletteIndex(const uint8_t* in, uint8_t* out, int width, int depth, const PngKey&) {
    if (depth == 8) {
        std::memcpy(out, in, size_t(width));
    } else if (depth == 16) {
        for (int x = 0; x < width; ++x) out[x] = in[2 * x];
    } else {
        PngUnpack(in, out, width, depth, 1);
    }
}

// Keyed grey to four bytes per pixel; alpha is 0 only where the raw sample equals the key's byte,
// else 255.
void PngGreyKeyed(const uint8_t* in, uint8_t* out, int width, int depth, const PngKey& key) {
    for (int x = 0; x < width; ++x, out += 4) {
        int raw, grey;
        if (depth == 16) {
            raw = grey = in[2 * x];
        } else if (depth == 8) {
            raw = grey = in[x];
        } else {
            raw = PngSample(in, x, depth);
            grey = raw * kPngWiden[depth];
        }
        out[0] = out[1] = out[2] = uint8_t(grey);
        out[3] = raw == key.grey ? 0 : 255;
    }
}

// Colour without a key: three bytes per pixel written in the order blue, green, red; Step 2 reads
// the high byte of each 16-bit sample.
template <int Step>
void PngRgb(const uint8_t* in, uint8_t* out, int width, int, const PngKey&) {
    for (int x = 0; x < width; ++x, in += 3 * Step, out += 3) {
        out[0] = in[2 * Step];
        out[1] = in[Step];
        out[2] = in[0];
    }
}

// Keyed colour: bytes as in PngRgb plus an alpha of 0 where all three samples match the key.
template <int Step>
void PngRgbKeyed(const uint8_t* in, uint8_t* out, int width, int, const PngKey& key) {
    for (int x = 0; x < width; ++x, in += 3 * Step, out += 4) {
        const uint8_t r = in[0], g = in[Step], b = in[2 * Step];
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = (r == key.r && g == key.g && b == key.b) ? 0 : 255;
    }
}

template <int Step>
void PngGreyAlpha(const uint8_t* in, uint8_t* out, int width, int, const PngKey&) {
    for (int x = 0; x < width; ++x, in += 2 * Step, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = in[Step];
    }
}

// Eight-bit RGBA to four bytes per pixel with the first and third bytes swapped; alpha passes
// through.
void PngRgba8(const uint8_t* in, uint8_t* out, int width, int, const PngKey&) {
    int x = 0;
    // Four pixels at a time: red and blue trade places in every 32-bit lane.
    const __m128i keep = _mm_set1_epi32(int(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0x000000FF);
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        const __m128i swapped = _mm_or_si128(
            _mm_and_si128(v, keep),
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16), _mm_and_si128(_mm_srli_epi32(v, 16), low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), swapped);
    }
    for (; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, in + 4 * x, 4);
        // RGBA bytes to BGRA bytes: swap the first and third.
        v = (v & 0xFF00FF00u) | (v & 0x000000FFu) << 16 | (v & 0x00FF0000u) >> 16;
        std::memcpy(out + 4 * x, &v, 4);
    }
}

// Sixteen-bit RGBA: the high byte of each sample, red and blue swapped as in PngRgba8.
void PngRgba16(const uint8_t* in, uint8_t* out, int width, int, const PngKey&) {
    for (int x = 0; x < width; ++x, in += 8, out += 4) {
        out[0] = in[4];
        out[1] = in[2];
        out[2] = in[0];
        out[3] = in[6];
    }
}

// Hands the IDAT chunks to inflate in file order, up to IEND.
struct PngIdatFeed {
    const uint8_t* file;
    size_t size;
    size_t pos;
    // Moves to the next IDAT chunk and points inflate at its data; false at IEND, at a chunk
    // length past the data, or when the data runs out. Other chunk types in between are skipped.
    bool Next(z_stream* z) {
        while (size - pos >= 12) {
            const uint32_t length = ImageBe32(file + pos);
            const uint32_t type = ImageBe32(file + pos + 4);
            if (length > size - pos - 12 || type == PngTag('I', 'E', 'N', 'D')) return false;
            const uint8_t* data = file + pos + 8;
            pos += 12 + size_t(length);
            if (type == PngTag('I', 'D', 'A', 'T')) {
                // Inflate given no input makes no progress and reports it: the file is declined
                // (libpng reads it) rather than passed over.
                if (length == 0) return false;
                z->next_in = const_cast<Bytef*>(data);
                z->avail_in = length;
                return true;
            }
        }
        return false;
    }
};

// Ends inflate on every return from PngImageFastLoad once inflateInit has succeeded.
struct PngInflateGuard {
    z_stream z{};
    bool live = false;
    ~PngInflateGuard() {
        if (live) inflateEnd(&z);
    }
};

}  // namespace

int PngImageFastLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    // Only memory streams, recognised by their read function: the decoder works on the whole file
    // in place.
    if (stream->ops.read != MemStreamOpsGet()->read) return -1;
    const auto* mem = reinterpret_cast<const MEM_STREAM*>(stream->handle);
    const uint8_t* file = mem->data;
    const size_t size = mem->size;
    if (size < 8 || std::memcmp(file, kPngSignature, 8) != 0) return -1;

    PngChunk ihdr, plte, trns;
    bool haveIhdr = false, havePlte = false, haveTrns = false, haveIdat = false;
    uint64_t idatBytes = 0;
    // One pass records IHDR and PLTE (a second of either declines), the last tRNS seen, and the
    // total IDAT length.
    const bool walked = PngWalk(file, size, [&](uint32_t type, PngChunk c) {
        if (type == PngTag('I', 'H', 'D', 'R')) {
            if (haveIhdr) return false;
            haveIhdr = true;
            ihdr = c;
        } else if (type == PngTag('P', 'L', 'T', 'E')) {
            if (havePlte) return false;
            havePlte = true;
            plte = c;
        } else if (type == PngTag('t', 'R', 'N', 'S')) {
            haveTrns = true;
            trns = c;
        } else if (type == PngTag('I', 'D', 'A', 'T')) {
            haveIdat = true;
            idatBytes += c.length;
        }
        return true;
    });
    if (!walked || !haveIhdr || !haveIdat || ihdr.length < 13) return -1;
    const uint32_t w = ImageBe32(ihdr.data), h = ImageBe32(ihdr.data + 4);
    const int depth = ihdr.data[8], colourType = ihdr.data[9];
    // Sizes must fit int before they are stored.
    if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return -1;
    const int width = int(w), height = int(h);
    image->width = width;
    image->height = height;
    // Compression, filter method and interlace must all be 0; interlaced files go to the libpng
    // loader.
    if (ihdr.data[10] != 0 || ihdr.data[11] != 0 || ihdr.data[12] != 0) return -1;

    const bool lowDepth = depth == 1 || depth == 2 || depth == 4;
    const bool anyDepth = lowDepth || depth == 8 || depth == 16;
    const bool wideDepth = depth == 8 || depth == 16;
    // For 16-bit samples the converters step two bytes and read the high one.
    const int step = depth == 16 ? 2 : 1;
    COLOR_FORMAT& f = image->colorFormat;
    PngKey key{};
    PngConvert convert = nullptr;
    int channels = 1;
    switch (colourType) {
        case 0:
            if (!anyDepth) return -1;
            if (haveTrns) {
                if (trns.length < 2) return -1;
                // The key field is two bytes: at depth 8 and below its low byte holds the sample;
                // at 16 its high byte is compared with the high byte of each sample.
                key.grey = depth == 16 ? trns.data[0] : trns.data[1];
                ColorFormatSetArgb8(&f);
                convert = PngGreyKeyed;
            } else {
                ColorFormatSetGray8(&f);
                convert = PngGreyIndex;
            }
            break;
        case 2:
            if (!wideDepth) return -1;
            channels = 3;
            if (haveTrns) {
                if (trns.length < 6) return -1;
                // The same choice of byte for each of the three 2-byte key fields.
                const int o = depth == 16 ? 0 : 1;
                key.r = trns.data[o], key.g = trns.data[o + 2], key.b = trns.data[o + 4];
                ColorFormatSetArgb8(&f);
                convert = step == 2 ? PngRgbKeyed<2> : PngRgbKeyed<1>;
            } else {
                ColorFormatSetRgb24(&f);
                convert = step == 2 ? PngRgb<2> : PngRgb<1>;
            }
            break;
        case 3: {
            if (!anyDepth || !havePlte) return -1;
            // Trailing bytes of a PLTE whose length is not a multiple of 3 are ignored.
            const uint32_t entries = plte.length / 3;
            // A palette of no entries keeps the default one whole: nothing reads its highest index.
            if (entries > 256 || (haveTrns && trns.length > 256)) return -1;
            ColorFormatSetPal8(&f, haveTrns ? 1 : 0);
            for (uint32_t i = 0; i < entries; ++i) {
                f.palette[i].red = plte.data[3 * i];
                f.palette[i].green = plte.data[3 * i + 1];
                f.palette[i].blue = plte.data[3 * i + 2];
            }
            // Highest valid index; -1 when the palette has no entries.
            f.maxPaletteIndex = int32_t(entries) - 1;
            // tRNS gives alpha per palette entry in order; entries beyond its length keep the
            // alpha they had.
            if (haveTrns)
                for (uint32_t i = 0; i < trns.length; ++i) f.palette[i].alpha = trns.data[i];
            convert = PngPaletteIndex;
            break;
        }
        case 4:
            if (!wideDepth) return -1;
            channels = 2;
            ColorFormatSetArgb8(&f);
            convert = step == 2 ? PngGreyAlpha<2> : PngGreyAlpha<1>;
            break;
        case 6:
            if (!wideDepth) return -1;
            channels = 4;
            ColorFormatSetArgb8(&f);
            convert = step == 2 ? PngRgba16 : PngRgba8;
            break;
        default: return -1;
    }
    // Output pitch has no padding. rowBytes is the packed row in the file, rounded up: 10 pixels
    // of 1-bit grey take 2 bytes, 10 of 8-bit RGB take 30. stride adds the filter-type byte.
    const uint64_t pitch = uint64_t(width) * f.bytesPerPixel;
    const uint64_t rowBytes = (uint64_t(width) * channels * depth + 7) / 8;
    const uint64_t stride = rowBytes + 1;
    if (!ImageSizeFits(width, height) || !ImageBytesFit(pitch * uint64_t(height)) ||
        !ImageBytesFit(stride * uint64_t(height)))
        return -1;
    image->pitch = int32_t(pitch);
    if (headerOnly) return 0;
    // Deflate expands at most 1032 to 1: image data too short for the rows is refused
    // before the rows are allocated.
    if (idatBytes * 1032 + 64 < stride * uint64_t(height)) return -1;

    auto* pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(pitch * uint64_t(height))));
    if (!pixels) return -1;
    // Rows are inflated one at a time into two row buffers and converted while they are in
    // the cache; one spare byte after the last row catches a stream longer than the image.
    auto* inflated = static_cast<uint8_t*>(MX_ALLOC(uint32_t(2 * stride + 1)));
    // Every failure after allocation frees both buffers and clears the image's pixels; the guard
    // ends inflate.
    auto fail = [&] {
        MX_FREE(pixels);
        if (inflated) MX_FREE(inflated);
        image->pixels = nullptr;
        return -1;
    };
    if (!inflated) return fail();
    PngInflateGuard guard;
    if (inflateInit(&guard.z) != Z_OK) return fail();
    guard.live = true;
    PngIdatFeed feed{file, size, 8};
    // Bytes per complete pixel for the filters, at least 1: 16-bit RGB gives 6, 2-bit grey gives
    // 1.
    const int bpp = std::max(1, channels * depth / 8);
    const PngUnfilter unfilter = PngUnfilterFor(bpp);
    uint8_t* rowBuffers[2] = {inflated, inflated + stride};
    const uint8_t* prev = nullptr;
    bool ended = false;
    for (int y = 0; y < height; ++y) {
        // Rows alternate between the two buffers, so the previous row stays intact for the Up,
        // Average and Paeth filters.
        uint8_t* row = rowBuffers[y & 1];
        const bool last = y == height - 1;
        guard.z.next_out = row;
        // The last row is offered one extra byte, and the loop stops with that byte still free
        // (keep), so it holds exactly stride bytes.
        guard.z.avail_out = uInt(stride + (last ? 1 : 0));
        const uInt keep = last ? 1 : 0;
        while (guard.z.avail_out > keep) {
            if (guard.z.avail_in == 0 && !feed.Next(&guard.z)) return fail();
            const int r = inflate(&guard.z, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                ended = true;
                break;
            }
            // Z_BUF_ERROR with the input used up only means the next IDAT is needed; any other
            // error declines.
            if (r != Z_OK && !(r == Z_BUF_ERROR && guard.z.avail_in == 0)) return fail();
        }
        // A stream that ended early leaves the row short and declines.
        if (guard.z.avail_out != keep) return fail();
        // row[0] is the filter type; the filtered bytes follow it.
        unfilter(row[0], row + 1, prev, size_t(rowBytes));
        convert(row + 1, pixels + size_t(y) * pitch, width, depth, key);
        prev = row + 1;
    }
    // The stream must end exactly here: inflate on into the spare byte until its end.
    while (!ended && height > 0) {
        if (guard.z.avail_in == 0 && !feed.Next(&guard.z)) return fail();
        const int r = inflate(&guard.z, Z_NO_FLUSH);
        if (r == Z_STREAM_END)
            ended = true;
        else if (r != Z_OK && !(r == Z_BUF_ERROR && guard.z.avail_in == 0))
            return fail();
        // Output landing in the spare byte means the stream holds more data than the image.
        if (guard.z.avail_out == 0) return fail();
    }
    // The total inflated must equal rows times stride exactly.
    if (guard.z.total_out != uLong(stride * uint64_t(height))) return fail();
    MX_FREE(inflated);
    image->pixels = pixels;
    return 0;
}

}  // namespace MxLib
