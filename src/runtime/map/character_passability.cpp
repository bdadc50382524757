// Whether a character may step: the map's bounds and tiles, the map's events and the
// player.
#include "runtime/map/game_character.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"

namespace {

int32_t PassTargetX(int32_t x, int32_t direction, int32_t w) {
    if (direction == 3 || direction == 6 || direction == 9) return int32_t(int64_t(x) + w);
    if (direction == 1 || direction == 4 || direction == 7) return int32_t(int64_t(x) - w);
    return x;
}

int32_t PassTargetY(int32_t y, int32_t direction, int32_t w) {
    if (direction == 1 || direction == 2 || direction == 3) return int32_t(int64_t(y) + w);
    if (direction == 7 || direction == 8 || direction == 9) return int32_t(int64_t(y) - w);
    return y;
}

// Another character's coordinate, as (v + m) mod m is taken: on an axis that loops it is
// wrapped into 0 .. m - 1; on one that does not the remainder keeps its sign, so a
// character standing far off the map (a game hides one there) meets no cell on it.
int32_t PassAxisPosition(int64_t v, int64_t m, bool loops) {
    return loops ? MapContext::WrapInto(v, m) : int32_t((v + m) % m);
}

// The three columns a character at tx meets: tx - 1, tx and tx + 1 (wrapped).
bool PassMeetsColumn(int32_t other, int32_t tx, int64_t w2, bool loops) {
    const int32_t ox = PassAxisPosition(other, w2, loops);
    return ox == PassAxisPosition(int64_t(tx) - 1, w2, loops) || ox == tx || ox == int32_t((int64_t(tx) + 1) % w2);
}

bool PassCanStep(const Game_Character& who, int32_t x, int32_t y, int32_t direction, bool firstPass) {
    const Game_MapState* map = MapContext::Map();
    if (!map) return false;
    const int64_t w2 = 2 * int64_t(map->MapWidth());
    const int64_t h2 = 2 * int64_t(map->MapHeight());
    if (w2 <= 0 || h2 <= 0) return false;
    const int32_t w = who.stepWidth;
    int32_t tx = PassTargetX(x, direction, w);
    int32_t ty = PassTargetY(y, direction, w);
    if (!map->IsInMapBounds(tx, ty, who.tall)) return false;
    if (map->loopX) tx = MapContext::WrapInto(tx, w2);
    if (map->loopY) ty = MapContext::WrapInto(ty, h2);
    if (!who.passThrough) {
        if (!map->CanPassTile(x, y, direction, w, who.tall)) return false;
        if (!map->CanPassTile(tx, ty, 10 - direction, w, who.tall)) return false;
        const bool party = who.isPlayer || who.isFollower;
        const int32_t tyMod = int32_t(ty % h2);
        for (const Game_Event& q : map->events) {
            const int32_t qy = PassAxisPosition(q.gridY, h2, map->loopY);
            bool vertical = qy == tyMod;
            if (q.tall) {
                vertical = vertical || qy == ty || qy == int32_t((int64_t(ty) + 1) % h2) ||
                           (w == 2 && who.tall && qy == int32_t((int64_t(ty) - 1) % h2));
            }
            if (!vertical || q.id == who.id || !PassMeetsColumn(q.gridX, tx, w2, map->loopX)) continue;
            if (q.passThrough) continue;
            if (!party || q.HasGraphic()) return false;
        }
        const Game_Player* player = MapContext::Player();
        if (player && !who.isPlayer) {
            const int32_t py = PassAxisPosition(player->gridY, h2, map->loopY);
            const bool vertical =
                py == ty || (player->tall && PassAxisPosition(int64_t(player->gridY) - 1, h2, map->loopY) == ty);
            if (vertical && PassMeetsColumn(player->gridX, tx, w2, map->loopX) && !player->passThrough &&
                who.HasGraphic())
                return false;
        }
    }
    // A tall character walking by half tiles also covers the row above.
    if (firstPass && w == 1 && who.tall) return PassCanStep(who, x, int32_t(int64_t(y) - 1), direction, false);
    return true;
}

}  // namespace

bool Game_Character::CanStep(int32_t x, int32_t y, int32_t direction) const {
    return PassCanStep(*this, x, y, direction, true);
}

bool Game_MapState::IsPositionFreeOfEvents(int32_t x, int32_t y) const {
    const int64_t w2 = 2 * int64_t(MapWidth());
    const int64_t h2 = 2 * int64_t(MapHeight());
    if (w2 <= 0 || h2 <= 0) return true;
    for (const Game_Event& q : events) {
        const int32_t qy = PassAxisPosition(q.gridY, h2, loopY);
        const bool vertical = qy == int32_t(y % h2) || (q.tall && int64_t(qy) == int64_t(y) - 1);
        const int32_t qx = PassAxisPosition(q.gridX, w2, loopX);
        const bool horizontal = qx == PassAxisPosition(int64_t(x) - 1, w2, loopX) || qx == x;
        if (vertical && horizontal && !q.passThrough && q.HasGraphic()) return false;
    }
    return true;
}
