#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// Frame kind whose body is a push envelope.
constexpr std::int16_t kPushEnvelopeKind = 3;
// Largest body the receiver is willing to buffer. A header announcing more is
// taken for a stream out of step: the receiver skips its magic and looks for
// the next one, instead of buffering gigabytes on the word of one header.
constexpr std::uint32_t kMaxPushBodyLength = 64u * 1024u * 1024u;

// Reads a header from 151 bytes of the stream (little-endian on any host).
PushFrameHeader ReadPushFrameHeader(const std::uint8_t* bytes);

// Cuts a byte stream that arrives in blocks of any size into frames.
//
// Frames are cut from a read offset and the consumed bytes are dropped once
// per Feed call, so the cost is linear in the bytes received however many
// frames a block holds. Up to 150 bytes wait untouched for the rest of a
// header; a stream out of step is resynchronised on the next "QV".
class PushFrameReassembler {
public:
    // Appends a block and calls onFrame(kind, body, size) for every complete
    // frame, in stream order. Each frame is consumed before onFrame runs, so it
    // is delivered at most once. onFrame may call Clear(); Feed then stops.
    template <class OnFrame>
    void Feed(const std::uint8_t* data, std::size_t size, OnFrame&& onFrame);

    // Drops every buffered byte.
    void Clear();

    // Bytes waiting for the rest of their frame.
    std::size_t Buffered() const { return buffer_.size() - start_; }

private:
    // Moves the read offset to the next complete frame; false when more bytes
    // are needed. On true, `header` and the body at `body` are valid until the
    // next call.
    bool NextFrame(PushFrameHeader& header, const std::uint8_t*& body);
    void Compact();

    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::uint64_t generation_ = 0;  // bumped by Clear()
};

template <class OnFrame>
void PushFrameReassembler::Feed(const std::uint8_t* data, std::size_t size, OnFrame&& onFrame) {
    if (size > 0) buffer_.insert(buffer_.end(), data, data + size);
    const std::uint64_t generation = generation_;
    PushFrameHeader header;
    const std::uint8_t* body = nullptr;
    while (NextFrame(header, body)) {
        onFrame(header.kind, body, static_cast<std::size_t>(header.bodyLength));
        if (generation_ != generation) return;  // cleared from inside onFrame
    }
    Compact();
}

// Decodes one body of frame kind 3 as a push envelope and hands the message
// of its kind to the matching push callback of `owner`. Bodies that do not
// parse, kinds without a callback and payloads that do not unpack are dropped
// silently. Returns true when a callback ran.
bool DispatchPushBody(QVApi& owner, const std::uint8_t* body, std::size_t size);

}  // namespace qv
