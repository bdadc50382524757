#include "runtime/events/string_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_convert.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/events/game_folder_files.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/string_operation.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"
#include "support/container_growth_limited.h"
#include "support/game_folder_names.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/temp_folder.h"

namespace StringFilesTests {

constexpr int32_t kTarget = 3000000;
constexpr int32_t kRead = 0x500, kWrite = 0x600, kList = 0x700, kBase64 = 0xE00;
const char kText[] = "名前は「テスト」\nline2 ½";
const char kSjisText[] = "名前は「テスト」\nline2";

// Files made by Python beside the game, with what Python says they hold.
const char kFixtureScript[] = R"(
import base64, os, sys, wave
os.chdir(sys.argv[1])
text = '名前は「テスト」\nline2 ½'
for name, codec in (('u8.txt', 'utf-8'), ('u8bom.txt', 'utf-8-sig'), ('u16.txt', 'utf-16'),
                    ('u16be.txt', 'utf-16-be')):
    data = text.encode(codec)
    if codec == 'utf-16-be':
        data = b'\xfe\xff' + data
    open(name, 'wb').write(data)
open('sjis.txt', 'wb').write('名前は「テスト」\nline2'.encode('shift_jis'))
open('expect_sjis_write.bin', 'wb').write('名前\r\nです'.encode('cp932'))
blob = bytes(range(256)) + b'tail\x00\xff'
open('blob.bin', 'wb').write(blob)
open('expect_base64.txt', 'w').write(base64.b64encode(blob).decode())
os.makedirs('list/sub', exist_ok=True)
for name in ('b.txt', 'A.txt', 'ä.txt', 'É.txt', '.hidden', 'z 1.txt', '10.txt', '9.txt', 'item', '_x',
             'a.png', 'B.png'):
    open(os.path.join('list', name), 'w').write('x')
# NTFS keeps a folder's names in the order of their UTF-16 units, each upper-cased by the
# simple mapping (the C library's towupper in its UTF-8 locale); names that differ only in
# case, which NTFS cannot hold, by their bytes.
import ctypes, ctypes.util, struct
libc = ctypes.CDLL(ctypes.util.find_library('c'))
libc.setlocale.restype = ctypes.c_char_p
libc.setlocale.argtypes = [ctypes.c_int, ctypes.c_char_p]
assert libc.setlocale(0, b'C.UTF-8')
libc.towupper.restype = ctypes.c_uint32
libc.towupper.argtypes = [ctypes.c_uint32]
def ntfs_key(name):
    units = struct.unpack('<%dH' % (len(name.encode('utf-16-le')) // 2), name.encode('utf-16-le'))
    return ([u if 0xD800 <= u <= 0xDFFF else libc.towupper(u) for u in units], name.encode())
def write_listing(folder, names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        open(os.path.join(folder, name), 'w').write('x')
    listed = sorted(os.listdir(folder), key=ntfs_key)
    open('expect_' + folder + '.txt', 'w', encoding='utf-8', newline='').write('\n'.join(listed))
write_listing('list', [])
# Latin, Greek and Cyrillic letters beyond the basic alphabets, full-width Latin, title case.
write_listing('fold', ['\u0101a', '\u0100b', '\u03ACa', '\u0386b', '\u0463a', '\u0462b', '\uFF42', '\uFF21',
                       '\u00B5', '\u039B', '\u01C6', '\u01C4b', '\u01C5a', '\u0455', '\u0405a', 'z', '_', 'a'])
open('odd 100%.txt', 'w', encoding='utf-8').write('percent')
with wave.open('tone.wav', 'wb') as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(b'\x00\x10' * 11025)
open('expect_tone_ms.txt', 'w').write(str(11025 * 1000 // 22050))
)";

class StringFilesTest : public EventTestSupport::GameFolderEventTest {
protected:
    void SetUp() override {
        GameFolderEventTest::SetUp();
        InstallStringOperationCommand();
        basic.utf8 = 1;
    }
    // Python's fixtures in the game folder; false without Python. The script goes in a file (its
    // text is not ASCII) beside the game folder, and the folder by its host path (under Wine, its
    // Windows form means nothing to Debian's Python).
    bool MakeFixtures() {
        const std::string script = root + "_fixtures.py";
        if (!TestSupport::WriteWholeFile(script, kFixtureScript)) return false;
        const int exitCode = TestSupport::RunHostProgram("/usr/bin/python3",
                                                         {TestSupport::HostPath(script), TestSupport::HostPath(root)});
        Platform::Files().RemoveFile(script);
        return exitCode == 0;
    }
    // One line of command 122 with the source text `source` (a literal).
    void Run(int32_t option, const std::string& source, std::vector<int32_t> extra = {}) {
        std::vector<int32_t> args{122, kTarget, option, 0};
        args.insert(args.end(), extra.begin(), extra.end());
        RunOneLine(std::move(args), {source});
    }
    std::string Text() { return store->ReadStringVariable(kTarget, nullptr); }
    // The order a folder of the fixtures lists in: on Windows the system's own search gives
    // it, elsewhere NTFS's order of the names, as Python says.
    std::string ExpectedListing(const std::string& folder) {
#ifdef _WIN32
        std::vector<Platform::FileInfo> found;
        if (!Platform::Files().Find(root + "/" + folder, "*", found)) return "";
        std::string names;
        for (const auto& entry : found)
            if (entry.name != "." && entry.name != "..") names += (names.empty() ? "" : "\n") + entry.name;
        return names;
#else
        return TestSupport::ReadWholeFile(root + "/expect_" + folder + ".txt");
#endif
    }
    void SetText(const std::string& text) {
        store->WriteStringVariable(kTarget, nullptr, text);
    }
};

TEST_F(StringFilesTest, TextFilesOfEachEncodingReadToTheirText) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    struct Case {
        const char* path;
        std::vector<int32_t> encoding;  // the optional fifth argument
        std::string expect;
    } cases[] = {
        {"u8.txt", {}, kText},           {"u8.txt", {1}, kText},
        {"u8bom.txt", {}, kText},        {"u8bom.txt", {0}, kText},
        {"u16.txt", {}, kText},          {"u16be.txt", {}, kText},
        {"sjis.txt", {}, kSjisText},     {"sjis.txt", {2}, kSjisText},
        {"missing.txt", {}, "<NoFile>"}, {"<<NOT_A_KEYWORD>>", {}, "<NoFile>"},
    };
    for (const Case& c : cases) {
        SetText("before");
        Run(kRead, c.path, c.encoding);
        EXPECT_EQ(Text(), c.expect) << c.path;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(StringFilesTest, PathsOutsideTheGameFolderAreRefusedOnEveryOperation) {
    const char* refused[] = {"../x.txt", "/etc/hostname", "\\x.txt", "C:/x.txt", "a/../../x.txt", "CON", "nul.txt"};
    for (const char* path : refused) {
        for (const int32_t op : {kRead, kBase64}) {
            SetText("unchanged");
            Run(op, path);
            EXPECT_EQ(Text(), "unchanged") << path << " " << op;
        }
        SetText("unchanged");
        Run(kList, path);
        EXPECT_EQ(Text(), "<<ERROR>>") << path;
        SetText("text");
        Run(kWrite, path);
        Platform::FileInfo info;
        EXPECT_FALSE(Platform::Files().Stat(gameFolder_ + path, info)) << path;
    }
    // Only the write reports a refusal outside test play.
    EXPECT_FALSE(Errors().empty());
    for (const auto& e : Errors().Read()) EXPECT_NE(e.title.find("ゲームフォルダ外部"), std::string::npos) << e.title;

    // A data file named with a final dot (Windows writes it without the dot) meets the
    // BasicData check all the same.
    Errors().clear();
    SetText("text");
    Run(kWrite, "Data/BasicData/DataBase.dat.");
    for (const char* name : {"Data/BasicData/DataBase.dat.", "Data/BasicData/DataBase.dat"}) {
        Platform::FileInfo info;
        EXPECT_FALSE(Platform::Files().Stat(gameFolder_ + name, info)) << name;
    }
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("Basicdata"), std::string::npos) << Errors()[0].title;

    // In test play the read says why.
    Errors().clear();
    TestPlayFlag = 1;
    Run(kRead, "../x.txt");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("上位ﾌｫﾙﾀﾞ"), std::string::npos);
}

// "./", ".\" and "%" leave a path in the game folder: the reads and the file queries take them.
TEST_F(StringFilesTest, ReadsTakePathsThatStayInTheGameFolder) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    TestPlayFlag = 1;  // a refusal would say so
    const std::string blob = TestSupport::ReadWholeFile(root + "/expect_base64.txt");
    struct Case {
        int32_t option;
        const char* source;
        std::string expect;
    } cases[] = {
        {kRead, "./u8.txt", kText},
        {kRead, ".\\u8.txt", kText},
        {kRead, "list/./../u8.txt", "unchanged"},  // ".." still refused
        {kRead, "odd 100%.txt", "percent"},
        {kBase64, "./blob.bin", blob},
        {kRead, "<<GET_FILE_EXIST>>./u8.txt", "1"},
        {kRead, "<<GET_FILE_EXIST>>odd 100%.txt", "1"},
        {kRead, "<<GET_DIRECTORY_EXIST>>./list/", "1"},
    };
    for (const Case& c : cases) {
        SetText("unchanged");
        Run(c.option, c.source);
        EXPECT_EQ(Text(), c.expect) << c.source;
    }
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("上位ﾌｫﾙﾀﾞ"), std::string::npos);
}

// A name ending in a dot stays in the game folder: the reads and the folder list take it and
// open what the system opens for it (on Windows the name without its final dots, elsewhere the
// name as written). The write takes it as well.
TEST_F(StringFilesTest, ReadsListsAndWritesTakeNamesEndingInADot) {
#ifdef _WIN32
    const std::string folder = "Sub", file = "note.txt";
#else
    const std::string folder = "Sub.", file = "note.txt.";
#endif
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "/" + folder));
    ASSERT_TRUE(TestSupport::WriteWholeFile(root + "/" + file, "dot"));
    ASSERT_TRUE(TestSupport::WriteWholeFile(root + "/" + folder + "/in.txt", "inside"));
    TestPlayFlag = 1;  // a refusal would say so
    struct Case {
        int32_t option;
        const char* source;
        std::string expect;  // Base64 as Python encodes it
    } cases[] = {
        {kRead, "note.txt.", "dot"},           {kBase64, "note.txt.", "ZG90"}, {kRead, "Sub./in.txt", "inside"},
        {kBase64, "Sub.\\in.txt", "aW5zaWRl"}, {kList, "Sub.", "in.txt"},
    };
    for (const Case& c : cases) {
        SetText("unchanged");
        Run(c.option, c.source);
        EXPECT_EQ(Text(), c.expect) << c.source << " " << c.option;
    }
    EXPECT_TRUE(Errors().empty());

