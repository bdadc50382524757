// Picture properties, effects and the private filtered copy of the image.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_values.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"

// alloc-ok-file: one filter record per effect command, and cells of the divisions a show accepted (under 10000); no
// effect has a failure of its own

namespace {

constexpr double kHitPi = 3.1415926535;
// An angle sum above this (2 pi less a little) puts the mouse inside the polygon.
constexpr double kHitInsideAngleSum = 6.233185307;

// Layer filter codes.
constexpr int kPictureFilterBlur = 1;
constexpr int kPictureFilterHsb = 5;
constexpr int kPictureFilterInvert = 6;
constexpr int kPictureFilterLevel = 7;

int32_t WrapEffectInt(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

// An effect argument -200..200 as a packed channel 0..200 (100 neutral).
int32_t EffectColourChannel(int32_t v) {
    return std::clamp(v / 2 + 100, 0, 200);
}

int32_t PackEffectColour(int32_t a, int32_t b, int32_t c) {
    return EffectColourChannel(a) * 65536 + EffectColourChannel(b) * 256 + EffectColourChannel(c);
}

// The value a running effect has reached: target - left x (target - start) / total.
int32_t CaptureEffect(int32_t target, int32_t start, int32_t left, int32_t total) {
    return WrapEffectInt(int64_t(target) - (int64_t(target) - start) * left / std::max(total, 1));
}

struct HitVector {
    double x, y;
};

// The angle at the mouse between two vertex vectors. Lengths are whole pixels, as the hit
// test has always measured them; a zero length with a zero dot product is no angle (NaN).
double HitAngleBetween(HitVector a, HitVector b) {
    const double dot = a.x * b.x + a.y * b.y;
    const double la = std::trunc(std::pow(a.x * a.x + a.y * a.y, 0.5));
    const double lb = std::trunc(std::pow(b.x * b.x + b.y * b.y, 0.5));
    const double den = la * lb;
    double cosine;
    if (den != 0.0)
        cosine = dot / den;
    else if (dot != 0.0)
        cosine = dot > 0.0 ? 1.0 : -1.0;
    else
        return std::numeric_limits<double>::quiet_NaN();
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

// Sum of the angles at `m` walking the polygon's vertices once round.
template <size_t N>
double HitAngleSum(const std::array<HitVector, N>& vertices, HitVector m) {
    double sum = 0.0;
    for (size_t i = 0; i < N; ++i) {
        const HitVector a{vertices[i].x - m.x, vertices[i].y - m.y};
        const HitVector b{vertices[(i + 1) % N].x - m.x, vertices[(i + 1) % N].y - m.y};
        sum += HitAngleBetween(a, b);
    }
    return sum;
}

// Derives divX x divY cells of the target cell size from the picture's handle, row by row.
void DerivePictureCells(Game_Picture& p, int32_t divX, int32_t divY) {
    p.cells.clear();
    for (int32_t r = 0; r < divY; ++r)
        for (int32_t c = 0; c < divX; ++c)
            p.cells.push_back(MxLib::GraphDerive(c * p.cellWidthTarget, r * p.cellHeightTarget, p.cellWidthTarget,
                                                 p.cellHeightTarget, p.handle));
}

int PictureMovieLength(const Game_Picture& p) {
    const int64_t count = PictureLayer.movieFrameCount ? PictureLayer.movieFrameCount(p.handle) : 0;
    int64_t f = PictureLayer.movieFrameTime ? PictureLayer.movieFrameTime(p.handle) : 0;
    if (f < 1) f = 1;
    return WrapEffectInt(int64_t(count) * f) / 1000;
}

}  // namespace

int32_t TruncEffectInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

namespace {
bool PictureMouseOver(Game_Picture& pic);
}  // namespace

int PictureMovieVolumeOf(int32_t percent) {
    const int64_t scaled = int64_t(percent) * SystemState.bgmVolumePercent / 100;
    const double cube = std::pow(double(100 - scaled), 3);
    // The cube is taken to a 32-bit int; one past that range converts to the int's lowest
    // value, so a large percentage gives a volume above the layer's top, never a wrapped one.
    const int32_t whole = cube > -2147483649.0 && cube < 2147483648.0 ? int32_t(cube) : INT32_MIN;
    return 10000 - whole / 100;
}

int Game_Picture::GetProperty(int kind) {
    const int32_t left = std::max(transitionLeft, 0);
    const int32_t total = std::max(transitionTotal, 1);
    const int32_t originX = followsMap ? MapState.displayX / 4 : 0;
    const int32_t originY = followsMap ? MapState.displayY / 4 : 0;
    const auto lerp = [left, total](double target, double start) { return target + (start - target) * left / total; };
    const auto cornerSum = [&](const std::array<double, 4>& target, const std::array<double, 4>& start) {
        double s = 0.0;
        for (size_t i = 0; i < 4; ++i) s = std::trunc(lerp(target[i], start[i]) + s);
        return TruncEffectInt(s) / 4;
    };
    switch (kind) {
        case 0:
            if (freeTransform)
                return WrapEffectInt(int64_t(cornerSum(cornerXTarget, cornerXStart)) + drawOffsetX - originX);
            return TruncEffectInt((lerp(xTarget, xStart) - originX + drawOffsetX));
        case 1:
            if (freeTransform)
                return WrapEffectInt(int64_t(cornerSum(cornerYTarget, cornerYStart)) + drawOffsetY - originY);
            return TruncEffectInt((lerp(yTarget, yStart) - originY + drawOffsetY));
        case 2: return isShape ? TruncEffectInt((divX * zoomXTarget / 100.0)) : cellWidthTarget;
        case 3: return isShape ? TruncEffectInt((divY * zoomYTarget / 100.0)) : cellHeightTarget;
        case 4: return patternTarget;
        case 5: return PictureInterpolateInt(opacityTarget, opacityStart, left, total);
        case 6: return PictureInterpolateInt(angleTarget, angleStart, left, total);
        case 7: {
            const double z = lerp(zoomXTarget, zoomXStart);
            return TruncEffectInt((z == 100.0 ? lerp(zoomYTarget, zoomYStart) : z));
        }
        case 8: return PictureMouseOver(*this) ? 1 : 0;
        case 9: return erased || (erasing && transitionLeft <= 0) ? 0 : 1;
        case 10:
            if (!isString) return -1;
            // Typed out already before this frame's advance: an event that waits on this
            // reads 1 only once the last characters have been on screen for a frame.
            return textRenderer.WasFinished() ? 1 : 0;
        case 11: return TruncEffectInt((lerp(zoomXTarget, zoomXStart)));
        case 12: return TruncEffectInt((lerp(zoomYTarget, zoomYStart)));
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20: {
            if (!freeTransform) return -1;
            const size_t corner = size_t(kind - 13) / 2;
            if ((kind - 13) % 2 == 0)
                return TruncEffectInt((lerp(cornerXTarget[corner], cornerXStart[corner]) - originX));
            return TruncEffectInt((lerp(cornerYTarget[corner], cornerYStart[corner]) - originY));
        }
        case 21: {
            const int position = PictureLayer.movieTell ? PictureLayer.movieTell(handle) : -1;
            const int length = PictureMovieLength(*this);
            // A stopped movie that ended a little short of its length reports the whole length.
            if (moviePlaying == 0 && length > 0 && int64_t(length) - position <= 24) return length;
            return position;
        }
        case 22: return PictureMovieLength(*this);
        default: return -1;
    }
}

namespace {

// Whether the mouse is over the picture as it was last laid out.
bool PictureMouseOver(Game_Picture& pic) {
    if (pic.erased) return false;
    pic.Draw(false);
    const HitVector m{double(InputState.mouseX), double(InputState.mouseY)};
    const int32_t angle = PictureInterpolateInt(pic.angleTarget, pic.angleStart, std::max(pic.transitionLeft, 0),
                                                std::max(pic.transitionTotal, 1));
    const int32_t added =
        WrapEffectInt(int64_t(pic.angleAddTarget) - (int64_t(pic.angleAddTarget) - pic.angleAddStart) *
                                                        pic.angleAddLeft / std::max(pic.angleAddTotal, 1));
    const double theta = angle * kHitPi / 1800 + added * kHitPi / 1800;
    // Corner k of the drawn quadrilateral: X from 0, 2, 1, 3 and Y from 0, 1, 2, 3.
    const HitVector corner[4] = {{pic.drawnCornerX[0], pic.drawnCornerY[0]},
                                 {pic.drawnCornerX[2], pic.drawnCornerY[1]},
                                 {pic.drawnCornerX[1], pic.drawnCornerY[2]},
                                 {pic.drawnCornerX[3], pic.drawnCornerY[3]}};
    const bool simple = BasicDataVersion() < 230 || pic.isShape || (!pic.freeTransform && theta == 0.0);
    if (simple) {
        if (pic.freeTransform) {
            double minX = std::trunc(corner[0].x), maxX = minX, minY = std::trunc(corner[0].y), maxY = minY;
            for (const HitVector& c : corner) {
                minX = std::min(minX, std::trunc(c.x)), maxX = std::max(maxX, std::trunc(c.x));
                minY = std::min(minY, std::trunc(c.y)), maxY = std::max(maxY, std::trunc(c.y));
            }
            return m.x >= minX && m.x <= maxX && m.y >= minY && m.y <= maxY;
        }
        return m.x >= std::min(pic.drawnLeft, pic.drawnRight) && m.x <= std::max(pic.drawnLeft, pic.drawnRight) &&
               m.y >= std::min(pic.drawnTop, pic.drawnBottom) && m.y <= std::max(pic.drawnTop, pic.drawnBottom);
    }
    if (pic.freeTransform) {
        // Top-left, top-right, bottom-right, bottom-left.
        const HitVector p[4] = {corner[0], corner[1], corner[3], corner[2]};
        const std::array<std::array<HitVector, 3>, 4> triangles{
            {{p[0], p[2], p[3]}, {p[0], p[1], p[2]}, {p[1], p[2], p[3]}, {p[3], p[0], p[1]}}};
        double largest = 0.0;
        for (const auto& t : triangles) {
            const double sum = HitAngleSum(t, m);
            if (sum > largest) largest = sum;
            if (largest > kHitInsideAngleSum) return true;
        }
        return false;
    }
    const double cx = std::trunc((pic.drawnLeft + pic.drawnRight) * 0.5),
                 cy = std::trunc((pic.drawnTop + pic.drawnBottom) * 0.5);
    const double c = std::cos(theta), s = std::sin(theta);
    const auto turn = [&](double x, double y) {
        return HitVector{cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c};
    };
    const std::array<HitVector, 4> box{turn(pic.drawnLeft, pic.drawnTop), turn(pic.drawnRight, pic.drawnTop),
                                       turn(pic.drawnRight, pic.drawnBottom), turn(pic.drawnLeft, pic.drawnBottom)};
    return HitAngleSum(box, m) > kHitInsideAngleSum;
}

}  // namespace

void Game_Picture::ApplyEffect(int kind, int a, int b, int c, int frames) {
    if (frames >= 2) frames /= std::max(FrameStep, 1);
    switch (kind) {
        case 0:
            flashColour = PackEffectColour(a, b, c);
            flashTotal = flashLeft = frames;
            break;
        case 1: {
            // The tone starts from where the running change is now.
            const auto channel = [](int32_t packed, int i) {
                return i == 0 ? packed / 65536 : i == 1 ? (packed / 256) & 255 : packed & 255;
            };
            int32_t now[3];
            for (int i = 0; i < 3; ++i) {
                const int32_t t = channel(toneTarget, i), s = channel(toneStart, i);
                now[i] = std::clamp(WrapEffectInt(int64_t(t) - (int64_t(t) - s) * toneLeft / std::max(toneTotal, 1)), 0,
                                    200);
            }
            toneStart = now[0] * 65536 + now[1] * 256 + now[2];
            toneTarget = PackEffectColour(a, b, c);
            toneTotal = toneLeft = frames;
            break;
        }
        case 2:
            shiftXStart = CaptureEffect(shiftXTarget, shiftXStart, shiftLeft, shiftTotal);
            shiftYStart = CaptureEffect(shiftYTarget, shiftYStart, shiftLeft, shiftTotal);
            shiftXTarget = a;
            shiftYTarget = b;
            shiftTotal = shiftLeft = frames;
            break;
        case 3:
            shakeX = a;
            shakeY = b;
            shakeCycles = c;
            shakeHalfPeriod = std::max(frames, 1);
            shakePhase = WrapEffectInt(2 * int64_t(shakeHalfPeriod));
            break;
        case 4:
            zoomPointRateStart = CaptureEffect(zoomPointRateTarget, zoomPointRateStart, zoomPointLeft, zoomPointTotal);
            if (zoomPointRateStart == 100) {
                // No zoom under way: the point jumps to its new place.
                zoomPointXStart = a;
                zoomPointYStart = b;
            } else {
                zoomPointXStart = CaptureEffect(zoomPointXTarget, zoomPointXStart, zoomPointLeft, zoomPointTotal);
                zoomPointYStart = CaptureEffect(zoomPointYTarget, zoomPointYStart, zoomPointLeft, zoomPointTotal);
            }
            zoomPointXTarget = a;
            zoomPointYTarget = b;
            zoomPointRateTarget = c;
            zoomPointTotal = zoomPointLeft = frames;
            break;
        case 5:
        case 6:
            flash3Colour = PackEffectColour(a, b, c);
            flash3Total = frames;
            flash3Left = 0;
            flash3Mode = kind == 5 ? 0 : 1;
            break;
        case 7:
            pulseX = a;
            pulseY = b;
            pulseRepeat = c;
            pulseHalf = frames;
            pulseLeft = WrapEffectInt(2 * int64_t(frames));
            break;
        case 8:
        case 9:
        case 10: effectExtra = {a, b, frames, frames, kind - 8, a}; break;
        case 11:
            offsetXStart = CaptureEffect(offsetXTarget, offsetXStart, offsetLeft, offsetTotal);
            offsetYStart = CaptureEffect(offsetYTarget, offsetYStart, offsetLeft, offsetTotal);
            offsetXTarget = a;
            offsetYTarget = b;
            offsetTotal = offsetLeft = frames;
            break;
        case 12:
            zoomRateXStart = CaptureEffect(zoomRateXTarget, zoomRateXStart, zoomRateLeft, zoomRateTotal);
            zoomRateYStart = CaptureEffect(zoomRateYTarget, zoomRateYStart, zoomRateLeft, zoomRateTotal);
            zoomRateXTarget = a;
            zoomRateYTarget = b;
            zoomRateTotal = zoomRateLeft = frames;
            break;
        case 13:
            angleAddStart = CaptureEffect(angleAddTarget, angleAddStart, angleAddLeft, angleAddTotal);
            angleAddTarget = a;
            angleAddTotal = angleAddLeft = frames;
            break;
        case 14:
            opacityAddStart = CaptureEffect(opacityAddTarget, opacityAddStart, opacityAddLeft, opacityAddTotal);
            opacityAddTarget = a;
            opacityAddTotal = opacityAddLeft = frames;
            break;
        case 17:
            flash2Colour = PackEffectColour(a, b, c);
            flash2Total = flash2Left = frames;
            break;
        case 18:
            if (a > 0) {
                if (PictureLayer.movieSpeedSet) PictureLayer.movieSpeedSet(handle, a * 0.01);
                if (PictureLayer.moviePlay) PictureLayer.moviePlay(handle, 1);
                movieSpeed = a;
                moviePlaying = 1;
            } else {
                if (PictureLayer.moviePause) PictureLayer.moviePause(handle);
                movieSpeed = 0;
                moviePlaying = 0;
            }
            break;
        case 19:
            if (PictureLayer.movieSeek) PictureLayer.movieSeek(handle, a);
            moviePosition = a;
            break;
        case 20:
            if (PictureLayer.movieVolumeSet) PictureLayer.movieVolumeSet(handle, PictureMovieVolumeOf(a));
            movieVolume = a;
            break;
        case 21:
        case 22:
        case 23:
        case 24:
        case 26: {
            if (isString || shapeKind >= 0 || isMovie == 1) break;
            filters.push_back({kind - 21, a, b, c, frames});
            const std::vector<int32_t> record = filters.back();
            ApplyFilter(record);
            break;
        }
        case 25: {
            const Game_Picture fresh;
            flashColour = flashTotal = flashLeft = 0;
            flash2Colour = flash2Total = flash2Left = 0;
            toneTarget = toneStart = fresh.toneTarget;
            toneTotal = toneLeft = 0;
            shiftXTarget = shiftXStart = shiftYTarget = shiftYStart = shiftTotal = shiftLeft = 0;
            shakeX = shakeY = shakeCycles = shakeHalfPeriod = shakePhase = 0;
            zoomPointXTarget = zoomPointXStart = zoomPointYTarget = zoomPointYStart = 0;
            zoomPointRateTarget = zoomPointRateStart = 100;
            zoomPointTotal = zoomPointLeft = 0;
            flash3Colour = flash3Total = flash3Left = flash3Mode = 0;
            pulseX = pulseY = pulseLeft = pulseHalf = pulseRepeat = 0;
            effectExtra = {};
            offsetXTarget = offsetXStart = offsetYTarget = offsetYStart = offsetTotal = offsetLeft = 0;
            zoomRateXTarget = zoomRateXStart = zoomRateYTarget = zoomRateYStart = 100;
            zoomRateTotal = zoomRateLeft = 0;
            angleAddTarget = angleAddStart = angleAddTotal = angleAddLeft = 0;
            opacityAddTarget = opacityAddStart = opacityAddTotal = opacityAddLeft = 0;
            zoomRateActive = addActive = offsetActive = false;
            break;
        }
        case 27: {
            const bool hadCopy = privateHandle != -1;
            DropPrivateCopy();
            if (hadCopy && cells.empty()) DerivePictureCells(*this, divX, divY);
            break;
        }
        default: break;
    }
}

int Game_Picture::ApplyFilter(const std::vector<int32_t>& filter) {
    if (isString || shapeKind >= 0) return 0;
    MakePrivateCopy();
    // Without a copy of its own the filter would change the image every picture shares.
    if (privateHandle == -1) return -1;
    const auto r = [&filter](size_t i) { return i < filter.size() ? filter[i] : 0; };
    const auto apply = [this](int kind, const std::vector<int>& params) {
        return PictureLayer.graphFilter ? PictureLayer.graphFilter(handle, handle, kind, params) : -1;
    };
    switch (r(0)) {
        case 0: return apply(kPictureFilterHsb, {0, ((r(1) % 360) + 180) % 360 - 180, r(2), r(3)});
        case 1: return apply(kPictureFilterHsb, {1, r(1), r(2), r(3)});
        case 2: {
            const int width = r(1) <= 7 ? 8 : r(1) <= 11 ? 16 : 32;
            return apply(kPictureFilterBlur,
                         {width, WrapEffectInt(int64_t(std::clamp(r(1), 0, 16)) * (int64_t(r(1)) + 1) * 10)});
        }
        case 3: return apply(kPictureFilterInvert, {});
        case 5:
            return apply(kPictureFilterLevel, {std::clamp(r(1), 0, 255), std::clamp(r(2), 0, 255), 100,
                                               std::clamp(r(3), 0, 255), std::clamp(r(4), 0, 255)});
        default: return 0;
    }
}

void Game_Picture::MakePrivateCopy() {
    if (privateHandle != -1) return;
    const int previousScreen = MxLib::DrawScreenGet();
    const bool soft = IniSettings.softModeFlag != 0;
    const bool drawnShape = shapeKind >= 0;
    if (soft && snapshotKind < 1 && !drawnShape) {
        // The file loaded again, for this picture alone.
        const int32_t oldHandle = handle;
        const std::vector<int32_t> oldCells = cells;
        // A frame picture's divisions hold the frame's own size: the 3 x 3 load does not
        // take them.
        const int32_t keepX = divX, keepY = divY;
        if (!LoadImagePrivate(isShape ? 3 : divX, isShape ? 3 : divY, fileName)) {
            // Nothing of the shared image may end up owned by the picture.
            handle = oldHandle;
            cells = oldCells;
            return;
        }
        if (isShape) {
            divX = keepX;
            divY = keepY;
        }
        // The load gave the whole cell: a cut picture keeps showing its rectangle.
        RefitCut();
        sharedHandle = oldHandle;
        sharedCells = oldCells;
        privateHandle = handle;
        return;
    }
    // An alpha channel only where the layer really draws in hardware: a software layer
    // refuses drawable graphs with one, whatever Game.ini asked for.
    const int alpha = soft || !MxLib::HardwareRenderGet() ? 0 : 1;
    const int copy = MxLib::ScreenGraphCreate(imageWidth, imageHeight, alpha);
    if (copy == -1) return;
    privateHandle = copy;
    MxLib::DrawScreenSet(copy);
    // Into a copy with alpha the texels go whole (mode 14): blended, their alpha would be
    // multiplied by itself and the picture drawn darker than its image.
    MxLib::BlendModeSet(alpha ? 14 : 0, 255);
    MxLib::DrawBrightnessSet(255, 255, 255);
    MxLib::GraphDraw(0, 0, handle, 1);
    MxLib::BlendModeSet(0, 255);
    MxLib::DrawScreenSet(previousScreen);
    sharedHandle = handle;
    handle = privateHandle;
    // The cells belong to the image cache, which other pictures share: kept, never deleted.
    sharedCells = cells;
    cells.clear();
    if (cut != 0) {
        cells.push_back(MxLib::GraphDerive(0, 0, imageWidth, imageHeight, handle));
    } else {
        DerivePictureCells(*this, isShape ? 3 : divX, isShape ? 3 : divY);
    }
}

void Game_Picture::DropPrivateCopy() {
    // A filter whose copy could not be made is recorded all the same: it goes too, or it
    // would be saved and applied to whatever image the picture shows next.
    filters.clear();
    if (privateHandle == -1) return;
    for (const int32_t cell : cells) MxLib::GraphDelete(cell);
    MxLib::GraphDelete(privateHandle);
    handle = sharedHandle;
    cells = sharedCells;
    privateHandle = sharedHandle = -1;
    sharedCells.clear();
}

void Game_Picture::RebindSnapshot() {
    if (snapshotKind < 1) return;
    handle = SystemState.snapshotGraph[snapshotKind == 1 ? 0 : 1];
    DerivePictureCells(*this, divX, divY);
}

void Game_Picture::StepEffects() {
    for (int32_t* left : {&flashLeft, &flash2Left, &toneLeft, &shiftLeft})
        if (*left > 0) --*left;

    // Counts a game or a save may have put at the end of the int range wrap as 32-bit ints do.
    if (shakeCycles > 0) {
        shakePhase = WrapEffectInt(int64_t(shakePhase) - 1);
        if (shakePhase <= 0) {
            // From 100000 cycles on the count only flips its parity: the shake never ends.
            if (shakeCycles >= 100000)
                shakeCycles += shakeCycles % 2 == 0 ? 1 : -1;
            else
                --shakeCycles;
            shakePhase = WrapEffectInt(2 * int64_t(shakeHalfPeriod));
        }
    }

    if (zoomPointLeft > 0 && --zoomPointLeft == 0) zoomPointRateStart = zoomPointRateTarget;

    if (flash3Total > 0) {
        const int64_t period = flash3Mode == 0 ? 2 * int64_t(flash3Total) : int64_t(flash3Total);
        flash3Left = int32_t((int64_t(flash3Left) + 1) % period);
    }

    if (pulseHalf > 0) {
        pulseLeft = WrapEffectInt(int64_t(pulseLeft) - 1);
        // The pause is negated as a 32-bit int: the lowest int stays itself.
        if (pulseLeft <= WrapEffectInt(-int64_t(pulseRepeat))) pulseLeft = WrapEffectInt(2 * int64_t(pulseHalf));
    }

    // Cell animation: [0] first, [1] last, [2] frames to the next step, [3] frames per
    // step, [4] mode, [5] current cell.
    auto& e = effectExtra;
    if (e[3] > 0 && (e[2] = WrapEffectInt(int64_t(e[2]) - 1)) <= 0) {
        e[2] = e[3];
        const int32_t d = e[1] > e[0] ? 1 : e[1] < e[0] ? -1 : 0;
        switch (e[4]) {
            case 0:
                if (e[5] == e[1]) {
                    e[3] = 0;
                } else {
                    e[5] = WrapEffectInt(int64_t(e[5]) + d);
                    patternTarget = e[5];
                }
                break;
            case 1: e[5] = e[5] == e[1] ? e[0] : WrapEffectInt(int64_t(e[5]) + d); break;
            case 2:
                if (e[5] == e[1]) {
                    e[4] = -2;
                    e[5] = WrapEffectInt(int64_t(e[5]) - d);
                } else {
                    e[5] = WrapEffectInt(int64_t(e[5]) + d);
                }
                break;
            case -2:
                if (e[5] == e[0]) {
                    e[4] = 2;
                    e[5] = WrapEffectInt(int64_t(e[5]) + d);
                } else {
                    e[5] = WrapEffectInt(int64_t(e[5]) - d);
                }
                break;
            default: break;
        }
    }

    offsetActive = true;
    if (offsetLeft > 0) {
        if (--offsetLeft == 0) offsetXStart = offsetXTarget, offsetYStart = offsetYTarget;
    } else if (offsetXTarget == 0 && offsetYTarget == 0) {
        offsetActive = false;
    }

    zoomRateActive = true;
    if (zoomRateLeft > 0) {
        if (--zoomRateLeft == 0) zoomRateXStart = zoomRateXTarget, zoomRateYStart = zoomRateYTarget;
    } else if (zoomRateXTarget == 100 && zoomRateYTarget == 100) {
        zoomRateActive = false;
    }

    addActive = true;
    if (angleAddLeft > 0 && --angleAddLeft == 0) angleAddStart = angleAddTarget;
    if (opacityAddLeft > 0 && --opacityAddLeft == 0) opacityAddStart = opacityAddTarget;
    if (angleAddLeft == 0 && opacityAddLeft == 0 && angleAddTarget == 0 && opacityAddTarget == 0) addActive = false;
}
