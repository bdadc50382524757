/*
 * Runs the file-operation event commands (codes 1000 and 10001 with their sub-operations) against
 * a real game folder and the documents folder that GameFolderEventTest sets up. It checks what
 * lands on disk, in the error list, in the picture table and in the picture image cache. Tests
 * that take screenshots first call StartScreen, which brings up the software renderer on a 64 x 48
 * back screen filled with a known pattern. TearDown undoes that only when graphics_ was set. Every
 * command line goes through Run, and decoded screenshots are compared with the pattern through an
 * external Python script.
 */
#include "runtime/events/file_operation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/game_folder_files.h"
#include "runtime/map/map_image_settings.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_table.h"
#include "support/game_folder_names.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/source_folder.h"

namespace FileOperationTests {

// Fixture for the file commands. The screen size globals and the restart hook are process-wide, so
// they are saved or reset around each test.
class FileOperationTest : public EventTestSupport::GameFolderEventTest {
protected:
    // The base SetUp runs first so the game and documents folders exist before the commands are
    // installed. The screen size is saved because StartScreen overwrites ScreenWidth and
    // ScreenHeight.
    void SetUp() override {
        GameFolderEventTest::SetUp();
        InstallFileOperationCommands();
        savedScreen_ = {ScreenWidth, ScreenHeight};
    }
    void TearDown() override {
        // Graphics are shut down and their global state zeroed only if StartScreen ran. This
        // happens before the base TearDown removes the documents folder that screenshots were
        // written to.
        if (graphics_) {
            MxLib::GraphicsTerminate();
            MxLib::GraphicsStateGet() = MxLib::GRAPHICS_STATE{};
            MxLib::DrawSettingsGet() = MxLib::DRAW_SETTINGS{};
            MxLib::LibSystemStateGet().initialised = 0;
            MxLib::MemImgBlendModeSet(0, 0);
            MxLib::MemImgDrawBrightSet(0xFFFFFF);
        }
        ScreenWidth = savedScreen_[0];
        ScreenHeight = savedScreen_[1];
        // A test that set a restart hook must not leave it behind for the next test.
        RestartProgramHook = nullptr;
        GameFolderEventTest::TearDown();
    }
    // A 64 x 48 back screen of the software renderer with a pattern in every channel.
    void StartScreen() {
        // Any earlier graphics session is ended and its global state reset, so the screen always
        // starts from the same settings.
        MxLib::GraphicsTerminate();
        MxLib::GraphicsStateGet() = MxLib::GRAPHICS_STATE{};
        MxLib::DrawSettingsGet() = MxLib::DRAW_SETTINGS{};
        MxLib::EndRequestClear();
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(kW, kH);
        // 32 colour bits give 4 bytes per pixel, which the fill loop and every pixel read in these
        // tests assume.
        MxLib::GraphicsStateGet().colorBits = 32;
        // Set before the assertions so that TearDown still cleans up if GraphicsInit or
        // DrawScreenSet fails.
        graphics_ = true;
        ASSERT_EQ(MxLib::GraphicsInit(), 0);
        ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
        ScreenWidth = kW;
        ScreenHeight = kH;
        MxLib::MEMIMG& m = MxLib::GraphicsStateGet().mainScreen;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = Pattern(x, y);
                // Rows are stepped by the store's pitch, not by kW * 4, since a stored row may be
                // wider than its pixels.
                std::memcpy(m.pixels + y * m.store->pitch + x * 4, &v, 4);
            }
    }
    // Red is (x*37 + y*3) & 255, green is (y*41 + x) & 255 and blue is ((x ^ y) * 13) & 255, so
    // neighbouring pixels differ in each channel. For x = 1, y = 2 that is 0x2B5327; the top byte
    // is always zero.
    static uint32_t Pattern(int x, int y) {
        return uint32_t(((x * 37 + y * 3) & 255) << 16 | ((y * 41 + x) & 255) << 8 | ((x ^ y) * 13 & 255));
    }
    // Width, height and 0xRRGGBB pixels as Pillow decodes the file; width -1 without Python and
    // Pillow.
    std::vector<uint32_t> Decode(const std::string& file, int& width, int& height) {
        // The -1 width survives any failure of the script, which is how callers tell a decoder
        // that could not run from a wrong image.
        width = height = -1;
        const std::string out = file + ".txt";
        const int code = TestSupport::RunHostProgram(
            "/usr/bin/python3", {TestSupport::SourceFolder() + "/tests/mxlib/graphics/saved_image_decode.py", "pillow",
                                 TestSupport::HostPath(file), TestSupport::HostPath(out)});
        std::vector<uint32_t> rgb;
        // A non-zero exit leaves the width at -1 and returns no pixels.
        if (code != 0) return rgb;
        // The script writes the width, the height, then one hexadecimal RGB value per pixel in row
        // order, matching the y * kW + x indexing below.
        std::istringstream in(TestSupport::ReadWholeFile(out));
        in >> width >> height;
        std::string hex;
        while (in >> hex) rgb.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
        return rgb;
    }
    // EXPECT rather than ASSERT, so a line that does not finish still lets the rest of the test
    // report.
    void Run(std::vector<int32_t> args, std::vector<std::string> texts = {}) {
        EXPECT_TRUE(RunOneLine(std::move(args), std::move(texts))) << "the line is done";
    }
    // root is the folder the platform reports as the executable's, so plain relative paths of the
    // commands land here.
    std::string Game(const std::string& path) const { return root + "/" + path; }

