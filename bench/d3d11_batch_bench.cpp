// The Direct3D 11 back end's vertex batch: 10,000 draws of one 32 x 32 sprite (same texture,
// same states, so the batch flushes only when full) through the back end's graph draw, with
// the call hook recording every context call, beside a plain loop writing the same vertex
// bytes into a buffer of the batch's size. Windows only, with its own timing harness (Google
// Benchmark is not built for MinGW): every run times each loop once, in an order that turns
// from run to run, and the medians, their spread and the ratios are printed at the end.
//
// Three figures:
//   batch      the graph draws and the final flush, the flushes drawing each full batch
//              (unmap, draw, discard map) into a small target, so the device writes few pixels;
//   gathering  the same draws with the batch's discard flag set: each flush that a full batch
//              triggers drops the vertices and keeps the mapping, so no device call is made;
//   plain      the loop writing the same vertices, starting again where the batch flushes.
// Before the runs, the bytes of every batch (copied when the hook reports its unmap) are
// compared with what the plain loop writes: a difference ends the program with status 1.
//
//   d3d11_batch_bench.exe [--runs N] [--target PIXELS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "platform/services.h"
#include "platform/window.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_backend.h"
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_draw.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"

namespace {

using namespace MxLib;
using Clock = std::chrono::steady_clock;

constexpr int kSprites = 10000, kSpriteSize = 32, kScreenW = 640, kScreenH = 480;
constexpr int kStride = kD3D11LayoutStrides[1];  // the 2D textured layout
constexpr int kCapacity = kD3D11BatchBytes / kStride;

struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex) == kStride);

// ---- the recording hook: every reported call's name, in order

constexpr int kCallsMax = 1 << 16;
const char* g_calls[kCallsMax];
int g_callCount = 0;
// Set for the check pass: each batch's bytes, copied as it is unmapped.
std::vector<uint8_t>* g_batchBytes = nullptr;

void Record(const char* method) {
    if (g_callCount < kCallsMax) g_calls[g_callCount] = method;
    ++g_callCount;
    if (g_batchBytes && std::strcmp(method, "Unmap") == 0) {
        const D3D11VertexBatch& b = D3D11VertexBatchGet();
        if (b.mapped) g_batchBytes->insert(g_batchBytes->end(), b.mapped, b.mapped + size_t(b.count) * kStride);
    }
}

int CallsNamed(const char* method) {
    int n = 0;
    for (int i = 0; i < std::min(g_callCount, kCallsMax); ++i) n += std::strcmp(g_calls[i], method) == 0;
    return n;
}

// ---- the sprite: one texture piece, as the front end's set-up makes a hardware graph

class Sprite {
public:
    bool Make() {
        orig_.desc[kDescHardware] = 1;
        orig_.desc[kDescAlpha] = 1;
        orig_.desc[kDescColorBits] = 32;
        orig_.desc[kDescMipLevels] = 1;
        orig_.formatIndex = 9;
        orig_.width = orig_.height = kSpriteSize;
        orig_.refCount = 1;
        const TEXTURE_SIZE_CAPS caps{64, 0, 0, kScreenW};
        orig_.pieceCount = GraphOrigPiecesPlan(kSpriteSize, kSpriteSize, 0, 0, 0, 0, 0, caps, pieces_);
        if (orig_.pieceCount != 1) return false;
        orig_.pieces = pieces_;
        pieces_[0].platform = &area_;
        if (D3D11Gfx_GraphOrigTextureCreate(&orig_, 0) != 0) return false;
        made_ = true;
        bytes_.resize((sizeof(GRAPH_RECORD) + sizeof(GRAPH_DRAW_PIECE)) / 8 + 1);
        record_ = reinterpret_cast<GRAPH_RECORD*>(bytes_.data());
        record_->orig = &orig_;
        record_->width = record_->height = kSpriteSize;
        record_->widthF = record_->heightF = float(kSpriteSize);
        record_->drawPieceCount =
            GraphDrawPiecesFill(&orig_, 0, 0, 0, kSpriteSize, kSpriteSize, 0, 0, float(kSpriteSize), float(kSpriteSize),
                                GraphDrawPiecesGet(record_), 1);
        return record_->drawPieceCount == 1;
    }
    ~Sprite() {
        if (made_) D3D11Gfx_GraphOrigTextureRelease(&orig_);
    }
    GRAPH_RECORD* Record() { return record_; }

private:
    struct alignas(16) Area {
        uint8_t bytes[kGraphPlatformAreaBytes];
    };
    GRAPH_ORIG orig_{};
    GRAPH_ORIG_PIECE pieces_[kGraphOrigPieceMax]{};
    Area area_{};
    std::vector<uint64_t> bytes_;  // the record and its draw piece, 8-byte aligned
    GRAPH_RECORD* record_ = nullptr;
    bool made_ = false;
};

