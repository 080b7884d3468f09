// Reassembly and dispatch of the push stream, block by block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PushFrames.h"
#include "PushStream.h"
#include "QVApi.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

using qvtest::Frame;
using qvtest::FrameHeader;
using qvtest::NotifyFrame;

// Records every push callback as "<callback>:<a distinguishing field>".
class Recorder : public QVApi {
public:
    std::vector<std::string> events;
    void OnPush_BasicQotNotify(const BasicQotNotify* m) override { events.push_back("qot:" + m->security().code()); }
    void OnPush_BrokerNotify(const BrokerNotify* m) override { events.push_back("broker:" + m->security().code()); }
    void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override {
        events.push_back("book:" + m->security().code());
    }
    void OnPush_TickerNotify(const TickerNotify* m) override { events.push_back("ticker:" + m->security().code()); }
    void OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify* m) override {
        events.push_back("deal:" + m->stockcode());
    }
    void OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify* m) override {
        events.push_back("futures:" + m->stockcode());
    }
};

BasicQotNotify Qot(const std::string& code) {
    BasicQotNotify m;
    m.mutable_security()->set_code(code);
    m.mutable_security()->set_datatype(1);
    m.mutable_basicqot()->set_lastprice(320.4);
    return m;
}

TickerNotify Tick(const std::string& code) {
    TickerNotify m;
    m.mutable_security()->set_code(code);
    m.mutable_ticker()->set_price(1.5);
    return m;
}

TradeStockDeliverNotify Deal(const std::string& code) {
    TradeStockDeliverNotify m;
    m.set_stockcode(code);
    m.set_businessamount("100");
    return m;
}

struct Stream {
    Recorder owner;
    qv::PushFrameReassembler reassembler;

    // Feeds one block; returns the callbacks it produced.
    std::vector<std::string> Feed(const std::string& block) {
        owner.events.clear();
        reassembler.Feed(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                         [this](std::int16_t kind, const std::uint8_t* body, std::size_t size) {
                             if (kind == qv::kPushEnvelopeKind) qv::DispatchPushBody(owner, body, size);
                         });
        return owner.events;
    }
};

using Events = std::vector<std::string>;

TEST(PushStream, FramesInOneBlockAreDeliveredInOrder) {
    Stream s;
    EXPECT_EQ(s.Feed(NotifyFrame(20003, Qot("A")) + NotifyFrame(20004, Tick("B"))), (Events{"qot:A", "ticker:B"}));
    EXPECT_EQ(s.reassembler.Buffered(), 0u);
}

TEST(PushStream, EveryNotifyKindReachesItsCallback) {
    OrderBookFullNotify book;
    book.mutable_security()->set_code("C");
    BrokerNotify broker;
    broker.mutable_security()->set_code("D");
    Stream s;
    EXPECT_EQ(s.Feed(NotifyFrame(1, Deal("E")) + NotifyFrame(2, Deal("E")) + NotifyFrame(20001, book) +
                     NotifyFrame(20002, broker) + NotifyFrame(20003, Qot("A")) + NotifyFrame(20004, Tick("B"))),
              (Events{"deal:E", "futures:E", "book:C", "broker:D", "qot:A", "ticker:B"}));
}

TEST(PushStream, SplitFramesWaitForTheirLastByte) {
    const std::string f = NotifyFrame(20003, Qot("A"));
    Stream s;
    // Three blocks: the callback comes with the last one.
    EXPECT_EQ(s.Feed(f.substr(0, 40)), Events{});
    EXPECT_EQ(s.Feed(f.substr(40, 150)), Events{});
    EXPECT_EQ(s.Feed(f.substr(190)), Events{"qot:A"});

    // A header cut after its 150th byte is not looked at yet.
    const std::string g = NotifyFrame(20004, Tick("B"));
    EXPECT_EQ(s.Feed(g.substr(0, 150)), Events{});
    EXPECT_EQ(s.reassembler.Buffered(), 150u);
    EXPECT_EQ(s.Feed(g.substr(150)), Events{"ticker:B"});

    // Byte by byte.
    for (std::size_t i = 0; i + 1 < f.size(); ++i) ASSERT_EQ(s.Feed(f.substr(i, 1)), Events{}) << i;
    EXPECT_EQ(s.Feed(f.substr(f.size() - 1)), Events{"qot:A"});
}

