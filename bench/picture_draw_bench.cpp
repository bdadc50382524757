// Game_Picture::Draw on the 640 x 480 software screen: nanoseconds per picture for each kind
// (plain, rotated, four corners, string, shape), the geometry-only call of the mouse test,
// and one frame of 1,000 pictures of mixed kinds; beside them pixman compositing the plain
// picture's sprite at the same opacity, the cost of the pixels alone. Before the timing, the
// plain picture and pixman's composite are drawn once over the same screen and compared.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_check.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/image/base_image.h"
#include "platform/headless.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kCell = 48;

// The sheet's two cells of a soft-edged sprite, straight alpha: alpha falls off toward the border.
struct SheetPixel {
    int r, g, b, a;
};
// Both cells are read from this one function, so the sheet and pixman's copy of a cell cannot
// drift apart. cx is the column within its cell and edge is the distance to the cell's nearest
// border. Alpha is min(255, 64 + edge * 24): a border pixel gets 64, and from 8 pixels inward it
// is 255, since 64 + 8 * 24 = 256. Blue is 200 in the first cell and 60 in the second, and red
// follows the sheet's x rather than the cell's.
SheetPixel SheetAt(int x, int y) {
    const int cx = x % kCell, edge = std::min(std::min(cx, kCell - 1 - cx), std::min(y, kCell - 1 - y));
    return {(x * 5) & 255, (y * 7) & 255, x < kCell ? 200 : 60, std::min(255, 64 + edge * 24)};
}

// Built once by Setup, this holds the headless platform and its scope for the whole run, so every
// benchmark and check draws on the same main screen.
struct BenchSetup {
    Platform::HeadlessPlatform platform;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope;
    // Stays -1 unless the sheet is created.
    MxLib::HANDLE_ID sheet = -1;
    // The handles of the two derived 48 x 48 cells, copied into every picture.
    std::vector<int32_t> cells;
    bool ready = false;

    BenchSetup() {
        scope = std::make_unique<Platform::HeadlessPlatform::Scope>(platform);
        MxLib::LogEnable(0);
        // Each early return leaves ready false, and every user then skips.
        if (MxLib::ScreenModeSet(kWidth, kHeight, 32, 0) != 0) return;
        MxLib::RunInBackgroundSet(1);
        if (MxLib::LibraryStart() != 0) return;
        // These are the globals that the picture code reads for the screen's size, scale and tile
        // size.
        ScreenWidth = kWidth, ScreenHeight = kHeight, ScreenScale = 1, TileSize = 32;
        BasicInfo = Game_BasicInfo();
        BasicInfo.wordSettings[15] = 300;
        SystemState.defaultFontSize = 16;
        // Text colours (system database type 12): white.
        SystemDatabase = Game_Database();
        // Type 12 needs 13 types. Its one record gets three int fields, all 255.
        SystemDatabase.SetTypeCount(13);
        const uint8_t kinds[3] = {1, 1, 1};
        SystemDatabase.ExtendTypeFields(12, kinds, 3, {0, 0, 0});
        SystemDatabase.SetDataCount(12, 1);
        for (int c = 0; c < 3; ++c) SystemDatabase.SetInt(12, 0, c, 255);
        FontManager.SetupDefaultFonts();

        // Two cells of a soft-edged sprite: alpha falls off toward the border.
        MxLib::BASEIMAGE image{};
        MxLib::BaseImageCreateArgb8(2 * kCell, kCell, &image);
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < 2 * kCell; ++x) {
                const SheetPixel p = SheetAt(x, y);
                MxLib::BaseImagePixelSet(&image, x, y, p.r, p.g, p.b, p.a);
            }
        // The base image is released after this call, so from here on the sheet is reached only
        // through its handle.
        sheet = MxLib::GraphCreateFromBaseImage(&image);
        MxLib::BaseImageRelease(&image);
        // Cell 0 starts at x 0 and cell 1 at x 48. A picture's pattern 1 or 2 picks between them.
        for (int i = 0; i < 2; ++i) cells.push_back(MxLib::GraphDerive(i * kCell, 0, kCell, kCell, sheet));
        // Only the sheet's handle decides readiness.
        ready = sheet != -1;
    }
};

// This is a function-local static: the first caller pays for the whole setup, and later calls
// return the same object.
BenchSetup& Setup() {
    static BenchSetup setup;
    return setup;
}

enum Kind { kPlain, kRotated, kCorners, kString, kShape };

