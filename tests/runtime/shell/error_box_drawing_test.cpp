// The error box drawn by the layer: graphics and the font part started over the headless
// platform, the band and its texts read back from the presented frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg.h"
#include "platform/glyphs.h"
#include "platform/services.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"
#include "shell_test_fixture.h"
#include "support/layer_folder.h"
#include "support/temp_folder.h"

namespace {

constexpr int kBandScreenW = 640;
constexpr int kBandScreenH = 480;
constexpr uint32_t kBandPicture = 0x4080C0;  // the picture the band is drawn over
constexpr uint32_t kBandInk = 0xFFFFFF;

int MaskUseSeen = -1;

class ErrorBoxDrawingTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        BeforeStart();
        ASSERT_TRUE(layer_.Enter("errbox_draw_"));
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        ASSERT_EQ(MxLib::ScreenModeSet(kBandScreenW, kBandScreenH, 32, 0), 0);
        MxLib::RunInBackgroundSet(1);
        ASSERT_EQ(MxLib::LibraryStart(), 0);
        ASSERT_TRUE(MxLib::MemImgIsValid(&MxLib::GraphicsStateGet().mainScreen));
        ScreenWidth = kBandScreenW;
        InstallDrawingErrorBoxHooks();
    }
    void TearDown() override {
        layer_.Leave();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        MxLib::WindowPartHooksGet() = {};
        ShellTest::TearDown();
    }
    // A glyph source of the fixture's own, installed before the layer starts.
    virtual void BeforeStart() {}
    void PaintPicture() { MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, kBandPicture); }
    const Platform::CapturedPresent& LastFrame() { return platform_.display.Presents().back(); }
    uint32_t FrameAt(int x, int y) {
        return LastFrame().pixels[size_t(y) * size_t(kBandScreenW) + size_t(x)] & 0xFFFFFFu;
    }
    // A fully inked pixel: white, or, for an anti-aliased glyph, whose fullest level is 240 of
    // 255, white at 240 over the band.
    bool FullInk(int x, int y) {
        const uint32_t p = FrameAt(x, y);
        return p == kBandInk || ((p >> 16) >= 0xE8 && ((p >> 8) & 0xFF) >= 0xE8 && (p & 0xFF) >= 0xE8);
    }
    // Whether a fully inked pixel lies in the rectangle of the last frame.
    bool InkIn(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (FullInk(x, y)) return true;
        return false;
    }
    // One channel of the band colour blended at 240 of 255 over the picture.
    static int Blend(int band, int picture) { return picture + (band - picture) * 240 / 255; }

    TestSupport::LayerFolder layer_;
};

TEST_F(ErrorBoxDrawingTest, BandAndTextsAppearInThePresentedFrame) {
    PaintPicture();
    const uint64_t before = platform_.display.PresentCount();
    ErrorBox(true, "Title", "Message", "Location");
    ASSERT_EQ(platform_.display.PresentCount(), before + 1) << "the band is presented once";
    ASSERT_EQ(LastFrame().pixels.size(), size_t(kBandScreenW) * kBandScreenH);

    // The picture stays outside the band, rows 192 to 287 across the whole width are
    // blended with green 50.
    for (const int x : {0, 5, 320, kBandScreenW - 1}) {
        EXPECT_EQ(FrameAt(x, 191), kBandPicture) << x;
        EXPECT_EQ(FrameAt(x, 288), kBandPicture) << x;
        for (const int y : {192, 230, 287}) {
            const uint32_t p = FrameAt(x, y);
            const int want[3] = {Blend(0, 0x40), Blend(50, 0x80), Blend(0, 0xC0)};
            const int got[3] = {int(p >> 16), int((p >> 8) & 0xFF), int(p & 0xFF)};
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1) << x << "," << y << " channel " << c;
        }
    }
    // White text at x 10 on the title, message and location rows; nothing left of it.
    const int lineHeight = MxLib::FontHeightGet(MxLib::DefaultFontHandleGet());
    ASSERT_GT(lineHeight, 0);
    for (const int y : {200, 234, 260}) EXPECT_TRUE(InkIn(10, y, 10 + 60, y + lineHeight)) << y;
    EXPECT_FALSE(InkIn(0, 192, 10, 288));
    EXPECT_FALSE(InkIn(0, 0, kBandScreenW, 192));
    EXPECT_FALSE(InkIn(0, 288, kBandScreenW, kBandScreenH));

    // Drawing leaves blend mode none at 255 behind.
    int mode = -1, param = -1;
    MxLib::BlendModeGet(&mode, &param);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(param, 255);
}

