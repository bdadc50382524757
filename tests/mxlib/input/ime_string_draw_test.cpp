// The input method's composition: kept from the window's composition events and drawn at the
// active field's cursor with the scripted glyphs (size 16: every character advances 8).
#include "mxlib/input/ime_string_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/typed_char_filter.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_fixture.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/candidate_block.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "platform/headless.h"
#include "support/container_growth_limited.h"
#include "support/largest_allocation.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"
#include "support/refusing_pages.h"

namespace ImeStringDrawTests {

using namespace MxLib;

constexpr uint32_t kBack = 0x0000FF, kImeCursor = 0xFF00FF, kClause = 0xFFFF00;

using FontTest::Box;
using InputTest::CandidateBlock;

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
        WindowStateGet().mainWindow = 0;
        KeyInputReset();
        FontFixture::TearDown();
        InputSystemTerm();
        InputSystemReset();
        folder_.Leave();
    }
    // The box of `color` within rows top to bottom.
    static Box ColorBoxIn(uint32_t color, int top, int bottom) {
        Box b;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < Screen().width; ++x) {
                if ((ScreenPixel(x, y) & 0xFFFFFF) != color) continue;
                if (b.left < 0 || x < b.left) b.left = x;
                if (b.top < 0) b.top = y;
                b.right = std::max(b.right, x);
                b.bottom = y;
            }
        return b;
    }
    // The lengths of the runs of `color` on row y between x0 and x1.
    static std::vector<int> Runs(uint32_t color, int y, int x0, int x1) {
        std::vector<int> runs;
        int run = 0;
        for (int x = x0; x <= x1 + 1; ++x) {
            if (x <= x1 && (ScreenPixel(x, y) & 0xFFFFFF) == color) {
                ++run;
            } else if (run) {
                runs.push_back(run);
                run = 0;
            }
        }
        return runs;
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
        int fontSize = 16;
    };
    const Row rows[] = {
        {"cursor inside", u"AB", 1, 0, {18, 20, 33, 35}, {26, 20, 27, 35}, {18, 37, 33, 37}},
        {"cursor at the end", u"AB", 2, 0, {18, 20, 33, 35}, {34, 20, 35, 35}, {18, 37, 33, 37}},
        {"a pair is one character", u"\U00020000B", 2, 0, {18, 20, 33, 35}, {26, 20, 27, 35}, {18, 37, 33, 37}},
        {"one character, the cursor over its start", u"A", 0, 0, {20, 20, 25, 35}, {18, 20, 19, 35}, {18, 37, 25, 37}},
        // Extended in software mode the characters are measured all the same.
        {"extended twice", u"AB", 1, 2.0, {26, 20, 57, 51}, {42, 20, 43, 51}, {26, 55, 57, 57}},
        // The clause bar is a tenth of the font high: 10 px draws one row, 9 px none.
        {"a 10 px font", u"ABC", 3, 0, {15, 20, 29, 29}, {30, 20, 31, 29}, {15, 31, 29, 31}, 10},
        {"a 9 px font", u"ABC", 3, 0, {14, 20, 25, 28}, {26, 20, 27, 28}, Box{}, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(DefaultFontSizeSet(r.fontSize), 0);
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

// The input method's own composition is marked under the clauses it reports and nowhere
// else; only a system that never reports clauses gets one mark under the whole text.
TEST_F(ImeStringDrawTest, TheInputMethodsCompositionIsMarkedOnlyUnderItsClauses) {
    const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(handle), 0);
    ASSERT_EQ(KeyInputStringSetW(u"X", handle), 0);
    Platform::WindowEvent start;
    start.type = Platform::WindowEvent::Type::ImeStart;
    ImeEventProcess(start);
    struct Row {
        const char* name;
        std::vector<uint32_t> clauses;
        Box clause;
    };
    const Row rows[] = {
        {"no clause data", {}, Box{}},
        {"one boundary only", {0}, Box{}},
        {"two clauses", {0, 1, 2}, {18, 37, 33, 37}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Platform::WindowEvent change;
        change.type = Platform::WindowEvent::Type::ImeChange;
        change.imeParts = Platform::kImePartComposition | Platform::kImePartCursor | Platform::kImePartClauses;
        change.text = u"AB";
        change.x = 2;
        change.clauses = r.clauses;
        ImeEventProcess(change);
        ASSERT_EQ(DrawScreenClearAll(), 0);
        ASSERT_EQ(DrawAreaSet(0, 0, 320, 240), 0);
        EXPECT_EQ(KeyInputDraw(10, 20, handle, 1), 0);
        EXPECT_EQ(ColorBox(kBack), (Box{18, 20, 33, 35})) << "the composition is drawn";
        EXPECT_EQ(ColorBox(kClause), r.clause) << Text(ColorBox(kClause));
    }
    ImeCompositionClear();
}

TEST_F(ImeStringDrawTest, NothingIsDrawnWithoutACompositionOrWhileTheInputMethodIsOff) {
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
    // Allowed by the game, the input method stays on for that field, and its composition shows.
    ASSERT_EQ(ImeEnableSet(1), 0);
    ImeCompositionSet(u"かな", 2);
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), 0);
    ASSERT_EQ(ImeEnableSet(0), 0);
    EXPECT_EQ(ImeStateGet().compositionActive, 0);
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), -1);
}

