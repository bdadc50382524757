#include "mxlib/file/archive_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <emmintrin.h>

#include "mxlib/core/container_growth.h"

namespace MxLib {

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr size_t kLzHeader = 9;
// Output bytes a match copy may write past its end when they lie inside the destination.
constexpr size_t kLzCopySlack = 15;

}  // namespace

// ---- LZ

int64_t LzDecode(const void* stream, size_t streamSize, void* destination) {
    const auto* in = static_cast<const uint8_t*>(stream);
    if (!in || streamSize < kLzHeader) return -1;
    const uint32_t decodedSize = ReadU32(in);
    const uint32_t codedSize = ReadU32(in + 4);
    if (codedSize < kLzHeader || codedSize > streamSize) return -1;
    if (!destination) return decodedSize;

    const uint8_t escape = in[8];
    const uint8_t* p = in + kLzHeader;
    const uint8_t* const end = in + codedSize;
    auto* out = static_cast<uint8_t*>(destination);
    size_t produced = 0;
    const __m128i escapes = _mm_set1_epi8(char(escape));
    while (p < end) {
        if (*p != escape) {
            // Literals go over 16 at a time up to the next escape byte while both streams have
            // room for a whole block (the bytes written past the run are overwritten by what
            // follows); near either end, up to the next escape byte in one copy.
            bool found = false;
            while (end - p >= 16 && decodedSize - produced >= 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + produced), block);
                const int at = _mm_movemask_epi8(_mm_cmpeq_epi8(block, escapes));
                if (at != 0) {
                    const int run = __builtin_ctz(unsigned(at));
                    p += run, produced += size_t(run);
                    found = true;
                    break;
                }
                p += 16, produced += 16;
            }
            if (found) continue;
            const auto* next = static_cast<const uint8_t*>(std::memchr(p, escape, size_t(end - p)));
            const size_t run = size_t((next ? next : end) - p);
            if (run > decodedSize - produced) return -1;
            std::memcpy(out + produced, p, run);
            produced += run;
            p += run;
            continue;
        }
        ++p;
        if (p >= end) return -1;
        uint32_t code = *p++;
        if (code == escape) {
            if (produced >= decodedSize) return -1;
            out[produced++] = escape;
            continue;
        }
        if (code > escape) --code;  // the code space skips the escape value
        uint32_t length = code >> 3;
        if (code & 4) {
            if (p >= end) return -1;
            length |= uint32_t(*p++) << 5;
        }
        length += 4;
        const uint32_t distanceBytes = (code & 3) + 1;
        if (distanceBytes > 3 || size_t(end - p) < distanceBytes) return -1;
        uint32_t distance = 0;
        for (uint32_t i = 0; i < distanceBytes; ++i) distance |= uint32_t(p[i]) << (8 * i);
        p += distanceBytes;
        distance += 1;
        if (distance > produced || length > decodedSize - produced) return -1;
        uint8_t* target = out + produced;
        const uint8_t* from = target - distance;
        if (decodedSize - produced - length >= kLzCopySlack) {
            // Room behind the match: copy whole 16-byte blocks, the bytes written past its end
            // being overwritten by what follows. A block never reads a byte that it writes
            // while the distance is at least 16, so the result is a byte-by-byte copy's.
            if (distance == 1) {
                std::memset(target, *from, length);
            } else {
                size_t done = 0;
                size_t step = distance;
                if (distance < 16) {
                    // A short period is copied byte by byte until a whole number of periods
                    // reaches 16 bytes back; from there the blocks repeat that span.
                    step = distance * ((16 + distance - 1) / distance);
                    for (const size_t head = std::min<size_t>(length, step - distance); done < head; ++done)
                        target[done] = from[done];
                }
                for (; done < length; done += 16) std::memcpy(target + done, target + done - step, 16);
            }
        } else if (distance >= length) {
            std::memcpy(target, from, length);
        } else {
            // An overlapping match repeats its last `distance` bytes: copy in blocks that
            // double, which gives the same bytes as a byte-by-byte copy.
            size_t done = 0, block = distance;
            while (done < length) {
                const size_t n = std::min<size_t>(block, length - done);
                std::memcpy(target + done, from, n);
                done += n;
                block *= 2;
            }
        }
        produced += length;
    }
    // A stream that ends before its decoded size is cut short, not done.
    return produced == decodedSize ? int64_t(decodedSize) : -1;
}

// ---- Huffman

