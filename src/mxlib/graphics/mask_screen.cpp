#include "mxlib/graphics/mask_screen.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/file_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_convert.h"
#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/image_load.h"

namespace MxLib {

namespace {

MASK_SCREEN_STATE g_maskScreenState;
MASK_DRAW_OBSERVER g_maskDrawObserver;
const GFX_MASK_BACKEND* g_maskBackends[3] = {};

// The bodies of the back end in use, or null (software renderer, or none installed).
const GFX_MASK_BACKEND* MaskBackend() {
    if (!GraphicsStateGet().hardwareActive) return nullptr;
    if (GraphicsApiType != kGraphicsApiD3D9 && GraphicsApiType != kGraphicsApiD3D11) return nullptr;
    return g_maskBackends[GraphicsApiType];
}

bool MaskHardware() {
    return GraphicsStateGet().hardwareActive != 0;
}

// The bracket's rectangle inside the draw area; false when nothing of it is left.
bool MaskBracketClip(MX_RECT* rect) {
    RectClip(rect, &DrawSettingsGet().drawArea);
    return rect->right > rect->left && rect->bottom > rect->top;
}

// The draw screen's own software image: the graph's, or the main screen's.
MEMIMG* MaskDrawScreenImage() {
    GRAPHICS_STATE& g = GraphicsStateGet();
    if (GRAPH_RECORD* r = GraphRecordGet(DrawScreenGet(), 1)) return &r->image;
    return &g.mainScreen;
}

MASK_HANDLE_RECORD* MaskRecordGet(HANDLE_ID handle) {
    if (!g_maskScreenState.initialised) return nullptr;
    return reinterpret_cast<MASK_HANDLE_RECORD*>(HandleRecordGet(handle, kHandleTypeMask, 0));
}

void MaskWorkRelease() {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (s.workValid) MemImgTerminate(&s.work);
    std::memset(&s.work, 0, sizeof s.work);
    s.workValid = 0;
}

// Frees the buffer, the work image and the back end's mask screens.
void MaskScreenFree() {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    MX_FREE(s.buffer);
    s.buffer = nullptr;
    MaskWorkRelease();
    if (const GFX_MASK_BACKEND* b = MaskBackend(); b && b->ScreenRelease) b->ScreenRelease();
}

HANDLE_ID MaskLoadBody(HANDLE_ID handle, const char16_t* path) {
    MASK_HANDLE_RECORD* r = MaskRecordGet(handle);
    if (!r) return -1;
    BASEIMAGE image{};
    if (BaseImageLoadSimple(path, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) < 0) return -1;
    if (BaseImageDxtDecompress(&image, 1) != 0 ||
        MaskBufferCreate(&r->buffer, &r->pitch, image.width, image.height) != 0) {
        BaseImageRelease(&image);
        return -1;
    }
    r->width = image.width;
    r->height = image.height;
    // The conversion's temporary image is sized by the file: without it the handle would hold
    // zeros and pass for loaded.
    const int copied = MaskImageBlt(&image, 0, 0, handle);
    BaseImageRelease(&image);
    return copied == 0 ? handle : -1;
}

}  // namespace

MASK_SCREEN_STATE& MaskScreenStateGet() {
    return g_maskScreenState;
}

void MaskDrawObserverSet(const MASK_DRAW_OBSERVER* observer) {
    g_maskDrawObserver = observer ? *observer : MASK_DRAW_OBSERVER{};
}

void GfxMaskBackendSet(int apiType, const GFX_MASK_BACKEND* backend) {
    if (apiType == kGraphicsApiD3D9 || apiType == kGraphicsApiD3D11) g_maskBackends[apiType] = backend;
}

int MaskSystemInit() {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (s.initialised) return -1;
    HandleManageInit(kHandleTypeMask, sizeof(MASK_HANDLE_RECORD), 0x8000, nullptr, MaskHandleRelease, nullptr, "Mask");
    s.initialised = 1;
    return 0;
}

int MaskSystemTerm() {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (!s.initialised) return -1;
    MaskScreenDelete();
    HandleDeleteAll(kHandleTypeMask, nullptr);
    s.initialised = 0;
    HandleManageTerm(kHandleTypeMask);
    return 0;
}

int MaskScreenCreateSized(int createFlag, int width, int height) {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (!createFlag) return 0;
    if (width <= 0 || height <= 0) return -1;
    uint8_t* old = nullptr;
    int oldWidth = 0, oldHeight = 0, oldPitch = 0;
    MEMIMG oldWork{};
    int oldWorkValid = 0;
    const GFX_MASK_BACKEND* backend = MaskBackend();
    if (s.buffer) {
        width = std::max(width, s.bufferWidth);
        height = std::max(height, s.bufferHeight);
        if (width != s.bufferWidth || height != s.bufferHeight) {
            old = s.buffer, oldWidth = s.bufferWidth, oldHeight = s.bufferHeight, oldPitch = s.pitch;
            // The pixels stay with the copy; the valid flag goes with the record, so that the
            // work image is made again at the new size.
            oldWork = s.work, oldWorkValid = s.workValid;
            std::memset(&s.work, 0, sizeof s.work);
            s.workValid = 0;
            s.buffer = nullptr;
            if (backend && backend->ScreenCreatePrepare) backend->ScreenCreatePrepare();
        }
    }
    if (!s.buffer) {
        const int pitch = (width + 3) / 4 * 4;
        uint8_t* buffer = static_cast<uint8_t*>(MX_ALLOC_ZEROED(size_t(pitch) * size_t(height)));
        if (!buffer) {
            // Nothing changes: the old mask screen (if any) stays as it was.
            s.buffer = old;
            if (old) s.work = oldWork, s.workValid = oldWorkValid;
            return -1;
        }
        s.buffer = buffer;
        s.pitch = pitch;
        s.bufferWidth = width;
        s.bufferHeight = height;
    }
    // Without growth too: a back-end mask screen that failed before is made now.
    int result = 0;
    if (MaskHardware()) {
        if (backend && backend->ScreenCreate && backend->ScreenCreate(width, height) < 0) result = -1;
    } else if (!s.workValid) {
        const int colorType = GraphicsStateGet().colorBits == 16 ? 0 : 1;
        if (MemImgScreenInit(&s.work, width, height, colorType) < 0) {
            LogPutUtf16(u"マスク用 MEMIMG の作成に失敗しました");
            result = -1;
        } else {
            s.workValid = 1;
        }
    }
    if (old) {
        for (int y = 0; y < oldHeight; ++y)
            std::memcpy(s.buffer + size_t(y) * s.pitch, old + size_t(y) * oldPitch, size_t(oldWidth));
        MX_FREE(old);
        if (MaskHardware()) {
            if (result == 0 && backend && backend->ScreenCreateFinish &&
                backend->ScreenCreateFinish(oldWidth, oldHeight) < 0)
                result = -1;
        } else if (oldWorkValid) {
            if (s.workValid) MemImgConvertBlit(&s.work, &oldWork, nullptr, 0, 0);
            MemImgTerminate(&oldWork);
        }
    }
    return result;
}

int MaskScreenCreate() {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (!s.initialised) return -1;
    WindowInactiveWait();
    int w = 0, h = 0;
    MainScreenSizeGet(&w, &h);
    // Without a buffer masking stays off: draws never reach a missing one. A buffer whose
    // back-end screen or work image failed is kept and marked created, so the next draw-screen
    // change or restore makes what is missing; until then the draws skip the missing part.
    if (MaskScreenCreateSized(1, w, h) != 0 && !s.buffer && !s.created) {
        MaskScreenFree();
        s.inEffect = 0;
        return -1;
    }
    s.created = 1;
    s.inEffect = s.useFlag;
    MaskScreenUseSet(1);
    return 0;
}

int MaskScreenDelete() {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (!s.initialised) return -1;
    if (s.useFlag) MaskScreenUseSet(0);
    MaskScreenFree();
    s.created = 0;
    s.inEffect = 0;
    s.useFlag = 0;
    return 0;
}

int MaskScreenRelease() {
    MaskScreenFree();
    return 0;
}

int MaskScreenRestore() {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (!s.initialised) return -1;
    int w = 0, h = 0;
    DrawScreenSizeGet(&w, &h);
    MaskScreenCreateSized(s.created, w, h);
    if (s.useFlag) MaskScreenUseSet(1);
    return 0;
}

int MaskScreenUseSet(int flag) {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (!s.initialised || !s.buffer) return -1;
    ModelMaskedDrawClose();
    s.useFlag = flag;
    s.inEffect = (flag != 0 && s.created) ? 1 : 0;
    GRAPHICS_STATE& g = GraphicsStateGet();
    if (MaskHardware()) {
        if (const GFX_MASK_BACKEND* b = MaskBackend(); b && b->UseFlagSet) b->UseFlagSet();
    } else if (g.initialised) {
        g.drawTarget = (s.inEffect && s.workValid) ? &s.work : MaskDrawScreenImage();
    }
    return 0;
}

int MaskScreenUseGet() {
    return g_maskScreenState.useFlag;
}

int MaskScreenFill(int flag) {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (!s.initialised || !s.buffer) return -1;
    WindowInactiveWait();
    int w = 0, h = 0;
    DrawScreenSizeGet(&w, &h);
    h = std::clamp(h, 0, s.bufferHeight);
    std::memset(s.buffer, flag ? 0xFF : 0, size_t(s.pitch) * size_t(h));
    if (const GFX_MASK_BACKEND* b = MaskBackend(); b && b->ScreenFill) b->ScreenFill(flag);
    return 0;
}

int MaskDrawBegin(MX_RECT rect) {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (++s.nesting != 1) return 0;
    // An empty rectangle opens nothing, so that the closing half, which skips it too, never
    // leaves a back end's redirected target behind.
    if (!MaskBracketClip(&rect)) return 0;
    if (g_maskDrawObserver.begin) g_maskDrawObserver.begin(rect, g_maskDrawObserver.user);
    if (MaskHardware()) {
        if (const GFX_MASK_BACKEND* b = MaskBackend(); b && b->DrawBegin) b->DrawBegin(&rect);
    } else if (s.inEffect && s.workValid) {
        MemImgConvertBlit(&s.work, MaskDrawScreenImage(), &rect, rect.left, rect.top);
    }
    return 0;
}

int ModelMaskedDrawClose() {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (!s.modelDrawOpen) return 0;
    s.modelDrawOpen = 0;
    if (s.inEffect) {
        DrawBatchFlush();
        return MaskDrawAfter(DrawSettingsGet().drawArea);
    }
    // The mask went away under it: the bracket is only let go, so later draws still composite.
    if (s.nesting > 0) --s.nesting;
    return 0;
}

int MaskDrawAfter(MX_RECT rect) {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    if (--s.nesting != 0) return 0;
    if (!MaskBracketClip(&rect)) return 0;
    if (g_maskDrawObserver.after) g_maskDrawObserver.after(rect, g_maskDrawObserver.user);
    if (MaskHardware()) {
        if (const GFX_MASK_BACKEND* b = MaskBackend(); b && b->DrawAfter) b->DrawAfter(&rect);
        return 0;
    }
    if (!s.inEffect || !s.workValid || !s.buffer) return 0;
    MEMIMG* screen = MaskDrawScreenImage();
    if (!MemImgIsValid(screen)) return 0;
    const int bpp = MemImgBytesPerPixel(screen->store);
    if ((bpp != 2 && bpp != 4) || MemImgBytesPerPixel(s.work.store) != bpp) return 0;
    // Never past the buffer, the work image or the screen image, whatever the draw area says.
    const MX_RECT bounds{0, 0, std::min({s.bufferWidth, s.work.width, screen->width}),
                         std::min({s.bufferHeight, s.work.height, screen->height})};
    RectClip(&rect, &bounds);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* mask = s.buffer + size_t(y) * s.pitch;
        const uint8_t* from = s.work.pixels + intptr_t(y) * s.work.store->pitch;
        uint8_t* to = screen->pixels + intptr_t(y) * screen->store->pitch;
        for (int x = rect.left; x < rect.right; ++x)
            if (mask[x] == 0) std::memcpy(to + x * bpp, from + x * bpp, size_t(bpp));
    }
    return 0;
}

