#include "runtime/map/character_sprite.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "mxlib/core/container_growth.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database.h"
#include "runtime/map/game_character.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: graphic names from the data, overlay lists no longer than the character's (five from commands, 32767
// at most from a save's 16-bit count) and a draw layer per overlay; no step here has a failure of its own

MapView_CharSpriteHooks& CharSpriteHooks() {
    static MapView_CharSpriteHooks hooks;
    return hooks;
}

namespace {

// The pattern count of the basic settings: 5, or 3 for anything else, so that an unset
// setting never divides an image into no columns.
int32_t CharSpritePatternCount() {
    return MapContext::BasicByte(7) == 5 ? 5 : 3;
}

// Cells per row of a character graphic of kind 0 .. 2 (1 for the one-piece kind).
int32_t CharSpriteColumnsOf(int32_t kind, bool eightDirections) {
    const int32_t p = CharSpritePatternCount();
    int32_t columns = kind == 1 ? 2 * p + 2 : kind == 2 ? 4 * p : 2 * p;
    if (kind < 0) return 1;
    if (!eightDirections) columns /= 2;
    return columns;
}

struct CharSpriteImageSize {
    int width = 0;
    int height = 0;
};

CharSpriteImageSize CharSpriteWholeSize(int32_t index) {
    CharSpriteImageSize size;
    MxLib::GraphSizeGet(GraphicCache.HandleAt(index, 0), &size.width, &size.height);
    return size;
}

// A drawing coordinate: far outside any screen stays far outside without overflowing.
int CharSpriteCoord(int64_t v) {
    return int(std::clamp<int64_t>(v, -(int64_t(1) << 28), int64_t(1) << 28));
}

// Flash and pulse ratios are per mille; counters from events may be anything.
int32_t CharSpriteRatio(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -1000000, 1000000));
}

// The per-channel tint of the character's flash and pulse; nothing when neither runs.
struct CharSpriteTint {
    bool active = false;
    std::array<int32_t, 3> channel{};
};

CharSpriteTint CharSpriteTintOf(const Game_Character& ch) {
    CharSpriteTint tint;
    if (ch.flashCounter < 1 && ch.pulsePeriod < 1) return tint;
    tint.active = true;
    const int32_t f = CharSpriteRatio(int64_t(ch.flashCounter) * 1000 / std::max(ch.flashDuration, 1));
    const int64_t period = std::max(ch.pulsePeriod, 1);
    int32_t q = f;
    if (ch.pulseMode == 0) q = CharSpriteRatio(std::abs(int64_t(ch.pulseCounter) - ch.pulsePeriod) * 1000 / period);
    if (ch.pulseMode == 1) q = CharSpriteRatio((int64_t(ch.pulsePeriod) - ch.pulseCounter) * 1000 / period);
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        tint.channel[size_t(i)] =
            CharSpriteTintChannel((ch.pulseColour >> shift) & 0xFF, q, (ch.flashColour >> shift) & 0xFF, f);
    }
    return tint;
}

// One graph (the sprite or an overlay) as this frame draws it.
struct CharSpriteLayer {
    int32_t handle = -1;  // the cell
    int32_t anchorX = 0;
    int32_t anchorY = 0;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
};

}  // namespace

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
    Draw();
}

