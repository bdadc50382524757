#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/thread.h"
#include "mxlib/file/archive.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/file_path.h"
#include "mxlib/file/platform_file.h"
#include "platform/file_system.h"
#include "platform/headless.h"
#include "platform/services.h"
#include "support/archive_writer.h"
#include "support/container_growth_limited.h"
#include "support/forwarding_files.h"
#include "support/largest_allocation.h"
#include "support/layer_folder.h"
#include "support/temp_folder.h"

namespace {

using TestSupport::Bytes;

std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += char(*s);
    return out;
}

std::u16string W(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string FullPath(const std::string& path, const std::string& base) {
    char16_t out[512];
    MxLib::PathToFullPath(W(path).c_str(), out, sizeof out, W(base).c_str());
    return Narrow(out);
}

TEST(FilePath, FullPathsJoinWithBackslashAndResolveDots) {
    struct Case {
        const char *path, *base, *full;
    };
    const Case cases[] = {
        {"../x/./y.png", "C:\\game\\data", "C:\\game\\x\\y.png"},
        {"a", "C:\\", "C:\\a"},
        {"/dir/f", "D:\\work", "D:\\dir\\f"},
        {"e:foo", "C:\\x", "e:\\foo"},
        {"C:/..", "D:\\x", "C:"},
        {"a//b/", "C:\\x", "C:\\x\\a\\b"},
        {"..\\..\\..\\..", "C:\\a\\b", "C:"},
        // File systems without drives stay rooted at their root.
        {"Data/a.png", "/home/game", "/home/game\\Data\\a.png"},
        {"/etc/../x", "/home/game", "\\x"},
        {"../../../..", "/home/game", "/"},
        {"\\\\server\\share\\f", "C:\\x", "\\\\server\\share\\f"},
    };
    for (const Case& c : cases) EXPECT_EQ(FullPath(c.path, c.base), c.full) << c.path << " against " << c.base;
    char16_t out[512];
    MxLib::PathToFullPath(nullptr, out, sizeof out, u"C:\\base");
    EXPECT_EQ(Narrow(out), "C:\\base");
    // A small destination is cut and terminated.
    char16_t small[4];
    MxLib::PathToFullPath(u"abcdef", small, sizeof small, u"C:\\");
    EXPECT_EQ(Narrow(small), "C:\\");
}

// A file system whose current folder is set by the test, with a count of the times it was
// asked for it.
class CurrentFolderFiles final : public TestSupport::ForwardingFiles {
public:
    CurrentFolderFiles(Platform::FileSystemService& inner, std::string current, bool drives)
        : ForwardingFiles(inner), current_(std::move(current)), drives_(drives) {}
    int asked = 0;

    std::string CurrentDirectory() override {
        ++asked;
        return current_;
    }
    bool SetCurrentDirectory(std::string_view) override { return false; }
    bool CurrentDirectoryHasDrive() override { return drives_; }

private:
    std::string current_;
    bool drives_;
};

// A path from the root takes the current folder's drive; where the file system says its
// current folder has none, the folder is not asked for.
TEST(FilePath, RootedPathsAskForTheCurrentFolderOnlyWhereItCanHaveADrive) {
    const Platform::Services previous = Platform::Installed();
    const MxLib::FILE_ACCESS_FUNCS table = *MxLib::FileAccessFuncsGet();
    MxLib::FileAccessFuncsSet(nullptr);
    struct Case {
        const char* current;
        bool drives;
        const char *path, *full;
        bool asked;
    };
    const Case cases[] = {
        {"C:\\game", true, "/Data/a.png", "C:\\Data\\a.png", true},
        {"/home/game", true, "/Data/a.png", "\\Data\\a.png", true},
        {"/home/game", false, "/Data/a.png", "\\Data\\a.png", false},
        {"/home/game", false, "Data/a.png", "/home/game\\Data\\a.png", true},
    };
    for (const Case& c : cases) {
        const Platform::Services native = Platform::NativeServices();
        CurrentFolderFiles files(*native.files, c.current, c.drives);
        Platform::Services services = native;
        services.files = &files;
        Platform::Install(services);
        char16_t out[512];
        MxLib::PathToFullPath(W(c.path).c_str(), out, sizeof out, nullptr);
        EXPECT_EQ(Narrow(out), c.full) << c.path << " in " << c.current;
        EXPECT_EQ(files.asked > 0, c.asked) << c.path << " in " << c.current;
    }
    Platform::Install(previous);
    MxLib::FileAccessFuncsSet(&table);
}

TEST(FilePath, NarrowTwinKeepsTwoByteCharactersWhole) {
    // In page 932 the second byte of 0x95 0x5C ("表") is the separator's byte value.
    MxLib::NarrowCodePageSet(932);
    char out[256];
    ASSERT_EQ(MxLib::PathToFullPathNarrow("\x95\x5C\\..\\x.png", out, sizeof out, "C:\\game"), 0);
    EXPECT_STREQ(out, "C:\\game\\x.png") << "\"表\\..\" is one component and one step back";
    ASSERT_EQ(MxLib::PathToFullPathNarrow("\x95\x5C.txt", out, sizeof out, "C:\\game"), 0);
    EXPECT_STREQ(out, "C:\\game\\\x95\x5C.txt");
    char small[5];
    MxLib::PathToFullPathNarrow("abcdef", small, sizeof small, "C:\\");
    EXPECT_STREQ(small, "C:\\a") << "cut and terminated";
    MxLib::CodePageDefaultsReset();
}

// The path is built no longer than the destination holds, so a ".." past the cut walks back
// what was kept, and an endless path costs no more memory than its destination.
TEST(FilePath, APathPastTheDestinationIsBuiltCutAtIt) {
    char16_t out[16];
    MxLib::PathToFullPath(u"C:\\aaaaaaaaaaaaaaaaaaaaaaaa\\x\\..", out, sizeof out, u"C:\\");
    EXPECT_EQ(std::u16string(out), u"C:");
    MxLib::PathToFullPath(u"C:\\aaaa\\x\\..\\b", out, sizeof out, u"C:\\");
    EXPECT_EQ(std::u16string(out), u"C:\\aaaa\\b") << "a path that fits is whole";
}

TEST(FilePath, SplitsPathsAndExtensions) {
    char16_t name[64], dir[64], base[64], ext[64];
    MxLib::PathSplitW(u"a/b/c.png", name, sizeof name, dir, sizeof dir);
    EXPECT_EQ(Narrow(name), "c.png");
    EXPECT_EQ(Narrow(dir), "a/b");
    MxLib::PathSplitW(u"c.png", name, sizeof name, dir, sizeof dir);
    EXPECT_EQ(Narrow(name), "c.png");
    EXPECT_EQ(Narrow(dir), "");
    MxLib::PathSplitW(u"C:x.png", name, sizeof name, nullptr, 0);
    EXPECT_EQ(Narrow(name), "x.png");
    MxLib::FileNameExtSplitW(u"x/v.1.ogg", base, sizeof base, ext, sizeof ext);
    EXPECT_EQ(Narrow(base), "v.1");
    EXPECT_EQ(Narrow(ext), "ogg");
    MxLib::FileNameExtSplitW(u"dir.d/noext", base, sizeof base, ext, sizeof ext);
    EXPECT_EQ(Narrow(base), "noext");
    EXPECT_EQ(Narrow(ext), "");
}

// The system's folder search: "?" takes one character, or none at a dot or at the name's
// end; letters in either case.
TEST(FilePath, WildcardsMatchAsTheSystemSearch) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Row rows[] = {
        {"icon???.png", "icon123.png", true},
        {"icon???.png", "icon12.png", true},
        {"icon???.png", "icon.png", true},
        {"icon???.png", "ICON7.PNG", true},
        {"icon???.png", "icon1234.png", false},
        {"icon???.png", "icon1.2.png", false},
        {"icon????.png", "icon1234.png", true},
        {"icon????.png", "icon12345.png", false},
        {"a?b", "a.b", false},
        {"a?b", "axb", true},
        {"abc?", "abc", true},
        {"abc??", "abcd", true},
        {"*.png", "x.png", true},
        {"x?", "x.", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Platform::WindowsNameMatches(row.pattern, row.name), row.match) << row.pattern << " " << row.name;
}

TEST(MemStream, PartialElementsSeeksAndEof) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MxLib::MEM_STREAM* s = MxLib::MemStreamOpen(data, 10);
    ASSERT_NE(s, nullptr);
    const MxLib::DATA_STREAM stream = MxLib::MemDataStream(s);
    uint8_t out[12] = {};
    EXPECT_EQ(stream.ops.read(out, 4, 3, stream.handle), 2u);
    EXPECT_EQ(stream.ops.tell(stream.handle), 8);
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(stream.ops.read(out, 4, 3, stream.handle), 1u) << "a final partial element counts as one";
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(stream.ops.eof(stream.handle), 0);
    EXPECT_EQ(stream.ops.read(out, 4, 3, stream.handle), 0u);
    EXPECT_EQ(stream.ops.eof(stream.handle), 1);
    struct Seek {
        int64_t offset;
        int origin;
        int64_t position;
    };
    for (const Seek& c : {Seek{-5, 0, 0}, Seek{3, 2, 10}, Seek{-3, 2, 7}, Seek{4, 7, 0}, Seek{INT64_MAX, 1, 10},
                          Seek{INT64_MIN, 1, 0}}) {
        MxLib::MemStreamSeek(stream.handle, 5, 0);
        EXPECT_EQ(stream.ops.seek(stream.handle, c.offset, c.origin), 0);
        EXPECT_EQ(stream.ops.tell(stream.handle), c.position) << c.offset << " " << c.origin;
        EXPECT_EQ(stream.ops.eof(stream.handle), 0);
    }
    EXPECT_EQ(stream.ops.read(out, 4, 0, stream.handle), 0u);
    EXPECT_EQ(stream.ops.idleCheck(stream.handle), 1);
    EXPECT_EQ(stream.ops.close(stream.handle), 0);
}

