// The text renderer's state and layout: spans drawn into the software screen and read
// back as ink boxes and colours, typewriter progress per frame, line metrics.
#include <gtest/gtest.h>

#include "runtime/shell/game_ini.h"
#include "support/largest_allocation.h"
#include "text_renderer_fixture.h"

namespace {

using TextRenderTest::InkBox;
using TextRenderTest::Sp;
using TextRenderTest::TextRendererTest;

// Positions and sizes that spans give a glyph, against a lone "A" at the same base.
TEST_F(TextRendererTest, SpansMoveAndSizeTheGlyphs) {
    const InkBox plain = DrawnInk("A");
    ASSERT_FALSE(plain.Empty());
    const int advance = DrawnInk("AA").right - plain.right;
    ASSERT_GT(advance, 0);
    struct Row {
        std::string name, text;
        int messageSpacing;  // the basic data's message line-spacing byte
        int dLeft, dTop, dRight, dBottom;
    };
    const Row rows[] = {
        {"pen x move", Sp(SpanCode::PenMoveX, 20) + "A", 0, 20, 0, 20, 0},
        {"pen x move back", "AA" + Sp(SpanCode::PenMoveX, -advance) + "A", 0, 0, 0, advance, 0},
        {"pen y move", Sp(SpanCode::PenMoveY, 7) + "A", 0, 0, 7, 0, 7},
        {"pen x", "A" + Sp(SpanCode::PenX, 50) + "A", 0, 0, 0, 50, 0},
        {"pen y", Sp(SpanCode::PenY, 30) + "A", 0, 0, 30, 0, 30},
        {"line feed", "A\nA", 0, 0, 0, 0, 16},
        {"carriage return ignored", "A\r\nA", 0, 0, 0, 0, 16},
        {"line start x", Sp(SpanCode::LineStartX, 5) + "A\nA", 0, 0, 0, 5, 16},
        {"empty line keeps its height", "A\n\nA", 0, 0, 0, 0, 32},
        {"message line spacing", "A\nA", 8, 0, 0, 0, 16 + 4},
        {"line spacing override", Sp(SpanCode::LineSpacing, 4) + "A\nA", 8, 0, 0, 0, 16 + 2},
        {"letter spacing", Sp(SpanCode::LetterSpacing, 2) + "AA", 0, 0, 0, advance - 2, 0},
        {"backslash span is a glyph", Sp(SpanCode::Backslash) + "A", 0, 0, 0, advance, 0},
        {"font slot", Sp(SpanCode::FontSlot, 7) + "A", 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        BasicInfo.byteSettings[11] = uint8_t(row.messageSpacing);
        const InkBox b = DrawnInk(row.text);
        EXPECT_EQ(b.left - plain.left, row.dLeft) << row.name;
        EXPECT_EQ(b.top - plain.top, row.dTop) << row.name;
        EXPECT_EQ(b.right - plain.right, row.dRight) << row.name;
        EXPECT_EQ(b.bottom - plain.bottom, row.dBottom) << row.name;
    }
    // "\bx[" moves the second line only.
    const InkBox second = [&] {
        Game_TextRenderer r;
        DrawWhole(r, Sp(SpanCode::LineStartX, 5) + "A\nA");
        return Ink(0, 0, plain.bottom + 2);
    }();
    EXPECT_EQ(second.left - plain.left, 5);
}

TEST_F(TextRendererTest, FontSizesGrowTheGlyphAndTheLine) {
    const InkBox plain = DrawnInk("A");
    const InkBox big = DrawnInk(Sp(SpanCode::FontSize, 32) + "A");
    const InkBox grown = DrawnInk(Sp(SpanCode::FontSizeChange, 8) + "A");
    EXPECT_NEAR(big.Height(), 2 * plain.Height(), 2);
    EXPECT_GT(grown.Height(), plain.Height());
    EXPECT_LT(grown.Height(), big.Height());
    // A big glyph later on the line lowers the line's smaller glyphs onto its baseline
    // area, and the next line starts below the tallest one.
    Game_TextRenderer r;
    DrawWhole(r, "A" + Sp(SpanCode::FontSize, 32) + "A\nA");
    ASSERT_EQ(r.lineHeights.size(), 2u);
    EXPECT_EQ(r.lineHeights[0], 32);
    EXPECT_EQ(r.lineTops[1], 32);
    // "\m[" sets the line height; a later glyph raises it again.
    DrawWhole(r, Sp(SpanCode::LineHeight, 40) + "A\nA");
    EXPECT_EQ(r.lineTops[1], 40);
}

TEST_F(TextRendererTest, ColoursEdgesAndShadows) {
    SystemState.textShadow = 2;
    struct Row {
        std::string name, text;
        uint32_t present, absent;
    };
    const Row rows[] = {
        {"default colour", "A", 0xFFFFFF, 0xFF0000},
        {"colour 2", Sp(SpanCode::TextColor, 2) + "A", 0x00FF00, 0xFFFFFF},
        {"colour beyond the list takes the last", Sp(SpanCode::TextColor, 99) + "A", 0x800080, 0xFFFFFF},
        {"edge colour", Sp(SpanCode::EdgeOn) + Sp(SpanCode::EdgeColor, 3) + "A", 0x0000FF, 0xFF0000},
        {"edge width", Sp(SpanCode::EdgeWidth, 2) + Sp(SpanCode::EdgeColor, 3) + "A", 0x0000FF, 0xFF0000},
        {"edge off", Sp(SpanCode::EdgeOn) + Sp(SpanCode::EdgeColor, 3) + Sp(SpanCode::EdgeOff) + "A", 0xFFFFFF,
         0x0000FF},
        {"shadow", Sp(SpanCode::ShadowOn) + Sp(SpanCode::ShadowColor, 1) + "A", 0xFF0000, 0x00FF00},
        {"shadow off", Sp(SpanCode::ShadowOn) + Sp(SpanCode::ShadowColor, 1) + Sp(SpanCode::ShadowOff) + "A", 0xFFFFFF,
         0xFF0000},
    };
    for (const Row& row : rows) {
        DrawnInk(row.text);
        EXPECT_GT(CountColor(row.present), 0) << row.name;
        EXPECT_EQ(CountColor(row.absent), 0) << row.name;
    }
    // The shadow lies at the shadow offset under the glyph.
    SystemState.textShadow = 0;
    const InkBox plain = DrawnInk("A");
    SystemState.textShadow = 3;
    DrawnInk(Sp(SpanCode::ShadowColor, 1) + "A");
    const InkBox shadow = Ink(0xFF0000);
    EXPECT_EQ(shadow.right - plain.right, 3);
    EXPECT_EQ(shadow.bottom - plain.bottom, 3);
    // Indices outside the table are black; a rebuilt table follows the database.
    Game_TextRenderer r;
    r.text = "A";
    r.Render(false, 0.0, 1.0, 1.0);
    EXPECT_EQ(uint32_t(r.TableColor(-1)), MxLib::ScreenColorFromRgb(0, 0, 0));
    EXPECT_EQ(uint32_t(r.TableColor(int(TextRenderTest::kTextColors.size()))), MxLib::ScreenColorFromRgb(0, 0, 0));
    EXPECT_EQ(uint32_t(r.TableColor(1)), MxLib::ScreenColorFromRgb(255, 0, 0));
    SetColors({0x123456});
    r.InvalidateColorTable();
    r.Render(false, 0.0, 1.0, 1.0);
    EXPECT_EQ(r.colorTable.size(), 1u);
    EXPECT_EQ(uint32_t(r.TableColor(0)), MxLib::ScreenColorFromRgb(0x12, 0x34, 0x56));
}

TEST_F(TextRendererTest, AlignmentUsesTheMeasuredWidestLine) {
    const InkBox wide = DrawnInk("AAAA");
    const InkBox one = DrawnInk("A");
    const int advance = (wide.right - one.right) / 3;
    struct Row {
        SpanCode code;
        int shift;
    };
    for (const Row& row : {Row{SpanCode::AlignLeft, 0}, Row{SpanCode::AlignCenter, 3 * advance / 2},
                           Row{SpanCode::AlignRight, 3 * advance}}) {
        Game_TextRenderer r;
        DrawWhole(r, "AAAA\n" + Sp(row.code) + "A");
        const InkBox second = Ink(0, 0, wide.bottom + 2);
        EXPECT_EQ(second.left - one.left, row.shift) << int(row.code);
    }
}

TEST_F(TextRendererTest, RubySitsOverItsBase) {
    // Reading narrower than the base: spread from the base's left edge, in colour 13.
    Game_TextRenderer r;
    DrawWhole(r, "\n" + Sp(SpanCode::Ruby) + "AAA,B]A", 10, 10);
    const uint32_t readingColor = TextRenderTest::kTextColors[13];
    const InkBox reading = Ink(readingColor);
    const InkBox base = Ink(0xFFFFFF);
    ASSERT_FALSE(reading.Empty());
    ASSERT_FALSE(base.Empty());
    EXPECT_LT(reading.bottom, base.top) << "the reading is above the base";
    EXPECT_EQ(reading.left, base.left) << "a narrower reading starts at the base";
    EXPECT_LT(reading.Height(), base.Height()) << "the reading uses the ruby size";
    // The text after the ruby follows the base, not the reading.
    const InkBox plain = DrawnInk("\nAAAA");
    EXPECT_EQ(base.right, plain.right);
    // A reading wider than its base is centred over it.
    DrawWhole(r, "\n" + Sp(SpanCode::Ruby) + "A,BBBBBB]", 40, 10);
    const InkBox wideReading = Ink(readingColor);
    const InkBox lone = Ink(0xFFFFFF);
    EXPECT_NEAR((wideReading.left + wideReading.right) / 2.0, (lone.left + lone.right) / 2.0, 1.5);
    EXPECT_LT(wideReading.left, lone.left);
    // Without a comma the base runs to the end and no reading is drawn.
    DrawWhole(r, "\n" + Sp(SpanCode::Ruby) + "AA");
    EXPECT_EQ(CountColor(readingColor), 0);
    EXPECT_FALSE(Ink(0xFFFFFF).Empty());
}

// A reading is read where it stands in the text: a long one (a file read into a string
// variable) costs no block of its own size or more in a measure pass (the draw's one width
// of the whole reading is the font's), and still draws as a reading.
TEST_F(TextRendererTest, ALongRubyReadingIsNotCopied) {
    if (!TestSupport::LargestAllocationWatch::Sees()) GTEST_SKIP() << "allocations are not seen in this build";
    const std::string reading = "ああ" + std::string(1 << 14, 'B');
    Game_TextRenderer r;
    r.text = "\n" + Sp(SpanCode::Ruby) + "A," + reading + "]A";
    r.Render(false, 0.0, 1.0, 1.0);  // takes the text in
    {
        TestSupport::LargestAllocationWatch watch;
        r.Render(false, 0.0, 1.0, 1.0);
        EXPECT_LT(watch.Largest(), reading.size());
    }
    EXPECT_EQ(r.position, int32_t(r.workingText.size())) << "the walk went past the reading";
    r.shownUnits = 1.0e7;
    ClearScreen();
    r.Render(true, 0.0, 1.0, 1.0);
    EXPECT_EQ(r.position, int32_t(r.workingText.size()));
    EXPECT_GT(CountColor(TextRenderTest::kTextColors[13]), 0) << "the reading is drawn";
}

// An inline image whose file is missing is reported once for the started text, however many
// passes walk it; what marks it as reported is its place in the text, not a copy of its name
// (a name the game builds can be as long as a string variable holds). The name is longer than
// the buffer a file lookup takes, since a short missing name is looked for again.
TEST_F(TextRendererTest, AMissingImageKeepsNoCopyOfItsName) {
    for (const SpanCode code : {SpanCode::InlineImage, SpanCode::InlineImageNearest}) {
        SCOPED_TRACE(int(code));
        const std::string name = "missing" + std::string(1 << 16, 'x') + ".png";
        Game_TextRenderer r;
        errorBoxes_ = 0;
        DrawWhole(r, "A" + Sp(code) + name + "]B" + Sp(code) + "gone.png]");
        const int firstBoxes = errorBoxes_;
        EXPECT_EQ(firstBoxes, 4) << "the cache's box and the text's for each missing image";
        for (int pass = 0; pass < 3; ++pass) {
            r.Render(false, 0.0, 1.0, 1.0);
            r.Render(true, 0.0, 1.0, 1.0);
        }
        EXPECT_EQ(errorBoxes_, firstBoxes) << "no box again for the same text";
        if (TestSupport::LargestAllocationWatch::Sees()) {
            TestSupport::LargestAllocationWatch watch;
            r.Render(true, 0.0, 1.0, 1.0);
            EXPECT_LT(watch.Largest(), name.size()) << "a reported name is not copied again";
        }
        size_t kept = 0;
        for (const std::string& key : r.reportedFailures) kept += key.size();
        EXPECT_LT(kept, name.size());
        // A new start reports them again.
        r.Start();
        r.Render(false, 0.0, 1.0, 1.0);
        EXPECT_EQ(errorBoxes_, 2 * firstBoxes);
    }
}

TEST_F(TextRendererTest, MeasureReportsTheUnscaledExtent) {
    Game_TextRenderer r;
    int w = -1, h = -1;
    r.text = "";
    r.Measure(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    const InkBox a = DrawnInk("A");
    const InkBox aa = DrawnInk("AA");
    const int advance = aa.right - a.right;
    r.text = "A\nAA";
    r.Measure(&w, &h);
    EXPECT_EQ(w, 2 * advance);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(r.widestLine, 2 * advance);
    // At screen scale 2 the layout works in double units and reports unscaled pixels.
    ScreenScale = 2;
    Game_TextRenderer r2;
    r2.text = "A\nAA";
    r2.Measure(&w, &h);
    EXPECT_EQ(r2.layoutScale, 4);
    EXPECT_EQ(h, 32);
    ScreenScale = 1;
}

TEST_F(TextRendererTest, OffScreenGlyphsAreCulledButStillAdvance) {
    Game_TextRenderer r;
    r.text = "AAAA";
    r.Render(false, 0.0, 1.0, 1.0);
    const int measured = r.lineWidths[0];
    for (const float y : {float(TextRenderTest::kScreenH + 5), -200.0f}) {
        DrawWhole(r, "AAAA", 10, y);
        EXPECT_TRUE(Ink().Empty()) << y;
        EXPECT_EQ(r.penX, measured) << y;
    }
    // Partly visible text is drawn.
    DrawWhole(r, "AAAA", 10, float(TextRenderTest::kScreenH - 8));
    EXPECT_FALSE(Ink().Empty());
}

// While hardware draws, a font whose glyph cache is no texture is refused (a box, the glyph
// neither drawn nor advanced over) only when Game.ini's "SoftModeFlag" is 0; another flag
// draws the glyph. Software drawing, whatever the flag, never asks the cache.
TEST_F(TextRendererTest, TheFontCacheCheckFollowsTheSoftModeFlagWhileHardwareDraws) {
    struct Case {
        const char* what;
        int32_t softModeFlag;
        bool hardware;
        bool refused;
    };
    const Case cases[] = {
        {"flag 0, hardware", 0, true, true},
        {"flag 2, hardware", 2, true, false},
        {"flag 9, hardware", 9, true, false},
        {"flag 0, software", 0, false, false},
    };
    const int32_t savedFlag = IniSettings.softModeFlag;
    const int savedHardware = MxLib::GraphicsStateGet().hardwareActive;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniSettings.softModeFlag = c.softModeFlag;
        MxLib::GraphicsStateGet().hardwareActive = c.hardware ? 1 : 0;
        const int boxes = errorBoxes_;
        Game_TextRenderer r;
        DrawWhole(r, "AB");
        MxLib::GraphicsStateGet().hardwareActive = savedHardware;
        EXPECT_EQ(errorBoxes_ > boxes, c.refused);
        EXPECT_EQ(Ink().Empty(), c.refused);
        EXPECT_EQ(r.penX == 0, c.refused);
    }
    IniSettings.softModeFlag = savedFlag;
}

TEST_F(TextRendererTest, ClampFontSize) {
    struct Row {
        int scale, version, size, want;
    };
    const Row rows[] = {{1, 300, 200, 128}, {1, 300, 1, 4}, {1, 219, 1, 7},    {1, 219, 200, 128}, {2, 219, 200, 64},
                        {2, 300, 200, 64},  {2, 300, 1, 2}, {3, 300, 100, 42}, {1, 300, 24, 24},   {2, 219, 70, 64}};
    for (const Row& row : rows) {
        ScreenScale = row.scale;
        BasicInfo.wordSettings[15] = int16_t(row.version);
        EXPECT_EQ(Game_TextRenderer::ClampFontSize(row.size), row.want)
            << row.scale << " " << row.version << " " << row.size;
    }
    ScreenScale = 1;
}

// Typewriter progress: one unit per frame at speed 30, a glyph per unit.
class TypewriterTest : public TextRendererTest {
protected:
    int advance_ = 0;
    InkBox one_;
    void SetUp() override {
        TextRendererTest::SetUp();
        one_ = DrawnInk("A");
        advance_ = DrawnInk("AA").right - one_.right;
    }
    // Glyphs drawn by a draw pass, from the ink's right edge.
    int GlyphsShown(Game_TextRenderer& r) {
        ClearScreen();
        r.Render(true, 0.0, 1.0, 1.0);
        const InkBox b = Ink();
        return b.Empty() ? 0 : (b.right - one_.right) / advance_ + 1;
    }
    void Open(Game_TextRenderer& r, const std::string& text, double speed = 30.0) {
        r.text = text;
        r.baseX = 10;
        r.baseY = 10;
        r.speed = speed;
        r.Render(false, 0.0, 1.0, 1.0);
    }
};

TEST_F(TypewriterTest, OneGlyphPerUnit) {
    Game_TextRenderer r;
    Open(r, "AAAA");
    std::vector<int> shown;
    for (int frame = 0; frame < 6; ++frame) {
        shown.push_back(GlyphsShown(r));
        r.Advance();
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 4}));
    EXPECT_TRUE(r.IsFinished());
    // Frame step 2 moves twice as fast.
    FrameStep = 2;
    Game_TextRenderer fast;
    Open(fast, "AAAA");
    fast.Advance();
    EXPECT_EQ(GlyphsShown(fast), 2);
}

