#pragma once
// The layer's log, "Log.txt" in the current directory: UTF-8 with a byte-order mark, each
// line stamped with the milliseconds since the log was opened and indented by nesting level.
// Wide text is in the default wide format (UTF-16LE here).
namespace MxLib {

int LogPut(const char* text);  // default narrow code page
int LogPutCp932(const char* text);
int LogPutUtf16(const char16_t* text);
int LogPutWide(const char16_t* text);  // default wide format
int LogPutUtf16WithError(int errorCode, const char16_t* text);
int LogPrintfCp932(const char* format, ...);
int LogPrintfUtf16(const char16_t* format, ...);
int LogPrintfWide(const char16_t* format, ...);
int LogPrintfUtf16WithError(int errorCode, const char16_t* format, ...);
// Formatted as by LogPrintfUtf16 but written as it stands, for a format that ends its own
// line (the printf forms add a line end of theirs).
int LogPutFormatUtf16(const char16_t* format, ...);
int LogErrorReturn(const char* text);  // always -1
int LogIndentIn();
int LogIndentOut();
int LogEnable(int flag);

// The file itself.
constexpr int kLogDirectoryBytes = 3072;
constexpr int kLogFileNameBytes = 512;
int LogFileOpen();
int LogFileClose();
// The core writer: text in the default wide format; a non-zero code is also kept as the
// last error.
int LogWriteLine(int errorCode, const char16_t* text);
// Directory + separator + file name into `buffer` (`bufferBytes` bytes); an empty text when
// the whole path does not fit.
void LogFilePathBuild(char16_t* buffer, int bufferBytes);
int LogFileCreateWin(const char16_t* path);
int LogFileAppendWin(const char16_t* path, const char16_t* text);

// Test support: back to the state at load (closed, enabled, no directory taken yet, the file
// of this run not made yet).
void LogStateReset();

}  // namespace MxLib
