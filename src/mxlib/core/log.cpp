// The log's entries: texts in the narrow, code page 932 and wide forms, printf-style lines,
// the indent and the switch. Every entry ends in the core writer (log_file.cpp).
#include "mxlib/core/log.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "mxlib/core/clock.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/formatted_output.h"

namespace MxLib {

namespace {

constexpr int kStackWideUnits = 512;
constexpr int kPrintfNarrowBytes = 2048;
constexpr int kPrintfUtf16Units = 1024;
constexpr int kPrintfWideUnits = 2048;

// Narrow text of `codePage` to UTF-16, then written. A narrow text never takes more
// UTF-16 units than it has bytes.
int PutNarrow(const char* text, int codePage) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    if (length > 0x3FFFFFF0u) return -1;
    char16_t stackArea[kStackWideUnits];
    std::unique_ptr<char16_t[]> allocated;
    char16_t* wide = stackArea;
    int units = kStackWideUnits;
    if (length + 16 > size_t(kStackWideUnits)) {
        units = int(length) + 16;
        allocated.reset(new (std::nothrow) char16_t[size_t(units)]);
        if (!allocated) return -1;
        wide = allocated.get();
    }
    ConvertString(text, -1, codePage, wide, units * 2, CP_UTF16LE);
    return LogWriteLine(0, wide);
}

// Formats into `capacity` units and, unless told not to, ends the line; false when the
// engine failed.
bool FormatWideLine(char16_t* buffer, int capacity, const char16_t* format, va_list args, bool endLine = true) {
    const int n = CpVsnprintf(CP_UTF16LE, 1, DefaultNarrowCodePage(), CP_UTF16LE, buffer, capacity, format, args);
    if (n < 0) return false;
    buffer[n] = endLine ? u'\n' : 0;
    buffer[n + 1] = 0;
    return true;
}

}  // namespace

int LogPut(const char* text) {
    return PutNarrow(text, DefaultNarrowCodePage());
}

int LogPutCp932(const char* text) {
    return PutNarrow(text, CP_SHIFT_JIS);
}

// The default wide format is UTF-16LE: no conversion.
int LogPutUtf16(const char16_t* text) {
    return LogWriteLine(0, text);
}

int LogPutWide(const char16_t* text) {
    return LogWriteLine(0, text);
}

int LogPutUtf16WithError(int errorCode, const char16_t* text) {
    return LogWriteLine(errorCode, text);
}

int LogPrintfCp932(const char* format, ...) {
    char line[kPrintfNarrowBytes + 2];
    va_list args;
    va_start(args, format);
    const int n = CpVsnprintf(CP_SHIFT_JIS, 0, DefaultNarrowCodePage(), CP_UTF16LE, line, kPrintfNarrowBytes,
                              format ? format : "", args);
    va_end(args);
    if (n < 0) return -1;
    line[n] = '\n';
    line[n + 1] = '\0';
    return LogPutCp932(line);
}

int LogPrintfUtf16(const char16_t* format, ...) {
    char16_t line[kPrintfUtf16Units + 2];
    va_list args;
    va_start(args, format);
    const bool formatted = FormatWideLine(line, kPrintfUtf16Units, format ? format : u"", args);
    va_end(args);
    return formatted ? LogPutUtf16(line) : -1;
}

int LogPutFormatUtf16(const char16_t* format, ...) {
    char16_t text[kPrintfUtf16Units + 2];
    va_list args;
    va_start(args, format);
    const bool formatted = FormatWideLine(text, kPrintfUtf16Units, format ? format : u"", args, false);
    va_end(args);
    return formatted ? LogPutUtf16(text) : -1;
}

int LogPrintfWide(const char16_t* format, ...) {
    char16_t line[kPrintfWideUnits + 2];
    va_list args;
    va_start(args, format);
    const bool formatted = FormatWideLine(line, kPrintfWideUnits, format ? format : u"", args);
    va_end(args);
    return formatted ? LogPutWide(line) : -1;
}

int LogPrintfUtf16WithError(int errorCode, const char16_t* format, ...) {
    char16_t line[kPrintfUtf16Units + 2];
    va_list args;
    va_start(args, format);
    const bool formatted = FormatWideLine(line, kPrintfUtf16Units, format ? format : u"", args);
    va_end(args);
    if (!formatted) {
        // The code is kept even when its text could not be made.
        if (errorCode != 0) LastErrorSet(errorCode, format);
        return -1;
    }
    return LogPutUtf16WithError(errorCode, line);
}

int LogErrorReturn(const char* text) {
    LogPut(text);
    return -1;
}

}  // namespace MxLib
