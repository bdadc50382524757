// Move routes: the two executors, the move commands, the composite moves, facing and the
// autonomous movement types.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_event.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_random.h"

namespace {

// A move command ends the frame's run once its step has started, a turn always ends it, and a
// setting lets the next command run in the same frame.
enum class RouteGroup { Move, Turn, Setting };

RouteGroup RouteGroupOf(int32_t code) {
    // Codes 0 to 7 are the eight single steps; 16 to 21 and 53 to 54 are the composite moves and
    // the jump.
    if (code <= 7 || (code >= 16 && code <= 21) || code == 53 || code == 54) return RouteGroup::Move;
    if ((code >= 8 && code <= 15) || (code >= 22 && code <= 27)) return RouteGroup::Turn;
    return RouteGroup::Setting;
}

// These are bits of the route's option5: one restarts the route at its end, and one advances past
// a move that could not start.
constexpr uint8_t kRouteRepeat = 0x1;
constexpr uint8_t kRouteSkip = 0x2;

bool RouteInRange(int32_t v, int32_t low, int32_t high) {
    return v >= low && v <= high;
}

void RouteError(const char16_t* text) {
    ErrorBox(true, GetMessageText(text), "", AppendErrorLocation());
}

// Whether an own route rebinds the running event's information in argument `index` of
// command `code`: only where the command reads the argument as a value, and never in the
// added value of the variable commands.
bool RouteOwnReadsInformation(int32_t code, size_t index) {
    switch (code) {
        case 28:
        case 55: return index != 1;
        case 21:
        case 44:
        case 45:
        case 46:
        case 47:
        case 53:
        case 54:
        case 58: return true;
        default: return false;
    }
}

// Rebinds a command's argument codes to the character that runs the route.
void RouteRebind(Game_MoveCommand& command, const Game_Character& who, bool forced) {
    const bool party = who.isPlayer || who.isFollower;
    for (size_t i = 0; i < command.intArgs.size(); ++i) {
        int32_t& v = command.intArgs[i];
        if (RouteInRange(v, 1100000, 1199999)) {
            // A self-variable code is rebound to the runner's own slot and keeps its last digit:
            // for id 12, 1100003 becomes 1000123. In a forced route on the player or a follower it
            // becomes 0.
            v = forced && party ? 0 : int32_t(1000000u + uint32_t(who.id) * 10u + uint32_t(v % 10));
        } else if (RouteInRange(v, 9190000, 9199999)) {
            // Event-information codes are rebound in every argument of a forced route, but in an
            // own route only where RouteOwnReadsInformation allows it.
            const bool applies = forced || RouteOwnReadsInformation(command.code, i);
            if (applies) v = int32_t(9100000u + uint32_t(who.id) * 10u + uint32_t(v % 10));
        } else if (RouteInRange(v, 1600000, 1699999)) {
            // Common self-variable codes are always zeroed; only an own route reports this here,
            // because BeginForcedRoute has ValidateRoute report it for a forced one.
            v = 0;
            if (!forced) RouteError(u"[動作指定]ではコモンセルフ変数を利用できません。");
        }
    }
}

int32_t RouteArg(const Game_MoveCommand& command, size_t index) {
    // A missing argument reads as 0.
    return index < command.intArgs.size() ? command.intArgs[index] : 0;
}

int32_t RouteValue(const Game_MoveCommand& command, size_t index) {
    const int32_t code = RouteArg(command, index);
    // Codes are resolved through the variable store; without a store, only a plain number below
    // 1000000 passes through as itself.
    if (EventHost.store) return EventHost.store->ReadIntVariable(code, nullptr);
    return code < 1000000 ? code : 0;
}

void RouteWriteVariable(int32_t code, int32_t value) {
    if (EventHost.store) EventHost.store->WriteIntVariable(code, value, nullptr);
    // Every write asks the map to refresh its event pages.
    if (Game_MapState* map = MapContext::Map()) map->pageRefreshRequested = true;
}

// The distance from `who` to (tx, ty) in half tiles, the shorter way round a looping map.
void RouteDistance(const Game_Character& who, int64_t tx, int64_t ty, int64_t& dx, int64_t& dy) {
    dx = int64_t(who.gridX) - tx;
    dy = int64_t(who.gridY) - ty;
    const Game_MapState* map = MapContext::Map();
    if (!map) return;
    // Picks whichever of d, d - span and d + span lies nearest zero, keeping d on a tie.
    const auto shortest = [](int64_t d, int64_t span) {
        int64_t best = d;
        for (int64_t candidate : {d - span, d + span})
            if (std::llabs(candidate) < std::llabs(best)) best = candidate;
        return best;
    };
    // The spans are doubled because grid coordinates count half tiles: on a looping map 20 tiles
    // wide, a dx of 35 becomes -5.
    if (map->loopX) dx = shortest(dx, 2 * int64_t(map->MapWidth()));
    if (map->loopY) dy = shortest(dy, 2 * int64_t(map->MapHeight()));
}

bool RouteDistanceToPlayer(const Game_Character& who, int64_t& dx, int64_t& dy) {
    const Game_Player* player = MapContext::Player();
    if (!player) return false;
    RouteDistance(who, player->gridX, player->gridY, dx, dy);
    return true;
}

int32_t RouteDiagonal(int32_t horizontal, int32_t vertical) {
    // Numpad directions: 2 (down) with 4 gives 1 and with 6 gives 3; any other vertical gives 7 or
    // 9.
    if (vertical == 2) return horizontal == 4 ? 1 : 3;
    return horizontal == 4 ? 7 : 9;
}

}  // namespace

