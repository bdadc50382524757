#pragma once
// Making graph handles: blank and drawable graphs, loads from image files on disk or in memory
// and from base images, reloads into existing handles, images divided into cells, and the
// small white and noise graphs of the back ends.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

struct GRAPH_LOAD_REQUEST {
    GRAPH_LOAD_PARAMS params;
    int32_t reuse;
    HANDLE_ID handle;
    HANDLE_ID baseHandle;
    const char16_t* path;
    const void* fileImage;
    int32_t fileSize;
    const void* alphaFileImage;
    int32_t alphaFileSize;
    BASEIMAGE* image;
    BASEIMAGE* alphaImage;
    int32_t count, columns, rows, floatCells;
    int32_t cellWidth;
    float cellWidthF;
    int32_t cellHeight;
    float cellHeightF;
    int32_t stepX;
    float stepXF;
    int32_t stepY;
    float stepYF;
    HANDLE_ID* handles;
    int32_t ignored;
    int32_t mirror;
    int32_t movieOption;
};

HANDLE_ID GraphLoad(const char* path, int flag);
HANDLE_ID GraphLoadNarrow(const char* path, int ignored, int mirror, int movieOption);
HANDLE_ID GraphLoadWide(const char16_t* path, int ignored, int mirror, int movieOption);
HANDLE_ID BlendGraphLoad(const char* path);
int GraphReload(const char* path, HANDLE_ID handle, int mirror);
int GraphReloadWide(const char16_t* path, HANDLE_ID handle, int mirror);
HANDLE_ID GraphCreateFromFileImage(const void* image, int size, const void* alphaImage, int alphaSize, int ignored,
                                   int mirror);
// The same with load settings of the caller's; the image has no alpha file.
HANDLE_ID GraphCreateFromFileImageWithParams(const GRAPH_LOAD_PARAMS* params, const void* image, int size, int ignored);
// A graph made from a base image with creation settings of the caller's, deleted rather than
// restored when the device is lost.
HANDLE_ID GraphCreateFromBaseImageWithParams(const GRAPH_CREATE_PARAMS* params, BASEIMAGE* image);
int GraphRecreateFromFileImage(const void* image, int size, HANDLE_ID handle, const void* alphaImage, int alphaSize,
                               int ignored, int mirror);
HANDLE_ID GraphCreateFromBaseImage(BASEIMAGE* image);
HANDLE_ID GraphCreateFromBaseImageEx(BASEIMAGE* image, BASEIMAGE* alphaImage, int ignored, int mirror);
HANDLE_ID GraphCreateFromBaseImageNow(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int ignored,
                                      void* asyncContext);
HANDLE_ID GraphCreateBlank(int width, int height, int ignored);
HANDLE_ID ScreenGraphCreate(int width, int height, int alpha);
HANDLE_ID GraphCreateBlankWithParams(const GRAPH_CREATE_PARAMS* params, int width, int height, int ignored,
                                     int paletteUsable, int paletteBits, int asyncFlag, void* asyncContext);
int DivGraphCreateFromFileImage(const void* image, int size, int count, int columns, int rows, int cellWidth,
                                int cellHeight, HANDLE_ID* handles, const void* alphaImage, int alphaSize, int ignored,
                                int mirror);
// The same division of an image file named by path.
int DivGraphLoadWide(const char16_t* path, int count, int columns, int rows, int cellWidth, int cellHeight,
                     HANDLE_ID* handles, int mirror);
int CreateDivGraphFromGraphImage(const GRAPH_CREATE_PARAMS* params, int reuse, HANDLE_ID baseHandle,
                                 const BASEIMAGE* image, const BASEIMAGE* alphaImage, int count, int columns, int rows,
                                 int floatCells, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                                 int stepX, float stepXF, int stepY, float stepYF, HANDLE_ID* handles, int ignored,
                                 int mirror, void* asyncContext);
HANDLE_ID WhiteGraphGet();
HANDLE_ID NoiseGraphGet();
// Forgets the white and noise graphs (graphics shut-down).
void GraphSpecialHandlesForget();

int GraphLoadRun(GRAPH_LOAD_REQUEST* request, void* asyncContext);
int GraphFromBaseImageBuild(const GRAPH_CREATE_PARAMS* params, int reuse, HANDLE_ID handle, const BASEIMAGE* image,
                            const BASEIMAGE* alphaImage, int ignored, void* asyncContext);
int GraphSetupFromImage(const GRAPH_CREATE_PARAMS* params, HANDLE_ID handle, const BASEIMAGE* image,
                        const BASEIMAGE* alphaImage, int ignored, void* asyncContext);

}  // namespace MxLib
