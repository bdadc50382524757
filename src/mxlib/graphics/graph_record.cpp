/*
 * Keeps the per-handle graph records and makes new graphs. Global creation settings become
 * parameter words, the words become a byte format descriptor, and the descriptor gives a texture
 * format index with its colour format. GraphSetup is the path that creates a graph: it builds the
 * descriptor, then either plans texture pieces (hardware) or allocates a memory image (software),
 * and ends with GraphDrawPiecesBuild. The setters at the end change the global settings, so they
 * affect only parameters captured after them.
 */
#include "mxlib/graphics/graph_record.h"

#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

// noWait goes to the handle lookup unchanged; the result is null when that lookup fails.
GRAPH_RECORD* GraphRecordGet(HANDLE_ID handle, int noWait) {
    return reinterpret_cast<GRAPH_RECORD*>(HandleRecordGet(handle, kHandleTypeGraph, noWait));
}

int GraphHandleIsValid(HANDLE_ID handle) {
    return GraphRecordGet(handle, 0) ? 1 : 0;
}

int GraphSizeGet(HANDLE_ID handle, int* width, int* height) {
    // Handles -2 and -4 get the main screen size instead of a record's size.
    if (handle == -2 || handle == -4) return MainScreenSizeGet(width, height);
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r) return -1;
    if (width) *width = r->width;
    if (height) *height = r->height;
    return 0;
}

int GraphSizeGetF(HANDLE_ID handle, float* width, float* height) {
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r) return -1;
    if (width) *width = r->widthF;
    if (height) *height = r->heightF;
    return 0;
}

// Everything starts at zero, so colour bits stay 0 and GraphFormatDescBuild later takes the
// screen's depth. Keying, managed and depth buffer are always on; the rest comes from the global
// settings.
void GraphCreateParamsCapture(GRAPH_CREATE_PARAMS* params) {
    const GRAPH_CREATE_SETTINGS& s = GraphicsStateGet().create;
    std::memset(params, 0, sizeof *params);
    params->words[kCreateTransColor] = int32_t(s.transparentColor);
    params->words[kCreateKeying] = 1;
    params->words[kCreateBlendImage] = s.blendImage;
    params->words[kCreateManaged] = 1;
    params->words[kCreateDepthBuffer] = 1;
    params->words[kCreateNoAlphaFile] = s.noAlphaFile;
    params->words[kCreateNoPalette] = s.noPalette;
    params->words[kCreateKeepUnlessTerminating] = s.keepUnlessTerminating;
}

// The division words are read before the memset and written back after it, so they survive the
// reset. The transparent colour is the fixed 0xFF00FF, not the global setting.
void GraphCreateParamsInit(GRAPH_CREATE_PARAMS* params, int colorBits, int alpha, int keyAlpha) {
    const int32_t divArray = params->words[kCreateDivArray];
    const int32_t divCount = params->words[kCreateDivCount];
    std::memset(params, 0, sizeof *params);
    params->words[kCreateTransColor] = 0xFF00FF;
    params->words[kCreateColorBits] = colorBits;
    params->words[kCreateKeying] = keyAlpha;
    params->words[kCreateAlpha] = alpha;
    params->words[kCreateManaged] = 1;
    params->words[kCreateMipLevels] = 1;
    params->words[kCreateUnread] = 1;
    params->words[kCreateNoAlphaFile] = 1;
    params->words[kCreateDivArray] = divArray;
    params->words[kCreateDivCount] = divCount;
}

// This is GraphCreateParamsInit for a drawable graph: alpha sets both the plain and the drawable
// alpha words, and no keying is set.
void ScreenCreateParamsInit(GRAPH_CREATE_PARAMS* params, int colorBits, int alpha) {
    const int32_t divArray = params->words[kCreateDivArray];
    const int32_t divCount = params->words[kCreateDivCount];
    std::memset(params, 0, sizeof *params);
    params->words[kCreateTransColor] = 0xFF00FF;
    params->words[kCreateColorBits] = colorBits;
    params->words[kCreateAlpha] = alpha;
    params->words[kCreateDrawableAlpha] = alpha;
    params->words[kCreateDrawable] = 1;
    params->words[kCreateMipLevels] = 1;
    params->words[kCreateUnread] = 1;
    params->words[kCreateNoAlphaFile] = 1;
    params->words[kCreateDivArray] = divArray;
    params->words[kCreateDivCount] = divCount;
}

