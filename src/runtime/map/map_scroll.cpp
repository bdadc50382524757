// The display origin's scroll, the screen shake and the map zoom of Game_MapState.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"

namespace {

// The largest display origin on an axis that does not loop, in quarter pixels.
int64_t ScrollLargestOrigin(int32_t tiles, int32_t screenPixels) {
    // Map span minus the screen in unscaled pixels, times 4 for quarter pixels; 40 tiles of 16 on
    // a 640-pixel screen at scale 2 gives (640 - 320) * 4 = 1280.
    const int64_t span = int64_t(tiles) * TileSize;
    return (span - screenPixels / std::max(ScreenScale, 1)) * 4;
}

int32_t ScrollShiftForward(int32_t origin, int64_t n, bool loops, int32_t tiles, int32_t screenPixels) {
    // A looping axis adds in unsigned arithmetic, so the sum wraps instead of overflowing, and it
    // is not clamped to the map.
    if (loops) return int32_t(uint32_t(origin) + uint32_t(n));
    // A map narrower than the screen gives a negative limit, which the clamp below turns into 0.
    const int64_t v = std::min(int64_t(origin) + n, ScrollLargestOrigin(tiles, screenPixels));
    return int32_t(std::max<int64_t>(v, 0));
}

int32_t ScrollShiftBack(int32_t origin, int64_t n, bool loops, int32_t tiles) {
    if (loops) {
        // C's remainder: a shift of more than a lap plus the origin leaves a negative origin,
        // which the readers of the origin wrap into the map.
        const int64_t span4 = int64_t(tiles) * TileSize * 4;
        // A map of zero span leaves the origin unchanged and avoids a remainder by zero.
        if (span4 <= 0) return origin;
        // With span4 2560, origin 100 and n 200: (2560 - 200 + 100) % 2560 = 2460.
        return int32_t((span4 - n + origin) % span4);
    }
    return int32_t(std::max<int64_t>(int64_t(origin) - n, 0));
}

// The step of an axis for a scroll of `distance` at a speed code.
int64_t ScrollBaseStep(int32_t speed, int64_t distance) {
    // Speed 8 moves two tiles per unit of distance, the distance capped so the product stays near
    // 2e9; with TileSize 16 a distance of 5 gives 160.
    if (speed == 8) {
        const int64_t tile2 = 2 * int64_t(std::max(TileSize, 1));
        return std::min<int64_t>(2000000000 / tile2, distance) * tile2;
    }
    // Other speeds are powers of two: speed 3 gives 16, speed 9 gives 512; a negative exponent
    // gives 0 and one above 62 saturates.
    const int32_t exponent = speed < 8 ? speed + 1 : speed;
    if (exponent < 0) return 0;
    if (exponent > 62) return INT64_MAX;
    return int64_t(1) << exponent;
}

int32_t ScrollAxisStep(int32_t speed, int64_t distance, double length) {
    if (length <= 0) return 1;
    // Scaled by the axis's share of the diagonal so both axes finish together: dx 30, dy 40, base
    // 16 gives steps 9 and 12.
    const double step = double(ScrollBaseStep(speed, distance)) * (double(distance) / length);
    // A step below 1, or NaN, becomes 1 so a scrolling axis always moves.
    if (!(step >= 1)) return 1;
    return step >= 2147483647.0 ? INT32_MAX : int32_t(step);
}

int32_t ScrollClampInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void ShakeAxisStep(Game_ShakeAxis& axis, int32_t frameStep) {
    // An axis with no frames left and at rest is skipped.
    if (axis.framesLeft <= 0 && axis.position == 0) return;
    // 64-bit and saturating: squared speed and amplitude come from event arguments, whose
    // product overflows 32 bits once both pass about 76.
    const int64_t product = int64_t(axis.squaredSpeed) * axis.squaredAmplitude;
    // Step = squaredSpeed * squaredAmplitude * 64 * direction / frameStep / 10; speed 4, amplitude
    // 9 at frameStep 1 gives 36 * 64 / 10 = 230.
    int64_t v = product > INT64_MAX / 64 ? INT64_MAX : product * 64;
    v *= axis.direction < 0 ? -1 : axis.direction > 0 ? 1 : 0;
    v /= std::max(frameStep, 1);
    v /= 10;
    const int64_t position = axis.position;
    const int64_t next = position + v;
    const bool staysOnItsSide = (position > 0 && next > 0) || (position < 0 && next < 0);
    // With more than one frame left, or when the move stays on its side of zero, the axis moves;
    // otherwise it snaps to 0, which is how a stopped shake comes to rest.
    if (axis.framesLeft > 1 || staysOnItsSide)
        axis.position = ScrollClampInt32(next);
    else
        axis.position = 0;
    // Beyond squaredAmplitude * 128 either way the direction turns back; amplitude 9 turns at
    // 1152.
    const int64_t limit = int64_t(axis.squaredAmplitude) * 128;
    if (axis.position > limit) axis.direction = -1;
    if (axis.position < -limit) axis.direction = 1;
    // Counts above 99999 are never decremented, so such a shake does not run out on its own.
    if (axis.framesLeft >= 1 && axis.framesLeft <= 99999) --axis.framesLeft;
}

}  // namespace

