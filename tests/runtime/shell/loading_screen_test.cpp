// The window title's text and the loading screen drawn by the layer over the headless
// platform, read back from the presented frames.
#include "runtime/shell/loading_screen.h"

#include <gtest/gtest.h>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/shell/game_ini.h"
#include "shell_test_fixture.h"
#include "support/game_folder_names.h"
#include "support/layer_folder.h"

namespace {

// A 24-bit bottom-up BMP of one colour.
std::string SolidBmp(int width, int height, uint32_t rgb) {
    // BMP rows are padded to a multiple of four bytes: width 10 takes 30 bytes of pixels, padded
    // to 32.
    const int row = (width * 3 + 3) & ~3;
    // 54 bytes cover the 14-byte file header and the 40-byte info header that come before the
    // pixels.
    const int size = 54 + row * height;
    std::string b(size_t(size), '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    // One colour plane at 24 bits per pixel, with no compression because the following fields stay
    // zero.
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = 54 + size_t(y) * size_t(row) + size_t(x) * 3;
            // Pixels are stored blue, green, red. The image has one colour, so the bottom-up row
            // order makes no difference here.
            b[at] = char(rgb & 0xFF), b[at + 1] = char((rgb >> 8) & 0xFF), b[at + 2] = char((rgb >> 16) & 0xFF);
        }
    return b;
}

// Shell fixture that can also start the layer's graphics on the headless display. The basic data
// and the loading-screen globals are saved or reset in SetUp and put back in TearDown.
class LoadingScreenTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Waits spin on the clock: let every read move it.
        platform_.clock.SetStepPerReadUs(100);
        // Saved here and restored in TearDown, because the tests write to BasicInfo's settings
        // directly.
        saved_ = BasicInfo;
        BasicInfo.utf8 = 1;
        DataFolder = "Data/";
        ScreenScale = 1;
        IniSettings = Game_IniSettings{};
        WindowTitleGaugeShown = false;
        LoadingScreen = Game_LoadingScreen{};
    }
    void TearDown() override {
        // The layer folder is left only if StartLayer entered it.
        if (started_) layer_.Leave();
        MxLib::WindowPartHooksGet() = {};
        BasicInfo = saved_;
        ScreenScale = 1;
        WindowTitleGaugeShown = false;
        LoadingScreen = Game_LoadingScreen{};
        ShellTest::TearDown();
    }
    // ScreenScale must be set before this call, because the basic data's screen size at word
    // settings 16 and 17 is the physical size divided by the scale. With 64 by 48 at scale 2,
    // those settings are 32 by 24.
    void StartLayer(int width, int height) {
        ASSERT_TRUE(layer_.Enter("loading_"));
        started_ = true;
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        ASSERT_EQ(MxLib::ScreenModeSet(width, height, 32, 0), 0);
        MxLib::RunInBackgroundSet(1);
        ASSERT_EQ(MxLib::LibraryStart(), 0);
        width_ = width;
        BasicInfo.wordSettings[16] = int16_t(width / ScreenScale);
        BasicInfo.wordSettings[17] = int16_t(height / ScreenScale);
        Platform::Files().CreateDirectory("Data");
    }
    void Put(const std::string& name, const std::string& bytes) {
        auto file = Platform::Files().Open(name, Platform::OpenMode::Write);
        ASSERT_TRUE(file);
        file->Write(bytes.data(), int64_t(bytes.size()));
    }
    // Reads the last presented frame in physical pixels and drops the top byte, leaving 0xRRGGBB.
    uint32_t At(int x, int y) {
        const auto& frame = platform_.display.Presents().back();
        return frame.pixels[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFFu;
    }

    Game_BasicInfo saved_;
    TestSupport::LayerFolder layer_;
    bool started_ = false;
    int width_ = 0;
};

