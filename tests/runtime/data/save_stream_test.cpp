/*
 * Exercises Game_SaveStream, which writes a save in two passes (a counting pass that only advances
 * position, then a writing pass into a buffer of that size) and reads it back with bounds checks
 * that set overrun instead of running past the data. The tests pin the little-endian byte layout
 * and the string encoding, where the length counts the terminating zero. They also check that
 * counts near INT32_MAX are refused rather than wrapped, and how the data version and the UTF-8
 * flag change string reads. The last tests cover Game_MoveRoute::Save and Read: a full round trip,
 * and truncated or damaged input.
 */
#include "runtime/data/save_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/catalogue/language_slots.h"
#include "runtime/data/event_data.h"
#include "support/container_growth_limited.h"

namespace {

// Runs the counting pass and then the writing pass into a buffer of exactly the counted
// size, as the save file code does.
template <class Writer>
std::vector<uint8_t> WriteTwoPasses(Writer write) {
    Game_SaveStream s;
    s.BeginWrite(nullptr, true);
    write(s);
    // The counted position becomes the buffer size, so any difference between the two passes shows
    // up in the check below.
    std::vector<uint8_t> bytes(size_t(s.position));
    s.BeginWrite(bytes.data(), false);
    write(s);
    EXPECT_EQ(size_t(s.position), bytes.size()) << "both passes advance alike";
    return bytes;
}

// Defaults to data version 142 with UTF-8 texts, the newest form these tests use.
Game_SaveStream ReaderOver(std::vector<uint8_t>& bytes, int16_t version = 142, bool utf8 = true) {
    Game_SaveStream s;
    s.BeginRead(bytes.data(), int32_t(bytes.size()), version, utf8);
    return s;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

}  // namespace

TEST(SaveStream, FieldsAreLittleEndianAndStringsCarryTheirZero) {
    const auto bytes = WriteTwoPasses([](Game_SaveStream& s) {
        s.WriteByte(0xAB);
        s.WriteInt16(-2);
        s.WriteInt32(0x01020304);
        s.WriteString("hi");
        s.WriteString("");
    });
    // Traced: 0xAB; -2 as FE FF; 0x01020304 as 04 03 02 01; "hi" as a 4-byte length 3 (two letters
    // plus the zero), then h i 0; "" as length 1, then only the zero. That is 19 bytes in all.
    EXPECT_EQ(bytes, Bytes({0xAB, 0xFE, 0xFF, 4, 3, 2, 1, 3, 0, 0, 0, 'h', 'i', 0, 1, 0, 0, 0, 0}));
}

TEST(SaveStream, CountingPassStoresNothing) {
    uint8_t guard[4] = {7, 7, 7, 7};
    Game_SaveStream s;
    s.BeginWrite(guard, true);
    s.WriteInt32(-1);
    s.WriteString("abc");
    // 4 bytes for the int32, plus a 4-byte length and 4 bytes for "abc" and its zero, gives 12,
    // while the guard bytes stay untouched.
    EXPECT_EQ(s.position, 12);
    EXPECT_EQ(s.lastWidth, 4);
    EXPECT_EQ(guard[0], 7);
    EXPECT_EQ(guard[3], 7);
}

// A save whose bytes would pass what a 32-bit position addresses (a database grown by a game's
// data number) is refused by its count, never counted round into a small buffer that the
// writing pass then runs past. Counted from near the limit, as a save of that size would be.
TEST(SaveStream, ACountPastTheLargestPositionIsRefusedNotWrapped) {
    // A 40-byte text: WriteField needs 40 bytes, so from INT32_MAX-40 it ends exactly at
    // INT32_MAX, and from INT32_MAX-39 it would pass it by one. An int32 from INT32_MAX-4 fits
    // exactly; from INT32_MAX-3 it does not.
    const std::string text(40, 't');
    struct Case {
        const char* what;
        int32_t start;
        void (*write)(Game_SaveStream&, const std::string&);
        bool refused;
    } cases[] = {
        {"an int32 across the limit", INT32_MAX - 3, [](Game_SaveStream& s, const std::string&) { s.WriteInt32(1); },
         true},
        {"an int32 to the limit", INT32_MAX - 4, [](Game_SaveStream& s, const std::string&) { s.WriteInt32(1); },
         false},
        {"a string's bytes across the limit", INT32_MAX - 30,
         [](Game_SaveStream& s, const std::string& t) { s.WriteString(t); }, true},
        {"a short string's bytes across the limit", INT32_MAX - 30,
         [](Game_SaveStream& s, const std::string& t) { s.WriteShortString(t); }, true},
        {"raw bytes across the limit", INT32_MAX - 39,
         [](Game_SaveStream& s, const std::string& t) { s.WriteField(t.data(), t.size()); }, true},
        {"raw bytes to the limit", INT32_MAX - 40,
         [](Game_SaveStream& s, const std::string& t) { s.WriteField(t.data(), t.size()); }, false},
    };
    for (const Case& c : cases) {
        Game_SaveStream s;
        s.BeginWrite(nullptr, true);
        s.position = c.start;
        c.write(s, text);
        EXPECT_EQ(s.valueTooLong != 0, c.refused) << c.what;
        // The position stays at or above the start whether the field was taken or refused, so it
        // cannot wrap to a negative or small size.
        EXPECT_GE(s.position, c.start) << c.what << ": the count never wraps";
        if (!c.refused) {
            EXPECT_EQ(s.position, INT32_MAX) << c.what;
        }
        // What follows a refused field never takes the count round either.
        s.WriteInt32(2);
        EXPECT_GE(s.position, c.start) << c.what;
        // valueTooLong stays set after a later write, so one refusal marks the whole count.
        EXPECT_NE(s.valueTooLong, 0) << c.what;
    }
}

TEST(SaveStream, ReadsPastTheEndSetOverrunAndYieldZero) {
    auto bytes = Bytes({1, 2, 3, 4, 5});
    Game_SaveStream s = ReaderOver(bytes);
    EXPECT_EQ(s.ReadInt32(), 0x04030201);
    // Only one byte is left, so the int16 read yields 0 and leaves the position at 4 without
    // consuming the partial byte.
    EXPECT_EQ(s.ReadInt16(), 0) << "one byte left";
    EXPECT_EQ(s.overrun, 1);
    EXPECT_EQ(s.ReadByte(), 0) << "an overrun stream stays stopped";
    EXPECT_EQ(s.position, 4);
}

TEST(SaveStream, StringLengthWidthFollowsTheDataVersion) {
    struct Case {
        std::vector<uint8_t> bytes;
        int16_t version;
        bool ok;
        std::string text;
        int32_t position;
    };
    // Versions from 111 on read a 4-byte length; version 110 and below read a 2-byte one. The
    // length includes the zero, and the stream advances by the full length even when the text ends
    // earlier.
    std::vector<Case> cases = {
        {Bytes({3, 0, 0, 0, 'a', 'b', 0}), 111, true, "ab", 7},
        {Bytes({3, 0, 'a', 'b', 0}), 110, true, "ab", 5},
        {Bytes({4, 0, 0, 0, 'a', 0, 'c', 0}), 142, true, "a", 8},  // ends at the first zero
        {Bytes({3, 0, 0, 0, 'a', 'b'}), 142, false, "", 4},        // bytes missing
        {Bytes({0, 0, 0, 0, 'a'}), 142, false, "", 4},             // no room for the zero
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 142, false, "", 4},      // negative
        {Bytes({0xFF, 0x7F, 'a'}), 100, false, "", 2},
    };
    for (auto& c : cases) {
        Game_SaveStream s = ReaderOver(c.bytes, c.version);
        std::string text = "old";
        // Starts from "old" to show that a failed read leaves the text empty rather than
        // unchanged.
        EXPECT_EQ(s.ReadString(text), c.ok) << c.version << " " << c.text;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(s.overrun, c.ok ? 0 : 1);
        EXPECT_EQ(s.position, c.position);
    }
}

