/*
 * Exercises the key-input fields end to end. A field is created and activated, units stocked into
 * the character buffer are taken by KeyInputProcess a millisecond later, and the text, cursor and
 * selection are read back. The tests cover the handle layout and its reuse, length limits counted
 * in bytes, filtered fields, Enter and Escape, cursor moves and Shift selections. They also cover
 * the clipboard keys, pasted text fed through the character ring, and setting text and colours.
 * Some tests install a generated clipboard service and reinstall the previous services before it
 * goes out of scope.
 */
#include "mxlib/input/key_input.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <tuple>

#include "mxlib/core/clipboard.h"
#include "mxlib/file/code_page.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/input_fixture.h"
#include "platform/services.h"
#include "support/container_growth_limited.h"
#include "support/largest_allocation.h"
#include "support/refusing_pages.h"

namespace {

using namespace MxLib;

// Editing codes as they arrive in the character buffer; the tests type them like characters.
constexpr char16_t kLeft = 0x1D, kRight = 0x1C, kUp = 0x1E, kDown = 0x1F, kHome = 0x1A, kEnd = 0x19;
constexpr char16_t kBackspace = 0x08, kDelete = 0x10, kEnter = 0x0D, kEscape = 0x1B;
constexpr char16_t kCopy = 0x03, kPaste = 0x16, kCut = 0x18;
// Virtual keys held through With.
constexpr int kShiftVk = 0xA0, kCtrlVk = 0xA2;

class KeyInputTest : public InputTest::InputFixture {
protected:
    // Fields are cleared before the fixture's own teardown.
    void TearDown() override {
        KeyInputReset();
        InputFixture::TearDown();
    }
    // A new active field.
    int Field(int maxLength, int multiLine = 0, int numbersOnly = 0, int cancel = 1) {
        // The arguments are, in order: maximum length, cancel allowed, a flag left 0, numbers
        // only, a flag left 0, and multi-line. SingleAndDoubleByteOnlyFields sets the third and
        // fifth.
        const int handle = KeyInputCreate(maxLength, cancel, 0, numbersOnly, 0, multiLine);
        EXPECT_GE(handle, 0);
        EXPECT_EQ(KeyInputActivate(handle), 0);
        return handle;
    }
    // Units typed, then one processing pass (a millisecond later, so modifiers are read).
    void Type(std::u16string_view units) {
        for (const char16_t u : units) CharBufferStock(u);
        Tick();
        ASSERT_EQ(KeyInputProcess(), 0);
    }
    // The key is held for the one processing pass of Type only.
    void With(int virtualKey, std::u16string_view units) {
        devices().SetKey(virtualKey, true);
        Type(units);
        devices().SetKey(virtualKey, false);
    }
    std::u16string Text(int handle) {
        const char16_t* text = KeyInputTextGet(handle);
        // A null text, from an unknown handle, shows as "<invalid>", so a failed lookup fails the
        // comparison readably.
        return text ? text : u"<invalid>";
    }
    KEY_INPUT_VIEW View(int handle) {
        KEY_INPUT_VIEW view{};
        EXPECT_EQ(KeyInputViewGet(handle, &view), 0);
        return view;
    }
};

TEST_F(KeyInputTest, SlotsRunOutAndReuseTakesTheNextCheckValue) {
    std::vector<int> handles;
    // Handles carry 9 in bits 26 to 30, a check counter in bits 18 to 25 and the slot in the low
    // 18 bits. All 256 slots fill in order.
    for (int i = 0; i < kKeyInputHandleMax; ++i) {
        handles.push_back(KeyInputCreate(4, 0, 1, 0, 0, 0));
        ASSERT_GE(handles.back(), 0) << i;
        EXPECT_EQ((handles.back() >> 26) & 0x1F, 9);
        EXPECT_EQ(handles.back() & 0x3FFFF, i);
    }
    EXPECT_EQ(KeyInputCreate(4, 0, 0, 0, 0, 0), -1) << "the 257th";
    ASSERT_EQ(KeyInputDelete(handles[7]), 0);
    // Every creation advances the counter, so the 257th creation, reusing slot 7, gets 256 % 255 =
    // 1. The old handle for slot 7 then fails its check.
    const int again = KeyInputCreate(4, 0, 0, 0, 0, 0);
    EXPECT_EQ(again & 0x3FFFF, 7);
    EXPECT_EQ((again >> 18) & 0xFF, 256 % 255) << "the counter runs 0 to 254";
    EXPECT_EQ(KeyInputCheck(handles[7]), -1) << "the old value is dead";
    EXPECT_EQ(KeyInputCheck(again), 0);
    EXPECT_EQ(KeyInputCreate(0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(KeyInputCreate(-3, 0, 0, 0, 0, 0), -1);
    // 0x24000007 is 9 << 26 with slot 7 but counter 2, not 1. Slot 300 lies past the 256 slots.
    for (const int bad : {-1, 0, 7, 0x24000007 + (2 << 18), (9 << 26) | 300}) EXPECT_EQ(KeyInputCheck(bad), -1);
}

TEST_F(KeyInputTest, AFullFieldDropsItsLastCharacterToMakeRoom) {
    const int h = Field(4);
    Type(u"abcd");
    // The field of 4 is full. Two Lefts put the cursor after "b", and "x" drops the last
    // character, "d", to fit: "abxc".
    Type(std::u16string{kLeft, kLeft});
    Type(u"x");
    EXPECT_EQ(Text(h), u"abxc");
    EXPECT_EQ(View(h).cursor, 3);
    Type(std::u16string{kEnd});
    // At the end, "y" drops "c" and the cursor moves back with it, giving "abxy". "z" then
    // replaces "y" the same way.
    Type(u"yz");
    EXPECT_EQ(Text(h), u"abxz") << "typed at the end: the cursor goes back with the dropped character";
}

TEST_F(KeyInputTest, DoubleByteCharactersCountTheirBytes) {
    NarrowCodePageSet(932);
    // The maximum counts bytes of the narrow code page. "あい" fills all 4, so "a" drops "い" (two
    // bytes), and the cursor, counted in units, ends at 2.
    const int h = Field(4);
    Type(u"あい");
    Type(u"a");
    EXPECT_EQ(Text(h), u"あa");
    EXPECT_EQ(View(h).cursor, 2);
    char narrow[8] = {};
    ASSERT_EQ(KeyInputStringGet(narrow, sizeof narrow, h), 0);
    EXPECT_EQ(std::string(narrow),
              "\x82\xA0"
              "a");
    // One byte of room and the terminator.
    char small[2] = {'#', '#'};
    ASSERT_EQ(KeyInputStringGet(small, sizeof small, h), 0);
    EXPECT_EQ(small[1], 0) << "cut to the buffer, terminated";
}

TEST_F(KeyInputTest, ACharacterThatFitsNowhereIsDroppedNotLooped) {
    // Three UTF-8 bytes can never fit a field of two.
    const int h = Field(2);
    Type(u"ab");
    // "b" and then "a" are dropped looking for room. When even the empty field is too small, "あ"
    // is dropped rather than tried again.
    Type(u"あ");
    EXPECT_EQ(Text(h), u"");
    // Typing goes on normally afterwards.
    Type(u"c");
    EXPECT_EQ(Text(h), u"c");
}

TEST_F(KeyInputTest, NumbersOnlyAcceptsOneLeadingMinusAndOnePoint) {
    const int h = Field(10, 0, 1);
    // A minus is taken only at the start of the text, and only one point is taken, so of
    // "1-2.3.4a-" only "12.34" stays.
    Type(u"1-2.3.4a-");
    EXPECT_EQ(Text(h), u"12.34");
    Type(std::u16string{kHome});
    // At 0 the minus is accepted.
    Type(u"-");
    EXPECT_EQ(Text(h), u"-12.34");
}

TEST_F(KeyInputTest, SingleAndDoubleByteOnlyFields) {
    // A third argument of 1 keeps only single-byte characters, and a fifth of 1 keeps only
    // double-byte ones, from the same "aあb".
    const int single = KeyInputCreate(10, 0, 1, 0, 0, 0);
    KeyInputActivate(single);
    Type(u"aあb");
    EXPECT_EQ(Text(single), u"ab");
    const int wide = KeyInputCreate(10, 0, 0, 0, 1, 0);
    KeyInputActivate(wide);
    Type(u"aあb");
    EXPECT_EQ(Text(wide), u"あ");
}

TEST_F(KeyInputTest, EnterEndsASingleLineFieldAndBreaksAMultiLineOne) {
    const int multi = Field(10, 1);
    // In a multi-line field Enter becomes a line feed and the field stays open.
    Type(u"a\rb");
    EXPECT_EQ(Text(multi), u"a\nb");
    EXPECT_EQ(KeyInputCheck(multi), 0);
    const int single = Field(10);
    // In a single-line field Enter ends the field with 1, deactivates it and discards the units
    // stocked after it.
    Type(u"a\rb");
    EXPECT_EQ(Text(single), u"a") << "nothing after Enter is taken";
    EXPECT_EQ(KeyInputCheck(single), 1);
    EXPECT_EQ(KeyInputActiveGet(), -1);
    ASSERT_EQ(KeyInputActivate(single), 0);
    EXPECT_EQ(KeyInputCheck(single), 0) << "activating again clears the end";
    // Escape ends a field that allows cancelling with 2; without cancelling it is ignored.
    Type(std::u16string{kEscape});
    EXPECT_EQ(KeyInputCheck(single), 2);
    const int noCancel = Field(10, 0, 0, 0);
    Type(std::u16string{kEscape});
    EXPECT_EQ(KeyInputCheck(noCancel), 0);
}

TEST_F(KeyInputTest, ShiftArrowsSelectAndCopyTakesTheSelection) {
    const int h = Field(10);
    Type(u"abcde");
    Type(std::u16string{kLeft, kLeft});
    ASSERT_EQ(View(h).cursor, 3);
    // From cursor 3, two Shift+Lefts leave the start at the anchor 3 and the end at the cursor 1,
    // so a copy takes units 1 to 3, "bc".
    With(kShiftVk, std::u16string{kLeft, kLeft});
    EXPECT_EQ(View(h).selectionStart, 3);
    EXPECT_EQ(View(h).selectionEnd, 1);
    Type(std::u16string{kCopy});
    std::u16string clip;
    ASSERT_TRUE(platform_.clipboard.GetText(clip));
    EXPECT_EQ(clip, u"bc");
    // Cut removes them, leaves the cursor at the lower end, 1, and clears the selection.
    Type(std::u16string{kCut});
    EXPECT_EQ(Text(h), u"ade");
    EXPECT_EQ(View(h).cursor, 1);
    EXPECT_EQ(View(h).selectionStart, -1);
    Type(std::u16string{kEnd});
    Type(std::u16string{kPaste});
    EXPECT_EQ(Text(h), u"adebc");
}

// Without memory for the copied units the clipboard keeps its text; a cut still deletes.
TEST_F(KeyInputTest, CopyAndCutWithoutMemoryLeaveTheClipboardAndCutStillDeletes) {
    struct Row {
        const char* name;
        int modifier;  // virtual key held with the key, 0 for none
        char16_t key;
        const char16_t* text;  // the field's text afterwards
    };
    const Row rows[] = {
        {"copy", 0, kCopy, u"abcde"},
        {"cut", 0, kCut, u"ade"},
        {"shift and delete", kShiftVk, kDelete, u"ade"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int h = Field(10);
        Type(u"abcde");
        Type(std::u16string{kLeft, kLeft});
        With(kShiftVk, std::u16string{kLeft, kLeft});
        // "kept" is written after the selection is made, so any write by the key would show.
        ASSERT_EQ(ClipboardTextSet(u"kept"), 0);
        {
            // No memory can be had while the key is processed. The filling is released before the
            // checks.
            TestSupport::LayerHeapFilled full;
            if (row.modifier) {
                With(row.modifier, std::u16string{row.key});
            } else {
                Type(std::u16string{row.key});
            }
        }
        std::u16string clip;
        ASSERT_TRUE(platform_.clipboard.GetText(clip));
        EXPECT_EQ(clip, u"kept");
        EXPECT_EQ(Text(h), row.text);
        ASSERT_EQ(KeyInputDelete(h), 0);
    }
}

TEST_F(KeyInputTest, PasteKeepsLineBreaksOnlyInMultiLineFieldsAndPairsWhole) {
    // CR LF sits between "a" and "b", followed by a surrogate pair. The single-line field drops
    // both breaks, while the multi-line one turns CR into a line feed and keeps LF.
    ClipboardTextSet(u"a\r\nb\U0001F600");
    const int single = Field(10);
    Type(std::u16string{kPaste});
    EXPECT_EQ(Text(single), u"ab\U0001F600");
    const int multi = Field(10, 1);
    Type(std::u16string{kPaste});
    EXPECT_EQ(Text(multi), u"a\n\nb\U0001F600") << "CR as Enter, then LF";
    // A high surrogate with no low half follows "x".
    ClipboardTextSet(std::u16string{u'x', char16_t(0xD800)}.c_str());
    const int lone = Field(10);
    Type(std::u16string{kPaste});
    Type(u"y");
    EXPECT_EQ(Text(lone), u"xy") << "half a pair is left out, so typing goes on";
}

// Pasted text goes through the character ring: its editing codes act as the keys they stand
// for, in the order pasted, and other codes go in as characters. Only a pasted Ctrl+V is left
// out (it would paste for ever), and line breaks in a single-line field (Enter would end it).
TEST_F(KeyInputTest, PastedControlCodesActAsKeys) {
    struct Case {
        const char* name;
        std::u16string clipboard;
        int multiLine;
        std::u16string text;
        int check;  // KeyInputCheck after the paste
    };
    // In "left, right", x and y go in, Left steps back between them, z goes there, Right passes y
    // and w ends the text: "xzyw". In "delete", two Lefts go back to 0 and Delete removes "a".
    const Case cases[] = {
        {"backspace",
         u"ab\x08"
         u"c",
         0, u"ac", 0},
        {"left, right", u"xy\x1dz\x1cw", 0, u"xzyw", 0},
        {"home, end",
         u"12\x1a"
         u"0\x19"
         u"3",
         0, u"0123", 0},
        {"delete", u"ab\x1d\x1d\x10", 0, u"b", 0},
        {"tab", u"a\tb", 0, u"ab", 0},
        {"unnamed controls",
         u"a\x01\x07\x17"
         u"b",
         0,
         u"a\x01\x07\x17"
         u"b",
         0},
        {"escape",
         u"a\x1b"
         u"b",
         0, u"a", 2},
        {"enter in a single line", u"p\rq\n", 0, u"pq", 0},
        {"paste",
         u"1\x16"
         u"2",
         0, u"12", 0},
        {"enter in a multi-line field", u"m\x16\r\nn", 1, u"m\n\nn", 0},
    };
    // When the field stays open, "!" is typed to show that it still takes input after the paste.
    for (const Case& c : cases) {
        ClipboardTextSet(c.clipboard.c_str());
        const int h = Field(20, c.multiLine);
        Type(std::u16string{kPaste});
        EXPECT_EQ(Text(h), c.text) << c.name;
        EXPECT_EQ(KeyInputCheck(h), c.check) << c.name;
        if (c.check == 0) {
            EXPECT_EQ(KeyInputActiveGet(), h) << c.name;
            Type(u"!");
            EXPECT_NE(Text(h).find(u'!'), std::u16string::npos) << c.name << ": typing goes on after the paste";
        } else {
            EXPECT_EQ(KeyInputActiveGet(), -1) << c.name;
        }
        EXPECT_EQ(KeyInputDelete(h), 0);
    }
}

// A clipboard whose text exists only as it is read, of any length: the whole text would not
// fit in memory, so reading it whole fails as a real copy would.
class GeneratedClipboard final : public Platform::ClipboardService {
public:
    GeneratedClipboard(uint64_t length, std::function<char16_t(uint64_t)> unit) : length_(length), unit_(unit) {}
    // Reading the whole text always throws, so a path that copies the clipboard whole fails.
    bool GetText(std::u16string&) override { throw std::bad_alloc(); }
    // Reports the full length on every call and fills at most units units from offset, each
    // counted in read.
    bool GetTextPart(size_t offset, char16_t* buffer, size_t units, size_t* length) override {
        *length = size_t(length_);
        ++reads;
        for (size_t i = 0; i < units && offset + i < length_; ++i, ++read) buffer[i] = unit_(offset + i);
        return true;
    }
    // Hands the text out in runs of 700 units and stops when take returns false, so read counts
    // only the units offered.
    bool ReadText(const std::function<bool(const char16_t*, size_t)>& take) override {
        ++reads;
        char16_t run[700];
        for (uint64_t at = 0; at < length_;) {
            size_t n = 0;
            for (; n < std::size(run) && at < length_; ++n, ++at, ++read) run[n] = unit_(at);
            if (!take(run, n)) break;
        }
        return true;
    }
    // Writing always fails.
    bool SetText(std::u16string_view) override { return false; }
    uint64_t read = 0;  // units
    int reads = 0;      // reads of the clipboard

private:
    uint64_t length_;
    std::function<char16_t(uint64_t)> unit_;
};

// A paste reads no more of the clipboard than the ring can take, a ring's worth at a time,
// whatever the text's size; its size query holds past what an int counts.
TEST_F(KeyInputTest, APasteReadsOnlyWhatItTakesOfAHugeClipboard) {
    auto letter = [](uint64_t i) { return char16_t(u'a' + i % 26); };
    const std::u16string first1024 = [&] {
        std::u16string t;
        for (uint64_t i = 0; i < 1024; ++i) t += letter(i);
        return t;
    }();
    struct Case {
        const char* name;
        uint64_t length;
        std::function<char16_t(uint64_t)> unit;
        std::u16string text;
    };
    // Each expected text is 1024 units: the letters from the start, or the letters after 1500
    // skipped Ctrl+V codes. In the third case a pair sits at units 699 and 700, across the end of
    // the first 700-unit run, followed by 1022 "z".
    const Case cases[] = {
        {"past 2^31 units", (uint64_t(1) << 31) + 5, letter, first1024},
        {"pasted Ctrl+V codes before the text", 50'000'000,
         [&](uint64_t i) { return i < 1500 ? char16_t(0x16) : letter(i - 1500); }, first1024},
        {"a pair across two runs", 50'000'000,
         [](uint64_t i) {
             return i < 699 ? char16_t(0x16) : i == 699 ? char16_t(0xD83D) : i == 700 ? char16_t(0xDE00) : u'z';
         },
         u"\U0001F600" + std::u16string(1022, u'z')},
    };
    for (const Case& c : cases) {
        // Lengths past 0x7FFFFFFF are skipped where size_t is narrower than 8 bytes.
        if (sizeof(size_t) < 8 && c.length > 0x7FFFFFFF) continue;
        GeneratedClipboard clipboard(c.length, c.unit);
        // The generated clipboard is installed over a copy of the current services. The copy is
        // reinstalled before the clipboard goes out of scope at the end of the iteration.
        const Platform::Services kept = Platform::Installed();
        Platform::Services services = kept;
        services.clipboard = &clipboard;
        Platform::Install(services);
        const int h = Field(4000);
        Type(std::u16string{kPaste});
        const int queried = ClipboardTextGet(nullptr, 0);
        Platform::Install(kept);
        EXPECT_EQ(Text(h), c.text) << c.name;
        EXPECT_LE(clipboard.read, 3u * kCharBufferSlots) << c.name;
        EXPECT_EQ(clipboard.reads, 2) << c.name << ": the paste and the size query";
        // The size query gives length * 2 + 3, held at INT_MAX. 2 * (2^31 + 5) + 3 exceeds an int,
        // while 50,000,000 units give 100,000,003.
        EXPECT_EQ(queried, c.length * 2 + 3 > INT_MAX ? INT_MAX : int(c.length * 2 + 3)) << c.name;
        EXPECT_EQ(KeyInputDelete(h), 0);
    }
}

// A paste reads the clipboard once, however much of it the paste skips before the text it takes.
TEST_F(KeyInputTest, APasteReadsTheClipboardOnce) {
    struct Case {
        const char* name;
        uint64_t skipped;
        bool multiLine;
        std::u16string text;
    };
    const Case cases[] = {
        {"a million line feeds before the text", 1'000'000, false, u"abc"},
        {"the text alone", 0, false, u"abc"},
        {"line feeds a multi-line field keeps", 3, true, u"\n\n\nabc"},
    };
    for (const Case& c : cases) {
        // A single-line field drops the line feeds, yet they are read in the same single pass, so
        // read equals every unit once.
        GeneratedClipboard clipboard(c.skipped + 3, [&](uint64_t i) {
            return i < c.skipped ? u'\n' : char16_t(u'a' + (i - c.skipped));
        });
        const Platform::Services kept = Platform::Installed();
        Platform::Services services = kept;
        services.clipboard = &clipboard;
        Platform::Install(services);
        const int h = Field(100, c.multiLine ? 1 : 0);
        Type(std::u16string{kPaste});
        Platform::Install(kept);
        EXPECT_EQ(Text(h), c.text) << c.name;
        EXPECT_EQ(clipboard.reads, 1) << c.name;
        EXPECT_EQ(clipboard.read, c.skipped + 3) << c.name;
        EXPECT_EQ(KeyInputDelete(h), 0);
    }
}

// A pair the ring has no room for is dropped whole; the paste goes on, and what still fits is taken.
TEST_F(KeyInputTest, APairThatNoLongerFitsLeavesTheRestOfThePaste) {
    const uint64_t before = kCharBufferSlots - 2;  // leaves one free unit
    // The ring's last free unit cannot hold both halves of the pair, so both go, and the "b" after
    // them still fits.
    GeneratedClipboard clipboard(before + 3, [&](uint64_t i) {
        return i < before ? u'a' : i == before ? char16_t(0xD83D) : i == before + 1 ? char16_t(0xDE00) : u'b';
    });
    const Platform::Services kept = Platform::Installed();
    Platform::Services services = kept;
    services.clipboard = &clipboard;
    Platform::Install(services);
    const int h = Field(4000);
    Type(std::u16string{kPaste});
    Platform::Install(kept);
    EXPECT_EQ(Text(h), std::u16string(size_t(before), u'a') + u"b");
    EXPECT_EQ(KeyInputDelete(h), 0);
}

TEST_F(KeyInputTest, DeleteAndBackspaceTakeWholeCharacters) {
    const int h = Field(10);
    // "a", a surrogate pair and "b" make four units. One Left puts the cursor before "b", and
    // Backspace then removes both halves of the pair.
    Type(u"a\U0001F600b");
    Type(std::u16string{kLeft});
    Type(std::u16string{kBackspace});
    EXPECT_EQ(Text(h), u"ab");
    EXPECT_EQ(View(h).cursor, 1);
    Type(std::u16string{kHome});
    Type(u"\U0001F600");
    // With the pair typed at 0, one Left steps back over both units, so Delete removes the whole
    // pair.
    Type(std::u16string{kLeft});
    Type(std::u16string{kDelete});
    EXPECT_EQ(Text(h), u"ab");
    // Delete at the end removes nothing.
    Type(std::u16string{kEnd, kDelete});
    EXPECT_EQ(Text(h), u"ab");
    // Shift+Home from 2 selects back to 0, keeping the anchor at 2.
    With(kShiftVk, std::u16string{kHome});
    EXPECT_EQ(View(h).selectionStart, 2);
    EXPECT_EQ(View(h).selectionEnd, 0);
    With(kShiftVk, std::u16string{kDelete});
    EXPECT_EQ(Text(h), u"") << "Shift+Delete cuts";
    std::u16string clip;
    platform_.clipboard.GetText(clip);
    EXPECT_EQ(clip, u"ab");
}

// Shift with a move that goes nowhere (Up on the first line, Down on the last, Home at a line's
// start, End at its end, Ctrl+Home at 0, Ctrl+End at the end) leaves an empty selection at the
// cursor: the Backspace or Delete after it removes nothing, and Ctrl+C on it keeps the player's
// clipboard. A selection made before stretches to the cursor as any Shift move does.
TEST_F(KeyInputTest, ShiftMovesThatGoNowhereSelectNothingAndRemoveNothing) {
    struct Row {
        const char* name;
        bool fromStart;        // the cursor starts at 0, else at the end of the text
        std::u16string place;  // keys that put the cursor in place
        std::u16string shift;  // keys pressed with Shift before (a selection made first)
        char16_t key;
        bool ctrl;       // the key is pressed with Ctrl as well as Shift
        int start, end;  // the selection afterwards
        const char16_t* clipboard;
        const char16_t* backspaced;  // the text after a Backspace that follows
    };
    // In "down on the last line keeps a selection", two Lefts from 5 put the cursor at 3.
    // Shift+Right selects 3 to 4, "c", and Shift+Down on the last line leaves it, so Backspace
    // removes "c".
    const Row rows[] = {
        {"up on the first line", true, {kRight}, {}, kUp, false, 1, 1, u"kept", u"ab\ncd"},
        {"down on the last line", false, {kLeft}, {}, kDown, false, 4, 4, u"kept", u"ab\ncd"},
        {"up on the first line keeps a selection", true, {}, {kRight}, kUp, false, 0, 1, u"a", u"b\ncd"},
        {"down on the last line keeps a selection",
         false,
         {kLeft, kLeft},
         {kRight},
         kDown,
         false,
         3,
         4,
         u"c",
         u"ab\nd"},
        {"ctrl and home at the start", true, {}, {}, kHome, true, 0, 0, u"kept", u"ab\ncd"},
        {"ctrl and end at the end", false, {}, {}, kEnd, true, 5, 5, u"kept", u"ab\ncd"},
        {"home at a line's start", false, {kHome}, {}, kHome, false, 3, 3, u"kept", u"ab\ncd"},
        {"home at the text's start moves nothing and selects nothing",
         true,
         {},
         {},
         kHome,
         false,
         -1,
         -1,
         u"kept",
         u"ab\ncd"},
        {"end at a line's end", true, {}, {}, kEnd, false, 0, 2, u"ab", u"\ncd"},
        {"end at a line's end, the line's end reached", true, {kEnd}, {}, kEnd, false, 2, 2, u"kept", u"ab\ncd"},
        {"ctrl and home from the end", false, {}, {}, kHome, true, 5, 0, u"ab\ncd", u""},
        {"ctrl and home takes a selection back to nothing", true, {}, {kRight}, kHome, true, 0, 0, u"kept", u"ab\ncd"},
        {"ctrl and end from the start", true, {}, {}, kEnd, true, 0, 5, u"ab\ncd", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int h = Field(40, 1);
        // Enter gives "ab\ncd": five units with the line feed at 2. Ctrl+Home then puts the cursor
        // at 0 for rows that start there.
        Type(u"ab\rcd");
        if (row.fromStart) With(kCtrlVk, std::u16string{kHome});
        Type(row.place);
        With(kShiftVk, row.shift);
        // "kept" is set after placing, so a copy of an empty selection leaves it.
        ClipboardTextSet(u"kept");
        // Ctrl stays held around the Shift press, so both modifiers are down in the same pass.
        if (row.ctrl) devices().SetKey(kCtrlVk, true);
        With(kShiftVk, std::u16string{row.key});
        devices().SetKey(kCtrlVk, false);
        EXPECT_EQ(View(h).selectionStart, row.start);
        EXPECT_EQ(View(h).selectionEnd, row.end);
        Type(std::u16string{kCopy});
        std::u16string clip;
        platform_.clipboard.GetText(clip);
        EXPECT_EQ(clip, row.clipboard);
        Type(std::u16string{kBackspace});
        EXPECT_EQ(Text(h), row.backspaced);
        EXPECT_EQ(View(h).selectionStart, -1);
        ASSERT_EQ(KeyInputDelete(h), 0);
    }
    // A single line: Shift+End at its end, then Backspace or Delete; Shift+Home at 0, then Delete.
    for (const auto& [name, before, cursorAtEnd, key, after] :
         {std::tuple{"end, backspace", u"ab", true, kEnd, kBackspace},
          {"end, delete", u"ab", true, kEnd, kDelete},
          {"ctrl-free home at 0, delete", u"ab", false, kHome, kDelete}}) {
        SCOPED_TRACE(name);
        const int h = Field(10);
        Type(before);
        if (!cursorAtEnd) Type(std::u16string{kHome});
        With(kShiftVk, std::u16string{key});
        Type(std::u16string{after});
        EXPECT_EQ(Text(h), cursorAtEnd ? u"ab" : u"b") << "Shift+Home at 0 does not move, so selects nothing";
        ASSERT_EQ(KeyInputDelete(h), 0);
    }
}

TEST_F(KeyInputTest, LinesMoveByColumnAndHomeEndStayOnTheLine) {
    const int h = Field(40, 1);
    // Lines start at 0, 7 and 10, and the text ends at 15.
    Type(u"abcdef\rxy\r12345");
    // On the last line, column 5: up goes to the end of the shorter line above.
    Type(std::u16string{kUp});
    // From 15, at column 5, Up lands at the end of "xy", 9. Up again uses the column there, 2, not
    // the 5 it started from.
    EXPECT_EQ(View(h).cursor, 9);
    Type(std::u16string{kUp});
    EXPECT_EQ(View(h).cursor, 2);
    Type(std::u16string{kUp});
    EXPECT_EQ(View(h).cursor, 2) << "first line";
    Type(std::u16string{kDown, kDown});
    // Two Downs keep column 2: 9 on "xy", then 12 on the last line.
    EXPECT_EQ(View(h).cursor, 12);
    Type(std::u16string{kDown});
    EXPECT_EQ(View(h).cursor, 12) << "last line";
    Type(std::u16string{kHome});
    EXPECT_EQ(View(h).cursor, 10);
    // Up from 10 goes to column 0 of "xy", 7, and End goes to its end, 9.
    Type(std::u16string{kUp, kEnd});
    EXPECT_EQ(View(h).cursor, 9);
    With(kCtrlVk, std::u16string{kHome});
    EXPECT_EQ(View(h).cursor, 0);
    With(kCtrlVk, std::u16string{kEnd});
    EXPECT_EQ(View(h).cursor, 15);
    // Shift+Up from 15 selects back to 9, and the anchor stays at 15.
    With(kShiftVk, std::u16string{kUp});
    EXPECT_EQ(View(h).selectionStart, 15);
    EXPECT_EQ(View(h).selectionEnd, 9);
    // A plain Right clears the selection.
    Type(std::u16string{kRight});
    EXPECT_EQ(View(h).selectionStart, -1);
}

TEST_F(KeyInputTest, ActivationRules) {
    const int a = Field(10);
    Type(u"abc");
    With(kShiftVk, std::u16string{kLeft});
    ASSERT_EQ(KeyInputActivate(a), 0);
    EXPECT_EQ(View(a).selectionStart, 3) << "already active: nothing changes";
    const int b = KeyInputCreate(10, 0, 1, 0, 0, 0);
    EXPECT_EQ(KeyInputActiveGet(), a) << "creating does not activate";
    // A unit stocked before b is activated is discarded by the activation.
    CharBufferStock(u'z');
    ASSERT_EQ(KeyInputActivate(b), 0);
    EXPECT_EQ(KeyInputWantsIme(), 0) << "b is single-byte-only";
    EXPECT_EQ(View(a).selectionStart, -1) << "the old one loses its selection";
    Type(u"q");
    EXPECT_EQ(Text(b), u"q") << "what was typed before activation is gone";
    EXPECT_EQ(KeyInputActivate(-1), 0);
    EXPECT_EQ(KeyInputActiveGet(), -1);
    // Adding 1 << 18 changes the check counter, so the handle no longer matches.
    EXPECT_EQ(KeyInputActivate(b + (1 << 18)), -1);
    ASSERT_EQ(KeyInputActivate(b), 0);
    ASSERT_EQ(KeyInputDelete(b), 0);
    // Deleting the active field leaves none active.
    EXPECT_EQ(KeyInputActiveGet(), -1);
    EXPECT_EQ(KeyInputDelete(b), -1);
    ASSERT_EQ(KeyInputActivate(a), 0);
    EXPECT_EQ(KeyInputWantsIme(), 1) << "a is not single-byte-only";
    // With no fields left, no IME is wanted.
    KeyInputDeleteAll();
    EXPECT_EQ(KeyInputWantsIme(), 0);
}

TEST_F(KeyInputTest, SetTextCutsAtTheMaximum) {
    const int h = Field(3);
    Type(u"zz");
    // The text is cut to the maximum of 3, and the cursor goes to its end.
    ASSERT_EQ(KeyInputStringSetW(u"abcdef", h), 0);
    EXPECT_EQ(Text(h), u"abc");
    EXPECT_EQ(View(h).cursor, 3);
    ASSERT_EQ(KeyInputStringSet("xé", h), 0);
    EXPECT_EQ(Text(h), u"xé");
    // The pair cannot fit after "ab" within 3 and is not split, so only "ab" remains.
    ASSERT_EQ(KeyInputStringSetW(u"ab\U0001F600", h), 0);
    EXPECT_EQ(Text(h), u"ab") << "no half pair at the cut";
    EXPECT_EQ(KeyInputStringSetW(u"a", h + 1), -1);
}

// A narrow text that fits the stack buffer is converted there and takes no memory; a longer
// one is converted in memory of its own: when that cannot be had the call fails and the field
// keeps its text.
TEST_F(KeyInputTest, SetNarrowTextFailsWithoutTheMemoryToConvertIt) {
    const int h = Field(1000);
    const struct {
        const char* name;
        size_t length;
        int result;
    } cases[] = {{"fits the stack buffer", 200, 0}, {"longer", 600, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(KeyInputStringSetW(u"kept", h), 0);
        const std::string text(c.length, 'n');
        int result = 0;
        size_t largest = 0;
        {
            // All new memory is refused during the call, and the largest request is recorded.
            TestSupport::ContainerGrowthLimited limited(0);
            TestSupport::AllocationsRefusedAbove refused(0);
            TestSupport::LargestAllocationWatch watch;
            result = KeyInputStringSet(text.c_str(), h);
            largest = watch.Largest();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Text(h), c.result == 0 ? std::u16string(c.length, u'n') : u"kept");
        if (c.result == 0) {
            EXPECT_EQ(largest, 0u) << "no memory taken";
        }
        // Without the limits the same text converts and replaces the old one.
        ASSERT_EQ(KeyInputStringSet(text.c_str(), h), 0);
        EXPECT_EQ(Text(h), std::u16string(c.length, u'n'));
    }
}

TEST_F(KeyInputTest, ColourParametersFillTheirSlots) {
    uint64_t colors[17];
    for (uint64_t& c : colors) c = kKeyInputColorKeep;
    colors[0] = 0x111111;  // text: slots 0 and 14
    colors[2] = 0x333333;  // composition background, and the candidate frame while 11 is -1
    colors[16] = 0x171717;
    // Slots 4 and 5 go back to their screen-code defaults, while slot 21 is untouched.
    ASSERT_EQ(KeyInputColorSet(colors), 0);
    EXPECT_EQ(KeyInputColorGet(0), 0x111111u);
    EXPECT_EQ(KeyInputColorGet(14), 0x111111u);
    EXPECT_EQ(KeyInputColorGet(8), 0x333333u);
    EXPECT_EQ(KeyInputColorGet(19), 0x333333u);
    EXPECT_EQ(KeyInputColorGet(7), 0x171717u);
    EXPECT_EQ(KeyInputColorGet(5), ScreenColorFromRgb(255, 255, 255)) << "13 at -1 resets";
    EXPECT_EQ(KeyInputColorGet(4), ScreenColorFromRgb(128, 128, 128));
    EXPECT_EQ(KeyInputColorGet(21), ScreenColorFromRgb(255, 255, 20)) << "left as it was";
}

}  // namespace
