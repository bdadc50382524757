#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/thread.h"
#include "mxlib/image/base_image.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_graph.h"

namespace d3d9_levels_test {

using namespace MxLib;

// Images that carry their levels, read back by letting the device sample each level (and each
// face of a cube map) with point filtering.
class D3D9LevelsTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
        asyncStarted_ = true;
    }
    void TearDown() override {
        if (asyncStarted_) AsyncLoadTerm();
        D3D9NativeTest::TearDown();
    }
    bool asyncStarted_ = false;

    static int FormatIndexOf(D3DFORMAT format) {
        for (int i = 0; i < kD3D9TextureFormatCount; ++i)
            if (D3D9GfxStateGet().textureFormats[i] == format) return i;
        return -1;
    }

    // What the device samples of `level` of the texture (of cube face `face`, else the 2D texture)
    // as 0xAARRGGBB: the colour, then the alpha replicated into the colour.
    static uint32_t Sample(IDirect3DBaseTexture9* texture, int face, int level) {
        IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
        D3D9Gfx_SceneEnd();
        const bool cube = face >= 0;
        static const float kDirections[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        const float* d = cube ? kDirections[face] : nullptr;
        struct Vertex {
            float x, y, z, rhw, u, v, w;
        };
        Vertex quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = {float(i % 2 * 8) - 0.5f, float(i / 2 * 8) - 0.5f, 0, 1, cube ? d[0] : 0.5f,
                       cube ? d[1] : 0.5f,      cube ? d[2] : 0};
        device->SetPixelShader(nullptr);
        device->SetVertexShader(nullptr);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | (cube ? D3DFVF_TEXCOORDSIZE3(0) : D3DFVF_TEXCOORDSIZE2(0)));
        for (const auto& [state, value] :
             {std::pair{D3DRS_ALPHABLENDENABLE, 0}, std::pair{D3DRS_ALPHATESTENABLE, 0}, std::pair{D3DRS_ZENABLE, 0},
              std::pair{D3DRS_LIGHTING, 0}, std::pair{D3DRS_CULLMODE, int(D3DCULL_NONE)}})
            device->SetRenderState(state, DWORD(value));
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, DWORD(level));
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        uint32_t out = 0;
        for (const DWORD argument : {DWORD(D3DTA_TEXTURE), DWORD(D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE)}) {
            device->SetTextureStageState(0, D3DTSS_COLORARG1, argument);
            device->BeginScene();
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
            device->EndScene();
            IDirect3DSurface9* target = nullptr;
            device->GetRenderTarget(0, &target);
            D3DSURFACE_DESC desc;
            target->GetDesc(&desc);
            IDirect3DSurface9* memory = nullptr;
            uint32_t texel = 0;
            if (D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory,
                                                    nullptr) == S_OK &&
                D3D9Api_GetRenderTargetData(target, memory) == S_OK) {
                D3DLOCKED_RECT locked;
                if (memory->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
                    texel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                              3 * locked.Pitch)[3];
                    memory->UnlockRect();
                }
            }
            if (memory) memory->Release();
            target->Release();
            out = argument == D3DTA_TEXTURE ? texel & 0xFFFFFFu : out | (texel & 0xFFu) << 24;
        }
        device->SetTexture(0, nullptr);
        return out;
    }
};