    static constexpr int kW = 64, kH = 48;
    std::array<int32_t, 2> savedScreen_{};
    bool graphics_ = false;
};

TEST_F(FileOperationTest, ScreenshotsDecodeToTheBackScreen) {
    StartScreen();
    // <<MYGAMES>> resolves below the documents folder into gameFolder_, which is where the decode
    // below reads it from.
    Run({1000, 4}, {"<<MYGAMES>>Shots/a.png"});
    Run({1000, 0}, {"shots/b.jpg"});
    Run({10001, 17}, {"c.jpg"});
    EXPECT_TRUE(Errors().empty());
    int w = 0, h = 0;
    const std::vector<uint32_t> png = Decode(gameFolder_ + "Shots/a.png", w, h);
    // The width stays -1 only when the decoder could not run, and the rest of the test needs it.
    TARQ_REQUIRE_TOOL(w >= 0, "Debian's /usr/bin/python3 with Pillow");
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    // Asserted so the pixel loop below never reads past the vector.
    ASSERT_EQ(png.size(), size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(png[size_t(y * kW + x)], Pattern(x, y) & 0xFFFFFF) << x << "," << y;
    for (const std::string& jpeg : {Game("shots/b.jpg"), Game("c.jpg")}) {
        Decode(jpeg, w, h);
        EXPECT_EQ(w, kW) << jpeg;
        EXPECT_EQ(h, kH) << jpeg;
    }
}

// A screenshot written into the data folder reaches the pictures that show it under their own
// name, relative to the data folder, and one below the documents folder those that show it under
// the marker: each new screenshot shows in them.
TEST_F(FileOperationTest, AScreenshotOrCopyShowsInThePicturesOfThatFile) {
    StartScreen();
    // Pictures find the documents folder under the title of the game's own basic data.
    const struct KeepTitle {
        std::vector<std::string> saved = BasicInfo.stringSettings;
        ~KeepTitle() { BasicInfo.stringSettings = saved; }
    } keepTitle;
    BasicInfo.stringSettings = basic.stringSettings;
    struct Case {
        int32_t command, operation;
        const char *path, *picture;
    };
    // The copies (operation 2, and 18 of the extended command) copy a screenshot taken beside
    // the game over the shown file.
    const Case cases[] = {
        {1000, 4, "Data/Picture/shot.png", "Picture/shot.png"},
        {1000, 0, "Data/Picture/shot.jpg", "Picture/shot.jpg"},
        {1000, 2, "Data/Picture/copied.png", "Picture/copied.png"},
        {10001, 17, "Data/Picture/shot17.jpg", "Picture/shot17.jpg"},
        {10001, 18, "Data/Picture/copied18.png", "Picture/copied18.png"},
        {1000, 4, "<<MYGAMES>>Shots/mine.png", "<<MYGAMES>>Shots/mine.png"},
        {1000, 2, "<<MYGAMES>>Shots/copied.png", "<<MYGAMES>>Shots/copied.png"},
    };
    // Copies first take a screenshot named source.png beside the game, then copy it to the case's
    // path. Operation 18 takes the source and destination in one text split at >>.
    const auto write = [this](const Case& c) {
        if (c.operation == 2 || c.operation == 18) Run({1000, 4}, {"source.png"});
        if (c.operation == 2) return Run({1000, 2}, {"source.png", c.path});
        if (c.operation == 18) return Run({10001, 18}, {std::string("source.png>>") + c.path});
        Run({c.command, c.operation}, {c.path});
    };
    MxLib::MEMIMG& screen = MxLib::GraphicsStateGet().mainScreen;
    // Alpha is kept at 0xFF in every fill; only the low 24 bits are ever compared.
    const auto fill = [&screen](uint32_t colour) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) std::memcpy(screen.pixels + y * screen.store->pitch + x * 4, &colour, 4);
    };
    // Draws the first cell of picture 0 at the origin and reads back pixel (5, 5). A picture with
    // no cells gives 0, which no expected colour matches.
    const auto shownRgb = [&screen] {
        const Game_Picture& p = PictureTable.pictures[0];
        if (p.cells.empty()) return uint32_t(0);
        MxLib::GraphDraw(0, 0, p.cells[0], 0);
        uint32_t v = 0;
        std::memcpy(&v, screen.pixels + 5 * screen.store->pitch + 5 * 4, 4);
        return v & 0xFFFFFF;
    };
    // Each of the three channels may differ by up to 3, enough for the JPEG cases.
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 3) return false;
        return true;
    };
    // Each case first shows the file written from 0x2060A0. It then rewrites the file twice from
    // new colours without showing it again, and the shown picture must follow each new file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fill(0xFF2060A0u);
        write(c);
        PictureTable.ShowPictures(1, 1, c.picture, {1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x1000000, 0}, false,
                                  false);
        ASSERT_FALSE(PictureTable.pictures.empty());
        ASSERT_FALSE(PictureTable.pictures[0].erased);
        EXPECT_TRUE(near(shownRgb(), 0x2060A0)) << std::hex << shownRgb();
        for (const uint32_t colour : {0xFFC04010u, 0xFF10E070u}) {
            fill(colour);
            write(c);
            // Black under the picture makes sure the read pixel comes from the redrawn picture,
            // not from the colour just written.
            fill(0xFF000000u);
            EXPECT_TRUE(near(shownRgb(), colour & 0xFFFFFF)) << std::hex << shownRgb() << " want " << colour;
        }
        // Clearing the table lets the next case's picture take slot 0 again.
        PictureTable.Clear(true);
    }
    EXPECT_TRUE(Errors().empty());
}

