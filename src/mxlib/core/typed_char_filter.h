#pragma once
// Which typed characters and editing keys reach the typed-character buffer: line feeds
// become carriage returns, most controls are dropped, and the doubled messages some
// input methods send within a few milliseconds are stocked once.
#include <cstdint>

namespace MxLib {

// The system version code from which the input-method and repeat rules apply.
inline constexpr int kTypedCharRulesVersion = 268;

class TypedCharFilter {
public:
    // A character message; the code to stock, or -1 when it is dropped. `imeOpen` is the
    // input method being on and open, `imeCompositionFlag` the text-input part's composition
    // flag; `nowMs` is the millisecond clock.
    int OnChar(uint32_t code, int32_t nowMs, int osVersionCode, bool imeOpen, bool imeCompositionFlag);

    // A key-down message; the control character an editing key stands for, or -1.
    int OnKeyDown(int virtualKey, int32_t nowMs, int osVersionCode, bool bufferFull, bool imeCompositionFlag);

private:
    bool IsRepeat(uint32_t code, int32_t nowMs, int32_t windowMs, bool inclusive) const;
    void Remember(uint32_t code, int32_t nowMs);

    bool haveLast_ = false;
    uint32_t lastCode_ = 0;
    int32_t lastMs_ = 0;
};

}  // namespace MxLib
