#include "mxlib/graphics/graph_movie.h"

#include <cstring>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"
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
    int theora = 0;  // decoded by the Theora decoder, else a system movie
    int newFrame = 1;
    int32_t copied = 0;
    // What a hardware graph is offered before the image: a surface, or plane graphs.
    void* surface = nullptr;
    HANDLE_ID yGraph = -1, uvGraph = -1;
    // An update moves to a frame painted from this base and calls back, when set.
    int64_t nextFrameBase = -1;
    std::vector<std::string> calls;
};
FakeMovie* g_movie = nullptr;

// Pixel (x, y) of an 8 x 6 frame is base + (y * 8 + x) * 0x010203.
void FramePaintInto(BASEIMAGE& image, uint32_t base) {
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t v = base + uint32_t(y * 8 + x) * 0x010203u;
            std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * 4, &v, 4);
        }
}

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
            if (g_movie->nextFrameBase >= 0 && g_movie->callback) {
                FramePaintInto(g_movie->image, uint32_t(g_movie->nextFrameBase));
                g_movie->newFrame = 1;
                g_movie->callback(g_movie->handle, g_movie->graph);
            }
            return 0;
        };
        part.FrameCallbackSet = [](HANDLE_ID, MovieFrameCallback callback, HANDLE_ID graph) {
            g_movie->callback = callback;
            g_movie->graph = graph;
            return 0;
        };
        part.FrameGet = [](HANDLE_ID, int hardware, MOVIE_FRAME* f) {
            g_movie->calls.push_back("frame " + std::to_string(hardware));
            *f = MOVIE_FRAME{};
            f->yGraph = f->uvGraph = -1;
            f->kind = g_movie->kind;
            f->theora = g_movie->theora;
            f->newFrame = g_movie->newFrame;
            f->frameCopied = &g_movie->copied;
            if (hardware && g_movie->surface) {
                f->surfaceMovie = g_movie->surface;
            } else if (hardware && g_movie->yGraph != -1) {
                f->yGraph = g_movie->yGraph;
                f->uvGraph = g_movie->uvGraph;
            } else {
                f->image = &g_movie->image;
            }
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
    void FramePaint(uint32_t base) { FramePaintInto(movie.image, base); }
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
    // Controls the movie module lacks answer 0.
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

// A Theora movie's graph takes a frame only when the decode yields a new one. A system movie's
// graph takes its frame at every update: a paused one shows its frame again over whatever was
// drawn into the graph since.
TEST_F(GraphMovieTest, TheoraCopiesOnlyNewFramesOtherMoviesEveryUpdate) {
    const uint32_t first = (4u * 8 + 5) * 0x010203u;
    HANDLE_ID graph = -1;
    for (const int theora : {1, 0}) {
        SCOPED_TRACE(theora);
        movie.theora = theora;
        movie.newFrame = 1;
        movie.copied = 0;
        FramePaint(0);
        graph = OpenMovieGraph();
        ASSERT_NE(movie.callback, nullptr);
        movie.callback(movie.handle, graph);
        EXPECT_EQ(movie.copied, 1);
        EXPECT_EQ(GraphPixel(graph, 5, 4), first);
        // The same frame again, the image changed meanwhile.
        FramePaint(0x400000);
        movie.newFrame = 0;
        movie.callback(movie.handle, graph);
        EXPECT_EQ(GraphPixel(graph, 5, 4), theora ? first : 0x400000u + first);
        // A new frame is copied either way.
        FramePaint(0x200000);
        movie.newFrame = 1;
        movie.callback(movie.handle, graph);
        EXPECT_EQ(GraphPixel(graph, 5, 4), 0x200000u + first);
    }
    // A bad graph handle is ignored.
    movie.callback(movie.handle, graph + 1);
}

// A hardware back end of no device: texture uploads into a graph are counted, the YUV filter's
// passes and the surface copies recorded (each answering `result`).
struct FakeHardware {
    int uploads = 0;
    MX_RECT lastUpload{};
    std::vector<std::string> passes;
    int result = 0;
};
FakeHardware* g_hardware = nullptr;

class GraphMovieHardwareTest : public GraphMovieTest {
protected:
    void SetUp() override {
        GraphMovieTest::SetUp();
        g_hardware = &hardware;
        backend.GraphOrigTextureCreate = [](GRAPH_ORIG*, void*) { return 0; };
        backend.GraphOrigTextureRelease = [](GRAPH_ORIG*) { return 0; };
        backend.ImageToGraphBlt = [](const MX_RECT* source, int, int, int, const BASEIMAGE*, const BASEIMAGE*, int, int,
                                     int, void*) {
            ++g_hardware->uploads;
            g_hardware->lastUpload = *source;
            return 0;
        };
        backend.MovieFrameToGraphCopy = [](void* movie, GRAPH_RECORD* graph) {
            g_hardware->passes.push_back("surface " + std::to_string(movie == g_movie->surface) + " " +
                                         std::to_string(graph == GraphRecordGet(g_movie->graph, 0)));
            return g_hardware->result;
        };
        filters.YuvToRgb = [](GRAPH_FILTER_INFO* info, HANDLE_ID uvGraph) {
            g_hardware->passes.push_back(
                "yuv " + std::to_string(info->kind) + " " + std::to_string(info->passSource == g_movie->yGraph) +
                std::to_string(uvGraph == g_movie->uvGraph) + std::to_string(info->passTarget == g_movie->graph));
            return g_hardware->result;
        };
        GfxBackendSet(kGraphicsApiD3D11, &backend);
        GfxFilterBackendSet(kGraphicsApiD3D11, &filters);
        GraphicsApiType = kGraphicsApiD3D11;
        GraphicsStateGet().hardwareActive = 1;
        GraphicsStateGet().maxTextureSize = 64;
    }
    void TearDown() override {
        GraphDeleteAll();
        GraphicsStateGet().hardwareActive = 0;
        GraphicsStateGet().shadersUsable = 0;
        GraphicsApiType = kGraphicsApiSoftware;
        GfxFilterBackendSet(kGraphicsApiD3D11, nullptr);
        GfxBackendSet(kGraphicsApiD3D11, nullptr);
        g_hardware = nullptr;
        GraphMovieTest::TearDown();
    }

    FakeHardware hardware;
    GFX_BACKEND backend;
    GFX_FILTER_BACKEND filters;
};

// Without shaders the RGB image goes into the graph's textures at every update, a new frame or
// not (after a lost device a paused movie shows its frame again), and the frame-copied flag
// stays down.
TEST_F(GraphMovieHardwareTest, WithoutShadersEveryUpdateUploadsTheFrame) {
    const HANDLE_ID graph = OpenMovieGraph();
    ASSERT_GE(graph, 0);
    EXPECT_EQ(GraphRecordGet(graph, 0)->orig->desc[kDescHardware], 1);
    EXPECT_EQ(GraphRecordGet(graph, 0)->orig->desc[kDescDrawable], 0);
    // The load filled the new graph with transparent black, through an image.
    const int filled = hardware.uploads;
    EXPECT_EQ(filled, 1);
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.uploads, filled + 1);
    EXPECT_EQ(hardware.lastUpload.right * 100 + hardware.lastUpload.bottom, 806);
    EXPECT_EQ(movie.copied, 0);
    EXPECT_EQ(movie.calls.back(), "frame 1");
    movie.newFrame = 0;
    movie.callback(movie.handle, graph);
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.uploads, filled + 3);
    EXPECT_EQ(hardware.lastUpload.right * 100 + hardware.lastUpload.bottom, 806);
    movie.newFrame = 1;
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.uploads, filled + 4);
    EXPECT_EQ(movie.copied, 0);
    EXPECT_TRUE(hardware.passes.empty());
}

