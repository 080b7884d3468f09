#pragma once

#include <string>
#include <utility>

#include "net/Status.h"

namespace qv {

// The socket layer of the push connection as the connection-state machine
// sees it. Implementations report every outcome through the four handlers,
// on their own event-loop thread, once per event:
//   handleConnect  the connect result (0, or -100/-101/-102)
//   handleClose    a completed close (always code 0)
//   handleWrite    a write result (0, or -300/-301)
//   handleRead     received bytes with code 0, or a failure (-200, or 1 when
//                  the peer ended the stream) with an empty buffer.
// The handlers are installed before the first Connect and not changed later.
class IClient {
public:
    virtual ~IClient() = default;

    // Connects to `host` (IPv4 literal or name) and `port`; the outcome arrives
    // through handleConnect. A connect while an earlier socket is still held
    // releases that socket without any report.
    virtual void Connect(const std::string& host, int port) = 0;
    // Closes the socket; the outcome arrives through handleClose.
    virtual void Close() = 0;
    // Writes the bytes of `buffer`; the outcome arrives through handleWrite.
    virtual void Send(ByteBuffer buffer) = 0;
    // Whether a Connect has been requested that has not started yet. Until
    // it starts, whatever is reported belongs to the connection that it
    // replaces. Asked on the thread that makes the reports, from inside one.
    // An implementation that starts every connect within the Connect call
    // keeps the default.
    virtual bool ConnectQueued() const { return false; }

    virtual void SetConnectHandler(StatusHandler handler) { handleConnect = std::move(handler); }
    virtual void SetCloseHandler(StatusHandler handler) { handleClose = std::move(handler); }
    virtual void SetWriteHandler(StatusHandler handler) { handleWrite = std::move(handler); }
    virtual void SetReadHandler(ReadHandler handler) { handleRead = std::move(handler); }

protected:
    StatusHandler handleConnect;
    StatusHandler handleClose;
    StatusHandler handleWrite;
    ReadHandler handleRead;
};

}  // namespace qv
