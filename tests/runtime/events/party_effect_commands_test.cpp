/*
 * Tests the party, shake, scroll, character-effect, web-page and download event commands. Each
 * test builds one command line with Ln, runs it through the shared event fixture, then checks the
 * player, followers, map, system state or reported errors. SetUp saves the tile and screen globals
 * and TearDown writes them back, so any test may change them. RecordingHttp replaces the platform
 * HTTP service in the download test: it records every request and can hold a transfer open until
 * it is cancelled, which keeps the downloader busy.
 */
#include "runtime/events/party_effect_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_commands_fixture.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/game_downloader.h"
#include "support/documents_folder_info.h"

namespace {

// An HTTP client that records each request; it answers "hello" at once, or holds the
// transfer until it is cancelled.
class RecordingHttp final : public Platform::HttpService {
public:
    // When set, each transfer blocks after sending its headers until Cancel runs, then returns
    // Stopped; this keeps the downloader busy so a second download can be refused.
    bool hold = false;
    // Appended under mutex on the transfer's thread; the test reads it only once the download has
    // finished or been aborted.
    std::vector<Platform::HttpRequest> requests;

    std::unique_ptr<Platform::HttpTransfer> NewTransfer() override {
        struct Transfer final : Platform::HttpTransfer {
            explicit Transfer(RecordingHttp& h) : http(h) {}
            // Records the request and reports status 200 with a length header of 5. Then it either
            // waits for Cancel or hands over the five body bytes, returning Done only if the
            // receiver accepts them.
            Platform::HttpResult Run(const Platform::HttpRequest& r, Platform::HttpReceiver& receiver) override {
                std::unique_lock<std::mutex> lock(http.mutex);
                http.requests.push_back(r);
                const std::string length = "5";
                receiver.Headers(200, &length);
                if (http.hold) {
                    // The predicate guards against spurious wakeups, and cancelled is read under
                    // the same mutex that Cancel sets it under.
                    http.wake.wait(lock, [this] { return cancelled; });
                    return Platform::HttpResult::Stopped;
                }
                return receiver.Body(reinterpret_cast<const uint8_t*>("hello"), 5) ? Platform::HttpResult::Done
                                                                                   : Platform::HttpResult::Stopped;
            }
            // Takes the shared mutex, so the flag cannot change between the waiter's check and its
            // sleep.
            void Cancel() override {
                std::lock_guard<std::mutex> lock(http.mutex);
                cancelled = true;
                http.wake.notify_all();
            }
            // Refers back to the service that made it, so the service must outlive every transfer
            // it hands out.
            RecordingHttp& http;
            bool cancelled = false;
        };
        return std::make_unique<Transfer>(*this);
    }
    // One mutex and condition variable shared by all transfers from this service, guarding both
    // requests and each cancelled flag.
    std::mutex mutex;
    std::condition_variable wake;
};

using EventCommandSupport::Ln;
using EventCommandSupport::V;

constexpr int32_t kStringVar1 = 3000001;  // string variable 1

using Party = std::array<std::string, 6>;

// Fixture for the party and effect commands; Run, SetParty and Members read and write the six
// party slots through the player's and followers' graphic names.
class PartyEffectCommandTest : public EventCommandSupport::EventCommandTest {
protected:
    void SetUp() override {
        EventCommandTest::SetUp();
        // Registers the handlers under test before any line runs.
        InstallPartyEffectCommands();
        // SetParty and Members index followers 0 to 4, so they need exactly five followers.
        ASSERT_EQ(player.followers.size(), 5u);
        // TearDown restores these four globals in the same order; ShakeScrollAndLock and the
        // scroll-to-player case overwrite them.
        kept = {TileSize, ScreenWidth, ScreenHeight, ScreenScale};
    }
    void TearDown() override {
        TileSize = kept[0];
        ScreenWidth = kept[1];
        ScreenHeight = kept[2];
        ScreenScale = kept[3];
        EventCommandTest::TearDown();
    }
    // Runs one line for a frame; unless the line makes the runner wait, it is done then.
    void Run(Game_EventCommand line, bool waits = false) {
        // A fresh runner for each line, so no wait flag from the previous line carries over.
        runner = Game_CommandRunner();
        Begin(runner, {std::move(line)});
        Frame(runner);
        EXPECT_EQ(runner.IsRunning(), waits);
    }
    // Slot 0 is the player's graphic and slots 1 to 5 are the followers' graphics, in order.
    void SetParty(const Party& names) {
        player.graphicName = names[0];
        for (size_t i = 0; i < 5; ++i) player.followers[i].graphicName = names[i + 1];
    }
    Party Members() const {
        Party names{player.graphicName};
        for (size_t i = 0; i < 5; ++i) names[i + 1] = player.followers[i].graphicName;
        return names;
    }
    Game_CommandRunner runner;
    std::array<int32_t, 4> kept{};
};

TEST_F(PartyEffectCommandTest, PartyEditsWorkOnTheGraphicNames) {
    // The operation is intArgs[1] and the member number intArgs[2]. 0 empties that slot. 1 inserts
    // and shifts later members down, dropping the sixth: inserting N at 1 into A,B,-,-,-,F gives
    // N,A,B,-,-,- and F is lost. 2 replaces, and 3 empties every slot holding the name. 4 is a
    // party-wide switch whose kind is in bits 4 and up: kind 0 closes gaps and kind 1 empties all.
    struct Case {
        const char* name;
        Party before;
        Game_EventCommand line;
        Party after;
    } const cases[] = {
        {"remove 2", {"A", "B", "C", "", "", ""}, Ln({270, 0, 2}), {"A", "", "C", "", "", ""}},
        {"insert at 1", {"A", "B", "", "", "", "F"}, Ln({270, 1, 1}, 0, {"N"}), {"N", "A", "B", "", "", ""}},
        {"insert at 6", {"A", "B", "C", "D", "E", "F"}, Ln({270, 1, 6}, 0, {"N"}), {"A", "B", "C", "D", "E", "N"}},
        {"replace 3", {"A", "B", "C", "", "", ""}, Ln({270, 2, 3}, 0, {"N"}), {"A", "B", "N", "", "", ""}},
        {"remove by name", {"A", "B", "A", "", "A", ""}, Ln({270, 3}, 0, {"A"}), {"", "B", "", "", "", ""}},
        {"close the gaps", {"A", "", "B", "", "", "C"}, Ln({270, 4 | 0 << 4}), {"A", "B", "C", "", "", ""}},
        {"gaps, none filled", {"", "", "", "", "", ""}, Ln({270, 4 | 0 << 4}), {"", "", "", "", "", ""}},
        {"all empty", {"A", "B", "C", "D", "E", "F"}, Ln({270, 4 | 1 << 4}), {"", "", "", "", "", ""}},
        {"operation 5 does nothing", {"A", "B", "", "", "", ""}, Ln({270, 5, 1}, 0, {"N"}), {"A", "B", "", "", "", ""}},
    };
    // Each case sets its own party first, so no earlier case's result leaks into the next.
    for (const Case& c : cases) {
        SetParty(c.before);
        Run(c.line);
        EXPECT_EQ(Members(), c.after) << c.name;
    }
    // Every member number here lies within 1 to 6, so no case reports anything.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PartyEffectCommandTest, MemberNumbersOutsideTheTableAreReportedAndShadowsStillFollow) {
    systemState.playerShadow = 0x102;  // a byte list keeps the low byte
    for (auto& follower : player.followers) follower.loadedShadow = 7;
    SetParty({"A", "B", "", "", "", ""});
    SetVar(1, 7);
    // Member 0 and member 7 (read from variable 1) both fall outside 1 to 6. Each line reports one
    // error and leaves the names as they were. Even so, the followers take the player's shadow (2,
    // the low byte of 0x102) and their loaded shadow drops to -1.
    Run(Ln({270, 2, 0}, 0, {"N"}));
    Run(Ln({270, 1, V(1)}, 0, {"N"}));
    // One error per line, in run order; the title carries the bad number and the message carries
    // the bound it broke.
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0].title, "キャラ操作エラー：「0」人目以下の値が指定されました");
    EXPECT_EQ(Errors()[0].message, "この指定は「1」人目以上でなければなりません");
    EXPECT_EQ(Errors()[1].title, "キャラ操作エラー：「7」人目以上の値が指定されました");
    EXPECT_EQ(Errors()[1].message, "この指定は「6」人目以下でなければなりません");
    EXPECT_EQ(Members(), (Party{"A", "B", "", "", "", ""}));
    for (const auto& follower : player.followers) {
        EXPECT_EQ(follower.pageOptions.at(0), 2);
        EXPECT_EQ(follower.loadedShadow, -1);
    }
}

