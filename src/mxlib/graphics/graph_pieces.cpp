// The texture pieces of hardware images: how an image is cut into device textures, and which
// parts of them a graph's rectangle shows.
#include <algorithm>
#include <cmath>

#include "mxlib/graphics/graph_record.h"

namespace MxLib {

// Returns the piece count, or -1 for an empty size, more than kGraphOrigPieceMax pieces, or a
// drawable graph that would need more than one texture. Column widths and row heights come
// separately from TextureSizeListUp, and pieces are laid out row by row.
int GraphOrigPiecesPlan(int width, int height, int largestSize, int blockCompressed, int drawable, int singleTexture,
                        int squareRequired, const TEXTURE_SIZE_CAPS& caps, GRAPH_ORIG_PIECE* pieces) {
    if (width <= 0 || height <= 0) return -1;
    if (singleTexture) {
        // One texture exactly the image size.
        pieces[0] = {nullptr, 0, 0, width, height, width, height};
        return 1;
    }
    int16_t widths[32], heights[32];
    const int columns = TextureSizeListUp(width, widths, 1, 0, largestSize, blockCompressed, caps);
    const int rows = TextureSizeListUp(height, heights, 1, 0, largestSize, blockCompressed, caps);
    if (columns < 1 || rows < 1 || columns * rows > kGraphOrigPieceMax) return -1;
    if (drawable && columns * rows > 1) return -1;
    int count = 0;
    // x and y advance by the sizes already placed, so each piece starts where its left and upper
    // neighbours end.
    for (int row = 0, y = 0; row < rows; y += heights[row++])
        for (int column = 0, x = 0; column < columns; x += widths[column++])
            pieces[count++] = {nullptr, x, y, 0, 0, widths[column], heights[row]};
    if (squareRequired) {
        // An oblong texture becomes squares of its shorter side, the extra ones appended.
        const int oblong = count;
        for (int i = 0; i < oblong; ++i) {
            GRAPH_ORIG_PIECE& p = pieces[i];
            if (p.textureWidth == p.textureHeight) continue;
            const bool tall = p.textureHeight > p.textureWidth;
            const int side = std::min(p.textureWidth, p.textureHeight);
            // Example: a 256x64 texture gives side 64 and steps 4, so it shrinks to 64x64 and
            // three squares follow at x+64, x+128 and x+192.
            const int steps = std::max(p.textureWidth, p.textureHeight) / side;
            p.textureWidth = p.textureHeight = side;
            for (int k = 1; k < steps; ++k) {
                if (count >= kGraphOrigPieceMax) return -1;
                pieces[count++] = {nullptr, tall ? p.x : p.x + k * side, tall ? p.y + k * side : p.y, 0, 0, side, side};
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        GRAPH_ORIG_PIECE& p = pieces[i];
        // A piece at x=256 with a 64-wide texture in a 300-wide image uses 44 columns; a piece
        // wholly past the edge uses 0.
        p.usedWidth = std::max(0, std::min(p.textureWidth, width - p.x));
        p.usedHeight = std::max(0, std::min(p.textureHeight, height - p.y));
    }
    return count;
}

namespace {

struct Span {
    int dest, source, size;
    float destF, sourceF, sizeF;
};

// True when either interval's start lies inside the other.
bool Overlaps(int piece, int used, int use, int size) {
    return (piece <= use && use < piece + used) || (use <= piece && piece < use + size);
}

bool OverlapsF(float piece, float used, float use, float size) {
    return (piece <= use && use < piece + used) || (use <= piece && piece < use + size);
}

// dest is where the piece begins inside the drawn span, and source is where the span begins inside
// the piece. Example: use 200, size 100 over a piece at 0 using 256 gives dest 0, source 200, size
// 56; the piece at 256 using 44 gives dest 56, source 0, size 44.
Span SpanOf(int piece, int used, int use, int size) {
    Span s{};
    if (use < piece) {
        s.dest = piece - use;
        s.source = 0;
        s.size = piece + used > use + size ? use + size - piece : used;
    } else {
        s.dest = 0;
        s.source = use - piece;
        s.size = piece + used < use + size ? piece + used - use : size;
    }
    s.destF = float(s.dest), s.sourceF = float(s.source), s.sizeF = float(s.size);
    return s;
}

Span SpanOfF(int piece, int used, float use, float size) {
    Span s{};
    const float p = float(piece), u = float(used);
    if (p <= use) {
        s.destF = 0.0f;
        s.sourceF = use - p;
        s.sizeF = p + u < use + size ? p + u - use : size;
    } else {
        s.destF = p - use;
        s.sourceF = 0.0f;
        s.sizeF = p + u <= use + size ? u : use + size - p;
    }
    // Integer dest and source are truncated. The size rounds up to cover the fractional reach,
    // ignoring excess under 0.01, then stays inside the piece: source 10.5 and size 20.2 give
    // source 10 and size 21.
    s.dest = int(s.destF);
    s.source = int(s.sourceF);
    const float reach = s.sizeF + s.sourceF - float(s.source);
    s.size = int(reach);
    if (reach - float(s.size) > 0.01f) ++s.size;
    if (s.source + s.size > used) s.size = used - s.source;
    return s;
}

}  // namespace

// Counts every overlapping piece but writes only the first capacity of them, so a call with no
// output and capacity 0 returns how many to make room for. Positions are relative to the use
// rectangle.
int GraphDrawPiecesFill(const GRAPH_ORIG* orig, int floatCoordinates, int useX, int useY, int width, int height,
                        float useXF, float useYF, float widthF, float heightF, GRAPH_DRAW_PIECE* out, int capacity) {
    int count = 0;
    const int examined = std::min(orig->pieceCount, kGraphOrigPieceMax);
    for (int i = 0; i < examined; ++i) {
        GRAPH_ORIG_PIECE* p = &orig->pieces[i];
        const bool overlaps =
            floatCoordinates ? OverlapsF(float(p->x), float(p->usedWidth), useXF, widthF) &&
                                   OverlapsF(float(p->y), float(p->usedHeight), useYF, heightF)
                             : Overlaps(p->x, p->usedWidth, useX, width) && Overlaps(p->y, p->usedHeight, useY, height);
        if (!overlaps) continue;
        if (count < capacity) {
            const Span sx =
                floatCoordinates ? SpanOfF(p->x, p->usedWidth, useXF, widthF) : SpanOf(p->x, p->usedWidth, useX, width);
            const Span sy = floatCoordinates ? SpanOfF(p->y, p->usedHeight, useYF, heightF)
                                             : SpanOf(p->y, p->usedHeight, useY, height);
            GRAPH_DRAW_PIECE& d = out[count];
            d.destX = sx.dest, d.destY = sy.dest, d.destXF = sx.destF, d.destYF = sy.destF;
            d.sourceX = sx.source, d.sourceY = sy.source, d.sourceXF = sx.sourceF, d.sourceYF = sy.sourceF;
            d.width = sx.size, d.height = sy.size, d.widthF = sx.sizeF, d.heightF = sy.sizeF;
            const float left = sx.destF, right = sx.destF + sx.sizeF, top = sy.destF, bottom = sy.destF + sy.sizeF;
            // Texture coordinates divide by the full texture size, so a piece using 44 of 64
            // columns ends at u = 44/64.
            const float u0 = sx.sourceF / float(p->textureWidth), u1 = (sx.sourceF + sx.sizeF) / float(p->textureWidth);
            const float v0 = sy.sourceF / float(p->textureHeight),
                        v1 = (sy.sourceF + sy.sizeF) / float(p->textureHeight);
            d.vertices[0] = {left, top, u0, v0};
            d.vertices[1] = {right, top, u1, v0};
            d.vertices[2] = {left, bottom, u0, v1};
            d.vertices[3] = {right, bottom, u1, v1};
            // Marks each corner whose y is at most that of the line from (0, heightF) to (widthF,
            // 0) at the same x.
            for (int c = 0; c < 4; ++c)
                d.cornerAbove[c] = uint8_t(d.vertices[c].y <= heightF - d.vertices[c].x * (heightF / widthF) ? 1 : 0);
            d.origPiece = p;
        }
        ++count;
    }
    return count;
}

}  // namespace MxLib
