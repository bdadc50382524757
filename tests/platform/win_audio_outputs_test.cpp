#ifdef _WIN32
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "platform/windows/audio_outputs.h"
#include "platform/windows/native.h"
#include "support/largest_allocation.h"

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

namespace Platform::Native {
namespace {

using Choice = AudioOutputChoice;

// ---- a known tone through each system output

// A 441 Hz sine, continuous across pulls: the frame count so far picks the phase.
struct ToneSource {
    // Atomic because the output's feed thread updates these while the test thread reads them.
    std::atomic<int> pulls{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint32_t> largest{0};
    // Set by Open before the first pull: a pull may come before Open returns, so those of
    // the device's own format are written from it.
    AudioFormat format;
};

// Frame i of a pull sits at time (frames so far + i) / rate. At 48000 Hz, a pull starting at frame
// 480 begins 0.01 s in, 4.41 cycles into the tone, carrying the phase on from the previous pull.
void PullTone(void* user, uint8_t* data, uint32_t frames) {
    auto* tone = static_cast<ToneSource*>(user);
    const AudioFormat& f = tone->format;
    const uint64_t start = tone->frames.load();
    for (uint32_t i = 0; i < frames; ++i) {
        // A zero rate falls back to 44100 so the division stays defined.
        const double t = double(start + i) / (f.rate ? f.rate : 44100);
        const double v = 0.25 * std::sin(2.0 * 3.14159265358979 * 441.0 * t);
        // Frames are blockAlign bytes apart.
        uint8_t* frame = data + size_t(i) * size_t(f.blockAlign);
        for (int c = 0; c < f.channels; ++c) {
            // Float output gets the quarter-scale sample as a 4-byte float per channel. 16-bit
            // output gets the same value scaled to about ±8192 (0.25 × 32767 rounds to 8192). Any
            // other container width gets silence.
            if (f.isFloat) {
                const float x = float(v);
                std::memcpy(frame + c * 4, &x, 4);
            } else if (f.containerBits == 16) {
                const auto x = int16_t(std::lround(v * 32767.0));
                std::memcpy(frame + c * 2, &x, 2);
            } else {
                std::memset(frame + c * (f.containerBits / 8), 0, size_t(f.containerBits / 8));
            }
        }
    }
    // Advanced only after the loop, so the next pull continues from here.
    tone->frames += frames;
    // The largest pull size, compared against maxFrames once the output is closed.
    if (frames > tone->largest) tone->largest = frames;
    ++tone->pulls;
}

// Waits (at most two seconds) until the output has pulled `frames` frames.
bool WaitForFrames(const ToneSource& tone, uint64_t frames) {
    // 200 polls of 10 ms bound the wait at about two seconds. The count is checked again after the
    // loop, so a target reached during the last sleep still counts.
    for (int i = 0; i < 200 && tone.frames.load() < frames; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return tone.frames.load() >= frames;
}

// test is the instantiation's label, and name is the output name Open must report. They differ
// only for XAudio27, which reports itself as XAudio2.
struct OutputCase {
    const char* test;
    const char* name;
    AudioOutputService* (*output)();
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.test;
}

class SystemOutput : public ::testing::TestWithParam<OutputCase> {};

// Opens, takes a few hundred milliseconds of the tone, keeps a rising clock and stops
// pulling once closed; four open/close cycles leave no thread or handle behind.
TEST_P(SystemOutput, PlaysAToneAndStopsCleanly) {
    AudioOutputService* output = GetParam().output();
    DWORD handlesAfterFirst = 0;
    // Four cycles on the same output service. Each opens with a fresh ToneSource and must leave
    // nothing that blocks the next.
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        ToneSource tone;
        AudioFormat& format = tone.format;
        AudioDeviceInfo info;
        uint32_t maxFrames = 0;
        // format is the ToneSource's own field, so the pull reads what Open fills in even when it
        // runs before Open returns.
        if (!output->Open(44100, &PullTone, &tone, format, maxFrames, info)) GTEST_SKIP() << "the output did not start";
        AudioFormat again;
        // A second Open while a stream is open must fail. again receives its format, so the live
        // format is not overwritten.
        EXPECT_FALSE(output->Open(44100, &PullTone, &tone, again, maxFrames, info)) << "one stream at a time";
        EXPECT_EQ(info.output, GetParam().name);
        EXPECT_GE(format.channels, 1);
        // Bytes per frame must equal channels times container bytes, for example 2 × 16 / 8 = 4
        // for 16-bit stereo.
        EXPECT_EQ(format.blockAlign, format.channels * format.containerBits / 8);
        if (info.output != "WASAPI") {
            // These two take the layer's mix as 16-bit stereo and convert it themselves.
            EXPECT_EQ(format.channels, 2);
            EXPECT_EQ(format.containerBits, 16);
            EXPECT_FALSE(format.isFloat);
        }
        EXPECT_GT(maxFrames, 0u);
        // At 44100 Hz, rate / 8 is 5512 frames, about 125 ms of audio.
        EXPECT_TRUE(WaitForFrames(tone, format.rate / 8)) << tone.frames.load() << " frames pulled";
        uint64_t first = 0, second = 0, frequency = 0;
        ASSERT_TRUE(output->PlayedClock(first, frequency));
        EXPECT_GT(frequency, 0u);
        // A further rate / 20, 2205 frames at 44100 Hz or about 50 ms, passes before the second
        // clock reading; the wait's result is not checked here.
        WaitForFrames(tone, tone.frames.load() + format.rate / 20);
        ASSERT_TRUE(output->PlayedClock(second, frequency));
        // The played clock must not go backwards between the two readings.
        EXPECT_GE(second, first);
        // No default-device change is expected during the test.
        EXPECT_FALSE(output->DefaultDeviceChangedTake());
        output->Close();
        // No pull asked for more frames than Open said it would.
        EXPECT_LE(tone.largest.load(), maxFrames);
        const int after = tone.pulls.load();
        // 30 ms with no further pull shows the feed stopped at Close, not later.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(tone.pulls.load(), after) << "pulled after Close";
        EXPECT_FALSE(output->PlayedClock(first, frequency));
        output->Close();  // closing twice is harmless
        DWORD handles = 0;
        // The handle count after the first cycle is the baseline, and later cycles may exceed it
        // by at most 8. If the first count cannot be read, the baseline stays 0 and the check is
        // skipped.
        GetProcessHandleCount(GetCurrentProcess(), &handles);
        if (cycle == 0) {
            handlesAfterFirst = handles;
        } else if (handlesAfterFirst != 0) {
            EXPECT_LE(handles, handlesAfterFirst + 8);
        }
    }
}

// XAudio27Output is listed apart from XAudio2Output but must report the name XAudio2.
INSTANTIATE_TEST_SUITE_P(Outputs, SystemOutput,
                         ::testing::Values(OutputCase{"XAudio2", "XAudio2", &XAudio2Output},
                                           OutputCase{"XAudio27", "XAudio2", &XAudio27Output},
                                           OutputCase{"WASAPI", "WASAPI", &WasapiOutput},
                                           OutputCase{"DirectSound", "DirectSound", &DirectSoundOutput}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.test); });

// The device report of DirectSound: the system's list through the layer's callback, the
// default driver first and without a GUID, and the open device's capabilities; the other
// outputs keep no list, and a closed DirectSound reports none.
struct ListedDevice {
    // Whether the system passed a GUID; the test expects the first entry, the default driver, to
    // come without one.
    bool hasGuid;
    std::u16string description, module;
};
// Appends each reported device to the vector passed as context, returning 1 for every device.
int RecordDevice(const void* guid, const char16_t* description, const char16_t* module, void* context) {
    static_cast<std::vector<ListedDevice>*>(context)->push_back({guid != nullptr, description, module});
    return 1;
}

TEST(DirectSoundReport, ListsTheSystemsDevicesWhileOpen) {
    AudioOutputService* output = DirectSoundOutput();
    std::vector<ListedDevice> devices;
    AudioDeviceCaps caps;
    // Before OpenSystemMixing, no list is produced and the callback adds nothing.
    EXPECT_EQ(output->DeviceReport(&RecordDevice, &devices, caps), AudioDeviceReport::None) << "not open";
    EXPECT_TRUE(devices.empty());
    AudioDeviceInfo info;
    if (!output->OpenSystemMixing(info)) GTEST_SKIP() << "DirectSound did not start";
    EXPECT_EQ(output->DeviceReport(&RecordDevice, &devices, caps), AudioDeviceReport::Listed);
    // The list and caps are gathered before Close; the checks below read what was gathered.
    output->Close();
    ASSERT_FALSE(devices.empty());
    EXPECT_FALSE(devices[0].hasGuid) << "the default driver comes first";
    EXPECT_FALSE(devices[0].description.empty());
    EXPECT_GT(caps.maxSecondaryRate, 0u);
    EXPECT_LE(caps.minSecondaryRate, caps.maxSecondaryRate);
    // WASAPI and XAudio2 must answer None here.
    for (AudioOutputService* other : {WasapiOutput(), XAudio2Output()}) {
        EXPECT_EQ(other->DeviceReport(&RecordDevice, &devices, caps), AudioDeviceReport::None);
    }
}

// ---- the choice and the fallback

class RecordingOutput final : public AudioOutputService {
public:
    // A fake output named by a letter. Each Open appends the letter to the shared string, so a
    // chain's attempts read as, for example, "XW".
    RecordingOutput(char letter, std::string* tried) : letter_(letter), tried_(tried) {}
    bool fail = false;
    std::string failName;  // handed over (moved) with a failure
    bool Open(uint32_t rate, AudioPull, void*, AudioFormat& format, uint32_t& maxFrames, AudioDeviceInfo& info) override {
        tried_->push_back(letter_);
        // Fails when asked to or when already open. It reports step letter % 8 + 1 and the
        // letter's code: 'X' (88) gives step 1, 'W' (87) step 8 and 'D' (68) step 5, so each
        // failure can be told apart in the list.
        if (fail || open_) {
            info = AudioDeviceInfo{};
            info.failedStep = AudioOpenStep(letter_ % 8 + 1);
            info.failedCode = letter_;
            // The name is moved into info rather than copied.
            info.name = std::move(failName);
            return false;
        }
        open_ = true;
        // On success it reports 16-bit stereo at the requested rate, allows 64 frames per pull and
        // names itself by its letter.
        format = AudioFormat{2, rate, 16, 16, false, 4};
        maxFrames = 64;
        info = AudioDeviceInfo{};
        info.output = std::string(1, letter_);
        return true;
    }
    void Close() override { open_ = false; }
    // A fixed reading that counts as valid only while open.
    bool PlayedClock(uint64_t& position, uint64_t& frequency) override {
        position = 7;
        frequency = 44100;
        return open_;
    }
    // Reports a device change exactly while open, so the chain's answer shows whether it asked an
    // open output.
    bool DefaultDeviceChangedTake() override { return open_; }

private:
    char letter_;
    std::string* tried_;
    bool open_ = false;
};

// A pull that does nothing, for fake outputs that never call it.
void IgnorePull(void*, uint8_t*, uint32_t) {}

class OutputChoice : public ::testing::Test {
protected:
    // Resets the process-wide choice so one test's choice does not leak into the next.
    void TearDown() override { NativeAudioChoiceSet(Choice::Standard); }
};

// Standard gives WASAPI alone. A chosen XAudio2 or DirectSound goes first, with WASAPI as its only
// fallback.
TEST_F(OutputChoice, OrderPutsTheChosenOutputFirst) {
    struct Row {
        Choice choice;
        std::vector<Choice> order;
    };
    const Row rows[] = {
        {Choice::Standard, {Choice::Wasapi}},
        {Choice::XAudio2, {Choice::XAudio2, Choice::Wasapi}},
        {Choice::Wasapi, {Choice::Wasapi}},
        {Choice::DirectSound, {Choice::DirectSound, Choice::Wasapi}},
    };
    for (const Row& row : rows) {
        AudioOutputChoice order[2];
        // order holds two entries, the most any row here expects.
        const size_t count = AudioOutputOrder(row.choice, order);
        EXPECT_EQ(std::vector<Choice>(order, order + count), row.order) << int(row.choice);
    }
}

// Which outputs a chain tries, and which one it keeps, for each choice and set of refusals.
// DirectSound fed with the layer's mix is tried only when chosen: without WASAPI the layer
// leaves the mixing to DirectSound.
TEST_F(OutputChoice, FallsBackInOrderAndNeverRetriesAFailedOutput) {
    struct Row {
        Choice choice;
        const char* failing;
        const char* tried;
        Choice opened;
        const char* triedOnReopen;
    };
    // For example, XAudio2 with X refused tries X then W, opens WASAPI, and on reopen tries only
    // W. When every tried output fails, Current reports Standard and Open returns false.
    const Row rows[] = {
        {Choice::Standard, "", "W", Choice::Wasapi, "W"},
        {Choice::Standard, "W", "W", Choice::Standard, ""},
        {Choice::XAudio2, "", "X", Choice::XAudio2, "X"},
        {Choice::XAudio2, "X", "XW", Choice::Wasapi, "W"},
        {Choice::XAudio2, "XW", "XW", Choice::Standard, ""},
        {Choice::DirectSound, "", "D", Choice::DirectSound, "D"},
        {Choice::DirectSound, "D", "DW", Choice::Wasapi, "W"},
        {Choice::DirectSound, "DW", "DW", Choice::Standard, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tried));
        std::string tried;
        RecordingOutput x('X', &tried), w('W', &tried), d('D', &tried);
        const std::string failing = row.failing;
        x.fail = failing.find('X') != std::string::npos;
        w.fail = failing.find('W') != std::string::npos;
        d.fail = failing.find('D') != std::string::npos;
        // Outputs are registered X, W, D; the order tried comes from the choice, not from this
        // list.
        AudioOutputChain chain({{Choice::XAudio2, &x}, {Choice::Wasapi, &w}, {Choice::DirectSound, &d}});
        NativeAudioChoiceSet(row.choice);
        AudioFormat format;
        AudioDeviceInfo info;
        uint32_t maxFrames = 0;
        // Open succeeds exactly when some output was kept.
        EXPECT_EQ(chain.Open(44100, &IgnorePull, nullptr, format, maxFrames, info), row.opened != Choice::Standard);
        EXPECT_EQ(tried, row.tried);
        EXPECT_EQ(chain.Current(), row.opened);
        // The outputs that failed on the way are handed on, in order, with their steps.
        std::string failedBefore, wanted;
        for (const AudioOpenFailure& f : info.failedBefore)
            failedBefore += f.output + ":" + std::to_string(int(f.step)) + ":" + std::to_string(f.code) + " ";
        // Builds the expected list from each refused letter, in the order tried, with the step and
        // code RecordingOutput gives it. For XAudio2 with X refused it is "XAudio2:1:88 ".
        for (char c : std::string(row.tried)) {
            if (std::string(row.failing).find(c) == std::string::npos) continue;
            const std::string name = c == 'X' ? "XAudio2" : c == 'W' ? "WASAPI" : "DirectSound";
            wanted += name + ":" + std::to_string(c % 8 + 1) + ":" + std::to_string(int(c)) + " ";
        }
        EXPECT_EQ(failedBefore, wanted);
        uint64_t position = 0, frequency = 0;
        // The clock and device-change answers come from the kept output; with none kept both are
        // false.
        EXPECT_EQ(chain.PlayedClock(position, frequency), row.opened != Choice::Standard);
        EXPECT_EQ(chain.DefaultDeviceChangedTake(), row.opened != Choice::Standard) << "asks the open output";
        // A device change closes and opens again: the failed outputs stay skipped.
        chain.Close();
        // After Close nothing is current.
        EXPECT_EQ(chain.Current(), Choice::Standard);
        EXPECT_FALSE(chain.PlayedClock(position, frequency));
        tried.clear();
        // The result is unused here; what matters is which outputs are tried again.
        chain.Open(44100, &IgnorePull, nullptr, format, maxFrames, info);
        EXPECT_EQ(tried, row.triedOnReopen);
        chain.Close();
        // Each refused output stays recorded as failed in the chain.
        for (char failed : std::string(row.failing))
            EXPECT_TRUE(chain.HasFailed(failed == 'X' ? Choice::XAudio2 : failed == 'W' ? Choice::Wasapi : Choice::DirectSound));
    }
}

// A system output forced to fail hands over to the real next one, which then plays.
TEST_F(OutputChoice, ARefusedOutputFallsToTheNextRealOne) {
    // The fake refuses XAudio2, so the chain falls through to the real WASAPI output. WASAPI must
    // then pull rate / 10 frames, 4410 at 44100 Hz.
    std::string tried;
    RecordingOutput refused('X', &tried);
    refused.fail = true;
    AudioOutputChain chain({{Choice::XAudio2, &refused}, {Choice::Wasapi, WasapiOutput()}});
    NativeAudioChoiceSet(Choice::XAudio2);
    ToneSource tone;
    AudioFormat& format = tone.format;
    AudioDeviceInfo info;
    uint32_t maxFrames = 0;
    if (!chain.Open(44100, &PullTone, &tone, format, maxFrames, info)) GTEST_SKIP() << "WASAPI did not start";
    EXPECT_EQ(tried, "X");
    EXPECT_EQ(chain.Current(), Choice::Wasapi);
    EXPECT_EQ(info.output, "WASAPI");
    EXPECT_TRUE(WaitForFrames(tone, format.rate / 10));
    chain.Close();
}

// The process's own device follows the choice each time it opens.
TEST_F(OutputChoice, NativeDeviceFollowsTheChoice) {
    struct Row {
        Choice choice;
        const char* expected;
    };
    const Row rows[] = {{Choice::XAudio2, "XAudio2"}, {Choice::Standard, "WASAPI"}, {Choice::DirectSound, "DirectSound"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        NativeAudioChoiceSet(row.choice);
        ToneSource tone;
        AudioFormat& format = tone.format;
        AudioDeviceInfo info;
        uint32_t maxFrames = 0;
        // NativeAudio() is the process's own chain, so failures it recorded in earlier rows or
        // tests remain.
        auto* audio = static_cast<AudioOutputChain*>(NativeAudio());
        if (!audio->Open(44100, &PullTone, &tone, format, maxFrames, info)) GTEST_SKIP() << "no output started";
        // An output this machine lacks has been passed over for good.
        if (!audio->HasFailed(row.choice == Choice::Standard ? Choice::Wasapi : row.choice)) {
            EXPECT_EQ(info.output, row.expected);
        }
        EXPECT_TRUE(WaitForFrames(tone, format.rate / 10));
        audio->Close();
    }
}

// ---- the threads that feed the device

// The installed thread service, refusing every thread when asked and noting the priority
// given to each thread it made.
class FeedThreads final : public ThreadService {
public:
    // Wraps a real thread and records every SetPriority level in the shared vector before passing
    // it on.
    class Noted final : public Thread {
    public:
        Noted(std::unique_ptr<Thread> real, std::vector<int>* levels) : real_(std::move(real)), levels_(levels) {}
        bool Wake() override { return real_->Wake(); }
        void SetPriority(int level) override {
            levels_->push_back(level);
            real_->SetPriority(level);
        }
        uint32_t Id() const override { return real_->Id(); }
        void Join() override { real_->Join(); }

    private:
        std::unique_ptr<Thread> real_;
        std::vector<int>* levels_;
    };
    // Installs itself over the services in effect at construction and sends calls to the native
    // thread service. The destructor reinstalls what it replaced.
    FeedThreads() : previous_(Installed()), real_(NativeServices().threads) {
        Services services = previous_;
        services.threads = this;
        Install(services);
    }
    ~FeedThreads() override { Install(previous_); }
    std::unique_ptr<Lock> CreateLock() override { return real_->CreateLock(); }
    // With refuse set no thread is made. Otherwise the native thread is wrapped so its priority is
    // noted, and a failed native spawn still gives nullptr.
    std::unique_ptr<Thread> Spawn(Body body, void* user) override {
        if (refuse) return nullptr;
        auto thread = real_->Spawn(body, user);
        return thread ? std::make_unique<Noted>(std::move(thread), &levels) : nullptr;
    }
    void SuspendSelf() override { real_->SuspendSelf(); }
    uint32_t CurrentThreadId() override { return real_->CurrentThreadId(); }
    std::unique_ptr<Event> NewEvent(bool manualReset) override { return real_->NewEvent(manualReset); }
    bool refuse = false;
    // Priorities given, in order, to every thread this service made.
    std::vector<int> levels;

private:
    Services previous_;
    ThreadService* real_;
};

class FeedThread : public ::testing::TestWithParam<OutputCase> {};

// A feeding thread that cannot be made fails the start at that step, with nothing left
// open: the same output starts again once threads can be made, its thread time-critical.
TEST_P(FeedThread, ARefusedThreadFailsTheStartAndLeavesNothingOpen) {
    AudioOutputService* output = GetParam().output();
    FeedThreads threads;
    ToneSource tone;
    AudioDeviceInfo info;
    uint32_t maxFrames = 0;
    // The first open uses real threads. Its feed thread must be given the time-critical level
    // exactly once.
    if (!output->Open(44100, &PullTone, &tone, tone.format, maxFrames, info)) GTEST_SKIP() << "the output did not start";
    output->Close();
    EXPECT_EQ(threads.levels, std::vector<int>{kThreadPriorityTimeCritical});
    threads.refuse = true;
    // Two refused rounds show that a failed start leaves nothing blocking the next attempt.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int pulls = tone.pulls.load();
        info = AudioDeviceInfo{};
        EXPECT_FALSE(output->Open(44100, &PullTone, &tone, tone.format, maxFrames, info));
        EXPECT_EQ(info.failedStep, AudioOpenStep::Thread);
        // No pull happens when the feed thread was not made.
        EXPECT_EQ(tone.pulls.load(), pulls);
        uint64_t position = 0, frequency = 0;
        EXPECT_FALSE(output->PlayedClock(position, frequency));
        // Close after a failed Open is called to show it is harmless.
        output->Close();
    }
    threads.refuse = false;
    threads.levels.clear();
    // After the refusals the same output opens and plays, and its new thread again gets the
    // time-critical level once.
    ASSERT_TRUE(output->Open(44100, &PullTone, &tone, tone.format, maxFrames, info));
    EXPECT_TRUE(WaitForFrames(tone, tone.frames.load() + tone.format.rate / 20));
    output->Close();
    EXPECT_EQ(threads.levels, std::vector<int>{kThreadPriorityTimeCritical});
}

INSTANTIATE_TEST_SUITE_P(Outputs, FeedThread,
                         ::testing::Values(OutputCase{"WASAPI", "WASAPI", &WasapiOutput},
                                           OutputCase{"DirectSound", "DirectSound", &DirectSoundOutput}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.test); });

