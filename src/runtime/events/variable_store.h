#pragma once
// The variable store and the variable code: one signed 32-bit code names every value that
// events read or write (literals, self variables, variable sets, strings, random numbers,
// system values, character information and database cells).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Game_Database;
class Game_SystemState;

class Game_VariableStore {
public:
    Game_SystemState* systemState = nullptr;
    int32_t selfMapOverride = -1;
    std::vector<std::vector<std::vector<int32_t>>> mapSelfVariables;  // [map][event][slot]
    std::vector<std::vector<int32_t>> variableSets;                   // 0 normal, 1-9 reserve
    std::vector<std::string> stringVariables;
    std::vector<std::vector<int32_t>> commonSelfInts;
    std::vector<std::vector<std::string>> commonSelfStrings;  // slots 5 to 9

    Game_VariableStore();
    // The global store at program start: the databases and the common events are built
    // after it, so it reads neither and starts with ten empty sets; every (re)start
    // replaces it by a store built the usual way.
    enum ProgramStart { kProgramStart };
    explicit Game_VariableStore(ProgramStart);
    void Reset();

    // The save section (variable_store_save.cpp). Load reads into a store built the usual
    // way: no set shrinks below its size, what the save does not cover is emptied, and with
    // `restoreSeed` the saved seed becomes the game's random generator's. False with the save
    // stream's overrun flag set when the data end early or a count is impossible.
    bool Save() const;
    bool Load(bool restoreSeed);

    // Integer read: never allocates. `variableDb` stands in for the global variable
    // database (a save snapshot's), or null.
    int32_t ReadIntVariable(int32_t code, Game_Database* variableDb) {
        const uint32_t offset = uint32_t(code) - 2000000u;
        if (offset < 1000000u) {
            ConsumeSelfMapOverride();
            const uint32_t set = offset / 100000u;
            const uint32_t index = offset - set * 100000u;
            if (set < variableSets.size()) {
                const auto& values = variableSets[set];
                if (index < values.size()) return values[index];
            }
            return 0;
        }
        if (code < 1000000) {
            ConsumeSelfMapOverride();
            return code;
        }
        return ReadIntSlow(code, variableDb);
    }
    std::string ReadStringVariable(int32_t code, Game_Database* variableDb);
    // The first `bytes` bytes of what ReadStringVariable reads, without a copy of a longer
    // string variable or system string (a game may hold a whole file in one).
    std::string ReadStringVariableHead(int32_t code, Game_Database* variableDb, size_t bytes);
    void WriteIntVariable(int32_t code, int32_t value, Game_Database* variableDb) {
        const uint32_t offset = uint32_t(code) - 2000000u;
        if (offset < 1000000u) {
            const uint32_t set = offset / 100000u;
            const uint32_t index = offset - set * 100000u;
            if (set < variableSets.size() && index < variableSets[set].size()) {
                ConsumeSelfMapOverride();
                variableSets[set][index] = value;
                return;
            }
        }
        WriteIntSlow(code, value, variableDb);
    }
    void WriteStringVariable(int32_t code, Game_Database* variableDb, const std::string& text);
    // True when the code names an integer (literals and codes outside every range too).
    static bool IsIntegerVariable(int32_t code);
    // The storage of an integer code, or null; `commonEvent` rebinds 1600000-1600099.
    int32_t* ResolveVariablePointer(int32_t code, int32_t commonEvent);
    // Prepares the lines of the loaded common events for the dispatcher's fast forms:
    // jump targets, bound storage and pseudo-codes. Running it again gives the same lines.
    void PrecompileCommonEvents();

private:
    // Only a set override is written back, so the common read stores nothing.
    void ConsumeSelfMapOverride() {
        if (selfMapOverride != -1) selfMapOverride = -1;
    }
    int32_t ReadIntSlow(int32_t code, Game_Database* variableDb);
    void WriteIntSlow(int32_t code, int32_t value, Game_Database* variableDb);
    int32_t TakeMapNumber();
};
