/*
 * Tests the reader for game data files. The guard function scrambles a byte range with seeded
 * passes of the process-wide generator, which it leaves in a state the save writer draws from
 * next. It also stores or checks a byte sum. On a failed check it renames the file, reports it and
 * records a fatal exit. The reader's bounded little-endian reads set a sticky damage flag. Header
 * letters pick the file form, and files open the same way whether loose or inside a ".tarq"
 * archive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/data/data_reader.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/data/neighbour_services.h"
#include "support/container_growth_limited.h"
#include "support/data_file_writer.h"

namespace {

using TestSupport::DataBytes;
using TestSupport::DataWriter;

// Builds a reader over a copy of the bytes, starting at position 0. A utf8 of 1 takes strings
// unchanged; 0 makes String convert from the code page chosen by DataLanguageSlot.
Game_DataReader DataReaderOver(const DataBytes& bytes, int utf8 = 1) {
    Game_DataReader r;
    r.buffer = bytes;
    r.utf8 = utf8;
    return r;
}

TEST(GuardRandomTest, MatchesTheCRuntimeGenerator) {
    // Values of the platform C runtime's rand() after srand(1).
    GuardRandom random(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    // Each Next call yields the following value of the sequence, in order.
    for (int v : expected) EXPECT_EQ(random.Next(), v);
}

TEST(GuardDataFileTest, PassesXorTheLowBitsAndAreTheirOwnInverse) {
    // Seed 1 alone: the first five bytes change by 0, 4, 1, 6, 4.
    uint8_t bytes[5] = {0, 0, 0, 0, 0};
    const uint8_t seeds[1] = {1};
    EXPECT_TRUE(GuardDataFile(bytes, 0, 5, 1, seeds, 0, nullptr, "x"));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0, 4, 1, 6, 4}));

    // Three passes agree with the writer's own scrambler, and undo themselves.
    DataBytes plain(257);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7);
    const std::array<uint8_t, 3> three = {200, 0, 17};  // a 0 among others still runs its pass
    DataBytes oracle = plain;
    // The writer's scrambler is the reference, applied from offset 3 to the end.
    TestSupport::ScrambleRange(oracle, 3, plain.size(), three);
    DataBytes mine = plain;
    // The arguments are buffer, start, end, seed count, seeds, checksum mode, checksum byte and
    // file name. Mode 0 with a null byte only scrambles.
    GuardDataFile(mine.data(), 3, int32_t(mine.size()), 3, three.data(), 0, nullptr, "x");
    EXPECT_EQ(mine, oracle);
    // Shows the passes really changed the bytes, so the equality above is not trivial.
    EXPECT_NE(mine, plain);
    // Every short length and offset, for each pass's step.
    for (size_t end = 0; end < plain.size(); end += end < 80 ? 1 : 7) {
        DataBytes a = plain, b = plain;
        // The reference gets the empty range 1..1 when end is 0, so the guard's start-past-end
        // call must also change nothing.
        TestSupport::ScrambleRange(a, 1, end < 1 ? 1 : end, three);
        GuardDataFile(b.data(), 1, int32_t(end), 3, three.data(), 0, nullptr, "x");
        EXPECT_EQ(a, b) << end;
    }
    // A second identical call restores the plain bytes, because each pass XORs the same values
    // again.
    GuardDataFile(mine.data(), 3, int32_t(mine.size()), 3, three.data(), 0, nullptr, "x");
    EXPECT_EQ(mine, plain);

    // All-zero seeds: nothing happens, not even the checksum.
    DataBytes untouched = plain;
    const uint8_t zeros[3] = {0, 0, 0};
    uint8_t check = 0x55;
    // Mode -3 would write the checksum, yet 0x55 survives because zero seeds skip the whole call.
    GuardDataFile(untouched.data(), 0, 10, 3, zeros, -3, &check, "x");
    EXPECT_EQ(untouched, plain);
    EXPECT_EQ(check, 0x55);
}

TEST(GuardDataFileTest, WritingStoresTheSumOfThePlainBytes) {
    DataBytes body = {1, 2, 3, 250, 10};
    const uint8_t seeds[3] = {5, 6, 7};
    uint8_t check = 0;
    // Mode -3 scrambles and writes the sum of the bytes as they were before scrambling.
    GuardDataFile(body.data(), 0, 5, 3, seeds, -3, &check, "x");
    // 1+2+3+250+10 = 266, which wraps to 10 in a byte.
    EXPECT_EQ(check, uint8_t(266));
    EXPECT_NE(body, (DataBytes{1, 2, 3, 250, 10}));
    // Mode 3 undoes the passes and compares the restored bytes' sum with the stored 10, so it
    // returns true.
    EXPECT_TRUE(GuardDataFile(body.data(), 0, 5, 3, seeds, 3, &check, "x"));
    EXPECT_EQ(body, (DataBytes{1, 2, 3, 250, 10}));
}

// The guard draws from the one generator of the process: after a call it stands where the
// last pass's last value left it (for the save writer's next draws); all-zero seeds leave it.
TEST(GuardDataFileTest, LeavesTheSharedGeneratorAfterItsLastPass) {
    // lastSeed is the seed the generator is reseeded with for the final pass, and draws is how far
    // the test advances a fresh generator to match.
    struct Case {
        int32_t start, end;
        std::vector<uint8_t> seeds;
        uint8_t lastSeed;
        int draws;  // values the last pass took
    };
    // The 4..4 case shows an empty range still reseeds with 9 but draws nothing. The 9, 0, 250
    // case shows a zero seed in the middle does not change which seed is last.
    for (const Case& c : {Case{0, 7, {1, 2, 3}, 3, 2}, Case{20, 1000, {9, 0, 250}, 250, 196}, Case{0, 5, {4, 5}, 5, 3},
                          Case{4, 4, {7, 8, 9}, 9, 0}}) {
        SCOPED_TRACE(c.end);
        // One byte past end, so the whole range lies inside the buffer.
        DataBytes bytes(size_t(c.end) + 1, 0);
        // A known state, so a call that never reseeded would show as 12345.
        SharedGuardRandom() = GuardRandom(12345);
        GuardDataFile(bytes.data(), c.start, c.end, int32_t(c.seeds.size()), c.seeds.data(), 0, nullptr, "x");
        GuardRandom expected(c.lastSeed);
        for (int i = 0; i < c.draws; ++i) expected.Next();
        EXPECT_EQ(SharedGuardRandom().state, expected.state);
    }
    SharedGuardRandom() = GuardRandom(12345);
    const uint8_t zeros[3] = {0, 0, 0};
    uint8_t byte = 0;
    GuardDataFile(&byte, 0, 1, 3, zeros, 0, nullptr, "x");
    // Zero seeds leave the shared state untouched.
    EXPECT_EQ(SharedGuardRandom().state, 12345u);
}

TEST(DataReaderPrimitives, NumbersAreLittleEndianAndBounded) {
    // 1 + 2 + 4 + 1 = 8 bytes in all.
    Game_DataReader r = DataReaderOver(DataWriter().U8(0xFE).I16(-2).I32(-123456).U8(7).Bytes());
    EXPECT_EQ(r.Byte(), 0xFE);
    EXPECT_EQ(r.Int16(), -2);
    // Peeking does not advance, so the Int32 read that follows sees the same value.
    EXPECT_EQ(r.PeekInt32(), -123456);
    EXPECT_EQ(r.Int32(), -123456);
    EXPECT_FALSE(r.damaged);
    // Seven bytes are consumed, leaving 1 where 4 are needed.
    EXPECT_EQ(r.Int32(), 0) << "three bytes short";
    EXPECT_TRUE(r.damaged);
    EXPECT_EQ(r.position, 7) << "a refused read does not move";
    // Once damaged, even a byte that is present reads as 0.
    EXPECT_EQ(r.Byte(), 0) << "damage is sticky";
}

TEST(DataReaderPrimitives, Strings) {
    struct Case {
        DataBytes bytes;
        int32_t limit;
        std::string text;
        bool damaged;
        int32_t position;
    };
    // A string is an Int32 length that counts the terminating zero, then that many bytes. The text
    // ends at the first zero, yet the full length is consumed (4 + 6 = 10). A refused string
    // leaves the position just after the length (4). A limit of 0 sets no bound, as the six-byte
    // case shows.
    const Case cases[] = {
        {DataWriter().I32(1).U8(0).Bytes(), 0, "", false, 5},
        {DataWriter().I32(6).Raw(std::string("ABC\0DE", 6)).Bytes(), 0, "ABC", false, 10},
        {DataWriter().I32(0).Bytes(), 0, "", true, 4},
        {DataWriter().I32(-1).U8(0).Bytes(), 0, "", true, 4},
        {DataWriter().I32(3).Raw("abc").Bytes(), 0, "", true, 4},                   // no zero byte
        {DataWriter().I32(9).Raw(std::string("ab\0", 3)).Bytes(), 0, "", true, 4},  // past the end
        {DataWriter().Str("abcd").Bytes(), 5, "abcd", false, 9},
        {DataWriter().Str("abcde").Bytes(), 5, "", true, 4},  // over the limit
    };
    for (const Case& c : cases) {
        Game_DataReader r = DataReaderOver(c.bytes);
        EXPECT_EQ(r.String(c.limit), c.text);
        EXPECT_EQ(r.damaged, c.damaged) << c.text;
        EXPECT_EQ(r.position, c.position) << c.text;
    }
}

// ShortString takes a one-byte length. It is never converted, but it still stops at a zero byte.
TEST(DataReaderPrimitives, CodePageStringsConvertShortStringsDoNot) {
    const std::string nihon = "\x93\xFA\x96\x7B";  // cp932 (Python's codec)
    DataLanguageSlot = 1;
    Game_DataReader r =
        DataReaderOver(DataWriter().Str(nihon).ShortStr(nihon).U8(3).Raw(std::string("a\0b", 3)).Bytes(), 0);
    EXPECT_EQ(r.String(), "日本");
    EXPECT_EQ(r.ShortString(), nihon);
    EXPECT_EQ(r.ShortString(), "a");
    EXPECT_FALSE(r.damaged);
    Game_DataReader utf = DataReaderOver(DataWriter().Str(nihon).Bytes(), 1);
    EXPECT_EQ(utf.String(), nihon) << "UTF-8 data is taken unchanged";
    // A length of 5 with 2 bytes left is damage.
    Game_DataReader shortPast = DataReaderOver(DataWriter().U8(5).Raw("ab").Bytes());
    shortPast.ShortString();
    EXPECT_TRUE(shortPast.damaged);
}

// CheckCount(count, size) asks whether count elements of size bytes fit in the bytes left: 4 × 4 =
// 16 fits 16, and 5 × 4 = 20 does not.
TEST(DataReaderPrimitives, CountsMustFitTheBytesLeft) {
    Game_DataReader r = DataReaderOver(DataBytes(16));
    EXPECT_TRUE(r.CheckCount(4, 4));
    EXPECT_TRUE(r.CheckCount(0, 100));
    EXPECT_FALSE(r.CheckCount(5, 4));
    // Each failing case gets a fresh reader, so damage from one case cannot decide the next.
    Game_DataReader n = DataReaderOver(DataBytes(16));
    EXPECT_FALSE(n.CheckCount(-1, 0)) << "a negative count is damage";
    Game_DataReader big = DataReaderOver(DataBytes(16));
    // The huge product must be refused rather than overflow into a small one.
    EXPECT_FALSE(big.CheckCount(0x7FFFFFFF, 0x7FFFFFFF));
}

TEST(DataHeaderFormTest, ByTheTableAlone) {
    struct Case {
        const char* header;
        char kind;
        DataHeaderForm form;
    };
    // Index 8 must equal the kind letter, and index 7 separates 'Q' from 'K'. Any header that
    // matches no pattern counts as Scrambled.
    const Case cases[] = {
        {"xTxxARxQMx", 'M', DataHeaderForm::Plain},
        {"xTxxARxQCx", 'M', DataHeaderForm::Scrambled},  // right letters, wrong kind
        {"xTxxARxQCx", 'C', DataHeaderForm::Plain},
        {"xPxxxTxKxx", 'M', DataHeaderForm::Protected},
        {"xPxxxTxQxx", 'M', DataHeaderForm::Scrambled},
        {"0123456789", 'M', DataHeaderForm::Scrambled},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataHeaderFormOf(reinterpret_cast<const uint8_t*>(c.header), c.kind), c.form) << c.header;
}

// Uses the game-folder fixture as it stands.
class DataGuardFiles : public DataTestSupport::DataFolderTest {};

TEST_F(DataGuardFiles, AFailedChecksumMovesTheFileReportsAndEnds) {
    // The file exists, and ".broken" is already taken, so the move must choose another name.
    Put("Data/BasicData/DataBase.dat", DataBytes{1, 2, 3});
    Put("Data/BasicData/DataBase.dat.broken", DataBytes{9});
    uint8_t body[4] = {1, 2, 3, 4};
    uint8_t wrong = 0;
    // No seeds and mode 3 only compares: the sum 10 does not equal the stored 0.
    EXPECT_FALSE(GuardDataFile(body, 0, 4, 0, nullptr, 3, &wrong, "Data/BasicData/DataBase.dat"));
    // The hook records exit code 1 instead of ending the program.
    EXPECT_EQ(DataTestSupport::FatalExits(), std::vector<int>{1});
    EXPECT_FALSE(Exists("Data/BasicData/DataBase.dat"));
    // The first free name appends an "x", and the old ".broken" file keeps its byte.
    EXPECT_EQ(Get("Data/BasicData/DataBase.dat.brokenx"), std::string("\1\2\3", 3));
    EXPECT_EQ(Get("Data/BasicData/DataBase.dat.broken"), "\x09");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text,
              "ファイル Data/BasicData/DataBase.dat "
              "が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
    // The same text goes to the error log, framed by CRLF pairs and a dashed separator.
    EXPECT_EQ(Get("Game_ErrorLog.txt"),
              "\r\nファイル Data/BasicData/DataBase.dat "
              "が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"
              "\r\n\r\n--------------------\r\n");

    // A file that cannot be moved at all is given up after a bounded number of names.
    EXPECT_EQ(MoveToBrokenName("Data/none.dat"), "");
    uint8_t sum = 10;
    // With a matching sum the name "y" is never used.
    EXPECT_TRUE(GuardDataFile(body, 0, 4, 0, nullptr, 3, &sum, "y")) << "1+2+3+4 matches";
}

TEST_F(DataGuardFiles, OpensLooseFilesAndArchivedOnesAlike) {
    TestSupport::DataWrap wrap;
    wrap.form = TestSupport::DataForm::Protected;
    wrap.seeds = {3, 4, 5};
    wrap.keyBlock = {0xF0, 1, 2};
    // Past the memory limit below by far, while the paths that find it stay well under it.
    const DataBytes file = TestSupport::WrapDataFile(TestSupport::kDatabaseLayout, wrap,
                                                     DataWriter().I32(77).Raw(std::string(8192, 'p')).Bytes());
    // The same kind descriptor is used for every open below.
    const DataFileKind kind{'M', {0, 3, 9}, 6};
    for (bool archived : {false, true}) {
        if (archived) {
            TestSupport::ArchiveRecipe recipe;
            recipe.files = {
                {"BasicData/x.dat", TestSupport::Bytes(file.begin(), file.end()), TestSupport::ArchiveCoding::Lz}};
            const auto image = TestSupport::BuildArchive(recipe);
            // Removing the loose file and its folders leaves the archive as the only source.
            Platform::Files().RemoveFile("Data/BasicData/x.dat");
            Platform::Files().RemoveDirectory("Data/BasicData");
            Platform::Files().RemoveDirectory("Data");
            Put("Data.tarq", DataBytes(image.begin(), image.end()));
        } else {
            Put("Data/BasicData/x.dat", file);
        }
        bool missing = true;
        DataHeaderForm form = DataHeaderForm::Plain;
        int8_t key = 0;
        // The file is read into the global DataReader, and the header's form and key byte are
        // reported through the pointers.
        ASSERT_TRUE(OpenDataFile("Data/BasicData/x.dat", kind, &missing, &form, &key)) << archived;
        EXPECT_FALSE(missing);
        EXPECT_EQ(form, DataHeaderForm::Protected);
        EXPECT_EQ(key, int8_t(0xF0));
        EXPECT_EQ(DataReader.utf8, 1);
        EXPECT_EQ(DataReader.Int32(), 77);
        // Checked again for both the loose and the archived pass.
        EXPECT_TRUE(VerifyDataFile("Data/BasicData/x.dat", kind, 2));
    }
    bool missing = false;
    EXPECT_FALSE(OpenDataFile("Data/BasicData/none.dat", kind, &missing));
    EXPECT_TRUE(missing);
    // Nine bytes exist but cannot hold a header, so the file counts as damaged, not missing.
    Put("short.dat", DataBytes(9, 'x'));
    EXPECT_FALSE(OpenDataFile("short.dat", kind, &missing));
    EXPECT_FALSE(missing);
    EXPECT_TRUE(DataReader.damaged);
    // A file the memory cannot hold is there, and unreadable: no missing file.
    {
        // The file is over 8192 bytes, so this 4096-byte growth limit refuses its buffer.
        TestSupport::ContainerGrowthLimited limited(4096);
        DataReader.damaged = false;
        missing = true;
        EXPECT_FALSE(OpenDataFile("Data/BasicData/x.dat", kind, &missing));
        EXPECT_FALSE(missing);
        EXPECT_TRUE(DataReader.damaged);
        // Starts non-empty to show that a failed read clears the output.
        std::vector<uint8_t> bytes{1};
        bool noMemory = false;
        EXPECT_FALSE(ReadWholeGameFile("Data/BasicData/x.dat", bytes, &noMemory));
        EXPECT_TRUE(noMemory);
        EXPECT_TRUE(bytes.empty());
        // A missing file is not a memory failure, and it resets noMemory left true by the previous
        // call.
        EXPECT_FALSE(ReadWholeGameFile("Data/BasicData/none.dat", bytes, &noMemory));
        EXPECT_FALSE(noMemory);
    }
    // None of these failures reached the fatal-exit hook.
    EXPECT_TRUE(DataTestSupport::FatalExits().empty());
}

}  // namespace
