#pragma once

#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "net/IClient.h"
#include "net/Status.h"
#include "net/Timeout.h"

namespace qv {

// State of the push connection. Only Connecting and Connected are active.
enum class ConnectionState : int32_t {
    Closed = 0,         // no connection: the initial state and the state after every completed close
    Closing = 1,        // a close was accepted and is under way
    Connecting = 2,     // a connect was accepted and is under way
    Connected = 3,      // the connect succeeded; bytes are being received
    ConnectFailed = 4,  // the connect failed (-100, -101 or -102); the socket is not closed by the client
    Broken = 5,         // a read or write failed or the peer ended the stream; the client closes by itself
};

// Called after every state change, on the thread that made it (the caller's
// for an accepted Connect or Close, the loop thread for network events), with
// no lock held: it may call Connect, Close or GetState.
using StateCallback = std::function<void(ConnectionState, Status)>;
// Called on the loop thread with every block of received bytes, in order.
using DataCallback = std::function<void(ByteBuffer)>;

// The push connection: turns the socket layer's reports into one connection
// state and passes state changes and received bytes on through two callbacks.
//
// Use: construct (the socket layer's loop thread starts), SetHost/SetPort and
// SetStateCallback/SetDataCallback before the first Connect and not while a
// connection is under way, then Connect/Close from any thread. Outcomes
// arrive through the state callback:
//   connect ok          Connecting, Connected(0)
//   connect fails       Connecting, ConnectFailed(-100 / -101 / -102)
//   Close               Closing, Closed(0)
//   Close while connecting  Closing, ConnectFailed(-101), Closed(0)
//   connection breaks   Broken(-200 / -300 / -301, or 1 when the peer ended
//                       the stream), then Closed(0) once the client's own close completed
// A connection is never reopened by the client itself. Every accepted Close
// ends in exactly one Closed report, also when it races the connect's
// completion (then Connected may be reported between Closing and Closed).
//
// The client must not be destroyed inside one of the socket layer's reports
// (a state callback on the loop thread, or the data callback): destruction
// stops the loop thread and waits for it, which cannot happen on that thread.
// Debug builds assert this.
template <class ClientImplT>
class TcpClient {
public:
    TcpClient(const std::string& hostName, int portNumber, const std::string& clientName)
        : impl(std::make_unique<ClientImplT>()), host(hostName), port(portNumber), name(clientName) {
        impl->SetConnectHandler([this](Status status) {
            ReportScope scope(this);
            OnConnected(std::move(status));
        });
        impl->SetCloseHandler([this](Status status) {
            ReportScope scope(this);
            OnClosed(std::move(status));
        });
        impl->SetWriteHandler([this](Status status) {
            ReportScope scope(this);
            OnWritten(std::move(status));
        });
        impl->SetReadHandler([this](Status status, ByteBuffer buffer) {
            ReportScope scope(this);
            OnReceived(std::move(status), std::move(buffer));
        });
    }

    // An active connection is closed first (waiting up to 5 s for Closed).
    // The socket layer, and with it the loop thread, goes before the other
    // members, so no report can reach a destroyed callback or mutex. Until
    // its loop thread has stopped, a report still under way may use `impl`
    // (a broken connection's own close), so the pointer stays set while the
    // socket layer is destroyed and is only let go afterwards.
    virtual ~TcpClient() {
        assert(ReportingClient() != this && "TcpClient destroyed inside one of its own reports");
        if (IsActive()) CloseAndWait(5.0);
        delete impl.get();
        static_cast<void>(impl.release());
    }

    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Starts a connect to the current host and port unless the state is
    // active (then returns false and nothing happens).
    bool Connect() {
        if (!Accept(ConnectionState::Connecting,
                    [](ConnectionState current) { return !IsActiveState(current); }))
            return false;
        impl->Connect(host, port);
        return true;
    }

    // Starts a close unless the state is Closed or Closing (then returns false
    // and nothing happens).
    bool Close() {
        if (!Accept(ConnectionState::Closing, [](ConnectionState current) {
                return current != ConnectionState::Closed && current != ConnectionState::Closing;
            }))
            return false;
        impl->Close();
        return true;
    }

    // Close, then WaitForState(Closed, timeoutSec).
    bool CloseAndWait(double timeoutSec) {
        Close();
        return WaitForState(ConnectionState::Closed, timeoutSec);
    }

    // Whether the state is `target` within `timeoutSec` seconds (see WaitForAnyState).
    bool WaitForState(ConnectionState target, double timeoutSec) {
        return WaitForAnyState({target}, timeoutSec) == target;
    }

