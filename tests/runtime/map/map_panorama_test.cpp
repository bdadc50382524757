// Panorama and fog arithmetic: the parallax scroll with its wrap, the four wrap-around
// pieces, and the custom text; the layers' error boxes.
#include <gtest/gtest.h>

#include <vector>

#include "map_test_fixture.h"
#include "mxlib/graphics/draw_settings.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/map_panorama.h"
#include "runtime/map/map_tiles.h"
#include "runtime/presentation/graphic_test_support.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_main.h"
#include "support/container_growth_limited.h"
#include "support/largest_allocation.h"

namespace {

struct ScrollStep {
    int32_t stepX, stepY, divisor, displayX, displayY, shakeX, shakeY;
    int32_t offsetX, offsetY;  // expected after the step
};

TEST(MapPanoramaScroll, OwnSpeedWrapsAndAccumulatorsStayBounded) {
    MapView_LayerScroll s;
    // A 100 x 50 image moving one pixel (8 eighths) right and half a pixel down per frame.
    for (int frame = 1; frame <= 250; ++frame) {
        s.Advance(8, 4, 0, 0, 0, 0, 0, 100, 50);
        EXPECT_EQ(s.offsetX, (8 * frame) % 800) << frame;
        EXPECT_EQ(s.offsetY, (4 * frame) % 400) << frame;
        EXPECT_GE(s.accumX, -800);
        EXPECT_LE(s.accumX, 800);
        EXPECT_GE(s.accumY, -400);
        EXPECT_LE(s.accumY, 400);
    }
}

TEST(MapPanoramaScroll, ParallaxTable) {
    // One frame from rest for a 100 x 50 image; the display origin counts quarter pixels.
    const ScrollStep cases[] = {
        // Divisor 0: fixed on the screen whatever the map's scroll.
        {0, 0, 0, 4 * 37, 4 * 11, 0, 0, 0, 0},
        // Divisor 1: moves with the map, opposite to its scroll (37 px left = 37 px of 100).
        {0, 0, 1, 4 * 37, 4 * 11, 0, 0, 8 * 63, 8 * 39},
        // Divisor 2: half the map's scroll (18.5 px left).
        {0, 0, 2, 4 * 37, 4 * 11, 0, 0, 8 * 100 - 148, 8 * 50 - 44},
        // A scroll larger than the image wraps.
        {0, 0, 1, 4 * 250, 0, 0, 0, 8 * 50, 0},
        // The shake offsets are added as they stand.
        {0, 0, 0, 0, 0, 3, 5, 3, 5},
        // Negative own speeds wrap from the far edge.
        {-8, -8, 0, 0, 0, 0, 0, 8 * 99, 8 * 49},
    };
    for (const ScrollStep& c : cases) {
        MapView_LayerScroll s;
        s.Advance(c.stepX, c.stepY, c.divisor, c.displayX, c.displayY, c.shakeX, c.shakeY, 100, 50);
        EXPECT_EQ(s.offsetX, c.offsetX) << c.divisor << " " << c.displayX;
        EXPECT_EQ(s.offsetY, c.offsetY) << c.divisor << " " << c.displayY;
    }
}

TEST(MapPanoramaScroll, KeepsItsPlaceRelativeToTheMapOverManyFrames) {
    MapView_LayerScroll s;
    for (int32_t px = 0; px < 700; px += 7) {
        s.Advance(0, 0, 1, 4 * px, 4 * px / 2, 0, 0, 100, 50);
        EXPECT_EQ(s.offsetX, ((-8 * px) % 800 + 800) % 800) << px;
        EXPECT_EQ(s.offsetY, ((-4 * px) % 400 + 400) % 400) << px;
    }
}

TEST(MapPanoramaScroll, WrapPiecesCoverTheImageOnce) {
    for (const auto& [sx, sy] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {30, 20}, {99, 49}, {1, 0}}) {
        MapView_WrapPiece pieces[4];
        PanoramaWrapPieces(sx, sy, 100, 50, pieces);
        std::vector<int> covered(100 * 50, 0), sourced(100 * 50, 0);
        for (const MapView_WrapPiece& p : pieces) {
            ASSERT_GE(p.width, 0);
            ASSERT_GE(p.height, 0);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    ++covered[size_t((p.destY + y) * 100 + p.destX + x)];
                    ++sourced[size_t((p.srcY + y) * 100 + p.srcX + x)];
                    // The image's origin lands at (sx, sy), wrapping around.
                    EXPECT_EQ((p.srcX + x + sx) % 100, p.destX + x);
                    EXPECT_EQ((p.srcY + y + sy) % 50, p.destY + y);
                }
        }
        for (size_t i = 0; i < covered.size(); ++i) {
            ASSERT_EQ(covered[i], 1) << sx << "," << sy << " at " << i;
            ASSERT_EQ(sourced[i], 1) << sx << "," << sy << " at " << i;
        }
    }
}

