/*
 * Reads event records (move routes, command lines, pages and map events) from game data through
 * the data reader, and move routes both ways through the save stream. Each count read from the
 * bytes is first checked against the bytes left, using the smallest stored size of one entry,
 * before a list is sized. Lists of pages and map events grow through TryGrow, so memory that
 * cannot be had marks the reader damaged rather than ending the game. A page's start conditions
 * are tested by AreMet, which reads up to four variable comparisons.
 */
#include "runtime/data/event_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mxlib/core/container_growth.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/data/save_stream.h"

namespace {

// The smallest stored sizes, to refuse counts the bytes left cannot hold.
constexpr int32_t kMinEventMoveCommandBytes = 3;
constexpr int32_t kMinEventCommandBytes = 4;
// The smallest a stored page can be, used to refuse a map event's page count that the bytes left
// cannot hold.
constexpr int32_t kMinEventPageBytes = 1 + 4 + 5 + 4 + 1 + 4 + 32 + 6 + 4 + 4 + kMinEventCommandBytes + 4 + 1;

bool ReadEventOptionBytes(Game_DataReader& r, std::vector<uint8_t>& out) {
    const int32_t n = r.Int32();
    if (!r.CheckCount(n, 1) || !r.Resize(out, size_t(n))) return false;
    // CheckCount with one byte per entry has confirmed that n bytes remain, so the copy stays
    // inside the buffer.
    std::copy_n(r.buffer.begin() + r.position, n, out.begin());
    r.position += n;
    return true;
}

// A page comes with a command line of one argument and three option bytes.
constexpr size_t kDefaultPageBytes = sizeof(Game_EventPage) + sizeof(Game_EventCommand) + sizeof(int32_t) + 3;

template <class Record>
bool ResizeWithDefaults(Game_DataReader& r, std::vector<Record>& list, size_t n, size_t each) {
    // A product that would pass SIZE_MAX is clamped to it, so TryGrow refuses rather than asking
    // for a wrapped small size.
    const size_t bytes = n > SIZE_MAX / each ? SIZE_MAX : n * each;
    return MxLib::TryGrow(bytes, [&] { list.resize(n); }) || r.Fail();  // alloc-ok: within the TryGrow
}

}  // namespace

bool ResizeEventRecords(Game_DataReader& r, std::vector<Game_EventPage>& pages, size_t n) {
    return ResizeWithDefaults(r, pages, n, kDefaultPageBytes);
}

bool ResizeEventRecords(Game_DataReader& r, std::vector<Game_MapEventData>& events, size_t n) {
    return ResizeWithDefaults(r, events, n, sizeof(Game_MapEventData) + kDefaultPageBytes);
}

bool Game_MoveCommand::Read(Game_DataReader& r) {
    // The argument count is a single byte, so at most 255 arguments are read.
    code = r.Byte();
    const int32_t argc = r.Byte();
    if (!r.CheckCount(argc, 4) || !r.Resize(intArgs, size_t(argc))) return false;
    for (auto& v : intArgs) v = r.Int32();
    // alloc-ok: at most 255 bytes
    text = r.ShortString();
    return !r.damaged;
}

bool Game_MoveRoute::Read(Game_DataReader& r) {
    option1 = r.Byte();
    speed = r.Byte();
    option3 = r.Byte();
    option0 = r.Byte();
    flags = r.Byte();
    option5 = r.Byte();
    const int32_t count = r.Int32();
    // A count over the limit damages the reader, while a count merely too big for the bytes left
    // returns false through CheckCount.
    if (count > kMaxCommands) return r.Fail();
    if (!r.CheckCount(count, kMinEventMoveCommandBytes)) return false;
    commands.clear();
    if (!r.Resize(commands, size_t(count))) return false;
    for (auto& c : commands)
        if (!c.Read(r)) return false;
    return true;
}

