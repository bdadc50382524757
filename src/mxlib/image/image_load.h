#pragma once
// The image load pipeline: a file or a block of memory through the chain of loaders, then
// the load options (mirroring, premultiplied alpha, the transparent colour).
#include <atomic>
#include <cstdint>

#include "mxlib/file/data_stream.h"
#include "mxlib/file/file_access_types.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

// A loader: (stream, image, header-only flag) -> 0 when it decoded the stream, -1 when the
// stream is not its format or it failed, having freed what it allocated.
using IMAGE_LOADER = int (*)(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly);
// An extra loader registered by a user of the layer.
using IMAGE_EXTRA_LOADER = int (*)(DATA_STREAM* stream, BASEIMAGE* image);

constexpr int kImageExtraLoaderMax = 10;

struct IMAGE_LOAD_PARAMS {
    IMAGE_EXTRA_LOADER extraLoaders[kImageExtraLoaderMax];
    int32_t extraLoaderCount;
    int32_t headerOnly;
    FILE_ACCESS_FUNCS fileFuncs;
    STREAM_OPS fileStreamOps;
    STREAM_OPS memStreamOps;
    int32_t premultiply;
    int32_t expand;
    int32_t transFlag;
    uint32_t transColor;
};

// The layer's load settings that each request copies. Atomic: requests are made on any
// thread while asynchronous loads read their own copies.
struct IMAGE_LOAD_SETTINGS {
    std::atomic<int> premultiply{0};
    std::atomic<int> expand{0};
    std::atomic<int> transFlag{0};
    std::atomic<uint32_t> transColor{0};
};
IMAGE_LOAD_SETTINGS& ImageLoadSettings();

void ImageLoadParamsInit(IMAGE_LOAD_PARAMS* params, int headerOnly);
// With the DIB flag the result is a DIB_INFO (MX_ALLOC) and its bits, both the caller's to free.
int BaseImageLoad(const IMAGE_LOAD_PARAMS* params, const char16_t* path, const void* memImage, int memSize,
                  int fromMemory, int dibFlag, int mirrorFlag, int noTransFlag, BASEIMAGE* imageOut,
                  void** bitmapInfoOut, void** bitsOut);
int BaseImageLoadSimple(const char16_t* path, const void* memImage, int memSize, int fromMemory, int dibFlag,
                        int mirrorFlag, int noTransFlag, BASEIMAGE* imageOut, void** bitmapInfoOut, void** bitsOut);
int BaseImageLoadWithAlpha(const IMAGE_LOAD_PARAMS* params, const char16_t* path, const void* memImage, int memSize,
                           int fromMemory, const void* alphaMemImage, int alphaMemSize, int alphaMode,
                           BASEIMAGE* imageOut, BASEIMAGE* alphaImageOut, int mirrorFlag, int noTransFlag);
int AlphaFileNameMake(const char16_t* path, char16_t* out, int outBytes);
int ImageLoaderWalk(const IMAGE_LOAD_PARAMS* params, DATA_STREAM* stream, BASEIMAGE* image);
int BaseImagePremultiplyAlpha(BASEIMAGE* image);

// The premultiplication tables, indexed [colour][alpha]: colour x alpha / 255, and colour x
// 255 / alpha limited to 255 (0 for alpha 0). Made while compiling; the graph filters read
// the same two tables.
extern const uint8_t (&PremulMulTable)[256][256];
extern const uint8_t (&PremulDivTable)[256][256];

// Tables built once and read-only afterwards; built on first use, so a load before the
// layer's start-up still sees them filled.
struct BASEIMAGE_TABLES {
    uint8_t ClampTable[1280];  // index + 512 for -512..767
    int32_t YuvToRgbTables[5][256];
    const uint8_t (&PremulMulTable)[256][256] = MxLib::PremulMulTable;
    const uint8_t (&PremulDivTable)[256][256] = MxLib::PremulDivTable;
};
const BASEIMAGE_TABLES& BaseImageTables();
int BaseImageSystemInit();
int BaseImageSystemTerm();

}  // namespace MxLib
