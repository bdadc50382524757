// Hardware images cut into texture pieces, the draw pieces of graphs over them, and the pieces'
// platform areas handed to the back end.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/movie/movie_part.h"

namespace {

using namespace MxLib;

struct PieceRect {
    int x, y, usedWidth, usedHeight, textureWidth, textureHeight;
    bool operator==(const PieceRect&) const = default;
};

std::vector<PieceRect> Plan(int width, int height, int drawable, int square, const TEXTURE_SIZE_CAPS& caps) {
    GRAPH_ORIG_PIECE pieces[kGraphOrigPieceMax];
    const int count = GraphOrigPiecesPlan(width, height, 0, 0, drawable, 0, square, caps, pieces);
    std::vector<PieceRect> out;
    for (int i = 0; i < count; ++i)
        out.push_back({pieces[i].x, pieces[i].y, pieces[i].usedWidth, pieces[i].usedHeight, pieces[i].textureWidth,
                       pieces[i].textureHeight});
    return out;
}

TEST(GraphOrigPieces, ImagesAreCutAsTheDeviceNeeds) {
    const TEXTURE_SIZE_CAPS pow2{4096, 1, 0, 640}, free{4096, 0, 0, 640};
    struct Case {
        int width, height, drawable, square;
        TEXTURE_SIZE_CAPS caps;
        std::vector<PieceRect> pieces;
    };
    const Case cases[] = {
        {640, 480, 0, 0, pow2, {{0, 0, 640, 480, 1024, 512}}},
        {640, 480, 0, 0, free, {{0, 0, 640, 480, 640, 480}}},
        {5000, 100, 0, 0, pow2, {{0, 0, 4096, 100, 4096, 128}, {4096, 0, 904, 100, 1024, 128}}},
        {1024,
         256,
         0,
         1,
         pow2,
         {{0, 0, 256, 256, 256, 256},
          {256, 0, 256, 256, 256, 256},
          {512, 0, 256, 256, 256, 256},
          {768, 0, 256, 256, 256, 256}}},
        // 128 x 512 becomes four squares down; the last lies wholly below the image and carries none of it.
        {100,
         300,
         0,
         1,
         pow2,
         {{0, 0, 100, 128, 128, 128},
          {0, 128, 100, 128, 128, 128},
          {0, 256, 100, 44, 128, 128},
          {0, 384, 100, 0, 128, 128}}},
        // A draw target must be one texture.
        {5000, 100, 1, 0, pow2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Plan(c.width, c.height, c.drawable, c.square, c.caps), c.pieces) << c.width << "x" << c.height;
    // A single-texture image is one piece of its own size whatever the device.
    GRAPH_ORIG_PIECE one[1];
    ASSERT_EQ(GraphOrigPiecesPlan(300, 7, 0, 0, 0, 1, 0, pow2, one), 1);
    EXPECT_EQ(one[0].textureWidth * 1000 + one[0].textureHeight, 300007);
}

// A GRAPH_ORIG over the planned pieces of an image, as set-up makes it.
struct TestOrig {
    GRAPH_ORIG orig{};
    GRAPH_ORIG_PIECE pieces[kGraphOrigPieceMax];
    TestOrig(int width, int height, const TEXTURE_SIZE_CAPS& caps) {
        orig.pieceCount = GraphOrigPiecesPlan(width, height, 0, 0, 0, 0, 0, caps, pieces);
        orig.pieces = pieces;
    }
};

TEST(GraphDrawPieces, RectanglesOverPiecesAndTheirTextureCoordinates) {
    const TestOrig wide(5000, 100, {4096, 1, 0, 640});
    GRAPH_DRAW_PIECE d[4];
    // Across the cut: the end of the first texture, then the start of the second.
    ASSERT_EQ(GraphDrawPiecesFill(&wide.orig, 0, 4000, 10, 200, 50, 4000, 10, 200, 50, d, 4), 2);
    EXPECT_EQ(d[0].destX * 10000 + d[0].sourceX, 4000);
    EXPECT_EQ(d[0].width, 96);
    EXPECT_EQ(d[1].destX * 10000 + d[1].sourceX, 960000);
    EXPECT_EQ(d[1].width, 104);
    EXPECT_EQ(d[0].sourceY, 10);
    EXPECT_EQ(d[0].origPiece, &wide.pieces[0]);
    EXPECT_EQ(d[1].origPiece, &wide.pieces[1]);
    EXPECT_FLOAT_EQ(d[0].vertices[0].u, 4000.0f / 4096.0f);
    EXPECT_FLOAT_EQ(d[0].vertices[3].u, 1.0f);
    EXPECT_FLOAT_EQ(d[1].vertices[1].x, 200.0f);
    EXPECT_FLOAT_EQ(d[1].vertices[3].u, 104.0f / 1024.0f);
    EXPECT_FLOAT_EQ(d[1].vertices[3].v, 60.0f / 128.0f);
    // Counting only, and a rectangle that misses every piece.
    EXPECT_EQ(GraphDrawPiecesFill(&wide.orig, 0, 0, 0, 5000, 100, 0, 0, 5000, 100, nullptr, 0), 2);
    EXPECT_EQ(GraphDrawPiecesFill(&wide.orig, 0, 0, 100, 10, 10, 0, 100, 10, 10, d, 4), 0);

    // Fractional rectangles: the int width covers the texels the float span touches.
    ASSERT_EQ(GraphDrawPiecesFill(&wide.orig, 1, 0, 0, 0, 0, 4000.5f, 0.0f, 10.25f, 20.0f, d, 4), 1);
    EXPECT_EQ(d[0].sourceX, 4000);
    EXPECT_FLOAT_EQ(d[0].sourceXF, 4000.5f);
    EXPECT_EQ(d[0].width, 11);
    EXPECT_FLOAT_EQ(d[0].widthF, 10.25f);
    ASSERT_EQ(GraphDrawPiecesFill(&wide.orig, 1, 0, 0, 0, 0, 4090.0f, 0.0f, 10.0f, 20.0f, d, 4), 2);
    EXPECT_FLOAT_EQ(d[0].widthF, 6.0f);
    EXPECT_FLOAT_EQ(d[1].destXF, 6.0f);
    EXPECT_FLOAT_EQ(d[1].widthF, 4.0f);

    // The corner marks: on or above the line from the bottom-left to the top-right corner.
    const TestOrig square(10, 10, {4096, 0, 0, 640});
    ASSERT_EQ(GraphDrawPiecesFill(&square.orig, 0, 0, 0, 10, 10, 0, 0, 10, 10, d, 4), 1);
    EXPECT_EQ(d[0].cornerAbove[0] * 1000 + d[0].cornerAbove[1] * 100 + d[0].cornerAbove[2] * 10 + d[0].cornerAbove[3],
              1110);
    EXPECT_FLOAT_EQ(d[0].vertices[3].u, 1.0f);
}

std::vector<GRAPH_ORIG*> g_created, g_released;

// Under a hardware back end a graph's image lives in the back end's textures: set-up hands the
// pieces to the back end and deletion takes them back, once per image.
class GraphPiecesTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        Start(64, 48, 32);
        backend.GraphOrigTextureCreate = [](GRAPH_ORIG* orig, void*) {
            g_created.push_back(orig);
            for (int i = 0; i < orig->pieceCount; ++i) static_cast<int*>(orig->pieces[i].platform)[0] = i + 1;
            return 0;
        };
        backend.GraphOrigTextureRelease = [](GRAPH_ORIG* orig) {
            g_released.push_back(orig);
            return 0;
        };
        GfxBackendSet(kGraphicsApiD3D11, &backend);
        GraphicsApiType = kGraphicsApiD3D11;
        GRAPHICS_STATE& g = GraphicsStateGet();
        saved = g;
        g.hardwareActive = 1;
        g.maxTextureSize = 64;
        g.powerOfTwoRequired = 1;
        g_created.clear();
        g_released.clear();
    }
    void TearDown() override {
        GraphDeleteAll();
        GraphicsStateGet() = saved;
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D11, nullptr);
        GfxTest::GraphicsFixture::TearDown();
    }
    GFX_BACKEND backend;
    GRAPHICS_STATE saved;
};

