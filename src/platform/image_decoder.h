#pragma once
// The system's own image decoder (the Windows Imaging Component), the last loader of the
// image layer. Other systems install none.
#include <cstddef>
#include <cstdint>

namespace Platform {

// Pixel layouts the decoder hands out as they are; every other layout comes converted to
// Bgra32. Names give the byte order in memory.
enum class DecodedPixelFormat : int32_t { Bgra32, Rgba32, Bgrx32, Rgbx32, Bgr24, Rgb24 };

// The caller's side of a decode: once the size and the layout are known it gives the
// buffer for pitch x height bytes (pitch = bytes per pixel x width), or null to stop there.
class ImageDecodeTarget {
public:
    virtual ~ImageDecodeTarget() = default;
    virtual void* PixelsFor(int32_t width, int32_t height, DecodedPixelFormat format, int32_t pitch) = 0;
};

class ImageDecoderService {
public:
    virtual ~ImageDecoderService() = default;
    // Makes the decoder's factory; false when the system cannot (every decode then fails).
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Decodes frame 0 of an image file held in memory into the target's buffer; false when
    // the data is not an image the system decodes, or the target gave no buffer.
    virtual bool Decode(const void* data, size_t size, ImageDecodeTarget& target) = 0;
};

}  // namespace Platform
