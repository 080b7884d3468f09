#include "net/impl/libuv_event_loop.h"

#include <cassert>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace qv {

namespace {

void sleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Closes a handle that is still open when the loop ends. Handles whose close
// is already under way keep their own close callback.
void closeLeftOver(uv_handle_t* handle, void* /*arg*/) {
    if (!uv_is_closing(handle)) uv_close(handle, nullptr);
}

}  // namespace

EventLoop::EventLoop() : state_(std::make_unique<EventLoopState>()) {}

EventLoop::~EventLoop() = default;

void EventLoop::start() {
    if (state_->state.load() != EventLoopState::kIdle) {
        assert(false);
        return;
    }
    state_->state.store(EventLoopState::kStarting);
    const int created = uv_thread_create(&thread_, &EventLoop::run, state_.get());
    if (created != 0) {
        // No loop thread: nothing will ever set the running state, and an
        // owner without its loop thread cannot work at all.
        thread_ = uv_thread_t();
        state_->state.store(EventLoopState::kIdle);
        throw std::runtime_error(std::string("event-loop thread not started: ") + uv_err_name(created) + ":" +
                                 uv_strerror(created));
    }
    hasThread_ = true;
    while (state_->state.load() != EventLoopState::kRunning) sleepOneMs();
}

void EventLoop::stop() {
    if (state_->state.load() != EventLoopState::kRunning) {
        assert(false);
        return;
    }
    uv_loop_t* uvLoop = &state_->loop;
    post([uvLoop] { uv_stop(uvLoop); });
    while (state_->state.load() != EventLoopState::kStopped) sleepOneMs();
    // The loop thread has nothing left to do but return.
    uv_thread_join(&thread_);
    thread_ = uv_thread_t();
    hasThread_ = false;
    state_->state.store(EventLoopState::kIdle);
}

void EventLoop::post(Task task) {
    // The wake-up is sent under the lock: once the loop thread has stopped
    // accepting (under the same lock) nobody touches the async handle again,
    // so it can be closed while other threads still post.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->pending.push_back(std::move(task));
    if (state_->accepting) uv_async_send(&state_->async);
}

bool EventLoop::isInLoopThread() const { return state_->loopThreadId.load() == std::this_thread::get_id(); }

uv_loop_t* EventLoop::loop() { return &state_->loop; }

void EventLoop::run(void* arg) {
    auto* s = static_cast<EventLoopState*>(arg);
    s->loopThreadId.store(std::this_thread::get_id());
    uv_loop_init(&s->loop);
    s->async.data = s;
    uv_async_init(&s->loop, &s->async, &EventLoop::onInit);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->accepting = true;
        // Tasks posted before the loop ran had nobody to wake.
        if (!s->pending.empty()) uv_async_send(&s->async);
    }
    s->state.store(EventLoopState::kRunning);

    uv_run(&s->loop, UV_RUN_DEFAULT);

    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->accepting = false;
    }
    // Close the async handle and anything else still open, and let the close
    // callbacks (and the cancellations of pending requests) run, so that the
    // loop really closes and keeps no resources.
    uv_walk(&s->loop, &closeLeftOver, nullptr);
    uv_run(&s->loop, UV_RUN_DEFAULT);
    const int closed = uv_loop_close(&s->loop);
    assert(closed == 0);
    static_cast<void>(closed);

    s->loopThreadId.store(std::thread::id());
    // Last touch of the state: the stopping thread may destroy it from here on.
    s->state.store(EventLoopState::kStopped);
}

void EventLoop::onInit(uv_async_t* handle) {
    auto* s = static_cast<EventLoopState*>(handle->data);
    std::list<Task> batch;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        batch.swap(s->pending);
    }
    for (Task& task : batch) task();
}

}  // namespace qv
