// The time-out that a request member is given limits its transfer: the whole
// transfer to the time-out, the connect to three quarters of it. The bounds
// are wide (these check which limit was set, not how fast anything is), yet
// each is narrower than the gap to the next plausible wrong limit.
#include <gtest/gtest.h>

#include <QVApi/QVApi.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "HttpTestServer.h"
#include "TcpTestServer.h"

namespace {

using nlohmann::json;
using Seconds = std::chrono::duration<double>;

struct TimedResult {
    double seconds;
    std::string err;
};

TimedResult Timed(const std::function<const char*()>& request) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text = request();
    const double elapsed = Seconds(std::chrono::steady_clock::now() - start).count();
    const json result = json::parse(text);
    EXPECT_EQ(result.at("ok"), false) << text;
    // at(), not value("err", default): an error object always has "err", and
    // value()'s look-up path, inlined, gives g++'s -Wnull-dereference a null
    // iterator to warn about in optimised builds.
    return {elapsed, result.at("err").get<std::string>()};
}

// A member with parameters, or one that sends "timeout_sec" alone.
struct TimeoutCase {
    const char* member;
    int timeout;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.member << "(" << c.timeout << " s)"; }

const char* Call(QVApi& api, const TimeoutCase& c) {
    if (std::string(c.member) == "RateQueryList") return api.RateQueryList("x", c.timeout);
    return api.TradeLogout(c.timeout);
}

std::string CaseName(const ::testing::TestParamInfo<TimeoutCase>& info) {
    return std::string(info.param.member) + std::to_string(info.param.timeout) + "s";
}

class StalledAnswer : public ::testing::TestWithParam<TimeoutCase> {};

// The gateway sends part of an answer, then nothing: the total time-out ends
// the transfer.
TEST_P(StalledAnswer, EndsAtTheTimeout) {
    qvtest::HttpTestServer server;
    server.ReplyPartialThenStall("part");
    QVApi api;
    api.Init("127.0.0.1", server.port(), 1);
    const double t = GetParam().timeout;
    const TimedResult r = Timed([&] { return Call(api, GetParam()); });
    EXPECT_EQ(r.err.rfind("Post err=28 ", 0), 0u) << r.err;
    EXPECT_GE(r.seconds, t - 0.05);
    EXPECT_LT(r.seconds, t * 1.6);
}

INSTANTIATE_TEST_SUITE_P(Members, StalledAnswer,
                         ::testing::Values(TimeoutCase{"RateQueryList", 1}, TimeoutCase{"RateQueryList", 2},
                                           TimeoutCase{"TradeLogout", 1}, TimeoutCase{"TradeLogout", 2}),
                         CaseName);

class StalledConnect : public ::testing::TestWithParam<TimeoutCase> {};

// A connect to a listener whose accept queue is full never completes: the
// connect time-out ends the transfer, at three quarters of the time-out.
TEST_P(StalledConnect, EndsAtThreeQuartersOfTheTimeout) {
    qvtest::TcpTestServer listener;
    QVApi api;
    api.Init("127.0.0.1", listener.StallingPort(), 1);
    const double t = GetParam().timeout;
    const TimedResult r = Timed([&] { return Call(api, GetParam()); });
    EXPECT_EQ(r.err.rfind("Post err=28 ", 0), 0u) << r.err;
    EXPECT_GE(r.seconds, t * 0.75 - 0.05);
    EXPECT_LT(r.seconds, t * 0.75 + 0.6);
}

INSTANTIATE_TEST_SUITE_P(Members, StalledConnect,
                         ::testing::Values(TimeoutCase{"RateQueryList", 4}, TimeoutCase{"TradeLogout", 4}), CaseName);

}  // namespace
