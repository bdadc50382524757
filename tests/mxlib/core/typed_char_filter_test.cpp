/*
 * Checks TypedCharFilter, which takes a character or key-down event with a millisecond time, an
 * operating-system code and two input-method flags. It returns the code to pass on, or -1 to drop
 * it. A filter keeps what it saw last, so a repeat within 40 ms is dropped on code 268 but passed
 * on 267. Editing keys are mapped to control codes.
 */
#include "mxlib/core/typed_char_filter.h"

#include <gtest/gtest.h>

namespace {

// Codes as OsVersionDescribe numbers them: 268 for Windows 10 and 267 for Windows 8.1.
constexpr int kNew = 268;
constexpr int kOld = 267;

// Line feed becomes carriage return. NUL, BEL and 0x1C to 0x1F are dropped, while the other listed
// controls, space and DEL pass unchanged. A new filter for each case keeps the repeat rule out of
// the results.
TEST(TypedCharFilter, CharactersAndControls) {
    const struct {
        uint32_t code;
        int expected;
    } cases[] = {
        {'a', 'a'},   {0x3042, 0x3042}, {0x0A, 0x0D}, {0x0D, 0x0D}, {0x07, -1},   {0x00, -1},
        {0x01, 0x01}, {0x03, 0x03},     {0x08, 0x08}, {0x09, 0x09}, {0x10, 0x10}, {0x16, 0x16},
        {0x18, 0x18}, {0x1B, 0x1B},     {0x1C, -1},   {0x1F, -1},   {0x20, 0x20}, {0x7F, 0x7F},
    };
    int32_t now = 1000;
    for (const auto& c : cases) {
        MxLib::TypedCharFilter filter;
        EXPECT_EQ(filter.OnChar(c.code, now, kNew, false, false), c.expected) << std::hex << c.code;
    }
}

TEST(TypedCharFilter, DropsARepeatWithinFortyMilliseconds) {
    MxLib::TypedCharFilter filter;
    EXPECT_EQ(filter.OnChar('a', 1000, kNew, false, false), 'a');
    // 39 ms after the same character it is dropped; exactly 40 ms passes, and a different
    // character in between ends the match.
    EXPECT_EQ(filter.OnChar('a', 1039, kNew, false, false), -1);
    EXPECT_EQ(filter.OnChar('a', 1040, kNew, false, false), 'a') << "40 ms apart is a new key press";
    EXPECT_EQ(filter.OnChar('b', 1041, kNew, false, false), 'b');
    EXPECT_EQ(filter.OnChar('a', 1042, kNew, false, false), 'a');
    // Older systems stock every character.
    MxLib::TypedCharFilter old;
    EXPECT_EQ(old.OnChar('a', 0, kOld, false, false), 'a');
    EXPECT_EQ(old.OnChar('a', 1, kOld, false, false), 'a');
    // A dropped control still counts as the last character.
    MxLib::TypedCharFilter controls;
    EXPECT_EQ(controls.OnChar(0x07, 0, kNew, false, false), -1);
    EXPECT_EQ(controls.OnChar(0x07, 10, kNew, false, false), -1);
    // The clock wraps at 2^31 milliseconds.
    MxLib::TypedCharFilter wrap;
    // From 0x7FFFFFF0 the clock wraps after 16 ms, so time 5 is 21 ms later and counts as a
    // repeat.
    EXPECT_EQ(wrap.OnChar('x', 0x7FFFFFF0, kNew, false, false), 'x');
    EXPECT_EQ(wrap.OnChar('x', 5, kNew, false, false), -1);
}

TEST(TypedCharFilter, InputMethodHoldsCharactersBack) {
    MxLib::TypedCharFilter filter;
    // In OnChar the fourth argument marks composing and the fifth the composition flag.
    EXPECT_EQ(filter.OnChar('k', 0, kNew, true, false), -1) << "composing";
    EXPECT_EQ(filter.OnChar(0x20, 100, kNew, true, false), 0x20) << "a space passes while composing";
    EXPECT_EQ(filter.OnChar(0x0D, 200, kNew, false, true), -1) << "composition flag set";
    EXPECT_EQ(filter.OnChar('k', 300, kOld, true, true), 'k') << "older systems ignore the input method";
}

TEST(TypedCharFilter, EditingKeysBecomeControlCharacters) {
    const struct {
        int key, character;
    } keys[] = {{0x2E, 0x10}, {0x25, 0x1D}, {0x27, 0x1C}, {0x26, 0x1E}, {0x28, 0x1F},
                {0x24, 0x1A}, {0x23, 0x19}, {0x21, 0x17}, {0x22, 0x15}, {0x41, -1}};
    // Delete, the arrows, Home, End, Page Up and Page Down map to control codes, while another key
    // such as 'A' gives -1.
    for (const auto& k : keys) {
        MxLib::TypedCharFilter filter;
        EXPECT_EQ(filter.OnKeyDown(k.key, 0, kNew, false, false), k.character) << std::hex << k.key;
    }
    MxLib::TypedCharFilter filter;
    EXPECT_EQ(filter.OnKeyDown(0x2E, 0, kNew, false, false), 0x10);
    // Unlike characters, a key-down exactly 40 ms later is still a repeat; at 81 ms it passes
    // again.
    EXPECT_EQ(filter.OnKeyDown(0x2E, 40, kNew, false, false), -1) << "a key repeat counts up to 40 ms inclusive";
    EXPECT_EQ(filter.OnKeyDown(0x2E, 81, kNew, false, false), 0x10);
    EXPECT_EQ(filter.OnKeyDown(0x25, 82, kNew, true, false), -1) << "buffer full";
    EXPECT_EQ(filter.OnKeyDown(0x25, 83, kNew, false, true), -1) << "composing";
    // On 267 the composing flag is ignored, so the key maps.
    EXPECT_EQ(filter.OnKeyDown(0x25, 84, kOld, false, true), 0x1D);
}

}  // namespace
