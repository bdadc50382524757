#include "runtime/shell/clipboard_text.h"

#include <gtest/gtest.h>

#include "platform/headless.h"

namespace {

TEST(ClipboardText, SetsUtf16TextAndFailsSilently) {
    Platform::HeadlessPlatform platform;
    {
        Platform::HeadlessPlatform::Scope scope(platform);
        EXPECT_EQ(GetClipboardText(), u"") << "an empty clipboard";
        EXPECT_FALSE(SetClipboardText("")) << "an empty text does nothing";
        EXPECT_EQ(GetClipboardText(), u"");
        EXPECT_TRUE(SetClipboardText("HP 100 \xE5\x8B\x87\xE8\x80\x85 \xF0\x9F\x8E\xB2"));
        EXPECT_EQ(GetClipboardText(), u"HP 100 勇者 \U0001F3B2");
        std::u16string raw;
        ASSERT_TRUE(platform.clipboard.GetText(raw));
        EXPECT_EQ(raw.size(), 12u) << "the die is a surrogate pair";
    }
    auto services = platform.Services();
    services.clipboard = nullptr;
    const auto previous = Platform::Installed();
    Platform::Install(services);
    EXPECT_FALSE(SetClipboardText("x"));
    EXPECT_EQ(GetClipboardText(), u"");
    Platform::Install(previous);
}

}  // namespace