// ---- executors --------------------------------------------------------------------------

void Game_Character::RunOwnMoveRoute() {
    // Nothing runs while the character is still jumping or moving; otherwise commands run until
    // one ends the frame.
    if (IsJumping() || UpdateMovingFlag()) return;
    const int32_t n = int32_t(ownRoute.commands.size());
    if (routeIndex < 0 || routeIndex > n) return;
    while (RunRouteCommand(false, n)) {
    }
}

void Game_Character::RunForcedMoveRoute() {
    // With immediate routes set, a forced route runs even while the character is mid-movement.
    const bool immediate = EventHost.systemState && EventHost.systemState->immediateRoute;
    if (!immediate && (IsJumping() || UpdateMovingFlag())) return;
    const int32_t n = int32_t(ownRoute.commands.size());
    // A route index past 32767 has wrapped: the route stays where it is.
    if (routeIndex < 0 || routeIndex > n) return;
    while (RunRouteCommand(true, n)) {
    }
}

bool Game_Character::RunRouteCommand(bool forced, int32_t n) {
    // A wait set by command 47 blocks every command until the counter drops to zero.
    if (waitCounter > 0) return false;
    if (routeIndex < 0 || routeIndex > n) return false;
    // At the end, a repeating route goes back to the start but waits for the next frame; otherwise
    // a finished forced route hands back the saved own route and its index.
    if (routeIndex == n) {
        if (ownRoute.option5 & kRouteRepeat) {
            routeIndex = 0;
            return false;
        }
        if (forcedRouteRunning) {
            forcedRouteRunning = false;
            ownRoute = savedRoute;
            routeIndex = savedRouteIndex;
            // Clearing the saved copy lets the next BeginForcedRoute save again.
            savedRoute.commands.clear();
        }
        moveCounter = 0;
        return false;
    }
    // The command is copied, so rebinding never changes the stored route.
    Game_MoveCommand command = ownRoute.commands[size_t(routeIndex)];
    RouteRebind(command, *this, forced);
    const bool skip = (ownRoute.option5 & kRouteSkip) != 0;
    const int32_t code = command.code;
    switch (RouteGroupOf(code)) {
        case RouteGroup::Move: {
            if (code == 53 || code == 54) {
                // Values can draw random numbers: argument 0 draws first.
                const int32_t a = RouteValue(command, 0);
                const int32_t b = code == 53 ? 0 : RouteValue(command, 1);
                // With no target, or with the target already reached, the command is passed and
                // the frame ends.
                if (!StepTowardTarget(code == 53, a, b)) {
                    ++routeIndex;
                    return false;
                }
            } else if (code <= 7) {
                static constexpr int32_t kDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};
                // Forced steps skip the bump check that own-route steps make.
                if (forced) StepInDirection(kDirections[code], true);
                else StepTouching(kDirections[code], true);
            } else if (code == 16) {
                if (forced) StepRandom();
                else StepRandomTouching();
            } else if (code == 17) {
                if (forced) StepTowardPlayer();
                else StepTowardPlayerTouching();
            } else if (code == 18) {
                StepAwayFromPlayer();
            } else if (code == 19) {
                if (forced) StepForward();
                else StepForwardTouching();
            } else if (code == 20) {
                StepBackward();
            } else if (code == 21) {
                const int32_t dx = RouteValue(command, 0);
                const int32_t dy = RouteValue(command, 1);
                Jump(dx, dy);
            }
            // Without the skip bit, a move that did not start is retried on the next frame.
            if (skip || UpdateMovingFlag() || IsJumping()) ++routeIndex;
            return false;
        }
        case RouteGroup::Turn: {
            switch (code) {
                case 8: FaceDown(); break;
                case 9: FaceLeft(); break;
                case 10: FaceRight(); break;
                case 11: FaceUp(); break;
                case 12: FaceDownLeft(); break;
                case 13: FaceDownRight(); break;
                case 14: FaceUpLeft(); break;
                case 15: FaceUpRight(); break;
                case 22: TurnClockwise(); break;
                case 23: TurnCounterClockwise(); break;
                case 24: TurnRandomSide(); break;
                case 25: FaceRandom(); break;
                case 26: FacePlayer(); break;
                case 27: FaceAwayFromPlayer(); break;
                default: break;
            }
            ++routeIndex;
            return false;
        }
        case RouteGroup::Setting: break;
    }
    switch (code) {
        case 28: RouteWriteVariable(RouteArg(command, 0), RouteValue(command, 1)); break;
        // Speed, frequency and animation speed are stored truncated to 16 bits.
        case 29: moveSpeed = int16_t(RouteArg(command, 0)); break;
        case 30: moveFrequency = int16_t(RouteArg(command, 0)); break;
        case 31: animationSpeed = int16_t(RouteArg(command, 0)); break;
        case 32: stepAnimation = true; break;
        case 33: stepAnimation = false; break;
        case 34: walkAnimation = true; break;
        case 35: walkAnimation = false; break;
        case 36: directionFixed = true; break;
        case 37: directionFixed = false; break;
        case 38: passThrough = true; break;
        case 39: passThrough = false; break;
        case 40: drawnAbove = true; break;
        case 41: drawnAbove = false; break;
        case 44: {
            // The name is read where it stands; only the character's own copy is made.
            Game_Database& db = EventHost.SystemDb();
            const int32_t data = RouteValue(command, 0);
            // Reads database type 8 at the given value: a string the database holds is used in
            // place, otherwise a fetched copy is used.
            if (const std::string* held = db.StringFieldRef(8, data, 0))
                SetGraphicName(*held);
            else
                SetGraphicName(db.GetString(8, data, 0));
            break;
        }
        case 45: opacity = int16_t(std::clamp(RouteValue(command, 0), 0, 255)); break;
        case 46:
            // Music plays only when a play hook is installed.
            if (const auto play = MapMusicHooks().play) play(2, RouteValue(command, 0), 1, 0, -1);
            break;
        // The wait takes effect on the very next call, which returns false while the counter is
        // positive.
        case 47: waitCounter = RouteValue(command, 0); break;
        case 48: stepWidth = 1; break;
        case 49: stepWidth = 2; break;
        case 50: case 51: case 52: case 56: case 57: {
            // Codes 50 to 52 give patterns 0 to 2, and codes 56 and 57 give patterns 3 and 4.
            const int16_t base = int16_t(code <= 52 ? code - 50 : code - 53);
            basePattern = base;
            // From data version 306, the shown pattern changes at once as well.
            if (MapContext::DataVersion() >= 306) pattern = base;
            break;
        }
        case 55: {
            const int32_t target = RouteArg(command, 0);
            const int32_t now = EventHost.store ? EventHost.store->ReadIntVariable(target, nullptr) : 0;
            // The addition is done in unsigned arithmetic, so an overflow wraps around.
            RouteWriteVariable(target, int32_t(uint32_t(now) + uint32_t(RouteValue(command, 1))));
            break;
        }
        case 58: altitude = RouteValue(command, 0); break;
        default: break;
    }
    ++routeIndex;
    // This is always true here, since the index was below n; the next call handles the route end,
    // so settings chain within one frame.
    return routeIndex <= n;
}

