#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/services.h"
#include "support/file_marks.h"
#include "support/process.h"

namespace {

class FileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = fs.ExecutableDirectory() + "/fs_test_" + std::to_string(stamp) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(fs.CreateDirectory(root)) << root;
    }
    void TearDown() override { RemoveTree(root); }

    void RemoveTree(const std::string& folder) {
        std::vector<Platform::FileInfo> entries;
        fs.List(folder, entries);
        for (const auto& entry : entries) {
            const std::string path = folder + "/" + entry.name;
            if (entry.isDirectory)
                RemoveTree(path);
            else
                fs.RemoveFile(path);
        }
        fs.RemoveDirectory(folder);
    }

    bool WriteFile(const std::string& path, const std::string& bytes) {
        auto file = fs.Open(path, Platform::OpenMode::Write);
        return file && file->Write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size());
    }

    std::string ReadFile(const std::string& path) {
        auto file = fs.Open(path, Platform::OpenMode::Read);
        if (!file) return "<missing>";
        std::string bytes(size_t(file->Size()), '\0');
        if (file->Read(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size())) return "<short>";
        return bytes;
    }

    Platform::FileSystemService& fs = *Platform::NativeServices().files;
    std::string root;
};

TEST_F(FileSystem, WriteReadSeekAppendRoundTrip) {
    const std::string path = root + "/data.bin";
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
    bytes[10] = '\n';
    bytes[11] = '\r';
    bytes[12] = 0x1A;  // nothing in the stack may treat the file as text
    ASSERT_TRUE(WriteFile(path, bytes));
    EXPECT_EQ(ReadFile(path), bytes);

    auto file = fs.Open(path, Platform::OpenMode::ReadWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Size(), 70000);
    EXPECT_EQ(file->Seek(-4, Platform::SeekFrom::End), 69996);
    char tail[8];
    EXPECT_EQ(file->Read(tail, 8), 4) << "a read past the end is short, not an error";
    EXPECT_EQ(std::memcmp(tail, bytes.data() + 69996, 4), 0);
    EXPECT_EQ(file->Seek(100, Platform::SeekFrom::Begin), 100);
    EXPECT_EQ(file->Write("XY", 2), 2);
    EXPECT_EQ(file->Tell(), 102);
    EXPECT_EQ(file->Seek(-2, Platform::SeekFrom::Current), 100);
    char two[2];
    EXPECT_EQ(file->Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "XY");
    EXPECT_TRUE(file->Flush());
    file.reset();

    auto appender = fs.Open(path, Platform::OpenMode::Append);
    ASSERT_NE(appender, nullptr);
    EXPECT_EQ(appender->Write("end", 3), 3);
    appender.reset();
    const std::string after = ReadFile(path);
    ASSERT_EQ(after.size(), 70003u);
    EXPECT_EQ(after.substr(100, 2), "XY");
    EXPECT_EQ(after.substr(70000), "end");

    // Write truncates an existing file.
    ASSERT_TRUE(WriteFile(path, "short"));
    EXPECT_EQ(ReadFile(path), "short");
}

TEST_F(FileSystem, OpenRefusesWhatIsNotThere) {
    EXPECT_EQ(fs.Open(root + "/missing", Platform::OpenMode::Read), nullptr);
    EXPECT_EQ(fs.Open(root + "/missing", Platform::OpenMode::ReadWrite), nullptr);
    EXPECT_EQ(fs.Open(root + "/no/such/folder/file", Platform::OpenMode::Write), nullptr);
    EXPECT_EQ(fs.Open(root, Platform::OpenMode::Read), nullptr) << "a folder is not a file";
}

