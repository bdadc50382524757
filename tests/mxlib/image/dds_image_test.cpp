// DDS files: hand-made headers for the reader's rules and damage, the writer's header and
// its files read back by ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/image_load.h"
#include "mxlib/image/image_loaders.h"
#include "platform/services.h"
#include "support/temp_folder.h"

namespace MxLib {
namespace {

// Describes one DDS file for the reader tests. The defaults give a 4x4 image in DXT1 blocks with
// no mip chain. A nonzero code is written in place of the four-character code, and dxgi adds the
// 20-byte extension record.
struct DdsHeader {
    uint32_t flags = 0x1007, height = 4, width = 4, pitch = 0, mips = 0;
    uint32_t pfFlags = 0x4;
    std::string fourCc = "DXT1";
    uint32_t code = 0, bits = 0, masks[4] = {0, 0, 0, 0};
    uint32_t caps = 0x1000, caps2 = 0;
    uint32_t headerSize = 124;
    int dxgi = -1;  // >= 0: a DX10 extended header with this format
};

// Stores v least significant byte first over the four chars starting at at. The string never
// grows, so at + 4 must not exceed its size.
void DdsPut32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// Lays out the 4-byte magic and the 124-byte header at fixed offsets in a zeroed 128-byte record,
// then appends dataBytes of pixel data. headerSize is only written and never moves that layout, so
// data always starts at 128, or at 148 when the extension record is added.
std::string DdsFileBytes(const DdsHeader& h, size_t dataBytes) {
    std::string s(128, '\0');
    std::memcpy(s.data(), "DDS ", 4);
    DdsPut32(s, 4, h.headerSize);
    DdsPut32(s, 8, h.flags);
    DdsPut32(s, 12, h.height);
    DdsPut32(s, 16, h.width);
    DdsPut32(s, 20, h.pitch);
    DdsPut32(s, 28, h.mips);
    DdsPut32(s, 76, 32);
    DdsPut32(s, 80, h.pfFlags);
    // The four chars of fourCc are copied as they are, so every fourCc used here has exactly four
    // characters.
    if (h.code) DdsPut32(s, 84, h.code);
    else std::memcpy(s.data() + 84, h.fourCc.data(), 4);
    DdsPut32(s, 88, h.bits);
    for (int i = 0; i < 4; ++i) DdsPut32(s, 92 + 4 * i, h.masks[i]);
    DdsPut32(s, 108, h.caps);
    DdsPut32(s, 112, h.caps2);
    // The extension record overrides both code and fourCc, because the four-character field is
    // rewritten after them.
    if (h.dxgi >= 0) {
        std::memcpy(s.data() + 84, "DX10", 4);
        std::string ext(20, '\0');
        DdsPut32(ext, 0, uint32_t(h.dxgi));
        s += ext;
    }
    // Each byte is i * 7 cut to 8 bits (0, 7, 14, ...). Data read from a wrong offset or in a
    // wrong order then fails the memcmp checks, which a constant fill would not catch.
    for (size_t i = 0; i < dataBytes; ++i) s += char(i * 7);
    return s;
}

// Runs the reader on an in-memory copy of a file. It keeps the result and the image, and frees the
// image when the object goes out of scope. Because the image starts zeroed, the release also runs
// after a refused load.
struct DdsLoaded {
    BASEIMAGE image{};
    int result;
    // A nonzero headerOnly asks for the header alone, so the file needs no pixel data.
    DdsLoaded(const std::string& file, int headerOnly = 0) {
        MEM_STREAM* m = MemStreamOpen(file.data(), uint32_t(file.size()));
        DATA_STREAM s = MemDataStream(m);
        result = DdsImageLoad(&s, &image, headerOnly);
        MemStreamClose(DATA_STREAM_HANDLE(m));
    }
    ~DdsLoaded() { BaseImageRelease(&image); }
};

// Block-compressed files must hand over their data bytes unchanged. They must be refused when even
// one byte is missing, and must not need the data when only the header is asked for.
TEST(DdsImageLoad, BlockFilesKeepTheirData) {
    struct BlockCase {
        const char* name;
        DdsHeader h;
        // Worked sizes: 8x8 DXT3 is 2x2 blocks of 16 bytes, which is 64, and its 4x4 level adds
        // 16. For 9x9 DXT5, rows and columns round up to 3 blocks, giving 9 blocks, then 1 block
        // each for 4x4 and 2x2, so 11 * 16 = 176.
        size_t bytes;  // the data the file must hold
        int type, mips, cubeFaces;
    };
    DdsHeader dxt3;
    // The mip count of 2 comes with the extra flag bit and the mip-map caps. Only with these does
    // the reader use the count.
    dxt3.fourCc = "DXT3", dxt3.width = dxt3.height = 8, dxt3.flags |= 0x20000, dxt3.mips = 2, dxt3.caps = 0x401008;
    DdsHeader noMipCaps = dxt3;
    noMipCaps.caps = 0x1000;  // the count is used only with the mip-map caps
    DdsHeader odd;
    odd.fourCc = "DXT5", odd.width = odd.height = 9, odd.flags |= 0x20000, odd.mips = 3, odd.caps = 0x401008;
    DdsHeader cube;
    cube.caps2 = 0xFE00;
    DdsHeader someFaces;
    someFaces.caps2 = 0x200 | 0x0C00;  // a cube without all six faces is one face
    DdsHeader bc7;
    // The extension formats 98 and 99 are expected as types 6 and 7.
    bc7.dxgi = 98;
    DdsHeader bc7s;
    bc7s.dxgi = 99;
    const BlockCase cases[] = {
        {"dxt1 4x4", DdsHeader{}, 8, 1, 0, 0},
        {"dxt3 8x8 two levels", dxt3, 64 + 16, 3, 2, 0},
        {"count without caps", noMipCaps, 64, 3, 0, 0},
        {"dxt5 9x9 three levels", odd, (9 + 1 + 1) * 16, 5, 3, 0},
        {"cube", cube, 6 * 8, 1, 0, 6},
        {"partial cube", someFaces, 8, 1, 0, 0},
        {"bc7", bc7, 16, 6, 0, 0},
        {"bc7 srgb", bc7s, 16, 7, 0, 0},
    };
    // For each case the file holds exactly the data it needs, so the pixels must equal its last
    // c.bytes.
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = DdsFileBytes(c.h, c.bytes);
        DdsLoaded whole(file);
        ASSERT_EQ(whole.result, 0);
        EXPECT_EQ(whole.image.colorFormat.formatType, c.type);
        // DXT1, type 1, is expected to report 4 colour bits per pixel, and every other block type
        // 8.
        EXPECT_EQ(whole.image.colorFormat.colorBits, c.type == 1 ? 4 : 8);
        EXPECT_EQ(whole.image.colorFormat.alphaMask, 0xFF000000u);
        // Block formats report pitch 0 rather than a row length.
        EXPECT_EQ(whole.image.pitch, 0);
        EXPECT_EQ(whole.image.mipMapCount, c.mips);
        EXPECT_EQ(whole.image.cubeFaces, c.cubeFaces);
        EXPECT_EQ(std::memcmp(whole.image.pixels, file.data() + file.size() - c.bytes, c.bytes), 0);
        // One byte short of the data: refused.
        DdsLoaded cut(file.substr(0, file.size() - 1));
        EXPECT_EQ(cut.result, -1);
        // Header only: no data needed, no pixels given.
        DdsLoaded header(file.substr(0, file.size() - c.bytes), 1);
        ASSERT_EQ(header.result, 0);
        EXPECT_EQ(header.image.pixels, nullptr);
        EXPECT_EQ(header.image.width, int(c.h.width));
    }
}

// Numeric codes and bit-mask headers must map to the expected plain formats. Mask formats report
// channelCount 0 with their masks. Channel formats report a channel count and bits with no masks.
TEST(DdsImageLoad, NumericAndMaskFormats) {
    struct FormatCase {
        const char* name;
        DdsHeader h;
        int bytesPerPixel, channels, channelBits, isFloat;
        uint32_t red, alpha;
    };
    auto numeric = [](uint32_t code) {
        DdsHeader h;
        h.code = code;
        return h;
    };
    auto masks = [](uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        DdsHeader h;
        // The extra bit is set only when an alpha mask is given.
        h.pfFlags = a ? 0x41 : 0x40;
        h.bits = bits;
        h.masks[0] = r, h.masks[1] = g, h.masks[2] = b, h.masks[3] = a;
        return h;
    };
    const FormatCase cases[] = {
        {"d3d 20", numeric(20), 3, 0, 0, 0, 0xFF0000, 0},
        {"d3d 21", numeric(21), 4, 0, 0, 0, 0xFF0000, 0xFF000000},
        {"d3d 23", numeric(23), 2, 0, 0, 0, 0xF800, 0},
        {"d3d 31", numeric(31), 4, 0, 0, 0, 0x3FF, 0xC0000000},
        {"d3d 36", numeric(36), 8, 4, 16, 0, 0, 0},
        {"d3d 81", numeric(81), 2, 1, 16, 0, 0, 0},
        {"d3d 113", numeric(113), 8, 4, 16, 1, 0, 0},
        {"d3d 114", numeric(114), 4, 1, 32, 1, 0, 0},
        {"rgb masks", masks(16, 0xF800, 0x7E0, 0x1F, 0), 2, 0, 0, 0, 0xF800, 0},
        {"argb masks", masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 4, 0, 0, 0, 0xFF0000, 0xFF000000},
        {"one 8-bit channel", masks(8, 0xFF, 0, 0, 0), 1, 1, 8, 0, 0, 0},
        {"two 8-bit channels", masks(16, 0xFF00, 0xFF, 0, 0), 2, 2, 8, 0, 0, 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each image is 4x4, so 16 pixels of bytesPerPixel bytes each.
        const std::string file = DdsFileBytes(c.h, size_t(16) * c.bytesPerPixel);
        DdsLoaded l(file);
        ASSERT_EQ(l.result, 0);
        const COLOR_FORMAT& f = l.image.colorFormat;
        EXPECT_EQ(f.formatType, 0);
        EXPECT_EQ(f.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(f.channelCount, c.channels);
        EXPECT_EQ(f.channelBits, c.channelBits);
        EXPECT_EQ(f.floatFlag, c.isFloat);
        EXPECT_EQ(f.redMask, c.red);
        EXPECT_EQ(f.alphaMask, c.alpha);
        // Plain formats get a pitch of exactly width * bytesPerPixel, with no row padding.
        EXPECT_EQ(l.image.pitch, 4 * c.bytesPerPixel);
        EXPECT_EQ(std::memcmp(l.image.pixels, file.data() + 128, size_t(16) * c.bytesPerPixel), 0);
    }
}

// Every consumer reads a one-byte pixel as a palette index; an 8-bit mask format (R3G3B2) gets
// the palette of its masks, so its colours show instead of black.
TEST(DdsImageLoad, EightBitMaskFormatsShowTheirColours) {
    DdsHeader numeric;
    numeric.code = 27;
    DdsHeader masks;
    masks.pfFlags = 0x40;
    masks.bits = 8;
    // The masks take 3 bits each for red and green and 2 for blue.
    masks.masks[0] = 0xE0, masks.masks[1] = 0x1C, masks.masks[2] = 0x3;
    // The numeric code and the mask header are expected to give the same palette and colours.
    for (const DdsHeader& h : {numeric, masks}) {
        std::string file = DdsFileBytes(h, 16);
        const uint8_t pixels[4] = {0xE0, 0x1C, 0x03, 0x92};  // red, green, blue, 4/7 red 4/7 green 2/3 blue
        // Replaces the first four data bytes, which form row 0 of the 4x4 image, with the chosen
        // indices.
        std::memcpy(file.data() + 128, pixels, 4);
        DdsLoaded l(file);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.image.colorFormat.bytesPerPixel, 1);
        // For 0x92, red and green are 4 of 7, and 4 * 255 / 7 = 145.7, expected as 145, so the
        // fraction is dropped. Blue is 2 of 3, which is 170.
        const int want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {145, 145, 170}};
        for (int x = 0; x < 4; ++x) {
            int r = -1, g = -1, b = -1;
            ASSERT_EQ(BaseImagePixelGet(&l.image, x, 0, &r, &g, &b, nullptr), 0);
            EXPECT_EQ(r, want[x][0]) << x;
            EXPECT_EQ(g, want[x][1]) << x;
            EXPECT_EQ(b, want[x][2]) << x;
        }
        // The data bytes stay as raw indices; only the palette gives them colour.
        EXPECT_EQ(std::memcmp(l.image.pixels, pixels, 4), 0);
        // The conversion that makes graphs of it reads the same colours.
        BASEIMAGE argb{};
        ASSERT_EQ(BaseImageCreateArgb8(4, 1, &argb), 0);
        ASSERT_EQ(BaseImageBltAll(0, 0, &l.image, &argb), 0);
        const auto* px = static_cast<const uint32_t*>(argb.pixels);
        EXPECT_EQ(px[0], 0xFFFF0000u);
        // 0x91 is 145 and 0xAA is 170, so the blit must give opaque 145,145,170, the same as the
        // pixel read above.
        EXPECT_EQ(px[3], 0xFF9191AAu);
        BaseImageRelease(&argb);
    }
    // A one-byte channel format stays as it is.
    DdsHeader channel;
    channel.pfFlags = 0x40;
    channel.bits = 8;
    channel.masks[0] = 0xFF;
    DdsLoaded l(DdsFileBytes(channel, 16));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.image.colorFormat.channelCount, 1);
    EXPECT_EQ(l.image.colorFormat.redMask, 0u);
}

