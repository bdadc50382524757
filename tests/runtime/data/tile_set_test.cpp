/*
 * Tests how the tile-set data file is loaded. Each test builds a file from recipes at a chosen
 * version level, optionally scrambled with seeds, puts it where the loader reads it, and loads it
 * into `list`. The level tests check how older levels are converted: how many image names are
 * kept, where chips are inserted and how flags change. The failure tests check the return value,
 * the message boxes shown, the error log and fatal exits.
 */
#include <gtest/gtest.h>

#include "runtime/data/data_test_folder.h"
#include "runtime/data/tile_set.h"
#include "support/tile_set_writer.h"

namespace {

using TestSupport::TileSetRecipe;

class TileSetTest : public DataTestSupport::DataFolderTest {
protected:
    // Builds the file, writes it to the data path and loads it into `list`, returning the loader's
    // result: 1 for a load that goes on, 0 for a failed one. The trailer byte defaults to 0xCF;
    // FailuresAndDamage shows that 0xD2 makes the load fail.
    int Load(const std::vector<TileSetRecipe>& sets, int level, const TestSupport::DataWrap& wrap = {},
             uint8_t trailer = 0xCF) {
        Put("Data/BasicData/TileSetData.dat", TestSupport::BuildTileSetFile(sets, level, wrap, trailer));
        return LoadTileSetFile(list);
    }
    // Tags 1..n and flags 0x100 + i, so each chip's origin shows after conversion.
    static TileSetRecipe Numbered(int chips) {
        TileSetRecipe s;
        s.name = "set";
        // There are always 32 image names, whatever the level, so the level alone decides how many
        // survive.
        for (int i = 0; i < 32; ++i) s.images.push_back("img" + std::to_string(i) + ".png");
        for (int i = 0; i < chips; ++i) {
            s.tags.push_back(uint8_t(i + 1));
            // Chips 9 and 10 get the small flags 0x10 and 0x01 instead of 0x1000 + i, so
            // LevelConversions can see what a level does to them. At levels 1 and 2, 0x10 comes
            // back as 0x210 and 0x01 stays 0x01.
            s.flags.push_back(i == 9 ? 0x10 : i == 10 ? 0x01 : 0x1000 + i);
        }
        return s;
    }
    // The load target, reused by every load within a test.
    Game_TileSetList list;
};

TEST_F(TileSetTest, LevelConversions) {
    struct Case {
        int level;
        size_t images;
        // Where file chip 8 and file chip 16 end up.
        size_t chip8At, chip16At;
        int32_t flag9, flag10;
    };
    // For example, level 1: 8 images are kept, and 24 chips are inserted after file chip 7, so
    // chip 8 moves to 32 and chip 16 to 40. At level 3 only 16 chips are inserted, after file chip
    // 15, so chip 8 stays at 8 and chip 16 moves to 32. Level 4 inserts nothing.
    const Case cases[] = {
        {1, 8, 32, 40, 0x210, 0x001},
        {2, 8, 32, 40, 0x210, 0x001},
        {3, 16, 8, 32, 0x10, 0x01},
        {4, 32, 8, 16, 0x10, 0x01},
    };
    for (const Case& c : cases) {
        TestSupport::DataWrap wrap;
        wrap.form = TestSupport::DataForm::Scrambled;
        wrap.seeds = {9, 8, 7};
        // A scrambled file with two sets must still load and report level and count.
        ASSERT_EQ(Load({Numbered(40), Numbered(20)}, c.level, wrap), 1) << c.level;
        EXPECT_EQ(TileSetVersionLevel, c.level);
        ASSERT_EQ(list.Count(), 2);
        const Game_TileSet& s = list.sets[0];
        EXPECT_EQ(s.name, "set");
        EXPECT_EQ(s.imageFiles[c.images - 1], "img" + std::to_string(c.images - 1) + ".png");
        // When fewer than 32 names are kept, the slot just past the last kept one reads empty.
        if (c.images < 32) {
            EXPECT_EQ(s.imageFiles[c.images], "");
        }
        // Worked example for level 1: 40 file chips plus 8 plus 16 gives 64.
        const size_t grown = 40 + (c.level < 3 ? 8 : 0) + (c.level < 4 ? 16 : 0);
        ASSERT_EQ(s.chipTags.size(), grown);
        ASSERT_EQ(s.chipFlags.size(), grown);
        EXPECT_EQ(s.chipTags[c.chip8At], 9);
        EXPECT_EQ(s.chipTags[c.chip16At], 17);
        EXPECT_EQ(s.chipTags[7], 8);
        // Chips 9 and 10 of the file sit one and two past chip 8 (level 1 stores bytes).
        EXPECT_EQ(s.chipFlags[c.chip8At + 1], c.flag9);
        EXPECT_EQ(s.chipFlags[c.chip8At + 2], c.flag10);
    }
    // No load in this test may show a message box.
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TileSetTest, ShortListsAreFilledBeforeTheInsertions) {
    TileSetRecipe empty;
    empty.name = "e";
    // Level 1 with a set that has no chips and a set that has 3 chips.
    ASSERT_EQ(Load({empty, Numbered(3)}, 1), 1);
    // The empty set ends with 32 zeroed tags and flags.
    EXPECT_EQ(list.sets[0].chipTags, std::vector<uint8_t>(32, 0));
    EXPECT_EQ(list.sets[0].chipFlags, std::vector<int32_t>(32, 0));
    EXPECT_EQ(list.sets[1].chipTags.size(), 32u);
    // The three file chips keep their indices, and the filled chips after them are zero.
    EXPECT_EQ(list.sets[1].chipTags[2], 3);
    EXPECT_EQ(list.sets[1].chipTags[3], 0);
}

TEST_F(TileSetTest, FailuresAndDamage) {
    // With no file written yet, the load fails silently.
    EXPECT_EQ(LoadTileSetFile(list), 0) << "missing: no message";
    // A version past level 4 fails without a box.
    EXPECT_EQ(Load({Numbered(40)}, 5), 0) << "version 0xD3";
    EXPECT_TRUE(Boxes().empty());
    // A wrong trailer fails with the read-failure box, caption and OK/Cancel kind.
    EXPECT_EQ(Load({Numbered(40)}, 4, {}, 0xD2), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "タイルセットデータの読み込みに失敗しました");
    EXPECT_EQ(Boxes()[0].title, "ファイル読み込みエラー");
    EXPECT_EQ(Boxes()[0].kind, Platform::MessageBoxKind::PlainOkCancel);
    TileSetRecipe badMarker = Numbered(40);
    badMarker.marker = 0xFE;
    // A wrong marker on the first set still lets the load return 1; only a box without a caption
    // is added.
    EXPECT_EQ(Load({badMarker, Numbered(40)}, 4), 1) << "a wrong marker only shows its box";
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text, "タイルセットのロードに失敗しました、ファイル破損の可能性があります");
    EXPECT_EQ(Boxes()[1].title, "") << "the marker's box has no caption";
    EXPECT_EQ(Boxes()[1].kind, Platform::MessageBoxKind::Plain);
    // A box after which the load goes on: the error log does not keep it; a failed load's does.
    EXPECT_NE(Get("Game_ErrorLog.txt").find("タイルセットデータの読み込みに失敗しました"), std::string::npos)
        << Get("Game_ErrorLog.txt");
    EXPECT_EQ(Get("Game_ErrorLog.txt").find("タイルセットのロードに失敗しました"), std::string::npos)
        << Get("Game_ErrorLog.txt");
    const auto whole = TestSupport::BuildTileSetFile({Numbered(40)}, 2);
    // Cuts start at 10 bytes and go up in steps of 5, stopping before the last byte, so neither
    // the whole file nor the file one byte short is tried.
    for (size_t cut = 10; cut + 1 < whole.size(); cut += 5) {
        Put("Data/BasicData/TileSetData.dat", TestSupport::DataBytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        const size_t before = Boxes().size();
        EXPECT_EQ(LoadTileSetFile(list), 0) << cut;
        // The tile-set file's own text and caption, never the map file's.
        ASSERT_EQ(Boxes().size(), before + 1) << cut;
        EXPECT_EQ(Boxes().back().text, "タイルセットデータの読み込みに失敗しました") << cut;
        EXPECT_EQ(Boxes().back().title, "ファイル読み込みエラー") << cut;
    }
    // A wrapped file whose byte 2 has one bit flipped fails the load and records one fatal exit
    // with code 1.
    TestSupport::DataWrap wrap;
    wrap.seeds = {1, 0, 0};
    auto bytes = TestSupport::BuildTileSetFile({Numbered(40)}, 4, wrap);
    bytes[2] ^= 4;
    Put("Data/BasicData/TileSetData.dat", bytes);
    EXPECT_EQ(LoadTileSetFile(list), 0);
    EXPECT_EQ(DataTestSupport::FatalExits(), std::vector<int>{1});
}

}  // namespace