TEST(PushStream, OutOfStepBytesAreSkippedToTheNextMagic) {
    struct Case {
        const char* name;
        std::string block;
        Events expected;
        std::size_t leftOver;
    };
    const std::string good = NotifyFrame(20003, Qot("A"));
    const Case cases[] = {
        {"150 bytes of noise stay untouched", std::string(150, 'x'), {}, 150},
        {"noise then a frame", std::string("0123456789") + good, {"qot:A"}, 0},
        {"noise holding a lone Q then a frame", std::string(200, 'Q') + good, {"qot:A"}, 0},
        {"no magic at all: everything dropped", std::string(300, 'z'), {}, 0},
        {"a lone Q at the end is dropped too", std::string(300, 'z') + "Q", {}, 0},
        {"absurd length: magic skipped, next frame found",
         FrameHeader(3, 0xFFFFFFFFu) + good, {"qot:A"}, 0},
        {"length just above the limit is out of step",
         FrameHeader(3, qv::kMaxPushBodyLength + 1) + good, {"qot:A"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        EXPECT_EQ(s.Feed(c.block), c.expected);
        EXPECT_EQ(s.reassembler.Buffered(), c.leftOver);
    }
}

TEST(PushStream, LongBodiesWithinTheLimitWaitForAllTheirBytes) {
    Stream s;
    EXPECT_EQ(s.Feed(FrameHeader(3, qv::kMaxPushBodyLength) + std::string(1000, 'b')), Events{});
    EXPECT_EQ(s.reassembler.Buffered(), 151u + 1000u);
}

TEST(PushStream, UndecodableFramesAreDroppedAndTheNextOneStillArrives) {
    const std::string good = NotifyFrame(20004, Tick("B"));
    BasicQotNotify badUtf8 = Qot("A");
    badUtf8.mutable_basicqot()->set_listtime("\xFF\xFE");
    const struct Case {
        const char* name;
        std::string first;
    } cases[] = {
        {"frame kind 2", Frame(2, qvtest::Envelope(20003, Qot("A")))},
        {"empty body (envelope of kind 0)", Frame(3, "")},
        {"body that is not an envelope", Frame(3, "\xFF\xFF\xFF")},
        {"payload of another message", Frame(3, qvtest::Envelope(20003, Tick("X")))},
        {"notify kind 0", Frame(3, qvtest::Envelope(0, Deal("X")))},
        {"notify kind 7", Frame(3, qvtest::Envelope(7, Deal("X")))},
        {"invalid UTF-8 in an embedded string", Frame(3, qvtest::Envelope(20003, badUtf8))},
        {"type URL without a slash", Frame(3, [] {
             PBNotify n;
             n.set_notifymsgtype(BasicQotNotifyMsgType);
             n.mutable_payload()->set_type_url("BasicQotNotify");
             n.mutable_payload()->set_value(Qot("A").SerializeAsString());
             return n.SerializeAsString();
         }())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        EXPECT_EQ(s.Feed(c.first + good), Events{"ticker:B"});
    }
}

TEST(PushStream, TypeUrlPrefixIsFree) {
    Stream s;
    EXPECT_EQ(s.Feed(Frame(3, qvtest::Envelope(20003, Qot("A"), "any.host/x/y"))), Events{"qot:A"});
}

TEST(PushStream, ClearFromInsideACallbackStopsTheBlock) {
    // A callback that re-establishes the connection empties the buffer; the
    // frames that were still queued behind it belong to the old connection.
    struct Clearing : Recorder {
        qv::PushFrameReassembler* r = nullptr;
        void OnPush_BasicQotNotify(const BasicQotNotify* m) override {
            Recorder::OnPush_BasicQotNotify(m);
            r->Clear();
        }
    };
    Clearing owner;
    qv::PushFrameReassembler r;
    owner.r = &r;
    const std::string block = NotifyFrame(20003, Qot("A")) + NotifyFrame(20004, Tick("B"));
    r.Feed(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
           [&](std::int16_t, const std::uint8_t* body, std::size_t size) { qv::DispatchPushBody(owner, body, size); });
    EXPECT_EQ(owner.events, Events{"qot:A"});
    EXPECT_EQ(r.Buffered(), 0u);
}

TEST(PushStream, HeaderIsReadLittleEndian) {
    std::string h = FrameHeader(-2, 0x01020304u);
    qv::PushFrameHeader head = qv::ReadPushFrameHeader(reinterpret_cast<const std::uint8_t*>(h.data()));
    // Packed fields are copied out before comparing: no reference may bind
    // to a misaligned member.
    const std::int16_t kind = head.kind;
    const std::uint32_t length = head.bodyLength;
    EXPECT_EQ(kind, -2);
    EXPECT_EQ(length, 0x01020304u);
    qv::PushFrameHeader def;
    const std::int16_t defKind = def.kind;
    const std::uint32_t defLength = def.bodyLength;
    EXPECT_EQ(std::string(def.magic, 2), "QV");
    EXPECT_EQ(defKind, 0);
    EXPECT_EQ(defLength, 0u);
}

}  // namespace