    // The write takes such a name too: the file is the one the system opens for it.
    for (const std::string& name : {std::string("log."), std::string("memo."), std::string("keep.txt.")}) {
        SetText("written " + name);
        Run(kWrite, name.c_str());
        std::string path = root + "/" + name;
#ifdef _WIN32
        while (path.back() == '.') path.pop_back();
#endif
        ASSERT_TRUE(TestSupport::PathExists(path)) << name;
        EXPECT_EQ(TestSupport::ReadWholeFile(path), "written " + name);
    }
    for (const auto& e : Errors().Read()) ADD_FAILURE() << e.title;
    // A folder ending in a dot stays refused: Windows opens the folder without it, which the
    // BasicData check did not judge.
    SetText("text");
    Run(kWrite, "BasicData./DataBase.dat");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("ゲームフォルダ外部"), std::string::npos) << Errors()[0].title;
    EXPECT_FALSE(TestSupport::PathExists(root + "/BasicData/DataBase.dat"));
}

TEST_F(StringFilesTest, WrittenFilesHoldExactlyTheirBytes) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    struct Case {
        const char* name;
        std::string text;
        std::vector<int32_t> encoding;
        int32_t utf8;
        std::string expect;  // empty: the Python fixture of a code-page write
    } cases[] = {
        {"two lines", "a\nb", {}, 1, "a\r\nb"},
        {"a byte-order mark asked for",
         "a\nb",
         {1},
         1,
         "\xEF\xBB\xBF"
         "a\r\nb"},
        {"only one mark",
         "\xEF\xBB\xBF"
         "x",
         {1},
         1,
         "\xEF\xBB\xBF"
         "x"},
        {"no mark for encoding 2", "x", {2}, 1, "x"},
        {"a code-page game writes its code page", "名前\nです", {}, 0, ""},
        // A leading byte-order mark (U+FEFF, or U+FFFE) is left out of a code-page text, and
        // one mark written where asked.
        {"a code-page game leaves out a leading mark",
         "\xEF\xBB\xBF"
         "a\nb",
         {},
         0,
         "a\r\nb"},
        {"a code-page game leaves out a leading U+FFFE",
         "\xEF\xBF\xBE"
         "ab",
         {},
         0,
         "ab"},
        {"a code-page game's one mark asked for",
         "\xEF\xBB\xBF"
         "x",
         {1},
         0,
         "\xEF\xBB\xBF"
         "x"},
    };
    for (const Case& c : cases) {
        basic.utf8 = c.utf8;
        SetText(c.text);
        Run(kWrite, "<<MYGAMES>>out/deep/w.txt", c.encoding);
        EXPECT_EQ(Text(), c.text) << c.name << ": the target stays";
        const std::string expect =
            c.expect.empty() ? TestSupport::ReadWholeFile(root + "/expect_sjis_write.bin") : c.expect;
        EXPECT_EQ(TestSupport::ReadWholeFile(gameFolder_ + "out/deep/w.txt"), expect) << c.name;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(StringFilesTest, DataFilesCannotBeWrittenIntoABasicDataFolder) {
    struct Case {
        const char* path;
        bool written;
    } cases[] = {{"<<MYGAMES>>BasicData/x.dat", false},
                 {"<<MYGAMES>>basicdata\\x.Project", false},
                 {"<<MYGAMES>>BasicData/x.txt", true},
                 {"<<MYGAMES>>Other/x.dat", true}};
    for (const Case& c : cases) {
        Errors().clear();
        SetText("t");
        Run(kWrite, c.path);
        std::string relative = std::string(c.path).substr(11);
        for (char& ch : relative)
            if (ch == '\\') ch = '/';
        Platform::FileInfo info;
        EXPECT_EQ(Platform::Files().Stat(gameFolder_ + relative, info), c.written) << c.path;
        EXPECT_EQ(Errors().size(), c.written ? 0u : 1u) << c.path;
    }
}

// A text written over a save or a file that pictures show is what they read next: the cached
// picture image goes, and a slot write waiting for the frame's end does not put the old save
// back over it. The caches of other files stay.
TEST_F(StringFilesTest, ATextWrittenOverASaveOrAPictureFileIsReadAgain) {
    const std::string exe = ExeFolder;
    ExeFolder = GetExeFolder();
    // The folder of the save below "My Games" stands, as the slot write waiting in it needs.
    CreateFolderChain(gameFolder_ + "Save/");
    constexpr int32_t kVariable = 2000004;
    struct Case {
        const char *path, *save, *picture;
        std::string written;
    } cases[] = {
        {"Save/SaveData02.sav", "Save/SaveData02.sav", "../Save/SaveData02.sav", root + "/Save/SaveData02.sav"},
        {"Save\\SaveData03.sav", "Save/SaveData03.sav", "../Save\\SaveData03.sav", root + "/Save/SaveData03.sav"},
        {"Data/Picture/t.txt", "Data/Picture/t.txt", "Picture/t.txt", root + "/Data/Picture/t.txt"},
        {"<<MYGAMES>>Save/SaveData04.sav", "<<MYGAMES>>Save/SaveData04.sav", "../Save/SaveData04.sav",
         gameFolder_ + "Save/SaveData04.sav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ReplaceSaveManager();
        WriteSaveSlotInt(0, kVariable, 7, c.save);
        WriteSaveSlotInt(0, kVariable, 7, "Save/other.sav");
        PictureImageCache.Append(c.picture, 1, 1, -1);
        PictureImageCache.Append("Picture/other.txt", 1, 1, -1);
        SetText("written");
        Run(kWrite, c.path);
        EXPECT_EQ(PictureImageCache.Find(c.picture, 1, 1), -1);
        EXPECT_NE(PictureImageCache.Find("Picture/other.txt", 1, 1), -1);
        FlushPendingSaveWrites();
        EXPECT_EQ(TestSupport::ReadWholeFile(c.written), "written") << "not the save waiting to be written";
        EXPECT_GT(TestSupport::ReadWholeFile(root + "/Save/other.sav").size(), 20u) << "the other slot's write";
        Platform::Files().RemoveFile(root + "/Save/other.sav");
        PictureImageCache.Clear();
    }
    for (const auto& e : Errors().Read()) ADD_FAILURE() << e.title << " / " << e.message;
    ReplaceSaveManager();
    ExeFolder = exe;
}

TEST_F(StringFilesTest, AFolderListsInTheSystemsOrderAndTheWorkingFolderStays) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    const std::string expect = ExpectedListing("list");
    ASSERT_FALSE(expect.empty());
    const std::string before = Platform::Files().CurrentDirectory();
    TestPlayFlag = 1;  // a refusal would say so
    // The folder's own "." names the folder.
    for (const char* path : {"list", "list/", "list\\", "list/.", "list\\."}) {
        Run(kList, path);
        EXPECT_EQ(Platform::Files().CurrentDirectory(), before) << path;
        EXPECT_EQ(Text(), expect) << path;
    }
    Run(kList, "");
    const std::string gameFolder = Text();
    EXPECT_NE(("\n" + gameFolder + "\n").find("\nlist\n"), std::string::npos) << gameFolder;
    Run(kList, ".");
    EXPECT_EQ(Text(), gameFolder) << "the game folder";
    Run(kList, "list/sub");
    EXPECT_EQ(Text(), "") << "an empty folder";
    Run(kList, "list/sub/.");
    EXPECT_EQ(Text(), "") << "an empty folder";
    EXPECT_TRUE(Errors().empty());
    Run(kList, "nowhere");
    EXPECT_EQ(Text(), "<<ERROR>>");
    Run(kList, "u8.txt");
    EXPECT_EQ(Text(), "<<ERROR>>") << "a file is no folder";

    // What leaves the folder, or writes "./" or ".\\", is refused with the box of a path
    // outside the game folder.
    for (const char* path :
         {"..", "list/..", "list/sub/../..", "./list", "list/./", "list/.\\sub", "/", "\\.", "C:.", "list./sub"}) {
        Errors().clear();
        SetText("unchanged");
        Run(kList, path);
        EXPECT_EQ(Text(), "<<ERROR>>") << path;
        ASSERT_FALSE(Errors().empty()) << path;
        EXPECT_NE(Errors()[0].title.find("上位ﾌｫﾙﾀﾞ"), std::string::npos) << path;
    }
}

// The names of the letters of many scripts, full-width ones too, upper-cased as NTFS
// compares them.
TEST_F(StringFilesTest, AFolderListsItsNamesInTheOrderOfTheirUpperCase) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    const std::string expect = ExpectedListing("fold");
    ASSERT_FALSE(expect.empty());
    Run(kList, "fold");
    EXPECT_EQ(Text(), expect);
#ifndef _WIN32
    // Pinned as well: "\u0101a" before "\u0100b" (one letter in two cases), the title-case
    // and lower-case digraphs beside the upper-case one, micro among the Greek.
    EXPECT_EQ(Text(),
              "a\nz\n_\n\u0101a\n\u0100b\n\u01C6\n\u01C5a\n\u01C4b\n\u03ACa\n\u0386b\n\u039B\n\u00B5\n\u0455\n"
              "\u0405a\n\u0463a\n\u0462b\n\uFF21\n\uFF42");
#endif
}

