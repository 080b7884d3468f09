// The push path end to end: a loopback server writes frames to a connected
// QVApi, whose event-loop thread reads, reassembles, decodes and hands them to
// the push callbacks. Reported as frames per second (with 1, 16 and 256 frames
// per write), beside the bare in-memory loop that parses the same bodies into
// fresh messages (the library over the socket should reach at least 1.05 times
// it), and as the latency from the write to the callback (median and 99th
// percentile of single frames written one at a time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PushBenchBodies.h"
#include "QVApi.h"
#include "TcpTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the quotes and order books delivered. The waiting thread is woken
// only when the count it waits for is reached, so that the callbacks cost
// what an application's own would, not a wake-up each.
class Receiver : public QVApi {
public:
    void OnConnect(bool ok, const char*) override { Signal([&] { connected = ok; }); }
    void OnClose(bool, const char*) override { Signal([&] { closed = true; }); }
    void OnPush_BasicQotNotify(const BasicQotNotify* m) override { Delivered(qvbench::Reading(*m)); }
    void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override { Delivered(qvbench::Reading(*m)); }

    // Waits until `count` messages have arrived in all; returns when the last
    // did.
    Clock::time_point WaitDelivered(std::uint64_t count) {
        target.store(count);
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return delivered.load() >= count; }))
            throw std::runtime_error("push frames were not delivered in time");
        return Clock::time_point(Clock::duration(lastDelivery.load()));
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
    std::int64_t seen = 0;  // event-loop thread only

private:
    void Delivered(std::int64_t reading) {
        seen += reading;
        if (delivered.fetch_add(1) + 1 < target.load()) return;
        lastDelivery.store(Clock::now().time_since_epoch().count());
        Signal([] {});
    }

    template <class Change>
    void Signal(Change change) {
        std::lock_guard<std::mutex> lock(mutex);
        change();
        cv.notify_all();
    }

    std::atomic<std::uint64_t> delivered{0};
    std::atomic<std::uint64_t> target{0};
    std::atomic<Clock::rep> lastDelivery{0};
};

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

// The bodies that BM_PushThroughput sends, parsed by the bare loop.
void BM_BareParseAndUnpack(benchmark::State& state) {
    const qvbench::PushBodies f = qvbench::MakePushBodies(kFramesPerIteration);
    std::int64_t seen = 0;
    for (auto _ : state) seen += qvbench::BareParseAndUnpack(f.bodies);
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFramesPerIteration), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareParseAndUnpack)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PushThroughput(benchmark::State& state) {
    const int framesPerWrite = static_cast<int>(state.range(0));
    const int writes = kFramesPerIteration / framesPerWrite;
    const qvbench::PushBodies f = qvbench::MakePushBodies(kFramesPerIteration);
    // The same 1024 frames, cut into writes of `framesPerWrite` frames each.
    std::vector<std::string> chunks(static_cast<std::size_t>(writes));
    for (int i = 0; i < kFramesPerIteration; ++i)
        chunks[static_cast<std::size_t>(i / framesPerWrite)] += qvtest::Frame(3, f.bodies[static_cast<std::size_t>(i)]);

    // Each iteration writes its frames, then waits for those of the one
    // before: the receiver always has the next frames waiting, as under a
    // steady stream, and the last iteration's frames are waited for at the end.
    Session s;
    std::uint64_t written = 0;
    for (auto _ : state) {
        for (const std::string& chunk : chunks) s.peer.Write(chunk);
        if (written > 0) s.api.WaitDelivered(written);
        written += static_cast<std::uint64_t>(kFramesPerIteration);
    }
    s.api.WaitDelivered(written);
    const std::uint64_t target = written;
    state.SetItemsProcessed(static_cast<std::int64_t>(target));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(f.stream.size()));
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(target), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushThroughput)->Arg(1)->Arg(16)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PushLatency(benchmark::State& state) {
    const std::string frame = qvtest::NotifyFrame(20003, qvbench::RealisticQot(7));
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
