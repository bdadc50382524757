/*
 * Decides, one message at a time, which character and editing-key messages go on to the
 * typed-character buffer. Both OnChar and OnKeyDown share one remembered code and time, so the
 * last accepted input of either kind is what the next one is compared against. From
 * kTypedCharRulesVersion on, input tied to the input method is dropped, and so is the same code
 * arriving again within kRepeatWindowMs. Otherwise the code is remembered and then mapped or
 * dropped.
 */
#include "mxlib/core/typed_char_filter.h"

namespace MxLib {

namespace {

// Applies only from kTypedCharRulesVersion on; older systems keep every copy.
constexpr int32_t kRepeatWindowMs = 40;

bool IsStockedControl(uint32_t code) {
    switch (code) {
        case 0x01:
        case 0x03:
        case 0x08:
        case 0x09:
        case 0x0D:
        case 0x10:
        case 0x16:
        case 0x18:
        case 0x1B: return true;
        default: return false;
    }
}

int EditingKeyCharacter(int virtualKey) {
    switch (virtualKey) {
        case 0x2E: return 0x10;  // Delete
        case 0x25: return 0x1D;  // Left
        case 0x27: return 0x1C;  // Right
        case 0x26: return 0x1E;  // Up
        case 0x28: return 0x1F;  // Down
        case 0x24: return 0x1A;  // Home
        case 0x23: return 0x19;  // End
        case 0x21: return 0x17;  // Page Up
        case 0x22: return 0x15;  // Page Down
        default: return -1;
    }
}

}  // namespace

bool TypedCharFilter::IsRepeat(uint32_t code, int32_t nowMs, int32_t windowMs, bool inclusive) const {
    if (!haveLast_ || code != lastCode_) return false;
    // The millisecond clock wraps at 2^31.
    const int32_t elapsed = int32_t((uint32_t(nowMs) - uint32_t(lastMs_)) & 0x7FFFFFFFu);
    // OnChar passes false and OnKeyDown true, so at exactly 40 ms a character is kept while an
    // editing key is still dropped.
    return inclusive ? elapsed <= windowMs : elapsed < windowMs;
}

void TypedCharFilter::Remember(uint32_t code, int32_t nowMs) {
    haveLast_ = true;
    lastCode_ = code;
    lastMs_ = nowMs;
}

int TypedCharFilter::OnChar(uint32_t code, int32_t nowMs, int osVersionCode, bool imeOpen, bool imeCompositionFlag) {
    const bool newRules = osVersionCode >= kTypedCharRulesVersion;
    if (newRules && ((imeOpen && code > 0x20) || imeCompositionFlag)) return -1;
    // A dropped repeat is not remembered, so the window keeps counting from the first copy that
    // was kept.
    if (newRules && IsRepeat(code, nowMs, kRepeatWindowMs, false)) return -1;
    // Remembering comes before the control check, so a control that is then dropped still becomes
    // the code the next message is compared with.
    Remember(code, nowMs);
    // The remembered code is 0x0A, so a 0x0D that follows is not taken as its repeat.
    if (code == 0x0A) return 0x0D;
    // Codes from 0x20 up pass unchanged; below that, only the nine controls of IsStockedControl
    // do.
    if (code >= 0x20 || IsStockedControl(code)) return int(code);
    return -1;
}

int TypedCharFilter::OnKeyDown(int virtualKey, int32_t nowMs, int osVersionCode, bool bufferFull,
                               bool imeCompositionFlag) {
    const bool newRules = osVersionCode >= kTypedCharRulesVersion;
    // A full buffer drops the key under either rule set, and nothing is remembered.
    if (bufferFull || (newRules && imeCompositionFlag)) return -1;
    const int character = EditingKeyCharacter(virtualKey);
    if (character < 0) return -1;
    if (newRules && IsRepeat(uint32_t(character), nowMs, kRepeatWindowMs, true)) return -1;
    Remember(uint32_t(character), nowMs);
    return character;
}

}  // namespace MxLib
