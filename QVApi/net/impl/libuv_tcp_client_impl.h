#pragma once

#include <uv.h>

#include <atomic>
#include <string>
#include <vector>

#include "net/IClient.h"
#include "net/Status.h"
#include "net/impl/libuv_event_loop.h"

namespace qv {

// One TCP socket on libuv, driven entirely on the thread of its own event
// loop, which runs from construction to destruction. Connect, Close and Send
// may be called from any thread and take effect in the order of the calls:
// elsewhere than on the loop thread they are posted and run in posting
// order; on the loop thread (a handler may call them) they run at once,
// unless calls posted earlier are still waiting to run, and then they are
// posted behind those.
//
// Every connect attempt gets a fresh libuv TCP handle. A connect that finds
// the handle of an earlier attempt still held (a failed connect, a broken
// connection, or a close still under way) releases that handle silently: its
// close, and any request still pending on it, produce no report, so the only
// reports that arrive are those of the newest attempt. From the moment a
// connect is posted until its task runs, the current socket reports nothing
// either: whatever it would report (the close under way, a cancelled
// connect) belongs to the connection being replaced.
class ClientImpl final : public IClient {
public:
    ClientImpl();
    // Posts a teardown task, then stops the loop thread. Until that task runs
    // (after every task posted before the destructor began), the loop thread
    // may still run handlers, for instance one already under way when the
    // destructor was called; the teardown task clears the handlers and
    // releases any handle still held without a report, so no handler runs
    // after it.
    ~ClientImpl() override;
    ClientImpl(const ClientImpl&) = delete;
    ClientImpl& operator=(const ClientImpl&) = delete;

    void Connect(const std::string& host, int port) override;
    void Close() override;
    void Send(ByteBuffer buffer) override;
    bool ConnectQueued() const override;

private:
    struct Socket;
    struct WriteRequest;

    void ConnectInLoop(const std::string& host, int port);
    void CloseInLoop();
    void SendInLoop(ByteBuffer buffer);
    void ReleaseInLoop();

    static void onConnect(uv_connect_t* req, int status);
    static void onAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
    static void onRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
    static void onShutdown(uv_shutdown_t* req, int status);
    static void onClose(uv_handle_t* handle);
    static void onWrite(uv_write_t* req, int status);

    EventLoop loop_;
    // The handle of the newest connect attempt, until its close has completed
    // or a later connect released it. Loop thread only.
    Socket* socket_ = nullptr;
    sockaddr_in peer_{};
    bool shuttingDown_ = false;  // loop thread only
    // The block that every read goes into. Reads happen one at a time on the
    // loop thread and their bytes are copied into a buffer of their own before
    // the read handler runs, so one block serves them all. Loop thread only.
    std::vector<char> readBlock_;
    // Posted calls whose task has not started yet, and the connects among them.
    std::atomic<int> queuedCalls_{0};
    std::atomic<int> queuedConnects_{0};

    // Runs `inLoop` at once on the loop thread when no posted call is
    // waiting; otherwise posts it behind the calls posted before.
    template <class InLoop>
    void RunInOrder(InLoop inLoop, bool isConnect);

    // Whether reports of `socket` are out of date.
    bool Stale(const Socket* socket) const;
};

}  // namespace qv
