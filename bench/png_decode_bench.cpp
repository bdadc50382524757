// The same PNG files decoded by the layer's own decoder and through libpng, side by side.
// The files are written by libpng itself (all filters, level 6) from game-like pictures:
// gradients, flat areas, edges and some noise. Before the timing, both decoders' pictures of
// every file are compared: the same format, size and pixels.
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "mxlib/image/image_loaders.h"

namespace {

// name labels the benchmark and error lines, while colourType and depth go straight to the PNG
// header.
struct PngKind {
    const char* name;
    int colourType;
    int depth;
};

// Index 0-4 is both the benchmark argument (DenseRange(0, 4)) and the check's order.
const PngKind kPngKinds[] = {
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},   {"rgb8", PNG_COLOR_TYPE_RGB, 8},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8},  {"grey1", PNG_COLOR_TYPE_GRAY, 1},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

// The write callback appends each chunk to the vector that was set as the io pointer.
void PngBenchWrite(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The output is memory, so there is nothing to flush.
void PngBenchFlush(png_structp) {}

// The generator's fixed seed 7 makes every call for a kind yield the same bytes, so the check and
// both benchmarks decode identical files.
std::vector<uint8_t> PngBenchFile(const PngKind& kind, int width, int height) {
    std::mt19937 rng(7);
    // Palette and grey files have one sample per pixel.
    const int channels = kind.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : kind.colourType == PNG_COLOR_TYPE_RGB     ? 3
                                                                     : 1;
    // Bits are rounded up to whole bytes. At width 1024, grey1 takes (1024 + 7) / 8 = 128 bytes
    // and rgba16 takes 1024 * 4 * 16 / 8 = 8192.
    const size_t rowBytes = (size_t(width) * channels * kind.depth + 7) / 8;
    std::vector<uint8_t> pixels(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + y * rowBytes;
        for (size_t i = 0; i < rowBytes; ++i) {
            // x is a byte's sample position, and for 16-bit files each byte counts as its own
            // sample.
            const int x = int(i) / channels;
            int v = (x * 3 + y * 2 + int(i % channels) * 40) & 255;
            // Blocks of 37 x 23 bytes and rows are set to 128 on every third diagonal.
            if (((x / 37) + (y / 23)) % 3 == 0) v = 128;             // flat areas
            if ((rng() & 15) == 0) v = (v + int(rng() & 31)) & 255;  // noise
            // Palette indices are kept in 0..63, within the 64 entries written below.
            if (kind.colourType == PNG_COLOR_TYPE_PALETTE) v &= 63;
            // With 1-bit depth, each byte holds four set and four clear pixels, and the pattern
            // flips every 8 bytes (64 pixels) and every 8 rows.
            if (kind.depth == 1) v = ((x / 8 + y / 8) & 1) ? 0xF0 : 0x0F;
            row[i] = uint8_t(v);
        }
    }
    std::vector<uint8_t> file;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = pixels.data() + y * rowBytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back here, and the function returns an empty vector.
    if (setjmp(png_jmpbuf(png))) return {};
    png_set_write_fn(png, &file, PngBenchWrite, PngBenchFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.depth, kind.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[64];
    // The 64 entries are (i * 4, 255 - i * 4, i * 2). They are attached only for the palette kind.
    for (int i = 0; i < 64; ++i) palette[i] = png_color{uint8_t(i * 4), uint8_t(255 - i * 4), uint8_t(i * 2)};
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 64);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

using PngLoader = int (*)(MxLib::DATA_STREAM*, MxLib::BASEIMAGE*, int);

// That is 786,432 pixels per decode, the figure behind MPix/s.
const int kPngWidth = 1024, kPngHeight = 768;

// One decode of `file`; false when the decoder refused it.
bool PngBenchDecodeOnce(const std::vector<uint8_t>& file, PngLoader loader, MxLib::BASEIMAGE& image) {
    MxLib::MEM_STREAM* mem = MxLib::MemStreamOpen(file.data(), uint32_t(file.size()));
    MxLib::DATA_STREAM stream = MxLib::MemDataStream(mem);
    // The image is cleared before the loader runs, so a failed decode leaves no stale fields.
    image = MxLib::BASEIMAGE{};
    const bool ok = loader(&stream, &image, 0) == 0;
    // The stream is closed whether or not the decode worked. The caller releases the image only
    // when it returns true.
    MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem));
    return ok;
}

