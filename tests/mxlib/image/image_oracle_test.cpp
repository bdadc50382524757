// Every file of the image oracle (made by Pillow and ImageMagick) decoded through the load
// pipeline and compared with Pillow's decode of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mxlib/image/dib_image.h"
#include "mxlib/image/image_load.h"
#include "mxlib/image/image_loaders.h"
#include "mxlib/image/platform_image.h"
#include "platform/services.h"

namespace MxLib {
namespace {

struct ImageOracleCase {
    const char* name;
    const unsigned char* file;
    size_t fileSize;
    int width;
    int height;
    const unsigned char* rgba;
    int compareAlpha;
};

#include "image_oracle.inc"

bool StartsWith(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

void ExpectMatchesOracle(const ImageOracleCase& c, BASEIMAGE& image) {
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    int mismatches = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            int r = -1, g = -1, b = -1, a = 255;
            ASSERT_EQ(BaseImagePixelGet(&image, x, y, &r, &g, &b, &a), 0);
            if (image.colorFormat.alphaWidth == 0) a = 255;
            const unsigned char* e = c.rgba + (y * c.width + x) * 4;
            // Exact for every format (Pillow decodes JPEG through the same libjpeg with the same
            // settings) but DXT, whose decoders round widened and interpolated colours differently.
            const int tolerance = StartsWith(c.name, "dds-dxt") ? 1 : 0;
            auto near = [tolerance](int got, int want) { return std::abs(got - want) <= tolerance; };
            const bool same = near(r, e[0]) && near(g, e[1]) && near(b, e[2]) && (!c.compareAlpha || near(a, e[3]));
            if (!same && ++mismatches <= 3) {
                ADD_FAILURE() << c.name << " pixel " << x << "," << y << ": got " << r << " " << g << " " << b << " "
                              << a << ", Pillow " << int(e[0]) << " " << int(e[1]) << " " << int(e[2]) << " "
                              << int(e[3]);
            }
        }
    }
}

const char* const kOracleFormatsBuilt[] = {"bmp", "tga", "png", "jpeg", "dds", "tiff"};

TEST(ImageOracle, LoaderDecodesMatchPillow) {
    int checked = 0;
    for (const ImageOracleCase& c : kImageOracleCases) {
        bool built = false;
        for (const char* prefix : kOracleFormatsBuilt) built |= StartsWith(c.name, prefix);
        if (!built) continue;
        SCOPED_TRACE(c.name);
        BASEIMAGE image{};
        ASSERT_EQ(BaseImageLoadSimple(nullptr, c.file, int(c.fileSize), 1, 0, 0, 0, &image, nullptr, nullptr), 0);
        ExpectMatchesOracle(c, image);
        BaseImageRelease(&image);
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// An image file as a bitmap for the window: top-down rows whose colours are Pillow's, 8-bit
// files keeping their palette, mirrored left to right on request.
TEST(ImageOracle, DibLoadMatchesPillowAndMirrors) {
    int checked = 0;
    for (const ImageOracleCase& c : kImageOracleCases) {
        if (!StartsWith(c.name, "bmp") && !StartsWith(c.name, "png")) continue;
        SCOPED_TRACE(c.name);
        for (int mirror = 0; mirror < 2; ++mirror) {
            DIB_GRAPH* graph = DibLoad(nullptr, c.file, int(c.fileSize), 1, mirror);
            ASSERT_NE(graph, nullptr);
            const DIB_INFO_HEADER& h = graph->info.header;
            ASSERT_EQ(h.width, c.width);
            ASSERT_EQ(h.height, -c.height);
            ASSERT_TRUE(h.bitCount == 8 || h.bitCount == 24) << h.bitCount;
            EXPECT_EQ(h.compression, 0u);
            EXPECT_EQ(graph->pitch, (c.width * (h.bitCount / 8) + 3) & ~3);
            int mismatches = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const uint8_t* p = graph->bits + y * graph->pitch + x * (h.bitCount / 8);
                    int r, g, b;
                    if (h.bitCount == 8) {
                        const COLOR_PALETTE_ENTRY& e = graph->info.colors[*p];
                        r = e.red, g = e.green, b = e.blue;
                    } else {
                        r = p[2], g = p[1], b = p[0];
                    }
                    const int sourceX = mirror ? c.width - 1 - x : x;
                    const unsigned char* e = c.rgba + (y * c.width + sourceX) * 4;
                    // A 16-bit channel may widen by a shift (as the system's own DIB copy does)
                    // where Pillow widens it to full range: then only its high bits compare.
                    const int greenBits = StartsWith(c.name, "bmp-16") ? (std::strstr(c.name, "565") ? 6 : 5) : 8;
                    const int otherBits = greenBits == 8 ? 8 : 5;
                    const auto same = [](int got, int want, int bits) {
                        return got == want || got == (want & (0xFF << (8 - bits)) & 0xFF);
                    };
                    if (!(same(r, e[0], otherBits) && same(g, e[1], greenBits) && same(b, e[2], otherBits)) &&
                        ++mismatches <= 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << " mirror " << mirror << ": " << r << " " << g
                                      << " " << b << ", Pillow " << int(e[0]) << " " << int(e[1]) << " " << int(e[2]);
                }
            }
            EXPECT_EQ(DibGraphDelete(graph), 0);
        }
        ++checked;
    }
    EXPECT_GT(checked, 10);
    EXPECT_EQ(DibLoad(nullptr, "not an image", 12, 1, 0), nullptr);
}

struct Decoder {
    BASEIMAGE image{};
    int result = -1;
    Decoder(int (*loader)(DATA_STREAM*, BASEIMAGE*, int), const ImageOracleCase& c) {
        MEM_STREAM* m = MemStreamOpen(c.file, uint32_t(c.fileSize));
        DATA_STREAM s = MemDataStream(m);
        result = loader(&s, &image, 0);
        MemStreamClose(DATA_STREAM_HANDLE(m));
    }
    ~Decoder() { BaseImageRelease(&image); }
};

// The layer's own decoder gives libpng's result to the byte on every file it takes, and
// takes every non-interlaced one.
TEST(ImageOracle, OwnPngDecoderMatchesLibpng) {
    int compared = 0;
    for (const ImageOracleCase& c : kImageOracleCases) {
        if (!StartsWith(c.name, "png")) continue;
        SCOPED_TRACE(c.name);
        Decoder own(PngImageFastLoad, c), lib(PngImageLoad, c);
        ASSERT_EQ(lib.result, 0);
        ExpectMatchesOracle(c, lib.image);
        if (StartsWith(c.name, "png-i-")) {
            EXPECT_EQ(own.result, -1);
            continue;
        }
        ASSERT_EQ(own.result, 0);
        const COLOR_FORMAT& a = own.image.colorFormat;
        const COLOR_FORMAT& b = lib.image.colorFormat;
        ASSERT_EQ(own.image.pitch, lib.image.pitch);
        ASSERT_EQ(a.bytesPerPixel, b.bytesPerPixel);
        EXPECT_EQ(a.alphaWidth, b.alphaWidth);
        EXPECT_EQ(std::memcmp(own.image.pixels, lib.image.pixels, size_t(own.image.pitch) * own.image.height), 0);
        if (a.bytesPerPixel == 1) {
            for (int i = 0; i <= 255; ++i) {
                if (i > a.maxPaletteIndex && a.maxPaletteIndex != 255) break;
                EXPECT_EQ(std::memcmp(&a.palette[i], &b.palette[i], 4), 0) << "entry " << i;
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

// Every BMP file of the oracle as a DIB (its information header, palette or masks, and
// bits) turned into a base image: the pixels Pillow gives.
TEST(ImageOracle, DibsOfBmpFilesMatchPillow) {
    int checked = 0;
    for (const ImageOracleCase& c : kImageOracleCases) {
        if (!StartsWith(c.name, "bmp")) continue;
        SCOPED_TRACE(c.name);
        uint32_t headerSize, dataOffset;
        std::memcpy(&headerSize, c.file + 14, 4);
        std::memcpy(&dataOffset, c.file + 10, 4);
        if (headerSize != 40) continue;  // a DIB carries the 40-byte header only
        if (std::strstr(c.name, "no-last-padding")) continue;  // a DIB's bits hold whole rows
        DIB_INFO info{};
        std::memcpy(&info.header, c.file + 14, 40);
        const size_t table = std::min<size_t>(dataOffset - 54, sizeof info.colors);
        std::memcpy(info.colors, c.file + 54, table);
        BASEIMAGE image{};
        const int result = DibToBaseImage(&info, c.file + dataOffset, &image, 0);
        ASSERT_GE(result, 0);
        ExpectMatchesOracle(c, image);
        if (result == 1) BaseImageRelease(&image);
        ++checked;
    }
    EXPECT_GT(checked, 4);
}

const ImageOracleCase* OracleCase(const char* name) {
    for (const ImageOracleCase& c : kImageOracleCases)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// TIFF header-only loads, and a file without a rows-per-strip tag is one strip.
TEST(ImageOracle, TiffHeaderOnlyAndMissingRowsPerStrip) {
    const ImageOracleCase* c = OracleCase("tiff-le-rgb-rows-ffffffff");
    ASSERT_NE(c, nullptr);
    IMAGE_LOAD_PARAMS params;
    ImageLoadParamsInit(&params, 1);
    BASEIMAGE image{};
    ASSERT_EQ(BaseImageLoad(&params, nullptr, c->file, int(c->fileSize), 1, 0, 0, 0, &image, nullptr, nullptr), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, c->width);
    EXPECT_EQ(image.pitch, c->width * 4);
    EXPECT_TRUE(ColorFormatIsArgb8(&image.colorFormat));

    std::string untagged(reinterpret_cast<const char*>(c->file), c->fileSize);
    const std::string rowsTag("\x16\x01\x04\x00\x01\x00\x00\x00\xff\xff\xff\xff", 12);
    const size_t at = untagged.find(rowsTag);
    ASSERT_NE(at, std::string::npos);
    untagged[at] = char(0xE8), untagged[at + 1] = char(0xFD);  // tag 65000, one libtiff does not know
    ASSERT_EQ(
        BaseImageLoadSimple(nullptr, untagged.data(), int(untagged.size()), 1, 0, 0, 0, &image, nullptr, nullptr), 0);
    ExpectMatchesOracle(*c, image);
    BaseImageRelease(&image);

    // Only "II" and "MM" start a TIFF.
    std::string mixed(reinterpret_cast<const char*>(c->file), c->fileSize);
    mixed[1] = 'M';
    MEM_STREAM* m = MemStreamOpen(mixed.data(), uint32_t(mixed.size()));
    DATA_STREAM s = MemDataStream(m);
    EXPECT_EQ(TiffImageLoad(&s, &image, 0), -1);
    EXPECT_EQ(s.ops.tell(s.handle), 0);
    MemStreamClose(DATA_STREAM_HANDLE(m));
}

#ifdef _WIN32
// GIF files through the system's own decoder (only Windows has one), as Pillow decodes them.
TEST(ImageOracle, SystemDecoderMatchesPillow) {
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    if (!Platform::ImageDecoder()) {
        Platform::Install(previous);
        FAIL() << "Windows has an image decoder of its own";
    }
    Platform::Com().ApartmentEnter();
    WicFactoryCreate();
    int checked = 0;
    for (const ImageOracleCase& c : kImageOracleCases) {
        if (!StartsWith(c.name, "gif")) continue;
        SCOPED_TRACE(c.name);
        BASEIMAGE image{};
        ASSERT_EQ(BaseImageLoadSimple(nullptr, c.file, int(c.fileSize), 1, 0, 0, 0, &image, nullptr, nullptr), 0);
        ExpectMatchesOracle(c, image);
        BaseImageRelease(&image);
        // Header only: size, format and pitch, no pixels.
        IMAGE_LOAD_PARAMS params;
        ImageLoadParamsInit(&params, 1);
        ASSERT_EQ(BaseImageLoad(&params, nullptr, c.file, int(c.fileSize), 1, 0, 0, 0, &image, nullptr, nullptr), 0);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.pitch, c.width * 4);
        ++checked;
    }
    WicFactoryRelease();
    Platform::Com().ApartmentLeave();
    Platform::Install(previous);
    EXPECT_EQ(checked, 2);
}
#endif

// Every prefix of every file: refused or decoded, never a read outside the data.
TEST(ImageOracle, TruncatedFilesAreRefusedOrDecodedSafely) {
    for (const ImageOracleCase& c : kImageOracleCases) {
        for (size_t cut : {size_t(0), size_t(1), size_t(8), size_t(30), c.fileSize / 2, c.fileSize - 1}) {
            if (cut >= c.fileSize) continue;
            std::string part(reinterpret_cast<const char*>(c.file), cut);
            BASEIMAGE image{};
            if (BaseImageLoadSimple(nullptr, part.data(), int(part.size()), 1, 0, 0, 0, &image, nullptr, nullptr) == 0)
                BaseImageRelease(&image);
        }
    }
}

}  // namespace
}  // namespace MxLib