TEST_F(PartyEffectCommandTest, NamesFromStringVariablesFoldTheirBackslashes) {
    // The stored text has a run of bytes and backslashes between the two parts, and the name built
    // from it keeps a single backslash there.
    store->WriteStringVariable(kStringVar1, nullptr, std::string("Chara\x01\x02\x01\\\\\\dir/hero.png"));
    // Flag 0x100 takes the name from the string variable whose code is intArgs[3]; operation 2 on
    // member 1 replaces the player's graphic.
    Run(Ln({270, 2 | 0x100, 1, kStringVar1}));
    EXPECT_EQ(player.graphicName, "Chara\\dir/hero.png");
    // A variable that holds the string variable's code.
    SetVar(2, kStringVar1);
    store->WriteStringVariable(kStringVar1, nullptr, "B.png");
    // Here intArgs[3] is a variable reference, so its value (the string variable's code) picks the
    // text; member 2 is the first follower.
    Run(Ln({270, 2 | 0x100, 2, V(2)}));
    EXPECT_EQ(player.followers[0].graphicName, "B.png");
}

TEST_F(PartyEffectCommandTest, PartyWideSwitchesStoreAndRestore) {
    SetParty({"A", "B", "C", "", "", ""});
    // Kind 7 copies all six names into savedPartyGraphics, and kind 8 writes them back over
    // whatever the party holds.
    Run(Ln({270, 4 | 7 << 4}));
    EXPECT_EQ(systemState.savedPartyGraphics, (std::vector<std::string>{"A", "B", "C", "", "", ""}));
    SetParty({"", "", "", "", "", "Z"});
    Run(Ln({270, 4 | 8 << 4}));
    EXPECT_EQ(Members(), (Party{"A", "B", "C", "", "", ""}));
    // A saved list shorter than six restores its own entries and empties the remaining slots.
    systemState.savedPartyGraphics = {"Q"};
    Run(Ln({270, 4 | 8 << 4}));
    EXPECT_EQ(Members(), (Party{"Q", "", "", "", "", ""}));
    // Kind 5 sets every character's opacity to 0 and kind 6 sets it back to 255.
    Run(Ln({270, 4 | 5 << 4}));
    EXPECT_EQ(player.opacity, 0);
    EXPECT_EQ(player.followers[4].opacity, 0);
    Run(Ln({270, 4 | 6 << 4}));
    EXPECT_EQ(player.followers[2].opacity, 255);
    player.formationDirection = 6;
    // Kind 3 turns formation mode on and resets its direction (6 here) to 0; kind 4 turns it off.
    Run(Ln({270, 4 | 3 << 4}));
    EXPECT_TRUE(player.formationMode);
    EXPECT_EQ(player.formationDirection, 0);
    Run(Ln({270, 4 | 4 << 4}));
    EXPECT_FALSE(player.formationMode);
    // Kind 10 clears the following flag and kind 9 sets it.
    Run(Ln({270, 4 | 10 << 4}));
    EXPECT_EQ(systemState.followingFlag, 0);
    Run(Ln({270, 4 | 9 << 4}));
    EXPECT_EQ(systemState.followingFlag, 1);
}

