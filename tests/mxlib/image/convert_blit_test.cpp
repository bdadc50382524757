/*
 * Checks ConvertBlitImage, which copies a rectangle of source pixels in one COLOR_FORMAT to an
 * offset in a destination of another, converting each pixel. As called here, it takes the
 * destination, its pitch and format, then the same three for the source and for a mask. After
 * those come the destination x and y, the rectangle, and the transparent flag and colour. Last
 * come the alpha-only, red-is-alpha and final switches. BlitOne and BlitOneWith push one pixel
 * through the full dispatch. The table test compares each specialised pair loop with an
 * independent formula over random pixels, with guard bytes around the copied area.
 */
#include "mxlib/image/convert_blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace MxLib {
namespace {

// A packed layout: masks given, channel count 0.
COLOR_FORMAT MakeFormat(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    COLOR_FORMAT f;
    ColorFormatSetup(&f, bits, r, g, b, a, 0, 0, 0);
    return f;
}

// A channel layout: bit count and masks 0, with count channels of bits each, integer or float.
COLOR_FORMAT ChannelFormat(int count, int bits, int isFloat) {
    COLOR_FORMAT f;
    ColorFormatSetup(&f, 0, 0, 0, 0, 0, count, bits, isFloat);
    return f;
}

// Names list channels from the high bits down; X marks bits without alpha, which become the spare
// mask.
const COLOR_FORMAT kArgb8 = MakeFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
const COLOR_FORMAT kXrgb8 = MakeFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
const COLOR_FORMAT kAbgr8 = MakeFormat(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
const COLOR_FORMAT kXbgr8 = MakeFormat(32, 0xFF, 0xFF00, 0xFF0000, 0);
const COLOR_FORMAT kRgb24 = MakeFormat(24, 0xFF0000, 0xFF00, 0xFF, 0);
const COLOR_FORMAT kBgr24 = MakeFormat(24, 0xFF, 0xFF00, 0xFF0000, 0);
const COLOR_FORMAT kR5g6b5 = MakeFormat(16, 0xF800, 0x7E0, 0x1F, 0);
const COLOR_FORMAT kX1r5g5b5 = MakeFormat(16, 0x7C00, 0x3E0, 0x1F, 0);
const COLOR_FORMAT kA1r5g5b5 = MakeFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
const COLOR_FORMAT kR5g5b5x1 = MakeFormat(16, 0xF800, 0x7C0, 0x3E, 0);
// Alpha is the lowest bit here; in the X variant above, that bit is spare.
const COLOR_FORMAT kR5g5b5a1 = MakeFormat(16, 0xF800, 0x7C0, 0x3E, 1);
const COLOR_FORMAT kA4r4g4b4 = MakeFormat(16, 0xF00, 0xF0, 0xF, 0xF000);

// One converted pixel of a blit of a single pixel (through the whole dispatch), written with
// the alpha-only and red-is-alpha switches.
uint32_t BlitOneWith(const COLOR_FORMAT& dst, const COLOR_FORMAT& src, uint32_t value, int alphaOnly, int redIsAlpha) {
    // The value's four bytes go in little-endian order into a one-row buffer of pitch 4. Only
    // dst.bytesPerPixel bytes are read back, so bytes beyond the pixel never show in the result.
    uint8_t s[4] = {}, d[4] = {};
    for (int i = 0; i < 4; ++i) s[i] = uint8_t(value >> (8 * i));
    IMAGE_RECT r{0, 0, 1, 1};
    EXPECT_EQ(ConvertBlitImage(d, 4, &dst, s, 4, &src, nullptr, 0, nullptr, 0, 0, &r, 0, 0, alphaOnly, redIsAlpha, 0),
              0);
    uint32_t v = 0;
    for (int i = 0; i < dst.bytesPerPixel; ++i) v |= uint32_t(d[i]) << (8 * i);
    return v;
}

// One converted pixel of a blit of a single pixel (through the whole dispatch).
uint32_t BlitOne(const COLOR_FORMAT& dst, const COLOR_FORMAT& src, uint32_t value, int trans = 0, uint32_t key = 0) {
    uint8_t s[4] = {}, d[4] = {};
    for (int i = 0; i < 4; ++i) s[i] = uint8_t(value >> (8 * i));
    IMAGE_RECT r{0, 0, 1, 1};
    EXPECT_EQ(ConvertBlitImage(d, 4, &dst, s, 4, &src, nullptr, 0, nullptr, 0, 0, &r, trans, key, 0, 0, 0), 0);
    uint32_t v = 0;
    for (int i = 0; i < dst.bytesPerPixel; ++i) v |= uint32_t(d[i]) << (8 * i);
    return v;
}

TEST(ConvertBlit, DispatchExamples) {
    uint8_t s[16] = {3, 7, 5}, d[16] = {};
    COLOR_FORMAT pal{};
    ColorFormatSetPal8(&pal, 0);
    IMAGE_RECT empty{2, 0, 2, 1};
    // A rectangle whose left equals its right is empty and returns -1.
    EXPECT_EQ(ConvertBlitImage(d, 16, &pal, s, 16, &pal, nullptr, 0, nullptr, 0, 0, &empty, 0, 0, 0, 0, 0), -1);
    IMAGE_RECT three{0, 0, 3, 1};
    // With the last switch 1, a copy between identical palettes returns 7 here, the largest of the
    // copied indices 3, 7 and 5, and copies the bytes unchanged.
    EXPECT_EQ(ConvertBlitImage(d, 16, &pal, s, 16, &pal, nullptr, 0, nullptr, 0, 0, &three, 0, 0, 0, 0, 1), 7);
    EXPECT_EQ(std::memcmp(d, s, 3), 0);

    // Differing palettes: remapped to the destination's nearest colour.
    COLOR_FORMAT other = pal;
    std::memset(other.palette, 0, sizeof other.palette);
    // Source index 3 is pure blue. Every destination entry except 9 (blue 250) is black, so 9 is
    // the nearest.
    other.palette[9] = {0, 0, 250, 0};
    pal.palette[3] = {0, 0, 255, 0};
    std::memset(d, 0xEE, sizeof d);
    IMAGE_RECT one{0, 0, 1, 1};
    EXPECT_EQ(ConvertBlitImage(d, 16, &other, s, 16, &pal, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(d[0], 9);

    uint8_t rgb[6] = {1, 2, 3, 4, 5, 6}, out[8] = {};
    IMAGE_RECT two{0, 0, 2, 1};
    EXPECT_EQ(ConvertBlitImage(out, 8, &kRgb24, rgb, 8, &kRgb24, nullptr, 0, nullptr, 0, 0, &two, 0, 0, 0, 0, 0), 0);
    // The two 3-byte pixels are copied as 6 bytes; byte 6 of the destination row is left
    // untouched.
    EXPECT_EQ(std::memcmp(out, rgb, 6), 0);
    EXPECT_EQ(out[6], 0);
}

TEST(ConvertBlit, FourBitDestinationPacksPairs) {
    uint8_t s[3] = {1, 2, 3}, d[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    COLOR_FORMAT pal{}, four{};
    ColorFormatSetPal8(&pal, 0);
    four = pal;
    four.colorBits = 4;
    IMAGE_RECT r{0, 0, 3, 1};
    // With dx 2, pixel 2 starts at byte 1. Each byte holds two pixels, the first in the low
    // nibble: 1 and 2 give 0x21. The lone third pixel gives 0x03. Bytes outside keep 0xAA.
    EXPECT_EQ(ConvertBlitImage(d, 4, &four, s, 4, &pal, nullptr, 0, nullptr, 2, 0, &r, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ((std::vector<int>(d, d + 4)), (std::vector<int>{0xAA, 0x21, 0x03, 0xAA}));
    // An odd destination x, which would start in the middle of a byte, is refused.
    EXPECT_EQ(ConvertBlitImage(d, 4, &four, s, 4, &pal, nullptr, 0, nullptr, 1, 0, &r, 0, 0, 0, 0, 0), -1);
    // Only a palette source can be written into a 4-bit destination; RGB24 is refused.
    EXPECT_EQ(ConvertBlitImage(d, 4, &four, s, 4, &kRgb24, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0), -1);
}

TEST(ConvertBlit, TransparentColourOnOneLayout) {
    const uint32_t key = 0x00FF0000;
    // Red in X1R5G5B5 is 0x7C00; its top bit does not take part.
    EXPECT_EQ(BlitOne(kA1r5g5b5, kX1r5g5b5, 0xFC00, 1, key), 0x7C00u);
    EXPECT_EQ(BlitOne(kA1r5g5b5, kX1r5g5b5, 0x7C01, 1, key), 0xFC01u);
    EXPECT_EQ(BlitOne(kArgb8, kXrgb8, 0x00FF0000, 1, key), 0x00FF0000u);
}

TEST(ConvertBlit, GeneralPathScalesProportionallyLoopsByShifting) {
    // X1R5G5B5 -> ARGB8 has a loop; with a mask given it goes the general way.
    EXPECT_EQ(BlitOne(kArgb8, kX1r5g5b5, 31u << 10) >> 16 & 0xFF, 248u);
    EXPECT_EQ(BlitOne(kArgb8, kX1r5g5b5, 16u << 10) >> 16 & 0xFF, 128u);
    // Into XRGB8, R5G6B5 has a loop (shift, top byte 0) and X1R5G5B5 has none (full range).
    EXPECT_EQ(BlitOne(kXrgb8, kR5g6b5, 31u << 11 | 31u), 0x00F800F8u);
    EXPECT_EQ(BlitOne(kXrgb8, kX1r5g5b5, 31u << 10 | 31u), 0xFFFF00FFu);
    uint16_t s[2] = {31u << 10, 16u << 10};
    uint32_t d[2] = {};
    uint8_t mask[2] = {0, 0};
    COLOR_FORMAT pal{};
    ColorFormatSetGray8(&pal);
    IMAGE_RECT r{0, 0, 2, 1};
    // With a mask the general path scales: 31 gives 255 and 16 gives 16 * 255 / 31 = 131 = 0x83.
    // The mask's 0 supplies alpha 0.
    ASSERT_EQ(ConvertBlitImage(d, 8, &kArgb8, s, 4, &kX1r5g5b5, mask, 2, &pal, 0, 0, &r, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(d[0], 0x00FF0000u);
    EXPECT_EQ(d[1], 0x00830000u);
    // Into XRGB8 through the general path the spare byte comes out 0xFF.
    COLOR_FORMAT half = ChannelFormat(1, 16, 1);
    uint16_t h = FloatToHalf(0.5f);
    uint32_t x = 0;
    IMAGE_RECT one{0, 0, 1, 1};
    ASSERT_EQ(ConvertBlitImage(&x, 4, &kXrgb8, &h, 2, &half, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0), 0);
    // Half 0.5 becomes 0.5 * 255 = 127.5, truncated to 0x7F. The missing green and blue read as
    // 1.0 and become 0xFF.
    EXPECT_EQ(x, 0xFF7FFFFFu);
    // A one-channel float source: green, blue and alpha read as 1.0.
    COLOR_FORMAT f1 = ChannelFormat(1, 32, 1);
    float fv = 0.0f;
    ASSERT_EQ(ConvertBlitImage(&x, 4, &kArgb8, &fv, 4, &f1, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(x, 0xFF00FFFFu);
}

TEST(ConvertBlit, MaskAlphaOnlyAndRedIsAlpha) {
    IMAGE_RECT one{0, 0, 1, 1};
    uint32_t src = 0x80102030, d = 0;
    uint8_t mask = 0x40;
    COLOR_FORMAT grey{};
    ColorFormatSetGray8(&grey);
    // A source with alpha ignores the mask.
    ASSERT_EQ(ConvertBlitImage(&d, 4, &kAbgr8, &src, 4, &kArgb8, &mask, 1, &grey, 0, 0, &one, 0, 0, 0, 0, 0), 0);
    // ARGB8 into ABGR8 swaps red and blue and keeps alpha 0x80.
    EXPECT_EQ(d, 0x80302010u);
    ASSERT_EQ(ConvertBlitImage(&d, 4, &kArgb8, &src, 4, &kArgb8, &mask, 1, &grey, 0, 0, &one, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(d, src);
    // A source without alpha takes the mask's red.
    ASSERT_EQ(ConvertBlitImage(&d, 4, &kArgb8, &src, 4, &kXrgb8, &mask, 1, &grey, 0, 0, &one, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(d, 0x40102030u);
    ASSERT_EQ(ConvertBlitImage(&d, 4, &kArgb8, &src, 4, &kXrgb8, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 1, 1, 0), 0);
    // Alpha-only with red-is-alpha and no mask: the source red 0x10 becomes alpha, and the colour
    // channels are written as 0.
    EXPECT_EQ(d, 0x10000000u);
}

// A blend image's level is its source's red, scaled to the one channel's width as every
// channel is: a 16-bit picture's 5-bit red spans 0-255 like an 8-bit one, not 0-31.
TEST(ConvertBlit, RedIsAlphaScalesTheRedToTheChannelsWidth) {
    COLOR_FORMAT one8{}, one16{};
    // One-channel formats built by hand: every channel has the full width and mask, so the red
    // goes to the single channel.
    for (auto [format, bits] : {std::pair{&one8, 8}, std::pair{&one16, 16}}) {
        format->colorBits = uint8_t(bits);
        format->bytesPerPixel = uint8_t(bits / 8);
        format->redWidth = format->greenWidth = format->blueWidth = format->alphaWidth = uint8_t(bits);
        format->redMask = format->greenMask = format->blueMask = format->alphaMask = bits == 8 ? 0xFFu : 0xFFFFu;
    }
    const struct {
        const COLOR_FORMAT* source;
        uint32_t pixel;
        const COLOR_FORMAT* level;
        uint32_t expected;
    } cases[] = {
        {&kR5g6b5, 0xF800, &one8, 255},     {&kR5g6b5, 0x8000, &one8, 131},        {&kR5g6b5, 0x0800, &one8, 8},
        {&kX1r5g5b5, 0x7C00, &one8, 255},   {&kA4r4g4b4, 0x0800, &one8, 136},      {&kR5g5b5a1, 0x7800, &one8, 123},
        {&kXrgb8, 0x00800000, &one8, 0x80}, {&kXrgb8, 0x00800000, &one16, 0x8080}, {&kR5g6b5, 0xF800, &one16, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel << " into " << std::dec << int(c.level->colorBits));
        EXPECT_EQ(BlitOneWith(*c.level, *c.source, c.pixel, 1, 1), c.expected);
    }
}

TEST(ConvertBlit, ChannelSixteenAndFloatCopiesAndWidening) {
    IMAGE_RECT one{0, 0, 1, 1};
    COLOR_FORMAT c16 = ChannelFormat(4, 16, 0);
    uint16_t s[4] = {0x1234, 0xFFFF, 0x0080, 0x8000}, d[4] = {};
    ASSERT_EQ(ConvertBlitImage(d, 8, &c16, s, 8, &c16, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0), 0);
    // Identical 16-bit channel formats copy the bytes unchanged.
    EXPECT_EQ(std::memcmp(s, d, 8), 0);
    uint32_t out = 0;
    ASSERT_EQ(ConvertBlitImage(&out, 4, &kArgb8, s, 8, &c16, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0), 0);
    // Narrowing keeps each channel's high byte: 0x1234 gives 0x12, 0x0080 gives 0 and 0x8000 gives
    // 0x80. Channels run red, green, blue, alpha.
    EXPECT_EQ(out, 0x8012FF00u);
    // Packed into 16-bit channels: value x 65535 / max; a missing alpha is 65535.
    uint32_t px = 0x00FF8000;
    ASSERT_EQ(ConvertBlitImage(d, 8, &c16, &px, 4, &kXrgb8, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0), 0);
    // Red 0xFF gives 65535, green 0x80 gives 128 * 65535 / 255 = 32896, and blue is 0.
    EXPECT_EQ((std::vector<int>(d, d + 4)), (std::vector<int>{65535, 32896, 0, 65535}));
}

TEST(ConvertBlit, ColourToPaletteFindsNearestEntries) {
    COLOR_FORMAT pal{};
    ColorFormatSetPal8(&pal, 0);
    uint16_t s[2] = {0xF800, 0x001F};
    uint8_t d[2] = {};
    IMAGE_RECT r{0, 0, 2, 1};
    ASSERT_EQ(ConvertBlitImage(d, 2, &pal, s, 4, &kR5g6b5, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0), 0);
    // Red 0xF800 widens to 255, the red field's top value, which is index 7.
    EXPECT_EQ(d[0], 7);     // pure red of the 3-3-2 palette
    EXPECT_EQ(d[1], 0x40);  // nearest to pure blue: (0, 0, 170)
}

// The pair loops against their tables, read literally, over random pixels, with the
// rectangle at an offset and a guard around it.
struct LoopCase {
    const char* name;
    const COLOR_FORMAT* src;
    const COLOR_FORMAT* dst;
    int trans;
    std::function<uint32_t(uint32_t)> expect;
};

// The bits-wide field of v at shift.
uint32_t C(uint32_t v, int shift, int bits) {
    return (v >> shift) & ((1u << bits) - 1);
}
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t Abgr(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | b << 16 | g << 8 | r;
}

// Red 0xF8, green 0xFC and blue 0x08 have zero low bits at 5, 6 and 5 bits, so an R5G6B5 source
// can equal the key exactly.
constexpr uint32_t kKey = 0x00F8FC08;

TEST(ConvertBlit, PairLoopsMatchTheirTables) {
    static COLOR_FORMAT pal = [] {
        COLOR_FORMAT f{};
        ColorFormatSetPal8(&f, 0);
        // Values wrap at 8 bits, spreading the entries over the whole range.
        for (int i = 0; i < 256; ++i) f.palette[i] = {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29), uint8_t(i)};
        f.palette[5] = {0x08, 0xFC, 0xF8, 0};  // the key colour, alpha 0
        // entry() compares alpha too, so only entry 5 matches the key; entry 6, with alpha 1,
        // stays opaque.
        f.palette[6] = {0x08, 0xFC, 0xF8, 1};  // the key colour, alpha 1
        return f;
    }();
    // The same palette with an alpha mask, so its entries' alpha is copied; pal has no alpha and
    // gets 255 or a 0xFF spare byte.
    static COLOR_FORMAT palA = [] {
        COLOR_FORMAT f = pal;
        f.alphaMask = 0xFF000000;
        f.alphaShift = 24;
        f.alphaWidth = 8;
        f.spareMask = 0;
        return f;
    }();
    auto entry = [](const COLOR_FORMAT& f, uint32_t i) {
        const auto& e = f.palette[i & 0xFF];
        return Argb(e.alpha, e.red, e.green, e.blue);
    };
    auto r565 = [](uint32_t v) { return C(v, 11, 5); };
    auto g565 = [](uint32_t v) { return C(v, 5, 6); };
    auto b565 = [](uint32_t v) { return C(v, 0, 5); };
    auto r555 = [](uint32_t v) { return C(v, 10, 5); };
    auto g555 = [](uint32_t v) { return C(v, 5, 5); };
    auto b555 = [](uint32_t v) { return C(v, 0, 5); };
    // The key reduced to each 16-bit layout by keeping each channel's top bits.
    auto k555 = (kKey >> 19 & 31) << 10 | (kKey >> 11 & 31) << 5 | (kKey >> 3 & 31);
    auto k565 = (kKey >> 19 & 31) << 11 | (kKey >> 10 & 63) << 5 | (kKey >> 3 & 31);
    COLOR_FORMAT one8 = ChannelFormat(1, 8, 0), two8 = ChannelFormat(2, 8, 0);
    static COLOR_FORMAT sOne8 = one8, sTwo8 = two8;
    const std::vector<LoopCase> cases = {
        {"1ch-1ch", &sOne8, &sOne8, 0, [](uint32_t v) { return v & 0xFF; }},
        {"1ch-2ch", &sOne8, &sTwo8, 0, [](uint32_t v) { return (v & 0xFF) * 0x101; }},
        {"1ch-argb", &sOne8, &kArgb8, 0, [](uint32_t v) { return (v & 0xFF) * 0x01010101u; }},
        {"2ch-xbgr", &sTwo8, &kXbgr8, 0, [](uint32_t v) { return (v & 0xFFFF) * 0x10001u; }},
        {"2ch-2ch", &sTwo8, &sTwo8, 0, [](uint32_t v) { return v & 0xFFFF; }},
        {"pal-565", &pal, &kR5g6b5, 0,
         [&](uint32_t i) {
             uint32_t e = entry(pal, i);
             return (e >> 19 & 31) << 11 | (e >> 10 & 63) << 5 | (e >> 3 & 31);
         }},
        {"pal-x555", &pal, &kX1r5g5b5, 0,
         [&](uint32_t i) {
             uint32_t e = entry(pal, i);
             return (e >> 19 & 31) << 10 | (e >> 11 & 31) << 5 | (e >> 3 & 31);
         }},
        {"pal-abgr", &pal, &kAbgr8, 0,
         [&](uint32_t i) {
             uint32_t e = entry(pal, i);
             // Without palette alpha the output alpha is 255.
             return Abgr(255, e >> 16 & 255, e >> 8 & 255, e & 255);
         }},
        {"palA-argb", &palA, &kArgb8, 0, [&](uint32_t i) { return entry(palA, i); }},
        {"pal-xrgb", &pal, &kXrgb8, 0, [&](uint32_t i) { return entry(pal, i) | 0xFF000000u; }},
        {"bgr24-x555", &kBgr24, &kX1r5g5b5, 0,
         [](uint32_t v) { return 0x8000 | (v >> 3 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 19 & 31); }},
        {"bgr24-565", &kBgr24, &kR5g6b5, 0,
         [](uint32_t v) { return (v >> 3 & 31) << 11 | (v >> 10 & 63) << 5 | (v >> 19 & 31); }},
        {"bgr24-xrgb", &kBgr24, &kXrgb8, 0, [](uint32_t v) { return Argb(255, v & 255, v >> 8 & 255, v >> 16 & 255); }},
        {"bgr24-abgr", &kBgr24, &kAbgr8, 0, [](uint32_t v) { return (v & 0xFFFFFF) | 0xFF000000u; }},
        {"rgb24-565", &kRgb24, &kR5g6b5, 0,
         [](uint32_t v) { return (v >> 19 & 31) << 11 | (v >> 10 & 63) << 5 | (v >> 3 & 31); }},
        {"rgb24-x555", &kRgb24, &kX1r5g5b5, 0,
         [](uint32_t v) { return (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31); }},
        {"rgb24-argb", &kRgb24, &kArgb8, 0, [](uint32_t v) { return (v & 0xFFFFFF) | 0xFF000000u; }},
        {"rgb24-xbgr", &kRgb24, &kXbgr8, 0, [](uint32_t v) { return Abgr(255, v >> 16 & 255, v >> 8 & 255, v & 255); }},
        {"argb-abgr", &kArgb8, &kAbgr8, 0,
         [](uint32_t v) { return Abgr(v >> 24, v >> 16 & 255, v >> 8 & 255, v & 255); }},
        {"argb-xrgb", &kArgb8, &kXrgb8, 0, [](uint32_t v) { return v; }},
        {"a555-abgr", &kA1r5g5b5, &kAbgr8, 0,
         [=](uint32_t v) { return Abgr(v & 0x8000 ? 255 : 0, r555(v) << 3, g555(v) << 3, b555(v) << 3); }},
        {"x555-a555", &kX1r5g5b5, &kA1r5g5b5, 0, [](uint32_t v) { return (v & 0xFFFF) | 0x8000; }},
        {"x555-a4444", &kX1r5g5b5, &kA4r4g4b4, 0,
         [=](uint32_t v) { return 0xF000 | (r555(v) >> 1) << 8 | (g555(v) >> 1) << 4 | b555(v) >> 1; }},
        {"x555-565", &kX1r5g5b5, &kR5g6b5, 0,
         [=](uint32_t v) { return r555(v) << 11 | (g555(v) << 1 | (g555(v) & 1)) << 5 | b555(v); }},
        {"x555-argb", &kX1r5g5b5, &kArgb8, 0,
         [=](uint32_t v) { return Argb(255, r555(v) << 3, g555(v) << 3, b555(v) << 3); }},
        {"565-rgb24", &kR5g6b5, &kRgb24, 0,
         [=](uint32_t v) { return Argb(0, r565(v) << 3, g565(v) << 2, b565(v) << 3); }},
        {"565-abgr", &kR5g6b5, &kAbgr8, 0,
         [=](uint32_t v) { return Abgr(255, r565(v) << 3, g565(v) << 2, b565(v) << 3); }},
        {"565-xrgb", &kR5g6b5, &kXrgb8, 0,
         [=](uint32_t v) { return Argb(0, r565(v) << 3, g565(v) << 2, b565(v) << 3); }},
        {"565-a555", &kR5g6b5, &kA1r5g5b5, 0,
         [=](uint32_t v) { return 0x8000 | r565(v) << 10 | (g565(v) >> 1) << 5 | b565(v); }},
        {"565-x555", &kR5g6b5, &kX1r5g5b5, 0,
         [=](uint32_t v) { return r565(v) << 10 | (g565(v) >> 1) << 5 | b565(v); }},
        {"5551x-565", &kR5g5b5x1, &kR5g6b5, 0,
         [](uint32_t v) { return (v & 0xF800) | (C(v, 6, 5) << 1) << 5 | C(v, 1, 5); }},
        {"5551x-x555", &kR5g5b5x1, &kX1r5g5b5, 0, [](uint32_t v) { return 0x8000 | (v & 0xFFFF) >> 1; }},
        {"5551x-a4444", &kR5g5b5x1, &kA4r4g4b4, 0,
         [](uint32_t v) { return 0xF000 | C(v, 12, 4) << 8 | C(v, 7, 4) << 4 | C(v, 2, 4); }},
        {"5551x-argb", &kR5g5b5x1, &kArgb8, 0,
         [](uint32_t v) { return Argb(255, C(v, 11, 5) << 3, C(v, 6, 5) << 3, C(v, 1, 5) << 3); }},
        {"xbgr-xrgb", &kXbgr8, &kXrgb8, 0, [](uint32_t v) { return Argb(255, v & 255, v >> 8 & 255, v >> 16 & 255); }},
        {"xbgr-565", &kXbgr8, &kR5g6b5, 0,
         [](uint32_t v) { return (v >> 3 & 31) << 11 | (v >> 10 & 63) << 5 | (v >> 19 & 31); }},
        {"xrgb-x555", &kXrgb8, &kX1r5g5b5, 0,
         [](uint32_t v) { return (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31); }},
        {"xrgb-abgr", &kXrgb8, &kAbgr8, 0, [](uint32_t v) { return Abgr(255, v >> 16 & 255, v >> 8 & 255, v & 255); }},
        // With the transparent-colour test.
        {"t pal-argb", &pal, &kArgb8, 1,
         [&](uint32_t i) {
             uint32_t e = entry(pal, i);
             // The transparent test compares the whole entry, alpha included, with the key.
             return (e & 0xFFFFFF) | (e == kKey ? 0 : 0xFF000000u);
         }},
        {"t pal-a555", &pal, &kA1r5g5b5, 1,
         [&](uint32_t i) {
             uint32_t e = entry(pal, i);
             return (e == kKey ? 0 : 0x8000) | (e >> 19 & 31) << 10 | (e >> 11 & 31) << 5 | (e >> 3 & 31);
         }},
        {"t rgb24-abgr", &kRgb24, &kAbgr8, 1,
         [](uint32_t v) {
             v &= 0xFFFFFF;
             return Abgr(v == kKey ? 0 : 255, v >> 16, v >> 8 & 255, v & 255);
         }},
        {"t bgr24-argb", &kBgr24, &kArgb8, 1,
         [](uint32_t v) {
             uint32_t c = Argb(0, v & 255, v >> 8 & 255, v >> 16 & 255);
             return c | (c == kKey ? 0 : 0xFF000000u);
         }},
        {"t 565-5551", &kR5g6b5, &kR5g5b5a1, 1,
         [=](uint32_t v) {
             uint32_t c = r565(v) << 11 | (g565(v) >> 1) << 6 | b565(v) << 1;
             uint32_t k = (kKey >> 19 & 31) << 11 | (kKey >> 11 & 31) << 6 | (kKey >> 3 & 31) << 1;
             return c | (c == k ? 0 : 1);
         }},
        {"t 565-argb", &kR5g6b5, &kArgb8, 1,
         [=](uint32_t v) { return Argb((v & 0xFFFF) == k565 ? 0 : 255, r565(v) << 3, g565(v) << 2, b565(v) << 3); }},
        {"t x555-5551", &kX1r5g5b5, &kR5g5b5a1, 1,
         [=](uint32_t v) { return ((v & 0x7FFF) << 1) | ((v & 0x7FFF) == k555 ? 0 : 1); }},
        {"t x555-abgr", &kX1r5g5b5, &kAbgr8, 1,
         [=](uint32_t v) { return Abgr((v & 0x7FFF) == k555 ? 0 : 255, r555(v) << 3, g555(v) << 3, b555(v) << 3); }},
        {"t xrgb-abgr", &kXrgb8, &kAbgr8, 1,
         [](uint32_t v) { return Abgr((v & 0xFFFFFF) == kKey ? 0 : 255, v >> 16 & 255, v >> 8 & 255, v & 255); }},
    };
    // The fixed seed makes any failure repeat with the same pixels.
    std::mt19937 rng(1234);
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int sb = c.src->bytesPerPixel, db = c.dst->bytesPerPixel;
        for (int width : {1, 2, 3, 8, 9, 17}) {
            // Extra bytes make each pitch more than a whole number of pixels; the last bytes of
            // each row must stay unwritten.
            const int srcPitch = 24 * sb + 3, dstPitch = 24 * db + 5, rows = 4;
            std::vector<uint8_t> src(size_t(srcPitch) * rows), dst(size_t(dstPitch) * rows, 0xCD);
            for (auto& b : src) b = uint8_t(rng());
            // Plant key-coloured pixels so the test sees both alpha outcomes.
            const uint32_t planted = c.src == &kR5g6b5       ? k565
                                     : c.src == &kX1r5g5b5   ? k555
                                     : c.src == &kBgr24      ? 0x08FCF8u
                                     : c.src->colorBits == 8 ? 5u
                                                             : kKey;
            // The planted pixel sits at row 1, column 2, the rectangle's top-left. For 8-bit
            // sources it is index 5, the palette's key entry.
            for (int i = 0; i < sb; ++i) src[size_t(srcPitch + 2 * sb + i)] = uint8_t(planted >> (8 * i));
            // Rows 1 and 2 and columns 2 to 2 + width are copied to destination column 3, row 1.
            IMAGE_RECT r{2, 1, 2 + width, 3};
            const int dx = 3, dy = 1;
            ASSERT_EQ(ConvertBlitImage(dst.data(), dstPitch, c.dst, src.data(), srcPitch, c.src, nullptr, 0, nullptr,
                                       dx, dy, &r, c.trans, kKey, 0, 0, 0),
                      0);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < dstPitch; ++x) {
                    const int px = x / db - dx, py = y - dy;
                    // A byte at x / db >= 24 is row padding; every byte outside the copied pixels
                    // must still hold 0xCD.
                    const bool inside = x / db < 24 && px >= 0 && px < width && py >= 0 && py < 2;
                    if (!inside) {
                        ASSERT_EQ(dst[size_t(y * dstPitch + x)], 0xCD) << "outside write at " << x << "," << y;
                        continue;
                    }
                    // Each pixel is compared once, as a whole value, at its first byte.
                    if (x % db != 0) continue;
                    uint32_t sv = 0, dv = 0;
                    for (int i = 0; i < sb; ++i)
                        sv |= uint32_t(src[size_t((py + 1) * srcPitch + (px + 2) * sb + i)]) << (8 * i);
                    for (int i = 0; i < db; ++i) dv |= uint32_t(dst[size_t(y * dstPitch + x + i)]) << (8 * i);
                    ASSERT_EQ(dv, c.expect(sv))
                        << "width " << width << " pixel " << px << "," << py << " source " << std::hex << sv;
                }
            }
        }
    }
}

TEST(ConvertBlit, PairLoopExamples) {
    // Pure white through the shifting loop gives 0xF8 and 0xFC, not 0xFF. The top byte is 0 into
    // XRGB8 and 255 into ABGR8.
    EXPECT_EQ(BlitOne(kXrgb8, kR5g6b5, 0xFFFF), 0x00F8FCF8u);
    EXPECT_EQ(BlitOne(kAbgr8, kR5g6b5, 0xFFFF), 0xFFF8FCF8u);
    EXPECT_EQ(BlitOne(kArgb8, kX1r5g5b5, 0x7FFF), 0xFFF8F8F8u);
    EXPECT_EQ(BlitOne(kRgb24, kR5g6b5, 0xF800), 0xF80000u);
    EXPECT_EQ(BlitOne(kXrgb8, kArgb8, 0x12345678), 0x12345678u);
    // The spare bit is ignored, so 0xFC00 matches the red key and gets alpha 0.
    EXPECT_EQ(BlitOne(kArgb8, kX1r5g5b5, 0xFC00, 1, 0x00F80000) >> 24, 0u);
    COLOR_FORMAT pal{};
    ColorFormatSetPal8(&pal, 0);
    // Entry initialisers run blue, green, red, alpha: entry 0 is magenta with alpha 0, entry 1
    // magenta with alpha 0x80.
    pal.palette[0] = {0xFF, 0x00, 0xFF, 0x00};
    pal.palette[1] = {0xFF, 0x00, 0xFF, 0x80};
    EXPECT_EQ(BlitOne(kArgb8, pal, 0, 1, 0x00FF00FF), 0x00FF00FFu);
    // Entry 1 has alpha 0x80, so it does not equal the key and comes out opaque.
    EXPECT_EQ(BlitOne(kArgb8, pal, 1, 1, 0x00FF00FF), 0xFFFF00FFu);
}

}  // namespace
}  // namespace MxLib
