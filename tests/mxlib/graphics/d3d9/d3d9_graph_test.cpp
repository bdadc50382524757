#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/thread.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/image/base_image.h"
#include "mxlib/movie/movie.h"
#include "platform/services.h"
#include "support/refusing_pages.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"

namespace d3d9_graph_test {

using namespace MxLib;

using TestSupport::D3D9Calls;
using TestSupport::OrigBlock;

class D3D9GraphTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        if (withoutEx_) {
            ASSERT_EQ(D3D9Gfx_UseDirect3D9ExSet(0), 0);
        }
        Start();
        // The system-memory surfaces the transfer goes through belong to the main thread.
        ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
        asyncStarted_ = true;
    }
    void TearDown() override {
        if (asyncStarted_) AsyncLoadTerm();
        D3D9NativeTest::TearDown();
    }
    bool asyncStarted_ = false;
    bool withoutEx_ = false;  // a plain Direct3D 9 object, as the program's setting can ask
    // Level 0 of a render-target texture, row by row.
    static std::vector<uint32_t> Texels(IDirect3DTexture9* texture) {
        std::vector<uint32_t> out;
        IDirect3DSurface9* level = nullptr;
        if (texture->GetSurfaceLevel(0, &level) != S_OK) return out;
        D3DSURFACE_DESC desc;
        level->GetDesc(&desc);
        IDirect3DSurface9* memory = nullptr;
        if (D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory,
                                                nullptr) == S_OK &&
            D3D9Api_GetRenderTargetData(level, memory) == S_OK) {
            D3DLOCKED_RECT locked;
            if (memory->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
                for (UINT y = 0; y < desc.Height; ++y)
                    for (UINT x = 0; x < desc.Width; ++x)
                        out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                        y * UINT(locked.Pitch))[x]);
                memory->UnlockRect();
            }
        }
        if (memory) memory->Release();
        level->Release();
        return out;
    }
};

// Level `level` of a lockable texture (or of a cube map's face), row by row; empty when it cannot
// be locked.
std::vector<uint32_t> LockedTexels(IDirect3DTexture9* texture, IDirect3DCubeTexture9* cube, int face, int level) {
    std::vector<uint32_t> out;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    const HRESULT described = cube ? cube->GetLevelDesc(UINT(level), &desc) : texture->GetLevelDesc(UINT(level), &desc);
    if (described != S_OK) return out;
    const HRESULT held = cube ? cube->LockRect(D3DCUBEMAP_FACES(face), UINT(level), &locked, nullptr, D3DLOCK_READONLY)
                              : texture->LockRect(UINT(level), &locked, nullptr, D3DLOCK_READONLY);
    if (held != S_OK) return out;
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                            y * UINT(locked.Pitch))[x]);
    if (cube)
        cube->UnlockRect(D3DCUBEMAP_FACES(face), UINT(level));
    else
        texture->UnlockRect(UINT(level));
    return out;
}

D3DPOOL PoolOf(const D3D9GraphTexture* t) {
    D3DSURFACE_DESC desc{};
    if (t->cube) t->cube->GetLevelDesc(0, &desc);
    if (t->texture) t->texture->GetLevelDesc(0, &desc);
    return desc.Pool;
}