TEST_F(TypewriterTest, MultiByteCharactersCountTwoUnits) {
    Game_TextRenderer r;
    Open(r, "AAA\xE3\x81\x82", 1.0);
    r.shownUnits = 4;
    r.Render(true, 0.0, 1.0, 1.0);
    EXPECT_FALSE(r.IsFinished());
    r.shownUnits = 5;
    r.Render(true, 0.0, 1.0, 1.0);
    EXPECT_TRUE(r.IsFinished());
    EXPECT_EQ(r.skippedBytes, 1);
}

TEST_F(TypewriterTest, SpeedSpanCapsTheFirstFrameAndSetsTheSpeed) {
    Game_TextRenderer r;
    r.text = Sp(SpanCode::TypingSpeed, 90) + "AAAA";
    r.speed = 240.0;
    r.Start();
    EXPECT_EQ(r.speed, 30.0) << "the first span at byte 0 caps the speed";
    r.Advance();
    EXPECT_EQ(r.shownUnits, 1.0);
    r.Render(true, 0.0, 1.0, 1.0);
    EXPECT_EQ(r.speed, 90.0);
    // A span far into the text leaves the speed.
    Game_TextRenderer late;
    late.text = std::string(59, 'A') + Sp(SpanCode::TypingSpeed, 90);
    late.speed = 240.0;
    late.Start();
    EXPECT_EQ(late.speed, 240.0);
    // A speed of 0 or less takes the default text speed.
    SystemState.defaultTextSpeed = 77;
    Game_TextRenderer dflt;
    dflt.text = "A" + MakeEscapeSpan(SpanCode::TypingSpeed, 65535) + "A";
    dflt.Start();
    dflt.shownUnits = 100;
    dflt.Render(true, 0.0, 1.0, 1.0);
    EXPECT_EQ(dflt.speed, 77.0);
}

