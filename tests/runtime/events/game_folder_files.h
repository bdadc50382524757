#pragma once
// Event-command tests whose paths are relative to the game folder: the file system as it
// is, with the test's folder standing in for the executable's.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/services.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/shell/global_objects.h"
#include "support/documents_folder_info.h"
#include "support/temp_folder.h"

namespace EventTestSupport {

// The game folder that paths of the commands stand in, and the working folder they leave
// behind.
class GameFolderFiles final : public Platform::FileSystemService {
public:
    GameFolderFiles(Platform::FileSystemService& real, std::string folder) : real_(real), folder_(std::move(folder)) {}
    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        return real_.Open(path, mode);
    }
    bool Stat(std::string_view path, Platform::FileInfo& info) override { return real_.Stat(path, info); }
    bool List(std::string_view folder, std::vector<Platform::FileInfo>& entries) override {
        return real_.List(folder, entries);
    }
    bool CreateDirectory(std::string_view path) override { return real_.CreateDirectory(path); }
    bool RemoveFile(std::string_view path) override { return real_.RemoveFile(path); }
    bool RemoveDirectory(std::string_view path) override { return real_.RemoveDirectory(path); }
    bool Rename(std::string_view from, std::string_view to) override { return real_.Rename(from, to); }
    bool Replace(std::string_view from, std::string_view to) override { return real_.Replace(from, to); }
    std::string CurrentDirectory() override { return real_.CurrentDirectory(); }
    bool SetCurrentDirectory(std::string_view path) override { return real_.SetCurrentDirectory(path); }
    std::string ExecutableDirectory() override { return folder_; }
    std::string TemporaryDirectory() override { return real_.TemporaryDirectory(); }
    std::string MatchCase(std::string_view path) override { return real_.MatchCase(path); }

private:
    Platform::FileSystemService& real_;
    std::string folder_;
};

// An event test in the game "Files Game" whose folder is the test's folder, with a
// documents folder of its own for "<<MYGAMES>>" paths; `gameFolder_` is the game's folder
// below it. The working folder, the platform's services and the test-play flag come back.
class GameFolderEventTest : public EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        basic.stringSettings = {"Files Game"};
        previousDir_ = Platform::Files().CurrentDirectory();
        documents_ = TestSupport::MakeTempFolder("game_folder_docs");
        info_.folder = documents_;
        previous_ = Platform::Installed();
        Platform::Services services = previous_;
        services.systemInfo = &info_;
        files_ = std::make_unique<GameFolderFiles>(*previous_.files, root);
        services.files = files_.get();
        Platform::Install(services);
        gameFolder_ = documents_ + "/My Games/Files Game/";
    }
    void TearDown() override {
        Platform::Install(previous_);
        Platform::Files().SetCurrentDirectory(previousDir_);
        TestSupport::RemoveTree(documents_);
        // Something still open or still being written keeps the folder.
        EXPECT_FALSE(TestSupport::PathExists(documents_)) << documents_;
        TestPlayFlag = 0;
        EventHostTest::TearDown();
    }
    bool Exists(const std::string& path) {
        Platform::FileInfo info;
        return Platform::Files().Stat(path, info);
    }

    std::string previousDir_, documents_, gameFolder_;
    TestSupport::FixedDocumentsInfo info_;
    Platform::Services previous_;
    std::unique_ptr<GameFolderFiles> files_;
};

}  // namespace EventTestSupport