void GraphLoadParamsCapture(GRAPH_LOAD_PARAMS* params) {
    std::memset(params, 0, sizeof *params);
    ImageLoadParamsInit(&params->image, 0);
    GraphCreateParamsCapture(&params->create);
    params->noTransColorConversion = GraphicsStateGet().create.noTransColorConversion;
}

// Fills kGraphFormatDescSize bytes; width and height are not used. For a drawable graph the
// drawable words replace alpha, mip levels, float and channels, and multisampling is kept only for
// drawable graphs.
int GraphFormatDescBuild(uint8_t* desc, const GRAPH_CREATE_PARAMS* params, int width, int height, int alpha,
                         int paletteUsable, int paletteBits, int compression, int mipLevels) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const int32_t* w = params->words;
    std::memset(desc, 0, kGraphFormatDescSize);
    const int drawable = w[kCreateDrawable] ? 1 : 0;
    desc[kDescHardware] = uint8_t(g.hardwareActive ? 1 : 0);
    desc[kDescSoftware] = uint8_t(g.hardwareActive ? 0 : 1);
    desc[kDescCube] = uint8_t(w[kCreateCube] ? 1 : 0);
    desc[kDescDrawable] = uint8_t(drawable);
    desc[kDescAlpha] = uint8_t((drawable ? w[kCreateDrawableAlpha] : (alpha || w[kCreateAlpha])) ? 1 : 0);
    desc[kDescManaged] = uint8_t(w[kCreateManaged] ? 1 : 0);
    desc[kDescOverride0] = uint8_t(w[kCreateOverride0]);
    desc[kDescOverride1] = uint8_t(w[kCreateOverride1]);
    desc[kDescCompression] = uint8_t(compression);
    // A mipLevels of -1 defers to the word. Any result of 0 or less is stored as 1, so a 0 mips
    // word still gives one level.
    int mips = mipLevels >= 0 ? mipLevels : w[kCreateMipLevels];
    if (drawable) mips = w[kCreateDrawableMips];
    desc[kDescMipLevels] = uint8_t(mips <= 0 ? 1 : mips);
    // Key alpha is set only when the graph has no real alpha and both the keying word and the
    // global key setting ask for it.
    desc[kDescKeyAlpha] = uint8_t((!desc[kDescAlpha] && w[kCreateKeying] && g.create.keyAlpha) ? 1 : 0);
    desc[kDescFloat] = uint8_t((drawable ? w[kCreateDrawableFloat] : w[kCreateFloat]) ? 1 : 0);
    const int usePalette = paletteUsable && !w[kCreateNoPalette] ? 1 : 0;
    int bits = w[kCreateColorBits] != 0 ? w[kCreateColorBits] : ScreenColorBitsGet();
    // On the hardware renderer a usable palette replaces the colour bits with paletteBits. The
    // palette flag itself is set only on the software renderer.
    if (usePalette && g.hardwareActive) bits = paletteBits;
    desc[kDescColorBits] = uint8_t(bits);
    desc[kDescChannels] = uint8_t(drawable ? w[kCreateDrawableChannels] : w[kCreateChannels]);
    desc[kDescChannelBits] = uint8_t(w[kCreateChannelBits]);
    desc[kDescBlendImage] = uint8_t(w[kCreateBlendImage] ? 1 : 0);
    desc[kDescPalette] = uint8_t(usePalette && !g.hardwareActive ? 1 : 0);
    desc[kDescMultiSample] = uint8_t(drawable ? w[kCreateMultiSample] : 0);
    desc[kDescMultiSampleQuality] = uint8_t(drawable ? w[kCreateMultiSampleQuality] : 0);
    (void)width;
    (void)height;
    return 0;
}

