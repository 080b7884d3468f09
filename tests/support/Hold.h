#pragma once

// Holds a thread (typically the event-loop thread inside a report) until the
// test lets it go, so that the test can act while that thread is known to be
// there.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qvtest {

class Hold {
public:
    Hold() = default;
    // A thread let go may still be on its way out of Enter: destruction lets
    // every held thread go and waits until each has left.
    ~Hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return inside_ == 0; });
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // Called by the held thread: marks it as held and waits for Release().
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        ++inside_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
        --inside_;
        cv_.notify_all();
    }
    // Waits until a thread is held; false when ten seconds pass first.
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    // Lets the held thread, and any later one, go on.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
    int inside_ = 0;  // threads in Enter
};

}  // namespace qvtest