TEST_F(GraphPiecesTest, SetUpHandsThePiecesToTheBackEndAndDeletionTakesThemBack) {
    // 200 x 100 on 64-texel textures: widths 64, 64, 64, 8 and heights 64, 32, 4.
    const HANDLE_ID base = GraphCreateBlank(200, 100, 1);
    ASSERT_GT(base, 0);
    ASSERT_EQ(g_created.size(), 1u);
    GRAPH_ORIG* orig = g_created[0];
    ASSERT_EQ(orig->pieceCount, 12);
    EXPECT_EQ(orig->desc[kDescHardware], 1);
    EXPECT_EQ(orig->mipLevels, 1);
    std::set<void*> areas;
    for (int i = 0; i < orig->pieceCount; ++i) {
        const GRAPH_ORIG_PIECE& p = orig->pieces[i];
        EXPECT_EQ(static_cast<int*>(p.platform)[0], i + 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.platform) % 16, 0u);
        areas.insert(p.platform);
    }
    EXPECT_EQ(areas.size(), 12u);
    EXPECT_EQ(orig->pieces[11].x * 1000 + orig->pieces[11].y, 192096);

    // Twelve draw pieces do not fit the record's four: it grows, and each piece is in place.
    const GRAPH_RECORD* r = GraphRecordGet(base, 0);
    ASSERT_EQ(r->drawPieceCount, 12);
    const GRAPH_DRAW_PIECE* d = GraphDrawPiecesGet(r);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(d[i].origPiece, &orig->pieces[i]);
        EXPECT_EQ(d[i].destX, orig->pieces[i].x);
        EXPECT_EQ(d[i].width, orig->pieces[i].usedWidth);
    }
    // A cell inside one texture has one piece; the image lives while one graph shows it.
    const HANDLE_ID cell = GraphDerive(70, 10, 20, 20, base);
    ASSERT_GT(cell, 0);
    const GRAPH_RECORD* c = GraphRecordGet(cell, 0);
    ASSERT_EQ(c->drawPieceCount, 1);
    EXPECT_EQ(GraphDrawPiecesGet(c)[0].origPiece, &orig->pieces[1]);
    EXPECT_EQ(GraphDrawPiecesGet(c)[0].sourceX, 6);
    EXPECT_EQ(GraphDelete(base), 0);
    EXPECT_TRUE(g_released.empty());
    EXPECT_EQ(GraphDelete(cell), 0);
    EXPECT_EQ(g_released, g_created);

    // A back end that cannot make the textures fails the creation.
    backend.GraphOrigTextureCreate = [](GRAPH_ORIG*, void*) { return -1; };
    const int count = GraphCountGet();
    EXPECT_EQ(GraphCreateBlank(16, 16, 1), -1);
    EXPECT_EQ(GraphCountGet(), count);
}

