#include "runtime/presentation/graphic_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "documents_folder.h"
#include "graphic_test_support.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/shell/game_paths.h"
#include "support/container_growth_limited.h"
#include "support/game_folder_names.h"
#include "support/temp_folder.h"

namespace {

using GraphicTestSupport::ImagePixel;
using GraphicTestSupport::SoftScreen;
using GraphicTestSupport::WritePng;

// Pixel (x, y) of the test sheets: red and green from the position, blue from `tone`.
uint32_t SheetColour(int x, int y, int tone) {
    return 0xFF000000u | uint32_t(x * 2 & 255) << 16 | uint32_t(y * 3 & 255) << 8 | uint32_t(tone & 255);
}

// The screen keeps 8 bits per channel but an opaque draw may round each down by one.
bool Near(uint32_t drawn, uint32_t colour) {
    for (int shift : {0, 8, 16}) {
        const int d = int(drawn >> shift & 255) - int(colour >> shift & 255);
        if (d < -1 || d > 0) return false;
    }
    return true;
}

void WriteSheet(const std::string& path, int width, int height, int tone) {
    WritePng(path, width, height, [tone](int x, int y) { return SheetColour(x, y, tone); });
}

class GraphicCacheTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        GraphicTestSupport::StartSoftScreen(160, 120);
        baseGraphs = GraphicTestSupport::LiveGraphCount();
    }
    void TearDown() override {
        MxLib::GraphRestoreHandlerSet(nullptr);
        TestPlayFlag = 0;
        GraphicTestSupport::StopSoftScreen();
        EventHostTest::TearDown();
    }
    static int Width(int handle) {
        int w = 0, h = 0;
        MxLib::GraphSizeGet(handle, &w, &h);
        return w;
    }
    static int Height(int handle) {
        int w = 0, h = 0;
        MxLib::GraphSizeGet(handle, &w, &h);
        return h;
    }
    // The colour a graph shows at (x, y) once drawn opaque at the screen's origin.
    static uint32_t DrawnPixel(int handle, int x, int y) {
        MxLib::BlendModeSet(0, 255);
        MxLib::DrawScreenClearAll();
        EXPECT_EQ(MxLib::GraphDraw(0, 0, handle, 0), 0);
        return ImagePixel(SoftScreen(), x, y);
    }
    std::vector<std::string> ErrorTitles() const {
        std::vector<std::string> titles;
        for (const auto& e : Errors().Read()) titles.push_back(e.title);
        return titles;
    }
    int baseGraphs = 0;
};

TEST_F(GraphicCacheTest, OneEntryPerNameWithCellsRowByRow) {
    WriteSheet("Data/chara.png", 96, 128, 7);
    ASSERT_TRUE(GraphicCache.LoadGraphic(3, 4, 0, "chara.png"));
    const int32_t index = GraphicCache.FindIndex("chara.png");
    ASSERT_EQ(index, 0);
    const std::vector<int32_t> first = *GraphicCache.Handles(index);
    ASSERT_EQ(first.size(), 13u) << "the whole image, then 3 x 4 cells";
    EXPECT_EQ(Width(first[0]), 96);
    EXPECT_EQ(Height(first[0]), 128);
    for (size_t c = 1; c < first.size(); ++c) {
        EXPECT_EQ(Width(first[c]), 32);
        EXPECT_EQ(Height(first[c]), 32);
    }
    // Cell 6 is column 2 of row 1: its top-left pixel is (64, 32) of the image.
    EXPECT_TRUE(Near(DrawnPixel(first[0], 64, 32), SheetColour(64, 32, 7)));
    EXPECT_EQ(DrawnPixel(first[6], 0, 0), DrawnPixel(first[0], 64, 32));
    EXPECT_EQ(DrawnPixel(first[6], 31, 31), DrawnPixel(first[0], 95, 63));

    // The same name again, even with other counts: the first entry and division stay.
    EXPECT_TRUE(GraphicCache.LoadGraphic(1, 1, 0, "chara.png"));
    EXPECT_EQ(GraphicCache.EntryCount(), 1);
    EXPECT_EQ(*GraphicCache.Handles(index), first);
    EXPECT_EQ(GraphicCache.columnCounts[0], 3);
    EXPECT_EQ(GraphicCache.rowCounts[0], 4);

    // Names are exact bytes: another case or separator is another entry.
    Platform::Files().CreateDirectory("Data/sub");
    WriteSheet("Data/sub/b.png", 10, 10, 1);
    EXPECT_TRUE(GraphicCache.LoadGraphic(1, 1, 0, "sub/b.png"));
    EXPECT_EQ(GraphicCache.FindIndex("sub/b.png"), 1);
    EXPECT_EQ(GraphicCache.Handles(1)->size(), 2u) << "1 x 1: the whole image and one cell of its size";
    EXPECT_EQ(Width((*GraphicCache.Handles(1))[1]), 10);

    // Lookups of unknown names or indexes create nothing.
    EXPECT_EQ(GraphicCache.FindIndex("CHARA.png"), -1);
    EXPECT_EQ(GraphicCache.Handles(2), nullptr);
    EXPECT_EQ(GraphicCache.HandleAt(0, 13), -1);
    EXPECT_EQ(GraphicCache.HandleAt(-1, 0), -1);
    EXPECT_EQ(GraphicCache.EntryCount(), 2);
    EXPECT_TRUE(Errors().Read().empty());
}

