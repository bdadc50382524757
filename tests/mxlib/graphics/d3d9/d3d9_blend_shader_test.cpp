// The standard shaders of blend-graph draws and the standard 2D vertex shader, drawn on the
// system's Direct3D 9 and read back against the fixed-function pictures of the same draws.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "mxlib/graphics/graphics_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_blend.h"
#include "mxlib/graphics/d3d9/d3d9_evaluator.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"

namespace d3d9_blend_shader_test {

using namespace MxLib;

constexpr int kSize = 4;
constexpr uint32_t kClear = 0x40123456u;
constexpr DWORD kBlendVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};

std::vector<uint32_t> Texels(uint32_t (*texel)(int)) {
    std::vector<uint32_t> out;
    for (int i = 0; i < kSize * kSize; ++i) out.push_back(texel(i));
    return out;
}

// Blend texels of every seventeenth alpha; graph texels of mixed alpha.
uint32_t BlendTexel(int i) {
    return uint32_t(i * 17) << 24 | uint32_t(255 - i * 13) << 16 | uint32_t(i * 40 % 256) << 8 | uint32_t(i * 71 % 256);
}
uint32_t GraphTexel(int i) {
    const uint32_t alphas[8] = {255, 0, 128, 200, 64, 255, 30, 180};
    return alphas[i % 8] << 24 | uint32_t(i * 29 % 256) << 16 | uint32_t(250 - i * 11) << 8 | uint32_t(i * 97 % 256);
}

class D3D9BlendShaderTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        // The front end's state set-up after the start gives the shaders their constant registers.
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        ASSERT_EQ(GraphicsStateGet().shadersUsable, 1);
        device_ = D3D9ApiGlobalsGet().device;
        blend_ = TestSupport::TextureMake(Texels(&BlendTexel), kSize);
        draw_ = TestSupport::TextureMake(Texels(&GraphTexel), kSize);
        opaque_ = TestSupport::TextureMake(Texels([](int i) { return GraphTexel(i) | 0xFF000000u; }), kSize);
        ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &target_, nullptr),
                  S_OK);
        ASSERT_EQ(target_->GetSurfaceLevel(0, &targetSurface_), S_OK);
        ASSERT_EQ(
            device_->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &read_, nullptr),
            S_OK);
        // A target with alpha: what each shader leaves in alpha is compared too.
        ASSERT_EQ(D3D9Gfx_StateRenderTargetSet(targetSurface_, 0), 0);
        ASSERT_EQ(D3D9Gfx_StateZEnableSet(0), 0);
        ASSERT_EQ(D3D9Gfx_StateDrawModeSet(0), 0);
        // As the draw preparation has it for 2D: the batch's white specular colour is not added.
        ASSERT_EQ(D3D9Gfx_StateSpecularEnableSet(0), 0);
    }
    void TearDown() override {
        if (device_) {
            D3D9Gfx_StateRenderTargetSet(D3D9GfxStateGet().backBuffer, 0);
            device_->SetPixelShader(nullptr);
            device_->SetVertexShader(nullptr);
            for (DWORD i = 0; i < 4; ++i) device_->SetTexture(i, nullptr);
        }
        for (IUnknown* u : std::initializer_list<IUnknown*>{blend_, draw_, opaque_, targetSurface_, target_, read_})
            if (u) u->Release();
        D3D9NativeTest::TearDown();
    }

    // The back end's fixed-function record of a draw of kind `kind` (by a blend mode of that
    // kind) with a blend graph of `type`, the diffuse colour and alpha in use, applied forced so
    // that the device holds all of it, the texture factor and border terms included.
    void StagesApply(int type, const int values[2], int kind, int ignoreColour, bool opaque) {
        static const int kModeOfKind[7] = {1, 11, 10, 12, 17, 20, 21};
        const int none[6] = {};
        D3D9Gfx_DrawSettingTextureSet(opaque ? opaque_ : draw_);
        D3D9Gfx_DrawSettingBlendTextureSet(blend_, kSize, kSize);
        D3D9Gfx_DrawSettingBlendParamSet(type, values);
        D3D9Gfx_DrawSettingBlendModeSet(kModeOfKind[kind], 0, none, 0, opaque ? 0 : 1);
        D3D9Gfx_DrawSettingDiffuseColorUseSet(1);
        D3D9Gfx_DrawSettingDiffuseAlphaUseSet(1);
        D3D9Gfx_DrawSettingTextureColorIgnoreSet(ignoreColour);
        D3D9DeviceState& s = D3D9DeviceStateGet();
        s.force = 1;
        D3D9Gfx_DrawStateApply(nullptr, 0, 1, 1);
        s.force = 0;
    }

    // The target after a quad over it: blending off, the alpha test at 0 when asked. With a
    // shader, the blend texture is in sampler 0 and the graph's in sampler 1; without, the
    // stages and textures the back end applied draw.
    std::vector<uint32_t> Draw(IDirect3DPixelShader9* shader, IDirect3DTexture9* graph, bool alphaTest) {
        D3D9Gfx_SceneEnd();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1, 0);
        D3D9Gfx_SceneBegin();
        device_->SetVertexShader(nullptr);
        device_->SetFVF(kBlendVertexFormat);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device_->SetRenderState(D3DRS_ALPHAREF, 0);
        if (shader) {
            device_->SetPixelShader(shader);
            device_->SetTexture(0, blend_);
            device_->SetTexture(1, graph);
        }
        const float e = kSize - 0.5f;
        const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, kDiffuse, 0xFFFFFFFFu, 0, 0, 0, 0},
                                {e, -0.5f, 0, 1, kDiffuse, 0xFFFFFFFFu, 1, 0, 1, 0},
                                {-0.5f, e, 0, 1, kDiffuse, 0xFFFFFFFFu, 0, 1, 0, 1},
                                {e, e, 0, 1, kDiffuse, 0xFFFFFFFFu, 1, 1, 1, 1}};
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), S_OK);
        D3D9Gfx_SceneEnd();
        device_->SetPixelShader(nullptr);
        return Read();
    }

    // What the documented stage operations make of the record the back end applied.
    std::vector<uint32_t> Evaluated(bool opaque) const {
        const D3D9BlendInfo& applied = D3D9DeviceStateGet().blend;
        TestSupport::StageInputs in{};
        in.diffuse = TestSupport::FromArgb(kDiffuse);
        in.specular = TestSupport::FromArgb(0xFFFFFFFFu);
        in.factor = TestSupport::FromArgb(applied.textureFactor);
        in.blendTexture = blend_;
        std::vector<uint32_t> out;
        for (int i = 0; i < kSize * kSize; ++i) {
            in.texel = TestSupport::FromArgb(opaque ? GraphTexel(i) | 0xFF000000u : GraphTexel(i));
            in.blendTexel = TestSupport::FromArgb(BlendTexel(i));
            const TestSupport::Rgba r = TestSupport::StagesRun(applied, in);
            uint32_t v = 0;
            for (int ch = 0; ch < 4; ++ch) v |= uint32_t(std::lround(r.c[ch] * 255)) << (ch == 3 ? 24 : 16 - 8 * ch);
            out.push_back(v);
        }
        return out;
    }

    std::vector<uint32_t> Read() {
        std::vector<uint32_t> out;
        D3DLOCKED_RECT locked;
        if (device_->GetRenderTargetData(targetSurface_, read_) != S_OK ||
            read_->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK)
            return out;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                out.push_back(
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x]);
        read_->UnlockRect();
        return out;
    }

    static constexpr uint32_t kDiffuse = 0xC0E0A040u;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DTexture9* blend_ = nullptr;
    IDirect3DTexture9* draw_ = nullptr;
    IDirect3DTexture9* opaque_ = nullptr;
    IDirect3DTexture9* target_ = nullptr;
    IDirect3DSurface9* targetSurface_ = nullptr;
    IDirect3DSurface9* read_ = nullptr;
};