void Game_MapState::ShiftViewRight(int32_t n) {
    displayX = ScrollShiftForward(displayX, n, loopX, MapWidth(), ScreenWidth);
}

void Game_MapState::ShiftViewLeft(int32_t n) {
    displayX = ScrollShiftBack(displayX, n, loopX, MapWidth());
}

void Game_MapState::ShiftViewDown(int32_t n) {
    displayY = ScrollShiftForward(displayY, n, loopY, MapHeight(), ScreenHeight);
}

void Game_MapState::ShiftViewUp(int32_t n) {
    displayY = ScrollShiftBack(displayY, n, loopY, MapHeight());
}

void Game_MapState::StartScroll(int32_t dx, int32_t dy, int32_t speed) {
    // A zero offset counts as left or up; its rest is 0, so that axis never moves.
    scrollDirX = dx > 0 ? 6 : 4;
    scrollDirY = dy > 0 ? 2 : 8;
    const int64_t ax = std::abs(int64_t(dx));
    const int64_t ay = std::abs(int64_t(dy));
    // The absolute values are taken in 64 bits so INT32_MIN does not overflow, then clamped back.
    scrollRestX = ScrollClampInt32(ax);
    scrollRestY = ScrollClampInt32(ay);
    const double length = std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
    scrollStepX = ScrollAxisStep(speed, ax, length);
    scrollStepY = ScrollAxisStep(speed, ay, length);
}

void Game_MapState::UpdateScroll() {
    if (scrollRestX > 0) {
        // A step larger than the rest is cut to the rest, so the last move lands exactly on the
        // target.
        const int32_t n = std::clamp(scrollStepX, -scrollRestX, scrollRestX);
        if (scrollDirX == 4) ShiftViewLeft(n);
        else if (scrollDirX == 6) ShiftViewRight(n);
        scrollRestX = std::max(0, scrollRestX - scrollStepX);
    }
    if (scrollRestY > 0) {
        const int32_t n = std::clamp(scrollStepY, -scrollRestY, scrollRestY);
        if (scrollDirY == 2) ShiftViewDown(n);
        else if (scrollDirY == 8) ShiftViewUp(n);
        scrollRestY = std::max(0, scrollRestY - scrollStepY);
    }
}

void Game_MapState::SetScreenShake(int32_t amplitude, int32_t speed, int32_t axis, int32_t duration) {
    // Axis 0 shakes vertically and 1 horizontally; any other value is ignored.
    Game_ShakeAxis* chosen = axis == 0 ? &shakeY : axis == 1 ? &shakeX : nullptr;
    if (!chosen) return;
    // Squared in double so large arguments clamp to INT32_MAX instead of overflowing.
    chosen->squaredAmplitude = ScrollClampInt32(int64_t(double(amplitude) * double(amplitude)));
    chosen->squaredSpeed = ScrollClampInt32(int64_t(double(speed) * double(speed)));
    // One frame more than the duration, clamped.
    chosen->framesLeft = ScrollClampInt32(int64_t(duration) + 1);
    chosen->direction = 1;
}

