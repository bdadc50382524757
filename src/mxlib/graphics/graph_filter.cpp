// The graph filter framework: public entries, the dispatcher with its clipping and parameter
// packing, the pass loop, the platform operations around it and the software read and
// write-back that every software pass uses.
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_filter_loop.h"

#include <algorithm>
#include <cstring>

#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_movie.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/image_load.h"

namespace MxLib {

namespace {

// Back ends indexed by graphics API type. Only the D3D9 and D3D11 slots are ever written
// (GfxFilterBackendSet) or read (GfxFilterBackendCurrent), so every other slot stays null.
const GFX_FILTER_BACKEND* g_filterBackends[3] = {};

// The size of a "Graph" or "ShadowMap" handle; the record of a graph (null for a shadow map).
bool FilterHandleSize(HANDLE_ID handle, int* width, int* height, GRAPH_RECORD** record) {
    // A graph record is tried first, so a handle is looked up as a shadow map only when it is no
    // graph. Callers tell the two apart by the record being null.
    if (GRAPH_RECORD* r = GraphRecordGet(handle, 0)) {
        *width = r->width;
        *height = r->height;
        *record = r;
        return true;
    }
    if (const SHADOWMAP_RECORD* s = ShadowMapRecordGet(handle, 0)) {
        *width = s->width;
        *height = s->height;
        *record = nullptr;
        return true;
    }
    return false;
}

// Rounds a requested down-scale divisor up to 1, 2, 4 or 8. For example, 0 or -3 give 1, 3 gives
// 4, and 5 or 100 give 8.
int ReduceDivisorOf(int value) {
    if (value <= 1) return 1;
    if (value == 2) return 2;
    if (value <= 4) return 4;
    return 8;
}

// Maps a 0-255 channel onto 0-1: 255 gives 1.0 and 128 gives about 0.502.
float ByteToUnit(int v) {
    return float(v) / 255.0f;
}

// A caller's 0-255 value as a percentage, in float: 128 is 50.196, and 1 still tints.
float Percent255(int v) {
    return float(v) * 100.0f / 255.0f;
}

// Reads the kind's parameters from the list (the divisor of kind 2 was read before).
int FilterParamsRead(GRAPH_FILTER_INFO* info, GRAPH_FILTER_PARAMS* p, int sourceWidth, int sourceHeight,
                     std::va_list* list) {
    // Among blends, only the RGBA mix kind (plain or premultiplied) takes extra arguments: its
    // four channel selectors. Every other blend reads nothing from the list.
    if (info->isBlend) {
        if (info->kind == kBlendRgbaMix || info->kind == kBlendRgbaMix + kBlendPmaFirst)
            for (int& s : p->mixSelect) s = va_arg(*list, int);
        return 0;
    }
    int kind = info->kind;
    // A premultiplied kind is moved back onto its plain kind. The premultiplied range starts with
    // bright clip and follows the plain order, so kFilterPmaFirst becomes kFilterBrightClip and
    // the next one becomes the kind after it. FilterPassRun repeats this mapping and the two must
    // stay in step.
    if (kind >= kFilterPmaFirst) kind -= kFilterPmaFirst - kFilterBrightClip;
    switch (kind) {
        case kFilterMono:
            p->monoCb = Percent255(va_arg(*list, int));
            p->monoCr = Percent255(va_arg(*list, int));
            break;
        case kFilterGauss:
            p->gaussWidth = va_arg(*list, int);
            // The strength comes in hundredths: 100 gives 1.0 and 250 gives 2.5.
            p->gaussStrength = float(va_arg(*list, int)) / 100.0f;
            break;
        case kFilterBrightClip: {
            p->clipCompare = va_arg(*list, int);
            p->clipValue = float(va_arg(*list, int));
            p->clipFill = va_arg(*list, int);
            // The fill colour and its alpha are read only when a fill is requested. With clipFill
            // zero, the caller passes neither, and clipFillColor stays zeroed.
            if (p->clipFill != 0) {
                const uint32_t color = va_arg(*list, uint32_t);
                const int alpha = va_arg(*list, int);
                int r = 0, g = 0, b = 0;
                // The screen-format colour is split into 0-255 channels, and each channel is then
                // scaled to 0-1, so an alpha of 255 becomes 1.0.
                ScreenColorToRgb(color, &r, &g, &b);
                FloatColorMake(&p->clipFillColor, ByteToUnit(r), ByteToUnit(g), ByteToUnit(b), ByteToUnit(alpha));
            }
            break;
        }
        case kFilterBrightnessScale:
            p->brightMin = va_arg(*list, int);
            p->brightMax = va_arg(*list, int);
            break;
        case kFilterHsb:
            p->hsbHueType = va_arg(*list, int);
            // The hue is kept as given. Saturation and brightness are scaled from 0-255 to a
            // percentage.
            p->hsbHue = float(va_arg(*list, int));
            p->hsbSaturation = Percent255(va_arg(*list, int));
            p->hsbBrightness = Percent255(va_arg(*list, int));
            break;
        case kFilterLevel:
            p->levelMin = float(va_arg(*list, int));
            p->levelMax = float(va_arg(*list, int));
            // Gamma also comes in hundredths, so 100 is a gamma of 1.0. The level bounds are taken
            // unscaled.
            p->levelGamma = float(va_arg(*list, int)) / 100.0f;
            p->levelAfterMin = float(va_arg(*list, int));
            p->levelAfterMax = float(va_arg(*list, int));
            break;
        case kFilterTwoColor: {
            p->twoColorThreshold = float(va_arg(*list, int));
            // Two colour-and-alpha pairs follow in the list, the low colour first and then the
            // high one.
            FLOAT_COLOR* colors[2] = {&p->twoColorLow, &p->twoColorHigh};
            for (FLOAT_COLOR* c : colors) {
                const uint32_t color = va_arg(*list, uint32_t);
                const int alpha = va_arg(*list, int);
                int r = 0, g = 0, b = 0;
                ScreenColorToRgb(color, &r, &g, &b);
                FloatColorMake(c, ByteToUnit(r), ByteToUnit(g), ByteToUnit(b), ByteToUnit(alpha));
            }
            break;
        }
        case kFilterGradientMap:
            p->gradientGraph = va_arg(*list, int);
            p->gradientReverse = va_arg(*list, int);
            break;
        case kFilterReplacement: {
            // Eight channel bytes are read as red, green, blue, alpha for the colour to replace,
            // then the same four for the new colour. Each is masked to its low byte and packed as
            // alpha, red, green, blue from the top byte down: 255, 0, 0, 255 packs to 0xFFFF0000.
            int v[8];
            for (int& x : v) x = va_arg(*list, int) & 0xFF;
            p->replaceFrom = uint32_t(v[3]) << 24 | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | uint32_t(v[2]);
            p->replaceTo = uint32_t(v[7]) << 24 | uint32_t(v[4]) << 16 | uint32_t(v[5]) << 8 | uint32_t(v[6]);
            break;
        }
        case kFilterYuvToRgbY:
        // The Y-only variants take no UV graph and mark it with -1.
        case kFilterYuvToRgbYRra: p->uvGraph = -1; break;
        case kFilterYuvToRgbYuv:
        case kFilterYuvToRgbYuvRra: {
            p->uvGraph = va_arg(*list, int);
            int uw = 0, uh = 0;
            // The UV graph must exist, and each of its sides must be the whole source side, half
            // of it or a quarter, measured on the full source graph rather than the clipped
            // rectangle. For a 640x480 source, 320x240 and 160x120 pass while 200x240 fails the
            // whole filter.
            if (GraphSizeGet(p->uvGraph, &uw, &uh) < 0) return -1;
            const int w = sourceWidth, h = sourceHeight;
            if ((uw != w && uw != w / 2 && uw != w / 4) || (uh != h && uh != h / 2 && uh != h / 4)) return -1;
            break;
        }
        case kFilterBicubic:
        case kFilterLanczos3:
            p->scaleWidth = va_arg(*list, int);
            p->scaleHeight = va_arg(*list, int);
            break;
        case kFilterSsao:
            p->ssaoDepthGraph = va_arg(*list, int);
            // Float arguments reach a variadic function promoted to double, so each of the SSAO
            // values and the mix are read as double. The mix graph is simply the depth graph.
            for (float& v : p->ssaoValues) v = float(va_arg(*list, double));
            p->ssaoColor = va_arg(*list, int);
            p->ssaoMix = float(va_arg(*list, double));
            p->ssaoMixGraph = p->ssaoDepthGraph;
            break;
        case kFilterFloatColorScale:
            // The colour scale factors are read as doubles for the same promotion reason.
            for (float& v : p->colorScale) v = float(va_arg(*list, double));
            break;
        // The remaining kinds, such as invert, down scale and the alpha conversions, read nothing
        // here. The down scale's divisor was already taken by the dispatcher.
        default: break;
    }
    return 0;
}

int FilterPassRun(GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS* p) {
    if (info->isBlend) {
        // The blend's premultiplied flag is derived from the kind. The modulo below maps the
        // premultiplied RGBA mix onto the plain one.
        const int pma = info->kind >= kBlendPmaFirst ? 1 : 0;
        if (info->kind % kBlendPmaFirst == kBlendRgbaMix)
            return FilterPass_RgbaMix(info, p->mixSelect[0], p->mixSelect[1], p->mixSelect[2], p->mixSelect[3], pma);
        return FilterPass_Blend(info, pma);
    }
    int kind = info->kind;
    int pma = 0;
    if (kind >= kFilterPmaFirst) {
        kind -= kFilterPmaFirst - kFilterBrightClip;
        pma = 1;
    }
    // The hardware-only kinds take their back end from FilterHardwarePass. When it or its hook is
    // absent, they return 0, so the filter counts as done with no pixel changed.
    const GFX_FILTER_BACKEND* hw = FilterHardwarePass();
    switch (kind) {
        case kFilterMono: return FilterPass_Mono(info, p->monoCb, p->monoCr);
        case kFilterGauss: return FilterPass_Gauss(info, p->gaussWidth, p->gaussStrength);
        case kFilterDownScale: return FilterPass_DownScale(info, info->reduceDivisor);
        case kFilterBrightClip:
            return FilterPass_BrightClip(info, p->clipCompare, p->clipValue, p->clipFill, &p->clipFillColor, pma);
        case kFilterBrightnessScale: return FilterPass_BrightnessScale(info, p->brightMin, p->brightMax, pma);
        case kFilterHsb: return FilterPass_Hsb(info, p->hsbHueType, p->hsbHue, p->hsbSaturation, p->hsbBrightness, pma);
        case kFilterInvert: return FilterPass_Invert(info, pma);
        case kFilterLevel:
            return FilterPass_Level(info, p->levelMin, p->levelMax, p->levelGamma, p->levelAfterMin, p->levelAfterMax,
                                    pma);
        case kFilterTwoColor:
            return FilterPass_TwoColor(info, p->twoColorThreshold, &p->twoColorLow, &p->twoColorHigh, pma);
        case kFilterGradientMap: return FilterPass_GradientMap(info, p->gradientGraph, p->gradientReverse, pma);
        case kFilterReplacement: return FilterPass_Replacement(info, p->replaceFrom, p->replaceTo, pma);
        case kFilterPremultipliedAlpha: return FilterPass_PremultipliedAlpha(info);
        case kFilterInterpolatedAlpha: return FilterPass_InterpolatedAlpha(info);
        case kFilterYuvToRgbY:
        case kFilterYuvToRgbYuv:
        case kFilterYuvToRgbYRra:
        case kFilterYuvToRgbYuvRra: return FilterPass_YuvToRgb(info, p->uvGraph);
        // Hardware-only kinds: the software renderer touches no pixel.
        case kFilterBicubic: return hw && hw->Bicubic ? hw->Bicubic(info, p->scaleWidth, p->scaleHeight) : 0;
        case kFilterLanczos3: return hw && hw->Lanczos3 ? hw->Lanczos3(info, p->scaleWidth, p->scaleHeight) : 0;
        case kFilterSsao:
            return hw && hw->Ssao
                       ? hw->Ssao(info, p->ssaoDepthGraph, p->ssaoValues, p->ssaoColor, p->ssaoMix, p->ssaoMixGraph)
                       : 0;
        case kFilterFloatColorScale: return hw && hw->FloatColorScale ? hw->FloatColorScale(info, p->colorScale) : 0;
        // A kind with no pass fails the pass, and the dispatcher then fails the filter.
        default: return -1;
    }
}

// A back end may choose the pass count and work target itself. Without one, the filter runs as a
// single pass, and a Gaussian filter, or a rectangle whose source origin differs from its
// destination origin, is marked to use a work target.
int GfxFilter_PassesBegin(GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS* params) {
    if (const GFX_FILTER_BACKEND* hw = GfxFilterBackendCurrent(); hw && hw->PassesBegin)
        return hw->PassesBegin(info, params);
    info->passCount = 1;
    info->useWorkTarget =
        (!info->isBlend && info->kind == kFilterGauss) || info->srcX1 != info->destX || info->srcY1 != info->destY;
    return 0;
}

int GfxFilter_PassTargetGet(GRAPH_FILTER_INFO* info, HANDLE_ID* currentSource, HANDLE_ID* target) {
    // Without a back end, the target stays the one the pass loop set, the destination, so software
    // passes write straight into it.
    if (const GFX_FILTER_BACKEND* hw = GfxFilterBackendCurrent(); hw && hw->PassTargetGet)
        return hw->PassTargetGet(info, currentSource, target);
    *target = info->passTarget;
    return 0;
}

int GfxFilter_ResultCopy(GRAPH_FILTER_INFO* info, HANDLE_ID lastTarget, int lastResult) {
    // Without a back end there is nothing to copy: software passes have already written their
    // result through FilterImagesPut.
    if (const GFX_FILTER_BACKEND* hw = GfxFilterBackendCurrent(); hw && hw->ResultCopy)
        return hw->ResultCopy(info, lastTarget, lastResult);
    return 0;
}

int GfxFilter_PassesEnd() {
    if (const GFX_FILTER_BACKEND* hw = GfxFilterBackendCurrent(); hw && hw->PassesEnd) return hw->PassesEnd();
    return 0;
}

}  // namespace

// Fills the source rectangle with transparent black through a temporary ARGB8 image, so the area
// an in-place down scale does not rewrite holds no old pixels. If the image cannot be created,
// nothing is cleared and no error is reported.
void FilterReduceSourceClear(const GRAPH_FILTER_INFO* info) {
    const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
    BASEIMAGE clear{};
    if (BaseImageCreateArgb8(w, h, &clear) != 0) return;
    BaseImageFill(&clear, 0, 0, 0, 0);
    BitmapOrImageToGraphBlt(&clear, nullptr, info->srcX1, info->srcY1, info->source);
    BaseImageRelease(&clear);
}

// The image part's premultiplication tables, read under the names the filters use.
const uint8_t (&AlphaMulTable)[256][256] = PremulMulTable;
const uint8_t (&AlphaDivTable)[256][256] = PremulDivTable;

// Only the D3D9 and D3D11 types register. Any other type is ignored, and passing null removes a
// registered back end.
void GfxFilterBackendSet(int apiType, const GFX_FILTER_BACKEND* backend) {
    if (apiType == kGraphicsApiD3D9 || apiType == kGraphicsApiD3D11) g_filterBackends[apiType] = backend;
}

// Works out how one pass reads and writes: whether the source's pieces must be gathered, which
// result slot to use, and the work size. From the second pass on, it also moves the source
// rectangle in info onto the destination origin.
GRAPH_FILTER_PASS_ROUTE GraphFilterPassRoute(GRAPH_FILTER_INFO* info, const GRAPH_RECORD* source,
                                             HANDLE_ID sourceHandle, const GRAPH_RECORD* destination) {
    GRAPH_FILTER_PASS_ROUTE route{false, -1, source->width, source->height};
    // A work graph is needed when the destination is the source itself, has no texture, or has a
    // texture that cannot be drawn into.
    const bool needsWork = destination && (info->destination == sourceHandle || !destination->orig ||
                                           !destination->orig->desc[kDescDrawable]);
    // With a work target, a pass "pings" when its index and the pass count have the same parity.
    // With three passes only pass 1 pings; with two, only pass 0. The last pass never does.
    const bool ping = info->useWorkTarget && (info->passIndex % 2) == (info->passCount % 2);
    const GRAPH_DRAW_PIECE& first = GraphDrawPiecesGet(source)[0];
    // Gathering is needed only on the first pass, when the source is split into several pieces or
    // its first piece does not start at the texture origin.
    route.gather = info->passIndex == 0 && (source->drawPieceCount > 1 || first.sourceX != 0 || first.sourceY != 0);
    // Later passes read the previous result, which sits at the destination origin with the same
    // size. For example, source (10,10)-(50,30) with destination (0,0) becomes (0,0)-(40,20).
    if (info->passIndex > 0) {
        const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
        info->srcX1 = info->destX, info->srcY1 = info->destY;
        info->srcX2 = info->destX + w, info->srcY2 = info->destY + h;
    }
    if (needsWork || ping) {
        // The work graph takes the first piece's texture size when the source needs no gathering
        // and the piece has a texture. Otherwise it keeps the graph's own size.
        if (!route.gather && first.origPiece) {
            route.workWidth = first.origPiece->textureWidth;
            route.workHeight = first.origPiece->textureHeight;
        }
        // Slot 1 is used only by a pass that needs a work graph and does not ping. A ping pass
        // uses slot 0.
        route.resultSlot = needsWork && !ping ? 1 : 0;
    }
    return route;
}

int GraphFilterResultCopy(const GRAPH_FILTER_INFO* info, HANDLE_ID result, int hasResult) {
    // A result written straight into the destination needs no copy.
    if (hasResult < 0 || result == info->destination) return 0;
    // The copied area shrinks by the down-scale divisor: a 640-pixel-wide rectangle with divisor 4
    // copies 160 pixels.
    const int w = (info->srcX2 - info->srcX1) / info->reduceDivisor;
    const int h = (info->srcY2 - info->srcY1) / info->reduceDivisor;
    // The w by h rectangle at (destX, destY) in the result is copied to the same place in the
    // destination.
    return DrawScreenToGraphCopyBase(result, 0, 0, info->destX, info->destY, info->destX + w, info->destY + h,
                                     info->destX, info->destY, info->destination);
}

const GFX_FILTER_BACKEND* GfxFilterBackendCurrent() {
    // Null for any other API type, and also null when no back end was registered for the current
    // one.
    if (GraphicsApiType != kGraphicsApiD3D9 && GraphicsApiType != kGraphicsApiD3D11) return nullptr;
    return g_filterBackends[GraphicsApiType];
}

void FilterSlotForget(HANDLE_ID& slot) {
    // A held handle first has its lost pointer set to null. The slot is -1 afterwards in every
    // case, so a second call does nothing more.
    if (slot >= 0) HandleLostPtrSet(slot, nullptr);
    slot = -1;
}

int FilterShaderHandlesReset() {
    // Drops the level filter's gamma graph and, when the back end has one, its shader cache. This
    // always reports success.
    LevelGammaGraphRelease();
    const GFX_FILTER_BACKEND* hw = GfxFilterBackendCurrent();
    if (hw && hw->ShaderCacheReset) hw->ShaderCacheReset();
    return 0;
}

const char* BlendShaderFileName(int kind) {
    // Plain blend kinds come first and their premultiplied forms follow in the same order. The two
    // null entries have no shader file, and neither does any kind outside 0..kBlendKindLast.
    static const char* const kNames[kBlendKindLast + 1] = {"BasBF_Normal.pso",
                                                           nullptr,
                                                           "BasBF_Multiple.pso",
                                                           "BasBF_Difference.pso",
                                                           "BasBF_Add.pso",
                                                           "BasBF_Screen.pso",
                                                           "BasBF_Overlay.pso",
                                                           "BasBF_Dodge.pso",
                                                           "BasBF_Burn.pso",
                                                           "BasBF_Darken.pso",
                                                           "BasBF_Lighten.pso",
                                                           "BasBF_SoftLight.pso",
                                                           "BasBF_HardLight.pso",
                                                           "BasBF_Exclusion.pso",
                                                           "BasBF_Normal_AlphaCh.pso",
                                                           "BasBF_Add_AlphaCh.pso",
                                                           "BasBF_Multiple_AOnly.pso",
                                                           "BasBF_Normal_PMA.pso",
                                                           nullptr,
                                                           "BasBF_Multiple_PMA.pso",
                                                           "BasBF_Difference_PMA.pso",
                                                           "BasBF_Add_PMA.pso",
                                                           "BasBF_Screen_PMA.pso",
                                                           "BasBF_Overlay_PMA.pso",
                                                           "BasBF_Dodge_PMA.pso",
                                                           "BasBF_Burn_PMA.pso",
                                                           "BasBF_Darken_PMA.pso",
                                                           "BasBF_Lighten_PMA.pso",
                                                           "BasBF_SoftLight_PMA.pso",
                                                           "BasBF_HardLight_PMA.pso",
                                                           "BasBF_Exclusion_PMA.pso",
                                                           "BasBF_Normal_AlphaCh_PMA.pso",
                                                           "BasBF_Add_AlphaCh_PMA.pso",
                                                           "BasBF_Multiple_AOnly_PMA.pso"};
    return kind >= 0 && kind <= kBlendKindLast ? kNames[kind] : nullptr;
}

int PixelShadersUsable() {
    const GFX_FILTER_BACKEND* hw = GfxFilterBackendCurrent();
    // Gives 1 only when hardware rendering is active, the state allows shaders, a back end exists,
    // and that back end either has no ShadersUsable hook or its hook agrees.
    return GraphicsStateGet().hardwareActive && GraphicsStateGet().shadersUsable && hw &&
                   (!hw->ShadersUsable || hw->ShadersUsable())
               ? 1
               : 0;
}

int GraphFilterDispatchV(int isBlend, HANDLE_ID source, HANDLE_ID blendGraph, HANDLE_ID destination, int blendRatio,
                         int kind, int srcX1, int srcY1, int srcX2, int srcY2, int blendX, int blendY,
                         int blendPosEnable, int blendX2, int blendY2, int blendSizeEnable, int destX, int destY,
                         std::va_list* list) {
    // info starts zeroed, so every field the code below does not set is 0, or null for the
    // records.
    GRAPH_FILTER_INFO info{};
    int srcW = 0, srcH = 0, destW = 0, destH = 0;
    // The source must be a graph or a shadow map. For a shadow map srcRecord stays null.
    if (!FilterHandleSize(source, &srcW, &srcH, &info.srcRecord)) return -1;
    // GraphMovieUpdate runs on the source record before any of its pixels is read.
    GraphMovieUpdate(info.srcRecord);
    // A destination of -2 is the main screen, whose size then bounds the clipping.
    if (destination == -2) {
        MainScreenSizeGet(&destW, &destH);
    } else if (!FilterHandleSize(destination, &destW, &destH, &info.destRecord)) {
        return -1;
    }
    // A multisampled draw screen holds what was drawn in its multisampled target: the back end
    // brings it into the texture that the passes read.
    if (const HANDLE_ID screen = DrawSettingsGet().drawScreen; GraphMultiSampleCheck(screen))
        info.screenRecord = GraphRecordGet(screen, 0);
    // A rectangle given empty or inverted is an error. One that only becomes empty through the
    // clipping below returns 0 instead.
    if (srcX2 <= srcX1 || srcY2 <= srcY1) return -1;
    if (isBlend) {
        info.blendRecord = GraphRecordGet(blendGraph, 0);
        // The unsigned compare rejects negative kinds as well, since -1 becomes a huge value. The
        // same holds for the filter check below.
        if (!info.blendRecord || uint32_t(kind) > uint32_t(kBlendKindLast)) return -1;
        GraphMovieUpdate(info.blendRecord);
    } else if (uint32_t(kind) > uint32_t(kFilterKindLast)) {
        return -1;
    }
    // The blend ratio is clamped to 0-255 and scaled: 300 gives 1.0 and 128 about 0.502.
    info.blendRatio = float(std::clamp(blendRatio, 0, 255)) / 255.0f;

    // A negative origin is clipped to 0, and the other origins shift by the same amount so the
    // source, blend and destination stay aligned. For example, srcX1 -5 with destX 10 gives srcX1
    // 0 and destX 15; destX -3 moves srcX1 right by 3.
    if (srcX1 < 0) destX -= srcX1, blendX -= srcX1, srcX1 = 0;
    if (srcY1 < 0) destY -= srcY1, blendY -= srcY1, srcY1 = 0;
    if (destX < 0) srcX1 -= destX, blendX -= destX, destX = 0;
    if (destY < 0) srcY1 -= destY, blendY -= destY, destY = 0;
    // Once clipped empty, nothing is filtered and the call still succeeds with 0.
    if (srcX2 <= srcX1 || srcY2 <= srcY1) return 0;
    srcX2 = std::min(srcX2, srcW);
    srcY2 = std::min(srcY2, srcH);
    if (srcX1 >= srcW || srcY1 >= srcH || srcX2 <= 0 || srcY2 <= 0 || destX >= destW || destY >= destH) return 0;
    int w = srcX2 - srcX1, h = srcY2 - srcY1;
    if (w <= 0 || h <= 0) return 0;

    GRAPH_FILTER_PARAMS params{};
    info.reduceDivisor = 1;
    // The down-scale divisor is the first variadic argument and must be taken before
    // FilterParamsRead reads the rest.
    if (!isBlend && kind == kFilterDownScale) {
        const int d = ReduceDivisorOf(va_arg(*list, int));
        info.reduceDivisor = d;
        info.reduceClear = 1;
        // The destination bounds the reduced size, not the source size. With w 640, d 4, destX 0
        // and destW 100, the result of 160 is too wide, so w becomes 400 and srcX2 becomes srcX1 +
        // 400.
        if (w / d + destX > destW) w = (destW - destX) * d, srcX2 = srcX1 + w;
        if (h / d + destY > destH) h = (destH - destY) * d, srcY2 = srcY1 + h;
    } else {
        if (w + destX > destW) w = destW - destX, srcX2 = srcX1 + w;
        if (h + destY > destH) h = destH - destY, srcY2 = srcY1 + h;
    }
    if (w <= 0 || h <= 0) return 0;

    info.isBlend = isBlend;
    info.kind = kind;
    info.source = source;
    info.destination = destination;
    info.blendGraph = isBlend ? blendGraph : -1;
    info.bilinearSampling = 1;
    info.resultBlendMode = 0;
    info.srcX1 = srcX1, info.srcY1 = srcY1, info.srcX2 = srcX2, info.srcY2 = srcY2;
    info.blendX = blendX, info.blendY = blendY;
    info.blendPosEnable = blendPosEnable, info.blendX2 = blendX2, info.blendY2 = blendY2;
    info.blendSizeEnable = blendSizeEnable;
    info.destX = destX, info.destY = destY;
    // Parameters are read after clipping, but checks such as the UV size use the full source size.
    // Bad parameters fail with -1 before any pass runs.
    if (FilterParamsRead(&info, &params, srcW, srcH, list) != 0) return -1;

    // Its result is not checked: a back end that sets no passCount leaves it 0, and the loop does
    // not run.
    GfxFilter_PassesBegin(&info, &params);
    // current is what the next pass reads. It starts as the source and becomes each pass's target,
    // so passes chain through the work graphs.
    HANDLE_ID current = source, target = -1;
    // The target of the last pass that ran, which its result belongs to: a query that fails
    // after it leaves its own target (-1, the draw screen to the copy) behind.
    HANDLE_ID lastTarget = -1;
    int lastResult = -1, pass = 0;
    for (; pass < info.passCount; ++pass) {
        info.passIndex = pass;
        info.passSource = source;
        info.passTarget = destination;
        // The back end may pick a different target and change current. A failure here ends the
        // loop early, and pass < passCount then fails the filter.
        if (GfxFilter_PassTargetGet(&info, &current, &target) != 0) break;
        // A pass target must be the screen (-2), a graph or a shadow map.
        if (target != -2 && !GraphRecordGet(target, 0) && !ShadowMapRecordGet(target, 0)) break;
        info.passSource = current;
        info.passTarget = target;
        lastResult = FilterPassRun(&info, &params);
        lastTarget = target;
        // A failed pass (an image that could not be allocated, a shader that could not be
        // made) fails the filter: the caller must not take the graph as filtered.
        if (lastResult < 0) break;
        // The in-place down scale into a work graph clears here; written straight into the
        // destination, the pass cleared between its read and its write.
        if (info.reduceClear && pass == 0 && source == destination && target != destination)
            FilterReduceSourceClear(&info);
        current = target;
    }
    GfxFilter_PassesEnd();
    // The loop overwrote passSource and passTarget, so they are set back to the caller's source
    // and destination before the result copy.
    info.passSource = source;
    info.passTarget = destination;
    // A result that never reached the destination fails the filter as a failed pass does.
    const int copied = GfxFilter_ResultCopy(&info, pass > 0 ? lastTarget : -1, pass > 0 ? lastResult : -1);
    // Success requires both that every pass ran and that the result copy did not fail.
    return pass == info.passCount && copied >= 0 ? 0 : -1;
}

int GraphFilterApply(HANDLE_ID graph, int kind, ...) {
    int w = 0, h = 0;
    // The graph is filtered in place over its whole size, with source and destination both at
    // origin 0.
    if (GraphSizeGet(graph, &w, &h) < 0 || graph < 0) return -1;
    std::va_list list;
    va_start(list, kind);
    const int result = GraphFilterDispatchV(0, graph, -1, graph, 0, kind, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, &list);
    va_end(list);
    return result;
}

// Same as GraphFilterApply, but the whole source is written into another graph, or the screen
// (-2), at position 0.
int GraphFilterToGraph(HANDLE_ID source, HANDLE_ID destination, int kind, ...) {
    int w = 0, h = 0;
    if (source < 0 || GraphSizeGet(source, &w, &h) < 0) return -1;
    std::va_list list;
    va_start(list, kind);
    const int result =
        GraphFilterDispatchV(0, source, -1, destination, 0, kind, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, &list);
    va_end(list);
    return result;
}

// No size check is made here: the dispatcher checks the handles and clips the rectangle against
// both graphs.
int GraphFilterRectToGraph(HANDLE_ID source, HANDLE_ID destination, int x1, int y1, int x2, int y2, int destX,
                           int destY, int kind, ...) {
    std::va_list list;
    va_start(list, kind);
    const int result = GraphFilterDispatchV(0, source, -1, destination, 0, kind, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0,
                                            destX, destY, &list);
    va_end(list);
    return result;
}

// The blend position is disabled, so the blend graph is read under the source rectangle.
int GraphBlendApply(HANDLE_ID graph, HANDLE_ID blendGraph, int ratio, int kind, ...) {
    int w = 0, h = 0;
    if (graph < 0 || GraphSizeGet(graph, &w, &h) < 0) return -1;
    std::va_list list;
    va_start(list, kind);
    const int result =
        GraphFilterDispatchV(1, graph, blendGraph, graph, ratio, kind, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, &list);
    va_end(list);
    return result;
}

int GraphBlendRectToGraph(HANDLE_ID source, HANDLE_ID blendGraph, HANDLE_ID destination, int ratio, int x1, int y1,
                          int x2, int y2, int blendX, int blendY, int destX, int destY, int kind, ...) {
    std::va_list list;
    va_start(list, kind);
    // The blend position is enabled, so blendX and blendY place the blend rectangle. A blend size
    // is never given.
    const int result = GraphFilterDispatchV(1, source, blendGraph, destination, ratio, kind, x1, y1, x2, y2, blendX,
                                            blendY, 1, 0, 0, 0, destX, destY, &list);
    va_end(list);
    return result;
}

// Copies a rectangle of a graph, or of the screen (-2), into a new ARGB8 image that the caller
// must release. A null rectangle means the whole graph.
int GraphRectToBaseImage(HANDLE_ID handle, BASEIMAGE* image, const MX_RECT* rect) {
    if (handle != -2 && !GraphRecordGet(handle, 0)) return -1;
    MX_RECT r{};
    if (rect) {
        r = *rect;
    } else {
        int w = 0, h = 0;
        if (GraphSizeGet(handle, &w, &h) < 0) return -1;
        r = {0, 0, w, h};
    }
    // An empty or inverted rectangle fails before any image is created.
    if (r.right <= r.left || r.bottom <= r.top) return -1;
    if (BaseImageCreateArgb8(r.right - r.left, r.bottom - r.top, image) != 0) return -1;
    const GRAPH_RECORD* graph = handle == -2 ? nullptr : GraphRecordGet(handle, 0);
    // The screen, a graph without a texture, or a non-hardware graph is read with a single lock of
    // the whole rectangle.
    if (!graph || !graph->orig || !GraphIsHardware(graph)) {
        BASEIMAGE locked{};
        if (DrawScreenLock(&r, &locked, handle, 0, 0, 1, 0) < 0) {
            // On a failed lock the new image is released, so on -1 the caller holds nothing.
            BaseImageRelease(image);
            return -1;
        }
        BaseImageBlt(0, 0, locked.width, locked.height, 0, 0, &locked, image);
        DrawScreenUnlock();
        return 0;
    }
    // A graph in several textures is read piece by piece: each lock reaches one texture.
    const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(graph);
    for (int i = 0; i < graph->drawPieceCount; ++i) {
        const GRAPH_DRAW_PIECE& p = pieces[i];
        // Each piece contributes its overlap with the rectangle, placed relative to the
        // rectangle's corner. For r (0,0)-(300,200) and a piece at x 256 that is 256 wide, the cut
        // is (256,0)-(300,200), written at x 256.
        const MX_RECT cut{std::max(r.left, p.destX), std::max(r.top, p.destY), std::min(r.right, p.destX + p.width),
                          std::min(r.bottom, p.destY + p.height)};
        if (cut.right <= cut.left || cut.bottom <= cut.top) continue;
        BASEIMAGE locked{};
        // The last lock argument selects piece i, so each lock reaches that piece's texture.
        if (DrawScreenLock(&cut, &locked, handle, 0, 0, 1, i) < 0) {
            BaseImageRelease(image);
            return -1;
        }
        BaseImageBlt(0, 0, locked.width, locked.height, cut.left - r.left, cut.top - r.top, &locked, image);
        DrawScreenUnlock();
    }
    return 0;
}

// Fills the source, blend and destination images for a software pass. A non-negative width and
// height override the size used for the destination image and imageWidth/imageHeight; the source
// image is still read at its rectangle.
int FilterImagesGet(GRAPH_FILTER_INFO* info, int freshDest, int width, int height, const MX_RECT* rect) {
    const MX_RECT source = rect ? *rect : MX_RECT{info->srcX1, info->srcY1, info->srcX2, info->srcY2};
    int w = source.right - source.left, h = source.bottom - source.top;
    if (width >= 0 && height >= 0) w = width, h = height;
    info->imageWidth = w;
    info->imageHeight = h;
    // Zeroing lets the failure path tell the images that were created, by their pixels, from the
    // ones that were not.
    std::memset(&info->srcImage, 0, sizeof info->srcImage);
    std::memset(&info->blendImage, 0, sizeof info->blendImage);
    std::memset(&info->destImage, 0, sizeof info->destImage);
    bool ok = GraphRectToBaseImage(info->passSource, &info->srcImage, &source) == 0;
    // A given blend position places the blend rectangle, as every back end places it; without one
    // the blend graph is read under the source rectangle.
    MX_RECT blend = source;
    if (info->blendPosEnable)
        blend = {info->blendX, info->blendY, info->blendX + (source.right - source.left),
                 info->blendY + (source.bottom - source.top)};
    if (ok && info->isBlend) ok = GraphRectToBaseImage(info->blendGraph, &info->blendImage, &blend) == 0;
    if (ok) {
        // A fresh destination starts as a new blank image. Otherwise the pass target's current
        // pixels at (destX, destY) are read.
        if (freshDest) {
            ok = BaseImageCreateArgb8(w, h, &info->destImage) == 0;
        } else {
            const MX_RECT d{info->destX, info->destY, info->destX + w, info->destY + h};
            ok = GraphRectToBaseImage(info->passTarget, &info->destImage, &d) == 0;
        }
    }
    if (ok) return 0;
    // On any failure every image created so far is released, leaving info without pixels.
    for (BASEIMAGE* image : {&info->srcImage, &info->blendImage, &info->destImage})
        if (image->pixels) BaseImageRelease(image);
    return -1;
}

// Ends a software pass: releases the source and blend images, writes the destination image to the
// pass target at (destX, destY), and releases it.
int FilterImagesPut(GRAPH_FILTER_INFO* info) {
    if (info->srcImage.pixels) BaseImageRelease(&info->srcImage);
    if (info->blendImage.pixels) BaseImageRelease(&info->blendImage);
    // With no destination image there is nothing to write, and the call still returns 0.
    if (!info->destImage.pixels) return 0;
    if (info->passTarget == -2) {
        // Written straight into the screen's pixels: the software renderer has no blend mode
        // that copies colour and alpha unchanged, so a drawn image would not arrive.
        const MX_RECT r{info->destX, info->destY, info->destX + info->imageWidth, info->destY + info->imageHeight};
        BASEIMAGE locked{};
        // If the lock fails nothing is written, and the call still returns 0.
        if (DrawScreenLock(&r, &locked, -2, 0, 0, 0, 0) == 0) {
            BaseImageBlt(0, 0, info->imageWidth, info->imageHeight, 0, 0, &info->destImage, &locked);
            DrawScreenUnlock();
        }
    } else {
        const MX_RECT r{0, 0, info->imageWidth, info->imageHeight};
        // A graph target takes the destination image through ImageToGraphBlt at (destX, destY).
        ImageToGraphBlt(&r, info->destX, info->destY, info->passTarget, &info->destImage, nullptr, 0, 0, 0, nullptr);
    }
    BaseImageRelease(&info->destImage);
    return 0;
}

}  // namespace MxLib
