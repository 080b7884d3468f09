#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/msg/Notify.pb.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

class QVApi;

namespace qv {

// Header of every push frame: 151 bytes, packed, little-endian. Only the
// magic, the kind and the body length are read; a sender fills the other
// fields as it likes.
#pragma pack(push, 1)
struct PushFrameHeader {
    char magic[2] = {'Q', 'V'};
    std::int16_t kind = 0;
    std::uint8_t reserved4 = 0;
    std::uint8_t reserved5 = 0;
    std::uint32_t reserved6 = 0;
    std::uint32_t bodyLength = 0;
    std::uint8_t reserved14 = 0;
    std::uint8_t reserved15[127] = {};
    std::uint8_t reserved142 = 0;
    std::uint32_t reserved143 = 0;
    std::uint32_t reserved147 = 0;
};
#pragma pack(pop)
static_assert(sizeof(PushFrameHeader) == 151, "push frame header must be 151 packed bytes");

constexpr std::size_t kPushHeaderSize = sizeof(PushFrameHeader);
// Where the two fields that the receiver reads lie in a header on the wire
// (both little-endian on any host).
constexpr std::size_t kPushKindOffset = offsetof(PushFrameHeader, kind);
constexpr std::size_t kPushLengthOffset = offsetof(PushFrameHeader, bodyLength);
static_assert(kPushKindOffset == 2 && kPushLengthOffset == 10, "push frame header fields out of place");
// Frame kind whose body is a push envelope.
constexpr std::int16_t kPushEnvelopeKind = 3;
// Largest body the receiver buffers and decodes. A frame whose header
// announces more is dropped whole without being buffered: its body bytes are
// counted down as they arrive and discarded unexamined, and the next header is
// expected right after them. No real push message comes near this size.
constexpr std::uint32_t kMaxPushBodyLength = 16u * 1024u * 1024u;
// Storage that the receive buffer may keep between frames, and the reused
// messages together as well. Beyond it, the storage a large frame needed is
// given back once that frame has been handled.
constexpr std::size_t kMaxRetainedPushBytes = 1024u * 1024u;

// Cuts a byte stream that arrives in blocks of any size into frames.
//
// Frames are cut straight from each block; only what a block leaves of an
// incomplete frame is copied into the buffer, and the next block first adds
// just the bytes that frame lacks. The cost is linear in the bytes received
// however many frames a block holds. Up to 150 bytes wait untouched for the
// rest of a header; a stream out of step is resynchronised on the next "QV"
// (a 'Q' that ends the bytes so far is kept, as the possible start of one); a
// frame whose body exceeds kMaxPushBodyLength is skipped without being
// buffered.
class PushFrameReassembler {
public:
    // Calls onFrame(kind, body, size) for every complete frame, in stream
    // order. Each frame is consumed before onFrame runs, so it is delivered at
    // most once; the body is valid during the call. onFrame may call Clear();
    // Feed then stops, and the body must no longer be read.
    template <class OnFrame>
    void Feed(const std::uint8_t* data, std::size_t size, OnFrame&& onFrame);

    // Drops every buffered byte and any frame being skipped.
    void Clear();

    // Bytes waiting for the rest of their frame.
    std::size_t Buffered() const { return buffer_.size() - start_; }
    // Bytes held in storage (consumed ones not yet dropped included) and the
    // storage's capacity.
    std::size_t Stored() const { return buffer_.size(); }
    std::size_t Capacity() const { return buffer_.capacity(); }

private:
    struct Cut {
        std::int16_t kind;
        std::uint32_t size;
        const std::uint8_t* body;
    };
    // Cuts the next complete frame from bytes [pos, size) and moves `pos`
    // past it; false when more bytes are needed, `pos` then standing at the
    // first byte to keep. Skips out-of-step bytes on the way, and drops an
    // oversized frame: what is here of its body, the rest as it arrives.
    bool NextFrame(const std::uint8_t* bytes, std::size_t size, std::size_t& pos, Cut& cut);
    // Bytes that the buffered start of a frame lacks: the rest of its header,
    // or, once the header is complete, the rest of its body; all of the block
    // when the buffered bytes are out of step.
    std::size_t Missing() const;
    // Takes the part of a block that belongs to an oversized body being
    // skipped off its front.
    void SkipDiscarded(const std::uint8_t*& data, std::size_t& size);
    // Drops the consumed bytes; gives large storage back once little is left.
    void Compact();

    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::uint32_t discard_ = 0;     // body bytes of an oversized frame still to come
    std::uint64_t generation_ = 0;  // bumped by Clear()
};

template <class OnFrame>
void PushFrameReassembler::Feed(const std::uint8_t* data, std::size_t size, OnFrame&& onFrame) {
    const std::uint64_t generation = generation_;
    Cut cut{};
    // Complete what earlier blocks left, taking only the bytes it lacks.
    while (Buffered() > 0 && size > 0) {
        const std::size_t take = std::min(Missing(), size);
        buffer_.insert(buffer_.end(), data, data + take);
        data += take;
        size -= take;
        while (NextFrame(buffer_.data(), buffer_.size(), start_, cut)) {
            onFrame(cut.kind, cut.body, static_cast<std::size_t>(cut.size));
            if (generation_ != generation) return;  // cleared from inside onFrame
        }
    }
    Compact();
    // Then cut straight from the block and keep what it leaves.
    SkipDiscarded(data, size);
    std::size_t pos = 0;
    while (NextFrame(data, size, pos, cut)) {
        onFrame(cut.kind, cut.body, static_cast<std::size_t>(cut.size));
        if (generation_ != generation) return;
    }
    if (pos < size) buffer_.insert(buffer_.end(), data + pos, data + size);
}

// Decodes bodies of frame kind 3 as push envelopes and hands the message of
// each envelope's kind to the matching push callback of its owner.
//
// The envelope and one message of each push kind are kept from frame to frame
// and parsed into again (a parse clears a message but keeps its allocated
// strings and repeated elements), so a steady stream decodes with few
// allocations. The callback receives a pointer to the kept message, valid only
// during the call. Once the kept messages hold more than kMaxRetainedPushBytes
// together (a body above that size, or a smaller one that decoded into more),
// every one of them is released after the callback, so that one large frame
// does not stay resident. Used by one thread at a time.
class PushDecoder {
public:
    // Decodes one body and runs its callback on `owner`. Bodies that do not
    // parse, kinds without a callback and payloads that do not unpack are
    // dropped silently. Returns true when a callback ran.
    bool Dispatch(QVApi& owner, const std::uint8_t* body, std::size_t size);

    // Memory held by the kept messages, in bytes.
    std::size_t RetainedBytes() const;

private:
    bool Decode(QVApi& owner, const std::uint8_t* body, std::size_t size);
    void Release();

    PBNotify envelope_;
    TradeStockDeliverNotify deal_;
    OrderBookFullNotify orderBook_;
    BrokerNotify broker_;
    BasicQotNotify basicQot_;
    TickerNotify ticker_;
};

}  // namespace qv
