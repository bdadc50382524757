#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/thread.h"
#include "mxlib/core/window_state.h"
#include "mxlib/image/base_image_draw.h"
#include "support/log_lines.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_texture.h"

namespace d3d9_texture_test {

using namespace MxLib;

constexpr int kWidth = 5, kHeight = 3, kTexture = 8, kLevels = 3;

// The levels the halving makes of the image in an 8 x 4 plane whose margin starts as `margin`.
std::vector<std::vector<uint32_t>> LevelsExpected(const std::vector<uint32_t>& pixels, uint8_t margin) {
    const COLOR_FORMAT* f = D3D9Gfx_FormatToColorData(D3DFMT_A8R8G8B8);
    std::vector<uint32_t> planes[2] = {std::vector<uint32_t>(32), std::vector<uint32_t>(32)};
    std::memset(planes[0].data(), margin, 128);
    std::memset(planes[1].data(), margin, 128);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) planes[0][size_t(y * 8 + x)] = pixels[size_t(y * kWidth + x)];
    std::vector<std::vector<uint32_t>> out;
    int w = 8, h = 4;
    const int rectW[kLevels] = {5, 2, 1}, rectH[kLevels] = {3, 1, 1};
    for (int k = 0; k < kLevels; ++k) {
        if (k > 0) {
            PixelsDownscaleHalf(f, planes[k & 1].data(), 32, planes[(k - 1) & 1].data(), 32, 0, 0, 0, 0, w, h);
            w /= 2, h /= 2;
        }
        std::vector<uint32_t> level;
        for (int y = 0; y < rectH[k]; ++y)
            for (int x = 0; x < rectW[k]; ++x) level.push_back(planes[k & 1][size_t(y * 8 + x)]);
        out.push_back(level);
    }
    return out;
}

class D3D9TextureTest : public TestSupport::D3D9NativeTest {
protected:
    bool asyncStarted_ = false;
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
        asyncStarted_ = true;
        for (int i = 0; i < kWidth * kHeight; ++i)
            pixels_.push_back(0xFF000000u | uint32_t(i * 53 % 256) << 16 | uint32_t(i * 97 % 256) << 8 |
                              uint32_t(255 - i * 17 % 256));
        ColorFormatSetArgb8(&image_.colorFormat);
        image_.width = kWidth, image_.height = kHeight, image_.pitch = kWidth * 4;
        image_.pixels = pixels_.data();
    }
    void TearDown() override {
        if (asyncStarted_) AsyncLoadTerm();
        D3D9NativeTest::TearDown();
    }
    int Blt(IDirect3DTexture9* texture, int throughSysMem) {
        const IMAGE_RECT rect{0, 0, kWidth, kHeight};
        return D3D9Gfx_ImageBltMipmap(rect, rect, throughSysMem, {texture, nullptr, 0}, kLevels, &image_, nullptr,
                                      D3D9Gfx_FormatToColorData(D3DFMT_A8R8G8B8), 0, 0, 0);
    }
    // The top-left `w` x `h` texels of a lockable level.
    static std::vector<uint32_t> Texels(IDirect3DSurface9* surface, int w, int h) {
        std::vector<uint32_t> out;
        D3DLOCKED_RECT locked;
        if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK) return out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.push_back(
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x]);
        surface->UnlockRect();
        return out;
    }

    std::vector<uint32_t> pixels_;
    BASEIMAGE image_{};
};

// Levels made from a 5 x 3 image in an 8 x 4 texture, directly and through the pools: the
// halving's margin starts cleared, so the last level does not depend on what memory held.
TEST_F(D3D9TextureTest, MipLevelsAreMadeFromClearedPlanes) {
    const auto expected = LevelsExpected(pixels_, 0);
    ASSERT_NE(expected[2], LevelsExpected(pixels_, 0xAB)[2]) << "the margin reaches the last level";
    const int sizes[kLevels][2] = {{5, 3}, {2, 1}, {1, 1}};
    for (int through = 0; through < 2; ++through) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3D9Api_CreateTexture(kTexture, 4, kLevels, through ? D3DUSAGE_RENDERTARGET : 0, D3DFMT_A8R8G8B8,
                                        through ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM, &texture, nullptr),
                  S_OK);
        ASSERT_EQ(Blt(texture, through), 0) << folder_.ReadLog();
        for (int k = 0; k < kLevels; ++k) {
            IDirect3DSurface9* level = nullptr;
            ASSERT_EQ(texture->GetSurfaceLevel(UINT(k), &level), S_OK);
            std::vector<uint32_t> got;
            if (through) {
                D3DSURFACE_DESC desc;
                level->GetDesc(&desc);
                IDirect3DSurface9* memory = nullptr;
                ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                              &memory, nullptr),
                          S_OK);
                ASSERT_EQ(D3D9Api_GetRenderTargetData(level, memory), S_OK);
                got = Texels(memory, sizes[k][0], sizes[k][1]);
                memory->Release();
            } else {
                got = Texels(level, sizes[k][0], sizes[k][1]);
            }
            level->Release();
            EXPECT_EQ(got, expected[size_t(k)]) << (through ? "through the pool" : "direct") << ", level " << k;
        }
        texture->Release();
    }
    // The pooled surfaces were given back.
    for (const D3D9SysMemSurfaceEntry& e : D3D9SysMemPoolGet().surfaces) EXPECT_EQ(e.inUse, 0);
}

