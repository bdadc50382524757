#include "runtime/presentation/text_codes.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/message_tokenizer.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: the expansion of a text the game gives, growing by the values and texts its codes name, and box
// texts; the expansion has no failure of its own

// alloc-ok: a function pointer, no container
std::string (*TextCodesPictureFileName)(int32_t number) = nullptr;

namespace {

// The text from the token being handled to the end, held reversed: the tokens are handled
// from the last to the first and each change touches only the text at and after its own
// token, so the text before the next token is put in front by appending, and a long text
// with many codes costs no more than its length per pass.
class ExpansionTail {
public:
    size_t Size() const { return reversed_.size(); }
    char At(size_t i) const { return reversed_[reversed_.size() - 1 - i]; }
    // The first `c` at or after `from` and before `limit`, or npos.
    size_t Find(char c, size_t from, size_t limit) const {
        limit = std::min(limit, Size());
        for (size_t i = from; i < limit; ++i)
            if (At(i) == c) return i;
        return std::string::npos;
    }
    void Reserve(size_t bytes) { reversed_.reserve(bytes); }
    void Prepend(std::string_view text) { reversed_.append(text.rbegin(), text.rend()); }
    void ReplaceFront(size_t count, std::string_view with) {
        reversed_.resize(reversed_.size() - std::min(count, reversed_.size()));
        Prepend(with);
    }
    std::string Take() { return std::string(reversed_.rbegin(), reversed_.rend()); }

