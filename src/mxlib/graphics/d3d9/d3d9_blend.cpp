// The blend table, the texture-stage programs and the full rebuild of the blend record.
#include "mxlib/graphics/d3d9/d3d9_blend.h"

#include <array>

#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/draw_settings.h"

namespace MxLib {

// The front end lets no other mode through to the table.
static_assert(kD3D9BlendModeCount == kBlendModeCount);

// Rows are indexed by the effective blend mode, 0 to 37. Each row holds, in the header's field
// order: colour and alpha source factor, destination factor and operation; the stage-program kind;
// the blend and separate-alpha flags; an unused column; and the flag that turns the alpha test on
// while blending. BlendInfoBuild copies a row's -1 factors into the record unchanged.
const D3D9BlendModeRow D3D9BlendModeTable[kD3D9BlendModeCount] = {
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 0, 1}, {5, 6, 1, 5, 6, 1, 0, 1, 0, 1, 1},     {5, 2, 1, 5, 2, 1, 0, 1, 0, 0, 1},
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 0, 1},    {1, 3, 1, 1, 5, 1, 0, 1, 0, 0, 0},     {5, 2, 1, 5, 2, 1, 0, 1, 0, 0, 1},
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 0, 1}, {-1, -1, 1, -1, -1, 1, 0, 0, 0, 0, 1}, {1, 2, 1, 1, 2, 1, 0, 1, 0, 0, 0},
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 0, 0},    {5, 6, 1, 5, 6, 1, 2, 1, 0, 1, 1},     {1, 3, 1, 1, 5, 1, 1, 1, 0, 0, 1},
    {5, 6, 1, 5, 6, 1, 3, 1, 0, 1, 1},     {5, 2, 1, 5, 2, 1, 3, 1, 0, 0, 1},     {2, 1, 1, 2, 1, 1, 0, 1, 0, 0, 0},
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0, 0},     {5, 2, 3, 5, 2, 3, 0, 1, 0, 0, 1},     {2, 6, 1, 2, 6, 1, 4, 1, 0, 0, 1},
    {2, 2, 1, 2, 2, 1, 4, 1, 0, 0, 1},     {2, 2, 3, 2, 2, 3, 4, 1, 0, 0, 1},     {2, 6, 1, 2, 6, 1, 5, 1, 0, 0, 1},
    {2, 6, 1, 2, 6, 1, 6, 1, 0, 0, 1},     {2, 2, 1, 2, 2, 1, 6, 1, 0, 0, 1},     {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0},
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0, 0},     {2, 2, 1, 1, 2, 1, 0, 1, 0, 0, 0},     {9, 6, 1, 1, 2, 1, 0, 1, 1, 0, 0},
    {1, 4, 1, 1, 6, 1, 0, 1, 1, 0, 0},     {5, 6, 1, 2, 6, 1, 0, 1, 1, 0, 0},     {5, 2, 1, 2, 2, 1, 0, 1, 1, 0, 0},
    {9, 6, 1, 6, 6, 1, 0, 1, 1, 0, 0},     {2, 4, 1, 4, 4, 1, 0, 1, 1, 0, 0},     {5, 6, 1, 5, 6, 1, 0, 1, 0, 1, 0},
    {1, 2, 1, 2, 1, 1, 0, 1, 1, 0, 0},     {1, 2, 1, 8, 1, 1, 0, 1, 1, 0, 0},     {1, 2, 1, 1, 5, 1, 0, 1, 1, 0, 0},
    {1, 5, 1, 8, 1, 1, 0, 1, 1, 0, 0},     {1, 5, 1, 1, 5, 1, 0, 1, 1, 0, 0},
};

// Turns the custom blend codes 0-10 of mode 32 into device factor values. It is read only through
// the lambda in BlendInfoBuild, which gives -1 for any code outside 0-10.
const int D3D9CustomBlendFactorTable[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};

