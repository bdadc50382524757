/*
 * Builds the whole-row kernel tables and puts one of them in use at start-up. The SSE2 table is
 * the shared RowsTable template instantiated over RowsSse2's intrinsic wrappers. The per-pixel
 * table has only a fill. The AVX2 table comes from its own unit and is handed out only where the
 * processor reports AVX2. A static initialiser selects the widest form, and RowFormUse lets the
 * tests swap forms later.
 */
#include "mxlib/graphics/soft/memimg_rows.h"

#include <cstring>
#include <initializer_list>

#include <emmintrin.h>

namespace MxLib::memimg_rows {

// The AVX2 unit's table, or null where the build leaves that unit out.
extern const RowKernels* const avx2Rows;

namespace {

#include "mxlib/graphics/soft/memimg_rows_simd.inc"

// Adapts SSE2 intrinsics to the operations RowsTable expects: 4 pixels, or 16 bytes, per vector.
struct RowsSse2 {
    using T = __m128i;
    static constexpr int kPixels = 4, kBytes = 16;
    static T Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    static void Store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<T*>(p), v); }
    static void StoreAligned(uint8_t* p, T v) { _mm_store_si128(reinterpret_cast<T*>(p), v); }
    static T Zero() { return _mm_setzero_si128(); }
    static T Set32(uint32_t v) { return _mm_set1_epi32(int(v)); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T AndNot(T a, T b) { return _mm_andnot_si128(a, b); }
    static T Add8(T a, T b) { return _mm_add_epi8(a, b); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T Add32(T a, T b) { return _mm_add_epi32(a, b); }
    static T Sub32(T a, T b) { return _mm_sub_epi32(a, b); }
    static T MulLo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T MulHi16(T a, T b) { return _mm_mulhi_epi16(a, b); }
    static T Srai16(T a, int n) { return _mm_srai_epi16(a, n); }
    static T Slli16(T a, int n) { return _mm_slli_epi16(a, n); }
    static T Srli32(T a, int n) { return _mm_srli_epi32(a, n); }
    static T Slli32(T a, int n) { return _mm_slli_epi32(a, n); }
    static T Srli16(T a, int n) { return _mm_srli_epi16(a, n); }
    static T CmpEq32(T a, T b) { return _mm_cmpeq_epi32(a, b); }
    // The low 16 bits of each 32-bit lane into both halves.
    static T Pair16(T a) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    }
    // movemask gathers one bit per byte, so 0xFFFF means all 16 bytes are set.
    static bool AllSet(T m) { return _mm_movemask_epi8(m) == 0xFFFF; }
};

// Copies byte-wise per pixel, so no alignment of dest is assumed.
void PerPixelFill(uint8_t* dest, int width, uint32_t value) {
    for (int x = 0; x < width; ++x) std::memcpy(dest + 4 * x, &value, 4);
}

constexpr RowKernels kPerPixelRows = [] {
    // Value-initialised, so every entry but fill stays null.
    RowKernels k{};
    k.fill = &PerPixelFill;
    return k;
}();
constexpr RowKernels kSse2Rows = RowsTable<RowsSse2>();

}  // namespace

const RowKernels* RowKernelsOf(RowForm form) {
    switch (form) {
        case RowForm::PerPixel: return &kPerPixelRows;
        case RowForm::Sse2: return &kSse2Rows;
        case RowForm::Avx2:
            // The features may be asked for before the run-time library's own start has read them.
            __builtin_cpu_init();
            // avx2Rows is null where that unit was built without AVX2.
            return avx2Rows != nullptr && __builtin_cpu_supports("avx2") ? avx2Rows : nullptr;
    }
    // Any value outside the three forms has no table.
    return nullptr;
}

RowForm RowFormBest() {
    // The per-pixel form is never picked as best; SSE2 is the floor.
    return RowKernelsOf(RowForm::Avx2) != nullptr ? RowForm::Avx2 : RowForm::Sse2;
}

namespace detail {
// Constant until the start picks the widest form, so a draw from another unit's start-up finds a table.
const RowKernels* activeRows = &kSse2Rows;
}  // namespace detail

bool RowFormUse(RowForm form) {
    const RowKernels* k = RowKernelsOf(form);
    if (k == nullptr) return false;
    detail::activeRows = k;
    return true;
}

// Finds the form by comparing table pointers; when nothing matches, it reports SSE2.
RowForm RowFormInUse() {
    for (RowForm f : {RowForm::PerPixel, RowForm::Sse2, RowForm::Avx2})
        if (RowKernelsOf(f) == detail::activeRows) return f;
    return RowForm::Sse2;
}

namespace {
// Runs during this unit's dynamic initialisation; the flag is kept only to force the call.
[[maybe_unused]] const bool rowFormPicked = RowFormUse(RowFormBest());
}  // namespace

}  // namespace MxLib::memimg_rows