// A file outside the data folder is cached under "../" and the path as the game gave it,
// separators and all; that entry goes so a picture of it loads the new file.
TEST_F(FileOperationTest, AScreenshotOrCopyOutsideTheDataFolderDropsTheCachedImageOfItsName) {
    StartScreen();
    struct Case {
        int32_t command, operation;
        const char *path, *cached;
    };
    const Case cases[] = {
        {1000, 4, "Save\\shot1.png", "../Save\\shot1.png"},
        {1000, 0, "Save\\shot2.jpg", "../Save\\shot2.jpg"},
        {1000, 2, "Save\\copied.png", "../Save\\copied.png"},
        {1000, 4, "Save/shot3.png", "../Save/shot3.png"},
        {10001, 17, "Save\\shot4.jpg", "../Save\\shot4.jpg"},
        {10001, 18, "Save\\copied2.png", "../Save\\copied2.png"},
    };
    // A picture of another file keeps its image.
    PictureImageCache.Append("../Save/other.png", 1, 1, MxLib::ScreenGraphCreate(4, 4, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case seeds the entry that its own write must remove; Find returning -1 means it is
        // gone.
        PictureImageCache.Append(c.cached, 1, 1, MxLib::ScreenGraphCreate(4, 4, 0));
        if (c.operation == 2 || c.operation == 18) Run({1000, 4}, {"source.png"});
        if (c.operation == 2)
            Run({1000, 2}, {"source.png", c.path});
        else if (c.operation == 18)
            Run({10001, 18}, {std::string("source.png>>") + c.path});
        else
            Run({c.command, c.operation}, {c.path});
        EXPECT_EQ(PictureImageCache.Find(c.cached, 1, 1), -1);
        EXPECT_NE(PictureImageCache.Find("../Save/other.png", 1, 1), -1);
    }
    PictureImageCache.Clear();
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FileOperationTest, PathsOutsideTheGameFolderAreRefusedAndNothingIsWritten) {
    StartScreen();
    // One path of each kind: a parent step, an absolute path, a root backslash, a drive letter, a
    // climb out through a subfolder and a device name.
    const char* refused[] = {"../x.png", "/tmp/x.png", "\\x.png", "C:/x.png", "a/../../x.png", "CON"};
    for (const char* path : refused) {
        // Cleared per path so the count below covers only this path's four lines.
        Errors().clear();
        Run({1000, 4}, {path});
        Run({1000, 1}, {std::string(path) + "/d"});
        Run({1000, 2}, {"src.txt", path});
        Run({1000, 3}, {path});
        // Screenshot, folder, copy and delete each report exactly one error.
        EXPECT_EQ(Errors().size(), 4u) << path;
        for (const auto& e : Errors().Read()) EXPECT_NE(e.title.find("ゲームフォルダ外部"), std::string::npos) << path;
        EXPECT_EQ(Errors()[0].message, path);
        // The sub-codes the extended operation takes unchecked are refused as well.
        Run({10001, 16}, {path});
        Run({10001, 17}, {path});
        Run({10001, 18}, {std::string("src.txt>>") + path});
    }
    EXPECT_FALSE(Exists(Game("x.png"))) << "nothing lands beside the game either";
    EXPECT_FALSE(Exists("/tmp/x.png"));
}

// A name ending in a dot stays in the game folder: screenshots, copies and the delete take it
// (Windows opens the name without the dot). Only a folder ending in a dot is refused, by the
// character rules before any other.
TEST_F(FileOperationTest, PathsEndingInADotAreUsed) {
    StartScreen();
    // The source of the copy is written before the errors are cleared.
    ASSERT_TRUE(TestSupport::WriteWholeFile(Game("src.txt"), std::string("copied")));
    Errors().clear();
    Run({1000, 4}, {"Shots/shot.png."});
    Run({1000, 2}, {"src.txt", "copy.txt."});
    for (const auto& e : Errors().Read()) ADD_FAILURE() << e.title << " / " << e.message;
    EXPECT_TRUE(Exists(Game("Shots")));
    // Either name is accepted, since the platform may drop the trailing dot.
    EXPECT_TRUE(Exists(Game("copy.txt.")) || Exists(Game("copy.txt")));

#ifdef _WIN32
    const std::string kept = "keep.txt";
#else
    const std::string kept = "keep.txt.";
#endif
    ASSERT_TRUE(TestSupport::WriteWholeFile(Game(kept), std::string("kept")));
    Run({1000, 3}, {"keep.txt."});
    for (const auto& e : Errors().Read()) ADD_FAILURE() << e.title << " / " << e.message;
    EXPECT_FALSE(Exists(Game(kept)));

    ASSERT_TRUE(TestSupport::WriteWholeFile(Game("Data/Map001.mps"), "map"));
    // The folder Data. is refused with the game-folder error, and the map in Data stays.
    Run({1000, 3}, {"Data./Map001.mps"});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("ゲームフォルダ外部"), std::string::npos);
    EXPECT_TRUE(Exists(Game("Data/Map001.mps")));
}

