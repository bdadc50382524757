/*
 * Checks ExpandTextCodes, which turns written text codes into escape spans or inserted values, on
 * a fixture whose store and user database are filled per test and whose shown errors are read
 * back. SpanOf and ByteSpan build the expected spans byte by byte, so every case compares exact
 * strings. The cases cover display codes in normal and variables-only mode, variable, system and
 * database references with a second expansion pass, missing brackets and range errors, the
 * first-line "@" number with wrap strings, and deeply nested or unclosed input that must stay
 * within the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/events/event_test_fixture.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/text_codes.h"
#include "runtime/shell/global_objects.h"

namespace {

using EventTestSupport::ShownError;

// A span written out by hand: mark, length, code, the value as `digits` base-64 digits
// (each + 14) or none, and the closing byte when `closing`.
std::string SpanOf(int code, int value = 0, int digits = 0, bool closing = false) {
    // Digits run most significant first; SpanOf(2, 63, 3, true) makes the digits 0, 0, 63, stored
    // as bytes 14, 14, 77, then the closing 01, giving 01 06 02 0E 0E 4D 01.
    std::string arguments;
    for (int d = digits - 1; d >= 0; --d) {
        // The top digit is not masked, so a value that needs more than 6 * digits bits keeps its
        // high bits there.
        const int digit = d == digits - 1 ? value >> (6 * d) : (value >> (6 * d)) & 63;
        arguments += char(uint8_t(digit + 14));
    }
    if (closing) arguments += '\x01';
    // The length byte counts itself, the code and the arguments but not the leading 01 mark, hence
    // 2 + arguments.
    return std::string{'\x01', char(2 + arguments.size()), char(code)} + arguments;
}
// A span whose one argument is a raw byte rather than base-64 digits; its length is 3, or 4 with
// the closing 01.
std::string ByteSpan(int code, int byte, bool closing) {
    std::string span{'\x01', char(closing ? 4 : 3), char(code), char(uint8_t(byte))};
    return closing ? span + '\x01' : span;
}

class TextCodesTest : public EventTestSupport::EventHostTest {
protected:
    // The wrap flag and the first-line flag are off and the wrap strings are empty, so only the
    // text and the variables-only switch vary between cases.
    std::string Expand(const std::string& text, bool variablesOnly = false) {
        return ExpandTextCodes(53, 2, 4, variablesOnly, false, "", "", false, text);
    }
    // Titles only, so a case can compare its errors without their detail and location fields.
    std::vector<std::string> ErrorTitles() {
        std::vector<std::string> titles;
        for (const ShownError& e : Errors().Read()) titles.push_back(e.title);
        return titles;
    }
};

TEST_F(TextCodesTest, EveryDisplayCodeBecomesItsSpan) {
    // \m[ clamps to this width, so \m[5000] stores 640.
    ScreenWidth = 640;
    struct Case {
        const char* written;
        std::string stored;
    };
    // Values are clamped before they are stored: \f[1] stores 2 and \f[1000] 999, \c[-3] stores 0,
    // \sp[0] and negatives store 65535, \space[5] stores 5 + 1000, \-[-5] stores the byte -5 + 120
    // = 115. \r[, \img[ and \imgS[ keep their argument as plain text after the span.
    const Case cases[] = {
        {"\\\\", SpanOf(1)},
        {"\\z", SpanOf(1) + "z"},
        {"a\rb", "ab"},
        {"\\c[63]", SpanOf(2, 63, 3, true)},
        {"\\c[-3]", SpanOf(2, 0, 3, true)},
        {"\\font[2]", ByteSpan(17, 16, true)},
        {"\\f[1]", SpanOf(3, 2, 2, true)},
        {"\\f[1000]", SpanOf(3, 999, 2, true)},
        {"\\m[0]", SpanOf(4, 1, 2, true)},
        {"\\m[5000]", SpanOf(4, 640, 2, true)},
        {"\\E", SpanOf(5)},
        {"\\N", SpanOf(6)},
        {"\\-[-5]", ByteSpan(7, 115, false)},
        {"\\r[base,read]", SpanOf(9) + "base,read]"},
        {"\\>", SpanOf(32)},
        {"\\<", SpanOf(11)},
        {"\\sp[0]", SpanOf(12, 65535, 3, true)},
        {"\\sp[ -7]", SpanOf(12, 65535, 3, true)},
        {"\\sp[70000]", SpanOf(12, 60000, 3, true)},
        {"\\sp[30]", SpanOf(12, 30, 3, true)},
        {"\\.", SpanOf(14)},
        {"\\!", SpanOf(15)},
        {"\\^", SpanOf(16)},
        {"\\space[-2000]", SpanOf(18, 0, 2)},
        {"\\space[5]", SpanOf(18, 1005, 2)},
        {"<L>", SpanOf(19)},
        {"<C>", SpanOf(20)},
        {"<R>", SpanOf(21)},
        {"\\i[12000]", SpanOf(22, 9999, 3)},
        {"\\i[+7x]", SpanOf(22, 7, 3)},
        {"\\img[a.png]", SpanOf(23) + "a.png]"},
        {"\\mx[-6000]", SpanOf(24, 0, 2, true)},
        {"\\my[3]", SpanOf(25, 5003, 2, true)},
        {"\\A+", SpanOf(26)},
        {"\\A-", SpanOf(27)},
        {"\\ax[7000]", SpanOf(29, 10000, 2, true)},
        {"\\ay[]", SpanOf(30, 5000, 2, true)},
        {"\\iS[-1]", SpanOf(31, 0, 3)},
        {"\\cE[-5]", SpanOf(33, 0, 3)},
        {"\\cE[9999]", SpanOf(33, 10000, 3)},
        {"\\imgS[b]", SpanOf(34) + "b]"},
        {"\\wE[9]", SpanOf(35, 5, 2, true)},
        {"\\wE[0]", SpanOf(35, 1, 2, true)},
        {"\\cS[3]", SpanOf(36, 4, 3)},
        {"\\isize[1000]", SpanOf(37, 999, 3)},
        {"\\bx[10]", SpanOf(38, 5010, 2, true)},
        {"\\f+[-2]", SpanOf(39, 4998, 2, true)},
        {"\\sh+", SpanOf(40)},
        {"\\sh-", SpanOf(41)},
        {"\\-[99999999999]", ByteSpan(7, 220, false)},   // saturates, then clamps
        {"\\space[-2147483648]", SpanOf(18, 0, 2)},
    };
    // Every case also runs in variables-only mode, where display codes stay exactly as written.
    for (const Case& c : cases) {
        EXPECT_EQ(Expand(c.written), c.stored) << c.written;
        EXPECT_EQ(Expand(c.written, true), c.written) << c.written << " in variables-only mode";
    }
    // These clamps are silent, so none of the out-of-range values above reports an error.
    EXPECT_TRUE(Errors().empty());
    // Back to written codes where a written form is listed.
    EXPECT_EQ(EscapeSpansToTextCodes(Expand("<C>\\E\\i[3]x\\\\")), "<C>\\Ex\\");
}

TEST_F(TextCodesTest, VariableAndSystemReferences) {
    // \v[n] reads variable set 0 and \v3[n] reads set 3.
    store->variableSets[0][1] = -42;
    store->variableSets[0][3] = 7;
    store->variableSets[0][7] = 42;
    store->variableSets[3][5] = 35;
    // As the cases read them, string n is stored at 3000000 + n, \sys[n] at 9000000 + n, \sysS[n]
    // at 9900000 + n, \cself[n] at 15000000 + 2 * 100 + n, and \self[n] at 1000000 + 53 * 10 + n.
    store->WriteStringVariable(3000002, nullptr, "two");
    store->WriteStringVariable(3000004, nullptr, "\\v[1]");
    store->WriteIntVariable(9000009, 1212, nullptr);
    store->WriteStringVariable(9900051, nullptr, "sys fifty-one");
    store->WriteIntVariable(15000000 + 2 * 100 + 4, 204, nullptr);
    store->WriteStringVariable(15000000 + 2 * 100 + 5, nullptr, "common five");
    store->WriteIntVariable(1000000 + 53 * 10 + 2, 532, nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"HP \\v[1]!", "HP -42!"},
        {"\\s[2]\\s[2]", "twotwo"},
        {"\\v[\\v[3]]", "42"},
        {"\\v3[5]", "35"},
        {"\\v[]", "0"},
        {"\\s[9]", ""},
        {"\\s[4]", "\\v[1]"},            // inserted text is not looked at again
        {"\\sys[9]", "1212"},
        {"\\sysS[51]", "sys fifty-one"},
        {"\\cself[4]", "204"},
        {"\\cself[5]", "common five"},
        {"\\self[2]", "532"},
        {"\\pic[1]", "<<NotFound>>"},
        {"\\az", "\\az"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Expand(text), expected) << text;
        // Variables-only mode expands every reference here except \pic[, which stays as written.
        EXPECT_EQ(Expand(text, true), text == std::string("\\pic[1]") ? text : expected) << text;
    }
    EXPECT_EQ(store->selfMapOverride, -1) << "the map override is taken by the read";
    // Variables-only mode leaves the colour code written but still expands the variable that
    // follows it.
    EXPECT_EQ(Expand("\\c[2]\\v[1]", true), "\\c[2]-42");
    // Two backslashes and "v[1]": a backslash span, the rest text; the variable is not read.
    EXPECT_EQ(Expand("\\\\v[1]"), SpanOf(1) + "v[1]");
    EXPECT_EQ(Expand("\\\\v[1]", true), "\\\\v[1]");
    EXPECT_TRUE(Errors().empty());

    // The picture-name lookup is a replaceable function; it is saved and restored so later tests
    // see the installed one. The space before 12 is skipped by the number read.
    const auto installed = TextCodesPictureFileName;
    TextCodesPictureFileName = [](int32_t n) { return "pic" + std::to_string(n) + ".png"; };
    EXPECT_EQ(Expand("\\pic[ 12]"), "pic12.png");
    TextCodesPictureFileName = installed;
}

TEST_F(TextCodesTest, DatabaseReferencesAndTheSecondPass) {
    store->variableSets[0][1] = 99;
    user.typeInfos[0].name = "Heroes";
    user.typeInfos[0].dataNames = {"zero", "one \\v[1]"};
    user.types[0].data[2].strings = {"text \\v[1]"};
    store->WriteStringVariable(3000005, nullptr, "\\v[1]");
    const std::pair<const char*, const char*> cases[] = {
        {"\\udb[0:1:0]", "11"},             // an integer field
        {"\\udb[0:1:2]", "user text"},      // a string field
        {"\\udb[0:2:2]", "text 99"},        // its codes expand in the second pass
        {"\\udb[0]", "Heroes"},
        {"\\udb[0:1]", "one 99"},
        {"\\cdb[0:1:0]", "21"},
        {"\\sdb[0:0:0]", "31"},
        {"\\s[5]\\udb[0:1:2]", "99user text"},  // the database string asks for a second pass
        {"\\udb[0]:1:0]", "Heroes:1:0]"},   // the ":" after the "]" are not the code's
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Expand(text), expected) << text;
    EXPECT_TRUE(Errors().empty());
    // Without its closing bracket the database code is left as written, and exactly one error is
    // reported.
    EXPECT_EQ(Expand("\\udb[0:1:0"), "\\udb[0:1:0");
    EXPECT_EQ(ErrorTitles(), std::vector<std::string>{"エラー：\\?dbの「]」が見つかりません"});
}

TEST_F(TextCodesTest, MissingBracketsAndValueErrors) {
    store->variableSets[0][12] = 1200;
    struct Case {
        const char* written;
        std::string expanded;
        std::vector<std::string> titles;
    };
    // Builds the expected title for a code whose "]" is missing; the name inside differs per code,
    // as the cases spell it.
    const auto noClose = [](const char* code) { return std::string("エラー：\\") + code + "の「]」が見つかりません"; };
    // After a missing "]" the code still uses the value read so far, and part of the written code
    // is kept after it, as each case spells out. Each case reports one missing-bracket title;
    // \font[5 also reports its 0-3 range error.
    const Case cases[] = {
        {"\\v[12", "1200[12", {noClose("v[")}},
        {"\\v2[12", "02[12", {noClose("v?")}},
        {"\\s[1", "[1", {noClose("s")}},
        {"\\self[1", "0elf[1", {noClose("self")}},
        {"\\cself[1", "0self[1", {noClose("cself")}},
        {"\\sys[1", "-1ys[1", {noClose("sys")}},  // value 1: the message window X before a start stores it
        {"\\sysS[1", "ZysS[1", {noClose("sysS")}},  // string 1: the decide key's name
        {"\\pic[1", "<<NotFound>>ic[1", {noClose("pic[")}},
        {"\\c[5", SpanOf(2, 5, 3, true) + "[5", {noClose("c")}},
        {"\\font[5", ByteSpan(17, 19, true) + "ont[5",
         {noClose("font"), "エラー：\\fontの[ ]内の値が0～3の範囲を超えています"}},
        {"\\f[5", SpanOf(3, 5, 2, true) + "[5", {noClose("f")}},
        {"\\m[5", SpanOf(4, 5, 2, true) + "[5", {noClose("m")}},
        {"\\-[5", ByteSpan(7, 125, false) + "[5", {noClose("-")}},
        {"\\sp[5", SpanOf(12, 5, 3, true) + "p[5", {noClose("sp")}},
        {"\\space[5", SpanOf(18, 1005, 2) + "pace[5", {noClose("space")}},
        {"\\i[5", SpanOf(22, 5, 3) + "[5", {noClose("i")}},
        {"\\iS[5", SpanOf(31, 5, 3) + "S[5", {noClose("i")}},
        {"\\mx[5", SpanOf(24, 5005, 2, true) + "x[5", {noClose("mx")}},
        {"\\my[5", SpanOf(25, 5005, 2, true) + "y[5", {noClose("my")}},
        {"\\ax[5", SpanOf(29, 5005, 2, true) + "x[5", {noClose("ax")}},
        {"\\ay[5", SpanOf(30, 5005, 2, true) + "y[5", {noClose("ay")}},
        {"\\wE[5", SpanOf(35, 5, 2, true) + "E[5", {noClose("wE[")}},
        {"\\cE[5", SpanOf(33, 6, 3) + "E[5", {noClose("cE[")}},
        {"\\cS[5", SpanOf(36, 6, 3) + "S[5", {noClose("cS[")}},
        {"\\isize[5", SpanOf(37, 5, 3) + "size[5", {noClose("isize[")}},
        {"\\bx[5", SpanOf(38, 5005, 2, true) + "x[5", {noClose("bx[")}},
        {"\\f+[5", SpanOf(39, 5005, 2, true) + "+[5", {noClose("f+[")}},
        {"\\r[no close", SpanOf(9) + "no close", {}},
        {"\\img[no close", SpanOf(23) + "no close", {}},
        {"\\imgS[no close", SpanOf(34) + "no close", {}},
        {"\\c[[[[", SpanOf(2, 0, 3, true) + "[[[[", {noClose("c")}},
        {"\\v[\\v[\\v[", "0[0[\\v[", {noClose("v["), noClose("v[")}},
    };
    for (const Case& c : cases) {
        // Cleared per case, so each titles list belongs to its own text.
        Errors().clear();
        EXPECT_EQ(Expand(c.written), c.expanded) << c.written;
        EXPECT_EQ(ErrorTitles(), c.titles) << c.written;
    }

    Errors().clear();
    // \c above 9999 is clamped and, unlike the silent clamps above, reports the written value in
    // the detail field.
    EXPECT_EQ(Expand("\\c[12000]"), SpanOf(2, 9999, 3, true));
    EXPECT_EQ(Errors().Read(), (std::vector<ShownError>{{"エラー：\\cの[]内は9999以下までしか受け付けません",
                                                        "指定色 > 12000", EventTestSupport::kIdleLocation}}));
    Errors().clear();
    EXPECT_EQ(Expand("\\v[1"), "0[1");
    // A missing-bracket error carries the idle location in its second field and an empty third,
    // the reverse of the colour range error above.
    EXPECT_EQ(Errors().Read(),
              (std::vector<ShownError>{{noClose("v["), EventTestSupport::kIdleLocation, ""}}));

    // The letter spacing is reported in test play only.
    for (int testPlay : {0, 1}) {
        TestPlayFlag = testPlay;
        Errors().clear();
        // The byte 220 is stored either way: 150 clamps to 100, plus 120.
        EXPECT_EQ(Expand("\\-[150]"), ByteSpan(7, 220, false));
        const std::vector<ShownError> expected{
            {"エラー：\\-の数値が-100～100の範囲を超えています", "150", EventTestSupport::kIdleLocation}};
        EXPECT_EQ(Errors().Read(), testPlay ? expected : std::vector<ShownError>{});
    }
    // Reset so the global flag does not carry into other tests.
    TestPlayFlag = 0;
}

// A "\font[" number stores the low 8 bits of n + 14 (the renderer clamps byte - 14 to a
// slot), out of range or not, with its error; only the bytes 00 (which ends a C string), 01
// (a span mark), line feed and carriage return, which all read as slot 0, store slot 0's 14.
TEST_F(TextCodesTest, FontSlotStoresItsLowByteButNeverAControlByte) {
    // Traced: -20 + 14 = -6, whose low byte is 250; 250 + 14 = 264, whose low byte is 8. The
    // values -14, -13, -4, -1, 242, 243, 252 and 255 land on the bytes 0, 1, 10 and 13, so they
    // store 14 instead.
    const std::pair<int, int> cases[] = {
        {0, 14},   {3, 17},   {4, 18},  {7, 21},  {-20, 250}, {250, 8},  {-15, 255}, {-2, 12},
        {-14, 14}, {-13, 14}, {-4, 14}, {-1, 14}, {242, 14},  {243, 14}, {252, 14},  {255, 14},
    };
    for (const auto& [n, byte] : cases) {
        Errors().clear();
        const std::string written = "\\font[" + std::to_string(n) + "]x";
        const std::string text = Expand(written);
        EXPECT_EQ(text, ByteSpan(17, byte, true) + "x") << written;
        // An error is reported exactly when n lies outside 0..3, whatever byte is stored.
        EXPECT_EQ(Errors().size(), n < 0 || n > 3 ? 1u : 0u) << written;
    }
}

TEST_F(TextCodesTest, FirstLineAndWrapping) {
    store->variableSets[0][1] = -42;
    // With the first-line flag, a leading "@n" line is removed and n is written to integer
    // variable 9000000; the rest of the text still expands.
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, false, "", "", true, "@5\nsecond \\v[1]"), "second -42");
    EXPECT_EQ(store->ReadIntVariable(9000000, nullptr), 5);
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, false, "", "", true, "@ -3\r\nx"), "x");
    EXPECT_EQ(store->ReadIntVariable(9000000, nullptr), -3);
    // A number read skips white space, the line feed too: a bare "@" reads the next line's.
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, false, "", "", true, "@\n100G apples"), "100G apples");
    EXPECT_EQ(store->ReadIntVariable(9000000, nullptr), 100);
    // A next line with no leading digits reads 0 and stays as text.
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, false, "", "", true, "@\napples"), "apples");
    EXPECT_EQ(store->ReadIntVariable(9000000, nullptr), 0);
    // A text that is only the "@" line expands to nothing.
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, false, "", "", true, "@7"), "");
    EXPECT_TRUE(Errors().empty());
    // A ten-digit number stores 0 and reports one error, with empty detail and location.
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, false, "", "", true, "@1234567890\nrest"), "rest");
    EXPECT_EQ(store->ReadIntVariable(9000000, nullptr), 0);
    EXPECT_EQ(Errors().Read(),
              (std::vector<ShownError>{{"＠後に数字だけでなく、文字が入っている可能性があります", "", ""}}));
    // Without the flag a first "@" line is text.
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, false, "", "", false, "@5\nx"), "@5\nx");
    // The wrap comes after the first line, and its codes expand too.
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, true, "<\\v[1]", "\\E", true, "@2\nx"), "<-42x" + SpanOf(5));
    EXPECT_EQ(ExpandTextCodes(0, 0, 4, false, true, "", "", false, "x"), "x");
}

// Deeply nested and unclosed brackets from a game file: every read stays inside the text.
TEST_F(TextCodesTest, NestedAndUnclosedBracketsStayInBounds) {
    store->variableSets[0][0] = 0;
    std::string nested;
    // Each of the 2000 nested \v[ reads variable 0, so every level resolves to 0 without an error.
    for (int i = 0; i < 2000; ++i) nested += "\\v[";
    nested += "0";
    for (int i = 0; i < 2000; ++i) nested += "]";
    EXPECT_EQ(Expand(nested), "0");
    EXPECT_TRUE(Errors().empty());
    std::string open;
    for (int i = 0; i < 50; ++i) open += "\\udb[0:";
    EXPECT_EQ(Expand(open), open);
    EXPECT_EQ(Errors().size(), 50u);
    // Texts that end inside a code, a bracket or an "@" still keep their leading x.
    for (const char* tail : {"\\", "\\c", "\\c[", "\\font[", "\\v1[", "\\udb[", "\\sp[-", "<C", "@"})
        EXPECT_EQ(Expand(std::string("x") + tail).substr(0, 1), "x") << tail;
}

}  // namespace