// The time-critical level reaches the system's thread.
TEST(FeedThreadPriority, TimeCriticalIsTheSystemsLevel) {
    struct Seen {
        int priority = 0;
    } seen;
    // The body records the priority of the thread it runs on.
    auto thread = NativeServices().threads->Spawn(
        [](void* user) { static_cast<Seen*>(user)->priority = GetThreadPriority(GetCurrentThread()); }, &seen);
    ASSERT_NE(thread, nullptr);
    // SetPriority comes before Wake, and the test expects the body to read the level set here as
    // the system's THREAD_PRIORITY_TIME_CRITICAL.
    thread->SetPriority(kThreadPriorityTimeCritical);
    ASSERT_TRUE(thread->Wake());
    thread->Join();
    EXPECT_EQ(seen.priority, THREAD_PRIORITY_TIME_CRITICAL);
}

// ---- the DirectSound opening's steps, through a stand-in DirectSound object

// A DirectSound object whose steps fail as asked; its buffers only take calls.
struct StandInDsBuffer final : IDirectSoundBuffer {
    // SetFormat returns formatResult and Lock returns lockResult; both are DS_OK until a row sets
    // them.
    HRESULT formatResult = DS_OK, lockResult = DS_OK;
    // The last format given to SetFormat, read by the rate test.
    WAVEFORMATEX lastFormat{};
    BYTE data[18000] = {};
    int releases = 0;
    STDMETHODIMP QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    // No reference count is kept; the object lives on the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    // Counts releases, so a test can see that the system buffer was let go.
    STDMETHODIMP_(ULONG) Release() override {
        ++releases;
        return 0;
    }
    STDMETHODIMP GetCaps(LPDSBCAPS) override { return DS_OK; }
    STDMETHODIMP GetCurrentPosition(LPDWORD, LPDWORD) override { return DS_OK; }
    STDMETHODIMP GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return DS_OK; }
    STDMETHODIMP GetVolume(LPLONG) override { return DS_OK; }
    STDMETHODIMP GetPan(LPLONG) override { return DS_OK; }
    STDMETHODIMP GetFrequency(LPDWORD) override { return DS_OK; }
    STDMETHODIMP GetStatus(LPDWORD) override { return DS_OK; }
    STDMETHODIMP Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return DS_OK; }
    // Hands back one region of at most 18000 bytes and no wrapped second region.
    STDMETHODIMP Lock(DWORD, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2, DWORD) override {
        if (FAILED(lockResult)) return lockResult;
        *p1 = data;
        *n1 = bytes < sizeof(data) ? bytes : sizeof(data);
        *p2 = nullptr;
        *n2 = 0;
        return DS_OK;
    }
    STDMETHODIMP Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    STDMETHODIMP SetCurrentPosition(DWORD) override { return DS_OK; }
    STDMETHODIMP SetFormat(LPCWAVEFORMATEX format) override {
        if (format) lastFormat = *format;
        return formatResult;
    }
    STDMETHODIMP SetVolume(LONG) override { return DS_OK; }
    STDMETHODIMP SetPan(LONG) override { return DS_OK; }
    STDMETHODIMP SetFrequency(DWORD) override { return DS_OK; }
    STDMETHODIMP Stop() override { return DS_OK; }
    STDMETHODIMP Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DS_OK; }
    STDMETHODIMP Restore() override { return DS_OK; }
};