TEST_F(PartyEffectCommandTest, ShakeScrollAndLock) {
    SetVar(1, 30);
    // For command 280, bits 0-3 give amplitude 5 and bits 4-7 give speed 3, stored squared as 25
    // and 9. Bits 8-11 select axis 1, which is x here. The duration of 30 read from variable 1
    // becomes 31 frames left.
    Run(Ln({280, 5 | 3 << 4 | 1 << 8, V(1)}));
    EXPECT_EQ(map.shakeX.squaredAmplitude, 25);
    EXPECT_EQ(map.shakeX.squaredSpeed, 9);
    EXPECT_EQ(map.shakeX.framesLeft, 31);
    EXPECT_EQ(map.shakeY.framesLeft, 0) << "the other axis keeps its own";
    Run(Ln({280, 0x300, 5}));
    EXPECT_EQ(map.shakeX.framesLeft, 31) << "axis 3 does nothing";
    // A value of 2 in bits 8-11 brings x's frames left down to 0.
    Run(Ln({280, 0x200, 5}));
    EXPECT_EQ(map.shakeX.framesLeft, 0);

    TileSize = 32;
    // With 32-pixel tiles, a scroll of (1, -2) tiles gives x a rest of 1 × 32 × 4 = 128 quarter
    // pixels and y a rest of 2 × 32 × 4 = 256. The sign picks the direction codes 6 and 8.
    Run(Ln({281, 0, 1, -2}));
    EXPECT_EQ(map.scrollDirX, 6);
    EXPECT_EQ(map.scrollRestX, 128) << "one tile in quarter pixels";
    EXPECT_EQ(map.scrollDirY, 8);
    EXPECT_EQ(map.scrollRestY, 256);
    EXPECT_FALSE(runner.scrollWait);
    // Flag 0x200 makes the runner wait for the scroll, so Run expects it still running; flag 0x100
    // counts in pixels, so 3 becomes 12 quarter pixels.
    Run(Ln({281, 0x200 | 0x100, 3, 0}), true);
    EXPECT_EQ(map.scrollRestX, 12) << "pixels";
    EXPECT_TRUE(runner.scrollWait);
    SetVar(3, INT32_MAX);
    // INT32_MAX tiles overflows the quarter-pixel product; the rest is clamped rather than
    // wrapped.
    Run(Ln({281, 0, V(3), 0}));
    EXPECT_EQ(map.scrollRestX, INT32_MAX) << "saturated, not wrapped";

    // Back to the player on a 20 x 15 map that does not loop: to the origin.
    map.mapData.info.width = 20;
    map.mapData.info.height = 15;
    ScreenWidth = 640;
    ScreenHeight = 480;
    ScreenScale = 1;
    player.gridX = player.gridY = 4;
    map.displayX = 500;
    map.displayY = 0;
    // Mode 1 scrolls back to the player. The target view clamps to the map origin, so from
    // displayX 500 it scrolls 500 in direction 4 and not at all in y.
    Run(Ln({281, 1}));
    EXPECT_EQ(map.scrollDirX, 4);
    EXPECT_EQ(map.scrollRestX, 500);
    EXPECT_EQ(map.scrollRestY, 0);

    Run(Ln({281, 2}));
    // Mode 2 sets the scroll lock and mode 3 clears it.
    EXPECT_EQ(systemState.scrollLock, 1);
    Run(Ln({281, 3}));
    EXPECT_EQ(systemState.scrollLock, 0);
}

