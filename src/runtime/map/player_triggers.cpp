// The starts the player sets off: standing on or next to an event, the action key on the
// event in front (or across a counter), and stepping or pushing into an event.
#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"

namespace {

// Raises the event's start request; true when it is raised.
bool TriggerStart(Game_Event& event) {
    event.RequestStart();
    return event.startRequested;
}

// Both ends are inclusive, so low == high still matches one cell.
bool TriggerInRange(int64_t v, int64_t low, int64_t high) {
    return v >= low && v <= high;
}

}  // namespace

// Starts every event of an enabled kind (kinds is indexed by trigger kind 0 to 4) that overlaps
// the player. Rows reach the event's extra height each way, one more upward for a tall player and
// one more downward for a tall event. Kinds 0 to 3 need columns within the extra width; kind 4
// reaches one cell further on each side. Jumping events are skipped.
bool Game_Player::CheckOverlapTriggers(const Game_TriggerKinds& kinds) {
    Game_MapState* map = MapContext::Map();
    if (!map || !MapContext::MainRunnerIdle()) return false;
    const int64_t px = gridX;
    const int64_t py = gridY;
    const int64_t t = tall ? 1 : 0;
    bool started = false;
    for (Game_Event& e : map->events) {
        const int64_t w = e.ExtraSize(false);
        const int64_t h = e.ExtraSize(true);
        const bool vertical = TriggerInRange(e.gridY, py - h - t, py + h + (e.tall ? 1 : 0));
        if (!vertical || e.IsJumping()) continue;
        const int32_t kind = e.triggerKind;
        // TriggerStart comes before the ||, so each matching event is asked to start even after an
        // earlier one has started.
        if (kind >= 0 && kind <= 3 && kinds[size_t(kind)] && TriggerInRange(e.gridX, px - w, px + w))
            started = TriggerStart(e) || started;
        else if (kind == 4 && kinds[4] && TriggerInRange(e.gridX, px - w - 1, px + w + 1))
            started = TriggerStart(e) || started;
    }
    return started;
}

