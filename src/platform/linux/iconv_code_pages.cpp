#include "platform/linux/iconv_code_pages.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/linux/language_names.h"

// alloc-ok-file: conversions have no failure of their own; a result is at most four bytes a unit of a text its caller holds, and page names are short

namespace Platform::Native {

namespace {

// iconv's name of a Windows page: the "CP" names cover the ANSI and OEM pages; a number it
// does not know opens no descriptor.
std::string IconvName(int codePage) {
    switch (codePage) {
        case 28605: return "ISO-8859-15";
        case 65001: return "UTF-8";
        default: return codePage > 0 ? "CP" + std::to_string(codePage) : std::string();
    }
}

// One descriptor per page and direction, opened on first use and kept; iconv descriptors are
// not shareable between threads, so each use holds the lock.
enum class Direction { kToUtf16, kFromUtf16, kFromUtf16BestFit };

struct Converter {
    int codePage = 0;
    Direction direction = Direction::kToUtf16;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

std::mutex g_lock;
// Two directions and a best fit for each page a game or the layer may name.
Converter g_converters[96];

iconv_t Descriptor(int codePage, Direction direction = Direction::kToUtf16) {
    for (Converter& c : g_converters) {
        if (c.codePage == codePage && c.direction == direction) return c.cd;
        if (c.codePage == 0) {
            const std::string page = IconvName(codePage);
            c.codePage = codePage;
            c.direction = direction;
            if (!page.empty()) {
                switch (direction) {
                    case Direction::kToUtf16: c.cd = iconv_open("UTF-16LE", page.c_str()); break;
                    case Direction::kFromUtf16: c.cd = iconv_open(page.c_str(), "UTF-16LE"); break;
                    case Direction::kFromUtf16BestFit:
                        c.cd = iconv_open((page + "//TRANSLIT").c_str(), "UTF-16LE");
                        break;
                }
            }
            return c.cd;
        }
    }
    return kNoDescriptor;
}

// iconv's best fits come from the transliterations of the thread's locale; the program's own
// locale is the C one, which has hardly any, so the UTF-8 C locale's are used when the system
// has it.
locale_t BestFitLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

// Runs `cd` over all of `in`, appending to `out`. Returns the units consumed; short of the end
// when iconv stopped at a character it cannot write (or at a cut-short surrogate pair).
size_t Convert(iconv_t cd, std::u16string_view in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data()));
    size_t srcLeft = in.size() * sizeof(char16_t);
    char buffer[512];
    for (;;) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        const int error = done == size_t(-1) ? errno : 0;
        out.append(buffer, size_t(dst - buffer));
        if (error != E2BIG) break;
    }
    return in.size() - srcLeft / sizeof(char16_t);
}

size_t CharacterUnits(std::u16string_view in, size_t i) {
    const bool pair =
        in[i] >= 0xD800 && in[i] <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

// The ANSI page Windows gives a language (its ISO 639 code), or 0 for the Western page.
int AnsiPageOfLanguage(std::string_view language, std::string_view territory, std::string_view modifier) {
    static const struct {
        std::string_view language;
        int page;
    } kPages[] = {
        {"ja", 932},  {"ko", 949},  {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"sr", 1251}, {"mk", 1251},
        {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"hr", 1250}, {"sl", 1250}, {"ro", 1250}, {"sq", 1250},
        {"bs", 1250}, {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256},
        {"lt", 1257}, {"lv", 1257}, {"et", 1257}, {"vi", 1258}, {"th", 874},
    };
    if (language == "zh") return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
    // Serbian in Latin letters is a Central European language to Windows.
    if (language == "sr" && modifier == "latin") return 1250;
    for (const auto& row : kPages)
        if (row.language == language) return row.page;
    return 0;
}

// The ANSI page Windows would have for the user's language, read from the locale variables
// ("ru_RU.UTF-8", "sr_RS@latin"); 1252 for any other language and for none.
int PageFromLocale() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const std::string_view locale(value);
        const size_t languageEnd = std::min(locale.find_first_of("_.@"), locale.size());
        const std::string_view language = locale.substr(0, languageEnd);
        std::string_view territory;
        if (languageEnd < locale.size() && locale[languageEnd] == '_') {
            const std::string_view rest = locale.substr(languageEnd + 1);
            territory = rest.substr(0, rest.find_first_of(".@"));
        }
        const size_t at = locale.find('@');
        const std::string_view modifier = at == std::string_view::npos ? std::string_view() : locale.substr(at + 1);
        const int page = AnsiPageOfLanguage(language, territory, modifier);
        return page ? page : 1252;
    }
    return 1252;
}

}  // namespace

