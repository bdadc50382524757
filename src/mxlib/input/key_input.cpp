#include "mxlib/input/key_input.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mxlib/core/clipboard.h"
#include "mxlib/core/container_growth.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/ime_string_draw.h"
#include "mxlib/input/input_system.h"
#include "platform/services.h"

namespace MxLib {

namespace {

constexpr int kKeyInputCheckValues = 255;
// A field's buffers take maximum x 4 + 4 bytes; the maximum keeps that within 32 bits.
constexpr int kKeyInputLengthLimit = 0x1FFFFFFE;

constexpr char16_t kLineBreak = 0x0A;

struct KEY_INPUT_HANDLE {
    int inUse = 0;
    int check = 0;
    int ended = 0;
    int cancelled = 0;
    int length = 0;
    int maxLength = 0;
    int selStart = -1;
    int selEnd = -1;
    int drawStart = 0;
    int cursor = 0;
    std::unique_ptr<char16_t[]> text;  // maxLength + 1 units
    int cancelAllowed = 0;
    int singleByteOnly = 0;
    int numbersOnly = 0;
    int doubleByteOnly = 0;
    int multiLine = 0;
};

struct KEY_INPUT_MODULE {
    KEY_INPUT_HANDLE handles[kKeyInputHandleMax];
    int active = -1;
    int nextCheck = 0;
    int wantsIme = 0;
    int imeApplied = -1;
    uint32_t colors[kKeyInputColorSlots] = {};
    int colorSet[kKeyInputColorSlots] = {};
};

KEY_INPUT_MODULE g_keyInput;
// Set by ImeEnableSet: the input method stays on whatever the handles want. Outlives the
// handles and the character ring's start.
int g_imeAllowed = 0;
// Set while key input is processed through the marked entry: a pump reached from inside
// (a key query) returns at once, so a unit taken from the ring is applied before the next.
int g_keyInputProcessing = 0;

// Colour codes of the screen, as the drawing takes them.
uint32_t Rgb(int r, int g, int b) {
    return ScreenColorFromRgb(r, g, b);
}

KEY_INPUT_HANDLE* HandleOf(int handle) {
    if (handle < 0) return nullptr;
    const uint32_t value = uint32_t(handle);
    if ((value & kHandleTypeBitsMask) >> kHandleTypeShift != uint32_t(kKeyInputHandleType)) return nullptr;
    const uint32_t index = value & kHandleIndexMask;
    if (index >= uint32_t(kKeyInputHandleMax)) return nullptr;
    KEY_INPUT_HANDLE& h = g_keyInput.handles[index];
    if (!h.inUse || uint32_t(h.check) != (value & kHandleCheckMask) >> kHandleCheckShift) return nullptr;
    return &h;
}

bool HasSelection(const KEY_INPUT_HANDLE& h);
void SelectionDelete(KEY_INPUT_HANDLE& h);

// The active field offers its selection, or its whole text, to the input method's
// reconversion, and gives up what the input method takes back.
bool ReconversionOffer(std::u16string& text, int& cursor, bool& selected, void*) {
    const KEY_INPUT_HANDLE* h = g_keyInput.active >= 0 ? HandleOf(g_keyInput.active) : nullptr;
    if (!h) return false;
    selected = HasSelection(*h);
    const int from = selected ? std::clamp(std::min(h->selStart, h->selEnd), 0, h->length) : 0;
    const int to = selected ? std::clamp(std::max(h->selStart, h->selEnd), 0, h->length) : h->length;
    text.clear();
    if (!TryAppend(text, h->text.get() + from, h->text.get() + to)) return false;
    cursor = h->cursor;
    return true;
}

void ReconversionTake(int start, int end, void*) {
    KEY_INPUT_HANDLE* h = g_keyInput.active >= 0 ? HandleOf(g_keyInput.active) : nullptr;
    if (!h) return;
    if (start >= 0) {
        h->selStart = std::clamp(start, 0, h->length);
        h->selEnd = std::clamp(end, h->selStart, h->length);
        h->cursor = h->selStart;
    }
    SelectionDelete(*h);
}

}  // namespace

int ImeWantedGet() {
    return g_imeAllowed || g_keyInput.wantsIme ? 1 : 0;
}

namespace {

// Typed characters are wanted while a field is being edited; a system that sends them only
// with its input method needs to know (the input method alone follows ImeWantedGet).
void TypingWantedApply() {
    if (WindowStateGet().mainWindow && Platform::Installed().window)
        Platform::Window().SetTypingWanted(g_keyInput.active >= 0);
}

}  // namespace

void ImeStateRefresh(int force) {
    TypingWantedApply();
    const int wanted = ImeWantedGet();
    if (wanted == g_keyInput.imeApplied && !force) return;
    g_keyInput.imeApplied = wanted;
    if (!wanted) ImeCompositionClear();
    if (WindowStateGet().mainWindow && Platform::Installed().window) {
        Platform::Window().SetReconversionSource({&ReconversionOffer, &ReconversionTake, nullptr});
        Platform::Window().SetImeEnabled(wanted != 0);
    }
}

int ImeEnableSet(int allowed) {
    g_imeAllowed = allowed;
    ImeStateRefresh(0);
    return 0;
}

namespace {

bool IsHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Units of the character before `pos` and of the one at `pos`.
int PrevUnits(const KEY_INPUT_HANDLE& h, int pos) {
    return pos >= 2 && IsLow(h.text[pos - 1]) && IsHigh(h.text[pos - 2]) ? 2 : 1;
}
int NextUnits(const KEY_INPUT_HANDLE& h, int pos) {
    return pos + 1 < h.length && IsHigh(h.text[pos]) && IsLow(h.text[pos + 1]) ? 2 : 1;
}

void RemoveUnits(KEY_INPUT_HANDLE& h, int at, int count) {
    std::memmove(&h.text[at], &h.text[at + count], size_t(h.length - at - count) * sizeof(char16_t));
    h.length -= count;
    h.text[h.length] = 0;
}

void DrawStartClamp(KEY_INPUT_HANDLE& h) {
    if (h.drawStart > h.length) h.drawStart = h.length;
}

// The first unit of the line that holds `pos`.
int LineStart(const KEY_INPUT_HANDLE& h, int pos) {
    while (pos > 0 && h.text[pos - 1] != kLineBreak) --pos;
    return pos;
}
// The line break that ends the line holding `pos`, or the end of the text.
int LineEnd(const KEY_INPUT_HANDLE& h, int pos) {
    while (pos < h.length && h.text[pos] != kLineBreak) ++pos;
    return pos;
}
int CharsBetween(const KEY_INPUT_HANDLE& h, int from, int to) {
    int count = 0;
    for (int p = from; p < to; p += NextUnits(h, p)) ++count;
    return count;
}
int AdvanceChars(const KEY_INPUT_HANDLE& h, int from, int end, int chars) {
    int p = from;
    while (chars-- > 0 && p < end) p += NextUnits(h, p);
    return std::min(p, end);
}

bool HasSelection(const KEY_INPUT_HANDLE& h) {
    return h.selStart >= 0 && h.selEnd >= 0;
}

void SelectionClear(KEY_INPUT_HANDLE& h) {
    h.selStart = h.selEnd = -1;
}

void SelectionDelete(KEY_INPUT_HANDLE& h) {
    if (!HasSelection(h)) return;
    const int from = std::clamp(std::min(h.selStart, h.selEnd), 0, h.length);
    const int to = std::clamp(std::max(h.selStart, h.selEnd), 0, h.length);
    RemoveUnits(h, from, to - from);
    h.cursor = from;
    SelectionClear(h);
    DrawStartClamp(h);
}

void SelectionCopy(const KEY_INPUT_HANDLE& h) {
    if (!HasSelection(h)) return;
    const int from = std::clamp(std::min(h.selStart, h.selEnd), 0, h.length);
    const int to = std::clamp(std::max(h.selStart, h.selEnd), 0, h.length);
    // Copying nothing would empty the player's clipboard.
    if (from == to) return;
    // Without memory the clipboard keeps what it held; a cut still deletes the selection.
    const int units = to - from;
    auto* part = static_cast<char16_t*>(MX_ALLOC(uint32_t(units + 1) * uint32_t(sizeof(char16_t))));
    if (!part) return;
    std::memcpy(part, &h.text[from], size_t(units) * sizeof(char16_t));
    part[units] = 0;
    ClipboardTextSet(part);
    MX_FREE(part);
}

// The cursor moves to `to`: with Shift the selection stretches from where it was. A move that
// goes nowhere leaves an empty selection, so the next Backspace or Delete removes nothing.
void MoveWithShift(KEY_INPUT_HANDLE& h, int to, bool shift) {
    if (shift) {
        if (h.selStart < 0) h.selStart = h.cursor;
        h.selEnd = to;
    } else {
        SelectionClear(h);
    }
    h.cursor = to;
}

// Bytes of UTF-16 units in the default narrow code page, without the terminator.
int NarrowLength(const char16_t* units, int count) {
    if (count <= 0) return 0;
    const int page = DefaultNarrowCodePage();
    const int bytes = ConvertString(units, count, CP_UTF16LE, nullptr, 0, page);
    return std::max(0, bytes - CpUnitSize(page)) / std::max(1, CpUnitSize(page));
}

void Insert(KEY_INPUT_HANDLE& h, const char16_t* c, int units) {
    SelectionDelete(h);
    if (h.numbersOnly) {
        const char16_t u = c[0];
        const bool digit = u >= u'0' && u <= u'9';
        const bool minus = u == u'-' && h.cursor == 0;
        const bool point = u == u'.' && std::find(&h.text[0], &h.text[h.length], u'.') == &h.text[h.length];
        if (units != 1 || !(digit || minus || point)) return;
    }
    const int L = NarrowLength(c, units);
    int T = NarrowLength(&h.text[0], h.length);
    if (h.singleByteOnly && L != 1) return;
    if (h.doubleByteOnly && L == 1) return;
    while (T + L > h.maxLength || h.cursor + units > h.maxLength || h.length + units > h.maxLength) {
        // A character that cannot fit even in an empty field is dropped.
        if (h.length == 0) return;
        const int n = PrevUnits(h, h.length);
        T -= NarrowLength(&h.text[h.length - n], n);
        RemoveUnits(h, h.length - n, n);
        if (h.cursor > h.length) h.cursor = h.length;
    }
    std::memmove(&h.text[h.cursor + units], &h.text[h.cursor], size_t(h.length - h.cursor) * sizeof(char16_t));
    for (int i = 0; i < units; ++i) h.text[h.cursor + i] = c[i];
    h.cursor += units;
    h.length += units;
    h.text[h.length] = 0;
}

// Pasted text goes back into the character ring and is taken in this same pass, so its
// editing codes act as the keys they stand for. A pasted Ctrl+V is left out, or it would
// paste for ever; line breaks count only in a multi-line field (a CR as Enter, an LF as
// itself); a pair goes in whole, half a pair not at all. At most what the ring has room for
// is taken; the text is read once, in runs, so a huge clipboard costs no memory of its own
// and a long stretch the paste skips is walked once.
void Paste(const KEY_INPUT_HANDLE& h) {
    char16_t high = 0;  // a high surrogate that ended the last run
    ClipboardTextRead([&](const char16_t* text, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const char16_t u = text[i];
            if (high != 0) {
                const char16_t first = high;
                high = 0;
                if (IsLow(u)) {
                    // A pair with no room is dropped; a single unit after it may still fit.
                    if (CharBufferFreeUnits() < 2) continue;
                    CharBufferStock(first);
                    CharBufferStock(u);
                    continue;
                }
            }
            if (u == 0) return false;
            if (IsHigh(u)) {
                high = u;
                continue;
            }
            if (IsLow(u) || u == 0x16) continue;
            if ((u == 0x0D || u == 0x0A) && !h.multiLine) continue;
            if (CharBufferStock(u) < 0) return false;
        }
        return true;
    });
}

void EndEntry(KEY_INPUT_HANDLE& h, bool cancelled) {
    h.ended = 1;
    if (cancelled) h.cancelled = 1;
    g_keyInput.active = -1;
    TypingWantedApply();
}

void Apply(KEY_INPUT_HANDLE& h, const char16_t* c, int units, bool shift, bool ctrl) {
    switch (c[0]) {
        case 0x03: SelectionCopy(h); break;
        case 0x08:
            if (HasSelection(h)) {
                SelectionDelete(h);
            } else if (h.cursor > 0) {
                const int n = PrevUnits(h, h.cursor);
                const bool lineBreak = h.text[h.cursor - 1] == kLineBreak;
                RemoveUnits(h, h.cursor - n, n);
                h.cursor -= n;
                if (lineBreak && h.drawStart >= h.cursor && h.drawStart > 0) h.drawStart = LineStart(h, h.cursor);
                DrawStartClamp(h);
            }
            break;
        case 0x09: break;
        case 0x0D:
            if (h.multiLine) {
                Insert(h, &kLineBreak, 1);
            } else {
                EndEntry(h, false);
            }
            break;
        case 0x10:
            if (HasSelection(h)) {
                if (shift) SelectionCopy(h);
                SelectionDelete(h);
            } else if (h.cursor < h.length) {
                RemoveUnits(h, h.cursor, NextUnits(h, h.cursor));
                DrawStartClamp(h);
            }
            break;
        case 0x16: Paste(h); break;
        case 0x18:
            if (HasSelection(h)) {
                SelectionCopy(h);
                SelectionDelete(h);
            }
            break;
        case 0x19: MoveWithShift(h, ctrl ? h.length : LineEnd(h, h.cursor), shift); break;
        case 0x1A:
            if (ctrl)
                MoveWithShift(h, 0, shift);
            else if (h.cursor > 0)
                MoveWithShift(h, LineStart(h, h.cursor), shift);
            break;
        case 0x1B:
            if (h.cancelAllowed) EndEntry(h, true);
            break;
        case 0x1C:
            if (h.cursor < h.length) MoveWithShift(h, h.cursor + NextUnits(h, h.cursor), shift);
            break;
        case 0x1D:
            if (h.cursor > 0) {
                const int n = PrevUnits(h, h.cursor);
                const bool lineBreak = h.text[h.cursor - n] == kLineBreak;
                MoveWithShift(h, h.cursor - n, shift);
                if (lineBreak && h.drawStart >= h.cursor) h.drawStart = h.cursor > 0 ? LineStart(h, h.cursor) : 0;
            }
            break;
        case 0x1E: {
            const int start = LineStart(h, h.cursor);
            if (start == 0) {
                MoveWithShift(h, h.cursor, shift);
                break;
            }
            const int column = CharsBetween(h, start, h.cursor);
            const int previous = LineStart(h, start - 1);
            const int to = AdvanceChars(h, previous, start - 1, column);
            if (h.drawStart > to) h.drawStart = to;
            MoveWithShift(h, to, shift);
            break;
        }
        case 0x1F: {
            const int end = LineEnd(h, h.cursor);
            if (end >= h.length) {
                MoveWithShift(h, h.cursor, shift);
                break;
            }
            const int column = CharsBetween(h, LineStart(h, h.cursor), h.cursor);
            const int next = end + 1;
            MoveWithShift(h, AdvanceChars(h, next, LineEnd(h, next), column), shift);
            break;
        }
        default: Insert(h, c, units); break;
    }
}

}  // namespace

