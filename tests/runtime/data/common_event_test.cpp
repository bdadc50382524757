/*
 * Writes CommonEvent.dat and .common insert files with the test writers, then checks what
 * LoadCommonEventFile and LoadCommonEventInsert keep. It covers the three header forms, short
 * records and odd section markers, version and trailer pairs, damage, truncation and checksum
 * failure. Each load replaces the global LoadedCommonEvents, and later checks read that list, so
 * the order of loads inside a test matters. The last test installs a reader backed by a local map
 * and drives Game_CommonEvent::IsConditionMet through a table of flags, variables and values.
 */
#include <gtest/gtest.h>

#include <map>

#include "runtime/data/common_event.h"
#include "runtime/data/data_test_folder.h"
#include "support/common_event_writer.h"

namespace {

using TestSupport::CommonEventRecipe;
using TestSupport::DataForm;

class CommonEventTest : public DataTestSupport::DataFolderTest {
protected:
    // The version and trailer bytes go into the file as given, 0x90 for both by default; the load
    // path is relative to Data.
    int Load(const std::vector<CommonEventRecipe>& events, const TestSupport::DataWrap& wrap = {}, uint8_t version = 0x90,
             uint8_t trailer = 0x90) {
        Put("Data/BasicData/CommonEvent.dat", TestSupport::BuildCommonEventFile(events, wrap, version, trailer));
        return LoadCommonEventFile(nullptr, "BasicData/CommonEvent.dat");
    }
    // Fills every section of a record so that a full load can be compared field by field; the test
    // sets id 99 so that a loaded id can only have come from the index.
    static CommonEventRecipe Full(const std::string& name) {
        CommonEventRecipe e;
        e.id = 99;  // replaced by the index
        e.name = name;
        e.startFlags = 0x12;
        e.conditionVariable = 2000005;
        e.conditionValue = 3;
        TestSupport::CommandRecipe text;
        text.ints = {101};
        text.strings = {"hi " + name};
        TestSupport::CommandRecipe end;
        end.ints = {7, 7};
        e.commands = {text, end};
        e.markBytes = {1, 2};
        e.note = "note";
        e.textsA = std::vector<std::string>(12, "a");
        e.bytesB = {5, 6, 7};
        e.textListsC = {{"x", "y"}};
        e.numberListsD = std::vector<std::vector<int32_t>>(11, {4});
        e.numbersE = {1, 2, 3, 4, 5, 6};
        e.numberF = 77;
        e.slotTexts[99] = "slot99";
        e.textG = "g";
        e.returnSlotText = "ret";
        e.returnSlot = 4;
        return e;
    }
};

TEST_F(CommonEventTest, ReadsFullRecordsInEveryForm) {
    for (DataForm form : {DataForm::Plain, DataForm::Protected, DataForm::Scrambled}) {
        TestSupport::DataWrap wrap;
        wrap.form = form;
        wrap.seeds = {1, 2, 3};
        wrap.keyBlock = {9};
        ASSERT_EQ(Load({Full("A"), Full("B")}, wrap), 1) << int(form);
        ASSERT_EQ(LoadedCommonEvents.Count(), 2);
        const Game_CommonEvent& e = LoadedCommonEvents.events[1];
        EXPECT_EQ(e.id, 1);
        EXPECT_EQ(e.name, "B");
        EXPECT_EQ(e.startFlags, 0x12);
        EXPECT_EQ(e.conditionVariable, 2000005);
        ASSERT_EQ(e.commands.size(), 2u);
        EXPECT_EQ(e.commands[0].stringArgs[0], "hi B");
        // The recipe wrote {7, 7}; the loader replaces the first argument of the last line with
        // -1.
        EXPECT_EQ(e.commands[1].intArgs, (std::vector<int32_t>{-1, 7})) << "the forced end line";
        EXPECT_EQ(e.markBytes, (std::vector<uint8_t>{1, 2}));
        EXPECT_EQ(e.note, "note");
        EXPECT_EQ(e.textsA.size(), 12u);
        EXPECT_EQ(e.bytesB, (std::vector<uint8_t>{5, 6, 7})) << "exactly the stored count";
        // Only one list was written, yet ten are kept: the list is padded to ten, while textsA
        // keeps all twelve that were stored.
        EXPECT_EQ(e.textListsC.size(), 10u);
        EXPECT_EQ(e.textListsC[0], (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(e.numberListsD.size(), 11u);
        EXPECT_EQ(e.numbersE.size(), 6u);
        EXPECT_EQ(e.numberF, 77);
        EXPECT_EQ(e.slotTexts[99], "slot99");
        EXPECT_EQ(e.textG, "g");
        EXPECT_EQ(e.returnSlotText, "ret");
        EXPECT_EQ(e.returnSlot, 4);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CommonEventTest, ShortRecordsAndMarkers) {
    // Records that end early keep the defaults of the sections they lack; load still returns 1
    // even though boxes are shown.
    CommonEventRecipe first = Full("first");
    first.sections = 0;
    first.markBytes.clear();  // K = 0: no note, the marker follows at once
    CommonEventRecipe two = Full("two");
    two.sections = 2;  // ends at M3
    CommonEventRecipe oddM1 = Full("oddM1");
    oddM1.markers[0] = 0x77;  // a box, then read on as 0x8F
    CommonEventRecipe oddM2 = Full("oddM2");
    oddM2.sections = 1;
    oddM2.lastMarker = 0x55;  // a box, and the record ends
    CommonEventRecipe oddM5 = Full("oddM5");
    oddM5.markers[4] = 0;  // M5 ends whatever it is
    ASSERT_EQ(Load({first, two, oddM1, oddM2, oddM5}), 1);
    const auto& list = LoadedCommonEvents.events;
    // With sections = 0 the first record keeps the defaults: 11 texts, 10 bytes, return slot -1
    // and an empty note.
    EXPECT_EQ(list[0].textsA.size(), 11u);
    EXPECT_EQ(list[0].bytesB.size(), 10u);
    EXPECT_EQ(list[0].returnSlot, -1);
    EXPECT_EQ(list[0].note, "");
    EXPECT_EQ(list[1].slotTexts[99], "slot99");
    // Two sections reach the slot texts but not textG.
    EXPECT_EQ(list[1].textG, "");
    EXPECT_EQ(list[2].returnSlot, 4);
    // Ending at its first section, oddM2 keeps numbersE but not numberF.
    EXPECT_EQ(list[3].numbersE.size(), 6u);
    EXPECT_EQ(list[3].numberF, 0);
    EXPECT_EQ(list[4].returnSlot, 4);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[0].title, "読み込み失敗");
    // Boxes after which the load goes on: the error log does not keep them.
    EXPECT_EQ(Get("Game_ErrorLog.txt").find("読み込み失敗"), std::string::npos) << Get("Game_ErrorLog.txt");
}

TEST_F(CommonEventTest, FailuresAndDamage) {
    EXPECT_EQ(LoadCommonEventFile(nullptr, "BasicData/None.dat"), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "コモンイベントデータの読み込みに失敗しました");
    // Wrong version and trailer: 0 without a word.
    EXPECT_EQ(Load({Full("a")}, {}, 0x91), 0);
    EXPECT_EQ(Load({Full("a")}, {}, 0xC9, 0xC9), 0);
    EXPECT_EQ(Boxes().size(), 1u);
    // 0xC9 loads when paired with a 0x8F trailer, and 0x91 or the 0xC9/0xC9 pair returns 0 without
    // a box, so a version byte loads only alongside the trailer the test expects.
    EXPECT_EQ(Load({Full("a")}, {}, 0xC9, 0x8F), 1);

    const std::string damaged = "コモンイベントファイル \"Data/BasicData/CommonEvent.dat\"が破損しています。";
    CommonEventRecipe zeroMarker = Full("z");
    zeroMarker.startMarker = 0;
    CommonEventRecipe noLines = Full("n");
    noLines.commands.clear();
    CommonEventRecipe m2zero = Full("m");
    m2zero.markers[1] = 0;
    // Each bad record sits between two good ones: the load returns 0 with one system-modal box,
    // and records read before the damage stay in the list.
    for (const auto& bad : {zeroMarker, noLines, m2zero}) {
        const size_t before = Boxes().size();
        EXPECT_EQ(Load({Full("ok"), bad, Full("after")}), 0) << bad.name;
        ASSERT_EQ(Boxes().size(), before + 1);
        EXPECT_EQ(Boxes().back().text, damaged);
        EXPECT_EQ(Boxes().back().title, "Error");
        EXPECT_EQ(Boxes().back().kind, Platform::MessageBoxKind::PlainSystemModal);
        EXPECT_EQ(LoadedCommonEvents.events[0].name, "ok") << "what was read stays";
    }
    // Every truncation is refused inside the buffer.
    const auto whole = TestSupport::BuildCommonEventFile({Full("a"), Full("b")});
    // Cuts the file every 7 bytes from byte 10 up to one byte before its end; each shorter file
    // must return 0.
    for (size_t cut = 10; cut + 1 < whole.size(); cut += 7) {
        Put("Data/BasicData/CommonEvent.dat", TestSupport::DataBytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        EXPECT_EQ(LoadCommonEventFile(nullptr, "BasicData/CommonEvent.dat"), 0) << cut;
    }
    // An empty list holds one record with id 0.
    EXPECT_EQ(Load({}), 1);
    EXPECT_EQ(LoadedCommonEvents.Count(), 1);
    // A wrong checksum moves the file away and ends.
    TestSupport::DataWrap wrap;
    wrap.form = DataForm::Scrambled;
    wrap.seeds = {4, 5, 6};
    auto bytes = TestSupport::BuildCommonEventFile({Full("a")}, wrap);
    // Flips one bit of a scrambled file: the checksum fails, exit code 1 is recorded and the file
    // is renamed with ".broken".
    bytes[2] ^= 0x10;
    Put("Data/BasicData/CommonEvent.dat", bytes);
    EXPECT_EQ(LoadCommonEventFile(nullptr, "BasicData/CommonEvent.dat"), 0);
    EXPECT_EQ(DataTestSupport::FatalExits(), std::vector<int>{1});
    EXPECT_TRUE(Exists("Data/BasicData/CommonEvent.dat.broken"));
}

// A file that ends where its version byte or its trailer byte should stand is cut short: the
// damage box, as for every other cut, in each header form.
TEST_F(CommonEventTest, AFileEndingBeforeItsVersionOrTrailerIsDamaged) {
    const std::string damaged = "コモンイベントファイル \"Data/BasicData/CommonEvent.dat\"が破損しています。";
    struct Cut {
        const char* what;
        DataForm form;
        bool keepAllButTrailer;  // else: the header and the protected block alone
    } cuts[] = {
        {"plain, header only", DataForm::Plain, false},
        {"scrambled, header only", DataForm::Scrambled, false},
        {"protected, header and its block only", DataForm::Protected, false},
        {"plain, no trailer", DataForm::Plain, true},
        {"scrambled, no trailer", DataForm::Scrambled, true},
        {"protected, no trailer", DataForm::Protected, true},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        TestSupport::DataWrap wrap;
        wrap.form = c.form;
        wrap.seeds = {1, 2, 3};
        wrap.keyBlock = {9, 8};
        const auto whole = TestSupport::BuildCommonEventFile({Full("a")}, wrap);
        // A plain or scrambled cut keeps the 10-byte header; a protected cut also keeps 5 + 4 + 2
        // bytes, 21 in all, where the 2 matches the two bytes of keyBlock {9, 8}.
        const size_t before = c.form == DataForm::Protected ? 10 + 5 + 4 + 2 : 10;
        const size_t keep = c.keepAllButTrailer ? whole.size() - 1 : before;
        Put("Data/BasicData/CommonEvent.dat", TestSupport::DataBytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
        const size_t boxes = Boxes().size();
        EXPECT_EQ(LoadCommonEventFile(nullptr, "BasicData/CommonEvent.dat"), 0);
        ASSERT_EQ(Boxes().size(), boxes + 1);
        EXPECT_EQ(Boxes().back().text, damaged);
        EXPECT_EQ(Boxes().back().title, "Error");
        EXPECT_TRUE(DataTestSupport::FatalExits().empty());
    }
}

// Insert files write records from a start index; a damaged insert must leave the list untouched.
TEST_F(CommonEventTest, CommonFilesInsertAndRefuseDamageWhole) {
    std::vector<CommonEventRecipe> twenty(20, Full("base"));
    ASSERT_EQ(Load(twenty), 1);
    Put("three.common", TestSupport::BuildCommonInsertFile({Full("x"), Full("y"), Full("z")}));
    // Inserting 3 records at 40 into 20 grows the list to 43: indexes 20 to 39 become blank
    // records whose id is their index, and x, y and z land at 40, 41 and 42 with those ids.
    EXPECT_EQ(LoadCommonEventInsert("three.common", 40, 0), 3);
    ASSERT_EQ(LoadedCommonEvents.Count(), 43);
    EXPECT_EQ(LoadedCommonEvents.events[20].id, 20);
    EXPECT_EQ(LoadedCommonEvents.events[20].name, "");
    EXPECT_EQ(LoadedCommonEvents.events[41].name, "y");
    EXPECT_EQ(LoadedCommonEvents.events[41].id, 41);
    Put("two.common", TestSupport::BuildCommonInsertFile({Full("p"), Full("q")}));
    // A start of 5 lies inside the list, so p and q overwrite indexes 5 and 6 and the count stays
    // 43.
    EXPECT_EQ(LoadCommonEventInsert("two.common", 5, 0), 2);
    EXPECT_EQ(LoadedCommonEvents.Count(), 43);
    EXPECT_EQ(LoadedCommonEvents.events[6].name, "q");
    EXPECT_EQ(LoadedCommonEvents.events[6].id, 6);

    // A short (older) record inserted over an event keeps what it does not hold: the
    // event's return slot and its text; one inserted past the end starts from a new record.
    LoadedCommonEvents.events[8].returnSlot = 7;
    LoadedCommonEvents.events[8].returnSlotText = "kept";
    LoadedCommonEvents.events[9].returnSlot = 3;
    CommonEventRecipe shortOne = Full("short");
    shortOne.sections = 0;  // ends at its first marker
    Put("short.common", TestSupport::BuildCommonInsertFile({shortOne, shortOne}));
    EXPECT_EQ(LoadCommonEventInsert("short.common", 8, 0), 2);
    EXPECT_EQ(LoadedCommonEvents.events[8].name, "short");
    EXPECT_EQ(LoadedCommonEvents.events[8].returnSlot, 7);
    EXPECT_EQ(LoadedCommonEvents.events[8].returnSlotText, "kept");
    EXPECT_EQ(LoadedCommonEvents.events[9].returnSlot, 3);
    // Starting at 43 grows the list to 45, and index 44 starts from a fresh record with return
    // slot -1; Resize then brings the count back to 43.
    EXPECT_EQ(LoadCommonEventInsert("short.common", 43, 0), 2);
    EXPECT_EQ(LoadedCommonEvents.events[44].returnSlot, -1);
    LoadedCommonEvents.Resize(43);

    // Code-page strings in the older magic.
    DataLanguageSlot = 1;
    CommonEventRecipe sjis = Full("\x93\xFA");
    Put("sjis.common", TestSupport::BuildCommonInsertFile({sjis}, false));
    EXPECT_EQ(LoadCommonEventInsert("sjis.common", 0, 0), 1);
    EXPECT_EQ(LoadedCommonEvents.events[0].name, "日");

    TestSupport::DataWriter wrongMagic;
    // A magic one above the 51132525 used further down returns -1, as do a missing file and a
    // negative start index.
    wrongMagic.I32(51132526).I32(0);
    Put("bad.common", wrongMagic.Bytes());
    EXPECT_EQ(LoadCommonEventInsert("bad.common", 0, 0), -1);
    EXPECT_EQ(LoadCommonEventInsert("none.common", 0, 0), -1);
    EXPECT_EQ(LoadCommonEventInsert("two.common", -1, 0), -1);
    const size_t boxes = Boxes().size();

    // A damaged file changes nothing at all.
    CommonEventRecipe broken = Full("broken");
    broken.commands.clear();
    Put("damaged.common", TestSupport::BuildCommonInsertFile({Full("good"), broken}));
    // The good first record is not stored either: the count stays 43, index 0 keeps its name, and
    // one damage box names the insert file.
    EXPECT_EQ(LoadCommonEventInsert("damaged.common", 50, 0), -1);
    EXPECT_EQ(LoadedCommonEvents.Count(), 43);
    EXPECT_EQ(LoadedCommonEvents.events[0].name, "日");
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_EQ(Boxes().back().text, "コモンイベントファイル \"damaged.common\"が破損しています。");
    EXPECT_EQ(Boxes().back().kind, Platform::MessageBoxKind::PlainSystemModal);
    TestSupport::DataWriter huge;
    // A record count of 0x7FFFFFFF with no records behind it returns -1 and leaves the list at 43.
    huge.I32(51132525).I32(0x7FFFFFFF);
    Put("huge.common", huge.Bytes());
    EXPECT_EQ(LoadCommonEventInsert("huge.common", 0, 0), -1);
    EXPECT_EQ(LoadedCommonEvents.Count(), 43);
}

// A function-local static map, so its values persist for the life of the test process;
// ReadCommonValue returns -1 for any code it lacks.
std::map<int32_t, int32_t>& CommonValues() {
    static std::map<int32_t, int32_t> values;
    return values;
}
int32_t ReadCommonValue(int32_t code) {
    return CommonValues().count(code) ? CommonValues()[code] : -1;
}

TEST_F(CommonEventTest, StartConditions) {
    SetIntVariableReader(ReadCommonValue);
    CommonValues() = {{15001205, 8}, {2000000, 7}, {2000001, 5}};
    struct Case {
        int32_t id;
        uint8_t flags;
        int32_t variable, value;
        bool met;
    };
    // The high nibble of the flags picks the comparison: 0x20 tests equality, and 0x61 passes only
    // when the variable AND the value equals the value (7 & 6 = 6 passes, 5 & 6 = 4 fails).
    const Case cases[] = {
        {12, 0x20, 1600005, 8, true},   // the own slot of common event 12
        {12, 0x20, 1600005, 15001205, false},  // the right side is never a code
        {0, 0x61, 2000000, 6, true},    // 7 & 6 = 6
        {0, 0x61, 2000001, 6, false},   // 5 & 6 = 4
        {0, 0x00, 2000000, 6, true},
        {0, 0x10, 2000000, 7, true},
        {0, 0x30, 2000000, 7, true},
        {0, 0x40, 2000000, 7, false},
        {0, 0x50, 2000000, 7, false},
        {0, 0x70, 2000000, 7, false},
        {0, 0xF0, 2000000, 7, false},
        {0, 0x20, 5, 5, true},  // a literal code reads as itself
    };
    for (const Case& c : cases) {
        Game_CommonEvent e;
        e.id = c.id;
        e.startFlags = c.flags;
        e.conditionVariable = c.variable;
        e.conditionValue = c.value;
        EXPECT_EQ(e.IsConditionMet(), c.met) << std::hex << int(c.flags) << " " << c.variable;
    }
}

}  // namespace
