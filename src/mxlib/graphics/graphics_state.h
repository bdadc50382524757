#pragma once
// GRAPHICS_STATE: everything the drawing interface keeps between calls (started, back end,
// main screen, software screen images, creation settings, work buffers), with the start-up,
// shut-down, present and the small start-up settings.
#include <cstdint>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

using GraphRestoreCallback = void (*)();

// The graph creation settings that each new graph captures.
struct GRAPH_CREATE_SETTINGS {
    uint32_t transparentColor;  // 0x00RRGGBB
    int32_t keepUnlessTerminating;
    int32_t noTransColorConversion;
    int32_t noAlphaFile;
    int32_t noPalette;
    int32_t blendImage;  // 1 only inside BlendGraphLoad
    int32_t keyAlpha;
    int32_t colorBits;
};

struct GRAPHICS_STATE {
    int32_t initialised;
    int32_t terminating;
    GraphRestoreCallback graphRestoreCallback;
    int32_t hardwareActive;
    // The API the hardware back end runs on, named once its device is made ("DirectX 9").
    char16_t apiName[16];
    // Set by HardwareRenderSet(0): the platform start-up tries no hardware back end.
    int32_t hardwareRefused;
    // Device capabilities written by a hardware back end's set-up.
    int32_t blendOpsSupported;
    int32_t renderTargetCount;
    int32_t shadersUsable;
    int32_t pixelCentre;
    int32_t maxTextureSize;
    int32_t powerOfTwoRequired;
    int32_t powerOfTwoConditional;
    int32_t squareRequired;
    int32_t paletteTextures;
    // Software screen images: main, auxiliary, and the font part's two work images.
    MEMIMG mainScreen;
    MEMIMG auxScreen;
    MEMIMG fontWork;
    MEMIMG fontWorkAlpha;
    MEMIMG* drawTarget;
    const MEMIMG* blendImage;
    int32_t mainWidth, mainHeight;
    int32_t queryWidth, queryHeight;
    int32_t colorBits;
    int32_t refreshRate;
    // Screen modes and displays.
    int32_t emulation320x240;
    int32_t fullScreenModeRequested;
    int32_t fullScreenMode;  // in effect, 0-3
    int32_t fullScreenScalingMode;
    int32_t chosenModeWidth, chosenModeHeight, chosenModeBits, chosenModeRate;
    int32_t fitLeft, fitTop, fitRight, fitBottom;
    int32_t vsyncOff;
    int32_t backgroundSet;
    int32_t backgroundR, backgroundG, backgroundB, backgroundA;
    int32_t inPresent;
    int32_t screenModeChanging;
    int32_t previousWidth, previousHeight;
    int32_t displayChosen;
    int32_t displayIndex;
    int32_t drawScreenLocked;
    GRAPH_CREATE_SETTINGS create;
    uint32_t vertexCopySize;
    void* vertexCopy;
    void* workBuffers[3];
    uint32_t workBufferSizes[3];
    int32_t defaultLight;
    // Frames handed to the platform present.
    uint32_t presentCount;
    // Read by the hardware back ends; nothing in the front end sets them yet, so all stay 0.
    int32_t noClip;           // shapes are not clipped to the draw area
    int32_t triangleWinding;  // 0 keeps the vertex order; 1 and 2 order by the cross product's sign
    int32_t userDepthGraph;   // a graph handle, 0 for none
    int32_t zBufferBits, zBufferBitsChosen;
    int32_t multisampleCount, multisampleQuality;
    int32_t fullScreenDisplayRect[4];  // left, top, right, bottom of the display in use
    uint32_t drawCallCount;            // device draw calls, counted by the hardware back ends
};

GRAPHICS_STATE& GraphicsStateGet();

int GraphicsInit();
int GraphicsTerminate();
int FramePresent();
int FramePresentForWindow();
int FramePresentBase();
int SoftScreenImagesCreate();
int SoftScreenImagesRelease();
void MainScreenSizeSet(int width, int height);
int MainScreenSizeGet(int* width, int* height);
int ScreenColorBitsGet();
int ScreenModeGet(int* width, int* height, int* colorBits);
int HardwareRenderSet(int flag);
int HardwareRenderGet();
int VSyncWaitSet(int flag);
int VSyncWaitGet();
int PixelCentreFlagGet();
int ShaderModelGet();
// Tests: makes ShaderModelGet answer `model` whatever the back end (-1 ends that); the value
// it answered before.
int ShaderModelTestSet(int model);
int WorkBufferReserve(int index, uint32_t size);
const COLOR_FORMAT* StandardColorFormatGet(int index);
int DrawBatchFlush();
void SinCosFast(float angle, float* sine, float* cosine);
int WideStrLen(const char16_t* text);
// The background colour in a format's pixel value.
uint32_t BackgroundPixel(const COLOR_FORMAT* format);
// The colour (r, g, b) as a pixel of the screen's format.
uint32_t ScreenColorFromRgb(int r, int g, int b);
// The inverse: the channels of a screen colour value, each 0-255.
int ScreenColorToRgb(uint32_t color, int* r, int* g, int* b);

// Fills the window part's graphics hooks (an entry already set is left in place); the
// graphics start-up calls it.
void GraphicsHooksInstall();

}  // namespace MxLib
