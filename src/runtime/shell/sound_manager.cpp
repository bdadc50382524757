/*
 * Loads, plays, fades and releases music (BGM), background sound (BGS) and effects (SE) through
 * the MxLib sound layer; a MIDI song goes to the MIDI binding instead. Database sounds come from
 * system-database type kind + 1. They are loaded on demand into per-kind tables that map an id to
 * a handle. By-name plays load into caches keyed by path and are registered in a ring of ten
 * reserved slots past each table's entries. Play routes to PlayBgm, PlayBgs or PlayEffect after a
 * one-time table scan, and Update must run every frame to step the fades and the effect queue. A
 * handle is deleted by release only when no current, previous, queued or database entry still
 * holds it.
 */
#include "runtime/shell/sound_manager.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/handle.h"
#include "mxlib/sound/sound.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/midi_dll.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: paths and by-name lines of the game's names, lists of loaded sounds, BGM rows, queued effects
// (a sound file's image goes through the whole-file reader, which fails as the load does)

std::map<std::string, int32_t> musicNameCache;
// Effects by name, keyed by full path; music and background sounds share the cache above.
std::map<std::string, int32_t> effectNameCache;
Game_SoundManager SoundManager;
Game_SoundSettings SoundSettings;

namespace {

// Only loop tags that start within the first 1000 bytes of a sound image are found.
constexpr size_t kLoopTagScanBytes = 1000;

// The data's compatibility version, the word setting every version threshold reads.
int32_t SoundDataVersion() {
    // Settings too short to have index 15 read as version 0, which takes every old-version branch.
    return BasicInfo.wordSettings.size() > 15 ? BasicInfo.wordSettings[15] : 0;
}

bool SoundPathEndsMidi(const std::string& path) {
    // Only an all-lowercase or all-uppercase .mid ending counts; a mixed-case one such as .Mid
    // does not.
    return path.size() >= 4 &&
           (path.compare(path.size() - 4, 4, ".mid") == 0 || path.compare(path.size() - 4, 4, ".MID") == 0);
}

bool SoundPathHas(const std::string& path, const char* part) {
    // A plain substring test, so a path with .mid anywhere in it matches, not only at the end.
    return path.find(part) != std::string::npos;
}

// Reads a sound file named below the data folder; a name that would leave the folder (or
// names a device) is read as a file that is not there.
bool SoundReadFile(const std::string& name, const std::string& path, std::vector<uint8_t>& image, bool* noMemory) {
    // The folder check runs first, so a refused name is never read.
    return IsPathInsideGameFolder(name) && ReadWholeGameFile(path, image, noMemory);
}

// The catalogue keeps a line end on these two texts; a box message is one line, and the line
// end would stand alone inside the error log's line.
std::string SoundBoxMessage(const char16_t* key) {
    std::string text = GetMessageText(key);
    // Only one trailing line feed is removed.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The volume curve of MIDI master volumes: quieter values fall off faster.
int32_t MidiVolumeCurve(int32_t v) {
    // Above version 210, values under -110 move by half their excess: -130 gives -130 - (-20 / 2)
    // = -120, and -110 or above is unchanged. At version 210 or below, values of 0 or less are
    // halved, so -100 gives -50.
    if (SoundDataVersion() > 210) return v < -110 ? v - (v + 110) / 2 : v;
    return v <= 0 ? v / 2 : v;
}

int32_t SoundLoopTagNumber(const uint8_t* image, size_t size, size_t at) {
    int64_t value = 0;
    // Reads decimal digits up to the first non-digit or the end of the image, saturating at
    // INT32_MAX. No digits gives 0.
    for (; at < size && image[at] >= '0' && image[at] <= '9'; ++at) {
        value = std::min<int64_t>(value * 10 + (image[at] - '0'), INT32_MAX);
    }
    return int32_t(value);
}

// Values from game data and events can be anything: products are taken in 64 bits and
// brought back into the 32-bit range.
int32_t SoundClampInt(double value) {
    // The negated comparison also sends NaN to INT32_MIN.
    if (!(value > double(INT32_MIN))) return INT32_MIN;
    if (value >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(value);
}

int32_t SoundPercentOf(int64_t value, int64_t percent) {
    // The product is taken in 64 bits and truncates toward zero: 80 percent of 44100 is 35280.
    return int32_t(std::clamp<int64_t>(value * percent / 100, INT32_MIN, INT32_MAX));
}

// A fade of n frames runs n + 1 updates; a negative one counts as none.
int32_t SoundFadeUpdates(int32_t fade) {
    // The fade is capped at 2^24 frames. For example, 30 gives 31 updates, and -5 gives 1.
    return std::clamp(fade, 0, 1 << 24) + 1;
}

// The layer's 0..255 volume of a percentage.
int SoundLayerVolume(int64_t percent, double scale) {
    // volumeScale is 2.5 above version 210, so 100 percent maps to 250; otherwise it is 1.0 and
    // 100 maps to 100.
    return SoundClampInt(double(percent) * scale);
}

std::map<std::string, int32_t>& SoundNameCacheOf(int32_t kind) {
    // BGM and BGS both use the music cache; only SE has its own.
    return kind == Game_SoundManager::kSe ? effectNameCache : musicNameCache;
}

void SoundErrorReport(const std::string& title, const std::string& message, const std::string& location) {
    ErrorBox(true, title, message, location);
}

}  // namespace

Game_SystemState& CurrentSoundState() {
    // Falls back to the global SystemState when the event host has no system state of its own.
    return EventHost.systemState ? *EventHost.systemState : SystemState;
}

SoundLoopTags ScanSoundLoopTags(const uint8_t* image, size_t size) {
    static constexpr char kStart[] = "LOOPSTART=";
    static constexpr char kLength[] = "LOOPLENGTH=";
    SoundLoopTags tags;
    if (!image) return tags;
    // Only the tag starts must lie inside the window; the digits after a tag may run on to the end
    // of the image.
    const size_t scan = std::min(size, kLoopTagScanBytes);
    // A later match overwrites an earlier one, so the last tag of each name in the window wins.
    // The lengths are sizeof minus 1 because of the terminator.
    for (size_t i = 0; i < scan; ++i) {
        if (image[i] != 'L') continue;
        // size - i cannot underflow, because i < scan <= size.
        if (size - i >= sizeof kStart - 1 && std::memcmp(image + i, kStart, sizeof kStart - 1) == 0) {
            tags.start = SoundLoopTagNumber(image, size, i + sizeof kStart - 1);
        } else if (size - i >= sizeof kLength - 1 && std::memcmp(image + i, kLength, sizeof kLength - 1) == 0) {
            tags.length = SoundLoopTagNumber(image, size, i + sizeof kLength - 1);
        }
    }
    return tags;
}

// ---- tables ----

Game_SoundManager::Entry Game_SoundManager::EntryOf(int32_t kind, int32_t id) {
    Entry entry;
    // The database type is kind + 1; the BGM table is type 1, as ScanSoundTables also reads it.
    const int32_t type = kind + 1;
    // Reads only what exists, so that a short table never raises a database error here.
    if (id < 0 || type >= SystemDatabase.TypeCount() || id >= SystemDatabase.DataCount(type)) return entry;
    const int32_t fields = SystemDatabase.FieldCount(type);
    // Field 0 is taken as the file name only when it is a string field (kind 2).
    if (fields > 0 && SystemDatabase.FieldKind(type, 0) == 2) entry.file = SystemDatabase.GetString(type, id, 0);
    int32_t* values[3] = {&entry.volume, &entry.tempo, &entry.loop};
    // Fields 1 to 3 fill volume, tempo and loop in that order. Each is read only if the table has
    // that field and it holds an integer; otherwise the Entry default stays.
    for (int32_t field = 1; field <= 3; ++field) {
        if (field < fields && SystemDatabase.FieldKind(type, field) == 1)
            *values[field - 1] = SystemDatabase.GetInt(type, id, field);
    }
    return entry;
}

bool Game_SoundManager::KindOn(int32_t kind) {
    return kind == kSe ? SoundSettings.EffectsOn() : SoundSettings.MusicOn();
}

int32_t Game_SoundManager::HandleOf(int32_t kind, int32_t id) const {
    // An out-of-range kind or an unknown id both give 0, the no-sound handle.
    if (kind < 0 || kind > 2) return 0;
    const auto found = soundHandles[size_t(kind)].find(id);
    return found == soundHandles[size_t(kind)].end() ? 0 : found->second;
}

bool Game_SoundManager::IsDatabaseHandle(int32_t kind, int32_t handle) const {
    // Only ids below the kind's entry count are database entries; ids at or past it are the
    // reserved by-name slots.
    const int32_t entries = Runtime.soundEntriesPerKind[size_t(kind)];
    for (const auto& [id, h] : soundHandles[size_t(kind)]) {
        if (h == handle && id < entries) return true;
    }
    return false;
}

bool Game_SoundManager::IsQueued(int32_t handle) const {
    return std::find(effectHandles.begin(), effectHandles.end(), handle) != effectHandles.end();
}

void Game_SoundManager::ForgetHandle(int32_t handle) {
    // Every table row and cache line that points at the handle goes, since one handle can sit
    // under several ids or names.
    for (auto& table : soundHandles) {
        for (auto it = table.begin(); it != table.end();) it = it->second == handle ? table.erase(it) : std::next(it);
    }
    for (auto* cache : {&musicNameCache, &effectNameCache}) {
        for (auto it = cache->begin(); it != cache->end();)
            it = it->second == handle ? cache->erase(it) : std::next(it);
    }
    baseFrequency.erase(handle);
    loopStartSamples.erase(handle);
    loopEndSamples.erase(handle);
    std::erase(lingeringEffects, handle);
    // Clearing the previous-sound fields keeps the fades from touching the deleted handle.
    if (prevBgmHandle == handle) prevBgmHandle = 0;
    if (prevBgsHandle == handle) prevBgsHandle = 0;
}

void Game_SoundManager::DeleteHandle(int32_t handle) {
    // 0 means no sound and -1 a failed load; neither names a handle to delete.
    if (handle == 0 || handle == -1) return;
    // The sound is stopped and deleted in the layer before every record of it is dropped.
    MxLib::SoundStop(handle, 0);
    MxLib::HandleDelete(handle, 0, 0);
    ForgetHandle(handle);
}

// ---- loading ----

void Game_SoundManager::ReadLoopTags(int32_t handle, const uint8_t* image, size_t size) {
    const SoundLoopTags tags = ScanSoundLoopTags(image, size);
    // Zero tags are not stored. The loop end is start + length: a start of 44100 and a length of
    // 88200 end at 132300.
    if (tags.start != 0) loopStartSamples[handle] = tags.start;
    if (tags.length != 0) loopEndSamples[handle] = tags.start + tags.length;
}

bool Game_SoundManager::LoadSound(int32_t kind, int32_t id) {
    if (kind < 0 || kind > 2) return false;
    // A -1 id and a disabled kind both count as success without loading anything.
    if (id == -1 || !KindOn(kind)) return true;
    // A BGM id flagged as MIDI, whether found (1) or missing (-1), is never loaded as audio and
    // reports failure.
    if (kind == kBgm && id >= 0 && size_t(id) < midiFlags.size() && midiFlags[size_t(id)] != 0) return false;
    // Reserved slots past the entries, and ids that already have a handle, return true with
    // nothing to do.
    if (id >= Runtime.soundEntriesPerKind[size_t(kind)] || HandleOf(kind, id) != 0) return true;

    const bool music = kind != kSe;
    if (kind == kBgm) ++bgmLoadCount;
    // The layer's create type and loop-text handling are set before each load, with different
    // values for music and effects.
    MxLib::SoundCreateTypeSet(music ? 2 : 0);
    MxLib::SoundLoopTextIgnoreSet(music ? 0 : 1);

    const int32_t type = kind + 1;
    Entry entry = EntryOf(kind, id);
    // A number below the table (one from a variable) is read as the database reads it: the
    // read reports the missing entry and gives a name no file has, which is reported in turn.
    if (id < 0) entry.file = SystemDatabase.GetString(type, id, 0);
    const std::string path = DataFolderPath + entry.file;
    std::vector<uint8_t> image;
    bool noMemory = false;
    // An empty name would name the data folder itself.
    if (entry.file.empty() || !SoundReadFile(entry.file, path, image, &noMemory)) {
        // A file there whose image the memory cannot hold fails as a sound that cannot be made.
        if (noMemory) return false;
        const char* title = GetMessageText(u"音声ファイル読み込みエラー");
        if (entry.file.empty()) {
            SoundErrorReport(
                title,
                FormatMessageText(
                    GetMessageText(u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d "
                                   u"のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                    type, id),
                AppendErrorLocation());
        } else {
            SoundErrorReport(
                title,
                FormatMessageText(GetMessageText(u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), type, id, path.c_str()),
                AppendErrorLocation());
        }
        return false;
    }
    // This runs after the read and is a substring test, so a BGS or SE whose path contains .mid
    // anywhere is refused.
    if (kind != kBgm && (SoundPathHas(path, ".mid") || SoundPathHas(path, ".MID"))) {
        SoundErrorReport(kind == kBgs ? GetMessageText(u"音声ファイル読み込みエラー  BGSにMIDIが設定されています")
                                      : GetMessageText(u"音声ファイル読み込みエラー　SEにMIDIが設定されています"),
                         path, AppendErrorLocation());
        return false;
    }
    // -1 is the layer's failure value; nothing is recorded then.
    const int32_t handle = MxLib::SoundLoadFromMemory(image.data(), int(image.size()), 3, -1);
    if (handle == -1) return false;
    soundHandles[size_t(kind)][id] = handle;
    // The file's own frequency is kept so that later tempo percentages scale from it, not from a
    // rate already changed.
    baseFrequency[handle] = MxLib::SoundFrequencyGet(handle);
    // Only music and background sounds read loop tags; effects skip them.
    if (music) ReadLoopTags(handle, image.data(), image.size());
    if (kind == kSe) ++effectLoadCount;
    return true;
}

void Game_SoundManager::ScanSoundTables() {
    const int32_t entries = Runtime.soundEntriesPerKind[kBgm];
    // Only sized: a reserved slot that a by-name play has just marked keeps its mark.
    midiFlags.resize(size_t(std::max(0, SystemDatabase.DataCount(1) + 20)), 0);
    for (int32_t id = 0; id < entries && size_t(id) < midiFlags.size(); ++id) {
        const Entry entry = EntryOf(kBgm, id);
        const std::string path = DataFolderPath + entry.file;
        // Only names ending in .mid or .MID are flagged; every other entry keeps flag 0.
        if (!SoundPathEndsMidi(path)) continue;
        std::vector<uint8_t> image;
        bool noMemory = false;
        if (!SoundReadFile(entry.file, path, image, &noMemory)) {
            // The file is there: it stays a MIDI entry, one the library could not be given.
            if (noMemory) {
                midiFlags[size_t(id)] = 1;
                continue;
            }
            SoundErrorReport(
                GetMessageText(u"MIDI読み込みエラー"),
                FormatMessageText(SoundBoxMessage(u"[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n").c_str(), 1,
                                  id, entry.file.c_str()),
                "");
            // -1 marks a MIDI file missing at scan time; PlayBgm then plays nothing for that id.
            midiFlags[size_t(id)] = -1;
            continue;
        }
        midiFlags[size_t(id)] = 1;
        // List ids are the entry id + 1, so entry 0 goes to list 1.
        if (MidiAvailable) MidiDll::Instance().AddListFromMemory(image.data(), int32_t(image.size()), id + 1);
    }
    // This is set even after errors, so the scan runs once until the manager is replaced.
    tablesReady = true;
}

// ---- playing ----

void Game_SoundManager::Play(int32_t kind, int32_t id, int32_t fade, int32_t startMs, int32_t tag) {
    if (kind < 0 || kind > 2) return;
    // kNoneId16 is folded into -1, the stop request.
    if (id == kNoneId16) id = -1;
    Game_SystemState& state = CurrentSoundState();
    // With the kind switched off, BGM and BGS still record the id, including a -1 stop, so the
    // system state tracks what should play. Effects are simply dropped.
    if (!KindOn(kind)) {
        if (kind == kBgm && id > -2) state.currentBgm = id;
        if (kind == kBgs && id > -2) state.currentBgs = id;
        return;
    }
    // The scan runs lazily, on the first play that reaches it.
    if (!tablesReady) ScanSoundTables();
    switch (kind) {
        case kBgm: PlayBgm(id, fade, startMs); break;
        case kBgs: PlayBgs(id, fade, startMs); break;
        default: PlayEffect(id, fade, tag); break;
    }
}

void Game_SoundManager::StartMidiBgm(int32_t id, int32_t fade, int32_t startMs, const Entry& entry) {
    Game_SystemState& state = CurrentSoundState();
    MidiDll& midi = MidiDll::Instance();
    midiPlaying = true;
    // A zero bgmHandle keeps the audio fade path away from the MIDI song.
    bgmHandle = 0;
    prevBgmVolume = bgmVolume;
    // Master volume starts at -127, and UpdateBgmFade raises it on each update of the fade.
    midi.SetMasterVolume(-127);
    // A zero tempo and a zero volume both mean 100 percent.
    const int32_t tempo = entry.tempo == 0 ? 100 : entry.tempo;
    midi.SetMasterTempo(float(tempo) / 100.0f);
    const int32_t v = entry.volume == 0 ? 100 : entry.volume;
    // For example, entry volume 80 at a 50 percent setting gives bgmVolume 40.
    bgmVolume = SoundPercentOf(v, state.bgmVolumePercent);
    Runtime.musicEntryVolume = v;
    bgmFadeLength = bgmFadeLeft = SoundFadeUpdates(fade);
    bgmFadeFromVolume = 0;
    midiListId = id + 1;
    midi.Play(midiListId, startMs, std::clamp(entry.loop, -24, 24));
    // A zero target volume pauses at once and records the pause, so that UpdateBgmFade can resume
    // the song later.
    if (bgmVolume == 0) {
        midi.Pause();
        Runtime.midiPaused = 1;
    } else {
        Runtime.midiPaused = 0;
    }
    state.bgmFileName = entry.file;
    state.bgmVolume = v;
    state.bgmTempo = tempo;
    state.bgmPosition = 0;
    Runtime.midiListId = midiListId;
}

void Game_SoundManager::PlayBgm(int32_t id, int32_t fade, int32_t startMs) {
    Game_SystemState& state = CurrentSoundState();
    // The same song again does not reload. A nonzero start time restarts it from there, and only
    // the entry-volume record is refreshed.
    if (id == state.currentBgm) {
        if (id < 0) return;
        const Entry entry = EntryOf(kBgm, id);
        if (startMs != 0) {
            if (midiPlaying) {
                MidiDll::Instance().Stop();
                MidiDll::Instance().Play(id + 1, startMs, std::clamp(entry.loop, -24, 24));
            } else if (bgmHandle != 0) {
                MxLib::SoundStop(bgmHandle, 0);
                MxLib::SoundCurrentTimeSet(startMs, bgmHandle);
                MxLib::SoundPlay(bgmHandle, MxLib::kSoundPlayLoop, 0);
            }
        }
        Runtime.musicEntryVolume = entry.volume == 0 ? 100 : entry.volume;
        return;
    }
    // A song still fading out from an earlier change ends now.
    if (prevBgmHandle != 0 && (id < 0 || prevBgmHandle != HandleOf(kBgm, id))) {
        const int32_t old = prevBgmHandle;
        MxLib::SoundStop(old, 0);
        prevBgmHandle = 0;
        ReleaseHandle(kBgm, old);
    }
    // midiWasPlaying still holds the state from before the last change, so a MIDI song that change
    // faded out is stopped here.
    if (midiWasPlaying && !midiPlaying) {
        MidiDll::Instance().Stop();
        // The MIDI library lets go of its device asynchronously; the next sound waits for it.
        Platform::Clock().SleepMs(1);
    }
    midiWasPlaying = midiPlaying;
    // The song that was current becomes the one that fades out.
    prevBgmHandle = bgmHandle;

    if (id == -1) {
        prevBgmVolume = bgmVolume;
        bgmVolume = 0;
        midiPlaying = false;
        // Without a fade, the current song's handle is deleted at once, but only for a database
        // id; a reserved slot keeps its handle.
        if (fade == 0 && state.currentBgm >= 0 && state.currentBgm < Runtime.soundEntriesPerKind[kBgm]) {
            DeleteHandle(HandleOf(kBgm, state.currentBgm));
        }
        state.currentBgm = -1;
        bgmHandle = 0;
        bgmFadeLength = bgmFadeLeft = SoundFadeUpdates(fade);
        bgmFadeFromVolume = 0;
        state.bgmFileName.clear();
        return;
    }
    state.currentBgm = id;
    // Ids below -1 are only recorded and play nothing.
    if (id < 0) return;

    const Entry entry = EntryOf(kBgm, id);
    const int32_t midiFlag = size_t(id) < midiFlags.size() ? midiFlags[size_t(id)] : 0;
    // Without the MIDI library a MIDI entry goes on as audio, whose load refuses it.
    if (midiFlag == 1 && MidiAvailable) {
        StartMidiBgm(id, fade, startMs, entry);
        return;
    }
    // A MIDI file that was missing at scan time plays nothing and leaves the id recorded.
    if (midiFlag == -1) return;

    midiPlaying = false;
    // The old song keeps playing for its fade-out, but a new play of its name loads anew.
    if (prevBgmHandle != 0) {
        for (auto it = musicNameCache.begin(); it != musicNameCache.end();) {
            it = it->second == prevBgmHandle ? musicNameCache.erase(it) : std::next(it);
        }
    }
    // After a failed load, the fade and the volumes are still set from the entry, with the id
    // recorded as current.
    if (!LoadSound(kBgm, id)) {
        bgmFadeLength = bgmFadeLeft = SoundFadeUpdates(fade);
        bgmVolume = entry.volume;
        state.bgmVolume = entry.volume;
        state.bgmPosition = entry.loop;
        return;
    }
    const int32_t handle = HandleOf(kBgm, id);
    // A load that succeeds without a handle, such as a reserved slot with nothing registered,
    // clears the BGM.
    if (handle == 0) {
        state.currentBgm = -1;
        bgmVolume = 0;
        state.bgmFileName.clear();
        return;
    }
    bgmHandle = handle;
    prevBgmVolume = bgmVolume;
    const int32_t v = entry.volume == 0 ? 100 : entry.volume;
    bgmVolume = SoundPercentOf(v, state.bgmVolumePercent);
    Runtime.musicEntryVolume = v;
    bgmFadeFromVolume = 0;
    bgmFadeLength = bgmFadeLeft = SoundFadeUpdates(fade);
    // A nonzero loop field sets the loop position from the entry. Otherwise the file's tags set
    // the loop start (0 when absent) and, when present, the loop end.
    if (entry.loop != 0) {
        MxLib::SoundLoopPosSet(entry.loop, handle);
    } else {
        const auto start = loopStartSamples.find(handle);
        MxLib::SoundLoopSamplePosSet(start == loopStartSamples.end() ? 0 : start->second, handle);
        const auto end = loopEndSamples.find(handle);
        if (end != loopEndSamples.end()) MxLib::SoundLoopEndSamplePosSet(end->second, handle);
    }
    if (entry.tempo > 0) {
        // Tempo 150 on a 44100 Hz sound gives 66150 Hz. Without a positive tempo, -1 is passed and
        // the tempo reads as 100.
        MxLib::SoundFrequencySet(SoundPercentOf(baseFrequency[handle], entry.tempo), handle);
        bgmTempo = entry.tempo;
    } else {
        MxLib::SoundFrequencySet(-1, handle);
        bgmTempo = 100;
    }
    // A new handle starts silent and the fade raises it; the same handle keeps its volume and
    // keeps playing.
    if (handle != prevBgmHandle) MxLib::SoundVolumeSet(0, handle);
    // A start time plays from that point at once. Otherwise only a new handle is started, so a
    // continuing song is not restarted.
    if (startMs >= 1) {
        MxLib::SoundCurrentTimeSet(startMs, handle);
        MxLib::SoundPlay(handle, MxLib::kSoundPlayLoop, 0);
    } else if (handle != prevBgmHandle) {
        MxLib::SoundPlay(handle, MxLib::kSoundPlayLoop, 1);
    }
    state.bgmFileName = entry.file;
    state.bgmVolume = v;
    state.bgmTempo = bgmTempo;
    state.bgmPosition = entry.loop;
}

void Game_SoundManager::PlayBgs(int32_t id, int32_t fade, int32_t startMs) {
    Game_SystemState& state = CurrentSoundState();
    // Unlike BGM, the same id returns at once, even when a start time is given.
    if (id == state.currentBgs) return;
    // An older fading sound that is not the target ends now, as for BGM.
    if (prevBgsHandle != 0 && (id == -1 || prevBgsHandle != HandleOf(kBgs, id))) {
        const int32_t old = prevBgsHandle;
        MxLib::SoundStop(old, 0);
        prevBgsHandle = 0;
        ReleaseHandle(kBgs, old);
    }
    prevBgsHandle = bgsHandle;
    const auto stopSilently = [&] {
        state.currentBgs = -1;
        bgsVolume = 0;
        state.bgsFileName.clear();
    };
    if (id == -1) {
        prevBgsVolume = bgsVolume;
        bgsVolume = 0;
        if (fade == 0 && state.currentBgs >= 0 && state.currentBgs < Runtime.soundEntriesPerKind[kBgs]) {
            DeleteHandle(HandleOf(kBgs, state.currentBgs));
        }
        state.currentBgs = -1;
        bgsHandle = 0;
        bgsFadeLength = bgsFadeLeft = SoundFadeUpdates(fade);
        bgsFadeFromVolume = 0;
        state.bgsFileName.clear();
        return;
    }
    // Ids below -1 clear the background sound without a fade.
    if (id < -1) {
        stopSilently();
        return;
    }
    state.currentBgs = id;
    const Entry entry = EntryOf(kBgs, id);
    if (prevBgsHandle != 0) {
        for (auto it = musicNameCache.begin(); it != musicNameCache.end();) {
            it = it->second == prevBgsHandle ? musicNameCache.erase(it) : std::next(it);
        }
    }
    if (!LoadSound(kBgs, id)) {
        bgsFadeLength = bgsFadeLeft = SoundFadeUpdates(fade);
        bgsVolume = entry.volume;
        state.bgsVolume = entry.volume;
        state.bgsPosition = entry.loop;
        return;
    }
    const int32_t handle = HandleOf(kBgs, id);
    if (handle == 0) {
        stopSilently();
        return;
    }
    bgsHandle = handle;
    prevBgsVolume = bgsVolume;
    const int32_t v = entry.volume == 0 ? 100 : entry.volume;
    // At least 1, so a low percentage never mutes it: 1 percent of 50 gives 0, which becomes 1.
    bgsVolume = std::max(1, SoundPercentOf(v, state.bgsVolumePercent));
    Runtime.soundEntryVolume = v;
    bgsFadeFromVolume = 0;
    bgsFadeLength = bgsFadeLeft = SoundFadeUpdates(fade);
    if (entry.loop != 0) {
        MxLib::SoundLoopPosSet(entry.loop, handle);
    } else {
        const auto start = loopStartSamples.find(handle);
        MxLib::SoundLoopSamplePosSet(start == loopStartSamples.end() ? 0 : start->second, handle);
    }
    if (entry.tempo > 0) {
        MxLib::SoundFrequencySet(SoundPercentOf(baseFrequency[handle], entry.tempo), handle);
        bgsTempo = entry.tempo;
    } else {
        MxLib::SoundFrequencySet(-1, handle);
        bgsTempo = 100;
    }
    if (startMs >= 1) {
        MxLib::SoundCurrentTimeSet(startMs, handle);
        MxLib::SoundPlay(handle, MxLib::kSoundPlayLoop, 0);
    } else if (handle != prevBgsHandle) {
        MxLib::SoundPlay(handle, MxLib::kSoundPlayLoop, 1);
    }
    if (handle != prevBgsHandle) MxLib::SoundVolumeSet(0, handle);
    state.bgsFileName = entry.file;
    state.bgsVolume = entry.volume;
    state.bgsTempo = bgsTempo;
    state.bgsPosition = entry.loop;
}

void Game_SoundManager::PlayEffect(int32_t id, int32_t fade, int32_t tag) {
    Game_SystemState& state = CurrentSoundState();
    // A zero or negative effects volume drops the play entirely.
    if (state.seVolumePercent <= 0) return;
    // Loads on demand. An id past the table, or a failed load, leaves no handle, which is caught
    // below.
    if (id >= 0) LoadSound(kSe, id);
    // -1 is a stop. Without a fade it stops the tagged effects now; with one, a -1 marker waits
    // that many frames in the queue.
    if (id == -1) {
        if (fade == 0) {
            StopEffects(tag);
        } else {
            effectHandles.push_back(-1);
            effectDelays.push_back(fade);
            effectLoopFields.push_back(0);
            effectTags.push_back(tag);
        }
        return;
    }
    const int32_t loaded = HandleOf(kSe, id);
    if (loaded == 0) {
        // A number outside the table (past its end, or below -1) plays nothing, but the reads
        // of its fields for the queue, the volume and the frequency report it as every
        // database read does (and the interpreter names the line after the command).
        const int32_t type = kSe + 1;
        if (type < SystemDatabase.TypeCount() && (id < 0 || id >= SystemDatabase.DataCount(type))) {
            for (const int32_t field : {3, 1, 2}) SystemDatabase.GetInt(type, id, field);
        }
        return;
    }
    // A nonzero tag plays a duplicate that can be stopped and deleted on its own; tag 0 plays the
    // loaded handle itself.
    const int32_t handle = tag != 0 ? MxLib::SoundDuplicate(loaded, 1) : loaded;
    if (handle == -1) return;
    const Entry entry = EntryOf(kSe, id);
    effectHandles.push_back(handle);
    effectDelays.push_back(fade);
    effectLoopFields.push_back(entry.loop);
    effectTags.push_back(tag);
    const int32_t percent =
        entry.volume != 0 ? std::max(1, SoundPercentOf(entry.volume, state.seVolumePercent)) : state.seVolumePercent;
    MxLib::SoundVolumeSet(SoundLayerVolume(percent, volumeScale), handle);
    const auto base = baseFrequency.find(loaded);
    // Tempo scales the loaded sound's own frequency, applied to the duplicate. Without one, -1 is
    // passed.
    if (entry.tempo != 0 && base != baseFrequency.end()) {
        MxLib::SoundFrequencySet(SoundPercentOf(base->second, entry.tempo), handle);
    } else {
        MxLib::SoundFrequencySet(-1, handle);
    }
}

void PlaySystemSoundEffect(int32_t n) {
    // Negative numbers and a missing SE type play nothing.
    if (n < 0) return;
    const int32_t type = Game_SoundManager::kSe + 1;
    if (type >= SystemDatabase.TypeCount()) return;
    if (n >= SystemDatabase.DataCount(type)) {
        // The read of the name reports the missing entry, and so does the play's.
        if (!SystemDatabase.GetString(type, n, 0).empty()) SoundManager.Play(Game_SoundManager::kSe, n, 0, 0, -1);
        return;
    }
    // Plays only when field 0 is a string field holding a nonempty name.
    if (SystemDatabase.FieldCount(type) < 1 || SystemDatabase.FieldKind(type, 0) != 2) return;
    if (SystemDatabase.GetString(type, n, 0).empty()) return;
    SoundManager.Play(Game_SoundManager::kSe, n, 0, 0, -1);
}

// ---- effects ----

void Game_SoundManager::RemoveQueued(size_t index) {
    // The four queue vectors run in parallel, so every removal must erase the same index from all
    // of them.
    effectHandles.erase(effectHandles.begin() + ptrdiff_t(index));
    effectDelays.erase(effectDelays.begin() + ptrdiff_t(index));
    effectLoopFields.erase(effectLoopFields.begin() + ptrdiff_t(index));
    effectTags.erase(effectTags.begin() + ptrdiff_t(index));
}

void Game_SoundManager::StopEffects(int32_t tag) {
    for (size_t i = 0; i < effectHandles.size();) {
        // Tag -1 matches every queued entry.
        if (tag != -1 && effectTags[i] != tag) {
            ++i;
            continue;
        }
        const int32_t handle = effectHandles[i];
        // A nonzero tag marks a duplicate, which is deleted; a tag-0 entry is the loaded sound
        // itself and is only stopped.
        const bool copy = effectTags[i] != 0;
        RemoveQueued(i);
        // -1 markers carry no sound.
        if (handle == -1) continue;
        MxLib::SoundStop(handle, 0);
        if (copy) MxLib::HandleDelete(handle, 0, 0);
    }
    // Tags 0 and -1 also stop every loaded effect and any lingering old ones.
    if (tag == 0 || tag == -1) {
        for (const auto& [id, handle] : soundHandles[kSe]) MxLib::SoundStop(handle, 0);
        for (int32_t handle : lingeringEffects) {
            if (MxLib::SoundIsPlaying(handle) == 1) MxLib::SoundStop(handle, 0);
        }
        lingeringEffects.clear();
    }
}

void Game_SoundManager::UpdateEffectQueue() {
    for (size_t i = 0; i < effectHandles.size(); ++i) {
        const int32_t handle = effectHandles[i];
        if (handle != -1 && MxLib::SoundIsPlaying(handle) != 1) MxLib::SoundStop(handle, 0);
        // Only entries whose delay has reached 0 act on this update.
        if (effectDelays[i] != 0) continue;
        if (handle == -1) {
            StopEffects(effectTags[i]);
            // StopEffects reshapes the queue, so the loop ends here and later entries act on the
            // next update.
            break;
        }
        MxLib::SoundPlay(handle, MxLib::kSoundPlayBack, 1);
    }
    for (size_t i = 0; i < effectHandles.size();) {
        const int32_t handle = effectHandles[i];
        // A delay of -1 means already started. Such an entry leaves once its sound has stopped,
        // and a marker leaves at once.
        if (effectDelays[i] == -1 && (handle == -1 || MxLib::SoundIsPlaying(handle) != 1)) {
            const bool copy = effectTags[i] != 0;
            RemoveQueued(i);
            if (copy) {
                MxLib::SoundStop(handle, 0);
                MxLib::HandleDelete(handle, 0, 0);
            } else {
                // A tag-0 entry hands its handle to ReleaseHandle, which keeps a database sound
                // loaded.
                ReleaseHandle(kSe, handle);
            }
            continue;
        }
        int32_t& delay = effectDelays[i];
        // With FrameStep 1 and a delay of 2, updates see 2, 1 and 0. The sound plays on the update
        // that sees 0, and the delay then becomes -1.
        delay = delay <= 0 ? -1 : std::max(0, delay - FrameStep);
        ++i;
    }
}

// ---- fades ----

void Game_SoundManager::UpdateBgmFade() {
    // -1 means no fade is running.
    if (bgmFadeLeft < 0) return;
    // c counts down from L to 0, so done rises from 0 to 1 and left falls from 1 to 0.
    const int32_t c = bgmFadeLeft;
    const int32_t L = std::max(1, bgmFadeLength);
    const double done = double(L - c) / double(L);
    const double left = double(c) / double(L);
    MidiDll& midi = MidiDll::Instance();
    const Game_SystemState& state = CurrentSoundState();
    if (midiWasPlaying && !midiPlaying) {
        // Fades the old MIDI song toward silence. With prevBgmVolume 100 the raw value is about
        // -12 at the start and -139 at the end, before the curve.
        midi.SetMasterVolume(
            MidiVolumeCurve(SoundClampInt((double(prevBgmVolume) - 110) * 1.27 - double(L - c) * 127.0 / L)));
        if (c == 0) {
            midi.Stop();
            midiWasPlaying = false;
        }
    }
    if (prevBgmHandle != 0 && prevBgmHandle != bgmHandle) {
        // The old audio song fades linearly: a volume of 80 halfway through gives 40, before the
        // layer scale.
        MxLib::SoundVolumeSet(SoundLayerVolume(SoundClampInt(left * prevBgmVolume), volumeScale), prevBgmHandle);
        // A faded-out song stops even when its sound stays loaded for its entry.
        if (c == 0) MxLib::SoundStop(prevBgmHandle, 0);
    } else if (prevBgmHandle == bgmHandle) {
        prevBgmHandle = 0;
    }
    if (midiPlaying) {
        // MIDI is paused only when the fade reaches its end at zero volume.
        if ((bgmVolume == 0 || state.bgmVolumePercent == 0) && c == 0) {
            if (!Runtime.midiPaused) {
                midi.Pause();
                Runtime.midiPaused = 1;
            }
        } else {
            if (Runtime.midiPaused && bgmVolume != 0) {
                midi.Restart();
                Runtime.midiPaused = 0;
            }
            // Blends from bgmFadeFromVolume to bgmVolume, then maps to the MIDI scale: halfway
            // from 0 to 100 gives 50, and (50 - 110) * 1.27 gives -76 before the curve.
            const int64_t from = int64_t(c) * bgmFadeFromVolume / L;
            midi.SetMasterVolume(MidiVolumeCurve(SoundClampInt((done * bgmVolume + double(from) - 110) * 1.27)));
        }
    } else if (bgmHandle != 0) {
        // The same blend for audio: from 40 to 80 with c = L / 2 gives 40 + 20 = 60 percent.
        const int64_t percent = int64_t(SoundClampInt(done * bgmVolume)) + int64_t(c) * bgmFadeFromVolume / L;
        MxLib::SoundVolumeSet(SoundLayerVolume(percent, volumeScale), bgmHandle);
    }
    // Once the fade-out is over, the old handle is released unless something still holds it.
    if (c == 0 && prevBgmHandle != 0) {
        const int32_t old = prevBgmHandle;
        prevBgmHandle = 0;
        ReleaseHandle(kBgm, old);
    }
    // The last update is the one that sees c == 0; after it the fade is marked -1.
    bgmFadeLeft = c <= 0 ? -1 : std::max(0, c - FrameStep);
}

void Game_SoundManager::UpdateBgsFade() {
    if (bgsFadeLeft < 0) return;
    const int32_t c = bgsFadeLeft;
    const int32_t L = std::max(1, bgsFadeLength);
    const double done = double(L - c) / double(L);
    const double left = double(c) / double(L);
    // The same steps as the BGM fade, without the MIDI path.
    if (prevBgsHandle != 0 && prevBgsHandle != bgsHandle) {
        MxLib::SoundVolumeSet(SoundLayerVolume(SoundClampInt(left * prevBgsVolume), volumeScale), prevBgsHandle);
        if (c == 0) MxLib::SoundStop(prevBgsHandle, 0);
    } else if (prevBgsHandle == bgsHandle) {
        prevBgsHandle = 0;
    }
    if (bgsHandle != 0) {
        const int64_t percent = int64_t(SoundClampInt(done * bgsVolume)) + int64_t(c) * bgsFadeFromVolume / L;
        MxLib::SoundVolumeSet(SoundLayerVolume(percent, volumeScale), bgsHandle);
    }
    if (c == 0 && prevBgsHandle != 0) {
        const int32_t old = prevBgsHandle;
        prevBgsHandle = 0;
        ReleaseHandle(kBgs, old);
    }
    bgsFadeLeft = c <= 0 ? -1 : std::max(0, c - FrameStep);
}

void Game_SoundManager::Update() {
    // The scale is chosen on every update, before any fade uses it.
    volumeScale = SoundDataVersion() <= 210 ? 1.0 : 2.5;
    UpdateBgmFade();
    UpdateBgsFade();
    UpdateEffectQueue();
}

// ---- releasing ----

void Game_SoundManager::ReleaseHandle(int32_t kind, int32_t handle) {
    // A current, queued or database sound keeps its handle; only a handle nothing holds is
    // deleted.
    if (handle == 0 || handle == -1 || kind < 0 || kind > 2) return;
    if (kind == kBgm && handle == bgmHandle) return;
    if (kind == kBgs && handle == bgsHandle) return;
    if (IsQueued(handle)) return;
    // A database entry keeps its sound until it is released on purpose.
    if (IsDatabaseHandle(kind, handle)) return;
    DeleteHandle(handle);
}

bool Game_SoundManager::ReleaseSound(int32_t kind, int32_t id) {
    if (kind < 0 || kind > 2) return false;
    const int32_t handle = HandleOf(kind, id);
    bool deleted = false;
    // The current BGM or BGS is not deleted here.
    if (handle != 0 && !(kind == kBgm && handle == bgmHandle) && !(kind == kBgs && handle == bgsHandle)) {
        // A queued effect goes with its sound.
        for (size_t i = 0; i < effectHandles.size();) {
            if (effectHandles[i] == handle)
                RemoveQueued(i);
            else
                ++i;
        }
        DeleteHandle(handle);
        deleted = true;
    }
    // Reserved by-name slots also drop the cache line of the file registered there.
    if (id >= Runtime.soundEntriesPerKind[size_t(kind)]) {
        const Entry entry = EntryOf(kind, id);
        auto& cache = SoundNameCacheOf(kind);
        // Cache keys are full paths, so the data folder is put in front.
        const auto found = cache.find(DataFolderPath + entry.file);
        if (found != cache.end()) {
            const int32_t named = found->second;
            if (!(kind == kBgm && named == bgmHandle) && !(kind == kBgs && named == bgsHandle)) {
                DeleteHandle(named);
                deleted = true;
            }
        }
    }
    return deleted;
}

void Game_SoundManager::ReleaseIdleSounds(bool all) {
    if (all) {
        // Deletes every sound in the layer and empties every table, cache and queue. The fade and
        // volume fields are left as they are.
        MxLib::SoundDeleteAll();
        for (auto& table : soundHandles) table.clear();
        baseFrequency.clear();
        loopStartSamples.clear();
        loopEndSamples.clear();
        musicNameCache.clear();
        effectNameCache.clear();
        lingeringEffects.clear();
        effectHandles.clear();
        effectDelays.clear();
        effectLoopFields.clear();
        effectTags.clear();
        bgmHandle = prevBgmHandle = bgsHandle = prevBgsHandle = 0;
        return;
    }
    std::vector<int32_t> idle;
    const auto consider = [&](int32_t handle) {
        // Current, queued and playing sounds are kept.
        if (handle == 0 || handle == -1 || handle == bgmHandle || handle == bgsHandle) return;
        if (IsQueued(handle) || MxLib::SoundIsPlaying(handle) == 1) return;
        // The idle list holds each handle once, since one handle can appear under several ids and
        // names.
        if (std::find(idle.begin(), idle.end(), handle) == idle.end()) idle.push_back(handle);
    };
    for (const auto& table : soundHandles) {
        for (const auto& [id, handle] : table) consider(handle);
    }
    for (const auto* cache : {&musicNameCache, &effectNameCache}) {
        for (const auto& [path, handle] : *cache) consider(handle);
    }
    for (int32_t handle : idle) DeleteHandle(handle);
    // A name asked for again loads anew into the next reserved slot, also while its old copy
    // still plays (that one fades out from there); its slot and the playing fields keep it.
    musicNameCache.clear();
    effectNameCache.clear();
}

int32_t Game_SoundManager::CountLoaded() const {
    int32_t count = 0;
    for (const auto& table : soundHandles) {
        // Counts table rows, so a handle held under two ids counts twice.
        for (const auto& [id, handle] : table) count += handle != 0;
    }
    return count;
}

std::vector<std::string> Game_SoundManager::LoadedDatabaseFiles() const {
    std::vector<std::string> files;
    for (int32_t kind = 0; kind < 3; ++kind) {
        for (const auto& [id, handle] : soundHandles[size_t(kind)])
            if (handle != 0) files.push_back(EntryOf(kind, id).file);
    }
    return files;
}

void Game_SoundManager::ClearSeLists() {
    effectHandles.clear();
    effectDelays.clear();
    effectLoopFields.clear();
    effectTags.clear();
}

void Game_SoundManager::Reset() {
    // Everything is deleted first, so the fresh object holds no live handles.
    ReleaseIdleSounds(true);
    // The manager's own fields only: the run state's ring of reserved slots goes on.
    *this = Game_SoundManager();
    // The MIDI flags are sized again to the BGM count plus 20, all zero.
    midiFlags.assign(size_t(std::max(0, SystemDatabase.DataCount(1) + 20)), 0);
}

// ---- by name ----

void Game_SoundManager::ForgetNamedSound(int32_t kind, const std::string& path) {
    auto& cache = SoundNameCacheOf(kind);
    const auto found = cache.find(path);
    if (found == cache.end()) return;
    const int32_t handle = found->second;
    // The sound goes even while it plays: the music cuts and the new load plays alone, with no
    // old copy fading out over it. Nothing is left holding the deleted handle.
    if (kind == kBgm && handle == bgmHandle) bgmHandle = 0;
    if (kind == kBgs && handle == bgsHandle) bgsHandle = 0;
    for (size_t i = 0; i < effectHandles.size();) {
        if (effectHandles[i] == handle)
            RemoveQueued(i);
        else
            ++i;
    }
    DeleteHandle(handle);
}

void Game_SoundManager::LoadSoundByName(int32_t kind, int32_t slot, const std::string& name) {
    const std::string path = DataFolderPath + name;
    auto& cache = SoundNameCacheOf(kind);
    if (kind == kBgm) {
        const bool midi = SoundPathEndsMidi(path);
        if (slot >= 0) {
            // A slot past the flags grows them; the flag records whether the name is MIDI.
            if (size_t(slot) >= midiFlags.size()) midiFlags.resize(size_t(slot) + 1, 0);
            midiFlags[size_t(slot)] = midi ? 1 : 0;
        }
        // A MIDI name is never cached, so it always goes on to load; an audio name already cached
        // is done.
        if (!midi && cache.count(path)) return;
    } else if (cache.count(path)) {
        return;
    }
    // Image extensions only raise a warning; the load still goes ahead.
    if (SoundPathHas(path, ".png") || SoundPathHas(path, ".PNG") || SoundPathHas(path, ".jpg") ||
        SoundPathHas(path, ".JPG")) {
        SoundErrorReport(
            GetMessageText(u"音声ファイル読み込みエラー　強制終了の可能性があります"),
            FormatMessageText(GetMessageText(u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path.c_str()),
            AppendErrorLocation());
    }
    std::vector<uint8_t> image;
    bool noMemory = false;
    if (!SoundReadFile(name, path, image, &noMemory)) {
        // A file there whose image the memory cannot hold loads nothing, as a sound that cannot be made.
        if (!name.empty() && !noMemory) {
            SoundErrorReport(
                GetMessageText(u"音声ファイル読み込みエラー"),
                FormatMessageText(SoundBoxMessage(u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n").c_str(), path.c_str()), "");
        }
        return;
    }
    // MIDI goes to list slot + 1 and never enters the cache.
    if (kind == kBgm && SoundPathEndsMidi(path)) {
        if (MidiAvailable) MidiDll::Instance().AddListFromMemory(image.data(), int32_t(image.size()), slot + 1);
        return;
    }
    // Audio loaded into a slot removes any MIDI list held there.
    if (kind == kBgm && MidiAvailable) MidiDll::Instance().DeleteListItem(slot + 1);
    MxLib::SoundCreateTypeSet(kind == kSe ? 0 : 2);
    MxLib::SoundLoopTextIgnoreSet(kind == kSe ? 1 : 0);
    const int32_t handle = MxLib::SoundLoadFromMemory(image.data(), int(image.size()), 3, -1);
    if (handle == -1) return;
    cache[path] = handle;
    // Only music by name records its own frequency: a background sound or an effect by name
    // has none to scale, so a tempo given with it leaves it at its own rate.
    if (kind == kBgm) {
        baseFrequency[handle] = MxLib::SoundFrequencyGet(handle);
        ReadLoopTags(handle, image.data(), image.size());
    }
    if (kind == kSe) ++effectLoadCount;
}

void Game_SoundManager::RegisterSlot(int32_t kind, int32_t slot, const std::string& name, int32_t volume, int32_t tempo,
                                     int32_t loopField) {
    const int32_t type = kind + 1;
    // Writes the name, volume, tempo and loop into the reserved slot's row.
    SystemDatabase.SetString(type, slot, 0, name);
    SystemDatabase.SetInt(type, slot, 1, volume);
    SystemDatabase.SetInt(type, slot, 2, tempo);
    SystemDatabase.SetInt(type, slot, 3, loopField);
    int32_t& cursor = Runtime.namedSlotCursors[size_t(kind)];
    const int32_t entries = Runtime.soundEntriesPerKind[size_t(kind)];
    // Clears the name of the slot before this one in the ring: with cursor 3, slot entries + 2 is
    // cleared and the cursor moves to 4, and with cursor 0 it is entries + 9.
    SystemDatabase.SetString(type, entries + (cursor + 9) % 10, 0, "");
    cursor = (cursor + 1) % 10;
}

int32_t Game_SoundManager::PlayByName(int32_t kind, int32_t fade, int32_t loopField, int32_t volume, int32_t tempo,
                                      int32_t startMs, std::string_view text) {
    if (kind < 0 || kind > 2) return -1;
    // The text INITIALIZE stops BGM and BGS without a fade and resets the manager instead of
    // playing.
    if (text == "INITIALIZE") {
        Play(kBgm, -1, 0, 0, 0);
        Play(kBgs, -1, 0, 0, 0);
        // A MIDI song is stopped only at the end of its fade-out, which the reset forgets:
        // stop it here, or it plays on under the next song.
        if (midiWasPlaying || midiPlaying) MidiDll::Instance().Stop();
        Reset();
        return kHandledInPlace;
    }
    Runtime.lastByNameVolume = volume;
    const int32_t type = kind + 1;
    // A cursor that a restored sound moved past the last reserved slot names a slot past the
    // ten, which the type grows to; registering brings the cursor back into the ring.
    const int32_t slot = Runtime.soundEntriesPerKind[size_t(kind)] + Runtime.namedSlotCursors[size_t(kind)];
    if (slot < 0 || type >= SystemDatabase.TypeCount()) return -1;
    // The type grows so that the slot's row exists before it is written.
    if (SystemDatabase.DataCount(type) < slot + 1) SystemDatabase.SetDataCount(type, slot + 1);

    // Only the four lines read are taken, without their carriage returns. Lines the memory
    // cannot hold, with the copies the name is made into below, fail as a text that cannot be
    // used.
    size_t taken = 0;
    size_t feeds = 0;
    // Counts up to the fourth line feed, and taken ends just past it, so later text is never
    // copied.
    for (; taken < text.size() && feeds < 4; ++taken) feeds += text[taken] == '\n';
    std::array<std::string, 4> lines;
    size_t lineCount = 1;
    std::string path;
    // The budget is four times the taken length plus the folder path.
    const bool copied = MxLib::TryGrow(taken * 4 + DataFolderPath.size(), [&] {
        for (const char c : text.substr(0, taken)) {
            if (c == '\r') continue;
            if (c == '\n') {
                // A line feed after the fourth line ends the copy.
                if (lineCount == lines.size()) break;
                ++lineCount;
                continue;
            }
            lines[lineCount - 1].push_back(c);  // alloc-ok: inside the growth check
        }
        path = DataFolderPath + lines[0];  // alloc-ok: inside the growth check
    });
    if (!copied) return -1;
    // An empty text, or one with a line feed at position 0 or 1.
    if (lines[0].empty() || (lines[0].size() == 1 && lineCount > 1)) return -1;
    const std::string& name = lines[0];
    if (lineCount > 1) volume = std::atoi(lines[1].c_str());
    if (lineCount > 2) tempo = std::atoi(lines[2].c_str());
    if (lineCount > 3) loopField = std::atoi(lines[3].c_str());

    // A start time forces a fresh load: the cached sound is deleted first.
    if (startMs != 0) ForgetNamedSound(kind, path);
    LoadSoundByName(kind, slot, name);
    const auto& cache = SoundNameCacheOf(kind);
    const auto cached = cache.find(path);
    const int32_t handle = cached == cache.end() ? 0 : cached->second;
    Game_SystemState& state = CurrentSoundState();

    if (kind == kBgm) {
        // A MIDI file is never in the cache: its handle 0 must not pass for a silent BGM.
        const bool midiSlot = slot >= 0 && size_t(slot) < midiFlags.size() && midiFlags[size_t(slot)] == 1;
        // For MIDI, the playing file's name counts as in place. For audio, the same handle counts,
        // except handle 0 in a MIDI slot.
        const bool inPlace =
            midiPlaying ? name == state.bgmFileName : (handle == bgmHandle && !(handle == 0 && midiSlot));
        if (inPlace) {
            // Fades from the current volume to volume times the percentage: from 40 to 50 at 100
            // percent gives 50.
            bgmFadeLength = bgmFadeLeft = SoundFadeUpdates(fade);
            bgmFadeFromVolume = prevBgmVolume = bgmVolume;
            bgmTempo = tempo;
            bgmVolume = SoundPercentOf(volume, state.bgmVolumePercent);
            if (midiPlaying) {
                MidiDll::Instance().SetMasterTempo(float(tempo) / 100.0f);
                if (startMs != 0) {
                    MidiDll::Instance().Stop();
                    MidiDll::Instance().Play(midiListId, startMs, std::clamp(loopField, -24, 24));
                }
            } else if (startMs != 0) {
                // Music changed in place keeps its rate unless it restarts: only the restart
                // takes the new tempo (background sounds always take it).
                MxLib::SoundStop(bgmHandle, 0);
                MxLib::SoundCurrentTimeSet(startMs, bgmHandle);
                MxLib::SoundPlay(bgmHandle, MxLib::kSoundPlayLoop, 0);
                const auto base = baseFrequency.find(bgmHandle);
                const int32_t hz = tempo > 0 && base != baseFrequency.end() ? SoundPercentOf(base->second, tempo) : -1;
                MxLib::SoundFrequencySet(hz, bgmHandle);
            }
            state.bgmVolume = volume;
            state.bgmTempo = tempo;
            return kHandledInPlace;
        }
        // The slot's row follows the cache: a handle is registered there, and no handle removes
        // the row.
        if (handle != 0)
            soundHandles[kBgm][slot] = handle;
        else
            soundHandles[kBgm].erase(slot);
    } else if (kind == kBgs) {
        if (handle == bgsHandle) {
            bgsFadeLength = bgsFadeLeft = SoundFadeUpdates(fade);
            bgsFadeFromVolume = prevBgsVolume = bgsVolume;
            bgsTempo = tempo;
            bgsVolume = SoundPercentOf(volume, state.bgsVolumePercent);
            const auto base = baseFrequency.find(bgsHandle);
            const int32_t hz = tempo > 0 && base != baseFrequency.end() ? SoundPercentOf(base->second, tempo) : -1;
            MxLib::SoundFrequencySet(hz, bgsHandle);
            state.bgsVolume = volume;
            state.bgsTempo = tempo;
            return kHandledInPlace;
        }
        if (handle != 0)
            soundHandles[kBgs][slot] = handle;
        else
            soundHandles[kBgs].erase(slot);
    } else {
        const int32_t old = HandleOf(kSe, slot);
        if (old != 0 && old != handle && MxLib::SoundIsPlaying(old) == 1 &&
            std::find(lingeringEffects.begin(), lingeringEffects.end(), old) == lingeringEffects.end()) {
            // A still-playing older effect of this slot is kept as lingering, so StopEffects can
            // stop it after the row is overwritten.
            lingeringEffects.push_back(old);
        }
        if (handle != 0)
            soundHandles[kSe][slot] = handle;
        else
            soundHandles[kSe].erase(slot);
    }
    // In-place changes returned early without moving the ring; only a new sound registers and
    // advances it.
    RegisterSlot(kind, slot, name, volume, tempo, loopField);
    // Returns the reserved slot that was used.
    return slot;
}
