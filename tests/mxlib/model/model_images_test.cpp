// The model module's embedded images and the textures made from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../graphics/graphics_fixture.h"
#include "model_fixture.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/image_load.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_images.h"
#include "platform/services.h"
#include "support/temp_folder.h"

namespace {

using namespace MxLib;

// One embedded TGA with what the tests expect of it: its byte size, dimensions, whether it has an
// alpha channel and a function giving each pixel.
struct EmbeddedImage {
    const char* name;
    const uint8_t* bytes;
    size_t size;
    size_t expectedSize;
    int width, height;
    // Drives both the pixel-depth check on the header and whether a decoded alpha is forced to
    // 255.
    bool alpha;
    // The pixel at (x, y) as 0xRRGGBBAA.
    uint32_t (*pixel)(int x, int y);
};

// For the toon image, x / 64 picks one of four bands: x = 70 gives 0x55, times 0x01010100 is
// 0x55555500, OR 0xFF gives 0x555555FF.
const EmbeddedImage kImages[] = {
    {"white", kTexNoneWhiteTga, sizeof kTexNoneWhiteTga, 84, 8, 8, true, [](int, int) { return 0xFFFFFFFFu; }},
    {"black", kTexNoneBlackTga, sizeof kTexNoneBlackTga, 76, 8, 8, false, [](int, int) { return 0x000000FFu; }},
    {"toon", kToonDefaultTga, sizeof kToonDefaultTga, 172, 256, 8, false,
     [](int x, int) { return uint32_t(0x55 * (x / 64)) * 0x01010100u | 0xFFu; }},
};

// Plain run-length TGA files with the footer; the layer's own reader gives the stated pixels.
TEST(ModelImages, EmbeddedImagesAreTheStatedTgaFiles) {
    for (const EmbeddedImage& image : kImages) {
        SCOPED_TRACE(image.name);
        EXPECT_EQ(image.size, image.expectedSize);
        EXPECT_EQ(image.bytes[2], 10) << "run-length true colour";
        // Header byte 16 is the pixel depth: 32 bits with alpha, 24 without.
        EXPECT_EQ(image.bytes[16], image.alpha ? 32 : 24);
        // The footer is the last 18 bytes, including a NUL, so both sides are built with an
        // explicit length; a plain C string would stop at the NUL.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.bytes) + image.size - 18, 18),
                  std::string("TRUEVISION-XFILE.\0", 18));
        BASEIMAGE decoded{};
        ASSERT_EQ(BaseImageLoadSimple(nullptr, image.bytes, int(image.size), 1, 0, 0, 0, &decoded, nullptr, nullptr),
                  0);
        EXPECT_EQ(decoded.width, image.width);
        EXPECT_EQ(decoded.height, image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                int r = 0, g = 0, b = 0, a = 0;
                BaseImagePixelGet(&decoded, x, y, &r, &g, &b, &a);
                // An image without alpha reads as opaque.
                if (!image.alpha) a = 255;
                // Packed in the same R, G, B, A byte order as the pixel functions return, so one
                // compare checks all four channels.
                ASSERT_EQ(uint32_t(r << 24 | g << 16 | b << 8 | a), image.pixel(x, y)) << x << "," << y;
            }
        BaseImageRelease(&decoded);
    }
}

#ifndef _WIN32
// Row by row, each pixel as four bytes from its high byte down, the raw RGBA layout both outside
// decoders write.
std::string ExpectedRgba(const EmbeddedImage& image) {
    std::string out;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.pixel(x, y);
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(p >> shift));
        }
    return out;
}

