// Key-input fields drawn into the software screen with the scripted glyphs (size 16: every
// character advances 8 and inks x + 1 to x + 6, y + 1 to y + 10; line height 16 + 3 = 19).
#include <gtest/gtest.h>

#include <string>

#include "mxlib/core/system_services.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_fixture.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "platform/headless.h"
#include "support/layer_folder.h"

namespace {

using namespace MxLib;

// Editing codes stocked into the character buffer as if typed: cursor left, cursor right and Home.
constexpr char16_t kLeftCode = 0x1D, kRightCode = 0x1C, kHomeCode = 0x1A;
// Virtual key held down so that cursor moves extend the selection.
constexpr int kShiftKey = 0xA0;
// Colours as read back from the screen, matching parameters 0, 1, 13 and 12 set in SetUp.
constexpr uint32_t kText = 0xFFFFFF, kCursor = 0x00FF00, kSelected = 0xFF0000, kSelectedBack = 0x0000FF;

using FontTest::Box;

class KeyInputDrawTest : public FontTest::FontFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("key_input_draw_test_"));
        WindowStateGet().windowThreadId = CoreThreadId();
        WindowStateGet().active = 1;
        Tick();
        StartFonts(32);
        // Only parameters 0 (text), 1 (cursor), 12 (selected background) and 13 (selected text)
        // are given. Each part of a drawn field can then be told apart by its colour.
        uint64_t colors[17];
        for (uint64_t& c : colors) c = kKeyInputColorKeep;
        colors[0] = ScreenColorFromRgb(255, 255, 255);
        colors[1] = ScreenColorFromRgb(0, 255, 0);
        colors[12] = ScreenColorFromRgb(0, 0, 255);
        colors[13] = ScreenColorFromRgb(255, 0, 0);
        ASSERT_EQ(KeyInputColorSet(colors), 0);
    }
    // Teardown runs in the reverse order of setup: fields first, then fonts, then the input
    // system, and the folder last.
    void TearDown() override {
        KeyInputReset();
        FontFixture::TearDown();
        InputSystemTerm();
        InputSystemReset();
        folder_.Leave();
    }
    // One Tick is a millisecond of the fake clock.
    void Tick() { platform_.clock.AdvanceUs(1000); }
    // Every field holds up to 64 and allows cancelling. Setting the text leaves the cursor at its
    // end.
    int Field(std::u16string_view text, int multiLine = 0, bool activate = true) {
        const int handle = KeyInputCreate(64, 1, 0, 0, 0, multiLine);
        EXPECT_GE(handle, 0);
        if (activate) {
            EXPECT_EQ(KeyInputActivate(handle), 0);
        }
        EXPECT_EQ(KeyInputStringSetW(std::u16string(text).c_str(), handle), 0);
        return handle;
    }
    // The Tick between pressing Shift and stocking the units lets the processing pass see Shift
    // held. Shift is then released and another millisecond passed, so the next Type starts with no
    // modifier.
    void Type(std::u16string_view units, bool shift = false) {
        platform_.input.SetKey(kShiftKey, shift);
        Tick();
        for (const char16_t u : units) CharBufferStock(u);
        Tick();
        ASSERT_EQ(KeyInputProcess(), 0);
        platform_.input.SetKey(kShiftKey, false);
        Tick();
    }
    // The draw start is the index of the first unit drawn, which KeyInputDraw moves to keep the
    // cursor in view.
    static int DrawStart(int handle) {
        KEY_INPUT_VIEW view{};
        EXPECT_EQ(KeyInputViewGet(handle, &view), 0);
        return view.drawStart;
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
};

