// The software renderer's rotated blit and textured quad, beside pixman's nearest-neighbour affine
// transform and SDL's software renderer doing the same work in the same run. Items are destination
// pixels of the drawn box, so items_per_second is comparable between the three.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_triangle.h"

namespace {

constexpr int kRotScreenW = 640, kRotScreenH = 480, kRotSource = 256;
constexpr float kRotAngle = 0.52359878f;  // 30 degrees

struct RotSurface {
    std::vector<uint32_t> pixels;
    MxLib::MEMIMG image{};
    pixman_image_t* peer = nullptr;
    SDL_Surface* sdl = nullptr;
    RotSurface(int w, int h, uint32_t seed) : pixels(size_t(w) * size_t(h)) {
        std::mt19937 rng(seed);
        for (uint32_t& p : pixels) p = uint32_t(rng()) | 0xFF000000u;
        MxLib::MemImgInit(&image, w, h, w * 4, 0, 1, 0, 0, 0, pixels.data());
        peer = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
        sdl = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    }
    ~RotSurface() {
        SDL_FreeSurface(sdl);
        pixman_image_unref(peer);
        MxLib::MemImgTerminate(&image);
    }
};

void RotState(int mode) {
    static const int tablesBuilt = MxLib::MemImgTablesInit();
    (void)tablesBuilt;
    MxLib::MX_RECT area = {0, 0, kRotScreenW, kRotScreenH};
    MxLib::MemImgDrawAreaSet(&area);
    MxLib::MemImgBlendModeSet(mode, 128);
    MxLib::MemImgDrawBrightSet(0xFFFFFFFFu);
}

// Pixels of the turned source's bounding box.
int64_t RotBoxPixels(float scale) {
    double s = kRotSource * scale, c = std::cos(double(kRotAngle)), n = std::sin(double(kRotAngle));
    double w = s * c + s * n;
    return int64_t(w * w);
}

void MemImg_Rotate(benchmark::State& state) {
    int mode = int(state.range(0));
    float scale = float(state.range(1));
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    RotState(mode);
    for (auto _ : state) {
        MxLib::MemImgRotateBlit(&dst.image, &src.image, 320, 240, kRotAngle, scale, scale, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RotBoxPixels(scale));
}
BENCHMARK(MemImg_Rotate)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2});

void Pixman_Rotate(benchmark::State& state) {
    int mode = int(state.range(0));
    float scale = float(state.range(1));
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    // Destination to source: translate to the centre, turn back, unscale, translate to the source centre.
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-320), pixman_double_to_fixed(-240));
    pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(-double(kRotAngle))),
                            pixman_double_to_fixed(std::sin(-double(kRotAngle))));
    pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(1.0 / scale), pixman_double_to_fixed(1.0 / scale));
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(128), pixman_double_to_fixed(128));
    pixman_image_set_transform(src.peer, &t);
    pixman_image_set_filter(src.peer, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const pixman_color_t half = {0, 0, 0, 0x8080};
    pixman_image_t* mask = mode == 1 ? pixman_image_create_solid_fill(&half) : nullptr;
    int box = int(std::sqrt(double(RotBoxPixels(scale))));
    int x = 320 - box / 2, y = 240 - box / 2;
    int bx = std::max(0, x), by = std::max(0, y), bw = std::min(kRotScreenW, x + box) - bx, bh = std::min(kRotScreenH, y + box) - by;
    for (auto _ : state) {
        pixman_image_composite32(mode == 1 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src.peer, mask, dst.peer, bx, by, 0, 0, bx, by,
                                 bw, bh);
        benchmark::ClobberMemory();
    }
    if (mask != nullptr) pixman_image_unref(mask);
    state.SetItemsProcessed(int64_t(state.iterations()) * RotBoxPixels(scale));
}
BENCHMARK(Pixman_Rotate)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2});

void Sdl_Rotate(benchmark::State& state) {
    int mode = int(state.range(0));
    float scale = float(state.range(1));
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(dst.sdl);
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, src.sdl);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(texture, mode == 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetTextureAlphaMod(texture, mode == 1 ? 128 : 255);
    int size = int(kRotSource * scale);
    SDL_Rect to = {320 - size / 2, 240 - size / 2, size, size};
    for (auto _ : state) {
        SDL_RenderCopyEx(renderer, texture, nullptr, &to, 30.0, nullptr, SDL_FLIP_NONE);
        benchmark::ClobberMemory();
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    state.SetItemsProcessed(int64_t(state.iterations()) * RotBoxPixels(scale));
}
BENCHMARK(Sdl_Rotate)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2});

// A full-screen textured quad: a 256 x 256 source stretched over a slightly skewed screen.
void MemImg_FullScreenQuad(benchmark::State& state) {
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    RotState(0);
    const int32_t corners[8] = {0, 0, kRotScreenW, 0, 0, kRotScreenH, kRotScreenW, kRotScreenH};
    for (auto _ : state) {
        MxLib::MemImgQuadTransform(&dst.image, &src.image, corners, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRotScreenW * kRotScreenH);
}
BENCHMARK(MemImg_FullScreenQuad);

void Pixman_FullScreenQuad(benchmark::State& state) {
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kRotSource) / kRotScreenW),
                                pixman_double_to_fixed(double(kRotSource) / kRotScreenH));
    pixman_image_set_transform(src.peer, &t);
    pixman_image_set_filter(src.peer, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src.peer, nullptr, dst.peer, 0, 0, 0, 0, 0, 0, kRotScreenW, kRotScreenH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRotScreenW * kRotScreenH);
}
BENCHMARK(Pixman_FullScreenQuad);

}  // namespace

BENCHMARK_MAIN();
