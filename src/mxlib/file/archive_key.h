#pragma once
// The archive key scheme: a 7-byte key derived from a key string through two CRC-32s, and
// the keyed scrambling that XORs a buffer with it from a stream position.
#include <cstddef>
#include <cstdint>

namespace MxLib {

constexpr int kArchiveKeyBytes = 7;
constexpr int kArchiveKeyStringMax = 63;
constexpr int kArchiveFileKeyStringMax = 2040;
constexpr int kArchiveFileKeyBuffer = 2048;
// Stands in for a missing key string and lengthens one shorter than 4 bytes.
inline constexpr char kArchiveDefaultKeyString[] = "QTMVPLNK";

// `length` 0 measures the text up to its terminator.
void ArchiveKeyFromString(const void* keyString, size_t length, uint8_t key[kArchiveKeyBytes]);
// Byte i of the buffer is XORed with key byte ((position + i) mod 7). Its own inverse.
void ArchiveKeyXor(void* buffer, uint64_t length, uint64_t position, const uint8_t key[kArchiveKeyBytes]);
// The same XOR of `length` bytes of source written to dest in one pass (the two may be the same).
void ArchiveKeyXorCopy(void* dest, const void* source, uint64_t length, uint64_t position,
                       const uint8_t key[kArchiveKeyBytes]);

// The widest XOR form the processor has is chosen at start; `wide` false keeps the SSE2
// form (tests run both). False when the wide form is missing here.
bool ArchiveKeyXorWideUse(bool wide);

// A wide XOR form: `runs` spans of 224 bytes from `source` to `dest`, each XORed with the
// 224 bytes at `period` (the key repeated from its byte 0).
using ArchiveKeyXorRuns = void (*)(uint8_t* dest, const uint8_t* source, size_t runs, const uint8_t* period);

}  // namespace MxLib