void Game_Character::BeginForcedRoute(Game_MoveRoute route) {
    // Only the first forced route saves the own route; a forced route started over another keeps
    // the original to return to.
    if (savedRoute.commands.empty()) {
        savedRoute = ownRoute;
        savedRouteIndex = routeIndex;
    }
    ownRoute = std::move(route);
    forcedRouteRunning = true;
    routeIndex = 0;
    rememberedDirection = 0;
    waitCounter = 0;
    // Problems are reported before the first command runs, and the route starts at once.
    ValidateRoute();
    RunForcedMoveRoute();
}

void Game_Character::ValidateRoute() const {
    // The flag is shared by all characters, so the follower speed warning shows once per program
    // run.
    static bool followerSpeedWarned = false;
    const bool party = isPlayer || isFollower;
    for (const auto& command : ownRoute.commands) {
        for (int32_t v : command.intArgs) {
            if (party && RouteInRange(v, 1100000, 1199999))
                RouteError(u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
            if (RouteInRange(v, 1600000, 1699999)) RouteError(u"[動作指定]ではコモンセルフ変数を利用できません。");
        }
        // The warning applies only during test play with the formation flag set.
        if (isFollower && command.code == 29 && TestPlayFlag != 0 && EventHost.systemState &&
            EventHost.systemState->followingFlag != 0 && !followerSpeedWarned) {
            followerSpeedWarned = true;
            RouteError(u"[動作指定]ﾃｽﾄ専用ｴﾗｰ(初回のみ): 隊列ON時に仲間に対して「移動速度の設定」はできません(主人公の速度が使われます)。");
        }
    }
}

// ---- touching steps ---------------------------------------------------------------------

void Game_Character::StepTouching(int32_t dir, bool turnFirst) {
    auto* event = dynamic_cast<Game_Event*>(this);
    // An event that cannot step that way, or that has extra size on either axis, first checks for
    // a bump at the target cell; the step is tried whatever the result.
    if (event && (!CanStep(gridX, gridY, dir) || event->ExtraSize(false) != 0 || event->ExtraSize(true) != 0)) {
        int64_t tx = gridX;
        int64_t ty = gridY;
        // The target cell moves by stepWidth on each axis, so direction 9 adds to x and subtracts
        // from y.
        if (dir == 3 || dir == 6 || dir == 9) tx += stepWidth;
        if (dir == 1 || dir == 4 || dir == 7) tx -= stepWidth;
        if (dir == 1 || dir == 2 || dir == 3) ty += stepWidth;
        if (dir == 7 || dir == 8 || dir == 9) ty -= stepWidth;
        event->CheckBumpTouch(int32_t(uint32_t(tx)), int32_t(uint32_t(ty)));
    }
    StepInDirection(dir, turnFirst);
}

void Game_Character::StepDownTouching(bool turnFirst) { StepTouching(2, turnFirst); }
void Game_Character::StepLeftTouching(bool turnFirst) { StepTouching(4, turnFirst); }
void Game_Character::StepRightTouching(bool turnFirst) { StepTouching(6, turnFirst); }
void Game_Character::StepUpTouching(bool turnFirst) { StepTouching(8, turnFirst); }
void Game_Character::StepDownLeftTouching(bool turnFirst) { StepTouching(1, turnFirst); }
void Game_Character::StepDownRightTouching(bool turnFirst) { StepTouching(3, turnFirst); }
void Game_Character::StepUpLeftTouching(bool turnFirst) { StepTouching(7, turnFirst); }
void Game_Character::StepUpRightTouching(bool turnFirst) { StepTouching(9, turnFirst); }

// ---- composite moves --------------------------------------------------------------------

namespace {

int32_t RouteRandomDirection() {
    static constexpr int32_t kEight[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    const int32_t setting = MapContext::MoveDirections();
    // With 8 directions any entry can be picked; with 4 directions only the first four, the
    // cardinals; any other setting gives 0.
    if (setting == 8) return kEight[GameRandom(0) % 8];
    if (setting == 4) return kEight[GameRandom(0) % 4];
    return 0;
}

}  // namespace

void Game_Character::StepRandom() {
    StepInDirection(RouteRandomDirection(), false);
}

void Game_Character::StepRandomTouching() {
    const int32_t dir = RouteRandomDirection();
    // StepRandom passes a 0 direction straight on, while this touching form skips it.
    if (dir != 0) StepTouching(dir, false);
}

void Game_Character::StepToward(int32_t dx32, int32_t dy32, bool touching) {
    const int64_t dx = dx32;
    const int64_t dy = dy32;
    const auto step = [&](int32_t dir) {
        if (touching) StepTouching(dir, true);
        else StepInDirection(dir, true);
    };
    const int32_t setting = MapContext::MoveDirections();
    if (setting == 8) {
        approachSlide = true;
        // dx and dy run from the target to this character, so a positive dx means the target lies
        // left (4) and a positive dy means it lies up (8).
        if (dx != 0 && dy != 0) step(RouteDiagonal(dx > 0 ? 4 : 6, dy > 0 ? 8 : 2));
        else if (dx != 0) step(dx > 0 ? 4 : 6);
        else step(dy > 0 ? 8 : 2);
    } else if (setting == 4) {
        int64_t ax = std::llabs(dx);
        int64_t ay = std::llabs(dy);
        // Equal distances are split at random by lengthening one axis by one.
        if (ax == ay) {
            if (GameRandom(0) & 1) ++ay;
            else ++ax;
        }
        const int32_t horizontal = dx > 0 ? 4 : 6;
        const int32_t vertical = dy > 0 ? 8 : 2;
        // The longer axis goes first, and if that step did not start the other axis is tried: for
        // dx 3 and dy -1 the character tries left, then down.
        if (ax > ay) {
            step(horizontal);
            if (!UpdateMovingFlag() && dy != 0) step(vertical);
        } else {
            step(vertical);
            if (!UpdateMovingFlag() && dx != 0) step(horizontal);
        }
    }
}

void Game_Character::StepTowardPlayer() {
    int64_t dx = 0, dy = 0;
    // Nothing happens without a player or while standing on the player's cell.
    if (!RouteDistanceToPlayer(*this, dx, dy) || (dx == 0 && dy == 0)) return;
    StepToward(int32_t(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)), false);
}

void Game_Character::StepTowardPlayerTouching() {
    int64_t dx = 0, dy = 0;
    if (!RouteDistanceToPlayer(*this, dx, dy) || (dx == 0 && dy == 0)) return;
    StepToward(int32_t(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)), true);
}

