/*
 * Tests the clipboard's two-step read: a call with a null buffer returns the byte size needed,
 * then a call with a buffer fills it as UTF-16 with a terminator. Each test runs against a
 * headless platform held by the fixture, so the clipboard starts empty. The checks cover bounded
 * reads that never pass their byte limit, and an unbounded read (-1) limited to the size from the
 * last query.
 */
#include "mxlib/core/clipboard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"

namespace {

using namespace MxLib;

class ClipboardTest : public ::testing::Test {
protected:
    // Declared before scope_, so the platform is built before the scope that takes it and is
    // destroyed after it.
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
};

TEST_F(ClipboardTest, EmptyClipboardReadsAsFailure) {
    char16_t buffer[8] = {};
    EXPECT_EQ(ClipboardTextGet(nullptr, 0), -1);
    EXPECT_EQ(ClipboardTextGet(buffer, sizeof buffer), -1);
}

TEST_F(ClipboardTest, SizeQueryThenReadRoundTrips) {
    const std::u16string text = u"コピー😀\r\nline";
    ASSERT_EQ(ClipboardTextSet(text.c_str()), 0);
    const int size = ClipboardTextGet(nullptr, 0);
    // The emoji takes two UTF-16 units, so the text is 11 units; (11 + 1) * 2 + 1 gives 25.
    EXPECT_EQ(size, int((text.size() + 1) * 2) + 1);
    std::u16string buffer(size_t(size) / 2 + 1, u'#');
    ASSERT_EQ(ClipboardTextGet(buffer.data(), size), 0);
    EXPECT_EQ(std::u16string(buffer.c_str()), text);
}

TEST_F(ClipboardTest, BoundedReadsStayInsideTheBuffer) {
    ASSERT_EQ(ClipboardTextSet(u"abcdef"), 0);
    struct Case {
        int bytes;
        std::u16string expected;
    };
    // Only whole units count and one goes to the terminator: 8 bytes hold 4 units, so "abc" plus
    // terminator; 3 bytes leave room for just the terminator; 0 and 1 bytes write nothing.
    const Case cases[] = {{0, u""}, {1, u""}, {2, u""}, {3, u""}, {8, u"abc"}, {14, u"abcdef"}, {100, u"abcdef"}};
    for (const Case& c : cases) {
        char16_t buffer[64];
        for (auto& unit : buffer) unit = u'#';
        ASSERT_EQ(ClipboardTextGet(buffer, c.bytes), 0) << c.bytes;
        const int units = c.bytes / 2;
        for (int i = units; i < 64; ++i) ASSERT_EQ(buffer[i], u'#') << "written past " << c.bytes << " bytes";
        if (units > 0) {
            EXPECT_EQ(std::u16string(buffer), c.expected) << c.bytes;
        }
    }
}

// A read without a size fills what the size query before it asked for, even when the
// clipboard grew in between.
TEST_F(ClipboardTest, UnboundedReadStaysWithinTheQueriedSize) {
    ASSERT_EQ(ClipboardTextSet(u"abc"), 0);
    const int size = ClipboardTextGet(nullptr, 0);
    ASSERT_EQ(size, 9);
    ASSERT_EQ(ClipboardTextSet(u"abcdefghijkl"), 0);
    char16_t buffer[32];
    for (auto& unit : buffer) unit = u'#';
    // With -1 the 9 bytes from the earlier query apply: 4 units, so "abc" and a terminator
    // although the clipboard now holds 12 characters.
    ASSERT_EQ(ClipboardTextGet(buffer, -1), 0);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    for (int i = size / 2; i < 32; ++i) ASSERT_EQ(buffer[i], u'#') << i;
    // After a fresh query the whole text fits.
    ASSERT_EQ(ClipboardTextGet(nullptr, 0), 27);
    ASSERT_EQ(ClipboardTextGet(buffer, -1), 0);
    EXPECT_EQ(std::u16string(buffer), u"abcdefghijkl");
}

}  // namespace
