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

// One device texture of a hardware GRAPH_ORIG. `platform` points to the piece's area in the
// GRAPH_ORIG's block, which the active back end owns and fills with its own texture record.
struct GRAPH_ORIG_PIECE {
    void* platform;
    int32_t x, y;                   // top-left in the image
    int32_t usedWidth, usedHeight;  // the part of the texture that carries image pixels
    int32_t textureWidth, textureHeight;
};
inline constexpr int kGraphOrigPieceMax = 256;
// Bytes of one piece's platform area; each back end checks that its texture record fits.
inline constexpr int kGraphPlatformAreaBytes = 128;

struct GRAPH_DRAW_VERTEX {
    float x, y, u, v;
};

// One quad of a hardware graph: where a GRAPH_ORIG_PIECE lies in the graph and in its texture.
struct GRAPH_DRAW_PIECE {
    int32_t destX, destY;
    float destXF, destYF;
    int32_t sourceX, sourceY;
    float sourceXF, sourceYF;
    int32_t width, height;
    float widthF, heightF;
    // Top-left, top-right, bottom-left, bottom-right; x, y in the graph, u, v in the texture.
    GRAPH_DRAW_VERTEX vertices[4];
    // Per corner: 1 when it lies on or above the line from the graph's bottom-left to its top-right.
    uint8_t cornerAbove[4];
    GRAPH_ORIG_PIECE* origPiece;
};
inline constexpr int kGraphDrawPiecesInRecord = 4;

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
    // Hardware GRAPH_ORIGs: the pieces, then their platform areas, follow in the same block.
    int32_t mipLevels;
    int32_t pieceCount;
    GRAPH_ORIG_PIECE* pieces;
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
    // Hardware: the draw pieces follow the record in its handle data (GraphDrawPiecesGet); room
    // for kGraphDrawPiecesInRecord comes with every record, more grow the record.
    int32_t drawPieceCount;
};
// The handle data of a graph: the record and room for its first draw pieces.
inline constexpr uint32_t kGraphRecordDataSize =
    uint32_t(sizeof(GRAPH_RECORD) + kGraphDrawPiecesInRecord * sizeof(GRAPH_DRAW_PIECE));
inline GRAPH_DRAW_PIECE* GraphDrawPiecesGet(GRAPH_RECORD* record) {
    return reinterpret_cast<GRAPH_DRAW_PIECE*>(reinterpret_cast<uint8_t*>(record) + sizeof(GRAPH_RECORD));
}
inline const GRAPH_DRAW_PIECE* GraphDrawPiecesGet(const GRAPH_RECORD* record) {
    return reinterpret_cast<const GRAPH_DRAW_PIECE*>(reinterpret_cast<const uint8_t*>(record) + sizeof(GRAPH_RECORD));
}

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
// The pixel format of each texture format index 0-48 (null outside), and the entry that a
// descriptor with only the alpha, key-alpha, colour-bits and drawable bytes set selects.
inline constexpr int kTextureFormatCount = 49;
const COLOR_FORMAT* TextureColorFormatGet(int index);
const COLOR_FORMAT* TextureColorFormatFind(int alpha, int keyAlpha, int bits32, int drawable);
// The device facts TextureSizeListUp reads; taken from GRAPHICS_STATE by the one-argument form.
struct TEXTURE_SIZE_CAPS {
    int largest;
    int powerOfTwoRequired;
    int powerOfTwoConditional;
    int screenWidth;
};
int TextureSizeListUp(int size, int16_t* sizes, int oneTextureAllowed, int forcePowerOfTwo, int largestSize,
                      int blockCompressed, const TEXTURE_SIZE_CAPS& caps);

// The texture pieces of a hardware image of width x height, row by row (at most
// kGraphOrigPieceMax, written to `pieces` without their platform areas): their count, or -1
// when the image cannot be cut (too many pieces, or a drawable image that needs more than one).
int GraphOrigPiecesPlan(int width, int height, int largestSize, int blockCompressed, int drawable, int singleTexture,
                        int squareRequired, const TEXTURE_SIZE_CAPS& caps, GRAPH_ORIG_PIECE* pieces);
// The draw pieces of a graph at (useX, useY) of width x height in its GRAPH_ORIG: every piece the
// rectangle overlaps, in order; the count (0 when none), at most `capacity` written.
int GraphDrawPiecesFill(const GRAPH_ORIG* orig, int floatCoordinates, int useX, int useY, int width, int height,
                        float useXF, float useYF, float widthF, float heightF, GRAPH_DRAW_PIECE* out, int capacity);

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

int GraphHandleDumpCallback(HANDLE_HEADER* record);

}  // namespace MxLib
