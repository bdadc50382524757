#pragma once
// The state of the map being played: its data and tile set, its live events, the display
// origin with its scroll, shake and zoom, and the per-chip tables that passability and the
// tile queries read. Queries and the frame update live in map_state.cpp, the scroll, shake
// and zoom arithmetic in map_scroll.cpp, set-up and map music in map_setup.cpp.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/data/common_event.h"
#include "runtime/data/map_file.h"
#include "runtime/data/tile_set.h"
#include "runtime/map/game_event.h"

// The per-chip flag bits.
namespace ChipFlag {
inline constexpr int32_t kClosedBottom = 0x1;
inline constexpr int32_t kClosedLeft = 0x2;
inline constexpr int32_t kClosedRight = 0x4;
inline constexpr int32_t kClosedTop = 0x8;
inline constexpr int32_t kClosedAll = 0xF;
inline constexpr int32_t kAbove = 0x10;
inline constexpr int32_t kQuarters = 0x20;
inline constexpr int32_t kHalfHide = 0x40;
inline constexpr int32_t kCounter = 0x80;
inline constexpr int32_t kCharacterRow = 0x100;
inline constexpr int32_t kJudgeBelow = 0x200;
}  // namespace ChipFlag

// One axis of the screen shake.
struct Game_ShakeAxis {
    int32_t squaredAmplitude = 0;
    int32_t squaredSpeed = 0;
    int32_t framesLeft = 0;  // 100 000 and above never run out
    int32_t position = 0;    // 1/2048 of a TileSize-byte pixel
    int32_t direction = 0;   // +1 or -1 while running
};

// The map zoom, in its saved order.
struct Game_ZoomState {
    int32_t targetX = 0;
    int32_t startX = 0;
    int32_t targetY = 0;
    int32_t startY = 0;
    int32_t targetZoom = 100;
    int32_t startZoom = 100;
    int32_t totalFrames = 0;
    int32_t framesLeft = 0;
    int32_t currentX = 0;
    int32_t currentY = 0;
    int32_t currentZoom = 100;
};

// Plays the map's BGM (kind 0) and BGS (kind 1). The sound manager installs it; without
// one the map plays nothing. `fileName` is empty for a play by number.
struct Game_MapMusicHooks {
    // Play by number: Game_SoundManager::Play(kind, number, a, b, c); the map passes 5, 0,
    // -1 for BGM and BGS, the move route 1, 0, -1 for a sound effect (kind 2).
    void (*play)(int32_t kind, int32_t number, int32_t a, int32_t b, int32_t c) = nullptr;
    // Play by name: Game_SoundManager::PlayByName(kind, 5, 0, 100, 100, 0, name); the sound
    // number, or -10 for "INITIALIZE".
    int32_t (*playByName)(int32_t kind, const std::string& name) = nullptr;
    // The volume the sound manager recorded for the kind (the run state's BGM or BGS volume).
    int32_t (*recordedVolume)(int32_t kind) = nullptr;
    // The volume the last play by name recorded.
    int32_t (*byNameVolume)() = nullptr;
    // The BGS number now playing.
    int32_t (*playingBgs)() = nullptr;
    // Starts the kind's volume moving to `volume` x the kind's volume setting / 100 and keeps
    // `volume` as the kind's base volume and as its recorded volume.
    void (*fadeToVolume)(int32_t kind, int32_t volume) = nullptr;
};

Game_MapMusicHooks& MapMusicHooks();

// Set by the last map section read when it held no tiles: the game reloads them from the
// map file once the save is applied.
extern bool MapTilesNotSaved;

class Game_MapState {
public:
    static constexpr int32_t kAutotileNames = 31;

