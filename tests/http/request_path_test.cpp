#include <gtest/gtest.h>

#include <QVApi/QVApi.h>

#include <nlohmann/json.hpp>

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestServer.h"
#include "RawHttpServer.h"
#include "TcpTestServer.h"

namespace {

using nlohmann::json;

class RequestPath : public ::testing::Test {
protected:
    void SetUp() override { api.Init("127.0.0.1", server.port(), 1); }

    qvtest::HttpTestServer server;
    QVApi api;
};

TEST_F(RequestPath, BodyBytesAreCompactSortedAndEscaped) {
    struct Case {
        const char* rateType;
        const char* expectedBody;
    } cases[] = {
        {"ab", R"({"params":{"rateType":"ab"},"timeout_sec":5})"},
        {"", R"({"params":{"rateType":""},"timeout_sec":5})"},
        {"q\"b\\n\nc\x01", "{\"params\":{\"rateType\":\"q\\\"b\\\\n\\nc\\u0001\"},\"timeout_sec\":5}"},
        {"\b\t\f\r\x1f", "{\"params\":{\"rateType\":\"\\b\\t\\f\\r\\u001f\"},\"timeout_sec\":5}"},
        {"a/b\x7f\xC3\xA9\xE4\xB8\xAD", "{\"params\":{\"rateType\":\"a/b\x7f\xC3\xA9\xE4\xB8\xAD\"},\"timeout_sec\":5}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedBody);
        api.RateQueryList(c.rateType, 5);
        auto req = server.Last();
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, "/qv/rate/queryList");
        EXPECT_EQ(req.body, c.expectedBody);
    }
}

TEST_F(RequestPath, AnswerBodyIsReturnedWhateverItsStatus) {
    struct Case {
        int status;
        std::string body;
    } cases[] = {{200, R"({"ok":true,"data":[1,2]})"}, {500, "internal <b>error</b>"}, {404, "not json"}, {200, ""}};
    for (const Case& c : cases) {
        server.Reply(c.status, c.body);
        EXPECT_EQ(std::string(api.RateQueryList("x", 5)), c.body);
    }
}

// Init may be called again, say to point the object at another gateway: the
// latest address stands, and every request still carries exactly one
// Content-Type line, in place of the default header lines.
TEST(RequestHeaders, OneContentTypeLineHoweverOftenInitIsCalled) {
    qvtest::HttpTestServer server;
    const qvtest::RefusingPort refusing;
    QVApi api;
    api.Init("127.0.0.1", refusing.port(), 1);
    EXPECT_EQ(json::parse(api.RateQueryList("x", 5))["ok"], false);
    for (int i = 0; i < 3; ++i) api.Init("127.0.0.1", server.port(), 1);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        api.RateQueryList("x", 5);
        EXPECT_EQ(server.Last().Header("Content-Type"), std::vector<std::string>{"application/json"});
        EXPECT_TRUE(server.Last().Header("User-Agent").empty());
    }
    EXPECT_EQ(server.Count(), 2u);
}

