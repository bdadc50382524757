// Theora movies of 640 x 480 and 1280 x 720 (made by ffmpeg once per run): decoding and
// converting each frame as a playing movie does, and the conversions alone beside
// libswscale converting the same values (studio range from a decoded picture's planes, full
// range from a platform frame's NV12).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_check.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/image/yuv_frame_convert.h"
#include "mxlib/movie/theora_decode.h"
#include "platform/headless.h"

namespace {

using namespace MxLib;

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{640, 480}, {1280, 720}};
constexpr int kFrames = 60;

const std::vector<uint8_t>& Movie(int index) {
    static std::vector<uint8_t> movies[2];
    std::vector<uint8_t>& movie = movies[index];
    if (!movie.empty()) return movie;
    const Size s = kSizes[index];
    const std::string path = "/tmp/tarq_movie_bench_" + std::to_string(s.width) + ".ogv";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(s.width) + "x" +
                                std::to_string(s.height) + ":rate=30 -frames:v " + std::to_string(kFrames) +
                                " -c:v libtheora -q:v 7 -g 30 " + path;
    if (std::system(command.c_str()) != 0) return movie;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) movie.insert(movie.end(), buffer, buffer + n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return movie;
}

struct OpenMovie {
    MEM_STREAM* memory = nullptr;
    THEORA_DECODE_REC* decoder = nullptr;
    explicit OpenMovie(int index) {
        const std::vector<uint8_t>& file = Movie(index);
        memory = MemStreamOpen(file.data(), uint32_t(file.size()));
        const DATA_STREAM stream = MemDataStream(memory);
        decoder = TheoraDecodeOpen(&stream, 20, 0, 0, 0);
    }
    ~OpenMovie() {
        TheoraDecodeClose(decoder);
        MemStreamClose(DATA_STREAM_HANDLE(memory));
    }
};

// One decoded picture, copied out of the stock.
struct Picture {
    std::vector<uint8_t> y, uv;
    int yWidth = 0, yHeight = 0, yPitch = 0, uvWidth = 0, uvHeight = 0, uvPitch = 0;
    YUV_PICTURE View() const { return {y.data(), yWidth, yHeight, yPitch, uv.data(), uvWidth, uvHeight, uvPitch}; }
};

Picture DecodedPicture(int index) {
    OpenMovie movie(index);
    Picture p;
    TheoraCurrentPictureRead(
        movie.decoder,
        [](const THEORA_STOCK_FRAME& e, void* user) {
            Picture& out = *static_cast<Picture*>(user);
            out.y.assign(e.yBuffer, e.yBuffer + size_t(e.yStride) * e.yHeight);
            out.uv.assign(e.uvBuffer, e.uvBuffer + size_t(e.uvStride) * e.uvHeight);
            out.yWidth = e.yWidth, out.yHeight = e.yHeight, out.yPitch = e.yStride;
            out.uvWidth = e.uvWidth, out.uvHeight = e.uvHeight, out.uvPitch = e.uvStride;
        },
        &p);
    return p;
}

void Label(benchmark::State& state, int index) {
    state.SetLabel(std::to_string(kSizes[index].width) + "x" + std::to_string(kSizes[index].height));
    state.SetItemsProcessed(state.iterations());
}

// A playing movie's work per frame: the decode thread's decode and stock copy, and the
// conversion of the current frame to XRGB.
void BM_TheoraDecodeAndConvert(benchmark::State& state) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    const int index = int(state.range(0));
    OpenMovie movie(index);
    if (!movie.decoder) {
        state.SkipWithError("no movie (is ffmpeg installed?)");
        return;
    }
    for (auto _ : state) {
        TheoraFrameSkip(movie.decoder, 1);
        benchmark::DoNotOptimize(TheoraFrameToImage(movie.decoder, 1, 0, 0, 0));
    }
    Label(state, index);
}
BENCHMARK(BM_TheoraDecodeAndConvert)->Arg(0)->Arg(1)->UseRealTime();

void BM_PictureToXrgb(benchmark::State& state) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    const int index = int(state.range(0));
    const Picture p = DecodedPicture(index);
    BASEIMAGE image{};
    BaseImageCreateXrgb8(p.yWidth, p.yHeight, &image);
    for (auto _ : state) {
        YuvPictureToXrgb(p.View(), &image);
        benchmark::ClobberMemory();
    }
    BaseImageRelease(&image);
    Label(state, index);
}
BENCHMARK(BM_PictureToXrgb)->Arg(0)->Arg(1);

