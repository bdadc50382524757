#include "mxlib/graphics/graph_movie.h"

#include <cstring>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/movie/movie_part.h"

namespace MxLib {
namespace {

// A movie part of one 8 x 6 movie whose frame the test sets.
struct FakeMovie {
    HANDLE_ID handle = HandleMake(kHandleTypeMovie, 3, 5);
    MovieFrameCallback callback = nullptr;
    HANDLE_ID graph = -1;
    BASEIMAGE image{};
    int kind = 0;
    int newFrame = 1;
    int32_t copied = 0;
    std::vector<std::string> calls;
};
FakeMovie* g_movie = nullptr;

class GraphMovieTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        Start(64, 48, 32);
        g_movie = &movie;
        ASSERT_EQ(BaseImageCreateXrgb8(8, 6, &movie.image), 0);
        FramePaint(0);
        part.Open = [](HANDLE_ID, const char16_t*, const void*, int, int option, void*, int* w, int* h) {
            g_movie->calls.push_back("open " + std::to_string(option));
            *w = 8;
            *h = 6;
            return g_movie->handle;
        };
        part.Play = [](HANDLE_ID m, int type, int flag) {
            g_movie->calls.push_back("play " + std::to_string(type) + " " + std::to_string(flag));
            return m == g_movie->handle ? 7 : -1;
        };
        part.VolumeSet = [](int volume, HANDLE_ID) {
            g_movie->calls.push_back("volume " + std::to_string(volume));
            return 0;
        };
        part.FrameTimeGet = [](HANDLE_ID) { return int64_t(1) << 40; };
        part.Update = [](HANDLE_ID, int flag) {
            g_movie->calls.push_back("update " + std::to_string(flag));
            return 0;
        };
        part.FrameCallbackSet = [](HANDLE_ID, MovieFrameCallback callback, HANDLE_ID graph) {
            g_movie->callback = callback;
            g_movie->graph = graph;
            return 0;
        };
        part.FrameGet = [](HANDLE_ID, MOVIE_FRAME* f) {
            f->image = &g_movie->image;
            f->kind = g_movie->kind;
            f->newFrame = g_movie->newFrame;
            f->frameCopied = &g_movie->copied;
            return 0;
        };
        MoviePartSet(&part);
    }
    void TearDown() override {
        MoviePartSet(nullptr);
        BaseImageRelease(&movie.image);
        g_movie = nullptr;
        GfxTest::GraphicsFixture::TearDown();
    }
    void FramePaint(uint32_t base) {
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t v = base + uint32_t(y * 8 + x) * 0x010203u;
                std::memcpy(static_cast<uint8_t*>(movie.image.pixels) + y * movie.image.pitch + x * 4, &v, 4);
            }
    }
    HANDLE_ID OpenMovieGraph() {
        static const char kNotAnImage[] = "this is no image file at all";
        return GraphCreateFromFileImage(kNotAnImage, int(sizeof kNotAnImage), nullptr, 0, 1, 0);
    }
    static uint32_t GraphPixel(HANDLE_ID graph, int x, int y) {
        return Pixel(GraphRecordGet(graph, 0)->image, x, y) & 0xFFFFFF;
    }

    FakeMovie movie;
    MOVIE_PART part;
};

TEST_F(GraphMovieTest, OpenSetsUpAGraphOfTheFrameSizeAndForwardsControls) {
    const HANDLE_ID graph = OpenMovieGraph();
    ASSERT_GE(graph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(GraphSizeGet(graph, &w, &h), 0);
    EXPECT_EQ(w * 100 + h, 806);
    EXPECT_EQ(GraphRecordGet(graph, 0)->orig->movie, movie.handle);
    EXPECT_EQ(movie.graph, graph);
    EXPECT_EQ(GraphPixel(graph, 3, 3), 0u);

    EXPECT_EQ(GraphMoviePlay(graph, 2, 1), 7);
    EXPECT_EQ(GraphMovieVolumeSet(180, graph), 0);
    EXPECT_EQ(GraphMovieFrameTimeGet(graph), int64_t(1) << 40);
    // Controls the part lacks answer 0.
    EXPECT_EQ(GraphMovieSeek(graph, 100), 0);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"open 0", "play 2 1", "volume 180"}));

    // A still-image graph and a bad handle.
    const HANDLE_ID still = GraphCreateBlank(4, 4, 0);
    EXPECT_EQ(GraphMoviePlay(still, 2, 1), 0);
    EXPECT_EQ(GraphMoviePlayStateGet(still), 0);
    EXPECT_EQ(GraphMoviePlay(-1, 2, 1), -1);
    EXPECT_EQ(GraphMovieFrameTimeGet(still + 99), -1);
    EXPECT_EQ(movie.calls.size(), 3u);
}

