#include "mxlib/graphics/mask_screen.h"

#include "mxlib/graphics/draw_settings.h"

namespace MxLib {

namespace {

MASK_SCREEN_STATE g_maskScreenState;
MASK_DRAW_OBSERVER g_maskDrawObserver;

// The bracket's rectangle inside the draw area; false when nothing of it is left.
bool MaskBracketClip(MX_RECT* rect) {
    RectClip(rect, &DrawSettingsGet().drawArea);
    return rect->right > rect->left && rect->bottom > rect->top;
}

}  // namespace

MASK_SCREEN_STATE& MaskScreenStateGet() { return g_maskScreenState; }

int MaskScreenUseGet() { return g_maskScreenState.useFlag; }

void MaskDrawObserverSet(const MASK_DRAW_OBSERVER* observer) {
    g_maskDrawObserver = observer ? *observer : MASK_DRAW_OBSERVER{};
}

int MaskDrawBegin(MX_RECT rect) {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (++s.nesting != 1) return 0;
    // An empty rectangle opens nothing, so that the closing half, which skips it too, never
    // leaves a back end's redirected target behind.
    if (!MaskBracketClip(&rect)) return 0;
    if (g_maskDrawObserver.begin) g_maskDrawObserver.begin(rect, g_maskDrawObserver.user);
    return 0;
}

int MaskDrawAfter(MX_RECT rect) {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (--s.nesting != 0) return 0;
    if (!MaskBracketClip(&rect)) return 0;
    if (g_maskDrawObserver.after) g_maskDrawObserver.after(rect, g_maskDrawObserver.user);
    return 0;
}

}  // namespace MxLib