void KeyInputColorsReset() {
    static constexpr struct {
        int r, g, b;
    } kDefaults[kKeyInputColorSlots] = {
        {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},      {128, 128, 128}, {255, 255, 255},
        {0, 0, 0},       {0, 0, 0},     {255, 255, 0},   {0, 255, 255},  {255, 255, 255}, {0, 0, 0},
        {0, 0, 0},       {255, 0, 0},   {255, 255, 255}, {0, 0, 0},      {255, 0, 0},     {0, 0, 0},
        {0, 0, 0},       {255, 255, 0}, {0, 0, 0},       {255, 255, 20}, {0, 0, 0},
    };
    for (int i = 0; i < kKeyInputColorSlots; ++i) {
        g_keyInput.colors[i] = Rgb(kDefaults[i].r, kDefaults[i].g, kDefaults[i].b);
        g_keyInput.colorSet[i] = 0;
    }
}

void KeyInputReset() {
    for (KEY_INPUT_HANDLE& h : g_keyInput.handles) h = KEY_INPUT_HANDLE{};
    g_keyInput.active = -1;
    g_keyInput.nextCheck = 0;
    g_keyInput.wantsIme = 0;
    g_keyInput.imeApplied = -1;
    g_imeAllowed = 0;
    ImeCompositionClear();
    KeyInputColorsReset();
}

