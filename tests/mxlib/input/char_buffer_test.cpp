/*
 * Tests a shared buffer of UTF-16 units through its free functions, resetting it before and after
 * each test so no test sees another's contents; they check the 1024-unit limit, index wrap-around,
 * and that surrogate pairs come out only whole.
 */
#include "mxlib/input/char_buffer.h"

#include <gtest/gtest.h>

namespace {

using namespace MxLib;

class CharBufferTest : public ::testing::Test {
protected:
    void SetUp() override { CharBufferReset(); }
    void TearDown() override { CharBufferReset(); }
};

TEST_F(CharBufferTest, HoldsAtMost1024UnitsAndWraps) {
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(CharBufferStock(char16_t(u'A' + i % 26)), 0) << i;
        EXPECT_EQ(CharBufferIsFull(), 1);
        // With 1024 units held, a further stock is refused with -1.
        EXPECT_EQ(CharBufferStock(u'Z'), -1);
        char16_t out[2];
        for (int i = 0; i < 1024; ++i) {
            ASSERT_EQ(CharBufferGet(out, 1), 1);
            ASSERT_EQ(out[0], char16_t(u'A' + i % 26)) << i;
        }
        EXPECT_EQ(CharBufferGet(out, 1), 0);
        // Move the indices off zero so the next round wraps.
        CharBufferStock(u'q');
        CharBufferGet(out, 1);
    }
}

TEST_F(CharBufferTest, SurrogatePairsComeOutWholeAndPeekLeavesThem) {
    char16_t out[2] = {1, 1};
    EXPECT_EQ(CharBufferGet(out, 1), 0);
    // An empty get still writes 0 into out[0].
    EXPECT_EQ(out[0], 0);
    CharBufferStock(0xD83D);
    EXPECT_EQ(CharBufferGet(out, 1), 0) << "half a pair stays until its other half arrives";
    CharBufferStock(0xDE00);
    // A second argument of 0 reports the pair's 2 units without removing them.
    EXPECT_EQ(CharBufferGet(out, 0), 2);
    EXPECT_EQ(CharBufferGet(out, 1), 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    EXPECT_EQ(CharBufferGet(out, 1), 0);
}

}  // namespace
