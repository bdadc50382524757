#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mxlib/file/archive.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/file/archive_key.h"
#include "mxlib/file/archive_stream.h"
#include "mxlib/file/platform_file.h"
#include "platform/services.h"
#include "support/archive_writer.h"
#include "support/forwarding_files.h"
#include "support/layer_folder.h"
#include "support/refusing_pages.h"
#include "support/temp_folder.h"

namespace {

using MxLib::MXA_ARCHIVE;
using MxLib::MXA_STREAM;
using TestSupport::ArchiveCoding;
using TestSupport::ArchiveKeyMode;
using TestSupport::ArchiveRecipe;
using TestSupport::Bytes;

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 random(seed);
    // Compressible but not trivial: runs of text with some noise.
    for (size_t i = 0; i < n; ++i) b[i] = i % 97 < 60 ? uint8_t("abcdefgh"[(i / 3) % 8]) : uint8_t(random());
    return b;
}

// zlib's CRC-32 builds the expected key.
std::array<uint8_t, 7> ZlibKey(std::string s) {
    if (s.size() < 4) s += "QTMVPLNK";
    std::string even, odd;
    for (size_t i = 0; i < s.size(); ++i) (i % 2 ? odd : even) += s[i];
    const uLong c0 = crc32(0, reinterpret_cast<const Bytef*>(even.data()), uInt(even.size()));
    const uLong c1 = crc32(0, reinterpret_cast<const Bytef*>(odd.data()), uInt(odd.size()));
    std::array<uint8_t, 7> key{};
    for (int i = 0; i < 4; ++i) key[size_t(i)] = uint8_t(c0 >> (8 * i));
    for (int i = 0; i < 3; ++i) key[size_t(4 + i)] = uint8_t(c1 >> (8 * i));
    return key;
}

// Installs the real file system for the test and gives it a folder of its own.
class FileSystemFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Services services = Platform::NativeServices();
        Platform::Install(services);
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = Platform::Files().ExecutableDirectory() + "/archive_test_" + std::to_string(stamp);
        ASSERT_TRUE(Platform::Files().CreateDirectory(root));
    }
    void TearDown() override {
        RemoveTree(root);
        Platform::Install(previous_);
    }
    static void RemoveTree(const std::string& folder) { TestSupport::RemoveTree(folder); }
    static void WriteFile(const std::string& path, const Bytes& bytes) {
        auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
        ASSERT_TRUE(file) << path;
        ASSERT_EQ(file->Write(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    }
    static std::u16string Wide(const std::string& s) { return MxLib::Utf8PathToWide(s); }

    std::string root;

private:
    Platform::Services previous_;
};

Bytes ReadAll(MXA_ARCHIVE* archive, const char* path) {
    MXA_STREAM stream;
    if (MxLib::ArchiveStreamOpen(&stream, archive, path, 0) != 0) return Bytes{'<', 'n', 'o', 'n', 'e', '>'};
    Bytes out(size_t(stream.entry.size) + 16);
    const size_t n = MxLib::ArchiveStreamRead(&stream, out.data(), out.size());
    out.resize(n);
    MxLib::ArchiveStreamClose(&stream);
    return out;
}

// ---- keys

TEST(ArchiveKey, KeyFromStringMatchesZlibCrcAndPadsShortStrings) {
    for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", "8bytekey", std::string(63, 'k'),
                                                         std::string(1500, 'z')}) {
        uint8_t key[7];
        MxLib::ArchiveKeyFromString(s.data(), s.size(), key);
        const auto expected = ZlibKey(s);
        EXPECT_EQ(0, std::memcmp(key, expected.data(), 7)) << s.size();
        EXPECT_EQ(expected, TestSupport::ArchiveKeyOf(s)) << "fixture writer, length " << s.size();
    }
    // A length of 0 measures the text; 4 characters are not padded.
    uint8_t measured[7], given[7];
    MxLib::ArchiveKeyFromString("wxyz", 0, measured);
    MxLib::ArchiveKeyFromString("wxyz", 4, given);
    EXPECT_EQ(0, std::memcmp(measured, given, 7));
    EXPECT_EQ(0, std::memcmp(measured, ZlibKey("wxyz").data(), 7));
}

TEST(ArchiveKey, XorStartsAtPositionModSevenAndUndoesItself) {
    const uint8_t key[7] = {1, 2, 4, 8, 16, 32, 64};
    for (uint64_t position : {0ull, 3ull, 7ull, 8ull, 1000003ull}) {
        for (size_t length : {size_t(0), size_t(1), size_t(6), size_t(55), size_t(56), size_t(57), size_t(111),
                              size_t(112), size_t(113), size_t(1000)}) {
            Bytes data = Pattern(length, uint32_t(length));
            const Bytes original = data;
            // The copying form writes the same bytes elsewhere and leaves its source alone.
            Bytes copied(length + 1, 0xEE);
            MxLib::ArchiveKeyXorCopy(copied.data(), data.data(), length, position, key);
            MxLib::ArchiveKeyXor(data.data(), length, position, key);
            for (size_t i = 0; i < length; ++i)
                ASSERT_EQ(data[i], original[i] ^ key[(position + i) % 7]) << position << " " << length << " " << i;
            EXPECT_EQ(Bytes(copied.begin(), copied.end() - 1), data);
            EXPECT_EQ(copied.back(), 0xEE);
            MxLib::ArchiveKeyXor(data.data(), length, position, key);
            EXPECT_EQ(data, original);
        }
    }
}

// Both XOR forms (the wide one where the processor has it) against the byte loop, from
// every phase of the key and over lengths around each form's run size.
TEST(ArchiveKey, EveryXorFormAgreesWithTheByteLoopAtEveryPhase) {
    const uint8_t key[7] = {0x9D, 0x21, 0xF0, 0x5A, 0x07, 0xC3, 0x6E};
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 470; ++n) sizes.push_back(n);
    for (size_t n : {size_t(4096), size_t(4096 + 223), size_t(100003)}) sizes.push_back(n);
    for (bool wide : {false, true}) {
        if (!MxLib::ArchiveKeyXorWideUse(wide)) continue;
        for (uint64_t position = 0; position < 14; ++position)
            for (size_t length : sizes) {
                const Bytes source = Pattern(length + 3, uint32_t(length + position));
                Bytes copied(length + 3, 0xEE), inPlace = source;
                MxLib::ArchiveKeyXorCopy(copied.data() + 1, source.data() + 1, length, position, key);
                MxLib::ArchiveKeyXor(inPlace.data() + 1, length, position, key);
                for (size_t i = 0; i < length; ++i)
                    ASSERT_EQ(copied[i + 1], source[i + 1] ^ key[(position + i) % 7])
                        << "wide " << wide << " position " << position << " length " << length << " byte " << i;
                EXPECT_EQ(Bytes(copied.begin() + 1, copied.end() - 2), Bytes(inPlace.begin() + 1, inPlace.end() - 2));
                EXPECT_EQ(copied[0], 0xEE);
                EXPECT_EQ(copied[length + 1], 0xEE) << "nothing written past the end";
                EXPECT_EQ(inPlace[0], source[0]);
                EXPECT_EQ(inPlace[length + 1], source[length + 1]);
            }
    }
    MxLib::ArchiveKeyXorWideUse(true);  // back to the widest form
}

// ---- round trips

struct KeyCase {
    const char* name;
    ArchiveKeyMode mode;
    const char* keyString;
};
const KeyCase kKeyCases[] = {
    {"no key", ArchiveKeyMode::NoKey, ""},          {"default key", ArchiveKeyMode::DefaultKey, ""},
    {"short key", ArchiveKeyMode::KeyString, "ab"}, {"eight-byte key", ArchiveKeyMode::KeyString, "8bytekey"},
    {"empty key", ArchiveKeyMode::KeyString, ""},
};

enum class OpenMode { InPlace, Copy, KeepKeyed, FromFile, IntoMemory, IntoMemoryAsync };
const OpenMode kOpenModes[] = {OpenMode::InPlace,  OpenMode::Copy,       OpenMode::KeepKeyed,
                               OpenMode::FromFile, OpenMode::IntoMemory, OpenMode::IntoMemoryAsync};

ArchiveRecipe MixedSpec(const KeyCase& k, uint8_t huffmanKb) {
    ArchiveRecipe recipe;
    recipe.keyMode = k.mode;
    recipe.keyString = k.keyString;
    recipe.huffmanKb = huffmanKb;
    recipe.emptyDirectories = {"Empty"};
    const ArchiveCoding codings[] = {ArchiveCoding::Plain, ArchiveCoding::Lz, ArchiveCoding::Huffman,
                                     ArchiveCoding::LzHuffman};
    const char* codingNames[] = {"plain", "lz", "huff", "lzhuff"};
    // Sizes around the decoder's last-17-bytes switch, a partial Huffman file of 2.5 K with
    // N = 1, and a larger one.
    const size_t sizes[] = {0, 17, 18, 100, 2560, 20000};
    uint32_t seed = 1;
    for (int c = 0; c < 4; ++c)
        for (size_t size : sizes) {
            const std::string name = std::string(codingNames[c]) + "_" + std::to_string(size) + ".bin";
            recipe.files.push_back(
                {std::string(c % 2 ? "Data/Sub/" : "Data/") + name, Pattern(size, seed++), codings[c]});
        }
    recipe.files.push_back({"root.txt", Pattern(33, 99), ArchiveCoding::Plain});
    return recipe;
}

