#include "runtime/presentation/escape_spans.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string SpanBytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += char(uint8_t(v));
    return out;
}

TEST(UpgradeEscapeCodes, RewritesOldSpansAndLeavesTheRest) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain \x02 text", "plain \x02 text"},
        {std::string("\x01\x02\x0e\x0e\x4d\x01M", 7), std::string("\x01\x06\x02\x0e\x0e\x4d\x01M", 8)},  // colour
        {"a\x01\x1f" "b", "a\x01\x02\x01" "b"},                  // old 31: the backslash
        {"\x01\x01\x01\x01", "\x01\x02\x01\x01\x02\x01"},        // two backslashes in a row
        {"\x01\x08x", "\x01\x08x"},                              // unlisted code stays
        {"\x01\x11\x0e\x01z", "\x01\x04\x11\x0e\x01z"},          // font slot and its closing byte
        {"\x01\x03\x0e", "\x01\x05\x03\x0e"},                    // arguments cut off: ends there
        {"x\x01", "x\x01"},                                      // a lone mark at the end
    };
    for (const Case& c : cases) EXPECT_EQ(UpgradeEscapeCodes(c.in), c.out) << c.in;
}

TEST(UpgradeEscapeCodes, EveryOldCodeBecomesItsCurrentSpan) {
    // old code, current L, current code; the arguments follow unchanged.
    const int rows[][3] = {{1, 2, 1},   {2, 6, 2},   {17, 4, 17}, {3, 5, 3},   {4, 5, 4},   {5, 2, 5},   {6, 2, 6},
                           {7, 3, 7},   {9, 2, 9},   {32, 2, 32}, {11, 2, 11}, {12, 6, 12}, {14, 2, 14}, {15, 2, 15},
                           {16, 2, 16}, {18, 4, 18}, {19, 2, 19}, {20, 2, 20}, {21, 2, 21}, {22, 5, 22}, {23, 2, 23},
                           {24, 5, 24}, {25, 5, 25}, {26, 2, 26}, {27, 2, 27}, {29, 5, 29}, {30, 5, 30}, {31, 2, 1}};
    for (const auto& row : rows) {
        const std::string args(size_t(row[1] - 2), '\x20');  // argument bytes that are no old code
        const std::string old = "<" + SpanBytes({1, row[0]}) + args + "\x01\x05>";
        const std::string now = "<" + SpanBytes({1, row[1], row[2]}) + args + "\x01\x02\x05>";
        EXPECT_EQ(UpgradeEscapeCodes(old), now) << row[0];
    }
}

TEST(SpanLayout, BuildsAndReadsEveryCode) {
    // code, value as stored, bytes from the mark on
    struct Case {
        SpanCode code;
        int32_t stored;
        std::string bytes;
    };
    const Case cases[] = {
        {SpanCode::Backslash, 0, SpanBytes({1, 2, 1})},
        {SpanCode::TextColor, 63, SpanBytes({1, 6, 2, 14, 14, 77, 1})},
        {SpanCode::TextColor, 9999, SpanBytes({1, 6, 2, 14 + 2, 14 + 28, 14 + 15, 1})},
        {SpanCode::FontSize, 999, SpanBytes({1, 5, 3, 14 + 15, 14 + 39, 1})},
        {SpanCode::LineHeight, 1, SpanBytes({1, 5, 4, 14, 15, 1})},
        {SpanCode::LetterSpacing, 220, SpanBytes({1, 3, 7, 220})},
        {SpanCode::TypingSpeed, 65535, SpanBytes({1, 6, 12, 14 + 15, 14 + 63, 14 + 63, 1})},
        {SpanCode::FontSlot, 17, SpanBytes({1, 4, 17, 17, 1})},
        {SpanCode::LineSpacing, 2000, SpanBytes({1, 4, 18, 14 + 31, 14 + 16})},
        {SpanCode::Icon, 4096, SpanBytes({1, 5, 22, 15, 14, 14})},
        {SpanCode::PenMoveX, 10000, SpanBytes({1, 5, 24, 170, 30, 1})},  // 156 x 64 + 16
        {SpanCode::EdgeColor, 0, SpanBytes({1, 5, 33, 14, 14, 14})},
        {SpanCode::EdgeWidth, 5, SpanBytes({1, 5, 35, 14, 19, 1})},
        {SpanCode::ImageSize, 100, SpanBytes({1, 5, 37, 14, 15, 14 + 36})},
        {SpanCode::ShadowOff, 0, SpanBytes({1, 2, 41})},
    };
    for (const Case& c : cases) {
        const std::string span = MakeEscapeSpan(c.code, c.stored);
        EXPECT_EQ(span, c.bytes) << int(c.code);
        const SpanLayout* layout = FindSpanLayout(uint8_t(c.code));
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(size_t(layout->length) + 1, span.size());
        const std::string text = "a" + span + "b";
        EXPECT_EQ(EscapeSpanEnd(text, 1), span.size() + 1);
        EXPECT_EQ(EscapeSpanStoredValue(text, 1), layout->valueBytes ? c.stored : 0) << int(c.code);
    }
    for (int never : {0, 8, 10, 13, 28, 42, 255}) EXPECT_EQ(FindSpanLayout(uint8_t(never)), nullptr) << never;
    // Spans cut off by the end of the text read as far as they go and no further.
    EXPECT_EQ(EscapeSpanEnd(SpanBytes({1, 6, 2, 14}), 0), 4u);
    EXPECT_EQ(EscapeSpanEnd("x\x01", 1), 2u);
    EXPECT_EQ(EscapeSpanStoredValue(SpanBytes({1, 6, 2, 14, 14}), 0), 0);
    EXPECT_EQ(EscapeSpanStoredValue(SpanBytes({1, 5, 2, 14, 14, 15, 1}), 0), 0);  // wrong length for its code
}

