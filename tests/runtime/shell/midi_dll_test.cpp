// The MIDI library binding against a stand-in library that logs its calls (built beside the
// test program under the library's name), and every wrapper without it.
#include "runtime/shell/midi_dll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/services.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/shell_test_fixture.h"
#include "support/temp_folder.h"

namespace {

// The native loader, with the paths and names asked of it recorded.
class RecordingLibraries final : public Platform::DynamicLibraryService {
public:
    // Wraps the installed native loader and forwards every call to it, so the reference must stay
    // valid for this object's whole life.
    explicit RecordingLibraries(Platform::DynamicLibraryService& native) : native_(native) {}
    // The path is recorded before forwarding, so a failed load is still listed; the test without
    // the library depends on this to see exactly one attempt.
    Library Load(std::string_view path) override {
        loads.emplace_back(path);
        return native_.Load(path);
    }
    // Every name asked for is appended in call order, which lets the first test compare the
    // binding's whole resolution sequence as one vector.
    void* Symbol(Library library, const char* name) override {
        names.emplace_back(name);
        return native_.Symbol(library, name);
    }
    // Unloads are passed through without being recorded, since no test checks them.
    void Unload(Library library) override { native_.Unload(library); }

    std::vector<std::string> loads;
    std::vector<std::string> names;

private:
    // The services' own loader, taken from the copy saved in SetUp and restored in TearDown.
    Platform::DynamicLibraryService& native_;
};

// Each test gets a fresh folder under the shell fixture's root and a loader that records what the
// MIDI binding asks of it.
class MidiDllTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The installed services are copied so the recording loader can wrap their loader and
        // TearDown can put the original set back.
        saved_ = Platform::Installed();
        recording_ = std::make_unique<RecordingLibraries>(*saved_.libraries);
        Platform::Services services = saved_;
        services.libraries = recording_.get();
        Platform::Install(services);
        // The binding is a process-wide singleton, so its entry points are cleared here; otherwise
        // a library loaded by an earlier test would make later loads succeed without any attempt.
        MidiDll::Instance().Install(nullptr);
        folder_ = root_ + "/player/";
        ASSERT_TRUE(Platform::Files().CreateDirectory(folder_));
    }
    void TearDown() override {
        // Clearing the singleton before restoring the services leaves it holding no entry points
        // when the recording loader is destroyed.
        MidiDll::Instance().Install(nullptr);
        Platform::Install(saved_);
        ShellTest::TearDown();
    }
    // Copies the logging library built beside the test program into the test folder; an empty read
    // fails the test rather than testing a missing file.
    void PutStandIn() {
        const std::string image = TestSupport::ReadWholeFile(GetExeFolder() + kMidiLibraryName);
        ASSERT_FALSE(image.empty()) << "the stand-in is built beside the test program";
        ASSERT_TRUE(TestSupport::WriteWholeFile(folder_ + kMidiLibraryName, image));
    }
    // A missing log yields no lines; text after the last newline is not returned, so only complete
    // lines count.
    std::vector<std::string> LoggedCalls() {
        std::vector<std::string> lines;
        const std::string log = Read("GuruGuruSMF4.log");
        if (log == "<missing>") return lines;
        size_t start = 0;
        for (size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start))
            lines.push_back(log.substr(start, end - start));
        return lines;
    }

    Platform::Services saved_;
    std::unique_ptr<RecordingLibraries> recording_;
    std::string folder_;
};