class ArchiveRoundTrip : public FileSystemFixture {
protected:
    // Opens `image` in `mode`; the in-place modes use `image` itself.
    int Open(MXA_ARCHIVE* a, Bytes& image, OpenMode mode, const char* key) {
        MxLib::ArchiveRecordInit(a);
        const std::string path = root + "/test.tarq";
        switch (mode) {
            case OpenMode::InPlace:
                return MxLib::ArchiveOpenFromMemory(a, image.data(), int64_t(image.size()), 0, 0, key, nullptr);
            case OpenMode::Copy:
                return MxLib::ArchiveOpenFromMemory(a, image.data(), int64_t(image.size()), 1, 0, key, nullptr);
            case OpenMode::KeepKeyed:
                return MxLib::ArchiveOpenFromMemory(a, image.data(), int64_t(image.size()), 0, 1, key, nullptr);
            case OpenMode::FromFile:
                WriteFile(path, image);
                return MxLib::ArchiveOpenFromFile(a, Wide(path).c_str(), key);
            case OpenMode::IntoMemory:
                WriteFile(path, image);
                return MxLib::ArchiveOpenFileIntoMemory(a, Wide(path).c_str(), key, 0);
            case OpenMode::IntoMemoryAsync: {
                WriteFile(path, image);
                const int r = MxLib::ArchiveOpenFileIntoMemory(a, Wide(path).c_str(), key, 1);
                if (r == 0 && !a->loadPending) return -2;  // the load finishes at the next operation
                return r;
            }
        }
        return -1;
    }
};

TEST_F(ArchiveRoundTrip, EveryCodingKeyAndOpenModeReadsTheSourceBytes) {
    for (uint8_t huffmanKb : {uint8_t(1), uint8_t(255), uint8_t(0)}) {
        for (const KeyCase& k : kKeyCases) {
            const ArchiveRecipe recipe = MixedSpec(k, huffmanKb);
            const Bytes built = TestSupport::BuildArchive(recipe);
            const char* key = k.mode == ArchiveKeyMode::KeyString ? k.keyString : nullptr;
            for (OpenMode mode : kOpenModes) {
                SCOPED_TRACE(std::string(k.name) + " N=" + std::to_string(huffmanKb) + " mode " +
                             std::to_string(int(mode)));
                Bytes image = built;
                MXA_ARCHIVE a;
                ASSERT_EQ(Open(&a, image, mode, key), 0);
                for (const auto& f : recipe.files) EXPECT_EQ(ReadAll(&a, f.path.c_str()), f.data) << f.path;
                MxLib::ArchiveClose(&a);
                // The caller's image comes back byte for byte.
                EXPECT_EQ(image, built);
            }
        }
    }
}

TEST_F(ArchiveRoundTrip, FileKeyStringsAreCutAtTheLimitInsideAName) {
    // A 63-byte key string and nine folders of 240 characters: the file key string passes
    // 2,040 bytes in the middle of a folder name.
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::KeyString;
    recipe.keyString = std::string(63, 'K');
    std::string path;
    for (int i = 0; i < 9; ++i) path += std::string(240, char('a' + i)) + "/";
    recipe.files = {{path + "deep.bin", Pattern(500, 5), ArchiveCoding::Lz}, {path + "plain.bin", Pattern(77, 6)}};
    Bytes image = TestSupport::BuildArchive(recipe);
    for (OpenMode mode : {OpenMode::InPlace, OpenMode::KeepKeyed, OpenMode::FromFile}) {
        MXA_ARCHIVE a;
        ASSERT_EQ(Open(&a, image, mode, recipe.keyString.c_str()), 0);
        for (const auto& f : recipe.files) EXPECT_EQ(ReadAll(&a, f.path.c_str()), f.data) << int(mode);
        MxLib::MXA_ENTRY_REF ref;
        ASSERT_TRUE(MxLib::ArchiveFileEntryFind(&a, recipe.files[0].path.c_str(), &ref));
        MxLib::MXA_FILE_ENTRY e;
        ASSERT_TRUE(MxLib::ArchiveFileEntryAt(&a, ref.entryOffset, &e));
        uint8_t keyString[MxLib::kArchiveFileKeyBuffer];
        EXPECT_EQ(MxLib::ArchiveFileKeyBuild(&a, ref.dirOffset, e, keyString), 2040);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(keyString), 71), std::string(63, 'K') + "DEEP.BIN");
        EXPECT_EQ(keyString[2040], 0);
        MxLib::ArchiveClose(&a);
    }
}

TEST_F(ArchiveRoundTrip, AsynchronousStreamsOfAnArchiveFile) {
    const ArchiveRecipe recipe = MixedSpec(kKeyCases[2], 1);
    Bytes image = TestSupport::BuildArchive(recipe);
    MXA_ARCHIVE a;
    ASSERT_EQ(Open(&a, image, OpenMode::FromFile, "ab"), 0);
    for (const auto& f : recipe.files) {
        MXA_STREAM s;
        ASSERT_EQ(MxLib::ArchiveStreamOpen(&s, &a, f.path.c_str(), 1), 0) << f.path;
        while (MxLib::ArchiveStreamIdleCheck(&s) != 1) std::this_thread::yield();
        Bytes got(f.data.size() + 8);
        size_t at = 0;
        for (;;) {
            const size_t n = MxLib::ArchiveStreamRead(&s, got.data() + at, 700);
            if (n == 0) break;
            at += n;
        }
        got.resize(at);
        EXPECT_EQ(got, f.data) << f.path;
        EXPECT_EQ(MxLib::ArchiveStreamEof(&s), -1);
        MxLib::ArchiveStreamClose(&s);
    }
    MxLib::ArchiveClose(&a);
}

// An asynchronous stream of a file both Huffman- and LZ-coded takes all the memory its
// decoding needs when it opens: a heap that fills after the open still gives the file's
// bytes, whole or partly Huffman-coded.
TEST_F(ArchiveRoundTrip, AsynchronousLzHuffmanStreamTakesItsMemoryAtTheOpen) {
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("archive_async_memory_"));
    for (const uint8_t huffmanKb : {uint8_t(1), uint8_t(255)}) {
        SCOPED_TRACE(int(huffmanKb));
        ArchiveRecipe recipe;
        recipe.keyMode = ArchiveKeyMode::KeyString;
        recipe.keyString = "ab";
        recipe.huffmanKb = huffmanKb;
        recipe.files = {{"lzhuff.bin", Pattern(20000, 3), ArchiveCoding::LzHuffman}};
        Bytes image = TestSupport::BuildArchive(recipe);
        MXA_ARCHIVE a;
        ASSERT_EQ(Open(&a, image, OpenMode::FromFile, "ab"), 0);
        MXA_STREAM s;
        ASSERT_EQ(MxLib::ArchiveStreamOpen(&s, &a, "lzhuff.bin", 1), 0);
        EXPECT_EQ(s.form.partial, huffmanKb == 1);
        Bytes got(recipe.files[0].data.size());
        {
            TestSupport::LayerHeapFilled full;
            EXPECT_EQ(MxLib::ArchiveStreamRead(&s, got.data(), got.size()), got.size());
        }
        EXPECT_EQ(got, recipe.files[0].data);
        MxLib::ArchiveStreamClose(&s);
        MxLib::ArchiveClose(&a);
    }
    folder.Leave();
}

TEST_F(ArchiveRoundTrip, PlainHeaderBlockAndWrongKeyString) {
    ArchiveRecipe recipe = MixedSpec(kKeyCases[3], 4);
    recipe.plainHeaderBlock = true;
    Bytes image = TestSupport::BuildArchive(recipe);
    MXA_ARCHIVE a;
    ASSERT_EQ(Open(&a, image, OpenMode::Copy, "8bytekey"), 0);
    for (const auto& f : recipe.files) EXPECT_EQ(ReadAll(&a, f.path.c_str()), f.data) << f.path;
    MxLib::ArchiveClose(&a);
    // A wrong key string garbles the header block: refused, not misread.
    recipe.plainHeaderBlock = false;
    image = TestSupport::BuildArchive(recipe);
    EXPECT_EQ(Open(&a, image, OpenMode::Copy, "wrongkey"), -1);
    EXPECT_EQ(Open(&a, image, OpenMode::Copy, "8bytekey"), 0);
    MxLib::ArchiveClose(&a);
}

TEST(ArchiveFormat, PartialHuffmanStoresBothEndsCodedAndTheMiddlePlain) {
    // N = 4 and an LZ stream of 10,000 bytes: 8,192 bytes Huffman-coded, 1,808 after them.
    MXA_ARCHIVE a{};
    a.header.huffmanKb = 4;
    MxLib::MXA_FILE_ENTRY e{};
    e.size = 30000;
    e.lzSize = 10000;
    e.huffmanSize = 5000;
    auto form = MxLib::ArchiveStoredForm(&a, e);
    EXPECT_TRUE(form.partial);
    EXPECT_EQ(form.stored, 5000u + 1808u);
    a.header.huffmanKb = 255;
    form = MxLib::ArchiveStoredForm(&a, e);
    EXPECT_FALSE(form.partial);
    EXPECT_EQ(form.stored, 5000u);
    a.header.huffmanKb = 5;  // L <= 2K: coded whole
    EXPECT_FALSE(MxLib::ArchiveStoredForm(&a, e).partial);
}

