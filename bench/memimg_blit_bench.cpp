// The software renderer's blits and fills on a 640x480 screen, beside pixman doing the same work
// in the same run. Items are destination pixels, so items_per_second is pixels per second.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_rows.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace {

constexpr int kBenchWidth = 640, kBenchHeight = 480;

// One image in both worlds: a MEMIMG over the pixels and a pixman image over the same pixels.
struct BenchSurface {
    std::vector<uint32_t> pixels;
    MxLib::MEMIMG image{};
    pixman_image_t* peer = nullptr;
    BenchSurface(int width, int height, bool alpha, uint32_t seed) : pixels(size_t(width) * size_t(height)) {
        std::mt19937 rng(seed);
        for (uint32_t& p : pixels) {
            p = uint32_t(rng());
            if (alpha) {
                // Premultiplied, so pixman reads the same picture; alpha spread over its range.
                uint32_t a = p >> 24, r = (p >> 16 & 0xFF) * a / 255, g = (p >> 8 & 0xFF) * a / 255,
                         b = (p & 0xFF) * a / 255;
                p = a << 24 | r << 16 | g << 8 | b;
            }
        }
        MxLib::MemImgInit(&image, width, height, width * 4, 0, 1, 0, alpha ? 1 : 0, 0, pixels.data());
        peer = pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, width, height, pixels.data(),
                                        width * 4);
    }
    ~BenchSurface() {
        pixman_image_unref(peer);
        MxLib::MemImgTerminate(&image);
    }
};

void BenchState(int mode, int param) {
    static const int tablesBuilt = MxLib::MemImgTablesInit();
    (void)tablesBuilt;
    MxLib::MX_RECT area = {0, 0, kBenchWidth, kBenchHeight};
    MxLib::MemImgDrawAreaSet(&area);
    MxLib::MemImgBlendModeSet(mode, param);
    MxLib::MemImgDrawBrightSet(0xFFFFFFFFu);
}