// libswscale converting planes to BGRA, BT.601 in studio or full range.
class SwsToBgra {
public:
    SwsToBgra(AVPixelFormat format, std::vector<const uint8_t*> planes, std::vector<int> pitches, int width, int height,
              bool fullRange)
        : out_(size_t(width) * height),
          sws_(sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                              nullptr)),
          target_{reinterpret_cast<uint8_t*>(out_.data()), nullptr, nullptr, nullptr},
          targetPitch_{width * 4, 0, 0, 0},
          height_(height) {
        for (size_t i = 0; i < planes.size() && i < 4; ++i) source_[i] = planes[i], sourcePitch_[i] = pitches[i];
        if (fullRange) {
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(sws_, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
    }
    ~SwsToBgra() { sws_freeContext(sws_); }
    SwsToBgra(const SwsToBgra&) = delete;
    SwsToBgra& operator=(const SwsToBgra&) = delete;
    void Run() { sws_scale(sws_, source_, sourcePitch_, 0, height_, target_, targetPitch_); }
    // The pixels as 0xAARRGGBB, row after row.
    const std::vector<uint32_t>& Pixels() const { return out_; }

private:
    std::vector<uint32_t> out_;
    SwsContext* sws_;
    const uint8_t* source_[4] = {};
    int sourcePitch_[4] = {};
    uint8_t* target_[4];
    int targetPitch_[4];
    int height_;
};

// The decoder's planes as libswscale takes them fastest: a decoded picture's U and V apart
// (YUV420P, Theora's own layout; its NV12 path is about five times slower).
struct PlanarPicture {
    std::vector<uint8_t> u, v;
    explicit PlanarPicture(const Picture& p) : u(size_t(p.uvWidth) * p.uvHeight), v(u.size()) {
        for (int j = 0; j < p.uvHeight; ++j)
            for (int i = 0; i < p.uvWidth; ++i) {
                const uint8_t* pair = p.uv.data() + intptr_t(j) * p.uvPitch + i * 2;
                u[size_t(j) * p.uvWidth + i] = pair[0];
                v[size_t(j) * p.uvWidth + i] = pair[1];
            }
    }
    std::unique_ptr<SwsToBgra> Converter(const Picture& p) const {
        return std::make_unique<SwsToBgra>(
            AV_PIX_FMT_YUV420P, std::vector<const uint8_t*>{p.y.data(), u.data(), v.data()},
            std::vector<int>{p.yPitch, p.uvWidth, p.uvWidth}, p.yWidth, p.yHeight, false);
    }
};

// libswscale converting a platform frame's NV12 as it comes.
std::unique_ptr<SwsToBgra> Nv12Converter(const std::vector<uint8_t>& frame, int width, int height) {
    return std::make_unique<SwsToBgra>(AV_PIX_FMT_NV12,
                                       std::vector<const uint8_t*>{frame.data(), frame.data() + size_t(width) * height},
                                       std::vector<int>{width, width}, width, height, true);
}

// The image's pixels row after row, without the padding of its pitch.
std::vector<uint32_t> ImagePixels(const BASEIMAGE& image) {
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(pixels.data() + size_t(y) * image.width,
                    static_cast<const uint8_t*>(image.pixels) + intptr_t(y) * image.pitch, size_t(image.width) * 4);
    return pixels;
}

// libswscale from the same picture's planes (studio range) to BGRA.
void BM_PictureToXrgbSwscale(benchmark::State& state) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    const int index = int(state.range(0));
    const Picture p = DecodedPicture(index);
    const PlanarPicture planar(p);
    const std::unique_ptr<SwsToBgra> sws = planar.Converter(p);
    for (auto _ : state) {
        sws->Run();
        benchmark::ClobberMemory();
    }
    Label(state, index);
}
BENCHMARK(BM_PictureToXrgbSwscale)->Arg(0)->Arg(1);

// The platform frames' NV12 converter (full range) beside libswscale told the same range.
std::vector<uint8_t> Nv12Frame(int index) {
    const Size s = kSizes[index];
    std::vector<uint8_t> frame(size_t(s.width) * s.height * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + i / 640);
    return frame;
}

void BM_Nv12FrameToXrgb(benchmark::State& state) {
    const int index = int(state.range(0));
    const Size s = kSizes[index];
    const std::vector<uint8_t> frame = Nv12Frame(index);
    BASEIMAGE image{};
    BaseImageCreateXrgb8(s.width, s.height, &image);
    for (auto _ : state) {
        Nv12FrameToXrgb(frame.data(), s.width, s.height, &image);
        benchmark::ClobberMemory();
    }
    BaseImageRelease(&image);
    Label(state, index);
}
BENCHMARK(BM_Nv12FrameToXrgb)->Arg(0)->Arg(1);

void BM_Nv12FrameToXrgbSwscale(benchmark::State& state) {
    const int index = int(state.range(0));
    const Size s = kSizes[index];
    const std::vector<uint8_t> frame = Nv12Frame(index);
    const std::unique_ptr<SwsToBgra> sws = Nv12Converter(frame, s.width, s.height);
    for (auto _ : state) {
        sws->Run();
        benchmark::ClobberMemory();
    }
    Label(state, index);
}
BENCHMARK(BM_Nv12FrameToXrgbSwscale)->Arg(0)->Arg(1);

