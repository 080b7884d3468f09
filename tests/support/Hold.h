#pragma once

// Holds a thread (typically the event-loop thread inside a report) until the
// test lets it go, so that the test can act while that thread is known to be
// there.

#include <condition_variable>
#include <mutex>

namespace qvtest {

class Hold {
public:
    // Called by the held thread: marks it as held and waits for Release().
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
    }
    // Waits until a thread is held.
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return entered_; });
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
};

}  // namespace qvtest