// Bad headers must fail with -1 and leave no pixels.
TEST(DdsImageLoad, DamagedAndForeignFilesAreRefused) {
    struct BadCase {
        const char* name;
        std::string file;
    };
    // Each changed header still carries 4096 data bytes, so missing data is not what causes these
    // refusals.
    auto with = [](auto change) {
        DdsHeader h;
        change(h);
        return DdsFileBytes(h, 4096);
    };
    std::string wrongMagic = DdsFileBytes(DdsHeader{}, 8);
    // Spoils the third magic byte, which the reader does compare. The next test shows the fourth
    // byte is not compared.
    wrongMagic[2] = 'X';
    const BadCase cases[] = {
        {"magic DDX", wrongMagic},
        {"short header", DdsFileBytes(DdsHeader{}, 0).substr(0, 60)},
        {"dx10 format 28", with([](DdsHeader& h) { h.dxgi = 28; })},
        {"unknown numeric code", with([](DdsHeader& h) { h.code = 50; })},
        {"unknown four-character code", with([](DdsHeader& h) { h.fourCc = "ATI2"; })},
        {"no pixel format", with([](DdsHeader& h) { h.pfFlags = 0; })},
        {"mask bits 12", with([](DdsHeader& h) {
             h.pfFlags = 0x40, h.bits = 12, h.masks[0] = 0xF00;
         })},
        {"pitch shorter than a row", with([](DdsHeader& h) {
             // Four 32-bit pixels need 16 bytes per row, more than the stated pitch of 12.
             h.pfFlags = 0x40, h.bits = 32, h.masks[0] = 0xFF, h.flags |= 0x8, h.pitch = 12;
         })},
        {"width 0", with([](DdsHeader& h) { h.width = 0; })},
        {"huge size", with([](DdsHeader& h) { h.width = h.height = 0x7FFFFFFF; })},
        {"negative width", with([](DdsHeader& h) { h.width = 0x80000000u; })},
        {"mip chain with a padded pitch", with([](DdsHeader& h) {
             // A stated pitch far wider than the 16-byte row, together with a mip chain, must be
             // refused.
             h.pfFlags = 0x40, h.bits = 32, h.masks[0] = 0xFF, h.flags |= 0x20008, h.pitch = 0x330040;
             h.caps = 0x401008, h.mips = 2;
         })},
        {"mip count past any chain", with([](DdsHeader& h) {
             // A count of 0xFFFFFFFF is more levels than a 4x4 image can halve into.
             h.flags |= 0x20000, h.caps = 0x401008, h.mips = 0xFFFFFFFF;
         })},
        {"plain data missing", with([](DdsHeader& h) {
             // A 64x64 image of 4-byte pixels needs 16384 bytes, but only 4096 follow the header.
             h.pfFlags = 0x40, h.bits = 32, h.masks[0] = 0xFF, h.width = h.height = 64;
         })},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        DdsLoaded l(c.file);
        EXPECT_EQ(l.result, -1);
        EXPECT_EQ(l.image.pixels, nullptr);
    }
}

