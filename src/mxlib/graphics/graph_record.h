#pragma once
// Graph records: the "Graph" handle's record, the shared GRAPH_ORIG image it shows a rectangle
// of, the creation and load parameter blocks, the texture format descriptor and its table
// index, texture size listing, and the set-up of a new graph.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/image/image_load.h"

namespace MxLib {

struct GRAPH_SOURCE;

constexpr int kGraphFormatDescSize = 19;
// Software format codes of a GRAPH_ORIG.
constexpr int kGraphSoftFormat16 = 51;
constexpr int kGraphSoftFormat16Alpha = 52;
constexpr int kGraphSoftFormat32 = 53;
constexpr int kGraphSoftFormat32Alpha = 54;

enum GraphFormatDescByte : int {
    kDescHardware = 0,
    kDescCube = 1,
    kDescAlpha = 2,
    kDescDrawable = 3,
    kDescSoftware = 4,
    kDescManaged = 5,
    kDescOverride0 = 6,
    kDescOverride1 = 7,
    kDescCompression = 8,
    kDescMipLevels = 9,
    kDescKeyAlpha = 10,
    kDescFloat = 11,
    kDescColorBits = 12,
    kDescChannels = 13,
    kDescChannelBits = 14,
    kDescBlendImage = 15,
    kDescPalette = 16,
    kDescMultiSample = 17,
    kDescMultiSampleQuality = 18,
};

struct GRAPH_ORIG {
    int32_t refCount;
    int32_t formatIndex;
    uint8_t desc[kGraphFormatDescSize];
    uint32_t transColor;
    int32_t width, height;
    int32_t depthBufferFlag, depthBufferCode;
    int32_t restored;
    int32_t singleTexture;
    HANDLE_ID movie;
    MEMIMG image;  // software GRAPH_ORIGs
};

struct GRAPH_RECORD {
    HANDLE_HEADER header;
    int* lostFlag;
    GRAPH_SOURCE* source;
    int32_t sourceX, sourceY;
    float sourceXF, sourceYF;
    GRAPH_ORIG* orig;
    int32_t useX, useY;
    float useXF, useYF;
    int32_t width, height;
    float widthF, heightF;
    int32_t keep;
    int32_t keepUnlessTerminating;
    int32_t deviceLostDelete;
    MEMIMG image;  // software: a view of the graph's rectangle in orig->image
};

// The 32 creation words.
enum GraphCreateWord : int {
    kCreateTransColor = 0,
    kCreateColorBits = 1,
    kCreateFloat = 2,
    kCreateChannels = 3,
    kCreateChannelBits = 4,
    kCreateKeying = 5,
    kCreateAlpha = 6,
    kCreateCube = 7,
    kCreateBlendImage = 8,
    kCreateManaged = 9,
    kCreateOverride0 = 10,
    kCreateOverride1 = 11,
    kCreateDrawable = 12,
    kCreateDrawableAlpha = 13,
    kCreateDrawableFloat = 14,
    kCreateDepthBuffer = 15,
    kCreateDrawableMips = 16,
    kCreateDrawableChannels = 17,
    kCreateDepthBits = 18,
    kCreateMultiSample = 19,
    kCreateMultiSampleQuality = 20,
    kCreateMipLevels = 21,
    kCreateMaxTexture = 22,
    kCreateUnread = 23,
    kCreateNoAlphaFile = 24,
    kCreateNoPalette = 25,
    kCreateKeep = 26,
    kCreateKeepUnlessTerminating = 27,
    kCreateRequestedHandle = 28,
    kCreateDivArray = 29,
    kCreateDivCount = 30,
    kCreateSingleTexture = 31,
};

struct GRAPH_CREATE_PARAMS {
    int32_t words[32];
};

struct GRAPH_LOAD_PARAMS {
    IMAGE_LOAD_PARAMS image;
    GRAPH_CREATE_PARAMS create;
    int32_t noTransColorConversion;
    int32_t transToAlphaWithEdge;
    int32_t transFromTopLeft;
    int32_t noSource;
};

GRAPH_RECORD* GraphRecordGet(HANDLE_ID handle, int noWait);
int GraphHandleIsValid(HANDLE_ID handle);
// The graph's size, or the main screen's for the screen codes -2 and -4; -1 otherwise.
int GraphSizeGet(HANDLE_ID handle, int* width, int* height);
int GraphSizeGetF(HANDLE_ID handle, float* width, float* height);

void GraphCreateParamsCapture(GRAPH_CREATE_PARAMS* params);
void GraphCreateParamsInit(GRAPH_CREATE_PARAMS* params, int colorBits, int alpha, int keyAlpha);
void ScreenCreateParamsInit(GRAPH_CREATE_PARAMS* params, int colorBits, int alpha);
void GraphLoadParamsCapture(GRAPH_LOAD_PARAMS* params);

int GraphFormatDescBuild(uint8_t* desc, const GRAPH_CREATE_PARAMS* params, int width, int height, int alpha,
                         int paletteUsable, int paletteBits, int compression, int mipLevels);
int TextureFormatIndexCalc(const uint8_t* desc);
// The device facts TextureSizeListUp reads; taken from GRAPHICS_STATE by the one-argument form.
struct TEXTURE_SIZE_CAPS {
    int largest;
    int powerOfTwoRequired;
    int powerOfTwoConditional;
    int screenWidth;
};
int TextureSizeListUp(int size, int16_t* sizes, int oneTextureAllowed, int forcePowerOfTwo, int largestSize,
                      int blockCompressed, const TEXTURE_SIZE_CAPS& caps);

int GraphSetup(const GRAPH_CREATE_PARAMS* params, HANDLE_ID handle, int width, int height, int ignored, int alpha,
               int paletteUsable, int paletteBits, int compression, int mipLevels, void* asyncContext);
int GraphDrawPiecesBuild(HANDLE_ID handle, int floatCoordinates, void* asyncContext);

int TransparentColorSet(int r, int g, int b);
int TransparentColorGet(int* r, int* g, int* b);
int GraphDeleteAllTargetSet(int flag);
int GraphDeleteAllTargetGet();
int TransColorUseSet(int flag);
int AlphaFileUseSet(int flag);
int PaletteUseSet(int flag);
// Image-creation switches; each keeps (value == 0) with the creation settings.
int ImageOptionASet(int value);
int ImageOptionBSet(int value);
int ImageOptionCSet(int value);
int ImageOptionOffGet(int index);

int GraphHandleDumpCallback(HANDLE_HEADER* record);

}  // namespace MxLib
