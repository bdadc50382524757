#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/core/window_fixture.h"
#include "mxlib/sound/mp3_oracle.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_convert.h"
#include "mxlib/sound/sound_fixture.h"
#include "mxlib/sound/sound_output.h"
#include "platform/sound_decoders.h"

namespace sound_library_test_cases {

using namespace MxLib;

// The sound part inside the running layer: started and ended with it, fed by the message
// pump, held while the window is inactive.
class SoundLibrary : public WindowTest::WindowFixture {
protected:
    void SetUp() override {
        WindowTest::WindowFixture::SetUp();
        // The real sound hooks, not the recording ones.
        WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
        hooks.SoundsPause = nullptr;
        hooks.SoundsResume = nullptr;
    }
    // The left samples of `passes` blocks, each after a pump pass when `pump` is set (the
    // pump of an inactive window waits for its activation).
    std::vector<int16_t> PumpAndRender(int passes, uint32_t framesPerPass, bool pump = true) {
        std::vector<int16_t> left;
        for (int i = 0; i < passes; ++i) {
            if (pump) MessagePump();
            platform_.audio.Clear();
            platform_.audio.Render(framesPerPass);
            const auto& bytes = platform_.audio.Captured();
            for (size_t at = 0; at + 3 < bytes.size(); at += 4) left.push_back(int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8)));
        }
        return left;
    }
};

TEST_F(SoundLibrary, StartsWithTheLayerAndFollowsThePumpAndActivation) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_TRUE(SoundIsReady());
    EXPECT_EQ(platform_.audio.OpenCount(), 1);
    EXPECT_TRUE(platform_.audio.IsOpen());
    // The log names the output that opened.
    EXPECT_TRUE(LogHas("Headless の初期化を行います"));
    EXPECT_TRUE(LogHas("Headless の初期化は正常に終了しました"));
    EXPECT_FALSE(LogHas("WASAPI"));

    std::vector<int16_t> data;
    for (int i = 0; i < 88200; ++i) data.push_back(int16_t(i % 20000 + 1));
    SoundCreateTypeSet(2);
    const std::vector<uint8_t> wave = SoundTest::Wave16(1, 44100, data);
    const HANDLE_ID h = SoundLoadFromMemory(wave.data(), int(wave.size()), 1, -1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(SoundPlay(h, kSoundPlayBack, 0), 0);
    // A second of sound needs refills, which only the pump runs here.
    std::vector<int16_t> out = PumpAndRender(100, 441);
    EXPECT_EQ(out, std::vector<int16_t>(data.begin(), data.begin() + 44100));

    ActivationStock(0, 0, 0, 0);
    ASSERT_EQ(WindowIsActive(), 0);
    EXPECT_EQ(SoundIsPlaying(h), 1) << "held, not stopped";
    EXPECT_EQ(PumpAndRender(1, 100, false), std::vector<int16_t>(100, 0));
    ActivationStock(1, 0, 0, 0);
    ASSERT_EQ(WindowIsActive(), 1);
    out = PumpAndRender(1, 100);
    EXPECT_EQ(out, std::vector<int16_t>(data.begin() + 44100, data.begin() + 44200));

    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_FALSE(SoundIsReady());
    EXPECT_FALSE(platform_.audio.IsOpen());
    EXPECT_TRUE(LogHas("サウンド関連の終了処理... 完了"));
    // Only an output that mixes the buffers itself reports its closing.
    EXPECT_FALSE(LogHas("終了処理は正常に終了しました"));
}

// A system MP3 decoder that waits for its graph several times, as the system's does, and
// stops when told the application is ending; the user closes the window during the second wait.
class WaitingMp3Decoder final : public Platform::SoundDecoderService {
public:
    explicit WaitingMp3Decoder(Platform::HeadlessWindow& window) : window_(window) {}
    bool Mp3DecodeWhole(const uint8_t*, size_t, Platform::PcmSink& sink) override {
        sink.Format(1, 8000, 16);
        for (waits = 0; waits < 5;) {
            if (waits == 1) window_.Post(WindowTest::Event(Platform::WindowEvent::Type::Close));
            ++waits;
            if (!sink.KeepWaiting()) {
                sink.Failed(Platform::PcmSink::DecodeStep::kEnded);
                return false;
            }
            const int16_t silence[80] = {};
            if (!sink.Append(silence, sizeof silence)) return false;
        }
        return true;
    }
    int waits = 0;

private:
    Platform::HeadlessWindow& window_;
};

TEST_F(SoundLibrary, ClosingTheWindowWhileAnMp3DecodesEndsTheDecode) {
    ASSERT_EQ(LibraryStart(), 0);
    WaitingMp3Decoder fake(window());
    Platform::SoundDecodersInstall(&fake);
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("mono_8000_vbr"));
    MEM_STREAM* mem = MemStreamOpen(mp3.data(), uint32_t(mp3.size()));
    DATA_STREAM stream = MemDataStream(mem);
    SOUND_CONVERT_REC record{};
    const int setup = SoundConvertSetup(&record, &stream, 0, 2, 0);
    if (setup == 0) SoundConvertTerminate(&record);
    MemStreamClose(DATA_STREAM_HANDLE(mem));
    Platform::SoundDecodersInstall(nullptr);
    EXPECT_EQ(setup, -1);
    EXPECT_EQ(fake.waits, 2);
    EXPECT_EQ(state().windowClosing, 1);
    EXPECT_TRUE(LogHas("MP3変換の途中でソフトが終了しました"));
    ASSERT_EQ(LibraryStop(), 0);
}

TEST_F(SoundLibrary, LayerRunsSilentWithoutAnOutput) {
    platform_.audio.RefuseOpen(true);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_FALSE(SoundIsReady());
    const std::vector<uint8_t> wave = SoundTest::Wave16(1, 44100, {1, 2, 3});
    EXPECT_EQ(SoundLoadFromMemory(wave.data(), int(wave.size()), 1, -1), -1);
    EXPECT_EQ(MessagePump(), 0);
}

}  // namespace sound_library_test_cases
