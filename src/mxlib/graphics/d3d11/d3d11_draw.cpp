// The graph draws: every draw piece of a graph becomes one quad of the vertex batch.
#include "mxlib/graphics/d3d11/d3d11_draw.h"

#include <algorithm>
#include <cmath>

#include "mxlib/core/math.h"
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {

namespace {

struct Vertex1 {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct Vertex2 {
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float bu, bv, u, v;
};
static_assert(sizeof(Vertex1) == 28 && sizeof(Vertex2) == 40, "the batch's 2D layouts");

// One corner of a quad: its screen position, its texture coordinate and its blend coordinate.
struct Corner {
    float x, y, u, v, bu, bv;
};

constexpr int kOrderPositive[6] = {0, 1, 2, 3, 2, 1};
constexpr int kOrderNegative[6] = {0, 2, 1, 3, 1, 2};

uint32_t GraphFlags(const GRAPH_RECORD* graph, int trans, int exact) {
    uint32_t flags = kD3D11DrawTextured | (trans ? kD3D11DrawTrans : 0u) | (exact ? kD3D11DrawExact : 0u);
    if (graph->orig->desc[kDescAlpha]) flags |= kD3D11DrawTextureAlpha;
    if (graph->orig->desc[kDescKeyAlpha]) flags |= kD3D11DrawTextureAlphaTest;
    return flags;
}

const D3D11GraphTexture* TextureOf(const GRAPH_DRAW_PIECE& piece) {
    return D3D11Gfx_PieceTextureGet(piece.origPiece);
}

// The standard set-up, when a texture change or the shader choice asks for it.
void SetupIfStale() {
    const D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    if (prep.setupNeeded || prep.shaderStale) D3D11Gfx_StandardDrawSetup();
}

// Six vertices of a quad into the batch in `order`, in the layout of the batch's texture kind;
// false without a device, and for a piece without a texture (one a rebuild could not make), which
// draws nothing: the batch is untextured then, its vertices shorter than these.
bool QuadAppend(const Corner c[4], const int order[6], uint32_t colour, float z) {
    const int kind = D3D11VertexBatchGet().textureKind;
    if (kind == 0) return false;
    void* at = D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (!at) return false;
    if (kind == 2) {
        auto* v = static_cast<Vertex2*>(at);
        for (int k = 0; k < 6; ++k) {
            const Corner& s = c[order[k]];
            v[k] = {s.x, s.y, z, 1.0f, colour, 0u, s.bu, s.bv, s.u, s.v};
        }
    } else {
        auto* v = static_cast<Vertex1*>(at);
        for (int k = 0; k < 6; ++k) {
            const Corner& s = c[order[k]];
            v[k] = {s.x, s.y, z, 1.0f, colour, s.u, s.v};
        }
    }
    return true;
}

// One graph draw: the textures of its pieces and of the blend graph's, the draw settings
// prepared once, and quads of corners into the batch.
class GraphDrawRun {
public:
    GraphDrawRun(GRAPH_RECORD* graph, GRAPH_RECORD* blend) : graph_(graph), blend_(blend) {}

    // The first piece's textures and the preparation; false without a piece. Every draw has
    // checked the device before.
    bool Begin(uint32_t flags) {
        if (graph_->drawPieceCount < 1) return false;
        SetTextures(0);
        if (D3D11Gfx_DrawPrepareNeeded(flags)) D3D11Gfx_DrawPrepare(flags);
        SetupIfStale();
        colour_ = D3D11VertexBatchGet().diffuse;
        z_ = DrawSettingsGet().depthValue2D;
        return true;
    }
    int Count() const { return graph_->drawPieceCount; }
    const GRAPH_DRAW_PIECE& Piece(int i) const { return GraphDrawPiecesGet(graph_)[i]; }
    // Piece i's textures before its quad.
    void Enter(int i) {
        if (i == 0) return;
        SetTextures(i);
        SetupIfStale();
    }
    // Blend coordinates of the graph point (px, py) of piece i: the blend piece's texels under it.
    void BlendCoordinates(int i, float px, float py, Corner* c) const {
        const GRAPH_DRAW_PIECE* b = BlendPiece(i);
        if (!b) return;
        const GRAPH_ORIG_PIECE* o = b->origPiece;
        c->bu = (px - b->destXF + b->sourceXF) / float(o->textureWidth);
        c->bv = (py - b->destYF + b->sourceYF) / float(o->textureHeight);
    }
    // The piece's own corners mapped by `place` (graph point to screen), with texture and blend
    // coordinates.
    template <typename Place>
    void PieceCorners(int i, Place place, Corner c[4]) const {
        const GRAPH_DRAW_PIECE& p = Piece(i);
        for (int k = 0; k < 4; ++k) {
            const GRAPH_DRAW_VERTEX& v = p.vertices[k];
            c[k] = {0, 0, v.u, v.v, 0, 0};
            place(v.x, v.y, &c[k].x, &c[k].y);
            BlendCoordinates(i, v.x, v.y, &c[k]);
        }
    }
    void Quad(const Corner c[4], const int order[6]) const { QuadAppend(c, order, colour_, z_); }

private:
    const GRAPH_DRAW_PIECE* BlendPiece(int i) const {
        if (!blend_ || blend_->drawPieceCount < 1) return nullptr;
        // A blend graph cut as the graph is follows it piece by piece; else its first piece serves.
        return &GraphDrawPiecesGet(blend_)[blend_->drawPieceCount == graph_->drawPieceCount ? i : 0];
    }
    void SetTextures(int i) {
        const D3D11GraphTexture* t = TextureOf(Piece(i));
        D3D11Gfx_DrawSettingTextureSet(t->texture, t->view);
        if (const GRAPH_DRAW_PIECE* b = BlendPiece(i)) {
            const D3D11GraphTexture* bt = TextureOf(*b);
            D3D11Gfx_DrawSettingBlendTextureSet(bt->texture, bt->view, b->origPiece->textureWidth,
                                                b->origPiece->textureHeight);
        } else {
            D3D11Gfx_DrawSettingBlendTextureSet(nullptr, nullptr, 0, 0);
        }
    }

    GRAPH_RECORD* graph_;
    GRAPH_RECORD* blend_;
    uint32_t colour_ = 0;
    float z_ = 0.0f;
};

// Clamps an upright quad (corners 0 and 2 share x, 0 and 1 share y) to the float draw area; the
// texture and blend coordinates move with the edges, which is exact for an upright quad.
void ClipUpright(Corner c[4]) {
    const float* area = DrawSettingsGet().drawAreaF;
    const float dx = c[1].x - c[0].x, dy = c[2].y - c[0].y;
    if (dx == 0.0f || dy == 0.0f) return;
    const float dudx = (c[1].u - c[0].u) / dx, dbudx = (c[1].bu - c[0].bu) / dx;
    const float dvdy = (c[2].v - c[0].v) / dy, dbvdy = (c[2].bv - c[0].bv) / dy;
    for (int k = 0; k < 4; ++k) {
        const float x = std::clamp(c[k].x, area[0], area[2]), y = std::clamp(c[k].y, area[1], area[3]);
        c[k].u += (x - c[k].x) * dudx, c[k].bu += (x - c[k].x) * dbudx;
        c[k].v += (y - c[k].y) * dvdy, c[k].bv += (y - c[k].y) * dbvdy;
        c[k].x = x, c[k].y = y;
    }
}

// Where an upright rectangle lies against the int draw area: 0 outside, 1 inside, 2 across.
int AreaRelation(int left, int top, int right, int bottom) {
    const MX_RECT& a = DrawSettingsGet().drawArea;
    if (right <= a.left || left >= a.right || bottom <= a.top || top >= a.bottom) return 0;
    return left >= a.left && right <= a.right && top >= a.top && bottom <= a.bottom ? 1 : 2;
}

// Draws every piece as an upright quad through `place`, clipped when it crosses the area.
template <typename Place>
int UprightDraw(GraphDrawRun& run, bool clip, Place place) {
    for (int i = 0; i < run.Count(); ++i) {
        run.Enter(i);
        Corner c[4];
        run.PieceCorners(i, place, c);
        if (clip) ClipUpright(c);
        run.Quad(c, kOrderPositive);
    }
    return 0;
}

float Cross(const Corner c[4]) {
    return (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
}

}  // namespace

int D3D11Gfx_GraphDraw(int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                       int exact) {
    if (!D3D11Api_DeviceExists()) return -1;
    const int relation = AreaRelation(x, y, x + graph->width, y + graph->height);
    if (relation == 0) return 0;
    GraphDrawRun run(graph, blend);
    if (!run.Begin(GraphFlags(graph, trans, exact))) return -1;
    return UprightDraw(run, relation == 2, [&](float px, float py, float* sx, float* sy) {
        *sx = px + xf;
        *sy = py + yf;
    });
}

int D3D11Gfx_GraphExtendDraw(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                             GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int exact) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (x1 == x2 || y1 == y2) return 0;
    const int relation = AreaRelation(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    if (relation == 0) return 0;
    GraphDrawRun run(graph, blend);
    if (!run.Begin(GraphFlags(graph, trans, exact && DrawSettingsGet().drawMode != 1))) return -1;
    // Taken before any ordering: a reversed rectangle mirrors the image.
    const float sx = (x2f - x1f) / graph->widthF, sy = (y2f - y1f) / graph->heightF;
    return UprightDraw(run, relation == 2, [&](float px, float py, float* x, float* y) {
        *x = x1f + px * sx;
        *y = y1f + py * sy;
    });
}

int D3D11Gfx_GraphModifyDraw(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD* graph,
                             GRAPH_RECORD* blend, int trans, int exact) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (x1 == x3 && y1 == y2 && x2 == x4 && y3 == y4)
        return D3D11Gfx_GraphExtendDraw(x1, y1, x4, y4, float(x1), float(y1), float(x4), float(y4), graph, blend, trans,
                                        1);
    if (!blend)
        return D3D11Gfx_GraphModifyDrawF(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3), float(x4),
                                         float(y4), graph, nullptr, trans, exact);
    GraphDrawRun run(graph, blend);
    if (!run.Begin(GraphFlags(graph, trans, 1))) return -1;
    // Two affine maps, one per triangle of the image split along its top-right to bottom-left line.
    const float w = graph->widthF, h = graph->heightF;
    const float p1x = float(x1), p1y = float(y1), p2x = float(x2), p2y = float(y2), p3x = float(x3), p3y = float(y3),
                p4x = float(x4), p4y = float(y4);
    for (int i = 0; i < run.Count(); ++i) {
        run.Enter(i);
        const GRAPH_DRAW_PIECE& p = run.Piece(i);
        Corner c[4];
        for (int k = 0; k < 4; ++k) {
            const GRAPH_DRAW_VERTEX& v = p.vertices[k];
            c[k] = {0, 0, v.u, v.v, 0, 0};
            if (p.cornerAbove[k]) {
                c[k].x = p1x + v.x / w * (p2x - p1x) + v.y / h * (p3x - p1x);
                c[k].y = p1y + v.x / w * (p2y - p1y) + v.y / h * (p3y - p1y);
            } else {
                c[k].x = p4x + (v.x - w) / w * (p4x - p3x) + (v.y - h) / h * (p4x - p2x);
                c[k].y = p4y + (v.x - w) / w * (p4y - p3y) + (v.y - h) / h * (p4y - p2y);
            }
            run.BlendCoordinates(i, v.x, v.y, &c[k]);
        }
        run.Quad(c, Cross(c) > 0 ? kOrderPositive : kOrderNegative);
    }
    return 0;
}

int D3D11Gfx_GraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int exact) {
    if (!D3D11Api_DeviceExists()) return -1;
    // With a blend graph the int form draws, its corners truncated.
    if (blend)
        return D3D11Gfx_GraphModifyDraw(int(x1), int(y1), int(x2), int(y2), int(x3), int(y3), int(x4), int(y4), graph,
                                        blend, trans, exact);
    // Four free corners map no texel to one pixel, whatever the caller asks: a keyed image drawn
    // smoothly keeps the blended rim it gets when only scaled.
    GraphDrawRun run(graph, nullptr);
    if (!run.Begin(GraphFlags(graph, trans, 0))) return -1;
    if (run.Count() == 1) return D3D11Gfx_TextureModifyDraw(x1, y1, x2, y2, x3, y3, x4, y4, &run.Piece(0), 0);
    const float w = graph->widthF, h = graph->heightF;
    auto place = [&](const GRAPH_DRAW_VERTEX& v, float* x, float* y) {
        const float t = v.y / h, s = v.x / w;
        const float lx = x1 + t * (x3 - x1), ly = y1 + t * (y3 - y1);
        const float rx = x2 + t * (x4 - x2), ry = y2 + t * (y4 - y2);
        *x = lx + s * (rx - lx);
        *y = ly + s * (ry - ly);
    };
    for (int i = 0; i < run.Count(); ++i) {
        const GRAPH_DRAW_PIECE& p = run.Piece(i);
        float px[4], py[4];
        for (int k = 0; k < 4; ++k) place(p.vertices[k], &px[k], &py[k]);
        D3D11Gfx_TextureModifyDraw(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], &p, 0);
    }
    return 0;
}

