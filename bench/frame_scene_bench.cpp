// One 640x480 frame through the graphics front end: three full-screen layers of 16x16 tiles
// (the first opaque, the other two alpha-blended) and 300 alpha-blended 32x32 sprites, beside
// pixman compositing the same scene in the same run. An iteration is one frame.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image.h"

namespace {

constexpr int kSceneWidth = 640, kSceneHeight = 480, kTile = 16, kSprite = 32, kSpriteCount = 300;

// Pixel i of a picture: random colour, alpha 255 when opaque, else spread over its range.
std::vector<uint32_t> ScenePixels(int width, int height, bool alpha, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (uint32_t& p : pixels) p = alpha ? uint32_t(rng()) : (uint32_t(rng()) | 0xFF000000u);
    return pixels;
}

struct SceneLayout {
    std::vector<std::pair<int, int>> sprites;
    SceneLayout() {
        std::mt19937 rng(7);
        for (int i = 0; i < kSpriteCount; ++i)
            sprites.push_back({int(rng() % (kSceneWidth - kSprite)), int(rng() % (kSceneHeight - kSprite))});
    }
};

MxLib::HANDLE_ID SceneGraph(int size, bool alpha, uint32_t seed) {
    MxLib::BASEIMAGE image{};
    // An opaque picture has no alpha channel, as a tile set saved without one.
    if (alpha)
        MxLib::BaseImageCreateArgb8(size, size, &image);
    else
        MxLib::BaseImageCreateXrgb8(size, size, &image);
    const std::vector<uint32_t> pixels = ScenePixels(size, size, alpha, seed);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t p = pixels[size_t(y * size + x)];
            MxLib::BaseImagePixelSet(&image, x, y, int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF),
                                     int(p >> 24));
        }
    const MxLib::HANDLE_ID handle = MxLib::GraphCreateFromBaseImage(&image);
    MxLib::BaseImageRelease(&image);
    return handle;
}

void FrontEnd_TilesAndSprites(benchmark::State& state) {
    MxLib::LibSystemStateGet().initialised = 1;
    MxLib::MainScreenSizeSet(kSceneWidth, kSceneHeight);
    MxLib::GraphicsStateGet().colorBits = 32;
    MxLib::GraphicsInit();
    MxLib::DrawScreenSet(-2);
    const MxLib::HANDLE_ID layers[3] = {SceneGraph(kTile, false, 1), SceneGraph(kTile, true, 2),
                                        SceneGraph(kTile, true, 3)};
    const MxLib::HANDLE_ID sprite = SceneGraph(kSprite, true, 4);
    const SceneLayout layout;
    for (auto _ : state) {
        for (int layer = 0; layer < 3; ++layer) {
            MxLib::BlendModeSet(layer == 0 ? 0 : 1, 255);
            for (int y = 0; y < kSceneHeight; y += kTile)
                for (int x = 0; x < kSceneWidth; x += kTile) MxLib::GraphDraw(x, y, layers[layer], layer != 0);
        }
        MxLib::BlendModeSet(1, 255);
        for (const auto& [x, y] : layout.sprites) MxLib::GraphDraw(x, y, sprite, 1);
        benchmark::ClobberMemory();
    }
    MxLib::GraphicsTerminate();
    MxLib::LibSystemStateGet().initialised = 0;
}
BENCHMARK(FrontEnd_TilesAndSprites)->Unit(benchmark::kMicrosecond);

// A premultiplied pixman image owning its pixels.
struct ScenePeerImage {
    std::vector<uint32_t> pixels;
    pixman_image_t* image;
    ScenePeerImage(int size, bool alpha, uint32_t seed) : pixels(ScenePixels(size, size, alpha, seed)) {
        for (uint32_t& p : pixels) {
            const uint32_t a = p >> 24;
            p = a << 24 | ((p >> 16 & 0xFF) * a / 255) << 16 | ((p >> 8 & 0xFF) * a / 255) << 8 | (p & 0xFF) * a / 255;
        }
        image =
            pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, size, size, pixels.data(), size * 4);
    }
    ~ScenePeerImage() { pixman_image_unref(image); }
};

void Pixman_TilesAndSprites(benchmark::State& state) {
    std::vector<uint32_t> screenPixels(size_t(kSceneWidth) * kSceneHeight);
    pixman_image_t* screen =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kSceneWidth, kSceneHeight, screenPixels.data(), kSceneWidth * 4);
    const ScenePeerImage layer0(kTile, false, 1), layer1(kTile, true, 2), layer2(kTile, true, 3);
    const ScenePeerImage sprite(kSprite, true, 4);
    const ScenePeerImage* layers[3] = {&layer0, &layer1, &layer2};
    const SceneLayout layout;
    for (auto _ : state) {
        for (int layer = 0; layer < 3; ++layer) {
            const pixman_op_t op = layer == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
            for (int y = 0; y < kSceneHeight; y += kTile)
                for (int x = 0; x < kSceneWidth; x += kTile)
                    pixman_image_composite32(op, layers[layer]->image, nullptr, screen, 0, 0, 0, 0, x, y, kTile, kTile);
        }
        for (const auto& [x, y] : layout.sprites)
            pixman_image_composite32(PIXMAN_OP_OVER, sprite.image, nullptr, screen, 0, 0, 0, 0, x, y, kSprite, kSprite);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(screen);
}
BENCHMARK(Pixman_TilesAndSprites)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
