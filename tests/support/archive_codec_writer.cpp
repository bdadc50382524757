/*
 * Writes the three encoded forms that the archive fixtures use. LZ output is a token stream behind
 * an escape byte and a size header. Huffman output is a stream whose header carries the 256 symbol
 * weights needed to rebuild the tree. Base64 output is text led by six characters holding the
 * size. HuffmanEncode only derives weights from byte counts and hands them to
 * HuffmanEncodeWithWeights, while MsbBitWriter and PutWeight serve only the Huffman header; the
 * functions share no state, and LzEncode output can be fed to HuffmanEncode.
 */
#include "support/archive_codec_writer.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace TestSupport {

namespace {

// Little-endian: 0x01020304 goes out as 04 03 02 01.
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

Bytes LzEncode(const Bytes& data) {
    std::array<size_t, 256> counts{};
    for (uint8_t b : data) ++counts[b];
    // min_element returns the first minimum, so among bytes of equal count the lowest value
    // becomes the escape; when some byte value is absent, no literal ever needs doubling.
    const uint8_t escape = uint8_t(std::min_element(counts.begin(), counts.end()) - counts.begin());

    Bytes tokens;
    std::unordered_map<uint32_t, std::vector<size_t>> seen;  // 4-byte prefix -> positions
    // Reads the four bytes at i as one little-endian key; every caller checks i + 4 <= size first.
    auto key = [&](size_t i) {
        return uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
               uint32_t(data[i + 3]) << 24;
    };
    size_t i = 0;
    while (i < data.size()) {
        size_t bestLength = 0, bestDistance = 0;
        if (i + 4 <= data.size()) {
            auto& candidates = seen[key(i)];
            // Only the 32 latest positions with the same key are tried, newest first, so distances
            // only grow along the loop and the break below can stop it early.
            for (auto it = candidates.rbegin(); it != candidates.rend() && it - candidates.rbegin() < 32; ++it) {
                const size_t from = *it, distance = i - from;
                // d = distance - 1 must fit in three bytes, so the distance is at most 1 << 24.
                if (distance > (1u << 24)) break;
                // The length cap of 8195 keeps v = length - 4 within 13 bits, five in the code
                // byte and eight in the extra byte; the strict > below keeps the nearer of two
                // equal-length matches.
                size_t length = 0;
                while (i + length < data.size() && length < 8195 && data[from + length] == data[i + length]) ++length;
                if (length > bestLength) bestLength = length, bestDistance = distance;
            }
        }
        // Every candidate shares the four key bytes with position i, so bestLength is either 0 or
        // at least 4.
        if (bestLength >= 4) {
            const uint32_t v = uint32_t(bestLength - 4);
            const uint32_t d = uint32_t(bestDistance - 1);
            const int distanceBytes = d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
            // Code byte: bits 3-7 hold the low five bits of v, bit 2 is set when an extra length
            // byte follows, bits 0-1 hold the distance byte count less one. Length 40 at distance
            // 300 gives v = 36 and d = 299, so c = 4 << 3 | 4 | 1 = 37, then the byte 1, then d in
            // two bytes.
            uint32_t c = (v & 31) << 3 | (v > 31 ? 4 : 0) | uint32_t(distanceBytes - 1);
            // The code byte skips the escape value, so an escape followed by itself always means a
            // literal escape; the largest c, 254, becomes at most 255.
            if (c >= escape) ++c;
            tokens.push_back(escape);
            tokens.push_back(uint8_t(c));
            if (v > 31) tokens.push_back(uint8_t(v >> 5));
            for (int b = 0; b < distanceBytes; ++b) tokens.push_back(uint8_t(d >> (8 * b)));
            // Positions covered by the match are still indexed, so later matches can start inside
            // it.
            for (size_t k = 0; k < bestLength; ++k, ++i)
                if (i + 4 <= data.size()) seen[key(i)].push_back(i);
        } else {
            // A literal equal to the escape is written twice.
            if (data[i] == escape) tokens.push_back(escape);
            tokens.push_back(data[i]);
            if (i + 4 <= data.size()) seen[key(i)].push_back(i);
            ++i;
        }
    }
    Bytes out;
    PutU32(out, uint32_t(data.size()));
    // The second size is the whole output, counting these 8 bytes and the escape byte that
    // follows.
    PutU32(out, uint32_t(tokens.size() + 9));
    out.push_back(escape);
    out.insert(out.end(), tokens.begin(), tokens.end());
    return out;
}

namespace {

// Fills each byte from its most significant bit; used_ counts the bits already taken in the last
// byte and wraps to 0 when it is full, so the next bit opens a new byte.
class MsbBitWriter {
public:
    void Put(uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            if (used_ == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used_);
            used_ = (used_ + 1) & 7;
        }
    }
    Bytes bytes;

private:
    int used_ = 0;
};

// Bits needed for v, at least one: 0 and 1 give 1, 5 gives 3, 1 << 63 gives 64.
int BitWidth(uint64_t v) {
    int w = 1;
    while (w < 64 && (v >> w)) ++w;
    return w;
}

// The weight field: 3 bits k, a sign bit, then 2k + 2 bits.
void PutWeight(MsbBitWriter& writer, bool negative, uint32_t value) {
    // k is the smallest value whose 2k + 2 bits hold the value: 1000 needs 10 bits, so k = 4 and
    // the field takes 3 + 1 + 10 bits. 65535 gives k = 7, the most that 3 bits hold.
    int k = 0;
    while (2 * k + 2 < BitWidth(value)) ++k;
    writer.Put(uint64_t(k), 3);
    writer.Put(negative ? 1 : 0, 1);
    writer.Put(value, 2 * k + 2);
}

}  // namespace

