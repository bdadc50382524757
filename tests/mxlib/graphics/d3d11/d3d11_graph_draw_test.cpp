// The graph draws of the Direct3D 11 back end against the software renderer: every draw kind in
// the blend modes, over graphs cut into several texture pieces.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/font/font_fixture.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_save.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_triangle.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/convert_blit.h"
#include "mxlib/image/image_load.h"
#include "platform/services.h"
#include "support/log_lines.h"
#include "support/refusing_pages.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
#include "mxlib/graphics/device_blend_alpha.h"
#include "mxlib/graphics/dxt_cube.h"
#include "mxlib/graphics/dxt_levels.h"
#include "mxlib/graphics/dxt_picture.h"
#include "mxlib/graphics/graph_pieces_save.h"
#include "mxlib/graphics/graph_rects_read.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_backend.h"
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_draw.h"
#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_output.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shape.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"

namespace d3d11_graph_draw_test {

using namespace MxLib;
using namespace d3d11_layer_test;

// A hardware graph as the front end's set-up makes one: its image cut into pieces of at most
// `largest` texels, each piece's texture made and filled, the draw pieces of the whole image.
class TestGraph {
public:
    // `keyed`: an image whose transparent colour became alpha 0 (an alpha-test image), not one
    // with an alpha channel of its own.
    TestGraph(int width, int height, const std::vector<uint32_t>& argb, int largest, bool keyed = false) {
        orig_.desc[kDescHardware] = 1;
        orig_.desc[kDescAlpha] = keyed ? 0 : 1;
        orig_.desc[kDescKeyAlpha] = keyed ? 1 : 0;
        orig_.desc[kDescColorBits] = 32;
        orig_.desc[kDescMipLevels] = 1;
        orig_.formatIndex = 9;
        orig_.width = width, orig_.height = height;
        orig_.refCount = 1;
        const TEXTURE_SIZE_CAPS caps{largest, 0, 0, kSize};
        orig_.pieceCount = GraphOrigPiecesPlan(width, height, 0, 0, 0, 0, 0, caps, pieces_);
        orig_.pieces = pieces_;
        if (orig_.pieceCount > kAreas) {
            ADD_FAILURE() << "too many pieces for the test: " << orig_.pieceCount;
            orig_.pieceCount = kAreas;
        }
        for (int i = 0; i < orig_.pieceCount; ++i) pieces_[i].platform = &areas_[i];
        EXPECT_EQ(D3D11Gfx_GraphOrigTextureCreate(&orig_, 0), 0);

        BASEIMAGE image{};
        EXPECT_GE(BaseImageCreateArgb8(width, height, &image), 0);
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch, &argb[size_t(y * width)],
                        size_t(width) * 4);
        const COLOR_FORMAT* format = D3D11Gfx_FormatToColorData(D3D11GfxStateGet().textureFormats[9]);
        for (int i = 0; i < orig_.pieceCount; ++i) {
            const GRAPH_ORIG_PIECE& p = pieces_[i];
            const IMAGE_RECT source{p.x, p.y, p.x + p.usedWidth, p.y + p.usedHeight};
            const IMAGE_RECT dest{0, 0, p.usedWidth, p.usedHeight};
            EXPECT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                          &orig_, &source, &dest, D3D11Gfx_PieceTextureGet(&p)->texture, p.textureWidth,
                          p.textureHeight, p.usedWidth, p.usedHeight, &image, nullptr, format, 0, 0, 0),
                      0);
        }
        BaseImageRelease(&image);

        const int count =
            GraphDrawPiecesFill(&orig_, 0, 0, 0, width, height, 0, 0, float(width), float(height), nullptr, 0);
        bytes_.resize(sizeof(GRAPH_RECORD) + size_t(count) * sizeof(GRAPH_DRAW_PIECE));
        record_ = reinterpret_cast<GRAPH_RECORD*>(bytes_.data());
        record_->orig = &orig_;
        record_->width = width, record_->height = height;
        record_->widthF = float(width), record_->heightF = float(height);
        record_->drawPieceCount = count;
        GraphDrawPiecesFill(&orig_, 0, 0, 0, width, height, 0, 0, float(width), float(height),
                            GraphDrawPiecesGet(record_), count);
    }
    ~TestGraph() { D3D11Gfx_GraphOrigTextureRelease(&orig_); }
    GRAPH_RECORD* Record() { return record_; }

private:
    struct alignas(16) Area {
        uint8_t bytes[kGraphPlatformAreaBytes];
    };
    GRAPH_ORIG orig_{};
    GRAPH_ORIG_PIECE pieces_[kGraphOrigPieceMax];
    static constexpr int kAreas = 16;
    Area areas_[kAreas]{};
    std::vector<uint64_t> bytes_;  // the record and its draw pieces, 8-byte aligned
    GRAPH_RECORD* record_ = nullptr;
};

struct Mode {
    int mode, param;
    uint32_t bright;
    bool opaque = false;  // drawn from the image with every alpha 255
};

class D3D11GraphDrawTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        savedSoft_ = MemImgState;
        MemImgTablesInit();
        savedSettings_ = DrawSettingsGet();
        ASSERT_EQ(D3D11Gfx_StateInit(kSize, kSize), 0);
        // The screen's depth buffer, bound at start-up, fits none of the targets bound here.
        D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
        // The layer reaches the back end through its table, as the player does.
        GfxBackendSet(kGraphicsApiD3D11, &D3D11Gfx_BackendGet());
        GraphicsApiType = kGraphicsApiD3D11;
        for (int i = 0; i < kSize * kSize; ++i)
            background_.push_back(0xFF000000u | uint32_t(i * 7 % 256) << 16 | uint32_t(i * 13 % 256) << 8 |
                                  uint32_t(255 - i % 256));
    }
    void TearDown() override {
        if (savedBackEnd_) {
            D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
            D3D11Gfx_DrawSettingBlendTextureSet(nullptr, nullptr, 0, 0);
            ID3D11ShaderResourceView* none[2] = {};
            D3D11Gfx_StateShaderResourcesSet(0, 2, none);
            D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
            std::memset(&D3D11DrawPrepStateGet(), 0, sizeof(D3D11DrawPrepState));
            DrawSettingsGet() = savedSettings_;
            MemImgState = savedSoft_;
            GraphicsApiType = kGraphicsApiSoftware;
            GfxBackendSet(kGraphicsApiD3D11, nullptr);
        }
        D3D11NativeTest::TearDown();
    }

    // Both renderers set to the mode and the draw area.
    void Settings(const Mode& m, const MX_RECT& area) {
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.drawArea = area;
        s.drawAreaF[0] = float(area.left), s.drawAreaF[1] = float(area.top);
        s.drawAreaF[2] = float(area.right), s.drawAreaF[3] = float(area.bottom);
        s.blendMode = m.mode;
        s.blendParam = m.param;
        s.brightR = uint8_t(m.bright >> 16), s.brightG = uint8_t(m.bright >> 8), s.brightB = uint8_t(m.bright);
        s.alphaTestMode = -1;
        s.fillMode = D3D11_FILL_SOLID;
        s.drawMode = 0;
        s.stateChanged = 1;
        D3D11Gfx_DiffuseColorRefresh();
        ASSERT_EQ(D3D11Gfx_DrawAreaApply(), 0);
        MemImgDrawAreaSet(&area);
        MemImgBlendModeSet(m.mode, m.param);
        MemImgDrawBrightSet(m.bright);
    }

    // The software renderer's picture: `draw` gets the screen and the image.
    template <typename Draw>
    std::vector<uint32_t> Soft(int width, int height, std::vector<uint32_t> argb, Draw draw) {
        std::vector<uint32_t> screen = *under_;
        MEMIMG dest{}, source{};
        MemImgInit(&dest, kSize, kSize, kSize * 4, 0, 1, 0, 0, 0, screen.data());
        MemImgInit(&source, width, height, width * 4, 0, 1, 0, 1, 0, argb.data());
        draw(&dest, &source);
        MemImgTerminate(&source);
        MemImgTerminate(&dest);
        return screen;
    }

    // The back end's picture of `draw` over the background.
    template <typename Draw>
    std::vector<uint32_t> Hard(Draw draw) {
        auto target = TestSupport::D3D11TestTextureMake(kSize, kSize, *under_, DXGI_FORMAT_B8G8R8A8_UNORM);
        D3D11Gfx_StateRenderTargetSet(target.texture, target.target, 0);
        draw();
        D3D11Gfx_VertexBatchFlush(-1, 0);
        std::vector<uint32_t> picture = TestSupport::D3D11TestTexelsRead(target.texture);
        D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
        target.Release();
        return picture;
    }

    std::vector<uint32_t> background_;  // a different colour at every pixel
    const std::vector<uint32_t> plainBackground_ = std::vector<uint32_t>(kSize * kSize, 0xFF406080u);
    const std::vector<uint32_t>* under_ = &background_;  // what the pictures are drawn over
    MEMIMG_STATE savedSoft_{};
    DRAW_SETTINGS savedSettings_{};
};

std::vector<uint32_t> Image(int width, int height) {
    const uint32_t alphas[8] = {0, 255, 128, 1, 254, 64, 200, 255};
    std::vector<uint32_t> image(size_t(width * height));
    for (int i = 0; i < width * height; ++i)
        image[size_t(i)] = alphas[i % 8] << 24 | uint32_t(40 + i * 37 % 216) << 16 | uint32_t(i * 91 % 256) << 8 |
                           uint32_t(i * 5 % 256);
    return image;
}
// The same picture made opaque.
std::vector<uint32_t> OpaqueImage(int width, int height) {
    std::vector<uint32_t> image = Image(width, height);
    for (uint32_t& p : image) p |= 0xFF000000u;
    return image;
}

// Every draw kind over a graph of 3 x 2 pieces, in the blend modes the software renderer has.
TEST_F(D3D11GraphDrawTest, EveryDrawKindMatchesTheSoftwareRendererInEveryBlendMode) {
    constexpr int kW = 13, kH = 10;
    const std::vector<uint32_t> image = Image(kW, kH);
    std::vector<uint32_t> opaque = image;
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    TestGraph graph(kW, kH, image, 8), solid(kW, kH, opaque, 8);
    ASSERT_EQ(graph.Record()->drawPieceCount, 6);  // widths 8, 4, 1 and heights 8, 2
    const MX_RECT whole{0, 0, kSize, kSize}, inner{4, 5, 33, 31};

    struct Kind {
        const char* name;
        MX_RECT area;
        // 0: pixel for pixel; n: every pixel's colour found within n pixels in the other picture
        // (one texel at the draw's scale: the two renderers' texture steps round apart). Those are
        // drawn over one colour, so that a blended texel has one colour wherever it lands.
        int reach;
        // The software renderer draws a quad as two triangles whose texture steps round apart
        // along their shared edge: that line is left out.
        Seam seam;
        void (*soft)(MEMIMG* dest, MEMIMG* source);
        void (*hard)(GRAPH_RECORD* graph);
    };
    const Kind kinds[] = {
        {"plain",
         whole,
         0,
         {},
         [](MEMIMG* d, MEMIMG* s) { MemImgBlit(d, s, 5, 6, 1, nullptr); },
         [](GRAPH_RECORD* g) { D3D11Gfx_GraphDraw(5, 6, 5.0f, 6.0f, g, nullptr, 1, 1); }},
        {"clipped",
         inner,
         0,
         {},
         [](MEMIMG* d, MEMIMG* s) { MemImgBlit(d, s, -2, 26, 1, nullptr); },
         [](GRAPH_RECORD* g) { D3D11Gfx_GraphDraw(-2, 26, -2.0f, 26.0f, g, nullptr, 1, 1); }},
        {"stretched",
         whole,
         0,
         {},
         [](MEMIMG* d, MEMIMG* s) {
             const int rect[4] = {3, 4, 3 + 2 * kW, 4 + 3 * kH};
             MemImgStretchBlit(d, s, rect, 1, nullptr);
         },
         [](GRAPH_RECORD* g) {
             D3D11Gfx_GraphExtendDraw(3, 4, 3 + 2 * kW, 4 + 3 * kH, 3.0f, 4.0f, float(3 + 2 * kW), float(4 + 3 * kH), g,
                                      nullptr, 1, 1);
         }},
        {"stretched and clipped",
         inner,
         0,
         {},
         [](MEMIMG* d, MEMIMG* s) {
             const int rect[4] = {20, -6, 20 + 2 * kW, -6 + 2 * kH};
             MemImgStretchBlit(d, s, rect, 1, nullptr);
         },
         [](GRAPH_RECORD* g) {
             D3D11Gfx_GraphExtendDraw(20, -6, 20 + 2 * kW, -6 + 2 * kH, 20.0f, -6.0f, float(20 + 2 * kW),
                                      float(-6 + 2 * kH), g, nullptr, 1, 1);
         }},
        {"four corners",
         whole,
         2,
         {32, 7, 2, 23},
         [](MEMIMG* d, MEMIMG* s) {
             // As the front end's software step draws it: two triangles.
             const MEMIMG_VERTEX first[3] = {{6, 3, 0, 0}, {32, 7, kW, 0}, {2, 23, 0, kH}};
             const MEMIMG_VERTEX second[3] = {{32, 7, kW, 0}, {2, 23, 0, kH}, {28, 27, kW, kH}};
             MemImgTriangle(d, s, first, 1, nullptr, 0);
             MemImgTriangle(d, s, second, 1, nullptr, 0);
         },
         [](GRAPH_RECORD* g) { D3D11Gfx_GraphModifyDrawF(6, 3, 32, 7, 2, 23, 28, 27, g, nullptr, 1, 0); }},
        {"rotated",
         whole,
         2,
         {},
         [](MEMIMG* d, MEMIMG* s) { MemImgRotateBlit(d, s, 20, 19, 0.5f, 1.5f, 1.5f, 1, 0, 0, nullptr); },
         [](GRAPH_RECORD* g) { D3D11Gfx_GraphRotateDraw(20, 19, 20.0f, 19.0f, 1.5, 0.5, g, nullptr, 1, 0, 0, 1); }},
        // As the front end asks (no exact centre): this back end turns the 13 x 10 graph about the
        // point with its odd side lessened by half a pixel, one pixel left of the software
        // renderer's turn about the same point.
        {"quarter turn",
         whole,
         0,
         {},
         [](MEMIMG* d, MEMIMG* s) {
             MemImgRotateBlit(d, s, 19, 19, 1.5707963267948966f, 1.0f, 1.0f, 1, 0, 0, nullptr);
         },
         [](GRAPH_RECORD* g) {
             D3D11Gfx_GraphRotateDraw(20, 19, 20.0f, 19.0f, 1.0, 1.5707963267948966, g, nullptr, 1, 0, 0, 0);
         }},
        {"turned over",
         whole,
         2,
         {7, 9, 33, 29},
         [](MEMIMG* d, MEMIMG* s) { MemImgRotateBlit(d, s, 20, 19, 0.0f, 2.0f, 2.0f, 1, 1, 0, nullptr); },
         [](GRAPH_RECORD* g) { D3D11Gfx_GraphRotateDraw(20, 19, 20.0f, 19.0f, 2.0, 0.0, g, nullptr, 1, 1, 0, 1); }},
    };
    // Multiplying (mode 4) is compared on the opaque image: the software renderer also scales the
    // product by the image's alpha, which the device's blend leaves out.
    const Mode modes[] = {{0, 255, 0xFFFFFF, true}, {0, 255, 0xFFFFFF}, {0, 255, 0x80C0FF}, {1, 128, 0xFFFFFF},
                          {1, 200, 0xC08040},       {2, 100, 0xFFFFFF}, {3, 150, 0x80FF80}, {4, 255, 0xFFFFFF, true},
                          {4, 128, 0xFFFFFF, true}, {10, 90, 0xFFFFFF}, {11, 128, 0x40A0FF}};
    for (const Kind& k : kinds)
        for (const Mode& m : modes) {
            const bool useOpaque = m.opaque;
            under_ = k.reach ? &plainBackground_ : &background_;
            Settings(m, k.area);
            const std::vector<uint32_t> soft = Soft(kW, kH, useOpaque ? opaque : image, k.soft);
            GRAPH_RECORD* g = useOpaque ? solid.Record() : graph.Record();
            const std::vector<uint32_t> hard = Hard([&] { k.hard(g); });
            // A copy is exact. Blends differ by the software renderer's integer steps (it divides by
            // 256 where the device divides by 255, and truncates at each step), at most 4 in a channel.
            const int tolerance = m.mode == 0 && m.opaque && m.bright == 0xFFFFFF ? 0 : 4;
            EXPECT_EQ(Differences(soft, hard, tolerance, k.reach, k.seam), "")
                << k.name << ", mode " << m.mode << " param " << m.param << " bright " << std::hex << m.bright;
        }
}

