// HTTP through libcurl's multi interface, so that Cancel can wake a transfer that waits
// on a silent server.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

// alloc-ok-file: status-line parts, header lines and the URL as sent; the download worker fails on bad_alloc

namespace Native {
namespace {

bool CurlHeaderNameIs(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char a = line[i] >= 'A' && line[i] <= 'Z' ? char(line[i] - 'A' + 'a') : line[i];
        if (a != name[i]) return false;
    }
    return true;
}

// The URL as the system's client sends it: without a user name and password before its
// host, which the connection is made without, and with the blanks of its path and query
// escaped, which curl would refuse. `url` names its scheme.
std::string CurlRequestUrl(const std::string& url) {
    const size_t authority = url.find("://") + 3;
    const size_t end = std::min(url.find_first_of("/?#", authority), url.size());
    const size_t at = end > authority ? url.rfind('@', end - 1) : std::string::npos;
    const size_t host = at == std::string::npos || at < authority ? authority : at + 1;
    std::string out = url.substr(0, authority);
    out.append(url, host, end - host);
    for (size_t i = end; i < url.size(); ++i) {
        if (url[i] == ' ')
            out += "%20";
        else
            out += url[i];
    }
    return out;
}

std::string CurlTrim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

class CurlTransfer final : public Platform::HttpTransfer {
public:
    ~CurlTransfer() override = default;

    Platform::HttpResult Run(const Platform::HttpRequest& request, Platform::HttpReceiver& receiver) override;

    void Cancel() override {
        cancelled_ = true;
        std::lock_guard<std::mutex> lock(multiMutex_);
        if (multi_) curl_multi_wakeup(multi_);
    }

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnWrite(char* data, size_t size, size_t count, void* user);
    bool DeliverHeaders();

    std::atomic<bool> cancelled_{false};
    std::mutex multiMutex_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    Platform::HttpReceiver* receiver_ = nullptr;
    std::optional<std::string> contentLength_;  // of the response whose headers came last
    bool location_ = false;                      // that response names a Location
    long lineStatus_ = 0;                        // the status its status line gives
    bool headersDelivered_ = false;
    bool receiverStopped_ = false;
};

size_t CurlTransfer::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<CurlTransfer*>(user);
    const std::string_view line(data, size * count);
    // Every response (a redirect, an interim 100, a proxy's answer to CONNECT) starts over.
    if (line.starts_with("HTTP/")) {
        self.contentLength_.reset();
        self.location_ = false;
        self.lineStatus_ = 0;
        const size_t blank = line.find(' ');
        for (size_t i = blank == std::string_view::npos ? line.size() : blank + 1;
             i < line.size() && line[i] >= '0' && line[i] <= '9' && self.lineStatus_ < 1000; ++i)
            self.lineStatus_ = self.lineStatus_ * 10 + (line[i] - '0');
    } else if (CurlHeaderNameIs(line, "content-length")) {
        self.contentLength_ = CurlTrim(line.substr(sizeof("content-length")));
    } else if (CurlHeaderNameIs(line, "location")) {
        self.location_ = true;
    } else if (line == "\r\n" || line == "\n") {
        // The final response's headers are handed over as they end, not with the first body
        // bytes: a connection lost before the body, or an abort, still leaves its status.
        // An interim answer and a redirect curl follows are not the final response; a status
        // curl has not taken as the response's own is a proxy's answer to CONNECT.
        long status = 0;
        curl_easy_getinfo(self.easy_, CURLINFO_RESPONSE_CODE, &status);
        const bool interim = status >= 100 && status < 200;
        const bool followed = status >= 300 && status < 400 && self.location_;
        if (status != 0 && status == self.lineStatus_ && !interim && !followed && !self.DeliverHeaders()) return 0;
    }
    return size * count;
}