TEST_F(StringFilesTest, Base64OfAFileMatchesPythonsAndTheGamesOwnDataFilesAreRefused) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    Run(kBase64, "blob.bin");
    EXPECT_EQ(Text(), TestSupport::ReadWholeFile(root + "/expect_base64.txt"));
    TestSupport::WriteWholeFile(root + "/empty.bin", "");
    Run(kBase64, "empty.bin");
    EXPECT_EQ(Text(), "");
    Run(kBase64, "missing.bin");
    EXPECT_EQ(Text(), "<NoFile>");
    // A file the memory cannot hold reads as one that cannot be read, in either form.
    {
        TestSupport::ContainerGrowthLimited limited(4);
        for (const int32_t op : {kBase64, kRead}) {
            SetText("before");
            Run(op, "blob.bin");
            EXPECT_EQ(Text(), "<NoFile>") << op;
        }
    }
    // Written with a final "." component, separator, dot or space, a protected file is still
    // the same file.
    for (const char* path : {"Data/BasicData/DataBase.dat", "Data/MapData/Map001.MPS", "x/CommonEvent.dat",
                             "SysDatabase.project", "cdatabase.dat", "Data/BasicData/DataBase.dat/.",
                             "Data/BasicData/DataBase.dat/./", "Data/MapData/Map001.mps ", "cdatabase.dat\\.",
                             "Data/BasicData/DataBase.dat.", "Data/MapData/Map001.mps. "}) {
        Errors().clear();
        SetText("unchanged");
        Run(kBase64, path);
        EXPECT_EQ(Text(), "unchanged") << path;
        ASSERT_EQ(Errors().size(), 1u) << path;
        EXPECT_NE(Errors()[0].title.find("Base64"), std::string::npos);
    }
}

