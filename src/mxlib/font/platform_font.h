#pragma once
// The font part's side of the platform glyph source: makes and measures a system font,
// rasterises its glyphs into the cache, and looks installed faces up.
#include <cstdint>

#include "mxlib/font/font_handle.h"

namespace MxLib {

// The level factor of a font type: 4, 8 or 16 for the supersampled types, else 1.
int FontLevelFactor(uint32_t type);

int PlatformFontCreate(const FONT_CREATE_PARAMS* params, FONT_HANDLE* font, int faceCheck);
int PlatformFontDelete(FONT_HANDLE* font);
int PlatformFontCacheDib(const FONT_CREATE_PARAMS* params, FONT_HANDLE* font, int asyncThread);
int PlatformGlyphRenderBegin(FONT_HANDLE* font);
int PlatformGlyphRender(FONT_HANDLE* font, FONT_GLYPH* slot, uint32_t code, uint32_t secondCode, int markChanged);
int PlatformGlyphRenderEnd(FONT_HANDLE* font);
int PlatformFontTerminate(FONT_HANDLE* font);
// 1 when a face of that name is installed (in the set of the index; any set for a negative
// index), 0 when not, -1 on failure.
int PlatformFontNameCheck(const char16_t* name, int charSetIndex);

}  // namespace MxLib
