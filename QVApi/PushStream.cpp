#include "PushStream.h"

#include <algorithm>
#include <cstring>

#include "QVApi.h"
#include "common/msg/Notify.pb.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace qv {

namespace {

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Unpacks the envelope's payload into a fresh message and, on success, hands
// it to `callback`; the message is destroyed when the call returns.
template <class Message, class Callback>
bool Deliver(const PBNotify& notify, Callback&& callback) {
    Message message;
    if (!notify.payload().UnpackTo(&message)) return false;
    callback(&message);
    return true;
}

}  // namespace

PushFrameHeader ReadPushFrameHeader(const std::uint8_t* p) {
    PushFrameHeader h;
    h.magic[0] = static_cast<char>(p[0]);
    h.magic[1] = static_cast<char>(p[1]);
    h.kind = static_cast<std::int16_t>(Le16(p + 2));
    h.reserved4 = p[4];
    h.reserved5 = p[5];
    h.reserved6 = Le32(p + 6);
    h.bodyLength = Le32(p + 10);
    h.reserved14 = p[14];
    std::memcpy(h.reserved15, p + 15, sizeof(h.reserved15));
    h.reserved142 = p[142];
    h.reserved143 = Le32(p + 143);
    h.reserved147 = Le32(p + 147);
    return h;
}

bool PushFrameReassembler::NextFrame(PushFrameHeader& header, const std::uint8_t*& body) {
    for (;;) {
        const std::size_t available = buffer_.size() - start_;
        if (available < kPushHeaderSize) return false;
        const std::uint8_t* front = buffer_.data() + start_;
        const bool inStep = front[0] == 'Q' && front[1] == 'V';
        if (inStep) {
            header = ReadPushFrameHeader(front);
            if (header.bodyLength > kMaxPushBodyLength) {
                start_ += 2;  // not a believable header: skip its magic
                continue;
            }
            // Compared in 64 bits: 151 + any 32-bit length cannot wrap.
            if (static_cast<std::uint64_t>(available) <
                kPushHeaderSize + static_cast<std::uint64_t>(header.bodyLength))
                return false;
            body = front + kPushHeaderSize;
            start_ += kPushHeaderSize + header.bodyLength;
            return true;
        }
        // Out of step: skip to the next "QV", or drop everything (a lone 'Q'
        // at the end included) when there is none.
        static const std::uint8_t kMagic[2] = {'Q', 'V'};
        const auto end = buffer_.end();
        const auto found = std::search(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), end, kMagic, kMagic + 2);
        start_ = static_cast<std::size_t>(found - buffer_.begin());
    }
}

void PushFrameReassembler::Compact() {
    if (start_ == 0) return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
}

void PushFrameReassembler::Clear() {
    buffer_.clear();
    start_ = 0;
    ++generation_;
}

bool DispatchPushBody(QVApi& owner, const std::uint8_t* body, std::size_t size) {
    PBNotify notify;
    if (size > static_cast<std::size_t>(INT32_MAX) || !notify.ParseFromArray(body, static_cast<int>(size)))
        return false;
    switch (notify.notifymsgtype()) {
        case TradeStockDeliverMsgType:
            return Deliver<TradeStockDeliverNotify>(
                notify, [&](const TradeStockDeliverNotify* m) { owner.OnPush_TradeStockDeliverNotify(m); });
        case FuturesTradeStockDeliverMsgType:
            return Deliver<TradeStockDeliverNotify>(
                notify, [&](const TradeStockDeliverNotify* m) { owner.OnPush_FuturesTradeStockDeliver(m); });
        case OrderBookNotifyMsgType:
            return Deliver<OrderBookFullNotify>(notify,
                                                [&](const OrderBookFullNotify* m) { owner.OnPush_OrderBookFullNotify(m); });
        case BrokerQueueNotifyMsgType:
            return Deliver<BrokerNotify>(notify, [&](const BrokerNotify* m) { owner.OnPush_BrokerNotify(m); });
        case BasicQotNotifyMsgType:
            return Deliver<BasicQotNotify>(notify, [&](const BasicQotNotify* m) { owner.OnPush_BasicQotNotify(m); });
        case TickerNotifyMsgType:
            return Deliver<TickerNotify>(notify, [&](const TickerNotify* m) { owner.OnPush_TickerNotify(m); });
        default:
            return false;  // no callback for this kind (0 included)
    }
}

}  // namespace qv