TEST_F(KeyInputDrawTest, TheCursorFollowsTheTextAcrossWrapsAndLineBreaks) {
    struct Row {
        const char* name;
        MX_RECT area;
        int x, y;
        std::u16string text;
        int lefts;      // Left presses after the text is set
        double extend;  // 0: not extended
        Box cursor;
    };
    // With glyphs 8 wide, "ABC" at x 10 puts the cursor at 10 + 3 * 8 = 34, and two Lefts put it
    // at 18. In the area from 8 to 48, A to D end at 42 and E would end at 50, so E wraps back to
    // x 10 one line (19) lower and the cursor lands at 18, 27. With the right edge at 50, E just
    // fits.
    const Row rows[] = {
        {"end of one line", {0, 0, 320, 240}, 10, 20, u"ABC", 0, 0, {34, 20, 35, 35}},
        {"inside the text", {0, 0, 320, 240}, 10, 20, u"ABC", 2, 0, {18, 20, 19, 35}},
        {"empty text", {0, 0, 320, 240}, 10, 20, u"", 0, 0, {10, 20, 11, 35}},
        {"start clamped into the area", {40, 30, 320, 240}, 10, 20, u"AB", 0, 0, {56, 30, 57, 45}},
        {"wrap at the right edge", {8, 8, 48, 200}, 10, 8, u"ABCDE", 0, 0, {18, 27, 19, 42}},
        {"character that just fits", {8, 8, 50, 200}, 10, 8, u"ABCDE", 1, 0, {42, 8, 43, 23}},
        {"start beyond the right edge", {8, 8, 48, 200}, 60, 8, u"A", 0, 0, {28, 27, 29, 42}},
        // Only a start past the right edge wraps: on the edge, or a whole width past it, the
        // field begins at the edge and the area shows none of it.
        {"start on the right edge", {8, 8, 48, 200}, 48, 8, u"A", 0, 0, {}},
        {"start a whole width past the edge", {8, 8, 48, 200}, 88, 8, u"A", 0, 0, {}},
        {"line break", {0, 0, 320, 240}, 10, 20, u"AB\nC", 0, 0, {18, 39, 19, 54}},
        {"cursor just after a line break", {0, 0, 320, 240}, 10, 20, u"AB\nC", 1, 0, {10, 39, 11, 54}},
        {"surrogate pair as one character", {0, 0, 320, 240}, 10, 20, u"A\U00020000B", 1, 0, {26, 20, 27, 35}},
        {"extended twice", {0, 0, 320, 240}, 10, 20, u"AB", 0, 2.0, {42, 20, 43, 51}},
    };
    // A start at 60 lies 12 past the edge at 48, so that field begins at 8 + 12 = 20 one row down,
    // with its cursor at 28. The pair counts as one glyph: the cursor before "B" sits at 10 + 8 +
    // 8 = 26.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int handle = Field(r.text, 1);
        for (int i = 0; i < r.lefts; ++i) Type(std::u16string(1, kLeftCode));
        ASSERT_EQ(DrawScreenClearAll(), 0);
        ASSERT_EQ(DrawAreaSet(r.area.left, r.area.top, r.area.right, r.area.bottom), 0);
        // The extend is passed as both factors: at 2, "AB" ends at 10 + 2 * 16 = 42, and the
        // cursor spans 20 to 51.
        const int result = r.extend > 0 ? KeyInputDrawCore(r.x, r.y, 1, r.extend, r.extend, handle, 1)
                                        : KeyInputDraw(r.x, r.y, handle, 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ColorBox(kCursor), r.cursor) << ColorBox(kCursor).left << "," << ColorBox(kCursor).top << " "
                                               << ColorBox(kCursor).right << "," << ColorBox(kCursor).bottom;
        ASSERT_EQ(KeyInputDelete(handle), 0);
    }
}

