// The AVX2 row kernels: this unit alone is built for AVX2 and runs only where the processor has
// it. Everything here but the table has internal linkage, so no wider copy of a shared inline
// function can replace another unit's. 64-bit Windows builds leave it out: GCC cannot keep the
// 32-byte stack alignment of spilled vectors there.
#include "mxlib/graphics/soft/memimg_rows.h"

#if defined(__AVX2__) && !defined(_WIN64)
#include <immintrin.h>

#include <cstring>

namespace MxLib::memimg_rows {

namespace {

#include "mxlib/graphics/soft/memimg_rows_simd.inc"

struct RowsAvx2 {
    using T = __m256i;
    static constexpr int kPixels = 8, kBytes = 32;
    static T Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const T*>(p)); }
    static void Store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<T*>(p), v); }
    static void StoreAligned(uint8_t* p, T v) { _mm256_store_si256(reinterpret_cast<T*>(p), v); }
    static T Zero() { return _mm256_setzero_si256(); }
    static T Set32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
    static T Add8(T a, T b) { return _mm256_add_epi8(a, b); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
    static T Sub32(T a, T b) { return _mm256_sub_epi32(a, b); }
    static T MulLo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T MulHi16(T a, T b) { return _mm256_mulhi_epi16(a, b); }
    static T Srai16(T a, int n) { return _mm256_srai_epi16(a, n); }
    static T Slli16(T a, int n) { return _mm256_slli_epi16(a, n); }
    static T Srli32(T a, int n) { return _mm256_srli_epi32(a, n); }
    static T Slli32(T a, int n) { return _mm256_slli_epi32(a, n); }
    static T Srli16(T a, int n) { return _mm256_srli_epi16(a, n); }
    static T CmpEq32(T a, T b) { return _mm256_cmpeq_epi32(a, b); }
    static T Pair16(T a) {
        return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    }
    static bool AllSet(T m) { return _mm256_movemask_epi8(m) == -1; }
};

constexpr RowKernels kAvx2Rows = RowsTable<RowsAvx2>();

}  // namespace

extern const RowKernels* const avx2Rows = &kAvx2Rows;

}  // namespace MxLib::memimg_rows
#else
namespace MxLib::memimg_rows {
extern const RowKernels* const avx2Rows = nullptr;
}
#endif
