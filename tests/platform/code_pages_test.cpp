// The platform's own multibyte conversion, which the layer builds its tables from.
#include <gtest/gtest.h>

#include "platform/services.h"

namespace {

Platform::CodePageService& Service() {
    return *Platform::NativeServices().codePages;
}

TEST(PlatformCodePages, ConvertsValidInputWithItsTerminator) {
    char16_t out[8] = {};
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "\x82\xA0", out, 8), 2);
    EXPECT_EQ(out[0], 0x3042);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(1252, "\x80", out, 8), 2);
    EXPECT_EQ(out[0], 0x20AC);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(936, "\xC4\xE3", out, 8), 2);
    EXPECT_EQ(out[0], 0x4F60);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(949, "AB", out, 8), 3);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(950, "", out, 8), 1);
}

TEST(PlatformCodePages, RefusesInvalidInputAndShortOutput) {
    char16_t out[8] = {};
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "\x82", out, 8), 0);      // lead byte alone
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "\x81\x7F", out, 8), 0);  // no such trail byte
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "abc", out, 2), 0);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "a", nullptr, 8), 0);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(12345, "a", out, 8), 0);
}

TEST(PlatformCodePages, ReportsTheSystemPages) {
    EXPECT_GT(Service().OemCodePage(), 0);
    EXPECT_GT(Service().AnsiCodePage(), 0);
}

}  // namespace
