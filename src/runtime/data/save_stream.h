#pragma once
// The save byte stream every save section writes into and reads from. Writing runs
// twice: a counting pass that only advances the position, then the real pass into a
// buffer sized from it. Reading is bounded by `size`: a field that would pass it sets
// `overrun` and reads as zero, so a damaged save can never be read outside its bytes.
#include <cstdint>
#include <string>

#include "mxlib/core/container_growth.h"

struct Game_SaveStream {
    uint8_t* buffer = nullptr;  // owned by the save file code
    int32_t position = 0;
    int32_t size = 0;
    int32_t countOnly = 0;
    int32_t lastWidth = 0;
    int16_t dataVersion = kWriteVersion;
    int32_t textIsUtf8 = 1;
    uint8_t overrun = 0;
    // Set by a writer whose value does not fit its field, or whose bytes would take the save
    // past what a 32-bit position addresses; the save is then refused rather than written
    // unreadable or counted round. Cleared with each write pass.
    uint8_t valueTooLong = 0;
    // Set by a reader that cannot go on for a cause outside the file (the game's own data
    // missing): the file is refused, not judged damaged.
    uint8_t refused = 0;

    // Memory a read cannot have refuses the file without judging it damaged: the save stays
    // as it is for a later read, and what follows reads nothing. False, for the reader to return.
    bool RefuseForMemory() {
        refused = 1;
        overrun = 1;
        return false;
    }

    static constexpr int16_t kWriteVersion = 142;

    void WriteByte(uint8_t value) { WriteField(&value, 1); }
    void WriteInt16(int16_t value);
    void WriteInt32(int32_t value);
    // int32 L (bytes + 1), the bytes and a zero byte.
    void WriteString(const std::string& text);
    // int16 L (bytes + 1), the bytes and a zero byte; a longer text marks `valueTooLong`.
    void WriteShortString(const std::string& text);
    // A count stored in a field of `maxValue` at most; a larger one marks `valueTooLong`.
    void NoteCount(size_t count, size_t maxValue) {
        if (count > maxValue) valueTooLong = 1;
    }
    // `bytes` raw bytes as one field of that width. A field that would take the position past
    // the largest a save can have is not written and marks `valueTooLong`.
    void WriteField(const void* bytes, size_t width);

    uint8_t ReadByte();
    int16_t ReadInt16();
    int32_t ReadInt32();
    // L (int32 from version 111, int16 before), then L bytes; the text ends at its first
    // zero byte. Code-page texts become UTF-8 and texts older than version 125 get their
    // escape codes upgraded. False with `overrun` set when the bytes are not there or L < 1.
    bool ReadString(std::string& out);
    // uint16 L, then L bytes; converted from the data's code page unless UTF-8, never
    // upgraded. False with `overrun` set when the bytes are not there.
    // `emptyAllowed`: a length of 0 is an empty text, where elsewhere it marks the file damaged.
    bool ReadShortString(std::string& out, bool emptyAllowed = false);
    // The same read with the bytes kept as stored, whatever the text flag says.
    bool ReadShortStringAsStored(std::string& out);
    // A count read from the data of items of at least `minBytes` each: false with `overrun`
    // set when it is negative or the items cannot fit in the bytes left.
    bool CheckCount(int32_t count, int32_t minBytes);
    // The fewest bytes a string of this data takes: its length field and the terminating zero.
    int32_t MinStringBytes() const { return dataVersion >= 111 ? 5 : 3; }
    // `count` int32 values into `out` at once; false with `overrun` set when they are not there.
    bool ReadInt32s(int32_t* out, int32_t count);
    // `width` raw bytes into `out`; false with `overrun` set when they are not there.
    bool ReadField(void* out, int32_t width);

    // Starts a pass: the counting pass writes nothing, so it needs no buffer.
    void BeginWrite(uint8_t* target, bool counting);
    void BeginRead(uint8_t* data, int32_t bytes, int16_t version, bool utf8);
};

// The save stream seen through the calls the data-file record readers make.
struct Game_SaveRecordReader {
    Game_SaveStream& stream;
    uint8_t& damaged;

    explicit Game_SaveRecordReader(Game_SaveStream& s) : stream(s), damaged(s.overrun) {}
    int32_t Int32() { return stream.ReadInt32(); }
    std::string String() {
        std::string text;
        stream.ReadString(text);
        return text;
    }
    bool CheckCount(int32_t count, int32_t minBytes) { return stream.CheckCount(count, minBytes); }
    int32_t MinStringBytes() const { return stream.MinStringBytes(); }
    // Memory that cannot be had refuses the save, which stays as it is.
    template <class C>
    bool Resize(C& list, size_t n) {
        return MxLib::TryResize(list, n) || stream.RefuseForMemory();
    }
};

// The one global stream of the save sections.
extern Game_SaveStream SaveStream;
