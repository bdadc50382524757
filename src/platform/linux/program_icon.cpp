#include "platform/linux/program_icon.h"

#include <new>

// alloc-ok-file: one frame's pixels of the program's own icon, at most 256 x 256

namespace Platform::Native {

namespace {

// The icon file the Windows program carries as its resource 100.
constexpr uint8_t kProgramIconFile[] = {
#include "program_icon.inc"
};

uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

constexpr size_t kDirectoryBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr size_t kBitmapHeaderBytes = 40;

// Whether a directory entry's frame is an uncompressed 32-bit bitmap that lies inside the
// file; with an image, the frame is read into it.
bool BitmapFrame(const uint8_t* bytes, size_t size, const uint8_t* entry, IconImage* image) {
    const uint32_t length = Le32(entry + 8), offset = Le32(entry + 12);
    if (offset > size || length > size - offset || length < kBitmapHeaderBytes) return false;
    const uint8_t* header = bytes + offset;
    // A frame stored as PNG starts with its signature instead of a bitmap header.
    if (Le32(header) != kBitmapHeaderBytes) return false;
    const int32_t width = int32_t(Le32(header + 4)), doubledHeight = int32_t(Le32(header + 8));
    if (width <= 0 || width > 256 || doubledHeight <= 0 || doubledHeight > 512 || doubledHeight % 2 != 0) return false;
    if (Le16(header + 12) != 1 || Le16(header + 14) != 32 || Le32(header + 16) != 0) return false;
    const int height = doubledHeight / 2;
    const size_t pixelBytes = size_t(width) * size_t(height) * 4;
    if (pixelBytes > length - kBitmapHeaderBytes) return false;
    if (!image) return true;
    try {
        image->argb.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    image->width = width;
    image->height = height;
    // Rows bottom-up, each pixel as B, G, R, A.
    const uint8_t* pixels = header + kBitmapHeaderBytes;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(height - 1 - y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) image->argb[size_t(y) * size_t(width) + size_t(x)] = Le32(row + size_t(x) * 4);
    }
    return true;
}

}  // namespace

bool LargestIconFrame(const uint8_t* bytes, size_t size, IconImage& image) {
    if (!bytes || size < kDirectoryBytes || Le16(bytes) != 0 || Le16(bytes + 2) != 1) return false;
    const size_t count = Le16(bytes + 4);
    if (count > (size - kDirectoryBytes) / kEntryBytes) return false;
    // The directory's sizes say which frame is the largest (0 stands for 256).
    const uint8_t* best = nullptr;
    int bestSide = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kDirectoryBytes + i * kEntryBytes;
        const int side = entry[0] == 0 ? 256 : entry[0];
        if (side > bestSide && BitmapFrame(bytes, size, entry, nullptr)) best = entry, bestSide = side;
    }
    return best && BitmapFrame(bytes, size, best, &image);
}

bool ProgramIcon(int resourceId, IconImage& image) {
    return resourceId == kProgramIconResource && LargestIconFrame(kProgramIconFile, sizeof kProgramIconFile, image);
}

}  // namespace Platform::Native
