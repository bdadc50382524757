/*
 * Reads common events into the global LoadedCommonEvents through the shared DataReader, keeps a
 * name-to-index map, merges insert files over a range of indices, and tests an event's start
 * condition. A record is read section by section. After each section a marker byte says whether
 * the record ends or another section follows, so a shorter record stops early and its later fields
 * keep their defaults. LoadCommonEventFile replaces the whole list in place. LoadCommonEventInsert
 * reads every record aside first and touches the list only once all of them have parsed.
 */
#include "runtime/data/common_event.h"

#include "mxlib/core/container_growth.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/neighbour_services.h"

Game_CommonEventList LoadedCommonEvents;

bool Game_CommonEventList::Resize(int32_t n) {
    // A negative count empties the list.
    if (!MxLib::TryResize(events, size_t(n < 0 ? 0 : n))) return false;
    // Each id is rewritten to its index, whether the list grew or shrank.
    for (size_t i = 0; i < events.size(); ++i) events[i].id = int32_t(i);
    return true;
}

void Game_CommonEventList::EnsureNotEmpty() {
    // Keeps index 0 readable after a failed or empty load.
    if (events.empty()) {
        // alloc-ok: one event
        events.emplace_back();
        events[0].id = 0;
    }
}

bool Game_CommonEvent::IsConditionMet() const {
    int32_t code = conditionVariable;
    // Codes 1600000 to 1699999 become 15000000 + id*100 + the last two digits. For id 3 and code
    // 1600005 that gives 15000305. The sum is done unsigned, so a large id cannot cause signed
    // overflow.
    if (code >= 1600000 && code <= 1699999) code = int32_t(15000000u + uint32_t(id) * 100u + uint32_t(code % 100));
    const int32_t left = ReadIntVariable(code, nullptr);
    const int32_t right = conditionValue;
    // The upper four bits of startFlags pick the comparison. Any value other than 0 to 6 gives
    // false.
    switch (startFlags >> 4) {
        case 0: return left > right;
        case 1: return left >= right;
        case 2: return left == right;
        case 3: return left <= right;
        case 4: return left < right;
        case 5: return left != right;
        // Every bit of right must be set in left: 0b1011 against 0b0011 is true, and 0b1001
        // against 0b0011 is false.
        case 6: return (left & right) == right;
        default: return false;
    }
}

namespace {

constexpr int32_t kMinCommonEventBytes = 34;

void CommonMarkerMessage() {
    ShowLoaderMessageBox(GetMessageText(u"読み込み失敗"),
                         GetMessageText(u"コモンイベントファイルの読み込みに失敗しました。\r\n"
                                        u"データのバージョンが違う可能性があります、最新ツールでロードしてください。"),
                         // A notice: the load goes on, so the error log does not keep it.
                         Platform::MessageBoxKind::Plain, SystemBoxLog::Never);
}

// A marker: 1 go on, 0 end the record, -1 fail.
int CommonMarker(Game_DataReader& r, uint8_t ends, uint8_t goesOn, uint8_t goesOnToo, bool unknownGoesOn) {
    const uint8_t m = r.Byte();
    // A zero byte, or a read past the end, fails the record.
    if (r.damaged || m == 0) return -1;
    if (m == ends) return 0;
    if (m == goesOn || m == goesOnToo) return 1;
    CommonMarkerMessage();
    // An unknown byte shows the notice and then either goes on or ends the record as read.
    return unknownGoesOn ? 1 : 0;
}

bool ReadCommonStrings(Game_DataReader& r, std::vector<std::string>& out, int32_t limit) {
    const int32_t n = r.Int32();
    if (!r.CheckCount(n, 5)) return false;
    // The list only grows, so entries past n keep what they held, such as the defaults.
    if (size_t(n) > out.size() && !r.Resize(out, size_t(n))) return false;
    for (int32_t i = 0; i < n; ++i) out[size_t(i)] = r.String(limit);
    return !r.damaged;
}

bool ReadCommonInts(Game_DataReader& r, std::vector<int32_t>& out) {
    const int32_t n = r.Int32();
    if (!r.CheckCount(n, 4)) return false;
    if (size_t(n) > out.size() && !r.Resize(out, size_t(n))) return false;
    for (int32_t i = 0; i < n; ++i) out[size_t(i)] = r.Int32();
    return !r.damaged;
}

}  // namespace

