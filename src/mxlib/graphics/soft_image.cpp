/*
 * Keeps CPU-side images as records of the handle manager's SoftImage type. SoftImageSystemInit
 * registers that type with SoftImageRelease as its release callback, and SoftImageSystemTerm
 * removes it. SoftImageCreate adds a handle and builds an XRGB8 base image inside its record.
 * Every lookup goes through SoftImageRecordGet, so each public call fails with -1 or null before
 * init or after term. Screen capture and graph creation both work on the image held in the record.
 */
#include "mxlib/graphics/soft_image.h"

#include "mxlib/core/clock.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/graph_load.h"

namespace MxLib {

namespace {

int g_softImageRegistered = 0;

SOFT_IMAGE_RECORD* SoftImageRecordGet(HANDLE_ID handle) {
    // Negative handles and an unregistered type give null without asking the handle manager.
    if (!g_softImageRegistered || handle < 0) return nullptr;
    return reinterpret_cast<SOFT_IMAGE_RECORD*>(HandleRecordGet(handle, kHandleTypeSoftImage, 0));
}

}  // namespace

int SoftImageSystemInit() {
    // A second init is refused with -1 rather than registering the type twice.
    if (g_softImageRegistered) return -1;
    HandleManageInit(kHandleTypeSoftImage, sizeof(SOFT_IMAGE_RECORD), 0x2000, nullptr, SoftImageRelease, nullptr,
                     "SoftImage");
    g_softImageRegistered = 1;
    return 0;
}

int SoftImageSystemTerm() {
    if (!g_softImageRegistered) return -1;
    // Cleared before the manager is torn down, so any lookup made meanwhile returns null.
    g_softImageRegistered = 0;
    HandleManageTerm(kHandleTypeSoftImage);
    return 0;
}

int SoftImageRelease(HANDLE_HEADER* record) {
    SOFT_IMAGE_RECORD* r = reinterpret_cast<SOFT_IMAGE_RECORD*>(record);
    if (r->image.pixels) BaseImageRelease(&r->image);
    return 0;
}

HANDLE_ID SoftImageCreate(int width, int height) {
    if (!g_softImageRegistered) return -1;
    const HANDLE_ID handle = HandleAdd(kHandleTypeSoftImage, 0, -1);
    if (handle == -1) return -1;
    SOFT_IMAGE_RECORD* r = SoftImageRecordGet(handle);
    // Any failure deletes the handle just added, so no record without an image is left behind;
    // zero or negative sizes fail here too.
    if (!r || width <= 0 || height <= 0 || BaseImageCreateXrgb8(width, height, &r->image) != 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

int SoftImageDelete(HANDLE_ID handle) {
    if (!SoftImageRecordGet(handle)) return -1;
    HandleDelete(handle, AsyncLoadFlagGet() ? 1 : 0, 0);
    return 0;
}

int SoftImageDeleteAll() {
    return HandleDeleteAll(kHandleTypeSoftImage, nullptr);
}

int SoftImageDrawScreenGet(int left, int top, int right, int bottom, HANDLE_ID handle) {
    SOFT_IMAGE_RECORD* r = SoftImageRecordGet(handle);
    if (!r) return -1;
    return DrawScreenToBaseImage(left, top, right, bottom, &r->image);
}

// SoftImageDrawScreenGet and GraphCreateFromSoftImage reach the image through the same record
// lookup, so both fail on a stale handle.
BASEIMAGE* SoftImageGet(HANDLE_ID handle) {
    SOFT_IMAGE_RECORD* r = SoftImageRecordGet(handle);
    return r ? &r->image : nullptr;
}

HANDLE_ID GraphCreateFromSoftImage(HANDLE_ID handle) {
    BASEIMAGE* image = SoftImageGet(handle);
    return image ? GraphCreateFromBaseImage(image) : -1;
}

}  // namespace MxLib
