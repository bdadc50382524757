// Loading a 10,000-row database and a 500 x 500 map with 1,000 events, each beside
// reading the same file's bytes whole; the data guard beside a plain copy of its buffer. The
// peers are the floor of the same work, not the same result: before the timing, the loads are
// checked to give back every row and event the files were written with.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench_check.h"
#include "platform/headless.h"
#include "platform/services.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/database.h"
#include "runtime/data/map_file.h"
#include "runtime/data/neighbour_services.h"
#include "support/database_writer.h"
#include "support/map_writer.h"

namespace {

// A folder of the benchmark's own as the current directory, with the fixtures written once.
void PrepareDataBenchFolder() {
    // The lambda runs once per process, so every benchmark and the check can call
    // PrepareDataBenchFolder and still share one folder and one set of fixtures.
    static bool done = [] {
        // The platform is static so that it outlives the services installed from it for the rest
        // of the process.
        static Platform::HeadlessPlatform platform;
        Platform::Install(platform.Services());
        auto& fs = Platform::Files();
        // The steady-clock count gives each run a fresh folder name, so fixtures from an earlier
        // run are never picked up.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string dir = fs.TemporaryDirectory() + "/data_bench_" + std::to_string(stamp);
        fs.CreateDirectory(dir);
        // Making the new folder current lets the loads and reads below use the bare names "rows",
        // "rows.dat", "rows.project" and "map.mps".
        fs.SetCurrentDirectory(dir);
        DataFolderPath = "";

        TestSupport::DatabaseRecipe db;
        // The eight kinds hold five of kind 1 and three of kind 2, which matches each row below
        // carrying five ints and three strings.
        auto type = TestSupport::DbTypeOfKinds({1, 1, 1, 2, 2, 1, 1, 2});
        TestSupport::DbTypeInfoRecipe info;
        info.name = "rows";
        info.fieldNames = {"a", "b", "c", "d", "e", "f", "g", "h"};
        for (int r = 0; r < 10000; ++r) {
            // Row r holds r times one to five, so row 7 is {7, 14, 21, 28, 35} with "name 7". The
            // check recomputes the ints, the first string and the data name from r.
            type.data.push_back({{r, r * 2, r * 3, r * 4, r * 5}, {"name " + std::to_string(r), "text", "more text"}});
            info.dataNames.push_back("row " + std::to_string(r));
        }
        db.types = {type};
        db.infos = {info};
        TestSupport::DataWrap wrap;
        // The database and the map are both written in the scrambled form with these seeds, so the
        // timed loads include undoing it.
        wrap.form = TestSupport::DataForm::Scrambled;
        wrap.seeds = {11, 22, 33};
        const auto files = TestSupport::BuildDatabase(db, wrap);
        auto put = [&](const std::string& name, const TestSupport::DataBytes& bytes) {
            // Each fixture is written whole in one call through the platform file service.
            fs.Open(name, Platform::OpenMode::Write)->Write(bytes.data(), int64_t(bytes.size()));
        };
        put("rows.dat", files.dat);
        put("rows.project", files.project);

        TestSupport::MapRecipe map;
        map.width = 500;
        map.height = 500;
        // Events get ids 0 to 999 in order, each with page 0 holding ten copies of the same line.
        // The check relies on that order and count.
        for (int e = 0; e < 1000; ++e) {
            TestSupport::EventRecipe event;
            event.id = e;
            event.name = "event " + std::to_string(e);
            TestSupport::CommandRecipe line;
            line.ints = {101, 1, 2};
            line.strings = {"Hello from an event"};
            event.pages[0].commands = std::vector<TestSupport::CommandRecipe>(10, line);
            map.events.push_back(event);
        }
        put("map.mps", TestSupport::BuildMap(map, wrap));
        return true;
    }();
    (void)done;
}

// Every row and event is compared, not a sample, so a loader that drops or reorders entries fails
// here before any timing.
TARQ_BENCH_CHECK(LoadsGiveBackWhatWasWritten) {
    PrepareDataBenchFolder();
    Game_Database db;
    if (!LoadDatabase(db, "rows") || db.types.size() != 1 || db.DataCount(0) != 10000)
        return {false, "the database did not load its 10,000 rows"};
    for (int r = 0; r < 10000; ++r) {
        const Game_DbData& row = db.types[0].data[size_t(r)];
        // Only the first of the three strings is compared, together with the five ints and the
        // row's data name.
        if (row.ints != std::vector<int32_t>{r, r * 2, r * 3, r * 4, r * 5} || row.strings.empty() ||
            row.strings[0] != "name " + std::to_string(r) ||
            db.typeInfos[0].dataNames[size_t(r)] != "row " + std::to_string(r))
            return {false, "database row " + std::to_string(r) + " differs from what was written"};
    }
    Game_MapData map;
    if (!LoadMapFile(map, "map.mps", 0) || map.events.size() != 1000)
        return {false, "the map did not load its 1,000 events"};
    for (int e = 0; e < 1000; ++e) {
        const Game_MapEventData& event = map.events[size_t(e)];
        // The reader makes the last of the ten lines end the list.
        bool same = event.id == e && event.name == "event " + std::to_string(e) && !event.pages.empty() &&
                    event.pages[0].commands.size() == 10 && event.pages[0].commands[9].intArgs.at(0) == -1;
        // Only the first nine lines are compared against the written arguments, because the tenth
        // comes back as the end of the list.
        for (size_t c = 0; same && c < 9; ++c)
            same = event.pages[0].commands[c].intArgs == std::vector<int32_t>{101, 1, 2} &&
                   event.pages[0].commands[c].stringArgs == std::vector<std::string>{"Hello from an event"};
        if (!same) return {false, "map event " + std::to_string(e) + " differs from what was written"};
    }
    return {true, "10,000 database rows and 1,000 map events with their lines, as written"};
}

// This is the floor for the database load. Both files are read whole into one reused vector, the
// second read replacing the first, with no parsing.
void BM_ReadDatabaseFileBytes(benchmark::State& state) {
    PrepareDataBenchFolder();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        ReadWholeGameFile("rows.dat", bytes);
        ReadWholeGameFile("rows.project", bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadDatabaseFileBytes)->Unit(benchmark::kMillisecond);

void BM_LoadDatabase10000Rows(benchmark::State& state) {
    PrepareDataBenchFolder();
    for (auto _ : state) {
        Game_Database db;
        // A fresh Game_Database each pass means every iteration loads from nothing, rather than
        // refilling a warm object.
        if (!LoadDatabase(db, "rows") || db.DataCount(0) != 10000) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db.types.data());
    }
}
BENCHMARK(BM_LoadDatabase10000Rows)->Unit(benchmark::kMillisecond);

void BM_ReadMapFileBytes(benchmark::State& state) {
    PrepareDataBenchFolder();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        ReadWholeGameFile("map.mps", bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadMapFileBytes)->Unit(benchmark::kMillisecond);

void BM_LoadMap500x500With1000Events(benchmark::State& state) {
    PrepareDataBenchFolder();
    for (auto _ : state) {
        Game_MapData map;
        if (!LoadMapFile(map, "map.mps", 0) || map.events.size() != 1000) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(map.layers.data());
    }
}
BENCHMARK(BM_LoadMap500x500With1000Events)->Unit(benchmark::kMillisecond);

// The 8 MiB buffer (8 << 20 = 8,388,608 bytes) is built once and shared by the copy and guard
// benchmarks, so both pass over the same bytes. Byte i is the low eight bits of i * 131 + 7; byte
// 2, for example, is 269 - 256 = 13.
std::vector<uint8_t>& GuardBuffer() {
    static std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> b(8u << 20);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 131 + 7);
        return b;
    }();
    return buffer;
}

void BM_CopyBuffer8MB(benchmark::State& state) {
    std::vector<uint8_t>& source = GuardBuffer();
    // The target is allocated outside the timed loop, so only the memcpy is measured.
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    // The byte count lets the copy and the guard be compared as throughput over the same 8,388,608
    // bytes per pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_CopyBuffer8MB)->Unit(benchmark::kMillisecond);

void BM_GuardDataFile8MB(benchmark::State& state) {
    std::vector<uint8_t>& buffer = GuardBuffer();
    const uint8_t seeds[3] = {11, 22, 33};
    for (auto _ : state) {
        uint8_t check = 0;
        // The whole buffer is passed from offset 0 with the three seeds used for the fixtures. Its
        // size fits int32_t, and check starts at zero on each pass.
        GuardDataFile(buffer.data(), 0, int32_t(buffer.size()), 3, seeds, -3, &check, "bench");
        benchmark::DoNotOptimize(check);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_GuardDataFile8MB)->Unit(benchmark::kMillisecond);

}  // namespace

TARQ_BENCH_MAIN();
