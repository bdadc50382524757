// The tile layers' chip-picture mode drawn into a software screen: pictures from the map
// image settings with offsets and animation frames, against a reference painted here
// straight from the source images; the next-column table's rebuilds and skips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxlib/graphics/draw_primitive.h"
#include "runtime/map/map_image_settings.h"
#include "runtime/map/map_test_fixture.h"
#include "runtime/map/map_tiles.h"
#include "runtime/presentation/graphic_cache.h"
#include "support/image_writer.h"
#include "../../mxlib/graphics/graphics_fixture.h"

namespace MapChipPicturesTests {

using MapTestSupport::kEmpty;

constexpr int32_t kTile = 16;
constexpr int32_t kScreenW = 64;
constexpr int32_t kScreenH = 48;
constexpr int32_t kMapW = 6;
constexpr int32_t kMapH = 5;

struct Texel {
    uint32_t rgb;
    bool opaque;
};

// One chip picture: frames stacked top to bottom.
struct Picture {
    const char* file;
    int32_t tableN;  // n of the setting text: the entry is n + 1
    int32_t offsetX, offsetY, frames, duration, width, frameHeight;
};
const Picture kPictures[] = {
    {"p_grass.tga", 32, 0, 0, 1, 1, 16, 16},  // base tile 0
    {"p_anim.tga", 33, 0, 0, 3, 4, 16, 16},   // base tile 1: three frames of four
    {"p_tall.tga", 1, 0, -8, 1, 1, 16, 24},   // autotile code 2, reaching up a half tile
    {"p_wide.tga", 34, -4, 2, 2, 1, 24, 16},  // base tile 2: wider than a tile, two frames
};

Texel PictureTexel(size_t picture, int32_t frame, int32_t x, int32_t y) {
    const uint32_t rgb = uint32_t(0x300000 * (picture + 1) + 0x0C0000 * frame + 0x0400 * x + 0x04 * y + 1) & 0xFFFFFF;
    return {rgb, picture == 0 || (x + 2 * y + frame) % 7 != 0};
}

// A 32-bit TGA of the texels.
template <class F>
TestSupport::DataBytes TgaImage(int32_t w, int32_t h, F texel) {
    TestSupport::RgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Texel t = texel(x, y);
            image.Set(x, y, (t.rgb & 0xFFFFFF) | (t.opaque ? 0xFF000000u : 0u));
        }
    return TestSupport::EncodeTga32(image);
}