// The texture size is the first piece's as the image was cut, which the device's sizes alone do
// not give: a device that needs square textures cuts a 100 x 30 image into 32 x 32 squares.
TEST_F(GraphPiecesTest, TextureSizeIsTheFirstPiecesSize) {
    struct Case {
        int square, width, height, textureWidth, textureHeight;
    };
    const Case cases[] = {{0, 200, 100, 64, 64}, {0, 100, 30, 64, 32}, {1, 100, 30, 32, 32}, {1, 20, 10, 16, 16}};
    for (const Case& c : cases) {
        GraphicsStateGet().squareRequired = c.square;
        const HANDLE_ID graph = GraphCreateBlank(c.width, c.height, 1);
        ASSERT_GT(graph, 0);
        int w = 0, h = 0;
        EXPECT_EQ(GraphTextureSizeGet(graph, &w, &h), 0);
        EXPECT_EQ(w * 1000 + h, c.textureWidth * 1000 + c.textureHeight)
            << c.width << "x" << c.height << (c.square ? " square" : "");
        EXPECT_EQ(GraphDelete(graph), 0);
    }
}

// A hardware graph is filled by the back end; where its textures are no render targets (the
// back end answers 2) or the back end has no fill, through an image of the colour.
TEST_F(GraphPiecesTest, HardwareFillGoesToTheBackEndOrThroughAnImage) {
    static std::vector<std::string> calls;
    static int fillResult;
    calls.clear();
    backend.ImageToGraphBlt = [](const MX_RECT* source, int, int, int, const BASEIMAGE* image, const BASEIMAGE*, int,
                                 int, int, void*) {
        char text[64];
        std::snprintf(text, sizeof text, "image %dx%d %08X", source->right - source->left, source->bottom - source->top,
                      unsigned(BaseImagePixelRgbGet(image, 2, 1)));
        calls.push_back(text);
        return 0;
    };
    const HANDLE_ID graph = GraphCreateBlank(20, 10, 1);
    ASSERT_GT(graph, 0);
    calls.clear();
    // No fill of the back end's own: the image path, with the colour clamped.
    EXPECT_EQ(GraphFill(graph, 300, 0x20, -5, 255, nullptr), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"image 20x10 FFFF2000"});

    backend.GraphFill = [](GRAPH_RECORD*, int r, int g, int b, int a) {
        calls.push_back("fill " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " +
                        std::to_string(a));
        return fillResult;
    };
    for (const int result : {0, -1, 2}) {
        calls.clear();
        fillResult = result;
        EXPECT_EQ(GraphFill(graph, 1, 2, 3, 4, nullptr), result == 2 ? 0 : result);
        std::vector<std::string> expected{"fill 1 2 3 4"};
        if (result == 2) expected.push_back("image 20x10 04010203");
        EXPECT_EQ(calls, expected) << result;
    }
}

