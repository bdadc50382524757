// Picture movement and the free transform by four corners.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "mxlib/graphics/graph_load.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_delay_queue.h"
#include "runtime/presentation/picture_values.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

namespace {

// Arguments holding this marker leave their target as it is. Blend does not use it: its own
// "unchanged" value is 15, as SetMoveTargets and ShowFreeTransform test.
constexpr int kMoveKeep = Game_Picture::kKeep;

// target + (start - target) x left / total in double precision, truncated toward zero.
double InterpolateMoveValue(double target, double start, int32_t left, int32_t total) {
    // Callers pass total >= left >= 1, so the division is defined. Example: target 100, start 0,
    // left 3, total 4 gives 100 + (-100 x 3 / 4) = 25; a value of -2.5 would truncate to -2.
    return std::trunc(target + (start - target) * left / total);
}

// Sets the targets that pattern, opacity, blend, zoom, angle and colour arguments name,
// each unless it holds its "unchanged" marker; both zooms or neither.
void SetMoveTargets(Game_Picture& p, int pattern, int opacity, int blend, int zoomX, int zoomY, int angle, int colour) {
    if (pattern != kMoveKeep) p.patternTarget = pattern;
    if (opacity != kMoveKeep) p.opacityTarget = opacity;
    // Blend is the low four bits of its argument, and 15 means unchanged.
    if (blend != 15) p.blendTarget = blend;
    // The zooms change only as a pair: if either holds the marker, neither target moves.
    if (zoomX != kMoveKeep && zoomY != kMoveKeep) {
        p.zoomXTarget = zoomX;
        p.zoomYTarget = zoomY;
    }
    if (angle != kMoveKeep) p.angleTarget = angle;
    // A colour word with bit 24 set leaves colourTarget untouched, because PictureColourWordShift
    // returns without writing.
    PictureColourWordShift(colour, p.colourTarget);
}

// False (after the error box) when an image picture's cell number lies past its cells.
bool CheckMovePattern(const Game_Picture& p) {
    // String and shape pictures pass, and so does a picture with no cells, such as a capture not
    // yet taken. A pattern equal to the cell count passes; only a larger one shows the box.
    if (p.isString || p.isShape || p.cells.empty() || p.patternTarget <= int32_t(p.cells.size())) return true;
    ErrorBox(true,
             FormatMessageText(GetMessageText(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                               int(p.number), int(p.patternTarget), int(p.cells.size())),
             GetMessageText(u"※ディレイが設定されていた場合は、↓の位置とは異なります"), AppendErrorLocation());
    return false;
}

// Horizontal and vertical offsets of an anchor for a box of w x h at zoom zx, zy percent.
double MoveAnchorOffsetX(int anchor, int32_t w, double zx) {
    // Anchors 1, 5 and 6 take half the width, 3 and 4 the full width, and every other anchor 0.
    // The half is computed in float: w = 101 at zoom 200 gives 50.5 x 2 = 101.
    switch (anchor) {
        case 1:
        case 5:
        case 6: return double(float(w) * 0.5f) * zx / 100.0;
        case 3:
        case 4: return w * zx / 100.0;
        default: return 0.0;
    }
}

double MoveAnchorOffsetY(int anchor, int32_t h, double zy) {
    // Anchor 1 takes half the height, 2, 4 and 6 the full height, and every other anchor 0.
    switch (anchor) {
        case 1: return double(float(h) * 0.5f) * zy / 100.0;
        case 2:
        case 4:
        case 6: return h * zy / 100.0;
        default: return 0.0;
    }
}

// A picture's screen box in pixels, each edge truncated toward zero.
struct MoveDrawRect {
    double left, top, right, bottom;
};

// Where a picture not yet in free transform is drawn now, for its conversion to corners.
MoveDrawRect CurrentMoveRect(const Game_Picture& p) {
    // Adding 0.5 before truncating rounds the right and bottom edges of non-negative boxes to the
    // nearest pixel. This happens only at a screen scale of 1; at any other scale they round down.
    const double r = ScreenScale == 1 ? 0.5 : 0.0;
    const double offTX = MoveAnchorOffsetX(p.anchorTarget, p.cellWidthTarget, p.zoomXTarget);
    const double offTY = MoveAnchorOffsetY(p.anchorTarget, p.cellHeightTarget, p.zoomYTarget);
    MoveDrawRect d{};
    // -1 means no transition is running, so the box is the target position less the anchor offset,
    // sized by the target zoom.
    if (p.transitionLeft == -1) {
        d.left = std::trunc(p.xTarget - offTX);
        d.top = std::trunc(p.yTarget - offTY);
        d.right = std::trunc(p.cellWidthTarget * p.zoomXTarget / 100.0 + r + (p.xTarget - offTX));
        d.bottom = std::trunc(p.cellHeightTarget * p.zoomYTarget / 100.0 + r + (p.yTarget - offTY));
        return d;
    }
    // During a transition the anchored top-left corners and the zooms are interpolated. Example:
    // left 5, total 10, start corner x 0, target corner x 100 gives x = 50. The size always uses
    // the target cell size.
    const int32_t left = p.transitionLeft;
    // The total is held to at least 1 so that a damaged record cannot divide by zero.
    const int32_t total = std::max(p.transitionTotal, 1);
    const double pTX = p.xTarget - offTX, pTY = p.yTarget - offTY;
    const double pSX = p.xStart - MoveAnchorOffsetX(p.anchorStart, p.cellWidthStart, p.zoomXStart);
    const double pSY = p.yStart - MoveAnchorOffsetY(p.anchorStart, p.cellHeightStart, p.zoomYStart);
    const float zx = float(p.zoomXTarget) + float(float(p.zoomXStart - p.zoomXTarget) * float(left)) / float(total);
    const float zy = float(p.zoomYTarget) + float(float(p.zoomYStart - p.zoomYTarget) * float(left)) / float(total);
    const double x = (pSX - pTX) * left / total + pTX;
    const double y = (pSY - pTY) * left / total + pTY;
    d.left = std::trunc(x);
    d.top = std::trunc(y);
    d.right = std::trunc(x + double(zx) * p.cellWidthTarget / 100.0 + r);
    d.bottom = std::trunc(y + double(zy) * p.cellHeightTarget / 100.0 + r);
    return d;
}

// The corner order is top-left, top-right, bottom-left, bottom-right. Start and target are set
// alike, so nothing travels until a later move sets new targets.
void SetMoveCornersFromRect(Game_Picture& p, double left, double top, double right, double bottom) {
    p.cornerXTarget = p.cornerXStart = {left, right, left, right};
    p.cornerYTarget = p.cornerYStart = {top, top, bottom, bottom};
}

}  // namespace

// Bit 24 means "keep the colour": the function returns false and leaves shift as it was. Otherwise
// the word packs three decimal channels as c1 x 65536 + c2 x 256 + c3, and each becomes (c - 100)
// x 2.55, truncated toward zero. All three channels at 100 give no shift.
bool PictureColourWordShift(int32_t word, std::array<int32_t, 3>& shift) {
    if (word & 0x1000000) return false;
    const int32_t channel[3] = {word / 65536, (word % 65536) / 256, word % 256};
    for (int i = 0; i < 3; ++i) shift[size_t(i)] = int32_t((channel[i] - 100) * 2.55);
    return true;
}

// The difference is taken in 64 bits, so extreme angles or colours cannot overflow. The sum wraps
// to int32 through uint32. Example: target 255, start 0, left 1, total 4 gives 255 + (-255 / 4 =
// -63) = 192.
int32_t PictureInterpolateInt(int32_t target, int32_t start, int32_t left, int32_t total) {
    const int64_t step = (int64_t(start) - target) * left / std::max(total, 1);
    return int32_t(uint32_t(int64_t(target) + step));
}

// Freezes where the picture stands now (after TickTransition) into the start fields, so that a new
// move or show begins from the current position rather than from an older start. freeForm chooses
// between the four corners and the x/y pair.
void CapturePictureValues(Game_Picture& p, bool freeForm) {
    p.TickTransition();
    const int32_t left = p.transitionLeft;
    // A transition starts with total = left; a damaged record must not divide by less.
    const int32_t total = std::max(p.transitionTotal, left);
    // A transition is still running: each start becomes the value it has reached at left / total.
    if (left >= 1) {
        if (!freeForm) {
            p.xStart = InterpolateMoveValue(p.xTarget, p.xStart, left, total);
            p.yStart = InterpolateMoveValue(p.yTarget, p.yStart, left, total);
            p.angleStart = PictureInterpolateInt(p.angleTarget, p.angleStart, left, total);
        } else {
            for (size_t i = 0; i < 4; ++i) {
                p.cornerXStart[i] = InterpolateMoveValue(p.cornerXTarget[i], p.cornerXStart[i], left, total);
                p.cornerYStart[i] = InterpolateMoveValue(p.cornerYTarget[i], p.cornerYStart[i], left, total);
            }
            // In free transform the angle is stepped in double and truncated toward zero, then
            // wrapped to int32 as PictureInterpolateInt does.
            const double turn = std::trunc(double(int64_t(p.angleStart) - p.angleTarget) * left / total);
            p.angleStart = int32_t(uint32_t(int64_t(p.angleTarget) + int64_t(turn)));
        }
        p.opacityStart = PictureInterpolateInt(p.opacityTarget, p.opacityStart, left, total);
        for (size_t i = 0; i < 3; ++i)
            p.colourStart[i] = PictureInterpolateInt(p.colourTarget[i], p.colourStart[i], left, total);
        p.zoomXStart = p.zoomXTarget + (p.zoomXStart - p.zoomXTarget) * left / total;
        p.zoomYStart = p.zoomYTarget + (p.zoomYStart - p.zoomYTarget) * left / total;
    } else {
        if (!freeForm) {
            p.xStart = p.xTarget;
            p.yStart = p.yTarget;
        } else {
            p.cornerXStart = p.cornerXTarget;
            p.cornerYStart = p.cornerYTarget;
        }
        // An image reloaded at another size, or a string measured again, left the old cell
        // size in the starts; the next move would otherwise begin from the old anchor offset.
        p.cellWidthStart = p.cellWidthTarget;
        p.cellHeightStart = p.cellHeightTarget;
        p.opacityStart = p.opacityTarget;
        p.zoomXStart = p.zoomXTarget;
        p.zoomYStart = p.zoomYTarget;
        p.angleStart = p.angleTarget;
        p.colourStart = p.colourTarget;
    }
    // The anchor is copied in both branches. The cell sizes catch up only when no transition is
    // running.
    p.anchorStart = p.anchorTarget;
}

void Game_Picture::Move(int x, int y, int pattern, int opacity, int blend, int frames, int zoomX, int zoomY, int angle,
                        int colour, int delay, bool relative) {
    // A delayed move queues all of its arguments and returns; nothing changes until the queue
    // replays it.
    if (delay >= 1) {
        QueueDelayedPictureCommand(*this,
                                   {delay, kPictureQueueMove, x, y, pattern, opacity, blend, frames, zoomX, zoomY,
                                    angle, colour, relative ? 1 : 0},
                                   std::string(), kPictureWatchMove);
        return;
    }
    // Capturing first makes a relative move count from where the picture stands mid-transition.
    // Example: a current x of 40 plus a relative 10 gives a target of 50.
    CapturePictureValues(*this, freeTransform);
    if (!freeTransform) {
        xTarget = relative ? xStart + x : double(x);
        yTarget = relative ? yStart + y : double(y);
    } else if (relative) {
        for (size_t i = 0; i < 4; ++i) {
            cornerXTarget[i] = cornerXStart[i] + x;
            cornerYTarget[i] = cornerYStart[i] + y;
        }
    } else {
        // The corners travel as a whole so that their centre lands on (x, y).
        const double cx = std::trunc((cornerXStart[0] + cornerXStart[1] + cornerXStart[2] + cornerXStart[3]) * 0.25);
        const double cy = std::trunc((cornerYStart[0] + cornerYStart[1] + cornerYStart[2] + cornerYStart[3]) * 0.25);
        for (size_t i = 0; i < 4; ++i) {
            cornerXTarget[i] = cornerXStart[i] + (x - cx);
            cornerYTarget[i] = cornerYStart[i] + (y - cy);
        }
    }
    SetMoveTargets(*this, pattern, opacity, blend, zoomX, zoomY, angle, colour);
    // A string picture measures its text again on each move, so its anchor offset follows the
    // text's current size.
    if (isString) {
        int width = 0, height = 0;
        textRenderer.Measure(&width, &height);
        cellWidthTarget = width;
        cellHeightTarget = height;
    }
    // If the pattern check fails, the transition counters are not restarted; the targets set above
    // stay.
    if (!CheckMovePattern(*this)) return;
    // Both counters are set to frames. Counting down from total = left is what
    // CapturePictureValues relies on.
    transitionLeft = transitionTotal = frames;
}

void Game_Picture::MoveFreeTransform(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int pattern,
                                     int opacity, int blend, int frames, int zoomX, int zoomY, int angle, int colour,
                                     int delay, bool relative) {
    if (delay >= 1) {
        QueueDelayedPictureCommand(*this,
                                   {delay, kPictureQueueMoveFreeTransform, x0, y0, x1, y1, x2, y2, x3, y3, pattern,
                                    opacity, blend, frames, zoomX, zoomY, angle, colour, relative ? 1 : 0},
                                   std::string(), kPictureWatchMove);
        return;
    }
    // Strings and shapes have no free transform, so the first corner becomes their position in an
    // ordinary move. delay is below 1 here, so Move does not queue the command again.
    if (isString || isShape) {
        Move(x0, y0, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay, relative);
        return;
    }
    // On entering free transform, the box where the picture is drawn now becomes both the start
    // and the target corners, so the capture below interpolates from the current box.
    if (!freeTransform) {
        const MoveDrawRect d = CurrentMoveRect(*this);
        drawnLeft = d.left;
        drawnRight = d.right;
        drawnTop = d.top;
        drawnBottom = d.bottom;
        SetMoveCornersFromRect(*this, d.left, d.top, d.right, d.bottom);
    }
    CapturePictureValues(*this, true);
    const int xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    for (size_t i = 0; i < 4; ++i) {
        cornerXTarget[i] = relative ? cornerXStart[i] + xs[i] : double(xs[i]);
        cornerYTarget[i] = relative ? cornerYStart[i] + ys[i] : double(ys[i]);
    }
    SetMoveTargets(*this, pattern, opacity, blend, zoomX, zoomY, angle, colour);
    if (!CheckMovePattern(*this)) return;
    transitionLeft = transitionTotal = frames;
    // The mode switches only once the pattern check has passed.
    freeTransform = true;
}

void Game_Picture::ShowFreeTransform(int divisionsX, int divisionsY, int x0, int y0, int x1, int y1, int x2, int y2,
                                     int x3, int y3, int pattern, int opacity, int blendAndFlags, int frames, int zoomX,
                                     int zoomY, int angle, int anchor, int colour, int delay, bool relative,
                                     int commandKind, const std::string& name) {
    // A delayed show keeps its command kind and name, and it is watched as a show rather than as a
    // move.
    if (delay >= 1) {
        QueueDelayedPictureCommand(*this, {delay,
                                           commandKind,
                                           divisionsX,
                                           divisionsY,
                                           x0,
                                           y0,
                                           x1,
                                           y1,
                                           x2,
                                           y2,
                                           x3,
                                           y3,
                                           pattern,
                                           opacity,
                                           blendAndFlags,
                                           frames,
                                           zoomX,
                                           zoomY,
                                           angle,
                                           anchor,
                                           colour,
                                           relative ? 1 : 0},
                                   name, kPictureWatchShow);
        return;
    }
    erased = hidden = erasing = isString = isShape = false;
    shapeKind = -1;
    snapshotKind = -1;
    cut = 0;
    pixelExact = SystemState.pixelExactPictures;
    // Outside free transform the start corners come from the box last recorded in
    // drawnLeft..drawnBottom.
    if (!freeTransform) SetMoveCornersFromRect(*this, drawnLeft, drawnTop, drawnRight, drawnBottom);

    // Divisions below 1 are raised to 1; the box appears only during test play.
    if (divisionsX < 1 || divisionsY < 1) {
        if (TestPlayFlag != 0)
            ErrorBox(true,
                     FormatMessageText(GetMessageText(u"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                                       int(number), divisionsX, divisionsY),
                     GetMessageText(u"ディレイを使用していた場合は↓と位置が変わることがあります"),
                     AppendErrorLocation());
        divisionsX = std::max(divisionsX, 1);
        divisionsY = std::max(divisionsY, 1);
    }
    const int64_t cellCount = int64_t(divisionsX) * divisionsY;
    // 10000 cells or more erase the picture instead of showing it, for example 100 x 100.
    if (cellCount >= 10000) {
        ErrorBox(true,
                 FormatMessageText(GetMessageText(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                                   int(number), divisionsX, divisionsY),
                 GetMessageText(u"このピクチャは表示されません。分割数は1万個以内にしてください！"),
                 AppendErrorLocation());
        erased = true;
        return;
    }
    // Without a graphCount hook the existing graph count is taken as 0.
    const int64_t graphs = PictureLayer.graphCount ? PictureLayer.graphCount() : 0;
    if (graphs + cellCount >= 32000) {
        ErrorBox(true,
                 GetMessageText(u"総スプライト数が32000を超えました！　これ以上は正常に表示されません。"
                                u"表示中のピクチャや、ピクチャの分割数を減らしてください"),
                 AppendErrorLocation(), "");
        erased = true;
        return;
    }

    int xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    const int originX = MapState.displayX / 4, originY = MapState.displayY / 4;
    // Flag 0x100 makes the picture follow the map. Absolute corners get the map origin added, so
    // they are stored in map pixels. A relative show by a picture already following the map adds
    // its offsets unchanged.
    if (blendAndFlags & 0x100) {
        if (!(relative && followsMap))
            for (size_t i = 0; i < 4; ++i)
                xs[i] = PictureWrapAdd(xs[i], originX), ys[i] = PictureWrapAdd(ys[i], originY);
        followsMap = true;
    } else if (followsMap) {
        followsMap = false;
        if (relative)
            for (size_t i = 0; i < 4; ++i)
                xs[i] = PictureWrapAdd(xs[i], -originX), ys[i] = PictureWrapAdd(ys[i], -originY);
    }
    const int blend = blendAndFlags & 15;

    // A previous handle of 0 marks the first show, which the block further down handles.
    previousHandle = handle;
    DropPrivateCopy();
    if (!LoadShowSource(divisionsX, divisionsY, name)) {
        erased = true;
        return;
    }

    // The capture runs after the load, so the free-form starts reflect the current transition
    // state.
    CapturePictureValues(*this, true);
    for (size_t i = 0; i < 4; ++i) {
        cornerXTarget[i] = relative ? cornerXStart[i] + xs[i] : double(xs[i]);
        cornerYTarget[i] = relative ? cornerYStart[i] + ys[i] : double(ys[i]);
    }
    if (pattern != kMoveKeep) patternTarget = pattern;
    if (opacity != kMoveKeep) opacityTarget = opacity;
    if (blend != 15) blendTarget = blend;
    // Data of version 311 or older take the angle and zoom from the arguments. Newer data always
    // start a show at angle 0 and zoom 100.
    const bool sizedByArguments = BasicDataVersion() < 312;
    if (sizedByArguments) {
        if (angle != kMoveKeep) angleTarget = angle;
        if (zoomX != kMoveKeep) zoomXTarget = zoomX;
        if (zoomY != kMoveKeep) zoomYTarget = zoomY;
    } else {
        angleTarget = 0;
        zoomXTarget = zoomYTarget = 100;
    }
    anchorTarget = int16_t(anchor);
    std::array<int32_t, 3> shift{};
    const bool newColour = PictureColourWordShift(colour, shift);
    if (newColour) colourTarget = shift;

    // On a first show the corners are placed directly at the given coordinates, even for a
    // relative show.
    if (previousHandle == 0) {
        // A first show fades in where it stands.
        for (size_t i = 0; i < 4; ++i) {
            cornerXTarget[i] = cornerXStart[i] = xs[i];
            cornerYTarget[i] = cornerYStart[i] = ys[i];
        }
        zoomXStart = zoomXTarget;
        zoomYStart = zoomYTarget;
        // Nothing but the opacity travels: the angle starts where its target stands.
        angleStart = angleTarget;
        // A first show starts at opacity 0 and fades in over `frames` to the opacity target.
        opacityStart = 0;
        if (newColour) colourStart = shift;
    }
    // The start cell size is set equal to the target, so the anchor offset does not jump between
    // start and target.
    cellWidthStart = cellWidthTarget;
    cellHeightStart = cellHeightTarget;
    anchorStart = int16_t(anchor);

    // After a pattern error the free-transform flag and the counters stay as they were.
    if (!CheckMovePattern(*this)) return;
    freeTransform = true;
    drawOffsetX = drawOffsetY = 0;
    transitionLeft = transitionTotal = frames;
}