void Game_Character::StepAwayFromPlayer() {
    int64_t dx = 0, dy = 0;
    if (!RouteDistanceToPlayer(*this, dx, dy) || (dx == 0 && dy == 0)) return;
    const int64_t ax = std::llabs(dx);
    const int64_t ay = std::llabs(dy);
    // Fleeing diagonally needs eight directions and data version 220 or later.
    if (MapContext::MoveDirections() == 8 && MapContext::DataVersion() >= 220) {
        approachSlide = true;
        const int32_t horizontal = dx > 0 ? 6 : 4;
        const int32_t vertical = dy > 0 ? 2 : 8;
        // The step is diagonal when neither axis exceeds three times the other: dx 2 with dy 5
        // flees diagonally, while dx 1 with dy 5 flees straight along y.
        if (dx != 0 && dy != 0 && ax <= 3 * ay && ay <= 3 * ax)
            StepInDirection(RouteDiagonal(horizontal, vertical), true);
        else
            StepInDirection(ax <= ay ? vertical : horizontal, true);
        return;
    }
    // The four-direction rule of the approach, away from the player.
    int64_t bx = ax;
    int64_t by = ay;
    if (bx == by) {
        if (GameRandom(0) & 1) ++by;
        else ++bx;
    }
    const int32_t horizontal = dx > 0 ? 6 : 4;
    const int32_t vertical = dy > 0 ? 2 : 8;
    if (bx > by) {
        StepInDirection(horizontal, true);
        if (!UpdateMovingFlag() && dy != 0) StepInDirection(vertical, true);
    } else {
        StepInDirection(vertical, true);
        if (!UpdateMovingFlag() && dx != 0) StepInDirection(horizontal, true);
    }
}