int KeyInputCreate(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                   int multiLine) {
    if (maxLength <= 0 || maxLength > kKeyInputLengthLimit) return -1;
    int index = 0;
    while (index < kKeyInputHandleMax && g_keyInput.handles[index].inUse) ++index;
    if (index == kKeyInputHandleMax) return -1;
    std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[size_t(maxLength) + 1]);
    if (!text) return -1;
    KEY_INPUT_HANDLE& h = g_keyInput.handles[index];
    h = KEY_INPUT_HANDLE{};
    h.inUse = 1;
    h.check = g_keyInput.nextCheck;
    g_keyInput.nextCheck = (g_keyInput.nextCheck + 1) % kKeyInputCheckValues;
    h.maxLength = maxLength;
    h.text = std::move(text);
    h.text[0] = 0;
    h.cancelAllowed = cancelAllowed;
    h.singleByteOnly = singleByteOnly;
    h.numbersOnly = numbersOnly;
    h.doubleByteOnly = doubleByteOnly;
    h.multiLine = multiLine;
    g_keyInput.wantsIme = singleByteOnly ? 0 : 1;
    ImeStateRefresh(0);
    CharBufferClear();
    return index | h.check << kHandleCheckShift | kKeyInputHandleType << kHandleTypeShift;
}

int KeyInputDelete(int handle) {
    KEY_INPUT_HANDLE* h = HandleOf(handle);
    if (!h) return -1;
    *h = KEY_INPUT_HANDLE{};
    if (g_keyInput.active == handle) {
        g_keyInput.active = -1;
        TypingWantedApply();
    }
    const bool anyLeft = std::any_of(std::begin(g_keyInput.handles), std::end(g_keyInput.handles),
                                     [](const KEY_INPUT_HANDLE& one) { return one.inUse != 0; });
    if (!anyLeft) {
        g_keyInput.wantsIme = 0;
        ImeStateRefresh(0);
    }
    return 0;
}