TEST_F(ImeStringDrawTest, TheCandidatePageShowsInAWindowBelowTheCursorAndIsToldToTheInputMethod) {
    constexpr uint32_t kText = 0x00FF00, kSelected = 0xFF0000, kFrame = 0x00FFFF, kWindow = 0x404040;
    uint64_t colors[17];
    for (uint64_t& c : colors) c = kKeyInputColorKeep;
    colors[0] = ScreenColorFromRgb(0, 255, 0);
    colors[5] = ScreenColorFromRgb(255, 0, 0);
    colors[10] = ScreenColorFromRgb(0, 255, 255);
    colors[11] = ScreenColorFromRgb(64, 64, 64);
    ASSERT_EQ(KeyInputColorSet(colors), 0);
    // A digit's ink is one row above the letters' ink, as wide as its value: each line's number
    // reads from that row.
    for (int d = 1; d <= 9; ++d) {
        FontTest::ScriptedGlyph g;
        g.width = d;
        g.height = 1;
        g.advance = 8;
        g.levels.assign(size_t(d), 1);
        glyphs_.face.glyphs[char32_t(U'0' + d)] = g;
    }
    // Candidate i is i + 1 letters long, so each line's width tells which it is.
    std::vector<std::u16string> candidates;
    for (int i = 0; i < 12; ++i) candidates.push_back(std::u16string(size_t(i + 1), u'a'));
    const std::vector<uint8_t> block = CandidateBlock(candidates, 7);

    struct Row {
        const char* name;
        int areaBottom;
        int pageSize, pageStart;  // as told to the input method
        Box frame;
    };
    const Row rows[] = {
        // 12 candidates, the 8th selected, 5 a page: candidates 6 to 10 numbered 1 to 5, below
        // the composition cursor (26, 20) at 20 + 16 + 8.
        {"the whole page fits", 240, 5, 5, {26, 44, 131, 149}},
        // 100 pixels hold 4 entries; with no room above the composition the window moves up
        // by what passes the bottom.
        {"a low draw area", 100, 4, 4, {26, 10, 115, 99}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
        ASSERT_EQ(KeyInputActivate(handle), 0);
        ImeCompositionSet(u"かな", 2);
        ImeCandidateListSet(block.data(), block.size());
        ASSERT_EQ(DrawScreenClearAll(), 0);
        ASSERT_EQ(DrawAreaSet(0, 0, 320, r.areaBottom), 0);
        ASSERT_EQ(KeyInputDraw(10, 20, handle, 1), 0);
        EXPECT_EQ(ColorBox(kFrame), r.frame) << Text(ColorBox(kFrame));
        EXPECT_NE(ColorBox(kWindow).left, -1);
        EXPECT_EQ(platform_.window.ImePageSize(), r.pageSize);
        EXPECT_EQ(platform_.window.ImePageStart(), r.pageStart);
        const int x = r.frame.left + 5, firstLine = r.frame.top + 5;
        for (int k = 0; k < r.pageSize; ++k) {
            SCOPED_TRACE(k);
            const int candidate = r.pageStart + k;
            const uint32_t color = candidate == 7 ? kSelected : kText;
            const int numberRow = ColorBoxIn(color, firstLine + 16 * k, firstLine + 16 * k + 15).top;
            EXPECT_EQ(Runs(color, numberRow, x, x + 7), std::vector<int>{k + 1}) << "numbered from 1 on the page";
            // "n:" and the candidate's letters; the last letter's ink ends 2 pixels short.
            EXPECT_EQ(ColorBoxIn(color, firstLine + 16 * k, firstLine + 16 * k + 15).right,
                      x + 8 * (2 + candidate + 1) - 2);
        }
        // "8/12" at the bottom, right-aligned in the window.
        const int pageLine = firstLine + 16 * r.pageSize;
        const int numberRow = ColorBoxIn(kText, pageLine, pageLine + 15).top;
        EXPECT_EQ(Runs(kText, numberRow, r.frame.left, r.frame.right), (std::vector<int>{8, 1, 2}));
        // Its last character, the 2, starts 8 before the margin and inks 2 pixels.
        EXPECT_EQ(ColorBoxIn(kText, pageLine, pageLine + 15).right, r.frame.right + 1 - 5 - 8 + 1);
        ASSERT_EQ(KeyInputDelete(handle), 0);
    }
    // The same page drawn again is not told again; without candidates in the call nothing of
    // the list is drawn.
    const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(handle), 0);
    ImeCompositionSet(u"かな", 2);
    ImeCandidateListSet(block.data(), block.size());
    const int calls = platform_.window.ImePageCalls();
    ASSERT_EQ(KeyInputDraw(10, 20, handle, 1), 0);
    ASSERT_EQ(KeyInputDraw(10, 20, handle, 1), 0);
    EXPECT_EQ(platform_.window.ImePageCalls(), calls + 1);
    ASSERT_EQ(DrawScreenClearAll(), 0);
    ASSERT_EQ(KeyInputDraw(10, 20, handle, 0), 0);
    EXPECT_EQ(ColorBox(kFrame).left, -1);
}

