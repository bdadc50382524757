// The screen effects of the system state: colour tone, flash, screen filters, snapshots.
#include <algorithm>
#include <climits>

#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/screen_layer.h"
#include "runtime/presentation/screen_mask.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

namespace {

constexpr int kEffectBlendNone = 0;
constexpr int kEffectBlendAlpha = 1;
constexpr int kEffectBlendAdd = 2;
constexpr int kEffectFilterGauss = 1;
constexpr int kEffectFilterHsb = 5;
// Cap of the blur strength, in hundredths, while a blur transition runs: 1600 is a strength of 16,
// the wide kernel's range.
constexpr int32_t kMovingBlurLimit = 1600;

int32_t EffectClampInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Saturates rather than wraps: the tone, flash and frame counts are kept in 16-bit fields.
int16_t EffectClampInt16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

int EffectClampChannel(int v) {
    return std::clamp(v, 0, 255);
}

// a x b x c / d truncated toward zero; a product past 64 bits (only from absurd event
// values) is taken in long double and limited to 64 bits.
int64_t EffectMulMulDiv(int64_t a, int64_t b, int64_t c, int64_t d) {
    int64_t ab = 0, abc = 0;
    // The exact product is only divided when both multiplications fit in 64 bits; otherwise the
    // long double path below is taken.
    if (!__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(ab, c, &abc)) return abc / d;
    const long double v = static_cast<long double>(a) * b * c / d;
    // 9.2e18 lies just under the int64 limit, so the conversion below never overflows; anything
    // past it saturates.
    if (v >= 9.2e18L) return INT64_MAX;
    if (v <= -9.2e18L) return INT64_MIN;
    return int64_t(v);
}

// Hue mode 0 into -180..180, mode 1 into 0..360; other modes as they are.
int32_t EffectWrapHue(int32_t mode, int32_t hue) {
    // Kept in 64 bits so that adding multiples of 360 to a value near the int32 limits cannot
    // overflow. Mode 0, hue 540: (540 - 180 + 359) / 360 = 1, so 540 - 360 = 180; hue -190 becomes
    // 170. Mode 1, hue -10 becomes 350, and 360 itself stays.
    int64_t h = hue;
    if (mode == 0) {
        if (h < -180) h += 360 * ((-180 - h + 359) / 360);
        if (h > 180) h -= 360 * ((h - 180 + 359) / 360);
    } else if (mode == 1) {
        if (h < 0) h += 360 * ((-h + 359) / 360);
        if (h > 360) h -= 360 * ((h - 360 + 359) / 360);
    }
    return int32_t(h);
}

void FilterSlotApply(int graph, const Game_ScreenFilterSlot& f) {
    const Game_ScreenLayer& layer = ScreenLayer();
    // Hue, saturation and brightness.
    bool hsb = true;
    int32_t hue = f.hueTarget, saturation = f.saturationTarget, brightness = f.brightnessTarget;
    // Remaining different from total means the transition has ticked at least once, so the values
    // come from interpolation toward the targets.
    if (f.hsbRemaining != f.hsbTotal) {
        const int32_t total = std::max(f.hsbTotal, 1);
        hue = EffectInterpolate(f.hueTarget, f.hueStart, f.hsbRemaining, total);
        saturation = EffectInterpolate(f.saturationTarget, f.saturationStart, f.hsbRemaining, total);
        brightness = EffectInterpolate(f.brightnessTarget, f.brightnessStart, f.hsbRemaining, total);
    } else if (f.hueMode != 1 &&
               (f.hsbRemaining > 0 || (f.hueTarget == 0 && f.saturationTarget == 0 && f.brightnessTarget == 0))) {
        // With remaining equal to a nonzero total no tick has happened yet, so the pass is skipped
        // for that frame, as it is when all three targets are 0; hue mode 1 always draws.
        hsb = false;
    }
    if (hsb && layer.graphFilterApply)
        layer.graphFilterApply(graph, kEffectFilterHsb, f.hueMode, EffectWrapHue(f.hueMode, hue), saturation, brightness);

    // Blur, in hundredths of the filter's unit.
    int32_t strength = 0, width = 8;
    if (f.blurRemaining != f.blurTotal) {
        // Strength in hundredths: target x 100 plus the start's share still left. With start 4,
        // target 12, total 10 and remaining 5, that is 1200 + (-8 x 5 x 100 / 10) = 800, so the
        // width stays 8.
        const int64_t moving =
            int64_t(f.blurTarget) * 100 + EffectMulMulDiv(int64_t(f.blurStart) - f.blurTarget, f.blurRemaining, 100,
                                                    std::max(f.blurTotal, 1));
        strength = EffectClampInt32(std::min<int64_t>(moving, kMovingBlurLimit));
        width = strength > 800 ? 16 : 8;
    } else {
        // This returns before the blur but after the hue pass, which has already been drawn.
        if (f.blurRemaining > 0 || f.blurTarget == 0) return;
        strength = EffectClampInt32(int64_t(f.blurTarget) * 100);
        width = f.blurTarget > 8 ? 16 : 8;
    }
    if (layer.graphFilterApply) layer.graphFilterApply(graph, kEffectFilterGauss, width, strength, 0, 0);
}

// The pictures reach the snapshots and the screen mask through their layer hooks: a
// picture of the screen raises the screen snapshot's request first.
bool EffectPictureSnapshot(int request) {
    // Request 2 forces a fresh capture of the second snapshot, even when its graph already exists,
    // unless it was already captured this frame.
    if (request == 2) SystemState.snapshotRefresh[1] = 1;
    // True only when a capture was made; request 99 rebuilds the graphs and reports false.
    return SystemState.TakeSnapshot(request) == 1;
}

// Runs at static initialisation; the picture table checks each hook before calling it.
const bool EffectPictureHooksInstalled = [] {
    PictureLayer.takeSnapshot = EffectPictureSnapshot;
    PictureLayer.setScreenMaskEnabled = SetScreenMaskEnabled;
    PictureLayer.rebuildScreenMask = RebuildScreenMask;
    return true;
}();

}  // namespace