TEST_F(KeyInputDrawTest, TheDrawStartScrollsToKeepTheCursorInTheArea) {
    struct Row {
        const char* name;
        MX_RECT area;
        std::u16string text;
        int multiLine;
        int lefts;
        int drawStart;
        Box cursor;
    };
    // Two rows in 40 pixels (the last row starts at 21); one row in 19.
    const Row rows[] = {
        {"text that fits starts at 0", {0, 0, 320, 40}, u"A\nB", 1, 0, 0, {8, 19, 9, 34}},
        {"lines scroll off the top", {0, 0, 320, 40}, u"A\nB\nC\nD", 1, 0, 4, {8, 19, 9, 34}},
        {"cursor at the top line", {0, 0, 320, 40}, u"A\nB\nC\nD", 1, 3, 4, {0, 0, 1, 15}},
        {"one row scrolls by characters", {0, 0, 40, 19}, u"ABCDEFGH", 0, 1, 3, {32, 0, 33, 15}},
        {"one row, cursor before the draw start", {0, 0, 40, 19}, u"ABCDEFGH", 0, 6, 2, {0, 0, 1, 15}},
    };
    // The second row starts at 19. "A\nB\nC\nD" drawn at its end moves the start to 4, the "C", so
    // only "C" and "D" show, and three Lefts leave the cursor at 4 on the top row. In the one-row
    // area five glyphs fit, so "ABCDEFGH" starts at 3. One Left puts the cursor at (7 - 3) * 8 =
    // 32. Six Lefts put it at 2, before the start, which pulls the start back to 2.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int handle = Field(r.text, r.multiLine);
        ASSERT_EQ(DrawAreaSet(r.area.left, r.area.top, r.area.right, r.area.bottom), 0);
        // Drawn once at the end of the text, then after the cursor moved.
        ASSERT_EQ(KeyInputDraw(0, 0, handle, 1), 0);
        for (int i = 0; i < r.lefts; ++i) Type(std::u16string(1, kLeftCode));
        ASSERT_EQ(DrawAreaSet(0, 0, 320, 240), 0);
        ASSERT_EQ(DrawScreenClearAll(), 0);
        ASSERT_EQ(DrawAreaSet(r.area.left, r.area.top, r.area.right, r.area.bottom), 0);
        EXPECT_EQ(KeyInputDraw(0, 0, handle, 1), 0);
        EXPECT_EQ(DrawStart(handle), r.drawStart);
        ASSERT_EQ(DrawAreaSet(0, 0, 320, 240), 0);
        EXPECT_EQ(ColorBox(kCursor), r.cursor) << ColorBox(kCursor).left << "," << ColorBox(kCursor).top;
        ASSERT_EQ(KeyInputDelete(handle), 0);
    }
}

TEST_F(KeyInputDrawTest, HomeBringsTheDrawStartBackAndTheFirstCharacterShows) {
    // At the end of "ABCDEFGH" in a 40-wide row the draw start is 3, which leaves "DEFGH" exactly
    // in the five glyph places.
    const int handle = Field(u"ABCDEFGH");
    ASSERT_EQ(DrawAreaSet(0, 0, 40, 19), 0);
    ASSERT_EQ(KeyInputDraw(0, 0, handle, 1), 0);
    EXPECT_EQ(DrawStart(handle), 3);
    // "D" is first: its ink starts at x 1.
    EXPECT_EQ(ScreenPixel(1, 1) & 0xFFFFFF, kText);
    // Home moves the cursor to 0, before the draw start, so the next draw scrolls back.
    Type(std::u16string(1, kHomeCode));
    ASSERT_EQ(KeyInputDraw(0, 0, handle, 1), 0);
    EXPECT_EQ(DrawStart(handle), 0);
}

