// The software renderer's rotated blit and textured quad, beside pixman's nearest-neighbour affine
// transform and SDL's software renderer doing the same work in the same run. Items are destination
// pixels of the drawn box, so items_per_second is comparable between the three. Before the
// timing, each peer's picture is compared with ours.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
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

// Each side set up once over its surfaces (outside the timing); Draw() draws once.
struct RotOurs {
    RotSurface &src, &dst;
    float scale;
    RotOurs(RotSurface& s, RotSurface& d, int mode, float sc) : src(s), dst(d), scale(sc) { RotState(mode); }
    void Draw() {
        MxLib::MemImgRotateBlit(&dst.image, &src.image, 320, 240, kRotAngle, scale, scale, 0, 0, 0, nullptr);
    }
};

struct RotPixman {
    RotSurface &src, &dst;
    int mode;
    pixman_image_t* mask = nullptr;
    int bx, by, bw, bh;
    RotPixman(RotSurface& s, RotSurface& d, int m, float scale) : src(s), dst(d), mode(m) {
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
        if (mode == 1) mask = pixman_image_create_solid_fill(&half);
        const int box = int(std::sqrt(double(RotBoxPixels(scale))));
        const int x = 320 - box / 2, y = 240 - box / 2;
        bx = std::max(0, x), by = std::max(0, y), bw = std::min(kRotScreenW, x + box) - bx,
        bh = std::min(kRotScreenH, y + box) - by;
    }
    ~RotPixman() {
        if (mask != nullptr) pixman_image_unref(mask);
    }
    // OVER of the opaque source: outside the turned picture the screen stays as it was, as ours and
    // SDL leave it (SRC would clear the bounding box's corners).
    void Draw() { pixman_image_composite32(PIXMAN_OP_OVER, src.peer, mask, dst.peer, bx, by, 0, 0, bx, by, bw, bh); }
};

struct RotSdl {
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    SDL_Rect to;
    RotSdl(RotSurface& src, RotSurface& dst, int mode, float scale) {
        renderer = SDL_CreateSoftwareRenderer(dst.sdl);
        texture = SDL_CreateTextureFromSurface(renderer, src.sdl);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture, mode == 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        SDL_SetTextureAlphaMod(texture, mode == 1 ? 128 : 255);
        const int size = int(kRotSource * scale);
        to = {320 - size / 2, 240 - size / 2, size, size};
    }
    ~RotSdl() {
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
    }
    void Draw() { SDL_RenderCopyEx(renderer, texture, nullptr, &to, 30.0, nullptr, SDL_FLIP_NONE); }
};

template <class Side>
void RotTime(benchmark::State& state) {
    const int mode = int(state.range(0));
    const float scale = float(state.range(1));
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    Side side(src, dst, mode, scale);
    for (auto _ : state) {
        side.Draw();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RotBoxPixels(scale));
}

// The geometry both sides draw: the source point under a screen point (pixel centres at +0.5).
struct Mapping {
    double cx, cy, c, s, inverseScaleX, inverseScaleY, sx, sy;
    void At(double x, double y, double& u, double& v) const {
        const double dx = x - cx, dy = y - cy;
        u = (c * dx - s * dy) * inverseScaleX + sx;
        v = (s * dx + c * dy) * inverseScaleY + sy;
    }
};
Mapping RotMapping(float scale) {
    return {320, 240, std::cos(-double(kRotAngle)), std::sin(-double(kRotAngle)), 1.0 / scale, 1.0 / scale, 128, 128};
}

// The rule nearest sampling leaves open: where a side puts its sample points (pixel centres or
// corners, its rounding of the steps) is its own, so each pixel must be the texel under the
// geometric sample point moved by at most one pixel either way (or, near the picture's edge,
// the screen left as it was); mode 1 blends that texel half over the screen, rounding its own way
// (3 steps allowed). Returns the pixels that break it.
size_t OffTheGeometry(const std::vector<uint32_t>& drawn, const std::vector<uint32_t>& screen,
                      const std::vector<uint32_t>& source, const Mapping& m, int mode) {
    size_t off = 0;
    const auto close = [](uint32_t a, uint32_t b, int tolerance) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
        return true;
    };
    for (int y = 0; y < kRotScreenH; ++y)
        for (int x = 0; x < kRotScreenW; ++x) {
            const size_t at = size_t(y) * kRotScreenW + size_t(x);
            const uint32_t under = screen[at];
            bool fits = false;
            for (double oy = -1; oy <= 1 && !fits; oy += 0.5)
                for (double ox = -1; ox <= 1 && !fits; ox += 0.5) {
                    double u = 0, v = 0;
                    m.At(x + 0.5 + ox, y + 0.5 + oy, u, v);
                    if (u < 0 || v < 0 || u >= kRotSource || v >= kRotSource) {
                        fits = close(drawn[at], under, 0);
                        continue;
                    }
                    const uint32_t texel = source[size_t(int(v)) * kRotSource + size_t(int(u))];
                    uint32_t want = texel;
                    if (mode == 1) {
                        want = 0;
                        for (int shift = 0; shift < 24; shift += 8) {
                            const int t = int(texel >> shift & 0xFF), d = int(under >> shift & 0xFF);
                            want |= uint32_t(d + (t - d) * 128 / 255) << shift;
                        }
                    }
                    fits = close(drawn[at], want, mode == 1 ? 3 : 0);
                }
            if (!fits) ++off;
        }
    return off;
}

