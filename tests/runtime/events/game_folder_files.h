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
#include "support/forwarding_files.h"
#include "support/temp_folder.h"

namespace EventTestSupport {

// The game folder that paths of the commands stand in, and the working folder they leave
// behind.
class GameFolderFiles final : public TestSupport::ForwardingFiles {
public:
    GameFolderFiles(Platform::FileSystemService& real, std::string folder)
        : ForwardingFiles(real), folder_(std::move(folder)) {}
    std::string ExecutableDirectory() override { return folder_; }

private:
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