// A reversed rectangle mirrors the image; a rectangle outside the area, an empty one and a zero
// scale draw nothing; a quad list draws its quads as plain draws at their places would.
TEST_F(D3D11GraphDrawTest, MirrorsEmptyDrawsAndQuadLists) {
    constexpr int kW = 12, kH = 9;
    std::vector<uint32_t> image = Image(kW, kH);
    for (uint32_t& p : image) p |= 0xFF000000u;  // opaque: pictures compare pixel for pixel
    TestGraph graph(kW, kH, image, 8), single(kW, kH, image, 64);
    ASSERT_EQ(single.Record()->drawPieceCount, 1);
    Settings({0, 255, 0xFFFFFF}, {0, 0, kSize, kSize});
    GRAPH_RECORD* g = graph.Record();

    const std::vector<uint32_t> plain = Hard([&] {
        D3D11Gfx_GraphExtendDraw(4, 5, 4 + 2 * kW, 5 + kH, 4, 5, float(4 + 2 * kW), float(5 + kH), g, nullptr, 1, 1);
    });
    const std::vector<uint32_t> mirrored = Hard([&] {
        D3D11Gfx_GraphExtendDraw(4 + 2 * kW, 5, 4, 5 + kH, float(4 + 2 * kW), 5, 4, float(5 + kH), g, nullptr, 1, 1);
    });
    int differing = 0;
    for (int y = 5; y < 5 + kH; ++y)
        for (int x = 4; x < 4 + 2 * kW; ++x) {
            const int twin = 4 + 2 * kW - 1 - (x - 4);
            differing += mirrored[size_t(y * kSize + x)] != plain[size_t(y * kSize + twin)];
        }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(plain, background_);

    auto nothing = [&](const char* name, auto draw) { EXPECT_EQ(Hard(draw), background_) << name; };
    nothing("outside", [&] { D3D11Gfx_GraphDraw(kSize, 3, float(kSize), 3, g, nullptr, 1, 1); });
    nothing("left of the area", [&] { D3D11Gfx_GraphDraw(-kW, 3, float(-kW), 3, g, nullptr, 1, 1); });
    nothing("empty", [&] { D3D11Gfx_GraphExtendDraw(4, 5, 4, 20, 4, 5, 4, 20, g, nullptr, 1, 1); });
    nothing("zero scale", [&] { D3D11Gfx_GraphRotateDraw(20, 20, 20, 20, 0.0, 1.0, g, nullptr, 1, 0, 0, 1); });

    // Two quads of the whole texture, at two places.
    const float u = 1.0f, v = 1.0f;
    const float quads[32] = {3,  4,  0, 0, 3 + kW,  4,  u, 0, 3,  4 + kH,  0, v, 3 + kW,  4 + kH,  u, v,
                             20, 22, 0, 0, 20 + kW, 22, u, 0, 20, 22 + kH, 0, v, 20 + kW, 22 + kH, u, v};
    const GRAPH_QUAD_LIST list{2, quads, 0, 1};
    EXPECT_EQ(D3D11Gfx_QuadrangleGraphDrawF(&list, g, nullptr), -1);  // four pieces: no quad list
    const std::vector<uint32_t> quadList =
        Hard([&] { EXPECT_EQ(D3D11Gfx_QuadrangleGraphDrawF(&list, single.Record(), nullptr), 0); });
    const std::vector<uint32_t> soft = Soft(kW, kH, image, [](MEMIMG* d, MEMIMG* s) {
        MemImgBlit(d, s, 3, 4, 1, nullptr);
        MemImgBlit(d, s, 20, 22, 1, nullptr);
    });
    EXPECT_EQ(Differences(soft, quadList, 0, 0), "");
}

// A piece whose texture a rebuild could not make draws nothing, through every graph draw, and
// puts no vertex into the batch, which then takes the next graph as ever.
TEST_F(D3D11GraphDrawTest, APieceWithoutItsTextureDrawsNothing) {
    constexpr int kW = 12, kH = 9;
    const std::vector<uint32_t> image = OpaqueImage(kW, kH);
    TestGraph pieces(kW, kH, image, 8), single(kW, kH, image, 64), kept(kW, kH, image, 64);
    ASSERT_EQ(single.Record()->drawPieceCount, 1);
    ASSERT_GT(pieces.Record()->drawPieceCount, 1);
    for (TestGraph* g : {&pieces, &single}) ASSERT_EQ(D3D11Gfx_GraphOrigTextureRelease(g->Record()->orig), 0);
    Settings({0, 255, 0xFFFFFF}, {0, 0, kSize, kSize});
    const float quads[16] = {3, 4, 0, 0, 3 + kW, 4, 1, 0, 3, 4 + kH, 0, 1, 3 + kW, 4 + kH, 1, 1};
    const GRAPH_QUAD_LIST list{1, quads, 0, 1};
    struct Draw {
        const char* name;
        std::function<void(GRAPH_RECORD*)> draw;
    };
    const Draw draws[] = {
        {"own size", [](GRAPH_RECORD* g) { D3D11Gfx_GraphDraw(3, 4, 3, 4, g, nullptr, 1, 1); }},
        {"clipped", [](GRAPH_RECORD* g) { D3D11Gfx_GraphDraw(-2, -3, -2, -3, g, nullptr, 1, 1); }},
        {"stretched", [](GRAPH_RECORD* g) { D3D11Gfx_GraphExtendDraw(3, 4, 30, 20, 3, 4, 30, 20, g, nullptr, 1, 1); }},
        {"four corners",
         [](GRAPH_RECORD* g) { D3D11Gfx_GraphModifyDrawF(3, 4, 20, 6, 4, 20, 21, 22, g, nullptr, 1, 0); }},
        {"bent", [](GRAPH_RECORD* g) { D3D11Gfx_GraphModifyDrawF(2, 2, 38, 2, 12, 34, 28, 34, g, nullptr, 1, 0); }},
        {"rotated",
         [](GRAPH_RECORD* g) { D3D11Gfx_GraphRotateDraw(20, 20, 20, 20, 1.5, 0.5, g, nullptr, 1, 0, 0, 1); }},
        {"rotated fast",
         [](GRAPH_RECORD* g) { D3D11Gfx_GraphRotateFastDraw(20, 20, 20, 20, 1.5f, 0.5f, g, nullptr, 1, 0, 0); }},
        {"quad list", [&](GRAPH_RECORD* g) { D3D11Gfx_QuadrangleGraphDrawF(&list, g, nullptr); }},
    };
    for (TestGraph* g : {&single, &pieces})
        for (const Draw& d : draws) {
            SCOPED_TRACE(std::string(d.name) + (g == &single ? ", one piece" : ", several pieces"));
            const std::vector<uint32_t> picture = Hard([&] {
                D3D11Gfx_VertexBatchFlush(0, 0);
                d.draw(g->Record());
                EXPECT_EQ(D3D11VertexBatchGet().count, 0);
            });
            EXPECT_EQ(picture, background_);
        }
    const std::vector<uint32_t> next = Hard([&] {
        D3D11Gfx_GraphDraw(3, 4, 3, 4, single.Record(), nullptr, 1, 1);
        D3D11Gfx_GraphDraw(3, 4, 3, 4, kept.Record(), nullptr, 1, 1);
    });
    const std::vector<uint32_t> soft =
        Soft(kW, kH, image, [](MEMIMG* d, MEMIMG* s) { MemImgBlit(d, s, 3, 4, 1, nullptr); });
    EXPECT_EQ(Differences(soft, next, 0, 0), "") << "the next graph";
}

// A quad that is no parallelogram is drawn as a grid: it covers the trapezoid, and each corner of
// the image lands at its corner.
TEST_F(D3D11GraphDrawTest, ABentQuadBendsTheImageOverItsCorners) {
    constexpr int kW = 8, kH = 8;
    std::vector<uint32_t> image(kW * kH, 0xFF808080u);
    image[0] = 0xFFFF0000u, image[kW - 1] = 0xFF00FF00u, image[kW * (kH - 1)] = 0xFF0000FFu;
    image[kW * kH - 1] = 0xFFFFFF00u;
    TestGraph single(kW, kH, image, 64);
    Settings({0, 255, 0xFFFFFF}, {0, 0, kSize, kSize});
    under_ = &plainBackground_;
    // Wide at the top, narrow at the bottom.
    const std::vector<uint32_t> hard =
        Hard([&] { D3D11Gfx_GraphModifyDrawF(2, 2, 38, 2, 12, 34, 28, 34, single.Record(), nullptr, 1, 0); });
    auto colourNear = [&](int x, int y, uint32_t colour) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize &&
                    (hard[size_t(ny * kSize + nx)] & 0xFFFFFF) == (colour & 0xFFFFFF))
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(colourNear(3, 3, image[0]));
    EXPECT_TRUE(colourNear(36, 3, image[kW - 1]));
    EXPECT_TRUE(colourNear(13, 32, image[kW * (kH - 1)]));
    EXPECT_TRUE(colourNear(27, 32, image[kW * kH - 1]));
    int drawn = 0, outside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (hard[size_t(y * kSize + x)] == plainBackground_[0]) continue;
            ++drawn;
            // The trapezoid's edges: x from 2 + 10t to 38 - 10t, t = (y - 2) / 32.
            const float t = (float(y) + 0.5f - 2.0f) / 32.0f;
            if (y < 1 || y > 34 || float(x) + 0.5f < 1.0f + 10.0f * t || float(x) + 0.5f > 39.0f - 10.0f * t) ++outside;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_NEAR(drawn, (36 + 16) * 32 / 2, 40);  // the trapezoid's area
    under_ = &background_;
}

