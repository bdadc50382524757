// The player's followers: each repeats the player's steps and pixel moves from the trail
// the player records, spaced by the follower spacing.
#include <algorithm>

#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"

// Puts every follower on the player's exact cell, precise position and pixel offset, and restarts
// the trail. The step history becomes kStepHistoryLength zeros and both pixel histories are
// emptied. UpdateFollower then finds direction 0 or no entry, so followers stand still until new
// moves are recorded.
void Game_Player::GatherFollowers() {
    for (Game_Character& follower : followers) {
        follower.gridX = gridX;
        follower.gridY = gridY;
        follower.preciseX = preciseX;
        follower.preciseY = preciseY;
        follower.pixelOffsetX = pixelOffsetX;
        follower.pixelOffsetY = pixelOffsetY;
    }
    stepHistory.assign(kStepHistoryLength, 0);
    pixelHistoryX.clear();
    pixelHistoryY.clear();
}

void Game_Player::UpdateFollower(Game_Character& follower, int32_t index, int64_t spacing, bool shown) {
    if (shown) follower.moveSpeed = moveSpeed;
    // System value 87 + index sets this follower's first page option. -1 falls back to system
    // value 36, -2 or below gives 255, and any other value is cut to its low byte.
    const int32_t shadow = MapContext::SystemValue(87 + index, -1);
    if (follower.pageOptions.empty()) follower.pageOptions.resize(1);
    if (shadow == -1)
        follower.pageOptions[0] = uint8_t(MapContext::SystemValue(36, 0));
    else
        follower.pageOptions[0] = uint8_t(shadow <= -2 ? 255 : shadow);
    if (shown) {
        const int64_t rank = int64_t(index) + 1;
        if (steppedThisFrame) {
            int32_t d = 0;
            if (formationMode) {
                d = formationDirection;
            } else {
                // Each follower reads spacing entries further back than the one before. With
                // spacing 2, follower 0 takes entry 2 and follower 1 takes entry 4. An entry not
                // yet recorded gives direction 0 and no step.
                const int64_t at = rank * spacing;
                if (int64_t(stepHistory.size()) > at) d = stepHistory[size_t(at)];
            }
            if (d != 0) follower.StepInDirection(d, true);
        }
        if (pixelRecorded) {
            int32_t dx = 0;
            int32_t dy = 0;
            if (formationMode) {
                // In formation every follower copies entry 0, and only once at least two entries
                // exist.
                if (pixelHistoryX.size() > 1) dx = pixelHistoryX[0], dy = pixelHistoryY[0];
            } else {
                // The pixel trail is read three entries per unit of spacing, so spacing 2 puts
                // follower 1 at entry 12. A missing entry moves the follower by (0, 0).
                const int64_t at = rank * std::max<int64_t>(3 * spacing, 1);
                if (int64_t(pixelHistoryX.size()) > at) dx = pixelHistoryX[size_t(at)], dy = pixelHistoryY[size_t(at)];
            }
            follower.MoveByOffset(dx, dy);
            follower.FaceToward(dx, dy);
        }
    }
    follower.UpdateMovement();
    const Game_MapState* map = MapContext::Map();
    if (!map) return;
    const int64_t unit = int64_t(TileSize) * 2;
    const auto wrapAxis = [&](int32_t& grid, int32_t& precise, int32_t tiles) {
        const int64_t cells = 2 * int64_t(tiles);
        // Only a follower outside the 2 × tiles half-tile cells that sits exactly on a cell
        // (precise == grid × unit) is wrapped. One still mid-move is left alone.
        if (cells <= 0 || (grid >= 0 && grid < cells) || precise != grid * unit) return;
        grid = MapContext::WrapInto(grid, cells);
        precise = int32_t(grid * unit);
    };
    if (map->loopX) wrapAxis(follower.gridX, follower.preciseX, map->MapWidth());
    if (map->loopY) wrapAxis(follower.gridY, follower.preciseY, map->MapHeight());
}

void Game_Player::UpdateFollowers() {
    const int64_t spacing = std::max(MapContext::SystemValue(37, 1), 1);
    const bool shown = MapContext::FollowersShown();
    for (size_t k = 0; k < followers.size(); ++k) UpdateFollower(followers[k], int32_t(k), spacing, shown);
    // Trimming comes after every follower has read this frame's entries. The pixel trail is
    // shortened only while it is longer than 18 × spacing, for example 36 entries for spacing 2.
    if (steppedThisFrame && !formationMode && !stepHistory.empty()) stepHistory.pop_back();
    if (pixelRecorded && !formationMode && int64_t(pixelHistoryX.size()) > spacing * 18 && !pixelHistoryY.empty()) {
        pixelHistoryX.pop_back();
        pixelHistoryY.pop_back();
    }
    pixelRecorded = false;
    steppedThisFrame = false;
}