// Each line of the candidate window is formatted in a buffer of 2048 units: of a longer
// candidate only what fits is drawn, and nothing is allocated for it.
TEST_F(ImeStringDrawTest, ACandidateLongerThanTheLineBufferIsCut) {
    constexpr uint32_t kText = 0x00FF00, kFrame = 0x00FFFF;
    uint64_t colors[17];
    for (uint64_t& c : colors) c = kKeyInputColorKeep;
    colors[0] = ScreenColorFromRgb(0, 255, 0);
    colors[5] = ScreenColorFromRgb(255, 0, 0);
    colors[10] = ScreenColorFromRgb(0, 255, 255);
    colors[11] = ScreenColorFromRgb(64, 64, 64);
    ASSERT_EQ(KeyInputColorSet(colors), 0);
    // "a" takes no room and leaves no ink, so a "b" after any number of them stands at the
    // same place: drawn when it is inside the buffer, not when it is past it.
    glyphs_.face.glyphs[U'a'] = FontTest::ScriptedGlyph{};
    FontTest::ScriptedGlyph b;
    b.width = 3;
    b.height = 1;
    b.advance = 8;
    b.levels.assign(3, 1);
    glyphs_.face.glyphs[U'b'] = b;
    // The numbers and the colon ink alike, so lines differ only by their candidates.
    for (const char32_t c : std::u32string(U"123456789:")) glyphs_.face.glyphs[c] = b;
    const std::vector<uint8_t> block = CandidateBlock(
        {std::u16string(2040, u'a') + u"b", std::u16string(2050, u'a') + u"b", std::u16string(1, u'a'), u"x"}, 3);
    const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(handle), 0);
    ImeCompositionSet(u"かな", 2);
    ImeCandidateListSet(block.data(), block.size());
    ASSERT_EQ(DrawScreenClearAll(), 0);
    ASSERT_EQ(DrawAreaSet(0, 0, 320, 240), 0);
    ASSERT_EQ(KeyInputDraw(10, 20, handle, 1), 0);
    const Box frame = ColorBox(kFrame);
    ASSERT_NE(frame.left, -1);
    const int firstLine = frame.top + 5;
    auto inkRight = [&](int line) {
        return ColorBoxIn(kText, firstLine + 16 * line, firstLine + 16 * line + 15).right;
    };
    EXPECT_GT(inkRight(0), inkRight(2)) << "a b inside the buffer is drawn";
    EXPECT_EQ(inkRight(1), inkRight(2)) << "a b past the buffer is not";
    ASSERT_EQ(KeyInputDelete(handle), 0);
}

