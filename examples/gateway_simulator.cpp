// A local stand-in for the trading gateway, for the example application and
// manual testing. It listens on 127.0.0.1 only and answers every request path
// with a plausible JSON answer that echoes the request's parameters.
//
//   qvapi_gateway_simulator [httpPort] [pushPort] [seconds]
//
// Runs for `seconds` (default 60) and stops by itself.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A JSON answer: {"ok":true,"path":...,"request":<the request body>,"data":...}.
std::string Answer(const httplib::Request& req) {
    const std::string& p = req.path;
    std::string data = "{}";
    if (p == "/qv/rate/queryList") {
        data = R"([{"rateType":"HKD","rate":0.9137},{"rateType":"USD","rate":7.1215}])";
    } else if (p == "/trade/TradeLogin") {
        data = R"({"sessionId":"demo-session"})";
    } else if (p.rfind("/hq/", 0) == 0) {
        data = R"({"quotes":[{"code":"00700","price":"320.400","volume":1520300}]})";
    } else if (p.rfind("/trade/", 0) == 0) {
        data = R"({"entrustId":"100001","status":"accepted"})";
    }
    std::string body = req.body.empty() ? "null" : req.body;
    return "{\"data\":" + data + ",\"ok\":true,\"path\":\"" + p + "\",\"request\":" + body + "}";
}

}  // namespace

int main(int argc, char** argv) {
    const int httpPort = argc > 1 ? std::atoi(argv[1]) : 18080;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;

    httplib::Server server;
    server.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Answer(req), "application/json");
    });
    if (!server.bind_to_port("127.0.0.1", httpPort)) {
        std::fprintf(stderr, "simulator: cannot listen on 127.0.0.1:%d\n", httpPort);
        return 1;
    }
    std::thread http([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    std::printf("simulator: HTTP on 127.0.0.1:%d for %d s\n", httpPort, seconds);
    std::fflush(stdout);

    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    server.stop();
    http.join();
    return 0;
}
