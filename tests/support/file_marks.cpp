/*
 * Reads and sets the hidden and system marks of files through Win32 attributes, and while a
 * HiddenFileReplaceRule lives, swaps CreateFileW through WinApiEntrySwap for a wrapper that
 * refuses to recreate or truncate a marked file unless the creation flags carry the same marks.
 * The wrapper and the rule share the saved entry and the refusal counter as file-scope globals, so
 * one rule at a time is expected. Off Windows the marks can be neither set nor read and the rule
 * does nothing.
 */
#include "support/file_marks.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "support/win_api_swap.h"
#endif

namespace TestSupport {

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& utf8) {
    // The first call measures the length including the terminating zero and the second fills it;
    // the resize drops that zero. A path that cannot be converted gives an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
    out.resize(size_t(n - 1));
    return out;
}

}  // namespace

bool FileMarksSet(const std::string& path, unsigned marks) {
    const DWORD attributes = (marks & kFileHidden ? FILE_ATTRIBUTE_HIDDEN : 0) |
                             (marks & kFileSystem ? FILE_ATTRIBUTE_SYSTEM : 0);
    // An empty mark set becomes FILE_ATTRIBUTE_NORMAL, which clears both marks; the attributes are
    // replaced as a whole, not merged.
    return SetFileAttributesW(Wide(path).c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
}

unsigned FileMarks(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    // ~0u tells a missing or unreadable file apart from 0, a file with no marks.
    if (attributes == INVALID_FILE_ATTRIBUTES) return ~0u;
    return (attributes & FILE_ATTRIBUTE_HIDDEN ? kFileHidden : 0) | (attributes & FILE_ATTRIBUTE_SYSTEM ? kFileSystem : 0);
}

namespace {

using CreateFileWFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
CreateFileWFunction g_createFile = nullptr;
int g_refusals = 0;

HANDLE WINAPI CreateFileKeepingMarks(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE templateFile) {
    const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD existing = GetFileAttributesW(name);
    // Only CREATE_ALWAYS and TRUNCATE_EXISTING replace contents, and a mark counts only when the
    // flags lack it: a hidden file opened with FILE_ATTRIBUTE_HIDDEN passes, a hidden and system
    // file opened with only that flag is refused.
    if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && existing != INVALID_FILE_ATTRIBUTES &&
        (existing & marks & ~flags) != 0) {
        ++g_refusals;
        // The caller sees ERROR_ACCESS_DENIED from GetLastError, as from a refused create.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return g_createFile(name, access, share, security, disposition, flags, templateFile);
}

}  // namespace

HiddenFileReplaceRule::HiddenFileReplaceRule() {
    // The counter restarts here, so Refusals counts only creates since this rule was made.
    g_refusals = 0;
    void* was = WinApiEntrySwap("CreateFileW", reinterpret_cast<void*>(&CreateFileKeepingMarks));
    g_createFile = reinterpret_cast<CreateFileWFunction>(was);
    // A null saved entry means no swap took place, and the destructor must then leave CreateFileW
    // alone.
    installed_ = was != nullptr;
}

HiddenFileReplaceRule::~HiddenFileReplaceRule() {
    // The saved entry goes back only when the constructor's swap took place.
    if (installed_) WinApiEntrySwap("CreateFileW", reinterpret_cast<void*>(g_createFile));
}

int HiddenFileReplaceRule::Refusals() const {
    return g_refusals;
}
#else
HiddenFileReplaceRule::HiddenFileReplaceRule() = default;
HiddenFileReplaceRule::~HiddenFileReplaceRule() = default;

int HiddenFileReplaceRule::Refusals() const {
    return 0;
}

bool FileMarksSet(const std::string&, unsigned) {
    return false;
}

unsigned FileMarks(const std::string&) {
    return ~0u;
}
#endif

}  // namespace TestSupport
