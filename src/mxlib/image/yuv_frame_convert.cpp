/*
 * Converts movie frames in six YUV layouts into 32-bit XRGB images or into a Y plane plus an
 * interleaved UV plane, and converts decoded pictures with a separate UV plane into XRGB. NV12,
 * NV11 and YV12 frames go through PlanarFrameToXrgb, which walks chroma groups; YUY2, UYVY and
 * YVYU go through PackedFrameToXrgb, which walks 4-byte quads at the byte positions a PackedOrder
 * gives. Both workers compute each group's chroma terms once and then each pixel through
 * YuvFullRangePixel and the shared clamp table. YuvPictureToXrgb uses a 14-bit table path when the
 * chroma is half size each way, with an SSE2 block for eight chroma pairs at a time where
 * available, and a floating-point path otherwise.
 */
#include "mxlib/image/yuv_frame_convert.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MxLib {

namespace {

// The row offset is computed in intptr_t so that y times pitch cannot overflow int, and it uses
// the image pitch, which may be wider than width times 4.
uint8_t* ImageRow(BASEIMAGE* image, int y) {
    return static_cast<uint8_t*>(image->pixels) + intptr_t(y) * image->pitch;
}

// Planar and semi-planar layouts: one U, V pair per group of GroupW x GroupH pixels; the
// chroma of group (i, j) sits at u / v + j x chromaPitch + i x chromaStep.
template <int GroupW, int GroupH>
void PlanarFrameToXrgb(const uint8_t* y, int width, int height, const uint8_t* u, const uint8_t* v, int chromaPitch,
                       int chromaStep, BASEIMAGE* image) {
    const uint8_t* clamp = YuvClampTable();
    // Integer division drops leftover pixels: with width 5 and GroupW 2 there are 2 groups, and
    // column 4 is never written.
    const int groupsX = width / GroupW, groupsY = height / GroupH;
    for (int j = 0; j < groupsY; ++j) {
        const uint8_t* uRow = u + intptr_t(j) * chromaPitch;
        const uint8_t* vRow = v + intptr_t(j) * chromaPitch;
        const uint8_t* yRows[GroupH];
        uint8_t* outRows[GroupH];
        for (int r = 0; r < GroupH; ++r) {
            // The Y plane is read as tightly packed, one row every width bytes.
            yRows[r] = y + intptr_t(j * GroupH + r) * width;
            outRows[r] = ImageRow(image, j * GroupH + r);
        }
        for (int i = 0; i < groupsX; ++i) {
            // The chroma terms are computed once per group and reused for all GroupW x GroupH
            // pixels in it.
            const YUV_CHROMA_TERMS c = YuvFullRangeChroma(uRow[i * chromaStep], vRow[i * chromaStep]);
            for (int r = 0; r < GroupH; ++r)
                for (int k = 0; k < GroupW; ++k) {
                    const int x = i * GroupW + k;
                    YuvFullRangePixel(yRows[r][x], c, clamp, outRows[r] + x * 4);
                }
        }
    }
}

// Packed layouts: 4 bytes per two pixels, at the given offsets of Y0, U, Y1 and V.
struct PackedOrder {
    // These are byte offsets inside each 4-byte quad that covers two pixels.
    int y0, u, y1, v;
};
// From the offsets: YUY2 is Y0 U Y1 V, UYVY is U Y0 V Y1, and YVYU is Y0 V Y1 U.
constexpr PackedOrder kYuy2{0, 1, 2, 3}, kUyvy{1, 0, 3, 2}, kYvyu{0, 3, 2, 1};

void PackedFrameToXrgb(const uint8_t* source, int width, int height, PackedOrder o, BASEIMAGE* image) {
    const uint8_t* clamp = YuvClampTable();
    for (int row = 0; row < height; ++row) {
        // Source rows are width times 2 bytes with no padding between them.
        const uint8_t* s = source + intptr_t(row) * width * 2;
        uint8_t* out = ImageRow(image, row);
        // Each quad fills 8 output bytes, which is two XRGB pixels sharing one U, V pair.
        for (int i = 0; i < width / 2; ++i, s += 4, out += 8) {
            const YUV_CHROMA_TERMS c = YuvFullRangeChroma(s[o.u], s[o.v]);
            YuvFullRangePixel(s[o.y0], c, clamp, out);
            YuvFullRangePixel(s[o.y1], c, clamp, out + 4);
        }
    }
}

// Each source row gives one Y row of width bytes and one UV row of width bytes, with a U, V pair
// for each two pixels. The UV plane therefore has full height, unlike the half-height plane that
// Nv12FrameToPlanes fills.
void PackedFrameToPlanes(const uint8_t* source, int width, int height, PackedOrder o, uint8_t* yPlane,
                         uint8_t* uvPlane) {
    for (int row = 0; row < height; ++row) {
        const uint8_t* s = source + intptr_t(row) * width * 2;
        uint8_t* yp = yPlane + intptr_t(row) * width;
        uint8_t* uvp = uvPlane + intptr_t(row) * width;
        for (int i = 0; i < width / 2; ++i, s += 4) {
            yp[i * 2] = s[o.y0];
            yp[i * 2 + 1] = s[o.y1];
            uvp[i * 2] = s[o.u];
            uvp[i * 2 + 1] = s[o.v];
        }
    }
}

const uint8_t* Bytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}