// Every blend-graph shader draws what the fixed-function stages draw for its case (kind 1, which
// has no stage program with a blend graph, draws kind 0's picture moved toward white by the
// inverse of its alpha), for each type and the border's alpha-test, scaled and offset forms; the
// variant that discards pixels of alpha 0 draws what the first draws under the alpha test.
TEST_F(D3D9BlendShaderTest, BlendGraphShadersDrawWhatTheStagesDraw) {
    struct Case {
        const char* name;
        int type, values[2];
    };
    // Border ranges 1 (alpha test), up to 64, up to 128 and above, with the factor subtracted
    // (60 at 64, 230 at 255) and added (10 at 64, 50 at 255).
    const Case cases[] = {
        {"ratio 90", 0, {90, 0}},
        {"ratio 200", 0, {200, 0}},
        {"border 100, range 1", 1, {100, 1}},
        {"border 60, range 64", 1, {60, 64}},
        {"border 10, range 64", 1, {10, 64}},
        {"border 128, range 128", 1, {128, 128}},
        {"border 50, range 255", 1, {50, 255}},
        {"border 230, range 255", 1, {230, 255}},
        {"type 2", 2, {0, 0}},
    };
    const D3D9StandardShaders& s = D3D9StandardShadersGet();
    int compared = 0;
    for (const Case& c : cases)
        for (int kind = 0; kind < 7; ++kind)
            for (int colour = 0; colour < 2; ++colour)
                for (int opaque = 0; opaque < 2; ++opaque) {
                    const std::string name = std::string(c.name) + ", kind " + std::to_string(kind) +
                                             (colour ? ", colour ignored" : "") + (opaque ? ", opaque" : "");
                    IDirect3DPixelShader9* const* shaders = s.textured[c.type + 1][kind][colour][opaque];
                    ASSERT_NE(shaders[0], nullptr) << name;
                    ASSERT_NE(shaders[1], nullptr) << name;
                    IDirect3DTexture9* graph = opaque ? opaque_ : draw_;
                    StagesApply(c.type, c.values, kind, colour, opaque);
                    // The stages first: the shader draws bind their own textures. Wine's fixed
                    // function draws the ratio's programs with the colour ignored as if it were
                    // not: there the documented stage operations give the picture.
                    std::vector<uint32_t> expected;
                    if (kind != 1) {
                        expected = c.type == 0 && colour ? Evaluated(opaque) : Draw(nullptr, graph, false);
                    }
                    const std::vector<uint32_t> shaded = Draw(shaders[0], graph, false);
                    if (kind == 1) {
                        const std::vector<uint32_t> base =
                            Draw(s.textured[c.type + 1][0][colour][opaque][0], graph, false);
                        for (const uint32_t p : base) {
                            const double a = (p >> 24) / 255.0;
                            uint32_t v = p & 0xFF000000u;
                            for (int shift = 0; shift < 24; shift += 8)
                                v |= uint32_t(std::lround((p >> shift & 0xFF) * a + 255 * (1 - a))) << shift;
                            expected.push_back(v);
                        }
                    }
                    ASSERT_EQ(expected.size(), size_t(kSize * kSize)) << name;
                    std::string where;
                    EXPECT_LE(TestSupport::WorstChannel(expected, shaded, kSize, true, &where), 2)
                        << name << ": " << where;
                    bool varied = false;
                    for (const uint32_t p : shaded) varied |= p != shaded[0];
                    EXPECT_TRUE(varied) << name << ": one colour everywhere";
                    EXPECT_EQ(Draw(shaders[1], graph, false), Draw(shaders[0], graph, true)) << name;
                    ++compared;
                }
    EXPECT_EQ(compared, 9 * 28);
}

