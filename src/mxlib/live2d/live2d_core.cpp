// The platform part of the Live2D module: loading the Cubism Core and opening the shader
// archive of the running back end.
#include <string>
#include <utility>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/live2d/live2d_module.h"
#include "platform/services.h"

// alloc-ok-file: the core's path from its fixed field, and the folders searched for its default name

namespace MxLib {

namespace {

// One row per core entry point: name is the exported symbol passed to the look-up, and missing is
// the UTF-16 log line written when that look-up returns null.
struct CubismCoreEntry {
    const char* name;
    const char16_t* missing;
};

// The messages name the entry points as the 32-bit library decorates them; the look-ups use
// the plain names it exports.
constexpr CubismCoreEntry kCubismCoreEntries[kCubismCoreEntryCount] = {
    {"csmGetVersion", u"Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetLatestMocVersion", u"Error : Live2D API _csmGetLatestMocVersion@0\t\t\tを取得できませんでした\n"},
    {"csmGetMocVersion", u"Error : Live2D API _csmGetMocVersion@8\t\t\t\tを取得できませんでした\n"},
    {"csmGetLogFunction", u"Error : Live2D API _csmGetLogFunction@0\t\t\t\tを取得できませんでした\n"},
    {"csmSetLogFunction", u"Error : Live2D API _csmSetLogFunction@4\t\t\t\tを取得できませんでした\n"},
    {"csmReviveMocInPlace", u"Error : Live2D API _csmReviveMocInPlace@8\t\t\t\tを取得できませんでした\n"},
    {"csmGetSizeofModel", u"Error : Live2D API _csmGetSizeofModel@4\t\t\t\tを取得できませんでした\n"},
    {"csmInitializeModelInPlace", u"Error : Live2D API _csmInitializeModelInPlace@12\t\tを取得できませんでした\n"},
    {"csmUpdateModel", u"Error : Live2D API _csmUpdateModel@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmReadCanvasInfo", u"Error : Live2D API _csmReadCanvasInfo@16\t\t\t\tを取得できませんでした\n"},
    {"csmGetParameterCount", u"Error : Live2D API _csmGetParameterCount@4\t\t\tを取得できませんでした\n"},
    {"csmGetParameterIds", u"Error : Live2D API _csmGetParameterIds@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetParameterMinimumValues", u"Error : Live2D API _csmGetParameterMinimumValues@4\tを取得できませんでした\n"},
    {"csmGetParameterMaximumValues", u"Error : Live2D API _csmGetParameterMaximumValues@4\tを取得できませんでした\n"},
    {"csmGetParameterDefaultValues", u"Error : Live2D API _csmGetParameterDefaultValues@4\tを取得できませんでした\n"},
    {"csmGetParameterValues", u"Error : Live2D API _csmGetParameterValues@4\t\t\tを取得できませんでした\n"},
    {"csmGetPartCount", u"Error : Live2D API _csmGetPartCount@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartIds", u"Error : Live2D API _csmGetPartIds@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartOpacities", u"Error : Live2D API _csmGetPartOpacities@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartParentPartIndices", u"Error : Live2D API _csmGetPartParentPartIndices@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableCount", u"Error : Live2D API _csmGetDrawableCount@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableIds", u"Error : Live2D API _csmGetDrawableIds@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableConstantFlags", u"Error : Live2D API _csmGetDrawableConstantFlags@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableDynamicFlags", u"Error : Live2D API _csmGetDrawableDynamicFlags@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableTextureIndices", u"Error : Live2D API _csmGetDrawableTextureIndices@4\tを取得できませんでした\n"},
    {"csmGetDrawableDrawOrders", u"Error : Live2D API _csmGetDrawableDrawOrders@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableRenderOrders", u"Error : Live2D API _csmGetDrawableRenderOrders@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableOpacities", u"Error : Live2D API _csmGetDrawableOpacities@4\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableMaskCounts", u"Error : Live2D API _csmGetDrawableMaskCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableMasks", u"Error : Live2D API _csmGetDrawableMasks@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableVertexCounts", u"Error : Live2D API _csmGetDrawableVertexCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableVertexPositions", u"Error : Live2D API _csmGetDrawableVertexPositions@4\tを取得できませんでした\n"},
    {"csmGetDrawableVertexUvs", u"Error : Live2D API _csmGetDrawableVertexUvs@4\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableIndexCounts", u"Error : Live2D API _csmGetDrawableIndexCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableIndices", u"Error : Live2D API _csmGetDrawableIndices@4\t\t\tを取得できませんでした\n"},
    {"csmResetDrawableDynamicFlags", u"Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした\n"},
};

}  // namespace

// Any index below 0, or from kCubismCoreEntryCount (36) up, gives null instead of reading past the
// table.
const char* CubismCoreEntryName(int index) {
    return index >= 0 && index < kCubismCoreEntryCount ? kCubismCoreEntries[index].name : nullptr;
}

// Builds the ordered list that CubismCoreLoad tries when no path is set. Empty folders are
// dropped, so the list can be empty, and the load then finds nothing.
std::vector<std::string> CubismCoreSearchFolders() {
    std::vector<std::string> folders;
    const std::string program = Platform::Files().ExecutableDirectory();
    if (!program.empty()) folders.push_back(program);
    // The range-for keeps the returned temporary alive until the loop ends, so its strings can be
    // moved out.
    for (std::string& folder : Platform::Libraries().SystemFolders())
        if (!folder.empty()) folders.push_back(std::move(folder));
    return folders;
}

int CubismCoreLoad() {
    LIVE2D_STATE& s = Live2DStateGet();
    // When a module is already loaded, the call returns 0 without loading it again.
    if (s.coreModule) return 0;
    // A set path is used on its own; the search folders are tried only when its first unit is 0.
    const bool pathSet = s.corePath[0] != 0;
    if (pathSet) {
        s.coreModule = Platform::Libraries().Load(WidePathToUtf8(s.corePath));
    } else {
        for (const std::string& folder : CubismCoreSearchFolders()) {
            // The first folder whose library loads wins, and the folders after it are not tried.
            s.coreModule = Platform::Libraries().Load(folder + "/" + kLive2DCoreLibraryName);
            if (s.coreModule) break;
        }
    }
    if (!s.coreModule) {
        // Only a failed explicit path is logged. When the default library is in no folder, the
        // call returns -1 without logging.
        if (pathSet) LogPutUtf16(u"Live2DCubismCore.dll の読み込みに失敗しました\n");
        return -1;
    }
    LogPutUtf16(u"Live2DCubismCore.dll の読み込みに成功しました\n");
    // Every entry is looked up before any is tested. The test stops at the first null in table
    // order and logs only that entry.
    for (int i = 0; i < kCubismCoreEntryCount; ++i)
        s.core.entries[i] = Platform::Libraries().Symbol(s.coreModule, kCubismCoreEntries[i].name);
    for (int i = 0; i < kCubismCoreEntryCount; ++i) {
        if (!s.core.entries[i]) {
            LogPutUtf16(kCubismCoreEntries[i].missing);
            return -1;
        }
    }
    return 0;
}

// Returns 0 whether or not a module was loaded; Unload is called only for a loaded module.
int CubismCoreUnload() {
    LIVE2D_STATE& s = Live2DStateGet();
    if (s.coreModule) {
        Platform::Libraries().Unload(s.coreModule);
        s.coreModule = nullptr;
    }
    // Every entry is reset to null, so no pointer into the unloaded library is kept.
    s.core = CUBISM_CORE_FUNCS{};
    return 0;
}

int Live2D_PlatformInit() {
    // The core is loaded before the back end is checked. Any -1 from here on makes
    // Live2D_ModuleInit run Live2D_ModuleTerminate, which unloads the core again.
    if (CubismCoreLoad() < 0) return -1;
    LIVE2D_STATE& s = Live2DStateGet();
    // Set before the back-end test, so it is also set when the start then fails.
    s.direct3D11 = GraphicsApiType == kGraphicsApiD3D11 ? 1 : 0;
    // The software renderer draws no Live2D model.
    if (GraphicsApiType != kGraphicsApiD3D9 && GraphicsApiType != kGraphicsApiD3D11) return -1;
    // Only D3D9 or D3D11 reach this point, so the blob has a text. Its once-flag limits the
    // in-place Base64 decode to one time per process, even across repeated starts.
    const LIVE2D_SHADER_BLOB blob = Live2D_ShaderBlobGet(GraphicsApiType);
    return Live2D_ShaderCodeSetup(blob.onceFlag, blob.text, blob.textBytes) < 0 ? -1 : 0;
}

int Live2D_PlatformTerminate() {
    return CubismCoreUnload();
}

}  // namespace MxLib