TEST_F(ImeStringDrawTest, ABrokenCandidateListIsDroppedOrDrawsItsBadStringsEmpty) {
    std::vector<uint8_t> block = CandidateBlock({u"one", u"two"}, 1);
    // A count whose offsets pass the block's end: no list.
    std::vector<uint8_t> tooMany = block;
    const uint32_t count = 1000;
    std::memcpy(tooMany.data() + 8, &count, 4);
    ImeCandidateListSet(tooMany.data(), tooMany.size());
    EXPECT_EQ(ImeCandidateCount(), 0u);
    ImeCandidateListSet(block.data(), 20);
    EXPECT_EQ(ImeCandidateCount(), 0u) << "shorter than its header";
    // An offset past the end, and a string without its terminator inside the block.
    const uint32_t outside = uint32_t(block.size());
    std::memcpy(block.data() + 24, &outside, 4);
    block.resize(block.size() - 2);
    ImeCandidateListSet(block.data(), block.size());
    ASSERT_EQ(ImeCandidateCount(), 2u);
    EXPECT_EQ(ImeCandidateSelection(), 1u);
    EXPECT_EQ(ImeCandidateGet(0), u"");
    EXPECT_EQ(ImeCandidateGet(1), u"");
    EXPECT_EQ(ImeCandidateGet(2), u"");
    // Offsets at the top of 32 bits: on the 32-bit program one unit further wraps to the
    // block's start.
    for (const uint32_t top : {0xFFFFFFFEu, 0xFFFFFFFFu}) {
        block = CandidateBlock({u"one", u"two"}, 0);
        std::memcpy(block.data() + 28, &top, 4);
        ImeCandidateListSet(block.data(), block.size());
        char16_t copied[8] = {u'x'};
        EXPECT_EQ(ImeCandidateGet(1), u"") << top;
        EXPECT_EQ(ImeCandidateCopy(1, copied, 8), 0) << top;
        EXPECT_EQ(copied[0], 0) << top;
        EXPECT_EQ(ImeCandidateGet(0), u"one");
    }
    ImeCompositionClear();
}

// The candidate strings' bounds check, in the size types of both programs: an offset from the
// input method near the top of the type is outside, never wrapped to the block's start.
TEST(ImeCandidateBounds, AUnitIsInsideOnlyWhenBothItsBytesAre) {
    const struct {
        uint64_t at, size;
        bool inside;
    } cases[] = {
        {0, 0, false},
        {0, 1, false},
        {0, 2, true},
        {38, 40, true},
        {39, 40, false},
        {40, 40, false},
        {0xFFFFFFFD, 40, false},
        {0xFFFFFFFE, 40, false},
        {0xFFFFFFFF, 40, false},
        {0xFFFFFFFE, 0xFFFFFFFF, false},
        {0xFFFFFFFD, 0xFFFFFFFF, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " in " + std::to_string(c.size));
        EXPECT_EQ(ImeCandidateUnitInside(uint32_t(c.at), uint32_t(c.size)), c.inside) << "32-bit";
        EXPECT_EQ(ImeCandidateUnitInside(uint64_t(c.at), uint64_t(c.size)), c.inside) << "64-bit";
        EXPECT_FALSE(ImeCandidateUnitInside(uint64_t(-1) - c.at % 2, uint64_t(c.size))) << "top of 64 bits";
    }
}

