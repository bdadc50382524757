// Save files, the save cache, the save-slot access and the save commands: the file's bytes,
// damaged and foreign files, safe writes, the frame-end write and commands 220 to 222.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "mxlib/input/char_buffer.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/save_bytes.h"
#include "runtime/data/save_manager.h"
#include "runtime/data/save_stream.h"
#include "runtime/events/event_commands_fixture.h"
#include "runtime/events/file_operation.h"
#include "runtime/events/save_commands.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "support/container_growth_limited.h"
#include "support/documents_folder_info.h"
#include "support/forwarding_files.h"
#include "support/source_folder.h"
#include "support/temp_folder.h"

namespace {

using EventCommandSupport::EndLine;
using EventCommandSupport::Ln;
using EventCommandSupport::V;
using SaveBytes::Bytes;
using SaveBytes::CharacterRecord;

// The installed file system with writes that can be made to fail part-way (a full disk)
// and a count of the files moved into place.
class FaultyFiles final : public TestSupport::ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;
    int64_t writeLimit = -1;  // bytes a file may take; -1 no limit
    int replaced = 0;

    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        auto file = inner_.Open(path, mode);
        if (!file || writeLimit < 0) return file;
        return std::make_unique<LimitedFile>(std::move(file), writeLimit);
    }
    bool Replace(std::string_view a, std::string_view b) override {
        ++replaced;
        return inner_.Replace(a, b);
    }
    // The game folder is the test's folder, as the working folder is in a game.
    std::string ExecutableDirectory() override { return inner_.CurrentDirectory(); }

private:
    class LimitedFile final : public Platform::File {
    public:
        LimitedFile(std::unique_ptr<Platform::File> inner, int64_t limit) : inner_(std::move(inner)), left_(limit) {}
        int64_t Read(void* b, int64_t n) override { return inner_->Read(b, n); }
        int64_t Write(const void* b, int64_t n) override {
            const int64_t taken = std::min(n, left_);
            left_ -= taken;
            const int64_t written = taken > 0 ? inner_->Write(b, taken) : 0;
            return written == n ? n : -1;
        }
        int64_t Seek(int64_t o, Platform::SeekFrom f) override { return inner_->Seek(o, f); }
        int64_t Tell() override { return inner_->Tell(); }
        int64_t Size() override { return inner_->Size(); }
        bool Flush() override { return inner_->Flush(); }

    private:
        std::unique_ptr<Platform::File> inner_;
        int64_t left_;
    };
};

class SaveFileTest : public EventCommandSupport::EventCommandTest {
protected:
    void SetUp() override {
        EventCommandTest::SetUp();
        InstallSaveCommands();
        basic.stringSettings[0] = "Saves";
        // The variable database of the game, read again by every load.
        TestSupport::DatabaseRecipe db;
        db.types.push_back(TestSupport::DbTypeOfKinds({1, 2}));
        db.infos.resize(1);
        db.infos[0].fieldNames = {"a", "b"};
        PutDatabase("Data/BasicData/CDataBase", db);
        previous_ = Platform::Installed();
        files_ = std::make_unique<FaultyFiles>(*previous_.files);
        Platform::Services services = previous_;
        services.files = files_.get();
        Platform::Install(services);
        InstallSaveManagerHooks();
    }
    void TearDown() override {
        for (int32_t code : {220, 221, 222}) SetCommandHandler(code, nullptr);
        ReplaceSaveManager();
        SaveStream = Game_SaveStream();
        SaveLoadedFlag = false;
        ReplayPlaying = ReplayFinished = false;
        Platform::Install(previous_);
        files_.reset();
        EventCommandTest::TearDown();
    }
    std::string Slot(int n) const {
        return "Save/SaveData" + (n < 10 ? "0" + std::to_string(n) : std::to_string(n)) + ".sav";
    }
    // The other files whose names differ from the file's in their last character only: where
    // a save's temporary file would stand.
    static std::vector<std::string> Siblings(const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
        std::vector<std::string> names, siblings;
        Platform::Files().ListNames(folder, names);
        for (const std::string& n : names)
            if (n != name && n.size() == name.size() && n.compare(0, n.size() - 1, name, 0, name.size() - 1) == 0)
                siblings.push_back(n);
        std::sort(siblings.begin(), siblings.end());
        return siblings;
    }
    // The file's bytes, the body unscrambled.
    static std::vector<uint8_t> PlainBytes(const std::string& path) {
        const std::string raw = Get(path);
        std::vector<uint8_t> bytes(raw.begin(), raw.end());
        if (bytes.size() > 20) {
            const uint8_t seeds[3] = {bytes[0], bytes[3], bytes[9]};
            GuardDataFile(bytes.data(), 20, int32_t(bytes.size()), 3, seeds, 0, nullptr, path);
        }
        return bytes;
    }
    // Writes plain bytes as a save file: scrambled, with its checksum.
    static void PutPlain(const std::string& path, std::vector<uint8_t> bytes) {
        const uint8_t seeds[3] = {bytes[0], bytes[3], bytes[9]};
        uint8_t checksum = 0;
        GuardDataFile(bytes.data(), 20, int32_t(bytes.size()), 3, seeds, -3, &checksum, path);
        bytes[2] = checksum;
        Put(path, TestSupport::DataBytes(bytes.begin(), bytes.end()));
    }
    // Runs one line on a runner of its own until it is idle.
    void RunLine(Game_EventCommand line, int32_t parallel = 0) {
        Game_CommandRunner r;
        Begin(r, {std::move(line)});
        r.isParallel = parallel;
        r.ExecuteCommands();
    }
    FaultyFiles& Files() { return *files_; }
    // The game state both targets save for the cross-target files.
    void SetCrossTargetState() {
        SetVar(3, 4321);
        store->WriteStringVariable(3000001, nullptr, "both targets");
        player.gridX = 6;
        player.SetGraphicName("hero.png");
        variable.types[0].data[1].ints = {77};
    }

private:
    Platform::Services previous_;
    std::unique_ptr<FaultyFiles> files_;
};

TEST_F(SaveFileTest, SlotPaths) {
    struct Case {
        int32_t slot;
        std::string name, path;
    };
    ExeFolder = "Game/";
    for (const Case& c :
         {Case{7, "Save/SaveData", "Game/Save/SaveData07.sav"}, Case{123, "Save/SaveData", "Game/Save/SaveData123.sav"},
          Case{0, "Saves/My.SAV", "Game/Saves/My.SAV"}}) {
        const Game_SavePath where = SaveSlotPath(c.slot, c.name);
        EXPECT_EQ(where.path, c.path);
        EXPECT_EQ(where.baseFolder, "Game/");
    }
    EXPECT_EQ(SaveSlotPath(0, "Saves/My.SAV").key, "game/saves/my.sav");
    ExeFolder.clear();
}

TEST_F(SaveFileTest, TheFileHeaderAndItsFrame) {
    SetVar(3, 77);
    ASSERT_TRUE(SaveGameToSlot(7, "Save/SaveData"));
    EXPECT_EQ(systemState.lastSaveSlot, 7);
    const std::string raw = Get(Slot(7));
    ASSERT_GT(raw.size(), 40u);
    EXPECT_EQ(uint8_t(raw[6]), 0x55);
    EXPECT_EQ(uint8_t(raw[8]), 0);
    EXPECT_FALSE(raw[0] == 0 && raw[3] == 0 && raw[9] == 0);
    const auto plain = PlainBytes(Slot(7));
    const std::vector<uint8_t> head(plain.begin() + 20, plain.begin() + 31);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x19, 6, 0, 'S', 'a', 'v', 'e', 's', 0, 142, 0}));
    EXPECT_EQ(plain.back(), 0x19);
    uint32_t sum = 0;
    for (size_t i = 20; i < plain.size(); ++i) sum += plain[i];
    EXPECT_EQ(uint8_t(sum), uint8_t(raw[2]));
    // The filler bytes continue the generator from where the guard's third pass, seeded with
    // byte 9 over every fifth body byte, left it.
    GuardRandom filler{uint32_t(uint8_t(raw[9]))};
    for (size_t i = 20; i < raw.size(); i += 5) filler.Next();
    for (size_t i = 0; i < 20; ++i) {
        const uint8_t drawn = uint8_t(filler.Next() >> 8);
        if (i != 0 && i != 2 && i != 3 && i != 6 && i != 8 && i != 9) {
            EXPECT_EQ(uint8_t(raw[i]), drawn) << i;
        }
    }
    EXPECT_TRUE(Siblings(Slot(7)).empty());
    EXPECT_EQ(ReadSaveSlotInt(7, V(3), "Save/SaveData"), 77);
}

