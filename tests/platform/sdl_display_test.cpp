// The Linux display list's device names: SDL names displays by monitor model, and the
// display list gives a device's modes to the first monitor of that name only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/native.h"

namespace Platform::Native {
namespace {

TEST(SdlDisplayNameTest, DisplaysOfOneModelHaveNamesOfTheirOwn) {
    const struct {
        int index;
        const char* sdlName;
        const char* expected;
    } cases[] = {
        {0, "DELL U2415", "DISPLAY1 DELL U2415"},
        {1, "DELL U2415", "DISPLAY2 DELL U2415"},
        {2, "", "DISPLAY3"},
        {3, nullptr, "DISPLAY4"},
    };
    for (const auto& c : cases) EXPECT_EQ(SdlDisplayDeviceName(c.index, c.sdlName), c.expected) << c.index;
}

}  // namespace
}  // namespace Platform::Native
#endif