TEST(SaveStream, CodePageTextsBecomeUtf8AndOldEscapesAreUpgraded) {
    const int32_t keptSlot = DataLanguageSlot;
    // Conversion from the code page follows DataLanguageSlot, which is set here and put back at
    // the end.
    DataLanguageSlot = 1;
    const std::string nihon = "\x93\xFA\x96\x7B";  // cp932 (Python's codec)
    auto withSpan = Bytes({6, 0, 0, 0, 0x93, 0xFA, 0x01, 0x1F, 'x', 0});
    // Version 124 without UTF-8: the bytes are converted from the code page, and code 0x1F after
    // 0x01 is rewritten to 0x02 0x01.
    Game_SaveStream oldCodePage = ReaderOver(withSpan, 124, false);
    std::string text;
    ASSERT_TRUE(oldCodePage.ReadString(text));
    EXPECT_EQ(text, "日\x01\x02\x01x") << "old code 31 is the backslash span";

    Game_SaveStream current = ReaderOver(withSpan, 125, false);
    ASSERT_TRUE(current.ReadString(text));
    EXPECT_EQ(text, "日\x01\x1Fx") << "current spans are never upgraded";

    auto utf8 = Bytes({5, 0, 0, 0, 0x93, 0xFA, 0x96, 0x7B, 0});
    Game_SaveStream asUtf8 = ReaderOver(utf8, 142, true);
    ASSERT_TRUE(asUtf8.ReadString(text));
    EXPECT_EQ(text, nihon) << "UTF-8 saves are taken unchanged";
    DataLanguageSlot = keptSlot;
}