TEST_F(SaveFileTest, PeeksComeFromTheCacheAndFollowTheSavedGame) {
    SetVar(3, 11);
    player.gridX = 14;
    ASSERT_TRUE(SaveGameToSlot(2, "Save/SaveData"));
    SetVar(3, 99);
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(2, V(3), "Save/SaveData"), 11);
    const Game_SaveData& entry = SaveManager.cache.begin()->second;
    EXPECT_EQ(entry.player.gridX, 14);
    EXPECT_EQ(entry.variableStore.systemState, &entry.systemState);
    EXPECT_EQ(entry.systemState.loadCheck, 1);
    // A second read does not touch the disk; a deleted file reads as missing.
    Files().RemoveFile(Slot(2));
    EXPECT_EQ(ReadSaveSlotInt(2, V(3), "Save/SaveData"), 11);
    EXPECT_TRUE(ForgetSaveSlot(Slot(2)));
    EXPECT_EQ(ReadSaveSlotInt(2, V(3), "Save/SaveData"), 0);
    EXPECT_EQ(ReadSaveSlotInt(-1, V(3), "Save/SaveData"), 0);
    EXPECT_EQ(ReadSaveSlotInt(2, 1100000, "Save/SaveData"), 0);
}

// A save is read through the layer's file access: one shipped inside the game's archive
// ("Save.tarq" for the folder "Save") is found there.
TEST_F(SaveFileTest, ASaveInsideTheGamesArchiveIsRead) {
    SetVar(3, 31);
    ASSERT_TRUE(SaveGameToSlot(4, "Save/SaveData"));
    const std::string raw = Get(Slot(4));
    ASSERT_TRUE(Files().RemoveFile(Slot(4)));
    Files().RemoveDirectory("Save");
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(4, V(3), "Save/SaveData"), 0) << "nothing there yet";
    SaveManager.Clear();
    TestSupport::ArchiveRecipe archive;
    archive.files.push_back({"SaveData04.sav", TestSupport::Bytes(raw.begin(), raw.end())});
    Put("Save.tarq", TestSupport::BuildArchive(archive));
    EXPECT_EQ(ReadSaveSlotInt(4, V(3), "Save/SaveData"), 31);
}

// Every shortening and every changed byte of a good file: the read fails, the cache holds
// nothing of it, the file is moved to ".broken" or left as it is, and the game goes on.
TEST_F(SaveFileTest, DamagedFilesAreMovedAsideOrRefused) {
    SetVar(3, 5);
    ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    const std::string good = Get(Slot(1));
    const std::vector<uint8_t> plain = PlainBytes(Slot(1));
    struct Damage {
        std::string what;
        std::vector<uint8_t> plainBytes;  // empty: raw bytes below
        std::string raw;
    };
    std::vector<Damage> cases;
    for (size_t length = 0; length < good.size(); length += (length < 64 || good.size() - length < 64) ? 1 : 7)
        cases.push_back({"cut at " + std::to_string(length), {}, good.substr(0, length)});
    // Stored bytes changed: the checksum no longer holds.
    for (size_t at = 20; at < good.size(); at += 5) {
        std::string raw = good;
        raw[at] = char(raw[at] ^ 0x5A);
        cases.push_back({"flip at " + std::to_string(at), {}, raw});
    }
    // Plain bytes changed with the checksum made to fit: the frame or a count no longer holds.
    for (const size_t at : {size_t(20), size_t(22), plain.size() - 1}) {
        auto changed = plain;
        changed[at] ^= 0x40;
        cases.push_back({"plain change at " + std::to_string(at), changed, {}});
    }
    for (const size_t at : {0u, 2u, 3u, 9u}) {
        std::string raw = good;
        raw[at] = char(raw[at] ^ 0x21);
        cases.push_back({"header byte " + std::to_string(at), {}, raw});
    }
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        SaveManager = Game_SaveManager();
        for (const std::string& leftover : {Slot(1), Slot(1) + ".broken", Slot(1) + ".anotherGame"})
            Files().RemoveFile(leftover);
        if (d.plainBytes.empty())
            Put(Slot(1), TestSupport::DataBytes(d.raw.begin(), d.raw.end()));
        else
            PutPlain(Slot(1), d.plainBytes);
        EXPECT_EQ(ReadSaveSlotInt(1, V(3), "Save/SaveData"), 0);
        EXPECT_FALSE(SaveManager.loadedMarks[SaveSlotPath(1, "Save/SaveData").key]);
        // A changed title reads as another game's file.
        const int places = Exists(Slot(1)) + Exists(Slot(1) + ".broken") + Exists(Slot(1) + ".anotherGame");
        EXPECT_EQ(places, 1) << "moved aside, or left as it is";
        EXPECT_TRUE(DataTestSupport::FatalExits().empty());
        EXPECT_EQ(run.runState, 1);
    }
}

// A load that meets a damaged file empties the slot's entry and leaves its loaded mark as it
// stood: later reads of the slot take the emptied entry from the cache, without the disk.
TEST_F(SaveFileTest, ADamagedLoadEmptiesTheSlotsEntryAndKeepsItsLoadedMark) {
    SetVar(3, 5);
    ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    const std::string good = Get(Slot(1));
    std::string raw = good;
    raw[raw.size() / 2] = char(raw[raw.size() / 2] ^ 0x5A);
    Put(Slot(1), TestSupport::DataBytes(raw.begin(), raw.end()));
    const std::string key = SaveSlotPath(1, "Save/SaveData").key;
    ASSERT_TRUE(SaveManager.loadedMarks[key]) << "written";
    EXPECT_FALSE(SaveManager.LoadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_FALSE(SaveLoadPending());
    EXPECT_TRUE(Exists(Slot(1) + ".broken"));
    EXPECT_NE(::LastErrorText.find("破損"), std::string::npos) << ::LastErrorText;
    EXPECT_TRUE(SaveManager.loadedMarks[key]);
    EXPECT_EQ(SaveManager.cache[key].variableDatabase.TypeCount(), 0) << "the entry emptied";
    // The good file back in its place is not read again.
    Put(Slot(1), TestSupport::DataBytes(good.begin(), good.end()));
    EXPECT_EQ(ReadSaveSlotInt(1, V(3), "Save/SaveData"), 0);
    EXPECT_TRUE(DataTestSupport::FatalExits().empty());
    EXPECT_EQ(run.runState, 1);
}

// A file whose header runs past its end is refused without a box and keeps its name; a title
// of length 0 is an empty title, another game's.
TEST_F(SaveFileTest, AHeaderCutShortIsRefusedAndAnEmptyTitleIsAnotherGames) {
    SetVar(3, 5);
    ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    const std::vector<uint8_t> plain = PlainBytes(Slot(1));
    for (const size_t cut : {size_t(22), size_t(23), size_t(26)}) {
        SCOPED_TRACE(cut);
        SaveManager = Game_SaveManager();
        ::LastErrorText.clear();
        PutPlain(Slot(1), std::vector<uint8_t>(plain.begin(), plain.begin() + ptrdiff_t(cut)));
        EXPECT_EQ(ReadSaveSlotInt(1, V(3), "Save/SaveData"), 0);
        EXPECT_TRUE(Exists(Slot(1)));
        EXPECT_FALSE(Exists(Slot(1) + ".broken"));
        EXPECT_TRUE(::LastErrorText.empty()) << ::LastErrorText;
    }
    SaveManager = Game_SaveManager();
    std::vector<uint8_t> untitled(plain.begin(), plain.begin() + 21);
    untitled.insert(untitled.end(), {0, 0, 142, 0});
    untitled.insert(untitled.end(), plain.begin() + 21, plain.end());
    PutPlain(Slot(1), untitled);
    EXPECT_EQ(ReadSaveSlotInt(1, V(3), "Save/SaveData"), 0);
    EXPECT_TRUE(Exists(Slot(1) + ".anotherGame"));
    EXPECT_NE(::LastErrorText.find("異なるゲーム"), std::string::npos) << ::LastErrorText;
}

// The damage box names the file as the cache knows it, by its path with the letters lowered;
// the file itself moves under its real name.
TEST_F(SaveFileTest, TheDamageBoxNamesTheFileByItsCacheKey) {
    SetVar(3, 5);
    ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    std::string raw = Get(Slot(1));
    raw[raw.size() / 2] = char(raw[raw.size() / 2] ^ 0x5A);
    Put(Slot(1), TestSupport::DataBytes(raw.begin(), raw.end()));
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(1, V(3), "Save/SaveData"), 0);
    ASSERT_TRUE(Exists(Slot(1) + ".broken"));
    const size_t line = ::LastErrorText.find('\n');
    ASSERT_NE(line, std::string::npos) << ::LastErrorText;
    const std::string named = ::LastErrorText.substr(line + 1, ::LastErrorText.find('\n', line + 1) - line - 1);
    const Game_SavePath where = SaveSlotPath(1, "Save/SaveData");
    ASSERT_NE(where.key, where.path) << "the slot's name has capitals";
    EXPECT_EQ(named, where.key) << ::LastErrorText;
}