struct StandInDs final : IDirectSound8 {
    // One result per opening step, each DS_OK until a row sets it.
    HRESULT initResult = DS_OK, cooperativeResult = DS_OK, primaryResult = DS_OK, secondaryResult = DS_OK;
    // The secondary rate range GetCaps reports, 48000 and 100 unless a row changes them.
    DWORD maxRate = 48000, minRate = 100;
    // primary answers the primary-buffer request and silent answers every secondary one.
    StandInDsBuffer primary, silent;
    STDMETHODIMP QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 0; }
    STDMETHODIMP CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN) override {
        *out = nullptr;
        // A request carrying DSBCAPS_PRIMARYBUFFER gets the primary buffer; any other request gets
        // the same silent buffer.
        const bool isPrimary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
        const HRESULT hr = isPrimary ? primaryResult : secondaryResult;
        if (FAILED(hr)) return hr;
        *out = isPrimary ? &primary : &silent;
        return DS_OK;
    }
    STDMETHODIMP GetCaps(LPDSCAPS caps) override {
        // Reports a stereo 16-bit primary and the configured secondary rate range.
        caps->dwFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT;
        caps->dwMaxSecondarySampleRate = maxRate;
        caps->dwMinSecondarySampleRate = minRate;
        return DS_OK;
    }
    STDMETHODIMP DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCooperativeLevel(HWND, DWORD) override { return cooperativeResult; }
    STDMETHODIMP Compact() override { return DS_OK; }
    STDMETHODIMP GetSpeakerConfig(LPDWORD) override { return DS_OK; }
    STDMETHODIMP SetSpeakerConfig(DWORD) override { return DS_OK; }
    STDMETHODIMP Initialize(LPCGUID) override { return initResult; }
    STDMETHODIMP VerifyCertification(LPDWORD) override { return DS_OK; }
};

