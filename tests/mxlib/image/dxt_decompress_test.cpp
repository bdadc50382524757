// Block expansion against the worked values of its rules, and the ownership of the block data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/core/memory.h"
#include "mxlib/image/base_image.h"

namespace MxLib {
namespace {

// A one-block image of the given type over a copy of the bytes (the image owns the copy).
BASEIMAGE DxtOneBlockImage(int type, const std::vector<uint8_t>& block, int width = 4, int height = 4) {
    BASEIMAGE image{};
    ColorFormatSetup(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0);
    image.colorFormat.formatType = uint8_t(type);
    image.width = width;
    image.height = height;
    image.pixels = MX_ALLOC(uint32_t(block.size()));
    std::memcpy(image.pixels, block.data(), block.size());
    return image;
}

uint32_t DxtPixelAt(const BASEIMAGE& image, int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
    return v;
}

std::vector<uint8_t> DxtColourBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), uint8_t(indices), uint8_t(indices >> 8),
            uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

std::vector<uint8_t> DxtConcat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every index of a 2-bit index word set to the same value.
uint32_t DxtAllIndices(uint32_t index) {
    uint32_t v = 0;
    for (int i = 0; i < 16; ++i) v |= index << (2 * i);
    return v;
}

struct DxtColourCase {
    const char* name;
    int type;
    std::vector<uint8_t> block;
    uint32_t expected;  // every pixel, 0xAARRGGBB
};

TEST(DxtDecompress, ColourBlocksGiveTheWorkedValues) {
    const std::vector<uint8_t> opaqueAlpha3(8, 0xFF);
    const std::vector<uint8_t> zeroAlpha3(8, 0x00);
    const std::vector<DxtColourCase> cases = {
        {"red index 0", 1, DxtColourBlock(0xF800, 0x001F, DxtAllIndices(0)), 0xFFFF0000},
        {"blue index 1", 1, DxtColourBlock(0xF800, 0x001F, DxtAllIndices(1)), 0xFF0000FF},
        {"two thirds red", 1, DxtColourBlock(0xF800, 0x001F, DxtAllIndices(2)), 0xFFAA0055},
        {"one third red", 1, DxtColourBlock(0xF800, 0x001F, DxtAllIndices(3)), 0xFF5500AA},
        // colour 0 <= colour 1: index 2 the opaque average, index 3 the same colour transparent.
        {"average opaque", 1, DxtColourBlock(0x001F, 0xF800, DxtAllIndices(2)), 0xFF7F007F},
        {"average transparent", 1, DxtColourBlock(0x001F, 0xF800, DxtAllIndices(3)), 0x007F007F},
        {"equal colours index 3", 1, DxtColourBlock(0x07E0, 0x07E0, DxtAllIndices(3)), 0x0000FF00},
        // DXT3 always interpolates by thirds, whatever the order of the colours.
        {"dxt3 thirds", 3, DxtConcat(opaqueAlpha3, DxtColourBlock(0x001F, 0xF800, DxtAllIndices(2))), 0xFF5500AA},
        {"dxt3 nibble 8", 3, DxtConcat(std::vector<uint8_t>(8, 0x88), DxtColourBlock(0xF800, 0, 0)), 0x88FF0000},
        {"dxt3 nibble F", 3, DxtConcat(opaqueAlpha3, DxtColourBlock(0xF800, 0, 0)), 0xFFFF0000},
        // Premultiplied: alpha 0 gives black; a colour above its alpha saturates at 255.
        {"dxt2 alpha 0", 2, DxtConcat(zeroAlpha3, DxtColourBlock(0xFFFF, 0, 0)), 0x00000000},
        {"dxt2 saturates", 2, DxtConcat(std::vector<uint8_t>(8, 0x88), DxtColourBlock(0xFFFF, 0, 0)), 0x88FFFFFF},
        {"dxt2 divides", 2, DxtConcat(std::vector<uint8_t>(8, 0x88), DxtColourBlock(0x8410, 0, 0)), 0x88F5F1F5},
        {"dxt4 saturates", 4, DxtConcat({0x40, 0x40, 0, 0, 0, 0, 0, 0}, DxtColourBlock(0xF800, 0, 0)), 0x40FF0000},
    };
    for (const DxtColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE image = DxtOneBlockImage(c.type, c.block);
        ASSERT_EQ(BaseImageDxtDecompress(&image, 1), 0);
        EXPECT_TRUE(ColorFormatIsArgb8(&image.colorFormat));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(DxtPixelAt(image, i % 4, i / 4), c.expected) << "pixel " << i;
        BaseImageRelease(&image);
    }
}

// DXT5 alpha blocks with index k at pixel k (pixels 8..15 repeat 0..7).
TEST(DxtDecompress, InterpolatedAlphaTables) {
    struct AlphaCase {
        uint8_t a0, a1;
        uint8_t expected[8];
    } const cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
    };
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint64_t(i % 8) << (3 * i);
    for (const AlphaCase& c : cases) {
        std::vector<uint8_t> block = {c.a0, c.a1};
        for (int i = 0; i < 6; ++i) block.push_back(uint8_t(bits >> (8 * i)));
        block = DxtConcat(block, DxtColourBlock(0xFFFF, 0xFFFF, 0));
        BASEIMAGE image = DxtOneBlockImage(5, block);
        ASSERT_EQ(BaseImageDxtDecompress(&image, 1), 0);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(DxtPixelAt(image, i % 4, i / 4) >> 24, c.expected[i % 8]) << int(c.a0) << " " << i;
        BaseImageRelease(&image);
    }
}

