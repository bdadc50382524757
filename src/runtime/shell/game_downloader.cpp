#include "runtime/shell/game_downloader.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string_view>

#include "mxlib/core/container_growth.h"
#include "platform/services.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/save_manager.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/text_codes.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"
#include "runtime/shell/zip_archive.h"

Game_Downloader Downloader;

namespace {

constexpr const char* kDownloadUserAgent = "TARQ RPG EDITOR";
// A URL that contains one of these is refused: the editor's own sites.
constexpr std::string_view kDownloadBlockedHosts[] = {"tarq-rpg-editor.jp", "tarq-editor.net", "tarqrpg.com"};
constexpr size_t kDownloadFileNameLimit = 2560;
// A POST text may carry its content type between these, the body after the second.
constexpr std::string_view kDownloadContentOpen = "<<CONTENT>>";
constexpr std::string_view kDownloadContentEnd = "<<CONTENT_END>>";
// Numbered temporary names tried after the plain one.
constexpr int kDownloadTempAttempts = 100;
// The first allocation of the receive buffer; it grows as data arrives.
constexpr size_t kDownloadInitialReserve = 1 << 20;
// How long an abort waits for a worker that has passed its last stop point (writing or
// unpacking what came): one still busy past that ends in the background. Before that
// point the transfer's cancel ends the worker at once.
constexpr uint32_t kDownloadAbortPauseMs = 5;
constexpr uint32_t kDownloadAbortWaitMs = 300;

// The name the URL gives the file: the text after the last "/" before any "?", "index.htm"
// for a path that ends in "/", empty without a "/" past the first byte.
std::string DownloadFileName(const std::string& url) {
    const std::string_view path = std::string_view(url).substr(0, url.find('?'));
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::string();
    if (slash + 1 == path.size()) return "index.htm";
    // alloc-ok: a text the game gives, copied as the command asks
    return std::string(path.substr(slash + 1));
}

// The URL names the scheme http or https, in either case, and a host.
bool DownloadUrlIsReadable(std::string_view url) {
    const size_t mark = url.find("://");
    if (mark == std::string_view::npos || mark + 3 >= url.size()) return false;
    // alloc-ok: a view into the URL, nothing is copied
    const std::string_view scheme = url.substr(0, mark);
    const auto is = [&scheme](std::string_view name) {
        if (scheme.size() != name.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if ((scheme[i] | 0x20) != name[i]) return false;
        return true;
    };
    const char first = url[mark + 3];
    return (is("http") || is("https")) && first != '/' && first != '?' && first != '#';
}

// Every run of "/" becomes one, in place: the text only shrinks.
std::string DownloadReduceSlashes(std::string path) {
    size_t kept = 0;
    for (const char c : path)
        if (c != '/' || kept == 0 || path[kept - 1] != '/') path[kept++] = c;
    path.resize(kept);  // alloc-ok: a cut, never a growth
    return path;
}

// The announced length, or the unknown size for none, a negative one or one past 32 bits.
int32_t DownloadAnnouncedSize(const std::string* text) {
    if (!text) return kDownloadUnknownSize;
    int64_t value = -1;
    const char* end = text->data() + text->size();
    const auto parsed = std::from_chars(text->data(), end, value);
    if (parsed.ec != std::errc() || parsed.ptr != end || value < 0 || value > INT32_MAX) return kDownloadUnknownSize;
    return int32_t(value);
}

// The name pictures give the file written at `relative` (below the base folder, as the game
// named it): relative to the data folder, a file inside it without the folder, any other
// climbing out of it under the path as the game gave it, as the file command names what it
// writes.
std::string DownloadImageName(const std::string& relative) {
    const std::string name = ReplaceAll(relative, "\\", "/");  // alloc-ok: inside the caller's growth check
    // alloc-ok: inside the caller's growth check
    return name.starts_with(DataFolder) ? name.substr(DataFolder.size()) : "../" + relative;
}

}  // namespace

// Hands the response to the downloader's fields as it arrives, on the worker.
class Game_Downloader::Receiver final : public Platform::HttpReceiver {
public:
    explicit Receiver(Game_Downloader& d) : d_(d) {}
    bool Headers(int32_t status, const std::string* contentLength) override {
        const int32_t announced = DownloadAnnouncedSize(contentLength);
        {
            std::lock_guard<std::mutex> hold(d_.publishLock);
            if (d_.abortRequested) return false;
            d_.httpStatus = status;
            if (status != 200) return false;
            d_.size = announced;
            d_.received = 0;
            d_.state = 0;
        }
        d_.buffer.clear();
        // Only a head start: without it the buffer grows as the bytes come.
        try {
            d_.buffer.reserve(std::min<size_t>(size_t(announced), kDownloadInitialReserve));
        } catch (const std::bad_alloc&) {
        }
        return true;
    }
    bool Body(const uint8_t* bytes, size_t count) override {
        // Bytes past an announced length are not the body.
        if (d_.size != kDownloadUnknownSize)
            count = size_t(std::clamp<int64_t>(int64_t(d_.size) - int64_t(d_.buffer.size()), 0, int64_t(count)));
        {
            std::lock_guard<std::mutex> hold(d_.publishLock);
            if (d_.abortRequested) return false;
            d_.received += int32_t(count);
            // Each read is timed as it comes: the poll that shows it may come much later.
            ++d_.chunkReads;
            d_.chunkReceived = d_.received;
            d_.chunkTick = Platform::Clock().TickMs();
        }
        // Whatever the server announced, the buffer never grows past the limit.
        if (int64_t(d_.buffer.size()) + int64_t(count) > d_.maxBytes) return false;
        // Memory that cannot be had ends the transfer as a failed download.
        return MxLib::TryAppend(d_.buffer, bytes, bytes + count);
    }

private:
    Game_Downloader& d_;
};

Game_Downloader::~Game_Downloader() {
    if (!thread) return;
    RequestStop();
    JoinWorker();
}

bool Game_Downloader::Start(const std::string& url_, const std::string& destination, bool memoryOnly_,
                            int32_t targetCode_, Game_RunnerHandle waiter_, bool usePost_, const std::string& postText_,
                            bool convertText_) {
    if (busy) return false;
    // The worker of an aborted download may still be unpacking: it owns the fields the new
    // download is about to set.
    JoinWorker();
    busy = true;
    waiter = std::move(waiter_);
    if (Game_LinkedRunner* runner = waiter.Get()) runner->SetDownloadWait(true);
    memoryOnly = memoryOnly_;
    usePost = usePost_;
    convertText = convertText_;
    textLocale = DataLocaleName();
    tempPath.clear();
    tempCreated = false;
    // A URL or POST text the memory cannot hold fails the download without a box, as the
    // worker's own failures do.
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(url_.size() + postText_.size(), [&] {
            url = url_;            // alloc-ok: inside the growth check
            postText = postText_;  // alloc-ok: inside the growth check
        })) {
        Fail("", "", "");
        return true;
    }

