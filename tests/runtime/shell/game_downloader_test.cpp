#include "runtime/shell/game_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/data/basic_info.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/text_utilities.h"
#include "runtime/shell/zip_archive.h"
#include "shell_test_fixture.h"
#include "support/container_growth_limited.h"
#include "support/documents_folder_info.h"
#include "support/forwarding_files.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/source_folder.h"

namespace {

using ShellTestSupport::FakeRunner;
using State = Game_Downloader::ProgressWord;

// How the Python programs of the test name a folder of this program.
std::string HostPath(std::string path) {
#ifdef _WIN32
    if (path.size() > 1 && path[1] == ':') path = path.substr(2);
    for (char& c : path)
        if (c == '\\') c = '/';
#endif
    return path;
}

std::string PythonProgram() {
#ifdef _WIN32
    return "Z:\\usr\\bin\\python3";
#else
    return "/usr/bin/python3";
#endif
}

// Waits for a condition the test's peer brings about; a peer that never does fails the
// test after a minute instead of hanging it.
template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 60000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// One request as the server recorded it.
struct Recorded {
    std::string method, target, body;
    std::vector<std::string> headers;
    std::string Header(const std::string& name) const {
        for (const std::string& h : headers)
            if (h.size() > name.size() + 1 && h.compare(0, name.size() + 2, name + ": ") == 0)
                return h.substr(name.size() + 2);
        return "<none>";
    }
};

// An HTTP client the test steps: the answer announces `announced` bytes, then each Send hands
// a piece of the body to the worker's receiver and returns once it has been taken; End ends
// the transfer as done or failed.
class SteppedHttp final : public Platform::HttpService {
public:
    explicit SteppedHttp(int32_t announced) : announced_(std::to_string(announced)) {}
    std::unique_ptr<Platform::HttpTransfer> NewTransfer() override {
        struct Transfer final : Platform::HttpTransfer {
            explicit Transfer(SteppedHttp& h) : http(h) {}
            Platform::HttpResult Run(const Platform::HttpRequest&, Platform::HttpReceiver& receiver) override {
                return http.Run(receiver);
            }
            void Cancel() override { http.Step(kCancel); }
            SteppedHttp& http;
        };
        return std::make_unique<Transfer>(*this);
    }
    // False when the worker did not take the piece within a minute.
    bool Send(int count) {
        Step(count);
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::minutes(1), [this] { return pending_.empty(); });
    }
    void End(bool done) { Step(done ? kDone : kFail); }

private:
    static constexpr int kDone = -1, kFail = -2, kCancel = -3;
    void Step(int step) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(step);
        wake_.notify_all();
    }
    Platform::HttpResult Run(Platform::HttpReceiver& receiver) {
        if (!receiver.Headers(200, &announced_)) return Platform::HttpResult::Stopped;
        const std::vector<uint8_t> bytes(4096, 'b');
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !pending_.empty(); });
            const int step = pending_.front();
            if (step < 0) {
                pending_.clear();
                wake_.notify_all();
                return step == kDone   ? Platform::HttpResult::Done
                       : step == kFail ? Platform::HttpResult::Failed
                                       : Platform::HttpResult::Stopped;
            }
            lock.unlock();
            const bool taken = receiver.Body(bytes.data(), size_t(step));
            lock.lock();
            pending_.pop_front();
            wake_.notify_all();
            if (!taken) return Platform::HttpResult::Stopped;
        }
    }

    std::string announced_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int> pending_;
};

class DownloadTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Platform::Services services = Platform::Installed();
        ASSERT_NE(services.http, nullptr);
        documents_.folder = root_ + "/docs";
        ASSERT_TRUE(Platform::Files().CreateDirectory(documents_.folder));
        services.systemInfo = &documents_;
        Platform::Install(services);
        const std::string title = BasicInfo.stringSettings.empty() ? std::string() : BasicInfo.stringSettings[0];
        base_ = ResolveMyGamesPath(kMyGamesMarker, title, int(MyGamesMode::BaseFolder));
        serverFolder_ = root_ + "/server";
        ASSERT_TRUE(Platform::Files().CreateDirectory(serverFolder_));
        ASSERT_TRUE(Platform::Files().CreateDirectory(serverFolder_ + "/files"));
        savedStrings_ = VariableStore.stringVariables;
        savedProxy_ = {ProxyHost, ProxyPort};
        savedTestPlay_ = TestPlayFlag;
        // Whatever proxy the machine running the tests names, the loopback server is reached
        // directly.
        ProxyHost = "NO";
        server_ = std::make_unique<TestSupport::ChildProcess>(
            PythonProgram(),
            std::vector<std::string>{HostPath(TestSupport::SourceFolder() + "/tests/runtime/shell/download_server.py"),
                                     HostPath(serverFolder_)});
        TARQ_REQUIRE_TOOL(server_->Started(), "Debian's /usr/bin/python3");
        ASSERT_TRUE(WaitFor([&] { return TestSupport::PathExists(serverFolder_ + "/port"); }));
        port_ = TestSupport::ReadWholeFile(serverFolder_ + "/port");
    }
    void TearDown() override {
        Downloader.Abort();
        Release();
        // A worker that ended unpolled (a failed assertion) is finished here.
        WaitFor([] {
            Downloader.Poll();
            return !Downloader.Busy();
        });
        Downloader.maxBytes = kDownloadMaxBytes;
        Downloader.progress = Game_Downloader().progress;
        Downloader.textContext = {};
        server_.reset();
        ProxyHost = savedProxy_[0];
        ProxyPort = savedProxy_[1];
        TestPlayFlag = savedTestPlay_;
        VariableStore.stringVariables = savedStrings_;
        ShellTest::TearDown();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
    void Serve(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(TestSupport::WriteWholeFile(serverFolder_ + "/files/" + name, bytes));
    }
    // Lets the slow answer finish.
    void Release() {
        if (!serverFolder_.empty()) TestSupport::WriteWholeFile(serverFolder_ + "/release", "");
    }

    bool Get(const std::string& url, const std::string& destination, int32_t targetCode = 0, bool memoryOnly = false,
             Game_RunnerHandle waiter = {}) {
        return Downloader.Start(url, destination, memoryOnly, targetCode, waiter, false, "", false);
    }
    // Polls as the frame loop does until the download has ended.
    void Finish() {
        ASSERT_TRUE(WaitFor([] {
            Downloader.Poll();
            return !Downloader.Busy();
        }));
        Downloader.Poll();
    }
    std::vector<Recorded> Requests() const {
        std::vector<Recorded> out;
        std::string text = TestSupport::ReadWholeFile(serverFolder_ + "/requests.txt");
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.starts_with("METHOD "))
                out.push_back(Recorded{line.substr(7), {}, {}, {}});
            else if (out.empty())
                continue;
            else if (line.starts_with("TARGET "))
                out.back().target = line.substr(7);
            else if (line.starts_with("HEADER "))
                out.back().headers.push_back(line.substr(7));
            else if (line.starts_with("BODY ")) {
                for (size_t i = 5; i + 1 < line.size(); i += 2)
                    out.back().body.push_back(char(std::stoi(line.substr(i, 2), nullptr, 16)));
            }
        }
        return out;
    }
    // The archives of download_zips.py; "" when they could not be made.
    std::string MakeZips() {
        const std::string zips = root_ + "/zips";
        if (!Platform::Files().CreateDirectory(zips)) return std::string();
        // Wine does not wait for a program of the host: its end is the marker it leaves.
        TestSupport::ChildProcess maker(
            PythonProgram(),
            {HostPath(TestSupport::SourceFolder() + "/tests/runtime/shell/download_zips.py"), HostPath(zips), root_});
        if (!maker.Started() || !WaitFor([&] { return TestSupport::PathExists(zips + "/done"); })) return std::string();
        return zips;
    }
    std::string File(const std::string& relative) const {
        return TestSupport::PathExists(base_ + relative) ? TestSupport::ReadWholeFile(base_ + relative) : "<missing>";
    }
    // The names left in a folder of the base folder.
    std::vector<std::string> Names(const std::string& relative) const {
        std::vector<Platform::FileInfo> entries;
        Platform::Files().List(base_ + relative, entries);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    TestSupport::FixedDocumentsInfo documents_;
    std::string base_;
    std::string serverFolder_;
    std::string port_;
    std::unique_ptr<TestSupport::ChildProcess> server_;
    std::vector<std::string> savedStrings_;
    std::array<std::string, 2> savedProxy_;
    int savedTestPlay_ = 0;
};