int MaskBufferCreate(uint8_t** buffer, int* pitch, int width, int height) {
    if (width < 0 || height < 0) return -1;
    const int p = (width + 3) / 4 * 4;
    uint8_t* b = static_cast<uint8_t*>(MX_ALLOC_ZEROED(std::max<size_t>(size_t(p) * size_t(height), 1)));
    if (!b) return -1;
    *buffer = b;
    *pitch = p;
    return 0;
}

int MaskHandleRelease(HANDLE_HEADER* record) {
    MASK_HANDLE_RECORD* r = reinterpret_cast<MASK_HANDLE_RECORD*>(record);
    MX_FREE(r->buffer);
    r->buffer = nullptr;
    return 0;
}

int MaskImageBlt(BASEIMAGE* image, int x, int y, HANDLE_ID handle) {
    MASK_HANDLE_RECORD* r = MaskRecordGet(handle);
    if (!r || !image || !r->buffer) return -1;
    // The handle's bytes come from inside the image only.
    if (x < 0 || y < 0 || int64_t(x) + r->width > image->width || int64_t(y) + r->height > image->height) return -1;
    const COLOR_FORMAT& f = image->colorFormat;
    const bool plain = f.formatType == 0 && (f.colorBits == 24 || f.colorBits == 32) && f.alphaWidth == 0 &&
                       f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF && !f.floatFlag;
    BASEIMAGE temp{};
    const BASEIMAGE* source = image;
    if (!plain) {
        // Into XRGB8, the form graph loads convert to: the common sources (palettes, 16 and 24
        // bits) then take the row loops rather than the per-pixel general conversion, which a
        // large image (a few bytes of RLE can declare millions of pixels) would crawl through.
        if (BaseImageCreateXrgb8(image->width, image->height, &temp) != 0) return -1;
        BaseImageBltAll(0, 0, image, &temp);
        source = &temp;
    }
    const int bpp = source->colorFormat.bytesPerPixel;
    for (int row = 0; row < r->height; ++row) {
        const uint8_t* p =
            static_cast<const uint8_t*>(source->pixels) + intptr_t(y + row) * source->pitch + intptr_t(x) * bpp;
        uint8_t* out = r->buffer + size_t(row) * r->pitch;
        for (int col = 0; col < r->width; ++col) out[col] = p[col * bpp];
    }
    if (temp.pixels) BaseImageRelease(&temp);
    return 0;
}

