#pragma once
// Whole-row forms of the commonest 32-bit operations, four pixels at a time where SSE2 is there.
// Each gives exactly what the per-pixel operation gives; the tests hold both to the reference.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MxLib::memimg_rows {

// The packed saturating add of a source without weights or tint (p = 255) onto a row.
inline void AddRow32(uint8_t* dest, const uint8_t* source, int width) {
    int x = 0;
#if defined(__SSE2__)
    // Both masks clear the fourth byte, so the source's own fourth byte takes no part.
    const __m128i keep = _mm_set1_epi32(0x00FEFEFF), carries = _mm_set1_epi32(0x01010100),
                  lows = _mm_set1_epi32(0x00010100);
    auto add4 = [&](const uint8_t* sp, uint8_t* dp) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
        __m128i sum = _mm_add_epi32(_mm_and_si128(v, keep), _mm_and_si128(d, keep));
        __m128i carry = _mm_and_si128(sum, carries);
        __m128i out = _mm_or_si128(_mm_or_si128(_mm_sub_epi32(carry, _mm_srli_epi32(carry, 8)), sum),
                                   _mm_and_si128(_mm_or_si128(v, d), lows));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), out);
    };
    for (; x + 4 <= width; x += 4) add4(source + 4 * x, dest + 4 * x);
#endif
    for (; x < width; ++x) {
        uint32_t v, d;
        std::memcpy(&v, source + 4 * x, 4);
        std::memcpy(&d, dest + 4 * x, 4);
        v &= 0x00FFFFFFu;
        uint32_t sum = (v & 0x00FEFEFFu) + (d & 0x00FEFEFFu);
        uint32_t carry = sum & 0x01010100u;
        uint32_t out = (carry - (carry >> 8)) | sum | ((v | d) & 0x00010100u);
        std::memcpy(dest + 4 * x, &out, 4);
    }
}

// The store of an alpha source without tint or blend image: each channel becomes
// floor((d * (256 - a) + s * a) / 256), the fourth byte stays. With copyOpaque (the
// transparency request) alpha 255 copies the whole source pixel and alpha 0 leaves the pixel,
// which the formula gives too.
inline void AlphaRow32(uint8_t* dest, const uint8_t* source, int width, bool copyOpaque) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(int(0xFF000000u));
    // The fourth byte's lane gets weight 0, so d * 256 >> 8 keeps it.
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i all = copyOpaque ? _mm_set1_epi32(-1) : zero;
    auto blend4 = [&](const uint8_t* sp, uint8_t* dp) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
        // Tiles and sprites are mostly runs of opaque or clear pixels: four of a kind are
        // copied or left without the multiplies (the formula gives the same).
        const __m128i alpha = _mm_and_si128(s, opaque);
        if (copyOpaque && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, opaque)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), s);
            return;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) return;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
        __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
        // Alpha of each pixel in the three colour lanes of that pixel.
        __m128i aLo = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xFF), 0xFF), colourLanes);
        __m128i aHi = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xFF), 0xFF), colourLanes);
        __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
        // d * 256 + (s - d) * a lies in 0..65280, so its value modulo 2^16 is exact.
        __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dLo, 8), _mm_mullo_epi16(_mm_sub_epi16(sLo, dLo), aLo)), 8);
        __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dHi, 8), _mm_mullo_epi16(_mm_sub_epi16(sHi, dHi), aHi)), 8);
        __m128i blended = _mm_packus_epi16(lo, hi);
        __m128i isOpaque = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(s, opaque), opaque), all);
        __m128i out = _mm_or_si128(_mm_and_si128(isOpaque, s), _mm_andnot_si128(isOpaque, blended));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), out);
    };
    for (; x + 4 <= width; x += 4) blend4(source + 4 * x, dest + 4 * x);
#endif
    for (; x < width; ++x) {
        uint32_t s, d;
        std::memcpy(&s, source + 4 * x, 4);
        std::memcpy(&d, dest + 4 * x, 4);
        uint32_t a = s >> 24, out;
        if (copyOpaque && a == 255) {
            out = s;
        } else {
            uint32_t rb = ((d & 0xFF00FFu) * (256 - a) + (s & 0xFF00FFu) * a) >> 8;
            uint32_t g = ((d & 0xFF00u) * (256 - a) + (s & 0xFF00u) * a) >> 8;
            out = (d & 0xFF000000u) | (rb & 0xFF00FFu) | (g & 0xFF00u);
        }
        std::memcpy(dest + 4 * x, &out, 4);
    }
}

// Writes one 32-bit value into every pixel of a row.
inline void FillRow32(uint8_t* dest, int width, uint32_t value) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(value));
    while (x < width && (reinterpret_cast<uintptr_t>(dest + 4 * x) & 15) != 0) {
        std::memcpy(dest + 4 * x, &value, 4);
        ++x;
    }
    if ((reinterpret_cast<uintptr_t>(dest + 4 * x) & 15) == 0) {
        for (; x + 8 <= width; x += 8) {
            _mm_store_si128(reinterpret_cast<__m128i*>(dest + 4 * x), v);
            _mm_store_si128(reinterpret_cast<__m128i*>(dest + 4 * x + 16), v);
        }
    }
#endif
    for (; x < width; ++x) std::memcpy(dest + 4 * x, &value, 4);
}

}  // namespace MxLib::memimg_rows