    for (const std::string_view host : kDownloadBlockedHosts) {
        if (url.find(host) == std::string::npos) continue;
        Fail(GetMessageText(u"公式サイトのURLには接続できません"), FormatMessageText("URL : %s", url.c_str()),
             AppendErrorLocation());
        return true;
    }
    // The destination and the name from the URL stay inside the base folder.
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(url.size(), [&] { fileName = DownloadFileName(url); })) {
        Fail("", "", "");
        return true;
    }
    // A download into memory writes no file, so its name is never a path. Any other name
    // stays in the folder; "%E3%83%87.zip" or "a..b.zip" are names like any other.
    const bool nameSafe = memoryOnly || fileName.empty() || IsPathInsideGameFolder(fileName);
    // Any ":" or "..", also one that begins a name, is refused as the command asks. A
    // destination the memory cannot copy fails the download without a box, as a URL does.
    bool destinationSafe = false;
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(destination.size(), [&] {
            destinationSafe = destination.find(':') == std::string::npos &&
                              destination.find("..") == std::string::npos &&
                              (destination.starts_with(kMyGamesMarker)
                                   ? IsMyGamesRestInsideFolder(ReplaceAll(destination, kMyGamesMarker, ""))
                                   : IsPathInsideGameFolder(ReplaceAll(destination, kMyGamesMarker, "")));
        })) {
        Fail("", "", "");
        return true;
    }
    if (!destinationSafe || !nameSafe) {
        if (TestPlayFlag)
            Fail(GetMessageText(u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                 GetMessageText(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                 AppendErrorLocation());
        else
            Fail("", "", "");
        return true;
    }
    if (fileName.empty() || fileName.size() >= kDownloadFileNameLimit) {
        Fail(GetMessageText(u"URLにファイル名が指定されていません"), FormatMessageText("URL : %s", url.c_str()), "");
        return true;
    }
    targetCode = targetCode_;

    static const std::string kNoTitle;
    const std::string& title = BasicInfo.stringSettings.empty() ? kNoTitle : BasicInfo.stringSettings[0];
    // The paths the memory cannot make fail the download as the destination's copy does.
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(10 * (destination.size() + title.size() + fileName.size()), [&] {
            // alloc-ok: inside the growth check
            baseFolder = ResolveMyGamesPath(destination, title, int(MyGamesMode::BaseFolder));
            // alloc-ok: inside the growth check
            destGiven = ResolveMyGamesPath(destination, title, int(MyGamesMode::RelativePart));
            destPath = DownloadReduceSlashes(baseFolder + destGiven);  // alloc-ok: inside the growth check
            tempPath = baseFolder + fileName + "_tmp";                 // alloc-ok: inside the growth check
            // The file's own name, when the destination names its folder.
            std::string written = DownloadReduceSlashes(destGiven);  // alloc-ok: inside the growth check
            // alloc-ok: inside the growth check
            if (written.empty() || written.back() == '/' || written.back() == '\\') written += fileName;
            imageName = DownloadImageName(written);  // alloc-ok: inside the growth check
            // Saves below "My Games" are named with the marker, which stands for the folder.
            const bool myGames = destination.starts_with(kMyGamesMarker) && !destGiven.starts_with(kMyGamesMarker);
            saveMarker = myGames ? kMyGamesMarker : std::string_view();  // alloc-ok: inside the growth check
            saveName = saveMarker + written;                             // alloc-ok: inside the growth check
            unpackedIn = DownloadReduceSlashes(destGiven);  // alloc-ok: inside the growth check
            if (!unpackedIn.empty() && unpackedIn.back() != '/' && unpackedIn.back() != '\\')
                unpackedIn.push_back('/');  // alloc-ok: inside the growth check
        })) {
        tempPath.clear();
        Fail("", "", "");
        return true;
    }

    request = Platform::HttpRequest{};
    // alloc-ok: inside the growth check
    const bool built = MxLib::TryGrow(url.size() + postText.size() * 2, [&] {
        request.url = url;
        request.userAgent = kDownloadUserAgent;
        if (!usePost) {
            request.verb = "GET";
            request.headers = "Accept: */*\r\n\r\n";
            return;
        }
        request.verb = "POST";
        std::string contentType = "application/x-www-form-urlencoded";  // alloc-ok: a fixed text
        const size_t open = postText.find(kDownloadContentOpen);
        const size_t typeAt = open + kDownloadContentOpen.size();
        const size_t close = open == std::string::npos ? std::string::npos : postText.find(kDownloadContentEnd, typeAt);
        if (close != std::string::npos) {
            contentType = postText.substr(typeAt, close - typeAt);               // alloc-ok: inside the growth check
            request.body = postText.substr(close + kDownloadContentEnd.size());  // alloc-ok: inside the growth check
        } else {
            request.body = postText;
        }
        request.headers = "Content-Type: " + contentType;
    });
    if (!built) {
        request = Platform::HttpRequest{};
        Fail("", "", "");
        return true;
    }
    if (ProxyHost == "NO") {
        request.proxy = Platform::HttpProxy::Direct;
    } else if (!ProxyHost.empty()) {
        request.proxy = Platform::HttpProxy::Named;
        request.proxyName = ProxyHost + ":" + ProxyPort;
    }

    startTime = int32_t(Platform::Clock().TickMs());
    size = 0;
    received = 0;
    elapsed = 0;
    secondsLeft = 0;
    speed = 0;
    timedReads = 0;
    finalTimed = false;
    state = 0;
    httpStatus = Runtime.downloadStatus;
    workerError = WorkerError::None;
    errorMessage.clear();
    resultText.clear();
    abortRequested = false;
    finishing = false;
    finalReceived = 0;
    finalTick = 0;
    chunkReads = 0;
    chunkReceived = 0;
    chunkTick = 0;
    workerEnded = false;
    Platform::HttpService* http = Platform::Http();
    transfer = http ? http->NewTransfer() : nullptr;
    thread = Platform::Threads().Spawn(&Game_Downloader::WorkerBody, this);
    // A worker that cannot start ends the download at once, so nothing waits for ever.
    if (!thread) {
        transfer.reset();
        Fail("", "", "");
        return true;
    }
    thread->Wake();
    return true;
}