TEST_F(GraphicCacheTest, CellSizeModeDividesWholeCellsOnly) {
    WriteSheet("Data/tiles.png", 100, 70, 3);
    ASSERT_TRUE(GraphicCache.LoadGraphic(32, 32, 1, "tiles.png"));
    EXPECT_EQ(GraphicCache.columnCounts[0], 3);
    EXPECT_EQ(GraphicCache.rowCounts[0], 2);
    const auto& list = *GraphicCache.Handles(0);
    ASSERT_EQ(list.size(), 7u);
    for (size_t c = 1; c < list.size(); ++c) {
        EXPECT_EQ(Width(list[c]), 33) << "100 / 3";
        EXPECT_EQ(Height(list[c]), 35) << "70 / 2";
    }
    EXPECT_EQ(DrawnPixel(list[6], 32, 34), DrawnPixel(list[0], 98, 69)) << "the last cell ends before x 99";

    // A cell size of 0 divides into no cells rather than by zero.
    WriteSheet("Data/zero.png", 20, 20, 3);
    ASSERT_TRUE(GraphicCache.LoadGraphic(0, 16, 1, "zero.png"));
    EXPECT_EQ(GraphicCache.Handles(1)->size(), 1u);
    EXPECT_EQ(GraphicCache.columnCounts[1], 0);
}

