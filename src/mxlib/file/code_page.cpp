/*
 * Converts text between the code pages the library knows: Shift-JIS, GBK, UHC, Big5, the Western
 * and Latin-9 single-byte pages, ASCII and the UTF-8, UTF-16 and UTF-32 forms. Lookup tables for
 * the six table pages are built lazily from the platform's code-page service, once per page under
 * a lock, and then shared read-only. One-character helpers read and write a code in any page.
 * ConvertString copies same-page text, sends pairs of Shift-JIS or Unicode sources with Shift-JIS,
 * Unicode or ASCII destinations through templated direct converters, and sends every other pair
 * through a generic loop over ConvertCharCode. Process-wide narrow and wide pages and a
 * character-set index sit in one record that is filled on first query.
 */
#include "mxlib/file/code_page.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/services.h"

namespace MxLib {

namespace {

// Narrow page, wide page and character-set index; all zero means unset, and the Default* getters
// fill the record on first use.
CODEPAGE_DEFAULTS g_defaults = {0, 0, 0};

// ---- tables built from the platform

struct PageTables {
    // Set to 1 with release order only after both tables are complete, so a reader that sees 1
    // with acquire order sees every entry.
    std::atomic<int> built{0};
    std::mutex building;
    // Indexed by a page code (a single byte, or lead byte times 256 plus trail byte) and holding a
    // UTF-16 unit; 0 marks a code with no mapping.
    uint16_t toUnicode[65536];
    // Indexed by a UTF-16 unit and holding the page code; 0 marks a unit the page cannot hold.
    uint16_t fromUnicode[65536];
};

// One record per table page, in TableIndex order, each holding two 65,536-entry tables of 16-bit
// units.
PageTables g_tables[6];

// Slot of a table page in g_tables; -1 for ASCII, the Unicode forms and unknown pages, which need
// no tables.
int TableIndex(int codePage) {
    switch (codePage) {
        case CP_SHIFT_JIS: return 0;
        case CP_GBK: return 1;
        case CP_UHC: return 2;
        case CP_BIG5: return 3;
        case CP_WESTERN: return 4;
        case CP_LATIN9: return 5;
        default: return -1;
    }
}

// Pages whose character codes are Unicode scalar values, so a code passes between them unchanged.
bool IsUnicodeForm(int codePage) {
    return codePage == CP_UTF16LE || codePage == CP_UTF16BE || codePage == CP_UTF32LE || codePage == CP_UTF32BE ||
           codePage == CP_UTF8;
}

// A service installed through Platform::Installed() takes precedence over the native one.
Platform::CodePageService& CodePageService() {
    Platform::CodePageService* service = Platform::Installed().codePages;
    return service ? *service : *Platform::NativeServices().codePages;
}

// Shift-JIS lead bytes lie in 0x81–0x9F and 0xE0–0xFC; any other byte is a whole one-byte
// character.
bool IsShiftJisLead(unsigned byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Asks the platform to convert every candidate code strictly and records the pairs it accepts in
// both tables.
void BuildTables(int codePage, PageTables& t) {
    Platform::CodePageService& service = CodePageService();
    // Latin-9 starts from the Western page and then takes its own eight positions.
    const int platformPage = codePage == CP_LATIN9 ? CP_WESTERN : codePage;
    // The Western page is walked only over 0–255; the double-byte pages are walked over all 65,536
    // codes.
    const bool singleByte = platformPage == CP_WESTERN;
    const unsigned last = singleByte ? 255u : 65535u;
    char16_t out[8];
    for (unsigned code = 0; code <= last; ++code) {
        char bytes[3];
        if (code < 256) {
            bytes[0] = char(code), bytes[1] = 0;
        } else {
            // Skips two-byte codes that cannot be characters: for Shift-JIS those whose first byte
            // is not a lead byte, for the other pages those whose second byte is zero, which would
            // end the string early.
            if (platformPage == CP_SHIFT_JIS ? !IsShiftJisLead(code >> 8) : (code & 0xFF) == 0) continue;
            bytes[0] = char(code >> 8), bytes[1] = char(code & 0xFF), bytes[2] = 0;
        }
        const int n = service.MultiByteToUtf16Strict(platformPage, bytes, out, 8);
        // Shift-JIS and the single-byte page keep any nonzero result; the other pages keep a code
        // only when the service's result is exactly 2.
        const bool counts = (platformPage == CP_SHIFT_JIS || singleByte) ? n != 0 : n == 2;
        if (!counts) continue;
        // Ascending walk: of several codes for one character the highest stays.
        t.toUnicode[code] = out[0];
        t.fromUnicode[out[0]] = uint16_t(code);
    }
    // The eight pairs overwrite the Western mappings in both directions after the walk, so they
    // win over anything the walk stored.
    if (codePage == CP_LATIN9) {
        static const uint16_t kLatin9[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                               {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
        for (const auto& pair : kLatin9) {
            t.toUnicode[pair[0]] = pair[1];
            t.fromUnicode[pair[1]] = pair[0];
        }
    }
}

// Null for pages without tables; otherwise the page's tables, built on the first call through
// double-checked locking.
PageTables* Tables(int codePage) {
    const int index = TableIndex(codePage);
    if (index < 0) return nullptr;
    PageTables& t = g_tables[index];
    if (!t.built.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(t.building);
        // Checked again under the lock, so two threads arriving together build the tables only
        // once.
        if (!t.built.load(std::memory_order_relaxed)) {
            BuildTables(codePage, t);
            t.built.store(1, std::memory_order_release);
        }
    }
    return &t;
}

// ---- one character

inline unsigned Byte(const void* text, int at) {
    return static_cast<const unsigned char*>(text)[at];
}

// One UTF-16 unit from two bytes in the given order; for example bytes 0x42 0x30 read as 0x3042
// little-endian and 0x4230 big-endian.
inline uint32_t Unit16(const unsigned char* p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
}

inline uint32_t Unit32(const unsigned char* p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Length of a UTF-8 sequence from its first byte, up to the six-byte form; -1 for a continuation
// byte (0x80–0xBF) or 0xFE/0xFF.
inline int Utf8Length(unsigned b) {
    if (b < 0x80) return 1;
    if (b < 0xC0) return -1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    if (b < 0xFC) return 5;
    if (b < 0xFE) return 6;
    return -1;
}

// Bytes the UTF-8 form needs, allowing codes up to 0x7FFFFFFF in up to six bytes; 0 above that.
inline int Utf8PutLength(uint32_t code) {
    if (code < 0x80) return 1;
    if (code < 0x800) return 2;
    if (code < 0x10000) return 3;
    if (code <= 0x1FFFFF) return 4;
    if (code <= 0x3FFFFFF) return 5;
    if (code <= 0x7FFFFFFF) return 6;
    return 0;
}

// Writes the continuation bytes from last to first, six bits each, then ORs what is left into the
// lead byte's marker; for 0x3042 with n 3 that gives 0xE3 0x81 0x82.
inline void Utf8Put(uint32_t code, int n, unsigned char* d) {
    static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    if (n == 1) {
        d[0] = static_cast<unsigned char>(code);
        return;
    }
    for (int i = n - 1; i > 0; --i) {
        d[i] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        code >>= 6;
    }
    d[0] = static_cast<unsigned char>(kLead[n] | code);
}

inline void Put16(uint32_t unit, unsigned char* d, bool bigEndian) {
    d[bigEndian ? 1 : 0] = static_cast<unsigned char>(unit);
    d[bigEndian ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
}

inline void Put32(uint32_t value, unsigned char* d, bool bigEndian) {
    for (int i = 0; i < 4; ++i) d[bigEndian ? 3 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

// Bytes CpPutCharCode needs for a code, 0 when the page cannot hold it.
int PutLength(uint32_t code, int codePage) {
    switch (codePage) {
        case CP_SHIFT_JIS:
        case CP_GBK:
        case CP_UHC:
        case CP_BIG5: return code < 256 ? 1 : 2;
        case CP_WESTERN:
        case CP_LATIN9:
        case CP_ASCII: return 1;
        case CP_UTF16LE:
        case CP_UTF16BE: return code > 0x10FFFF ? 0 : code < 0x10000 ? 2 : 4;
        case CP_UTF32LE:
        case CP_UTF32BE: return 4;
        case CP_UTF8: return Utf8PutLength(code);
        default: return 0;
    }
}

// Writes exactly `n` bytes, the count PutLength gave for the same code and page.
void PutRaw(uint32_t code, int codePage, unsigned char* d, int n) {
    switch (codePage) {
        case CP_SHIFT_JIS:
        case CP_GBK:
        case CP_UHC:
        case CP_BIG5:
            if (n == 1) {
                d[0] = static_cast<unsigned char>(code);
            } else {
                d[0] = static_cast<unsigned char>(code >> 8);
                d[1] = static_cast<unsigned char>(code);
            }
            break;
        case CP_WESTERN:
        case CP_LATIN9:
        case CP_ASCII: d[0] = static_cast<unsigned char>(code); break;
        case CP_UTF16LE:
        case CP_UTF16BE:
            if (n == 2) {
                Put16(code, d, codePage == CP_UTF16BE);
            } else {
                // A code above 0xFFFF becomes a surrogate pair: for 0x1F600, (0x1F600 >> 10) - 64
                // is 0x3D, giving 0xD83D, and the low ten bits give 0xDE00.
                Put16(0xD800 | (((code >> 10) - 64) & 0x3FF), d, codePage == CP_UTF16BE);
                Put16(0xDC00 | (code & 0x3FF), d + 2, codePage == CP_UTF16BE);
            }
            break;
        case CP_UTF32LE:
        case CP_UTF32BE: Put32(code, d, codePage == CP_UTF32BE); break;
        case CP_UTF8: Utf8Put(code, n, d); break;
        default: break;
    }
}

}  // namespace

// ---- defaults

void InitDefaultCodePages() {
    // Runs once: a nonzero index means the defaults were already chosen, by this function or by a
    // setter.
    if (g_defaults.charSetIndex != 0) return;
    g_defaults.wideCodePage = CP_UTF16LE;
    // Shift-JIS with index 1 stays the choice unless the platform's OEM page is one of the other
    // five table pages.
    int page = CP_SHIFT_JIS, index = 1;
    switch (CodePageService().OemCodePage()) {
        case CP_GBK: page = CP_GBK, index = 4; break;
        case CP_UHC: page = CP_UHC, index = 2; break;
        case CP_BIG5: page = CP_BIG5, index = 3; break;
        case CP_WESTERN: page = CP_WESTERN, index = 5; break;
        case CP_LATIN9: page = CP_LATIN9, index = 6; break;
        default: break;
    }
    g_defaults.charSetIndex = index;
    // NarrowCodePageSet sets the index again from the page and fills the wide page if it is still
    // zero.
    NarrowCodePageSet(page);
}

void NarrowCodePageSet(int codePage) {
    g_defaults.narrowCodePage = codePage;
    switch (codePage) {
        case CP_SHIFT_JIS: g_defaults.charSetIndex = 1; break;
        case CP_UHC: g_defaults.charSetIndex = 2; break;
        case CP_BIG5: g_defaults.charSetIndex = 3; break;
        case CP_GBK: g_defaults.charSetIndex = 4; break;
        case CP_WESTERN: g_defaults.charSetIndex = 5; break;
        case CP_LATIN9: g_defaults.charSetIndex = 6; break;
        case CP_UTF8: g_defaults.charSetIndex = 7; break;
        // ASCII, the UTF-16 and UTF-32 forms and unknown pages leave the index as it was, or make
        // it 1 when it is still unset.
        default:
            if (g_defaults.charSetIndex == 0) g_defaults.charSetIndex = 1;
            break;
    }
    if (g_defaults.wideCodePage == 0) g_defaults.wideCodePage = CP_UTF16LE;
}

void WideCodePageSet(int codePage) {
    g_defaults.wideCodePage = codePage;
}

void CharSetIndexSet(int index) {
    g_defaults.charSetIndex = index;
}

int CharSetIndexGet() {
    return g_defaults.charSetIndex;
}

int CodePageSelect(int codePage) {
    NarrowCodePageSet(codePage);
    return 0;
}

int DefaultNarrowCodePage() {
    // The defaults are filled lazily, so the first query picks them from the platform unless a
    // setter ran before.
    if (g_defaults.narrowCodePage == 0) InitDefaultCodePages();
    return g_defaults.narrowCodePage;
}

int DefaultWideCodePage() {
    if (g_defaults.wideCodePage == 0) InitDefaultCodePages();
    return g_defaults.wideCodePage;
}

void CodePageDefaultsReset() {
    // After this the next Default* query chooses the defaults from the platform again.
    g_defaults = {0, 0, 0};
}

// ---- one character

int CpUnitSize(int codePage) {
    switch (codePage) {
        case CP_SHIFT_JIS:
        case CP_GBK:
        case CP_UHC:
        case CP_BIG5:
        case CP_WESTERN:
        case CP_LATIN9:
        case CP_ASCII:
        case CP_UTF8: return 1;
        case CP_UTF16LE:
        case CP_UTF16BE: return 2;
        case CP_UTF32LE:
        case CP_UTF32BE: return 4;
        default: return -1;
    }
}

// Bytes of the character starting at `text`, judged from its first unit only; UTF-16 reports 4
// when that unit is a high surrogate (high byte 0xD8–0xDB).
int CpCharBytes(const void* text, int codePage) {
    switch (codePage) {
        case CP_SHIFT_JIS: return IsShiftJisLead(Byte(text, 0)) ? 2 : 1;
        case CP_GBK:
        case CP_UHC:
        case CP_BIG5: return Byte(text, 0) >= 0x80 ? 2 : 1;
        case CP_WESTERN:
        case CP_LATIN9:
        case CP_ASCII: return 1;
        case CP_UTF16LE: {
            const unsigned high = Byte(text, 1);
            return high >= 0xD8 && high <= 0xDB ? 4 : 2;
        }
        case CP_UTF16BE: {
            const unsigned high = Byte(text, 0);
            return high >= 0xD8 && high <= 0xDB ? 4 : 2;
        }
        case CP_UTF32LE:
        case CP_UTF32BE: return 4;
        case CP_UTF8: return Utf8Length(Byte(text, 0));
        default: return -1;
    }
}

int CharByteLength(int codePage, const void* text) {
    return CpCharBytes(text, codePage);
}

// Returns the character's code with `*bytesTaken` set to its bytes; a terminator returns 0 with
// one unit taken, an invalid or cut-short character returns 0 with 0 taken, so callers tell the
// end of text from bad input by `taken`.
uint32_t CpGetCharCodeCounted(const void* text, int codePage, int* bytesTaken, int* unitCount) {
    int taken = 0;
    uint32_t code = 0;
    const int unit = CpUnitSize(codePage);
    const auto* p = static_cast<const unsigned char*>(text);
    if (unit > 0) {
        bool zero = true;
        for (int i = 0; i < unit; ++i) zero = zero && p[i] == 0;
        if (zero) {
            taken = unit;
        } else {
            const int n = CpCharBytes(text, codePage);
            // The bytes after the first unit must not contain a terminator: a character cut
            // short by the end of the text reads as invalid, and nothing past the end is read.
            bool whole = n > 0;
            if (whole && unit == 1) {
                for (int i = 1; i < n && whole; ++i) whole = p[i] != 0;
            } else if (whole && unit == 2 && n == 4) {
                // For a surrogate pair only the second 16-bit unit must be nonzero.
                whole = p[2] != 0 || p[3] != 0;
            }
            if (whole) {
                taken = n;
                switch (codePage) {
                    case CP_SHIFT_JIS:
                    case CP_GBK:
                    case CP_UHC:
                    case CP_BIG5: code = n == 2 ? uint32_t(p[0]) << 8 | p[1] : p[0]; break;
                    case CP_WESTERN:
                    case CP_LATIN9:
                    case CP_ASCII: code = p[0]; break;
                    case CP_UTF16LE:
                    case CP_UTF16BE: {
                        const bool be = codePage == CP_UTF16BE;
                        code = Unit16(p, be);
                        // Joins the two surrogates' ten-bit halves and adds 0x10000; 0xD83D 0xDE00
                        // gives 0x1F600.
                        if (n == 4) code = (((code & 0x3FF) << 10) | (Unit16(p + 2, be) & 0x3FF)) + 0x10000;
                        break;
                    }
                    case CP_UTF32LE:
                    case CP_UTF32BE: code = Unit32(p, codePage == CP_UTF32BE); break;
                    case CP_UTF8:
                        if (n == 1) {
                            code = p[0];
                        } else {
                            // The lead byte keeps 7 - n bits; for E3 81 82, n is 3, the lead gives
                            // 0x3, and the two continuation bytes add 0x01 and 0x02 to reach
                            // 0x3042.
                            code = p[0] & ((1u << (7 - n)) - 1);
                            for (int i = 1; i < n; ++i) code = code << 6 | (p[i] & 0x3F);
                        }
                        break;
                    default: break;
                }
            }
        }
    }
    if (bytesTaken) *bytesTaken = taken;
    // Counts in the page's units, so a UTF-16 surrogate pair adds 2 and a Shift-JIS double-byte
    // character adds 2.
    if (unitCount && taken > 0) *unitCount += taken / unit;
    return code;
}

uint32_t CpGetCharCode(const void* text, int codePage, int* bytesTaken) {
    return CpGetCharCodeCounted(text, codePage, bytesTaken, nullptr);
}

// Returns the bytes written, or 0 when the page cannot hold the code or the room is short; a null
// destination only measures.
int CpPutCharCode(uint32_t code, int codePage, void* destination, int destinationBytes) {
    const int n = PutLength(code, codePage);
    if (n == 0 || destinationBytes < n) return 0;
    if (destination) PutRaw(code, codePage, static_cast<unsigned char*>(destination), n);
    return n;
}

// Same as CpPutCharCode without a room check, so the destination must hold the bytes PutLength
// reports.
int CpPutCharCodeUnbounded(uint32_t code, int codePage, void* destination) {
    const int n = PutLength(code, codePage);
    if (n != 0 && destination) PutRaw(code, codePage, static_cast<unsigned char*>(destination), n);
    return n;
}

// Returns the bytes the code array needs, terminator included: "ab" in any byte page gives 4 * 3 =
// 12. A null destination only measures.
int CpStrToCodes(const void* text, int codePage, uint32_t* destination) {
    const auto* p = static_cast<const unsigned char*>(text);
    int count = 0;
    for (;;) {
        int taken = 0;
        const uint32_t code = CpGetCharCode(p, codePage, &taken);
        if (code == 0 || taken == 0) break;
        if (destination) destination[count] = code;
        ++count;
        p += taken;
    }
    if (destination) destination[count] = 0;
    return 4 * (count + 1);
}

// Characters before the terminator or before the first invalid character.
int CpStrCharCount(const void* text, int codePage) {
    const auto* p = static_cast<const unsigned char*>(text);
    int count = 0;
    for (;;) {
        int taken = 0;
        if (CpGetCharCode(p, codePage, &taken) == 0 || taken == 0) return count;
        ++count;
        p += taken;
    }
}

// Pointer to character `index`, walking from the start; index 0 returns `text`, and null comes
// back when the text ends first.
const void* CpStrCharAt(const void* text, int codePage, int index) {
    const auto* p = static_cast<const unsigned char*>(text);
    for (int i = 0; i < index; ++i) {
        int taken = 0;
        if (CpGetCharCode(p, codePage, &taken) == 0 || taken == 0) return nullptr;
        p += taken;
    }
    return p;
}

// ---- conversion

const uint16_t* CodePageToUnicodeTable(int codePage) {
    // Building on demand, so the first caller for a page pays for the whole table build.
    PageTables* t = Tables(codePage);
    return t ? t->toUnicode : nullptr;
}

const uint16_t* CodePageFromUnicodeTable(int codePage) {
    PageTables* t = Tables(codePage);
    return t ? t->fromUnicode : nullptr;
}

// Table page to table page goes through UTF-16 and back; a code with no mapping on either side
// becomes 0.
uint32_t ConvertCharCode(uint32_t code, int fromCodePage, int toCodePage) {
    // Both lookups run before the same-page check, so a call builds the tables of both pages even
    // when it returns the code unchanged.
    PageTables* from = Tables(fromCodePage);
    PageTables* to = Tables(toCodePage);
    if (fromCodePage == toCodePage) return code;
    if (from) {
        // A table page to ASCII keeps any code below 256 as it is, without consulting the tables.
        if (toCodePage == CP_ASCII) return code < 256 ? code : 0;
        // Codes of 0x10000 and above never come from these pages and map to 0.
        const uint32_t u = code < 0x10000 ? from->toUnicode[code] : 0;
        if (to) return to->fromUnicode[u];
        if (IsUnicodeForm(toCodePage)) return u;
        return 0;
    }
    if (IsUnicodeForm(fromCodePage)) {
        // A Unicode code reaches a table page only when it is in the 16-bit range; a supplementary
        // code gives 0.
        if (to) return code < 0x10000 ? to->fromUnicode[code] : 0;
        if (IsUnicodeForm(toCodePage)) return code;
        if (toCodePage == CP_ASCII) return code < 256 ? code : 0;
        return 0;
    }
    // ASCII to a page not handled above returns the code unchanged.
    if (fromCodePage == CP_ASCII) return code;
    return 0;
}

namespace {

// Same page on both sides: units are copied as they are.
int CopyUnits(const unsigned char* source, int sourceUnits, unsigned char* destination, int destinationBytes,
              int unit) {
    // The destination must hold at least the terminator unit, or nothing is written and 0 comes
    // back.
    if (destination && destinationBytes < unit) return 0;
    // One unit is held back for the terminator: with 7 bytes of UTF-16 room the limit is 2 units,
    // the terminator lands at byte 4 and 6 is returned.
    const int64_t limit = destination ? destinationBytes / unit - 1 : INT64_MAX;
    int64_t copied = 0;
    for (;;) {
        if (sourceUnits >= 0 && copied >= sourceUnits) break;
        if (copied >= limit) break;
        const unsigned char* s = source + copied * unit;
        bool zero = true;
        for (int i = 0; i < unit; ++i) zero = zero && s[i] == 0;
        if (zero) break;
        if (destination) std::memcpy(destination + copied * unit, s, size_t(unit));
        ++copied;
    }
    if (destination) std::memset(destination + copied * unit, 0, size_t(unit));
    // Bytes written including the terminator, or the bytes needed when the destination is null.
    return int((copied + 1) * unit);
}

// ---- the direct converters between Shift-JIS and the Unicode forms

enum class Form { ShiftJis, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Utf8, Ascii };

// True for the pages the direct converters handle, with their Form; the table pages other than
// Shift-JIS go through Generic.
bool DirectForm(int codePage, Form& form) {
    switch (codePage) {
        case CP_SHIFT_JIS: form = Form::ShiftJis; return true;
        case CP_UTF16LE: form = Form::Utf16Le; return true;
        case CP_UTF16BE: form = Form::Utf16Be; return true;
        case CP_UTF32LE: form = Form::Utf32Le; return true;
        case CP_UTF32BE: form = Form::Utf32Be; return true;
        case CP_UTF8: form = Form::Utf8; return true;
        case CP_ASCII: form = Form::Ascii; return true;
        default: return false;
    }
}

// Reads one character; false at the end of the source (terminator, invalid UTF-8 first
// byte, or a character cut short by a terminator). `code` 0 means a character to drop.
template <Form F>
inline bool ReadChar(const unsigned char*& p, uint32_t& code, int& units, const uint16_t* toUnicode) {
    if constexpr (F == Form::ShiftJis) {
        const unsigned b = p[0];
        if (b == 0) return false;
        if (IsShiftJisLead(b)) {
            if (p[1] == 0) return false;
            // Reads the Shift-JIS table; an unmapped code yields 0 and is dropped by the caller.
            code = toUnicode[b << 8 | p[1]];
            p += 2, units += 2;
        } else {
            code = toUnicode[b];
            p += 1, units += 1;
        }
        return true;
    } else if constexpr (F == Form::Utf16Le || F == Form::Utf16Be) {
        constexpr bool be = F == Form::Utf16Be;
        const uint32_t u = Unit16(p, be);
        if (u == 0) return false;
        if ((u >> 8) >= 0xD8 && (u >> 8) <= 0xDB) {
            const uint32_t u2 = Unit16(p + 2, be);
            if (u2 == 0) return false;
            code = (((u & 0x3FF) << 10) | (u2 & 0x3FF)) + 0x10000;
            // `units` counts 16-bit units, so a pair adds 2 while `p` moves 4 bytes.
            p += 4, units += 2;
        } else {
            code = u;
            p += 2, units += 1;
        }
        return true;
    } else if constexpr (F == Form::Utf32Le || F == Form::Utf32Be) {
        code = Unit32(p, F == Form::Utf32Be);
        if (code == 0) return false;
        p += 4, units += 1;
        return true;
    } else {
        const unsigned b = p[0];
        if (b < 0x80) {
            if (b == 0) return false;
            code = b;
            p += 1, units += 1;
            return true;
        }
        const int n = Utf8Length(b);
        // A continuation byte or 0xFE/0xFF as first byte ends the conversion rather than being
        // skipped.
        if (n < 0) return false;
        uint32_t c = b & ((1u << (7 - n)) - 1);
        for (int i = 1; i < n; ++i) {
            if (p[i] == 0) return false;
            c = c << 6 | (p[i] & 0x3F);
        }
        code = c;
        p += n, units += n;
        return true;
    }
}

// Bytes the code takes in the destination, 0 when it is skipped there.
template <Form F>
inline int WriteLength(uint32_t code, uint32_t& out, const uint16_t* fromUnicode) {
    if constexpr (F == Form::ShiftJis) {
        if (code >= 0x10000) return 0;
        out = fromUnicode[code];
        // A table entry of 256 or above is a double-byte code; 0 means Shift-JIS has no code for
        // it.
        return out >= 256 ? 2 : out != 0 ? 1 : 0;
    } else if constexpr (F == Form::Ascii) {
        out = code;
        return code <= 255 ? 1 : 0;
    } else if constexpr (F == Form::Utf16Le || F == Form::Utf16Be) {
        out = code;
        return code > 0x10FFFF ? 0 : code < 0x10000 ? 2 : 4;
    } else if constexpr (F == Form::Utf32Le || F == Form::Utf32Be) {
        out = code;
        return 4;
    } else {
        out = code;
        return Utf8PutLength(code);
    }
}

// Writes exactly the `n` bytes WriteLength gave for `out`.
template <Form F>
inline void WriteChar(uint32_t out, int n, unsigned char* d) {
    if constexpr (F == Form::ShiftJis) {
        if (n == 2) {
            d[0] = static_cast<unsigned char>(out >> 8);
            d[1] = static_cast<unsigned char>(out);
        } else {
            d[0] = static_cast<unsigned char>(out);
        }
    } else if constexpr (F == Form::Ascii) {
        d[0] = static_cast<unsigned char>(out);
    } else if constexpr (F == Form::Utf16Le || F == Form::Utf16Be) {
        constexpr bool be = F == Form::Utf16Be;
        if (n == 2) {
            Put16(out, d, be);
        } else {
            Put16(0xD800 | (((out >> 10) - 64) & 0x3FF), d, be);
            Put16(0xDC00 | (out & 0x3FF), d + 2, be);
        }
    } else if constexpr (F == Form::Utf32Le || F == Form::Utf32Be) {
        Put32(out, d, F == Form::Utf32Be);
    } else {
        Utf8Put(out, n, d);
    }
}

// Terminator bytes of the destination form.
template <Form F>
constexpr int TerminatorSize() {
    return F == Form::Utf16Le || F == Form::Utf16Be ? 2 : F == Form::Utf32Le || F == Form::Utf32Be ? 4 : 1;
}

// One converter per source and destination form; `sourceUnits` below 0 means read up to the
// terminator, and the result is the bytes written or needed, terminator included.
template <Form S, Form D>
int Direct(const unsigned char* p, int sourceUnits, unsigned char* destination, int destinationBytes,
           const uint16_t* toUnicode, const uint16_t* fromUnicode) {
    constexpr int T = TerminatorSize<D>();
    if (destination && destinationBytes < T) return 0;
    int units = 0;
    int64_t written = 0;
    // Room for characters with the terminator held back: 8 bytes into UTF-16 leaves 6, so three
    // two-byte characters fit and a fourth is skipped; the result is 6 + 2 = 8.
    const int64_t room = destination ? int64_t(destinationBytes) - T : 0;
    uint32_t code = 0, out = 0;
    while (sourceUnits < 0 || units < sourceUnits) {
        // Plain ASCII runs are the common case in both directions.
        if constexpr (S == Form::Utf8 && (D == Form::Utf16Le || D == Form::Utf8)) {
            // `p[0] - 1u < 0x7F` holds only for bytes 1–0x7F, since 0 wraps to a large unsigned
            // value and falls to the full path.
            if (p[0] - 1u < 0x7Fu && (!destination || written + (D == Form::Utf8 ? 1 : 2) <= room)) {
                if constexpr (D == Form::Utf16Le) {
                    if (destination) destination[written] = p[0], destination[written + 1] = 0;
                    written += 2;
                } else {
                    if (destination) destination[written] = p[0];
                    written += 1;
                }
                ++p, ++units;
                continue;
            }
        }
        if constexpr ((S == Form::Utf16Le || S == Form::ShiftJis) && D == Form::Utf8) {
            if constexpr (S == Form::Utf16Le) {
                const unsigned u = p[0] | unsigned(p[1]) << 8;
                if (u - 1u < 0x7Fu && (!destination || written + 1 <= room)) {
                    if (destination) destination[written] = static_cast<unsigned char>(u);
                    written += 1;
                    p += 2, ++units;
                    continue;
                }
            } else {
                // A byte takes the fast path only when the Shift-JIS table maps it to itself, so
                // any byte the page remaps goes the full path.
                if (p[0] - 1u < 0x7Fu && toUnicode[p[0]] == p[0] && (!destination || written + 1 <= room)) {
                    if (destination) destination[written] = p[0];
                    written += 1;
                    ++p, ++units;
                    continue;
                }
            }
        }
        if (!ReadChar<S>(p, code, units, toUnicode)) break;
        // A character with no equivalent is dropped, never written as a zero unit.
        if (code == 0) continue;
        const int n = WriteLength<D>(code, out, fromUnicode);
        if (n == 0) continue;
        if (destination) {
            // A character that does not fit is skipped and reading goes on, so a later, shorter
            // character can still fill the remaining room.
            if (written + n > room) continue;
            WriteChar<D>(out, n, destination + written);
        }
        written += n;
    }
    if (destination) std::memset(destination + written, 0, T);
    return int(written + T);
}

// Picks the instantiation for the destination form once the source form is fixed.
template <Form S>
int DirectTo(Form d, const unsigned char* p, int sourceUnits, unsigned char* dst, int size, const uint16_t* to,
             const uint16_t* from) {
    switch (d) {
        case Form::ShiftJis: return Direct<S, Form::ShiftJis>(p, sourceUnits, dst, size, to, from);
        case Form::Utf16Le: return Direct<S, Form::Utf16Le>(p, sourceUnits, dst, size, to, from);
        case Form::Utf16Be: return Direct<S, Form::Utf16Be>(p, sourceUnits, dst, size, to, from);
        case Form::Utf32Le: return Direct<S, Form::Utf32Le>(p, sourceUnits, dst, size, to, from);
        case Form::Utf32Be: return Direct<S, Form::Utf32Be>(p, sourceUnits, dst, size, to, from);
        case Form::Utf8: return Direct<S, Form::Utf8>(p, sourceUnits, dst, size, to, from);
        case Form::Ascii: return Direct<S, Form::Ascii>(p, sourceUnits, dst, size, to, from);
    }
    return 0;
}

// Character by character through ConvertCharCode, for the pairs with no direct converter.
int Generic(const unsigned char* p, int sourceUnits, int sourcePage, unsigned char* destination, int destinationBytes,
            int destinationPage) {
    // The destination's unit size is its terminator size; unknown pages return 0.
    const int T = CpUnitSize(destinationPage);
    if (T <= 0) return 0;
    if (destination && destinationBytes < T) return 0;
    int units = 0;
    int64_t written = 0;
    int64_t left = destinationBytes;
    while (sourceUnits < 0 || units < sourceUnits) {
        int taken = 0;
        const uint32_t code = CpGetCharCodeCounted(p, sourcePage, &taken, &units);
        // A terminator or invalid source character both read as 0 and end the conversion.
        if (code == 0) break;
        p += taken;
        const uint32_t c = ConvertCharCode(code, sourcePage, destinationPage);
        if (c == 0) continue;
        // Measures with a null destination; a code the page cannot hold stops the conversion
        // instead of being skipped.
        const int n = CpPutCharCode(c, destinationPage, nullptr, 8);
        if (n == 0) break;
        if (destination) {
            // Stops once the character plus terminator no longer fit: with 8 bytes into UTF-16,
            // three two-byte characters leave 2 bytes, `left <= T` stops, and the result is 6 + 2
            // = 8.
            if (n + T > left) break;
            CpPutCharCode(c, destinationPage, destination + written, n);
            left -= n;
        }
        written += n;
        if (destination && left <= T) break;
    }
    if (destination) std::memset(destination + written, 0, size_t(T));
    return int(written + T);
}

}  // namespace

int ConvertString(const void* source, int sourceUnits, int sourceCodePage, void* destination, int destinationBytes,
                  int destinationCodePage) {
    const PageTables* from = Tables(sourceCodePage);
    const PageTables* to = Tables(destinationCodePage);
    const auto* s = static_cast<const unsigned char*>(source);
    auto* d = static_cast<unsigned char*>(destination);
    // Same page on both sides copies units unchanged; -1 only when the page is unknown.
    if (sourceCodePage == destinationCodePage) {
        const int unit = CpUnitSize(sourceCodePage);
        return unit < 0 ? -1 : CopyUnits(s, sourceUnits, d, destinationBytes, unit);
    }
    Form sf, df;
    // ASCII is only a direct destination: an ASCII source goes through Generic.
    if (sourceCodePage != CP_ASCII && DirectForm(sourceCodePage, sf) && DirectForm(destinationCodePage, df)) {
        const uint16_t* toUnicode = from ? from->toUnicode : nullptr;
        // The table pointers are null unless a side is Shift-JIS, the only direct form that reads
        // them.
        const uint16_t* fromUnicode = to ? to->fromUnicode : nullptr;
        switch (sf) {
            case Form::ShiftJis:
                return DirectTo<Form::ShiftJis>(df, s, sourceUnits, d, destinationBytes, toUnicode, fromUnicode);
            case Form::Utf16Le:
                return DirectTo<Form::Utf16Le>(df, s, sourceUnits, d, destinationBytes, toUnicode, fromUnicode);
            case Form::Utf16Be:
                return DirectTo<Form::Utf16Be>(df, s, sourceUnits, d, destinationBytes, toUnicode, fromUnicode);
            case Form::Utf32Le:
                return DirectTo<Form::Utf32Le>(df, s, sourceUnits, d, destinationBytes, toUnicode, fromUnicode);
            case Form::Utf32Be:
                return DirectTo<Form::Utf32Be>(df, s, sourceUnits, d, destinationBytes, toUnicode, fromUnicode);
            case Form::Utf8:
                return DirectTo<Form::Utf8>(df, s, sourceUnits, d, destinationBytes, toUnicode, fromUnicode);
            case Form::Ascii: break;
        }
    }
    return Generic(s, sourceUnits, sourceCodePage, d, destinationBytes, destinationCodePage);
}

}  // namespace MxLib
