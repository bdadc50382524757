/*
 * Tests of the Direct3D 11 back end's presentation path and of its emitted shader code. One test
 * feeds a table of present inputs to the rectangle calculation, which needs no device. The fixture
 * tests first open a 64 x 48 native device and start the layer. They then draw through the simple
 * transfer, the present, the back-buffer composition, the screen lock, the view unbinding and the
 * mask shaders, and check each result by reading texels back. The shader-code tests load
 * d3dcompiler_47.dll at run time and look up D3DDisassemble in it. They check what the
 * disassembler lists for the base code, and they check how the code table is cut up by its header.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"

namespace d3d11_present_test {

using namespace MxLib;

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Formats a rectangle as "(left, top)-(right, bottom)" so that a failed case prints the rectangle
// it got.
std::string Show(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// Each case passes one D3D11PresentInput to D3D11Gfx_PresentRectsCalc and compares both rectangles
// it returns. In the case "cut to the back buffer", a 640 x 480 picture at scale 2 would need 1280
// x 960, but the back buffer is only 1000 x 700. So dest is cut to 1000 x 700, and source shrinks
// to 1000 / 2 by 700 / 2, which is 500 x 350.
TEST(D3D11PresentRectsTest, ScaledCentredFittedAndCutToTheBackBuffer) {
    struct Case {
        const char* name;
        D3D11PresentInput in;
        RECT source, dest;
    };
    auto windowed = [](int w, int h, int bw, int bh, double sx, double sy) {
        // Value-initialised, so every field the lambda does not set, such as the tool bar, the fit
        // rectangle and the modes, starts at zero.
        D3D11PresentInput in{};
        in.width = w, in.height = h, in.backWidth = bw, in.backHeight = bh;
        in.windowed = 1;
        in.scaleX = sx, in.scaleY = sy;
        return in;
    };
    // Maximised on a 1920 x 1040 client, the picture is centred: left (1920 - 640) / 2 = 640 and
    // top (1040 - 480) / 2 = 280, which gives the expected dest (640, 280)-(1280, 760).
    D3D11PresentInput centred = windowed(640, 480, 1920, 1040, 1, 1);
    centred.centred = 1;
    centred.maximisedClient = {0, 0, 1920, 1040};
    D3D11PresentInput emulated = windowed(640, 480, 640, 480, 1, 1);
    // With the 320 x 240 emulation the source is only the top-left quarter, 320 x 240, and it is
    // shown doubled over the 640 x 480 dest.
    emulated.emulation320x240 = 1;
    D3D11PresentInput toolbarBelow = windowed(640, 480, 640, 500, 1, 1);
    // A 20-pixel tool bar at the top moves the dest down by its height, and the back buffer is 20
    // taller to hold it.
    toolbarBelow.toolbarHeight = 20;
    toolbarBelow.toolbarTop = 1;
    // This copy takes the tool bar's height and a 500-high client, with toolbarTop 0. The expected
    // dest is the same (0, 20)-(640, 500) as in the case above.
    D3D11PresentInput toolbarAbove = toolbarBelow;
    toolbarAbove.toolbarTop = 0;
    toolbarAbove.clientHeight = 500;
    D3D11PresentInput full = windowed(640, 480, 1920, 1080, 1, 1);
    // Full screen ignores the window's scale: mode 1 places the picture in the fit rectangle, mode
    // 2 shows it one to one, and mode 5 yields an empty dest.
    full.windowed = 0;
    full.fit = {240, 0, 1680, 1080};
    D3D11PresentInput fullOneToOne = full;
    fullOneToOne.fullScreenMode = 2;
    D3D11PresentInput fullUnknown = full;
    fullUnknown.fullScreenMode = 5;
    full.fullScreenMode = 1;
    const Case cases[] = {
        {"one to one", windowed(640, 480, 640, 480, 1, 1), {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"doubled", windowed(640, 480, 1280, 960, 2, 2), {0, 0, 640, 480}, {0, 0, 1280, 960}},
        {"cut to the back buffer", windowed(640, 480, 1000, 700, 2, 2), {0, 0, 500, 350}, {0, 0, 1000, 700}},
        {"centred when maximised", centred, {0, 0, 640, 480}, {640, 280, 1280, 760}},
        {"320 x 240 doubled", emulated, {0, 0, 320, 240}, {0, 0, 640, 480}},
        {"under a tool bar", toolbarBelow, {0, 0, 640, 480}, {0, 20, 640, 500}},
        {"at the bottom under a fixed tool bar", toolbarAbove, {0, 0, 640, 480}, {0, 20, 640, 500}},
        {"full screen fitted", full, {0, 0, 640, 480}, {240, 0, 1680, 1080}},
        {"full screen one to one", fullOneToOne, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"full screen, unknown mode", fullUnknown, {0, 0, 640, 480}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const D3D11PresentRects got = D3D11Gfx_PresentRectsCalc(c.in);
        EXPECT_TRUE(SameRect(got.source, c.source)) << c.name << ": source " << Show(got.source);
        EXPECT_TRUE(SameRect(got.dest, c.dest)) << c.name << ": dest " << Show(got.dest);
    }
}

// ---- the transfer through the emitted shaders on the system's Direct3D 11

class D3D11TransferTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (!HasFatalFailure() && !IsSkipped()) Start();
    }
};

TEST_F(D3D11TransferTest, PointSampledRectanglesLandTexelForTexel) {
    // A 4 x 4 source of distinct texels, copied whole at twice the size and in part at its size.
    std::vector<uint32_t> texels(16);
    // Each texel is opaque, with green i * 16 + 1 and low byte 255 - i * 15, so all 16 are
    // distinct. For i = 2 that is 0xFF0021E1.
    for (int i = 0; i < 16; ++i) texels[size_t(i)] = 0xFF000000u | uint32_t(i * 16 + 1) << 8 | uint32_t(255 - i * 15);
    TestSupport::D3D11TestTexture source = TestSupport::D3D11TestTextureMake(4, 4, texels);
    const uint32_t background = 0xFF102030;
    TestSupport::D3D11TestTexture dest =
        TestSupport::D3D11TestTextureMake(10, 10, std::vector<uint32_t>(100, background));
    struct Case {
        const char* name;
        RECT from, to;
        int scale;
    };
    const Case cases[] = {
        {"whole, doubled", {0, 0, 4, 4}, {1, 1, 9, 9}, 2},
        {"a part at its size", {1, 2, 3, 4}, {5, 0, 7, 2}, 1},
    };
    for (const Case& c : cases) {
        // The clear is red 0x30, green 0x20, blue 0x10. It reads back as background (0xFF102030)
        // because the texels read back with red in their lowest byte. Each case therefore starts
        // from the same picture.
        const FLOAT clear[4] = {0x30 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 1.0f};
        D3D11Api_ClearRenderTargetView(dest.target, clear);
        // Both rectangles are given; the remaining arguments are zero or null.
        ASSERT_EQ(D3D11Gfx_SimpleTransfer(source.texture, source.view, &c.from, dest.texture, dest.target, &c.to, 0, 0,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
                  0);
        const std::vector<uint32_t> got = TestSupport::D3D11TestTexelsRead(dest.texture);
        ASSERT_EQ(got.size(), size_t(100));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Inside the dest rectangle, the expected texel is the source texel at the dest
                // offset divided by the scale. In "a part at its size", (6, 1) maps to row 2 + 1
                // and column 1 + 1, which is texels[14]. In "whole, doubled", (3, 1) maps to row 0
                // and column 1. Outside the rectangle the background must remain.
                const bool inside = x >= c.to.left && x < c.to.right && y >= c.to.top && y < c.to.bottom;
                const uint32_t want = inside ? texels[size_t((c.from.top + (y - c.to.top) / c.scale) * 4 + c.from.left +
                                                             (x - c.to.left) / c.scale)]
                                             : background;
                EXPECT_EQ(got[size_t(y * 10 + x)], want) << c.name << " at " << x << ", " << y;
            }
    }
    source.Release();
    dest.Release();
}

TEST_F(D3D11TransferTest, ThePresentCopiesTheSubBackBufferIntoTheWindow) {
    D3D11GfxState& g = D3D11GfxStateGet();
    // The sub back buffer must exist before it is cleared and before the present copies from it.
    ASSERT_EQ(D3D11Gfx_SubBackBufferCreate(), 0);
    const FLOAT colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    D3D11Api_ClearRenderTargetView(g.subBackBuffer.target, colour);
    EXPECT_EQ(D3D11Gfx_FramePresent(), 0);
    // The swap chain discards its buffer after the present: the copy is checked through the
    // transfer the present made, repeated into a texture of the back buffer's size.
    TestSupport::D3D11TestTexture copy =
        TestSupport::D3D11TestTextureMake(int(g.outputWindows[g.mainOutputWindow].backBufferDesc.Width),
                                          int(g.outputWindows[g.mainOutputWindow].backBufferDesc.Height), {});
    // Null rectangles transfer the whole sub back buffer, stretched over the whole copy texture.
    ASSERT_EQ(D3D11Gfx_SimpleTransfer(g.subBackBuffer.texture, g.subBackBuffer.view, nullptr, copy.texture, copy.target,
                                      nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 0),
              0);
    const std::vector<uint32_t> got = TestSupport::D3D11TestTexelsRead(copy.texture);
    ASSERT_FALSE(got.empty());
    // The clear of 0.2, 0.4 and 0.6 becomes the bytes 0x33, 0x66 and 0x99. These read back as
    // 0xFF996633 because red is the lowest byte. Every texel must match, so the stretch leaves no
    // edge untouched.
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint32_t p) { return p == 0xFF996633u; }));
    copy.Release();
}

// The frame's picture reaches the back buffer at the window's scale: texel for texel doubled when
// the screen scaling asks for nearest texels, smoothed between them otherwise.
TEST_F(D3D11TransferTest, TheBackBufferTakesThePictureAsTheScreenScalingAsks) {
    D3D11GfxState& g = D3D11GfxStateGet();
    WINDOW_STATE& w = WindowStateGet();
    // The window's scales are kept so they can be put back at the end of the test.
    const double scale[2] = {w.scaleX, w.scaleY};
    w.scaleX = w.scaleY = 2;
    // A 32 x 24 screen at scale 2 gives the 64 x 48 back buffer that is asserted below.
    MainScreenSizeSet(32, 24);
    ASSERT_EQ(D3D11Gfx_SubBackBufferCreate(), 0);
    std::vector<uint32_t> checker(32 * 24);
    // The checker alternates by the parity of column (i % 32) plus row (i / 32).
    for (int i = 0; i < 32 * 24; ++i) checker[size_t(i)] = (i % 32 + i / 32) % 2 ? 0xFF20C0F0u : 0xFF402010u;
    // Rows are 32 texels of 4 bytes each, and the null box replaces the whole texture.
    D3D11Api_UpdateSubresource(g.subBackBuffer.texture, 0, nullptr, checker.data(), 32 * 4, 0);
    const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    ASSERT_EQ(main.backBufferDesc.Width, 64u);
    ASSERT_EQ(main.backBufferDesc.Height, 48u);
    // Nearest sampling is tried first, then smoothing. The back buffer is composed again on each
    // pass.
    for (const int nearest : {1, 0}) {
        GraphicsStateGet().fullScreenScalingMode = nearest;
        ASSERT_EQ(D3D11Gfx_BackBufferCompose(), 0);
        const std::vector<uint32_t> back = TestSupport::D3D11TestTexelsRead(main.backBuffer);
        ASSERT_EQ(back.size(), size_t(64 * 48));
        int doubled = 0, between = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t texel = back[size_t(y * 64 + x)];
                // A texel counts as doubled when it equals the source texel at (x / 2, y / 2).
                doubled += texel == checker[size_t(y / 2 * 32 + x / 2)];
                // A texel counts as between when it is neither checker colour, so it must be a mix
                // of the two.
                between += texel != 0xFF20C0F0u && texel != 0xFF402010u;
            }
        if (nearest) {
            EXPECT_EQ(doubled, 64 * 48);
        } else {
            // When smoothed at twice the size nearly every texel mixes neighbours of opposite
            // colour, so more than half of the 3072 texels must be neither colour.
            EXPECT_GT(between, 64 * 48 / 2);
        }
    }
    w.scaleX = scale[0], w.scaleY = scale[1];
}

// The screen's pixels read back: one at a time as colours, a rectangle through a lock.
TEST_F(D3D11TransferTest, TheScreenReadsBackThroughItsLock) {
    D3D11GfxState& g = D3D11GfxStateGet();
    ASSERT_EQ(D3D11Gfx_SubBackBufferCreate(), 0);
    const FLOAT colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    D3D11Api_ClearRenderTargetView(g.subBackBuffer.target, colour);
    // The single-pixel read returns ARGB, with red in bits 16 to 23. The lock's rows below hold
    // red in their first byte instead.
    EXPECT_EQ(uint32_t(D3D11Gfx_DrawScreenPixelGet(5, 7)), 0xFF336699u);
    // The count of live textures before the lock; the unlock must bring it back, so whatever
    // texture the lock made is gone afterwards.
    const int staging = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D];
    // The rectangle spans 2 to 6 and 3 to 7, so the locked image is 4 x 4.
    const RECT rect{2, 3, 6, 7};
    BASEIMAGE image{};
    ASSERT_EQ(D3D11Gfx_DrawScreenLock(&rect, &image, nullptr, 0, 0), 0);
    EXPECT_EQ(D3D11Gfx_DrawScreenLock(&rect, &image, nullptr, 0, 0), -1);  // one lock at a time
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.colorFormat.bytesPerPixel, 4);
    const auto* row = static_cast<const uint32_t*>(image.pixels);
    EXPECT_EQ(row[3], 0xFF996633u);  // red, green, blue, alpha bytes
    EXPECT_EQ(D3D11Gfx_DrawScreenUnlock(), 0);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D], staging);
}

// A view bound in two slots leaves both before it goes, and the add colour reaches the constants.
TEST_F(D3D11TransferTest, AViewLeavesItsSlotsBeforeItIsReleased) {
    // Resets the state cache, so the slots checked below start empty.
    ASSERT_EQ(D3D11Gfx_StateInit(64, 48), 0);
    TestSupport::D3D11TestTexture texture = TestSupport::D3D11TestTextureMake(4, 4, {});
    const int live = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveShaderResourceView];
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(D3D11Api_CreateShaderResourceView(texture.texture, nullptr, &view), S_OK);
    // Starting at slot 3, the view lands in slots 3 and 7, and the three slots between them are
    // emptied.
    ID3D11ShaderResourceView* views[5] = {view, nullptr, nullptr, nullptr, view};
    ASSERT_EQ(D3D11Gfx_StateShaderResourcesSet(3, 5, views), 0);
    // Both slots must be emptied and the view released; otherwise the live view count would not
    // return to its earlier value.
    EXPECT_EQ(D3D11Gfx_ShaderResourceUnbindRelease(view), 0);
    EXPECT_EQ(D3D11DeviceStateGet().views[3], nullptr);
    EXPECT_EQ(D3D11DeviceStateGet().views[7], nullptr);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveShaderResourceView], live);
    texture.Release();

    // Each component is divided by 255: 255 gives 1.0 and 51 gives 0.2. The values are written
    // four floats deep at byte 64 of the pixel-shader base constants, with a zero fourth
    // component, and the buffer is marked dirty.
    ASSERT_EQ(D3D11Gfx_DrawAddColorApply(255, 0, 51), 0);
    const auto* added =
        reinterpret_cast<const float*>(static_cast<const uint8_t*>(D3D11StandardConstantsGet().basePS->data) + 64);
    EXPECT_FLOAT_EQ(added[0], 1.0f);
    EXPECT_FLOAT_EQ(added[1], 0.0f);
    EXPECT_FLOAT_EQ(added[2], 0.2f);
    EXPECT_FLOAT_EQ(added[3], 0.0f);
    EXPECT_EQ(D3D11StandardConstantsGet().basePS->dirty, 1);
}

// ---- the emitted code as the system's disassembler reads it

using Disassemble = HRESULT(WINAPI*)(const void*, SIZE_T, UINT, const char*, ID3DBlob**);

TEST(D3D11ShaderCodeTest, TheDisassemblerListsTheEmittedTransferShaders) {
    // Loaded at run time; without it the test is skipped rather than failed.
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    if (!compiler) GTEST_SKIP() << "no d3dcompiler_47.dll";
    const auto disassemble =
        reinterpret_cast<Disassemble>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DDisassemble")));
    ASSERT_NE(disassemble, nullptr);
    ASSERT_EQ(D3D11Gfx_BaseShaderCodeGet(), nullptr);  // nothing before the code is opened
    // Opening returns 1 and expands the base code, so the code pointer is no longer null.
    ASSERT_EQ(D3D11Gfx_ShaderArchiveOpen(), 1);
    const D3D11ShaderCode* code = D3D11Gfx_BaseShaderCodeGet();
    ASSERT_NE(code, nullptr);
    // A second opening finds the code open and expands nothing again.
    const void* first = code[0].code;
    // The first entry's code pointer is unchanged, so the second opening reused the open code.
    EXPECT_EQ(D3D11Gfx_ShaderArchiveOpen(), 1);
    EXPECT_EQ(D3D11Gfx_BaseShaderCodeGet()[0].code, first);
    struct Case {
        int index;
        std::vector<const char*> lines;
    };
    // Each listed string must appear somewhere in the disassembly, in any order.
    const Case cases[] = {
        {kD3D11BaseTransferVertex,
         {"vs_4_0", "dcl_input v0.xy", "dcl_input v2.xy", "dcl_output_siv o0.xyzw, position", "dcl_output o2.xy",
          "mov o0.xy, v0.xyxx", "mov o0.zw, l(0.00000000e+00, 0.00000000e+00, 0.00000000e+00, 1.00000000e+00)",
          "mov o2.xy, v2.xyxx", "ret"}},
        {kD3D11BaseTransfer8TexcoordVertex, {"vs_4_0", "dcl_input v8.xy", "dcl_output o8.xy", "mov o8.xy, v8.xyxx"}},
        {kD3D11BaseTransferPixel,
         {"ps_4_0", "dcl_sampler s0", "dcl_resource_texture2d(float,float,float,float) t0", "dcl_input_ps linear v1.xy",
          "dcl_output o0.xyzw", "sample o0.xyzw, v1.xyxx, t0.xyzw, s0", "ret"}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(code[c.index].code, nullptr) << c.index;
        ID3DBlob* text = nullptr;
        ASSERT_EQ(disassemble(code[c.index].code, SIZE_T(code[c.index].size), 0, nullptr, &text), S_OK) << c.index;
        // The listing is built with the blob's own size, not read up to a terminating zero.
        const std::string listing(static_cast<const char*>(text->GetBufferPointer()), text->GetBufferSize());
        text->Release();
        for (const char* line : c.lines) EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    }
    FreeLibrary(compiler);
    // Closing also returns 1, and it takes the base code away again.
    EXPECT_EQ(D3D11Gfx_ShaderArchiveClose(), 1);
    EXPECT_EQ(D3D11Gfx_BaseShaderCodeGet(), nullptr);
}

// Every entry of the base code creates its shader object and reads back as shader model 4.0 with
// a return at its end; start-up made every object.
TEST_F(D3D11TransferTest, EveryEmittedEntryCreatesAndDisassembles) {
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    // Unlike the test above, the missing DLL fails this test instead of skipping it.
    ASSERT_NE(compiler, nullptr);
    const auto disassemble =
        reinterpret_cast<Disassemble>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DDisassemble")));
    const D3D11ShaderCode* code = D3D11Gfx_BaseShaderCodeGet();
    int made = 0;
    // A null entry is skipped, but it then falls short of the count checked at the end, so every
    // entry must hold code.
    for (int i = 0; i < kD3D11BaseCodeCount; ++i) {
        if (!code[i].code) continue;
        // Entries below the untextured pixel index are vertex shaders, as are the two transfer
        // vertex entries; every other entry is a pixel shader.
        const bool vertex =
            i < kD3D11BaseUntexturedPixel || i == kD3D11BaseTransferVertex || i == kD3D11BaseTransfer8TexcoordVertex;
        if (vertex) {
            ID3D11VertexShader* shader = nullptr;
            ASSERT_EQ(D3D11Api_CreateVertexShader(code[i].code, SIZE_T(code[i].size), nullptr, &shader), S_OK) << i;
            D3D11Api_VertexShaderRelease(shader);
        } else {
            ID3D11PixelShader* shader = nullptr;
            ASSERT_EQ(D3D11Api_CreatePixelShader(code[i].code, SIZE_T(code[i].size), nullptr, &shader), S_OK) << i;
            D3D11Api_PixelShaderRelease(shader);
        }
        ID3DBlob* text = nullptr;
        ASSERT_EQ(disassemble(code[i].code, SIZE_T(code[i].size), 0, nullptr, &text), S_OK) << i;
        const std::string listing(static_cast<const char*>(text->GetBufferPointer()), text->GetBufferSize());
        text->Release();
        // rfind from position 0 can only match at the start, so the listing must begin with the
        // shader profile.
        EXPECT_EQ(listing.rfind(vertex ? "vs_4_0" : "ps_4_0", 0), 0u) << i << "\n" << listing;
        EXPECT_NE(listing.find("ret"), std::string::npos) << i;
        ++made;
    }
    EXPECT_EQ(made, kD3D11BaseCodeCount);
    FreeLibrary(compiler);
    const D3D11BaseShaders& shaders = D3D11BaseShadersGet();
    // These objects exist only because start-up created them, which the log line below also
    // records.
    EXPECT_NE(shaders.vertex[6], nullptr);
    EXPECT_NE(shaders.textured[223], nullptr);
    EXPECT_NE(shaders.reversedMasks[3], nullptr);
    EXPECT_NE(folder_.ReadLog().find("シェーダーコード関係の初期化.... 成功\r\n"), std::string::npos);
}

// The mask shader lets the mask screen through where the mask image holds 0; the reversed one
// where it holds anything else; the draw target keeps its pixels elsewhere.
TEST_F(D3D11TransferTest, MaskShadersPassWhereTheMaskImageSays) {
    std::vector<uint32_t> screen(16);
    // Each screen texel has a distinct green (i * 15) over a fixed low byte, so a passed texel can
    // be told from the background.
    for (int i = 0; i < 16; ++i) screen[size_t(i)] = 0xFF000000u | uint32_t(i * 15) << 8 | 0x40u;
    const uint32_t background = 0xFF804020u;
    TestSupport::D3D11TestTexture source = TestSupport::D3D11TestTextureMake(4, 4, screen);
    const uint8_t maskBytes[16] = {0, 1, 0, 255, 0, 0, 7, 0, 200, 0, 0, 0, 0, 0, 0, 9};
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 4;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The mask's rows are 4 one-byte texels wide.
    const D3D11_SUBRESOURCE_DATA data{maskBytes, 4, 0};
    ID3D11Texture2D* mask = nullptr;
    ID3D11ShaderResourceView* maskView = nullptr;
    ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, &data, &mask), S_OK);
    ASSERT_EQ(D3D11Api_CreateShaderResourceView(mask, nullptr, &maskView), S_OK);
    // Each pass draws into a fresh background-filled target, so the two shaders' results do not
    // mix.
    for (int reversed = 0; reversed < 2; ++reversed) {
        TestSupport::D3D11TestTexture dest =
            TestSupport::D3D11TestTextureMake(4, 4, std::vector<uint32_t>(16, background));
        const D3D11BaseShaders& shaders = D3D11BaseShadersGet();
        ASSERT_EQ(D3D11Gfx_SimpleTransfer(source.texture, source.view, nullptr, dest.texture, dest.target, nullptr, 0,
                                          0, nullptr, reversed ? shaders.reversedMask : shaders.mask, mask, maskView,
                                          nullptr, nullptr, nullptr, nullptr, 0),
                  0);
        const std::vector<uint32_t> got = TestSupport::D3D11TestTexelsRead(dest.texture);
        for (int i = 0; i < 16; ++i) {
            // A texel passes when the mask byte is zero, or, for the reversed shader, when it is
            // not. With mask byte 1 at i = 1, the normal pass keeps the background and the
            // reversed pass shows the screen.
            const bool through = (maskBytes[i] == 0) != (reversed != 0);
            EXPECT_EQ(got[size_t(i)], through ? screen[size_t(i)] : background) << i << (reversed ? " reversed" : "");
        }
        dest.Release();
    }
    D3D11Api_ShaderResourceViewRelease(maskView);
    D3D11Api_Texture2DRelease(mask);
    source.Release();
}

TEST(D3D11ShaderCodeTest, TheTableCarvesByItsHeaderAndRefusesAShortOne) {
    // The first six bytes hold three two-byte little-endian sizes (2, 0 and 3). The five data
    // bytes follow: "ab" for entry 0, none for entry 1, and "cde" for entry 2.
    const uint8_t table[] = {2, 0, 0, 0, 3, 0, 'a', 'b', 'c', 'd', 'e'};
    D3D11ShaderCode out[3];
    ASSERT_EQ(D3D11Gfx_ShaderCodeTableCarve(table, sizeof(table), 3, out), 0);
    EXPECT_EQ(out[0].size, 2);
    EXPECT_EQ(static_cast<const uint8_t*>(out[0].code)[0], 'a');
    // An entry of size 0 is given no code pointer.
    EXPECT_EQ(out[1].code, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(out[2].code)[2], 'e');
    // One data byte short of the sizes' total, the table is refused.
    EXPECT_EQ(D3D11Gfx_ShaderCodeTableCarve(table, sizeof(table) - 1, 3, out), -1);
    // Cut inside the header, the table is refused as well.
    EXPECT_EQ(D3D11Gfx_ShaderCodeTableCarve(table, 5, 3, out), -1);
}

}  // namespace d3d11_present_test
#endif
