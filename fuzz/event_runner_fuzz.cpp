// Command lists come from map files and common events: any lines (codes, pseudo-codes with
// any jump targets and bindings, any indents and variable codes) must run without a crash
// or a read outside the list, and every runner must stop within its step budget.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "event_fuzz_support.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

class RunnerFuzzBytes {
public:
    RunnerFuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }
    int64_t Long() { return int64_t(uint64_t(uint32_t(Int())) | (uint64_t(uint32_t(Int())) << 32)); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Codes the lists may hold: the ends, codes without a handler, and every pseudo-code.
constexpr int32_t kRunnerFuzzCodes[] = {
    -1,     0,      103,    121,    4321,   103000, 111000, 111001, 111002, 111003, 111004,
    111005, 111006, 171000, 176000, 179000, 210000, 210001, 210002, 210010, 210011, 210012,
    210020, 210021, 210022, 210030, 210031, 210032, 210040, 210041, 250100, 250101, 420000,
    498000, 498001,
};

// A variable code near a range boundary.
int32_t RunnerFuzzCode(RunnerFuzzBytes& in) {
    static constexpr int32_t kBases[] = {0,        1000000,  1100000,    1500000,    1600000,    2000000,
                                         2900000,  3000000,  8000000,    9000000,    9100000,    9180000,
                                         9190000,  9900000,  15000000,   1000000000, 1100000000, 1300000000};
    const uint8_t pick = in.Byte();
    if (pick >= 200) return in.Int();
    return kBases[pick % std::size(kBases)] + int32_t(in.Byte()) * 37 % 100000;
}

// Reading and writing a variable through the runner, from within a line.
bool RunnerFuzzAccess(Game_CommandRunner& r) {
    const auto& args = r.currentLine->intArgs;
    if (args.size() < 3) return true;
    if (args[1] & 1) {
        r.WriteIntValue(args[2], args[1]);
        r.WriteStringValue(args[2], "x");
    }
    r.ReadIntValue(args[2]);
    r.ReadStringValue(args[2]);
    r.FindCharacter(args[2]);
    return true;
}

struct RunnerFuzzWorld : EventFuzz::Scene {
    Game_MapState map;
    Game_Player player;
    Game_SystemState systemState;
    Game_BasicInfo basic;

    RunnerFuzzWorld() : Scene(4) {
        map.mapNumber = 1;
        for (int id : {0, 3}) {
            Game_MapEventData data;
            data.id = id;
            map.mapData.events.push_back(data);
            Game_Event event;
            event.id = id;
            map.events.push_back(event);
        }
        EventHost.mapState = &map;
        EventHost.player = &player;
        EventHost.systemState = &systemState;
        EventHost.basicInfo = &basic;
        SetCommandHandler(121, RunnerFuzzAccess);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RunnerFuzzWorld world;
    world.store->Reset();
    Runtime = Game_Runtime();
    Runtime.runState = 1;
    // Errors go through the error box into its log; each input starts without one.
    DeleteErrorLog();
    DebugText.clear();  // every box adds to it
    RunnerFuzzBytes in(data, size);
    std::vector<Game_EventCommand> lines;
    while (!in.Empty() && lines.size() < 64) {
        Game_EventCommand line;
        const uint8_t pick = in.Byte();
        line.intArgs = {kRunnerFuzzCodes[pick % std::size(kRunnerFuzzCodes)], RunnerFuzzCode(in), RunnerFuzzCode(in)};
        line.indent = int8_t(in.Byte());
        const uint8_t shape = in.Byte();
        for (int i = 0; i < (shape & 15); ++i) line.jumpTargets.push_back(int32_t(int8_t(in.Byte())));
        for (int i = 0; i < (shape >> 4) % 5; ++i) {
            const uint8_t kind = in.Byte();
            // Mostly well-formed bindings, sometimes raw bits.
            line.boundValues.push_back(kind < 200 ? int64_t((uint64_t(kind % 5) << 56) | uint32_t(in.Byte() % 4))
                                                  : in.Long());
        }
        lines.push_back(std::move(line));
    }
    Game_CommandRunner runner;
    runner.Start(&lines, 0, 1);
    for (int frame = 0; frame < 3 && runner.IsRunning(); ++frame) {
        // A small budget keeps endless lists short; the budget path runs too.
        Runtime.executedLines = kExecutedLineLimit - 2000;
        runner.FrameUpdate();
    }
    return 0;
}
