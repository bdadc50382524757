#include "mxlib/file/archive_key.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include "mxlib/file/archive_codec.h"

// alloc-ok-file: key strings of at most 2,040 bytes, which the stack buffer holds: the heap is never used

namespace MxLib {

// The AVX2 unit's form, or null where the build leaves that unit out.
extern const ArchiveKeyXorRuns archiveKeyXorRunsAvx2;

namespace {

ArchiveKeyXorRuns WideForm() {
    if (!archiveKeyXorRunsAvx2) return nullptr;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? archiveKeyXorRunsAvx2 : nullptr;
}

std::atomic<ArchiveKeyXorRuns> wideRuns{WideForm()};

// `runs` spans of 112 bytes (sixteen periods of the key, seven 16-byte words): the form
// every processor of both targets has.
void XorRunsSse2(uint8_t* dest, const uint8_t* source, size_t runs, const uint8_t* period) {
    __m128i key[7];
    for (int j = 0; j < 7; ++j) key[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(period + 16 * j));
    for (; runs > 0; --runs, dest += 112, source += 112)
        for (int j = 0; j < 7; ++j) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16 * j), _mm_xor_si128(v, key[j]));
        }
}

// The key repeated from its byte 0 over `bytes` (a multiple of its length).
void Repeat(uint8_t* out, size_t bytes, const uint8_t key[kArchiveKeyBytes]) {
    std::memcpy(out, key, kArchiveKeyBytes);
    for (size_t have = kArchiveKeyBytes; have < bytes; have *= 2)
        std::memcpy(out + have, out, std::min(have, bytes - have));
}

}  // namespace

bool ArchiveKeyXorWideUse(bool wide) {
    const ArchiveKeyXorRuns form = WideForm();
    wideRuns.store(wide ? form : nullptr, std::memory_order_relaxed);
    return !wide || form != nullptr;
}

void ArchiveKeyFromString(const void* keyString, size_t length, uint8_t key[kArchiveKeyBytes]) {
    const auto* text = static_cast<const uint8_t*>(keyString);
    if (length == 0 && text) length = std::strlen(reinterpret_cast<const char*>(text));
    if (!text) length = 0;
    // A string shorter than 4 bytes goes on with the default one.
    uint8_t padded[4 + 8];
    if (length < 4) {
        if (length) std::memcpy(padded, text, length);
        std::memcpy(padded + length, kArchiveDefaultKeyString, 8);
        text = padded, length += 8;
    }
    // The bytes at even positions, then those at odd positions, each through CRC-32. File key
    // strings fit the stack.
    uint8_t onStack[kArchiveFileKeyBuffer];
    std::vector<uint8_t> onHeap;
    uint8_t* parts = onStack;
    if (length > sizeof onStack) onHeap.resize(length), parts = onHeap.data();
    const size_t evens = (length + 1) / 2;
    for (size_t i = 0; i < length; ++i) parts[i & 1 ? evens + i / 2 : i / 2] = text[i];
    const uint32_t c0 = ArchiveCrc32(parts, evens);
    const uint32_t c1 = ArchiveCrc32(parts + evens, length / 2);
    for (int i = 0; i < 4; ++i) key[i] = uint8_t(c0 >> (8 * i));
    for (int i = 0; i < 3; ++i) key[4 + i] = uint8_t(c1 >> (8 * i));
}

void ArchiveKeyXorCopy(void* dest, const void* source, uint64_t length, uint64_t position,
                       const uint8_t key[kArchiveKeyBytes]) {
    auto* d = static_cast<uint8_t*>(dest);
    const auto* p = static_cast<const uint8_t*>(source);
    uint64_t i = 0;
    unsigned k = unsigned(position % kArchiveKeyBytes);
    // Align to the key's period, then XOR 224-byte runs in the wide form, then 112-byte runs.
    while (i < length && k != 0) {
        d[i] = p[i] ^ key[k];
        ++i;
        k = k == kArchiveKeyBytes - 1 ? 0 : k + 1;
    }
    if (length - i >= 112) {
        uint8_t period[224];
        Repeat(period, sizeof period, key);
        const ArchiveKeyXorRuns wide = wideRuns.load(std::memory_order_relaxed);
        if (wide && length - i >= 224) {
            const uint64_t runs = (length - i) / 224;
            wide(d + i, p + i, size_t(runs), period);
            i += runs * 224;
        }
        const uint64_t runs = (length - i) / 112;
        XorRunsSse2(d + i, p + i, size_t(runs), period);
        i += runs * 112;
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