// Order decides the result. Compression 1 to 11 maps straight to 12 to 22. Next come one- and
// two-channel formats (27 to 34, plus 14 when drawable), then 4- and 8-bit palette formats 0 to 5,
// then drawable 35 to 40, then plain 6 to 11 and 24 to 26. Example: 32 bits, not drawable, gives 9
// with alpha, 11 with key alpha and 7 with neither.
int TextureFormatIndexCalc(const uint8_t* desc) {
    const int compression = desc[kDescCompression];
    const int channels = desc[kDescChannels];
    const int bits = desc[kDescColorBits];
    const int channelBits = desc[kDescChannelBits];
    const bool drawable = desc[kDescDrawable] != 0;
    const bool isFloat = desc[kDescFloat] != 0;
    const bool alpha = desc[kDescAlpha] != 0;
    const bool keyAlpha = desc[kDescKeyAlpha] != 0;
    if (compression >= 1 && compression <= 11) return 11 + compression;
    const int add = drawable ? 14 : 0;
    if (channels == 1) {
        const int b = channelBits != 0 ? channelBits : bits;
        if (isFloat) return add + (b < 32 ? 29 : 30);
        return add + (b < 16 ? 27 : 28);
    }
    if (channels == 2) {
        if (isFloat) return add + ((channelBits != 0 ? channelBits < 32 : bits < 64) ? 33 : 34);
        return add + ((channelBits != 0 ? channelBits < 16 : bits < 32) ? 31 : 32);
    }
    if (bits == 4) return alpha ? 2 : keyAlpha ? 4 : 0;
    if (bits == 8) return alpha ? 3 : keyAlpha ? 5 : 1;
    const bool wide = channelBits == 0 ? bits >= 128 : channelBits >= 32;
    if (drawable) {
        if (isFloat) return wide ? 40 : 39;
        if (channelBits > 8) return 38;
        if (alpha || keyAlpha) return 37;
        return bits == 16 ? 35 : 36;
    }
    if (isFloat) return wide ? 26 : 25;
    if (channelBits > 8) return 24;
    if (bits == 16) return alpha ? 8 : keyAlpha ? 10 : 6;
    return alpha ? 9 : keyAlpha ? 11 : 7;
}