TEST(ArchiveFormat, VersionAndCodePageOfTheHeader) {
    ArchiveRecipe recipe;
    recipe.files = {{"a.txt", Pattern(10, 1)}};
    for (uint32_t cp : {65001u, 1234u, 32765u, 1252u}) {
        recipe.codePage = cp;
        Bytes image = TestSupport::BuildArchive(recipe);
        MxLib::MXA_HEADER h;
        ASSERT_TRUE(MxLib::ArchiveHeaderParse(image.data(), image.size(), &h));
        EXPECT_EQ(MxLib::ArchiveCodePageOf(h.codePage), cp == 65001 ? 65001 : cp == 1252 ? 1252 : 932) << cp;
    }
    for (uint16_t version : {uint16_t(7), uint16_t(9)}) {
        Bytes image = TestSupport::BuildArchive(recipe);
        image[2] = uint8_t(version);
        MXA_ARCHIVE a;
        MxLib::ArchiveRecordInit(&a);
        EXPECT_EQ(MxLib::ArchiveOpenFromMemory(&a, image.data(), int64_t(image.size()), 1, 0, nullptr, nullptr), -1);
        EXPECT_EQ(a.image, nullptr);
    }
}

// ---- lookups and searches

class ArchiveLookup : public ::testing::Test {
protected:
    void SetUp() override {
        recipe.files = {
            {"BGM/Title.ogg", Pattern(50, 1)},   {"BGM/Battle.ogg", Pattern(60, 2)},
            {"Picture/a.png", Pattern(70, 3)},   {"Picture/A.B.PNG", Pattern(80, 4)},
            {"Picture/b.png", Pattern(90, 5)},   {"Picture/Sub/c.png", Pattern(5, 6)},
            {"Picture/note.txt", Pattern(9, 7)}, {"BGM.txt", Pattern(11, 8)},
        };
        image = TestSupport::BuildArchive(recipe);
        MxLib::ArchiveRecordInit(&a);
        ASSERT_EQ(MxLib::ArchiveOpenFromMemory(&a, image.data(), int64_t(image.size()), 1, 0, nullptr, nullptr), 0);
    }
    void TearDown() override { MxLib::ArchiveRecordRelease(&a); }

    std::vector<std::string> Search(const char* pattern) {
        std::vector<std::string> names;
        MxLib::FILE_INFOW info;
        MxLib::FIND_HANDLE h = MxLib::ArchiveFindFirst(&a, pattern, &info);
        if (h == MxLib::kNoFind) return names;
        do {
            std::string n;
            for (int i = 0; info.name[i]; ++i) n += char(info.name[i]);
            names.push_back(n + (info.directory ? "/" : ""));
        } while (MxLib::ArchiveFindNext(h, &info) == 0);
        MxLib::ArchiveFindClose(h);
        return names;
    }

    ArchiveRecipe recipe;
    Bytes image;
    MXA_ARCHIVE a;
};

TEST_F(ArchiveLookup, PathsMatchWithoutCaseAndEitherSeparator) {
    const Bytes& title = recipe.files[0].data;
    EXPECT_EQ(ReadAll(&a, "BGM\\TITLE.OGG"), title);
    EXPECT_EQ(ReadAll(&a, "bgm/title.ogg"), title);
    EXPECT_EQ(ReadAll(&a, "/bgm/title.ogg"), title);
    EXPECT_EQ(ReadAll(&a, "Picture/Sub/C.PNG"), recipe.files[5].data);
    EXPECT_EQ(ReadAll(&a, "BGM.txt"), recipe.files[7].data);
    MxLib::MXA_ENTRY_REF ref;
    EXPECT_FALSE(MxLib::ArchiveFileEntryFind(&a, "BGM", &ref)) << "a directory is not a file";
    EXPECT_FALSE(MxLib::ArchiveFileEntryFind(&a, "Picture/Sub", &ref));
    EXPECT_FALSE(MxLib::ArchiveFileEntryFind(&a, "BGM/missing.ogg", &ref));
    // A path through a directory that does not exist names nothing, not a file named like it.
    EXPECT_FALSE(MxLib::ArchiveFileEntryFind(&a, "BGM.txt/x.ogg", &ref));
    EXPECT_FALSE(MxLib::ArchiveFileEntryFind(&a, "Nowhere/BGM.txt", &ref));
    EXPECT_EQ(a.currentDir, 0u);
}

TEST_F(ArchiveLookup, ChangeDirMovesAndRestores) {
    EXPECT_EQ(MxLib::ArchiveChangeDir(&a, "Picture/Sub", 1, nullptr), 0);
    EXPECT_EQ(ReadAll(&a, "c.png"), recipe.files[5].data);
    EXPECT_EQ(MxLib::ArchiveChangeDir(&a, "..", 1, nullptr), 0);
    EXPECT_EQ(ReadAll(&a, "b.png"), recipe.files[4].data);
    EXPECT_EQ(MxLib::ArchiveChangeDir(&a, ".", 1, nullptr), 0);
    EXPECT_EQ(ReadAll(&a, "b.png"), recipe.files[4].data);
    const uint64_t picture = a.currentDir;
    uint8_t entry[1100];
    EXPECT_EQ(MxLib::ArchiveChangeDir(&a, "Sub/Missing", 1, entry), -1);
    EXPECT_EQ(a.currentDir, picture) << "restored";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry + 4)), "MISSING");
    EXPECT_EQ(MxLib::ArchiveChangeDir(&a, "\\", 1, nullptr), 0);
    EXPECT_EQ(a.currentDir, 0u);
    EXPECT_EQ(MxLib::ArchiveChangeDir(&a, "..", 1, nullptr), -1) << "the root has no parent";
}

TEST_F(ArchiveLookup, WildcardSearchesInTableOrderWithPseudoEntries) {
    EXPECT_EQ(Search("Picture/*.PNG"), (std::vector<std::string>{"a.png", "b.png"}))
        << "the star's run ends at the first dot: A.B.PNG is not matched";
    EXPECT_EQ(Search("picture\\*"),
              (std::vector<std::string>{"a.png", "A.B.PNG", "b.png", "Sub/", "note.txt", "./", "../"}));
    EXPECT_EQ(Search("*"), (std::vector<std::string>{"BGM/", "Picture/", "BGM.txt", "./"})) << "the root has no ..";
    EXPECT_EQ(Search("BGM/?????.ogg"), (std::vector<std::string>{"Title.ogg"}));
    EXPECT_TRUE(Search("Missing/*").empty());
    EXPECT_TRUE(Search("BGM/*.png").empty());
}

// In the two- and four-byte code pages, of either byte order, an archive's names, its paths'
// separators, the patterns of a search and the pseudo entries "." and ".." all read unit by
// unit: the pseudo entries match as the dots they are, a pattern never reads them past their
// end, and a path or a search reaches below its first directory.
class ArchiveWidePages : public FileSystemFixture {
protected:
    // An ASCII text in a page of wider units, zero-terminated in that page unless a name.
    static std::string InPage(const std::string& ascii, uint32_t codePage, bool terminated = true) {
        const size_t width = codePage == 1200 || codePage == 1201 ? 2 : 4;
        const bool bigEndian = codePage == 1201 || codePage == 32767;
        std::string out;
        for (char c : terminated ? ascii + '\0' : ascii)
            for (size_t k = 0; k < width; ++k) out += (bigEndian ? k == width - 1 : k == 0) ? c : '\0';
        return out;
    }
    static std::vector<std::string> Search(MXA_ARCHIVE* a, const std::string& pattern) {
        std::vector<std::string> names;
        MxLib::FILE_INFOW info;
        const MxLib::FIND_HANDLE h = MxLib::ArchiveFindFirst(a, pattern.c_str(), &info);
        if (h == MxLib::kNoFind) return names;
        do {
            std::string n;
            for (int i = 0; info.name[i]; ++i) n += char(info.name[i]);
            names.push_back(n + (info.directory ? "/" : ""));
        } while (MxLib::ArchiveFindNext(h, &info) == 0);
        MxLib::ArchiveFindClose(h);
        return names;
    }
};

TEST_F(ArchiveWidePages, PseudoEntriesMatchInTheArchivesCodePage) {
    using Names = std::vector<std::string>;
    const struct {
        const char* pattern;
        Names expected;
    } searches[] = {
        {"Dir/*", {"a.png", "Sub/", "./", "../"}},
        {"Dir/.", {"./"}},
        {"Dir/..", {"../"}},
        {"Dir/?", {"./"}},
        {"Dir/??", {"../"}},
        {"Dir/.*", {"./", "../"}},
        {"Dir/*.", {"./"}},
        {"Dir/...", {}},
        {"*", {"Dir/", "./"}},
        {"..", {}},
        // A directory part two deep, whose first unit's first byte is 0 in the big-endian pages.
        {"Dir/Sub/*", {"b.png", "./", "../"}},
        {"dir/sub/b.*", {"b.png"}},
    };
    for (const uint32_t codePage : {1200u, 1201u, 32766u, 32767u}) {
        SCOPED_TRACE(codePage);
        TestSupport::ArchiveRecipe recipe;
        recipe.codePage = codePage;
        const Bytes data = Pattern(40, 9);
        recipe.files = {{InPage("Dir/a.png", codePage, false), data}, {InPage("Dir/Sub/b.png", codePage, false), data}};
        const std::string path = root + "/wide_" + std::to_string(codePage) + ".tarq";
        WriteFile(path, TestSupport::BuildArchive(recipe));
        MXA_ARCHIVE a;
        MxLib::ArchiveRecordInit(&a);
        ASSERT_EQ(MxLib::ArchiveOpenFromFile(&a, Wide(path).c_str(), nullptr), 0);
        EXPECT_EQ(a.codePage, int(codePage));
        EXPECT_EQ(ReadAll(&a, InPage("dir/sub/B.PNG", codePage).c_str()), data);
        const auto root = a.currentDir;
        EXPECT_EQ(MxLib::ArchiveChangeDir(&a, InPage("Dir/Sub", codePage).c_str(), 1, nullptr), 0);
        EXPECT_NE(a.currentDir, root);
        a.currentDir = root;
        for (const auto& s : searches) EXPECT_EQ(Search(&a, InPage(s.pattern, codePage)), s.expected) << s.pattern;
        MxLib::ArchiveRecordRelease(&a);
    }
}

