// Map events are built from the event definitions of map files: pages with any conditions,
// flags, options and positions. Pages, triggers, erases and parallel runners of such
// events, and the player's frame with its followers and start triggers, must stay inside
// their tables and without overflow.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "map_fuzz_support.h"
#include "runtime/events/system_values.h"
#include "runtime/shell/input_state.h"

namespace {

// Builds one event page wholly from the input. Every field takes the next byte or small value in a
// fixed order, so the same bytes always give the same page.
Game_EventPage EventFuzzPage(MapFuzz::Bytes& in) {
    Game_EventPage page;
    page.graphicNumber = in.Small();
    // The graphic file is either the name that World puts into the system database entries, or
    // empty.
    page.graphicFile = in.Byte() & 1 ? "g.png" : "";
    page.direction = in.Byte();
    page.pattern = in.Byte();
    page.opacity = in.Byte();
    page.drawMode = in.Byte();
    page.conditions.startKind = in.Byte() % 7;
    for (int slot = 0; slot < 4; ++slot) {
        page.conditions.slotFlags[slot] = in.Byte();
        // About half the condition variables fall in 2000000..2000003, the same numbers that op 3
        // below writes, so page conditions can change during a run. The rest are small values.
        page.conditions.variables[slot] = in.Byte() & 1 ? 2000000 + in.Byte() % 4 : in.Small();
        page.conditions.values[slot] = in.Small();
    }
    page.route.option0 = in.Byte() % 5;
    page.route.option1 = in.Byte();
    page.route.speed = in.Byte();
    page.route.option3 = in.Byte() % 4;
    page.route.flags = in.Byte();
    page.route.option5 = in.Byte();
    // Up to three route commands, each with a code below 62 and two small arguments.
    const int routeCommands = in.Byte() % 4;
    for (int c = 0; c < routeCommands; ++c) {
        Game_MoveCommand command;
        command.code = uint8_t(in.Byte() % 62);
        command.intArgs = {in.Small(), in.Small()};
        page.route.commands.push_back(command);
    }
    page.options.resize(in.Byte() % 5);
    for (auto& option : page.options) option = in.Byte();
    // Lists of end lines only: the interpreter's commands have their own fuzz targets.
    page.commands.assign(1 + in.Byte() % 2, Game_EventCommand());
    // Each end line carries one argument, either -1 or 0.
    for (auto& line : page.commands) line.intArgs = {in.Byte() & 1 ? -1 : 0};
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The world is static, and its constructor points the event host at it once. Each run resets
    // the system values and input, then calls Begin, which consumes the first three bytes before
    // anything else reads.
    static MapFuzz::World world;
    Game_MapState& map = world.map;
    ResetSystemValues();
    ResetInputState();
    MapFuzz::Bytes in(data, size);
    const uint8_t shape = world.Begin(in);
    // Bits 3 and 4 of the shape byte, which Begin does not use, set byte settings 8 and 9.
    world.basic.byteSettings[8] = (shape >> 3) & 1;
    world.basic.byteSettings[9] = (shape >> 4) & 1;
    world.basic.wordSettings[15] = int16_t(300 + in.Byte() % 40);
    map.mapData.ResetTileLayers();
    map.chipFlags.assign(48, 0);
    // About half of the 48 chip entries are 0. The others are a byte with bit 7 set, so byte 0x05
    // gives 0x85.
    for (auto& flags : map.chipFlags) flags = in.Byte() & 1 ? 0 : int32_t(in.Byte()) | 0x80;
    world.systemState.scrollLock = in.Byte() & 1;
    world.systemState.followingFlag = in.Byte() & 1;
    for (int32_t value : {36, 37, 87, 88, 131, 132}) ApplySystemVariable(*EventHost.store, value, in.Small());

    map.mapData.events.clear();
    map.events.clear();
    // Zero to four events, each with zero to three pages, so an event with no pages is possible.
    const int events = in.Byte() % 5;
    for (int i = 0; i < events; ++i) {
        Game_MapEventData definition;
        definition.id = i;
        definition.x = in.Small();
        definition.y = in.Small();
        definition.pages.clear();
        const int pages = in.Byte() % 4;
        for (int p = 0; p < pages; ++p) definition.pages.push_back(EventFuzzPage(in));
        map.mapData.events.push_back(definition);
    }
    map.events.reserve(map.mapData.events.size());
    // One runtime event is built per definition, in the same order, once all definitions are in
    // place.
    for (const Game_MapEventData& definition : map.mapData.events) map.events.emplace_back(map.mapNumber, definition);

    Game_Player& player = world.player;
    // The player is replaced by a fresh object each run, then placed and centred before its
    // followers are gathered.
    player = Game_Player();
    player.PlaceAndCenter(in.Small(), in.Small());
    player.GatherFollowers();
    player.passThrough = in.Byte() & 1;
    player.formationMode = in.Byte() & 1;

    // Each remaining byte is one operation: the low three bits pick the action and the upper five
    // bits pick the event by remainder. For example, op 0x2B with 3 events picks action 3 and
    // event 5 % 3 = 2.
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        // With no events, ops 4 and 5 do nothing and op 6 only moves the player.
        Game_Event* event = map.events.empty() ? nullptr : &map.events[size_t(op >> 3) % map.events.size()];
        switch (op & 7) {
            case 0:
                // dir8 and dir4 take 0..9 before one input-driven player frame.
                InputState.dir8 = in.Byte() % 10;
                InputState.dir4 = in.Byte() % 10;
                InputState.decidePressed = in.Byte() & 1;
                player.FrameUpdate(true, in.Byte() & 1);
                break;
            case 1: player.FrameUpdate(false, true); break;
            case 2: player.CheckTouchTriggers(in.Small(), in.Small(), in.Byte() % 10); break;
            case 3:
                ApplySystemVariable(*EventHost.store, 0, in.Small());
                EventHost.store->WriteIntVariable(2000000 + in.Byte() % 4, in.Small(), nullptr);
                // Setting system value 0 and one of the variables that pages test, then refreshing
                // all pages, lets a page switch in the middle of a run.
                map.RefreshAllPages();
                break;
            case 4:
                if (event) event->BeginTemporaryErase(in.Byte() % 40);
                break;
            case 5:
                if (event) event->RefreshPage(in.Byte() & 1);
                break;
            case 6:
                if (event) event->CheckBumpTouch(in.Small(), in.Small());
                player.MoveByOffset(int8_t(in.Byte()), int8_t(in.Byte()));
                break;
            default:
                // The executed-line counter is cleared before each map frame.
                Runtime.executedLines = 0;
                map.FrameUpdate();
                break;
        }
    }
    // Events are cleared at the end, because the static world keeps the map and the next run
    // rebuilds them.
    map.events.clear();
    return 0;
}