// Returns what was read so far, or empty if the process could not be started, so a missing tool
// makes the test fail on the compare rather than crash.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// ImageMagick and Pillow read the embedded files as the stated pixels.
TEST(ModelImages, OutsideDecodersReadTheEmbeddedImages) {
    // The native services are installed so the temporary files reach the real disk where the
    // outside tools can read them; the previous ones are put back at the end.
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    const std::string folder = TestSupport::MakeTempFolder("model_images_");
    EXPECT_FALSE(folder.empty());
    for (const EmbeddedImage& image : kImages) {
        SCOPED_TRACE(image.name);
        const std::string path = folder + "/" + image.name + ".tga";
        EXPECT_TRUE(TestSupport::WriteWholeFile(path, image.bytes, image.size));
        const std::string expected = ExpectedRgba(image);
        // Stderr is discarded so only the decoded pixel bytes reach the compare.
        EXPECT_EQ(CommandOutput("/usr/bin/convert '" + path + "' -depth 8 rgba:- 2>/dev/null"), expected);
        EXPECT_EQ(CommandOutput("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "im = Image.open(sys.argv[1]); assert im.format == 'TGA'; "
                                "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\" '" +
                                path + "' 2>/dev/null"),
                  expected);
    }
    TestSupport::RemoveTree(folder);
    Platform::Install(previous);
}
#endif

// The textures made from them on a started front end: kept in the module, made once, and
// forgotten when their graphs go.
class ModelTexturesTest : public GfxTest::GraphicsFixture {
protected:
    // The graphics front end must be started before the module, since the textures made here are
    // graphs.
    void SetUp() override {
        Start(64, 48, 32);
        ASSERT_EQ(ModelTest::ModuleStartAsHardware(), 0);
    }
    void TearDown() override {
        MV1_ModuleTerminate();
        GfxTest::GraphicsFixture::TearDown();
    }
    static void ExpectSize(HANDLE_ID graph, int width, int height) {
        int w = 0, h = 0;
        ASSERT_EQ(GraphSizeGet(graph, &w, &h), 0);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }
};

TEST_F(ModelTexturesTest, ToonGradationAndPlaceholders) {
    MV1_MODULE_STATE& s = MV1_ModuleStateGet();
    // Only -2 (the gradation) and -1 (the toon) are valid; other indexes give -1.
    EXPECT_EQ(MV1_ToonTextureDefaultGet(0), -1);
    EXPECT_EQ(MV1_ToonTextureDefaultGet(-3), -1);
    const int graphs = GraphCount();

    const HANDLE_ID gradation = MV1_ToonTextureDefaultGet(-2);
    ASSERT_GT(gradation, 0);
    EXPECT_EQ(MV1_ToonTextureDefaultGet(-2), gradation);
    EXPECT_EQ(s.gradation, gradation);
    ExpectSize(gradation, 256, 8);

    const HANDLE_ID toon = MV1_ToonTextureDefaultGet(-1);
    ASSERT_GT(toon, 0);
    EXPECT_EQ(MV1_ToonTextureDefaultGet(-1), toon);
    ExpectSize(toon, 256, 8);

    ASSERT_EQ(MV1_TexNoneImagesCreate(), 0);
    ASSERT_GT(s.texNone[0], 0);
    ASSERT_GT(s.texNone[1], 0);
    ExpectSize(s.texNone[0], 8, 8);
    ExpectSize(s.texNone[1], 8, 8);
    const HANDLE_ID white = s.texNone[0];
    ASSERT_EQ(MV1_TexNoneImagesCreate(), 0);
    EXPECT_EQ(s.texNone[0], white) << "made once";
    // Four graphs in all: gradation, toon and the two placeholder images, none made twice.
    EXPECT_EQ(GraphCount(), graphs + 4);

    // A deleted graph leaves its slot empty, and the next use makes it again.
    ASSERT_EQ(HandleDelete(toon, 0, 0), 0);
    // Deleting the graph clears the module's slot, so no stale handle is handed out later.
    EXPECT_EQ(s.toonDefault, -1);
    ASSERT_EQ(HandleDelete(white, 0, 0), 0);
    EXPECT_EQ(s.texNone[0], -1);
    EXPECT_GT(MV1_ToonTextureDefaultGet(-1), 0);
    ASSERT_EQ(MV1_TexNoneImagesCreate(), 0);
    EXPECT_GT(s.texNone[0], 0);
    // Two graphs were deleted and two made again, so the count is unchanged.
    EXPECT_EQ(GraphCount(), graphs + 4);
}

}  // namespace