TEST_F(ErrorBoxDrawingTest, TheFontNamedForTheBoxBecomesTheDefaultFont) {
    struct Row {
        int language;
        std::u16string face;
    };
    const Row rows[] = {{0, u"Meiryo"}, {1, u"MS Gothic"}};
    for (const Row& row : rows) {
        MessageLanguageIndex = row.language;
        MxLib::DefaultFontSizeSet(20);
        MxLib::DefaultFontTypeSet(MxLib::MX_FONTTYPE_NORMAL);
        SetErrorBoxFont();
        char16_t name[256] = {};
        int size = 0, thickness = 0, type = -1, charSet = -1, edge = 0, italic = 0;
        ASSERT_EQ(MxLib::FontStateGetW(name, &size, &thickness, MxLib::DefaultFontHandleGet(), &type, &charSet, &edge,
                                       &italic),
                  0);
        // The face goes to the system as named; the headless source then falls back.
        EXPECT_EQ(platform_.glyphs.LastRequest().face, row.face) << row.language;
        EXPECT_EQ(platform_.glyphs.LastRequest().charSet, Platform::kCharSetDefault);
        EXPECT_EQ(size, 11);
        EXPECT_EQ(thickness, 5);
        EXPECT_EQ(type, MxLib::MX_FONTTYPE_ANTIALIASING);
    }
}

TEST_F(ErrorBoxDrawingTest, ClosingTheBoxRestoresTheMessageFontSize) {
    const int32_t kept = SystemState.defaultFontSize;
    SystemState.defaultFontSize = 26;
    ErrorBox(true, "Title", "Message", "Location");
    char16_t name[256] = {};
    int size = 0, thickness = 0, type = -1, charSet = -1, edge = 0, italic = 0;
    ASSERT_EQ(
        MxLib::FontStateGetW(name, &size, &thickness, MxLib::DefaultFontHandleGet(), &type, &charSet, &edge, &italic),
        0);
    EXPECT_EQ(size, 26);
    SystemState.defaultFontSize = kept;
}

TEST_F(ErrorBoxDrawingTest, TextWidthComesFromTheDefaultFont) {
    SetErrorBoxFont();
    const auto& width = ErrorBoxHooksInstalled().textWidth;
    // Size 11 is a headless cell of 12 (12 less its leading of 12 / 8): a character below
    // U+0080 advances 6, others 12.
    EXPECT_EQ(width("abcd"), 4 * 6);
    EXPECT_EQ(width("\xE3\x81\x82\xE3\x81\x84"), 2 * 12);
    EXPECT_EQ(width(std::string_view("abcdef", 2)), 2 * 6) << "only the view's bytes count";

    // 40 kana (120 bytes) are 480 pixels wide in this font, narrower than the screen, so the
    // message stays one line: its ink reaches past where half of it would end.
    std::string kana;
    for (int i = 0; i < 40; ++i) kana += "\xE3\x81\x82";
    PaintPicture();
    ErrorBox(true, "T", kana, "L");
    const int lineHeight = MxLib::FontHeightGet(MxLib::DefaultFontHandleGet());
    EXPECT_TRUE(InkIn(10 + 20 * 12 + 20, 234, 10 + 40 * 12, 234 + lineHeight));
    EXPECT_FALSE(InkIn(10 + 40 * 12 + 1, 192, kBandScreenW, 288));
}

TEST_F(ErrorBoxDrawingTest, MaskScreenIsSwitchedOff) {
    MaskUseSeen = -1;
    MxLib::WindowPartHooksGet().MaskScreenUseSet = [](int use) { MaskUseSeen = use; };
    ErrorBox(true, "t", "m", "l");
    EXPECT_EQ(MaskUseSeen, 0);
}

// Once the layer itself has asked the window to close, a box ends the run instead of drawing
// and waiting; the texts still reach the log.
TEST_F(ErrorBoxDrawingTest, AClosingWindowEndsTheRunWithoutDrawing) {
    PaintPicture();
    MxLib::WindowClosePost();
    const uint64_t before = platform_.display.PresentCount();
    ErrorBox(true, "Title", "Message", "Location");
    EXPECT_EQ(platform_.display.PresentCount(), before) << "no band is presented";
    EXPECT_EQ(Runtime.runState, -1);
    EXPECT_EQ(Runtime.executedLines, kExecutedLineLimit);
    EXPECT_NE(Read("Game_ErrorLog.txt").find("Title\r\nMessage\r\nLocation\r\n"), std::string::npos);
}

}  // namespace