TEST_F(ArchiveLookup, ASearchEndsWhenItsArchiveCloses) {
    MxLib::FILE_INFOW info;
    const MxLib::FIND_HANDLE h = MxLib::ArchiveFindFirst(&a, "Picture/*", &info);
    ASSERT_NE(h, MxLib::kNoFind);
    MxLib::ArchiveClose(&a);
    EXPECT_EQ(MxLib::ArchiveFindNext(h, &info), -1);
    EXPECT_EQ(MxLib::ArchiveFindNext(h, nullptr), -1);
    EXPECT_EQ(MxLib::ArchiveFindClose(h), 0);
}

TEST_F(ArchiveLookup, FileInfoGetGivesTheStoredDataOfAPlainFile) {
    int32_t offset = 0, size = 0;
    ASSERT_EQ(MxLib::ArchiveFileInfoGet(&a, 932, "Picture\\b.png", &offset, &size), 0);
    ASSERT_EQ(size, 90);
    const auto* bytes = static_cast<const uint8_t*>(MxLib::ArchiveImageGet(&a));
    EXPECT_EQ(Bytes(bytes + offset, bytes + offset + size), recipe.files[4].data);
    EXPECT_EQ(MxLib::ArchiveFileInfoGet(&a, 65001, u8"Picture/b.png", &offset, &size), 0);
    EXPECT_EQ(MxLib::ArchiveFileInfoGet(&a, 932, "Picture/zz.png", &offset, &size), -1);
}

// ---- streams

TEST_F(ArchiveLookup, StreamPiecesSeeksAndEof) {
    MXA_STREAM s;
    ASSERT_EQ(MxLib::ArchiveStreamOpen(&s, &a, "Picture/b.png", 0), 0);
    const Bytes& whole = recipe.files[4].data;  // 90 bytes
    Bytes got(90);
    EXPECT_EQ(MxLib::ArchiveStreamRead(&s, got.data(), 30), 30u);
    EXPECT_EQ(MxLib::ArchiveStreamRead(&s, got.data() + 30, 30), 30u);
    EXPECT_EQ(MxLib::ArchiveStreamRead(&s, got.data() + 60, 40), 30u);
    EXPECT_EQ(got, whole);
    EXPECT_EQ(MxLib::ArchiveStreamEof(&s), 0);
    EXPECT_EQ(MxLib::ArchiveStreamRead(&s, got.data(), 10), 0u);
    EXPECT_EQ(MxLib::ArchiveStreamEof(&s), -1);
    MxLib::ArchiveStreamSeek(&s, -10, MxLib::kSeekEnd);
    EXPECT_EQ(MxLib::ArchiveStreamTell(&s), 80);
    EXPECT_EQ(MxLib::ArchiveStreamEof(&s), 0);
    MxLib::ArchiveStreamSeek(&s, 4, 9);
    EXPECT_EQ(MxLib::ArchiveStreamTell(&s), 4);
    MxLib::ArchiveStreamSeek(&s, -50, MxLib::kSeekCur);
    EXPECT_EQ(MxLib::ArchiveStreamTell(&s), 0);
    MxLib::ArchiveStreamSeek(&s, 500, MxLib::kSeekSet);
    EXPECT_EQ(MxLib::ArchiveStreamTell(&s), 90);
    MxLib::ArchiveStreamClose(&s);
}

// Keyed plain files of an archive file, small and larger, read in pieces from two streams
// at once.
TEST_F(ArchiveRoundTrip, KeyedPlainPiecesFromFileAndTwoStreamsInterleaved) {
    for (const size_t size : {size_t(100), size_t(64 * 1024), size_t(64 * 1024 + 1)}) {
        SCOPED_TRACE(size);
        ArchiveRecipe recipe;
        recipe.keyMode = ArchiveKeyMode::KeyString;
        recipe.keyString = "secret";
        recipe.files = {{"x/one.bin", Pattern(size, 1)}, {"x/two.bin", Pattern(size, 2)}};
        Bytes image = TestSupport::BuildArchive(recipe);
        const size_t piece = size / 3 + 1;
        for (OpenMode mode : {OpenMode::FromFile, OpenMode::KeepKeyed}) {
            MXA_ARCHIVE a;
            ASSERT_EQ(Open(&a, image, mode, "secret"), 0);
            MXA_STREAM s1, s2;
            ASSERT_EQ(MxLib::ArchiveStreamOpen(&s1, &a, "x/one.bin", 0), 0);
            ASSERT_EQ(MxLib::ArchiveStreamOpen(&s2, &a, "X/TWO.BIN", 0), 0);
            Bytes one(size), two(size);
            for (size_t at = 0; at < size; at += piece) {
                const size_t n = std::min<size_t>(piece, size - at);
                ASSERT_EQ(MxLib::ArchiveStreamRead(&s1, one.data() + at, n), n);
                ASSERT_EQ(MxLib::ArchiveStreamRead(&s2, two.data() + at, n), n);
            }
            EXPECT_EQ(one, recipe.files[0].data);
            EXPECT_EQ(two, recipe.files[1].data);
            MxLib::ArchiveStreamSeek(&s1, int64_t(size - 10), MxLib::kSeekSet);
            Bytes tail(50);
            EXPECT_EQ(MxLib::ArchiveStreamRead(&s1, tail.data(), 50), 10u);
            EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 10),
                      Bytes(recipe.files[0].data.end() - 10, recipe.files[0].data.end()));
            MxLib::ArchiveStreamClose(&s1);
            MxLib::ArchiveStreamClose(&s2);
            MxLib::ArchiveClose(&a);
        }
    }
}

// The installed file system with a count of the files it opened.
class CountingFiles final : public TestSupport::ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;
    std::atomic<int> opened{0};

    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        ++opened;
        return inner_.Open(path, mode);
    }
};

// Entries of every coding and size, keyed, with plain ones past the read block of 256 KB.
ArchiveRecipe ManyEntries(size_t count) {
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::KeyString;
    recipe.keyString = "manykey";
    recipe.huffmanKb = 1;
    const ArchiveCoding codings[] = {ArchiveCoding::Plain, ArchiveCoding::Lz, ArchiveCoding::Plain,
                                     ArchiveCoding::Huffman, ArchiveCoding::LzHuffman};
    for (size_t i = 0; i < count; ++i) {
        const size_t size = i % 9 == 4 ? 300000 + i : (i * 7919) % 20000;
        recipe.files.push_back({"d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin",
                                Pattern(size, uint32_t(i + 1)), codings[i % 5]});
    }
    return recipe;
}

// Plain keyed bytes read from the archive file from every phase of the key, over lengths
// that end at every phase too and cross the read blocks, in each XOR form.
TEST_F(ArchiveRoundTrip, KeyedPlainFromFileAtEveryPhaseOfTheKey) {
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::KeyString;
    recipe.keyString = "phases";
    recipe.files = {{"p/big.bin", Pattern(600000, 3)}};
    Bytes image = TestSupport::BuildArchive(recipe);
    const Bytes& whole = recipe.files[0].data;
    std::vector<size_t> lengths;
    for (size_t n = 0; n < 16; ++n) lengths.push_back(n);
    for (size_t n : {size_t(223), size_t(224), size_t(225), size_t(262144 - 3), size_t(262144 + 7), size_t(524290)})
        lengths.push_back(n);
    for (bool wide : {false, true}) {
        if (!MxLib::ArchiveKeyXorWideUse(wide)) continue;
        for (OpenMode mode : {OpenMode::FromFile, OpenMode::KeepKeyed}) {
            MXA_ARCHIVE a;
            ASSERT_EQ(Open(&a, image, mode, "phases"), 0);
            MXA_STREAM s;
            ASSERT_EQ(MxLib::ArchiveStreamOpen(&s, &a, "p/big.bin", 0), 0);
            Bytes got;
            for (int64_t offset = 0; offset < 14; ++offset)
                for (size_t length : lengths) {
                    SCOPED_TRACE(testing::Message() << "wide " << wide << " mode " << int(mode) << " offset " << offset
                                                    << " length " << length);
                    got.assign(length, 0);
                    MxLib::ArchiveStreamSeek(&s, offset, MxLib::kSeekSet);
                    ASSERT_EQ(MxLib::ArchiveStreamRead(&s, got.data(), length), length);
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + offset));
                }
            MxLib::ArchiveStreamClose(&s);
            MxLib::ArchiveClose(&a);
        }
    }
    MxLib::ArchiveKeyXorWideUse(true);
}

