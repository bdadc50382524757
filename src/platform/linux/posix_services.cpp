/*
 * Linux and POSIX forms of the platform services: a monotonic clock, pages reserved and committed
 * with mmap and mprotect, a file system over raw descriptors, dlopen libraries, and a few process
 * and folder queries. Each path first passes through NativePathFor, which turns backslashes into
 * slashes and refuses one of PATH_MAX or more characters or one whose copy cannot be allocated, so
 * such a call fails by its return value rather than by a throw. Pages follow Reserve, then Commit
 * before use, Decommit to hand memory back while keeping the range, and Release to unmap it.
 * NativeServices hands out one static instance of each service for the life of the process.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Set either by clang's feature test or by GCC's macro; either way the page calls below then
// register and unregister their ranges with LeakSanitizer.
#define TARQ_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARQ_LEAK_CHECKED 1
#endif
#ifdef TARQ_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/command_line.h"
#include "platform/linux/iconv_code_pages.h"
#include "platform/linux/native.h"
#include "platform/linux/no_com.h"

// alloc-ok-file: the file service's own copies are caught or bounded by PATH_MAX above; what stays is of the system's
// making (folders of PATH_MAX at most, the environment's folders) or the program's own command line

namespace Platform::Native {

namespace {

// Both separators are accepted; the file system wants "/".
std::string ToNativePath(std::string_view path) {
    // The copy may throw bad_alloc, which NativePathFor catches; for example "a\b/c" becomes
    // "a/b/c".
    std::string native(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

// A path for a call of the system: false, with no copy made, for one longer than any the
// system takes, or when the memory for the copy cannot be had.
bool NativePathFor(std::string_view path, std::string& native) noexcept {
    // A path of PATH_MAX characters leaves no room for the terminating null the system calls need.
    if (path.size() >= PATH_MAX) return false;
    try {
        native = ToNativePath(path);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Owns the descriptor and closes it when destroyed; Read, ReadAt and Write loop until every byte
// is moved, retrying calls cut short by a signal.
class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    // Returns fewer than the bytes asked for only at end of file: asking 100 with 30 left gives 30
    // once the next read returns 0. An error returns -1 even after a partial read.
    int64_t Read(void* buffer, int64_t bytes) override {
        if (bytes < 0) return -1;
        int64_t done = 0;
        while (done < bytes) {
            ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, size_t(bytes - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += n;
        }
        return done;
    }
    // pread takes the position explicitly as offset plus done, so the descriptor's own position,
    // used by Read, Write and Seek, is left where it was.
    int64_t ReadAt(void* buffer, int64_t bytes, int64_t offset) override {
        if (bytes < 0 || offset < 0) return -1;
        int64_t done = 0;
        while (done < bytes) {
            ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size_t(bytes - done), off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += n;
        }
        return done;
    }
    int64_t Write(const void* buffer, int64_t bytes) override {
        if (bytes < 0) return -1;
        int64_t done = 0;
        while (done < bytes) {
            ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, size_t(bytes - done));
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as a failure, so the loop cannot spin forever without
            // progress.
            if (n <= 0) return -1;
            done += n;
        }
        return done;
    }
    int64_t Seek(int64_t offset, SeekFrom from) override {
        // Any value other than Begin or Current is taken as the end.
        const int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
        return ::lseek(fd_, off_t(offset), whence);
    }
    int64_t Tell() override { return ::lseek(fd_, 0, SEEK_CUR); }
    int64_t Size() override {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
    }
    // fsync reports EINVAL for descriptors that do not support syncing, such as pipes; that case
    // counts as a successful flush.
    bool Flush() override { return ::fsync(fd_) == 0 || errno == EINVAL; }

private:
    int fd_;
};

void FillInfo(const struct stat& st, FileInfo& info) {
    info.isDirectory = S_ISDIR(st.st_mode);
    // A folder's size is reported as 0, and the time has whole-second resolution.
    info.size = info.isDirectory ? 0 : int64_t(st.st_size);
    info.modifiedUnixSeconds = int64_t(st.st_mtime);
}

}  // namespace

// ---- clock

uint64_t PosixClock::Counter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds since an unspecified start: 2 s and 500 ns give 2000000500.
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint32_t PosixClock::TickMs() {
    // Truncating to 32 bits wraps the millisecond count about every 49.7 days, so callers must
    // compare ticks by difference.
    return uint32_t(Counter() / 1000000u);
}

void PosixClock::SleepMs(uint32_t ms) {
    SleepUs(ms * 1000u);
}

void PosixClock::SleepUs(uint32_t us) {
    // Split into seconds and nanoseconds: 1500000 us gives {1, 500000000}. nanosleep writes the
    // time still left back into ts, so a sleep broken by a signal resumes for the rest only.
    timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- pages

size_t PosixPages::PageSize() {
    return size_t(sysconf(_SC_PAGESIZE));
}

void* PosixPages::Reserve(size_t bytes) {
    // Address space only: PROT_NONE with MAP_NORESERVE charges no swap, and touching the range
    // before Commit faults.
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef TARQ_LEAK_CHECKED
    // The layer's heap lives in these pages: the leak check must read them for the pointers
    // they hold (it reads only the parts mapped readable).
    __lsan_register_root_region(p, bytes);
#endif
    return p;
}

bool PosixPages::Commit(void* address, size_t bytes) {
    // mprotect needs a page-aligned address, so callers pass ranges on page boundaries inside a
    // reserved range.
    return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool PosixPages::Decommit(void* address, size_t bytes) {
    // Fresh anonymous pages in place of the old ones: the memory goes back and reads as zero.
    void* p = mmap(address, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return p != MAP_FAILED;
}

bool PosixPages::Release(void* address, size_t bytes) {
#ifdef TARQ_LEAK_CHECKED
    // LeakSanitizer expects exactly the address and size Reserve registered, so Release is meant
    // for whole reserved ranges.
    __lsan_unregister_root_region(address, bytes);
#endif
    return munmap(address, bytes) == 0;
}

// ---- files

std::unique_ptr<File> PosixFileSystem::Open(std::string_view path, OpenMode mode) {
    // O_CLOEXEC keeps the descriptor from passing into programs started with posix_spawn, as
    // StartProgramAgain does.
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::Read: flags |= O_RDONLY; break;
        // Write creates and truncates; ReadWrite opens only an existing file; Append creates but
        // keeps the contents.
        case OpenMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case OpenMode::ReadWrite: flags |= O_RDWR; break;
        case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    std::string native;
    if (!NativePathFor(path, native)) return nullptr;
    // The 0644 mode applies only when O_CREAT makes a new file, and the process umask still clears
    // bits from it.
    int fd = ::open(native.c_str(), flags, 0644);
    if (fd < 0) return nullptr;
    struct stat st;
    // A folder can be opened read-only without error, so it is refused here; the descriptor is
    // closed on each path that returns no file.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // With nothrow new, a failed allocation leaves no object owning the descriptor, so it is
    // closed here.
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd));
    if (!file) ::close(fd);
    return file;
}

int64_t PosixFileSystem::FreeBytes(std::string_view folder) {
    std::string native;
    if (!NativePathFor(folder, native)) return -1;
    struct statvfs volume;
    if (::statvfs(native.c_str(), &volume) != 0) return -1;
    // f_bavail counts blocks free to unprivileged users in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes. The result is clamped to INT64_MAX.
    const uint64_t bytes = uint64_t(volume.f_bavail) * uint64_t(volume.f_frsize);
    return bytes > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(bytes);
}

bool PosixFileSystem::Stat(std::string_view path, FileInfo& info) {
    std::string native;
    if (!NativePathFor(path, native)) return false;
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return false;
    // The name is the last component: "/tmp/a/b.txt" gives "b.txt" and a path with no slash is
    // kept whole, while "dir/" gives an empty name.
    size_t slash = native.find_last_of('/');
    native.erase(0, slash == std::string::npos ? 0 : slash + 1);
    info.name.swap(native);
    FillInfo(st, info);
    return true;
}

// The entries of a folder are as many as it holds: a list that cannot be had fails the call.
bool PosixFileSystem::List(std::string_view folder, std::vector<FileInfo>& entries) {
    // Names are read first and then each is stat'ed; an entry removed in between is skipped.
    // Entries are appended to what the vector already holds.
    std::vector<std::string> names;
    if (!PosixFileSystem::ListNames(folder, names)) return false;
    std::string native;
    if (!NativePathFor(folder, native)) return false;
    try {
        // An empty folder means the current one.
        if (native.empty()) native = ".";
        for (std::string& name : names) {
            struct stat st;
            // Building the joined path can throw bad_alloc; entries pushed before the failure stay
            // in the vector.
            if (::stat((native + "/" + name).c_str(), &st) != 0) continue;
            FileInfo info;
            info.name = std::move(name);
            FillInfo(st, info);
            entries.push_back(std::move(info));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Appends names in readdir's order, leaving out "." and ".."; the directory is closed on both the
// normal and the out-of-memory path.
bool PosixFileSystem::ListNames(std::string_view folder, std::vector<std::string>& names) {
    std::string native;
    if (!NativePathFor(folder, native)) return false;
    if (native.empty()) native = ".";
    DIR* dir = ::opendir(native.c_str());
    if (!dir) return false;
    bool listed = true;
    try {
        while (dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
    } catch (const std::bad_alloc&) {
        listed = false;
    }
    ::closedir(dir);
    return listed;
}

bool PosixFileSystem::CreateDirectory(std::string_view path) {
    std::string native;
    // Fails if anything already exists at the path; 0755 is reduced by the umask.
    return NativePathFor(path, native) && ::mkdir(native.c_str(), 0755) == 0;
}

bool PosixFileSystem::RemoveFile(std::string_view path) {
    std::string native;
    return NativePathFor(path, native) && ::unlink(native.c_str()) == 0;
}

bool PosixFileSystem::RemoveDirectory(std::string_view path) {
    std::string native;
    return NativePathFor(path, native) && ::rmdir(native.c_str()) == 0;
}

bool PosixFileSystem::Rename(std::string_view from, std::string_view to) {
    // Windows refuses to rename onto an existing file; keep that behaviour here.
    std::string a, b;
    if (!NativePathFor(from, a) || !NativePathFor(to, b)) return false;
    struct stat st;
    // lstat also catches a dangling symbolic link at the target, so that too blocks the rename.
    if (::lstat(b.c_str(), &st) == 0) return false;
    return ::rename(a.c_str(), b.c_str()) == 0;
}

bool PosixFileSystem::Replace(std::string_view from, std::string_view to) {
    std::string a, b;
    // rename overwrites an existing target in one step but fails with EXDEV when the two paths are
    // on different file systems.
    return NativePathFor(from, a) && NativePathFor(to, b) && ::rename(a.c_str(), b.c_str()) == 0;
}

// systemError receives the errno of the first failure, or 0 on success; a failure after the target
// is opened leaves the partly written target in place.
bool PosixFileSystem::CopyOver(std::string_view from, std::string_view to, int& systemError) {
    systemError = 0;
    std::string sourcePath, native;
    if (!NativePathFor(from, sourcePath) || !NativePathFor(to, native)) {
        // Tells which way NativePathFor failed: an overlong path gives ENAMETOOLONG, otherwise the
        // copy could not be allocated.
        systemError = from.size() >= PATH_MAX || to.size() >= PATH_MAX ? ENAMETOOLONG : ENOMEM;
        return false;
    }
    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        systemError = errno;
        return false;
    }
    struct stat source, target;
    const bool statted = ::fstat(in, &source) == 0;
    if (!statted || S_ISDIR(source.st_mode)) {
        systemError = statted ? EISDIR : errno;
        ::close(in);
        return false;
    }
    // Opening the file itself for writing would empty it before a byte is read: a copy onto
    // itself fails as a file in use does, and the file stays whole.
    if (::stat(native.c_str(), &target) == 0 && target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
        systemError = EBUSY;
        ::close(in);
        return false;
    }
    const int out = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        systemError = errno;
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);  // alloc-ok: one fixed piece
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            systemError = errno;
            ok = false;
        }
        // Zero marks end of file; a negative count, its error already recorded, also ends the
        // loop.
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A zero-byte write sets no errno, so EIO stands in as its error.
                systemError = w < 0 ? errno : EIO;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // close can report a delayed write error, which becomes the result only if nothing failed
    // earlier; the source is closed either way.
    if (::close(out) != 0 && ok) {
        systemError = errno;
        ok = false;
    }
    ::close(in);
    return ok;
}

std::string PosixFileSystem::CurrentDirectory() {
    char buffer[PATH_MAX];
    // getcwd fails for a folder whose path does not fit the buffer or that has been removed,
    // giving an empty string.
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool PosixFileSystem::SetCurrentDirectory(std::string_view path) {
    std::string native;
    return NativePathFor(path, native) && ::chdir(native.c_str()) == 0;
}

}  // namespace Platform::Native

namespace Platform {

std::string SystemTemporaryDirectory() {
    const char* dir = ::getenv("TMPDIR");
    // TMPDIR when set and non-empty, else /tmp; trailing slashes are trimmed but a lone "/" is
    // kept.
    std::string path = dir && *dir ? dir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The same room as on Windows: the folder, its separator and its end in UTF-16 units.
    size_t units = 2;
    // Continuation bytes add nothing, lead bytes of 0xF0 and above start four-byte sequences that
    // need a surrogate pair, and every other byte is one unit: "/tmp" needs 2 + 4 = 6 units.
    for (const unsigned char c : path) units += (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
    if (units > kTemporaryDirectoryUnits) return {};
    return path;
}

}  // namespace Platform

namespace Platform::Native {

std::string PosixFileSystem::ExecutableDirectory() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so its length n bounds the copy; if it fails, the current
    // folder stands in.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return CurrentDirectory();
    std::string path(buffer, size_t(n));
    size_t slash = path.find_last_of('/');
    // "/opt/app/bin/game" gives "/opt/app/bin"; a program at the root, such as "/game", gives "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// ---- libraries

DynamicLibraryService::Library DlLibraries::Load(std::string_view path) {
    std::string native;
    // RTLD_NOW resolves every symbol at load, so a missing one fails here instead of at its first
    // call; RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    return NativePathFor(path, native) ? ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* DlLibraries::Symbol(Library library, const char* name) {
    return library ? ::dlsym(library, name) : nullptr;
}

void DlLibraries::Unload(Library library) {
    if (library) ::dlclose(library);
}

std::vector<std::string> DlLibraries::SystemFolders() {
    // The loader's trusted folders, the ones it keeps to even for a privileged program; the
    // environment's LD_LIBRARY_PATH stays out, and so does /usr/local, which Debian lets the
    // staff group write.
#ifdef TARQ_LIBRARY_ARCHITECTURE
    const std::string arch = TARQ_LIBRARY_ARCHITECTURE;
#else
    // With an architecture name A, the list is /lib/A, /usr/lib/A, /lib, /usr/lib in that order;
    // without one, only the last two.
    const std::string arch;
#endif
    std::vector<std::string> folders;
    if (!arch.empty()) {
        folders.push_back("/lib/" + arch);
        folders.push_back("/usr/lib/" + arch);
    }
    folders.push_back("/lib");
    folders.push_back("/usr/lib");
    return folders;
}

// ---- the set

}  // namespace Platform::Native

namespace Platform {

Services NativeServices() {
    // Function-local statics are built once on the first call, with initialization the language
    // makes thread-safe, and live until exit, so every call hands out pointers to the same
    // objects.
    static Native::NoCom com;
    static Native::SdlWindow window;
    static Native::PosixClock clock;
    static Native::PosixThreads threads;
    static Native::PosixPages pages;
    static Native::PosixFileSystem files;
    static Native::DlLibraries libraries;
    static Native::SdlMessageBox messageBox;
    static Native::IconvCodePages codePages;
    static Native::SdlClipboard clipboard;
    static Native::PosixSystemInfo systemInfo;
    static Native::XdgShell shell;
    return Services{&window,         &clock,         &threads,   &pages,      &files,        &libraries, &messageBox,
                    &codePages,      &com,           &clipboard, &systemInfo, NativeAudio(), nullptr,    NativeInput(),
                    NativeDisplay(), NativeGlyphs(), &shell,     NativeHttp()};
}

}  // namespace Platform

namespace Platform {

bool PhysicalMemoryQuery(uint64_t& total, uint64_t& available) {
    const long pages = sysconf(_SC_PHYS_PAGES), free = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot answer; no free pages is allowed, but the page count and
    // size must be positive.
    if (pages <= 0 || free < 0 || size <= 0) return false;
    total = uint64_t(pages) * uint64_t(size);
    available = uint64_t(free) * uint64_t(size);
    return true;
}

}  // namespace Platform

namespace Platform {

uint32_t ProcessIdQuery() {
    return uint32_t(getpid());
}

bool ProcessWorkingSetQuery(uint64_t& bytes) {
    // The second figure of statm is the resident set in pages.
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The buffer is zeroed and filled with at most 127 bytes, so strtoull always meets a
    // terminator.
    char text[128] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    const unsigned long long resident = std::strtoull(end, nullptr, 10);
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    bytes = uint64_t(resident) * uint64_t(page);
    return true;
}

bool DocumentsFolderQuery(std::string& out) {
    // The freedesktop documents folder when the environment names it, else ~/Documents.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg == '/') {
        out = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') return false;
        out = std::string(home) + "/Documents";
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return true;
}

}  // namespace Platform

namespace Platform {

// The arguments come as UTF-8 already; only the quoting of the Windows form is added.
std::string ProcessCommandLine(int argc, char** argv) {
    std::string line;
    // argv[0] is left out; arguments are joined by single spaces, and an empty one or one with
    // whitespace is quoted: {"a b", ""} gives "a b" followed by "".
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i > 1) line += ' ';
        const bool quote = argument.empty() || argument.find_first_of(" \t\r\n\v\f") != std::string::npos;
        line += quote ? '"' + argument + '"' : argument;
    }
    return line;
}

namespace {

// The Windows form split as the C run-time splits it, without its backslash rules: blanks
// separate arguments outside double quotes.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    // Only space and tab separate, and quotes toggle grouping: x "a b" "" splits into x, a b and
    // an empty argument, which any keeps.
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, any = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) arguments.push_back(current);
    return arguments;
}

}  // namespace

bool StartProgramAgain(const std::string& commandLine) {
    // The zeroed array, one byte longer than readlink may fill, leaves the path terminated for
    // posix_spawn.
    char exe[PATH_MAX + 1] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
    if (n <= 0) return false;
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    // The program's own path becomes argv[0] of the new process.
    arguments.insert(arguments.begin(), std::string(exe, size_t(n)));
    std::vector<char*> argv;
    // The pointers reach into the strings of arguments, which stays in scope until the spawn is
    // done.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // The child is not waited for: true means only that the process was started, with this
    // process's environment.
    return posix_spawn(&child, exe, nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace Platform
