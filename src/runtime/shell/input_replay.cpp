#include "runtime/shell/input_replay.h"

#include <cstring>

#include "mxlib/core/container_growth.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/key_input.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/save_stream.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/text_utilities.h"

Game_InputReplay InputReplay{Game_InputReplay::Empty{}};
bool ReplayPlaying = false;
bool ReplayFinished = false;

namespace {

constexpr char kReplayFileMagic[4] = {'T', 'Q', 'R', 'P'};
constexpr int32_t kReplayFileFormat = 1;
constexpr size_t kReplayFileHeader = 8;
// A seed check is honoured only from this record on.
constexpr int32_t kReplaySeedCheckFrom = 10;

void ReplayPutInt32(std::string& out, int32_t value) {
    const uint32_t u = uint32_t(value);
    // alloc-ok: four bytes into the file's bytes, built under the writer's growth check
    for (int i = 0; i < 4; ++i) out += char((u >> (8 * i)) & 0xFF);
}

int32_t ReplayGetInt32(const std::string& bytes, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    return int32_t(u);
}

bool ReplayRecordIsSound(uint8_t code, int32_t value) {
    if (code == Game_InputReplay::kSeedMark || code == Game_InputReplay::kSeedCheck) return true;
    if (code == Game_InputReplay::kTypedUnit) return value >= 0 && value <= 0xFFFF;
    return code >= 1 && code <= Game_InputReplay::kMaxRun && value >= 0 && value <= 255;
}

uint8_t ReplayMask(bool up, bool down, bool left, bool right, bool decide, bool cancel, bool sub, bool button11) {
    return uint8_t((up ? 1 : 0) | (down ? 2 : 0) | (left ? 4 : 0) | (right ? 8 : 0) | (decide ? 16 : 0) |
                   (cancel ? 32 : 0) | (sub ? 64 : 0) | (button11 ? 128 : 0));
}

bool ReplayLinkPlaying() {
    return ReplayPlaying;
}
bool ReplayLinkEndRequested() {
    return ReplayFinished;
}
void ReplayLinkRecord(uint8_t bits) {
    InputReplay.RecordFrame(bits);
}
// The window's typed units: recorded; while a replay plays, kept for the game unless the
// recording types for the player.
bool ReplayLinkTyped(char16_t unit) {
    if (ReplayPlaying) return !InputReplay.typesUnits;
    InputReplay.RecordTyped(unit);
    return true;
}
uint8_t ReplayLinkPlay() {
    bool finished = false;
    const uint8_t mask = InputReplay.PlayFrame(finished);
    // An end already told (met by the poll of a box this frame opened) is not told again.
    if (finished && !ReplayFinished) {
        // The stop is asked for before the box: the box's own input poll must not find the
        // end again and open another box.
        ReplayFinished = true;
        ErrorBox(true, "", GetMessageText(u"リプレイデータが終了しました"), "");
    }
    return mask;
}

}  // namespace

Game_InputReplay::Game_InputReplay() {
    StartRecording(GameRandom(int32_t(GameRandomMode::Read)));
}

void Game_InputReplay::StartRecording(int32_t seed) {
    FlushRun();
    codes.push_back(kSeedMark);  // alloc-ok: recording: a record per input change, no failure of its own
    values.push_back(seed);      // alloc-ok: recording: a record per input change, no failure of its own
}

void Game_InputReplay::FlushRun() {
    if (runLength != 0) {
        codes.push_back(uint8_t(runLength));  // alloc-ok: recording: a record per input change, no failure of its own
        values.push_back(runMask);            // alloc-ok: recording: a record per input change, no failure of its own
    }
    runLength = 0;
    runMask = 0;
}

void Game_InputReplay::RecordFrame(uint8_t mask) {
    if (mask == runMask) {
        if (++runLength == kMaxRun) {
            codes.push_back(kMaxRun);   // alloc-ok: recording: a record per input change, no failure of its own
            values.push_back(runMask);  // alloc-ok: recording: a record per input change, no failure of its own
            runLength = 0;
        }
        return;
    }
    if (runLength != 0) {
        codes.push_back(uint8_t(runLength));  // alloc-ok: recording: a record per input change, no failure of its own
        values.push_back(runMask);            // alloc-ok: recording: a record per input change, no failure of its own
    }
    runMask = mask;
    runLength = 1;
}