int D3D11Gfx_TextureModifyDraw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               const GRAPH_DRAW_PIECE* piece, int simple) {
    if (!D3D11Api_DeviceExists()) return -1;
    const D3D11GraphTexture* t = TextureOf(*piece);
    if (!t->texture) return 0;  // a piece without its texture (a rebuild could not make it) draws nothing
    D3D11Gfx_DrawSettingTextureSet(t->texture, t->view);
    SetupIfStale();
    const uint32_t colour = D3D11VertexBatchGet().diffuse;
    const float z = DrawSettingsGet().depthValue2D;
    const GRAPH_DRAW_VERTEX* v = piece->vertices;
    const float cross1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
    const float cross2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
    const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
                               std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
    if (!simple && !parallelogram) {
        // A quad that is no parallelogram bends the image: a grid follows its edges. Edges inside
        // the texture move in by a thousandth of a pixel, so no neighbouring texel shows.
        float u0 = v[0].u, u1 = v[3].u, v0 = v[0].v, v1 = v[3].v;
        const float inU = 0.001f * (u1 - u0) / std::max(piece->widthF, 1e-6f);
        const float inV = 0.001f * (v1 - v0) / std::max(piece->heightF, 1e-6f);
        if (u0 >= 0.000001f) u0 += inU;
        if (u1 <= 0.99999f) u1 -= inU;
        if (v0 >= 0.000001f) v0 += inV;
        if (v1 <= 0.99999f) v1 -= inV;
        Vertex1 grid[64];
        for (int j = 0; j < 8; ++j) {
            const float t = float(j) / 7.0f;
            const float lx = x1 + t * (x3 - x1), ly = y1 + t * (y3 - y1);
            const float rx = x2 + t * (x4 - x2), ry = y2 + t * (y4 - y2);
            for (int i = 0; i < 8; ++i) {
                const float s = float(i) / 7.0f;
                grid[j * 8 + i] = {lx + s * (rx - lx), ly + s * (ry - ly), z, 1.0f, colour,
                                   u0 + s * (u1 - u0), v0 + t * (v1 - v0)};
            }
        }
        return D3D11Gfx_StripIndexDraw(grid, 8, 8);
    }
    // The coordinates pulled in by a sixteenth of a texel on each side: the samples along the
    // quad's edges stay off the neighbouring texels.
    const float insetU = 0.0625f / float(piece->origPiece->textureWidth);
    const float insetV = 0.0625f / float(piece->origPiece->textureHeight);
    const float ul = v[0].u + insetU, ur = v[1].u - insetU, vt = v[0].v + insetV, vb = v[2].v - insetV;
    const Corner c[4] = {
        {x1, y1, ul, vt, 0, 0}, {x2, y2, ur, vt, 0, 0}, {x3, y3, ul, vb, 0, 0}, {x4, y4, ur, vb, 0, 0}};
    // A blend texture does not follow a single piece's quad: the blend coordinates stay 0.
    return QuadAppend(c, cross1 > 0 || cross2 > 0 ? kOrderPositive : kOrderNegative, colour, z) ? 0 : -1;
}