int KeyInputDeleteAll() {
    for (int index = 0; index < kKeyInputHandleMax; ++index) {
        const KEY_INPUT_HANDLE& h = g_keyInput.handles[index];
        if (h.inUse) KeyInputDelete(index | h.check << kHandleCheckShift | kKeyInputHandleType << kHandleTypeShift);
    }
    g_keyInput.active = -1;
    return 0;
}

int KeyInputActivate(int handle) {
    KEY_INPUT_HANDLE* h = nullptr;
    if (handle >= 0) {
        h = HandleOf(handle);
        if (!h) return -1;
        if (g_keyInput.active == handle && !h->ended) return 0;
    }
    if (g_keyInput.active >= 0) {
        KEY_INPUT_HANDLE* previous = HandleOf(g_keyInput.active);
        if (!previous) return -1;
        SelectionClear(*previous);
    }
    if (h) {
        CharBufferClear();
        g_keyInput.active = handle;
        h->ended = 0;
        h->cancelled = 0;
        g_keyInput.wantsIme = h->singleByteOnly ? 0 : 1;
    } else {
        g_keyInput.active = -1;
        g_keyInput.wantsIme = 0;
    }
    ImeStateRefresh(0);
    return 0;
}

int KeyInputCheck(int handle) {
    const KEY_INPUT_HANDLE* h = HandleOf(handle);
    if (!h) return -1;
    if (h->cancelled) return 2;
    return h->ended ? 1 : 0;
}