// Caller vertices: textured by a graph's piece or plain colour, their colours given blue, green,
// red, alpha and left as the caller gave them.
// A draw through four float corners maps no texel to one pixel, whatever its caller asks (the
// front end asks it for a turned scaled picture and for tiles): a keyed image drawn smoothly
// keeps the soft rim that bilinear sampling gives its cut-out edge.
TEST_F(D3D11GraphDrawTest, FourCornerDrawsOfAKeyedImageBlendTheirRimWhateverTheCallerAsks) {
    constexpr int kW = 8, kH = 8;
    std::vector<uint32_t> image(kW * kH, 0xFFE0C040u);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if ((x - 3) * (x - 3) + (y - 3) * (y - 3) > 9) image[size_t(y * kW + x)] = 0x00000000u;
    TestGraph keyed(kW, kH, image, 64, true);
    Settings({0, 255, 0xFFFFFF}, {0, 0, kSize, kSize});
    DrawSettingsGet().drawMode = 1;
    under_ = &plainBackground_;
    std::vector<uint32_t> pictures[2];
    for (int exact = 0; exact < 2; ++exact) {
        pictures[exact] = Hard([&] {
            EXPECT_EQ(D3D11Gfx_GraphModifyDrawF(4, 6, 30, 2, 8, 33, 34, 29, keyed.Record(), nullptr, 1, exact), 0);
        });
    }
    EXPECT_EQ(Differences(pictures[0], pictures[1], 0, 0), "");
    int blended = 0;
    for (const uint32_t p : pictures[1]) {
        const int r = int(p >> 16 & 255);
        if (r != 0x40 && r != 0xE0) ++blended;
    }
    EXPECT_GT(blended, 0) << "the rim is mixed with what lies under it";
}

TEST_F(D3D11GraphDrawTest, UserPrimitivesDrawCallerVertices) {
    constexpr int kW = 8, kH = 8;
    std::vector<uint32_t> image = Image(kW, kH);
    for (uint32_t& p : image) p |= 0xFF000000u;  // opaque: pictures compare pixel for pixel
    TestGraph single(kW, kH, image, 64);
    Settings({0, 255, 0xFFFFFF}, {0, 0, kSize, kSize});
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    auto quad = [](float x, float y, float w, float h, uint32_t colour, Vertex out[6]) {
        const Vertex c[4] = {{x, y, 0, 1, colour, 0, 0},
                             {x + w, y, 0, 1, colour, 1, 0},
                             {x, y + h, 0, 1, colour, 0, 1},
                             {x + w, y + h, 0, 1, colour, 1, 1}};
        const int order[6] = {0, 1, 2, 3, 2, 1};
        for (int i = 0; i < 6; ++i) out[i] = c[order[i]];
    };
    Vertex textured[6];
    quad(6, 7, kW, kH, 0xFFFFFFFFu, textured);
    const std::vector<uint32_t> hard = Hard([&] {
        EXPECT_EQ(
            D3D11Gfx_UserPrimitive2DDraw(textured, 6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, single.Record(), 1, 0, 0),
            0);
    });
    const std::vector<uint32_t> soft =
        Soft(kW, kH, image, [](MEMIMG* d, MEMIMG* s) { MemImgBlit(d, s, 6, 7, 1, nullptr); });
    EXPECT_EQ(Differences(soft, hard, 0, 0), "");

    Vertex flat[6];
    const uint32_t bgra = 0xFF3060C0u;  // read as alpha 255, red 0x30, green 0x60, blue 0xC0
    quad(10, 12, 5, 4, bgra, flat);
    const std::vector<uint32_t> box = Hard([&] {
        EXPECT_EQ(D3D11Gfx_UserPrimitive2DDraw(flat, 6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, nullptr, 0, 0, 0), 0);
    });
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 10 && x < 15 && y >= 12 && y < 16;
            const uint32_t want = inside ? 0x3060C0u : background_[size_t(y * kSize + x)] & 0xFFFFFF;
            ASSERT_EQ(box[size_t(y * kSize + x)] & 0xFFFFFF, want) << x << ", " << y;
        }
    EXPECT_EQ(flat[0].colour, bgra);
    EXPECT_EQ(D3D11Gfx_UserPrimitive2DDraw(flat, 6, 7, nullptr, 0, 0, 0), -1);
}

// A list whose bytes an int cannot count is refused whole before any of it is read, though the
// common buffer is already there to take a wrapped count: the few vertices and indices behind
// the pointers are all there is, so reading on would leave the arrays.
TEST_F(D3D11GraphDrawTest, ListsTooLargeForABufferAreRefusedUnread) {
    Settings({0, 255, 0xFFFFFF}, {0, 0, kSize, kSize});
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 28);
    Vertex few[3] = {
        {4, 4, 0, 1, 0xFF3060C0u, 0, 0}, {12, 4, 0, 1, 0xFF3060C0u, 1, 0}, {4, 12, 0, 1, 0xFF3060C0u, 0, 1}};
    const uint32_t indices[3] = {0, 1, 2};
    // 76,695,845 vertices of 28 bytes are 2^31 + 12 bytes; 2^30 indices of 4 bytes are 2^32.
    constexpr int kWrapsVertices = 76695845, kWrapsIndices = 1 << 30;
    constexpr auto kList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    const struct {
        const char* name;
        std::function<int()> draw;
    } cases[] = {
        {"user list", [&] { return D3D11Gfx_UserPrimitive2DDraw(few, kWrapsVertices, kList, nullptr, 0, 0, 0); }},
        {"user list of the largest count",
         [&] { return D3D11Gfx_UserPrimitive2DDraw(few, INT_MAX, kList, nullptr, 0, 0, 0); }},
        {"common vertices", [&] { return D3D11Gfx_CommonBufferDraw(1, kList, few, kWrapsVertices, 1); }},
        {"common indices",
         [&] {
             return D3D11Gfx_CommonBufferIndexedDraw(1, kList, few, 3, indices, kWrapsIndices, DXGI_FORMAT_R32_UINT, 1);
         }},
    };
    const std::vector<uint32_t> once =
        Hard([&] { ASSERT_EQ(D3D11Gfx_UserPrimitive2DDraw(few, 3, kList, nullptr, 0, 0, 0), 0); });
    const std::vector<uint32_t> refused = Hard([&] {
        ASSERT_EQ(D3D11Gfx_UserPrimitive2DDraw(few, 3, kList, nullptr, 0, 0, 0), 0);
        const int kept = D3D11CommonVertexBufferGet().bytes;
        ASSERT_GT(kept, 0);
        for (const auto& c : cases) {
            EXPECT_EQ(c.draw(), -1) << c.name;
            EXPECT_EQ(D3D11CommonVertexBufferGet().bytes, kept) << c.name;
        }
    });
    EXPECT_EQ(refused, once);
    EXPECT_EQ(few[0].colour, 0xFF3060C0u);
}

// Lines, outlines and filled boxes over the background, in the software renderer's pixels; the
// outline is every pixel on the edge of [x1, x2) x [y1, y2).
TEST_F(D3D11GraphDrawTest, StraightShapesCoverTheSoftwareRenderersPixels) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int savedHardware = g.hardwareActive;
    g.hardwareActive = 1;  // screen colours are read as 0xRRGGBB
    enum Kind { kFill, kOutline, kLine };
    struct Case {
        Kind kind;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {kFill, 3, 4, 11, 9},     {kFill, 30, 20, 22, 12},    {kFill, -5, 35, 8, 50}, {kFill, 7, 7, 7, 12},
        {kOutline, 2, 3, 12, 10}, {kOutline, 25, 30, 15, 18}, {kOutline, 5, 5, 7, 7}, {kLine, 2, 2, 20, 2},
        {kLine, 20, 5, 2, 5},     {kLine, 6, 3, 6, 30},       {kLine, 9, 30, 9, 3},   {kLine, 1, 1, 30, 17},
        {kLine, 35, 2, 4, 38},    {kLine, 10, 10, 10, 10},
    };
    const uint32_t colour = 0xC08040u;
    const MX_RECT area{0, 0, kSize, kSize};
    for (const uint32_t bright : {0xFFFFFFu, 0x8040FFu}) {
        Settings(Mode{0, 255, bright}, area);
        if (HasFatalFailure()) break;
        for (const Case& c : cases) {
            const std::vector<uint32_t> hard = Hard([&] {
                if (c.kind == kFill) D3D11Gfx_FillBoxDraw(c.x1, c.y1, c.x2, c.y2, colour);
                if (c.kind == kOutline) D3D11Gfx_LineBoxDraw(c.x1, c.y1, c.x2, c.y2, colour);
                if (c.kind == kLine) D3D11Gfx_LineDraw(c.x1, c.y1, c.x2, c.y2, colour);
            });
            const uint32_t shade = (0xC0u * (bright >> 16 & 0xFF) / 255) << 16 |
                                   (0x80u * (bright >> 8 & 0xFF) / 255) << 8 | (0x40u * (bright & 0xFF) / 255);
            std::vector<uint32_t> soft = Soft(1, 1, {0}, [&](MEMIMG* dest, MEMIMG*) {
                if (c.kind == kFill) {
                    const int rect[4] = {c.x1, c.y1, c.x2, c.y2};
                    MemImgFillBox(dest, rect, 0xFF000000u | colour);
                }
                if (c.kind == kLine) MemImgLine(dest, c.x1, c.y1, c.x2, c.y2, 0xFF000000u | colour);
            });
            if (c.kind == kOutline) {
                const int l = std::min(c.x1, c.x2), r = std::max(c.x1, c.x2), t = std::min(c.y1, c.y2),
                          b = std::max(c.y1, c.y2);
                for (int y = t; y < b; ++y)
                    for (int x = l; x < r; ++x)
                        if (x == l || x == r - 1 || y == t || y == b - 1) soft[size_t(y * kSize + x)] = shade;
            }
            // The software renderer scales by the draw colour in 256ths, the device in 255ths.
            EXPECT_EQ(Differences(soft, hard, 1, 0), "") << "kind " << c.kind << " (" << c.x1 << ", " << c.y1 << ")-("
                                                         << c.x2 << ", " << c.y2 << ") bright " << std::hex << bright;
        }
    }
    g.hardwareActive = savedHardware;
}

// Whether the centre of pixel (x, y) lies within a pixel and a half of an edge of the closed
// polygon p (the software renderer also takes the right and lower edges).
bool NearEdge(const int* p, int corners, int x, int y) {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    for (int k = 0; k < corners; ++k) {
        const int n = (k + 1) % corners;
        const float ax = float(p[k * 2]), ay = float(p[k * 2 + 1]), dx = float(p[n * 2]) - ax,
                    dy = float(p[n * 2 + 1]) - ay;
        const float length2 = dx * dx + dy * dy;
        const float t = length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0f, 1.0f) : 0.0f;
        const float ex = ax + t * dx - px, ey = ay + t * dy - py;
        if (ex * ex + ey * ey <= 1.5f * 1.5f) return true;
    }
    return false;
}

// Triangles and quadrangles, filled and outlined, in both windings: the software renderer's
// pixels, within a pixel of the edges.
TEST_F(D3D11GraphDrawTest, TrianglesAndQuadranglesCoverTheSoftwareRenderersPixels) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int savedHardware = g.hardwareActive;
    g.hardwareActive = 1;  // screen colours are read as 0xRRGGBB
    struct Case {
        int corners;  // 3 or 4
        int fill;
        int p[8];
    };
    const Case cases[] = {
        {3, 1, {3, 4, 30, 8, 12, 33}},        {3, 1, {3, 4, 12, 33, 30, 8}},
        {3, 0, {5, 30, 35, 22, 20, 2}},       {3, 1, {-10, -6, 20, 4, 8, 50}},
        {3, 1, {7, 7, 7, 7, 7, 7}},           {4, 1, {4, 6, 30, 3, 33, 28, 8, 35}},
        {4, 1, {8, 35, 33, 28, 30, 3, 4, 6}}, {4, 0, {4, 6, 30, 3, 33, 28, 8, 35}},
    };
    const uint32_t colour = 0x30C070u;
    const MX_RECT area{0, 0, kSize, kSize};
    Settings(Mode{0, 255, 0xFFFFFFu}, area);
    under_ = &plainBackground_;  // edges are compared within a pixel: one colour around them
    for (const Case& c : cases) {
        const int* p = c.p;
        const std::vector<uint32_t> hard = Hard([&] {
            if (c.corners == 3) D3D11Gfx_TriangleDraw(p[0], p[1], p[2], p[3], p[4], p[5], colour, c.fill);
            if (c.corners == 4)
                D3D11Gfx_QuadrangleDrawF(float(p[0]), float(p[1]), float(p[2]), float(p[3]), float(p[4]), float(p[5]),
                                         float(p[6]), float(p[7]), colour, c.fill);
        });
        const std::vector<uint32_t> soft = Soft(1, 1, {0}, [&](MEMIMG* dest, MEMIMG*) {
            const uint32_t argb = 0xFF000000u | colour;
            auto v = [&](int k) { return MEMIMG_VERTEX{p[k * 2], p[k * 2 + 1], 0, 0}; };
            if (c.fill) {
                const MEMIMG_VERTEX first[3] = {v(0), v(1), c.corners == 3 ? v(2) : v(3)};
                MemImgTriangle(dest, nullptr, first, 0, nullptr, argb);
                const MEMIMG_VERTEX second[3] = {v(2), v(3), v(1)};
                if (c.corners == 4) MemImgTriangle(dest, nullptr, second, 0, nullptr, argb);
                return;
            }
            for (int k = 0; k < c.corners; ++k) {
                const int n = (k + 1) % c.corners;
                MemImgLine(dest, p[k * 2], p[k * 2 + 1], p[n * 2], p[n * 2 + 1], argb);
            }
        });
        // The software renderer samples pixel corners, the device pixel centres: along a shallow
        // edge the two differ over several pixels of a row, all within a pixel of the edge.
        int differing = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (soft[size_t(y * kSize + x)] != hard[size_t(y * kSize + x)] && !NearEdge(p, c.corners, x, y))
                    ++differing;
        EXPECT_EQ(differing, 0) << c.corners << " corners, fill " << c.fill << ", first (" << p[0] << ", " << p[1]
                                << ")";
        int covered = 0;
        for (size_t i = 0; i < hard.size(); ++i) covered += (hard[i] & 0xFFFFFF) == colour;
        if (p[0] != p[2] || p[1] != p[3]) {
            EXPECT_GT(covered, 20) << "first (" << p[0] << ", " << p[1] << ")";
        }
    }
    g.hardwareActive = savedHardware;
}