TEST_F(FileOperationTest, FoldersCopiesAndDeletionsStayInTheGameFolder) {
    // The last part of the path is taken as a file name, so only A/B is made; the trailing slash
    // below makes C as well.
    Run({1000, 1}, {"A/B/C"});
    EXPECT_TRUE(Exists(Game("A/B")));
    EXPECT_FALSE(Exists(Game("A/B/C")));
    Run({1000, 1}, {"A/B/C/"});
    EXPECT_TRUE(Exists(Game("A/B/C")));

    // Twelve bytes with a NUL in the middle, so a copy that stopped at the first zero byte would
    // not match.
    ASSERT_TRUE(TestSupport::WriteWholeFile(Game("src.txt"), std::string("copied\0bytes", 12)));
    Run({1000, 2}, {"src.txt", "<<MYGAMES>>copies/dst.txt"});
    EXPECT_EQ(TestSupport::ReadWholeFile(gameFolder_ + "copies/dst.txt"), std::string("copied\0bytes", 12));
    Run({10001, 18}, {"src.txt>>dst2.txt"});
    EXPECT_EQ(TestSupport::ReadWholeFile(Game("dst2.txt")), std::string("copied\0bytes", 12));
    EXPECT_TRUE(Errors().empty());

    // The system's own code of the failure: a missing file is 2 on both systems.
    Run({1000, 2}, {"missing.txt", "dst3.txt"});
    ASSERT_EQ(Errors().size(), 1u);
    // The message is the source, " => ", the destination, three spaces, "/ Error " and the
    // system's error code.
    EXPECT_EQ(Errors()[0].message, "missing.txt => dst3.txt   / Error 2");

    // A file copied onto itself fails and stays whole, by either command (the extended
    // operation reports nothing).
    Errors().clear();
    Run({1000, 2}, {"src.txt", "src.txt"});
    ASSERT_EQ(Errors().size(), 1u);
    // rfind from position 0 is a prefix test. The code differs by system, but the next check
    // requires it to be non-zero.
    EXPECT_EQ(Errors()[0].message.rfind("src.txt => src.txt   / Error ", 0), 0u) << Errors()[0].message;
    EXPECT_NE(Errors()[0].message, "src.txt => src.txt   / Error 0");
    // The count staying at 1 shows the extended copy added no error, and the source still holds
    // its twelve bytes.
    Run({10001, 18}, {"src.txt>>src.txt"});
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_EQ(TestSupport::ReadWholeFile(Game("src.txt")), std::string("copied\0bytes", 12));

    Errors().clear();
    // A single > does not split the text, so the copy is refused with the missing-separator title.
    Run({10001, 18}, {"src.txt>dst4.txt"});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "[Copy Error] Not found \">>\"");

    Errors().clear();
    Run({1000, 3}, {"dst2.txt"});
    EXPECT_FALSE(Exists(Game("dst2.txt")));
    Run({1000, 3}, {"never-there.txt"});
    EXPECT_TRUE(Errors().empty()) << "a missing file is not reported";
    ASSERT_TRUE(TestSupport::WriteWholeFile(Game("Data/Map001.mps"), "map"));
    // Either separator names the data folder: Windows deletes "Data\Map001.mps" from it.
    for (const char* path : {"data/Map001.mps", "Data\\Map001.mps", "DATA\\Sub/x.dat", "Data/Map001.mps."}) {
        Errors().clear();
        Run({1000, 3}, {path});
        ASSERT_EQ(Errors().size(), 1u) << path;
        EXPECT_NE(Errors()[0].title.find("Dataフォルダ"), std::string::npos) << path;
        EXPECT_TRUE(Exists(Game("Data/Map001.mps"))) << path;
    }
    Errors().clear();

    // Sub-code 16 makes the folder named by the text.
    Run({10001, 16}, {"made"});
    EXPECT_TRUE(Exists(Game("made")));
}

