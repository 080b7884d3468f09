// Push decode and dispatch: blocks of N frames (basic quotes and order books
// of realistic size) fed to the reassembler and dispatcher, beside a bare loop
// that only parses the envelope and unpacks the payload of the same bodies.
// Reported as frames per second; the library should reach at least 0.8x the
// bare loop, and 10x the frames in one block should cost at most about 11x.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "PushFrames.h"
#include "PushStream.h"
#include "QVApi.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"

namespace {

class Counting : public QVApi {
public:
    long long seen = 0;
    void OnPush_BasicQotNotify(const BasicQotNotify* m) override { seen += m->basicqot().volume(); }
    void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override { seen += m->orderbooklist_size(); }
};

BasicQotNotify RealisticQot(int i) {
    BasicQotNotify m;
    m.mutable_security()->set_datatype(1);
    m.mutable_security()->set_code("0070" + std::to_string(i % 10));
    BasicQot* q = m.mutable_basicqot();
    q->mutable_security()->CopyFrom(m.security());
    q->set_openprice(318.2);
    q->set_highprice(322.8);
    q->set_lowprice(317.6);
    q->set_lastprice(320.4 + i * 0.2);
    q->set_lastcloseprice(319.0);
    q->set_pricespread(0.2);
    q->set_volume(15203000 + i);
    q->set_turnover(4871234567.0);
    q->set_turnoverrate(0.16);
    q->set_amplitude(1.63);
    q->set_lotsize(100);
    q->set_listtime("2004-06-16");
    q->set_tradetime("2027-01-01 10:15:03");
    q->set_markettime("2027-01-01 10:15:03.250");
    q->set_stockstatus("trading");
    q->set_volumestr("1520.30万");
    return m;
}

OrderBookFullNotify RealisticBook(int i) {
    OrderBookFullNotify m;
    m.mutable_security()->set_datatype(1);
    m.mutable_security()->set_code("0070" + std::to_string(i % 10));
    m.set_side(i % 2);
    for (int level = 1; level <= 10; ++level) {
        OrderBook* b = m.add_orderbooklist();
        b->set_level(level);
        b->set_price(320.4 + level * 0.2);
        b->set_volume(1000 * level + i);
        b->set_oredercount(level);
        b->set_brokeid("B" + std::to_string(level));
    }
    return m;
}

struct Fixture {
    std::vector<std::string> bodies;
    std::string block;
};

Fixture Make(int frames) {
    Fixture f;
    for (int i = 0; i < frames; ++i) {
        std::string body = i % 2 ? qvtest::Envelope(20001, RealisticBook(i)) : qvtest::Envelope(20003, RealisticQot(i));
        f.block += qvtest::Frame(3, body);
        f.bodies.push_back(std::move(body));
    }
    return f;
}

void BM_BareParseAndUnpack(benchmark::State& state) {
    const Fixture f = Make(static_cast<int>(state.range(0)));
    long long seen = 0;
    for (auto _ : state) {
        for (const std::string& body : f.bodies) {
            PBNotify n;
            n.ParseFromString(body);
            if (n.notifymsgtype() == BasicQotNotifyMsgType) {
                BasicQotNotify m;
                if (n.payload().UnpackTo(&m)) seen += m.basicqot().volume();
            } else {
                OrderBookFullNotify m;
                if (n.payload().UnpackTo(&m)) seen += m.orderbooklist_size();
            }
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareParseAndUnpack)->Arg(100)->Arg(1000);

void BM_ReassembleAndDispatch(benchmark::State& state) {
    const Fixture f = Make(static_cast<int>(state.range(0)));
    Counting owner;
    qv::PushFrameReassembler r;
    qv::PushDecoder decoder;
    const auto* data = reinterpret_cast<const std::uint8_t*>(f.block.data());
    for (auto _ : state) {
        r.Feed(data, f.block.size(), [&](std::int16_t kind, const std::uint8_t* body, std::size_t size) {
            if (kind == qv::kPushEnvelopeKind) decoder.Dispatch(owner, body, size);
        });
    }
    benchmark::DoNotOptimize(owner.seen);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReassembleAndDispatch)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