// A candidate whose copy cannot be had reads as empty, as a damaged one does.
TEST_F(ImeStringDrawTest, ACandidateThatCannotBeHeldReadsEmpty) {
    const std::u16string longOne(100, u'甲');
    const std::vector<uint8_t> block = CandidateBlock({longOne, u"乙"}, 0);
    ASSERT_EQ(ImeCandidateListSet(block.data(), block.size()), 0);
    {
        TestSupport::ContainerGrowthLimited limited(64);
        EXPECT_EQ(ImeCandidateGet(0), u"");
    }
    EXPECT_EQ(ImeCandidateGet(0), longOne);
    EXPECT_EQ(ImeCandidateGet(1), u"乙");
    ImeCompositionClear();
}

// Without memory the composition's layout fails the draw (-1) and a candidate list is not
// kept; each is logged with the size asked for, as a line of its own.
TEST_F(ImeStringDrawTest, WithoutMemoryTheDrawFailsAndNoCandidateListIsKept) {
    using Type = Platform::WindowEvent::Type;
    const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(handle), 0);
    ImeCompositionSet(u"𠀀かな", 3);
    const std::vector<uint8_t> block = CandidateBlock({u"甲", u"乙"}, 1);
    ASSERT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), 0) << "with memory";
    ASSERT_EQ(ImeCandidateListSet(block.data(), block.size()), 0);
    ASSERT_EQ(ImeCandidateCount(), 2u);

    Platform::WindowEvent lost;
    lost.type = Type::ImeCandidates;
    lost.x = 5000000;
    lost.candidateLoss = Platform::ImeCandidateLoss::NoMemory;
    int drawn, listed;
    uint32_t counts[3];
    // The old list goes before the new one is allocated: freed here, it leaves no room.
    ASSERT_EQ(ImeCandidateListSet(nullptr, 0), 0);
    {
        TestSupport::LayerHeapFilled full;
        drawn = ImeStringDraw(0, 0, 0, 1, 1, 5, 1);
        LogPutUtf16(u"|draw\n");
        listed = ImeCandidateListSet(block.data(), block.size());
        counts[0] = ImeCandidateCount();
        LogPutUtf16(u"|messages\n");
    }
    // A list the system itself could not hold: the event says so, whichever way it came.
    ASSERT_EQ(ImeCandidateListSet(block.data(), block.size()), 0);
    ImeEventProcess(lost);
    counts[1] = ImeCandidateCount();
    LogPutUtf16(u"|event\n");
    ASSERT_EQ(ImeCandidateListSet(block.data(), block.size()), 0);
    lost.fromTextServices = true;
    ImeEventProcess(lost);
    counts[2] = ImeCandidateCount();
    LogPutUtf16(u"|text services event\n");

    EXPECT_EQ(drawn, -1);
    EXPECT_EQ(listed, -1);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(counts[2], 0u);
    // Each failure is a line of its own, whichever way the list came: the next entry starts a line.
    const std::vector<std::string> lines = TestSupport::LogLines(folder_.ReadLog());
    const std::regex layout(
        "IME文字列描画情報を格納するメモリ領域の確保に失敗しました\\( 確保しようとしたサイズ [1-9][0-9]* バイト "
        "\\)");
    const std::string kept = "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ ";
    std::vector<std::string> failures;  // each failure line, then the line after it
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (std::regex_match(lines[i], layout))
            failures.push_back("layout, then " + lines[i + 1]);
        else if (lines[i].rfind(kept, 0) == 0)
            failures.push_back(lines[i].substr(kept.size()) + ", then " + lines[i + 1]);
    }
    const std::vector<std::string> expected = {
        "layout, then |draw", std::to_string(block.size()) + " バイト ), then |messages",
        "5000000 バイト ), then |event", "5000000 バイト ), then |text services event"};
    EXPECT_EQ(failures, expected) << folder_.ReadLog();

    // With the memory back the composition draws again.
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), 0);
    ImeCompositionClear();
}