namespace {

// Arguments and operations of the programs.
constexpr int16_t D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, T = D3DTA_TEXTURE, TF = D3DTA_TFACTOR, SP = D3DTA_SPECULAR;
// Diffuse with its alpha copied into every channel. The premultiplied kinds (4 and up) multiply
// colour by it, which scales the colour by the vertex alpha.
constexpr int16_t Da = D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE;
// Fills an argument slot that the operation does not read; it reaches the stage record as -1.
constexpr int16_t kNo = -1;

// One stage operation with its two arguments, used for colour and alpha alike.
struct Op {
    int16_t op, a1, a2;
};
// Sel1 puts its argument in the slot that SELECTARG1 reads and kNo in the other slot; Sel2 does
// the mirror of this.
constexpr Op Sel1(int16_t a) {
    return {D3DTOP_SELECTARG1, a, kNo};
}
constexpr Op Sel2(int16_t a) {
    return {D3DTOP_SELECTARG2, kNo, a};
}
constexpr Op Mod(int16_t a, int16_t b) {
    return {D3DTOP_MODULATE, a, b};
}
constexpr Op Mod4(int16_t a, int16_t b) {
    return {D3DTOP_MODULATE4X, a, b};
}
constexpr Op Add(int16_t a, int16_t b) {
    return {D3DTOP_ADD, a, b};
}
constexpr Op Sub(int16_t a, int16_t b) {
    return {D3DTOP_SUBTRACT, a, b};
}

// Appends stages to a program at compile time, one stage per Stage call. stageCount is not checked
// against kD3D9StageMax, so each program must stay within 16 stages. The longest that Program
// builds has six: the quad type-0 graph with the premultiply stage.
struct Builder {
    D3D9StageProgram p{};
    constexpr void Stage(Op colour, Op alpha, int texCoord = 0) {
        D3D9TextureStageInfo& s = p.stages[p.stageCount++];
        s.texCoordIndex = texCoord;
        // Zero makes every stage write the current register, which the next stage then reads as C.
        s.resultTemp = 0;
        s.colorOp = colour.op, s.colorArg1 = colour.a1, s.colorArg2 = colour.a2;
        s.alphaOp = alpha.op, s.alphaArg1 = alpha.a1, s.alphaArg2 = alpha.a2;
    }
    // Gives colour and alpha the same operation.
    constexpr void Both(Op op, int texCoord = 0) { Stage(op, op, texCoord); }
};

// Builds one entry of the 336, with the parameters the header lists. Kinds 2 and 5 complement the
// texture and current arguments, kinds 4-6 premultiply by diffuse alpha, and kinds 3 and 6
// modulate by four. Textures are not set here; BlendInfoBuild puts them on the stages that read T.
constexpr D3D9StageProgram Program(int kind, int g, int c, int a, int t) {
    Builder b;
    const bool complemented = kind == 2 || kind == 5;
    const int16_t Tk = complemented ? int16_t(T | D3DTA_COMPLEMENT) : T;
    const int16_t Ck = complemented ? int16_t(C | D3DTA_COMPLEMENT) : C;
    const bool premultiplied = kind >= 4;
    const bool quad = kind == 3 || kind == 6;
    // The extra stage of the premultiplied kinds: it multiplies the result colour by diffuse alpha
    // and passes alpha through.
    const Op pStageColour = Mod(C, Da), pStageAlpha = Sel1(C);
    // The draw colour of the no-graph and border programs.
    const Op drawColour = quad ? Mod4(T, D) : c ? Mod(Tk, D) : premultiplied && a ? Mod(Tk, Da) : Sel1(Tk);
    // True when the premultiply must be a stage of its own. For kind 4, c=1 and a=1 give true,
    // because drawColour has already used D for the colour; c=0 and a=1 give false, because
    // drawColour already holds Da.
    const bool q = premultiplied && a && (c || kind == 6);
    // Kind 1 has programs only without a blend graph; its other entries stay empty, with
    // stageCount 0.
    if (kind == 1 && g != 0) return b.p;
    switch (g) {
        case 0:
            // Alpha without texture alpha (t=0) is the diffuse alpha. Otherwise it is the texel
            // alpha, multiplied by diffuse alpha only when a is set.
            b.Stage(drawColour, t == 0 ? Sel2(D) : a ? Mod(T, D) : Sel1(T));
            if (q) b.Stage(pStageColour, pStageAlpha);
            // Kind 1 adds a stage that blends current with the texture factor by current alpha.
            if (kind == 1) b.Stage({D3DTOP_BLENDCURRENTALPHA, C, TF}, Sel1(C), 1);
            break;
        case 1:
            // With the blend texture at stage 0 and the draw texture at stages 1 and 3 (as
            // BlendInfoBuild assigns them), this computes (blend - draw) * factor + draw. With
            // factor alpha 255 the result is the blend texel; with 0 it is the draw texel.
            if (quad) {
                b.Both(Sel1(T), 1);
                b.Both(Sub(C, T));
                b.Both(Mod(C, TF));
                b.Both(Add(C, T));
                b.Stage(Mod4(C, D), Mod(C, D));
                if (kind == 6 && a) b.Stage(pStageColour, pStageAlpha);
            } else {
                b.Both(Sel1(T));
                // BLENDFACTORALPHA gives C * f + T * (1 - f), where f is the factor alpha that
                // BlendInfoBuild sets from blendValue. With f = 1 the blend texel from stage 0 is
                // kept in full.
                b.Both({D3DTOP_BLENDFACTORALPHA, C, T}, 1);
                // Diffuse is applied in a third stage only when it changes something. So type 0
                // has two or three stages before any premultiply stage, and BlendInfoBuild tests
                // stageCount == 3 against this.
                if (complemented || c || a) b.Stage(premultiplied && a && !c ? Mod(Ck, Da) : Mod(Ck, D), Mod(C, D));
                if (premultiplied && a && c) b.Stage(pStageColour, pStageAlpha);
            }
            break;
        // Border graph: stage 0 keeps the diffuse colour and puts the blend texel's alpha,
        // combined with the factor, into alpha. BlendInfoBuild later rewrites this alpha operation
        // to ADD or SUBTRACT.
        case 2: {
            const bool plain = (kind == 0 || kind == 4) && !c && !a && !t;
            b.Stage(Sel2(D), plain ? Mod(T, TF) : Add(T, TF));
            const Op last = q ? Mod(C, Da) : Sel1(C);
            if (t == 0) {
                b.Stage(drawColour, Mod(C, D), 1);
                if (q) b.Stage(pStageColour, pStageAlpha);
            } else if (t == 1) {
                b.Stage(Sel1(C), Mod(SP, C), 1);
                b.Stage(drawColour, Mod(T, C), 1);
                if (a) b.Stage(last, Mod(D, C));
            } else {
                b.Stage(drawColour, Mod(T, C), 1);
                if (a) b.Stage(last, Mod(D, C), 1);
            }
            break;
        }
        // Blend graph type 2: the blend texture's alpha multiplies current alpha at the stage
        // after the draw texture. Diffuse is applied only when c or a is set, except in the
        // complemented kinds, where it is always applied.
        default:
            if (kind == 0 || kind == 4) {
                b.Stage(kind == 4 && a ? Mod(T, Da) : Sel1(T), Sel1(T), 1);
                b.Stage(Sel1(C), Mod(C, T));
                if (c || a) b.Both(Mod(C, D));
            } else if (complemented) {
                b.Both(Sel1(T));
                b.Stage(Sel1(C), Mod(C, T), 1);
                b.Stage(Mod(Ck, D), Mod(C, D));
                if (kind == 5 && a) b.Stage(pStageColour, pStageAlpha);
            } else {
                b.Both(Sel1(T));
                if (!c && !a) {
                    // Without diffuse colour and alpha, the four-times modulate shares the stage
                    // that reads the blend texture.
                    b.Stage(Mod4(C, D), Mod(C, T), 1);
                } else {
                    b.Stage(Sel1(C), Mod(C, T), 1);
                    b.Stage(Mod4(C, D), Mod(C, D));
                    if (kind == 6 && a) b.Stage(pStageColour, pStageAlpha);
                }
            }
            break;
    }
    return b.p;
}

using ProgramTable = std::array<D3D9StageProgram, 336>;
// Fills the table in the same nested order that D3D9Gfx_StageProgramGet indexes: 7 kinds × 4
// graphs × 2 × 2 × 3 textures = 336.
constexpr ProgramTable AllPrograms() {
    ProgramTable table{};
    int i = 0;
    for (int kind = 0; kind < 7; ++kind)
        for (int g = 0; g < 4; ++g)
            for (int c = 0; c < 2; ++c)
                for (int a = 0; a < 2; ++a)
                    for (int t = 0; t < 3; ++t) table[size_t(i++)] = Program(kind, g, c, a, t);
    return table;
}
// Evaluated at compile time, so no program is built at run time.
constexpr ProgramTable kPrograms = AllPrograms();

constexpr D3D9StageProgram UntexturedSubtract() {
    Builder b;
    b.Stage(Sel1(D), Sel2(D));
    return b.p;
}

// The one-stage untextured programs by kind (kinds 3 and 6 read the white graph's texture).
constexpr Op kUntexturedColour[7] = {
    {D3DTOP_SELECTARG2, D, D},
    {D3DTOP_BLENDDIFFUSEALPHA, D, TF},
    Sel1(int16_t(D | D3DTA_COMPLEMENT)),
    Mod4(D, T),
    Mod(D, Da),
    Mod(int16_t(D | D3DTA_COMPLEMENT), Da),
    Mod4(D, T),
};

// Zeroing first leaves the texture null and resultTemp 0. Both operations are then set to DISABLE,
// which ends the stage chain.
void DisabledStage(D3D9TextureStageInfo* s) {
    *s = D3D9TextureStageInfo{};
    s->texCoordIndex = 0;
    s->colorOp = s->alphaOp = D3DTOP_DISABLE;
    s->colorArg1 = s->colorArg2 = s->alphaArg1 = s->alphaArg2 = D3DTA_DIFFUSE;
}

// The stage after the program is sent too: it ends the stages, where the table's zeros would be
// no operation a device knows.
void StagesCopy(const D3D9StageProgram& program, D3D9BlendInfo* out) {
    out->stageCount = program.stageCount;
    // All 16 stages are copied, including the zeroed entries past stageCount; the stage right
    // after the program is then overwritten.
    for (int i = 0; i < kD3D9StageMax; ++i) out->stages[i] = program.stages[i];
    // A program of exactly 16 stages gets no terminating stage.
    if (program.stageCount < kD3D9StageMax) DisabledStage(&out->stages[program.stageCount]);
}

// With the draw texture's colour to be ignored: TEXTURE as the first colour argument of the
// stage reading the draw texture becomes what the caller names.
void ColourIgnoreSwap(D3D9TextureStageInfo* s, int16_t plain, int16_t complemented) {
    if (s->colorArg1 == T) s->colorArg1 = plain;
    if (s->colorArg1 == (T | D3DTA_COMPLEMENT)) s->colorArg1 = complemented;
}

}  // namespace