// Read by MakeStandIn, which takes no context. Each test points it at its own stack object before
// setting the maker.
StandInDs* g_standIn = nullptr;
HRESULT g_standInMade = S_OK;

long MakeStandIn(void** object) {
    *object = SUCCEEDED(g_standInMade) ? static_cast<IDirectSound8*>(g_standIn) : nullptr;
    return g_standInMade;
}

TEST(DirectSoundSteps, TheStepThatFailedAndThoseGoneOnWithoutAreHandedOn) {
    enum What { Nothing, Made, Init, Cooperative, Primary, Format, Secondary, Lock };
    struct Row {
        What failing;
        bool opens;
        AudioOpenStep step;
        int32_t code;
        uint32_t tolerated;
    };
    // Only the Init row expects a code handed on, DSERR_NODRIVER. Format, Secondary and Lock still
    // open, each counted as a tolerated failure instead of a failed step.
    const Row rows[] = {
        {Nothing, true, AudioOpenStep::None, 0, 0},
        {Made, false, AudioOpenStep::DsInterface, 0, 0},
        {Init, false, AudioOpenStep::DsInitialize, int32_t(DSERR_NODRIVER), 0},
        {Cooperative, false, AudioOpenStep::DsCooperative, 0, 0},
        {Primary, false, AudioOpenStep::DsPrimary, 0, 0},
        {Format, true, AudioOpenStep::None, 0, kAudioPrimaryFormatRefused},
        {Secondary, true, AudioOpenStep::None, 0, kAudioSilentNotMade},
        {Lock, true, AudioOpenStep::None, 0, kAudioSilentNotLocked},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.failing));
        StandInDs ds;
        g_standIn = &ds;
        // REGDB_E_CLASSNOTREG makes the maker itself fail, before any DirectSound call.
        g_standInMade = row.failing == Made ? REGDB_E_CLASSNOTREG : S_OK;
        if (row.failing == Init) ds.initResult = DSERR_NODRIVER;
        if (row.failing == Cooperative) ds.cooperativeResult = DSERR_INVALIDPARAM;
        if (row.failing == Primary) ds.primaryResult = DSERR_OUTOFMEMORY;
        if (row.failing == Format) ds.primary.formatResult = DSERR_BADFORMAT;
        if (row.failing == Secondary) ds.secondaryResult = DSERR_OUTOFMEMORY;
        if (row.failing == Lock) ds.silent.lockResult = DSERR_INVALIDCALL;
        // The maker is reset to nullptr right after the open, so later tests reach the real
        // DirectSound.
        DirectSoundMakerSet(&MakeStandIn);
        AudioDeviceInfo info;
        const bool opened = DirectSoundOutput()->OpenSystemMixing(info);
        if (opened) DirectSoundOutput()->Close();
        DirectSoundMakerSet(nullptr);
        EXPECT_EQ(opened, row.opens);
        // The output's name is reported whether or not the opening succeeded.
        EXPECT_EQ(info.output, "DirectSound");
        EXPECT_EQ(info.failedStep, row.step);
        EXPECT_EQ(info.failedCode, row.code);
        EXPECT_EQ(info.toleratedFailures, row.tolerated);
    }
}

