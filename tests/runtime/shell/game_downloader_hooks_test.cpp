// The download in a running game: the frame polls it, events read its progress through
// system values and abort it by writing -1, and shut-down stops a download still running.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "game_run_fixture.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_downloader.h"
#include "support/forwarding_files.h"

namespace {

// An HTTP client whose answer announces 12 bytes and then sends nothing until cancelled,
// or answers at once with "hello".
class FakeHttp final : public Platform::HttpService, public Platform::HttpTransfer {
public:
    bool answerAtOnce = false;
    int cancels = 0;
    std::atomic<bool> headersSent{false};

    // The worker has handed over the headers (waits at most a minute).
    bool WaitForHeaders() const {
        for (int i = 0; i < 60000 && !headersSent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return headersSent;
    }

    std::unique_ptr<Platform::HttpTransfer> NewTransfer() override {
        struct Forward final : Platform::HttpTransfer {
            explicit Forward(FakeHttp& f) : fake(f) {}
            Platform::HttpResult Run(const Platform::HttpRequest& r, Platform::HttpReceiver& rc) override {
                return fake.Run(r, rc);
            }
            void Cancel() override { fake.Cancel(); }
            FakeHttp& fake;
        };
        cancelled_ = false;
        return std::make_unique<Forward>(*this);
    }
    Platform::HttpResult Run(const Platform::HttpRequest&, Platform::HttpReceiver& receiver) override {
        if (answerAtOnce) {
            const std::string length = "5";
            receiver.Headers(200, &length);
            return receiver.Body(reinterpret_cast<const uint8_t*>("hello"), 5) ? Platform::HttpResult::Done
                                                                               : Platform::HttpResult::Stopped;
        }
        const std::string length = "12";
        receiver.Headers(200, &length);
        headersSent = true;
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return cancelled_; });
        return Platform::HttpResult::Stopped;
    }
    void Cancel() override {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        ++cancels;
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};

// A file system that stands for the native one, which ends with the process's statics:
// once `ended` is set every call counts as a use of a service that is gone. The worker is
// held where it writes the downloaded file, past the download's last stop point, until
// its thread is joined.
class EndingFiles final : public TestSupport::ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;
    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        Use();
        if (mode == Platform::OpenMode::Write && path.ends_with("/data.bin")) {
            reached = true;
            for (int i = 0; i < 60000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return inner_.Open(path, mode);
    }
    bool CopyOver(std::string_view from, std::string_view to, int& systemError) override {
        Use();
        if (to.ends_with("/data.bin")) {
            reached = true;
            for (int i = 0; i < 60000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return inner_.CopyOver(from, to, systemError);
    }
    bool RemoveFile(std::string_view path) override {
        Use();
        const bool removed = inner_.RemoveFile(path);
        if (path.ends_with("data.bin_tmp")) tempRemoved = true;
        return removed;
    }
    bool Stat(std::string_view path, Platform::FileInfo& info) override {
        Use();
        return inner_.Stat(path, info);
    }
    bool CreateDirectory(std::string_view path) override {
        Use();
        return inner_.CreateDirectory(path);
    }
    Platform::FileSystemService& Inner() { return inner_; }
    void Use() {
        if (ended) ++usesAfterEnd;
    }
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> tempRemoved{false};
    std::atomic<int> usesAfterEnd{0};
};

// Threads whose join lets the held worker go: the worker can end only once someone waits
// for it.
class ReleasingThreads final : public Platform::ThreadService {
public:
    ReleasingThreads(Platform::ThreadService& inner, EndingFiles& files) : inner_(inner), files_(files) {}
    std::unique_ptr<Platform::Lock> CreateLock() override { return inner_.CreateLock(); }
    std::unique_ptr<Platform::Thread> Spawn(Body body, void* user) override {
        struct Releasing final : Platform::Thread {
            Releasing(std::unique_ptr<Platform::Thread> t, EndingFiles& f) : inner(std::move(t)), files(f) {}
            bool Wake() override { return inner->Wake(); }
            void SetPriority(int level) override { inner->SetPriority(level); }
            uint32_t Id() const override { return inner->Id(); }
            void Join() override {
                files.released = true;
                inner->Join();
            }
            std::unique_ptr<Platform::Thread> inner;
            EndingFiles& files;
        };
        auto thread = inner_.Spawn(body, user);
        if (!thread) return nullptr;
        return std::make_unique<Releasing>(std::move(thread), files_);
    }
    void SuspendSelf() override { inner_.SuspendSelf(); }
    uint32_t CurrentThreadId() override { return inner_.CurrentThreadId(); }
    std::unique_ptr<Platform::Event> NewEvent(bool manualReset) override { return inner_.NewEvent(manualReset); }

private:
    Platform::ThreadService& inner_;
    EndingFiles& files_;
};

class DownloadInGameTest : public GameRunFixture {
protected:
    void SetUp() override {
        GameRunFixture::SetUp();
        saved_ = Platform::Installed();
        Platform::Services services = saved_;
        services.http = &http_;
        Platform::Install(services);
        GameMainFrameLimit = 12;
    }
    void TearDown() override {
        Downloader.Abort();
        Downloader.progress = Game_Downloader().progress;
        Platform::Install(saved_);
        // The held downloads' folder, made beside the player.
        TestSupport::RemoveTree(Platform::Files().ExecutableDirectory() + "/dl");
        GameRunFixture::TearDown();
    }
    static bool StartMemoryDownload() {
        return Downloader.Start("http://127.0.0.1/x/data.txt", "", true, 3000003, {}, false, "", false);
    }

    FakeHttp http_;
    Platform::Services saved_;
};

TEST_F(DownloadInGameTest, EachFramePollsTheDownloadAndEventsReadAndAbortIt) {
    WriteGame();
    std::vector<std::vector<int32_t>> seen;
    int frame = 0;
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 2) {
            ASSERT_TRUE(StartMemoryDownload());
        }
        if (frame == 3) {
            ASSERT_TRUE(http_.WaitForHeaders());
        }
        if (frame == 6) ApplySystemVariable(VariableStore, 48, 1);  // ignored
        if (frame == 7) ApplySystemVariable(VariableStore, 48, -1);
        std::vector<int32_t> values;
        for (int32_t n = 43; n <= 48; ++n) values.push_back(ReadSystemValue(VariableStore, n));
        seen.push_back(values);
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    ASSERT_GE(seen.size(), 8u);
    // Frame 2 started it after its poll; once the worker has the headers (frame 3), the next
    // polls show it running with the announced size.
    EXPECT_EQ(seen[4], (std::vector<int32_t>{0, 12, 0, 0, 0, 0}));
    EXPECT_EQ(seen[5], seen[4]);
    EXPECT_EQ(seen[6][5], -1) << "written -1 aborts";
    EXPECT_EQ(http_.cancels, 1);
    EXPECT_FALSE(Downloader.Busy());
}

TEST_F(DownloadInGameTest, ShutDownStopsARunningDownload) {
    WriteGame();
    int frame = 0;
    GameMainFrameHook = [&](Game_Application&) {
        if (++frame == 2) {
            ASSERT_TRUE(StartMemoryDownload());
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(http_.cancels, 1);
    EXPECT_FALSE(Downloader.Busy());
    EXPECT_EQ(Downloader.progress[Game_Downloader::kState], -1);
}

// Starts a download whose file writes go through `files` and whose worker alone is spawned
// through `threads`, which hold it in its write until it is joined.
bool StartHeldDownload(EndingFiles& files, ReleasingThreads& threads) {
    Platform::Services services = Platform::Installed();
    const Platform::Services before = services;
    services.files = &files;
    services.threads = &threads;
    Platform::Install(services);
    const bool started = Downloader.Start("http://127.0.0.1/x/data.bin", "dl/", false, 0, {}, false, "", false);
    services.threads = before.threads;
    Platform::Install(services);
    return started;
}

// Waits (a minute at most) until the held worker has reached its write.
bool WorkerReachedItsWrite(const EndingFiles& files) {
    for (int i = 0; i < 60000 && !files.reached; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return files.reached;
}

// A worker past its last stop point outlives the abort's bounded wait; shut-down waits for
// it before the run ends, so it never uses a platform service after the services end.
TEST_F(DownloadInGameTest, ShutDownWaitsForAWorkerStillWritingBeforeTheServicesEnd) {
    WriteGame();
    http_.answerAtOnce = true;
    EndingFiles files(Platform::Files());
    ReleasingThreads threads(Platform::Threads(), files);
    int frame = 0;
    GameMainFrameHook = [&](Game_Application&) {
        if (++frame == 2) {
            ASSERT_TRUE(StartHeldDownload(files, threads));
        }
        if (frame == 3) {
            ASSERT_TRUE(WorkerReachedItsWrite(files));
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    // Here the native services would end with the process's statics.
    files.ended = true;
    files.released = true;
    for (int i = 0; i < 60000 && !files.tempRemoved; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(files.tempRemoved);
    EXPECT_EQ(files.usesAfterEnd, 0);
    Platform::Services services = Platform::Installed();
    services.files = &files.Inner();
    Platform::Install(services);
    EXPECT_FALSE(Downloader.Busy());
    EXPECT_EQ(Downloader.progress[Game_Downloader::kState], -1);
}

// The exit a loader takes mid-run after a damaged data file waits the same way. In the child
// the worker is held in its write until someone joins it; the exit handler registered here
// runs after the multimedia layer has stopped and before the statics (the downloader among
// them) end, and tells whether the worker was still running then.
EndingFiles* g_exitFiles = nullptr;
void ReportWorkerAtExit() {
    std::fputs(g_exitFiles->tempRemoved ? "worker finished\n" : "worker still running\n", stderr);
    std::fflush(stderr);
}

TEST_F(DownloadInGameTest, FatalExitWaitsForAWorkerStillWritingBeforeTheServicesEnd) {
    WriteGame();
    http_.answerAtOnce = true;
    EXPECT_EXIT(
        {
            SetFatalExitHook(nullptr);
            EndingFiles files(Platform::Files());
            ReleasingThreads threads(Platform::Threads(), files);
            g_exitFiles = &files;
            std::atexit(ReportWorkerAtExit);
            int frame = 0;
            GameMainFrameHook = [&](Game_Application&) {
                if (++frame == 2 && !StartHeldDownload(files, threads)) std::_Exit(10);
                if (frame == 3) {
                    if (!WorkerReachedItsWrite(files)) std::_Exit(11);
                    FatalExit(3);
                }
            };
            RunGame("");
            std::_Exit(12);
        },
        ::testing::ExitedWithCode(3), "worker finished");
}

TEST_F(DownloadInGameTest, AFinishedDownloadReachesItsVariableInTheFrameLoop) {
    WriteGame();
    http_.answerAtOnce = true;
    GameMainFrameLimit = 60000;
    int frame = 0;
    GameMainFrameHook = [&](Game_Application&) {
        if (++frame == 2) {
            ASSERT_TRUE(StartMemoryDownload());
        }
        // The frames go on until a poll has finished the download (a minute at most).
        if (frame > 2 && !Downloader.Busy()) Runtime.runState = -1;
        if (frame > 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(http_.cancels, 0);
    EXPECT_EQ(Downloader.progress[Game_Downloader::kState], 1);
    EXPECT_EQ(VariableStore.ReadStringVariable(3000003, nullptr), "hello");
}

}  // namespace