// The default restore refills a block-compressed image once, whole, for all the graphs that
// show it; other images graph by graph, each its own rectangle.
TEST_F(GraphPiecesTest, RestoreOfABlockCompressedImageRefillsItOnceWhole) {
    static std::vector<std::string> calls;
    backend.ImageToGraphBlt = [](const MX_RECT* source, int x, int y, int, const BASEIMAGE*, const BASEIMAGE*, int blend,
                                 int trans, int wholeOrig, void*) {
        char text[96];
        std::snprintf(text, sizeof text, "%d,%d %dx%d to %d,%d blend %d trans %d whole %d", source->left, source->top,
                      source->right - source->left, source->bottom - source->top, x, y, blend, trans, wholeOrig);
        calls.push_back(text);
        return 0;
    };
    BASEIMAGE image{};
    ASSERT_EQ(BaseImageCreateXrgb8(16, 8, &image), 0);
    const HANDLE_ID whole = GraphCreateBlank(16, 8, 1);
    ASSERT_GT(whole, 0);
    ASSERT_EQ(BitmapOrImageToGraphBlt(&image, nullptr, 0, 0, whole), 0);
    const HANDLE_ID cell = GraphDerive(8, 0, 8, 8, whole);
    ASSERT_GT(cell, 0);
    ASSERT_EQ(GraphSourceShare(cell, whole, nullptr), 0);
    GraphRecordGet(cell, 0)->sourceX = 8;
    for (const int32_t format : {13, 0}) {
        GraphRecordGet(whole, 0)->orig->formatIndex = format;
        calls.clear();
        GraphRestoreDefault();
        const std::vector<std::string> compressed{"0,0 16x8 to 0,0 blend 0 trans 0 whole 1"};
        const std::vector<std::string> plain{"0,0 16x8 to 0,0 blend 0 trans 1 whole 0",
                                             "8,0 8x8 to 0,0 blend 0 trans 1 whole 0"};
        EXPECT_EQ(calls, format == 13 ? compressed : plain) << format;
    }
    EXPECT_EQ(GraphDelete(cell), 0);
    EXPECT_EQ(GraphDelete(whole), 0);
    BaseImageRelease(&image);
}

// A DXT1 cube map of 9 x 9 pixels with three levels (9, 4, 2): each face holds 9 + 1 + 1 blocks,
// 88 bytes, as the DDS reader lays it out. A device that cannot take the blocks gets each face
// expanded from its own bytes, as that face expanded alone; the last face's bytes end the block.
TEST_F(GraphPiecesTest, ExpandedCubeMapFacesFollowTheStoredLevels) {
    constexpr int kFaceBytes = 88;
    std::vector<uint8_t> blocks(6 * kFaceBytes);
    uint32_t seed = 12345;
    for (uint8_t& b : blocks) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    BASEIMAGE cube{};
    cube.colorFormat.formatType = 1;
    cube.width = cube.height = 9;
    cube.mipMapCount = 3;
    cube.cubeFaces = 6;
    cube.pixels = blocks.data();

    static std::vector<std::vector<uint8_t>> faces;
    static int seenWidth, seenHeight;
    faces.clear();
    backend.CompressedImageConvertCheck = [](GRAPH_ORIG*, int kind, int* convert, int, int* alphaConvert) {
        *convert = kind != 0;
        *alphaConvert = 0;
        return 0;
    };
    backend.ImageToGraphBlt = [](const MX_RECT*, int, int, int, const BASEIMAGE* image, const BASEIMAGE*, int, int, int,
                                 void*) {
        // The back ends find face f's rows f whole faces on: pitch x height bytes each.
        seenWidth = image->width;
        seenHeight = image->height;
        const size_t faceBytes = size_t(image->pitch) * size_t(image->height);
        const auto* p = static_cast<const uint8_t*>(image->pixels);
        for (int f = 0; f < 6; ++f) faces.emplace_back(p + f * faceBytes, p + (f + 1) * faceBytes);
        return 0;
    };
    const HANDLE_ID graph = GraphCreateBlank(9, 9, 0);
    ASSERT_GT(graph, 0);
    GraphRecordGet(graph, 0)->orig->desc[kDescCube] = 1;
    ASSERT_EQ(ImageToGraphBltAt(&cube, nullptr, 0, 0, graph, 0, nullptr), 0);
    ASSERT_EQ(faces.size(), 6u);
    EXPECT_EQ(seenWidth * 100 + seenHeight, 1212);
    for (int f = 0; f < 6; ++f) {
        std::vector<uint8_t> own(blocks.begin() + f * kFaceBytes, blocks.begin() + (f + 1) * kFaceBytes);
        BASEIMAGE alone = cube;
        alone.cubeFaces = 0;
        alone.pixels = own.data();
        ASSERT_EQ(BaseImageDxtDecompress(&alone, 0), 0);
        const auto* p = static_cast<const uint8_t*>(alone.pixels);
        EXPECT_EQ(faces[size_t(f)], std::vector<uint8_t>(p, p + size_t(alone.pitch) * 12)) << "face " << f;
        BaseImageRelease(&alone);
    }
    EXPECT_EQ(GraphDelete(graph), 0);
}