TEST_F(DownloadTest, ServerAnswersEndTheDownloadAsTheyShould) {
    Serve("data.bin", std::string("bytes\0with zero", 15));
    struct Case {
        const char* path;
        const char* file;     // below "<<MYGAMES>>got/"
        int32_t state;        // 2: the client may end either way, but never with other bytes
        const char* content;  // nullptr: no file
        int32_t status;
        int32_t size;  // the progress word after the end
    };
    const std::string data("bytes\0with zero", 15);
    const Case cases[] = {
        {"/files/data.bin?x=1&y=/2", "data.bin", 1, data.c_str(), 200, 15},
        {"/nolength/data.bin", "data.bin", 1, data.c_str(), 200, -1},
        {"/moved/data.bin", "data.bin", 1, data.c_str(), 200, 15},  // the redirect's answer is not the response
        {"/index/", "index.htm", 1, "index page", 200, 10},
        {"/missing/gone.txt", "gone.txt", -1, nullptr, 404, -1},
        {"/longer/ten.txt", "ten.txt", 1, "0123456789", 200, 10},
        {"/short/ten.txt", "ten.txt", -1, nullptr, 200, -1},
        {"/headers/ten.txt", "ten.txt", -1, nullptr, 200, -1},
        {"/huge/ten.txt", "ten.txt", 2, "0123456789", 200, -1},
        {"/negative/ten.txt", "ten.txt", 2, "0123456789", 200, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TestSupport::RemoveTree(base_);
        FakeRunner runner;
        ASSERT_TRUE(Get(Url(c.path), "<<MYGAMES>>got/", 0, false, runner.Handle()));
        EXPECT_TRUE(runner.downloadWait);
        Finish();
        EXPECT_FALSE(runner.downloadWait);
        const int32_t state = Downloader.progress[State::kState];
        if (c.state != 2) {
            EXPECT_EQ(state, c.state);
        }
        const std::string file = File(std::string("got/") + c.file);
        if (c.content && state == 1) {
            EXPECT_EQ(file, std::string(c.content, c.content == data.c_str() ? data.size() : strlen(c.content)));
            EXPECT_EQ(Downloader.progress[State::kSize], c.size);
            EXPECT_EQ(Downloader.progress[State::kReceived], int32_t(file.size()));
        } else {
            EXPECT_EQ(file, "<missing>");
        }
        // The status stands once the headers have come, however the transfer ends.
        if (c.state != 2) {
            EXPECT_EQ(Runtime.downloadStatus, c.status);
        }
        // The temporary file never stays; failures of the network show no box.
        EXPECT_EQ(Names("got"), (file == "<missing>" ? std::vector<std::string>{} : std::vector<std::string>{c.file}));
        EXPECT_EQ(LastErrorText, "");
    }
    const std::vector<Recorded> requests = Requests();
    ASSERT_EQ(requests.size(), std::size(cases) + 1) << "the redirect is followed with a second request";
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/files/data.bin?x=1&y=/2");
    EXPECT_EQ(requests[0].Header("User-Agent"), "TARQ RPG EDITOR");
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");
}

// The connection is made without a user name or password: those a URL names before its host
// reach the server nowhere, and the request goes to the host after them.
TEST_F(DownloadTest, AUserAndPasswordInTheURLAreNotSent) {
    Serve("data.txt", "text");
    for (const std::string credentials : {"user:secret@", "user@", ""}) {
        SCOPED_TRACE(credentials);
        TestSupport::RemoveTree(base_);
        ASSERT_TRUE(Get("http://" + credentials + "127.0.0.1:" + port_ + "/files/data.txt", "<<MYGAMES>>"));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], 1);
        EXPECT_EQ(File("data.txt"), "text");
        const std::vector<Recorded> requests = Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().target, "/files/data.txt");
        EXPECT_EQ(requests.back().Header("Authorization"), "<none>");
    }
    // An "@" after the host is the path's or the query's own.
    ASSERT_TRUE(Get(Url("/files/data.txt?mail=a@b"), "<<MYGAMES>>"));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_EQ(Requests().back().target, "/files/data.txt?mail=a@b");
}

// A blank in a URL's path or query is sent escaped, as the system's client sends it; the
// file keeps the name the URL gives it.
TEST_F(DownloadTest, BlanksInTheURLAreSentEscaped) {
    Serve("a%20b.txt", "spaced");
    ASSERT_TRUE(Get(Url("/files/a b.txt?q=c d"), "<<MYGAMES>>"));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_EQ(File("a b.txt"), "spaced");
    const std::vector<Recorded> requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, "/files/a%20b.txt?q=c%20d");
}

// A URL the client cannot read (no scheme, another scheme) fails before a request is
// prepared: the status of the last response (system value 51) stands, and nothing is asked of
// any server. One that is read but finds no server has its status waiting, at -1.
TEST_F(DownloadTest, AnUnreadableURLKeepsTheLastStatus) {
    Serve("data.txt", "text");
    const struct {
        std::string url;
        int32_t status;
    } cases[] = {
        {"127.0.0.1:" + port_ + "/files/data.txt", 0},
        {"ftp://127.0.0.1:" + port_ + "/files/data.txt", 0},
        {"http:///files/data.txt", 0},
        {"HTTP://127.0.0.1:1/files/data.txt", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Runtime.downloadStatus = 0;
        ASSERT_TRUE(Get(c.url, "<<MYGAMES>>got/"));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], -1);
        EXPECT_EQ(Runtime.downloadStatus, c.status);
        EXPECT_EQ(File("got/data.txt"), "<missing>");
        EXPECT_EQ(Names("got"), std::vector<std::string>{}) << "no temporary file stays";
        EXPECT_EQ(LastErrorText, "");
    }
    // The system's client itself takes no URL without a scheme, whatever follows in it.
    struct Nothing final : Platform::HttpReceiver {
        bool Headers(int32_t, const std::string*) override { return true; }
        bool Body(const uint8_t*, size_t) override { return true; }
    } nothing;
    for (const std::string& url : {cases[0].url, cases[0].url + "?next=http://127.0.0.1/"}) {
        const std::unique_ptr<Platform::HttpTransfer> transfer = Platform::Http()->NewTransfer();
        ASSERT_NE(transfer, nullptr);
        Platform::HttpRequest request;
        request.url = url;
        request.verb = "GET";
        request.proxy = Platform::HttpProxy::Direct;
        EXPECT_EQ(transfer->Run(request, nothing), Platform::HttpResult::Failed) << url;
    }
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DownloadTest, PostSendsTheBodyWithTheMarkedContentType) {
    struct Case {
        const char* text;
        const char* type;
        const char* body;
    };
    const Case cases[] = {
        {"dropped<<CONTENT>>application/json<<CONTENT_END>>{\"a\":1}", "application/json", "{\"a\":1}"},
        {"a=1&b=%E3%81%82", "application/x-www-form-urlencoded", "a=1&b=%E3%81%82"},
        {"<<CONTENT>>text/plain without end", "application/x-www-form-urlencoded", "<<CONTENT>>text/plain without end"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Downloader.Start(Url("/post/answer.txt"), "<<MYGAMES>>", false, 0, {}, true, c.text, false));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], 1);
    }
    EXPECT_EQ(File("answer.txt"), "posted");
    const std::vector<Recorded> requests = Requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].Header("Content-Type"), cases[i].type);
        EXPECT_EQ(requests[i].body, cases[i].body);
        EXPECT_EQ(requests[i].Header("User-Agent"), "TARQ RPG EDITOR");
    }
}

TEST_F(DownloadTest, DestinationsAndNamesThatLeaveTheBaseFolderAreRefused) {
    Serve("data.bin", "data");
    struct Case {
        std::string url;
        std::string destination;
        int testPlay;
        const char* box;  // the start of the error box's text; "" for none
    };
    const std::string blocked = "http://www.tarq-rpg-editor.jp/files/data.bin";
    const Case cases[] = {
        {Url("/files/data.bin"), "../out/", 1, "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ"},
        {Url("/files/data.bin"), "../out/", 0, ""},
        {Url("/files/data.bin"), "<<MYGAMES>>C:/out/", 1, "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ"},
        {Url("/files/data.bin"), "/out/", 1, "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ"},
        {Url("/files/data.bin"), "<<MYGAMES>>..out/", 1, "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ"},
        {Url("/files/a\\..\\..\\data.bin"), "<<MYGAMES>>", 1, "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ"},
        {"nourl", "<<MYGAMES>>", 0, "URLにファイル名が指定されていません\nURL : nourl"},
        {blocked, "<<MYGAMES>>", 0, "公式サイトのURLには接続できません\nURL : http://www.tarq-rpg-editor.jp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " to " + c.destination);
        TestPlayFlag = c.testPlay;
        LastErrorText.clear();
        FakeRunner runner;
        EXPECT_TRUE(Get(c.url, c.destination, 0, false, runner.Handle()));
        EXPECT_FALSE(Downloader.Busy());
        EXPECT_FALSE(runner.downloadWait);
        Downloader.Poll();
        EXPECT_EQ(Downloader.progress[State::kState], -1);
        EXPECT_EQ(LastErrorText.substr(0, strlen(c.box)), c.box);
        if (!*c.box) {
            EXPECT_EQ(LastErrorText, "");
        }
    }
    EXPECT_EQ(Requests().size(), 0u);
    EXPECT_FALSE(TestSupport::PathExists(root_ + "/out"));
    EXPECT_FALSE(TestSupport::PathExists(root_ + "/docs/out"));
    EXPECT_EQ(Names(""), std::vector<std::string>{});
}

TEST_F(DownloadTest, DestinationFoldersAreMadeAndTheFileKeepsItsGivenName) {
    Serve("data.bin", "data");
    // The folder that replaces the marker ends in a separator: one after the marker is no
    // absolute path.
    for (const char* destination : {"<<MYGAMES>>a/b/named.txt", "<<MYGAMES>>a//c/", "<<MYGAMES>>a\\d\\",
                                    "<<MYGAMES>>/e/", "<<MYGAMES>>\\f\\"}) {
        ASSERT_TRUE(Get(Url("/files/data.bin"), destination));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], 1) << destination;
    }
    EXPECT_EQ(File("a/b/named.txt"), "data");
    EXPECT_EQ(File("a/c/data.bin"), "data");
    EXPECT_EQ(File("a/d/data.bin"), "data");
    EXPECT_EQ(File("e/data.bin"), "data");
    EXPECT_EQ(File("f/data.bin"), "data");
    EXPECT_EQ(Names("a"), (std::vector<std::string>{"b", "c", "d"}));
}