// Every piece gets a texture of its own size and levels (render targets for a drawable image);
// the release gives each back and clears the area, and a second release is harmless.
TEST_F(D3D9GraphTest, PieceTexturesFollowThePlan) {
    struct Case {
        std::vector<GRAPH_ORIG_PIECE> plan;
        int drawable, mips;
    };
    const Case cases[] = {
        {{{nullptr, 0, 0, 16, 16, 16, 16},
          {nullptr, 16, 0, 4, 16, 4, 16},
          {nullptr, 0, 16, 16, 8, 16, 8},
          {nullptr, 16, 16, 4, 8, 4, 8}},
         0,
         1},
        {{{nullptr, 0, 0, 30, 20, 32, 32}}, 1, 1},
        {{{nullptr, 0, 0, 64, 32, 64, 32}, {nullptr, 64, 0, 8, 32, 8, 32}}, 0, 3},
    };
    for (const Case& c : cases) {
        OrigBlock block(c.plan, c.drawable, c.mips);
        ASSERT_GE(block.orig.formatIndex, 0);
        ASSERT_EQ(D3D9Gfx_BackendGet().GraphOrigTextureCreate(&block.orig, nullptr), 0) << folder_.ReadLog();
        for (const GRAPH_ORIG_PIECE& p : block.pieces) {
            IDirect3DTexture9* t = D3D9Gfx_PieceTextureGet(&p)->texture;
            ASSERT_NE(t, nullptr);
            D3DSURFACE_DESC desc;
            ASSERT_EQ(t->GetLevelDesc(0, &desc), S_OK);
            EXPECT_EQ(int(desc.Width), p.textureWidth);
            EXPECT_EQ(int(desc.Height), p.textureHeight);
            EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
            EXPECT_EQ(int(t->GetLevelCount()), c.mips);
            EXPECT_EQ((desc.Usage & D3DUSAGE_RENDERTARGET) != 0, c.drawable != 0);
            IDirect3DSurface9* level = nullptr;
            ASSERT_EQ(t->GetSurfaceLevel(0, &level), S_OK);
            EXPECT_EQ(D3D9Gfx_PieceTextureGet(&p)->surfaces[0], level);
            level->Release();
            // A render target starts black and transparent.
            if (c.drawable) {
                EXPECT_EQ(Texels(t), std::vector<uint32_t>(size_t(p.textureWidth * p.textureHeight), 0u));
            }
        }
        // A second creation keeps the textures it has.
        const IDirect3DTexture9* first = D3D9Gfx_PieceTextureGet(&block.pieces[0])->texture;
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0);
        EXPECT_EQ(D3D9Gfx_PieceTextureGet(&block.pieces[0])->texture, first);
        EXPECT_EQ(D3D9Gfx_BackendGet().GraphOrigTextureRelease(&block.orig), 0);
        for (const GRAPH_ORIG_PIECE& p : block.pieces) {
            EXPECT_EQ(D3D9Gfx_PieceTextureGet(&p)->texture, nullptr);
            EXPECT_EQ(D3D9Gfx_PieceTextureGet(&p)->surfaces[0], nullptr);
        }
        EXPECT_EQ(D3D9Gfx_GraphOrigTextureRelease(&block.orig), 0);
    }
}

// A graph's texture bound to a user-shader stage is let go by the stage when the graph's textures
// go: the device holds nothing of it afterwards, and the cache forgets it.
TEST_F(D3D9GraphTest, ReleasedTexturesLeaveTheStagesThatHeldThem) {
    OrigBlock block({{nullptr, 0, 0, 8, 8, 8, 8}}, 0, 1);
    ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
    IDirect3DTexture9* texture = D3D9Gfx_PieceTextureGet(&block.pieces[0])->texture;
    ASSERT_NE(texture, nullptr);
    texture->AddRef();
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    // Stages 3 and 12, as a user shader's textures are given (stage 3 also feeds its vertex sampler).
    D3D9BlendInfo info{-1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, 13, {}};
    for (D3D9TextureStageInfo& stage : info.stages) stage = kD3D9StageLeftAlone;
    info.stages[3].texture = texture;
    info.stages[12].texture = texture;
    ASSERT_EQ(D3D9Gfx_StateBlendInfoSet(info, 1, 0, 1), 0);
    for (const DWORD stage : {DWORD(3), DWORD(12), DWORD(D3DVERTEXTEXTURESAMPLER0 + 3)}) {
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(device->GetTexture(stage, &bound), S_OK);
        EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture)) << stage;
        if (bound) bound->Release();
    }
    ASSERT_EQ(D3D9Gfx_GraphOrigTextureRelease(&block.orig), 0);
    for (const DWORD stage : {DWORD(3), DWORD(12), DWORD(D3DVERTEXTEXTURESAMPLER0 + 3)}) {
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(device->GetTexture(stage, &bound), S_OK);
        EXPECT_EQ(bound, nullptr) << stage;
        if (bound) bound->Release();
    }
    EXPECT_EQ(D3D9DeviceStateGet().blend.stages[3].texture, nullptr);
    EXPECT_EQ(D3D9DeviceStateGet().blend.stages[12].texture, nullptr);
    EXPECT_EQ(texture->Release(), 0u) << "the last reference was the test's";
}

