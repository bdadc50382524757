#pragma once
// The draw path: how one image draw travels from the drawing interface to the renderer, with
// the plain, stretched, rotated and four-corner graph draws, the quad batch and the user
// primitive list, and the software steps they hand to the software renderer.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/soft/rect_clip.h"

namespace MxLib {

struct GRAPH_RECORD;

struct GRAPH_QUAD_LIST {
    int32_t count;
    const float* vertices;  // four per quad, x, y, u, v: top-left, top-right, bottom-left, bottom-right
    HANDLE_ID handle;
    int32_t trans;
};

int GraphDraw(int x, int y, HANDLE_ID handle, int trans);
int GraphDrawF(float x, float y, HANDLE_ID handle, int trans);
int GraphExtendDraw(int x1, int y1, int x2, int y2, HANDLE_ID handle, int trans);
int GraphExtendDrawF(float x1, float y1, float x2, float y2, HANDLE_ID handle, int trans);
int GraphRotateDrawF(float x, float y, double scale, double angle, HANDLE_ID handle, int trans, int turnX, int turnY);
int GraphRotateFastDrawF(float x, float y, float scale, float angle, HANDLE_ID handle, int trans, int turnX, int turnY);
// Corners: the graph's top-left, top-right, bottom-right and bottom-left.
int GraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, HANDLE_ID handle,
                     int trans);
int GraphModifyDrawBase(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        HANDLE_ID handle, int trans, int intCoordinates);
int QuadrangleGraphDrawF(const GRAPH_QUAD_LIST* list);
int UserPrimitive2DDraw(const void* vertices, int count, int primitiveType, HANDLE_ID handle, int trans);
int Draw2DSetup();
int Draw3DSetup(int skipWorld);
// The pending world (unless skipped), view, projection and texture transforms handed to the back
// end and marked applied; the transform set counts as applied when the world is.
int TransformsApply(int skipWorld);
int FogEnableApply();
// The bracket of a blend-mode-3 draw on a device without subtraction (see draw_path.cpp).
int SubBlendEmulateBegin(const MX_RECT& rect);
int SubBlendEmulateEnd(const MX_RECT& rect);

// Brackets one draw with the two inversions above when blend mode 3 needs them: the draw goes
// to a hardware back end whose device cannot subtract. The rectangle is clamped to the draw area.
class SubBlendEmulateScope {
public:
    SubBlendEmulateScope(const MX_RECT& rect, bool hardwareDraw);
    SubBlendEmulateScope(const MX_RECT& rect, const GRAPH_RECORD* graph);
    ~SubBlendEmulateScope();
    SubBlendEmulateScope(const SubBlendEmulateScope&) = delete;
    SubBlendEmulateScope& operator=(const SubBlendEmulateScope&) = delete;

private:
    bool active_;
    MX_RECT rect_{};
};

// The software steps; corners of the modify draws are top-left, top-right, bottom-left, bottom-right.
int SoftGraphDraw(int x, int y, GRAPH_RECORD* graph, int trans);
int SoftGraphExtendDraw(int x1, int y1, int x2, int y2, GRAPH_RECORD* graph, int trans);
int SoftGraphRotateDraw(float x, float y, double scale, double angle, GRAPH_RECORD* graph, int trans, int turnX,
                        int turnY);
int SoftGraphRotateFastDraw(float x, float y, float scale, float angle, GRAPH_RECORD* graph, int trans, int turnX,
                            int turnY);
int SoftGraphModifyDraw(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD* graph, int trans);
int SoftGraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GRAPH_RECORD* graph, int trans);

// Whether the graph's image lives in a hardware back end's textures.
bool GraphIsHardware(const GRAPH_RECORD* graph);

// The opening checks of every graph draw: 1 go on with the record, 0 suppressed (the draw
// returns 0), -1 failed.
int DrawPathEnter(HANDLE_ID handle, bool libraryCheck, GRAPH_RECORD** record);

}  // namespace MxLib