// The work buffers the round shapes grow are given back when the test found none.
class WorkBuffersKept {
public:
    WorkBuffersKept() {
        for (int i = 0; i < 3; ++i) had_[i] = GraphicsStateGet().workBuffers[i] != nullptr;
    }
    ~WorkBuffersKept() {
        GRAPHICS_STATE& g = GraphicsStateGet();
        for (int i = 0; i < 3; ++i)
            if (!had_[i]) {
                MemFree(g.workBuffers[i]);
                g.workBuffers[i] = nullptr;
                g.workBufferSizes[i] = 0;
            }
    }

private:
    bool had_[3];
};

// Circles and ovals, outlined and filled, with every trim, radius 0 and 1, rows above and below
// the draw area and sides cut by it: the software renderer's pixels, blended as often (a
// translucent colour shows a row or a point drawn twice).
TEST_F(D3D11GraphDrawTest, CirclesAndOvalsCoverTheSoftwareRenderersPixels) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int savedHardware = g.hardwareActive;
    g.hardwareActive = 1;  // screen colours are read as 0xRRGGBB
    const WorkBuffersKept kept;
    struct Case {
        bool oval;
        int cx, cy, rx, ry;  // the circle reads rx
    };
    const Case cases[] = {
        {false, 20, 20, 0, 0}, {false, 20, 20, 1, 0}, {false, 19, 21, 6, 0}, {false, 14, 6, 11, 0},
        {false, 30, 31, 9, 0}, {true, 20, 20, 15, 6}, {true, 20, 17, 5, 16}, {true, 9, 8, 12, 9},
        {true, 20, 20, 1, 1},  {true, 22, 20, 14, 1},
    };
    const MX_RECT area{2, 5, 37, 34};
    const uint32_t colour = 0xC08040u;
    for (const Mode& m : {Mode{0, 255, 0xFFFFFFu}, Mode{1, 128, 0x8040FFu}}) {
        Settings(m, area);
        if (HasFatalFailure()) break;
        for (int fill = 0; fill < 2; ++fill)
            for (int trim = 0; trim < 4; ++trim)
                for (const Case& c : cases) {
                    const int sx = trim & 1, sy = trim >> 1;
                    const std::vector<uint32_t> hard = Hard([&] {
                        if (c.oval)
                            D3D11Gfx_OvalDraw(c.cx, c.cy, c.rx, c.ry, colour, fill, sx, sy);
                        else
                            D3D11Gfx_CircleDraw(c.cx, c.cy, c.rx, colour, fill, sx, sy);
                    });
                    const std::vector<uint32_t> soft = Soft(1, 1, {0}, [&](MEMIMG* dest, MEMIMG*) {
                        if (c.oval)
                            MemImgOval(dest, c.cx, c.cy, c.rx, c.ry, 0xFF000000u | colour, fill, sx, sy);
                        else
                            MemImgCircle(dest, c.cx, c.cy, c.rx, 0xFF000000u | colour, fill, sx, sy);
                    });
                    // Draw colours scale in 256ths in the software renderer, in 255ths on the device.
                    EXPECT_EQ(Differences(soft, hard, m.mode == 0 ? 1 : 4, 0), "")
                        << (c.oval ? "oval " : "circle ") << c.rx << "x" << c.ry << " at (" << c.cx << ", " << c.cy
                        << ") fill " << fill << " trims " << sx << sy << " mode " << m.mode;
                }
    }
    g.hardwareActive = savedHardware;
}

// A filled round shape whose row map cannot be had draws nothing and logs its line without a line
// end, so the next text goes on on it.
TEST_F(D3D11GraphDrawTest, AFilledShapeWithoutItsRowMapLogsItsLineOpen) {
    const WorkBuffersKept kept;
    Settings(Mode{0, 255, 0xFFFFFFu}, {0, 0, kSize, kSize});
    // One byte per row of the draw area: more rows than the pages given.
    constexpr int kRows = 96 << 20;
    for (const bool oval : {false, true}) {
        DrawSettingsGet().drawArea.bottom = kRows;
        const Platform::Services was = Platform::Installed();
        TestSupport::PagesRefusingLarge pages(was.pages ? *was.pages : *Platform::NativeServices().pages,
                                              size_t(kRows));
        Platform::Services services = was;
        services.pages = &pages;
        Platform::Install(services);
        const int result = oval ? D3D11Gfx_OvalDraw(20, 20, 6, 3, 0xC08040u, 1, 0, 0)
                                : D3D11Gfx_CircleDraw(20, 20, 5, 0xC08040u, 1, 0, 0);
        Platform::Install(was);
        DrawSettingsGet().drawArea.bottom = kSize;
        (void)result;
        LogPutUtf16(u"next\n");
        // The oval's failure says the same; the line runs on into the next text.
        const std::vector<std::string> lines = TestSupport::LogLines(folder_.ReadLog());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(),
                  "メモリの確保に失敗しました in G_D3D_DrawCircle"
                  "next")
            << (oval ? "oval" : "circle");
    }
}

// Thick outlines: a line per row of the front end's span table (two where the row has a hole),
// cut to the draw area; thickness 1 and an oval without room for its hole draw nothing.
TEST_F(D3D11GraphDrawTest, ThickCircleAndOvalOutlinesCoverTheirSpanTables) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int savedHardware = g.hardwareActive;
    g.hardwareActive = 1;
    const WorkBuffersKept kept;
    struct Case {
        bool oval;
        int cx, cy, rx, ry, thickness;
    };
    const Case cases[] = {{false, 20, 20, 10, 0, 3}, {false, 14, 6, 11, 0, 4}, {false, 33, 30, 8, 0, 5},
                          {true, 20, 20, 15, 8, 3},  {true, 20, 17, 6, 14, 2}, {true, 20, 20, 3, 3, 8},
                          {false, 20, 20, 10, 0, 1}};
    const MX_RECT area{2, 5, 37, 34};
    const uint32_t colour = 0xC08040u;
    Settings(Mode{1, 128, 0xFFFFFFu}, area);
    for (const Case& c : cases) {
        const std::vector<uint32_t> hard = Hard([&] {
            if (c.oval)
                D3D11Gfx_OvalThickDraw(c.cx, c.cy, c.rx, c.ry, colour, c.thickness);
            else
                D3D11Gfx_CircleThickDraw(c.cx, c.cy, c.rx, colour, c.thickness);
        });
        std::vector<THICK_SPAN_ROW> table(size_t(area.bottom));
        const int built =
            c.thickness <= 1 ? -1
            : c.oval ? OvalThickSpansBuild(c.cx, c.cy, c.rx, c.ry, c.thickness, table.data(), area.top, area.bottom)
                     : CircleThickSpansBuild(c.cx, c.cy, c.rx, c.thickness, table.data(), area.top, area.bottom);
        const std::vector<uint32_t> soft = Soft(1, 1, {0}, [&](MEMIMG* dest, MEMIMG*) {
            for (int y = area.top; built == 0 && y < area.bottom; ++y) {
                const THICK_SPAN_ROW& r = table[size_t(y)];
                const uint32_t argb = 0xFF000000u | colour;
                if (r.flags == 0) continue;
                if ((r.flags & 12) && r.innerLeft < r.innerRight) {
                    MemImgLine(dest, r.outerLeft, y, r.innerLeft + 1, y, argb);
                    MemImgLine(dest, r.innerRight, y, r.outerRight + 1, y, argb);
                } else {
                    MemImgLine(dest, r.outerLeft, y, r.outerRight + 1, y, argb);
                }
            }
        });
        EXPECT_EQ(Differences(soft, hard, 4, 0), "")
            << (c.oval ? "oval " : "circle ") << c.rx << "x" << c.ry << " thickness " << c.thickness;
        EXPECT_EQ(built == 0, soft != *under_) << "thickness " << c.thickness;
    }
    g.hardwareActive = savedHardware;
}

// Shapes of more vertices than one draw takes (2,000), on a screen of 1,024 x 1,024: every chunk
// lands, none twice.
TEST_F(D3D11GraphDrawTest, RoundShapesOfSeveralChunksCoverTheSoftwareRenderersPixels) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int savedHardware = g.hardwareActive;
    g.hardwareActive = 1;
    const WorkBuffersKept kept;
    constexpr int kBig = 1024;
    const MX_RECT area{0, 0, kBig, kBig};
    Settings(Mode{1, 128, 0xFFFFFFu}, area);
    const std::vector<uint32_t> under(size_t(kBig * kBig), 0xFF406080u);
    struct Case {
        bool oval;
        int rx, ry, fill;
    };
    // About 2,260 and 2,500 points; 1,024 rows of two vertices each.
    const Case cases[] = {{false, 400, 0, 0}, {false, 600, 0, 1}, {true, 500, 380, 0}, {true, 300, 700, 1}};
    const uint32_t colour = 0x30C070u;
    for (const Case& c : cases) {
        auto target = TestSupport::D3D11TestTextureMake(kBig, kBig, under, DXGI_FORMAT_B8G8R8A8_UNORM);
        D3D11Gfx_StateRenderTargetSet(target.texture, target.target, 0);
        if (c.oval)
            D3D11Gfx_OvalDraw(512, 512, c.rx, c.ry, colour, c.fill, 0, 0);
        else
            D3D11Gfx_CircleDraw(512, 512, c.rx, colour, c.fill, 0, 0);
        const std::vector<uint32_t> hard = TestSupport::D3D11TestTexelsRead(target.texture);
        D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
        target.Release();
        std::vector<uint32_t> soft = under;
        MEMIMG dest{};
        MemImgInit(&dest, kBig, kBig, kBig * 4, 0, 1, 0, 0, 0, soft.data());
        if (c.oval)
            MemImgOval(&dest, 512, 512, c.rx, c.ry, 0xFF000000u | colour, c.fill, 0, 0);
        else
            MemImgCircle(&dest, 512, 512, c.rx, 0xFF000000u | colour, c.fill, 0, 0);
        MemImgTerminate(&dest);
        int differing = 0, drawn = 0;
        for (size_t i = 0; i < soft.size(); ++i) {
            differing += !Close(soft[i], hard[i], 2);
            drawn += hard[i] != under[i];
        }
        EXPECT_EQ(differing, 0) << (c.oval ? "oval " : "circle ") << c.rx << "x" << c.ry << " fill " << c.fill;
        EXPECT_GT(drawn, 2000) << (c.oval ? "oval " : "circle ") << c.rx << "x" << c.ry << " fill " << c.fill;
    }
    g.hardwareActive = savedHardware;
}

