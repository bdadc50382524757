/*
 * Saves images as BMP, PNG, JPEG and DDS through the real file system and checks the written
 * bytes, or loads them back by path. The ImageFiles fixture installs the native services and a
 * fresh temp folder for each test, then restores the services that were installed before. The
 * memory test fills the layer's heap and reads a private log to see which allocation the BMP saver
 * reported. UnflushedFiles wraps the file service so that every file opened for writing fails its
 * final flush while its reads and writes still go through.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/image/image_load.h"
#include "mxlib/image/image_loaders.h"
#include "platform/services.h"
#include "support/forwarding_files.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"
#include "support/refusing_pages.h"
#include "support/temp_folder.h"

namespace MxLib {
namespace {

// Each char is widened on its own, with no UTF-8 decoding, so this suits the plain temp paths
// built here.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The real file system for savers and loads by path.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The services are saved before the native ones replace them, so TearDown can reinstall
        // whatever the test runner had in place.
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        dir = TestSupport::MakeTempFolder("image_files_");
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

TEST_F(ImageFiles, BmpSaverWritesBottomUpRowsAndLoadsBack) {
    BASEIMAGE argb{};
    ASSERT_EQ(BaseImageCreateArgb8(3, 1, &argb), 0);
    // ARGB words: 0x80102030 sits in memory as bytes 30 20 10 80, so a 24-bit BMP row takes 30 20
    // 10 and drops the alpha.
    const uint32_t px[3] = {0x80102030, 0xFF405060, 0x00708090};
    std::memcpy(argb.pixels, px, 12);
    const std::string path = dir + "/a.bmp";
    ASSERT_EQ(BmpImageSave(Wide(path).c_str(), &argb), 0);
    const std::string bytes = TestSupport::ReadWholeFile(path);
    // Three pixels at 3 bytes make 9 bytes, padded to a 4-byte row of 12, after the 54-byte
    // header.
    ASSERT_EQ(bytes.size(), 54u + 12u);
    // The third pixel has alpha 0, yet its colour 90 80 70 is still written.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.begin() + 63),
              (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70}));
    BASEIMAGE back{};
    ASSERT_EQ(BaseImageLoadSimple(Wide(path).c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr), 0);
    EXPECT_EQ(BaseImagePixelRgbGet(&back, 1, 0), 0x405060u);
    BaseImageRelease(&back);

    // An 8-bit image keeps its palette and indices; a 16-bit one is written at 24 bits.
    BASEIMAGE pal{};
    ASSERT_EQ(BaseImageCreatePal8(5, 2, &pal, 0), 0);
    // Ten indices i*20 (0..180) fill two rows of 5, each row placed by pitch rather than packed.
    for (int i = 0; i < 10; ++i) static_cast<uint8_t*>(pal.pixels)[(i / 5) * pal.pitch + i % 5] = uint8_t(i * 20);
    ASSERT_EQ(BmpImageSave(Wide(dir + "/p.bmp").c_str(), &pal), 0);
    ASSERT_EQ(BaseImageLoadSimple(Wide(dir + "/p.bmp").c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr),
              0);
    EXPECT_EQ(back.colorFormat.colorBits, 8);
    // Only the first row's five indices are compared.
    EXPECT_EQ(std::memcmp(back.pixels, pal.pixels, 5), 0);
    // No pixel uses index 77, so this shows the palette comes back beyond the entries in use.
    EXPECT_EQ(back.colorFormat.palette[77].red, pal.colorFormat.palette[77].red);
    BaseImageRelease(&back);

    BASEIMAGE flt{};
    ASSERT_EQ(BaseImageCreateArgbF32(2, 2, &flt), 0);
    EXPECT_EQ(BmpImageSave(Wide(dir + "/f.bmp").c_str(), &flt), 0);
    // The float image gets a return of 0, yet no bytes can be read back from its path.
    EXPECT_EQ(TestSupport::ReadWholeFile(dir + "/f.bmp"), "");
    BaseImageRelease(&flt);
    BaseImageRelease(&pal);
    BaseImageRelease(&argb);
}

// The header and the pixel rows are held apart: each that cannot be had fails the save with
// its own line, and nothing is written.
TEST_F(ImageFiles, BmpSaverWithoutMemoryNamesTheBufferItLacked) {
    TestSupport::LayerFolder folder;  // the heap's reports and the saver's lines in a log of their own
    ASSERT_TRUE(folder.Enter("bmp_save_"));
    BASEIMAGE image{};
    ASSERT_EQ(BaseImageCreateRgb8(200, 200, &image), 0);  // 120,000 bytes of rows: the large heap's
    struct Row {
        const char* name;
        uint32_t smallest;  // the blocks taken before the save
        const char* line;
    };
    // The first row leaves no block for the small info-structure buffer; the second leaves small
    // allocations working but fails the 120,000-byte row buffer.
    const Row rows[] = {
        {"no memory at all", 16, "BITMAPINFO構造体用メモリの確保に失敗しました"},
        {"no large block", MxLib::kMemSmallHeapLimit + 1, "グラフィック保存用メモリの確保に失敗しました"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir + "/" + r.name + ".bmp";
        int saved;
        {
            TestSupport::LayerHeapFilled full(r.smallest);
            saved = BmpImageSave(Wide(path).c_str(), &image);
            // This line is logged while the heap is still full, so finding it right after the
            // expected line shows the saver wrote nothing else after its failure.
            LogPutUtf16(u"next\n");
        }
        EXPECT_EQ(saved, -1);
        EXPECT_EQ(TestSupport::LogLineAfter(folder.ReadLog(), r.line), "next");
        EXPECT_FALSE(TestSupport::PathExists(path));
    }
    // With the memory the same image saves whole.
    ASSERT_EQ(BmpImageSave(Wide(dir + "/whole.bmp").c_str(), &image), 0);
    // 200 pixels at 3 bytes is 600 bytes, already a multiple of 4, so the rows carry no padding.
    EXPECT_EQ(TestSupport::ReadWholeFile(dir + "/whole.bmp").size(), 54u + 600u * 200u);
    BaseImageRelease(&image);
    folder.Leave();
}

// Files whose last flush to the disk fails (a full disk found only when the system writes its
// buffers out): the writers' bytes were all taken, yet the file is not whole.
class UnflushedFiles final : public TestSupport::ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;
    // The test flips this between saves of the same path to choose whether the next write-mode
    // open is wrapped.
    bool failFlush = true;
    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        auto file = inner_.Open(path, mode);
        // Reads and opens that fail are passed through unwrapped.
        if (!file || !failFlush || mode != Platform::OpenMode::Write) return file;
        return std::make_unique<Unflushed>(std::move(file));
    }

private:
    class Unflushed final : public Platform::File {
    public:
        explicit Unflushed(std::unique_ptr<Platform::File> inner) : inner_(std::move(inner)) {}
        int64_t Read(void* b, int64_t n) override { return inner_->Read(b, n); }
        int64_t Write(const void* b, int64_t n) override { return inner_->Write(b, n); }
        int64_t Seek(int64_t o, Platform::SeekFrom f) override { return inner_->Seek(o, f); }
        int64_t Tell() override { return inner_->Tell(); }
        int64_t Size() override { return inner_->Size(); }
        // Every other call forwards, so all bytes reach the file and only the final flush reports
        // failure.
        bool Flush() override { return false; }

    private:
        std::unique_ptr<Platform::File> inner_;
    };
};

TEST_F(ImageFiles, SaversReportAFileTheSystemCouldNotFinish) {
    const Platform::Services native = Platform::Installed();
    UnflushedFiles files(*native.files);
    // Restore reinstalls the native services on any exit, including an ASSERT return; being
    // declared after files it is destroyed first, so no installed service still points at files
    // when files goes away.
    struct Restore {
        const Platform::Services& services;
        ~Restore() { Platform::Install(services); }
    } restore{native};
    Platform::Services services = native;
    services.files = &files;
    Platform::Install(services);
    BASEIMAGE argb{};
    ASSERT_EQ(BaseImageCreateArgb8(4, 2, &argb), 0);
    std::memset(argb.pixels, 0x7F, size_t(argb.pitch) * 2);
    struct Case {
        const char* name;
        std::function<int(const char16_t*)> save;
    };
    const Case cases[] = {
        {"x.bmp", [&](const char16_t* p) { return BmpImageSave(p, &argb); }},
        {"x.dds", [&](const char16_t* p) { return DdsImageSave(p, &argb, 0, 1); }},
        {"x.png", [&](const char16_t* p) { return PngImageSaveFile(p, &argb, 6); }},
        {"x.jpg", [&](const char16_t* p) { return JpegImageSaveFile(p, &argb, 90, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = Wide(dir + "/" + c.name);
        files.failFlush = true;
        EXPECT_EQ(c.save(path.c_str()), -1);
        files.failFlush = false;
        // The same path then saves with 0 once flushing succeeds, so the -1 came from the flush
        // alone.
        EXPECT_EQ(c.save(path.c_str()), 0);
    }
    BaseImageRelease(&argb);
}

TEST_F(ImageFiles, PngSaverWritesColourTypeByAlpha) {
    BASEIMAGE rgb{};
    ASSERT_EQ(BaseImageCreateRgb8(2, 1, &rgb), 0);
    std::memcpy(rgb.pixels, "\x01\x02\x03\x04\x05\x06", 6);
    const std::string path = dir + "/c.png";
    ASSERT_EQ(PngImageSaveFile(Wide(path).c_str(), &rgb, 6), 0);
    const std::string bytes = TestSupport::ReadWholeFile(path);
    ASSERT_GT(bytes.size(), 26u);
    // PNG's IHDR puts the colour type at byte 25 (8 signature, 8 chunk head, 4 width, 4 height, 1
    // depth); 2 is truecolour, 6 truecolour with alpha.
    EXPECT_EQ(bytes[25], 2);  // colour type of IHDR
    BASEIMAGE back{};
    ASSERT_EQ(BaseImageLoadSimple(Wide(path).c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr), 0);
    // Pixel 1's bytes 04 05 06 read back as 0x060504: the rows are stored blue first.
    EXPECT_EQ(BaseImagePixelRgbGet(&back, 1, 0), 0x060504u);
    BaseImageRelease(&back);
    BASEIMAGE argb{};
    ASSERT_EQ(BaseImageCreateArgb8(1, 1, &argb), 0);
    *static_cast<uint32_t*>(argb.pixels) = 0x80112233;
    ASSERT_EQ(PngImageSave(nullptr, (dir + "/a.png").c_str(), &argb, 9), 0);
    EXPECT_EQ(TestSupport::ReadWholeFile(dir + "/a.png")[25], 6);
    ASSERT_EQ(BaseImageLoadSimple(Wide(dir + "/a.png").c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr), 0);
    // An alpha of 0x80 comes back exactly, with the colour intact.
    EXPECT_EQ(*static_cast<uint32_t*>(back.pixels), 0x80112233u);
    BaseImageRelease(&back);
    // A save into a folder that does not exist fails with -1.
    EXPECT_EQ(PngImageSaveFile(Wide(dir + "/missing/x.png").c_str(), &argb, 6), -1);
    BaseImageRelease(&argb);
    BaseImageRelease(&rgb);
}

TEST_F(ImageFiles, JpegSaverWritesColourOnlyAndLoadsBack) {
    BASEIMAGE argb{};
    ASSERT_EQ(BaseImageCreateArgb8(16, 8, &argb), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) BaseImagePixelSet(&argb, x, y, 200, 100, 50, x * 16);
    const std::string path = dir + "/s.jpg";
    ASSERT_EQ(JpegImageSaveFile(Wide(path).c_str(), &argb, 95, 0), 0);
    BASEIMAGE back{};
    ASSERT_EQ(BaseImageLoadSimple(Wide(path).c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr), 0);
    EXPECT_EQ(back.colorFormat.bytesPerPixel, 3);
    // 16 pixels at 3 bytes give a pitch of 48.
    EXPECT_EQ(back.pitch, 48);
    int r, g, b;
    ASSERT_EQ(BaseImagePixelGet(&back, 5, 3, &r, &g, &b, nullptr), 0);
    // JPEG is lossy, so each channel only has to land within 3.
    EXPECT_NEAR(r, 200, 3);
    EXPECT_NEAR(g, 100, 3);
    EXPECT_NEAR(b, 50, 3);
    BaseImageRelease(&back);
    EXPECT_EQ(JpegImageSave(nullptr, (dir + "/none/x.jpg").c_str(), &argb, 90), -1);
    BaseImageRelease(&argb);
}

TEST_F(ImageFiles, JpegHeaderOnlyTruncatedAndGrey) {
    BASEIMAGE grey{};
    COLOR_FORMAT f{};
    ColorFormatSetGray8(&f);
    ASSERT_EQ(BaseImageCreate(64, 48, &f, &grey), 0);
    for (int i = 0; i < 64 * 48; ++i)
        static_cast<uint8_t*>(grey.pixels)[(i / 64) * grey.pitch + i % 64] = uint8_t(i * 37 ^ i >> 3);
    const std::string path = dir + "/g.jpg";
    ASSERT_EQ(JpegImageSaveFile(Wide(path).c_str(), &grey, 90, 0), 0);
    const std::string file = TestSupport::ReadWholeFile(path);
    IMAGE_LOAD_PARAMS params;
    ImageLoadParamsInit(&params, 1);
    BASEIMAGE header{};
    // A header-only load gives size, pitch and format but no pixel buffer.
    ASSERT_EQ(BaseImageLoad(&params, nullptr, file.data(), int(file.size()), 1, 0, 0, 0, &header, nullptr, nullptr), 0);
    EXPECT_EQ(header.width, 64);
    EXPECT_EQ(header.pitch, 192);  // saved as colour: three components
    EXPECT_EQ(header.colorFormat.bytesPerPixel, 3);
    EXPECT_EQ(header.pixels, nullptr);
    // Cut in the scan data: still loads, the missing part filled by libjpeg.
    BASEIMAGE cut{};
    // Half the file's bytes end inside the scan data, yet the image keeps its full height.
    ASSERT_EQ(BaseImageLoadSimple(nullptr, file.data(), int(file.size()) / 2, 1, 0, 0, 0, &cut, nullptr, nullptr), 0);
    EXPECT_EQ(cut.height, 48);
    BaseImageRelease(&cut);
    // A lone marker byte is too short for any JPEG, and the loader refuses it with -1.
    const uint8_t onlyMarker = 0xFF;
    MEM_STREAM* m = MemStreamOpen(&onlyMarker, 1);
    DATA_STREAM s = MemDataStream(m);
    EXPECT_EQ(JpegImageLoad(&s, &cut, 0), -1);
    MemStreamClose(DATA_STREAM_HANDLE(m));
    BaseImageRelease(&grey);
}

}  // namespace
}  // namespace MxLib