bool Game_Character::StepTowardTarget(bool byCharacter, int32_t a, int32_t b) {
    int64_t tx = 0;
    int64_t ty = 0;
    if (byCharacter) {
        Game_MapState* map = MapContext::Map();
        if (!map || map->events.empty()) return false;
        const Game_Character* target = nullptr;
        // For `a`, 0 and up is an event id, -2 the player and -3 to -7 followers 0 to 4; any other
        // value finds nothing.
        if (a >= 0) {
            target = map->FindEvent(a);
        } else if (a == -2) {
            target = MapContext::Player();
        } else if (a >= -7 && a <= -3) {
            const Game_Player* player = MapContext::Player();
            const size_t k = size_t(-3 - a);
            if (player && k < player->followers.size()) target = &player->followers[k];
        }
        if (!target) return false;
        // A target whose x pixel offset is at least a quarter tile counts one half tile further on
        // both axes.
        const int64_t further = target->pixelOffsetX >= TileSize / 4 ? 1 : 0;
        tx = target->gridX + further;
        ty = target->gridY + further;
    } else {
        // Cell coordinates are doubled into half tiles.
        tx = 2 * int64_t(a);
        ty = 2 * int64_t(b);
    }
    int64_t dx = 0, dy = 0;
    RouteDistance(*this, tx, ty, dx, dy);
    // Being at the target already returns false, which the route treats as done.
    if (dx == 0 && dy == 0) return false;
    StepToward(int32_t(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)), false);
    return true;
}