// weights must hold 256 entries. Symbol n is node n, merged nodes take 256 to 510, and node 510 is
// the root.
Bytes HuffmanEncodeWithWeights(const Bytes& data, const std::vector<uint16_t>& weights) {
    // The tree: 255 merges of the two lightest parentless nodes, lower index first on ties.
    uint64_t weight[511];
    int parent[511], bit[511];
    for (int n = 0; n < 511; ++n) weight[n] = n < 256 ? weights[size_t(n)] : 0, parent[n] = -1, bit[n] = 0;
    for (int made = 256; made < 511; ++made) {
        // a is the lightest parentless node, the lowest index among equals; b is the next,
        // skipping a. a takes bit 0 and b bit 1.
        int a = -1;
        for (int n = 0; n < made; ++n)
            if (parent[n] < 0 && (a < 0 || weight[n] < weight[a])) a = n;
        int b = -1;
        for (int n = 0; n < made; ++n)
            if (parent[n] < 0 && n != a && (b < 0 || weight[n] < weight[b])) b = n;
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        bit[a] = 0;
        bit[b] = 1;
    }
    std::vector<std::vector<int>> codes(256);
    for (int s = 0; s < 256; ++s) {
        // Bits are gathered from the leaf up to the root, then reversed so each code starts at the
        // root.
        for (int n = s; n != 510; n = parent[n]) codes[size_t(s)].push_back(bit[n]);
        std::reverse(codes[size_t(s)].begin(), codes[size_t(s)].end());
    }
    Bytes stream;
    int used = 0;
    for (uint8_t b : data) {
        for (int codeBit : codes[b]) {
            // Unlike the header, the code stream fills each byte from its least significant bit.
            if (used == 0) stream.push_back(0);
            if (codeBit) stream.back() |= uint8_t(1 << used);
            used = (used + 1) & 7;
        }
    }

    MsbBitWriter header;
    // Each size is written as its bit width less one in 6 bits, then the size itself: 300 gives 8
    // in 6 bits, then 300 in 9 bits.
    const int w1 = BitWidth(data.size());
    header.Put(uint64_t(w1 - 1), 6);
    header.Put(data.size(), w1);
    const int w2 = BitWidth(stream.size());
    header.Put(uint64_t(w2 - 1), 6);
    header.Put(stream.size(), w2);
    PutWeight(header, false, weights[0]);
    for (size_t s = 1; s < 256; ++s) {
        // Each later weight is a 16-bit difference from the one before, written in whichever
        // direction is smaller. From 10 to 7, up is 65533 and down is 3, so 3 goes out marked
        // negative; equal directions go out positive.
        const uint16_t up = uint16_t(weights[s] - weights[s - 1]);
        const uint16_t down = uint16_t(weights[s - 1] - weights[s]);
        if (up <= down)
            PutWeight(header, false, up);
        else
            PutWeight(header, true, down);
    }
    Bytes out = header.bytes;
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

Bytes HuffmanEncode(const Bytes& data) {
    std::vector<uint64_t> counts(256, 0);
    for (uint8_t b : data) ++counts[b];
    // The most frequent byte scales to 65535, every present byte to at least 1 and absent bytes to
    // 0; counts of 3 and 1 give weights 65535 and 21845. The clamp to 1 keeps empty input from
    // dividing by zero.
    const uint64_t most = std::max<uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
    std::vector<uint16_t> weights(256);
    for (size_t s = 0; s < 256; ++s)
        weights[s] = uint16_t(counts[s] == 0 ? 0 : std::max<uint64_t>(1, counts[s] * 65535 / most));
    return HuffmanEncodeWithWeights(data, weights);
}

std::string Base64EncodeWithSize(const Bytes& data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint32_t size = uint32_t(data.size());
    std::string out;
    // Bytes 0-2 of the size as one group, byte 3 in two characters.
    const uint8_t s0 = uint8_t(size), s1 = uint8_t(size >> 8), s2 = uint8_t(size >> 16), s3 = uint8_t(size >> 24);
    out += alphabet[s0 >> 2];
    out += alphabet[(s0 & 3) << 4 | s1 >> 4];
    out += alphabet[(s1 & 15) << 2 | s2 >> 6];
    out += alphabet[s2 & 63];
    out += alphabet[s3 >> 2];
    out += alphabet[(s3 & 3) << 4];
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        out += alphabet[data[i] >> 2];
        out += alphabet[(data[i] & 3) << 4 | data[i + 1] >> 4];
        out += alphabet[(data[i + 1] & 15) << 2 | data[i + 2] >> 6];
        out += alphabet[data[i + 2] & 63];
    }
    // Whole three-byte groups give four characters each; a tail of one byte gives two characters
    // and a tail of two bytes gives three, with no padding.
    if (data.size() - i == 1) {
        out += alphabet[data[i] >> 2];
        out += alphabet[(data[i] & 3) << 4];
    } else if (data.size() - i == 2) {
        out += alphabet[data[i] >> 2];
        out += alphabet[(data[i] & 3) << 4 | data[i + 1] >> 4];
        out += alphabet[(data[i + 1] & 15) << 2];
    }
    return out;
}

}  // namespace TestSupport
