// HTTP through WinINet. Cancel closes the open handles, which makes a blocked call on
// them return.
#include "platform/windows/native.h"
// After native.h, which brings <windows.h> in first.
#include <wininet.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/http.h"

namespace Platform::Native {
namespace {

class WinInetTransfer final : public HttpTransfer {
public:
    ~WinInetTransfer() override { CloseAll(); }

    HttpResult Run(const HttpRequest& request, HttpReceiver& receiver) override;

    void Cancel() override {
        cancelled_ = true;
        CloseAll();
    }

private:
    // Null once Cancel has closed everything.
    HINTERNET Keep(HINTERNET& slot, HINTERNET handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) {
            if (handle) InternetCloseHandle(handle);
            return nullptr;
        }
        slot = handle;
        return handle;
    }
    void CloseAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (HINTERNET* slot : {&request_, &connection_, &internet_}) {
            if (*slot) InternetCloseHandle(*slot);
            *slot = nullptr;
        }
    }

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    HINTERNET internet_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
};

HttpResult WinInetTransfer::Run(const HttpRequest& request, HttpReceiver& receiver) {
    if (cancelled_) return HttpResult::Stopped;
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
    HINTERNET internet =
        Keep(internet_, InternetOpenW(agent.c_str(), access,
                                      access == INTERNET_OPEN_TYPE_PROXY ? proxyName.c_str() : nullptr, nullptr, 0));
    if (!internet) return cancelled_ ? HttpResult::Stopped : HttpResult::Failed;
    HINTERNET connection = Keep(connection_, InternetConnectW(internet, host.data(), parts.nPort, nullptr, nullptr,
                                                              INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return cancelled_ ? HttpResult::Stopped : HttpResult::Failed;
    const std::wstring verb = Widen(request.verb);
    HINTERNET req =
        Keep(request_, HttpOpenRequestW(connection, verb.c_str(), target.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!req) return cancelled_ ? HttpResult::Stopped : HttpResult::Failed;
    const std::wstring headers = Widen(request.headers);
    if (!HttpSendRequestW(req, headers.empty() ? nullptr : headers.c_str(), DWORD(headers.size()),
                          request.body.empty() ? nullptr : const_cast<char*>(request.body.data()),
                          DWORD(request.body.size())))
        return cancelled_ ? HttpResult::Stopped : HttpResult::Failed;
    DWORD status = 0, statusSize = sizeof status;
    if (!HttpQueryInfoW(req, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr))
        return cancelled_ ? HttpResult::Stopped : HttpResult::Failed;
    wchar_t length[1024] = {};
    DWORD lengthSize = sizeof length - sizeof(wchar_t);
    std::string lengthText;
    const bool hasLength = HttpQueryInfoW(req, HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr) != FALSE;
    if (hasLength) lengthText = Narrow(std::wstring_view(length, lengthSize / sizeof(wchar_t)));
    if (!receiver.Headers(int32_t(status), hasLength ? &lengthText : nullptr)) return HttpResult::Stopped;
    uint8_t chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(req, chunk, sizeof chunk, &got))
            return cancelled_ ? HttpResult::Stopped : HttpResult::Failed;
        if (cancelled_) return HttpResult::Stopped;
        if (got == 0) return HttpResult::Done;
        if (!receiver.Body(chunk, got)) return HttpResult::Stopped;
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
