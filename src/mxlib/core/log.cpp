// Interim log entries with the results of the real log; they write nothing until
// the log file itself is built.
#include "mxlib/core/log.h"

namespace MxLib {

int LogPut(const char*) {
    return 0;
}
int LogPutCp932(const char*) {
    return 0;
}
int LogPutUtf16(const char16_t*) {
    return 0;
}
int LogPutWide(const char16_t*) {
    return 0;
}
int LogPutUtf16WithError(int errorCode, const char16_t*) {
    return errorCode != 0 ? -1 : 0;
}
int LogPrintfCp932(const char*, ...) {
    return 0;
}
int LogPrintfUtf16(const char16_t*, ...) {
    return 0;
}
int LogPrintfWide(const char16_t*, ...) {
    return 0;
}
int LogPrintfUtf16WithError(int errorCode, const char16_t*, ...) {
    return errorCode != 0 ? -1 : 0;
}
int LogErrorReturn(const char*) {
    return -1;
}
int LogIndentIn() {
    return 0;
}
int LogIndentOut() {
    return 0;
}
int LogEnable(int) {
    return 0;
}

}  // namespace MxLib