// Start and target are set equal, so the transition has nothing to move. Every kind is drawn at
// opacity 200 on the chosen cell.
Game_Picture MakePicture(Kind kind, double x, double y, uint32_t seed) {
    const BenchSetup& s = Setup();
    Game_Picture p;
    p.number = 1;
    p.hidden = false;
    p.xTarget = p.xStart = x;
    p.yTarget = p.yStart = y;
    p.opacityTarget = p.opacityStart = 200;
    p.transitionTotal = 1;
    p.cells = s.cells;
    // seed 7 gives pattern 2, the second cell.
    p.patternTarget = 1 + int(seed % 2);
    p.cellWidthTarget = p.cellWidthStart = kCell;
    p.cellHeightTarget = p.cellHeightStart = kCell;
    p.anchorTarget = p.anchorStart = 1;
    switch (kind) {
        case kPlain: break;
        case kRotated:
            // OR-ing with 1 makes the angle odd, so it is never 0. For example, seed 7 gives 7.
            p.angleTarget = p.angleStart = int32_t(seed % 3600) | 1;
            p.zoomXTarget = p.zoomXStart = 125;
            break;
        case kCorners: {
            p.freeTransform = true;
            // The offsets are uneven, so the four corners form a quadrilateral that is not a
            // rectangle. For example, the first corner is at (x - 20, y - 24).
            const double dx[4] = {-20, 28, -28, 20}, dy[4] = {-24, -20, 24, 20};
            for (int i = 0; i < 4; ++i) {
                p.cornerXTarget[i] = p.cornerXStart[i] = x + dx[i];
                p.cornerYTarget[i] = p.cornerYStart[i] = y + dy[i];
            }
            break;
        }
        case kString: {
            p.isString = true;
            p.textRenderer.text = "Picture 12";
            int w = 0, h = 0;
            // The text's measured size becomes the cell size, and shownUnits is set far above the
            // string's 10 characters.
            p.textRenderer.Measure(&w, &h);
            p.textRenderer.shownUnits = 1.0e6;
            p.cellWidthTarget = p.cellWidthStart = w;
            p.cellHeightTarget = p.cellHeightStart = h;
            break;
        }
        case kShape:
            p.isShape = true;
            p.shapeKind = 2;  // a filled circle
            p.divX = p.divY = kCell;
            p.colourTarget = p.colourStart = {40, 0, -40};  // a second, additive pass
            break;
    }
    return p;
}