TEST_F(D3D9TextureTest, ACompressedTextureIsLeftAsItWas) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D9Api_CreateTexture(kTexture, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    std::memset(locked.pBits, 0x5A, 16);
    texture->UnlockRect(0);
    EXPECT_EQ(Blt(texture, 0), 0);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(static_cast<const uint8_t*>(locked.pBits)[0], 0x5A);
    texture->UnlockRect(0);
    texture->Release();
    EXPECT_NE(folder_.ReadLog().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"),
              std::string::npos);
}

// A level that cannot be locked is named in the log by what the transfer was for: a texture
// without levels, one with levels, or a cube map with levels.
TEST_F(D3D9TextureTest, ALockFailureNamesWhatWasLocked) {
    const std::string plain = "テクスチャのロックに失敗しました",
                      levels = "ミップマップテクスチャのロックに失敗しました",
                      cube = "キューブマップミップマップテクスチャのロックに失敗しました";
    struct Case {
        int levels;
        bool cube;
        std::string expect, absent;
    };
    const Case cases[] = {
        {1, false, plain, "ミップマップ"},
        {3, false, levels, "キューブマップ"},
        {3, true, cube, "用のメモリサーフェス"},
    };
    for (const Case& c : cases) {
        // A default-pool texture that is no render target cannot be locked.
        IDirect3DTexture9* texture = nullptr;
        IDirect3DCubeTexture9* cubeTexture = nullptr;
        if (c.cube)
            ASSERT_EQ(D3D9Api_CreateCubeTexture(kTexture, UINT(c.levels), 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                &cubeTexture, nullptr),
                      S_OK);
        else
            ASSERT_EQ(D3D9Api_CreateTexture(kTexture, 4, UINT(c.levels), 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                            nullptr),
                      S_OK);
        const size_t before = folder_.ReadLog().size();
        const IMAGE_RECT rect{0, 0, kWidth, kHeight};
        EXPECT_EQ(D3D9Gfx_ImageBltMipmap(rect, rect, 0, {texture, cubeTexture, 0}, c.levels, &image_, nullptr,
                                         D3D9Gfx_FormatToColorData(D3DFMT_A8R8G8B8), 0, 0, 0),
                  -1);
        const std::string log = folder_.ReadLog().substr(before);
        EXPECT_NE(log.find(c.expect), std::string::npos) << c.levels << "/" << c.cube << ": " << log;
        EXPECT_EQ(log.find(c.absent), std::string::npos) << c.levels << "/" << c.cube << ": " << log;
        // One line: each message ends with the plain one.
        EXPECT_EQ(log.find(plain, log.find(plain) + 1), std::string::npos) << log;
        if (texture) texture->Release();
        if (cubeTexture) cubeTexture->Release();
    }
}

// A transfer through a pooled surface whose copy into the level fails after a good lock fails
// without a line, with levels or without, as the level copies do.
TEST_F(D3D9TextureTest, ACopyFailingAfterAGoodLockLogsNothing) {
    for (const int levels : {1, 3}) {
        SCOPED_TRACE(levels);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3D9Api_CreateTexture(kTexture, 4, UINT(levels), 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                        nullptr),
                  S_OK);
        const size_t before = folder_.ReadLog().size();
        const IMAGE_RECT rect{0, 0, kWidth, kHeight};
        TestSupport::D3D9Calls().failures["UpdateSurface"] = 1;
        const int result =
            levels > 1 ? D3D9Gfx_ImageBltMipmap(rect, rect, 1, {texture, nullptr, 0}, levels, &image_, nullptr,
                                                D3D9Gfx_FormatToColorData(D3DFMT_A8R8G8B8), 0, 0, 0)
                       : D3D9Gfx_ImageBltNoMipmap(rect, rect, 1, {texture, nullptr, 0}, &image_, nullptr,
                                                  D3D9Gfx_FormatToColorData(D3DFMT_A8R8G8B8), 0, 0, 0);
        TestSupport::D3D9Calls().failures.clear();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(TestSupport::LogLines(folder_.ReadLog().substr(before)), std::vector<std::string>{});
        texture->Release();
    }
}