// Levels an image brings along go into the texture as they are (a level of another layout is
// converted: the spare byte of an XRGB image becomes an opaque alpha); an image with fewer levels
// than the texture has its missing levels made by halving its first.
TEST_F(D3D9LevelsTest, ImagesBringTheirOwnLevels) {
    constexpr int kSize = 8, kLevels = 4;
    const uint32_t colours[kLevels] = {0xFFC01020u, 0x80308040u, 0xFF2040F0u, 0x40F0F010u};
    struct Case {
        const char* name;
        bool xrgb;
        int imageLevels;
    };
    const Case cases[] = {{"argb levels", false, 4}, {"xrgb levels", true, 5}, {"fewer levels", false, 2}};
    for (const Case& c : cases) {
        std::vector<uint32_t> pixels;
        for (int k = 0; k < c.imageLevels; ++k) {
            const int side = std::max(1, kSize >> k);
            const uint32_t colour = colours[k % kLevels];
            pixels.insert(pixels.end(), size_t(side * side), c.xrgb ? (colour & 0xFFFFFFu) | 0x12000000u : colour);
        }
        BASEIMAGE image{};
        if (c.xrgb)
            ColorFormatSetXrgb8(&image.colorFormat);
        else
            ColorFormatSetArgb8(&image.colorFormat);
        image.width = image.height = kSize, image.pitch = kSize * 4;
        image.pixels = pixels.data();
        image.mipMapCount = c.imageLevels;
        TestSupport::OrigBlock block({{nullptr, 0, 0, kSize, kSize, kSize, kSize}}, 0, kLevels);
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
        const MX_RECT all{0, 0, kSize, kSize};
        ASSERT_EQ(D3D9Gfx_PieceImageBlt(&block.orig, block.pieces[0], all, all, &image, nullptr, 0, 0), 0)
            << folder_.ReadLog();
        IDirect3DTexture9* texture = D3D9Gfx_PieceTextureGet(&block.pieces[0])->texture;
        for (int k = 0; k < kLevels; ++k) {
            uint32_t expected = c.imageLevels >= kLevels ? colours[k] : colours[0];
            if (c.xrgb) expected |= 0xFF000000u;
            EXPECT_EQ(Sample(texture, -1, k), expected) << c.name << ", level " << k;
        }
    }
}

// A DXT1 cube map takes each face's blocks with all their levels, face after face, as they are.
TEST_F(D3D9LevelsTest, CompressedCubeMapsTakeEveryFaceAndLevel) {
    const int index = FormatIndexOf(D3DFMT_DXT1);
    if (index < 0) GTEST_SKIP() << "no DXT1 texture kind on this device";
    // One 5:6:5 colour per face and level, every block of a level alike (both end colours the
    // same, every index 0); the device widens 5 and 6 bits by repeating their top bits.
    const auto widen = [](uint16_t c) {
        const uint32_t r = c >> 11, g = c >> 5 & 63, b = c & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2) | 0xFF000000u;
    };
    const uint16_t colours[6][2] = {{0xF800, 0x8410}, {0x07E0, 0x001F}, {0xFFE0, 0x841F},
                                    {0x07FF, 0xF81F}, {0x4208, 0xFFFF}, {0x0000, 0x8000}};
    std::vector<uint8_t> data;
    for (const auto& face : colours)
        for (int level = 0; level < 2; ++level)
            for (int block = 0; block < (level == 0 ? 4 : 1); ++block) {
                const uint16_t c = face[level];
                const uint8_t bytes[8] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0};
                data.insert(data.end(), bytes, bytes + 8);
            }
    BASEIMAGE image{};
    image.colorFormat.formatType = 1;
    image.width = image.height = 8;
    image.pixels = data.data();
    image.mipMapCount = 2;
    image.cubeFaces = 6;
    TestSupport::OrigBlock block({{nullptr, 0, 0, 8, 8, 8, 8}}, 0, 2);
    block.orig.formatIndex = index;
    block.orig.desc[kDescCube] = 1;
    ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&block.orig, 0), 0) << folder_.ReadLog();
    const MX_RECT all{0, 0, 8, 8};
    ASSERT_EQ(D3D9Gfx_PieceImageBlt(&block.orig, block.pieces[0], all, all, &image, nullptr, 0, 0), 0)
        << folder_.ReadLog();
    IDirect3DCubeTexture9* cube = D3D9Gfx_PieceTextureGet(&block.pieces[0])->cube;
    ASSERT_NE(cube, nullptr);
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 2; ++level)
            EXPECT_EQ(Sample(cube, face, level), widen(colours[face][level])) << "face " << face << ", level " << level;
    EXPECT_EQ(folder_.ReadLog().find("DXTフォーマットのテクスチャに標準形式"), std::string::npos);
}

}  // namespace d3d9_levels_test
#endif