TEST(DdsImageLoad, OnlyTheFirstThreeBytesOfTheMagicAreCompared) {
    // Includes a nul and a high byte, to show the fourth byte is ignored whatever its value.
    for (const char fourth : {' ', 'X', '\0', '\xFF'}) {
        // Traced as a number so that nul and 0xFF print readably.
        SCOPED_TRACE(int(uint8_t(fourth)));
        std::string file = DdsFileBytes(DdsHeader{}, 8);
        file[3] = fourth;
        DdsLoaded l(file);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.image.colorFormat.formatType, 1);
        EXPECT_EQ(std::memcmp(l.image.pixels, file.data() + 128, 8), 0);
    }
}

// The stated header size must not move the data start: the pixels are still the bytes at 128.
TEST(DdsImageLoad, HeaderSizeFromTheFileIsNotFollowedPastTheRecord) {
    DdsHeader h;
    h.headerSize = 0xFFFFFFF0u;
    const std::string file = DdsFileBytes(h, 8);
    DdsLoaded l(file);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(std::memcmp(l.image.pixels, file.data() + 128, 8), 0);
}

// A 4x4 ARGB chain of 3 levels needs (16 + 4 + 1) * 4 = 84 bytes. With 82 bytes the 2x2 level is
// whole but the 1x1 level lacks 2 bytes, so the count drops to 2. With 60 bytes not even the
// 64-byte first level fits, so the file is refused.
TEST(DdsImageLoad, PlainMipChainStopsAtTheFirstMissingLevel) {
    DdsHeader h;
    h.pfFlags = 0x41, h.bits = 32, h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
    h.masks[3] = 0xFF000000, h.flags |= 0x20000, h.caps = 0x401008, h.mips = 3;
    DdsLoaded all(DdsFileBytes(h, (16 + 4 + 1) * 4));
    ASSERT_EQ(all.result, 0);
    EXPECT_EQ(all.image.mipMapCount, 3);
    DdsLoaded two(DdsFileBytes(h, (16 + 4) * 4 + 2));
    ASSERT_EQ(two.result, 0);
    EXPECT_EQ(two.image.mipMapCount, 2);
    DdsLoaded none(DdsFileBytes(h, 60));
    EXPECT_EQ(none.result, -1);
}

