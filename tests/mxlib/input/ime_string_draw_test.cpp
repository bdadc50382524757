// The input method's composition: kept from the window's composition events and drawn at the
// active field's cursor with the scripted glyphs (size 16: every character advances 8).
#include "mxlib/input/ime_string_draw.h"

#include <gtest/gtest.h>

#include <string>

#include "mxlib/core/window_state.h"
#include "mxlib/font/font_fixture.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "platform/headless.h"
#include "support/layer_folder.h"

namespace ImeStringDrawTests {

using namespace MxLib;

constexpr uint32_t kBack = 0x0000FF, kImeCursor = 0xFF00FF, kClause = 0xFFFF00;

using FontTest::Box;

class ImeStringDrawTest : public FontTest::FontFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("ime_draw_test_"));
        WindowStateGet().windowThreadId = CoreThreadId();
        WindowStateGet().active = 1;
        StartFonts(32);
        uint64_t colors[17];
        for (uint64_t& c : colors) c = kKeyInputColorKeep;
        colors[2] = ScreenColorFromRgb(0, 0, 255);    // composition background
        colors[3] = ScreenColorFromRgb(255, 0, 255);  // composition cursor
        colors[4] = ScreenColorFromRgb(255, 255, 0);  // clause marks
        colors[15] = ScreenColorFromRgb(255, 255, 255);
        ASSERT_EQ(KeyInputColorSet(colors), 0);
    }
    void TearDown() override {
        KeyInputReset();
        FontFixture::TearDown();
        InputSystemTerm();
        InputSystemReset();
        folder_.Leave();
    }
    static std::string Text(const Box& b) {
        return std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.right) + "," +
               std::to_string(b.bottom);
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
};

TEST_F(ImeStringDrawTest, TheCompositionIsDrawnAtTheFieldsCursorWithItsCursorAndClauseMark) {
    struct Row {
        const char* name;
        std::u16string composition;
        int cursorUnits;
        double extend;  // 0: not extended
        Box back, cursor, clause;
    };
    const Row rows[] = {
        {"cursor inside", u"AB", 1, 0, {18, 20, 33, 35}, {26, 20, 27, 35}, {18, 37, 33, 37}},
        {"cursor at the end", u"AB", 2, 0, {18, 20, 33, 35}, {34, 20, 35, 35}, {18, 37, 33, 37}},
        {"a pair is one character", u"\U00020000B", 2, 0, {18, 20, 33, 35}, {26, 20, 27, 35}, {18, 37, 33, 37}},
        {"one character, the cursor over its start", u"A", 0, 0, {20, 20, 25, 35}, {18, 20, 19, 35}, {18, 37, 25, 37}},
        // Extended in software mode the characters are measured all the same.
        {"extended twice", u"AB", 1, 2.0, {26, 20, 57, 51}, {42, 20, 43, 51}, {26, 55, 57, 57}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
        ASSERT_EQ(KeyInputActivate(handle), 0);
        ASSERT_EQ(KeyInputStringSetW(u"X", handle), 0);
        ImeCompositionSet(r.composition.c_str(), r.cursorUnits);
        ASSERT_EQ(DrawScreenClearAll(), 0);
        ASSERT_EQ(DrawAreaSet(0, 0, 320, 240), 0);
        const int result =
            r.extend > 0 ? KeyInputDrawCore(10, 20, 1, r.extend, r.extend, handle, 1) : KeyInputDraw(10, 20, handle, 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ColorBox(kBack), r.back) << Text(ColorBox(kBack));
        EXPECT_EQ(ColorBox(kImeCursor), r.cursor) << Text(ColorBox(kImeCursor));
        EXPECT_EQ(ColorBox(kClause), r.clause) << Text(ColorBox(kClause));
        ASSERT_EQ(KeyInputDelete(handle), 0);
    }
}

TEST_F(ImeStringDrawTest, NothingIsDrawnWithoutACompositionOrWhenTheFieldTakesSingleBytes) {
    const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(handle), 0);
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), -1) << "no composition";
    ImeCompositionSet(u"かな", 2);
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), 0);
    ImeCompositionSet(u"", 0);
    EXPECT_EQ(ImeStateGet().compositionActive, 0) << "an empty composition ends it";
    ImeCompositionSet(u"かな", 2);
    // A field for single bytes turns the input method off, and its composition goes.
    const int digits = KeyInputCreate(8, 1, 1, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(digits), 0);
    EXPECT_EQ(ImeStateGet().compositionActive, 0);
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), -1);
}

TEST(ImeState, UnitKindsAndCharacterCounts) {
    const char16_t text[] = u"a\U00020000b";
    EXPECT_EQ(Utf16CharCount(text, 4), 3);
    EXPECT_EQ(Utf16CharCount(text, 2), 2);
    const int kinds[] = {0, 1, 2, 0, -1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Utf16UnitKind(text, i), kinds[i]) << i;
    ImeCompositionSet(text, 3);
    EXPECT_EQ(ImeStateGet().compositionCursor, 2);
    ImeCompositionClear();
}

}  // namespace ImeStringDrawTests
