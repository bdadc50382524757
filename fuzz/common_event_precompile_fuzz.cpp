// Common events come from CommonEvent.dat and ".common" files: the pre-compiler must
// prepare any lists (unbalanced loops and branches, odd indents, any variable codes, lines
// that already carry pseudo-codes and targets) without a crash, write only targets inside
// the list, give the same lines when run twice over loaded data, and the prepared lists
// must run without a read outside them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "event_fuzz_support.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/event_commands.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

class PrecompileFuzzBytes {
public:
    PrecompileFuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr int32_t kPrecompileFuzzCodes[] = {-1,  103, 106, 107, 111, 121, 170, 171, 176,
                                            179, 212, 213, 250, 401, 420, 498, 499, 0};
constexpr int32_t kPrecompileFuzzPseudoCodes[] = {103000, 111002, 171000, 176000, 179000, 210010,
                                                  210040, 250100, 250101, 420000, 498000, 498001};
// The last one makes test play give up the preparation after a 400 ms pause: outside test
// play only.
const char* const kPrecompileFuzzTexts[] = {"", "MessageBox:x", "L1", "L2", "\\v[1]", "a", "ValWatch:1"};

// An argument: small numbers, flag words and variable codes near their range boundaries.
int32_t PrecompileFuzzArg(PrecompileFuzzBytes& in) {
    static constexpr int32_t kBases[] = {0,       1000000, 1100000,  1600000,    2000000,    2000090,
                                         3000000, 9000000, 15000000, 1000000000, 1100000000, 1300000000};
    const uint8_t pick = in.Byte();
    if (pick < 64) return int32_t(pick) - 8;
    if (pick < 128) return int32_t(uint32_t(in.Byte()) << 8 | uint32_t(in.Byte()) << 16);
    if (pick >= 240) return in.Int();
    return kBases[pick % std::size(kBases)] + int32_t(in.Byte());
}

struct PrecompileFuzzWorld : EventFuzz::Scene {
    Game_Runtime run;

    PrecompileFuzzWorld() : Scene(3) {
        EventHost.run = &run;
        // The real handlers, so prepared and general lines meet as in the game.
        InstallEventCommands();
    }
};

bool PrecompileFuzzTargetsInside(const std::vector<Game_EventCommand>& lines) {
    for (const auto& line : lines) {
        const int32_t code = line.intArgs.empty() ? 0 : line.intArgs[0];
        const auto& t = line.jumpTargets;
        auto inside = [&lines](int32_t n) { return n >= 0 && size_t(n) < lines.size(); };
        switch (code) {
            case 103000: case 171000: case 179000: case 498000: case 498001:
                if (t.empty() || !inside(t[0])) return false;
                break;
            case 176000:
                if (t.size() < 2 || !inside(t[0]) || !inside(t[1])) return false;
                break;
            case 420000:
                if (t.size() < 2 || !inside(t[1])) return false;
                break;
            case 111000: case 111001: case 111002: case 111003: case 111004: case 111005: case 111006:
                if (t.size() < 11 || !inside(t[6]) || !inside(t[10])) return false;
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PrecompileFuzzWorld world;
    // Errors go through the error box into its log; each input starts without one.
    DeleteErrorLog();
    DebugText.clear();  // every box adds to it
    PrecompileFuzzBytes in(data, size);
    const uint8_t mode = in.Byte();
    // Loaded data carries no pseudo-codes or targets; damaged data may.
    const bool dirty = (mode & 1) != 0;
    TestPlayFlag = (mode >> 1) & 1;
    const size_t textChoices = std::size(kPrecompileFuzzTexts) - size_t(TestPlayFlag);
    for (auto& event : world.commons.events) {
        auto& lines = event.commands;
        lines.clear();
        const size_t count = in.Byte() % 48;
        for (size_t i = 0; i < count && !in.Empty(); ++i) {
            Game_EventCommand line;
            const uint8_t pick = in.Byte();
            const int32_t code = dirty && pick >= 224 ? kPrecompileFuzzPseudoCodes[pick % std::size(kPrecompileFuzzPseudoCodes)]
                                                      : kPrecompileFuzzCodes[pick % std::size(kPrecompileFuzzCodes)];
            line.intArgs = {code};
            const size_t args = in.Byte() % 18;
            for (size_t a = 0; a < args; ++a) line.intArgs.push_back(PrecompileFuzzArg(in));
            line.indent = int8_t(in.Byte() % 6);
            const uint8_t texts = in.Byte();
            for (int s = 0; s < (texts & 3); ++s)
                line.stringArgs.push_back(kPrecompileFuzzTexts[(texts >> (2 + s)) % textChoices]);
            if (dirty && (texts & 0x80))
                for (int t = 0; t < in.Byte() % 12; ++t) line.jumpTargets.push_back(int32_t(int8_t(in.Byte())));
            lines.push_back(std::move(line));
        }
        lines.push_back(Game_EventCommand());
        lines.back().intArgs = {-1};
    }
    world.store->Reset();
    world.store->PrecompileCommonEvents();
    const auto once = world.commons.events;
    world.store->PrecompileCommonEvents();
    for (size_t e = 0; e < once.size(); ++e) {
        const auto& a = once[e].commands;
        const auto& b = world.commons.events[e].commands;
        if (!dirty) {
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].intArgs != b[i].intArgs || a[i].jumpTargets != b[i].jumpTargets ||
                    a[i].boundValues != b[i].boundValues)
                    __builtin_trap();
            if (!PrecompileFuzzTargetsInside(b)) __builtin_trap();
        }
    }
    // A repeat count is taken as it stands: a count in the billions runs that many passes, as the
    // game asks. Keep the inputs quick, on the lines as prepared (a prepared line can become a
    // variable operation).
    for (auto& event : world.commons.events)
        for (auto& line : event.commands)
            if (line.intArgs.size() > 5 && line.intArgs[0] == 121 && (line.intArgs[4] & (1 << 16)))
                line.intArgs[5] %= 1000;
    // The prepared lists run within their bounds.
    for (size_t e = 0; e < world.commons.events.size(); ++e) {
        world.run = Game_Runtime();
        world.run.runState = 1;
        Game_CommandRunner runner;
        runner.Start(&world.commons.events[e].commands, -1, int32_t(e));
        for (int frame = 0; frame < 3 && runner.IsRunning(); ++frame) {
            world.run.executedLines = kExecutedLineLimit - 500;
            runner.FrameUpdate();
        }
    }
    TestPlayFlag = 0;
    return 0;
}
