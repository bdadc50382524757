#pragma once
// A map character: the player, a follower or a map event. The record, its basic settings,
// graphic, placement, screen position and effects live in game_character.cpp; per-frame
// movement in character_movement.cpp, passability in character_passability.cpp and the
// move routes in move_route.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/data/event_data.h"

struct MapView_CharSprite;

// The animation threshold of a speed index (0 .. 6), in frames. Five-pattern graphics
// shorten the table once per run, the first time any character moves.
int32_t CharacterAnimationThreshold(int32_t index);
// Puts the table back as a new run starts it.
void ResetCharacterAnimationThresholds();

class Game_Character {
public:
    std::string graphicName;
    int32_t id = -2;
    int32_t gridX = 0;  // half tiles
    int32_t gridY = 0;
    int32_t preciseX = 0;  // quarter pixels
    int32_t preciseY = 0;
    int32_t tileGraphic = -1;
    int16_t opacity = 255;
    int16_t blendMode = 0;
    int16_t direction = 2;
    int16_t pattern = 1;
    int16_t basePattern = 1;
    int16_t pageDirection = 2;
    int16_t graphicKind = 0;
    bool forcedRouteRunning = false;
    bool passThrough = false;
    bool isPlayer = false;
    bool eightDirectionGraphics = false;
    int16_t moveType = 0;
    int16_t moveSpeed = 3;
    int16_t animationSpeed = 2;
    int16_t moveFrequency = 6;
    int16_t animationStep = 0;
    int16_t patternOrigin = 1;
    int32_t moveCounter = 0;
    int32_t jumpCounter = 0;
    int32_t jumpHalf = 0;
    int32_t waitCounter = 0;
    int32_t rememberedDirection = 0;
    Game_MoveRoute ownRoute;
    Game_MoveRoute savedRoute;
    int16_t routeIndex = 0;
    int16_t savedRouteIndex = 0;
    bool walkAnimation = true;
    bool stepAnimation = false;
    bool directionFixed = false;
    bool drawnAbove = false;
    bool facingPlayer = false;
    int32_t stepWidth = 1;
    bool tall = false;
    bool diagonalSlide = false;
    bool approachSlide = false;
    int16_t loadedShadow = -1;
    bool erased = false;
    bool isFollower = false;
    bool steppedThisFrame = false;
    bool movingNow = false;
    bool movedLastFrame = false;
    int32_t altitude = 0;
    std::vector<int32_t> reservedList;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t flashColour = 0;
    int32_t flashDuration = 1;
    int32_t flashCounter = 0;
    int32_t shakeAmplitudeX = 0;
    int32_t shakeAmplitudeY = 0;
    int32_t shakeCount = 0;
    int32_t shakeHalfPeriod = 1;
    int32_t shakeCounter = 0;
    int32_t shakeOffsetX = 0;
    int32_t shakeOffsetY = 0;
    int32_t pulseColour = 0;
    int32_t pulsePeriod = 0;
    int32_t pulseCounter = 0;
    int32_t pulseMode = 0;
    int32_t lastStepDirection = 0;
    bool movedTwoFramesAgo = false;
    // alloc-ok: three option bytes
    std::vector<uint8_t> pageOptions{0};  // [0] shadow (255 none), [1], [2] extra collision
    std::vector<int32_t> stepHistory;     // the player's steps, newest first
    int32_t fadeTarget = 0;
    int32_t fadeStart = 0;
    int32_t fadeCounter = 0;
    int32_t fadeDuration = 0;
    std::vector<std::string> overlayNames;
    int32_t cellOverride = 0;
    int32_t forcedWalkAnimation = 0;
    int32_t overlaysChanged = 0;
    bool screenMasked = false;
    MapView_CharSprite* sprite = nullptr;  // the map view's; not owned
    int32_t pixelOffsetX = 0;              // pixels inside the half-tile cell
    int32_t pixelOffsetY = 0;
    int32_t pixelMoved = 0;
    int32_t pixelCrossed = 0;
    int32_t pixelRequestX = 0;
    int32_t pixelRequestY = 0;
    int32_t pixelDoneX = 0;
    int32_t pixelDoneY = 0;
    int32_t pixelDoneX1 = 0;
    int32_t pixelDoneX2 = 0;
    int32_t pixelDoneY1 = 0;
    int32_t pixelDoneY2 = 0;
    std::vector<int32_t> pixelHistoryX;
    std::vector<int32_t> pixelHistoryY;
    bool pixelRecorded = false;
    double animationTimer = 0.0;

    Game_Character();
    // A global's constructor, run before the entry point: it reads no global of another file
    // (the basic data may not be constructed yet) and leaves what they would set at its default.
    enum ProgramStart { kProgramStart };
    explicit Game_Character(ProgramStart) {}
    virtual ~Game_Character() = default;
    Game_Character(const Game_Character&) = default;
    Game_Character& operator=(const Game_Character&) = default;
    Game_Character(Game_Character&&) = default;
    Game_Character& operator=(Game_Character&&) = default;

