#pragma once
// Laying strings out with a font and drawing or measuring them: pen, line feeds, spacing,
// line spacing, kerning, vertical text, scaling and rotation; software text written into a
// MEMIMG, directly or through the font work images when it must be blended.
#include <cstdint>

#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/soft/memimg.h"

namespace MxLib {

// Drawing returns 0, measuring the width in pixels; both -1 on failure.
int FontDrawString(int x, int y, const char* text, uint32_t color, HANDLE_ID handle, uint32_t edgeColor,
                   int vertical);
int FontDrawStringW(int x, int y, const char16_t* text, int length, uint32_t color, HANDLE_ID handle,
                    uint32_t edgeColor, int vertical);
int DefaultFontDrawString(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
int DefaultFontDrawFormat(int x, int y, uint32_t color, const char* format, ...);
int FontDrawStringScaled(float x, float y, double ex, double ey, const char* text, uint32_t color, HANDLE_ID handle,
                         uint32_t edgeColor, int vertical);
int FontDrawStringScaledW(float x, float y, double ex, double ey, const char16_t* text, int length, uint32_t color,
                          HANDLE_ID handle, uint32_t edgeColor, int vertical);
int FontDrawStringScaledIntW(int x, int y, double ex, double ey, const char16_t* text, int length, uint32_t color,
                             HANDLE_ID handle, uint32_t edgeColor, int vertical);
int FontDrawStringRotated(int x, int y, double ex, double ey, double cx, double cy, double angle, uint32_t color,
                          HANDLE_ID handle, uint32_t edgeColor, int vertical, const char* text);
int FontDrawStringRotatedW(int x, int y, double ex, double ey, double cx, double cy, double angle, uint32_t color,
                           HANDLE_ID handle, uint32_t edgeColor, int vertical, const char16_t* text, int length);
// `count` is in code units of the string (bytes of a UTF-8 string); below 0 the whole string.
int FontStringWidth(const char* text, int count, HANDLE_ID handle, int vertical);
int DefaultFontStringWidth(const char* text, int count, int vertical);
int FontStringWidthW(const char16_t* text, int length, int limit, HANDLE_ID handle, int vertical);
int FontStringWidthScaledW(double ex, const char16_t* text, int length, int limit, HANDLE_ID handle, int vertical);

// The routine every entry ends in. draw 0 only measures. sizeOut (may be null) receives the
// text block's width and height. Returns the largest pen position, or -1.
int FontCacheStringDraw(int draw, int x, int y, float xf, float yf, int integerPosition, int scaled, double ex,
                        double ey, int rotated, double cx, double cy, double angle, const char16_t* text, int length,
                        uint32_t color, uint32_t edgeColor, int vertical, MEMIMG* destination, const MX_RECT* clip,
                        FONT_HANDLE* font, int* sizeOut);
// Draws the string unscaled into the matching font work image for a scaled or rotated blit;
// the caller restores the draw area and brightness it is handed.
int FontStringWorkImageDraw(FONT_HANDLE* font, const char16_t* text, int length, uint32_t color, uint32_t edgeColor,
                            int vertical, MEMIMG** workImage, int* size, MX_RECT* rect, MX_RECT* savedArea,
                            uint8_t* savedBright);

// One cell value of a software cache written as a pixel: the rules for each font type.
// Returns false when the destination is left untouched.
bool FontSoftPixel(uint32_t type, uint8_t value, uint32_t color, uint32_t edgeColor, int colorType, uint32_t* pixel);

}  // namespace MxLib
