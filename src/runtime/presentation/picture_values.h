#pragma once
// Rules the picture operations share: the colour word of the show and move commands, the
// movie volume, integer interpolation, and the capture that lets a new transition start
// where the running one is now.
#include <array>
#include <cstdint>

class Game_Picture;

// Colour word R x 65536 + G x 256 + B (each 0..200, 100 neutral) as shifts of
// trunc((c - 100) x 2.55) per channel; false (and `shift` untouched) when bit 24 marks the
// word "unchanged".
bool PictureColourWordShift(int32_t word, std::array<int32_t, 3>& shift);

// The layer's movie volume (10000 full; the layer clamps values past 0..10000) for a volume in
// percent, scaled by the music volume percentage the system state keeps.
int PictureMovieVolumeOf(int32_t percent);

// v + by as 32-bit integers wrap: a position a game gives may lie at the end of the range.
inline int32_t PictureWrapAdd(int32_t v, int32_t by) {
    return int32_t(uint32_t(v) + uint32_t(by));
}

// A double truncated toward zero into an int, saturating outside the int range (NaN 0).
int32_t TruncEffectInt(double v);

// target + (start - target) x left / total in 32-bit integer arithmetic, total at least 1.
int32_t PictureInterpolateInt(int32_t target, int32_t start, int32_t left, int32_t total);

// Ticks the transition once, then makes the present values the start values: position (or
// the four corners in `freeForm`), zoom, angle, opacity and colour shift; with no
// transition left every start takes its target. The anchor start always takes its target.
void CapturePictureValues(Game_Picture& picture, bool freeForm);