namespace {

// The band's texts read back from the frame: a name with an underscore, a second box over the
// first, a message too long for one line.
class ErrorBoxBandTextTest : public ErrorBoxDrawingTest {
protected:
    // Fully inked pixels of the band in the last frame.
    int InkCount() {
        int ink = 0;
        for (int y = 192; y < 288; ++y)
            for (int x = 0; x < kBandScreenW; ++x) ink += FullInk(x, y) ? 1 : 0;
        return ink;
    }
    // A pixel of the text, grey ink counted from a third of the way from the band's dark red
    // to the white of the text.
    bool Inked(int x, int y) { return (FrameAt(x, y) >> 16) >= 0x55; }
    // The last frame as a PPM file, to look at when TARQ_DUMP_BAND names a folder.
    void Dump(const std::string& name) {
        const char* folder = std::getenv("TARQ_DUMP_BAND");
        if (!folder) return;
        std::string bytes = "P6\n" + std::to_string(kBandScreenW) + " " + std::to_string(kBandScreenH) + "\n255\n";
        for (int y = 0; y < kBandScreenH; ++y)
            for (int x = 0; x < kBandScreenW; ++x) {
                const uint32_t p = FrameAt(x, y);
                bytes += char(p >> 16);
                bytes += char(p >> 8);
                bytes += char(p);
            }
        TestSupport::WriteWholeFile(std::string(folder) + "/" + name + ".ppm", bytes);
    }
};

// An underscore has ink of its own: the name with it has more than the same name with a blank.
TEST_F(ErrorBoxBandTextTest, AnUnderscoreIsDrawn) {
    int ink[2] = {};
    const char* names[2] = {"GameData_baddat", "GameData baddat"};
    for (int i = 0; i < 2; ++i) {
        PaintPicture();
        ErrorBox(true, "Read error", std::string("The file ") + names[i] + ". is damaged.", "Data/x");
        Dump(i == 0 ? "underscore" : "blank");
        ink[i] = InkCount();
        Runtime.runState = 1;
    }
    EXPECT_GT(ink[0], ink[1]) << "the underscore left no ink";
}

// A second box over the same frame shows only its own texts: the first band's are gone, not
// blended under the second.
TEST_F(ErrorBoxBandTextTest, ASecondBandReplacesTheFirst) {
    PaintPicture();
    ErrorBox(true, "First error", "Something went wrong with the first thing.", "here");
    ErrorBox(true, "Second", "Another.", "there");
    Dump("second_over_first");
    const std::vector<uint32_t> both = LastFrame().pixels;
    PaintPicture();
    ErrorBox(true, "Second", "Another.", "there");
    EXPECT_TRUE(both == LastFrame().pixels) << "a trace of the first band shows through";
}

// A message too wide for the screen goes on two lines cut between words: each word of it
// stands whole on one line.
TEST_F(ErrorBoxBandTextTest, ALongMessageIsCutBetweenWords) {
    ScreenWidth = 320;
    const std::string message =
        "The file GameData_baddat is corrupted and has been renamed; welcome, newcomer, to the game.";
    const ErrorBoxBand band = LayoutErrorBox("t", message, "l", 320, ErrorBoxHooksInstalled().textWidth);
    std::string joined;
    for (const ErrorBoxLine& line : band.lines)
        if (line.y >= 234 && line.y < 260) joined += (joined.empty() ? "" : "|") + line.text;
    for (const char* word : {"GameData_baddat", "corrupted", "has", "renamed;", "newcomer,"})
        EXPECT_NE(("|" + joined + "|").find(word), std::string::npos) << word << " cut in " << joined;
    for (const ErrorBoxLine& line : band.lines)
        EXPECT_LE(ErrorBoxHooksInstalled().textWidth(line.text) + 10, 320) << line.text;
    ScreenWidth = kBandScreenW;
}

}  // namespace

