#pragma once

// Builders of push frames for tests, benchmarks and fuzz seeds: a 151-byte
// little-endian header ("QV", kind, body length, the rest zero) and a body,
// usually a PBNotify envelope packing one notify message.

#include <google/protobuf/message.h>

#include <cstdint>
#include <string>

#include "common/msg/Notify.pb.h"

namespace qvtest {

inline std::string FrameHeader(std::int16_t kind, std::uint32_t bodyLength) {
    std::string h(151, '\0');
    h[0] = 'Q';
    h[1] = 'V';
    h[2] = static_cast<char>(static_cast<std::uint16_t>(kind) & 0xFF);
    h[3] = static_cast<char>(static_cast<std::uint16_t>(kind) >> 8);
    for (int i = 0; i < 4; ++i) h[10 + i] = static_cast<char>((bodyLength >> (8 * i)) & 0xFF);
    return h;
}

inline std::string Frame(std::int16_t kind, const std::string& body) {
    return FrameHeader(kind, static_cast<std::uint32_t>(body.size())) + body;
}

// A PBNotify of the given kind whose payload packs `payload` under
// `prefix` + "/" + the message name.
inline std::string Envelope(int notifyMsgType, const google::protobuf::Message& payload,
                            const std::string& prefix = "type.googleapis.com") {
    PBNotify n;
    n.set_notifymsgtype(static_cast<NotifyMsgType>(notifyMsgType));
    n.set_notifyid("id-1");
    n.set_notifytime(1700000000000ULL);
    n.mutable_payload()->PackFrom(payload, prefix);
    return n.SerializeAsString();
}

inline std::string NotifyFrame(int notifyMsgType, const google::protobuf::Message& payload) {
    return Frame(3, Envelope(notifyMsgType, payload));
}

}  // namespace qvtest