// Files the worker cannot write are reported by the poll: the box names the path, and
// nothing of the download stays behind.
TEST_F(DownloadTest, FilesThatCannotBeWrittenAreReportedWithTheirPath) {
    Serve("data.bin", "data");
    Platform::FileSystemService& files = Platform::Files();
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // below the base folder, in the way of a file
        std::string box;
    };
    std::vector<std::string> allTemporaryNames = {"data.bin_tmp"};
    for (int i = 1; i <= 100; ++i) allTemporaryNames.push_back("data.bin_tmp" + std::to_string(i));
    const Case cases[] = {
        {"final file",
         {"data.bin"},
         "[ダウンロード] "
         "ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。\n" +
             base_ + "/data.bin"},
        {"temporary file", allTemporaryNames,
         "ネット接続エラー：一時ファイルが作成できませんでした\n" + base_ + "data.bin_tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::RemoveTree(base_);
        ASSERT_TRUE(CreateZipFolders(base_));
        for (const std::string& folder : c.folders) ASSERT_TRUE(files.CreateDirectory(base_ + folder));
        LastErrorText.clear();
        FakeRunner runner;
        ASSERT_TRUE(Get(Url("/files/data.bin"), "<<MYGAMES>>", 0, false, runner.Handle()));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], -1);
        EXPECT_FALSE(runner.downloadWait);
        EXPECT_EQ(LastErrorText.substr(0, c.box.size()), c.box);
        std::vector<std::string> expected = c.folders;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(""), expected) << "only what stood in the way is left";
    }
}

// The received file is copied from its temporary name to the destination as the system
// copies: a destination that is the temporary name itself cannot take the copy, and the
// download fails with the read-only box instead of reporting a file it has deleted.
TEST_F(DownloadTest, ADestinationThatIsTheTemporaryNameFailsTheCopy) {
    Serve("data.txt", "data");
    const struct {
        const char* destination;
        int32_t state;
        const char* kept;  // the file left, or nothing
    } rows[] = {
        {"<<MYGAMES>>data.txt_tmp", -1, nullptr},
        {"<<MYGAMES>>data.txt_tmp2", 1, "data.txt_tmp2"},
        {"<<MYGAMES>>data.txt", 1, "data.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.destination);
        TestSupport::RemoveTree(base_);
        ASSERT_TRUE(CreateZipFolders(base_));
        LastErrorText.clear();
        FakeRunner runner;
        ASSERT_TRUE(Get(Url("/files/data.txt"), row.destination, 0, false, runner.Handle()));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], row.state);
        EXPECT_FALSE(runner.downloadWait);
        if (row.kept) {
            EXPECT_EQ(LastErrorText, "");
            EXPECT_EQ(File(row.kept), "data");
            EXPECT_EQ(Names(""), std::vector<std::string>{row.kept});
        } else {
            const std::string box =
                "[ダウンロード] "
                "ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。\n" +
                base_ + "data.txt_tmp";
            EXPECT_EQ(LastErrorText.substr(0, box.size()), box);
            EXPECT_EQ(Names(""), std::vector<std::string>{}) << "the temporary file goes";
        }
    }
}

TEST_F(DownloadTest, MemoryDownloadGivesItsTextToTheVariableOnTheMainThread) {
    Serve("text.txt", std::string("first line\0after zero", 21));
    Serve("sjis.txt", "\x83\x5c\x95\x5c");  // "ソ表" in Shift-JIS
    ASSERT_TRUE(Get(Url("/files/text.txt"), "<<MYGAMES>>", 3000007, true));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    ASSERT_GT(VariableStore.stringVariables.size(), 7u);
    EXPECT_EQ(VariableStore.stringVariables[7], "first line");
    EXPECT_EQ(Names(""), std::vector<std::string>{}) << "memory only: no file";

    ASSERT_TRUE(Downloader.Start(Url("/files/sjis.txt"), "<<MYGAMES>>", true, 3000008, {}, false, "", true));
    Finish();
    ASSERT_GT(VariableStore.stringVariables.size(), 8u);
    EXPECT_EQ(VariableStore.stringVariables[8], "ソ表");
}

// The test's game folder stands in for the executable's.
class GameFolder final : public TestSupport::ForwardingFiles {
public:
    GameFolder(Platform::FileSystemService& inner, std::string folder)
        : ForwardingFiles(inner), folder_(std::move(folder)) {}
    std::string ExecutableDirectory() override { return folder_; }

private:
    std::string folder_;
};

// A file downloaded over one that pictures show is shown by them, as after the file command's
// copy: the cached image goes under the name pictures give the file (relative to the data
// folder, or climbing out of it). A download that writes no file, or fails, keeps it.
TEST_F(DownloadTest, AFileDownloadedOverAPictureFileDropsItsCachedImage) {
    ASSERT_TRUE(Platform::Files().CreateDirectory(root_ + "/game"));
    GameFolder files(Platform::Files(), root_ + "/game/");
    // Put back before the stand-in goes, whatever way the test ends.
    const struct Restore {
        Platform::Services saved;
        ~Restore() { Platform::Install(saved); }
    } restore{Platform::Installed()};
    Platform::Services services = restore.saved;
    services.files = &files;
    Platform::Install(services);
    Serve("a.png", "new image");
    struct Case {
        const char* path;
        const char* destination;
        bool memoryOnly;
        const char* cached;
        bool dropped;
    };
    const Case cases[] = {
        {"/files/a.png", "Data/Picture/", false, "Picture/a.png", true},
        {"/files/a.png", "Save\\b.png", false, "../Save\\b.png", true},
        {"/files/a.png", "", false, "../a.png", true},
        {"/files/a.png", "<<MYGAMES>>Pics/", false, "<<MYGAMES>>Pics/a.png", true},
        {"/files/a.png", "Data/Picture/", true, "Picture/a.png", false},
        {"/missing/a.png", "Data/Picture/", false, "Picture/a.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " to " + c.destination);
        PictureImageCache.Append(c.cached, 1, 1, -1);
        ASSERT_TRUE(Get(Url(c.path), c.destination, 0, c.memoryOnly));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], c.dropped || c.memoryOnly ? 1 : -1);
        EXPECT_EQ(PictureImageCache.Find(c.cached, 1, 1) == -1, c.dropped);
        PictureImageCache.Clear();
    }
    EXPECT_EQ(Read(root_ + "/game/Data/Picture/a.png"), "new image");
}

// The files an archive unpacks over ones that pictures show are shown by them; a name the
// archive does not hold, or an archive downloaded into memory (nothing unpacked), keeps its
// cached image.
TEST_F(DownloadTest, FilesUnpackedOverPictureFilesDropTheirCachedImages) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    Serve("python.zip", TestSupport::ReadWholeFile(zips + "/python.zip"));
    ASSERT_TRUE(Platform::Files().CreateDirectory(root_ + "/game"));
    GameFolder files(Platform::Files(), root_ + "/game/");
    const struct Restore {
        Platform::Services saved;
        ~Restore() { Platform::Install(saved); }
    } restore{Platform::Installed()};
    Platform::Services services = restore.saved;
    services.files = &files;
    Platform::Install(services);
    for (const bool memoryOnly : {true, false}) {
        SCOPED_TRACE(memoryOnly ? "into memory" : "unpacked");
        for (const char* name : {"unz/a.txt", "unz/sub/b.txt", "unz/other.txt"})
            PictureImageCache.Append(name, 1, 1, -1);
        ASSERT_TRUE(Get(Url("/files/python.zip"), "Data/unz", kDownloadZipTarget, memoryOnly));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], 1);
        EXPECT_EQ(PictureImageCache.Find("unz/a.txt", 1, 1) == -1, !memoryOnly);
        EXPECT_EQ(PictureImageCache.Find("unz/sub/b.txt", 1, 1) == -1, !memoryOnly);
        EXPECT_NE(PictureImageCache.Find("unz/other.txt", 1, 1), -1);
        PictureImageCache.Clear();
    }
    EXPECT_EQ(Read(root_ + "/game/Data/unz/a.txt"), "alpha");
    // Below the documents folder, pictures name the files with the marker.
    for (const char* name : {"<<MYGAMES>>unz/a.txt", "<<MYGAMES>>unz/other.txt"})
        PictureImageCache.Append(name, 1, 1, -1);
    ASSERT_TRUE(Get(Url("/files/python.zip"), "<<MYGAMES>>unz", kDownloadZipTarget, false));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_EQ(PictureImageCache.Find("<<MYGAMES>>unz/a.txt", 1, 1), -1);
    EXPECT_NE(PictureImageCache.Find("<<MYGAMES>>unz/other.txt", 1, 1), -1);
    PictureImageCache.Clear();
}

