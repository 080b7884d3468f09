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

// A Connect or Close refused because the state changed under it, reported on
// the calling thread.
inline const std::string kConnectRefused = Report("OnConnect", false, "unknown");
inline const std::string kCloseRefused = Report("OnClose", false, "unknown");
inline bool IsRefusal(const std::string& what) { return what == kConnectRefused || what == kCloseRefused; }

// What a callback records is published to the waits of the test only once
// the callback is done with its object: a test woken by a report may then
// destroy the object at once. Each callback of RecordingApi records inside a
// Scope; what a thread records inside one, by itself or through a hook,
// nested callbacks included, is held back until the outermost Scope on that
// thread ends. Records made outside any Scope are published at once.
class CallbackLog {
public:
    struct Event {
        std::string what;
        std::thread::id thread;
    };

    // Marks the calling thread as inside a callback for its lifetime. Touches
    // only the log, never the recording object, so the object may be gone
    // by the time it ends.
    class Scope {
    public:
        explicit Scope(CallbackLog& log) : log_(log) { log_.Enter(); }
        ~Scope() { log_.Leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CallbackLog& log_;
    };

    void Add(std::string what) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::thread::id thread = std::this_thread::get_id();
        events_.push_back(Entry{Event{std::move(what), thread}, false});
        ++unpublished_;
        if (depth_.count(thread) == 0) PublishLocked(thread);
    }

    // Waits until `what` has been published at least `times` times; false
    // when ten seconds pass first.
    bool WaitFor(const std::string& what, std::size_t times = 1) {
        return WaitUntil([&] {
            const auto it = counts_.find(what);
            return it != counts_.end() && it->second >= times;
        });
    }

    // Waits until the events named in `whats` have been published at least
    // `times` times together; false when ten seconds pass first.
    bool WaitForAny(const std::vector<std::string>& whats, std::size_t times) {
        return WaitUntil([&] {
            std::size_t seen = 0;
            for (const std::string& what : whats) {
                const auto it = counts_.find(what);
                if (it != counts_.end()) seen += it->second;
            }
            return seen >= times;
        });
    }

    // How often `what` has been published so far.
    std::size_t Count(const std::string& what) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = counts_.find(what);
        return it == counts_.end() ? 0 : it->second;
    }

    // How many events have been published so far.
    std::size_t Published() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return published_;
    }

    // Waits until at least `count` events have been published.
    bool WaitForCount(std::size_t count) {
        return WaitUntil([&] { return published_ >= count; });
    }

    // The published events, in the order they were recorded, from the
    // `from`-th one on.
    std::vector<std::string> Names(std::size_t from = 0) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        std::size_t index = 0;
        for (const Entry& e : events_) {
            if (!e.published) continue;
            if (index++ >= from) names.push_back(e.event.what);
        }
        return names;
    }

    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Event> events;
        for (const Entry& e : events_)
            if (e.published) events.push_back(e.event);
        return events;
    }

private:
    struct Entry {
        Event event;
        bool published;
    };

    void Enter() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++depth_[std::this_thread::get_id()];
    }

    void Leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::thread::id thread = std::this_thread::get_id();
        const auto it = depth_.find(thread);
        if (--it->second > 0) return;
        depth_.erase(it);
        PublishLocked(thread);
    }

    // Publishes what `thread` has recorded and wakes the waits.
    void PublishLocked(std::thread::id thread) {
        for (auto it = events_.rbegin(); it != events_.rend() && unpublished_ > 0; ++it) {
            if (it->published || it->event.thread != thread) continue;
            it->published = true;
            --unpublished_;
            ++published_;
            ++counts_[it->event.what];
        }
        cv_.notify_all();
    }

    template <class Done>
    bool WaitUntil(Done done) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), done);
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Entry> events_;
    std::size_t published_ = 0;
    std::size_t unpublished_ = 0;
    std::map<std::string, std::size_t> counts_;     // published occurrences of each event
    std::map<std::thread::id, int> depth_;          // threads inside a Scope, and how deep
};

// Records connection reports as e.g. `OnConnect(true, "")` and push messages
// as "<kind>:<security code>". `hook`, if set before Connect, then runs on the
// callback's thread after each record. A test woken by a record finds the
// callback done with this object, its hook included.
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
    // The record is published when `scope` ends, after the last use of this
    // object (the hook may even have destroyed it).
    void Note(const std::string& what) {
        CallbackLog::Scope scope(log_);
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