    // A decimal number as the C library reads one: leading white space, a sign, digits up
    // to the first other character; 0 without digits. Saturates at the 32-bit limits.
    int32_t ReadNumber(size_t from) const {
        size_t i = from;
        auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (i < Size() && isSpace(At(i))) ++i;
        bool negative = false;
        if (i < Size() && (At(i) == '+' || At(i) == '-')) negative = At(i++) == '-';
        int64_t value = 0;
        for (; i < Size() && At(i) >= '0' && At(i) <= '9'; ++i)
            // alloc-ok: a number, no container
            value = std::min<int64_t>(value * 10 + (At(i) - '0'), int64_t(INT32_MAX) + 1);
        // alloc-ok: a number, no container
        if (negative) value = -value;
        return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }

private:
    std::string reversed_;
};

// Variable codes are computed as the event language computes: in 32 bits, wrapping.
int32_t WrapCode(int64_t base, int64_t multiplier, int64_t a, int64_t b = 0) {
    return int32_t(uint32_t(uint64_t(base) + uint64_t(multiplier) * uint64_t(a) + uint64_t(b)));
}

void ShowCodeError(const char16_t* key) {
    ErrorBox(true, GetMessageText(key), AppendErrorLocation(), "");
}

// What one written code looks like and which error a missing "]" shows.
struct WrittenCodeInfo {
    int32_t kind;
    uint8_t formLength;       // through its "[" where it has one
    const char16_t* noClose;  // null: looks for no "]"
};

constexpr WrittenCodeInfo kCodeInfos[] = {
    {kTokVariable, 3, u"エラー：\\v[の「]」が見つかりません"},
    {kTokStringVariable, 3, u"エラー：\\sの「]」が見つかりません"},
    {kTokSelf, 6, u"エラー：\\selfの「]」が見つかりません"},
    {kTokCommonSelf, 7, u"エラー：\\cselfの「]」が見つかりません"},
    {kTokSystemValue, 5, u"エラー：\\sysの「]」が見つかりません"},
    {kTokSystemString, 6, u"エラー：\\sysSの「]」が見つかりません"},
    {kTokUserDb, 5, u"エラー：\\?dbの「]」が見つかりません"},
    {kTokVariableDb, 5, u"エラー：\\?dbの「]」が見つかりません"},
    {kTokSystemDb, 5, u"エラー：\\?dbの「]」が見つかりません"},
    {kTokPicture, 5, u"エラー：\\pic[の「]」が見つかりません"},
    {kTokColor, 3, u"エラー：\\cの「]」が見つかりません"},
    {kTokFontSlot, 6, u"エラー：\\fontの「]」が見つかりません"},
    {kTokFontSize, 3, u"エラー：\\fの「]」が見つかりません"},
    {kTokLineHeight, 3, u"エラー：\\mの「]」が見つかりません"},
    {kTokEdgeOn, 2, nullptr},
    {kTokEdgeOff, 2, nullptr},
    {kTokLetterSpacing, 3, u"エラー：\\-の「]」が見つかりません"},
    {kTokRuby, 3, nullptr},
    {kTokInstantOn, 2, nullptr},
    {kTokInstantOff, 2, nullptr},
    {kTokSpeed, 4, u"エラー：\\spの「]」が見つかりません"},
    {kTokShortWait, 2, nullptr},
    {kTokKeyPause, 2, nullptr},
    {kTokAutoClose, 2, nullptr},
    {kTokLineSpacing, 7, u"エラー：\\spaceの「]」が見つかりません"},
    {kTokAlignLeft, 3, nullptr},
    {kTokAlignCenter, 3, nullptr},
    {kTokAlignRight, 3, nullptr},
    {kTokIcon, 3, u"エラー：\\iの「]」が見つかりません"},
    {kTokImage, 5, nullptr},
    {kTokPenMoveX, 4, u"エラー：\\mxの「]」が見つかりません"},
    {kTokPenMoveY, 4, u"エラー：\\myの「]」が見つかりません"},
    {kTokAntiAliasOn, 3, nullptr},
    {kTokAntiAliasOff, 3, nullptr},
    {kTokPenX, 4, u"エラー：\\axの「]」が見つかりません"},
    {kTokPenY, 4, u"エラー：\\ayの「]」が見つかりません"},
    {kTokIconNearest, 4, u"エラー：\\iの「]」が見つかりません"},
    {kTokEdgeColor, 4, u"エラー：\\cE[の「]」が見つかりません"},
    {kTokImageNearest, 6, nullptr},
    {kTokEdgeWidth, 4, u"エラー：\\wE[の「]」が見つかりません"},
    {kTokShadowColor, 4, u"エラー：\\cS[の「]」が見つかりません"},
    {kTokImageSize, 7, u"エラー：\\isize[の「]」が見つかりません"},
    {kTokLineStartX, 4, u"エラー：\\bx[の「]」が見つかりません"},
    {kTokFontSizeChange, 4, u"エラー：\\f+[の「]」が見つかりません"},
    {kTokShadowOn, 4, nullptr},
    {kTokShadowOff, 4, nullptr},
};

const WrittenCodeInfo* FindCodeInfo(int32_t kind) {
    if (kind >= kTokReserveVariable1 && kind <= kTokReserveVariable9) {
        static constexpr WrittenCodeInfo kReserve = {kTokReserveVariable1, 4, u"エラー：\\v?の「]」が見つかりません"};
        return &kReserve;
    }
    for (const WrittenCodeInfo& info : kCodeInfos)
        if (info.kind == kind) return &info;
    return nullptr;
}

// The span code of a display token.
SpanCode DisplaySpanCode(int32_t kind) {
    switch (kind) {
        case kTokColor: return SpanCode::TextColor;
        case kTokFontSlot: return SpanCode::FontSlot;
        case kTokFontSize: return SpanCode::FontSize;
        case kTokLineHeight: return SpanCode::LineHeight;
        case kTokEdgeOn: return SpanCode::EdgeOn;
        case kTokEdgeOff: return SpanCode::EdgeOff;
        case kTokLetterSpacing: return SpanCode::LetterSpacing;
        case kTokRuby: return SpanCode::Ruby;
        case kTokInstantOn: return SpanCode::InstantOn;
        case kTokInstantOff: return SpanCode::InstantOff;
        case kTokSpeed: return SpanCode::TypingSpeed;
        case kTokShortWait: return SpanCode::ShortWait;
        case kTokKeyPause: return SpanCode::KeyPause;
        case kTokAutoClose: return SpanCode::AutoClose;
        case kTokLineSpacing: return SpanCode::LineSpacing;
        case kTokAlignLeft: return SpanCode::AlignLeft;
        case kTokAlignCenter: return SpanCode::AlignCenter;
        case kTokAlignRight: return SpanCode::AlignRight;
        case kTokIcon: return SpanCode::Icon;
        case kTokImage: return SpanCode::InlineImage;
        case kTokPenMoveX: return SpanCode::PenMoveX;
        case kTokPenMoveY: return SpanCode::PenMoveY;
        case kTokAntiAliasOn: return SpanCode::AntiAliasOn;
        case kTokAntiAliasOff: return SpanCode::AntiAliasOff;
        case kTokPenX: return SpanCode::PenX;
        case kTokPenY: return SpanCode::PenY;
        case kTokIconNearest: return SpanCode::IconNearest;
        case kTokEdgeColor: return SpanCode::EdgeColor;
        case kTokImageNearest: return SpanCode::InlineImageNearest;
        case kTokEdgeWidth: return SpanCode::EdgeWidth;
        case kTokShadowColor: return SpanCode::ShadowColor;
        case kTokImageSize: return SpanCode::ImageSize;
        case kTokLineStartX: return SpanCode::LineStartX;
        case kTokFontSizeChange: return SpanCode::FontSizeChange;
        case kTokShadowOn: return SpanCode::ShadowOn;
        default: return SpanCode::ShadowOff;
    }
}

int32_t ClampOffset(int32_t n, int32_t offset, int32_t low, int32_t high) {
    return int32_t(std::clamp<int64_t>(int64_t(n) + offset, low, high));
}

// The value a numeric display code stores for the written number, with its errors.
int32_t StoredDisplayValue(int32_t kind, int32_t n) {
    switch (kind) {
        case kTokColor:
            if (n > 9999) {
                ErrorBox(true, GetMessageText(u"エラー：\\cの[]内は9999以下までしか受け付けません"),
                         FormatMessageText(GetMessageText(u"指定色 > %d"), n), AppendErrorLocation());
                return 9999;
            }
            return std::max(n, 0);
        case kTokFontSlot: {
            if (n < 0 || n > 3)
                ErrorBox(true, GetMessageText(u"エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", "");
            // The slot byte is the low 8 bits of n + 14; the renderer clamps byte - 14 to 0 to 3.
            // The four bytes that would break the text (00 ends a C string, 01 marks a span, line
            // feed and carriage return split it) all read as slot 0, so they store slot 0's byte.
            const uint8_t byte = uint8_t(uint32_t(n) + kSpanDigitBias);
            if (byte == 0x00 || byte == 0x01 || byte == '\n' || byte == '\r') return kSpanDigitBias;
            return byte;
        }
        case kTokFontSize: return std::clamp(n, 2, 999);
        case kTokLineHeight: return std::clamp(n, 1, std::max(ScreenWidth, 1));
        case kTokLetterSpacing:
            if ((n < -100 || n > 100) && TestPlayFlag)
                ErrorBox(true, GetMessageText(u"エラー：\\-の数値が-100～100の範囲を超えています"), std::to_string(n),
                         AppendErrorLocation());
            return std::clamp(n, -100, 100) + 120;
        case kTokSpeed: n = std::min(n, 60000); return n <= 0 ? 65535 : n;
        case kTokLineSpacing: return ClampOffset(n, 1000, 0, 2000);
        case kTokIcon:
        case kTokIconNearest: return std::clamp(n, 0, 9999);
        case kTokEdgeColor:
        case kTokShadowColor: return std::clamp(n, -1, 9999) + 1;
        case kTokEdgeWidth: return std::clamp(n, 1, 5);
        case kTokImageSize: return std::clamp(n, 0, 999);
        default: return ClampOffset(n, 5000, 0, 10000);  // pen moves and positions, line start, size change
    }
}

class TextCodeExpander {
public:
    TextCodeExpander(int32_t eventId, int32_t commonEventId, int32_t mapNumber)
        : eventId_(eventId), commonEventId_(commonEventId), mapNumber_(mapNumber), store_(EventHost.store) {}

    // One pass over `text`; true when it inserted a database string or data name.
    bool Pass(std::string& text, bool variablesOnly) {
        kinds_.clear();
        positions_.clear();
        MsgTextTokenizer(text, kinds_, positions_, variablesOnly);
        if (kinds_.empty()) return false;
        secondPass_ = false;
        ExpansionTail tail;
        tail.Reserve(text.size() + text.size() / 4 + 64);
        size_t covered = text.size();
        for (size_t i = kinds_.size(); i-- > 0;) {
            const size_t at = size_t(positions_[i]);
            tail.Prepend(std::string_view(text).substr(at, covered - at));
            covered = at;
            Handle(kinds_[i], tail);
        }
        tail.Prepend(std::string_view(text).substr(0, covered));
        text = tail.Take();
        return secondPass_;
    }

private:
    void Handle(int32_t kind, ExpansionTail& tail) {
        static const std::string kBackslashSpan = MakeEscapeSpan(SpanCode::Backslash);
        if (kind == kTokBackslashPair) return tail.ReplaceFront(2, kBackslashSpan);
        if (kind == kTokLoneBackslash) return tail.ReplaceFront(1, kBackslashSpan);
        if (kind == kTokCarriageReturn) return tail.ReplaceFront(1, {});
        const WrittenCodeInfo* info = FindCodeInfo(kind);
        if (!info) return;
        if (!info->noClose) return tail.ReplaceFront(info->formLength, MakeEscapeSpan(DisplaySpanCode(kind)));
        const size_t close = tail.Find(']', 0, tail.Size());
        if (close == std::string::npos) ShowCodeError(info->noClose);
        if (kind >= kTokUserDb && kind <= kTokSystemDb) {
            // A database code without its "]" stays as written.
            if (close != std::string::npos) tail.ReplaceFront(close + 1, DatabaseReference(kind, tail, close));
            return;
        }
        const int32_t n = tail.ReadNumber(info->formLength);
        std::string value;
        if (kind < kTokCarriageReturn || kind == kTokPicture) {
            if (!store_ && kind != kTokPicture) return;
            value = Reference(kind, n);
        } else {
            value = MakeEscapeSpan(DisplaySpanCode(kind), StoredDisplayValue(kind, n));
        }
        // Without its "]" only the backslash and the next character give way to the value.
        tail.ReplaceFront(close == std::string::npos ? 2 : close + 1, value);
    }

    std::string Reference(int32_t kind, int32_t n) {
        switch (kind) {
            case kTokVariable: return std::to_string(store_->ReadIntVariable(WrapCode(2000000, 1, n), nullptr));
            case kTokStringVariable: return store_->ReadStringVariable(WrapCode(3000000, 1, n), nullptr);
            case kTokSelf:
                store_->selfMapOverride = mapNumber_;
                return std::to_string(store_->ReadIntVariable(WrapCode(1000000, 10, eventId_, n), nullptr));
            case kTokCommonSelf: {
                const int32_t code = WrapCode(15000000, 100, commonEventId_, n);
                if (n >= 5 && n <= 9) return store_->ReadStringVariable(code, nullptr);
                return std::to_string(store_->ReadIntVariable(code, nullptr));
            }
            case kTokSystemValue: return std::to_string(store_->ReadIntVariable(WrapCode(9000000, 1, n), nullptr));
            case kTokSystemString: return store_->ReadStringVariable(WrapCode(9900000, 1, n), nullptr);
            case kTokPicture: return TextCodesPictureFileName ? TextCodesPictureFileName(n) : "<<NotFound>>";
            default: {
                const int32_t set = kind - kTokVariable;
                return std::to_string(store_->ReadIntVariable(WrapCode(2000000 + set * 100000, 1, n), nullptr));
            }
        }
    }

    // "\udb[", "\cdb[" or "\sdb[" at the front of `tail`, its "]" at `close`. The ":"
    // separators are looked for inside the code only.
    std::string DatabaseReference(int32_t kind, const ExpansionTail& tail, size_t close) {
        Game_Database& db = kind == kTokUserDb       ? EventHost.UserDb()
                            : kind == kTokVariableDb ? EventHost.VariableDb()
                                                     : EventHost.SystemDb();
        const size_t first = tail.Find(':', 0, close);
        const int32_t type = tail.ReadNumber(5);
        if (first == std::string::npos) return db.TypeName(type);
        const size_t second = tail.Find(':', first + 1, close);
        if (second == std::string::npos) {
            secondPass_ = true;
            return db.DataName(type, tail.ReadNumber(first + 1), 0);
        }
        if (!store_) return {};
        const int32_t base = kind == kTokUserDb ? 1000 : kind == kTokVariableDb ? 1100 : 1300;
        const int32_t code = WrapCode(int64_t(base) * 1000000 + int64_t(type) * 1000000, 100,
                                      tail.ReadNumber(first + 1), tail.ReadNumber(second + 1));
        std::string text = store_->ReadStringVariable(code, nullptr);
        if (text == "<<ERROR>>") return std::to_string(store_->ReadIntVariable(code, nullptr));
        secondPass_ = true;
        return text;
    }

    int32_t eventId_, commonEventId_, mapNumber_;
    Game_VariableStore* store_;
    bool secondPass_ = false;
    std::vector<int32_t> kinds_, positions_;
};

// The first line "@" and a number: the number goes to system value 0 and the line away.
void TakeAtLine(std::string& text) {
    if (text.empty() || text[0] != '@') return;
    const size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) {
        text.clear();
        return;
    }
    int32_t number = 0;
    if (lineFeed - 1 > 9) {
        ErrorBox(true, GetMessageText(u"＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
    } else {
        // Read as the C library reads a number: the line feed is white space, so a bare "@"
        // takes the number that starts the next line.
        ExpansionTail rest;
        rest.Prepend(std::string_view(text).substr(1));
        number = rest.ReadNumber(0);
    }
    if (EventHost.store) EventHost.store->WriteIntVariable(9000000, number, nullptr);
    text.erase(0, lineFeed + 1);
}

}  // namespace

std::string ExpandTextCodes(int32_t eventId, int32_t commonEventId, int32_t mapNumber, bool variablesOnly, bool wrap,
                            const std::string& prefix, const std::string& suffix, bool atLine,
                            const std::string& written) {
    std::string text = written;
    if (atLine) TakeAtLine(text);
    if (wrap) text = prefix + text + suffix;
    TextCodeExpander expander(eventId, commonEventId, mapNumber);
    if (expander.Pass(text, variablesOnly)) expander.Pass(text, variablesOnly);
    return text;
}
