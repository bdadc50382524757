/*
 * Tests ProbeArchive, which gives a number from an archive's header or falls back to a folder of
 * the same stem, and the key-file functions. Those cover the BuildArchiveKeyFile and
 * ParseArchiveKeyFile round trip, ReadArchiveKeyFile's ordered candidate search that also rewrites
 * the caller's extension, and ReadOrWriteKeyFile for the data folder's standard key. Each test
 * runs with native services installed in a fresh folder under the executable's directory. TearDown
 * removes that folder, then reinstalls the services that were there before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/services.h"
#include "runtime/data/archive_key_file.h"
#include "runtime/data/archive_probe.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace {

class ArchiveProbe : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        // The steady-clock count puts a new name on the folder at each SetUp; root ends in "/" so
        // tests append file names directly.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = Platform::Files().ExecutableDirectory() + "/probe_test_" + std::to_string(stamp) + "/";
        ASSERT_TRUE(Platform::Files().CreateDirectory(root));
    }
    void TearDown() override {
        RemoveTree(root);
        Platform::Install(previous_);
    }
    static void RemoveTree(const std::string& folder) { TestSupport::RemoveTree(folder); }
    static void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(TestSupport::WriteWholeFile(path, bytes)) << path;
    }
    // Builds a one-file archive with the given kind marker, then overwrites bytes 2 and 3 with the
    // version, low byte first: version 8 gives 0x08 then 0x00, the same bytes as the short file
    // further down.
    static std::string Header(uint16_t version, uint16_t marker) {
        TestSupport::ArchiveRecipe recipe;
        recipe.kindMarker = marker;
        recipe.files = {{"a.txt", TestSupport::Bytes(5, 'a')}};
        const auto b = TestSupport::BuildArchive(recipe);
        std::string s(b.begin(), b.end());
        s[2] = char(version), s[3] = char(version >> 8);
        return s;
    }

    std::string root;

private:
    Platform::Services previous_;
};

TEST_F(ArchiveProbe, KindsByHeader) {
    struct Case {
        uint16_t version, marker;
        int kind;
    };
    // Version 8 with markers 0, 300 and 314 gives 10, 11 and 12; marker 1000 comes back as 1000
    // and marker 2 as -3; versions 7 and 9 both give 9 whatever the marker.
    for (const Case& c : {Case{8, 0, 10}, Case{8, 300, 11}, Case{8, 314, 12}, Case{8, 1000, 1000}, Case{8, 2, -3},
                          Case{7, 0, 9}, Case{9, 300, 9}}) {
        Write(root + "Data.tarq", Header(c.version, c.marker));
        EXPECT_EQ(ProbeArchive(root + "Data.tarq"), c.kind) << c.version << " " << c.marker;
    }
    // Empty files, a lone "D", and files that do not start with the magic all give -2.
    for (const std::string& bytes : {std::string(), std::string("D"), std::string("XD......"), std::string(100, 'z')}) {
        Write(root + "Data.tarq", bytes);
        EXPECT_EQ(ProbeArchive(root + "Data.tarq"), -2) << bytes;
    }
    // A short file with the magic and version 8 reads zeros past its end: kind marker 0.
    Write(root + "Data.tarq", std::string("DX\x08\x00", 4));
    EXPECT_EQ(ProbeArchive(root + "Data.tarq"), 10);
}

// -1 means neither the archive nor its folder exists. The cut happens at the last dot of the whole
// path, so "My.Games/Data.tarq" needs "My.Games/Data", and the existing "My.Games" folder alone
// still gives -1.
TEST_F(ArchiveProbe, MissingArchiveLooksForTheFolderCutAtTheLastDot) {
    EXPECT_EQ(ProbeArchive(root + "Data.tarq"), -1);
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "Data"));
    EXPECT_EQ(ProbeArchive(root + "Data.tarq"), 0);
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "My.Games"));
    EXPECT_EQ(ProbeArchive(root + "My.Games/Data.tarq"), -1);
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "My.Games/Data"));
    EXPECT_EQ(ProbeArchive(root + "My.Games/Data.tarq"), 0);
    // Names resolve whatever their letter case, as on Windows.
    EXPECT_EQ(ProbeArchive(root + "DATA.tarq"), 0);
}

TEST_F(ArchiveProbe, KeyFileRoundTripAndDamage) {
    for (const std::string& text :
         {std::string(""), std::string("k"), std::string("secretkey"), std::string(127, 'q')}) {
        const std::string bytes = BuildArchiveKeyFile(text, 3, 77);
        // A key file must not begin with the two bytes every archive header here starts with.
        ASSERT_NE(bytes.substr(0, 2), "DX");
        std::string parsed;
        int extension = -1;
        ASSERT_TRUE(ParseArchiveKeyFile(bytes, parsed, extension));
        EXPECT_EQ(parsed, text);
        EXPECT_EQ(extension, 3);
        EXPECT_EQ(bytes.find(text.empty() ? "\x01\x02" : text), std::string::npos) << "the text is scrambled";
    }
    std::string bytes = BuildArchiveKeyFile("secretkey", 0, 5);
    std::string parsed;
    int extension = 0;
    // Flipping one bit at offset 22 must make the parse fail; the count at offset 5 set to 200 and
    // a 100-byte prefix must each be rejected too.
    bytes[22] ^= 1;
    EXPECT_FALSE(ParseArchiveKeyFile(bytes, parsed, extension)) << "check byte";
    bytes = BuildArchiveKeyFile("secretkey", 0, 5);
    bytes[5] = char(200);
    EXPECT_FALSE(ParseArchiveKeyFile(bytes, parsed, extension)) << "count over the limit";
    EXPECT_FALSE(ParseArchiveKeyFile(bytes.substr(0, 100), parsed, extension)) << "short";
}

TEST_F(ArchiveProbe, KeyFileSearchOrderSkipsArchivesAndSetsTheExtension) {
    std::string extension = ".tarq";
    // With nothing written yet, both mode -1 and mode 5 find no key and return "".
    EXPECT_EQ(ReadArchiveKeyFile(-1, extension, root, "Data/"), "");
    EXPECT_EQ(ReadArchiveKeyFile(5, extension, root, "Data/"), "");
    // An archive named like the first candidate is passed over; a later candidate is read.
    Write(root + "Game.tarq", Header(8, 0));
    Write(root + "List.pak", BuildArchiveKeyFile("second", 2, 9));
    Write(root + "Data2.tarq", BuildArchiveKeyFile("third", 4, 9));
    // Game.tarq is skipped because it is an archive, and List.pak is found before Data2.tarq; the
    // extension is rewritten to the winner's.
    EXPECT_EQ(ReadArchiveKeyFile(-1, extension, root, "Data/"), "second");
    EXPECT_EQ(extension, ".pak");
    // Stems come first, extensions within a stem: Game.data beats List.pak.
    Write(root + "Game.data", BuildArchiveKeyFile("first", 1, 3));
    extension = ".tarq";
    EXPECT_EQ(ReadArchiveKeyFile(-1, extension, root, "Data/"), "first");
    EXPECT_EQ(extension, ".data");
    // A bad check byte gives "" and leaves the extension.
    std::string bad = BuildArchiveKeyFile("first", 1, 3);
    bad[21] ^= 0x40;
    Write(root + "Game.data", bad);
    extension = ".tarq";
    // List.pak still holds "second", yet the result is "": a damaged first candidate ends the
    // search instead of passing it on.
    EXPECT_EQ(ReadArchiveKeyFile(-1, extension, root, "Data/"), "");
    EXPECT_EQ(extension, ".tarq");
    // So does a first candidate too large to be a key file: the later ones are not read.
    Write(root + "Game.data", std::string((1 << 20) + 1, 'x'));
    EXPECT_EQ(ReadArchiveKeyFile(-1, extension, root, "Data/"), "");
    EXPECT_EQ(extension, ".tarq");
}

TEST_F(ArchiveProbe, DataFolderModeAndTheStandardKeyFile) {
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "Data"));
    std::string extension = ".tarq";
    // Mode 1 writes the standard key into the data folder and returns "OK". Modes 0 and 10 read it
    // back and mode 2 gives "". A missing folder gives the fixed error text.
    EXPECT_EQ(ReadOrWriteKeyFile(1, root + "Data", "standard"), "OK");
    // Mode 0 finds "GameFile.data" in the data folder as a candidate.
    EXPECT_EQ(ReadArchiveKeyFile(0, extension, root, "Data/"), "standard");
    EXPECT_EQ(ReadOrWriteKeyFile(0, root + "Data"), "standard");
    EXPECT_EQ(ReadOrWriteKeyFile(10, root + "Data"), "standard");
    EXPECT_EQ(ReadOrWriteKeyFile(2, root + "Data"), "");
    EXPECT_EQ(ReadOrWriteKeyFile(1, root + "Missing", "x"), "FILE CAN'T OPEN.");
    // A candidate with no key text defers to the standard key data file.
    Write(root + "Data/Game.tarq", BuildArchiveKeyFile("", 0, 1));
    EXPECT_EQ(ReadArchiveKeyFile(0, extension, root, "Data/"), "standard");
    // No key file in the data folder but the data archive beside the executable: the
    // executable's folder is searched.
    RemoveTree(root + "Data");
    Write(root + "Data.tarq", Header(8, 0));
    Write(root + "BasicData2.resource", BuildArchiveKeyFile("beside", 7, 2));
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "Data"));
    extension = ".tarq";
    EXPECT_EQ(ReadArchiveKeyFile(0, extension, root, "Data/"), "beside");
    EXPECT_EQ(extension, ".resource");
}

}  // namespace