// A grid finer than the image makes cells of no pixels: none of them is made, and the list
// holds the whole image alone (a chip picture's frame count of 10^8 over a 16-pixel image
// makes no frame rather than a hundred million). A grid the image fills lists every cell.
TEST_F(GraphicCacheTest, AnImageSmallerThanItsGridListsNoCellPastIt) {
    struct Case {
        const char* name;
        int width, height, columns, rows;
        size_t cells;
    };
    const Case cases[] = {
        {"narrower", 2, 40, 6, 4, 0},
        {"lower", 30, 3, 3, 4, 0},
        {"smaller both ways", 1, 1, 2, 2, 0},
        {"a frame count past the rows", 16, 16, 1, 100000000, 0},
        {"one pixel per cell", 6, 4, 6, 4, 24},
        {"cells of whole pixels", 31, 17, 3, 4, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".png";
        WriteSheet("Data/" + name, c.width, c.height, 5);
        ASSERT_TRUE(GraphicCache.LoadGraphic(c.columns, c.rows, 0, name));
        const std::vector<int32_t>& list = *GraphicCache.Handles(GraphicCache.FindIndex(name));
        ASSERT_EQ(list.size(), c.cells + 1);
        // The list still stands for every cell of the grid, made or not.
        EXPECT_EQ(GraphicCache.ListLength(GraphicCache.FindIndex(name)), int64_t(c.columns) * c.rows + 1);
        EXPECT_EQ(Width(list[0]), c.width);
        for (size_t cell = 1; cell < list.size(); ++cell) {
            ASSERT_GT(list[cell], 0) << cell;
            EXPECT_EQ(Width(list[cell]), c.width / c.columns) << cell;
            EXPECT_EQ(Height(list[cell]), c.height / c.rows) << cell;
        }
    }
    // The divided loader lists its cells the same way.
    std::vector<int32_t> cells{7};
    const int whole = LoadDividedGraphic(3, 3, &cells, false, "smaller both ways.png");
    ASSERT_GT(whole, 0);
    EXPECT_EQ(cells, std::vector<int32_t>{whole});
    MxLib::GraphDelete(whole);
    const int filled = LoadDividedGraphic(3, 2, &cells, false, "one pixel per cell.png");
    ASSERT_GT(filled, 0);
    ASSERT_EQ(cells.size(), 7u);
    for (size_t cell = 1; cell < cells.size(); ++cell) {
        EXPECT_EQ(Width(cells[cell]) * 10 + Height(cells[cell]), 22) << cell;
        MxLib::GraphDelete(cells[cell]);
    }
    MxLib::GraphDelete(filled);
    // A count from a damaged database whose list the memory cannot hold leaves the image alone.
    WriteSheet("Data/many.png", 600, 600, 5);
    {
        TestSupport::ContainerGrowthLimited limited(size_t(1) << 20);
        const int alone = LoadDividedGraphic(600, 600, &cells, false, "many.png");
        ASSERT_GT(alone, 0);
        EXPECT_EQ(cells, std::vector<int32_t>{alone});
        MxLib::GraphDelete(alone);
    }
    GraphicCache.ReleaseAllGraphics();
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs);
}

TEST_F(GraphicCacheTest, MissingDamagedAndRefusedFilesLeaveNothingBehind) {
    WriteSheet("outside.png", 8, 8, 1);  // in the game folder, beside Data/
    ASSERT_TRUE(TestSupport::WriteWholeFile("Data/broken.png", "not an image", 12));
    ASSERT_TRUE(TestSupport::WriteWholeFile("Data/clip.ogv", "not a movie either", 18));
    struct Case {
        std::string name;
        std::string title;
    };
    const std::string notFound = "■LoadGraphic error:以下のファイルが見つかりません";
    const std::vector<Case> cases = {
        {"missing.png", notFound},
        {"../outside.png", notFound},
        {"sub/../../outside.png", notFound},
        {"/etc/passwd", notFound},
        {"\\outside.png", notFound},
        {"C:\\outside.png", notFound},
        {"C:/outside.png", notFound},
        {"broken.png", "【アクセスエラー】ファイルにアクセスできませんでした。 "},
        {"clip.ogv", "■LoadGraphic error:動画ファイルは読み込めません"},
    };
    for (const Case& c : cases) {
        DeleteErrorLog();
        EXPECT_FALSE(GraphicCache.LoadGraphic(1, 1, 0, c.name)) << c.name;
        EXPECT_EQ(ErrorTitles(), std::vector<std::string>{c.title}) << c.name;
        EXPECT_EQ(GraphicCache.FindIndex(c.name), -1) << c.name;
    }
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "clip.ogv");

    DeleteErrorLog();
    EXPECT_FALSE(GraphicCache.LoadGraphic(1, 1, 0, "")) << "an empty name fails without a message";
    EXPECT_TRUE(Errors().Read().empty());
    EXPECT_EQ(GraphicCache.EntryCount(), 0);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs);
}