// The copy of the extended operation takes any name that stays in the game's folder, as
// source or destination, and refuses (in test play with the game-folder error) one that
// leaves it or names a device.
TEST_F(FileOperationTest, TheExtendedCopyTakesEveryNameInsideTheFolderAndNoOther) {
    // Test play is switched on so a refused name reports the game-folder error; the base TearDown
    // sets TestPlayFlag back to 0.
    TestPlayFlag = 1;
    ASSERT_TRUE(TestSupport::WriteWholeFile(Game("src.txt"), std::string("copied")));
    const auto names = TestSupport::GameFolderNames(".txt");
    // The folders only: the names are written by the copies.
    TestSupport::PutGameFolderNames(names, Game(""), [](const std::string&) {});
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        Errors().clear();
        Run({10001, 18}, {"src.txt>>" + n.name});
        if (n.inside) {
            EXPECT_EQ(TestSupport::ReadWholeFile(Game(n.file)), "copied") << "the destination";
            // The same name then serves as the source, copied back to back.txt.
            Run({10001, 18}, {n.name + ">>back.txt"});
            EXPECT_EQ(TestSupport::ReadWholeFile(Game("back.txt")), "copied") << "the source";
            // Removed so the next inside name cannot pass on the previous copy's file.
            Platform::Files().RemoveFile(Game("back.txt"));
            EXPECT_TRUE(Errors().empty());
        } else {
            // A name that leaves the folder gives one error whose message is the name as given.
            ASSERT_EQ(Errors().size(), 1u);
            EXPECT_NE(Errors()[0].title.find("ゲームフォルダ外部"), std::string::npos);
            EXPECT_EQ(Errors()[0].message, n.name);
        }
    }
}

