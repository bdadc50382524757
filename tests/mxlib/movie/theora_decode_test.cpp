#include "mxlib/movie/theora_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "movie_fixture.h"
#include "movie_planes_fixture.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/graphics/graph_derive.h"
#include "platform/headless.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"
#include "support/refusing_pages.h"

namespace {

using namespace MxLib;
using namespace MovieTest;

class TheoraDecodeTest : public ::testing::Test {
protected:
    // The decoder's thread reads the file until the decoder is closed: the fixture keeps its
    // own copy, so a test's buffer can go before the tear-down closes it.
    DATA_STREAM Stream(const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        files_.emplace_back(bytes, bytes + size);
        streams_.push_back(MemStreamOpen(files_.back().data(), uint32_t(size)));
        return MemDataStream(streams_.back());
    }
    THEORA_DECODE_REC* Open(const void* data, size_t size, bool indexOnly = false) {
        const DATA_STREAM stream = Stream(data, size);
        THEORA_DECODE_REC* d = indexOnly ? TheoraIndexOpen(&stream) : TheoraDecodeOpen(&stream, 20, 0, 0, 0);
        if (d) decoders_.push_back(d);
        return d;
    }
    void TearDown() override {
        for (THEORA_DECODE_REC* d : decoders_) TheoraDecodeClose(d);
        for (MEM_STREAM* s : streams_) MemStreamClose(DATA_STREAM_HANDLE(s));
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    std::deque<std::vector<uint8_t>> files_;
    std::vector<THEORA_DECODE_REC*> decoders_;
    std::vector<MEM_STREAM*> streams_;
};

// One data frame per video packet, empty packets (a repeated picture) included.
TEST_F(TheoraDecodeTest, IndexCountsEveryPicture) {
    for (const OracleMovie* m : {&kMovieA, &kMovieB, &kMovieC, &kMovieN}) {
        THEORA_DECODE_REC* d = Open(m->file, m->fileSize, true);
        ASSERT_NE(d, nullptr) << m->name;
        EXPECT_EQ(d->dataFrameCount, m->packets) << m->name;
        // Every time frame shows a packet of the file, in order.
        ASSERT_GE(d->totalFrames, m->packets) << m->name;
        for (int t = 1; t < d->totalFrames; ++t) {
            EXPECT_GE(d->timeFrames[t], d->timeFrames[t - 1]) << m->name << " " << t;
            EXPECT_LT(d->timeFrames[t], m->packets) << m->name << " " << t;
        }
        EXPECT_EQ(d->keyFrames[0], 1) << m->name;
        THEORA_INFO info;
        TheoraInfoGet(d, &info);
        EXPECT_EQ(info.width, m->width);
        EXPECT_EQ(info.height, m->height);
        EXPECT_DOUBLE_EQ(info.frameRate, double(m->rateNumerator) / double(m->rateDenominator));
    }
}

// The data frame each time frame shows, against the times of the file's granule positions
// worked out outside (a frame lasts 1 / (numerator / denominator) seconds): at 29.97 frames a
// second (2997/100) as at whole rates every packet is shown: none is skipped.
TEST_F(TheoraDecodeTest, TimeFramesFollowTheGranuleTimes) {
    const struct {
        const char* name;
        const unsigned char* file;
        size_t size;
        int packets;
        const int* timeFrames;
        int totalFrames;
    } cases[] = {
        {"A", kMovieA.file, kMovieA.fileSize, kMovieA.packets, kMovieA.timeFrames, kMovieA.totalFrames},
        {"B", kMovieB.file, kMovieB.fileSize, kMovieB.packets, kMovieB.timeFrames, kMovieB.totalFrames},
        {"C", kMovieC.file, kMovieC.fileSize, kMovieC.packets, kMovieC.timeFrames, kMovieC.totalFrames},
        {"G", kMovieG.file, kMovieG.fileSize, kMovieG.packets, kMovieG.timeFrames, kMovieG.totalFrames},
        {"N", kMovieN.file, kMovieN.fileSize, kMovieN.packets, kMovieN.timeFrames, kMovieN.totalFrames},
        {"1,800 packets at 29.97", kMovieOracleLongNtscFile, sizeof(kMovieOracleLongNtscFile),
         kMovieOracleLongNtscPackets, kMovieOracleLongNtscTimeFrames, int(std::size(kMovieOracleLongNtscTimeFrames))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THEORA_DECODE_REC* d = Open(c.file, c.size, true);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->dataFrameCount, c.packets);
        EXPECT_EQ(std::vector<int>(d->timeFrames, d->timeFrames + d->totalFrames),
                  std::vector<int>(c.timeFrames, c.timeFrames + c.totalFrames));
        std::vector<bool> shown(size_t(c.packets), false);
        for (int t = 0; t < d->totalFrames; ++t) shown[size_t(d->timeFrames[t])] = true;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), false), 0) << "pictures never shown";
    }
    // Each of the 1,800 packets has a time frame of its own.
    EXPECT_EQ(int(std::size(kMovieOracleLongNtscTimeFrames)), 1800);
}