namespace {

// Every piece of the graph at the corners `place` gives it.
int RotatedDraw(GraphDrawRun& run, const RotatePlacement& place) {
    for (int i = 0; i < run.Count(); ++i) {
        run.Enter(i);
        const GRAPH_DRAW_PIECE& p = run.Piece(i);
        float px[4], py[4], x[4], y[4];
        for (int k = 0; k < 4; ++k) px[k] = p.vertices[k].x, py[k] = p.vertices[k].y;
        place.Corners(px, py, run.Count() == 1, x, y);
        Corner c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = {x[k], y[k], p.vertices[k].u, p.vertices[k].v, 0, 0};
            run.BlendCoordinates(i, px[k], py[k], &c[k]);
        }
        run.Quad(c, kOrderPositive);
    }
    return 0;
}

}  // namespace

int D3D11Gfx_GraphRotateDraw(int x, int y, float cx, float cy, double scale, double angle, GRAPH_RECORD* graph,
                             GRAPH_RECORD* blend, int trans, int turnX, int turnY, int exactCentre) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (scale == 0.0) return 0;
    GraphDrawRun run(graph, blend);
    if (!run.Begin(GraphFlags(graph, trans, exactCentre))) return -1;
    return RotatedDraw(run, D3D11RotatePlacement(x, y, cx, cy, graph->width, graph->height, graph->widthF,
                                                 graph->heightF, scale, angle, turnX, turnY, exactCentre,
                                                 DrawSettingsGet().drawMode));
}