// Every entry of an archive file open at once and read in turns, in pieces of changing
// sizes with a seek back: the opens make no new system file, each stream keeps its own
// place, and the bytes are the entries'.
TEST_F(ArchiveRoundTrip, ManyEntriesOfOneArchiveFileReadInterleaved) {
    const ArchiveRecipe recipe = ManyEntries(45);
    Bytes image = TestSupport::BuildArchive(recipe);
    const Platform::Services native = Platform::Installed();
    CountingFiles counting(*native.files);
    Platform::Services services = native;
    services.files = &counting;
    Platform::Install(services);
    MXA_ARCHIVE a;
    ASSERT_EQ(Open(&a, image, OpenMode::FromFile, "manykey"), 0);
    const int afterArchive = counting.opened;
    std::vector<MXA_STREAM> streams(recipe.files.size());
    for (size_t i = 0; i < streams.size(); ++i)
        ASSERT_EQ(MxLib::ArchiveStreamOpen(&streams[i], &a, recipe.files[i].path.c_str(), 0), 0) << i;
    EXPECT_EQ(counting.opened, afterArchive) << "no system file per entry";
    std::vector<Bytes> got(streams.size());
    bool reading = true;
    for (size_t turn = 0; reading; ++turn) {
        reading = false;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (turn == 2) MxLib::ArchiveStreamSeek(&streams[i], int64_t(got[i].size()), MxLib::kSeekSet);
            Bytes piece(1 + (turn * 977 + i * 131) % 40000);
            const size_t n = MxLib::ArchiveStreamRead(&streams[i], piece.data(), piece.size());
            got[i].insert(got[i].end(), piece.begin(), piece.begin() + ptrdiff_t(n));
            reading = reading || n > 0;
        }
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(got[i], recipe.files[i].data) << recipe.files[i].path;
        MxLib::ArchiveStreamClose(&streams[i]);
    }
    MxLib::ArchiveClose(&a);
    Platform::Install(native);
}

// The player reads from a loading thread while the main thread reads too: streams of one
// archive file read on several threads at once give each entry's bytes.
TEST_F(ArchiveRoundTrip, StreamsOfOneArchiveFileReadOnSeveralThreadsAtOnce) {
    const ArchiveRecipe recipe = ManyEntries(40);
    Bytes image = TestSupport::BuildArchive(recipe);
    for (OpenMode mode : {OpenMode::FromFile, OpenMode::KeepKeyed}) {
        MXA_ARCHIVE a;
        ASSERT_EQ(Open(&a, image, mode, "manykey"), 0);
        constexpr size_t kThreads = 4;
        for (int round = 0; round < 3; ++round) {
            // Opens of one archive never overlap; the reads do.
            std::vector<MXA_STREAM> streams(recipe.files.size());
            for (size_t i = 0; i < streams.size(); ++i)
                ASSERT_EQ(MxLib::ArchiveStreamOpen(&streams[i], &a, recipe.files[i].path.c_str(), 0), 0);
            std::vector<Bytes> got(streams.size());
            std::vector<std::thread> threads;
            for (size_t t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    Bytes piece(1 + 4099 * (t + 1));
                    for (bool reading = true; reading;) {
                        reading = false;
                        for (size_t i = t; i < streams.size(); i += kThreads) {
                            const size_t n = MxLib::ArchiveStreamRead(&streams[i], piece.data(), piece.size());
                            got[i].insert(got[i].end(), piece.begin(), piece.begin() + ptrdiff_t(n));
                            reading = reading || n > 0;
                        }
                    }
                });
            for (std::thread& t : threads) t.join();
            for (size_t i = 0; i < streams.size(); ++i) {
                EXPECT_EQ(got[i], recipe.files[i].data) << "mode " << int(mode) << " " << recipe.files[i].path;
                MxLib::ArchiveStreamClose(&streams[i]);
            }
        }
        MxLib::ArchiveClose(&a);
    }
}

// Streams keep reading the archive file they were opened from: after that file is replaced
// on disk (where the system lets an open file be replaced), and after the archive closes.
TEST_F(ArchiveRoundTrip, StreamsOutliveTheirArchiveAndItsReplacement) {
    const ArchiveRecipe recipe = ManyEntries(10);
    Bytes image = TestSupport::BuildArchive(recipe);
    MXA_ARCHIVE a;
    ASSERT_EQ(Open(&a, image, OpenMode::FromFile, "manykey"), 0);
    const std::string path = root + "/test.tarq";
    std::vector<MXA_STREAM> streams(5);
    std::vector<Bytes> got(5);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(MxLib::ArchiveStreamOpen(&streams[i], &a, recipe.files[i].path.c_str(), 0), 0);
        got[i].resize(recipe.files[i].data.size() / 2);
        ASSERT_EQ(MxLib::ArchiveStreamRead(&streams[i], got[i].data(), got[i].size()), got[i].size());
    }
    ArchiveRecipe other = ManyEntries(10);
    for (auto& f : other.files) std::reverse(f.data.begin(), f.data.end());
    WriteFile(root + "/other.tarq", TestSupport::BuildArchive(other));
    Platform::Files().Replace(root + "/other.tarq", path);
    ASSERT_EQ(MxLib::ArchiveStreamOpen(&streams[4], &a, recipe.files[4].path.c_str(), 0), 0);
    MxLib::ArchiveClose(&a);
    for (size_t i = 0; i < 5; ++i) {
        Bytes rest(recipe.files[i].data.size() + 10);
        rest.resize(MxLib::ArchiveStreamRead(&streams[i], rest.data(), rest.size()));
        got[i].insert(got[i].end(), rest.begin(), rest.end());
        EXPECT_EQ(got[i], recipe.files[i].data) << recipe.files[i].path;
        MxLib::ArchiveStreamClose(&streams[i]);
    }
}

// A game that ends its archives while a loading thread still reads: streams of every kind
// of entry read on after the archive closes and its record is gone, in every mode (a
// caller's image used in place gets its keys back at the close, and then the caller may
// free it). Half of each file is read before, half after.
TEST_F(ArchiveRoundTrip, StreamsReadOnAfterTheirArchiveClosesInEveryMode) {
    const ArchiveRecipe recipe = MixedSpec(kKeyCases[3], 1);
    const Bytes built = TestSupport::BuildArchive(recipe);
    for (OpenMode mode : {OpenMode::InPlace, OpenMode::Copy, OpenMode::KeepKeyed, OpenMode::FromFile,
                          OpenMode::IntoMemory, OpenMode::IntoMemoryAsync})
        for (int asynchronous : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + " asynchronous " + std::to_string(asynchronous));
            auto image = std::make_unique<Bytes>(built);
            auto a = std::make_unique<MXA_ARCHIVE>();
            ASSERT_EQ(Open(a.get(), *image, mode, "8bytekey"), 0);
            std::vector<MXA_STREAM> streams(recipe.files.size());
            std::vector<Bytes> got(streams.size());
            // An asynchronous read has its bytes once the stream is idle.
            auto read = [&](size_t i, uint8_t* out, size_t n) {
                n = MxLib::ArchiveStreamRead(&streams[i], out, n);
                while (MxLib::ArchiveStreamIdleCheck(&streams[i]) != 1) std::this_thread::yield();
                return n;
            };
            for (size_t i = 0; i < streams.size(); ++i) {
                const auto& f = recipe.files[i];
                ASSERT_EQ(MxLib::ArchiveStreamOpen(&streams[i], a.get(), f.path.c_str(), asynchronous), 0) << f.path;
                got[i].resize(f.data.size() / 2);
                ASSERT_EQ(read(i, got[i].data(), got[i].size()), got[i].size());
            }
            MxLib::ArchiveClose(a.get());
            a.reset();
            EXPECT_EQ(*image, built);
            image.reset();
            for (size_t i = 0; i < streams.size(); ++i) {
                Bytes rest(recipe.files[i].data.size() + 10);
                rest.resize(read(i, rest.data(), rest.size()));
                got[i].insert(got[i].end(), rest.begin(), rest.end());
                EXPECT_EQ(got[i], recipe.files[i].data) << recipe.files[i].path;
                MxLib::ArchiveStreamClose(&streams[i]);
            }
        }
}

// ---- damaged archives

TEST(ArchiveDamage, DamagedTablesAndStreamsAreRefused) {
    ArchiveRecipe recipe = MixedSpec(kKeyCases[0], 1);  // no key: the tables can be edited in place
    recipe.plainHeaderBlock = true;
    const Bytes good = TestSupport::BuildArchive(recipe);
    const auto layout = TestSupport::ArchiveLayoutOf(good);
    const size_t block = size_t(layout.headerBlockOffset);
    const size_t rootDir = block + size_t(layout.dirTableOffset);
    const size_t firstFile = block + size_t(layout.fileTableOffset) + 72;  // after the root pseudo-entry
    auto put64 = [](Bytes& b, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"truncated header block", [&](Bytes& b) { b.resize(b.size() - 8); }},
        {"header block size beyond the file", [&](Bytes& b) { b[7] = 0x40; }},
        {"header block offset inside the header", [&](Bytes& b) { put64(b, 16, 10); }},
        {"file table outside the block", [&](Bytes& b) { put64(b, 24, 1ull << 40); }},
        {"directory table outside the block", [&](Bytes& b) { put64(b, 32, ~0ull - 3); }},
        {"huge child count", [&](Bytes& b) { put64(b, rootDir + 16, 1ull << 60); }},
        {"first child outside", [&](Bytes& b) { put64(b, rootDir + 24, 1ull << 62); }},
        {"name offset outside", [&](Bytes& b) { put64(b, firstFile, 1ull << 33); }},
        {"data offset beyond the file", [&](Bytes& b) { put64(b, firstFile + 40 + 72, b.size()); }},
        {"size beyond the file", [&](Bytes& b) { put64(b, firstFile + 48 + 72 * 5, 1ull << 34); }},
        {"directory entry outside",
         [&](Bytes& b) {
             // The "Data" directory is the first child of the root.
             put64(b, firstFile + 40, 1ull << 50);
         }},
        {"directory loop", [&](Bytes& b) { put64(b, firstFile + 40, 0); }},
    };
    for (const Case& c : cases) {
        Bytes image = good;
        c.damage(image);
        MXA_ARCHIVE a;
        MxLib::ArchiveRecordInit(&a);
        EXPECT_EQ(MxLib::ArchiveOpenFromMemory(&a, image.data(), int64_t(image.size()), 1, 0, nullptr, nullptr), -1)
            << c.name;
        EXPECT_EQ(a.image, nullptr) << c.name;
    }
}