// Each operation fails as its own step does when the memory for its text cannot be had,
// however much the step before it could hold: a read as a file that cannot be read, a list
// as a folder that is not there, a write as a file that cannot be output (the file on disk
// stays as it was). A text that is had but cannot be stored (expanded and copied into the
// target) is stored as that failure too.
TEST_F(StringFilesTest, ATextTheMemoryLeftCannotHoldFailsAsItsOperationDoes) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    auto sizeOf = [&](const char* name) {
        Platform::FileInfo info;
        EXPECT_TRUE(Platform::Files().Stat(root + "/" + name, info)) << name;
        return size_t(info.size);
    };
    const std::string base64 = TestSupport::ReadWholeFile(root + "/expect_base64.txt");
    struct Case {
        int32_t op;
        const char* source;
        size_t limit;  // bytes a growth may ask for
        std::string expect;
    } cases[] = {
        // The file itself fits; its text as UTF-8 does not.
        {kRead, "sjis.txt", sizeOf("sjis.txt"), "<NoFile>"},
        {kRead, "u16.txt", sizeOf("u16.txt"), "<NoFile>"},
        {kRead, "u16be.txt", sizeOf("u16be.txt"), "<NoFile>"},
        // Read as it is, but not stored: the target's copy does not fit beside it.
        {kRead, "u8.txt", sizeOf("u8.txt"), "<NoFile>"},
        {kRead, "u8.txt", 2 * sizeOf("u8.txt"), kText},
        {kBase64, "blob.bin", sizeOf("blob.bin"), "<NoFile>"},
        {kBase64, "blob.bin", base64.size(), "<NoFile>"},
        {kBase64, "blob.bin", 2 * base64.size(), base64},
        {kList, "list", 16, "<<ERROR>>"},
    };
    for (const Case& c : cases) {
        SetText("before");
        {
            TestSupport::ContainerGrowthLimited limited(c.limit);
            Run(c.op, c.source);
        }
        EXPECT_EQ(Text(), c.expect) << c.source << " " << c.limit;
    }
    EXPECT_TRUE(Errors().empty());

    SetText("old");
    Run(kWrite, "<<MYGAMES>>out/w.txt");
    const std::string written = gameFolder_ + "out/w.txt";
    ASSERT_EQ(TestSupport::ReadWholeFile(written), "old");
    SetText("line1\nline2\nline3");
    {
        TestSupport::ContainerGrowthLimited limited(8);
        Run(kWrite, "<<MYGAMES>>out/w.txt");
    }
    EXPECT_EQ(TestSupport::ReadWholeFile(written), "old");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "【テキスト出力】 ファイルを出力できませんでした。");
    EXPECT_EQ(Errors()[0].location, "out/w.txt");
}

