// Per-frame movement of a map character: the step, jump and idle updates, the animation
// cycle, the eight steps with their diagonal rules, the jump and the pixel moves.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "runtime/map/game_character.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"

namespace {

// Indexed by animation speed 0..6. The pattern changes once animationTimer exceeds the entry for
// the character's animationSpeed.
constexpr std::array<int32_t, 7> kMovementBaseThresholds{0, 6, 10, 16, 24, 60, 84};

// One table shared by every character. `adjusted` records that the one-time change has been made,
// and ResetCharacterAnimationThresholds puts back a fresh table.
struct MovementThresholdTable {
    std::array<int32_t, 7> values = kMovementBaseThresholds;
    bool adjusted = false;
};

MovementThresholdTable& MovementThresholds() {
    static MovementThresholdTable table;
    return table;
}

// Five-pattern graphics animate faster: once per run, the first time any character moves.
void MovementAdjustThresholdsOnce() {
    auto& table = MovementThresholds();
    if (table.adjusted) return;
    // Set before the pattern-count test, so games without five patterns also skip the test on
    // later calls.
    table.adjusted = true;
    if (MapContext::BasicByte(7) != 5) return;
    // 6, 10, 16 and 24 become 3, 5, 8 and 12; entries 5 and 6 become 40 and 63.
    for (size_t i = 1; i <= 4; ++i) table.values[i] /= 2;
    table.values[5] = 2 * 60 / 3;
    table.values[6] = 84 * 3 / 4;
}

int32_t MovementSpeedIndex(int32_t speed) {
    return std::clamp(speed, 0, 6);
}

// Positions are int32 quarter pixels; 64-bit results are clamped back into that range.
int64_t MovementClampQuarter(int64_t v) {
    return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

// Horizontal and vertical parts of a diagonal.
int32_t MovementDiagonalH(int32_t direction) {
    // The horizontal part is 4 (left) for diagonals 1 and 7 and 6 (right) otherwise; the vertical
    // part is 2 (down) for 1 and 3 and 8 (up) otherwise.
    return direction == 1 || direction == 7 ? 4 : 6;
}

int32_t MovementDiagonalV(int32_t direction) {
    return direction == 1 || direction == 3 ? 2 : 8;
}

}  // namespace

int32_t CharacterAnimationThreshold(int32_t index) {
    return MovementThresholds().values[size_t(std::clamp(index, 0, 6))];
}

void ResetCharacterAnimationThresholds() {
    MovementThresholds() = MovementThresholdTable();
}

// Each frame runs exactly one of jump, step or idle, then effects, animation, the wait or route,
// and finally the two-frame history shift.
void Game_Character::UpdateMovement() {
    MovementAdjustThresholdsOnce();
    // pixelMoved is looked at only when UpdateMovingFlag returns false, and neither runs while
    // jumping.
    if (IsJumping())
        UpdateJump();
    else if (UpdateMovingFlag() || pixelMoved)
        UpdateStep();
    else
        UpdateIdle();
    UpdateEffects();
    if (animationTimer > CharacterAnimationThreshold(animationSpeed)) {
        // A character that is not step-animating, has stood still for more than one frame and has
        // no forced walk animation snaps back to its base pattern instead of cycling. The timer
        // restarts either way.
        if (!stepAnimation && moveCounter > FrameStep && forcedWalkAnimation == 0) {
            pattern = basePattern;
            animationStep = 0;
        } else {
            AdvanceAnimationCycle();
        }
        animationTimer = 0;
    }
    // The forced route runs only in a frame that starts with the wait already used up; the frame
    // that counts the wait down does not run it.
    if (waitCounter > 0)
        waitCounter -= FrameStep;
    else if (!isPlayer && forcedRouteRunning)
        RunForcedMoveRoute();
    // The shift runs last, so the history seen during this frame still holds the previous two
    // frames.
    movedTwoFramesAgo = movedLastFrame;
    movedLastFrame = movingNow;
    pixelDoneX2 = pixelDoneX1;
    pixelDoneY2 = pixelDoneY1;
    pixelDoneX1 = pixelDoneX;
    pixelDoneY1 = pixelDoneY;
}

void Game_Character::AdvanceAnimationCycle() {
    const int32_t count = MapContext::BasicByte(7);
    if (MapContext::BasicByte(34) != 0) {
        // A count of zero or less would divide by zero in the modulo.
        if (count <= 0) return;
        animationStep = int16_t((animationStep + 1) % count);
        pattern = int16_t((patternOrigin + animationStep) % count);
    } else if (count == 3) {
        animationStep = int16_t((animationStep + 1) % 4);
        pattern = int16_t(animationStep <= 1 ? patternOrigin + animationStep : patternOrigin - animationStep + 2);
    } else if (count == 5) {
        animationStep = int16_t((animationStep + 1) % 8);
        pattern = int16_t(animationStep <= 4 ? patternOrigin - std::abs(2 - animationStep) + 2
                                             : std::abs(6 - animationStep) - 2 + patternOrigin);
    }
}

// Positions are quarter pixels, and one grid unit is TileSize * 2 of them, so the target is the
// grid cell plus four times the pixel offset.
void Game_Character::UpdateStep() {
    const int32_t s = MovementSpeedIndex(moveSpeed);
    const bool party = isPlayer || isFollower;
    // The party reads speed word 2s+1 and other characters read 2s+2, so a party member at speed 3
    // uses word 7.
    const int64_t d = int64_t(MapContext::BasicWord(size_t(2 * s + (party ? 1 : 2)))) * FrameStep;
    const int64_t hRate = MapContext::SystemValue(129, 100);
    const int64_t vRate = MapContext::SystemValue(130, 100);
    const int64_t tx = int64_t(gridX) * TileSize * 2 + 4 * int64_t(pixelOffsetX);
    const int64_t ty = int64_t(gridY) * TileSize * 2 + 4 * int64_t(pixelOffsetY);
    int64_t px = preciseX;
    int64_t py = preciseY;
    // An axis moves the full d only when the other axis is already aligned. Otherwise it moves d
    // times the rate in percent, at least 1: d 8 at rate 70 gives 5. Down is taken before the
    // horizontal move and up after it, so they compare against different px.
    if (ty > py) py = std::min(py + (px == tx ? d : std::max<int64_t>(d * vRate / 100, 1)), ty);
    if (tx < px)
        px = std::max(px - (ty == py ? d : std::max<int64_t>(d * hRate / 100, 1)), tx);
    else if (tx > px)
        px = std::min(px + (ty == py ? d : std::max<int64_t>(d * hRate / 100, 1)), tx);
    if (ty < py) py = std::max(py - (tx == px ? d : std::max<int64_t>(d * vRate / 100, 1)), ty);
    preciseX = int32_t(MovementClampQuarter(px));
    preciseY = int32_t(MovementClampQuarter(py));
    // approachSlide is cleared while the character is still to the right of its cell base and
    // exactly level with it vertically.
    if (px - 4 * int64_t(pixelOffsetX) > int64_t(gridX) * TileSize * 2 &&
        py - 4 * int64_t(pixelOffsetY) == int64_t(gridY) * TileSize * 2)
        approachSlide = false;
    // ResetMoveCounter clears moveCounter on each step, so it counts frames since both axes
    // arrived; UpdateMovement reads this through moveCounter > FrameStep.
    if (px == tx && py == ty) moveCounter += FrameStep;
    if (walkAnimation)
        animationTimer += FrameStep;
    else if (stepAnimation)
        animationTimer += 0.75 * FrameStep;
}

void Game_Character::UpdateIdle() {
    // A non-base pattern keeps the timer running, so UpdateMovement can snap it back to
    // basePattern.
    if (forcedWalkAnimation == 1 && walkAnimation)
        animationTimer += FrameStep;
    else if (stepAnimation)
        animationTimer += 0.75 * FrameStep;
    else if (pattern != basePattern)
        animationTimer += FrameStep;
    moveCounter += FrameStep;
}

// Each frame covers 1/(c+1) of the remaining distance, so the motion is linear and lands exactly
// when the counter reaches 0. With FrameStep 1, from 0 toward 64 with c 3, 2, 1, 0 the positions
// are 16, 32, 48, 64.
void Game_Character::UpdateJump() {
    jumpCounter = std::max(jumpCounter - FrameStep, 0);
    const int64_t c = jumpCounter;
    const int64_t tx = int64_t(gridX) * TileSize * 2 + 4 * int64_t(pixelOffsetX);
    const int64_t ty = int64_t(gridY) * TileSize * 2 + 4 * int64_t(pixelOffsetY);
    preciseX = int32_t(MovementClampQuarter((int64_t(preciseX) * c + tx) / (c + 1)));
    preciseY = int32_t(MovementClampQuarter((int64_t(preciseY) * c + ty) / (c + 1)));
}

// ---- steps ------------------------------------------------------------------------------

namespace {

// Grid positions are any int32 that events write; they wrap rather than overflow.
int32_t MovementWrapAdd(int32_t v, int32_t d) {
    // Adding as uint32_t wraps modulo 2^32 without signed overflow.
    return int32_t(uint32_t(v) + uint32_t(d));
}

// Directions follow the numeric keypad: 1, 4 and 7 move left; 3, 6 and 9 move right; 1, 2 and 3
// move down; 7, 8 and 9 move up.
void MovementMoveGrid(Game_Character& who, int32_t direction, int32_t width) {
    if (direction == 1 || direction == 4 || direction == 7) who.gridX = MovementWrapAdd(who.gridX, -width);
    if (direction == 3 || direction == 6 || direction == 9) who.gridX = MovementWrapAdd(who.gridX, width);
    if (direction == 1 || direction == 2 || direction == 3) who.gridY = MovementWrapAdd(who.gridY, width);
    if (direction == 7 || direction == 8 || direction == 9) who.gridY = MovementWrapAdd(who.gridY, -width);
}

void MovementRecordStep(Game_Character& who, int32_t direction) {
    if (!who.isPlayer) return;
    // Only the player records steps; the cast skips a character flagged as player that is not a
    // Game_Player.
    if (auto* player = dynamic_cast<Game_Player*>(&who)) player->RecordStep(direction);
}

// After a step down: an offset that a further step down cannot keep is dropped.
void MovementDownRule(Game_Character& who) {
    if (who.pixelOffsetY >= 1 && !who.CanStep(who.gridX, who.gridY, 2)) who.pixelOffsetY = 0;
}

void MovementRightRule(Game_Character& who) {
    if (who.pixelOffsetX >= 1 && !who.CanStep(who.gridX, who.gridY, 6)) who.pixelOffsetX = 0;
}

}  // namespace

// With turnFirst the character faces dir even when blocked. A taken step always faces it.
void Game_Character::StepStraight(int32_t dir, bool turnFirst) {
    if (turnFirst) FaceInDirection(dir);
    const bool taken = CanStep(gridX, gridY, dir);
    if (taken) {
        FaceInDirection(dir);
        MovementMoveGrid(*this, dir, stepWidth);
        ResetMoveCounter();
        MovementRecordStep(*this, dir);
        lastStepDirection = dir;
    }
    // These run after the grid has moved, so CanStep is asked from the new cell. A blocked left or
    // up step drops that axis's offset instead.
    if (taken && dir == 2) MovementDownRule(*this);
    if (taken && dir == 6) MovementRightRule(*this);
    if (!taken && dir == 4) pixelOffsetX = 0;
    if (!taken && dir == 8) pixelOffsetY = 0;
}

// Positions are taken before any move. The whole diagonal needs both L-shaped paths open, for
// example for 3: down then right, and right then down.
void Game_Character::StepDiagonal(int32_t dir, bool turnFirst) {
    const int32_t h = MovementDiagonalH(dir);
    const int32_t v = MovementDiagonalV(dir);
    const int32_t w = stepWidth;
    const int32_t x = gridX;
    const int32_t y = gridY;
    const int32_t yAfterV = MovementWrapAdd(y, v == 2 ? w : -w);
    const int32_t xAfterH = MovementWrapAdd(x, h == 6 ? w : -w);
    if (turnFirst) FaceInDirection(dir);
    int32_t taken = 0;  // the diagonal, one of its parts, or 0
    if (CanStep(x, y, v) && CanStep(x, yAfterV, h) && CanStep(x, y, h) && CanStep(xAfterH, y, v)) {
        lastStepDirection = dir;
        FaceInDirection(dir);
        MovementMoveGrid(*this, dir, w);
        ResetMoveCounter();
        MovementRecordStep(*this, dir);
        taken = dir;
    } else if (diagonalSlide || approachSlide) {
        // The part other than the last one stepped is tried first; if it is blocked, the other
        // part is tried.
        const int32_t first = lastStepDirection == v ? h : v;
        const int32_t second = first == v ? h : v;
        for (int32_t part : {first, second}) {
            if (!CanStep(x, y, part)) continue;
            // The character faces the diagonal even when it takes only one part.
            FaceInDirection(dir);
            lastStepDirection = part;
            MovementMoveGrid(*this, part, w);
            ResetMoveCounter();
            MovementRecordStep(*this, part);
            taken = part;
            break;
        }
    }
    // When nothing is taken, the offsets stay as they are.
    if (taken == 0) return;
    const bool whole = taken == dir;
    const bool horizontal = taken == h;
    // After a single part, the axis that did not move usually loses its offset. The down-right
    // diagonal instead applies the right or down rule for the part taken, and a whole up-left step
    // keeps both offsets.
    switch (dir) {
        case 1:
            if (whole) MovementDownRule(*this);
            else if (horizontal) pixelOffsetY = 0;
            else {
                pixelOffsetX = 0;
                MovementDownRule(*this);
            }
            break;
        case 3:
            if (whole) {
                MovementRightRule(*this);
                MovementDownRule(*this);
            } else if (horizontal) {
                MovementRightRule(*this);
            } else {
                MovementDownRule(*this);
            }
            break;
        case 7:
            if (whole) break;
            if (horizontal) pixelOffsetY = 0;
            else pixelOffsetX = 0;
            break;
        case 9:
            if (whole) MovementRightRule(*this);
            else if (horizontal) pixelOffsetY = 0;
            else pixelOffsetX = 0;
            break;
        default: break;
    }
}

// Directions 0, 5 and any other value do nothing.
void Game_Character::StepInDirection(int32_t dir, bool turnFirst) {
    switch (dir) {
        case 2: case 4: case 6: case 8: StepStraight(dir, turnFirst); break;
        case 1: case 3: case 7: case 9: StepDiagonal(dir, turnFirst); break;
        default: break;
    }
}

void Game_Character::StepDown(bool turnFirst) { StepStraight(2, turnFirst); }
void Game_Character::StepLeft(bool turnFirst) { StepStraight(4, turnFirst); }
void Game_Character::StepRight(bool turnFirst) { StepStraight(6, turnFirst); }
void Game_Character::StepUp(bool turnFirst) { StepStraight(8, turnFirst); }
void Game_Character::StepDownLeft(bool turnFirst) { StepDiagonal(1, turnFirst); }
void Game_Character::StepDownRight(bool turnFirst) { StepDiagonal(3, turnFirst); }
void Game_Character::StepUpLeft(bool turnFirst) { StepDiagonal(7, turnFirst); }
void Game_Character::StepUpRight(bool turnFirst) { StepDiagonal(9, turnFirst); }

void Game_Character::Jump(int32_t dx, int32_t dy) {
    // Deltas are in steps times stepWidth and clamped to half the int32 range, so gridX + a fits
    // in int64 and is then clamped to int32.
    const int64_t a = std::clamp<int64_t>(int64_t(dx) * stepWidth, INT32_MIN / 2, INT32_MAX / 2);
    const int64_t b = std::clamp<int64_t>(int64_t(dy) * stepWidth, INT32_MIN / 2, INT32_MAX / 2);
    const int64_t tx = std::clamp<int64_t>(gridX + a, INT32_MIN, INT32_MAX);
    const int64_t ty = std::clamp<int64_t>(gridY + b, INT32_MIN, INT32_MAX);
    if (a != 0 || b != 0) {
        // The larger axis decides the facing; equal magnitudes face up or down.
        if (std::abs(a) > std::abs(b)) {
            if (a < 0) FaceLeft();
            else FaceRight();
        } else {
            if (b < 0) FaceUp();
            else FaceDown();
        }
        // Direction 0 leaves the target unchanged in CanStep, so the target cell itself is
        // checked. A zero jump neither turns nor checks.
        if (!CanStep(int32_t(tx), int32_t(ty), 0)) return;
    }
    ResetAnimation();
    gridX = int32_t(tx);
    gridY = int32_t(ty);
    // For dx 2, dy 0, stepWidth 2 and moveSpeed 4: length 4, half (4 - 4 + 15) / 2 = 7, and
    // jumpCounter is 14.
    const int64_t length = int64_t(std::sqrt(double(a) * double(a) + double(b) * double(b)));
    const int64_t half = (length - moveSpeed + 15) / 2;
    moveCounter = 0;
    jumpHalf = int32_t(std::clamp<int64_t>(half, INT32_MIN / 2, INT32_MAX / 2));
    jumpCounter = 2 * jumpHalf;
}

// ---- pixel moves ------------------------------------------------------------------------

namespace {

// One axis of a pixel move. `forward` is the direction of positive moves (6 or 2), `back`
// the other; `cross` the sideways step checked while the other axis stands off its cell.
struct MovementAxisRef {
    // grid, precise and offset refer to the character's own fields, so the walk writes through
    // them. otherOffset is a copy taken when the ref is built.
    int32_t& grid;
    int32_t& precise;
    int32_t& offset;
    int32_t otherOffset;
    int32_t forward;
    int32_t back;
};

// On a looping axis a move of many laps walks the same cells again and again. Only the
// walk is cut, to less than two laps: that meets every cell of the row, so it is stopped
// exactly where the whole walk would be, and a huge request from an event cannot hold the
// frame. `skipped` is what was cut, in whole laps, which the position takes back when the
// walk was not stopped.
struct MovementLapCut {
    int64_t walk;
    int64_t skipped;
    int64_t lap;
};

MovementLapCut MovementCutLaps(int64_t delta, bool loops, int32_t tiles) {
    // One lap is 2 * tiles grid units of h pixels each. With TileSize 16 and 20 tiles a lap is
    // 320; a delta of 1000 walks 1000 % 320 + 320 = 360 and skips 640.
    const int64_t lap = 2 * int64_t(tiles) * std::max(TileSize / 2, 1);
    if (!loops || lap <= 0 || (delta <= 2 * lap && delta >= -2 * lap)) return {delta, 0, lap};
    const int64_t cut = (delta < 0 ? -delta : delta) % lap + lap;
    const int64_t walk = delta < 0 ? -cut : cut;
    return {walk, delta - walk, lap};
}

// The laps a walk left out, added to grid and precise position as the walk would have
// moved them; only as many as the precise position can hold.
void MovementAddLaps(MovementAxisRef axis, const MovementLapCut& laps, int32_t tiles) {
    if (laps.skipped == 0) return;
    const int64_t perLap = 4 * laps.lap;  // quarter pixels
    const int64_t room = laps.skipped > 0 ? int64_t(INT32_MAX) - axis.precise : int64_t(axis.precise) - INT32_MIN;
    // `room` limits the count so precise cannot pass the int32 range. Continuing the example, 640
    // skipped gives 2 laps: grid +80 and precise +2560.
    const int64_t count = std::min((laps.skipped < 0 ? -laps.skipped : laps.skipped) / laps.lap, room / perLap);
    const int64_t signedCount = laps.skipped < 0 ? -count : count;
    axis.grid = MovementWrapAdd(axis.grid, int32_t(signedCount * 2 * tiles));
    axis.precise = int32_t(axis.precise + signedCount * perLap);
}

// One axis of the walk; true when it was stopped before the whole move.
bool MovementWalkAxis(Game_Character& who, MovementAxisRef axis, int64_t delta, bool horizontal) {
    // h is the pixels per grid unit. Crossing into the next unit moves the grid by 1 and precise
    // by 4h and keeps the offset; h 8, offset 3, delta 10 crosses once and ends at offset 5,
    // precise +40.
    const int64_t h = std::max(TileSize / 2, 1);
    // While the other axis stands off its cell, the character also overlaps the next row or
    // column, so that cell must be open too.
    const auto sideBlocked = [&](int32_t step) {
        if (axis.otherOffset < 1) return false;
        // The cell beside the target along this axis, with the other axis's positive step.
        const int32_t x = horizontal ? MovementWrapAdd(who.gridX, step) : who.gridX;
        const int32_t y = horizontal ? who.gridY : MovementWrapAdd(who.gridY, step);
        return !who.CanStep(x, y, horizontal ? 2 : 6);
    };
    if (delta > 0) {
        for (;;) {
            if (!who.CanStep(who.gridX, who.gridY, axis.forward) || sideBlocked(1)) {
                // A blocked forward move pulls the position back to the cell base and drops the
                // offset.
                axis.precise = int32_t(MovementClampQuarter(int64_t(axis.precise) - 4 * int64_t(axis.offset)));
                axis.offset = 0;
                return true;
            }
            const int64_t n = axis.offset + delta;
            if (n < h) {
                axis.offset = int32_t(n);
                axis.precise = int32_t(MovementClampQuarter(axis.precise + 4 * delta));
                return false;
            }
            axis.grid = MovementWrapAdd(axis.grid, 1);
            who.pixelCrossed = 1;
            axis.precise = int32_t(MovementClampQuarter(axis.precise + 4 * h));
            delta -= h;
            if (delta == 0) return false;
        }
    }
    for (;;) {
        if (!who.CanStep(who.gridX, who.gridY, axis.back) || sideBlocked(-1)) {
            // Blocked backwards, the character moves only as far as the cell base: offset 5 with
            // delta -10 moves 5 and ends at offset 0.
            const int64_t m = std::max<int64_t>(-int64_t(axis.offset), delta);
            axis.precise = int32_t(MovementClampQuarter(axis.precise + 4 * m));
            axis.offset = int32_t(axis.offset + m);
            return true;
        }
        const int64_t n = axis.offset + delta;
        if (n >= 0) {
            axis.offset = int32_t(n);
            axis.precise = int32_t(MovementClampQuarter(axis.precise + 4 * delta));
            return false;
        }
        axis.grid = MovementWrapAdd(axis.grid, -1);
        who.pixelCrossed = 1;
        axis.precise = int32_t(MovementClampQuarter(axis.precise - 4 * h));
        delta += h;
        if (delta == 0) return false;
    }
}

void MovementPixelAxis(Game_Character& who, MovementAxisRef axis, int64_t delta, bool horizontal) {
    const Game_MapState* map = MapContext::Map();
    // Without a map there is no loop information, so the walk is not cut.
    if (!map) {
        MovementWalkAxis(who, axis, delta, horizontal);
        return;
    }
    const int32_t tiles = horizontal ? map->MapWidth() : map->MapHeight();
    const MovementLapCut laps = MovementCutLaps(delta, horizontal ? map->loopX : map->loopY, tiles);
    // A walk stopped within its first laps is stopped there by the whole move as well.
    if (!MovementWalkAxis(who, axis, laps.walk, horizontal)) MovementAddLaps(axis, laps, tiles);
}

}  // namespace

void Game_Character::MoveByOffset(int32_t dx, int32_t dy) {
    // The request accumulates with wraparound whether or not the move succeeds.
    pixelRequestX = int32_t(uint32_t(pixelRequestX) + uint32_t(dx));
    pixelRequestY = int32_t(uint32_t(pixelRequestY) + uint32_t(dy));
    const int32_t oldX = preciseX;
    const int32_t oldY = preciseY;
    const int32_t savedWidth = stepWidth;
    // CanStep and the step rules look one grid unit ahead during the walk; the width is restored
    // after.
    stepWidth = 1;
    if (dx != 0) {
        // pixelMoved is set even when the walk is blocked, so UpdateMovement takes the step
        // branch.
        pixelMoved = 1;
        MovementPixelAxis(*this, MovementAxisRef{gridX, preciseX, pixelOffsetX, pixelOffsetY, 6, 4}, dx, true);
    }
    if (dy != 0) {
        pixelMoved = 1;
        // Built after the horizontal walk, so the vertical side check sees the new horizontal
        // offset.
        MovementPixelAxis(*this, MovementAxisRef{gridY, preciseY, pixelOffsetY, pixelOffsetX, 2, 8}, dy, false);
    }
    stepWidth = savedWidth;
    // Truncating division: a move of 6 quarter pixels counts as 1 pixel.
    pixelDoneX = int32_t(pixelDoneX + (int64_t(preciseX) - oldX) / 4);
    pixelDoneY = int32_t(pixelDoneY + (int64_t(preciseY) - oldY) / 4);
    Game_MapState* map = MapContext::Map();
    if (!isPlayer || !map || MapContext::CameraLocked()) return;
    const auto relative = [&](int32_t precise, int32_t origin, bool loops, int32_t tiles) {
        // Pixel distance from the display origin. On a looping axis a negative value is raised by
        // whole map spans: -10 with a span of 320 gives 310.
        int64_t pixels = int64_t(precise / 4) - origin / 4;
        const int64_t span = int64_t(tiles) * TileSize;
        if (loops && span > 0 && pixels < 0) pixels += ((-pixels + span - 1) / span) * span;
        return int32_t(MovementClampQuarter(4 * pixels));
    };
    const int32_t rx = relative(preciseX, map->displayX, map->loopX, map->MapWidth());
    const int32_t ry = relative(preciseY, map->displayY, map->loopY, map->MapHeight());
    map->FollowWithCamera(oldX, oldY, preciseX, preciseY, rx, ry);
}