void Game_InputReplay::RecordTyped(char16_t unit) {
    FlushRun();
    typesUnits = true;
    codes.push_back(kTypedUnit);  // alloc-ok: recording: a record per input change, no failure of its own
    values.push_back(unit);       // alloc-ok: recording: a record per input change, no failure of its own
}

uint8_t Game_InputReplay::PlayFrame(bool& finished) {
    finished = false;
    bool typed = false;
    while (playPosition >= 0 && size_t(playPosition) < codes.size()) {
        const size_t at = size_t(playPosition);
        const uint8_t code = codes[at];
        if (code >= 1 && code <= 249) {
            // Typed while recording, the units reached the field before this frame's update.
            if (typed) MxLib::KeyInputProcessMarked();
            const uint8_t mask = uint8_t(values[at]);
            --codes[at];  // the recording is used up as it plays
            ++playedFrames;
            return mask;
        }
        if (code == kTypedUnit && typesUnits) {
            MxLib::CharBufferStock(char16_t(values[at]));
            typed = true;
        }
        ++playPosition;
        if (code == kSeedCheck && int32_t(at) >= kReplaySeedCheckFrom) {
            const int32_t current = GameRandom(int32_t(GameRandomMode::Read));
            // The check is passed before the box: the box's input poll plays the frames that
            // follow and must not meet this check again.
            if (values[at] != current)
                ErrorBox(true, "",
                         FormatMessageText(GetMessageText(u"乱数シードが違います 保存=%d 現在=%d"), int(values[at]),
                                           int(current)),
                         "");
        }
    }
    if (typed) MxLib::KeyInputProcessMarked();
    // The caller asks for the stop and shows the end's box.
    finished = true;
    ++playedFrames;
    return 0;
}

bool Game_InputReplay::Save() const {
    SaveStream.WriteByte(0);
    return true;
}

bool Game_InputReplay::Load() {
    if (SaveStream.ReadByte() != 1) return !SaveStream.overrun;
    const int32_t count = SaveStream.ReadInt32();
    // Every record takes at least two bytes: refuse a count the data cannot hold.
    if (SaveStream.overrun || count < 0 || int64_t(count) * 2 > int64_t(SaveStream.size) - SaveStream.position) {
        SaveStream.overrun = 1;
        return false;
    }
    std::vector<uint8_t> newCodes;
    std::vector<int32_t> newValues;
    // Records the memory cannot hold refuse the save; nothing in it is damaged.
    if (!MxLib::TryResize(newCodes, size_t(count)) || !MxLib::TryResize(newValues, size_t(count)))
        return SaveStream.RefuseForMemory();
    for (size_t i = 0; i < newCodes.size(); ++i) {
        newCodes[i] = SaveStream.ReadByte();
        newValues[i] = newCodes[i] >= kSeedMark ? SaveStream.ReadInt32() : int32_t(SaveStream.ReadByte());
    }
    if (SaveStream.overrun) return false;
    codes = std::move(newCodes);    // alloc-ok: a move
    values = std::move(newValues);  // alloc-ok: a move
    typesUnits = false;
    return true;
}

std::string Game_InputReplay::SectionBytes() const {
    std::string out(1, '\1');  // alloc-ok: the file's bytes, five a record, built under the writer's growth check
    ReplayPutInt32(out, int32_t(codes.size()));
    for (size_t i = 0; i < codes.size(); ++i) {
        out += char(codes[i]);  // alloc-ok: the file's bytes, built under the writer's growth check
        if (codes[i] >= kSeedMark)
            ReplayPutInt32(out, values[i]);
        else
            out += char(uint8_t(values[i]));  // alloc-ok: the file's bytes, built under the writer's growth check
    }
    return out;
}

void RecordReplayFrame(bool up, bool down, bool left, bool right, bool decide, bool cancel, bool sub, bool button11) {
    InputReplay.RecordFrame(ReplayMask(up, down, left, right, decide, cancel, sub, button11));
}