// A file downloaded or unpacked over a save is read again from what was written: a slot write
// waiting for the frame's end does not put the old save back over it. A write waiting for
// another file, or for a file the download did not write, is still made.
TEST_F(DownloadTest, FilesDownloadedOverSavesAreNotWrittenBackByAWaitingSlotWrite) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    Serve("python.zip", TestSupport::ReadWholeFile(zips + "/python.zip"));
    Serve("SaveData03.sav", "downloaded save");
    ASSERT_TRUE(Platform::Files().CreateDirectory(root_ + "/game"));
    GameFolder files(Platform::Files(), root_ + "/game/");
    const struct Restore {
        Platform::Services saved;
        ~Restore() {
            Platform::Install(saved);
            ReplaceSaveManager();
        }
    } restore{Platform::Installed()};
    Platform::Services services = restore.saved;
    services.files = &files;
    Platform::Install(services);
    ExeFolder = root_ + "/game/";
    constexpr int32_t kVariable = 2000004;
    struct Case {
        const char *path, *destination;
        int32_t target;
        const char* save;     // the slot-0 name of the file written over
        std::string written;  // where it stands, and what it holds after the download
        std::string held;
    };
    const Case cases[] = {
        {"/files/SaveData03.sav", "Save/", 0, "Save/SaveData03.sav", root_ + "/game/Save/SaveData03.sav",
         "downloaded save"},
        {"/files/SaveData03.sav", "Save\\SaveData02.sav", 0, "Save/SaveData02.sav",
         root_ + "/game/Save/SaveData02.sav", "downloaded save"},
        {"/files/SaveData03.sav", "<<MYGAMES>>Save/", 0, "<<MYGAMES>>Save/SaveData03.sav",
         base_ + "Save/SaveData03.sav", "downloaded save"},
        {"/files/python.zip", "Data/unz", kDownloadZipTarget, "Data/unz/a.txt", root_ + "/game/Data/unz/a.txt",
         "alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " to " + c.destination);
        ReplaceSaveManager();
        WriteSaveSlotInt(0, kVariable, 7, c.save);
        WriteSaveSlotInt(0, kVariable, 7, "Save/other.sav");
        ASSERT_TRUE(Get(Url(c.path), c.destination, c.target));
        Finish();
        ASSERT_EQ(Downloader.progress[State::kState], 1);
        FlushPendingSaveWrites();
        EXPECT_TRUE(Read(c.written) == c.held) << "the written file stands, not the save waiting to be written";
        const std::string other = Read(root_ + "/game/Save/other.sav");
        EXPECT_GT(other.size(), 20u) << "the other slot's write is made";
        EXPECT_NE(other, c.held);
        Platform::Files().RemoveFile(root_ + "/game/Save/other.sav");
    }
}

// A download into memory writes no file: a last URL segment that is no safe file name is
// still fetched. A file download of such a name is refused.
TEST_F(DownloadTest, MemoryDownloadsFetchURLsWhoseNameIsNoFileName) {
    Serve("a%20b", "spaced");
    Serve("c%20d.txt", "also spaced");
    struct Row {
        const char* name;
        std::string url;
        bool memoryOnly;
        int32_t state;
        const char* text;  // the variable afterwards
    };
    const Row rows[] = {
        {"memory, escaped blank", Url("/files/a%20b"), true, 1, "spaced"},
        {"memory, escaped blank before an extension", Url("/files/c%20d.txt"), true, 1, "also spaced"},
        {"file, the host as its name", Url(""), false, -1, "untouched"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VariableStore.stringVariables.resize(std::max<size_t>(VariableStore.stringVariables.size(), 8));
        VariableStore.stringVariables[7] = "untouched";
        ASSERT_TRUE(Get(row.url, "<<MYGAMES>>", 3000007, row.memoryOnly));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], row.state);
        EXPECT_EQ(VariableStore.stringVariables[7], row.text);
        EXPECT_EQ(Names(""), std::vector<std::string>{}) << "no file";
    }
}

TEST_F(DownloadTest, ASecondStartWhileRunningChangesNothing) {
    ASSERT_TRUE(Get(Url("/slow/slow.bin"), "<<MYGAMES>>"));
    ASSERT_TRUE(WaitFor([&] { return TestSupport::PathExists(serverFolder_ + "/half"); }));
    FakeRunner other;
    EXPECT_FALSE(Get(Url("/files/none.bin"), "<<MYGAMES>>x/", 0, false, other.Handle()));
    EXPECT_FALSE(other.downloadWait);
    EXPECT_TRUE(Downloader.Busy());
    Release();
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_TRUE(File("slow.bin") == std::string(200000, 's'));
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(DownloadTest, AbortHalfWayStopsAtOnceAndReleasesTheRunner) {
    FakeRunner runner;
    ASSERT_TRUE(Get(Url("/slow/slow.bin"), "<<MYGAMES>>", 0, false, runner.Handle()));
    // The server's marker too, so that it writes nothing into the test's folder after the test.
    ASSERT_TRUE(WaitFor([&] { return TestSupport::PathExists(serverFolder_ + "/half"); }));
    // Every byte that has come is counted, without waiting for a full read buffer.
    ASSERT_TRUE(WaitFor([&] {
        Downloader.Poll();
        return Downloader.progress[State::kReceived] == 100000;
    }));
    EXPECT_EQ(Downloader.progress[State::kState], 0);
    EXPECT_EQ(Downloader.progress[State::kSize], 200000);
    // While nothing arrives the times stand still, however long the stall lasts.
    const std::array<int32_t, 6> beforeStall = Downloader.progress;
    static_cast<Platform::HeadlessClock&>(Platform::Clock()).AdvanceUs(5000000);
    Downloader.Poll();
    EXPECT_EQ(Downloader.progress, beforeStall) << "elapsed " << Downloader.progress[State::kElapsed];
    // The server holds the rest back until the test releases it: the abort cannot wait for it.
    Downloader.Abort();
    EXPECT_FALSE(Downloader.Busy());
    EXPECT_FALSE(runner.downloadWait);
    EXPECT_EQ(Downloader.progress[State::kState], -1);
    EXPECT_EQ(Names(""), std::vector<std::string>{}) << "no file, no temporary file";
    EXPECT_EQ(LastErrorText, "");
    // Nothing of the stopped download leaks into the next one.
    Release();
    Serve("data.bin", "data");
    ASSERT_TRUE(Get(Url("/files/data.bin"), "<<MYGAMES>>"));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_EQ(Names(""), std::vector<std::string>{"data.bin"});
    // Without a download, an abort does nothing.
    Downloader.Abort();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
}

// The status of the headers is there before any of the body, and an abort keeps it.
TEST_F(DownloadTest, AnAbortAfterTheHeadersKeepsTheirStatus) {
    FakeRunner runner;
    ASSERT_TRUE(Get(Url("/stalled/ten.txt"), "<<MYGAMES>>", 0, false, runner.Handle()));
    ASSERT_TRUE(WaitFor([&] { return TestSupport::PathExists(serverFolder_ + "/headers"); }));
    EXPECT_TRUE(WaitFor([&] {
        Downloader.Poll();
        return Runtime.downloadStatus == 200;
    })) << "status " << Runtime.downloadStatus;
    EXPECT_EQ(Downloader.progress[State::kState], 0);
    EXPECT_EQ(Downloader.progress[State::kSize], 20);
    Downloader.Abort();
    EXPECT_FALSE(Downloader.Busy());
    EXPECT_EQ(Downloader.progress[State::kState], -1);
    EXPECT_EQ(Runtime.downloadStatus, 200);
    Release();
}

// The final speed, elapsed time and time left are those of the transfer's end, however late
// the poll that shows them comes (an error box can hold the main thread for long): a transfer
// that ends inside its first second reads 0 seconds elapsed, one that ends after a stall the
// seconds up to its end, and both 0 seconds left.
TEST_F(DownloadTest, TheEndOfTheTransferTakesTheFinalTimes) {
    auto& clock = static_cast<Platform::HeadlessClock&>(Platform::Clock());
    const struct {
        const char* what;
        uint64_t beforeHalfUs;         // the clock moves this far after the first half came,
        uint64_t beforeEndUs;          // this far before the rest is sent,
        uint64_t afterEndUs;           // and this far after the transfer's end, before the poll
        std::array<int32_t, 3> half;   // speed, elapsed, seconds left after the first half
        std::array<int32_t, 3> final;  // and at the end
    } rows[] = {
        {"ends inside the first second, polled past its edge", 0, 900000, 300000, {100000, 0, 1}, {200000, 0, 0}},
        {"ends after a stall, polled seconds later", 1000000, 3000000, 2500000, {100000, 0, 1}, {50000, 4, 0}},
    };
    const auto times = [] {
        return std::array<int32_t, 3>{Downloader.progress[State::kSpeed], Downloader.progress[State::kElapsed],
                                      Downloader.progress[State::kSecondsLeft]};
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Platform::Files().RemoveFile(serverFolder_ + "/half");
        Platform::Files().RemoveFile(serverFolder_ + "/release");
        ASSERT_TRUE(Get(Url("/slow/slow.bin"), "<<MYGAMES>>"));
        ASSERT_TRUE(WaitFor([&] { return TestSupport::PathExists(serverFolder_ + "/half"); }));
        // The whole first half has come before the clock moves: its reads are timed at once.
        ASSERT_TRUE(WaitFor([&] {
            Downloader.Poll();
            return Downloader.progress[State::kReceived] == 100000;
        }));
        clock.AdvanceUs(row.beforeHalfUs);
        Downloader.Poll();
        EXPECT_EQ(times(), row.half);
        clock.AdvanceUs(row.beforeEndUs);
        Release();
        ASSERT_TRUE(WaitFor([] { return Downloader.WorkerEnded(); }));
        clock.AdvanceUs(row.afterEndUs);
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], 1);
        EXPECT_EQ(Downloader.progress[State::kReceived], 200000);
        EXPECT_EQ(times(), row.final);
    }
}

