#include "support/temp_folder.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/services.h"

namespace TestSupport {

std::string ScratchFolder() {
    // A test process's own folder in it, which its children (a death test's, say) inherit, so
    // that what they leave goes with the process's folder.
    if (const char* own = std::getenv(kProcessFolderVariable); own && *own) return own;
    std::string program = Platform::Files().ExecutableDirectory();
    while (!program.empty() && (program.back() == '/' || program.back() == '\\')) program.pop_back();
    const size_t cut = program.find_last_of("/\\");
    const std::string folder = (cut == std::string::npos ? program : program.substr(0, cut)) + "/test-scratch";
    Platform::Files().CreateDirectory(folder);  // fails when it is there already
    return folder;
}

void SetProcessFolderVariable(const std::string& folder) {
#ifdef _WIN32
    // The C runtime's copy and the process's own, which children started by the system see;
    // an empty value removes it.
    _putenv((std::string(kProcessFolderVariable) + "=" + folder).c_str());
#else
    if (folder.empty())
        unsetenv(kProcessFolderVariable);
    else
        setenv(kProcessFolderVariable, folder.c_str(), 1);
#endif
}

std::string MakeTempFolder(const std::string& prefix) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string folder = ScratchFolder() + "/" + prefix + std::to_string(stamp);
    return Platform::Files().CreateDirectory(folder) ? folder : std::string();
}

void RemoveTree(const std::string& folder) {
    std::vector<Platform::FileInfo> entries;
    Platform::Files().List(folder, entries);
    for (const auto& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        if (entry.isDirectory)
            RemoveTree(path);
        else
            Platform::Files().RemoveFile(path);
    }
    Platform::Files().RemoveDirectory(folder);
}

bool WriteWholeFile(const std::string& path, const void* bytes, size_t size) {
    auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
    return file && file->Write(bytes, int64_t(size)) == int64_t(size);
}

std::string ReadWholeFile(const std::string& path) {
    auto file = Platform::Files().Open(path, Platform::OpenMode::Read);
    if (!file) return "";
    std::string bytes(size_t(file->Size()), '\0');
    file->Read(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

bool PathExists(const std::string& path) {
    Platform::FileInfo info;
    return Platform::Files().Stat(path, info);
}

}  // namespace TestSupport
