// What the HTTP client hands to libcurl, seen through stand-ins for a few
// libcurl functions that this test program defines itself: its definitions
// take the place of libcurl's for the statically linked library, record what
// they are given, and forward to the real functions. The stand-in for
// curl_easy_setopt is in C (curl_setopt_spy.c) and reports here through the
// recorders of CurlSetoptSpy.h.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <dlfcn.h>

#include <climits>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CurlSetoptSpy.h"
#include "HttpTestServer.h"
#include "net/HttpClient.h"
#include "net/HttpClientImpl.h"
#include "tools/ThreadPoolImpl.h"

namespace {

// What each transfer handle was given. libcurl makes handles of its own
// inside a transfer, so the library's handle is the one that was given an
// address most recently.
struct Options {
    std::map<int, long> longs;
    std::map<int, std::string> texts;
    curl_slist* headers = nullptr;
};

struct Spy {
    std::mutex mutex;
    std::map<CURL*, Options> handles;
    CURL* transfer = nullptr;        // the handle that was given CURLOPT_URL last
    std::set<CURL*> cleanedUp;
    std::set<curl_slist*> freed;
    bool failInit = false;           // curl_easy_init returns no handle
    bool breakWrites = false;        // the body callback is made to throw
    bool performReturned = false;    // the last curl_easy_perform returned normally
    curl_write_callback libraryWrite = nullptr;
};

Spy& spy() {
    static Spy s;
    return s;
}

template <class Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// An answer too large to store throws std::bad_alloc or std::length_error,
// as the header says; which of the two is the standard library's choice.
template <class Call>
::testing::AssertionResult ThrowsTooLargeToStore(Call&& call) {
    try {
        call();
    } catch (const std::bad_alloc&) {
        return ::testing::AssertionSuccess();
    } catch (const std::length_error&) {
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "threw another exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "threw nothing";
}

// Hands the library's body callback a block too large for any string, so
// that storing it throws inside the callback.
size_t ThrowingWrite(char* data, size_t, size_t, void* stream) {
    return spy().libraryWrite(data, 1, std::numeric_limits<size_t>::max() / 2, stream);
}

}  // namespace

extern "C" {

CURL* curl_easy_init() {
    Spy& s = spy();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.failInit) return nullptr;
    }
    CURL* h = Real<CURL* (*)()>("curl_easy_init")();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handles[h] = Options();
    s.cleanedUp.erase(h);
    return h;
}

void curl_easy_cleanup(CURL* h) {
    {
        std::lock_guard<std::mutex> lock(spy().mutex);
        spy().cleanedUp.insert(h);
    }
    Real<void (*)(CURL*)>("curl_easy_cleanup")(h);
}

void curl_slist_free_all(curl_slist* list) {
    {
        std::lock_guard<std::mutex> lock(spy().mutex);
        spy().freed.insert(list);
    }
    Real<void (*)(curl_slist*)>("curl_slist_free_all")(list);
}

CURLcode curl_easy_perform(CURL* h) {
    {
        std::lock_guard<std::mutex> lock(spy().mutex);
        spy().performReturned = false;
    }
    const CURLcode result = Real<CURLcode (*)(CURL*)>("curl_easy_perform")(h);
    std::lock_guard<std::mutex> lock(spy().mutex);
    spy().performReturned = true;
    return result;
}

void qvtest_setopt_long(CURL* h, CURLoption option, long value) {
    std::lock_guard<std::mutex> lock(spy().mutex);
    spy().handles[h].longs[option] = value;
}

void qvtest_setopt_text(CURL* h, CURLoption option, const char* value) {
    std::lock_guard<std::mutex> lock(spy().mutex);
    spy().handles[h].texts[option] = value != nullptr ? value : "(null)";
    if (option == CURLOPT_URL) spy().transfer = h;
}

void qvtest_setopt_headers(CURL* h, curl_slist* headers) {
    std::lock_guard<std::mutex> lock(spy().mutex);
    spy().handles[h].headers = headers;
    spy().freed.erase(headers);
}

curl_write_callback qvtest_setopt_write_function(CURL*, curl_write_callback callback) {
    std::lock_guard<std::mutex> lock(spy().mutex);
    if (!spy().breakWrites) return callback;
    spy().libraryWrite = callback;
    return &ThrowingWrite;
}

}  // extern "C"

namespace {

using Client = qv::HttpClient<qv::HttpClientImpl, qv::ThreadPoolImpl>;

class CurlOptions : public ::testing::Test {
protected:
    void SetUp() override { client.SetBaseUrl("http://127.0.0.1:" + std::to_string(server.port())); }
    void TearDown() override {
        std::lock_guard<std::mutex> lock(spy().mutex);
        spy().failInit = false;
        spy().breakWrites = false;
    }

    // The option as the library's last transfer handle got it.
    static long Long(CURLoption option) {
        std::lock_guard<std::mutex> lock(spy().mutex);
        const auto& longs = spy().handles[spy().transfer].longs;
        auto it = longs.find(option);
        return it == longs.end() ? -12345 : it->second;
    }
    static std::string Text(CURLoption option) {
        std::lock_guard<std::mutex> lock(spy().mutex);
        const auto& texts = spy().handles[spy().transfer].texts;
        auto it = texts.find(option);
        return it == texts.end() ? "(not set)" : it->second;
    }
    static bool Has(CURLoption option) {
        std::lock_guard<std::mutex> lock(spy().mutex);
        const Options& o = spy().handles[spy().transfer];
        return o.longs.count(option) != 0 || o.texts.count(option) != 0;
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }

    qvtest::HttpTestServer server;
    Client client{1};
};

TEST_F(CurlOptions, TimeOutsInMilliseconds) {
    constexpr long long kMax = std::numeric_limits<long>::max();
    const bool wideLong = sizeof(long) >= 8;
    // Three quarters of the time-out to connect, all of it for the transfer;
    // 0 or less means libcurl's default connect time-out and no limit; values
    // beyond the range of long are clamped, not converted.
    struct Case {
        double seconds;
        long long connectMs;
        long long totalMs;
    } cases[] = {
        {3, 2250, 3000},
        {1.5, 1125, 1500},
        {0, 0, 0},
        {-1, 0, 0},
        {-750, 0, 0},
        {static_cast<double>(INT_MAX), wideLong ? 1610612735250LL : kMax, wideLong ? 2147483647000LL : kMax},
        {1e300, kMax, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        client.PostJson("/t", {}, "x", c.seconds);
        EXPECT_EQ(Long(CURLOPT_CONNECTTIMEOUT_MS), c.connectMs);
        EXPECT_EQ(Long(CURLOPT_TIMEOUT_MS), c.totalMs);
    }
}

TEST_F(CurlOptions, ProxyAndCertificateSettingsReachTheHandle) {
    qv::HttpClientImpl impl;
    // Defaults: proxies as libcurl finds them, peers verified, libcurl's CA
    // store, no verbose output.
    ASSERT_EQ(impl.Post(Url("/s"), "x", {}, 5).result, 0);
    for (CURLoption option : {CURLOPT_PROXY, CURLOPT_SSL_VERIFYPEER, CURLOPT_CAINFO, CURLOPT_VERBOSE}) {
        EXPECT_FALSE(Has(option)) << option;
    }

    impl.SetProxyEnabled(false);
    impl.SetSslVerify(false);
    impl.SetCaInfo("/etc/ca.pem");
    impl.SetVerbose(true);
    for (bool post : {true, false}) {
        SCOPED_TRACE(post ? "Post" : "Get");
        ASSERT_EQ(post ? impl.Post(Url("/s"), "x", {}, 5).result : impl.Get(Url("/s"), {}, 5).result, 0);
        EXPECT_EQ(Text(CURLOPT_PROXY), "");
        EXPECT_EQ(Long(CURLOPT_SSL_VERIFYPEER), 0);
        EXPECT_EQ(Text(CURLOPT_CAINFO), "/etc/ca.pem");
        EXPECT_EQ(Long(CURLOPT_VERBOSE), 1);
        EXPECT_EQ(Text(CURLOPT_URL), Url("/s"));
        EXPECT_EQ(Long(CURLOPT_NOSIGNAL), 1);
    }
}

TEST_F(CurlOptions, NoHandleIsABadArgumentFailure) {
    {
        std::lock_guard<std::mutex> lock(spy().mutex);
        spy().failInit = true;
    }
    qv::HttpResponse r = client.PostJson("/n", {}, "x", 5);
    EXPECT_EQ(r.result, 43);
    EXPECT_EQ(r.error_text, "Post err=43 msg=A libcurl function was given a bad argument res=");
    EXPECT_EQ(r.body, "");
    qv::HttpClientImpl impl;
    EXPECT_EQ(impl.Get("http://127.0.0.1:1/", {}, 5).error_text,
              "Get err=43 msg=A libcurl function was given a bad argument res=");
    EXPECT_EQ(impl.UrlEncode("a b"), "");
    EXPECT_EQ(impl.UrlDecode("a%20b"), "");
    EXPECT_EQ(server.Count(), 0u);
}

// An exception while the answer is stored does not cross libcurl: the
// transfer ends, handle and header list are freed, and then the exception
// leaves the call.
TEST_F(CurlOptions, ExceptionWhileStoringTheAnswerLeavesAfterTheTransfer) {
    server.Reply(200, "an answer");
    {
        std::lock_guard<std::mutex> lock(spy().mutex);
        spy().breakWrites = true;
    }
    client.AddHeader("X-A:1");
    EXPECT_TRUE(ThrowsTooLargeToStore([&] { client.PostJson("/w", {}, "x", 5); }));
    std::lock_guard<std::mutex> lock(spy().mutex);
    EXPECT_TRUE(spy().performReturned);
    EXPECT_EQ(spy().cleanedUp.count(spy().transfer), 1u);
    curl_slist* headers = spy().handles[spy().transfer].headers;
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(spy().freed.count(headers), 1u);
}

TEST(HttpClientCallbacks, BodyCallbackKeepsItsExceptionAndStopsTheTransfer) {
    qv::HttpClientImpl::Received received;
    char data[] = "abc";
    EXPECT_EQ(qv::HttpClientImpl::onWriteData(data, 1, 3, &received), 3u);
    EXPECT_EQ(received.body, "abc");
    EXPECT_FALSE(received.failure);
    EXPECT_EQ(qv::HttpClientImpl::onWriteData(data, 1, std::numeric_limits<size_t>::max() / 2, &received), 0u);
    ASSERT_TRUE(received.failure);
    EXPECT_TRUE(ThrowsTooLargeToStore([&] { std::rethrow_exception(received.failure); }));
    EXPECT_EQ(received.body, "abc");
}

}  // namespace
