/*
 * Loads an image from a file or from memory. A file is first read whole into one buffer, and
 * either source is wrapped in a memory stream. The stream is offered to each loader in turn,
 * rewound each time, until one returns 0. The decoded image can then be mirrored, expanded from
 * blocks, colour-keyed or premultiplied, and is returned either as a BASEIMAGE or as DIB info and
 * bits. Each load runs on an IMAGE_LOAD_PARAMS that ImageLoadParamsInit fills from the shared
 * settings. BaseImageSystemInit and BaseImageSystemTerm must be called in pairs, and the flag they
 * share turns away a second call of either.
 */
#include "mxlib/image/image_load.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "mxlib/core/memory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/dib_image.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"
#include "mxlib/image/platform_image.h"

namespace MxLib {

namespace {

// The loaders are tried in this order, and the first one to return 0 wins.
const IMAGE_LOADER kDefaultImageLoaders[] = {
    BmpImageLoad, JpegImageLoad, PngImageFastLoad, PngImageLoad, TgaImageLoad, DdsImageLoad, TiffImageLoad, BgraImageLoad, DbimImageLoad,
};

bool gBaseImageSystemUp = false;

// Made while compiling: built at start they would cost every process that links the layer.
struct PremulTables {
    // mul[i][j] is i·j/255: for example, mul[200][128] = 25600/255 = 100.
    uint8_t mul[256][256]{};
    // div[i][j] is 255·i/j capped at 255: for example, div[100][128] = 199. A j of 0 gives 0.
    uint8_t div[256][256]{};
    constexpr PremulTables() {
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j) {
                mul[i][j] = uint8_t(i * j / 255);
                div[i][j] = j == 0 ? 0 : uint8_t(std::min(255, 255 * i / j));
            }
    }
};
constexpr PremulTables kPremulTables;

std::unique_ptr<BASEIMAGE_TABLES> LoadTablesBuild() {
    auto t = std::make_unique<BASEIMAGE_TABLES>();
    // The table is indexed by value + 512 and covers −512..767: for example, −3 reads index 509,
    // which gives 0, and 300 gives 255.
    for (int i = -512; i < 768; ++i) t->ClampTable[i + 512] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int i = 0; i < 256; ++i) {
        // Each entry is a fixed coefficient times the sample minus 128, or minus 16 in the last
        // table, so a later conversion needs only lookups and adds.
        t->YuvToRgbTables[0][i] = 26148 * (i - 128);
        t->YuvToRgbTables[1][i] = -6406 * (i - 128);
        t->YuvToRgbTables[2][i] = -13320 * (i - 128);
        t->YuvToRgbTables[3][i] = 33062 * (i - 128);
        t->YuvToRgbTables[4][i] = 19070 * (i - 16);
    }
    return t;
}

// Converts the image to exactly ARGB8 when it is not already.
int LoadToArgb8(BASEIMAGE* image) {
    // Returns 0 without change when the image is already ARGB8. If the new image cannot be made,
    // the original is left as it was.
    if (ColorFormatIsArgb8(&image->colorFormat)) return 0;
    BASEIMAGE converted{};
    if (BaseImageCreateArgb8(image->width, image->height, &converted) != 0) return -1;
    BaseImageBltAll(0, 0, image, &converted);
    // The old pixels are released before the converted image takes their place by value.
    BaseImageRelease(image);
    *image = converted;
    return 0;
}

void LoadFreeBuffer(void* buffer) {
    if (buffer) MX_FREE(buffer);
}

}  // namespace

const uint8_t (&PremulMulTable)[256][256] = kPremulTables.mul;
const uint8_t (&PremulDivTable)[256][256] = kPremulTables.div;

IMAGE_LOAD_SETTINGS& ImageLoadSettings() {
    // The function-local static is built on first use, and its fields are read with atomic load().
    static IMAGE_LOAD_SETTINGS settings;
    return settings;
}