void Game_Character::StepForward() {
    StepInDirection(direction, false);
}

void Game_Character::StepForwardTouching() {
    // Only real directions step; 0, 5 and out-of-range values do nothing.
    if (direction == 0 || direction == 5 || direction < 1 || direction > 9) return;
    StepTouching(direction, false);
}

void Game_Character::StepBackward() {
    const bool fixed = directionFixed;
    // The direction is fixed during the step so the character backs away still facing forward; 10
    // - d is the opposite numpad direction (2↔8, 4↔6, 1↔9, 3↔7).
    directionFixed = true;
    if (direction >= 1 && direction <= 9 && direction != 5) StepInDirection(10 - direction, false);
    directionFixed = fixed;
}

// ---- facing -----------------------------------------------------------------------------

void Game_Character::FaceInDirection(int32_t dir) {
    // moveCounter is reset only when a direction is actually set.
    if (directionFixed) return;
    switch (dir) {
        case 2: case 4: case 6: case 8: direction = int16_t(dir); break;
        case 1: case 3: case 7: case 9:
            if (eightDirectionGraphics) {
                direction = int16_t(dir);
            } else {
                // Without eight-direction graphics, a diagonal turns to its own side only when
                // facing the opposite side, and otherwise faces down or up: dir 1 while facing
                // right turns left, and in every other case turns down.
                const bool leftPart = dir == 1 || dir == 7;
                const int32_t side = leftPart ? 4 : 6;
                const int32_t facingAway = leftPart ? 6 : 4;
                direction = int16_t(direction == facingAway ? side : (dir <= 3 ? 2 : 8));
            }
            break;
        // Any other value leaves everything unchanged.
        default: return;
    }
    moveCounter = 0;
}

