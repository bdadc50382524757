#pragma once
// Folders and files for tests, through the installed file-system service.
#include <string>

namespace TestSupport {

// The folder for what tests write: "test-scratch" beside the test program's folder (made when
// missing), which each test run empties first, so that what a process could not remove (a
// crash) goes with the next run rather than piling up beside the program. A test program sets
// kProcessFolderVariable to a folder of its own in it, which is then the scratch folder of the
// process and of the processes it starts, and which it removes at its end.
std::string ScratchFolder();
inline constexpr const char* kProcessFolderVariable = "TARQ_TEST_PROCESS_FOLDER";
// Sets or (with an empty value) clears that variable for this process and its children.
void SetProcessFolderVariable(const std::string& folder);
// Makes a new folder in the scratch folder, named from the prefix and the clock.
std::string MakeTempFolder(const std::string& prefix);
// Removes a folder with everything in it.
void RemoveTree(const std::string& folder);
// Writes the whole file; false when it cannot.
bool WriteWholeFile(const std::string& path, const void* bytes, size_t size);
inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    return WriteWholeFile(path, bytes.data(), bytes.size());
}
// The whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Whether a file or folder of that name exists.
bool PathExists(const std::string& path);

}  // namespace TestSupport