TEST(RequestErrors, FailedTransfersReturnTheErrorObject) {
    const qvtest::RefusingPort refusing;
    QVApi api;
    api.Init("127.0.0.1", refusing.port(), 1);
    json e = json::parse(api.RateQueryList("x", 2));
    EXPECT_EQ(e, (json{{"ok", false}, {"data", json::object()},
                       {"err", "Post err=7 msg=Couldn't connect to server res="}}));
    // Serialised compactly with sorted keys.
    EXPECT_EQ(std::string(api.RateQueryList("x", 2)),
              R"({"data":{},"err":"Post err=7 msg=Couldn't connect to server res=","ok":false})");

    QVApi noInit;
    json before = json::parse(noInit.RateQueryList("x", 2));
    EXPECT_EQ(before["ok"], false);
    EXPECT_EQ(before["err"].get<std::string>().rfind("Post err=", 0), 0u);
}

// An answer cut off by the gateway closing the connection: inside the header
// block it is a failure, like a body shorter than announced; a complete
// header block is a success.
TEST(RequestCutOff, AnswerCutOffInsideItsHeadersIsAFailure) {
    const std::string partial =
        R"({"data":{},"err":"Post err=18 msg=Transferred a partial file res=","ok":false})";
    struct Case {
        const char* what;
        const char* answer;
        std::string result;
    } cases[] = {
        {"status line only", "HTTP/1.1 200 OK\r\n", partial},
        {"half of the headers", "HTTP/1.1 200 OK\r\nContent-Type: text/pl", partial},
        {"headers without their blank line", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", partial},
        {"a length, no blank line", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", partial},
        {"an interim answer, then a cut-off one", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", partial},
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         R"({"data":{},"err":"Post err=18 msg=Transferred a partial file res=abc","ok":false})"},
        {"empty answer", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"body up to the close", "HTTP/1.1 500 Oops\r\n\r\nabc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::RawHttpServer server(c.answer);
        QVApi api;
        api.Init("127.0.0.1", server.port(), 1);
        EXPECT_EQ(std::string(api.RateQueryList("x", 5)), c.result);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(RequestPath, TimeoutReturnsErrorObjectWithThePartReceived) {
    // The part received ends in the middle of a UTF-8 sequence.
    server.ReplyPartialThenStall("part\xE4\xB8");
    std::string text = api.RateQueryList("x", 1);
    json e = json::parse(text);
    EXPECT_EQ(e["ok"], false);
    EXPECT_EQ(e["data"], json::object());
    const std::string err = e["err"];
    EXPECT_EQ(err.rfind("Post err=28 msg=", 0), 0u) << err;
    // The invalid tail is reported, replaced by U+FFFD, instead of throwing.
    EXPECT_NE(err.find(" res=part\xEF\xBF\xBD"), std::string::npos) << err;
}

TEST_F(RequestPath, InvalidUtf8ArgumentThrowsAndKeepsThePreviousResult) {
    server.Reply(200, "first");
    const char* first = api.RateQueryList("ok", 5);
    ASSERT_STREQ(first, "first");
    const std::size_t before = server.Count();
    for (const char* bad : {"\xFF", "ab\xC3", "\x80", "\xED\xA0\x80"}) {
        try {
            api.RateQueryList(bad, 5);
            ADD_FAILURE() << "no exception";
        } catch (const json::type_error& e) {
            EXPECT_EQ(e.id, 316);
        }
    }
    EXPECT_EQ(server.Count(), before);
    EXPECT_STREQ(first, "first");
}

TEST_F(RequestPath, NullTextIsAnErrorObjectAndPostsNothing) {
    json e = json::parse(api.RateQueryList(nullptr, 5));
    EXPECT_EQ(e["ok"], false);
    EXPECT_EQ(e["data"], json::object());
    const std::string err = e["err"];
    EXPECT_NE(err.find("RateQueryList"), std::string::npos);
    EXPECT_NE(err.find("rateType"), std::string::npos);
    EXPECT_EQ(server.Count(), 0u);
}

TEST_F(RequestPath, ResultTextBelongsToItsThread) {
    server.SetHandler([](const httplib::Request& req, httplib::Response& res) {
        res.set_content(json::parse(req.body)["params"]["rateType"].get<std::string>(), "text/plain");
    });
    const char* mine = api.RateQueryList("main", 5);
    std::string other;
    std::thread t([&] {
        const char* p = api.RateQueryList("worker", 5);
        other = p;
    });
    t.join();
    EXPECT_STREQ(mine, "main");
    EXPECT_EQ(other, "worker");
}

TEST_F(RequestPath, ManyThreadsEachGetTheirOwnAnswer) {
    server.SetHandler([](const httplib::Request& req, httplib::Response& res) {
        res.set_content("re:" + json::parse(req.body)["params"]["rateType"].get<std::string>(), "text/plain");
    });
    constexpr int kThreads = 16;
    constexpr int kEach = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                if (std::string(api.RateQueryList(tag.c_str(), 10)) != "re:" + tag) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.Count(), static_cast<std::size_t>(kThreads * kEach));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator takes the place of malloc's; it counts for itself.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process holds on its heap.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A thread's result text does not keep the storage of a large answer once a
// much smaller one has replaced it.
TEST(RequestResultText, LargeAnswerIsNotKeptAfterASmallOne) {
    constexpr std::size_t kLarge = 8 << 20;
    const std::string large(kLarge, 'L');
    qvtest::RawHttpServer largeServer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLarge) +
                                      "\r\n\r\n" + large);
    qvtest::RawHttpServer smallServer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    QVApi largeApi;
    largeApi.Init("127.0.0.1", largeServer.port(), 1);
    QVApi smallApi;
    smallApi.Init("127.0.0.1", smallServer.port(), 1);

    ASSERT_STREQ(smallApi.RateQueryList("x", 10), "ok");
    const std::size_t before = HeapInUse();
    ASSERT_EQ(std::string(largeApi.RateQueryList("x", 10)), large);
    const char* small = smallApi.RateQueryList("x", 10);
    const std::size_t after = HeapInUse();
    EXPECT_STREQ(small, "ok");
    EXPECT_LT(after, before + kLarge / 8) << "held " << after - before << " bytes more than before";
}

// A QVApi without a derived class accepts the connection calls silently.
TEST(QVApiBase, UsableWithoutDerivedClass) {
    QVApi api;
    api.Connect();
    api.Close();
    SUCCEED();
}

}  // namespace
