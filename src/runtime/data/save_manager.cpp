#include "runtime/data/save_manager.h"

#include <ctime>
#include <memory>
#include <optional>

#include "mxlib/core/container_growth.h"
#include "mxlib/file/platform_file.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/save_stream.h"
#include "runtime/events/event_host.h"
#include "runtime/events/screen_commands.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: paths and keys of save files, the game's title (a Game.dat text of at most 512 bytes) and box texts;
// the save's own bytes grow through refuse()

Game_SaveManager SaveManager;

namespace {

constexpr uint8_t kSaveMarker = 0x19;
constexpr int32_t kHeaderBytes = 20;
constexpr int32_t kUnreadSlack = 200;

std::string SaveGameTitle() {
    const Game_BasicInfo& basic = EventHost.Basic();
    return basic.stringSettings.empty() ? std::string() : basic.stringSettings[0];
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The slot's file name: the name, then the slot with at least two digits and ".sav".
std::string SlotFileName(int32_t slot, const std::string& name) {
    std::string digits = std::to_string(slot < 0 ? -int64_t(slot) : int64_t(slot));
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return name + (slot < 0 ? "-" : "") + digits + ".sav";
}

// Creates the folders of the path below its base folder; the current folder stays. The game's
// folder below "My Games" may not be there yet (the first save of a game): it is made first.
void CreateSaveFolders(const Game_SavePath& where) {
    auto& files = Platform::Files();
    const std::string current = files.CurrentDirectory();
    if (!where.baseFolder.empty() && where.baseFolder != ExeFolder) CreateFolderChain(where.baseFolder);
    CreatePathFolders(where.relative, where.baseFolder);
    files.SetCurrentDirectory(current);
}

// The base folder of a save path and the path below it: below the game folder or below
// the game's documents folder.
Game_SavePath SaveFoldersOf(const std::string& path) {
    Game_SavePath where;
    where.path = path;
    const std::string myGames =
        ResolveMyGamesPath(std::string(kMyGamesMarker), SaveGameTitle(), int(MyGamesMode::BaseFolder));
    for (const std::string& base : {ExeFolder, myGames})
        if (!base.empty() && path.compare(0, base.size(), base) == 0) {
            where.baseFolder = base;
            where.relative = path.substr(base.size());
            return where;
        }
    where.relative = IsAbsoluteFolderPath(path) ? std::string() : path;
    return where;
}

// Through the layer's file access, which also finds a save shipped inside the game's archive.
bool ReadWholeSaveFile(const std::string& path, std::vector<uint8_t>& out, bool* noMemory = nullptr) {
    return ReadWholeGameFile(path, out, noMemory);
}

enum class WriteResult { Written, CannotCreate, Incomplete };

// Writes under a temporary name, flushes, then moves the file over the old one: a write
// that fails half-way leaves the old file as it was. The temporary name is no longer than the
// path and names no file that exists.
WriteResult WriteFileSafely(const std::string& path, const uint8_t* bytes, int32_t count) {
    auto& files = Platform::Files();
    std::u16string wideTemporary;
    std::string temporary;
    const std::u16string wide = MxLib::Utf8PathToWide(path);  // alloc-ok: a save path; empty when not had
    if (wide.empty() || !MxLib::TemporarySibling(wide.c_str(), wideTemporary, temporary))
        return WriteResult::CannotCreate;
    auto file = files.Open(temporary, Platform::OpenMode::Write);
    if (!file) return WriteResult::CannotCreate;
    const bool complete = file->Write(bytes, count) == count && file->Flush();
    file.reset();
    if (!complete) {
        files.RemoveFile(temporary);
        return WriteResult::Incomplete;
    }
    if (!files.Replace(temporary, path)) {
        files.RemoveFile(temporary);
        return WriteResult::CannotCreate;
    }
    return WriteResult::Written;
}

// A load judged good and waiting for a moment when no runner runs.
struct PendingLoad {
    std::vector<uint8_t> bytes;
    int32_t sectionsAt = 0;
    int16_t version = 0;
    bool utf8 = true;
    int32_t slot = 0;
};
std::optional<PendingLoad>& Pending() {
    static std::optional<PendingLoad> pending;
    return pending;
}

enum class Judgement { Good, Short, Damaged, Refused };

// Whether the last read of a save file found it there but could not have the memory it
// needs: the file is left as it is, and nothing may be written over it from nothing.
bool& LastReadRefusedForMemory() {
    static bool refused = false;
    return refused;
}

// Reads the unscrambled bytes into `snapshot` and judges the file; `sectionsAt` receives
// where the sections start. With `forgetRunner` the runner being executed is forgotten once
// the header has passed, before the sections are read.
Judgement ReadSnapshot(std::vector<uint8_t>& bytes, Game_SaveData& snapshot, int32_t& sectionsAt, bool forgetRunner) {
    Game_SaveStream& s = SaveStream;
    const int32_t size = int32_t(bytes.size());
    if (size <= kHeaderBytes) return Judgement::Short;
    const uint8_t seeds[3] = {bytes[0], bytes[3], bytes[9]};
    GuardDataFile(bytes.data(), kHeaderBytes, size, 3, seeds, 0, nullptr, std::string());
    s.BeginRead(bytes.data(), size, Game_SaveStream::kWriteVersion, bytes[6] == 0x55);
    s.position = kHeaderBytes;
    if (s.ReadByte() != kSaveMarker) return Judgement::Damaged;
    // A header cut short is refused like a file too short for its marker: no box, the name kept.
    if (!SaveManager.CheckSaveHeader()) return s.overrun ? Judgement::Short : Judgement::Refused;
    sectionsAt = s.position;
    if (forgetRunner) Runtime.runnerBeingExecuted.Reset();
    snapshot.Load();
    if (s.refused) return Judgement::Refused;
    if (s.overrun || size - kUnreadSlack > s.position) return Judgement::Damaged;
    if (s.position >= size) return Judgement::Short;
    if (s.ReadByte() != kSaveMarker) return Judgement::Damaged;
    if (seeds[0] || seeds[1] || seeds[2]) {
        uint32_t sum = 0;
        for (int32_t i = kHeaderBytes; i < s.position; ++i) sum += bytes[size_t(i)];
        if (uint8_t(sum) != bytes[2]) return Judgement::Damaged;
    }
    return Judgement::Good;
}

// Moves a file aside under `suffix`; the name it got, or the path itself when none worked.
std::string MoveSaveAside(const std::string& path, const std::string& suffix) {
    const std::string moved = MoveToFreeName(path, suffix);
    return moved.empty() ? path : moved;
}

void ReportWriteFailure(int32_t mode, const char* japaneseTitle, const std::string& second) {
    if (mode == 0) return;
    const std::string third =
        mode == 2 ? GetMessageText(u"セーブデータへの変数の書き込み(フレーム終了時処理)") : AppendErrorLocation();
    ErrorBox(false, japaneseTitle, second, third);
}

bool IsRunningEventCode(int32_t code) {
    return (code >= 1100000 && code <= 1199999) || (code >= 1600000 && code <= 1699999);
}

void ReportSlotUnwritable(const Game_SavePath& where) {
    ErrorBox(false,
             GetMessageText(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
             where.path, AppendErrorLocation());
}

// Step 1 to 3 of a save-slot write: the entry of the file, made from nothing when the file
// is not there, and proof that the file can be written. None, with the box of a file that
// cannot be written, when the file is there but the memory to read it cannot be had: a save
// made from nothing would later be written over it.
Game_SaveData* PrepareSlotWrite(int32_t slot, const std::string& name, Game_SavePath& where) {
    Game_SaveManager& m = SaveManager;
    where = SaveSlotPath(slot, name);
    const bool wasLoaded = m.loadedMarks[where.key];
    m.LoadSaveFile(slot, false, false, name);
    const bool loaded = m.loadedMarks[where.key];
    if (!loaded && LastReadRefusedForMemory()) {
        ReportSlotUnwritable(where);
        return nullptr;
    }
    Game_SaveData& entry = m.cache[where.key];
    if (!loaded) entry = Game_SaveData();
    if (!wasLoaded || !loaded) {
        CreateSaveFolders(where);
        // Opened to append, so an existing file is never emptied by the probe.
        if (!Platform::Files().Open(where.path, Platform::OpenMode::Append)) ReportSlotUnwritable(where);
    }
    return &entry;
}

void FinishSlotWrite(const Game_SavePath& where) {
    MarkSaveSlotChanged(where.path);
    SaveManager.missingMarks[where.key] = false;
    SaveManager.loadedMarks[where.key] = true;
}

}  // namespace

Game_SavePath SaveSlotPath(int32_t slot, const std::string& name) {
    Game_SavePath where;
    where.baseFolder = ExeFolder;
    where.relative = slot != 0 ? SlotFileName(slot, name) : name;
    if (slot == 0 && name.find(kMyGamesMarker) != std::string::npos) {
        const std::string title = SaveGameTitle();
        const std::string resolved = ResolveMyGamesPath(name, title, int(MyGamesMode::FullPath));
        if (IsAbsoluteFolderPath(resolved)) {
            where.baseFolder = ResolveMyGamesPath(name, title, int(MyGamesMode::BaseFolder));
            where.relative = ResolveMyGamesPath(name, title, int(MyGamesMode::RelativePart));
            where.path = resolved;
            where.key = LowerAscii(where.path);
            return where;
        }
        where.relative = resolved;
    }
    where.path = where.baseFolder + where.relative;
    where.key = LowerAscii(where.path);
    return where;
}

void Game_SaveManager::Clear() {
    cache.clear();
    loadedMarks.clear();
    missingMarks.clear();
}

bool Game_SaveManager::CheckSaveHeader() {
    Game_SaveStream& s = SaveStream;
    std::string title;
    // A title of length 0 is an empty title: another game's.
    if (!s.ReadShortString(title, true)) return false;
    const int16_t version = s.ReadInt16();
    if (s.overrun) return false;
    s.dataVersion = version;
    const char* reason = nullptr;
    std::string detail;
    if (title != SaveGameTitle()) {
        detail = FormatMessageText(
            GetMessageText(u"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"),
            title.c_str());
        reason = "title";
    } else if (version > Game_SaveStream::kWriteVersion) {
        detail = GetMessageText(
            u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を"
            u"変更します。");
        reason = "version";
    }
    if (!reason) return true;
    const std::string moved = MoveSaveAside(lastFilePath, ".anotherGame");
    ErrorBox(true, GetMessageText(u"【セーブエラー】"), detail,
             FormatMessageText(GetMessageText(u"ファイル 「%s」 を削除して下さい"), moved.c_str()));
    return false;
}

bool Game_SaveManager::LoadSaveFile(int32_t slot, bool apply, bool replay, const std::string& name) {
    const Game_SavePath where = SaveSlotPath(slot, name);
    LastReadRefusedForMemory() = false;
    if (!apply && !replay) {
        if (loadedMarks[where.key]) return true;
        if (missingMarks[where.key]) return false;
    }
    lastPath = where.key;
    lastFilePath = where.path;
    SaveStream.overrun = 0;
    std::vector<uint8_t> bytes;
    bool noMemory = false;
    const bool opened = ReadWholeSaveFile(where.path, bytes, &noMemory);
    // A file too large for the memory left is still there for a later read.
    missingMarks[where.key] = !opened && !noMemory;
    LastReadRefusedForMemory() = noMemory;
    if (!opened) return false;

    // Judged in a snapshot of its own: the cache and the live game change only for a
    // file that reads whole.
    Game_SaveData snapshot;
    // The file's entry keeps the recording it was made with: a file without one of its own
    // leaves it as it is.
    if (const auto entry = cache.find(where.key); entry != cache.end()) {
        // A recording a save file sized: one the memory cannot copy refuses the read as a
        // file too large for it.
        const Game_InputReplay& kept = entry->second.inputReplay;
        if (!MxLib::TryGrow(kept.codes.size() + kept.values.size() * sizeof(int32_t),
                            [&] { snapshot.inputReplay = kept; })) {
            LastReadRefusedForMemory() = true;
            return false;
        }
    }
    int32_t sectionsAt = 0;
    // A load or a replay names no callers in its boxes from its sections on; a peek keeps the
    // line's locations whole.
    const Judgement judgement = ReadSnapshot(bytes, snapshot, sectionsAt, apply || replay);
    LastReadRefusedForMemory() = judgement == Judgement::Refused && SaveStream.refused;
    const int16_t version = SaveStream.dataVersion;
    const bool utf8 = SaveStream.textIsUtf8 != 0;
    SaveStream.buffer = nullptr;
    SaveStream.size = 0;
    if (judgement == Judgement::Damaged) {
        // The entry is emptied; its loaded mark stays as it stood.
        cache[where.key] = Game_SaveData();
        // The file moves under its real name; the box names it as the cache knows it.
        MoveSaveAside(where.path, ".broken");
        ErrorBox(true, GetMessageText(u"セーブデータが破損しています、.brokenファイルに置き換えました"), where.key, "");
        return false;
    }
    if (judgement != Judgement::Good) return false;

    snapshot.Relink();
    snapshot.systemState.loadCheck = 1;
    if (apply && snapshot.variableDatabase.TypeCount() == 0) {
        // A save made from nothing by save-slot writes holds no map: refused, the game goes on.
        ErrorBox(true,
                 GetMessageText(
                     u"マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
                 AppendErrorLocation(), "");
        return false;
    }
    if (replay) {
        // The live recording is a copy of the file's: without the memory for it the replay
        // does not start, refused as a file too large for the memory left.
        Game_InputReplay played(Game_InputReplay::Empty{});
        const Game_InputReplay& recording = snapshot.inputReplay;
        if (!MxLib::TryGrow(recording.codes.size() + recording.values.size() * sizeof(int32_t),
                            [&] { played = recording; })) {
            LastReadRefusedForMemory() = true;
            return false;
        }
        Runtime.runState = 0;
        ReplayPlaying = true;
        ReplayFinished = false;
        InputReplay = std::move(played);
    }
    if (apply) {
        Pending() = PendingLoad{std::move(bytes), sectionsAt, version, utf8, slot};
        Clear();
        return true;
    }
    cache[where.key] = std::move(snapshot);
    loadedMarks[where.key] = true;
    return true;
}

void WriteSaveTitle() {
    SaveStream.WriteShortString(SaveGameTitle());
    SaveStream.WriteInt16(Game_SaveStream::kWriteVersion);
    SaveStream.dataVersion = Game_SaveStream::kWriteVersion;
}

bool WriteSaveFile(int32_t mode, const std::string& path) {
    Game_SaveManager& m = SaveManager;
    const std::string key = LowerAscii(path);
    const auto found = m.cache.find(key);
    if (found == m.cache.end()) return false;
    Game_SaveData& entry = found->second;
    Game_SaveStream& s = SaveStream;
    // Refused before anything is written: the file on disk stays as it was, and the entry
    // keeps what could not be written for a later write to try again.
    const auto refuse = [&] {
        s.buffer = nullptr;
        UnmarkSaveSlotChanged(path);
        ReportWriteFailure(
            mode,
            GetMessageText(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
            path);
        return false;
    };
    std::vector<uint8_t> buffer;
    for (const bool counting : {true, false}) {
        // A save the count refused (a value too long for its field, or more bytes than a save
        // can address) gets no buffer; without the memory for the file nothing is written.
        if (!counting && (s.valueTooLong != 0 || !MxLib::TryResize(buffer, size_t(s.position) + 100))) return refuse();
        s.BeginWrite(counting ? nullptr : buffer.data(), counting);
        s.position = kHeaderBytes;
        s.WriteByte(kSaveMarker);
        WriteSaveTitle();
        entry.Save();
        s.WriteByte(kSaveMarker);
    }
    const int32_t end = s.position;
    // A length that does not fit its field would make the file unreadable.
    if (s.valueTooLong != 0) return refuse();
    s.buffer = nullptr;

    // The header's filler continues the generator from where the guard's last pass left it.
    GuardRandom& random = SharedGuardRandom();
    random = GuardRandom(uint32_t(std::time(nullptr)));
    uint8_t seeds[3] = {};
    for (int attempt = 0; attempt < 2 && !(seeds[0] || seeds[1] || seeds[2]); ++attempt)
        for (uint8_t& seed : seeds) seed = uint8_t(random.Next() >> 4);
    uint8_t checksum = 0;
    GuardDataFile(buffer.data(), kHeaderBytes, end, 3, seeds, -3, &checksum, path);
    for (int32_t i = 0; i < kHeaderBytes; ++i) buffer[size_t(i)] = uint8_t(random.Next() >> 8);
    buffer[0] = seeds[0];
    buffer[3] = seeds[1];
    buffer[9] = seeds[2];
    buffer[2] = checksum;
    buffer[8] = 0;
    buffer[6] = 0x55;

    CreateSaveFolders(SaveFoldersOf(path));
    const WriteResult result = WriteFileSafely(path, buffer.data(), end);
    UnmarkSaveSlotChanged(path);
    if (result == WriteResult::Incomplete) {
        ReportWriteFailure(mode, GetMessageText(u"セーブ処理エラー：ハードディスク容量が足りませんでした"),
                           GetMessageText(u"不要なデータを削除して、ファイル容量を増やしてください"));
        return false;
    }
    if (result == WriteResult::CannotCreate) {
        ReportWriteFailure(
            mode,
            GetMessageText(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
            path);
        return false;
    }
    m.loadedMarks[key] = true;
    m.missingMarks[key] = false;
    return true;
}

namespace {

// About the bytes a copy of the live game takes: its variable database and its store, which a
// game's numbers and texts size; the rest is small beside them.
size_t LiveGameBytes() {
    size_t bytes = sizeof(Game_SaveData);
    const Game_Database& db = EventHost.VariableDb();
    for (const Game_DbType& type : db.types)
        for (const Game_DbData& data : type.data) {
            bytes += sizeof data + data.ints.size() * sizeof(int32_t) + data.strings.size() * sizeof(std::string);
            for (const std::string& text : data.strings) bytes += text.size();
        }
    const Game_VariableStore& store = EventHost.store ? *EventHost.store : VariableStore;
    for (const auto& set : store.variableSets) bytes += set.size() * sizeof(int32_t);
    for (const std::string& text : store.stringVariables) bytes += sizeof text + text.size();
    for (const auto& strings : store.commonSelfStrings)
        for (const std::string& text : strings) bytes += sizeof text + text.size();
    return bytes;
}

}  // namespace

bool SaveGameToSlot(int32_t slot, const std::string& name) {
    if (ReplayPlaying) return true;
    if (slot == 0 && (name.find(':') != std::string::npos || name.find("..") != std::string::npos)) {
        if (TestPlayFlag)
            ErrorBox(true,
                     GetMessageText(u"[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                     GetMessageText(u"ゲームフォルダ外部にはファイル出力できません。"), AppendErrorLocation());
        return false;
    }
    const Game_SavePath where = SaveSlotPath(slot, name);
    // The live game is copied aside first: a copy the memory cannot hold fails the save as
    // its write fails for want of memory, the slot's entry as it was.
    std::optional<Game_SaveData> copy;
    if (!MxLib::TryGrow(LiveGameBytes(), [&] {
            copy.emplace();
            copy->CopyFromLiveGame();
        })) {
        // The save number is the slot's before the write, whether or not the write then fails.
        if (EventHost.systemState) EventHost.systemState->lastSaveSlot = slot;
        ReportWriteFailure(
            1, GetMessageText(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
            where.path);
        return false;
    }
    Game_SaveData& entry = SaveManager.cache[where.key];
    // The entry's input recording stays (the copy has none of its own).
    copy->inputReplay = std::move(entry.inputReplay);
    entry = std::move(*copy);
    if (EventHost.systemState) EventHost.systemState->lastSaveSlot = slot;
    if (WriteSaveFile(1, where.path)) return true;
    // The save the player was told failed is not read back from memory: the next read of
    // the slot takes the file as it is.
    SaveManager.loadedMarks[where.key] = false;
    return false;
}

int32_t ReadSaveSlotInt(int32_t slot, int32_t code, const std::string& name) {
    if (slot < 0 || IsRunningEventCode(code)) return 0;
    if (!SaveManager.LoadSaveFile(slot, false, false, name)) return 0;
    Game_SaveData& entry = SaveManager.cache[SaveSlotPath(slot, name).key];
    return entry.variableStore.ReadIntVariable(code, &entry.variableDatabase);
}

std::string ReadSaveSlotString(int32_t slot, int32_t code, const std::string& name) {
    if (slot < 0) return GetMessageText(u"ERROR -1番目以下のデータを読みに行っています");
    if (code >= 1600000 && code <= 1699999) return std::string();
    if (!SaveManager.LoadSaveFile(slot, false, false, name)) return std::string();
    Game_SaveData& entry = SaveManager.cache[SaveSlotPath(slot, name).key];
    return entry.variableStore.ReadStringVariable(code, &entry.variableDatabase);
}

void WriteSaveSlotInt(int32_t slot, int32_t code, int32_t value, const std::string& name) {
    if (IsRunningEventCode(code)) return;
    Game_SavePath where;
    Game_SaveData* entry = PrepareSlotWrite(slot, name, where);
    if (!entry) return;
    entry->variableStore.WriteIntVariable(code, value, &entry->variableDatabase);
    FinishSlotWrite(where);
}

void WriteSaveSlotString(int32_t slot, int32_t code, const std::string& text, const std::string& name) {
    if (code >= 1600000 && code <= 1699999) return;
    Game_SavePath where;
    Game_SaveData* entry = PrepareSlotWrite(slot, name, where);
    if (!entry) return;
    entry->variableStore.WriteStringVariable(code, &entry->variableDatabase, text);
    FinishSlotWrite(where);
}

void MarkSaveSlotChanged(const std::string& path) {
    SaveManager.pendingWrites[path] = 1;
}

void UnmarkSaveSlotChanged(const std::string& path) {
    const auto found = SaveManager.pendingWrites.find(path);
    if (found != SaveManager.pendingWrites.end()) found->second = 0;
}

bool FlushPendingSaveWrites() {
    Game_SaveManager& m = SaveManager;
    if (m.pendingWrites.empty()) return true;
    const auto writes = std::move(m.pendingWrites);
    m.pendingWrites.clear();
    for (const auto& [path, marked] : writes)
        if (marked == 1) WriteSaveFile(2, path);
    return true;
}

namespace {

// Whether two paths (or keys) name the same file: letters compared without regard to case, and
// "\\" and "/" as the same separator, as Windows opens them.
bool SameSaveFile(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x == '\\') x = '/';
        if (y == '\\') y = '/';
        if (x != y) return false;
    }
    return true;
}

// The file at `path` is no longer what its entry holds: every entry naming it is read again
// from the disk, and no write of an old entry waits for it. True when one was loaded.
bool ForgetSaveFile(const std::string& path, bool removed) {
    Game_SaveManager& m = SaveManager;
    bool known = false;
    for (auto& [key, loaded] : m.loadedMarks) {
        if (!SameSaveFile(key, path)) continue;
        if (const auto entry = m.cache.find(key); entry != m.cache.end()) entry->second.systemState.loadCheck = 0;
        known = true;
        loaded = false;
    }
    for (auto& [key, missing] : m.missingMarks)
        if (SameSaveFile(key, path)) missing = removed;
    for (auto& [pending, marked] : m.pendingWrites)
        if (SameSaveFile(pending, path)) marked = 0;
    return known;
}

}  // namespace

bool ForgetSaveSlot(const std::string& name) {
    Game_SaveManager& m = SaveManager;
    const std::string path = ExeFolder + name;
    const std::string key = LowerAscii(path);
    const bool known = ForgetSaveFile(path, true);
    m.missingMarks[key] = true;
    m.loadedMarks[key] = false;
    m.pendingWrites[path] = 0;
    return known;
}

bool ForgetReplacedSaveFile(const std::string& name) {
    return ForgetSaveFile(SaveSlotPath(0, name).path, false);
}

bool SaveLoadPending() {
    return Pending().has_value();
}

void ApplyPendingSaveLoad() {
    if (!Pending()) return;
    PendingLoad load = std::move(*Pending());
    Pending().reset();
    MapState.events.clear();
    // The runner being executed goes with the game it ran in.
    Runtime.runnerBeingExecuted.Reset();
    SaveStream.BeginRead(load.bytes.data(), int32_t(load.bytes.size()), load.version, load.utf8);
    SaveStream.position = load.sectionsAt;
    ApplySaveToLiveGame();
    const bool whole = !SaveStream.refused && !SaveStream.overrun;
    SaveStream.buffer = nullptr;
    SaveStream.size = 0;
    if (!whole) {
        // Judged whole, but read into the live game only in part (the memory for it could not
        // be had): the game it replaced is gone and this one cannot go on, so the player ends,
        // as for a save without its map. The file stays as it is.
        Runtime.stateReplaced = 0;
        ErrorBox(true, GetMessageText(u"セーブデータチェック:メモリが確保できませんでした"), AppendErrorLocation(), "");
        Runtime.runState = -1;
        GameEndedByError = true;
        return;
    }
    SystemState.lastSaveSlot = load.slot;
    SystemState.loadCheck = 1;
    // The transition of the load, as command 162 starts one.
    if (!Runtime.drawingHeld) CaptureTransitionScreen();
    if (!Runtime.transitionRunning) StartPreparedTransition();
}

void InstallSaveManagerHooks() {
    ErrorBoxHooksInstalled().flushPendingSaveWrites = [] { FlushPendingSaveWrites(); };
}

void ReplaceSaveManager() {
    SaveManager = Game_SaveManager();
    Pending().reset();
}

namespace {

const bool kSaveManagerRegistered = [] {
    RegisterGameObjectReplacement(GameObjectKind::SaveManager, ReplaceSaveManager);
    return true;
}();

}  // namespace