// Both decoders on every kind of file: the same colour format and palette entries, the same size
// and the same pixel bytes, row by row. The last palette index each reports may differ (the
// line says so): past the file's entries no pixel points.
TARQ_BENCH_CHECK(PngDecodersAgree) {
    // bytes totals the compared pixel bytes across kinds. paletteNote keeps only the last kind
    // whose index differs.
    size_t bytes = 0;
    std::string paletteNote;
    for (const PngKind& kind : kPngKinds) {
        const std::vector<uint8_t> file = PngBenchFile(kind, kPngWidth, kPngHeight);
        MxLib::BASEIMAGE own{}, peer{};
        const bool ownOk = PngBenchDecodeOnce(file, MxLib::PngImageFastLoad, own);
        const bool peerOk = PngBenchDecodeOnce(file, MxLib::PngImageLoad, peer);
        std::string fault;
        if (!ownOk || !peerOk) {
            // When both decoders refuse a file, this reports our decoder.
            fault = ownOk ? "libpng refused it" : "our decoder refused it";
        } else if (own.width != peer.width || own.height != peer.height || own.pitch != peer.pitch) {
            fault = "the sizes differ";
        } else if (std::memcmp(&own.colorFormat, &peer.colorFormat, offsetof(MxLib::COLOR_FORMAT, maxPaletteIndex)) !=
                       0 ||
                   std::memcmp(own.colorFormat.palette, peer.colorFormat.palette,
                               sizeof(own.colorFormat.palette[0]) *
                                   size_t(std::min(own.colorFormat.maxPaletteIndex, peer.colorFormat.maxPaletteIndex) +
                                          1)) != 0) {
            fault = "the colour formats differ";
        } else {
            // A differing last index is only noted, not counted as a fault.
            if (own.colorFormat.maxPaletteIndex != peer.colorFormat.maxPaletteIndex)
                paletteNote = std::string(kind.name) + "'s last palette index: ours " +
                              std::to_string(own.colorFormat.maxPaletteIndex) + " (the file's last entry), libpng's " +
                              std::to_string(peer.colorFormat.maxPaletteIndex);
            // Only the meaningful bytes of each row are compared, not the pitch's padding. A
            // 1024-pixel 1-bit row is 128 bytes.
            const size_t rowBytes = (size_t(own.width) * own.colorFormat.colorBits + 7) / 8;
            // The scan stops at the first row that differs.
            for (int y = 0; y < own.height && fault.empty(); ++y) {
                const size_t at = size_t(y) * size_t(own.pitch);
                if (std::memcmp(static_cast<uint8_t*>(own.pixels) + at, static_cast<uint8_t*>(peer.pixels) + at,
                                rowBytes) != 0)
                    fault = "the pixels differ in row " + std::to_string(y);
            }
            bytes += rowBytes * size_t(own.height);
        }
        if (ownOk) MxLib::BaseImageRelease(&own);
        if (peerOk) MxLib::BaseImageRelease(&peer);
        // The first faulty kind ends the check, after its images are released.
        if (!fault.empty()) return {false, std::string(kind.name) + ": " + fault};
    }
    return {true, "the same format, palette entries, size and " + std::to_string(bytes) +
                      " pixel bytes of 5 kinds of file" +
                      (paletteNote.empty() ? std::string() : " (" + paletteNote + ")")};
}

void PngBenchDecode(benchmark::State& state, int (*loader)(MxLib::DATA_STREAM*, MxLib::BASEIMAGE*, int)) {
    const PngKind& kind = kPngKinds[state.range(0)];
    const int width = kPngWidth, height = kPngHeight;
    // The file is built once, outside the timed loop. Each iteration opens a fresh memory stream
    // so that decoding starts from the first byte.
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
    // kIsRate divides by the elapsed seconds, giving 0.786432 * iterations / seconds.
    state.counters["MPix/s"] =
        benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_PngOwnDecoder(benchmark::State& state) {
    PngBenchDecode(state, MxLib::PngImageFastLoad);
}
void BM_PngLibpng(benchmark::State& state) {
    PngBenchDecode(state, MxLib::PngImageLoad);
}

// Both decoders run over the same five kinds and report in milliseconds.
BENCHMARK(BM_PngOwnDecoder)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

TARQ_BENCH_MAIN();
