// The map view drawn into a software screen: tiles, autotiles and fog of a small map read
// by the map loader, against a per-pixel reference composed here straight from the source
// images; the three tile passes with something drawn between them; damaged tile values.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../../mxlib/graphics/graphics_fixture.h"
#include "mxlib/graphics/draw_primitive.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/map_panorama.h"
#include "runtime/map/map_test_fixture.h"
#include "runtime/map/map_tiles.h"
#include "runtime/map/map_view.h"
#include "runtime/presentation/graphic_cache.h"
#include "support/container_growth_limited.h"
#include "support/image_writer.h"

namespace {

using MapTestSupport::kEmpty;

constexpr int32_t kTile = 16;
constexpr int32_t kScreenW = 64;
constexpr int32_t kScreenH = 48;

struct Texel {
    uint32_t rgb;
    bool opaque;
};

// Base tile t (8 per row), pixel (x, y): tile 3 is clear in its left half.
Texel BaseTexel(int32_t t, int32_t x, int32_t y) {
    return {uint32_t(0x100000 * (1 + t) + 0x0800 * x + 0x08 * y + 0x404), !(t == 3 && x < 8)};
}

// Autotile image piece (column, row) of 8 x 8, pixel (x, y); a few pixels are clear.
Texel AutoTexel(int32_t column, int32_t row, int32_t x, int32_t y) {
    return {uint32_t(0xC00000 + 0x100000 * (column & 3) + 0x1800 * row + 0x10 * x + y), !(x == 0 && y == 0)};
}

Texel FogTexel(int32_t x, int32_t y) {
    return {uint32_t(0x2000C0 + 0x0400 * x + 0x02 * y), ((x / 4 + y / 4) & 1) != 0};
}

// A 32-bit TGA of the texels.
template <class F>
std::string TgaImage(int32_t w, int32_t h, F texel) {
    TestSupport::RgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Texel t = texel(x, y);
            image.Set(x, y, (t.rgb & 0xFFFFFF) | (t.opaque ? 0xFF000000u : 0u));
        }
    const TestSupport::DataBytes bytes = TestSupport::EncodeTga32(image);
    return std::string(bytes.begin(), bytes.end());
}