TEST_F(StringFilesTest, QueryKeywordsAnswerFromTheGameState) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    map.eventIdsByName["door"] = 53;
    MapEvent(53).definition.name = "door";
    MapEvent(53).tileGraphic = 5;
    MapEvent(0).graphicName = "npc.png";
    player.graphicName = "hero.png";
    player.overlayNames = {"hat.png", "cape.png"};
    // Names reach the query through the game's name map, as they reach the insert command: of
    // two events with one name, both take the later.
    commons.events[0].name = "twin";
    commons.events[1].name = "twin";
    commons.events[2].name = "heal";
    FillCommonEventNameMap(commons, CommonEventNameMap);
    map.tileSet.imageFiles[3] = "t3.png";
    struct Case {
        std::string source, expect;
    } cases[] = {
        {"<<GET_FILE_EXIST>>u8.txt", "1"},
        {"<<GET_FILE_EXIST>>list", "1"},
        {"<<GET_FILE_EXIST>>none.txt", "0"},
        {"<<GET_FILE_EXIST>>../x", "0"},
        {"<<GET_FILE_EXIST>>/etc/hostname", "0"},
        {"<<GET_DIRECTORY_EXIST>>list/", "1"},
        {"<<GET_DIRECTORY_EXIST>>list", "1"},
        {"<<GET_DIRECTORY_EXIST>>u8.txt", "0"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>door", "53"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>Door", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>53", "door"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>7", "<<NotFound>>"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>heal", "2"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>none", "-1"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>twin", "1"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>", "-1"},
        {"<<GET_TILE_FILENAME>>3", "t3.png"},
        {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-2", "hero.png\nhat.png\ncape.png"},
        {"<<GET_MAPEV_FILENAME>>53", "<TILE>37"},
        {"<<GET_MAPEV_FILENAME>>0", "npc.png"},
        {"<<GET_MAPEV_FILENAME>>9", "<<NotFound>>"},
        {"<<GET_STRING_WIDTH_COUNT>>abc", "3"},
        {"<<GET_STRING_WIDTH_COUNT>>名前\na", "5"},
        {"<<CUT_STRING_WIDTH_COUNT=3>>abcdef", "abc"},
        {"<<CUT_STRING_WIDTH_COUNT=0>>abcdef", ""},
        {"<<CUT_STRING_WIDTH_COUNT=-1>>abcdef", "abcdef"},  // the width is unsigned
        {"<<CUT_STRING_WIDTH_COUNT=-2147483648>>abc", "abc"},
        {"<<CUT_STRING_WIDTH_COUNT=5", "<<CUT_STRING_WIDTH_COUNT=5"},
        {"<<GET_SOUNDTIME>>none.ogg", "-1"},
        {"<<GET_SOUNDTIME>>../x.ogg", "-1"},
    };
    for (const Case& c : cases) {
        SetText("before");
        Run(kRead, c.source);
        EXPECT_EQ(Text(), c.expect) << c.source;
    }
    CommonEventNameMap.clear();
    EXPECT_TRUE(Errors().empty());
}

