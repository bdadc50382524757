#pragma once
// The snapshot of everything a save holds: the map with its events, the system state, the
// variables, the player and followers, the pictures, the variable database and the input
// replay, each by value. The live game is held by the global objects of the same types.
#include "runtime/data/database.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/input_replay.h"

class Game_SaveData {
public:
    Game_MapState mapState;
    Game_SystemState systemState;
    Game_VariableStore variableStore;
    Game_Player player;
    Game_PictureTable pictureTable;
    Game_Database variableDatabase;
    // Recording from the seed the generator holds when the snapshot is made: a save loaded
    // for replay restarts the game from that seed (saves carry no recording of their own).
    Game_InputReplay inputReplay;

    Game_SaveData();
    // Member-wise; the copy's store is pointed at the copy's own system state.
    Game_SaveData(const Game_SaveData& other);
    Game_SaveData& operator=(const Game_SaveData& other);
    Game_SaveData& operator=(Game_SaveData&& other) noexcept;

    // Writes the sections at the save stream's position (both passes) and marks the
    // snapshot loaded (system value 24); always true.
    bool Save();
    // Reads the sections into this snapshot. Section failures are not returned: they leave
    // the stream's overrun (or refused) flag set, or the stream short of its end, and the
    // save file code judges the file.
    void Load();
    // Copies the live game's parts, as the events reach them, into this snapshot (the input
    // replay stays).
    void CopyFromLiveGame();
    // Points the store at this snapshot's own system state.
    void Relink() { variableStore.systemState = &systemState; }
};

// Reads the sections at the save stream's position into the live game, after the game's
// state was emptied and the databases loaded again; what the frame loop rebuilds from the
// replaced state (windows, map view, sound, runners) follows at its next frame.
void ApplySaveToLiveGame();
