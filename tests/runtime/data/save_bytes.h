#pragma once
// Save data built by hand, field by field, in the layouts older and current versions wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/data/save_stream.h"

namespace SaveBytes {

// Little-endian bytes built field by field, the form the sections are pinned in.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& i8(int x) {
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& i16(int x) {
        for (int k = 0; k < 2; ++k) v.push_back(uint8_t(uint32_t(x) >> (8 * k)));
        return *this;
    }
    Bytes& i32(int64_t x) {
        for (int k = 0; k < 4; ++k) v.push_back(uint8_t(uint32_t(x) >> (8 * k)));
        return *this;
    }
    Bytes& str(const std::string& s) {  // int32 length + 1, bytes, zero
        i32(int32_t(s.size()) + 1);
        v.insert(v.end(), s.begin(), s.end());
        return i8(0);
    }
    Bytes& str16(const std::string& s) {
        i16(int32_t(s.size()) + 1);
        v.insert(v.end(), s.begin(), s.end());
        return i8(0);
    }
    Bytes& append(const std::vector<uint8_t>& more) {
        v.insert(v.end(), more.begin(), more.end());
        return *this;
    }
};

// Both passes of a writer into the global stream, as the save file writes them.
inline std::vector<uint8_t> Written(const std::function<void()>& write) {
    SaveStream.BeginWrite(nullptr, true);
    write();
    std::vector<uint8_t> bytes(size_t(SaveStream.position));
    SaveStream.BeginWrite(bytes.data(), false);
    write();
    EXPECT_EQ(size_t(SaveStream.position), bytes.size()) << "both passes advance alike";
    return bytes;
}

// A character record of the oldest layout, then the fields each later version added.
inline Bytes CharacterRecord(int version, const std::string& graphicName = "hero.png") {
    Bytes b;
    b.i32(7).i32(4).i32(6).i32(0).i8(0).i32(-1).str16(graphicName);
    b.i16(200).i16(1).i16(4).i16(2).i8(0).i8(1);
    for (int route = 0; route < 2; ++route) b.i8(0).i8(3).i8(3).i8(3).i8(3).i8(2).i32(0);
    b.i16(1).i16(4).i16(5).i16(3).i16(0).i16(0).i8(1).i8(0).i8(0).i32(2).i32(10).i32(20);
    if (version >= 112) b.i8(0).i8(1);
    if (version >= 115) b.i32(0xFF00).i32(30).i32(4).i32(1);
    if (version >= 120) b.i32(2);
    if (version >= 133) b.i32(128).i32(60).i32(15);
    if (version >= 138) b.i16(3).str16("a.png").str16("").str16("c.png").i32(9).i8(1).i32(5).i32(3);
    if (version >= 139) b.i32(2);
    if (version >= 140) b.i32(3 | (8 << 16));
    return b;
}

}  // namespace SaveBytes
