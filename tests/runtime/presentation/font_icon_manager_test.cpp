// The font handle cache, the default faces and slot names, the icon table, and the icons
// and inline images that the text renderer draws from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/screen_mode.h"
#include "runtime/shell/game_main.h"
#include "support/archive_writer.h"
#include "support/container_growth_limited.h"
#include "text_renderer_fixture.h"

namespace {

using TextRenderTest::InkBox;
using TextRenderTest::MakeBmp;
using TextRenderTest::Sp;
using TextRenderTest::TextRendererTest;

constexpr uint32_t kQuadrant[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

// A 64 x 64 image in four 32 x 32 quadrants, row-major: red, green / blue, yellow.
std::string QuadrantImage() {
    return MakeBmp(64, 64, [](int x, int y) { return kQuadrant[(y / 32) * 2 + x / 32]; });
}

int GraphCount() {
    return MxLib::g_HandleManageArray[MxLib::kHandleTypeGraph].count;
}

std::string SolidImage(int w, int h, uint32_t color) {
    return MakeBmp(w, h, [color](int, int) { return color; });
}

using FontManagerTest = TextRendererTest;

TEST_F(FontManagerTest, HandlesAreCachedPerKey) {
    Game_FontManager& fm = FontManager;
    fm.ClearFontCache();
    EXPECT_EQ(fm.handleLists.size(), 100u);
    for (const auto& list : fm.handleLists) ASSERT_EQ(list.size(), 200u);
    const int opens = platform_.glyphs.Opens();
    fm.GetFontHandle(1, 20, 5, 2, 1);
    const int32_t h = fm.FontHandle(1, 20, 2, 1);
    EXPECT_GT(h, 0);
    EXPECT_EQ(fm.handleLists[20 * 1 + 2 * 2 + 1][20], h);
    EXPECT_EQ(fm.creationCount, 1);
    fm.GetFontHandle(1, 20, 5, 2, 1);
    const int opensAfter = platform_.glyphs.Opens();
    EXPECT_GT(opensAfter, opens);
    EXPECT_EQ(fm.FontHandle(1, 20, 2, 1), h) << "a hit makes nothing";
    EXPECT_EQ(fm.creationCount, 1);
    EXPECT_EQ(platform_.glyphs.Opens(), opensAfter);
    // Other selectors and edge sizes are other keys; selector 2 means the default one.
    fm.GetFontHandle(1, 20, 5, 0, 0);
    EXPECT_NE(fm.FontHandle(1, 20, 0, 0), h);
    EXPECT_EQ(fm.creationCount, 2);
    EXPECT_EQ(fm.ListIndex(3, 4, 7), 20 * 3 + 2 * 4 + fm.defaultAntiAlias);
    // A size past the list grows it.
    fm.GetFontHandle(0, 250, 5, 0, 0);
    EXPECT_EQ(fm.handleLists[0].size(), 251u);
    // Past 100 creations the next request of any key flushes the cache first.
    fm.GetFontHandle(2, 30, 5, 0, 0);
    fm.creationCount = 100;
    fm.GetFontHandle(2, 31, 5, 0, 0);
    EXPECT_EQ(fm.creationCount, 101) << "100 made: no flush yet";
    EXPECT_GT(fm.FontHandle(2, 30, 0, 0), 0);
    fm.GetFontHandle(1, 20, 5, 2, 1);
    EXPECT_EQ(fm.creationCount, 1);
    EXPECT_EQ(fm.FontHandle(2, 30, 0, 0), 0) << "flushed";
    EXPECT_EQ(fm.handleLists[0].size(), 200u);
    EXPECT_GT(fm.FontHandle(1, 20, 2, 1), 0);
}

TEST_F(FontManagerTest, AFontThatCannotBeMadeIsReportedOnceAndFallsBack) {
    Game_FontManager& fm = FontManager;
    fm.slotNames[1] = "Broken Face";
    platform_.glyphs.RefuseOpen(true);
    fm.GetFontHandle(1, 20, 5, 0, 0);
    EXPECT_EQ(errorBoxes_, 1);
    EXPECT_NE(LastErrorText.find("This font was not generable."), std::string::npos);
    EXPECT_NE(LastErrorText.find("Broken Face"), std::string::npos);
    EXPECT_EQ(fm.slotNames[1], fm.defaultFontName);
    EXPECT_EQ(fm.creationCount, 1);
    // The failed entry is stored as -1: later glyphs of the same key show nothing more.
    EXPECT_EQ(fm.FontHandle(1, 20, 0, 0), -1);
    fm.GetFontHandle(1, 20, 5, 0, 0);
    EXPECT_EQ(errorBoxes_, 1);
    platform_.glyphs.RefuseOpen(false);
}

// A size whose handle list the memory cannot hold (one a game asks for through the ruby
// size, which takes any value) is a font that cannot be made: reported once, the slot falls
// back to the default face, and the other sizes stay as they were.
TEST_F(FontManagerTest, ASizeTheMemoryCannotListIsAFontThatCannotBeMade) {
    struct Case {
        const char* name;
        int slot;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"a size asked for", 1, [] { FontManager.GetFontHandle(1, 1 << 20, 5, 0, 0); }},
        {"the largest ruby size", 0,
         [this] {
             SystemState.rubySize = INT32_MAX;
             Game_TextRenderer r;
             DrawWhole(r, Sp(SpanCode::Ruby) + "A,B]A");
             EXPECT_FALSE(Ink(0xFFFFFF).Empty()) << "the base text is drawn";
         }},
    };
    std::vector<std::string> boxes;
    ErrorBoxHooksInstalled().drawBand = [&boxes](const ErrorBoxBand& band) {
        std::string text;
        for (const ErrorBoxLine& line : band.lines) text += line.text + "\n";
        boxes.push_back(text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_FontManager& fm = FontManager;
        fm.ClearFontCache();
        fm.slotNames[size_t(c.slot)] = "Headless Mincho";
        fm.GetFontHandle(c.slot, 20, 5, 0, 0);
        const int32_t kept = fm.FontHandle(c.slot, 20, 0, 0);
        ASSERT_GT(kept, 0);
        boxes.clear();
        {
            TestSupport::ContainerGrowthLimited limited(64 << 10);
            c.ask();
            c.ask();
        }
        std::vector<std::string> notGenerable;
        std::copy_if(boxes.begin(), boxes.end(), std::back_inserter(notGenerable), [](const std::string& text) {
            return text.find("This font was not generable.") != std::string::npos;
        });
        ASSERT_EQ(notGenerable.size(), 1u);
        EXPECT_NE(notGenerable[0].find("Headless Mincho"), std::string::npos);
        EXPECT_EQ(fm.slotNames[size_t(c.slot)], fm.defaultFontName);
        EXPECT_EQ(fm.FontHandle(c.slot, 20, 0, 0), kept);
    }
}

TEST_F(FontManagerTest, DefaultFaceChains) {
    // The headless system has none of the chains' faces: each row takes its last resort.
    struct Row {
        int language;
        const char* face;
    };
    const Row rows[] = {{1, "MS Gothic"},       {0, "MS Gothic"},       {-5, "MS Gothic"},
                        {2, "Malgun Gothic"},   {102, "Malgun Gothic"}, {3, "Microsoft JhengHei"},
                        {4, "Microsoft YaHei"}, {5, "Arial"},           {7, "Arial"}};
    for (const Row& row : rows) {
        BasicInfo.byteSettings[17] = uint8_t(int8_t(row.language));
        FontManager.SetupDefaultFonts();
        EXPECT_EQ(FontManager.defaultFontName, row.face) << row.language;
        EXPECT_EQ(SystemState.defaultFontName, row.face) << row.language;
    }
    BasicInfo.byteSettings[17] = 50;
    FontManager.SetupDefaultFonts();
    EXPECT_EQ(FontManager.defaultFontName, "Arial") << "settings 8 to 99 keep the name";
    // Empty slot names take the default face; named ones stay.
    BasicInfo.stringSettings[4] = "Headless Mincho";
    FontManager.SetupDefaultFonts();
    EXPECT_EQ(FontManager.slotNames, (std::vector<std::string>{"Arial", "Headless Mincho", "Arial", "Arial"}));
    // The anti-alias setting picks the font types and the text scale.
    struct Mode {
        int setting, plain, edged, selector, scale;
    };
    for (const Mode& m : {Mode{0, 34, 35, 1, 100}, Mode{1, 0, 1, 0, 100}, Mode{2, 0, 1, 0, 200}}) {
        BasicInfo.byteSettings[14] = uint8_t(m.setting);
        FontManager.SetupDefaultFonts();
        EXPECT_EQ(FontManager.plainType, m.plain) << m.setting;
        EXPECT_EQ(FontManager.edgeType, m.edged) << m.setting;
        EXPECT_EQ(FontManager.defaultAntiAlias, m.selector) << m.setting;
        EXPECT_EQ(FontManager.textScale, m.scale) << m.setting;
    }
}

TEST_F(FontManagerTest, SlotNamesFallBackWhenNotInstalled) {
    BasicInfo.stringSettings[5] = "Basic Face";
    FontManager.SetupDefaultFonts();
    struct Row {
        int slot;
        std::string name;
        int state;
        std::string inForce;
    };
    const std::string dflt = FontManager.defaultFontName;
    const Row rows[] = {{2, "", 0, "Basic Face"},
                        {2, "No Such Face", -1, "Basic Face"},
                        {1, "No Such Face", -1, dflt},
                        {1, "Headless Mincho", 1, "Headless Mincho"},
                        {4, "Headless Sans", 1, "Headless Sans"},
                        {4, "No Such Face", -1, dflt}};
    for (const Row& row : rows) {
        EXPECT_TRUE(SetFontSlotName(row.slot, row.name));
        EXPECT_EQ(SystemState.fontSlotNames[size_t(row.slot)], row.name);
        EXPECT_EQ(SystemState.fontSlotState[size_t(row.slot)], row.state) << row.slot << " " << row.name;
        const std::string& face = row.slot < 4 ? FontManager.slotNames[size_t(row.slot)] : SystemState.defaultFontName;
        EXPECT_EQ(face, row.inForce) << row.slot << " " << row.name;
    }
}

TEST_F(FontManagerTest, IconTableFromTheListFile) {
    ASSERT_TRUE(Platform::Files().CreateDirectory("BasicData"));
    WriteImage("BasicData/icon0042.png", SolidImage(12, 10, 0xFF0000));
    WriteImage("BasicData/icon12345.png", SolidImage(8, 8, 0x00FF00));
    WriteImage("BasicData/icon0007.png", SolidImage(6, 6, 0x0000FF));
    WriteImage("BasicData/abcd", SolidImage(5, 5, 0xFFFFFF));
    // A missing file is skipped silently; a line too short for a number is left out, one of
    // four characters has the number 0; the last line needs no line break; a later line with
    // the same number replaces the earlier.
    WriteImage("BasicData/EncodedIconList.xxxxx",
               "icon0042.png\r\nicon0099.png\r\nab\r\nabc\nabcd\nicon12345.png\nicon0042.png\nicon0007.png");
    LoadIconTable();
    const Game_FontManager& fm = FontManager;
    EXPECT_EQ(fm.iconHandles.size(), 1235u);
    EXPECT_GT(fm.iconHandles[42], 0);
    EXPECT_EQ(fm.iconWidths[42], 12);
    EXPECT_EQ(fm.iconHeights[42], 10);
    EXPECT_GT(fm.iconHandles[1234], 0);
    EXPECT_GT(fm.iconHandles[7], 0);
    EXPECT_EQ(fm.iconHandles[99], 0);
    EXPECT_GT(fm.iconHandles[0], 0);
    EXPECT_EQ(fm.iconWidths[0], 5);
    EXPECT_EQ(errorBoxes_, 0);
    // Rebuilding deletes the old handles.
    const int graphs = GraphCount();
    LoadIconTable();
    EXPECT_EQ(GraphCount(), graphs);
}

// A list file the memory cannot hold, its text or its entries, is taken as no list: the
// folder is searched instead.
TEST_F(FontManagerTest, AnIconListWithoutMemoryFallsBackToTheFolder) {
    ASSERT_TRUE(Platform::Files().CreateDirectory("BasicData"));
    WriteImage("BasicData/icon0042.png", SolidImage(12, 10, 0xFF0000));  // listed, not found by the search
    WriteImage("BasicData/icon005.png", SolidImage(6, 6, 0x00FF00));     // found by the search, not listed
    constexpr size_t kLimit = 16 << 10;
    struct Case {
        const char* name;
        size_t lineBreaks;
    };
    const Case cases[] = {
        {"text", 64u << 10},
        {"entries: the text fits, an entry for each line would not", kLimit / 2},
    };
    const auto icon = [](size_t n) {
        const Game_FontManager& fm = FontManager;
        return n < fm.iconHandles.size() ? fm.iconHandles[n] : 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteImage("BasicData/EncodedIconList.xxxxx", "icon0042.png\n" + std::string(c.lineBreaks, '\n'));
        LoadIconTable();
        EXPECT_GT(icon(42), 0);
        EXPECT_EQ(icon(5), 0);
        {
            TestSupport::ContainerGrowthLimited limited(kLimit);
            LoadIconTable();
        }
        EXPECT_EQ(icon(42), 0);
        EXPECT_GT(icon(5), 0);
        EXPECT_EQ(errorBoxes_, 0);
    }
}

TEST_F(FontManagerTest, IconTableFromTheFolder) {
    ASSERT_TRUE(Platform::Files().CreateDirectory("BasicData"));
    const std::string before = Platform::Files().CurrentDirectory();
    struct Row {
        const char* file;
        int icon;  // -1: gives no icon
    };
    const Row rows[] = {
        {"icon005.png", 5},
        {"icon0999.png", -1},
        {"icon1000.png", 1000},
        {"ICON012.PNG", 12},
        {"iconX.bmp", -1},
        {"other.png", -1},
#ifndef _WIN32
        // Wine's search, which the Windows build meets under test, takes "?" as any one
        // character, a dot included, and lets "????" reach a fifth; Windows's own search and
        // this platform's take none before a "." and exactly four.
        {"icon7.png", 7},
        {"icon.png", 0},
        {"icon12345.png", -1},
        {"icon3.2.png", -1},
#endif
    };
    for (const Row& row : rows) WriteImage(std::string("BasicData/") + row.file, SolidImage(4, 4, 0xFFFFFF));
    LoadIconTable();
    EXPECT_EQ(Platform::Files().CurrentDirectory(), before) << "the search never changes folder";
    const Game_FontManager& fm = FontManager;
    int icons = 0;
    for (const int32_t h : fm.iconHandles) icons += h > 0;
    for (const Row& row : rows)
        if (row.icon >= 0) {
            EXPECT_GT(fm.iconHandles.size() > size_t(row.icon) ? fm.iconHandles[size_t(row.icon)] : 0, 0) << row.file;
        }
    int expected = 0;
    for (const Row& row : rows) expected += row.icon >= 0;
    EXPECT_EQ(icons, expected);
    EXPECT_EQ(fm.iconHandles.size(), 1001u);
}

// The folder search sees loose files only: icons packed in the data archive come through
// the list file.
TEST_F(FontManagerTest, IconFolderSearchLooksPastTheArchive) {
    DataFolderPath = "Data/";
    MxLib::ArchiveExtensionSet("tarq");
    // Archives in use, read unkeyed: earlier suites may have left other settings.
    MxLib::ArchiveUseSet(1);
    MxLib::ArchiveKeyStringSet(nullptr);
    MxLib::ArchiveRealFileFirstSet(0);
    struct Restore {
        ~Restore() {
            MxLib::ArchiveDirTerm();
            MxLib::ArchiveExtensionSet("");
        }
    } restore;
    for (const bool withList : {false, true}) {
        SCOPED_TRACE(withList ? "with a list" : "without a list");
        TestSupport::ArchiveRecipe archive;
        auto add = [&archive](const std::string& path, const std::string& bytes) {
            archive.files.push_back({path, TestSupport::Bytes(bytes.begin(), bytes.end())});
        };
        add("BasicData/icon005.png", SolidImage(4, 4, 0xFFFFFF));
        add("BasicData/icon1000.png", SolidImage(4, 4, 0xFFFFFF));
        if (withList) add("BasicData/EncodedIconList.xxxxx", "icon005.png\nicon1000.png\n");
        const TestSupport::Bytes image = TestSupport::BuildArchive(archive);
        // The archive of the last round is let go before it is rewritten (Windows refuses a
        // writer while it is open) and read afresh.
        MxLib::ArchiveDirTerm();
        WriteImage("Data.tarq", std::string(image.begin(), image.end()));
        LoadIconTable();
        const Game_FontManager& fm = FontManager;
        int icons = 0;
        for (const int32_t h : fm.iconHandles) icons += h > 0;
        EXPECT_EQ(icons, withList ? 2 : 0);
    }
}

TEST_F(FontManagerTest, IconsAreDrawnAndAdvanceThePen) {
    ASSERT_TRUE(Platform::Files().CreateDirectory("BasicData"));
    WriteImage("BasicData/icon005.png", SolidImage(12, 10, 0x00FF00));
    LoadIconTable();
    const InkBox plain = DrawnInk("A");
    struct Row {
        std::string name, text;
        int width, height, letterShift;  // icon ink size; how far the following A moved
    };
    const Row rows[] = {
        {"icon", Sp(SpanCode::Icon, 5) + "A", 12, 10, 12},
        {"sharp icon", Sp(SpanCode::IconNearest, 5) + "A", 12, 10, 12},
        {"icon at 200 percent", Sp(SpanCode::ImageSize, 200) + Sp(SpanCode::Icon, 5) + "A", 24, 20, 24},
        {"missing icon", Sp(SpanCode::Icon, 6) + "A", 0, 0, 0},
        {"icon past the table", Sp(SpanCode::Icon, 9999) + "A", 0, 0, 0},
    };
    for (const Row& row : rows) {
        DrawnInk(row.text);
        const InkBox icon = Ink(0x00FF00);
        if (row.width == 0) {
            EXPECT_TRUE(icon.Empty()) << row.name;
        } else {
            EXPECT_EQ(icon.Width(), row.width) << row.name;
            EXPECT_EQ(icon.Height(), row.height) << row.name;
            EXPECT_EQ(icon.left, 10) << row.name;
        }
        EXPECT_EQ(Ink(0xFFFFFF).left - plain.left, row.letterShift) << row.name;
    }
    EXPECT_EQ(errorBoxes_, 0);
    // An icon span cut off by the end of the text names no icon (not icon 0 either).
    WriteImage("BasicData/icon000.png", SolidImage(12, 10, 0x00FF00));
    LoadIconTable();
    ASSERT_GT(FontManager.iconHandles[0], 0);
    DrawnInk("A" + Sp(SpanCode::Icon, 5).substr(0, 4));
    EXPECT_TRUE(Ink(0x00FF00).Empty());
    // An icon shows with its first unit and costs three units of typing time.
    Game_TextRenderer r;
    r.text = Sp(SpanCode::Icon, 5) + "A";
    r.Start();
    struct Step {
        double units;
        bool icon, letter;
    };
    for (const Step& step : {Step{0, false, false}, Step{1, true, false}, Step{3, true, false}, Step{4, true, true}}) {
        r.shownUnits = step.units;
        ClearScreen();
        r.Render(true, 0.0, 1.0, 1.0);
        EXPECT_EQ(!Ink(0x00FF00).Empty(), step.icon) << step.units;
        EXPECT_EQ(!Ink(0xFFFFFF).Empty(), step.letter) << step.units;
        EXPECT_EQ(r.IsFinished(), step.letter) << step.units;
    }
}

TEST_F(FontManagerTest, InlineImagesAndTheirCells) {
    WriteImage("quad.bmp", QuadrantImage());
    SystemState.animationCounter = 25;
    struct Row {
        std::string name, option;
        uint32_t color;
        int width, height;
    };
    const Row rows[] = {
        {"whole", "", 0, 64, 64},
        {"cut", "<CUT/X0-16/Y32-40>", kQuadrant[2], 16, 8},
        // A cut past the edge keeps the size asked for: the piece inside is stretched over it.
        {"cut past the image", "<CUT/X40-100/Y0-10>", kQuadrant[1], 60, 10},
        {"cut past the corner", "<CUT/X40-100/Y48-80>", kQuadrant[3], 60, 32},
        {"div cell 1", "<DIV/X2/Y2/1>", kQuadrant[1], 32, 32},
        {"div cell 3", "<DIV/X2/Y2/3>", kQuadrant[3], 32, 32},
        {"anime frame 25 / 10 = 2", "<ANIME/X2/Y2/10>", kQuadrant[2], 32, 32},
    };
    for (const Row& row : rows) {
        for (const SpanCode code : {SpanCode::InlineImage, SpanCode::InlineImageNearest}) {
            DrawnInk(Sp(code) + row.option + "quad.bmp]");
            const InkBox all = Ink();
            EXPECT_EQ(all.left, 10) << row.name;
            EXPECT_EQ(all.Width(), row.width) << row.name;
            EXPECT_EQ(all.Height(), row.height) << row.name;
            if (row.color) {
                EXPECT_EQ(CountColor(row.color), row.width * row.height) << row.name;
            }
        }
    }
    // Derived cells are deleted after the draw.
    const int graphs = GraphCount();
    DrawnInk(Sp(SpanCode::InlineImage) + "<DIV/X2/Y2/1>quad.bmp]");
    EXPECT_EQ(GraphCount(), graphs);
    // The image advances the pen and costs its name's bytes plus one in typing time.
    DrawnInk(Sp(SpanCode::InlineImage) + "<DIV/X2/Y2/1>quad.bmp]A");
    EXPECT_EQ(Ink(0xFFFFFF).left - DrawnInk("A").left, 32);
    DrawnInk(Sp(SpanCode::InlineImage) + "<CUT/X40-100/Y0-10>quad.bmp]A");
    EXPECT_EQ(Ink(0xFFFFFF).left - DrawnInk("A").left, 60);
    // A start of the cut may carry its own sign, and its height is still y2 - y1: the line is
    // as tall as after a cut of that height from 0 (such a piece is not drawn, as it starts
    // outside the image, but it sets the line's height all the same).
    const struct {
        const char *option, *sameHeight;
    } signedCuts[] = {
        {"<CUT/X0-16/Y-30-10>", "<CUT/X0-16/Y0-40>"},
        {"<CUT/X-5-10/Y-30-10>", "<CUT/X0-15/Y0-40>"},
    };
    for (const auto& cut : signedCuts) {
        DrawnInk(Sp(SpanCode::InlineImage) + cut.sameHeight + "quad.bmp]A");
        const int expectedTop = Ink(0xFFFFFF).top;
        DrawnInk(Sp(SpanCode::InlineImage) + cut.option + "quad.bmp]A");
        EXPECT_EQ(Ink(0xFFFFFF).top, expectedTop) << cut.option;
    }
    // A cut whose size a game writes past the 32-bit range draws nothing and moves no pen.
    DrawnInk(Sp(SpanCode::InlineImage) + "<CUT/X10--2147483648/Y0-10>quad.bmp]A");
    EXPECT_EQ(Ink(0xFFFFFF).left, DrawnInk("A").left);
    Game_TextRenderer r;
    r.text = Sp(SpanCode::InlineImage) + "quad.bmp]";
    r.Start();
    r.shownUnits = 9;
    r.Render(true, 0.0, 1.0, 1.0);
    EXPECT_TRUE(r.IsFinished());
    EXPECT_EQ(errorBoxes_, 0);
}

// A backwards cut and an animation cell before the image's start (a negative frame counter,
// which events can write) derive nothing: no image is drawn, the pen does not move and the
// letter spacing in force is not taken off after it.
TEST_F(FontManagerTest, ACellOutsideItsImageDrawsNothingAndKeepsThePen) {
    WriteImage("quad.bmp", QuadrantImage());
    const struct {
        const char* option;
        int32_t counter;
    } cases[] = {
        {"<CUT/X40-10/Y0-20>", 0}, {"<CUT/X0-20/Y40-10>", 0}, {"<CUT/X40-10/Y40-10>", 0},
        {"<ANIME/X2/Y2/10>", -25}, {"<ANIME/X2/Y2/1>", -1},
    };
    const std::string spacing = Sp(SpanCode::LetterSpacing, 4);
    const int plainLeft = DrawnInk(spacing + "A").left;
    DrawnInk(Sp(SpanCode::InlineImage) + "quad.bmp]");  // the image in the cache
    for (const auto& c : cases) {
        SystemState.animationCounter = c.counter;
        const int graphs = GraphCount();
        DrawnInk(spacing + Sp(SpanCode::InlineImage) + c.option + "quad.bmp]A");
        for (uint32_t colour : kQuadrant) EXPECT_EQ(CountColor(colour), 0) << c.option;
        EXPECT_EQ(Ink(0xFFFFFF).left, plainLeft) << c.option;
        EXPECT_EQ(GraphCount(), graphs) << c.option;
    }
    SystemState.animationCounter = 0;
    EXPECT_EQ(errorBoxes_, 0);
}

// An image whose place lands a fraction before the last column or row, from a base half a
// pixel before the screen's edge, is drawn there, not culled.
TEST_F(FontManagerTest, AnImageJustInsideTheLastColumnOrRowIsDrawn) {
    WriteImage("quad.bmp", QuadrantImage());
    const int w = TextRenderTest::kScreenW, h = TextRenderTest::kScreenH;
    const struct {
        const char* name;
        std::string text;
        float x, y;
        int left, top, right, bottom;
    } cases[] = {
        {"last column", Sp(SpanCode::PenX, w) + Sp(SpanCode::InlineImage) + "quad.bmp]", -0.5f, 10.0f, w - 1, 10, w - 1,
         10 + 63},
        {"last row", Sp(SpanCode::PenY, h) + Sp(SpanCode::InlineImage) + "quad.bmp]", 10.0f, -0.5f, 10, h - 1, 10 + 63,
         h - 1},
    };
    for (const auto& c : cases) {
        Game_TextRenderer r;
        DrawWhole(r, c.text, c.x, c.y);
        const InkBox ink = Ink();
        ASSERT_FALSE(ink.Empty()) << c.name;
        EXPECT_EQ(ink.left, c.left) << c.name;
        EXPECT_EQ(ink.top, c.top) << c.name;
        EXPECT_EQ(ink.right, c.right) << c.name;
        EXPECT_EQ(ink.bottom, c.bottom) << c.name;
    }
    EXPECT_EQ(errorBoxes_, 0);
}

TEST_F(FontManagerTest, AMissingImageIsReportedOnceAndUnsafeNamesAreRefused) {
    ASSERT_TRUE(Platform::Files().CreateDirectory("data"));
    WriteImage("outside.bmp", SolidImage(8, 8, 0x00FF00));
    DataFolderPath = "data/";
    for (const std::string name : {"missing.bmp", "../outside.bmp", "..\\outside.bmp", "/outside.bmp"}) {
        errorBoxes_ = 0;
        Game_TextRenderer r;
        r.SetErrorLocation();
        for (int frame = 0; frame < 5; ++frame) DrawWhole(r, Sp(SpanCode::InlineImage) + name + "]A");
        EXPECT_TRUE(Ink(0x00FF00).Empty()) << name;
        EXPECT_EQ(Ink(0xFFFFFF).left, DrawnInk("A").left) << "no advance for " << name;
        // The cache's own report and the renderer's, each once for the text.
        EXPECT_EQ(errorBoxes_, 2) << name;
        EXPECT_NE(LastErrorText.find(name), std::string::npos) << name;
    }
    // A new text reports again.
    errorBoxes_ = 0;
    Game_TextRenderer r;
    DrawWhole(r, Sp(SpanCode::InlineImage) + "missing.bmp]");
    DrawWhole(r, Sp(SpanCode::InlineImage) + "missing.bmp]B");
    EXPECT_EQ(errorBoxes_, 4);
}

// A file missing when its text was first shown is looked for again by later passes, without a
// box: once a download or a file copy brings it, the image shows in the same text. A file that
// opens but holds no image is reported once and not made again.
TEST_F(FontManagerTest, AMissingImageShowsOnceItsFileArrives) {
    const int plainLeft = DrawnInk("A").left;
    for (const SpanCode code : {SpanCode::InlineImage, SpanCode::InlineImageNearest}) {
        SCOPED_TRACE(int(code));
        GraphicCache.ReleaseAllGraphics();
        Platform::Files().RemoveFile("late.bmp");
        errorBoxes_ = 0;
        Game_TextRenderer r;
        const std::string text = Sp(code) + "late.bmp]A";
        for (int frame = 0; frame < 3; ++frame) DrawWhole(r, text);
        EXPECT_TRUE(Ink(0x00FF00).Empty());
        EXPECT_EQ(Ink(0xFFFFFF).left, plainLeft);
        EXPECT_EQ(errorBoxes_, 2) << "the cache's report and the renderer's, once";
        WriteImage("late.bmp", SolidImage(8, 8, 0x00FF00));
        for (int frame = 0; frame < 2; ++frame) DrawWhole(r, text);
        EXPECT_FALSE(Ink(0x00FF00).Empty()) << "the file that arrived shows";
        EXPECT_EQ(Ink(0xFFFFFF).left, plainLeft + 8) << "and the pen moves past it";
        EXPECT_EQ(errorBoxes_, 2) << "no box on the way";
    }
    WriteImage("broken.bmp", "no image");
    errorBoxes_ = 0;
    Game_TextRenderer r;
    for (int frame = 0; frame < 4; ++frame) DrawWhole(r, Sp(SpanCode::InlineImage) + "broken.bmp]A");
    EXPECT_EQ(Ink(0xFFFFFF).left, plainLeft);
    EXPECT_EQ(errorBoxes_, 2) << "a file that is no image is reported once";
}

// The restart a window-mode switch makes ends the fonts with the old device and starts them with
// the new one (each with its pair of log lines, inside the change's own lines); the game's
// reload after the switch makes its fonts again, and its text draws as before.
TEST_F(FontManagerTest, TextDrawsAgainAfterAScreenModeChange) {
    const InkBox before = DrawnInk("AB", 0xFFFFFF);
    const int inkBefore = CountColor(0xFFFFFF);
    ASSERT_FALSE(before.Empty());
    const std::string logBefore = layer_.ReadLog();
    ASSERT_EQ(MxLib::ScreenModeChange(-1, -1, -1, 1, -1, 0), 0);
    ReloadGraphicsAfterModeSwitch();
    const InkBox after = DrawnInk("AB", 0xFFFFFF);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(CountColor(0xFFFFFF), inkBefore);

    const std::string log = layer_.ReadLog();
    ASSERT_GE(log.size(), logBefore.size());
    const std::string change = log.substr(logBefore.size());
    const char* const order[] = {"画面モード変更処理を開始します", "フォントの初期化を行います",
                                 "フォントの初期化は正常に終了しました", "フォントの初期化を行います",
                                 "フォントの初期化は正常に終了しました", "画面モード変更処理は正常に終了しました"};
    size_t at = 0;
    for (const char* line : order) {
        const size_t found = change.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << change;
        at = found + std::char_traits<char>::length(line);
    }
}

}  // namespace
