// Drives the push receive path, QVApi_Private::onData, with a byte stream cut
// into blocks that the input chooses, with connection reports in between, and
// checks every callback against a plain model of the stream.
//
// Input layout:
//   byte 0            n, the number of block entries
//   bytes 1 .. 2n     n little-endian 16-bit entries; entry e stands for a
//                     block of (e & 0x7FFF) + 1 bytes, and bit 15 reports a
//                     connect before that block (which empties the buffer)
//   the rest          the stream, fed block by block; the entries are used in
//                     turn, from the first again after the last (n == 0: the
//                     stream is one block)
//
// The model applies the frame rules step by step to a plain string (append,
// cut or skip, erase from the front), decodes every kind-3 body into fresh
// messages, and must produce exactly the library's callbacks, in order: no
// callback for a frame the input does not hold whole, none for a frame inside
// an oversized body, and nothing carried over between kept messages.
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PushStream.h"
#include "QVApi.h"
#include "QVApi_Private.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

// One report: which callback, and the message it carried (serialised).
using Event = std::pair<std::string, std::string>;
using Events = std::vector<Event>;

class Recorder : public QVApi {
public:
    Events events;
    void OnConnect(bool ok, const char*) override { events.emplace_back(ok ? "connect" : "connect failed", ""); }
    void OnPush_BasicQotNotify(const BasicQotNotify* m) override { Note("qot", *m); }
    void OnPush_BrokerNotify(const BrokerNotify* m) override { Note("broker", *m); }
    void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override { Note("book", *m); }
    void OnPush_TickerNotify(const TickerNotify* m) override { Note("ticker", *m); }
    void OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify* m) override { Note("deal", *m); }
    void OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify* m) override { Note("futures", *m); }

private:
    void Note(const char* callback, const google::protobuf::Message& m) {
        events.emplace_back(callback, m.SerializeAsString());
    }
};

// ---- the model --------------------------------------------------------------

template <class Message>
void ModelUnpack(const PBNotify& n, const char* callback, Events& out) {
    Message m;
    if (n.payload().UnpackTo(&m)) out.emplace_back(callback, m.SerializeAsString());
}

void ModelDecode(const std::string& body, Events& out) {
    PBNotify n;
    if (!n.ParseFromString(body)) return;
    switch (static_cast<int>(n.notifymsgtype())) {
        case 1: ModelUnpack<TradeStockDeliverNotify>(n, "deal", out); break;
        case 2: ModelUnpack<TradeStockDeliverNotify>(n, "futures", out); break;
        case 20001: ModelUnpack<OrderBookFullNotify>(n, "book", out); break;
        case 20002: ModelUnpack<BrokerNotify>(n, "broker", out); break;
        case 20003: ModelUnpack<BasicQotNotify>(n, "qot", out); break;
        case 20004: ModelUnpack<TickerNotify>(n, "ticker", out); break;
        default: break;
    }
}

std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

struct Model {
    std::string buffer;
    std::uint64_t skip = 0;  // body bytes of an oversized frame still to come

    void Connect(Events& out) {
        buffer.clear();
        skip = 0;
        out.emplace_back("connect", "");
    }

    void Block(std::string block, Events& out) {
        const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, block.size()));
        block.erase(0, skipped);
        skip -= skipped;
        buffer += block;
        while (buffer.size() >= 151) {
            if (buffer.compare(0, 2, "QV") != 0) {
                // To the next "QV"; without one, all but a final 'Q'.
                std::size_t magic = buffer.find("QV");
                if (magic == std::string::npos) magic = buffer.size() - (buffer.back() == 'Q' ? 1 : 0);
                buffer.erase(0, magic);
                continue;
            }
            const std::uint32_t length = Le32(buffer, 10);
            const int kind = static_cast<std::int16_t>(static_cast<unsigned char>(buffer[2]) |
                                                       (static_cast<unsigned char>(buffer[3]) << 8));
            if (length > qv::kMaxPushBodyLength) {
                const std::size_t here = std::min<std::size_t>(buffer.size() - 151, length);
                skip = length - here;
                buffer.erase(0, 151 + here);
                continue;
            }
            if (buffer.size() < 151 + static_cast<std::size_t>(length)) return;
            const std::string body = buffer.substr(151, length);
            buffer.erase(0, 151 + static_cast<std::size_t>(length));
            if (kind == 3) ModelDecode(body, out);
        }
    }
};

[[noreturn]] void Mismatch(const Events& expected, const Events& actual) {
    std::fprintf(stderr, "push receiver and model disagree: %zu callbacks expected, %zu seen\n", expected.size(),
                 actual.size());
    for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        std::fprintf(stderr, "  %zu: expected %s (%zu bytes), seen %s (%zu bytes)%s\n", i,
                     i < expected.size() ? expected[i].first.c_str() : "-",
                     i < expected.size() ? expected[i].second.size() : 0u,
                     i < actual.size() ? actual[i].first.c_str() : "-",
                     i < actual.size() ? actual[i].second.size() : 0u,
                     i < expected.size() && i < actual.size() && expected[i] == actual[i] ? "" : "  <--");
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Rejected string fields are logged by the runtime on every parse.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One receiver (and one event-loop thread) for the whole run; a connect
    // report at the start of each input empties what the last one left.
    static Recorder* owner = new Recorder;
    static QVApi_Private* impl = new QVApi_Private(owner);
    if (size == 0) return 0;

    const std::size_t entries = std::min<std::size_t>(data[0], (size - 1) / 2);
    std::vector<std::uint16_t> cuts;
    for (std::size_t i = 0; i < entries; ++i)
        cuts.push_back(static_cast<std::uint16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8)));
    const std::uint8_t* stream = data + 1 + 2 * entries;
    const std::size_t length = size - 1 - 2 * entries;

    Model model;
    Events expected;
    owner->events.clear();
    model.Connect(expected);
    impl->onEvent(qv::ConnectionState::Connected, qv::MakeStatus(0, ""));

    std::size_t offset = 0;
    for (std::size_t turn = 0; offset < length; ++turn) {
        std::size_t block = length - offset;
        if (!cuts.empty()) {
            const std::uint16_t e = cuts[turn % cuts.size()];
            if (e & 0x8000u) {
                model.Connect(expected);
                impl->onEvent(qv::ConnectionState::Connected, qv::MakeStatus(0, ""));
            }
            block = std::min<std::size_t>(block, (e & 0x7FFFu) + 1u);
        }
        model.Block(std::string(reinterpret_cast<const char*>(stream + offset), block), expected);
        impl->onData(std::make_shared<std::vector<char>>(stream + offset, stream + offset + block));
        offset += block;
    }
    if (owner->events != expected) Mismatch(expected, owner->events);
    return 0;
}