// Once its glyphs are known, drawing a composition with its clause marks takes no block
// from the allocator: its only memory is the layout's, whose failure the draw reports.
TEST_F(ImeStringDrawTest, TheClauseMarksAskForNoMemory) {
    if (!TestSupport::LargestAllocationWatch::Sees()) GTEST_SKIP() << "allocations not seen here";
    const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(handle), 0);
    Platform::WindowEvent start;
    start.type = Platform::WindowEvent::Type::ImeStart;
    ImeEventProcess(start);
    Platform::WindowEvent change;
    change.type = Platform::WindowEvent::Type::ImeChange;
    change.imeParts = Platform::kImePartComposition | Platform::kImePartCursor | Platform::kImePartClauses;
    change.text = u"ABCDEF";
    change.x = 6;
    change.clauses = {0, 2, 4, 6};
    ImeEventProcess(change);
    ASSERT_EQ(DrawAreaSet(0, 0, 320, 240), 0);
    ASSERT_EQ(ImeStringDraw(10, 20, 0, 1, 1, 5, 0), 0) << "the glyphs are made";
    ASSERT_EQ(DrawScreenClearAll(), 0);
    int drawn = 0;
    size_t largest = 0;
    {
        TestSupport::LargestAllocationWatch watch;
        drawn = ImeStringDraw(10, 20, 0, 1, 1, 5, 0);
        largest = watch.Largest();
    }
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(largest, 0u);
    EXPECT_EQ(ColorBox(kClause), (Box{10, 37, 57, 37})) << Text(ColorBox(kClause));
    ImeCompositionClear();
}

TEST_F(ImeStringDrawTest, TheInputMethodsEventsKeepTheCompositionAndTypeItsResult) {
    using Type = Platform::WindowEvent::Type;
    auto event = [](Type type) {
        Platform::WindowEvent e;
        e.type = type;
        return e;
    };
    const int handle = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(handle), 0);
    IME_STATE& s = ImeStateGet();
    ImeEventProcess(event(Type::ImeStart));
    EXPECT_EQ(s.compositionActive, 1);
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), 0) << "started, still empty";

    Platform::WindowEvent change = event(Type::ImeChange);
    change.imeParts = Platform::kImePartComposition | Platform::kImePartCursor | Platform::kImePartClauses |
                      Platform::kImePartAttributes;
    change.text = u"𠀀かな";
    change.x = 3;  // units: after the pair and one more
    change.clauses = {0, 2, 4};
    change.attributes = {1, 1, 0, 0};
    ImeEventProcess(change);
    EXPECT_EQ(std::u16string(s.composition), change.text);
    EXPECT_EQ(s.compositionCursor, 2);
    EXPECT_EQ(s.clauseCount, 3);
    EXPECT_EQ(s.attributeCount, 4);
    const std::vector<uint8_t> block = CandidateBlock({u"甲", u"乙"}, 0);
    Platform::WindowEvent list = event(Type::ImeCandidates);
    list.candidates = block;
    ImeEventProcess(list);
    EXPECT_EQ(ImeCandidateCount(), 2u);

    // Only the cursor changes: the rest stays.
    Platform::WindowEvent cursor = event(Type::ImeChange);
    cursor.imeParts = Platform::kImePartCursor;
    cursor.x = 0;
    ImeEventProcess(cursor);
    EXPECT_EQ(s.compositionCursor, 0);
    EXPECT_EQ(std::u16string(s.composition), change.text);
    EXPECT_EQ(s.clauseCount, 3);

    // The result is typed before a character that follows it; the list goes, what is left of
    // the composition stays.
    Platform::WindowEvent result = event(Type::ImeChange);
    result.imeParts = Platform::kImePartResult | Platform::kImePartComposition;
    result.result = u"𠀀か";
    result.text = u"な";
    ImeEventProcess(result);
    Platform::WindowEvent typed = event(Type::Char);
    typed.ch = U'x';
    WindowEventProcess(typed);
    EXPECT_EQ(std::u16string(s.composition), u"な");
    EXPECT_EQ(ImeCandidateCount(), 0u);
    std::u16string ring;
    char16_t unit[2];
    for (int n; (n = CharBufferGet(unit, 1)) > 0;) ring.append(unit, size_t(n));
    EXPECT_EQ(ring, u"𠀀かx");

    // A list the system could not hand over is logged and leaves none.
    ImeEventProcess(list);
    Platform::WindowEvent failed = event(Type::ImeCandidates);
    failed.x = 64;
    failed.candidateLoss = Platform::ImeCandidateLoss::Unread;
    ImeEventProcess(failed);
    EXPECT_EQ(ImeCandidateCount(), 0u);
    LogPutUtf16(u"next\n");
    EXPECT_EQ(TestSupport::LogLineAfter(folder_.ReadLog(), "漢字変換候補の取得に失敗しました  BufSize:64"), "next")
        << "one line end";

    // Under the typed-character rules of newer systems a character or editing key that comes
    // while composing is the input method's own, and is dropped.
    WindowStateGet().osVersionCode = kTypedCharRulesVersion;
    Platform::WindowEvent left = event(Type::KeyDown);
    left.key = 0x25;  // VK_LEFT
    WindowEventProcess(typed);
    WindowEventProcess(left);
    EXPECT_EQ(CharBufferGet(unit, 0), 0);

    ImeEventProcess(event(Type::ImeEnd));
    EXPECT_EQ(s.compositionActive, 0);
    EXPECT_EQ(s.composition[0], 0);
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), -1);
    typed.ch = U'y';
    WindowEventProcess(typed);
    WindowEventProcess(left);
    ring.clear();
    for (int n; (n = CharBufferGet(unit, 1)) > 0;) ring.append(unit, size_t(n));
    EXPECT_EQ(ring, u"y\x1D") << "taken once the composition ended";
    WindowStateGet().osVersionCode = 0;
}

