/*
 * Gives each map character its starting settings from the basic data, its graphic and overlay
 * names, its map placement, its screen positions and its per-frame effects, and answers
 * MapContext's questions about the event host's state. Each MapContext query has a fixed answer
 * when no store or system state exists. A position is kept twice: gridX/gridY in half tiles and
 * preciseX/preciseY in quarter pixels, where one half tile is TileSize * 2 quarter pixels. The
 * Set*Effect calls arm counters that UpdateEffects steps once a frame, and ViewX/ViewY add the
 * resulting shake.
 */
#include "runtime/map/game_character.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/events/system_values.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/text_utilities.h"

int32_t MapContext::SystemValue(int32_t number, int32_t fallback) {
    return EventHost.store ? ReadSystemValue(*EventHost.store, number) : fallback;
}

bool MapContext::MainRunnerIdle() {
    return !EventHost.systemState || !EventHost.systemState->mainRunner.IsRunning();
}

bool MapContext::CameraLocked() {
    return EventHost.systemState && EventHost.systemState->scrollLock != 0;
}

bool MapContext::FollowersShown() {
    return !EventHost.systemState || EventHost.systemState->followingFlag != 0;
}

bool MapContext::MoveDuringEvents() {
    return EventHost.systemState && EventHost.systemState->eventsMoveDuringMain != 0;
}

Game_Character::Game_Character() {
    // Basic byte 7 is the pattern count: five patterns start on pattern 2 and any other count
    // starts on pattern 1.
    pattern = MapContext::BasicByte(7) == 5 ? 2 : 1;
    // Sets graphicKind to 0 and, once a run exists, marks the character graphics as changed.
    SetGraphicName("");
    eightDirectionGraphics = MapContext::BasicByte(1) == 8;
    ApplyBasicSettings();
}

void Game_Character::RefreshPage(bool) {}

void Game_Character::ApplyBasicSettings() {
    tall = MapContext::BasicByte(9) == 1;
    stepWidth = MapContext::BasicByte(8) == 1 ? 2 : 1;
    const int32_t patterns = MapContext::BasicByte(7);
    // Any pattern count other than 3 or 5 leaves patternOrigin and basePattern at their current
    // values.
    if (patterns == 3) patternOrigin = basePattern = 1;
    if (patterns == 5) patternOrigin = basePattern = 2;
}

// ---- graphic ----------------------------------------------------------------------------

void Game_Character::SetGraphicName(const std::string& name) {
    // An erased event keeps its old name, but the player and the followers always take the new
    // one.
    if (erased && !isPlayer && !isFollower) return;
    // The character's own copy; a name the memory cannot copy fails the caller's step (a line,
    // a save's read, or the frame's net), the graphic as it was.
    if (name.size() > MxLib::ContainerGrowthLimit()) throw std::bad_alloc();
    graphicName = name;  // alloc-ok: see above
    graphicKind = 0;
    // The tests run in order and a later match wins, so a name holding both "T.png" and "$.png"
    // gets kind -1.
    if (name.find("T.png") != std::string::npos || name.find("T.PNG") != std::string::npos) graphicKind = 1;
    if (name.find("TX.png") != std::string::npos || name.find("TX.PNG") != std::string::npos) graphicKind = 2;
    if (name.find("$.png") != std::string::npos || name.find("$.PNG") != std::string::npos) graphicKind = -1;
    if (EventHost.run) EventHost.Run().characterGraphicsChanged = true;
}

void Game_Character::SetOverlayGraphic(const std::string& name, int32_t slot) {
    if (erased && !isPlayer && !isFollower) return;
    // Slot 0, which ClearAppearance passes, is clamped to 1 and so clears the first slot.
    slot = std::clamp(slot, 1, 5);
    // alloc-ok: five slots at most, clamped above
    if (overlayNames.size() < size_t(slot)) overlayNames.resize(size_t(slot));
    overlayNames[size_t(slot - 1)] = name;
    overlaysChanged = 1;
    while (!overlayNames.empty() && overlayNames.back().empty()) overlayNames.pop_back();
}

// ---- placement and screen position ------------------------------------------------------