struct Positions {
    int x[kSprites], y[kSprites];
};

// ---- the three loops

void BatchDraws(const Positions& p, GRAPH_RECORD* graph) {
    for (int i = 0; i < kSprites; ++i)
        D3D11Gfx_GraphDraw(p.x[i], p.y[i], float(p.x[i]), float(p.y[i]), graph, nullptr, 1, 1);
    D3D11Gfx_VertexBatchFlush(-1, 0);
}

// The same vertices as the graph draw writes them (corners top-left, top-right, bottom-left,
// bottom-right as two triangles), into `out`, starting again from its start where the batch
// flushes; `full(bytes, count)` sees each batch's worth.
template <typename Full>
void PlainWrites(const Positions& p, const GRAPH_DRAW_VERTEX corners[4], uint32_t colour, float z, uint8_t* out,
                 Full full) {
    constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
    auto* v = reinterpret_cast<Vertex*>(out);
    int count = 0;
    for (int i = 0; i < kSprites; ++i) {
        if (count + 6 >= kCapacity) {
            full(out, count);
            count = 0;
        }
        const float x = float(p.x[i]), y = float(p.y[i]);
        for (int k = 0; k < 6; ++k) {
            const GRAPH_DRAW_VERTEX& c = corners[kOrder[k]];
            v[count + k] = {c.x + x, c.y + y, z, 1.0f, colour, c.u, c.v};
        }
        count += 6;
    }
    full(out, count);
}

// ---- figures

struct Figure {
    const char* name;
    std::vector<double> micros;
    double Median() const {
        std::vector<double> s = micros;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2.0;
    }
    double Quartile(int q) const {
        std::vector<double> s = micros;
        std::sort(s.begin(), s.end());
        return s[(s.size() - 1) * size_t(q) / 4];
    }
};

template <typename Work>
double Time(Work work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

int Fail(const char* what) {
    std::fprintf(stderr, "d3d11_batch_bench: %s\n", what);
    return 1;
}

struct Target {
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    bool Make(int size) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = UINT(size);
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        return D3D11Api_CreateTexture2D(&desc, nullptr, &texture) == S_OK &&
               D3D11Api_CreateRenderTargetView(texture, nullptr, &view) == S_OK;
    }
    void Release() {
        D3D11Api_Drop(view, &D3D11Api_RenderTargetViewRelease);
        D3D11Api_Drop(texture, &D3D11Api_Texture2DRelease);
    }
};