TEST_F(FileSystem, FoldersListStatRenameRemove) {
    ASSERT_TRUE(fs.CreateDirectory(root + "/sub"));
    EXPECT_FALSE(fs.CreateDirectory(root + "/sub")) << "creating an existing folder fails";
    ASSERT_TRUE(WriteFile(root + "/sub/a.txt", "12345"));
    // Both separators name the same file.
    ASSERT_TRUE(WriteFile(root + "\\sub\\b.txt", "x"));
    EXPECT_EQ(ReadFile(root + "/sub/b.txt"), "x");

    std::vector<Platform::FileInfo> entries;
    ASSERT_TRUE(fs.List(root + "/sub", entries));
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_GT(entries[0].modifiedUnixSeconds, 1500000000);
    EXPECT_FALSE(fs.List(root + "/none", entries));

    Platform::FileInfo info;
    ASSERT_TRUE(fs.Stat(root + "/sub", info));
    EXPECT_TRUE(info.isDirectory);
    EXPECT_EQ(info.name, "sub");
    EXPECT_FALSE(fs.Stat(root + "/sub/none", info));

    EXPECT_FALSE(fs.Rename(root + "/sub/a.txt", root + "/sub/b.txt")) << "rename never replaces a file";
    EXPECT_EQ(ReadFile(root + "/sub/b.txt"), "x");
    ASSERT_TRUE(fs.Rename(root + "/sub/a.txt", root + "/sub/c.txt"));
    EXPECT_EQ(ReadFile(root + "/sub/c.txt"), "12345");
    EXPECT_FALSE(fs.Stat(root + "/sub/a.txt", info));

    EXPECT_FALSE(fs.RemoveDirectory(root + "/sub")) << "a folder with files stays";
    EXPECT_TRUE(fs.RemoveFile(root + "/sub/b.txt"));
    EXPECT_TRUE(fs.RemoveFile(root + "/sub/c.txt"));
    EXPECT_FALSE(fs.RemoveFile(root + "/sub/c.txt"));
    EXPECT_TRUE(fs.RemoveDirectory(root + "/sub"));
}