#if defined(__SSE2__)
// Sixteen pixels of two rows that share eight U, V pairs, with the sums the tables give (each
// table is linear in its index) and the clamp table's limits from saturating packs.
inline void StudioBlockSse2(const uint8_t* c, const uint8_t* y0, const uint8_t* y1, uint8_t* o0, uint8_t* o1) {
    const __m128i zero = _mm_setzero_si128();
    // The 16 bytes loaded here are eight U, V pairs for sixteen pixels across.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    // Per pair (32-bit lanes, four pairs a register): red from V, green from U and V, blue
    // from U twice 16531; then each pair's term for its two pixels.
    __m128i terms[3][4];
    for (int half = 0; half < 2; ++half) {
        // Half 0 widens pairs 0 to 3 and half 1 widens pairs 4 to 7 to 16 bits, and both remove
        // the 128 offset.
        const __m128i uv = _mm_sub_epi16(half ? _mm_unpackhi_epi8(bytes, zero) : _mm_unpacklo_epi8(bytes, zero),
                                         _mm_set1_epi16(128));
        const __m128i uu =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
        // madd multiplies adjacent 16-bit values and adds them, giving one 32-bit sum per pair.
        // Green is -6406 U - 13320 V, and red is 0 U + 26148 V, so red depends only on V.
        const __m128i pair[3] = {
            _mm_madd_epi16(uu, _mm_set1_epi16(16531)),
            _mm_madd_epi16(uv, _mm_setr_epi16(-6406, -13320, -6406, -13320, -6406, -13320, -6406, -13320)),
            _mm_madd_epi16(uv, _mm_setr_epi16(0, 26148, 0, 26148, 0, 26148, 0, 26148))};
        for (int k = 0; k < 3; ++k) {
            // Each pair's sum is duplicated into two adjacent lanes, so terms[k][q] lines up with
            // pixels 4q to 4q+3, which are pairs 2q and 2q+1.
            terms[k][half * 2] = _mm_unpacklo_epi32(pair[k], pair[k]);
            terms[k][half * 2 + 1] = _mm_unpackhi_epi32(pair[k], pair[k]);
        }
    }
    // Interleaving Y with zero and then using madd against (19070, 0) gives 19070 x (Y - 16) in
    // each 32-bit lane.
    const __m128i lumaFactor = _mm_setr_epi16(19070, 0, 19070, 0, 19070, 0, 19070, 0);
    const uint8_t* rows[2] = {y0, y1};
    uint8_t* outs[2] = {o0, o1};
    for (int r = 0; r < 2; ++r) {
        const __m128i yBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r]));
        // After the 16 is subtracted, luma below 16 becomes negative. The signed multiply keeps
        // it, and the saturating packs later turn it into 0.
        const __m128i yLo = _mm_sub_epi16(_mm_unpacklo_epi8(yBytes, zero), _mm_set1_epi16(16));
        const __m128i yHi = _mm_sub_epi16(_mm_unpackhi_epi8(yBytes, zero), _mm_set1_epi16(16));
        const __m128i luma[4] = {_mm_madd_epi16(_mm_unpacklo_epi16(yLo, zero), lumaFactor),
                                 _mm_madd_epi16(_mm_unpackhi_epi16(yLo, zero), lumaFactor),
                                 _mm_madd_epi16(_mm_unpacklo_epi16(yHi, zero), lumaFactor),
                                 _mm_madd_epi16(_mm_unpackhi_epi16(yHi, zero), lumaFactor)};
        __m128i channel[3];
        for (int k = 0; k < 3; ++k) {
            __m128i level[4];
            // The shift by 14 matches the scalar path. packs_epi32 saturates to int16, then packus
            // saturates to 0..255, which does the clamp table's job.
            for (int q = 0; q < 4; ++q) level[q] = _mm_srai_epi32(_mm_add_epi32(luma[q], terms[k][q]), 14);
            // k = 0 is blue, 1 is green and 2 is red, matching the order of pair.
            channel[k] = _mm_packus_epi16(_mm_packs_epi32(level[0], level[1]), _mm_packs_epi32(level[2], level[3]));
        }
        const __m128i alpha = _mm_set1_epi8(-1);
        // B, G bytes and R, A bytes are interleaved and then widened by 16-bit unpacks into B, G,
        // R, 255 per pixel. Four stores of four pixels give 64 bytes per row.
        const __m128i bg[2] = {_mm_unpacklo_epi8(channel[0], channel[1]), _mm_unpackhi_epi8(channel[0], channel[1])};
        const __m128i ra[2] = {_mm_unpacklo_epi8(channel[2], alpha), _mm_unpackhi_epi8(channel[2], alpha)};
        __m128i* out = reinterpret_cast<__m128i*>(outs[r]);
        for (int q = 0; q < 2; ++q) {
            _mm_storeu_si128(out + q * 2, _mm_unpacklo_epi16(bg[q], ra[q]));
            _mm_storeu_si128(out + q * 2 + 1, _mm_unpackhi_epi16(bg[q], ra[q]));
        }
    }
}
#endif

}  // namespace

