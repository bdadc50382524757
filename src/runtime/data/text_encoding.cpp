#include "runtime/data/text_encoding.h"

#include <array>

#include "mxlib/file/code_page.h"
#include "platform/services.h"

// alloc-ok-file: conversions have no failure of their own; each result is at most four bytes a byte of a text already
// held, and the readers of data files and saves run them under TryGrow

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Ten results per function and thread: a thread never receives a slot another one is using.
template <typename S>
class Ring {
public:
    S& Next() {
        index_ = (index_ + 1) % 10;
        return slots_[index_];
    }

private:
    std::array<S, 10> slots_;
    int index_ = 0;
};

// ---- UTF-8 and UTF-16, with U+FFFD for every maximal invalid subsequence

// Both write through a pointer into room sized for the longest result, then trim.
void AppendUtf8ToUtf16(std::string_view in, std::u16string& out) {
    const size_t base = out.size();
    out.resize(base + in.size());
    char16_t* d = out.data() + base;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const unsigned b = p[i];
        if (b < 0x80) {
            *d++ = char16_t(b);
            ++i;
            continue;
        }
        int need = 0;
        uint32_t code = 0;
        unsigned low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1, code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, code = b & 0x0F;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, code = b & 0x07;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            *d++ = kReplacement;
            ++i;
            continue;
        }
        // The longest valid start is replaced as one character.
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned c = j < n ? p[j] : 0;
            if (j >= n || c < (k == 0 ? low : 0x80) || c > (k == 0 ? high : 0xBF)) {
                ok = false;
                break;
            }
            code = code << 6 | (c & 0x3F);
        }
        if (!ok) {
            *d++ = kReplacement;
        } else if (code >= 0x10000) {
            *d++ = char16_t(0xD800 | ((code - 0x10000) >> 10));
            *d++ = char16_t(0xDC00 | (code & 0x3FF));
        } else {
            *d++ = char16_t(code);
        }
        i = j;
    }
    out.resize(size_t(d - out.data()));
}

void AppendUtf16ToUtf8(std::u16string_view in, std::string& out) {
    const size_t base = out.size();
    out.resize(base + in.size() * 3);
    auto* d = reinterpret_cast<unsigned char*>(out.data() + base);
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t code = in[i];
        if (code < 0x80) {
            *d++ = static_cast<unsigned char>(code);
            continue;
        }
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = kReplacement;
        }
        if (code < 0x800) {
            *d++ = static_cast<unsigned char>(0xC0 | code >> 6);
            *d++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *d++ = static_cast<unsigned char>(0xE0 | code >> 12);
            *d++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else {
            *d++ = static_cast<unsigned char>(0xF0 | code >> 18);
            *d++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        }
    }
    out.resize(size_t(reinterpret_cast<char*>(d) - out.data()));
}

// ---- the data code pages: read through the layer's tables, written by the system

Platform::CodePageService& CodePages() {
    Platform::CodePageService* service = Platform::Installed().codePages;
    return service ? *service : *Platform::NativeServices().codePages;
}

int ResolvePage(int codePage) {
    return codePage != 0 ? codePage : CodePages().AnsiCodePage();
}

bool IsDoubleByteLead(int codePage, unsigned b) {
    if (codePage == MxLib::CP_SHIFT_JIS) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

// A page the layer has no table of (the system's ANSI page of Central European, Cyrillic,
// Greek, Thai... systems) is read by the system, zero bytes passing as they stand.
void AppendSystemPageToUtf16(int codePage, std::string_view in, std::u16string& out) {
    Platform::CodePageService& service = CodePages();
    size_t run = 0;
    for (size_t i = 0; i <= in.size(); ++i) {
        if (i < in.size() && in[i] != '\0') continue;
        if (i > run) service.MultiByteToUtf16(codePage, in.substr(run, i - run), out);
        if (i < in.size()) out.push_back(u'\0');
        run = i + 1;
    }
}

// Walks a code-page text of a table-driven page and hands each character to `emit` as one
// UTF-16 unit: U+FFFD for a byte that starts nothing the page holds (a bad pair gives up only
// its lead byte, so a following ASCII byte survives).
template <typename Emit>
void WalkCodePage(int codePage, std::string_view in, Emit emit) {
    const uint16_t* table = MxLib::CodePageToUnicodeTable(codePage);
    const bool doubleByte = codePage == MxLib::CP_SHIFT_JIS || codePage == MxLib::CP_GBK || codePage == MxLib::CP_UHC ||
                            codePage == MxLib::CP_BIG5;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n;) {
        const unsigned b = p[i];
        if (b == 0) {
            emit(0);
            ++i;
            continue;
        }
        if (doubleByte && IsDoubleByteLead(codePage, b)) {
            const uint16_t u = i + 1 < n ? table[b << 8 | p[i + 1]] : 0;
            if (u != 0) {
                emit(u);
                i += 2;
            } else {
                emit(kReplacement);
                ++i;
            }
            continue;
        }
        const uint16_t u = table[b];
        emit(u != 0 ? u : kReplacement);
        ++i;
    }
}

