// The save records of the map characters and of the player with its followers.
#include <algorithm>

#include "mxlib/core/container_growth.h"
#include "runtime/data/save_stream.h"
#include "runtime/map/game_player.h"
#include "runtime/shell/global_objects.h"

namespace {

constexpr int32_t kFollowers = 5;

void PutBool(Game_SaveStream& s, bool v) {
    s.WriteByte(v ? 1 : 0);
}
bool GetBool(Game_SaveStream& s, bool& out) {
    out = s.ReadByte() != 0;  // alloc-ok: a bool, no container
    return !s.overrun;
}
template <typename T>
bool Get16(Game_SaveStream& s, T& out) {
    out = T(s.ReadInt16());  // alloc-ok: a number, no container
    return !s.overrun;
}
bool Get32(Game_SaveStream& s, int32_t& out) {
    out = s.ReadInt32();  // alloc-ok: a number, no container
    return !s.overrun;
}
// A count of 4-byte items that must fit in the bytes left, into `list`.
bool GetInt32List(Game_SaveStream& s, std::vector<int32_t>& list, int32_t count) {
    if (!s.CheckCount(count, 4)) return false;
    if (!MxLib::TryResize(list, size_t(count))) return s.RefuseForMemory();
    for (auto& v : list) v = s.ReadInt32();
    return !s.overrun;
}

}  // namespace

bool Game_Character::SaveState() const {
    Game_SaveStream& s = SaveStream;
    s.WriteInt32(id);
    s.WriteInt32(gridX);
    s.WriteInt32(gridY);
    s.WriteInt32(altitude);
    PutBool(s, erased);
    s.WriteInt32(tileGraphic);
    s.WriteShortString(graphicName);
    for (const int16_t v : {opacity, blendMode, direction, pattern}) s.WriteInt16(v);
    PutBool(s, forcedRouteRunning);
    PutBool(s, passThrough);
    ownRoute.Save(s);
    savedRoute.Save(s);
    for (const int16_t v : {moveType, moveSpeed, moveFrequency, animationSpeed, routeIndex, savedRouteIndex})
        s.WriteInt16(v);
    PutBool(s, directionFixed);
    PutBool(s, drawnAbove);
    PutBool(s, facingPlayer);
    s.WriteInt32(int32_t(reservedList.size()));
    for (const int32_t v : reservedList) s.WriteInt32(v);
    PutBool(s, walkAnimation);
    PutBool(s, stepAnimation);
    for (const int32_t v :
         {pulseColour, pulsePeriod, pulseCounter, pulseMode, stepWidth, fadeTarget, fadeDuration, fadeCounter})
        s.WriteInt32(v);
    s.NoteCount(overlayNames.size(), 0x7FFF);
    s.WriteInt16(int16_t(overlayNames.size()));
    // Each name at its length, as long as the 16-bit length field holds it: a long path (a
    // documents-folder one) must not cost the player the save.
    for (const std::string& name : overlayNames) s.WriteShortString(name);
    s.WriteInt32(cellOverride);
    PutBool(s, screenMasked);
    s.WriteInt32(pixelOffsetX);
    s.WriteInt32(pixelOffsetY);
    s.WriteInt32(forcedWalkAnimation);
    s.WriteInt32(int32_t(uint32_t(uint16_t(basePattern)) | uint32_t(uint16_t(pageDirection)) << 16));
    return true;
}