int D3D11Gfx_GraphRotateFastDraw(int x, int y, float cx, float cy, float scale, float angle, GRAPH_RECORD* graph,
                                 GRAPH_RECORD* blend, int trans, int turnX, int turnY) {
    (void)x, (void)y;
    if (!D3D11Api_DeviceExists()) return -1;
    if (scale == 0.0f) return 0;
    GraphDrawRun run(graph, blend);
    if (!run.Begin(GraphFlags(graph, trans, 0))) return -1;
    return RotatedDraw(
        run, D3D11RotateFastPlacement(cx, cy, graph->widthF, graph->heightF, scale, angle, turnX, turnY));
}

int D3D11Gfx_QuadrangleGraphDrawF(const GRAPH_QUAD_LIST* list, GRAPH_RECORD* graph, GRAPH_RECORD* blend) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (graph->drawPieceCount != 1) return -1;
    GraphDrawRun run(graph, blend);
    if (!run.Begin(GraphFlags(graph, list->trans, 0))) return -1;
    const GRAPH_DRAW_PIECE& p = run.Piece(0);
    const float texW = float(p.origPiece->textureWidth), texH = float(p.origPiece->textureHeight);
    for (int q = 0; q < list->count; ++q) {
        const float* f = list->vertices + size_t(q) * 16;
        Corner c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = {f[k * 4], f[k * 4 + 1], f[k * 4 + 2], f[k * 4 + 3], 0, 0};
            // The blend texel under the graph texel the corner shows.
            run.BlendCoordinates(0, c[k].u * texW - p.sourceXF + p.destXF, c[k].v * texH - p.sourceYF + p.destYF,
                                 &c[k]);
        }
        run.Quad(c, kOrderPositive);
    }
    return 0;
}