// Reads a host-order 32-bit field at a byte offset; memcpy avoids an unaligned read from the byte
// buffer.
int32_t IntAt(const unsigned char* record, int offset) {
    int32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// Both LoadFrom calls and the plain Load return 0 while the recorder shows one load, so later
// calls reuse the library that is already open.
TEST_F(MidiDllTest, LoadsOnceByFullPathResolvesByNameAndPassesEachCall) {
    PutStandIn();
    MidiDll& midi = MidiDll::Instance();
    ASSERT_EQ(midi.LoadFrom(folder_), 0);
    EXPECT_EQ(midi.LoadFrom(folder_), 0);
    EXPECT_EQ(midi.Load(), 0);
    EXPECT_EQ(recording_->loads, std::vector<std::string>{folder_ + "GuruGuruSMF4.dll"}) << "loaded once";
    const std::vector<std::string> order = {"GGS4OpenDevice",
                                            "GGS4CloseDevice",
                                            "GGS4AddDlsW",
                                            "GGS4AddDlsA",
                                            "GGS4Play",
                                            "GGS4Stop",
                                            "GGS4Pause",
                                            "GGS4Restart",
                                            "GGS4SetMasterTempo",
                                            "GGS4SetMasterVolume",
                                            "GGS4SetMasterPitch",
                                            "GGS4GetPlayerStatus",
                                            "GGS4AddListFromFileW",
                                            "GGS4AddListFromFileA",
                                            "GGS4AddListFromMemory",
                                            "GGS4DeleteListItem",
                                            "GGS4ClearList",
                                            "GGS4EnumList",
                                            "GGS4GetSmfInformation"};
    EXPECT_EQ(recording_->names, order);

    EXPECT_EQ(midi.OpenDevice(-1100), 0);
    // The log shows how arguments reach the library: the wrapper adds a leading 1 and a 0 before
    // the last value, and 30 arrives as 24 (and -30 as -24 in the next call).
    EXPECT_EQ(midi.Play(4, 1500, 30), 7);
    EXPECT_EQ(midi.Play(5, 0, -30), 7);
    midi.Stop();
    midi.Pause();
    midi.Restart();
    midi.SetMasterTempo(1.5f);
    midi.SetMasterVolume(-127);
    unsigned char status[20];
    // The 0xAA fill makes any byte the library writes visible; here the field at offset 8 must
    // come back as 4321.
    std::memset(status, 0xAA, sizeof status);
    midi.GetPlayerStatus(status);
    EXPECT_EQ(IntAt(status, 8), 4321);
    EXPECT_EQ(midi.AddListFromMemory("MThd", 4, 9), 3);
    midi.DeleteListItem(9);
    midi.ClearList();
    unsigned char info[36];
    EXPECT_EQ(midi.GetSmfInformation(info, 9), 11);
    EXPECT_EQ(IntAt(info, 4), 98765);
    const std::vector<std::string> expected = {"OpenDevice -1100 0",
                                               "Play 1 4 1500 0 24",
                                               "Play 1 5 0 0 -24",
                                               "Stop 0",
                                               "Pause",
                                               "Restart",
                                               "SetMasterTempo 1.500",
                                               "SetMasterVolume -127",
                                               "GetPlayerStatus 20",
                                               "AddListFromMemory 4 1 9 [MThd]",
                                               "DeleteListItem 9",
                                               "ClearList",
                                               "GetSmfInformation 36 9"};
    EXPECT_EQ(LoggedCalls(), expected);
}

// With no library file, LoadFrom returns 1 after one recorded attempt and no symbol lookups; every
// wrapper that returns a status returns 15.
TEST_F(MidiDllTest, WithoutTheLibraryEveryWrapperDoesNothingAndStatusesAreFifteen) {
    MidiDll& midi = MidiDll::Instance();
    EXPECT_EQ(midi.LoadFrom(folder_), 1);
    EXPECT_EQ(recording_->loads, std::vector<std::string>{folder_ + "GuruGuruSMF4.dll"});
    EXPECT_TRUE(recording_->names.empty());
    EXPECT_EQ(midi.OpenDevice(-1), 15);
    EXPECT_EQ(midi.Play(1, 0, 0), 15);
    EXPECT_EQ(midi.AddListFromMemory("MThd", 4, 1), 15);
    unsigned char status[20], info[36];
    std::memset(status, 0xAA, sizeof status);
    std::memset(info, 0xAA, sizeof info);
    EXPECT_EQ(midi.GetSmfInformation(info, 1), 15);
    midi.GetPlayerStatus(status);
    midi.Stop();
    midi.Pause();
    midi.Restart();
    midi.SetMasterTempo(1.0f);
    midi.SetMasterVolume(0);
    midi.DeleteListItem(1);
    midi.ClearList();
    // The fill pattern surviving proves the status and info buffers were never written.
    EXPECT_EQ(IntAt(status, 8), int32_t(0xAAAAAAAA));
    EXPECT_EQ(IntAt(info, 4), int32_t(0xAAAAAAAA));
    EXPECT_TRUE(LoggedCalls().empty());
    // A later try still looks for it.
    PutStandIn();
    // A failed load is not remembered: once the file exists, the next LoadFrom succeeds.
    EXPECT_EQ(midi.LoadFrom(folder_), 0);
}

// Load with no folder looks in the executable's folder, where the logging library is built, so the
// call reaches it and is logged.
TEST_F(MidiDllTest, TheGameLooksBesideItsExecutable) {
    MidiDll& midi = MidiDll::Instance();
    ASSERT_EQ(midi.Load(), 0);
    EXPECT_EQ(recording_->loads, std::vector<std::string>{GetExeFolder() + "GuruGuruSMF4.dll"});
    EXPECT_EQ(midi.Play(2, 0, 0), 7);
    EXPECT_EQ(LoggedCalls(), std::vector<std::string>{"Play 1 2 0 0 0"});
}

// An installed table with only the open-device entry: calls to entries that are absent return 15,
// and no library file is loaded.
TEST_F(MidiDllTest, AnEntryPointThePlayerLacksCountsAsMissing) {
    MidiEntryPoints partial;
    // The lambda uses the binding's calling convention so that it converts to the entry point's
    // pointer type.
    partial.openDevice = [](int32_t, int32_t) MIDI_API -> int32_t { return 0; };
    MidiDll& midi = MidiDll::Instance();
    midi.Install(&partial);
    EXPECT_EQ(midi.Load(), 0) << "installed counts as loaded";
    EXPECT_EQ(midi.OpenDevice(-1), 0);
    EXPECT_EQ(midi.Play(1, 0, 0), 15);
    EXPECT_EQ(midi.GetSmfInformation(nullptr, 1), 15);
    EXPECT_TRUE(recording_->loads.empty());
}

}  // namespace
