// The variable store's section of a save.
#include <cstdint>
#include <string>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "runtime/data/common_event.h"
#include "runtime/data/save_stream.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/game_random.h"

namespace {

// Load passes a saved set count outside 0..kMaxSets, or a count read past the end of the stream,
// to CheckCount as -1, and returns what CheckCount returns.
constexpr int32_t kMaxSets = 9999;
constexpr int32_t kMaxCommons = 10000;
// Each common event's integer entry starts as a hundred zeros, and its string entry as five empty
// strings, before the save's values are read into it.
constexpr size_t kCommonInts = 100;
constexpr size_t kCommonStrings = 5;

// `list` sized to `n` entries, each `fill`: its old entries gone. False, the list as it was,
// when the memory cannot be had.
template <class T>
bool TrySizeTo(std::vector<T>& list, size_t n, const T& fill, size_t entryBytes) {
    // The bytes one entry costs: the element itself plus what its fill copy allocates. The
    // division test keeps n * each from overflowing size_t. For commonSelfInts each entry costs
    // sizeof(std::vector<int32_t>) + 400.
    const size_t each = sizeof(T) + entryBytes;
    // Built apart from `list`, so a failed TryGrow leaves the caller's list untouched.
    std::vector<T> sized;
    // alloc-ok: within the TryGrow on this line
    if (n > SIZE_MAX / each || !MxLib::TryGrow(n * each, [&] { sized.assign(n, fill); })) return false;
    list = std::move(sized);  // alloc-ok: the list moved in
    return true;
}

}  // namespace

// Writes the seed, map self variables, sets, strings, common integers and common strings, in the
// order Load reads them back. Every count is an int32 except the per-event and per-common counts,
// which are single bytes.
bool Game_VariableStore::Save() const {
    Game_SaveStream& s = SaveStream;
    s.WriteInt32(GameRandom(int32_t(GameRandomMode::Read)));
    s.WriteInt32(int32_t(mapSelfVariables.size()));
    for (const auto& map : mapSelfVariables) {
        s.WriteInt32(int32_t(map.size()));
        for (const auto& event : map) {
            // The count goes out as one byte, and the loop writes at most 0xFF values.
            s.NoteCount(event.size(), 0xFF);
            s.WriteByte(uint8_t(event.size()));
            for (size_t i = 0; i < event.size() && i < 0xFF; ++i) s.WriteInt32(event[i]);
        }
    }
    s.WriteInt32(int32_t(variableSets.size()));
    for (const auto& set : variableSets) {
        s.WriteInt32(int32_t(set.size()));
        for (const int32_t v : set) s.WriteInt32(v);
    }
    s.WriteInt32(int32_t(stringVariables.size()));
    for (const auto& text : stringVariables) s.WriteString(text);
    s.WriteInt32(int32_t(commonSelfInts.size()));
    for (const auto& entry : commonSelfInts) {
        s.NoteCount(entry.size(), 0xFF);
        s.WriteByte(uint8_t(entry.size()));
        for (size_t i = 0; i < entry.size() && i < 0xFF; ++i) s.WriteInt32(entry[i]);
    }
    s.WriteInt32(int32_t(commonSelfStrings.size()));
    for (const auto& entry : commonSelfStrings) {
        s.NoteCount(entry.size(), 0xFF);
        s.WriteByte(uint8_t(entry.size()));
        for (size_t i = 0; i < entry.size() && i < 0xFF; ++i) s.WriteString(entry[i]);
    }
    return true;
}

