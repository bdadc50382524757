#pragma once
// The sprite of one map character: loads the character's graphic (or a tile of the tile
// set) through the graphic cache, chooses the cell from direction and pattern, and draws it
// with its feet at the character's view position, with shadow, overlays, bush half-hide,
// blend and opacity, flash and pulse tint and the map's zoom. The map view owns one sprite
// per character and calls Draw() in its depth order.
#include <cstdint>
#include <string>
#include <vector>

class Game_Character;

// What the sprite reads from the shell and the presentation; each default is what a run
// without those parts needs.
struct MapView_CharSpriteHooks {
    // The "SoftModeFlag" of Game.ini as read (one digit; 1 is software rendering): opacity is
    // capped at 255 minus it.
    int32_t (*softModeFlag)() = nullptr;
    // The system state's character y offset in pixels (system value 49).
    int32_t (*characterYOffset)() = nullptr;
    // Turns drawing through the screen mask on or off.
    void (*setScreenMaskEnabled)(bool enabled) = nullptr;
    // Sets the draw brightness back to the screen's colour tone
    // (Game_SystemState::DrawColorTone with 0, 0 and no colour); null: the event host's system
    // state does it, or full brightness without one.
    void (*restoreColorTone)() = nullptr;
    // Draws the pictures of a number class among the map layers; null: the picture table's.
    void (*drawPictures)(int numberClass) = nullptr;
};

MapView_CharSpriteHooks& CharSpriteHooks();

// The cell numbers (1-based, into a graphic-cache list) a character shows.
struct CharSpriteCells {
    int32_t cell = 1;
    int32_t shadowCell = 1;
};

// Cell choice for a character graphic of `kind` (-1, 0, 1, 2): `columns` cells per row,
// `shadowColumns` per shadow row, `patterns` the pattern count of the basic settings (3 or
// 5). `moving` makes kinds 1 and 2 show their walking cells.
CharSpriteCells ChooseCharSpriteCells(int32_t kind, int32_t direction, int32_t pattern, int32_t columns,
                                      int32_t shadowColumns, int32_t patterns, bool eightDirections, bool moving);

// The tint channel of a flash and pulse: `pulse` and `flash` hold one channel of the
// packed colours (100 neutral), `pulseRatio` and `flashRatio` are per mille.
int32_t CharSpriteTintChannel(int32_t pulse, int32_t pulseRatio, int32_t flash, int32_t flashRatio);

struct MapView_CharSprite {
    int32_t graphicIndex = -1;  // graphic-cache list index (-1 none)
    int32_t cell = 1;           // cell drawn now, 1-based
    int32_t shadowCell = 1;
    int32_t shadowIndex = -1;
    Game_Character* character = nullptr;  // not owned
    int32_t screenX = 0;  // the feet on the screen this frame
    int32_t screenY = 0;
    int32_t priority = 0;
    int32_t depthY = 0;
    int32_t opacity = 255;
    int32_t blendKind = 0;
    int32_t tileGraphic = -1;
    int32_t anchorX = 0;  // half the cell width
    int32_t anchorY = 0;  // the cell height
    int32_t shadowAnchorX = 0;
    int32_t shadowAnchorY = 0;
    std::string graphicName;
    bool hidden = false;  // the graphic failed to load: nothing is drawn
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t kind = 0;
    int32_t columns = 6;
    int32_t shadowColumns = 0;
    std::vector<int32_t> overlayIndexes;
    std::vector<std::string> overlayNames;
    std::vector<int32_t> overlayAnchorX;
    std::vector<int32_t> overlayAnchorY;
    std::vector<int32_t> overlayCellWidth;
    std::vector<int32_t> overlayCellHeight;

    // A sprite of no character: draws nothing.
    MapView_CharSprite() = default;
    // Binds `character` (its `sprite` points here) and draws once, which loads the graphic.
    explicit MapView_CharSprite(Game_Character* character);

    // Loads or reloads the graphic, shadow and overlays when the character's changed.
    void LoadGraphic();
    // Draws the character at its view position this frame.
    void Draw();
    // For the variable operation+: kind 0 the columns, 1 the rows, 2 the cell; else kind - 2.
    int32_t GetChipInfo(int32_t kind) const;

private:
    void DrawCellPass(int64_t x, int64_t y, int32_t zoom, bool halfHidden, int32_t opacityNow, bool tintPass);
};
