// Map set-up, the reload of a map's tiles and the map's music.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/events/command_runner.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/map/map_text_decimal.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_runtime.h"

Game_MapMusicHooks& MapMusicHooks() {
    static Game_MapMusicHooks hooks;
    return hooks;
}

namespace {

// Reads the map file named by the map's system-database entry. A name that would leave
// the game folder is refused like a missing file.
bool SetupLoadMapFile(Game_MapData& into, int32_t number) {
    // The name is read where it stands: a game can write the cell as long as it likes.
    Game_Database& db = EventHost.SystemDb();
    const std::string* held = db.StringFieldRef(0, number, 0);
    // alloc-ok: read for its report of a missing entry, whose stand-in text is short
    const std::string missing = held ? std::string() : db.GetString(0, number, 0);
    const std::string& name = held ? *held : missing;
    if (!name.empty() && !IsPathInsideGameFolder(name)) {
        ShowLoaderMessageBox(
            GetMessageText(u"読み込みエラー"),
            FormatMessageText(GetMessageText(u"マップファイル %s がありません"), (DataFolderPath + name).c_str()),
            Platform::MessageBoxKind::PlainOkCancel);
        return false;
    }
    return LoadMapFile(into, name.c_str(), 0);
}

// Takes the custom panorama text, which can be as long as a game wrote it, with its "\r"
// counted as removed: only the first line is copied, through the growth helpers, and the
// numbers are read in place. False, with nothing changed, when the copy cannot be had.
bool SetupCustomPanorama(Game_SystemState& state, std::string_view text) {
    const size_t first = text.find('\n');
    // alloc-ok: a view into the text, no copy
    const std::string_view line = text.substr(0, first);
    std::string name;
    if (!MxLib::TryReserve(name, line.size() - size_t(std::count(line.begin(), line.end(), '\r')))) return false;
    for (char c : line)
        // alloc-ok: within the room reserved above
        if (c != '\r') name.push_back(c);
    // An empty text (or one of "\r" alone) gives an empty name and numbers 0 as well.
    state.panoramaNumber = -2;
    state.customPanorama = std::move(name);
    int32_t* values[3] = {&state.panoramaScrollX, &state.panoramaScrollY, &state.panoramaThird};
    size_t at = first;
    for (int32_t* value : values) {
        // alloc-ok: a view into the text, no copy
        *value = at == std::string_view::npos ? 0 : MapTextDecimal(text.substr(at + 1), true);
        if (at != std::string_view::npos) at = text.find('\n', at + 1);
    }
    if (EventHost.run) EventHost.Run().panoramaChanged = 1;
    if (state.customPanorama.empty()) {
        if (EventHost.run) EventHost.Run().panoramaChanged = 0;
        state.panoramaNumber = -1;
    }
    return true;
}

// What a copy of a tile set asks for, about.
size_t SetupTileSetBytes(const Game_TileSet& set) {
    size_t bytes =
        sizeof(Game_TileSet) + set.name.size() + set.chipTags.size() + set.chipFlags.size() * sizeof(int32_t);
    // alloc-ok: a number, no container
    for (const std::string& file : set.imageFiles) bytes += sizeof(std::string) + file.size();
    return bytes;
}

// A name's entry in the map of event names, about, besides the name's own text.
constexpr size_t kNameEntryBytes = 64;

}  // namespace

void Game_MapState::SetupEvents(int32_t number) {
    const auto endGame = [] {
        if (EventHost.run) EventHost.Run().runState = -1;
        GameEndedByError = true;
    };
    mapNumber = number;
    if (!SetupLoadMapFile(mapData, number)) return endGame();
    // Every copy of a page's list (the running event's, a parallel runner's, a called
    // page's) starts from these lines, so binding them once binds every list of the map.
    for (Game_MapEventData& definition : mapData.events)
        for (Game_EventPage& page : definition.pages) BindEventLines(page.commands);
    // The tile set's copies and the events are as large as the data and map files make them:
    // memory that cannot be had ends the game as a map file that cannot be read does.
    const bool takeList = tileSetList.Count() <= 1 && LoadedTileSets.Count() > 1;
    const Game_TileSetList& sets = takeList ? LoadedTileSets : tileSetList;
    const int32_t setNumber = mapData.info.tileSet;
    const bool known = setNumber >= 0 && setNumber < sets.Count();
    size_t bytes = mapData.events.size() * sizeof(Game_Event);
    if (takeList)
        // alloc-ok: a number, no container
        for (const Game_TileSet& set : sets.sets) bytes += SetupTileSetBytes(set);
    // alloc-ok: a number, no container
    if (known) bytes += 2 * SetupTileSetBytes(sets.sets[size_t(setNumber)]);
    const bool built = MxLib::TryGrow(bytes, [&] {
        // The list of every tile set is filled from the loaded one until start-up hands it over.
        // alloc-ok: grown through TryGrow above, which ends the game
        if (takeList) tileSetList = LoadedTileSets;
        // alloc-ok: grown through TryGrow above, which ends the game
        tileSet = known ? tileSetList.sets[size_t(setNumber)] : Game_TileSet();
        // alloc-ok: a file name from the tile set
        baseImageName = tileSet.imageFiles.empty() ? std::string() : tileSet.imageFiles[0];
        // alloc-ok: the 31 autotile names
        autotileImageNames.assign(kAutotileNames, std::string());
        for (size_t k = 0; k < size_t(kAutotileNames) && k + 1 < tileSet.imageFiles.size(); ++k)
            autotileImageNames[k] = tileSet.imageFiles[k + 1];
        // alloc-ok: grown through TryGrow above, which ends the game
        chipFlags = tileSet.chipFlags;
        // alloc-ok: grown through TryGrow above, which ends the game
        initialChipFlags = chipFlags;
        // alloc-ok: grown through TryGrow above, which ends the game
        chipTags = tileSet.chipTags;
        displayX = displayY = 0;
        pageRefreshRequested = false;
        events.clear();
        // alloc-ok: grown through TryGrow above, which ends the game
        events.reserve(mapData.events.size());
        // alloc-ok: grown through TryGrow above, which ends the game
        for (const Game_MapEventData& definition : mapData.events) events.emplace_back(number, definition);
    });
    if (!built) return endGame();
    scrollDirX = scrollDirY = scrollRestX = scrollRestY = 0;
    scrollStepX = scrollStepY = 4;

    Game_Database& db = EventHost.SystemDb();
    const int32_t fields = db.FieldCount(0);
    if (fields >= 5 && EventHost.systemState) {
        Game_SystemState& state = *EventHost.systemState;
        const int32_t v = db.GetInt(0, number, 4);
        if (v >= -1)
            state.panoramaNumber = v;
        else if (v == -3 && fields >= 8) {
            const std::string* text = db.StringFieldRef(0, number, 7);
            // alloc-ok: read for its report of a missing entry, whose stand-in text is short
            const bool taken =
                text ? SetupCustomPanorama(state, *text) : SetupCustomPanorama(state, db.GetString(0, number, 7));
            if (!taken) return endGame();
        }
    }
    const int32_t loop = db.GetInt(0, number, 3);
    loopX = loop == 1 || loop == 3;
    loopY = loop == 2 || loop == 3;
    eventIdsByName.clear();
    size_t nameBytes = 0;
    for (const Game_MapEventData& definition : mapData.events) nameBytes += kNameEntryBytes + definition.name.size();
    const bool named = MxLib::TryGrow(nameBytes, [&] {
        // alloc-ok: grown through TryGrow above, which ends the game
        for (const Game_MapEventData& definition : mapData.events) eventIdsByName[definition.name] = definition.id;
    });
    if (!named) return endGame();
}