// A template at string setting 11 is used from stage 0 on, and the one at setting 12 at stage -1.
// The gauge shows one filled square per stage, out of four. An empty stage -1 template gives the
// names, the F4/F8 hint and no gauge.
TEST_F(LoadingScreenTest, TitleTextByStage) {
    BasicInfo.stringSettings[0] = "Quest";
    BasicInfo.stringSettings[8] = " II";
    BasicInfo.stringSettings[11] = "<TITLE><TITLE_PLUS> <GUAGE><SOFT>";
    BasicInfo.stringSettings[12] = "";
    MessageLanguageIndex = 0;
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest II　 　 F4:画面変更 / F8:情報変更");
    EXPECT_EQ(ComposeWindowTitle(0), "Quest II □ □ □ □ ");
    EXPECT_EQ(ComposeWindowTitle(3), "Quest II ■ ■ ■ □ ");
    IniSettings.softModeFlag = 1;
    EXPECT_EQ(ComposeWindowTitle(4), "Quest II ■ ■ ■ ■ 【ソフトウェアモード】");
    BasicInfo.stringSettings[12] = "<TITLE> starting<SOFT>";
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest starting") << "no soft-mode tag before the layer runs";
    // "<TITLE>" goes first, then "<TITLE_PLUS>", also where the names hold the other.
    BasicInfo.stringSettings[0] = "Q<TITLE_PLUS>";
    BasicInfo.stringSettings[8] = "+<TITLE>";
    BasicInfo.stringSettings[12] = "<TITLE>|<TITLE_PLUS>";
    EXPECT_EQ(ComposeWindowTitle(-1), "Q+<TITLE>|+<TITLE>");
    BasicInfo.stringSettings[0] = "Quest";
    BasicInfo.stringSettings[8] = " II";
    BasicInfo.utf8 = 0;
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest II　 　 F4:画面変更 / F8:情報変更")
        << "data not stored as UTF-8 has its own template ignored";
    BasicInfo.utf8 = 1;

    // Without a template, or with data not stored as UTF-8, the catalogue's starting title
    // with its gauge stands.
    for (const int utf8 : {1, 0}) {
        BasicInfo.utf8 = utf8;
        BasicInfo.stringSettings[11] = utf8 ? "" : "ignored <TITLE>";
        IniSettings.softModeFlag = 0;
        EXPECT_EQ(ComposeWindowTitle(2), "起動中です、初期化処理を行っています ■ ■ □ □   ") << utf8;
    }
    // The starting title is the catalogue's starting text with the gauge and the tag after
    // it, each language's own text.
    MessageLanguageIndex = 1;
    // The English gauge is drawn with other characters than the Japanese squares, and both are
    // followed by the same trailing spaces.
    EXPECT_EQ(ComposeWindowTitle(1), std::string(GetMessageText(u"起動中です、初期化処理を行っています")) + " /|||  ");
    EXPECT_EQ(ComposeWindowTitle(1), "Starting up. Initializing... /|||  ");
}

// "<SOFT>" is replaced before the title is found empty: a template that is only the tag once
// the names are in takes the starting title with its gauge in hardware mode, and shows the
// tag alone in software mode.
TEST_F(LoadingScreenTest, ATemplateOfTheSoftTagAloneIsEmptyInHardwareMode) {
    // Both name strings are emptied, so <TITLE> and <TITLE_PLUS> add nothing and only the <SOFT>
    // tag can make the title non-empty.
    MessageLanguageIndex = 0;
    BasicInfo.stringSettings[0] = "";
    BasicInfo.stringSettings[8] = "";
    const struct {
        const char* templateText;
        int32_t softMode;
        const char* title;
        bool gauge;
    } rows[] = {
        {"<TITLE><SOFT>", 0, "起動中です、初期化処理を行っています ■ ■ □ □   ", true},
        {"<SOFT>", 0, "起動中です、初期化処理を行っています ■ ■ □ □   ", true},
        {"<TITLE><TITLE_PLUS><SOFT>", 1, "【ソフトウェアモード】", false},
        {"<SOFT><GUAGE>", 1, "【ソフトウェアモード】■ ■ □ □ ", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.templateText);
        BasicInfo.stringSettings[11] = row.templateText;
        IniSettings.softModeFlag = row.softMode;
        WindowTitleGaugeShown = false;
        EXPECT_EQ(ComposeWindowTitle(2), row.title);
        // The gauge flag is set when the starting title with its gauge is used, or when the
        // template holds <GUAGE>.
        EXPECT_EQ(WindowTitleGaugeShown, row.gauge);
    }
}

