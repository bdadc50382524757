// Save sections whose stored counts ask for more memory than there is: the file is refused
// as it stands, never judged damaged (it would be moved aside), and nothing throws.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/data/save_bytes.h"
#include "runtime/data/save_stream.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "support/container_growth_limited.h"

namespace {

class SaveSectionMemoryTest : public EventTestSupport::EventHostTest {
protected:
    void TearDown() override {
        // SaveStream is one global stream used by every Save, Restore and Load below. Replacing it
        // with a fresh stream clears the read state and the refused and overrun counts that the
        // next test checks.
        SaveStream = Game_SaveStream();
        MapTilesNotSaved = false;
        EventTestSupport::EventHostTest::TearDown();
    }
    // Returns the bytes that the write callback puts into the save stream. It is static, so the
    // capture-free lambdas in the cases can call it without this.
    static std::vector<uint8_t> Written(const std::function<void()>& write) { return SaveBytes::Written(write); }
};

// Each case stores one list or text far larger than the memory allowed below, and reads it
// back into fresh objects once with that memory and once without a limit.
TEST_F(SaveSectionMemoryTest, ASectionThatCannotHaveItsMemoryRefusesTheFileAsItStands) {
    // 16 << 10 is 16384 bytes. This is the container growth allowed during the second read of each
    // case, and every stored list or text is sized well above it.
    constexpr size_t kLimit = 16 << 10;
    constexpr int kMany = 20000;  // 80,000 bytes as int32 values
    // One section per case. write produces its bytes, and read restores them into fresh objects
    // and reports whether it succeeded. version goes to BeginRead and stays the current write
    // version unless a case marks the bytes as an older save.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> write;
        std::function<bool()> read;
        int16_t version = Game_SaveStream::kWriteVersion;
    };
    // Builds a write step for a map state numbered 4 that change alters, saved with or without
    // tiles. The inner lambda copies change and tiles, so it stays valid after mapWith returns.
    const auto mapWith = [](const std::function<void(Game_MapState&)>& change, bool tiles) {
        return [change, tiles] {
            Game_MapState m;
            m.mapNumber = 4;
            change(m);
            return Written([&] { m.Save(tiles); });
        };
    };
    // Every map case reads back the same way: into a default Game_MapState through Restore(false).
    const auto mapRead = [] {
        Game_MapState back;
        return back.Restore(false);
    };
    // A map section as a save of an older version stores it: no tiles, that version's
    // number of autotile names, the chip flags given.
    const auto oldMap = [](int32_t names, int32_t flags) {
        // Writes the raw fields in order, so a case can give counts that the current save would
        // never produce.
        return [names, flags] {
            return Written([&] {
                for (const int32_t v : {4, 0, 0, 0, 0, -1}) SaveStream.WriteInt32(v);
                // The loop runs names + 1 times (0 through names). So oldMap(15, ...) writes 16
                // empty names and oldMap(7, 0) writes 8.
                for (int32_t i = 0; i <= names; ++i) SaveStream.WriteString("");
                // The flag count goes ahead of the flags. A reader meets the count before any flag
                // and sizes its list from it.
                SaveStream.WriteInt32(flags);
                for (int32_t i = 0; i < flags; ++i) SaveStream.WriteInt32(1);
                for (int i = 0; i < 1 + 11 + 1; ++i) SaveStream.WriteInt32(0);  // events, zoom, reserved list
            });
        };
    };
    // As many flags as the memory holds, but not with the 16 that older saves lack.
    const int32_t flagsThatFit = int32_t(kLimit / sizeof(int32_t)) - 4;
    const std::vector<Case> cases = {
        {"map tiles stored",
         mapWith(
             [](Game_MapState& m) {
                 // 80 x 80 tiles in 3 layers is 19200 cells, each 5.
                 m.mapData.info.width = m.mapData.info.height = 80;
                 m.mapData.layers.assign(80 * 80 * 3, 5);
             },
             true),
         mapRead},
        {"map tiles not stored, as large as the stored size",
         mapWith(
             [](Game_MapState& m) {
                 // Only the size is set, and the layers are not stored. The test still expects a
                 // refusal under the limit, so restoring this 80 x 80 header alone asks for more
                 // than 16384 bytes.
                 m.mapData.info.width = 80;
                 m.mapData.info.height = 80;
             },
             false),
         mapRead},
        {"map chip flags", mapWith([&](Game_MapState& m) { m.chipFlags.assign(kMany, 1); }, false), mapRead},
        {"map events", mapWith([](Game_MapState& m) { m.events.resize(200); }, false), mapRead},
        {"map reserved list", mapWith([&](Game_MapState& m) { m.reservedList.assign(kMany, 2); }, false), mapRead},
        {"map chip flags of a save before the 31 autotiles", oldMap(15, flagsThatFit), mapRead, 137},
        {"map tile set of a save before the stored tile sets", oldMap(7, 0),
         [] {
             // The large list sits on the read side here: tile set 1 of the object being restored
             // holds 20000 flags. Restoring this older save, which stores no tile set, is expected
             // to fail under the limit.
             Game_MapState back;
             back.mapData.info.tileSet = 1;
             back.tileSetList.sets.resize(2);
             back.tileSetList.sets[1].chipFlags.assign(kMany, 9);
             return back.Restore(false);
         },
         114},
        {"character reserved list",
         [&] {
             Game_Character c;
             c.reservedList.assign(kMany, 3);
             return Written([&] { c.SaveState(); });
         },
         [] {
             Game_Character back;
             return back.LoadState();
         }},
        {"character overlay names",
         [&] {
             Game_Character c;
             // 20000 empty strings: the memory asked for comes from the count of strings, not from
             // their text.
             c.overlayNames.assign(kMany, std::string());
             return Written([&] { c.SaveState(); });
         },
         [] {
             Game_Character back;
             return back.LoadState();
         }},
        {"player step history",
         [&] {
             Game_Player p;
             p.stepHistory.assign(kMany, 4);
             return Written([&] { p.SaveState(); });
         },
         [] {
             Game_Player back;
             return back.LoadState();
         }},
        {"player pixel history",
         [&] {
             Game_Player p;
             p.pixelHistoryX.assign(kMany, 5);
             p.pixelHistoryY.assign(kMany, 6);
             return Written([&] { p.SaveState(); });
         },
         [] {
             Game_Player back;
             return back.LoadState();
         }},
        {"system state list",
         [&] {
             Game_SystemState s;
             s.followerShadows.assign(kMany, 7);
             return Written([&] { s.Save(); });
         },
         [] {
             Game_SystemState back;
             return back.Load();
         }},
        {"system state text",
         [&] {
             Game_SystemState s;
             // One string of 20000 characters: here the text length outgrows the limit, not a list
             // count.
             s.savedPartyGraphics = {std::string(kMany, 'x')};
             return Written([&] { s.Save(); });
         },
         [] {
             Game_SystemState back;
             return back.Load();
         }},
        {"picture filter",
         [&] {
             Game_Picture p;
             p.number = 1;
             p.isShape = true;
             p.fileName = "<SQUARE>";
             // A single filter holding 20000 values, saved through a shape picture numbered 1.
             p.filters = {std::vector<int32_t>(kMany, 8)};
             return Written([&] { p.Save(); });
         },
         [] {
             Game_Picture back;
             return back.Load(false);
         }},
        {"picture filter count",
         [&] {
             Game_Picture p;
             p.number = 1;
             p.isShape = true;
             p.fileName = "<SQUARE>";
             // 20000 empty filters: the filter count alone is what outgrows the limit.
             p.filters.assign(kMany, std::vector<int32_t>());
             return Written([&] { p.Save(); });
         },
         [] {
             Game_Picture back;
             return back.Load(false);
         }},
        {"picture count",
         [&] {
             Game_PictureTable t;
             // 100 shape pictures numbered 1 to 100. The test expects the table's list of them
             // alone to be refused at 16 KiB.
             for (int n = 1; n <= 100; ++n) {
                 Game_Picture p;
                 p.number = n;
                 p.isShape = true;
                 p.fileName = "<SQUARE>";
                 t.pictures.push_back(p);
             }
             return Written([&] { t.Save(); });
         },
         [] {
             Game_PictureTable back;
             return back.Load(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.write();
        // First a read without a limit, which shows that the bytes are whole and that any later
        // failure comes from memory alone.
        SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), c.version, true);
        ASSERT_TRUE(c.read()) << "the section reads whole with the memory it needs";
        EXPECT_EQ(SaveStream.refused, 0);
        EXPECT_EQ(SaveStream.overrun, 0);
        {
            // The limit lasts only while this object lives. It ends before the checks below, so
            // they run without it.
            TestSupport::ContainerGrowthLimited limited(kLimit);
            // Starts reading the same bytes over again, from the beginning, for the limited read.
            SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), c.version, true);
            EXPECT_FALSE(c.read());
        }
        EXPECT_EQ(SaveStream.refused, 1) << "refused, so the file stays where it is";
        EXPECT_EQ(SaveStream.overrun, 1) << "the sections after it read nothing";
    }
}

}  // namespace
