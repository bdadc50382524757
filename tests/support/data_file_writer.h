#pragma once
// Writes the game's data files for fixtures: little-endian fields, the 10- and 20-byte
// headers in their plain, protected and scrambled forms, and the guard's scrambling and
// checksum, with a generator of its own apart from the reader's.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

using DataBytes = std::vector<uint8_t>;

class DataWriter {
public:
    DataWriter& U8(int v);
    DataWriter& I16(int v);
    DataWriter& I32(int64_t v);
    DataWriter& Raw(const std::string& bytes);
    DataWriter& Raw(const DataBytes& bytes);
    // int32 L (text bytes + 1), the bytes, a zero.
    DataWriter& Str(const std::string& text);
    // byte L, L bytes, no zero.
    DataWriter& ShortStr(const std::string& text);
    const DataBytes& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

private:
    DataBytes bytes_;
};

enum class DataForm { Plain, Protected, Scrambled };

struct DataFileLayoutSpec {
    char kind;                    // plain-form letter at offset 8 ('\0' for map files)
    std::array<int, 3> seedAt;    // offsets in pass order
    int checksumAt;               // -1: none
    int utf8At;                   // offset of the "U" marker
    int headerSize;               // 10, or 20 for maps
};
extern const DataFileLayoutSpec kGameDatLayout;
extern const DataFileLayoutSpec kDatabaseLayout;
extern const DataFileLayoutSpec kCommonEventLayout;
extern const DataFileLayoutSpec kTileSetLayout;
extern const DataFileLayoutSpec kMapLayout;

struct DataWrap {
    DataForm form = DataForm::Plain;
    std::array<uint8_t, 3> seeds = {0, 0, 0};
    bool utf8 = true;
    DataBytes keyBlock;  // protected form: the key block after the 5 + 4 bytes
    // Bytes after the body's trailer, outside the checksum.
    DataBytes tail;
};

// The C runtime generator's values for a seed.
int GuardValue(uint32_t& state);
// The three passes over [start, end) (their own inverse).
void ScrambleRange(DataBytes& bytes, size_t start, size_t end, const std::array<uint8_t, 3>& seeds);
// Header + (protected block) + body (+ tail), scrambled and checked as the layout says.
DataBytes WrapDataFile(const DataFileLayoutSpec& layout, const DataWrap& wrap, const DataBytes& body);

}  // namespace TestSupport
