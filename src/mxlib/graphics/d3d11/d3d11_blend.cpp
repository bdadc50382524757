// The blend-mode table, the blend descriptions made from it, and the standard shader choice.
#include "mxlib/graphics/d3d11/d3d11_blend.h"

#include "mxlib/graphics/draw_settings.h"

namespace MxLib {

// The front end lets no other mode through to the table.
static_assert(kD3D11BlendModeCount == kBlendModeCount);

namespace {

// Shorthands for the blend factors and operations used in the table below.
constexpr D3D11_BLEND ZERO = D3D11_BLEND_ZERO, ONE = D3D11_BLEND_ONE, SA = D3D11_BLEND_SRC_ALPHA,
                      ISA = D3D11_BLEND_INV_SRC_ALPHA, SC = D3D11_BLEND_SRC_COLOR, ISC = D3D11_BLEND_INV_SRC_COLOR,
                      DC = D3D11_BLEND_DEST_COLOR, IDC = D3D11_BLEND_INV_DEST_COLOR, IDA = D3D11_BLEND_INV_DEST_ALPHA;
constexpr D3D11_BLEND_OP ADD = D3D11_BLEND_OP_ADD, REV = D3D11_BLEND_OP_REV_SUBTRACT;

// The alpha comparisons are kept as ints in the shader choice.
constexpr int kGreater = D3D11_COMPARISON_GREATER;
constexpr int kGreaterEqual = D3D11_COMPARISON_GREATER_EQUAL;

}  // namespace

// Rows are indexed by blend-mode number. D3D11Gfx_StandardShaderChoose draws mode 3 with row 16
// and a plain copy on a target with alpha with row 14; the first row copies the source without
// blending.
const D3D11BlendModeRow D3D11BlendModeTable[kD3D11BlendModeCount] = {
    {0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1}, {0, 1, SA, ISA, ADD, SA, ISA, ADD, 1},
    {0, 1, SA, ONE, ADD, SA, ONE, ADD, 1},     {0, 1, IDC, ZERO, ADD, IDA, ZERO, ADD, 1},
    {0, 1, ZERO, SC, ADD, ZERO, SA, ADD, 0},   {0, 1, SA, ONE, ADD, SA, ONE, ADD, 1},
    {0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1}, {0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1},
    {0, 1, ZERO, ONE, ADD, ZERO, ONE, ADD, 0}, {0, 1, IDC, ZERO, ADD, IDA, ZERO, ADD, 0},
    {2, 1, SA, ISA, ADD, SA, ISA, ADD, 1},     {1, 1, ZERO, SC, ADD, ZERO, SA, ADD, 1},
    {3, 1, SA, ISA, ADD, SA, ISA, ADD, 1},     {3, 1, SA, ONE, ADD, SA, ONE, ADD, 1},
    {0, 1, ONE, ZERO, ADD, ONE, ZERO, ADD, 0}, {0, 1, ONE, ISA, ADD, ONE, ISA, ADD, 0},
    {0, 1, SA, ONE, REV, SA, ONE, REV, 1},     {4, 1, ONE, ISA, ADD, ONE, ISA, ADD, 1},
    {4, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1},   {4, 1, ONE, ONE, REV, ONE, ONE, REV, 1},
    {5, 1, ONE, ISA, ADD, ONE, ISA, ADD, 1},   {6, 1, ONE, ISA, ADD, ONE, ISA, ADD, 1},
    {6, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1},   {0, 1, ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0},
    {0, 1, ONE, ISA, ADD, ONE, ISA, ADD, 0},   {0, 1, ONE, ONE, ADD, ZERO, ONE, ADD, 0},
    {0, 1, DC, ISA, ADD, ZERO, ONE, ADD, 0},   {0, 1, ZERO, ISC, ADD, ZERO, ISA, ADD, 0},
    {0, 1, SA, ISA, ADD, ONE, ISA, ADD, 0},    {0, 1, SA, ONE, ADD, ONE, ONE, ADD, 0},
    {0, 1, DC, ISA, ADD, ISA, ISA, ADD, 0},    {0, 1, ONE, ISC, ADD, ISC, ISC, ADD, 0},
    {0, 1, SA, ISA, ADD, SA, ISA, ADD, 0},     {0, 1, ZERO, ONE, ADD, ONE, ZERO, ADD, 0},
    {0, 1, ZERO, ONE, ADD, IDA, ZERO, ADD, 0}, {0, 1, ZERO, ONE, ADD, ZERO, SA, ADD, 0},
    {0, 1, ZERO, SA, ADD, IDA, ZERO, ADD, 0},  {0, 1, ZERO, SA, ADD, ZERO, SA, ADD, 0},
};

// Maps a user blend-factor code (0 to 10) to the Direct3D factor.
const D3D11_BLEND D3D11BlendFactorCodes[11] = {
    ZERO, ONE, SC, ISC, SA, ISA, DC, IDC, D3D11_BLEND_DEST_ALPHA, IDA, D3D11_BLEND_SRC_ALPHA_SAT};
// Maps a user blend-operation code (0 to 4) to the Direct3D operation.
const D3D11_BLEND_OP D3D11BlendOpCodes[5] = {ADD, D3D11_BLEND_OP_SUBTRACT, REV, D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX};

// `mode` must be kD3D11BlendModeUser or a table row; it is not range-checked. keepAlpha affects
// table modes only and leaves the destination alpha as it is (ZERO, ONE, ADD).
void D3D11Gfx_BlendDescBuild(int mode, const int user[7], int keepAlpha, D3D11_BLEND_DESC* out) {
    *out = D3D11_BLEND_DESC{};
    D3D11_RENDER_TARGET_BLEND_DESC t{};
    t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    if (mode == kD3D11BlendModeUser) {
        // Codes outside the tables are taken as the first entry rather than read past them.
        auto factor = [](int code) { return D3D11BlendFactorCodes[code >= 0 && code < 11 ? code : 0]; };
        auto op = [](int code) { return D3D11BlendOpCodes[code >= 0 && code < 5 ? code : 0]; };
        t.BlendEnable = user[0];
        t.SrcBlend = factor(user[1]);
        t.DestBlend = factor(user[2]);
        t.BlendOp = op(user[3]);
        t.SrcBlendAlpha = factor(user[4]);
        t.DestBlendAlpha = factor(user[5]);
        t.BlendOpAlpha = op(user[6]);
    } else {
        const D3D11BlendModeRow& row = D3D11BlendModeTable[mode];
        t.BlendEnable = row.enable;
        t.SrcBlend = row.src;
        t.DestBlend = row.dest;
        t.BlendOp = row.op;
        t.SrcBlendAlpha = keepAlpha ? ZERO : row.srcAlpha;
        t.DestBlendAlpha = keepAlpha ? ONE : row.destAlpha;
        t.BlendOpAlpha = keepAlpha ? ADD : row.opAlpha;
    }
    // Each render target gets the same description. Independent blending stays off, so Direct3D
    // uses only the first.
    for (D3D11_RENDER_TARGET_BLEND_DESC& target : out->RenderTarget) target = t;
}

D3D11StandardChoice D3D11Gfx_StandardShaderChoose(const D3D11StandardChoiceInput& in) {
    D3D11StandardChoice out{};
    // A texture counts as having alpha if it has an alpha channel or an alpha test.
    const bool anyAlpha = in.textureAlpha || in.textureAlphaTest;
    int m = in.blendMode;
    // A plain copy onto a target with alpha is drawn with row 14.
    if (m == 0 && in.targetHasAlpha) m = 14;
    // Only "no blending" turns into alpha blending for a texture with alpha, also where a target
    // with alpha made it row 14; a draw that asks for mode 14 itself gets the plain copy it asked for.
    if (in.blendMode == 0 && in.textured) {
        if (in.blendTexture == 0 || in.blendTexture == 2) {
            // The blend texture 1 case always blends. Cases 0 and 2 blend only when the texture
            // has alpha. Any other value blends only when the texture has an alpha channel, not
            // just an alpha test.
            if (anyAlpha) m = 1;
        } else if (in.blendTexture == 1) {
            m = 1;
        } else if (in.textureAlpha) {
            m = 1;
        }
    }
    // Mode 3 is drawn with row 16's reverse-subtract blend.
    if (m == 3) m = 16;
    const D3D11BlendModeRow& row = D3D11BlendModeTable[m];
    out.mode = m;
    out.kind = row.kind;
    // Alpha can be ignored when the texture has none, unless depth testing is on without a blend
    // texture.
    const int alphaIgnore = !anyAlpha && (!in.depthTest || in.blendTexture >= 0) ? 1 : 0;
    // An alpha test mode of -1 means the caller gave none.
    const bool given = in.alphaTestMode != -1;
    bool on = false;
    int func = kGreater, ref = 0, variant = 0;
    auto useGiven = [&] {
        on = true;
        func = in.alphaTestMode;
        ref = in.alphaTestRef;
        // Variant 1 selects the shader form for any comparison other than GREATER.
        variant = func != kGreater;
    };
    if (!in.textured) {
        out.table = 0;
        out.textureKind = 0;
        if (given) useGiven();
        // For example, a row of kind 2 with GREATER_EQUAL gives index 1 + 4 = 5.
        out.index = variant + 2 * row.kind;
    } else {
        out.textureKind = in.blendTexture >= 0 ? 2 : 1;
        if (in.blendTexture < 0) {
            if (given)
                useGiven();
            else if (in.textureAlphaTest)
                on = true, ref = 16;
            else if (row.enable && row.alphaTest)
                on = true;
        } else if (in.blendTexture == 0) {
            if (given)
                useGiven();
            else if (in.textureAlphaTest || row.enable || in.textureAlpha)
                on = true;
            out.hasFactor = 1;
            out.factor[0] = out.factor[1] = out.factor[2] = 1.0f;
            // For example, blend parameter 128 gives an alpha factor of about 0.502.
            out.factor[3] = float(in.blendParam0) / 255.0f;
        } else if (in.blendTexture == 1) {
            const int p = in.blendParam0, range = in.blendParam1;
            // At 255 everything gathered for the border draw is discarded.
            out.suppress = p == 255;
            out.hasFactor = 1;
            if (range <= 1) {
                out.mode = 0;  // the border decides alone; the kind stays the row's
                on = true;
                func = kGreaterEqual;
                // A border of 0 on a texture with alpha tests at 1, so fully transparent texels
                // are still dropped.
                ref = p == 0 && anyAlpha ? 1 : p;
                variant = 1;
                out.factor[2] = 1.0f;
            } else {
                // The border ramp: scale s and offset o, in integers as the ramp is defined.
                const int span = range <= 64 ? 1280 : range <= 128 ? 768 : 512;
                const int threshold = range <= 64 ? 1024 : range <= 128 ? 512 : 256;
                const int reach = range <= 64 ? 64 : range <= 128 ? 128 : 255;
                const int t = span - p * span / 255;
                out.factor[2] = range <= 64 ? 4.0f : range <= 128 ? 2.0f : 1.0f;
                // For example, at range 64: p = 0 gives t = 1280 and 64 / 255 ≈ 0.251; p = 255
                // gives t = 0 and -1.0; p = 128 gives t = 638 and -97 / 255 ≈ -0.380.
                out.factor[3] = t < threshold ? float(255 - t * 255 / threshold) / -255.0f
                                              : float((t - threshold) * reach / 256) / 255.0f;
            }
        } else if (given) {
            useGiven();
        } else if (row.enable) {
            on = true;
        }
        // Table 0 is untextured, 1 is one texture, and 2 + blendTexture is with a blend texture.
        out.table = 1 + (in.blendTexture >= 0 ? 1 + in.blendTexture : 0);
        // For example, variant 1, alphaIgnore 1, colour kept and kind 3 give 1 + 2 * (1 + 2 * 6) =
        // 27.
        out.index = variant + 2 * (alphaIgnore + 2 * ((in.colourIgnore ? 1 : 0) + 2 * row.kind));
    }
    // With the alpha test off, the comparison reads GREATER and the reference reads -1.
    out.alphaFunc = on ? func : kGreater;
    out.alphaRef = on ? ref : -1;
    return out;
}

}  // namespace MxLib
