// One 640x480 frame through the graphics front end: three full-screen layers of 16x16 tiles
// (the first opaque, the other two alpha-blended) and 300 alpha-blended 32x32 sprites, beside
// pixman compositing the same scene in the same run. An iteration is one frame. Before the
// timing, each side draws one frame and the two frames are compared.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "graph_pixels.h"
#include "soft_front_end.h"

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"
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

// The front end on the software renderer with the scene's graphs, for the length of a run.
class FrontEndScene {
public:
    FrontEndScene() {
        SoftFrontEndStart(kSceneWidth, kSceneHeight);
        MxLib::DrawScreenSet(-2);
        layers_[0] = SceneGraph(kTile, false, 1);
        layers_[1] = SceneGraph(kTile, true, 2);
        layers_[2] = SceneGraph(kTile, true, 3);
        sprite_ = SceneGraph(kSprite, true, 4);
    }
    ~FrontEndScene() {
        MxLib::GraphicsTerminate();
        MxLib::LibSystemStateGet().initialised = 0;
    }
    FrontEndScene(const FrontEndScene&) = delete;
    FrontEndScene& operator=(const FrontEndScene&) = delete;
    void Frame() const {
        for (int layer = 0; layer < 3; ++layer) {
            MxLib::BlendModeSet(layer == 0 ? 0 : 1, 255);
            for (int y = 0; y < kSceneHeight; y += kTile)
                for (int x = 0; x < kSceneWidth; x += kTile) MxLib::GraphDraw(x, y, layers_[layer], layer != 0);
        }
        MxLib::BlendModeSet(1, 255);
        for (const auto& [x, y] : layout_.sprites) MxLib::GraphDraw(x, y, sprite_, 1);
    }
    // The draw screen as 0xAARRGGBB pixels (empty when it cannot be read).
    std::vector<uint32_t> Pixels() const { return GraphPixels(-2, kSceneWidth, kSceneHeight); }

private:
    MxLib::HANDLE_ID layers_[3] = {-1, -1, -1};
    MxLib::HANDLE_ID sprite_ = -1;
    SceneLayout layout_;
};

void FrontEnd_TilesAndSprites(benchmark::State& state) {
    const FrontEndScene scene;
    for (auto _ : state) {
        scene.Frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FrontEnd_TilesAndSprites)->Unit(benchmark::kMicrosecond);

// A premultiplied pixman image owning its pixels (each product rounded, as pixman's own
// conversion does).
struct ScenePeerImage {
    std::vector<uint32_t> pixels;
    pixman_image_t* image;
    ScenePeerImage(int size, bool alpha, uint32_t seed) : pixels(ScenePixels(size, size, alpha, seed)) {
        for (uint32_t& p : pixels) {
            const uint32_t a = p >> 24;
            const auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
            p = a << 24 | mul(p >> 16 & 0xFF) << 16 | mul(p >> 8 & 0xFF) << 8 | mul(p & 0xFF);
        }
        image =
            pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, size, size, pixels.data(), size * 4);
    }
    ~ScenePeerImage() { pixman_image_unref(image); }
};

// pixman's side: the screen and the same graphs, premultiplied.
class PixmanScene {
public:
    PixmanScene()
        : pixels_(size_t(kSceneWidth) * kSceneHeight),
          screen_(
              pixman_image_create_bits(PIXMAN_x8r8g8b8, kSceneWidth, kSceneHeight, pixels_.data(), kSceneWidth * 4)),
          layer0_(kTile, false, 1),
          layer1_(kTile, true, 2),
          layer2_(kTile, true, 3),
          sprite_(kSprite, true, 4) {}
    ~PixmanScene() { pixman_image_unref(screen_); }
    PixmanScene(const PixmanScene&) = delete;
    PixmanScene& operator=(const PixmanScene&) = delete;
    void Frame() {
        const ScenePeerImage* layers[3] = {&layer0_, &layer1_, &layer2_};
        for (int layer = 0; layer < 3; ++layer) {
            const pixman_op_t op = layer == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
            for (int y = 0; y < kSceneHeight; y += kTile)
                for (int x = 0; x < kSceneWidth; x += kTile)
                    pixman_image_composite32(op, layers[layer]->image, nullptr, screen_, 0, 0, 0, 0, x, y, kTile,
                                             kTile);
        }
        for (const auto& [x, y] : layout_.sprites)
            pixman_image_composite32(PIXMAN_OP_OVER, sprite_.image, nullptr, screen_, 0, 0, 0, 0, x, y, kSprite,
                                     kSprite);
    }
    const std::vector<uint32_t>& Pixels() const { return pixels_; }

private:
    std::vector<uint32_t> pixels_;
    pixman_image_t* screen_;
    const ScenePeerImage layer0_, layer1_, layer2_, sprite_;
    const SceneLayout layout_;
};

TARQ_BENCH_CHECK(TilesAndSprites) {
    std::vector<uint32_t> ours;
    {
        const FrontEndScene scene;
        scene.Frame();
        ours = scene.Pixels();
    }
    PixmanScene peer;
    peer.Frame();
    if (ours.size() != peer.Pixels().size()) return {false, "the front end's screen could not be read"};
    // Ours floors every straight-alpha blend and pixman rounds its premultiplied one, so ours
    // runs low by up to a step for each alpha blend a pixel takes (two layers and the sprites
    // over it); pixman's rounding may put ours a step above.
    std::vector<int> blends(ours.size(), 2);
    for (const auto& [x, y] : SceneLayout().sprites)
        for (int j = 0; j < kSprite; ++j)
            for (int i = 0; i < kSprite; ++i) ++blends[size_t((y + j) * kSceneWidth + x + i)];
    const uint32_t* theirs = peer.Pixels().data();
    size_t beyond = 0;
    int most = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        most = std::max(most, blends[i]);
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int(ours[i] >> shift & 0xFF) - int(theirs[i] >> shift & 0xFF);
            if (d > 1 || -d > blends[i]) ++beyond;
        }
    }
    BenchCheck::Outcome outcome = BenchCheck::Rgb(
        ours.data(), theirs, ours.size(), most,
        "ours floors each straight-alpha blend, pixman rounds a premultiplied one: ours at most 1 step higher and "
        "at most 1 step lower per alpha blend on the pixel (up to " +
            std::to_string(most) + "); " + std::to_string(beyond) + " channels beyond that");
    outcome.same = outcome.same && beyond == 0;
    return outcome;
}

void Pixman_TilesAndSprites(benchmark::State& state) {
    PixmanScene scene;
    for (auto _ : state) {
        scene.Frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Pixman_TilesAndSprites)->Unit(benchmark::kMicrosecond);

}  // namespace

TARQ_BENCH_MAIN();