// NV12 is the full Y plane followed by one interleaved UV plane at half size each way. Its chroma
// pitch is width bytes, with U at even offsets and V at odd ones (step 2).
int Nv12FrameToXrgb(const void* source, int width, int height, BASEIMAGE* image) {
    const uint8_t* y = Bytes(source);
    const uint8_t* uv = y + intptr_t(width) * height;
    PlanarFrameToXrgb<2, 2>(y, width, height, uv, uv + 1, width, 2, image);
    return 0;
}

// NV11 has one U, V pair for every four columns of a single row, so a UV row is width / 2 bytes.
int Nv11FrameToXrgb(const void* source, int width, int height, BASEIMAGE* image) {
    const uint8_t* y = Bytes(source);
    const uint8_t* uv = y + intptr_t(width) * height;
    PlanarFrameToXrgb<4, 1>(y, width, height, uv, uv + 1, width / 2, 2, image);
    return 0;
}

// In YV12 the V plane comes before the U plane. Each is (width / 2) x (height / 2) bytes, with
// step 1.
int Yv12FrameToXrgb(const void* source, int width, int height, BASEIMAGE* image) {
    const uint8_t* y = Bytes(source);
    const uint8_t* v = y + intptr_t(width) * height;
    const uint8_t* u = v + intptr_t(width / 2) * (height / 2);
    PlanarFrameToXrgb<2, 2>(y, width, height, u, v, width / 2, 1, image);
    return 0;
}

int Yuy2FrameToXrgb(const void* source, int width, int height, BASEIMAGE* image) {
    PackedFrameToXrgb(Bytes(source), width, height, kYuy2, image);
    return 0;
}

int UyvyFrameToXrgb(const void* source, int width, int height, BASEIMAGE* image) {
    PackedFrameToXrgb(Bytes(source), width, height, kUyvy, image);
    return 0;
}

int YvyuFrameToXrgb(const void* source, int width, int height, BASEIMAGE* image) {
    PackedFrameToXrgb(Bytes(source), width, height, kYvyu, image);
    return 0;
}

// The planes are copied as they are: for 640 x 480 the Y plane is 307200 bytes and the UV plane is
// 640 x 240 = 153600 bytes.
int Nv12FrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
    const size_t ySize = size_t(width) * size_t(height);
    std::memcpy(yPlane, source, ySize);
    std::memcpy(uvPlane, Bytes(source) + ySize, size_t(width) * size_t(height / 2));
    return 0;
}

// The UV plane keeps NV11's quarter-width layout: width / 2 bytes on each of the height rows.
int Nv11FrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
    const size_t ySize = size_t(width) * size_t(height);
    std::memcpy(yPlane, source, ySize);
    std::memcpy(uvPlane, Bytes(source) + ySize, size_t(width / 2) * size_t(height));
    return 0;
}

// YV12's separate U and V planes are interleaved into U, V pairs. The output rows are width bytes
// apart, and there are height / 2 of them.
int Yv12FrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
    const size_t ySize = size_t(width) * size_t(height);
    std::memcpy(yPlane, source, ySize);
    const int cw = width / 2, ch = height / 2;
    const uint8_t* v = Bytes(source) + ySize;
    const uint8_t* u = v + size_t(cw) * size_t(ch);
    uint8_t* out = static_cast<uint8_t*>(uvPlane);
    for (int j = 0; j < ch; ++j) {
        uint8_t* row = out + intptr_t(j) * width;
        for (int i = 0; i < cw; ++i) {
            row[i * 2] = u[intptr_t(j) * cw + i];
            row[i * 2 + 1] = v[intptr_t(j) * cw + i];
        }
    }
    return 0;
}