TEST_F(TypewriterTest, WaitPauseCloseAndInstant) {
    // "\." holds the display 16 frame units after the span; a later pass does not restart it.
    Game_TextRenderer r;
    Open(r, "A" + Sp(SpanCode::ShortWait) + "AA", 300.0);
    r.Advance();
    EXPECT_EQ(GlyphsShown(r), 1);
    EXPECT_EQ(r.waitCounter, 16);
    std::vector<int> shown;
    for (int frame = 0; frame < 17; ++frame) {
        r.Advance();
        shown.push_back(GlyphsShown(r));
    }
    EXPECT_EQ(shown.front(), 1);
    EXPECT_EQ(shown.back(), 3);
    EXPECT_EQ(r.waitCounter, 0);
    // "\!" stops until the owner clears the pause; the choice window ignores it.
    Game_TextRenderer p;
    Open(p, "A" + Sp(SpanCode::KeyPause) + "AA", 300.0);
    p.Advance();
    EXPECT_EQ(GlyphsShown(p), 1);
    EXPECT_EQ(p.paused, 1);
    p.Advance();
    EXPECT_EQ(GlyphsShown(p), 1);
    p.paused = 0;
    p.Advance();
    EXPECT_EQ(GlyphsShown(p), 3);
    EXPECT_EQ(p.paused, 0) << "the cleared pause is not set again";
    Game_TextRenderer c;
    c.choiceMode = 1;
    Open(c, "A" + Sp(SpanCode::KeyPause) + "AA", 300.0);
    c.Advance();
    EXPECT_EQ(GlyphsShown(c), 3);
    // "\^" asks the owner to close; "\>" shows the rest at once, "\<" stops that.
    Game_TextRenderer a;
    Open(a, "A" + Sp(SpanCode::AutoClose), 300.0);
    a.Advance();
    GlyphsShown(a);
    EXPECT_EQ(a.autoClose, 1);
    Game_TextRenderer i;
    Open(i, "A" + Sp(SpanCode::InstantOn) + "AA" + Sp(SpanCode::InstantOff) + "AA");
    i.Advance();
    i.Advance();
    // The two glyphs after "\>" and the one unit that walking "\<" itself reveals.
    EXPECT_EQ(GlyphsShown(i), 4);
    EXPECT_FALSE(i.IsFinished());
    // The instant flag shows a new text whole at the first render.
    Game_TextRenderer whole;
    whole.instant = 1;
    Open(whole, "AAAA");
    EXPECT_EQ(GlyphsShown(whole), 4);
    EXPECT_TRUE(whole.IsFinished());
}