TEST(MapPanoramaText, CustomTextLines) {
    struct Case {
        const char* text;
        MapView_CustomText out;
    };
    const Case cases[] = {
        {"Fog/a.png", {"Fog/a.png", 1, 2, 3, false}},
        {"a.png\r\n5", {"a.png", 5, 2, 3, true}},
        {"a.png\n5\n-6", {"a.png", 5, -6, 3, true}},
        {"a.png\n5\n-6\n4", {"a.png", 5, -6, 4, true}},
        {"a.png\n0\n0\n5000", {"a.png", 0, 0, 999, true}},
        {"a.png\n0\n0\n-5000\nrest", {"a.png", 0, 0, -999, true}},
        {"\n7", {"", 7, 2, 3, true}},
    };
    for (const Case& c : cases) {
        const MapView_CustomText t = ParseLayerCustomText(c.text, 1, 2, 3);
        EXPECT_EQ(t.fileName, c.out.fileName) << c.text;
        EXPECT_EQ(t.speedX, c.out.speedX) << c.text;
        EXPECT_EQ(t.speedY, c.out.speedY) << c.text;
        EXPECT_EQ(t.divisor, c.out.divisor) << c.text;
        EXPECT_EQ(t.hasLines, c.out.hasLines) << c.text;
    }
}

// The lines after the name are read as the map set-up reads its numbers: all white space
// (blank, tab, line feed, vertical tab, form feed, carriage return) before the sign, so the
// rest after a blank line is the divisor; a "\r" counts as removed even inside a number.
TEST(MapPanoramaText, TheRestAfterABlankLineIsTheDivisor) {
    struct Case {
        const char* text;
        int32_t x, y, divisor;
    };
    const Case cases[] = {
        {"a.png\n1\n2\n\n4", 1, 2, 4},
        {"a.png\n\v5\n\f-6\n\r\n\t4", 5, -6, 4},
        {"a.png\r\n1\r\n2\r\n\r\n 4\r\n", 1, 2, 4},
        {"a.png\n1\r2\n-\r3\n\n\n-7x", 12, -3, -7},
        {"a.png\n\n\n4", 0, 0, 4},  // a blank speed line is 0: lines end at their "\n"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const MapView_CustomText t = ParseLayerCustomText(c.text, 1, 2, 3);
        EXPECT_EQ(t.fileName, "a.png");
        EXPECT_EQ(t.speedX, c.x);
        EXPECT_EQ(t.speedY, c.y);
        EXPECT_EQ(t.divisor, c.divisor);
    }
}

}  // namespace

