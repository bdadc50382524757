/*
 * Holds the runtime's saveable system settings and state and moves them through SaveStream in one
 * fixed field order. Save writes every field. Load reads into a copy through ReadSection, which
 * reads each later field only from saves whose dataVersion includes it; fields an older save lacks
 * keep their current values. ResetFor derives font, cursor and layout defaults from the screen
 * width, scale and tile size. The draw quality is the machine's own: SetDrawQuality keeps it in
 * DrawQualitySetting, and Load keeps the object's mode instead of the save's. StoreInputSettings
 * and RestoreInputSettings move input enable flags between InputState and byte arrays that are
 * saved raw.
 */
#include "runtime/presentation/system_state.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/window_state.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_stream.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/choice_window.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/message_window.h"
#include "runtime/presentation/screen_layer.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"

// The machine's draw quality, 0 to 2. Reset passes it to ResetFor, and SetDrawQuality updates it.
int32_t DrawQualitySetting = 0;

namespace {

// The draw rate factor for each quality mode; for example, mode 1 draws at rate 0.5.
constexpr float kSysDrawFactors[3] = {1.0f, 0.5f, 0.25f};
// Sounds played by file name sit in the last ten entries of their type.
constexpr int32_t kSysNamedSoundSlots = 10;

// The clamp keeps kSysDrawFactors' index in range: 5 becomes 2 and -1 becomes 0.
int SysClampQuality(int mode) {
    return std::clamp(mode, 0, 2);
}

// The sixteenth word setting is taken as the editor version, and 0 when fewer are loaded. ResetFor
// uses it to choose the choice spacing.
int32_t SysEditorVersion() {
    const auto& words = BasicInfo.wordSettings;
    return words.size() > 15 ? words[15] : 0;
}

// A sound number as saved: one of the by-name entries is stored as -3.
int32_t SysSavedSoundNumber(int32_t number, int32_t type) {
    // For example, with 50 BGM entries, numbers 0 to 39 are saved as they are, while 40 to 49, the
    // by-name slots, and anything higher are saved as -3. Negative numbers pass unchanged.
    return number < SystemDatabase.DataCount(type) - kSysNamedSoundSlots ? number : -3;
}

// ---- writing ------------------------------------------------------------------------------

void SysPutI32(int32_t v) {
    SaveStream.WriteInt32(v);
}
// The value is cut to its low 16 bits here, and SysPutU8 cuts to the low 8 bits.
void SysPutI16(int32_t v) {
    SaveStream.WriteInt16(int16_t(v));
}
void SysPutU8(int32_t v) {
    SaveStream.WriteByte(uint8_t(v));
}

// A text whose length and zero fit in 16 bits; a longer one marks the stream, and the save
// is refused rather than written with the text cut.
void SysPutS16(const std::string& text) {
    SaveStream.WriteShortString(text);
}

void SysPutS32(const std::string& text) {
    SaveStream.WriteString(text);
}

// ---- reading ------------------------------------------------------------------------------

// Every read checks that the item ends within the stream; the stream's reads set its
// overrun flag when it does not, and each helper reports that as false.
bool SysGetI32(int32_t& out) {
    // The bytes are assembled low byte first, so the stored order is little-endian whatever the
    // host's byte order; for example, 01 00 00 00 reads as 1.
    uint8_t b[4];
    if (!SaveStream.ReadField(b, 4)) return false;
    // alloc-ok: a number, no container
    out = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool SysGetI16(int16_t& out) {
    uint8_t b[2];
    if (!SaveStream.ReadField(b, 2)) return false;
    // alloc-ok: a number, no container
    out = int16_t(uint16_t(b[0] | b[1] << 8));
    return true;
}

bool SysGetU8(uint8_t& out) {
    return SaveStream.ReadField(&out, 1);
}

// The four bytes are copied raw into the float, in the host's float representation.
bool SysGetFloat(float& out) {
    return SaveStream.ReadField(&out, 4);
}

// A wide string has a 32-bit length, otherwise a signed 16-bit one, so a 16-bit length above 32767
// reads negative and is refused. The text ends at the first zero byte, but the position advances
// by the whole stored length. For example, a length of 6 with bytes "ab" then 0 gives "ab" and
// moves 6 bytes.
bool SysGetString(std::string& out, bool wide, bool upgrade) {
    int32_t length = 0;
    if (wide) {
        if (!SysGetI32(length)) return false;
    } else {
        int16_t l16 = 0;
        if (!SysGetI16(l16)) return false;
        length = l16;
    }
    // The length is checked against the bytes left before any pointer into the buffer is formed. A
    // negative length is refused the same way.
    if (length < 0 || int64_t(SaveStream.position) + length > int64_t(SaveStream.size)) {
        SaveStream.overrun = 1;
        return false;
    }
    const char* p = reinterpret_cast<const char*>(SaveStream.buffer + SaveStream.position);
    const void* zero = length > 0 ? std::memchr(p, 0, size_t(length)) : nullptr;
    const size_t bytes = zero ? size_t(static_cast<const char*>(zero) - p) : size_t(length);
    // The conversions may take a few times the stored bytes.
    std::string text;
    // Codepage text is converted to UTF-8, and when upgrade is asked for, escape codes of saves
    // below version 125 are rewritten. A failed allocation refuses the save through
    // RefuseForMemory.
    if (!MxLib::TryGrow(bytes * 4, [&] {
            // alloc-ok: grown through TryGrow above, which refuses the file
            text.assign(p, bytes);
            // alloc-ok: grown through TryGrow above, which refuses the file
            if (!SaveStream.textIsUtf8) text = EscapedCodePageToUtf8(DataLocaleName(), text);
            // alloc-ok: grown through TryGrow above, which refuses the file
            if (upgrade && SaveStream.dataVersion < 125) text = UpgradeEscapeCodes(text);
        }))
        return SaveStream.RefuseForMemory();
    SaveStream.position += length;
    // lastWidth holds the stored length, zero bytes included, not the length of the text kept.
    SaveStream.lastWidth = length;
    // alloc-ok: a move
    out = std::move(text);
    return true;
}

// A stored list count followed by its entries: a list shorter than the count grows, a longer
// one keeps its entries past the count. The count is checked against the bytes present before
// anything grows.
template <typename T, typename ReadOne>
bool SysGetList(std::vector<T>& list, int32_t minEntryBytes, ReadOne readOne) {
    // A count of 0 or less reads no entries and leaves the list untouched.
    int32_t count = 0;
    if (!SysGetI32(count)) return false;
    if (count <= 0) return true;
    // For example, a count of 1000 entries of at least 4 bytes each needs 4000 bytes left, or the
    // stream is marked overrun before the list grows.
    if (int64_t(count) * minEntryBytes > int64_t(SaveStream.size) - SaveStream.position) {
        SaveStream.overrun = 1;
        return false;
    }
    // The list only ever grows here; its entries past the count are left as they were.
    if (list.size() < size_t(count) && !MxLib::TryResize(list, size_t(count))) return SaveStream.RefuseForMemory();
    for (int32_t i = 0; i < count; ++i)
        if (!readOne(list[size_t(i)])) return false;
    return true;
}

bool SysGetBytes(uint8_t* out, int32_t n) {
    return SaveStream.ReadField(out, n);
}

}  // namespace

// Reset reads the live screen and tile globals, so this constructor gives defaults that follow the
// current screen.
Game_SystemState::Game_SystemState() {
    mainRunner.Setup(true);
    Reset();
}

// Neither Setup nor Reset's globals are used here. The fixed 640-wide screen at scale 1, tile 32
// and editor version 0 gives font size 22, ruby size 10 and choice spacing -999.
Game_SystemState::Game_SystemState(ProgramStart) {
    // What Setup(true) leaves on a runner while no common event is loaded.
    mainRunner.isMainRunner = true;
    // The screen the globals start with; the game main resets the state once it is known.
    ResetFor(0, 640, 1, 32, 0);
}

Game_SystemState::~Game_SystemState() = default;

// Each owned soft image is deleted through the layer and set to -1. Entries already -1 are
// skipped, so a second Release deletes nothing.
void Game_SystemState::SnapshotOwnership::Release() {
    const Game_ScreenLayer& layer = ScreenLayer();
    for (int32_t& image : images) {
        if (image != -1 && layer.softImageDelete) layer.softImageDelete(image);
        image = -1;
    }
}

// The clamped mode, not the one passed, is what is stored and used to pick the factor.
void Game_SystemState::ApplyDrawQuality(int mode) {
    drawQualityMode = SysClampQuality(mode);
    drawRateFactor = kSysDrawFactors[drawQualityMode];
}

void Game_SystemState::Reset() {
    ResetFor(SysEditorVersion(), ScreenWidth, ScreenScale, TileSize, DrawQualitySetting);
}

// w is the width before scaling; for example, 1280 at scale 2 gives 640, so the font size is 22
// and the ruby size 10. A width of 800 or more gives 28; below 640 gives 12 and ruby size 5. A
// scale of 0 or less counts as 1.
void Game_SystemState::ResetFor(int32_t editorVersion, int32_t screenWidth, int32_t screenScale, int32_t tileSize,
                                int32_t drawQuality) {
    const int32_t scale = screenScale > 0 ? screenScale : 1;
    const int32_t w = screenWidth / scale;
    const double t = double(tileSize);
    defaultFontSize = w >= 800 ? 28 : (w < 640 ? 12 : 22);
    animationCounter = 0;
    bgmVolumePercent = bgsVolumePercent = seVolumePercent = 100;
    rubySize = w < 640 ? 5 : 10;
    characterOffset = 0;
    drawRateFactor = 1.0f;
    // With tile size 32 these give 320, 137, 150 and 400, each cut to 16 bits.
    keyWaitCursorX = int16_t(tileSize * 10);
    keyWaitCursorOffset = int16_t(t * 4.3);
    textInputBoxX = int16_t(t * 4.7);
    textInputBoxY = int16_t(t * 12.5);
    // This overwrites the drawRateFactor of 1.0 set above with the factor for the given quality.
    ApplyDrawQuality(drawQuality);
    pixelExactPictures = 0;
    fontThickness = 5;
    smoothZoom = 0;
    diagonalRateX = diagonalRateY = 100;
    SetScreenFilter(-1, 0, 0, 0, 0);
    filterSlots[0].hueMode = filterSlots[1].hueMode = 0;
    // Editors of version 230 or later space choices by 14 divided by the scale, 14 at scale 1 and
    // 7 at scale 2; older ones use -999.
    const int32_t spacing = editorVersion >= 230 ? 14 / scale : -999;
    choiceSpacingX = choiceSpacingY = spacing;
    // -1 leaves MessageLanguageIndex alone when a save holding it is loaded.
    messageLanguage = -1;
    windowTitle.clear();
    // alloc-ok: the five font slots
    fontSlotNames.assign(kFontSlots, std::string());
    // alloc-ok: the five font slots
    fontSlotState.assign(kFontSlots, 0);
    // Every action, key, mouse and pad starts enabled.
    inputActionBytes.fill(1);
    keyEnableBytes.fill(1);
    furtherInputBytes.fill(1);
    padInputOn = 1;
}

// The write order must match ReadSection's read order for the newest data version field by field,
// because no field is tagged. The draw rate factor and mode are written, but ReadSection discards
// them.
bool Game_SystemState::Save() {
    SysPutU8(reservedByteA);
    SysPutU8(reservedByteB);
    SysPutI32(playTimeSeconds);
    SysPutI32(reservedInt);
    // The by-name BGM and BGS entries, types 1 and 2, are stored as -3.
    SysPutI32(SysSavedSoundNumber(currentBgm, 1));
    SysPutI32(SysSavedSoundNumber(currentBgs, 2));
    SaveStream.WriteField(&drawRateFactor, 4);
    SysPutI32(drawQualityMode);
    for (int32_t v : {faceNumber, messageWindowX, messageWindowY, choiceWindowX, choiceWindowY, choiceDecideSound,
                      choiceCursorSound, choiceCancelSound, choiceStartRow})
        SysPutI32(v);
    for (const auto* channels : {&toneCurrent, &toneTarget, &toneStart})
        for (int16_t v : *channels) SysPutI16(v);
    SysPutI16(toneRemaining);
    SysPutI16(toneTotal);
    for (int16_t v : flashColor) SysPutI16(v);
    SysPutI16(flashRemaining);
    SysPutI16(flashTotal);
    SysPutI32(defaultFontSize);
    for (int32_t v :
         {panoramaNumber, panoramaScrollX, panoramaScrollY, fogNumber, fogScrollX, fogScrollY, fogBlend, fogOpacity})
        SysPutI32(v);
    SysPutU8(eventsMoveDuringMain);
    SysPutI16(playerShadow);
    SysPutI32(keyRepeatDelay);
    SysPutI32(keyRepeatInterval);
    for (int16_t v : {keyWaitCursorX, keyWaitCursorOffset, textInputBoxX, textInputBoxY}) SysPutI16(v);
    SysPutI32(messageSpeed);
    SysPutI32(defaultTextSpeed);
    SysPutI32(messageTextSetting);
    SysPutU8(choiceSetting);
    SysPutI32(scrollLock);
    SysPutI32(textShadow);
    SysPutI32(mouseUse);
    SysPutI32(transitionImage);
    SysPutI32(transitionValue);
    SysPutU8(transitionMode);
    // The count comes before the strings, each with a 32-bit length, as SysGetList reads them.
    SysPutI32(int32_t(savedPartyGraphics.size()));
    for (const std::string& name : savedPartyGraphics) SysPutS32(name);

    SysPutI32(int32_t(followerShadows.size()));
    for (int32_t v : followerShadows) SysPutI32(v);
    for (int32_t v : {choiceCursorBlend, panoramaThird, fogThird, decideKeyRepeat, cancelKeyRepeat}) SysPutI32(v);
    // The three key configurations are written as interleaved key and pad button pairs.
    for (size_t i = 0; i < 3; ++i) {
        SysPutI32(keyConfig.keyConfigKeys[i]);
        SysPutI32(keyConfig.keyConfigPadButtons[i]);
    }
    SysPutI16(followerDistance);
    SysPutS16(messagePrefix);
    SysPutS16(messageSuffix);
    for (int32_t v : {animationCounter, bgmVolumePercent, bgsVolumePercent, seVolumePercent}) SysPutI32(v);
    SysPutS16(bgmFileName);
    for (int32_t v : {bgmVolume, bgmTempo, bgmPosition}) SysPutI32(v);
    SysPutS16(bgsFileName);
    for (int32_t v : {bgsVolume, bgsTempo, bgsPosition}) SysPutI32(v);
    SysPutS16(customPanorama);
    SysPutS16(customFog);
    SysPutU8(mouseCursorShown);
    SysPutU8(followingFlag);
    // No count is written here; the array's fixed size gives the number that ReadSection reads
    // back.
    for (const std::string& s : reservedStrings) SysPutS16(s);
    for (int32_t v :
         {characterOffset, textInputMode, immediateRoute, rubySize, mapDrawMode, pixelExactPictures, fontThickness,
          smoothZoom, noTilesInSave, diagonalRateX, diagonalRateY, centreOffsetX, centreOffsetY})
        SysPutI32(v);
    SysPutU8(padHatDirections);
    SysPutU8(padStickDirections);
    // Both slots' hue modes come first, then each slot's targets and remaining counts, then each
    // slot's starts and totals, in the order ReadSection reads them.
    for (int32_t v : {mapDrawOption, filterActive, filterSlots[0].hueMode, filterSlots[1].hueMode}) SysPutI32(v);
    for (const Game_ScreenFilterSlot& f : filterSlots)
        for (int32_t v :
             {f.hueTarget, f.saturationTarget, f.brightnessTarget, f.blurTarget, f.hsbRemaining, f.blurRemaining})
            SysPutI32(v);
    for (const Game_ScreenFilterSlot& f : filterSlots)
        for (int32_t v : {f.hueStart, f.saturationStart, f.brightnessStart, f.blurStart, f.hsbTotal, f.blurTotal})
            SysPutI32(v);
    for (int32_t v : {mapEffect, choiceSpacingX, choiceSpacingY, messageLanguage}) SysPutI32(v);
    SysPutS32(windowTitle);
    SysPutI32(int32_t(fontSlotNames.size()));
    for (const std::string& name : fontSlotNames) SysPutS32(name);
    SaveStream.WriteField(inputActionBytes.data(), kInputActionBytes);
    SaveStream.WriteField(keyEnableBytes.data(), kKeyEnableBytes);
    SaveStream.WriteField(furtherInputBytes.data(), kFurtherInputBytes);
    SysPutI32(padInputOn);
    SaveStream.lastWidth = 4;
    return true;
}

// s is the copy Load made of the live object, so a field the save's version lacks keeps the live
// value. The first failed read returns false at once.
bool Game_SystemState::ReadSection(Game_SystemState& s) {
    const int32_t v = SaveStream.dataVersion;
    int32_t skipped = 0;
    float skippedFactor = 0.0f;
    auto i32s = [](std::initializer_list<int32_t*> fields) {
        for (int32_t* f : fields)
            if (!SysGetI32(*f)) return false;
        return true;
    };
    auto i16s = [](std::initializer_list<int16_t*> fields) {
        for (int16_t* f : fields)
            if (!SysGetI16(*f)) return false;
        return true;
    };
    auto str16 = [](std::string& out) { return SysGetString(out, false, false); };
    auto str32 = [](std::string& out) { return SysGetString(out, true, false); };

    if (!SysGetU8(s.reservedByteA) || !SysGetU8(s.reservedByteB)) return false;
    if (!i32s({&s.playTimeSeconds, &s.reservedInt, &s.currentBgm, &s.currentBgs})) return false;
    // The draw quality is the machine's setting, not the save's.
    if (!SysGetFloat(skippedFactor) || !SysGetI32(skipped)) return false;
    if (!i32s({&s.faceNumber, &s.messageWindowX, &s.messageWindowY, &s.choiceWindowX, &s.choiceWindowY,
               &s.choiceDecideSound, &s.choiceCursorSound, &s.choiceCancelSound, &s.choiceStartRow}))
        return false;
    for (auto* channels : {&s.toneCurrent, &s.toneTarget, &s.toneStart})
        for (int16_t& c : *channels)
            if (!SysGetI16(c)) return false;
    if (!i16s({&s.toneRemaining, &s.toneTotal, &s.flashColor[0], &s.flashColor[1], &s.flashColor[2], &s.flashRemaining,
               &s.flashTotal}))
        return false;
    if (!i32s({&s.defaultFontSize, &s.panoramaNumber, &s.panoramaScrollX, &s.panoramaScrollY, &s.fogNumber,
               &s.fogScrollX, &s.fogScrollY, &s.fogBlend, &s.fogOpacity}))
        return false;
    if (!SysGetU8(s.eventsMoveDuringMain) || !SysGetI16(s.playerShadow)) return false;
    if (!i32s({&s.keyRepeatDelay, &s.keyRepeatInterval})) return false;
    if (!i16s({&s.keyWaitCursorX, &s.keyWaitCursorOffset, &s.textInputBoxX, &s.textInputBoxY})) return false;
    if (!i32s({&s.messageSpeed, &s.defaultTextSpeed, &s.messageTextSetting})) return false;
    if (!SysGetU8(s.choiceSetting)) return false;
    // Saves of version 96 or older hold an extra 32-bit value here, which is discarded.
    if (v <= 96 && !SysGetI32(skipped)) return false;
    if (!SysGetI32(s.scrollLock)) return false;
    if (v >= 98 && !i32s({&s.textShadow, &s.mouseUse})) return false;
    if (v >= 100) {
        if (!i32s({&s.transitionImage, &s.transitionValue}) || !SysGetU8(s.transitionMode)) return false;
        // Each string entry takes at least its 4-byte length, the least SysGetList checks per
        // entry.
        if (!SysGetList(s.savedPartyGraphics, 4, str32)) return false;
        if (!SysGetList(s.followerShadows, 4, SysGetI32)) return false;
        if (!i32s({&s.choiceCursorBlend, &s.panoramaThird, &s.fogThird, &s.decideKeyRepeat, &s.cancelKeyRepeat}))
            return false;
        // The choice cursor draws with this + 1 as its blend mode: held to the range an event
        // may write, whatever a damaged save holds.
        s.choiceCursorBlend = std::clamp(s.choiceCursorBlend, 0, 3);
    }
    if (v >= 101) {
        for (size_t i = 0; i < 3; ++i)
            if (!i32s({&s.keyConfig.keyConfigKeys[i], &s.keyConfig.keyConfigPadButtons[i]})) return false;
    }
    if (v >= 102 && !SysGetI16(s.followerDistance)) return false;
    if (v >= 103 && (!str16(s.messagePrefix) || !str16(s.messageSuffix))) return false;
    if (v >= 104 && !SysGetI32(s.animationCounter)) return false;
    if (v >= 106 && !i32s({&s.bgmVolumePercent, &s.bgsVolumePercent, &s.seVolumePercent})) return false;
    if (v >= 108) {
        if (!str16(s.bgmFileName) || !i32s({&s.bgmVolume, &s.bgmTempo, &s.bgmPosition})) return false;
        if (!str16(s.bgsFileName) || !i32s({&s.bgsVolume, &s.bgsTempo, &s.bgsPosition})) return false;
    }
    if (v >= 109) {
        if (!SysGetString(s.customPanorama, false, true) || !SysGetString(s.customFog, false, true)) return false;
        if (!SysGetU8(s.mouseCursorShown)) return false;
    }
    if (v >= 110 && !SysGetU8(s.followingFlag)) return false;
    if (v >= 119)
        for (std::string& r : s.reservedStrings)
            if (!SysGetString(r, false, true)) return false;
    // Each field with the data version that first stores it, listed in stream order. For example,
    // a version 129 save reads through fontThickness and stops before smoothZoom.
    const std::pair<int32_t, int32_t*> gated[] = {
        {121, &s.characterOffset}, {122, &s.textInputMode},      {124, &s.immediateRoute}, {126, &s.rubySize},
        {128, &s.mapDrawMode},     {129, &s.pixelExactPictures}, {129, &s.fontThickness},  {130, &s.smoothZoom},
        {131, &s.noTilesInSave},   {132, &s.diagonalRateX},      {132, &s.diagonalRateY},  {132, &s.centreOffsetX},
        {132, &s.centreOffsetY}};
    for (const auto& [since, field] : gated)
        if (v >= since && !SysGetI32(*field)) return false;
    if (v >= 134 && !SysGetU8(s.padHatDirections)) return false;
    if (v >= 136 && !SysGetU8(s.padStickDirections)) return false;
    if (v >= 137) {
        if (!i32s({&s.mapDrawOption, &s.filterActive, &s.filterSlots[0].hueMode, &s.filterSlots[1].hueMode}))
            return false;
        for (Game_ScreenFilterSlot& f : s.filterSlots)
            if (!i32s({&f.hueTarget, &f.saturationTarget, &f.brightnessTarget, &f.blurTarget, &f.hsbRemaining,
                       &f.blurRemaining}))
                return false;
        for (Game_ScreenFilterSlot& f : s.filterSlots)
            if (!i32s({&f.hueStart, &f.saturationStart, &f.brightnessStart, &f.blurStart, &f.hsbTotal, &f.blurTotal}))
                return false;
    }
    if (v >= 138) {
        if (!i32s({&s.mapEffect, &s.choiceSpacingX, &s.choiceSpacingY, &s.messageLanguage})) return false;
        if (!str32(s.windowTitle)) return false;
        if (!SysGetList(s.fontSlotNames, 4, str32)) return false;
    }
    // These arrays are read raw at their fixed sizes, with no count in the stream.
    if (v >= 141) {
        if (!SysGetBytes(s.inputActionBytes.data(), kInputActionBytes) ||
            !SysGetBytes(s.keyEnableBytes.data(), kKeyEnableBytes) ||
            !SysGetBytes(s.furtherInputBytes.data(), kFurtherInputBytes))
            return false;
    }
    if (v >= 142 && !SysGetI32(s.padInputOn)) return false;
    return true;
}

// On failure overrun is set even when the failed read did not set it, and the object keeps every
// value it had.
bool Game_SystemState::Load() {
    // Read into a copy: a damaged section leaves this object as it was.
    Game_SystemState read(*this);
    if (!ReadSection(read)) {
        SaveStream.overrun = 1;
        return false;
    }
    // The live draw quality survives the move assignment below, so the save's values never take
    // effect.
    const int32_t keptMode = drawQualityMode;
    const float keptFactor = drawRateFactor;
    // The images this object owns stay with it: the copy read owns none.
    SnapshotOwnership kept;
    // The swaps around the assignment hand the live snapshot images back to this object after it
    // takes the read copy's other fields.
    std::swap(kept.images, snapshotOwnership.images);
    *this = std::move(read);
    drawQualityMode = keptMode;
    drawRateFactor = keptFactor;
    std::swap(snapshotOwnership.images, kept.images);
    // A loaded state with the filter on needs its filter screen made again.
    if (filterActive) CreateFilterScreen();
    // Only saves that store the cursor flag change the mouse cursor.
    if (SaveStream.dataVersion >= 109) MxLib::MouseCursorShow(mouseCursorShown ? 1 : 0);
    // A stored language of 0 or less picks index 0 and any positive one picks 1; -1 leaves the
    // index unchanged.
    if (SaveStream.dataVersion >= 138 && messageLanguage != -1) MessageLanguageIndex = messageLanguage <= 0 ? 0 : 1;
    return true;
}

namespace {

// The saved pairs stand in the order of the input bits 1, 2, 4, 16, 32, 64 and 128.
constexpr std::array<InputAction, 7> kSavedInputOrder = {kActionDecide, kActionCancel, kActionSub, kActionDown,
                                                         kActionLeft,   kActionRight,  kActionUp};

}  // namespace

// Each action takes two bytes, inputEnabled and then playerInputEnabled; for example, kActionSub,
// third in the order, uses bytes 4 and 5. furtherInputBytes holds the mouse flag, then the pad
// flag.
void Game_SystemState::StoreInputSettings() {
    for (size_t i = 0; i < kSavedInputOrder.size(); ++i) {
        const size_t action = size_t(kSavedInputOrder[i]);
        inputActionBytes[2 * i] = InputState.inputEnabled[action] ? 1 : 0;
        inputActionBytes[2 * i + 1] = InputState.playerInputEnabled[action] ? 1 : 0;
    }
    for (size_t k = 0; k < size_t(kKeyEnableBytes); ++k) keyEnableBytes[k] = InputState.keyEnabled[k] ? 1 : 0;
    furtherInputBytes[0] = InputState.mouseEnabled ? 1 : 0;
    furtherInputBytes[1] = InputState.padEnabled ? 1 : 0;
}

// The inverse of StoreInputSettings; any nonzero byte reads as enabled.
void Game_SystemState::RestoreInputSettings() {
    for (size_t i = 0; i < kSavedInputOrder.size(); ++i) {
        const size_t action = size_t(kSavedInputOrder[i]);
        InputState.inputEnabled[action] = inputActionBytes[2 * i] != 0;
        InputState.playerInputEnabled[action] = inputActionBytes[2 * i + 1] != 0;
    }
    for (size_t k = 0; k < size_t(kKeyEnableBytes); ++k) InputState.keyEnabled[k] = keyEnableBytes[k] != 0;
    InputState.mouseEnabled = furtherInputBytes[0] != 0;
    InputState.padEnabled = furtherInputBytes[1] != 0;
}

// Each window is closed only when one is live.
void Game_SystemState::CloseMessageWindows() {
    if (Game_MessageWindow::live) Game_MessageWindow::live->Close();
    if (Game_ChoiceWindow::live) Game_ChoiceWindow::live->Close();
}

// The machine setting takes the clamped mode, so a later Reset always gets a value from 0 to 2.
void SetDrawQuality(int mode) {
    SystemState.ApplyDrawQuality(mode);
    DrawQualitySetting = SystemState.drawQualityMode;
}
