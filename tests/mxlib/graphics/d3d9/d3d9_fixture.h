#pragma once
// A test of the Direct3D 9 back end on the system's Direct3D 9: a native window of the asked
// size as the layer's main window, a COM apartment for the DirectDraw object, a recording call
// hook that can make chosen calls fail, and the back end's and the front end's records put back
// afterwards.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "platform/services.h"
#include "support/native_window_test.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/graphics/d3d9/d3d9_restore.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
// After the back end's: the compiler interface.
#include <d3dcompiler.h>

namespace TestSupport {

// The calls the wrappers reported, and how many more times each named call is to fail.
struct D3D9CallRecord {
    std::vector<std::string> calls;
    std::map<std::string, int> failures;
    int Count(const char* method) const { return int(std::count(calls.begin(), calls.end(), method)); }
};
inline D3D9CallRecord& D3D9Calls() {
    static D3D9CallRecord record;
    return record;
}
inline HRESULT D3D9RecordCall(const char* method) {
    D3D9CallRecord& r = D3D9Calls();
    r.calls.emplace_back(method);
    auto it = r.failures.find(method);
    if (it != r.failures.end() && it->second > 0) {
        --it->second;
        return E_FAIL;
    }
    return S_OK;
}

// The clears and presents of the first picture in a recording: from the last device creation to
// the swap chain's fetch.
inline std::vector<std::string> D3D9FirstPictureCalls(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    size_t from = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "CreateDevice" || calls[i] == "CreateDeviceEx") from = i + 1;
    for (size_t i = from; i < calls.size() && calls[i] != "GetSwapChain"; ++i)
        if (calls[i] == "Clear" || calls[i] == "Present") out.push_back(calls[i]);
    return out;
}

#if !defined(_WIN64)
// Whether the system makes a Direct3D 9 object at all. The 32-bit Wine of the machines here
// makes none (the 64-bit one does, and the same code is tested there).
inline bool Direct3D9Available() {
    HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
    if (!d3d9) return false;
    using Create = IDirect3D9*(WINAPI*)(UINT);
    const auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(d3d9, "Direct3DCreate9")));
    IDirect3D9* object = create ? create(D3D_SDK_VERSION) : nullptr;
    if (object) object->Release();
    FreeLibrary(d3d9);
    return object != nullptr;
}
#endif

class D3D9NativeTest : public NativeWindowTest {
protected:
    // Opens the window; the back end is started by the test (Start) or by hand.
    void Open(int width, int height) {
        EnterNative("d3d9_");
        if (HasFatalFailure() || IsSkipped()) return;
#if !defined(_WIN64)
        if (!Direct3D9Available()) GTEST_SKIP() << "this 32-bit system makes no Direct3D 9 object";
#endif
        comEntered_ = Platform::Com().ApartmentEnter() >= 0;
        savedBackEnd_ = std::make_unique<MxLib::D3D9GfxState>(MxLib::D3D9GfxStateGet());
        savedManager_ = std::make_unique<MxLib::D3D9ShaderConstantManager>(MxLib::D3D9ShaderConstantManagerGet());
        savedCache_ = std::make_unique<MxLib::D3D9DeviceState>(MxLib::D3D9DeviceStateGet());
        savedPool_ = std::make_unique<MxLib::D3D9SysMemPool>(MxLib::D3D9SysMemPoolGet());
        savedGraphics_ = MxLib::GraphicsStateGet();
        savedMemImg_ = MxLib::MemImgState;
        savedComposition_ = MxLib::WindowStateGet().dwmCompositionLast;
        Platform::WindowDesc desc;
        desc.clientWidth = width;
        desc.clientHeight = height;
        desc.title = "d3d9 test";
        ASSERT_TRUE(Platform::Window().Open(desc));
        MxLib::WindowStateGet().mainWindow = 1;
        // Test processes running side by side take the focus from each other's windows (the
        // virtual display has no window manager); a step that waits for its window to be
        // active again, as a game does, would wait for ever.
        MxLib::RunInBackgroundSet(1);
        MxLib::MainScreenSizeSet(width, height);
        D3D9Calls() = D3D9CallRecord{};
        MxLib::D3D9ApiCallHookSet(&D3D9RecordCall);
    }
    void Start() {
        ASSERT_EQ(MxLib::D3D9Gfx_PlatformStartup(), 0) << folder_.ReadLog();
    }
    void TearDown() override {
        if (!installed_) return;
        MxLib::D3D9ApiCallHookSet(nullptr);
        D3D9Calls() = D3D9CallRecord{};
        MxLib::D3D9Gfx_PlatformShutdown();
        if (Platform::Window().IsOpen()) Platform::Window().Close();
        MxLib::WindowStateGet().mainWindow = 0;
        if (savedBackEnd_) {
            MxLib::D3D9GfxStateGet() = *savedBackEnd_;
            MxLib::D3D9ShaderConstantManagerGet() = *savedManager_;
            MxLib::D3D9DeviceStateGet() = *savedCache_;
            MxLib::D3D9SysMemPoolGet() = *savedPool_;
            MxLib::GraphicsStateGet() = savedGraphics_;
            MxLib::MemImgState = savedMemImg_;
            MxLib::WindowStateGet().dwmCompositionLast = savedComposition_;
        }
        if (comEntered_) Platform::Com().ApartmentLeave();
        LeaveNative();
    }