void Game_Character::FaceDown() { FaceInDirection(2); }
void Game_Character::FaceLeft() { FaceInDirection(4); }
void Game_Character::FaceRight() { FaceInDirection(6); }
void Game_Character::FaceUp() { FaceInDirection(8); }
void Game_Character::FaceDownLeft() { FaceInDirection(1); }
void Game_Character::FaceDownRight() { FaceInDirection(3); }
void Game_Character::FaceUpLeft() { FaceInDirection(7); }
void Game_Character::FaceUpRight() { FaceInDirection(9); }

void Game_Character::TurnClockwise() {
    int32_t next = 0;
    // The eight-direction cycle is 2, 1, 4, 7, 8, 9, 6, 3 and the four-direction cycle is 2, 4, 8,
    // 6; a direction outside the cycle, such as a diagonal with four-direction graphics, does not
    // turn.
    if (eightDirectionGraphics) {
        switch (direction) {
            case 2: next = 1; break;
            case 1: next = 4; break;
            case 4: next = 7; break;
            case 7: next = 8; break;
            case 8: next = 9; break;
            case 9: next = 6; break;
            case 6: next = 3; break;
            case 3: next = 2; break;
            default: break;
        }
    } else {
        switch (direction) {
            case 2: next = 4; break;
            case 4: next = 8; break;
            case 8: next = 6; break;
            case 6: next = 2; break;
            default: break;
        }
    }
    if (next != 0) FaceInDirection(next);
}

void Game_Character::TurnCounterClockwise() {
    int32_t next = 0;
    // These are the reverse cycles of TurnClockwise.
    if (eightDirectionGraphics) {
        switch (direction) {
            case 2: next = 3; break;
            case 3: next = 6; break;
            case 6: next = 9; break;
            case 9: next = 8; break;
            case 8: next = 7; break;
            case 7: next = 4; break;
            case 4: next = 1; break;
            case 1: next = 2; break;
            default: break;
        }
    } else {
        switch (direction) {
            case 2: next = 6; break;
            case 6: next = 8; break;
            case 8: next = 4; break;
            case 4: next = 2; break;
            default: break;
        }
    }
    if (next != 0) FaceInDirection(next);
}

void Game_Character::TurnRandomSide() {
    if (GameRandom(0) & 1) TurnCounterClockwise();
    else TurnClockwise();
}

void Game_Character::FaceRandom() {
    // The first four entries are the cardinals, used for four-direction movement.
    static constexpr int32_t kOrder[8] = {8, 6, 4, 2, 1, 3, 7, 9};
    const int32_t setting = MapContext::MoveDirections();
    // Any other setting leaves the facing as it is.
    if (setting == 8) FaceInDirection(kOrder[GameRandom(0) % 8]);
    else if (setting == 4) FaceInDirection(kOrder[GameRandom(0) % 4]);
}

namespace {

// The distance to the player's cell, counting a player standing half a cell on as there.
bool RouteFacingDistance(const Game_Character& who, int64_t& dx, int64_t& dy) {
    const Game_Player* player = MapContext::Player();
    if (!player) return false;
    // Each axis is judged separately against a quarter of a tile.
    const int64_t ox = player->pixelOffsetX >= TileSize / 4 ? 1 : 0;
    const int64_t oy = player->pixelOffsetY >= TileSize / 4 ? 1 : 0;
    RouteDistance(who, player->gridX + ox, player->gridY + oy, dx, dy);
    // Returns false on the same cell, so both facing commands do nothing there.
    return !(dx == 0 && dy == 0);
}

}  // namespace

