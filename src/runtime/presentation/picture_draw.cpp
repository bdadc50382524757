// Game_Picture::Draw: one picture's frame. The record's running transition and every effect
// that changes colour, place, zoom, angle or opacity are evaluated into working values, the
// picture is placed by its kind (plain, rotated, four corners, shape or frame, string), moved
// with the map display, its bounds stored for the mouse test, and then drawn in one or two
// passes with the draw state set around them and restored after.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_host.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/global_objects.h"

// Named around the unnamed namespace: unity batches join this file with its neighbours.
namespace PictureDrawing {
namespace {

// What the draw reads of the rest of the runtime, gathered once per call.
struct Game_PictureDrawHost {
    // Game-to-window pixel factor; PictureDrawHostGet raises it to at least 1, so the divisions by
    // it in ChecksPass and DrawShape never divide by zero.
    int32_t screenScale = 1;
    int32_t screenWidth = 640, screenHeight = 480;  // window pixels
    // Pixels per map tile; map width or height times this is the wrap period M that WrapEdges and
    // the corner wrap move by.
    int32_t tileSize = 32;
    // When 1, ChecksPass clamps the box edges to ±20000 across and ±16000 down before the screen
    // test.
    int32_t softMode = 0;
    // Compared with 230, which picks the rotated draw path, and with 306, which lets the screen
    // tone darken pictures with a negative number.
    int32_t editorVersion = 0;
    // Draw mode restored after a pixel-exact picture; byte 18 of the basic settings, or 0 when
    // that array is shorter.
    int32_t defaultDrawMode = 0;
    // Current screen tone per channel; Run uses only the channels at or below 0, as 255 + tone.
    int32_t tone[3] = {0, 0, 0};
    int32_t displayX = 0, displayY = 0;   // quarter pixels
    int32_t mapWidth = 0, mapHeight = 0;  // tiles
    // With no map state these stay false and the map size stays 0, so no wrap takes place.
    bool loopX = false, loopY = false;
};

// Reads the globals once per Draw, so every step of one pass sees the same screen, map and tone
// values.
Game_PictureDrawHost PictureDrawHostGet() {
    Game_PictureDrawHost h;
    h.screenScale = std::max(ScreenScale, 1);
    h.screenWidth = ScreenWidth;
    h.screenHeight = ScreenHeight;
    h.tileSize = TileSize;
    h.softMode = IniSettings.softModeFlag;
    h.editorVersion = EventHost.CompatibilityVersion();
    const auto& bytes = EventHost.Basic().byteSettings;
    h.defaultDrawMode = bytes.size() > 18 ? int32_t(bytes[18]) : 0;
    // The event host's own system state wins; the global one is the fallback when the host has
    // none.
    const Game_SystemState& sys = EventHost.systemState ? *EventHost.systemState : SystemState;
    for (int i = 0; i < 3; ++i) h.tone[i] = sys.toneCurrent[size_t(i)];
    if (const Game_MapState* map = EventHost.mapState) {
        h.displayX = map->displayX, h.displayY = map->displayY;
        h.mapWidth = map->MapWidth(), h.mapHeight = map->MapHeight();
        h.loopX = map->loopX, h.loopY = map->loopY;
    }
    return h;
}

// Angles are in tenths of a degree throughout: angle × kPi / 1800 gives radians, and 3600 is one
// full turn.
constexpr double kPi = 3.1415926535;

// Toward zero, saturating: geometry from game data can run past the int range.
int32_t Trunc(double v) {
    // NaN is the only value unequal to itself; it becomes 0.
    if (!(v == v)) return 0;
    // Values at or beyond either end of the int32 range stick to that end instead of overflowing
    // the cast.
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// 32-bit wrapping product and quotient: r / n interpolation of values from the record.
int32_t Lerp(int32_t target, int32_t start, int32_t r, int32_t n) {
    // r of n frames are left: r = n gives start, r = 0 gives target. The product is taken before
    // the division, in 64 bits, then clamped; e.g. target 100, start 20, r 1, n 4: 100 + (−80 × 1)
    // / 4 = 80.
    const int64_t v = int64_t(target) + (int64_t(start) - int64_t(target)) * r / n;
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The sum is made in 64 bits and clamped to the int32 range, so large offsets saturate.
int32_t AddSat(int32_t a, int64_t b) {
    return int32_t(
        std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// a x b / 100 truncated, in integers while the product fits.
double ZoomTerm(int64_t a, int64_t b) {
    // Below 2^31 in magnitude the product fits int64 and integer division truncates toward zero,
    // e.g. (−7, 30): −210 / 100 = −2; larger inputs go through doubles with the same truncation.
    constexpr int64_t kLimit = int64_t(1) << 31;
    if (a > -kLimit && a < kLimit && b > -kLimit && b < kLimit) return double(a * b / 100);
    return std::trunc(double(a) * double(b) / 100);
}

// Same blend as Lerp in doubles, without truncation or clamping.
double LerpReal(double target, double start, int32_t r, int32_t n) {
    return target + (start - target) * r / n;
}

// Byte i counted from the top of the low 24 bits: for 0x3264C8, i = 0 gives 50, i = 1 gives 100, i
// = 2 gives 200. Callers subtract 100, so 100 is the neutral value.
int32_t Channel(int32_t packed, int i) {
    return (packed >> (16 - 8 * i)) & 0xFF;
}

// Anchor offsets: from the box's top-left corner to the anchor point. Codes outside 0..6 are
// taken as the top-left corner.
struct Vec {
    double x = 0, y = 0;
};

// For a 200 × 100 box, anchor 4 gives (200, 100), so the box's left edge lies 200 to the left of
// the picture's position.
Vec AnchorOffset(int anchor, double w, double h) {
    switch (anchor) {
        case 1: return {w / 2, h / 2};
        case 2: return {0, h};
        case 3: return {w, 0};
        case 4: return {w, h};
        case 5: return {w / 2, 0};
        case 6: return {w / 2, h};
        default: return {0, 0};
    }
}

// The rotated image's centre relative to the anchor point, in multiples of the box.
Vec RotatedCentreTarget(int anchor, double w, double h) {
    // For anchors 5 and 6 these values are not the box centre; in DrawImage's newer path the
    // half-cell pivot shift for those anchors, (−w/2, +h/2), brings them to (0, h/2) and (0,
    // −h/2), the geometric centres.
    switch (anchor) {
        case 1: return {0, 0};
        case 2: return {w / 2, -h / 2};
        case 3: return {-w / 2, h / 2};
        case 4: return {-w / 2, -h / 2};
        case 5: return {w / 2, 0};
        case 6: return {w / 2, -h};
        default: return {w / 2, h / 2};
    }
}

// Start-side counterpart blended with the target's centre in Place: for anchors 0, 2, 3 and 4 the
// vertical value changes when the target anchor is 5 or 6, and anchors 5 and 6 take their own
// values.
Vec RotatedCentreStart(int anchor, int targetAnchor, double w, double h) {
    const bool centred = targetAnchor == 5 || targetAnchor == 6;
    switch (anchor) {
        case 1: return {0, 0};
        case 2: return {w / 2, centred ? -h : -h / 2};
        case 3: return {-w / 2, centred ? 0 : h / 2};
        case 4: return {-w / 2, centred ? -h : -h / 2};
        case 5: return {0, 0};
        case 6: return {0, -h};
        default: return {w / 2, centred ? 0 : h / 2};
    }
}

// Maps the record's blend kind to an MxLib blend mode; kind 0 and any unknown kind give 1, and
// mode 2 is also the one Run's second pass draws with.
int BlendModeOfKind(int kind) {
    switch (kind) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 11;
        case 4: return 10;
        default: return 1;
    }
}

// Chosen once per pass by Place; it decides what e_ and the corner arrays hold and which branch
// each later step takes.
enum class Placement { Plain, Rotated, Corners, Shape, String };

struct Edges {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Holds working copies of one frame's values. It writes back to the picture only in Prepare (total
// and erase freeze), WrapEdges and FollowMap (draw offsets), StoreGeometry (drawn bounds) and Run
// (opacity and text base).
class PictureDrawPass {
public:
    // Only references are kept; Game_Picture::Draw keeps the host alive on its stack for the whole
    // pass.
    PictureDrawPass(Game_Picture& p, const Game_PictureDrawHost& host) : p_(p), h_(host) {}

    // With draw false every step up to StoreGeometry still runs, so the stored bounds and text
    // base are updated without drawing.
    void Run(bool draw);

private:
    void Prepare();
    void ColourOffsets();
    void ShiftAndShake();
    void ZoomAtPoint();
    void WorkingZoomAngleOpacity();
    void RotatedOffset();
    void Place();
    void PlaceString();
    void FollowMap();
    void WrapEdges(double& edgeX, double& edgeY, double* alsoX, double* alsoY);
    void ZoomAtPointAndShift();
    void StoreGeometry();
    bool ChecksPass();
    void DrawKind();
    void DrawImage(int32_t cell);
    void DrawFrame();
    void DrawShape();

    int32_t CurrentAngle() const { return Lerp(angleT_, angleS_, r_, n_); }
    double ZoomX() const { return LerpReal(zoomXT_, zoomXS_, r_, n_); }
    double ZoomY() const { return LerpReal(zoomYT_, zoomYS_, r_, n_); }
    // A picture turns when its angle changes during the transition or the target is not a whole
    // turn: target and start 3600 draw plain, target 900 draws rotated.
    bool Rotates() const { return angleT_ != angleS_ || angleT_ % 3600 != 0; }

    Game_Picture& p_;
    const Game_PictureDrawHost& h_;
    // r_ frames left out of n_ total; Prepare sets both, with n_ at least 1, and every Lerp of the
    // pass uses this pair.
    int32_t r_ = 0, n_ = 1;
    // Target and start position, truncated to int, then moved by RotatedOffset.
    int32_t xT_ = 0, xS_ = 0, yT_ = 0, yS_ = 0;
    int32_t cornerXT_[4]{}, cornerXS_[4]{}, cornerYT_[4]{}, cornerYS_[4]{};
    // Per-channel brightness offset summed from the flashes and the tone by ColourOffsets.
    int32_t offset_[3]{};
    // Shift plus shake in game pixels, added after the zoom at the point.
    float dX_ = 0, dY_ = 0;
    // Zoom point and its rate in percent; the defaults 0, 0, 100 make the zoom term zero.
    int32_t X4_ = 0, Y4_ = 0, Z4_ = 100;
    // Zoom percents; WorkingZoomAngleOpacity scales and pulses them before anything is placed.
    double zoomXT_ = 100, zoomXS_ = 100, zoomYT_ = 100, zoomYS_ = 100;
    int32_t angleT_ = 0, angleS_ = 0, opacityT_ = 0, opacityS_ = 0;
    Placement kind_ = Placement::Plain;
    Edges e_;  // plain, shape: the box; rotated: (left, top) is the centre
    // Final corners after the corner transition, rotation, zoom, map scroll and zoom at the point.
    int32_t cornerX_[4]{}, cornerY_[4]{};
    double originX_ = 0, originY_ = 0;  // string: window pixels
    // Image handle chosen by ChecksPass for image kinds.
    int32_t cell_ = 0;
};

// Must run first: every later step reads the working copies and the r_/n_ pair it sets.
void PictureDrawPass::Prepare() {
    Game_Picture& p = p_;
    // Written back to the record, so a total below 1 never reaches a division by n_ here or in
    // later frames.
    if (p.transitionTotal < 1) p.transitionTotal = 1;
    // A negative frames-left count is taken as 0, i.e. the target.
    r_ = std::max(p.transitionLeft, 0);
    n_ = p.transitionTotal;
    // While erasing, start is set to target so the geometry stays at the target and only the
    // opacity fades, as Run computes it from r_ × target / n_.
    if (p.erasing) {
        for (int i = 0; i < 4; ++i) {
            p.cornerXStart[i] = p.cornerXTarget[i];
            p.cornerYStart[i] = p.cornerYTarget[i];
        }
        p.xStart = p.xTarget;
        p.yStart = p.yTarget;
        p.zoomXStart = p.zoomXTarget;
        p.zoomYStart = p.zoomYTarget;
        p.angleStart = p.angleTarget;
    }
    // Toward zero: 12.9 gives 12 and −12.9 gives −12.
    xT_ = Trunc(p.xTarget), xS_ = Trunc(p.xStart), yT_ = Trunc(p.yTarget), yS_ = Trunc(p.yStart);
    // Corner values are read only for four-corner pictures; otherwise the arrays stay 0.
    if (p.freeTransform)
        for (int i = 0; i < 4; ++i) {
            cornerXT_[i] = Trunc(p.cornerXTarget[i]), cornerXS_[i] = Trunc(p.cornerXStart[i]);
            cornerYT_[i] = Trunc(p.cornerYTarget[i]), cornerYS_[i] = Trunc(p.cornerYStart[i]);
        }
    zoomXT_ = p.zoomXTarget, zoomXS_ = p.zoomXStart, zoomYT_ = p.zoomYTarget, zoomYS_ = p.zoomYStart;
    angleT_ = p.angleTarget, angleS_ = p.angleStart;
    opacityT_ = p.opacityTarget, opacityS_ = p.opacityStart;
}

// Channel bytes are percents around 100, scaled by 2.55 to the 0..255 range and mostly doubled:
// flash channel 200 with 5 of 10 frames left gives 100 × 2.55 × 2 × 5 / 10 = 255. Each term is
// truncated as it is added.
void PictureDrawPass::ColourOffsets() {
    const Game_Picture& p = p_;
    for (int i = 0; i < 3; ++i) {
        double off = 0;
        if (p.flashLeft > 0)
            off = Trunc((Channel(p.flashColour, i) - 100) * 2.55 * 2 * p.flashLeft / std::max(p.flashTotal, 1));
        // A second flash shorter than 2 frames has no half period to rise and fall in.
        const int32_t half = p.flash2Total / 2;
        if (p.flash2Left > 0 && half > 0) {
            // A triangle over the second flash: with total 20 (half 10) the weight is 0 at 20
            // frames left, 1 at 10 and 0.5 at 5.
            const double k = (double(half) - std::fabs(double(p.flash2Left) - half)) / half;
            off = Trunc(off + (Channel(p.flash2Colour, i) - 100) * 2.55 * k);
        }
        const int32_t target = Channel(p.toneTarget, i), start = Channel(p.toneStart, i);
        float v = float(target - 100);
        // The tone moves from start − 100 toward target − 100 as its frames run out: target 150,
        // start 100, 5 of 10 left gives 50 − 50 × 5 / 10 = 25.
        if (p.toneLeft > 0)
            v = float(target - 100) - float(target - start) * float(p.toneLeft) / float(std::max(p.toneTotal, 1));
        // Without a running tone the offset is target − 100, so a tone of 100 adds nothing.
        off = Trunc(off + v * 2.55 * 2);
        if (p.flash3Total > 0) {
            double k = 0;
            // Mode 0 takes the distance of frames left from the total, mode 1 the plain total
            // minus left; any other mode adds nothing.
            if (p.flash3Mode == 0) k = std::fabs(double(p.flash3Left) - p.flash3Total);
            if (p.flash3Mode == 1) k = double(p.flash3Total) - p.flash3Left;
            off = Trunc(off + (Channel(p.flash3Colour, i) - 100) * 2.55 * 2 * k / p.flash3Total);
        }
        offset_[i] = int32_t(off);
    }
}

// Shift runs from start to target as its frames run out. Shake adds a triangle over two half
// periods, signed by cycle parity: half period 4, phase 6 gives fraction 1 − 2/4 = 0.5, so shakeX
// 10 on an odd cycle adds +5.
void PictureDrawPass::ShiftAndShake() {
    const Game_Picture& p = p_;
    const float total = float(std::max(p.shiftTotal, 1));
    dX_ = float(p.shiftXTarget) - (float(p.shiftXTarget) - float(p.shiftXStart)) * float(p.shiftLeft) / total;
    dY_ = float(p.shiftYTarget) - (float(p.shiftYTarget) - float(p.shiftYStart)) * float(p.shiftLeft) / total;
    if (p.shakeCycles > 0) {
        const float s = (p.shakeCycles % 2 != 0) ? 1.0f : -1.0f;
        const float H = float(std::max(p.shakeHalfPeriod, 1)), ph = float(p.shakePhase);
        const float fraction = ph < H ? ph / H : 1.0f - (ph - H) / H;
        dX_ += s * float(p.shakeX) * fraction;
        dY_ += s * float(p.shakeY) * fraction;
    }
}

// With both rates at 100 the defaults stay, so ZoomAtPointAndShift leaves the geometry unzoomed.
void PictureDrawPass::ZoomAtPoint() {
    const Game_Picture& p = p_;
    if (p.zoomPointRateTarget == 100 && p.zoomPointRateStart == 100) return;
    // A finished zoom takes the target point and rate as they are.
    if (p.zoomPointLeft <= 0) {
        X4_ = p.zoomPointXTarget, Y4_ = p.zoomPointYTarget, Z4_ = p.zoomPointRateTarget;
        return;
    }
    // Each value is T - (T - S) x left / total, the product taken before the division: a
    // whole result stays whole before it is truncated.
    const float left = float(p.zoomPointLeft), total = float(std::max(p.zoomPointTotal, 1));
    const auto at = [left, total](int32_t t, int32_t s) {
        return Trunc(float(t) - (float(t) - float(s)) * left / total);
    };
    X4_ = at(p.zoomPointXTarget, p.zoomPointXStart);
    Y4_ = at(p.zoomPointYTarget, p.zoomPointYStart);
    Z4_ = at(p.zoomPointRateTarget, p.zoomPointRateStart);
}

// Must run before RotatedOffset and Place, which read the changed zoom and angle. Rate effects
// scale both zooms, e.g. zoom 150 at rate 50 gives 75; angle and opacity additions go to target
// and start alike, so the transition carries them unchanged.
void PictureDrawPass::WorkingZoomAngleOpacity() {
    const Game_Picture& p = p_;
    if (p.zoomRateActive) {
        const float left = float(p.zoomRateLeft), total = float(std::max(p.zoomRateTotal, 1));
        const float rx = float(p.zoomRateXTarget) - (float(p.zoomRateXTarget) - float(p.zoomRateXStart)) * left / total;
        const float ry = float(p.zoomRateYTarget) - (float(p.zoomRateYTarget) - float(p.zoomRateYStart)) * left / total;
        zoomXT_ *= rx / 100.0, zoomXS_ *= rx / 100.0;
        zoomYT_ *= ry / 100.0, zoomYS_ *= ry / 100.0;
    }
    // Pulse adds a triangle: half 10 with 15 frames left gives k = 10 − 5 = 5, adding half of
    // pulseX.
    if (p.pulseHalf != 0 && p.pulseLeft >= 0) {
        const double k = double(p.pulseHalf) - std::abs(double(p.pulseLeft) - p.pulseHalf);
        zoomXT_ += p.pulseX * k / p.pulseHalf, zoomXS_ += p.pulseX * k / p.pulseHalf;
        zoomYT_ += p.pulseY * k / p.pulseHalf, zoomYS_ += p.pulseY * k / p.pulseHalf;
    }
    if (p.addActive) {
        const float A = float(p.angleAddTarget) - (float(p.angleAddTarget) - float(p.angleAddStart)) *
                                                      float(p.angleAddLeft) / float(std::max(p.angleAddTotal, 1));
        const float O = float(p.opacityAddTarget) - (float(p.opacityAddTarget) - float(p.opacityAddStart)) *
                                                        float(p.opacityAddLeft) / float(std::max(p.opacityAddTotal, 1));
        angleT_ = Trunc(angleT_ + double(A)), angleS_ = Trunc(angleS_ + double(A));
        opacityT_ = Trunc(opacityT_ + double(O)), opacityS_ = Trunc(opacityS_ + double(O));
    }
}

// The offset turns by the current angle and scales by the current zoom before it moves the
// position: at angle 900, offset (10, 0) and zoom 100 it becomes (0, 10).
void PictureDrawPass::RotatedOffset() {
    const Game_Picture& p = p_;
    if (!p.offsetActive) return;
    // T - (T - S) x left / total with the product first, as the sibling interpolations: a
    // whole result stays whole before it is truncated.
    const float left = float(p.offsetLeft), total = float(std::max(p.offsetTotal, 1));
    const double ex = float(p.offsetXTarget) - (float(p.offsetXTarget) - float(p.offsetXStart)) * left / total;
    const double ey = float(p.offsetYTarget) - (float(p.offsetYTarget) - float(p.offsetYStart)) * left / total;
    const double theta = CurrentAngle() * kPi / 1800;
    const double zx = ZoomX(), zy = ZoomY();
    const int32_t dx = Trunc((std::cos(theta) * ex * zx - std::sin(theta) * ey * zy) / 100);
    const int32_t dy = Trunc((std::sin(theta) * ex * zx + std::cos(theta) * ey * zy) / 100);
    // Added to target and start alike, so the offset holds through the transition.
    for (int32_t* v : {&xT_, &xS_}) *v = AddSat(*v, dx);
    for (int32_t* v : {&yT_, &yS_}) *v = AddSat(*v, dy);
    if (p.freeTransform)
        for (int i = 0; i < 4; ++i) {
            cornerXT_[i] = AddSat(cornerXT_[i], dx), cornerXS_[i] = AddSat(cornerXS_[i], dx);
            cornerYT_[i] = AddSat(cornerYT_[i], dy), cornerYS_[i] = AddSat(cornerYS_[i], dy);
        }
}

// Kinds are chosen by priority shape, string, corners, rotated, plain, so a four-corner picture
// that also turns is handled by the corner branch.
void PictureDrawPass::Place() {
    const Game_Picture& p = p_;
    if (p.isShape)
        kind_ = Placement::Shape;
    else if (p.isString)
        kind_ = Placement::String;
    else if (p.freeTransform)
        kind_ = Placement::Corners;
    else if (Rotates())
        kind_ = Placement::Rotated;
    else
        kind_ = Placement::Plain;

    // Zoomed box sizes for the target and start anchors.
    const double wT = p.cellWidthTarget * zoomXT_ / 100, wS = p.cellWidthStart * zoomXS_ / 100;
    const double hT = p.cellHeightTarget * zoomYT_ / 100, hS = p.cellHeightStart * zoomYS_ / 100;
    switch (kind_) {
        case Placement::Plain: {
            const Vec oT = AnchorOffset(p.anchorTarget, wT, hT), oS = AnchorOffset(p.anchorStart, wS, hS);
            // The anchor offset is truncated before it is subtracted: position 300, anchor 1,
            // width 101 gives offset 50 and left 250.
            const int32_t lT = AddSat(xT_, -int64_t(Trunc(oT.x))), lS = AddSat(xS_, -int64_t(Trunc(oS.x)));
            const int32_t tT = AddSat(yT_, -int64_t(Trunc(oT.y))), tS = AddSat(yS_, -int64_t(Trunc(oS.y)));
            e_.left = Lerp(lT, lS, r_, n_);
            e_.top = Lerp(tT, tS, r_, n_);
            // Right and bottom use the current zoom times the target cell size, even while the
            // cell size changes.
            e_.right = e_.left + ZoomX() * p.cellWidthTarget / 100;
            e_.bottom = e_.top + ZoomY() * p.cellHeightTarget / 100;
            break;
        }
        case Placement::Rotated: {
            const Vec cT = RotatedCentreTarget(p.anchorTarget, wT, hT);
            const Vec cS = RotatedCentreStart(p.anchorStart, p.anchorTarget, wS, hS);
            // For a turning picture (left, top) is the image centre, blended in doubles.
            e_.left = LerpReal(xT_ + cT.x, xS_ + cS.x, r_, n_);
            e_.top = LerpReal(yT_ + cT.y, yS_ + cS.y, r_, n_);
            break;
        }
        case Placement::Corners: {
            int32_t x[4], y[4];
            int64_t sx = 0, sy = 0;
            for (int i = 0; i < 4; ++i) {
                x[i] = Lerp(cornerXT_[i], cornerXS_[i], r_, n_);
                y[i] = Lerp(cornerYT_[i], cornerYS_[i], r_, n_);
                // Sums in 64 bits for the centre, which is truncated toward zero.
                sx += x[i], sy += y[i];
            }
            const double theta = CurrentAngle() / 1800.0 * kPi;
            const double c = std::cos(theta), s = std::sin(theta);
            const double zx = ZoomX() / 100, zy = ZoomY() / 100;
            const int32_t cx = int32_t(sx / 4), cy = int32_t(sy / 4);
            // Each corner turns about the centre, then scales about it: centre (50, 50), corner
            // (0, 0), no turn, zoom 50 gives (25, 25).
            for (int i = 0; i < 4; ++i) {
                const double rx = double(x[i]) - cx, ry = double(y[i]) - cy;
                const int32_t tx = Trunc(c * rx - s * ry + cx), ty = Trunc(s * rx + c * ry + cy);
                cornerX_[i] = Trunc((double(tx) - cx) * zx + cx);
                cornerY_[i] = Trunc((double(ty) - cy) * zy + cy);
            }
            break;
        }
        case Placement::Shape: {
            const double swT = p.divX * zoomXT_ / 100, swS = p.divX * zoomXS_ / 100;
            const double shT = p.divY * zoomYT_ / 100, shS = p.divY * zoomYS_ / 100;
            const Vec oT = AnchorOffset(p.anchorTarget, swT, shT), oS = AnchorOffset(p.anchorStart, swS, shS);
            const double exactLeft = LerpReal(xT_ - oT.x, xS_ - oS.x, r_, n_);
            const double exactTop = LerpReal(yT_ - oT.y, yS_ - oS.y, r_, n_);
            // The shape's size is divX × divY scaled by the current zoom.
            const double width = p.divX * ZoomX() / 100, height = p.divY * ZoomY() / 100;
            const int32_t left = Trunc(exactLeft), top = Trunc(exactTop);
            const int32_t x = Lerp(xT_, xS_, r_, n_), y = Lerp(yT_, yS_, r_, n_);
            int32_t right = 0, bottom = 0;
            // Anchors whose far edge lies on the position end the box exactly at the blended
            // position; the others add the size, some rounding by +0.5. For anchor 4, right = x
            // and bottom = y.
            switch (p.anchorTarget) {
                case 1: right = Trunc(exactLeft + width), bottom = Trunc(exactTop + height); break;
                case 2: right = Trunc(exactLeft + width + 0.5), bottom = y; break;
                case 3: right = x, bottom = Trunc(exactTop + height + 0.5); break;
                case 4: right = x, bottom = y; break;
                case 5: right = Trunc(left + width), bottom = Trunc(top + height); break;
                case 6: right = Trunc(left + width), bottom = y; break;
                default: right = Trunc(exactLeft + width + 0.5), bottom = Trunc(exactTop + height + 0.5); break;
            }
            e_ = {double(left), double(top), double(right), double(bottom)};
            // Only the frame kind, −1, gets its edges put in order; other shapes keep mirrored
            // edges as they come.
            if (p.shapeKind == -1) {
                if (e_.left > e_.right) std::swap(e_.left, e_.right);
                if (e_.top > e_.bottom) std::swap(e_.top, e_.bottom);
            }
            break;
        }
        case Placement::String: PlaceString(); break;
    }
}

// q is the blended position less the turned anchor offset; the base then adds the centre offset d
// less its turned copy. At angle 0 those cancel and the base is q times the screen scale, in
// window pixels.
void PictureDrawPass::PlaceString() {
    const Game_Picture& p = p_;
    const double wT = p.cellWidthTarget * zoomXT_ / 100, wS = p.cellWidthStart * zoomXS_ / 100;
    const double hT = p.cellHeightTarget * zoomYT_ / 100, hS = p.cellHeightStart * zoomYS_ / 100;
    const double theta = CurrentAngle() * kPi / 1800;
    const double c = std::cos(theta), s = std::sin(theta);
    const auto turn = [c, s](Vec v) { return Vec{c * v.x - s * v.y, s * v.x + c * v.y}; };
    const Vec oT = turn(AnchorOffset(p.anchorTarget, wT, hT)), oS = turn(AnchorOffset(p.anchorStart, wS, hS));
    const Vec q{LerpReal(xT_ - oT.x, xS_ - oS.x, r_, n_), LerpReal(yT_ - oT.y, yS_ - oS.y, r_, n_)};
    const double w = LerpReal(wT, wS, r_, n_), h = LerpReal(hT, hS, r_, n_);
    const Vec o = AnchorOffset(p.anchorTarget, w, h);
    const Vec d{w / 2 - o.x, h / 2 - o.y};
    const Vec td = turn(d);
    originX_ = (q.x + d.x - td.x) * h_.screenScale;
    originY_ = (q.y + d.y - td.y) * h_.screenScale;
}

// One axis of the map wrap: the test edge moves by the map's size while it lies outside the
// band that the screen shows of a looping map; `extra` edges and the draw offset follow.
void PictureDrawPass::WrapEdges(double& edgeX, double& edgeY, double* alsoX, double* alsoY) {
    const Game_PictureDrawHost& h = h_;
    // String origins are in window pixels, so their moves are scaled; the draw offset always moves
    // by M in game pixels.
    const double unit = kind_ == Placement::String ? h.screenScale : 1;
    for (int axis = 0; axis < 2; ++axis) {
        const bool loops = axis == 0 ? h.loopX : h.loopY;
        if (!loops) continue;
        const int64_t M = int64_t(axis == 0 ? h.mapWidth : h.mapHeight) * h.tileSize;
        const int64_t screen = axis == 0 ? h.screenWidth : h.screenHeight;
        // A map narrower than the screen centres: screen 640 with a 10-tile map of 32 gives M 320,
        // half 160, so the band starts at L = −160; a map at least as wide as the screen starts it
        // at 0.
        const int64_t half = (screen - M) / 2;
        const double L = half < 0 ? 0.0 : double(-half);
        double& edge = axis == 0 ? edgeX : edgeY;
        double* also = axis == 0 ? alsoX : alsoY;
        int32_t& drawOffset = axis == 0 ? p_.drawOffsetX : p_.drawOffsetY;
        // Two rounds test both limits, so one call moves an edge by at most 2M.
        for (int round = 0; round < 2; ++round) {
            if (edge < L) {
                edge += double(M) * unit;
                if (also) *also += double(M) * unit;
                drawOffset = int32_t(drawOffset + M);
            }
            if (edge > double(screen)) {
                edge -= double(M) * unit;
                if (also) *also -= double(M) * unit;
                drawOffset = int32_t(drawOffset - M);
            }
        }
    }
}

// The draw offsets restart at 0 each frame and collect only this frame's wrap moves. Corners are
// wrapped later, after the zoom at the point, by their mean.
void PictureDrawPass::FollowMap() {
    if (!p_.followsMap) return;
    p_.drawOffsetX = 0;
    p_.drawOffsetY = 0;
    // Display values are quarter pixels; integer division drops the rest.
    const int32_t ox = h_.displayX / 4, oy = h_.displayY / 4;
    switch (kind_) {
        case Placement::String:
            // String origins scale before truncation, so a quarter-pixel rest still shows at
            // larger screen scales.
            originX_ -= Trunc(double(h_.displayX) * h_.screenScale / 4);
            originY_ -= Trunc(double(h_.displayY) * h_.screenScale / 4);
            WrapEdges(originX_, originY_, nullptr, nullptr);
            break;
        case Placement::Rotated:
            e_.left -= ox, e_.top -= oy;
            WrapEdges(e_.left, e_.top, nullptr, nullptr);
            break;
        case Placement::Plain:
        case Placement::Shape:
            e_.left -= ox, e_.right -= ox, e_.top -= oy, e_.bottom -= oy;
            WrapEdges(e_.left, e_.top, &e_.right, &e_.bottom);
            break;
        case Placement::Corners:
            for (int i = 0; i < 4; ++i) cornerX_[i] = AddSat(cornerX_[i], -ox), cornerY_[i] = AddSat(cornerY_[i], -oy);
            break;
    }
}

// Moves each edge away from the zoom point by (Z4 − 100) percent, then adds the shift: Z4 150,
// point 320, right 420 gives 420 + 100 × 50 / 100 = 470. Rotated pictures move only their centre.
void PictureDrawPass::ZoomAtPointAndShift() {
    // The zoom term (x - X4) x (Z4 - 100) / 100: the product before the division.
    const float z = float(int64_t(Z4_) - 100);
    switch (kind_) {
        case Placement::Plain:
        case Placement::Shape:
            e_.right = e_.right + float(e_.right - X4_) * z / 100.0f + dX_;
            e_.bottom = e_.bottom + float(e_.bottom - Y4_) * z / 100.0f + dY_;
            // Plain and shape fall through so their left and top get the same treatment as a
            // rotated centre.
            [[fallthrough]];
        case Placement::Rotated:
            e_.left = e_.left + float(e_.left - X4_) * z / 100.0f + dX_;
            e_.top = e_.top + float(e_.top - Y4_) * z / 100.0f + dY_;
            break;
        case Placement::String: {
            const double s = h_.screenScale;
            // The zoom point is in game pixels, so it is scaled to match the window-pixel origin.
            originX_ = originX_ + (originX_ - X4_ * s) * (int64_t(Z4_) - 100) / 100 + s * dX_;
            originY_ = originY_ + (originY_ - Y4_ * s) * (int64_t(Z4_) - 100) / 100 + s * dY_;
            break;
        }
        case Placement::Corners: {
            for (int i = 0; i < 4; ++i) {
                cornerX_[i] =
                    Trunc(cornerX_[i] + ZoomTerm(int64_t(cornerX_[i]) - X4_, int64_t(Z4_) - 100) + double(dX_));
                cornerY_[i] =
                    Trunc(cornerY_[i] + ZoomTerm(int64_t(cornerY_[i]) - Y4_, int64_t(Z4_) - 100) + double(dY_));
            }
            // Corners are wrapped only here; FollowMap did not wrap them.
            if (!p_.followsMap) break;
            const Game_PictureDrawHost& h = h_;
            for (int axis = 0; axis < 2; ++axis) {
                if (!(axis == 0 ? h.loopX : h.loopY)) continue;
                int32_t* v = axis == 0 ? cornerX_ : cornerY_;
                const int64_t M = int64_t(axis == 0 ? h.mapWidth : h.mapHeight) * h.tileSize;
                const int64_t screen = axis == 0 ? h.screenWidth : h.screenHeight;
                const int64_t half = (screen - M) / 2;
                // Same band start as in WrapEdges.
                const int64_t L = half < 0 ? 0 : -half;
                int32_t& drawOffset = axis == 0 ? p_.drawOffsetX : p_.drawOffsetY;
                const auto moveAll = [&](int64_t move) {
                    for (int i = 0; i < 4; ++i) v[i] = int32_t(v[i] + move);
                    drawOffset = int32_t(drawOffset + move);
                };
                // The corner mean decides the wrap, and all four corners move together so the
                // shape keeps its form.
                const auto mean = [&] { return (int64_t(v[0]) + v[1] + v[2] + v[3]) / 4; };
                // Each round tests both limits, as the edges' wrap does; the vertical test
                // includes the lower limit, the horizontal one does not.
                for (int round = 0; round < 2; ++round) {
                    if (axis == 0 ? mean() < L : mean() <= L) moveAll(M);
                    if (mean() > screen) moveAll(-M);
                }
            }
            break;
        }
    }
}

// Bounds for the mouse test, taken after the map scroll and zoom at the point for plain and shape.
// Rotated and string pictures store their unturned box from position, anchor and shift instead.
void PictureDrawPass::StoreGeometry() {
    Game_Picture& p = p_;
    switch (kind_) {
        case Placement::Plain:
        case Placement::Shape:
            p.drawnLeft = e_.left, p.drawnRight = e_.right, p.drawnTop = e_.top, p.drawnBottom = e_.bottom;
            break;
        case Placement::Rotated:
        case Placement::String: {
            const double wT = p.cellWidthTarget * zoomXT_ / 100, wS = p.cellWidthStart * zoomXS_ / 100;
            const double hT = p.cellHeightTarget * zoomYT_ / 100, hS = p.cellHeightStart * zoomYS_ / 100;
            const Vec oT = AnchorOffset(p.anchorTarget, wT, hT), oS = AnchorOffset(p.anchorStart, wS, hS);
            p.drawnLeft = LerpReal(xT_ - oT.x, xS_ - oS.x, r_, n_) + dX_;
            p.drawnTop = LerpReal(yT_ - oT.y, yS_ - oS.y, r_, n_) + dY_;
            p.drawnRight = p.drawnLeft + ZoomX() * p.cellWidthTarget / 100;
            p.drawnBottom = p.drawnTop + ZoomY() * p.cellHeightTarget / 100;
            break;
        }
        case Placement::Corners: {
            // drawnCornerX[1] takes corner 2's x and drawnCornerX[2] corner 1's, while the y
            // values keep their order.
            static constexpr int kXOrder[4] = {0, 2, 1, 3};
            for (int i = 0; i < 4; ++i) {
                p.drawnCornerX[i] = cornerX_[kXOrder[i]];
                p.drawnCornerY[i] = cornerY_[i];
            }
            // The bounding box, for the mouse test of older data.
            const auto [minX, maxX] = std::minmax({cornerX_[0], cornerX_[1], cornerX_[2], cornerX_[3]});
            const auto [minY, maxY] = std::minmax({cornerY_[0], cornerY_[1], cornerY_[2], cornerY_[3]});
            p.drawnLeft = minX, p.drawnRight = maxX, p.drawnTop = minY, p.drawnBottom = maxY;
            break;
        }
    }
}

// Runs after StoreGeometry, so a culled or transparent picture still has its bounds stored.
bool PictureDrawPass::ChecksPass() {
    const Game_Picture& p = p_;
    if (!p.isString && !p.isShape) {
        const int64_t count = int64_t(p.cells.size());
        int64_t cell = p.patternTarget;
        // A positive effectExtra[3] takes the cell number from effectExtra[5], capped at the cell
        // count.
        if (p.effectExtra[3] > 0) cell = std::min<int64_t>(p.effectExtra[5], count);
        // Cell numbers start at 1. Any number from the count up, and negatives seen as large
        // unsigned values, become the last cell: 4 cells with pattern 7 or −1 give 4; pattern 0 or
        // an empty list draws nothing.
        if (uint32_t(cell) >= uint64_t(count)) cell = count;
        if (cell <= 0) return false;
        cell_ = p.cells[size_t(cell - 1)];
    }
    // Zero or negative blended opacity draws nothing.
    if (Lerp(opacityT_, opacityS_, r_, n_) <= 0) return false;
    if (h_.softMode == 1) {
        e_.left = std::clamp(e_.left, -20000.0, 20000.0);
        e_.right = std::clamp(e_.right, -20000.0, 20000.0);
        e_.top = std::clamp(e_.top, -16000.0, 16000.0);
        e_.bottom = std::clamp(e_.bottom, -16000.0, 16000.0);
    }
    // Only plain pictures are culled: wholly right of or below the screen in game pixels, left of
    // 0, or above −10.
    if (kind_ == Placement::Plain) {
        const int32_t s = std::max(h_.screenScale, 1);
        if (std::min(e_.left, e_.right) > double(h_.screenWidth / s)) return false;
        if (std::min(e_.top, e_.bottom) > double(h_.screenHeight / s)) return false;
        if (std::max(e_.left, e_.right) < 0) return false;
        if (std::max(e_.top, e_.bottom) < -10) return false;
    }
    return true;
}

void PictureDrawPass::DrawImage(int32_t cell) {
    const Game_Picture& p = p_;
    const double s = h_.screenScale;
    MxLib::HANDLE_ID graph = cell;
    MxLib::HANDLE_ID derived = -1;
    // A cut draws a derived sub-rectangle of the cell, deleted once this call has drawn it.
    if (p.cut) graph = derived = MxLib::GraphDerive(p.cutX, p.cutY, p.cutWidth, p.cutHeight, cell);
    switch (kind_) {
        case Placement::Corners: {
            const auto X = [&](int i) { return float(s * cornerX_[i]); };
            const auto Y = [&](int i) { return float(s * cornerY_[i]); };
            // Corners go to the call in the order 0, 1, 3, 2.
            MxLib::GraphModifyDrawF(X(0), Y(0), X(1), Y(1), X(3), Y(3), X(2), Y(2), graph, 1);
            break;
        }
        case Placement::Plain:
            // Boxes less than one pixel wide or high are skipped.
            if (std::fabs(e_.right - e_.left) >= 1 && std::fabs(e_.bottom - e_.top) >= 1)
                MxLib::GraphExtendDraw(Trunc(s * e_.left), Trunc(s * e_.top), Trunc(s * e_.right), Trunc(s * e_.bottom),
                                       graph, 1);
            break;
        case Placement::Rotated: {
            const double angle = CurrentAngle() * kPi / 1800;
            // Before version 230 one scale serves both axes: zoom X, unless it is exactly 100,
            // then zoom Y. Zoom X 100 with zoom Y 200 draws at 200 both ways.
            if (h_.editorVersion < 230) {
                const double zT = zoomXT_ == 100 ? zoomYT_ : zoomXT_;
                const double zS = zoomXS_ == 100 ? zoomYS_ : zoomXS_;
                const double scale = LerpReal(Z4_ * zT / 100, Z4_ * zS / 100, r_, n_) * 0.01 * s;
                MxLib::GraphRotateDrawF(float(s * e_.left), float(s * e_.top), scale, angle, graph, 1, 0, 0);
            } else {
                const double sx = ZoomX() * 0.01 * s * Z4_ / 100, sy = ZoomY() * 0.01 * s * Z4_ / 100;
                int32_t px = 0, py = 0;
                // Newer data turns about the cell centre with separate scales; for anchors 5 and 6
                // the pivot shifts by half a cell, which completes RotatedCentreTarget's values.
                if (p.anchorTarget == 5 || p.anchorTarget == 6)
                    px = Trunc(-double(p.cellWidthTarget) * sx * 0.5), py = Trunc(p.cellHeightTarget * sy * 0.5);
                MxLib::GraphRotateDrawPivotF(Trunc(s * e_.left + px), Trunc(s * e_.top + py), p.cellWidthTarget / 2,
                                             p.cellHeightTarget / 2, float(sx), float(sy), float(angle), graph, 1, 0,
                                             0);
            }
            break;
        }
        default: break;
    }
    if (derived != -1) MxLib::GraphDelete(derived);
}

// Nine cells in a 3 × 3 order: corners 0, 2, 6 and 8 at cell size, edges 1, 3, 5, 7 and centre 4
// filling between them, stretched or tiled.
void PictureDrawPass::DrawFrame() {
    const Game_Picture& p = p_;
    if (!(std::fabs(e_.right - e_.left) >= 1 && std::fabs(e_.bottom - e_.top) >= 1)) return;
    // A frame image without its nine cells (a failed load) has nothing to draw.
    if (p.cells.size() < 9) return;
    const int64_t left = Trunc(e_.left), top = Trunc(e_.top), right = Trunc(e_.right), bottom = Trunc(e_.bottom);
    const int64_t cw = p.cellWidthTarget, ch = p.cellHeightTarget;
    const int64_t s = h_.screenScale;
    // Game pixels become window pixels clamped to the int32 range.
    const auto px = [s](int64_t v) { return int32_t(std::clamp<int64_t>(v * s, INT32_MIN, INT32_MAX)); };
    const auto cell = [&p](int i) { return MxLib::HANDLE_ID(p.cells[size_t(i)]); };
    const auto stretch = [&](int i, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        MxLib::GraphExtendDraw(px(x1), px(y1), px(x2), px(y2), cell(i), 1);
    };
    stretch(0, left, top, left + cw, top + ch);
    stretch(2, right - cw, top, right, top + ch);
    stretch(6, left, bottom - ch, left + cw, bottom);
    stretch(8, right - cw, bottom - ch, right, bottom);
    // Tile offsets are half the rest of the span modulo two cells: width 250 with cells 32 gives
    // (218 % 64) / 2 = 13.
    const int64_t ox = cw > 0 ? ((right - left - cw) % (2 * cw)) / 2 : 0;
    const int64_t oy = ch > 0 ? ((bottom - top - ch) % (2 * ch)) / 2 : 0;
    const double angle = CurrentAngle() * kPi / 1800;
    const auto fill = [&](int i, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t tx, int64_t ty, double turn) {
        if (p.tileFrame)
            MxLib::GraphTileDraw(px(x1), px(y1), px(x2), px(y2), int32_t(tx), int32_t(ty), double(s), turn, cell(i), 1);
        else
            stretch(i, x1, y1, x2, y2);
    };
    fill(3, left, top + ch, left + cw, bottom - ch, 0, oy, 0);
    fill(5, right - cw, top + ch, right, bottom - ch, 0, oy, 0);
    fill(1, left + cw, top, right - cw, top + ch, ox, 0, 0);
    // Only the centre fill takes the picture's angle.
    fill(4, left + cw, top + ch, right - cw, bottom - ch, ox, oy, angle);
    fill(7, left + cw, bottom - ch, right - cw, bottom, ox, 0, 0);
}

// Shapes are drawn in white at window-pixel coordinates; negative kinds go to the frame drawer
// instead.
void PictureDrawPass::DrawShape() {
    const Game_Picture& p = p_;
    if (p.shapeKind < 0) return DrawFrame();
    // A line may have zero width or height; other shapes under one pixel are skipped.
    if (p.shapeKind != 1 && (std::fabs(e_.right - e_.left) < 1 || std::fabs(e_.bottom - e_.top) < 1)) return;
    const int32_t s = std::max(h_.screenScale, 1);
    const int32_t X1 = Trunc(s * e_.left), Y1 = Trunc(s * e_.top), X2 = Trunc(s * e_.right), Y2 = Trunc(s * e_.bottom);
    const uint32_t white = MxLib::ScreenColorFromRgb(255, 255, 255);
    const int32_t filled = p.shapeFilled;
    const int32_t midX = int32_t((int64_t(X1) + X2) / 2), midY = int32_t((int64_t(Y1) + Y2) / 2);
    switch (p.shapeKind) {
        case 0: MxLib::BoxDraw(X1, Y1, X2, Y2, white, filled); break;
        case 1: MxLib::LineDraw(X1, Y1, X2, Y2, white, filled); break;
        case 2:
            // The oval is centred in the box, with half the box sizes as radii.
            MxLib::OvalDraw(midX, midY, int32_t(std::llabs(int64_t(X2) - X1) / 2),
                            int32_t(std::llabs(int64_t(Y2) - Y1) / 2), white, filled, 1);
            break;
        case 3:
            switch (p.shapeParam) {
                // Params 1 to 4 put the apex at the bottom middle, left middle, right middle and
                // top middle; other params draw nothing.
                case 1: MxLib::TriangleDraw(X1, Y1, X2, Y1, midX, Y2, white, filled); break;
                case 2: MxLib::TriangleDraw(X2, Y1, X2, Y2, X1, midY, white, filled); break;
                case 3: MxLib::TriangleDraw(X1, Y1, X1, Y2, X2, midY, white, filled); break;
                case 4: MxLib::TriangleDraw(X1, Y2, X2, Y2, midX, Y1, white, filled); break;
                default: break;
            }
            break;
        // shapeParam holds six decimal digits, start RGB then end RGB, each digit × 29 capped at
        // 255: 900009 runs from (255, 0, 0) to (0, 0, 255). Kind 4 runs across x, kind 5 down y.
        case 4:
        case 5: {
            const int32_t param = p.shapeParam;
            const auto digit = [param](int32_t div) { return std::clamp((param / div) % 10 * 29, 0, 255); };
            const int32_t first[3] = {digit(100000), digit(10000), digit(1000)};
            const int32_t second[3] = {digit(100), digit(10), digit(1)};
            const bool across = p.shapeKind == 4;
            const int64_t a1 = across ? X1 : Y1, a2 = across ? X2 : Y2;
            // One strip per game pixel: a span of 200 window pixels at scale 2 gives k = 100
            // strips, each 2 pixels wide.
            const int64_t k = std::llabs(a2 - a1) / s;
            // Only the steps that can touch the screen are drawn; the rest would be clipped away.
            const int64_t limit = across ? h_.screenWidth : h_.screenHeight;
            // With a1 = −100 and scale 2 the first strip drawn is 49, at −2.
            const int64_t firstStep = std::clamp<int64_t>((0 - a1) / s - 1, 0, k);
            const int64_t lastStep = std::clamp<int64_t>((limit - a1) / s + 1, 0, k);
            for (int64_t i = firstStep; i < lastStep; ++i) {
                int32_t c[3];
                // Strip i's colour runs from the first colour at i = 0 toward the second as i
                // nears k.
                for (int j = 0; j < 3; ++j) c[j] = int32_t(first[j] - (first[j] - second[j]) * i / k);
                const uint32_t colour = MxLib::ScreenColorFromRgb(c[0], c[1], c[2]);
                const int32_t b1 = int32_t(a1 + i * s), b2 = int32_t(a1 + (i + 1) * s);
                if (across)
                    MxLib::BoxDraw(b1, Y1, b2, Y2, colour, 1);
                else
                    MxLib::BoxDraw(X1, b1, X2, b2, colour, 1);
            }
            const uint32_t last = MxLib::ScreenColorFromRgb(second[0], second[1], second[2]);
            // One box in the end colour covers from the last strip's end to the far edge,
            // including the rest left by the division.
            const int32_t b1 = int32_t(std::clamp<int64_t>(a1 + k * s, INT32_MIN, INT32_MAX));
            if (across)
                MxLib::BoxDraw(b1, Y1, X2, Y2, last, 1);
            else
                MxLib::BoxDraw(X1, b1, X2, Y2, last, 1);
            break;
        }
        default: break;
    }
}

void PictureDrawPass::DrawKind() {
    Game_Picture& p = p_;
    switch (kind_) {
        case Placement::String: {
            // Zoom percents times Z4 percent become factors: zoom 100 with Z4 100 gives 1.0.
            const double zoom = 0.01 * Z4_ / 100;
            // While erasing, the text keeps its target angle and zoom.
            if (p.erasing)
                p.textRenderer.Render(true, angleT_ * kPi / 1800, zoomXT_ * zoom, zoomYT_ * zoom);
            else
                p.textRenderer.Render(true, CurrentAngle() * kPi / 1800, ZoomX() * zoom, ZoomY() * zoom);
            break;
        }
        case Placement::Shape: DrawShape(); break;
        default: DrawImage(cell_); break;
    }
}

// Order matters: zoom and angle effects come before the offset and Place that read them; the map
// scroll comes before the zoom at the point and shift; bounds and text base are stored before the
// check that may stop drawing.
void PictureDrawPass::Run(bool draw) {
    Prepare();
    ColourOffsets();
    ShiftAndShake();
    ZoomAtPoint();
    WorkingZoomAngleOpacity();
    RotatedOffset();
    Place();
    FollowMap();
    ZoomAtPointAndShift();
    StoreGeometry();
    Game_Picture& p = p_;
    if (kind_ == Placement::String) {
        p.textRenderer.baseX = float(originX_);
        p.textRenderer.baseY = float(originY_);
    }
    if (!ChecksPass() || !draw) return;

    // The mask setter is optional and called only when set.
    if (PictureLayer.setScreenMaskEnabled) PictureLayer.setScreenMaskEnabled(p.maskMode);
    // Pixel-exact pictures draw in mode 0; the default mode comes back at the end.
    if (p.pixelExact == 1) MxLib::DrawModeSet(0);
    const int mode = BlendModeOfKind(p.blendTarget);
    int32_t param = Trunc(opacityT_ + (double(opacityS_) - opacityT_) * r_ / n_);
    MxLib::BlendModeSet(mode, param);
    p.lastOpacity = param;
    // Erasing replaces the blend with r_ × target opacity / n_, fading to 0: target 200, 3 of 12
    // frames left gives 50.
    if (p.erasing) {
        param = Trunc(double(r_) * opacityT_ / n_);
        MxLib::BlendModeSet(mode, param);
        p.lastOpacity = param;
    }
    int32_t tone[3] = {255, 255, 255};
    // The screen tone darkens only pictures with a negative number from version 306: a tone
    // channel of −55 gives 200.
    if (p.number < 0 && h_.editorVersion >= 306)
        for (int i = 0; i < 3; ++i)
            if (h_.tone[i] <= 0) tone[i] = 255 + h_.tone[i];
    int32_t shift[3];
    bool second = false;
    for (int i = 0; i < 3; ++i) {
        shift[i] = Trunc(p.colourTarget[i] + (double(p.colourStart[i]) - p.colourTarget[i]) * r_ / n_);
        // A colour that, with the offset, is above 0 at target or start needs the second pass,
        // since the first pass caps brightness at 255.
        if (int64_t(p.colourTarget[i]) + offset_[i] >= 1 || int64_t(p.colourStart[i]) + offset_[i] >= 1) second = true;
    }
    const auto bright = [&](int i) {
        // First pass: shift + 255 + offset, capped at 255, scaled by the tone; shift −100, offset
        // 0, tone 200 gives 155 × 200 / 255 = 121.
        return int32_t(std::min<int64_t>(255, int64_t(shift[i]) + 255 + offset_[i]) * tone[i] / 255);
    };
    MxLib::DrawBrightnessSet(bright(0), bright(1), bright(2));
    DrawKind();
    if (second) {
        // Second pass draws the positive part, clamped to 0..255, with blend mode 2 at the same
        // opacity.
        const auto add = [&](int i) { return int32_t(std::clamp<int64_t>(int64_t(shift[i]) + offset_[i], 0, 255)); };
        MxLib::DrawBrightnessSet(add(0), add(1), add(2));
        MxLib::BlendModeSet(2, param);
        DrawKind();
    }
    // Blend and brightness go back to 255 so later draws are unaffected.
    MxLib::BlendModeSet(0, 255);
    MxLib::DrawBrightnessSet(255, 255, 255);
    if (p.pixelExact == 1) MxLib::DrawModeSet(h_.defaultDrawMode);
}

}  // namespace
}  // namespace PictureDrawing

void Game_Picture::Draw(bool draw) {
    // Hidden or erased pictures skip the whole pass, so their stored bounds keep their last
    // values.
    if (hidden || erased) return;
    const PictureDrawing::Game_PictureDrawHost host = PictureDrawing::PictureDrawHostGet();
    PictureDrawing::PictureDrawPass(*this, host).Run(draw);
}
