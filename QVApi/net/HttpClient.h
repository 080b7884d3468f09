#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/IHttpClient.h"

namespace qv {

// Number of HttpClient objects alive in the process. The first one initialises
// libcurl globally, the last one cleans it up.
std::atomic<int>& liveClients();

// HTTP client: a base address, header lists, query building and the
// process-wide libcurl initialisation on top of an IHttpClient implementation.
// It also owns a worker pool that no request uses; requests run synchronously
// on the caller's thread.
template <class HttpClientImplT, class ThreadPoolImplT>
class HttpClient final {
public:
    explicit HttpClient(int workers)
        : impl(std::make_unique<HttpClientImplT>()), pool(std::make_unique<ThreadPoolImplT>(workers)) {
        if (liveClients().fetch_add(1) == 0) impl->GlobalInit();
    }

    ~HttpClient() {
        if (liveClients().fetch_sub(1) == 1) impl->GlobalCleanup();
        defaultHeaders.clear();
        customHeaders.clear();
        baseUrl.clear();
        pool.reset();
        impl.reset();
    }

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetBaseUrl(const std::string& url) { baseUrl = url; }
    void AddHeader(const std::string& line) { customHeaders.push_back(line); }
    virtual void SetVerbose(bool on) { impl->SetVerbose(on); }
    virtual void SetProxyEnabled(bool on) { impl->SetProxyEnabled(on); }
    std::string UrlEncode(const std::string& text) { return impl->UrlEncode(text); }

    // "k1=v1&k2=v2" in ascending key order; only values are percent-encoded.
    std::string BuildQuery(const std::map<std::string, std::string>& params) {
        std::string query;
        bool first = true;
        for (const auto& [key, value] : params) {
            if (!first) query += '&';
            first = false;
            query += key;
            query += '=';
            query += UrlEncode(value);
        }
        return query;
    }

    // One blocking POST of `body` to baseUrl + path (+ "?" + query).
    HttpResponse PostJson(const std::string& path, const std::map<std::string, std::string>& params,
                          const std::string& body, double timeoutSec) {
        std::string url = baseUrl;
        url += path;
        if (!params.empty()) {
            url += '?';
            url += BuildQuery(params);
        }
        const std::vector<std::string>& headers = customHeaders.empty() ? defaultHeaders : customHeaders;
        // The implementation hands libcurl a NUL-terminated body, so it goes out
        // up to its first NUL byte.
        return impl->Post(url, body, headers, timeoutSec);
    }

private:
    std::unique_ptr<HttpClientImplT> impl;
    std::unique_ptr<ThreadPoolImplT> pool;
    std::string baseUrl;
    std::vector<std::string> customHeaders;
    std::vector<std::string> defaultHeaders{
        "User-Agent:Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/78.0.3904.97 Safari/537.36",
        "Content-Type:application/x-www-form-urlencoded"};
};

}  // namespace qv
