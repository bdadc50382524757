#include "runtime/map/character_sprite.h"

#include "runtime/map/game_character.h"

MapView_CharSpriteHooks& CharSpriteHooks() {
    static MapView_CharSpriteHooks hooks;
    return hooks;
}

CharSpriteCells ChooseCharSpriteCells(int32_t kind, int32_t direction, int32_t pattern, int32_t columns,
                                      int32_t shadowColumns, int32_t patterns, bool eightDirections, bool moving) {
    CharSpriteCells cells;
    const int32_t c = columns, s = shadowColumns, p = pattern;
    const bool diagonal = eightDirections && (direction == 1 || direction == 3 || direction == 7 || direction == 9);
    if (!diagonal) {
        const int32_t r = (direction - 2) / 2;
        cells.shadowCell = r * s + p + 1;
        if (kind == 0) cells.cell = r * c + p + 1;
        if (kind == 1) cells.cell = r * c + (moving ? p + 2 : 1);
        if (kind == 2) cells.cell = r * c + (moving ? (eightDirections ? patterns : c / 2) : 0) + p + 1;
    } else {
        const int32_t r = direction == 1 ? 0 : direction == 3 ? 1 : direction == 7 ? 2 : 3;
        cells.shadowCell = s / 2 + 1 + r * s + p;
        if (kind == 0) cells.cell = p + 1 + r * c + c / 2;
        if (kind == 1) cells.cell = c / 2 + r * c + (moving ? p + 2 : 1);
        if (kind == 2) cells.cell = c / 2 + (moving ? c / 4 : 0) + r * c + p + 1;
    }
    if (kind < 0) cells.cell = 1;
    return cells;
}

int32_t CharSpriteTintChannel(int32_t pulse, int32_t pulseRatio, int32_t flash, int32_t flashRatio) {
    const int32_t flashPart = int32_t(double((flash - 100) * flashRatio / 1000) * 2.55);
    return int32_t(double((pulse - 100) * pulseRatio / 1000) * 2.55 + flashPart);
}

MapView_CharSprite::MapView_CharSprite(Game_Character* bound) : character(bound) {
    if (character) character->sprite = this;
    cellWidth = cellHeight = 0;
    Draw();
}

void MapView_CharSprite::LoadGraphic() {}

void MapView_CharSprite::Draw() {}

int32_t MapView_CharSprite::GetChipInfo(int32_t infoKind) const {
    const bool tile = tileGraphic >= 0;
    if (infoKind == 0) return tile ? 1 : columns;
    if (infoKind == 1) return tile ? 1 : 4;
    if (infoKind == 2) return cell;
    return infoKind - 2;
}

void MapView_CharSprite::DrawCellPass(int32_t, int32_t, int32_t, bool, int32_t, bool) {}
