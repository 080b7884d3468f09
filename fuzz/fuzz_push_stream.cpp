// Feeds arbitrary byte streams, cut into blocks at arbitrary points, to the
// push-frame reassembler and dispatcher. The first input byte seeds the cut
// sizes; every decoded message is read through its accessors.
#include <cstddef>
#include <cstdint>

#include "PushStream.h"
#include "QVApi.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

class Reader : public QVApi {
public:
    std::size_t sum = 0;
    void OnPush_BasicQotNotify(const BasicQotNotify* m) override {
        sum += m->security().code().size() + m->basicqot().stockstatus().size();
    }
    void OnPush_BrokerNotify(const BrokerNotify* m) override {
        for (const auto& b : m->brokerlist()) sum += b.name().size();
    }
    void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override {
        for (const auto& b : m->orderbooklist()) sum += b.brokeid().size();
    }
    void OnPush_TickerNotify(const TickerNotify* m) override { sum += m->ticker().time().size(); }
    void OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify* m) override { sum += m->stockcode().size(); }
    void OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify* m) override { sum += m->remark().size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Reader* owner = new Reader;  // one event-loop thread for the whole run
    if (size == 0) return 0;
    std::uint32_t state = data[0] * 2654435761u + 1u;
    ++data;
    --size;

    static qv::PushDecoder decoder;
    qv::PushFrameReassembler reassembler;
    std::size_t offset = 0;
    while (offset < size) {
        state = state * 1664525u + 1013904223u;
        std::size_t cut = 1 + (state >> 16) % 400;
        if (cut > size - offset) cut = size - offset;
        reassembler.Feed(data + offset, cut, [](std::int16_t kind, const std::uint8_t* body, std::size_t n) {
            if (kind == qv::kPushEnvelopeKind) decoder.Dispatch(*owner, body, n);
        });
        offset += cut;
    }
    return 0;
}