// Under the typed-character rules of newer systems a character above a space that arrives as
// a character message while the input method is on (allowed by the game or wanted by the
// field) and open is a second copy of what the input method types as its result, and is
// dropped; a space and the controls still pass, and everything passes while it is off,
// closed, or on older systems.
TEST_F(ImeStringDrawTest, CharactersAboveASpaceAreDroppedWhileTheInputMethodIsOnAndOpen) {
    using Type = Platform::WindowEvent::Type;
    struct Row {
        const char* name;
        int allowed, singleByteOnly, open, osVersion;
        std::u16string ring;  // of "k", a space, a backspace, then "\u3042"
    };
    const Row rows[] = {
        {"wanted by the field, open", 0, 0, 1, kTypedCharRulesVersion, u" \x08"},
        {"allowed by the game, open", 1, 1, 1, kTypedCharRulesVersion + 5, u" \x08"},
        {"wanted by the field, closed", 0, 0, 0, kTypedCharRulesVersion, u"k \x08\u3042"},
        {"off, reported open", 0, 1, 1, kTypedCharRulesVersion, u"k \x08\u3042"},
        {"an older system", 0, 0, 1, kTypedCharRulesVersion - 1, u"k \x08\u3042"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(ImeEnableSet(r.allowed), 0);
        const int handle = KeyInputCreate(64, 1, r.singleByteOnly, 0, 0, 0);
        ASSERT_EQ(KeyInputActivate(handle), 0);
        ImeStateGet().openStatus = r.open;
        WindowStateGet().osVersionCode = r.osVersion;
        for (const char32_t ch : {U'k', U' ', U'\x08', U'\u3042'}) {
            Platform::WindowEvent typed;
            typed.type = Type::Char;
            typed.ch = ch;
            WindowEventProcess(typed);
        }
        std::u16string ring;
        char16_t unit[2];
        for (int n; (n = CharBufferGet(unit, 1)) > 0;) ring.append(unit, size_t(n));
        EXPECT_EQ(ring, r.ring);
        ASSERT_EQ(KeyInputDelete(handle), 0);
        ASSERT_EQ(ImeEnableSet(0), 0);
    }
    ImeStateGet().openStatus = 0;
    WindowStateGet().osVersionCode = 0;
}

// The window is told that typing is wanted exactly while a field is being edited, and the
// input method follows what the game allows and the field wants: a field for single-byte
// text has typing without the input method.
TEST_F(ImeStringDrawTest, TheWindowWantsTypingWhileAFieldIsEditedAndTheInputMethodAsAsked) {
    WindowStateGet().mainWindow = 1;
    int single = -1, multi = -1;
    const struct Step {
        const char* name;
        std::function<void()> action;
        int typing, ime;
    } steps[] = {
        {"a single-byte field made", [&] { single = KeyInputCreate(8, 1, 1, 0, 0, 0); }, 0, 0},
        {"activated", [&] { KeyInputActivate(single); }, 1, 0},
        {"ended by Enter",
         [&] {
             CharBufferStock(0x0D);
             KeyInputProcess();
         },
         0, 0},
        {"activated again", [&] { KeyInputActivate(single); }, 1, 0},
        {"deleted while active", [&] { KeyInputDelete(single); }, 0, 0},
        {"a field for any text", [&] { KeyInputActivate(multi = KeyInputCreate(8, 1, 0, 0, 0, 0)); }, 1, 1},
        {"none active", [&] { KeyInputActivate(-1); }, 0, 0},
        {"allowed by the game", [&] { ImeEnableSet(1); }, 0, 1},
        {"the last field deleted", [&] { KeyInputDelete(multi); }, 0, 1},
        {"no longer allowed", [&] { ImeEnableSet(0); }, 0, 0},
    };
    for (const Step& step : steps) {
        step.action();
        EXPECT_EQ(platform_.window.TypingWanted(), step.typing) << step.name;
        EXPECT_EQ(platform_.window.ImeEnabled(), step.ime) << step.name;
    }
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

// Emptying the typed text cancels the composition, and coming back to the window reopens the
// input method, whenever it is on (allowed by the game or wanted by the field). The cancel also
// needs the input method open (or composing) when it is asked; the return, its status as last
// reported.
TEST_F(ImeStringDrawTest, TheTypedTextsClearAndTheWindowsReturnActWhileTheInputMethodIsOn) {
    WindowStateGet().mainWindow = 1;
    struct Row {
        const char* name;
        int allowed, singleByteOnly, open, openNow;
        bool cancels, restores;
    };
    const Row rows[] = {
        {"allowed by the game for a single-byte field", 1, 1, 1, 1, true, true},
        {"wanted by the field", 0, 0, 1, 1, true, true},
        {"neither", 0, 1, 1, 1, false, false},
        {"on but closed", 1, 1, 0, 0, false, false},
        {"wanted by the field but closed", 0, 0, 0, 0, false, false},
        {"reported closed, open when asked", 1, 1, 0, 1, true, false},
        {"reported open, closed when asked", 0, 0, 1, 0, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(ImeEnableSet(r.allowed), 0);
        const int handle = KeyInputCreate(64, 1, r.singleByteOnly, 0, 0, 0);
        ASSERT_EQ(KeyInputActivate(handle), 0);
        platform_.window.SetImeOpen(r.openNow != 0);
        ImeStateGet().openStatus = r.open;
        const int cancels = platform_.window.ImeCancelCalls();
        EXPECT_EQ(CharBufferClear(), 0);
        EXPECT_EQ(platform_.window.ImeCancelCalls() - cancels, r.cancels ? 1 : 0);
        ImeStateGet().restorePending = 0;
        ImeActivationRefresh();
        EXPECT_EQ(ImeStateGet().restorePending, r.restores ? 1 : 0);
        ImeStateGet().restorePending = 0;
        ASSERT_EQ(KeyInputDelete(handle), 0);
        ASSERT_EQ(ImeEnableSet(0), 0);
    }
    platform_.window.SetImeOpen(false);
}

}  // namespace ImeStringDrawTests