class MapViewPictureTest : public MapTestSupport::MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        TileSize = kTile;
        ScreenWidth = kScreenW;
        ScreenHeight = kScreenH;
        GfxTest::GraphicsStateClear();
        MxLib::EndRequestClear();
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(kScreenW, kScreenH);
        MxLib::GraphicsStateGet().colorBits = 32;
        ASSERT_EQ(MxLib::GraphicsInit(), 0);
        ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
        GraphicCache.ReleaseAllGraphics();
        PutText("Data/base.tga", TgaImage(8 * kTile, 2 * kTile, [](int32_t x, int32_t y) {
                    return BaseTexel((y / kTile) * 8 + x / kTile, x % kTile, y % kTile);
                }));
        PutText("Data/auto.tga", TgaImage(2 * kTile, 5 * kTile,
                                          [](int32_t x, int32_t y) { return AutoTexel(x / 8, y / 8, x % 8, y % 8); }));
        PutText("Data/fog.tga", TgaImage(kScreenW, kScreenH, FogTexel));
        for (int32_t n : {121, 122, 139, 61, 62, 63, 64, 66}) ApplySystemVariable(*store, n, 0);
        ApplySystemVariable(*store, 139, 1);
        ApplySystemVariable(*store, 66, -1);
        ApplySystemVariable(*store, 61, -1);
        ApplySystemVariable(*store, 65, 255);
    }
    void TearDown() override {
        view_.reset();
        GraphicCache.ReleaseAllGraphics();
        GfxTest::GraphicsStateClear();
        MxLib::LibSystemStateGet().initialised = 0;
        MapTest::TearDown();
    }
    static void PutText(const std::string& path, const std::string& bytes) {
        auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
        ASSERT_TRUE(file);
        file->Write(bytes.data(), int64_t(bytes.size()));
    }

    // A 6 x 5 map: base tiles below, autotiles and special chips above.
    void LoadTestMap() {
        std::vector<int32_t> l0(30), l1(30, kEmpty), l2(30, kEmpty);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x) l0[size_t(y * 6 + x)] = (x + 2 * y) % 8;
        l0[2 * 6 + 2] = 9;  // drawn in the characters' row (0x100)
        l0[1 * 6 + 4] = 3;  // half clear on the bottom layer
        l1[1 * 6 + 1] = 203012;
        l1[2 * 6 + 3] = 204444;
        l1[3 * 6 + 0] = 201234;
        l1[3 * 6 + 4] = 10;       // drawn above the characters (0x10)
        l2[1 * 6 + 1] = 3;        // half clear over an autotile
        l2[2 * 6 + 2] = 6;        // above a row chip: held back with it
        l2[3 * 6 + 4] = 5;        // above an upper chip: held back with it
        l2[0 * 6 + 5] = 3300001;  // past the last autotile: nothing
        l2[4 * 6 + 5] = 50000;    // past the base image: nothing
        LoadMap(6, 5, l0, l1, l2);
        cells_[0] = l0;
        cells_[1] = l1;
        cells_[2] = l2;
        map.chipFlags.assign(48, 0);
        map.chipFlags[32 + 9] = 0x100;
        map.chipFlags[32 + 10] = 0x10;
        map.baseImageName = "base.tga";
        map.autotileImageNames.assign(31, std::string());
        map.autotileImageNames[0] = "auto.tga";
        map.animationCounter = 20 * 3;  // tick 3: frame 1 of 2
    }

    // The screen as the tile layers alone compose it at a scroll, layers bottom-up over
    // `under`: `part` 0 the lower pass (up to a row or upper chip), 1 from such a chip up,
    // -1 everything.
    uint32_t ReferenceTiles(int32_t sx, int32_t sy, int32_t scrollX, int32_t scrollY, int32_t part = 0,
                            uint32_t under = 0) const {
        const int32_t px = sx + scrollX, py = sy + scrollY;
        if (px < 0 || py < 0 || px >= 6 * kTile || py >= 5 * kTile) return under;
        const size_t cell = size_t((py / kTile) * 6 + px / kTile);
        const int32_t ix = px % kTile, iy = py % kTile;
        uint32_t colour = under;
        bool held = false;
        for (int layer = 0; layer < 3; ++layer) {
            const int32_t v = cells_[size_t(layer)][cell];
            const int32_t chipClass = v == 9 ? 1 : v == 10 ? 2 : 0;
            if (chipClass > 0) held = true;
            if (held && part == 0) break;
            if (!held && part > 0) continue;
            Texel t{0, false};
            if (v >= 0 && v < 16) {
                t = BaseTexel(v, ix, iy);
            } else if (v / 100000 == 2) {
                const int32_t q = (ix >= 8 ? 1 : 0) + (iy >= 8 ? 2 : 0);
                const int32_t p = AutotileQuarterPieces(v, 2, 3)[size_t(q)];
                t = AutoTexel((p - 1) % 4, (p - 1) / 4, ix % 8, iy % 8);
            }
            if (t.opaque) colour = t.rgb;
        }
        return colour;
    }
    static uint32_t ScreenRgb(int32_t x, int32_t y) {
        const MxLib::MEMIMG& m = MxLib::GraphicsStateGet().mainScreen;
        uint32_t v = 0;
        std::memcpy(&v, m.pixels + y * m.store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    void ClearScreen() { MxLib::FillBoxDraw(0, 0, kScreenW, kScreenH, 0); }

    std::array<std::vector<int32_t>, 3> cells_;
    std::unique_ptr<MapView> view_;
};

TEST_F(MapViewPictureTest, TilesAutotilesAndFogMatchTheReference) {
    LoadTestMap();
    ApplySystemVariable(*store, 62, 8 * 5);  // five pixels a frame
    for (const auto& [scrollX, scrollY] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {21, 13}, {32, 32}}) {
        view_ = std::make_unique<MapView>();
        systemState.customFog = "fog.tga";
        Runtime.fogChanged = 1;
        view_->SetScrollOrigin(scrollX, scrollY);
        map.displayX = 4 * scrollX;
        map.displayY = 4 * scrollY;
        ClearScreen();
        view_->Draw();
        view_->UpdateScroll();
        view_->UpdateScroll();  // the fog moves ten pixels right
        view_->SetScrollOrigin(scrollX, scrollY);
        ClearScreen();
        view_->Draw();
        int mismatches = 0;
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x) {
                uint32_t want = ReferenceTiles(x, y, scrollX, scrollY, -1);
                const Texel fog = FogTexel(((x - 10) % kScreenW + kScreenW) % kScreenW, y);
                if (fog.opaque) want = fog.rgb;
                if (ScreenRgb(x, y) != want && ++mismatches < 5)
                    ADD_FAILURE() << "scroll " << scrollX << "," << scrollY << " pixel " << x << "," << y << ": "
                                  << std::hex << ScreenRgb(x, y) << " want " << want;
            }
        EXPECT_EQ(mismatches, 0);
        // Setting -1 while the view exists drops the custom fog at once.
        ApplySystemVariable(*store, 61, -1);
        EXPECT_EQ(view_->Fog().imageIndex, -1);
        EXPECT_EQ(systemState.customFog, "");
    }
}

