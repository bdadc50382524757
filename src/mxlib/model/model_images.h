#pragma once
// The embedded images of the model module (TGA files, run-length true colour).
#include <cstdint>

namespace MxLib {

// 8 x 8, 32 bits: white, alpha 255.
extern const uint8_t kTexNoneWhiteTga[84];
// 8 x 8, 24 bits: black.
extern const uint8_t kTexNoneBlackTga[76];
// 256 x 8, 24 bits: each row 64 pixels each of 0x000000, 0x555555, 0xAAAAAA and 0xFFFFFF.
extern const uint8_t kToonDefaultTga[172];

}  // namespace MxLib
