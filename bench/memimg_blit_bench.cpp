// The software renderer's blits and fills on a 640x480 screen, beside pixman doing the same work
// in the same run. Items are destination pixels, so items_per_second is pixels per second.
// Before the timing, each pair draws once onto equal destinations and the pictures are compared.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench_check.h"

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_rows.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace {

constexpr int kBenchWidth = 640, kBenchHeight = 480;

// One image in both worlds: a MEMIMG over the pixels and a pixman image of the same picture. An
// alpha image is ours in straight alpha and pixman's premultiplied (its own form) in a copy;
// an opaque one is shared. `peerFormat` overrides pixman's view of an opaque image (the same bytes).
struct BenchSurface {
    std::vector<uint32_t> pixels, premultiplied;
    MxLib::MEMIMG image{};
    pixman_image_t* peer = nullptr;
    BenchSurface(int width, int height, bool alpha, uint32_t seed, pixman_format_code_t peerFormat = PIXMAN_x8r8g8b8)
        : pixels(size_t(width) * size_t(height)) {
        std::mt19937 rng(seed);
        for (uint32_t& p : pixels) p = uint32_t(rng());
        MxLib::MemImgInit(&image, width, height, width * 4, 0, 1, 0, alpha ? 1 : 0, 0, pixels.data());
        uint32_t* peerPixels = pixels.data();
        if (alpha) {
            premultiplied.resize(pixels.size());
            for (size_t i = 0; i < pixels.size(); ++i) {
                const uint32_t p = pixels[i], a = p >> 24;
                const auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
                premultiplied[i] = a << 24 | mul(p >> 16 & 0xFF) << 16 | mul(p >> 8 & 0xFF) << 8 | mul(p & 0xFF);
            }
            peerPixels = premultiplied.data();
            peerFormat = PIXMAN_a8r8g8b8;
        }
        peer = pixman_image_create_bits(peerFormat, width, height, peerPixels, width * 4);
    }
    ~BenchSurface() {
        pixman_image_unref(peer);
        MxLib::MemImgTerminate(&image);
    }
    BenchSurface(const BenchSurface&) = delete;
    BenchSurface& operator=(const BenchSurface&) = delete;
};

void BenchState(int mode, int param) {
    static const int tablesBuilt = MxLib::MemImgTablesInit();
    (void)tablesBuilt;
    MxLib::MX_RECT area = {0, 0, kBenchWidth, kBenchHeight};
    MxLib::MemImgDrawAreaSet(&area);
    MxLib::MemImgBlendModeSet(mode, param);
    MxLib::MemImgDrawBrightSet(0xFFFFFFFFu);
}

// Each side of a pair: set up once over its source and destination (outside the timing), then
// one draw per call.
struct Side {
    virtual ~Side() = default;
    virtual void Draw() = 0;
};

// The software renderer: one call of `draw` over the two images, in the blend state given.
struct Ours : Side {
    std::function<void()> draw;
    Ours(int mode, int param, std::function<void()> d) : draw(std::move(d)) { BenchState(mode, param); }
    void Draw() override { draw(); }
};

// pixman: one composite of the source (through an optional constant mask of `opacity`) onto the
// destination's box.
struct Pixman : Side {
    pixman_op_t op;
    pixman_image_t *src, *mask = nullptr, *dst;
    int x, y, w, h;
    Pixman(pixman_op_t o, BenchSurface& s, BenchSurface& d, int dx, int dy, int dw, int dh, int opacity = 255)
        : op(o), src(s.peer), dst(d.peer), x(dx), y(dy), w(dw), h(dh) {
        if (opacity != 255) {
            const pixman_color_t colour = {0, 0, 0, uint16_t(opacity * 257)};
            mask = pixman_image_create_solid_fill(&colour);
        }
    }
    ~Pixman() override {
        if (mask != nullptr) pixman_image_unref(mask);
    }
    void Draw() override { pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, x, y, w, h); }
};

