/*
 * Checks that ApplyStagedDownloads moves the files waiting under Data/_NetDownloadData into Data.
 * Subfolders are kept, same-named files are overwritten, other files are left as they are, and the
 * work folder is removed. Each test runs in the fresh data folder that DataFolderTest provides,
 * with ExeFolder pointed at it and DataFolder set to the relative "Data/".
 */
#include "runtime/shell/staged_downloads.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/data/data_test_folder.h"
#include "runtime/shell/global_objects.h"

namespace {

class StagedDownloadsTest : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // The trailing slash lets ExeFolder and DataFolder join into root/Data/.
        ExeFolder = root + "/";
        DataFolder = "Data/";
    }
    void TearDown() override {
        // Both globals go back to their defaults before the base TearDown, so later tests do not
        // see this test's root.
        ExeFolder.clear();
        DataFolder = "Data/";
        DataFolderTest::TearDown();
    }
    static TestSupport::DataBytes Bytes(const std::string& text) {
        return TestSupport::DataBytes(text.begin(), text.end());
    }
};

TEST_F(StagedDownloadsTest, WaitingFilesReplaceTheDataAndTheWorkFolderGoes) {
    Platform::FileSystemService& files = Platform::Files();
    ASSERT_TRUE(files.CreateDirectory("Data/_NetDownloadData"));
    ASSERT_TRUE(files.CreateDirectory("Data/_NetDownloadData/Picture"));
    Put("Data/_NetDownloadData/news.txt", Bytes("new"));
    Put("Data/_NetDownloadData/Picture/title.png", Bytes("png"));
    Put("Data/news.txt", Bytes("old"));
    Put("Data/kept.txt", Bytes("kept"));
    // The setup covers one replaced file (news.txt), one new file in a new subfolder
    // (Picture/title.png) and one untouched file (kept.txt).
    ApplyStagedDownloads();
    EXPECT_EQ(Get("Data/news.txt"), "new");
    EXPECT_EQ(Get("Data/Picture/title.png"), "png");
    EXPECT_EQ(Get("Data/kept.txt"), "kept");
    EXPECT_FALSE(Exists("Data/_NetDownloadData"));
    // Nothing waiting: nothing changes.
    ApplyStagedDownloads();
    // The second call found no work folder, so news.txt still holds the value from the first call.
    EXPECT_EQ(Get("Data/news.txt"), "new");
}

TEST_F(StagedDownloadsTest, AFileNamedLikeTheWorkFolderIsLeftAlone) {
    // A plain file at the work folder's path is not treated as staged downloads: its contents stay
    // as they were.
    Put("Data/_NetDownloadData", Bytes("not a folder"));
    ApplyStagedDownloads();
    EXPECT_EQ(Get("Data/_NetDownloadData"), "not a folder");
}

}  // namespace
