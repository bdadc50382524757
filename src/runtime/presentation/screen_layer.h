#pragma once
// The graphics layer's whole-screen services the screen effects and the screen mask call:
// graph filters, soft images made from the draw screen, the mask screen and Mask handles.
// A null entry does nothing and reports failure (-1 for a handle), so the effects run
// their bookkeeping without a layer behind them.
#include <cstdint>

struct Game_ScreenLayer {
    // Filters a whole graph in place: kind 1 Gauss (pixel width, strength in hundredths),
    // kind 5 hue, saturation and brightness (hue mode, hue, saturation, brightness).
    int (*graphFilterApply)(int graph, int kind, int p1, int p2, int p3, int p4) = nullptr;
    int (*softImageCreate)(int width, int height) = nullptr;
    int (*softImageDelete)(int softImage) = nullptr;
    // Copies the rectangle (right and bottom exclusive) of the current draw screen.
    int (*softImageFromDrawScreen)(int x1, int y1, int x2, int y2, int softImage) = nullptr;
    int (*graphCreateFromSoftImage)(int softImage) = nullptr;

    // The mask screen: created at the main screen size with its use switched on.
    int (*maskScreenCreate)() = nullptr;
    int (*maskScreenDelete)() = nullptr;
    // Every mask byte 0 for the value 0, 0xFF for any other value.
    int (*maskScreenFill)(int value) = nullptr;
    int (*maskScreenUseSet)(int use) = nullptr;
    int (*maskLoad)(const char* path) = nullptr;
    int (*maskHandleDraw)(int x, int y, int mask, int transMode) = nullptr;
    int (*maskSizeGet)(int mask, int* width, int* height) = nullptr;
    int (*maskHandlesDeleteAll)() = nullptr;
};

// The services in force; at program start those of DefaultScreenLayer.
Game_ScreenLayer& ScreenLayer();
// The layer's own: graph filters, "SoftImage" handles, the mask screen and "Mask" handles.
Game_ScreenLayer DefaultScreenLayer();