int32_t EffectInterpolate(int32_t target, int32_t start, int32_t remaining, int32_t total) {
    // A total of 0 gives the target at once. Target 100, start 0, remaining 3, total 10: the step
    // is -100 x 3 / 10 = -30, giving 70, truncated toward zero.
    if (total == 0) return target;
    // In 64 bits: event values may be anything, and the result is cut to 32 bits like the
    // wrapping arithmetic of the event language.
    const int64_t step = (int64_t(start) - target) * remaining / total;
    return int32_t(uint32_t(int64_t(target) + step));
}

void StartColorTone(int red, int green, int blue, int frames) {
    Game_SystemState& s = SystemState;
    // frames + 1 steps: with frames 0, the first update shows the start and the next one the
    // target.
    const int16_t steps = EffectClampInt16(int64_t(frames) + 1);
    s.toneRemaining = steps;
    s.toneTotal = steps;
    // The new tone starts from the tone on screen now, so a change made during a running one does
    // not jump.
    s.toneStart = s.toneCurrent;
    s.toneTarget = {EffectClampInt16(red), EffectClampInt16(green), EffectClampInt16(blue)};
}

void StartFlash(int red, int green, int blue, int frames) {
    Game_SystemState& s = SystemState;
    const int16_t steps = EffectClampInt16(int64_t(frames) + 1);
    s.flashRemaining = steps;
    s.flashTotal = steps;
    // Stored with 255 added and clamped to 0..255 when drawn, so a component of 0 draws as 255 and
    // -255 as 0.
    s.flashColor = {EffectClampInt16(int64_t(red) + 255), EffectClampInt16(int64_t(green) + 255), EffectClampInt16(int64_t(blue) + 255)};
}