void AppendCodePageToUtf16(int codePage, std::string_view in, std::u16string& out) {
    codePage = ResolvePage(codePage);
    if (codePage == MxLib::CP_UTF8) {
        AppendUtf8ToUtf16(in, out);
        return;
    }
    if (!MxLib::CodePageToUnicodeTable(codePage)) {
        AppendSystemPageToUtf16(codePage, in, out);
        return;
    }
    const size_t base = out.size();
    out.resize(base + in.size());
    char16_t* d = out.data() + base;
    WalkCodePage(codePage, in, [&d](uint32_t u) { *d++ = char16_t(u); });
    out.resize(size_t(d - out.data()));
}

// The table-driven pages hold only characters of the Basic Multilingual Plane, so each one
// becomes one to three UTF-8 bytes directly.
void AppendCodePageToUtf8(int codePage, std::string_view in, std::string& out) {
    codePage = ResolvePage(codePage);
    if (codePage == MxLib::CP_UTF8) {
        std::u16string wide;
        AppendUtf8ToUtf16(in, wide);
        AppendUtf16ToUtf8(wide, out);
        return;
    }
    if (!MxLib::CodePageToUnicodeTable(codePage)) {
        std::u16string wide;
        AppendSystemPageToUtf16(codePage, in, wide);
        AppendUtf16ToUtf8(wide, out);
        return;
    }
    // Written into a work area of the thread that only ever grows, then copied out at its exact
    // size: game texts are short, and a worst-case string per call would cost more.
    thread_local std::string work;
    if (work.size() < in.size() * 3) work.resize(in.size() * 3);
    auto* d = reinterpret_cast<unsigned char*>(work.data());
    WalkCodePage(codePage, in, [&d](uint32_t u) {
        if (u < 0x80) {
            *d++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *d++ = static_cast<unsigned char>(0xC0 | u >> 6);
            *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            // A surrogate in a table would stand alone: it is no character of its own.
            if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
            *d++ = static_cast<unsigned char>(0xE0 | u >> 12);
            *d++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    });
    out.append(work.data(), size_t(reinterpret_cast<char*>(d) - work.data()));
}

// Written as the system writes it, best fits included. Zero units pass as they stand, and a
// character outside the Basic Multilingual Plane, which none of the data pages holds, or a lone
// surrogate becomes one "?"; the system converts the runs between them.
void AppendUtf16ToCodePage(int codePage, std::u16string_view in, std::string& out) {
    codePage = ResolvePage(codePage);
    if (codePage == MxLib::CP_UTF8) {
        AppendUtf16ToUtf8(in, out);
        return;
    }
    Platform::CodePageService& service = CodePages();
    out.reserve(out.size() + in.size() * 2);
    size_t run = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t u = in[i];
        if (u != 0 && (u < 0xD800 || u > 0xDFFF)) continue;
        if (i > run) service.Utf16ToMultiByte(codePage, in.substr(run, i - run), out);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) ++i;
        out.push_back(u == 0 ? '\0' : '?');
        run = i + 1;
    }
    if (run < in.size()) service.Utf16ToMultiByte(codePage, in.substr(run), out);
}

std::u16string_view WithoutByteOrderMark(const char16_t* text) {
    std::u16string_view view(text);
    if (view.size() >= 2 && (view[0] == 0xFEFF || view[0] == 0xFFFE)) view.remove_prefix(1);
    return view;
}

}  // namespace

int LocaleCodePage(const char* locale) {
    if (!locale) return 0;
    std::string_view s(locale);
    const size_t dot = s.find('.');
    if (dot != std::string_view::npos) s.remove_prefix(dot + 1);
    int64_t value = 0;
    for (size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > 0x7FFFFFFF) return 0;
    }
    return int(value);
}

const char16_t* Utf8ToWide(const char* utf8) {
    thread_local Ring<std::u16string> ring;
    std::u16string& slot = ring.Next();
    slot.clear();
    if (utf8) AppendUtf8ToUtf16(utf8, slot);
    return slot.c_str();
}

const char* WideToUtf8(const char16_t* utf16) {
    thread_local Ring<std::string> ring;
    std::string& slot = ring.Next();
    slot.clear();
    if (utf16) AppendUtf16ToUtf8(utf16, slot);
    return slot.c_str();
}

const char16_t* CodePageToWide(const char* locale, const char* text) {
    thread_local Ring<std::u16string> ring;
    std::u16string& slot = ring.Next();
    slot.clear();
    if (text) AppendCodePageToUtf16(LocaleCodePage(locale), text, slot);
    return slot.c_str();
}

const char* WideToCodePage(const char* locale, const char16_t* utf16) {
    thread_local Ring<std::string> ring;
    std::string& slot = ring.Next();
    slot.clear();
    if (utf16) AppendUtf16ToCodePage(LocaleCodePage(locale), WithoutByteOrderMark(utf16), slot);
    return slot.c_str();
}

