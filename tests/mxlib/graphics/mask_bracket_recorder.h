#pragma once
// Records the rectangles of the mask bracket's outermost halves while it is alive, and puts
// the mask state back afterwards.
#include <ostream>
#include <vector>

#include "mxlib/graphics/mask_screen.h"

namespace GfxTest {

struct RectValue {
    int left, top, right, bottom;
    bool operator==(const RectValue&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const RectValue& r) {
        return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
    }
};

class MaskBracketRecorder {
public:
    MaskBracketRecorder() {
        MxLib::MASK_DRAW_OBSERVER observer;
        observer.begin = [](const MxLib::MX_RECT& r, void* user) { static_cast<MaskBracketRecorder*>(user)->Add(true, r); };
        observer.after = [](const MxLib::MX_RECT& r, void* user) { static_cast<MaskBracketRecorder*>(user)->Add(false, r); };
        observer.user = this;
        MxLib::MaskDrawObserverSet(&observer);
    }
    ~MaskBracketRecorder() {
        MxLib::MaskDrawObserverSet(nullptr);
        MxLib::MaskScreenStateGet() = MxLib::MASK_SCREEN_STATE{};
    }
    MaskBracketRecorder(const MaskBracketRecorder&) = delete;
    MaskBracketRecorder& operator=(const MaskBracketRecorder&) = delete;
    // Masking in effect, as a created mask screen with its use flag set leaves it.
    static void MaskingOn(bool on) {
        MxLib::MASK_SCREEN_STATE& s = MxLib::MaskScreenStateGet();
        s.created = s.useFlag = s.inEffect = on ? 1 : 0;
    }
    void Clear() { begin.clear(), after.clear(); }
    std::vector<RectValue> begin, after;

private:
    void Add(bool opening, const MxLib::MX_RECT& r) {
        (opening ? begin : after).push_back(RectValue{r.left, r.top, r.right, r.bottom});
    }
};

}  // namespace GfxTest