void MapView_CharSprite::LoadGraphic() {
    Game_Character* ch = character;
    if (!ch) return;
    // A graphic that failed stays hidden until the map view rebuilds its sprites. The failed
    // graphic is not tried again (each try is an error box), but another graphic given to
    // the character is loaded, and reported when it is missing too; the cell size, shadow
    // and overlays still follow the character.
    const bool differs = tileGraphic != ch->tileGraphic || graphicName != ch->graphicName || kind != ch->graphicKind;
    const bool changed = differs || (!hidden && EventHost.run && EventHost.Run().characterGraphicsChanged);
    if (changed) {
        // A name the memory cannot copy ends the game through the frame's net, the sprite as it was.
        if (ch->graphicName.size() > MxLib::ContainerGrowthLimit()) throw std::bad_alloc();
        tileGraphic = ch->tileGraphic;
        graphicName = ch->graphicName;
        if (tileGraphic < 0) {
            // Until a graphic says otherwise, a full eight-direction row of the plain kind.
            kind = 0;
            columns = 2 * CharSpritePatternCount();
            if (graphicName.empty()) {
                graphicIndex = shadowIndex = -1;
            } else {
                kind = ch->graphicKind;
                columns = CharSpriteColumnsOf(kind, ch->eightDirectionGraphics);
                const bool loaded = kind < 0 ? GraphicCache.LoadGraphic(1, 1, 0, graphicName)
                                             : GraphicCache.LoadGraphic(columns, 4, 0, graphicName);
                graphicIndex = GraphicCache.FindIndex(graphicName);
                // A missing sheet hides the sprite; a missing one-piece image only leaves it
                // without a graphic, so the next graphic it is given shows.
                if (!loaded && kind >= 0) {
                    hidden = true;
                    return;
                }
                const CharSpriteImageSize size = CharSpriteWholeSize(graphicIndex);
                cellWidth = kind < 0 ? size.width : size.width / columns;
                cellHeight = kind < 0 ? size.height : size.height / 4;
                anchorX = cellWidth / 2;
                anchorY = cellHeight;
            }
        } else {
            // A tile of the tile set's base image; the kind follows the character so that
            // an unchanged tile is not loaded again every frame.
            kind = ch->graphicKind;
            const Game_MapState* map = MapContext::Map();
            const std::string base = map ? map->baseImageName : std::string();
            GraphicCache.LoadGraphic(TileSize, TileSize, 1, base);
            graphicIndex = GraphicCache.FindIndex(base);
            // alloc-ok: a number, no container
            cell = tileGraphic + 1;
            cellWidth = cellHeight = TileSize;
            anchorX = TileSize / 2;
            anchorY = TileSize;
            columns = 8;
        }
    }
    ch->cellWidth = cellWidth;
    ch->cellHeight = cellHeight;

    // Shadow.
    if (tileGraphic >= 0) {
        shadowIndex = -1;
        ch->loadedShadow = -1;
    } else if (!ch->pageOptions.empty() && (changed || ch->loadedShadow != ch->pageOptions[0])) {
        const int32_t number = ch->pageOptions[0];
        ch->loadedShadow = int16_t(number);
        shadowColumns = CharSpriteColumnsOf(0, ch->eightDirectionGraphics);
        shadowIndex = -1;
        // The shadow's file: system database type 9, data (shadow number), field 0. A number
        // the database does not list is reported by the database read.
        if (number != 255 && MapContext::BasicByte(5) == 1) {
            Game_Database& db = EventHost.SystemDb();
            const std::string* held = db.StringFieldRef(9, number, 0);
            // alloc-ok: read for its report of a missing entry, whose stand-in text is short
            const std::string missing = held ? std::string() : db.GetString(9, number, 0);
            const std::string& file = held ? *held : missing;
            if (!file.empty() && GraphicCache.LoadGraphic(shadowColumns, 4, 0, file)) {
                shadowIndex = GraphicCache.FindIndex(file);
                const CharSpriteImageSize size = CharSpriteWholeSize(shadowIndex);
                shadowAnchorX = size.width / shadowColumns / 2;
                shadowAnchorY = size.height / 4;
            }
        }
    }

    // Overlays.
    if (!ch->overlaysChanged) return;
    const size_t slots = ch->overlayNames.size();
    const size_t kept = std::max(slots, overlayIndexes.size());
    overlayIndexes.resize(kept, -1);
    overlayNames.resize(kept);
    overlayAnchorX.resize(kept, 0);
    overlayAnchorY.resize(kept, 0);
    overlayCellWidth.resize(kept, 0);
    overlayCellHeight.resize(kept, 0);
    for (size_t slot = slots; slot < kept; ++slot) {
        overlayIndexes[slot] = -1;
        overlayNames[slot].clear();
    }
    for (size_t slot = 0; slot < slots; ++slot) {
        if (!changed && overlayNames[slot] == ch->overlayNames[slot]) continue;
        if (tileGraphic >= 0 && !ch->overlayNames[slot].empty()) {
            ErrorBox(true, GetMessageText(u"タイル画像には重ねキャラチップは使えません！"), "", AppendErrorLocation());
            ch->overlayNames[slot].clear();
        }
        // One copy, the sprite's own; a name the memory cannot copy ends the game through the
        // frame's net.
        if (ch->overlayNames[slot].size() > MxLib::ContainerGrowthLimit()) throw std::bad_alloc();
        overlayNames[slot] = ch->overlayNames[slot];
        const std::string& name = overlayNames[slot];
        overlayIndexes[slot] = -1;
        if (name.empty()) continue;
        const bool loaded =
            kind < 0 ? GraphicCache.LoadGraphic(1, 1, 0, name) : GraphicCache.LoadGraphic(columns, 4, 0, name);
        if (!loaded && kind >= 0) {
            hidden = true;
            return;
        }
        if (!loaded) continue;
        const int32_t index = GraphicCache.FindIndex(name);
        const CharSpriteImageSize size = CharSpriteWholeSize(index);
        // The one-piece kind has one row; the sheets four.
        const int32_t rows = kind < 0 ? 1 : 4;
        const int32_t wantWidth = columns * cellWidth, wantHeight = rows * cellHeight;
        if (size.width != wantWidth || size.height != wantHeight) {
            ErrorBox(true,
                     FormatMessageText(
                         GetMessageText(u"重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"),
                         size.width, size.height, wantWidth, wantHeight),
                     name, AppendErrorLocation());
            ch->overlayNames[slot].clear();
            overlayNames[slot].clear();
            continue;
        }
        overlayIndexes[slot] = index;
        overlayCellWidth[slot] = size.width / columns;
        overlayCellHeight[slot] = size.height / rows;
        overlayAnchorX[slot] = overlayCellWidth[slot] / 2;
        overlayAnchorY[slot] = overlayCellHeight[slot];
    }
}