// Widens each char to one UTF-16 unit, which keeps the same text for ASCII paths.
std::u16string DdsWide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Saves the installed platform services, installs the native ones for real file access, and
// restores the saved ones in TearDown. SetUp also makes a fresh temp folder, which TearDown
// deletes.
class DdsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        dir = TestSupport::MakeTempFolder("dds_files_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        TestSupport::RemoveTree(dir);
        Platform::Install(previous_);
    }
    std::string dir;

private:
    Platform::Services previous_;
};

// memcpy avoids an unaligned read. The bytes are taken in host order, so the little-endian file
// values compare directly only on a little-endian host.
uint32_t DdsLe32At(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST_F(DdsFiles, WriterHeaderAndRefusals) {
    struct HeaderCase {
        const char* name;
        int cube, mips;
        uint32_t flags, caps, caps2;
        size_t fileBytes;
    } const cases[] = {
        {"single", 0, 0, 0x100F, 0x1002, 0, 128 + 4 * 4 * 4},
        {"mips", 0, 3, 0x2100F, 0x40100A, 0, 128 + (16 + 4 + 1) * 4 + 4},  // the 1x1 level padded to 8 bytes
        {"cube", 1, 0, 0x100F, 0x1002, 0xFE00, 128 + 6 * 64},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BASEIMAGE> images;
        for (int face = 0; face < (c.cube ? 6 : 1); ++face) {
            // Sizes go 4, 2, 1 and never below 1. A mips value of 0 still makes one level.
            for (int level = 0, size = 4; level < std::max(c.mips, 1); ++level, size = std::max(size / 2, 1)) {
                BASEIMAGE im{};
                ASSERT_EQ(BaseImageCreateArgb8(size, size, &im), 0);
                // The fill byte face * 16 + level is different for each face and level.
                std::memset(im.pixels, face * 16 + level, size_t(im.pitch) * size);
                images.push_back(im);
            }
        }
        const std::string path = dir + "/" + c.name + ".dds";
        // The images are stored face by face, each face's levels from largest to smallest, and
        // passed to the save in that order.
        ASSERT_EQ(DdsImageSave(DdsWide(path).c_str(), images.data(), c.cube, c.mips), 0);
        const std::string file = TestSupport::ReadWholeFile(path);
        ASSERT_EQ(file.size(), c.fileBytes);
        EXPECT_EQ(file.substr(0, 4), "DDS ");
        EXPECT_EQ(DdsLe32At(file, 4), 124u);
        EXPECT_EQ(DdsLe32At(file, 8), c.flags);
        // A 4x4 ARGB row takes 16 bytes.
        EXPECT_EQ(DdsLe32At(file, 20), 16u);
        // The count is expected only for chains of 2 or more levels; otherwise it is 0.
        EXPECT_EQ(DdsLe32At(file, 28), uint32_t(c.mips >= 2 ? c.mips : 0));
        EXPECT_EQ(DdsLe32At(file, 80), 0x41u);
        EXPECT_EQ(DdsLe32At(file, 108), c.caps);
        EXPECT_EQ(DdsLe32At(file, 112), c.caps2);
        // The layer reads its own file back.
        BASEIMAGE back{};
        ASSERT_EQ(BaseImageLoadSimple(DdsWide(path).c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr), 0);
        EXPECT_EQ(back.cubeFaces, c.cube ? 6 : 0);
        // Only the first 64 bytes, the top level of the first face, are compared.
        EXPECT_EQ(std::memcmp(back.pixels, images[0].pixels, 64), 0);
        BaseImageRelease(&back);
        for (BASEIMAGE& im : images) BaseImageRelease(&im);
    }

    // Float images of 3 channels or 64-bit channels, and 16-bit integers of 3 channels: no file.
    struct RefusedCase {
        int channels, bits, isFloat;
    } const refused[] = {{3, 32, 1}, {4, 64, 1}, {3, 16, 0}};
    for (const RefusedCase& r : refused) {
        BASEIMAGE im{};
        // The pixel buffer belongs to the vector, so these images are never passed to
        // BaseImageRelease.
        ColorFormatSetup(&im.colorFormat, 0, 0, 0, 0, 0, r.channels, r.bits, r.isFloat);
        std::vector<uint8_t> pixels(size_t(4) * im.colorFormat.bytesPerPixel);
        im.width = im.height = 2;
        im.pitch = 2 * im.colorFormat.bytesPerPixel;
        im.pixels = pixels.data();
        const std::string path = dir + "/refused.dds";
        EXPECT_EQ(DdsImageSave(DdsWide(path).c_str(), &im, 0, 0), -1);
        // The same path is used for every refused case, so a file left by any of them would show
        // here as non-empty.
        EXPECT_EQ(TestSupport::ReadWholeFile(path), "");
    }
}

#ifndef _WIN32
// An outside decode of a file as RGBA bytes, by ImageMagick or by Pillow.
std::string DdsCommandOutput(const std::string& command) {
    std::string out;
    // Reads the command's standard output until the end. If the pipe cannot be opened, the empty
    // result fails the size check that follows.
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}
std::string DdsMagickRgba(const std::string& path) {
    // Asks for raw 8-bit RGBA bytes on standard output, with error output dropped. The path sits
    // inside single quotes.
    return DdsCommandOutput("/usr/bin/convert '" + path + "' -depth 8 rgba:- 2>/dev/null");
}
std::string DdsPillowRgba(const std::string& path) {
    return DdsCommandOutput("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                            "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
                            path + "' 2>/dev/null");
}

// Writes 7x5 images in four formats and compares an outside decoder's RGBA bytes with the colours
// that were set. The odd width puts each row end away from any block or word edge.
TEST_F(DdsFiles, OutsideDecodersReadWhatTheWriterWrote) {
    struct FormatCase {
        const char* name;
        COLOR_FORMAT format;
        bool magick;  // else Pillow: ImageMagick ignores the masks of byte orders it does not expect
    };
    std::vector<FormatCase> cases(4);
    cases[0].magick = cases[1].magick = cases[2].magick = true;
    cases[0].name = "argb8";
    ColorFormatSetArgb8(&cases[0].format);
    cases[1].name = "xrgb8";
    ColorFormatSetXrgb8(&cases[1].format);
    cases[2].name = "rgb24";
    ColorFormatSetRgb24(&cases[2].format);
    cases[3].name = "rgba 8-bit channels";
    ColorFormatSetup(&cases[3].format, 0, 0, 0, 0, 0, 4, 8, 0);
    const int w = 7, h = 5;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE im{};
        ASSERT_EQ(BaseImageCreate(w, h, &c.format, &im), 0);
        std::string expected;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The channels vary with x, y and x * y; for example x = 6 gives red 222.
                const int r = x * 37 & 255, g = y * 51 & 255, b = (x * y * 13) & 255;
                // Alpha varies only for formats that store it; the other formats are expected to
                // read back as fully opaque.
                const int a = c.format.alphaWidth || c.format.channelCount == 4 ? (x + y * w) * 7 & 255 : 255;
                ASSERT_EQ(BaseImagePixelSet(&im, x, y, r, g, b, a), 0);
                expected += {char(r), char(g), char(b), char(a)};
            }
        }
        const std::string path = dir + "/magick.dds";
        ASSERT_EQ(DdsImageSave(DdsWide(path).c_str(), &im, 0, 0), 0);
        // Runs exactly one decoder per format: ImageMagick (0) when magick is set, otherwise
        // Pillow (1).
        for (int oracle = c.magick ? 0 : 1; oracle < (c.magick ? 1 : 2); ++oracle) {
            SCOPED_TRACE(oracle == 0 ? "ImageMagick" : "Pillow");
            std::string got = oracle == 0 ? DdsMagickRgba(path) : DdsPillowRgba(path);
            ASSERT_EQ(got.size(), expected.size());
            // For formats without stored alpha, the decoder's alpha bytes are set to 255 before
            // comparing.
            if (!c.format.alphaWidth && c.format.channelCount != 4)
                for (size_t i = 3; i < got.size(); i += 4) got[i] = char(255);  // no alpha: opaque
            EXPECT_EQ(got, expected);
        }
        BaseImageRelease(&im);
    }
}
#endif

}  // namespace
}  // namespace MxLib
