#pragma once
// The documents folder of a game named "Pic Game", with its "My Games" folders made, for as
// long as the object lives: the "<<MYGAMES>>" paths of the runtime's loaders point there.
#include <string>
#include <vector>

#include "platform/services.h"
#include "runtime/data/basic_info.h"
#include "support/documents_folder_info.h"
#include "support/temp_folder.h"

namespace TestSupport {

struct DocumentsFolder {
    explicit DocumentsFolder(const char* stem) : folder(TestSupport::MakeTempFolder(stem)) {
        info.folder = folder;
        Platform::Services services = previous;
        services.systemInfo = &info;
        Platform::Install(services);
        BasicInfo.stringSettings = {"Pic Game"};
        Platform::Files().CreateDirectory(folder + "/My Games");
        Platform::Files().CreateDirectory(folder + "/My Games/Pic Game");
    }
    ~DocumentsFolder() {
        BasicInfo.stringSettings = keptSettings;
        Platform::Install(previous);
        TestSupport::RemoveTree(folder);
    }
    DocumentsFolder(const DocumentsFolder&) = delete;
    DocumentsFolder& operator=(const DocumentsFolder&) = delete;

    const std::string folder;
    TestSupport::FixedDocumentsInfo info;
    const Platform::Services previous = Platform::Installed();
    const std::vector<std::string> keptSettings = BasicInfo.stringSettings;
};

}  // namespace TestSupport
