/*
 * Passes every FileSystemService call straight to an inner service, so a test can derive from it
 * and override only the calls it wants to count, fail or change. The inner service is held by
 * reference, not owned, and must outlive the wrapper. Each method returns the inner answer
 * unchanged, with the inner service filling the same out-parameters.
 */
#pragma once
// A file system that hands every call to another one: a test overrides the calls it counts
// or changes.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace TestSupport {

// Not final, so a test class can derive from it and reach the wrapped service through the
// protected inner_.
class ForwardingFiles : public Platform::FileSystemService {
public:
    // Only a reference is stored, so construction does no work of its own.
    explicit ForwardingFiles(Platform::FileSystemService& inner) : inner_(inner) {}

    // The returned file object comes from the inner service, so reads and writes on it do not pass
    // back through this wrapper.
    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        return inner_.Open(path, mode);
    }
    bool Stat(std::string_view path, Platform::FileInfo& info) override { return inner_.Stat(path, info); }
    bool List(std::string_view folder, std::vector<Platform::FileInfo>& entries) override {
        return inner_.List(folder, entries);
    }
    bool ListNames(std::string_view folder, std::vector<std::string>& names) override {
        return inner_.ListNames(folder, names);
    }
    bool Find(std::string_view folder, std::string_view pattern, std::vector<Platform::FileInfo>& matches) override {
        return inner_.Find(folder, pattern, matches);
    }
    bool CreateDirectory(std::string_view path) override { return inner_.CreateDirectory(path); }
    bool RemoveFile(std::string_view path) override { return inner_.RemoveFile(path); }
    bool RemoveDirectory(std::string_view path) override { return inner_.RemoveDirectory(path); }
    bool Rename(std::string_view from, std::string_view to) override { return inner_.Rename(from, to); }
    bool Replace(std::string_view from, std::string_view to) override { return inner_.Replace(from, to); }
    // systemError is whatever the inner service sets; the wrapper neither clears nor reads it.
    bool CopyOver(std::string_view from, std::string_view to, int& systemError) override {
        return inner_.CopyOver(from, to, systemError);
    }
    std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
    bool SetCurrentDirectory(std::string_view path) override { return inner_.SetCurrentDirectory(path); }
    std::string ExecutableDirectory() override { return inner_.ExecutableDirectory(); }
    std::string TemporaryDirectory() override { return inner_.TemporaryDirectory(); }
    int64_t FreeBytes(std::string_view folder) override { return inner_.FreeBytes(folder); }
    std::string MatchCase(std::string_view path) override { return inner_.MatchCase(path); }
    bool CurrentDirectoryHasDrive() override { return inner_.CurrentDirectoryHasDrive(); }

protected:
    // Protected so an override can call the original and then change or count its result.
    Platform::FileSystemService& inner_;
};

}  // namespace TestSupport
