// The same PNG files decoded by the layer's own decoder and through libpng, side by side.
// The files are written by libpng itself (all filters, level 6) from game-like pictures:
// gradients, flat areas, edges and some noise.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "mxlib/image/image_loaders.h"

namespace {

struct PngKind {
    const char* name;
    int colourType;
    int depth;
};

const PngKind kPngKinds[] = {
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},   {"rgb8", PNG_COLOR_TYPE_RGB, 8},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8},  {"grey1", PNG_COLOR_TYPE_GRAY, 1},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

void PngBenchWrite(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngBenchFlush(png_structp) {}

std::vector<uint8_t> PngBenchFile(const PngKind& kind, int width, int height) {
    std::mt19937 rng(7);
    const int channels = kind.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : kind.colourType == PNG_COLOR_TYPE_RGB     ? 3
                                                                     : 1;
    const size_t rowBytes = (size_t(width) * channels * kind.depth + 7) / 8;
    std::vector<uint8_t> pixels(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + y * rowBytes;
        for (size_t i = 0; i < rowBytes; ++i) {
            const int x = int(i) / channels;
            int v = (x * 3 + y * 2 + int(i % channels) * 40) & 255;
            if (((x / 37) + (y / 23)) % 3 == 0) v = 128;             // flat areas
            if ((rng() & 15) == 0) v = (v + int(rng() & 31)) & 255;  // noise
            if (kind.colourType == PNG_COLOR_TYPE_PALETTE) v &= 63;
            if (kind.depth == 1) v = ((x / 8 + y / 8) & 1) ? 0xF0 : 0x0F;
            row[i] = uint8_t(v);
        }
    }
    std::vector<uint8_t> file;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = pixels.data() + y * rowBytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return {};
    png_set_write_fn(png, &file, PngBenchWrite, PngBenchFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.depth, kind.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[64];
    for (int i = 0; i < 64; ++i) palette[i] = png_color{uint8_t(i * 4), uint8_t(255 - i * 4), uint8_t(i * 2)};
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 64);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

void PngBenchDecode(benchmark::State& state, int (*loader)(MxLib::DATA_STREAM*, MxLib::BASEIMAGE*, int)) {
    const PngKind& kind = kPngKinds[state.range(0)];
    const int width = 1024, height = 768;
    const std::vector<uint8_t> file = PngBenchFile(kind, width, height);
    state.SetLabel(kind.name);
    for (auto _ : state) {
        MxLib::MEM_STREAM* mem = MxLib::MemStreamOpen(file.data(), uint32_t(file.size()));
        MxLib::DATA_STREAM stream = MxLib::MemDataStream(mem);
        MxLib::BASEIMAGE image{};
        if (loader(&stream, &image, 0) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels);
        MxLib::BaseImageRelease(&image);
        MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem));
    }
    state.counters["MPix/s"] =
        benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_PngOwnDecoder(benchmark::State& state) {
    PngBenchDecode(state, MxLib::PngImageFastLoad);
}
void BM_PngLibpng(benchmark::State& state) {
    PngBenchDecode(state, MxLib::PngImageLoad);
}

BENCHMARK(BM_PngOwnDecoder)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