void Game_Downloader::WorkerBody(void* self) {
    auto& d = *static_cast<Game_Downloader*>(self);
    try {
        d.Run();
    } catch (const std::bad_alloc&) {
        // The text or a path of a large download that cannot be copied fails the download.
        d.DropWorkerFiles();
        d.Publish(-1);
    }
    // An abort that stopped waiting for this worker left its files to it.
    if (d.abortRequested) d.DropWorkerFiles();
    d.workerEnded.store(true, std::memory_order_release);
}

void Game_Downloader::Publish(int32_t value) {
    std::lock_guard<std::mutex> hold(publishLock);
    if (!abortRequested) state = value;
}

void Game_Downloader::DropWorkerFiles() {
    buffer = std::vector<uint8_t>();             // alloc-ok: a release
    unpackedFiles = std::vector<std::string>();  // alloc-ok: a release
    tempFile.reset();
    if (tempCreated) Platform::Files().RemoveFile(tempPath);
    tempCreated = false;
}

void Game_Downloader::Run() {
    // Folders are made by their full paths: the worker never changes the current folder.
    CreateZipFolders(destPath);
    if (!memoryOnly) {
        const std::string plain = tempPath;  // alloc-ok: on the worker, whose catch fails the download
        for (int attempt = 0; attempt <= kDownloadTempAttempts && !tempFile; ++attempt) {
            // alloc-ok: on the worker, whose catch fails the download
            tempPath = attempt == 0 ? plain : plain + std::to_string(attempt);
            tempFile = Platform::Files().Open(tempPath, Platform::OpenMode::Write);
        }
        if (!tempFile) {
            workerError = WorkerError::TempFile;
            errorMessage = plain;  // alloc-ok: on the worker, whose catch fails the download
            tempPath.clear();
            Publish(-1);
            return;
        }
        tempCreated = true;
    }
    // A URL the transfer cannot read (no "http://" or "https://", no host) fails before any
    // request is prepared: the status of the last response stands.
    if (!DownloadUrlIsReadable(request.url)) {
        Publish(-1);
        return;
    }
    httpStatus = -1;
    Receiver receiver(*this);
    const Platform::HttpResult result = transfer ? transfer->Run(request, receiver) : Platform::HttpResult::Failed;
    if (result != Platform::HttpResult::Done) {
        Publish(-1);
        return;
    }
    {
        // The final times are those of the transfer's end, whenever the poll comes.
        std::lock_guard<std::mutex> hold(publishLock);
        if (abortRequested) return;
        finishing = true;
        finalReceived = received;
        finalTick = Platform::Clock().TickMs();
    }
    if (targetCode > 0) {
        // The text is taken and converted before any file is written: one the memory cannot
        // hold fails the download and leaves no file at the final path.
        const auto zero = std::find(buffer.begin(), buffer.end(), uint8_t(0));
        const size_t length = size_t(zero - buffer.begin());
        // alloc-ok: inside the growth check
        const bool taken = MxLib::TryGrow(convertText ? length * 4 : length, [&] {
            resultText.assign(buffer.begin(), zero);                               // alloc-ok: inside the growth check
            if (convertText) resultText = CodePageToUtf8(textLocale, resultText);  // alloc-ok: inside the growth check
        });
        if (!taken) {
            resultText = std::string();  // alloc-ok: a release
            Publish(-1);
            return;
        }
    }
    if (abortRequested) return;
    if (tempFile) {
        const bool written = tempFile->Write(buffer.data(), int64_t(buffer.size())) == int64_t(buffer.size());
        if (abortRequested) return;
        const bool flushed = tempFile->Flush();
        if (abortRequested) return;
        tempFile.reset();
        if (!written || !flushed) {
            Publish(-1);
            return;
        }
    }
    std::string finalPath = destPath;  // alloc-ok: on the worker, whose catch fails the download
    // alloc-ok: on the worker, whose catch fails the download
    if (!finalPath.empty() && (finalPath.back() == '/' || finalPath.back() == '\\')) finalPath += "/" + fileName;
    if (targetCode == kDownloadZipTarget) {
        // A damaged entry or an archive that would fill the disk fails the download; what
        // stood in the folder stays. The download's own limit bounds the archive, not what
        // its files unpack to.
        bool unpacked = true;
        if (!memoryOnly) {
            unpackedFiles.clear();
            unpacked = ExtractZipArchive(tempPath, destPath + "/", kZipNoLimit, &unpackedFiles);
            Platform::Files().RemoveFile(tempPath);
        }
        Publish(unpacked ? 1 : -1);
    } else if (memoryOnly) {
        Publish(1);
    } else {
        // The temporary file is copied to the final path, as the system copies: a final path
        // that names the temporary file itself fails. The temporary file goes either way.
        int systemError = 0;
        const bool copied = Platform::Files().CopyOver(tempPath, finalPath, systemError);
        Platform::Files().RemoveFile(tempPath);
        if (copied) {
            Publish(1);
        } else {
            workerError = WorkerError::Copy;
            errorMessage = finalPath;  // alloc-ok: on the worker, whose catch fails the download
            Publish(-1);
        }
    }
    tempCreated = false;
    buffer = std::vector<uint8_t>();  // alloc-ok: a release
}

