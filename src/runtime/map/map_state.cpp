/*
 * Holds the map state's reset, its tile queries and its frame update. Queries take half-tile
 * coordinates: TileChipAt wraps them, halves them to a cell, reads that cell's value on one of
 * three layers and turns it into a chip index. That index selects the chip's flags or tag from the
 * tables set-up fills. Passability starts at layer 2 and moves down past empty chips and past
 * chips flagged to judge below. The frame update refreshes pages when asked, moves scroll, shake
 * and zoom, then updates each event in order.
 */
#include "runtime/map/map_state.h"

#include <algorithm>

#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/map_context.h"
#include "runtime/shell/game_application.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

Game_MapState::Game_MapState() {
    // Only the display, zoom, shake, events and reserved list are reset; the map data, loop flags
    // and chip tables stay until SetupEvents fills them.
    Reset();
}

void Game_MapState::Reset() {
    // A map number of -1 means no map: the half-hide, counter and tag queries then answer false or
    // 0, and RefreshAllPages skips the events.
    mapNumber = -1;
    displayX = displayY = 0;
    zoom = Game_ZoomState();
    pageRefreshRequested = false;
    animationCounter = 0;
    shakeX = Game_ShakeAxis();
    shakeY = Game_ShakeAxis();
    events.clear();
    reservedList.clear();
}

Game_Event* Game_MapState::FindEvent(int32_t id) {
    // An index into the map data's events is also an index into the live events, which are built
    // in that order; an index past the live list gives null.
    const int32_t index = mapData.FindEventIndex(id);
    if (index < 0 || size_t(index) >= events.size()) return nullptr;
    return &events[size_t(index)];
}

// ---- tile queries -----------------------------------------------------------------------

int32_t Game_MapState::ChipOfValue(int32_t value) {
    // Cell values come from map files and events: a value below -32 names no chip, and the
    // caller checks the upper end against its table.
    const int64_t chip = value < 100000 ? int64_t(value) + 32 : int64_t(value) / 100000 - 1;
    // Values below 100000 are shifted by 32 and larger ones divided: value 5 gives chip 37, -32
    // gives chip 0, -33 gives -1, and 250000 gives chip 1.
    return chip < 0 ? -1 : int32_t(chip);
}

const int32_t* Game_MapState::ChipFlagsOf(int32_t chip) const {
    // Null for a negative chip or one past the tile set's flag table.
    if (chip < 0 || size_t(chip) >= chipFlags.size()) return nullptr;
    return &chipFlags[size_t(chip)];
}

int32_t Game_MapState::TileChipAt(int32_t x, int32_t y, int32_t layer) const {
    const int32_t w = MapWidth();
    const int32_t h = MapHeight();
    if (w <= 0 || h <= 0 || layer < 0 || layer > 2) return -1;
    // The layers must hold exactly three planes of w x h cells; any other size, as with tiles not
    // yet loaded, makes every cell read as no chip.
    if (mapData.layers.size() != size_t(w) * size_t(h) * 3) return -1;
    const int32_t wx = MapContext::WrapInto(x, 2 * int64_t(w)) / 2;
    const int32_t wy = MapContext::WrapInto(y, 2 * int64_t(h)) / 2;
    // Planes are stored layer by layer, then column by column: with w 10 and h 8, layer 1 at cell
    // (3, 2) is (1*10+3)*8+2 = 106.
    const size_t index = (size_t(layer) * size_t(w) + size_t(wx)) * size_t(h) + size_t(wy);
    return ChipOfValue(mapData.layers[index]);
}

bool Game_MapState::IsInMapBounds(int32_t x, int32_t y, bool allowAbove) const {
    // A character spans half columns x and x+1 and stands on row y+1, so x ends at 2w-2;
    // allowAbove lets y reach -1, whose foot row is 0.
    if (!loopX && (x < 0 || int64_t(x) > 2 * int64_t(MapWidth()) - 2)) return false;
    if (!loopY && (y < (allowAbove ? -1 : 0) || int64_t(y) > 2 * int64_t(MapHeight()) - 2)) return false;
    return true;
}

int32_t Game_MapState::TopChipFrom(int32_t x, int32_t y, int32_t& layer) const {
    int32_t chip = TileChipAt(x, y, layer);
    while (chip == 0 && layer > 0) chip = TileChipAt(x, y, --layer);
    return chip;
}

