// HTTP through WinINet, asynchronously, so that Cancel ends a transfer that waits on a
// silent server.
#include "platform/windows/native.h"
// After native.h, which brings <windows.h> in first.
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <new>
#include <string>
#include <vector>

#include "platform/http.h"

// alloc-ok-file: RunSteps runs only inside the handler of Run, where memory not had fails the download

namespace Platform::Native {
namespace {

// What WinINet's completions reach. A pending call may finish after the transfer has
// given up on it, so the block lives until the request handle reports its closing.
struct WinInetCall {
    HANDLE completed = nullptr;  // auto-reset; one call is pending at a time
    DWORD_PTR result = 0;
    DWORD error = 0;
    // Where pending calls leave their counts. Reads go through InternetReadFileEx:
    // InternetReadFile may clear its count after queueing a read that has already
    // finished (Wine does), and a lost count reads as the end of the body.
    DWORD available = 0;
    INTERNET_BUFFERSA read{};
    uint8_t chunk[4096] = {};
    std::wstring headers;  // what a pending send reads
    std::string body;
    std::atomic<int> owners{2};  // the transfer and the request handle

    WinInetCall() { completed = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
    ~WinInetCall() {
        if (completed) CloseHandle(completed);
    }
    void Release() {
        if (--owners == 0) delete this;
    }
};

void CALLBACK WinInetStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    auto* call = reinterpret_cast<WinInetCall*>(context);
    if (!call) return;
    if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
        const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
        call->result = result->dwResult;
        call->error = result->dwError;
        SetEvent(call->completed);
    } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
        call->Release();
    }
}

// The client runs asynchronously: a blocked call cannot be interrupted on every system,
// a wait for its completion can.
class WinInetTransfer final : public HttpTransfer {
public:
    WinInetTransfer() : cancel_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~WinInetTransfer() override {
        CloseAll();
        if (cancel_) CloseHandle(cancel_);
    }

    HttpResult Run(const HttpRequest& request, HttpReceiver& receiver) override;
    // The transfer itself; Run turns memory that cannot be had into a failed download.
    HttpResult RunSteps(const HttpRequest& request, HttpReceiver& receiver);

    void Cancel() override {
        cancelled_ = true;
        if (cancel_) SetEvent(cancel_);
    }

private:
    // True when a call that answered FALSE has completed with success.
    bool Finish(BOOL immediate, WinInetCall& call) {
        if (immediate) return true;
        if (GetLastError() != ERROR_IO_PENDING) return false;
        HANDLE waits[2] = {call.completed, cancel_};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 || cancelled_) return false;
        return call.result != 0;
    }
    // How many bytes have arrived, so that a read never waits for more than that (a read
    // completes only once its buffer is full or the body has ended). Waits for the first
    // byte; 0 at the end of the body.
    bool Available(WinInetCall& call, DWORD& count) {
        for (;;) {
            call.available = 0;
            if (InternetQueryDataAvailable(request_, &call.available, 0, 0)) {
                count = call.available;
                return true;
            }
            // Once the data has come, asking again answers at once.
            if (!Finish(FALSE, call)) return false;
        }
    }
    void CloseAll() {
        for (HINTERNET* slot : {&request_, &connection_, &internet_}) {
            if (*slot) InternetCloseHandle(*slot);
            *slot = nullptr;
        }
    }
    HttpResult Failed() { return cancelled_ ? HttpResult::Stopped : HttpResult::Failed; }

    std::atomic<bool> cancelled_{false};
    HANDLE cancel_ = nullptr;
    HINTERNET internet_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
};

HttpResult WinInetTransfer::Run(const HttpRequest& request, HttpReceiver& receiver) {
    try {
        return RunSteps(request, receiver);
    } catch (const std::bad_alloc&) {
        return Failed();
    }
}

