#include "platform/linux/iconv_code_pages.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/linux/language_names.h"

namespace Platform::Native {

namespace {

const char* IconvName(int codePage) {
    switch (codePage) {
        case 932: return "CP932";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        case 1252: return "CP1252";
        case 28605: return "ISO-8859-15";
        case 65001: return "UTF-8";
        default: return nullptr;
    }
}

// One descriptor per page, opened on first use and kept; iconv descriptors are not
// shareable between threads, so each use holds the lock.
struct Converter {
    int codePage = 0;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

std::mutex g_lock;
Converter g_converters[8];

iconv_t Descriptor(int codePage) {
    for (Converter& c : g_converters) {
        if (c.codePage == codePage) return c.cd;
        if (c.codePage == 0) {
            const char* name = IconvName(codePage);
            c.codePage = codePage;
            if (name) c.cd = iconv_open("UTF-16LE", name);
            return c.cd;
        }
    }
    return reinterpret_cast<iconv_t>(-1);
}

// The Windows code page that the user's language would have, read from the locale variables.
int PageFromLocale() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        if (!std::strncmp(value, "ja", 2)) return 932;
        if (!std::strncmp(value, "ko", 2)) return 949;
        if (!std::strncmp(value, "zh_TW", 5) || !std::strncmp(value, "zh_HK", 5)) return 950;
        if (!std::strncmp(value, "zh", 2)) return 936;
        return 1252;
    }
    return 1252;
}

}  // namespace

// Windows gives Western systems OEM page 437 or 850; the layer reads anything it does not
// know as 932, so only the East Asian pages and 1252 are reported here.
int IconvCodePages::OemCodePage() {
    const int page = PageFromLocale();
    return page == 1252 ? 850 : page;
}

int IconvCodePages::AnsiCodePage() {
    return PageFromLocale();
}

std::string IconvCodePages::SystemLanguageName() {
    // The language the environment sets for messages; only an environment that sets none
    // leaves it unread.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        const std::string_view locale(value);
        if (locale == "C" || locale.substr(0, 2) == "C." || locale == "POSIX") return "English";
        const std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
        if (const char* name = EnglishLanguageName(code)) return name;
        // A language without a two-letter code ("fil_PH") is named by its own code.
        return std::string(code.empty() ? locale : code);
    }
    return std::string();
}

int IconvCodePages::MultiByteToUtf16Strict(int codePage, const char* bytes, char16_t* out, int capacity) {
    if (!bytes || !out || capacity <= 0) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    iconv_t cd = Descriptor(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = std::strlen(bytes) + 1;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = size_t(capacity) * sizeof(char16_t);
    const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Reversible conversions only: a count above 0 means iconv substituted something.
    if (done != 0 || inLeft != 0) return 0;
    return int((size_t(capacity) * sizeof(char16_t) - outLeft) / sizeof(char16_t));
}

}  // namespace Platform::Native