int KeyInputStringGet(char* out, int outBytes, int handle) {
    const KEY_INPUT_HANDLE* h = HandleOf(handle);
    if (!h) return -1;
    if (out && outBytes > 0) ConvertString(&h->text[0], h->length, CP_UTF16LE, out, outBytes, DefaultNarrowCodePage());
    return 0;
}

int KeyInputStringSetW(const char16_t* text, int handle) {
    KEY_INPUT_HANDLE* h = HandleOf(handle);
    if (!h) return -1;
    int n = 0;
    while (text && text[n] != 0 && n < h->maxLength) ++n;
    // Half a pair at the cut is not kept.
    if (n > 0 && n == h->maxLength && IsHigh(text[n - 1]) && IsLow(text[n])) --n;
    if (n > 0) std::memcpy(&h->text[0], text, size_t(n) * sizeof(char16_t));
    h->text[n] = 0;
    h->length = n;
    h->cursor = n;
    SelectionClear(*h);
    DrawStartClamp(*h);
    return 0;
}

int KeyInputStringSet(const char* text, int handle) {
    if (!HandleOf(handle)) return -1;
    if (!text) return KeyInputStringSetW(u"", handle);
    const int page = DefaultNarrowCodePage();
    const int bytes = ConvertString(text, -1, page, nullptr, 0, CP_UTF16LE);
    // A text that fits 512 bytes is converted on the stack, so it never fails; a longer one
    // fails the call when its memory cannot be had.
    const size_t units = size_t(std::max(bytes, 2)) / 2 + 1;
    constexpr size_t kStackUnits = 256;
    char16_t stackArea[kStackUnits] = {};
    std::vector<char16_t> allocated;
    char16_t* wide = stackArea;
    if (units > kStackUnits) {
        if (!TryResize(allocated, units)) return -1;
        wide = allocated.data();
    }
    ConvertString(text, -1, page, wide, int(units * 2), CP_UTF16LE);
    return KeyInputStringSetW(wide, handle);
}