void Game_Character::PlaceOnMap(int32_t x, int32_t y, bool inHalfTiles) {
    Game_MapState* map = MapContext::Map();
    if (!map) return;
    const int32_t d = inHalfTiles ? 2 : 1;
    const int32_t w = std::max(map->MapWidth(), 1);
    const int32_t h = std::max(map->MapHeight(), 1);
    // Only a position past the far edge is refused. A negative one passes and keeps its sign
    // below: games hide characters there, and on a looping axis it is the wrapped position.
    const bool outsideX = x / d >= w;
    const bool outsideY = y / d >= h;
    if (outsideX || outsideY) {
        ErrorBox(true,
                 FormatMessageText(
                     GetMessageText(u"エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                     id, x, y, map->mapNumber),
                 FormatMessageText(GetMessageText(u"強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"),
                                   w - 1, h - 1),
                 AppendErrorLocation());
        // The last tile the message names, in the unit given.
        x = std::min(x, (w - 1) * d);
        y = std::min(y, (h - 1) * d);
    }
    // scale turns tiles into half tiles, for example tile 3 becomes gridX 6. With a TileSize of 16
    // that gives preciseX 192, which is 48 pixels.
    const int32_t scale = 2 - (inHalfTiles ? 1 : 0);
    // After the clamp x is already below 2 * w, so the modulo only changes positions that were
    // passed in half tiles. A negative x keeps its sign under C++'s %.
    gridX = (x % (2 * w)) * scale;
    gridY = (y % (2 * h)) * scale;
    preciseX = gridX * TileSize * 2;
    preciseY = gridY * TileSize * 2;
    pixelOffsetX = pixelOffsetY = 0;
    rememberedDirection = 0;
}

int32_t Game_Character::ViewX(bool wrapBelowZero) const {
    const Game_MapState* map = MapContext::Map();
    const int32_t ox = map ? map->displayX : 0;
    // Adding half a tile puts x at the middle of the character's tile.
    int32_t v = MapContext::CeilDiv4(int64_t(preciseX) - ox) + TileSize / 2;
    if (map && map->loopX) {
        const int32_t m = map->MapWidth() * TileSize;
        if (wrapBelowZero && m > 0)
            while (v < 0) v += m;
        const int32_t w = ScreenWidth / std::max(ScreenScale, 1);
        const int32_t half = (m - w) / 2;
        // With a map 640 wide and a view 320 wide, half is 160, so v = 500 becomes -140 and the
        // character is drawn at the left edge instead.
        if (v > std::max(half, 0) + w) v -= m;
    }
    return v + shakeOffsetX;  // the character's own shake; the sprite adds the map's
}

namespace {

// The lowest screen y a character is drawn at before a looping map wraps it.
int32_t CharacterViewLowerBound() {
    // When there is no store, value 139 reads as 1. The bound is never above 0: a row shift of -2
    // with a TileSize of 16 gives -64.
    if (MapContext::SystemValue(139, 1) < 1) return 0;
    const int64_t shift = Runtime.tileDrawCache[Game_Runtime::kViewRowShift];
    return int32_t(std::min<int64_t>(0, (shift + 1) * TileSize * 4));
}

}  // namespace

int32_t Game_Character::ViewY(bool wrapBelowZero) const {
    const Game_MapState* map = MapContext::Map();
    const int32_t oy = map ? map->displayY : 0;
    const int64_t b = std::abs(int64_t(jumpCounter) - jumpHalf);
    const int32_t divisor = std::max(160 / std::max(TileSize, 1), 1);
    // The lift is at most 0 across the jump and lowest at the middle. With jumpHalf 8, jumpCounter
    // 8 and a TileSize of 16, the divisor is 10 and the lift is -192 / 10 = -19 pixels.
    const int64_t lift = ((b * b - int64_t(jumpHalf) * jumpHalf) * 3) / divisor;
    // Adding a whole tile puts the feet at the bottom of the tile, and altitude raises the
    // character.
    int32_t v = int32_t(lift + MapContext::CeilDiv4(int64_t(preciseY) - oy) - altitude + TileSize);
    if (map && map->loopY) {
        const int32_t low = CharacterViewLowerBound();
        const int32_t m = map->MapHeight() * TileSize;
        if (m > 0) {
            // After these steps v lies in the range from low, not included, to m.
            if (wrapBelowZero)
                while (v < low) v += m;
            if (v > m) v -= m;
            if (v <= low) v += m;
        }
    }
    return v + shakeOffsetY;
}

// The depth leaves out the jump lift and altitude, so sorting follows the ground position, and it
// always wraps below the bound.
int32_t Game_Character::ViewDepthY() const {
    const Game_MapState* map = MapContext::Map();
    const int32_t oy = map ? map->displayY : 0;
    int32_t v = MapContext::CeilDiv4(int64_t(preciseY) - oy) + TileSize;
    if (map && map->loopY) {
        const int32_t low = CharacterViewLowerBound();
        const int32_t m = map->MapHeight() * TileSize;
        if (m > 0) {
            while (v < low) v += m;
            if (v > m - oy / 4) v -= m;
            if (v <= low) v += m;
            if (v > m) v -= m;
        }
    }
    return v + shakeOffsetY;
}

uint8_t Game_Character::TileTagHere() const {
    const Game_MapState* map = MapContext::Map();
    return map ? map->TileTagAt(gridX, gridY) : 0;
}

// ---- flags ------------------------------------------------------------------------------

bool Game_Character::UpdateMovingFlag() {
    // pixelOffset is in pixels, so it is scaled by 4 to quarter pixels. The flag is true while the
    // precise position lies between the grid's half-tile points.
    movingNow = int64_t(preciseX) - 4 * int64_t(pixelOffsetX) != int64_t(gridX) * TileSize * 2 ||
                int64_t(preciseY) - 4 * int64_t(pixelOffsetY) != int64_t(gridY) * TileSize * 2;
    return movingNow;
}

void Game_Character::ResetAnimation() {
    // The pattern returns to basePattern only when walk or step animation is on.
    if (walkAnimation || stepAnimation) pattern = basePattern;
    rememberedDirection = 0;
    animationTimer = 0;
}

void Game_Character::FacePlayerOnStart() {
    if (facingPlayer) return;
    // A second call while the character already faces the player keeps the direction remembered
    // first.
    rememberedDirection = direction;
    FacePlayer();
    facingPlayer = true;
}

void Game_Character::RestoreFacing() {
    if (!facingPlayer) return;
    facingPlayer = false;
    // A rememberedDirection of 0 means nothing is stored, so the direction is left alone.
    if (!directionFixed && rememberedDirection != 0) direction = int16_t(rememberedDirection);
}

// ---- effects ----------------------------------------------------------------------------

void Game_Character::SetFlashEffect(int32_t colour, int32_t frames) {
    flashColour = colour;
    flashCounter = flashDuration = frames;
}

void Game_Character::SetShakeEffect(int32_t amplitudeX, int32_t amplitudeY, int32_t count, int32_t halfPeriod) {
    shakeAmplitudeX = amplitudeX;
    shakeAmplitudeY = amplitudeY;
    shakeCount = count;
    // Twice the half period must fit the counter.
    shakeHalfPeriod = std::clamp(halfPeriod, 1, INT32_MAX / 2);
    shakeCounter = 2 * shakeHalfPeriod;
}

void Game_Character::SetPulseEffect(int32_t colour, int32_t mode, int32_t period) {
    pulseColour = colour;
    pulseMode = mode;
    pulsePeriod = period;
    pulseCounter = 0;
}

int32_t Game_Character::FadeOpacityNow() const {
    // The opacity moves in a straight line from fadeStart to fadeTarget as the counter falls. With
    // start 0, target 255, duration 10 and counter 4, it is 255 - 102 = 153. When the counter
    // reaches 0 the result is the target.
    return int32_t(fadeTarget - (int64_t(fadeTarget) - fadeStart) * fadeCounter / std::max(fadeDuration, 1));
}

void Game_Character::SetOpacityFade(int32_t target, int32_t frames) {
    // A new fade starts from what is shown now, so a fade that interrupts another does not jump.
    const int32_t current = FadeOpacityNow();
    fadeTarget = target;
    fadeStart = current;
    fadeCounter = fadeDuration = frames;
}

void Game_Character::UpdateEffects() {
    if (flashCounter > 0) --flashCounter;
    if (pulsePeriod > 0) {
        // Mode 0 counts 0 up to 2 * period - 1, mode 1 counts 0 up to period - 1, and any other
        // mode holds the counter.
        if (pulseMode == 0)
            pulseCounter = int32_t((int64_t(pulseCounter) + 1) % (2 * int64_t(pulsePeriod)));
        else if (pulseMode == 1)
            pulseCounter = int32_t((int64_t(pulseCounter) + 1) % pulsePeriod);
    }
    if (shakeCount > 0) {
        const int64_t sign = shakeCount % 2 == 1 ? 1 : -1;
        const int64_t c = shakeCounter;
        const int64_t p = std::max(shakeHalfPeriod, 1);
        // Each count is one swing of 2p frames, from 0 out to the amplitude and back, with the
        // sign flipping between counts. With p = 4 and a = 8, counter 8, 6, 4, 2, 1 gives 0, 4, 8,
        // 4, 2.
        const auto offset = [&](int64_t a) { return int32_t(sign * (c >= p ? a - a * (c - p) / p : c * a / p)); };
        shakeOffsetX = offset(shakeAmplitudeX);
        shakeOffsetY = offset(shakeAmplitudeY);
        --shakeCounter;
        if (shakeCounter <= 0) {
            // An even count of 100000 or more goes up 2 before the decrement, so it swings between
            // 100001 and 100000 and the shake never ends.
            if (shakeCount >= 100000 && shakeCount % 2 == 0) shakeCount += 2;
            --shakeCount;
            shakeCounter = int32_t(2 * p);
        }
    } else {
        shakeOffsetX = shakeOffsetY = 0;
    }
    if (fadeCounter > 0) --fadeCounter;
}
