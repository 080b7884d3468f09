// Push decode and dispatch: blocks of N frames (basic quotes and order books
// of realistic size) handed to the receive path, QVApi_Private::onData, as the
// event-loop thread hands over a read, beside the bare loop that parses the
// same bodies into fresh messages. Reported as frames per second. The receive
// path, which decodes into kept messages, should reach at least 1.25 times the
// bare loop, and 10 times the frames in one block should cost about 10 times
// the time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "PushBenchBodies.h"
#include "QVApi.h"
#include "QVApi_Private.h"

namespace {

class Counting : public QVApi {
public:
    std::int64_t seen = 0;
    void OnPush_BasicQotNotify(const BasicQotNotify* m) override { seen += qvbench::Reading(*m); }
    void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override { seen += qvbench::Reading(*m); }
};

void BM_BareParseAndUnpack(benchmark::State& state) {
    const qvbench::PushBodies f = qvbench::MakePushBodies(static_cast<int>(state.range(0)));
    std::int64_t seen = 0;
    for (auto _ : state) seen += qvbench::BareParseAndUnpack(f.bodies);
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareParseAndUnpack)->Arg(100)->Arg(1000);

void BM_ReceiveAndDispatch(benchmark::State& state) {
    const qvbench::PushBodies f = qvbench::MakePushBodies(static_cast<int>(state.range(0)));
    const qv::ByteBuffer block = std::make_shared<std::vector<char>>(f.stream.begin(), f.stream.end());
    Counting owner;
    QVApi_Private receiver(&owner);
    for (auto _ : state) receiver.onData(block);
    benchmark::DoNotOptimize(owner.seen);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReceiveAndDispatch)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