void BenchCount(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

void MemImg_OpaqueCopy(benchmark::State& state) {
    BenchSurface src(kBenchWidth, kBenchHeight, false, 1), dst(kBenchWidth, kBenchHeight, false, 2);
    BenchState(0, 255);
    for (auto _ : state) {
        MxLib::MemImgBlit(&dst.image, &src.image, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(MemImg_OpaqueCopy);

void Pixman_OpaqueCopy(benchmark::State& state) {
    BenchSurface src(kBenchWidth, kBenchHeight, false, 1), dst(kBenchWidth, kBenchHeight, false, 2);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src.peer, nullptr, dst.peer, 0, 0, 0, 0, 0, 0, kBenchWidth,
                                 kBenchHeight);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(Pixman_OpaqueCopy);

// The row kernels' form for one benchmark (argument: 1 SSE2, the shipped player's floor; 2 the
// widest the processor has), put back after.
struct BenchRowForm {
    MxLib::memimg_rows::RowForm was = MxLib::memimg_rows::RowFormInUse();
    explicit BenchRowForm(int64_t form) {
        if (form == 1) MxLib::memimg_rows::RowFormUse(MxLib::memimg_rows::RowForm::Sse2);
    }
    ~BenchRowForm() { MxLib::memimg_rows::RowFormUse(was); }
};

void MemImg_AlphaBlend(benchmark::State& state) {
    BenchSurface src(kBenchWidth, kBenchHeight, true, 3), dst(kBenchWidth, kBenchHeight, false, 4);
    BenchState(0, 255);
    const BenchRowForm form(state.range(0));
    for (auto _ : state) {
        MxLib::MemImgBlit(&dst.image, &src.image, 0, 0, 1, nullptr);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(MemImg_AlphaBlend)->ArgName("form")->Arg(2)->Arg(1);

void Pixman_AlphaBlend(benchmark::State& state) {
    BenchSurface src(kBenchWidth, kBenchHeight, true, 3), dst(kBenchWidth, kBenchHeight, false, 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src.peer, nullptr, dst.peer, 0, 0, 0, 0, 0, 0, kBenchWidth,
                                 kBenchHeight);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(Pixman_AlphaBlend);

// An alpha sprite at opacity 200 (blend mode 1), 48 x 48 and 480 x 480; the peer is OVER through
// a constant mask of the same opacity. Items are the sprite's pixels.
void MemImg_Opacity(benchmark::State& state) {
    const int side = int(state.range(0));
    BenchSurface src(side, side, true, 11), dst(kBenchWidth, kBenchHeight, false, 12);
    BenchState(1, 200);
    const BenchRowForm form(state.range(1));
    for (auto _ : state) {
        MxLib::MemImgBlit(&dst.image, &src.image, 17, 9, 1, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(MemImg_Opacity)->ArgNames({"side", "form"})->Args({48, 2})->Args({480, 2})->Args({48, 1})->Args({480, 1});

void Pixman_Opacity(benchmark::State& state) {
    const int side = int(state.range(0));
    BenchSurface src(side, side, true, 11), dst(kBenchWidth, kBenchHeight, false, 12);
    const pixman_color_t opacity = {0, 0, 0, 200 * 257};
    pixman_image_t* mask = pixman_image_create_solid_fill(&opacity);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src.peer, mask, dst.peer, 0, 0, 0, 0, 17, 9, side, side);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(Pixman_Opacity)->Arg(48)->Arg(480);

// The same sprite stretched to 1.5 times its size at opacity 200 beside pixman's nearest scale.
void MemImg_OpacityStretch(benchmark::State& state) {
    BenchSurface src(320, 320, true, 13), dst(kBenchWidth, kBenchHeight, false, 14);
    BenchState(1, 200);
    int rect[4] = {0, 0, 480, 480};
    for (auto _ : state) {
        MxLib::MemImgStretchBlit(&dst.image, &src.image, rect, 1, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 480 * 480);
}
BENCHMARK(MemImg_OpacityStretch);

void Pixman_OpacityStretch(benchmark::State& state) {
    BenchSurface src(320, 320, true, 13), dst(kBenchWidth, kBenchHeight, false, 14);
    pixman_transform_t scale;
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(320.0 / 480), pixman_double_to_fixed(320.0 / 480));
    pixman_image_set_transform(src.peer, &scale);
    pixman_image_set_filter(src.peer, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const pixman_color_t opacity = {0, 0, 0, 200 * 257};
    pixman_image_t* mask = pixman_image_create_solid_fill(&opacity);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src.peer, mask, dst.peer, 0, 0, 0, 0, 0, 0, 480, 480);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    state.SetItemsProcessed(int64_t(state.iterations()) * 480 * 480);
}
BENCHMARK(Pixman_OpacityStretch);

void MemImg_Additive(benchmark::State& state) {
    BenchSurface src(kBenchWidth, kBenchHeight, false, 5), dst(kBenchWidth, kBenchHeight, false, 6);
    BenchState(2, 255);
    for (auto _ : state) {
        MxLib::MemImgBlit(&dst.image, &src.image, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(MemImg_Additive);

void Pixman_Additive(benchmark::State& state) {
    BenchSurface src(kBenchWidth, kBenchHeight, false, 5), dst(kBenchWidth, kBenchHeight, false, 6);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_ADD, src.peer, nullptr, dst.peer, 0, 0, 0, 0, 0, 0, kBenchWidth,
                                 kBenchHeight);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(Pixman_Additive);

void MemImg_Stretch2x(benchmark::State& state) {
    BenchSurface src(kBenchWidth / 2, kBenchHeight / 2, false, 7), dst(kBenchWidth, kBenchHeight, false, 8);
    BenchState(0, 255);
    int rect[4] = {0, 0, kBenchWidth, kBenchHeight};
    for (auto _ : state) {
        MxLib::MemImgStretchBlit(&dst.image, &src.image, rect, 0, nullptr);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(MemImg_Stretch2x);

void Pixman_Stretch2x(benchmark::State& state) {
    BenchSurface src(kBenchWidth / 2, kBenchHeight / 2, false, 7), dst(kBenchWidth, kBenchHeight, false, 8);
    pixman_transform_t half;
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src.peer, &half);
    pixman_image_set_filter(src.peer, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src.peer, nullptr, dst.peer, 0, 0, 0, 0, 0, 0, kBenchWidth,
                                 kBenchHeight);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(Pixman_Stretch2x);

void MemImg_SolidFill(benchmark::State& state) {
    BenchSurface dst(kBenchWidth, kBenchHeight, false, 9);
    BenchState(0, 255);
    for (auto _ : state) {
        MxLib::MemImgFillBox(&dst.image, nullptr, 0x00336699u);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(MemImg_SolidFill);

void Pixman_SolidFill(benchmark::State& state) {
    BenchSurface dst(kBenchWidth, kBenchHeight, false, 9);
    for (auto _ : state) {
        pixman_fill(dst.pixels.data(), kBenchWidth, 32, 0, 0, kBenchWidth, kBenchHeight, 0x00336699u);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(Pixman_SolidFill);

// Clearing the whole screen, beside memset of the same bytes (the value's bytes differ, so the
// clear cannot be a memset itself).
void MemImg_Clear(benchmark::State& state) {
    BenchSurface dst(kBenchWidth, kBenchHeight, false, 15);
    for (auto _ : state) {
        MxLib::MemImgClear(&dst.image, nullptr, 0x00336699u);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(MemImg_Clear);

void Memset_Clear(benchmark::State& state) {
    BenchSurface dst(kBenchWidth, kBenchHeight, false, 15);
    for (auto _ : state) {
        std::memset(dst.pixels.data(), 0x33, dst.pixels.size() * 4);
        benchmark::ClobberMemory();
    }
    BenchCount(state);
}
BENCHMARK(Memset_Clear);

}  // namespace

BENCHMARK_MAIN();