TEST_F(D3D11LayerPathTest, ALoadedImageIsDrawnThroughTheBackEnd) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    ASSERT_EQ(GraphicsStateGet().hardwareActive, 1);
    // Small textures: the image is cut into pieces.
    GraphicsStateGet().maxTextureSize = 8;

    constexpr int kW = 13, kH = 10;
    std::vector<uint32_t> image = OpaqueImage(kW, kH);
    const HANDLE_ID graph = PixelGraph(kW, kH, image);
    ASSERT_GT(graph, 0) << folder_.ReadLog();
    const GRAPH_RECORD* record = GraphRecordGet(graph, 0);
    ASSERT_EQ(record->orig->desc[kDescHardware], 1);
    EXPECT_EQ(record->drawPieceCount, 6);

    std::vector<uint32_t> background(kSize * kSize, 0xFF204060u);
    auto target = TestSupport::D3D11TestTextureMake(kSize, kSize, background, DXGI_FORMAT_B8G8R8A8_UNORM);
    // The test's texture stands for the draw screen: its draw area is applied to it.
    D3D11Gfx_StateRenderTargetSet(target.texture, target.target, 0);
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);
    ASSERT_EQ(GraphDraw(5, 6, graph, 0), 0);
    ASSERT_EQ(GraphExtendDraw(20, 3, 20 + kW, 3 + 2 * kH, graph, 0), 0);
    Gfx_VertexBatchFlush(0);
    const std::vector<uint32_t> hard = TestSupport::D3D11TestTexelsRead(target.texture);
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    target.Release();

    std::vector<uint32_t> soft = background;
    MEMIMG dest{}, source{};
    MemImgInit(&dest, kSize, kSize, kSize * 4, 0, 1, 0, 0, 0, soft.data());
    MemImgInit(&source, kW, kH, kW * 4, 0, 1, 0, 0, 0, image.data());
    const MX_RECT area{0, 0, kSize, kSize};
    MemImgDrawAreaSet(&area);
    MemImgBlendModeSet(0, 255);
    MemImgDrawBrightSet(0xFFFFFF);
    MemImgBlit(&dest, &source, 5, 6, 0, nullptr);
    const int rect[4] = {20, 3, 20 + kW, 3 + 2 * kH};
    MemImgStretchBlit(&dest, &source, rect, 0, nullptr);
    MemImgTerminate(&source);
    MemImgTerminate(&dest);
    EXPECT_EQ(Differences(soft, hard, 0, 0), "");
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A graph cut into textures is read back piece by piece, whole and across the pieces' edges.
TEST_F(D3D11LayerPathTest, AGraphInPiecesReadsBackIntoMemory) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsStateGet().hardwareActive, 1);
    GraphicsStateGet().maxTextureSize = 8;
    constexpr int kW = 13, kH = 10;
    const std::vector<uint32_t> image = OpaqueImage(kW, kH);
    const HANDLE_ID graph = PixelGraph(kW, kH, image);
    ASSERT_GT(graph, 0) << folder_.ReadLog();
    ASSERT_EQ(GraphRecordGet(graph, 0)->drawPieceCount, 6);
    EXPECT_EQ(GfxTest::GraphRectsReadCheck(graph, image, kW, kH), "");
    EXPECT_EQ(GfxTest::GraphPiecesSaveCheck(graph, image, kW, kH), "");
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A graph drawn into at a mip level is read at that level: a point inside level 0 but outside
// the level bound is no pixel, for the pixel read and for the back end's lock alike.
TEST_F(D3D11LayerPathTest, APixelReadOfAMipLevelStaysInsideTheLevel) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    constexpr int kW = 16, kH = 8;
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    params.words[kCreateDrawable] = 1;
    params.words[kCreateDrawableMips] = 3;
    const HANDLE_ID graph = GraphCreateBlankWithParams(&params, kW, kH, 1, 0, 0, 0, nullptr);
    ASSERT_GT(graph, 0) << folder_.ReadLog();
    ASSERT_EQ(ShaderRenderTargetSet(0, graph, 0, 2), 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(BoxDraw(0, 0, kW, kH, 0x4080C0u, 1), 0);
    // Level 2 is 4 x 2.
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(3, 1)), 0xFF4080C0u);
    const struct { int x, y; } outside[] = {{4, 0}, {0, 2}, {kW - 1, kH - 1}};
    for (const auto& p : outside) EXPECT_EQ(DrawScreenPixelGet(p.x, p.y), -1) << p.x << ", " << p.y;
    const RECT rects[] = {{0, 0, 5, 2}, {0, 1, 4, 3}, {3, 0, 3, 2}, {-1, 0, 2, 2}, {0, 0, kW, kH}};
    for (const RECT& r : rects) {
        BASEIMAGE image{};
        EXPECT_EQ(D3D11Gfx_DrawScreenLock(&r, &image, GraphRecordGet(graph, 0), 0, 2), -1)
            << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom;
        D3D11Gfx_DrawScreenUnlock();
    }
    const RECT level{0, 0, 4, 2};
    BASEIMAGE image{};
    ASSERT_EQ(D3D11Gfx_DrawScreenLock(&level, &image, GraphRecordGet(graph, 0), 0, 2), 0);
    EXPECT_EQ(ImagePixels(image), std::vector<uint32_t>(8, 0xFF4080C0u));
    D3D11Gfx_DrawScreenUnlock();
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A DXT picture put into a graph whose texture is not of its kind is expanded on the way in and
// shows as in software.
TEST_F(D3D11LayerPathTest, ADxtPictureDrawsAsInSoftware) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsStateGet().hardwareActive, 1);
    GRAPHICS_STATE& g = GraphicsStateGet();
    g.backgroundR = g.backgroundG = g.backgroundB = 0;
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    const auto rgb = [](int x, int y) {
        Gfx_VertexBatchFlush(0);
        return uint32_t(Gfx_DrawScreenPixelGet(x, y));
    };
    EXPECT_EQ(GfxTest::DxtPictureDrawsCheck(rgb, GfxTest::DxtPictureSource::None), "") << folder_.ReadLog();
}

// A DXT picture made into a graph of its own goes into a block-compressed texture of its kind
// block for block, loaded from its file or from its image, and shows as in software.
TEST_F(D3D11LayerPathTest, ADxtPictureGoesIntoABlockTextureAsItIs) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsStateGet().hardwareActive, 1);
    if (D3D11GfxStateGet().textureFormats[12] != DXGI_FORMAT_BC1_UNORM) GTEST_SKIP() << "no BC1 textures here";
    GRAPHICS_STATE& g = GraphicsStateGet();
    g.backgroundR = g.backgroundG = g.backgroundB = 0;
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);
    const auto rgb = [](int x, int y) {
        Gfx_VertexBatchFlush(0);
        return uint32_t(Gfx_DrawScreenPixelGet(x, y));
    };
    const struct {
        const char* name;
        GfxTest::DxtPictureSource source;
    } rows[] = {{"from its file", GfxTest::DxtPictureSource::File},
                {"from its image", GfxTest::DxtPictureSource::Image}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(DrawScreenClear(nullptr), 0);
        EXPECT_EQ(GfxTest::DxtPictureDrawsCheck(rgb, row.source), "") << folder_.ReadLog();
    }
    // The graph's texture is of the picture's kind.
    const std::string dds = GfxTest::DxtPictureDds();
    const HANDLE_ID graph = GraphCreateFromFileImage(dds.data(), int(dds.size()), nullptr, 0, 1, 0);
    ASSERT_GT(graph, 0);
    const GRAPH_RECORD* record = GraphRecordGet(graph, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(D3D11GfxStateGet().textureFormats[record->orig->formatIndex], DXGI_FORMAT_BC1_UNORM);
    // A plain picture has no way into it: refused with a line in the log.
    BASEIMAGE plain{};
    ASSERT_EQ(BaseImageCreateXrgb8(4, 4, &plain), 0);
    EXPECT_EQ(BitmapOrImageToGraphBlt(&plain, nullptr, 0, 0, graph), 0);
    EXPECT_NE(folder_.ReadLog().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"),
              std::string::npos);
    BaseImageRelease(&plain);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A DXT1 cube map whose sides are no multiple of 4, loaded from its file: its texture is rounded
// up to whole blocks, and every face and level the texture has takes the blocks the file keeps
// for it, also when the graph has fewer levels than the file.
TEST_F(D3D11LayerPathTest, ACompressedCubeMapTakesEachFaceAndLevelFromItsFile) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsStateGet().hardwareActive, 1);
    if (D3D11GfxStateGet().textureFormats[12] != DXGI_FORMAT_BC1_UNORM) GTEST_SKIP() << "no BC1 textures here";
    for (const GfxTest::DxtCubeLoad& load : GfxTest::kDxtCubeLoads) {
        SCOPED_TRACE(load.name);
        const HANDLE_ID graph = GfxTest::DxtCubeGraphLoad(load);
        ASSERT_GT(graph, 0) << folder_.ReadLog();
        const GRAPH_ORIG* orig = GraphRecordGet(graph, 0)->orig;
        ASSERT_EQ(orig->pieceCount, 1);
        ID3D11Texture2D* texture = D3D11Gfx_PieceTextureGet(&orig->pieces[0])->texture;
        ASSERT_NE(texture, nullptr);
        D3D11_TEXTURE2D_DESC desc;
        D3D11Api_Texture2DGetDesc(texture, &desc);
        ASSERT_EQ(desc.Format, DXGI_FORMAT_BC1_UNORM);
        ASSERT_EQ(desc.Width * 100 + desc.Height, 1212u);
        ASSERT_EQ(desc.ArraySize, 6u);
        ASSERT_EQ(desc.MipLevels, UINT(load.graphLevels));
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &staging), S_OK);
        D3D11Api_CopyResource(staging, texture);
        const auto read = [&](int face, int level) {
            std::vector<uint8_t> out;
            const UINT sub = UINT(face) * desc.MipLevels + UINT(level);
            const int blocks = GfxTest::DxtCubeBlocksOf(std::max(1, int(desc.Width) >> level));
            D3D11_MAPPED_SUBRESOURCE mapped{};
            if (D3D11Api_Map(staging, sub, D3D11_MAP_READ, 0, &mapped) != S_OK) return out;
            for (int row = 0; row < blocks; ++row) {
                const auto* p = static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch;
                out.insert(out.end(), p, p + size_t(blocks) * 8);
            }
            D3D11Api_Unmap(staging, sub);
            return out;
        };
        EXPECT_EQ(GfxTest::DxtCubeLevelsCheck(read, int(desc.Width), load.graphLevels), "");
        D3D11Api_Texture2DRelease(staging);
        EXPECT_EQ(GraphDelete(graph), 0);
    }
}

// A DXT4 picture with all its levels, which no texture here holds as blocks: the graph keeps the
// picture's levels, and those below the first are made from the expanded first level (the
// expansion holds no other).
TEST_F(D3D11LayerPathTest, AnExpandedDxtPictureMakesItsLowerLevelsFromItsFirst) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsStateGet().hardwareActive, 1);
    const std::string dds = GfxTest::DxtLevelsDds();
    const HANDLE_ID graph = GraphCreateFromFileImage(dds.data(), int(dds.size()), nullptr, 0, 1, 0);
    ASSERT_GT(graph, 0) << folder_.ReadLog();
    const GRAPH_ORIG* orig = GraphRecordGet(graph, 0)->orig;
    ASSERT_EQ(orig->pieceCount, 1);
    ID3D11Texture2D* texture = D3D11Gfx_PieceTextureGet(&orig->pieces[0])->texture;
    ASSERT_NE(texture, nullptr);
    D3D11_TEXTURE2D_DESC desc;
    D3D11Api_Texture2DGetDesc(texture, &desc);
    ASSERT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_EQ(desc.MipLevels, UINT(GfxTest::kDxtLevelsCount));
    const auto read = [texture](int level) {
        std::vector<uint32_t> out;
        BASEIMAGE image{};
        ID3D11Texture2D* staging = nullptr;
        if (D3D11Gfx_TextureReadbackMap(texture, 0, level, nullptr, &image, &staging) != 0) return out;
        for (int y = 0; y < image.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.pixels) +
                                                                size_t(y) * size_t(image.pitch));
            out.insert(out.end(), row, row + image.width);
        }
        D3D11Gfx_TextureReadbackUnmap(staging);
        return out;
    };
    EXPECT_EQ(GfxTest::DxtLevelsCheck(read, GfxTest::kDxtLevelsCount), "");
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A maximised window fits the picture and centres it in the client while it stretches the
// picture, resizable or not (the game's window always is), where the window part reads the
// mouse; one that keeps the picture unscaled shows it at the top left, at its own size.
TEST_F(D3D11LayerPathTest, AMaximisedWindowCentresThePictureWhereTheMouseIsRead) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    GRAPHICS_STATE& g = GraphicsStateGet();
    g.backgroundR = g.backgroundG = g.backgroundB = 0;
    ASSERT_EQ(BoxDraw(0, 0, kSize, kSize, 0x3366CCu, 1), 0);
    WINDOW_STATE& w = WindowStateGet();
    // The fields changed here, put back at the end.
    struct Restore {
        WINDOW_STATE& w = WindowStateGet();
        const WindowRect client = w.clientRect, maximisedClient = w.maximisedClientRect;
        const int maximised = w.maximised, scaleSet = w.scaleSet, resizable = w.resizable, noStretch = w.noStretch;
        const int sizeChanged = w.windowSizeChanged;
        const double scaleX = w.scaleX, scaleY = w.scaleY;
        ~Restore() {
            w.clientRect = client, w.maximisedClientRect = maximisedClient;
            w.maximised = maximised, w.scaleSet = scaleSet, w.resizable = resizable, w.noStretch = noStretch;
            w.windowSizeChanged = sizeChanged;
            w.scaleX = scaleX, w.scaleY = scaleY;
        }
    } restore;
    // A client of 100 x 60 fits the 40 x 40 picture at 59 / 40: 59 x 59, 20 pixels in.
    w.clientRect = w.maximisedClientRect = WindowRect{0, 0, 100, 60};
    w.maximised = 1;
    w.scaleSet = 0;
    w.scaleX = w.scaleY = 1;
    struct Case {
        const char* name;
        int resizable, noStretch;
        int left, right;  // the picture's columns in row 30
    };
    const Case cases[] = {{"resizable, stretching", 1, 0, 20, 79},
                          {"fixed, stretching", 0, 0, 20, 79},
                          {"resizable, unscaled", 1, 1, 0, kSize}};
    const D3D11GfxState& d = D3D11GfxStateGet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.resizable = c.resizable;
        w.noStretch = c.noStretch;
        ASSERT_EQ(D3D11Gfx_BackBufferCompose(), 0);
        const D3D11OutputWindow& main = d.outputWindows[d.mainOutputWindow];
        ASSERT_EQ(main.backBufferDesc.Width * 1000 + main.backBufferDesc.Height, 100060u);
        const std::vector<uint32_t> back = TestSupport::D3D11TestTexelsRead(main.backBuffer);
        ASSERT_EQ(back.size(), size_t(100 * 60));
        int first = -1, last = -1;
        for (int x = 0; x < 100; ++x)
            if ((back[size_t(30 * 100 + x)] & 0xFFFFFFu) == 0xCC6633u) {
                if (first < 0) first = x;
                last = x;
            } else {
                EXPECT_EQ(back[size_t(30 * 100 + x)] & 0xFFFFFFu, 0u) << "column " << x;
            }
        EXPECT_EQ(first, c.left);
        EXPECT_EQ(last + 1, c.right);
        // The mouse over the picture's first and last columns is over the screen's.
        int drawX = -100, drawY = 0;
        WindowPosToDrawPos(first, 30, &drawX, &drawY);
        EXPECT_LE(std::abs(drawX), 1) << "first column";
        WindowPosToDrawPos(last, 30, &drawX, &drawY);
        EXPECT_LE(std::abs(drawX - (kSize - 1)), 1) << "last column";
    }
}