void PlayReplayFrame(bool& up, bool& down, bool& left, bool& right, bool& decide, bool& cancel, bool& sub,
                     bool& button11) {
    const uint8_t mask = ReplayLinkPlay();
    up = mask & 1;
    down = mask & 2;
    left = mask & 4;
    right = mask & 8;
    decide = mask & 16;
    cancel = mask & 32;
    sub = mask & 64;
    button11 = mask & 128;
}

void InstallInputReplayLink(bool install) {
    InputReplayLink.playing = install ? ReplayLinkPlaying : nullptr;
    InputReplayLink.endRequested = install ? ReplayLinkEndRequested : nullptr;
    InputReplayLink.record = install ? ReplayLinkRecord : nullptr;
    InputReplayLink.playFrame = install ? ReplayLinkPlay : nullptr;
    MxLib::CharBufferTypedHookSet(install ? ReplayLinkTyped : nullptr);
}

std::string BuildReplayFile(const Game_InputReplay& replay) {
    Game_InputReplay flushed = replay;
    flushed.FlushRun();
    // alloc-ok: the file's bytes, built under the writer's growth check
    std::string out(kReplayFileMagic, sizeof kReplayFileMagic);
    ReplayPutInt32(out, kReplayFileFormat);
    out += flushed.SectionBytes();  // alloc-ok: the file's bytes, built under the writer's growth check
    return out;
}

bool ParseReplayFile(const std::string& bytes, Game_InputReplay& out) {
    if (bytes.size() < kReplayFileHeader + 5 || std::memcmp(bytes.data(), kReplayFileMagic, 4) != 0 ||
        ReplayGetInt32(bytes, 4) != kReplayFileFormat || bytes[kReplayFileHeader] != 1)
        return false;
    const int32_t count = ReplayGetInt32(bytes, kReplayFileHeader + 1);
    size_t at = kReplayFileHeader + 5;
    if (count < 0 || uint64_t(count) * 2 > bytes.size() - at) return false;
    Game_InputReplay replay{Game_InputReplay::Empty{}};
    if (!MxLib::TryReserve(replay.codes, size_t(count)) || !MxLib::TryReserve(replay.values, size_t(count)))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (at >= bytes.size()) return false;
        const uint8_t code = uint8_t(bytes[at++]);
        int32_t value = 0;
        if (code >= Game_InputReplay::kSeedMark) {
            if (bytes.size() - at < 4) return false;
            value = ReplayGetInt32(bytes, at);
            at += 4;
        } else {
            if (at >= bytes.size()) return false;
            value = uint8_t(bytes[at++]);
        }
        if (!ReplayRecordIsSound(code, value)) return false;
        replay.codes.push_back(code);    // alloc-ok: within the room reserved above
        replay.values.push_back(value);  // alloc-ok: within the room reserved above
    }
    if (at != bytes.size()) return false;
    replay.typesUnits = true;
    out = std::move(replay);  // alloc-ok: a move
    return true;
}

bool WriteReplayFile(const Game_InputReplay& replay, const std::string& utf8Path) {
    std::string bytes;
    // Five bytes a record at most, twice: the flushed copy and the file's bytes.
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(replay.codes.size() * 10 + 64, [&] { bytes = BuildReplayFile(replay); })) return false;
    const std::u16string wide = MxLib::Utf8PathToWide(utf8Path);  // alloc-ok: a path
    const MxLib::STREAM_HANDLE file = MxLib::PlatformOutFileOpen(wide.c_str());
    if (!file) return false;
    size_t written = 0;
    MxLib::PlatformOutFileWrite(file, bytes.data(), bytes.size(), &written);
    return MxLib::PlatformOutFileClose(file) != 0 && written == bytes.size();
}

bool ReadReplayFile(const std::string& utf8Path, Game_InputReplay& out) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeGameFile(utf8Path, bytes)) return false;
    std::string text;
    if (!MxLib::TryAppend(text, bytes.begin(), bytes.end())) return false;
    return ParseReplayFile(text, out);
}

bool StartReplayFromFile(const std::string& utf8Path) {
    Game_InputReplay replay{Game_InputReplay::Empty{}};
    if (!ReadReplayFile(utf8Path, replay)) return false;
    InputReplay = std::move(replay);
    ReplayPlaying = true;
    ReplayFinished = false;
    return true;
}