// Directory records that loop are refused in every open mode with the damage line. The
// archive is keyed and every file in the loop is stored plain, so that no decoding, and no
// key built through the loop, can be what refuses it.
TEST_F(ArchiveRoundTrip, DirectoryLoopsAreRefusedInEveryOpenMode) {
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("archive_loop_"));
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::DefaultKey;
    recipe.plainHeaderBlock = true;
    recipe.files = {{"A/x.bin", Pattern(40, 1), ArchiveCoding::Plain},
                    {"A/B/y.bin", Pattern(50, 2), ArchiveCoding::Plain},
                    {"root.txt", Pattern(30, 3), ArchiveCoding::Plain}};
    const Bytes good = TestSupport::BuildArchive(recipe);
    const auto layout = TestSupport::ArchiveLayoutOf(good);
    const auto key = TestSupport::ArchiveKeyOf("QTMVPLNK");
    // Writes a table field through the archive key of the stored header block.
    auto put64 = [&](Bytes& b, uint64_t blockOffset, uint64_t v) {
        for (uint64_t i = 0; i < 8; ++i)
            b[size_t(layout.headerBlockOffset + blockOffset + i)] = uint8_t(v >> (8 * i)) ^ key[(blockOffset + i) % 7];
    };
    // Directories breadth first: the root at 0, A at 32, B at 64; entries: root pseudo-entry,
    // then A and root.txt, then x.bin and B, then y.bin.
    const uint64_t dirs = layout.dirTableOffset, files = layout.fileTableOffset;
    const uint64_t root = dirs, dirA = dirs + 32, entryY = files + 72 * 5;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"the root names itself as parent", [&](Bytes& b) { put64(b, root + 8, 0); }},
        {"a directory names itself as parent", [&](Bytes& b) { put64(b, dirA + 8, 32); }},
        {"a directory names its child as parent", [&](Bytes& b) { put64(b, dirA + 8, 64); }},
        {"the root names a grandchild as parent", [&](Bytes& b) { put64(b, root + 8, 64); }},
        {"a child list reaches back up",
         [&](Bytes& b) {
             put64(b, entryY + 8, 0x10);  // y.bin becomes a directory: A, B's parent
             put64(b, entryY + 40, 32);
         }},
    };
    // The undamaged archive opens in every mode.
    for (OpenMode mode : kOpenModes) {
        Bytes image = good;
        MXA_ARCHIVE a;
        ASSERT_EQ(Open(&a, image, mode, nullptr), 0) << int(mode);
        EXPECT_EQ(ReadAll(&a, "A/B/y.bin"), recipe.files[1].data) << int(mode);
        MxLib::ArchiveClose(&a);
    }
    int refusals = 0;
    for (const Case& c : cases)
        for (OpenMode mode : kOpenModes) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << int(mode));
            Bytes image = good;
            c.damage(image);
            const Bytes handedIn = image;
            MXA_ARCHIVE a;
            const int opened = Open(&a, image, mode, nullptr);
            if (mode == OpenMode::IntoMemoryAsync) {
                // The checks run when the load finishes, at the next operation.
                ASSERT_EQ(opened, 0);
                EXPECT_EQ(MxLib::ArchiveLoadFinish(&a), -1);
                // A search as the first operation fails too, leaving the caller's record alone.
                MXA_ARCHIVE b;
                Bytes again = good;
                c.damage(again);
                ASSERT_EQ(Open(&b, again, mode, nullptr), 0);
                MxLib::FILE_INFOW info;
                std::memset(&info, 0x5A, sizeof info);
                const MxLib::FILE_INFOW before = info;
                EXPECT_EQ(MxLib::ArchiveFindFirst(&b, "*", &info), MxLib::kNoFind);
                EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
                EXPECT_EQ(b.image, nullptr);
                ++refusals;
            } else {
                EXPECT_EQ(opened, -1);
            }
            EXPECT_EQ(a.image, nullptr);
            EXPECT_EQ(a.headerBlock, nullptr);
            EXPECT_EQ(image, handedIn);  // an image used in place is left as it was
            ++refusals;
        }
    const std::string log = folder.ReadLog();
    size_t lines = 0;
    for (size_t at = log.find("アーカイブファイルが壊れています: tables"); at != std::string::npos;
         at = log.find("アーカイブファイルが壊れています: tables", at + 1))
        ++lines;
    EXPECT_EQ(lines, size_t(refusals));
    folder.Leave();
}

TEST(ArchiveDamage, DamagedCodedStreamsFailToOpenWithoutHarm) {
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::NoKey;
    recipe.huffmanKb = 255;
    recipe.files = {{"lz.bin", Pattern(3000, 1), ArchiveCoding::Lz},
                    {"huff.bin", Pattern(3000, 2), ArchiveCoding::Huffman}};
    const Bytes good = TestSupport::BuildArchive(recipe);
    // Overwrite the size fields at the start of each coded stream with nonsense.
    for (size_t at : {size_t(64), size_t(64 + 1)}) {
        Bytes image = good;
        image[at] ^= 0x5A;
        image[at + 2] ^= 0x77;
        MXA_ARCHIVE a;
        MxLib::ArchiveRecordInit(&a);
        ASSERT_EQ(MxLib::ArchiveOpenFromMemory(&a, image.data(), int64_t(image.size()), 0, 0, nullptr, nullptr), 0);
        MXA_STREAM s;
        EXPECT_EQ(MxLib::ArchiveStreamOpen(&s, &a, "lz.bin", 0), -1);
        MxLib::ArchiveClose(&a);
    }
}

// An LZ stream whose tokens end before its decoded size is a damaged entry, not a file of
// whatever the buffer held.
// ---- sizes and memory

namespace {

void Put(Bytes& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint64_t Get(const Bytes& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(b[at + size_t(i)]) << (8 * i);
    return v;
}

// Lines of the log that name an archive.
std::vector<std::string> ArchiveLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at + 1);
        if (line.find("アーカイブ") != std::string::npos) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

}  // namespace

// Sizes are 64-bit: an entry of 4 GB and more does not keep its archive from opening, and a
// plain one streams from the archive file (a sparse file here).
TEST_F(ArchiveRoundTrip, EntryOfFourGigabytesAndMoreStreamsFromTheArchiveFile) {
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::NoKey;
    recipe.plainHeaderBlock = true;
    recipe.files = {{"big.bin", Pattern(64, 1), ArchiveCoding::Plain}};
    const Bytes built = TestSupport::BuildArchive(recipe);
    const auto layout = TestSupport::ArchiveLayoutOf(built);
    const size_t entry = size_t(layout.headerBlockOffset + layout.fileTableOffset) + 72;  // after the root's own
    ASSERT_EQ(Get(built, entry + 48, 8), 64u);
    const uint64_t stored = Get(built, 8, 8) + Get(built, entry + 40, 8);
    for (const uint64_t size : {uint64_t(0xFFFFFFF0u), uint64_t(0x100000010ull)}) {
        SCOPED_TRACE(size);
        Bytes head(built.begin(), built.begin() + ptrdiff_t(layout.headerBlockOffset));
        Bytes block(built.begin() + ptrdiff_t(layout.headerBlockOffset), built.end());
        Put(head, 16, stored + size, 8);
        Put(block, size_t(layout.fileTableOffset) + 72 + 48, size, 8);
        const std::string path = root + "/big.tarq";
        {
            auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
            ASSERT_TRUE(file);
            ASSERT_EQ(file->Write(head.data(), int64_t(head.size())), int64_t(head.size()));
            ASSERT_EQ(file->Seek(int64_t(stored + size), Platform::SeekFrom::Begin), int64_t(stored + size));
            ASSERT_EQ(file->Write(block.data(), int64_t(block.size())), int64_t(block.size()));
        }
        MXA_ARCHIVE a;
        MxLib::ArchiveRecordInit(&a);
        ASSERT_EQ(MxLib::ArchiveOpenFromFile(&a, Wide(path).c_str(), nullptr), 0);
        MXA_STREAM s;
        ASSERT_EQ(MxLib::ArchiveStreamOpen(&s, &a, "big.bin", 0), 0);
        Bytes start(64);
        EXPECT_EQ(MxLib::ArchiveStreamRead(&s, start.data(), start.size()), 64u);
        EXPECT_EQ(start, recipe.files[0].data);
        // Across the 4 GB line, then the last bytes and the end.
        EXPECT_EQ(MxLib::ArchiveStreamSeek(&s, int64_t(std::min<uint64_t>(0xFFFFFFF8u, size - 16)), MxLib::kSeekSet),
                  0);
        Bytes middle(16, 0xEE);
        EXPECT_EQ(MxLib::ArchiveStreamRead(&s, middle.data(), middle.size()), 16u);
        EXPECT_EQ(middle, Bytes(16, 0));
        EXPECT_EQ(MxLib::ArchiveStreamSeek(&s, -5, MxLib::kSeekEnd), 0);
        EXPECT_EQ(MxLib::ArchiveStreamTell(&s), int64_t(size) - 5);
        EXPECT_EQ(MxLib::ArchiveStreamRead(&s, middle.data(), middle.size()), 5u);
        EXPECT_EQ(MxLib::ArchiveStreamRead(&s, middle.data(), middle.size()), 0u);
        EXPECT_EQ(MxLib::ArchiveStreamEof(&s), -1);
        MxLib::ArchiveStreamClose(&s);
        MxLib::ArchiveClose(&a);
        Platform::Files().RemoveFile(path);
    }
}