Texel CharTexel(int32_t x, int32_t y) {
    return {uint32_t(0x0000F0 + 0x0300 * x + 0x050000 * (y & 31)), (x + y) % 5 != 0};
}

TEST_F(MapViewPictureTest, CharactersOfBothSizesBetweenTilesAndFog) {
    LoadTestMap();
    // Six columns (eight-direction sheets) by four rows of 16 x 16 and of 24 x 32 cells.
    PutText("Data/small.tga", TgaImage(6 * 16, 4 * 16, CharTexel));
    PutText("Data/large.tga", TgaImage(6 * 24, 4 * 32, CharTexel));
    Game_Event& small = AddEvent(1, 0, 0);
    small.graphicName = "small.tga";
    small.direction = 6;
    Game_Event& large = AddEvent(2, 0, 6);
    large.graphicName = "large.tga";
    large.direction = 4;
    large.pattern = 2;
    systemState.customFog = "fog.tga";
    Runtime.fogChanged = 1;
    MapView view;
    view.SetScrollOrigin(0, 0);
    ClearScreen();
    view.Draw();
    std::vector<uint32_t> want(size_t(kScreenW) * kScreenH);
    for (int32_t y = 0; y < kScreenH; ++y)
        for (int32_t x = 0; x < kScreenW; ++x) want[size_t(y * kScreenW + x)] = ReferenceTiles(x, y, 0, 0, -1);
    int spritePixels = 0;
    for (const Game_Event* e : {&map.events[0], &map.events[1]}) {
        const MapView_CharSprite* sprite = e->sprite;
        ASSERT_NE(sprite, nullptr);
        ASSERT_EQ(sprite->cellWidth, e == &map.events[0] ? 16 : 24);
        ASSERT_EQ(sprite->columns, 6);
        const int32_t column = (sprite->cell - 1) % 6, row = (sprite->cell - 1) / 6;
        EXPECT_EQ(row, e->direction / 2 - 1);  // rows by direction: down, left, right, up
        const int32_t left = sprite->screenX - sprite->anchorX, top = sprite->screenY - sprite->anchorY;
        for (int32_t y = 0; y < sprite->cellHeight; ++y)
            for (int32_t x = 0; x < sprite->cellWidth; ++x) {
                const int32_t sx = left + x, sy = top + y;
                if (sx < 0 || sy < 0 || sx >= kScreenW || sy >= kScreenH) continue;
                const Texel t = CharTexel(column * sprite->cellWidth + x, row * sprite->cellHeight + y);
                if (t.opaque) want[size_t(sy * kScreenW + sx)] = t.rgb;
                spritePixels += t.opaque ? 1 : 0;
            }
    }
    EXPECT_GT(spritePixels, 16 * 16 / 2);
    int mismatches = 0;
    for (int32_t y = 0; y < kScreenH; ++y)
        for (int32_t x = 0; x < kScreenW; ++x) {
            uint32_t w = want[size_t(y * kScreenW + x)];
            const Texel fog = FogTexel(x, y);
            if (fog.opaque) w = fog.rgb;
            if (ScreenRgb(x, y) != w && ++mismatches < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << ScreenRgb(x, y) << " want " << w;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(MapViewPictureTest, PassesHoldBackRowAndUpperChips) {
    LoadTestMap();
    map.mapData.info.width = 6;
    MapView_TileLayers tiles(map);
    tiles.scrollX = 8;
    tiles.scrollY = 4;
    Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
    ClearScreen();
    tiles.Draw(0, -1);
    // Everything of the lower pass, nothing of a held cell.
    for (int32_t y = 0; y < kScreenH; ++y)
        for (int32_t x = 0; x < kScreenW; ++x) ASSERT_EQ(ScreenRgb(x, y), ReferenceTiles(x, y, 8, 4)) << x << "," << y;
    // A character drawn now is covered by row chips in their row pass and by upper chips.
    const uint32_t marker = 0x123456;
    MxLib::FillBoxDraw(0, 0, kScreenW, kScreenH, marker);
    ASSERT_EQ(ScreenRgb(0, 0), marker);
    for (int32_t row = 0; row < 5; ++row) tiles.Draw(1, row);
    tiles.Draw(2, -1);
    for (int32_t y = 0; y < kScreenH; ++y)
        for (int32_t x = 0; x < kScreenW; ++x)
            ASSERT_EQ(ScreenRgb(x, y), ReferenceTiles(x, y, 8, 4, 1, marker)) << x << "," << y;
    // The row chip (2, 2) appears only in the pass-1 call of its own row.
    ClearScreen();
    tiles.Draw(0, -1);
    MxLib::FillBoxDraw(0, 0, kScreenW, kScreenH, marker);
    tiles.Draw(1, 1);
    EXPECT_EQ(ScreenRgb(2 * kTile + 3 - 8, 2 * kTile + 3 - 4), marker);
    tiles.Draw(1, 2);
    EXPECT_EQ(ScreenRgb(2 * kTile + 3 - 8, 2 * kTile + 3 - 4), BaseTexel(6, 3, 3).rgb);
}

TEST_F(MapViewPictureTest, LoopingMapShowsItsLastColumnsLeftOfColumnZero) {
    LoadTestMap();
    map.loopX = true;
    MapView_TileLayers tiles(map);
    tiles.scrollX = -5;
    tiles.scrollY = 0;
    Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
    ClearScreen();
    tiles.Draw(0, -1);
    for (int32_t y = 0; y < kScreenH; ++y)
        for (int32_t x = 0; x < kScreenW; ++x) {
            const int32_t px = x - 5 < 0 ? x - 5 + 6 * kTile : x - 5;
            ASSERT_EQ(ScreenRgb(x, y), ReferenceTiles(px, y, 0, 0)) << x << "," << y;
        }
}

// Only the normal drawing mode loads the tile set: the chip-picture mode and a mode of
// neither kind (an event can set 2) load none of it, and draw none of it.
TEST_F(MapViewPictureTest, LeavingTheChipPictureModeLoadsTheTileSetAtTheNextDraw) {
    for (const int32_t mode : {1, 2}) {
        LoadTestMap();
        GraphicCache.ReleaseAllGraphics();
        ApplySystemVariable(*store, 121, mode);
        MapView_TileLayers tiles(map);
        EXPECT_EQ(tiles.baseImageIndex, -1) << mode << ": no tile set";
        EXPECT_EQ(tiles.autotileImageIndexes[0], -1) << mode;
        if (mode != 1) {
            Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
            ClearScreen();
            tiles.Draw(0, -1);
            EXPECT_EQ(tiles.baseImageIndex, -1) << mode << ": not at a draw either";
            EXPECT_EQ(ScreenRgb(3, 3), 0u) << mode;
        }
        ApplySystemVariable(*store, 121, 0);
        Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
        ClearScreen();
        tiles.Draw(0, -1);
        EXPECT_GE(tiles.baseImageIndex, 0) << mode;
        for (int32_t y = 0; y < kScreenH; y += 3)
            for (int32_t x = 0; x < kScreenW; x += 3)
                ASSERT_EQ(ScreenRgb(x, y), ReferenceTiles(x, y, 0, 0)) << mode << ": " << x << "," << y;
    }
}

TEST_F(MapViewPictureTest, ZoomZeroHidesTheTiles) {
    LoadTestMap();
    map.zoom.currentZoom = 0;
    MapView_TileLayers tiles(map);
    ClearScreen();
    Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
    tiles.Draw(0, -1);
    tiles.Draw(2, -1);
    for (int32_t y = 0; y < kScreenH; y += 7)
        for (int32_t x = 0; x < kScreenW; x += 7) ASSERT_EQ(ScreenRgb(x, y), 0u);
}

TEST_F(MapViewPictureTest, ZoomedTilesStretchAboutTheCentre) {
    LoadTestMap();
    ApplySystemVariable(*store, 139, 1);
    map.zoom.currentZoom = 200;
    map.zoom.currentX = 0;
    map.zoom.currentY = 0;
    MapView_TileLayers tiles(map);
    Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
    ClearScreen();
    tiles.Draw(0, -1);
    // Twice the size from the top-left corner: screen pixel (x, y) shows map pixel (x / 2, y / 2).
    for (int32_t y = 0; y < kScreenH; ++y)
        for (int32_t x = 0; x < kScreenW; ++x)
            ASSERT_EQ(ScreenRgb(x, y), ReferenceTiles(x / 2, y / 2, 0, 0)) << x << "," << y;
}

// A zoom centre far right on a looping map puts the range's columns past the 200 of a table
// row: every one of them is still drawn.
TEST_F(MapViewPictureTest, ZoomedFarRightOnALoopingMapDrawsEveryColumn) {
    struct Case {
        const char* what;
        int32_t centreX;
    };
    const Case cases[] = {
        {"every column past the table's 200", 6400},
        {"the range across the table's end", 6352},
        {"the range inside the table", 64},
    };
    LoadTestMap();
    map.loopX = true;
    map.zoom.currentZoom = 200;
    map.zoom.currentY = 0;
    for (const Case& c : cases) {
        map.zoom.currentX = c.centreX;
        MapView_TileLayers tiles(map);
        Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
        ClearScreen();
        tiles.Draw(0, -1);
        // Screen pixel x shows map pixel (x + centre) / 2, wrapped into the map.
        int mismatches = 0;
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x) {
                const uint32_t want = ReferenceTiles((x + c.centreX) / 2 % (6 * kTile), y / 2, 0, 0);
                if (ScreenRgb(x, y) != want && ++mismatches < 5)
                    ADD_FAILURE() << c.what << ": pixel " << x << "," << y << ": " << std::hex << ScreenRgb(x, y)
                                  << " want " << want;
            }
        EXPECT_EQ(mismatches, 0) << c.what;
    }
}

// Range mode 0 on a screen wider than a table row of 200 tiles: the rows widen and every
// column is drawn; when the wider rows cannot be had, the columns past 199 are left out.
TEST_F(MapViewPictureTest, AScreenWiderThanATableRowDrawsEveryColumn) {
    constexpr int32_t kWide = 210 * kTile;
    GfxTest::GraphicsStateClear();
    MxLib::MainScreenSizeSet(kWide, kTile);
    MxLib::GraphicsStateGet().colorBits = 32;
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
    ScreenWidth = kWide;
    ScreenHeight = kTile;
    ApplySystemVariable(*store, 139, 0);
    LoadTestMap();
    map.loopX = true;
    for (const bool roomy : {true, false}) {
        MapView_TileLayers tiles(map);
        TestSupport::ContainerGrowthLimited limited;
        if (!roomy) limited.Limit(size_t(MapView_TileLayers::kTableSide) * MapView_TileLayers::kTableSide * 4);
        Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
        MxLib::FillBoxDraw(0, 0, kWide, kTile, 0);
        tiles.Draw(0, -1);
        EXPECT_EQ(tiles.Range().columnEnd, roomy ? 212 : 199);
        int mismatches = 0;
        for (int32_t y = 0; y < kTile; ++y)
            for (int32_t x = 0; x < kWide; ++x) {
                const uint32_t want = roomy || x < 199 * kTile ? ReferenceTiles(x % (6 * kTile), y, 0, 0) : 0;
                if (ScreenRgb(x, y) != want && ++mismatches < 5)
                    ADD_FAILURE() << (roomy ? "wide rows" : "no room") << ": pixel " << x << "," << y << ": "
                                  << std::hex << ScreenRgb(x, y) << " want " << want;
            }
        EXPECT_EQ(mismatches, 0) << roomy;
    }
}

TEST_F(MapViewPictureTest, LayerSettingsLoadingAndReports) {
    LoadTestMap();
    PutText("Data/small_fog.tga", TgaImage(kScreenW, kScreenH - 1, FogTexel));
    MapView view;
    const int32_t entries = GraphicCache.EntryCount();
    // Setting -1: nothing loaded, nothing drawn.
    view.Draw();
    EXPECT_EQ(GraphicCache.EntryCount(), entries);
    EXPECT_EQ(view.Fog().imageIndex, -1);
    // A screen-sized custom image is taken without a report; one pixel lower is reported
    // and used all the same.
    systemState.customFog = "fog.tga";
    Runtime.fogChanged = 1;
    view.Draw();
    EXPECT_TRUE(Errors().empty());
    EXPECT_GE(view.Fog().imageIndex, 0);
    EXPECT_EQ(ReadSystemValue(*store, 61), -2);
    EXPECT_EQ(Runtime.fogChanged, 0);
    systemState.customFog = "small_fog.tga";
    Runtime.fogChanged = 1;
    view.Draw();
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("64"), std::string::npos);
    EXPECT_NE(Errors()[0].title.find("47"), std::string::npos);
    EXPECT_EQ(Errors()[0].message, "small_fog.tga");
    EXPECT_EQ(view.Fog().imageHeight, kScreenH - 1);
    // A missing image is reported once and leaves the layer undrawn.
    systemState.customFog = "missing.tga\n8\n0\n0";
    Runtime.fogChanged = 1;
    Errors().clear();
    view.Draw();
    view.Draw();
    EXPECT_EQ(view.Fog().imageIndex, -1);
    size_t fogReports = 0;
    for (const auto& e : Errors().Read()) fogReports += e.message == "missing.tga" ? 1 : 0;
    EXPECT_EQ(fogReports, 1u);
    EXPECT_EQ(ReadSystemValue(*store, 62), 8);
}

TEST_F(MapViewPictureTest, OwnSpeedPerFrameStep) {
    LoadTestMap();
    MapView view;
    const int32_t savedStep = FrameStep;
    FrameStep = 2;
    systemState.customPanorama = "fog.tga";
    systemState.customFog = "fog.tga";
    Runtime.panoramaChanged = Runtime.fogChanged = 1;
    view.Draw();
    ApplySystemVariable(*store, 67, 1);
    ApplySystemVariable(*store, 62, 1);
    view.UpdateScroll();
    // The panorama multiplies its speed by the frame step, the fog divides by it.
    EXPECT_EQ(view.Panorama().scroll.offsetX, 2);
    EXPECT_EQ(view.Fog().scroll.offsetX, 0);
    ApplySystemVariable(*store, 62, 5);
    view.UpdateScroll();
    EXPECT_EQ(view.Panorama().scroll.offsetX, 4);
    EXPECT_EQ(view.Fog().scroll.offsetX, 2);
    FrameStep = savedStep;
}

TEST_F(MapViewPictureTest, LayerSettingsLiveInTheSystemStateAndANewNumberAppliesAtOnce) {
    LoadTestMap();
    // System database type 13: file name, x speed, y speed, parallax divisor.
    Game_DbType layers;
    layers.fieldCodes = {2000, 1000, 1001, 1002};
    Game_DbData entry;
    entry.ints = {0, 0, 0};
    entry.strings = {""};
    layers.data.assign(2, entry);
    layers.data[1].strings[0] = "fog.tga";
    layers.data[1].ints = {24, -8, 3};
    if (system.types.size() < 14) system.types.resize(14);
    system.types[13] = layers;
    auto view = std::make_unique<MapView>();
    // A panorama number written by an event is taken into use before any draw: the image,
    // the speeds and the divisor land in the system state, where the values read them.
    ApplySystemVariable(*store, 66, 1);
    EXPECT_EQ(view->Panorama().appliedSetting, 1);
    EXPECT_GE(view->Panorama().imageIndex, 0);
    EXPECT_EQ(systemState.panoramaNumber, 1);
    EXPECT_EQ(systemState.panoramaScrollX, 24);
    EXPECT_EQ(ReadSystemValue(*store, 68), -8);
    EXPECT_EQ(systemState.panoramaThird, 3);
    EXPECT_EQ(systemState.customPanorama, "fog.tga");
    // The fog likewise; the panorama keeps its own.
    ApplySystemVariable(*store, 61, 1);
    EXPECT_EQ(view->Fog().appliedSetting, 1);
    EXPECT_EQ(systemState.fogScrollX, 24);
    EXPECT_EQ(systemState.fogThird, 3);
    ApplySystemVariable(*store, 64, 2);
    ApplySystemVariable(*store, 65, 90);
    EXPECT_EQ(systemState.fogBlend, 2);
    EXPECT_EQ(systemState.fogOpacity, 90);
    // Writes of the other values change only the value, never the applied image.
    ApplySystemVariable(*store, 67, 5);
    EXPECT_EQ(systemState.panoramaScrollX, 5);
    EXPECT_EQ(view->Panorama().appliedSetting, 1);
    // Without a map view a write is only kept; the next view draws no panorama.
    view.reset();
    ApplySystemVariable(*store, 66, -1);
    EXPECT_EQ(systemState.customPanorama, "fog.tga");
    MapView next;
    next.Draw();
    EXPECT_EQ(next.Panorama().imageIndex, -1);
}

// What the screen and the draw mode were when the map view asked for a picture class.
struct PictureCall {
    int numberClass;
    uint32_t pixel;  // at (kProbeX, kProbeY)
    int32_t drawMode;
};
std::vector<PictureCall> g_pictureCalls;
constexpr int32_t kProbeX = 40, kProbeY = 30;  // the panorama is opaque there

TEST_F(MapViewPictureTest, PictureClassesFollowThePanoramaAndTheLowerTiles) {
    LoadTestMap();
    systemState.customPanorama = "fog.tga";
    Runtime.panoramaChanged = 1;
    basic.byteSettings.resize(19);
    basic.byteSettings[18] = 3;
    g_pictureCalls.clear();
    CharSpriteHooks().drawPictures = [](int numberClass) {
        g_pictureCalls.push_back({numberClass, ScreenRgb(kProbeX, kProbeY), MxLib::DrawSettingsGet().drawMode});
    };
    MapView view;
    view.SetScrollOrigin(0, 0);
    ClearScreen();
    view.Draw();
    CharSpriteHooks().drawPictures = nullptr;
    // The panorama alone, as its own draw leaves the probe.
    ClearScreen();
    view.Panorama().Draw();
    const uint32_t panorama = ScreenRgb(kProbeX, kProbeY);
    ASSERT_NE(panorama, 0u);
    // Class -2 right over the panorama, before any tile; class -1 over the lower tiles, in
    // the basic data's draw mode.
    ASSERT_EQ(g_pictureCalls.size(), 2u);
    EXPECT_EQ(g_pictureCalls[0].numberClass, -2);
    EXPECT_EQ(g_pictureCalls[0].pixel, panorama);
    EXPECT_EQ(g_pictureCalls[1].numberClass, -1);
    EXPECT_EQ(g_pictureCalls[1].pixel, ReferenceTiles(kProbeX, kProbeY, 0, 0, 0, panorama));
    EXPECT_NE(g_pictureCalls[1].pixel, g_pictureCalls[0].pixel);
    EXPECT_EQ(g_pictureCalls[1].drawMode, 3);
}

int g_mapViewExitCode = 0;

TEST_F(MapViewPictureTest, NegativeBaseTileIsFatalAndHugeValuesDrawNothing) {
    LoadTestMap();
    // Values that name no chip or reach far past the tables: nothing drawn, nothing read.
    for (int32_t value : {3300000, 2147483647, 99999, 3299999}) {
        map.mapData.layers[size_t((2 * 6 + 0) * 5 + 0)] = value;
        MapView_TileLayers tiles(map);
        Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
        tiles.Draw(0, -1);
        tiles.Draw(2, -1);
    }
    EXPECT_TRUE(Errors().empty());
    g_mapViewExitCode = 0;
    SetFatalExitHook([](int code) { g_mapViewExitCode = code; });
    map.mapData.layers[size_t((2 * 6 + 0) * 5 + 0)] = -40;
    MapView_TileLayers tiles(map);
    Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
    tiles.Draw(0, -1);
    SetFatalExitHook(nullptr);
    EXPECT_EQ(g_mapViewExitCode, 1);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].location.find("-40"), std::string::npos);
}