const BASEIMAGE_TABLES& BaseImageTables() {
    // Built once on first call; BaseImageSystemInit calls this so that the build happens at init
    // rather than in the first decode.
    static const std::unique_ptr<BASEIMAGE_TABLES> tables = LoadTablesBuild();
    return *tables;
}

int BaseImageSystemInit() {
    if (gBaseImageSystemUp) return -1;
    WicFactoryCreate();
    BaseImageTables();
    gBaseImageSystemUp = true;
    return 0;
}

int BaseImageSystemTerm() {
    if (!gBaseImageSystemUp) return -1;
    WicFactoryRelease();
    gBaseImageSystemUp = false;
    return 0;
}

void ImageLoadParamsInit(IMAGE_LOAD_PARAMS* params, int headerOnly) {
    std::memset(params, 0, sizeof(*params));
    params->extraLoaderCount = 0;  // the layer registers no extra loaders
    params->headerOnly = headerOnly;
    params->fileFuncs = *FileAccessFuncsGet();
    params->fileStreamOps = *FileStreamOpsGet();
    params->memStreamOps = *MemStreamOpsGet();
    const IMAGE_LOAD_SETTINGS& s = ImageLoadSettings();
    // The settings are read once here, so later changes do not affect params that are already
    // filled.
    params->premultiply = s.premultiply.load();
    params->expand = s.expand.load();
    params->transFlag = s.transFlag.load();
    params->transColor = s.transColor.load();
}

int ImageLoaderWalk(const IMAGE_LOAD_PARAMS* params, DATA_STREAM* stream, BASEIMAGE* image) {
    std::memset(image, 0, sizeof(*image));
    for (int i = 0; i < params->extraLoaderCount && i < kImageExtraLoaderMax; ++i) {
        // Every loader starts at byte 0 with a cleared image, so a failed loader's partial output
        // never reaches the next. Extra loaders get no header-only flag.
        stream->ops.seek(stream->handle, 0, 0);
        std::memset(image, 0, sizeof(*image));
        if (params->extraLoaders[i](stream, image) == 0) return 0;
    }
    const PLATFORM_IMAGE_LOADER* platformLoaders;
    const int platformCount = PlatformImageLoadersGet(&platformLoaders);
    auto tryTable = [&](const IMAGE_LOADER* loaders, int count) {
        for (int i = 0; i < count; ++i) {
            stream->ops.seek(stream->handle, 0, 0);
            std::memset(image, 0, sizeof(*image));
            if (loaders[i](stream, image, params->headerOnly) == 0) return true;
        }
        return false;
    };
    // Decides whether the platform's loaders run before or after the built-in table.
    const bool platformLast = PlatformLoaderLast();
    if (!platformLast && tryTable(platformLoaders, platformCount)) return 0;
    if (tryTable(kDefaultImageLoaders, int(std::size(kDefaultImageLoaders)))) return 0;
    if (platformLast && tryTable(platformLoaders, platformCount)) return 0;
    std::memset(image, 0, sizeof(*image));
    return -1;
}

int BaseImagePremultiplyAlpha(BASEIMAGE* image) {
    // An image without alpha bits is left as it is and counts as success.
    if (image->colorFormat.alphaWidth == 0) return 0;
    // Block data is expanded and converted first, because the loop works on four-byte ARGB8 pixels
    // with alpha at byte 3.
    if (BaseImageDxtDecompress(image, 1) != 0) return -1;
    if (LoadToArgb8(image) != 0) return -1;
    const auto& mul = BaseImageTables().PremulMulTable;
    for (int y = 0; y < image->height; ++y) {
        uint8_t* p = static_cast<uint8_t*>(image->pixels) + intptr_t(y) * image->pitch;
        for (int x = 0; x < image->width; ++x, p += 4) {
            const uint8_t a = p[3];
            p[0] = mul[p[0]][a];
            p[1] = mul[p[1]][a];
            p[2] = mul[p[2]][a];
        }
    }
    return 0;
}

