#include "net/HttpClientImpl.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "net/Timeout.h"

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

// "<method> err=<code> msg=<libcurl's text> res=<what was received>", built
// in one buffer: the part received may be large.
std::string ErrorText(const char* method, CURLcode code, const std::string& received) {
    const std::string number = std::to_string(static_cast<int>(code));
    const char* message = curl_easy_strerror(code);
    std::string text;
    text.reserve(std::strlen(method) + number.size() + std::strlen(message) + received.size() + 15);
    text.append(method).append(" err=").append(number).append(" msg=").append(message).append(" res=");
    text.append(received);
    return text;
}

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
    auto* received = static_cast<Received*>(stream);
    const std::size_t n = size * count;
    try {
        received->body.append(data, n);
    } catch (...) {
        // An exception must not unwind through libcurl's C frames: keep it
        // for the caller of curl_easy_perform and end the transfer.
        received->failure = std::current_exception();
        return 0;
    }
    return n;
}

std::size_t HttpClientImpl::onHeaderData(char* data, std::size_t size, std::size_t count, void* stream) {
    auto* received = static_cast<Received*>(stream);
    const std::size_t n = size * count;
    const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    if (blank) {
        received->headerBlockEnded = true;
    } else if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        received->headerBlockEnded = false;
    }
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
    Received received;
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
            auto append = [&lines](const char* line) {
                if (curl_slist* head = curl_slist_append(lines, line)) lines = head;
            };
            for (const std::string& line : headers) append(line.c_str());
            // Without this, a body above 1 MiB makes libcurl send
            // "Expect: 100-continue" and wait up to a second for an interim
            // answer that the gateway never sends. A name without a value
            // only removes libcurl's own header; nothing goes on the wire.
            if (body) append("Expect:");
            list.reset(lines);
            if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
            // The body goes out up to its first NUL: libcurl measures it with strlen.
            if (body) curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
            // Whole milliseconds; a time-out of 0 or less gives 0, which
            // libcurl takes as its default connect time-out and no limit on
            // the transfer. long may have 32 bits: large values are clamped.
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ClampedCount<long>(timeoutSec, 750.0));
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ClampedCount<long>(timeoutSec, 1000.0));
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpClientImpl::onWriteData);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HttpClientImpl::onHeaderData);
            curl_easy_setopt(c, CURLOPT_HEADERDATA, &received);
            code = curl_easy_perform(c);
        }
        // The handle is cleaned up before the header list it still refers to.
        h.reset();
    }
    if (received.failure) std::rethrow_exception(received.failure);
    // An answer cut off inside its header block is not a complete answer,
    // even when libcurl, having seen the connection close, reports success.
    if (code == CURLE_OK && !received.headerBlockEnded) code = CURLE_PARTIAL_FILE;

    HttpResponse response;
    response.result = static_cast<int>(code);
    if (code != CURLE_OK) response.error_text = ErrorText(method, code, received.body);
    response.body = std::move(received.body);
    return response;
}

}  // namespace qv
