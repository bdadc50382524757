// The Win32 display list when memory runs out.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "platform/services.h"
#include "support/largest_allocation.h"

namespace {

// A list that cannot be had is the service's std::bad_alloc, thrown from its own frame once the
// system's enumeration has returned; with the memory there the list is made again.
TEST(Win32DisplayList, AListWithoutMemoryIsTheServicesBadAlloc) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    if (!Platform::NativeServices().display) GTEST_SKIP() << "no display service";
    Platform::DisplayService& displays = *Platform::NativeServices().display;
    std::vector<Platform::DisplayDesc> before;
    const bool listed = displays.Displays(before);
    std::vector<Platform::DisplayDesc> out;
    bool ran = false, outOfMemory = false;
    {
        TestSupport::AllocationsRefusedAbove refused(0);
        try {
            displays.Displays(out);
            ran = true;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }
    // A system that lists no monitor asks for no memory.
    EXPECT_TRUE(listed ? outOfMemory : ran);
    std::vector<Platform::DisplayDesc> after;
    EXPECT_EQ(displays.Displays(after), listed);
    EXPECT_EQ(after.size(), before.size());
}

}  // namespace
#endif