// A movie frame goes from the surface its decoder holds into the graph's first texture, over the
// graph's image size and never past the frame; without a frame or a texture nothing is copied.
TEST_F(D3D9GraphTest, MovieFramesGoIntoTheGraphsTexture) {
    constexpr int kTW = 8, kTH = 4, kW = 6, kH = 3;
    const auto frameMake = [](int width, int height) {
        IDirect3DSurface9* frame = nullptr;
        EXPECT_EQ(D3D9Api_CreateOffscreenPlainSurface(UINT(width), UINT(height), D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                      &frame, nullptr),
                  S_OK);
        if (!frame) return frame;
        // Pixel (x, y) of the frame: a colour of its own.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const RECT one{x, y, x + 1, y + 1};
                D3D9Api_ColorFill(frame, &one, 0xFF000000u | uint32_t(x * 30 + 10) << 16 | uint32_t(y * 60 + 5) << 8);
            }
        return frame;
    };
    struct Case {
        const char* name;
        int frameWidth, frameHeight;  // 0: no frame
        bool texture;
        int result;
        int copiedWidth, copiedHeight;
    } cases[] = {
        {"a frame larger than the graph", 10, 6, true, 0, kW, kH},
        {"a frame smaller than the graph", 4, 2, true, 0, 4, 2},
        {"no frame", 0, 0, true, -1, 0, 0},
        {"no texture", 10, 6, false, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrigBlock block({{nullptr, 0, 0, kW, kH, kTW, kTH}}, 1, 1);
        block.orig.width = kW, block.orig.height = kH;
        if (c.texture) {
            ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
        }
        GRAPH_RECORD graph{};
        graph.orig = &block.orig;
        auto decoder = std::make_unique<THEORA_DECODE_REC>();
        MOVIE_REC movie{};
        movie.theora = decoder.get();
        IDirect3DSurface9* frame = c.frameWidth ? frameMake(c.frameWidth, c.frameHeight) : nullptr;
        decoder->surface = frame;
        // Through the back end's table, as the front end reaches it.
        EXPECT_EQ(D3D9Gfx_BackendGet().MovieFrameToGraphCopy(&movie, &graph), c.result);
        if (c.texture) {
            const std::vector<uint32_t> texels = Texels(D3D9Gfx_PieceTextureGet(&block.pieces[0])->texture);
            ASSERT_EQ(texels.size(), size_t(kTW * kTH));
            for (int y = 0; y < kTH; ++y)
                for (int x = 0; x < kTW; ++x) {
                    const bool copied = x < c.copiedWidth && y < c.copiedHeight;
                    const uint32_t expected =
                        copied ? 0xFF000000u | uint32_t(x * 30 + 10) << 16 | uint32_t(y * 60 + 5) << 8 : 0u;
                    EXPECT_EQ(texels[size_t(y * kTW + x)], expected) << x << ", " << y;
                }
        }
        if (frame) frame->Release();
    }
    EXPECT_EQ(D3D9Gfx_MovieFrameToGraphCopy(nullptr, nullptr), -1);
}