// Starts the first startable event on the faced cell. When none is there and that cell is a
// counter, it starts the first one two cells beyond. Directions follow the 1–9 keypad layout: 3, 6
// and 9 move right, 1, 4 and 7 left, 1, 2 and 3 down, and 7, 8 and 9 up.
bool Game_Player::CheckActionTriggers(const Game_TriggerKinds& kinds) {
    Game_MapState* map = MapContext::Map();
    if (!map || !MapContext::MainRunnerIdle()) return false;
    const int32_t d = direction;
    const int64_t w = stepWidth;
    int64_t fx = gridX;
    int64_t fy = gridY;
    if (d == 3 || d == 6 || d == 9) fx += w;
    if (d == 1 || d == 4 || d == 7) fx -= w;
    if (d == 1 || d == 2 || d == 3) fy += w;
    // Facing upward, a tall player reaches two cells whatever the step width.
    if (d == 7 || d == 8 || d == 9) fy -= tall ? 2 : w;
    if ((d == 1 || d == 4 || d == 7) && pixelOffsetX >= 1) fx += 1;
    if (d >= 7 && pixelOffsetY >= 1) fy += 1;
    const int64_t w2 = 2 * int64_t(map->MapWidth());
    const int64_t h2 = 2 * int64_t(map->MapHeight());
    if (map->loopX) {
        // On a looping map the front cell wraps. With 20 tiles (w2 = 40), column 39 becomes 0, 40
        // becomes 1, and -1 becomes 39.
        if (fx >= w2 - 1) fx = fx + 1 - w2;
        else if (fx <= -1) fx += w2;
    }
    if (map->loopY) {
        if (fy >= h2 - 1) fy = fy + 1 - h2;
        else if (fy <= -1) fy += h2;
    }
    // Matches an event whose rows span y - s - eh to y + eh + a, plus one for a tall event. Its
    // columns must span x - ew - 1 to x + ew + 1 + b.
    const auto meets = [&](const Game_Event& e, int64_t x, int64_t y, int64_t s, int64_t a, int64_t b) {
        const int64_t ew = e.ExtraSize(false);
        const int64_t eh = e.ExtraSize(true);
        return TriggerInRange(e.gridY, y - s - eh, y + eh + a + (e.tall ? 1 : 0)) &&
               TriggerInRange(e.gridX, x - ew - 1, x + ew + 1 + b);
    };
    const auto startable = [&](const Game_Event& e) {
        const int32_t kind = e.triggerKind;
        return kind >= 0 && kind <= 4 && kinds[size_t(kind)] && !e.IsJumping() && !e.IsWalkOn();
    };
    // s adds one row upward for a tall player facing 4, 5 or 6. a and b add a row or column when
    // the pixel offset on the other axis is at least 1.
    const int64_t s = (d == 4 || d == 5 || d == 6) && tall ? 1 : 0;
    const int64_t a = (d == 4 || d == 6) && pixelOffsetY >= 1 ? 1 : 0;
    const int64_t b = (d == 2 || d == 8) && pixelOffsetX >= 1 ? 1 : 0;
    // The first event met is asked to start and answers for the key, whether its start
    // takes or not: the key reaches no event behind it.
    const auto requestFirst = [&](int64_t x, int64_t y, int64_t s2, int64_t a2, int64_t b2) {
        for (Game_Event& e : map->events)
            if (meets(e, x, y, s2, a2, b2) && startable(e)) {
                e.RequestStart();
                return true;
            }
        return false;
    };
    if (requestFirst(fx, fy, s, a, b)) return true;
    // The front cell is cut to its low 32 bits for the counter lookup.
    const int32_t cx = int32_t(uint32_t(uint64_t(fx)));
    const int32_t cy = int32_t(uint32_t(uint64_t(fy)));
    if (!map->IsCounterAt(cx, cy)) return false;
    // Across the counter: the cell two half tiles further on.
    int64_t bx = fx;
    int64_t by = fy;
    // Counts two cells from the front cell, not from the player, and adds no extra reach (s, a and
    // b are all 0).
    if (d == 3 || d == 6 || d == 9) bx += 2;
    if (d == 1 || d == 4 || d == 7) bx -= 2;
    if (d == 1 || d == 2 || d == 3) by += 2;
    if (d == 7 || d == 8 || d == 9) by -= 2;
    return requestFirst(bx, by, 0, 0, 0);
}

// Starts each event of kind 3 or 4 overlapping cell (x, y), whatever kinds are enabled elsewhere.
// It uses the same column reach as the action key, and the row range starts t above y. Walk-on and
// jumping events are skipped, and every match is asked to start.
bool Game_Player::CheckTouchTriggers(int32_t x, int32_t y, int32_t moveDirection) {
    Game_MapState* map = MapContext::Map();
    if (!map || !MapContext::MainRunnerIdle()) return false;
    const int64_t t = tall ? 1 : 0;
    const int64_t a = (moveDirection == 4 || moveDirection == 6) && pixelOffsetY >= 1 ? 1 : 0;
    const int64_t b = (moveDirection == 2 || moveDirection == 8) && pixelOffsetX >= 1 ? 1 : 0;
    bool started = false;
    for (Game_Event& e : map->events) {
        if (e.triggerKind != 3 && e.triggerKind != 4) continue;
        const int64_t w = e.ExtraSize(false);
        const int64_t h = e.ExtraSize(true);
        if (!TriggerInRange(e.gridY, int64_t(y) - t - h, int64_t(y) + h + a + (e.tall ? 1 : 0))) continue;
        if (!TriggerInRange(e.gridX, int64_t(x) - w - 1, int64_t(x) + w + 1 + b)) continue;
        if (!e.IsJumping() && !e.IsWalkOn()) started = TriggerStart(e) || started;
    }
    return started;
}