// Reads in Save's order. A failure returns at once, so whatever was read before it stays in the
// store.
bool Game_VariableStore::Load(bool restoreSeed) {
    Game_SaveStream& s = SaveStream;
    // The seed is read even when it is not restored, so the reads that follow stay aligned with
    // the stream.
    const int32_t seed = s.ReadInt32();
    if (s.overrun) return false;
    if (restoreSeed) GameRandom(int32_t(GameRandomMode::Set), uint32_t(seed));

    const int32_t maps = s.ReadInt32();
    // CheckCount's second argument is the fewest bytes each counted entry takes in the stream: 4
    // for an int32, 1 for a byte count, MinStringBytes for a string.
    if (!s.CheckCount(maps, 4)) return false;
    // What the save asks for and the memory cannot hold refuses the file; it stays as it is.
    if (!TrySizeTo(mapSelfVariables, size_t(maps), {}, 0)) return s.RefuseForMemory();
    for (auto& map : mapSelfVariables) {
        const int32_t events = s.ReadInt32();
        if (!s.CheckCount(events, 1)) return false;
        if (!TrySizeTo(map, size_t(events), {}, 0)) return s.RefuseForMemory();
        for (auto& event : map) {
            // A byte count, so an event holds 0 to 255 slots. The event is resized to exactly that
            // many and every slot is then overwritten.
            const int32_t slots = s.ReadByte();
            if (!s.CheckCount(slots, 4)) return false;
            if (!MxLib::TryResize(event, size_t(slots))) return s.RefuseForMemory();
            for (auto& v : event) v = s.ReadInt32();
        }
    }

    const int32_t sets = s.ReadInt32();
    if (s.overrun || sets < 0 || sets > kMaxSets) return s.CheckCount(-1, 0);
    if (!s.CheckCount(sets, 4)) return false;
    if (!MxLib::TryResize(variableSets, size_t(sets))) return s.RefuseForMemory();
    for (auto& set : variableSets) {
        const int32_t n = s.ReadInt32();
        if (!s.CheckCount(n, 4)) return false;
        // A set only grows, never shrinks. A set of 5000 values whose save holds 3000 reads 3000
        // values, zeroes the other 2000 and stays at 5000.
        if (set.size() < size_t(n) && !MxLib::TryResize(set, size_t(n))) return s.RefuseForMemory();
        s.ReadInt32s(set.data(), n);
        std::fill(set.begin() + n, set.end(), 0);
    }

    const int32_t strings = s.ReadInt32();
    if (!s.CheckCount(strings, s.MinStringBytes())) return false;
    // String variables follow the same rule: grown only when the save holds more, and the rest are
    // cleared below.
    if (stringVariables.size() < size_t(strings) && !MxLib::TryResize(stringVariables, size_t(strings)))
        return s.RefuseForMemory();
    for (int32_t i = 0; i < strings; ++i)
        if (!s.ReadString(stringVariables[size_t(i)])) return false;
    for (size_t i = size_t(strings); i < stringVariables.size(); ++i) stringVariables[i].clear();

    // The common lists are sized to the larger of the loaded common event count and the saved
    // count. With 300 loaded and 250 saved, entries 250 to 299 keep their hundred zeros and five
    // empty strings.
    const size_t loaded = size_t(EventHost.CommonEvents().Count());
    const int32_t commons = s.ReadInt32();
    if (s.overrun || commons < 0 || commons > kMaxCommons) return s.CheckCount(-1, 0);
    if (!s.CheckCount(commons, 1)) return false;
    // alloc-ok: the fill list of a hundred values
    if (!TrySizeTo(commonSelfInts, std::max(loaded, size_t(commons)), std::vector<int32_t>(kCommonInts, 0),
                   kCommonInts * sizeof(int32_t)))
        return s.RefuseForMemory();
    for (int32_t c = 0; c < commons; ++c) {
        auto& entry = commonSelfInts[size_t(c)];
        const int32_t n = s.ReadByte();
        if (!s.CheckCount(n, 4)) return false;
        // Unlike the fill, the saved entry is resized to exactly its saved count, so it may end up
        // shorter than a hundred values.
        if (!MxLib::TryResize(entry, size_t(n))) return s.RefuseForMemory();
        for (auto& v : entry) v = s.ReadInt32();
    }

    const int32_t commonStrings = s.ReadInt32();
    if (s.overrun || commonStrings < 0 || commonStrings > kMaxCommons) return s.CheckCount(-1, 0);
    if (!s.CheckCount(commonStrings, 1)) return false;
    // alloc-ok: the fill list of five strings
    if (!TrySizeTo(commonSelfStrings, std::max(loaded, size_t(commonStrings)), std::vector<std::string>(kCommonStrings),
                   kCommonStrings * sizeof(std::string)))
        return s.RefuseForMemory();
    for (int32_t c = 0; c < commonStrings; ++c) {
        auto& entry = commonSelfStrings[size_t(c)];
        const int32_t n = s.ReadByte();
        if (!s.CheckCount(n, s.MinStringBytes())) return false;
        if (!MxLib::TryResize(entry, size_t(n))) return s.RefuseForMemory();
        for (auto& text : entry)
            if (!s.ReadString(text)) return false;
    }
    return true;
}