// Copies of the address, headers and body, as long as the game made them.
HttpResult WinInetTransfer::RunSteps(const HttpRequest& request, HttpReceiver& receiver) {
    if (cancelled_ || !cancel_) return HttpResult::Stopped;
    const std::wstring url = Widen(request.url);
    std::vector<wchar_t> host(4096), path(4096), extra(4096);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = DWORD(host.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = DWORD(path.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = DWORD(extra.size());
    if (!InternetCrackUrlW(url.c_str(), DWORD(url.size()), 0, &parts)) return HttpResult::Failed;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS)
        flags |= INTERNET_FLAG_SECURE;
    else if (parts.nScheme != INTERNET_SCHEME_HTTP)
        return HttpResult::Failed;
    const std::wstring target = std::wstring(path.data()) + extra.data();

    const std::wstring agent = Widen(request.userAgent);
    const std::wstring proxyName = Widen(request.proxyName);
    DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
    if (request.proxy == HttpProxy::Direct) access = INTERNET_OPEN_TYPE_DIRECT;
    if (request.proxy == HttpProxy::Named) access = INTERNET_OPEN_TYPE_PROXY;
    internet_ = InternetOpenW(agent.c_str(), access, access == INTERNET_OPEN_TYPE_PROXY ? proxyName.c_str() : nullptr,
                              nullptr, INTERNET_FLAG_ASYNC);
    if (!internet_) return Failed();
    InternetSetStatusCallbackW(internet_, &WinInetStatus);
    connection_ = InternetConnectW(internet_, host.data(), parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection_) return Failed();
    auto* call = new WinInetCall;
    const std::wstring verb = Widen(request.verb);
    request_ = HttpOpenRequestW(connection_, verb.c_str(), target.c_str(), nullptr, nullptr, nullptr, flags,
                                reinterpret_cast<DWORD_PTR>(call));
    if (!request_) {
        delete call;
        return Failed();
    }
    // From here the request handle owns a share of the call block.
    struct Owner {
        WinInetCall* call;
        ~Owner() { call->Release(); }
    } owner{call};
    call->headers = Widen(request.headers);
    call->body = request.body;
    const BOOL sent =
        HttpSendRequestW(request_, call->headers.empty() ? nullptr : call->headers.c_str(), DWORD(call->headers.size()),
                         call->body.empty() ? nullptr : call->body.data(), DWORD(call->body.size()));
    if (!Finish(sent, *call)) return Failed();
    DWORD status = 0, statusSize = sizeof status;
    if (!HttpQueryInfoW(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr))
        return Failed();
    wchar_t length[1024] = {};
    DWORD lengthSize = sizeof length - sizeof(wchar_t);
    std::string lengthText;
    const bool hasLength = HttpQueryInfoW(request_, HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr) != FALSE;
    if (hasLength) lengthText = Narrow(std::wstring_view(length, lengthSize / sizeof(wchar_t)));
    if (!receiver.Headers(int32_t(status), hasLength ? &lengthText : nullptr)) return HttpResult::Stopped;
    // WinINet ends the body quietly when the connection closes before the announced
    // length: that is a broken transfer. Answers without a body announce none.
    uint64_t announced = 0;
    if (hasLength && request.verb != "HEAD" && status != 204 && status != 304)
        std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), announced);
    uint64_t total = 0;
    for (;;) {
        DWORD available = 0;
        if (!Available(*call, available)) return Failed();
        if (cancelled_) return HttpResult::Stopped;
        // With nothing announced as ready, the read itself tells the end of the body.
        call->read = INTERNET_BUFFERSA{};
        call->read.dwStructSize = sizeof call->read;
        call->read.lpvBuffer = call->chunk;
        call->read.dwBufferLength = available ? std::min<DWORD>(available, sizeof call->chunk) : sizeof call->chunk;
        const BOOL read = InternetReadFileExA(request_, &call->read, IRF_ASYNC, reinterpret_cast<DWORD_PTR>(call));
        if (!Finish(read, *call)) return Failed();
        if (cancelled_) return HttpResult::Stopped;
        const DWORD got = call->read.dwBufferLength;
        if (got == 0) return total < announced ? HttpResult::Failed : HttpResult::Done;
        total += got;
        if (!receiver.Body(call->chunk, got)) return HttpResult::Stopped;
    }
}

class WinInetHttp final : public HttpService {
public:
    std::unique_ptr<HttpTransfer> NewTransfer() override { return std::make_unique<WinInetTransfer>(); }
};

}  // namespace
}  // namespace Platform::Native

namespace Platform {

HttpService* NativeHttp() {
    static Native::WinInetHttp http;
    return &http;
}

}  // namespace Platform
