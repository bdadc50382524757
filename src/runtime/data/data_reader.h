#pragma once
// The read cursor over one data file held whole in memory, the header forms of the data
// files and the data guard that scrambles, unscrambles and checks their bodies.
// Every read is bounded: a read that would pass the end, a negative count or length, or
// a text over its limit marks the reader damaged, reads nothing and yields zero/empty.
#include <cstdint>
#include <string>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/language_slots.h"

struct Game_DataReader {
    std::vector<uint8_t> buffer;
    int32_t position = 0;
    int32_t utf8 = 0;
    bool damaged = false;

    int32_t Size() const { return int32_t(buffer.size()); }
    int32_t Remaining() const { return damaged ? 0 : Size() - position; }
    // Marks the data damaged; always false, for `return reader.Fail();`.
    bool Fail() {
        damaged = true;
        return false;
    }
    bool Has(int64_t bytes) const { return !damaged && bytes >= 0 && bytes <= int64_t(Size()) - position; }
    // A count of items of at least `minBytes` each that must fit in what is left.
    bool CheckCount(int32_t count, int32_t minBytes);
    // The fewest bytes a string takes: its length and the terminating zero.
    static constexpr int32_t MinStringBytes() { return 5; }
    bool Skip(int64_t bytes);
    // Sizes `list` to `n` items; memory that cannot be had marks the data damaged (false), the
    // list as it was.
    template <class C>
    bool Resize(C& list, size_t n) {
        return MxLib::TryResize(list, n) || Fail();
    }

    uint8_t Byte();
    int8_t SignedByte() { return int8_t(Byte()); }
    int16_t Int16();
    int32_t Int32();
    int32_t PeekInt32();
    bool Block(void* out, int32_t bytes);
    // int32 L, then L bytes holding a terminating zero; converted from the data's code page
    // unless `utf8`. `limit` (0 for none) bounds both L and the UTF-8 text with its zero.
    std::string String(int32_t limit = 0);
    // byte L, then L bytes; never converted.
    std::string ShortString();
};

// The one global cursor of the loaders.
extern Game_DataReader DataReader;

enum class DataHeaderForm { Plain, Protected, Scrambled };
// The form of a 10-byte header; `kind` is the letter of the plain form at offset 8.
DataHeaderForm DataHeaderFormOf(const uint8_t* header, char kind);

// The platform C runtime's generator, which the files were written with.
struct GuardRandom {
    uint32_t state = 0;
    explicit GuardRandom(uint32_t seed) : state(seed) {}
    int Next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};

// The one generator the guard, the ".project" key and the save writer draw from, as the
// platform's C runtime has one: a guard call leaves it where its last pass ended.
GuardRandom& SharedGuardRandom();

// Scrambles or unscrambles [start, end) with up to three seeds; mode < 0 stores the sum
// of the plain bytes in *checksum first, mode > 0 verifies it afterwards. A failed check
// moves the file to a ".broken" name, reports it and ends the process (see FatalExit);
// false then.
bool GuardDataFile(uint8_t* buffer, int32_t start, int32_t end, int32_t seedCount, const uint8_t* seeds, int32_t mode,
                   uint8_t* checksum, const std::string& fileName);

// Moves a file to its name + ".broken" (+ "x"...), giving up after 100 names; the name
// used, empty when none worked.
std::string MoveToBrokenName(const std::string& path);
// The same with another suffix.
std::string MoveToFreeName(const std::string& path, const std::string& suffix);

// Reads a whole game file through the layer's archive-aware file functions. UTF-8 path.
// False when the file cannot be opened or read, or when the memory for it cannot be had; then
// `noMemory` (when given) says which.
bool ReadWholeGameFile(const std::string& path, std::vector<uint8_t>& out, bool* noMemory = nullptr);

// Steps 2 to 5 of loading a 10-byte-header data file into DataReader: read whole,
// unscramble by its form, step over the protected block (its first byte to *keyByte),
// set utf8. Missing: false with *missing set. A file shorter than its header is damaged.
struct DataFileKind {
    char kind;
    uint8_t seedAt[3];
    int8_t utf8At;
};
bool OpenDataFile(const std::string& path, const DataFileKind& kind, bool* missing, DataHeaderForm* form = nullptr,
                  int8_t* keyByte = nullptr);
// Step 7: verify the checksum over [bodyStart, position) when any seed is non-zero.
bool VerifyDataFile(const std::string& path, const DataFileKind& kind, int32_t checksumAt, int32_t bodyStart = 10);