// The border terms the back end hands the shaders follow the record: the scale of the border
// range, the factor's alpha added or taken away.
TEST_F(D3D9BlendShaderTest, BorderTermsFollowTheRecord) {
    struct Case {
        int values[2];
        float scale, offset;
    };
    const Case cases[] = {
        {{100, 1}, 1, 0},
        {{10, 64}, 4, 51 / 255.0f},
        {{60, 64}, 4, -12 / 255.0f},
        {{128, 128}, 2, -65 / 255.0f},
        {{50, 255}, 1, 155 / 255.0f},
    };
    for (const Case& c : cases) {
        StagesApply(1, c.values, 0, 0, false);
        float got[4] = {};
        ASSERT_EQ(device_->GetPixelShaderConstantF(kD3D9BorderConstant, got, 1), S_OK);
        EXPECT_FLOAT_EQ(got[0], c.scale) << c.values[0] << ", " << c.values[1];
        EXPECT_NEAR(got[1], c.offset, 1e-6) << c.values[0] << ", " << c.values[1];
    }
}

// The 2D vertex shader puts the batch's screen positions where the pipeline puts them without a
// vertex shader, inside a viewport that does not start at the target's corner, for plain and
// scaled 1 / w, with the colour and texture coordinates passed on.
TEST_F(D3D9BlendShaderTest, TheVertexShaderPlacesScreenPositionsAsThePipelineDoes) {
    const D3D9StandardShaders& s = D3D9StandardShadersGet();
    ASSERT_NE(s.vertex2D, nullptr);
    ASSERT_EQ(D3D9Gfx_StateViewportSet({1, 1, 3, 3, 0.0f, 1.0f}), 0);
    const auto draw = [&](bool shader, float rhw) {
        D3D9Gfx_SceneEnd();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1, 0);
        D3D9Gfx_SceneBegin();
        if (shader) {
            device_->SetVertexDeclaration(s.declarations[3]);
            device_->SetVertexShader(s.vertex2D);
        } else {
            device_->SetVertexShader(nullptr);
            device_->SetFVF(kBlendVertexFormat);
        }
        device_->SetPixelShader(nullptr);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        device_->SetTexture(0, draw_);
        device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        const Vertex quad[4] = {{0.5f, 0.5f, 0.25f, rhw, 0xFF2040C0u, 0xFFFFFFFFu, 0, 0, 0, 0},
                                {3.5f, 0.5f, 0.25f, rhw, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 1, 0},
                                {0.5f, 3.5f, 0.25f, rhw, 0xFF80FF00u, 0xFFFFFFFFu, 0, 1, 0, 1},
                                {3.5f, 3.5f, 0.25f, rhw, 0xFFC08040u, 0xFFFFFFFFu, 1, 1, 1, 1}};
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), S_OK);
        D3D9Gfx_SceneEnd();
        device_->SetVertexShader(nullptr);
        return Read();
    };
    for (const float rhw : {1.0f, 0.5f}) {
        const std::vector<uint32_t> fixed = draw(false, rhw), shaded = draw(true, rhw);
        ASSERT_EQ(fixed.size(), size_t(kSize * kSize));
        std::string where;
        EXPECT_LE(TestSupport::WorstChannel(fixed, shaded, kSize, true, &where), 1) << "1 / w " << rhw << ": " << where;
        // Pixels 1-3 of rows 1-3, the viewport, drawn.
        EXPECT_NE(shaded[5], kClear);
        EXPECT_NE(shaded[15], kClear);
        EXPECT_NE(shaded[5], shaded[15]);
    }
}

}  // namespace d3d9_blend_shader_test
#endif