bool Game_MoveCommand::Read(Game_SaveStream& s) {
    code = s.ReadByte();
    const uint8_t argc = s.ReadByte();
    // The arguments are checked to fit the bytes left before the list grows: 10 arguments need 40
    // bytes.
    if (s.overrun || int64_t(argc) * 4 > int64_t(s.size) - s.position) {
        s.overrun = 1;
        return false;
    }
    // alloc-ok: at most 255 arguments
    intArgs.resize(argc);
    for (auto& v : intArgs) v = s.ReadInt32();
    const uint8_t length = s.ReadByte();
    // A length byte is at most 255, so the field always fits this buffer.
    char bytes[255];
    if (!s.ReadField(bytes, length)) return false;
    // The text ends at its first zero byte: Save writes "ab" with length 3 and a zero after it,
    // and reading that back finds the zero at 2 and yields "ab".
    const void* zero = std::memchr(bytes, 0, length);
    // alloc-ok: at most 255 bytes
    text.assign(bytes, zero ? size_t(static_cast<const char*>(zero) - bytes) : size_t(length));
    return true;
}

void Game_MoveCommand::Save(Game_SaveStream& s) const {
    const size_t argc = intArgs.size() < 255 ? intArgs.size() : 255;
    // The text is cut at 254 bytes so that its length plus the closing zero still fits one byte.
    const size_t length = text.size() < 254 ? text.size() : 254;
    s.WriteByte(code);
    s.WriteByte(uint8_t(argc));
    for (size_t i = 0; i < argc; ++i) s.WriteInt32(intArgs[i]);
    s.WriteByte(uint8_t(length + 1));
    s.WriteField(text.data(), int32_t(length));
    s.WriteByte(0);
}

bool Game_MoveRoute::Read(Game_SaveStream& s) {
    option1 = s.ReadByte();
    speed = s.ReadByte();
    option3 = s.ReadByte();
    option0 = s.ReadByte();
    flags = s.ReadByte();
    option5 = s.ReadByte();
    const int32_t count = s.ReadInt32();
    if (s.overrun || count < 0 || count > kMaxCommands) return false;
    // A count the bytes left cannot hold would pass the end.
    if (int64_t(count) * kMinEventMoveCommandBytes > int64_t(s.size) - s.position) {
        s.overrun = 1;
        return false;
    }
    commands.clear();
    // Memory that cannot be had refuses the save instead of marking it overrun.
    if (!MxLib::TryResize(commands, size_t(count))) return s.RefuseForMemory();
    for (auto& c : commands)
        if (!c.Read(s)) return false;
    return true;
}

void Game_MoveRoute::Save(Game_SaveStream& s) const {
    s.WriteByte(option1);
    s.WriteByte(speed);
    s.WriteByte(option3);
    s.WriteByte(option0);
    s.WriteByte(flags);
    s.WriteByte(option5);
    s.WriteInt32(int32_t(commands.size()));
    for (const auto& c : commands) c.Save(s);
}

bool Game_EventCommand::Read(Game_DataReader& r) {
    // The count is a signed byte, so a stored value of 128 or more reads as negative and fails.
    const int32_t argc = r.SignedByte();
    if (argc < 0 || !r.CheckCount(argc, 4) || !r.Resize(intArgs, size_t(argc))) return r.Fail();
    for (auto& v : intArgs) v = r.Int32();
    // alloc-ok: one argument
    if (intArgs.empty()) intArgs.push_back(0);
    indent = r.SignedByte();
    const int32_t strc = r.SignedByte();
    if (strc < 0 || !r.CheckCount(strc, 5) || !r.Resize(stringArgs, size_t(strc))) return r.Fail();
    for (auto& s : stringArgs) s = r.String();
    routes.clear();
    // A flag byte of 1 or more brings one stored route; only that one is read.
    if (r.SignedByte() >= 1 && (!r.Resize(routes, 1) || !routes.back().Read(r))) return r.Fail();
    return !r.damaged;
}

bool ReadEventCommandList(Game_DataReader& r, int32_t count, std::vector<Game_EventCommand>& commands) {
    if (count < 1 || !r.CheckCount(count, kMinEventCommandBytes)) return r.Fail();
    commands.clear();
    if (!r.Resize(commands, size_t(count))) return false;
    for (auto& c : commands)
        if (!c.Read(r)) return false;
    // A first argument of -1 marks the end of the list.
    commands.back().intArgs[0] = -1;
    return true;
}