TEST(DxtDecompress, OutputCoversWholeBlocksOfEveryFace) {
    // 5 x 3 DXT1: two blocks across, one down -> pitch 32, 4 rows.
    std::vector<uint8_t> blocks = DxtConcat(DxtColourBlock(0xF800, 0, 0), DxtColourBlock(0x001F, 0, 0));
    BASEIMAGE image = DxtOneBlockImage(1, blocks, 5, 3);
    ASSERT_EQ(BaseImageDxtDecompress(&image, 1), 0);
    EXPECT_EQ(image.pitch, 32);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(DxtPixelAt(image, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(DxtPixelAt(image, 4, 0), 0xFF0000FFu);
    BaseImageRelease(&image);

    // A cube map with two levels a face: each face's first level comes from its own chain.
    std::vector<uint8_t> cube;
    for (int face = 0; face < 6; ++face) {
        cube = DxtConcat(cube, DxtColourBlock(uint16_t(face << 11), 0, 0));  // level 0, 4 x 4
        cube = DxtConcat(cube, DxtColourBlock(0xFFFF, 0, 0));                 // level 1, 2 x 2
    }
    image = DxtOneBlockImage(1, cube);
    image.cubeFaces = 6;
    image.mipMapCount = 2;
    ASSERT_EQ(BaseImageDxtDecompress(&image, 1), 0);
    for (int face = 0; face < 6; ++face) EXPECT_EQ(DxtPixelAt(image, 0, face * 4), 0xFF000000u | uint32_t(face * 255 / 31) << 16);
    EXPECT_EQ(image.mipMapCount, 1) << "the expansion holds each face's first level alone";
    BaseImageRelease(&image);
}

TEST(DxtDecompress, PlainImagesAndOtherTypes) {
    BASEIMAGE plain{};
    ASSERT_EQ(BaseImageCreateXrgb8(2, 2, &plain), 0);
    void* before = plain.pixels;
    EXPECT_EQ(BaseImageDxtDecompress(&plain, 1), 0);
    EXPECT_EQ(plain.pixels, before);
    BaseImageRelease(&plain);

    // BC7 stays compressed and the image unchanged.
    BASEIMAGE bc7 = DxtOneBlockImage(6, std::vector<uint8_t>(16, 0));
    before = bc7.pixels;
    EXPECT_EQ(BaseImageDxtDecompress(&bc7, 1), -1);
    EXPECT_EQ(bc7.pixels, before);
    EXPECT_EQ(bc7.colorFormat.formatType, 6);
    int r;
    EXPECT_EQ(BaseImagePixelGet(&bc7, 0, 0, &r, nullptr, nullptr, nullptr), -1);
    BaseImageRelease(&bc7);
}

TEST(DxtDecompress, WithoutFreeOldTheBlockStaysWithItsOwner) {
    // Block data that the image does not own (a stack array): freeing it would be caught.
    uint8_t owned[8];
    const std::vector<uint8_t> block = DxtColourBlock(0xF800, 0, 0);
    std::memcpy(owned, block.data(), 8);
    BASEIMAGE view{};
    ColorFormatSetArgb8(&view.colorFormat);
    view.colorFormat.formatType = 1;
    view.width = view.height = 4;
    view.pixels = owned;
    ASSERT_EQ(BaseImageDxtDecompress(&view, 0), 0);
    EXPECT_NE(view.pixels, static_cast<void*>(owned));
    EXPECT_EQ(DxtPixelAt(view, 2, 2), 0xFFFF0000u);
    BaseImageRelease(&view);

    // Pixel access expands in place.
    BASEIMAGE image = DxtOneBlockImage(1, DxtColourBlock(0xF800, 0x001F, DxtAllIndices(2)));
    int r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(BaseImagePixelGet(&image, 1, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 170);
    EXPECT_EQ(b, 85);
    EXPECT_EQ(image.colorFormat.formatType, 0);
    BaseImageRelease(&image);
}

TEST(DxtDecompress, FaceBytesFollowTheStoredLevels) {
    struct SizeCase {
        int width, height, mips, blockBytes;
        int64_t bytes;
    } const cases[] = {
        {8, 8, 2, 16, 64 + 16},        // DXT3 8 x 8, two levels
        {5, 3, 0, 8, 16},              // partial blocks count whole
        {9, 9, 3, 16, (9 + 1 + 1) * 16},  // 9 -> 4 -> 2: not rounded up to 12 first
        {16, 8, 4, 8, 64 + 16 + 8 + 8},
        {1, 1, 1, 8, 8},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(BaseImageBlockFaceBytes(c.width, c.height, c.mips, c.blockBytes), c.bytes) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace MxLib
