// Reading every entry of a 64 MB archive (plain and keyed, or LZ-coded) beside a plain
// memory copy of the same bytes and zlib inflating the same content, in one run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mxlib/file/archive.h"
#include "mxlib/file/archive_stream.h"
#include "mxlib/file/platform_file.h"
#include "platform/services.h"
#include "support/archive_writer.h"

namespace {

constexpr size_t kEntries = 64;
constexpr size_t kEntryBytes = 1u << 20;

// Game-like content: text lines, repeated tiles and some noise.
const std::vector<TestSupport::Bytes>& Contents() {
    static const auto contents = [] {
        std::vector<TestSupport::Bytes> out;
        std::mt19937 random(1);
        std::vector<uint8_t> tile(1024);
        for (auto& b : tile) b = uint8_t(random() & 0x3F);
        for (size_t e = 0; e < kEntries; ++e) {
            TestSupport::Bytes data;
            while (data.size() < kEntryBytes) {
                const std::string line = "Event " + std::to_string(random() % 500) + ": show message and wait\r\n";
                data.insert(data.end(), line.begin(), line.end());
                if (random() % 8 == 0) data.insert(data.end(), tile.begin(), tile.end());
                if (random() % 16 == 0)
                    for (int i = 0; i < 64; ++i) data.push_back(uint8_t(random()));
            }
            data.resize(kEntryBytes);
            out.push_back(std::move(data));
        }
        return out;
    }();
    return contents;
}

TestSupport::Bytes Build(TestSupport::ArchiveCoding coding) {
    TestSupport::ArchiveRecipe recipe;
    recipe.keyMode = TestSupport::ArchiveKeyMode::KeyString;
    recipe.keyString = "benchkey";
    for (size_t e = 0; e < kEntries; ++e)
        recipe.files.push_back({"Data/e" + std::to_string(e) + ".bin", Contents()[e], coding});
    return TestSupport::BuildArchive(recipe);
}

const TestSupport::Bytes& PlainArchive() {
    static const auto a = Build(TestSupport::ArchiveCoding::Plain);
    return a;
}
const TestSupport::Bytes& LzArchive() {
    static const auto a = Build(TestSupport::ArchiveCoding::Lz);
    return a;
}

void ReadEvery(MxLib::MXA_ARCHIVE* archive, std::vector<uint8_t>& out) {
    for (size_t e = 0; e < kEntries; ++e) {
        MxLib::MXA_STREAM s;
        const std::string path = "Data/e" + std::to_string(e) + ".bin";
        if (MxLib::ArchiveStreamOpen(&s, archive, path.c_str(), 0) != 0) std::abort();
        benchmark::DoNotOptimize(MxLib::ArchiveStreamRead(&s, out.data(), out.size()));
        MxLib::ArchiveStreamClose(&s);
    }
}

// Keys stay in the image and every read removes them from its own copy.
void KeyedPlainKeepKeyed(benchmark::State& state) {
    auto image = PlainArchive();
    MxLib::MXA_ARCHIVE archive;
    MxLib::ArchiveRecordInit(&archive);
    MxLib::ArchiveOpenFromMemory(&archive, image.data(), int64_t(image.size()), 0, 1, "benchkey", nullptr);
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) ReadEvery(&archive, out);
    MxLib::ArchiveClose(&archive);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
}
BENCHMARK(KeyedPlainKeepKeyed)->Unit(benchmark::kMillisecond);

// Read from the archive file, removing the key on the way; with the SSE2 form of the key
// XOR forced when the argument is 1.
void KeyedPlainFromFile(benchmark::State& state) {
    MxLib::ArchiveKeyXorWideUse(state.range(0) == 0);
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    const std::string path = Platform::Files().ExecutableDirectory() + "/archive_bench.tarq";
    {
        auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
        file->Write(PlainArchive().data(), int64_t(PlainArchive().size()));
    }
    MxLib::MXA_ARCHIVE archive;
    MxLib::ArchiveRecordInit(&archive);
    const std::u16string wide = MxLib::Utf8PathToWide(path);
    MxLib::ArchiveOpenFromFile(&archive, wide.c_str(), "benchkey");
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) ReadEvery(&archive, out);
    MxLib::ArchiveClose(&archive);
    Platform::Files().RemoveFile(path);
    Platform::Install(previous);
    MxLib::ArchiveKeyXorWideUse(true);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
}
BENCHMARK(KeyedPlainFromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void MemoryCopy(benchmark::State& state) {
    const auto& image = PlainArchive();
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state)
        for (size_t e = 0; e < kEntries; ++e) {
            std::memcpy(out.data(), image.data() + 64 + e * kEntryBytes, kEntryBytes);
            benchmark::DoNotOptimize(out.data());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
}
BENCHMARK(MemoryCopy)->Unit(benchmark::kMillisecond);

// LZ-coded entries decode whole at open; keys were removed from the image at load.
void LzEntries(benchmark::State& state) {
    auto image = LzArchive();
    MxLib::MXA_ARCHIVE archive;
    MxLib::ArchiveRecordInit(&archive);
    MxLib::ArchiveOpenFromMemory(&archive, image.data(), int64_t(image.size()), 1, 0, "benchkey", nullptr);
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) ReadEvery(&archive, out);
    MxLib::ArchiveClose(&archive);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
    state.counters["ratio"] = double(image.size()) / double(kEntries * kEntryBytes);
}
BENCHMARK(LzEntries)->Unit(benchmark::kMillisecond);

void ZlibInflateEntries(benchmark::State& state) {
    static const auto coded = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& content : Contents()) {
            uLongf size = compressBound(uLong(content.size()));
            std::vector<uint8_t> c(size);
            compress2(c.data(), &size, content.data(), uLong(content.size()), 6);
            c.resize(size);
            out.push_back(std::move(c));
        }
        return out;
    }();
    std::vector<uint8_t> out(kEntryBytes);
    size_t total = 0;
    for (const auto& c : coded) total += c.size();
    for (auto _ : state)
        for (const auto& c : coded) {
            uLongf size = uLongf(out.size());
            benchmark::DoNotOptimize(uncompress(out.data(), &size, c.data(), uLong(c.size())));
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
    state.counters["ratio"] = double(total) / double(kEntries * kEntryBytes);
}
BENCHMARK(ZlibInflateEntries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
