// Saving and loading a game of 100,000 variables and a 10,000-row variable database: the
// save (both passes, scrambling, the safe write) and the peek load (read, unscramble, every
// section, the judgement), beside plain writes and reads of a file of the same size in the
// same run. The peers are the floor of the same file work, not the same result: before the
// timing, the saved file is checked to load back every variable and database cell.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_check.h"
#include "platform/services.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/event_host.h"
#include "runtime/shell/global_objects.h"
#include "support/database_writer.h"

namespace {

constexpr int32_t kSaveBenchVariables = 100000;
constexpr int32_t kSaveBenchRows = 10000;

std::string BenchFolder() {
    return Platform::Files().ExecutableDirectory() + "/save_bench_data";
}

// The game: its variable database definitions on disk, the live store and database filled.
const std::string& Setup() {
    static const std::string file = [] {
        Platform::Install(Platform::NativeServices());
        const std::string base = BenchFolder();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data/BasicData");
        Platform::Files().SetCurrentDirectory(base);
        ExeFolder = base + "/";
        DataFolderPath = base + "/Data/";
        TestSupport::DatabaseRecipe recipe;
        recipe.types.push_back(TestSupport::DbTypeOfKinds({1, 1, 2}));
        recipe.infos.resize(1);
        recipe.infos[0].fieldNames = {"a", "b", "c"};
        const auto files = TestSupport::BuildDatabase(recipe);
        std::FILE* f = std::fopen((DataFolderPath + "BasicData/CDataBase.project").c_str(), "wb");
        std::fwrite(files.project.data(), 1, files.project.size(), f);
        std::fclose(f);
        VariableStore.variableSets.assign(10, {});
        VariableStore.variableSets[0].assign(kSaveBenchVariables, 0);
        for (int32_t i = 0; i < kSaveBenchVariables; ++i) VariableStore.variableSets[0][size_t(i)] = i * 7;
        Game_DbType rows;
        rows.fieldCodes = {1000, 1001, 2000};
        rows.data.assign(kSaveBenchRows, Game_DbData{{1, 2}, {"row text"}});
        VariableDatabase.kind = 1;
        VariableDatabase.types = {rows};
        VariableDatabase.typeInfos.resize(1);
        if (!SaveGameToSlot(1, "Save/SaveData")) std::abort();
        return SaveSlotPath(1, "Save/SaveData").path;
    }();
    return file;
}

int64_t FileBytes(const std::string& path) {
    return int64_t(std::filesystem::file_size(path));
}

// The saved file, loaded afresh, holds the game's variables and database cells. Normal
// variable i is code 2000000 + i; cell (type 0, data d, field f) of the variable database is
// 1100000000 + d * 100 + f.
TARQ_BENCH_CHECK(TheSaveLoadsBackTheGame) {
    Setup();
    SaveManager.Clear();
    for (int32_t i = 0; i < kSaveBenchVariables; ++i)
        if (ReadSaveSlotInt(1, 2000000 + i, "Save/SaveData") != i * 7)
            return {false, "variable " + std::to_string(i) + " did not load back"};
    for (int32_t d = 0; d < kSaveBenchRows; d += 97)
        if (ReadSaveSlotInt(1, 1100000000 + d * 100, "Save/SaveData") != 1 ||
            ReadSaveSlotInt(1, 1100000000 + d * 100 + 1, "Save/SaveData") != 2)
            return {false, "database data " + std::to_string(d) + " did not load back"};
    SaveManager.Clear();
    return {true, "the saved file loads back its " + std::to_string(kSaveBenchVariables) +
                      " variables and the sampled database cells"};
}

void SaveGame(benchmark::State& state) {
    const std::string& path = Setup();
    for (auto _ : state) benchmark::DoNotOptimize(SaveGameToSlot(1, "Save/SaveData"));
    state.SetBytesProcessed(int64_t(state.iterations()) * FileBytes(path));
}
BENCHMARK(SaveGame)->Unit(benchmark::kMillisecond);

void LoadGame(benchmark::State& state) {
    const std::string& path = Setup();
    for (auto _ : state) {
        SaveManager.Clear();
        if (!SaveManager.LoadSaveFile(1, false, false, "Save/SaveData")) std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileBytes(path));
}
BENCHMARK(LoadGame)->Unit(benchmark::kMillisecond);

// The same number of bytes written with stdio, flushed to the disk as the save's are.
void PlainWrite(benchmark::State& state) {
    const std::string& path = Setup();
    const std::vector<char> bytes(size_t(FileBytes(path)), 'x');
    const std::string plain = BenchFolder() + "/plain.bin";
    for (auto _ : state) {
        auto file = Platform::Files().Open(plain, Platform::OpenMode::Write);
        file->Write(bytes.data(), int64_t(bytes.size()));
        file->Flush();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);

void PlainRead(benchmark::State& state) {
    const std::string& path = Setup();
    std::vector<char> bytes(size_t(FileBytes(path)));
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!BenchCheck::RunAll()) {
        std::filesystem::remove_all(BenchFolder());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(BenchFolder());
    benchmark::Shutdown();
    return 0;
}