void Game_MapState::ReloadMapTiles(int32_t number) {
    mapNumber = number;
    Game_MapData fresh;
    if (!SetupLoadMapFile(fresh, number)) {
        if (EventHost.run) EventHost.Run().runState = -1;
        GameEndedByError = true;
        return;
    }
    // Only the tiles come from the file; the size stays the saved one. A map resized since
    // the save gives the cells both sizes share, and empty ones past the file's.
    const int32_t fw = fresh.info.width, fh = fresh.info.height;
    if (fw == mapData.info.width && fh == mapData.info.height) {
        mapData.layers = std::move(fresh.layers);
        return;
    }
    Game_MapData sized;
    sized.info.width = mapData.info.width;
    sized.info.height = mapData.info.height;
    if (!sized.ResetTileLayers()) {
        if (EventHost.run) EventHost.Run().runState = -1;
        GameEndedByError = true;
        return;
    }
    const int32_t w = sized.info.width, h = sized.info.height;
    const bool fileCells = fw > 0 && fh > 0 && fresh.layers.size() == size_t(fw) * size_t(fh) * 3;
    const bool savedCells = w > 0 && h > 0 && sized.layers.size() == size_t(w) * size_t(h) * 3;
    if (fileCells && savedCells) {
        for (size_t layer = 0; layer < 3; ++layer)
            for (int32_t x = 0; x < std::min(w, fw); ++x)
                for (int32_t y = 0; y < std::min(h, fh); ++y)
                    sized.layers[(layer * size_t(w) + size_t(x)) * size_t(h) + size_t(y)] =
                        fresh.layers[(layer * size_t(fw) + size_t(x)) * size_t(fh) + size_t(y)];
    }
    mapData.layers = std::move(sized.layers);
}

void Game_MapState::StartMapMusic() {
    const Game_MapMusicHooks& hooks = MapMusicHooks();
    Game_Database& db = EventHost.SystemDb();
    const int32_t fields = db.FieldCount(0);
    for (int32_t kind = 0; kind <= 1; ++kind) {
        const int32_t v = db.GetInt(0, mapNumber, kind == 0 ? 1 : 2);
        int32_t volume = hooks.recordedVolume ? hooks.recordedVolume(kind) : 0;
        if (v == -3) {
            if (fields >= (kind == 0 ? 6 : 7)) {
                const std::string* held = db.StringFieldRef(0, mapNumber, kind == 0 ? 5 : 6);
                // alloc-ok: read for its report of a missing entry, whose stand-in text is short
                const std::string missing = held ? std::string() : db.GetString(0, mapNumber, kind == 0 ? 5 : 6);
                const std::string& name = held ? *held : missing;
                const int32_t result = hooks.playByName ? hooks.playByName(kind, name) : -10;
                const bool skip =
                    kind == 0 ? result == -10 : result == -10 && hooks.playingBgs && hooks.playingBgs() == -3;
                if (!skip && hooks.play) hooks.play(kind, result, 5, 0, -1);
                if (hooks.byNameVolume) volume = hooks.byNameVolume();
            }
        } else if (v >= -1) {
            if (hooks.play) hooks.play(kind, v, 5, 0, -1);
            if (hooks.recordedVolume) volume = hooks.recordedVolume(kind);
        }
        if (hooks.fadeToVolume) hooks.fadeToVolume(kind, volume);
    }
}