// A file read and a Base64 read refuse a name that holds ".." anywhere (in test play with
// their box), though it stays in the folder; the existence queries find such a file.
TEST_F(StringFilesTest, ReadsRefuseTwoDotsAnywhereWhereTheQueriesFindTheFile) {
    for (const char* name : {"a..b.txt", "..abc"})
        ASSERT_TRUE(TestSupport::WriteWholeFile(root + "/" + name, std::string("dots")));
    TestPlayFlag = 1;
    struct Case {
        int32_t option;
        const char* source;
        std::string expect;
    } cases[] = {
        {kRead, "a..b.txt", "unchanged"},        {kRead, "..abc", "unchanged"},
        {kBase64, "a..b.txt", "unchanged"},      {kRead, "<<GET_FILE_EXIST>>a..b.txt", "1"},
        {kRead, "<<GET_FILE_EXIST>>..abc", "1"},
    };
    for (const Case& c : cases) {
        SetText("unchanged");
        Run(c.option, c.source);
        EXPECT_EQ(Text(), c.expect) << c.source;
    }
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& e : shown) EXPECT_NE(e.title.find("上位ﾌｫﾙﾀﾞ"), std::string::npos) << e.title;
}

// The sound query loads its argument as written: a documents-folder marker in it is not a
// folder, so the same sound placed there is not found.
TEST_F(StringFilesTest, TheSoundLengthQueryLoadsItsArgumentAsWritten) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    const std::string length = TestSupport::ReadWholeFile(root + "/expect_tone_ms.txt");
    ASSERT_FALSE(length.empty());
    ASSERT_TRUE(Platform::Files().CreateDirectory(documents_ + "/My Games"));
    ASSERT_TRUE(Platform::Files().CreateDirectory(gameFolder_));
    ASSERT_TRUE(TestSupport::WriteWholeFile(gameFolder_ + "tone.wav", TestSupport::ReadWholeFile(root + "/tone.wav")));
    ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
    ASSERT_EQ(MxLib::SoundModuleInit(), 0);
    struct Case {
        std::string source, expect;
    } cases[] = {
        {"<<GET_SOUNDTIME>>tone.wav", length},          {"<<GET_SOUNDTIME>>./tone.wav", length},
        {"<<GET_SOUNDTIME>><<MYGAMES>>tone.wav", "-1"}, {"<<GET_SOUNDTIME>>none.wav", "-1"},
        {"<<GET_SOUNDTIME>>list/../tone.wav", "-1"},
    };
    for (const Case& c : cases) {
        SetText("before");
        Run(kRead, c.source);
        EXPECT_EQ(Text(), c.expect) << c.source;
    }
    MxLib::SoundModuleTerminate();
    MxLib::SoundConvertModuleTerminate();
    EXPECT_TRUE(Errors().empty());
}