    Game_TileSet tileSet;
    Game_MapData mapData;
    Game_CommonEventList commonEventList;
    int32_t mapNumber = -1;
    int32_t displayX = 0;  // quarter pixels
    int32_t displayY = 0;
    int32_t scrollDirX = 0;
    int32_t scrollDirY = 0;
    int32_t scrollRestX = 0;
    int32_t scrollRestY = 0;
    int32_t scrollStepX = 4;
    int32_t scrollStepY = 4;
    std::string baseImageName;
    // alloc-ok: the 31 autotile names
    std::vector<std::string> autotileImageNames = std::vector<std::string>(kAutotileNames);
    bool pageRefreshRequested = false;
    std::vector<uint8_t> chipTags;
    std::vector<int32_t> chipFlags;
    std::vector<int32_t> initialChipFlags;
    std::vector<Game_Event> events;  // in the order of the map data's events
    int32_t animationCounter = 0;
    bool loopX = false;
    bool loopY = false;
    int32_t shakeOffsetX = 0;  // pixels
    int32_t shakeOffsetY = 0;
    Game_ShakeAxis shakeX;
    Game_ShakeAxis shakeY;
    std::vector<int32_t> reservedList;
    Game_TileSetList tileSetList;
    Game_ZoomState zoom;
    std::map<std::string, int32_t> eventIdsByName;

    Game_MapState();
    void Reset();

    int32_t MapWidth() const { return mapData.info.width; }
    int32_t MapHeight() const { return mapData.info.height; }

    // The live event with that id; null when the map does not hold it.
    Game_Event* FindEvent(int32_t id);

    // ---- tile queries (half tiles; layer 0 .. 2) ----
    int32_t TileChipAt(int32_t x, int32_t y, int32_t layer) const;
    bool IsInMapBounds(int32_t x, int32_t y, bool allowAbove) const;
    bool CanPassTile(int32_t x, int32_t y, int32_t direction, int32_t stepWidth, bool allowAbove) const;
    bool IsTileWalkable(int32_t x, int32_t y) const;
    bool IsHalfHideAt(int32_t x, int32_t y) const;
    bool IsCounterAt(int32_t x, int32_t y) const;
    uint8_t TileTagAt(int32_t x, int32_t y) const;
    // Whether no event blocks the player at the cell (character_passability.cpp).
    bool IsPositionFreeOfEvents(int32_t x, int32_t y) const;

    // ---- events and frame ----
    void RefreshAllPages();
    void FrameUpdate();

    // ---- scroll, shake and zoom (map_scroll.cpp) ----
    void ShiftViewRight(int32_t n);
    void ShiftViewLeft(int32_t n);
    void ShiftViewDown(int32_t n);
    void ShiftViewUp(int32_t n);
    void StartScroll(int32_t dx, int32_t dy, int32_t speed);
    bool IsScrolling() const { return scrollRestX > 0 || scrollRestY > 0; }
    void SetScreenShake(int32_t amplitude, int32_t speed, int32_t axis, int32_t duration);
    void StopScreenShake();
    void UpdateScreenShake();
    void StartZoomChange(int32_t x, int32_t y, int32_t zoomPercent, int32_t frames);
    // The frame update's steps for the scroll and the zoom.
    void UpdateScroll();
    void UpdateZoom();
    // The display follows a character that moved from (oldX, oldY) to (newX, newY) in
    // quarter pixels; (rx, ry) is its new position relative to the display origin.
    void FollowWithCamera(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY, int32_t rx, int32_t ry);

    // ---- set-up and music (map_setup.cpp) ----
    void SetupEvents(int32_t number);
    void StartMapMusic();
    void ReloadMapTiles(int32_t number);

    // ---- the save section (map_save.cpp) ----
    // Without tiles the layers are stored as the single value -1 (the keep-no-tiles system
    // value); the game then reloads them from the map file after a load.
    bool Save(bool withTiles) const;
    // Reads the section by the save stream's format version; `setUp` first makes the stored
    // map current. False with the stream's overrun flag set when the data end early or a
    // size is impossible; what was read so far stays.
    bool Restore(bool setUp);

private:
    // The chip index of a cell value; -1 for a value that names no chip.
    static int32_t ChipOfValue(int32_t value);
    // The flag word of a chip, or nullptr when the chip has none.
    const int32_t* ChipFlagsOf(int32_t chip) const;
    // The topmost non-empty chip at or below `layer`; `layer` is moved to where it stood.
    int32_t TopChipFrom(int32_t x, int32_t y, int32_t& layer) const;
};
