/* A stand-in for the outside Live2D core library: it exports the 36 entry points the player
   looks up, by their plain names. The player never calls one, so each ends the process.
   Built with LIVE2D_STANDIN_PARTIAL it lacks csmGetMocVersion and csmUpdateModel. */
#include <stdlib.h>

#if defined(_WIN32)
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

#define ENTRY(name) \
    STANDIN_EXPORT void name(void) { abort(); }

ENTRY(csmGetVersion)
ENTRY(csmGetLatestMocVersion)
#if !defined(LIVE2D_STANDIN_PARTIAL)
ENTRY(csmGetMocVersion)
#endif
ENTRY(csmGetLogFunction)
ENTRY(csmSetLogFunction)
ENTRY(csmReviveMocInPlace)
ENTRY(csmGetSizeofModel)
ENTRY(csmInitializeModelInPlace)
#if !defined(LIVE2D_STANDIN_PARTIAL)
ENTRY(csmUpdateModel)
#endif
ENTRY(csmReadCanvasInfo)
ENTRY(csmGetParameterCount)
ENTRY(csmGetParameterIds)
ENTRY(csmGetParameterMinimumValues)
ENTRY(csmGetParameterMaximumValues)
ENTRY(csmGetParameterDefaultValues)
ENTRY(csmGetParameterValues)
ENTRY(csmGetPartCount)
ENTRY(csmGetPartIds)
ENTRY(csmGetPartOpacities)
ENTRY(csmGetPartParentPartIndices)
ENTRY(csmGetDrawableCount)
ENTRY(csmGetDrawableIds)
ENTRY(csmGetDrawableConstantFlags)
ENTRY(csmGetDrawableDynamicFlags)
ENTRY(csmGetDrawableTextureIndices)
ENTRY(csmGetDrawableDrawOrders)
ENTRY(csmGetDrawableRenderOrders)
ENTRY(csmGetDrawableOpacities)
ENTRY(csmGetDrawableMaskCounts)
ENTRY(csmGetDrawableMasks)
ENTRY(csmGetDrawableVertexCounts)
ENTRY(csmGetDrawableVertexPositions)
ENTRY(csmGetDrawableVertexUvs)
ENTRY(csmGetDrawableIndexCounts)
ENTRY(csmGetDrawableIndices)
ENTRY(csmResetDrawableDynamicFlags)