std::vector<std::string> g_draws;
const GRAPH_RECORD* g_graph = nullptr;
const GRAPH_RECORD* g_blend = nullptr;

void Draw(const GRAPH_RECORD* graph, const GRAPH_RECORD* blend, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_draws.push_back(text);
    g_graph = graph;
    g_blend = blend;
}

// The front end's graph draws hand a hardware graph to the back end with its blend graph, the
// integer and float positions and the corners in the back end's order.
TEST_F(GraphPiecesTest, DrawsOfHardwareGraphsGoToTheBackEnd) {
    backend.GraphDraw = [](int x, int y, float fx, float fy, GRAPH_RECORD* g, GRAPH_RECORD* b, int trans, int exact) {
        Draw(g, b, "draw %d %d %g %g %d %d", x, y, fx, fy, trans, exact);
        return 0;
    };
    backend.GraphExtendDraw = [](int l, int t, int r, int bo, float fl, float ft, float fr, float fb, GRAPH_RECORD* g,
                                 GRAPH_RECORD* b, int trans, int exact) {
        Draw(g, b, "extend %d %d %d %d %g %g %g %g %d %d", l, t, r, bo, fl, ft, fr, fb, trans, exact);
        return 0;
    };
    backend.GraphModifyDrawF = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  GRAPH_RECORD* g, GRAPH_RECORD* b, int trans, int flag) {
        Draw(g, b, "modify %g %g %g %g %g %g %g %g %d %d", x1, y1, x2, y2, x3, y3, x4, y4, trans, flag);
        return 0;
    };
    backend.GraphRotateDraw = [](int x, int y, float fx, float fy, double scale, double angle, GRAPH_RECORD* g,
                                 GRAPH_RECORD* b, int trans, int turnX, int turnY, int exact) {
        Draw(g, b, "rotate %d %d %g %g %g %g %d %d %d %d", x, y, fx, fy, scale, angle, trans, turnX, turnY, exact);
        return 0;
    };
    backend.QuadrangleGraphDrawF = [](const void* list, GRAPH_RECORD* g, const void* b) {
        Draw(g, static_cast<const GRAPH_RECORD*>(b), "quads %d", static_cast<const GRAPH_QUAD_LIST*>(list)->count);
        return 0;
    };
    backend.UserPrimitive2DDraw = [](const void*, int count, int primitive, GRAPH_RECORD* g, int trans, int, int, int,
                                     int) {
        Draw(g, nullptr, "vertices %d %d %d", count, primitive, trans);
        return 0;
    };
    const HANDLE_ID graph = GraphCreateBlank(20, 10, 1), blend = GraphCreateBlank(20, 10, 1);
    ASSERT_GT(graph, 0);
    ASSERT_GT(blend, 0);
    const GRAPH_RECORD* record = GraphRecordGet(graph, 0);

    struct Case {
        std::function<int()> draw;
        const char* expect;
    };
    const float quad[16] = {0, 0, 0, 0, 4, 0, 1, 0, 0, 4, 0, 1, 4, 4, 1, 1};
    const GRAPH_QUAD_LIST list{1, quad, graph, 1};
    const float vertices[21] = {};
    const Case cases[] = {
        {[&] { return GraphDraw(3, 4, graph, 1); }, "draw 3 4 3 4 1 1"},
        {[&] { return GraphDrawF(2.5f, -3.75f, graph, 0); }, "draw 2 -3 2.5 -3.75 0 0"},
        {[&] { return GraphExtendDraw(1, 2, 30, 20, graph, 1); }, "extend 1 2 30 20 1 2 30 20 1 1"},
        {[&] { return GraphExtendDrawF(1.5f, 2, 30.25f, 20, graph, 1); }, "extend 1 2 30 20 1.5 2 30.25 20 1 0"},
        // Given top-left, top-right, bottom-right, bottom-left; handed on with the bottom corners left first.
        {[&] { return GraphModifyDrawF(1, 2, 30, 3, 28, 20, 2, 19, graph, 1); }, "modify 1 2 30 3 2 19 28 20 1 0"},
        {[&] { return GraphRotateDrawF(10.5f, 8, 2.0, 0.5, graph, 1, 1, 0); }, "rotate 10 8 10.5 8 2 0.5 1 1 0 0"},
        {[&] { return QuadrangleGraphDrawF(&list); }, "quads 1"},
        {[&] { return UserPrimitive2DDraw(vertices, 3, 4, graph, 1); }, "vertices 3 4 1"},
    };
    for (const HANDLE_ID b : {HANDLE_ID(-1), blend}) {
        DrawSettingsGet().blendGraph = b;
        for (const Case& c : cases) {
            g_draws.clear();
            EXPECT_EQ(c.draw(), 0) << c.expect;
            EXPECT_EQ(g_draws, std::vector<std::string>{c.expect});
            EXPECT_EQ(g_graph, record) << c.expect;
            if (std::string(c.expect).rfind("vertices", 0) != 0) {
                EXPECT_EQ(g_blend, b == blend ? GraphRecordGet(blend, 0) : nullptr) << c.expect;
            }
        }
    }
    DrawSettingsGet().blendGraph = -1;
    // Vertices without a graph go to the back end untextured.
    g_draws.clear();
    EXPECT_EQ(UserPrimitive2DDraw(vertices, 3, 4, -5, 0), 0);
    EXPECT_EQ(g_draws, std::vector<std::string>{"vertices 3 4 0"});
    EXPECT_EQ(g_graph, nullptr);
}