class MapChipPicturesTest : public MapTestSupport::MapTest {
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
        for (size_t p = 0; p < std::size(kPictures); ++p) {
            const Picture& pic = kPictures[p];
            Put(std::string("Data/") + pic.file,
                TgaImage(pic.width, pic.frameHeight * pic.frames, [&](int32_t x, int32_t y) {
                    return PictureTexel(p, y / pic.frameHeight, x, y % pic.frameHeight);
                }));
            ASSERT_TRUE(MapImageSettings::Set(systemState, std::string(pic.file) + "=>" + std::to_string(pic.tableN) +
                                                               "," + std::to_string(pic.offsetX) + "," +
                                                               std::to_string(pic.offsetY) + "/" +
                                                               std::to_string(pic.frames) + "," +
                                                               std::to_string(pic.duration)));
        }
        ApplySystemVariable(*store, 121, 1);
        ApplySystemVariable(*store, 139, 1);
        ApplySystemVariable(*store, 122, 0);
        Runtime.tileFlagsStale = 0;
        Runtime.tileCacheStale = 1;
    }
    void TearDown() override {
        GraphicCache.ReleaseAllGraphics();
        GfxTest::GraphicsStateClear();
        MxLib::LibSystemStateGet().initialised = 0;
        ApplySystemVariable(*store, 121, 0);
        MapTest::TearDown();
    }

    // Grass below everything, animated and wide chips, a tall picture on layer 1, the
    // values that draw nothing (104444, a chip without a picture) and one chip on layer 2.
    void LoadTestMap() {
        std::vector<int32_t> l0(kMapW * kMapH, 0), l1(kMapW * kMapH, kEmpty), l2(kMapW * kMapH, kEmpty);
        l0[1 * kMapW + 3] = 1;
        l0[3 * kMapW + 1] = 1;
        l0[4 * kMapW + 5] = 7;  // no picture: nothing
        l1[1 * kMapW + 2] = 200000;
        l1[3 * kMapW + 3] = 104444;
        l1[2 * kMapW + 4] = 2;
        l1[4 * kMapW + 0] = 204321;  // the same picture whatever the shape digits
        l2[4 * kMapW + 0] = 1;
        LoadMap(kMapW, kMapH, l0, l1, l2);
        cells_ = {l0, l1, l2};
        map.chipFlags.assign(48, 0);
        map.baseImageName.clear();
    }

    // The screen painted cell by cell, layers bottom-up, as the pictures lie on the map.
    std::vector<uint32_t> Reference(int32_t scrollX, int32_t scrollY, int32_t counter) const {
        std::vector<uint32_t> screen(size_t(kScreenW) * kScreenH, 0);
        for (int32_t my = 0; my < kMapH; ++my)
            for (int32_t mx = 0; mx < kMapW; ++mx)
                for (size_t layer = 0; layer < 3; ++layer) {
                    const int32_t v = cells_[layer][size_t(my * kMapW + mx)];
                    const int32_t index = v < 100000 ? v + 33 : v == 104444 ? -1 : v / 100000;
                    for (size_t p = 0; p < pictures_.size(); ++p) {
                        const Picture& pic = pictures_[p];
                        if (pic.tableN + 1 != index) continue;
                        const int32_t frame = (counter / pic.duration) % pic.frames;
                        for (int32_t y = 0; y < pic.frameHeight; ++y)
                            for (int32_t x = 0; x < pic.width; ++x) {
                                const int32_t sx = mx * kTile - scrollX + pic.offsetX + x;
                                const int32_t sy = my * kTile - scrollY + pic.offsetY + y;
                                const Texel t = PictureTexel(p, frame, x, y);
                                if (sx >= 0 && sy >= 0 && sx < kScreenW && sy < kScreenH && t.opaque)
                                    screen[size_t(sy * kScreenW + sx)] = t.rgb;
                            }
                    }
                }
        return screen;
    }
    static uint32_t ScreenRgb(int32_t x, int32_t y) {
        const MxLib::MEMIMG& m = MxLib::GraphicsStateGet().mainScreen;
        uint32_t v = 0;
        std::memcpy(&v, m.pixels + y * m.store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    static void ClearScreen() { MxLib::FillBoxDraw(0, 0, kScreenW, kScreenH, 0); }
    // Every pass of a frame at a scroll.
    static void DrawFrame(MapView_TileLayers& tiles, int32_t scrollX, int32_t scrollY) {
        tiles.scrollX = scrollX;
        tiles.scrollY = scrollY;
        Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
        ClearScreen();
        tiles.Draw(0, -1);
        for (int32_t row = 0; row < kMapH; ++row) tiles.Draw(1, row);
        tiles.Draw(2, -1);
    }
    int Mismatches(const std::vector<uint32_t>& want, const std::string& what) const {
        int mismatches = 0;
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x)
                if (ScreenRgb(x, y) != want[size_t(y * kScreenW + x)] && ++mismatches < 5)
                    ADD_FAILURE() << what << " pixel " << x << "," << y << ": " << std::hex << ScreenRgb(x, y)
                                  << " want " << want[size_t(y * kScreenW + x)];
        return mismatches;
    }

    std::array<std::vector<int32_t>, 3> cells_;
    // The settings the reference paints with: those the images were written for, unless a
    // test changes them.
    std::vector<Picture> pictures_{std::begin(kPictures), std::end(kPictures)};
};

