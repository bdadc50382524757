#pragma once
// The key-file store: a file beside the executable or in the data folder that holds the
// archives' key text and selects their extension.
//
// Layout (little-endian, 20-byte header, then 256 scrambled bytes):
//   0  "TQKY"          marker (never "DX", so a key file is never taken for an archive)
//   4  seed            seeds the scrambling
//   5  count           characters of the key text, 0 when there is none, at most 127
//   6  extension       0-7: index into kArchiveKeyFileExtensions
//   7-19               zero
//   20-275             scrambled: byte i XORed with bits 16-23 of the i-th step of the
//                      C library's classic generator (x = x * 214013 + 2531011) from the seed;
//                      unscrambled: check byte, then the key text, then zeros
// The check byte is the sum of the key text's bytes, plus the count, modulo 256, XOR 0xA5.
#include <string>

// The eight extensions a key file may carry, in the order they are tried.
extern const char* const kArchiveKeyFileExtensions[8];
// The five stems, each tried with all eight extensions in turn (40 candidates).
extern const char* const kArchiveKeyFileStems[5];
constexpr int kArchiveKeyTextMax = 127;

// The bytes of a key file for `keyText` (at most 127 bytes) selecting extension `extension`.
std::string BuildArchiveKeyFile(const std::string& keyText, int extension, int seed);
// The key text of key-file bytes and the extension index they select; false when the
// file is too short, the count is over the limit or the check byte is wrong.
bool ParseArchiveKeyFile(const std::string& bytes, std::string& keyText, int& extension);

// Mode -1 looks beside the executable, 0 in the data folder (`dataFolder` relative to the
// executable's folder, with its trailing separator); other modes return "" at once. The
// first candidate that exists and is not an archive is the key file; when its check byte
// is right, `archiveExtension` becomes the one it selects and its key text (UTF-8) is the
// result. In mode 0, when no key file is found and the data archive beside the executable
// exists, the search runs again in mode -1.
std::string ReadArchiveKeyFile(int mode, std::string& archiveExtension, const std::string& exeFolder,
                               const std::string& dataFolder);
// The standard key data file "GameFile.data" in the data folder: mode 0 (and 10) reads its
// key text or ""; mode 1 writes `keyText` into it and returns "OK", or "FILE CAN'T OPEN."
// when it cannot be created; other modes return "".
std::string ReadOrWriteKeyFile(int mode, const std::string& dataFolderPath, const std::string& keyText = "");
