// The push path end to end: a loopback server writes frames to a connected
// QVApi, whose event-loop thread reads, reassembles, decodes and hands them to
// the push callback. Reported as frames per second (with 1, 16 and 256 frames
// per write) and as the latency from the write to the callback (median and
// 99th percentile of single frames written one at a time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PushFrames.h"
#include "QVApi.h"
#include "TcpTestServer.h"
#include "hq/notify/BasicQotNotify.pb.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts basic quotes and notes when the last one arrived.
class Receiver : public QVApi {
public:
    void OnConnect(bool ok, const char*) override { Signal([&] { connected = ok; }); }
    void OnClose(bool, const char*) override { Signal([&] { closed = true; }); }
    void OnPush_BasicQotNotify(const BasicQotNotify* m) override {
        const Clock::time_point now = Clock::now();
        Signal([&] {
            volume += m->basicqot().volume();
            ++delivered;
            lastDelivery = now;
        });
    }

    // Waits until `count` quotes have arrived in all; returns when the last did.
    Clock::time_point WaitDelivered(std::uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return delivered >= count; }))
            throw std::runtime_error("push frames were not delivered in time");
        return lastDelivery;
    }

    template <class Done>
    void WaitFor(Done done) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(30), done))
            throw std::runtime_error("no connection report in time");
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool connected = false;
    bool closed = false;
    std::uint64_t delivered = 0;
    std::int64_t volume = 0;
    Clock::time_point lastDelivery;

private:
    template <class Change>
    void Signal(Change change) {
        std::lock_guard<std::mutex> lock(mutex);
        change();
        cv.notify_all();
    }
};

// A basic quote of the size a gateway sends for one security.
std::string QuoteFrame(int i) {
    BasicQotNotify m;
    m.mutable_security()->set_datatype(1);
    m.mutable_security()->set_code("0070" + std::to_string(i % 10));
    BasicQot* q = m.mutable_basicqot();
    q->mutable_security()->CopyFrom(m.security());
    q->set_lastprice(320.4 + i * 0.2);
    q->set_highprice(322.8);
    q->set_lowprice(317.6);
    q->set_volume(15203000 + i);
    q->set_turnover(4871234567.0);
    q->set_tradetime("2027-01-01 10:15:03");
    q->set_markettime("2027-01-01 10:15:03.250");
    q->set_stockstatus("trading");
    return qvtest::NotifyFrame(20003, m);
}

// A connected receiver and the server side of its connection.
struct Session {
    Session() {
        api.Init("127.0.0.1", 1, server.port());
        api.Connect();
        peer = server.Accept();
        api.WaitFor([&] { return api.connected; });
    }
    ~Session() {
        api.Close();
        api.WaitFor([&] { return api.closed; });
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    qvtest::TcpTestServer server;
    Receiver api;
    qvtest::TcpTestConnection peer{-1};
};

constexpr int kFramesPerIteration = 1024;

void BM_PushThroughput(benchmark::State& state) {
    const int framesPerWrite = static_cast<int>(state.range(0));
    std::string write;
    for (int i = 0; i < framesPerWrite; ++i) write += QuoteFrame(i);
    const int writes = kFramesPerIteration / framesPerWrite;

    Session s;
    std::uint64_t target = 0;
    for (auto _ : state) {
        for (int i = 0; i < writes; ++i) s.peer.Write(write);
        target += static_cast<std::uint64_t>(writes * framesPerWrite);
        s.api.WaitDelivered(target);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(target));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * writes *
                            static_cast<std::int64_t>(write.size()));
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(target), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushThroughput)->Arg(1)->Arg(16)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PushLatency(benchmark::State& state) {
    const std::string frame = QuoteFrame(7);
    Session s;
    std::vector<double> micros;
    std::uint64_t target = 0;
    for (auto _ : state) {
        const Clock::time_point written = Clock::now();
        s.peer.Write(frame);
        const Clock::time_point delivered = s.api.WaitDelivered(++target);
        const std::chrono::duration<double> latency = delivered - written;
        state.SetIterationTime(latency.count());
        micros.push_back(latency.count() * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_PushLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
