#pragma once

// A QVApi of a derived class that records every callback it receives, with
// the thread it ran on, into a log that lives outside the object (so that
// what arrives while or after the object is destroyed can still be checked).

#include <QVApi/QVApi.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace qvtest {

inline const std::string kConnected = "OnConnect(true, \"\")";
inline const std::string kClosed = "OnClose(true, \"\")";

inline std::string Report(const char* callback, bool ok, const char* text) {
    return std::string(callback) + "(" + (ok ? "true" : "false") + ", \"" + text + "\")";
}

class CallbackLog {
public:
    struct Event {
        std::string what;
        std::thread::id thread;
    };

    void Add(std::string what) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[what];
        events_.push_back(Event{std::move(what), std::this_thread::get_id()});
        cv_.notify_all();
    }

    // Waits until `what` has been recorded at least `times` times; false when
    // ten seconds pass first.
    bool WaitFor(const std::string& what, std::size_t times = 1) {
        return WaitUntil([&] {
            const auto it = counts_.find(what);
            return it != counts_.end() && it->second >= times;
        });
    }

    // How often `what` has been recorded so far.
    std::size_t Count(const std::string& what) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = counts_.find(what);
        return it == counts_.end() ? 0 : it->second;
    }

    // Waits until at least `count` events have been recorded.
    bool WaitForCount(std::size_t count) {
        return WaitUntil([&] { return events_.size() >= count; });
    }

    std::vector<std::string> Names() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        for (const Event& e : events_) names.push_back(e.what);
        return names;
    }

    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    template <class Done>
    bool WaitUntil(Done done) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), done);
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::map<std::string, std::size_t> counts_;  // occurrences of each event
};

// Records connection reports as e.g. `OnConnect(true, "")` and push messages
// as "<kind>:<security code>". `hook`, if set before Connect, then runs on the
// callback's thread after each record.
class RecordingApi : public QVApi {
public:
    explicit RecordingApi(CallbackLog& log) : log_(log) {}

    std::function<void(RecordingApi&, const std::string&)> hook;

    void OnConnect(bool ok, const char* text) override { Note(Report("OnConnect", ok, text)); }
    void OnClose(bool ok, const char* text) override { Note(Report("OnClose", ok, text)); }
    void OnPush_BasicQotNotify(const BasicQotNotify* m) override { Note("qot:" + m->security().code()); }
    void OnPush_BrokerNotify(const BrokerNotify* m) override { Note("broker:" + m->security().code()); }
    void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override {
        Note("book:" + m->security().code());
    }
    void OnPush_TickerNotify(const TickerNotify* m) override { Note("ticker:" + m->security().code()); }
    void OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify* m) override {
        Note("deal:" + m->stockcode());
    }
    void OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify* m) override {
        Note("futures:" + m->stockcode());
    }

protected:
    CallbackLog& log() { return log_; }

private:
    void Note(std::string what) {
        log_.Add(what);
        if (hook) hook(*this, what);
    }

    CallbackLog& log_;
};

inline BasicQotNotify Qot(const std::string& code) {
    BasicQotNotify m;
    m.mutable_security()->set_datatype(1);
    m.mutable_security()->set_code(code);
    m.mutable_basicqot()->set_lastprice(320.4);
    m.mutable_basicqot()->set_volume(15203000);
    return m;
}

inline TickerNotify Tick(const std::string& code) {
    TickerNotify m;
    m.mutable_security()->set_datatype(1);
    m.mutable_security()->set_code(code);
    m.mutable_ticker()->set_price(1.5);
    return m;
}

constexpr int kBasicQotKind = 20003;
constexpr int kTickerKind = 20004;

}  // namespace qvtest
