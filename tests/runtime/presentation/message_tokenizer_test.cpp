#include "runtime/presentation/message_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TokenList = std::vector<std::pair<int32_t, int32_t>>;  // (kind, position)

TokenList Tokens(const std::string& text, bool variablesOnly) {
    std::vector<int32_t> kinds, positions;
    MsgTextTokenizer(text, kinds, positions, variablesOnly);
    EXPECT_EQ(kinds.size(), positions.size());
    TokenList out;
    for (size_t i = 0; i < kinds.size(); ++i) out.emplace_back(kinds[i], positions[i]);
    return out;
}

TEST(MsgTextTokenizer, EveryWrittenCodeGivesItsKind) {
    const std::pair<const char*, int32_t> cases[] = {
        {"\\\\", 1},          {"\\z", 2},           {"\\v[1]", 10},      {"\\v1[0]", 11},     {"\\v9[0]", 19},
        {"\\s[0]", 20},       {"\\self[0]", 30},    {"\\cself[0]", 31},  {"\\sys[0]", 40},    {"\\sysS[0]", 41},
        {"\\udb[0]", 50},     {"\\cdb[0]", 51},     {"\\sdb[0]", 52},    {"\r", 100},         {"\\c[0]", 101},
        {"\\font[0]", 102},   {"\\f[0]", 103},      {"\\m[0]", 104},     {"\\E", 105},        {"\\N", 106},
        {"\\-[0]", 107},      {"\\r[a,b]", 108},    {"\\>", 112},        {"\\<", 113},        {"\\sp[0]", 114},
        {"\\.", 116},         {"\\!", 117},         {"\\^", 120},        {"\\space[0]", 122}, {"<L>", 123},
        {"<C>", 124},         {"<R>", 125},         {"\\i[0]", 126},     {"\\img[a]", 127},   {"\\mx[0]", 130},
        {"\\my[0]", 131},     {"\\A+", 132},        {"\\A-", 133},       {"\\ax[0]", 135},    {"\\ay[0]", 136},
        {"\\iS[0]", 137},     {"\\cE[0]", 141},     {"\\imgS[a]", 142},  {"\\wE[0]", 143},    {"\\cS[0]", 144},
        {"\\isize[0]", 145},  {"\\bx[0]", 146},     {"\\f+[0]", 147},    {"\\sh+", 148},      {"\\sh-", 149},
        {"\\pic[0]", 150},
    };
    for (const auto& [text, kind] : cases) {
        EXPECT_EQ(Tokens(text, false), (TokenList{{kind, 0}})) << text;
        const bool always = kind >= 10 && kind <= 52;
        EXPECT_EQ(Tokens(text, true), (always ? TokenList{{kind, 0}} : TokenList{})) << text;
    }
}

TEST(MsgTextTokenizer, Goldens) {
    struct Case {
        std::string text;
        bool variablesOnly;
        TokenList tokens;
    };
    const Case cases[] = {
        {"", false, {}},
        {"\\v[", false, {}},                                   // "\v[" needs one more byte
        {"\\pic[", false, {}},
        {"ab\\v[1]", false, {{10, 2}}},
        {"\\v[\\v[1]]", false, {{10, 0}, {10, 3}}},            // a code inside another's brackets
        {"\\c[1]\\v[2]", true, {{10, 5}}},
        {"<C>\\v[2]", true, {{10, 3}}},                        // the mark is passed whole
        {"<X>\\E", false, {{105, 3}}},
        {"a\\", false, {{2, 1}}},                              // a backslash at the very end
        {"a\\", true, {}},
        {"\\\\\\\\", false, {{1, 0}, {1, 2}}},                 // four backslashes
        {"\\\\v[1]", false, {{1, 0}}},                         // the second backslash starts nothing
        {"\\\\v[1]", true, {}},
        {"\\v0[5]", false, {}},
        {"\\az\\ax", false, {}},                               // listed starts that match no code
        {"\\spa[1]\\sysX", false, {}},
        {"x\r\ny", false, {{100, 1}}},
        // An escape span: its digit bytes read as letters ("\" is 5c, "v" 76) are never looked at.
        {std::string("\x01\x06\x02\x0e\x5c\x76\x01\\E", 9), false, {{105, 7}}},
        // A multi-byte character is passed whole: its lead byte decides its length.
        {"\xe3\x81\x82\\N", false, {{106, 3}}},
        {"\xe3\\N", false, {}},                                // a cut lead byte takes the backslash with it
        {std::string("\x01\x00\\E", 4), false, {{105, 2}}},    // length byte 0 still moves on
        {std::string("\\E\x01", 3), false, {{105, 0}}},        // a mark at the very end
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, c.variablesOnly), c.tokens) << c.text;
}

TEST(MsgTextTokenizer, AppendsToWhatTheListsHold) {
    std::vector<int32_t> kinds{7}, positions{9};
    MsgTextTokenizer("\\E", kinds, positions, false);
    EXPECT_EQ(kinds, (std::vector<int32_t>{7, 105}));
    EXPECT_EQ(positions, (std::vector<int32_t>{9, 0}));
}

}  // namespace
