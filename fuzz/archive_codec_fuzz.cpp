// The LZ, Huffman and Base64 decoders over arbitrary bytes: a size or -1, never an
// access outside the buffers; the Huffman tables give what the bit-by-bit walk gives.
#include <cstdint>
#include <vector>

#include "mxlib/file/archive_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t kLimit = 1 << 20;  // keep allocations sane; larger sizes are valid but slow to fuzz
    int64_t n = MxLib::LzDecode(data, size, nullptr);
    if (n >= 0 && n <= kLimit) {
        std::vector<uint8_t> out(static_cast<size_t>(n));
        MxLib::LzDecode(data, size, out.data());
    }
    n = MxLib::HuffmanDecode(data, size, nullptr);
    if (n >= 0 && n <= kLimit) {
        // The table-driven form must agree with the bit-by-bit walk on every input.
        std::vector<uint8_t> out(static_cast<size_t>(n)), judge(static_cast<size_t>(n));
        if (MxLib::HuffmanDecode(data, size, out.data()) != MxLib::HuffmanDecodeBitByBit(data, size, judge.data()) ||
            out != judge)
            __builtin_trap();
    }
    const char* text = reinterpret_cast<const char*>(data);
    n = MxLib::Base64Decode(text, size, nullptr);
    if (n >= 0 && n <= kLimit) {
        std::vector<uint8_t> out(static_cast<size_t>(n));
        MxLib::Base64Decode(text, size, out.data());
    }
    MxLib::ArchiveCrc32(data, size);
    return 0;
}