// A value past the last autotile draws nothing, yet the chip its number names still holds the
// cell back: chip 42 is base chip 10, drawn above the characters, so what lies over it waits.
TEST_F(MapViewPictureTest, AValuePastTheAutotilesHoldsItsCellBackByItsChipsClass) {
    LoadTestMap();
    map.mapData.layers[size_t((1 * 6 + 0) * 5 + 0)] = 4300000;
    map.mapData.layers[size_t((2 * 6 + 0) * 5 + 0)] = 5;
    MapView_TileLayers tiles(map);
    Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
    ClearScreen();
    tiles.Draw(0, -1);
    EXPECT_EQ(ScreenRgb(3, 3), BaseTexel(0, 3, 3).rgb) << "held back in the lower pass";
    tiles.Draw(2, -1);
    EXPECT_EQ(ScreenRgb(3, 3), BaseTexel(5, 3, 3).rgb) << "drawn with the upper chips";
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MapViewPictureTest, WrongImageSizesWarnAndStillDraw) {
    PutText("Data/narrow.tga",
            TgaImage(7 * kTile, kTile, [](int32_t x, int32_t y) { return BaseTexel(0, x % kTile, y); }));
    PutText("Data/small.tga",
            TgaImage(kTile, 2 * kTile, [](int32_t x, int32_t y) { return AutoTexel(0, 0, x % 8, y % 8); }));
    LoadTestMap();
    map.baseImageName = "narrow.tga";
    map.autotileImageNames[0] = "small.tga";
    MapView_TileLayers tiles(map);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_NE(Errors()[0].title.find("128"), std::string::npos);
    EXPECT_NE(Errors()[0].title.find("112"), std::string::npos);
    EXPECT_NE(Errors()[1].title.find("small.tga"), std::string::npos);
    EXPECT_EQ(tiles.autotileFrames[0], 1);
    Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
    ClearScreen();
    tiles.Draw(0, -1);
    EXPECT_EQ(ScreenRgb(0, 0), BaseTexel(0, 0, 0).rgb);
}

}  // namespace
