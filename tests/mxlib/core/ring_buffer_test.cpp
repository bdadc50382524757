/*
 * Checks the ring buffer's capacity growth, its all-or-nothing reads and peeks, and a long random
 * run of writes and reads. In that run a std::deque model holds, in order, the bytes the buffer
 * should hold.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "mxlib/core/ring_buffer.h"

namespace {

using namespace MxLib;

// Reserving 10 bytes in an empty buffer is expected to give capacity 1010. After 950 bytes go in
// and out, the next 100 start at offset 950: 60 fit before the end and 40 wrap to the front. A
// later reserve therefore has to unwrap them.
TEST(RingBuffer, GrowthFigures) {
    RING_BUFFER b;
    RingBufferInit(&b);
    ASSERT_EQ(RingBufferReserve(&b, 10), 0);
    EXPECT_EQ(b.capacity, 1010u);
    std::vector<unsigned char> bytes(1000);
    // i*7 cut to a byte gives a pattern in which a misplaced copy shows up in the memcmp.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    // Wrap the contents first: 950 in, 950 out, then 100 across the end.
    ASSERT_EQ(RingBufferWrite(&b, bytes.data(), 950), 0);
    unsigned char sink[950];
    ASSERT_EQ(RingBufferRead(&b, sink, 950, 0), 0);
    ASSERT_EQ(RingBufferWrite(&b, bytes.data(), 100), 0);
    EXPECT_EQ(b.capacity, 1010u);
    EXPECT_LT(b.writePosition, b.readPosition);  // wrapped
    // With 100 bytes stored in 1010, 910 bytes are free, so reserving 950 must grow the buffer.
    // The stored bytes are then expected at the start in order, with read at 0 and write at 100.
    ASSERT_EQ(RingBufferReserve(&b, 950), 0);
    EXPECT_EQ(b.capacity, 2100u);  // 150 + 950 + 1000
    EXPECT_EQ(b.readPosition, 0u);
    EXPECT_EQ(b.writePosition, 100u);
    EXPECT_EQ(std::memcmp(b.data, bytes.data(), 100), 0);
    RingBufferFree(&b);
    EXPECT_EQ(b.data, nullptr);
}

TEST(RingBuffer, ReadsPeeksAndRefusals) {
    RING_BUFFER b;
    RingBufferInit(&b);
    const unsigned char six[6] = {1, 2, 3, 4, 5, 6};
    RingBufferWrite(&b, six, 6);
    unsigned char out[8] = {};
    // A read of more than is stored is refused with -1 and changes nothing. With the last argument
    // 1 a read only peeks, so two 4-byte peeks return the same first bytes.
    EXPECT_EQ(RingBufferRead(&b, out, 8, 0), -1);
    EXPECT_EQ(b.stored, 6u);
    EXPECT_EQ(RingBufferRead(&b, out, 4, 1), 0);
    EXPECT_EQ(RingBufferRead(&b, out + 4, 4, 1), 0);
    EXPECT_EQ(std::memcmp(out, out + 4, 4), 0);
    EXPECT_EQ(b.stored, 6u);
    RingBufferFree(&b);
}

// The fixed seed 5 makes the run repeatable, and sizes range over 0..699. The counter gives each
// written byte a value that wraps at 256, so any reordering shows in the comparison.
TEST(RingBuffer, RandomTrafficMatchesAQueue) {
    std::mt19937 rng(5);
    RING_BUFFER b;
    RingBufferInit(&b);
    std::deque<unsigned char> model;
    unsigned char counter = 0;
    for (int step = 0; step < 5000; ++step) {
        const uint32_t n = rng() % 700;
        if (rng() % 2) {
            std::vector<unsigned char> in(n);
            for (auto& c : in) c = counter++;
            ASSERT_EQ(RingBufferWrite(&b, in.data(), n), 0);
            model.insert(model.end(), in.begin(), in.end());
        } else {
            std::vector<unsigned char> out(n);
            const int peek = int(rng() % 2);
            // A refused read must leave buffer and model as they were, so the size checks at the
            // end of the step are skipped.
            if (n > model.size()) {
                ASSERT_EQ(RingBufferRead(&b, out.data(), n, peek), -1);
                continue;
            }
            ASSERT_EQ(RingBufferRead(&b, out.data(), n, peek), 0);
            ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin()));
            // Only a consuming read drops bytes from the model's front.
            if (!peek) model.erase(model.begin(), model.begin() + n);
        }
        ASSERT_EQ(b.stored, model.size());
        ASSERT_LE(b.stored, b.capacity);
    }
    RingBufferFree(&b);
}

}  // namespace
