// The player: construction, the per-frame update with input movement, the camera, the
// loop wrap and placement with centring.
#include "runtime/map/game_player.h"

#include <algorithm>

#include "mxlib/core/container_growth.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/input_state.h"

// Unknown kinds outside 0..4 are dropped and repeats change nothing; {3, 4} gives {false, false,
// false, true, true}.
Game_TriggerKinds TriggerKinds(std::initializer_list<int> kinds) {
    Game_TriggerKinds table{};
    for (int kind : kinds)
        if (kind >= 0 && kind < int(table.size())) table[size_t(kind)] = true;
    return table;
}

// Followers start as copies of a default character; the appearance comes from sys 36, or 0 without
// a variable store.
Game_Player::Game_Player() {
    ApplyBasicSettings();
    StartFields(Game_Character(), MapContext::SystemValue(36, 0));
}

// Reads no system value: the appearance byte starts at 0.
Game_Player::Game_Player(ProgramStart) : Game_Character(kProgramStart) {
    StartFields(Game_Character(kProgramStart), 0);
}

void Game_Player::StartFields(const Game_Character& follower, int32_t appearance) {
    graphicName.clear();
    isPlayer = true;
    diagonalSlide = true;
    // One page-option byte, truncated to 8 bits: an appearance of 300 is stored as 44.
    pageOptions.assign(1, uint8_t(appearance));
    loadedShadow = -1;
    steppedThisFrame = false;
    stepHistory.clear();
    ownRoute.commands.clear();
    positionChanged = formationMode = false;
    formationDirection = 0;
    // alloc-ok: the five followers
    followers.assign(5, follower);
    // Followers get ids -3 to -7, pass through everything and are marked as followers.
    for (int i = 0; i < 5; ++i) {
        followers[size_t(i)].id = -3 - i;
        followers[size_t(i)].isFollower = true;
        followers[size_t(i)].passThrough = true;
    }
    pixelHistoryX.clear();
    pixelHistoryY.clear();
}

// In formation only the latest direction is kept; otherwise the history grows at the front.
void Game_Player::RecordStep(int32_t direction) {
    if (formationMode) {
        formationDirection = direction;
    } else {
        // Newest first, so entry i is the step taken i steps ago.
        stepHistory.insert(stepHistory.begin(), direction);
        // The followers drop one entry a frame; steps taken many times a frame without a
        // follower update must not grow the history without bound.
        if (stepHistory.size() > kStepHistoryLimit) stepHistory.pop_back();
    }
    steppedThisFrame = true;
}

// pixelRecorded tells the caller whether this call stored a move; a zero move stores nothing.
void Game_Player::RecordPixelMove(int32_t dx, int32_t dy) {
    pixelRecorded = false;
    if (dx == 0 && dy == 0) return;
    // In formation the followers do not shorten the trail: it keeps what the spacing reads
    // (18 x spacing moves and the one coming in), or kStepHistoryLimit moves, and no more.
    const uint64_t spacing = uint64_t(std::clamp(MapContext::SystemValue(37, 1), 1, 32767));
    // Spacing 4 gives 73, raised to kStepHistoryLimit (65 536); only spacings above 3640 reach
    // past it, and 32767 gives exactly kPixelHistoryLimit.
    const size_t limit = std::clamp(size_t(18 * spacing + 1), kStepHistoryLimit, kPixelHistoryLimit);
    const auto room = [](std::vector<int32_t>& v) {
        // Spare capacity, or a reserve of double the size (at least 16); false when memory runs
        // out.
        return v.size() < v.capacity() || MxLib::TryReserve(v, std::max<size_t>(16, v.size() * 2));
    };
    // Without memory for one more entry, the oldest makes way as at the limit.
    if (pixelHistoryX.size() >= limit || !room(pixelHistoryX) || !room(pixelHistoryY)) {
        // With no memory and nothing to drop, the move is lost and pixelRecorded stays false.
        if (pixelHistoryX.empty() || pixelHistoryY.empty()) return;
        pixelHistoryX.pop_back();
        pixelHistoryY.pop_back();
    }
    // Both lists grow and shrink together, so index i of X and Y is the same move.
    pixelHistoryX.insert(pixelHistoryX.begin(), dx);
    pixelHistoryY.insert(pixelHistoryY.begin(), dy);
    pixelRecorded = true;
}

