#pragma once
// The Live2D module: the "Live2DModel" handle type, the run-time link to the outside Cubism
// Core library (loaded and its entry points checked; none is ever called) and the Live2D
// shader archive of the running back end. A missing core library is the usual case: the
// start then fails quietly and undoes itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/file/archive.h"
#include "mxlib/live2d/cubism_framework.h"

namespace MxLib {

constexpr int kCubismCoreEntryCount = 36;
constexpr int kLive2DCorePathUnits = 1024;
constexpr int kLive2DModelHandleMax = 0x8000;

// The core library's file: the name the system gives, looked for beside the program, then in
// the system's own library folders.
#if defined(_WIN32)
inline constexpr char kLive2DCoreLibraryName[] = "Live2DCubismCore.dll";
#else
inline constexpr char kLive2DCoreLibraryName[] = "libLive2DCubismCore.so";
#endif

// The core's entry points, in the order they are looked up and tested; null when missing.
struct CUBISM_CORE_FUNCS {
    void* entries[kCubismCoreEntryCount];
};

struct LIVE2D_STATE {
    int32_t initialised;
    int32_t direct3D11;  // set at start; nothing reads it
    CUBISM_ID_TABLE* idTable;
    MXA_ARCHIVE shaderArchive;
    uint8_t* shaderArchiveImage;
    void* coreModule;
    char16_t corePath[kLive2DCorePathUnits];  // empty: the default name in the search folders
    CUBISM_CORE_FUNCS core;
};
LIVE2D_STATE& Live2DStateGet();

// The record of a handle of type 20. The meaning of the numbers is the model code's, which
// the player does not have.
struct LIVE2D_MODEL_REC {
    HANDLE_HEADER header;
    int32_t ints[2];        // 0 at creation
    float floats[2];        // 1.0 at creation
    int32_t value;          // 0 at creation
    int32_t index;          // -1 at creation
    D_CubismObject* model;  // owned: deleted with the record
};

// One embedded shader archive: Base64 text of an LZ-compressed archive image, decoded in
// place the first time it is set up (the once-flag then stays 1 for the process).
struct LIVE2D_SHADER_BLOB {
    int32_t* onceFlag;
    char* text;
    size_t textBytes;
};
// The blob of a back end (GraphicsApiType 1 or 2); a blob with a null text for any other.
LIVE2D_SHADER_BLOB Live2D_ShaderBlobGet(int apiType);

int Live2D_ModuleInit();
int Live2D_ModuleTerminate();
int Live2D_ModelDeleteAll();
void Live2D_ModelRecInit(HANDLE_HEADER* record);
int Live2D_ModelRecTerminate(HANDLE_HEADER* record);
int Live2D_PlatformInit();
int Live2D_PlatformTerminate();
int CubismCoreLoad();
// Where the default name is looked for, in order: the program's folder, then the system's
// own library folders; never the current folder or the search path, where anyone could put
// a library of that name.
std::vector<std::string> CubismCoreSearchFolders();
// The plain name of entry `index` (0 to 35) as it is looked up; null outside.
const char* CubismCoreEntryName(int index);
int CubismCoreUnload();
// A null once-flag takes the text as decoded already.
int Live2D_ShaderCodeSetup(int32_t* onceFlag, char* text, size_t textBytes);

}  // namespace MxLib