// A ruby's reading counts as skipped together with one byte for its "]", also where the text
// ends before the "]", so the typing time and the finished tests count the same for both.
TEST_F(TypewriterTest, ARubyReadingSkipsItsBytesAndOneForTheClose) {
    for (const std::string& tail : {std::string("A,BB]"), std::string("A,BB")}) {
        SCOPED_TRACE(tail);
        Game_TextRenderer r;
        const std::string text = Sp(SpanCode::Ruby) + tail;
        Open(r, text);
        r.shownUnits = 100;
        r.Render(true, 0.0, 1.0, 1.0);
        // The span's bytes, the ruby's own three, the reading's two and its "]".
        EXPECT_EQ(r.skippedBytes, int32_t(Sp(SpanCode::Ruby).size()) + 3 + 2 + 1);
        EXPECT_TRUE(r.IsFinished());
    }
}

TEST_F(TypewriterTest, WasFinishedAllowsOneFrameOfSlack) {
    // At 2 units a frame: the text was finished before this frame's advance only when the
    // count still reaches it without that advance, give or take one unit.
    Game_TextRenderer r;
    Open(r, "AAAA", 60.0);
    r.shownUnits = 4;
    r.Render(true, 0.0, 1.0, 1.0);
    EXPECT_TRUE(r.IsFinished());
    EXPECT_FALSE(r.WasFinished());
    r.shownUnits = 5;
    EXPECT_TRUE(r.WasFinished());
}

}  // namespace