// Only the counts are zeroed: each axis keeps moving until its next move would cross zero, then
// snaps to 0.
void Game_MapState::StopScreenShake() {
    shakeX.framesLeft = 0;
    shakeY.framesLeft = 0;
}

void Game_MapState::UpdateScreenShake() {
    ShakeAxisStep(shakeX, FrameStep);
    ShakeAxisStep(shakeY, FrameStep);
}

void Game_MapState::StartZoomChange(int32_t x, int32_t y, int32_t zoomPercent, int32_t frames) {
    // The new start is where the running zoom stands now: from 100 to 200 over 10 frames with 4
    // left, 200 - 100 * 4 / 10 = 160.
    const int64_t total = std::max(zoom.totalFrames, 1);
    const int64_t left = zoom.framesLeft;
    zoom.startZoom = ScrollClampInt32(zoom.targetZoom - (int64_t(zoom.targetZoom) - zoom.startZoom) * left / total);
    // Starting unzoomed, the centre jumps straight to the new target instead of sliding from the
    // old one.
    if (zoom.startZoom == 100) {
        zoom.startX = x;
        zoom.startY = y;
    } else {
        zoom.startX = ScrollClampInt32(zoom.targetX - (int64_t(zoom.targetX) - zoom.startX) * left / total);
        zoom.startY = ScrollClampInt32(zoom.targetY - (int64_t(zoom.targetY) - zoom.startY) * left / total);
    }
    zoom.targetX = x;
    zoom.targetY = y;
    zoom.targetZoom = zoomPercent;
    zoom.totalFrames = zoom.framesLeft = frames;
}

void Game_MapState::UpdateZoom() {
    if (zoom.framesLeft > 0) {
        --zoom.framesLeft;
        // On the last frame the start becomes the target, so a later StartZoomChange begins from
        // it.
        if (zoom.framesLeft <= 0) zoom.startZoom = zoom.targetZoom;
        const int64_t total = std::max(zoom.totalFrames, 1);
        const int64_t left = zoom.framesLeft;
        zoom.currentX = ScrollClampInt32(zoom.targetX - left * (int64_t(zoom.targetX) - zoom.startX) / total);
        zoom.currentY = ScrollClampInt32(zoom.targetY - left * (int64_t(zoom.targetY) - zoom.startY) / total);
        // Linear: the current value lies left / total of the way back from the target toward the
        // start.
        zoom.currentZoom = ScrollClampInt32(zoom.targetZoom - left * (int64_t(zoom.targetZoom) - zoom.startZoom) / total);
    } else {
        zoom.currentX = zoom.targetX;
        zoom.currentY = zoom.targetY;
        zoom.currentZoom = zoom.targetZoom;
    }
}

// Shifts the view by the move only when moving toward a side and past that side's threshold
// (screen plus twice the margin of system value 131 or 132, minus a tile, times 2); screen 320,
// margin 0, tile 16 gives 608.
void Game_MapState::FollowWithCamera(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY, int32_t rx, int32_t ry) {
    const int32_t scale = std::max(ScreenScale, 1);
    const int64_t sw = ScreenWidth / scale;
    const int64_t sh = ScreenHeight / scale;
    const int64_t mx = MapContext::SystemValue(131, 0);
    const int64_t my = MapContext::SystemValue(132, 0);
    if (newY > oldY && ry > (sh + 2 * my - TileSize) * 2) ShiftViewDown(int32_t(int64_t(newY) - oldY));
    if (newX < oldX && rx < (sw + 2 * mx - TileSize) * 2)
        ShiftViewLeft(int32_t(int64_t(oldX) - newX));
    else if (newX > oldX && rx > (sw + 2 * mx - TileSize) * 2)
        ShiftViewRight(int32_t(int64_t(newX) - oldX));
    if (newY < oldY && ry < (sh + 2 * my - TileSize) * 2) ShiftViewUp(int32_t(int64_t(oldY) - newY));
}