TEST_F(PartyEffectCommandTest, CharacterEffectsClampTheirColours) {
    SetVar(1, 150);
    SetVar(2, -150);
    Run(Ln({290, 1 | 0 << 4, 20, -2, 0, V(1), V(2), 5}));
    // Each channel is clamped before packing as red × 65536 + green × 256 + blue.
    EXPECT_EQ(player.flashColour, 200 * 65536 + 0 * 256 + 105);
    EXPECT_EQ(player.flashDuration, 20);
    Run(Ln({290, 1 | 1 << 4, INT32_MAX, -2, 0, 3, 4, 2}));
    // The last argument, 2, is the shake count; a half period of INT32_MAX must not push the
    // counter negative.
    EXPECT_EQ(player.shakeCount, 2);
    EXPECT_GT(player.shakeCounter, 0) << "a huge half period does not wrap the counter";
    player.UpdateEffects();
    Run(Ln({290, 1 | 8 << 4, 0, -2, 0, 7}));
    EXPECT_EQ(player.forcedWalkAnimation, 1);
    // Target -3 is the first follower, and effect 6 sets its altitude.
    Run(Ln({290, 1 | 6 << 4, 0, -3, 0, 12}));
    EXPECT_EQ(player.followers[0].altitude, 12);
    // A positive target is a map event id; effect 5 sets that event's cell override.
    Run(Ln({290, 1 | 5 << 4, 0, 53, 0, 3}));
    EXPECT_EQ(MapEvent(53).cellOverride, 3);
    Run(Ln({290, 1 | 5 << 4, 0, 99, 0, 3}));  // no such character: nothing
}

