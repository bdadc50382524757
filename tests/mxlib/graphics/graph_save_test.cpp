#include "mxlib/graphics/graph_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/image/image_load.h"
#include "platform/services.h"
#include "support/container_growth_limited.h"
#include "support/forwarding_files.h"
#include "support/process.h"
#include "support/source_folder.h"
#include "support/temp_folder.h"

namespace MxLib {
namespace {

std::u16string AsciiPath16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

struct SavedPicture {
    int width = -1, height = -1;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top to bottom
};

// A 32-bit 64 x 48 back screen with a pattern in every channel, on the real file system.
class GraphSaveTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        dir = TestSupport::MakeTempFolder("graph_save_");
        ASSERT_FALSE(dir.empty());
        Start(kW, kH, 32);
        MEMIMG& m = Screen();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = Pattern(x, y);
                std::memcpy(m.pixels + y * m.store->pitch + x * 4, &v, 4);
            }
    }
    void TearDown() override {
        GfxTest::GraphicsFixture::TearDown();
        TestSupport::RemoveTree(dir);
        Platform::Install(previous_);
    }
    static uint32_t Pattern(int x, int y) {
        return uint32_t(((x * 37 + y * 3) & 255) << 16 | ((y * 41 + x) & 255) << 8 | ((x ^ y) * 13 & 255));
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // The file as decoded by Pillow, ImageMagick or djpeg, Debian's programs (under Wine too).
    SavedPicture Decode(const std::string& tool, const std::string& file) {
        SavedPicture d;
        const std::string out = file + ".txt";
        const int code = TestSupport::RunHostProgram(
            "/usr/bin/python3", {TestSupport::SourceFolder() + "/tests/mxlib/graphics/saved_image_decode.py", tool,
                                 TestSupport::HostPath(file), TestSupport::HostPath(out)});
        if (code != 0) {
            ADD_FAILURE() << "Debian's /usr/bin/python3 did not decode with " << tool << " (status " << code << ")";
            return d;
        }
        std::istringstream in(TestSupport::ReadWholeFile(out));
        in >> d.width >> d.height;
        std::string hex;
        while (in >> hex) d.rgb.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
        return d;
    }
    std::vector<uint32_t> ScreenRect(int x1, int y1, int x2, int y2) const {
        std::vector<uint32_t> v;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) v.push_back(Pattern(x, y));
        return v;
    }

    // The names in the test's folder, sorted.
    std::vector<std::string> Entries() const {
        std::vector<Platform::FileInfo> entries;
        Platform::Files().List(dir, entries);
        std::vector<std::string> names;
        for (const Platform::FileInfo& e : entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr int kW = 64, kH = 48;
    std::string dir;

private:
    Platform::Services previous_;
};

TEST_F(GraphSaveTest, LosslessSavesDecodeToTheScreenPixels) {
    struct Case {
        const char* name;
        int type;
        const char* tool;
    };
    const Case cases[] = {
        {"a.bmp", kGraphSaveBmp, "pillow"},
        {"a2.bmp", kGraphSaveBmp, "magick"},
        {"a.png", kGraphSavePng, "pillow"},
        {"a2.png", kGraphSavePng, "magick"},
        // Debian's Pillow misreads 32-bit RGB DDS files without an alpha mask; ImageMagick reads them.
        {"a.dds", kGraphSaveDds, "magick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        ASSERT_EQ(DrawScreenSave(5, 7, 45, 30, AsciiPath16(path).c_str(), c.type, 90, 1, 6), 0);
        ASSERT_TRUE(TestSupport::PathExists(path));
        // The layer's own loader reads it back too (both targets).
        BASEIMAGE back{};
        ASSERT_EQ(BaseImageLoadSimple(AsciiPath16(path).c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr), 0);
        EXPECT_EQ(back.width, 40);
        EXPECT_EQ(back.height, 23);
        EXPECT_EQ(BaseImagePixelRgbGet(&back, 3, 2), Pattern(8, 9));
        BaseImageRelease(&back);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SavedPicture d = Decode(c.tool, Path(c.name));
        EXPECT_EQ(d.width, 40);
        EXPECT_EQ(d.height, 23);
        EXPECT_EQ(d.rgb, ScreenRect(5, 7, 45, 30));
    }
}

TEST_F(GraphSaveTest, JpegHasTheRectangleSize) {
    const std::string path = Path("shot.jpg");
    ASSERT_EQ(DrawScreenSaveJpeg(0, 0, kW, kH - 1, path.c_str(), 80, 1), 0);
    ASSERT_TRUE(TestSupport::PathExists(path));
    EXPECT_EQ(TestSupport::ReadWholeFile(path).substr(0, 2), "\xFF\xD8");
    const SavedPicture d = Decode("djpeg", path);
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.height, kH - 1);
}

TEST_F(GraphSaveTest, GraphRectangleAndWholeGraphSaves) {
    const HANDLE_ID graph = ScreenGraphCreate(20, 10, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(DrawScreenSet(graph), 0);
    MEMIMG& m = GraphRecordGet(graph, 0)->image;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint32_t v = Pattern(x + 3, y + 1);
            std::memcpy(m.pixels + y * m.store->pitch + x * 4, &v, 4);
        }
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    const std::string whole = Path("g.png"), part = Path("g.bmp");
    ASSERT_EQ(ScreenGraphSavePng(graph, 0, 0, 20, 10, whole.c_str(), 9), 0);
    ASSERT_EQ(ScreenGraphSave(graph, 2, 3, 12, 8, AsciiPath16(part).c_str(), kGraphSaveBmp, 0, 0, 0), 0);
    // A rectangle leaving the graph, not the screen, is refused.
    EXPECT_EQ(ScreenGraphSave(graph, 0, 0, 21, 10, AsciiPath16(Path("x.bmp")).c_str(), kGraphSaveBmp, 0, 0, 0), -1);
    EXPECT_EQ(ScreenGraphSave(graph + 1, 0, 0, 2, 2, AsciiPath16(Path("y.bmp")).c_str(), kGraphSaveBmp, 0, 0, 0), -1);
    EXPECT_FALSE(TestSupport::PathExists(Path("x.bmp")));
    const SavedPicture w = Decode("pillow", whole);
    EXPECT_EQ(w.width, 20);
    EXPECT_EQ(w.rgb, ScreenRect(3, 1, 23, 11));
    const SavedPicture p = Decode("magick", part);
    EXPECT_EQ(p.width, 10);
    EXPECT_EQ(p.height, 5);
    EXPECT_EQ(p.rgb, ScreenRect(5, 4, 15, 9));
}

TEST_F(GraphSaveTest, WholeHardwareGraphAsDdsKeepsEveryMipLevel) {
    const HANDLE_ID graph = ScreenGraphCreate(32, 16, 0);
    ASSERT_GE(graph, 0);
    GRAPH_ORIG* orig = GraphRecordGet(graph, 0)->orig;
    // As a hardware back end would have made it: the locks read each level.
    orig->desc[kDescHardware] = 1;
    orig->desc[kDescMipLevels] = 5;
    const std::string path = Path("mips.dds");
    const int result = ScreenGraphSave(graph, 0, 0, 32, 16, AsciiPath16(path).c_str(), kGraphSaveDds, 0, 0, 0);
    orig->desc[kDescHardware] = 0;
    ASSERT_EQ(result, 0);
    BASEIMAGE back{};
    ASSERT_EQ(BaseImageLoadSimple(AsciiPath16(path).c_str(), nullptr, 0, 0, 0, 0, 0, &back, nullptr, nullptr), 0);
    EXPECT_EQ(back.width, 32);
    EXPECT_EQ(back.mipMapCount, 5);
    BaseImageRelease(&back);
    // 32x16, 16x8, 8x4, 4x2 and 2x1 pixels of 4 bytes after the 128-byte header.
    EXPECT_EQ(TestSupport::ReadWholeFile(path).size(), 128u + 4u * (512 + 128 + 32 + 8 + 2));
}

TEST_F(GraphSaveTest, BadRequestsWriteNothingAndFailedSavesKeepTheOldFile) {
    // Rectangles that leave the screen or are empty.
    const int bad[][4] = {{0, 0, kW + 1, kH}, {0, 0, kW, kH + 1}, {-1, 0, 4, 4}, {0, -1, 4, 4},
                          {4, 0, 4, 4},       {0, 4, 4, 4},       {5, 0, 4, 4}};
    const std::string path = Path("bad.jpg");
    for (const auto& r : bad) {
        EXPECT_EQ(DrawScreenSaveJpeg(r[0], r[1], r[2], r[3], path.c_str(), 80, 1), -1);
        EXPECT_FALSE(TestSupport::PathExists(path));
    }
    // An unknown type is a failure, with no file.
    for (const int type : {-1, 4, 99}) {
        EXPECT_EQ(DrawScreenSave(0, 0, 4, 4, AsciiPath16(Path("t.img")).c_str(), type, 80, 1, 6), -1);
        EXPECT_FALSE(TestSupport::PathExists(Path("t.img")));
    }
    // A path in a missing folder, and a path that is a folder: -1, nothing left behind.
    EXPECT_EQ(DrawScreenSave(0, 0, 4, 4, AsciiPath16(Path("none/a.png")).c_str(), kGraphSavePng, 80, 1, 6), -1);
    EXPECT_FALSE(TestSupport::PathExists(Path("none")));
    ASSERT_TRUE(Platform::Files().CreateDirectory(Path("folder.png")));
    for (const int type : {kGraphSaveBmp, kGraphSaveJpeg, kGraphSavePng, kGraphSaveDds}) {
        EXPECT_EQ(DrawScreenSave(0, 0, 4, 4, AsciiPath16(Path("folder.png")).c_str(), type, 80, 1, 6), -1);
        Platform::FileInfo info;
        ASSERT_TRUE(Platform::Files().Stat(Path("folder.png"), info));
        EXPECT_TRUE(info.isDirectory);
        EXPECT_EQ(Entries(), std::vector<std::string>{"folder.png"});
    }
    // A successful save replaces an older file.
    const std::string old = Path("old.bmp");
    ASSERT_TRUE(TestSupport::WriteWholeFile(old, std::string("older")));
    ASSERT_EQ(DrawScreenSave(0, 0, 4, 4, AsciiPath16(old).c_str(), kGraphSaveBmp, 0, 0, 0), 0);
    EXPECT_EQ(TestSupport::ReadWholeFile(old).size(), 54u + 4u * 12u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder.png", "old.bmp"}));
}

// A path of 512 units or more is copied and converted on the heap. When that memory cannot
// be had, from the start or once the picture is being written, the save leaves no temporary
// file beside the picture: the older file stays, or the new one stands whole in its place.
TEST_F(GraphSaveTest, AFailedSaveOfALongPathLeavesNoTemporaryFile) {
    std::string folder = dir + "/";
    for (int i = 0; i < 260; ++i) folder += "./";
    const std::string old = folder + "old.bmp";
    // Memory runs short once the temporary file, the one file a save writes, is opened.
    struct ShortOnceWriting final : TestSupport::ForwardingFiles {
        using ForwardingFiles::ForwardingFiles;
        TestSupport::ContainerGrowthLimited limited;
        std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
            if (mode == Platform::OpenMode::Write) limited.Limit(8);
            return inner_.Open(path, mode);
        }
    };
    const Platform::Services native = Platform::Installed();
    struct Row {
        const char* what;
        bool narrow, shortFromTheStart;
        int result;
    };
    const Row rows[] = {
        {"short from the start", false, true, -1},
        {"short from the start, a narrow path", true, true, -1},
        {"short once writing", false, false, 0},
        {"short once writing, a narrow path", true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(TestSupport::WriteWholeFile(Path("old.bmp"), std::string("older")));
        ShortOnceWriting files(*native.files);
        Platform::Services services = native;
        services.files = &files;
        Platform::Install(services);
        if (row.shortFromTheStart) files.limited.Limit(8);
        const int result = row.narrow ? DrawScreenSaveNarrow(0, 0, 4, 4, old.c_str(), kGraphSaveBmp, 0, 0, 0)
                                      : DrawScreenSave(0, 0, 4, 4, AsciiPath16(old).c_str(), kGraphSaveBmp, 0, 0, 0);
        files.limited.Lift();
        Platform::Install(native);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(Entries(), std::vector<std::string>{"old.bmp"});
        EXPECT_EQ(TestSupport::ReadWholeFile(Path("old.bmp")).size(), result == 0 ? 54u + 4u * 12u : 5u);
    }
}

// UTF-16 units of a UTF-8 path, as the system counts a path's length.
size_t SavePathUnits(std::string_view utf8) {
    size_t units = 0;
    for (const char c : utf8) {
        const auto b = uint8_t(c);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The system's calls without their long-path form: no path of more than 259 units (the
// longest full path with its terminator in 260) names a file.
struct SaveLongestPathFiles final : TestSupport::ForwardingFiles {
    using ForwardingFiles::ForwardingFiles;
    static constexpr size_t kLongest = 259;
    size_t longestAsked = 0;
    bool Fits(std::string_view path) {
        longestAsked = std::max(longestAsked, SavePathUnits(path));
        return SavePathUnits(path) <= kLongest;
    }
    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        return Fits(path) ? inner_.Open(path, mode) : nullptr;
    }
    bool Stat(std::string_view path, Platform::FileInfo& info) override {
        return Fits(path) && inner_.Stat(path, info);
    }
    bool RemoveFile(std::string_view path) override { return Fits(path) && inner_.RemoveFile(path); }
    bool Replace(std::string_view from, std::string_view to) override {
        return Fits(from) && Fits(to) && inner_.Replace(from, to);
    }
};

// A full path of the longest length the system takes saves over its older file: the
// temporary file beside it has a name no longer than the picture's, and files that already
// have the first names it would take stay as they are.
TEST_F(GraphSaveTest, APathAsLongAsTheSystemTakesSavesOverItsOlderFile) {
    const size_t folderUnits = SavePathUnits(dir) + 1;
    ASSERT_LT(folderUnits + 16, SaveLongestPathFiles::kLongest);
    const Platform::Services native = Platform::Installed();
    struct Row {
        const char* what;
        const char* last;  // the name's end, after its filling
        bool limited;
        std::vector<std::string> taken;  // siblings already there, by their last character
    };
    const Row rows[] = {
        {"plain name", ".bmp", true, {}},
        {"first temporary names taken", ".bmp", true, {"~", "#"}},
        {"a name ending in a tilde", ".bm~", true, {}},
        {"a name ending outside the basic plane", ".\xF0\x9F\x98\x80", true, {}},
        {"the system's own calls", ".bmp", false, {"~"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string last = row.last;
        const std::string name =
            std::string(SaveLongestPathFiles::kLongest - folderUnits - SavePathUnits(last), 'n') + last;
        const std::string path = dir + "/" + name;
        ASSERT_EQ(SavePathUnits(path), SaveLongestPathFiles::kLongest);
        ASSERT_TRUE(TestSupport::WriteWholeFile(path, std::string("older")));
        std::vector<std::string> expected{name};
        for (const std::string& mark : row.taken) {
            const std::string sibling = name.substr(0, name.size() - 1) + mark;
            ASSERT_TRUE(TestSupport::WriteWholeFile(dir + "/" + sibling, "kept " + mark));
            expected.push_back(sibling);
        }
        std::sort(expected.begin(), expected.end());
        SaveLongestPathFiles files(*native.files);
        Platform::Services services = native;
        services.files = &files;
        if (row.limited) Platform::Install(services);
        const int result = DrawScreenSave(0, 0, 4, 4, Utf8PathToWide(path).c_str(), kGraphSaveBmp, 0, 0, 0);
        Platform::Install(native);
        EXPECT_EQ(result, 0);
        if (row.limited) {
            EXPECT_LE(files.longestAsked, SaveLongestPathFiles::kLongest);
        }
        EXPECT_EQ(TestSupport::ReadWholeFile(path).size(), 54u + 4u * 12u);
        for (const std::string& mark : row.taken)
            EXPECT_EQ(TestSupport::ReadWholeFile(dir + "/" + name.substr(0, name.size() - 1) + mark), "kept " + mark);
        EXPECT_EQ(Entries(), expected);
        for (const std::string& entry : expected) EXPECT_TRUE(Platform::Files().RemoveFile(dir + "/" + entry));
    }
}

}  // namespace
}  // namespace MxLib