namespace {

constexpr int kLeaves = 256;
constexpr int kNodes = 511;
constexpr int kRoot = 510;

struct HuffmanNode {
    uint64_t weight = 0;
    int parent = -1;
    int child[2] = {-1, -1};
};

// Reads fields most significant bit first, as the stream's header is written.
class HeaderBits {
public:
    HeaderBits(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Read(int width, uint64_t& value) {
        value = 0;
        for (int i = 0; i < width; ++i) {
            if (position_ >= size_ * 8) return false;
            const int bit = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
            value = value << 1 | uint64_t(bit);
            ++position_;
        }
        return true;
    }
    size_t NextWholeByte() const { return (position_ + 7) >> 3; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

bool ReadWeight(HeaderBits& bits, uint64_t& sign, uint64_t& value) {
    uint64_t k;
    if (!bits.Read(3, k) || !bits.Read(1, sign)) return false;
    return bits.Read(int(2 * k + 2), value);
}

void BuildTree(const uint16_t (&weights)[kLeaves], HuffmanNode (&nodes)[kNodes]) {
    for (int i = 0; i < kLeaves; ++i) nodes[i].weight = weights[i];
    for (int made = kLeaves; made < kNodes; ++made) {
        int min1 = -1, min2 = -1;
        for (int i = 0; i < made; ++i) {
            if (nodes[i].parent != -1) continue;
            if (min1 == -1 || nodes[i].weight < nodes[min1].weight) {
                min2 = min1;
                min1 = i;
            } else if (min2 == -1 || nodes[i].weight < nodes[min2].weight) {
                min2 = i;
            }
        }
        nodes[made].weight = nodes[min1].weight + nodes[min2].weight;
        nodes[made].child[0] = min1;
        nodes[made].child[1] = min2;
        nodes[min1].parent = made;
        nodes[min2].parent = made;
    }
}

// Tables of the tree for the walk: the first 10 bits of a code from the root, and for each
// node those bits leave inside the tree the next 8 from it. Bit 0 of an index is the first bit.
class HuffmanTables {
public:
    static constexpr int kFirstBits = 10, kSecondBits = 8;
    // The node reached (a leaf or where the bits ran out) in the low 16 bits, the bits taken above.
    using Entry = uint32_t;

    explicit HuffmanTables(const HuffmanNode (&nodes)[kNodes]) : nodes_(nodes) {
        std::fill(std::begin(second_), std::end(second_), -1);
        size_t blocks = 0;
        for (uint32_t v = 0; v < (1u << kFirstBits); ++v) {
            first_[v] = Walk(kRoot, v, kFirstBits);
            const int node = int(first_[v] & 0xFFFF);
            if (node >= kLeaves && second_[node - kLeaves] < 0) second_[node - kLeaves] = int16_t(blocks++);
        }
        // Without the memory for the second level the decoder walks the tree bit by bit.
        if (!TryResize(secondEntries_, blocks << kSecondBits)) return;
        for (int node = kLeaves; node < kNodes; ++node) {
            if (second_[node - kLeaves] < 0) continue;
            Entry* block = secondEntries_.data() + (size_t(second_[node - kLeaves]) << kSecondBits);
            for (uint32_t w = 0; w < (1u << kSecondBits); ++w) block[w] = Walk(node, w, kSecondBits);
        }
        ready_ = true;
    }
    bool Ready() const { return ready_; }
    // The entry for the next bits of a code (at least 18 of them in `bits`).
    Entry Look(uint64_t bits) const {
        const Entry e = first_[bits & ((1u << kFirstBits) - 1)];
        const int node = int(e & 0xFFFF);
        if (node < kLeaves) return e;
        const Entry f = secondEntries_[(size_t(second_[node - kLeaves]) << kSecondBits) +
                                       ((bits >> kFirstBits) & ((1u << kSecondBits) - 1))];
        return f + (Entry(kFirstBits) << 16);
    }

private:
    Entry Walk(int node, uint32_t bits, int most) const {
        int length = 0;
        while (node >= kLeaves && length < most) node = nodes_[node].child[(bits >> length++) & 1];
        return Entry(node) | Entry(length) << 16;
    }
    const HuffmanNode (&nodes_)[kNodes];
    Entry first_[1u << kFirstBits];
    int16_t second_[kNodes - kLeaves];
    std::vector<Entry> secondEntries_;
    bool ready_ = false;
};

int64_t HuffmanDecodeAs(const void* stream, size_t streamSize, void* destination, bool tables) noexcept {
    const auto* in = static_cast<const uint8_t*>(stream);
    if (!in) return -1;
    HeaderBits bits(in, streamSize);
    uint64_t width, decoded64, codedWidth, coded;
    if (!bits.Read(6, width) || !bits.Read(int(width) + 1, decoded64)) return -1;
    if (!bits.Read(6, codedWidth) || !bits.Read(int(codedWidth) + 1, coded)) return -1;
    const uint32_t decodedSize = uint32_t(decoded64);
    if (!destination) return decodedSize;

    uint16_t weights[kLeaves];
    uint64_t sign, value;
    if (!ReadWeight(bits, sign, value)) return -1;
    weights[0] = uint16_t(value);
    for (int i = 1; i < kLeaves; ++i) {
        if (!ReadWeight(bits, sign, value)) return -1;
        weights[i] = uint16_t(sign ? weights[i - 1] - value : weights[i - 1] + value);
    }

    HuffmanNode nodes[kNodes];
    BuildTree(weights, nodes);

    const uint8_t* code = in + bits.NextWholeByte();
    const size_t codeBits = (streamSize - std::min(streamSize, bits.NextWholeByte())) * 8;
    auto* out = static_cast<uint8_t*>(destination);
    size_t position = 0;  // in bits, from the start of the code stream
    auto bitAt = [&](size_t at) { return (code[at >> 3] >> (at & 7)) & 1; };
    // The rest of a code from `node` a bit at a time; -1 past the stream's end.
    auto walkOn = [&](int node) {
        while (node >= kLeaves) {
            if (position >= codeBits) return -1;
            node = nodes[node].child[bitAt(position++)];
        }
        return node;
    };

    uint32_t produced = 0;
    std::optional<HuffmanTables> table;
    if (tables) table.emplace(nodes);
    if (table && table->Ready()) {
        // 64 bits read at once give at least 57 past the position; symbols are taken from them
        // while 18 (both tables) are left, all inside the stream.
        constexpr size_t kTaken = 57 - HuffmanTables::kFirstBits - HuffmanTables::kSecondBits;
        while (produced < decodedSize && position + 64 <= codeBits) {
            uint64_t peek;
            std::memcpy(&peek, code + (position >> 3), 8);
            peek >>= position & 7;
            const size_t start = position;
            do {
                const HuffmanTables::Entry e = table->Look(peek);
                const int length = int(e >> 16);
                position += size_t(length);
                peek >>= length;
                int node = int(e & 0xFFFF);
                if (node >= kLeaves) {
                    // Longer than both tables: the rest of the code a bit at a time.
                    node = walkOn(node);
                    if (node < 0) return -1;
                    out[produced++] = uint8_t(node);
                    break;
                }
                out[produced++] = uint8_t(node);
            } while (position - start <= kTaken && produced < decodedSize);
        }
    }
    while (produced < decodedSize) {
        const int node = walkOn(kRoot);
        if (node < 0) return -1;
        out[produced++] = uint8_t(node);
    }
    return decodedSize;
}

}  // namespace

int64_t HuffmanDecode(const void* stream, size_t streamSize, void* destination) noexcept {
    return HuffmanDecodeAs(stream, streamSize, destination, true);
}

int64_t HuffmanDecodeBitByBit(const void* stream, size_t streamSize, void* destination) noexcept {
    return HuffmanDecodeAs(stream, streamSize, destination, false);
}

// ---- Base64

namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

}  // namespace

int64_t Base64Decode(const char* text, size_t length, void* destination) {
    if (!text || length < 6) return -1;
    int v[6];
    for (int i = 0; i < 6; ++i) v[i] = Base64Value(text[i]);
    const uint32_t size = uint32_t((v[0] << 2 | v[1] >> 4) & 0xFF) | uint32_t((v[1] << 4 | v[2] >> 2) & 0xFF) << 8 |
                          uint32_t((v[2] << 6 | v[3]) & 0xFF) << 16 | uint32_t((v[4] << 2 | v[5] >> 4) & 0xFF) << 24;
    if (!destination) return size;
    const uint64_t groups = size / 3, rest = size % 3;
    const uint64_t needed = 6 + groups * 4 + (rest ? rest + 1 : 0);
    if (needed > length) return -1;
    auto* out = static_cast<uint8_t*>(destination);
    const char* p = text + 6;
    for (uint64_t g = 0; g < groups; ++g, p += 4, out += 3) {
        const int a = Base64Value(p[0]), b = Base64Value(p[1]), c = Base64Value(p[2]), d = Base64Value(p[3]);
        out[0] = uint8_t(a << 2 | b >> 4);
        out[1] = uint8_t(b << 4 | c >> 2);
        out[2] = uint8_t(c << 6 | d);
    }
    if (rest) {
        const int a = Base64Value(p[0]), b = Base64Value(p[1]), c = rest == 2 ? Base64Value(p[2]) : 0;
        out[0] = uint8_t(a << 2 | b >> 4);
        if (rest == 2) out[1] = uint8_t(b << 4 | c >> 2);
    }
    return size;
}

// ---- CRC-32

uint32_t ArchiveCrc32(const void* bytes, size_t length) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace MxLib