TEST_F(SaveFileTest, AnotherGameOrANewerFormatIsMovedAside) {
    ASSERT_TRUE(SaveGameToSlot(4, "Save/SaveData"));
    auto plain = PlainBytes(Slot(4));
    // The same file of a format one newer, and of another game.
    auto newer = plain;
    newer[29] = 143;
    basic.stringSettings[0] = "Other";
    ASSERT_TRUE(SaveGameToSlot(5, "Save/SaveData"));
    basic.stringSettings[0] = "Saves";
    PutPlain(Slot(4), newer);
    Put(Slot(4) + ".anotherGame", {1});  // a name taken: one "x" more
    SaveManager.Clear();
    EXPECT_FALSE(SaveManager.LoadSaveFile(4, false, false, "Save/SaveData"));
    EXPECT_FALSE(Exists(Slot(4)));
    EXPECT_TRUE(Exists(Slot(4) + ".anotherGamex"));
    SaveManager.Clear();
    EXPECT_FALSE(SaveManager.LoadSaveFile(5, false, false, "Save/SaveData"));
    EXPECT_TRUE(Exists(Slot(5) + ".anotherGame"));
    EXPECT_NE(::LastErrorText.find("Other"), std::string::npos) << ::LastErrorText;
}

// A save is written beside its file first under a name no longer than the file's, so a path
// as long as the system takes saves, and the name is one no file has: the game's own files
// that look like it stay as they are.
TEST_F(SaveFileTest, TheFileWrittenFirstIsNoLongerThanTheSaveAndTakesNoFilesName) {
    struct Recording final : TestSupport::ForwardingFiles {
        using ForwardingFiles::ForwardingFiles;
        size_t longestWritten = 0;
        std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
            if (mode != Platform::OpenMode::Read) longestWritten = std::max(longestWritten, path.size());
            return inner_.Open(path, mode);
        }
    };
    SetVar(3, 5);
    ASSERT_TRUE(SaveGameToSlot(6, "Save/SaveData"));
    const std::string kept[] = {Slot(6) + ".tmp", "Save/SaveData06.sa~", "Save/SaveData06.sa#"};
    for (const std::string& path : kept) ASSERT_TRUE(TestSupport::WriteWholeFile(path, "kept " + path));
    Recording files(Platform::Files());
    Platform::Services services = Platform::Installed();
    Platform::FileSystemService* const installed = services.files;
    services.files = &files;
    Platform::Install(services);
    SetVar(3, 6);
    const bool saved = SaveGameToSlot(6, "Save/SaveData");
    services.files = installed;
    Platform::Install(services);
    ASSERT_TRUE(saved);
    EXPECT_LE(files.longestWritten, Slot(6).size());
    for (const std::string& path : kept) EXPECT_EQ(Get(path), "kept " + path);
    EXPECT_EQ(Siblings(Slot(6)), (std::vector<std::string>{"SaveData06.sa#", "SaveData06.sa~"}));
    EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), 6);
}

TEST_F(SaveFileTest, AFailedWriteLeavesTheOldSave) {
    SetVar(3, 1);
    ASSERT_TRUE(SaveGameToSlot(6, "Save/SaveData"));
    const std::string before = Get(Slot(6));
    SetVar(3, 2);
    Files().writeLimit = 100;  // the disk fills up half-way
    EXPECT_FALSE(SaveGameToSlot(6, "Save/SaveData"));
    Files().writeLimit = -1;
    EXPECT_EQ(Get(Slot(6)), before);
    EXPECT_TRUE(Siblings(Slot(6)).empty());
    EXPECT_NE(::LastErrorText.find("ハードディスク容量"), std::string::npos) << ::LastErrorText;
    EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), 1) << "a peek reads what the disk holds";
    // A text too long for its 16-bit field fails the save instead of writing it unreadable.
    player.graphicName.assign(40000, 'a');
    EXPECT_FALSE(SaveGameToSlot(6, "Save/SaveData"));
    EXPECT_EQ(Get(Slot(6)), before);
    player.graphicName.clear();
    // Without the memory for the file's bytes the save fails with its box; the file stays,
    // and so does what a later read of the slot finds.
    ::LastErrorText.clear();
    {
        TestSupport::ContainerGrowthLimited limited(64);
        EXPECT_FALSE(SaveGameToSlot(6, "Save/SaveData"));
        EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), 0) << "nor can the file be read back";
    }
    EXPECT_NE(::LastErrorText.find("セーブデータが保存できませんでした"), std::string::npos) << ::LastErrorText;
    EXPECT_EQ(Get(Slot(6)), before);
    EXPECT_TRUE(Siblings(Slot(6)).empty());
    EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), 1);
}

// A system-state text too long for its 16-bit field (a message prefix built from a file read
// into a string) fails the save with the write's box: nothing on disk changes, and the text is
// not saved cut short.
TEST_F(SaveFileTest, ASystemTextTooLongForItsFieldFailsTheSave) {
    SetVar(3, 1);
    ASSERT_TRUE(SaveGameToSlot(6, "Save/SaveData"));
    const std::string before = Get(Slot(6));
    SetVar(3, 2);
    store->WriteStringVariable(9900026, nullptr, std::string(40001, 'p'));
    ASSERT_EQ(systemState.messagePrefix.size(), 40001u);
    ::LastErrorText.clear();
    EXPECT_FALSE(SaveGameToSlot(6, "Save/SaveData"));
    EXPECT_NE(::LastErrorText.find("セーブデータが保存できませんでした"), std::string::npos) << ::LastErrorText;
    EXPECT_EQ(Get(Slot(6)), before);
    EXPECT_FALSE(Exists(Slot(6) + ".tmp"));
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), 1) << "the file keeps the earlier save";
    // At the field's limit the text is saved whole.
    store->WriteStringVariable(9900026, nullptr, std::string(32766, 'p'));
    EXPECT_TRUE(SaveGameToSlot(6, "Save/SaveData"));
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), 2);
}

// Pictures the save's fields cannot hold (a string picture's text of 32,767 bytes or more,
// more pictures than the section's 16-bit count) fail the save with the write's box: the file
// keeps the earlier save, nothing is saved cut short. At the limits the save is made.
TEST_F(SaveFileTest, PicturesTooLargeForTheirFieldsFailTheSave) {
    const Game_PictureTable savedTable = PictureTable;
    const auto stringPicture = [](size_t bytes) {
        PictureTable.Clear(false);
        Game_Picture p;
        p.number = 1;
        p.isString = true;
        p.textRenderer.text.assign(bytes, 'p');
        PictureTable.pictures.push_back(p);
        PictureTable.RebuildPictureIndex();
    };
    const auto pictures = [](size_t count) {
        PictureTable.Clear(false);
        PictureTable.pictures.resize(count);
        for (size_t i = 0; i < count; ++i) {
            PictureTable.pictures[i].number = int(i);
            PictureTable.pictures[i].fileName = "<SQUARE>";
        }
        PictureTable.RebuildPictureIndex();
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        bool saved;
    } cases[] = {
        {"a text past the limit", [&] { stringPicture(32767); }, false},
        {"a text at the limit", [&] { stringPicture(32766); }, true},
        {"more pictures than the count holds", [&] { pictures(32768); }, false},
        {"as many as it holds", [&] { pictures(32767); }, true},
    };
    int32_t value = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureTable.Clear(false);
        SetVar(3, value);
        ASSERT_TRUE(SaveGameToSlot(6, "Save/SaveData"));
        const std::string before = Get(Slot(6));
        SetVar(3, ++value);
        c.make();
        ::LastErrorText.clear();
        EXPECT_EQ(SaveGameToSlot(6, "Save/SaveData"), c.saved);
        SaveManager.Clear();
        if (c.saved) {
            EXPECT_TRUE(::LastErrorText.empty()) << ::LastErrorText;
            EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), value);
        } else {
            EXPECT_NE(::LastErrorText.find("セーブデータが保存できませんでした"), std::string::npos) << ::LastErrorText;
            EXPECT_TRUE(Get(Slot(6)) == before);
            EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), value - 1) << "the file keeps the earlier save";
        }
    }
    PictureTable = savedTable;
}