    // Polls every 10 ms until the state is one of `states` or the time-out
    // (truncated to whole milliseconds, at most INT32_MAX ms, about 24.8
    // days) is up, and returns the state: one of `states`, or whatever it is
    // when the time is up. A time-out of 0 or less returns the current state
    // at once.
    ConnectionState WaitForAnyState(std::set<ConnectionState> states, double timeoutSec) {
        const auto start = std::chrono::steady_clock::now();
        const auto limit = std::chrono::milliseconds(ClampedCount<int32_t>(timeoutSec, 1000.0));
        while (std::chrono::steady_clock::now() - start < limit) {
            const ConnectionState current = GetState();
            if (states.count(current) != 0) return current;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return GetState();
    }

    ConnectionState GetState() const {
        std::lock_guard<std::mutex> lock(stateMutex);
        return state;
    }

    static bool IsActiveState(ConnectionState s) {
        return s == ConnectionState::Connecting || s == ConnectionState::Connected;
    }
    bool IsActive() const { return IsActiveState(GetState()); }

    // Host (name or IPv4 literal) and port; they take effect at the next Connect.
    const std::string& GetHost() const { return host; }
    int GetPort() const { return port; }
    void SetHost(const std::string& h) { host = h; }
    void SetPort(int p) { port = p; }

    void SetStateCallback(StateCallback callback) { stateCallback = std::move(callback); }
    void SetDataCallback(DataCallback callback) { dataCallback = std::move(callback); }

protected:
    // The socket layer's reports, on the loop thread.
    virtual void OnConnected(Status status) {
        if (status->first != 0) {
            SetState(ConnectionState::ConnectFailed, std::move(status));
        } else {
            SetState(ConnectionState::Connected, MakeOk());
        }
    }

    // A close report completes the close under way, whatever state was
    // stored after the close was accepted: Closing; Broken while the client
    // closes by itself; ConnectFailed when a Close cancelled the connect;
    // Connected when the connect's report stored its state over an
    // application's Closing (the close was accepted while the connect was
    // already completing). It belongs to nothing, and is dropped, only in
    // two states: Closed, where it is a second answer to requests that one
    // close already covered (an application Close of a broken connection
    // that ran after the client's own close had completed), and Connecting,
    // where a newer connect has replaced the connection that it closed. So
    // every close is reported exactly once.
    virtual void OnClosed(Status status) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (state == ConnectionState::Closed || state == ConnectionState::Connecting) return;
            state = ConnectionState::Closed;
        }
        if (stateCallback) stateCallback(ConnectionState::Closed, std::move(status));
    }

    virtual void OnWritten(Status status) {
        if (status->first == 0) return;
        SetState(ConnectionState::Broken, std::move(status));
        impl->Close();
    }

    virtual void OnReceived(Status status, ByteBuffer buffer) {
        if (status->first != 0) {
            SetState(ConnectionState::Broken, std::move(status));
            impl->Close();
            return;
        }
        if (dataCallback) dataCallback(std::move(buffer));
    }

private:
    // Marks the current thread as running one of this client's socket-layer
    // reports, for the destructor's check.
    class ReportScope {
    public:
        explicit ReportScope(const TcpClient* client) : previous(ReportingClient()) { ReportingClient() = client; }
        ~ReportScope() { ReportingClient() = previous; }
        ReportScope(const ReportScope&) = delete;
        ReportScope& operator=(const ReportScope&) = delete;

    private:
        const TcpClient* previous;
    };

    static const TcpClient*& ReportingClient() {
        static thread_local const TcpClient* client = nullptr;
        return client;
    }

    // Stores `next` if the current state passes `acceptable`, in one step
    // under the state lock, then reports it. Were the look and the store two
    // steps, a report made in between would be overwritten: a Close that saw
    // Broken could store Closing over the Closed of the client's own close,
    // and its close would then be reported a second time.
    template <class Acceptable>
    bool Accept(ConnectionState next, Acceptable acceptable) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (!acceptable(state)) return false;
            state = next;
        }
        if (stateCallback) stateCallback(next, MakeOk());
        return true;
    }

    void SetState(ConnectionState s, Status status) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            state = s;
        }
        if (stateCallback) stateCallback(s, std::move(status));
    }

    std::unique_ptr<ClientImplT> impl;
    std::string host;
    int port;
    std::string name;  // kept with the client for its user; not read here
    ConnectionState state = ConnectionState::Closed;
    mutable std::mutex stateMutex;
    StateCallback stateCallback;
    DataCallback dataCallback;
};

}  // namespace qv
