#include "runtime/presentation/message_tokenizer.h"

#include <string_view>

#include "mxlib/file/code_page.h"

namespace {

struct WrittenCode {
    std::string_view form;  // after the backslash
    int32_t kind;
};

// Every code of a backslash except "\v1[" to "\v9[" and the doubled backslash. No form is
// a prefix of another, so the order does not matter.
constexpr WrittenCode kWrittenCodes[] = {
    {"!", kTokKeyPause},
    {"-[", kTokLetterSpacing},
    {".", kTokShortWait},
    {"<", kTokInstantOff},
    {">", kTokInstantOn},
    {"A+", kTokAntiAliasOn},
    {"A-", kTokAntiAliasOff},
    {"E", kTokEdgeOn},
    {"N", kTokEdgeOff},
    {"^", kTokAutoClose},
    {"ax[", kTokPenX},
    {"ay[", kTokPenY},
    {"bx[", kTokLineStartX},
    {"cself[", kTokCommonSelf},
    {"c[", kTokColor},
    {"cE[", kTokEdgeColor},
    {"cS[", kTokShadowColor},
    {"cdb[", kTokVariableDb},
    {"f[", kTokFontSize},
    {"font[", kTokFontSlot},
    {"f+[", kTokFontSizeChange},
    {"i[", kTokIcon},
    {"img[", kTokImage},
    {"iS[", kTokIconNearest},
    {"imgS[", kTokImageNearest},
    {"isize[", kTokImageSize},
    {"m[", kTokLineHeight},
    {"mx[", kTokPenMoveX},
    {"my[", kTokPenMoveY},
    {"pic[", kTokPicture},
    {"r[", kTokRuby},
    {"s[", kTokStringVariable},
    {"sdb[", kTokSystemDb},
    {"self[", kTokSelf},
    {"sh+", kTokShadowOn},
    {"sh-", kTokShadowOff},
    {"sp[", kTokSpeed},
    {"space[", kTokLineSpacing},
    {"sys[", kTokSystemValue},
    {"sysS[", kTokSystemString},
    {"udb[", kTokUserDb},
    {"v[", kTokVariable},
    {"wE[", kTokEdgeWidth},
};

// The characters after a backslash that may start a code.
constexpr std::string_view kCodeStarts = "!-.<>AEN\\^abcfimprsuvw";

bool IsAlwaysReported(int32_t kind) {
    return kind >= kTokVariable && kind <= kTokSystemDb;
}

// The kind of the backslash code whose backslash is at `at`; 0 when none is reported.
int32_t BackslashCodeKind(std::string_view text, size_t at) {
    // alloc-ok: a view, no container
    const std::string_view rest = text.substr(at + 1);
    if (rest.empty() || kCodeStarts.find(rest[0]) == std::string_view::npos) return kTokLoneBackslash;
    if (rest[0] == '\\') return kTokBackslashPair;
    if (rest.size() >= 3 && rest[0] == 'v' && rest[2] == '[')
        return rest[1] >= '1' && rest[1] <= '9' ? kTokReserveVariable1 + (rest[1] - '1') : 0;
    for (const WrittenCode& code : kWrittenCodes) {
        if (rest.substr(0, code.form.size()) != code.form) continue;
        // These two take their number from the text after the bracket: one more byte is needed.
        if ((code.kind == kTokVariable || code.kind == kTokPicture) && rest.size() == code.form.size()) return 0;
        return code.kind;
    }
    return 0;
}

}  // namespace

void MsgTextTokenizer(const std::string& text, std::vector<int32_t>& kinds, std::vector<int32_t>& positions,
                      bool variablesOnly) {
    const size_t n = text.size();
    auto report = [&](int32_t kind, size_t at) {
        if (variablesOnly && !IsAlwaysReported(kind)) return;
        // alloc-ok: one token per code of a text the game gives; the tokenizer has no failure of its own
        kinds.push_back(kind);
        // alloc-ok: one token per code of a text the game gives; the tokenizer has no failure of its own
        positions.push_back(int32_t(at));
    };
    size_t p = 0;
    while (p < n) {
        const char c = text[p];
        if (c == '\x01') {
            // An escape span: nothing inside it is looked at.
            p += (p + 1 < n ? size_t(uint8_t(text[p + 1])) : 0) + 1;
        } else if (c == '\r') {
            report(kTokCarriageReturn, p);
            ++p;
        } else if (c == '<') {
            const char mark = p + 2 < n && text[p + 2] == '>' ? text[p + 1] : 0;
            if (mark == 'L' || mark == 'C' || mark == 'R') {
                report(mark == 'L' ? kTokAlignLeft : mark == 'C' ? kTokAlignCenter : kTokAlignRight, p);
                p += 2;
            }
            ++p;
        } else if (c == '\\') {
            const int32_t kind = BackslashCodeKind(text, p);
            if (kind) report(kind, p);
            // The second backslash of a pair never starts a code.
            p += kind == kTokBackslashPair ? 2 : 1;
        } else if (uint8_t(c) < 0x80) {
            ++p;
        } else {
            const int bytes = MxLib::CharByteLength(MxLib::CP_UTF8, text.data() + p);
            p += size_t(bytes > 1 ? bytes : 1);
        }
    }
}