enum class Move { kSeek, kSkip };
struct Step {
    Move move;
    int value;
};

// Seeks (backwards, past either end) and forward moves (within the stock, across key frames,
// across the end of the file) show ffmpeg's picture of the data frame reached, bit for bit.
TEST_F(TheoraDecodeTest, PlanesMatchFfmpegAfterMovesAndSeeks) {
    const std::vector<Step> steps = {
        {Move::kSeek, 0},  {Move::kSkip, 1},  {Move::kSkip, 1},    {Move::kSkip, 3},  {Move::kSeek, 17},
        {Move::kSeek, 3},  {Move::kSkip, 11}, {Move::kSeek, 1000}, {Move::kSkip, 2},  {Move::kSkip, 1},
        {Move::kSeek, -5}, {Move::kSkip, 7},  {Move::kSeek, 8},    {Move::kSkip, 20}, {Move::kSkip, 4},
    };
    for (const OracleMovie* m : {&kMovieA, &kMovieB, &kMovieC, &kMovieN}) {
        THEORA_DECODE_REC* d = Open(m->file, m->fileSize);
        ASSERT_NE(d, nullptr) << m->name;
        ASSERT_TRUE(PictureMatches(d, *m)) << "after open";
        const int total = d->totalFrames;
        int expected = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            if (s.move == Move::kSeek) {
                TheoraFrameSeek(d, s.value);
                expected = std::clamp(s.value, 0, total - 1);
            } else {
                const int n = s.value % total;
                TheoraFrameSkip(d, n);
                expected = (expected + n) % total;
            }
            ASSERT_EQ(TheoraCurrentFrameGet(d), expected) << m->name << " step " << i;
            ASSERT_TRUE(PictureMatches(d, *m)) << "step " << i;
        }
        // Every time frame in turn, as a playing movie moves.
        TheoraFrameSeek(d, 0);
        for (int t = 1; t < total; ++t) {
            TheoraFrameSkip(d, 1);
            ASSERT_TRUE(PictureMatches(d, *m)) << "frame " << t;
        }
    }
}

// A granule position from the file can say anything: the time-frame table still grows no
// further than its bound, and the pictures still decode.
TEST_F(TheoraDecodeTest, AbsurdGranuleDoesNotGrowTheTimeTablePastItsBound) {
    THEORA_DECODE_REC* d = Open(kMovieOracleHugeGranuleFile, sizeof(kMovieOracleHugeGranuleFile));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->dataFrameCount, kMovieA.packets);
    EXPECT_EQ(d->totalFrames, kTheoraMaxTimeFrames);
    TheoraFrameSeek(d, d->totalFrames - 1);
    EXPECT_TRUE(PictureMatches(d, kMovieA));
}

// Pictures that start late and leave a gap: times run ahead of the packets. Each time frame
// shows the picture whose time it is (a packet covers the time frames up to the one it ends
// on), and the movie lasts until the last picture ends.
TEST_F(TheoraDecodeTest, TimesAheadOfThePacketsKeepTheirFrames) {
    THEORA_DECODE_REC* d = Open(kMovieG.file, kMovieG.fileSize);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->dataFrameCount, kMovieG.packets);
    std::vector<int> want;
    for (int n = 0; n < kMovieG.packets; ++n)
        while (int(want.size()) <= kMovieOracleGPts[n] + 1) want.push_back(n);
    ASSERT_EQ(d->totalFrames, int(want.size()));
    EXPECT_EQ(std::vector<int>(d->timeFrames, d->timeFrames + d->totalFrames), want);
    for (const int t : {0, 4, 5, 9, 18, 19, 20, int(want.size()) - 1}) {
        TheoraFrameSeek(d, t);
        EXPECT_EQ(d->currentDataFrame, want[size_t(t)]) << t;
        EXPECT_TRUE(PictureMatches(d, kMovieG)) << t;
    }
}