TEST_F(D3D11LayerPathTest, TheStartUpBindsTheScreenAndClearsItToTheBackground) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int saved[4] = {g.backgroundR, g.backgroundG, g.backgroundB, g.backgroundA};
    g.backgroundR = 0x12, g.backgroundG = 0x34, g.backgroundB = 0x56, g.backgroundA = 0;
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    const D3D11GfxState& d = D3D11GfxStateGet();
    ASSERT_NE(d.subBackBuffer.texture, nullptr);
    EXPECT_EQ(D3D11DeviceStateGet().targets[0], d.subBackBuffer.texture);
    EXPECT_EQ(D3D11DeviceStateGet().targetViews[0], d.subBackBuffer.target);
    const int corners[][2] = {{0, 0}, {kSize - 1, 0}, {0, kSize - 1}, {kSize - 1, kSize - 1}, {17, 9}};
    for (const auto& p : corners) EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(p[0], p[1])), 0xFF123456u);

    // A box drawn on the screen, then the clear in another colour takes it away everywhere.
    std::vector<uint32_t> box(4 * 4, 0xFFC08040u);
    BASEIMAGE base{};
    ASSERT_GE(BaseImageCreateArgb8(4, 4, &base), 0);
    for (int y = 0; y < 4; ++y)
        std::memcpy(static_cast<uint8_t*>(base.pixels) + y * base.pitch, &box[size_t(y * 4)], 16);
    const HANDLE_ID graph = GraphCreateFromBaseImage(&base);
    BaseImageRelease(&base);
    ASSERT_GT(graph, 0) << folder_.ReadLog();
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);
    ASSERT_EQ(GraphDraw(16, 8, graph, 0), 0);
    EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(17, 9)), 0xFFC08040u);
    EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(15, 9)), 0xFF123456u);
    g.backgroundR = 0xFE, g.backgroundG = 0x01, g.backgroundB = 0x80;
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    for (const auto& p : corners) EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(p[0], p[1])), 0xFFFE0180u);
    EXPECT_EQ(GraphDelete(graph), 0);
    g.backgroundR = saved[0], g.backgroundG = saved[1], g.backgroundB = saved[2], g.backgroundA = saved[3];
}

// The software renderer's picture of `draw` on a black screen of the test's size.
template <typename Draw>
std::vector<uint32_t> SoftScreen(Draw draw) {
    std::vector<uint32_t> soft(size_t(kSize * kSize), 0xFF000000u);
    MEMIMG dest{};
    MemImgInit(&dest, kSize, kSize, kSize * 4, 0, 1, 0, 0, 0, soft.data());
    const MX_RECT area{0, 0, kSize, kSize};
    MemImgDrawAreaSet(&area);
    MemImgBlendModeSet(0, 255);
    MemImgDrawBrightSet(0xFFFFFF);
    draw(&dest);
    MemImgTerminate(&dest);
    return soft;
}

// The layer's shapes reach the device's screen and land where the software renderer puts them.
TEST_F(D3D11LayerPathTest, TheLayersStraightShapesDrawOnTheScreen) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);
    const uint32_t colours[3] = {0xC08040u, 0x20E0A0u, 0xFFFFFFu};
    ASSERT_EQ(BoxDraw(4, 5, 19, 14, colours[0], 1), 0);
    ASSERT_EQ(BoxDraw(30, 36, 12, 20, colours[1], 0), 0);
    ASSERT_EQ(LineDraw(1, 38, 37, 2, colours[2], 1), 0);
    const std::vector<uint32_t> hard = ScreenPixels();
    std::vector<uint32_t> soft = SoftScreen([&](MEMIMG* d) {
        const int box[4] = {4, 5, 19, 14};
        MemImgFillBox(d, box, 0xFF000000u | colours[0]);
        const MEMIMG_LINE outline[4] = {{12, 20, 29, 20, int32_t(colours[1]), 255},
                                        {29, 20, 29, 35, int32_t(colours[1]), 255},
                                        {29, 35, 12, 35, int32_t(colours[1]), 255},
                                        {12, 35, 12, 20, int32_t(colours[1]), 255}};
        for (const MEMIMG_LINE& l : outline) MemImgLine(d, l.x1, l.y1, l.x2, l.y2, 0xFF000000u | uint32_t(l.colour));
        MemImgLine(d, 1, 38, 37, 2, 0xFF000000u | colours[2]);
    });
    EXPECT_EQ(Differences(soft, hard, 0, 0), "");
}

// The layer's triangles and thick lines (a quadrangle, or a box when odd and straight) reach the
// device and cover the software renderer's pixels, edges within one pixel.
TEST_F(D3D11LayerPathTest, TheLayersTrianglesAndThickLinesDrawOnTheScreen) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);
    const uint32_t colours[4] = {0xC08040u, 0x20E0A0u, 0xFFFFFFu, 0x4060F0u};
    ASSERT_EQ(TriangleDraw(3, 2, 20, 6, 9, 18, colours[0], 1), 0);
    ASSERT_EQ(TriangleDraw(36, 4, 24, 14, 30, 2, colours[1], 0), 0);
    ASSERT_EQ(LineDraw(4, 36, 34, 22, colours[2], 4), 0);
    ASSERT_EQ(LineDraw(30, 18, 30, 34, colours[3], 3), 0);
    const std::vector<uint32_t> hard = ScreenPixels();
    std::vector<uint32_t> soft = SoftScreen([&](MEMIMG* d) {
        const MEMIMG_VERTEX filled[3] = {{3, 2, 0, 0}, {20, 6, 0, 0}, {9, 18, 0, 0}};
        MemImgTriangle(d, nullptr, filled, 0, nullptr, 0xFF000000u | colours[0]);
        const int outline[4][2] = {{36, 4}, {24, 14}, {30, 2}, {36, 4}};
        for (int k = 0; k < 3; ++k)
            MemImgLine(d, outline[k][0], outline[k][1], outline[k + 1][0], outline[k + 1][1], 0xFF000000u | colours[1]);
        // The thick line's corners a half thickness either side, truncated as the software path does.
        const float h = 4.0f - 34.0f, v = 22.0f - 36.0f, s = 2.0f / std::sqrt(h * h + v * v), ox = s * v, oy = s * h;
        const MEMIMG_VERTEX c[4] = {{int(4 + ox), int(36 + oy), 0, 0},
                                    {int(34 + ox), int(22 + oy), 0, 0},
                                    {int(34 - ox), int(22 - oy), 0, 0},
                                    {int(4 - ox), int(36 - oy), 0, 0}};
        const MEMIMG_VERTEX first[3] = {c[0], c[1], c[3]}, second[3] = {c[2], c[3], c[1]};
        MemImgTriangle(d, nullptr, first, 0, nullptr, 0xFF000000u | colours[2]);
        MemImgTriangle(d, nullptr, second, 0, nullptr, 0xFF000000u | colours[2]);
        const int box[4] = {29, 18, 32, 34};
        MemImgFillBox(d, box, 0xFF000000u | colours[3]);
    });
    EXPECT_EQ(Differences(soft, hard, 0, 1), "");
    EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(10, 7)), 0xFF000000u | colours[0]);
    EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(19, 29)), 0xFF000000u | colours[2]);
    EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(31, 25)), 0xFF000000u | colours[3]);
}

// The layer's one-pixel circles and ovals reach the device and cover the software renderer's
// pixels exactly.
TEST_F(D3D11LayerPathTest, TheLayersCirclesAndOvalsDrawOnTheScreen) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);
    const uint32_t colours[4] = {0xC08040u, 0x20E0A0u, 0xFFFFFFu, 0x4060F0u};
    ASSERT_EQ(CircleDraw(11, 11, 8, colours[0], 1, 1), 0);
    ASSERT_EQ(CircleDraw(29, 9, 7, colours[1], 0, 1), 0);
    ASSERT_EQ(OvalDraw(12, 30, 10, 5, colours[2], 0, 1), 0);
    ASSERT_EQ(OvalDraw(30, 28, 6, 9, colours[3], 1, 1), 0);
    const std::vector<uint32_t> hard = ScreenPixels();
    const std::vector<uint32_t> soft = SoftScreen([&](MEMIMG* d) {
        MemImgCircle(d, 11, 11, 8, 0xFF000000u | colours[0], 1, 0, 0);
        MemImgCircle(d, 29, 9, 7, 0xFF000000u | colours[1], 0, 0, 0);
        MemImgOval(d, 12, 30, 10, 5, 0xFF000000u | colours[2], 0, 0, 0);
        MemImgOval(d, 30, 28, 6, 9, 0xFF000000u | colours[3], 1, 0, 0);
    });
    EXPECT_EQ(Differences(soft, hard, 0, 0), "");
    EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(11, 11)), 0xFF000000u | colours[0]);
    // Thicker outlines too: the ring's hole keeps the circle's earlier fill.
    ASSERT_EQ(CircleDraw(11, 11, 6, colours[1], 0, 3), 0);
    EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(17, 11)), 0xFF000000u | colours[1]);
    EXPECT_EQ(uint32_t(Gfx_DrawScreenPixelGet(11, 11)), 0xFF000000u | colours[0]);
}

// A new device starts from the back end's first fog and lighting; the layer's fog and lights go
// to it again.
TEST_F(D3D11LayerPathTest, ARestoreSendsTheLayersFogAndLightsAgain) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    DRAW_SETTINGS& d = DrawSettingsGet();
    const DRAW_SETTINGS savedSettings = d;
    d.fogEnable = 1, d.fogMode = 3, d.fogColor = 0x336699u, d.fogStart = 10.0f, d.fogEnd = 110.0f;
    const HANDLE_ID light = DirLightHandleCreate(0.0f, 0.0f, 2.0f);
    ASSERT_GE(light, 0);
    ASSERT_EQ(LightsRefresh(), 0);
    const D3D11LightingState& l = D3D11LightingStateGet();
    ASSERT_EQ(l.lightEnable[0], 1);
    const LIGHT_PARAMS sent = l.lights[0];

    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0);
    ASSERT_TRUE(D3D11Api_DeviceExists());
    EXPECT_EQ(l.fogEnable, 1);
    EXPECT_EQ(l.fogMode, 3);
    EXPECT_EQ(l.fogColor, 0x336699u);
    EXPECT_FLOAT_EQ(l.fogStart, 10.0f);
    EXPECT_FLOAT_EQ(l.fogEnd, 110.0f);
    EXPECT_EQ(l.lightingEnable, 1);
    EXPECT_EQ(l.lightEnable[0], 1);
    EXPECT_EQ(l.lights[0].type, kLightTypeDirectional);
    EXPECT_EQ(std::memcmp(&l.lights[0], &sent, sizeof sent), 0);
    EXPECT_EQ(LightHandleDelete(light), 0);
    d = savedSettings;
}

// The front end's world matrix reaches the world rows of the base vertex constants, where the 3D
// shaders read it.
TEST_F(D3D11LayerPathTest, TheWorldMatrixReachesTheVertexConstants) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    MAT4F world{};
    for (int i = 0; i < 4; ++i) world.m[i][i] = 2.0f;
    world.m[3][0] = 5.0f, world.m[3][1] = -6.0f, world.m[3][2] = 7.0f, world.m[3][3] = 1.0f;
    ASSERT_EQ(WorldMatrixSetF(&world), 0);
    const D3D11StandardConstants& c = D3D11StandardConstantsGet();
    const float* rows = reinterpret_cast<const float*>(static_cast<uint8_t*>(c.baseVS->data) + 176);
    const float want[12] = {2, 0, 0, 5, 0, 2, 0, -6, 0, 0, 2, 7};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(rows[i], want[i]) << i;
    EXPECT_TRUE(c.baseVS->dirty);
    MAT4F identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    ASSERT_EQ(WorldMatrixSetF(&identity), 0);
    EXPECT_FLOAT_EQ(rows[3], 0.0f);
}

// A sprite with transparent parts drawn without blending into a graph with an alpha channel that
// already holds a picture blends over it (no holes where the sprite is transparent); blend mode 14
// copies the sprite whole, its alpha included, so that the graph drawn on the screen shows what
// drawing the sprite there directly shows.
TEST_F(D3D11LayerPathTest, DrawsIntoGraphsWithAlphaBlendUnlessAPlainCopyIsAskedFor) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    const uint32_t alphas[4] = {0, 255, 128, 64};
    std::vector<uint32_t> texels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texels.push_back(alphas[(x * 3 + y) % 4] << 24 | uint32_t(x * 30) << 16 | uint32_t(y * 30) << 8 | 0x80u);
    const HANDLE_ID source = PixelGraph(8, 8, texels);
    const HANDLE_ID target = ScreenGraphCreate(8, 8, 1);
    ASSERT_GT(source, 0);
    ASSERT_GT(target, 0);
    // The graph's pixels with their alpha, as 0xAARRGGBB.
    auto argb = [&] {
        std::vector<uint32_t> out;
        const MX_RECT rect{0, 0, 8, 8};
        BASEIMAGE locked{};
        if (DrawScreenLock(&rect, &locked, target, 0, 0, 1, 0) != 0) return out;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint32_t p = 0;
                const int bytes = locked.colorFormat.colorBits / 8;
                std::memcpy(&p, static_cast<const uint8_t*>(locked.pixels) + y * locked.pitch + x * bytes,
                            size_t(bytes));
                int r = 0, g = 0, b = 0, a = 0;
                PixelToRgba(&locked.colorFormat, p, &r, &g, &b, &a);
                out.push_back(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
            }
        DrawScreenUnlock();
        return out;
    };
    const uint32_t content = 0xFF28C85Au;
    for (const int mode : {0, 14}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ASSERT_EQ(GraphFill(target, 0x28, 0xC8, 0x5A, 0xFF, nullptr), 0);
        ASSERT_EQ(DrawScreenSet(target), 0);
        EXPECT_EQ(DrawSettingsGet().drawTargetAlpha, 1);
        ASSERT_EQ(BlendModeSet(mode, 255), 0);
        ASSERT_EQ(GraphDraw(0, 0, source, 1), 0);
        ASSERT_EQ(BlendModeSet(0, 255), 0);
        ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
        const std::vector<uint32_t> got = argb();
        ASSERT_EQ(got.size(), texels.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const uint32_t s = texels[i];
            const int a = int(s >> 24);
            uint32_t want = s;
            if (mode == 0) {
                // Source alpha over the picture, colour and alpha alike; alpha 0 fails the alpha test.
                want = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int blended = (int(s >> shift & 0xFF) * a + int(content >> shift & 0xFF) * (255 - a)) / 255;
                    want |= uint32_t(blended) << shift;
                }
                want |= uint32_t((a * a + 255 * (255 - a)) / 255) << 24;
            }
            for (int shift = 0; shift < 32; shift += 8)
                EXPECT_LE(std::abs(int(got[i] >> shift & 0xFF) - int(want >> shift & 0xFF)), 2)
                    << i % 8 << ", " << i / 8 << std::hex << ": " << got[i] << " want " << want;
        }
    }
    // Copied whole, the graph drawn on the screen shows what the sprite drawn there shows.
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(BoxDraw(0, 0, kSize, kSize, 0x204060u, 1), 0);
    ASSERT_EQ(GraphDraw(4, 4, source, 1), 0);
    ASSERT_EQ(GraphDraw(20, 4, target, 1), 0);
    const std::vector<uint32_t> screen = ScreenPixels();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t direct = screen[size_t((4 + y) * kSize + 4 + x)];
            const uint32_t through = screen[size_t((4 + y) * kSize + 20 + x)];
            EXPECT_TRUE(Close(direct, through, 1)) << x << ", " << y << std::hex << ": " << direct << " " << through;
        }
    EXPECT_EQ(GraphDelete(source), 0);
    EXPECT_EQ(GraphDelete(target), 0);
}