// A live game whose copy the memory cannot hold (a variable database grown by a game's data
// number) fails the save as its write fails for want of memory: the box, false, the slot's
// entry and its file as they were, the save number set to the slot as before a failed write.
TEST_F(SaveFileTest, ASaveWhoseCopyTheMemoryCannotHoldFailsWithTheWritesBox) {
    SetVar(3, 1);
    ASSERT_TRUE(SaveGameToSlot(4, "Save/SaveData"));
    const std::string before = Get(Slot(4));
    constexpr int32_t kRows = 20000;
    const int32_t rowsBefore = variable.DataCount(0);
    variable.types[0].data.resize(size_t(kRows));
    SetVar(3, 2);
    // What the rows take in a file, against what they take in memory.
    ASSERT_TRUE(SaveGameToSlot(9, "Save/SaveData"));
    const size_t fileBytes = Get(Slot(9)).size();
    ASSERT_GT(size_t(kRows) * sizeof(Game_DbData), fileBytes + 1000);
    ::LastErrorText.clear();
    {
        TestSupport::ContainerGrowthLimited limited(fileBytes + 1000);
        EXPECT_FALSE(SaveGameToSlot(4, "Save/SaveData"));
        EXPECT_EQ(ReadSaveSlotInt(4, V(3), "Save/SaveData"), 1) << "the entry as it was";
    }
    EXPECT_NE(::LastErrorText.find("セーブデータが保存できませんでした"), std::string::npos) << ::LastErrorText;
    EXPECT_TRUE(Get(Slot(4)) == before);
    EXPECT_EQ(SaveManager.cache[SaveSlotPath(4, "Save/SaveData").key].variableDatabase.DataCount(0), rowsBefore);
    EXPECT_EQ(systemState.lastSaveSlot, 4) << "the save number is the slot's, as when the write fails";
    // With the memory, the save is made.
    EXPECT_TRUE(SaveGameToSlot(4, "Save/SaveData"));
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(4, V(3), "Save/SaveData"), 2);
}

// A slot's recording that the memory cannot copy refuses the replay: the player's game and
// its recording go on as they were.
TEST_F(SaveFileTest, AReplayWhoseRecordingTheMemoryCannotCopyIsRefused) {
    ASSERT_TRUE(SaveGameToSlot(3, "Save/SaveData"));
    Game_InputReplay& recording = SaveManager.cache[SaveSlotPath(3, "Save/SaveData").key].inputReplay;
    recording.codes.assign(200000, 1);
    recording.values.assign(200000, 0);
    InputReplay = Game_InputReplay(Game_InputReplay::Empty{});
    ::LastErrorText.clear();
    {
        TestSupport::ContainerGrowthLimited limited(100000);
        EXPECT_FALSE(SaveManager.LoadSaveFile(3, false, true, "Save/SaveData"));
    }
    EXPECT_FALSE(ReplayPlaying);
    EXPECT_NE(run.runState, 0);
    EXPECT_TRUE(InputReplay.codes.empty());
    EXPECT_TRUE(::LastErrorText.empty()) << ::LastErrorText;
    EXPECT_TRUE(SaveManager.LoadSaveFile(3, false, true, "Save/SaveData"));
    EXPECT_EQ(InputReplay.codes.size(), 200000u);
    EXPECT_TRUE(ReplayPlaying);
}

// Command 221 reading a text of a save that the memory cannot copy writes the empty string, as
// for a save that cannot be read, and the event goes on; with the memory the text arrives.
TEST_F(SaveFileTest, ASavesTextTheMemoryCannotCopyReadsAsTheEmptyString) {
    const std::string big(200000, 's');
    store->WriteStringVariable(3000001, nullptr, big);
    ASSERT_TRUE(SaveGameToSlot(5, "Save/SaveData"));
    store->WriteStringVariable(3000001, nullptr, "");
    store->WriteStringVariable(3000002, nullptr, "old");
    ::LastErrorText.clear();
    {
        TestSupport::ContainerGrowthLimited limited(big.size() / 2);
        RunLine(Ln({221, 3000002, 5, 3000001}));
    }
    EXPECT_EQ(store->ReadStringVariable(3000002, nullptr), "");
    EXPECT_TRUE(::LastErrorText.empty()) << ::LastErrorText;
    RunLine(Ln({221, 3000002, 5, 3000001}));
    EXPECT_TRUE(store->ReadStringVariable(3000002, nullptr) == big);
}

// A save the memory cannot read is no save made from nothing: a write to one of its
// variables fails with the box of a file that cannot be written, and the file stays.
TEST_F(SaveFileTest, ASlotWriteToASaveTheMemoryCannotReadLeavesTheFile) {
    constexpr size_t kStrings = 20000;
    store->WriteStringVariable(int32_t(3000000 + kStrings - 1), nullptr, "last");
    SetVar(3, 1);
    ASSERT_TRUE(SaveGameToSlot(5, "Save/SaveData"));
    const std::string before = Get(Slot(5));
    ASSERT_LT(before.size(), kStrings * sizeof(std::string) / 2);
    struct Case {
        const char* what;
        size_t limit;
    } cases[] = {
        {"the whole file", before.size() / 2},
        {"its string variables", kStrings * sizeof(std::string) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveManager.Clear();
        ::LastErrorText.clear();
        {
            TestSupport::ContainerGrowthLimited limited(c.limit);
            WriteSaveSlotInt(5, V(3), 40, "Save/SaveData");
            WriteSaveSlotString(5, 3000001, "text", "Save/SaveData");
        }
        FlushPendingSaveWrites();
        EXPECT_TRUE(Get(Slot(5)) == before) << "the file is as it was";
        EXPECT_NE(::LastErrorText.find("セーブデータが保存できませんでした"), std::string::npos) << ::LastErrorText;
    }
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(5, V(3), "Save/SaveData"), 1);
    EXPECT_EQ(ReadSaveSlotString(5, int32_t(3000000 + kStrings - 1), "Save/SaveData"), "last");
}

TEST_F(SaveFileTest, SlotWritesAreWrittenOnceAtTheFrameEnd) {
    SetVar(3, 1);
    ASSERT_TRUE(SaveGameToSlot(8, "Save/SaveData"));
    const std::string before = Get(Slot(8));
    SaveManager.Clear();
    Files().replaced = 0;
    WriteSaveSlotInt(8, V(3), 40, "Save/SaveData");
    WriteSaveSlotString(8, 3000001, "text", "Save/SaveData");
    EXPECT_EQ(Get(Slot(8)), before) << "the probe of a write never empties the file";
    EXPECT_EQ(Files().replaced, 0);
    // The frame's end: the game main's flush hook writes the file once.
    ErrorBoxHooksInstalled().flushPendingSaveWrites();
    EXPECT_EQ(Files().replaced, 1);
    EXPECT_TRUE(SaveManager.pendingWrites.empty());
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(8, V(3), "Save/SaveData"), 40);
    EXPECT_EQ(ReadSaveSlotString(8, 3000001, "Save/SaveData"), "text");
    FlushPendingSaveWrites();
    EXPECT_EQ(Files().replaced, 1) << "nothing pending, nothing written";
}

