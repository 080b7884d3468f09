#include "PushStream.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "QVApi.h"

namespace qv {

namespace {

// Bodies up to this size are not measured after decoding. A message keeps the
// storage of the largest body it has held, a body decodes into at most about
// 40 times its size, and six messages are kept: bodies this small cannot make
// them hold more than kMaxRetainedPushBytes together.
constexpr std::size_t kMeasuredPushBodyLength = kMaxRetainedPushBytes / 256;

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

// Parses `body` into the kept `envelope`. A plain parse would first free the
// payload with the rest of the old content; here the payload is taken out and
// put back emptied, keeping its allocated strings, and the body is merged into
// the otherwise cleared envelope straight from the frame's bytes. Only the
// kind and the payload are read afterwards, and an empty payload unpacks into
// nothing, like an absent one.
bool ParseEnvelope(PBNotify& envelope, const std::uint8_t* body, std::size_t size) {
    if (size > static_cast<std::size_t>(INT32_MAX)) return false;
    std::unique_ptr<google::protobuf::Any> payload(envelope.release_payload());
    envelope.Clear();
    if (payload) {
        payload->Clear();
        envelope.set_allocated_payload(payload.release());
    }
    const int length = static_cast<int>(size);
    google::protobuf::io::ArrayInputStream input(body, length);
    return envelope.MergeFromBoundedZeroCopyStream(&input, length);
}

}  // namespace

bool PushFrameReassembler::NextFrame(const std::uint8_t* bytes, std::size_t size, std::size_t& pos, Cut& cut) {
    for (;;) {
        const std::size_t available = size - pos;
        if (available < kPushHeaderSize) return false;
        const std::uint8_t* front = bytes + pos;
        if (front[0] == 'Q' && front[1] == 'V') {
            const std::uint32_t length = Le32(front + kPushLengthOffset);
            if (length > kMaxPushBodyLength) {
                // Too large to buffer: drop the frame whole. What is here of
                // its body goes now, the rest is skipped as it arrives.
                const std::size_t here = std::min<std::size_t>(available - kPushHeaderSize, length);
                pos += kPushHeaderSize + here;
                discard_ = length - static_cast<std::uint32_t>(here);
                continue;
            }
            if (available - kPushHeaderSize < length) return false;
            cut.kind = static_cast<std::int16_t>(Le16(front + kPushKindOffset));
            cut.size = length;
            cut.body = front + kPushHeaderSize;
            pos += kPushHeaderSize + length;
            return true;
        }
        // Out of step: skip to the next "QV". Without one, everything goes
        // but a 'Q' at the very end, which may be the first half of a magic
        // whose 'V' comes with the next block.
        static const std::uint8_t kMagic[2] = {'Q', 'V'};
        pos = static_cast<std::size_t>(std::search(front, bytes + size, kMagic, kMagic + 2) - bytes);
        if (pos == size && bytes[size - 1] == 'Q') pos = size - 1;
    }
}

std::size_t PushFrameReassembler::Missing() const {
    const std::size_t buffered = Buffered();
    const std::uint8_t* front = buffer_.data() + start_;
    // Bytes out of step are searched together with the whole block, just as
    // if it had been appended at once: a "QV" may begin at any of them.
    if (buffered < 2 || front[0] != 'Q' || front[1] != 'V') return SIZE_MAX;
    if (buffered < kPushHeaderSize) return kPushHeaderSize - buffered;
    // A complete header left buffered is in step and announces a body within
    // the bound that has not fully arrived.
    return kPushHeaderSize + Le32(front + kPushLengthOffset) - buffered;
}

void PushFrameReassembler::SkipDiscarded(const std::uint8_t*& data, std::size_t& size) {
    if (discard_ == 0) return;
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
    // A body above the bound leaves at least its own size in the envelope's
    // payload: no need to measure. A smaller one may still decode into far
    // more than its size (an empty list element takes 2 bytes on the wire
    // and some 75 in a message), so what the kept messages hold is measured
    // after every body that could have made them outgrow the bound.
    if (size > kMeasuredPushBodyLength &&
        (size > kMaxRetainedPushBytes || RetainedBytes() > kMaxRetainedPushBytes))
        Release();
    return delivered;
}

bool PushDecoder::Decode(QVApi& owner, const std::uint8_t* body, std::size_t size) {
    if (!ParseEnvelope(envelope_, body, size)) return false;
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
    return envelope_.SpaceUsedLong() + deal_.SpaceUsedLong() + orderBook_.SpaceUsedLong() +
           broker_.SpaceUsedLong() + basicQot_.SpaceUsedLong() + ticker_.SpaceUsedLong();
}

}  // namespace qv