bool Game_CommonEvent::Read(Game_DataReader& r) {
    // alloc-ok: the fixed defaults
    textsA.assign(11, std::string());
    // alloc-ok: the fixed defaults
    bytesB.assign(10, 0);
    // alloc-ok: the fixed defaults
    textListsC.assign(10, {});
    // alloc-ok: the fixed defaults
    numberListsD.assign(10, {});
    // alloc-ok: the fixed defaults
    numbersE.assign(5, 0);
    // The defaults are set first, so a record that ends at an early marker still leaves every
    // later list at its fixed size. A leading zero byte is not a record.
    if (r.Byte() == 0 || r.damaged) return r.Fail();
    id = r.Int32();
    startFlags = r.Byte();
    conditionVariable = r.Int32();
    conditionValue = r.Int32();
    byteA = r.Byte();
    byteB = r.Byte();
    // alloc-ok: a text of at most 512 bytes
    name = r.String(512);
    // The command count is read from the data before ReadEventCommandList runs.
    if (r.damaged || !ReadEventCommandList(r, r.Int32(), commands)) return r.Fail();
    const int32_t markCount = r.Int32();
    if (!r.CheckCount(markCount, 1)) return false;
    if (size_t(markCount) > markBytes.size() && !r.Resize(markBytes, size_t(markCount))) return false;
    for (int32_t i = 0; i < markCount; ++i) markBytes[size_t(i)] = r.Byte();
    // alloc-ok: a text of at most 512 bytes
    if (markCount >= 1) note = r.String(512);

    // At the first marker, 0x8E ends the record, 0x8F or 0x90 go on, and an unknown byte shows the
    // notice but still goes on.
    int more = CommonMarker(r, 0x8E, 0x8F, 0x90, true);
    if (more <= 0) return more == 0;
    if (!ReadCommonStrings(r, textsA, 512)) return r.Fail();
    const int32_t byteCount = r.Int32();
    if (!r.CheckCount(byteCount, 1)) return false;
    // Unlike the other lists, bytesB takes byteCount whatever its current size, so it may end up
    // with fewer than its 10 defaults.
    if (!r.Resize(bytesB, size_t(byteCount))) return false;
    for (auto& b : bytesB) b = r.Byte();
    const int32_t textLists = r.Int32();
    if (!r.CheckCount(textLists, 4)) return false;
    if (size_t(textLists) > textListsC.size() && !r.Resize(textListsC, size_t(textLists))) return false;
    for (int32_t i = 0; i < textLists; ++i)
        if (!ReadCommonStrings(r, textListsC[size_t(i)], 512)) return r.Fail();
    const int32_t numberLists = r.Int32();
    if (!r.CheckCount(numberLists, 4)) return false;
    if (size_t(numberLists) > numberListsD.size() && !r.Resize(numberListsD, size_t(numberLists))) return false;
    for (int32_t i = 0; i < numberLists; ++i)
        if (!ReadCommonInts(r, numberListsD[size_t(i)])) return r.Fail();
    if (!ReadCommonInts(r, numbersE)) return r.Fail();

    // Each later marker takes one byte to end and one to go on. An unknown byte ends the record,
    // as read, after the notice.
    more = CommonMarker(r, 0x8F, 0x90, 0x90, false);
    if (more <= 0) return more == 0;
    numberF = r.Int32();
    for (auto& s : slotTexts) s = r.String(260);
    if (r.damaged) return false;

    more = CommonMarker(r, 0x90, 0x91, 0x91, false);
    if (more <= 0) return more == 0;
    // alloc-ok: a text of at most 2048 bytes
    textG = r.String(2048);
    if (r.damaged) return false;

    more = CommonMarker(r, 0x91, 0x92, 0x92, false);
    if (more <= 0) return more == 0;
    // alloc-ok: a text of at most 2048 bytes
    returnSlotText = r.String(2048);
    returnSlot = r.Int32();
    const uint8_t last = r.Byte();
    if (r.damaged) return false;
    // Any closing byte other than 0x92 only shows the notice, and the record still counts as read.
    if (last != 0x92) CommonMarkerMessage();
    return true;
}

namespace {

const DataFileKind kCommonEventKind{'C', {0, 3, 9}, 6};

int32_t CommonInsertDamaged(const char* path) {
    ShowLoaderMessageBox("Error",
                         FormatMessageText(GetMessageText(u"コモンイベントファイル \"%s\"が破損しています。"), path),
                         Platform::MessageBoxKind::PlainSystemModal);
    return -1;
}

int CommonEventFileDamaged(const std::string& path) {
    ShowLoaderMessageBox(
        "Error", FormatMessageText(GetMessageText(u"コモンイベントファイル \"%s\"が破損しています。"), path.c_str()),
        Platform::MessageBoxKind::PlainSystemModal);
    DataReader.buffer.clear();
    return 0;
}

}  // namespace

void FillCommonEventNameMap(const Game_CommonEventList& list, std::map<std::string, int32_t>& names) {
    // Empty names are skipped. A name that repeats maps to its last index.
    names.clear();
    for (size_t i = 0; i < list.events.size(); ++i)
        if (!list.events[i].name.empty()) names[list.events[i].name] = int32_t(i);
}

