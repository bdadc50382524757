#pragma once
// A data-reader test in a game folder of its own: the folder is the current directory, the
// data folder is "Data/" below it, message boxes are recorded, a fatal exit is recorded
// instead of ending the test program, and the layer's file functions read loose files
// or ".tarq" archives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mxlib/file/archive.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/file_access.h"
#include "platform/headless.h"
#include "platform/services.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/data/tile_set.h"
#include "support/archive_writer.h"
#include "support/data_file_writer.h"
#include "support/database_writer.h"
#include "support/temp_folder.h"

namespace DataTestSupport {

inline std::vector<int>& FatalExits() {
    static std::vector<int> codes;
    return codes;
}
inline void RecordFatalExit(int code) {
    FatalExits().push_back(code);
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope_ = std::make_unique<Platform::HeadlessPlatform::Scope>(platform_);
        auto& fs = Platform::Files();
        previousDir_ = fs.CurrentDirectory();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = TestSupport::ScratchFolder() + "/data_test_" + std::to_string(stamp);
        ASSERT_TRUE(fs.CreateDirectory(root));
        ASSERT_TRUE(fs.SetCurrentDirectory(root));
        fs.CreateDirectory("Data");
        fs.CreateDirectory("Data/BasicData");
        MxLib::ArchiveUseSet(1);
        MxLib::FileAccessFuncsSet(nullptr);
        MxLib::ArchiveExtensionSet("tarq");
        MxLib::ArchiveKeyStringSet(nullptr);
        MxLib::ArchiveRealFileFirstSet(0);
        DataFolderPath = "Data/";
        DataLanguageSlot = 1;
        // Japanese, so each report reads as its catalogue key: a key the catalogue lacks
        // would read "<ERROR STRING>".
        MessageLanguageIndex = 0;
        FatalExits().clear();
        SetFatalExitHook(RecordFatalExit);
    }
    void TearDown() override {
        SetFatalExitHook(nullptr);
        SetIntVariableReader(nullptr);
        ResetDataGlobals();
        MessageLanguageIndex = 1;
        MxLib::ArchiveDirTerm();
        MxLib::FileAccessTerm();
        MxLib::ArchiveExtensionSet("");
        // Later suites read unkeyed archives with the built-in settings.
        MxLib::ArchiveKeyStringSet(nullptr);
        MxLib::ArchiveUseSet(1);
        MxLib::ArchiveRealFileFirstSet(0);
        MxLib::FileAccessFuncsSet(nullptr);
        Platform::Files().SetCurrentDirectory(previousDir_);
        TestSupport::RemoveTree(root);
        scope_.reset();
    }
    // Every global the readers fill goes back to its state at start.
    static void ResetDataGlobals() {
        DataReader = Game_DataReader{};
        DataLanguageSlot = 1;
        BasicInfo = Game_BasicInfo();
        LoadedCommonEvents = Game_CommonEventList();
        LoadedTileSets = Game_TileSetList();
        TileSetVersionLevel = 4;
        UserDatabase = Game_Database();
        VariableDatabase = Game_Database();
        SystemDatabase = Game_Database();
        DatabaseKeyByte = 0;
        DatabaseErrorFlag = 0;
        for (int s = 0; s < 3; ++s) {
            DatabaseTypeNameMap[s].clear();
            DatabaseDataNameMaps[s].clear();
            DatabaseFieldNameMaps[s].clear();
        }
    }
    // Writes a file below the game folder.
    static void Put(const std::string& path, const TestSupport::DataBytes& bytes) {
        ASSERT_TRUE(TestSupport::WriteWholeFile(path, bytes.data(), bytes.size())) << path;
    }
    // name + ".dat" and name + ".project".
    static void PutDatabase(const std::string& name, const TestSupport::DatabaseRecipe& recipe,
                            const TestSupport::DataWrap& wrap = {}) {
        const auto files = TestSupport::BuildDatabase(recipe, wrap);
        Put(name + ".dat", files.dat);
        Put(name + ".project", files.project);
    }
    static std::string Get(const std::string& path) {
        auto file = Platform::Files().Open(path, Platform::OpenMode::Read);
        if (!file) return "<missing>";
        std::string bytes(size_t(file->Size()), '\0');
        file->Read(bytes.data(), int64_t(bytes.size()));
        return bytes;
    }
    static bool Exists(const std::string& path) {
        Platform::FileInfo info;
        return Platform::Files().Stat(path, info);
    }
    const std::vector<Platform::HeadlessMessageBox::Shown>& Boxes() const { return platform_.messageBox.ShownBoxes(); }
    // The headless platform the test runs over (its clock, its sound sink).
    Platform::HeadlessPlatform& Headless() { return platform_; }
    std::string root;

private:
    Platform::HeadlessPlatform platform_;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope_;
    std::string previousDir_;
};

}  // namespace DataTestSupport