// An event whose list started on another map reads the self variables of that map in the
// texts of these commands, as its other commands do.
TEST_F(PartyEffectCommandTest, TextsReadSelfVariablesOfTheMapTheListStartedOn) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    // Self variables are read from map 7's store instead of the current map's.
    store->selfMapOverride = 7;
    store->WriteIntVariable(1000530, 11, nullptr);  // event 53, slot 0, on map 7
    store->WriteIntVariable(1000530, 22, nullptr);  // the same on the current map
    // Runs the line as event 53's, with the list recorded as started on map 7.
    const auto runOn = [&](Game_EventCommand line) {
        runner = Game_CommandRunner();
        Begin(runner, {std::move(line)}, 53);
        runner.startMapNumber = 7;
        Frame(runner);
    };
    // Effect 50 sets the graphic from the expanded text; \self[0] yields 11 from map 7, not 22.
    runOn(Ln({290, 1 | 50 << 4, 0, -2}, 0, {"hero\\self[0].png"}));
    EXPECT_EQ(player.graphicName, "hero11.png");
    // Command 260 refuses this non-web address; the error message holds the expanded text, which
    // shows it also read map 7's value.
    runOn(Ln({260, 0, -4}, 0, {"ftp://h/\\self[0]"}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].message, "ftp://h/11");
}

// A graphic or overlay named with the documents-folder marker is held as the full path the
// marker stands for, the one the graphic cache then takes.
TEST_F(PartyEffectCommandTest, DocumentsFolderNamesBecomeFullPaths) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    TestSupport::FixedDocumentsInfo info;
    info.folder = "/home/p/Documents";
    // Swaps in a system-info service that reports a fixed documents folder and keeps the other
    // installed services.
    Platform::Services services = Platform::Installed();
    services.systemInfo = &info;
    Platform::Install(services);
    // The first string setting gives the game's folder name under My Games; it is saved here and
    // restored at the end.
    const std::vector<std::string> keptSettings = EventHost.Basic().stringSettings;
    EventHost.Basic().stringSettings = {"Pic Game"};
    const std::string base = "/home/p/Documents\\My Games\\Pic Game\\";
    Run(Ln({290, 1 | 50 << 4, 0, -2}, 0, {"<<MYGAMES>>chars/hero.png"}));
    EXPECT_EQ(player.graphicName, base + "chars/hero.png");
    // Effect 51 with slot 2 fills the second overlay entry and leaves the first empty.
    Run(Ln({290, 1 | 51 << 4, 0, -2, 0, 2}, 0, {"<<MYGAMES>>over.png"}));
    EXPECT_EQ(player.overlayNames, (std::vector<std::string>{"", base + "over.png"}));
    Run(Ln({290, 1 | 50 << 4, 0, -2}, 0, {"hero.png"}));
    EXPECT_EQ(player.graphicName, "hero.png") << "other names stay as given";
    EventHost.Basic().stringSettings = keptSettings;
}

