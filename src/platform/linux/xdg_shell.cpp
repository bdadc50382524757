// Web pages open through xdg-open, the desktop's own choice of browser.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/linux/iconv_code_pages.h"
#include "platform/linux/native.h"

extern char** environ;

namespace Platform::Native {

// The opener runs in a grandchild, so the player neither waits for the browser nor leaves a
// process behind for it to collect: the child that starts it ends at once.
// The address comes in the system's code page, as Windows' shell reads it; xdg-open and the
// browser behind it read their arguments as UTF-8.
bool XdgShell::OpenUrl(std::string_view url) {
    IconvCodePages pages;
    // alloc-ok: a few times the size of the address the caller holds already; the game's command has no failure before the browser starts
    std::u16string wide;
    pages.MultiByteToUtf16(pages.AnsiCodePage(), url, wide);
    // alloc-ok: as above
    std::string address;
    pages.Utf16ToMultiByte(65001, wide, address);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        char program[] = "xdg-open";
        char* argv[] = {program, address.data(), nullptr};
        pid_t opener = 0;
        _exit(posix_spawnp(&opener, "xdg-open", nullptr, nullptr, argv, environ) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Platform::Native