// A drawable graph becomes the draw screen: shapes, fills and graph draws land in it, the pixel
// read and the lock read it, and drawn back on the screen it shows what was drawn into it.
TEST_F(D3D11LayerPathTest, AScreenGraphTakesTheDrawsAndShowsThemOnTheScreen) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    constexpr int kW = 16, kH = 12;
    const HANDLE_ID screen = ScreenGraphCreate(kW, kH, 0);
    ASSERT_GT(screen, 0) << folder_.ReadLog();
    const HANDLE_ID tile = SolidGraph(3, 2, 0x2080C0u);
    ASSERT_GT(tile, 0);
    ASSERT_EQ(DrawScreenSet(screen), 0);
    EXPECT_EQ(D3D11DeviceStateGet().targetViews[0],
              D3D11Gfx_PieceTextureGet(GraphRecordGet(screen, 0)->orig->pieces)->targets[0]);
    ASSERT_EQ(GraphFill(screen, 10, 20, -5, 300, nullptr), 0);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(0, 0)), 0xFF0A1400u);
    ASSERT_EQ(BoxDraw(2, 3, 6, 5, 0xC08040u, 1), 0);
    ASSERT_EQ(GraphDraw(10, 8, tile, 0), 0);
    // Drawing stays inside the graph: its draw area is its own size.
    ASSERT_EQ(BoxDraw(14, 10, 30, 30, 0x102030u, 1), 0);

    std::vector<uint32_t> expected(size_t(kW * kH), 0xFF0A1400u);
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 6; ++x) expected[size_t(y * kW + x)] = 0xFFC08040u;
    for (int y = 8; y < 10; ++y)
        for (int x = 10; x < 13; ++x) expected[size_t(y * kW + x)] = 0xFF2080C0u;
    for (int y = 10; y < kH; ++y)
        for (int x = 14; x < kW; ++x) expected[size_t(y * kW + x)] = 0xFF102030u;
    EXPECT_EQ(GraphPixels(screen, kW, kH), expected);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(3, 4)), 0xFFC08040u);
    EXPECT_EQ(DrawScreenPixelGet(kW, 0), -1);

    // Back on the screen: the graph is drawn like any other.
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(GraphDraw(5, 7, screen, 0), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(uint32_t(DrawScreenPixelGet(5 + x, 7 + y)), expected[size_t(y * kW + x)]) << x << "," << y;
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(4, 7)), 0xFF000000u);

    // A screen graph with alpha: its blends keep the target's alpha apart while it is the target.
    const HANDLE_ID withAlpha = ScreenGraphCreate(kW, kH, 1);
    ASSERT_GT(withAlpha, 0);
    EXPECT_EQ(DrawSettingsGet().drawTargetAlpha, 0);
    ASSERT_EQ(DrawScreenSet(withAlpha), 0);
    EXPECT_EQ(DrawSettingsGet().drawTargetAlpha, 1);
    ASSERT_EQ(DrawScreenSet(screen), 0);
    EXPECT_EQ(DrawSettingsGet().drawTargetAlpha, 0);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    EXPECT_EQ(GraphDelete(withAlpha), 0);
    EXPECT_EQ(GraphDelete(tile), 0);
    EXPECT_EQ(GraphDelete(screen), 0);
}

// A screen graph whose texture a rebuild could not make again is an empty target: what is drawn
// for it lands nowhere, neither on the screen nor in the graph that was the target before; and
// nothing is copied out of it into another graph.
TEST_F(D3D11LayerPathTest, ADrawScreenWithoutItsTextureTakesNoDrawsAndGivesNoPixels) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    constexpr int kW = 16, kH = 12;
    const HANDLE_ID before = ScreenGraphCreate(kW, kH, 0);
    const HANDLE_ID lost = ScreenGraphCreate(kW, kH, 0);
    ASSERT_GT(before, 0);
    ASSERT_GT(lost, 0);
    ASSERT_EQ(GraphFill(before, 10, 20, 30, 255, nullptr), 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    const std::vector<uint32_t> screen = ScreenPixels();
    const std::vector<uint32_t> filled(size_t(kW * kH), 0xFF0A141Eu);
    ASSERT_EQ(D3D11Gfx_GraphOrigTextureRelease(GraphRecordGet(lost, 0)->orig), 0);
    for (const HANDLE_ID from : {HANDLE_ID(kScreenBack), before}) {
        SCOPED_TRACE(from == before ? "from a graph" : "from the screen");
        ASSERT_EQ(DrawScreenSet(from), 0);
        ASSERT_EQ(DrawScreenSet(lost), 0);
        EXPECT_EQ(D3D11DeviceStateGet().targetViews[0], nullptr);
        ASSERT_EQ(BoxDraw(0, 0, kW, kH, 0xC08040u, 1), 0);
        ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
        EXPECT_EQ(ScreenPixels(), screen);
        EXPECT_EQ(GraphPixels(before, kW, kH), filled);
    }
    // A copy out of it, as a filter's result copy or a picture filtered in place makes, fails and
    // leaves the destination as it was, whatever the draw screen is and whether the destination
    // is drawn into or not.
    const HANDLE_ID plain = SolidGraph(kW, kH, 0x0A141Eu);
    ASSERT_GT(plain, 0);
    for (const HANDLE_ID into : {before, plain})
        for (const HANDLE_ID drawScreen : {HANDLE_ID(kScreenBack), lost}) {
            SCOPED_TRACE(std::string(into == before ? "into a drawable graph" : "into a plain graph") +
                         (drawScreen == lost ? ", drawing into it" : ", drawing on the screen"));
            ASSERT_EQ(DrawScreenSet(drawScreen), 0);
            EXPECT_EQ(DrawScreenToGraphCopyBase(lost, 0, 0, 0, 0, kW, kH, 0, 0, into), -1);
            ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
            EXPECT_EQ(GraphPixels(into, kW, kH), filled);
        }
    // A graph with its texture still copies.
    const HANDLE_ID copy = ScreenGraphCreate(kW, kH, 0);
    ASSERT_GT(copy, 0);
    EXPECT_EQ(DrawScreenToGraphCopyBase(before, 0, 0, 0, 0, kW, kH, 0, 0, copy), 0);
    EXPECT_EQ(GraphPixels(copy, kW, kH), filled);
    EXPECT_EQ(GraphDelete(copy), 0);
    EXPECT_EQ(GraphDelete(plain), 0);
    EXPECT_EQ(GraphDelete(lost), 0);
    EXPECT_EQ(GraphDelete(before), 0);
}

// After a restart in a window no sub back buffer exists until the next flip: the screen is the
// main back buffer, and a copy of it into a graph drawn into takes its pixels from there.
TEST_F(D3D11LayerPathTest, AScreenCopyAfterARestartReadsTheMainBackBuffer) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0);
    ASSERT_TRUE(D3D11Api_DeviceExists());
    ASSERT_EQ(D3D11GfxStateGet().subBackBuffer.texture, nullptr) << "the restart made a sub back buffer";
    const HANDLE_ID drawable = ScreenGraphCreate(6, 5, 0);
    ASSERT_GT(drawable, 0);
    ASSERT_EQ(GraphFill(drawable, 0, 0, 255, 255, nullptr), 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(BoxDraw(10, 10, 13, 12, 0x30A0F0u, 1), 0);
    std::vector<uint32_t> expected(30, 0xFF000000u);
    for (int y = 1; y < 3; ++y)
        for (int x = 2; x < 5; ++x) expected[size_t(y * 6 + x)] = 0xFF30A0F0u;
    ASSERT_EQ(DrawScreenToGraphCopy(8, 9, 14, 14, drawable), 0);
    EXPECT_EQ(GraphPixels(drawable, 6, 5), expected);
}

// The blend rows' alpha into a graph with alpha, and the front end's keep-alpha setting reaching
// the blend state.
TEST_F(D3D11LayerPathTest, BlendRowsAndKeptAlphaReachAGraphsAlpha) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    for (const DeviceBlendAlpha::Case& c : DeviceBlendAlpha::kCases)
        EXPECT_NEAR(DeviceBlendAlpha::AlphaAfterBox(c.mode, c.keep), c.d3d11, 1) << c.name;
}

// Fills and copies of the screen reach graphs that are drawn into and graphs that are not.
TEST_F(D3D11LayerPathTest, FillsAndScreenCopiesReachHardwareGraphs) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    const HANDLE_ID plain = SolidGraph(6, 5, 0x123456u);
    const HANDLE_ID drawable = ScreenGraphCreate(6, 5, 0);
    ASSERT_GT(plain, 0);
    ASSERT_GT(drawable, 0);
    // A graph that is no render target is filled through an image.
    ASSERT_EQ(GraphFill(plain, 200, 100, 50, 255, nullptr), 0);
    EXPECT_EQ(GraphPixels(plain, 6, 5), std::vector<uint32_t>(30, 0xFFC86432u));

    // The screen: a box on the background, copied into both kinds of graph.
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(BoxDraw(10, 10, 13, 12, 0x30A0F0u, 1), 0);
    std::vector<uint32_t> expected(30, 0xFF000000u);
    for (int y = 1; y < 3; ++y)
        for (int x = 2; x < 5; ++x) expected[size_t(y * 6 + x)] = 0xFF30A0F0u;
    ASSERT_EQ(DrawScreenToGraphCopy(8, 9, 14, 14, drawable), 0);
    EXPECT_EQ(GraphPixels(drawable, 6, 5), expected);
    ASSERT_EQ(DrawScreenToGraphCopy(8, 9, 14, 14, plain), 0);
    EXPECT_EQ(GraphPixels(plain, 6, 5), expected);
    // A graph of another size is refused.
    EXPECT_EQ(DrawScreenToGraphCopy(8, 9, 15, 14, drawable), -1);
    // Graph to graph, into a part of the destination.
    ASSERT_EQ(GraphFill(drawable, 0, 0, 255, 255, nullptr), 0);
    ASSERT_EQ(DrawScreenToGraphCopyBase(plain, 0, 0, 2, 1, 5, 3, 0, 3, drawable), 0);
    std::vector<uint32_t> copied(30, 0xFF0000FFu);
    for (int y = 3; y < 5; ++y)
        for (int x = 0; x < 3; ++x) copied[size_t(y * 6 + x)] = 0xFF30A0F0u;
    EXPECT_EQ(GraphPixels(drawable, 6, 5), copied);
    // Saved from its texture, the graph loads back as it was drawn.
    ASSERT_EQ(ScreenGraphSavePng(drawable, 0, 0, 6, 5, "graph.png", 9), 0);
    BASEIMAGE saved{};
    ASSERT_EQ(BaseImageLoadSimple(u"graph.png", nullptr, 0, 0, 0, 0, 0, &saved, nullptr, nullptr), 0);
    EXPECT_EQ(ImagePixels(saved), copied);
    BaseImageRelease(&saved);
    EXPECT_EQ(GraphDelete(plain), 0);
    EXPECT_EQ(GraphDelete(drawable), 0);
}

// What the player draws in a frame, through the layer: graphs plain, stretched and blended,
// shapes, a screen graph drawn into and shown, a copy of the screen; the screen read back.
std::vector<uint32_t> PlayerScene() {
    const HANDLE_ID graph = PixelGraph(13, 10, OpaqueImage(13, 10));
    const HANDLE_ID screen = ScreenGraphCreate(12, 10, 0);
    const HANDLE_ID copy = SolidGraph(8, 6, 0);
    if (graph < 0 || screen < 0 || copy < 0) return {};
    DrawScreenClear(nullptr);
    GraphDraw(2, 3, graph, 0);
    GraphExtendDraw(18, 1, 38, 15, graph, 0);
    BlendModeSet(1, 128);
    GraphDraw(6, 14, graph, 0);
    BlendModeSet(2, 200);
    GraphDraw(20, 16, graph, 0);
    BlendModeSet(0, 255);
    BoxDraw(1, 28, 12, 36, 0x3060C0u, 1);
    BoxDraw(14, 27, 25, 38, 0xE0E020u, 0);
    LineDraw(0, 39, 39, 26, 0xFFFFFFu, 1);
    DrawScreenSet(screen);
    GraphFill(screen, 40, 80, 120, 255, nullptr);
    BoxDraw(2, 2, 7, 6, 0xF08000u, 1);
    GraphDraw(5, 4, graph, 0);
    DrawScreenSet(kScreenBack);
    GraphDraw(27, 28, screen, 0);
    DrawScreenToGraphCopy(2, 3, 10, 9, copy);
    GraphDraw(26, 17, copy, 0);
    std::vector<uint32_t> out(size_t(kSize * kSize));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            out[size_t(y * kSize + x)] = 0xFF000000u | (uint32_t(DrawScreenPixelGet(x, y)) & 0xFFFFFFu);
    GraphDelete(copy);
    GraphDelete(screen);
    GraphDelete(graph);
    return out;
}

