#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "HttpTestServer.h"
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

TEST(HttpClient, DefaultHeadersOnlyUntilACustomLineIsAdded) {
    qvtest::HttpTestServer server;
    Client client(1);
    client.SetBaseUrl(BaseUrl(server));

    client.PostJson("/p", {}, "x", 5);
    auto first = server.Last();
    EXPECT_EQ(first.Header("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
    ASSERT_EQ(first.Header("User-Agent").size(), 1u);
    EXPECT_NE(first.Header("User-Agent")[0].find("Mozilla/5.0"), std::string::npos);

    client.AddHeader("X-Test:1");
    client.PostJson("/p", {}, "x", 5);
    auto second = server.Last();
    EXPECT_EQ(second.Header("X-Test"), std::vector<std::string>{"1"});
    EXPECT_TRUE(second.Header("User-Agent").empty());
    // libcurl's own Content-Type for a form POST, not the default line.
    EXPECT_NE(second.Header("Content-Type"), std::vector<std::string>{});
}

TEST(HttpClient, BodyGoesOutUpToItsFirstNul) {
    qvtest::HttpTestServer server;
    Client client(1);
    client.SetBaseUrl(BaseUrl(server));
    client.PostJson("/p", {}, std::string("ab\0cd", 5), 5);
    EXPECT_EQ(server.Last().body, "ab");
}

TEST(HttpClient, FailuresAreReportedAsValues) {
    Client client(1);
    client.SetBaseUrl("http://127.0.0.1:" + std::to_string(qvtest::UnusedPort()));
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
    qv::HttpResponse bad = impl.Get("http://127.0.0.1:" + std::to_string(qvtest::UnusedPort()) + "/g", {}, 2);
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