int KeyInputColorSet(const uint64_t colors[17]) {
    // Parameter p (1 to 17) into its slots; -1 is "keep".
    auto set = [](int slot, uint64_t value) { g_keyInput.colors[slot] = uint32_t(value); };
    auto given = [&](int p) { return colors[p - 1] != kKeyInputColorKeep; };
    if (given(1)) set(0, colors[0]), set(14, colors[0]);
    if (given(8)) set(1, colors[7]), set(15, colors[7]);
    if (given(2)) set(2, colors[1]);
    if (given(3)) set(8, colors[2]);
    if (given(4)) set(9, colors[3]);
    if (given(5)) set(10, colors[4]);
    if (given(6)) set(13, colors[5]), set(16, colors[5]);
    if (given(7)) set(21, colors[6]);
    if (given(9)) set(17, colors[8]);
    if (given(10)) set(22, colors[9]);
    if (given(11))
        set(19, colors[10]);
    else if (given(3))
        set(19, colors[2]);
    // Parameters 12 to 15 reset to their defaults with -1.
    set(20, given(12) ? colors[11] : Rgb(0, 0, 0));
    set(5, given(13) ? colors[12] : Rgb(255, 255, 255));
    set(3, given(14) ? colors[13] : Rgb(0, 0, 0));
    set(4, given(15) ? colors[14] : Rgb(128, 128, 128));
    if (given(16)) set(6, colors[15]);
    if (given(17)) {
        set(7, colors[16]);
        g_keyInput.colorSet[7] = 1;
    }
    return 0;
}

int KeyInputProcessMarked() {
    const int was = g_keyInputProcessing;
    g_keyInputProcessing = 1;
    const int result = KeyInputProcess();
    g_keyInputProcessing = was;
    return result;
}

int KeyInputProcessingMarked() {
    return g_keyInputProcessing;
}

int KeyInputProcess() {
    ImeRestoreRun();
    if (g_keyInput.active < 0) return 0;
    KEY_INPUT_HANDLE* h = HandleOf(g_keyInput.active);
    if (!h) return -1;
    while (!h->ended) {
        char16_t c[2];
        const int units = CharBufferGet(c, 1);
        if (units == 0) break;
        const bool shift = KeyHitCheck(0x2A) || KeyHitCheck(0x36);
        const bool ctrl = KeyHitCheck(0x1D) || KeyHitCheck(0x9D);
        Apply(*h, c, units, shift, ctrl);
    }
    return 0;
}

namespace {

// The geometry of one field drawing: lines wrap at the area's right edge and start again at
// the start x.
struct FieldLayout {
    const KEY_INPUT_HANDLE& h;
    HANDLE_ID font;
    int extend;
    double extendX;
    int startX;
    int right;
    int lineHeight;

    int CharWidth(int pos, int units) const {
        const int w = extend ? FontStringWidthScaledW(extendX, &h.text[pos], units, -1, font, 0)
                             : FontStringWidthW(&h.text[pos], units, -1, font, 0);
        return std::max(w, 0);
    }
    // Where the character at `pos` goes from the pen (x, y), which then passes it.
    void Place(int pos, int units, int& x, int& y, int& width) const {
        width = 0;
        if (h.text[pos] == kLineBreak) {
            x = startX;
            y += lineHeight;
            return;
        }
        width = CharWidth(pos, units);
        if (x + width > right) {
            x = startX;
            y += lineHeight;
        }
    }
    // The pen after the characters from `from` to `to`, starting at (x, y).
    void Walk(int from, int to, int& x, int& y) const {
        for (int p = from; p < to;) {
            const int units = NextUnits(h, p);
            int width;
            Place(p, units, x, y, width);
            x += width;
            p += units;
        }
    }
};

}  // namespace

int KeyInputDraw(int x, int y, int handle, int drawCandidates) {
    return KeyInputDrawCore(x, y, 0, 0.0, 0.0, handle, drawCandidates);
}

