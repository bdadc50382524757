#pragma once
// Whole-row forms of the commonest 32-bit operations, one table per instruction set, chosen at
// start by the processor's features: SSE2 is the floor of the shipped player, AVX2 doubles the
// width. The per-pixel form leaves the blend entries empty, so the loops run the per-pixel
// operations; each form gives exactly what the per-pixel operations give, and the tests force
// each in turn against the reference.
#include <cstdint>
#include <cstring>

namespace MxLib::memimg_rows {

// A row of a source onto a row of the destination at opacity p, with the source's colour key.
using RowFn = void (*)(uint8_t* dest, const uint8_t* source, int width, uint32_t p, uint32_t key);

struct RowKernels {
    // An alpha source without tint or blend image: floor((d * (256 - a) + s * a) / 256) per
    // channel, the fourth byte kept; alphaCopyOpaque (the transparency request) copies the whole
    // source pixel where alpha is 255.
    RowFn alpha, alphaCopyOpaque;
    // The same source at opacity p (1..254): each channel d + floor((s - d) * p * a / 65536), and
    // with the request (Trans) p * 256 for p * a where alpha is 255, which is the opaque rule.
    RowFn opacityAlpha, opacityAlphaTrans;
    // A source without alpha at opacity p (1..254); the keyed form leaves pixels equal to key.
    RowFn opacity, opacityKeyed;
    // The packed saturating add at p = 255 without tint.
    RowFn add;
    // One 32-bit value into every pixel of a row.
    void (*fill)(uint8_t* dest, int width, uint32_t value);
};

enum class RowForm { PerPixel = 0, Sse2 = 1, Avx2 = 2 };

// The table of a form, or null when this build or processor lacks it.
const RowKernels* RowKernelsOf(RowForm form);
// The widest form the processor runs.
RowForm RowFormBest();

namespace detail {
extern const RowKernels* activeRows;
}
// The form in use, for every loop of the software renderer.
inline const RowKernels& Rows() {
    return *detail::activeRows;
}
// Puts a form in use (for the tests, which hold each form to the reference); false, and no
// change, when the form is not available here.
bool RowFormUse(RowForm form);
RowForm RowFormInUse();

inline void FillRow32(uint8_t* dest, int width, uint32_t value) {
    Rows().fill(dest, width, value);
}
// 16-bit pixels in pairs: both halves of the 32-bit value are the pixel, so any start works.
inline void FillRow16(uint8_t* dest, int width, uint16_t value) {
    Rows().fill(dest, width / 2, value * 0x10001u);
    if (width & 1) std::memcpy(dest + 2 * (width - 1), &value, 2);
}

}  // namespace MxLib::memimg_rows
