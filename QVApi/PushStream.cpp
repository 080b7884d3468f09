#include "PushStream.h"

#include <algorithm>
#include <cstring>

#include "QVApi.h"

namespace qv {

namespace {

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Unpacks the envelope's payload into the kept `message` and, on success,
// hands it to the owner's `callback`.
template <class Message>
bool Deliver(const PBNotify& notify, Message& message, QVApi& owner, void (QVApi::*callback)(const Message*)) {
    if (!notify.payload().UnpackTo(&message)) return false;
    (owner.*callback)(&message);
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
                // Too large to buffer: drop the frame whole. What is here of
                // its body goes now, the rest is skipped as it arrives.
                const std::size_t here = std::min<std::size_t>(available - kPushHeaderSize, header.bodyLength);
                start_ += kPushHeaderSize + here;
                discard_ = header.bodyLength - static_cast<std::uint32_t>(here);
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

void PushFrameReassembler::SkipDiscarded(const std::uint8_t*& data, std::size_t& size) {
    if (discard_ == 0) return;
    // Skipping starts only once the whole buffer has been consumed.
    const std::size_t skipped = std::min<std::size_t>(discard_, size);
    data += skipped;
    size -= skipped;
    discard_ -= static_cast<std::uint32_t>(skipped);
}

void PushFrameReassembler::Compact() {
    if (start_ == 0) return;
    const auto consumed = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    if (buffer_.capacity() > kMaxRetainedPushBytes && buffer_.size() - start_ <= kMaxRetainedPushBytes) {
        // A large frame made the storage grow: move what is left (usually the
        // start of the next frame, or nothing) into storage of its own size.
        std::vector<std::uint8_t>(consumed, buffer_.end()).swap(buffer_);
    } else {
        buffer_.erase(buffer_.begin(), consumed);
    }
    start_ = 0;
}

void PushFrameReassembler::Clear() {
    if (buffer_.capacity() > kMaxRetainedPushBytes)
        std::vector<std::uint8_t>().swap(buffer_);
    else
        buffer_.clear();
    start_ = 0;
    discard_ = 0;
    ++generation_;
}

bool PushDecoder::Dispatch(QVApi& owner, const std::uint8_t* body, std::size_t size) {
    const bool delivered = Decode(owner, body, size);
    if (size > kMaxRetainedPushBytes) Release();
    return delivered;
}

bool PushDecoder::Decode(QVApi& owner, const std::uint8_t* body, std::size_t size) {
    if (size > static_cast<std::size_t>(INT32_MAX) || !envelope_.ParseFromArray(body, static_cast<int>(size)))
        return false;
    switch (envelope_.notifymsgtype()) {
        case TradeStockDeliverMsgType:
            return Deliver(envelope_, deal_, owner, &QVApi::OnPush_TradeStockDeliverNotify);
        case FuturesTradeStockDeliverMsgType:
            return Deliver(envelope_, deal_, owner, &QVApi::OnPush_FuturesTradeStockDeliver);
        case OrderBookNotifyMsgType:
            return Deliver(envelope_, orderBook_, owner, &QVApi::OnPush_OrderBookFullNotify);
        case BrokerQueueNotifyMsgType:
            return Deliver(envelope_, broker_, owner, &QVApi::OnPush_BrokerNotify);
        case BasicQotNotifyMsgType:
            return Deliver(envelope_, basicQot_, owner, &QVApi::OnPush_BasicQotNotify);
        case TickerNotifyMsgType:
            return Deliver(envelope_, ticker_, owner, &QVApi::OnPush_TickerNotify);
        default:
            return false;  // no callback for this kind (0 included)
    }
}

// Replaces every kept message by a fresh one; the old ones free their storage.
void PushDecoder::Release() {
    envelope_ = PBNotify();
    deal_ = TradeStockDeliverNotify();
    orderBook_ = OrderBookFullNotify();
    broker_ = BrokerNotify();
    basicQot_ = BasicQotNotify();
    ticker_ = TickerNotify();
}

std::size_t PushDecoder::RetainedBytes() const {
    return envelope_.SpaceUsedLong() + deal_.SpaceUsedLong() + orderBook_.SpaceUsedLong() + broker_.SpaceUsedLong() +
           basicQot_.SpaceUsedLong() + ticker_.SpaceUsedLong();
}

}  // namespace qv
