#include "runtime/data/data_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mxlib/core/container_growth.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/platform_file.h"
#include "platform/services.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/data/text_encoding.h"

Game_DataReader DataReader;

bool Game_DataReader::CheckCount(int32_t count, int32_t minBytes) {
    if (damaged) return false;
    if (count < 0 || int64_t(count) * minBytes > int64_t(Size()) - position) return Fail();
    return true;
}

bool Game_DataReader::Skip(int64_t bytes) {
    if (!Has(bytes)) return Fail();
    position += int32_t(bytes);
    return true;
}

uint8_t Game_DataReader::Byte() {
    if (!Has(1)) return uint8_t(Fail());
    return buffer[size_t(position++)];
}

int16_t Game_DataReader::Int16() {
    if (!Has(2)) return int16_t(Fail());
    const uint8_t* p = buffer.data() + position;
    position += 2;
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

int32_t Game_DataReader::PeekInt32() {
    if (!Has(4)) return 0;
    const uint8_t* p = buffer.data() + position;
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

int32_t Game_DataReader::Int32() {
    if (!Has(4)) return int32_t(Fail());
    const int32_t v = PeekInt32();
    position += 4;
    return v;
}

bool Game_DataReader::Block(void* out, int32_t bytes) {
    if (!Has(bytes)) {
        std::memset(out, 0, size_t(bytes > 0 ? bytes : 0));
        return Fail();
    }
    std::memcpy(out, buffer.data() + position, size_t(bytes));
    position += bytes;
    return true;
}

std::string Game_DataReader::String(int32_t limit) {
    const int32_t length = Int32();
    if (damaged || length < 1 || !Has(length) || (limit > 0 && length > limit)) {
        Fail();
        return std::string();
    }
    const char* p = reinterpret_cast<const char*>(buffer.data() + position);
    const void* zero = std::memchr(p, 0, size_t(length));
    if (!zero) {
        Fail();
        return std::string();
    }
    position += length;
    // A text the memory cannot hold, or its conversion (up to three bytes a byte), is damage.
    std::string text;
    bool held = MxLib::TryAppend(text, p, static_cast<const char*>(zero));
    const auto convert = [&] { text = CodePageToUtf8(DataLocaleName(), text); };
    if (held && !utf8) held = MxLib::TryGrow(text.size() * 3 + 1, convert);
    if (!held) {
        Fail();
        return std::string();
    }
    if (limit > 0 && int64_t(text.size()) + 1 > limit) {
        Fail();
        return std::string();
    }
    return text;
}

std::string Game_DataReader::ShortString() {
    const uint8_t length = Byte();
    if (!Has(length)) {
        Fail();
        return std::string();
    }
    const char* p = reinterpret_cast<const char*>(buffer.data() + position);
    position += length;
    const void* zero = std::memchr(p, 0, length);
    // alloc-ok: at most 255 bytes
    return std::string(p, zero ? size_t(static_cast<const char*>(zero) - p) : size_t(length));
}

DataHeaderForm DataHeaderFormOf(const uint8_t* h, char kind) {
    if (h[1] == 'T' && h[4] == 'A' && h[5] == 'R' && h[7] == 'Q' && h[8] == uint8_t(kind)) return DataHeaderForm::Plain;
    if (h[1] == 'P' && h[5] == 'T' && h[7] == 'K') return DataHeaderForm::Protected;
    return DataHeaderForm::Scrambled;
}

std::string MoveToBrokenName(const std::string& path) {
    return MoveToFreeName(path, ".broken");
}

std::string MoveToFreeName(const std::string& path, const std::string& suffix) {
    // alloc-ok: a path and at most 100 more bytes
    std::string target = path + suffix;
    // alloc-ok: a path and at most 100 more bytes
    for (int attempt = 0; attempt < 100; ++attempt, target += 'x')
        if (Platform::Files().Rename(path, target)) return target;
    return std::string();
}

namespace {

uint8_t GuardByteSum(const uint8_t* buffer, int32_t start, int32_t end) {
    uint32_t sum = 0;
    for (int32_t i = start; i < end; ++i) sum += buffer[i];
    return uint8_t(sum);
}

// The generator advanced by `n` steps at once: state -> a^n state + c (a^(n-1) + ... + 1).
struct GuardJump {
    uint32_t multiplier = 1;
    uint32_t increment = 0;
};
constexpr GuardJump GuardJumpOf(int steps) {
    GuardJump jump;
    for (int i = 0; i < steps; ++i) {
        jump.multiplier *= 214013u;
        jump.increment = jump.increment * 214013u + 2531011u;
    }
    return jump;
}

// The XOR byte of a state: ((state >> 16) & 0x7FFF) >> 12.
inline uint8_t GuardXorOf(uint32_t state) {
    return uint8_t((state >> 28) & 7);
}

// The states of the first `count` values of the generator seeded with `seed`.
void GuardFirstStates(uint8_t seed, uint32_t* states, int count) {
    GuardRandom random(seed);
    for (int i = 0; i < count; ++i) {
        random.Next();
        states[i] = random.state;
    }
}

// One pass. Interleaved copies of the generator, each jumping kLanes values at a time,
// give the same sequence without one long chain of dependent multiplications, and with
// the step known at compile time the lanes run side by side in vector registers.
template <int32_t kStep>
void GuardPassOf(uint8_t* buffer, int32_t start, int32_t end, uint8_t seed) {
    constexpr int kLanes = 16;
    constexpr GuardJump kJump = GuardJumpOf(kLanes);
    const int64_t count = end > start ? (int64_t(end) - start + kStep - 1) / kStep : 0;
    uint8_t* p = buffer + start;
    uint32_t lanes[kLanes];
    GuardFirstStates(seed, lanes, kLanes);
    int64_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        uint8_t x[kLanes];
        for (int j = 0; j < kLanes; ++j) x[j] = GuardXorOf(lanes[j]);
        for (int j = 0; j < kLanes; ++j) lanes[j] = lanes[j] * kJump.multiplier + kJump.increment;
        uint8_t* q = p + i * kStep;
        for (int j = 0; j < kLanes; ++j) q[j * kStep] ^= x[j];
    }
    for (int j = 0; i < count; ++i, ++j) p[i * kStep] ^= GuardXorOf(lanes[j]);
}

#if defined(__SSE2__)
// The low 32 bits of four 32-bit products (SSE2 has no such multiply of its own).
inline __m128i GuardMulLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// Passes of step 1 and 2: 32 lanes in eight registers give 32 values an iteration, stored
// as 32 contiguous bytes (step 1) or spread over 64 bytes with zeros between (step 2).
template <int32_t kStep>
void GuardPassVector(uint8_t* buffer, int32_t start, int32_t end, uint8_t seed) {
    constexpr int kLanes = 32;
    constexpr GuardJump kJump = GuardJumpOf(kLanes);
    const int64_t count = end > start ? (int64_t(end) - start + kStep - 1) / kStep : 0;
    uint8_t* p = buffer + start;
    alignas(16) uint32_t first[kLanes];
    GuardFirstStates(seed, first, kLanes);
    __m128i lanes[kLanes / 4];
    for (int k = 0; k < kLanes / 4; ++k) lanes[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(first + 4 * k));
    const __m128i multiplier = _mm_set1_epi32(int32_t(kJump.multiplier));
    const __m128i increment = _mm_set1_epi32(int32_t(kJump.increment));
    const __m128i seven = _mm_set1_epi8(7);
    const __m128i zero = _mm_setzero_si128();
    int64_t i = 0;
    // The last value of a full block sits at (i + 31) x step; the block's stores reach
    // no further than that byte.
    for (; i + kLanes <= count; i += kLanes) {
        for (int half = 0; half < 2; ++half) {
            const __m128i* l = lanes + 4 * half;
            const __m128i low = _mm_packs_epi32(_mm_srli_epi32(l[0], 28), _mm_srli_epi32(l[1], 28));
            const __m128i high = _mm_packs_epi32(_mm_srli_epi32(l[2], 28), _mm_srli_epi32(l[3], 28));
            const __m128i x = _mm_and_si128(_mm_packus_epi16(low, high), seven);
            uint8_t* at = p + (i + 16 * half) * kStep;
            if constexpr (kStep == 1) {
                __m128i* q = reinterpret_cast<__m128i*>(at);
                _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), x));
            } else {
                __m128i* q = reinterpret_cast<__m128i*>(at);
                _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), _mm_unpacklo_epi8(x, zero)));
                // The second store's last byte would be one past the block's last value.
                alignas(16) uint8_t spread[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(spread), _mm_unpackhi_epi8(x, zero));
                for (int k = 0; k < 16; k += 2) at[16 + k] ^= spread[k];
            }
        }
        for (auto& lane : lanes) lane = _mm_add_epi32(GuardMulLow(lane, multiplier), increment);
    }
    for (int k = 0; k < kLanes / 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(first + 4 * k), lanes[k]);
    for (int j = 0; i < count; ++i, ++j) p[i * kStep] ^= GuardXorOf(first[j]);
}
#endif