// Refused without a log line: the movie part then tries the platform's decoders.
TEST_F(TheoraDecodeTest, RefusesWhatIsNotATheoraMovie) {
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("theora_test_"));
    std::vector<uint8_t> notOgg(kMovieA.file, kMovieA.file + kMovieA.fileSize);
    notOgg[0] = 'X';
    const std::vector<uint8_t> headersCut(kMovieA.file, kMovieA.file + 200);
    const struct {
        const char* name;
        const void* data;
        size_t size;
    } cases[] = {
        {"not OggS", notOgg.data(), notOgg.size()},
        {"Vorbis only", kMovieOracleVorbisOnlyFile, sizeof(kMovieOracleVorbisOnlyFile)},
        {"cut inside the headers", headersCut.data(), headersCut.size()},
        {"three bytes", kMovieA.file, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(Open(c.data, c.size), nullptr) << c.name;
    EXPECT_EQ(folder.ReadLog(), "<missing>");
    folder.Leave();
}

// The decoder's lock and pause event are its own memory: when either cannot be had, whether
// the system throws or hands back nothing, the open logs the want of memory and fails
// (the movie then goes to the platform's decoders), leaking nothing. Only the first lock or
// event asked for in the open is refused: the log makes its own lock when it is first written.
TEST_F(TheoraDecodeTest, OpenWithoutMemoryForItsLockOrEventFails) {
    enum class Fault { LockThrows, EventThrows, EventNull };
    class RefusingThreads final : public Platform::ThreadService {
    public:
        RefusingThreads(Platform::ThreadService* real, Fault fault) : real_(real), fault_(fault) {}
        std::unique_ptr<Platform::Lock> CreateLock() override {
            if (Take(Fault::LockThrows)) throw std::bad_alloc();
            return real_->CreateLock();
        }
        std::unique_ptr<Platform::Thread> Spawn(Body body, void* user) override { return real_->Spawn(body, user); }
        void SuspendSelf() override { real_->SuspendSelf(); }
        uint32_t CurrentThreadId() override { return real_->CurrentThreadId(); }
        std::unique_ptr<Platform::Event> NewEvent(bool manualReset) override {
            if (Take(Fault::EventThrows)) throw std::bad_alloc();
            if (Take(Fault::EventNull)) return nullptr;
            return real_->NewEvent(manualReset);
        }

    private:
        bool Take(Fault fault) {
            if (taken_ || fault_ != fault) return false;
            taken_ = true;
            return true;
        }
        Platform::ThreadService* real_;
        Fault fault_;
        bool taken_ = false;
    };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"lock throws", Fault::LockThrows},
        {"event throws", Fault::EventThrows},
        {"event null", Fault::EventNull},
    };
    const Platform::Services services = Platform::Installed();
    for (const auto& c : cases) {
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("theora_memory_"));
        const DATA_STREAM stream = Stream(kMovieA.file, kMovieA.fileSize);
        RefusingThreads threads(services.threads ? services.threads : Platform::NativeServices().threads, c.fault);
        Platform::Services refusing = services;
        refusing.threads = &threads;
        Platform::Install(refusing);
        THEORA_DECODE_REC* d = nullptr;
        EXPECT_NO_THROW(d = TheoraDecodeOpen(&stream, 20, 0, 0, 0)) << c.name;
        Platform::Install(services);
        if (d) decoders_.push_back(d);
        EXPECT_EQ(d, nullptr) << c.name;
        EXPECT_EQ(TestSupport::LogLines(folder.ReadLog()),
                  std::vector<std::string>{"Theora ムービーデコード処理用のメモリ確保に失敗しました"})
            << c.name;
        folder.Leave();
    }
    // With both to be had again the same file opens.
    EXPECT_NE(Open(kMovieA.file, kMovieA.fileSize), nullptr);
}

// A file cut short keeps the pictures it has.
TEST_F(TheoraDecodeTest, ShortFileShowsThePicturesItHas) {
    const std::vector<uint8_t> half(kMovieB.file, kMovieB.file + kMovieB.fileSize * 3 / 4);
    THEORA_DECODE_REC* d = Open(half.data(), half.size());
    ASSERT_NE(d, nullptr);
    ASSERT_GT(d->dataFrameCount, 0);
    EXPECT_LT(d->dataFrameCount, kMovieB.packets);
    for (int t = 0; t < d->totalFrames; t += 3) {
        TheoraFrameSeek(d, t);
        ASSERT_TRUE(PictureMatches(d, kMovieB)) << t;
    }
}