int ReloadCommonEvents(std::map<std::string, int32_t>& fileSlots, std::map<std::string, int32_t>& names) {
    fileSlots.clear();
    names.clear();
    // The placeholder is added before the load, so the list is not empty even when the file is
    // missing. Names are then taken from whatever the list holds, including a partly loaded list.
    LoadedCommonEvents.EnsureNotEmpty();
    const int loaded = LoadCommonEventFile(nullptr, "BasicData/CommonEvent.dat");
    FillCommonEventNameMap(LoadedCommonEvents, names);
    return loaded;
}

int LoadCommonEventFile(const char*, const std::string& fileName) {
    // alloc-ok: a path
    const std::string path = DataFolderPath + fileName;
    Game_DataReader& r = DataReader;
    bool missing = false;
    if (!OpenDataFile(path, kCommonEventKind, &missing)) {
        if (missing) {
            ShowLoaderMessageBox(GetMessageText(u"読み込みエラー"),
                                 GetMessageText(u"コモンイベントデータの読み込みに失敗しました"));
            return 0;
        }
        return CommonEventFileDamaged(path);
    }
    const uint8_t version = r.Byte();
    // A file that ends before its version byte is cut short, not of another version.
    if (r.damaged) return CommonEventFileDamaged(path);
    // Any other first byte returns 0 without the damage box.
    if (version != 0x8F && version != 0x90 && version != 0xC9) {
        r.buffer.clear();
        return 0;
    }
    const int32_t count = r.Int32();
    if (!r.CheckCount(count, kMinCommonEventBytes)) return CommonEventFileDamaged(path);
    Game_CommonEventList& list = LoadedCommonEvents;
    if (!list.Resize(count)) return CommonEventFileDamaged(path);
    for (int32_t i = 0; i < count; ++i) {
        Game_CommonEvent& e = list.events[size_t(i)];
        const bool ok = e.Read(r);
        // Set after Read, which stores the id found in the file, so the index wins.
        e.id = i;
        if (!ok) {
            list.EnsureNotEmpty();
            return CommonEventFileDamaged(path);
        }
    }
    list.EnsureNotEmpty();
    const uint8_t trailer = r.Byte();
    if (r.damaged) return CommonEventFileDamaged(path);
    // An unexpected trailer returns 0 without the damage box, although the events already read
    // stay in the list.
    if (trailer != 0x8F && trailer != 0x90) {
        r.buffer.clear();
        return 0;
    }
    if (!VerifyDataFile(path, kCommonEventKind, 2)) return 0;
    r.buffer.clear();
    return 1;
}

int32_t LoadCommonEventInsert(const char* path, int32_t first, int32_t) {
    Game_DataReader& r = DataReader;
    // The shared reader is reset, dropping any earlier buffer and state.
    r = Game_DataReader{};
    bool noMemory = false;
    // A negative first index or an unreadable file returns -1. Only a memory failure also shows
    // the damage box.
    if (first < 0 || !ReadWholeGameFile(path, r.buffer, &noMemory)) return noMemory ? CommonInsertDamaged(path) : -1;
    const int32_t magic = r.Int32();
    if (magic != 51132524 && magic != 51132525) {
        r.buffer.clear();
        return -1;
    }
    // Only the second of the two accepted magic numbers marks the text as UTF-8.
    r.utf8 = magic == 51132525 ? 1 : 0;
    const int32_t count = r.Int32();
    // Read everything aside first: a damaged file changes nothing. Each record is read over
    // a copy of the event it replaces, so what a short (older) record does not hold, its
    // return slot among them, stays as the event had it.
    Game_CommonEventList& list = LoadedCommonEvents;
    std::vector<Game_CommonEvent> read;
    // Keeps first + count within int32, so the index sums below cannot overflow. For example,
    // first 0x7FFFFFF0 with 32 records is refused.
    bool ok = r.CheckCount(count, kMinCommonEventBytes) && int64_t(first) + count <= 0x7FFFFFFF;
    if (ok) ok = r.Resize(read, size_t(count));
    if (ok) {
        for (int32_t i = 0; i < count && ok; ++i) {
            // An index past the list's end starts from the event's defaults instead of a copy.
            if (int64_t(first) + i < list.Count()) read[size_t(i)] = list.events[size_t(first + i)];
            ok = read[size_t(i)].Read(r);
        }
    }
    r.buffer.clear();
    if (!ok) return CommonInsertDamaged(path);
    // The first number is the game's: a list it cannot grow to leaves everything as it was.
    if (first + count > list.Count() && !list.Resize(first + count)) return -1;
    for (int32_t i = 0; i < count; ++i) list.events[size_t(first + i)] = std::move(read[size_t(i)]);
    // Resizing to the same count renumbers the ids, since each moved-in event carries the id it
    // read from the file.
    list.Resize(list.Count());
    // The result is the number of events written, from index first onward.
    return count;
}
