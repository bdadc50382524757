#pragma once
// HTTP and HTTPS requests: one request per transfer, run on the calling thread, its
// response handed over piece by piece as it arrives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Platform {

enum class HttpProxy {
    System,  // the system's configured settings
    Direct,  // no proxy whatever the system says
    Named,   // HttpRequest::proxyName
};

struct HttpRequest {
    std::string url;      // "http://" or "https://", host, optional port, path and query
    std::string verb;     // "GET" or "POST"
    std::string headers;  // extra request headers, each line ended by "\r\n" (the last may lack it)
    std::string body;     // sent as is; empty for none
    std::string userAgent;
    HttpProxy proxy = HttpProxy::System;
    std::string proxyName;  // "host:port"
};

// Receives the final response (after redirects). Returning false stops the transfer.
class HttpReceiver {
public:
    virtual ~HttpReceiver() = default;
    // The status line and headers have arrived; `contentLength` is the text of the
    // Content-Length header, null when the response has none. Called once, before Body.
    virtual bool Headers(int32_t status, const std::string* contentLength) = 0;
    // The next piece of the body (at most 4,096 bytes), handed over as soon as it has come.
    virtual bool Body(const uint8_t* bytes, size_t count) = 0;
};

enum class HttpResult {
    Done,     // the whole response was received
    Failed,   // a bad URL, no connection, a broken transfer (a body shorter than announced)
    Stopped,  // the receiver said stop, or Cancel
};

class HttpTransfer {
public:
    virtual ~HttpTransfer() = default;
    // Sends the request and receives the response; blocks the calling thread. Once per
    // transfer.
    virtual HttpResult Run(const HttpRequest& request, HttpReceiver& receiver) = 0;
    // From any thread, before, during or after Run: Run returns Stopped soon, without
    // waiting for the network.
    virtual void Cancel() = 0;
};

class HttpService {
public:
    virtual ~HttpService() = default;
    // Null when the system offers no HTTP client.
    virtual std::unique_ptr<HttpTransfer> NewTransfer() = 0;
};

// This target's HTTP client; lives for the process.
HttpService* NativeHttp();

}  // namespace Platform