bool Game_Character::LoadState() {
    Game_SaveStream& s = SaveStream;
    const int32_t version = s.dataVersion;
    if (!Get32(s, id) || !Get32(s, gridX) || !Get32(s, gridY) || !Get32(s, altitude) || !GetBool(s, erased))
        return false;
    // A character saved mid-step stands on the cell it was stepping to.
    preciseX = int32_t(int64_t(gridX) * TileSize * 2);
    preciseY = int32_t(int64_t(gridY) * TileSize * 2);
    std::string name;
    if (!Get32(s, tileGraphic) || !s.ReadShortString(name)) return false;
    SetGraphicName(name);
    if (!Get16(s, opacity) || !Get16(s, blendMode) || !Get16(s, direction) || !Get16(s, pattern) ||
        !GetBool(s, forcedRouteRunning) || !GetBool(s, passThrough) || !ownRoute.Read(s) || !savedRoute.Read(s) ||
        !Get16(s, moveType) || !Get16(s, moveSpeed) || !Get16(s, moveFrequency) || !Get16(s, animationSpeed) ||
        !Get16(s, routeIndex) || !Get16(s, savedRouteIndex) || !GetBool(s, directionFixed) || !GetBool(s, drawnAbove) ||
        !GetBool(s, facingPlayer) || !GetInt32List(s, reservedList, s.ReadInt32()))
        return false;
    if (version >= 112 && (!GetBool(s, walkAnimation) || !GetBool(s, stepAnimation))) return false;
    if (version >= 115 &&
        (!Get32(s, pulseColour) || !Get32(s, pulsePeriod) || !Get32(s, pulseCounter) || !Get32(s, pulseMode)))
        return false;
    if (version >= 120 && !Get32(s, stepWidth)) return false;
    if (version >= 133 && (!Get32(s, fadeTarget) || !Get32(s, fadeDuration) || !Get32(s, fadeCounter))) return false;
    if (version >= 138) {
        const int32_t count = s.ReadInt16();
        if (!s.CheckCount(count, 3)) return false;
        if (!MxLib::TryResize(overlayNames, size_t(count))) return s.RefuseForMemory();
        // Every name the writer writes is taken, whatever its length. Unlike the graphic name,
        // overlay names come back as stored: a code-page save gets no conversion here.
        for (int32_t i = 0; i < count; ++i) {
            if (!s.ReadShortStringAsStored(name)) return false;
            SetOverlayGraphic(name, i + 1);
        }
        if (!Get32(s, cellOverride) || !GetBool(s, screenMasked) || !Get32(s, pixelOffsetX) || !Get32(s, pixelOffsetY))
            return false;
        // Wrapping, whatever the offsets hold.
        preciseX = int32_t(uint32_t(preciseX) + 4u * uint32_t(pixelOffsetX));
        preciseY = int32_t(uint32_t(preciseY) + 4u * uint32_t(pixelOffsetY));
    }
    if (version >= 139 && !Get32(s, forcedWalkAnimation)) return false;
    if (version >= 140) {
        int32_t packed = 0;
        if (!Get32(s, packed)) return false;
        basePattern = int16_t(uint32_t(packed) & 0xFFFF);
        pageDirection = int16_t(uint32_t(packed) >> 16);
    }
    return true;
}

bool Game_Player::SaveState() const {
    Game_SaveStream& s = SaveStream;
    Game_Character::SaveState();
    s.WriteInt32(kFollowers);
    static const Game_Character kAbsent;
    for (int32_t i = 0; i < kFollowers; ++i)
        (size_t(i) < followers.size() ? followers[size_t(i)] : kAbsent).SaveState();
    PutBool(s, formationMode);
    PutBool(s, steppedThisFrame);
    s.WriteInt32(int32_t(stepHistory.size()));
    for (const int32_t v : stepHistory) s.WriteInt32(v);
    const size_t pixels = std::min(pixelHistoryX.size(), pixelHistoryY.size());
    s.WriteInt32(int32_t(pixels));
    for (size_t i = 0; i < pixels; ++i) {
        s.WriteInt32(pixelHistoryX[i]);
        s.WriteInt32(pixelHistoryY[i]);
    }
    return true;
}

bool Game_Player::LoadState() {
    Game_SaveStream& s = SaveStream;
    Game_Character::LoadState();
    // A follower record holds at least its fixed fields (about 90 bytes); more than the
    // player's five is damage.
    const int32_t count = s.ReadInt32();
    if (count > kFollowers || !s.CheckCount(count, 64)) return s.CheckCount(-1, 0);
    if (followers.size() < size_t(count)) followers.resize(size_t(count));  // alloc-ok: five at most
    for (int32_t i = 0; i < count; ++i)
        if (!followers[size_t(i)].LoadState()) return false;
    if (!GetBool(s, formationMode) || !GetBool(s, steppedThisFrame)) return false;
    // A history is kept to its limit in play (growing it again later could not report the
    // memory it lacks). A longer one in a save is read whole, and its newest entries, which
    // come first, are kept up to that limit.
    const int32_t steps = s.ReadInt32();
    if (!s.CheckCount(steps, 4)) return false;
    if (!MxLib::TryResize(stepHistory, std::min(size_t(steps), kStepHistoryLimit))) return s.RefuseForMemory();
    for (int32_t i = 0; i < steps; ++i) {
        const int32_t step = s.ReadInt32();
        if (size_t(i) < stepHistory.size()) stepHistory[size_t(i)] = step;
    }
    if (s.dataVersion >= 138) {
        const int32_t pixels = s.ReadInt32();
        if (!s.CheckCount(pixels, 8)) return false;
        const size_t kept = std::min(size_t(pixels), kPixelHistoryLimit);
        if (!MxLib::TryResize(pixelHistoryX, kept) || !MxLib::TryResize(pixelHistoryY, kept))
            return s.RefuseForMemory();
        for (int32_t i = 0; i < pixels; ++i) {
            const int32_t x = s.ReadInt32();
            const int32_t y = s.ReadInt32();
            if (size_t(i) < kept) {
                pixelHistoryX[size_t(i)] = x;
                pixelHistoryY[size_t(i)] = y;
            }
        }
    }
    return !s.overrun;
}
