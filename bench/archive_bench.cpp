// Reading every entry of a 64 MB archive (plain and keyed, or LZ-coded) beside a plain
// memory copy of the same bytes and zlib inflating the same content, in one run. Before the
// timing, every entry each side reads is compared with the content.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "mxlib/file/archive.h"
#include "mxlib/file/archive_stream.h"
#include "mxlib/file/platform_file.h"
#include "platform/services.h"
#include "support/archive_writer.h"

namespace {

// Sixty-four entries of 1 MiB (1 << 20 = 1,048,576 bytes) each, so every pass over an archive
// reads 64 MiB, the figure each benchmark reports through SetBytesProcessed.
constexpr size_t kEntries = 64;
constexpr size_t kEntryBytes = 1u << 20;

// Game-like content: text lines, repeated tiles and some noise.
const std::vector<TestSupport::Bytes>& Contents() {
    // Built once, on the first call. The fixed seed of 1 gives the same bytes in every run, so
    // both archives, the zlib entries and every check see identical content. Tile bytes are masked
    // to 0..63.
    static const auto contents = [] {
        std::vector<TestSupport::Bytes> out;
        std::mt19937 random(1);
        std::vector<uint8_t> tile(1024);
        for (auto& b : tile) b = uint8_t(random() & 0x3F);
        for (size_t e = 0; e < kEntries; ++e) {
            TestSupport::Bytes data;
            // Lines, tiles and noise are appended until the entry holds at least 1 MiB, and the
            // resize below cuts the overshoot. Every entry is therefore exactly kEntryBytes long,
            // which ReadEvery's size check expects; one generator carries on from entry to entry.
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

// Each entry is stored as Data/eN.bin with the key string benchkey. ReadEvery opens the same names
// and both openers pass the same key, so these must change together.
TestSupport::Bytes Build(TestSupport::ArchiveCoding coding) {
    TestSupport::ArchiveRecipe recipe;
    recipe.keyMode = TestSupport::ArchiveKeyMode::KeyString;
    recipe.keyString = "benchkey";
    for (size_t e = 0; e < kEntries; ++e)
        recipe.files.push_back({"Data/e" + std::to_string(e) + ".bin", Contents()[e], coding});
    return TestSupport::BuildArchive(recipe);
}

// Built on first use and kept for the run; the memory and file benchmarks both read this one
// image.
const TestSupport::Bytes& PlainArchive() {
    static const auto a = Build(TestSupport::ArchiveCoding::Plain);
    return a;
}
const TestSupport::Bytes& LzArchive() {
    static const auto a = Build(TestSupport::ArchiveCoding::Lz);
    return a;
}

// Reads every entry into `out`; with `check`, the entries that came out other than the content.
size_t ReadEvery(MxLib::MXA_ARCHIVE* archive, std::vector<uint8_t>& out, bool check = false) {
    size_t wrong = 0;
    // Each entry gets one open, one read of up to out.size() bytes into the shared buffer, and one
    // close. An entry that fails to open ends the program instead of counting as wrong.
    for (size_t e = 0; e < kEntries; ++e) {
        MxLib::MXA_STREAM s;
        const std::string path = "Data/e" + std::to_string(e) + ".bin";
        if (MxLib::ArchiveStreamOpen(&s, archive, path.c_str(), 0) != 0) std::abort();
        const size_t n = MxLib::ArchiveStreamRead(&s, out.data(), out.size());
        // Keeps the read's result live, so the timed loop, which ignores it, cannot drop the read.
        benchmark::DoNotOptimize(n);
        MxLib::ArchiveStreamClose(&s);
        if (check && (n != kEntryBytes || out != Contents()[e])) ++wrong;
    }
    return wrong;
}

// The sides agree only when no entry was wrong; with two wrong entries the line reads "62 of 64
// entries ... equal the content".
BenchCheck::Outcome EntriesRead(size_t wrong, const char* what) {
    return {wrong == 0, std::to_string(kEntries - wrong) + " of " + std::to_string(kEntries) + " entries " + what +
                            " equal the content"};
}

// Keys stay in the image and every read removes them from its own copy.
struct MemoryArchive {
    // The archive is opened over this copy's bytes, so the image must outlive it. The destructor
    // closes the archive first, and the image, declared earlier, is destroyed after that.
    TestSupport::Bytes image;
    MxLib::MXA_ARCHIVE archive;
    // Keys kept in the image (plain entries) or removed at load (LZ entries decode whole at open).
    MemoryArchive(const TestSupport::Bytes& from, bool removeKeys) : image(from) {
        MxLib::ArchiveRecordInit(&archive);
        // The fourth and fifth arguments are always opposites, chosen by removeKeys. Any non-zero
        // result ends the program, so no benchmark times an archive that failed to open.
        if (MxLib::ArchiveOpenFromMemory(&archive, image.data(), int64_t(image.size()), removeKeys ? 1 : 0,
                                         removeKeys ? 0 : 1, "benchkey", nullptr) != 0)
            std::abort();
    }
    ~MemoryArchive() { MxLib::ArchiveClose(&archive); }
};

TARQ_BENCH_CHECK(KeyedPlainKeepKeyed) {
    MemoryArchive a(PlainArchive(), false);
    std::vector<uint8_t> out(kEntryBytes);
    return EntriesRead(ReadEvery(&a.archive, out, true), "read from memory, keys kept in the image,");
}
// Opened once outside the timed loop, so each iteration times only the 64 entry reads.
void KeyedPlainKeepKeyed(benchmark::State& state) {
    MemoryArchive a(PlainArchive(), false);
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) ReadEvery(&a.archive, out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
}
BENCHMARK(KeyedPlainKeepKeyed)->Unit(benchmark::kMillisecond);

// Read from the archive file, removing the key on the way; with the SSE2 form of the key
// XOR forced when the argument is 1.
struct FileArchive {
    // Default member initializers run before the constructor body, so this captures the services
    // installed before the native ones; the destructor puts them back.
    Platform::Services previous = Platform::Installed();
    std::string path;
    MxLib::MXA_ARCHIVE archive;
    explicit FileArchive(bool wide) {
        // Set before the archive opens. Wide false is the case that the check and the benchmark's
        // argument 1 call the SSE2 key form.
        MxLib::ArchiveKeyXorWideUse(wide);
        Platform::Install(Platform::NativeServices());
        path = Platform::Files().ExecutableDirectory() + "/archive_bench.tarq";
        {
            // The enclosing block ends the writer's handle before the archive opens the same path.
            auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
            file->Write(PlainArchive().data(), int64_t(PlainArchive().size()));
        }
        MxLib::ArchiveRecordInit(&archive);
        // The opener takes a UTF-16 path, so the UTF-8 path is converted first.
        const std::u16string widePath = MxLib::Utf8PathToWide(path);
        if (MxLib::ArchiveOpenFromFile(&archive, widePath.c_str(), "benchkey") != 0) std::abort();
    }
    // Closes the archive before deleting its file, then restores the earlier services and sets the
    // wide key form back on, whatever the constructor chose.
    ~FileArchive() {
        MxLib::ArchiveClose(&archive);
        Platform::Files().RemoveFile(path);
        Platform::Install(previous);
        MxLib::ArchiveKeyXorWideUse(true);
    }
};
TARQ_BENCH_CHECK(KeyedPlainFromFile) {
    FileArchive a(true);
    std::vector<uint8_t> out(kEntryBytes);
    return EntriesRead(ReadEvery(&a.archive, out, true), "read from the file");
}
TARQ_BENCH_CHECK(KeyedPlainFromFileSse2) {
    FileArchive a(false);
    std::vector<uint8_t> out(kEntryBytes);
    return EntriesRead(ReadEvery(&a.archive, out, true), "read from the file, SSE2 key form,");
}
void KeyedPlainFromFile(benchmark::State& state) {
    // Argument 0 runs the wide key form and argument 1 the SSE2 form, matching the two checks
    // above.
    FileArchive a(state.range(0) == 0);
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) ReadEvery(&a.archive, out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
}
BENCHMARK(KeyedPlainFromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer of the plain reads: memcpy of each entry's content out of one block holding them all.
const std::vector<uint8_t>& ContentBlock() {
    // All 64 entries end to end, 64 MiB in all. Entry e starts at byte e * kEntryBytes; for
    // example, entry 3 starts at byte 3,145,728.
    static const auto block = [] {
        std::vector<uint8_t> all;
        for (const auto& c : Contents()) all.insert(all.end(), c.begin(), c.end());
        return all;
    }();
    return block;
}
size_t CopyEvery(std::vector<uint8_t>& out, bool check = false) {
    size_t wrong = 0;
    for (size_t e = 0; e < kEntries; ++e) {
        // A full 1 MiB copy per entry into the buffer the archive reads also fill. Passing the
        // pointer to DoNotOptimize keeps the copy from being removed.
        std::memcpy(out.data(), ContentBlock().data() + e * kEntryBytes, kEntryBytes);
        benchmark::DoNotOptimize(out.data());
        if (check && out != Contents()[e]) ++wrong;
    }
    return wrong;
}
TARQ_BENCH_CHECK(MemoryCopy) {
    std::vector<uint8_t> out(kEntryBytes);
    return EntriesRead(CopyEvery(out, true), "copied");
}
void MemoryCopy(benchmark::State& state) {
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) CopyEvery(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
}
BENCHMARK(MemoryCopy)->Unit(benchmark::kMillisecond);

// LZ-coded entries decode whole at open; keys were removed from the image at load.
TARQ_BENCH_CHECK(LzEntries) {
    MemoryArchive a(LzArchive(), true);
    std::vector<uint8_t> out(kEntryBytes);
    return EntriesRead(ReadEvery(&a.archive, out, true), "LZ-coded, read from memory,");
}
void LzEntries(benchmark::State& state) {
    MemoryArchive a(LzArchive(), true);
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) ReadEvery(&a.archive, out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
    // The whole LZ archive image's size divided by the 64 MiB of content it holds.
    state.counters["ratio"] = double(a.image.size()) / double(kEntries * kEntryBytes);
}
BENCHMARK(LzEntries)->Unit(benchmark::kMillisecond);

const std::vector<std::vector<uint8_t>>& ZlibEntries() {
    // Each entry is deflated on its own at level 6, once. compressBound gives the largest possible
    // output, compress2 lowers size to the bytes written, and the resize trims the rest.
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
    return coded;
}
size_t InflateEvery(std::vector<uint8_t>& out, bool check = false) {
    size_t wrong = 0, e = 0;
    for (const auto& c : ZlibEntries()) {
        // uncompress replaces size with the bytes written, so it is reset to the buffer's capacity
        // before every entry. e walks the content in step with the range loop.
        uLongf size = uLongf(out.size());
        const int rc = uncompress(out.data(), &size, c.data(), uLong(c.size()));
        benchmark::DoNotOptimize(rc);
        // rc is examined only in the check pass; the timed loop ignores it.
        if (check && (rc != Z_OK || size != kEntryBytes || out != Contents()[e])) ++wrong;
        ++e;
    }
    return wrong;
}
TARQ_BENCH_CHECK(ZlibInflateEntries) {
    std::vector<uint8_t> out(kEntryBytes);
    return EntriesRead(InflateEvery(out, true), "inflated by zlib");
}
void ZlibInflateEntries(benchmark::State& state) {
    std::vector<uint8_t> out(kEntryBytes);
    size_t total = 0;
    // Summed before the timed loop, so computing the ratio costs nothing inside it.
    for (const auto& c : ZlibEntries()) total += c.size();
    for (auto _ : state) InflateEvery(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries * kEntryBytes));
    state.counters["ratio"] = double(total) / double(kEntries * kEntryBytes);
}
BENCHMARK(ZlibInflateEntries)->Unit(benchmark::kMillisecond);

}  // namespace

TARQ_BENCH_MAIN();