TEST_F(MapChipPicturesTest, PicturesWithOffsetsAndFramesMatchTheReference) {
    LoadTestMap();
    MapView_TileLayers tiles(map);
    ASSERT_EQ(tiles.pictureFrameHandles.size(), size_t(36));
    EXPECT_EQ(tiles.pictureFrameHandles[34].size(), 3u) << "one column, a row per frame";
    EXPECT_EQ(MapImageSettings::At(systemState, 35).frameSize, 24 * 10000 + 16);
    EXPECT_EQ(MapImageSettings::At(systemState, 2).frameSize, 16 * 10000 + 24);
    struct Case {
        int32_t scrollX, scrollY, counter;
    };
    // Counters 0, 5, 11, 12: frames 0, 1, 2, 0 of the animated chip; 1, 1, 1, 0 of the wide one.
    const Case cases[] = {{0, 0, 0}, {0, 0, 5}, {0, 0, 11}, {21, 13, 12}, {32, 32, 5}, {-3, 7, 11}};
    for (const Case& c : cases) {
        map.animationCounter = c.counter;
        DrawFrame(tiles, c.scrollX, c.scrollY);
        EXPECT_EQ(Mismatches(Reference(c.scrollX, c.scrollY, c.counter),
                             "scroll " + std::to_string(c.scrollX) + "," + std::to_string(c.scrollY) + " counter " +
                                 std::to_string(c.counter)),
                  0);
    }
}

// A setting changed after the pictures loaded draws from the table as it is now: the
// offsets, frame count and frame duration of the new setting, over the images and frame
// size loaded before, without waiting for the tile layers to load again.
TEST_F(MapChipPicturesTest, ASettingShowsBeforeThePicturesLoadAgain) {
    struct Case {
        size_t picture;
        int32_t offsetX, offsetY, frames, duration, counter;
    };
    const Case cases[] = {
        {3, 5, -3, 2, 1, 1},  // the wide chip moved
        {1, 0, 0, 3, 2, 5},   // the animated chip faster: frame 2, not 1
        {1, -6, 4, 2, 4, 5},  // two frames of the three loaded: frame 1
        {2, 3, 0, 1, 9, 0},   // the tall chip moved sideways
    };
    LoadTestMap();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "picture " << c.picture << " counter " << c.counter);
        MapView_TileLayers tiles(map);
        Picture& pic = pictures_[c.picture];
        const Picture loaded = pic;
        ASSERT_TRUE(MapImageSettings::Set(systemState, std::string(pic.file) + "=>" + std::to_string(pic.tableN) + "," +
                                                           std::to_string(c.offsetX) + "," + std::to_string(c.offsetY) +
                                                           "/" + std::to_string(c.frames) + "," +
                                                           std::to_string(c.duration)));
        pic.offsetX = c.offsetX;
        pic.offsetY = c.offsetY;
        pic.frames = c.frames;
        pic.duration = c.duration;
        map.animationCounter = c.counter;
        DrawFrame(tiles, 0, 0);
        EXPECT_EQ(Mismatches(Reference(0, 0, c.counter), "changed setting"), 0);
        pic = loaded;
        ASSERT_TRUE(MapImageSettings::Set(
            systemState, std::string(pic.file) + "=>" + std::to_string(pic.tableN) + "," + std::to_string(pic.offsetX) +
                             "," + std::to_string(pic.offsetY) + "/" + std::to_string(pic.frames) + "," +
                             std::to_string(pic.duration)));
    }
}

TEST_F(MapChipPicturesTest, FrameChoiceOverTime) {
    struct Case {
        int32_t counter, frames, duration, frame;
    };
    const Case cases[] = {{0, 3, 4, 0},  {3, 3, 4, 0},  {4, 3, 4, 1},        {11, 3, 4, 2},
                          {12, 3, 4, 0}, {9, 2, 1, 1},  {9999999, 3, 4, 0},  {7, 1, 1, 0}};
    LoadTestMap();
    for (const Case& c : cases) {
        ASSERT_TRUE(MapImageSettings::Set(systemState, "p_anim.tga=>33,0,0/" + std::to_string(c.frames) + "," +
                                                           std::to_string(c.duration)));
        GraphicCache.ReleaseAllGraphics();
        Put("Data/p_anim.tga", TgaImage(16, 16 * c.frames, [](int32_t x, int32_t y) {
                return PictureTexel(1, y / 16, x, y % 16);
            }));
        MapView_TileLayers tiles(map);
        map.animationCounter = c.counter;
        DrawFrame(tiles, 0, 0);
        // Cell (3, 1) holds base tile 1; its pixel (1, 1) is opaque in every frame.
        EXPECT_EQ(ScreenRgb(3 * kTile + 1, kTile + 1), PictureTexel(1, c.frame, 1, 1).rgb) << c.counter;
    }
}

