// The text-input field of a runner waiting for typed text: which text colours go to which
// key-input colour slot, the font type and where the field is drawn.
#include "runtime/shell/text_input_colors.h"

#include <gtest/gtest.h>

#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/key_input.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/command_runner.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

namespace {

struct TextInputField {
    int x = 0, y = 0, handle = 0, flag = 0, calls = 0;
};
TextInputField& DrawnTextInputField() {
    static TextInputField field;
    return field;
}
int RecordTextInputField(int x, int y, int handle, int flag) {
    TextInputField& f = DrawnTextInputField();
    f = TextInputField{x, y, handle, flag, f.calls + 1};
    return 0;
}

class TextInputColorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDb_ = SystemDatabase;
        savedState_ = SystemState;
        savedScale_ = ScreenScale;
        MxLib::KeyInputColorsReset();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        DrawnTextInputField() = TextInputField{};
        TextInputFieldDraw = RecordTextInputField;
        // Entries 10, 11 and 12 of the text colours each in a colour of their own.
        SystemDatabase = Game_Database();
        SystemDatabase.SetTypeCount(13);
        const uint8_t kinds[3] = {1, 1, 1};
        SystemDatabase.ExtendTypeFields(12, kinds, 3, {0, 0, 0});
        SystemDatabase.SetDataCount(12, 13);
        SetColor(10, 10, 20, 30);
        SetColor(11, 40, -50, 60);  // a negative channel counts as 0
        SetColor(12, 70, 80, 90);
    }
    void TearDown() override {
        TextInputFieldDraw = MxLib::KeyInputDraw;
        MxLib::KeyInputColorsReset();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        SystemDatabase = savedDb_;
        SystemState = savedState_;
        ScreenScale = savedScale_;
    }
    static void SetColor(int entry, int r, int g, int b) {
        SystemDatabase.SetInt(12, entry, 0, r);
        SystemDatabase.SetInt(12, entry, 1, g);
        SystemDatabase.SetInt(12, entry, 2, b);
    }
    Game_Database savedDb_;
    Game_SystemState savedState_;
    int32_t savedScale_ = 1;
};

TEST_F(TextInputColorsTest, TheInnermostChildsFieldTakesTheTextColoursInReverseReadingOrder) {
    Game_CommandRunner runner;
    runner.AddChild(Game_CommandRunner()).textInputHandle = 7;
    SystemState.textInputMode = 3;
    SystemState.textInputBoxX = 12;
    SystemState.textInputBoxY = -4;
    ScreenScale = 2;
    ApplyTextInputColors(runner);

    const uint32_t c10 = MxLib::ScreenColorFromRgb(10, 20, 30);
    const uint32_t c11 = MxLib::ScreenColorFromRgb(40, 0, 60);
    const uint32_t c12 = MxLib::ScreenColorFromRgb(70, 80, 90);
    // Read 12, 10, 12, 10, 11, 10, 10; passed last first as the parameters 1 to 7, whose
    // slots are text, cursor, composition background, composition cursor, clause mark,
    // converting background and a stored-only slot; the text edge (parameter 8) is 0.
    const struct {
        int slot;
        uint32_t color;
    } slots[] = {{0, c10}, {14, c10}, {2, c10}, {8, c11}, {19, c11}, {9, c10}, {10, c12},
                 {13, c10}, {16, c10}, {21, c12}, {1, 0}, {15, 0}, {17, 0}, {22, 0}};
    for (const auto& s : slots) EXPECT_EQ(MxLib::KeyInputColorGet(s.slot), s.color) << "slot " << s.slot;
    EXPECT_EQ(MxLib::FontSystemGet().defaultType, 35);
    const TextInputField& f = DrawnTextInputField();
    EXPECT_EQ(f.calls, 1);
    EXPECT_EQ(f.x, 24);
    EXPECT_EQ(f.y, -8);
    EXPECT_EQ(f.handle, 7);
    EXPECT_EQ(f.flag, 1);
    runner.child[0].textInputHandle = 0;  // no typed text to hand back when it goes
}

TEST_F(TextInputColorsTest, ARunnerWithoutAFieldChangesNothing) {
    Game_CommandRunner runner;
    runner.textInputHandle = 5;  // only the innermost runner counts
    runner.AddChild(Game_CommandRunner());
    const uint32_t before = MxLib::KeyInputColorGet(0);
    ApplyTextInputColors(runner);
    EXPECT_EQ(MxLib::KeyInputColorGet(0), before);
    EXPECT_EQ(DrawnTextInputField().calls, 0);
    runner.textInputHandle = 0;
}

TEST(TextInputFontType, ByFontStyle) {
    const int expected[][2] = {{0, 0}, {1, 34}, {2, 1}, {3, 35}, {4, -1}, {-1, -1}};
    for (const auto& e : expected) EXPECT_EQ(TextInputFontType(e[0]), e[1]) << e[0];
}

}  // namespace
