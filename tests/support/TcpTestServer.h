#pragma once

// A real TCP server on 127.0.0.1 for tests of the push connection.
//
//   qvtest::TcpTestServer server;                 // listens on a free port
//   client.SetHost("127.0.0.1"); client.SetPort(server.port()); client.Connect();
//   qvtest::TcpTestConnection peer = server.Accept();   // the client's connection
//   peer.Write(frameBytes);                       // scripted bytes, in order
//   peer.Close();                                 // the client sees the end of the stream
//
// Besides the listening port it hands out a port where nothing listens
// (connects are refused) and a port where connects never complete (a
// listener whose backlog is full and that never accepts), and names a host
// that does not resolve without asking any name server.
//
// Every call that waits takes a time-out and throws std::runtime_error when it
// is up, so a missing connection fails the test instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

namespace detail {

inline int MakeSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("TcpTestServer: socket() failed");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return fd;
}

inline sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Binds `fd` to 127.0.0.1 on a free port and returns the port.
inline int BindFreePort(int fd) {
    sockaddr_in addr = Loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("TcpTestServer: bind() failed");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Waits until `fd` is readable; false when the time is up.
inline bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

inline void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace detail

// A port on 127.0.0.1 where nothing listens: connects to it are refused. The
// port stays bound, never listening, while the object lives, so no other
// server is given it, of this test or of one running beside it; a port that
// was merely let go could be taken by the next server to ask for a free one,
// and a request meant to fail would reach it.
class RefusingPort {
public:
    RefusingPort() : fd_(detail::MakeSocket()), port_(detail::BindFreePort(fd_)) {}
    ~RefusingPort() { detail::CloseFd(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }

private:
    int fd_;
    int port_;
};

// The server side of one accepted connection. Closed when destroyed.
class TcpTestConnection {
public:
    explicit TcpTestConnection(int fd) : fd_(fd) {}
    ~TcpTestConnection() { detail::CloseFd(fd_); }
    TcpTestConnection(TcpTestConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TcpTestConnection& operator=(TcpTestConnection&& other) noexcept {
        if (this != &other) {
            detail::CloseFd(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    TcpTestConnection(const TcpTestConnection&) = delete;
    TcpTestConnection& operator=(const TcpTestConnection&) = delete;

    // Writes all of `bytes` (NUL bytes included), blocking until done.
    void Write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("TcpTestConnection: send() failed");
            done += static_cast<size_t>(n);
        }
    }

    // Orderly close: the client reads the end of the stream.
    void Close() { detail::CloseFd(fd_); }

    // Half close: the client reads the end of the stream, while this side
    // can still read what the client sends, its end of stream included.
    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

    // Whether the client's end of stream (its FIN) arrives within `timeout`
    // with no byte before it. Takes nothing from the connection.
    bool WaitEndOfStream(std::chrono::milliseconds timeout) {
        if (!detail::WaitReadable(fd_, timeout)) return false;
        char byte;
        ssize_t n;
        do {
            n = ::recv(fd_, &byte, 1, MSG_PEEK);
        } while (n < 0 && errno == EINTR);
        return n == 0;
    }

    // Abortive close (RST): the client's next read fails (connection reset).
    void Reset() {
        linger off{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        detail::CloseFd(fd_);
    }

    // Reads until the client closes its side and returns every byte it sent.
    std::string ReadUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char chunk[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !detail::WaitReadable(fd_, left))
                throw std::runtime_error("TcpTestConnection: the client did not close in time");
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return received;  // end of stream, or reset by the client
            received.append(chunk, static_cast<size_t>(n));
        }
    }

    // Reads exactly `count` bytes that the client sent.
    std::string Read(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char chunk[4096];
        while (received.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !detail::WaitReadable(fd_, left))
                throw std::runtime_error("TcpTestConnection: too few bytes in time");
            const ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, count - received.size()), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("TcpTestConnection: closed before all bytes arrived");
            received.append(chunk, static_cast<size_t>(n));
        }
        return received;
    }

    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

class TcpTestServer {
public:
    // A host name that fails to resolve (empty label) without a query to any
    // name server.
    static constexpr const char* kUnresolvableHost = "a..b";

    TcpTestServer() : listenFd_(detail::MakeSocket()) {
        port_ = detail::BindFreePort(listenFd_);
        if (::listen(listenFd_, 64) != 0) throw std::runtime_error("TcpTestServer: listen() failed");
    }

    ~TcpTestServer() {
        detail::CloseFd(listenFd_);
        detail::CloseFd(stallingFd_);
        for (int& fd : fillerFds_) detail::CloseFd(fd);
    }

    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    int port() const { return port_; }

    // The next client connection, waiting for it up to `timeout`.
    TcpTestConnection Accept(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!detail::WaitReadable(listenFd_, timeout))
            throw std::runtime_error("TcpTestServer: no connection in time");
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) throw std::runtime_error("TcpTestServer: accept() failed");
        return TcpTestConnection(fd);
    }

    // A port on 127.0.0.1 where nothing listens: connects are refused. The
    // port stays reserved (bound, not listening) while the server lives.
    int RefusingPort() {
        if (!refusing_) refusing_ = std::make_unique<qvtest::RefusingPort>();
        return refusing_->port();
    }

    // A port on 127.0.0.1 where connects stay in progress until the client
    // gives up: the listener's backlog is full and it never accepts.
    int StallingPort() {
        if (stallingFd_ < 0) {
            stallingFd_ = detail::MakeSocket();
            stallingPort_ = detail::BindFreePort(stallingFd_);
            if (::listen(stallingFd_, 0) != 0) throw std::runtime_error("TcpTestServer: listen() failed");
            // A backlog of 0 holds one completed connection; once it is queued,
            // further connection requests are dropped.
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            fillerFds_.push_back(filler);
            sockaddr_in addr = detail::Loopback(stallingPort_);
            if (::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                throw std::runtime_error("TcpTestServer: cannot fill the backlog");
            if (!detail::WaitReadable(stallingFd_, std::chrono::seconds(10)))
                throw std::runtime_error("TcpTestServer: backlog not filled in time");
        }
        return stallingPort_;
    }

private:
    int listenFd_;
    int port_ = 0;
    std::unique_ptr<qvtest::RefusingPort> refusing_;
    int stallingFd_ = -1;
    int stallingPort_ = 0;
    std::vector<int> fillerFds_;
};

// Accepts every connection to `server` on a thread of its own and keeps
// only the newest one open: a client that connects again and again is never
// refused, and never sees the peer end the stream of its current connection.
class KeepNewestConnection {
public:
    explicit KeepNewestConnection(TcpTestServer& server)
        : thread_([this, &server] {
              TcpTestConnection newest(-1);
              while (running_.load()) {
                  try {
                      newest = server.Accept(std::chrono::milliseconds(50));
                  } catch (const std::runtime_error&) {
                      // no connection in this interval
                  }
              }
          }) {}
    ~KeepNewestConnection() {
        running_ = false;
        thread_.join();
    }
    KeepNewestConnection(const KeepNewestConnection&) = delete;
    KeepNewestConnection& operator=(const KeepNewestConnection&) = delete;

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace qvtest
