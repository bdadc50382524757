#pragma once
// Derived graphs (a rectangle of another graph's image), the restore source every load leaves
// behind, deletion of one, all, or the device-loss-marked graphs, and the restore pass.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

// How a graph can be filled again; shared by every graph of one load, freed with its last user.
struct GRAPH_SOURCE {
    char16_t* path;  // absolute
    BASEIMAGE* image;
    BASEIMAGE* alphaImage;
    void* fileImage;
    int32_t fileSize;
    void* alphaFileImage;
    int32_t alphaFileSize;
    int32_t mirror;
    int32_t premultiplied;
    int32_t noTransConv;
    int32_t useCount;
};

HANDLE_ID GraphDerive(int x, int y, int width, int height, HANDLE_ID source);
HANDLE_ID GraphDeriveF(int floatFlag, int x, float fx, int y, float fy, int width, float fwidth, int height,
                       float fheight, HANDLE_ID source, void* asyncContext);
int GraphDeriveInto(HANDLE_ID handle, int floatFlag, int x, float fx, int y, float fy, int width, float fwidth,
                    int height, float fheight, HANDLE_ID source, void* asyncContext);
int GraphDeriveInit(HANDLE_ID handle, int floatFlag, int x, float fx, int y, float fy, int width, float fwidth,
                    int height, float fheight, HANDLE_ID source, void* asyncContext);

// Windows bitmaps are not a source on this layer's portable side: images, file images and paths are.
int GraphSourceSet(const int32_t* noSourceFlag, HANDLE_ID handle, const char16_t* path, const void* fileImage,
                   int fileSize, const void* alphaFileImage, int alphaFileSize, const BASEIMAGE* image,
                   const BASEIMAGE* alphaImage, int mirror, int premultiplied, int noTransConv, HANDLE_ID shareHandle,
                   void* asyncContext);
int GraphSourceShare(HANDLE_ID handle, HANDLE_ID shareHandle, void* asyncContext);

int GraphDelete(HANDLE_ID handle);
int GraphDeleteAll();
int GraphKeepOnDeleteAllCheck(HANDLE_HEADER* record);
int GraphDeviceLostDeleteSet(HANDLE_ID handle, int flag);
int GraphDeviceLostDeleteRun();
int GraphLostFlagSet(HANDLE_ID handle, int* flag);
int GraphRestoreHandlerSet(void (*callback)());
int GraphRestoreHandlerIsSet();
int GraphsRestore();
int GraphicsDeviceRestore();
void GraphRestoreDefault();

// The "Graph" type's terminate callback.
int GraphTerminateCallback(HANDLE_HEADER* record);

}  // namespace MxLib
