/*
 * Tests how a picture is shown and kept: shape keywords, divisions, cut prefixes, names inside or
 * outside the game's folder, transitions that start from the current position, colour shifts,
 * map-following positions, delayed shows, movies, graphics reloads, captures, filters and private
 * loads. PictureShowTest builds on PictureTest and writes a 64 x 32 pic.png before each test.
 * ShowImage and Show fill a Game_Picture, and the checks read its fields, the PictureImageCache
 * entries and the error boxes collected by Errors(). Captureless lambdas set on PictureLayer count
 * or check the calls for movies, snapshots, filters and graph counts; several tests fill
 * PictureTable and clear it at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "documents_folder.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "picture_test_support.h"
#include "platform/services.h"
#include "runtime/data/basic_info.h"
#include "runtime/presentation/picture.h"
#include "runtime/shell/game_ini.h"
#include "support/game_folder_names.h"
#include "support/refusing_pages.h"
#include "support/temp_folder.h"

namespace {

using PictureTestSupport::kKeep;
using PictureTestSupport::kKeepColour;
using PictureTestSupport::PictureTest;

class PictureShowTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        WriteImage("pic.png", 64, 32);
    }
    Game_Picture Fresh(int number = 1) {
        Game_Picture p;
        p.number = number;
        return p;
    }
    // Shapes are shown with 40 x 30 as their divisions, and a shape keeps that as its size: the
    // cases below expect divX 40 and divY 30.
    static void ShowShape(Game_Picture& p, const std::string& name) { ShowImage(p, name, 40, 30, 0, 0, 0, 0, 4); }
};

// Each name either sets a shape kind, a parameter and a fill, or erases the picture with an error
// box. Gradients join their two three-digit fields into one parameter: GRADX-999-000 gives 999000
// and GRADY-911-119 gives 911119. A two-digit field, as in GRADX-999-00, is refused. An unknown
// triangle side keeps kind 3 and parameter 7 but reports the accepted directions.
TEST_F(PictureShowTest, ShapeKeywordsChooseTheShape) {
    struct Case {
        const char* name;
        int shapeKind, shapeParam, shapeFilled;
        bool erased;
        const char* error;  // part of the box's title, or "" for none
    } cases[] = {
        {"<SQUARE>", 0, 7, 1, false, ""},
        {"<SQUARE>FRAME", 0, 7, 0, false, ""},
        {"<LINE>FRAME", 1, 7, 1, false, ""},
        {"<CIRCLE>", 2, 7, 1, false, ""},
        {"<CIRCLE> FRAME", 2, 7, 0, false, ""},
        {"<TRI-DOWN>", 3, 1, 1, false, ""},
        {"<TRI-LEFT>", 3, 2, 1, false, ""},
        {"<TRI-RIGHT>FRAME", 3, 3, 0, false, ""},
        {"<TRI-UP>", 3, 4, 1, false, ""},
        {"<TRI-SIDE>", 3, 7, 1, false, "DOWN,LEFT,RIGHT,UP"},
        {"<GRADX-999-000>", 4, 999000, 1, false, ""},
        {"<GRADY-911-119>", 5, 911119, 1, false, ""},
        {"<GRADX-999-00>", -1, 7, 1, true, "対応する図形モードがありません"},
        {"<HEXAGON>", -1, 7, 1, true, "[ピクチャ表示]対応する図形モードがありません　＞　<HEXAGON>"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        Game_Picture p = Fresh();
        // The picture starts with kind -1 and parameter 7, so a keyword that leaves the parameter
        // alone shows 7, as SQUARE and TRI-SIDE do.
        p.shapeKind = -1;
        p.shapeParam = 7;
        ShowShape(p, c.name);
        EXPECT_EQ(p.erased, c.erased) << c.name;
        EXPECT_TRUE(p.isShape) << c.name;
        if (!c.erased) {
            EXPECT_EQ(p.shapeKind, c.shapeKind) << c.name;
            EXPECT_EQ(p.shapeParam, c.shapeParam) << c.name;
            EXPECT_EQ(p.shapeFilled, c.shapeFilled) << c.name;
            EXPECT_EQ(p.divX, 40) << c.name;
            EXPECT_EQ(p.divY, 30) << c.name;
            EXPECT_EQ(p.fileName, c.name) << c.name;
            EXPECT_FALSE(p.hidden) << c.name;
        }
        const auto titles = ErrorTitles();
        if (*c.error) {
            ASSERT_EQ(titles.size(), 1u) << c.name;
            EXPECT_NE(titles[0].find(c.error), std::string::npos) << c.name;
            // An expected error that begins with '[' is the whole title, so it is compared
            // exactly; the others only have to appear in the title.
            if (c.error[0] == '[') {
                EXPECT_EQ(titles[0], c.error) << "the whole title";
            }
        } else {
            EXPECT_TRUE(titles.empty()) << c.name;
        }
    }
}

// The 64 x 32 image makes the rules visible. A 99 x 101 request is 9999 cells, below the count
// limit, but it is wider than the image, so it falls back to one cell with an error. A 100 x 100
// request is 10000 cells and erases the picture. A 64 x 32 request gives 2048 one-pixel cells. A
// division of 0 or less counts as 1: 0 x 2 gives 2 cells, and only test play reports it.
TEST_F(PictureShowTest, DivisionsAreCheckedBeforeAnythingLoads) {
    struct Case {
        int divX, divY;
        bool testPlay;
        bool erased;
        size_t cells;
        const char* error;
    } cases[] = {
        {99, 101, false, false, 1, "分割数が画像サイズより大きすぎます"},  // below the limit, wider than the image
        {100, 100, false, true, 0, "分割数が10000個以上"},
        {64, 32, false, false, 2048, ""},
        {0, -2, false, false, 1, ""},
        {0, 2, true, false, 2, "分割数(ｻｲｽﾞ)0以下"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        TestPlayFlag = c.testPlay ? 1 : 0;
        Game_Picture p = Fresh();
        ShowImage(p, "pic.png", c.divX, c.divY);
        EXPECT_EQ(p.erased, c.erased) << c.divX << "x" << c.divY;
        EXPECT_EQ(p.cells.size(), c.cells) << c.divX << "x" << c.divY;
        const auto titles = ErrorTitles();
        if (*c.error) {
            ASSERT_EQ(titles.size(), 1u) << c.divX << "x" << c.divY;
            EXPECT_NE(titles[0].find(c.error), std::string::npos) << c.divX << "x" << c.divY;
        } else {
            EXPECT_TRUE(titles.empty()) << c.divX << "x" << c.divY;
        }
    }
    // The layer's handle count limits the cells too; by default it is the layer's own.
    ASSERT_NE(PictureLayer.graphCount, nullptr);
    // graphCount defaults to the layer's own count of live graphs.
    EXPECT_EQ(PictureLayer.graphCount(), GraphicTestSupport::LiveGraphCount());
    // With 31990 graphs reported as live, even a 2 x 5 division exceeds the limit, so the picture
    // is erased with one box.
    PictureLayer.graphCount = [] { return 31990; };
    Errors().clear();
    Game_Picture p = Fresh();
    ShowImage(p, "pic.png", 2, 5);
    EXPECT_TRUE(p.erased);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("総スプライト数"), std::string::npos);
}

// The first load hits the size error and keeps a single cell with divisions 1 x 1. The second show
// finds that cached entry, so it shows no second box, keeps its requested 100 x 1 divisions and
// still has one cell of the whole 64 x 32 image.
TEST_F(PictureShowTest, AnImageLargerDivisionShowsOneCellAndOnlyTheCachedEntryKeepsTheRequest) {
    Game_Picture first = Fresh(1), second = Fresh(2);
    ShowImage(first, "pic.png", 100, 1);
    EXPECT_EQ(Errors().size(), 1u);
    ShowImage(second, "pic.png", 100, 1);
    EXPECT_EQ(Errors().size(), 1u) << "the cached entry is taken without a second message";
    struct Case {
        const Game_Picture* picture;
        int divX, divY;
    } cases[] = {
        {&first, 1, 1},     // the load that met the size error
        {&second, 100, 1},  // found the entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.picture->cells.size(), 1u) << c.picture->number;
        EXPECT_EQ(c.picture->divX, c.divX) << c.picture->number;
        EXPECT_EQ(c.picture->divY, c.divY) << c.picture->number;
        EXPECT_EQ(c.picture->cellWidthTarget, 64) << c.picture->number;
        EXPECT_EQ(c.picture->cellHeightTarget, 32) << c.picture->number;
    }
}

// The first show fades in from opacity 0 at its own position. Later shows start from the position
// where the previous one stands, or from where its transition has reached.
TEST_F(PictureShowTest, FirstShowsFadeInAndLaterShowsTravelFromWhereThePictureIs) {
    Game_Picture p = Fresh();
    const auto show = [&p](int x, int y, int opacity, int frames, int zoomX, bool relative) {
        p.Show(1, 1, x, y, 1, opacity, 0, frames, zoomX, kKeep, 0, 0, kKeepColour, 0, relative, 0, "pic.png");
    };
    show(10, 20, 255, 30, 100, false);
    EXPECT_FALSE(p.erased);
    EXPECT_EQ(p.opacityStart, 0);
    EXPECT_EQ(p.opacityTarget, 255);
    EXPECT_EQ(p.xStart, 10);
    EXPECT_EQ(p.yStart, 20);
    EXPECT_EQ(p.transitionLeft, 30);
    EXPECT_EQ(p.transitionTotal, 30);
    EXPECT_EQ(p.cellWidthStart, 64);
    // A show while the fade runs restarts the opacity from the fade's start.
    show(110, 20, 255, 0, 100, false);
    EXPECT_EQ(p.opacityStart, 0);
    EXPECT_EQ(p.transitionLeft, 0);
    EXPECT_EQ(p.xTarget, 110);
    // The jump finished, so this show starts from 110 at full opacity.
    show(200, 20, 255, 30, 100, false);
    EXPECT_EQ(p.xStart, 110);
    EXPECT_EQ(p.opacityStart, 255);
    // Ten frames in, the next show starts from the present position: after its own tick
    // 19 of 30 frames are left, 200 + (110 - 200) x 19 / 30 = 143.
    for (int i = 0; i < 10; ++i) p.TickTransition();
    show(300, 20, 255, 30, 200, false);
    EXPECT_EQ(p.xStart, 143);
    EXPECT_EQ(p.xTarget, 300);
    EXPECT_EQ(p.zoomXTarget, 200);
    // kKeep was passed for the vertical zoom, so it stays 100 while the horizontal zoom becomes
    // 200.
    EXPECT_EQ(p.zoomYTarget, 100);
    // With 0 frames the next show jumps; a relative one adds to the present position.
    show(-5, 7, 128, 0, kKeep, false);
    EXPECT_EQ(p.transitionLeft, 0);
    EXPECT_EQ(p.xTarget, -5);
    EXPECT_EQ(p.opacityTarget, 128);
    // A relative show adds to the previous target: -5 + 5 = 0 and 7 + 3 = 10.
    show(5, 3, 128, 0, kKeep, true);
    EXPECT_EQ(p.xTarget, 0);
    EXPECT_EQ(p.yTarget, 10);
}

// Each byte becomes a shift of (byte - 100) x 254 / 100. For example, 0xC8 (200) gives 254, 0x64
// (100) gives 0, 0x96 (150) gives 127 and 0x32 (50) gives -127. The last word lies above 0xFFFFFF
// and leaves the shifts at the 7 they held before.
TEST_F(PictureShowTest, ColourWordsBecomeChannelShifts) {
    struct Case {
        int colour;
        std::array<int32_t, 3> target;
    } cases[] = {{0xC8C8C8, {254, 254, 254}},
                 {0x646464, {0, 0, 0}},
                 {0x000000, {-254, -254, -254}},
                 {0x966432, {127, 0, -127}},
                 {0x1646464 + 0x10000, {7, 7, 7}}};
    for (const Case& c : cases) {
        Game_Picture p = Fresh();
        p.colourTarget = {7, 7, 7};
        p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, c.colour, 0, false, 0, "pic.png");
        EXPECT_EQ(p.colourTarget, c.target) << std::hex << c.colour;
    }
}

// The X and Y ranges become an origin and a size clipped to the 64 x 32 image. X10-500 gives width
// 64 - 10 = 54. X70-80 clamps to x 63 with width 1. The cell size follows the cut.
TEST_F(PictureShowTest, ACutPrefixShowsARectangleOfTheImage) {
    struct Case {
        const char* name;
        int cutX, cutWidth, cutY, cutHeight;
    } cases[] = {
        {"<CUT/X10-50/Y0-20>pic.png", 10, 40, 0, 20},
        {"<CUT/X10-500/Y0-20>pic.png", 10, 54, 0, 20},
        {"<CUT/X70-80/Y31-40>pic.png", 63, 1, 31, 1},
        // An empty or backwards range stays so: a gauge at 0 shows nothing.
        {"<CUT/X50-10/Y0-20>pic.png", 50, -40, 0, 20},
        {"<CUT/X10-10/Y5-5>pic.png", 10, 0, 5, 0},
        // A negative x1 keeps its sign: the "-" before x2 is the first after it.
        {"<CUT/X-5-10/Y0-20>pic.png", -5, 15, 0, 20},
        // So does a negative y1: the "-" before y2 is the first after it.
        {"<CUT/X0-10/Y-4-20>pic.png", 0, 10, -4, 24},
    };
    for (const Case& c : cases) {
        Game_Picture p = Fresh();
        ShowImage(p, c.name);
        ASSERT_FALSE(p.erased) << c.name;
        EXPECT_EQ(p.cut, 1) << c.name;
        EXPECT_EQ(p.fileName, "pic.png") << c.name;
        EXPECT_EQ(p.cutX, c.cutX) << c.name;
        EXPECT_EQ(p.cutWidth, c.cutWidth) << c.name;
        EXPECT_EQ(p.cutY, c.cutY) << c.name;
        EXPECT_EQ(p.cutHeight, c.cutHeight) << c.name;
        EXPECT_EQ(p.cellWidthTarget, c.cutWidth) << c.name;
        EXPECT_EQ(p.cellHeightTarget, c.cutHeight) << c.name;
    }
    // Every cut name shares the one cache entry of pic.png.
    EXPECT_EQ(PictureImageCache.EntryCount(), 1);
    EXPECT_TRUE(Errors().empty());
}

// Names that stay in the game's folder show, whatever characters they hold; the ones that
// leave it or name a device are not found, even where such a file stands. After the
// "My Games" marker the same rule holds for what follows it.
TEST_F(PictureShowTest, EveryNameInsideTheFolderShowsAndNoOtherDoes) {
    // GameFolderNames yields names marked inside or outside the folder. Each one is written under
    // Data/ first, so a name that fails does so by its form and not for lack of a file.
    const auto names = TestSupport::GameFolderNames(".png");
    TestSupport::PutGameFolderNames(names, "Data/", [this](const std::string& path) {
        WriteImage(path.substr(std::string("Data/").size()), 6, 4);
    });
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        Errors().clear();
        Game_Picture p = Fresh();
        ShowImage(p, n.name);
        // An inside name shows the 6 x 4 image. Any other name erases the picture with exactly one
        // box.
        EXPECT_EQ(p.erased, !n.inside);
        EXPECT_EQ(Errors().size(), n.inside ? 0u : 1u);
        if (n.inside) {
            EXPECT_EQ(p.imageWidth, 6);
        }
    }
}

// An empty name, <<ERROR>> and an unknown keyword erase the picture without a box. A missing file,
// or one outside Data, gets the read-error box that names the file. <SCREENSHOT> with no capture
// keeps the picture standing with handle -1.
TEST_F(PictureShowTest, NamesThatLoadNothingEraseThePicture) {
    struct Case {
        const char* name;
        const char* error;
    } cases[] = {
        {"", ""},
        {"<<ERROR>>", ""},
        {"missing.png", "missing.png が見つかりません"},
        {"../pic.png", "../pic.png が見つかりません"},
        {"/etc/passwd", "/etc/passwd が見つかりません"},
        {"<SOMETHING>", ""},
        {"<SCREENSHOT>", ""},
    };
    // A real image is put one folder above Data, so the refusal of ../pic.png shows the name is
    // rejected even though the file exists.
    WriteImage("../pic.png", 4, 4);
    for (const Case& c : cases) {
        Errors().clear();
        Game_Picture p = Fresh();
        ShowImage(p, c.name);
        if (std::string(c.name) == "<SCREENSHOT>") {
            // No capture exists: the show goes on without an image.
            EXPECT_EQ(p.snapshotKind, 2);
            EXPECT_EQ(p.handle, -1);
            EXPECT_FALSE(p.erased);
        } else {
            EXPECT_TRUE(p.erased) << c.name;
        }
        const auto shown = Errors().Read();
        if (*c.error) {
            ASSERT_EQ(shown.size(), 1u) << c.name;
            EXPECT_EQ(shown[0].title, "【ピクチャ表示】ファイル読み込みエラー");
            EXPECT_NE(shown[0].message.find(c.error), std::string::npos) << shown[0].message;
        } else {
            EXPECT_TRUE(shown.empty()) << c.name;
        }
    }
    // A file that is no image.
    TestSupport::WriteWholeFile("Data/bad.png", "not an image", 12);
    Errors().clear();
    Game_Picture p = Fresh();
    ShowImage(p, "bad.png");
    EXPECT_TRUE(p.erased);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].message.find("画像データにできませんでした"), std::string::npos);
}

// A 2 x 2 division gives 4 cells, so pattern 5 is past the last one. The error is shown after the
// targets are set but before the 20-frame transition begins. Pattern 4 passes and starts the
// transition.
TEST_F(PictureShowTest, ThePatternPastTheCellsStopsTheShowBeforeItsTransition) {
    Game_Picture p = Fresh();
    ShowImage(p, "pic.png", 2, 2);
    p.Show(2, 2, 50, 0, 5, 255, 0, 20, 100, 100, 0, 0, kKeepColour, 0, false, 0, "pic.png");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("パターン番号が大きすぎます"), std::string::npos);
    EXPECT_EQ(p.patternTarget, 5);
    EXPECT_EQ(p.xTarget, 50);
    EXPECT_EQ(p.transitionTotal, 0) << "no transition started";
    Errors().clear();
    p.Show(2, 2, 50, 0, 4, 255, 0, 20, 100, 100, 0, 0, kKeepColour, 0, false, 0, "pic.png");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(p.transitionTotal, 20);
}

TEST_F(PictureShowTest, MapFollowingPicturesKeepMapPositions) {
    // Display coordinates are in quarter pixels: 400 / 4 gives an origin of 100, and -81 / 4
    // truncates to -20.
    MapState.displayX = 400;  // quarter pixels: origin 100
    MapState.displayY = -81;  // origin -20, truncated toward zero
    Game_Picture p = Fresh();
    // Flag 0x100 makes the picture follow the map, so the map origin is added: 10 + 100 = 110 and
    // 10 - 20 = -10.
    ShowImage(p, "pic.png", 1, 1, 10, 10, 0, 0x100);
    EXPECT_TRUE(p.followsMap);
    EXPECT_EQ(p.xTarget, 110);
    EXPECT_EQ(p.yTarget, -10);
    // Relative while following: the offset is in map pixels already.
    ShowImage(p, "pic.png", 1, 1, 5, 5, 0, 0x100, 0, true);
    EXPECT_EQ(p.xTarget, 115);
    // Leaving the map with a relative show takes the origin off again.
    ShowImage(p, "pic.png", 1, 1, 0, 0, 0, 0, 0, true);
    EXPECT_FALSE(p.followsMap);
    EXPECT_EQ(p.xTarget, 15);
    EXPECT_EQ(p.yTarget, 15);
    EXPECT_FALSE(p.tileFrame);
    // In 0x203, the 0x200 bit sets tileFrame and the low bits give blend 3; the later 0x00F leaves
    // the blend at 3.
    ShowImage(p, "pic.png", 1, 1, 0, 0, 0, 0x203);
    EXPECT_TRUE(p.tileFrame);
    EXPECT_EQ(p.blendTarget, 3);
    ShowImage(p, "pic.png", 1, 1, 0, 0, 0, 0x00F);
    EXPECT_EQ(p.blendTarget, 3) << "blend 15 keeps it";
}

// A position near the end of the int range that the map's origin takes past it wraps, as 32-bit
// arithmetic does, in each kind of show.
TEST_F(PictureShowTest, MapFollowingPositionsAtTheEndOfTheIntRangeWrap) {
    // The origin 100 is added or removed in 32-bit arithmetic. INT32_MAX - 10 + 100 wraps to
    // INT32_MIN + 89. A relative show that leaves the map turns INT32_MIN + 10 - 100 into
    // INT32_MAX - 89. Each case runs through Show, ShowFreeTransform (corner 0) and ShowString.
    MapState.displayX = 400;  // origin 100
    struct Case {
        int x;
        bool following, relative;
        int flags;
        double want;
    };
    const Case cases[] = {
        {50, false, false, 0x100, 150.0},
        {INT32_MAX - 10, false, false, 0x100, double(INT32_MIN + 89)},
        {-50, true, true, 0, -150.0},
        {INT32_MIN + 10, true, true, 0, double(INT32_MAX - 89)},
    };
    for (const Case& c : cases) {
        for (int show = 0; show < 3; ++show) {
            Game_Picture p = Fresh();
            p.followsMap = c.following;
            double got = 0;
            if (show == 0) {
                p.Show(1, 1, c.x, 0, 1, 255, c.flags, 0, 100, 100, 0, 0, kKeepColour, 0, c.relative, 0, "pic.png");
                got = p.xTarget;
            } else if (show == 1) {
                p.ShowFreeTransform(1, 1, c.x, 0, c.x, 0, c.x, 0, c.x, 0, kKeep, 255, c.flags, 0, kKeep, kKeep, kKeep,
                                    0, kKeepColour, 0, c.relative, 5, "pic.png");
                got = p.cornerXTarget[0];
            } else {
                p.ShowString(c.x, 0, kKeep, 255, c.flags, 0, 100, 100, 0, 0, kKeepColour, 0, c.relative, "");
                got = p.xTarget;
            }
            EXPECT_EQ(got, c.want) << "x " << c.x << ", show " << show;
            // Afterwards the picture follows the map exactly when the show's flags were non-zero.
            EXPECT_EQ(p.followsMap, c.flags != 0);
        }
    }
}

// A delay of 4 stores the call instead of running it. The integers are the relative flag's slot
// 15, the delay 4, the arguments 2 to 14 in order and then 1 for relative. The file name goes in a
// separate list, and the picture stays hidden with no name until the call runs.
TEST_F(PictureShowTest, ADelayedShowOnlyQueuesItself) {
    Game_Picture p = Fresh();
    p.Show(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, true, 4, "<SQUARE>");
    ASSERT_EQ(p.delayedInts.size(), 1u);
    EXPECT_EQ(p.delayedInts[0], (std::vector<int32_t>{15, 4, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1}));
    ASSERT_EQ(p.delayedStrings.size(), 1u);
    EXPECT_EQ(p.delayedStrings[0], (std::vector<std::string>{"<SQUARE>"}));
    EXPECT_TRUE(p.hidden);
    EXPECT_TRUE(p.fileName.empty());
}

// Switching to another image marks the old name for release, records picture 6 as the requester of
// that name, and ends the free transform. A later show of the same name marks nothing.
TEST_F(PictureShowTest, ChangingTheImageMarksTheOldOneAndEndsAFreeTransform) {
    WriteImage("other.png", 16, 16);
    Game_Picture p = Fresh(6);
    ShowImage(p, "pic.png");
    p.freeTransform = true;
    p.cornerXTarget = {0, 10, 0, 10};
    p.cornerXStart = {0, 10, 0, 10};
    p.cornerYTarget = {0, 0, 21, 21};
    p.cornerYStart = {0, 0, 21, 21};
    p.transitionLeft = -1;
    ShowImage(p, "other.png", 1, 1, 40, 40);
    EXPECT_FALSE(p.freeTransform);
    EXPECT_EQ(p.xTarget, 40);
    EXPECT_EQ(PictureImageCache.releaseMarks.count("pic.png"), 1u);
    EXPECT_EQ(PictureImageCache.requesters["pic.png"], 6);
    EXPECT_EQ(p.registeredName, "other.png");
    // The same name again marks nothing.
    PictureImageCache.releaseMarks.clear();
    ShowImage(p, "other.png");
    EXPECT_TRUE(PictureImageCache.releaseMarks.empty());
}

}  // namespace

namespace {

// These counters live at namespace scope because the captureless lambdas given to PictureLayer can
// only reach globals; each test resets them.
struct PictureMovieCalls {
    int plays = 0, seeks = 0, lastVolume = -1;
};
PictureMovieCalls pictureMovieCalls;

// Every show starts the movie again: the second show seeks to 0 and plays twice. The volume at 50
// % is 10000 - 50 x 50 x 50 / 100 = 8750. For clip_loop.png the picture records movieLoop 1 and
// leaves isMovie at 0.
TEST_F(PictureShowTest, MoviesStartOverOnEveryShow) {
    pictureMovieCalls = PictureMovieCalls();
    PictureLayer.moviePlay = [](int, int playType) {
        EXPECT_EQ(playType, 1);
        ++pictureMovieCalls.plays;
        return 0;
    };
    PictureLayer.movieSeek = [](int, int milliseconds) {
        EXPECT_EQ(milliseconds, 0);
        ++pictureMovieCalls.seeks;
        return 0;
    };
    PictureLayer.movieVolumeSet = [](int, int volume) {
        pictureMovieCalls.lastVolume = volume;
        return 0;
    };
    SystemState.bgmVolumePercent = 50;
    WriteImage("clip_loop.png", 8, 8);
    Game_Picture p = Fresh();
    ShowImage(p, "clip_loop.png");
    EXPECT_EQ(p.movieLoop, 1);
    EXPECT_EQ(p.moviePosition, 0);
    EXPECT_EQ(p.moviePlaying, 1);
    EXPECT_EQ(p.isMovie, 0);
    EXPECT_EQ(pictureMovieCalls.lastVolume, 10000 - 50 * 50 * 50 / 100);
    EXPECT_EQ(PictureImageCache.flags[0], 2);
    const int plays = pictureMovieCalls.plays, seeks = pictureMovieCalls.seeks;
    ShowImage(p, "clip_loop.png");
    EXPECT_EQ(pictureMovieCalls.seeks, seeks + 1);
    EXPECT_EQ(pictureMovieCalls.plays, plays + 2) << "the check plays it, then it starts again from 0";
    // The music percentage is put back so the following tests see 100.
    SystemState.bgmVolumePercent = 100;
}

// A movie's volume from the music volume percentage: 10000 - trunc((100 - K)^3) / 100, the cube taken to
// a 32-bit int, whose conversion of a cube past its range gives the int's lowest value.
TEST_F(PictureShowTest, AMoviesVolumeFollowsTheMusicPercentageAtAnySize) {
    PictureLayer.moviePlay = [](int, int) { return 0; };
    PictureLayer.movieVolumeSet = [](int, int volume) {
        pictureMovieCalls.lastVolume = volume;
        return 0;
    };
    WriteImage("clip.png", 8, 8);
    // Worked through: 1390 gives (100 - 1390)^3 = -2146689000, and /100 gives -21466890, so the
    // volume is 21476890. The cubes for 7000 and 3000000 pass the int range and become INT32_MIN,
    // which /100 is -21474836, so both give 21484836. At 0 the volume is 10000 - 10000 = 0.
    const std::pair<int32_t, int> cases[] = {{50, 8750},       {0, 0},           {100, 10000},
                                             {1390, 21476890}, {7000, 21484836}, {3000000, 21484836}};
    for (const auto& [percent, want] : cases) {
        SystemState.bgmVolumePercent = percent;
        PictureTable.Clear(true);
        pictureMovieCalls = PictureMovieCalls();
        Game_Picture p = Fresh();
        ShowImage(p, "clip.png");
        EXPECT_EQ(pictureMovieCalls.lastVolume, want) << "shown at " << percent << " %";
        pictureMovieCalls = PictureMovieCalls();
        // Effect 20 with 100 sets the volume again and must give the same value as the show did.
        p.ApplyEffect(20, 100, 0, 0, 0);
        EXPECT_EQ(pictureMovieCalls.lastVolume, want) << "set to 100 % at " << percent << " %";
    }
    SystemState.bgmVolumePercent = 100;
}

int pictureSnapshotRequest = 0;
int pictureMaskRebuilds = 0;

// Mode 0 reloads into the existing graphs. It marks only the picture with a movie position as
// restored, asks takeSnapshot for request 99 and rebuilds the screen mask once. Mode 1 creates new
// cache graphs that the pictures take over: pic.png at 2 x 2 gives 4 cells 32 wide. It deletes the
// old graphs, so the live count does not change.
TEST_F(PictureShowTest, AGraphicsReloadRebuildsEntriesAndPictures) {
    WriteImage("other.png", 16, 8);
    Game_Picture& a = PictureTable.pictures.emplace_back();
    a.number = 1;
    ShowImage(a, "pic.png", 2, 2);
    Game_Picture& b = PictureTable.pictures.emplace_back();
    b.number = 2;
    ShowImage(b, "other.png");
    // Only the second picture gets a movie position, so movieRestored must differ between the two
    // pictures.
    PictureTable.pictures[1].moviePosition = 300;
    PictureTable.RebuildPictureIndex();
    PictureLayer.takeSnapshot = [](int request) {
        pictureSnapshotRequest = request;
        return false;
    };
    PictureLayer.rebuildScreenMask = [] { ++pictureMaskRebuilds; };
    pictureMaskRebuilds = 0;
    const int graphs = GraphicTestSupport::LiveGraphCount();
    const int handleBefore = PictureTable.pictures[0].handle;

    PictureTable.ReloadPictureGraphics(0);
    EXPECT_EQ(PictureTable.pictures[0].handle, handleBefore) << "mode 0 reloads into the same graphs";
    EXPECT_EQ(PictureTable.pictures[1].movieRestored, 1);
    EXPECT_EQ(PictureTable.pictures[0].movieRestored, 0);
    EXPECT_EQ(pictureSnapshotRequest, 99);
    EXPECT_EQ(pictureMaskRebuilds, 1);

    PictureTable.ReloadPictureGraphics(1);
    const Game_Picture& after = PictureTable.pictures[0];
    EXPECT_EQ(after.handle, PictureImageCache.handles[0]) << "pictures take the new graphs";
    EXPECT_EQ(after.cells, PictureImageCache.cells[0]);
    EXPECT_EQ(after.cells.size(), 4u);
    EXPECT_EQ(after.cellWidthTarget, 32);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), graphs) << "the old graphs are gone";
    EXPECT_EQ(pictureMaskRebuilds, 2);
    EXPECT_TRUE(Errors().empty());
}

// A picture of the documents folder may go on with a separator after the marker: the folder
// that replaces it already ends in one. Leaving that folder is still refused.
TEST_F(PictureShowTest, DocumentsFolderImagesLoadAfterTheMarkerWithOrWithoutASeparator) {
    const TestSupport::DocumentsFolder docs("picture_docs_sep");
    const std::string& documents = docs.folder;
    GraphicTestSupport::WritePng(documents + "/My Games/Pic Game/doc.png", 16, 8, [](int, int) { return 0xFF00FF00u; });
    GraphicTestSupport::WritePng(documents + "/My Games/doc.png", 16, 8, [](int, int) { return 0xFF00FF00u; });
    const struct {
        const char* name;
        bool shown;
    } cases[] = {
        {"<<MYGAMES>>doc.png", true},      {"<<MYGAMES>>/doc.png", true},       {"<<MYGAMES>>\\doc.png", true},
        {"<<MYGAMES>>/../doc.png", false}, {"<<MYGAMES>>\\..\\doc.png", false}, {"<<MYGAMES>>/C:/doc.png", false},
        {"<<MYGAMES>>/NUL", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Errors().clear();
        Game_Picture& p = PictureTable.pictures.emplace_back();
        // Each case adds a new table entry, so picture numbers stay distinct and earlier pictures
        // stay in place.
        p.number = int(PictureTable.pictures.size());
        ShowImage(p, c.name);
        EXPECT_EQ(!PictureTable.pictures.back().erased, c.shown);
        EXPECT_EQ(Errors().empty(), c.shown);
        if (c.shown) {
            EXPECT_EQ(PictureTable.pictures.back().imageWidth, 16);
        }
    }
    PictureTable.Clear(true);
}

// Every load that takes a cut picture's image again keeps its cell the cut rectangle: the
// window-mode reload, the reload of a rewritten file and a filter's private copy in software
// drawing. The window-mode reload also gives pictures of the documents folder their new graphs.
TEST_F(PictureShowTest, ReloadsKeepTheCutAndReachDocumentsFolderPictures) {
    const TestSupport::DocumentsFolder docs("picture_docs");
    const std::string& documents = docs.folder;
    GraphicTestSupport::WritePng(documents + "/My Games/Pic Game/doc.png", 16, 8, [](int, int) { return 0xFF00FF00u; });

    Game_Picture& cutPicture = PictureTable.pictures.emplace_back();
    cutPicture.number = 1;
    ShowImage(cutPicture, "<CUT/X10-30/Y0-20>pic.png");
    Game_Picture& docPicture = PictureTable.pictures.emplace_back();
    docPicture.number = 2;
    ShowImage(docPicture, "<<MYGAMES>>doc.png");
    ASSERT_FALSE(PictureTable.pictures[1].erased);
    PictureTable.RebuildPictureIndex();
    const auto cellIs = [](const Game_Picture& p, int w, int h, const char* when) {
        EXPECT_EQ(p.cellWidthTarget, w) << when;
        EXPECT_EQ(p.cellHeightTarget, h) << when;
    };
    cellIs(PictureTable.pictures[0], 20, 20, "shown");

    PictureTable.ReloadPictureGraphics(1);
    cellIs(PictureTable.pictures[0], 20, 20, "after the window-mode reload");
    const int docEntry = PictureImageCache.Find("<<MYGAMES>>doc.png", 1, 1);
    ASSERT_GE(docEntry, 0);
    EXPECT_EQ(PictureTable.pictures[1].handle, PictureImageCache.handles[size_t(docEntry)]) << "the new graph";
    EXPECT_EQ(PictureTable.pictures[1].cells, PictureImageCache.cells[size_t(docEntry)]);
    cellIs(PictureTable.pictures[1], 16, 8, "documents folder picture");

    // Reloading pic.png by name reloads every picture that uses it, yet the cut cell stays 20 x
    // 20.
    ReleaseImageByName("pic.png");
    cellIs(PictureTable.pictures[0], 20, 20, "after the file was reloaded");

    const int32_t keptSoft = IniSettings.softModeFlag;
    // Software mode is needed for MakePrivateCopy to create a private copy.
    IniSettings.softModeFlag = 1;
    PictureTable.pictures[0].MakePrivateCopy();
    EXPECT_NE(PictureTable.pictures[0].privateHandle, -1);
    cellIs(PictureTable.pictures[0], 20, 20, "with a private copy");
    PictureTable.pictures[0].DropPrivateCopy();
    IniSettings.softModeFlag = keptSoft;

    PictureTable.Clear(true);
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

namespace {

// A frame picture (an image drawn as a nine-part frame) keeps its own size through every load
// of its image in 3 x 3 parts: a filter's private copy in software drawing, as the reload of a
// rewritten file and the window-mode reload do.
TEST_F(PictureShowTest, AFramePictureKeepsItsSizeThroughAFiltersCopy) {
    const int32_t keptSoft = IniSettings.softModeFlag;
    for (const int32_t soft : {1, 0}) {
        SCOPED_TRACE(soft);
        IniSettings.softModeFlag = soft;
        Game_Picture& frame = PictureTable.pictures.emplace_back();
        frame.number = 1;
        ShowShape(frame, "pic.png");
        ASSERT_FALSE(frame.erased);
        ASSERT_EQ(frame.shapeKind, -1) << "an image, not a drawn shape";
        frame.Draw(false);
        const int32_t width = frame.drawnRight - frame.drawnLeft, height = frame.drawnBottom - frame.drawnTop;
        EXPECT_EQ(width, 40);
        EXPECT_EQ(height, 30);
        frame.ApplyEffect(24, 0, 0, 0, 0);
        EXPECT_NE(frame.privateHandle, -1);
        EXPECT_EQ(frame.divX, 40);
        EXPECT_EQ(frame.divY, 30);
        EXPECT_EQ(frame.cells.size(), 9u);
        frame.Draw(false);
        EXPECT_EQ(frame.drawnRight - frame.drawnLeft, width);
        EXPECT_EQ(frame.drawnBottom - frame.drawnTop, height);
        PictureTable.Clear(true);
    }
    IniSettings.softModeFlag = keptSoft;
    EXPECT_TRUE(Errors().empty());
}

// On the 64 x 32 image at (100, 50), the new start keeps the picture's drawn place under the new
// anchor. Going from 0 to 4 moves the start by the full 64 x 32, to (164, 82), and going from 4 to
// 0 moves it back, to (36, 18). At zoom 50 the offsets are halved, as in the 1 to 6 case.
TEST_F(PictureShowTest, ANewAnchorMovesTheStartSoThePictureDoesNotJump) {
    struct Case {
        int anchorBefore, anchorAfter, zoom;
        double xStart, yStart;
    } cases[] = {
        {0, 1, 100, 132, 66},  // image 64 x 32: the centre lies (32, 16) from the top left
        {0, 4, 100, 164, 82}, {4, 0, 100, 36, 18}, {1, 6, 50, 100, 58}, {3, 5, 100, 68, 50}, {2, 2, 100, 100, 50},
    };
    for (const Case& c : cases) {
        Game_Picture p = Fresh();
        p.Show(1, 1, 100, 50, 1, 255, 0, 0, c.zoom, c.zoom, 0, c.anchorBefore, kKeepColour, 0, false, 0, "pic.png");
        p.Show(1, 1, 100, 50, 1, 255, 0, 30, 100, 100, 0, c.anchorAfter, kKeepColour, 0, false, 0, "pic.png");
        EXPECT_EQ(p.xStart, c.xStart) << c.anchorBefore << "->" << c.anchorAfter;
        EXPECT_EQ(p.yStart, c.yStart) << c.anchorBefore << "->" << c.anchorAfter;
        EXPECT_EQ(p.anchorStart, c.anchorAfter);
    }
}

// An image taken again at another size (a file command copied over it) gives the picture a
// new cell; a move that starts later must start from that cell's anchor, or the picture jumps
// by half the size difference at the first frame.
TEST_F(PictureShowTest, AMoveAfterAnImageChangedSizeStartsFromTheNewCell) {
    const struct {
        int anchor;
        int newWidth, newHeight;
    } cases[] = {{1, 128, 64}, {4, 32, 16}, {6, 64, 96}, {0, 128, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anchor);
        PictureTable.Clear(true);
        WriteImage("pic.png", 64, 32);
        Game_Picture& shown = PictureTable.pictures.emplace_back();
        shown.number = 1;
        shown.Show(1, 1, 100, 50, 1, 255, 0, 0, 100, 100, 0, c.anchor, kKeepColour, 0, false, 0, "pic.png");
        PictureTable.RebuildPictureIndex();
        WriteImage("pic.png", c.newWidth, c.newHeight);
        ReleaseImageByName("pic.png");
        Game_Picture& p = PictureTable.pictures[0];
        ASSERT_EQ(p.cellWidthTarget, c.newWidth);
        p.Draw(false);
        const std::array<double, 4> before = {p.drawnLeft, p.drawnTop, p.drawnRight, p.drawnBottom};

        // A move to where the picture stands: nothing may travel.
        p.Move(100, 50, kKeep, kKeep, 15, 4, kKeep, kKeep, kKeep, kKeepColour, 0, false);
        for (int frame = 0; frame < 5; ++frame) {
            p.Draw(false);
            EXPECT_EQ((std::array<double, 4>{p.drawnLeft, p.drawnTop, p.drawnRight, p.drawnBottom}), before)
                << "frame " << frame;
            p.Update();
        }
    }
    PictureTable.Clear(true);
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

namespace {

bool pictureNewCapture = false;

// Index 0 of snapshotGraph is the map capture and index 1 is the screen capture. Pictures use
// these graphs directly: a 2 x 1 screenshot has 2 cells, and snapshotKind is 2 for the screen and
// -1 for the map. Clearing the table leaves both graphs alive, so the test deletes them itself.
TEST_F(PictureShowTest, CapturesAreTheSystemStatesGraphsAndStayItsOwn) {
    const std::array<int32_t, 2> kept = SystemState.snapshotGraph;
    const int mapCapture = MxLib::GraphLoad("Data/pic.png", 0);
    const int screenCapture = MxLib::GraphLoad("Data/pic.png", 0);
    SystemState.snapshotGraph = {mapCapture, screenCapture};
    PictureLayer.takeSnapshot = [](int request) {
        EXPECT_EQ(request, 2);
        return pictureNewCapture;
    };
    pictureNewCapture = false;
    Game_Picture& screen = PictureTable.pictures.emplace_back();
    screen.number = 1;
    ShowImage(screen, "<SCREENSHOT>", 2, 1);
    EXPECT_EQ(screen.snapshotKind, 2);
    EXPECT_EQ(screen.handle, screenCapture);
    EXPECT_EQ(screen.cells.size(), 2u);
    Game_Picture map = Fresh(2);
    ShowImage(map, "<MAP_SCREENSHOT>");
    EXPECT_EQ(map.handle, mapCapture);
    EXPECT_EQ(map.snapshotKind, -1);
    // A new capture drops the cached entry; the capture graph itself stays alive.
    pictureNewCapture = true;
    ShowImage(PictureTable.pictures[0], "<SCREENSHOT>", 2, 1);
    int w = 0, h = 0;
    EXPECT_EQ(MxLib::GraphSizeGet(screenCapture, &w, &h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(PictureTable.pictures[0].handle, screenCapture);
    PictureTable.Clear(true);
    EXPECT_EQ(MxLib::GraphSizeGet(mapCapture, &w, &h), 0) << "clearing the cache leaves the captures";
    MxLib::GraphDelete(mapCapture);
    MxLib::GraphDelete(screenCapture);
    SystemState.snapshotGraph = kept;
    EXPECT_TRUE(Errors().empty());
}

// A capture picture shown, or read from a save, before the capture exists stands without an
// image and comes back when the capture is taken.
TEST_F(PictureShowTest, ACapturePictureWaitsForItsCapture) {
    const std::array<int32_t, 2> kept = SystemState.snapshotGraph;
    SystemState.snapshotGraph = {-1, -1};
    Game_Picture& shown = PictureTable.pictures.emplace_back();
    shown.number = 1;
    ShowImage(shown, "<MAP_SCREENSHOT>", 1, 1, 0, 0, 30);
    EXPECT_FALSE(shown.erased) << "no capture yet is no failure";
    EXPECT_EQ(shown.handle, -1);
    EXPECT_EQ(PictureImageCache.EntryCount(), 0) << "nothing is cached for the missing capture";

    Game_Picture saved;
    saved.number = 2;
    saved.fileName = "<MAP_SCREENSHOT>";
    saved.divX = saved.divY = 1;
    saved.handle = 5;
    // The first Save writes nowhere and only measures the size in SaveStream.position; the buffer
    // is then sized from it and the second Save fills it.
    SaveStream.BeginWrite(nullptr, true);
    ASSERT_TRUE(saved.Save());
    std::vector<uint8_t> bytes(size_t(SaveStream.position));
    SaveStream.BeginWrite(bytes.data(), false);
    ASSERT_TRUE(saved.Save());
    Game_Picture& read = PictureTable.pictures.emplace_back();
    SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), 142, true);
    ASSERT_TRUE(read.Load(true));
    EXPECT_FALSE(read.erased);
    EXPECT_FALSE(read.hidden) << "the read picture stands as well";

    const int capture = MxLib::GraphLoad("Data/pic.png", 0);
    ASSERT_NE(capture, -1);
    SystemState.snapshotGraph = {capture, -1};
    ReleaseImageByName("<MAP_SCREENSHOT>");
    for (const Game_Picture& p : PictureTable.pictures) {
        EXPECT_EQ(p.handle, capture) << p.number;
        EXPECT_EQ(p.cellWidthTarget, 64) << p.number;
        EXPECT_FALSE(p.hidden) << p.number;
        EXPECT_FALSE(p.erased) << p.number;
    }
    PictureTable.Clear(true);
    MxLib::GraphDelete(capture);
    SystemState.snapshotGraph = kept;
    EXPECT_TRUE(Errors().empty());
}

// A filter on a capture picture in software drawing makes no private copy (the capture cannot
// be loaded again as a file), yet it is recorded. Whatever drops the copy drops that record
// too: otherwise it is saved and filters the next image at a window-mode reload.
int pictureFilterRuns = 0;

// In software mode, effect 24 on a capture records a filter but makes no private copy, and the
// refused load shows one box. Each step in cases must clear that record, so a window-mode reload
// runs no filter and a save and load carries none.
TEST_F(PictureShowTest, AFilterThatMadeNoCopyGoesWithTheNextShow) {
    const std::array<int32_t, 2> keptCaptures = SystemState.snapshotGraph;
    const int32_t keptSoft = IniSettings.softModeFlag;
    const int capture = MxLib::GraphLoad("Data/pic.png", 0);
    ASSERT_NE(capture, -1);
    SystemState.snapshotGraph = {capture, -1};
    IniSettings.softModeFlag = 1;
    // graphFilter counts its runs, so any filtering of the shared capture would show up as a
    // non-zero count.
    PictureLayer.graphFilter = [](int, int, int, const std::vector<int>&) {
        ++pictureFilterRuns;
        return 0;
    };
    const struct {
        const char* what;
        void (*step)(Game_Picture&);
    } cases[] = {
        {"a new show", [](Game_Picture& p) { ShowImage(p, "pic.png"); }},
        {"a show by corners",
         [](Game_Picture& p) {
             p.ShowFreeTransform(1, 1, 0, 0, 10, 0, 10, 10, 0, 10, 1, 255, 0, 0, 100, 100, 0, 0, kKeepColour, 0, false,
                                 0, "pic.png");
         }},
        {"removal of all filters", [](Game_Picture& p) { p.ApplyEffect(27, 0, 0, 0, 0); }},
        {"an erase", [](Game_Picture& p) { p.EraseNow(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureTable.Clear(true);
        Game_Picture& shown = PictureTable.pictures.emplace_back();
        shown.number = 1;
        ShowImage(shown, "<MAP_SCREENSHOT>");
        PictureTable.RebuildPictureIndex();
        Game_Picture& p = PictureTable.pictures[0];
        ASSERT_EQ(p.handle, capture);
        pictureFilterRuns = 0;
        p.ApplyEffect(24, 0, 0, 0, 0);
        ASSERT_EQ(p.privateHandle, -1) << "no copy of a capture in software drawing";
        ASSERT_EQ(p.filters.size(), 1u);
        EXPECT_EQ(pictureFilterRuns, 0) << "the shared capture stays unfiltered";
        EXPECT_EQ(ErrorTitles().size(), 1u) << "the refused private load shows its box";
        Errors().clear();

        c.step(p);
        EXPECT_TRUE(p.filters.empty());
        PictureTable.ReloadPictureGraphics(1);
        EXPECT_EQ(pictureFilterRuns, 0) << "nothing filters the image shown now";
        SaveStream.BeginWrite(nullptr, true);
        ASSERT_TRUE(p.Save());
        std::vector<uint8_t> bytes(size_t(SaveStream.position));
        SaveStream.BeginWrite(bytes.data(), false);
        ASSERT_TRUE(p.Save());
        Game_Picture read;
        SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), 142, true);
        ASSERT_TRUE(read.Load(false));
        EXPECT_TRUE(read.filters.empty()) << "nothing saved";
    }
    PictureTable.Clear(true);
    MxLib::GraphDelete(capture);
    SystemState.snapshotGraph = keptCaptures;
    IniSettings.softModeFlag = keptSoft;
    EXPECT_TRUE(Errors().empty());
}

// In test play the file is read whole into the layer's memory: when a large file's bytes
// cannot be had, the show and the private load fail with the box that suspects the memory.
TEST_F(PictureShowTest, ATestPlayReadWithoutMemoryForTheFileFailsWithItsBox) {
    // The image is padded with 200 << 10 = 204800 zero bytes, so in test play the whole-file read
    // needs more memory than the filled heap has.
    WriteImage("big.png", 8, 8);
    std::string padded = TestSupport::ReadWholeFile("Data/big.png");
    ASSERT_FALSE(padded.empty());
    padded.append(200u << 10, '\0');
    ASSERT_TRUE(TestSupport::WriteWholeFile("Data/big.png", padded.data(), padded.size()));
    TestPlayFlag = 1;
    Game_Picture p = Fresh(), q = Fresh(2), small = Fresh(4);
    // This first show makes the file layer's tables before the heap is filled, so the failures
    // below come only from the large read.
    ShowImage(small, "pic.png");  // the file layer's own tables, made at its first use
    ASSERT_FALSE(small.erased);
    bool privateLoad;
    {
        // The heap stays filled only inside this block; once full is destroyed, the show of
        // big.png for r succeeds.
        TestSupport::LayerHeapFilled full(MxLib::kMemSmallHeapLimit + 1);
        ShowImage(p, "big.png");
        privateLoad = q.LoadImagePrivate(1, 1, "big.png");
    }
    EXPECT_TRUE(p.erased);
    EXPECT_FALSE(privateLoad);
    const auto shown = Errors().Read();
    // The failed show and the failed private load each show one read-error box whose message is
    // the memory one.
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.title, "【ピクチャ表示】ファイル読み込みエラー");
        EXPECT_NE(box.message.find("メモリ不足の疑いがあります"), std::string::npos) << box.message;
    }
    Game_Picture r = Fresh(3);
    ShowImage(r, "big.png");
    EXPECT_FALSE(r.erased);
    EXPECT_GT(r.handle, 0);
}

// A 4 x 2 private load creates the whole image plus 8 cells, each 64 / 4 by 32 / 2 = 16 x 16,
// outside the cache. cellWidthStart keeps the previous 64. The test deletes those graphs itself,
// and a missing file then fails with one box.
TEST_F(PictureShowTest, APrivateLoadMakesGraphsThePictureOwns) {
    Game_Picture p = Fresh();
    ShowImage(p, "pic.png");
    const int graphs = GraphicTestSupport::LiveGraphCount();
    ASSERT_TRUE(p.LoadImagePrivate(4, 2, "pic.png"));
    EXPECT_EQ(PictureImageCache.EntryCount(), 1) << "the cache is not touched";
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), graphs + 1 + 8);
    EXPECT_NE(p.handle, PictureImageCache.handles[0]);
    EXPECT_EQ(p.cells.size(), 8u);
    EXPECT_EQ(p.cellWidthStart, 64) << "the previous cell size";
    EXPECT_EQ(p.cellWidthTarget, 16);
    EXPECT_EQ(p.cellHeightTarget, 16);
    EXPECT_EQ(p.divX, 4);
    EXPECT_EQ(p.imageWidth, 64);
    for (int cell : p.cells) MxLib::GraphDelete(cell);
    MxLib::GraphDelete(p.handle);
    EXPECT_FALSE(p.LoadImagePrivate(1, 1, "nothing.png"));
    EXPECT_EQ(Errors().size(), 1u);
}

}  // namespace
