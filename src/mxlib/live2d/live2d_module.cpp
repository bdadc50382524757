#include "mxlib/live2d/live2d_module.h"

#include "mxlib/core/memory.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/live2d/cubism_json.h"

namespace MxLib {

namespace {

LIVE2D_STATE g_live2d{};

// The Live2D shader archives of the two back ends. The player reads no file of them, so
// both hold an empty archive (default key), as the layer's Base64 text of its LZ stream.
// Writable: each is decoded in place once.
#define LIVE2D_EMPTY_SHADER_ARCHIVE                                                                                 \
    "rAAAAAOQEAAKwAAAACRFgIAHQAAABAAAIRAAIhBwwCGQdUAhkHpAMCEQf/AhkPAiEAmHmHfgVu69VUp8hjTdiLmGgB+o3Yk1SmssiL67g0p"   \
    "IH8vusnVOgB+o3euKvEzXqNAiEijatbrTYNAiENAokG6KtSzTICAA0OZ4EUQAIxG2LJtxRDgKTPSb/Yi/tbOzZFAslFApkGCzLAQRACRQEwbj" \
    "LIdD80Zc6If9e3TZ17AA"
char g_live2dD3D9ShaderText[] = LIVE2D_EMPTY_SHADER_ARCHIVE;
char g_live2dD3D11ShaderText[] = LIVE2D_EMPTY_SHADER_ARCHIVE;
#undef LIVE2D_EMPTY_SHADER_ARCHIVE
int32_t g_live2dD3D9ShaderOnce = 0;
int32_t g_live2dD3D11ShaderOnce = 0;

}  // namespace

LIVE2D_STATE& Live2DStateGet() {
    return g_live2d;
}

LIVE2D_SHADER_BLOB Live2D_ShaderBlobGet(int apiType) {
    switch (apiType) {
        case kGraphicsApiD3D9:
            return {&g_live2dD3D9ShaderOnce, g_live2dD3D9ShaderText, sizeof g_live2dD3D9ShaderText - 1};
        case kGraphicsApiD3D11:
            return {&g_live2dD3D11ShaderOnce, g_live2dD3D11ShaderText, sizeof g_live2dD3D11ShaderText - 1};
        default: return {nullptr, nullptr, 0};
    }
}

void Live2D_ModelRecInit(HANDLE_HEADER* header) {
    auto* record = reinterpret_cast<LIVE2D_MODEL_REC*>(header);
    record->ints[0] = record->ints[1] = 0;
    record->floats[0] = record->floats[1] = 1.0f;
    record->value = 0;
    record->index = -1;
    record->model = nullptr;
}

int Live2D_ModelRecTerminate(HANDLE_HEADER* header) {
    auto* record = reinterpret_cast<LIVE2D_MODEL_REC*>(header);
    CubismObjectDelete(record->model);
    record->model = nullptr;
    return 0;
}

int Live2D_ModuleInit() {
    LIVE2D_STATE& s = g_live2d;
    if (s.initialised == 1) return 0;
    HandleManageInit(kHandleTypeLive2DModel, uint32_t(sizeof(LIVE2D_MODEL_REC)), kLive2DModelHandleMax,
                     &Live2D_ModelRecInit, &Live2D_ModelRecTerminate, nullptr, "Live2DModel");
    CubismFrameworkStart();
    // A table left by an earlier start that was not ended is kept, never leaked. A table that
    // cannot be made stops nothing: nothing reads it, and its release takes none.
    if (!s.idTable) s.idTable = CubismIdTableCreate();
    if (Live2D_PlatformInit() < 0) {
        Live2D_ModuleTerminate();
        return -1;
    }
    s.initialised = 1;
    return 0;
}

int Live2D_ModuleTerminate() {
    LIVE2D_STATE& s = g_live2d;
    HandleDeleteAll(kHandleTypeLive2DModel, nullptr);
    HandleManageTerm(kHandleTypeLive2DModel);
    Live2D_PlatformTerminate();
    CubismJsonStaticRelease();
    CubismIdTableDelete(s.idTable);
    s.idTable = nullptr;
    CubismFrameworkEnd();
    ArchiveRecordRelease(&s.shaderArchive);
    MX_FREE(s.shaderArchiveImage);
    s.shaderArchiveImage = nullptr;
    s.initialised = 0;
    return 0;
}

int Live2D_ModelDeleteAll() {
    return HandleDeleteAll(kHandleTypeLive2DModel, nullptr);
}

int Live2D_ShaderCodeSetup(int32_t* onceFlag, char* text, size_t textBytes) {
    LIVE2D_STATE& s = g_live2d;
    if (!text) return -1;
    if (onceFlag && *onceFlag == 0) {
        *onceFlag = 1;
        // The decoded bytes are fewer than the text's and never overtake it.
        Base64Decode(text, textBytes, text);
    }
    const int64_t size = LzDecode(text, textBytes, nullptr);
    if (size <= 0 || uint64_t(size) > UINT32_MAX) return -1;
    // An image from an earlier set-up that was not released goes first.
    ArchiveRecordRelease(&s.shaderArchive);
    MX_FREE(s.shaderArchiveImage);
    s.shaderArchiveImage = static_cast<uint8_t*>(MX_ALLOC(uint32_t(size)));
    if (!s.shaderArchiveImage) return -1;
    if (LzDecode(text, textBytes, s.shaderArchiveImage) == size) {
        ArchiveRecordInit(&s.shaderArchive);
        if (ArchiveOpenFromMemory(&s.shaderArchive, s.shaderArchiveImage, size, 0, 0, nullptr, nullptr) == 0) return 0;
    }
    MX_FREE(s.shaderArchiveImage);
    s.shaderArchiveImage = nullptr;
    return -1;
}

}  // namespace MxLib
