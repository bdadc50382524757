// The textured pixel rules of triangles and rotated blits: the worked values, each drawn through a
// textured quad and through the rotated blit at angle 0, and the reference held to the same values.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"
#include "mxlib/graphics/soft/memimg_texel.h"
#include "mxlib/graphics/soft/memimg_triangle.h"

namespace MxLib {
namespace {

// How the 2x2 source is built: kTxPalette makes a paletted image, kTxAlpha makes an image with an
// alpha channel (these are the palette and alpha arguments Draw passes to MemImgTestImage), and
// kTxDirect makes neither.
enum TexelKind { kTxDirect, kTxAlpha, kTxPalette };
// A weight below zero means no blend image: Draw then passes a null blend pointer and fills the
// weight table with 0.
constexpr int kTxNoBlend = -1;
// Default for TexelCase::key. Draw turns the source's transparency on for every case, so cases
// that name no key are still drawn with this value as the key.
constexpr uint32_t kTxNoKey = 0x12345678u;
// Bright value with every byte set. Cases that do not test tinting use it, while the cases named
// "tint" pass other values.
constexpr uint32_t kTxWhite = 0xFFFFFFFFu;

// One worked value. Draw feeds each field into the global draw state or into the draw call, and
// the pixel at (2, 2) must come out as want from the textured quad, the rotated blit and the
// reference alike.
struct TexelCase {
    const char* what;
    int type;  // 1: 32-bit, 0: RGB565
    TexelKind kind;
    // Passed as MemImgBlendModeSet(mode, p). The table's headings group the rows by mode: 0 store,
    // 1 alpha blend, 2 add, 3 subtract, 4 multiply, 10 inverted source, 11 multiply blend; 9
    // appears once, in a case named "draws nothing".
    int mode, p;
    // Passed to MemImgDrawBrightSet before each draw.
    uint32_t bright;
    int weight;  // the blend-image weight W, or kTxNoBlend
    // Passed unchanged as the trans argument of all three drawing calls. Many rows come in pairs
    // that differ only here, because an opaque alpha texel gives a different result with it on or
    // off.
    int trans;
    uint32_t texel;  // 32-bit: B, G, R, A/X; RGB565 with alpha: word | A << 16; palette: the entry
    // dest fills every pixel of the 6x6 destination before the draw; want is the expected value at
    // (2, 2) afterwards.
    uint32_t dest, want;
    // Stored as the source's transparentColor. For palette sources the pixels hold index 7, so a
    // key of 7 is what matches there, not the entry's colour.
    uint32_t key = kTxNoKey;
};

// RGB565 word from its fields, and a 32-bit pixel from (X, R, G, B).
constexpr uint32_t W565(uint32_t r, uint32_t g, uint32_t b) {
    // Fields are shifted, not masked, so a value past a field's width spills into the next field.
    // Worked example: W565(30, 62, 30) = 0xF000 | 0x7C0 | 0x1E = 0xF7DE, the value some rows also
    // write out directly.
    return r << 11 | g << 5 | b;
}
// Fourth byte on top. For example XRGB(0, 1, 1, 2) = 0x00010102 and XRGB(1, 255, 0, 0) =
// 0x01FF0000.
constexpr uint32_t XRGB(uint32_t x, uint32_t r, uint32_t g, uint32_t b) {
    return x << 24 | r << 16 | g << 8 | b;
}
// Equal red, green and blue with an optional fourth byte: Grey(127) = 0x007F7F7F and Grey(255,
// 255) = 0xFFFFFFFF.
constexpr uint32_t Grey(uint32_t v, uint32_t x = 0) {
    return XRGB(x, v, v, v);
}

// clang-format off
const TexelCase kTexelCases[] = {
    // Store.
    {"palette entrys fourth byte is stored", 1, kTxPalette, 0, 0, kTxWhite, kTxNoBlend, 0, 0xAB102030, 0x55000000, 0xAB102030},
    {"a tinted store keeps the fourth byte", 1, kTxPalette, 0, 0, 0x00FFFFFE, kTxNoBlend, 0, 0xAB102030, 0x55000000, 0x5510202F},
    {"weighted store W 255", 1, kTxDirect, 0, 0, kTxWhite, 255, 0, Grey(255), 0, Grey(254)},
    {"W 0 leaves the pixel", 1, kTxDirect, 0, 0, kTxWhite, 0, 0, Grey(255), Grey(9, 3), Grey(9, 3)},
    {"opaque alpha, trans on, whole texel", 1, kTxAlpha, 0, 0, kTxWhite, kTxNoBlend, 1, Grey(255, 255), 0, Grey(255, 255)},
    {"opaque alpha, trans off, 254", 1, kTxAlpha, 0, 0, kTxWhite, kTxNoBlend, 0, Grey(255, 255), 0, Grey(254)},
    {"W and A 255, trans on", 1, kTxAlpha, 0, 0, kTxWhite, 255, 1, Grey(255, 255), 0, Grey(254)},
    {"W and A 255, trans off", 1, kTxAlpha, 0, 0, kTxWhite, 255, 0, Grey(255, 255), 0, Grey(253)},
    {"alpha 0, trans on, skipped", 1, kTxAlpha, 0, 0, kTxWhite, kTxNoBlend, 1, Grey(200, 0), Grey(7, 9), Grey(7, 9)},
    {"565 weighted store W 255", 0, kTxDirect, 0, 0, kTxWhite, 255, 0, 0xFFFF, 0, W565(30, 62, 30)},
    {"565 tint at field width", 0, kTxDirect, 0, 0, 0x008080FF, kTxNoBlend, 0, 0xFFFF, 0, W565(15, 31, 31)},
    {"565 tint and W 255", 0, kTxDirect, 0, 0, 0x008080FF, 255, 0, 0xFFFF, 0, W565(14, 30, 30)},
    {"565 W and A 255, trans off", 0, kTxAlpha, 0, 0, kTxWhite, 255, 0, 0xFFFFFF, 0, W565(30, 62, 30)},
    {"565 opaque alpha stores the word", 0, kTxAlpha, 0, 0, kTxWhite, kTxNoBlend, 1, 0xFF1234, 0, 0x1234},
    {"key compares the fourth byte too", 1, kTxDirect, 0, 0, kTxWhite, kTxNoBlend, 1, XRGB(1, 10, 20, 30), 0, XRGB(1, 10, 20, 30), XRGB(0, 10, 20, 30)},
    {"key equal, skipped", 1, kTxDirect, 0, 0, kTxWhite, kTxNoBlend, 1, XRGB(1, 10, 20, 30), Grey(5), Grey(5), XRGB(1, 10, 20, 30)},
    {"alpha source, no colour key", 1, kTxAlpha, 0, 0, kTxWhite, kTxNoBlend, 1, Grey(200, 255), 0, Grey(200, 255), Grey(200, 255)},
    {"mode 1 at p 255 is the store", 1, kTxPalette, 1, 255, kTxWhite, kTxNoBlend, 0, 0xAB102030, 0x55000000, 0xAB102030},
    // Alpha blend.
    {"p 128, 255 over 0", 1, kTxDirect, 1, 128, kTxWhite, kTxNoBlend, 0, Grey(255), 0, Grey(127)},
    {"p 128, 0 over 255", 1, kTxDirect, 1, 128, kTxWhite, kTxNoBlend, 0, 0, Grey(255, 7), Grey(127, 7)},
    {"p 128, 100 over 200", 1, kTxDirect, 1, 128, kTxWhite, kTxNoBlend, 0, Grey(100), Grey(200), Grey(150)},
    {"p 254, 255 over 0", 1, kTxDirect, 1, 254, kTxWhite, kTxNoBlend, 0, Grey(255), 0, Grey(253)},
    {"p 1, 255 over 0 stays", 1, kTxDirect, 1, 1, kTxWhite, kTxNoBlend, 0, Grey(255), 0, 0},
    {"p 1, 0 over 255 drops", 1, kTxDirect, 1, 1, kTxWhite, kTxNoBlend, 0, 0, Grey(255), Grey(254)},
    {"p 0 draws nothing", 1, kTxDirect, 1, 0, kTxWhite, kTxNoBlend, 0, Grey(255), Grey(3, 3), Grey(3, 3)},
    {"565 p 254 up", 0, kTxDirect, 1, 254, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0, W565(30, 62, 30)},
    {"565 p 254 down", 0, kTxDirect, 1, 254, kTxWhite, kTxNoBlend, 0, 0, 0xFFFF, W565(1, 1, 1)},
    {"565 p 128 up", 0, kTxDirect, 1, 128, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0, W565(15, 31, 15)},
    {"565 p 128 down", 0, kTxDirect, 1, 128, kTxWhite, kTxNoBlend, 0, 0, 0xFFFF, W565(16, 32, 16)},
    {"565 p 5 moves green only", 0, kTxDirect, 1, 5, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0, W565(0, 1, 0)},
    {"opaque alpha p 254, trans on", 1, kTxAlpha, 1, 254, kTxWhite, kTxNoBlend, 1, Grey(255, 255), 0, Grey(253)},
    {"opaque alpha p 254, trans off", 1, kTxAlpha, 1, 254, kTxWhite, kTxNoBlend, 0, Grey(255, 255), 0, Grey(252)},
    {"opaque alpha down, trans off", 1, kTxAlpha, 1, 254, kTxWhite, kTxNoBlend, 0, 0xFF000000, Grey(255), Grey(2)},
    {"565 opaque alpha p 128, trans on", 0, kTxAlpha, 1, 128, kTxWhite, kTxNoBlend, 1, 0xFF0000, W565(31, 0, 0), W565(16, 0, 0)},
    {"565 opaque alpha p 128, trans off", 0, kTxAlpha, 1, 128, kTxWhite, kTxNoBlend, 0, 0xFF0000, W565(31, 0, 0), W565(15, 0, 0)},
    {"565 W 255 p 128 down", 0, kTxDirect, 1, 128, kTxWhite, 255, 0, 0, W565(31, 0, 0), W565(15, 0, 0)},
    {"W 255 p 254", 1, kTxDirect, 1, 254, kTxWhite, 255, 0, Grey(255), 0, Grey(252)},
    {"W and A 255 p 254, trans off", 1, kTxAlpha, 1, 254, kTxWhite, 255, 0, Grey(255, 255), 0, Grey(251)},
    {"565 tint p 254", 0, kTxDirect, 1, 254, 0x0080FFFF, kTxNoBlend, 0, W565(31, 0, 0), 0, W565(14, 0, 0)},
    // Add.
    {"zero amount clears the fourth byte", 1, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, 0, Grey(128, 255), Grey(128)},
    {"565 zero amount", 0, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, 0, W565(9, 9, 9), W565(9, 9, 9)},
    {"white on white", 1, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, Grey(255), Grey(255), Grey(255, 1)},
    {"lowest bits 1 on 1", 1, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, Grey(1), Grey(1), XRGB(0, 1, 1, 2)},
    {"101 on 101", 1, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, Grey(101), Grey(101), XRGB(0, 201, 201, 202)},
    {"128 on 128", 1, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, Grey(128), Grey(128), Grey(255, 1)},
    {"blue carry", 1, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, XRGB(0, 0, 0, 200), XRGB(0, 0, 0, 100), XRGB(0, 0, 1, 255)},
    {"green carry", 1, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, XRGB(0, 0, 200, 0), XRGB(0, 0, 100, 0), XRGB(0, 1, 255, 0)},
    {"red carry", 1, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, XRGB(0, 200, 0, 0), XRGB(0, 100, 0, 0), XRGB(1, 255, 0, 0)},
    {"565 1 on 1", 0, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, W565(1, 1, 1), W565(1, 1, 1), W565(1, 1, 2)},
    {"565 green 32 on 32", 0, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, W565(0, 32, 0), W565(0, 32, 0), W565(1, 62, 0)},
    {"565 green 33 on 32", 0, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, W565(0, 33, 0), W565(0, 32, 0), W565(1, 63, 0)},
    {"565 blue 20 on 20", 0, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, W565(0, 0, 20), W565(0, 0, 20), W565(0, 1, 31)},
    {"565 red 20 on 20", 0, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, W565(20, 0, 0), W565(20, 0, 0), W565(31, 0, 0)},
    {"565 green 62 on 62", 0, kTxDirect, 2, 255, kTxWhite, kTxNoBlend, 0, W565(0, 62, 0), W565(0, 62, 0), 0x0FC0},
    {"white at p 128", 1, kTxDirect, 2, 128, kTxWhite, kTxNoBlend, 0, Grey(255), 0, Grey(128)},
    {"565 white at p 128", 0, kTxDirect, 2, 128, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0, W565(15, 31, 15)},
    {"W 255", 1, kTxDirect, 2, 255, kTxWhite, 255, 0, Grey(255), 0, Grey(253)},
    {"W 128", 1, kTxDirect, 2, 255, kTxWhite, 128, 0, Grey(255), 0, Grey(127)},
    {"565 W 255", 0, kTxDirect, 2, 255, kTxWhite, 255, 0, 0xFFFF, 0, W565(30, 62, 30)},
    {"add, opaque alpha, trans on", 1, kTxAlpha, 2, 255, kTxWhite, kTxNoBlend, 1, Grey(255, 255), 0, Grey(255)},
    {"add, opaque alpha, trans off", 1, kTxAlpha, 2, 255, kTxWhite, kTxNoBlend, 0, Grey(255, 255), 0, Grey(253)},
    {"add, W and A 255, trans on", 1, kTxAlpha, 2, 255, kTxWhite, 255, 1, Grey(255, 255), 0, Grey(253)},
    {"add, W and A 255, trans off", 1, kTxAlpha, 2, 255, kTxWhite, 255, 0, Grey(255, 255), 0, Grey(252)},
    {"565 add, opaque alpha, trans on", 0, kTxAlpha, 2, 255, kTxWhite, kTxNoBlend, 1, 0xFFFFFF, 0, 0xFFFF},
    {"565 add, opaque alpha, trans off", 0, kTxAlpha, 2, 255, kTxWhite, kTxNoBlend, 0, 0xFFFFFF, 0, W565(30, 62, 30)},
    {"565 alpha before tint", 0, kTxAlpha, 2, 255, 0x00C8FFFF, kTxNoBlend, 0, 0x80F800, 0, W565(11, 0, 0)},
    {"565 alpha before tint, red 3", 0, kTxAlpha, 2, 255, 0x0080FFFF, kTxNoBlend, 0, 0xC81800, 0, W565(1, 0, 0)},
    {"add, alpha 0, trans off", 1, kTxAlpha, 2, 255, kTxWhite, kTxNoBlend, 0, Grey(255, 0), Grey(128, 255), Grey(128)},
    {"palette key above 255 skips nothing", 1, kTxPalette, 2, 255, kTxWhite, kTxNoBlend, 1, Grey(1), Grey(1), XRGB(0, 1, 1, 2), 0x107},
    {"palette key, the index", 1, kTxPalette, 2, 255, kTxWhite, kTxNoBlend, 1, Grey(1), Grey(1), Grey(1), 7},
    // Subtract.
    {"palette at p 0 still subtracts 0", 1, kTxPalette, 3, 0, kTxWhite, kTxNoBlend, 0, Grey(77), Grey(128), XRGB(0, 129, 129, 128)},
    {"palette at p 0, white", 1, kTxPalette, 3, 0, kTxWhite, kTxNoBlend, 0, Grey(77), Grey(255, 255), Grey(255)},
    {"palette at p 0, 0xAB123456", 1, kTxPalette, 3, 0, kTxWhite, kTxNoBlend, 0, Grey(77), 0xAB123456, 0x00133556},
    {"565 palette at p 0, white", 0, kTxPalette, 3, 0, kTxWhite, kTxNoBlend, 0, 0x1234, 0xFFFF, 0xFFDF},
    {"565 palette at p 0, black", 0, kTxPalette, 3, 0, kTxWhite, kTxNoBlend, 0, 0x1234, 0, 0x0800},
    {"direct at p 0 draws nothing", 1, kTxDirect, 3, 0, kTxWhite, kTxNoBlend, 0, Grey(77), Grey(128, 255), Grey(128, 255)},
    {"white from white", 1, kTxDirect, 3, 255, kTxWhite, kTxNoBlend, 0, Grey(255), Grey(255), XRGB(0, 1, 1, 0)},
    {"565 white from white", 0, kTxDirect, 3, 255, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0xFFFF, W565(1, 0, 0)},
    {"128 from 200", 1, kTxDirect, 3, 255, kTxWhite, kTxNoBlend, 0, Grey(128), Grey(200), XRGB(0, 73, 73, 72)},
    {"101 from 100", 1, kTxDirect, 3, 255, kTxWhite, kTxNoBlend, 0, Grey(101), Grey(100), XRGB(0, 1, 0, 0)},
    {"100 from 200", 1, kTxDirect, 3, 255, kTxWhite, kTxNoBlend, 0, Grey(100), Grey(200), XRGB(0, 101, 101, 100)},
    {"200 at p 128 from 200", 1, kTxDirect, 3, 128, kTxWhite, kTxNoBlend, 0, Grey(200), Grey(200), XRGB(0, 101, 101, 100)},
    {"sub, W 255", 1, kTxDirect, 3, 255, kTxWhite, 255, 0, Grey(255), Grey(255), XRGB(0, 3, 3, 2)},
    {"sub, opaque alpha, trans on", 1, kTxAlpha, 3, 255, kTxWhite, kTxNoBlend, 1, Grey(255, 255), Grey(255), XRGB(0, 1, 1, 0)},
    {"sub, opaque alpha, trans off", 1, kTxAlpha, 3, 255, kTxWhite, kTxNoBlend, 0, Grey(255, 255), Grey(255), XRGB(0, 3, 3, 2)},
    {"565 sub tint", 0, kTxDirect, 3, 255, 0x0080FFFF, kTxNoBlend, 0, W565(31, 0, 0), W565(31, 0, 0), W565(17, 0, 0)},
    {"borrow", 1, kTxDirect, 3, 255, kTxWhite, kTxNoBlend, 0, XRGB(0, 0, 0x10, 6), XRGB(0, 0x40, 0x20, 5), XRGB(0, 0x41, 0x10, 0)},
    {"565 sub from green", 0, kTxDirect, 3, 255, kTxWhite, kTxNoBlend, 0, 0, 0x07E0, 0x0FC0},
    {"565 sub W 255", 0, kTxDirect, 3, 255, kTxWhite, 255, 0, W565(31, 0, 0), W565(31, 0, 0), W565(1, 0, 0)},
    // Multiply.
    {"mul white on white", 1, kTxDirect, 4, 0, kTxWhite, kTxNoBlend, 0, Grey(255), Grey(255, 9), Grey(254, 9)},
    {"565 mul white on white", 0, kTxDirect, 4, 0, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0xFFFF, W565(30, 62, 30)},
    {"mul W 255", 1, kTxDirect, 4, 255, kTxWhite, 255, 0, Grey(255), Grey(255), Grey(253)},
    {"565 mul W 255", 0, kTxDirect, 4, 7, kTxWhite, 255, 0, 0xFFFF, 0xFFFF, W565(29, 61, 29)},
    {"mul W 0 is black", 1, kTxDirect, 4, 255, kTxWhite, 0, 0, Grey(255), Grey(255, 9), Grey(0, 9)},
    {"mul alpha 0, trans on, black", 1, kTxAlpha, 4, 255, kTxWhite, kTxNoBlend, 1, Grey(255, 0), Grey(255, 9), Grey(0, 9)},
    {"mul alpha 0, trans off, black", 1, kTxAlpha, 4, 255, kTxWhite, kTxNoBlend, 0, Grey(255, 0), Grey(255), 0},
    {"mul opaque alpha, trans on", 1, kTxAlpha, 4, 255, kTxWhite, kTxNoBlend, 1, Grey(255, 255), Grey(255), Grey(254)},
    {"mul opaque alpha, trans off", 1, kTxAlpha, 4, 255, kTxWhite, kTxNoBlend, 0, Grey(255, 255), Grey(255), Grey(253)},
    {"565 mul opaque alpha, trans off", 0, kTxAlpha, 4, 255, kTxWhite, kTxNoBlend, 0, 0xFFFFFF, 0xFFFF, W565(29, 61, 29)},
    {"mul W and A 255", 1, kTxAlpha, 4, 255, kTxWhite, 255, 0, Grey(255, 255), Grey(255), Grey(252)},
    {"565 mul tint", 0, kTxDirect, 4, 255, 0x0080FFFF, kTxNoBlend, 0, W565(31, 0, 0), W565(31, 0, 0), W565(14, 0, 0)},
    {"mul 128 over 200", 1, kTxDirect, 4, 0, kTxWhite, kTxNoBlend, 0, Grey(128), Grey(200), Grey(100)},
    {"mul 128 over 200, W 128", 1, kTxDirect, 4, 0, kTxWhite, 128, 0, Grey(128), Grey(200), Grey(50)},
    {"mul tint 128", 1, kTxDirect, 4, 0, 0x00808080, kTxNoBlend, 0, Grey(255), Grey(255), Grey(127)},
    // Inverted source.
    {"inv p 0", 1, kTxDirect, 10, 0, kTxWhite, kTxNoBlend, 0, 0, Grey(9, 9), Grey(9, 9)},
    {"inv black on black", 1, kTxDirect, 10, 255, kTxWhite, kTxNoBlend, 0, 0, Grey(0, 9), Grey(254, 9)},
    {"inv white on white", 1, kTxDirect, 10, 255, kTxWhite, kTxNoBlend, 0, Grey(255), Grey(255), 0},
    {"inv p 128 black", 1, kTxDirect, 10, 128, kTxWhite, kTxNoBlend, 0, 0, 0, Grey(127)},
    {"inv p 128 white", 1, kTxDirect, 10, 128, kTxWhite, kTxNoBlend, 0, Grey(255), Grey(255), Grey(127)},
    {"inv 100 over 200", 1, kTxDirect, 10, 128, kTxWhite, kTxNoBlend, 0, Grey(100), Grey(200), Grey(177)},
    {"inv W 255 black", 1, kTxDirect, 10, 255, kTxWhite, 255, 0, 0, 0, Grey(253)},
    {"inv W 255 white", 1, kTxDirect, 10, 255, kTxWhite, 255, 0, Grey(255), Grey(255), Grey(1)},
    {"565 inv black", 0, kTxDirect, 10, 255, kTxWhite, kTxNoBlend, 0, 0, 0, 0xFFFF},
    {"565 inv white", 0, kTxDirect, 10, 255, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0xFFFF, 0},
    {"565 inv p 128 black", 0, kTxDirect, 10, 128, kTxWhite, kTxNoBlend, 0, 0, 0, 0x7BEF},
    {"565 inv p 128 white", 0, kTxDirect, 10, 128, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0xFFFF, 0x8410},
    {"565 inv W 255 black", 0, kTxDirect, 10, 255, kTxWhite, 255, 0, 0, 0, 0xF7DE},
    {"565 inv W 255 down", 0, kTxDirect, 10, 255, kTxWhite, 255, 0, 0xFFFF, W565(31, 0, 0), 0},
    {"inv tint scales the complement", 1, kTxDirect, 10, 255, 0x00804020, kTxNoBlend, 0, 0, 0, XRGB(0, 127, 63, 31)},
    {"565 inv tint", 0, kTxDirect, 10, 255, 0x0080FFFF, kTxNoBlend, 0, 0, 0, 0x7FFF},
    {"inv opaque alpha, trans on", 1, kTxAlpha, 10, 255, kTxWhite, kTxNoBlend, 1, 0xFF000000, 0, Grey(254)},
    {"inv opaque alpha, trans off", 1, kTxAlpha, 10, 255, kTxWhite, kTxNoBlend, 0, 0xFF000000, 0, Grey(253)},
    {"565 inv opaque alpha, trans on", 0, kTxAlpha, 10, 255, kTxWhite, kTxNoBlend, 1, 0xFF0000, 0, 0xFFFF},
    {"565 inv opaque alpha, trans off", 0, kTxAlpha, 10, 255, kTxWhite, kTxNoBlend, 0, 0xFF0000, 0, 0xF7DE},
    {"inv W and A 255, trans on", 1, kTxAlpha, 10, 255, kTxWhite, 255, 1, 0xFF000000, 0, Grey(253)},
    {"inv W and A 255, trans off", 1, kTxAlpha, 10, 255, kTxWhite, 255, 0, 0xFF000000, 0, Grey(252)},
    {"inv alpha 0", 1, kTxAlpha, 10, 255, kTxWhite, kTxNoBlend, 1, 0, Grey(5, 5), Grey(5, 5)},
    {"565 inv alpha 0", 0, kTxAlpha, 10, 255, kTxWhite, kTxNoBlend, 1, 0, W565(5, 5, 5), W565(5, 5, 5)},
    // Multiply blend.
    {"mb white on white", 1, kTxDirect, 11, 255, kTxWhite, kTxNoBlend, 0, Grey(255), Grey(255, 3), Grey(254, 3)},
    {"565 mb white on white", 0, kTxDirect, 11, 255, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0xFFFF, 0xF7DE},
    {"mb 128 over 200", 1, kTxDirect, 11, 255, kTxWhite, kTxNoBlend, 0, Grey(128), Grey(200), Grey(100)},
    {"mb p 128 black over 200", 1, kTxDirect, 11, 128, kTxWhite, kTxNoBlend, 0, 0, Grey(200), Grey(100)},
    {"mb p 128 black over 255", 1, kTxDirect, 11, 128, kTxWhite, kTxNoBlend, 0, 0, Grey(255), Grey(127)},
    {"565 mb p 128 black", 0, kTxDirect, 11, 128, kTxWhite, kTxNoBlend, 0, 0, 0xFFFF, 0x8410},
    {"mb 100 over 200 p 128", 1, kTxDirect, 11, 128, kTxWhite, kTxNoBlend, 0, Grey(100), Grey(200), Grey(139)},
    {"mb 100 over 200 p 255", 1, kTxDirect, 11, 255, kTxWhite, kTxNoBlend, 0, Grey(100), Grey(200), Grey(78)},
    {"mb p 0", 1, kTxDirect, 11, 0, kTxWhite, kTxNoBlend, 0, Grey(100), Grey(200), Grey(200)},
    {"565 mb red 16 p 128", 0, kTxDirect, 11, 128, kTxWhite, kTxNoBlend, 0, W565(16, 0, 0), W565(31, 0, 0), W565(23, 0, 0)},
    {"565 mb red 31 p 128", 0, kTxDirect, 11, 128, kTxWhite, kTxNoBlend, 0, W565(31, 0, 0), W565(31, 0, 0), W565(31, 0, 0)},
    {"565 mb red 31 p 255", 0, kTxDirect, 11, 255, kTxWhite, kTxNoBlend, 0, W565(31, 0, 0), W565(31, 0, 0), W565(30, 0, 0)},
    {"mb W 255 black over 200", 1, kTxDirect, 11, 255, kTxWhite, 255, 0, 0, Grey(200), Grey(1)},
    {"mb W 255 black over 100", 1, kTxDirect, 11, 255, kTxWhite, 255, 0, 0, Grey(100), 0},
    {"mb W 255 black over 255", 1, kTxDirect, 11, 255, kTxWhite, 255, 0, 0, Grey(255), Grey(1)},
    {"mb W and A 255 black over 255", 1, kTxAlpha, 11, 255, kTxWhite, 255, 0, 0xFF000000, Grey(255), Grey(2)},
    {"mb opaque alpha, trans on", 1, kTxAlpha, 11, 255, kTxWhite, kTxNoBlend, 1, 0xFF000000, Grey(200), 0},
    {"mb opaque alpha, trans off", 1, kTxAlpha, 11, 255, kTxWhite, kTxNoBlend, 0, 0xFF000000, Grey(200), Grey(1)},
    {"mb p 171 opaque alpha, trans on", 1, kTxAlpha, 11, 171, kTxWhite, kTxNoBlend, 1, 0xFF000000, Grey(3), 0},
    {"mb p 171 opaque alpha, trans off", 1, kTxAlpha, 11, 171, kTxWhite, kTxNoBlend, 0, 0xFF000000, Grey(3), Grey(1)},
    {"565 green rule", 0, kTxAlpha, 11, 255, kTxWhite, kTxNoBlend, 0, 0xFE0000 | W565(0, 16, 0), W565(0, 63, 0), W565(0, 16, 0)},
    {"565 green rule, trans on", 0, kTxAlpha, 11, 255, kTxWhite, kTxNoBlend, 1, 0xFE0000 | W565(0, 16, 0), W565(0, 63, 0), W565(0, 16, 0)},
    {"565 tinted, no green rule", 0, kTxAlpha, 11, 255, 0x00FFFFFE, kTxNoBlend, 0, 0xFE0000 | W565(0, 16, 0), W565(0, 63, 0), W565(0, 15, 0)},
    {"565 green rule 9 and 7", 0, kTxAlpha, 11, 255, kTxWhite, kTxNoBlend, 0, 0x800000 | W565(0, 7, 0), W565(0, 9, 0), W565(0, 5, 0)},
    {"mb tint", 1, kTxDirect, 11, 255, 0x00800000, kTxNoBlend, 0, Grey(255), Grey(200, 6), XRGB(6, 100, 0, 0)},
    {"565 mb tint", 0, kTxDirect, 11, 255, 0x0080FFFF, kTxNoBlend, 0, 0xFFFF, 0xFFFF, W565(14, 62, 30)},
    {"mb alpha 0", 1, kTxAlpha, 11, 255, kTxWhite, kTxNoBlend, 1, 0, Grey(200), Grey(200)},
    {"565 p 1 keeps every field", 0, kTxDirect, 1, 1, kTxWhite, kTxNoBlend, 0, 0, 0xFFFF, 0xFFFF},
    {"alpha source blends a texel equal to the key", 1, kTxAlpha, 1, 128, kTxWhite, kTxNoBlend, 1, Grey(255, 255), 0, Grey(127), Grey(255, 255)},
    {"565 key above 16 bits skips nothing", 0, kTxDirect, 4, 0, kTxWhite, kTxNoBlend, 1, 0xFFFF, 0xFFFF, W565(30, 62, 30), 0x1FFFF},
    {"inv p 1 white under white", 1, kTxDirect, 10, 1, kTxWhite, kTxNoBlend, 0, Grey(255), Grey(255), Grey(254)},
    {"inv p 1 black under black", 1, kTxDirect, 10, 1, kTxWhite, kTxNoBlend, 0, 0, 0, 0},
    {"565 inv p 1 keeps white", 0, kTxDirect, 10, 1, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0xFFFF, 0xFFFF},
    {"565 inv p 1 keeps black", 0, kTxDirect, 10, 1, kTxWhite, kTxNoBlend, 0, 0, 0, 0},
    {"mode 9 draws nothing", 1, kTxDirect, 9, 255, kTxWhite, kTxNoBlend, 0, Grey(100), Grey(200), Grey(200)},
    {"565 W and A 255, 0 over 31", 0, kTxAlpha, 0, 0, kTxWhite, 255, 0, 0xFF0000, W565(31, 0, 0), 0},
    {"blend alpha 0, trans off, step 0", 1, kTxAlpha, 1, 128, kTxWhite, kTxNoBlend, 0, Grey(255, 0), Grey(7, 9), Grey(7, 9)},
    {"blend alpha 0, trans on, skipped", 1, kTxAlpha, 1, 128, kTxWhite, kTxNoBlend, 1, Grey(255, 0), Grey(7, 9), Grey(7, 9)},
    {"565 p 8 moves green only", 0, kTxDirect, 1, 8, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0, W565(0, 1, 0)},
    {"565 p 8 down keeps red and blue", 0, kTxDirect, 1, 8, kTxWhite, kTxNoBlend, 0, 0, 0xFFFF, W565(31, 62, 31)},
    {"565 p 4 moves nothing", 0, kTxDirect, 1, 4, kTxWhite, kTxNoBlend, 0, 0xFFFF, 0, 0},
    {"add, alpha 0, trans on, untouched", 1, kTxAlpha, 2, 255, kTxWhite, kTxNoBlend, 1, Grey(255, 0), Grey(128, 255), Grey(128, 255)},
    {"add, bright 0 is a zero amount", 1, kTxDirect, 2, 255, 0, kTxNoBlend, 0, Grey(255), Grey(128, 255), Grey(128)},
    {"add, W 0 is a zero amount", 1, kTxDirect, 2, 255, kTxWhite, 0, 0, Grey(255), Grey(128, 255), Grey(128)},
    {"sub, alpha 0, trans on, untouched", 1, kTxAlpha, 3, 255, kTxWhite, kTxNoBlend, 1, Grey(255, 0), Grey(128, 255), Grey(128, 255)},
    {"sub, alpha 0, trans off, zero amount", 1, kTxAlpha, 3, 255, kTxWhite, kTxNoBlend, 0, Grey(255, 0), Grey(128, 255), XRGB(0, 129, 129, 128)},
    {"565 mul white lowers one step", 0, kTxDirect, 4, 0, kTxWhite, kTxNoBlend, 0, 0xFFFF, W565(16, 32, 16), W565(15, 31, 15)},
    {"mul bright 0 is black", 1, kTxDirect, 4, 0, 0, kTxNoBlend, 0, Grey(255), Grey(200, 9), Grey(0, 9)},
    {"565 mul opaque alpha, trans on", 0, kTxAlpha, 4, 255, kTxWhite, kTxNoBlend, 1, 0xFFFFFF, 0xFFFF, W565(30, 62, 30)},
    {"inv W 0 stays", 1, kTxDirect, 10, 255, kTxWhite, 0, 0, 0, Grey(100, 7), Grey(100, 7)},
    {"inv alpha 0, trans off", 1, kTxAlpha, 10, 255, kTxWhite, kTxNoBlend, 0, 0, Grey(5, 5), Grey(5, 5)},
    {"565 inv alpha 0, trans off", 0, kTxAlpha, 10, 255, kTxWhite, kTxNoBlend, 0, 0, W565(5, 5, 5), W565(5, 5, 5)},
    {"mb p 1 drops one", 1, kTxDirect, 11, 1, kTxWhite, kTxNoBlend, 0, 0, Grey(200, 3), Grey(199, 3)},
    {"mb p 1, W 255 drops one", 1, kTxDirect, 11, 1, kTxWhite, 255, 0, 0, Grey(200), Grey(199)},
    {"565 mb p 1 keeps", 0, kTxDirect, 11, 1, kTxWhite, kTxNoBlend, 0, 0, 0xFFFF, 0xFFFF},
    {"565 mb p 1, W 1 drops one", 0, kTxDirect, 11, 1, kTxWhite, 1, 0, 0, 0xFFFF, W565(30, 62, 30)},
    {"mb W 0 keeps", 1, kTxDirect, 11, 255, kTxWhite, 0, 0, 0, Grey(200, 3), Grey(200, 3)},
    {"mb alpha 0, trans off, keeps", 1, kTxAlpha, 11, 255, kTxWhite, kTxNoBlend, 0, 0, Grey(200), Grey(200)},
};
// clang-format on

class TexelWorkedValues : public testing::TestWithParam<TexelCase> {
protected:
    // A 2 x 2 source of the one texel, drawn over a 6 x 6 destination of the one pixel; the pixel at
    // (2, 2) is one the source covers once whichever way it is drawn (the quad's two triangles both
    // draw their shared diagonal).
    void Draw(int how, const TexelCase& c, uint32_t* result) {
        // A function-local static, so MemImgTablesInit runs once, on the first Draw, before any
        // drawing. The span test keeps its own guard, so test order does not matter.
        static const int tablesBuilt = MemImgTablesInit();
        (void)tablesBuilt;
        // Mode, p, bright, draw area and weight table are global state. Draw sets them all again
        // for every path, so one path's call cannot leave state behind for the next.
        MemImgBlendModeSet(c.mode, c.p);
        MemImgDrawBrightSet(c.bright);
        // Covers the whole 6x6 destination whether the last two values are read as a far corner or
        // as a size, so clipping never hides the pixel under test.
        MX_RECT area = {0, 0, 6, 6};
        MemImgDrawAreaSet(&area);
        // Every byte of the table becomes W, so the weight read is W whichever blend pixel indexes
        // it. The blend image is all zero anyway, because MemImgTestImage clears its store. memset
        // keeps only the low byte, and weights stay within 0..255.
        std::memset(MemImgState.blendGraphTable, c.weight < 0 ? 0 : c.weight, sizeof MemImgState.blendGraphTable);
        // All three images are freed by their destructors when Draw returns. The destination gets
        // no palette or alpha, whatever the source kind.
        MemImgTestImage src(2, 2, c.type, c.kind == kTxPalette, c.kind == kTxAlpha), dst(6, 6, c.type), blend(2, 2, 2);
        uint32_t texel = c.texel;
        // For a palette source the case's texel goes into palette entry 7, and the pixels hold the
        // index 7 instead. An RGB565 palette entry is 16 bits, so only the texel's low half is
        // kept there.
        if (c.kind == kTxPalette) {
            if (c.type == 1)
                static_cast<uint32_t*>(src.image.store->palette)[7] = c.texel;
            else
                static_cast<uint16_t*>(src.image.store->palette)[7] = uint16_t(c.texel);
            // This index is also what the colour key is compared against, as the "palette key, the
            // index" row relies on.
            texel = 7;
        }
        // All four source pixels get the same texel, so the value at (2, 2) does not depend on
        // which texel each path samples for it.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) src.Set(x, y, texel);
        // The whole destination starts as dest, so a write anywhere outside the source's footprint
        // shows up at (0, 0).
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) dst.Set(x, y, c.dest);
        // Transparency is always on; whether a key hit skips the pixel is set only by c.key and
        // c.trans.
        src.image.store->transparentFlag = 1;
        src.image.store->transparentColor = c.key;
        // Null when the case has no weight, so the draw runs without a blend image instead of with
        // a weight of 0.
        const MEMIMG* b = c.weight < 0 ? nullptr : &blend.image;
        if (how == 0) {
            // The quad's corners as (x, y) pairs: (2, 2), (4, 2), (2, 4) and (4, 4).
            const int32_t corners[8] = {2, 2, 4, 2, 2, 4, 4, 4};
            MemImgQuadTransform(&dst.image, &src.image, corners, c.trans, b);
        } else if (how == 1) {
            // Angle 0 and unit scale around (3, 3). For the worked value to match, this must put
            // source texels over (2, 2) just as the quad does.
            MemImgRotateBlit(&dst.image, &src.image, 3, 3, 0.0f, 1.0f, 1.0f, c.trans, 0, 0, b);
        } else {
            // The reference draws the same 2x2 source at (2, 2) with the same trans and blend
            // image, so the table checks the reference as well.
            MemImgReferenceTexturedBlit(&dst.image, &src.image, 2, 2, c.trans, b);
        }
        *result = dst.Get(2, 2);
        // (0, 0) lies outside all three footprints, so it must still hold dest.
        EXPECT_EQ(dst.Get(0, 0), c.dest) << "a pixel outside the source changed";
    }
};

// Draw runs once for each path, and each run builds fresh images and resets the global state. A
// failure names the path and the row's description, and prints both values in hex.
TEST_P(TexelWorkedValues, TriangleRotatedBlitAndReferenceGiveTheWorkedValue) {
    const TexelCase& c = GetParam();
    // Indexed by how, in the order Draw's branches use: 0 quad, 1 rotated blit, anything else
    // reference.
    static const char* const kHow[3] = {"textured quad", "rotated blit", "reference"};
    for (int how = 0; how < 3; ++how) {
        uint32_t got = 0;
        Draw(how, c, &got);
        EXPECT_EQ(got, c.want) << kHow[how] << ": " << c.what << std::hex << " got 0x" << got << " want 0x" << c.want;
    }
}

// Cases are named by their description, so test names do not depend on where the table lies.
void PrintTo(const TexelCase& c, std::ostream* out) {
    *out << c.what;
}

// The name generator returns the row's index in kTexelCases as the test name, so inserting a row
// renumbers the rows after it. The description still appears in the output through PrintTo.
INSTANTIATE_TEST_SUITE_P(Cases, TexelWorkedValues, testing::ValuesIn(kTexelCases),
                         [](const testing::TestParamInfo<TexelCase>& info) { return std::to_string(info.index); });

// A span skips the pixels whose texel is outside the source in runs; it must touch exactly the
// pixels that a test of each pixel on its own touches, for steps of any size and sign, steps that
// wrap and starts on or past the edges.
TEST(MemImgTexelSpan, RunsTouchExactlyThePixelsInside) {
    // The same once-only table build as in Draw, so this test can run first.
    static const int tablesBuilt = MemImgTablesInit();
    (void)tablesBuilt;
    // A fixed seed, so a failing round repeats on every run.
    std::mt19937 rng(1601);
    // Returns one of the listed values; a value listed twice comes up more often, which the dv
    // pick uses.
    auto pick = [&](std::initializer_list<uint32_t> v) { return *(v.begin() + rng() % v.size()); };
    // Each round draws a new source size, pixel type, start, steps and count.
    for (int round = 0; round < 3000; ++round) {
        // type 0 or 1 (RGB565 or 32-bit, as in TexelCase::type); both sides are 1 to 9 pixels.
        int type = int(rng() % 2), w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
        // The blend image is the source's size, so blend pixels are read at the same coordinates
        // as the texels.
        MemImgTestImage src(w, h, type), blend(w, h, 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Set keeps only the pixel's low Bpp() bytes of each random value.
                src.Set(x, y, uint32_t(rng()));
                blend.Set(x, y, uint32_t(rng()));
            }
        // Weight 200 for every entry, so blended rounds use a weight that is neither 0 nor 255.
        std::memset(MemImgState.blendGraphTable, 200, sizeof MemImgState.blendGraphTable);
        // Source size in the units u and v are measured in, the pixel count shifted left by 18;
        // the step 0x40000 used below is 1 << 18, one pixel. For example w = 9 gives W = 0x240000.
        uint32_t W = uint32_t(w) << 18, H = uint32_t(h) << 18;
        auto coordinate = [&](uint32_t size) {
            // Starts inside at random, on the first and last units, exactly one past the edge,
            // just below zero as it wraps (all ones), the top bit alone, or anywhere in 32 bits.
            return pick({uint32_t(rng()) % size, 0, size - 1, size, 0xFFFFFFFFu, uint32_t(rng()), 0x80000000u});
        };
        auto step = [&]() {
            // Steps of 0, random forward and backward steps under 0x80000 (two pixels), exactly
            // one pixel either way (0x40000 and 0xFFFC0000 = -0x40000), the two 32-bit extremes
            // around the sign bit, and any 32-bit value.
            return pick({0, uint32_t(rng() % 0x80000), 0u - uint32_t(rng() % 0x80000), 0x40000, 0xFFFC0000u,
                         0x80000000u, 0x7FFFFFFFu, uint32_t(rng())});
        };
        // dv is 0 in two of its three choices, so spans that move only along u are common.
        uint32_t u = coordinate(W), v = coordinate(H), du = step(), dv = pick({0, 0, step()});
        // 0 to 199 pixels, which fits the 200-pixel rows below. A count of 0 checks that a span
        // draws nothing at all.
        int32_t count = int32_t(rng() % 200);
        // Mode 0 copies without reading the destination; mode 2 with a blend image reads all three.
        bool copy = rng() % 2 == 0;
        // Both modes use p 255 and full bright, so the difference between them is only which
        // images the span reads.
        MemImgBlendModeSet(copy ? 0 : 2, 255);
        MemImgDrawBrightSet(0xFFFFFFFF);
        memimg_kernel::Context c;
        size_t index = 0;
        // The fourth argument is true exactly when the blend image is in use, matching the blend
        // pointer given to tex below. ContextMake writes index, the entry of the span table called
        // for both runs.
        ASSERT_TRUE(memimg_kernel::ContextMake(&c, src.image.store, 0, !copy, &index));
        // With copy the blend pointer is null, in line with the context being made without a blend
        // image.
        memimg_texel::TexelSource tex{
            src.image.pixels,        src.image.store->pitch, W, H, copy ? nullptr : blend.image.pixels,
            blend.image.store->pitch};
        // Span tables by pixel size; type 1 is the 32-bit one.
        const auto& spans = type == 1 ? memimg_texel::kTexelSpans32 : memimg_texel::kTexelSpans16;
        MemImgTestImage runs(200, 1, type), single(200, 1, type);
        // Both rows start byte-for-byte equal with varied non-zero values, so the comparison below
        // shows any pixel one way writes and the other does not, or writes differently.
        for (int x = 0; x < 200; ++x) runs.Set(x, 0, uint32_t(x * 77)), single.Set(x, 0, uint32_t(x * 77));
        // One call for the whole span, free to skip runs of pixels whose texel falls outside.
        spans[index](c, tex, runs.image.pixels, count, u, v, du, dv);
        // The same span one pixel at a time. Pixel i starts at u + i * du and v + i * dv with
        // 32-bit wrap, the coordinate reached by adding du and dv once per pixel, and writes to
        // the destination byte offset i * Bpp().
        for (int32_t i = 0; i < count; ++i)
            spans[index](c, tex, single.image.pixels + i * single.Bpp(), 1, u + uint32_t(i) * du, v + uint32_t(i) * dv,
                         du, dv);
        // Compares the whole stores, padding included, and prints the round's start, steps, count
        // and source size so the failing case can be rebuilt.
        ASSERT_EQ(runs.Bytes(), single.Bytes()) << std::hex << "u " << u << " v " << v << " du " << du << " dv " << dv
                                                << std::dec << " count " << count << " source " << w << "x" << h;
    }
}

}  // namespace
}  // namespace MxLib
