/*
 * Checks the cache of picture images, keyed by file name and division. Pictures showing one file
 * with one division share an entry and a handle, and a different division adds its own entry.
 * MarkImageForRelease sets marks that last for one UpdatePictures pass. In that pass a marked
 * name's entries are freed only when no picture still holds them. ReleaseImageByName drops entries
 * whatever the letter case and reloads the pictures showing them. The picture-name text code
 * answers both file names and texts.
 */
#include "runtime/presentation/picture_image_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_test_support.h"
#include "runtime/presentation/text_codes.h"

namespace {

using PictureTestSupport::PictureTest;

// Each test starts with a.png (32 x 16) and b.png (8 x 8) written and ready to load.
class PictureImageCacheTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        WriteImage("a.png", 32, 16);
        WriteImage("b.png", 8, 8);
    }
    // Picture `number` added to the table showing `name` divided divX x divY.
    static Game_Picture& Shown(int number, const std::string& name, int divX = 1, int divY = 1) {
        // FindPictureIndex gives the slot where the number is or would go. A default record is
        // inserted there only when that slot holds another number, so a number is never added
        // twice.
        const int at = PictureTable.FindPictureIndex(number);
        if (at >= int(PictureTable.pictures.size()) || PictureTable.pictures[size_t(at)].number != number) {
            PictureTable.pictures.insert(PictureTable.pictures.begin() + at, Game_Picture());
            PictureTable.pictures[size_t(at)].number = number;
        }
        Game_Picture& p = PictureTable.pictures[size_t(at)];
        ShowImage(p, name, divX, divY);
        // The index is rebuilt after a possible insert, and the record is looked up again through
        // it before being returned.
        PictureTable.RebuildPictureIndex();
        return PictureTable.pictures[size_t(PictureTable.FindPictureIndex(number))];
    }
    // Copies the entry names in cache order, so whole lists can be compared.
    static std::vector<std::string> EntryNames() { return PictureImageCache.names; }
};

TEST_F(PictureImageCacheTest, PicturesShowingOneFileWithOneDivisionShareAnEntry) {
    const int one = Shown(1, "a.png").handle;
    const int two = Shown(2, "a.png").handle;
    EXPECT_EQ(one, two);
    EXPECT_EQ(PictureImageCache.EntryCount(), 1);
    // Other divisions make a second entry; the first divisions find the first again.
    Game_Picture& third = Shown(3, "a.png", 2, 2);
    EXPECT_EQ(PictureImageCache.EntryCount(), 2);
    EXPECT_NE(third.handle, one);
    EXPECT_EQ(third.cells.size(), 4u);
    // 32 x 16 split 2 x 2 gives cells of 16 x 8.
    EXPECT_EQ(third.cellWidthTarget, 16);
    EXPECT_EQ(third.cellHeightTarget, 8);
    EXPECT_EQ(Shown(4, "a.png").handle, one);
    EXPECT_EQ(PictureImageCache.EntryCount(), 2);
    // A one-division entry counts two live graphs, as the b.png-only check below (+2) confirms.
    // The 2 x 2 entry counts one plus its four cells. Clearing the table with true then drops
    // every entry and graph.
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs + 2 + 1 + 4);
    PictureTable.Clear(true);
    EXPECT_EQ(PictureImageCache.EntryCount(), 0);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs);
}

TEST_F(PictureImageCacheTest, AMarkedImageIsFreedOnlyWhenNoPictureShowsIt) {
    Shown(1, "a.png");
    Shown(2, "a.png");
    // Picture 1 switches to another file: "a.png" is marked with requester 1.
    Shown(1, "b.png");
    EXPECT_EQ(PictureImageCache.releaseMarks.count("a.png"), 1u);
    EXPECT_EQ(PictureImageCache.requesters["a.png"], 1);
    PictureTable.UpdatePictures();
    // a.png survives the pass because picture 2 still shows it, and the pass then empties both
    // marks and requesters.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_TRUE(PictureImageCache.releaseMarks.empty()) << "a mark lasts one pass";
    EXPECT_TRUE(PictureImageCache.requesters.empty());

    // Each case re-shows picture 2 with a.png and queues a delayed command so an erased record
    // stays. It then marks a.png in mode 0 and runs one pass. An erased picture still keeps the
    // image unless it is the requester.
    struct Case {
        const char* what;
        bool erased;  // picture 2, still naming "a.png", is erased (kept by a queued command)
        int requester;
        bool kept;
    } cases[] = {
        {"the requester itself, still showing it", false, 2, true},
        {"the requester itself, erased", true, 2, false},
        {"another picture, erased", true, 5, true},
    };
    for (const Case& c : cases) {
        Game_Picture& p = Shown(2, "a.png");
        p.erased = c.erased;
        p.delayedInts = {{100, 3}};
        p.delayedStrings = {{""}};
        MarkImageForRelease("a.png", 0, c.requester);
        PictureTable.UpdatePictures();
        EXPECT_EQ(PictureImageCache.Find("a.png", 1, 1) >= 0, c.kept) << c.what;
    }
}

