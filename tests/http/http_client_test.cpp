#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "net/HttpClient.h"
#include "net/HttpClientImpl.h"
#include "tools/ThreadPoolImpl.h"

namespace {

using Client = qv::HttpClient<qv::HttpClientImpl, qv::ThreadPoolImpl>;

TEST(HttpClient, PostsBodyToBaseUrlAndPath) {
    qvtest::HttpTestServer server;
    Client client(4);
    client.SetBaseUrl("http://127.0.0.1:" + std::to_string(server.port()));
    qv::HttpResponse r = client.PostJson("/a/b", {}, "{\"x\":1}", 5);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error_text, "");
    EXPECT_EQ(r.body, "{\"x\":1}");
    auto req = server.Last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/a/b");
}

}  // namespace
