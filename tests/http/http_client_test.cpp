#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "HttpTestServer.h"
#include "RawHttpServer.h"
#include "TcpTestServer.h"
#include "net/HttpClient.h"
#include "net/HttpClientImpl.h"
#include "tools/ThreadPoolImpl.h"

namespace {

using Client = qv::HttpClient<qv::HttpClientImpl, qv::ThreadPoolImpl>;

std::string BaseUrl(const qvtest::HttpTestServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }

TEST(HttpClient, PostsBodyToBaseUrlAndPath) {
    qvtest::HttpTestServer server;
    Client client(4);
    client.SetBaseUrl(BaseUrl(server));
    qv::HttpResponse r = client.PostJson("/a/b", {}, "{\"x\":1}", 5);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error_text, "");
    EXPECT_EQ(r.body, "{\"x\":1}");
    auto req = server.Last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/a/b");
    EXPECT_EQ(req.body, "{\"x\":1}");
}

TEST(HttpClient, QueryEncodesValuesInKeyOrder) {
    qvtest::HttpTestServer server;
    Client client(1);
    EXPECT_EQ(client.BuildQuery({}), "");
    EXPECT_EQ(client.BuildQuery({{"b", "x y"}, {"a", "1&2"}}), "a=1%262&b=x%20y");

    client.SetBaseUrl(BaseUrl(server));
    server.SetHandler([](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_param_value("a") + "|" + req.get_param_value("b"), "text/plain");
    });
    qv::HttpResponse r = client.PostJson("/q", {{"b", "x y"}, {"a", "1&2"}}, "{}", 5);
    EXPECT_EQ(r.body, "1&2|x y");
}

TEST(HttpClient, UrlEncodeAndDecode) {
    qv::HttpClientImpl impl;
    EXPECT_EQ(impl.UrlEncode("a b/&\xC3\xA9"), "a%20b%2F%26%C3%A9");
    EXPECT_EQ(impl.UrlDecode("a%20b%00c"), std::string("a b\0c", 5));
    EXPECT_EQ(impl.UrlEncode(""), "");
}

// The header lines as they go on the wire, compared whole: libcurl would add
// a form content type of its own ("Content-Type: application/...", with a
// space) if the default line were missing.
TEST(HttpClient, DefaultHeaderLinesOnlyUntilACustomLineIsAdded) {
    const std::vector<std::string> defaults{
        "User-Agent:Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/78.0.3904.97 Safari/537.36",
        "Content-Type:application/x-www-form-urlencoded"};
    qvtest::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    Client client(1);
    client.SetBaseUrl(server.BaseUrl());

    ASSERT_EQ(client.PostJson("/p", {}, "x", 5).body, "ok");
    client.AddHeader("X-Test:1");
    client.AddHeader("Content-Type:application/json");
    ASSERT_EQ(client.PostJson("/p", {}, "x", 5).body, "ok");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::vector<std::vector<std::string>> expected{
        defaults, {"X-Test:1", "Content-Type:application/json"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(requests[i].head);
        // libcurl's own lines (Host, Accept, Content-Length) surround ours.
        std::vector<std::string> ours;
        for (const std::string& line : requests[i].HeaderLines()) {
            if (line.rfind("Host:", 0) != 0 && line.rfind("Accept:", 0) != 0 && line.rfind("Content-Length:", 0) != 0)
                ours.push_back(line);
        }
        EXPECT_EQ(ours, expected[i]);
    }
}

// Above 1 MiB libcurl would ask for "100 Continue" and wait up to a second
// for it before sending the body.
TEST(HttpClient, LargeBodyGoesOutWithoutExpect) {
    qvtest::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
    Client client(1);
    client.SetBaseUrl(server.BaseUrl());
    client.AddHeader("Content-Type:application/json");
    const std::string body(1536 * 1024, 'b');
    ASSERT_EQ(client.PostJson("/big", {}, body, 10).body, "done");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, body);
    for (const std::string& line : requests[0].HeaderLines()) EXPECT_NE(line.rfind("Expect", 0), 0u) << line;
}