// A frame-end write that fails leaves the slot's changes in memory: a read gives them, and the
// next write tries them again, even once the file can no longer be read (it never writes a
// save made from nothing over the player's).
TEST_F(SaveFileTest, AFailedFrameEndWriteKeepsTheSlotsChangesForTheNextWrite) {
    SetVar(3, 1);
    ASSERT_TRUE(SaveGameToSlot(8, "Save/SaveData"));
    const std::string saved = Get(Slot(8));
    struct Fault {
        const char* what;
        int64_t writeLimit;  // -1 none
        size_t memoryLimit;  // 0 none
        const char* box;
    } faults[] = {
        {"the disk fills up", 100, 0, "ハードディスク容量"},
        {"no memory for the file's bytes", -1, 64, "セーブデータが保存できませんでした"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        SaveManager = Game_SaveManager();
        Put(Slot(8), TestSupport::DataBytes(saved.begin(), saved.end()));
        WriteSaveSlotInt(8, V(3), 40, "Save/SaveData");
        ::LastErrorText.clear();
        {
            Files().writeLimit = f.writeLimit;
            std::optional<TestSupport::ContainerGrowthLimited> limited;
            if (f.memoryLimit) limited.emplace(f.memoryLimit);
            FlushPendingSaveWrites();
            Files().writeLimit = -1;
        }
        EXPECT_NE(::LastErrorText.find(f.box), std::string::npos) << ::LastErrorText;
        EXPECT_TRUE(Get(Slot(8)) == saved) << "the file is as it was";
        EXPECT_EQ(ReadSaveSlotInt(8, V(3), "Save/SaveData"), 40) << "the change is kept";
        // The file cannot be read any more; the next write still carries the whole save.
        Files().RemoveFile(Slot(8));
        WriteSaveSlotString(8, 3000001, "text", "Save/SaveData");
        FlushPendingSaveWrites();
        SaveManager.Clear();
        EXPECT_EQ(ReadSaveSlotInt(8, V(3), "Save/SaveData"), 40);
        EXPECT_EQ(ReadSaveSlotString(8, 3000001, "Save/SaveData"), "text");
        EXPECT_GT(SaveManager.cache[SaveSlotPath(8, "Save/SaveData").key].variableDatabase.TypeCount(), 0)
            << "the game's save, not one made from nothing";
    }
}

TEST_F(SaveFileTest, ASaveMadeFromNothingIsPeekableButNotLoadable) {
    WriteSaveSlotInt(9, V(3), 5, "Save/SaveData");
    EXPECT_TRUE(Exists(Slot(9))) << "the file is made at once";
    FlushPendingSaveWrites();
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(9, V(3), "Save/SaveData"), 5);
    EXPECT_FALSE(SaveManager.LoadSaveFile(9, true, false, "Save/SaveData"));
    EXPECT_FALSE(SaveLoadPending());
    EXPECT_EQ(run.runState, 1) << "refused; the game goes on";
    EXPECT_NE(::LastErrorText.find("マップならびに可変DB"), std::string::npos) << ::LastErrorText;

    // Loaded by the command, the file is judged before the live game is touched: the game goes
    // on whole, as it stood.
    SetVar(3, 61);
    player.gridX = 9;
    variable.types[0].data[1].ints = {62};
    const int32_t slotBefore = systemState.lastSaveSlot;
    ::LastErrorText.clear();
    GameEndedByError = false;
    RunLine(Ln({220, 1, 9}));
    ApplyPendingSaveLoad();
    EXPECT_NE(::LastErrorText.find("マップならびに可変DB"), std::string::npos) << ::LastErrorText;
    EXPECT_EQ(run.runState, 1);
    EXPECT_FALSE(GameEndedByError);
    EXPECT_EQ(store->ReadIntVariable(V(3), nullptr), 61);
    EXPECT_EQ(player.gridX, 9);
    EXPECT_EQ(variable.types[0].data[1].ints, std::vector<int32_t>{62});
    ASSERT_EQ(map.events.size(), 2u);
    EXPECT_EQ(map.events[1].id, 53);
    EXPECT_EQ(systemState.lastSaveSlot, slotBefore);
}

// A load or a replay forgets the runner being executed once the file's header has passed,
// whatever the rest holds; a peek, and a file refused at its header, keep it.
TEST_F(SaveFileTest, ALoadPastTheHeaderForgetsTheRunnerBeingExecuted) {
    struct Case {
        const char* what;
        int32_t slot;
        bool apply, replay;
        bool forgotten;
    } cases[] = {
        {"a load", 1, true, false, true},
        {"a replay", 1, false, true, true},
        {"a peek", 1, false, false, false},
        {"a load of a save without its map", 9, true, false, true},
        {"a load damaged past its header", 2, true, false, true},
        {"a peek damaged past its header", 2, false, false, false},
        {"a load of another game's save", 5, true, false, false},
    };
    Game_CommandRunner executed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplaceSaveManager();
        for (const int slot : {1, 2, 5, 9})
            for (const char* suffix : {"", ".broken", ".anotherGame"}) Files().RemoveFile(Slot(slot) + suffix);
        ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
        std::string raw = Get(Slot(1));
        raw[raw.size() / 2] = char(raw[raw.size() / 2] ^ 0x5A);
        Put(Slot(2), TestSupport::DataBytes(raw.begin(), raw.end()));
        WriteSaveSlotInt(9, V(3), 5, "Save/SaveData");
        FlushPendingSaveWrites();
        basic.stringSettings[0] = "Other";
        ASSERT_TRUE(SaveGameToSlot(5, "Save/SaveData"));
        basic.stringSettings[0] = "Saves";
        SaveManager.Clear();

        run.runnerBeingExecuted = executed.Handle();
        SaveManager.LoadSaveFile(c.slot, c.apply, c.replay, "Save/SaveData");
        EXPECT_EQ(!run.runnerBeingExecuted, c.forgotten);
        ReplayPlaying = ReplayFinished = false;
        run.runState = 1;
    }
    ReplaceSaveManager();
}

// Map event 53 at line 1 has called common event 2. A load of a save without its map names
// no callers in its box; a slot write, which peeks first, names them in the box of a file
// that cannot be written.
TEST_F(SaveFileTest, TheBoxOfALoadWithoutItsMapNamesNoCallers) {
    WriteSaveSlotInt(9, V(3), 5, "Save/SaveData");
    FlushPendingSaveWrites();
    ASSERT_TRUE(Platform::Files().CreateDirectory(Slot(8)));
    struct Case {
        Game_EventCommand line;
        const char* box;
        bool callers;
    } cases[] = {
        {Ln({220, 1, 9}), "マップならびに可変DB", false},
        {Ln({222, 5, 8, V(3)}), "アクセス権限", true},
    };
    std::vector<Game_EventCommand> mapLines = {Ln({121, 1, 1}), Ln({121, 1, 1}), EndLine()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        SaveManager.Clear();
        ::LastErrorText.clear();
        std::vector<Game_EventCommand> lines = {c.line, EndLine()};
        Game_CommandRunner r;
        r.Start(&mapLines, 53, -1);
        r.lineIndex = 1;
        r.AddChild(Game_CommandRunner()).Start(&lines, -1, 2);
        Frame(r);
        EXPECT_FALSE(SaveLoadPending());
        EXPECT_NE(::LastErrorText.find(c.box), std::string::npos) << ::LastErrorText;
        EXPECT_NE(::LastErrorText.find("処理地点:【コモンEv 2 行 0 】"), std::string::npos) << ::LastErrorText;
        EXPECT_EQ(::LastErrorText.find("<=[ Ev53") != std::string::npos, c.callers) << ::LastErrorText;
    }
    Platform::Files().RemoveDirectory(Slot(8));
}

TEST_F(SaveFileTest, ALoadForReplayRestartsUnderTheFilesRecording) {
    // The file's entry is made with a recording from the seed of that moment; the save holds
    // none of its own, so a replay restarts from that seed.
    GameRandom(int32_t(GameRandomMode::Set), 4242);
    ASSERT_TRUE(SaveGameToSlot(3, "Save/SaveData"));
    for (int i = 0; i < 3; ++i) GameRandom(int32_t(GameRandomMode::Next));
    EXPECT_TRUE(SaveManager.LoadSaveFile(3, false, true, "Save/SaveData"));
    EXPECT_EQ(InputReplay.codes, std::vector<uint8_t>{Game_InputReplay::kSeedMark});
    EXPECT_EQ(InputReplay.values, std::vector<int32_t>{4242});
    // Without an entry, the snapshot read from the file records from the seed of the read.
    SaveManager.Clear();
    const int32_t seedAtLoad = GameRandom(int32_t(GameRandomMode::Read));
    ASSERT_NE(seedAtLoad, 4242);
    EXPECT_TRUE(SaveManager.LoadSaveFile(3, false, true, "Save/SaveData"));
    EXPECT_EQ(InputReplay.codes, std::vector<uint8_t>{Game_InputReplay::kSeedMark});
    EXPECT_EQ(InputReplay.values, std::vector<int32_t>{seedAtLoad});
    EXPECT_EQ(run.runState, 0) << "back to the title, to start again under the recording";
    EXPECT_TRUE(ReplayPlaying);
    EXPECT_FALSE(ReplayFinished);
    EXPECT_FALSE(SaveLoadPending()) << "the live game is not replaced";
    // While a recording plays, saves are skipped.
    Files().replaced = 0;
    EXPECT_TRUE(SaveGameToSlot(3, "Save/SaveData"));
    EXPECT_EQ(Files().replaced, 0);
}