// The installed fonts through FreeType: on Windows the system's own GDI draws the box's
// font, whose anti-aliased ink this exact-colour count does not measure.
#if defined(__linux__)
namespace {

class ErrorBoxNativeBandTest : public ErrorBoxBandTextTest {
protected:
    void BeforeStart() override {
        ASSERT_NE(Platform::NativeGlyphs(), nullptr);
        Platform::Services services = Platform::Installed();
        services.glyphs = Platform::NativeGlyphs();
        Platform::Install(services);
    }
};

// The box's font as this system has it: the catalogue's face for each language, drawn by
// the installed fonts. Their hints at the box's size are made for 1-bit output, so the
// glyphs come whole: a dot is a dot on the baseline, a comma hangs below it, an underscore
// has ink.
TEST_F(ErrorBoxNativeBandTest, DotsCommasAndUnderscoresKeepTheirShapes) {
    // The lowest and highest rows and the width of the full ink of the message's line.
    struct Ink {
        int top = 9999, bottom = -1, left = 9999, right = -1;
        int Height() const { return bottom - top + 1; }
        int Width() const { return right - left + 1; }
    };
    const auto inkOf = [&](const std::string& text) {
        PaintPicture();
        ErrorBox(true, "t", text, "l");
        Runtime.runState = 1;
        Ink ink;
        for (int y = 226; y < 256; ++y)
            for (int x = 0; x < kBandScreenW; ++x)
                if (Inked(x, y)) {
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                }
        return ink;
    };
    const std::function<void()> boxFont = ErrorBoxHooksInstalled().setErrorBoxFont;
    for (const char* face : {"", "MS Gothic"}) {  // the Japanese catalogue's face, the English one
        SCOPED_TRACE(face);
        if (*face)
            ErrorBoxHooksInstalled().setErrorBoxFont = [&] {
                boxFont();
                MxLib::DefaultFontNameSet(face, 0);
            };
        const Ink x = inkOf("x"), dot = inkOf("."), comma = inkOf(","), underscore = inkOf("_");
        ASSERT_GE(x.bottom, 0);
        ASSERT_GE(dot.bottom, 0) << "the dot left no ink";
        EXPECT_LE(dot.Height(), dot.Width()) << "a dot no taller than it is wide";
        // The stand-in font's hints may round a letter's foot a row above the baseline.
        EXPECT_LE(std::abs(dot.bottom - x.bottom), 1) << "the dot sits on the baseline";
        ASSERT_GE(comma.bottom, 0);
        EXPECT_GT(comma.bottom, dot.bottom) << "the comma hangs below the dot";
        EXPECT_GT(comma.Height(), comma.Width()) << "the comma is a tail, not a dot";
        ASSERT_GE(underscore.bottom, 0) << "the underscore left no ink";
        EXPECT_GT(underscore.Width(), underscore.Height());
        ErrorBoxHooksInstalled().setErrorBoxFont = boxFont;
    }
}

// The stand-in font's own 1-bit hints at the box's size run the strokes of an "M" into one
// blot ("Map" read "Wap"); drawn grey, a row through the M's middle crosses its strokes
// apart.
TEST_F(ErrorBoxNativeBandTest, TheStrokesOfAnMStandApart) {
    const std::function<void()> boxFont = ErrorBoxHooksInstalled().setErrorBoxFont;
    for (const char* face : {"", "MS Gothic"}) {
        SCOPED_TRACE(face);
        if (*face)
            ErrorBoxHooksInstalled().setErrorBoxFont = [&] {
                boxFont();
                MxLib::DefaultFontNameSet(face, 0);
            };
        PaintPicture();
        ErrorBox(true, "t", "M", "l");
        Runtime.runState = 1;
        Dump(*face ? "m_english" : "m_japanese");
        int top = 9999, bottom = -1;
        for (int y = 226; y < 256; ++y)
            for (int x = 0; x < kBandScreenW; ++x)
                if (Inked(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
        ASSERT_GE(bottom, 0) << "the M left no ink";
        const int middle = (top + bottom) / 2;
        int runs = 0;
        for (int x = 0; x < kBandScreenW; ++x) runs += Inked(x, middle) && (x == 0 || !Inked(x - 1, middle));
        EXPECT_GE(runs, 2) << "rows " << top << ".." << bottom << ": the strokes run together";
        ErrorBoxHooksInstalled().setErrorBoxFont = boxFont;
    }
}

}  // namespace
#endif  // defined(__linux__)