// Parks the decode thread through the handshake a seek uses and leaves its stock as a fresh
// open has it, with no picture and no buffers, so the next picture stored needs memory.
void StockEmptied(THEORA_DECODE_REC* d) {
    MX_LOCK(&d->lock);
    d->parkRequest = 1;
    while (d->threadState != kTheoraParked) {
        LockRelease(&d->lock);
        std::this_thread::yield();
        MX_LOCK(&d->lock);
    }
    for (int i = 0; i < d->stockLength; ++i) {
        THEORA_STOCK_FRAME& e = d->stock[i];
        if (e.yBuffer) MX_FREE(e.yBuffer);
        if (e.uvBuffer) MX_FREE(e.uvBuffer);
        e = THEORA_STOCK_FRAME{};
    }
    d->imageHolds = d->planesHold = 0;
    LockRelease(&d->lock);
}

void DecoderRequestSet(THEORA_DECODE_REC* d, int32_t THEORA_DECODE_REC::*request, int32_t value) {
    MX_LOCK(&d->lock);
    d->*request = value;
    LockRelease(&d->lock);
}

// When the buffers of a picture cannot be had, the wait for it ends and the frame is skipped
// (the image keeps its last picture) rather than the caller waiting for ever; once memory is
// there again, the next move shows its picture. The wait is bounded here only so that a
// decoder that waits for ever fails the test instead of hanging it.
TEST_F(TheoraDecodeTest, AWaitForAPictureWithoutMemoryForItEnds) {
    TestSupport::LayerFolder folder;  // the full heap's dumps go to a log of the test's own
    ASSERT_TRUE(folder.Enter("theora_no_memory_"));
    THEORA_DECODE_REC* d = Open(kMovieB.file, kMovieB.fileSize);
    ASSERT_NE(d, nullptr);
    StockEmptied(d);
    int converted = -1;
    bool ended = true;
    {
        TestSupport::LayerHeapFilled full;
        DecoderRequestSet(d, &THEORA_DECODE_REC::parkRequest, 0);
        std::future<int> wait = std::async(std::launch::async, [d] { return TheoraFrameToImage(d, 1, 0, 0, 0); });
        if (wait.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            ended = false;
            // The waiter gives up once the thread has ended.
            DecoderRequestSet(d, &THEORA_DECODE_REC::endRequest, 1);
        }
        converted = wait.get();
    }
    EXPECT_TRUE(ended) << "the wait for a picture without memory did not end";
    EXPECT_EQ(converted, 0);
    if (!ended) return;
    EXPECT_EQ(d->imageHolds, 0);
    TheoraFrameSeek(d, 7);
    EXPECT_TRUE(PictureMatches(d, kMovieB));
    EXPECT_EQ(TheoraFrameToImage(d, 1, 0, 0, 0), 1);
    folder.Leave();
}

// A stream that fills the layer's heap when it is wound back after its first whole read: the
// index and the frame image are made, and then no picture finds memory.
struct StreamStarvedAfterIndex {
    static StreamStarvedAfterIndex* Of(DATA_STREAM_HANDLE h) { return reinterpret_cast<StreamStarvedAfterIndex*>(h); }
    static int64_t Tell(DATA_STREAM_HANDLE h) { return Of(h)->inner.ops.tell(Of(h)->inner.handle); }
    static int Seek(DATA_STREAM_HANDLE h, int64_t offset, int origin) {
        StreamStarvedAfterIndex* s = Of(h);
        if (s->readToEnd && offset == 0 && origin == 0 && !s->full) s->full.emplace();
        return s->inner.ops.seek(s->inner.handle, offset, origin);
    }
    static size_t Read(void* buffer, size_t size, size_t count, DATA_STREAM_HANDLE h) {
        StreamStarvedAfterIndex* s = Of(h);
        const size_t n = s->inner.ops.read(buffer, size, count, s->inner.handle);
        if (n < count) s->readToEnd = true;
        return n;
    }
    static int Eof(DATA_STREAM_HANDLE h) { return Of(h)->inner.ops.eof(Of(h)->inner.handle); }
    DATA_STREAM Stream() {
        DATA_STREAM out{};
        out.ops.tell = &Tell;
        out.ops.seek = &Seek;
        out.ops.read = &Read;
        out.ops.eof = &Eof;
        out.handle = reinterpret_cast<DATA_STREAM_HANDLE>(this);
        return out;
    }
    DATA_STREAM inner{};
    bool readToEnd = false;
    std::optional<TestSupport::LayerHeapFilled> full;
};