// The system's search, as Windows runs it: "." and ".." are entries of every folder, "*.*"
// and "*." take a name without a ".", "?" takes no character before a "." or at the end.
TEST_F(FileSystem, FindSearchesAsTheSystemDoes) {
    for (const char* name : {"README", "file.txt", "file1.txt", "file12.txt", "a.b.txt", "Notes.TXT"})
        ASSERT_TRUE(WriteFile(root + "/" + name, "x")) << name;
    ASSERT_TRUE(fs.CreateDirectory(root + "/Save"));
    auto find = [&](const std::string& folder, const char* pattern) {
        std::vector<Platform::FileInfo> matches;
        std::vector<std::string> names;
        if (fs.Find(folder, pattern, matches))
            for (const auto& m : matches) names.push_back(m.name);
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    const Names all = {".", "..", "Notes.TXT", "README", "Save", "a.b.txt", "file.txt", "file1.txt", "file12.txt"};
    const struct {
        const char* pattern;
        Names want;
    } cases[] = {
        {"*", all},
        {"*.*", all},
#ifndef _WIN32
        // Wine's search, which the Windows build meets under test, takes "*." as "*" and "?" as
        // exactly one character; Windows's own follows the rules checked here and below.
        {"*.", {".", "..", "README", "Save"}},
        {"file?.txt", {"file.txt", "file1.txt"}},
        {"file??.txt", {"file.txt", "file1.txt", "file12.txt"}},
#endif
        {"*.txt", {"Notes.TXT", "a.b.txt", "file.txt", "file1.txt", "file12.txt"}},
        {"*.b", {}},
        {"a.*", {"a.b.txt"}},
        {"readme", {"README"}},
        {"README.*", {"README"}},
        {"none*", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(find(root, c.pattern), c.want) << c.pattern;
    EXPECT_EQ(find(root + "/Save", "*.*"), (Names{".", ".."})) << "an empty folder";
    EXPECT_EQ(find(root + "/none", "*"), Names{});

    // The system's order: "." and ".." first, then the folder as it lists.
    std::vector<Platform::FileInfo> matches, entries;
    ASSERT_TRUE(fs.Find(root, "*", matches));
    ASSERT_TRUE(fs.List(root, entries));
    ASSERT_EQ(matches.size(), entries.size() + 2);
    EXPECT_EQ(matches[0].name, ".");
    EXPECT_EQ(matches[1].name, "..");
    EXPECT_TRUE(matches[0].isDirectory && matches[1].isDirectory);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(matches[i + 2].name, entries[i].name);
}

// The rules on their own, beyond what a folder shows.
TEST(WindowsNameMatches, Rules) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},
        {"*.", "README", true},
        {"*.", "a.txt", false},
        {"*.", ".", true},
        {"file?.txt", "file.txt", true},
        {"file?.txt", "FILE1.TXT", true},
        {"file?.txt", "file12.txt", false},
        {"a?", "a", true},
        {"a?b", "a.b", false},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "a.b.txt", true},
        {"*x", "a.bx", true},
        {"a*.c", "ab.b.c", true},
        {"?.?", "a", true},
        {"名?.txt", "名前.txt", true},
        {"名?.txt", "名前前.txt", false},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::WindowsNameMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// A pattern with a run of stars over a long name (a game's search, matched here as the
// system matches): it answers as the rules say, each star's places tried once.
TEST(WindowsNameMatches, ManyStarsOverALongName) {
    std::string stars;
    for (int i = 0; i < 24; ++i) stars += "*a";
    const std::string name(200, 'a');
    const struct {
        std::string pattern, name;
        bool match;
    } cases[] = {
        {stars + "*b", name, false},
        {stars + "*b", name + "b", true},
        {stars, name, true},
        {stars + "a", std::string(24, 'a'), false},
        {stars + "*.b", name + ".c", false},
        {stars + "*.b", name + ".b", true},
        {stars + "?", name + ".", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::WindowsNameMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name.size();
}

// Game data names files in any case: each component of a path is matched to the entry that
// equals it without regard to ASCII case; what matches nothing stays as given.
TEST_F(FileSystem, MatchCaseFindsEntriesInAnyCase) {
    ASSERT_TRUE(fs.CreateDirectory(root + "/Data"));
    ASSERT_TRUE(fs.CreateDirectory(root + "/Data/BasicData"));
    ASSERT_TRUE(WriteFile(root + "/Data/BasicData/Game.dat", "game"));
    struct Case {
        const char* asked;
        const char* found;  // as matched; null: the file is not there
    } cases[] = {
        {"/Data/BasicData/Game.dat", "/Data/BasicData/Game.dat"},
        {"/Data/BasicData/GAME.DAT", "/Data/BasicData/Game.dat"},     // the folder stands as given
        {"/data/basicdata/game.dat", "/Data/BasicData/Game.dat"},     // every component differs
        {"\\DATA\\BasicData\\game.DAT", "/Data/BasicData/Game.dat"},  // either separator
        {"/Data/BasicData/Other.dat", nullptr},
        {"/Data/None/Game.dat", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::string matched = fs.MatchCase(root + c.asked);
        EXPECT_EQ(ReadFile(matched), c.found ? "game" : "<missing>");
#ifndef _WIN32
        // Names that exist exactly come back as they are on disk.
        if (c.found) {
            EXPECT_EQ(matched, root + c.found);
        }
#endif
    }
    std::vector<std::string> names;
    ASSERT_TRUE(fs.ListNames(root + "/Data", names));
    EXPECT_EQ(names, std::vector<std::string>{"BasicData"});
    EXPECT_FALSE(fs.ListNames(root + "/none", names));
}

TEST_F(FileSystem, NonAsciiNamesRoundTrip) {
    const std::string name = "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96_\xC3\xA9.sav";  // "セーブ_é.sav"
    ASSERT_TRUE(WriteFile(root + "/" + name, "save"));
    std::vector<Platform::FileInfo> entries;
    ASSERT_TRUE(fs.List(root, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);
    EXPECT_EQ(ReadFile(root + "/" + name), "save");
}

TEST_F(FileSystem, CurrentAndExecutableDirectory) {
    const std::string previous = fs.CurrentDirectory();
    ASSERT_FALSE(previous.empty());
    ASSERT_TRUE(fs.SetCurrentDirectory(root));
    ASSERT_TRUE(WriteFile("relative.txt", "r"));
    EXPECT_EQ(ReadFile(root + "/relative.txt"), "r");
    ASSERT_TRUE(fs.SetCurrentDirectory(previous));
    EXPECT_FALSE(fs.SetCurrentDirectory(root + "/none"));

    Platform::FileInfo info;
    ASSERT_TRUE(fs.Stat(fs.ExecutableDirectory(), info));
    EXPECT_TRUE(info.isDirectory);
}

#ifdef _WIN32
// Windows shares a file by the mode it is opened in: a file being read may be read again but not
// written (another program cannot change an archive the game holds open), a file being written
// is its writer's alone.
TEST_F(FileSystem, OpensShareOnlyWhatTheirModeAllows) {
    using Platform::OpenMode;
    const std::string path = root + "/a.bin";
    ASSERT_TRUE(WriteFile(path, "abc"));
    {
        auto reading = fs.Open(path, OpenMode::Read);
        ASSERT_TRUE(reading);
        auto second = fs.Open(path, OpenMode::Read);
        ASSERT_TRUE(second) << "a second reader";
        char byte = 0;
        EXPECT_EQ(second->Read(&byte, 1), 1);
        for (const OpenMode mode : {OpenMode::Write, OpenMode::ReadWrite, OpenMode::Append})
            EXPECT_FALSE(fs.Open(path, mode)) << "a writer beside a reader, mode " << int(mode);
    }
    for (const OpenMode mode : {OpenMode::ReadWrite, OpenMode::Append, OpenMode::Write}) {
        auto writing = fs.Open(path, mode);
        ASSERT_TRUE(writing) << int(mode);
        for (const OpenMode other : {OpenMode::Read, OpenMode::Append})
            EXPECT_FALSE(fs.Open(path, other)) << "mode " << int(other) << " beside mode " << int(mode);
    }
    EXPECT_EQ(ReadFile(path), "") << "free again once every handle is closed";
}

// Writing over a hidden or a system file (a save the player hid) replaces its contents, though
// Windows refuses a plain replacement of such a file (Wine does not: its rule is put in for the
// test); the written file is a plain one, as a file made anew is.
TEST_F(FileSystem, WritingOverAHiddenOrSystemFileReplacesIt) {
    using TestSupport::kFileHidden, TestSupport::kFileSystem;
    const TestSupport::HiddenFileReplaceRule rule;
    ASSERT_TRUE(rule.Installed());
    for (const unsigned marks : {kFileHidden, kFileSystem, kFileHidden | kFileSystem}) {
        SCOPED_TRACE(marks);
        const std::string path = root + "/save" + std::to_string(marks) + ".sav";
        ASSERT_TRUE(WriteFile(path, "the old save, longer"));
        ASSERT_TRUE(TestSupport::FileMarksSet(path, marks));
        ASSERT_EQ(TestSupport::FileMarks(path), marks);
        const int refusals = rule.Refusals();
        EXPECT_TRUE(WriteFile(path, "new"));
        EXPECT_EQ(rule.Refusals(), refusals + 1) << "the rule refused the plain replacement";
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(TestSupport::FileMarks(path), 0u) << "a written file is a plain one";
    }
}
#endif

#ifndef _WIN32
// The temporary folder has room for 1536 UTF-16 units with its separator and end, as on
// Windows; a longer one is none, so no temporary file is made anywhere else.
TEST(TemporaryFolder, ALongerFolderIsNone) {
    const char* was = std::getenv("TMPDIR");
    const std::string kept = was ? was : "";
    const struct {
        std::string folder;
        bool taken;
    } cases[] = {
        {"/" + std::string(1533, 'x'), true},
        {"/" + std::string(1534, 'x'), false},
        {"/" + std::string(765, 'x') + "\xF0\x9F\x98\x80" + std::string(766, 'x'), true},  // a pair is two
        {"/" + std::string(766, 'x') + "\xF0\x9F\x98\x80" + std::string(766, 'x'), false},
        {"/" + std::string(765, 'x') + "\xC3\xA9" + std::string(767, 'x') + "/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.size());
        setenv("TMPDIR", c.folder.c_str(), 1);
        std::string expected = c.folder;
        if (expected.back() == '/') expected.pop_back();
        EXPECT_EQ(Platform::SystemTemporaryDirectory(), c.taken ? expected : "");
    }
    if (was)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
#endif

TEST(DynamicLibraries, LoadsASystemLibraryAndFindsASymbol) {
    Platform::DynamicLibraryService& libraries = *Platform::NativeServices().libraries;
#ifdef _WIN32
    const char* name = "kernel32.dll";
    const char* symbol = "GetTickCount";
#else
    const char* name = "libm.so.6";
    const char* symbol = "cos";
#endif
    auto library = libraries.Load(name);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(libraries.Symbol(library, symbol), nullptr);
    EXPECT_EQ(libraries.Symbol(library, "no_such_symbol_here"), nullptr);
    libraries.Unload(library);
    EXPECT_EQ(libraries.Load("no_such_library_here"), nullptr);
}

// The system's own library folders: where the system keeps the libraries this process runs
// on, never the current folder or one the environment names.
TEST(DynamicLibraries, SystemFoldersAreTheSystemsOwn) {
    Platform::DynamicLibraryService& libraries = *Platform::NativeServices().libraries;
    Platform::FileSystemService& files = *Platform::NativeServices().files;
#ifdef _WIN32
    // The system says where it lives in the environment it gives every process.
    const char* root = std::getenv("SystemRoot");
    ASSERT_NE(root, nullptr);
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    std::vector<std::string> folders = libraries.SystemFolders();
    for (std::string& folder : folders) folder = lower(folder);
    EXPECT_EQ(folders, (std::vector<std::string>{lower(std::string(root) + "\\system32"),
                                                 lower(std::string(root) + "\\system"), lower(root)}));
#else
    // A folder named by the environment stays out.
    const std::string planted = files.ExecutableDirectory() + "/planted_libraries";
    TestSupport::ScopedEnvironment path("LD_LIBRARY_PATH", planted.c_str());
    const std::vector<std::string> folders = libraries.SystemFolders();
    ASSERT_FALSE(folders.empty());
    for (const std::string& folder : folders) {
        EXPECT_EQ(folder.front(), '/') << folder;
        EXPECT_NE(folder, planted);
        EXPECT_EQ(folder.find("/local"), std::string::npos) << folder;
    }
    // The C library this process runs on, as the kernel mapped it, sits in one of them.
    std::string maps;
    auto file = files.Open("/proc/self/maps", Platform::OpenMode::Read);
    ASSERT_TRUE(file);
    char chunk[4096];
    for (int64_t n; (n = file->Read(chunk, sizeof chunk)) > 0;) maps.append(chunk, size_t(n));
    const size_t libc = maps.find("/libc.so.6");
    ASSERT_NE(libc, std::string::npos);
    const size_t start = maps.rfind(' ', libc) + 1;
    const std::string libcFolder = maps.substr(start, libc - start);
    EXPECT_NE(std::find(folders.begin(), folders.end(), libcFolder), folders.end()) << libcFolder;
#endif
    EXPECT_EQ(std::find(folders.begin(), folders.end(), files.CurrentDirectory()), folders.end());
}

}  // namespace
