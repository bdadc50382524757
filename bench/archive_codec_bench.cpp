// Decoding the archive codings beside zlib's inflate of the same content, in one run.
// The content is 16 MB of game-like data: text, repeated tiles and some noise. Every decoder's
// output is compared with the content once before the timing.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "mxlib/file/archive_codec.h"
#include "support/archive_codec_writer.h"

namespace {

// Built once, on the first call, from a generator seeded with 1, the same way archive_bench builds
// its entries, but as one buffer of 16 MiB (16u << 20 = 16,777,216 bytes).
const std::vector<uint8_t>& Content() {
    static const std::vector<uint8_t> content = [] {
        std::vector<uint8_t> data;
        std::mt19937 random(1);
        std::vector<uint8_t> tile(1024);
        for (auto& b : tile) b = uint8_t(random() & 0x3F);
        // Appends until the content holds at least 16 MiB, then trims the overshoot. The content
        // is therefore exactly 16,777,216 bytes, the count SameAsContent expects every decoder to
        // write.
        while (data.size() < (16u << 20)) {
            const std::string line = "Event " + std::to_string(random() % 500) + ": show message and wait\r\n";
            data.insert(data.end(), line.begin(), line.end());
            if (random() % 8 == 0) data.insert(data.end(), tile.begin(), tile.end());
            if (random() % 16 == 0)
                for (int i = 0; i < 64; ++i) data.push_back(uint8_t(random()));
        }
        data.resize(16u << 20);
        return data;
    }();
    return content;
}

// Each coding is made once from the content and kept for the run, so the checks and the timed
// loops decode the same bytes.
const std::vector<uint8_t>& LzCoded() {
    static const auto coded = TestSupport::LzEncode(Content());
    return coded;
}
const std::vector<uint8_t>& HuffmanCoded() {
    static const auto coded = TestSupport::HuffmanEncode(Content());
    return coded;
}

// A deflate stream of the content: zlib-wrapped (with its adler32, which inflate checks) or raw.
std::vector<uint8_t> Deflated(int strategy, bool raw) {
    // Level 6 and memory level 8. Window bits of -15 give a raw stream without zlib's header or
    // adler32, and 15 gives the wrapped form. The output is sized with deflateBound, so a single
    // Z_FINISH call must finish the stream; any other result ends the program.
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, raw ? -15 : 15, 8, strategy) != Z_OK) std::abort();
    std::vector<uint8_t> out(deflateBound(&z, uLong(Content().size())));
    z.next_in = const_cast<uint8_t*>(Content().data());
    z.avail_in = uInt(Content().size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    // total_out trims the buffer to the bytes deflate wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
const std::vector<uint8_t>& ZlibCoded() {
    static const auto coded = Deflated(Z_DEFAULT_STRATEGY, false);
    return coded;
}
const std::vector<uint8_t>& RawHuffmanCoded() {
    static const auto coded = Deflated(Z_HUFFMAN_ONLY, true);
    return coded;
}

// Raw inflate into `out`, the stream kept between calls; the bytes written.
struct RawInflater {
    z_stream z{};
    // Window bits of -15 match the raw streams that Deflated makes when raw is set.
    RawInflater() {
        if (inflateInit2(&z, -15) != Z_OK) std::abort();
    }
    ~RawInflater() { inflateEnd(&z); }
    size_t Run(const std::vector<uint8_t>& coded, std::vector<uint8_t>& out) {
        // Each run starts a new stream on the state set up once in the constructor, so
        // inflateInit2's setup is not repeated per run.
        inflateReset(&z);
        z.next_in = const_cast<uint8_t*>(coded.data());
        z.avail_in = uInt(coded.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // A stream that does not end within the output returns 0, which SameAsContent reports as a
        // wrong byte count.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) return 0;
        return size_t(z.total_out);
    }
};

BenchCheck::Outcome SameAsContent(const std::vector<uint8_t>& out, int64_t written, const char* what) {
    // The byte count is checked first; only a full 16 MiB is then compared byte by byte.
    if (written != int64_t(Content().size()))
        return {false, std::string(what) + " wrote " + std::to_string(written) + " bytes"};
    return BenchCheck::Bytes(out.data(), Content().data(), out.size(), what);
}
TARQ_BENCH_CHECK(LzDecode) {
    std::vector<uint8_t> out(Content().size());
    return SameAsContent(out, MxLib::LzDecode(LzCoded().data(), LzCoded().size(), out.data()), "LZ decode");
}
TARQ_BENCH_CHECK(HuffmanDecode) {
    std::vector<uint8_t> out(Content().size());
    return SameAsContent(out, MxLib::HuffmanDecode(HuffmanCoded().data(), HuffmanCoded().size(), out.data()),
                         "Huffman decode");
}
TARQ_BENCH_CHECK(ZlibInflate) {
    std::vector<uint8_t> out(Content().size());
    // uncompress takes the capacity in size and returns the bytes written in it.
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, ZlibCoded().data(), uLong(ZlibCoded().size())) != Z_OK)
        return {false, "zlib inflate failed"};
    return SameAsContent(out, int64_t(size), "zlib inflate");
}
TARQ_BENCH_CHECK(RawInflateHuffmanOnly) {
    std::vector<uint8_t> out(Content().size());
    RawInflater inflater;
    return SameAsContent(out, int64_t(inflater.Run(RawHuffmanCoded(), out)), "raw inflate, Huffman codes only");
}

void LzDecodeBench(benchmark::State& state) {
    const auto& coded = LzCoded();
    std::vector<uint8_t> out(Content().size());
    // Every iteration reuses the output buffer. The returned count goes to DoNotOptimize so the
    // decode is kept.
    for (auto _ : state) benchmark::DoNotOptimize(MxLib::LzDecode(coded.data(), coded.size(), out.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    // Coded bytes over the 16 MiB of content; 0.25 would mean a quarter of the size.
    state.counters["ratio"] = double(coded.size()) / double(out.size());
}
BENCHMARK(LzDecodeBench)->Unit(benchmark::kMillisecond);

void HuffmanDecodeBench(benchmark::State& state) {
    const auto& coded = HuffmanCoded();
    std::vector<uint8_t> out(Content().size());
    for (auto _ : state) benchmark::DoNotOptimize(MxLib::HuffmanDecode(coded.data(), coded.size(), out.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(HuffmanDecodeBench)->Unit(benchmark::kMillisecond);

// The LZ coding's peer: zlib's inflate (it checks the stream's adler32 too).
void ZlibInflateBench(benchmark::State& state) {
    const auto& coded = ZlibCoded();
    std::vector<uint8_t> out(Content().size());
    for (auto _ : state) {
        // Reset every iteration because uncompress overwrites it with the bytes written.
        uLongf size = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &size, coded.data(), uLong(coded.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    state.counters["ratio"] = double(coded.size()) / double(out.size());
}
BENCHMARK(ZlibInflateBench)->Unit(benchmark::kMillisecond);

// The peer of the Huffman coding: zlib's raw inflate (no adler32: the archive's coding checks
// nothing either) of a stream with Huffman codes only (no matches).
void ZlibInflateHuffmanOnlyBench(benchmark::State& state) {
    const auto& coded = RawHuffmanCoded();
    std::vector<uint8_t> out(Content().size());
    // Created outside the timed loop, so each iteration pays only for the reset and the inflate.
    RawInflater inflater;
    for (auto _ : state) benchmark::DoNotOptimize(inflater.Run(coded, out));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(ZlibInflateHuffmanOnlyBench)->Unit(benchmark::kMillisecond);

}  // namespace

TARQ_BENCH_MAIN();