namespace {

int32_t MapDirectionBit(int32_t direction) {
    // Directions 2, 4, 6 and 8 select the bottom, left, right and top closed bits; any other
    // direction gives 0.
    switch (direction) {
        case 2: return ChipFlag::kClosedBottom;
        case 4: return ChipFlag::kClosedLeft;
        case 6: return ChipFlag::kClosedRight;
        case 8: return ChipFlag::kClosedTop;
        default: return 0;
    }
}

// The quarter bit of a quarter-passability chip under the half-tile cell (x, y).
int32_t MapQuarterBit(int32_t x, int32_t y) {
    // Even x and even y give the top bit, even x and odd y the left, odd x and even y the right,
    // odd x and odd y the bottom.
    const bool oddX = (x & 1) != 0;
    const bool oddY = (y & 1) != 0;
    if (!oddX) return oddY ? ChipFlag::kClosedLeft : ChipFlag::kClosedTop;
    return oddY ? ChipFlag::kClosedBottom : ChipFlag::kClosedRight;
}

}  // namespace

bool Game_MapState::CanPassTile(int32_t x, int32_t y, int32_t direction, int32_t stepWidth, bool allowAbove) const {
    if (!IsInMapBounds(x, y, allowAbove)) return false;
    // Both half columns are tested on the foot row below y.
    const int32_t fy = int32_t(int64_t(y) + 1);
    const int32_t bit = MapDirectionBit(direction);
    const bool xOdd = (x & 1) != 0;
    const bool yOdd = (y & 1) != 0;
    for (int32_t column = 0; column < 2; ++column) {
        const int32_t cx = int32_t(int64_t(x) + column);
        int32_t layer = 2;
        for (;;) {
            const int32_t chip = TopChipFrom(cx, fy, layer);
            // A cell with no chip or one the tile set does not describe blocks the move.
            if (chip == -1) return false;
            const int32_t* flags = ChipFlagsOf(chip);
            if (!flags) return false;
            const int32_t f = *flags;
            if (f & ChipFlag::kQuarters) {
                // On a quarter chip a two-half step is blocked by any closed quarter; otherwise
                // only the quarter under this half cell counts.
                if (stepWidth == 2 && (f & ChipFlag::kClosedAll)) return false;
                if (f & MapQuarterBit(cx, fy)) return false;
            } else {
                // From an odd x a move right is stopped by the left column's closed right edge,
                // and a move left by the right column's closed left edge, whatever the step width.
                if (direction == 6 && column == 0 && (f & 0x4) && xOdd) return false;
                if (direction == 4 && column == 1 && (f & 0x2) && xOdd) return false;
                if ((f & bit) && stepWidth == 1) {
                    if (direction == 6 && column == 0 && (f & 0x4) && !xOdd) return false;
                    if (direction == 4 && column == 0 && (f & 0x2) && !xOdd) return false;
                    if (direction == 2 && !yOdd && (f & 0x1)) return false;
                    if (direction == 8 && yOdd && (f & 0x8)) return false;
                } else if (stepWidth == 2) {
                    if ((direction == 2 && (f & 0x1)) || (direction == 8 && (f & 0x8)) ||
                        (direction == 4 && (f & 0x2)) || (direction == 6 && (f & 0x4)))
                        return false;
                }
                // A chip closed on all four sides blocks every direction.
                if ((f & ChipFlag::kClosedAll) == ChipFlag::kClosedAll) return false;
            }
            // Only a judge-below chip passes the test down to the next layer; otherwise this layer
            // decides the column.
            if (!(f & ChipFlag::kJudgeBelow) || layer == 0) break;
            --layer;
        }
    }
    return true;
}

bool Game_MapState::IsTileWalkable(int32_t x, int32_t y) const {
    // A single half cell is tested here, so x may reach 2w-1 and y 2h-1.
    if (!loopX && (x < 0 || int64_t(x) > 2 * int64_t(MapWidth()) - 1)) return false;
    if (!loopY && (y < 0 || int64_t(y) > 2 * int64_t(MapHeight()) - 1)) return false;
    int32_t layer = 2;
    for (;;) {
        const int32_t chip = TopChipFrom(x, y, layer);
        if (chip == -1) return false;
        const int32_t* flags = ChipFlagsOf(chip);
        if (!flags) return false;  // a chip the tile set does not describe
        const int32_t f = *flags;
        if ((f & ChipFlag::kClosedAll) == ChipFlag::kClosedAll) return false;
        // Non-quarter chips flagged as above are looked through like judge-below ones; looking
        // through down to layer 0 leaves the cell walkable.
        const bool lookThrough =
            (f & ChipFlag::kJudgeBelow) || (!(f & ChipFlag::kQuarters) && (f & ChipFlag::kAbove));
        if (lookThrough) {
            if (layer == 0) return true;
            --layer;
            continue;
        }
        if (f & ChipFlag::kQuarters) return (f & MapQuarterBit(x, y)) == 0;
        return true;
    }
}