// The pooled texture for a piece has the piece's texture size, the graph's levels and its table
// format; given back, the same entry serves the next piece of that kind.
TEST_F(D3D9GraphTest, APiecesPooledTextureTakesThePiecesKind) {
    OrigBlock block({{nullptr, 0, 0, 5, 3, 8, 4}}, 0, 3);
    const int entry = D3D9Gfx_GraphSysMemTextureAcquire(&block.orig, block.pieces[0], 0);
    ASSERT_GE(entry, 0) << folder_.ReadLog();
    auto* texture = static_cast<IDirect3DTexture9*>(D3D9SysMemPoolGet().textures[entry].object);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(int(desc.Width) * 100 + int(desc.Height), 804);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(int(texture->GetLevelCount()), 3);
    ASSERT_EQ(D3D9Gfx_SysMemTextureRelease(entry, 0), 0);
    EXPECT_EQ(D3D9Gfx_GraphSysMemTextureAcquire(&block.orig, block.pieces[0], 0), entry);
    D3D9Gfx_SysMemTextureRelease(entry, 0);
}

// A format the device has none for is refused with its log line and makes nothing.
TEST_F(D3D9GraphTest, AFormatWithoutTextureIsRefused) {
    OrigBlock block({{nullptr, 0, 0, 8, 8, 8, 8}}, 0, 1);
    block.orig.formatIndex = kD3D9TextureFormatCount;
    EXPECT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), -1);
    EXPECT_EQ(D3D9Gfx_PieceTextureGet(&block.pieces[0])->texture, nullptr);
    EXPECT_NE(folder_.ReadLog().find("テクスチャフォーマットがありません"), std::string::npos);
}

// A 5 x 3 piece of a render target in an 8 x 4 texture: the rectangle goes over through one
// system-memory surface of its size, and the texels around it keep what they held, also past the
// piece's right and bottom edges.
TEST_F(D3D9GraphTest, ARenderTargetTakesTheRectangleAlone) {
    constexpr int kW = 5, kH = 3, kTW = 8;
    std::vector<uint32_t> pixels;
    for (int i = 0; i < kW * kH; ++i) pixels.push_back(0xFF000000u | uint32_t(i * 37 + 11) << 8 | uint32_t(i * 13));
    BASEIMAGE image{};
    ColorFormatSetArgb8(&image.colorFormat);
    image.width = kW, image.height = kH, image.pitch = kW * 4;
    image.pixels = pixels.data();
    struct Case {
        MX_RECT rect;  // the same in the image and in the piece
    };
    const Case cases[] = {{{0, 0, 5, 3}}, {{2, 1, 5, 3}}, {{0, 0, 5, 2}}, {{1, 0, 3, 3}}, {{0, 0, 3, 2}}};
    for (const Case& c : cases) {
        OrigBlock block({{nullptr, 0, 0, kW, kH, kTW, 4}}, 1, 1);
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
        IDirect3DTexture9* texture = D3D9Gfx_PieceTextureGet(&block.pieces[0])->texture;
        std::vector<uint32_t> expected = Texels(texture);
        ASSERT_EQ(expected.size(), size_t(kTW * 4));
        const MX_RECT& r = c.rect;
        // A render target takes the rectangle alone: nothing past the piece's edge.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) expected[size_t(y * kTW + x)] = pixels[size_t(y * kW + x)];
        ASSERT_EQ(D3D9Gfx_PieceImageBlt(&block.orig, block.pieces[0], r, r, &image, nullptr, 0, 0), 0)
            << folder_.ReadLog();
        EXPECT_EQ(Texels(texture), expected)
            << "rectangle " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
        D3D9Gfx_GraphOrigTextureRelease(&block.orig);
    }
}

