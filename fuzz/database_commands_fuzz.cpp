// The database commands take their numbers, flag words, names and paths from game data and
// variables: 250 (cells, names, counts, resets), 251 (CSV export and import, the file itself
// fuzzed too) and 252 (rows inserted, removed, copied) with any arguments must run without a
// crash, a read outside a list or a type grown past the memory a run may have.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "event_fuzz_support.h"
#include "platform/services.h"
#include "platform/system_info.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/database_commands.h"
#include "runtime/events/event_host.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "support/documents_folder_info.h"

namespace {


constexpr int32_t kDatabaseFuzzValues[] = {
    0,         1,       2,       3,          -1,         -2,         -3,         9998,    9999,    10000,     INT32_MIN,
    INT32_MAX, 2000000, 2000001, 1100000000, 1100000101, 1000000102, 1300000000, 3000000, 1600000, 2000000000};

// Exports go below the documents folder; the other paths are refused or read only.
const char* const kDatabaseFuzzPaths[] = {"<<MYGAMES>>a.csv", "<<MYGAMES>>d/b.csv", "in.csv", "../x.csv",
                                          "C:/x.csv",         "<<MYGAMES>>",        "",       "\\v[0].csv"};
const char* const kDatabaseFuzzNames[] = {"", "T", "D", "F", "none"};

struct DatabaseFuzzWorld : EventFuzz::Scene {
    Game_BasicInfo basic;
    // The documents folder is the fuzz folder, so exports stay inside it.
    TestSupport::FixedDocumentsInfo documents;
    Game_Database shipped;

    DatabaseFuzzWorld() : Scene(1) {
        documents.folder = DataFuzz::Folder();
        Platform::Services services = Platform::Installed();
        services.systemInfo = &documents;
        Platform::Install(services);
        basic.stringSettings = {"Fuzz"};
        EventHost.basicInfo = &basic;
        // The row operations work on the game's own variable database.
        shipped = variable;
        EventHost.variableDatabase = &VariableDatabase;
        InstallDatabaseCommands();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DatabaseFuzzWorld world;
    VariableDatabase = world.shipped;
    VariableDbOriginalCounts = {3, 5};
    for (int s = 0; s < 3; ++s) {
        DatabaseTypeNameMap[s] = {{"T", 1}};
        DatabaseDataNameMaps[s].assign(2, DatabaseNameMap{{"D", 2}});
        DatabaseFieldNameMaps[s].assign(2, DatabaseNameMap{{"F", 2}});
    }
    world.store->Reset();
    Runtime = Game_Runtime();
    Runtime.runState = 1;
    DeleteErrorLog();
    FuzzedDataProvider in(data, size);
    auto value = [&] {
        const uint8_t pick = in.ConsumeIntegral<uint8_t>();
        return pick >= 200 ? in.ConsumeIntegral<int32_t>() : kDatabaseFuzzValues[pick % std::size(kDatabaseFuzzValues)];
    };
    std::vector<Game_EventCommand> lines;
    for (int n = in.ConsumeIntegralInRange(1, 12); n > 0 && in.remaining_bytes() > 0; --n) {
        Game_EventCommand line;
        line.intArgs = {250 + in.ConsumeIntegralInRange(0, 2), value(), value(), value()};
        // The flag word: mode, operation, selector, direction and the by-name bits.
        line.intArgs.push_back(in.ConsumeIntegral<uint8_t>() | (in.ConsumeIntegralInRange(0, 3) << 8) |
                               (in.ConsumeIntegralInRange(0, 3) << 12) | (in.ConsumeIntegralInRange(0, 7) << 16));
        line.intArgs.push_back(value());
        line.stringArgs = {kDatabaseFuzzPaths[in.ConsumeIntegral<uint8_t>() % std::size(kDatabaseFuzzPaths)]};
        for (int i = 0; i < 3; ++i)
            line.stringArgs.push_back(
                kDatabaseFuzzNames[in.ConsumeIntegral<uint8_t>() % std::size(kDatabaseFuzzNames)]);
        if (in.ConsumeBool()) line.intArgs.resize(in.ConsumeIntegralInRange<size_t>(1, line.intArgs.size()));
        lines.push_back(std::move(line));
    }
    Game_EventCommand end;
    end.intArgs = {-1};
    lines.push_back(end);
    // The file an import reads.
    const std::string csv = in.ConsumeRemainingBytesAsString();
    for (const char* name : {"in.csv", "My Games/Fuzz/a.csv"}) {
        Platform::Files().CreateDirectory("My Games");
        Platform::Files().CreateDirectory("My Games/Fuzz");
        if (auto file = Platform::Files().Open(name, Platform::OpenMode::Write))
            file->Write(csv.data(), int64_t(csv.size()));
    }
    Game_CommandRunner runner;
    runner.Start(&lines, -1, -1);
    Runtime.executedLines = 0;
    runner.FrameUpdate();
    // Rows are made only as far as the memory a run may have.
    for (int32_t type = 0; type < VariableDatabase.TypeCount(); ++type)
        if (uint64_t(VariableDatabase.DataCount(type)) * sizeof(Game_DbData) > EventFuzz::kGrowthLimit)
            __builtin_trap();
    // The export leaves the current folder at the executable's; the files live in ours.
    Platform::Files().SetCurrentDirectory(DataFuzz::Folder());
    return 0;
}