void Scale(BenchSurface& src, double factor) {
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(factor), pixman_double_to_fixed(factor));
    pixman_image_set_transform(src.peer, &t);
    pixman_image_set_filter(src.peer, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

// One pair: the surfaces it draws with, and how each side draws.
struct Pair {
    int srcSide, dstWidth, dstHeight;
    bool alpha;
    uint32_t srcSeed, dstSeed;
    pixman_format_code_t peerFormat;
    int srcHeight;  // 0: square
    std::function<std::unique_ptr<Side>(BenchSurface&, BenchSurface&)> ours, peer;
};

void TimeSide(benchmark::State& state, const Pair& pair, bool peer, int64_t items) {
    BenchSurface src(pair.srcSide, pair.srcHeight ? pair.srcHeight : pair.srcSide, pair.alpha, pair.srcSeed,
                     pair.peerFormat),
        dst(pair.dstWidth, pair.dstHeight, false, pair.dstSeed, pair.peerFormat);
    const std::unique_ptr<Side> side = peer ? pair.peer(src, dst) : pair.ours(src, dst);
    for (auto _ : state) {
        side->Draw();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

// Both sides once onto equal destinations; `tolerance` is the rounding the pair may differ by.
BenchCheck::Outcome CheckPair(const Pair& pair, int tolerance, const char* rule) {
    std::vector<uint32_t> result[2];
    for (int peer = 0; peer < 2; ++peer) {
        BenchSurface src(pair.srcSide, pair.srcHeight ? pair.srcHeight : pair.srcSide, pair.alpha, pair.srcSeed,
                         pair.peerFormat),
            dst(pair.dstWidth, pair.dstHeight, false, pair.dstSeed, pair.peerFormat);
        (peer ? pair.peer(src, dst) : pair.ours(src, dst))->Draw();
        result[peer] = dst.pixels;
    }
    return BenchCheck::Rgb(result[0].data(), result[1].data(), result[0].size(), tolerance, rule);
}

// The blend rule of an alpha source: ours works on straight alpha and floors its product, pixman
// on premultiplied colour and rounds; a channel may differ by a few steps.
constexpr const char* kBlendRounding =
    "ours floors a straight-alpha product, pixman rounds a premultiplied one: up to 3 steps allowed";
constexpr int kBlendTolerance = 3;

const Pair kOpaqueCopy = {kBenchWidth,
                          kBenchWidth,
                          kBenchHeight,
                          false,
                          1,
                          2,
                          PIXMAN_x8r8g8b8,
                          kBenchHeight,
                          [](BenchSurface& s, BenchSurface& d) {
                              return std::make_unique<Ours>(
                                  0, 255, [&s, &d] { MxLib::MemImgBlit(&d.image, &s.image, 0, 0, 0, nullptr); });
                          },
                          [](BenchSurface& s, BenchSurface& d) {
                              return std::make_unique<Pixman>(PIXMAN_OP_SRC, s, d, 0, 0, kBenchWidth, kBenchHeight);
                          }};
TARQ_BENCH_CHECK(OpaqueCopy) {
    return CheckPair(kOpaqueCopy, 0, "");
}
void MemImg_OpaqueCopy(benchmark::State& state) {
    TimeSide(state, kOpaqueCopy, false, kBenchWidth * kBenchHeight);
}
BENCHMARK(MemImg_OpaqueCopy);
void Pixman_OpaqueCopy(benchmark::State& state) {
    TimeSide(state, kOpaqueCopy, true, kBenchWidth * kBenchHeight);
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

const Pair kAlphaBlend = {kBenchWidth,
                          kBenchWidth,
                          kBenchHeight,
                          true,
                          3,
                          4,
                          PIXMAN_x8r8g8b8,
                          kBenchHeight,
                          [](BenchSurface& s, BenchSurface& d) {
                              return std::make_unique<Ours>(
                                  0, 255, [&s, &d] { MxLib::MemImgBlit(&d.image, &s.image, 0, 0, 1, nullptr); });
                          },
                          [](BenchSurface& s, BenchSurface& d) {
                              return std::make_unique<Pixman>(PIXMAN_OP_OVER, s, d, 0, 0, kBenchWidth, kBenchHeight);
                          }};
TARQ_BENCH_CHECK(AlphaBlend) {
    return CheckPair(kAlphaBlend, kBlendTolerance, kBlendRounding);
}
TARQ_BENCH_CHECK(AlphaBlendSse2) {
    const BenchRowForm form(1);
    return CheckPair(kAlphaBlend, kBlendTolerance, kBlendRounding);
}
void MemImg_AlphaBlend(benchmark::State& state) {
    const BenchRowForm form(state.range(0));
    TimeSide(state, kAlphaBlend, false, kBenchWidth * kBenchHeight);
}
BENCHMARK(MemImg_AlphaBlend)->ArgName("form")->Arg(2)->Arg(1);
void Pixman_AlphaBlend(benchmark::State& state) {
    TimeSide(state, kAlphaBlend, true, kBenchWidth * kBenchHeight);
}
BENCHMARK(Pixman_AlphaBlend);

// An alpha sprite at opacity 200 (blend mode 1), 48 x 48 and 480 x 480; the peer is OVER through
// a constant mask of the same opacity. Items are the sprite's pixels.
Pair OpacityPair(int side) {
    return {side,
            kBenchWidth,
            kBenchHeight,
            true,
            11,
            12,
            PIXMAN_x8r8g8b8,
            0,
            [](BenchSurface& s, BenchSurface& d) {
                return std::make_unique<Ours>(1, 200,
                                              [&s, &d] { MxLib::MemImgBlit(&d.image, &s.image, 17, 9, 1, nullptr); });
            },
            [side](BenchSurface& s, BenchSurface& d) {
                return std::make_unique<Pixman>(PIXMAN_OP_OVER, s, d, 17, 9, side, side, 200);
            }};
}
TARQ_BENCH_CHECK(Opacity) {
    return CheckPair(OpacityPair(480), kBlendTolerance, kBlendRounding);
}
TARQ_BENCH_CHECK(OpacitySse2) {
    const BenchRowForm form(1);
    return CheckPair(OpacityPair(480), kBlendTolerance, kBlendRounding);
}
void MemImg_Opacity(benchmark::State& state) {
    const int side = int(state.range(0));
    const BenchRowForm form(state.range(1));
    TimeSide(state, OpacityPair(side), false, int64_t(side) * side);
}
BENCHMARK(MemImg_Opacity)->ArgNames({"side", "form"})->Args({48, 2})->Args({480, 2})->Args({48, 1})->Args({480, 1});
void Pixman_Opacity(benchmark::State& state) {
    const int side = int(state.range(0));
    TimeSide(state, OpacityPair(side), true, int64_t(side) * side);
}
BENCHMARK(Pixman_Opacity)->Arg(48)->Arg(480);

// The same sprite stretched to 1.5 times its size at opacity 200 beside pixman's nearest scale.
const Pair kOpacityStretch = {320,
                              kBenchWidth,
                              kBenchHeight,
                              true,
                              13,
                              14,
                              PIXMAN_x8r8g8b8,
                              0,
                              [](BenchSurface& s, BenchSurface& d) {
                                  return std::make_unique<Ours>(1, 200, [&s, &d] {
                                      int rect[4] = {0, 0, 480, 480};
                                      MxLib::MemImgStretchBlit(&d.image, &s.image, rect, 1, nullptr);
                                  });
                              },
                              [](BenchSurface& s, BenchSurface& d) {
                                  Scale(s, 320.0 / 480);
                                  return std::make_unique<Pixman>(PIXMAN_OP_OVER, s, d, 0, 0, 480, 480, 200);
                              }};
TARQ_BENCH_CHECK(OpacityStretch) {
    return CheckPair(kOpacityStretch, kBlendTolerance, kBlendRounding);
}
void MemImg_OpacityStretch(benchmark::State& state) {
    TimeSide(state, kOpacityStretch, false, 480 * 480);
}
BENCHMARK(MemImg_OpacityStretch);
void Pixman_OpacityStretch(benchmark::State& state) {
    TimeSide(state, kOpacityStretch, true, 480 * 480);
}
BENCHMARK(Pixman_OpacityStretch);

// Additive: pixman sees the same bytes as a8r8g8b8, where it has a fast ADD path (x8r8g8b8 has
// none); the colour bytes it writes are the same, its fourth byte is not compared.
const Pair kAdditive = {kBenchWidth,
                        kBenchWidth,
                        kBenchHeight,
                        false,
                        5,
                        6,
                        PIXMAN_a8r8g8b8,
                        kBenchHeight,
                        [](BenchSurface& s, BenchSurface& d) {
                            return std::make_unique<Ours>(
                                2, 255, [&s, &d] { MxLib::MemImgBlit(&d.image, &s.image, 0, 0, 0, nullptr); });
                        },
                        [](BenchSurface& s, BenchSurface& d) {
                            return std::make_unique<Pixman>(PIXMAN_OP_ADD, s, d, 0, 0, kBenchWidth, kBenchHeight);
                        }};
TARQ_BENCH_CHECK(Additive) {
    return CheckPair(kAdditive, 1,
                     "ours scales the source by the blend parameter 255 of 256 and floors: 1 step allowed");
}
void MemImg_Additive(benchmark::State& state) {
    TimeSide(state, kAdditive, false, kBenchWidth * kBenchHeight);
}
BENCHMARK(MemImg_Additive);
void Pixman_Additive(benchmark::State& state) {
    TimeSide(state, kAdditive, true, kBenchWidth * kBenchHeight);
}
BENCHMARK(Pixman_Additive);

const Pair kStretch2x = {kBenchWidth / 2,
                         kBenchWidth,
                         kBenchHeight,
                         false,
                         7,
                         8,
                         PIXMAN_x8r8g8b8,
                         kBenchHeight / 2,
                         [](BenchSurface& s, BenchSurface& d) {
                             return std::make_unique<Ours>(0, 255, [&s, &d] {
                                 int rect[4] = {0, 0, kBenchWidth, kBenchHeight};
                                 MxLib::MemImgStretchBlit(&d.image, &s.image, rect, 0, nullptr);
                             });
                         },
                         [](BenchSurface& s, BenchSurface& d) {
                             Scale(s, 0.5);
                             return std::make_unique<Pixman>(PIXMAN_OP_SRC, s, d, 0, 0, kBenchWidth, kBenchHeight);
                         }};
TARQ_BENCH_CHECK(Stretch2x) {
    return CheckPair(kStretch2x, 0, "");
}
void MemImg_Stretch2x(benchmark::State& state) {
    TimeSide(state, kStretch2x, false, kBenchWidth * kBenchHeight);
}
BENCHMARK(MemImg_Stretch2x);
void Pixman_Stretch2x(benchmark::State& state) {
    TimeSide(state, kStretch2x, true, kBenchWidth * kBenchHeight);
}
BENCHMARK(Pixman_Stretch2x);

// Fills: no source (a 1 x 1 surface stands in), the whole screen in one colour.
constexpr uint32_t kFillColour = 0x00336699u;
struct Fill : Side {
    std::function<void()> fill;
    explicit Fill(std::function<void()> f) : fill(std::move(f)) {}
    void Draw() override { fill(); }
};
const Pair kSolidFill = {
    1,
    kBenchWidth,
    kBenchHeight,
    false,
    9,
    9,
    PIXMAN_x8r8g8b8,
    1,
    [](BenchSurface&, BenchSurface& d) {
        return std::make_unique<Ours>(0, 255, [&d] { MxLib::MemImgFillBox(&d.image, nullptr, kFillColour); });
    },
    [](BenchSurface&, BenchSurface& d) {
        return std::make_unique<Fill>(
            [&d] { pixman_fill(d.pixels.data(), kBenchWidth, 32, 0, 0, kBenchWidth, kBenchHeight, kFillColour); });
    }};
TARQ_BENCH_CHECK(SolidFill) {
    return CheckPair(kSolidFill, 0, "");
}
void MemImg_SolidFill(benchmark::State& state) {
    TimeSide(state, kSolidFill, false, kBenchWidth * kBenchHeight);
}
BENCHMARK(MemImg_SolidFill);
void Pixman_SolidFill(benchmark::State& state) {
    TimeSide(state, kSolidFill, true, kBenchWidth * kBenchHeight);
}
BENCHMARK(Pixman_SolidFill);

// Clearing the whole screen, beside the C++ library filling the same 32-bit value (the value's
// bytes differ, so neither can be a memset).
const Pair kClear = {
    1,
    kBenchWidth,
    kBenchHeight,
    false,
    15,
    15,
    PIXMAN_x8r8g8b8,
    1,
    [](BenchSurface&, BenchSurface& d) {
        return std::make_unique<Fill>([&d] { MxLib::MemImgClear(&d.image, nullptr, kFillColour); });
    },
    [](BenchSurface&, BenchSurface& d) {
        return std::make_unique<Fill>([&d] { std::fill(d.pixels.begin(), d.pixels.end(), kFillColour); });
    }};
TARQ_BENCH_CHECK(Clear) {
    return CheckPair(kClear, 0, "");
}
void MemImg_Clear(benchmark::State& state) {
    TimeSide(state, kClear, false, kBenchWidth * kBenchHeight);
}
BENCHMARK(MemImg_Clear);
void Fill_Clear(benchmark::State& state) {
    TimeSide(state, kClear, true, kBenchWidth * kBenchHeight);
}
BENCHMARK(Fill_Clear);

}  // namespace

TARQ_BENCH_MAIN();