// The real file system, a folder of the test's own, and the layer's file state reset.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = Platform::Files().ExecutableDirectory() + "/file_layer_" + std::to_string(stamp);
        ASSERT_TRUE(Platform::Files().CreateDirectory(root));
        MxLib::ArchiveUseSet(1);
        MxLib::FileAccessFuncsSet(nullptr);
        MxLib::ArchiveExtensionSet("tarq");
        MxLib::ArchiveKeyStringSet(nullptr);
        MxLib::ArchiveRealFileFirstSet(0);
    }
    void TearDown() override {
        MxLib::ArchiveDirTerm();
        MxLib::FileAccessTerm();
        MxLib::ArchiveExtensionSet("");
        // Later suites read unkeyed archives with the built-in settings.
        MxLib::ArchiveKeyStringSet(nullptr);
        MxLib::ArchiveUseSet(1);
        MxLib::ArchiveRealFileFirstSet(0);
        MxLib::FileAccessFuncsSet(nullptr);
        RemoveTree(root);
        Platform::Install(previous_);
    }
    static void RemoveTree(const std::string& folder) { TestSupport::RemoveTree(folder); }
    static void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(TestSupport::WriteWholeFile(path, bytes)) << path;
    }
    static void WriteArchive(const std::string& path, const TestSupport::ArchiveRecipe& recipe) {
        const Bytes b = TestSupport::BuildArchive(recipe);
        Write(path, std::string(b.begin(), b.end()));
    }
    static std::u16string Wide(const std::string& s) { return MxLib::Utf8PathToWide(s); }
    // Everything a path opens to through the installed functions, or "<none>".
    static std::string ReadThrough(const std::string& path, int* archived = nullptr) {
        const MxLib::STREAM_HANDLE h = MxLib::FileStreamOpen(Wide(path).c_str(), 0, 1, 0);
        if (!h) return "<none>";
        if (archived) *archived = MxLib::FileStreamIsArchived(h);
        std::string out(4096, '\0');
        out.resize(MxLib::FileStreamRead(out.data(), 1, out.size(), h));
        MxLib::FileStreamClose(h);
        return out;
    }
    static TestSupport::ArchiveRecipe DataArchive() {
        TestSupport::ArchiveRecipe recipe;
        recipe.keyMode = TestSupport::ArchiveKeyMode::KeyString;
        recipe.keyString = "gamekey";
        recipe.files = {{"Map/m1.dat", Bytes{'a', 'r', 'c', '1'}, TestSupport::ArchiveCoding::Lz},
                        {"Map/m2.dat", Bytes{'a', 'r', 'c', '2'}},
                        {"Picture/x.png", Bytes{'p', 'x'}},
                        {"Picture/y.png", Bytes{'p', 'y'}, TestSupport::ArchiveCoding::Huffman},
                        {"Picture/z.txt", Bytes{'t'}}};
        return recipe;
    }

    std::string root;

private:
    Platform::Services previous_;
};

TEST_F(FileLayer, DirectSetReadsElementsSeeksAndMatchesCase) {
    Write(root + "/data.bin", std::string(100, 'd'));
    const MxLib::STREAM_HANDLE h = MxLib::DirectFileOpen(Wide(root + "/DATA.BIN").c_str(), 0, 1, 0);
    ASSERT_NE(h, 0u) << "names match without regard to case";
    ASSERT_EQ(MxLib::DirectFileSeek(h, 94, 0), 0);
    uint8_t out[40];
    EXPECT_EQ(MxLib::DirectFileRead(out, 4, 10, h), 1u);
    EXPECT_EQ(MxLib::DirectFileTell(h), 98);
    EXPECT_EQ(MxLib::DirectFileRead(out, 4, 10, h), 0u);
    EXPECT_EQ(MxLib::DirectFileEof(h), -1);
    EXPECT_EQ(MxLib::DirectFileSeek(h, -1, 0), 0);
    EXPECT_EQ(MxLib::DirectFileTell(h), 0);
    EXPECT_EQ(MxLib::DirectFileEof(h), 0);
    EXPECT_EQ(MxLib::DirectFileSeek(h, 5, 2), 0);
    EXPECT_EQ(MxLib::DirectFileTell(h), 100);
    EXPECT_EQ(MxLib::DirectFileSeek(h, 0, 3), -1);
    EXPECT_EQ(MxLib::DirectFileClose(h), 0);
    EXPECT_EQ(MxLib::DirectFileOpen(Wide(root + "/missing.bin").c_str(), 0, 1, 0), 0u);
}

