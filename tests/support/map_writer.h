/*
 * Recipes for map files and for the event records that common events share, with defaults that
 * produce a minimal record, written by the functions declared at the end. A map holds events, an
 * event holds pages, and a page holds a move route and commands, so each recipe nests the one
 * below it.
 */
#pragma once
// Map-file fixtures and the event records they share with common events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/data_file_writer.h"

namespace TestSupport {

struct MoveCommandRecipe {
    uint8_t code = 0;
    std::vector<int32_t> args;
    std::string text;
};

struct MoveRouteRecipe {
    uint8_t option1 = 3, speed = 3, option3 = 3, option0 = 0, flags = 3, option5 = 2;
    std::vector<MoveCommandRecipe> commands;
    std::optional<int64_t> storedCount;  // overrides the count written
};

struct CommandRecipe {
    // Defaults to one int of 0, so a default command writes an int count of 1.
    std::vector<int32_t> ints{0};
    int indent = 0;
    std::vector<std::string> strings;
    std::optional<MoveRouteRecipe> route;
    std::optional<int> storedIntCount;  // overrides the byte written
};

struct PageRecipe {
    int32_t graphic = -1;
    std::string graphicFile;
    uint8_t direction = 2, pattern = 1, opacity = 255, drawMode = 0;
    uint8_t startKind = 0;
    // These three arrays have four fixed slots each and are written without a count.
    uint8_t slotFlags[4] = {0x20, 0x20, 0x20, 0x20};
    int32_t variables[4] = {0, 0, 0, 0};
    int32_t values[4] = {0, 0, 0, 0};
    MoveRouteRecipe route;
    // A page starts with one default command, and an event with one default page.
    std::vector<CommandRecipe> commands{CommandRecipe{}};
    std::vector<uint8_t> options{0, 0, 0};
};

struct EventRecipe {
    int32_t id = 0;
    std::string name;
    int32_t x = 0, y = 0;
    std::vector<uint8_t> options;
    std::vector<PageRecipe> pages{PageRecipe{}};
};

struct MapRecipe {
    uint8_t version = 0x66;
    std::string name = "map";
    int32_t tileSet = 0, width = 3, height = 2;
    bool noTiles = false;
    std::vector<int32_t> tiles;  // 3 x width x height in file order; empty: 0, 1, 2, ...
    std::vector<EventRecipe> events;
    // Overrides the event count written, as storedCount does for routes.
    std::optional<int64_t> storedEventCount;
};

void WriteMoveRoute(DataWriter& out, const MoveRouteRecipe& route);
void WriteCommand(DataWriter& out, const CommandRecipe& command);
void WriteEvent(DataWriter& out, const EventRecipe& event);
// The wrap defaults to an empty DataWrap.
DataBytes BuildMap(const MapRecipe& recipe, const DataWrap& wrap = {});

}  // namespace TestSupport