// Sets environment variables (or removes those given no value) for the life
// of the object, then restores them.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved.push_back({name, old != nullptr, old ? old : ""});
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~ScopedEnvironment() {
        for (const Saved& s : saved) {
            if (s.present) {
                ::setenv(s.name.c_str(), s.value.c_str(), 1);
            } else {
                ::unsetenv(s.name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        std::string name;
        bool present;
        std::string value;
    };
    std::vector<Saved> saved;
};

// With proxy use allowed (the default) libcurl's proxy variables apply; once
// it is switched off they are ignored.
TEST(HttpClient, ProxyFromTheEnvironmentUnlessSwitchedOff) {
    qvtest::HttpTestServer proxy;
    proxy.Reply(200, "via proxy");
    qvtest::HttpTestServer gateway;
    gateway.Reply(200, "direct");
    const std::string proxyUrl = BaseUrl(proxy);
    ScopedEnvironment env{{"http_proxy", proxyUrl.c_str()}, {"no_proxy", nullptr}, {"NO_PROXY", nullptr},
                          {"all_proxy", nullptr}, {"ALL_PROXY", nullptr}};
    Client client(1);
    client.SetBaseUrl(BaseUrl(gateway));

    EXPECT_EQ(client.PostJson("/p", {}, "x", 5).body, "via proxy");
    ASSERT_EQ(proxy.Count(), 1u);
    EXPECT_EQ(proxy.Last().path, BaseUrl(gateway) + "/p");  // the proxy is asked for the whole address
    EXPECT_EQ(gateway.Count(), 0u);

    client.SetProxyEnabled(false);
    EXPECT_EQ(client.PostJson("/p", {}, "x", 5).body, "direct");
    EXPECT_EQ(proxy.Count(), 1u);
    EXPECT_EQ(gateway.Count(), 1u);
}

TEST(HttpClient, BodyGoesOutUpToItsFirstNul) {
    qvtest::HttpTestServer server;
    Client client(1);
    client.SetBaseUrl(BaseUrl(server));
    client.PostJson("/p", {}, std::string("ab\0cd", 5), 5);
    EXPECT_EQ(server.Last().body, "ab");
}

TEST(HttpClient, FailuresAreReportedAsValues) {
    const qvtest::RefusingPort refusing;
    Client client(1);
    client.SetBaseUrl("http://127.0.0.1:" + std::to_string(refusing.port()));
    qv::HttpResponse r = client.PostJson("/p", {}, "x", 2);
    EXPECT_EQ(r.result, 7);
    EXPECT_EQ(r.error_text, "Post err=7 msg=Couldn't connect to server res=");
    EXPECT_EQ(r.body, "");

    Client noBase(1);
    qv::HttpResponse bad = noBase.PostJson("/p", {}, "x", 2);
    EXPECT_NE(bad.result, 0);
    EXPECT_EQ(bad.error_text.rfind("Post err=", 0), 0u);
}

TEST(HttpClient, TimeoutKeepsThePartReceived) {
    qvtest::HttpTestServer server;
    server.ReplyPartialThenStall("partial");
    Client client(1);
    client.SetBaseUrl(BaseUrl(server));
    qv::HttpResponse r = client.PostJson("/slow", {}, "x", 1);
    EXPECT_EQ(r.result, 28);
    EXPECT_EQ(r.body, "partial");
    EXPECT_EQ(r.error_text.rfind("Post err=28 msg=", 0), 0u);
    EXPECT_EQ(r.error_text.substr(r.error_text.size() - 12), " res=partial");
}

TEST(HttpClient, GetUsesGetAndItsOwnErrorPrefix) {
    qvtest::HttpTestServer server;
    server.Reply(200, "got");
    qv::HttpClientImpl impl;
    qv::HttpResponse r = impl.Get(BaseUrl(server) + "/g", {}, 5);
    EXPECT_EQ(r.body, "got");
    EXPECT_EQ(server.Last().method, "GET");
    const qvtest::RefusingPort refusing;
    qv::HttpResponse bad = impl.Get("http://127.0.0.1:" + std::to_string(refusing.port()) + "/g", {}, 2);
    EXPECT_EQ(bad.error_text.rfind("Get err=7 ", 0), 0u);
}

// Counts libcurl's global initialisation through a stand-in implementation.
std::atomic<int> inits{0};
std::atomic<int> cleanups{0};
struct CountingCurl final : qv::IHttpClient {
    void GlobalInit() override { ++inits; }
    void GlobalCleanup() override { ++cleanups; }
    void SetVerbose(bool) override {}
    void SetProxyEnabled(bool) override {}
    void SetSslVerify(bool) override {}
    void SetCaInfo(const std::string&) override {}
    std::string UrlEncode(const std::string& t) override { return t; }
    std::string UrlDecode(const std::string& t) override { return t; }
    qv::HttpResponse Get(const std::string&, const std::vector<std::string>&, double) override { return {}; }
    qv::HttpResponse Post(const std::string&, const std::string&, const std::vector<std::string>&,
                          double) override {
        return {};
    }
};

TEST(HttpClient, GlobalInitAndCleanupFollowTheLiveCount) {
    using Counting = qv::HttpClient<CountingCurl, qv::ThreadPoolImpl>;
    ASSERT_EQ(qv::liveClients().load(), 0);
    { Counting a(1); }
    { Counting b(1); }
    EXPECT_EQ(inits.load(), 2);
    EXPECT_EQ(cleanups.load(), 2);
    {
        Counting a(1);
        Counting b(1);
        EXPECT_EQ(qv::liveClients().load(), 2);
    }
    EXPECT_EQ(inits.load(), 3);
    EXPECT_EQ(cleanups.load(), 3);
    EXPECT_EQ(qv::liveClients().load(), 0);
}

}  // namespace