TEST_F(MapChipPicturesTest, NextColumnTableRebuildsOnlyOnWholeTilesOrChangedTiles) {
    // Row 2 holds chips only in columns 0 and 4.
    std::vector<int32_t> l0(kMapW * kMapH, kEmpty);
    l0[2 * kMapW + 0] = 0;
    l0[2 * kMapW + 4] = 0;
    LoadMap(kMapW, kMapH, l0);
    cells_ = {l0, std::vector<int32_t>(l0.size(), kEmpty), std::vector<int32_t>(l0.size(), kEmpty)};
    map.chipFlags.assign(48, 0);
    MapView_TileLayers tiles(map);
    DrawFrame(tiles, 0, 0);
    EXPECT_EQ(tiles.NextColumnRefreshes(), 1);
    EXPECT_EQ(Runtime.tileCacheStale, 0);
    // Range columns -1 .. 6 sit at table columns 0 .. 7; map column 0 at 1, 4 at 5.
    const MapView_TileRange& range = tiles.Range();
    ASSERT_EQ(range.columnStart + range.columnOffset, 0);
    const int32_t end = range.columnEnd + range.columnOffset;
    const int32_t* next = &tiles.pictureNextColumn[size_t(2 + range.rowOffset) * MapView_TileLayers::kTableSide];
    EXPECT_EQ(next[0], 1);
    EXPECT_EQ(next[1], 5);
    EXPECT_EQ(next[5], end);
    EXPECT_EQ(next[2], 0);
    const int32_t* emptyRow = &tiles.pictureNextColumn[size_t(1 + range.rowOffset) * MapView_TileLayers::kTableSide];
    EXPECT_EQ(emptyRow[0], end) << "a row without chips skips to the end at once";
    EXPECT_EQ(Mismatches(Reference(0, 0, 0), "first"), 0);

    struct Step {
        const char* what;
        int32_t scrollX, scrollY, zoom;
        bool tilesChanged;
        int32_t refreshes;
    };
    const Step steps[] = {
        {"the same view", 0, 0, 100, false, 1},
        {"less than a tile", 5, 3, 100, false, 1},
        {"a whole tile", 16, 3, 100, false, 2},
        {"back to the first cell", 0, 0, 100, false, 3},
        {"tiles changed", 0, 0, 100, true, 4},
        {"a zoom that widens the range", 0, 0, 50, false, 5},
    };
    for (const Step& s : steps) {
        map.zoom.currentZoom = s.zoom;
        Runtime.tileCacheStale = s.tilesChanged ? 1 : 0;
        DrawFrame(tiles, s.scrollX, s.scrollY);
        EXPECT_EQ(tiles.NextColumnRefreshes(), s.refreshes) << s.what;
    }
    map.zoom.currentZoom = 100;
    DrawFrame(tiles, 0, 0);
    const int32_t refreshes = tiles.NextColumnRefreshes();
    // A chip set in a skipped column without the tiles-changed mark stays unseen; the mark
    // (raised by the set-tile command) brings it in.
    map.mapData.layers[size_t((0 * kMapW + 2) * kMapH + 2)] = 1;
    cells_[0][size_t(2 * kMapW + 2)] = 1;
    DrawFrame(tiles, 0, 0);
    EXPECT_EQ(tiles.NextColumnRefreshes(), refreshes);
    EXPECT_EQ(ScreenRgb(2 * kTile + 1, 2 * kTile + 1), 0u);
    Runtime.tileCacheStale = 1;
    DrawFrame(tiles, 0, 0);
    EXPECT_EQ(Mismatches(Reference(0, 0, 0), "after the mark"), 0);
}

TEST_F(MapChipPicturesTest, ZoomedPicturesStretchAboutTheCentreAndAResetHidesThem) {
    LoadTestMap();
    map.zoom.currentZoom = 200;
    MapView_TileLayers tiles(map);
    DrawFrame(tiles, 0, 0);
    // Twice the size from the top-left corner, offsets included.
    const std::vector<uint32_t> plain = Reference(0, 0, 0);
    int mismatches = 0;
    for (int32_t y = 0; y < kScreenH; ++y)
        for (int32_t x = 0; x < kScreenW; ++x)
            if (ScreenRgb(x, y) != plain[size_t((y / 2) * kScreenW + x / 2)] && ++mismatches < 5)
                ADD_FAILURE() << x << "," << y << ": " << std::hex << ScreenRgb(x, y);
    EXPECT_EQ(mismatches, 0);
    // "RESET" empties the table: nothing is drawn even before the pictures are reloaded.
    ASSERT_TRUE(MapImageSettings::Set(systemState, "RESET"));
    DrawFrame(tiles, 0, 0);
    for (int32_t y = 0; y < kScreenH; y += 5)
        for (int32_t x = 0; x < kScreenW; x += 5) ASSERT_EQ(ScreenRgb(x, y), 0u) << x << "," << y;
}