// While a download runs, speed, elapsed time and time left are those of the last piece that
// came, as of the moment it came, whenever the poll that shows them comes; a poll with
// nothing new keeps them, and the pieces that came just before a failure are timed too.
TEST_F(DownloadTest, RunningFiguresAreThoseOfTheLastChunk) {
    auto& clock = static_cast<Platform::HeadlessClock&>(Platform::Clock());
    SteppedHttp http(200000);
    const Platform::Services saved = Platform::Installed();
    Platform::Services services = saved;
    services.http = &http;
    Platform::Install(services);
    // Whatever fails below, the download ends before the fake it runs on.
    struct Ending {
        const Platform::Services& saved;
        ~Ending() {
            Downloader.Abort();
            WaitFor([] {
                Downloader.Poll();
                return !Downloader.Busy();
            });
            Platform::Install(saved);
        }
    } ending{saved};
    const auto figures = [] {
        return std::array<int32_t, 5>{Downloader.progress[State::kReceived], Downloader.progress[State::kSpeed],
                                      Downloader.progress[State::kElapsed], Downloader.progress[State::kSecondsLeft],
                                      Downloader.progress[State::kState]};
    };
    clock.AdvanceUs(50000000);
    ASSERT_TRUE(Get(Url("/files/data.bin"), "<<MYGAMES>>", 0, true));
    struct Piece {
        uint64_t atMs;  // after the start
        int bytes;
    };
    const struct {
        const char* what;
        std::vector<Piece> pieces;
        uint64_t pollAtMs;
        std::array<int32_t, 5> figures;  // received, speed, elapsed, seconds left, state
    } steps[] = {
        {"nothing yet", {}, 500, {0, 0, 0, 0, 0}},
        {"a piece just before the second's edge, polled after it", {{1990, 4000}}, 2006, {4000, 4000, 1, 49, 0}},
        {"nothing new", {}, 4500, {4000, 4000, 1, 49, 0}},
        {"two pieces, polled seconds later", {{5200, 2000}, {5480, 2000}}, 7100, {8000, 1600, 5, 120, 0}},
    };
    uint64_t now = 0;
    const auto moveTo = [&](uint64_t ms) {
        clock.AdvanceUs((ms - now) * 1000);
        now = ms;
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        for (const Piece& piece : step.pieces) {
            moveTo(piece.atMs);
            ASSERT_TRUE(http.Send(piece.bytes));
        }
        moveTo(step.pollAtMs);
        Downloader.Poll();
        EXPECT_EQ(figures(), step.figures);
    }
    // A piece, then the failure before the next poll: the poll that finds the failure shows
    // the times of that piece, and the failure keeps them.
    moveTo(8000);
    ASSERT_TRUE(http.Send(4000));
    http.End(false);
    ASSERT_TRUE(WaitFor([] { return Downloader.WorkerEnded(); }));
    moveTo(9900);
    Downloader.Poll();
    EXPECT_EQ(figures(), (std::array<int32_t, 5>{12000, 1500, 8, 125, -1}));
    EXPECT_FALSE(Downloader.Busy());
    moveTo(12000);
    Downloader.Poll();
    EXPECT_EQ(figures(), (std::array<int32_t, 5>{-1, 1500, 8, 125, -1}));
}

// However many "/" follow one another in a destination, its path keeps one: the box of a
// file that cannot be written names it so.
TEST_F(DownloadTest, EveryRunOfSlashesInADestinationBecomesOne) {
    Serve("data.bin", "data");
    TestSupport::RemoveTree(base_);
    ASSERT_TRUE(CreateZipFolders(base_));
    ASSERT_TRUE(Platform::Files().CreateDirectory(base_ + "x"));
    ASSERT_TRUE(Platform::Files().CreateDirectory(base_ + "x/data.bin"));  // in the way of the file
    const std::string expected =
        "[ダウンロード] "
        "ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。\n" +
        base_ + "x/data.bin";
    ASSERT_EQ(expected.find("//"), std::string::npos);
    for (int slashes = 1; slashes <= 7; ++slashes) {
        const std::string destination = "<<MYGAMES>>x" + std::string(size_t(slashes), '/') + "data.bin";
        SCOPED_TRACE(destination);
        LastErrorText.clear();
        ASSERT_TRUE(Get(Url("/files/data.bin"), destination));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], -1);
        EXPECT_EQ(LastErrorText.substr(0, expected.size()), expected);
        EXPECT_EQ(LastErrorText.find("//"), std::string::npos) << LastErrorText;
    }
}

// A connection that closes before the announced length has come is a broken transfer:
// the client reports it, and the download fails without touching the file saved before.
TEST_F(DownloadTest, ABodyCutShortFailsAndKeepsTheSavedFile) {
    Serve("data.bin", "data");
    struct Recorder final : Platform::HttpReceiver {
        bool Headers(int32_t, const std::string*) override { return true; }
        bool Body(const uint8_t* bytes, size_t count) override {
            body.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        }
        std::string body;
    };
    struct Case {
        const char* path;
        Platform::HttpResult result;
        const char* body;  // nullptr: whatever came before the cut
    };
    const Case cases[] = {
        {"/short/ten.txt", Platform::HttpResult::Failed, nullptr},
        {"/nolength/data.bin", Platform::HttpResult::Done, "data"},
        {"/files/data.bin", Platform::HttpResult::Done, "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::unique_ptr<Platform::HttpTransfer> transfer = Platform::Http()->NewTransfer();
        ASSERT_NE(transfer, nullptr);
        Platform::HttpRequest request;
        request.url = Url(c.path);
        request.verb = "GET";
        request.proxy = Platform::HttpProxy::Direct;
        Recorder recorder;
        EXPECT_EQ(transfer->Run(request, recorder), c.result);
        if (c.body) {
            EXPECT_EQ(recorder.body, c.body);
        }
    }

    ASSERT_TRUE(CreateZipFolders(base_));
    ASSERT_TRUE(TestSupport::WriteWholeFile(base_ + "ten.txt", "saved before"));
    FakeRunner runner;
    ASSERT_TRUE(Get(Url("/short/ten.txt"), "<<MYGAMES>>", 0, false, runner.Handle()));
    Finish();
    EXPECT_FALSE(runner.downloadWait);
    EXPECT_EQ(Downloader.progress[State::kState], -1);
    EXPECT_EQ(File("ten.txt"), "saved before");
    EXPECT_EQ(Names(""), std::vector<std::string>{"ten.txt"}) << "no temporary file stays";
    EXPECT_EQ(LastErrorText, "");
}

TEST_F(DownloadTest, ARunnerThatDiesMidDownloadIsNeverWritten) {
    auto runner = std::make_unique<FakeRunner>();
    ASSERT_TRUE(Get(Url("/slow/slow.bin"), "<<MYGAMES>>", 0, false, runner->Handle()));
    EXPECT_TRUE(runner->downloadWait);
    ASSERT_TRUE(WaitFor([&] { return TestSupport::PathExists(serverFolder_ + "/half"); }));
    runner.reset();  // a map change or a loaded save destroys the waiting runner
    Release();
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_EQ(File("slow.bin").size(), 200000u);
}

TEST_F(DownloadTest, TheBufferStopsAtItsLimitWhateverTheServerSays) {
    Downloader.maxBytes = 50000;
    ASSERT_TRUE(Get(Url("/big/big.bin"), "<<MYGAMES>>"));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], -1);
    EXPECT_EQ(Names(""), std::vector<std::string>{});
    Downloader.maxBytes = 100000;
    ASSERT_TRUE(Get(Url("/big/big.bin"), "<<MYGAMES>>"));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_TRUE(File("big.bin") == std::string(100000, 'x'));
}

