#pragma once
// Common events: CommonEvent.dat, ".common" insertion files and the start condition.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/data/event_data.h"

// alloc-ok-file: the record's defaults: lists of at most a hundred entries

struct Game_DataReader;

struct Game_CommonEvent {
    int32_t id = 0;
    std::string name;
    uint8_t startFlags = 0x20;
    int32_t conditionVariable = 2000000;
    int32_t conditionValue = 0;
    uint8_t byteA = 0;
    uint8_t byteB = 0;
    std::vector<Game_EventCommand> commands{Game_EventCommand()};
    std::vector<uint8_t> markBytes{0};
    std::string note;
    std::vector<std::string> textsA = std::vector<std::string>(11);
    std::vector<uint8_t> bytesB = std::vector<uint8_t>(10);
    std::vector<std::vector<std::string>> textListsC = std::vector<std::vector<std::string>>(10);
    std::vector<std::vector<int32_t>> numberListsD = std::vector<std::vector<int32_t>>(10);
    std::vector<int32_t> numbersE = std::vector<int32_t>(5);
    std::vector<std::string> slotTexts = std::vector<std::string>(100);
    int32_t numberF = 0;
    std::string textG;
    std::string returnSlotText;
    int32_t returnSlot = -1;

    bool IsConditionMet() const;
    bool Read(Game_DataReader& reader);
};

struct Game_CommonEventList {
    std::vector<Game_CommonEvent> events;

    Game_CommonEventList() { EnsureNotEmpty(); }
    int32_t Count() const { return int32_t(events.size()); }
    // False, the list as it was, when the memory for it cannot be had.
    bool Resize(int32_t n);
    void EnsureNotEmpty();
};

extern Game_CommonEventList LoadedCommonEvents;

// Reads CommonEvent.dat (relative to the data folder); 1 on success, 0 on failure.
int LoadCommonEventFile(const char* reserved, const std::string& fileName);
// Names to indices, a later event of the same name winning; empty names are skipped.
void FillCommonEventNameMap(const Game_CommonEventList& list, std::map<std::string, int32_t>& names);
// Reads "BasicData/CommonEvent.dat" into the loaded list again, which drops the common events
// inserted from ".common" files since, and starts the file-slot and name maps again from the
// list, so that no slot or name outlives the event it pointed at. As LoadCommonEventFile.
int ReloadCommonEvents(std::map<std::string, int32_t>& fileSlots, std::map<std::string, int32_t>& names);
// Inserts the common events of a ".common" file from number `first`; their count, or -1
// when the file cannot be opened, has a wrong magic or is damaged (then nothing changes).
int32_t LoadCommonEventInsert(const char* path, int32_t first, int32_t reserved);
