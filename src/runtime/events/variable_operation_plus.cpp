/*
 * Reads one value from the game state and combines it into an integer variable. Argument 1 names
 * the target and argument 2 is the flag word. Bits 12 to 15 of the flag word pick the source kind:
 * a character, a map position, engine and input state, or a picture property. Bits 8 to 11 pick
 * the combining operator. Arguments 3 and 4 select the source and item. Each source function reads
 * the shared event host, map, input, sound or platform state. CmdVariableOperationPlus then
 * requests a page refresh, combines the value and writes the result, clamping it to six digits
 * when bit 0 is set.
 */
#include "runtime/events/variable_operation_plus.h"

#include <algorithm>
#include <cstdint>

#include "mxlib/input/input_system.h"
#include "mxlib/sound/sound.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/events/event_host.h"
#include "runtime/events/tile_commands.h"
#include "runtime/events/variable_operation.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/game_event.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/map/map_tiles.h"
#include "runtime/map/map_view.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/midi_dll.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/sound_state.h"
#include "runtime/shell/text_utilities.h"

// Cleared by the first off-map position found in test play, so later ones stay silent; nothing
// here sets it again.
bool PositionErrorOnce = true;

namespace {

// Bit 0 clamps the result to six digits. Bit 4 makes the target's stored value the code to write.
// Bit 5 reads position coordinates in half tiles.
constexpr int32_t kPlusSixDigits = 1 << 0;
constexpr int32_t kPlusIndirectTarget = 1 << 4;
constexpr int32_t kPlusHalfTiles = 1 << 5;

// A missing argument reads as 0.
int32_t PlusArg(const Game_EventCommand& line, size_t i) {
    return i < line.intArgs.size() ? line.intArgs[i] : 0;
}

// An index past the stored settings gives 0.
int32_t PlusBasicByte(size_t index) {
    const Game_BasicInfo& basic = EventHost.Basic();
    return index < basic.byteSettings.size() ? int32_t(basic.byteSettings[index]) : 0;
}

int32_t PlusBasicSignedByte(size_t index) {
    // Reinterprets the stored byte as signed, so 255 gives -1.
    return int32_t(int8_t(uint8_t(PlusBasicByte(index))));
}

// ---- kind 1: a character ----------------------------------------------------------------

// The map event that the character is; null for the player and the followers.
Game_Event* PlusMapEventOf(Game_Character& who, Game_MapState& map) {
    // The found event must be this very object. A character that only shares the id gives null.
    if (who.isPlayer || who.isFollower) return nullptr;
    Game_Event* event = map.FindEvent(who.id);
    return event && static_cast<Game_Character*>(event) == &who ? event : nullptr;
}

// Whether the character stands on the screen, by its looped view position.
int32_t PlusOnScreen(const Game_Character& who, const Game_MapState& map) {
    const int64_t t = TileSize;
    const int64_t spanX = int64_t(map.MapWidth()) * t, spanY = int64_t(map.MapHeight()) * t;
    int64_t sx = who.ViewX(map.loopX), sy = who.ViewY(map.loopY);
    // Reducing by the map's pixel span folds looped positions back, and a negative position stays
    // negative. The max of 1 keeps the screen division away from zero.
    if (spanX != 0) sx %= spanX;
    if (spanY != 0) sy %= spanY;
    const int64_t scale = std::max(ScreenScale, 1);
    // On screen means within one tile past the left and right edges, and from one tile above to
    // two tiles below the screen.
    return sx > -t && sx < t + ScreenWidth / scale && sy > -t && sy < ScreenHeight / scale + 2 * t ? 1 : 0;
}

int32_t PlusCharacterPattern(const Game_Character& who) {
    switch (who.graphicKind) {
        case 0: return who.pattern;
        // For kind 1 the pattern is shifted by one while moving and is 0 at rest. For kind 2 the
        // shift is the signed basic setting 7.
        case 1: return who.MovedRecently() ? who.pattern + 1 : 0;
        case 2: return who.MovedRecently() ? who.pattern + PlusBasicSignedByte(7) : who.pattern;
        default: return 0;
    }
}

int32_t PlusCharacterMoving(Game_Character& who) {
    // For the player, pixel steps already done also count as moving, besides those still
    // requested.
    if (who.isPlayer)
        return who.MovedRecently() || who.pixelRequestX != 0 || who.pixelRequestY != 0 || who.pixelDoneX != 0 ||
                       who.pixelDoneY != 0
                   ? 1
                   : 0;
    return who.UpdateMovingFlag() || who.pixelRequestX != 0 || who.pixelRequestY != 0 ? 1 : 0;
}

int32_t PlusCharacterValue(Game_CommandRunner& runner, const Game_EventCommand& line) {
    // The argument is resolved, and the lookup resolves what it gives once more.
    Game_Character* who = runner.FindCharacter(runner.ReadIntValue(PlusArg(line, 3)));
    Game_MapState* map = EventHost.mapState;
    // -1 when the character or the map is missing.
    if (!who || !map) return -1;
    Game_Event* event = PlusMapEventOf(*who, *map);
    // A map event whose current page is negative has no active page.
    const bool withoutPage = event && event->currentPage < 0;
    const int32_t item = PlusArg(line, 4);
    const int32_t version = EventHost.CompatibilityVersion();
    // From compatibility version 321, an erased map event gives -1 for the page, trigger, pattern
    // and chip-info items.
    if (version >= 321 && event && who->erased && (item == 12 || item == 13 || item == 16 || item == 20)) return -1;
    const int32_t w = map->MapWidth(), h = map->MapHeight();
    // The game's 32-bit sums, and remainders with their sign: a position far off the map
    // stays off it.
    const auto wrap = [](int32_t position, int32_t span) {
        return span > 0 ? EventMod(EventAdd(span, position), span) : 0;
    };
    switch (item) {
        // Items 0 and 1 are in tiles (the grid halved), and items 2 and 3 in half tiles against
        // the doubled span. For example, with w = 20 and gridX / 2 = 25, the result is 45 % 20 =
        // 5.
        case 0: return wrap(who->gridX / 2, w);
        case 1: return wrap(who->gridY / 2, h);
        case 2: return wrap(who->gridX, EventMul(2, w));
        case 3: return wrap(who->gridY, EventMul(2, h));
        case 4: return who->altitude;
        case 5: return who->direction;
        case 6: return who->ViewX(map->loopX);
        case 7: return who->ViewY(map->loopY);
        case 8: return who->pageOptions.empty() ? -1 : who->pageOptions[0];
        case 9: return who->TileTagHere();
        case 10: return who->id;
        case 11: return PlusOnScreen(*who, *map);
        case 12:
            if (!event) return 0;
            // The page is refreshed first, so the value reflects current conditions. It is
            // 1-based, and a current page of -1 gives 0.
            event->RefreshPage(true);
            return event->currentPage + 1;
        case 13:
            if (!event) return 0;
            // An event without a page gives -1 only from version 230; older versions give its
            // stored trigger.
            return withoutPage && version >= 230 ? -1 : event->triggerKind;
        case 14:
        case 15:
            if (!event || withoutPage || event->activePage.options.size() < 3) return 0;
            // Items 14 and 15 read the active page's options 1 and 2.
            return event->activePage.options[size_t(item - 13)];
        case 16: return withoutPage ? 0 : PlusCharacterPattern(*who);
        case 17: return withoutPage ? 0 : PlusCharacterMoving(*who);
        case 18:
        case 19:
        case 20:
            if (!who->sprite) return 0;
            // The graphic is loaded before its chip info is read. Items 18 to 20 ask for info 0 to
            // 2.
            who->sprite->LoadGraphic();
            return who->sprite->GetChipInfo(item - 18);
        case 21: return who->sprite ? who->pixelOffsetX : 0;
        case 22: return who->sprite ? who->pixelOffsetY : 0;
        default: return 0;
    }
}

// ---- kind 2: a map position ---------------------------------------------------------------

int32_t PlusChipTag(const Game_MapState& map, int32_t chip) {
    // A negative chip or one outside the tag table has tag 0.
    return chip >= 0 && size_t(chip) < map.chipTags.size() ? map.chipTags[size_t(chip)] : 0;
}

// The chip on the top layer at (x, y) that is not 0 (-1 counts as found), and its layer.
int32_t PlusTopChip(const Game_MapState& map, int32_t x, int32_t y, int32_t* layerOut = nullptr) {
    // Searches from layer 2 down. When every layer holds 0, the result is 0 on layer 0.
    int32_t layer = 2;
    int32_t chip = map.TileChipAt(x, y, layer);
    while (chip == 0 && layer > 0) chip = map.TileChipAt(x, y, --layer);
    if (layerOut) *layerOut = layer;
    return chip;
}

// The first tag that is not 0 of the chips at (x, y), from layer 3 down; 0 when none has one.
int32_t PlusTopTag(const Game_MapState& map, int32_t x, int32_t y) {
    for (int32_t layer = 2; layer >= 0; --layer)
        if (const int32_t tag = PlusChipTag(map, map.TileChipAt(x, y, layer)); tag != 0) return tag;
    return 0;
}

// Whether the tile passes, as the command asks it: (x, y) in half tiles with bit 5, else
// in tiles.
bool PlusTilePasses(const Game_MapState& map, int32_t x, int32_t y, bool halfTiles) {
    // Half-tile coordinates are checked directly. Tile coordinates are doubled and checked with
    // the step width from basic setting 8 plus one. Setting 9 chooses the check: 1 also tests the
    // half tile above, 0 tests one spot, and any other value counts as blocked.
    if (halfTiles) return map.IsTileWalkable(x, y);
    const int32_t px = EventMul(x, 2), py = EventMul(y, 2);
    const int32_t stepWidth = PlusBasicByte(8) + 1;
    switch (PlusBasicByte(9)) {
        case 1:
            return map.CanPassTile(px, py, 0, stepWidth, true) &&
                   map.CanPassTile(px, EventSub(py, 1), 0, stepWidth, true);
        case 0: return map.CanPassTile(px, py, 0, stepWidth, false);
        default: return false;
    }
}

void PlusReportPositionOutside(const Game_MapState& map, int32_t x, int32_t y, bool halfTiles) {
    // Only during test play, only once, and not while error display is stopped.
    if (TestPlayFlag == 0 || !PositionErrorOnce || PositionErrorStop) return;
    const int64_t m = halfTiles ? 2 : 1;
    // The limits follow the unit in use: a 20-tile width gives 19 in tiles or 39 in half tiles.
    const int64_t maxX = int64_t(map.MapWidth()) * m - 1, maxY = int64_t(map.MapHeight()) * m - 1;
    if (x >= 0 && x <= maxX && y >= 0 && y <= maxY) return;
    PositionErrorOnce = false;
    // The once-only flag is cleared even for versions before 230, which show nothing.
    if (EventHost.CompatibilityVersion() < 230) return;
    ErrorBox(true,
             GetMessageText(u"【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です "
                            u"(動作は可、このｴﾗｰは1度だけ表示されます)"),
             FormatMessageText(GetMessageText(u"指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), x, y, int(maxX),
                               int(maxY)),
             AppendErrorLocation());
}

// The map event standing at the position, in the map's order; -1 when none.
int32_t PlusEventAt(const Game_MapState& map, int32_t x, int32_t y, bool halfTiles) {
    for (const Game_Event& event : map.events) {
        // Only events whose eraseDuration is -1 can match.
        if (event.eraseDuration != -1) continue;
        // Event grids are in half tiles, so in tile mode they are halved to compare with (x, y).
        const int32_t ex = halfTiles ? event.gridX : event.gridX / 2;
        const int32_t ey = halfTiles ? event.gridY : event.gridY / 2;
        if (ex == x && ey == y) return event.id;
    }
    return -1;
}

int32_t PlusPositionValue(Game_CommandRunner& runner, const Game_EventCommand& line, int32_t flags) {
    Game_MapState* map = EventHost.mapState;
    if (!map) return 0;
    const bool half = (flags & kPlusHalfTiles) != 0;
    const int32_t x = runner.ReadIntValue(PlusArg(line, 3));
    const int32_t y = runner.ReadIntValue(PlusArg(line, 4));
    // px and py are always half-tile coordinates; the report below gets the coordinates as given.
    const int32_t px = half ? x : EventMul(x, 2), py = half ? y : EventMul(y, 2);
    PlusReportPositionOutside(*map, x, y, half);
    // The item sits in bits 16 to 23 of the flag word.
    const int32_t item = (flags >> 16) & 0xFF;
    switch (item) {
        case 0: {
            const int32_t version = EventHost.CompatibilityVersion();
            if (!half) return map->TileTagAt(px, py);
            // In half-tile mode, versions 203 to 317 read the tag at the unconverted (x, y). Other
            // versions take the first tag found from the top layer down.
            if (version >= 203 && version <= 317) return map->TileTagAt(x, y);
            return PlusTopTag(*map, px, py);
        }
        case 1: return PlusEventAt(*map, x, y, half);
        // 0 means passable and 1 blocked; the same holds for item 3.
        case 2: return PlusTilePasses(*map, x, y, half) ? 0 : 1;
        case 3:
            if (half) return map->IsPositionFreeOfEvents(x, y) && PlusTilePasses(*map, x, y, true) ? 0 : 1;
            return PlusTilePasses(*map, x, y, false) && map->IsPositionFreeOfEvents(px, py) ? 0 : 1;
        // The stored chip is mapped back to its image index.
        case 4: return RemapTileSetImageIndex(PlusTopChip(*map, px, py), -1);
        case 5:
        case 6:
        // Items 5 to 7 read layers 0 to 2.
        case 7: return RemapTileSetImageIndex(map->TileChipAt(px, py, item - 5), -1);
        case 8:
        case 9:
        case 10: {
            const int32_t layer = item - 8;
            if (half) return PlusChipTag(*map, map->TileChipAt(x, y, layer));
            // In tile mode, the tile's lower row of two half tiles is read, and the larger tag
            // wins.
            const int32_t below = EventAdd(py, 1);
            return std::max(PlusChipTag(*map, map->TileChipAt(px, below, layer)),
                            PlusChipTag(*map, map->TileChipAt(EventAdd(px, 1), below, layer)));
        }
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16: {
            const auto autotile = [](int32_t chip) { return chip >= 1 && chip <= 31; };
            int32_t layer = 2;
            int32_t chip = map->TileChipAt(px, py, layer);
            while (!autotile(chip) && layer > 0) chip = map->TileChipAt(px, py, --layer);
            if (!CurrentMapView || !autotile(chip)) return -1;
            const int32_t v =
                CurrentMapView->TileLayers().AutotilePieceCode(item - 11, chip, px, py, layer, half ? 1 : 0);
            // Items 11 to 16 ask for piece 0 to 5; only item 16's result is mapped back to an
            // image index.
            return item == 16 ? RemapTileSetImageIndex(v, -1) : v;
        }
        case 17:
        case 18:
        case 19: {
            const int32_t chip = map->TileChipAt(px, py, item - 17);
            const std::vector<int32_t>& flagsOfSet = map->tileSet.chipFlags;
            if (chip < 0 || size_t(chip) >= flagsOfSet.size()) return -1;
            const int32_t f = flagsOfSet[size_t(chip)];
            // Flag bits 4, 8, 9, 6 and 7 become result bits 0 to 4. For example, flags 0x110 (bits
            // 4 and 8) give 3.
            return ((f >> 4) & 1) | (((f >> 8) & 1) << 1) | (((f >> 9) & 1) << 2) | (((f >> 6) & 1) << 3) |
                   (((f >> 7) & 1) << 4);
        }
        default: return 0;
    }
}

// ---- kind 3: other values -----------------------------------------------------------------

int32_t PlusMouseButton(bool held, bool pressed) {
    // A fresh press gives 2, holding gives 1, otherwise 0.
    return pressed ? 2 : held ? 1 : 0;
}

// The map event under the mouse cursor with the smallest id; -1 when none.
int32_t PlusEventUnderMouse(const Game_MapState& map) {
    const int64_t t = TileSize;
    const int32_t spanX = EventMul(map.MapWidth(), TileSize), spanY = EventMul(map.MapHeight(), TileSize);
    // Spans that wrapped to zero or below find no event.
    if (spanX <= 0 || spanY <= 0) return -1;
    // One lap added in the game's 32-bit sum, the remainder keeping its sign: a cursor
    // further left or up than that lies off the map and finds no event.
    const int64_t mx = EventMod(EventAdd(EventAdd(map.displayX / 4, InputState.mouseX), spanX), spanX);
    const int64_t my = EventMod(EventAdd(EventAdd(map.displayY / 4, InputState.mouseY), spanY), spanY);
    int32_t best = -1;
    for (const Game_Event& event : map.events) {
        // Display and precise event positions are quartered before they are compared with the
        // cursor.
        const int64_t dx = mx - event.preciseX / 4, dy = my - event.preciseY / 4;
        const int64_t s = event.tall ? t / 2 : 0;
        // The hit area is the lower half of the event's tile, or the whole tile for a tall event.
        // The smallest id wins whatever the event order.
        if (dx >= 0 && dx < t && dy >= t / 2 - s && dy < t && (best == -1 || event.id < best)) best = event.id;
    }
    return best;
}

// The runner the main runner executes now: its innermost called child.
const Game_CommandRunner* PlusInnermostMainRunner() {
    const Game_SystemState* state = EventHost.systemState;
    // Null when there is no system state or the main runner is idle. Each step follows the first
    // child only.
    if (!state || !state->mainRunner.IsRunning()) return nullptr;
    const Game_CommandRunner* r = &state->mainRunner;
    while (!r->child.empty()) r = &r->child[0];
    return r;
}

int32_t PlusMegabytes(uint64_t bytes) {
    // 3 GiB, for example, gives 3221225472 >> 20 = 3072, and large values are capped at INT32_MAX.
    return int32_t(std::min<uint64_t>(bytes >> 20, INT32_MAX));
}

int32_t PlusLanguageSlotValue() {
    static constexpr int32_t kBySlot[] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
    const int32_t slot = PlusBasicSignedByte(17);
    // Slots outside the table, negative ones included, give 0.
    return slot >= 0 && slot < int32_t(std::size(kBySlot)) ? kBySlot[slot] : 0;
}

int32_t PlusSoundTime(int32_t kind, bool total) {
    const Game_SoundManager& sound = SoundManager;
    if (kind == Game_SoundManager::kBgm && sound.midiPlaying) {
        // The MIDI library reports the position in its status record (third int32) and the
        // length in the song's information record (second int32).
        int32_t record[9] = {};
        if (total) {
            MidiDll::Instance().GetSmfInformation(record, sound.midiListId);
            return record[1];
        }
        MidiDll::Instance().GetPlayerStatus(record);
        return record[2];
    }
    const int32_t handle = kind == Game_SoundManager::kBgm ? sound.bgmHandle : sound.bgsHandle;
    // No open handle gives 0. Times are clamped to 0..INT32_MAX, so a negative result reads as 0.
    if (handle == 0) return 0;
    const int64_t ms = total ? MxLib::SoundTotalTimeGet(handle) : MxLib::SoundCurrentTimeGet(handle);
    return int32_t(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

int32_t PlusOtherValue(Game_CommandRunner& runner, const Game_EventCommand& line) {
    const Game_MapState* map = EventHost.mapState;
    const Game_Runtime& run = EventHost.Run();
    const Game_InputState& input = InputState;
    switch (PlusArg(line, 3)) {
        // During a pending place move, the destination map is reported instead of the current one;
        // with no map the result is -1.
        case 0: return run.pendingPlaceMove ? run.pendingMap : map ? map->mapNumber : -1;
        case 1:
        case 2: {
            const int32_t kind = PlusArg(line, 3) - 1;
            const Game_SystemState& state = CurrentSoundState();
            const int32_t id = kind == 0 ? state.currentBgm : state.currentBgs;
            // Items 1 and 2 read the current BGM and BGS; an id past that kind's entries gives -1.
            return id < run.soundEntriesPerKind[size_t(kind)] ? id : -1;
        }
        case 3: return PlusSoundTime(Game_SoundManager::kBgm, false);
        case 4: return PlusSoundTime(Game_SoundManager::kBgs, false);
        case 5: return PlusSoundTime(Game_SoundManager::kBgm, true);
        case 6: return PlusSoundTime(Game_SoundManager::kBgs, true);
        case 7: return PlusMouseButton(input.mouseLeftHeld, input.mouseLeftPressed);
        case 8: return PlusMouseButton(input.mouseRightHeld, input.mouseRightPressed);
        case 9: return PlusMouseButton(input.mouseMiddleHeld, input.mouseMiddlePressed);
        case 10: return input.mouseWheel;
        case 11: return input.mouseDeltaX;
        case 12: return input.mouseDeltaY;
        case 13: return map ? PlusEventUnderMouse(*map) : -1;
        case 14: return runner.mapEventId;
        case 15: return map ? map->MapWidth() : 0;
        case 16: return map ? map->MapHeight() : 0;
        case 17: return runner.commonEventId;
        case 18: {
            const Game_CommandRunner* r = PlusInnermostMainRunner();
            if (!r) return -1;
            // A common event is reported as 500000 plus its id, and a map event by its id.
            return r->commonEventId >= 0 ? EventAdd(500000, r->commonEventId) : r->mapEventId;
        }
        case 19: {
            const Game_CommandRunner* r = PlusInnermostMainRunner();
            // -1 unless the innermost runner belongs to a map event or a common event.
            if (!r || (r->mapEventId < 0 && r->commonEventId < 0)) return -1;
            return r->lineIndex;
        }
        case 20: return input.mouseX;
        case 21: return input.mouseY;
        case 22: {
            uint64_t bytes = 0;
            auto* info = Platform::Installed().systemInfo;
            // A missing service or failed query gives 0.
            return info && info->ProcessWorkingSet(bytes) ? PlusMegabytes(bytes) : 0;
        }
        case 23: {
            uint64_t total = 0, available = 0;
            auto* info = Platform::Installed().systemInfo;
            return info && info->PhysicalMemory(total, available) ? PlusMegabytes(available) : 0;
        }
        case 24: return PlusLanguageSlotValue();
        case 25: return map ? map->mapData.info.tileSet : 0;
        case 26: return map ? int32_t(map->events.size()) : 0;
        case 27: return MxLib::JoypadIsXInput(1) == 1 ? 1 : 0;
        default: return 0;
    }
}

// Combines the current value with V; false for an operator that writes nothing.
bool PlusCombine(int32_t op, int32_t current, int32_t v, int32_t& out) {
    // Matches the integer assignment kinds 0 to 8, with a zero divisor treated as 1. Operators 9
    // and above write nothing.
    switch (op) {
        case 0: out = v; return true;
        case 1: out = LimitToTwoBillion(int64_t(current) + v); return true;
        case 2: out = LimitToTwoBillion(int64_t(current) - v); return true;
        case 3: out = LimitToTwoBillion(int64_t(current) * v); return true;
        case 4: out = EventDiv(current, v == 0 ? 1 : v); return true;
        case 5: out = EventMod(current, v == 0 ? 1 : v); return true;
        case 6: out = std::max(current, v); return true;
        case 7: out = std::min(current, v); return true;
        case 8: out = EventAbs(v); return true;
        default: return false;
    }
}

}  // namespace

bool CmdVariableOperationPlus(Game_CommandRunner& runner) {
    // With no current line there is nothing to do.
    if (!runner.currentLine) return true;
    const Game_EventCommand& line = *runner.currentLine;
    const int32_t flags = PlusArg(line, 2);
    int32_t target = PlusArg(line, 1);
    int32_t current = runner.ReadIntValue(target);
    if (flags & kPlusIndirectTarget) {
        // A stored code below 1000000 is offset by 2000000 (5 becomes 2000005). The current value
        // is then re-read from the resolved target.
        target = current < 1000000 ? EventAdd(current, 2000000) : current;
        current = runner.ReadIntValue(target);
    }
    int32_t v = 0;
    switch ((flags >> 12) & 0xF) {
        case 1: v = PlusCharacterValue(runner, line); break;
        case 2: v = PlusPositionValue(runner, line, flags); break;
        case 3: v = PlusOtherValue(runner, line); break;
        case 4:
            // The picture number comes from a variable, while the property number is literal.
            v = PictureTable.GetPicturePropertyByNumber(runner.ReadIntValue(PlusArg(line, 3)), PlusArg(line, 4));
            break;
        // An unknown source kind returns before the refresh request and writes nothing.
        default: return true;
    }
    // The page refresh is requested even when the operator then writes nothing.
    if (EventHost.mapState) EventHost.mapState->pageRefreshRequested = true;
    int32_t result = 0;
    if (!PlusCombine((flags >> 8) & 0xF, current, v, result)) return true;
    runner.WriteIntValue(target, LimitToSixDigits((flags & kPlusSixDigits) != 0, result));
    return true;
}

void InstallVariableOperationPlusCommand() {
    SetCommandHandler(124, CmdVariableOperationPlus);
}
