/*
 * Checks the body that TradeLogin posts and its refusal to post without a usable key or password.
 * The fixture puts a fresh random key into the environment for each test and points the client at
 * a server that echoes bodies, so a successful call returns what it sent. Expected bodies are
 * encrypted separately with the same key, while failing calls must return an error object and
 * leave the server's request count at zero.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QVApi/QVApi.h>

#include <string>
#include <thread>
#include <vector>

#include "HttpTestServer.h"
#include "LoginTestSupport.h"

namespace {

class TradeLogin : public qvtest::LoginKeyEnvironment {
protected:
    void SetUp() override {
        keyText = qvtest::NewLoginKeyText();
        SetKey(keyText);
        api.Init("127.0.0.1", server.port(), 1);
    }

    // The error object must be the login-key error and carry no secret.
    void ExpectKeyError(const char* result, const std::string& keyShown, const std::string& password) {
        const nlohmann::json error = nlohmann::json::parse(result);
        EXPECT_EQ(error["ok"], false);
        EXPECT_EQ(error["data"], nlohmann::json::object());
        const std::string err = error["err"].get<std::string>();
        EXPECT_NE(err.find("login key"), std::string::npos) << err;
        // With no key set there is nothing to look for, and searching for an empty string would
        // succeed at position 0 and fail the test.
        if (!keyShown.empty()) {
            EXPECT_EQ(err.find(keyShown), std::string::npos) << err;
        }
        EXPECT_EQ(err.find(password), std::string::npos) << err;
        EXPECT_EQ(server.Count(), 0u);
    }

    std::string keyText;
    qvtest::HttpTestServer server;  // echoes each request body
    QVApi api;
};

TEST_F(TradeLogin, PostsEncryptedPassword) {
    // Padding adds 1 to 16 bytes, so even an empty password fills a block. Up to 15 bytes give 16
    // cipher bytes and 24 Base64 characters; 16 bytes give 32 and 44.
    const struct {
        const char* name;
        std::string password;
        std::size_t textLength;
    } cases[] = {
        {"empty", "", 24},
        {"15 bytes", "abcdefghijklmno", 24},
        {"16 bytes", "abcdefghijklmnop", 44},
        {"UTF-8", "p\xc3\xa4sswort\xe2\x82\xac", 24},
        {"not UTF-8", "\x80\xfe\xff\x01 \"\\", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expectedBody = qvtest::ExpectedLoginBody(keyText, c.password, 7);
        EXPECT_EQ(api.TradeLogin(c.password.c_str(), 7), expectedBody);

        const qvtest::RecordedRequest request = server.Last();
        EXPECT_EQ(request.path, "/trade/TradeLogin");
        EXPECT_EQ(request.body, expectedBody);
        const std::string sent = nlohmann::json::parse(request.body)["params"]["password"].get<std::string>();
        EXPECT_EQ(sent.size(), c.textLength);
        // Neither 16 nor 32 is a multiple of 3, so the Base64 text ends in '=' in each case.
        EXPECT_EQ(sent.back(), '=');
    }
    EXPECT_EQ(server.Count(), std::size(cases));
}

// ECB uses no random start value, so equal passwords under one key must encrypt to equal text.
TEST_F(TradeLogin, SamePasswordGivesSameText) {
    const std::string first = api.TradeLogin("secret", 3);
    const std::string second = api.TradeLogin("secret", 3);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, qvtest::ExpectedLoginBody(keyText, "secret", 3));
    EXPECT_NE(first, api.TradeLogin("secreT", 3));
}

TEST_F(TradeLogin, MalformedKeyPostsNothing) {
    const std::string valid = keyText;
    // A valid key is 24 bytes, written as exactly 32 Base64 characters without padding. The
    // "padded" case keeps the 32 characters but decodes to only 22 bytes, so checking the text
    // length alone would not catch it.
    const struct {
        const char* name;
        std::string key;
    } cases[] = {
        {"21 bytes", qvtest::ToBase64(qvtest::RandomBytes(21))},
        {"32 bytes", qvtest::ToBase64(qvtest::RandomBytes(32))},
        {"33 characters", valid + "A"},
        {"31 characters", valid.substr(1)},
        {"character outside the alphabet", valid.substr(0, 5) + "*" + valid.substr(6)},
        {"space inside", valid.substr(0, 5) + " " + valid.substr(6)},
        {"padded", valid.substr(0, 30) + "=="},
        {"trailing line break", valid + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client was initialised under a valid key, so the changed variable has to take effect
        // at the next login.
        SetKey(c.key);
        ExpectKeyError(api.TradeLogin("hunter2", 5), c.key, "hunter2");
    }
}

TEST_F(TradeLogin, MissingKeyPostsNothing) {
    if (QVAPI_TEST_LIBRARY_HAS_DEFAULT_KEY) GTEST_SKIP() << "the library was built with a default login key";
    ClearKey();
    ExpectKeyError(api.TradeLogin("hunter2", 5), "", "hunter2");
    SetKey("");  // an empty variable counts as not set
    ExpectKeyError(api.TradeLogin("hunter2", 5), "", "hunter2");
}

TEST_F(TradeLogin, NullPasswordPostsNothing) {
    const nlohmann::json error = nlohmann::json::parse(api.TradeLogin(nullptr, 5));
    EXPECT_EQ(error["ok"], false);
    EXPECT_NE(error["err"].get<std::string>().find("password"), std::string::npos);
    EXPECT_EQ(server.Count(), 0u);
}

// The key was set before these threads start; each thread gets its own result.
TEST_F(TradeLogin, ConcurrentLogins) {
    constexpr int kThreads = 8;
    constexpr int kLogins = 5;
    // The outer vector gets its full size before the threads start, so each thread appends only to
    // its own element and needs no lock.
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLogins; ++i) {
                // Passwords differ by thread and login, such as "pw-3-2", so a result handed to
                // the wrong thread would not match.
                const std::string password = "pw-" + std::to_string(t) + "-" + std::to_string(i);
                results[t].push_back(api.TradeLogin(password.c_str(), 9));
            }
        });
    }
    for (auto& th : threads) th.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLogins; ++i) {
            const std::string password = "pw-" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(results[t][i], qvtest::ExpectedLoginBody(keyText, password, 9)) << password;
        }
    }
    // All 8 * 5 = 40 logins must have reached the server, one request each.
    EXPECT_EQ(server.Count(), static_cast<std::size_t>(kThreads * kLogins));
}

}  // namespace
