#pragma once
// Shared by the fuzz targets of the game-data readers: a folder of their own as the
// current directory, silent message boxes, no process exit on a failed checksum, and the
// input written as the file the reader opens.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "mxlib/file/file_access.h"
#include "platform/services.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/neighbour_services.h"

namespace DataFuzz {

class SilentMessageBox final : public Platform::MessageBoxService {
public:
    void Show(std::string_view, std::string_view, Platform::MessageBoxKind) override {}
};

inline void IgnoreFatalExit(int) {}

// Sets everything up once; returns the folder.
inline const std::string& Folder() {
    static const std::string folder = [] {
        static SilentMessageBox silent;
        Platform::Services services = Platform::NativeServices();
        services.messageBox = &silent;
        Platform::Install(services);
        auto& fs = Platform::Files();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::string dir = fs.TemporaryDirectory() + "/data_fuzz_" + std::to_string(stamp);
        fs.CreateDirectory(dir);
        fs.SetCurrentDirectory(dir);
        // Direct file access: the readers are under test, not the archive search.
        MxLib::ArchiveUseSet(0);
        SetFatalExitHook(IgnoreFatalExit);
        DataFolderPath = "";
        return dir;
    }();
    return folder;
}

// Writes the input as `name` in the folder; what the last run left is dropped.
inline void PutFile(const char* name, const uint8_t* data, size_t size) {
    Folder();
    auto& fs = Platform::Files();
    fs.RemoveFile("Game_ErrorLog.txt");
    // A failed checksum moves the file aside; keep its first new name free.
    fs.RemoveFile(std::string(name) + ".broken");
    if (auto file = fs.Open(name, Platform::OpenMode::Write)) file->Write(data, int64_t(size));
}

}  // namespace DataFuzz
