#include "runtime/shell/game_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/headless.h"
#include "runtime/catalogue/message_catalogue.h"
#include "support/container_growth_limited.h"
#include "support/documents_folder_info.h"
#include "support/temp_folder.h"

namespace {

TEST(GamePaths, IsSafeGamePathTable) {
    const struct {
        const char* path;
        int strict;
        bool safe;
    } cases[] = {
        {"Save/a.txt", 0, true},
        {"Save\\a.txt", 0, true},
        {"a.txt", 1, true},
        {"", 0, true},
        {"..abc", 0, true},  // ".." only at the very start and no dot-slash
        {"..abc", 1, true},
        {"a..b/c", 0, false},  // ".." from the second character on
        {"..\\x", 0, false},
        {"../x", 0, false},
        {"a/../b", 0, false},
        {"a/./b", 0, false},
        {"a.\\b", 0, false},
        {"C:\\x", 0, false},
        {"C:x", 0, false},
        {"a%b", 0, false},
        {"//server/share", 0, false},
        {"\\\\server\\share", 0, false},
        // Refused beyond the original table: what still leaves the folder or is not the file.
        {"/etc/passwd", 0, false},
        {"\\Windows\\x.txt", 0, false},
        {"..", 0, false},
        {"CON", 0, false},
        {"nul.txt", 0, false},
        {"Save/com1", 0, false},
        {"Save/LPT9.log", 0, false},
        {"Save/CONOUT$", 0, false},
        {"Save/COM0.txt", 0, true},  // not a device
        {"Save/CONSOLE.txt", 0, true},
        {"Save./a.txt", 0, false},  // "./"
        {".hidden", 0, true},
        // A final dot leaves the name, not the folder.
        {"Data/BasicData/DataBase.dat.", 0, true},
        {"a.txt.", 1, true},
        {"Ver.1.\\x", 0, false},  // ".\\"
        {"CON.", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeGamePath(c.path, c.strict), c.safe) << c.path << " strict " << c.strict;
    // A path a folder check judges next refuses a folder Windows opens under another name, and
    // keeps the strict rules; the file's own final dot leaves it in the folder that was judged.
    const struct {
        const char* path;
        bool safe;
    } writes[] = {
        {"Save/a.txt", true},  {"Data/BasicData/DataBase.dat.", true},
        {"a.txt.", true},      {"log.", true},
        {"Sub./a.txt", false}, {"Sub.\\a.txt", false},
        {"a/../b", false},     {"CON", false},
        {"CON.", false},       {"a.b/c.txt", true},
    };
    for (const auto& c : writes) EXPECT_EQ(IsSafeGameWritePath(c.path), c.safe) << c.path;
}

// Reads refuse ":" and ".." anywhere and what leaves the folder all the same; "%", the
// folder's own "." and names ending in a dot pass. A search pattern refuses ".." only where it
// leaves the folder.
TEST(GamePaths, IsSafeGameReadAndSearchPathTable) {
    const struct {
        const char* path;
        bool read, search;
    } cases[] = {
        {"Save/a.txt", true, true},
        {"./a.txt", true, true},
        {".\\Save\\.\\a.txt", true, true},
        {"a%b%.txt", true, true},
        {".hidden", true, true},
        {"..abc", false, true},
        {"a..b.png", false, true},
        {"Save/x..", false, true},
        {"a/../b", false, false},
        {"..", false, false},
        {"a/.. /b", false, false},
        {"a/.../b", false, false},
        {"a\\. .\\b", false, false},
        {"C:x", false, false},
        {"a:b", false, false},
        {"/etc/passwd", false, false},
        {"\\Windows\\x.txt", false, false},
        {"\\\\server\\share", false, false},
        {"//server/share", false, false},
        {"CON", false, false},
        {"Save/nul.txt", false, false},
        {"Save/nul.", false, false},
        {"x.txt.", true, true},
        {"Save./a.txt", true, true},
        {"Data/BasicData/DataBase.dat. ", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafeGameReadPath(c.path), c.read) << c.path;
        EXPECT_EQ(IsSafeGameSearchPath(c.path), c.search) << c.path;
    }
}

// A folder to list takes the folder's own "." and names ending in a dot; a search pattern
// takes them too, where they choose names without an extension. Both refuse what the other
// checks refuse as leaving the folder.
TEST(GamePaths, FolderAndSearchPathTable) {
    const struct {
        const char* path;
        bool folder, search;
    } cases[] = {
        {".", true, true},
        {"Folder/.", true, true},
        {"Folder\\.", true, true},
        {"Folder", true, true},
        {"", true, true},
        {"Save/*.", true, true},
        {"Save/note.", true, true},
        {"Save./x", false, true},   // "./" as the folder check reads characters
        {"./Folder", false, true},  // "./" stays refused where the folder check refuses it
        {"Folder/./", false, true},
        {"a%b", false, true},
        {"..", false, false},
        {"Folder/..", false, false},
        {"../*.", false, false},
        {"Save/../*.", false, false},
        {"...", false, false},
        {"Save/a..b*.png", false, true},
        {"Save/.. /*.", false, false},
        {"\\*.", false, false},
        {"//server/share/*.", false, false},
        {"C:*.", false, false},
        {"Save/nul.", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafeGameFolderPath(c.path), c.folder) << c.path;
        EXPECT_EQ(IsSafeGameSearchPath(c.path), c.search) << c.path;
    }
}

// Paths no check of their own governs leave the folder only by an absolute path, a drive, a
// ".." component (also as Windows reads one: "...", ".. ") or a device name; any other name
// is a file.
TEST(GamePaths, IsPathInsideGameFolderTable) {
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"a.png", true},
        {"a..b.png", true},
        {"..abc.png", true},
        {"abc...png", true},
        {"50%.png", true},
        {"./a.png", true},
        {".\\Sub\\.\\a.png", true},
        {"Sub/a.b./c.png", true},
        {"x.png.", true},    // Windows opens x.png: still a file inside the folder
        {"ab:c.png", true},  // not a drive: Windows reads a stream of "ab"
        {"Sub/C:x.png", true},
        {".hidden", true},
        {"<<MYGAMES>>x.png", true},
        {"Sub/COM0.png", true},
        {"Sub/CONSOLE.png", true},
        {"compass.ogg", true},
        {"", true},
        {"..", false},
        {"../x.png", false},
        {"..\\x.png", false},
        {"Sub/../../x.png", false},
        {"Sub/..", false},
        {".../x.png", false},
        {"Sub\\..\\x.png", false},
        {".. /x.png", false},
        {"Sub/. ./x.png", false},
        {"/etc/passwd", false},
        {"\\Windows\\x.png", false},
        {"//server/share/x.png", false},
        {"\\\\?\\C:\\x.png", false},
        {"C:\\x.png", false},
        {"C:x.png", false},
        {"c:/x.png", false},
        {"a:b.png", false},  // drive A:, relative to its current folder
        {"1:x.png", false},
        {"\xC3\xA9:x.png", false},  // one character before the ":", as Windows counts it
        {"com1.ogg", false},
        {"COM9", false},
        {"Sub/nul.png", false},
        {"con", false},
        {"Sub/aux.tar.gz", false},
        {"prn./x.png", false},
        {"lpt1 .png", false},  // Windows drops the spaces before the extension
        {"con:x.png", false},
        {"COM\xC2\xB9.ogg", false},  // superscript one
        {"lpt\xC2\xB3", false},
        {"CONIN$", false},
        {"Sub/conout$.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPathInsideGameFolder(c.path), c.inside) << c.path;
}

TEST(GamePaths, IsMovieFileNameTable) {
    const struct {
        const char* name;
        bool movie;
    } cases[] = {{"a.ogv", true}, {"B.MPG", true},  {"x.Avi", true}, {"Movie/x.mP4", true}, {".mp4", true},
                 {"mp4", false},  {"x.mp3", false}, {"xmp4", false}, {"a.ogvx", false},     {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}

using TestSupport::FixedDocumentsInfo;

class GamePathFiles : public ::testing::Test {
protected:
    void SetUp() override {
        auto services = platform_.Services();
        services.systemInfo = &info_;
        previous_ = Platform::Installed();
        Platform::Install(services);
        previousDir_ = Platform::Files().CurrentDirectory();
        root_ = TestSupport::MakeTempFolder("game_paths");
        // A write error's box also goes to the error log in the current folder: keep it here.
        Platform::Files().SetCurrentDirectory(root_);
    }
    void TearDown() override {
        Platform::Files().SetCurrentDirectory(previousDir_);
        TestSupport::RemoveTree(root_);
        Platform::Install(previous_);
    }
    std::string Read(const std::string& path) {
        return TestSupport::PathExists(path) ? TestSupport::ReadWholeFile(path) : "<missing>";
    }
    // Folder names as the system gives them use either separator.
    static std::string Slashed(std::string path) {
        for (char& c : path)
            if (c == '\\') c = '/';
        return path;
    }
    bool IsFolder(const std::string& path) {
        Platform::FileInfo info;
        return Platform::Files().Stat(path, info) && info.isDirectory;
    }

    Platform::HeadlessPlatform platform_;
    FixedDocumentsInfo info_;
    Platform::Services previous_;
    std::string previousDir_;
    std::string root_;
};

TEST_F(GamePathFiles, ResolveMyGamesPathByMode) {
    info_.folder = "/home/p/Documents";
    const std::string base = "/home/p/Documents\\My Games\\My Game\\";
    const std::string exe = GetExeFolder();
    const struct {
        const char* path;
        const char* title;
        int mode;
        std::string result;
    } cases[] = {
        {"<<MYGAMES>>Save\\", "My/\\ Game", 0, base + "Save\\"},  // separators leave the title
        {"<<MYGAMES>>Save\\", "My Game", 1, base},
        {"<<MYGAMES>>Save\\", "My Game", 2, "Save\\"},
        {"<<MYGAMES>>Save\\", "My Game", 4, "1"},
        {"<<MYGAMES>>Save\\", "My Game", 3, ""},
        {"<<MYGAMES>>a<<MYGAMES>>", "My Game", 0, base + "a" + base},
        {"<<MYGAMES>>x", "", 1, "/home/p/Documents\\My Games\\"},  // no title part
        {"Save/<<MYGAMES>>x", "My Game", 0, "Save/<<MYGAMES>>x"},  // the marker only counts at the start
        {"Save/a", "My Game", 1, exe},
        {"Save/a", "My Game", 2, "Save/a"},
        {"Save/a", "My Game", 4, ""},
        // A title that would climb out of "My Games" gets no folder of its own.
        {"<<MYGAMES>>Save\\", "..", 0, "/home/p/Documents\\My Games\\Save\\"},
        {"<<MYGAMES>>x", "/.. .", 1, "/home/p/Documents\\My Games\\"},
        {"<<MYGAMES>>x", "..a", 1, "/home/p/Documents\\My Games\\..a\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveMyGamesPath(c.path, c.title, c.mode), c.result) << c.path << " " << c.mode;

    info_.folder.clear();  // no documents folder: the marker is left alone
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save\\", "T", 0), "<<MYGAMES>>Save\\");
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save\\", "T", 1), exe);
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save\\", "T", 4), "");
}

TEST_F(GamePathFiles, CreatePathFoldersMakesEachFolderBelowTheBase) {
    const std::string base = root_ + "/";
    EXPECT_EQ(CreatePathFolders("One/Two\\file.sav", base), "file.sav");
    EXPECT_TRUE(IsFolder(root_ + "/One"));
    EXPECT_TRUE(IsFolder(root_ + "/One/Two"));
    EXPECT_EQ(Slashed(Platform::Files().CurrentDirectory() + "/"), Slashed(GetExeFolder()));

    Platform::Files().SetCurrentDirectory(root_);
    EXPECT_EQ(CreatePathFolders("C:\\x\\y.txt", base), "") << "a drive creates nothing";
    EXPECT_EQ(Slashed(Platform::Files().CurrentDirectory()), Slashed(root_)) << "and leaves the directory";
    EXPECT_EQ(CreatePathFolders("plain.txt", base), "plain.txt");
    // ".." is deleted, so the walk stays below the base.
    EXPECT_EQ(CreatePathFolders("../../Up/f.txt", base), "f.txt");
    EXPECT_TRUE(IsFolder(root_ + "/Up"));
}

TEST_F(GamePathFiles, WriteTextFileWritesCarriageReturnsAndReportsFailure) {
    const std::string path = root_ + "/out.txt";
    ASSERT_TRUE(TestSupport::WriteWholeFile(path, "old contents that are longer"));
    EXPECT_TRUE(WriteTextFile("a\nb\r\nc", path));
    EXPECT_EQ(Read(path), "a\r\nb\r\r\nc");
    EXPECT_TRUE(platform_.messageBox.ShownBoxes().empty());

    MessageLanguageIndex = 0;
    EXPECT_FALSE(WriteTextFile("x", root_ + "/missing/out.txt"));
    MessageLanguageIndex = 1;
    ASSERT_EQ(platform_.messageBox.ShownBoxes().size(), 1u);
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].title, "書き込みエラー");
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].kind, Platform::MessageBoxKind::Plain) << "OK alone, no icon";
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].text,
              root_ + "/missing/out.txtに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
}

// A text whose line ends the memory cannot hold fails the write before the file is opened:
// the file keeps what it held, and the write error is shown as for a file that cannot be
// written.
TEST_F(GamePathFiles, WriteTextFileWithoutMemoryLeavesTheFile) {
    const std::string path = root_ + "/kept.txt";
    ASSERT_TRUE(TestSupport::WriteWholeFile(path, "kept"));
    const std::string text = std::string(3000, 'a') + "\n";
    {
        TestSupport::ContainerGrowthLimited limited(2000);
        MessageLanguageIndex = 0;
        EXPECT_FALSE(WriteTextFile(text, path));
        MessageLanguageIndex = 1;
    }
    EXPECT_EQ(Read(path), "kept");
    ASSERT_EQ(platform_.messageBox.ShownBoxes().size(), 1u);
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].title, "書き込みエラー");
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].text,
              path + "に書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
    EXPECT_TRUE(WriteTextFile(text, path));
    EXPECT_EQ(Read(path), std::string(3000, 'a') + "\r\n");
}

