#include "runtime/data/neighbour_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "mxlib/core/library.h"
#include "platform/services.h"
#include "runtime/data/text_encoding.h"

std::string DataFolderPath = "Data/";
int RuntimeVersion = 0;
int TestPlayFlag = 0;
std::string FormatMessageText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(size_t(n));
    }
    va_end(again);
    return out;
}

bool AppendErrorLog(const char* line) {
    auto& files = Platform::Files();
    auto file = files.Open("Game_ErrorLog.txt", Platform::OpenMode::Append);
    const bool first = file != nullptr;
    if (!file) {
        files.RemoveFile("Game_ErrorLog.txt");
        file = files.Open("Game_ErrorLog.txt", Platform::OpenMode::Append);
    }
    if (file) {
        const std::string_view text(line);
        file->Write(text.data(), int64_t(text.size()));
        file->Write("\r\r\n", 3);
    }
    return first;
}

void ErrorBox(bool, std::string title, std::string message, std::string location) {
    AppendErrorLog(title.c_str());
    AppendErrorLog(message.c_str());
    AppendErrorLog(location.c_str());
    AppendErrorLog("--------------------");
    if (Platform::Installed().messageBox)
        Platform::MessageBox().Show(title, message + (location.empty() ? "" : "\n" + location),
                                    Platform::MessageBoxKind::Error);
}

std::string AppendErrorLocation() {
    return std::string();
}

void ShowLoaderMessageBox(const std::string& caption, const std::string& text) {
    AppendErrorLog(caption.c_str());
    AppendErrorLog(text.c_str());
    AppendErrorLog("--------------------");
    if (Platform::Installed().messageBox) Platform::MessageBox().Show(caption, text, Platform::MessageBoxKind::Error);
}

namespace {
FatalExitHook g_neighbourFatalExit = nullptr;
IntVariableReader g_neighbourIntReader = nullptr;
}  // namespace

void SetFatalExitHook(FatalExitHook hook) {
    g_neighbourFatalExit = hook;
}

void FatalExit(int code) {
    if (g_neighbourFatalExit) {
        g_neighbourFatalExit(code);
        return;
    }
    MxLib::LibraryStop();
    std::exit(code);
}

void SetIntVariableReader(IntVariableReader reader) {
    g_neighbourIntReader = reader;
}

int32_t ReadIntVariable(int32_t code, void*) {
    if (code < 1000000) return code;
    return g_neighbourIntReader ? g_neighbourIntReader(code) : 0;
}
