// Movies the system decodes, with whatever a damaged file makes the system report: frame
// size, rate, length and frame buffers of any size and time, through open, reads, advances
// and seeks. Nothing may be read or written outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/movie/platform_movie.h"
#include "platform/movie_reader.h"

namespace {

class FuzzReader final : public Platform::MovieReaderService {
public:
    FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Available() override { return true; }
    int Open(const char16_t*, Platform::MovieVideoFormat* format, void** reader) override {
        // Always opens: the temporary copy is the file layer's business, not this target's.
        uint32_t head[5] = {};
        Take(head, sizeof head);
        *format = {head[0] & 0x3FF, head[1] & 0x3FF, head[2], head[3], 1, 1, int64_t(head[4]) * 1000};
        *reader = this;
        return 0;
    }
    int Read(void*, int64_t* time, const uint8_t** bytes, size_t* size) override {
        uint32_t head[2];
        if (!Take(head, sizeof head)) return 0;
        *time = int32_t(head[0]);
        frame_.assign(head[1] & 0xFFFFF, 0);
        const size_t got = std::min(frame_.size(), size_ - at_);
        if (got) std::memcpy(frame_.data(), data_ + at_, got);
        at_ += got;
        *bytes = frame_.data();
        *size = frame_.size();
        return 1;
    }
    bool Seek(void*, int64_t) override { return at_ < size_; }
    void Close(void*) override {}

private:
    bool Take(void* out, size_t n) {
        if (size_ - at_ < n) return false;
        std::memcpy(out, data_ + at_, n);
        at_ += n;
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    std::vector<uint8_t> frame_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace MxLib;
    FuzzReader reader(data, size);
    Platform::MovieReaderInstall(&reader);
    MOVIE_REC m{};
    m.sound = -1;
    if (PlatformMovieOpen(&m, u"movie.avi") == 0) {
        for (int step = 0; step < 8; ++step) {
            PlatformMovieFrameAdvance(&m, 1 + step % 3);
            if (step == 4) PlatformMovieFrameSeek(&m, 0);
            if (step == 6) PlatformMovieSeek(&m, 40);
        }
        PlatformMovieClose(&m);
    }
    if (m.platformImage.pixels) BaseImageRelease(&m.platformImage);
    Platform::MovieReaderInstall(nullptr);
    return 0;
}