bool Game_MapState::IsHalfHideAt(int32_t x, int32_t y) const {
    if (mapNumber == -1 || chipFlags.empty()) return false;
    const int32_t last = int32_t(chipFlags.size()) - 1;
    const auto flagOf = [&](int32_t chip) {
        // A negative chip, -1 included, or one past the table takes the last chip's flags.
        if (chip < 0 || chip > last) chip = last;
        return chipFlags[size_t(chip)];
    };
    const int32_t fy = int32_t(int64_t(y) + 1);
    for (int32_t layer = 2; layer >= 0; --layer) {
        const int32_t a = flagOf(TileChipAt(x, fy, layer));
        const int32_t b = flagOf(TileChipAt(int32_t(int64_t(x) + 1), fy, layer));
        // Both half columns must half-hide on the same layer.
        if ((a & ChipFlag::kHalfHide) && (b & ChipFlag::kHalfHide)) return true;
    }
    return false;
}

bool Game_MapState::IsCounterAt(int32_t x, int32_t y) const {
    if (mapNumber == -1) return false;
    const auto isCounter = [&](int32_t chip) {
        const int32_t* flags = ChipFlagsOf(chip);
        return flags && (*flags & ChipFlag::kCounter);
    };
    // With this byte set only the cell itself is tested on each layer; otherwise a layer counts
    // when its 3 x 2 block from x-1 to x+1 and y to y+1 has no missing chip and at least one
    // counter.
    if (MapContext::BasicByte(8) != 0) {
        for (int32_t layer = 2; layer >= 0; --layer) {
            const int32_t chip = TileChipAt(x, y, layer);
            if (chip != -1 && isCounter(chip)) return true;
        }
        return false;
    }
    for (int32_t layer = 2; layer >= 0; --layer) {
        bool anyMissing = false;
        bool anyCounter = false;
        for (int32_t dy = 0; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t chip = TileChipAt(int32_t(int64_t(x) + dx), int32_t(int64_t(y) + dy), layer);
                if (chip == -1) anyMissing = true;
                else if (isCounter(chip)) anyCounter = true;
            }
        }
        if (!anyMissing && anyCounter) return true;
    }
    return false;
}

uint8_t Game_MapState::TileTagAt(int32_t x, int32_t y) const {
    if (mapNumber == -1) return 0;
    const auto tagOf = [&](int32_t chip) -> int32_t {
        const int32_t tag = chip >= 0 && size_t(chip) < chipTags.size() ? chipTags[size_t(chip)] : 0;
        // Tag 0 becomes -10000 so it loses to any set tag: the top layer where either column has
        // one gives the larger of the two.
        return tag == 0 ? -10000 : tag;
    };
    const int32_t fy = int32_t(int64_t(y) + 1);
    for (int32_t layer = 2; layer >= 0; --layer) {
        const int32_t best = std::max(tagOf(TileChipAt(x, fy, layer)), tagOf(TileChipAt(int32_t(int64_t(x) + 1), fy, layer)));
        if (best != -10000) return uint8_t(best);
    }
    return 0;
}

// ---- events and frame -------------------------------------------------------------------

void Game_MapState::RefreshAllPages() {
    if (mapNumber >= 0) {
        for (auto& event : events) {
            // The store reads the map's own self variables; each read clears the override.
            if (EventHost.store) EventHost.store->selfMapOverride = mapNumber;
            event.RefreshPage(false);
        }
        // Parallel common events start and stop with their conditions here, not only when
        // the next map builds their runners.
        if (CurrentApplication) CheckCommonEventTriggers(CurrentApplication->commonEventRunners);
    }
    // Cleared even without a map, so a request never carries over.
    pageRefreshRequested = false;
}

void Game_MapState::FrameUpdate() {
    if (EventHost.run) EventHost.Run().executedLines = 0;
    if (pageRefreshRequested) RefreshAllPages();
    UpdateScroll();
    UpdateScreenShake();
    const int32_t tileByte = MapContext::BasicByte(0);
    // Shake positions are in 1/2048 of a pixel of the tile-size byte: a byte of 16 and a position
    // of 4096 give an offset of 32.
    shakeOffsetX = int32_t(int64_t(tileByte) * shakeX.position / 2048);
    shakeOffsetY = int32_t(int64_t(tileByte) * shakeY.position / 2048);
    UpdateZoom();
    for (size_t i = 0; i < events.size(); ++i) {
        events[i].FrameUpdate();
        // When an event's update loads a save, the rest of the frame stops at once, the animation
        // counter included.
        if (SaveLoadedFlag) return;
    }
    // The counter wraps back to 0 after 2399999.
    animationCounter = (animationCounter + 1) % 2400000;
}