// A body the memory cannot hold fails the download, into memory or into a file, and leaves
// neither the variable nor a file; the same download goes through once the memory is there.
TEST_F(DownloadTest, ABodyWithoutMemoryFailsTheDownloadAndWritesNothing) {
    for (const bool memoryOnly : {true, false}) {
        SCOPED_TRACE(memoryOnly ? "into memory" : "into a file");
        {
            TestSupport::ContainerGrowthLimited limited(50000);
            ASSERT_TRUE(Downloader.Start(Url("/big/big.bin"), "<<MYGAMES>>", memoryOnly, memoryOnly ? 3000009 : 0, {},
                                         false, "", false));
            Finish();
        }
        EXPECT_EQ(Downloader.progress[State::kState], -1);
        EXPECT_EQ(Names(""), std::vector<std::string>{});
        if (memoryOnly) {
            EXPECT_TRUE(VariableStore.stringVariables.size() <= 9u || VariableStore.stringVariables[9].empty());
        }
        ASSERT_TRUE(Downloader.Start(Url("/big/big.bin"), "<<MYGAMES>>", memoryOnly, memoryOnly ? 3000009 : 0, {},
                                     false, "", false));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], 1);
    }
    ASSERT_GT(VariableStore.stringVariables.size(), 9u);
    EXPECT_EQ(VariableStore.stringVariables[9], std::string(100000, 'x'));
    EXPECT_TRUE(File("big.bin") == std::string(100000, 'x'));
}

// A text that came whole but that the memory cannot hold fails the download as the worker's
// own failures do: no box, the variable as it was, no file. The runner that the failing poll
// releases runs in the same frame and reads the failure there.
TEST_F(DownloadTest, ATextWithoutMemoryFailsTheDownloadAndKeepsTheVariable) {
    struct Case {
        const char* name;
        bool memoryOnly;
        bool convert;
        size_t limitOnTheWorker;  // 0: memory runs short only at the poll
    };
    const Case cases[] = {
        {"stored into memory", true, false, 0},
        {"converted for a file", false, true, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastErrorText.clear();
        FakeRunner runner;
        TestSupport::ContainerGrowthLimited limited;
        if (c.limitOnTheWorker) limited.Limit(c.limitOnTheWorker);
        ASSERT_TRUE(Downloader.Start(Url("/big/big.bin"), "<<MYGAMES>>", c.memoryOnly, 3000009, runner.Handle(), false,
                                     "", c.convert));
        ASSERT_TRUE(WaitFor([] { return Downloader.WorkerEnded(); }));
        if (!limited) limited.Limit(50000);
        Downloader.Poll();
        limited.Lift();
        EXPECT_FALSE(Downloader.Busy());
        EXPECT_FALSE(runner.downloadWait);
        EXPECT_EQ(Downloader.progress[State::kState], -1);
        EXPECT_EQ(LastErrorText, "");
        EXPECT_TRUE(VariableStore.stringVariables.size() <= 9u || VariableStore.stringVariables[9].empty());
        EXPECT_EQ(Names(""), std::vector<std::string>{}) << "no file, no temporary file";
    }
    ASSERT_TRUE(Downloader.Start(Url("/big/big.bin"), "<<MYGAMES>>", false, 3000009, {}, false, "", true));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    ASSERT_GT(VariableStore.stringVariables.size(), 9u);
    EXPECT_EQ(VariableStore.stringVariables[9], std::string(100000, 'x'));
    EXPECT_EQ(File("big.bin"), std::string(100000, 'x'));
}

// A URL, POST text or destination the memory cannot hold ends the download at once, as the
// worker's own failures do: no box, no request, the runner released.
TEST_F(DownloadTest, AStartWhoseTextsTheMemoryCannotHoldFailsWithoutABox) {
    const std::string big(60000, 'x');
    struct Case {
        const char* name;
        std::string url;
        std::string post;
        size_t limit;
        std::string destination = "<<MYGAMES>>";
    };
    const Case cases[] = {
        {"the POST text", Url("/post/answer.txt"), "a=" + big, 50000},
        {"the request's body", Url("/post/answer.txt"), "a=" + big, 100000},
        {"the marked request's body", Url("/post/answer.txt"), "<<CONTENT>>text/plain<<CONTENT_END>>" + big, 100000},
        {"the URL", Url("/files/" + big), "", 50000},
        {"the destination", Url("/files/data.bin"), "", 50000, "<<MYGAMES>>" + big},
        {"the destination's paths", Url("/files/data.bin"), "", 100000, "<<MYGAMES>>" + big},
        {"the destination's folder", Url("/files/answer.txt"), "", 50000, "<<MYGAMES>>" + big + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastErrorText.clear();
        FakeRunner runner;
        {
            TestSupport::ContainerGrowthLimited limited(c.limit);
            EXPECT_TRUE(
                Downloader.Start(c.url, c.destination, false, 0, runner.Handle(), !c.post.empty(), c.post, false));
        }
        EXPECT_FALSE(Downloader.Busy());
        EXPECT_FALSE(runner.downloadWait);
        Downloader.Poll();
        EXPECT_EQ(Downloader.progress[State::kState], -1);
        EXPECT_EQ(LastErrorText, "");
    }
    EXPECT_TRUE(Requests().empty());
    ASSERT_TRUE(Downloader.Start(cases[0].url, "<<MYGAMES>>", false, 0, {}, true, cases[0].post, false));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    const std::vector<Recorded> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, cases[0].post);
}

TEST_F(DownloadTest, ANamedProxyCarriesTheRequest) {
    Serve("data.bin", "via proxy");
    ProxyHost = "127.0.0.1";
    ProxyPort = port_;
    ASSERT_TRUE(Get("http://tarq-proxy-test.invalid/files/data.bin", "<<MYGAMES>>"));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_EQ(File("data.bin"), "via proxy");
    const std::vector<Recorded> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // WinINet names the default port.
    EXPECT_EQ(ReplaceAll(requests[0].target, ":80/", "/"), "http://tarq-proxy-test.invalid/files/data.bin");
}

#ifndef _WIN32
TEST_F(DownloadTest, ProxyNoConnectsDirectlyWhateverTheSystemSays) {
    Serve("data.bin", "direct");
    // The system's proxy here is one that answers nothing.
    TestSupport::ScopedEnvironment proxy("http_proxy", "http://127.0.0.1:9");
    TestSupport::ScopedEnvironment noProxy("no_proxy", "");
    ProxyHost = "";
    ASSERT_TRUE(Get(Url("/files/data.bin"), "<<MYGAMES>>"));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], -1) << "the system's proxy was used";
    ProxyHost = "NO";
    ASSERT_TRUE(Get(Url("/files/data.bin"), "<<MYGAMES>>"));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_EQ(File("data.bin"), "direct");
}
#endif

// A thread service that cannot start threads.
class NoThreads final : public Platform::ThreadService {
public:
    explicit NoThreads(Platform::ThreadService& real) : real_(real) {}
    std::unique_ptr<Platform::Lock> CreateLock() override { return real_.CreateLock(); }
    std::unique_ptr<Platform::Thread> Spawn(Body, void*) override { return nullptr; }
    void SuspendSelf() override { real_.SuspendSelf(); }
    uint32_t CurrentThreadId() override { return real_.CurrentThreadId(); }
    std::unique_ptr<Platform::Event> NewEvent(bool manualReset) override { return real_.NewEvent(manualReset); }

private:
    Platform::ThreadService& real_;
};

TEST_F(DownloadTest, AWorkerThatCannotStartEndsTheDownloadAsFailed) {
    Platform::Services services = Platform::Installed();
    NoThreads noThreads(*services.threads);
    const Platform::Services saved = services;
    services.threads = &noThreads;
    Platform::Install(services);
    FakeRunner runner;
    const bool started = Get(Url("/files/data.bin"), "<<MYGAMES>>", 0, false, runner.Handle());
    Platform::Install(saved);
    EXPECT_TRUE(started);
    EXPECT_FALSE(Downloader.Busy());
    EXPECT_FALSE(runner.downloadWait);
    Downloader.Poll();
    EXPECT_EQ(Downloader.progress[State::kState], -1);
    EXPECT_EQ(Names(""), std::vector<std::string>{});
}