// Names that stay in the game's folder load, whatever characters they hold; the ones that
// leave it or name a device are not found, even where such a file stands. The divided
// loader takes the same rule.
TEST_F(GraphicCacheTest, EveryNameInsideTheFolderLoadsAndNoOtherDoes) {
    const auto names = TestSupport::GameFolderNames(".png");
    TestSupport::PutGameFolderNames(names, "Data/", [](const std::string& path) { WriteSheet(path, 8, 8, 2); });
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        DeleteErrorLog();
        EXPECT_EQ(GraphicCache.LoadGraphic(1, 1, 0, n.name), n.inside);
        EXPECT_EQ(ErrorTitles().size(), n.inside ? 0u : 1u);
        const int handle = LoadDividedGraphic(1, 1, nullptr, true, n.name);
        EXPECT_EQ(handle != -1, n.inside);
        if (handle != -1) {
            EXPECT_EQ(Width(handle), 8);
            MxLib::GraphDelete(handle);
        }
    }
}

// A character graphic set to a "<<MYGAMES>>" name holds the full path the marker resolved
// to: it loads from the game's documents folder, through the cache and its reload. A full path
// anywhere else is still not found, and so is every one while no documents folder is known.
TEST_F(GraphicCacheTest, FullPathsLoadOnlyInsideTheGamesDocumentsFolder) {
    std::string inside;
    {
        const TestSupport::DocumentsFolder docs("graphic_docs");
        const std::string games = docs.folder + "/My Games/";
        Platform::Files().CreateDirectory(games + "Pic Game/chars");
        WriteSheet(games + "Pic Game/chars/hero.png", 16, 8, 3);
        WriteSheet(games + "other.png", 16, 8, 3);
        inside = ResolveMyGamesPath("<<MYGAMES>>chars/hero.png", "Pic Game", int(MyGamesMode::FullPath));
        ASSERT_NE(inside.find("chars/hero.png"), std::string::npos);
        const std::string base = ResolveMyGamesPath("<<MYGAMES>>", "Pic Game", int(MyGamesMode::BaseFolder));
        const struct {
            std::string name;
            bool loads;
        } cases[] = {
            {inside, true},
            {base + "../other.png", false},
            {base + "..\\other.png", false},
            {docs.folder + "/My Games/other.png", false},
            {base + "NUL", false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            DeleteErrorLog();
            EXPECT_EQ(GraphicCache.LoadGraphic(2, 1, 0, c.name), c.loads);
            EXPECT_EQ(ErrorTitles().size(), c.loads ? 0u : 1u);
            // The window images' loader has no absolute form: a full path is not found there.
            EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, true, c.name), -1);
        }
        const int index = GraphicCache.FindIndex(inside);
        ASSERT_NE(index, -1);
        EXPECT_EQ(Width(GraphicCache.HandleAt(index, 1)), 8);
        EXPECT_TRUE(GraphicCache.ReLoadGraphic(1));
        EXPECT_EQ(Width(GraphicCache.HandleAt(index, 1)), 8);
        GraphicCache.ReleaseAllGraphics();
    }
    DeleteErrorLog();
    EXPECT_FALSE(GraphicCache.LoadGraphic(1, 1, 0, inside)) << "no documents folder known";
    EXPECT_EQ(ErrorTitles().size(), 1u);
}

