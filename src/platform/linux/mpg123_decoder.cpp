// Whole MP3 files to 16-bit PCM through libmpg123, reading the image in memory.
#include <mpg123.h>
#include <sys/types.h>

#include <cstring>

#include "platform/sound_decoders.h"

namespace Platform {

namespace {

// The caller's MP3 bytes and a read cursor; the seek callback keeps position within 0..size, so
// the read callback's subtraction never goes below zero.
struct Mpg123Image {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Copies at most what is left after the cursor, so a read at the end returns 0, which libmpg123
// takes as end of stream. Example: size 100, position 90, 32 asked gives 10 copied and position
// 100.
mpg123_ssize_t Mpg123ImageRead(void* handle, void* buffer, size_t bytes) {
    Mpg123Image* image = static_cast<Mpg123Image*>(handle);
    const size_t left = image->size - image->position;
    if (bytes > left) bytes = left;
    std::memcpy(buffer, image->data + image->position, bytes);
    image->position += bytes;
    return mpg123_ssize_t(bytes);
}

// Resolves the offset from the start, the cursor or the end; a target before 0 or past the end
// returns -1 and leaves the cursor where it was.
off_t Mpg123ImageSeek(void* handle, off_t offset, int whence) {
    Mpg123Image* image = static_cast<Mpg123Image*>(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = int64_t(image->position);
    if (whence == SEEK_END) base = int64_t(image->size);
    const int64_t target = base + int64_t(offset);
    if (target < 0 || target > int64_t(image->size)) return -1;
    image->position = size_t(target);
    return off_t(target);
}

class Mpg123Decoders final : public SoundDecoderService {
public:
    // Retries mpg123_init on each call until it succeeds; the decode path checks initialised_
    // rather than this return value.
    bool Start() override {
        if (!initialised_) initialised_ = mpg123_init() == MPG123_OK;
        return true;
    }

    bool Mp3DecodeWhole(const uint8_t* data, size_t size, PcmSink& sink) override {
        if (!initialised_ && !Start()) return false;
        if (!initialised_ || !data || size == 0) return false;
        int error = 0;
        // Each call gets its own handle and a cursor at 0, so decodes share no stream state; the
        // handle is closed and deleted whether or not decoding succeeded.
        mpg123_handle* mh = mpg123_new(nullptr, &error);
        if (!mh) return false;
        Mpg123Image image{data, size, 0};
        bool ok = Decode(mh, image, sink);
        mpg123_close(mh);
        mpg123_delete(mh);
        return ok;
    }

private:
    static bool Decode(mpg123_handle* mh, Mpg123Image& image, PcmSink& sink) {
        // Always 16-bit output at the file's own rate; no resync far into damaged data.
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_param(mh, MPG123_RESYNC_LIMIT, 2048, 0);
        // Clearing every format and then allowing each supported rate with signed 16-bit only
        // makes the library keep the file's rate and never convert sample width.
        if (mpg123_format_none(mh) != MPG123_OK) return false;
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) {
            mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        if (mpg123_replace_reader_handle(mh, &Mpg123ImageRead, &Mpg123ImageSeek, nullptr) != MPG123_OK) return false;
        if (mpg123_open_handle(mh, &image) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (encoding != MPG123_ENC_SIGNED_16 || channels < 1 || channels > 2 || rate <= 0) return false;
        // Narrows what is accepted to the one format just read, which is also the format the sink
        // is told before any Append.
        mpg123_format_none(mh);
        mpg123_format(mh, rate, channels, encoding);
        sink.Format(channels, uint32_t(rate), 16);
        unsigned char buffer[16384];
        size_t total = 0;
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(mh, buffer, sizeof(buffer), &done);
            // Bytes are passed on even when the same read reports the end or an error, so nothing
            // decoded is lost.
            if (done > 0) {
                if (!sink.Append(buffer, done)) {
                    sink.Failed(PcmSink::DecodeStep::kPcmRealloc);
                    return false;
                }
                total += done;
            }
            if (result == MPG123_DONE) break;
            if (result == MPG123_NEW_FORMAT) continue;
            if (result != MPG123_OK) break;  // damaged data ends the sound where it breaks
        }
        // Success needs at least one byte of PCM to have reached the sink.
        return total > 0;
    }

    bool initialised_ = false;
};

}  // namespace

SoundDecoderService* NativeSoundDecoders() {
    // One instance, built on the first call and shared by every caller.
    static Mpg123Decoders decoders;
    return &decoders;
}

}  // namespace Platform
