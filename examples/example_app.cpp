// Example trading application: initialises the library against a gateway,
// issues a few requests and prints their answers.
//
//   qvapi_example [host] [httpPort] [pushPort]

#include <QVApi/QVApi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ExampleApp : public QVApi {
public:
    void OnConnect(bool ok, const char* text) override {
        std::printf("OnConnect ok=%d %s\n", ok ? 1 : 0, text);
    }
    void OnClose(bool ok, const char* text) override { std::printf("OnClose ok=%d %s\n", ok ? 1 : 0, text); }
};

void Show(const char* what, const char* answer) { std::printf("%-16s -> %s\n", what, answer); }

}  // namespace

int main(int argc, char** argv) {
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    const int httpPort = argc > 2 ? std::atoi(argv[2]) : 18080;
    const int pushPort = argc > 3 ? std::atoi(argv[3]) : 18081;

    ExampleApp app;
    app.Init(host, httpPort, pushPort);
    Show("RateQueryList", app.RateQueryList("HKD", 5));
    return 0;
}
