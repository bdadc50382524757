/*
 * Tests loading pictures from memory, building alpha file names, the premultiply and clamp tables,
 * what happens to DXT levels when a picture is expanded, and the drawing routines (blits, fills,
 * circles, flips and half-size downscaling). Bmp24 builds small top-down 24-bit BMP files in
 * memory so that loads can be checked pixel by pixel. ImageLoadSettings() is shared state, so
 * SettingsGuard puts back every setting a test changes; otherwise a change would leak into the
 * tests that run after it. Owned releases its image at the end of its scope, even when an ASSERT
 * returns early.
 */
#include "mxlib/image/image_load.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/graphics/dxt_levels.h"
#include "mxlib/image/base_image_draw.h"

namespace MxLib {
namespace {

// Rows are padded to a multiple of 4 bytes, so a width of 2 gives 6 bytes rounded up to 8, and the
// pixel data starts right after the 54-byte headers.
std::vector<uint8_t> Bmp24(int width, int height, const std::vector<uint32_t>& rgbTopDown) {
    const int row = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> f(54 + size_t(row) * height);
    f[0] = 'B', f[1] = 'M';
    f[10] = 54, f[14] = 40, f[18] = uint8_t(width), f[26] = 1, f[28] = 24;
    // A negative height marks the rows as top-down, so row y of rgbTopDown is written as the y-th
    // stored row.
    const uint32_t negative = uint32_t(-height);
    std::memcpy(&f[22], &negative, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = rgbTopDown[size_t(y * width + x)];
            // Only the low three bytes of each 0xRRGGBB value are copied; on a little-endian host
            // they land as B, G, R, which is the BMP byte order.
            std::memcpy(&f[54 + size_t(y) * row + x * 3], &v, 3);
        }
    return f;
}

// The destructor sets all four settings back to zero, which also runs when an ASSERT leaves the
// test early.
struct SettingsGuard {
    ~SettingsGuard() {
        ImageLoadSettings().premultiply = 0;
        ImageLoadSettings().expand = 0;
        ImageLoadSettings().transFlag = 0;
        ImageLoadSettings().transColor = 0;
    }
};

// The "_a" goes before the last '.' anywhere in the path, even when that dot is in a directory
// name, or at the end when there is no dot.
TEST(ImageLoad, AlphaFileNames) {
    struct Case {
        std::u16string path, want;
    };
    const Case cases[] = {{u"pic.png", u"pic_a.png"},
                          {u"a.b.png", u"a.b_a.png"},
                          {u"noext", u"noext_a"},
                          {u"data.old/pic", u"data_a.old/pic"}};
    for (const Case& c : cases) {
        char16_t out[64];
        // The size is passed in bytes, so 64 char16_t give 128.
        EXPECT_EQ(AlphaFileNameMake(c.path.c_str(), out, int(sizeof out)), 0);
        EXPECT_EQ(std::u16string(out), c.want);
    }
    char16_t small[4];
    // Eight bytes hold four char16_t, which leaves room for three characters and the terminator,
    // so the name is cut to "pic".
    AlphaFileNameMake(u"picture.png", small, int(sizeof small));
    EXPECT_EQ(std::u16string(small), u"pic");
}

TEST(ImageLoad, UnknownDataIsRefusedAndTheOutputLeftAlone) {
    const char junk[] = "not an image at all";
    BASEIMAGE out;
    // Filling with 0x5A lets the memcmp below catch any byte the failed load writes.
    std::memset(&out, 0x5A, sizeof out);
    BASEIMAGE before = out;
    EXPECT_EQ(BaseImageLoadSimple(nullptr, junk, int(sizeof junk), 1, 0, 0, 0, &out, nullptr, nullptr), -1);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    EXPECT_EQ(BaseImageLoadSimple(nullptr, nullptr, 10, 1, 0, 0, 0, &out, nullptr, nullptr), -1);
}

TEST(ImageLoad, TransparentColourAndPremultiply) {
    SettingsGuard guard;
    // With premultiply on, a pixel that matches transColor comes out fully transparent and zero,
    // and every other pixel becomes opaque ARGB.
    ImageLoadSettings().premultiply = 1;
    ImageLoadSettings().transFlag = 1;
    ImageLoadSettings().transColor = 0xFF00FF;
    const std::vector<uint8_t> file = Bmp24(2, 1, {0xFF00FF, 0x123456});
    BASEIMAGE img{};
    ASSERT_EQ(BaseImageLoadSimple(nullptr, file.data(), int(file.size()), 1, 0, 0, 0, &img, nullptr, nullptr), 0);
    ASSERT_TRUE(ColorFormatIsArgb8(&img.colorFormat));
    const auto* px = static_cast<const uint32_t*>(img.pixels);
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(px[1], 0xFF123456u);
    BaseImageRelease(&img);
    // The no-transparency flag keeps the image as it is.
    ASSERT_EQ(BaseImageLoadSimple(nullptr, file.data(), int(file.size()), 1, 0, 0, 1, &img, nullptr, nullptr), 0);
    EXPECT_EQ(img.colorFormat.bytesPerPixel, 3);
    BaseImageRelease(&img);
}

TEST(ImageLoad, PremultiplyAlphaScalesColour) {
    BASEIMAGE img{};
    ASSERT_EQ(BaseImageCreateArgb8(1, 1, &img), 0);
    *static_cast<uint32_t*>(img.pixels) = 0x80FF8040;
    // The alpha is 0x80 (128): red 255*128/255 = 128 = 0x80, green 128*128/255 = 64 = 0x40, blue
    // 64*128/255 = 32 = 0x20.
    EXPECT_EQ(BaseImagePremultiplyAlpha(&img), 0);
    EXPECT_EQ(*static_cast<uint32_t*>(img.pixels), 0x80804020u);
    BaseImageRelease(&img);
    // 64*255/128 = 127.5 gives 127; 200*255/100 = 510 saturates at 255.
    EXPECT_EQ(BaseImageTables().PremulDivTable[64][128], 127);
    EXPECT_EQ(BaseImageTables().PremulDivTable[200][100], 255);
    // The clamp table is indexed with an offset of 512, so index 0 stands for -512 and clamps to
    // 0, while 512+300 clamps to 255.
    EXPECT_EQ(BaseImageTables().ClampTable[0], 0);
    EXPECT_EQ(BaseImageTables().ClampTable[512 + 300], 255);
    EXPECT_EQ(BaseImageTables().YuvToRgbTables[4][16], 0);
}

TEST(ImageLoad, MirrorAndHeaderOnly) {
    const std::vector<uint8_t> file = Bmp24(3, 1, {1, 2, 3});
    BASEIMAGE img{};
    // The mirror flag is set, so the pixels 1, 2, 3 read back from right to left.
    ASSERT_EQ(BaseImageLoadSimple(nullptr, file.data(), int(file.size()), 1, 0, 1, 0, &img, nullptr, nullptr), 0);
    EXPECT_EQ(BaseImagePixelRgbGet(&img, 0, 0), 3u);
    EXPECT_EQ(BaseImagePixelRgbGet(&img, 2, 0), 1u);
    BaseImageRelease(&img);
    IMAGE_LOAD_PARAMS params;
    ImageLoadParamsInit(&params, 1);
    // The params set up with 1 give the width and pitch but allocate no pixel buffer.
    ASSERT_EQ(BaseImageLoad(&params, nullptr, file.data(), int(file.size()), 1, 0, 0, 0, &img, nullptr, nullptr), 0);
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.pitch, 12);
    EXPECT_EQ(img.pixels, nullptr);
}

// A DXT picture with levels that the load expands (to mirror it, on request, to premultiply it)
// keeps its first level alone and says so: whatever sizes the picture by its level count (a
// copy of it, a texture's levels) stays inside the expanded block. Loaded as it is, it keeps its
// blocks and every level.
TEST(ImageLoad, ADxtPictureExpandedOnLoadHoldsOneLevel) {
    SettingsGuard guard;
    const std::string file = GfxTest::DxtLevelsDds();
    struct Case {
        const char* name;
        int mirror, expand, premultiply;
    };
    const Case cases[] = {
        {"as it is", 0, 0, 0}, {"mirrored", 1, 0, 0}, {"expanded", 0, 1, 0}, {"premultiplied", 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageLoadSettings().expand = c.expand;
        ImageLoadSettings().premultiply = c.premultiply;
        BASEIMAGE img{};
        ASSERT_EQ(BaseImageLoadSimple(nullptr, file.data(), int(file.size()), 1, 0, c.mirror, 0, &img, nullptr, nullptr),
                  0);
        // Only the plain load keeps the blocks (format type 4) and the full level count.
        if (!c.mirror && !c.expand && !c.premultiply) {
            EXPECT_EQ(img.colorFormat.formatType, 4);
            EXPECT_EQ(img.mipMapCount, GfxTest::kDxtLevelsCount);
        } else {
            ASSERT_TRUE(ColorFormatIsArgb8(&img.colorFormat));
            EXPECT_EQ(img.mipMapCount, 1);
            // The expanded block: whole 4 x 4 blocks of the first level.
            const int64_t held = int64_t(img.pitch) * ((GfxTest::kDxtLevelsSide + 3) / 4 * 4);
            // The size worked out from the level count must fit inside that buffer; a stale level
            // count would make it reach past the end.
            EXPECT_LE(BaseImageDataSize(&img), held);
            std::vector<uint32_t> first(size_t(GfxTest::kDxtLevelsSide) * GfxTest::kDxtLevelsSide);
            for (int y = 0; y < GfxTest::kDxtLevelsSide; ++y)
                std::memcpy(&first[size_t(y) * GfxTest::kDxtLevelsSide],
                            static_cast<const uint8_t*>(img.pixels) + intptr_t(y) * img.pitch,
                            size_t(GfxTest::kDxtLevelsSide) * 4);
            // The first level is copied out without the row padding and checked as a one-level
            // picture.
            EXPECT_EQ(GfxTest::DxtLevelsCheck([&](int) { return first; }, 1), "");
        }
        BaseImageRelease(&img);
    }
}

// A DXT picture with levels that a pixel access, a blit or premultiplying expands in place holds
// its first level alone afterwards, and says so: sized by its level count it stays inside the
// expanded block.
TEST(ImageLoad, ADxtPictureExpandedInPlaceHoldsOneLevel) {
    const std::string file = GfxTest::DxtLevelsDds();
    BASEIMAGE plain{};
    ASSERT_EQ(BaseImageCreateArgb8(4, 4, &plain), 0);
    // Filling with 0xFF makes every pixel of plain opaque white.
    std::memset(plain.pixels, 0xFF, size_t(plain.pitch) * 4);
    struct Case {
        const char* name;
        std::function<int(BASEIMAGE*)> expand;
    };
    // Each case expands the DXT picture as a side effect of its own operation rather than through
    // a separate call.
    const Case cases[] = {
        {"pixel read", [](BASEIMAGE* img) { return BaseImagePixelGet(img, 1, 1, nullptr, nullptr, nullptr, nullptr); }},
        {"pixel write", [](BASEIMAGE* img) { return BaseImagePixelSet(img, 15, 15, 0, 255, 0, 255); }},
        {"blit from it", [&](BASEIMAGE* img) { return BaseImageBlt(0, 0, 4, 4, 0, 0, img, &plain); }},
        {"blit into it", [&](BASEIMAGE* img) { return BaseImageBlt(0, 0, 4, 4, 12, 12, &plain, img); }},
        {"premultiplying", [](BASEIMAGE* img) { return BaseImagePremultiplyAlpha(img); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE img{};
        ASSERT_EQ(BaseImageLoadSimple(nullptr, file.data(), int(file.size()), 1, 0, 0, 0, &img, nullptr, nullptr), 0);
        ASSERT_EQ(img.colorFormat.formatType, 4);
        ASSERT_EQ(img.mipMapCount, GfxTest::kDxtLevelsCount);
        ASSERT_EQ(c.expand(&img), 0);
        ASSERT_TRUE(ColorFormatIsArgb8(&img.colorFormat));
        EXPECT_EQ(img.mipMapCount, 1);
        // In-place expansion keeps exactly side rows, so the bound uses the side without rounding.
        const int64_t held = int64_t(img.pitch) * GfxTest::kDxtLevelsSide;
        EXPECT_LE(BaseImageDataSize(&img), held);
        EXPECT_EQ(static_cast<const uint32_t*>(img.pixels)[0], GfxTest::kDxtLevelsFirst);
        BaseImageRelease(&img);
    }
    BaseImageRelease(&plain);
}

TEST(ImageLoad, WithAlphaReportsAMissingAlphaImage) {
    const std::vector<uint8_t> file = Bmp24(1, 1, {7});
    IMAGE_LOAD_PARAMS params;
    ImageLoadParamsInit(&params, 0);
    BASEIMAGE img{}, alpha{};
    // With no alpha data the call returns 1, but the colour image is still loaded and has to be
    // released.
    EXPECT_EQ(BaseImageLoadWithAlpha(&params, nullptr, file.data(), int(file.size()), 1, nullptr, 0, 1, &img, &alpha,
                                     0, 0),
              1);
    BaseImageRelease(&img);
    // Using the same file as its own alpha image gives an alpha image whose pixel value is 7.
    EXPECT_EQ(BaseImageLoadWithAlpha(&params, nullptr, file.data(), int(file.size()), 1, file.data(),
                                     int(file.size()), 1, &img, &alpha, 0, 0),
              0);
    EXPECT_EQ(BaseImagePixelRgbGet(&alpha, 0, 0), 7u);
    BaseImageRelease(&img);
    BaseImageRelease(&alpha);
}

TEST(ImageLoad, SystemInitOnce) {
    // Init and term each succeed once and return -1 when called a second time in a row.
    EXPECT_EQ(BaseImageSystemInit(), 0);
    EXPECT_EQ(BaseImageSystemInit(), -1);
    EXPECT_EQ(BaseImageSystemTerm(), 0);
    EXPECT_EQ(BaseImageSystemTerm(), -1);
}

struct Owned {
    BASEIMAGE image{};
    ~Owned() { BaseImageRelease(&image); }
    // x is a byte offset within the row, not a pixel index.
    uint8_t* Byte(int x, int y) { return static_cast<uint8_t*>(image.pixels) + y * image.pitch + x; }
};

TEST(BaseImageDraw, BltClipsOnEverySide) {
    Owned src, dst;
    ASSERT_EQ(BaseImageCreateArgb8(10, 10, &src.image), 0);
    ASSERT_EQ(BaseImageCreateArgb8(5, 5, &dst.image), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) static_cast<uint32_t*>(src.image.pixels)[y * 10 + x] = uint32_t(y * 16 + x);
    std::memset(dst.image.pixels, 0, 5 * 20);
    // Placing the source at (-3,-2) clips its first 3 columns and 2 rows: dst (0,0) gets src (3,2)
    // = 0x23, and d[24], at (4,4), gets src (7,6) = 0x67.
    EXPECT_EQ(BaseImageBlt(0, 0, 10, 10, -3, -2, &src.image, &dst.image), 0);
    const auto* d = static_cast<const uint32_t*>(dst.image.pixels);
    EXPECT_EQ(d[0], 0x23u);
    EXPECT_EQ(d[24], 0x67u);
    // At x 5 nothing falls inside the 5-wide destination, yet the call still returns 0.
    EXPECT_EQ(BaseImageBlt(0, 0, 10, 10, 5, 0, &src.image, &dst.image), 0);  // nothing left
}

// Palette images: indices are copied between equal palettes, else each source colour is
// matched to the nearest destination entry.
TEST(BaseImageDraw, BltBetweenPalettesMatchesColours) {
    Owned src, same, other;
    ASSERT_EQ(BaseImageCreatePal8(4, 1, &src.image, 0), 0);
    const uint8_t indices[4] = {0, 7, 56, 255};  // black, red, green, white in the 3-3-2 palette
    std::memcpy(src.image.pixels, indices, 4);
    ASSERT_EQ(BaseImageCreatePal8(4, 1, &same.image, 0), 0);
    ASSERT_EQ(BaseImageCreatePal8(4, 1, &other.image, 0), 0);
    // Every entry of the other palette is mid grey except the four near-colours set below.
    for (COLOR_PALETTE_ENTRY& e : other.image.colorFormat.palette) e = {128, 128, 128, 0};
    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    for (const Entry& e : {Entry{10, 250, 0, 0}, Entry{20, 0, 240, 0}, Entry{30, 255, 255, 250}, Entry{40, 0, 0, 5}})
        other.image.colorFormat.palette[e.index] = {e.b, e.g, e.r, 0};
    struct Case {
        Owned* dest;
        std::vector<int> want;
    };
    // Equal palettes copy the indices unchanged; the other palette maps black to 40 (0,0,5), red
    // to 10, green to 20 and white to 30.
    for (const Case& c : {Case{&same, {0, 7, 56, 255}}, Case{&other, {40, 10, 20, 30}}}) {
        // The 99 fill makes any index the blit does not write stand out.
        std::memset(c.dest->image.pixels, 99, 4);
        ASSERT_EQ(BaseImageBltAll(0, 0, &src.image, &c.dest->image), 0);
        EXPECT_EQ(std::vector<int>(c.dest->Byte(0, 0), c.dest->Byte(0, 0) + 4), c.want);
    }
}

TEST(BaseImageDraw, FillsClearsAndTheirRefusals) {
    Owned pal, wide, rgb565;
    ASSERT_EQ(BaseImageCreatePal8(6, 4, &pal.image, 0), 0);
    std::memset(pal.image.pixels, 0, size_t(pal.image.pitch) * 4);
    // x -2 with width 5 is clipped to columns 0..2, and rows 1..2 are filled with index 7.
    EXPECT_EQ(BaseImageRectFill(&pal.image, -2, 1, 5, 2, 7, 99, 99, 99), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(*pal.Byte(x, y), (y >= 1 && y <= 2 && x <= 2) ? 7 : 0) << x << "," << y;
    ASSERT_EQ(BaseImageCreatePal8(5, 1, &wide.image, 0), 0);
    std::memset(wide.image.pixels, 0, 8);
    // The fill is clipped to columns 3..4; byte 5 lies past the width inside the row padding and
    // stays 0.
    EXPECT_EQ(BaseImageRectFill(&wide.image, 3, 0, 10, 1, 9, 0, 0, 0), 0);
    EXPECT_EQ((std::vector<int>(wide.Byte(0, 0), wide.Byte(0, 0) + 6)), (std::vector<int>{0, 0, 0, 9, 9, 0}));
    // Each of these is refused: x at the right edge, width 0, y below the single row, and a
    // negative height.
    for (auto r : {std::array<int, 4>{5, 0, 1, 1}, {0, 0, 0, 1}, {0, 1, 1, 1}, {0, 0, 1, -1}})
        EXPECT_EQ(BaseImageRectFill(&wide.image, r[0], r[1], r[2], r[3], 1, 1, 1, 1), -1);
    // Clearing from x 4 with width 3 clips to column 4 alone.
    EXPECT_EQ(BaseImageRectClear(&wide.image, 4, 0, 3, 1), 0);
    EXPECT_EQ(*wide.Byte(4, 0), 0);
    EXPECT_EQ(*wide.Byte(3, 0), 9);
    EXPECT_EQ(BaseImageRectClear(&wide.image, 5, 0, 3, 1), -1);
    COLOR_FORMAT f{};
    ColorFormatSetRgb565(&f);
    ASSERT_EQ(BaseImageCreate(3, 2, &f, &rgb565.image), 0);
    // Pure red in RGB565 is all five red bits set, 0xF800.
    BaseImageFill(&rgb565.image, 255, 0, 0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<uint16_t*>(rgb565.image.pixels)[i], 0xF800);
}

TEST(BaseImageDraw, MidpointCircles) {
    Owned img;
    ASSERT_EQ(BaseImageCreatePal8(5, 5, &img.image, 0), 0);
    auto picture = [&] {
        std::string s;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x) s += *img.Byte(x, y) ? '#' : '.';
            s += '/';
        }
        return s;
    };
    auto clear = [&] { std::memset(img.image.pixels, 0, size_t(img.image.pitch) * 5); };
    clear();
    // The last argument selects a filled circle; here it is 0, so only the outline is drawn.
    ASSERT_EQ(BaseImageCircleDraw(&img.image, 2, 2, 2, 255, 255, 255, 0, 0), 0);
    EXPECT_EQ(picture(), ".###./#...#/#...#/#...#/.###./");
    clear();
    ASSERT_EQ(BaseImageCircleDraw(&img.image, 2, 2, 0, 255, 255, 255, 0, 1), 0);
    EXPECT_EQ(picture(), "...../...../..#../...../...../");
    clear();
    ASSERT_EQ(BaseImageCircleDraw(&img.image, 2, 2, 2, 255, 255, 255, 0, 1), 0);
    EXPECT_EQ(picture(), ".###./#####/#####/#####/.###./");
    clear();
    // The centre lies outside the image, and only the part of the filled circle inside it is
    // drawn.
    ASSERT_EQ(BaseImageCircleDraw(&img.image, -1, 6, 3, 255, 255, 255, 0, 1), 0);
    EXPECT_EQ(picture(), "...../...../...../#..../##.../");
}

TEST(BaseImageDraw, FlipsAndDownscale) {
    Owned img;
    ASSERT_EQ(BaseImageCreateRgb8(3, 2, &img.image), 0);
    // Each RGB24 row holds 9 bytes of pixels, and byte i goes into row i/9.
    for (int i = 0; i < 18; ++i) *img.Byte(i % 9, i / 9) = uint8_t(i);
    // The pixel order is reversed while each pixel's three bytes keep their order.
    ASSERT_EQ(BaseImageFlipHorizontal(&img.image), 0);
    EXPECT_EQ((std::vector<int>(img.Byte(0, 0), img.Byte(0, 0) + 9)), (std::vector<int>{6, 7, 8, 3, 4, 5, 0, 1, 2}));
    ASSERT_EQ(BaseImageFlipVertical(&img.image), 0);
    // After the horizontal flip, row 1 starts with byte 15, and the vertical flip moves that row
    // to the top.
    EXPECT_EQ(*img.Byte(0, 0), 15);
    BASEIMAGE empty{};
    EXPECT_EQ(BaseImageFlipHorizontal(&empty), -1);

    COLOR_FORMAT f{};
    ColorFormatSetArgb8(&f);
    const uint32_t src[4] = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    uint32_t out = 0;
    // Averaging the 2 x 2 block gives (0+0+0+255)/4 = 63 = 0x3F for each of red, green and blue,
    // and alpha stays 0xFF.
    EXPECT_EQ(PixelsDownscaleHalf(&f, &out, 4, src, 8, 0, 0, 0, 0, 2, 2), 0);
    EXPECT_EQ(out, 0xFF3F3F3Fu);
    // An odd width of 3 cannot be halved, so the call returns -1.
    EXPECT_EQ(PixelsDownscaleHalf(&f, &out, 4, src, 8, 0, 0, 0, 0, 3, 2), -1);
    // With a height of 1 only black and blue are averaged: blue 255/2 = 127 = 0x7F.
    EXPECT_EQ(PixelsDownscaleHalf(&f, &out, 4, src, 16, 0, 0, 0, 0, 2, 1), 0);
    EXPECT_EQ(out, 0xFF00007Fu);
}

}  // namespace
}  // namespace MxLib