TEST_F(GraphMovieTest, OnlyNewFramesAreCopied) {
    const HANDLE_ID graph = OpenMovieGraph();
    ASSERT_NE(movie.callback, nullptr);
    movie.callback(movie.handle, graph);
    EXPECT_EQ(movie.copied, 1);
    EXPECT_EQ(GraphPixel(graph, 5, 4), (4u * 8 + 5) * 0x010203u);
    // The same frame again: the graph is not written.
    FramePaint(0x400000);
    movie.newFrame = 0;
    movie.callback(movie.handle, graph);
    EXPECT_EQ(GraphPixel(graph, 5, 4), (4u * 8 + 5) * 0x010203u);
    // A new frame is.
    movie.newFrame = 1;
    movie.callback(movie.handle, graph);
    EXPECT_EQ(GraphPixel(graph, 5, 4), 0x400000u + (4u * 8 + 5) * 0x010203u);
    // A bad graph handle is ignored.
    movie.callback(movie.handle, graph + 1);
}

// Under a hardware back end each new frame goes into the graph's textures once; updates that
// decode no new frame upload nothing.
TEST_F(GraphMovieTest, HardwareGraphsTakeOnlyNewFrames) {
    static int uploads;
    uploads = 0;
    GFX_BACKEND backend;
    backend.GraphOrigTextureCreate = [](GRAPH_ORIG*, void*) { return 0; };
    backend.GraphOrigTextureRelease = [](GRAPH_ORIG*) { return 0; };
    backend.ImageToGraphBlt = [](const MX_RECT* source, int, int, int, const BASEIMAGE*, const BASEIMAGE*, int, int,
                                 int, void*) {
        EXPECT_EQ(source->right * 100 + source->bottom, 806);
        ++uploads;
        return 0;
    };
    // The back end stays installed until the test's end, however it ends.
    struct BackEndInstalled {
        explicit BackEndInstalled(const GFX_BACKEND* backend) {
            GfxBackendSet(kGraphicsApiD3D11, backend);
            GraphicsApiType = kGraphicsApiD3D11;
            GraphicsStateGet().hardwareActive = 1;
            GraphicsStateGet().maxTextureSize = 64;
        }
        ~BackEndInstalled() {
            GraphDeleteAll();
            GraphicsStateGet().hardwareActive = 0;
            GraphicsApiType = kGraphicsApiSoftware;
            GfxBackendSet(kGraphicsApiD3D11, nullptr);
        }
    } installed(&backend);

    const HANDLE_ID graph = OpenMovieGraph();
    ASSERT_GE(graph, 0);
    EXPECT_EQ(GraphRecordGet(graph, 0)->orig->desc[kDescHardware], 1);
    // The load filled the new graph with transparent black, through an image.
    const int filled = uploads;
    EXPECT_EQ(filled, 1);
    movie.callback(movie.handle, graph);
    EXPECT_EQ(uploads, filled + 1);
    EXPECT_EQ(movie.copied, 1);
    movie.newFrame = 0;
    movie.callback(movie.handle, graph);
    movie.callback(movie.handle, graph);
    EXPECT_EQ(uploads, filled + 1);
    movie.newFrame = 1;
    movie.callback(movie.handle, graph);
    EXPECT_EQ(uploads, filled + 2);
}

TEST_F(GraphMovieTest, FramesOfAnotherFormatAreConverted) {
    const HANDLE_ID graph = OpenMovieGraph();
    BaseImageRelease(&movie.image);
    ASSERT_EQ(BaseImageCreateRgb8(8, 6, &movie.image), 0);
    auto* p = static_cast<uint8_t*>(movie.image.pixels);
    p[2 * movie.image.pitch + 3 * 3 + 0] = 0x11;  // blue
    p[2 * movie.image.pitch + 3 * 3 + 1] = 0x22;
    p[2 * movie.image.pitch + 3 * 3 + 2] = 0x33;  // red
    movie.callback(movie.handle, graph);
    EXPECT_EQ(GraphPixel(graph, 3, 2), 0x332211u);
}

TEST_F(GraphMovieTest, ShaderTextureMoviesAreUpdatedAndFailuresAreReported) {
    const HANDLE_ID graph = OpenMovieGraph();
    ASSERT_EQ(ShaderTextureBind(5, graph), 0);
    ASSERT_EQ(ShaderTextureBind(6, GraphCreateBlank(4, 4, 0)), 0);
    ASSERT_EQ(ShaderTextureMoviesUpdate(), 0);
    EXPECT_EQ(movie.calls.back(), "update 0");
    EXPECT_EQ(movie.calls.size(), 2u);
    ShaderTextureBind(5, -1);
    // Without a movie part a file that is no image does not load.
    MoviePartSet(nullptr);
    EXPECT_EQ(OpenMovieGraph(), -1);
}

}  // namespace
}  // namespace MxLib
