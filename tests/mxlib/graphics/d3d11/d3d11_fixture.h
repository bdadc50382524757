#pragma once
// A test of the Direct3D 11 back end on the system's Direct3D 11: a native window of the
// asked size as the layer's main window, and the back end's and the front end's records put
// back afterwards. Textures of RGBA or BGRA texels are made and read back through staging copies.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graphics_state.h"
#include "support/native_window_test.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"

namespace TestSupport {

struct D3D11TestTexture {
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    void Release() {
        if (view) MxLib::D3D11Api_ShaderResourceViewRelease(view);
        if (target) MxLib::D3D11Api_RenderTargetViewRelease(target);
        if (texture) MxLib::D3D11Api_Texture2DRelease(texture);
        *this = D3D11TestTexture{};
    }
};
// A render-target texture with its views, filled with `texels` (32-bit words, row by row) when given.
inline D3D11TestTexture D3D11TestTextureMake(int width, int height, const std::vector<uint32_t>& texels,
                                             DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
    D3D11TestTexture t;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(width), desc.Height = UINT(height);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    D3D11_SUBRESOURCE_DATA data{texels.data(), UINT(width * 4), 0};
    EXPECT_EQ(MxLib::D3D11Api_CreateTexture2D(&desc, texels.empty() ? nullptr : &data, &t.texture), S_OK);
    EXPECT_EQ(MxLib::D3D11Api_CreateShaderResourceView(t.texture, nullptr, &t.view), S_OK);
    EXPECT_EQ(MxLib::D3D11Api_CreateRenderTargetView(t.texture, nullptr, &t.target), S_OK);
    return t;
}
// The texels of a 32-bit texture, row by row.
inline std::vector<uint32_t> D3D11TestTexelsRead(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc;
    MxLib::D3D11Api_Texture2DGetDesc(texture, &desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint32_t> out;
    if (MxLib::D3D11Api_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return out;
    MxLib::D3D11Api_CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (MxLib::D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        for (UINT y = 0; y < desc.Height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(mapped.pData) +
                                                                size_t(y) * mapped.RowPitch);
            out.insert(out.end(), row, row + desc.Width);
        }
        MxLib::D3D11Api_Unmap(staging, 0);
    }
    MxLib::D3D11Api_Texture2DRelease(staging);
    return out;
}

#if !defined(_WIN64)
// Whether the system makes a DXGI factory at all. The 32-bit Wine of the machines here makes
// none (the 64-bit one does, and the same code is tested there).
inline bool DxgiFactoryAvailable() {
    HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
    if (!dxgi) return false;
    using Create = HRESULT(WINAPI*)(REFIID, void**);
    const auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    IDXGIFactory1* factory = nullptr;
    const bool made =
        create && SUCCEEDED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) && factory != nullptr;
    if (factory) factory->Release();
    FreeLibrary(dxgi);
    return made;
}
#endif

class D3D11NativeTest : public NativeWindowTest {
protected:
    // Opens the window; the back end is started by the test (Start) or by hand.
    void Open(int width, int height) {
        EnterNative("d3d11_");
        if (HasFatalFailure() || IsSkipped()) return;
#if !defined(_WIN64)
        if (!DxgiFactoryAvailable()) GTEST_SKIP() << "this 32-bit system makes no DXGI factory";
#endif
        savedBackEnd_ = std::make_unique<MxLib::D3D11GfxState>(MxLib::D3D11GfxStateGet());
        savedGraphics_ = MxLib::GraphicsStateGet();
        savedDiffuse_ = MxLib::D3D11VertexBatchGet().diffuse;
        Platform::WindowDesc desc;
        desc.clientWidth = width;
        desc.clientHeight = height;
        desc.title = "d3d11 test";
        ASSERT_TRUE(Platform::Window().Open(desc));
        MxLib::WindowStateGet().mainWindow = 1;
        // Test processes running side by side take the focus from each other's windows (the
        // virtual display has no window manager); a step that waits for its window to be
        // active again, as a game does, would wait for ever.
        MxLib::RunInBackgroundSet(1);
        MxLib::MainScreenSizeSet(width, height);
    }
    void Start() {
        ASSERT_EQ(MxLib::D3D11Gfx_PlatformStartup(), 0) << folder_.ReadLog();
    }
    void TearDown() override {
        if (!installed_) return;
        if (MxLib::D3D11Api_DeviceExists()) MxLib::D3D11Gfx_PlatformShutdown();
        if (Platform::Window().IsOpen()) Platform::Window().Close();
        MxLib::WindowStateGet().mainWindow = 0;
        if (savedBackEnd_) {
            MxLib::D3D11GfxStateGet() = *savedBackEnd_;
            MxLib::GraphicsStateGet() = savedGraphics_;
            MxLib::D3D11VertexBatchGet().diffuse = savedDiffuse_;
        }
        LeaveNative();
    }

    std::unique_ptr<MxLib::D3D11GfxState> savedBackEnd_;
    MxLib::GRAPHICS_STATE savedGraphics_{};
    uint32_t savedDiffuse_ = 0;
};

}  // namespace TestSupport
#endif
