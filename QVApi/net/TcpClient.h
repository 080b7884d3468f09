#pragma once

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <deque>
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
// no lock held: it may call Connect, Close or GetState. Calls on different
// threads may arrive in another order than the changes were made: when
// another thread hands an accepted connect on, its Connected may even come
// before the Connecting of the thread that made the Connect.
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
// Connect and Close take effect in the order in which they were accepted,
// whichever threads make them: a Close accepted after a Connect closes or
// cancels that connect, and its Closed comes after the connect's own report.
// A Connect accepted while an earlier connection is still being closed (by
// a Close, or by the client after the connection broke) replaces it: from
// the moment it is accepted, nothing more of the earlier connection is
// reported, its Closed included.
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
        return Accept(
            ConnectionState::Connecting, [](ConnectionState current) { return !IsActiveState(current); },
            Request{true, host, port});
    }

    // Starts a close unless the state is Closed or Closing (then returns false
    // and nothing happens).
    bool Close() {
        return Accept(
            ConnectionState::Closing,
            [](ConnectionState current) {
                return current != ConnectionState::Closed && current != ConnectionState::Closing;
            },
            Request{false, {}, 0});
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
    // The socket layer's reports, on the loop thread. Each report first asks,
    // in one step with storing its state, whether it belongs to a connection
    // that an accepted Connect replaces; then it is dropped.
    virtual void OnConnected(Status status) {
        if (status->first != 0) {
            Report(ConnectionState::ConnectFailed, std::move(status));
        } else {
            Report(ConnectionState::Connected, MakeOk());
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
    // where a newer connect has replaced the connection that it closed; and,
    // like every report, while such a newer connect is still on its way to
    // the socket layer. So every close is reported exactly once.
    virtual void OnClosed(Status status) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (state == ConnectionState::Closed || state == ConnectionState::Connecting || Superseded()) return;
            state = ConnectionState::Closed;
        }
        if (stateCallback) stateCallback(ConnectionState::Closed, std::move(status));
    }

    virtual void OnWritten(Status status) {
        if (status->first == 0) return;
        Break(std::move(status));
    }

    virtual void OnReceived(Status status, ByteBuffer buffer) {
        if (status->first != 0) {
            Break(std::move(status));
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

    // A connect or close for the socket layer, queued in the order of
    // acceptance.
    struct Request {
        bool connect;  // else a close
        std::string host;
        int port;
    };

    // If the current state passes `acceptable`: stores `next` and queues
    // `request`, in one step under the state lock, reports `next`, and hands
    // the queue to the socket layer. Were the look and the store two steps,
    // a report made in between would be overwritten: a Close that saw Broken
    // could store Closing over the Closed of the client's own close, and its
    // close would then be reported a second time. Were the request made
    // apart from the store, two threads could make theirs in the other order
    // than they were accepted: a Close accepted after a Connect could run
    // first, find no socket and report Closed, and the connect then open a
    // connection after that report.
    template <class Acceptable>
    bool Accept(ConnectionState next, Acceptable acceptable, Request request) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (!acceptable(state)) return false;
            state = next;
            requests.push_back(std::move(request));
        }
        if (stateCallback) stateCallback(next, MakeOk());
        HandOver();
        return true;
    }

    // A connect report: stores and reports `next` unless superseded.
    void Report(ConnectionState next, Status status) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (Superseded()) return;
            state = next;
        }
        if (stateCallback) stateCallback(next, std::move(status));
    }

    // A read or write failure: stores and reports Broken unless superseded,
    // and closes the socket; the close is queued with the store, so that it
    // comes before any request accepted after it.
    void Break(Status status) {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            if (Superseded()) return;
            state = ConnectionState::Broken;
            requests.push_back(Request{false, {}, 0});
        }
        if (stateCallback) stateCallback(ConnectionState::Broken, std::move(status));
        HandOver();
    }

    // Whether a report now being made belongs to a connection that an
    // accepted Connect replaces: that Connect is queued here, or queued in
    // the socket layer and not started. With the state lock held, inside a
    // report.
    bool Superseded() const {
        return std::any_of(requests.begin(), requests.end(), [](const Request& r) { return r.connect; }) ||
               impl->ConnectQueued();
    }

    // Hands the queued requests to the socket layer in queue order. One
    // thread at a time does so; a thread that finds another at it leaves its
    // request to that one, which takes every request queued before it stops.
    // No lock is held while the socket layer runs a request at once on its
    // loop thread (its reports take the state lock and run callbacks). A
    // connect made elsewhere is only posted there, and is handed over under
    // the state lock: from the moment it is no longer queued here it is
    // queued in the socket layer, with no gap in which a report of the
    // connection it replaces could pass as current. The socket layer's
    // reports run on its loop thread and nothing else of it calls this
    // client, so a thread inside one of this client's reports is that
    // thread.
    void HandOver() {
        const bool onLoopThread = ReportingClient() == this;
        std::unique_lock<std::mutex> lock(stateMutex);
        if (handingOver) return;
        handingOver = true;
        while (!requests.empty()) {
            if (requests.front().connect && !onLoopThread) {
                impl->Connect(requests.front().host, requests.front().port);
                requests.pop_front();
                continue;
            }
            const Request request = std::move(requests.front());
            requests.pop_front();
            lock.unlock();
            if (request.connect) {
                impl->Connect(request.host, request.port);
            } else {
                impl->Close();
            }
            lock.lock();
        }
        handingOver = false;
    }

    std::unique_ptr<ClientImplT> impl;
    std::string host;
    int port;
    std::string name;  // kept with the client for its user; not read here
    ConnectionState state = ConnectionState::Closed;
    // Guards the state and the requests on their way to the socket layer.
    mutable std::mutex stateMutex;
    std::deque<Request> requests;  // accepted, not yet handed to the socket layer
    bool handingOver = false;      // a thread is handing requests over
    StateCallback stateCallback;
    DataCallback dataCallback;
};

}  // namespace qv