void Game_Downloader::JoinWorker() {
    if (thread) thread->Join();
    thread.reset();
    transfer.reset();
}

void Game_Downloader::ReleaseWaiter() {
    if (Game_LinkedRunner* runner = waiter.Get()) runner->SetDownloadWait(false);
    waiter.Reset();
}

void Game_Downloader::Poll() {
    // A worker left running by an abort is joined once it has ended.
    if (!busy && thread && workerEnded.load(std::memory_order_acquire)) JoinWorker();
    // One snapshot per frame, taken under the lock the worker counts and ends under, so the
    // count, the state and the end of the transfer belong together.
    int32_t got = 0;
    int32_t announced = 0;
    int32_t now = 0;
    bool transferEnded = false;
    uint32_t reads = 0;
    int32_t timedCount = 0;
    uint32_t timedTick = 0;
    {
        std::lock_guard<std::mutex> hold(publishLock);
        got = received;
        announced = size;
        now = state;
        reads = chunkReads;
        timedCount = chunkReceived;
        timedTick = chunkTick;
        if (busy && finishing) {
            transferEnded = true;
            got = timedCount = finalReceived;
            timedTick = finalTick;
        }
    }
    // The times are those of the last read the worker timed, worked out when a read has come
    // since the last poll, whatever the state (reads just before a failure count too); a
    // stall holds them where they stand. The transfer's end takes them once more, from the
    // count and the tick the worker recorded at its end, however late the poll comes.
    const bool timeNow = transferEnded ? !finalTimed : reads != timedReads;
    if (busy && timeNow) {
        finalTimed = transferEnded;
        timedReads = reads;
        elapsed = int32_t((timedTick - uint32_t(startTime)) / 1000);
        speed = timedCount / std::max(1, elapsed);
        if (announced != kDownloadUnknownSize) secondsLeft = (announced - timedCount) / std::max(1, speed);
    }
    progress = {got, announced == kDownloadUnknownSize ? -1 : announced, speed, elapsed, secondsLeft, now};
    if (!busy) return;
    Runtime.downloadStatus = httpStatus;
    if (!workerEnded.load(std::memory_order_acquire)) return;
    JoinWorker();
    if (state != 1) {
        std::string title;
        if (workerError == WorkerError::TempFile)
            title = GetMessageText(u"ネット接続エラー：一時ファイルが作成できませんでした");  // alloc-ok: a box title
        else if (workerError == WorkerError::Copy)
            // alloc-ok: a box title
            title =
                "[ダウンロード] "
                "ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";
        Fail(title, errorMessage, "");
        return;
    }
    if (targetCode > 0) {
        // A text the memory cannot hold once expanded fails the download, as a failure of the
        // worker's own steps would: no box, the variable as it was. The expansion belongs to
        // the main thread, so a file download's file already stands at its final path.
        const bool stored = MxLib::TryGrow(resultText.size() * 3, [&] {
            // alloc-ok: inside the growth check
            const std::string text = ExpandTextCodes(textContext[0], textContext[1], textContext[2], false, false,
                                                     std::string(), std::string(), false, resultText);
            VariableStore.WriteStringVariable(targetCode, nullptr, text);
        });
        if (!stored) {
            Fail("", "", "");
            // The runner released by the failure runs in this frame: it reads the failure, as
            // after a failure of the worker's own.
            progress[kState] = -1;
            return;
        }
    }
    busy = false;
    // A file written where one stood that pictures show is shown by them, and a save read from
    // it is read again (a later slot write would put the old one back).
    if (!memoryOnly && targetCode != kDownloadZipTarget) {
        ReleaseImageByName(imageName);
        // Pictures name a file below the documents folder with the marker.
        if (!saveMarker.empty()) ReleaseImageByName(saveName);
        // A name the memory cannot make leaves the saves as they are.
        MxLib::TryGrow(4 * saveName.size(), [&] { ForgetReplacedSaveFile(saveName); });
    }
    if (!memoryOnly && targetCode == kDownloadZipTarget) {
        for (const std::string& file : unpackedFiles) {
            // A name the memory cannot make leaves its pictures as they are.
            std::string name, marked;
            const auto make = [&] {
                name = DownloadImageName(unpackedIn + file);  // alloc-ok: inside the growth check
                if (!saveMarker.empty()) marked = saveMarker + unpackedIn + file;  // alloc-ok: inside the growth check
            };
            if (MxLib::TryGrow(4 * (saveMarker.size() + unpackedIn.size() + file.size()), make)) {
                ReleaseImageByName(name);
                if (!marked.empty()) ReleaseImageByName(marked);
            }
            const auto forget = [&] {
                ForgetReplacedSaveFile(saveMarker + unpackedIn + file);  // alloc-ok: inside the growth check
            };
            MxLib::TryGrow(5 * (saveMarker.size() + unpackedIn.size() + file.size()), forget);
        }
        unpackedFiles = std::vector<std::string>();  // alloc-ok: a release
    }
    ReleaseWaiter();
}