// A movie whose first picture finds no memory keeps a black frame image, not what its memory
// held before (which the movie's graph would show).
TEST_F(TheoraDecodeTest, TheFrameImageIsBlackUntilAPictureComes) {
    TestSupport::LayerFolder folder;  // the full heap's dumps go to a log of the test's own
    ASSERT_TRUE(folder.Enter("theora_first_picture_"));
    // Memory of the image's size, written over and given back, for the image to be made in.
    const size_t imageBytes = size_t(kMovieB.width) * 4 * kMovieB.height;
    std::vector<void*> dirty;
    for (int i = 0; i < 16; ++i) {
        void* p = MX_ALLOC(uint32_t(imageBytes));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, imageBytes);
        dirty.push_back(p);
    }
    for (void* p : dirty) MX_FREE(p);
    StreamStarvedAfterIndex starved;
    starved.inner = Stream(kMovieB.file, kMovieB.fileSize);
    const DATA_STREAM stream = starved.Stream();
    THEORA_DECODE_REC* d = TheoraDecodeOpen(&stream, 20, 0, 0, 0);
    ASSERT_NE(d, nullptr);
    decoders_.push_back(d);
    ASSERT_TRUE(starved.full.has_value()) << "the heap was filled only after the open";
    EXPECT_EQ(d->imageHolds, 0) << "a picture was converted";
    // Read as it stands: asking for the image would convert a picture once memory is back.
    const BASEIMAGE& image = d->image;
    ASSERT_EQ(image.width, kMovieB.width);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = static_cast<const uint8_t*>(image.pixels) + size_t(y) * image.pitch;
        ASSERT_EQ(std::count(row, row + image.width * 4, uint8_t(0)), image.width * 4) << "row " << y;
    }
    // The decoder's thread retries and finds memory again once the heap is given back.
    DecoderRequestSet(d, &THEORA_DECODE_REC::parkRequest, 1);
    while (true) {
        MX_LOCK(&d->lock);
        const bool parked = d->threadState == kTheoraParked;
        LockRelease(&d->lock);
        if (parked) break;
        std::this_thread::yield();
    }
    starved.full.reset();
    DecoderRequestSet(d, &THEORA_DECODE_REC::parkRequest, 0);
    folder.Leave();
}

// Plane images for shader back ends: graphs of one and two 8-bit channels.
class TheoraPlanesTest : public TheoraDecodeTest {
protected:
    THEORA_DECODE_REC* OpenWith(const OracleMovie& m, int option2) {
        streams_.push_back(MemStreamOpen(m.file, uint32_t(m.fileSize)));
        const DATA_STREAM stream = MemDataStream(streams_.back());
        THEORA_DECODE_REC* d = TheoraDecodeOpen(&stream, 20, option2, option2, 0);
        if (d) decoders_.push_back(d);
        return d;
    }
    void Close(THEORA_DECODE_REC* d) {
        TheoraDecodeClose(d);
        decoders_.erase(std::find(decoders_.begin(), decoders_.end(), d));
    }
    // The plane images against ffmpeg's picture of the current data frame.
    static ::testing::AssertionResult PlanesMatch(THEORA_DECODE_REC* d, const OracleMovie& m) {
        const unsigned char* p = m.PictureOfDataFrame(d->currentDataFrame);
        const int cw = m.ChromaWidth(), ch = m.ChromaHeight();
        const unsigned char* u = p + m.width * m.height;
        const unsigned char* v = u + cw * ch;
        return PlaneImagesShow(
            TheoraYGraphGet(d), TheoraUvGraphGet(d), m.width, m.height, cw, ch,
            [&](int x, int y) { return p[y * m.width + x]; }, [&](int x, int y) { return u[y * cw + x]; },
            [&](int x, int y) { return v[y * cw + x]; });
    }
};