TEST_F(GraphicCacheTest, ReloadAfterDeviceLossKeepsHandlesAndModeSwitchReplacesThem) {
    WriteSheet("Data/a.png", 64, 32, 10);
    WriteSheet("Data/b.png", 32, 32, 20);
    ASSERT_TRUE(GraphicCache.LoadGraphic(2, 1, 0, "b.png"));
    ASSERT_TRUE(GraphicCache.LoadGraphic(2, 1, 0, "a.png"));
    const std::vector<int32_t> before = *GraphicCache.Handles(1);

    // The device was lost: the restore handler reloads every image into its own handle.
    static bool reloaded = false;
    reloaded = false;
    MxLib::GraphRestoreHandlerSet([] { reloaded = GraphicCache.ReLoadGraphic(0); });
    WriteSheet("Data/a.png", 64, 32, 99);
    ASSERT_EQ(MxLib::GraphsRestore(), 0);
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(*GraphicCache.Handles(1), before);
    EXPECT_TRUE(Near(DrawnPixel(before[0], 5, 5), SheetColour(5, 5, 99))) << "the new file's pixels";

    // Window-mode switch: new handles, the same division, the old ones gone.
    WriteSheet("Data/a.png", 64, 32, 55);
    ASSERT_TRUE(GraphicCache.ReLoadGraphic(1));
    const std::vector<int32_t> after = *GraphicCache.Handles(1);
    ASSERT_EQ(after.size(), 3u);
    for (const int32_t old : before) EXPECT_EQ(MxLib::GraphHandleIsValid(old), 0);
    EXPECT_TRUE(Near(DrawnPixel(after[2], 0, 0), SheetColour(32, 0, 55)));
    EXPECT_EQ(GraphicCache.FindIndex("a.png"), 1) << "names and indexes stay";

    // A file gone at reload: the visit stops there with a message; the first name ("a.png")
    // was reloaded, the missing one ("b.png") keeps its handles.
    const std::vector<int32_t> bHandles = *GraphicCache.Handles(0);
    ASSERT_TRUE(Platform::Files().RemoveFile("Data/b.png"));
    EXPECT_FALSE(GraphicCache.ReLoadGraphic(1));
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "■ReLoadGraphic error:ファイル Data/b.png が見つかりません\nb.png");
    EXPECT_EQ(*GraphicCache.Handles(0), bHandles);
    EXPECT_NE(*GraphicCache.Handles(1), after);
}

TEST_F(GraphicCacheTest, ReleaseDeletesEveryHandle) {
    WriteSheet("Data/a.png", 64, 32, 10);
    WriteSheet("Data/b.png", 32, 32, 20);
    ASSERT_TRUE(GraphicCache.LoadGraphic(4, 2, 0, "a.png"));
    ASSERT_TRUE(GraphicCache.LoadGraphic(16, 16, 1, "b.png"));
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs + 9 + 5);
    EXPECT_TRUE(GraphicCache.ReleaseAllGraphics());
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs);
    EXPECT_EQ(GraphicCache.EntryCount(), 0);
    EXPECT_TRUE(GraphicCache.nameMap.empty());
    EXPECT_TRUE(GraphicCache.columnCounts.empty() && GraphicCache.rowCounts.empty());
    ASSERT_TRUE(GraphicCache.LoadGraphic(1, 1, 0, "b.png"));
    EXPECT_EQ(GraphicCache.FindIndex("b.png"), 0);
}

TEST_F(GraphicCacheTest, DividedLoaderBelongsToTheCaller) {
    WriteSheet("Data/frame.png", 48, 48, 5);
    for (const int testPlay : {0, 1}) {
        TestPlayFlag = testPlay;
        std::vector<int32_t> cells = {123};
        const int32_t whole = LoadDividedGraphic(3, 3, &cells, false, "frame.png");
        ASSERT_GT(whole, 0) << testPlay;
        ASSERT_EQ(cells.size(), 10u);
        EXPECT_EQ(cells[0], whole);
        EXPECT_TRUE(Near(DrawnPixel(cells[9], 0, 0), SheetColour(32, 32, 5)));
        EXPECT_EQ(GraphicCache.EntryCount(), 0) << "not cached";
        for (const int32_t h : cells) MxLib::GraphDelete(h);
    }
    // 1 x 1 leaves the list alone.
    std::vector<int32_t> untouched = {7, 8};
    const int32_t one = LoadDividedGraphic(1, 1, &untouched, true, "frame.png");
    EXPECT_GT(one, 0);
    EXPECT_EQ(untouched, (std::vector<int32_t>{7, 8}));
    MxLib::GraphDelete(one);

    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, true, "missing.png"), -1);
    EXPECT_TRUE(Errors().Read().empty()) << "quiet";
    EXPECT_EQ(LoadDividedGraphic(3, 2, nullptr, false, "missing.png"), -1);
    EXPECT_EQ(LoadDividedGraphic(3, 2, nullptr, false, "../frame.png"), -1);
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "■ファイル Data/missing.png (分割 3,2)が見つかりません\n");
    EXPECT_EQ(shown[0].message, "ファイル読み込みエラー");
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, ""), -1);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs);
}

