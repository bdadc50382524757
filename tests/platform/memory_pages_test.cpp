/*
 * Reserves address space through the native page service, commits and decommits part of it, and
 * checks the zeroing and neighbour contents each step promises.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/services.h"

namespace {

TEST(MemoryPages, ReserveCommitDecommitRelease) {
    Platform::MemoryPageService& pages = *Platform::NativeServices().pages;
    const size_t page = pages.PageSize();
    ASSERT_GE(page, 4096u);
    // A power of two has no bits in common with itself minus one.
    ASSERT_EQ(page & (page - 1), 0u);

    // Reserves 64 pages and commits pages 2 to 4 only.
    const size_t size = page * 64;
    auto* base = static_cast<unsigned char*>(pages.Reserve(size));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(pages.Commit(base + page * 2, page * 3));
    unsigned char* p = base + page * 2;
    for (size_t i = 0; i < page * 3; ++i) ASSERT_EQ(p[i], 0) << "committed memory starts zeroed";
    std::memset(p, 0xAB, page * 3);
    EXPECT_EQ(p[page * 3 - 1], 0xAB);

    // Decommitted pages give their memory back; committed again they read as zero.
    ASSERT_TRUE(pages.Decommit(p, page));
    ASSERT_TRUE(pages.Commit(p, page));
    EXPECT_EQ(p[0], 0);
    // p[page] lies in the second committed page, which was not decommitted.
    EXPECT_EQ(p[page], 0xAB) << "the neighbouring page kept its contents";
    EXPECT_TRUE(pages.Release(base, size));
}

}  // namespace