// A template without <GUAGE> leaves the gauge flag false.
TEST_F(LoadingScreenTest, ATemplateWithoutGaugeShowsNone) {
    BasicInfo.stringSettings[0] = "Plain";
    BasicInfo.stringSettings[11] = "<TITLE>";
    EXPECT_EQ(ComposeWindowTitle(2), "Plain");
    EXPECT_FALSE(WindowTitleGaugeShown);
}

// With 11 as the random value, <RANDn> becomes 11 mod n plus 1: 3 for n 3, 2 for n 5 and 2 for n
// 2. A zero or missing n gives 1, and a tag with no closing bracket stays as written.
TEST(LoadingImageName, RandomSpans) {
    const std::pair<const char*, const char*> rows[] = {
        {"back.png", "back.png"},
        {"back<RAND3>.png", "back3.png"},  // 11 mod 3 + 1
        {"a<RAND5>b<RAND2>.png", "a2b2.png"},
        {"a<RAND0>.png", "a1.png"},
        {"a<RAND>.png", "a1.png"},
        {"open<RAND3.png", "open<RAND3.png"},
    };
    for (const auto& [name, want] : rows) EXPECT_EQ(ExpandLoadingImageName(name, 11), want) << name;
}

// Byte setting 33 asks for fades, but no image names are set. Both handles stay -1 and the frame
// is black.
TEST_F(LoadingScreenTest, WithoutImagesOnlyTheFadesShow) {
    StartLayer(64, 48);
    BasicInfo.byteSettings[33] = 3;
    DrawLoadingScreen(kLoadingScreenLoad);
    DrawLoadingScreen(0);
    EXPECT_EQ(At(10, 10), 0u);
    EXPECT_EQ(LoadingScreen.background, -1);
    EXPECT_EQ(LoadingScreen.gauge, -1);
}

// The gauge image is drawn at word settings 19 and 20, so here at (10, 30), and its width is kept
// as the full length. A draw value from 0 to 100 shows that percentage of the gauge, and the tests
// show negatives used for the fade-in and values past 100 for the fade-out.
TEST_F(LoadingScreenTest, BackgroundGaugeAndFadesAreDrawn) {
    StartLayer(64, 48);
    Put("Data/back.bmp", SolidBmp(64, 48, 0xC0C0C0));
    Put("Data/gauge.bmp", SolidBmp(40, 4, 0x00FF00));
    BasicInfo.stringSettings[9] = "back.bmp";
    BasicInfo.stringSettings[10] = "gauge.bmp";
    BasicInfo.wordSettings[19] = 10;
    BasicInfo.wordSettings[20] = 30;
    BasicInfo.byteSettings[33] = 3;
    DrawLoadingScreen(kLoadingScreenLoad);
    ASSERT_NE(LoadingScreen.background, -1);
    ASSERT_EQ(LoadingScreen.gaugeWidth, 40);

    DrawLoadingScreen(50);  // half the gauge: 20 pixels from x 10
    EXPECT_EQ(At(0, 0), 0xC0C0C0u);
    // The gauge image is four rows high, so it covers rows 30 to 33. Row 29 is background.
    EXPECT_EQ(At(10, 31), 0x00FF00u);
    EXPECT_EQ(At(29, 31), 0x00FF00u);
    EXPECT_EQ(At(30, 31), 0xC0C0C0u);
    EXPECT_EQ(At(10, 29), 0xC0C0C0u);

    DrawLoadingScreen(-100);  // the fade-in's first step is black
    EXPECT_EQ(At(5, 5), 0u);
    DrawLoadingScreen(-50);
    EXPECT_NEAR(int(At(5, 5) & 0xFF), 0xC0 / 2, 3);
    EXPECT_EQ(At(12, 31), At(5, 5)) << "no gauge during the fade-in";
    DrawLoadingScreen(150);  // half-way through the fade-out, the whole gauge
    EXPECT_NEAR(int(At(5, 5) & 0xFF), 0xC0 / 2, 3);
    // Column 49 is the gauge's last column (10 + 40 - 1), which is shown now that the whole gauge
    // is drawn.
    EXPECT_NEAR(int((At(49, 31) >> 8) & 0xFF), 0xFF / 2, 3);
    DrawLoadingScreen(190);
    EXPECT_LE(int(At(5, 5) & 0xFF), 0x20);

    BasicInfo.byteSettings[33] = 0;
    DrawLoadingScreen(-50);
    EXPECT_EQ(At(5, 5), 0xC0C0C0u) << "no fade unless the basic data asks";

    // The reset clears the handles and the stored gauge width.
    DrawLoadingScreen(kLoadingScreenReset);
    EXPECT_EQ(LoadingScreen.background, -1);
    EXPECT_EQ(LoadingScreen.gaugeWidth, 0);
}