// Windows gives Western systems OEM page 437 or 850; the layer reads any OEM page it does not
// know as 932, so only the East Asian pages and 850 are reported here.
int IconvCodePages::OemCodePage() {
    const int page = PageFromLocale();
    return page == 932 || page == 936 || page == 949 || page == 950 ? page : 850;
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
    if (cd == kNoDescriptor) return 0;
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

// One character at a time, each from a fresh state: iconv's Hebrew and Vietnamese pages would
// otherwise join a letter and the mark after it into one character, where the system keeps
// both. A byte that starts no character of the page, or one cut short by the end, becomes
// U+FFFD and the next byte is tried.
void IconvCodePages::MultiByteToUtf16(int codePage, std::string_view in, std::u16string& out) {
    std::lock_guard<std::mutex> guard(g_lock);
    iconv_t cd = Descriptor(codePage);
    size_t i = 0;
    while (i < in.size()) {
        const unsigned char lead = static_cast<unsigned char>(in[i]);
        if (cd == kNoDescriptor) {
            out.push_back(lead < 0x80 ? char16_t(lead) : char16_t(0xFFFD));
            ++i;
            continue;
        }
        size_t taken = 0;
        char16_t units[8];
        size_t count = 0;
        for (size_t length = 1; length <= 4 && i + length <= in.size(); ++length) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char* src = const_cast<char*>(in.data() + i);
            size_t srcLeft = length;
            char* dst = reinterpret_cast<char*>(units);
            size_t dstLeft = sizeof units;
            const size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            const int error = done == size_t(-1) ? errno : 0;
            if (error == EINVAL) continue;  // cut short: one more byte
            if (error != 0 || srcLeft != 0) break;
            // What a joining page still holds back.
            if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == size_t(-1)) break;
            taken = length;
            count = (sizeof units - dstLeft) / sizeof(char16_t);
            break;
        }
        if (taken == 0) {
            out.push_back(char16_t(0xFFFD));
            ++i;
            continue;
        }
        out.append(units, count);
        i += taken;
    }
}

// What the page holds converts exactly; only a character it lacks goes through the
// transliteration, alone, so a best fit never stands in for a code the page has. A character
// that transliterates to nothing, or not at all, becomes "?" as it does on Windows.
void IconvCodePages::Utf16ToMultiByte(int codePage, std::u16string_view in, std::string& out) {
    std::lock_guard<std::mutex> guard(g_lock);
    iconv_t exact = Descriptor(codePage, Direction::kFromUtf16);
    iconv_t bestFit = Descriptor(codePage, Direction::kFromUtf16BestFit);
    size_t i = 0;
    while (i < in.size()) {
        if (exact != kNoDescriptor) {
            i += Convert(exact, in.substr(i), out);
            if (i >= in.size()) break;
        }
        const size_t units = CharacterUnits(in, i);
        const std::u16string_view character = in.substr(i, units);
        i += units;
        if (bestFit == kNoDescriptor) {
            out.push_back(exact == kNoDescriptor && character[0] < 0x80 ? char(character[0]) : '?');
            continue;
        }
        std::string fit;
        const locale_t previous = BestFitLocale() ? uselocale(BestFitLocale()) : locale_t(nullptr);
        const size_t converted = Convert(bestFit, character, fit);
        if (previous) uselocale(previous);
        out += converted == units && !fit.empty() ? fit : std::string("?");
    }
}

}  // namespace Platform::Native