// Made at open and after every move and seek (planes alone: the image is left as it was),
// each bit-equal to ffmpeg's decode, on 32- and 16-bit screens; the Y image is the coded
// frame's size.
TEST_F(TheoraPlanesTest, PlaneImagesMatchFfmpegAfterMovesAndSeeks) {
    for (const int bits : {32, 16})
        for (const OracleMovie* m : {&kMovieA, &kMovieB, &kMovieC, &kMovieN}) {
            PlaneGraphics graphics(200, bits);
            THEORA_DECODE_REC* d = OpenWith(*m, 0);
            ASSERT_NE(d, nullptr) << m->name;
            int w = 0, h = 0;
            ASSERT_EQ(GraphSizeGet(TheoraYGraphGet(d), &w, &h), 0) << m->name;
            EXPECT_EQ(w, int(d->info.width));
            EXPECT_EQ(h, int(d->info.height));
            ASSERT_EQ(GraphSizeGet(TheoraUvGraphGet(d), &w, &h), 0) << m->name;
            EXPECT_EQ(w, int(d->info.width) / 2);
            EXPECT_EQ(h, int(d->info.height) / 2);
            ASSERT_TRUE(PlanesMatch(d, *m)) << m->name << " after open";
            const struct {
                bool seek;
                int value;
            } steps[] = {{false, 1}, {false, 3},   {true, 17}, {true, 2},
                         {false, 9}, {true, 1000}, {false, 1}, {true, 0}};
            for (const auto& s : steps) {
                if (s.seek)
                    TheoraFrameSeek(d, s.value);
                else
                    TheoraFrameSkip(d, s.value % d->totalFrames);
                const bool moved = d->planesHold == 0;
                EXPECT_EQ(TheoraFrameToImage(d, 0, 1, 0, 0), moved ? 1 : 0) << m->name;
                EXPECT_EQ(TheoraFrameToImage(d, 0, 1, 0, 0), 0) << m->name;
                ASSERT_TRUE(PlanesMatch(d, *m))
                    << m->name << " frame " << TheoraCurrentFrameGet(d) << " screen " << bits;
                if (moved) {
                    EXPECT_EQ(d->imageHolds, 0) << m->name;
                }
            }
            Close(d);
        }
}

// Option 2 and a shader model below 2.0 (the software renderer's 0 among them) make none.
TEST_F(TheoraPlanesTest, NoPlanesWithOptionTwoOrAnOldShaderModel) {
    const struct { int option2, model; } cases[] = {{1, 200}, {0, 100}, {0, -1}};
    for (const auto& c : cases) {
        PlaneGraphics graphics(c.model);
        const int graphs = g_HandleManageArray[kHandleTypeGraph].count;
        THEORA_DECODE_REC* d = OpenWith(kMovieB, c.option2);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(TheoraFrameToImage(d, 0, 1, 0, 0), 0) << c.option2 << " " << c.model;
        TheoraFrameSkip(d, 1);
        EXPECT_EQ(TheoraFrameToImage(d, 0, 1, 0, 0), 0);
        EXPECT_EQ(TheoraYGraphGet(d), -1);
        EXPECT_EQ(TheoraUvGraphGet(d), -1);
        EXPECT_EQ(g_HandleManageArray[kHandleTypeGraph].count, graphs);
        // The image still comes.
        EXPECT_EQ(TheoraFrameToImage(d, 1, 1, 0, 0), 1);
        Close(d);
    }
}

// A deleted plane image leaves -1 behind and is made again for the next frame; closing
// deletes both.
TEST_F(TheoraPlanesTest, DeletedPlanesAreMadeAgainAndCloseDeletesThem) {
    PlaneGraphics graphics;
    const int graphs = g_HandleManageArray[kHandleTypeGraph].count;
    THEORA_DECODE_REC* d = OpenWith(kMovieA, 0);
    ASSERT_NE(d, nullptr);
    const HANDLE_ID y = TheoraYGraphGet(d);
    ASSERT_NE(y, -1);
    ASSERT_EQ(GraphDelete(y), 0);
    EXPECT_EQ(TheoraYGraphGet(d), -1);
    EXPECT_NE(TheoraUvGraphGet(d), -1);
    EXPECT_EQ(TheoraFrameToImage(d, 0, 1, 0, 0), 1);
    ASSERT_NE(TheoraYGraphGet(d), -1);
    EXPECT_TRUE(PlanesMatch(d, kMovieA));
    const HANDLE_ID made[] = {TheoraYGraphGet(d), TheoraUvGraphGet(d)};
    EXPECT_EQ(g_HandleManageArray[kHandleTypeGraph].count, graphs + 2);
    Close(d);
    for (const HANDLE_ID h : made) EXPECT_EQ(GraphHandleIsValid(h), 0);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeGraph].count, graphs);
}

}  // namespace