int BaseImageLoad(const IMAGE_LOAD_PARAMS* params, const char16_t* path, const void* memImage, int memSize,
                  int fromMemory, int dibFlag, int mirrorFlag, int noTransFlag, BASEIMAGE* imageOut,
                  void** bitmapInfoOut, void** bitsOut) {
    if (dibFlag && (!bitmapInfoOut || !bitsOut)) return -1;
    void* fileBuffer = nullptr;
    const void* data = memImage;
    // A negative memory size is taken as 0.
    uint32_t size = uint32_t(memSize < 0 ? 0 : memSize);
    if (!fromMemory) {
        if (!path) return -1;
        const STREAM_HANDLE file = params->fileFuncs.open(path, 0, 1, 0);
        if (!file) return -1;
        params->fileFuncs.seek(file, 0, 2);
        const int64_t fileSize = params->fileFuncs.tell(file);
        params->fileFuncs.seek(file, 0, 0);
        // The size is checked before it is narrowed to the allocator's 32-bit argument.
        if (fileSize < 0 || !ImageBytesFit(uint64_t(fileSize))) {
            params->fileFuncs.close(file);
            return -1;
        }
        fileBuffer = MX_ALLOC(uint32_t(fileSize));
        // A short read counts as a failure.
        const bool read = fileBuffer && params->fileFuncs.read(fileBuffer, 1, size_t(fileSize), file) == size_t(fileSize);
        params->fileFuncs.close(file);
        if (!read) {
            LoadFreeBuffer(fileBuffer);
            return -1;
        }
        data = fileBuffer;
        size = uint32_t(fileSize);
    } else if (!memImage) {
        return -1;
    }
    MEM_STREAM* mem = MemStreamOpen(data, size);
    if (!mem) {
        LoadFreeBuffer(fileBuffer);
        return -1;
    }
    DATA_STREAM stream{params->memStreamOps, DATA_STREAM_HANDLE(mem)};
    BASEIMAGE image{};
    const int walked = ImageLoaderWalk(params, &stream, &image);
    stream.ops.close(stream.handle);
    if (walked != 0) {
        LoadFreeBuffer(fileBuffer);
        return -1;
    }
    if (!params->headerOnly) {
        // Recorded before expansion, so the level count below is clamped only when this call did
        // the expanding.
        const bool blocks = image.colorFormat.formatType != 0;
        bool failed = false;
        // Mirroring needs plain pixels, so block data is expanded first.
        if (mirrorFlag == 1) {
            failed = BaseImageDxtDecompress(&image, 1) != 0;
            if (!failed) BaseImageFlipHorizontal(&image);
        }
        if (!failed && params->expand) failed = BaseImageDxtDecompress(&image, 1) != 0;
        if (!failed && params->premultiply) {
            // Colour-key path: the image has no alpha, transparency is on, and this call does not
            // suppress it. Pixels whose low 24 bits equal transColor with an alpha byte of 0xFF
            // become 0.
            if (image.colorFormat.alphaWidth == 0 && params->transFlag == 1 && noTransFlag == 0) {
                failed = BaseImageDxtDecompress(&image, 1) != 0 || LoadToArgb8(&image) != 0;
                if (!failed) {
                    const uint32_t key = 0xFF000000u | (params->transColor & 0xFFFFFF);
                    for (int y = 0; y < image.height; ++y) {
                        auto* p = reinterpret_cast<uint8_t*>(image.pixels) + intptr_t(y) * image.pitch;
                        for (int x = 0; x < image.width; ++x, p += 4) {
                            if (ImageLe32(p) == key) ImagePutLe32(p, 0);
                        }
                    }
                }
            } else {
                failed = BaseImagePremultiplyAlpha(&image) != 0;
            }
        }
        // On failure the image and the file buffer are both freed before returning.
        if (failed) {
            BaseImageRelease(&image);
            LoadFreeBuffer(fileBuffer);
            return -1;
        }
        // The expansion holds only the first level of each face: the picture says so, and
        // whatever sizes it by its level count (a copy, a texture's levels) stays inside it.
        if (blocks && image.colorFormat.formatType == 0) image.mipMapCount = std::min(image.mipMapCount, 1);
    }
    if (dibFlag && !params->headerOnly) {
        auto* info = static_cast<DIB_INFO*>(MX_ALLOC(sizeof(DIB_INFO)));
        // DIB rows cannot hold block data. A copy flag of 0 means the image's own pixel block can
        // become the returned bits, with a result of 0.
        const int made = info && BaseImageDxtDecompress(&image, 1) == 0 ? BaseImageToDib(&image, info, bitsOut, 0, 0) : -1;
        if (made != 0) BaseImageRelease(&image);  // a copy, or a failure: the pixels are not handed out
        LoadFreeBuffer(fileBuffer);
        if (made < 0) {
            if (info) MX_FREE(info);
            return -1;
        }
        *bitmapInfoOut = info;
        return 0;
    }
    *imageOut = image;
    LoadFreeBuffer(fileBuffer);
    return 0;
}

