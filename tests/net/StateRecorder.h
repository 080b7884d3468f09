#pragma once

// Records the state callbacks and received bytes of a TcpClient so that tests
// can wait for a given number of events and compare whole sequences.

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
        client.SetStateCallback([this](qv::ConnectionState state, qv::Status status) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(StateEvent{state, status->first, status->second, std::this_thread::get_id()});
            cv_.notify_all();
        });
        client.SetDataCallback([this](qv::ByteBuffer buffer) {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_.push_back(buffer);
            bytes_.append(buffer->begin(), buffer->end());
            cv_.notify_all();
        });
    }

    // Waits until at least `count` state events arrived; returns all of them.
    std::vector<StateEvent> WaitEvents(size_t count, std::chrono::seconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
        return events_;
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
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<StateEvent> events_;
    std::vector<qv::ByteBuffer> blocks_;
    std::string bytes_;
};

}  // namespace qvtest
