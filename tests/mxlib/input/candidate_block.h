#pragma once
// A candidate list in the system's CANDIDATELIST layout: size, style, count, selection, page
// start, page size, one byte offset per string, then the zero-terminated UTF-16 strings.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace InputTest {

inline std::vector<uint8_t> CandidateBlock(const std::vector<std::u16string>& candidates, uint32_t selection) {
    const uint32_t count = uint32_t(candidates.size());
    std::vector<uint32_t> header{0, 1, count, selection, 0, count};  // style 1: readings
    uint32_t offset = 24 + 4 * count;
    for (const std::u16string& c : candidates) {
        header.push_back(offset);
        offset += uint32_t(c.size() + 1) * 2;
    }
    header[0] = offset;
    std::vector<uint8_t> block(offset);
    std::memcpy(block.data(), header.data(), header.size() * 4);
    size_t at = header.size() * 4;
    for (const std::u16string& c : candidates) {
        std::memcpy(block.data() + at, c.c_str(), (c.size() + 1) * 2);
        at += (c.size() + 1) * 2;
    }
    return block;
}

}  // namespace InputTest
