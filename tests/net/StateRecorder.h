#pragma once

// Records the state callbacks and received bytes of a TcpClient so that tests
// can wait for a given number of events and compare whole sequences, and can
// hold the reporting thread inside a chosen report.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net/TcpClient.h"

namespace qvtest {

struct StateEvent {
    qv::ConnectionState state;
    int code;
    std::string text;
    std::thread::id thread;

    bool operator==(const StateEvent& o) const { return state == o.state && code == o.code && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const StateEvent& e) {
    return os << "{state " << static_cast<int>(e.state) << ", " << e.code << ", \"" << e.text << "\"}";
}

inline StateEvent Ev(qv::ConnectionState state, int code = 0, std::string text = "") {
    return StateEvent{state, code, std::move(text), {}};
}

class StateRecorder {
public:
    template <class Client>
    void Attach(Client& client) {
        client.SetStateCallback([this](qv::ConnectionState state, qv::Status status) { Record(state, status); });
        client.SetDataCallback([this](qv::ByteBuffer buffer) {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_.push_back(buffer);
            bytes_.append(buffer->begin(), buffer->end());
            cv_.notify_all();
        });
    }

    // Records a state callback (the one Attach installs, or one of a test's
    // own that records through it).
    void Record(qv::ConnectionState state, const qv::Status& status) {
        std::unique_lock<std::mutex> lock(mutex_);
        events_.push_back(StateEvent{state, status->first, status->second, std::this_thread::get_id()});
        if (holdArmed_ && state == holdState_) {
            holding_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return !holdArmed_; });
        }
        cv_.notify_all();
    }

    // Waits until at least `count` state events arrived; returns all of them.
    std::vector<StateEvent> WaitEvents(size_t count, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
        return events_;
    }

    // Waits until at least `count` events of `state` arrived; false when the
    // time is up.
    bool WaitCount(qv::ConnectionState state, size_t count, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return CountLocked(state) >= count; });
    }

    size_t Count(qv::ConnectionState state) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return CountLocked(state);
    }

    // The next report of `state` holds its thread, once recorded, until
    // Release(): a test can act while, say, the loop thread is inside the
    // Broken report and the client has not yet closed the socket.
    void HoldNext(qv::ConnectionState state) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdState_ = state;
        holdArmed_ = true;
        holding_ = false;
    }

    // Waits until a report is held; false when the time is up.
    bool WaitHeld(std::chrono::seconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return holding_; });
    }

    // Lets a held report go on; a hold not reached yet is cancelled.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holdArmed_ = false;
        holding_ = false;
        cv_.notify_all();
    }

    // Waits until at least `count` bytes arrived; returns all of them.
    std::string WaitBytes(size_t count, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return bytes_.size() >= count; });
        return bytes_;
    }

    std::vector<StateEvent> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    std::vector<qv::ByteBuffer> Blocks() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_;
    }

private:
    size_t CountLocked(qv::ConnectionState state) const {
        return static_cast<size_t>(
            std::count_if(events_.begin(), events_.end(), [state](const StateEvent& e) { return e.state == state; }));
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<StateEvent> events_;
    std::vector<qv::ByteBuffer> blocks_;
    std::string bytes_;
    qv::ConnectionState holdState_ = qv::ConnectionState::Closed;
    bool holdArmed_ = false;
    bool holding_ = false;
};

}  // namespace qvtest