// A save's recording in the full form, replayed: its records from 252 up are stepped over (no
// unit of theirs reaches the text field), and what the player types meanwhile reaches the
// game and is not recorded into the recording being played.
TEST_F(SaveFileTest, AReplayedSavesRecordsFrom252UpAreSteppedOver) {
    ASSERT_TRUE(SaveGameToSlot(3, "Save/SaveData"));
    std::vector<uint8_t> plain = PlainBytes(Slot(3));
    ASSERT_GE(plain.size(), 2u);
    ASSERT_EQ(plain[plain.size() - 2], 0) << "the section as the player writes it";
    Game_InputReplay recording{Game_InputReplay::Empty{}};
    recording.codes = {250, 252, 253, 254, 255, 1, 252, 1};
    recording.values = {4242, 'h', -7, 0x10000, 9, 0x10, 'i', 0x20};
    const std::string section = recording.SectionBytes();
    plain.erase(plain.end() - 2, plain.end() - 1);
    plain.insert(plain.end() - 1, section.begin(), section.end());
    PutPlain(Slot(3), plain);
    SaveManager.Clear();
    ASSERT_TRUE(SaveManager.LoadSaveFile(3, false, true, "Save/SaveData"));
    ASSERT_EQ(InputReplay.codes, recording.codes);
    ASSERT_TRUE(ReplayPlaying);

    MxLib::CharBufferReset();
    InstallInputReplayLink();
    char16_t unit[2];
    EXPECT_EQ(InputReplayLink.playFrame(), 0x10);
    EXPECT_EQ(MxLib::CharBufferGet(unit, 0), 0) << "nothing typed by the recording";
    EXPECT_EQ(MxLib::CharBufferStockTyped(u'x'), 0);
    EXPECT_EQ(InputReplayLink.playFrame(), 0x20);
    std::u16string typed;
    while (MxLib::CharBufferGet(unit, 1) == 1) typed += unit[0];
    EXPECT_EQ(typed, u"x") << "the player's own typing, and only it";
    EXPECT_EQ(InputReplay.codes.size(), recording.codes.size()) << "nothing recorded while it plays";
    EXPECT_FALSE(InputReplayLink.endRequested());
    InstallInputReplayLink(false);
    MxLib::CharBufferReset();
}

// An overlay graphic named by a long documents-folder path is saved with the game and comes
// back with the load: the name never costs the player the save.
TEST_F(SaveFileTest, ALongOverlayNameIsSavedAndLoadedBack) {
    const std::string name = "<<MYGAMES>>" + std::string(300, 'd') + "/overlay.png";
    player.SetOverlayGraphic(name, 2);
    ::LastErrorText.clear();
    ASSERT_TRUE(SaveGameToSlot(5, "Save/SaveData"));
    EXPECT_TRUE(Exists(Slot(5)));
    SaveManager.Clear();
    ASSERT_TRUE(SaveManager.LoadSaveFile(5, false, false, "Save/SaveData"));
    const Game_SaveData& back = SaveManager.cache.at(SaveSlotPath(5, "Save/SaveData").key);
    EXPECT_EQ(back.player.overlayNames, (std::vector<std::string>{"", name}));
    EXPECT_FALSE(Exists(Slot(5) + ".broken"));
    EXPECT_EQ(::LastErrorText, "");
}

// ---- saves of either target ----

// Writes the save of the cross-target state to the path in TARQ_SAVE_FIXTURE: run once by
// each target's build to make the files the next test reads.
TEST_F(SaveFileTest, DISABLED_WriteTheCrossTargetSave) {
    SetCrossTargetState();
    ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    const char* target = std::getenv("TARQ_SAVE_FIXTURE");
    ASSERT_NE(target, nullptr);
    const std::string bytes = Get(Slot(1));
    ASSERT_TRUE(TestSupport::WriteWholeFile(target, bytes.data(), bytes.size()));
}

// A save written by the Linux build and one written by the Windows build load in either.
TEST_F(SaveFileTest, SavesOfEitherTargetLoad) {
    for (const char* name : {"linux.sav", "windows.sav"}) {
        SCOPED_TRACE(name);
        const std::string bytes = Get(TestSupport::SourceFolder() + "/tests/runtime/data/saves/" + name);
        ASSERT_NE(bytes, "<missing>");
        Files().CreateDirectory("Save");
        Put(Slot(1), TestSupport::DataBytes(bytes.begin(), bytes.end()));
        SaveManager = Game_SaveManager();
        EXPECT_EQ(ReadSaveSlotInt(1, V(3), "Save/SaveData"), 4321);
        EXPECT_EQ(ReadSaveSlotString(1, 3000001, "Save/SaveData"), "both targets");
        EXPECT_EQ(ReadSaveSlotInt(1, 1100000100, "Save/SaveData"), 77);
        const Game_SaveData& entry = SaveManager.cache.begin()->second;
        EXPECT_EQ(entry.player.gridX, 6);
        EXPECT_EQ(entry.player.graphicName, "hero.png");
    }
}

// ---- the commands ----

TEST_F(SaveFileTest, CommandsSaveReadAndWriteSlots) {
    SetVar(3, 123);
    RunLine(Ln({220, 0, 5}));
    EXPECT_TRUE(Exists(Slot(5)));
    // 221: variable 4 of the running game receives variable 3 of slot 5.
    RunLine(Ln({221, V(4), 5, V(3)}));
    EXPECT_EQ(Var(4), 123);
    // The code inside the save held in variable 10 (bit 0 of args[4]).
    SetVar(10, V(3));
    SetVar(4, 0);
    RunLine(Ln({221, V(4), 5, V(10), 1}));
    EXPECT_EQ(Var(4), 123);
    // 222 twice in a frame, written once at its end.
    Files().replaced = 0;
    SetVar(6, 9);
    RunLine(Ln({222, V(6), 5, V(3)}));
    RunLine(Ln({222, 31, 5, V(7)}));
    ErrorBoxHooksInstalled().flushPendingSaveWrites();
    EXPECT_EQ(Files().replaced, 1);
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(5, V(3), "Save/SaveData"), 9);
    EXPECT_EQ(ReadSaveSlotInt(5, V(7), "Save/SaveData"), 31);
}

// ---- whole files of older versions, built field by field ----

// A text of the save stream: a 16-bit length before version 111, a 32-bit one after.
Bytes& Text(Bytes& b, int version, const std::string& text) {
    return version >= 111 ? b.str(text) : b.str16(text);
}

// The map section: map 4 scrolled to 128, a 2 x 2 map with its tiles from version 105, the
// base and autotile names, three chip flags, one event and (from 114) the zoom.
Bytes MapSection(int v) {
    Bytes b;
    b.i32(4).i32(128).i32(0);
    if (v >= 105) {
        b.i32(2).i32(2);
        for (int k = 0; k < 2 * 2 * 3; ++k) b.i32(k + 1);
    }
    Text(b, v, "base.png");
    const int names = v >= 138 ? 31 : v >= 115 ? 15 : 7;
    for (int k = 0; k < names; ++k) Text(b, v, k == names - 1 ? "last.png" : "");
    b.i32(3).i32(1).i32(2).i32(3);
    b.i32(1).append(CharacterRecord(v).v);
    if (v >= 114)
        for (int k = 0; k < 11; ++k) b.i32(k == 10 ? 150 : 0);
    return b.i32(0);
}

