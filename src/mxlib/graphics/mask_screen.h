#pragma once
// The mask screen: one byte per pixel over the draw screen; where a byte is 0 a draw lands,
// elsewhere the draw screen keeps what it had. Made by filling it and by drawing "Mask"
// handles (images as one byte per pixel) into it. While masking is in effect every draw of
// the front end is bracketed by MaskDrawBegin and MaskDrawAfter: the software renderer draws
// into a work image and puts back only the unmasked pixels; a hardware back end gets the same
// rectangle through its mask bodies.
#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/rect_clip.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

struct MASK_SCREEN_STATE {
    int32_t initialised = 0;
    // Only ever grows while the buffer exists.
    int32_t bufferWidth = 0, bufferHeight = 0;
    uint8_t* buffer = nullptr;
    int32_t pitch = 0;
    // A mask screen was created (stays set across a device teardown).
    int32_t created = 0;
    int32_t useFlag = 0;
    // Reversed masking: draws land where the byte is not 0. Only the Direct3D 9 composite reads it;
    // nothing sets it yet.
    int32_t reverseFlag = 0;
    // Use flag and created both set: the front end brackets its draws only while this is set.
    int32_t inEffect = 0;
    // Open MaskDrawBegin calls; only the outermost pair saves and composites.
    int32_t nesting = 0;
    // A model draw opened a masked draw over the draw area and left it open for the model
    // draws after it; the front end closes it before the area, the screen or the mask changes.
    int32_t modelDrawOpen = 0;
    int32_t workValid = 0;
    // Software renderer: the draw target while masking is in effect.
    MEMIMG work{};
};

struct MASK_HANDLE_RECORD {
    HANDLE_HEADER header;
    uint8_t* buffer;
    int32_t pitch;
    int32_t width, height;
};

MASK_SCREEN_STATE& MaskScreenStateGet();

int MaskSystemInit();
int MaskSystemTerm();

int MaskScreenCreate();
int MaskScreenDelete();
int MaskScreenCreateSized(int createFlag, int width, int height);
int MaskScreenRelease();
int MaskScreenRestore();
int MaskScreenUseSet(int flag);
int MaskScreenUseGet();
// Every byte 0 for the flag 0, 0xFF otherwise.
int MaskScreenFill(int flag);

// The bracket around one draw; the rectangle (right and bottom exclusive) is the draw's
// bounding box. A rectangle that clips to nothing is skipped by both halves alike.
int MaskDrawBegin(MX_RECT rect);
int MaskDrawAfter(MX_RECT rect);
// Ends the masked draw a model draw left open, over the current draw area.
int ModelMaskedDrawClose();

// The bounding box of a draw through the given points, widened by margin on every side (the
// right and bottom edges exclusive), within the 32-bit range.
inline MX_RECT MaskDrawBounds(std::initializer_list<int64_t> xs, std::initializer_list<int64_t> ys, int64_t margin) {
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {fit(std::min(xs) - margin), fit(std::min(ys) - margin), fit(std::max(xs) + margin + 1),
            fit(std::max(ys) + margin + 1)};
}

// Brackets one draw of the front end while masking is in effect.
class MaskDrawScope {
public:
    explicit MaskDrawScope(const MX_RECT& rect) : rect_(rect), active_(MaskScreenStateGet().inEffect != 0) {
        if (active_) MaskDrawBegin(rect_);
    }
    ~MaskDrawScope() {
        if (active_) MaskDrawAfter(rect_);
    }
    MaskDrawScope(const MaskDrawScope&) = delete;
    MaskDrawScope& operator=(const MaskDrawScope&) = delete;

private:
    MX_RECT rect_;
    bool active_;
};

// Mask handles.
HANDLE_ID MaskLoad(const char* path);
HANDLE_ID MaskLoadWide(const char16_t* path, int asyncFlag);
// Mode 0 ANDs, 1 ORs, 2 copies the handle's bytes into the mask screen; others change none.
int MaskHandleDraw(int x, int y, HANDLE_ID handle, int mode);
int MaskSizeGet(int* width, int* height, HANDLE_ID handle);
int MaskDeleteAll();
int MaskImageBlt(BASEIMAGE* image, int x, int y, HANDLE_ID handle);
int MaskBufferCreate(uint8_t** buffer, int* pitch, int width, int height);
int MaskHandleRelease(HANDLE_HEADER* record);

// The mask bodies of one hardware back end (Direct3D 9 or 11); a missing entry does nothing.
struct GFX_MASK_BACKEND {
    int (*ScreenCreatePrepare)() = nullptr;
    int (*ScreenCreate)(int width, int height) = nullptr;
    int (*ScreenCreateFinish)(int previousWidth, int previousHeight) = nullptr;
    int (*DrawBegin)(const MX_RECT* rect) = nullptr;
    int (*DrawAfter)(const MX_RECT* rect) = nullptr;
    int (*ScreenFill)(int flag) = nullptr;
    int (*ImageTextureUpdate)(const MX_RECT* rect) = nullptr;
    int (*UseFlagSet)() = nullptr;
    int (*ScreenRelease)() = nullptr;
};
void GfxMaskBackendSet(int apiType, const GFX_MASK_BACKEND* backend);

// Watches the rectangle, clipped, of every outermost bracket that is not empty, at the point
// where a back end's mask step would take it (tests; a null observer watches nothing).
struct MASK_DRAW_OBSERVER {
    void (*begin)(const MX_RECT& rect, void* user) = nullptr;
    void (*after)(const MX_RECT& rect, void* user) = nullptr;
    void* user = nullptr;
};
void MaskDrawObserverSet(const MASK_DRAW_OBSERVER* observer);

}  // namespace MxLib
