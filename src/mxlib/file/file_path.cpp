#include "mxlib/file/file_path.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/code_page_string.h"
#include "mxlib/file/file_access.h"
#include "platform/services.h"

namespace MxLib {

namespace {

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

void CopyBounded(char16_t* destination, size_t bytes, const char16_t* source, size_t units) {
    if (!destination || bytes < sizeof(char16_t)) return;
    const size_t n = std::min(units, bytes / sizeof(char16_t) - 1);
    if (n) std::memcpy(destination, source, n * sizeof(char16_t));
    destination[n] = 0;
}

size_t PathLength(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The drive prefix of a full path ("C:") or the root separator of a POSIX one: ".." never
// walks past it.
size_t FixedPrefix(const std::u16string& d) {
    const size_t colon = d.find(u':');
    if (colon != std::u16string::npos) return colon + 1;
    if (!d.empty() && IsPathSeparator(d[0])) return d.size() > 1 && IsPathSeparator(d[1]) ? 2 : 1;
    return 0;
}

// The path grows only up to `cap` units, as a copy bounded by the destination would: a ".."
// after the cut walks back what was kept.
void Apply(std::u16string& d, std::u16string_view component, size_t cap) {
    if (component.empty() || component == u".") return;
    if (component == u"..") {
        const size_t fixed = FixedPrefix(d);
        size_t end = d.size();
        while (end > fixed && !IsPathSeparator(d[end - 1])) --end;
        // Remove the component and the separator before it, but not a root separator.
        if (end > fixed) --end;
        d.resize(std::max(end, fixed));  // alloc-ok: shrinks
        return;
    }
    if (d.size() >= cap) return;
    // alloc-ok: at most one separator and a cut component past `cap`
    if (!d.empty() && !IsPathSeparator(d.back())) d += u'\\';
    d += component;                     // alloc-ok: at most one separator and a cut component past `cap`
    if (d.size() > cap) d.resize(cap);  // alloc-ok: shrinks
}

}  // namespace

int PathSplitW(const char16_t* path, char16_t* fileName, size_t fileNameBytes, char16_t* directory,
               size_t directoryBytes) {
    if (!path) path = u"";
    size_t last = size_t(-1), i = 0;
    for (; path[i]; ++i) {
        if (IsHighSurrogate(path[i]) && path[i + 1]) {
            ++i;
            continue;
        }
        if (IsPathSeparator(path[i]) || path[i] == u':') last = i;
    }
    const size_t length = i;
    if (last == size_t(-1)) {
        CopyBounded(fileName, fileNameBytes, path, length);
        CopyBounded(directory, directoryBytes, path, 0);
    } else {
        CopyBounded(fileName, fileNameBytes, path + last + 1, length - last - 1);
        CopyBounded(directory, directoryBytes, path, last);
    }
    return 0;
}

int FileNameExtSplitW(const char16_t* path, char16_t* baseName, size_t baseNameBytes, char16_t* extension,
                      size_t extensionBytes) {
    char16_t name[256];
    PathSplitW(path, name, sizeof name, nullptr, 0);
    const size_t length = PathLength(name);
    size_t dot = size_t(-1);
    for (size_t i = 0; i < length; ++i)
        if (name[i] == u'.') dot = i;
    constexpr size_t kPart = 128 * sizeof(char16_t);
    if (dot == size_t(-1)) {
        CopyBounded(baseName, std::min(baseNameBytes, kPart), name, length);
        CopyBounded(extension, std::min(extensionBytes, kPart), name, 0);
    } else {
        CopyBounded(baseName, std::min(baseNameBytes, kPart), name, dot);
        CopyBounded(extension, std::min(extensionBytes, kPart), name + dot + 1, length - dot - 1);
    }
    return 0;
}

int PathToFullPath(const char16_t* path, char16_t* destination, size_t destinationBytes, const char16_t* base) {
    // The current directory is asked for only when the path needs a base: a file opened by
    // its full path costs no system call here.
    char16_t current[1536];
    auto needBase = [&] {
        if (!base) {
            current[0] = 0;
            CurrentDirGet(current, sizeof current);
            base = current;
        }
    };
    if (!path) {
        needBase();
        CopyBounded(destination, destinationBytes, base, PathLength(base));
        return 0;
    }
    const size_t units = destinationBytes / sizeof(char16_t);
    const size_t cap = units > 0 ? units - 1 : 0;  // the terminator's unit kept
    std::u16string d;
    const char16_t* p = path;
    if (IsPathSeparator(p[0]) && p[0] == p[1]) {
        d = u"\\\\";  // alloc-ok: two separators
        p += 2;
    } else {
        size_t run = 0;
        while ((p[run] >= u'a' && p[run] <= u'z') || (p[run] >= u'A' && p[run] <= u'Z') ||
               (p[run] >= u'0' && p[run] <= u'9'))
            ++run;
        if (run > 0 && p[run] == u':') {
            d.assign(p, std::min(run + 1, cap));  // alloc-ok: bounded by the destination
            p += run + 1;
            if (IsPathSeparator(*p)) ++p;
        } else if (IsPathSeparator(p[0])) {
            // The base's drive, or the root of a file system without drives. The built-in
            // file functions give the platform's current folder, which tells beforehand when
            // it can have no drive: then the root needs no call to the system.
            if (!base && FileAccessFuncsIsDefault() && !Platform::Files().CurrentDirectoryHasDrive()) base = u"";
            needBase();
            const std::u16string_view b(base);
            const size_t colon = b.find(u':');
            if (colon != std::u16string_view::npos && colon + 1 <= 2 + 30 && b.find_first_of(u"\\/") > colon)
                d.assign(b.substr(0, colon + 1));  // alloc-ok: a drive of at most 32 units
            else
                d = u"\\";  // alloc-ok: one separator
            ++p;
        } else {
            needBase();
            d.assign(base, std::min(PathLength(base), cap));  // alloc-ok: bounded by the destination
            if (!d.empty() && IsPathSeparator(d.back()) && d.size() > FixedPrefix(d)) d.pop_back();
        }
    }
    while (*p) {
        const char16_t* start = p;
        while (*p && !IsPathSeparator(*p)) p += IsHighSurrogate(*p) && p[1] ? 2 : 1;
        // Components longer than a path can hold are cut, never overrun.
        Apply(d, std::u16string_view(start, std::min<size_t>(size_t(p - start), 1535)), cap);
        if (*p) ++p;
    }
    CopyBounded(destination, destinationBytes, d.data(), d.size());
    return 0;
}

std::u16string NarrowPathToWide(const char* path) {
    if (!path) return {};
    const int narrow = DefaultNarrowCodePage(), wide = DefaultWideCodePage();
    const int needed = ConvertString(path, -1, narrow, nullptr, 0, wide);
    if (needed <= 0) return {};
    const size_t units = size_t(needed) / 2 + 1;
    std::u16string out;
    if (units <= kPathStackUnits)
        out.resize(units);  // alloc-ok: a path of at most 512 units
    else if (!TryResize(out, units))
        return {};
    ConvertString(path, -1, narrow, out.data(), int(out.size() * 2), wide);
    out.resize(std::char_traits<char16_t>::length(out.c_str()));  // alloc-ok: shrinks
    return out;
}

NarrowPathWide::NarrowPathWide(const char* path) {
    if (!path) return;
    const int narrow = DefaultNarrowCodePage();
    const int length = CpStrLen(narrow, path);
    // A narrow unit never gives more than one wide unit, so this holds the path and its end.
    const int64_t bytes = 2 * int64_t(length) + 32;
    char16_t* buffer = stack_;
    if (length + 16 > int(sizeof stack_ / 2)) {
        if (bytes > INT32_MAX) return;
        heap_ = static_cast<char16_t*>(MX_ALLOC(uint32_t(bytes)));
        if (!heap_) return;
        buffer = heap_;
    }
    buffer[0] = 0;
    if (ConvertString(path, -1, narrow, buffer, int(bytes), DefaultWideCodePage()) < 0 ||
        (buffer[0] == 0 && path[0] != 0))
        return;
    wide_ = buffer;
}

NarrowPathWide::~NarrowPathWide() {
    if (heap_) MX_FREE(heap_);
}

int PathToFullPathNarrow(const char* path, char* destination, size_t destinationBytes, const char* base) {
    // alloc-ok: no failure of its own; memory not had reads as text that does not convert
    const std::u16string widePath = path ? NarrowPathToWide(path) : std::u16string();
    // alloc-ok: no failure of its own; memory not had reads as text that does not convert
    const std::u16string wideBase = base ? NarrowPathToWide(base) : std::u16string();
    char16_t full[3072];
    PathToFullPath(path ? widePath.c_str() : nullptr, full, sizeof full, base ? wideBase.c_str() : nullptr);
    if (!destination || destinationBytes == 0) return 0;
    destination[0] = 0;
    ConvertString(full, -1, DefaultWideCodePage(), destination,
                  int(destinationBytes > 0x7FFFFFFF ? 0x7FFFFFFF : destinationBytes), DefaultNarrowCodePage());
    destination[destinationBytes - 1] = 0;
    return 0;
}

}  // namespace MxLib