int KeyInputDrawCore(int x, int y, int extend, double extendX, double extendY, int handle, int drawCandidates) {
    KEY_INPUT_HANDLE* h = HandleOf(handle);
    if (!h || h->ended) return -1;
    const HANDLE_ID font = DefaultFontHandleGet();
    int size = FontSizeGet(font);
    if (size < 0) return -1;
    if (extend) size = int(size * extendY);
    const int lineHeight = std::max(size + 3 * (size / 10), 1);
    MX_RECT area{};
    DrawAreaGet(&area);
    if (area.left >= area.right || area.top >= area.bottom) return -1;

    x = std::max(x, area.left);
    y = std::max(y, area.top);
    const int areaWidth = area.right - area.left;
    // Only a start past the right edge wraps (as the input method's text does), line by line
    // until it is on or before the edge.
    if (x > area.right) {
        const int lines = (x - area.right - 1) / areaWidth + 1;
        x -= lines * areaWidth;
        y += lines * lineHeight;
    }
    const int rows = std::max((area.bottom - y) / lineHeight, 1);
    const FieldLayout layout{*h, font, extend, extendX, x, area.right, lineHeight};
    const int lastRowY = area.bottom - lineHeight;

    h->cursor = std::clamp(h->cursor, 0, h->length);
    DrawStartClamp(*h);
    int endX = x, endY = y;
    layout.Walk(0, h->length, endX, endY);
    if (endY < lastRowY) {
        h->drawStart = 0;
    } else if (h->cursor < h->drawStart) {
        h->drawStart = h->cursor;
    } else {
        while (h->drawStart < h->cursor) {
            int cx = x, cy = y;
            layout.Walk(h->drawStart, h->cursor, cx, cy);
            if (rows == 1 ? cy == y : cy <= lastRowY) break;
            h->drawStart += NextUnits(*h, h->drawStart);
        }
    }

    int cursorX = x, cursorY = y;
    layout.Walk(h->drawStart, h->cursor, cursorX, cursorY);
    const bool active = g_keyInput.active == handle;
    if (active) FillBoxDraw(cursorX, cursorY, cursorX + 2, cursorY + size, g_keyInput.colors[2]);

    const int selFrom = HasSelection(*h) ? std::min(h->selStart, h->selEnd) : -1;
    const int selTo = HasSelection(*h) ? std::max(h->selStart, h->selEnd) : -1;
    int penX = x, penY = y;
    for (int p = h->drawStart; p < h->length && penY < area.bottom;) {
        const int units = NextUnits(*h, p);
        int width;
        layout.Place(p, units, penX, penY, width);
        if (h->text[p] != kLineBreak) {
            const bool selected = p >= selFrom && p < selTo;
            if (selected) FillBoxDraw(penX, penY, penX + width, penY + size, g_keyInput.colors[5]);
            const uint32_t color = g_keyInput.colors[selected ? 3 : 0];
            const uint32_t edge = g_keyInput.colors[selected ? 4 : 1];
            if (extend)
                FontDrawStringScaledIntW(penX, penY, extendX, extendY, &h->text[p], units, color, font, edge, 0);
            else
                FontDrawStringW(penX, penY, &h->text[p], units, color, font, edge, 0);
        }
        penX += width;
        p += units;
    }

    if (active) ImeStringDraw(cursorX, cursorY, extend, extendX, extendY, 5, drawCandidates);
    return 0;
}

int KeyInputViewGet(int handle, KEY_INPUT_VIEW* out) {
    const KEY_INPUT_HANDLE* h = HandleOf(handle);
    if (!h || !out) return -1;
    *out = {h->length, h->cursor, h->selStart, h->selEnd, h->drawStart, h->ended, h->cancelled};
    return 0;
}

const char16_t* KeyInputTextGet(int handle) {
    const KEY_INPUT_HANDLE* h = HandleOf(handle);
    return h ? &h->text[0] : nullptr;
}

int KeyInputActiveGet() {
    return g_keyInput.active;
}

int KeyInputWantsIme() {
    return g_keyInput.wantsIme;
}

uint32_t KeyInputColorGet(int slot) {
    return slot >= 0 && slot < kKeyInputColorSlots ? g_keyInput.colors[slot] : 0;
}

int KeyInputColorIsSet(int slot) {
    return slot >= 0 && slot < kKeyInputColorSlots ? g_keyInput.colorSet[slot] : 0;
}

}  // namespace MxLib