void MapView_CharSprite::Draw() {
    Game_MapState* map = MapContext::Map();
    if (!character || !map || map->mapNumber == -1) return;
    LoadGraphic();
    Game_Character& ch = *character;
    ch.sprite = this;
    if (hidden) return;
    const MapView_CharSpriteHooks& hooks = CharSpriteHooks();
    if (hooks.setScreenMaskEnabled) hooks.setScreenMaskEnabled(ch.screenMasked);

    const std::vector<int32_t>* list = GraphicCache.Handles(graphicIndex);
    // Cells of no pixels are not made, yet count: a cell among them draws nothing of its own.
    const int64_t elements = list ? GraphicCache.ListLength(graphicIndex) : 0;
    if (tileGraphic >= 0) {
        // alloc-ok: a number, no container
        cell = tileGraphic + 1;
    } else {
        const bool moving = ch.MovedRecently() || ch.forcedWalkAnimation == 1;
        const CharSpriteCells chosen =
            ChooseCharSpriteCells(kind, ch.direction, ch.pattern, columns, shadowColumns, CharSpritePatternCount(),
                                  ch.eightDirectionGraphics, moving);
        // alloc-ok: a number, no container
        cell = chosen.cell;
        shadowCell = chosen.shadowCell;
    }
    // alloc-ok: a number, no container
    if (ch.cellOverride >= 1 && ch.cellOverride < elements) cell = ch.cellOverride;

    screenX = ch.ViewX(true) + map->shakeOffsetX;
    screenY = ch.ViewY(true) + map->shakeOffsetY;
    depthY = ch.ViewDepthY() + map->shakeOffsetY;
    priority = ch.DrawPriority();

    const int32_t soft = hooks.softModeFlag ? hooks.softModeFlag() : 0;
    int32_t o = std::min<int32_t>(ch.opacity, 255 - soft);
    o = int32_t(std::clamp<int64_t>(int64_t(o) + ch.FadeOpacityNow(), INT32_MIN, INT32_MAX));
    opacity = o;
    // Only a fully faded character is skipped; below 0 the blend settings clamp the opacity.
    if (o == 0) return;

    const bool halfHidden = map->IsHalfHideAt(ch.gridX, ch.gridY) && ch.jumpCounter == 0 && ch.altitude <= 0;
    const int32_t divisor = halfHidden ? 3 : 1;
    blendKind = ch.blendMode;
    switch (blendKind) {
        case 0:
            if (o == 255 && !halfHidden)
                MxLib::BlendModeSet(0, 255);
            else
                MxLib::BlendModeSet(1, o / divisor);
            break;
        case 1: MxLib::BlendModeSet(2, o / divisor); break;
        case 2: MxLib::BlendModeSet(3, o / divisor); break;
        case 3: MxLib::BlendModeSet(11, o / divisor); break;
        default: break;
    }
    if (graphicIndex == -1 || cell >= elements) return;

    // Zoom about the map's zoom centre. Zoom and positions come from events unbounded, so
    // the arithmetic runs in 64 bits and what passes the culling is clamped for drawing.
    const int64_t zoom = map->zoom.currentZoom;
    const auto zoomed = [zoom](int64_t v) { return v * zoom / 100; };
    const int64_t x = screenX + (int64_t(screenX) - map->zoom.currentX) * (zoom - 100) / 100;
    int64_t y = screenY + (int64_t(screenY) - map->zoom.currentY) * (zoom - 100) / 100;
    int64_t depth = depthY + (int64_t(depthY) - map->zoom.currentY) * (zoom - 100) / 100;
    const int64_t scale = std::max(ScreenScale, 1);
    const int64_t cw = zoomed(cellWidth), chh = zoomed(cellHeight);
    if (!(-TileSize <= x + cw && x - cw <= ScreenWidth / scale + TileSize && -4 * TileSize <= depth &&
          y - chh <= ScreenHeight / scale + TileSize))
        return;
    const int32_t yOffset = hooks.characterYOffset ? hooks.characterYOffset() : 0;
    y += yOffset;
    depth += yOffset;

    // Shadow: on the ground, narrowing as the character rises.
    if (shadowIndex != -1 && MapContext::BasicByte(5) == 1) {
        const int64_t count = GraphicCache.ListLength(shadowIndex);
        const int32_t sc = int32_t(std::clamp<int64_t>(shadowCell, 1, std::max<int64_t>(count - 1, 1)));
        if (count >= 2 && GraphicCache.HandleAt(shadowIndex, sc) != -1) {
            const int64_t sax = zoomed(shadowAnchorX), say = zoomed(shadowAnchorY);
            const int64_t h = std::max(ch.altitude, 0);
            const int64_t a = std::min(h / 4, 4 * sax / 5);
            const int64_t b = std::min(h / 8, sax / 2);
            MxLib::GraphExtendDraw(CharSpriteCoord((x - sax + a) * scale), CharSpriteCoord((depth - say + b) * scale),
                                   CharSpriteCoord((x + sax - a) * scale), CharSpriteCoord((depth - b) * scale),
                                   GraphicCache.HandleAt(shadowIndex, sc), 1);
        }
    }

    const CharSpriteTint tint = CharSpriteTintOf(ch);
    if (tint.active)
        MxLib::DrawBrightnessSet(std::min(tint.channel[0] + 255, 255), std::min(tint.channel[1] + 255, 255),
                                 std::min(tint.channel[2] + 255, 255));
    DrawCellPass(x, y, int32_t(zoom), halfHidden, o, false);
    if (tint.active) {
        MxLib::BlendModeSet(2, 255);
        MxLib::DrawBrightnessSet(std::min(tint.channel[0], 255), std::min(tint.channel[1], 255),
                                 std::min(tint.channel[2], 255));
        DrawCellPass(x, y, int32_t(zoom), halfHidden, o, true);
    }
    if (hooks.restoreColorTone)
        hooks.restoreColorTone();
    else if (EventHost.systemState)
        EventHost.systemState->DrawColorTone(0, 0, nullptr);
    else
        MxLib::DrawBrightnessSet(255, 255, 255);
}