void Game_SystemState::UpdateEffects() {
    // Tone and flash advance by the frame step, while the filter slots below advance by one per
    // update.
    const int32_t step = FrameStep;
    if (toneRemaining >= 0) {
        for (size_t i = 0; i < 3; ++i)
            toneCurrent[i] = int16_t(EffectInterpolate(toneTarget[i], toneStart[i], toneRemaining, toneTotal));
        if (toneRemaining == 0)
            toneRemaining = -1;
        else
            toneRemaining = int16_t(std::max(int32_t(toneRemaining) - step, 0));
    }
    // This can fall below 0; DrawFlash treats any value of 0 or less as no flash.
    if (flashRemaining > 0) flashRemaining = EffectClampInt16(int32_t(flashRemaining) - step);
    if (filterActive) {
        for (Game_ScreenFilterSlot& f : filterSlots) {
            f.hsbRemaining = std::max(f.hsbRemaining - 1, 0);
            f.blurRemaining = std::max(f.blurRemaining - 1, 0);
        }
    }
    // Cleared each frame so that a requested refresh can capture again on the next frame.
    snapshotCaptured = {0, 0};
}

void Game_SystemState::DrawColorTone(int additive, int resetOnly, int32_t* brightnessOut) {
    if (resetOnly) {
        MxLib::DrawBrightnessSet(255, 255, 255);
        return;
    }
    const int r = toneCurrent[0], g = toneCurrent[1], b = toneCurrent[2];
    if (!additive) {
        // With no negative channel nothing is darkened; the brightness and brightnessOut are left
        // as they were.
        if (r > 0 && g > 0 && b > 0) return;
        // A negative component darkens its channel: a tone of (-55, 10, 0) gives brightness (200,
        // 255, 255).
        const int32_t bright[3] = {r <= 0 ? r + 255 : 255, g <= 0 ? g + 255 : 255, b <= 0 ? b + 255 : 255};
        MxLib::DrawBrightnessSet(bright[0], bright[1], bright[2]);
        if (brightnessOut) std::copy(bright, bright + 3, brightnessOut);
        return;
    }
    // The additive pass leaves the add blend mode set, and only positive components add light.
    MxLib::BlendModeSet(kEffectBlendAdd, 255);
    MxLib::DrawBrightnessSet(255, 255, 255);
    if (r <= 0 && g <= 0 && b <= 0) return;
    MxLib::FillBoxDraw(0, 0, ScreenWidth, ScreenHeight,
                       MxLib::ScreenColorFromRgb(EffectClampChannel(r), EffectClampChannel(g), EffectClampChannel(b)));
}

void Game_SystemState::DrawFlash() {
    if (flashRemaining <= 0) return;
    const int total = flashTotal > 0 ? flashTotal : 1;
    // The alpha fades linearly: total 11 and remaining 5 give 5 x 255 / 11 = 115.
    MxLib::BlendModeSet(kEffectBlendAlpha, flashRemaining * 255 / total);
    MxLib::DrawBrightnessSet(255, 255, 255);
    MxLib::FillBoxDraw(0, 0, ScreenWidth, ScreenHeight,
                       MxLib::ScreenColorFromRgb(EffectClampChannel(flashColor[0]), EffectClampChannel(flashColor[1]),
                                                 EffectClampChannel(flashColor[2])));
}

void Game_SystemState::SetScreenFilter(int kind, int value1, int value2, int value3, int frames) {
    // Kind -1 resets both slots but keeps each hue mode.
    if (kind == -1) {
        filterActive = 0;
        for (Game_ScreenFilterSlot& f : filterSlots) {
            const int32_t mode = f.hueMode;
            f = Game_ScreenFilterSlot();
            f.hueMode = mode;
        }
        return;
    }
    const bool hsb = kind == 1 || kind == 2 || kind == 6 || kind == 7;
    const bool blur = kind == 3 || kind == 8;
    if (hsb || blur) {
        // Kinds 1 to 3 use the first slot and kinds 6 to 8 the second.
        Game_ScreenFilterSlot& f = filterSlots[kind <= 3 ? 0 : 1];
        if (hsb) {
            const int32_t total = std::max(f.hsbTotal, 1);
            // The running values become the new starts, so the new transition begins where the
            // current one is now.
            f.hueStart = EffectInterpolate(f.hueTarget, f.hueStart, f.hsbRemaining, total);
            f.saturationStart = EffectInterpolate(f.saturationTarget, f.saturationStart, f.hsbRemaining, total);
            f.brightnessStart = EffectInterpolate(f.brightnessTarget, f.brightnessStart, f.hsbRemaining, total);
            f.hueMode = (kind == 2 || kind == 7) ? 1 : 0;
            f.hueTarget = value1;
            f.saturationTarget = value2;
            f.brightnessTarget = value3;
            f.hsbRemaining = f.hsbTotal = frames;
        } else {
            f.blurStart = EffectInterpolate(f.blurTarget, f.blurStart, f.blurRemaining, std::max(f.blurTotal, 1));
            f.blurTarget = value1;
            f.blurRemaining = f.blurTotal = frames;
        }
    }
    // Any other kind still creates the screen and turns filtering on.
    CreateFilterScreen();
    filterActive = 1;
}