TEST_F(FileOperationTest, TheFrameWaitGrowsAndNeverFallsBelowZero) {
    struct Case {
        int32_t before, add, expect;
    } cases[] = {{30, -100, 0},
                 {0, 25, 25},
                 {25, 25, 50},
                 {10, -10, 0},
                 // The sum wraps in 32 bits before the floor at zero.
                 {INT32_MAX, 1, 0},
                 {2'147'000'000, 999'999, 0},
                 {INT32_MAX - 1, 1, INT32_MAX},
                 {5, INT32_MIN, 0}};
    // Worked cases: INT32_MAX + 1 wraps to INT32_MIN and floors to 0. 2,147,000,000 + 999,999 =
    // 2,147,999,999 wraps to -2,146,967,297 and floors to 0. INT32_MAX - 1 + 1 just fits.
    for (const Case& c : cases) {
        run.frameWaitAdjustmentMs = c.before;
        // The amount to add is the third argument of operation 5.
        Run({1000, 5, c.add});
        EXPECT_EQ(run.frameWaitAdjustmentMs, c.expect) << c.before << " + " << c.add;
    }
    // These three operations are only required to run without reporting an error.
    Run({1000, 6});
    Run({10001, 15});
    Run({10001, 19});
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FileOperationTest, MapImageSettingsFillTheChipPictureTable) {
    // The text is name=>index,offsetX,offsetY/frameCount,frameDuration. Index 3 is read back at
    // slot 4, one higher.
    Run({10001, 20}, {"tiles.png=>3,8,-4/4,10"});
    MapImageSetting s = MapImageSettings::At(systemState, 4);
    EXPECT_EQ(s.name, "tiles.png");
    EXPECT_EQ(s.offsetX, 8);
    EXPECT_EQ(s.offsetY, -4);
    EXPECT_EQ(s.frameCount, 4);
    EXPECT_EQ(s.frameDuration, 10);
    // Changing a chip picture marks the tile flags stale.
    EXPECT_EQ(run.tileFlagsStale, 1);
    // Without offsets and frames, both frame values default to 1.
    Run({10001, 20}, {"x.png=>5"});
    s = MapImageSettings::At(systemState, 6);
    EXPECT_EQ(s.name, "x.png");
    EXPECT_EQ(s.frameCount, 1);
    EXPECT_EQ(s.frameDuration, 1);
    const int32_t count = MapImageSettings::Count(systemState);
    // Index 0 maps to slot 1, which names no chip, so the count does not change.
    Run({10001, 20}, {"x.png=>0,1,1/1,1"});
    EXPECT_EQ(MapImageSettings::Count(systemState), count) << "index 1 names no chip";
    Run({10001, 20}, {"x.png"});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "[MapSetting Error] Not found \"=>\"");
    // RESET empties the whole table.
    Run({10001, 20}, {"RESET"});
    EXPECT_EQ(MapImageSettings::Count(systemState), 0);
}

TEST_F(FileOperationTest, RestartGoesThroughItsHook) {
    // Static so the lambda can count without capturing anything; set to 0 again in case the test
    // runs more than once.
    static int restarts = 0;
    restarts = 0;
    RestartProgramHook = [] { ++restarts; };
    Run({10001, 14});
    EXPECT_EQ(restarts, 1);
}

}  // namespace FileOperationTests
