// The graph filters on a 640x480 graph: the Gaussian blur of width 16 beside pixman's
// separable-convolution filter blurring the same picture with a kernel of the same 29 taps
// (rows, then columns, as ours), and the hue, saturation and brightness filter (no peer). Items are pixels. Before the
// timing, the blur and its peer run once on the same picture and the results are compared.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "bench_check.h"
#include "graph_pixels.h"
#include "soft_front_end.h"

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
        SoftFrontEndStart(kFilterWidth, kFilterHeight);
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
    // The graph's pixels as 0xAARRGGBB.
    std::vector<uint32_t> Pixels() const { return GraphPixels(handle_, kFilterWidth, kFilterHeight); }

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

// The same kernel as 29 taps along one axis (a 29 x 1 or 1 x 29 filter): the centre weight, then
// each pair's weight halved over its two pixels on each side.
std::vector<pixman_fixed_t> PeerKernel(bool columns) {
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
    const pixman_fixed_t one = pixman_int_to_fixed(1), many = pixman_int_to_fixed(taps);
    std::vector<pixman_fixed_t> params = {columns ? one : many, columns ? many : one, 0, 0};
    if (columns) params.push_back(one);
    for (double v : kernel) params.push_back(pixman_double_to_fixed(v));
    if (!columns) params.push_back(one);
    return params;
}

// pixman's side, on its fastest path for a separable kernel: one composite through the row
// kernel into a work picture, one through the column kernel into the result (a single 29 x 29
// filter costs pixman all 841 taps per pixel). The edge pixels are repeated, as ours.
class PeerBlur {
public:
    PeerBlur()
        : source_(FilterPixels()),
          work_(source_.size()),
          dest_(source_.size()),
          rows_(PeerKernel(false)),
          columns_(PeerKernel(true)) {
        src_ = Image(source_, rows_);
        mid_ = Image(work_, columns_);
        dst_ = Image(dest_, {});
    }
    ~PeerBlur() {
        pixman_image_unref(src_);
        pixman_image_unref(mid_);
        pixman_image_unref(dst_);
    }
    PeerBlur(const PeerBlur&) = delete;
    PeerBlur& operator=(const PeerBlur&) = delete;
    void Run() {
        pixman_image_composite32(PIXMAN_OP_SRC, src_, nullptr, mid_, 0, 0, 0, 0, 0, 0, kFilterWidth, kFilterHeight);
        pixman_image_composite32(PIXMAN_OP_SRC, mid_, nullptr, dst_, 0, 0, 0, 0, 0, 0, kFilterWidth, kFilterHeight);
    }
    const std::vector<uint32_t>& Pixels() const { return dest_; }

private:
    static pixman_image_t* Image(std::vector<uint32_t>& pixels, const std::vector<pixman_fixed_t>& filter) {
        pixman_image_t* image =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, kFilterWidth, kFilterHeight, pixels.data(), kFilterWidth * 4);
        if (!filter.empty()) {
            pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, filter.data(), int(filter.size()));
            pixman_image_set_repeat(image, PIXMAN_REPEAT_PAD);
        }
        return image;
    }
    std::vector<uint32_t> source_, work_, dest_;
    std::vector<pixman_fixed_t> rows_, columns_;
    pixman_image_t* src_ = nullptr;
    pixman_image_t* mid_ = nullptr;
    pixman_image_t* dst_ = nullptr;
};

TARQ_BENCH_CHECK(Gauss16) {
    std::vector<uint32_t> ours;
    {
        const FilterGraph graph;
        MxLib::GraphFilterApply(graph.handle(), MxLib::kFilterGauss, kGaussWidth, kGaussStrength);
        ours = graph.Pixels();
    }
    PeerBlur peer;
    peer.Run();
    if (ours.size() != peer.Pixels().size()) return {false, "the blurred graph could not be read"};
    // Both blur rows, then columns, through 8-bit pictures; ours truncates its 16.16 weights and
    // floors after each pass where pixman rounds. So ours may only be lower, by at most 2.
    const uint32_t* theirs = peer.Pixels().data();
    size_t above = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if ((ours[i] >> shift & 0xFF) > (theirs[i] >> shift & 0xFF)) ++above;
    BenchCheck::Outcome outcome =
        BenchCheck::Rgb(ours.data(), theirs, ours.size(), 2,
                        "ours truncates its weights and floors each pass, pixman rounds: ours up to 2 steps lower, "
                        "never higher; " +
                            std::to_string(above) + " channels higher");
    outcome.same = outcome.same && above == 0;
    return outcome;
}

void Pixman_Convolution29RowsThenColumns(benchmark::State& state) {
    PeerBlur peer;
    for (auto _ : state) {
        peer.Run();
        benchmark::ClobberMemory();
    }
    FilterCount(state);
}
BENCHMARK(Pixman_Convolution29RowsThenColumns)->Unit(benchmark::kMillisecond);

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

TARQ_BENCH_MAIN();