void Game_EventPage::AddEmptyCommand() {
    // The new command goes at the command count, clamped to the list's size; a negative count puts
    // it first.
    const size_t at = commandCount < 0 ? 0 : std::min(size_t(commandCount), commands.size());
    // alloc-ok: one command
    commands.insert(commands.begin() + std::ptrdiff_t(at), Game_EventCommand());
}

bool Game_EventPage::Read(Game_DataReader& r) {
    r.Byte();
    graphicNumber = r.Int32();
    // alloc-ok: a text of at most 512 bytes
    graphicFile = r.String(512);
    direction = r.Byte();
    pattern = r.Byte();
    opacity = r.Byte();
    drawMode = r.Byte();
    conditions.startKind = r.Byte();
    r.Block(conditions.slotFlags, 4);
    for (auto& v : conditions.variables) v = r.Int32();
    for (auto& v : conditions.values) v = r.Int32();
    // A reader already damaged by the fields above stops here before the route is read.
    if (r.damaged || !route.Read(r)) return r.Fail();
    commandCount = r.Int32();
    if (!ReadEventCommandList(r, commandCount, commands)) return false;
    if (!ReadEventOptionBytes(r, options)) return false;
    r.Byte();
    return !r.damaged;
}

bool Game_MapEventData::Read(Game_DataReader& r) {
    r.Byte();
    r.Int32();
    id = r.Int32();
    // alloc-ok: a text of at most 512 bytes
    name = r.String(512);
    x = r.Int32();
    y = r.Int32();
    pageCount = r.Int32();
    if (!ReadEventOptionBytes(r, options)) return false;
    // At least one page is made even for a page count of 0, and the loop below then reads none
    // into it.
    if (!r.CheckCount(pageCount, kMinEventPageBytes) || !ResizeEventRecords(r, pages, size_t(std::max(pageCount, 1))))
        return false;
    for (int32_t i = 0; i < pageCount; ++i)
        if (!pages[size_t(i)].Read(r)) return false;
    r.Byte();
    return !r.damaged;
}

namespace {
// base + id x 10 + slot, wrapping like the 32-bit original for any id.
int32_t EventSlotCode(uint32_t base, int32_t eventId, int32_t code) {
    // Unsigned arithmetic wraps rather than overflowing, and only the last digit of the code is
    // kept: base 1000000, id 3 and code 1100005 give 1000035.
    return int32_t(base + uint32_t(eventId) * 10u + uint32_t(code % 10));
}
}  // namespace

bool Game_PageConditions::AreMet(int32_t eventId) const {
    for (int slot = 0; slot < 4; ++slot) {
        const uint8_t f = slotFlags[slot];
        // The first slot without bit 0 ends the test as met, so any later slots are not checked;
        // the default flags 0x20 leave a page always met.
        if (!(f & 1)) return true;
        int32_t left = variables[slot];
        if (left >= 1000000 && left <= 1199999)
            left = EventSlotCode(1000000, eventId, left);
        else if (left >= 9190000 && left <= 9199999)
            left = EventSlotCode(9100000, eventId, left);
        int32_t right = values[slot];
        if (right >= 1100000 && right <= 1199999)
            right = EventSlotCode(1000000, eventId, right);
        else if (right >= 9190000 && right <= 9199999)
            right = EventSlotCode(9100000, eventId, right);
        const int32_t a = ReadIntVariable(left, nullptr);
        const int32_t b = ReadIntVariable(right, nullptr);
        bool holds = false;
        // The high four bits choose the comparison: flags 0x21 test equality.
        switch (f >> 4) {
            case 0: holds = a > b; break;
            case 1: holds = a >= b; break;
            case 2: holds = a == b; break;
            case 3: holds = a <= b; break;
            case 4: holds = a < b; break;
            case 5: holds = a != b; break;
            // The value is masked with the remapped right side but compared with the slot's stored
            // value.
            case 6: holds = (a & b) == values[slot]; break;
            default: holds = false;
        }
        if (!holds) return false;
    }
    return true;
}