TEST_F(KeyInputDrawTest, SelectedCharactersGetTheirBoxAndColour) {
    const int handle = Field(u"ABCD");
    // Two Lefts put the cursor at 2, and two Shift+Rights then select 2 to 4, "CD".
    Type(std::u16string(2, kLeftCode));
    Type(std::u16string(2, kRightCode), true);  // selects "CD", cursor after "D"
    KEY_INPUT_VIEW view{};
    ASSERT_EQ(KeyInputViewGet(handle, &view), 0);
    EXPECT_EQ(view.selectionStart, 2);
    EXPECT_EQ(view.selectionEnd, 4);
    ASSERT_EQ(KeyInputDraw(10, 20, handle, 1), 0);
    // "A" and "B" plain, "C" and "D" on their boxes (x 26 to 41, y 20 to 35).
    EXPECT_EQ(ScreenPixel(11, 21) & 0xFFFFFF, kText);
    // x 17 lies between the ink of "A" (11 to 16) and that of "B" (19 to 24), so it stays black.
    EXPECT_EQ(ScreenPixel(17, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(27, 21) & 0xFFFFFF, kSelected);
    EXPECT_EQ(ScreenPixel(35, 21) & 0xFFFFFF, kSelected);
    EXPECT_EQ(ColorBox(kSelectedBack), (Box{26, 20, 41, 35}));
    // y 34 is inside the box of "C" but below its ink (21 to 30), so it shows the selection
    // background.
    EXPECT_EQ(ScreenPixel(33, 34) & 0xFFFFFF, kSelectedBack);
    // x 44 is past the box of "D" and past the cursor at 42 to 43.
    EXPECT_EQ(ScreenPixel(44, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(ColorBox(kCursor), (Box{42, 20, 43, 35}));
}

TEST_F(KeyInputDrawTest, AFieldThatIsNotActiveHasNoCursor) {
    // The field is created and given text but not activated.
    const int handle = Field(u"AB", 0, false);
    ASSERT_EQ(KeyInputDraw(10, 20, handle, 1), 0);
    EXPECT_EQ(ColorBox(kCursor), Box{});
    EXPECT_EQ(ScreenPixel(11, 21) & 0xFFFFFF, kText);
}

TEST_F(KeyInputDrawTest, InvalidEndedOrEmptyAreaDrawsNothing) {
    const int handle = Field(u"AB");
    // An unknown handle, a draw area of zero width and an ended field each make the draw return
    // -1.
    EXPECT_EQ(KeyInputDraw(0, 0, handle + 1, 1), -1);
    EXPECT_EQ(KeyInputDraw(0, 0, -1, 1), -1);
    ASSERT_EQ(DrawAreaSet(10, 10, 10, 50), 0);
    EXPECT_EQ(KeyInputDraw(10, 10, handle, 1), -1);
    ASSERT_EQ(DrawAreaSet(0, 0, 320, 240), 0);
    // Enter ends the single-line field, which KeyInputCheck reports as 1, and afterwards not one
    // text pixel is drawn.
    Type(u"\r");
    EXPECT_EQ(KeyInputCheck(handle), 1);
    EXPECT_EQ(KeyInputDraw(0, 0, handle, 1), -1);
    EXPECT_EQ(ColorBox(kText), Box{});
}

// The colour slots hold colour codes of the screen: on a 16-bit screen a raw 0x808080 would
// draw the selected text's edge dark red.
class KeyInputColourTest : public FontTest::FontFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("key_input_colour_test_"));
        StartFonts(16);
    }
    void TearDown() override {
        KeyInputReset();
        FontFixture::TearDown();
        folder_.Leave();
    }
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
};

TEST_F(KeyInputColourTest, DefaultsAndResetsAreColourCodesOfTheScreen) {
    struct Slot {
        int slot, r, g, b;
    };
    const Slot defaults[] = {{0, 255, 255, 255}, {1, 0, 0, 0},       {3, 0, 0, 0},     {4, 128, 128, 128},
                             {5, 255, 255, 255}, {8, 255, 255, 0},   {9, 0, 255, 255}, {13, 255, 0, 0},
                             {19, 255, 255, 0},  {21, 255, 255, 20}, {22, 0, 0, 0}};
    ASSERT_NE(ScreenColorFromRgb(128, 128, 128), 0x808080u) << "a screen whose codes are not RGB";
    KeyInputColorsReset();
    // Every default is compared through ScreenColorFromRgb, never as a raw RGB value.
    for (const Slot& d : defaults) EXPECT_EQ(KeyInputColorGet(d.slot), ScreenColorFromRgb(d.r, d.g, d.b)) << d.slot;
    // Parameters 12 to 15 at -1 reset their slots, to colour codes as well.
    uint64_t colors[17];
    // All 17 parameters get one colour and are then all set to kKeyInputColorKeep. Slot 0 keeps
    // the colour, while slots 3, 4, 5 and 20 return to their defaults.
    for (uint64_t& c : colors) c = ScreenColorFromRgb(10, 20, 30);
    ASSERT_EQ(KeyInputColorSet(colors), 0);
    for (uint64_t& c : colors) c = kKeyInputColorKeep;
    ASSERT_EQ(KeyInputColorSet(colors), 0);
    EXPECT_EQ(KeyInputColorGet(20), ScreenColorFromRgb(0, 0, 0));
    EXPECT_EQ(KeyInputColorGet(5), ScreenColorFromRgb(255, 255, 255));
    EXPECT_EQ(KeyInputColorGet(3), ScreenColorFromRgb(0, 0, 0));
    EXPECT_EQ(KeyInputColorGet(4), ScreenColorFromRgb(128, 128, 128));
    EXPECT_EQ(KeyInputColorGet(0), ScreenColorFromRgb(10, 20, 30)) << "kept";
}

}  // namespace