void BM_PictureDraw(benchmark::State& state) {
    if (!Setup().ready) {
        state.SkipWithError("the software screen could not start");
        return;
    }
    // The picture is built once at (300, 200) with seed 7. Each iteration draws it again over the
    // same main screen.
    Game_Picture p = MakePicture(Kind(state.range(0)), 300, 200, 7);
    for (auto _ : state) {
        p.Draw(true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PictureDraw)
    ->ArgName("kind")
    ->Arg(kPlain)
    ->Arg(kRotated)
    ->Arg(kCorners)
    ->Arg(kString)
    ->Arg(kShape)
    ->Unit(benchmark::kNanosecond);

// Geometry only, as the mouse-over property computes it.
void BM_PictureGeometry(benchmark::State& state) {
    if (!Setup().ready) {
        state.SkipWithError("the software screen could not start");
        return;
    }
    // Draw(false) takes the geometry path only, and drawnLeft is read so that its result counts as
    // used.
    Game_Picture p = MakePicture(Kind(state.range(0)), 300, 200, 7);
    for (auto _ : state) {
        p.Draw(false);
        benchmark::DoNotOptimize(p.drawnLeft);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PictureGeometry)->ArgName("kind")->Arg(kPlain)->Arg(kRotated)->Arg(kCorners)->Arg(kShape);

// One frame: 1,000 pictures, mostly plain sprites, some turned, free-transformed or shapes,
// a few lying off screen (culled), drawn in number order.
void BM_PictureFrame1000(benchmark::State& state) {
    if (!Setup().ready) {
        state.SkipWithError("the software screen could not start");
        return;
    }
    // The fixed seed 11 gives the same 1,000 pictures in every run.
    std::mt19937 rng(11);
    std::vector<Game_Picture> pictures;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t roll = rng() % 100;
        // A roll of 0-69 gives plain, 70-79 rotated, 80-89 four corners and 90-99 shape. No string
        // pictures are made.
        const Kind kind = roll < 70 ? kPlain : roll < 80 ? kRotated : roll < 90 ? kCorners : kShape;
        // x falls in -100..739 and y in -100..579 (rng() % 840 - 100 and rng() % 680 - 100), so
        // some pictures lie partly or wholly off the 640 x 480 screen.
        const double x = double(int(rng() % (kWidth + 200)) - 100), y = double(int(rng() % (kHeight + 200)) - 100);
        pictures.push_back(MakePicture(kind, x, y, rng()));
        // This replaces MakePicture's number 1, so the numbers run 0 to 999 in vector order.
        pictures.back().number = i;
    }
    for (auto _ : state) {
        for (Game_Picture& p : pictures) p.Draw(true);
        benchmark::ClobberMemory();
    }
    // Each picture drawn counts as one item.
    state.SetItemsProcessed(state.iterations() * int64_t(pictures.size()));
}
BENCHMARK(BM_PictureFrame1000)->Unit(benchmark::kMicrosecond);

// The peer: the plain picture's cell (premultiplied, pixman's form) over the screen at opacity 200.
constexpr int kPeerCell = 1;  // MakePicture's pattern 1 + 7 % 2 = 2 shows the second cell
// The screen image wraps the caller's pixels, which pixman does not free. The source image reads
// the sprite vector, so sprite must outlive source; the destructor unrefs it before the vector
// goes.
struct PeerSprite {
    pixman_image_t* screen;
    std::vector<uint32_t> sprite = std::vector<uint32_t>(size_t(kCell) * kCell);
    pixman_image_t *source, *mask;
    explicit PeerSprite(uint32_t* screenPixels, int pitch) {
        screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenPixels, pitch);
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                const SheetPixel p = SheetAt(kPeerCell * kCell + x, y);
                // The channel is multiplied by alpha and rounded to nearest: c = 200 with a = 64
                // gives (12800 + 127) / 255 = 50.
                const auto mul = [&p](int c) { return uint32_t((c * p.a + 127) / 255); };
                sprite[size_t(y * kCell + x)] = uint32_t(p.a) << 24 | mul(p.r) << 16 | mul(p.g) << 8 | mul(p.b);
            }
        source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kCell, kCell, sprite.data(), kCell * 4);
        // 200 * 257 = 51400 is 200 / 255 in pixman's 16-bit scale, since 255 * 257 = 65535.
        const pixman_color_t opacity = {0, 0, 0, uint16_t(200 * 257)};
        mask = pixman_image_create_solid_fill(&opacity);
    }
    ~PeerSprite() {
        pixman_image_unref(mask);
        pixman_image_unref(source);
        pixman_image_unref(screen);
    }
    void Draw() {
        // The destination is (276, 176), so the 48 x 48 cell's centre lands on (300, 200), the
        // plain picture's position.
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, screen, 0, 0, 0, 0, 300 - kCell / 2, 200 - kCell / 2,
                                 kCell, kCell);
    }
};

// This check fills the screen with a gradient and copies it. It then draws our plain picture on
// the real screen and pixman's sprite on the copy, and compares the two.
TARQ_BENCH_CHECK(PlainPicture) {
    if (!Setup().ready) return {false, "the software screen could not start"};
    const MxLib::MEMIMG& screen = MxLib::GraphicsStateGet().mainScreen;
    const auto rows = [&screen] {
        std::vector<uint32_t> v(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&v[size_t(y) * kWidth], screen.pixels + ptrdiff_t(y) * screen.store->pitch, kWidth * 4);
        return v;
    };
    // A screen of every colour under the sprite, so the blend shows.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t v = uint32_t((x * 3) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | uint32_t((x + y) & 255);
            std::memcpy(screen.pixels + ptrdiff_t(y) * screen.store->pitch + x * 4, &v, 4);
        }
    // The snapshot is taken before drawing, so both sides blend over the same pixels.
    std::vector<uint32_t> peer = rows();
    Game_Picture p = MakePicture(kPlain, 300, 200, 7);
    p.Draw(true);
    const std::vector<uint32_t> ours = rows();
    // A temporary PeerSprite composites onto the copy. Its images are released at the end of the
    // statement, but the pixels stay in peer.
    PeerSprite(peer.data(), kWidth * 4).Draw();
    return BenchCheck::Rgb(ours.data(), peer.data(), ours.size(), 3,
                           "ours floors a straight-alpha product, pixman rounds a premultiplied one: up to 3 steps "
                           "allowed");
}

void Pixman_PlainSprite(benchmark::State& state) {
    // The screen here is all zeros and needs no setup, so only pixman's pixel cost is timed.
    std::vector<uint32_t> screenPixels(size_t(kWidth) * kHeight);
    PeerSprite peer(screenPixels.data(), kWidth * 4);
    for (auto _ : state) {
        peer.Draw();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Pixman_PlainSprite)->Unit(benchmark::kNanosecond);

}  // namespace

TARQ_BENCH_MAIN();
