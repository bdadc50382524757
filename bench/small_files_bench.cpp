// The many-small-files path of a game: every one of 5,000 files of 1-64 KB in nested
// folders with Japanese names opened by path and read whole, once through the archive
// directory layer (the archive read from its file, as a game reads it) and once loose with
// the C library's fopen/fread, in one run. Half the archived files are LZ-coded. The name
// lookup alone is measured too. Before the timing, every file each side reads is compared
// with what was written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "mxlib/file/archive.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/platform_file.h"
#include "platform/services.h"
#include "support/archive_writer.h"

namespace {

constexpr size_t kFiles = 5000;

struct SmallFile {
    std::string inner;  // UTF-8, "/"-separated, below "Data"
    TestSupport::Bytes data;
};

// Folders three deep, as a game's data keeps them: map chips, faces, sounds, events.
const std::vector<SmallFile>& Files() {
    static const auto files = [] {
        // Hiragana only: in code page 932 none of their bytes is an ASCII letter.
        const char* top[] = {"がぞう", "おんせい", "きほんでーた", "まっぷ", "きゃらちっぷ"};
        const char* middle[] = {"かおぐら", "はいけい", "こうかおん", "せんとう",
                                "ほこう",   "ぴくちゃ", "たいる",     "そのた"};
        std::vector<SmallFile> out;
        std::mt19937 random(7);
        for (size_t i = 0; i < kFiles; ++i) {
            SmallFile f;
            f.inner = std::string(top[i % 5]) + "/" + middle[(i / 5) % 8] + "/だい" + std::to_string(i % 12) +
                      "しょう/そざい_" + std::to_string(i) + (i % 2 ? ".png" : ".ogg");
            const size_t size = 1024 + random() % (63 * 1024 + 1);
            f.data.resize(size);
            // Half noise, half runs, so LZ has something to find.
            for (size_t b = 0; b < size; ++b) f.data[b] = b % 512 < 256 ? uint8_t(random()) : uint8_t(b / 97);
            out.push_back(std::move(f));
        }
        return out;
    }();
    return files;
}

std::string ToCp932(const std::string& utf8) {
    std::string out(utf8.size() * 2 + 4, '\0');
    const int n =
        MxLib::ConvertString(utf8.c_str(), -1, MxLib::CP_UTF8, out.data(), int(out.size()), MxLib::CP_SHIFT_JIS);
    out.resize(n > 0 ? std::char_traits<char>::length(out.c_str()) : 0);
    return out;
}

void WriteFile(const std::string& path, const void* bytes, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Two folders: one holding "Data.DXA", one holding the same files loose under "Data".
struct Fixture {
    std::string archived, loose;
    std::vector<std::u16string> archivedPaths;
    std::vector<std::string> loosePaths;
    size_t bytes = 0;
};

const Fixture& Setup() {
    static const Fixture fixture = [] {
        Platform::Install(Platform::NativeServices());
        Fixture fx;
        const std::string base = Platform::Files().ExecutableDirectory() + "/small_files_bench_data";
        std::filesystem::remove_all(base);
        fx.archived = base + "/archived";
        fx.loose = base + "/loose";
        std::filesystem::create_directories(fx.archived);
        TestSupport::ArchiveRecipe recipe;
        recipe.keyMode = TestSupport::ArchiveKeyMode::DefaultKey;
        for (size_t i = 0; i < Files().size(); ++i) {
            const SmallFile& f = Files()[i];
            recipe.files.push_back(
                {ToCp932(f.inner), f.data, i % 2 ? TestSupport::ArchiveCoding::Lz : TestSupport::ArchiveCoding::Plain});
            std::filesystem::create_directories(fx.loose + "/Data/" + f.inner.substr(0, f.inner.rfind('/')));
            WriteFile(fx.loose + "/Data/" + f.inner, f.data.data(), f.data.size());
            fx.loosePaths.push_back(fx.loose + "/Data/" + f.inner);
            fx.archivedPaths.push_back(MxLib::Utf8PathToWide(fx.archived + "/Data/" + f.inner));
            fx.bytes += f.data.size();
        }
        const TestSupport::Bytes image = TestSupport::BuildArchive(recipe);
        WriteFile(fx.archived + "/Data.DXA", image.data(), image.size());
        return fx;
    }();
    return fixture;
}

// Reads every file through the archive directory layer; with `check`, the files that came out
// other than written.
size_t ReadArchived(const Fixture& fx, std::vector<uint8_t>& buffer, bool check = false) {
    const auto& funcs = MxLib::ArchiveDirFileAccessFuncs();
    size_t wrong = 0;
    for (size_t i = 0; i < fx.archivedPaths.size(); ++i) {
        const MxLib::STREAM_HANDLE h = funcs.open(fx.archivedPaths[i].c_str(), 0, 1, 0);
        if (!h) std::abort();
        const size_t n = funcs.read(buffer.data(), 1, buffer.size(), h);
        benchmark::DoNotOptimize(n);
        funcs.close(h);
        if (check && (n != Files()[i].data.size() ||
                      !std::equal(buffer.begin(), buffer.begin() + ptrdiff_t(n), Files()[i].data.begin())))
            ++wrong;
    }
    return wrong;
}
size_t ReadLoose(const Fixture& fx, std::vector<uint8_t>& buffer, bool check = false) {
    size_t wrong = 0;
    for (size_t i = 0; i < fx.loosePaths.size(); ++i) {
        std::FILE* f = std::fopen(fx.loosePaths[i].c_str(), "rb");
        if (!f) std::abort();
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        benchmark::DoNotOptimize(n);
        std::fclose(f);
        if (check && (n != Files()[i].data.size() ||
                      !std::equal(buffer.begin(), buffer.begin() + ptrdiff_t(n), Files()[i].data.begin())))
            ++wrong;
    }
    return wrong;
}
BenchCheck::Outcome FilesRead(size_t wrong, const char* what) {
    return {wrong == 0,
            std::to_string(kFiles - wrong) + " of " + std::to_string(kFiles) + " files " + what + " equal the written"};
}
TARQ_BENCH_CHECK(ArchivedByPath) {
    const Fixture& fx = Setup();
    MxLib::ArchiveDirInit();
    std::vector<uint8_t> buffer(64 * 1024 + 16);
    const size_t wrong = ReadArchived(fx, buffer, true);
    MxLib::ArchiveDirTerm();
    return FilesRead(wrong, "read from the archive");
}
TARQ_BENCH_CHECK(LooseWithFopen) {
    std::vector<uint8_t> buffer(64 * 1024 + 16);
    return FilesRead(ReadLoose(Setup(), buffer, true), "read loose");
}

void ArchivedByPath(benchmark::State& state) {
    const Fixture& fx = Setup();
    MxLib::ArchiveDirInit();
    std::vector<uint8_t> buffer(64 * 1024 + 16);
    for (auto _ : state) ReadArchived(fx, buffer);
    MxLib::ArchiveDirTerm();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFiles));
}
BENCHMARK(ArchivedByPath)->Unit(benchmark::kMillisecond);