// The sound query checks its path only for leaving the game folder: every name of the shared
// table that stays inside is loaded, and no other is, even where such a file stands.
TEST_F(StringFilesTest, TheSoundLengthQueryLoadsEveryNameInsideTheGameFolder) {
    TARQ_REQUIRE_TOOL(MakeFixtures(), "Debian's /usr/bin/python3");
    const std::string length = TestSupport::ReadWholeFile(root + "/expect_tone_ms.txt");
    ASSERT_FALSE(length.empty());
    const std::string tone = TestSupport::ReadWholeFile(root + "/tone.wav");
    auto names = TestSupport::GameFolderNames(".wav");
#ifndef _WIN32
    // A final dot is part of a name like any other here.
    names.push_back({"Sub/end.wav.", "Sub", "Sub/end.wav.", true});
#endif
    TestSupport::PutGameFolderNames(names, root + "/", [&](const std::string& path) {
        ASSERT_TRUE(TestSupport::WriteWholeFile(path, tone)) << path;
    });
    ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
    ASSERT_EQ(MxLib::SoundModuleInit(), 0);
    for (const auto& n : names) {
        SetText("before");
        Run(kRead, "<<GET_SOUNDTIME>>" + n.name);
        EXPECT_EQ(Text(), n.inside ? length : "-1") << n.name;
    }
    // The files put beside the game folder go with the test, as the folder does.
    for (const auto& n : names)
        if (n.file.rfind("..", 0) == 0) Platform::Files().RemoveFile(root + "/" + n.file);
    MxLib::SoundModuleTerminate();
    MxLib::SoundConvertModuleTerminate();
    EXPECT_TRUE(Errors().empty());
}

