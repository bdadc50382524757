#include <gtest/gtest.h>

#include "runtime/events/event_test_fixture.h"
#include "runtime/presentation/text_codes.h"

namespace {

class TextCodesTest : public EventTestSupport::EventHostTest {};

TEST_F(TextCodesTest, VariableReferencesExpandAndOtherTextStays) {
    store->variableSets[0][1] = -42;
    store->WriteStringVariable(3000002, nullptr, "two");
    const std::pair<const char*, const char*> cases[] = {
        {"HP \\v[1]!", "HP -42!"},   {"\\s[2]\\s[2]", "twotwo"}, {"\\v[1", "\\v[1"},
        {"\\v[]", "\\v[]"},          {"\\s[9]", ""},             {"\\x[1] \\", "\\x[1] \\"},
        {"\\v[100000]", "\\v[100000]"}, {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExpandTextCodes(-1, -1, 4, false, false, "", "", false, text), expected) << text;
    EXPECT_EQ(ExpandTextCodes(-1, -1, 4, false, true, "<\\v[1]", ">", false, "x"), "<-42x>");
}

}  // namespace