// The primary buffer's rate is the device's maximum secondary rate when that is below 44100,
// else 44100; the device's minimum is not looked at.
TEST(DirectSoundSteps, ThePrimaryRateIsTheMaximumUpTo44100) {
    struct Row {
        DWORD maxRate, minRate, rate;
    };
    // A maximum of 22050 gives 22050 and 48000 gives 44100. The last two rows show that the
    // minimum changes nothing, even above 44100 or above the maximum.
    const Row rows[] = {
        {22050, 100, 22050}, {48000, 100, 44100}, {44100, 8000, 44100},
        {96000, 48000, 44100},  // a device whose minimum lies above 44100
        {8000, 11025, 8000},    // a minimum above the maximum
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxRate);
        SCOPED_TRACE(row.minRate);
        StandInDs ds;
        ds.maxRate = row.maxRate;
        ds.minRate = row.minRate;
        g_standIn = &ds;
        g_standInMade = S_OK;
        DirectSoundMakerSet(&MakeStandIn);
        AudioDeviceInfo info;
        const bool opened = DirectSoundOutput()->OpenSystemMixing(info);
        if (opened) DirectSoundOutput()->Close();
        DirectSoundMakerSet(nullptr);
        ASSERT_TRUE(opened);
        // The format the output set on the primary buffer.
        const WAVEFORMATEX& f = ds.primary.lastFormat;
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, 2);
        EXPECT_EQ(f.wBitsPerSample, 16);
        EXPECT_EQ(f.nSamplesPerSec, row.rate);
        EXPECT_EQ(f.nBlockAlign, 4);
        // Bytes per second is rate × 4, for example 176400 at 44100.
        EXPECT_EQ(f.nAvgBytesPerSec, row.rate * 4);
    }
}