TEST_F(DownloadTest, ZipDownloadsUnpackWithoutLeavingTheirFolder) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    // The Shift-JIS names are read as a Japanese system reads them.
    platform_.codePages.ansiCodePage = 932;
    for (const char* zip : {"python.zip", "infozip.zip"}) {
        SCOPED_TRACE(zip);
        TestSupport::RemoveTree(base_);
        Serve(zip, TestSupport::ReadWholeFile(zips + "/" + zip));
        ASSERT_TRUE(Get(Url(std::string("/files/") + zip), "<<MYGAMES>>x/unz", kDownloadZipTarget));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], 1);
        EXPECT_EQ(Names("x"), std::vector<std::string>{"unz"}) << "the archive itself is gone";
        const std::string sub = std::string(zip) == "python.zip" ? "" : "sub/";
        EXPECT_EQ(File("x/unz/a.txt"), "alpha");
        EXPECT_EQ(File("x/unz/sub/b.txt").size(), 4000u);
        // Shift-JIS names whose last byte is 0x5C are files, not folders.
        EXPECT_EQ(File("x/unz/" + sub + "表/ソ"), "so");
        EXPECT_EQ(File("x/unz/ソ.txt"), "so-txt");
        if (sub.empty()) {
            EXPECT_EQ(File("x/unz/日本語/テキスト.txt"), "utf8");
            // A name ending in a dot stays in the folder: Windows drops the dot.
#ifdef _WIN32
            const std::string dots = "dots";
#else
            const std::string dots = "dots.";
#endif
            EXPECT_EQ(Names("x/unz"), (std::vector<std::string>{"a.txt", dots, "empty", "sub", "ソ.txt", "日本語", "表"}));
        } else {
            EXPECT_EQ(Names("x/unz"), (std::vector<std::string>{"a.txt", "sub", "ソ.txt"}));
        }
    }
    // The hostile entries reached nothing outside.
    EXPECT_EQ(Names(""), std::vector<std::string>{"x"});
    std::vector<Platform::FileInfo> top;
    Platform::Files().List(root_, top);
    for (const auto& e : top) EXPECT_TRUE(e.name != "abs.txt" && !e.name.starts_with("up")) << e.name;
}

// Entry names are names like any other while they stay in the folder ("100%.ogg",
// "a..b.png", "./dot.txt"); an entry that leaves it or names a device is passed over.
TEST_F(DownloadTest, ZipEntriesInsideTheFolderUnpackWhateverTheirNames) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    const std::string whole = TestSupport::ReadWholeFile(zips + "/names.zip");
    const std::string out = root_ + "/names/";
    EXPECT_TRUE(ExtractZipArchiveFromMemory(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), out));
    std::vector<std::string> files;
    const std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        std::vector<Platform::FileInfo> entries;
        Platform::Files().List(out + relative, entries);
        for (const auto& e : entries) {
            if (e.isDirectory)
                walk(relative + e.name + "/");
            else
                files.push_back(relative + e.name);
        }
    };
    walk("");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"%E3%83%87.txt", "..lead.txt", "100%.ogg", "a..b.png", "dot.txt",
                                               "sub/in.txt"}));
    EXPECT_EQ(TestSupport::ReadWholeFile(out + "100%.ogg"), "100%.ogg");
    EXPECT_EQ(TestSupport::ReadWholeFile(out + "dot.txt"), "./dot.txt");
    EXPECT_EQ(TestSupport::ReadWholeFile(out + "sub/in.txt"), "sub/./in.txt");
    std::vector<Platform::FileInfo> top;
    Platform::Files().List(root_, top);
    for (const auto& e : top) EXPECT_TRUE(!e.name.starts_with("up") && !e.name.starts_with("three")) << e.name;
}

// Entry names without the UTF-8 flag are in the system's ANSI page, whatever page that is:
// each entry unpacks under its name as Python's codecs read it in that page (the text each
// file holds). A last "\" that is the second byte of a Shift-JIS character ends a file's
// name, never a folder's.
TEST_F(DownloadTest, ZipNamesWithoutTheUtf8FlagAreReadInTheSystemsPage) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    const struct {
        int page;
        std::vector<std::string> folders;  // made, each holding nothing but the files below
        size_t files;
    } pages[] = {
        {1252, {"Öl", "Ärger"}, 2},
        {1251, {"Папка"}, 2},
        {932, {"表"}, 2},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        platform_.codePages.ansiCodePage = p.page;
        const std::string whole = TestSupport::ReadWholeFile(zips + "/page" + std::to_string(p.page) + ".zip");
        const std::string out = root_ + "/page" + std::to_string(p.page) + "/";
        EXPECT_TRUE(ExtractZipArchiveFromMemory(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), out));
        std::vector<std::string> files, folders;
        const std::function<void(const std::string&)> walk = [&](const std::string& relative) {
            std::vector<Platform::FileInfo> entries;
            Platform::Files().List(out + relative, entries);
            for (const auto& e : entries) {
                if (e.isDirectory) {
                    folders.push_back(relative + e.name);
                    walk(relative + e.name + "/");
                } else {
                    files.push_back(relative + e.name);
                }
            }
        };
        walk("");
        std::sort(folders.begin(), folders.end());
        std::vector<std::string> expectedFolders = p.folders;
        std::sort(expectedFolders.begin(), expectedFolders.end());
        EXPECT_EQ(folders, expectedFolders);
        EXPECT_EQ(files.size(), p.files);
        for (const std::string& file : files) EXPECT_EQ(TestSupport::ReadWholeFile(out + file), file);
    }
}

// A URL's file name is a name like any other while it stays in the folder: a
// percent-encoded name or one holding two dots downloads under that name, as does a
// destination holding "%"; a name Windows reads as ".." or a device is refused.
TEST_F(DownloadTest, URLFileNamesInsideTheFolderDownloadUnderTheirNames) {
    TestPlayFlag = 1;
    const struct {
        std::string name;
        std::string destination;
        std::string saved;  // "" when refused
    } cases[] = {
        {"%E3%83%87.zip", "<<MYGAMES>>", "%E3%83%87.zip"},
        {"a..b.bin", "<<MYGAMES>>", "a..b.bin"},
        {"data.bin", "<<MYGAMES>>50%/", "50%/data.bin"},
        {"data.bin", "<<MYGAMES>>./dot/", "dot/data.bin"},
        {"...", "<<MYGAMES>>", ""},
        {"com1.bin", "<<MYGAMES>>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " to " + c.destination);
        if (!c.saved.empty()) Serve(c.name, "data");
        LastErrorText.clear();
        ASSERT_TRUE(Get(Url("/files/" + c.name), c.destination));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], c.saved.empty() ? -1 : 1);
        if (c.saved.empty()) {
            EXPECT_EQ(LastErrorText.rfind("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ", 0), 0u) << LastErrorText;
        } else {
            EXPECT_EQ(File(c.saved), "data");
            EXPECT_EQ(LastErrorText, "");
        }
    }
}

// An entry whose copy piece the memory cannot hold fails the unpacking before its file is
// made; the same archive unpacks once the memory is there.
TEST_F(DownloadTest, AnArchiveWithoutMemoryForItsCopyWritesNothing) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    const std::string whole = TestSupport::ReadWholeFile(zips + "/python.zip");
    const auto* bytes = reinterpret_cast<const uint8_t*>(whole.data());
    const std::string out = root_ + "/unz/";
    {
        TestSupport::ContainerGrowthLimited limited(50000);
        EXPECT_FALSE(ExtractZipArchiveFromMemory(bytes, whole.size(), out));
    }
    std::vector<std::string> files;
    const std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        std::vector<Platform::FileInfo> entries;
        Platform::Files().List(folder, entries);
        for (const auto& e : entries) {
            if (e.isDirectory)
                walk(folder + "/" + e.name);
            else
                files.push_back(e.name);
        }
    };
    walk(root_ + "/unz");
    EXPECT_EQ(files, std::vector<std::string>{});
    EXPECT_TRUE(ExtractZipArchiveFromMemory(bytes, whole.size(), out));
    EXPECT_EQ(TestSupport::ReadWholeFile(out + "a.txt"), "alpha");
}