// A texture without further levels takes the image converted straight into its lock: no planes of
// the image's power-of-two size are made on the way (here more memory than the pages give).
TEST_F(D3D9GraphTest, ATransferWithoutLevelsNeedsNoPlanes) {
    constexpr int kSide = 1024;
    std::vector<uint32_t> pixels(size_t(kSide) * kSide, 0xFF336699u);
    BASEIMAGE image{};
    ColorFormatSetArgb8(&image.colorFormat);
    image.width = image.height = kSide, image.pitch = kSide * 4;
    image.pixels = pixels.data();
    OrigBlock block({{nullptr, 0, 0, kSide, kSide, kSide, kSide}}, 0, 1);
    ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
    const size_t before = folder_.ReadLog().size();
    const Platform::Services was = Platform::Installed();
    TestSupport::PagesRefusingLarge pages(was.pages ? *was.pages : *Platform::NativeServices().pages,
                                          size_t(kSide) * kSide * 4);
    Platform::Services services = was;
    services.pages = &pages;
    Platform::Install(services);
    const MX_RECT all{0, 0, kSide, kSide}, part{0, 0, kSide - 1, kSide / 2};
    const int whole = D3D9Gfx_PieceImageBlt(&block.orig, block.pieces[0], all, all, &image, nullptr, 0, 0);
    const int some = D3D9Gfx_PieceImageBlt(&block.orig, block.pieces[0], part, part, &image, nullptr, 0, 0);
    Platform::Install(was);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(some, 0);
    EXPECT_EQ(folder_.ReadLog().substr(before), "");
}

// A standard image into a DXT texture is refused: the log says so for each face of a cube map
// without levels, once for a texture with levels or a plain one.
TEST_F(D3D9GraphTest, AStandardImageIntoADxtTextureIsRefusedPerFace) {
    D3D9GfxState& g = D3D9GfxStateGet();
    constexpr int kSpare = kD3D9TextureFormatCount - 1;
    const D3DFORMAT saved = g.textureFormats[kSpare];
    g.textureFormats[kSpare] = D3DFMT_DXT1;
    std::vector<uint32_t> pixels(64, 0xFF204060u);
    BASEIMAGE image{};
    ColorFormatSetArgb8(&image.colorFormat);
    image.width = image.height = 8, image.pitch = 32;
    image.pixels = pixels.data();
    const std::string refusal = "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません";
    struct Case {
        int cube, mips;
        size_t lines;
    };
    for (const Case& c : {Case{1, 1, 6}, Case{1, 3, 1}, Case{0, 1, 1}, Case{0, 3, 1}}) {
        OrigBlock block({{nullptr, 0, 0, 8, 8, 8, 8}}, 0, c.mips);
        block.orig.formatIndex = kSpare;
        block.orig.desc[kDescCube] = uint8_t(c.cube);
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
        const size_t before = folder_.ReadLog().size();
        const MX_RECT whole{0, 0, 8, 8};
        EXPECT_EQ(D3D9Gfx_PieceImageBlt(&block.orig, block.pieces[0], whole, whole, &image, nullptr, 0, 0), 0);
        const std::string log = folder_.ReadLog().substr(before);
        size_t lines = 0;
        for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) ++lines;
        EXPECT_EQ(lines, c.lines) << "cube " << c.cube << ", levels " << c.mips;
    }
    g.textureFormats[kSpare] = saved;
}

// With a 9Ex device (which has no managed pool) a managed graph forgets that it is: its
// textures lie in the default pool, filled through system memory as any other.
TEST_F(D3D9GraphTest, WithNineExAManagedGraphTakesTheDefaultPool) {
    if (!D3D9Api_ExObjectExists()) GTEST_SKIP() << "this system makes no Direct3D 9Ex object";
    for (const int cube : {0, 1}) {
        OrigBlock block({{nullptr, 0, 0, 8, 8, 8, 8}}, 0, 1);
        block.orig.desc[kDescManaged] = 1;
        block.orig.desc[kDescCube] = uint8_t(cube);
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
        EXPECT_EQ(block.orig.desc[kDescManaged], 0) << "cube " << cube;
        EXPECT_EQ(PoolOf(D3D9Gfx_PieceTextureGet(&block.pieces[0])), D3DPOOL_DEFAULT) << "cube " << cube;
    }
}

