/*
 * Tests the Direct3D 11 back end's drawing against the software renderer (the MemImg functions),
 * which serves as the reference picture. Pure helpers come first: the standard shader choice, the
 * blend description and the strip index builder. D3D11DrawTest then opens a small device and draws
 * into 16x16 or 48x48 B8G8R8A8 textures. Pictures are compared channel by channel: the test draws
 * are built by hand, through the vertex batch and state cache, or through the draw-settings
 * preparation the front end uses. DRAW_SETTINGS, MemImgState and the draw-prep state are global,
 * so each test saves what it changes and restores or zeroes it before it ends.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_blend.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_draw.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"

namespace d3d11_draw_test {

using namespace MxLib;

// ---- the choice of the standard shader

TEST(D3D11StandardChoiceTest, ModesTablesAndAlphaTestsFollowTheDrawSettings) {
    // Each case gives the expected mode, shader table, index within the table, alpha comparison
    // and alpha reference.
    struct Case {
        const char* name;
        D3D11StandardChoiceInput in;
        int mode, table, index, func, ref;
    };
    // The base input: a textured draw with no alpha test (-1) and no blend texture (-1); every
    // other field starts at 0.
    D3D11StandardChoiceInput base{};
    base.alphaTestMode = -1;
    base.blendTexture = -1;
    base.textured = 1;
    // Copies the base and applies one case's changes, so each case lists only what differs from
    // it.
    auto with = [&](auto change) {
        D3D11StandardChoiceInput in = base;
        change(in);
        return in;
    };
    // Function 5 is D3D11_COMPARISON_GREATER; with reference -1 it passes every alpha, so "no
    // test" is a greater-than test that never fails.
    const Case cases[] = {
        {"opaque texture, no blending", with([](auto&) {}), 0, 1, 0 + 2 * (1 + 0), 5, -1},
        {"alpha texture under mode 0 blends as mode 1", with([](auto& in) { in.textureAlpha = 1; }), 1, 1, 0, 5, 0},
        {"alpha-test image: greater than 16", with([](auto& in) { in.textureAlphaTest = 1; }), 0, 1, 0, 5, 16},
        {"mode 0 on an alpha target draws as row 14", with([](auto& in) { in.targetHasAlpha = 1; }), 14, 1, 2, 5, -1},
        {"an alpha texture onto an alpha target blends as mode 1",
         with([](auto& in) { in.targetHasAlpha = 1, in.textureAlpha = 1; }), 1, 1, 0, 5, 0},
        {"mode 14 asked for copies an alpha texture whole",
         with([](auto& in) { in.targetHasAlpha = 1, in.textureAlpha = 1, in.blendMode = 14; }), 14, 1, 0, 5, -1},
        {"mode 3 subtracts by row 16", with([](auto& in) { in.blendMode = 3; }), 16, 1, 2, 5, 0},
        {"untextured mode 10 takes kind 2", with([](auto& in) { in.textured = 0, in.blendMode = 10; }), 10, 0, 4, 5,
         -1},
        {"a given test other than greater takes variant 1",
         with([](auto& in) { in.alphaTestMode = 7, in.alphaTestRef = 30, in.blendMode = 1; }), 1, 1, 1 + 2, 7, 30},
        {"colour ignored under mode 21 (kind 6)", with([](auto& in) { in.colourIgnore = 1, in.blendMode = 21; }), 21, 1,
         2 * (1 + 2 * (1 + 2 * 6)), 5, 0},
        {"depth test keeps the texture's alpha", with([](auto& in) { in.depthTest = 1; }), 0, 1, 0, 5, -1},
        {"border type 1 of range 1 at 0 on an alpha texture",
         with([](auto& in) { in.blendTexture = 1, in.textureAlpha = 1, in.blendParam1 = 1; }), 0, 3, 1, 7, 1},
    };
    for (const Case& c : cases) {
        const D3D11StandardChoice got = D3D11Gfx_StandardShaderChoose(c.in);
        EXPECT_EQ(got.mode, c.mode) << c.name;
        EXPECT_EQ(got.table, c.table) << c.name;
        EXPECT_EQ(got.index, c.index) << c.name;
        EXPECT_EQ(got.alphaFunc, c.func) << c.name;
        EXPECT_EQ(got.alphaRef, c.ref) << c.name;
    }
    // A blend-texture draw whose second parameter, 64, sets the factor's fourth entry to 64 / 255.
    D3D11StandardChoiceInput border = with([](auto& in) { in.blendTexture = 1, in.blendParam1 = 64; });
    EXPECT_FLOAT_EQ(D3D11Gfx_StandardShaderChoose(border).factor[3], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(D3D11Gfx_StandardShaderChoose(border).factor[2], 4.0f);
    // A first parameter of 255 sets suppress, so the draw is skipped.
    border.blendParam0 = 255;
    EXPECT_EQ(D3D11Gfx_StandardShaderChoose(border).suppress, 1);
}

TEST(D3D11BlendDescTest, RowsUserEquationsAndKeptAlpha) {
    D3D11_BLEND_DESC d;
    const int none[7] = {};
    // Mode 1 with the keep-alpha flag: colour blends by source alpha while alpha takes ZERO and
    // ONE, leaving the target's alpha as it was.
    D3D11Gfx_BlendDescBuild(1, none, 1, &d);
    // The last of the eight render-target slots carries the same settings as the first.
    EXPECT_EQ(d.RenderTarget[7].SrcBlend, D3D11_BLEND_SRC_ALPHA);
    EXPECT_EQ(d.RenderTarget[7].DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(d.RenderTarget[7].SrcBlendAlpha, D3D11_BLEND_ZERO);
    EXPECT_EQ(d.RenderTarget[7].DestBlendAlpha, D3D11_BLEND_ONE);
    const int user[7] = {1, 6, 9, 4, 10, 0, 2};
    // In the user mode the seven codes set the colour and alpha factors and operations; the
    // keep-alpha flag does not override the alpha factors.
    D3D11Gfx_BlendDescBuild(kD3D11BlendModeUser, user, 1, &d);
    EXPECT_EQ(d.RenderTarget[0].SrcBlend, D3D11_BLEND_DEST_COLOR);
    EXPECT_EQ(d.RenderTarget[0].DestBlend, D3D11_BLEND_INV_DEST_ALPHA);
    EXPECT_EQ(d.RenderTarget[0].BlendOp, D3D11_BLEND_OP_MAX);
    EXPECT_EQ(d.RenderTarget[0].SrcBlendAlpha, D3D11_BLEND_SRC_ALPHA_SAT);  // keep-alpha not applied
    EXPECT_EQ(d.RenderTarget[0].BlendOpAlpha, D3D11_BLEND_OP_REV_SUBTRACT);
    EXPECT_EQ(d.RenderTarget[0].RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL);
}

// ---- plain draws in the software renderer's blend modes, against its picture

class D3D11DrawTest : public TestSupport::D3D11NativeTest {
protected:
    // Opens a 64x48 device; if opening failed or the test was skipped, nothing else is set up.
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        // The software renderer's state is saved before its tables are built and restored in
        // TearDown.
        savedSoft_ = MemImgState;
        MemImgTablesInit();
    }
    void TearDown() override {
        // Restored before the base fixture closes the device.
        MemImgState = savedSoft_;
        D3D11NativeTest::TearDown();
    }
    MEMIMG_STATE savedSoft_{};
};

// The target is 16x16 pixels, the image 8x8, drawn with its top-left corner at (4, 4).
constexpr int kScreen = 16, kImage = 8, kAt = 4;

// A vertex of the 2D textured layout.
struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Two triangles over the corners top-left, top-right, bottom-left, bottom-right, the whole
// texture stretched over them.
void QuadVertices(const float x[4], const float y[4], uint32_t colour, Vertex out[6]) {
    // Triangles top-left, top-right, bottom-left and bottom-right, bottom-left, top-right; u is
    // the corner's bit 0 and v its bit 1, so corner 3 gets (1, 1).
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; ++i)
        out[i] = {x[order[i]], y[order[i]], 0, 1, colour, float(order[i] & 1), float(order[i] >> 1)};
}

// The image-sized rectangle at (left, top) into the batch.
void QuadAppend(float left, float top, float width, float height, uint32_t colour) {
    const float x[4] = {left, left + width, left, left + width}, y[4] = {top, top, top + height, top + height};
    Vertex quad[6];
    QuadVertices(x, y, colour, quad);
    // Reserves six vertices in the batch; the batch may flush what it already holds before handing
    // out the space.
    void* at = D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, quad, sizeof(quad));
}

// The standard choice for a texture with an alpha channel drawn in `mode` without an alpha test.
D3D11StandardChoice AlphaTextureChoice(int mode) {
    D3D11StandardChoiceInput in{};
    in.blendMode = mode;
    in.textured = 1;
    in.blendTexture = -1;
    in.textureAlpha = 1;
    in.alphaTestMode = -1;
    return D3D11Gfx_StandardShaderChoose(in);
}

// The largest difference in any colour channel between two pictures.
int WorstChannel(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)));
    return worst;
}

// A draw in one blend mode with its parameter and its brightness as 0xRRGGBB.
struct DrawCase {
    int mode, param;
    uint32_t bright;
    bool opaque = false;  // drawn from the image with every alpha 255
};

// The software renderer's picture of the image drawn at (4, 4) over the background.
std::vector<uint32_t> SoftPicture(const DrawCase& c, const std::vector<uint32_t>& background,
                                  std::vector<uint32_t> image) {
    std::vector<uint32_t> screen = background;
    MEMIMG dest{}, source{};
    MemImgInit(&dest, kScreen, kScreen, kScreen * 4, 0, 1, 0, 0, 0, screen.data());
    MemImgInit(&source, kImage, kImage, kImage * 4, 0, 1, 0, 1, 0, image.data());
    // The draw area covers the whole 16x16 screen, so nothing is clipped.
    const MX_RECT area{0, 0, kScreen, kScreen};
    MemImgDrawAreaSet(&area);
    MemImgBlendModeSet(c.mode, c.param);
    MemImgDrawBrightSet(c.bright);
    MemImgBlit(&dest, &source, kAt, kAt, 1, nullptr);
    MemImgTerminate(&source);
    MemImgTerminate(&dest);
    return screen;
}

// The same draw through the standard 2D shaders, the blend table and the shader choice.
std::vector<uint32_t> HardwarePicture(const DrawCase& c, const std::vector<uint32_t>& background,
                                      const std::vector<uint32_t>& image) {
    auto target = TestSupport::D3D11TestTextureMake(kScreen, kScreen, background, DXGI_FORMAT_B8G8R8A8_UNORM);
    auto texture = TestSupport::D3D11TestTextureMake(kImage, kImage, image, DXGI_FORMAT_B8G8R8A8_UNORM);
    const D3D11ShaderCode* code = D3D11Gfx_BaseShaderCodeGet();

    const D3D11StandardChoice choice = AlphaTextureChoice(c.mode);
    const D3D11ShaderCode& vs = code[kD3D11BaseStandardVertex + 1];
    // The pixel shader is the textured one at the choice's index.
    const D3D11ShaderCode& ps = code[kD3D11BaseTexturedPixel + choice.index];
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(D3D11Api_CreateVertexShader(vs.code, SIZE_T(vs.size), nullptr, &vertexShader), S_OK);
    EXPECT_EQ(D3D11Api_CreatePixelShader(ps.code, SIZE_T(ps.size), nullptr, &pixelShader), S_OK) << choice.index;
    // Position as four floats at 0, colour as BGRA bytes at 16, coordinates as two floats at 20:
    // the Vertex layout.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    EXPECT_EQ(D3D11Api_CreateInputLayout(elements, 3, vs.code, SIZE_T(vs.size), &layout), S_OK);

    // Screen matrix: pixels to clip space (stored transposed). Pixel constants: the reference.
    const float screen[16] = {2.0f / kScreen, 0, 0, -1, 0, -2.0f / kScreen, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    // 80 bytes, the base pixel buffer's size; the reference goes at byte 20 (float 5) and the
    // comparison, as an integer, at byte 32 (float 8).
    float pixel[20] = {};
    pixel[5] = float(choice.alphaRef) / 255.0f;
    const int func = choice.alphaFunc;
    std::memcpy(&pixel[8], &func, 4);
    ID3D11Buffer* vsConstants = nullptr;
    ID3D11Buffer* psConstants = nullptr;
    D3D11_BUFFER_DESC cbDesc{sizeof(screen), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA cbData{screen, 0, 0};
    EXPECT_EQ(D3D11Api_CreateBuffer(&cbDesc, &cbData, &vsConstants), S_OK);
    cbDesc.ByteWidth = sizeof(pixel);
    cbData.pSysMem = pixel;
    EXPECT_EQ(D3D11Api_CreateBuffer(&cbDesc, &cbData, &psConstants), S_OK);

    // Diffuse colour in blue, green, red, alpha order: the brightness and the blend parameter.
    const uint32_t alpha = c.mode == 0 ? 255u : uint32_t(c.param & 0xFF);
    const uint32_t colour = alpha << 24 | (c.bright & 0xFFFFFF);
    const float x[4] = {kAt, kAt + kImage, kAt, kAt + kImage}, y[4] = {kAt, kAt, kAt + kImage, kAt + kImage};
    Vertex quad[6];
    QuadVertices(x, y, colour, quad);
    // Room for the six 28-byte vertices, 168 bytes.
    EXPECT_EQ(D3D11Gfx_CommonVertexBufferSetup(sizeof(quad)), 0);
    ID3D11Buffer* vertices = D3D11CommonVertexBufferGet().buffer;
    D3D11_MAPPED_SUBRESOURCE mapped;
    // A discarding map, so the write does not wait for earlier draws using the buffer.
    EXPECT_EQ(D3D11Api_Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, quad, sizeof(quad));
    D3D11Api_Unmap(vertices, 0);

    D3D11_BLEND_DESC blendDesc;
    const int none[7] = {};
    // Keep-alpha is 0 here: the blend alpha factors come from the mode's row.
    D3D11Gfx_BlendDescBuild(choice.mode, none, 0, &blendDesc);
    ID3D11BlendState* blend = nullptr;
    EXPECT_EQ(D3D11Api_CreateBlendState(&blendDesc, &blend), S_OK);
    D3D11_RASTERIZER_DESC rasterDesc{};
    rasterDesc.FillMode = D3D11_FILL_SOLID;
    rasterDesc.CullMode = D3D11_CULL_NONE;
    rasterDesc.DepthClipEnable = TRUE;
    ID3D11RasterizerState* raster = nullptr;
    EXPECT_EQ(D3D11Api_CreateRasterizerState(&rasterDesc, &raster), S_OK);

    // The depth-stencil state and point sampler made at start-up are borrowed; no depth view is
    // bound.
    const D3D11SimpleTransferStates& fixed = D3D11GfxStateGet().transfer;
    D3D11Api_OMSetRenderTargets(1, &target.target, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, float(kScreen), float(kScreen), 0, 1};
    D3D11Api_RSSetViewports(1, &viewport);
    D3D11Api_RSSetState(raster);
    D3D11Api_OMSetDepthStencilState(fixed.depthStencil, 0);
    const FLOAT factor[4] = {};
    // A zero blend factor and a full sample mask.
    D3D11Api_OMSetBlendState(blend, factor, 0xFFFFFFFF);
    D3D11Api_PSSetShaderResources(0, 1, &texture.view);
    D3D11Api_PSSetSamplers(0, 1, &fixed.pointSampler);
    // Both constant buffers go to slot 1; slot 0 is left empty.
    D3D11Api_VSSetConstantBuffers(1, 1, &vsConstants);
    D3D11Api_PSSetConstantBuffers(1, 1, &psConstants);
    D3D11Api_IASetInputLayout(layout);
    D3D11Api_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const UINT stride = sizeof(Vertex), offset = 0;
    D3D11Api_IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    D3D11Api_VSSetShader(vertexShader);
    D3D11Api_PSSetShader(pixelShader);
    D3D11Api_Draw(6, 0);
    // Clears the shader's texture slot before the texture's view is released.
    ID3D11ShaderResourceView* noView = nullptr;
    D3D11Api_PSSetShaderResources(0, 1, &noView);
    std::vector<uint32_t> picture = TestSupport::D3D11TestTexelsRead(target.texture);

    // Every object made here is released, so the live counts the fixture checks stay unchanged.
    D3D11Api_RasterizerStateRelease(raster);
    D3D11Api_BlendStateRelease(blend);
    D3D11Api_BufferRelease(vsConstants);
    D3D11Api_BufferRelease(psConstants);
    D3D11Api_InputLayoutRelease(layout);
    D3D11Api_PixelShaderRelease(pixelShader);
    D3D11Api_VertexShaderRelease(vertexShader);
    target.Release();
    texture.Release();
    return picture;
}

// Draws each case in both renderers over the same background and image and compares the colour
// channels.
TEST_F(D3D11DrawTest, PlainDrawsMatchTheSoftwareRendererInItsBlendModes) {
    std::vector<uint32_t> background(kScreen * kScreen), image(kImage * kImage);
    // A different colour at each pixel, all opaque.
    for (int i = 0; i < kScreen * kScreen; ++i)
        background[size_t(i)] =
            0xFF000000u | uint32_t(i * 7 % 256) << 16 | uint32_t(i * 13 % 256) << 8 | uint32_t(255 - i % 256);
    // The alphas include 0, 1, 254 and 255, where the two renderers' rounding differs most.
    const uint32_t alphas[8] = {0, 255, 128, 1, 254, 64, 200, 255};
    for (int i = 0; i < kImage * kImage; ++i)
        image[size_t(i)] =
            alphas[i % 8] << 24 | uint32_t(i * 37 % 256) << 16 | uint32_t(i * 91 % 256) << 8 | uint32_t(i * 5 % 256);
    // Multiplying (mode 4) is compared on an opaque image: the software renderer also scales the
    // product by the image's alpha, which the blend table's ZERO, SRC_COLOR leaves out.
    std::vector<uint32_t> opaque = image;
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    // Blend modes 0, 1, 2, 3, 4, 10 and 11 at full and partial parameters and brightness.
    const DrawCase cases[] = {
        {0, 255, 0xFFFFFF, true}, {0, 255, 0x80C0FF, true}, {0, 255, 0xFFFFFF},       {1, 255, 0xFFFFFF},
        {1, 128, 0xFFFFFF},       {1, 200, 0xC08040},       {2, 255, 0xFFFFFF},       {2, 100, 0xFFFFFF},
        {3, 255, 0xFFFFFF},       {3, 150, 0x80FF80},       {4, 255, 0xFFFFFF, true}, {4, 128, 0xFFFFFF, true},
        {10, 255, 0xFFFFFF},      {10, 90, 0xFFFFFF},       {11, 255, 0xFFFFFF},      {11, 128, 0x40A0FF},
    };
    for (const DrawCase& c : cases) {
        const std::vector<uint32_t>& drawn = c.opaque ? opaque : image;
        const std::vector<uint32_t> soft = SoftPicture(c, background, drawn);
        const std::vector<uint32_t> hard = HardwarePicture(c, background, drawn);
        ASSERT_EQ(hard.size(), soft.size());
        int worst = 0;
        std::string where;
        // Finds the largest channel difference and remembers where it was and both colours.
        for (size_t i = 0; i < soft.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = std::abs(int(soft[i] >> shift & 0xFF) - int(hard[i] >> shift & 0xFF));
                if (d > worst) {
                    worst = d;
                    char text[64];
                    // The position as x = i mod 16, y = i / 16.
                    snprintf(text, sizeof(text), "%d, %d: %08x, device %08x", int(i % kScreen), int(i / kScreen),
                             soft[i], hard[i]);
                    where = text;
                }
            }
        // A copy is exact. Blends differ by the software renderer's integer steps (it divides by
        // 256 where the device divides by 255, and truncates twice), at most 3 in a channel.
        const bool copy = c.mode == 0 && c.opaque && c.bright == 0xFFFFFF;
        EXPECT_LE(worst, copy ? 0 : 3) << "mode " << c.mode << " param " << c.param << " bright " << std::hex
                                       << c.bright << std::dec << ": worst at " << where;
    }
}

// Draw calls counted by CountDraws and call names recorded by Record, both reset by the tests that
// use them.
int g_draws = 0;
std::vector<std::string> g_calls;

// Call hook: records every device call's name in order.
void Record(const char* method) {
    g_calls.push_back(method);
}

// Call hook: counts only calls named "Draw".
void CountDraws(const char* method) {
    if (std::strcmp(method, "Draw") == 0) ++g_draws;
}

// Sprites of one texture through the batch, the state cache and the standard constant
// buffers: one draw call for all of them, and the software renderer's picture.
TEST_F(D3D11DrawTest, SpritesThroughTheBatchMatchTheSoftwareRenderer) {
    // The state cache starts for the 16x16 screen.
    ASSERT_EQ(D3D11Gfx_StateInit(kScreen, kScreen), 0);
    // The screen's depth buffer, bound at start-up, fits none of the targets bound here.
    D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
    // Image alpha is 128 at every third texel and 255 elsewhere.
    std::vector<uint32_t> background(kScreen * kScreen, 0xFF204060u), image(kImage * kImage);
    for (int i = 0; i < kImage * kImage; ++i)
        image[size_t(i)] = uint32_t(i % 3 ? 255 : 128) << 24 | uint32_t(i * 29 % 256) << 16 |
                           uint32_t(i * 53 % 256) << 8 | uint32_t(i * 7 % 256);
    // The second and third sprites overlap each other, so both renderers must draw them in the
    // same order.
    const int at[3][2] = {{0, 0}, {6, 3}, {9, 8}};
    // Mode 1 with parameter 200 and brightness 0xFFE0C0.
    const DrawCase c{1, 200, 0xFFE0C0};

    // The software renderer's picture of the three draws.
    std::vector<uint32_t> soft = background;
    for (const auto& p : at) {
        MEMIMG dest{}, source{};
        std::vector<uint32_t> pixels = image;
        MemImgInit(&dest, kScreen, kScreen, kScreen * 4, 0, 1, 0, 0, 0, soft.data());
        MemImgInit(&source, kImage, kImage, kImage * 4, 0, 1, 0, 1, 0, pixels.data());
        const MX_RECT area{0, 0, kScreen, kScreen};
        MemImgDrawAreaSet(&area);
        MemImgBlendModeSet(c.mode, c.param);
        MemImgDrawBrightSet(c.bright);
        MemImgBlit(&dest, &source, p[0], p[1], 1, nullptr);
        MemImgTerminate(&source);
        MemImgTerminate(&dest);
    }

    auto target = TestSupport::D3D11TestTextureMake(kScreen, kScreen, background, DXGI_FORMAT_B8G8R8A8_UNORM);
    auto texture = TestSupport::D3D11TestTextureMake(kImage, kImage, image, DXGI_FORMAT_B8G8R8A8_UNORM);
    const D3D11StandardChoice choice = AlphaTextureChoice(c.mode);
    // The pixel shader comes from the standard table at the choice's table and index instead of
    // being made by hand.
    ID3D11PixelShader* pixelShader = D3D11Gfx_StandardPixelShaderGet(choice.table, choice.index);
    ASSERT_NE(pixelShader, nullptr);

    const D3D11StandardConstants& constants = D3D11StandardConstantsGet();
    const float screen[16] = {2.0f / kScreen, 0, 0, -1, 0, -2.0f / kScreen, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    // The standard buffers are filled through their CPU copies and marked dirty, so the flush
    // uploads them.
    std::memcpy(constants.baseVS->data, screen, sizeof(screen));
    constants.baseVS->dirty = 1;
    auto* pixel = static_cast<uint8_t*>(constants.basePS->data);
    const float ref = float(choice.alphaRef) / 255.0f;
    // The same offsets as HardwarePicture's pixel[5] and pixel[8]: the reference at byte 20, the
    // comparison at byte 32.
    std::memcpy(pixel + 20, &ref, 4);
    std::memcpy(pixel + 32, &choice.alphaFunc, 4);
    constants.basePS->dirty = 1;
    // Slot 0 takes the common buffer and slot 1 the stage's own buffer.
    ID3D11Buffer* vsBuffers[2] = {constants.common->buffer, constants.baseVS->buffer};
    ID3D11Buffer* psBuffers[2] = {constants.common->buffer, constants.basePS->buffer};
    D3D11Gfx_StateVSConstantBuffersSet(0, 2, vsBuffers);
    D3D11Gfx_StatePSConstantBuffersSet(0, 2, psBuffers);
    D3D11Gfx_StateRenderTargetSet(target.texture, target.target, 0);
    const D3D11_VIEWPORT viewport{0, 0, float(kScreen), float(kScreen), 0, 1};
    D3D11Gfx_StateViewportSet(&viewport);
    const int none[7] = {};
    D3D11Gfx_StateBlendModeSet(choice.mode, none, 0);
    D3D11Gfx_StatePixelShaderSet(pixelShader, 1);
    D3D11Gfx_StateShaderResourcesSet(0, 1, &texture.view);

    DRAW_SETTINGS& settings = DrawSettingsGet();
    // DiffuseColorPack reads the draw settings, so they are saved and restored around it.
    const DRAW_SETTINGS savedSettings = settings;
    settings.blendMode = c.mode;
    settings.blendParam = c.param;
    settings.brightR = uint8_t(c.bright >> 16), settings.brightG = uint8_t(c.bright >> 8);
    settings.brightB = uint8_t(c.bright);
    const uint32_t colour = D3D11Gfx_DiffuseColorPack();
    settings = savedSettings;
    // Parameter 200 is 0xC8, followed by the brightness 0xFFE0C0.
    EXPECT_EQ(colour, 0xC8FFE0C0u);  // alpha the blend parameter, then red, green, blue

    D3D11VertexBatch& batch = D3D11VertexBatchGet();
    // Kind 1 selects the textured vertex layout for the flush.
    batch.textureKind = 1;
    D3D11ApiCallHookSet(&CountDraws);
    g_draws = 0;
    for (const auto& p : at) QuadAppend(float(p[0]), float(p[1]), kImage, kImage, colour);
    // Appending only fills the batch: 3 × 6 = 18 vertices and no draw yet.
    EXPECT_EQ(g_draws, 0);
    EXPECT_EQ(batch.count, 18);
    // All three sprites go out in a single draw call.
    ASSERT_EQ(D3D11Gfx_VertexBatchFlush(-1, 0), 0);
    EXPECT_EQ(g_draws, 1);
    const std::vector<uint32_t> hard = TestSupport::D3D11TestTexelsRead(target.texture);
    EXPECT_LE(WorstChannel(soft, hard), 3);

    // 2,334 vertices fit; six more flush first (the batch never fills its last slot).
    g_draws = 0;
    // 389 quads of six vertices make 2334.
    for (int q = 0; q < 389; ++q)
        ASSERT_NE(D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
    EXPECT_EQ(batch.count, 2334);
    EXPECT_EQ(g_draws, 0);
    // The next six no longer fit: the batch flushes its 2334 and then holds only the new six.
    D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(batch.count, 6);
    // Another topology flushes too; a suppressed batch draws nothing.
    D3D11Gfx_VertexBatchAppend(2, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    EXPECT_EQ(g_draws, 2);
    // A suppressed flush empties the batch without drawing.
    batch.suppress = 1;
    D3D11Gfx_VertexBatchFlush(-1, 0);
    batch.suppress = 0;
    EXPECT_EQ(g_draws, 2);
    EXPECT_EQ(batch.count, 0);
    D3D11ApiCallHookSet(nullptr);

    // The texture slot, pixel shader and target are cleared from the state cache before the
    // textures are released.
    ID3D11ShaderResourceView* noView = nullptr;
    D3D11Gfx_StateShaderResourcesSet(0, 1, &noView);
    D3D11Gfx_StatePixelShaderSet(nullptr, 0);
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    target.Release();
    texture.Release();
}

// An untextured quad over the whole screen, drawn with a draw area: only the area changes, to
// its edges exactly.
TEST_F(D3D11DrawTest, TheDrawAreaClipsAndPlacesPixelPositions) {
    ASSERT_EQ(D3D11Gfx_StateInit(kScreen, kScreen), 0);
    // The screen's depth buffer, bound at start-up, fits none of the targets bound here.
    D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
    const uint32_t background = 0xFF102030u;
    auto target = TestSupport::D3D11TestTextureMake(
        kScreen, kScreen, std::vector<uint32_t>(kScreen * kScreen, background), DXGI_FORMAT_B8G8R8A8_UNORM);
    // Table 0, index 0: the untextured standard shader.
    ID3D11PixelShader* pixelShader = D3D11Gfx_StandardPixelShaderGet(0, 0);
    ASSERT_NE(pixelShader, nullptr);
    const D3D11StandardConstants& constants = D3D11StandardConstantsGet();
    ID3D11Buffer* vsBuffers[2] = {constants.common->buffer, constants.baseVS->buffer};
    ID3D11Buffer* psBuffers[2] = {constants.common->buffer, constants.basePS->buffer};
    D3D11Gfx_StateVSConstantBuffersSet(0, 2, vsBuffers);
    D3D11Gfx_StatePSConstantBuffersSet(0, 2, psBuffers);
    const float never = -1.0f / 255.0f;  // the alpha test passes everything
    std::memcpy(static_cast<uint8_t*>(constants.basePS->data) + 20, &never, 4);
    // Comparison 5, greater, with the -1/255 reference above.
    const int greater = D3D11_COMPARISON_GREATER;
    std::memcpy(static_cast<uint8_t*>(constants.basePS->data) + 32, &greater, 4);
    constants.basePS->dirty = 1;
    D3D11Gfx_StateRenderTargetSet(target.texture, target.target, 0);
    D3D11Gfx_StatePixelShaderSet(pixelShader, 1);

    DRAW_SETTINGS& settings = DrawSettingsGet();
    const DRAW_SETTINGS saved = settings;
    // Left, top, right, bottom: the area {3, 2, 13, 11} gives a viewport at x 3 that is 10 wide.
    settings.drawArea = {3, 2, 13, 11};
    ASSERT_EQ(D3D11Gfx_DrawAreaApply(), 0);
    // A zero-width area returns -1 and leaves the viewport of the earlier area.
    settings.drawArea = {5, 5, 5, 9};
    EXPECT_EQ(D3D11Gfx_DrawAreaApply(), -1);  // empty: the viewport stays
    // Restoring the settings does not apply them again, so the viewport checked below is still the
    // one for {3, 2, 13, 11}.
    settings = saved;
    EXPECT_EQ(D3D11DeviceStateGet().viewport.TopLeftX, 3.0f);
    EXPECT_EQ(D3D11DeviceStateGet().viewport.Width, 10.0f);

    // Kind 0 selects the untextured layout: position and colour, 20 bytes.
    D3D11VertexBatchGet().textureKind = 0;
    struct Untextured {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const uint32_t white = 0xFFFFFFFFu;
    const float e = float(kScreen);
    // The quad spans the whole 16x16 target in screen pixels; the draw area alone must keep it
    // inside.
    const Untextured quad[6] = {{0, 0, 0, 1, white}, {e, 0, 0, 1, white}, {0, e, 0, 1, white},
                                {e, e, 0, 1, white}, {0, e, 0, 1, white}, {e, 0, 0, 1, white}};
    auto* v = D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ASSERT_NE(v, nullptr);
    std::memcpy(v, quad, sizeof(quad));
    D3D11Gfx_VertexBatchFlush(-1, 0);
    const std::vector<uint32_t> got = TestSupport::D3D11TestTexelsRead(target.texture);
    for (int y = 0; y < kScreen; ++y)
        for (int x = 0; x < kScreen; ++x) {
            // Pixels 3 to 12 across and 2 to 10 down turn white; every other pixel keeps the
            // background.
            const bool inside = x >= 3 && x < 13 && y >= 2 && y < 11;
            EXPECT_EQ(got[size_t(y * kScreen + x)], inside ? white : background) << x << ", " << y;
        }
    D3D11Gfx_StatePixelShaderSet(nullptr, 0);
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    target.Release();
}

// The front end's material reaches the state cache when the front end marks it changed (the
// mark is then cleared), and its source settings decide whether the vertex colours stand for
// the material's diffuse and specular colours.
TEST_F(D3D11DrawTest, ThePreparationTakesTheFrontEndsMaterialWhenItChanged) {
    ASSERT_EQ(D3D11Gfx_StateInit(kScreen, kScreen), 0);
    DRAW_SETTINGS& settings = DrawSettingsGet();
    const DRAW_SETTINGS saved = settings;
    const D3D11LightingState& lighting = D3D11LightingStateGet();
    // A material whose power is 7.
    const MATERIAL_PARAMS red{{1.0f, 0.0f, 0.0f, 1.0f}, {0.1f, 0.2f, 0.3f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.0f}, {}, 7.0f};
    settings.material = red;
    settings.materialExtension[2] = 0.25f;
    // The material is taken only when materialChanged is set; stateChanged makes the preparation
    // run at all.
    settings.materialChanged = 1;
    settings.stateChanged = 1;
    D3D11Gfx_DrawPrepare(kD3D11DrawUntextured);
    // The preparation clears the mark after copying.
    EXPECT_EQ(settings.materialChanged, 0);
    EXPECT_EQ(std::memcmp(&lighting.material, &red, sizeof red), 0);
    EXPECT_EQ(lighting.materialExtension[2], 0.25f);
    EXPECT_EQ(lighting.diffuseSource, 1);
    EXPECT_EQ(lighting.specularSource, 1);
    // Changed without the mark: the state keeps what it had.
    settings.material.power = 99.0f;
    // The sources are read again on this prepare, mark or not: diffuseMaterialSource 1 turns
    // diffuseSource to 0 while specular stays 1.
    settings.diffuseMaterialSource = 1;
    settings.stateChanged = 1;
    D3D11Gfx_DrawPrepare(kD3D11DrawUntextured);
    EXPECT_EQ(lighting.material.power, 7.0f);
    EXPECT_EQ(lighting.diffuseSource, 0);
    EXPECT_EQ(lighting.specularSource, 1);
    // stateChanged makes the next prepare read the restored settings; the prep state is zeroed so
    // later tests start from nothing prepared.
    settings = saved;
    settings.stateChanged = 1;
    std::memset(&D3D11DrawPrepStateGet(), 0, sizeof(D3D11DrawPrepState));
}

// A draw as the front end makes it: its draw settings prepared into the device, the texture set,
// the vertices appended with the packed draw colour; then the same draw again, which finds
// nothing to prepare and sends nothing but its vertices.
TEST_F(D3D11DrawTest, DrawSettingsArePreparedOnceAndMatchTheSoftwareRenderer) {
    ASSERT_EQ(D3D11Gfx_StateInit(kScreen, kScreen), 0);
    // The screen's depth buffer, bound at start-up, fits none of the targets bound here.
    D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
    std::vector<uint32_t> background(kScreen * kScreen, 0xFF406080u), image(kImage * kImage);
    for (int i = 0; i < kImage * kImage; ++i)
        image[size_t(i)] = uint32_t(i % 4 ? 220 : 0) << 24 | uint32_t(i * 17 % 256) << 16 |
                           uint32_t(i * 41 % 256) << 8 | uint32_t(i * 3 % 256);
    // Mode 2 with parameter 180 and brightness 0xC0FFA0.
    const DrawCase c{2, 180, 0xC0FFA0};
    std::vector<uint32_t> soft = SoftPicture(c, background, image);

    auto target = TestSupport::D3D11TestTextureMake(kScreen, kScreen, background, DXGI_FORMAT_B8G8R8A8_UNORM);
    auto texture = TestSupport::D3D11TestTextureMake(kImage, kImage, image, DXGI_FORMAT_B8G8R8A8_UNORM);
    D3D11Gfx_StateRenderTargetSet(target.texture, target.target, 0);
    DRAW_SETTINGS& settings = DrawSettingsGet();
    const DRAW_SETTINGS saved = settings;
    // The settings the front end would hold for this draw: the whole screen as draw area, no alpha
    // test, solid fill.
    settings.drawArea = {0, 0, kScreen, kScreen};
    settings.blendMode = c.mode;
    settings.blendParam = c.param;
    settings.brightR = 0xC0, settings.brightG = 0xFF, settings.brightB = 0xA0;
    settings.alphaTestMode = -1;
    settings.fillMode = D3D11_FILL_SOLID;
    settings.stateChanged = 1;
    // Called after the brightness and blend fields change, before the colour is packed for the
    // vertices.
    D3D11Gfx_DiffuseColorRefresh();
    ASSERT_EQ(D3D11Gfx_DrawAreaApply(), 0);
    const uint32_t flags = kD3D11DrawTrans | kD3D11DrawExact | kD3D11DrawTextured | kD3D11DrawTextureAlpha;
    // One draw as the front end makes it: texture, preparation if needed, then the vertices with
    // the packed colour.
    auto draw = [&] {
        D3D11Gfx_DrawSettingTextureSet(texture.texture, texture.view);
        if (D3D11Gfx_DrawPrepareNeeded(flags)) D3D11Gfx_DrawPrepare(flags);
        QuadAppend(kAt, kAt, kImage, kImage, D3D11Gfx_DiffuseColorPack());
    };
    draw();
    D3D11Gfx_VertexBatchFlush(-1, 0);
    // The flush left the preparation stale once (the set-up asks for it); the next prepare is quiet.
    if (D3D11Gfx_DrawPrepareNeeded(flags)) D3D11Gfx_DrawPrepare(flags);
    const std::vector<uint32_t> hard = TestSupport::D3D11TestTexelsRead(target.texture);
    EXPECT_LE(WorstChannel(soft, hard), 3);
    // The preparation chose the textured vertex layout.
    EXPECT_EQ(D3D11VertexBatchGet().textureKind, 1);

    // The second draw runs with every device call recorded.
    D3D11ApiCallHookSet(&Record);
    g_calls.clear();
    draw();
    // Nothing in the settings or texture changed, so no preparation is needed.
    EXPECT_FALSE(D3D11Gfx_DrawPrepareNeeded(flags));
    D3D11Gfx_VertexBatchFlush(-1, 0);
    D3D11ApiCallHookSet(nullptr);
    // The batch's own map, unmap and draw, and nothing else.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Unmap", "Draw", "Map"}));

    settings = saved;
    D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    ID3D11ShaderResourceView* noView = nullptr;
    D3D11Gfx_StateShaderResourcesSet(0, 1, &noView);
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    // The prep state is zeroed so the next test finds nothing prepared.
    std::memset(&D3D11DrawPrepStateGet(), 0, sizeof(D3D11DrawPrepState));
    target.Release();
    texture.Release();
}

// Rotated images of odd and even sizes, point-sampled, placed as the front end asks (integer
// centre, nearest mode), against the software renderer's rotated blit. The two renderers place
// them by their own rules: an odd side turns about the pixel before the point on this back end
// and about the point's pixel in software, so the device's picture is the software picture moved
// one pixel back on those axes (the axis the odd side ends on after the turn); otherwise the same.
// Turns between the quarters sample about another point than the software renderer (a texel's
// middle, not its corner, lies on the centre): the placement rules' own tests cover them.
TEST_F(D3D11DrawTest, RotatedDrawsLandOneOddPixelBeforeTheSoftwareRenderer) {
    ASSERT_EQ(D3D11Gfx_StateInit(kScreen, kScreen), 0);
    // The screen's depth buffer, bound at start-up, fits none of the targets bound here.
    D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
    // A 48x48 target with the rotation centre at (24, 24).
    constexpr int kSize = 48;
    const uint32_t background = 0xFF000000u;
    auto target = TestSupport::D3D11TestTextureMake(kSize, kSize, std::vector<uint32_t>(kSize * kSize, background),
                                                    DXGI_FORMAT_B8G8R8A8_UNORM);
    D3D11Gfx_StateRenderTargetSet(target.texture, target.target, 0);
    DRAW_SETTINGS& settings = DrawSettingsGet();
    const DRAW_SETTINGS saved = settings;
    settings.drawArea = {0, 0, kSize, kSize};
    settings.brightR = settings.brightG = settings.brightB = 255;
    settings.blendMode = 0;
    settings.alphaTestMode = -1;
    settings.fillMode = D3D11_FILL_SOLID;
    settings.drawMode = 0;
    settings.stateChanged = 1;
    D3D11Gfx_DiffuseColorRefresh();
    ASSERT_EQ(D3D11Gfx_DrawAreaApply(), 0);
    // The software renderer copies at full brightness over the same 48x48 area.
    MemImgBlendModeSet(0, 255);
    MemImgDrawBrightSet(0xFFFFFF);
    const MX_RECT area{0, 0, kSize, kSize};
    MemImgDrawAreaSet(&area);
    struct Case {
        int width, height;
        double angle;
        int dx, dy;  // where the device's picture lies against the software picture
        bool exact;  // pixel for pixel; else each pixel's colour found within one pixel
    };
    // Sizes odd and even on each axis at angles 0, a quarter turn and a half turn, each with the
    // offset of the device's picture; all five are exact.
    const Case cases[] = {{7, 7, 0, -1, -1, true},
                          {8, 6, 0, 0, 0, true},
                          {7, 6, 0, 0, 0, true},
                          {7, 6, 1.5707963267948966, -1, 0, true},
                          {9, 9, 3.141592653589793, -1, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.angle);
        std::vector<uint32_t> image(size_t(c.width * c.height));
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = 0xFF000000u | uint32_t(40 + i * 9 % 200) << 16 | uint32_t(i * 31 % 256) << 8 | 0x80u;
        std::vector<uint32_t> soft(kSize * kSize, background);
        {
            MEMIMG dest{}, source{};
            std::vector<uint32_t> pixels = image;
            MemImgInit(&dest, kSize, kSize, kSize * 4, 0, 1, 0, 0, 0, soft.data());
            MemImgInit(&source, c.width, c.height, c.width * 4, 0, 1, 0, 0, 0, pixels.data());
            // The software picture: turned about (24, 24) at scale 1.
            MemImgRotateBlit(&dest, &source, 24, 24, float(c.angle), 1.0f, 1.0f, 0, 0, 0, nullptr);
            MemImgTerminate(&source);
            MemImgTerminate(&dest);
        }
        // Each case starts from a black target.
        const FLOAT clear[4] = {0, 0, 0, 1};
        D3D11Api_ClearRenderTargetView(target.target, clear);
        auto texture = TestSupport::D3D11TestTextureMake(c.width, c.height, image, DXGI_FORMAT_B8G8R8A8_UNORM);
        D3D11Gfx_DrawSettingTextureSet(texture.texture, texture.view);
        const uint32_t flags = kD3D11DrawTextured;
        // A new texture each case, so the preparation is normally needed again.
        if (D3D11Gfx_DrawPrepareNeeded(flags)) D3D11Gfx_DrawPrepare(flags);
        // The placement for centre (24, 24) and the image's size at scale 1 and the case's angle;
        // Corners turns the image's four corners into screen corners in the order QuadVertices
        // takes.
        const RotatePlacement place = D3D11RotatePlacement(24, 24, 24.0f, 24.0f, c.width, c.height, float(c.width),
                                                           float(c.height), 1.0, c.angle, 0, 0, 0, 0);
        float x[4], y[4];
        const float px[4] = {0, float(c.width), 0, float(c.width)}, py[4] = {0, 0, float(c.height), float(c.height)};
        place.Corners(px, py, true, x, y);
        const uint32_t colour = D3D11Gfx_DiffuseColorPack();
        Vertex quad[6];
        QuadVertices(x, y, colour, quad);
        void* at = D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ASSERT_NE(at, nullptr);
        std::memcpy(at, quad, sizeof(quad));
        D3D11Gfx_VertexBatchFlush(-1, 0);
        const std::vector<uint32_t> hard = TestSupport::D3D11TestTexelsRead(target.texture);
        // The software picture moved by (dx, dy).
        std::vector<uint32_t> moved(kSize * kSize, background);
        for (int yy = 0; yy < kSize; ++yy)
            for (int xx = 0; xx < kSize; ++xx) {
                const int sx = xx - c.dx, sy = yy - c.dy;
                if (sx >= 0 && sy >= 0 && sx < kSize && sy < kSize) moved[size_t(yy * kSize + xx)] = soft[size_t(sy * kSize + sx)];
            }
        // Looks for the colour, alpha ignored, at the pixel or, when not exact, in the 3x3 block
        // around it.
        auto nearby = [&](const std::vector<uint32_t>& other, int px, int py, uint32_t value) {
            const int reach = c.exact ? 0 : 1;
            for (int ny = py - reach; ny <= py + reach; ++ny)
                for (int nx = px - reach; nx <= px + reach; ++nx)
                    if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize &&
                        (other[size_t(ny * kSize + nx)] & 0xFFFFFF) == (value & 0xFFFFFF))
                        return true;
            return false;
        };
        int apart = 0, drawn = 0;
        std::string first;
        for (int yy = 0; yy < kSize; ++yy)
            for (int xx = 0; xx < kSize; ++xx) {
                const uint32_t a = moved[size_t(yy * kSize + xx)], b = hard[size_t(yy * kSize + xx)];
                drawn += (b & 0xFFFFFF) != (background & 0xFFFFFF);
                // The check runs both ways, so a pixel missing from either picture counts; the
                // first mismatch is kept for the message.
                if (!nearby(moved, xx, yy, b) || !nearby(hard, xx, yy, a)) {
                    if (apart++ == 0) first = std::to_string(xx) + "," + std::to_string(yy);
                }
            }
        EXPECT_EQ(apart, 0) << "first at " << first;
        // More than half the image's pixels must differ from the background, so two empty pictures
        // cannot pass.
        EXPECT_GT(drawn, c.width * c.height / 2);
        // The texture leaves the settings and the state cache before it is released.
        D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
        ID3D11ShaderResourceView* noView = nullptr;
        D3D11Gfx_StateShaderResourcesSet(0, 1, &noView);
        texture.Release();
    }
    settings = saved;
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    std::memset(&D3D11DrawPrepStateGet(), 0, sizeof(D3D11DrawPrepState));
    target.Release();
}

// Builds 16-bit triangle-strip indices for grids of columns × rows vertices, at most 1000 per run,
// and checks the length of each run handed to the callback.
TEST(D3D11StripIndicesTest, BandsJoinAndRunsFitTheLimit) {
    struct Case {
        int columns, rows;
        std::vector<int> runs;
    };
    // An 8x8 grid has 7 bands of 16 indices, 112, and six joins of two repeated indices, 12: one
    // run of 124.
    const Case cases[] = {{8, 8, {124}}, {2, 2, {4}}, {499, 3, {999, 998}}, {300, 4, {601, 601, 600}}};
    // The scratch list holds exactly the 1000-index limit.
    std::vector<uint16_t> indices(1000);
    for (const Case& c : cases) {
        std::vector<int> runs;
        std::vector<uint16_t> first;
        // The callback gets each run in turn; the first run's opening 20 indices are kept for the
        // check below.
        D3D11Gfx_StripIndicesBuild(c.columns, c.rows, 1000, indices.data(), [&](const uint16_t* run, int count) {
            runs.push_back(count);
            if (first.empty()) first.assign(run, run + std::min(count, 20));
        });
        EXPECT_EQ(runs, c.runs) << c.columns << "x" << c.rows;
        if (c.columns == 8) {
            // Band 0 runs lower, upper; its last index repeats; band 1 starts on its first lower vertex.
            const std::vector<uint16_t> start = {8, 0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 7, 16, 16, 8};
            EXPECT_EQ(first, start);
        }
    }
}

// A grid of vertices over an image, drawn as strips, covers the pixels a quad of it covers.
TEST_F(D3D11DrawTest, AGridDrawsTheQuadItSpans) {
    ASSERT_EQ(D3D11Gfx_StateInit(kScreen, kScreen), 0);
    // The screen's depth buffer, bound at start-up, fits none of the targets bound here.
    D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
    std::vector<uint32_t> background(kScreen * kScreen, 0xFF000000u), image(7 * 7);
    // Red grows and blue falls with the pixel's index, so each of the 49 pixels has its own
    // colour.
    for (size_t i = 0; i < image.size(); ++i) image[i] = 0xFF000000u | uint32_t(i * 5) << 16 | uint32_t(255 - i);
    auto target = TestSupport::D3D11TestTextureMake(kScreen, kScreen, background, DXGI_FORMAT_B8G8R8A8_UNORM);
    auto texture = TestSupport::D3D11TestTextureMake(7, 7, image, DXGI_FORMAT_B8G8R8A8_UNORM);
    D3D11Gfx_StateRenderTargetSet(target.texture, target.target, 0);
    DRAW_SETTINGS& settings = DrawSettingsGet();
    const DRAW_SETTINGS saved = settings;
    settings.drawArea = {0, 0, kScreen, kScreen};
    settings.brightR = settings.brightG = settings.brightB = 255;
    settings.blendMode = 0;
    settings.alphaTestMode = -1;
    settings.fillMode = D3D11_FILL_SOLID;
    settings.stateChanged = 1;
    D3D11Gfx_DiffuseColorRefresh();
    ASSERT_EQ(D3D11Gfx_DrawAreaApply(), 0);
    D3D11Gfx_DrawSettingTextureSet(texture.texture, texture.view);
    const uint32_t flags = kD3D11DrawExact | kD3D11DrawTextured;
    if (D3D11Gfx_DrawPrepareNeeded(flags)) D3D11Gfx_DrawPrepare(flags);
    const uint32_t colour = D3D11Gfx_DiffuseColorPack();
    // The reference: the 7x7 image drawn as one quad at (2, 2).
    QuadAppend(2, 2, 7, 7, colour);
    D3D11Gfx_VertexBatchFlush(-1, 0);
    const std::vector<uint32_t> quad = TestSupport::D3D11TestTexelsRead(target.texture);

    const FLOAT black[4] = {0, 0, 0, 1};
    D3D11Api_ClearRenderTargetView(target.target, black);
    // An 8x8 grid at pixels 2 to 9 with coordinates i / 7 and j / 7 spans the same 7x7 pixels and
    // the whole image.
    Vertex grid[8 * 8];
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            grid[j * 8 + i] = {float(2 + i), float(2 + j), 0, 1, colour, float(i) / 7.0f, float(j) / 7.0f};
    EXPECT_EQ(D3D11Gfx_StripIndexDraw(grid, 8, 8), 0);
    // Grids the 16-bit index list cannot carry are refused, whatever the vertices hold.
    const struct { int columns, rows; } refused[] = {{1, 8}, {8, 1}, {500, 2}, {8, 8193}};
    for (const auto& c : refused) {
        // Every vertex is a copy of the grid's first, so only the size decides the refusal.
        const std::vector<Vertex> big(size_t(c.columns) * size_t(c.rows), grid[0]);
        EXPECT_EQ(D3D11Gfx_StripIndexDraw(big.data(), c.columns, c.rows), -1) << c.columns << "x" << c.rows;
    }
    const std::vector<uint32_t> strips = TestSupport::D3D11TestTexelsRead(target.texture);
    // The refused calls draw nothing, so the picture must still equal the quad's.
    EXPECT_EQ(strips, quad);
    // The quad's picture is not black inside, so the equality above is not between two empty
    // targets.
    EXPECT_NE(quad[size_t(5 * kScreen + 5)] & 0xFFFFFF, 0u);

    settings = saved;
    D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    ID3D11ShaderResourceView* noView = nullptr;
    D3D11Gfx_StateShaderResourcesSet(0, 1, &noView);
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    std::memset(&D3D11DrawPrepStateGet(), 0, sizeof(D3D11DrawPrepState));
    target.Release();
    texture.Release();
}

}  // namespace d3d11_draw_test
#endif