// Caller vertices reach the back end scaled by the draw brightness and, when blending, their
// alpha by the blend parameter, in a copy: the caller's list is never changed.
std::vector<uint32_t> g_colours;
const void* g_vertices = nullptr;

TEST_F(GraphPiecesTest, CallerVerticesAreShadedInACopy) {
    backend.UserPrimitive2DDraw = [](const void* v, int count, int, GRAPH_RECORD*, int, int, int, int, int) {
        g_vertices = v;
        g_colours.clear();
        for (int i = 0; i < count; ++i) {
            uint32_t c = 0;
            std::memcpy(&c, static_cast<const uint8_t*>(v) + i * 28 + 16, 4);
            g_colours.push_back(c);
        }
        return 0;
    };
    struct Vertex {
        float x, y, z, rhw;
        uint8_t b, g, r, a;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 28);
    const Vertex list[2] = {{0, 0, 0, 1, 200, 100, 50, 255, 0, 0}, {4, 4, 0, 1, 255, 255, 255, 64, 1, 1}};
    Vertex caller[2];
    std::memcpy(caller, list, sizeof list);
    struct Case {
        uint8_t bright[3];  // red, green, blue
        int mode, param;
        bool copied;
        uint32_t first, second;  // alpha, red, green, blue
    };
    const Case cases[] = {
        {{255, 255, 255}, 0, 100, false, 0xFF3264C8u, 0x40FFFFFFu},
        {{255, 255, 255}, 1, 255, false, 0xFF3264C8u, 0x40FFFFFFu},
        {{128, 64, 255}, 0, 100, true, 0xFF1919C8u, 0x408040FFu},
        {{255, 255, 255}, 1, 128, true, 0x803264C8u, 0x20FFFFFFu},
        {{0, 255, 255}, 2, 0, true, 0x000064C8u, 0x0000FFFFu},
    };
    DRAW_SETTINGS& d = DrawSettingsGet();
    const DRAW_SETTINGS savedSettings = d;
    for (const Case& c : cases) {
        d.brightR = c.bright[0], d.brightG = c.bright[1], d.brightB = c.bright[2];
        d.blendMode = c.mode, d.blendParam = c.param;
        g_vertices = nullptr;
        ASSERT_EQ(UserPrimitive2DDraw(caller, 2, 4, -5, 0), 0);
        EXPECT_EQ(g_vertices != caller, c.copied) << c.mode << " " << c.param;
        EXPECT_EQ(g_colours, (std::vector<uint32_t>{c.first, c.second})) << c.mode << " " << c.param;
        EXPECT_EQ(std::memcmp(caller, list, sizeof list), 0);
    }
    d = savedSettings;
    // The copy is the layer's to free at its end.
    GRAPHICS_STATE& g = GraphicsStateGet();
    saved.vertexCopy = g.vertexCopy, saved.vertexCopySize = g.vertexCopySize;
}