// The name lookup alone, every file's path inside the archive: through the name index
// (second argument 1) or by scanning each directory on the way (0), in the folders above
// (first argument 0) or with all 5,000 files in one folder (1).
void ArchiveLookup(benchmark::State& state) {
    Setup();
    TestSupport::ArchiveRecipe recipe;
    std::vector<std::string> inner;
    for (const SmallFile& f : Files()) {
        const std::string p = state.range(0) ? "すべて/" + f.inner.substr(f.inner.rfind('/') + 1) : f.inner;
        inner.push_back(ToCp932(p));
        recipe.files.push_back({inner.back(), {1}});
    }
    TestSupport::Bytes image = TestSupport::BuildArchive(recipe);
    MxLib::MXA_ARCHIVE archive;
    MxLib::ArchiveRecordInit(&archive);
    if (MxLib::ArchiveOpenFromMemory(&archive, image.data(), int64_t(image.size()), 0, 0, nullptr, nullptr) != 0)
        std::abort();
    const auto find = state.range(1) ? MxLib::ArchiveFileEntryFind : MxLib::ArchiveFileEntryFindByScan;
    MxLib::MXA_ENTRY_REF ref;
    for (auto _ : state)
        for (const std::string& p : inner)
            if (!find(&archive, p.c_str(), &ref)) std::abort();
    MxLib::ArchiveClose(&archive);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFiles));
}
BENCHMARK(ArchiveLookup)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

void LooseWithFopen(benchmark::State& state) {
    const Fixture& fx = Setup();
    std::vector<uint8_t> buffer(64 * 1024 + 16);
    for (auto _ : state) ReadLoose(fx, buffer);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFiles));
}
BENCHMARK(LooseWithFopen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!BenchCheck::RunAll()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(Platform::Files().ExecutableDirectory() + "/small_files_bench_data");
    benchmark::Shutdown();
    return 0;
}
