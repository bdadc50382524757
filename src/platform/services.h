#pragma once
// The installed set of platform services. Start-up installs the native set; tests
// install the headless one (or a mix) before anything uses them.
#include "platform/audio.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/code_pages.h"
#include "platform/com.h"
#include "platform/display.h"
#include "platform/dynamic_library.h"
#include "platform/file_system.h"
#include "platform/glyphs.h"
#include "platform/http.h"
#include "platform/image_decoder.h"
#include "platform/input.h"
#include "platform/memory_pages.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "platform/system_info.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace Platform {

struct Services {
    WindowService* window = nullptr;
    ClockService* clock = nullptr;
    ThreadService* threads = nullptr;
    MemoryPageService* pages = nullptr;
    FileSystemService* files = nullptr;
    DynamicLibraryService* libraries = nullptr;
    MessageBoxService* messageBox = nullptr;
    CodePageService* codePages = nullptr;
    ComService* com = nullptr;
    ClipboardService* clipboard = nullptr;
    SystemInfoService* systemInfo = nullptr;
    AudioOutputService* audio = nullptr;
    ImageDecoderService* imageDecoder = nullptr;  // null: the system decodes no images itself
    InputService* input = nullptr;
    DisplayService* display = nullptr;  // null: no displays
    GlyphService* glyphs = nullptr;     // null: no system fonts
    ShellService* shell = nullptr;      // null: no browser can be opened
    HttpService* http = nullptr;        // null: no HTTP client
};

void Install(const Services& services);
const Services& Installed();

// This target's own implementation of every service; the objects live for the process.
Services NativeServices();

// Short forms of the installed services.
inline WindowService& Window() {
    return *Installed().window;
}
inline ClockService& Clock() {
    return *Installed().clock;
}
inline ThreadService& Threads() {
    return *Installed().threads;
}
inline MemoryPageService& Pages() {
    return *Installed().pages;
}
inline FileSystemService& Files() {
    return *Installed().files;
}
inline DynamicLibraryService& Libraries() {
    return *Installed().libraries;
}
inline MessageBoxService& MessageBox() {
    return *Installed().messageBox;
}
inline CodePageService& CodePages() {
    return *Installed().codePages;
}
inline ComService& Com() {
    return *Installed().com;
}
inline ClipboardService& Clipboard() {
    return *Installed().clipboard;
}
inline SystemInfoService& SystemInfo() {
    return *Installed().systemInfo;
}
// Null when no audio output is installed.
inline AudioOutputService* Audio() {
    return Installed().audio;
}
// Null when the system has no image decoder of its own.
inline ImageDecoderService* ImageDecoder() {
    return Installed().imageDecoder;
}
// Null when no input devices are installed.
inline InputService* Input() {
    return Installed().input;
}
// (Not "Display": X11 headers own that name.)
inline DisplayService& Displays() {
    DisplayService* display = Installed().display;
    return display ? *display : NoDisplay();
}
// Null when the system has no fonts of its own.
inline GlyphService* Glyphs() {
    return Installed().glyphs;
}
// Null when nothing can open a web page.
inline ShellService* Shell() {
    return Installed().shell;
}
// Null when no HTTP client is installed.
inline HttpService* Http() {
    return Installed().http;
}

}  // namespace Platform