TEST_F(GamePathFiles, MoveFolderTreeMovesFilesAndFolders) {
    auto& fs = Platform::Files();
    const std::string from = root_ + "/from", to = root_ + "/to";
    ASSERT_TRUE(fs.CreateDirectory(from));
    ASSERT_TRUE(fs.CreateDirectory(from + "/Sub"));
    ASSERT_TRUE(fs.CreateDirectory(to));
    ASSERT_TRUE(TestSupport::WriteWholeFile(from + "/a.txt", "new a"));
    ASSERT_TRUE(TestSupport::WriteWholeFile(from + "/Sub/b.txt", "b"));
    ASSERT_TRUE(TestSupport::WriteWholeFile(from + "/.hidden", "h"));
    ASSERT_TRUE(TestSupport::WriteWholeFile(to + "/a.txt", "old a"));

    EXPECT_EQ(MoveFolderTree(from, to), 1);
    EXPECT_EQ(Read(to + "/a.txt"), "new a") << "replaced";
    EXPECT_EQ(Read(to + "/Sub/b.txt"), "b");
    EXPECT_EQ(Read(to + "/.hidden"), "<missing>") << "dot names are skipped";
    EXPECT_EQ(Read(from + "/.hidden"), "h");
    EXPECT_EQ(Read(from + "/a.txt"), "<missing>");
    EXPECT_FALSE(IsFolder(from + "/Sub"));
    EXPECT_TRUE(IsFolder(from)) << "the source itself stays";

    EXPECT_EQ(MoveFolderTree("", to), 0);
    EXPECT_EQ(MoveFolderTree(root_ + "/none", to), 0);
    EXPECT_EQ(MoveFolderTree(to, to + "/"), 0) << "the same folder";
}

}  // namespace
