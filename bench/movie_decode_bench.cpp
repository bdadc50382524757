// Theora movies of 640 x 480 and 1280 x 720 (made by ffmpeg once per run): decoding and
// converting each frame as a playing movie does, and the conversions alone beside
// libswscale converting the same planes (studio range for decoded pictures, full range for
// the platform frames' NV12 converter).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// libswscale from the same Y and interleaved UV planes (NV12, studio range) to BGRA.
void BM_PictureToXrgbSwscale(benchmark::State& state) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    const int index = int(state.range(0));
    const Picture p = DecodedPicture(index);
    SwsContext* sws = sws_getContext(p.yWidth, p.yHeight, AV_PIX_FMT_NV12, p.yWidth, p.yHeight, AV_PIX_FMT_BGRA,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(size_t(p.yWidth) * p.yHeight * 4);
    const uint8_t* source[4] = {p.y.data(), p.uv.data(), nullptr, nullptr};
    const int sourcePitch[4] = {p.yPitch, p.uvPitch, 0, 0};
    uint8_t* target[4] = {out.data(), nullptr, nullptr, nullptr};
    const int targetPitch[4] = {p.yWidth * 4, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(sws, source, sourcePitch, 0, p.yHeight, target, targetPitch);
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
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
    SwsContext* sws = sws_getContext(s.width, s.height, AV_PIX_FMT_NV12, s.width, s.height, AV_PIX_FMT_BGRA, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> out(size_t(s.width) * s.height * 4);
    const uint8_t* source[4] = {frame.data(), frame.data() + size_t(s.width) * s.height, nullptr, nullptr};
    const int sourcePitch[4] = {s.width, s.width, 0, 0};
    uint8_t* target[4] = {out.data(), nullptr, nullptr, nullptr};
    const int targetPitch[4] = {s.width * 4, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(sws, source, sourcePitch, 0, s.height, target, targetPitch);
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    Label(state, index);
}
BENCHMARK(BM_Nv12FrameToXrgbSwscale)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
