#pragma once
// The download command's HTTP download: one at a time, on a worker thread of its own. The
// main thread starts it, polls it once per frame, reports its failures in the error box
// and releases the waiting runner; events read the progress words through system values.
//
// The worker touches only its own fields, the file system and the HTTP client: text
// expansion, catalogue look-ups, variable writes and error boxes wait for the poll. The
// waiting runner is held by a handle, so a runner that goes away mid-download is simply
// not released. An abort cancels the transfer and joins the worker before anything it
// used is touched again.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/http.h"
#include "platform/threads.h"
#include "runtime/shell/runner_link.h"

// The target code that unpacks the download as a zip archive.
inline constexpr int32_t kDownloadZipTarget = -5;
// What `size` holds when the server announces no length.
inline constexpr int32_t kDownloadUnknownSize = 100000000;
// The most a download may bring, whatever the server announces.
inline constexpr int64_t kDownloadMaxBytes = 100000000;

class Game_Downloader {
public:
    // Indices of `progress`.
    enum ProgressWord { kReceived, kSize, kSpeed, kElapsed, kSecondsLeft, kState };

    Game_Downloader() = default;
    ~Game_Downloader();
    Game_Downloader(const Game_Downloader&) = delete;
    Game_Downloader& operator=(const Game_Downloader&) = delete;

    // False only when a download is already running; a refused request is reported and
    // gives true. `waiter`'s download wait is on until the download ends.
    bool Start(const std::string& url, const std::string& destination, bool memoryOnly, int32_t targetCode,
               Game_RunnerHandle waiter, bool usePost, const std::string& postText, bool convertText);
    // Once per frame: publishes the progress and finishes a download whose worker ended.
    void Poll();
    // Stops a running download: asks the worker to stop and waits a bounded time for it;
    // a worker still busy then (unpacking) ends in the background and is joined later. A
    // download whose worker has already ended is left for the next poll to finish.
    void Abort();
    // At shut-down, before the platform services end: aborts as Abort does, then waits for
    // a worker still unpacking or writing, however long it takes, since what it uses is
    // about to go; the destructor's join comes only after the services are gone.
    void EndAtExit();
    // Reports the error (when any text is not empty) and ends the download as failed; a
    // running worker is stopped first.
    void Fail(const std::string& title, const std::string& message, const std::string& location);

    bool Busy() const { return busy; }
    // The worker of the last download has left its work (tests wait for it without polling).
    bool WorkerEnded() const { return workerEnded.load(std::memory_order_acquire); }

    // What events read: received, size (-1 for none announced), speed, elapsed, seconds
    // left, state. Changed only by the poll and by Abort.
    std::array<int32_t, 6> progress{0, 0, 0, 0, 0, -1};
    // Map event, common event and map number of the calling runner, for the text codes of a
    // received text; set by the download command before Start.
    std::array<int32_t, 3> textContext{};
    // Tests lower it to see the limit reached without sending 100 MB.
    int64_t maxBytes = kDownloadMaxBytes;

private:
    // What a failed worker reports; the poll turns it into texts on the main thread.
    enum class WorkerError { None, TempFile, Copy };
    class Receiver;

    static void WorkerBody(void* self);
    void Run();
    void JoinWorker();
    void ReleaseWaiter();
    // Sets abortRequested, from when on the worker publishes nothing, and cancels the
    // transfer; true when the worker had already passed its last stop point.
    bool RequestStop();
    // The worker's state word, unless an abort came first.
    void Publish(int32_t value);
    // The received bytes and the temporary file, by whoever owns them (the worker after an
    // abort stopped waiting for it, else the main thread once the worker is joined).
    void DropWorkerFiles();

    // Main thread only.
    bool busy = false;
    Game_RunnerHandle waiter;
    std::string url;
    std::string fileName;
    bool memoryOnly = false;
    bool usePost = false;
    std::string postText;
    bool convertText = false;
    const char* textLocale = nullptr;  // the game language's code page, for the worker
    int32_t targetCode = 0;
    std::string gameTitle;
    std::unique_ptr<Platform::Thread> thread;
    std::unique_ptr<Platform::HttpTransfer> transfer;
    Platform::HttpRequest request;

    // Set by Start, then the worker's until it ends.
    std::string baseFolder;  // ends in a separator
    std::string destGiven;   // without the "<<MYGAMES>>" marker
    std::string destPath;    // baseFolder + destGiven, "//" reduced
    std::string tempPath;
    std::string imageName;     // what pictures name the written file
    std::string unpackedIn;    // the folder an archive unpacks to, as the game named it, ending in "/"
    std::string saveMarker;    // "<<MYGAMES>>" when the files go below that folder, as saves name it
    std::string saveName;      // the written file, named as a save is
    bool tempCreated = false;  // tempPath is this download's own file
    std::unique_ptr<Platform::File> tempFile;
    std::vector<uint8_t> buffer;
    std::vector<std::string> unpackedFiles;  // below `unpackedIn`, those an archive put in place
    std::string resultText;
    WorkerError workerError = WorkerError::None;
    std::string errorMessage;
    // Main thread only: worked out by the poll from the reads the worker timed.
    int32_t startTime = 0;
    int32_t speed = 0;
    int32_t elapsed = 0;
    int32_t secondsLeft = 0;
    // The read the times were last taken from: they stand still while nothing arrives.
    uint32_t timedReads = 0;
    // The times of the transfer's end are taken.
    bool finalTimed = false;

    // Written by the worker while it runs, read by the poll.
    std::atomic<int32_t> state{-1};
    std::atomic<int32_t> received{0};
    std::atomic<int32_t> size{0};
    std::atomic<int32_t> httpStatus{-1};
    std::atomic<bool> workerEnded{false};
    std::atomic<bool> abortRequested{false};
    // Set by the worker once the transfer is done and no stop point is left, with the count
    // and the clock's tick of that moment.
    bool finishing = false;
    int32_t finalReceived = 0;
    uint32_t finalTick = 0;
    // Each read of the body as it comes: how many there were, the count the last brought
    // the total to and the clock's tick of that moment.
    uint32_t chunkReads = 0;
    int32_t chunkReceived = 0;
    uint32_t chunkTick = 0;
    // Orders the worker's published words against an abort.
    std::mutex publishLock;
};

extern Game_Downloader Downloader;