// An image file read whole into memory that cannot be had makes no graphic: each loader fails
// the way it fails for an image it cannot make, and leaves nothing behind.
// A name the cache cannot keep for want of memory fails as an image that cannot be made: the
// box, no entry, and none of the handles made for it; with the memory the same name loads.
TEST_F(GraphicCacheTest, ANameWithoutMemoryToKeepItFailsLikeAnImageThatCannotBeMade) {
    const std::string folder = std::string(150, 'f');
    const std::string name = folder + "/" + std::string(150, 'n') + ".png";
    ASSERT_TRUE(Platform::Files().CreateDirectory("Data/" + folder));
    WriteSheet("Data/" + name, 8, 8, 3);
    {
        TestSupport::ContainerGrowthLimited limited(name.size() - 1);
        EXPECT_FALSE(GraphicCache.LoadGraphic(2, 2, 0, name));
    }
    EXPECT_EQ(ErrorTitles(), std::vector<std::string>{"【アクセスエラー】ファイルにアクセスできませんでした。 "});
    EXPECT_EQ(GraphicCache.EntryCount(), 0);
    EXPECT_EQ(GraphicCache.FindIndex(name), -1);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs);
    DeleteErrorLog();
    EXPECT_TRUE(GraphicCache.LoadGraphic(2, 2, 0, name));
    EXPECT_TRUE(ErrorTitles().empty());
    EXPECT_EQ(GraphicCache.EntryCount(), 1);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs + 5);
}

TEST_F(GraphicCacheTest, AFileWithoutMemoryForItsBytesFailsLikeAnImageThatCannotBeMade) {
    WriteSheet("Data/big.png", 8, 8, 3);
    std::string padded = TestSupport::ReadWholeFile("Data/big.png");
    ASSERT_FALSE(padded.empty());
    padded.append(64u << 10, '\0');
    ASSERT_TRUE(TestSupport::WriteWholeFile("Data/big.png", padded));
    constexpr size_t kLimit = 16 << 10;
    struct Case {
        const char* name;
        std::function<bool()> load;  // true when it made its graphic
        std::string title;
    };
    const std::vector<Case> cases = {
        {"cached load", [] { return GraphicCache.LoadGraphic(2, 2, 0, "big.png"); },
         "【アクセスエラー】ファイルにアクセスできませんでした。 "},
        {"divided load in test play",
         [] {
             TestPlayFlag = 1;
             const int32_t whole = LoadDividedGraphic(1, 1, nullptr, false, "big.png");
             TestPlayFlag = 0;
             if (whole > 0) MxLib::GraphDelete(whole);
             return whole > 0;
         },
         "【ERROR】 ファイル[ big.png ]が正常に読み込めませんでした。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicCache.ReleaseAllGraphics();
        DeleteErrorLog();
        {
            TestSupport::ContainerGrowthLimited limited(kLimit);
            EXPECT_FALSE(c.load());
        }
        EXPECT_EQ(ErrorTitles(), std::vector<std::string>{c.title});
        EXPECT_EQ(GraphicCache.EntryCount(), 0);
        EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs);
        DeleteErrorLog();
        EXPECT_TRUE(c.load()) << "the same file loads with the memory it needs";
        EXPECT_TRUE(ErrorTitles().empty());
    }
    // A reload that cannot read a file again says so.
    ASSERT_TRUE(GraphicCache.LoadGraphic(2, 2, 0, "big.png"));
    TestSupport::ContainerGrowthLimited limited(kLimit);
    EXPECT_FALSE(GraphicCache.ReLoadGraphic(0));
    EXPECT_EQ(GraphicCache.EntryCount(), 1);
}

}  // namespace