namespace {

// The panorama's and the fog's boxes write pending save-slot changes first, as every box of
// the map does: one write for each box shown (the graphic cache's own box for a missing file
// included).
class MapImageLayerBoxTest : public MapTestSupport::MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        ScreenWidth = 160;
        ScreenHeight = 120;
        GraphicTestSupport::StartSoftScreen(160, 120);
        flushes = 0;
        ErrorBoxHooksInstalled().flushPendingSaveWrites = [] { ++flushes; };
        GraphicTestSupport::WritePng("Data/small.png", 40, 30, [](int, int) { return 0xFF00FF00u; });
    }
    void TearDown() override {
        GraphicTestSupport::StopSoftScreen();
        MapTest::TearDown();
    }
    static inline int flushes = 0;
};

TEST_F(MapImageLayerBoxTest, EveryBoxWritesPendingSavesFirst) {
    MapView_Panorama panorama;
    MapView_Fog fog;
    struct Row {
        const char* what;
        bool fog;
        int32_t setting;
        const char* text;
        bool load;  // LoadImage, else ApplySettings
    };
    const Row rows[] = {
        {"a missing panorama named", false, -2, "missing.png", false},
        {"a missing fog named", true, -2, "missing.png", false},
        {"a missing panorama loaded", false, -2, "missing.png", true},
        {"a missing fog loaded", true, -2, "missing.png", true},
        {"a panorama smaller than the screen", false, -2, "small.png", true},
        {"a fog smaller than the screen", true, -2, "small.png", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Errors().clear();
        flushes = 0;
        (row.fog ? systemState.fogNumber : systemState.panoramaNumber) = row.setting;
        (row.fog ? systemState.customFog : systemState.customPanorama) = row.text;
        MapView_ImageLayer& layer = row.fog ? static_cast<MapView_ImageLayer&>(fog) : panorama;
        if (row.load)
            layer.LoadImage();
        else
            layer.ApplySettings();
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(flushes, int(Errors().size()));
    }
    // The tile set's images: a base image of the wrong width and an autotile too small.
    Errors().clear();
    flushes = 0;
    map.baseImageName = "small.png";
    map.autotileImageNames[0] = "small.png";
    MapView_TileLayers tiles(map);
    tiles.CheckTilesetImages();
    ASSERT_GE(Errors().size(), 2u);
    EXPECT_EQ(flushes, int(Errors().size()));
}

// An event's text of several lines with setting -2 shows its first line's image and keeps
// the speeds and divisor its other lines give.
TEST_F(MapImageLayerBoxTest, ATextOfLinesAppliedAsSettingMinusTwoKeepsItsSpeeds) {
    GraphicTestSupport::WritePng("Data/big.png", 160, 120, [](int, int) { return 0xFF00FF00u; });
    for (const bool fog : {false, true}) {
        SCOPED_TRACE(fog ? "fog" : "panorama");
        Errors().clear();
        MapView_Panorama panorama;
        MapView_Fog fogLayer;
        MapView_ImageLayer& layer = fog ? static_cast<MapView_ImageLayer&>(fogLayer) : panorama;
        (fog ? systemState.fogNumber : systemState.panoramaNumber) = -2;
        (fog ? systemState.customFog : systemState.customPanorama) = "big.png\n3\n-2\n4";
        layer.ApplySettings();
        layer.LoadImage();
        EXPECT_TRUE(Errors().empty());
        EXPECT_NE(layer.imageIndex, -1);
        EXPECT_EQ(fog ? systemState.customFog : systemState.customPanorama, "big.png");
        EXPECT_EQ(fog ? systemState.fogScrollX : systemState.panoramaScrollX, 3);
        EXPECT_EQ(fog ? systemState.fogScrollY : systemState.panoramaScrollY, -2);
        EXPECT_EQ(fog ? systemState.fogThird : systemState.panoramaThird, 4);
    }
}

// A custom text without lines names the file with its escape spans turned into text codes
// and stays as the event wrote it; a text with lines gives way to its first line so converted.
TEST_F(MapImageLayerBoxTest, OnlyATextOfLinesIsReplacedByItsFileName) {
    GraphicTestSupport::WritePng("Data/big.png", 160, 120, [](int, int) { return 0xFF00FF00u; });
    // An icon span, which the conversion drops: both texts name "big.png".
    const std::string icon("\x01\x05\x16\x0e\x0e\x11", 6);
    struct Case {
        const char* what;
        std::string text, kept;
    };
    const Case cases[] = {
        {"a bare name", "big" + icon + ".png", "big" + icon + ".png"},
        {"a name of lines", "big" + icon + ".png\n3", "big.png"},
    };
    for (const bool fog : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fog ? "fog, " : "panorama, ") + c.what);
            Errors().clear();
            MapView_Panorama panorama;
            MapView_Fog fogLayer;
            MapView_ImageLayer& layer = fog ? static_cast<MapView_ImageLayer&>(fogLayer) : panorama;
            std::string& custom = fog ? systemState.customFog : systemState.customPanorama;
            custom = c.text;
            layer.LoadImage();
            EXPECT_TRUE(Errors().empty());
            EXPECT_NE(layer.imageIndex, -1);
            EXPECT_EQ(custom, c.kept);
            EXPECT_EQ(fog ? systemState.fogNumber : systemState.panoramaNumber, -2);
        }
}