// A vertex list takes the steps of every graph draw: a movie graph shows its current frame, a
// model's 3D set-up gives way to the 2D one, and a subtractive list on a device that cannot
// subtract runs between two inversions of the draw area in blend mode 5.
std::vector<std::string> g_steps;

TEST_F(GraphPiecesTest, VertexListsTakeTheDrawPathSteps) {
    backend.UserPrimitive2DDraw = [](const void*, int count, int, GRAPH_RECORD*, int, int, int, int, int) {
        const DRAW_SETTINGS& s = DrawSettingsGet();
        g_steps.push_back("vertices " + std::to_string(count) + " " + std::to_string(s.blendMode) + " " +
                          std::to_string(s.blendParam) + " 2D " + std::to_string(s.setup2D));
        return 0;
    };
    backend.FillBoxDraw = [](int l, int t, int r, int b, uint32_t) {
        const DRAW_SETTINGS& s = DrawSettingsGet();
        char text[96];
        snprintf(text, sizeof text, "box %d %d %d %d %d %d", l, t, r, b, s.blendMode, s.blendParam);
        g_steps.push_back(text);
        return 0;
    };
    backend.ProjectionMatrixApply = [] { return g_steps.push_back("projection"), 0; };
    MOVIE_PART part;
    part.Update = [](HANDLE_ID movie, int flag) {
        return g_steps.push_back("movie " + std::to_string(movie) + " " + std::to_string(flag)), 0;
    };
    MoviePartSet(&part);
    const HANDLE_ID graph = GraphCreateBlank(20, 10, 1);
    ASSERT_GT(graph, 0);
    GRAPH_ORIG* orig = GraphRecordGet(graph, 0)->orig;
    DRAW_SETTINGS& d = DrawSettingsGet();
    const DRAW_SETTINGS savedSettings = d;
    DrawAreaSet(3, 4, 40, 30);
    const float vertices[21] = {};
    struct Case {
        const char* name;
        HANDLE_ID handle;
        int movie, mode, setup2D, blendOps;
        std::vector<std::string> expect;
    };
    const std::vector<std::string> inverted = {"box 3 4 40 30 3 255", "vertices 3 5 128 2D 1", "box 3 4 40 30 3 255"};
    const Case cases[] = {
        {"movie graph", graph, 9, 0, 1, 1, {"movie 9 0", "vertices 3 0 255 2D 1"}},
        {"after a model", -5, -1, 0, 0, 1, {"projection", "vertices 3 0 255 2D 1"}},
        {"subtractive, device subtracts", -5, -1, 3, 1, 1, {"vertices 3 3 128 2D 1"}},
        {"subtractive, untextured", -5, -1, 3, 1, 0, inverted},
        {"subtractive, textured", graph, -1, 3, 1, 0, inverted},
    };
    for (const Case& c : cases) {
        orig->movie = c.movie;
        d.setup2D = c.setup2D;
        GraphicsStateGet().blendOpsSupported = c.blendOps;
        BlendModeSet(c.mode, c.mode ? 128 : 255);
        g_steps.clear();
        EXPECT_EQ(UserPrimitive2DDraw(vertices, 3, 4, c.handle, 0), 0) << c.name;
        EXPECT_EQ(g_steps, c.expect) << c.name;
        int mode = -1, param = -1;
        BlendModeGet(&mode, &param);
        EXPECT_EQ(mode * 1000 + param, c.mode ? c.mode * 1000 + 128 : 255) << c.name;
    }
    orig->movie = -1;
    MoviePartSet(nullptr);
    d = savedSettings;
}