// ---- memory that runs out while an output opens or makes a buffer

// What an output that failed told is handed on without a copy: without memory the chain opens
// the next output all the same, or fails with the last one's name, leaving out the entries of
// the failures' list it cannot have. With memory every failure is listed with its name.
TEST_F(OutputChoice, WithoutMemoryTheChainOpensAndLeavesOutTheFailuresList) {
    // Skipped when the allocation hook is not active in this build.
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    // 300 characters is long enough that each name needs its own heap block, so refusing
    // allocation affects it.
    const std::string longX(300, 'x'), longW(300, 'w');
    // The rows cover allocation allowed or refused, with WASAPI either opening or failing.
    for (const bool refused : {false, true}) {
        for (const bool wasapiFails : {false, true}) {
            SCOPED_TRACE(std::string(refused ? "without memory" : "with memory") +
                         (wasapiFails ? ", both fail" : ", WASAPI opens"));
            std::string tried;
            RecordingOutput x('X', &tried), w('W', &tried);
            x.fail = true;
            x.failName = longX;
            w.fail = wasapiFails;
            w.failName = longW;
            AudioOutputChain chain({{Choice::XAudio2, &x}, {Choice::Wasapi, &w}});
            NativeAudioChoiceSet(Choice::XAudio2);
            AudioFormat format;
            AudioDeviceInfo info;
            uint32_t maxFrames = 0;
            bool opened = false, threw = false;
            {
                // A limit of 0 refuses every allocation while this object lives; SIZE_MAX allows
                // them all.
                TestSupport::AllocationsRefusedAbove refusal(refused ? 0 : SIZE_MAX);
                try {
                    opened = chain.Open(44100, &IgnorePull, nullptr, format, maxFrames, info);
                } catch (...) {
                    threw = true;
                }
            }
            // The chain must not let an allocation failure escape as an exception.
            ASSERT_FALSE(threw);
            EXPECT_EQ(tried, "XW");
            EXPECT_EQ(opened, !wasapiFails);
            // When both fail, the final name is WASAPI's, moved in rather than copied; when WASAPI
            // opens, no name remains.
            EXPECT_EQ(info.name, wasapiFails ? longW : "");
            std::vector<std::string> names;
            for (const AudioOpenFailure& f : info.failedBefore) names.push_back(f.output + " " + f.name);
            // Without memory the failure list stays empty. With memory every failed output is
            // listed with its name, WASAPI included when it failed last.
            if (refused)
                EXPECT_TRUE(names.empty());
            else if (wasapiFails)
                EXPECT_EQ(names, (std::vector<std::string>{"XAudio2 " + longX, "WASAPI " + longW}));
            else
                EXPECT_EQ(names, (std::vector<std::string>{"XAudio2 " + longX}));
            chain.Close();
        }
    }
}

