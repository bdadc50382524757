#include "runtime/presentation/escape_spans.h"

#include <gtest/gtest.h>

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
