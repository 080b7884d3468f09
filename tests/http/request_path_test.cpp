#include <gtest/gtest.h>

#include <QVApi/QVApi.h>

#include "HttpTestServer.h"

namespace {

TEST(RequestPath, RateQueryListPostsBody) {
    qvtest::HttpTestServer server;
    QVApi api;
    api.Init("127.0.0.1", server.port(), 1);
    server.Reply(200, "answer");
    EXPECT_STREQ(api.RateQueryList("ab", 5), "answer");
    EXPECT_EQ(server.Last().body, R"({"params":{"rateType":"ab"},"timeout_sec":5})");
    EXPECT_EQ(server.Last().path, "/qv/rate/queryList");
}

}  // namespace