// With shaders a Theora movie's plane graphs go through the YUV filter with a chroma graph into
// the graph, which the open made drawable; a failed pass leaves the frame to the RGB image.
TEST_F(GraphMovieHardwareTest, WithShadersPlanesGoThroughTheYuvFilter) {
    GraphicsStateGet().shadersUsable = 1;
    movie.theora = 1;
    const HANDLE_ID graph = OpenMovieGraph();
    ASSERT_GE(graph, 0);
    EXPECT_EQ(GraphRecordGet(graph, 0)->orig->desc[kDescDrawable], 1);
    movie.yGraph = GraphCreateBlank(8, 6, 0);
    movie.uvGraph = GraphCreateBlank(4, 3, 0);
    ASSERT_GE(movie.uvGraph, 0);
    const int before = hardware.uploads;
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.passes, std::vector<std::string>{"yuv 14 111"});
    EXPECT_EQ(movie.copied, 1);
    // No new frame: no pass.
    movie.newFrame = 0;
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.passes.size(), 1u);
    EXPECT_EQ(hardware.uploads, before);

    hardware.result = -1;
    movie.newFrame = 1;
    movie.calls.clear();
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.passes.size(), 2u);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"frame 1", "frame 0"}));
    EXPECT_EQ(hardware.uploads, before + 1);
}

// A Theora decoder that holds its frame in a platform surface has the back end copy it.
TEST_F(GraphMovieHardwareTest, SurfacesAreCopiedByTheBackEnd) {
    GraphicsStateGet().shadersUsable = 1;
    movie.theora = 1;
    const HANDLE_ID graph = OpenMovieGraph();
    int surface = 0;
    movie.surface = &surface;
    movie.yGraph = GraphCreateBlank(8, 6, 0);
    movie.uvGraph = GraphCreateBlank(4, 3, 0);
    const int before = hardware.uploads;
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.passes, std::vector<std::string>{"surface 1 1"});
    EXPECT_EQ(movie.copied, 1);
    movie.newFrame = 0;
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.passes.size(), 1u);
    // A failed copy leaves the flag down, so the next update copies again.
    movie.copied = 0;
    hardware.result = -1;
    movie.callback(movie.handle, graph);
    movie.callback(movie.handle, graph);
    EXPECT_EQ(hardware.passes.size(), 3u);
    EXPECT_EQ(movie.copied, 0);
    EXPECT_EQ(hardware.uploads, before);
}

// A filter or blend reading a movie graph first brings the movie to the frame due now.
TEST_F(GraphMovieTest, FiltersReadTheFrameDueNow) {
    const HANDLE_ID graph = OpenMovieGraph();
    const HANDLE_ID out = GraphCreateBlank(8, 6, 0);
    ASSERT_GE(out, 0);
    movie.callback(movie.handle, graph);
    const uint32_t first = (4u * 8 + 5) * 0x010203u;
    ASSERT_EQ(GraphPixel(graph, 5, 4), first);
    movie.nextFrameBase = 0x400000;
    movie.calls.clear();
    ASSERT_EQ(GraphFilterToGraph(graph, out, kFilterInvert), 0);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"update 0", "frame 0"}));
    EXPECT_EQ(GraphPixel(out, 5, 4), ~(0x400000u + first) & 0xFFFFFF);
    // The blend graph of a blend too.
    movie.nextFrameBase = 0x200000;
    ASSERT_EQ(GraphBlendApply(out, graph, 255, kBlendNormal), 0);
    EXPECT_EQ(GraphPixel(out, 5, 4), 0x200000u + first);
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
