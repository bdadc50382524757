/*
 * Decodes the first frame of an image held in memory, using one Windows Imaging Component factory
 * that is kept from Start to Stop. Decode wraps the bytes in a stream, lets the factory pick a
 * decoder, and looks up the frame's pixel format in a table of layouts the caller takes as they
 * are. Any other format goes through a converter to 32-bit BGRA. The row pitch and total size are
 * checked against the 32-bit range before the caller supplies the destination through PixelsFor,
 * and CopyPixels then writes the whole frame there.
 */
#include "platform/windows/wic_image_decoder.h"

#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

#include <wincodec.h>

namespace Platform::Native {

namespace {

// The ids by value: the import libraries that would define them are not linked.
const GUID kWicFactoryClassId = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
const GUID kWicFactoryInterfaceId = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
const GUID kWicBgra32 = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f}};

// Pairs a pixel format id with the layer's format and its bytes per pixel, which set the row
// pitch.
struct WicLayout {
    GUID id;
    DecodedPixelFormat format;
    UINT bytesPerPixel;
};
// BGRA32 comes first because Decode uses entry 0 as the layout after a conversion.
const WicLayout kWicLayouts[] = {
    {kWicBgra32, DecodedPixelFormat::Bgra32, 4},
    {{0xf5c7ad2d, 0x6a8d, 0x43dd, {0xa7, 0xa8, 0xa2, 0x99, 0x35, 0x26, 0x1a, 0xe9}}, DecodedPixelFormat::Rgba32, 4},
    {{0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0e}}, DecodedPixelFormat::Bgrx32, 4},
    {{0xd98c6b95, 0x3efe, 0x47d6, {0xbb, 0x25, 0xeb, 0x17, 0x48, 0xab, 0x0c, 0xf1}}, DecodedPixelFormat::Rgbx32, 4},
    {{0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}}, DecodedPixelFormat::Bgr24, 3},
    {{0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0d}}, DecodedPixelFormat::Rgb24, 3},
};

// Releases a COM object when it goes out of scope.
template <typename T>
struct WicHeld {
    T* p = nullptr;
    ~WicHeld() {
        if (p) p->Release();
    }
};

}  // namespace

WicImageDecoder::~WicImageDecoder() {
    Stop();
}

bool WicImageDecoder::Start() {
    // A factory that already exists is kept, so repeated calls create only one.
    if (factory_) return true;
    void* factory = nullptr;
    if (FAILED(WinApi().CoCreateInstance(kWicFactoryClassId, nullptr, CLSCTX_INPROC_SERVER, kWicFactoryInterfaceId,
                                         &factory)))
        return false;
    factory_ = factory;
    return factory_ != nullptr;
}

void WicImageDecoder::Stop() {
    if (factory_) static_cast<IWICImagingFactory*>(factory_)->Release();
    factory_ = nullptr;
}

bool WicImageDecoder::Decode(const void* data, size_t size, ImageDecodeTarget& target) {
    auto* factory = static_cast<IWICImagingFactory*>(factory_);
    // The stream takes a DWORD size, so larger inputs are refused; a Decode before Start fails as
    // well.
    if (!factory || size > 0xFFFFFFFFu) return false;
    WicHeld<IWICStream> stream;
    WicHeld<IWICBitmapDecoder> decoder;
    WicHeld<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    GUID format{};
    // Any failure returns at once, and the WicHeld holders release whatever was made.
    if (FAILED(factory->CreateStream(&stream.p)) ||
        FAILED(stream.p->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), DWORD(size))) ||
        FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder.p)) ||
        FAILED(decoder.p->GetFrame(0, &frame.p)) || FAILED(frame.p->GetSize(&width, &height)) ||
        FAILED(frame.p->GetPixelFormat(&format)))
        return false;
    const WicLayout* layout = nullptr;
    for (const WicLayout& l : kWicLayouts)
        if (IsEqualGUID(l.id, format)) layout = &l;
    WicHeld<IWICFormatConverter> converter;
    IWICBitmapSource* source = frame.p;
    // Formats not in the table are converted to BGRA32 when the converter accepts them; otherwise
    // Decode fails.
    if (!layout) {
        BOOL can = FALSE;
        if (FAILED(factory->CreateFormatConverter(&converter.p)) ||
            FAILED(converter.p->CanConvert(format, kWicBgra32, &can)) || !can ||
            FAILED(converter.p->Initialize(frame.p, kWicBgra32, WICBitmapDitherTypeErrorDiffusion, nullptr, 0.0,
                                           WICBitmapPaletteTypeMedianCut)))
            return false;
        layout = &kWicLayouts[0];
        source = converter.p;
    }
    // Rows are packed with no padding: pitch is width times bytes per pixel, so a 1000-pixel BGR24
    // row is 3000 bytes. Both pitch and total must fit in int32, since PixelsFor takes int32 and
    // CopyPixels takes UINT; 20000 by 30000 at 4 bytes is 2.4 billion bytes and fails.
    const uint64_t pitch = uint64_t(width) * layout->bytesPerPixel;
    if (pitch > 0x7FFFFFFF || pitch * height > 0x7FFFFFFF) return false;
    void* pixels = target.PixelsFor(int32_t(width), int32_t(height), layout->format, int32_t(pitch));
    if (!pixels) return false;
    // A null rectangle copies the whole frame, from the converter when one was made.
    return SUCCEEDED(source->CopyPixels(nullptr, UINT(pitch), UINT(pitch * height), static_cast<BYTE*>(pixels)));
}

}  // namespace Platform::Native
