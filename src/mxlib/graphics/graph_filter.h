#pragma once
// Graph filters and graph blends: the public entries, the dispatcher that checks, clips and
// packs the kind's parameters and runs the passes, the software read and write-back, and the
// pass function of every kind. The software passes work on ARGB8 copies of the pixels; with
// usable pixel shaders each pass goes to the hardware back end's filter bodies instead.
#include <cstdarg>
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/soft/rect_clip.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

struct GRAPH_RECORD;

enum FILTER_KIND : int {
    kFilterMono = 0,
    kFilterGauss = 1,
    kFilterDownScale = 2,
    kFilterBrightClip = 3,
    kFilterBrightnessScale = 4,
    kFilterHsb = 5,
    kFilterInvert = 6,
    kFilterLevel = 7,
    kFilterTwoColor = 8,
    kFilterGradientMap = 9,
    kFilterReplacement = 10,
    kFilterPremultipliedAlpha = 11,
    kFilterInterpolatedAlpha = 12,
    kFilterYuvToRgbY = 13,
    kFilterYuvToRgbYuv = 14,
    kFilterYuvToRgbYRra = 15,
    kFilterYuvToRgbYuvRra = 16,
    kFilterBicubic = 17,
    kFilterLanczos3 = 18,
    kFilterSsao = 19,
    kFilterFloatColorScale = 20,
    // 21-28: kinds 3-10 on premultiplied-alpha images.
    kFilterPmaFirst = 21,
    kFilterKindLast = 28,
};

enum BLEND_KIND : int {
    kBlendNormal = 0,
    kBlendRgbaMix = 1,
    kBlendMultiply = 2,
    kBlendDifference = 3,
    kBlendAdd = 4,
    kBlendScreen = 5,
    kBlendOverlay = 6,
    kBlendDodge = 7,
    kBlendBurn = 8,
    kBlendDarken = 9,
    kBlendLighten = 10,
    kBlendSoftLight = 11,
    kBlendHardLight = 12,
    kBlendExclusion = 13,
    kBlendNormalAlphaCh = 14,
    kBlendAddAlphaCh = 15,
    kBlendMultiplyAlphaOnly = 16,
    // 17-33: kinds 0-16 on premultiplied-alpha images.
    kBlendPmaFirst = 17,
    kBlendKindLast = 33,
};

struct GRAPH_FILTER_INFO {
    int32_t isBlend;
    int32_t kind;
    HANDLE_ID source, destination, blendGraph;
    HANDLE_ID passSource, passTarget;
    int32_t bilinearSampling;
    int32_t resultBlendMode;
    int32_t reduceClear;
    float blendRatio;
    int32_t passIndex;
    int32_t srcX1, srcY1, srcX2, srcY2;
    int32_t reduceDivisor;
    int32_t blendX, blendY;
    int32_t blendPosEnable, blendX2, blendY2, blendSizeEnable;
    int32_t destX, destY;
    int32_t passCount;
    int32_t useWorkTarget;
    int32_t imageWidth, imageHeight;
    BASEIMAGE srcImage, blendImage, destImage;
    GRAPH_RECORD* srcRecord;
    GRAPH_RECORD* destRecord;
    GRAPH_RECORD* blendRecord;
    GRAPH_RECORD* screenRecord;
};

struct GRAPH_FILTER_PARAMS {
    int32_t gaussWidth;
    float gaussStrength;
    int32_t clipCompare;
    float clipValue;
    int32_t clipFill;
    FLOAT_COLOR clipFillColor;
    int32_t brightMin, brightMax;
    int32_t hsbHueType;
    float hsbHue, hsbSaturation, hsbBrightness;
    float monoCb, monoCr;
    float levelMin, levelMax, levelGamma, levelAfterMin, levelAfterMax;
    float twoColorThreshold;
    FLOAT_COLOR twoColorLow, twoColorHigh;
    HANDLE_ID gradientGraph;
    int32_t gradientReverse;
    HANDLE_ID uvGraph;
    int32_t scaleWidth, scaleHeight;
    uint32_t replaceFrom, replaceTo;
    HANDLE_ID ssaoDepthGraph;
    float ssaoValues[4];
    int32_t ssaoColor;
    float ssaoMix;
    HANDLE_ID ssaoMixGraph;
    float colorScale[8];
    int32_t mixSelect[4];
};

// Public entries; the variable list carries the kind's parameters (ints, colours as ints,
// doubles for kinds 19 and 20).
int GraphFilterApply(HANDLE_ID graph, int kind, ...);
int GraphFilterToGraph(HANDLE_ID source, HANDLE_ID destination, int kind, ...);
int GraphFilterRectToGraph(HANDLE_ID source, HANDLE_ID destination, int x1, int y1, int x2, int y2, int destX,
                           int destY, int kind, ...);
// Blends: the blend graph combined with the source at the source rectangle; ratio 0-255.
int GraphBlendApply(HANDLE_ID graph, HANDLE_ID blendGraph, int ratio, int kind, ...);
int GraphBlendRectToGraph(HANDLE_ID source, HANDLE_ID blendGraph, HANDLE_ID destination, int ratio, int x1, int y1,
                          int x2, int y2, int blendX, int blendY, int destX, int destY, int kind, ...);