// ---- placement and camera ---------------------------------------------------------------

void Game_Player::PlaceAndCenter(int32_t x, int32_t y) {
    // Placement first: centring reads only the given cell, not the character.
    PlaceOnMap(x, y, true);
    CenterDisplayOnTile(x, y);
}

namespace {

// The display origin that puts a character at half tile `cell` in the screen's centre,
// moved by the offset; clamped to the map on an axis that does not loop.
int32_t PlayerCentredOrigin(int32_t cell, int32_t screenPixels, int32_t offset, bool loops, int32_t tiles) {
    // The view in logical pixels; a zero scale counts as 1.
    const int64_t view = screenPixels / std::max(ScreenScale, 1);
    // Quarter pixels: four times (the pixel half a tile past the cell, the character's centre,
    // less half the view and the offset).
    int64_t origin = (2 * int64_t(cell) + 2) * TileSize - 2 * (view + 2 * int64_t(offset));
    // The upper bound is 0 when the map is narrower than the view, so such a map is pinned at
    // origin 0.
    if (!loops) origin = std::clamp<int64_t>(origin, 0, std::max<int64_t>((int64_t(tiles) * TileSize - view) * 4, 0));
    return int32_t(std::clamp<int64_t>(origin, INT32_MIN, INT32_MAX));
}

// A position relative to the display origin in quarter pixels; on a looping axis a
// negative pixel distance is taken a whole map further on.
int64_t PlayerRelativeToOrigin(int32_t precise, int32_t origin, bool loops, int32_t tiles) {
    // Measured in quarter pixels, while the loop test compares whole pixels.
    int64_t relative = int64_t(precise) - origin;
    const int64_t span = int64_t(tiles) * TileSize;
    const int64_t pixels = int64_t(precise / 4) - origin / 4;
    // Adds the fewest whole maps that make the distance non-negative: span 320 and pixels -10 add
    // one map, 1280 quarter pixels.
    if (loops && span > 0 && pixels < 0) relative += ((-pixels + span - 1) / span) * span * 4;
    return relative;
}

int32_t PlayerClamp(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Without a map state nothing moves; the offsets are sys 131 and 132.
void Game_Player::CenterDisplayOnTile(int32_t x, int32_t y) {
    Game_MapState* map = MapContext::Map();
    if (!map) return;
    map->displayX = PlayerCentredOrigin(x, ScreenWidth, MapContext::SystemValue(131, 0), map->loopX, map->MapWidth());
    map->displayY = PlayerCentredOrigin(y, ScreenHeight, MapContext::SystemValue(132, 0), map->loopY, map->MapHeight());
}

void Game_Player::FollowWithCamera(int32_t oldX, int32_t oldY) {
    Game_MapState* map = MapContext::Map();
    if (!map) return;
    const int64_t rx = PlayerRelativeToOrigin(preciseX, map->displayX, map->loopX, map->MapWidth());
    const int64_t ry = PlayerRelativeToOrigin(preciseY, map->displayY, map->loopY, map->MapHeight());
    // The map state gets both the absolute old and new positions and the new one relative to the
    // display, each clamped to int32.
    map->FollowWithCamera(oldX, oldY, preciseX, preciseY, PlayerClamp(rx), PlayerClamp(ry));
}

void Game_Player::WrapAroundLoop() {
    Game_MapState* map = MapContext::Map();
    if (!map) return;
    const bool locked = MapContext::CameraLocked();
    const int64_t unit = int64_t(TileSize) * 2;
    const auto wrapAxis = [&](int32_t& grid, int32_t& precise, int32_t& origin, int32_t tiles) {
        const int64_t cells = 2 * int64_t(tiles);
        // Wraps only off-map and only when standing exactly on a cell, never mid-step.
        if (cells <= 0 || (grid >= 0 && grid < cells) || precise != grid * unit) return;
        // With 40 cells, grid -1 becomes 39 and grid 41 becomes 1.
        const int32_t wrapped = MapContext::WrapInto(grid, cells);
        // A locked camera stays put, so the player's new position is set directly.
        if (locked) {
            grid = wrapped;
            precise = PlayerClamp(grid * unit);
            return;
        }
        // The display moves by the same whole maps, so the picture does not jump.
        const int64_t shift = (int64_t(wrapped) - grid) * unit;
        grid = wrapped;
        precise = PlayerClamp(precise + shift);
        // Unsigned arithmetic lets the origin wrap modulo 2^32 instead of overflowing.
        origin = int32_t(uint32_t(origin) + uint32_t(int64_t(shift)));
    };
    if (map->loopX) wrapAxis(gridX, preciseX, map->displayX, map->MapWidth());
    if (map->loopY) wrapAxis(gridY, preciseY, map->displayY, map->MapHeight());
}

// ---- input ------------------------------------------------------------------------------

bool Game_Player::CanActOnInput() const {
    // Checked first because they need no runtime object.
    if (movingNow || !MapContext::MainRunnerIdle() || forcedRouteRunning) return false;
    // Without a runtime there is no window or transition to wait for.
    if (!EventHost.run) return true;
    const Game_Runtime& run = EventHost.Run();
    if (run.windowOpen) return false;
    // A transition holds the player while the interpreter waits for it.
    return !(run.transitionRunning && (run.transitionWaits || run.placeMoveUnderWay));
}

// Numpad directions: 2, 4, 6 and 8 are down, left, right and up; 1, 3, 7 and 9 the diagonals.
void Game_Player::InputStep(int32_t direction, bool turnFirst) {
    int64_t x = gridX;
    int64_t y = gridY;
    if (direction == 3 || direction == 6 || direction == 9) x += stepWidth;
    if (direction == 1 || direction == 4 || direction == 7) x -= stepWidth;
    if (direction == 1 || direction == 2 || direction == 3) y += stepWidth;
    if (direction == 7 || direction == 8 || direction == 9) y -= stepWidth;
    // The touch check runs at the target before the step; the unsigned cast wraps a coordinate
    // outside int32.
    CheckTouchTriggers(int32_t(uint32_t(x)), int32_t(uint32_t(y)), 0);
    StepInDirection(direction, turnFirst);
}

// Each of these fixes the direction for InputStep.
void Game_Player::InputStepDown(bool turnFirst) {
    InputStep(2, turnFirst);
}
void Game_Player::InputStepLeft(bool turnFirst) {
    InputStep(4, turnFirst);
}
void Game_Player::InputStepRight(bool turnFirst) {
    InputStep(6, turnFirst);
}
void Game_Player::InputStepUp(bool turnFirst) {
    InputStep(8, turnFirst);
}
void Game_Player::InputStepDownLeft(bool turnFirst) {
    InputStep(1, turnFirst);
}
void Game_Player::InputStepDownRight(bool turnFirst) {
    InputStep(3, turnFirst);
}
void Game_Player::InputStepUpLeft(bool turnFirst) {
    InputStep(7, turnFirst);
}
void Game_Player::InputStepUpRight(bool turnFirst) {
    InputStep(9, turnFirst);
}

void Game_Player::MoveByInput() {
    const auto& enabled = InputState.playerInputEnabled;
    const auto on = [&](InputAction action) { return enabled[size_t(action)]; };
    const auto keyOf = [](int32_t direction) {
        switch (direction) {
            case 2: return kActionDown;
            case 4: return kActionLeft;
            case 6: return kActionRight;
            // Direction 8 and every other value map to the up key.
            default: return kActionUp;
        }
    };
    // A character with a fixed direction steps without turning first.
    const bool turnFirst = !directionFixed;
    const int32_t mode = MapContext::MoveDirections();
    if (mode == 8) {
        const int32_t d = InputState.dir8;
        if (d == 2 || d == 4 || d == 6 || d == 8) {
            if (on(keyOf(d))) InputStep(d, turnFirst);
            return;
        }
        // 0 or any other value means no direction held.
        if (d != 1 && d != 3 && d != 7 && d != 9) return;
        // Direction 7 splits into up (8) and left (4); 3 into down (2) and right (6).
        const int32_t vertical = d <= 3 ? 2 : 8;
        const int32_t horizontal = d == 1 || d == 7 ? 4 : 6;
        // Both keys enabled gives the diagonal, one gives its own axis, none gives nothing.
        if (on(keyOf(vertical)))
            InputStep(on(keyOf(horizontal)) ? d : vertical, turnFirst);
        else if (on(keyOf(horizontal)))
            InputStep(horizontal, turnFirst);
    } else if (mode == 4) {
        const int32_t d = InputState.dir4;
        if ((d == 2 || d == 4 || d == 6 || d == 8) && on(keyOf(d))) InputStep(d, turnFirst);
    }
}

// ---- the frame --------------------------------------------------------------------------

void Game_Player::FrameUpdate(bool readInput, bool advance) {
    const int32_t startX = gridX;
    const int32_t startY = gridY;
    // Taken before input so a step that ends this frame still counts as movement for the touch
    // check.
    const bool wasMoving = UpdateMovingFlag();
    const bool inputAllowed = readInput && CanActOnInput();
    if (inputAllowed) MoveByInput();
    if (advance) {
        const int32_t shadow = MapContext::SystemValue(36, 0);
        // Reapplies sys 36 as the appearance byte while it differs from loadedShadow.
        if (loadedShadow != shadow) {
            if (pageOptions.empty()) pageOptions.resize(1);
            pageOptions[0] = uint8_t(shadow);
        }
        const int32_t oldX = preciseX;
        const int32_t oldY = preciseY;
        // A grid change since the frame began, as a step that moves at once, still counts for the
        // touch check.
        if (gridX != startX || gridY != startY) positionChanged = true;
        // Movement, then the trail, then the followers reading it, then the camera from the old
        // position, then the loop wrap shifting player and display together.
        UpdateMovement();
        RecordPixelMove(pixelDoneX, pixelDoneY);
        UpdateFollowers();
        if (!MapContext::CameraLocked()) FollowWithCamera(oldX, oldY);
        WrapAroundLoop();
        // Frequency 3 needs a move counter above 180 before the autonomous route runs.
        if ((MapContext::MoveDuringEvents() || MapContext::MainRunnerIdle()) &&
            int64_t(moveCounter) > int64_t(moveFrequency) * moveFrequency * 20 && moveType == 1)
            RunForcedMoveRoute();
        // A forced route already running advances whatever the main runner does.
        if (forcedRouteRunning) RunForcedMoveRoute();
        if (pixelRequestX != 0 || pixelRequestY != 0) {
            int64_t x = gridX;
            int64_t y = gridY;
            int32_t horizontal = 0;
            int32_t vertical = 0;
            if (pixelRequestX > 0) x += 1, horizontal = 6;
            // A leftward or upward request from an offset of 1 or more checks the player's own
            // cell.
            if (pixelRequestX < 0) x += -1 + (pixelOffsetX >= 1 ? 1 : 0), horizontal = 4;
            if (pixelRequestY > 0) y += 1, vertical = 2;
            if (pixelRequestY < 0) y += -1 + (pixelOffsetY >= 1 ? 1 : 0), vertical = 8;
            int32_t direction = horizontal != 0 ? horizontal : vertical;
            // Down turns 6 into 3 and 4 into 1; up turns 6 into 9 and 4 into 7.
            if (horizontal != 0 && vertical != 0) direction = vertical == 2 ? horizontal - 3 : horizontal + 3;
            CheckTouchTriggers(int32_t(uint32_t(x)), int32_t(uint32_t(y)), direction);
            FaceToward(pixelRequestX, pixelRequestY);
        }
        // Standing still, or just crossed into a new cell: player touch too after a move, only
        // event touch otherwise.
        if (!UpdateMovingFlag() || pixelCrossed) {
            if (wasMoving || positionChanged || pixelCrossed) {
                positionChanged = false;
                CheckOverlapTriggers(TriggerKinds({3, 4}));
            } else {
                CheckOverlapTriggers(TriggerKinds({4}));
            }
        }
        // The per-frame pixel fields are cleared so the next frame starts from none.
        pixelMoved = pixelCrossed = 0;
        pixelRequestX = pixelRequestY = 0;
        pixelDoneX = pixelDoneY = 0;
    }
    // The action key asks the same conditions again: a player that has just set off is
    // moving and starts nothing.
    if (!readInput || !InputState.playerInputEnabled[size_t(kActionDecide)] || !InputState.decidePressed) return;
    // Refreshed because the advance above may have started or ended a step.
    UpdateMovingFlag();
    if (CanActOnInput()) {
        // Only action-key events, first under the player, then in front.
        CheckOverlapTriggers(TriggerKinds({0}));
        CheckActionTriggers(TriggerKinds({0}));
    }
}