TEST_F(FileLayer, ThreadedModeReadsAheadSeeksAndReadsAsynchronously) {
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 131 + i / 977);
    Write(root + "/big.bin", content);
    const std::u16string path = Wide(root + "/big.bin");
    // Read-ahead: sequential 4 KB steps, with a pause that lets the buffer fill.
    MxLib::STREAM_HANDLE h = MxLib::DirectFileOpen(path.c_str(), 1, 1, 0);
    ASSERT_NE(h, 0u);
    std::string got;
    char piece[4096];
    for (int step = 0; step < 40; ++step) {
        const size_t n = MxLib::DirectFileRead(piece, 1, sizeof piece, h);
        got.append(piece, n);
        if (step == 1) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(got, content.substr(0, got.size()));
    // A seek followed at once by a read reads from the new position.
    ASSERT_EQ(MxLib::DirectFileSeek(h, 250000, 0), 0);
    ASSERT_EQ(MxLib::DirectFileRead(piece, 1, 100, h), 100u);
    EXPECT_EQ(std::string(piece, 100), content.substr(250000, 100));
    ASSERT_EQ(MxLib::DirectFileSeek(h, -10, 2), 0);
    EXPECT_EQ(MxLib::DirectFileRead(piece, 4, 10, h), 2u);
    EXPECT_EQ(std::string(piece, 8), content.substr(content.size() - 10, 8));
    EXPECT_EQ(MxLib::DirectFileClose(h), 0);
    // Asynchronous reads return at once; the data is there once the file is idle.
    h = MxLib::DirectFileOpen(path.c_str(), 0, 1, 1);
    ASSERT_NE(h, 0u);
    std::string whole(content.size(), '\0');
    ASSERT_EQ(MxLib::DirectFileRead(whole.data(), 1, whole.size(), h), whole.size());
    while (MxLib::DirectFileIdleCheck(h) != 1) std::this_thread::yield();
    EXPECT_EQ(whole, content);
    EXPECT_EQ(MxLib::DirectFileClose(h), 0);
    EXPECT_EQ(MxLib::DirectFileOpen(Wide(root + "/missing").c_str(), 1, 1, 0), 0u);
}

TEST_F(FileLayer, ArchiveBeforeRealFileAndTheCacheOnTheSecondOpen) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "/Data"));
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "/Data/Map"));
    Write(root + "/Data/Map/m1.dat", "real1");  // loses to the archive
    Write(root + "/Data/only_real.txt", "loose");
    MxLib::ArchiveKeyStringSet("gamekey");
    int archived = -1;
    EXPECT_EQ(ReadThrough(root + "/Data/Map/m1.dat", &archived), "arc1");
    EXPECT_EQ(archived, 1);
    MxLib::ArchiveDirCandidateCount(1);
    const MxLib::STREAM_HANDLE a = MxLib::FileStreamOpen(Wide(root + "/Data/Map/m2.dat").c_str(), 0, 1, 0);
    const MxLib::STREAM_HANDLE b = MxLib::FileStreamOpen(Wide(root + "/Data/Picture/y.png").c_str(), 0, 1, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(MxLib::ArchiveDirCandidateCount(0), 0) << "the cache resolves without trying candidates";
    EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 1);
    EXPECT_EQ(MxLib::ArchiveDirReferenceCount(0), 2);
    MxLib::FileStreamClose(a);
    MxLib::FileStreamClose(b);
    EXPECT_EQ(MxLib::ArchiveDirReferenceCount(0), 0);
    EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 1) << "kept open after its last file";
    // Not in the archive: the real file.
    EXPECT_EQ(ReadThrough(root + "/Data/only_real.txt", &archived), "loose");
    EXPECT_EQ(archived, 0);
    // Letter case of the game's paths does not matter, for the archive nor inside it.
    EXPECT_EQ(ReadThrough(root + "/data/map/M2.DAT"), "arc2");
    EXPECT_EQ(ReadThrough(root + "\\Data\\Picture\\x.png"), "px");
    // Real file first.
    MxLib::ArchiveRealFileFirstSet(1);
    EXPECT_EQ(ReadThrough(root + "/Data/Map/m1.dat"), "real1");
    EXPECT_EQ(ReadThrough(root + "/Data/Map/m2.dat"), "arc2");
    MxLib::ArchiveRealFileFirstSet(0);
    // Release closes it once nothing refers to it.
    MxLib::ArchiveRelease((root + "/Data.tarq").c_str());
    EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
}

// A loading thread opens and reads archived files by path while other threads do the
// same: each file's bytes, whatever the interleaving of opens, reads and closes.
TEST_F(FileLayer, ThreadsOpenAndReadArchivedFilesByPathAtOnce) {
    TestSupport::ArchiveRecipe recipe;
    recipe.keyMode = TestSupport::ArchiveKeyMode::KeyString;
    recipe.keyString = "gamekey";
    const TestSupport::ArchiveCoding codings[] = {TestSupport::ArchiveCoding::Plain, TestSupport::ArchiveCoding::Lz,
                                                  TestSupport::ArchiveCoding::Huffman};
    for (size_t i = 0; i < 30; ++i) {
        Bytes data(1000 + i * 997);
        for (size_t b = 0; b < data.size(); ++b) data[b] = uint8_t(b % 251 < 120 ? b / 7 : b * 31 + i);
        recipe.files.push_back({"Pic/" + std::to_string(i) + ".png", data, codings[i % 3]});
    }
    WriteArchive(root + "/Data.tarq", recipe);
    MxLib::ArchiveKeyStringSet("gamekey");
    ASSERT_NE(ReadThrough(root + "/Data/Pic/0.png"), "<none>");  // the layer starts on this thread
    constexpr size_t kThreads = 4;
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = t; i < recipe.files.size(); i += 2) {
                    const std::string path = root + "/Data/" + recipe.files[i].path;
                    const MxLib::STREAM_HANDLE h = MxLib::FileStreamOpen(Wide(path).c_str(), 0, 1, 0);
                    Bytes got;
                    uint8_t piece[1777];
                    for (size_t n; h && (n = MxLib::FileStreamRead(piece, 1, sizeof piece, h)) > 0;)
                        got.insert(got.end(), piece, piece + n);
                    if (h) MxLib::FileStreamClose(h);
                    if (got != recipe.files[i].data) mismatches[t].push_back(recipe.files[i].path);
                }
        });
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < kThreads; ++t)
        EXPECT_TRUE(mismatches[t].empty()) << "thread " << t << ": " << mismatches[t][0];
    EXPECT_EQ(MxLib::ArchiveDirOpenFileCount(), 0);
}

