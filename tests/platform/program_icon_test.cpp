// The program's icon file: drawn by the project's own generator, and (on Linux, where the
// window takes it from the file built into the program) read back as Pillow reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/source_folder.h"

#ifndef _WIN32
#include "platform/linux/program_icon.h"
#endif

// In a namespace of this file's own: another test of the same unity batch may include it too.
namespace program_icon_test {
#include "program_icon_oracle.inc"
}  // namespace program_icon_test

namespace {

// The file in the tree is what tools/program_icon draws, frame for frame, from 16 to 64 pixels.
TEST(ProgramIcon, TheFileIsTheGeneratorsDrawing) {
    EXPECT_TRUE(program_icon_test::kProgramIconIsTheGeneratorsDrawing);
    EXPECT_EQ(std::vector<int>(std::begin(program_icon_test::kProgramIconSides),
                               std::end(program_icon_test::kProgramIconSides)),
              (std::vector<int>{16, 24, 32, 48, 64}));
}

#ifndef _WIN32
using Platform::Native::IconImage;

std::string IconFileBytes() {
    std::ifstream in(TestSupport::SourceFolder() + "/data/icon/program.ico", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Read(const std::string& bytes, IconImage& image) {
    return Platform::Native::LargestIconFrame(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
}

// The window's icon is the file's largest frame, pixel for pixel as Pillow reads it; the
// program has no other icon.
TEST(ProgramIcon, ResourceHundredIsTheFilesLargestFrame) {
    IconImage image;
    ASSERT_TRUE(Platform::Native::ProgramIcon(100, image));
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    EXPECT_TRUE(std::equal(image.argb.begin(), image.argb.end(), std::begin(program_icon_test::kProgramIcon64),
                           std::end(program_icon_test::kProgramIcon64)));
    for (const int other : {0, 7, 101, 0x7F00}) EXPECT_FALSE(Platform::Native::ProgramIcon(other, image)) << other;
}

// Damaged icon files are refused without reading past their bytes.
TEST(ProgramIcon, DamagedFilesAreRefused) {
    const std::string file = IconFileBytes();
    ASSERT_GT(file.size(), 6u + 5 * 16);
    IconImage image;
    ASSERT_TRUE(Read(file, image));
    const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::string copy = file;
        for (size_t i = 0; i < bytes.size(); ++i) copy[at + i] = char(bytes[i]);
        return copy;
    };
    // The 64-pixel frame is the fifth entry: its length at 6 + 4 * 16 + 8, its offset at + 12.
    const size_t last = 6 + 4 * 16;
    size_t frame64 = 0;
    for (int i = 3; i >= 0; --i) frame64 = frame64 << 8 | uint8_t(file[last + 12 + size_t(i)]);
    ASSERT_LT(frame64, file.size());
    const struct {
        const char* name;
        std::string bytes;
        bool read;
        int side;
    } cases[] = {
        {"empty", std::string(), false, 0},
        {"directory only", file.substr(0, 6), false, 0},
        {"not an icon (type 2)", patched(2, {2, 0}), false, 0},
        {"more entries than bytes", patched(4, {0xFF, 0xFF}), false, 0},
        {"cut inside the largest frame", file.substr(0, file.size() - 100), true, 48},
        {"largest frame's offset past the end", patched(last + 12, {0xFF, 0xFF, 0xFF, 0x7F}), true, 48},
        {"largest frame's length past the end", patched(last + 8, {0xFF, 0xFF, 0xFF, 0xFF}), true, 48},
        {"largest frame stored as PNG", patched(frame64, {0x89, 'P', 'N', 'G'}), true, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IconImage read;
        EXPECT_EQ(Read(c.bytes, read), c.read);
        if (c.read) {
            EXPECT_EQ(read.width, c.side);
        }
    }
}
#endif

}  // namespace
