#pragma once
// Shared by the fuzz targets of the game-data readers: a folder of their own as the
// current directory (removed at exit), silent message boxes, no process exit on a failed
// checksum, and the input written as the file the reader opens.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "mxlib/file/file_access.h"
#include "platform/services.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/neighbour_services.h"
#include "support/forwarding_files.h"

namespace DataFuzz {

class SilentMessageBox final : public Platform::MessageBoxService {
public:
    void Show(std::string_view, std::string_view, Platform::MessageBoxKind) override {}
    bool AskYesNo(std::string_view, std::string_view, uintptr_t) override { return false; }
};

inline void IgnoreFatalExit(int) {}

// The player's own folder is the fuzz folder too: what the game writes beside the player (a
// download's temporary file, say) goes when the folder goes.
class FolderAsPlayerFolder final : public TestSupport::ForwardingFiles {
public:
    FolderAsPlayerFolder(Platform::FileSystemService& inner, std::string folder)
        : ForwardingFiles(inner), folder_(std::move(folder)) {}
    std::string ExecutableDirectory() override { return folder_; }

private:
    std::string folder_;
};

// The folder the process started in, taken before anything changes it.
inline const std::string& StartFolder() {
    static const std::string start = std::filesystem::current_path().string();
    return start;
}

// libFuzzer names its own files (corpus folders, new inputs, crash and time-out files)
// relative to the folder it started in, but it reads and writes them while the readers run
// inside their own folder: relative paths among the arguments are made absolute, and the
// artifacts go to the starting folder unless a prefix is given.
inline void AbsoluteArguments(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    const std::string& start = StartFolder();
    auto absolute = [&](const std::string& path) { return path.empty() || path[0] == '/' ? path : start + "/" + path; };
    bool artifactPrefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && !arg.empty() && arg[0] != '-') arg = absolute(arg);
        for (const std::string flag :
             {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir=", "-merge_control_file="}) {
            if (i == 0 || !arg.starts_with(flag)) continue;
            arg = flag + absolute(arg.substr(flag.size()));
            artifactPrefix = artifactPrefix || flag == "-artifact_prefix=";
        }
        args.push_back(arg);
    }
    if (!artifactPrefix) args.push_back("-artifact_prefix=" + start + "/");
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argc = int(args.size());
    *argv = pointers.data();
}

// Sets everything up once; returns the folder.
inline const std::string& Folder() {
    static const std::string folder = [] {
        static SilentMessageBox silent;
        Platform::Services services = Platform::NativeServices();
        services.messageBox = &silent;
        services.shell = nullptr;  // a fuzz input never starts a browser
        services.http = nullptr;   // nor reaches the network: a download fails at once
        Platform::Install(services);
        auto& fs = Platform::Files();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::string dir = fs.TemporaryDirectory() + "/data_fuzz_" + std::to_string(stamp);
        fs.CreateDirectory(dir);
        static FolderAsPlayerFolder files(fs, dir);
        services.files = &files;
        Platform::Install(services);
        StartFolder();
        fs.SetCurrentDirectory(dir);
        // Every process makes its own folder: it goes when the process ends. The path is kept
        // apart, since this static may be gone before the handler runs.
        static const std::string* const removeAtExit = new std::string(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::current_path(StartFolder(), ignored);
            std::filesystem::remove_all(*removeAtExit, ignored);
        });
        // Direct file access: the readers are under test, not the archive search.
        MxLib::ArchiveUseSet(0);
        SetFatalExitHook(IgnoreFatalExit);
        DataFolderPath = "";
        return dir;
    }();
    return folder;
}

// Starts a run: the error log of the last one is dropped, so it never grows.
inline void BeginRun() {
    Folder();
    Platform::Files().RemoveFile("Game_ErrorLog.txt");
}

// Writes the input as `name` in the folder; what the last run left is dropped.
inline void PutFile(const char* name, const uint8_t* data, size_t size) {
    BeginRun();
    auto& fs = Platform::Files();
    // A failed checksum moves the file aside; keep its first new name free.
    fs.RemoveFile(std::string(name) + ".broken");
    if (auto file = fs.Open(name, Platform::OpenMode::Write)) file->Write(data, int64_t(size));
}

}  // namespace DataFuzz

// Each fuzz program that runs the readers in their folder includes this header once.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    DataFuzz::AbsoluteArguments(argc, argv);
    return 0;
}