TEST_F(FileLayer, PreloadHoldsTheWholeArchiveUntilReleased) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    MxLib::ArchiveKeyStringSet("gamekey");
    ASSERT_EQ(MxLib::ArchivePreload((root + "/Data.tarq").c_str(), 0), 0);
    EXPECT_EQ(MxLib::ArchivePreload((root + "/missing.tarq").c_str(), 0), -1);
    ASSERT_EQ(MxLib::ArchiveDirArchiveCount(), 1);
    EXPECT_EQ(MxLib::ArchiveDirArchive(0)->memoryHeld, 1);
    // The archive file can go: reads come from memory, through the pre-loaded archive.
    Platform::Files().RemoveFile(root + "/Data.tarq");
    EXPECT_EQ(ReadThrough(root + "/Data/Map/m1.dat"), "arc1");
    MxLib::ArchiveDirCandidateCount(1);
    EXPECT_EQ(ReadThrough(root + "/Data/Picture/y.png"), "py");
    EXPECT_EQ(MxLib::ArchiveDirCandidateCount(0), 0) << "found through the cache";
    EXPECT_EQ(MxLib::ArchiveDirReferenceCount(0), 1) << "the pre-load's own reference";
    const MxLib::STREAM_HANDLE h = MxLib::FileStreamOpen(Wide(root + "/Data/Map/m2.dat").c_str(), 0, 1, 0);
    ASSERT_NE(h, 0u);
    MxLib::ArchiveRelease((root + "/Data.tarq").c_str());
    EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 1) << "an open file still refers to it";
    MxLib::FileStreamClose(h);
    MxLib::ArchiveRelease((root + "/Data.tarq").c_str());
    EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
    EXPECT_EQ(MxLib::ArchiveDirFileClose(h), -1) << "an empty slot";
}

// An archive loaded in the background whose tables turn out damaged when the load finishes,
// at the first search in it: the search fails, never a handle with no match in it.
TEST_F(FileLayer, SearchFailsWhenABackgroundLoadFinishesDamaged) {
    TestSupport::ArchiveRecipe recipe;
    recipe.keyMode = TestSupport::ArchiveKeyMode::DefaultKey;
    recipe.plainHeaderBlock = true;
    recipe.files = {{"Map/m1.dat", Bytes{'a', 'r', 'c', '1'}}};
    struct Case {
        const char* name;
        bool damaged;
    };
    for (const Case& c : {Case{"sound", false}, Case{"the root names itself as parent", true}}) {
        SCOPED_TRACE(c.name);
        Bytes image = TestSupport::BuildArchive(recipe);
        if (c.damaged) {
            const TestSupport::ArchiveLayout layout = TestSupport::ArchiveLayoutOf(image);
            for (size_t i = 0; i < 8; ++i) image[size_t(layout.headerBlockOffset + layout.dirTableOffset + 8 + i)] = 0;
        }
        Write(root + "/Data.tarq", std::string(image.begin(), image.end()));
        ASSERT_EQ(MxLib::ArchivePreload((root + "/Data.tarq").c_str(), 1), 0) << "checked when the load finishes";
        MxLib::FILE_INFOW info{};
        const MxLib::FIND_HANDLE h = MxLib::ArchiveDirFindFirst(Wide(root + "/Data/Map/*").c_str(), &info);
        if (c.damaged) {
            EXPECT_EQ(h, MxLib::kNoFind);
        } else {
            ASSERT_NE(h, MxLib::kNoFind);
            EXPECT_EQ(std::u16string(info.name), u"m1.dat");
            MxLib::ArchiveDirFileAccessFuncs().findClose(h);
        }
        MxLib::ArchiveRelease((root + "/Data.tarq").c_str());
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
    }
}

// A game that ends its archives while files of them are open (the library end, or more
// releases than pre-loads): the files read on from the memory that the archive held, and
// close without harm after it.
TEST_F(FileLayer, OpenFilesOfAPreloadedArchiveReadOnAfterItCloses) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    MxLib::ArchiveKeyStringSet("gamekey");
    const std::string archive = root + "/Data.tarq";
    const char* paths[] = {"Map/m1.dat", "Map/m2.dat", "Picture/x.png", "Picture/y.png", "Picture/z.txt"};
    const char* expected[] = {"arc1", "arc2", "px", "py", "t"};
    for (bool term : {true, false}) {
        SCOPED_TRACE(term ? "library end" : "releases");
        ASSERT_EQ(MxLib::ArchivePreload(archive.c_str(), 0), 0);
        MxLib::STREAM_HANDLE h[5];
        std::string got[5];
        for (size_t i = 0; i < 5; ++i) {
            h[i] = MxLib::FileStreamOpen(Wide(root + "/Data/" + paths[i]).c_str(), 0, 1, 0);
            ASSERT_NE(h[i], 0u) << paths[i];
            got[i].resize(1);
            ASSERT_EQ(MxLib::FileStreamRead(got[i].data(), 1, 1, h[i]), 1u);
        }
        if (term) {
            MxLib::ArchiveDirTerm();
        } else {
            for (int n = 0; n < 7; ++n) MxLib::ArchiveRelease(archive.c_str());
        }
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
        for (size_t i = 0; i < 5; ++i) {
            char rest[16];
            got[i].append(rest, MxLib::FileStreamRead(rest, 1, sizeof rest, h[i]));
            EXPECT_EQ(got[i], expected[i]) << paths[i];
        }
        // Another archive in the closed one's slot keeps its references when they close.
        ASSERT_EQ(MxLib::ArchivePreload(archive.c_str(), 0), 0);
        for (MxLib::STREAM_HANDLE handle : h) EXPECT_EQ(MxLib::FileStreamClose(handle), 0);
        EXPECT_EQ(MxLib::ArchiveDirReferenceCount(0), 1);
        MxLib::ArchiveRelease(archive.c_str());
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
    }
}

TEST_F(FileLayer, CandidatesFromTheOutermostDirectoryInward) {
    // Two archives on one path: the outer one is tried first and wins.
    TestSupport::ArchiveRecipe outer;
    outer.files = {{"BGM/a.ogg", Bytes{'o'}}};
    TestSupport::ArchiveRecipe inner;
    inner.files = {{"a.ogg", Bytes{'i'}}};
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "/Data"));
    WriteArchive(root + "/Data.tarq", outer);
    WriteArchive(root + "/Data/BGM.tarq", inner);
    EXPECT_EQ(ReadThrough(root + "/Data/BGM/a.ogg"), "o");
    MxLib::ArchiveDirTerm();
    Platform::Files().RemoveFile(root + "/Data.tarq");
    EXPECT_EQ(ReadThrough(root + "/Data/BGM/a.ogg"), "i");
    // With no archive at all every directory of the full path is one candidate, the file
    // name itself never.
    MxLib::ArchiveDirTerm();
    Write(root + "/Data/loose.txt", "L");
    char16_t full[1536];
    MxLib::PathToFullPath(Wide(root + "/Data/loose.txt").c_str(), full, sizeof full, nullptr);
    int separators = 0;
    for (const char16_t* p = full + 1; *p; ++p) separators += *p == u'\\' || *p == u'/';
    MxLib::ArchiveDirCandidateCount(1);
    EXPECT_EQ(ReadThrough(root + "/Data/loose.txt"), "L");
    EXPECT_EQ(MxLib::ArchiveDirCandidateCount(0), separators);
    // An extension of 64 characters leaves the default "DXA" in force.
    MxLib::ArchiveDirTerm();
    MxLib::ArchiveExtensionSet(std::string(64, 'x').c_str());
    EXPECT_EQ(ReadThrough(root + "/Data/BGM/a.ogg"), "<none>");
    WriteArchive(root + "/Data/BGM.DXA", inner);
    EXPECT_EQ(ReadThrough(root + "/Data/BGM/a.ogg"), "i");
}