// Levels copied as they are into a texture of their kind: a level that cannot be locked names the
// plain lock when the texture has one level, the mipmap lock with more, the cube map's only for
// blocks; one whose copy from the pooled surface fails afterwards logs nothing; a wait for a
// pooled surface that ends with the application logs nothing.
TEST_F(D3D9TextureTest, ALevelsCopyNamesItsLockAndEndsQuietly) {
    std::vector<uint8_t> blocks(8 * 2 * 2, 0x5A);  // DXT1, 8 x 8: 2 x 2 blocks of 8 bytes (one level)
    blocks.resize(blocks.size() + 8 + 8 + 8, 0x3C);  // and 4 x 4, 2 x 2, 1 x 1 below it
    BASEIMAGE image{};
    image.colorFormat.formatType = 1;
    image.width = image.height = kTexture;
    image.mipMapCount = 4;
    image.pixels = blocks.data();
    std::vector<uint32_t> texels(size_t(kTexture * kTexture) * 2, 0xFF102030u);  // all levels of a face
    BASEIMAGE plainImage{};
    ColorFormatSetArgb8(&plainImage.colorFormat);
    plainImage.width = plainImage.height = kTexture;
    plainImage.pitch = kTexture * 4;
    plainImage.mipMapCount = 4;
    plainImage.pixels = texels.data();
    const std::string plain = "テクスチャのロックに失敗しました", levels = "ミップマップテクスチャのロックに失敗しました",
                      cube = "キューブマップミップマップテクスチャのロックに失敗しました";
    struct Case {
        const char* name;
        bool blocks, cube;
        int levels;
        bool updateFails;  // through the pool, whose copy into the level fails; else locked directly
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"blocks, one level, the copy fails", true, false, 1, true, {}},
        {"blocks, levels, the copy fails", true, false, 4, true, {}},
        {"blocks, one level, no lock", true, false, 1, false, {plain}},
        {"blocks, levels, no lock", true, false, 4, false, {levels}},
        {"a cube map of blocks, no lock", true, true, 4, false, {cube}},
        {"a plain cube map with its levels, no lock", false, true, 4, false, {levels}},
        {"a plain cube map, the copy fails", false, true, 4, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A default-pool texture that is no render target cannot be locked.
        const D3DFORMAT format = c.blocks ? D3DFMT_DXT1 : D3DFMT_A8R8G8B8;
        IDirect3DTexture9* texture = nullptr;
        IDirect3DCubeTexture9* cubeTexture = nullptr;
        if (c.cube)
            ASSERT_EQ(D3D9Api_CreateCubeTexture(kTexture, UINT(c.levels), 0, format, D3DPOOL_DEFAULT, &cubeTexture,
                                                nullptr),
                      S_OK);
        else
            ASSERT_EQ(D3D9Api_CreateTexture(kTexture, kTexture, UINT(c.levels), 0, format, D3DPOOL_DEFAULT, &texture,
                                            nullptr),
                      S_OK);
        const size_t before = folder_.ReadLog().size();
        if (c.updateFails) TestSupport::D3D9Calls().failures["UpdateSurface"] = 1;
        EXPECT_EQ(D3D9Gfx_ImageLevelsCopy({texture, cubeTexture, 0}, c.levels, c.blocks ? &image : &plainImage,
                                          c.blocks ? nullptr : D3D9Gfx_FormatToColorData(D3DFMT_A8R8G8B8),
                                          c.updateFails ? 1 : 0, 0),
                  -1);
        TestSupport::D3D9Calls().failures.clear();
        EXPECT_EQ(TestSupport::LogLines(folder_.ReadLog().substr(before)), c.lines);
        if (texture) texture->Release();
        if (cubeTexture) cubeTexture->Release();
    }
    // Every pooled surface refused and the window closing: the wait gives up without a line.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D9Api_CreateTexture(kTexture, kTexture, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    D3D9Gfx_SysMemPoolsClear();
    const size_t before = folder_.ReadLog().size();
    TestSupport::D3D9Calls().failures["CreateOffscreenPlainSurface"] = 1000;
    WindowStateGet().windowClosing = 1;
    EXPECT_EQ(D3D9Gfx_ImageLevelsCopy({texture, nullptr, 0}, 1, &image, nullptr, 1, 0), -1);
    WindowStateGet().windowClosing = 0;
    TestSupport::D3D9Calls().failures.clear();
    const std::string log = folder_.ReadLog().substr(before);
    EXPECT_EQ(log.find("メモリサーフェスの取得に失敗しました"), std::string::npos) << log;
    texture->Release();
}

}  // namespace d3d9_texture_test
#endif