void Game_Character::FacePlayer() {
    int64_t dx = 0, dy = 0;
    if (!RouteFacingDistance(*this, dx, dy)) return;
    const int64_t ax = std::llabs(dx);
    const int64_t ay = std::llabs(dy);
    // A dx of zero or below means the player lies to the right or in the same column, since dx
    // runs from the player to this character.
    const int32_t horizontal = dx <= 0 ? 6 : 4;
    const int32_t vertical = dy <= 0 ? 2 : 8;
    // The facing is diagonal within a 3:1 ratio, whatever the movement setting or data version.
    if (dx != 0 && dy != 0 && ax <= 3 * ay && ay <= 3 * ax)
        FaceInDirection(RouteDiagonal(horizontal, vertical));
    else
        FaceInDirection(ax > ay ? horizontal : vertical);
}

void Game_Character::FaceAwayFromPlayer() {
    int64_t dx = 0, dy = 0;
    if (!RouteFacingDistance(*this, dx, dy)) return;
    const int64_t ax = std::llabs(dx);
    const int64_t ay = std::llabs(dy);
    const int32_t horizontal = dx <= 0 ? 4 : 6;
    const int32_t vertical = dy <= 0 ? 8 : 2;
    // Facing away diagonally needs the same setting and data version as fleeing.
    const bool diagonals = MapContext::MoveDirections() == 8 && MapContext::DataVersion() >= 220;
    if (diagonals && dx != 0 && dy != 0 && ax <= 3 * ay && ay <= 3 * ax)
        FaceInDirection(RouteDiagonal(horizontal, vertical));
    else
        FaceInDirection(ax > ay ? horizontal : vertical);
}

void Game_Character::FaceToward(int32_t dx, int32_t dy) {
    // Only characters with eight-direction graphics and a free direction turn.
    if (!eightDirectionGraphics || directionFixed) return;
    static constexpr int16_t kSectors[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
    // -dy in integers: a negated 0.0 would turn (0, 0) down instead of up.
    const double a = std::atan2(double(dx), double(-int64_t(dy)));
    // The angle is measured clockwise from straight up in tenths of a degree, shifted by 3600 to
    // stay positive.
    const int64_t tenths = int64_t(a / 3.1415926535 * 1800 + 3600);
    // Sectors are 45 degrees, centred on each direction: dx 1 with dy 0 gives 900 tenths, sector
    // 2, right (6); dx 0 with dy 1 gives 1800, sector 4, down (2). Sector 8 closes the circle back
    // to up.
    const int64_t sector = (tenths % 3600 + 225) / 450;
    direction = kSectors[std::clamp<int64_t>(sector, 0, 8)];
}

// ---- autonomous movement ----------------------------------------------------------------

void Game_Character::MoveRandomly() {
    // Of six outcomes, four take a random step, one steps forward, and one waits with the move
    // counter reset.
    const int32_t r = GameRandom(0) % 6;
    if (r <= 3) StepRandomTouching();
    else if (r == 4) StepForwardTouching();
    else moveCounter = 0;
}

void Game_Character::MoveTowardPlayer() {
    int64_t dx = 0, dy = 0;
    // Within 20 half tiles by Manhattan distance the character approaches four times in six;
    // farther away, or with no player, it wanders.
    if (RouteDistanceToPlayer(*this, dx, dy) && std::llabs(dx) + std::llabs(dy) < 20) {
        const int32_t r = GameRandom(0) % 6;
        if (r <= 3) StepTowardPlayerTouching();
        else if (r == 4) StepRandomTouching();
        else StepForwardTouching();
    } else {
        StepRandomTouching();
    }
}
