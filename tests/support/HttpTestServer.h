#pragma once

// A real HTTP server on 127.0.0.1 for tests: listens on a free port, records
// every request (method, path, each header line including duplicates, raw
// body) and answers with the handler the test sets (by default: 200 echoing
// the request body).

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order per name
    std::string body;

    // Values of every header with this name (case-insensitive), duplicates kept.
    std::vector<std::string> Header(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [k, v] : headers) {
            if (k.size() == name.size() &&
                std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                out.push_back(v);
        }
        return out;
    }
};

class HttpTestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    HttpTestServer() {
        auto route = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
        server_.Post(".*", route);
        server_.Get(".*", route);
        server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("HttpTestServer: cannot bind 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is ignored until the accept loop runs, so wait for it here:
        // a server destroyed right after construction must still shut down.
        while (!server_.is_running()) std::this_thread::yield();
    }

    ~HttpTestServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }

    void SetHandler(Handler h) {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(h);
    }

    // Answers every request with this status and body.
    void Reply(int status, std::string body, std::string contentType = "application/json") {
        SetHandler([status, body = std::move(body), contentType](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, contentType.c_str());
        });
    }

    // Announces a body of 100 bytes, sends only `part` and then stalls until
    // the client gives up: the client sees a time-out after a partial answer.
    void ReplyPartialThenStall(std::string part) {
        SetHandler([part = std::move(part)](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100, "text/plain", [part, sent = false](size_t, size_t, httplib::DataSink& sink) mutable {
                if (!sent) {
                    sink.write(part.data(), part.size());
                    sent = true;
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return sink.is_writable();
            });
        });
    }

    std::vector<RecordedRequest> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    std::size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.size();
    }

    RecordedRequest Last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (requests_.empty()) throw std::runtime_error("HttpTestServer: no request received");
        return requests_.back();
    }

private:
    void Serve(const httplib::Request& req, httplib::Response& res) {
        Handler h;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            RecordedRequest r;
            r.method = req.method;
            r.path = req.path;
            r.body = req.body;
            for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
            requests_.push_back(std::move(r));
            h = handler_;
        }
        if (h) {
            h(req, res);
        } else {
            res.status = 200;
            res.set_content(req.body, "application/json");
        }
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace qvtest