// Any event can write the custom text, as long as it likes. Only its first line, the file
// name, is copied: a name the memory cannot hold fails the load as a missing image does (its
// box, no image), and a text long only after its name loads without a copy of its size.
TEST_F(MapImageLayerBoxTest, ACustomTextTheMemoryCannotCopyFailsTheLoad) {
    constexpr size_t kLimit = 64 << 10;
    GraphicTestSupport::WritePng("Data/big.png", 160, 120, [](int, int) { return 0xFF00FF00u; });
    const std::string longName = std::string(2 * kLimit, 'p') + ".png";
    struct Text {
        const char* what;
        std::string text;
        bool fits;
    };
    const Text texts[] = {
        {"a long name with lines", longName + "\n3\n-2\n4", false},
        {"a long name alone", longName, false},
        {"long lines after the name",
         "big.png\n3\n" + std::string(2 * kLimit, ' ') + "-2\n" + std::string(2 * kLimit, '\r') + "4", true},
    };
    for (const bool fog : {false, true}) {
        for (const bool load : {false, true}) {
            for (const Text& t : texts) {
                SCOPED_TRACE(std::string(fog ? "fog, " : "panorama, ") + (load ? "LoadImage, " : "ApplySettings, ") +
                             t.what);
                Errors().clear();
                MapView_Panorama panorama;
                MapView_Fog fogLayer;
                MapView_ImageLayer& layer = fog ? static_cast<MapView_ImageLayer&>(fogLayer) : panorama;
                (fog ? systemState.fogNumber : systemState.panoramaNumber) = -2;
                std::string& custom = fog ? systemState.customFog : systemState.customPanorama;
                custom = t.text;
                TestSupport::LargestAllocationWatch watch;
                {
                    TestSupport::ContainerGrowthLimited limited(kLimit);
                    if (load)
                        layer.LoadImage();
                    else
                        layer.ApplySettings();
                }
                if (TestSupport::LargestAllocationWatch::Sees()) {
                    EXPECT_LT(watch.Largest(), kLimit) << "no copy of the text";
                }
                const auto shown = Errors().Read();
                if (t.fits) {
                    EXPECT_TRUE(shown.empty());
                    EXPECT_NE(layer.imageIndex, -1);
                    if (load) {
                        EXPECT_EQ(custom, "big.png");
                        EXPECT_EQ(fog ? systemState.fogScrollY : systemState.panoramaScrollY, -2);
                        EXPECT_EQ(fog ? systemState.fogThird : systemState.panoramaThird, 4);
                    }
                    continue;
                }
                ASSERT_EQ(shown.size(), 1u);
                const std::string title = load ? (fog ? "フォグ画像が変更されましたが、以下の画像はありません！"
                                                      : "遠景画像が変更されましたが、以下の画像はありません！")
                                               : (fog ? "フォグ画像-2番に変更されましたが、画像がありません！"
                                                      : "遠景画像-2番に変更されましたが、画像がありません！");
                EXPECT_EQ(shown[0].title, title);
                EXPECT_EQ(layer.imageIndex, -1);
            }
        }
    }
}