namespace {

// Built once, on the first TextureColorFormatGet call; its indices must match what
// TextureFormatIndexCalc returns.
struct TextureColorFormats {
    COLOR_FORMAT formats[kTextureFormatCount] = {};
    TextureColorFormats() {
        // 0-5 palette textures and 23 (no format) keep empty descriptors.
        auto plain = [this](int index, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
            ColorFormatSetup(&formats[index], bits, r, g, b, a, 0, 0, 0);
        };
        plain(6, 16, 0xF800, 0x07E0, 0x001F, 0);
        plain(7, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        plain(8, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
        plain(9, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        plain(10, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
        plain(11, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        // The compressed formats 12 to 22 share an ARGB8 base, marked with their compression type
        // and with 4 colour bits for type 1 and 8 for the rest.
        for (int type = 1; type <= 11; ++type) {
            COLOR_FORMAT& f = formats[11 + type];
            ColorFormatSetArgb8(&f);
            f.formatType = uint8_t(type);
            f.colorBits = uint8_t(type == 1 ? 4 : 8);
        }
        // Channel formats: four channels, then one and two, each plain and drawable.
        auto channels = [this](int index, int count, int bits, int isFloat) {
            ColorFormatSetup(&formats[index], 0, 0, 0, 0, 0, count, bits, isFloat);
        };
        // Base 14 repeats the channel formats for drawable graphs, giving 38 to 48 alongside 24 to
        // 34.
        for (const int base : {0, 14}) {
            channels(base + 24, 4, 16, 0);
            channels(base + 25, 4, 16, 1);
            channels(base + 26, 4, 32, 1);
            for (int set = 0; set < 2; ++set) {
                const int first = base + 27 + 4 * set, count = set + 1;
                channels(first, count, 8, 0);
                channels(first + 1, count, 16, 0);
                channels(first + 2, count, 16, 1);
                channels(first + 3, count, 32, 1);
            }
        }
        plain(35, 16, 0xF800, 0x07E0, 0x001F, 0);
        plain(36, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        plain(37, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    }
};

}  // namespace

const COLOR_FORMAT* TextureColorFormatGet(int index) {
    static const TextureColorFormats table;
    return index >= 0 && index < kTextureFormatCount ? &table.formats[index] : nullptr;
}

// Only alpha, key alpha, colour bits and drawable are set, so the result is one of 6 to 11 or 35
// to 37. Example: alpha with 32 bits, not drawable, gives 9.
const COLOR_FORMAT* TextureColorFormatFind(int alpha, int keyAlpha, int bits32, int drawable) {
    uint8_t desc[kGraphFormatDescSize] = {};
    desc[kDescAlpha] = uint8_t(alpha ? 1 : 0);
    desc[kDescKeyAlpha] = uint8_t(keyAlpha ? 1 : 0);
    desc[kDescColorBits] = uint8_t(bits32 ? 32 : 16);
    desc[kDescDrawable] = uint8_t(drawable ? 1 : 0);
    return TextureColorFormatGet(TextureFormatIndexCalc(desc));
}

// Lists the texture sizes that together cover size along one axis and returns how many, or -1 past
// 32 sizes. With no power-of-two need and a size within the largest, the answer is the size
// itself, rounded up to a multiple of 4 for block compression (301 becomes 304).
int TextureSizeListUp(int size, int16_t* sizes, int oneTextureAllowed, int forcePowerOfTwo, int largestSize,
                      int blockCompressed, const TEXTURE_SIZE_CAPS& caps) {
    constexpr int kMaxSizes = 32;
    const int minimum = blockCompressed ? 4 : 1;
    const int largest = largestSize != 0 ? largestSize : caps.largest;
    const bool deviceNeedsPow2 = caps.powerOfTwoRequired && !caps.powerOfTwoConditional;
    auto put = [&](int i, int value) {
        if (sizes) sizes[i] = int16_t(value);
    };
    if (!forcePowerOfTwo && !deviceNeedsPow2 && size <= largest) {
        put(0, blockCompressed ? (size + 3) / 4 * 4 : size);
        return 1;
    }
    if (size <= minimum) {
        put(0, minimum);
        return 1;
    }
    // e becomes the largest halving of the largest size that is not above size. If one texture can
    // hold size, the smaller of e and 2e that covers it is used: 300 with a largest of 2048 gives
    // e 256 and one 512 texture.
    int e = largest;
    while (e > size && e > minimum) e /= 2;
    if (2 * e <= largest && (oneTextureAllowed || (largestSize == 0 && size <= caps.screenWidth))) {
        put(0, e < size ? 2 * e : e);
        return 1;
    }
    int list[kMaxSizes];
    int i = 0;
    // Takes e at a time. A remainder over three quarters of e becomes one doubled last texture;
    // otherwise e shrinks to fit. Example: 5000 with a largest of 2048 takes 2048 twice, leaving
    // 904; e falls to 512, leaving 392, which is over 384, so the last texture is 1024.
    for (;;) {
        if (i >= kMaxSizes || e <= 0) return -1;
        list[i] = e;
        size -= e;
        if (size <= 0) break;
        if (size > (3 * e) / 4 && e < largest) {
            list[i] = 2 * e;
            break;
        }
        while (size < e && e > minimum) e /= 2;
        ++i;
    }
    int count = i + 1;
    // The last two sizes merge into one of twice the size when they are equal and the doubled size
    // still fits.
    if (i > 0 && list[i - 1] == list[i] && 2 * list[i - 1] <= largest) {
        list[i - 1] *= 2;
        count = i;
    }
    for (int k = 0; k < count; ++k) put(k, list[k]);
    return count;
}

namespace {

// A hardware GRAPH_ORIG: the header, its pieces and their platform areas in one zeroed block.
GRAPH_ORIG* HardwareOrigAlloc(const GRAPH_ORIG_PIECE* plan, int count) {
    // The pieces sit right after the header. One platform area per piece follows from the first
    // 16-byte boundary after the piece array.
    constexpr size_t kAlign = 16;
    const size_t areas = (sizeof(GRAPH_ORIG) + size_t(count) * sizeof(GRAPH_ORIG_PIECE) + kAlign - 1) / kAlign * kAlign;
    const size_t bytes = areas + size_t(count) * kGraphPlatformAreaBytes;
    auto* orig = static_cast<GRAPH_ORIG*>(MX_ALLOC_ZEROED(uint32_t(bytes)));
    if (!orig) return nullptr;
    auto* base = reinterpret_cast<uint8_t*>(orig);
    orig->pieces = reinterpret_cast<GRAPH_ORIG_PIECE*>(base + sizeof(GRAPH_ORIG));
    orig->pieceCount = count;
    for (int i = 0; i < count; ++i) {
        orig->pieces[i] = plan[i];
        orig->pieces[i].platform = base + areas + size_t(i) * kGraphPlatformAreaBytes;
    }
    return orig;
}

// The MEMIMG of a software GRAPH_ORIG.
int SoftOrigImageInit(GRAPH_ORIG* orig, const uint8_t* desc, int width, int height) {
    if (desc[kDescBlendImage]) {
        if (MemImgInit(&orig->image, width, height, -1, 0, 2, 0, 0, 0, nullptr) < 0) {
            LogPutUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
            return -1;
        }
    } else {
        const int colorType = desc[kDescColorBits] == 16 ? 0 : 1;
        const int palette = desc[kDescPalette];
        const int hasAlpha = desc[kDescAlpha];
        orig->formatIndex = colorType == 0 ? (hasAlpha ? kGraphSoftFormat16Alpha : kGraphSoftFormat16)
                                           : (hasAlpha ? kGraphSoftFormat32Alpha : kGraphSoftFormat32);
        // The transparent key is orig->transColor converted to the image's pixel format, so
        // transColor must be set before this call; palette images use 0xFFFF.
        uint32_t trans = 0xFFFF;
        if (!palette) {
            const uint32_t c = orig->transColor;
            trans = PixelFromRgba(MemImgColorDataGet(colorType, hasAlpha, 0), int(c >> 16) & 0xFF, int(c >> 8) & 0xFF,
                                  int(c) & 0xFF, 255);
        }
        if (MemImgInit(&orig->image, width, height, -1, trans, colorType, palette, hasAlpha, 0, nullptr) < 0) {
            LogPutUtf16(u"メモリイメージの作成に失敗しました\n");
            return -1;
        }
    }
    // A new graph starts black (and transparent), never with what the memory held before.
    std::memset(orig->image.store->pixels, 0, size_t(orig->image.store->pitch) * size_t(height));
    return 0;
}

}  // namespace

// Returns -1 when the record is missing, a size is not positive, the pieces cannot be planned, or
// memory or the platform texture fails. Otherwise the record shows the whole new image from (0,
// 0), and the result of GraphDrawPiecesBuild is returned.
int GraphSetup(const GRAPH_CREATE_PARAMS* params, HANDLE_ID handle, int width, int height, int ignored, int alpha,
               int paletteUsable, int paletteBits, int compression, int mipLevels, void* asyncContext) {
    GRAPH_RECORD* record = GraphRecordGet(handle, 1);
    if (!record || width <= 0 || height <= 0) return -1;
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const int32_t* w = params->words;
    uint8_t desc[kGraphFormatDescSize];
    GraphFormatDescBuild(desc, params, width, height, alpha, paletteUsable, paletteBits, compression, mipLevels);
    GRAPH_ORIG* orig = nullptr;
    if (g.hardwareActive) {
        GRAPH_ORIG_PIECE plan[kGraphOrigPieceMax];
        // Only compression types 1 to 7 make the planner use block-compression sizes.
        const int blockCompressed = desc[kDescCompression] >= 1 && desc[kDescCompression] <= 7 ? 1 : 0;
        const TEXTURE_SIZE_CAPS caps{g.maxTextureSize, g.powerOfTwoRequired, g.powerOfTwoConditional, g.mainWidth};
        const int count = GraphOrigPiecesPlan(width, height, w[kCreateMaxTexture], blockCompressed, desc[kDescDrawable],
                                              w[kCreateSingleTexture], g.squareRequired, caps, plan);
        if (count < 1) return -1;
        orig = HardwareOrigAlloc(plan, count);
    } else {
        orig = static_cast<GRAPH_ORIG*>(MX_ALLOC_ZEROED(sizeof(GRAPH_ORIG)));
    }
    if (!orig) {
        LogPutUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
    }
    orig->movie = -1;
    std::memcpy(orig->desc, desc, sizeof desc);
    orig->transColor = uint32_t(w[kCreateTransColor]) & 0xFFFFFF;
    orig->singleTexture = w[kCreateSingleTexture];
    orig->width = width;
    orig->height = height;
    orig->refCount = 1;
    record->orig = orig;
    record->keep = w[kCreateKeep];
    record->keepUnlessTerminating = w[kCreateKeepUnlessTerminating];
    record->useX = record->useY = 0;
    record->useXF = record->useYF = 0.0f;
    record->width = width;
    record->height = height;
    record->widthF = float(width);
    record->heightF = float(height);
    if (g.hardwareActive) {
        orig->formatIndex = TextureFormatIndexCalc(desc);
        orig->mipLevels = desc[kDescMipLevels];
        // A depth buffer is made only for drawable graphs that ask for one: 24 bits gives code 1,
        // 32 gives 2 and any other value gives 0.
        if (desc[kDescDrawable] && w[kCreateDepthBuffer]) {
            orig->depthBufferFlag = 1;
            orig->depthBufferCode = w[kCreateDepthBits] == 24 ? 1 : w[kCreateDepthBits] == 32 ? 2 : 0;
        }
        if (Gfx_GraphOrigTextureCreate(orig, asyncContext) < 0) return -1;
    } else if (SoftOrigImageInit(orig, desc, width, height) < 0) {
        return -1;
    }
    (void)ignored;
    return GraphDrawPiecesBuild(handle, 0, asyncContext);
}

// A hardware graph gets one draw piece per texture piece its use rectangle overlaps. A first call
// only counts them, the handle data grows past kGraphDrawPiecesInRecord, and a second call fills
// them. A software graph instead gets a memory image derived from the original at the use
// rectangle.
int GraphDrawPiecesBuild(HANDLE_ID handle, int floatCoordinates, void* asyncContext) {
    GRAPH_RECORD* record = GraphRecordGet(handle, asyncContext != nullptr);
    if (!record || !record->orig) return -1;
    if (record->orig->desc[kDescHardware]) {
        const GRAPH_RECORD& r = *record;
        const int count = GraphDrawPiecesFill(r.orig, floatCoordinates, r.useX, r.useY, r.width, r.height, r.useXF,
                                              r.useYF, r.widthF, r.heightF, nullptr, 0);
        if (count == 0) {
            LogPutUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
            return -1;
        }
        if (count > kGraphDrawPiecesInRecord) {
            const uint32_t bytes = uint32_t(sizeof(GRAPH_RECORD) + size_t(count) * sizeof(GRAPH_DRAW_PIECE));
            if (HandleDataResize(handle, bytes) < 0) {
                LogPutUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
                return -1;
            }
            // Fetched again after the resize, so the pieces are written into the handle's current
            // data.
            record = GraphRecordGet(handle, 1);
            if (!record) return -1;
        }
        record->drawPieceCount = count;
        GraphDrawPiecesFill(record->orig, floatCoordinates, record->useX, record->useY, record->width, record->height,
                            record->useXF, record->useYF, record->widthF, record->heightF, GraphDrawPiecesGet(record),
                            count);
        return 0;
    }
    if (!MemImgIsValid(&record->orig->image)) return -1;
    // The previous derived image is released before a new one is made over the original's pixels.
    MemImgTerminate(&record->image);
    MemImgDerive(&record->image, &record->orig->image, record->useX, record->useY, record->width, record->height);
    if (!MemImgIsValid(&record->image)) {
        LogPutUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int TransparentColorSet(int r, int g, int b) {
    // On an 8-bit screen the call does nothing and still returns 0, whereas the getter returns -1.
    if (ScreenColorBitsGet() == 8) return 0;
    // Packs 0xRRGGBB from the low 8 bits of each argument (255, 0, 255 gives 0xFF00FF) and stores
    // it for both graph creation and image loading.
    const uint32_t color = (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
    GraphicsStateGet().create.transparentColor = color;
    ImageLoadSettings().transColor.store(color);
    return 0;
}

int TransparentColorGet(int* r, int* g, int* b) {
    if (ScreenColorBitsGet() == 8) return -1;
    const uint32_t c = GraphicsStateGet().create.transparentColor;
    if (r) *r = int(c >> 16) & 0xFF;
    if (g) *g = int(c >> 8) & 0xFF;
    if (b) *b = int(c) & 0xFF;
    return 0;
}

int GraphDeleteAllTargetSet(int flag) {
    // Stored inverted: flag 1 clears keepUnlessTerminating, which GraphCreateParamsCapture copies
    // into each graph created afterwards.
    GraphicsStateGet().create.keepUnlessTerminating = flag ? 0 : 1;
    return 0;
}

int GraphDeleteAllTargetGet() {
    return GraphicsStateGet().create.keepUnlessTerminating ? 0 : 1;
}

// This setter and the next two store the inverse of their flag in a no- setting, which later
// captures copy into the parameters.
int TransColorUseSet(int flag) {
    GraphicsStateGet().create.noTransColorConversion = flag ? 0 : 1;
    return 0;
}

int AlphaFileUseSet(int flag) {
    GraphicsStateGet().create.noAlphaFile = flag ? 0 : 1;
    return 0;
}

int PaletteUseSet(int flag) {
    GraphicsStateGet().create.noPalette = flag ? 0 : 1;
    return 0;
}

// The header is reinterpreted as a graph record, so this callback fits only graph handles; a
// record without a source path logs None.
int GraphHandleDumpCallback(HANDLE_HEADER* header) {
    const auto* r = reinterpret_cast<const GRAPH_RECORD*>(header);
    const char16_t* path = (r->source && r->source->path) ? r->source->path : u"None";
    LogPrintfUtf16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", unsigned(r->header.handle), r->width, r->height,
                   r->useX, r->useY, path);
    return 0;
}

}  // namespace MxLib