void Game_SystemState::CreateFilterScreen() {
    // -1 means no screen; once made, it is reused.
    if (filterScreen != -1) return;
    filterScreen = MxLib::ScreenGraphCreate(ScreenWidth, ScreenHeight, 0);
}

void Game_SystemState::ApplyScreenFilter(int stage) {
    // Stage 0 comes before the frame is drawn and sends drawing to the filter screen. Stages 1 and
    // 2 follow and apply the two slots in turn, and stage 2 puts the result back.
    if (stage == 0) {
        if (!filterActive) {
            MxLib::DrawScreenSet(MxLib::kScreenBack);
            return;
        }
        CreateFilterScreen();
        // A screen lost with the layer's graphs (a screen-mode change) is made again.
        if (filterScreen == -1 || MxLib::DrawScreenSet(filterScreen) != 0) {
            filterScreen = -1;
            CreateFilterScreen();
            if (filterScreen == -1 || MxLib::DrawScreenSet(filterScreen) != 0) MxLib::DrawScreenSet(MxLib::kScreenBack);
        }
        return;
    }
    if ((stage != 1 && stage != 2) || !filterActive) return;
    FilterSlotApply(filterScreen, filterSlots[size_t(stage - 1)]);
    if (stage == 2) {
        MxLib::DrawScreenSet(MxLib::kScreenBack);
        // The filtered frame replaces the back screen: a flash or transition still running
        // leaves its blend mode set, which would blend the frame over stale contents.
        MxLib::BlendModeSet(kEffectBlendNone, 255);
        MxLib::GraphDraw(0, 0, filterScreen, 0);
    }
}

int Game_SystemState::TakeSnapshot(int slot) {
    const Game_ScreenLayer& layer = ScreenLayer();
    // Request 99 only remakes the graphs from the soft images kept, for instance after the picture
    // graphics are reloaded; nothing is captured.
    if (slot == 99) {
        for (size_t i = 0; i < 2; ++i) {
            if (snapshotSoftImage[i] == -1) continue;
            snapshotGraph[i] = layer.graphCreateFromSoftImage ? layer.graphCreateFromSoftImage(snapshotSoftImage[i]) : -1;
        }
        return 0;
    }
    if (slot != 1 && slot != 2) return 0;
    const size_t i = size_t(slot - 1);
    // An existing graph is reused unless a refresh was requested and no capture has happened this
    // frame.
    if (snapshotGraph[i] != -1 && !(snapshotRefresh[i] == 1 && snapshotCaptured[i] == 0)) return 0;
    if (snapshotSoftImage[i] == -1 && layer.softImageCreate) {
        snapshotSoftImage[i] = layer.softImageCreate(ScreenWidth, ScreenHeight);
        // The soft image is created on first use and recorded in the ownership record.
        snapshotOwnership.images[i] = snapshotSoftImage[i];
    }
    if (snapshotSoftImage[i] != -1 && layer.softImageFromDrawScreen)
        layer.softImageFromDrawScreen(0, 0, ScreenWidth, ScreenHeight, snapshotSoftImage[i]);
    if (snapshotGraph[i] != -1) MxLib::GraphDelete(snapshotGraph[i]);
    snapshotGraph[i] = (snapshotSoftImage[i] != -1 && layer.graphCreateFromSoftImage)
                           ? layer.graphCreateFromSoftImage(snapshotSoftImage[i])
                           : -1;
    snapshotRefresh[i] = 0;
    // This blocks a second capture this frame until UpdateEffects clears it.
    snapshotCaptured[i] = 1;
    return 1;
}