// Memory that cannot be had while the header block is read fails the open with -1 and writes
// no line: the archive is not damaged, and opens once the memory can be had.
TEST_F(ArchiveRoundTrip, HeaderBlockWithoutMemoryFailsTheOpenWithoutALine) {
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("archive_memory_"));
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::NoKey;
    recipe.plainHeaderBlock = true;
    recipe.files = {{"a.bin", Pattern(100, 1), ArchiveCoding::Plain}};
    Bytes image = TestSupport::BuildArchive(recipe);
    // A header block of 48 MB whose start holds the tables.
    constexpr uint32_t kBlock = 48u << 20;
    const auto layout = TestSupport::ArchiveLayoutOf(image);
    image.resize(size_t(layout.headerBlockOffset) + kBlock);
    Put(image, 4, kBlock, 4);
    TestSupport::PagesRefusingLarge pages(*Platform::NativeServices().pages, 40u << 20);
    Platform::Services refusing = Platform::NativeServices();
    refusing.pages = &pages;
    for (OpenMode mode : {OpenMode::InPlace, OpenMode::Copy, OpenMode::FromFile}) {
        SCOPED_TRACE(int(mode));
        MXA_ARCHIVE a;
        Platform::Install(refusing);
        const int refused = Open(&a, image, mode, nullptr);
        Platform::Install(Platform::NativeServices());
        EXPECT_EQ(refused, -1);
        EXPECT_EQ(a.headerBlock, nullptr);
        ASSERT_EQ(Open(&a, image, mode, nullptr), 0);
        EXPECT_EQ(ReadAll(&a, "a.bin"), recipe.files[0].data);
        MxLib::ArchiveClose(&a);
    }
    EXPECT_EQ(ArchiveLines(folder.ReadLog()), std::vector<std::string>{});
    folder.Leave();
}

// A coded file whose stored bytes cannot be held in memory (a Huffman stream said to be over
// 4 GB long, in a sparse archive file) fails its open with -1 and writes no line; a coded
// file that does not decode writes the expansion line.
TEST_F(ArchiveRoundTrip, CodedStreamWithoutMemoryFailsWithoutALine) {
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("archive_stream_memory_"));
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::NoKey;
    recipe.plainHeaderBlock = true;
    recipe.files = {{"h.bin", Pattern(2000, 1), ArchiveCoding::Huffman}};
    Bytes image = TestSupport::BuildArchive(recipe);
    const auto layout = TestSupport::ArchiveLayoutOf(image);
    const size_t entry = size_t(layout.headerBlockOffset + layout.fileTableOffset) + 72;
    ASSERT_LT(Get(image, entry + 64, 8), 2000u);
    const uint64_t huffman = 0x100000010ull, stored = Get(image, 8, 8) + Get(image, entry + 40, 8);
    const std::string path = root + "/huge.tarq";
    auto open = [&](MXA_ARCHIVE* a) {
        {
            auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
            EXPECT_TRUE(file);
            EXPECT_EQ(file->Write(image.data(), int64_t(image.size())), int64_t(image.size()));
            EXPECT_EQ(file->Seek(int64_t(stored + huffman - 1), Platform::SeekFrom::Begin),
                      int64_t(stored + huffman - 1));
            EXPECT_EQ(file->Write("", 1), 1);
        }
        MxLib::ArchiveRecordInit(a);
        return MxLib::ArchiveOpenFromFile(a, Wide(path).c_str(), nullptr);
    };
    Put(image, entry + 64, huffman, 8);
    MXA_ARCHIVE a;
    ASSERT_EQ(open(&a), 0);
    MXA_STREAM s;
    EXPECT_EQ(MxLib::ArchiveStreamOpen(&s, &a, "h.bin", 0), -1);
    EXPECT_EQ(s.data, nullptr);
    MxLib::ArchiveClose(&a);
    EXPECT_EQ(ArchiveLines(folder.ReadLog()), std::vector<std::string>{});
    // A stream that does not decode to its size is damage, and logged.
    Put(image, entry + 48, 2001, 8);
    Put(image, entry + 64, Get(Bytes(TestSupport::BuildArchive(recipe)), entry + 64, 8), 8);
    ASSERT_EQ(open(&a), 0);
    EXPECT_EQ(MxLib::ArchiveStreamOpen(&s, &a, "h.bin", 0), -1);
    MxLib::ArchiveClose(&a);
    const std::vector<std::string> lines = ArchiveLines(folder.ReadLog());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].find(':') + 1), "アーカイブ内のファイルの展開に失敗しました\r\n");
    Platform::Files().RemoveFile(path);
    folder.Leave();
}

TEST(ArchiveDamage, LzStreamCutShortIsADamagedEntry) {
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::NoKey;
    recipe.files = {{"lz.bin", Pattern(3000, 1), ArchiveCoding::Lz}};
    Bytes image = TestSupport::BuildArchive(recipe);
    // The stream starts at 64; its coded size (bytes 4 to 7) now ends after a few tokens.
    image[64 + 4] = 20;
    image[64 + 5] = image[64 + 6] = image[64 + 7] = 0;
    MXA_ARCHIVE a;
    MxLib::ArchiveRecordInit(&a);
    ASSERT_EQ(MxLib::ArchiveOpenFromMemory(&a, image.data(), int64_t(image.size()), 0, 0, nullptr, nullptr), 0);
    MXA_STREAM s;
    EXPECT_EQ(MxLib::ArchiveStreamOpen(&s, &a, "lz.bin", 0), -1);
    MxLib::ArchiveClose(&a);
}

TEST(ArchiveDamage, EveryFlippedByteOfASmallArchiveIsSafe) {
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::DefaultKey;
    recipe.huffmanKb = 0;
    recipe.files = {{"d/a.bin", Pattern(40, 1), ArchiveCoding::LzHuffman},
                    {"d/b.bin", Pattern(30, 2), ArchiveCoding::Plain},
                    {"c.bin", Pattern(25, 3), ArchiveCoding::Huffman}};
    const Bytes good = TestSupport::BuildArchive(recipe);
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            Bytes image = good;
            image[i] ^= flip;
            MXA_ARCHIVE a;
            MxLib::ArchiveRecordInit(&a);
            if (MxLib::ArchiveOpenFromMemory(&a, image.data(), int64_t(image.size()), 1, 0, nullptr, nullptr) != 0)
                continue;
            for (const char* path : {"d/a.bin", "d/b.bin", "c.bin"}) ReadAll(&a, path);
            MxLib::ArchiveClose(&a);
        }
    }
}

// An archive file cut short on disk after it opened: reads of a plain entry past the cut
// return what is there, a coded entry whose stored bytes are gone fails to open, and
// nothing is read outside the buffers.
TEST_F(ArchiveRoundTrip, ArchiveFileCutShortAfterOpening) {
    ArchiveRecipe recipe;
    recipe.keyMode = ArchiveKeyMode::DefaultKey;
    recipe.plainHeaderBlock = true;
    recipe.files = {{"a/plain.bin", Pattern(5000, 1)}, {"a/lz.bin", Pattern(5000, 2), ArchiveCoding::Lz}};
    Bytes image = TestSupport::BuildArchive(recipe);
    MXA_ARCHIVE a;
    ASSERT_EQ(Open(&a, image, OpenMode::FromFile, nullptr), 0);
    MXA_STREAM plain;
    ASSERT_EQ(MxLib::ArchiveStreamOpen(&plain, &a, "a/plain.bin", 0), 0);
    int32_t plainAt = 0, lzAt = 0, size = 0;
    ASSERT_EQ(MxLib::ArchiveFileInfoGet(&a, 932, "a/plain.bin", &plainAt, &size), 0);
    ASSERT_EQ(MxLib::ArchiveFileInfoGet(&a, 932, "a/lz.bin", &lzAt, &size), 0);
    // The first 1,000 stored bytes of the first entry stay; the rest of the file goes.
    const size_t cutAt = size_t(std::min(plainAt, lzAt)) + 1000;
    {
        const Bytes part(image.begin(), image.begin() + ptrdiff_t(cutAt));
        auto file = Platform::Files().Open(root + "/test.tarq", Platform::OpenMode::Write);
#ifdef _WIN32
        // Windows shares a file open for reading with readers only: the archive cannot be cut.
        EXPECT_FALSE(file) << "a writer beside the archive held open";
#else
        ASSERT_TRUE(file);
#endif
        if (file) {
            ASSERT_EQ(file->Write(part.data(), int64_t(part.size())), int64_t(part.size()));
        }
    }
    Platform::FileInfo info;
    const bool cut = Platform::Files().Stat(root + "/test.tarq", info) && info.size == int64_t(cutAt);
    Bytes got(6000, 0xAB);
    const size_t n = MxLib::ArchiveStreamRead(&plain, got.data(), got.size());
    EXPECT_LE(n, 5000u);
    if (cut) {
        const size_t left = plainAt < lzAt ? 1000 : 0;
        EXPECT_EQ(n, left);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + ptrdiff_t(left)),
                  Bytes(recipe.files[0].data.begin(), recipe.files[0].data.begin() + ptrdiff_t(left)));
        MXA_STREAM lz;
        EXPECT_EQ(MxLib::ArchiveStreamOpen(&lz, &a, "a/lz.bin", 0), -1);
    } else {
        EXPECT_EQ(Bytes(got.begin(), got.begin() + ptrdiff_t(n)), recipe.files[0].data) << "read on whole";
    }
    EXPECT_EQ(got[5000], 0xAB);
    MxLib::ArchiveStreamClose(&plain);
    MxLib::ArchiveClose(&a);
}

}  // namespace

