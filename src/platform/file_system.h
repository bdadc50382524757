#pragma once
// File system. Paths are UTF-8; "\\" and "/" both separate folders.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class OpenMode {
    Read,       // existing file, read only
    Write,      // create or truncate, write only
    ReadWrite,  // existing file, read and write
    Append,     // create if missing, writes go to the end
};

enum class SeekFrom { Begin, Current, End };

// The system's folder for temporary files, without a trailing separator; empty when the
// system names none, or one longer than kTemporaryDirectoryUnits UTF-16 units allow.
constexpr size_t kTemporaryDirectoryUnits = 1536;
std::string SystemTemporaryDirectory();

// Whether a file name (UTF-8) matches a search pattern as Windows searches match: "*" any
// run of characters; "?" one character, or none before a "." or at the end ("file?.txt"
// finds "file.txt"); "*" before a "." stops at the name's last "."; a "." before "*", "?"
// or the end also matches the end of a name without one ("*.*" finds every name, "*."
// those without a "."). ASCII letters match without regard to case.
bool WindowsNameMatches(std::string_view pattern, std::string_view name);

class File {
public:
    virtual ~File() = default;
    // Bytes read or written; -1 on error.
    virtual int64_t Read(void* buffer, int64_t bytes) = 0;
    virtual int64_t Write(const void* buffer, int64_t bytes) = 0;
    // Reads at `offset` without the file's position: several threads may read one file at
    // once. Afterwards the position that Read and Seek use is unspecified. The system files
    // override it; this form seeks and reads, for files that serve one thread.
    virtual int64_t ReadAt(void* buffer, int64_t bytes, int64_t offset);
    // New position, or -1.
    virtual int64_t Seek(int64_t offset, SeekFrom from) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Size() = 0;
    virtual bool Flush() = 0;
};

struct FileInfo {
    std::string name;  // the entry's own name, without its folder
    bool isDirectory = false;
    int64_t size = 0;
    int64_t modifiedUnixSeconds = 0;
};

class FileSystemService {
public:
    virtual ~FileSystemService() = default;
    // Null when the file cannot be opened in that mode.
    virtual std::unique_ptr<File> Open(std::string_view path, OpenMode mode) = 0;
    virtual bool Stat(std::string_view path, FileInfo& info) = 0;
    // Entries of a folder, without "." and ".."; false when it cannot be read.
    virtual bool List(std::string_view folder, std::vector<FileInfo>& entries) = 0;

    // The system's search: the entries of `folder` whose names match `pattern` by the
    // Windows rules (WindowsNameMatches), "." and ".." among them, in the system's order;
    // false when the folder cannot be read or nothing matches. This form lists the folder,
    // "." and ".." first; the Windows service asks the system's own search.
    virtual bool Find(std::string_view folder, std::string_view pattern, std::vector<FileInfo>& matches);
    virtual bool CreateDirectory(std::string_view path) = 0;
    virtual bool RemoveFile(std::string_view path) = 0;
    virtual bool RemoveDirectory(std::string_view path) = 0;
    // Fails when the target exists.
    virtual bool Rename(std::string_view from, std::string_view to) = 0;
    // Moves `from` over `to` in one step, replacing a file that stands there: a reader sees
    // the old file or the new one, never a part of either.
    virtual bool Replace(std::string_view from, std::string_view to) = 0;
    virtual std::string CurrentDirectory() = 0;
    virtual bool SetCurrentDirectory(std::string_view path) = 0;
    // Folder of the running executable, ending without a separator.
    virtual std::string ExecutableDirectory() = 0;

    // The names of a folder's entries without their details (cheaper than List where the
    // system gives names alone); false when the folder cannot be listed.
    virtual bool ListNames(std::string_view folder, std::vector<std::string>& names);

    // Copies the file `from` over `to`, replacing a file that stands there, as the system's
    // own copy does. False when `from` cannot be read, `to` cannot be written, or both name
    // the same file, which then stays as it was; `systemError` is then the system's code for
    // the failure (0 where it gave none). This form copies through Open; the system file
    // services give their own.
    virtual bool CopyOver(std::string_view from, std::string_view to, int& systemError);

    // Where temporary files go.
    virtual std::string TemporaryDirectory() { return SystemTemporaryDirectory(); }

    // Bytes the process may still write on the volume that holds `folder`; -1 when the
    // system does not tell.
    virtual int64_t FreeBytes(std::string_view folder) { return -1; }

    // Whether the current folder can begin with a drive ("C:"): where it cannot, a path from
    // the root is full without asking for the current folder.
    virtual bool CurrentDirectoryHasDrive() { return true; }

    // `path` with each component replaced by the existing entry whose name equals it with
    // ASCII letters compared without regard to case, as Windows names them; components that
    // match nothing stay as given, and separators come back as "/". Game data names files
    // in any case; a case-sensitive file system needs this to find them.
    virtual std::string MatchCase(std::string_view path);
};

}  // namespace Platform
