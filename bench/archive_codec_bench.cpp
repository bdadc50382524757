// Decoding the archive codings beside zlib's inflate of the same content, in one run.
// The content is 16 MB of game-like data: text, repeated tiles and some noise.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "mxlib/file/archive_codec.h"
#include "support/archive_codec_writer.h"

namespace {

const std::vector<uint8_t>& Content() {
    static const std::vector<uint8_t> content = [] {
        std::vector<uint8_t> data;
        std::mt19937 random(1);
        std::vector<uint8_t> tile(1024);
        for (auto& b : tile) b = uint8_t(random() & 0x3F);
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

void LzDecodeBench(benchmark::State& state) {
    static const auto coded = TestSupport::LzEncode(Content());
    std::vector<uint8_t> out(Content().size());
    for (auto _ : state) benchmark::DoNotOptimize(MxLib::LzDecode(coded.data(), coded.size(), out.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    state.counters["ratio"] = double(coded.size()) / double(out.size());
}
BENCHMARK(LzDecodeBench)->Unit(benchmark::kMillisecond);

void HuffmanDecodeBench(benchmark::State& state) {
    static const auto coded = TestSupport::HuffmanEncode(Content());
    std::vector<uint8_t> out(Content().size());
    for (auto _ : state) benchmark::DoNotOptimize(MxLib::HuffmanDecode(coded.data(), coded.size(), out.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(HuffmanDecodeBench)->Unit(benchmark::kMillisecond);

void ZlibInflateBench(benchmark::State& state) {
    static const auto coded = [] {
        uLongf size = compressBound(uLong(Content().size()));
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, Content().data(), uLong(Content().size()), 6);
        out.resize(size);
        return out;
    }();
    std::vector<uint8_t> out(Content().size());
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &size, coded.data(), uLong(coded.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    state.counters["ratio"] = double(coded.size()) / double(out.size());
}
BENCHMARK(ZlibInflateBench)->Unit(benchmark::kMillisecond);

// The peer of the Huffman coding: zlib's inflate of a stream with Huffman codes only (no matches).
void ZlibInflateHuffmanOnlyBench(benchmark::State& state) {
    static const auto coded = [] {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY);
        std::vector<uint8_t> out(deflateBound(&z, uLong(Content().size())));
        z.next_in = const_cast<uint8_t*>(Content().data());
        z.avail_in = uInt(Content().size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }();
    std::vector<uint8_t> out(Content().size());
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &size, coded.data(), uLong(coded.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(ZlibInflateHuffmanOnlyBench)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