    // The save record (character_save.cpp): written at the save stream's position, read by
    // the stream's format version. LoadState is false with the stream's overrun flag set
    // after a short read; the fields read before it keep their new values.
    bool SaveState() const;
    bool LoadState();

    // The page refresh: nothing for the player and the followers.
    virtual void RefreshPage(bool keepCurrent);

    // Step width, tallness and the pattern layout from the basic data.
    void ApplyBasicSettings();

    int32_t PixelX() const { return preciseX / 4; }
    int32_t PixelY() const { return preciseY / 4; }

    // ---- graphic ----
    void SetGraphicName(const std::string& name);
    void SetOverlayGraphic(const std::string& name, int32_t slot);
    bool HasGraphic() const { return !graphicName.empty() || tileGraphic != -1; }

    // ---- placement and screen position ----
    // (x, y) in tiles, or half tiles when `inHalfTiles`; clamped into the map with an error.
    void PlaceOnMap(int32_t x, int32_t y, bool inHalfTiles);
    int32_t ViewX(bool wrapBelowZero) const;
    int32_t ViewY(bool wrapBelowZero) const;
    int32_t ViewDepthY() const;
    uint8_t TileTagHere() const;
    int32_t DrawPriority() const { return drawnAbove ? 999 : 0; }

    // ---- flags ----
    bool UpdateMovingFlag();
    bool MovedRecently() const { return movingNow || movedLastFrame || movedTwoFramesAgo; }
    bool IsJumping() const { return jumpCounter > 0; }
    bool IsFacingPlayer() const { return facingPlayer; }
    void ResetAnimation();
    void FacePlayerOnStart();
    void RestoreFacing();

    // ---- effects ----
    void SetFlashEffect(int32_t colour, int32_t frames);
    void SetShakeEffect(int32_t amplitudeX, int32_t amplitudeY, int32_t count, int32_t halfPeriod);
    void SetPulseEffect(int32_t colour, int32_t mode, int32_t period);
    void SetOpacityFade(int32_t target, int32_t frames);
    // The opacity a running fade shows now.
    int32_t FadeOpacityNow() const;
    void UpdateEffects();

    // ---- movement (character_movement.cpp) ----
    void UpdateMovement();
    void UpdateJump();
    void UpdateStep();
    void UpdateIdle();
    void ResetMoveCounter() { moveCounter = 0; }
    void StepDown(bool turnFirst);
    void StepLeft(bool turnFirst);
    void StepRight(bool turnFirst);
    void StepUp(bool turnFirst);
    void StepDownLeft(bool turnFirst);
    void StepDownRight(bool turnFirst);
    void StepUpLeft(bool turnFirst);
    void StepUpRight(bool turnFirst);
    // A step in any numpad direction (0 and 5: none).
    void StepInDirection(int32_t direction, bool turnFirst);
    void Jump(int32_t dx, int32_t dy);
    // Moves by pixels with a passability check at every half-tile boundary; the player's
    // camera follows.
    void MoveByOffset(int32_t dx, int32_t dy);
    void AdvanceAnimationCycle();

    // ---- passability (character_passability.cpp) ----
    bool CanStep(int32_t x, int32_t y, int32_t direction) const;

    // ---- move routes (move_route.cpp) ----
    void RunOwnMoveRoute();
    void RunForcedMoveRoute();
    void BeginForcedRoute(Game_MoveRoute route);
    void ValidateRoute() const;
    void StepRandom();
    void StepTowardPlayer();
    void StepAwayFromPlayer();
    void StepForward();
    void StepBackward();
    bool StepTowardTarget(bool byCharacter, int32_t a, int32_t b);
    void StepDownTouching(bool turnFirst);
    void StepLeftTouching(bool turnFirst);
    void StepRightTouching(bool turnFirst);
    void StepUpTouching(bool turnFirst);
    void StepDownLeftTouching(bool turnFirst);
    void StepDownRightTouching(bool turnFirst);
    void StepUpLeftTouching(bool turnFirst);
    void StepUpRightTouching(bool turnFirst);
    void StepRandomTouching();
    void StepTowardPlayerTouching();
    void StepForwardTouching();
    void FaceDown();
    void FaceLeft();
    void FaceRight();
    void FaceUp();
    void FaceDownLeft();
    void FaceDownRight();
    void FaceUpLeft();
    void FaceUpRight();
    void FaceInDirection(int32_t direction);
    void TurnClockwise();
    void TurnCounterClockwise();
    void TurnRandomSide();
    void FaceRandom();
    void FacePlayer();
    void FaceAwayFromPlayer();
    void FaceToward(int32_t dx, int32_t dy);
    void MoveRandomly();
    void MoveTowardPlayer();

private:
    void StepStraight(int32_t direction, bool turnFirst);
    void StepDiagonal(int32_t direction, bool turnFirst);
    void StepTouching(int32_t direction, bool turnFirst);
    // One route command: true when the executor goes on with the next command this frame.
    bool RunRouteCommand(bool forced, int32_t commandCount);
    void StepToward(int32_t dx, int32_t dy, bool touching);
};
