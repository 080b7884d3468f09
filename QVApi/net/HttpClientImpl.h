#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "net/IHttpClient.h"

namespace qv {

// libcurl implementation: a fresh easy handle for every transfer, so transfers
// on different threads share nothing but the read-only settings below.
class HttpClientImpl final : public IHttpClient {
public:
    void GlobalInit() override;
    void GlobalCleanup() override;
    void SetVerbose(bool on) override { verbose = on; }
    void SetProxyEnabled(bool on) override { proxyEnabled = on; }
    void SetSslVerify(bool on) override { sslVerify = on; }
    void SetCaInfo(const std::string& path) override { caInfo = path; }
    std::string UrlEncode(const std::string& text) override;
    std::string UrlDecode(const std::string& text) override;
    HttpResponse Get(const std::string& url, const std::vector<std::string>& headers,
                     double timeoutSec) override;
    HttpResponse Post(const std::string& url, const std::string& body,
                      const std::vector<std::string>& headers, double timeoutSec) override;

    // libcurl write callback: appends the block to the std::string at `stream`.
    static std::size_t onWriteData(char* data, std::size_t size, std::size_t count, void* stream);

private:
    HttpResponse Perform(const char* method, const std::string& url, const std::string* body,
                         const std::vector<std::string>& headers, double timeoutSec) const;

    bool verbose = false;
    bool proxyEnabled = true;
    bool sslVerify = true;
    std::string caInfo;
};

}  // namespace qv
