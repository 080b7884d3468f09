// Example trading application: initialises the library against a gateway,
// issues a few requests, opens the push connection, subscribes to quotes and
// prints the pushed messages for a few seconds, then closes.
//
//   qvapi_example [host] [httpPort] [pushPort] [seconds]
//
// Every answer is printed with its "ok"; the program ends with a line that
// counts the requests and the push messages when every answer was "ok":true,
// and exits with status 1 when one was not or the push connection cannot be
// opened.
// TradeLogin needs the gateway's login key in the environment variable
// QVAPI_LOGIN_KEY; without it the login answer is an error object.

#include <QVApi/QVApi.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

class ExampleApp : public QVApi {
public:
    // A derived class that overrides callbacks closes the push connection and
    // waits for OnClose before it is destroyed: from OpenPush on, until the
    // close is reported, the event-loop thread may call the overrides, also
    // while a connect is still under way.
    ~ExampleApp() override {
        bool open;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open = pushOpen_;
        }
        if (open) {
            Close();
            WaitUntilClosed(std::chrono::seconds(10));
        }
    }

    // Connect, remembering that a close is owed before destruction.
    void OpenPush() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pushOpen_ = true;
            connectAnswered_ = false;
        }
        Connect();
    }

    void OnConnect(bool ok, const char* text) override {
        std::printf("[push] OnConnect ok=%d %s\n", ok ? 1 : 0, text);
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = ok;
        connectAnswered_ = true;
        changed_.notify_all();
    }

    void OnClose(bool ok, const char* text) override {
        std::printf("[push] OnClose ok=%d %s\n", ok ? 1 : 0, text);
        if (!ok) return;  // a refused Close: the close under way reports itself
        std::lock_guard<std::mutex> lock(mutex_);
        pushOpen_ = false;
        connected_ = false;
        changed_.notify_all();
    }

    void OnPush_BasicQotNotify(const BasicQotNotify* m) override {
        ++pushes_;
        std::printf("[push] quote     %s last=%.3f volume=%lld\n", m->security().code().c_str(), m->basicqot().lastprice(),
                    static_cast<long long>(m->basicqot().volume()));
    }
    void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override {
        ++pushes_;
        const double best = m->orderbooklist_size() > 0 ? m->orderbooklist(0).price() : 0.0;
        std::printf("[push] orderbook %s levels=%d best=%.3f\n", m->security().code().c_str(), m->orderbooklist_size(),
                    best);
    }
    void OnPush_BrokerNotify(const BrokerNotify* m) override {
        ++pushes_;
        std::printf("[push] brokers   %s entries=%d\n", m->security().code().c_str(), m->brokerlist_size());
    }
    void OnPush_TickerNotify(const TickerNotify* m) override {
        ++pushes_;
        std::printf("[push] ticker    %s %s price=%.3f\n", m->security().code().c_str(), m->ticker().time().c_str(),
                    m->ticker().price());
    }
    void OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify* m) override {
        ++pushes_;
        std::printf("[push] deal      %s %s @ %s\n", m->stockcode().c_str(), m->businessamount().c_str(),
                    m->businessprice().c_str());
    }
    void OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify* m) override {
        ++pushes_;
        std::printf("[push] futures   %s %s @ %s\n", m->stockcode().c_str(), m->businessamount().c_str(),
                    m->businessprice().c_str());
    }

    bool WaitUntilConnected(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return connectAnswered_; }) && connected_;
    }

    void WaitUntilClosed(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return !pushOpen_; });
    }

    long Pushes() const { return pushes_.load(); }

private:
    std::atomic<long> pushes_{0};  // push messages received, counted on the event-loop thread
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pushOpen_ = false;  // Connect called, close not yet reported
    bool connectAnswered_ = false;
    bool connected_ = false;
};

int answers = 0;
int failedAnswers = 0;

// Prints an answer and counts it, as failed unless it is JSON with "ok":true.
void Show(const char* what, const char* answer) {
    ++answers;
    const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    const auto okMember = parsed.is_object() ? parsed.find("ok") : parsed.end();
    const bool ok = okMember != parsed.end() && *okMember == true;
    if (!ok) ++failedAnswers;
    std::printf("[http] %-18s %s -> %s\n", what, ok ? "ok" : "FAILED", answer);
}

}  // namespace

int main(int argc, char** argv) {
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    const int httpPort = argc > 2 ? std::atoi(argv[2]) : 18080;
    const int pushPort = argc > 3 ? std::atoi(argv[3]) : 18081;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 2;

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ExampleApp app;
    app.Init(host, httpPort, pushPort);

    Show("RateQueryList", app.RateQueryList("HKD", 5));
    Show("TradeLogin", app.TradeLogin("demo-password", 5));

    QV_Security tencent{static_cast<QV_DataType>(1), "00700"};
    Show("HQBasicQot", app.HQBasicQot(1, &tencent, QV_MktTmType_Default, "0", 5));
    Show("HQOrderBook", app.HQOrderBook(tencent, QV_MktTmType_Default, 10, 5));
    Show("TradeQueryHoldsList", app.TradeQueryHoldsList("K", 5));

    app.OpenPush();
    if (!app.WaitUntilConnected(std::chrono::seconds(5))) {
        std::fprintf(stderr, "push connection failed\n");
        return 1;
    }
    Show("HQSubscribe", app.HQSubscribe(QV_TopicId_Default, 1, &tencent, 5));
    Show("TradeSubscribe", app.TradeSubscribe(5));

    std::this_thread::sleep_for(std::chrono::seconds(seconds));

    Show("HQUnsubscribe", app.HQUnsubscribe(QV_TopicId_Default, 1, &tencent, 5));
    app.Close();
    app.WaitUntilClosed(std::chrono::seconds(5));
    if (failedAnswers != 0) {
        std::fprintf(stderr, "%d answer(s) were not \"ok\":true\n", failedAnswers);
        return 1;
    }
    std::printf("all %d requests answered \"ok\":true; %ld push messages received\n", answers, app.Pushes());
    return 0;
}
