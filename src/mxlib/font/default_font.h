#pragma once
// The default font (handle -2): its settings, kept pending until the font part starts, the
// rebuild when a setting changes, and the built-in 8 x 8 bitmap font used when no system
// font can be made.
#include <cstdint>

#include "mxlib/core/handle.h"

namespace MxLib {

HANDLE_ID DefaultFontHandleGet();
int DefaultFontRefresh();
int DefaultFontNameSet(const char* name, int charSetIndex);
int DefaultFontNameSetW(const char16_t* name, int charSetIndex);
int DefaultFontTypeSet(int type);
int DefaultFontSizeSet(int size);
int DefaultFontThicknessSet(int thickness);
int DefaultFontSpaceSet(int spacing);
int DefaultFontStateSet(const char16_t* name, int size, int thickness, int type, int charSetIndex, int edgeSize,
                        int italic);
// Frees the fallback font's bitmap and glyph graphs (the font part's end).
void DefaultFontFallbackRelease();
// The built-in font-data image the fallback font is made from.
const uint8_t* DefaultFontFallbackImage(int* size);

// The screen-mode change's hooks: keep the default font's state across the restart of the
// graphics part.
int DefaultFontRemember();
void DefaultFontRestore();
// Installs them into the graphics part's screen-mode hooks.
void DefaultFontHooksInstall();

}  // namespace MxLib
