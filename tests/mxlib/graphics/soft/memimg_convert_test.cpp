/*
 * Checks conversion of a base image into software images of each target format: 16-bit, 32-bit,
 * one-channel and palette. It also checks the converting blit between two software images. The
 * fixture owns one target and one source, and its tear-down releases both after every test.
 * Results are read straight from each store's pixels and palette.
 */
#include "mxlib/graphics/soft/memimg_convert.h"

#include <gtest/gtest.h>

#include <cstring>

namespace MxLib {
namespace {

struct MemImgConvertImages : ::testing::Test {
    MEMIMG target{};
    BASEIMAGE source{};
    void TearDown() override {
        MemImgTerminate(&target);
        // The source is released only if it was created, since a failed create leaves pixels null.
        if (source.pixels) BaseImageRelease(&source);
    }
    uint32_t Pixel32(int x, int y) {
        uint32_t v;
        // memcpy reads the 4 bytes without assuming the row address is aligned.
        std::memcpy(&v, target.pixels + y * target.store->pitch + x * 4, 4);
        return v;
    }
};

TEST_F(MemImgConvertImages, PaletteTargetTakesTheCountAndEveryEntry) {
    ASSERT_EQ(BaseImageCreatePal8(4, 2, &source, 0), 0);
    std::memset(source.pixels, 3, size_t(source.pitch) * 2);
    // Byte 5 is read below as x 1 of row 1. Every other pixel holds index 3.
    static_cast<uint8_t*>(source.pixels)[5] = 17;
    for (int i = 0; i < 256; ++i) source.colorFormat.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x55), 0};
    for (int type : {0, 1}) {
        MemImgTerminate(&target);
        target = MEMIMG{};
        ASSERT_EQ(MemImgInit(&target, 4, 2, -1, 0, type, 1, 0, 0, nullptr), 0);
        MemImgFromBaseImage(&source, nullptr, &target, 0, 0, 4, 2, 0, 0, 1);
        // The highest index used is 17, so the count is 17 + 1 = 18.
        EXPECT_EQ(target.store->paletteCount, 18) << type;
        EXPECT_EQ(target.pixels[1 * target.store->pitch + 1], 17) << type;
        for (int i : {0, 17, 200, 255}) {
            const COLOR_PALETTE_ENTRY& e = source.colorFormat.palette[i];
            // For 16-bit the entry is packed 5-6-5. Entry 17 (red 17, green 238, blue 0x44) gives
            // 2 << 11 | 59 << 5 | 8 = 5992.
            const uint32_t want = type == 0 ? uint32_t((e.red >> 3) << 11 | (e.green >> 2) << 5 | (e.blue >> 3))
                                            : uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
            const uint32_t got = type == 0 ? static_cast<uint16_t*>(target.store->palette)[i]
                                           : static_cast<uint32_t*>(target.store->palette)[i];
            EXPECT_EQ(got, want) << type << " entry " << i;
        }
        EXPECT_EQ(target.store->transparentFlag, 1);
    }
}

TEST_F(MemImgConvertImages, TransparentFlagFollowsTheCallOnlyWithoutAlpha) {
    ASSERT_EQ(BaseImageCreateXrgb8(3, 3, &source), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) BaseImagePixelSet(&source, x, y, 10 * x, 20 * y, 200, 255);
    ASSERT_EQ(MemImgInit(&target, 3, 3, -1, 0, 1, 0, 0, 0, nullptr), 0);
    // The 2 by 2 region from (1,1) goes to (0,0). Target (1,1) is source (2,2): red 20, green 40,
    // blue 200.
    MemImgFromBaseImage(&source, nullptr, &target, 1, 1, 2, 2, 0, 0, 0);
    EXPECT_EQ(target.store->transparentFlag, 0);
    EXPECT_EQ(Pixel32(0, 0) & 0xFFFFFFu, uint32_t(10 << 16 | 20 << 8 | 200));
    EXPECT_EQ(Pixel32(1, 1) & 0xFFFFFFu, uint32_t(20 << 16 | 40 << 8 | 200));

    MEMIMG alphaTarget{};
    ASSERT_EQ(MemImgInit(&alphaTarget, 3, 3, -1, 0, 1, 0, 1, 0, nullptr), 0);
    // The call's last argument is 0, yet the alpha target's flag stays 1.
    MemImgFromBaseImage(&source, nullptr, &alphaTarget, 0, 0, 3, 3, 0, 0, 0);
    EXPECT_EQ(alphaTarget.store->transparentFlag, 1) << "an alpha image keeps its flag";
    MemImgTerminate(&alphaTarget);
}

TEST_F(MemImgConvertImages, OneChannelTargetTakesTheRedChannel) {
    ASSERT_EQ(BaseImageCreateXrgb8(2, 1, &source), 0);
    BaseImagePixelSet(&source, 0, 0, 77, 1, 2, 255);
    BaseImagePixelSet(&source, 1, 0, 250, 3, 4, 255);
    ASSERT_EQ(MemImgInit(&target, 2, 1, -1, 0, 2, 0, 0, 0, nullptr), 0);
    MemImgFromBaseImage(&source, nullptr, &target, 0, 0, 2, 1, 0, 0, 1);
    EXPECT_EQ(target.pixels[0], 77);
    EXPECT_EQ(target.pixels[1], 250);
}

TEST_F(MemImgConvertImages, ConvertBlitBetweenSoftwareImages) {
    MEMIMG wide{};
    ASSERT_EQ(MemImgInit(&wide, 4, 2, -1, 0, 1, 0, 0, 0, nullptr), 0);
    MemImgClear(&wide, nullptr, 0x00FF8040u);
    ASSERT_EQ(MemImgInit(&target, 4, 2, -1, 0, 0, 0, 0, 0, nullptr), 0);
    MemImgClear(&target, nullptr, 0);
    const MX_RECT area{1, 0, 3, 1};
    // Source columns 1 and 2 of row 0 land at columns 2 and 3 of row 1.
    EXPECT_GE(MemImgConvertBlit(&target, &wide, &area, 2, 1), 0);
    auto at = [&](int x, int y) {
        uint16_t v;
        std::memcpy(&v, target.pixels + y * target.store->pitch + x * 2, 2);
        return v;
    };
    // 0xFF >> 3 = 31, 0x80 >> 2 = 32 and 0x40 >> 3 = 8 pack to 0xFC08.
    EXPECT_EQ(at(2, 1), uint16_t((0xFF >> 3) << 11 | (0x80 >> 2) << 5 | (0x40 >> 3)));
    EXPECT_EQ(at(3, 1), at(2, 1));
    EXPECT_EQ(at(1, 1), 0) << "nothing outside the area";
    EXPECT_EQ(at(2, 0), 0);
    const MX_RECT empty{2, 0, 2, 1};
    // A zero-width area returns a negative value.
    EXPECT_LT(MemImgConvertBlit(&target, &wide, &empty, 0, 0), 0);
    MemImgTerminate(&wide);
}

}  // namespace
}  // namespace MxLib