// The generator seeded with `seed` after `n` values, by squaring the one-step jump.
uint32_t GuardStateAfter(uint8_t seed, int64_t n) {
    GuardJump step{214013u, 2531011u};
    GuardJump total;
    for (; n > 0; n >>= 1) {
        if (n & 1) total = {total.multiplier * step.multiplier, total.increment * step.multiplier + step.increment};
        step = {step.multiplier * step.multiplier, step.increment * step.multiplier + step.increment};
    }
    return uint32_t(seed) * total.multiplier + total.increment;
}

void GuardPass(uint8_t* buffer, int32_t start, int32_t end, uint8_t seed, int32_t step) {
    // The lanes run ahead of the sequence: the shared generator stands where the last byte's value left it.
    SharedGuardRandom().state = GuardStateAfter(seed, end > start ? (int64_t(end) - start + step - 1) / step : 0);
#if defined(__SSE2__)
    if (step == 1)
        GuardPassVector<1>(buffer, start, end, seed);
    else if (step == 2)
        GuardPassVector<2>(buffer, start, end, seed);
#else
    if (step == 1)
        GuardPassOf<1>(buffer, start, end, seed);
    else if (step == 2)
        GuardPassOf<2>(buffer, start, end, seed);
#endif
    else
        GuardPassOf<5>(buffer, start, end, seed);
}

}  // namespace