// The system state's section with every field the version wrote; the ones checked carry
// values of their own.
Bytes SystemSection(int v) {
    Bytes b;
    const auto ints = [&b](int n, int32_t value = 0) {
        for (int k = 0; k < n; ++k) b.i32(value);
    };
    const auto shorts = [&b](int n) {
        for (int k = 0; k < n; ++k) b.i16(0);
    };
    b.i8(0).i8(0).i32(3600).i32(0).i32(0).i32(0);  // play time, reserved, music, sound
    b.i32(0).i32(0);                               // draw factor and quality: not loaded
    ints(9);
    shorts(9 + 7);                                                      // three tones, flash
    b.i32(18).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);  // font size, panorama, fog
    b.i8(0).i16(0);
    ints(2);
    shorts(4);
    ints(3);
    b.i8(0);
    b.i32(0);  // scroll lock
    if (v >= 98) ints(2);
    if (v >= 100) {
        b.i32(0).i32(0).i8(0);
        b.i32(0).i32(0);                       // party graphics, follower shadows: none
        b.i32(0).i32(0).i32(5).i32(0).i32(0);  // the fog's divisor is 5
    }
    if (v >= 101) ints(6);
    if (v >= 102) b.i16(0);
    if (v >= 103) b.str16("").str16("");
    if (v >= 104) b.i32(0);
    if (v >= 106) ints(3);
    if (v >= 108) {
        b.str16("BGM/old.ogg").i32(80).i32(100).i32(0);
        b.str16("").i32(0).i32(0).i32(0);
    }
    if (v >= 109) b.str16("").str16("").i8(1);
    if (v >= 110) b.i8(0);  // the followers do not follow
    if (v >= 119) b.str16("").str16("").str16("");
    for (int since : {121, 122, 124, 126, 128, 129, 129, 130, 131, 132, 132, 132, 132})
        if (v >= since) b.i32(since == 128 ? 1 : 0);  // the map's draw mode is 1
    if (v >= 134) b.i8(0);
    if (v >= 136) b.i8(0);
    if (v >= 137) ints(4 + 2 * 6 * 2);
    if (v >= 138) b.i32(0).i32(0).i32(0).i32(0).str("Old Title").i32(0);
    return b;
}

// Variables 0 to 4 of the first set and two string variables.
Bytes VariableSection(int v) {
    Bytes b;
    b.i32(12345).i32(0).i32(1).i32(5);
    for (int k = 0; k < 5; ++k) b.i32(k * 11);
    b.i32(2);
    Text(b, v, "first");
    Text(b, v, "second");
    return b.i32(0).i32(0);
}

// The player: its record, no followers, two steps remembered and (from 138) no pixels.
Bytes PlayerSection(int v) {
    Bytes b = CharacterRecord(v);
    b.i32(0).i8(0).i8(0).i32(2).i32(8).i32(2);
    if (v >= 138) b.i32(0);
    return b;
}

// The variable database: one type of an int and a string field, two entries.
Bytes DatabaseSection(int v) {
    Bytes b;
    b.i8(111).i32(1).i32(-2).i32(0).i32(2).i32(1000).i32(2000).i32(2).i32(77);
    Text(b, v, "row");
    b.i32(5);
    Text(b, v, "");
    return b;
}

TEST_F(SaveFileTest, WholeFilesOfOlderVersionsLoad) {
    ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    const std::vector<uint8_t> written = PlainBytes(Slot(1));

    for (const int v : {110, 124, 137, 138, 139, 140}) {
        SCOPED_TRACE(v);
        Bytes file;
        file.append(std::vector<uint8_t>(written.begin(), written.begin() + 20));
        file.i8(0x19).str16("Saves").i16(v);
        file.append(MapSection(v).v).append(SystemSection(v).v).append(VariableSection(v).v);
        file.append(PlayerSection(v).v).i16(0).append(DatabaseSection(v).v).i8(0).i8(0x19);
        PutPlain(Slot(2), file.v);
        SaveManager.Clear();
        ASSERT_TRUE(SaveManager.LoadSaveFile(2, false, false, "Save/SaveData")) << ::LastErrorText;
        const Game_SaveData& saved = SaveManager.cache.begin()->second;
        EXPECT_EQ(saved.mapState.mapNumber, 4);
        EXPECT_EQ(saved.mapState.displayX, 128);
        EXPECT_EQ(saved.mapState.mapData.layers.size(), v >= 105 ? 12u : 0u);
        EXPECT_EQ(saved.mapState.baseImageName, "base.png");
        EXPECT_EQ(saved.mapState.autotileImageNames[size_t(v >= 138 ? 30 : v >= 115 ? 14 : 6)], "last.png");
        // Before 115 the chip flags are the map's tile set's, whatever the file holds.
        const std::vector<int32_t> flags =
            v >= 115 ? std::vector<int32_t>{1, 2, 3} : saved.mapState.tileSetList.sets.at(0).chipFlags;
        EXPECT_EQ(saved.mapState.chipFlags, flags);
        ASSERT_EQ(saved.mapState.events.size(), 1u);
        EXPECT_EQ(saved.mapState.events[0].graphicName, "hero.png");
        EXPECT_EQ(saved.mapState.events[0].stepWidth, v >= 120 ? 2 : 1);
        EXPECT_EQ(saved.mapState.zoom.currentZoom, v >= 114 ? 150 : 100) << "older saves keep the map's zoom";
        EXPECT_EQ(saved.systemState.playTimeSeconds, 3600);
        EXPECT_EQ(saved.systemState.defaultFontSize, 18);
        EXPECT_EQ(saved.systemState.fogThird, 5);
        EXPECT_EQ(saved.systemState.bgmFileName, "BGM/old.ogg");
        EXPECT_EQ(saved.systemState.followingFlag, 0);
        EXPECT_EQ(saved.systemState.mapDrawMode, v >= 128 ? 1 : 0);
        EXPECT_EQ(saved.systemState.windowTitle, v >= 138 ? "Old Title" : "");
        EXPECT_EQ(ReadSaveSlotInt(2, V(4), "Save/SaveData"), 44);
        EXPECT_EQ(ReadSaveSlotString(2, 3000001, "Save/SaveData"), "second");
        EXPECT_EQ(saved.player.graphicName, "hero.png");
        EXPECT_EQ(saved.player.stepHistory, (std::vector<int32_t>{8, 2}));
        ASSERT_EQ(saved.variableDatabase.TypeCount(), 1);
        EXPECT_EQ(saved.variableDatabase.types[0].data[0].ints, (std::vector<int32_t>{77}));
        EXPECT_EQ(saved.variableDatabase.types[0].data[0].strings, (std::vector<std::string>{"row"}));
        // Loaded for the game: judged whole, then waiting for the frame's end.
        EXPECT_TRUE(SaveManager.LoadSaveFile(2, true, false, "Save/SaveData"));
        EXPECT_TRUE(SaveLoadPending());
        ReplaceSaveManager();
    }
}

// A save deleted by the file command is forgotten by the cache: peeks read nothing, a load
// finds no file, and a later slot write starts a save from nothing instead of writing the
// deleted one back.
TEST_F(SaveFileTest, ASaveDeletedByTheFileCommandIsForgotten) {
    InstallFileOperationCommands();
    SetVar(3, 11);
    player.gridX = 14;
    ASSERT_TRUE(SaveGameToSlot(2, "Save/SaveData"));
    SaveManager.Clear();
    ASSERT_EQ(ReadSaveSlotInt(2, V(3), "Save/SaveData"), 11) << "cached by the peek";
    RunLine(Ln({1000, 3}, 0, {Slot(2)}));
    EXPECT_FALSE(Exists(Slot(2)));
    EXPECT_EQ(ReadSaveSlotInt(2, V(3), "Save/SaveData"), 0);
    EXPECT_FALSE(SaveManager.LoadSaveFile(2, true, false, "Save/SaveData"));
    EXPECT_FALSE(SaveLoadPending());

    WriteSaveSlotInt(2, V(4), 5, "Save/SaveData");
    FlushPendingSaveWrites();
    SaveManager.Clear();
    EXPECT_EQ(ReadSaveSlotInt(2, V(4), "Save/SaveData"), 5);
    EXPECT_EQ(ReadSaveSlotInt(2, V(3), "Save/SaveData"), 0) << "nothing of the deleted save";
    EXPECT_FALSE(SaveManager.LoadSaveFile(2, true, false, "Save/SaveData")) << "made from nothing";

    // Named with the other separator, the same file.
    ASSERT_TRUE(SaveGameToSlot(6, "Save/SaveData"));
    SaveManager.Clear();
    ASSERT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), 11);
    RunLine(Ln({1000, 3}, 0, {"Save\\SaveData06.sav"}));
    EXPECT_FALSE(Exists(Slot(6)));
    EXPECT_EQ(ReadSaveSlotInt(6, V(3), "Save/SaveData"), 0);
}

