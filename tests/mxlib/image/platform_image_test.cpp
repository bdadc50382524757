// The platform loader table through a fake system decoder: its place in the walk, the
// layouts it maps, header-only loads and the buffers of failed decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/image/image_load.h"
#include "mxlib/image/platform_image.h"
#include "platform/services.h"

namespace MxLib {
namespace {

// Accepts only data that starts with "FAKE" and always decodes it to a 3 x 2 image in the layout
// held by format, so each test picks the layout by setting that field. It counts every call in
// decodes, including refused ones. With failAfterBuffer set it still asks for and fills the
// buffer, then reports failure, which tests how the loader handles a buffer it has to free.
class FakeImageDecoder final : public Platform::ImageDecoderService {
public:
    bool Start() override { return startResult; }
    void Stop() override {}
    bool Decode(const void* data, size_t size, Platform::ImageDecodeTarget& target) override {
        ++decodes;
        if (size < 4 || std::memcmp(data, "FAKE", 4) != 0) return false;
        // Only the two 24-bit layouts use 3 bytes per pixel; the four 32-bit ones use 4. The row
        // pitch passed on the next line is 3 pixels times this, for example 12 for Bgra32.
        const int bytes = format == Platform::DecodedPixelFormat::Bgr24 || format == Platform::DecodedPixelFormat::Rgb24 ? 3 : 4;
        // On a null buffer nothing is written and the fake reports failure.
        auto* pixels = static_cast<uint8_t*>(target.PixelsFor(3, 2, format, 3 * bytes));
        if (!pixels) return false;
        // Bytes are numbered from 1, so byte 5 reads 6 in every layout; the layout test checks
        // exactly that value.
        for (int i = 0; i < 6 * bytes; ++i) pixels[i] = uint8_t(i + 1);
        return !failAfterBuffer;
    }
    bool startResult = true;
    bool failAfterBuffer = false;
    Platform::DecodedPixelFormat format = Platform::DecodedPixelFormat::Bgra32;
    int decodes = 0;
};

class PlatformImage : public ::testing::Test {
protected:
    // The fake has to be installed before WicFactoryCreate, because the factory is what starts the
    // decoder. The last test changes startResult and then releases and re-creates the factory for
    // the same reason.
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Services services = previous_;
        services.imageDecoder = &decoder;
        Platform::Install(services);
        WicFactoryCreate();
    }
    // Undoes SetUp in reverse order, so the real services are installed again only after the
    // factory built on the fake is gone.
    void TearDown() override {
        WicFactoryRelease();
        Platform::Install(previous_);
    }
    // The bytes are loaded from memory through the full loader walk. headerOnly is passed to the
    // load parameters, and 0 is expected on success and -1 on refusal.
    int Load(const std::string& bytes, BASEIMAGE* image, int headerOnly = 0) {
        IMAGE_LOAD_PARAMS params;
        ImageLoadParamsInit(&params, headerOnly);
        return BaseImageLoad(&params, nullptr, bytes.data(), int(bytes.size()), 1, 0, 0, 0, image, nullptr, nullptr);
    }
    FakeImageDecoder decoder;

private:
    Platform::Services previous_;
};

TEST_F(PlatformImage, DecoderComesLastAndMapsEveryLayout) {
    EXPECT_TRUE(PlatformLoaderLast());
    struct LayoutCase {
        Platform::DecodedPixelFormat format;
        int bytesPerPixel;
        uint32_t red, blue, alpha;  // masks
    } const cases[] = {
        {Platform::DecodedPixelFormat::Bgra32, 4, 0xFF0000, 0xFF, 0xFF000000},
        {Platform::DecodedPixelFormat::Rgba32, 4, 0xFF, 0xFF0000, 0xFF000000},
        {Platform::DecodedPixelFormat::Bgrx32, 4, 0xFF0000, 0xFF, 0},
        {Platform::DecodedPixelFormat::Rgbx32, 4, 0xFF, 0xFF0000, 0},
        {Platform::DecodedPixelFormat::Bgr24, 3, 0xFF0000, 0xFF, 0},
        {Platform::DecodedPixelFormat::Rgb24, 3, 0xFF, 0xFF0000, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(int(c.format));
        decoder.format = c.format;
        BASEIMAGE image{};
        ASSERT_EQ(Load("FAKE", &image), 0);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.pitch, 3 * c.bytesPerPixel);
        EXPECT_EQ(image.colorFormat.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(image.colorFormat.redMask, c.red);
        EXPECT_EQ(image.colorFormat.blueMask, c.blue);
        EXPECT_EQ(image.colorFormat.alphaMask, c.alpha);
        EXPECT_EQ(static_cast<const uint8_t*>(image.pixels)[5], 6);
        BaseImageRelease(&image);
    }
    // A file another loader takes never reaches the system decoder.
    const int before = decoder.decodes;
    // A 16-byte header with four 8-bit channels, width 1 and height 1, then one 4-byte pixel. The
    // BGRA loader takes this file earlier in the walk, so decodes must not change.
    const std::string bgra = std::string("BGRA\x08\x08\x08\x08\x01\0\0\0\x01\0\0\0", 16) + "abcd";
    BASEIMAGE image{};
    ASSERT_EQ(Load(bgra, &image), 0);
    EXPECT_EQ(decoder.decodes, before);
    BaseImageRelease(&image);
}

TEST_F(PlatformImage, HeaderOnlyAndFailuresKeepTheLoaderContract) {
    BASEIMAGE image{};
    // A header-only load still reports the size and pitch from the default Bgra32 layout: 3 pixels
    // times 4 bytes gives 12.
    ASSERT_EQ(Load("FAKE", &image, 1), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.pitch, 12);
    // A decode that fails after its buffer was given: refused, and the buffer freed (the
    // leak checker of the test build would report it).
    decoder.failAfterBuffer = true;
    EXPECT_EQ(Load("FAKE", &image), -1);
    decoder.failAfterBuffer = false;
    // Not a memory stream: refused even though the data is there.
    const std::string data = "FAKE";
    MEM_STREAM* mem = MemStreamOpen(data.data(), 4);
    DATA_STREAM stream = MemDataStream(mem);
    DATA_STREAM other = stream;
    // The copy differs only in its read operation, so the refusal below comes from the stream kind
    // alone. The untouched stream then loads the same bytes.
    other.ops.read = FileStreamOpsGet()->read;
    EXPECT_EQ(WicImageLoad(&other, &image, 0), -1);
    ASSERT_EQ(WicImageLoad(&stream, &image, 0), 0);
    BaseImageRelease(&image);
    MemStreamClose(DATA_STREAM_HANDLE(mem));
}

TEST_F(PlatformImage, DecoderThatCannotStartRefusesEverything) {
    // The factory is re-created after startResult changes, so the failing Start is the one that
    // runs. The loader keeps its last place, but nothing reaches Decode.
    WicFactoryRelease();
    decoder.startResult = false;
    WicFactoryCreate();
    EXPECT_TRUE(PlatformLoaderLast());
    BASEIMAGE image{};
    EXPECT_EQ(Load("FAKE", &image), -1);
    EXPECT_EQ(decoder.decodes, 0);
}

}  // namespace
}  // namespace MxLib
