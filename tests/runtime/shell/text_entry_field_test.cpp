// The string operation's typed text inside the running game: the application object's
// text-entry hooks create the layer's key-input field, and characters the window receives
// land in the string variable.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_run_fixture.h"
#include "runtime/shell/text_entry_field.h"
#include "support/container_growth_limited.h"
#include "support/map_writer.h"
#include "support/temp_folder.h"

namespace TextEntryFieldTests {

class TextEntryFieldRunTest : public GameRunFixture {};

TEST_F(TextEntryFieldRunTest, ANameTypedIntoTheWindowLandsInTheStringVariable) {
    WriteGame();
    using namespace TestSupport;
    EventRecipe event;
    event.id = 0;
    event.name = "asker";
    PageRecipe& page = event.pages[0];
    page.startKind = 1;  // runs by itself while its self variable 0 is 0
    page.slotFlags[0] = 0x21;
    page.variables[0] = 1100000;
    CommandRecipe ask;
    ask.ints = {122, 3000000, 0x003, 20};  // typed text, at most 20 bytes
    CommandRecipe done;
    done.ints = {121, 1100000, 1, 0, 0};  // self variable 0 = 1
    page.commands = {ask, done, CommandRecipe{}};
    MapRecipe map;
    map.name = "field";
    map.events = {event};
    const DataBytes mapBytes = BuildMap(map);
    ASSERT_TRUE(WriteWholeFile("Data/MapData/field.mps", mapBytes.data(), mapBytes.size()));

    auto& window = static_cast<Platform::HeadlessWindow&>(Platform::Window());
    GameMainFrameLimit = 40;
    int frame = 0;
    int fieldSeen = 0;
    int imeAfterEntry = -1;
    std::string typed;
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (EventHost.textEntryCreate && SystemState.mainRunner.textInputHandle > 0) ++fieldSeen;
        if (frame == 10) {
            std::vector<Platform::ScriptedEvent> events;
            std::string error;
            ASSERT_TRUE(Platform::ParseEventScript("at 0 text Tarō\\名\n", events, error)) << error;
            for (const Platform::ScriptedEvent& e : events) window.Post(e.event);
        }
        if (frame == 14) {
            Platform::WindowEvent enter;
            enter.type = Platform::WindowEvent::Type::Char;
            enter.ch = U'\r';
            window.Post(enter);
        }
        if (frame == 20) {
            typed = VariableStore.ReadStringVariable(3000000, nullptr);
            imeAfterEntry = window.ImeEnabled();
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_GT(fieldSeen, 5) << "the field exists while the player types";
    EXPECT_EQ(typed, "Tarō\x01\x02\x01名");
    EXPECT_EQ(imeAfterEntry, 1) << "the entry allowed the input method, which stays allowed";
    EXPECT_EQ(EventHost.textEntryCreate, nullptr) << "the hooks go with the application object";
}

// A start text the memory cannot hold in its wide form makes no field: the entry fails as a
// field that cannot be made.
TEST(TextEntryFieldHooks, AStartTextWithoutMemoryMakesNoField) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    InstallTextEntryHooks(true);
    const std::string start(3000, 'a');
    const struct {
        size_t limit;
        bool made;
    } rows[] = {{2000, false}, {20000, true}};
    for (const auto& row : rows) {
        int32_t handle = -1;
        {
            TestSupport::ContainerGrowthLimited limited(row.limit);
            handle = EventHost.textEntryCreate(20, false, start);
        }
        EXPECT_EQ(handle >= 0, row.made) << row.limit;
        if (handle < 0) continue;
        EXPECT_EQ(EventHost.textEntryText(handle), std::string(20, 'a'));
        EventHost.textEntryDelete(handle);
    }
    InstallTextEntryHooks(false);
}

}  // namespace TextEntryFieldTests