// BT.601 from a Y plane and an NV12 chroma plane, in exact arithmetic, each pixel with the
// chroma pair of its 2 x 2 block: the largest distance of each side's channels from it.
struct Reference {
    double ours = 0, peer = 0;
};
Reference FromExact(const uint8_t* y, int yPitch, const uint8_t* uv, int uvPitch, int width, int height, bool fullRange,
                    const std::vector<uint32_t>& ours, const std::vector<uint32_t>& peer) {
    const double ky = fullRange ? 1.0 : 255.0 / 219.0, kc = fullRange ? 1.0 : 255.0 / 224.0;
    const double yOffset = fullRange ? 0 : 16;
    Reference r;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const uint8_t* c = uv + intptr_t(j / 2) * uvPitch + (i / 2) * 2;
            const double l = ky * (y[intptr_t(j) * yPitch + i] - yOffset);
            const double u = kc * (c[0] - 128), v = kc * (c[1] - 128);
            const double exact[3] = {l + 1.772 * u, l - 0.344136 * u - 0.714136 * v, l + 1.402 * v};
            const size_t at = size_t(j) * width + i;
            for (int k = 0; k < 3; ++k) {
                const double e = std::min(255.0, std::max(0.0, exact[k]));
                r.ours = std::max(r.ours, std::abs(double(ours[at] >> (8 * k) & 0xFF) - e));
                r.peer = std::max(r.peer, std::abs(double(peer[at] >> (8 * k) & 0xFF) - e));
            }
        }
    return r;
}

// Ours truncates from 14 (studio range) or 15 (full range) fraction bits and so stays within
// about one level of the exact value; libswscale's SIMD converters keep fewer bits and stay
// within three. The sides may differ by three at most.
constexpr int kSidesApart = 3;
constexpr double kOursFromExact = 1.5, kPeerFromExact = 3.0;

BenchCheck::Outcome Compare(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& peer, const Reference& r) {
    char rule[200];
    std::snprintf(rule, sizeof rule,
                  "from exact BT.601: ours at most %.2f (%.1f allowed, truncated), libswscale at most %.2f (%.1f "
                  "allowed, fewer bits)",
                  r.ours, kOursFromExact, r.peer, kPeerFromExact);
    BenchCheck::Outcome o = BenchCheck::Rgb(ours.data(), peer.data(), ours.size(), kSidesApart, rule);
    o.same = o.same && r.ours <= kOursFromExact && r.peer <= kPeerFromExact;
    return o;
}

// The decoded first picture of each movie, ours beside libswscale.
TARQ_BENCH_CHECK(PictureConversionsAgree) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    std::string how;
    bool same = true;
    for (int index = 0; index < 2; ++index) {
        const Picture p = DecodedPicture(index);
        if (p.y.empty()) return {false, "no movie (is ffmpeg installed?)"};
        BASEIMAGE image{};
        BaseImageCreateXrgb8(p.yWidth, p.yHeight, &image);
        YuvPictureToXrgb(p.View(), &image);
        const std::vector<uint32_t> ours = ImagePixels(image);
        BaseImageRelease(&image);
        const PlanarPicture planar(p);
        const std::unique_ptr<SwsToBgra> sws = planar.Converter(p);
        sws->Run();
        const Reference r =
            FromExact(p.y.data(), p.yPitch, p.uv.data(), p.uvPitch, p.yWidth, p.yHeight, false, ours, sws->Pixels());
        const BenchCheck::Outcome o = Compare(ours, sws->Pixels(), r);
        same = same && o.same;
        how += (index ? "; " : "") + std::to_string(p.yWidth) + "x" + std::to_string(p.yHeight) + ": " + o.how;
    }
    return {same, how};
}

// The made-up NV12 frames, ours beside libswscale told full range.
TARQ_BENCH_CHECK(Nv12ConversionsAgree) {
    std::string how;
    bool same = true;
    for (int index = 0; index < 2; ++index) {
        const Size s = kSizes[index];
        const std::vector<uint8_t> frame = Nv12Frame(index);
        BASEIMAGE image{};
        BaseImageCreateXrgb8(s.width, s.height, &image);
        Nv12FrameToXrgb(frame.data(), s.width, s.height, &image);
        const std::vector<uint32_t> ours = ImagePixels(image);
        BaseImageRelease(&image);
        const uint8_t* uv = frame.data() + size_t(s.width) * s.height;
        const std::unique_ptr<SwsToBgra> sws = Nv12Converter(frame, s.width, s.height);
        sws->Run();
        const Reference r = FromExact(frame.data(), s.width, uv, s.width, s.width, s.height, true, ours, sws->Pixels());
        const BenchCheck::Outcome o = Compare(ours, sws->Pixels(), r);
        same = same && o.same;
        how += (index ? "; " : "") + std::to_string(s.width) + "x" + std::to_string(s.height) + ": " + o.how;
    }
    return {same, how};
}

}  // namespace

TARQ_BENCH_MAIN()
