#pragma once
// Save files, the cache of their snapshots and the save-slot access of the save commands.
//
// A save file is a scrambled container around the sections of a snapshot. Writes go to a
// temporary file that is flushed and then moved over the old one, so a failed write never
// costs the save that stood there. A read is judged whole in a snapshot before the live
// game is touched: a damaged file is moved aside as ".broken", a refused one is left as it
// is, and the game goes on either way. Applying a judged load waits until no event runner
// runs (ApplyPendingSaveLoad), so the runner that asked for it is never replaced under it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/data/save_data.h"

// Where a save of a slot lives: its full path, the key of its cache entry (the path with
// ASCII letters lowered), and the game folder and the path below it that folders are made
// for.
struct Game_SavePath {
    std::string path;
    std::string key;
    std::string baseFolder;
    std::string relative;
};

// Slot n other than 0: the name followed by n with at least two digits and ".sav", below the
// game folder. Slot 0: the name itself; "<<MYGAMES>>" in it places it below the game's
// documents folder.
Game_SavePath SaveSlotPath(int32_t slot, const std::string& name);

class Game_SaveManager {
public:
    std::map<std::string, Game_SaveData> cache;
    std::map<std::string, bool> loadedMarks;
    std::map<std::string, bool> missingMarks;
    std::string lastPath;      // cache key of the file being read
    std::string lastFilePath;  // its real path, which the renames use
    std::map<std::string, int32_t> pendingWrites;

    // Empties the cache and the marks (not the pending writes).
    void Clear();
    // Reads a save file into its cache entry: (false, false) peeks, (true, false) loads it
    // into the live game once ApplyPendingSaveLoad runs, (false, true) restarts the game
    // under the file's input recording. False when the file is missing, damaged or refused.
    bool LoadSaveFile(int32_t slot, bool apply, bool replay, const std::string& name);
    // Reads and checks the title and the format version at the save stream's position;
    // a file of another game or a newer format is moved aside and reported.
    bool CheckSaveHeader();
};

extern Game_SaveManager SaveManager;

// A save of the live game into a slot; false when it was refused or not written.
bool SaveGameToSlot(int32_t slot, const std::string& name);
// Writes the cache entry of `path` as a file. Mode 0 fails silently, 1 reports with the
// event's location, 2 as the frame-end write.
bool WriteSaveFile(int32_t mode, const std::string& path);
// The title and the format version into the save stream.
void WriteSaveTitle();

int32_t ReadSaveSlotInt(int32_t slot, int32_t code, const std::string& name);
std::string ReadSaveSlotString(int32_t slot, int32_t code, const std::string& name);
// Change one variable of a save; the file is written at the end of the frame.
void WriteSaveSlotInt(int32_t slot, int32_t code, int32_t value, const std::string& name);
void WriteSaveSlotString(int32_t slot, int32_t code, const std::string& text, const std::string& name);
void MarkSaveSlotChanged(const std::string& path);
void UnmarkSaveSlotChanged(const std::string& path);
// Writes every file a save-slot write changed, then forgets them; true.
bool FlushPendingSaveWrites();
// A file command deleted `name` (below the game folder): its entry is no longer loaded.
bool ForgetSaveSlot(const std::string& name);
// A file command wrote another file over `name` (named as a slot-0 save name is): the entries of
// that file are read again from it, and a write of an old entry that waited for it is dropped.
bool ForgetReplacedSaveFile(const std::string& name);

// Whether a judged load waits to be applied.
bool SaveLoadPending();
// Applies the judged load to the live game, if one waits; called where no runner runs.
void ApplyPendingSaveLoad();

// The frame-end and error-box flush of pending save-slot writes.
void InstallSaveManagerHooks();
// The (re)start replacement of the manager: a fresh one, and no load waiting.
void ReplaceSaveManager();