const D3D9StageProgram D3D9UntexturedSubtractProgram = UntexturedSubtract();

// Callers must keep each argument within its range, because the index is not checked. Example:
// kind 4, g 1, c 1, a 0, t 2 gives ((17 * 2 + 1) * 2 + 0) * 3 + 2 = 212.
const D3D9StageProgram& D3D9Gfx_StageProgramGet(int kind, int g, int c, int a, int t) {
    return kPrograms[size_t((((kind * 4 + g) * 2 + c) * 2 + a) * 3 + t)];
}

// The row to use: mode 0 may become 14 or 1 and mode 3 may become 16; any other mode is returned
// unchanged.
int D3D9Gfx_EffectiveBlendMode(const D3D9BlendInput& in) {
    int mode = in.blendMode;
    if (mode == 0) {
        // A target with alpha makes "no blending" the plain copy of row 14; a texture with alpha
        // then still makes it alpha blending, so its clear texels do not punch holes. A draw that
        // asks for mode 14 itself keeps it.
        if (in.targetHasAlpha) mode = 14;
        // Mode 1 wins over 14 in three cases: texture alpha without a blend graph, blend graph
        // type 0 or 2 with an alpha-test graph or texture alpha, and any type 1 graph.
        if (in.drawTexture && ((!in.blendTexture && in.textureAlpha) ||
                               (in.blendTexture && (in.blendGraphType == 0 || in.blendGraphType == 2) &&
                                (in.alphaTestGraph || in.textureAlpha)) ||
                               (in.blendTexture && in.blendGraphType == 1)))
            mode = 1;
    }
    if (mode == 3 && in.blendOpSupported) mode = 16;
    return mode;
}

