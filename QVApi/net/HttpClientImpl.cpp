#include "net/HttpClientImpl.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace qv {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlStringDeleter {
    void operator()(char* p) const { curl_free(p); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Seconds to whole milliseconds, truncated toward zero.
long ToMillis(double seconds, double factor) { return static_cast<long>(seconds * factor); }

}  // namespace

std::atomic<int>& liveClients() {
    static std::atomic<int> count{0};
    return count;
}

void HttpClientImpl::GlobalInit() { curl_global_init(CURL_GLOBAL_ALL); }

void HttpClientImpl::GlobalCleanup() { curl_global_cleanup(); }

std::string HttpClientImpl::UrlEncode(const std::string& text) {
    EasyHandle h(curl_easy_init());
    if (!h) return {};
    CurlString out(curl_easy_escape(h.get(), text.data(), static_cast<int>(text.size())));
    if (!out) return {};
    return std::string(out.get());
}

std::string HttpClientImpl::UrlDecode(const std::string& text) {
    EasyHandle h(curl_easy_init());
    if (!h) return {};
    int outLen = 0;
    CurlString out(curl_easy_unescape(h.get(), text.data(), static_cast<int>(text.size()), &outLen));
    if (!out) return {};
    return std::string(out.get(), static_cast<std::size_t>(outLen));
}

std::size_t HttpClientImpl::onWriteData(char* data, std::size_t size, std::size_t count, void* stream) {
    const std::size_t n = size * count;
    static_cast<std::string*>(stream)->append(data, n);
    return n;
}

HttpResponse HttpClientImpl::Post(const std::string& url, const std::string& body,
                                  const std::vector<std::string>& headers, double timeoutSec) {
    return Perform("Post", url, &body, headers, timeoutSec);
}

HttpResponse HttpClientImpl::Get(const std::string& url, const std::vector<std::string>& headers,
                                 double timeoutSec) {
    return Perform("Get", url, nullptr, headers, timeoutSec);
}

HttpResponse HttpClientImpl::Perform(const char* method, const std::string& url, const std::string* body,
                                     const std::vector<std::string>& headers, double timeoutSec) const {
    std::string received;
    CURLcode code = CURLE_BAD_FUNCTION_ARGUMENT;
    {
        EasyHandle h(curl_easy_init());
        HeaderList list;
        if (h) {
            CURL* c = h.get();
            if (verbose) curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
            if (!proxyEnabled) curl_easy_setopt(c, CURLOPT_PROXY, "");
            if (!sslVerify) curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
            if (!caInfo.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caInfo.c_str());
            curl_easy_setopt(c, CURLOPT_URL, url.c_str());
            if (body) {
                curl_easy_setopt(c, CURLOPT_POST, 1L);
            } else {
                curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
            }
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
            curl_slist* lines = nullptr;
            for (const std::string& line : headers) {
                if (curl_slist* head = curl_slist_append(lines, line.c_str())) lines = head;
            }
            list.reset(lines);
            if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
            // The body goes out up to its first NUL: libcurl measures it with strlen.
            if (body) curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ToMillis(timeoutSec, 750.0));
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ToMillis(timeoutSec, 1000.0));
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpClientImpl::onWriteData);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
            code = curl_easy_perform(c);
        }
        // The handle is cleaned up before the header list it still refers to.
        h.reset();
    }

    HttpResponse response;
    response.result = static_cast<int>(code);
    if (code != CURLE_OK) {
        response.error_text = std::string(method) + " err=" + std::to_string(response.result) +
                              " msg=" + curl_easy_strerror(code) + " res=" + received;
    }
    response.body = std::move(received);
    return response;
}

}  // namespace qv