// At scale 2 the 32 by 24 background fills the 64 by 48 screen. The gauge at (4, 4), 10 by 2,
// covers x 8 to 27 and y 8 to 11. <LIGHT> is removed from the file name and turns on additive
// blending, so 0x40 over 0x20 gives 0x60.
TEST_F(LoadingScreenTest, ScaledScreenAndLightGauge) {
    ScreenScale = 2;
    StartLayer(64, 48);
    Put("Data/back.bmp", SolidBmp(32, 24, 0x202020));
    Put("Data/gauge.bmp", SolidBmp(10, 2, 0x404040));
    BasicInfo.stringSettings[9] = "back.bmp";
    BasicInfo.stringSettings[10] = "gauge<LIGHT>.bmp";
    BasicInfo.wordSettings[19] = 4;
    BasicInfo.wordSettings[20] = 4;
    DrawLoadingScreen(kLoadingScreenLoad);
    EXPECT_EQ(LoadingScreen.loadedGaugePath, "Data/gauge.bmp");
    EXPECT_EQ(LoadingScreen.gaugeBlend, 1);
    DrawLoadingScreen(100);
    EXPECT_EQ(At(63, 47), 0x202020u) << "the background covers the doubled screen";
    EXPECT_EQ(At(8, 8), 0x606060u) << "the gauge adds to the background";
    EXPECT_EQ(At(27, 11), 0x606060u);
    EXPECT_EQ(At(28, 8), 0x202020u);
}

// The background and gauge images load whatever characters their names hold while they
// stay in the data folder; a name that leaves it or names a device is reported missing,
// even where such a file stands.
TEST_F(LoadingScreenTest, EveryImageNameInsideTheFolderLoadsAndNoOtherDoes) {
    // Each name is written as a file through the helper; `inside` says whether the name stays in
    // the data folder. Each pass resets the screen, so a handle from one name is not carried into
    // the next check.
    StartLayer(64, 48);
    const auto names = TestSupport::GameFolderNames(".bmp");
    TestSupport::PutGameFolderNames(names, "Data/",
                                    [this](const std::string& path) { Put(path, SolidBmp(8, 6, 0x808080)); });
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        BasicInfo.stringSettings[9] = n.name;
        BasicInfo.stringSettings[10] = n.name;
        DrawLoadingScreen(kLoadingScreenLoad);
        EXPECT_EQ(LoadingScreen.background != -1, n.inside);
        EXPECT_EQ(LoadingScreen.gauge != -1, n.inside);
        if (n.inside) {
            EXPECT_EQ(LoadingScreen.gaugeWidth, 8);
        }
        DrawLoadingScreen(kLoadingScreenReset);
    }
}

TEST_F(LoadingScreenTest, AMissingImageIsReportedAndStartUpGoesOn) {
    StartLayer(64, 48);
    BasicInfo.stringSettings[9] = "nothere.bmp";
    const uint64_t before = platform_.clock.NowUs();
    DrawLoadingScreen(kLoadingScreenLoad);
    EXPECT_EQ(LoadingScreen.background, -1);
    EXPECT_GE(platform_.clock.NowUs() - before, 1500000u) << "the report stays 1.5 seconds";
    DrawLoadingScreen(10);
    EXPECT_EQ(At(5, 5), 0u);
}

}  // namespace
