/*
 * Checks which key encrypts the login password: the built-in one while QVAPI_LOGIN_KEY is unset or
 * empty, otherwise the variable's. The test server echoes the posted body, so TradeLogin's result
 * can be compared directly with a body encrypted independently by the support header.
 */
#include <gtest/gtest.h>

#include <QVApi/QVApi.h>

#include <string>

#include "HttpTestServer.h"
#include "LoginTestSupport.h"

// This executable's login code was built with QVAPI_TEST_DEFAULT_KEY as its
// default key.

namespace {

class DefaultLoginKey : public qvtest::LoginKeyEnvironment {
protected:
    void SetUp() override { api.Init("127.0.0.1", server.port(), 1); }

    qvtest::HttpTestServer server;
    QVApi api;
};

TEST_F(DefaultLoginKey, UsedWhenVariableUnsetOrEmpty) {
    ClearKey();
    EXPECT_EQ(api.TradeLogin("secret", 4), qvtest::ExpectedLoginBody(QVAPI_TEST_DEFAULT_KEY, "secret", 4));
    SetKey("");
    EXPECT_EQ(api.TradeLogin("secret", 4), qvtest::ExpectedLoginBody(QVAPI_TEST_DEFAULT_KEY, "secret", 4));
}

TEST_F(DefaultLoginKey, VariableTakesPrecedence) {
    const std::string key = qvtest::NewLoginKeyText();
    SetKey(key);
    EXPECT_EQ(api.TradeLogin("secret", 4), qvtest::ExpectedLoginBody(key, "secret", 4));
}

TEST_F(DefaultLoginKey, MalformedVariableDoesNotFallBack) {
    SetKey("not a key");
    const std::string result = api.TradeLogin("secret", 4);
    EXPECT_NE(result.find("\"ok\":false"), std::string::npos) << result;
    // The error text must not reveal the default key, and the zero count shows that no login
    // encrypted with it was posted instead.
    EXPECT_EQ(result.find(QVAPI_TEST_DEFAULT_KEY), std::string::npos);
    EXPECT_EQ(server.Count(), 0u);
}

}  // namespace