// Starts from a zeroed record, so any field not set below is 0 and every stage texture is null
// until assigned. The steps are: blend factors from the row, then one of three paths (untextured,
// textured without a blend graph, or textured with a blend graph).
void D3D9Gfx_BlendInfoBuild(const D3D9BlendInput& in, D3D9BlendInfo* out, int* skip) {
    *out = D3D9BlendInfo{};
    const int mode = D3D9Gfx_EffectiveBlendMode(in);
    const D3D9BlendModeRow& row = D3D9BlendModeTable[mode];
    out->srcBlend = row.src, out->destBlend = row.dest, out->blendOp = row.op;
    out->srcBlendAlpha = row.srcAlpha, out->destBlendAlpha = row.destAlpha, out->blendOpAlpha = row.opAlpha;
    out->alphaBlendEnable = row.blend;
    out->separateAlphaEnable = row.separate;
    // Mode 32 takes factors and operations from the draw settings. Each operation code is raised
    // by one, so a custom operation 0 becomes blendOp 1.
    if (mode == 32) {
        const int* u = in.custom;
        const auto factor = [](int code) { return code >= 0 && code < 11 ? D3D9CustomBlendFactorTable[code] : -1; };
        out->srcBlend = factor(u[0]), out->destBlend = factor(u[1]), out->blendOp = u[2] + 1;
        out->srcBlendAlpha = factor(u[3]), out->destBlendAlpha = factor(u[4]), out->blendOpAlpha = u[5] + 1;
        out->alphaBlendEnable = in.customEnable;
    }
    // Opaque white, which the type 0 and type 1 blend graphs replace.
    out->textureFactor = 0xFFFFFFFFu;
    out->alphaTestEnable = -1, out->alphaRef = -1, out->alphaFunc = -1;  // kept unless decided below
    const int kind = row.kind;
    // c and a become 0 or 1 so that they can index the program table.
    const int c = in.useDiffuseColor ? 1 : 0, a = in.useDiffuseAlpha ? 1 : 0;
    *skip = in.drawTexture && in.blendTexture && in.blendGraphType == 1 && in.borderParam == 255;

    if (!in.drawTexture) {
        if (mode == 3) {
            StagesCopy(D3D9UntexturedSubtractProgram, out);
        } else {
            out->stageCount = 1;
            D3D9TextureStageInfo& s = out->stages[0];
            // The row's kind picks the single untextured stage. Alpha always takes the diffuse
            // alpha.
            const Op colour = kUntexturedColour[kind];
            s.texCoordIndex = 0;
            s.colorOp = colour.op, s.colorArg1 = colour.a1, s.colorArg2 = colour.a2;
            s.alphaOp = D3DTOP_SELECTARG2, s.alphaArg1 = kNo, s.alphaArg2 = D;
            // Kinds 3 and 6 read T even without a draw texture, so they get the white graph's
            // texture.
            if (kind == 3 || kind == 6) s.texture = in.whiteTexture;
            if (kind == 6) {
                out->stageCount = 2;
                D3D9TextureStageInfo& p = out->stages[1];
                p.texCoordIndex = 0;
                p.colorOp = D3DTOP_MODULATE, p.colorArg1 = C, p.colorArg2 = Da;
                p.alphaOp = D3DTOP_SELECTARG1, p.alphaArg1 = C, p.alphaArg2 = kNo;
            }
        }
        out->alphaTestEnable = 0;
        // Ends the chain after the one or two untextured stages.
        DisabledStage(&out->stages[out->stageCount]);
        return;
    }

    // Texture alpha is preferred over an alpha-test graph when both are set.
    int t = in.textureAlpha ? 1 : in.alphaTestGraph ? 2 : 0;
    if (!in.blendTexture) {
        // An opaque texture with Z enabled uses the t=2 program.
        if (!in.textureAlpha && !in.alphaTestGraph && in.zEnabled) t = 2;
        StagesCopy(D3D9Gfx_StageProgramGet(kind, 0, c, a, t), out);
        // The texture factor stays 0xFFFFFFFF on this path, so the stage reads white where it
        // would read the texel colour, and only the texel alpha remains.
        if (in.textureColorIgnore) ColourIgnoreSwap(&out->stages[0], TF, int16_t(TF | D3DTA_COMPLEMENT));
        if (in.alphaTestGraph) {
            // An alpha-test graph passes only texels whose alpha is above 16.
            out->alphaTestEnable = 1, out->alphaRef = 16, out->alphaFunc = D3DCMP_GREATER;
        } else if (row.blend && row.alphaTest) {
            out->alphaTestEnable = 1, out->alphaRef = 0, out->alphaFunc = D3DCMP_GREATER;
        } else {
            out->alphaTestEnable = 0;
        }
        // Only stage 0 samples a texture on this path.
        out->stages[0].texture = in.drawTexture;
        return;
    }

    // Blend graph type 0-2 selects program g 1-3.
    StagesCopy(D3D9Gfx_StageProgramGet(kind, in.blendGraphType + 1, c, a, t), out);
    D3D9TextureStageInfo* s = out->stages;
    switch (in.blendGraphType) {
        case 0:
            out->alphaTestEnable = in.alphaTestGraph || row.blend || in.textureAlpha;
            if (out->alphaTestEnable) out->alphaRef = 0, out->alphaFunc = D3DCMP_GREATER;
            // The factor's alpha is the blend ratio, with white colour. Example: blendValue 128
            // gives 0x80FFFFFF.
            out->textureFactor = uint32_t(in.blendValue & 0xFF) << 24 | 0xFFFFFFu;
            s[0].texture = in.blendTexture;
            // These are the stages of the type 0 programs that read T as the draw texture.
            s[1].texture = s[3].texture = in.drawTexture;
            // The texel colour is dropped: stage 0 takes diffuse and later stages pass current on,
            // so only the alpha still comes from the textures.
            if (in.textureColorIgnore) {
                s[0].colorOp = D3DTOP_SELECTARG1, s[0].colorArg1 = D, s[0].colorArg2 = kNo;
                s[1].colorOp = D3DTOP_SELECTARG1, s[1].colorArg1 = C, s[1].colorArg2 = kNo;
                if (out->stageCount == 3) s[2].colorOp = D3DTOP_SELECTARG1, s[2].colorArg1 = C, s[2].colorArg2 = kNo;
            }
            break;
        case 1: {
            s[0].texture = in.blendTexture;
            const int drawStage = in.textureAlpha ? 2 : 1;
            s[drawStage].texture = in.drawTexture;
            const int p = in.borderParam;
            // Ranges of 0 or 1 give a hard edge by alpha test, with blending off.
            if (in.borderRange <= 1) {
                // The alpha test compares the blend value itself: the program of an opaque plain
                // draw multiplies it by the factor's alpha, which is 0 here, and would pass nothing.
                s[0].alphaOp = D3DTOP_ADD;
                out->alphaTestEnable = 1;
                // With a reference of 0, GREATEREQUAL would pass every texel. Raising the
                // reference to 1 still rejects texels whose alpha is 0 when the texture has alpha
                // or an alpha-test graph.
                out->alphaRef = p == 0 && (in.textureAlpha || in.alphaTestGraph) ? 1 : p;
                out->alphaFunc = D3DCMP_GREATEREQUAL;
                out->alphaBlendEnable = 0;
                out->textureFactor = 0x00FFFFFFu;
            } else {
                out->alphaTestEnable = 0;
                out->alphaBlendEnable = 1;
                // Each range band, up to 64, up to 128 or above, has its own span, threshold and
                // scale, and the stage 1 multiplier (4x, 2x or 1x) must match the band.
                const int whole = in.borderRange <= 64 ? 1280 : in.borderRange <= 128 ? 768 : 512;
                const int threshold = in.borderRange <= 64 ? 1024 : in.borderRange <= 128 ? 512 : 256;
                const int scale = in.borderRange <= 64 ? 64 : in.borderRange <= 128 ? 128 : 255;
                s[1].alphaOp = in.borderRange <= 64    ? D3DTOP_MODULATE4X
                               : in.borderRange <= 128 ? D3DTOP_MODULATE2X
                                                       : D3DTOP_MODULATE;
                // Example: range 64 and p 128 give k = 642 and rest = 638, which is below 1024. So
                // SUBTRACT is used with factorAlpha 255 - 158 = 97. Example: range 200 and p 0
                // give rest 512, so ADD is used with (512 - 256) * 255 / 256 = 255.
                const int k = p * whole / 255, rest = whole - k;
                int factorAlpha;
                if (rest < threshold) {
                    s[0].alphaOp = D3DTOP_SUBTRACT;
                    factorAlpha = 255 - rest * 255 / threshold;
                } else {
                    s[0].alphaOp = D3DTOP_ADD;
                    factorAlpha = (rest - threshold) * scale / 256;
                }
                // factorAlpha goes into the top byte and the colour stays white.
                out->textureFactor = uint32_t(factorAlpha & 0xFF) << 24 | 0xFFFFFFu;
            }
            if (in.textureColorIgnore) {
                D3D9TextureStageInfo& d = s[drawStage];
                // At the draw stage a select reads current (or its complement) instead of T. A
                // modulate whose first argument is T instead passes its second argument through.
                if (d.colorOp == D3DTOP_SELECTARG1) {
                    ColourIgnoreSwap(&d, C, int16_t(C | D3DTA_COMPLEMENT));
                } else if (d.colorArg1 == T && (d.colorOp == D3DTOP_MODULATE || d.colorOp == D3DTOP_MODULATE2X ||
                                                d.colorOp == D3DTOP_MODULATE4X)) {
                    d.colorOp = D3DTOP_SELECTARG2;
                }
            }
            break;
        }
        default:
            // Type 2 turns the alpha test on whenever the row blends.
            out->alphaTestEnable = row.blend;
            if (out->alphaTestEnable) out->alphaRef = 0, out->alphaFunc = D3DCMP_GREATER;
            s[0].texture = in.drawTexture;
            s[1].texture = in.blendTexture;
            // Stage 0 then reads diffuse as its first colour argument in place of the draw texel.
            if (in.textureColorIgnore) s[0].colorArg1 = D;
            break;
    }
}

// Reads back what BlendInfoBuild set for the border graph. Example: MODULATE4X, SUBTRACT and
// factor 97 give {4, -97/255 ≈ -0.38, 0, 0}.
void D3D9Gfx_BorderTermsGet(const D3D9BlendInfo& record, float out[4]) {
    const int scaleOp = record.stages[1].alphaOp;
    out[0] = scaleOp == D3DTOP_MODULATE4X ? 4.0f : scaleOp == D3DTOP_MODULATE2X ? 2.0f : 1.0f;
    const float factor = float(record.textureFactor >> 24) / 255.0f;
    out[1] = record.stages[0].alphaOp == D3DTOP_SUBTRACT ? -factor : factor;
    out[2] = out[3] = 0.0f;
}

}  // namespace MxLib