// A numbered layer's file name in the system database is as long as an event wrote it: a name
// the memory cannot copy fails as a missing image does, with no copy of its size made.
TEST_F(MapImageLayerBoxTest, ANumberedLayersNameTheMemoryCannotCopyFailsTheLoad) {
    constexpr size_t kLimit = 64 << 10;
    Game_DbType layers;
    layers.fieldCodes = {2000, 1000, 1001, 1002};
    Game_DbData entry;
    entry.ints = {0, 0, 0};
    entry.strings = {std::string(2 * kLimit, 'p') + ".png"};
    layers.data.assign(2, entry);
    layers.data[0].strings[0] = "small.png";
    if (system.types.size() < 14) system.types.resize(14);
    system.types[13] = layers;
    for (const int32_t number : {1, 0}) {
        SCOPED_TRACE(number);
        Errors().clear();
        MapView_Panorama panorama;
        systemState.panoramaNumber = number;
        TestSupport::LargestAllocationWatch watch;
        {
            TestSupport::ContainerGrowthLimited limited(kLimit);
            panorama.ApplySettings();
        }
        if (TestSupport::LargestAllocationWatch::Sees()) {
            EXPECT_LT(watch.Largest(), kLimit) << "no copy of the name";
        }
        const auto shown = Errors().Read();
        if (number == 0) {
            EXPECT_TRUE(shown.empty());
            EXPECT_NE(panorama.imageIndex, -1);
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "遠景画像1番に変更されましたが、画像がありません！");
        EXPECT_EQ(panorama.imageIndex, -1);
    }
}

// Speeds that events write reach the ends of 32 bits; multiplied by the frame step, the
// panorama's step passes them. Frame after frame the layer stands where the whole steps
// bring it: n steps from rest, modulo the image's width and height in eighths.
TEST_F(MapImageLayerBoxTest, SpeedsNearTheEndsOfThirtyTwoBitsScrollByTheirWholeSteps) {
    GraphicTestSupport::WritePng("Data/big.png", 160, 120, [](int, int) { return 0xFF00FF00u; });
    const int32_t keptStep = FrameStep;
    struct Case {
        int32_t speed, step;
    };
    const Case cases[] = {{1 << 30, 2}, {-(1 << 30), 2}, {INT32_MAX, 3}, {INT32_MIN, 2}, {INT32_MIN + 1, 60}};
    for (const bool fog : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fog ? "fog " : "panorama ") + std::to_string(c.speed) + " at step " +
                         std::to_string(c.step));
            FrameStep = c.step;
            MapView_Panorama panorama;
            MapView_Fog fogLayer;
            MapView_ImageLayer& layer = fog ? static_cast<MapView_ImageLayer&>(fogLayer) : panorama;
            (fog ? systemState.fogNumber : systemState.panoramaNumber) = -2;
            (fog ? systemState.customFog : systemState.customPanorama) = "big.png";
            layer.LoadImage();
            ASSERT_NE(layer.imageIndex, -1);
            (fog ? systemState.fogScrollX : systemState.panoramaScrollX) = c.speed;
            (fog ? systemState.fogScrollY : systemState.panoramaScrollY) = c.speed;
            const int64_t perFrame = fog ? int64_t(c.speed) / c.step : int64_t(c.speed) * c.step;
            const auto wrapped = [](int64_t v, int64_t m) { return ((v % m) + m) % m; };
            for (int64_t n = 1; n <= 6; ++n) {
                layer.UpdateScroll();
                EXPECT_EQ(layer.scroll.offsetX, wrapped(n * perFrame, 8 * 160)) << n;
                EXPECT_EQ(layer.scroll.offsetY, wrapped(n * perFrame, 8 * 120)) << n;
            }
        }
    }
    FrameStep = keptStep;
}