TEST_F(PartyEffectCommandTest, MaskRangesPickCharactersAndTheTileSwitch) {
    // Kind 3 effect 7 masks every character from the first target to the second; -2 to -2 covers
    // only the player.
    Run(Ln({290, 3 | 7 << 4, 0, -2, -2}));
    EXPECT_TRUE(player.screenMasked);
    for (const auto& follower : player.followers) EXPECT_FALSE(follower.screenMasked);
    EXPECT_FALSE(MapEvent(0).screenMasked);
    // The range from 60 down to -7 covers every follower and map events 0 and 53.
    Run(Ln({290, 3 | 7 << 4, 0, 60, -7}));
    for (const auto& follower : player.followers) EXPECT_TRUE(follower.screenMasked);
    EXPECT_TRUE(MapEvent(0).screenMasked);
    EXPECT_TRUE(MapEvent(53).screenMasked);
    // -1 names the running map event; with none running, nothing changes.
    Run(Ln({290, 3 | 8 << 4, 0, -1, -1}));
    EXPECT_TRUE(MapEvent(53).screenMasked) << "no running map event";
    runner = Game_CommandRunner();
    // Started as event 53, the same line unmasks event 53 and leaves event 0 masked.
    Begin(runner, {Ln({290, 3 | 8 << 4, 0, -1, -1})}, 53);
    Frame(runner);
    EXPECT_FALSE(MapEvent(53).screenMasked);
    EXPECT_TRUE(MapEvent(0).screenMasked);
    // Effect 9 sets the map effect flag and effect 10 clears it.
    Run(Ln({290, 3 | 9 << 4}));
    EXPECT_EQ(systemState.mapEffect, 1);
    Run(Ln({290, 3 | 10 << 4}));
    EXPECT_EQ(systemState.mapEffect, 0);
}

TEST_F(PartyEffectCommandTest, ScreenFiltersAndPictureRanges) {
    Run(Ln({290, 2 | 11 << 4, 30, 0, 0, 1, 2, 3}));
    Run(Ln({290, 2 | 14 << 4, 30, 0, 0, 1, 2, 3}));  // not a filter kind
    // Pictures 5 down to 3 are 3 to 5: the watch traces each of them once.
    DebugWindowOpen = 1;
    PictureWatchList = {2, 3, 4, 5, 6};
    // The range from picture 5 down to 3 is taken in ascending order; pictures 2 and 6 are watched
    // but lie outside it.
    Run(Ln({290, 0 | 3 << 4, 10, 5, 3}));
    for (const char* n : {"3", "4", "5"})
        EXPECT_NE(DebugText.find(std::string("=> ") + n + " <Effect>"), std::string::npos) << DebugText;
    for (const char* n : {"2", "6"}) EXPECT_EQ(DebugText.find(std::string("=> ") + n + " <"), std::string::npos);
}

TEST_F(PartyEffectCommandTest, WebPagesOpenOnlyForWebAddresses) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    // An address that is not http or https is refused, the address is shown as the message, and
    // the shell opens nothing.
    Run(Ln({260, 0, -4}, 0, {"file:///etc/passwd"}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title,
              "【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。");
    EXPECT_EQ(Errors()[0].message, "file:///etc/passwd");
    EXPECT_TRUE(platform.shell.Opened().empty());
    // A web address is opened exactly as written.
    Run(Ln({260, 0, -4}, 0, {"https://example.com/page"}));
    // Query encoding needs the fourth argument; without "?" the address stays as it is.
    Run(Ln({260, 0, -4, 4}, 0, {"http://example.com/a?b c&d"}));
    Run(Ln({260, 0, -4, 4}, 0, {"http://example.com/plain"}));
    EXPECT_EQ(platform.shell.Opened(),
              (std::vector<std::string>{"https://example.com/page", "http://example.com/a?b+c&d",
                                        "http://example.com/plain"}));
    // Only the first, refused address raised an error.
    EXPECT_EQ(Errors().size(), 1u);
}

