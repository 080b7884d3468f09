// A small application built two ways by scripts/test.sh: outside CMake
// against an installed QVApi, with nothing but the package's pkg-config flags,
//
//   g++ consumer.cpp $(pkg-config --cflags --libs QVApi)
//
// and inside a CMake project that includes the QVApi source tree with
// add_subdirectory (tests/installed/subproject). It needs the public
// header, a generated push-message header and the protobuf headers at compile
// time, the library and the protobuf runtime at link time, and the library at
// run time. It talks to no server. It prints what it checked, and exits with
// status 1 when a check fails.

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

    std::printf("consumer: a TickerNotify push message survived serialising and parsing\n");

    App app;
    app.Init("127.0.0.1", 1, 1);
    // A null text is refused with the error object naming the member and the
    // argument, before anything is sent (nothing listens on port 1).
    const std::string expected = R"({"data":{},"err":"RateQueryList: argument rateType is a null pointer","ok":false})";
    const std::string answer = app.RateQueryList(nullptr, 1);
    if (answer != expected) {
        std::fprintf(stderr, "consumer: RateQueryList(nullptr) answered %s, expected %s\n", answer.c_str(),
                     expected.c_str());
        return 1;
    }
    std::printf("consumer: RateQueryList(nullptr) was refused before sending, with the expected error object\n");
    std::printf("consumer: all checks passed\n");
    return 0;
}
