#pragma once
// The event records that map files and common events share: move routes and their
// commands, page start conditions, event command lines, pages and map events.
#include <cstdint>
#include <string>
#include <vector>

// alloc-ok-file: the records' defaults: lists of one to three entries

struct Game_DataReader;
struct Game_SaveStream;

struct Game_MoveCommand {
    uint8_t code = 0;
    std::vector<int32_t> intArgs;
    std::string text;  // as stored, never converted

    bool Read(Game_DataReader& reader);
    // The save form: false with the stream's overrun flag set when the data runs out.
    bool Read(Game_SaveStream& stream);
    // At most 255 arguments and 254 text bytes fit the save form; the rest is cut off.
    void Save(Game_SaveStream& stream) const;
};

struct Game_MoveRoute {
    uint8_t option0 = 0;
    uint8_t option1 = 3;
    uint8_t speed = 3;
    uint8_t option3 = 3;
    uint8_t flags = 3;
    uint8_t option5 = 2;
    std::vector<Game_MoveCommand> commands;

    static constexpr int32_t kMaxCommands = 65536;
    // False (reading nothing more) when the count is over 65536 or the data is damaged.
    bool Read(Game_DataReader& reader);
    bool Read(Game_SaveStream& stream);
    void Save(Game_SaveStream& stream) const;
};

struct Game_PageConditions {
    uint8_t startKind = 0;
    uint8_t slotFlags[4] = {0x20, 0x20, 0x20, 0x20};
    int32_t variables[4] = {0, 0, 0, 0};
    int32_t values[4] = {0, 0, 0, 0};

    bool AreMet(int32_t eventId) const;
};

struct Game_EventCommand {
    std::vector<int32_t> intArgs{0};
    int8_t indent = 0;
    std::vector<std::string> stringArgs;
    std::vector<Game_MoveRoute> routes;
    // Filled by the interpreter and the pre-compiler; bindings are kept as indices into
    // the storage they name so that they cannot dangle when that storage moves.
    std::vector<int32_t> jumpTargets;
    std::vector<int64_t> boundValues;

    bool Read(Game_DataReader& reader);
};

struct Game_EventPage {
    int32_t graphicNumber = -1;
    std::string graphicFile;
    uint8_t direction = 2;
    uint8_t pattern = 1;
    uint8_t opacity = 255;
    uint8_t drawMode = 0;
    Game_PageConditions conditions;
    Game_MoveRoute route;
    int32_t commandCount = 0;
    std::vector<Game_EventCommand> commands{Game_EventCommand()};
    std::vector<uint8_t> options{0, 0, 0};

    void AddEmptyCommand();
    bool Read(Game_DataReader& reader);
};

struct Game_MapEventData {
    int32_t id = -1;
    std::string name;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pageCount = 1;
    std::vector<uint8_t> options;
    std::vector<Game_EventPage> pages{Game_EventPage()};

    bool Read(Game_DataReader& reader);
};

// Sizes a list of pages or map events counted by the file, each made with its default lists;
// memory that cannot be had marks the data damaged (false), the list as it was.
bool ResizeEventRecords(Game_DataReader& reader, std::vector<Game_EventPage>& pages, size_t n);
bool ResizeEventRecords(Game_DataReader& reader, std::vector<Game_MapEventData>& events, size_t n);

// Reads `count` command lines (count >= 1) and makes the last one end the list.
bool ReadEventCommandList(Game_DataReader& reader, int32_t count, std::vector<Game_EventCommand>& commands);
