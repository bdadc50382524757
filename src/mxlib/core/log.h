#pragma once
// The layer's log, "Log.txt". Wide text is in the default wide format (UTF-16LE here).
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
int LogErrorReturn(const char* text);  // always -1
int LogIndentIn();
int LogIndentOut();
int LogEnable(int flag);

}  // namespace MxLib
