/*
 * Wraps the system image decoder as a loader that works only on memory streams. WicFactoryCreate
 * starts the decoder and sets the flag that puts this loader after the default table;
 * WicFactoryRelease stops it if it was started. During a load the decoder calls
 * PlatformDecodeTarget once it knows size and layout; the target checks them, allocates, and keeps
 * the buffer until WicImageLoad takes it, so each failure path frees it through the destructor.
 */
#include "mxlib/image/platform_image.h"

#include <atomic>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/image/image_bytes.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// Set by WicFactoryCreate even when the decoder fails to start.
std::atomic<bool> gPlatformLoaderLast{false};
// True only between a successful Start and its Stop; the exchange in WicFactoryRelease makes Stop
// run once.
std::atomic<bool> gPlatformDecoderUp{false};

// Receives the decoder's size and layout, gives a buffer unless only the header is wanted,
// and keeps the buffer so that a failure after it was given frees it.
class PlatformDecodeTarget final : public Platform::ImageDecodeTarget {
public:
    explicit PlatformDecodeTarget(bool headerOnly) : headerOnly_(headerOnly) {}
    ~PlatformDecodeTarget() override {
        if (pixels) MX_FREE(pixels);
    }
    // Rejects sizes that do not fit and any pitch with row padding: a 10-pixel Bgr24 image must
    // give pitch 30. A null return stops the decoder.
    void* PixelsFor(int32_t w, int32_t h, Platform::DecodedPixelFormat f, int32_t p) override {
        width = w, height = h, format = f, pitch = p;
        const int bytes = f == Platform::DecodedPixelFormat::Bgr24 || f == Platform::DecodedPixelFormat::Rgb24 ? 3 : 4;
        if (!ImageSizeFits(w, h) || int64_t(p) != int64_t(w) * bytes) return nullptr;
        // Marked before the header-only return, so WicImageLoad can tell a deliberate stop from a
        // failed decode.
        headerSeen = true;
        if (headerOnly_ || !ImageBytesFit(uint64_t(p) * uint64_t(h))) return nullptr;
        pixels = MX_ALLOC(uint32_t(uint64_t(p) * uint64_t(h)));
        return pixels;
    }
    void* Release() {
        void* p = pixels;
        pixels = nullptr;
        return p;
    }
    bool headerSeen = false;
    int32_t width = 0, height = 0, pitch = 0;
    Platform::DecodedPixelFormat format = Platform::DecodedPixelFormat::Bgra32;
    void* pixels = nullptr;

private:
    bool headerOnly_;
};

void PlatformFormatSet(Platform::DecodedPixelFormat format, COLOR_FORMAT* f) {
    switch (format) {
    case Platform::DecodedPixelFormat::Bgra32: ColorFormatSetArgb8(f); break;
    case Platform::DecodedPixelFormat::Rgba32: ColorFormatSetAbgr8(f); break;
    case Platform::DecodedPixelFormat::Bgrx32: ColorFormatSetXrgb8(f); break;
    case Platform::DecodedPixelFormat::Rgbx32: ColorFormatSetup(f, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, 0, 0, 0); break;
    case Platform::DecodedPixelFormat::Bgr24: ColorFormatSetRgb24(f); break;
    case Platform::DecodedPixelFormat::Rgb24: ColorFormatSetBgr24(f); break;
    }
}

const PLATFORM_IMAGE_LOADER kPlatformImageLoaders[] = {WicImageLoad};

}  // namespace

int WicFactoryCreate() {
    Platform::ImageDecoderService* decoder = Platform::ImageDecoder();
    gPlatformDecoderUp = decoder && decoder->Start();
    gPlatformLoaderLast = true;
    return 0;
}

int WicFactoryRelease() {
    if (gPlatformDecoderUp.exchange(false)) {
        if (Platform::ImageDecoderService* decoder = Platform::ImageDecoder()) decoder->Stop();
    }
    return 0;
}

bool PlatformLoaderLast() {
    return gPlatformLoaderLast;
}

int PlatformImageLoadersGet(const PLATFORM_IMAGE_LOADER** loaders) {
    *loaders = kPlatformImageLoaders;
    // The count is 1 whenever a decoder service exists, started or not; WicImageLoad declines
    // until it has started.
    return Platform::ImageDecoder() ? 1 : 0;
}

int WicImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    Platform::ImageDecoderService* decoder = Platform::ImageDecoder();
    // Only memory streams are decoded, recognised by their read function; the decoder is given the
    // whole memory block.
    if (!decoder || !gPlatformDecoderUp || stream->ops.read != MemStreamOpsGet()->read) return -1;
    const auto* mem = reinterpret_cast<const MEM_STREAM*>(stream->handle);
    PlatformDecodeTarget target(headerOnly != 0);
    const bool decoded = decoder->Decode(mem->data, mem->size, target);
    // A header-only load stops the decoder once the size is known: that is its success.
    if (!(decoded || (headerOnly && target.headerSeen))) return -1;
    // The image is cleared only after a successful decode, so a decline leaves it untouched.
    std::memset(image, 0, sizeof(*image));
    PlatformFormatSet(target.format, &image->colorFormat);
    image->width = target.width;
    image->height = target.height;
    image->pitch = target.pitch;
    image->pixels = headerOnly ? nullptr : target.Release();
    return 0;
}

}  // namespace MxLib