// One side's screen after one draw, with the screen and source it drew with.
struct RotResult {
    std::vector<uint32_t> drawn, screen, source;
};
template <class Side>
RotResult RotOnce(int mode, float scale) {
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    RotResult r{{}, dst.pixels, src.pixels};
    Side(src, dst, mode, scale).Draw();
    r.drawn = dst.pixels;
    return r;
}

std::string RotLine(const char* what, size_t off, const std::vector<uint32_t>& ours,
                    const std::vector<uint32_t>& peer) {
    size_t differ = 0;
    for (size_t i = 0; i < ours.size(); ++i) differ += (ours[i] & 0xFFFFFF) != (peer[i] & 0xFFFFFF);
    char line[200];
    std::snprintf(line, sizeof line, "%s: %zu pixels off the geometry; %.1f%% of the screen differs between the sides",
                  what, off, 100.0 * double(differ) / double(ours.size()));
    return line;
}

template <class Peer>
BenchCheck::Outcome RotCheck(const char* peerName) {
    BenchCheck::Outcome all{true, "each pixel the texel under its sample point, moved by at most a pixel"};
    for (const int mode : {0, 1})
        for (const float scale : {1.0f, 2.0f}) {
            const RotResult ours = RotOnce<RotOurs>(mode, scale), peer = RotOnce<Peer>(mode, scale);
            const Mapping m = RotMapping(scale);
            const size_t offOurs = OffTheGeometry(ours.drawn, ours.screen, ours.source, m, mode);
            const size_t offPeer = OffTheGeometry(peer.drawn, peer.screen, peer.source, m, mode);
            all.same = all.same && offOurs == 0 && offPeer == 0;
            all.how += "\n  mode " + std::to_string(mode) + " scale " + std::to_string(int(scale)) + ": ours " +
                       std::to_string(offOurs) + ", " + RotLine(peerName, offPeer, ours.drawn, peer.drawn);
        }
    return all;
}
TARQ_BENCH_CHECK(RotatePixman) {
    return RotCheck<RotPixman>("pixman");
}
TARQ_BENCH_CHECK(RotateSdl) {
    return RotCheck<RotSdl>("SDL");
}

void MemImg_Rotate(benchmark::State& state) {
    RotTime<RotOurs>(state);
}
BENCHMARK(MemImg_Rotate)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2});
void Pixman_Rotate(benchmark::State& state) {
    RotTime<RotPixman>(state);
}
BENCHMARK(Pixman_Rotate)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2});
void Sdl_Rotate(benchmark::State& state) {
    RotTime<RotSdl>(state);
}
BENCHMARK(Sdl_Rotate)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2});

// A full-screen textured quad: a 256 x 256 source stretched over the whole screen.
struct QuadOurs {
    RotSurface &src, &dst;
    QuadOurs(RotSurface& s, RotSurface& d) : src(s), dst(d) { RotState(0); }
    void Draw() {
        const int32_t corners[8] = {0, 0, kRotScreenW, 0, 0, kRotScreenH, kRotScreenW, kRotScreenH};
        MxLib::MemImgQuadTransform(&dst.image, &src.image, corners, 0, nullptr);
    }
};
struct QuadPixman {
    RotSurface &src, &dst;
    QuadPixman(RotSurface& s, RotSurface& d) : src(s), dst(d) {
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kRotSource) / kRotScreenW),
                                    pixman_double_to_fixed(double(kRotSource) / kRotScreenH));
        pixman_image_set_transform(src.peer, &t);
        pixman_image_set_filter(src.peer, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    void Draw() {
        pixman_image_composite32(PIXMAN_OP_SRC, src.peer, nullptr, dst.peer, 0, 0, 0, 0, 0, 0, kRotScreenW,
                                 kRotScreenH);
    }
};
template <class Side>
RotResult QuadOnce() {
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    RotResult r{{}, dst.pixels, src.pixels};
    Side(src, dst).Draw();
    r.drawn = dst.pixels;
    return r;
}
TARQ_BENCH_CHECK(FullScreenQuad) {
    const RotResult ours = QuadOnce<QuadOurs>(), peer = QuadOnce<QuadPixman>();
    // The source stretched over the screen: no turn, a scale of its own on each axis.
    const Mapping m{0, 0, 1, 0, double(kRotSource) / kRotScreenW, double(kRotSource) / kRotScreenH, 0, 0};
    const size_t offOurs = OffTheGeometry(ours.drawn, ours.screen, ours.source, m, 0);
    const size_t offPeer = OffTheGeometry(peer.drawn, peer.screen, peer.source, m, 0);
    return {offOurs == 0 && offPeer == 0,
            "each pixel the texel under its sample point, moved by at most a pixel: ours " + std::to_string(offOurs) +
                ", " + RotLine("pixman", offPeer, ours.drawn, peer.drawn)};
}
template <class Side>
void QuadTime(benchmark::State& state) {
    RotSurface src(kRotSource, kRotSource, 1), dst(kRotScreenW, kRotScreenH, 2);
    Side side(src, dst);
    for (auto _ : state) {
        side.Draw();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRotScreenW * kRotScreenH);
}
void MemImg_FullScreenQuad(benchmark::State& state) {
    QuadTime<QuadOurs>(state);
}
BENCHMARK(MemImg_FullScreenQuad);
void Pixman_FullScreenQuad(benchmark::State& state) {
    QuadTime<QuadPixman>(state);
}
BENCHMARK(Pixman_FullScreenQuad);

}  // namespace

TARQ_BENCH_MAIN();
