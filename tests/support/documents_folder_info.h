#pragma once
// A system-information service that reports a documents folder of the test's choosing
// (none while the folder is empty), for the "<<MYGAMES>>" paths.
#include <string>

#include "platform/system_info.h"

namespace TestSupport {

class FixedDocumentsInfo final : public Platform::SystemInfoService {
public:
    bool OsVersion(Platform::OsVersionRaw&) override { return false; }
    int LogicalProcessorCount() override { return 1; }
    int DisplayDpi() override { return 96; }
    bool DocumentsFolder(std::string& out) override {
        out = folder;
        return !folder.empty();
    }
    std::string folder;
};

}  // namespace TestSupport