GuardRandom& SharedGuardRandom() {
    static GuardRandom random(1);
    return random;
}

bool GuardDataFile(uint8_t* buffer, int32_t start, int32_t end, int32_t seedCount, const uint8_t* seeds, int32_t mode,
                   uint8_t* checksum, const std::string& fileName) {
    if (seedCount >= 1) {
        bool allZero = true;
        for (int32_t i = 0; i < seedCount && i < 3; ++i) allZero = allZero && seeds[i] == 0;
        if (allZero) return true;
    }
    if (start < 0) start = 0;
    if (end < start) end = start;
    if (mode < 0 && checksum) *checksum = GuardByteSum(buffer, start, end);
    static const int32_t kGuardSteps[3] = {1, 2, 5};
    for (int32_t pass = 0; pass < seedCount && pass < 3; ++pass)
        GuardPass(buffer, start, end, seeds[pass], kGuardSteps[pass]);
    if (mode > 0 && checksum && GuardByteSum(buffer, start, end) != *checksum) {
        MoveToBrokenName(fileName);
        const char* format =
            GetMessageText(u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
        ErrorBox(true, "", FormatMessageText(format, fileName.c_str()), "");
        FatalExit(1);
        return false;
    }
    return true;
}

bool ReadWholeGameFile(const std::string& path, std::vector<uint8_t>& out, bool* noMemory) {
    out.clear();
    if (noMemory) *noMemory = false;
    // alloc-ok: a path
    const std::u16string wide = MxLib::Utf8PathToWide(path);
    const MxLib::STREAM_HANDLE stream = MxLib::FileStreamOpen(wide.c_str(), 0, 1, 0);
    if (!stream) return false;
    MxLib::FileStreamSeek(stream, 0, MxLib::kSeekEnd);
    const int64_t size = MxLib::FileStreamTell(stream);
    MxLib::FileStreamSeek(stream, 0, MxLib::kSeekSet);
    // The cursor addresses bytes with 32-bit positions.
    if (size < 0 || size > 0x7FFFFFFF) {
        MxLib::FileStreamClose(stream);
        return false;
    }
    if (!MxLib::TryResize(out, size_t(size))) {
        MxLib::FileStreamClose(stream);
        if (noMemory) *noMemory = true;
        return false;
    }
    const size_t got = size ? MxLib::FileStreamRead(out.data(), 1, size_t(size), stream) : 0;
    MxLib::FileStreamClose(stream);
    // alloc-ok: shrinks to the bytes read
    out.resize(got);
    return true;
}

bool OpenDataFile(const std::string& path, const DataFileKind& kind, bool* missing, DataHeaderForm* formOut,
                  int8_t* keyByte) {
    Game_DataReader& r = DataReader;
    r.damaged = false;
    r.position = 0;
    if (keyByte) *keyByte = 0;
    bool noMemory = false;
    if (!ReadWholeGameFile(path, r.buffer, &noMemory)) {
        // A file there but too large for the memory left is no missing file.
        if (missing) *missing = !noMemory;
        return noMemory ? r.Fail() : false;
    }
    if (missing) *missing = false;
    if (r.Size() < 10) return r.Fail();
    uint8_t* b = r.buffer.data();
    const uint8_t seeds[3] = {b[kind.seedAt[0]], b[kind.seedAt[1]], b[kind.seedAt[2]]};
    const DataHeaderForm form = DataHeaderFormOf(b, kind.kind);
    if (formOut) *formOut = form;
    r.position = 10;
    if (form != DataHeaderForm::Plain) GuardDataFile(b, 10, r.Size(), 3, seeds, 0, nullptr, path);
    if (form == DataHeaderForm::Protected) {
        r.Skip(5);
        const int32_t n = r.Int32();
        if (n >= 1 && r.Has(1) && keyByte) *keyByte = int8_t(r.buffer[size_t(r.position)]);
        r.Skip(n);
    }
    r.utf8 = kind.utf8At >= 0 && b[kind.utf8At] == 'U' ? 1 : 0;
    return !r.damaged;
}

bool VerifyDataFile(const std::string& path, const DataFileKind& kind, int32_t checksumAt, int32_t bodyStart) {
    Game_DataReader& r = DataReader;
    uint8_t* b = r.buffer.data();
    const uint8_t seeds[3] = {b[kind.seedAt[0]], b[kind.seedAt[1]], b[kind.seedAt[2]]};
    if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) return true;
    uint8_t check = b[checksumAt];
    return GuardDataFile(b, bodyStart, r.position, 0, nullptr, 3, &check, path);
}