class D3D9GraphWithoutExTest : public D3D9GraphTest {
protected:
    D3D9GraphWithoutExTest() { withoutEx_ = true; }
};

// On a device made without 9Ex a managed graph that is drawn from only lies in the managed pool
// (which the system pages in from its own copy, so pictures need not fit in video memory) and
// keeps its flag; render targets and graphs that are not managed take the default pool.
TEST_F(D3D9GraphWithoutExTest, AManagedGraphsTexturesLieInTheManagedPool) {
    ASSERT_EQ(D3D9Api_ExObjectExists(), 0);
    struct Case {
        int managed, drawable, cube, mips;
        D3DPOOL pool;
    };
    const Case cases[] = {
        {1, 0, 0, 1, D3DPOOL_MANAGED}, {1, 0, 0, 3, D3DPOOL_MANAGED}, {1, 0, 1, 1, D3DPOOL_MANAGED},
        {1, 1, 0, 1, D3DPOOL_DEFAULT}, {0, 0, 0, 1, D3DPOOL_DEFAULT}, {0, 0, 1, 1, D3DPOOL_DEFAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "managed " << c.managed << ", drawable " << c.drawable << ", cube "
                                          << c.cube << ", levels " << c.mips);
        OrigBlock block({{nullptr, 0, 0, 8, 8, 8, 8}, {nullptr, 8, 0, 4, 8, 4, 8}}, c.drawable, c.mips);
        block.orig.desc[kDescManaged] = uint8_t(c.managed);
        block.orig.desc[kDescCube] = uint8_t(c.cube);
        if (c.cube) block.orig.pieceCount = 1;
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
        EXPECT_EQ(block.orig.desc[kDescManaged], c.managed);
        for (int i = 0; i < block.orig.pieceCount; ++i)
            EXPECT_EQ(PoolOf(D3D9Gfx_PieceTextureGet(&block.pieces[i])), c.pool);
    }
}

