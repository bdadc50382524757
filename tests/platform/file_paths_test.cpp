// Paths the file service is handed from the game (a string variable can hold hundreds of
// megabytes): one longer than any the system opens fails the call before it is copied, and a
// copy that cannot be had fails the call too; neither ends the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "support/largest_allocation.h"

namespace file_paths_test {

TEST(NativeFilePaths, PathsTooLongOrNotCopiableFailTheCall) {
    if (!TestSupport::LargestAllocationWatch::Sees()) GTEST_SKIP() << "the blocks taken are not seen here";
    Platform::FileSystemService& files = *Platform::NativeServices().files;
    Platform::DynamicLibraryService& libraries = *Platform::NativeServices().libraries;
    struct Row {
        const char* what;
        size_t bytes;
        size_t refusedAbove;  // as a 32-bit program short of memory
    };
    const Row rows[] = {
        {"longer than any path the system opens", 200000, size_t(-1)},
        {"far longer, with memory short", size_t(4) << 20, size_t(1) << 20},
        {"a length the system takes, its copy not had", 60000, size_t(64) << 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Memory short is had only where allocations can be refused (the Windows programs).
        if (row.refusedAbove != size_t(-1) && !TestSupport::AllocationsRefusedAbove::Refuses()) continue;
        const std::string path(row.bytes, 'a');
        const std::string other = "b.txt";
        size_t largest = 0;
        int refusedCalls = 0, calls = 0;
        auto expectFailure = [&](bool failed) {
            ++calls;
            refusedCalls += failed ? 1 : 0;
        };
        bool threw = false;
        try {
            TestSupport::AllocationsRefusedAbove refused(row.refusedAbove);
            TestSupport::LargestAllocationWatch watch;
            expectFailure(files.Open(path, Platform::OpenMode::Read) == nullptr);
            expectFailure(files.Open(path, Platform::OpenMode::Write) == nullptr);
            Platform::FileInfo info;
            expectFailure(!files.Stat(path, info));
            std::vector<Platform::FileInfo> entries;
            expectFailure(!files.List(path, entries));
            expectFailure(!files.Find(path, "*", entries));
#ifdef _WIN32
            // The system matches the pattern (elsewhere the service reads it as the system would).
            expectFailure(!files.Find(".", path, entries));
#endif
            expectFailure(!files.CreateDirectory(path));
            expectFailure(!files.RemoveFile(path));
            expectFailure(!files.RemoveDirectory(path));
            expectFailure(!files.Rename(path, other));
            expectFailure(!files.Replace(other, path));
            int systemError = 0;
            expectFailure(!files.CopyOver(path, other, systemError));
            expectFailure(!files.SetCurrentDirectory(path));
            expectFailure(libraries.Load(path) == nullptr);
            largest = watch.Largest();
        } catch (...) {
            threw = true;
        }
        ASSERT_FALSE(threw) << "after " << calls << " calls";
        EXPECT_EQ(refusedCalls, calls);
#ifdef _WIN32
        EXPECT_EQ(calls, 14);
#else
        EXPECT_EQ(calls, 13);
#endif
        // A path no file can have (longer than 32767 UTF-16 units, or than PATH_MAX) is not copied.
        if (row.bytes > 98301) {
            EXPECT_LT(largest, row.bytes) << "a copy of the path was made";
        }
    }
    EXPECT_FALSE(files.CurrentDirectory().empty());
}

// The room free on a folder's disk, as the system tells it; a folder that is not there tells
// nothing.
TEST(NativeFilePaths, FreeRoomIsToldForAFolderThatIsThere) {
    Platform::FileSystemService& files = *Platform::NativeServices().files;
    const std::string folder = files.TemporaryDirectory();
    EXPECT_GT(files.FreeBytes(folder), 0) << folder;
    EXPECT_GT(files.FreeBytes(folder + "/"), 0) << folder;
    EXPECT_EQ(files.FreeBytes(folder + "/no such folder 7f3e/deeper/"), -1) << folder;
}

}  // namespace file_paths_test