// The chip pictures of a looping map zoomed about a centre far right: columns whose table
// index passes a table row's 200 are drawn like the others.
TEST_F(MapChipPicturesTest, ZoomedFarRightOnALoopingMapDrawsEveryColumn) {
    struct Case {
        const char* what;
        int32_t centreX;
    };
    // Both centres show map pixels 8 .. 39 across: 3168 and 96 are whole laps of the map.
    const Case cases[] = {
        {"the range across the table's end", 2 * (3168 + 8)},
        {"the range inside the table", 2 * (96 + 8)},
    };
    LoadTestMap();
    map.loopX = true;
    map.zoom.currentZoom = 200;
    map.zoom.currentY = 0;
    const std::vector<uint32_t> plain = Reference(8, 0, 0);
    for (const Case& c : cases) {
        map.zoom.currentX = c.centreX;
        MapView_TileLayers tiles(map);
        DrawFrame(tiles, 0, 0);
        int mismatches = 0;
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x)
                if (ScreenRgb(x, y) != plain[size_t((y / 2) * kScreenW + x / 2)] && ++mismatches < 5)
                    ADD_FAILURE() << c.what << ": " << x << "," << y << ": " << std::hex << ScreenRgb(x, y);
        EXPECT_EQ(mismatches, 0) << c.what;
    }
}

// A frame count past the picture's rows gives frames of no pixels: none is made (a count of
// 10^8 loads at once), the frame size keeps the picture's width, and the cell draws nothing
// of that picture while the rest of the map draws as before.
TEST_F(MapChipPicturesTest, MoreFramesThanRowsMakeNoFrame) {
    LoadTestMap();
    Put("Data/p_thin.tga", TgaImage(16, 16, [](int32_t x, int32_t y) { return PictureTexel(0, 0, x, y); }));
    cells_[0][size_t(2 * kMapW + 1)] = 3;
    map.mapData.layers[size_t((0 * kMapW + 1) * kMapH + 2)] = 3;
    for (const int32_t frames : {17, 100000000}) {
        SCOPED_TRACE(frames);
        GraphicCache.ReleaseAllGraphics();
        ASSERT_TRUE(MapImageSettings::Set(systemState, "p_thin.tga=>35,0,0/" + std::to_string(frames) + ",1"));
        MapView_TileLayers tiles(map);
        ASSERT_GT(tiles.pictureFirstHandles[36], 0);
        ASSERT_TRUE(tiles.pictureFrameHandles[36].empty());
        EXPECT_EQ(MapImageSettings::At(systemState, 36).frameSize, 16 * 10000);
        DrawFrame(tiles, 0, 0);
        EXPECT_EQ(Mismatches(Reference(0, 0, 0), "frames " + std::to_string(frames)), 0);
    }
}

TEST_F(MapChipPicturesTest, PathsLeavingTheGameFolderAreRefused) {
    LoadTestMap();
    Put("outside.tga", TgaImage(16, 16, [](int32_t, int32_t) { return Texel{0xFFFFFF, true}; }));
    ASSERT_TRUE(MapImageSettings::Set(systemState, "../outside.tga=>32,0,0/1,1"));
    ASSERT_TRUE(MapImageSettings::Set(systemState, "/etc/passwd=>33,0,0/1,1"));
    MapView_TileLayers tiles(map);
    EXPECT_TRUE(tiles.pictureFrameHandles[33].empty());
    EXPECT_TRUE(tiles.pictureFrameHandles[34].empty());
    EXPECT_EQ(tiles.pictureFirstHandles[33], 0);
    DrawFrame(tiles, 0, 0);
    EXPECT_EQ(ScreenRgb(1, 1), 0u);
}

}  // namespace MapChipPicturesTests