// The name index against the directory-by-directory scan: every path of an archive with
// nested folders, names alike but for case, Shift-JIS names (second bytes 0x5C and
// lowercase letters), names whose hashes collide and a folder of many entries, in many
// spellings and from the root and a folder, gives the same entry or the same miss.
TEST(ArchiveNameIndex, FindsExactlyWhatTheScanFinds) {
    ArchiveRecipe recipe;
    recipe.codePage = 932;
    std::vector<std::string> paths = {
        "Data/Map/Map001.dat",
        "Data/Map/MAP001.DAT",
        "Data/map/only.dat",
        "Data/Map/sub/deep/x.txt",
        "Same/x.txt",
        "SAME",
        "same.txt",
        "a/b/c/d/e/f.txt",
        "\x95\x5C/\x83\x5C.txt",          // the second bytes are "\"
        "\x83\x61\x83\x41/\x83\x61.png",  // a lowercase "a" and an "A" as second bytes
        "\x83\x41/\x83\x41.png",
        "abc\x83\x5C"
        "def/\xB1.bin",
    };
    // Two names of the root whose full hashes are equal.
    std::unordered_map<uint32_t, std::string> seenHashes;
    for (uint32_t n = 0; paths.size() < 14; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "C%06X.BIN", n);
        uint8_t stored[12] = {};
        std::memcpy(stored, name, 10);
        const uint32_t hash = MxLib::ArchiveNameHash(0, false, stored, sizeof stored);
        const auto [it, fresh] = seenHashes.emplace(hash, name);
        if (!fresh) paths.insert(paths.end(), {it->second, name});
    }
    const std::string colliding[2] = {paths[12], paths[13]};
    for (int i = 0; i < 300; ++i) paths.push_back("Many/f" + std::to_string(i) + ".bin");
    for (const std::string& p : paths) recipe.files.push_back({p, Pattern(3, uint32_t(p.size()))});
    recipe.emptyDirectories = {"Empty/Inner"};
    Bytes image = TestSupport::BuildArchive(recipe);
    MXA_ARCHIVE a;
    MxLib::ArchiveRecordInit(&a);
    ASSERT_EQ(MxLib::ArchiveOpenFromMemory(&a, image.data(), int64_t(image.size()), 1, 0, nullptr, nullptr), 0);

    auto bytewise = [](std::string s, int (*f)(int)) {
        for (char& c : s) c = char(f(uint8_t(c)));
        return s;
    };
    std::vector<std::string> bases = paths;
    bases.insert(bases.end(),
                 {"Data", "Data/Map", "Data/Map/sub", "Empty/Inner", "Empty", "Missing", "Data/Missing", "\x95\x5C",
                  "\x83\x41", "\x83\x61\x83\x41", "", ".", "..", "Map001.dat", "sub/deep/x.txt"});
    std::vector<std::string> variants;
    for (const std::string& p : bases) {
        std::string back = p;
        std::replace(back.begin(), back.end(), '/', '\\');
        const size_t sep = p.find('/');
        const std::string doubled = sep == std::string::npos ? p : p.substr(0, sep) + "//" + p.substr(sep + 1);
        variants.insert(variants.end(), {p, back, bytewise(p, ::toupper), bytewise(p, ::tolower), "/" + p, "\\" + back,
                                         "./" + p, ".\\" + back, "../" + p, p + "/", doubled, p + "x",
                                         p.empty() ? p : p.substr(0, p.size() - 1), "Data/../" + p});
    }
    int hits = 0, checked = 0;
    for (const char* folder : {"/", "/Data", "/Data/Map/sub", "/Empty"}) {
        ASSERT_EQ(MxLib::ArchiveChangeDir(&a, folder, 1, nullptr), 0) << folder;
        const uint64_t current = a.currentDir;
        for (const std::string& v : variants) {
            MxLib::MXA_ENTRY_REF byIndex{1, 1}, byScan{1, 1};
            const bool indexed = MxLib::ArchiveFileEntryFind(&a, v.c_str(), &byIndex);
            const bool scanned = MxLib::ArchiveFileEntryFindByScan(&a, v.c_str(), &byScan);
            ASSERT_EQ(indexed, scanned) << folder << " | " << v;
            EXPECT_EQ(byIndex.entryOffset, byScan.entryOffset) << folder << " | " << v;
            EXPECT_EQ(byIndex.dirOffset, byScan.dirOffset) << folder << " | " << v;
            EXPECT_EQ(a.currentDir, current);
            hits += indexed;
            ++checked;
        }
    }
    EXPECT_GT(hits, checked / 8) << "most spellings must name something for the comparison to mean anything";
    // The colliding pair are two entries, each found by its own name.
    MxLib::MXA_ENTRY_REF first{}, second{};
    ASSERT_EQ(MxLib::ArchiveChangeDir(&a, "\\", 1, nullptr), 0);
    ASSERT_TRUE(MxLib::ArchiveFileEntryFind(&a, colliding[0].c_str(), &first));
    ASSERT_TRUE(MxLib::ArchiveFileEntryFind(&a, colliding[1].c_str(), &second));
    EXPECT_NE(first.entryOffset, second.entryOffset);
    MxLib::ArchiveRecordRelease(&a);
}

// The name index is made at the first lookup; without memory for it every lookup scans its
// directory, and finds what it would have found, before and after memory comes back.
TEST(ArchiveNameIndex, WithoutMemoryLookupsScanAndLongPathsNameNothing) {
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    ArchiveRecipe recipe;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) paths.push_back("Dir" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin");
    // A directory part too long for the stack buffer is copied into the layer's memory: without
    // it the path names nothing, with it the file is found.
    std::string longPath;
    while (longPath.size() < 1100) longPath += "d/";
    longPath += "f.bin";
    paths.push_back(longPath);
    for (const std::string& p : paths) recipe.files.push_back({p, Pattern(3, uint32_t(p.size()))});
    Bytes image = TestSupport::BuildArchive(recipe);
    MXA_ARCHIVE a;
    MxLib::ArchiveRecordInit(&a);
    ASSERT_EQ(MxLib::ArchiveOpenFromMemory(&a, image.data(), int64_t(image.size()), 1, 0, nullptr, nullptr), 0);
    std::vector<MxLib::MXA_ENTRY_REF> found(paths.size());
    std::vector<bool> hit(paths.size());
    bool missing, longFound;
    {
        TestSupport::LayerHeapFilled full;
        for (size_t i = 0; i + 1 < paths.size(); ++i)
            hit[i] = MxLib::ArchiveFileEntryFind(&a, paths[i].c_str(), &found[i]);
        missing = MxLib::ArchiveFileEntryFind(&a, "Dir1/none.bin", nullptr);
        longFound = MxLib::ArchiveFileEntryFind(&a, longPath.c_str(), nullptr);
    }
    EXPECT_FALSE(missing);
    EXPECT_FALSE(longFound);
    MxLib::MXA_ENTRY_REF byLong{};
    ASSERT_TRUE(MxLib::ArchiveFileEntryFind(&a, longPath.c_str(), &byLong));
    for (size_t i = 0; i + 1 < paths.size(); ++i) {
        MxLib::MXA_ENTRY_REF byScan{}, later{};
        ASSERT_TRUE(hit[i]) << paths[i];
        ASSERT_TRUE(MxLib::ArchiveFileEntryFindByScan(&a, paths[i].c_str(), &byScan));
        ASSERT_TRUE(MxLib::ArchiveFileEntryFind(&a, paths[i].c_str(), &later));
        EXPECT_EQ(found[i].entryOffset, byScan.entryOffset) << paths[i];
        EXPECT_EQ(later.entryOffset, byScan.entryOffset) << paths[i];
    }
    MxLib::MXA_ENTRY_REF longByScan{};
    ASSERT_TRUE(MxLib::ArchiveFileEntryFindByScan(&a, longPath.c_str(), &longByScan));
    EXPECT_EQ(byLong.entryOffset, longByScan.entryOffset);
    MxLib::ArchiveRecordRelease(&a);
    Platform::Install(previous);
}