int GraphFilterDispatchV(int isBlend, HANDLE_ID source, HANDLE_ID blendGraph, HANDLE_ID destination, int blendRatio,
                         int kind, int srcX1, int srcY1, int srcX2, int srcY2, int blendX, int blendY,
                         int blendPosEnable, int blendX2, int blendY2, int blendSizeEnable, int destX, int destY,
                         std::va_list* parameters);

// Software read and write-back.
int FilterImagesGet(GRAPH_FILTER_INFO* info, int freshDest, int width, int height, const MX_RECT* rect);
int FilterImagesPut(GRAPH_FILTER_INFO* info);
int GraphRectToBaseImage(HANDLE_ID handle, BASEIMAGE* image, const MX_RECT* rect);

// 256 x 256 byte tables indexed [channel][alpha]: floor(c x a / 255), and c x 255 / a limited
// to 255 (0 for a = 0).
extern const uint8_t (&AlphaMulTable)[256][256];
extern const uint8_t (&AlphaDivTable)[256][256];

// The Gaussian weights of the last kernel, shared by both paths.
struct GAUSS_WEIGHT_TABLE {
    float weights[16];
    float deviation;
    int32_t size;
};
GAUSS_WEIGHT_TABLE& GaussWeightTableGet();
// The kernel size for a requested width (8, 16 or 32), after bringing the table up to date.
int GaussWeightTableUpdate(int width, float deviation);

// The hardware filter bodies of one back end (Direct3D 9 or 11), each as its platform
// operation; a missing entry draws nothing and reports 0, as the software dispatch does.
struct GFX_FILTER_BACKEND {
    int (*PassesBegin)(GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS* params) = nullptr;
    int (*PassTargetGet)(GRAPH_FILTER_INFO* info, HANDLE_ID* currentSource, HANDLE_ID* target) = nullptr;
    int (*ResultCopy)(GRAPH_FILTER_INFO* info, HANDLE_ID lastTarget, int lastResult) = nullptr;
    int (*PassesEnd)() = nullptr;
    int (*Blend)(GRAPH_FILTER_INFO* info, int pma) = nullptr;
    int (*RgbaMix)(GRAPH_FILTER_INFO* info, int selR, int selG, int selB, int selA, int pma) = nullptr;
    int (*Mono)(GRAPH_FILTER_INFO* info, float c, float d) = nullptr;
    int (*Gauss)(GRAPH_FILTER_INFO* info, int size, float deviation, const float* weights) = nullptr;
    int (*DownScale)(GRAPH_FILTER_INFO* info, int divisor) = nullptr;
    int (*BrightClip)(GRAPH_FILTER_INFO* info, int compare, float threshold, int fill, const FLOAT_COLOR* fillColor,
                      int pma) = nullptr;
    int (*BrightnessScale)(GRAPH_FILTER_INFO* info, int lower, int upper, int pma) = nullptr;
    int (*Hsb)(GRAPH_FILTER_INFO* info, int hueType, float hue, float saturation, float brightness, int pma) = nullptr;
    int (*Invert)(GRAPH_FILTER_INFO* info, int pma) = nullptr;
    int (*Level)(GRAPH_FILTER_INFO* info, float inMin, float inMax, float gamma, float outMin, float outMax,
                 int pma) = nullptr;
    int (*TwoColor)(GRAPH_FILTER_INFO* info, float threshold, const FLOAT_COLOR* low, const FLOAT_COLOR* high,
                    int pma) = nullptr;
    int (*GradientMap)(GRAPH_FILTER_INFO* info, HANDLE_ID gradient, int reverse, int pma) = nullptr;
    int (*Replacement)(GRAPH_FILTER_INFO* info, uint32_t target, uint32_t replacement, int pma) = nullptr;
    int (*PremultipliedAlpha)(GRAPH_FILTER_INFO* info) = nullptr;
    int (*InterpolatedAlpha)(GRAPH_FILTER_INFO* info) = nullptr;
    int (*YuvToRgb)(GRAPH_FILTER_INFO* info, HANDLE_ID uvGraph) = nullptr;
    int (*Bicubic)(GRAPH_FILTER_INFO* info, int width, int height) = nullptr;
    int (*Lanczos3)(GRAPH_FILTER_INFO* info, int width, int height) = nullptr;
    int (*Ssao)(GRAPH_FILTER_INFO* info, HANDLE_ID depth, const float* values, int color, float mix,
                HANDLE_ID mixGraph) = nullptr;
    int (*FloatColorScale)(GRAPH_FILTER_INFO* info, const float* values) = nullptr;
    // Forgets every cached filter shader handle (the slots become -1).
    int (*ShaderCacheReset)() = nullptr;
    // 1 when the device can make the back end's filter shaders; without it, whenever the base
    // shaders were made.
    int (*ShadersUsable)() = nullptr;
};
// Installs the filter bodies of back end 1 or 2; null removes them.
void GfxFilterBackendSet(int apiType, const GFX_FILTER_BACKEND* backend);
// The bodies of the back end in use, or null (software renderer, or none installed).
const GFX_FILTER_BACKEND* GfxFilterBackendCurrent();
// 1 once a hardware back end's shaders can run the passes (its filter shaders among them).
int PixelShadersUsable();
// Every filter shader slot back to -1, the back end's and the level filter's gamma table graph's
// (start-up of either back end: no handle survives).
int FilterShaderHandlesReset();
// A back end's slot back to -1 without deleting its handle, which stays with its owner: a later
// delete of it must not clear the slot made again since.
void FilterSlotForget(HANDLE_ID& slot);