// A file written by the file command over a save (a copy, either command's, or a screenshot)
// is read again by the next peek: the save that was cached, or the file missing before, are
// not what the slot holds now. A file the command only reads keeps its entry.
TEST_F(SaveFileTest, ASaveReplacedByTheFileCommandIsReadAgain) {
    InstallFileOperationCommands();
    struct Case {
        const char* what;
        Game_EventCommand line;
        int32_t replaced;  // the slot written over
    } cases[] = {
        {"a copy", Ln({1000, 2}, 0, {"Save/SaveData03.sav", "Save/SaveData02.sav"}), 2},
        {"a copy named with the other separator", Ln({1000, 2}, 0, {"Save/SaveData03.sav", "Save\\SaveData02.sav"}), 2},
        {"a copy to a file missing before", Ln({1000, 2}, 0, {"Save/SaveData03.sav", "Save/SaveData04.sav"}), 4},
        {"the extended copy", Ln({10001, 18}, 0, {"Save/SaveData03.sav>>Save/SaveData02.sav"}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplaceSaveManager();
        Files().RemoveFile(Slot(4));
        SetVar(3, 11);
        ASSERT_TRUE(SaveGameToSlot(2, "Save/SaveData"));
        SetVar(3, 33);
        ASSERT_TRUE(SaveGameToSlot(3, "Save/SaveData"));
        SaveManager.Clear();
        ASSERT_EQ(ReadSaveSlotInt(2, V(3), "Save/SaveData"), 11) << "cached by the peek";
        ASSERT_EQ(ReadSaveSlotInt(4, V(3), "Save/SaveData"), 0) << "marked missing";
        ASSERT_EQ(ReadSaveSlotInt(3, V(3), "Save/SaveData"), 33);
        // A slot write waiting for the frame's end would write the old save over the new file.
        WriteSaveSlotInt(c.replaced, V(4), 7, "Save/SaveData");
        ::LastErrorText.clear();
        RunLine(c.line);
        EXPECT_TRUE(::LastErrorText.empty()) << ::LastErrorText;
        EXPECT_TRUE(SaveManager.loadedMarks[SaveSlotPath(3, "Save/SaveData").key]) << "the source is only read";
        FlushPendingSaveWrites();
        EXPECT_EQ(ReadSaveSlotInt(c.replaced, V(3), "Save/SaveData"), 33);
        EXPECT_EQ(ReadSaveSlotInt(c.replaced, V(4), "Save/SaveData"), 0) << "the write before the copy is gone";
        EXPECT_TRUE(SaveManager.LoadSaveFile(c.replaced, true, false, "Save/SaveData")) << "the file is there";
        ReplaceSaveManager();
        EXPECT_EQ(ReadSaveSlotInt(c.replaced, V(3), "Save/SaveData"), 33) << "as the disk holds it";

        // A later slot write changes the copied save, not the one cached before it.
        SetVar(3, 11);
        ASSERT_TRUE(SaveGameToSlot(c.replaced, "Save/SaveData"));
        SaveManager.Clear();
        ASSERT_EQ(ReadSaveSlotInt(c.replaced, V(3), "Save/SaveData"), 11);
        RunLine(c.line);
        WriteSaveSlotInt(c.replaced, V(4), 5, "Save/SaveData");
        FlushPendingSaveWrites();
        SaveManager.Clear();
        EXPECT_EQ(ReadSaveSlotInt(c.replaced, V(3), "Save/SaveData"), 33);
        EXPECT_EQ(ReadSaveSlotInt(c.replaced, V(4), "Save/SaveData"), 5);
    }
    ReplaceSaveManager();
}

TEST_F(SaveFileTest, CommandsRefuseUnsafeNamesAndParallelLoads) {
    store->WriteStringVariable(3000002, nullptr, "../outside");
    for (const int32_t mode : {0, 1, 2}) {
        RunLine(Ln({220, mode, 3000002}));
        EXPECT_NE(::LastErrorText.find("ゲームフォルダ外部"), std::string::npos) << mode;
    }
    EXPECT_FALSE(Exists("../outside"));
    ASSERT_TRUE(SaveGameToSlot(3, "Save/SaveData"));
    ::LastErrorText.clear();
    RunLine(Ln({220, 1, 3}), 1);
    EXPECT_NE(::LastErrorText.find("並列実行イベント"), std::string::npos) << ::LastErrorText;
    EXPECT_FALSE(SaveLoadedFlag);
    EXPECT_FALSE(SaveLoadPending());
    // From a runner that is not parallel, the load is judged and waits for the frame's end.
    RunLine(Ln({220, 1, 3}));
    EXPECT_TRUE(SaveLoadedFlag);
    EXPECT_TRUE(SaveLoadPending());
    ReplaceGameObject(GameObjectKind::SaveManager);
    EXPECT_FALSE(SaveLoadPending()) << "a restart drops a load that waits";
}

TEST_F(SaveFileTest, ANamedSaveFileThroughAStringVariable) {
    store->WriteStringVariable(3000002, nullptr, "Saves\\Named.sav");
    SetVar(3, 8);
    RunLine(Ln({220, 0, 3000002}));
    EXPECT_TRUE(Exists("Saves/Named.sav"));
    RunLine(Ln({221, V(5), 3000002, V(3)}));
    EXPECT_EQ(Var(5), 8);
}

// A save below "My Games" whose folders are not there yet is written with them made, by a
// save and by a slot write at the frame's end alike; a save in the game folder makes its
// folders there as before.
TEST_F(SaveFileTest, ASaveBelowMyGamesMakesItsFolders) {
    const std::string documents = TestSupport::MakeTempFolder("save_docs");
    TestSupport::FixedDocumentsInfo info;
    info.folder = documents;
    const Platform::Services kept = Platform::Installed();
    Platform::Services services = kept;
    services.systemInfo = &info;
    Platform::Install(services);
    struct Case {
        std::string name, file;  // the file below the documents folder, or else the game folder
        bool byWrite;            // a slot write at the frame's end rather than a save
    } cases[] = {
        {"<<MYGAMES>>Docs.sav", "/My Games/Saves/Docs.sav", false},
        {"<<MYGAMES>>Save/Deep/Docs.sav", "/My Games/Saves/Save/Deep/Docs.sav", false},
        {"<<MYGAMES>>Save\\Other\\Docs.sav", "/My Games/Saves/Save/Other/Docs.sav", false},
        {"<<MYGAMES>>Written/Docs.sav", "/My Games/Saves/Written/Docs.sav", true},
        {"Fresh/Folder/Game.sav", "Fresh/Folder/Game.sav", false},
    };
    SetVar(3, 31);
    for (const Case& c : cases) {
        TestSupport::RemoveTree(documents + "/My Games");
        ::LastErrorText.clear();
        if (c.byWrite) {
            WriteSaveSlotInt(0, V(3), 31, c.name);
            EXPECT_TRUE(FlushPendingSaveWrites());
        } else {
            EXPECT_TRUE(SaveGameToSlot(0, c.name)) << c.name;
        }
        EXPECT_EQ(::LastErrorText, "") << c.name;
        const bool mine = c.name.starts_with("<<MYGAMES>>");
        EXPECT_TRUE(mine ? TestSupport::PathExists(documents + c.file) : Exists(c.file)) << c.name;
        SaveManager.Clear();
        EXPECT_EQ(ReadSaveSlotInt(0, V(3), c.name), 31) << c.name;
    }
    // A path outside both folders is written where it stands, with no folders made for it.
    const std::string outside = documents + "/Outside/Deep/x.sav";
    std::string key = outside;
    std::transform(key.begin(), key.end(), key.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    SaveManager.cache[key];
    EXPECT_FALSE(WriteSaveFile(0, outside));
    EXPECT_FALSE(TestSupport::PathExists(documents + "/Outside"));
    Platform::Install(kept);
    TestSupport::RemoveTree(documents);
}

}  // namespace