bool CurlTransfer::DeliverHeaders() {
    if (headersDelivered_) return !receiverStopped_;
    headersDelivered_ = true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    const std::string* length = contentLength_ ? &*contentLength_ : nullptr;
    if (!receiver_->Headers(int32_t(status), length)) receiverStopped_ = true;
    return !receiverStopped_;
}

size_t CurlTransfer::OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& self = *static_cast<CurlTransfer*>(user);
    const size_t total = size * count;
    if (self.cancelled_ || !self.DeliverHeaders()) return CURL_WRITEFUNC_ERROR;
    for (size_t done = 0; done < total;) {
        const size_t piece = std::min<size_t>(total - done, 4096);
        if (!self.receiver_->Body(reinterpret_cast<const uint8_t*>(data) + done, piece)) {
            self.receiverStopped_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        done += piece;
    }
    return total;
}

Platform::HttpResult CurlTransfer::Run(const Platform::HttpRequest& request, Platform::HttpReceiver& receiver) {
    using Platform::HttpResult;
    if (cancelled_) return HttpResult::Stopped;
    // curl would guess http for a URL without a scheme; the system's client fails it.
    const size_t schemeEnd = request.url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0 || request.url.find_first_of("/?#") < schemeEnd)
        return HttpResult::Failed;
    receiver_ = &receiver;
    easy_ = curl_easy_init();
    if (!easy_) return HttpResult::Failed;
    curl_slist* headers = nullptr;
    // curl would otherwise ask a POST server for "100 Continue" and wait for it.
    headers = curl_slist_append(headers, "Expect:");
    for (size_t start = 0; start < request.headers.size();) {
        size_t end = request.headers.find("\r\n", start);
        if (end == std::string::npos) end = request.headers.size();
        if (end > start) headers = curl_slist_append(headers, request.headers.substr(start, end - start).c_str());
        start = end + 2;
    }
    const std::string url = CurlRequestUrl(request.url);
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (request.verb == "POST") {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.verb != "GET") {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    }
    switch (request.proxy) {
        case Platform::HttpProxy::System: break;  // the environment's proxy variables
        case Platform::HttpProxy::Direct: curl_easy_setopt(easy_, CURLOPT_PROXY, ""); break;
        case Platform::HttpProxy::Named:
            curl_easy_setopt(easy_, CURLOPT_PROXY, request.proxyName.c_str());
            curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
            break;
    }
    {
        std::lock_guard<std::mutex> lock(multiMutex_);
        multi_ = curl_multi_init();
    }
    HttpResult result = HttpResult::Failed;
    if (multi_ && curl_multi_add_handle(multi_, easy_) == CURLM_OK) {
        int running = 1;
        bool broken = false;
        while (running && !cancelled_) {
            if (curl_multi_perform(multi_, &running) != CURLM_OK) {
                broken = true;
                break;
            }
            if (running && !cancelled_ && curl_multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                broken = true;
                break;
            }
        }
        CURLcode code = CURLE_FAILED_INIT;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left))
            if (message->msg == CURLMSG_DONE) code = message->data.result;
        if (cancelled_ || receiverStopped_)
            result = HttpResult::Stopped;
        else if (broken || code != CURLE_OK)
            result = HttpResult::Failed;
        else
            result = DeliverHeaders() ? HttpResult::Done : HttpResult::Stopped;
        curl_multi_remove_handle(multi_, easy_);
    }
    {
        std::lock_guard<std::mutex> lock(multiMutex_);
        if (multi_) curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
    curl_slist_free_all(headers);
    return result;
}

class CurlHttp final : public Platform::HttpService {
public:
    CurlHttp() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    std::unique_ptr<Platform::HttpTransfer> NewTransfer() override { return std::make_unique<CurlTransfer>(); }
};

}  // namespace
}  // namespace Native

namespace Platform {

HttpService* NativeHttp() {
    // Made on the first call, which start-up makes on the main thread before any worker.
    static Native::CurlHttp http;
    return &http;
}

}  // namespace Platform
