// An application built outside CMake against an installed QVApi, with
// nothing but the package's pkg-config flags:
//
//   g++ consumer.cpp $(pkg-config --cflags --libs QVApi)
//
// It needs the public header, a generated push-message header and the
// protobuf headers at compile time, the library and the protobuf runtime at
// link time, and the installed library at run time. It talks to no server.

#include <QVApi/QVApi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hq/notify/TickerNotify.pb.h"

namespace {

class App : public QVApi {
public:
    void OnClose(bool, const char*) override { ++closes; }
    int closes = 0;
};

}  // namespace

int main() {
    TickerNotify sent;
    sent.mutable_security()->set_code("00700");
    sent.mutable_ticker()->set_price(320.4);
    TickerNotify received;
    if (!received.ParseFromString(sent.SerializeAsString()) || received.security().code() != "00700" ||
        received.ticker().price() != 320.4) {
        std::fprintf(stderr, "consumer: push message did not survive a round trip\n");
        return 1;
    }

    App app;
    app.Init("127.0.0.1", 1, 1);
    // A null text is refused with the error object before anything is sent.
    const std::string answer = app.RateQueryList(nullptr, 1);
    if (answer.find("\"ok\":false") == std::string::npos) {
        std::fprintf(stderr, "consumer: unexpected answer %s\n", answer.c_str());
        return 1;
    }
    std::printf("consumer: %s\n", answer.c_str());
    return 0;
}
