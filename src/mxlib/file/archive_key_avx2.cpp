// The AVX2 form of the key XOR: this unit alone is built for AVX2 and runs only where the
// processor has it. 64-bit Windows builds leave it out, as they leave out the AVX2 row kernels.
#include "mxlib/file/archive_key.h"

#if defined(__AVX2__) && !defined(_WIN64)
#include <immintrin.h>

namespace MxLib {

namespace {

// `runs` spans of 224 bytes (32 periods of the key, seven 32-byte words).
void XorRunsAvx2(uint8_t* dest, const uint8_t* source, size_t runs, const uint8_t* period) {
    __m256i key[7];
    for (int j = 0; j < 7; ++j) key[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(period + 32 * j));
    for (; runs > 0; --runs, dest += 224, source += 224)
        for (int j = 0; j < 7; ++j) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32 * j));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 32 * j), _mm256_xor_si256(v, key[j]));
        }
}

}  // namespace

extern const ArchiveKeyXorRuns archiveKeyXorRunsAvx2 = XorRunsAvx2;

}  // namespace MxLib
#else
namespace MxLib {
extern const ArchiveKeyXorRuns archiveKeyXorRunsAvx2 = nullptr;
}
#endif