int BaseImageLoadSimple(const char16_t* path, const void* memImage, int memSize, int fromMemory, int dibFlag,
                        int mirrorFlag, int noTransFlag, BASEIMAGE* imageOut, void** bitmapInfoOut, void** bitsOut) {
    IMAGE_LOAD_PARAMS params;
    // A header-only flag of 0 and the current shared settings.
    ImageLoadParamsInit(&params, 0);
    return BaseImageLoad(&params, path, memImage, memSize, fromMemory, dibFlag, mirrorFlag, noTransFlag, imageOut,
                         bitmapInfoOut, bitsOut);
}

int BaseImageLoadWithAlpha(const IMAGE_LOAD_PARAMS* params, const char16_t* path, const void* memImage, int memSize,
                           int fromMemory, const void* alphaMemImage, int alphaMemSize, int alphaMode,
                           BASEIMAGE* imageOut, BASEIMAGE* alphaImageOut, int mirrorFlag, int noTransFlag) {
    if (BaseImageLoad(params, path, memImage, memSize, fromMemory, 0, mirrorFlag, noTransFlag, imageOut, nullptr,
                      nullptr) != 0)
        return -1;
    // Returns 1 whenever the main image loaded but no alpha image did, and 0 only when both
    // loaded.
    if (!alphaImageOut) return 1;
    int loaded = -1;
    if (alphaMode == 0) {
        if (fromMemory || !path) return 1;
        // The name buffer is 3072 bytes, which is 1536 char16_t; a longer name is cut short.
        char16_t name[3072 / sizeof(char16_t)];
        AlphaFileNameMake(path, name, int(sizeof name));
        loaded = BaseImageLoad(params, name, nullptr, 0, 0, 0, mirrorFlag, 0, alphaImageOut, nullptr, nullptr);
    } else if (alphaMode == 1) {
        loaded = BaseImageLoad(params, nullptr, alphaMemImage, alphaMemSize, 1, 0, mirrorFlag, 0, alphaImageOut,
                               nullptr, nullptr);
    } else {
        return 1;
    }
    return loaded == 0 ? 0 : 1;
}

int AlphaFileNameMake(const char16_t* path, char16_t* out, int outBytes) {
    // Inserts "_a" before the last dot anywhere in the path: for example, "img/pic.png" becomes
    // "img/pic_a.png". With no dot the suffix is appended, so "pic" becomes "pic_a".
    const int capacity = outBytes / int(sizeof(char16_t));
    if (capacity <= 0) return 0;
    size_t length = 0, dot = size_t(-1);
    for (; path[length]; ++length)
        if (path[length] == u'.') dot = length;
    const size_t insertAt = dot == size_t(-1) ? length : dot;
    int o = 0;
    auto put = [&](char16_t c) {
        // One slot is always kept for the terminator. Characters beyond capacity are dropped, and
        // the result is still 0.
        if (o < capacity - 1) out[o++] = c;
    };
    for (size_t i = 0; i < insertAt; ++i) put(path[i]);
    put(u'_');
    put(u'a');
    for (size_t i = insertAt; i < length; ++i) put(path[i]);
    out[o] = 0;
    return 0;
}

}  // namespace MxLib
