#pragma once

#include <string>
#include <vector>

namespace qv {

// Result of one HTTP transfer.
struct HttpResponse {
    int result = 0;          // libcurl result code, 0 on success
    std::string error_text;  // empty on success
    std::string body;        // every byte of the answer received, also on failure
};

// Blocking HTTP transfers. Header lines are complete "Name:value" lines; the
// time-out is in seconds.
class IHttpClient {
public:
    IHttpClient() = default;
    virtual ~IHttpClient() = default;
    IHttpClient(const IHttpClient&) = delete;
    IHttpClient& operator=(const IHttpClient&) = delete;

    virtual void GlobalInit() {}
    virtual void GlobalCleanup() {}
    virtual void SetVerbose(bool on) = 0;
    virtual void SetProxyEnabled(bool on) = 0;
    virtual void SetSslVerify(bool on) = 0;
    virtual void SetCaInfo(const std::string& path) = 0;
    virtual std::string UrlEncode(const std::string& text) = 0;
    virtual std::string UrlDecode(const std::string& text) = 0;
    virtual HttpResponse Get(const std::string& url, const std::vector<std::string>& headers,
                             double timeoutSec) = 0;
    virtual HttpResponse Post(const std::string& url, const std::string& body,
                              const std::vector<std::string>& headers, double timeoutSec) = 0;
};

}  // namespace qv