int Yuy2FrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
    PackedFrameToPlanes(Bytes(source), width, height, kYuy2, static_cast<uint8_t*>(yPlane),
                        static_cast<uint8_t*>(uvPlane));
    return 0;
}

int UyvyFrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
    PackedFrameToPlanes(Bytes(source), width, height, kUyvy, static_cast<uint8_t*>(yPlane),
                        static_cast<uint8_t*>(uvPlane));
    return 0;
}

int YvyuFrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
    PackedFrameToPlanes(Bytes(source), width, height, kYvyu, static_cast<uint8_t*>(yPlane),
                        static_cast<uint8_t*>(uvPlane));
    return 0;
}

void YuvPictureToXrgb(const YUV_PICTURE& p, BASEIMAGE* image) {
    // The table path runs only when the chroma is exactly half size in both directions, for
    // example a 1920 x 1080 Y plane with a 960 x 540 UV plane.
    if (p.uvWidth * 2 == p.yWidth && p.uvHeight * 2 == p.yHeight) {
        const BASEIMAGE_TABLES& t = BaseImageTables();
        const uint8_t* clamp = YuvClampTable();
        // Each table is indexed by a byte value and gives a term in 14-bit fixed point, as the
        // shifts by 14 below show.
        const int32_t* vr = t.YuvToRgbTables[0];
        const int32_t* ug = t.YuvToRgbTables[1];
        const int32_t* vg = t.YuvToRgbTables[2];
        const int32_t* ub = t.YuvToRgbTables[3];
        const int32_t* yy = t.YuvToRgbTables[4];
        for (int j = 0; j < p.uvHeight; ++j) {
            const uint8_t* c = p.uv + intptr_t(j) * p.uvPitch;
            const uint8_t* y0 = p.y + intptr_t(j * 2) * p.yPitch;
            const uint8_t* y1 = y0 + p.yPitch;
            uint8_t* o0 = ImageRow(image, j * 2);
            uint8_t* o1 = o0 + image->pitch;
            int i = 0;
#if defined(__SSE2__)
            // Each SSE2 block uses 8 pairs, which is 16 bytes of c, 16 Y bytes in each of the two
            // rows, and 64 output bytes per row. The scalar loop then converts any pairs left
            // over.
            for (; i + 8 <= p.uvWidth; i += 8, c += 16, o0 += 64, o1 += 64)
                StudioBlockSse2(c, y0 + i * 2, y1 + i * 2, o0, o1);
#endif
            for (; i < p.uvWidth; ++i, c += 2, o0 += 8, o1 += 8) {
                // c[0] is U and c[1] is V. The four pixels of the 2 x 2 block share r, g and b.
                const int r = vr[c[1]], g = ug[c[0]] + vg[c[1]], b = ub[c[0]];
                const uint8_t* ys[4] = {y0 + i * 2, y0 + i * 2 + 1, y1 + i * 2, y1 + i * 2 + 1};
                uint8_t* os[4] = {o0, o0 + 4, o1, o1 + 4};
                for (int k = 0; k < 4; ++k) {
                    const int l = yy[*ys[k]];
                    os[k][0] = clamp[(l + b) >> 14];
                    os[k][1] = clamp[(l + g) >> 14];
                    os[k][2] = clamp[(l + r) >> 14];
                    os[k][3] = 255;
                }
            }
        }
        return;
    }
    // The value is checked against the range first, then int(v) truncates toward zero.
    const auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : int(v)); };
    for (int j = 0; j < p.yHeight; ++j) {
        const uint8_t* yRow = p.y + intptr_t(j) * p.yPitch;
        // The chroma row and pair that cover the pixel, whatever the subsampling.
        const uint8_t* c = p.uv + intptr_t(p.yHeight ? int64_t(j) * p.uvHeight / p.yHeight : 0) * p.uvPitch;
        uint8_t* o = ImageRow(image, j);
        for (int i = 0; i < p.yWidth; ++i, o += 4) {
            // With yWidth 640 and uvWidth 320, pixel 5 reads pair 2, which starts at byte 4 of the
            // chroma row.
            const uint8_t* pair = c + (int64_t(i) * p.uvWidth / p.yWidth) * 2;
            // These are the usual studio-range BT.601 coefficients, with no fixed-point rounding.
            const double f = (yRow[i] - 16) * 1.164;
            const int u = pair[0] - 128, v = pair[1] - 128;
            // o[0] is blue, o[1] green and o[2] red.
            o[0] = clamp(f + 2.018 * u);
            o[1] = clamp(f - 0.391 * u - 0.813 * v);
            o[2] = clamp(f + 1.596 * v);
            o[3] = 255;
        }
    }
}

}  // namespace MxLib