// The download form: codes expanded, the query and body encoded as asked, the runner waits
// until the frame's poll ends the download, and the text lands in the string variable.
TEST_F(PartyEffectCommandTest, DownloadsStartWithTheirEncodingsAndTheRunnerWaits) {
    RecordingHttp http;
    // The installed services are saved so the end of the test can put them back.
    const Platform::Services saved = Platform::Installed();
    Platform::Services services = saved;
    services.http = &http;
    Platform::Install(services);
    // The download writes into this string variable, so its old text is kept and restored at the
    // end.
    const std::string before = VariableStore.ReadStringVariable(kStringVar1, nullptr);
    // Polls the downloader until it is idle, for at most 20000 rounds with a 1 ms sleep between
    // them; returns whether it finished.
    const auto finish = [] {
        for (int i = 0; i < 20000 && Downloader.Busy(); ++i) {
            Downloader.Poll();
            if (Downloader.Busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !Downloader.Busy();
    };

    // Memory (bit 0) and wait (bit 1); query encoded (4), a body (16) URL-encoded (64).
    runner = Game_CommandRunner();
    Begin(runner, {Ln({260, 3, kStringVar1, 4 | 16 | 64}, 0, {"http://127.0.0.1/x/data.txt?a b", "", "k=v w"})});
    Frame(runner);
    // The first frame starts the download and sets the wait flag.
    EXPECT_EQ(runner.downloadWait, 1);
    Frame(runner);
    EXPECT_TRUE(runner.IsRunning()) << "waits for the download";
    // Polling ends the download and clears downloadWait; only after that does the next frame let
    // the runner finish.
    ASSERT_TRUE(finish());
    EXPECT_EQ(runner.downloadWait, 0);
    Frame(runner);
    EXPECT_FALSE(runner.IsRunning());
    ASSERT_EQ(http.requests.size(), 1u);
    // The space in the query becomes a plus sign, and the body k=v w becomes k=v+w and makes the
    // request a POST.
    EXPECT_EQ(http.requests[0].url, "http://127.0.0.1/x/data.txt?a+b");
    EXPECT_EQ(http.requests[0].verb, "POST");
    EXPECT_EQ(http.requests[0].body, "k=v+w");
    EXPECT_EQ(VariableStore.ReadStringVariable(kStringVar1, nullptr), "hello");

    // A destination outside the game folder starts nothing.
    Run(Ln({260, 0, kStringVar1}, 0, {"http://127.0.0.1/x/data.txt", "../out.txt"}));
    EXPECT_EQ(http.requests.size(), 1u);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(Errors()[0].message, "../out.txt");
    // It is checked as written, the "My Games" marker and all.
    Run(Ln({260, 0, kStringVar1}, 0, {"http://127.0.0.1/x/data.txt", "<<MYGAMES>>..x"}));
    EXPECT_EQ(http.requests.size(), 1u);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[1].message, "<<MYGAMES>>..x");
    // This one passes the command's check (the downloader then applies its own).
    Run(Ln({260, 1, kStringVar1}, 0, {"http://127.0.0.1/x/data.txt", "<<MYGAMES>>/x"}));
    ASSERT_TRUE(finish());
    EXPECT_EQ(Errors().size(), 2u);
    // Clears the two expected errors so the next part counts from zero.
    Errors().clear();

    // While one runs, another is refused with the URL as written; the runner goes on.
    http.hold = true;
    // The held transfer keeps the downloader busy, so the next download is refused.
    Run(Ln({260, 1, kStringVar1}, 0, {"http://127.0.0.1/x/a.txt"}));
    Run(Ln({260, 1, kStringVar1}, 0, {"http://127.0.0.1/\\v[1]/b.txt"}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "前のインターネット接続が未終了です、以下のURLに接続できませんでした");
    // The refused URL is reported unexpanded, with an empty location.
    EXPECT_EQ(Errors()[0].message, "http://127.0.0.1/\\v[1]/b.txt");
    EXPECT_EQ(Errors()[0].location, "");
    // Abort cancels the held transfer and wakes its wait; finish drains it, and then progress, the
    // string variable and the services are restored.
    Downloader.Abort();
    finish();
    Downloader.progress = Game_Downloader().progress;
    VariableStore.WriteStringVariable(kStringVar1, nullptr, before);
    Platform::Install(saved);
}

}  // namespace
