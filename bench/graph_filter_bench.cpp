// The graph filters on a 640x480 graph: the Gaussian blur of width 16 beside pixman's
// separable-convolution filter blurring the same picture with a kernel of the same 29 taps,
// and the hue, saturation and brightness filter. Items are pixels.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"

namespace {

constexpr int kFilterWidth = 640, kFilterHeight = 480;
constexpr int kGaussWidth = 16, kGaussStrength = 400;

std::vector<uint32_t> FilterPixels() {
    std::mt19937 rng(7);
    std::vector<uint32_t> pixels(size_t(kFilterWidth) * kFilterHeight);
    for (uint32_t& p : pixels) p = uint32_t(rng()) | 0xFF000000u;
    return pixels;
}

// Graphics on the software renderer with one graph of the picture, for the length of a run.
class FilterGraph {
public:
    FilterGraph() {
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(kFilterWidth, kFilterHeight);
        MxLib::GraphicsStateGet().colorBits = 32;
        MxLib::GraphicsInit();
        MxLib::DrawScreenSet(-2);
        MxLib::BASEIMAGE image{};
        MxLib::BaseImageCreateArgb8(kFilterWidth, kFilterHeight, &image);
        const std::vector<uint32_t> pixels = FilterPixels();
        for (int y = 0; y < kFilterHeight; ++y)
            for (int x = 0; x < kFilterWidth; ++x) {
                const uint32_t p = pixels[size_t(y * kFilterWidth + x)];
                MxLib::BaseImagePixelSet(&image, x, y, int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF), 255);
            }
        handle_ = MxLib::GraphCreateFromBaseImage(&image);
        MxLib::BaseImageRelease(&image);
    }
    ~FilterGraph() {
        MxLib::GraphicsTerminate();
        MxLib::LibSystemStateGet().initialised = 0;
    }
    MxLib::HANDLE_ID handle() const { return handle_; }

private:
    MxLib::HANDLE_ID handle_ = -1;
};

void FilterCount(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kFilterWidth * kFilterHeight);
}

void Filter_Gauss16(benchmark::State& state) {
    const FilterGraph graph;
    for (auto _ : state) {
        MxLib::GraphFilterApply(graph.handle(), MxLib::kFilterGauss, kGaussWidth, kGaussStrength);
        benchmark::ClobberMemory();
    }
    FilterCount(state);
}
BENCHMARK(Filter_Gauss16)->Unit(benchmark::kMillisecond);

// The same kernel as 29 taps: the centre weight, then each pair's weight halved over its two
// pixels on each side.
std::vector<pixman_fixed_t> PeerKernel() {
    const int size = MxLib::GaussWeightTableUpdate(kGaussWidth, float(kGaussStrength) / 100.0f);
    const float* w = MxLib::GaussWeightTableGet().weights;
    const int n = size / 2, taps = 4 * (n - 1) + 1, centre = taps / 2;
    std::vector<double> kernel(size_t(taps), 0.0);
    kernel[size_t(centre)] = w[0];
    for (int k = 1; k < n; ++k)
        for (int d : {2 * k - 1, 2 * k}) {
            kernel[size_t(centre - d)] = w[k] / 2.0;
            kernel[size_t(centre + d)] = w[k] / 2.0;
        }
    std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(taps), pixman_int_to_fixed(taps), 0, 0};
    for (int axis = 0; axis < 2; ++axis)
        for (double v : kernel) params.push_back(pixman_double_to_fixed(v));
    return params;
}

void Pixman_SeparableConvolution29(benchmark::State& state) {
    std::vector<uint32_t> source = FilterPixels(), dest(source.size());
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kFilterWidth, kFilterHeight, source.data(), kFilterWidth * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kFilterWidth, kFilterHeight, dest.data(), kFilterWidth * 4);
    const std::vector<pixman_fixed_t> params = PeerKernel();
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kFilterWidth, kFilterHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    FilterCount(state);
}
BENCHMARK(Pixman_SeparableConvolution29)->Unit(benchmark::kMillisecond);

void Filter_Hsb(benchmark::State& state) {
    const FilterGraph graph;
    for (auto _ : state) {
        MxLib::GraphFilterApply(graph.handle(), MxLib::kFilterHsb, 0, 30, 50, 20);
        benchmark::ClobberMemory();
    }
    FilterCount(state);
}
BENCHMARK(Filter_Hsb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
