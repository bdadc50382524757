/*
 * Checks the shell's text helpers: Base64 and URL encoding against a table of expected outputs
 * from text_oracle.inc, the failure case of Base64 encoding, IntToText's ring of result buffers,
 * and ReplaceAll in its narrow and wide forms. IntToText returns a pointer that later calls may
 * overwrite, so the tests hold pointers across calls.
 */
#include "runtime/shell/text_utilities.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "support/container_growth_limited.h"

namespace {

// Only the first count bytes are encoded; base64 and url hold the expected texts.
struct EncodedCase {
    std::vector<unsigned char> bytes;
    size_t count;
    const char* base64;
    const char* url;
};

// Built once on first use and shared by both table-driven tests.
const std::vector<EncodedCase>& EncodedCases() {
    static const std::vector<EncodedCase> cases = {
#include "text_oracle.inc"
    };
    return cases;
}

TEST(TextUtilities, Base64MatchesPython) {
    // More than 70 rows shows the included table actually arrived.
    ASSERT_GT(EncodedCases().size(), 70u);
    for (const auto& c : EncodedCases()) {
        ASSERT_EQ(EncodeBase64(c.bytes.data(), c.count), c.base64) << "count " << c.count;
    }
    // A null pointer gives an empty text even with a nonzero count.
    EXPECT_EQ(EncodeBase64(nullptr, 5), "");
}

// A text the memory cannot hold is the conversion's failure: an empty text.
TEST(TextUtilities, Base64WithoutMemoryIsEmpty) {
    const std::vector<unsigned char> bytes(3000, 0x41);
    {
        // 3000 bytes need 3000 / 3 × 4 = 4000 characters, so a 3500-byte growth cap forces the
        // failure.
        TestSupport::ContainerGrowthLimited limited(3500);
        EXPECT_EQ(EncodeBase64(bytes.data(), bytes.size()), "");
    }
    EXPECT_EQ(EncodeBase64(bytes.data(), bytes.size()).size(), 4000u);
}

TEST(TextUtilities, UrlEncodeMatchesPython) {
    for (const auto& c : EncodedCases()) {
        // The length is passed explicitly because the bytes may include zeros.
        const std::string text(reinterpret_cast<const char*>(c.bytes.data()), c.count);
        ASSERT_EQ(UrlEncode(text), c.url) << "count " << c.count;
    }
    // The worked case: space, kept "&" and "=", "/" and the two bytes of "é".
    EXPECT_EQ(UrlEncode("a b&c=d/\xC3\xA9"), "a+b&c=d%2F%C3%A9");
}

TEST(TextUtilities, IntToTextRingHoldsTenResults) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"}, {-1, "-1"}, {7, "7"}, {2000000000, "2000000000"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& c : cases) EXPECT_STREQ(IntToText(c.value), c.text);

    const char* first = IntToText(11);
    std::vector<const char*> later;
    for (int i = 1; i < 10; ++i) later.push_back(IntToText(100 + i));
    EXPECT_STREQ(first, "11") << "nine later calls leave the first result alone";
    for (int i = 1; i < 10; ++i) EXPECT_STREQ(later[size_t(i - 1)], std::to_string(100 + i).c_str());
    // The first call and nine later calls fill all ten buffers, so this eleventh call overwrites
    // the first buffer.
    IntToText(999);
    EXPECT_STREQ(first, "999") << "the eleventh call reuses the first buffer";
}

TEST(TextUtilities, IntToTextRingsArePerThread) {
    const char* mine = IntToText(42);
    // Twenty-five calls wrap the worker's ring twice; a shared ring would leave mine reading "-5".
    std::thread worker([] {
        for (int i = 0; i < 25; ++i) IntToText(-5);
    });
    worker.join();
    EXPECT_STREQ(mine, "42");
}

TEST(TextUtilities, ReplaceAllCases) {
    const struct {
        const char* source;
        const char* search;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"a\r\nb\nc\r\n", "\r\n", "", "ab\nc"},  // single line feeds stay
        {"aaa", "a", "aa", "aaaaaa"},            // put-in text is not searched again
        {"abcabc", "bc", "X", "aXaX"},
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
        {"abc", "", "y", "abc"},  // an empty search changes nothing and ends
        {"<<A>><<A>>", "<<A>>", "<<A>>x", "<<A>>x<<A>>x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.source, c.search, c.replacement), c.result) << c.source;
    EXPECT_EQ(ReplaceAllW(u"東京と東京", u"東京", u"大阪府"), u"大阪府と大阪府");
    EXPECT_EQ(ReplaceAllW(u"aa", u"a", u"aa"), u"aaaa");
}

}  // namespace