int Run(int runs, int targetSize) {
    if (D3D11Gfx_StateInit(kScreenW, kScreenH) != 0) return Fail("the state cache did not start");
    GfxBackendSet(kGraphicsApiD3D11, &D3D11Gfx_BackendGet());
    GraphicsApiType = kGraphicsApiD3D11;
    Target target;
    if (!target.Make(targetSize)) return Fail("no render target");
    D3D11Gfx_StateRenderTargetSet(target.texture, target.view, 0);
    DRAW_SETTINGS& s = DrawSettingsGet();
    s.drawArea = {0, 0, kScreenW, kScreenH};
    s.drawAreaF[0] = 0, s.drawAreaF[1] = 0, s.drawAreaF[2] = float(kScreenW), s.drawAreaF[3] = float(kScreenH);
    s.blendMode = 0;
    s.brightR = s.brightG = s.brightB = 255;
    s.alphaTestMode = -1;
    s.fillMode = D3D11_FILL_SOLID;
    s.drawMode = 0;
    s.depthValue2D = 0.0f;
    s.stateChanged = 1;
    if (D3D11Gfx_DrawAreaApply() != 0) return Fail("the draw area was not taken");
    // The settings were written directly, past the setters that refresh the batch's colour.
    D3D11Gfx_DiffuseColorRefresh();

    Sprite sprite;
    if (!sprite.Make()) return Fail("the sprite's texture was not made");
    GRAPH_RECORD* graph = sprite.Record();
    // Sprites over the whole area, none crossing its edge.
    static Positions positions;
    for (int i = 0; i < kSprites; ++i) {
        positions.x[i] = i * 37 % (kScreenW - kSpriteSize);
        positions.y[i] = i * 53 % (kScreenH - kSpriteSize);
    }
    GRAPH_DRAW_VERTEX corners[4];
    std::memcpy(corners, GraphDrawPiecesGet(graph)[0].vertices, sizeof(corners));
    const uint32_t colour = D3D11Gfx_DiffuseColorPack();
    const float z = s.depthValue2D;
    std::vector<uint8_t> plainBuffer(kD3D11BatchBytes);
    D3D11VertexBatch& batch = D3D11VertexBatchGet();

    // The check pass, which also brings every cache to its steady state.
    std::vector<uint8_t> batchBytes, plainBytes;
    D3D11ApiCallHookSet(&Record);
    g_callCount = 0;
    g_batchBytes = &batchBytes;
    BatchDraws(positions, graph);
    g_batchBytes = nullptr;
    PlainWrites(positions, corners, colour, z, plainBuffer.data(), [&](const uint8_t* bytes, int count) {
        plainBytes.insert(plainBytes.end(), bytes, bytes + size_t(count) * kStride);
    });
    if (batchBytes.size() != size_t(kSprites) * 6 * kStride || batchBytes != plainBytes)
        return Fail("the batch's vertices differ from the plain loop's");

    Figure batchFigure{"batch (graph draws, recording hook, flushes drawing)", {}};
    Figure gatherFigure{"gathering (the same, flushes dropping the vertices)", {}};
    Figure plainFigure{"plain loop (the same bytes into 64 KB)", {}};
    int batchCalls = 0, batchDraws = 0;
    bool gatherReachedDevice = false;
    for (int r = 0; r < runs; ++r) {
        auto batchRun = [&] {
            g_callCount = 0;
            batchFigure.micros.push_back(Time([&] { BatchDraws(positions, graph); }));
            batchCalls = g_callCount;
            batchDraws = CallsNamed("Draw");
        };
        auto gatherRun = [&] {
            g_callCount = 0;
            batch.suppress = 1;
            gatherFigure.micros.push_back(Time([&] { BatchDraws(positions, graph); }));
            // A set-up on the way would have cleared the flag.
            gatherReachedDevice = gatherReachedDevice || g_callCount != 0 || batch.suppress != 1;
            batch.suppress = 0;
        };
        auto plainRun = [&] {
            plainFigure.micros.push_back(Time(
                [&] { PlainWrites(positions, corners, colour, z, plainBuffer.data(), [](const uint8_t*, int) {}); }));
        };
        // The order turns, so that no loop always follows the same one.
        switch (r % 3) {
            case 0: batchRun(), gatherRun(), plainRun(); break;
            case 1: gatherRun(), plainRun(), batchRun(); break;
            default: plainRun(), batchRun(), gatherRun(); break;
        }
    }
    D3D11ApiCallHookSet(nullptr);
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    target.Release();
    if (gatherReachedDevice) return Fail("the gathering run reached the device (its discard flag was cleared)");

    std::printf("%d sprite draws of %d x %d, %d runs, target %d x %d\n", kSprites, kSpriteSize, kSpriteSize, runs,
                targetSize, targetSize);
    std::printf("batch run: %d recorded calls, %d draws of up to %d vertices\n", batchCalls, batchDraws, kCapacity - 6);
    std::printf("%-54s %10s %10s %10s %8s\n", "microseconds a run", "median", "quartile1", "quartile3", "ns/draw");
    for (const Figure* f : {&batchFigure, &gatherFigure, &plainFigure})
        std::printf("%-54s %10.1f %10.1f %10.1f %8.2f\n", f->name, f->Median(), f->Quartile(1), f->Quartile(3),
                    f->Median() * 1000.0 / kSprites);
    const double plain = plainFigure.Median();
    std::printf("ratio batch / plain: %.2f (goal: within 3)\nratio gathering / plain: %.2f (no device call)\n",
                batchFigure.Median() / plain, gatherFigure.Median() / plain);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 21, targetSize = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--runs" && value > 0) {
            runs = value;
        } else if (option == "--target" && value > 0 && value <= 4096) {
            targetSize = value;
        } else {
            std::fprintf(stderr, "usage: d3d11_batch_bench [--runs N] [--target PIXELS]\n");
            return 2;
        }
    }
    // No "Log.txt" in the folder the benchmark runs in.
    LogEnable(0);
    Platform::Install(Platform::NativeServices());
    Platform::WindowDesc desc;
    desc.clientWidth = 64;
    desc.clientHeight = 48;
    desc.title = "d3d11 batch bench";
    if (!Platform::Window().Open(desc)) return Fail("no window");
    WindowStateGet().mainWindow = 1;
    MainScreenSizeSet(desc.clientWidth, desc.clientHeight);
    int rc = 1;
    if (D3D11Gfx_PlatformStartup() == 0) {
        rc = Run(runs, targetSize);
        D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
        D3D11Gfx_PlatformShutdown();
    } else {
        rc = Fail("the Direct3D 11 back end did not start");
    }
    Platform::Window().Close();
    return rc;
}
