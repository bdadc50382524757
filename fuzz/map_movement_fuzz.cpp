// Tile values come from map files and events, chip tables from tile sets, positions,
// routes and their arguments from events: any of them must leave the map's queries,
// steps, jumps, pixel moves and move routes inside their tables and without overflow.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "map_fuzz_support.h"

namespace {

// A cell value: base tiles, empty cells, autotiles with shapes, and hostile values.
int32_t MapFuzzCell(MapFuzz::Bytes& in) {
    // The pick byte chooses the kind: below 100 gives a base tile 0..47, 100..139 gives exactly
    // 100000, and 140..219 gives a multiple of 100000 plus up to 4335. Anything higher gives any
    // 32-bit value. For example, pick 150 with next byte 2 gives 14 * 100000 + 34 = 1400034.
    const uint8_t pick = in.Byte();
    if (pick < 100) return pick % 48;
    if (pick < 140) return 100000;
    if (pick < 220) return int32_t(pick % 34) * 100000 + in.Byte() * 17;
    return in.Int();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MapFuzz::World world;
    Game_MapState& map = world.map;
    MapFuzz::Bytes in(data, size);
    const uint8_t shape = world.Begin(in);
    // Bit 3 of the shape byte sets byte setting 7 to 5 or 3, and bit 4 sets byte setting 8.
    world.basic.byteSettings[7] = shape & 8 ? 5 : 3;
    world.basic.byteSettings[8] = (shape >> 4) & 1;
    map.mapData.ResetTileLayers();
    // Sometimes layers that do not match the size, as a resized map's would.
    if (shape & 0x20) map.mapData.layers.resize(in.Byte());
    // Every cell is filled from the input, whether or not the layers were resized.
    for (auto& cell : map.mapData.layers) cell = MapFuzzCell(in);
    map.chipFlags.assign(in.Byte() % 64, 0);
    // Each chip flag is a low byte plus two bits at positions 8 and 9, so it lies in 0..1023.
    for (auto& flags : map.chipFlags) flags = int32_t(in.Byte()) | (int32_t(in.Byte() & 3) << 8);
    map.chipTags.assign(in.Byte() % 64, 0);
    for (auto& tag : map.chipTags) tag = in.Byte();

    map.mapData.events.clear();
    const int events = in.Byte() % 5;
    for (int i = 0; i < events; ++i) {
        Game_MapEventData definition;
        definition.id = i;
        map.mapData.events.push_back(definition);
        Game_Event event;
        event.id = i;
        event.gridX = in.Small();
        event.gridY = in.Small();
        // The multiply is done unsigned, so a full 32-bit grid value wraps instead of overflowing.
        // The precise position is the grid position times 64.
        event.preciseX = int32_t(uint32_t(event.gridX) * 64u);
        event.preciseY = int32_t(uint32_t(event.gridY) * 64u);
        event.tall = in.Byte() & 1;
        event.stepWidth = 1 + (in.Byte() & 1);
        event.passThrough = in.Byte() & 1;
        event.moveType = int16_t(in.Byte() % 4);
        event.moveFrequency = int16_t(in.Byte() % 3);
        event.graphicName = "e.png";
        Game_MoveRoute route;
        route.option5 = in.Byte();
        // An event's own route holds up to five commands with codes below 62.
        const int commands = in.Byte() % 6;
        for (int c = 0; c < commands; ++c) {
            Game_MoveCommand command;
            command.code = uint8_t(in.Byte() % 62);
            command.intArgs = {in.Small(), in.Small()};
            route.commands.push_back(command);
        }
        event.ownRoute = route;
        map.events.push_back(event);
    }
    Game_Player& player = world.player;
    player = Game_Player();
    // The player is not centred here; only its grid position and pass-through flag are set.
    player.gridX = in.Small();
    player.gridY = in.Small();
    player.passThrough = in.Byte() & 1;

    // The queries at any position.
    for (int i = 0; i < 4; ++i) {
        const int32_t x = in.Small();
        const int32_t y = in.Small();
        map.CanPassTile(x, y, in.Byte() % 10, 1 + (in.Byte() & 1), in.Byte() & 1);
        map.IsTileWalkable(x, y);
        map.IsHalfHideAt(x, y);
        map.IsCounterAt(x, y);
        map.TileTagAt(x, y);
        map.IsPositionFreeOfEvents(x, y);
        player.CanStep(x, y, in.Byte() % 10);
    }
    // Moves of the events and the player, then frames.
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        // With bit 0 set, or with no events, the player moves; otherwise op >> 1 picks an event by
        // remainder. For example, op 0x24 with 3 events picks event 18 % 3 = 0 and action (0x24 >>
        // 4) % 6 = 2.
        Game_Character& who = map.events.empty() || (op & 1) ? static_cast<Game_Character&>(player)
                                                            : map.events[size_t(op >> 1) % map.events.size()];
        switch ((op >> 4) % 6) {
            case 0: who.StepInDirection(in.Byte() % 10, in.Byte() & 1); break;
            case 1: who.Jump(in.Small(), in.Small()); break;
            case 2: who.MoveByOffset(int8_t(in.Byte()), int8_t(in.Byte())); break;
            case 3: {
                Game_MoveRoute route;
                route.option5 = in.Byte();
                Game_MoveCommand command;
                // Unlike the own routes, the forced route's code is a full byte, not kept below
                // 62, and the same command appears twice.
                command.code = in.Byte();
                command.intArgs = {in.Small(), in.Small()};
                route.commands = {command, command};
                who.BeginForcedRoute(route);
                break;
            }
            case 4: who.StepTowardTarget(in.Byte() & 1, in.Small(), in.Small()); break;
            default:
                // Shake and scroll take small or full values before one map frame and one player
                // movement update.
                map.SetScreenShake(in.Small(), in.Small(), in.Byte() % 3, in.Small());
                map.StartScroll(in.Small(), in.Small(), in.Small() % 12);
                map.FrameUpdate();
                player.UpdateMovement();
                break;
        }
    }
    // Clearing the events leaves the static world's map without events for the next run.
    map.events.clear();
    return 0;
}