void MapView_CharSprite::DrawCellPass(int64_t x, int64_t y, int32_t zoom, bool halfHidden, int32_t opacityNow,
                                      bool tintPass) {
    std::vector<CharSpriteLayer> layers;
    layers.push_back({GraphicCache.HandleAt(graphicIndex, cell), anchorX, anchorY, cellWidth, cellHeight});
    for (size_t slot = 0; slot < overlayIndexes.size(); ++slot)
        if (overlayIndexes[slot] != -1)
            layers.push_back({GraphicCache.HandleAt(overlayIndexes[slot], cell), overlayAnchorX[slot],
                              overlayAnchorY[slot], overlayCellWidth[slot], overlayCellHeight[slot]});
    const int64_t scale = std::max(ScreenScale, 1);
    const bool plain = scale == 1 && zoom == 100;
    const auto zoomed = [zoom](int64_t v) { return v * zoom / 100; };
    const auto at = [](int64_t v) { return CharSpriteCoord(v); };

    if (!halfHidden) {
        for (const CharSpriteLayer& layer : layers) {
            if (layer.handle == -1) continue;
            if (plain) {
                MxLib::GraphDraw(at(x - layer.anchorX), at(y - layer.anchorY), layer.handle, 1);
            } else {
                const int64_t ax = zoomed(layer.anchorX), ay = zoomed(layer.anchorY);
                MxLib::GraphExtendDraw(at((x - ax) * scale), at((y - ay) * scale), at((x + ax) * scale), at(y * scale),
                                       layer.handle, 1);
            }
        }
        return;
    }

    // Half hidden by a bush: the lower half tile under the blend of the kind at a third, the
    // rest under the kind's next mode at the full opacity.
    const int32_t half = TileSize / 2;
    const int32_t upperMode = tintPass ? 2 : blendKind + 1;
    int32_t lowerMode = 0, lowerParam = 0;
    MxLib::BlendModeGet(&lowerMode, &lowerParam);
    // Zoomed or scaled, each part is a graph of its own stretched over its rectangle: its rows
    // spread over that rectangle alone, not as the rows of the whole cell would fall.
    const auto stretchPart = [](int x1, int y1, int x2, int y2, int32_t top, int32_t height,
                                const CharSpriteLayer& layer) {
        const MxLib::HANDLE_ID part = MxLib::GraphDerive(0, top, layer.cellWidth, height, layer.handle);
        if (part == -1) return;
        MxLib::GraphExtendDraw(x1, y1, x2, y2, part, 1);
        MxLib::GraphDelete(part);
    };
    for (const CharSpriteLayer& layer : layers) {
        if (layer.handle == -1) continue;
        const int32_t lowerHeight = std::max(std::min(half, layer.cellHeight), 0);
        const int32_t upperHeight = layer.cellHeight - lowerHeight;
        MxLib::BlendModeSet(lowerMode, lowerParam);
        if (plain) {
            MxLib::GraphRectDraw(at(x - layer.anchorX), at(y - lowerHeight), 0, upperHeight, layer.cellWidth,
                                 lowerHeight, layer.handle, 1, 0, 0);
        } else {
            const int64_t ax = zoomed(layer.anchorX);
            stretchPart(at((x - ax) * scale), at((y - zoomed(lowerHeight)) * scale), at((x + ax) * scale),
                        at(y * scale), upperHeight, lowerHeight, layer);
        }
        if (upperHeight <= 0) continue;
        MxLib::BlendModeSet(upperMode, opacityNow);
        if (plain) {
            MxLib::GraphRectDraw(at(x - layer.anchorX), at(y - layer.anchorY), 0, 0, layer.cellWidth, upperHeight,
                                 layer.handle, 1, 0, 0);
        } else {
            const int64_t ax = zoomed(layer.anchorX), ay = zoomed(layer.anchorY);
            stretchPart(at((x - ax) * scale), at((y - ay) * scale), at((x + ax) * scale),
                        at((y - zoomed(lowerHeight)) * scale), 0, upperHeight, layer);
        }
    }
}

int32_t MapView_CharSprite::GetChipInfo(int32_t infoKind) const {
    const bool tile = tileGraphic >= 0;
    if (infoKind == 0) return tile ? 1 : columns;
    if (infoKind == 1) return tile ? 1 : 4;
    if (infoKind == 2) return cell;
    return infoKind - 2;
}