// Tiles of a hardware graph go to the back end as four-corner draws with the blend graph, inside
// the narrowed draw area and in 2D; a subtractive tiling on a device that cannot subtract runs
// between two inversions of the rectangle. The area is the caller's again afterwards.
TEST_F(GraphPiecesTest, TilesOfHardwareGraphsGoToTheBackEnd) {
    backend.GraphModifyDrawF = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  GRAPH_RECORD* g, GRAPH_RECORD* b, int trans, int flag) {
        const DRAW_SETTINGS& s = DrawSettingsGet();
        const MX_RECT& a = s.drawArea;
        Draw(g, b, "tile %g %g %g %g %g %g %g %g %d %d in %d %d %d %d 2D %d mode %d", x1, y1, x2, y2, x3, y3, x4, y4,
             trans, flag, a.left, a.top, a.right, a.bottom, s.setup2D, s.blendMode);
        return 0;
    };
    backend.FillBoxDraw = [](int l, int t, int r, int b, uint32_t) {
        Draw(nullptr, nullptr, "box %d %d %d %d mode %d", l, t, r, b, DrawSettingsGet().blendMode);
        return 0;
    };
    const HANDLE_ID graph = GraphCreateBlank(32, 16, 1), blend = GraphCreateBlank(64, 48, 1);
    ASSERT_GT(graph, 0);
    ASSERT_GT(blend, 0);
    DRAW_SETTINGS& d = DrawSettingsGet();
    const DRAW_SETTINGS savedSettings = d;
    DrawAreaSet(2, 1, 60, 44);
    d.blendGraph = blend;
    // Diagonal 45.25 over 16: 4 tiles a side, made odd: 5; the first at the centre (24, 20) less
    // (80, 40), the rest 32 across and 16 down.
    g_draws.clear();
    EXPECT_EQ(GraphTileDraw(40, 36, 8, 4, 0, 0, 1.0, 0.0, graph, 1), 0);
    ASSERT_EQ(g_draws.size(), 25u);
    EXPECT_EQ(g_draws[0], "tile -56 -20 -24 -20 -56 -4 -24 -4 1 1 in 8 4 40 36 2D 1 mode 0");
    EXPECT_EQ(g_draws[6], "tile -24 -4 8 -4 -24 12 8 12 1 1 in 8 4 40 36 2D 1 mode 0");
    EXPECT_EQ(g_draws[24], "tile 72 44 104 44 72 60 104 60 1 1 in 8 4 40 36 2D 1 mode 0");
    EXPECT_EQ(g_graph, GraphRecordGet(graph, 0));
    EXPECT_EQ(g_blend, GraphRecordGet(blend, 0));
    const MX_RECT& area = d.drawArea;
    EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{2, 1, 60, 44}));
    EXPECT_EQ(d.setup2D, 1);

    d.blendGraph = -1;
    GraphicsStateGet().blendOpsSupported = 0;
    BlendModeSet(3, 128);
    g_draws.clear();
    EXPECT_EQ(GraphTileDraw(0, 30, 50, 47, 0, 0, 1.0, 0.0, graph, 1), 0);
    ASSERT_GE(g_draws.size(), 3u);
    EXPECT_EQ(g_draws.front(), "box 2 30 50 44 mode 3");
    EXPECT_EQ(g_draws[1].substr(g_draws[1].size() - 6), "mode 5");
    EXPECT_EQ(g_draws.back(), "box 2 30 50 44 mode 3");
    EXPECT_EQ(g_blend, nullptr);
    d = savedSettings;
}

// A deleted graph held as a further render target is taken off its slot, and the back end told,
// so that no later draw goes into it; other slots stay.
TEST_F(GraphPiecesTest, DeletingAGraphEmptiesItsRenderTargetSlots) {
    backend.DrawTargetAlphaUpdate = [] { return g_draws.push_back("alpha"), 0; };
    backend.ShaderRenderTargetSet = [](int slot, int graph, int surface, int mip) {
        g_draws.push_back("target " + std::to_string(slot) + " " + std::to_string(graph) + " " +
                          std::to_string(surface) + " " + std::to_string(mip));
        return 0;
    };
    GraphicsStateGet().renderTargetCount = 4;
    const HANDLE_ID graph = GraphCreateBlank(16, 8, 1), other = GraphCreateBlank(16, 8, 1);
    ASSERT_GT(graph, 0);
    ASSERT_GT(other, 0);
    DRAW_SETTINGS& d = DrawSettingsGet();
    const DRAW_SETTINGS savedSettings = d;
    ASSERT_EQ(ShaderRenderTargetSet(2, graph, 1, 0), 0);
    ASSERT_EQ(ShaderRenderTargetSet(3, other, 0, 0), 0);
    g_draws.clear();
    ASSERT_EQ(GraphDelete(graph), 0);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"alpha", "target 2 -1 0 0"}));
    EXPECT_EQ(d.renderTargets[1], -1);
    EXPECT_EQ(d.surfaceIndex[2], 0);
    EXPECT_EQ(d.renderTargets[2], other);
    d = savedSettings;
}

// Deleting every graph also has the back end let go of its upload staging textures.
TEST_F(GraphPiecesTest, DeletingAllGraphsClearsTheBackEndsStagingPools) {
    backend.SysMemPoolsClear = [] { return g_draws.push_back("pools"), 0; };
    ASSERT_GT(GraphCreateBlank(16, 8, 1), 0);
    g_draws.clear();
    EXPECT_EQ(GraphDeleteAll(), 0);
    EXPECT_EQ(g_draws, std::vector<std::string>{"pools"});
    EXPECT_TRUE(g_released.size() == 1u);
}

}  // namespace
