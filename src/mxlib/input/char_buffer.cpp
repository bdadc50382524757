#include "mxlib/input/char_buffer.h"

#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"

namespace MxLib {

namespace {

struct CHAR_RING {
    char16_t units[kCharBufferSlots] = {};
    int read = 0;
    int write = 0;
};

CHAR_RING g_ring;
CharBufferTypedHook g_typedHook = nullptr;

// The version code of Windows 7: the text services carry candidate lists from there on.
constexpr int kOsVersionWindows7 = 265;

int Next(int index) {
    return index + 1 == kCharBufferSlots ? 0 : index + 1;
}

}  // namespace

int CharBufferInit() {
    LogPutUtf16(u"文字コードバッファの初期化を行います... ");
    g_ring = CHAR_RING{};
    ImeCompositionClear();
    KeyInputColorsReset();
    // From Windows 7 on the system's text services carry the candidate lists, in place of
    // the IME's messages; older systems keep the messages.
    if (Platform::Installed().window && WindowStateGet().osVersionCode >= kOsVersionWindows7)
        Platform::Window().TextServicesStart();
    LogPutUtf16(u"完了しました\n");
    return 0;
}

int CharBufferTerm() {
    if (Platform::Installed().window) Platform::Window().TextServicesEnd();
    // The candidate list goes before the heap it lives in.
    ImeCompositionClear();
    return 0;
}

int CharBufferIsFull() {
    return Next(g_ring.write) == g_ring.read ? 1 : 0;
}

int CharBufferStock(char16_t unit) {
    if (CharBufferIsFull()) return -1;
    g_ring.units[g_ring.write] = unit;
    g_ring.write = Next(g_ring.write);
    return 0;
}

int CharBufferStockTyped(char16_t unit) {
    if (g_typedHook && !g_typedHook(unit)) return 0;
    return CharBufferStock(unit);
}

void CharBufferTypedHookSet(CharBufferTypedHook hook) {
    g_typedHook = hook;
}

int CharBufferGet(char16_t out[2], int consume) {
    out[0] = out[1] = 0;
    if (g_ring.read == g_ring.write) return 0;
    const char16_t first = g_ring.units[g_ring.read];
    int next = Next(g_ring.read);
    int count = 1;
    if (first >= 0xD800 && first <= 0xDBFF) {
        if (next == g_ring.write) return 0;
        out[1] = g_ring.units[next];
        next = Next(next);
        count = 2;
    }
    out[0] = first;
    if (consume) g_ring.read = next;
    return count;
}

int CharBufferClear() {
    char16_t unit[2];
    while (g_ring.read != g_ring.write) {
        if (MessagePump() != 0) break;
        // A high surrogate left last is taken out alone.
        if (CharBufferGet(unit, 1) == 0) g_ring.read = Next(g_ring.read);
    }
    g_ring.read = g_ring.write = 0;
    // What was being composed goes with what was typed; a closed input method composes nothing.
    if (WindowStateGet().mainWindow && ImeWantedGet() && Platform::Installed().window &&
        Platform::Window().ImeIsOpen() && Platform::Window().ImeCompositionCancel())
        ImeStateGet().composition[0] = 0;
    return 0;
}

int CharBufferFreeUnits() {
    const int used = (g_ring.write - g_ring.read + kCharBufferSlots) % kCharBufferSlots;
    return kCharBufferSlots - 1 - used;
}

int CharBufferReset() {
    g_ring.read = g_ring.write = 0;
    return 0;
}

}  // namespace MxLib
