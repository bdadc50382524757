#include "mxlib/file/archive_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "support/archive_codec_writer.h"
#include "support/container_growth_limited.h"
#include "support/largest_allocation.h"

namespace {

using TestSupport::Bytes;

Bytes FromString(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes DecodeLz(const Bytes& stream) {
    const int64_t size = MxLib::LzDecode(stream.data(), stream.size(), nullptr);
    if (size < 0) return FromString("<damaged>");
    Bytes out(size_t(size), 0xCD);
    if (MxLib::LzDecode(stream.data(), stream.size(), out.data()) != size) return FromString("<damaged>");
    return out;
}

Bytes DecodeHuffman(const Bytes& stream) {
    const int64_t size = MxLib::HuffmanDecode(stream.data(), stream.size(), nullptr);
    if (size < 0) return FromString("<damaged>");
    Bytes out(size_t(size), 0xCD);
    if (MxLib::HuffmanDecode(stream.data(), stream.size(), out.data()) != size) return FromString("<damaged>");
    return out;
}

// Inputs with the shapes that matter: empty, tiny, runs, text, noise, long repeats.
std::vector<Bytes> Samples() {
    std::vector<Bytes> samples = {{}, {0x41}, FromString("ABCD"), Bytes(300, 0), Bytes(20000, 0xFF)};
    std::string text;
    for (int i = 0; i < 400; ++i) text += "The hero walks to the castle gate, line " + std::to_string(i % 37) + ".\n";
    samples.push_back(FromString(text));
    std::mt19937 random(7);
    Bytes noise(70000);
    for (auto& b : noise) b = uint8_t(random());
    samples.push_back(noise);
    Bytes mixed;
    for (int i = 0; i < 3000; ++i) mixed.push_back(uint8_t(i % 7 == 0 ? random() : i % 251));
    samples.push_back(mixed);
    // A match longer than 8195. Sized first and copied into: GCC 12 at -O3 misreads a
    // vector insert here as an overflow.
    Bytes farRepeat(5000 + 9000);
    std::memcpy(farRepeat.data(), noise.data(), 5000);
    std::memcpy(farRepeat.data() + 5000, noise.data(), 9000);
    samples.push_back(farRepeat);
    return samples;
}

TEST(LzDecode, HandVectorsAndEdges) {
    // Literal A, then a match of length 10 at distance 1.
    EXPECT_EQ(DecodeLz({0x0B, 0, 0, 0, 0x0D, 0, 0, 0, 0xFF, 0x41, 0xFF, 0x30, 0x00}), Bytes(11, 0x41));
    // Stream size 9 and decoded size 0: no tokens, nothing written.
    Bytes empty = {0, 0, 0, 0, 9, 0, 0, 0, 0x00};
    uint8_t untouched[1] = {1};
    EXPECT_EQ(MxLib::LzDecode(empty.data(), empty.size(), untouched), 0);
    EXPECT_EQ(untouched[0], 1);
    // E E is the byte E; a code below E is read as it is, one above E one lower.
    EXPECT_EQ(DecodeLz({1, 0, 0, 0, 11, 0, 0, 0, 0x80, 0x80, 0x80}), Bytes{0x80});
    // Escape 0x10: code 0x08 (below E) is length 5, distance field 1 byte.
    EXPECT_EQ(DecodeLz({7, 0, 0, 0, 14, 0, 0, 0, 0x10, 'x', 'y', 0x10, 0x08, 0x01}), FromString("xyxyxyx"));
    // Escape 0x01: code 0x09 is above E, so it means 0x08: again length 5.
    EXPECT_EQ(DecodeLz({7, 0, 0, 0, 14, 0, 0, 0, 0x01, 'x', 'y', 0x01, 0x09, 0x01}), FromString("xyxyxyx"));
    // Bit 2 set: the byte after the code carries the high length bits (v = 1 << 5 | 0 -> length 36).
    EXPECT_EQ(DecodeLz({37, 0, 0, 0, 14, 0, 0, 0, 0xFF, 'z', 0xFF, 0x04, 0x01, 0x00}), Bytes(37, 'z'));
}

TEST(LzDecode, RefusesDamagedStreams) {
    const Bytes cases[] = {
        {},
        {1, 0, 0, 0, 9, 0, 0},                                   // header cut short
        {1, 0, 0, 0, 8, 0, 0, 0, 0},                             // stream size below the header
        {1, 0, 0, 0, 20, 0, 0, 0, 0, 'a'},                       // stream size past the bytes present
        {1, 0, 0, 0, 11, 0, 0, 0, 0xFF, 'a', 'b'},               // more output than the decoded size
        {8, 0, 0, 0, 12, 0, 0, 0, 0xFF, 'a', 0xFF, 0x30},        // match cut before its distance
        {8, 0, 0, 0, 13, 0, 0, 0, 0xFF, 'a', 0xFF, 0x30, 0x01},  // distance before the start
        {4, 0, 0, 0, 10, 0, 0, 0, 0xFF, 0xFF},                   // escape at the very end
        {4, 0, 0, 0, 13, 0, 0, 0, 0x00, 0x00, 0x03, 0, 0},       // distance field of size 4
        {5, 0, 0, 0, 9, 0, 0, 0, 0x00},                          // no tokens for a size of 5
        {8, 0, 0, 0, 11, 0, 0, 0, 0xFF, 'a', 'b'},               // stream ends after 2 of 8 bytes
    };
    for (const auto& stream : cases) EXPECT_EQ(DecodeLz(stream), FromString("<damaged>")) << stream.size();
}

TEST(LzDecode, RoundTripsTheFixtureEncoder) {
    for (const auto& sample : Samples()) {
        const Bytes coded = TestSupport::LzEncode(sample);
        EXPECT_EQ(DecodeLz(coded), sample) << sample.size();
    }
}

// Token streams written by hand beside the output they stand for, copied byte by byte as
// the format defines it: every match distance from 1 to 40 and beyond, short and long
// lengths, literal runs of every length with escape bytes among them, and matches that end
// at the very end of the output (where no block may be written past it).
TEST(LzDecode, MatchesAByteByByteCopyAtEveryDistanceAndNearTheEnd) {
    std::mt19937 random(51);
    for (int round = 0; round < 400; ++round) {
        const uint8_t escape = uint8_t(random());
        Bytes tokens, expected;
        auto literal = [&](uint8_t b) {
            tokens.push_back(b);
            if (b == escape) tokens.push_back(b);
            expected.push_back(b);
        };
        auto match = [&](uint32_t length, uint32_t distance) {
            const uint32_t lengthCode = length - 4, field = distance - 1;
            const uint32_t fieldBytes = field < 0x100 ? 1 : field < 0x10000 ? 2 : 3;
            uint32_t code = (lengthCode & 31) << 3 | (fieldBytes - 1) | (lengthCode >= 32 ? 4 : 0);
            if (code >= escape) ++code;  // the code space skips the escape value
            tokens.push_back(escape);
            tokens.push_back(uint8_t(code));
            if (lengthCode >= 32) tokens.push_back(uint8_t(lengthCode >> 5));
            for (uint32_t i = 0; i < fieldBytes; ++i) tokens.push_back(uint8_t(field >> (8 * i)));
            for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
        };
        for (int i = 0; i < 1 + int(random() % 40); ++i) literal(uint8_t(random()));
        for (int t = 0; t < 60; ++t) {
            // Literal runs of 0 to 40 bytes, some from a small alphabet so escapes fall among them.
            const int run = int(random() % 41);
            for (int i = 0; i < run; ++i) literal(uint8_t(random() % 3 == 0 ? escape : random()));
            const uint32_t distance = uint32_t(
                std::min<size_t>(expected.size(), random() % 4 == 0 ? 1 + random() % 2000 : 1 + random() % 40));
            const uint32_t length = 4 + uint32_t(random() % 8 == 0 ? random() % 8192 : random() % 60);
            match(length, distance);
        }
        Bytes stream(9);
        for (int i = 0; i < 4; ++i) stream[size_t(i)] = uint8_t(expected.size() >> (8 * i));
        const size_t coded = 9 + tokens.size();
        for (int i = 0; i < 4; ++i) stream[size_t(4 + i)] = uint8_t(coded >> (8 * i));
        stream[8] = escape;
        stream.insert(stream.end(), tokens.begin(), tokens.end());
        ASSERT_EQ(DecodeLz(stream), expected) << "round " << round;
    }
}

TEST(HuffmanDecode, EqualWeightsGiveEveryByteItsOwnEightBits) {
    const Bytes data = FromString("A");
    const Bytes coded = TestSupport::HuffmanEncodeWithWeights(data, std::vector<uint16_t>(256, 1));
    EXPECT_EQ(coded.back(), 0x82) << "0x41 bit-reversed";
    EXPECT_EQ(DecodeHuffman(coded), data);
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
    const Bytes codedAll = TestSupport::HuffmanEncodeWithWeights(all, std::vector<uint16_t>(256, 9));
    ASSERT_GE(codedAll.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        uint8_t reversed = 0;
        for (int b = 0; b < 8; ++b) reversed |= uint8_t(((i >> b) & 1) << (7 - b));
        ASSERT_EQ(codedAll[codedAll.size() - 256 + size_t(i)], reversed) << i;
    }
    EXPECT_EQ(DecodeHuffman(codedAll), all);
}

TEST(HuffmanDecode, RoundTripsAroundTheBitByBitTail) {
    // 5 bytes are decoded bit by bit throughout; 17, 18 and 19 cross into the table path.
    for (size_t size : {0, 1, 5, 17, 18, 19, 100}) {
        Bytes data(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t("huffman"[i % 7]);
        EXPECT_EQ(DecodeHuffman(TestSupport::HuffmanEncode(data)), data) << size;
    }
    for (const auto& sample : Samples()) EXPECT_EQ(DecodeHuffman(TestSupport::HuffmanEncode(sample)), sample);
    // Skewed weights give codes longer than the 9-bit table.
    std::vector<uint16_t> skewed(256);
    for (size_t i = 0; i < 256; ++i) skewed[i] = uint16_t(i < 20 ? 1u << (i % 16) : 1);
    Bytes data;
    for (int i = 0; i < 5000; ++i) data.push_back(uint8_t((i * 37) % 256));
    EXPECT_EQ(DecodeHuffman(TestSupport::HuffmanEncodeWithWeights(data, skewed)), data);
}

TEST(HuffmanDecode, RefusesAStreamThatEndsEarly) {
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    const Bytes coded = TestSupport::HuffmanEncode(data);
    for (size_t cut : {size_t(0), size_t(1), size_t(100), coded.size() - 1}) {
        Bytes shorter(coded.begin(), coded.begin() + long(cut));
        EXPECT_EQ(DecodeHuffman(shorter), FromString("<damaged>")) << cut;
    }
}

// The table-driven decoder against the tree walked a bit at a time, over random contents and
// weights (codes from 1 bit to far past both tables) and damaged copies of each stream: the
// same result and the same bytes, buffer padding included.
TEST(HuffmanDecode, TablesMatchTheBitByBitWalk) {
    std::mt19937 random(51);
    auto decode = [](const Bytes& stream, bool bitByBit) {
        auto run = bitByBit ? MxLib::HuffmanDecodeBitByBit : MxLib::HuffmanDecode;
        const int64_t size = run(stream.data(), stream.size(), nullptr);
        if (size < 0 || size > (1 << 22)) return std::make_pair(size, Bytes());
        Bytes out(size_t(size) + 8, 0xCD);
        return std::make_pair(run(stream.data(), stream.size(), out.data()), out);
    };
    for (int it = 0; it < 300; ++it) {
        std::vector<uint16_t> weights(256);
        const int shape = it % 4;
        for (size_t i = 0; i < 256; ++i) {
            // Flat, text-like, doubling (deep trees) and sparse weights.
            weights[i] = shape == 0   ? 1
                         : shape == 1 ? uint16_t(1 + random() % 200)
                         : shape == 2 ? uint16_t(i < 24 ? 1u << (i % 16) : 1)
                                      : uint16_t(random() % 3 == 0 ? random() % 65536 : 0);
        }
        Bytes data(size_t(random() % 3000));
        for (auto& b : data) b = uint8_t(shape == 2 ? (random() % 5 == 0 ? random() : random() % 24) : random());
        Bytes coded = TestSupport::HuffmanEncodeWithWeights(data, weights);
        ASSERT_EQ(decode(coded, false), decode(coded, true)) << "iteration " << it;
        EXPECT_EQ(decode(coded, false).second,
                  [&] {
                      Bytes want = data;
                      want.resize(data.size() + 8, 0xCD);
                      return want;
                  }())
            << "iteration " << it;
        // Cut short, and with flipped bits.
        Bytes damaged(coded.begin(), coded.begin() + long(random() % (coded.size() + 1)));
        for (int flip = 0; flip < 3 && !damaged.empty(); ++flip)
            damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        ASSERT_EQ(decode(damaged, false), decode(damaged, true)) << "damaged, iteration " << it;
    }
}

// Without the memory for its tables the decoder walks the tree a bit at a time: the same
// bytes, and no block taken past what may be had.
TEST(HuffmanDecode, WithoutMemoryForItsTablesGivesTheSameBytes) {
    std::mt19937 random(23);
    struct Row {
        const char* shape;
        std::function<uint16_t(size_t)> weight;
    };
    const Row rows[] = {
        {"doubling weights, codes past both tables", [](size_t i) { return uint16_t(i < 24 ? 1u << (i % 16) : 1); }},
        {"text-like weights", [&](size_t) { return uint16_t(1 + random() % 200); }},
        {"sparse weights", [&](size_t) { return uint16_t(random() % 3 == 0 ? random() % 65536 : 0); }},
    };
    constexpr size_t kLimit = 64;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        std::vector<uint16_t> weights(256);
        for (size_t i = 0; i < 256; ++i) weights[i] = row.weight(i);
        Bytes data(4000);
        for (auto& b : data) b = uint8_t(random() % 5 == 0 ? random() : random() % 24);
        const Bytes coded = TestSupport::HuffmanEncodeWithWeights(data, weights);
        Bytes out(data.size(), 0xCD);
        int64_t decoded = -1;
        size_t largest = 0;
        {
            TestSupport::ContainerGrowthLimited limited(kLimit);
            TestSupport::LargestAllocationWatch watch;
            decoded = MxLib::HuffmanDecode(coded.data(), coded.size(), out.data());
            largest = watch.Largest();
        }
        EXPECT_EQ(decoded, int64_t(data.size()));
        EXPECT_EQ(out, data);
        EXPECT_LE(largest, kLimit);
    }
    if (!TestSupport::LargestAllocationWatch::Sees())
        GTEST_SKIP() << "the blocks taken are seen only under the sanitizer";
}

TEST(LzAndHuffman, CombinedAsArchivesStoreThem) {
    for (const auto& sample : Samples()) {
        const Bytes coded = TestSupport::HuffmanEncode(TestSupport::LzEncode(sample));
        EXPECT_EQ(DecodeLz(DecodeHuffman(coded)), sample);
    }
}

TEST(Base64Decode, SizePrefixAndGroups) {
    // "Man" is "TWFu" in RFC 4648; "Ma" and "M" end in partial groups.
    const struct {
        std::string data;
        std::string body;
    } cases[] = {{"Man", "TWFu"}, {"Ma", "TWE"}, {"M", "TQ"}, {"", ""}, {"Many hands", "TWFueSBoYW5kcw"}};
    for (const auto& c : cases) {
        const std::string text = TestSupport::Base64EncodeWithSize(FromString(c.data));
        EXPECT_EQ(text.substr(6), c.body);
        ASSERT_EQ(MxLib::Base64Decode(text.data(), text.size(), nullptr), int64_t(c.data.size()));
        Bytes out(c.data.size() + 1, 0xEE);
        EXPECT_EQ(MxLib::Base64Decode(text.data(), text.size(), out.data()), int64_t(c.data.size()));
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), FromString(c.data));
        EXPECT_EQ(out.back(), 0xEE) << "nothing written past the size";
    }
    // The size's fourth byte comes from characters 4 and 5.
    Bytes big(1);
    EXPECT_EQ(MxLib::Base64Decode("AAAAAQ", 6, nullptr), int64_t(1) << 24) << "e = 0, f = 16";
    EXPECT_EQ(MxLib::Base64Decode("AAAAAA", 6, big.data()), 0);
    EXPECT_EQ(MxLib::Base64Decode("AQAA", 4, nullptr), -1) << "too short for the size";
    EXPECT_EQ(MxLib::Base64Decode("AQAAAA", 6, big.data()), -1) << "a size of 1 needs two more characters";
    EXPECT_EQ(MxLib::Base64Decode("AQAAAA!!", 8, big.data()), 1) << "other characters count as 0";
    EXPECT_EQ(big[0], 0);
}

TEST(ArchiveCrc32, MatchesZlib) {
    EXPECT_EQ(MxLib::ArchiveCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(MxLib::ArchiveCrc32("", 0), 0u);
    for (const auto& sample : Samples())
        EXPECT_EQ(MxLib::ArchiveCrc32(sample.data(), sample.size()), crc32(0, sample.data(), uInt(sample.size())));
}

}  // namespace
