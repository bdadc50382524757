#include "mxlib/file/archive_key.h"

#include <cstring>
#include <vector>

#include "mxlib/file/archive_codec.h"

namespace MxLib {

void ArchiveKeyFromString(const void* keyString, size_t length, uint8_t key[kArchiveKeyBytes]) {
    const auto* text = static_cast<const uint8_t*>(keyString);
    if (length == 0 && text) length = std::strlen(reinterpret_cast<const char*>(text));
    std::vector<uint8_t> joined(text, text + (text ? length : 0));
    if (joined.size() < 4) joined.insert(joined.end(), kArchiveDefaultKeyString, kArchiveDefaultKeyString + 8);
    std::vector<uint8_t> even, odd;
    even.reserve(joined.size() / 2 + 1);
    odd.reserve(joined.size() / 2 + 1);
    for (size_t i = 0; i < joined.size(); ++i) (i & 1 ? odd : even).push_back(joined[i]);
    const uint32_t c0 = ArchiveCrc32(even.data(), even.size());
    const uint32_t c1 = ArchiveCrc32(odd.data(), odd.size());
    for (int i = 0; i < 4; ++i) key[i] = uint8_t(c0 >> (8 * i));
    for (int i = 0; i < 3; ++i) key[4 + i] = uint8_t(c1 >> (8 * i));
}

void ArchiveKeyXorCopy(void* dest, const void* source, uint64_t length, uint64_t position,
                       const uint8_t key[kArchiveKeyBytes]) {
    auto* d = static_cast<uint8_t*>(dest);
    const auto* p = static_cast<const uint8_t*>(source);
    uint64_t i = 0;
    unsigned k = unsigned(position % kArchiveKeyBytes);
    // Align to the key's period, then XOR 112-byte runs (sixteen periods, seven 16-byte words).
    while (i < length && k != 0) {
        d[i] = p[i] ^ key[k];
        ++i;
        k = k == kArchiveKeyBytes - 1 ? 0 : k + 1;
    }
    constexpr int kWords = kArchiveKeyBytes * 2;
    uint8_t period[kWords * 8];
    for (int j = 0; j < kWords * 8; ++j) period[j] = key[j % kArchiveKeyBytes];
    uint64_t words[kWords];
    std::memcpy(words, period, sizeof words);
    while (length - i >= sizeof period) {
        uint64_t chunk[kWords];
        std::memcpy(chunk, p + i, sizeof chunk);
        for (int j = 0; j < kWords; ++j) chunk[j] ^= words[j];
        std::memcpy(d + i, chunk, sizeof chunk);
        i += sizeof period;
    }
    for (k = 0; i < length; ++i) {
        d[i] = p[i] ^ key[k];
        k = k == kArchiveKeyBytes - 1 ? 0 : k + 1;
    }
}

void ArchiveKeyXor(void* buffer, uint64_t length, uint64_t position, const uint8_t key[kArchiveKeyBytes]) {
    ArchiveKeyXorCopy(buffer, buffer, length, position, key);
}

}  // namespace MxLib