// The fog's opacity stops 255 minus Game.ini's "SoftModeFlag" short of opaque, whatever the
// digit; the panorama blends as in software rendering only at 1, which alone selects it.
TEST_F(MapImageLayerBoxTest, ASoftModeFlagLimitsTheFogAndOnlyOneSoftensThePanorama) {
    GraphicTestSupport::WritePng("Data/big.png", 160, 120, [](int, int) { return 0xFF00FF00u; });
    const int32_t kept = IniSettings.softModeFlag;
    const MapView_CharSpriteHooks keptHooks = CharSpriteHooks();
    for (const char* line : {"SoftModeFlag=0", "SoftModeFlag=1", "SoftModeFlag=2", "SoftModeFlag=9"}) {
        SCOPED_TRACE(line);
        const int32_t flag = ParseGameIniText(line).softModeFlag;
        IniSettings.softModeFlag = flag;
        InstallCharSpriteHooks();
        for (const bool fog : {false, true}) {
            MapView_Panorama panorama;
            MapView_Fog fogLayer;
            MapView_ImageLayer& layer = fog ? static_cast<MapView_ImageLayer&>(fogLayer) : panorama;
            (fog ? systemState.fogNumber : systemState.panoramaNumber) = -2;
            (fog ? systemState.customFog : systemState.customPanorama) = "big.png";
            systemState.fogBlend = 0;
            systemState.fogOpacity = 255;
            layer.LoadImage();
            ASSERT_NE(layer.imageIndex, -1);
            layer.Draw();
            int mode = -1, param = -1;
            MxLib::BlendModeGet(&mode, &param);
            if (fog) {
                EXPECT_EQ(mode, 1);
                EXPECT_EQ(param, 255 - flag);
            } else {
                EXPECT_EQ(mode, flag == 1 ? 1 : 0);
                EXPECT_EQ(param, flag == 1 ? 254 : 255);
            }
        }
    }
    CharSpriteHooks() = keptHooks;
    IniSettings.softModeFlag = kept;
}

// The zoomed draw raises an offset of 4 .. 7 eighths (under one pixel, half or more) to a
// whole pixel and keeps it; other offsets are drawn from their whole pixels as they stand.
using MapImageLayerDrawTest = MapImageLayerBoxTest;

TEST_F(MapImageLayerDrawTest, ZoomedDrawRaisesOnlyAnOffsetUnderOnePixel) {
    GraphicTestSupport::WritePng("Data/big.png", 160, 120, [](int, int) { return 0xFF00FF00u; });
    MapView_Panorama panorama;
    systemState.panoramaNumber = -2;
    systemState.customPanorama = "big.png";
    panorama.LoadImage();
    ASSERT_NE(panorama.imageIndex, -1);
    struct Row {
        int32_t zoom, offset, stored;
    };
    const Row rows[] = {{200, 0, 0},     {200, 3, 3},     {200, 4, 8},     {200, 7, 8},   {200, 8, 8},
                        {200, 12, 12},   {200, 100, 100}, {200, 103, 103}, {50, 5, 8},    {100, 5, 5},
                        {100, 100, 100}, {200, 1279, 1279}};
    for (const Row& row : rows) {
        map.zoom.currentZoom = row.zoom;
        panorama.scroll.offsetX = row.offset;
        panorama.scroll.offsetY = row.offset % 960;
        panorama.Draw();
        EXPECT_EQ(panorama.scroll.offsetX, row.stored) << row.zoom << " " << row.offset;
        EXPECT_EQ(panorama.scroll.offsetY, row.stored % 960) << row.zoom << " " << row.offset;
    }
    map.zoom.currentZoom = 100;
}

}  // namespace