TEST_F(FileLayer, SearchesListArchiveEntriesAndRealFiles) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    MxLib::ArchiveKeyStringSet("gamekey");
    auto names = [](const std::string& pattern) {
        std::vector<std::string> out;
        MxLib::FILE_INFOA info;
        const MxLib::FIND_HANDLE h = MxLib::FileFindFirst(pattern.c_str(), &info);
        if (h == MxLib::kNoFind) return out;
        do out.push_back(info.name);
        while (MxLib::FileFindNext(h, &info) == 0);
        MxLib::FileFindClose(h);
        return out;
    };
    EXPECT_EQ(names(root + "/Data/Picture/*.png"), (std::vector<std::string>{"x.png", "y.png"}));
    EXPECT_EQ(MxLib::ArchiveDirReferenceCount(0), 0) << "the search's reference is dropped at its close";
    Write(root + "/one.PNG", "1");
    Write(root + "/two.txt", "2");
    EXPECT_EQ(names(root + "/*.png"), (std::vector<std::string>{"one.PNG"}));
    EXPECT_TRUE(names(root + "/Data/Picture/*.bmp").empty());
}

// A search left open while its archive closes (the library end, or more releases than
// pre-loads) ends: its next step finds nothing, and its close drops no reference of the
// archive opened in the slot after it.
TEST_F(FileLayer, SearchesOfAClosedArchiveEndAndCloseWithoutHarm) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    MxLib::ArchiveKeyStringSet("gamekey");
    const std::string archive = root + "/Data.tarq";
    for (bool term : {true, false}) {
        SCOPED_TRACE(term ? "library end" : "releases");
        ASSERT_EQ(MxLib::ArchivePreload(archive.c_str(), 0), 0);
        MxLib::FILE_INFOA info;
        const MxLib::FIND_HANDLE h = MxLib::FileFindFirst((root + "/Data/Picture/*.png").c_str(), &info);
        ASSERT_NE(h, MxLib::kNoFind);
        EXPECT_STREQ(info.name, "x.png");
        if (term) {
            MxLib::ArchiveDirTerm();
        } else {
            for (int n = 0; n < 3; ++n) MxLib::ArchiveRelease(archive.c_str());
        }
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
        EXPECT_EQ(MxLib::FileFindNext(h, &info), -1);
        EXPECT_EQ(MxLib::FileFindNext(h, &info), -1) << "an ended search stays ended";
        ASSERT_EQ(MxLib::ArchivePreload(archive.c_str(), 0), 0);
        EXPECT_EQ(MxLib::FileFindClose(h), 0);
        EXPECT_EQ(MxLib::ArchiveDirReferenceCount(0), 1);
        MxLib::ArchiveRelease(archive.c_str());
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
    }
}

TEST_F(FileLayer, ArchiveUseSwitchesTheBuiltInSetOnly) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    MxLib::ArchiveKeyStringSet("gamekey");
    EXPECT_EQ(MxLib::FileAccessFuncsIsDefault(), 1);
    EXPECT_EQ(ReadThrough(root + "/Data/Map/m2.dat"), "arc2");
    MxLib::ArchiveUseSet(0);
    EXPECT_EQ(MxLib::FileAccessFuncsGet()->open, &MxLib::DirectFileOpen);
    EXPECT_EQ(ReadThrough(root + "/Data/Map/m2.dat"), "<none>");
    MxLib::ArchiveUseSet(1);
    EXPECT_EQ(ReadThrough(root + "/Data/Map/m2.dat"), "arc2");
    // A caller's own table stays installed; the setting is only stored.
    MxLib::FILE_ACCESS_FUNCS own = MxLib::DirectFileAccessFuncs();
    own.idleCheck = nullptr;
    own.read = [](void*, size_t, size_t, MxLib::STREAM_HANDLE) -> size_t { return 0; };
    MxLib::FileAccessFuncsSet(&own);
    EXPECT_EQ(MxLib::FileAccessFuncsIsDefault(), 0);
    MxLib::ArchiveUseSet(0);
    EXPECT_EQ(MxLib::FileAccessFuncsGet()->read, own.read);
    MxLib::FileAccessFuncsSet(nullptr);
    EXPECT_EQ(MxLib::FileAccessFuncsGet()->open, &MxLib::DirectFileOpen);
    EXPECT_EQ(MxLib::FileAccessFuncsIsDefault(), 1);
}

TEST_F(FileLayer, TemporaryFilesGetNewNamesAndTheirExtension) {
    char16_t path[512];
    const MxLib::STREAM_HANDLE a = MxLib::TempFileCreate(path, sizeof path, u"mpg");
    ASSERT_NE(a, 0u);
    const std::string first = MxLib::WidePathToUtf8(path);
    EXPECT_EQ(first.substr(first.size() - 4), ".mpg");
    EXPECT_NE(first.find(Platform::Files().TemporaryDirectory()), std::string::npos);
    MxLib::PlatformOutFileWrite(a, "movie", 5, nullptr);
    EXPECT_NE(MxLib::PlatformOutFileClose(a), 0);
    const MxLib::STREAM_HANDLE b = MxLib::TempFileCreate(path, sizeof path, nullptr);
    ASSERT_NE(b, 0u);
    const std::string second = MxLib::WidePathToUtf8(path);
    EXPECT_NE(second, first);
    MxLib::PlatformOutFileClose(b);
    Platform::FileInfo info;
    ASSERT_TRUE(Platform::Files().Stat(first, info));
    EXPECT_EQ(info.size, 5);
    for (const std::string& p : {first, first.substr(0, first.size() - 4), second}) Platform::Files().RemoveFile(p);
}

std::string g_narrowOpened;

TEST_F(FileLayer, NarrowTableGetsNarrowPathsAndGivesWideRecords) {
    Write(root + "/n.txt", "narrow");
    MxLib::FILE_ACCESS_FUNCS_NARROW narrow{};
    narrow.open = [](const char* path, int r, int b, int a) {
        g_narrowOpened = path;
        return MxLib::DirectFileOpen(MxLib::Utf8PathToWide(path).c_str(), r, b, a);
    };
    narrow.close = MxLib::DirectFileClose;
    narrow.tell = MxLib::DirectFileTell;
    narrow.seek = MxLib::DirectFileSeek;
    narrow.read = MxLib::DirectFileRead;
    narrow.eof = MxLib::DirectFileEof;
    narrow.idleCheck = MxLib::DirectFileIdleCheck;
    narrow.changeDir = [](const char*) { return 0; };
    narrow.getDir = [](char* buffer) {
        std::strcpy(buffer, "C:\\narrow");
        return 0;
    };
    narrow.getDirBounded = nullptr;
    narrow.findFirst = [](const char* pattern, MxLib::FILE_INFOA* info) -> MxLib::FIND_HANDLE {
        if (info) {
            std::memset(info, 0, sizeof *info);
            std::strcpy(info->name, "found.png");
            info->size = 42;
        }
        return 7;
    };
    narrow.findNext = [](MxLib::FIND_HANDLE, MxLib::FILE_INFOA*) { return -1; };
    narrow.findClose = [](MxLib::FIND_HANDLE) { return 0; };
    MxLib::FileAccessFuncsSetNarrow(&narrow);
    EXPECT_EQ(ReadThrough(root + "/n.txt"), "narrow");
    EXPECT_EQ(g_narrowOpened, root + "/n.txt");
    char16_t dir[64];
    MxLib::CurrentDirGet(dir, sizeof dir);
    EXPECT_EQ(Narrow(dir), "C:\\narrow");
    MxLib::FILE_INFOW info;
    EXPECT_EQ(MxLib::FileAccessFuncsGet()->findFirst(u"x/*.png", &info), 7);
    EXPECT_EQ(Narrow(info.name), "found.png");
    EXPECT_EQ(info.size, 42u);
    EXPECT_EQ(MxLib::FileAccessFuncsIsDefault(), 0);
    MxLib::FileAccessFuncsSetNarrow(nullptr);
    EXPECT_EQ(MxLib::FileAccessFuncsIsDefault(), 1);
}