HANDLE_ID MaskLoadWide(const char16_t* path, int asyncFlag) {
    // Loads run at once, as graph loads do: nothing in this system turns asynchronous loading on.
    (void)asyncFlag;
    if (!g_maskScreenState.initialised || !path) return -1;
    WindowInactiveWait();
    const HANDLE_ID handle = HandleAdd(kHandleTypeMask, 0, -1);
    if (handle == -1) return -1;
    if (MaskLoadBody(handle, path) < 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

HANDLE_ID MaskLoad(const char* path) {
    const NarrowPathWide wide(path);
    if (!wide.Get()) return -1;
    return MaskLoadWide(wide.Get(), 0);
}

int MaskHandleDraw(int x, int y, HANDLE_ID handle, int mode) {
    MASK_SCREEN_STATE& s = g_maskScreenState;
    MASK_HANDLE_RECORD* r = MaskRecordGet(handle);
    if (!r) return -1;
    if (!s.buffer) return 0;
    MX_RECT rect{x, y, int32_t(std::min<int64_t>(int64_t(x) + r->width, INT32_MAX)),
                 int32_t(std::min<int64_t>(int64_t(y) + r->height, INT32_MAX))};
    RectClip(&rect, &DrawSettingsGet().drawArea);
    const MX_RECT bounds{0, 0, s.bufferWidth, s.bufferHeight};
    RectClip(&rect, &bounds);
    if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;
    const int w = rect.right - rect.left;
    for (int row = rect.top; row < rect.bottom; ++row) {
        const uint8_t* src = r->buffer + size_t(row - y) * r->pitch + (rect.left - x);
        uint8_t* dst = s.buffer + size_t(row) * s.pitch + rect.left;
        switch (mode) {
            case 0:
                for (int i = 0; i < w; ++i) dst[i] &= src[i];
                break;
            case 1:
                for (int i = 0; i < w; ++i) dst[i] |= src[i];
                break;
            case 2: std::memcpy(dst, src, size_t(w)); break;
            default: break;
        }
    }
    if (const GFX_MASK_BACKEND* b = MaskBackend(); b && b->ImageTextureUpdate) b->ImageTextureUpdate(&rect);
    return 0;
}

int MaskSizeGet(int* width, int* height, HANDLE_ID handle) {
    MASK_HANDLE_RECORD* r = MaskRecordGet(handle);
    if (!r) return -1;
    if (width) *width = r->width;
    if (height) *height = r->height;
    return 0;
}

int MaskDeleteAll() {
    if (!g_maskScreenState.initialised) return -1;
    return HandleDeleteAll(kHandleTypeMask, nullptr);
}

}  // namespace MxLib