// Wildcards go to the system's search: an empty folder holds "." and "..", "?" takes no
// character before a ".", "*.*" takes a name without one, and so does a final ".". Nothing
// is opened, so a pattern may end in a dot; it still may not look outside the game folder.
TEST_F(StringFilesTest, QueriesWithWildcardsAnswerAsTheSystemsSearch) {
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "/Save"));
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "/Notes"));
    ASSERT_TRUE(TestSupport::WriteWholeFile(root + "/Notes/README", "x"));
    ASSERT_TRUE(TestSupport::WriteWholeFile(root + "/Notes/Save01.sav", "x"));
    ASSERT_TRUE(TestSupport::WriteWholeFile(root + "/file.txt", "x"));
    TestPlayFlag = 1;  // a query never reports
    const struct {
        const char* source;
        const char* expect;
    } cases[] = {
        {"<<GET_DIRECTORY_EXIST>>Save/*.*", "1"},
        {"<<GET_FILE_EXIST>>Save/*.*", "1"},
        {"<<GET_FILE_EXIST>>Save/*.txt", "0"},
        {"<<GET_FILE_EXIST>>Notes/*.*", "1"},
        {"<<GET_DIRECTORY_EXIST>>Notes/READ*", "0"},
        {"<<GET_FILE_EXIST>>Notes/README.*", "1"},
        {"<<GET_FILE_EXIST>>Notes/file?.txt", "0"},
        {"<<GET_FILE_EXIST>>Save/*.", "1"},  // "." and ".." of the empty folder
        {"<<GET_DIRECTORY_EXIST>>Save/*.", "1"},
        {"<<GET_FILE_EXIST>>Missing/*.", "0"},
        {"<<GET_FILE_EXIST>>Notes/*.", "1"},
        {"<<GET_FILE_EXIST>>Notes/READ*.", "1"},
#ifndef _WIN32
        // Only "Save01.sav", which has an extension; Wine's search takes it, Windows's does not.
        {"<<GET_FILE_EXIST>>Notes/Save*.", "0"},
#endif
        {"<<GET_FILE_EXIST>>Notes/Save*.sav", "1"},
        {"<<GET_FILE_EXIST>>Notes/README.", "1"},
        {"<<GET_DIRECTORY_EXIST>>Notes/README.", "0"},
        {"<<GET_FILE_EXIST>>Notes/Save01.", "0"},
        {"<<GET_FILE_EXIST>>../*.", "0"},
        {"<<GET_FILE_EXIST>>Save/../*.", "0"},
        {"<<GET_FILE_EXIST>>/*.", "0"},
        {"<<GET_FILE_EXIST>>\\*.", "0"},
        {"<<GET_FILE_EXIST>>C:*.", "0"},
        {"<<GET_DIRECTORY_EXIST>>../*.", "0"},
#ifndef _WIN32
        // Wine's search, which the Windows build meets under test, takes "?" as exactly one
        // character; Windows's own takes none before a "." as this platform's search does.
        {"<<GET_FILE_EXIST>>file?.txt", "1"},
#endif
    };
    for (const auto& c : cases) {
        SetText("before");
        Run(kRead, c.source);
        EXPECT_EQ(Text(), c.expect) << c.source;
    }
    EXPECT_TRUE(Errors().empty());
}

}  // namespace StringFilesTests