bool Game_Downloader::RequestStop() {
    bool pastStops = false;
    {
        std::lock_guard<std::mutex> hold(publishLock);
        abortRequested = true;
        pastStops = finishing;
    }
    if (transfer) transfer->Cancel();
    return pastStops;
}

void Game_Downloader::Abort() {
    if (!busy || !thread) return;
    // A worker that ended is finished by the next poll.
    if (workerEnded.load(std::memory_order_acquire)) return;
    const bool pastStops = RequestStop();
    Platform::ClockService& clock = Platform::Clock();
    clock.SleepMs(kDownloadAbortPauseMs);
    if (!pastStops) JoinWorker();
    const uint32_t from = clock.TickMs();
    while (thread && !workerEnded.load(std::memory_order_acquire) && clock.TickMs() - from < kDownloadAbortWaitMs)
        clock.SleepMs(1);
    Fail("", "", "");
    progress[kState] = -1;
}

void Game_Downloader::EndAtExit() {
    Abort();
    if (thread) {
        RequestStop();
        JoinWorker();
    }
    // A worker that had ended unpolled leaves its download to be closed here.
    if (busy) Fail("", "", "");
}

void Game_Downloader::Fail(const std::string& title, const std::string& message, const std::string& location) {
    // A worker still running after the stop request keeps its state and files until it
    // ends; the poll or the next Start joins it.
    if (thread && !workerEnded.load(std::memory_order_acquire)) RequestStop();
    if (workerEnded.load(std::memory_order_acquire)) JoinWorker();
    if (!title.empty() || !message.empty() || !location.empty()) ErrorBox(true, title, message, location);
    if (!thread) DropWorkerFiles();
    size = -1;
    received = -1;
    state = -1;
    busy = false;
    ReleaseWaiter();
}