TEST(SaveStream, TextsTheMemoryCannotHoldRefuseTheFile) {
    const int32_t keptSlot = DataLanguageSlot;
    DataLanguageSlot = 1;
    struct Case {
        const char* what;
        int16_t version;
        bool utf8;
        size_t limit;
    };
    // 1000 bytes of text: held, and then converted from the code page (up to four bytes a byte)
    // or upgraded from old escape codes (up to twice).
    std::vector<uint8_t> bytes{0xE8, 0x03, 0, 0};
    bytes.insert(bytes.end(), 999, 0xB1);
    bytes.push_back(0);
    for (const Case& c :
         {Case{"held", 142, true, 900}, Case{"converted", 142, false, 3000}, Case{"upgraded", 124, true, 1500}}) {
        SCOPED_TRACE(c.what);
        Game_SaveStream s = ReaderOver(bytes, c.version, c.utf8);
        std::string text;
        // The unlimited read succeeds first, so the failure below comes from the limit alone.
        EXPECT_TRUE(s.ReadString(text));
        // A fresh reader is needed because the first read already advanced the stream.
        s = ReaderOver(bytes, c.version, c.utf8);
        TestSupport::ContainerGrowthLimited limited(c.limit);
        EXPECT_FALSE(s.ReadString(text));
        EXPECT_EQ(s.overrun, 1);
        // A refused text sets both overrun and refused.
        EXPECT_EQ(s.refused, 1);
    }
    DataLanguageSlot = keptSlot;
}

TEST(SaveStream, MoveRoutesRoundTripAndCutWhatTheFormCannotHold) {
    Game_MoveRoute route;
    route.option0 = 1;
    route.option1 = 2;
    route.speed = 6;
    route.option3 = 4;
    route.flags = 0xC5;
    route.option5 = 9;
    Game_MoveCommand walk;
    walk.code = 12;
    walk.intArgs = {-1, 1100003, 7};
    Game_MoveCommand text254;
    text254.code = 40;
    // 254 bytes is the longest text the form keeps. The 255-byte text below is cut to 254 on
    // reading back.
    text254.text = std::string(254, 'a');
    Game_MoveCommand text255;
    text255.text = std::string(255, 'b');
    route.commands = {walk, text254, text255, Game_MoveCommand()};

    auto bytes = WriteTwoPasses([&](Game_SaveStream& s) { route.Save(s); });
    // Save puts option1, speed, option3, option0, flags and option5 first, in that order, then the
    // 4-byte command count.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), Bytes({2, 6, 4, 1, 0xC5, 9, 4, 0, 0, 0}))
        << "option bytes in data-file order, then the count";
    Game_SaveStream s = ReaderOver(bytes);
    Game_MoveRoute back;
    ASSERT_TRUE(back.Read(s));
    EXPECT_EQ(s.position, int32_t(bytes.size()));
    EXPECT_EQ(back.option0, 1);
    EXPECT_EQ(back.flags, 0xC5);
    EXPECT_EQ(back.option5, 9);
    ASSERT_EQ(back.commands.size(), 4u);
    EXPECT_EQ(back.commands[0].intArgs, walk.intArgs);
    EXPECT_EQ(back.commands[0].code, 12);
    EXPECT_EQ(back.commands[1].text, text254.text) << "254 bytes survive";
    EXPECT_EQ(back.commands[2].text, std::string(254, 'b')) << "255 bytes are cut to what fits";
    EXPECT_TRUE(back.commands[3].intArgs.empty());
}

TEST(SaveStream, DamagedMoveRoutesAreRefusedInsideTheirBytes) {
    Game_MoveRoute route;
    Game_MoveCommand c;
    c.code = 3;
    c.intArgs = {1, 2};
    c.text = "abc";
    route.commands = {c, c};
    const auto whole = WriteTwoPasses([&](Game_SaveStream& s) { route.Save(s); });
    // Every cut of the data fails with the overrun flag, never reading past the cut.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // Every proper prefix of a valid route, including the empty one, must fail.
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        Game_SaveStream s = ReaderOver(part);
        Game_MoveRoute back;
        EXPECT_FALSE(back.Read(s)) << cut;
        EXPECT_EQ(s.overrun, 1) << cut;
        EXPECT_LE(s.position, int32_t(cut));
    }
    struct CountCase {
        int32_t count;
        uint8_t overrun;
    };
    for (const CountCase& cc : {CountCase{65537, 0}, CountCase{-1, 0}, CountCase{1000, 1}}) {
        // Six option bytes, then a 4-byte count, then 12 zero bytes. For example, 65537 is stored
        // as 01 00 01 00.
        auto bytes = Bytes({0, 0, 0, 0, 0, 0});
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(cc.count) >> (8 * i)));
        bytes.resize(bytes.size() + 12);
        Game_SaveStream s = ReaderOver(bytes);
        Game_MoveRoute back;
        EXPECT_FALSE(back.Read(s)) << cc.count;
        // Counts 65537 and -1 are refused without setting overrun. Count 1000 gets as far as
        // reading commands and runs out of bytes. In every case no commands are kept.
        EXPECT_EQ(s.overrun, cc.overrun) << cc.count;
        EXPECT_TRUE(back.commands.empty());
    }
}