    std::unique_ptr<MxLib::D3D9GfxState> savedBackEnd_;
    std::unique_ptr<MxLib::D3D9ShaderConstantManager> savedManager_;
    std::unique_ptr<MxLib::D3D9DeviceState> savedCache_;
    std::unique_ptr<MxLib::D3D9SysMemPool> savedPool_;
    MxLib::GRAPHICS_STATE savedGraphics_{};
    MxLib::MEMIMG_STATE savedMemImg_{};
    int savedComposition_ = 0;
    bool comEntered_ = false;
};

// The token stream of an assembly text, by the system's assembler.
inline std::vector<uint8_t> D3D9Assembled(const char* text) {
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    using Assemble = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*, UINT,
                                      ID3DBlob**, ID3DBlob**);
    const auto assemble =
        compiler ? reinterpret_cast<Assemble>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DAssemble")))
                 : nullptr;
    std::vector<uint8_t> out;
    ID3DBlob* code = nullptr;
    if (assemble && SUCCEEDED(assemble(text, std::strlen(text), "model", nullptr, nullptr, 0, &code, nullptr))) {
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        out.assign(bytes, bytes + code->GetBufferSize());
        code->Release();
    }
    if (compiler) FreeLibrary(compiler);
    return out;
}

// A `size` x `size` texture the back end makes itself: filled through a system-memory texture and
// UpdateTexture (a 9Ex device has no managed pool).
inline IDirect3DTexture9* TextureMake(const std::vector<uint32_t>& texels, int size) {
    IDirect3DTexture9* memory = nullptr;
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(MxLib::D3D9Api_CreateTexture(UINT(size), UINT(size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory,
                                           nullptr),
              S_OK);
    EXPECT_EQ(
        MxLib::D3D9Api_CreateTexture(UINT(size), UINT(size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        S_OK);
    if (!memory || !texture) return texture;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(memory->LockRect(0, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < size; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[size_t(y * size)],
                    size_t(size) * 4);
    memory->UnlockRect(0);
    EXPECT_EQ(MxLib::D3D9Api_UpdateTexture(memory, texture), S_OK);
    memory->Release();
    return texture;
}

// A hardware GRAPH_ORIG of the given pieces with their platform areas, as the front end lays it
// out; its textures go with it.
struct OrigBlock {
    MxLib::GRAPH_ORIG orig{};
    std::vector<MxLib::GRAPH_ORIG_PIECE> pieces;
    std::vector<uint8_t> areas;
    OrigBlock(const std::vector<MxLib::GRAPH_ORIG_PIECE>& plan, int drawable, int mips) : pieces(plan) {
        areas.assign(plan.size() * MxLib::kGraphPlatformAreaBytes, 0);
        for (size_t i = 0; i < pieces.size(); ++i)
            pieces[i].platform = areas.data() + i * MxLib::kGraphPlatformAreaBytes;
        orig.pieces = pieces.data();
        orig.pieceCount = int(pieces.size());
        orig.desc[MxLib::kDescHardware] = 1;
        orig.desc[MxLib::kDescDrawable] = uint8_t(drawable);
        orig.desc[MxLib::kDescMipLevels] = uint8_t(mips);
        orig.formatIndex = -1;
        const MxLib::D3D9GfxState& g = MxLib::D3D9GfxStateGet();
        for (int i = 0; i < MxLib::kD3D9TextureFormatCount; ++i)
            if (g.textureFormats[i] == D3DFMT_A8R8G8B8) {
                orig.formatIndex = i;
                break;
            }
    }
    OrigBlock(const OrigBlock&) = delete;
    OrigBlock& operator=(const OrigBlock&) = delete;
    ~OrigBlock() { MxLib::D3D9Gfx_GraphOrigTextureRelease(&orig); }
};

}  // namespace TestSupport
#endif