TEST_F(PictureImageCacheTest, EveryDivisionOfAFreedNameGoes) {
    Shown(1, "a.png");
    Shown(2, "a.png", 2, 2);
    Shown(3, "b.png");
    // Both pictures showing a.png are erased with nothing queued, so nothing holds that name.
    for (int n : {1, 2}) PictureTable.Find(n)->erased = true;
    MarkImageForRelease("a.png", 0, 1);
    PictureTable.UpdatePictures();
    // The 1 x 1 and the 2 x 2 entries of a.png both go, and b.png's single entry leaves two
    // graphs.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"b.png"}));
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs + 2);
}

TEST_F(PictureImageCacheTest, MarksFollowTheirModes) {
    // An empty name is ignored.
    MarkImageForRelease("", 0, 4);
    EXPECT_TRUE(PictureImageCache.releaseMarks.empty());
    MarkImageForRelease("x.png", 0, 4);
    // A later mark overwrites the mode, so 0 then 1 leaves 1.
    MarkImageForRelease("x.png", 1, 9);
    EXPECT_EQ(PictureImageCache.releaseMarks["x.png"], 1);
    EXPECT_EQ(PictureImageCache.requesters["x.png"], 4) << "mode 1 keeps the requester";
    // Mode -1 removes the mark, and on a name with no mark it adds nothing.
    MarkImageForRelease("x.png", -1, 0);
    EXPECT_EQ(PictureImageCache.releaseMarks.count("x.png"), 0u);
    EXPECT_EQ(PictureImageCache.requesters["x.png"], 4) << "unmarking keeps the requester";
    MarkImageForRelease("y.png", -1, 0);
    EXPECT_EQ(PictureImageCache.releaseMarks.count("y.png"), 0u);
}

// Releasing by name ignores letter case; the release pass of the marks compares exactly.
TEST_F(PictureImageCacheTest, OnlyReleasingByNameIgnoresLetterCase) {
    WriteImage("Mixed.png", 8, 4);
    Shown(1, "Mixed.png");
    Shown(2, "a.png");
    // Releasing by name drops the entry whatever the case and reloads the picture.
    ReleaseImageByName("MIXED.PNG");
    // The reloaded entry is appended after a.png, which is why picture 1 now holds handles[1].
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"a.png", "Mixed.png"}));
    const Game_Picture& reloaded = *PictureTable.Find(1);
    EXPECT_EQ(reloaded.handle, PictureImageCache.handles[1]);
    EXPECT_EQ(reloaded.cellWidthTarget, 8);
    // Two single-division entries, at two graphs each, give +4.
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), baseGraphs + 4);
    // A mark in another case frees nothing; the exact name frees the image no picture shows.
    PictureTable.Find(1)->erased = true;
    // Marks compare exactly: "mixed.PNG" is not "Mixed.png", so nothing is freed although picture
    // 1 is erased.
    MarkImageForRelease("mixed.PNG", 0, 1);
    PictureTable.UpdatePictures();
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"a.png", "Mixed.png"}));
    MarkImageForRelease("Mixed.png", 0, 1);
    PictureTable.UpdatePictures();
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"a.png"}));
    // A picture that shows the marked name keeps its image.
    WriteImage("c.png", 4, 4);
    Shown(3, "c.png");
    // The requester, 7, shows nothing, but picture 3 still shows c.png.
    MarkImageForRelease("c.png", 0, 7);
    PictureTable.UpdatePictures();
    EXPECT_GE(PictureImageCache.Find("c.png", 1, 1), 0);
}

TEST_F(PictureImageCacheTest, ReleasingByNameRebuildsAShapePictureFrameImage) {
    Game_Picture& frame = Shown(1, "b.png");
    frame.Show(60, 40, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x1000000, 0, false, 4, "b.png");
    // This show of b.png leaves nine cells instead of one.
    EXPECT_EQ(frame.cells.size(), 9u);
    ReleaseImageByName("b.png");
    const Game_Picture& after = *PictureTable.Find(1);
    EXPECT_EQ(after.cells.size(), 9u);
    EXPECT_EQ(after.divX, 60);
    EXPECT_EQ(after.divY, 40);
    // After the release, the rebuilt image is cached as entry 0 under division 3 x 3, while the
    // picture keeps 60 and 40.
    EXPECT_EQ(PictureImageCache.Find("b.png", 3, 3), 0);
}

TEST_F(PictureImageCacheTest, ThePictureNameCodeAnswersFileNamesAndTexts) {
    Shown(2, "a.png");
    Game_Picture text;
    text.number = 5;
    text.isString = true;
    text.textRenderer.text = "hello";
    // Text picture 5 is appended directly, and the index is rebuilt so lookups by number find it.
    PictureTable.pictures.push_back(text);
    PictureTable.RebuildPictureIndex();
    struct Case {
        int number;
        const char* name;
    } cases[] = {{2, "a.png"}, {5, "hello"}, {3, "<<NotFound>>"}, {9, "<<NotFound>>"}, {-1, "<<NotFound>>"}};
    // The text-code hook must be set, and it must answer exactly as PictureFileName does.
    ASSERT_NE(TextCodesPictureFileName, nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(PictureFileName(c.number), c.name) << c.number;
        EXPECT_EQ(TextCodesPictureFileName(c.number), c.name) << c.number;
    }
}

}  // namespace
