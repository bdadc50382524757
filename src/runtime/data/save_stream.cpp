/*
 * Encodes and decodes the fixed little-endian fields of a save: integers of two and four bytes,
 * and texts as a length that counts the terminating zero, then the bytes, then the zero. Every
 * write ends in WriteField, which advances the position and copies bytes only outside the counting
 * pass. Every read goes through ReadField, CheckCount or TakeText, which check against `size`
 * before touching the buffer. Once one of them sets `overrun`, each later read fails and yields
 * zero or an empty text, so a section can read to its end and be judged once.
 */
#include "runtime/data/save_stream.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/data/text_encoding.h"
#include "runtime/presentation/escape_spans.h"

Game_SaveStream SaveStream;

// Leaves `refused` as it stands; only BeginRead clears it.
void Game_SaveStream::BeginWrite(uint8_t* target, bool counting) {
    buffer = target;
    position = 0;
    size = 0;
    countOnly = counting ? 1 : 0;
    lastWidth = 0;
    overrun = 0;
    valueTooLong = 0;
    dataVersion = kWriteVersion;
    textIsUtf8 = 1;
}

// Leaves `valueTooLong` as it stands; only BeginWrite clears it.
void Game_SaveStream::BeginRead(uint8_t* data, int32_t bytes, int16_t version, bool utf8) {
    buffer = data;
    position = 0;
    size = bytes;
    countOnly = 0;
    lastWidth = 0;
    dataVersion = version;
    textIsUtf8 = utf8 ? 1 : 0;
    overrun = 0;
    refused = 0;
}

void Game_SaveStream::WriteField(const void* bytes, size_t width) {
    // The position stays one a save's reader can address: past it the count would wrap and
    // the buffer sized from it be written past its end.
    if (position < 0 || width > size_t(INT32_MAX - position)) {
        valueTooLong = 1;
        return;
    }
    // In the counting pass `buffer` may be null, yet the position still moves by the same widths,
    // so the count equals what the real pass writes.
    if (!countOnly && width > 0) std::memcpy(buffer + position, bytes, width);
    position += int32_t(width);
    lastWidth = int32_t(width);
}

void Game_SaveStream::WriteInt16(int16_t value) {
    // Low byte first: 0x1234 is stored as 34 12.
    const uint8_t b[2] = {uint8_t(value), uint8_t(uint16_t(value) >> 8)};
    WriteField(b, 2);
}

void Game_SaveStream::WriteInt32(int32_t value) {
    const uint32_t v = uint32_t(value);
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteField(b, 4);
}

void Game_SaveStream::WriteString(const std::string& text) {
    // A text too long is still written, cut to the clamp, and only flagged; the clamp keeps length
    // + 1 within int32. "ab" is stored as 03 00 00 00 'a' 'b' 00.
    NoteCount(text.size() + 1, INT32_MAX);
    const size_t length = std::min<size_t>(text.size(), INT32_MAX - 1);
    WriteInt32(int32_t(length + 1));
    WriteField(text.data(), length);
    WriteByte(0);
    // WriteByte left this at 1; it is set back to the whole text's width.
    lastWidth = int32_t(length + 1);
}

void Game_SaveStream::WriteShortString(const std::string& text) {
    NoteCount(text.size() + 1, 0x7FFF);
    // Clamped to 0x7FFE, so length + 1 is at most 0x7FFF and stays positive in the int16.
    const int32_t length = int32_t(std::min<size_t>(text.size(), 0x7FFE));
    WriteInt16(int16_t(length + 1));
    WriteField(text.data(), size_t(length));
    WriteByte(0);
    lastWidth = length + 1;
}

bool Game_SaveStream::CheckCount(int32_t count, int32_t minBytes) {
    // The product is taken in 64 bits: a count of 1,000,000,000 items of 4 bytes would wrap in 32.
    if (overrun || count < 0 || int64_t(count) * minBytes > int64_t(size) - position) {
        overrun = 1;
        return false;
    }
    return true;
}

bool Game_SaveStream::ReadField(void* out, int32_t width) {
    if (overrun || width < 0 || int64_t(position) + width > int64_t(size)) {
        overrun = 1;
        // Zeroed so a caller that ignores the result reads zero, not stack bytes.
        if (width > 0) std::memset(out, 0, size_t(width));
        return false;
    }
    if (width > 0) std::memcpy(out, buffer + position, size_t(width));
    position += width;
    lastWidth = width;
    return true;
}

uint8_t Game_SaveStream::ReadByte() {
    uint8_t b = 0;
    ReadField(&b, 1);
    return b;
}

bool Game_SaveStream::ReadInt32s(int32_t* out, int32_t count) {
    if (!CheckCount(count, 4)) return false;
    // CheckCount proved all 4 × count bytes are there, so the loop reads without checks, and the
    // position cannot pass `size`.
    const uint8_t* p = buffer + position;
    for (int32_t i = 0; i < count; ++i, p += 4)
        out[i] = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    position += 4 * count;
    lastWidth = 4;
    return true;
}

int16_t Game_SaveStream::ReadInt16() {
    uint8_t b[2];
    ReadField(b, 2);
    return int16_t(uint16_t(b[0] | (b[1] << 8)));
}

int32_t Game_SaveStream::ReadInt32() {
    uint8_t b[4];
    ReadField(b, 4);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

namespace {

// L bytes at the position holding a text and its zero byte, into `out`.
bool TakeText(Game_SaveStream& s, int32_t length, std::string& out, bool convert = true) {
    if (s.overrun) return false;
    // No room for the terminating zero: damaged, judged like an overrun.
    if (length < 1 || int64_t(s.position) + length > int64_t(s.size)) {
        s.overrun = 1;
        return false;
    }
    const char* p = reinterpret_cast<const char*>(s.buffer + s.position);
    const void* zero = std::memchr(p, 0, size_t(length));
    // A text the memory cannot hold, or its conversion (up to four bytes a byte), refuses the file.
    const char* end = zero ? static_cast<const char*>(zero) : p + length;
    out.clear();
    bool held = MxLib::TryAppend(out, p, end);
    const auto convertText = [&] { out = EscapedCodePageToUtf8(DataLocaleName(), out); };
    if (held && convert && !s.textIsUtf8) held = MxLib::TryGrow(out.size() * 4 + 2, convertText);
    if (!held) return s.RefuseForMemory();
    s.position += length;
    s.lastWidth = length;
    return true;
}

}  // namespace

bool Game_SaveStream::ReadShortString(std::string& out, bool emptyAllowed) {
    out.clear();
    const uint16_t length = uint16_t(ReadInt16());
    // Reads no text bytes; the result is false only if the length itself ran past the end.
    if (emptyAllowed && length == 0) return !overrun;
    return TakeText(*this, length, out);
}

bool Game_SaveStream::ReadShortStringAsStored(std::string& out) {
    out.clear();
    // The length is taken unsigned, so a stored 0x8000 means 32768, not a negative length.
    return TakeText(*this, uint16_t(ReadInt16()), out, false);
}

bool Game_SaveStream::ReadString(std::string& out) {
    out.clear();
    // Before version 111 the int16 is sign-extended: a stored length above 0x7FFF turns negative
    // and TakeText judges it damaged.
    const int32_t length = dataVersion >= 111 ? ReadInt32() : ReadInt16();
    if (!TakeText(*this, length, out)) return false;
    const auto upgrade = [&] { out = UpgradeEscapeCodes(out); };
    // An old code of two bytes becomes three.
    if (dataVersion < 125 && !MxLib::TryGrow(out.size() * 2, upgrade)) return RefuseForMemory();
    return true;
}