// A managed texture takes its pictures by locks of its own levels: no UpdateTexture or
// UpdateSurface from system memory, and every texel in place, with the repeated column and row
// where a rectangle ends at the piece's edge inside a larger texture.
TEST_F(D3D9GraphWithoutExTest, AManagedGraphTakesItsPicturesDirectly) {
    // Pixel (x, y) of the image: a colour of its own.
    const auto pixel = [](int x, int y) { return 0xFF000000u | uint32_t(x * 29 + 7) << 16 | uint32_t(y * 31 + 3); };
    constexpr int kW = 5, kH = 3;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) pixels.push_back(pixel(x, y));
    BASEIMAGE image{};
    ColorFormatSetArgb8(&image.colorFormat);
    image.width = kW, image.height = kH, image.pitch = kW * 4;
    image.pixels = pixels.data();
    struct Case {
        const char* name;
        GRAPH_ORIG_PIECE piece;
        MX_RECT rect;  // the same in the image and in the piece
    };
    const Case cases[] = {
        {"a piece filled whole", {nullptr, 0, 0, kW, kH, kW, kH}, {0, 0, kW, kH}},
        {"a piece ending inside its texture", {nullptr, 0, 0, kW, kH, 8, 4}, {0, 0, kW, kH}},
        {"a rectangle ending at the piece's bottom", {nullptr, 0, 0, kW, kH, 8, 4}, {1, 1, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrigBlock block({c.piece}, 0, 1);
        block.orig.desc[kDescManaged] = 1;
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
        IDirect3DTexture9* texture = D3D9Gfx_PieceTextureGet(&block.pieces[0])->texture;
        std::vector<uint32_t> expected = LockedTexels(texture, nullptr, 0, 0);
        ASSERT_EQ(expected.size(), size_t(c.piece.textureWidth * c.piece.textureHeight)) << "not lockable";
        const int tw = c.piece.textureWidth, th = c.piece.textureHeight;
        const MX_RECT& r = c.rect;
        // The rectangle, and past the used part of a larger texture its last column and row once.
        const int right = r.right == kW && kW < tw ? r.right + 1 : r.right;
        const int bottom = r.bottom == kH && kH < th ? r.bottom + 1 : r.bottom;
        for (int y = r.top; y < bottom; ++y)
            for (int x = r.left; x < right; ++x)
                expected[size_t(y * tw + x)] = pixel(std::min(x, r.right - 1), std::min(y, r.bottom - 1));
        D3D9Calls().calls.clear();
        ASSERT_EQ(D3D9Gfx_PieceImageBlt(&block.orig, block.pieces[0], r, r, &image, nullptr, 0, 0), 0)
            << folder_.ReadLog();
        EXPECT_EQ(LockedTexels(texture, nullptr, 0, 0), expected);
        EXPECT_EQ(D3D9Calls().Count("UpdateTexture") + D3D9Calls().Count("UpdateSurface"), 0);
    }
}

// The same with levels: made on the way from one level, or the image's own levels taken as they
// are; and the six faces of a managed cube map.
TEST_F(D3D9GraphWithoutExTest, AManagedGraphTakesItsLevelsAndFacesDirectly) {
    constexpr int kSide = 8;
    constexpr uint32_t kLevelColours[2] = {0xFF3060C0u, 0xFFC06030u};
    // One colour per level: whatever the halving rounds, each level is that colour whole.
    std::vector<uint32_t> levels(size_t(kSide * kSide), kLevelColours[0]);
    levels.resize(levels.size() + size_t(kSide * kSide / 4), kLevelColours[1]);
    struct Case {
        const char* name;
        int cube, mips, imageLevels;
    };
    const Case cases[] = {
        {"levels made on the way", 0, 3, 1},
        {"the image's own levels", 0, 2, 2},
        {"a cube map's faces", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int faces = c.cube ? 6 : 1;
        // The image's levels one after another, else one level of each face in a colour of its own.
        std::vector<uint32_t> pixels = levels;
        if (c.imageLevels < 2) {
            pixels.clear();
            for (int face = 0; face < faces; ++face)
                pixels.resize(pixels.size() + kSide * kSide, kLevelColours[0] + uint32_t(face));
        }
        BASEIMAGE image{};
        ColorFormatSetArgb8(&image.colorFormat);
        image.width = image.height = kSide, image.pitch = kSide * 4;
        image.mipMapCount = c.imageLevels;
        image.cubeFaces = faces;
        image.pixels = pixels.data();
        OrigBlock block({{nullptr, 0, 0, kSide, kSide, kSide, kSide}}, 0, c.mips);
        block.orig.desc[kDescManaged] = 1;
        block.orig.desc[kDescCube] = uint8_t(c.cube);
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
        const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(&block.pieces[0]);
        D3D9Calls().calls.clear();
        const MX_RECT whole{0, 0, kSide, kSide};
        ASSERT_EQ(D3D9Gfx_PieceImageBlt(&block.orig, block.pieces[0], whole, whole, &image, nullptr, 0, 0), 0)
            << folder_.ReadLog();
        EXPECT_EQ(D3D9Calls().Count("UpdateTexture") + D3D9Calls().Count("UpdateSurface"), 0);
        for (int face = 0; face < faces; ++face)
            for (int k = 0; k < c.mips; ++k) {
                const int side = kSide >> k;
                const uint32_t colour = c.imageLevels > 1 ? kLevelColours[k] : kLevelColours[0] + uint32_t(face);
                EXPECT_EQ(LockedTexels(t->texture, t->cube, face, k),
                          std::vector<uint32_t>(size_t(side * side), colour))
                    << "face " << face << ", level " << k;
            }
    }
}

}  // namespace d3d9_graph_test

#endif  // _WIN32
