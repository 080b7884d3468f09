#pragma once

#include <cstddef>
#include <exception>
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

    // What one transfer collects through the two callbacks below.
    struct Received {
        std::string body;                 // every byte of the answer body so far
        bool headerBlockEnded = false;    // the blank line after the answer's header lines arrived
        std::exception_ptr failure;       // thrown while storing the body; ends the transfer
    };

    // libcurl write callback: appends the block to the body of the Received at
    // `stream`. An exception (out of memory) is kept there instead of crossing
    // libcurl, and the transfer is ended by returning 0.
    static std::size_t onWriteData(char* data, std::size_t size, std::size_t count, void* stream);
    // libcurl header callback, one header line per call: notes whether the
    // header block of the answer has ended. A status line begins a block
    // (an interim 1xx answer has a block of its own), the blank line ends it.
    static std::size_t onHeaderData(char* data, std::size_t size, std::size_t count, void* stream);

private:
    HttpResponse Perform(const char* method, const std::string& url, const std::string* body,
                         const std::vector<std::string>& headers, double timeoutSec) const;

    bool verbose = false;
    bool proxyEnabled = true;
    bool sslVerify = true;
    std::string caInfo;
};

}  // namespace qv