// Where one device pass of a filter reads and writes, the same on every hardware back end. The
// result goes into a work graph when the destination is the source or cannot be drawn into, or
// when the passes alternate between work graphs; a source that is part of a larger texture, or
// of several, is first gathered into a work graph of the other slot. Later passes read what the
// pass before wrote at the destination position (`info`'s source rectangle is moved there).
struct GRAPH_FILTER_PASS_ROUTE {
    bool gather;
    int resultSlot;             // the result's work-graph slot, -1: the destination itself
    int workWidth, workHeight;  // the size the result's work graph must hold
};
GRAPH_FILTER_PASS_ROUTE GraphFilterPassRoute(GRAPH_FILTER_INFO* info, const GRAPH_RECORD* source,
                                             HANDLE_ID sourceHandle, const GRAPH_RECORD* destination);
// Copies a pass result that is not the destination itself into the destination rectangle.
int GraphFilterResultCopy(const GRAPH_FILTER_INFO* info, HANDLE_ID result, int hasResult);
// The file name of a blend kind's filter shader, the same in both hardware back ends; null for
// kinds 1 and 18 (the channel mix is no blend of this kind) and kinds out of range.
const char* BlendShaderFileName(int kind);

// Pass functions, one per kind (and the software loops behind them).
int FilterPass_Blend(GRAPH_FILTER_INFO* info, int pma);
int FilterPass_RgbaMix(GRAPH_FILTER_INFO* info, int selR, int selG, int selB, int selA, int pma);
int FilterPass_Mono(GRAPH_FILTER_INFO* info, float cb, float cr);
int FilterPass_Gauss(GRAPH_FILTER_INFO* info, int width, float deviation);
int FilterPass_DownScale(GRAPH_FILTER_INFO* info, int divisor);
int FilterPass_BrightClip(GRAPH_FILTER_INFO* info, int compare, float value, int fill, const FLOAT_COLOR* fillColor,
                          int pma);
int FilterPass_BrightnessScale(GRAPH_FILTER_INFO* info, int lower, int upper, int pma);
int FilterPass_Hsb(GRAPH_FILTER_INFO* info, int hueType, float hue, float saturation, float brightness, int pma);
int FilterPass_Invert(GRAPH_FILTER_INFO* info, int pma);
int FilterPass_Level(GRAPH_FILTER_INFO* info, float inMin, float inMax, float gamma, float outMin, float outMax,
                     int pma);
int FilterPass_TwoColor(GRAPH_FILTER_INFO* info, float threshold, const FLOAT_COLOR* low, const FLOAT_COLOR* high,
                        int pma);
int FilterPass_GradientMap(GRAPH_FILTER_INFO* info, HANDLE_ID gradient, int reverse, int pma);
int FilterPass_Replacement(GRAPH_FILTER_INFO* info, uint32_t target, uint32_t replacement, int pma);
int FilterPass_PremultipliedAlpha(GRAPH_FILTER_INFO* info);
int FilterPass_InterpolatedAlpha(GRAPH_FILTER_INFO* info);
int FilterPass_YuvToRgb(GRAPH_FILTER_INFO* info, HANDLE_ID uvGraph);

// How many luma pixels one chroma pixel covers across and down for a w x h picture with a
// uw x uh chroma graph, from the first layout whose size matches; false when none does.
bool FilterYuvLayout(int w, int h, int uw, int uh, int* gx, int* gy);

// The level filter's output for each straight channel value 0-255 (limits 0-1, gamma above 0).
void LevelTableBuild(float inMin, float inMax, float gamma, float outMin, float outMax, uint8_t table[256]);

// The level filter's gamma curve as a 256 x 1 graph for the shaders (each texel the curve's
// value in all four channels), brought up to the gamma of the last hardware level pass; -1
// before the first or when it could not be made.
HANDLE_ID LevelGammaGraphGet();
// Deletes the gamma table graph (its slot goes back to -1) so that the next hardware level pass
// makes it again: a graph of a lost device would keep a blank texture.
void LevelGammaGraphRelease();
// Forgets the curve the gamma table graph holds, the graph kept: a new device gives it a new
// texture with every graph, whose contents the next hardware level pass writes again.
void LevelGammaGraphForget();

// Puts the cached tables (Gaussian weights, level curve) back to their start (tests).
void GraphFilterCachesReset();

}  // namespace MxLib
