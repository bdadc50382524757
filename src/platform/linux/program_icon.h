#pragma once
// The program's own icons, as the Windows program carries them among its resources: the
// same icon file, built in, and read here for the window.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform::Native {

// The icon the window and the task bar show (the layer's default icon id asks for it).
constexpr int kProgramIconResource = 100;

struct IconImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows top-down, alpha not premultiplied
};

// The largest 32-bit bitmap frame of an icon file; false when the file holds none or its
// bytes are damaged.
bool LargestIconFrame(const uint8_t* bytes, size_t size, IconImage& image);

// The largest frame of the program's icon `resourceId`; false when it has no such icon.
bool ProgramIcon(int resourceId, IconImage& image);

}  // namespace Platform::Native
