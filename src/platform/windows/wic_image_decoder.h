#pragma once
#include "platform/image_decoder.h"

namespace Platform::Native {

// The Windows Imaging Component: one factory from Start to Stop, frame 0 of any image it
// decodes, in one of the layouts the layer takes as is or converted to 32-bit BGRA.
class WicImageDecoder final : public ImageDecoderService {
public:
    ~WicImageDecoder() override;
    bool Start() override;
    void Stop() override;
    bool Decode(const void* data, size_t size, ImageDecodeTarget& target) override;

private:
    void* factory_ = nullptr;  // IWICImagingFactory
};

}  // namespace Platform::Native