const char* Utf8ToCodePage(const char* locale, const char* utf8) {
    thread_local Ring<std::string> ring;
    std::string& slot = ring.Next();
    slot.clear();
    if (utf8) {
        std::u16string wide;
        AppendUtf8ToUtf16(utf8, wide);
        AppendUtf16ToCodePage(LocaleCodePage(locale), wide, slot);
    }
    return slot.c_str();
}

// The two copy-returning conversions hand their result over whole: no ring slot would ever be
// read again, so they keep none.
std::string CodePageToUtf8(const char* locale, std::string_view text, int* outLength) {
    std::string result;
    if (!text.empty()) AppendCodePageToUtf8(LocaleCodePage(locale), text, result);
    if (outLength) *outLength = int(result.size());
    return result;
}

std::string EscapedCodePageToUtf8(const char* locale, std::string_view text) {
    if (text.find('\x01') == std::string_view::npos) return CodePageToUtf8(locale, text);
    std::string out;
    out.reserve(text.size() * 4 + 2);
    size_t pending = 0, i = 0;
    auto flush = [&](size_t end) {
        if (end > pending) out += CodePageToUtf8(locale, text.substr(pending, end - pending));
    };
    while (i < text.size()) {
        if (text[i] != '\x01') {
            ++i;
            continue;
        }
        flush(i);
        if (i + 1 >= text.size()) {
            out.push_back('\x01');
            ++i;
            pending = i;
            continue;
        }
        const size_t n = static_cast<unsigned char>(text[i + 1]);
        // A span that is too long, or that runs past the end of the text, is not a span:
        // the whole text converts as plain text.
        if (n >= 16 || i + 1 + n > text.size()) {
            out.clear();
            return CodePageToUtf8(locale, text);
        }
        out.append(text.substr(i, n + 1));
        i += n + 1;
        pending = i;
    }
    flush(text.size());
    return out;
}

bool IsValidUtf8(const char* utf8) {
    if (!utf8) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        const unsigned b = *p;
        int follow;
        if (b < 0x80)
            follow = 0;
        else if ((b & 0xE0) == 0xC0)
            follow = 1;
        else if ((b & 0xF0) == 0xE0)
            follow = 2;
        else if ((b & 0xF8) == 0xF0)
            follow = 3;
        else
            return false;
        ++p;
        for (int k = 0; k < follow; ++k, ++p)
            if (*p == 0 || (*p & 0xC0) != 0x80) return false;
    }
    return true;
}

int Utf8DisplayWidth(const char* utf8) {
    if (!utf8) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    int width = 0;
    while (*p) {
        const unsigned b = *p;
        const int n = b >= 0x20 && b <= 0x7E   ? 1
                      : b >= 0xC2 && b <= 0xDF ? 2
                      : b >= 0xE0 && b <= 0xEF ? 3
                      : b >= 0xF0 && b <= 0xF4 ? 4
                                               : 0;
        if (n == 0) {
            ++p;
            continue;
        }
        if (n == 1) {
            ++width, ++p;
            continue;
        }
        int present = 1;
        while (present < n && p[present] != 0) ++present;
        if (present < n) {
            width += 2;  // cut short by the end of the text: counts by its lead byte
            break;
        }
        int w = 2;
        if (b == 0xEF) {
            const unsigned b1 = p[1], b2 = p[2];
            if ((b1 == 0xBD && b2 >= 0xA6 && b2 <= 0xBF) || (b1 == 0xBE && b2 >= 0x80 && b2 <= 0xBF) ||
                (b1 == 0xBF && b2 >= 0x80 && b2 <= 0x9F))
                w = 1;
        }
        width += w;
        p += n;
    }
    return width;
}

std::string CutUtf8ToWidth(const char* utf8, unsigned widthLimit, bool ellipsis) {
    std::string result;
    if (!utf8) return result;
    const std::string_view text(utf8);
    size_t position = 0;
    unsigned width = 0;
    if (text.empty()) return result;
    while (width < widthLimit) {
        const unsigned b = static_cast<unsigned char>(text[position]);
        const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        unsigned w;
        if (n == 1) {
            w = (b == 0x0A || b == 0x0D) ? 0 : 1;
        } else if (b == 0xEF && position + 2 < text.size()) {
            const unsigned b1 = static_cast<unsigned char>(text[position + 1]);
            const unsigned b2 = static_cast<unsigned char>(text[position + 2]);
            w = ((b1 == 0xBD && b2 >= 0xA1 && b2 <= 0xBF) || (b1 == 0xBE && b2 >= 0x80 && b2 <= 0x9F)) ? 1 : 2;
        } else {
            w = 2;
        }
        width += w;
        if (width <= widthLimit) result.append(text.substr(position, n));
        position += n;
        if (position >= text.size()) break;
    }
    if (ellipsis && position < text.size()) result += "..";
    return result;
}