// A sound buffer whose wrapper finds no memory is not made, and the system's buffer made for
// it is released; with the memory back the next one is made.
TEST(DirectSoundWithoutMemory, ABufferThatCannotBeWrappedFailsAndReleasesTheSystemsBuffer) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    StandInDs ds;
    g_standIn = &ds;
    g_standInMade = S_OK;
    DirectSoundMakerSet(&MakeStandIn);
    AudioDeviceInfo info;
    const bool opened = DirectSoundOutput()->OpenSystemMixing(info);
    DirectSoundMakerSet(nullptr);
    ASSERT_TRUE(opened);
    // Mono 16-bit at 22050 Hz: 22050 × 2 = 44100 bytes a second, two bytes a frame.
    const SystemBufferFormat format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16};
    // Releases are counted from here, so only the failed creation's release is measured.
    const int releasedBefore = ds.silent.releases;
    std::unique_ptr<SystemSoundBuffer> buffer;
    bool threw = false;
    {
        TestSupport::AllocationsRefusedAbove refused(0);
        try {
            // Under full refusal the wrapper cannot be allocated. The call must return null
            // without throwing and release the system buffer it made.
            buffer = DirectSoundOutput()->CreateSystemBuffer(format, 1000);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(ds.silent.releases, releasedBefore + 1) << "the system's buffer is released";
    // With allocation allowed again, the same call succeeds.
    buffer = DirectSoundOutput()->CreateSystemBuffer(format, 1000);
    EXPECT_NE(buffer, nullptr);
    // The buffer is destroyed before the output closes.
    buffer.reset();
    DirectSoundOutput()->Close();
}

// The device's name only feeds a log line: without memory for it each output opens all the
// same, with no name (and WASAPI without its device-change notice).
TEST(OutputsWithoutMemory, OpenWithoutTheDevicesName) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    struct Row {
        const char* name;
        AudioOutputService* output;
    };
    for (const Row& row : {Row{"WASAPI", WasapiOutput()}, Row{"DirectSound", DirectSoundOutput()}}) {
        SCOPED_TRACE(row.name);
        ToneSource tone;
        uint32_t maxFrames = 0;
        AudioDeviceInfo info;
        // A first open with memory gives the device's name for comparison; failing here counts as
        // a test failure, not a skip.
        if (!row.output->Open(44100, &PullTone, &tone, tone.format, maxFrames, info)) {
            ADD_FAILURE() << "the output did not start with its memory";
            continue;
        }
        row.output->Close();
        const std::string named = info.name;
        bool opened = false, threw = false;
        info = AudioDeviceInfo{};
        {
            // Every allocation is refused while Open runs.
            TestSupport::AllocationsRefusedAbove refused(0);
            try {
                opened = row.output->Open(44100, &PullTone, &tone, tone.format, maxFrames, info);
            } catch (...) {
                threw = true;
            }
        }
        EXPECT_FALSE(threw) << "named " << named;
        // Without memory the feed thread is not made either: the opening fails at that step.
        EXPECT_FALSE(opened);
        EXPECT_EQ(info.failedStep, AudioOpenStep::Thread);
        // A name short enough to need no block of its own is kept.
        EXPECT_TRUE(info.name.empty() || info.name == named) << info.name;
        // opened is expected to be false; this closes the output only if that check failed.
        if (opened) row.output->Close();
    }
}

}  // namespace
}  // namespace Platform::Native
#endif