TEST(EscapeSpanText, FindSkippingEscapesEdges) {
    const std::string colour = SpanBytes({1, 6, 2, 14, 14, 0x4d, 1}) + "M";
    EXPECT_EQ(FindSkippingEscapes(colour, "M", 0), 7);
    EXPECT_EQ(FindSkippingEscapes(colour + "NOPQ", SpanBytes({14, 0x4d, 1, 'M'}), 0), 4);  // 4 bytes: plain
    EXPECT_EQ(FindSkippingEscapes(colour, "M", 8), -1);
    EXPECT_EQ(FindSkippingEscapes(colour, "M", 100), -1);
    EXPECT_EQ(FindSkippingEscapes(colour, "", 0), -1);
    EXPECT_EQ(FindSkippingEscapes(colour, SpanBytes({1, 6}), 0), 0);  // a needle that starts with a mark
}

TEST(EscapeSpanText, ConversionsBackToWrittenCodes) {
    struct Case {
        std::string in, codes;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {SpanBytes({1, 2, 1}) + "x", "\\x"},
        {SpanBytes({1, 2, 20}) + "mid" + SpanBytes({1, 2, 5, 1, 2, 6}), "<C>mid\\E\\N"},
        {SpanBytes({1, 2, 9}) + "a,b]" + SpanBytes({1, 2, 23}) + "p.png]" + SpanBytes({1, 2, 34}) + "q]",
         "\\r[a,b]\\img[p.png]\\imgS[q]"},
        {SpanBytes({1, 2, 11, 1, 2, 14, 1, 2, 15, 1, 2, 16, 1, 2, 19, 1, 2, 21, 1, 2, 26, 1, 2, 27, 1, 2, 32, 1, 2, 40,
                1, 2, 41}),
         "\\<\\.\\!\\^<L><R>\\A+\\A-\\>\\sh+\\sh-"},
        // The colour and font-slot spans stay; the icon span goes.
        {SpanBytes({1, 6, 2, 14, 14, 15, 1}) + "a" + SpanBytes({1, 4, 17, 15, 1}) + "b" + SpanBytes({1, 5, 22, 14, 14, 17}) + "c",
         SpanBytes({1, 6, 2, 14, 14, 15, 1}) + "a" + SpanBytes({1, 4, 17, 15, 1}) + "bc"},
        // Every dropped numeric code of length 5.
        {SpanBytes({1, 5, 3, 14, 14, 1, 1, 5, 24, 14, 14, 1, 1, 5, 25, 14, 14, 1, 1, 5, 29, 14, 14, 1, 1, 5, 30, 14, 14, 1,
                1, 5, 31, 14, 14, 14, 1, 5, 33, 14, 14, 14, 1, 5, 35, 14, 14, 1, 1, 5, 36, 14, 14, 14}) + "z",
         "z"},
        // Kept: codes 4, 37 to 39 of length 5; lengths 3, 4 and 6; unlisted length-2 codes.
        {SpanBytes({1, 5, 4, 14, 15, 1, 1, 5, 37, 14, 14, 14, 1, 3, 7, 120, 1, 4, 18, 29, 30, 1, 2, 8}),
         SpanBytes({1, 5, 4, 14, 15, 1, 1, 5, 37, 14, 14, 14, 1, 3, 7, 120, 1, 4, 18, 29, 30, 1, 2, 8})},
        {SpanBytes({'a', 1, 2, 0, 'b'}), SpanBytes({'a', 0, 'b'})},  // code 0 loses the mark and length
        {SpanBytes({'a', 1, 2}), "a"},                          // a pair cut off at the end
        {SpanBytes({'a', 1, 5, 22, 14}), "a"},                  // a dropped span cut off at the end
        {SpanBytes({1, 1, 5, 22, 14, 14, 14, 2, 5}), "\\E"},    // the bytes around a dropped span meet
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeSpansToTextCodes(c.in), c.codes) << c.in;

    EXPECT_EQ(EscapedTextToSourceText("a\nb"), "a\\nb");
    EXPECT_EQ(EscapedTextToSourceText(SpanBytes({1, 2, 20}) + "x\n\n"), "<C>x\\n\\n");
    EXPECT_EQ(UnescapeBackslashSpans(SpanBytes({1, 2, 1}) + "\\" + SpanBytes({1, 2, 5, 1, 2})), "\\\\" + SpanBytes({1, 2, 5, 1, 2}));
}

TEST(EscapeSpanText, PlainText) {
    EXPECT_EQ(EscapedToPlainText(SpanBytes({1, 2, 9}) + "base,reading]after"), "baseafter");
    EXPECT_EQ(EscapedToPlainText(SpanBytes({1, 2, 23}) + "pic.png]" + SpanBytes({1, 2, 34}) + "x.png"), "");
    EXPECT_EQ(EscapedToPlainText(SpanBytes({1, 2, 1}) + SpanBytes({1, 6, 2, 14, 14, 15, 1}) + "t"), "\\t");
}

// Long texts of many spans convert in one walk; a walk that went back to the start after
// every change would take minutes here.
TEST(EscapeSpanText, LongTextsStayLinear) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += SpanBytes({1, 2, 8}) + SpanBytes({1, 5, 4, 14, 14, 1}) + SpanBytes({1, 5, 22, 14, 14, 14});
    const std::string out = EscapeSpansToTextCodes(text);
    EXPECT_EQ(out.size(), size_t(200000) * 9);
}

}  // namespace