TEST_F(D3D11PlayerFrameTest, ThePlayersFrameMatchesTheSoftwareRenderer) {
    std::vector<uint32_t> soft, hard;
    BothWays(PlayerScene, &soft, &hard);
    // Blends may differ by rounding, and texel edges of a stretch by a pixel.
    EXPECT_EQ(Differences(soft, hard, 4, 1), "");
}

// Each kind of colour change reaches the draws that follow it: the batch keeps the draw colour,
// so a change that does not refresh it draws the next graphs and shapes in the old colour.
TEST_F(D3D11PlayerFrameTest, DrawsAfterEachColourChangeMatchTheSoftwareRenderer) {
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"brightness", [] { DrawBrightnessSet(255, 128, 64); }},
        {"alpha blend over the brightness", [] { BlendModeSet(1, 128); }},
        {"blend parameter alone", [] { BlendModeSet(1, 40); }},
        {"additive blend", [] { BlendModeSet(2, 200); }},
        {"brightness under a blend", [] { DrawBrightnessSet(64, 255, 160); }},
        {"no blend", [] { BlendModeSet(0, 255); }},
        {"white again", [] { DrawBrightnessSet(255, 255, 255); }},
        {"settings restored",
         [] {
             GRAPHICS_SETTINGS saved{};
             BlendModeSet(1, 90);
             GraphicsSettingsSave(&saved);
             BlendModeSet(0, 255);
             GraphicsSettingsRestore(&saved);
         }},
    };
    for (size_t only = 0; only < changes.size(); ++only) {
        SCOPED_TRACE(changes[only].name);
        // Every change before this one, then the draws: one case's colour change at a time is
        // checked, on the state all earlier ones left.
        auto scene = [&] {
            const HANDLE_ID graph = PixelGraph(13, 10, OpaqueImage(13, 10));
            DrawScreenClear(nullptr);
            BoxDraw(0, 0, kSize, kSize, 0x4080C0u, 1);
            for (size_t i = 0; i <= only; ++i) changes[i].apply();
            GraphDraw(1, 1, graph, 0);
            GraphExtendDraw(16, 2, 38, 16, graph, 0);
            GraphDraw(-4, 22, graph, 0);  // cut at the left edge
            BoxDraw(20, 22, 36, 36, 0xF0E0D0u, 1);
            std::vector<uint32_t> out = ScreenPixels();
            BlendModeSet(0, 255);
            DrawBrightnessSet(255, 255, 255);
            GraphDelete(graph);
            return out;
        };
        std::vector<uint32_t> soft, hard;
        BothWays(scene, &soft, &hard);
        EXPECT_EQ(Differences(soft, hard, 4, 1), "");
    }
}

// Graphs drawn onto four corners, as pictures placed by their corners are: an upright rectangle
// of the graph's own size lands on the software renderer's pixels texel for texel; a mirrored
// one, a stretched one and a skewed quadrangle within a pixel of them. Where the texel
// coordinate falls along a row (mirrored left to right, or turned a quarter clockwise), the
// software renderer's triangles leave out the column that samples the far edge and walk the
// last one, so its picture lies one column right of the device's.
TEST_F(D3D11PlayerFrameTest, ModifyDrawsMatchTheSoftwareRenderer) {
    const struct {
        const char* name;
        float corners[8];  // top left, top right, bottom right, bottom left
        bool exact;        // texel for texel, whatever its shape
        int softOn;        // columns the software renderer's picture lies right of the device's
    } cases[] = {
        {"own size", {1, 1, 14, 1, 14, 11, 1, 11}, false, 0},
        {"own size, further in", {10, 10, 23, 10, 23, 20, 10, 20}, false, 0},
        {"mirrored", {23, 10, 10, 10, 10, 20, 23, 20}, false, 1},
        {"stretched, half-pixel corners", {3.5f, 2.5f, 30.5f, 2.5f, 30.5f, 22.5f, 3.5f, 22.5f}, false, 0},
        {"skewed", {2, 2, 28, 4, 26, 20, 4, 18}, false, 0},
        // Turned a quarter clockwise: the graph's rows run left, its columns down.
        {"turned a quarter", {25, 5, 25, 18, 15, 18, 15, 5}, true, 1},
        {"turned a quarter, twice the size", {30, 4, 30, 30, 10, 30, 10, 4}, true, 1},
        // Three times: the software renderer steps by a third of a texel truncated, so its texel
        // edges lie up to a pixel on from the device's.
        {"turned a quarter the other way, three times the size", {4, 39, 4, 0, 34, 0, 34, 39}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float* q = c.corners;
        auto scene = [&] {
            const HANDLE_ID graph = PixelGraph(13, 10, OpaqueImage(13, 10));
            DrawScreenClear(nullptr);
            GraphModifyDrawF(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], graph, 1);
            std::vector<uint32_t> out = ScreenPixels();
            GraphDelete(graph);
            return out;
        };
        std::vector<uint32_t> soft, hard;
        BothWays(scene, &soft, &hard);
        // Over a cleared screen: the software picture taken back by its columns.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x + c.softOn < kSize; ++x)
                soft[size_t(y * kSize + x)] = soft[size_t(y * kSize + x + c.softOn)];
        const bool upright = q[0] == q[6] && q[1] == q[3] && q[2] == q[4] && q[5] == q[7];
        const bool whole = (upright && q[2] - q[0] == 13 && q[0] == std::floor(q[0])) || c.exact;
        // A bent quadrangle (a grid here) samples at the pixels' middles, the software renderer's
        // triangles at their corners: two texels apart where the grid stretches most.
        const bool bent = std::string(c.name) == "skewed";
        EXPECT_EQ(Differences(soft, hard, whole ? 0 : 4, whole ? 0 : bent ? 2 : 1), "");
    }
}

// Text of every kind of font, through the glyph texture under Direct3D 11 and through the
// glyph memory under the software renderer.
TEST_F(D3D11PlayerFrameTest, TextMatchesTheSoftwareRenderer) {
    FontTest::ScriptedGlyphs glyphs;
    // A glyph with holes, so a misplaced texel shows.
    FontTest::ScriptedGlyph b{5, 7, 0, 1, 6, {}};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) b.levels.push_back(uint8_t((x + y) % 3 != 0));
    glyphs.face.glyphs[U'B'] = b;
    Platform::Services saved = Platform::Installed();
    struct Fonts {
        HANDLE_ID normal = -1, edge = -1, smooth = -1;
    } fonts;
    auto begin = [&] {
        Platform::Services services = Platform::Installed();
        services.glyphs = &glyphs;
        Platform::Install(services);
        // Graphics started the fonts over the glyph source it found; they start again over this one.
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        ASSERT_EQ(FontSystemInit(), 0);
        fonts.normal = CreateFontToHandleW(u"Scripted Gothic", 12, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1);
        // Edge 2: the outline of radius 1 takes the diagonal neighbours only in a texture.
        fonts.edge = CreateFontToHandleW(u"Scripted Gothic", 12, 6, MX_FONTTYPE_EDGE, 1, 2, 0, -1);
        fonts.smooth = CreateFontToHandleW(u"Scripted Gothic", 12, 6, MX_FONTTYPE_ANTIALIASING, 1, -1, 0, -1);
        ASSERT_GE(fonts.normal, 0);
        ASSERT_GE(fonts.edge, 0);
        ASSERT_GE(fonts.smooth, 0);
        EXPECT_EQ(FontCacheTextureCheck(fonts.normal), GraphicsStateGet().hardwareActive);
    };
    auto end = [&] {
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        Platform::Install(saved);
    };
    auto scene = [&] {
        DrawScreenClear(nullptr);
        FontDrawStringW(1, 1, u"AB B", -1, 0xF0C040, fonts.normal, 0, 0);
        FontDrawStringW(1, 14, u"BA", -1, 0x40C0F0, fonts.edge, 0xC02020, 0);
        FontDrawStringW(20, 14, u"B", -1, 0xFFFFFF, fonts.smooth, 0, 0);
        FontDrawStringW(38, 24, u"AB", -1, 0x80FF80, fonts.normal, 0, 1);
        return ScreenPixels();
    };
    std::vector<uint32_t> soft, hard;
    BothWays(scene, &soft, &hard, begin, end);
    EXPECT_EQ(Differences(soft, hard, 8, 0), "");
    size_t lit = 0;
    for (uint32_t p : hard) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 60u) << "the text shows";

    // Stretched and turned text lands within a pixel of the software renderer's.
    auto turned = [&] {
        DrawScreenClear(nullptr);
        FontDrawStringScaledW(1.0f, 1.0f, 2.0, 2.0, u"BA", -1, 0xF0C040, fonts.normal, 0, 0);
        FontDrawStringRotatedW(8, 30, 1.0, 1.0, 0.0, 0.0, 1.5707963267948966, 0x40C0F0, fonts.normal, 0, 0, u"B", -1);
        return ScreenPixels();
    };
    BothWays(turned, &soft, &hard, begin, end);
    EXPECT_EQ(Differences(soft, hard, 8, 1), "");
    lit = 0;
    for (uint32_t p : hard) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 60u) << "the text shows";

    // So does stretched vertical text, each glyph a turned cell.
    auto upright = [&] {
        DrawScreenClear(nullptr);
        FontDrawStringScaledIntW(2, 2, 2.0, 2.0, u"A", -1, 0x80FF80, fonts.normal, 0, 1);
        return ScreenPixels();
    };
    BothWays(upright, &soft, &hard, begin, end);
    EXPECT_EQ(Differences(soft, hard, 8, 1), "");
    lit = 0;
    for (uint32_t p : hard) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 60u) << "the text shows";
    size_t softLit = 0;
    for (uint32_t p : soft) softLit += (p & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, softLit) << "the glyph as large on both, no texel drawn twice at its edges";

    auto clipped = [&] {
        DrawScreenClear(nullptr);
        DrawAreaSet(3, 2, 30, 6);
        FontDrawStringW(1, 1, u"BAB", -1, 0xF0C040, fonts.normal, 0, 0);
        FontDrawStringW(1, -3, u"BB", -1, 0x40C0F0, fonts.smooth, 0, 0);
        DrawAreaSet(0, 0, kSize, kSize);
        return ScreenPixels();
    };
    BothWays(clipped, &soft, &hard, begin, end);
    EXPECT_EQ(Differences(soft, hard, 8, 0), "") << "clipped";
}
// A screen-mode change onto a new device: every graph gets new textures, their pixels come back
// through the front end's restore, font caches make their textures again; nothing is left over.
TEST_F(D3D11PlayerFrameTest, AModeChangeRestoresGraphsAndText) {
    FontTest::ScriptedGlyphs glyphs;
    const Platform::Services saved = Platform::Installed();
    Platform::Services services = saved;
    services.glyphs = &glyphs;
    Platform::Install(services);
    FontSystemGet() = FONT_SYSTEM{};
    // Graphics starts the fonts, over the scripted source.
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    ASSERT_EQ(FontSystemGet().started, 1);
    const HANDLE_ID font = CreateFontToHandleW(u"Scripted Gothic", 12, 6, MX_FONTTYPE_EDGE, 1, 2, 0, -1);
    const HANDLE_ID graph = SolidGraph(7, 5, 0x3080F0u);
    ASSERT_GE(font, 0);
    ASSERT_GT(graph, 0);
    auto scene = [&] {
        DrawScreenClear(nullptr);
        GraphDraw(20, 20, graph, 0);
        FontDrawStringW(2, 2, u"AA", -1, 0xF0F0F0, font, 0x2040C0, 0);
        return ScreenPixels();
    };
    const std::vector<uint32_t> before = scene();
    // Each change rebuilds every font's cache on the new device, the default font's too, so
    // the count after a change may exceed the first scene's; a second change must leave the
    // same count as the first, or something of the old device was left over.
    int textures = -1;
    for (int change = 0; change < 2; ++change) {
        ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0);
        ASSERT_TRUE(D3D11Api_DeviceExists());
        EXPECT_EQ(FontCacheTextureCheck(font), 1);
        ASSERT_EQ(GraphsRestore(), 0);
        // The next present makes the sub back buffer again.
        ASSERT_EQ(Gfx_FramePresent(), 0);
        EXPECT_EQ(scene(), before) << "change " << change;
        EXPECT_EQ(FontHandleCheck(kFontDefaultHandle), 1);
        const int now = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D];
        if (change == 1) {
            EXPECT_EQ(now, textures);
        }
        textures = now;
    }
    FontSystemTerm();
    FontSystemGet() = FONT_SYSTEM{};
    Platform::Install(saved);
    EXPECT_EQ(GraphDelete(graph), 0);
}

}  // namespace d3d11_graph_draw_test
#endif
