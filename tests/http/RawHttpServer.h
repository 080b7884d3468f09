#pragma once

// An HTTP server on 127.0.0.1 that works at the level of bytes, for what a
// full server cannot do: answer with exactly the bytes a test gives (an
// answer cut off anywhere, even inside its header block), and record each
// request exactly as it arrived (header lines byte for byte, in order). It
// never sends an interim "100 Continue".
//
// Every connection is served the same way on the server's own thread: the
// request head is read up to its blank line, then as many body bytes as its
// Content-Length names; the answer bytes are written and the connection is
// closed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

struct RawRequest {
    std::string head;  // request line and header lines, up to and including the blank line
    std::string body;

    // The header lines of `head` as sent (without their CR LF), in order.
    std::vector<std::string> HeaderLines() const {
        std::vector<std::string> lines;
        std::size_t start = head.find("\r\n");
        while (start != std::string::npos) {
            start += 2;
            const std::size_t end = head.find("\r\n", start);
            if (end == std::string::npos || end == start) break;
            lines.push_back(head.substr(start, end - start));
            start = end;
        }
        return lines;
    }
};

class RawHttpServer {
public:
    explicit RawHttpServer(std::string answer) : answer_(std::move(answer)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listenFd_ < 0) throw std::runtime_error("RawHttpServer: socket() failed");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            ::listen(listenFd_, 16) != 0) {
            ::close(listenFd_);
            throw std::runtime_error("RawHttpServer: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~RawHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(listenFd_);
    }

    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<RawRequest> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Waits up to 50 ms for `fd` to become readable.
    static bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 50) > 0;
    }

    // The value of the Content-Length line of `head`, 0 when there is none.
    static std::size_t ContentLength(const std::string& head) {
        std::string lower;
        for (char ch : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos) return 0;
        return static_cast<std::size_t>(std::stoul(head.substr(at + 17)));
    }

    void Serve() {
        while (!stop_) {
            if (!Readable(listenFd_)) continue;
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) continue;
            ServeOne(fd);
            ::close(fd);
        }
    }

    void ServeOne(int fd) {
        std::string received;
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        char chunk[65536];
        for (;;) {
            if (headEnd != std::string::npos && received.size() >= headEnd + wanted) break;
            if (stop_) return;
            if (!Readable(fd)) continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // the client gave up
            received.append(chunk, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos) {
                const std::size_t blank = received.find("\r\n\r\n");
                if (blank != std::string::npos) {
                    headEnd = blank + 4;
                    wanted = ContentLength(received.substr(0, headEnd));
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back({received.substr(0, headEnd), received.substr(headEnd)});
        }
        std::size_t sent = 0;
        while (sent < answer_.size()) {
            const ssize_t n = ::send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    const std::string answer_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RawRequest> requests_;
};

}  // namespace qvtest
