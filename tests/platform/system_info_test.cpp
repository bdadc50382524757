/*
 * Checks the native system-information service on the running process: its working set grows once
 * 64 MB are touched and stays within physical memory, and its documents folder, where one exists,
 * is absolute with no trailing separator.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/services.h"

namespace {

TEST(SystemInfo, ProcessWorkingSetGrowsWithTouchedMemory) {
    auto* info = Platform::NativeServices().systemInfo;
    uint64_t before = 0;
    ASSERT_TRUE(info->ProcessWorkingSet(before));
    EXPECT_GT(before, 1u << 20) << "a running test program holds more than a megabyte";
    std::vector<char> block(64u << 20);
    // One write every 4096 bytes reaches each page of the block, so each page is counted as in
    // use.
    for (size_t i = 0; i < block.size(); i += 4096) block[i] = char(i);
    uint64_t after = 0;
    ASSERT_TRUE(info->ProcessWorkingSet(after));
    EXPECT_GE(after, before + (48u << 20)) << "64 MB touched page by page";
    uint64_t total = 0, available = 0;
    ASSERT_TRUE(info->PhysicalMemory(total, available));
    EXPECT_LE(after, total);
}

TEST(SystemInfo, DocumentsFolderIsAFolderPathWithoutATrailingSeparator) {
    std::string folder;
    if (!Platform::NativeServices().systemInfo->DocumentsFolder(folder)) GTEST_SKIP() << "no documents folder here";
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    EXPECT_NE(folder.back(), '\\');
    const bool absolute = folder.front() == '/' || (folder.size() > 2 && folder[1] == ':');
    EXPECT_TRUE(absolute) << folder;
}

}  // namespace