TEST_F(DownloadTest, ADamagedArchiveKeepsWhatCameBeforeTheDamage) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    const std::string whole = TestSupport::ReadWholeFile(zips + "/python.zip");
    const std::string out = root_ + "/damaged/";
    // Cut before its directory's end record, an archive cannot be opened; cut inside the
    // record, it is read as far as it goes. Nothing is read outside the bytes either way.
    for (size_t cut : {size_t(0), size_t(30), whole.size() / 2, whole.size() - 23, whole.size() - 10}) {
        const std::string part = whole.substr(0, cut);
        const bool opened =
            ExtractZipArchiveFromMemory(reinterpret_cast<const uint8_t*>(part.data()), part.size(), out);
        if (cut < whole.size() - 22) {
            EXPECT_FALSE(opened) << cut << " of " << whole.size();
        }
    }
    // A damaged entry ends the walk and fails the unpacking; the entries before it are kept.
    // The entry's data cannot be opened (its local header), or the directory cannot be
    // stepped through to it (its central header) or its information read (its name's
    // length in the central header past the directory's end).
    const size_t local = whole.find("sub/b.txt") - 30;
    ASSERT_EQ(whole.compare(local, 4, "PK\x03\x04"), 0);
    const size_t central = whole.find("sub/b.txt", local + 31) - 46;
    ASSERT_EQ(whole.compare(central, 4, "PK\x01\x02"), 0);
    const struct {
        const char* name;
        size_t at;
        std::string bytes;
    } damages[] = {
        {"local header", local + 3, "X"},
        {"central header", central + 3, "X"},
        {"directory past its end", central + 28, "\xFF\xFF"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        TestSupport::RemoveTree(out);
        std::string damaged = whole;
        damaged.replace(d.at, d.bytes.size(), d.bytes);
        EXPECT_FALSE(
            ExtractZipArchiveFromMemory(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), out));
        EXPECT_EQ(TestSupport::ReadWholeFile(out + "a.txt"), "alpha");
        EXPECT_FALSE(TestSupport::PathExists(out + "sub/b.txt"));
        EXPECT_FALSE(TestSupport::PathExists(out + "empty"));
    }
    EXPECT_FALSE(ExtractZipArchive(root_ + "/none.zip", out));
    // An archive without entries unpacks to nothing, and that is no failure (a byte stands
    // before its end record, which the reader does not look for at the archive's very start).
    const std::string empty = "xPK\x05\x06" + std::string(12, '\0') + std::string("\x01\0\0\0\0\0", 6);
    EXPECT_TRUE(ExtractZipArchiveFromMemory(reinterpret_cast<const uint8_t*>(empty.data()), empty.size(), out));
}

// A disk with a set room free above what the unpacking leaves free.
class SmallDisk final : public TestSupport::ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;
    int64_t FreeBytes(std::string_view) override {
        if (room < 0) return -1;
        int64_t used = 0;
        std::vector<Platform::FileInfo> entries;
        // What the unpacking has written so far: the files of the folder it fills.
        if (inner_.List(folder, entries))
            for (const auto& e : entries) used += e.size;
        return kZipFreeReserve + room - used;
    }
    std::string folder;
    int64_t room = -1;
};

// A zip bomb (on a disk it would fill), a wrong CRC, an entry that fails to inflate, entries whose data end before their
// declared size and a cut archive fail the download; the entry being written is removed and the file that stood at its
// path keeps its bytes.
TEST_F(DownloadTest, HostileAndDamagedZipsFailAndLeaveWhatStood) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    const std::string python = TestSupport::ReadWholeFile(zips + "/python.zip");
    Serve("bomb.zip", TestSupport::ReadWholeFile(zips + "/bomb.zip"));
    Serve("badcrc.zip", TestSupport::ReadWholeFile(zips + "/badcrc.zip"));
    Serve("damaged.zip", TestSupport::ReadWholeFile(zips + "/damaged.zip"));
    Serve("shortstored.zip", TestSupport::ReadWholeFile(zips + "/shortstored.zip"));
    Serve("shortdeflated.zip", TestSupport::ReadWholeFile(zips + "/shortdeflated.zip"));
    Serve("cut.zip", python.substr(0, python.size() / 2));
    // Far above the archives themselves, far below the bomb's 8 MB.
    Platform::Services services = Platform::Installed();
    const Platform::Services saved = services;
    SmallDisk disk(*services.files);
    disk.folder = base_ + "x/unz";
    disk.room = 1 << 20;
    services.files = &disk;
    Platform::Install(services);
    const struct {
        const char* zip;
        std::vector<std::string> left;
    } cases[] = {
        {"bomb.zip", {"a.txt", "big.bin"}},
        {"badcrc.zip", {"a.txt", "big.bin"}},
        // Its entry fails to inflate after a hundred kilobytes were written.
        {"damaged.zip", {"a.txt", "big.bin"}},
        // Every byte present reads well and the last read gives none, 1,000 of the declared 140,000 bytes in.
        {"shortstored.zip", {"a.txt", "big.bin"}},
        {"shortdeflated.zip", {"a.txt", "big.bin"}},
        {"cut.zip", {"big.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        TestSupport::RemoveTree(base_);
        ASSERT_TRUE(CreateZipFolders(base_ + "x/unz/"));
        ASSERT_TRUE(TestSupport::WriteWholeFile(base_ + "x/unz/big.bin", "old"));
        ASSERT_TRUE(Get(Url(std::string("/files/") + c.zip), "<<MYGAMES>>x/unz", kDownloadZipTarget));
        Finish();
        EXPECT_EQ(Downloader.progress[State::kState], -1);
        EXPECT_EQ(File("x/unz/big.bin"), "old");
        EXPECT_EQ(Names("x/unz"), c.left) << "nothing half-written is left";
        if (c.left.size() == 2) {
            EXPECT_EQ(File("x/unz/a.txt"), "new-a");
        }
        EXPECT_EQ(Names("x"), std::vector<std::string>{"unz"}) << "the archive itself is gone";
    }
    // On a disk it fits, the same archive unpacks whole over the old file.
    disk.room = 16 << 20;
    ASSERT_TRUE(Get(Url("/files/bomb.zip"), "<<MYGAMES>>x/unz", kDownloadZipTarget));
    Finish();
    Platform::Install(saved);
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_TRUE(File("x/unz/big.bin") == std::string(8 << 20, '\0'));
}

// The files of an archive unpack whole whatever they add up to (here images and sounds over
// 100,000,000 bytes from an archive of a few hundred kilobytes), as long as the disk holds them.
TEST_F(DownloadTest, AnArchiveUnpacksWholeWhateverItsFilesAddUpTo) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    Serve("media.zip", TestSupport::ReadWholeFile(zips + "/media.zip"));
    Platform::FileInfo picture, sound;
    ASSERT_TRUE(Get(Url("/files/media.zip"), "<<MYGAMES>>x/unz", kDownloadZipTarget));
    Finish();
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    ASSERT_TRUE(Platform::Files().Stat(base_ + "x/unz/Picture/title.bmp", picture));
    ASSERT_TRUE(Platform::Files().Stat(base_ + "x/unz/Sound/theme.wav", sound));
    EXPECT_EQ(picture.size, 60000054);
    EXPECT_EQ(sound.size, 50000044);
    TestSupport::RemoveTree(base_ + "x");
}

// Holds the unpacking at one entry until the test lets it go.
class HeldFiles final : public TestSupport::ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;
    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        if (mode == Platform::OpenMode::Write && path.ends_with("a.txt_part")) {
            reached = true;
            while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return inner_.Open(path, mode);
    }
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
};

// Past its last stop point the worker cannot be stopped: the abort waits its bound on the
// platform's clock, returns, and the worker unpacks alone without its result showing.
TEST_F(DownloadTest, AnAbortWhileUnpackingReturnsInTimeAndTheWorkerEndsAlone) {
    const std::string zips = MakeZips();
    ASSERT_FALSE(zips.empty());
    Serve("python.zip", TestSupport::ReadWholeFile(zips + "/python.zip"));
    Serve("data.bin", "data");
    Platform::Services services = Platform::Installed();
    const Platform::Services saved = services;
    HeldFiles held(*services.files);
    services.files = &held;
    Platform::Install(services);
    FakeRunner runner;
    ASSERT_TRUE(Get(Url("/files/python.zip"), "<<MYGAMES>>x/unz", kDownloadZipTarget, false, runner.Handle()));
    ASSERT_TRUE(WaitFor([&] { return held.reached.load(); }));
    const uint32_t before = platform_.clock.TickMs();
    Downloader.Abort();
    const uint32_t waited = platform_.clock.TickMs() - before;
    EXPECT_GE(waited, 300u);
    EXPECT_LE(waited, 305u);
    EXPECT_FALSE(Downloader.Busy());
    EXPECT_FALSE(runner.downloadWait);
    EXPECT_EQ(Downloader.progress[State::kState], -1);
    held.released = true;
    // The worker finishes the archive and removes it; the poll joins it, the state stays.
    ASSERT_TRUE(WaitFor([&] { return File("x/unz/sub/b.txt").size() == 4000 && Names("").size() == 1; }));
    for (int i = 0; i < 3; ++i) Downloader.Poll();
    EXPECT_EQ(Downloader.progress[State::kState], -1);
    EXPECT_EQ(Names(""), std::vector<std::string>{"x"});
    // The next download waits for that worker before it reuses anything.
    ASSERT_TRUE(Get(Url("/files/data.bin"), "<<MYGAMES>>"));
    Finish();
    Platform::Install(saved);
    EXPECT_EQ(Downloader.progress[State::kState], 1);
    EXPECT_EQ(File("data.bin"), "data");
}

}  // namespace