int D3D11Gfx_UserPrimitive2DDraw(void* vertices, int count, int topology, GRAPH_RECORD* graph, int trans, int extraFlag,
                                 int pieceIndex) {
    if (!D3D11Api_DeviceExists()) return -1;
    // A list no buffer can hold is refused before its colours are touched.
    if (topology < D3D11_PRIMITIVE_TOPOLOGY_POINTLIST || topology > D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP ||
        count <= 0 || D3D11Gfx_CommonBufferBytes(count, kD3D11LayoutStrides[1]) < 0)
        return -1;
    Gfx_VertexBatchFlush(0);
    uint32_t flags = (extraFlag ? 0x5880u : 0x5000u) | (trans ? kD3D11DrawTrans : 0u);
    if (graph) {
        if (pieceIndex < 0 || pieceIndex >= graph->drawPieceCount) return -1;
        flags |= GraphFlags(graph, trans, 0);
        const D3D11GraphTexture* t = TextureOf(GraphDrawPiecesGet(graph)[pieceIndex]);
        D3D11Gfx_DrawSettingTextureSet(t->texture, t->view);
    } else {
        D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    }
    D3D11Gfx_DrawSettingBlendTextureSet(nullptr, nullptr, 0, 0);
    if (D3D11Gfx_DrawPrepareNeeded(flags)) D3D11Gfx_DrawPrepare(flags);
    SetupIfStale();
    // The caller's colours are blue, green, red, alpha; a device that reads them the other way
    // round sees them swapped for the draw.
    auto* v = static_cast<Vertex1*>(vertices);
    const bool swap = !D3D11GfxStateGet().vertexColorBgra;
    auto swapAll = [&] {
        for (int i = 0; i < count; ++i) {
            const uint32_t c = v[i].colour;
            v[i].colour = (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
        }
    };
    if (swap) swapAll();
    const int result = D3D11Gfx_CommonBufferDraw(1, D3D11_PRIMITIVE_TOPOLOGY(topology), vertices, count, 1);
    if (swap) swapAll();
    return result;
}

}  // namespace MxLib