TEST_F(FileLayer, FileHandlesOpenAndReadAsQueuedLoads) {
    Write(root + "/f.bin", "0123456789");
    ASSERT_EQ(MxLib::AsyncLoadInit(MxLib::OsThreadCurrentId()), 0);
    ASSERT_EQ(MxLib::AsyncLoadSetup(2), 0);
    MxLib::AsyncLoadFlagSet(1);
    // Waits by the clock: a short sleep can return at once, and workers may start late.
    auto settle = [](MxLib::HANDLE_ID h) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (MxLib::HandleLookup(h) && MxLib::HandleIsAsyncLoading(h) == 1 &&
               std::chrono::steady_clock::now() < deadline) {
            MxLib::AsyncProcessMainThreadRequests();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // The open is queued: the handle exists at once, its file opens on a worker.
    const MxLib::HANDLE_ID h = MxLib::FileHandleOpen((root + "/f.bin").c_str(), 0);
    ASSERT_GT(h, 0);
    char out[16] = {};
    EXPECT_EQ(MxLib::FileHandleRead(out, 4, h), 0) << "a queued read gives 0 and fills the buffer later";
    settle(h);
    EXPECT_EQ(MxLib::HandleLookup(h)->loadResult, 4);
    EXPECT_EQ(std::string(out, 4), "0123");

    // With the flag off, a read runs at once and goes on where the queued one ended.
    MxLib::AsyncLoadFlagSet(0);
    EXPECT_EQ(MxLib::FileHandleRead(out, 10, h), 6);
    EXPECT_EQ(std::string(out, 6), "456789");
    EXPECT_EQ(MxLib::HandleDelete(h, 0, 0), 0);

    // A queued open of a missing file deletes its handle when it fails on the worker.
    MxLib::AsyncLoadFlagSet(1);
    const MxLib::HANDLE_ID missing = MxLib::FileHandleOpen((root + "/missing").c_str(), 0);
    ASSERT_GT(missing, 0);
    settle(missing);
    MxLib::HandleDeferredDeleteRun(1);  // a worker's deletion completes in the message pump
    MxLib::AsyncLoadFlagSet(0);
    EXPECT_EQ(MxLib::FileHandleRead(out, 4, missing), -1);

    // A read before the queued open has run settles the open first, on this thread.
    MxLib::AsyncLoadFlagSet(1);
    MxLib::AsyncWorkerCountSet(0);
    const MxLib::HANDLE_ID late = MxLib::FileHandleOpen((root + "/f.bin").c_str(), 0);
    ASSERT_GT(late, 0);
    MxLib::AsyncLoadFlagSet(0);
    EXPECT_EQ(MxLib::FileHandleRead(out, 3, late), 3);
    EXPECT_EQ(std::string(out, 3), "012");
    EXPECT_EQ(MxLib::HandleDelete(late, 0, 0), 0);

    MxLib::AsyncWorkersClose();
    EXPECT_EQ(MxLib::AsyncLoadTerm(), 0);
}

TEST_F(FileLayer, FileHandlesSizesAndOutFiles) {
    Write(root + "/f.bin", "0123456789");
    Write(root + "/empty.bin", "");
    const MxLib::HANDLE_ID h = MxLib::FileHandleOpen((root + "/f.bin").c_str(), 0);
    ASSERT_GT(h, 0);
    char out[32] = {};
    EXPECT_EQ(MxLib::FileHandleRead(out, 4, h), 4);
    EXPECT_EQ(MxLib::FileHandleRead(out + 4, 20, h), 6) << "what remained";
    EXPECT_STREQ(out, "0123456789");
    EXPECT_EQ(MxLib::FileHandleRead(out, 4, h + 1), -1);
    EXPECT_EQ(MxLib::FileHandleRead(out, 4, 0x12345678), -1);
    EXPECT_EQ(MxLib::HandleDelete(h, 0, 0), 0);
    EXPECT_EQ(MxLib::FileHandleRead(out, 4, h), -1);
    EXPECT_EQ(MxLib::FileHandleOpen((root + "/missing").c_str(), 0), 0);
    EXPECT_EQ(MxLib::FileSizeFromPath((root + "/f.bin").c_str()), 10);
    EXPECT_EQ(MxLib::FileSizeFromPath((root + "/empty.bin").c_str()), 0);
    EXPECT_EQ(MxLib::FileSizeFromPath((root + "/missing").c_str()), -1);
    // An existing file is replaced by an empty one; seeks take 64-bit offsets.
    const MxLib::STREAM_HANDLE o = MxLib::OutFileOpen(Wide(root + "/f.bin").c_str());
    ASSERT_NE(o, 0u);
    size_t written = 0;
    EXPECT_EQ(MxLib::OutFileWrite(o, "abc", 3, &written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(MxLib::OutFileSeek(o, 1, 0), 0);
    MxLib::OutFileWrite(o, "X", 1, nullptr);
    EXPECT_NE(MxLib::OutFileClose(o), 0);
    EXPECT_EQ(MxLib::FileSizeFromPath((root + "/f.bin").c_str()), 3);
    EXPECT_EQ(ReadThrough(root + "/f.bin"), "aXc");
    MxLib::OutFileDelete(Wide(root + "/f.bin").c_str());
    EXPECT_EQ(MxLib::FileSizeFromPath((root + "/f.bin").c_str()), -1);
}

// A path too long for a stack buffer whose converted copy cannot be had fails the entry that
// took it, as a file that cannot be opened or found does; with the memory the same path opens.
TEST_F(FileLayer, ALongPathThatCannotBeConvertedFailsItsEntry) {
    Write(root + "/f.bin", "0123456789");
    std::string folder = root + "/";
    for (int i = 0; i < 300; ++i) folder += "./";
    const std::string narrow = folder + "f.bin", pattern = folder + "*.bin";
    const std::u16string wide = Wide(narrow), widePattern = Wide(pattern);
    struct Row {
        const char* entry;
        std::function<bool()> failed;  // runs the entry; closes what it opened
    };
    const Row rows[] = {
        {"FileHandleOpen",
         [&] {
             const MxLib::HANDLE_ID h = MxLib::FileHandleOpen(narrow.c_str(), 0);
             if (h) MxLib::HandleDelete(h, 0, 0);
             return h == 0;
         }},
        {"FileSizeFromPath", [&] { return MxLib::FileSizeFromPath(narrow.c_str()) == -1; }},
        {"FileFindFirst",
         [&] {
             MxLib::FILE_INFOA info;
             const MxLib::FIND_HANDLE f = MxLib::FileFindFirst(pattern.c_str(), &info);
             if (f != MxLib::kNoFind) MxLib::FileFindClose(f);
             return f == MxLib::kNoFind;
         }},
        {"DirectFileOpen",
         [&] {
             const MxLib::STREAM_HANDLE h = MxLib::DirectFileOpen(wide.c_str(), 0, 1, 0);
             if (h) MxLib::DirectFileClose(h);
             return h == 0;
         }},
        {"DirectFindFirst",
         [&] {
             MxLib::FILE_INFOW info;
             const MxLib::FIND_HANDLE f = MxLib::DirectFindFirst(widePattern.c_str(), &info);
             if (f != MxLib::kNoFind) MxLib::DirectFindClose(f);
             return f == MxLib::kNoFind;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        {
            TestSupport::ContainerGrowthLimited limited(8);
            EXPECT_TRUE(row.failed());
        }
        EXPECT_FALSE(row.failed());
    }
}

// A path of few units whose UTF-8 copy passes 512 bytes converts on the stack, so the copies
// made after the conversion are the ones that fail without the memory; with it, each entry
// works. A name in another case than on disk is looked up where names are case-sensitive.
TEST_F(FileLayer, APathWhoseLaterCopyCannotBeHadFailsItsEntry) {
    std::string folder, name;
    for (int i = 0; i < 80; ++i) folder += "階", name += "層";
    folder = root + "/" + folder;
    ASSERT_TRUE(Platform::Files().CreateDirectory(folder));
    const std::string path = folder + "/" + name + ".bin", otherCase = folder + "/" + name + ".BIN";
    Write(path, "0123456789");
    ASSERT_LT(Wide(path).size(), MxLib::kPathStackUnits);
    ASSERT_GT(path.size(), MxLib::kPathStackUnits);
    ASSERT_LT(folder.size(), MxLib::kPathStackUnits);
    Platform::FileInfo info;
    const bool caseSensitive = !Platform::Files().Stat(otherCase, info);
    // Every folder change succeeds here: only the entry's own failure gives -1.
    struct AnyFolderFiles final : TestSupport::ForwardingFiles {
        using ForwardingFiles::ForwardingFiles;
        bool SetCurrentDirectory(std::string_view) override { return true; }
    };
    const Platform::Services native = Platform::Installed();
    AnyFolderFiles anyFolder(*native.files);
    Platform::Services services = native;
    services.files = &anyFolder;
    std::string dots = root + "/";
    for (int i = 0; i < 300; ++i) dots += "./";
    const std::u16string widePath = Wide(path), wideOtherCase = Wide(otherCase), wideDots = Wide(dots);
    const auto opens = [&](const std::u16string& p, int asynchronous) {
        const MxLib::STREAM_HANDLE h = MxLib::DirectFileOpen(p.c_str(), 0, 1, asynchronous);
        if (h) MxLib::DirectFileClose(h);
        return h != 0;
    };
    struct Row {
        const char* entry;
        bool runs;
        std::function<bool()> worked;  // runs the entry; closes what it opened
    };
    const Row rows[] = {
        {"DirectFileOpen, the name as found on disk", caseSensitive, [&] { return opens(wideOtherCase, 0); }},
        {"DirectFileOpen for asynchronous reads, the access thread's copy", true, [&] { return opens(widePath, 1); }},
        {"DirectFindFirst, the folder and name of the pattern", true,
         [&] {
             MxLib::FILE_INFOW found;
             const MxLib::FIND_HANDLE f = MxLib::DirectFindFirst(widePath.c_str(), &found);
             if (f != MxLib::kNoFind) MxLib::DirectFindClose(f);
             return f != MxLib::kNoFind;
         }},
        {"PlatformCurrentDirSet, a path of 512 units or more", true,
         [&] {
             Platform::Install(services);
             const int result = MxLib::PlatformCurrentDirSet(wideDots.c_str());
             Platform::Install(native);
             return result == 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        if (!row.runs) continue;
        {
            TestSupport::ContainerGrowthLimited limited(8);
            EXPECT_FALSE(row.worked());
        }
        EXPECT_TRUE(row.worked());
    }
}

// The archive entries whose path strings cannot be had fail with -1, never an exception out of
// them, and hold no archive afterwards; with the memory there they work.
TEST_F(FileLayer, ArchiveEntriesWithoutMemoryForTheirPathsFail) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    MxLib::ArchiveKeyStringSet("gamekey");
    ASSERT_EQ(MxLib::ArchiveDirInit(), 0);
    const std::string archive = root + "/Data.tarq";
    const std::u16string wideArchive = Wide(archive), wideInner = Wide(root + "/Data/Map/m1.dat");
    struct Row {
        const char* entry;
        std::function<int()> run;  // >= 0 when it worked; lets go of what it opened
    };
    const Row rows[] = {
        {"ArchivePreload",
         [&] {
             const int r = MxLib::ArchivePreload(archive.c_str(), 0);
             if (r == 0) MxLib::ArchiveRelease(archive.c_str());
             return r;
         }},
        {"ArchiveDirArchiveOpen",
         [&] {
             const int index = MxLib::ArchiveDirArchiveOpen(wideArchive.c_str(), nullptr, 0, 0, 0, -1, 0, 0);
             if (index >= 0) MxLib::ArchiveDirReferenceDrop(index);
             return index;
         }},
        {"ArchivePathResolve",
         [&] {
             int index = -1;
             char inner[512];
             const int r = MxLib::ArchivePathResolve(wideInner.c_str(), &index, inner, sizeof inner);
             if (r == 0) MxLib::ArchiveDirReferenceDrop(index);
             return r;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        {
            TestSupport::ContainerGrowthLimited limited(8);
            EXPECT_EQ(row.run(), -1);
        }
        if (TestSupport::AllocationsRefusedAbove::Refuses()) {
            int result;
            {
                TestSupport::AllocationsRefusedAbove refused(0);
                result = row.run();
            }
            EXPECT_EQ(result, -1) << "with operator new refusing";
        }
        MxLib::ArchiveCloseUnreferenced(0);
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
        EXPECT_GE(row.run(), 0);
        MxLib::ArchiveCloseUnreferenced(0);
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
    }
}

// The extension setting and the release return 0 whatever memory their path strings find: an
// extension that cannot be copied clears the setting (the default extension is in force), a
// release whose path cannot be copied drops nothing, and with the memory there both work.
TEST_F(FileLayer, ArchiveSettingAndReleaseWithoutMemoryForTheirPaths) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    MxLib::ArchiveKeyStringSet("gamekey");
    ASSERT_EQ(MxLib::ArchiveDirInit(), 0);
    const std::string archive = root + "/Data.tarq", inner = root + "/Data/Map/m1.dat";
    // `shortRefused`: the refusal also reaches a text as short as "tarq", which the string keeps
    // in place without the allocator (only the growth limit counts it).
    struct Refusal {
        const char* name;
        bool shortRefused;
        std::function<void(const std::function<void()>&)> under;
    };
    std::vector<Refusal> refusals = {{"container growth limited", true, [](const std::function<void()>& run) {
                                          TestSupport::ContainerGrowthLimited limited(8);
                                          run();
                                      }}};
    if (TestSupport::AllocationsRefusedAbove::Refuses())
        refusals.push_back({"operator new refusing", false, [](const std::function<void()>& run) {
                                TestSupport::AllocationsRefusedAbove refused(0);
                                run();
                            }});
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        ASSERT_EQ(MxLib::ArchiveExtensionSet("tarq"), 0);
        EXPECT_EQ(ReadThrough(inner), "arc1");
        int result = -1;
        refusal.under([&] { result = MxLib::ArchiveExtensionSet("tarq"); });
        EXPECT_EQ(result, 0);
        if (refusal.shortRefused)
            EXPECT_EQ(ReadThrough(inner), "<none>") << "the setting and the resolver's cache cleared";
        else
            EXPECT_EQ(ReadThrough(inner), "arc1") << "a setting that needs no memory stands";
        EXPECT_EQ(MxLib::ArchiveExtensionSet("tarq"), 0);
        EXPECT_EQ(ReadThrough(inner), "arc1");
        MxLib::ArchiveCloseUnreferenced(0);
        ASSERT_EQ(MxLib::ArchiveDirArchiveCount(), 0);

        ASSERT_EQ(MxLib::ArchivePreload(archive.c_str(), 0), 0);
        result = -1;
        refusal.under([&] { result = MxLib::ArchiveRelease(archive.c_str()); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 1) << "the pre-load's hold stays";
        EXPECT_EQ(MxLib::ArchiveRelease(archive.c_str()), 0);
        EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 0);
    }
}

// A folder listing, or the folder's name as found on disk, whose memory cannot be had fails
// the search, as a folder that cannot be read does; the search record goes with it.
TEST_F(FileLayer, AFolderListingThatCannotBeHadFailsTheSearch) {
    ASSERT_TRUE(Platform::Files().CreateDirectory(root + "/sub"));
    Write(root + "/sub/f.bin", "f");
    // The first search misses, as a folder named in another case does where names are
    // case-sensitive; a listed call then finds its memory short.
    struct ShortFiles final : TestSupport::ForwardingFiles {
        using ForwardingFiles::ForwardingFiles;
        int shortFind = 0;  // the search, first or second, whose list cannot be had
        bool shortMatchCase = false;
        int finds = 0;
        bool Find(std::string_view folder, std::string_view pattern,
                  std::vector<Platform::FileInfo>& matches) override {
            if (++finds == shortFind) throw std::bad_alloc();
            return finds > 1 && inner_.Find(folder, pattern, matches);
        }
        std::string MatchCase(std::string_view path) override {
            if (shortMatchCase) throw std::bad_alloc();
            return inner_.MatchCase(path);
        }
    };
    const Platform::Services native = Platform::Installed();
    struct Row {
        const char* what;
        int shortFind;
        bool shortMatchCase;
        bool found;
    };
    const Row rows[] = {
        {"the first list", 1, false, false},
        {"the folder's name on disk", 0, true, false},
        {"the second list", 2, false, false},
        {"nothing", 0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ShortFiles files(*native.files);
        files.shortFind = row.shortFind;
        files.shortMatchCase = row.shortMatchCase;
        Platform::Services services = native;
        services.files = &files;
        Platform::Install(services);
        MxLib::FILE_INFOW info{};
        MxLib::FIND_HANDLE f = MxLib::kNoFind;
        EXPECT_NO_THROW(f = MxLib::DirectFindFirst(Wide(root + "/SUB/*.bin").c_str(), &info));
        Platform::Install(native);
        EXPECT_EQ(f != MxLib::kNoFind, row.found);
        if (f != MxLib::kNoFind) {
            EXPECT_EQ(Narrow(info.name), "f.bin");
            MxLib::DirectFindClose(f);
        }
    }
}

// The dump callback of "File" handles writes one log line per handle, with the file's size and
// the position it leaves as it found it.
TEST(FileHandleDump, OneLogLineWithSizeAndPosition) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope{platform};
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("file_dump_"));
    ASSERT_TRUE(TestSupport::WriteWholeFile(folder.Root() + "/f.bin", "0123456789"));
    MxLib::FileAccessFuncsSet(nullptr);
    const MxLib::HANDLE_ID h = MxLib::FileHandleOpen((folder.Root() + "/f.bin").c_str(), 0);
    ASSERT_GT(h, 0);
    char out[4];
    ASSERT_EQ(MxLib::FileHandleRead(out, 4, h), 4);
    ASSERT_EQ(MxLib::LogFileOpen(), 0);
    const auto& type = MxLib::g_HandleManageArray[MxLib::kHandleTypeFile];
    ASSERT_NE(type.dumpCallback, nullptr);
    EXPECT_EQ(type.dumpCallback(MxLib::HandleLookup(h)), 0);
    char line[96];
    std::snprintf(line, sizeof line, "0:Handle:0x%08x Type:Normal    FileSize:10 CurrentPos:4\r\n", unsigned(h));
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(folder.ReadLog(), bom + "0:ファイルアクセス処理の初期化...成功\r\n" + line);
    EXPECT_EQ(MxLib::FileHandleRead(out, 1, h), 1);
    EXPECT_EQ(out[0], '4');
    EXPECT_EQ(MxLib::HandleDelete(h, 0, 0), 0);
    MxLib::FileAccessTerm();
    folder.Leave();
}

// The game pre-loads its archive by the path beside the program and then opens its files by
// paths from the current folder: both reach the one archive held in memory, whichever
// separators the two full paths are spelled with. Another archive beside it stays its own.
TEST_F(FileLayer, APreloadedArchiveServesPathsFromTheCurrentFolder) {
    WriteArchive(root + "/Data.tarq", DataArchive());
    TestSupport::ArchiveRecipe other;
    other.keyMode = TestSupport::ArchiveKeyMode::KeyString;
    other.keyString = "gamekey";
    other.files = {{"Map/m1.dat", Bytes{'o', 't', 'h', 'r'}}};
    WriteArchive(root + "/Data2.tarq", other);
    MxLib::ArchiveKeyStringSet("gamekey");
    const std::string before = Platform::Files().CurrentDirectory();
    ASSERT_TRUE(Platform::Files().SetCurrentDirectory(root));
    ASSERT_EQ(MxLib::ArchivePreload((root + "/Data.tarq").c_str(), 0), 0);
    // Reads come from memory: the archive file is gone.
    Platform::Files().RemoveFile(root + "/Data.tarq");
    EXPECT_EQ(ReadThrough("Data/Map/m1.dat"), "arc1");
    EXPECT_EQ(ReadThrough("Data\\Picture\\y.png"), "py");
    EXPECT_EQ(ReadThrough(root + "/Data/Map/m2.dat"), "arc2");
    EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 1);
    EXPECT_EQ(ReadThrough("Data2/Map/m1.dat"), "othr");
    EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 2);
    EXPECT_EQ(ReadThrough("Data/Map/m1.dat"), "arc1");
    EXPECT_EQ(MxLib::ArchiveDirArchiveCount(), 2);
    Platform::Files().SetCurrentDirectory(before);
}

}  // namespace
