#pragma once
// Builds archive images of the layer's format for fixtures: directories, keys, and per file
// a coding (plain, LZ, Huffman, LZ then Huffman, partially Huffman-coded by the archive's
// Huffman length). Keys use a CRC-32 of its own, apart from the reader's.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/archive_codec_writer.h"

namespace TestSupport {

enum class ArchiveCoding { Plain, Lz, Huffman, LzHuffman };

enum class ArchiveKeyMode {
    NoKey,       // flag bit 0: nothing keyed
    DefaultKey,  // no key string given: the default one
    KeyString,   // the given string, even an empty one
};

struct ArchiveRecipeFile {
    std::string path;  // "/"-separated, as written (letter case kept)
    Bytes data;
    ArchiveCoding coding = ArchiveCoding::Plain;
    uint64_t writeTime = 0;  // FILETIME
};

struct ArchiveRecipe {
    ArchiveKeyMode keyMode = ArchiveKeyMode::DefaultKey;
    std::string keyString;
    uint8_t huffmanKb = 255;
    // Paths are given in this page; in the two- and four-byte pages (1200, 1201, 32766, 32767)
    // their letters and separators are the units of ASCII value.
    uint32_t codePage = 932;
    bool plainHeaderBlock = false;
    uint16_t kindMarker = 0;  // upper half of the flags
    std::vector<std::string> emptyDirectories;
    std::vector<ArchiveRecipeFile> files;
};

// The 7-byte key of a key string.
std::array<uint8_t, 7> ArchiveKeyOf(const std::string& keyString);
Bytes BuildArchive(const ArchiveRecipe& recipe);

// Byte positions of the built archive, for damaging it on purpose.
struct ArchiveLayout {
    uint64_t headerBlockOffset;
    uint64_t headerBlockSize;
    uint64_t fileTableOffset;
    uint64_t dirTableOffset;
};
ArchiveLayout ArchiveLayoutOf(const Bytes& archive);

}  // namespace TestSupport
