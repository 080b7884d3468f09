// The push receive path: reassembly of the stream into frames, block by block,
// and the decoding and dispatch of frames through QVApi_Private::onData.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PushFrames.h"
#include "PushStream.h"
#include "QVApi.h"
#include "QVApi_Private.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

using qvtest::Frame;
using qvtest::FrameHeader;
using qvtest::NotifyFrame;

constexpr std::size_t kMiB = 1024 * 1024;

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

qv::ByteBuffer Bytes(const std::string& block) {
    return std::make_shared<std::vector<char>>(block.begin(), block.end());
}

using Events = std::vector<std::string>;

// The receive path of one connection: each block goes to
// QVApi_Private::onData, as the event-loop thread hands it over.
struct Receiver {
    Recorder owner;
    QVApi_Private impl{&owner};

    // Feeds one block; returns the callbacks it produced.
    Events Feed(const std::string& block) {
        owner.events.clear();
        impl.onData(Bytes(block));
        return owner.events;
    }
};

// The reassembler alone: records every frame it cuts as (kind, body).
struct Cutter {
    using Cut = std::pair<int, std::string>;
    using Cuts = std::vector<Cut>;
    qv::PushFrameReassembler r;

    Cuts Feed(const std::string& block) {
        Cuts cuts;
        r.Feed(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
               [&](std::int16_t kind, const std::uint8_t* body, std::size_t size) {
                   cuts.emplace_back(kind, std::string(reinterpret_cast<const char*>(body), size));
               });
        return cuts;
    }
};
using Cuts = Cutter::Cuts;

// ---- decoding and dispatch, through onData ---------------------------------

TEST(PushReceive, FramesInOneBlockAreDeliveredInOrder) {
    Receiver s;
    EXPECT_EQ(s.Feed(NotifyFrame(20003, Qot("A")) + NotifyFrame(20004, Tick("B"))), (Events{"qot:A", "ticker:B"}));
}

TEST(PushReceive, EveryNotifyKindReachesItsCallback) {
    OrderBookFullNotify book;
    book.mutable_security()->set_code("C");
    BrokerNotify broker;
    broker.mutable_security()->set_code("D");
    Receiver s;
    EXPECT_EQ(s.Feed(NotifyFrame(1, Deal("E")) + NotifyFrame(2, Deal("E")) + NotifyFrame(20001, book) +
                     NotifyFrame(20002, broker) + NotifyFrame(20003, Qot("A")) + NotifyFrame(20004, Tick("B"))),
              (Events{"deal:E", "futures:E", "book:C", "broker:D", "qot:A", "ticker:B"}));
}

TEST(PushReceive, OnlyFramesOfKind3AreDecoded) {
    // Each frame holds a well-formed envelope; only its kind keeps it out.
    // 259 and 768 hold the byte 3 in one half of the 16-bit kind.
    const std::string envelope = qvtest::Envelope(20003, Qot("A"));
    const std::string good = NotifyFrame(20004, Tick("B"));
    std::string all;
    for (const std::int16_t kind : {2, 4, 0, -3, 259, 768}) {
        SCOPED_TRACE(kind);
        Receiver s;
        EXPECT_EQ(s.Feed(Frame(kind, envelope) + good), Events{"ticker:B"});
        all += Frame(kind, envelope);
    }
    Receiver s;
    EXPECT_EQ(s.Feed(all + good + Frame(2, envelope)), Events{"ticker:B"});
}

TEST(PushReceive, UndecodableFramesAreDroppedAndTheNextOneStillArrives) {
    const std::string good = NotifyFrame(20004, Tick("B"));
    BasicQotNotify badUtf8 = Qot("A");
    badUtf8.mutable_basicqot()->set_listtime("\xFF\xFE");
    const struct Case {
        const char* name;
        std::string first;
    } cases[] = {
        {"empty body (envelope of kind 0)", Frame(3, "")},
        {"body that is not an envelope", Frame(3, "\xFF\xFF\xFF")},
        {"payload of another message", Frame(3, qvtest::Envelope(20003, Tick("X")))},
        // Carries what the frame before it carried: only a cleared envelope
        // keeps that frame's kind from standing in.
        {"notify kind 0 with a ticker payload", Frame(3, qvtest::Envelope(0, Tick("X")))},
        {"notify kind 7", Frame(3, qvtest::Envelope(7, Deal("X")))},
        {"envelope without a payload", Frame(3, [] {
             PBNotify n;
             n.set_notifymsgtype(TickerNotifyMsgType);
             return n.SerializeAsString();
         }())},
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
        // After a frame that decoded: nothing of it may stand in.
        Receiver s;
        EXPECT_EQ(s.Feed(good + c.first + good), (Events{"ticker:B", "ticker:B"}));
    }
}

TEST(PushReceive, TypeUrlPrefixIsFree) {
    Receiver s;
    EXPECT_EQ(s.Feed(Frame(3, qvtest::Envelope(20003, Qot("A"), "any.host/x/y"))), Events{"qot:A"});
}

TEST(PushReceive, EachMessageHoldsOnlyItsOwnFrame) {
    // Messages are decoded into kept objects: a frame with fewer fields, fewer
    // list elements or no unknown fields must not show what an earlier frame
    // of its kind carried.
    struct Mirror : QVApi {
        std::vector<std::string> seen;
        void OnPush_BasicQotNotify(const BasicQotNotify* m) override { seen.push_back(m->SerializeAsString()); }
        void OnPush_OrderBookFullNotify(const OrderBookFullNotify* m) override {
            seen.push_back(m->SerializeAsString());
        }
        void OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify* m) override {
            seen.push_back(m->SerializeAsString());
        }
        void OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify* m) override {
            seen.push_back(m->SerializeAsString());
        }
    };
    BasicQotNotify fullQot = Qot("00700");
    fullQot.mutable_basicqot()->set_stockstatus("trading");
    fullQot.GetReflection()->MutableUnknownFields(&fullQot)->AddVarint(99, 7);
    OrderBookFullNotify longBook;
    for (int level = 1; level <= 10; ++level)
        longBook.add_orderbooklist()->set_brokeid(std::string("B").append(std::to_string(level)));
    OrderBookFullNotify shortBook;
    shortBook.add_orderbooklist()->set_level(1);
    TradeStockDeliverNotify deal = Deal("00005");

    const std::vector<std::pair<int, const google::protobuf::Message*>> sent = {
        {20003, &fullQot}, {20001, &longBook}, {1, &deal}, {20003, &BasicQotNotify::default_instance()},
        {20001, &shortBook}, {2, &TradeStockDeliverNotify::default_instance()}, {20003, &fullQot},
    };
    std::string block;
    std::vector<std::string> expected;
    for (const auto& s : sent) {
        block += NotifyFrame(s.first, *s.second);
        expected.push_back(s.second->SerializeAsString());
    }
    Mirror owner;
    QVApi_Private impl(&owner);
    impl.onData(Bytes(block));
    EXPECT_EQ(owner.seen, expected);
}

// Broker queues and order books of `entries` empty list elements: 2 bytes
// each on the wire, far more once decoded.
BrokerNotify EmptyBrokers(int entries) {
    BrokerNotify m;
    for (int i = 0; i < entries; ++i) m.add_brokerlist();
    return m;
}

OrderBookFullNotify EmptyLevels(int entries) {
    OrderBookFullNotify m;
    for (int i = 0; i < entries; ++i) m.add_orderbooklist();
    return m;
}

TEST(PushReceive, KeptMessagesAreReleasedOnceTheyHoldTooMuch) {
    using Bodies = std::vector<std::string>;
    const std::string large(2 * kMiB, 'l');
    TradeStockDeliverNotify bigDeal = Deal("A");
    bigDeal.set_remark(large);
    OrderBookFullNotify bigBook;
    bigBook.add_orderbooklist()->set_brokeid(large);
    BrokerNotify bigBroker;
    bigBroker.add_brokerlist()->set_name(large);
    BasicQotNotify bigQot = Qot("A");
    bigQot.mutable_basicqot()->set_listtime(large);
    TickerNotify bigTicker = Tick("A");
    bigTicker.mutable_ticker()->set_time(large);
    TickerNotify belowTheLimit = Tick("A");
    belowTheLimit.mutable_ticker()->set_time(std::string(300 * 1024, 't'));
    // Bodies below the bound that decode into far more than it.
    const BrokerNotify emptyBrokers = EmptyBrokers(520000);
    const OrderBookFullNotify emptyLevels = EmptyLevels(520000);
    // Together, not each, above the bound.
    const BrokerNotify someBrokers = EmptyBrokers(9000);
    const OrderBookFullNotify someLevels = EmptyLevels(9000);
    // Every kept kind, from bodies of 4 to 16 KiB that together decode into
    // more than the bound: bodies this small are measured as well.
    const std::string mid(15 * 1024, 'm');
    TradeStockDeliverNotify midDeal = Deal("A");
    midDeal.set_remark(mid);
    BasicQotNotify midQot = Qot("A");
    midQot.mutable_basicqot()->set_listtime(mid);
    TickerNotify midTicker = Tick("A");
    midTicker.mutable_ticker()->set_time(mid);
    const Bodies midBodies = {qvtest::Envelope(1, midDeal), qvtest::Envelope(20003, midQot),
                              qvtest::Envelope(20004, midTicker), qvtest::Envelope(20002, EmptyBrokers(8150)),
                              qvtest::Envelope(20001, EmptyLevels(8150))};
    // Each body stays within these sizes, or the case no longer shows that
    // bodies below 16 KiB are measured.
    for (const std::string& body : midBodies) {
        ASSERT_GT(body.size(), 4u * 1024u);
        ASSERT_LT(body.size(), 16u * 1024u);
    }
    const struct Case {
        const char* name;
        Bodies bodies;
        bool lastDelivered;
        bool released;
    } cases[] = {
        {"deal", {qvtest::Envelope(1, bigDeal)}, true, true},
        {"futures deal", {qvtest::Envelope(2, bigDeal)}, true, true},
        {"order book", {qvtest::Envelope(20001, bigBook)}, true, true},
        {"brokers", {qvtest::Envelope(20002, bigBroker)}, true, true},
        {"quote", {qvtest::Envelope(20003, bigQot)}, true, true},
        {"ticker", {qvtest::Envelope(20004, bigTicker)}, true, true},
        {"payload of another message", {qvtest::Envelope(20003, bigTicker)}, false, true},
        {"empty brokers", {qvtest::Envelope(20002, emptyBrokers)}, true, true},
        {"empty order-book levels", {qvtest::Envelope(20001, emptyLevels)}, true, true},
        {"two kinds together", {qvtest::Envelope(20002, someBrokers), qvtest::Envelope(20001, someLevels)}, true,
         true},
        {"every kind together from bodies below 16 KiB", midBodies, true, true},
        {"below the bound the messages are kept", {qvtest::Envelope(20004, belowTheLimit)}, true, false},
        {"one of the two kinds alone is kept", {qvtest::Envelope(20002, someBrokers)}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder owner;
        qv::PushDecoder decoder;
        bool delivered = false;
        for (const std::string& body : c.bodies)
            delivered = decoder.Dispatch(owner, reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        EXPECT_EQ(delivered, c.lastDelivered);
        if (c.released)
            EXPECT_LT(decoder.RetainedBytes(), 64u * 1024u);
        else
            EXPECT_GT(decoder.RetainedBytes(), kMiB / 2);
        // A small frame after it decodes as usual.
        const std::string next = qvtest::Envelope(20004, Tick("B"));
        EXPECT_TRUE(decoder.Dispatch(owner, reinterpret_cast<const std::uint8_t*>(next.data()), next.size()));
        EXPECT_EQ(owner.events.back(), "ticker:B");
        EXPECT_LE(decoder.RetainedBytes(), qv::kMaxRetainedPushBytes);
    }
}

// ---- reassembly -------------------------------------------------------------

TEST(PushReassembly, SplitFramesWaitForTheirLastByte) {
    const std::string body = qvtest::Envelope(20003, Qot("A"));
    const std::string f = Frame(3, body);
    Cutter s;
    // Three blocks: the frame comes with the last one.
    EXPECT_EQ(s.Feed(f.substr(0, 40)), Cuts{});
    EXPECT_EQ(s.Feed(f.substr(40, 150)), Cuts{});
    EXPECT_EQ(s.Feed(f.substr(190)), (Cuts{{3, body}}));

    // A header cut after its 150th byte is not looked at yet.
    EXPECT_EQ(s.Feed(f.substr(0, 150)), Cuts{});
    EXPECT_EQ(s.r.Buffered(), 150u);
    EXPECT_EQ(s.Feed(f.substr(150)), (Cuts{{3, body}}));

    // Byte by byte.
    for (std::size_t i = 0; i + 1 < f.size(); ++i) ASSERT_EQ(s.Feed(f.substr(i, 1)), Cuts{}) << i;
    EXPECT_EQ(s.Feed(f.substr(f.size() - 1)), (Cuts{{3, body}}));
    EXPECT_EQ(s.r.Buffered(), 0u);
}

TEST(PushReassembly, OutOfStepBytesAreSkippedToTheNextMagic) {
    struct Case {
        const char* name;
        std::string block;
        std::size_t frames;
        std::size_t leftOver;
    };
    const std::string good = Frame(7, "body");
    const Case cases[] = {
        {"150 bytes of noise stay untouched", std::string(150, 'x'), 0, 150},
        {"noise then a frame", std::string("0123456789") + good, 1, 0},
        {"noise holding a lone Q then a frame", std::string(200, 'Q') + good, 1, 0},
        {"no magic at all: everything dropped", std::string(300, 'z'), 0, 0},
        {"a Q at the end is kept: the rest of a magic may follow", std::string(300, 'z') + "Q", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cutter s;
        const Cuts cuts = s.Feed(c.block);
        EXPECT_EQ(cuts.size(), c.frames);
        for (const auto& cut : cuts) EXPECT_EQ(cut, (Cutter::Cut{7, "body"}));
        EXPECT_EQ(s.r.Buffered(), c.leftOver);
    }
}

TEST(PushReassembly, NoiseLeftByABlockIsSearchedTogetherWithTheNext) {
    // The magic of the next frame begins right where the 151st byte of noise
    // falls: it is found, and the frame arrives.
    Cutter s;
    EXPECT_EQ(s.Feed(std::string(100, 'x')), Cuts{});
    EXPECT_EQ(s.Feed(std::string(50, 'x') + Frame(7, "body")), (Cuts{{7, "body"}}));
    EXPECT_EQ(s.r.Buffered(), 0u);
}

TEST(PushReassembly, MagicSplitAfterOutOfStepBytesIsFound) {
    // More than a header's worth of bytes out of step, holding no "QV", end
    // in the 'Q' of the next frame; its 'V' and the rest come in the next
    // block, with more frames behind it.
    std::string frames;
    Cuts expected;
    for (int i = 0; i < 5; ++i) {
        const std::string body = "frame " + std::to_string(i);
        frames += Frame(3, body);
        expected.emplace_back(3, body);
    }
    std::string noise;
    while (noise.size() < 200) noise += "Qx!";
    // A whole frame between the out-of-step bytes and the final 'Q' is cut,
    // not skipped along with them.
    const std::string whole = Frame(3, "whole");
    const struct Case {
        const char* name;
        std::vector<std::string> before;  // blocks up to the 'Q'
        Cuts cutBefore;                   // frames these blocks deliver
    } cases[] = {
        {"cut straight from the block", {noise + "Q"}, {}},
        {"completing buffered bytes", {noise.substr(0, 100), noise.substr(100) + "Q"}, {}},
        {"a whole frame before the 'Q', straight from the block", {noise + whole + "Q"}, {{3, "whole"}}},
        {"a whole frame before the 'Q', completing buffered bytes",
         {noise.substr(0, 100), noise.substr(100) + whole + "Q"},
         {{3, "whole"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cutter s;
        Cuts cut;
        for (const std::string& block : c.before) {
            const Cuts more = s.Feed(block);
            cut.insert(cut.end(), more.begin(), more.end());
        }
        EXPECT_EQ(cut, c.cutBefore);
        EXPECT_EQ(s.r.Buffered(), 1u);
        EXPECT_EQ(s.Feed(frames.substr(1)), expected);
        EXPECT_EQ(s.r.Buffered(), 0u);
    }
}

TEST(PushReassembly, BodiesUpToTheBoundAreBufferedWhole) {
    const std::string body(qv::kMaxPushBodyLength, 'b');
    Cutter s;
    EXPECT_EQ(s.Feed(FrameHeader(3, qv::kMaxPushBodyLength) + body.substr(0, 1000)), Cuts{});
    EXPECT_EQ(s.r.Buffered(), 151u + 1000u);
    EXPECT_EQ(s.Feed(body.substr(1000) + Frame(7, "x")), (Cuts{{3, body}, {7, "x"}}));
}

TEST(PushReassembly, FramesAboveTheBoundAreDroppedWholeUnexamined) {
    // The oversized body is full of complete frame images; none of them may
    // be cut, and the real frame right after the body arrives.
    const std::string image = NotifyFrame(20003, Qot("inside"));
    const std::uint32_t length = qv::kMaxPushBodyLength + 1;
    std::string body;
    while (body.size() + image.size() <= length) body += image;
    body.resize(length, 'Q');
    const std::string after = Frame(3, "after");
    const std::string stream = FrameHeader(3, length) + body + after;

    {
        SCOPED_TRACE("in one block");
        Cutter whole;
        EXPECT_EQ(whole.Feed(stream), (Cuts{{3, "after"}}));
        EXPECT_EQ(whole.r.Buffered(), 0u);
    }

    for (const std::size_t blockSize : {std::size_t{1} << 16, std::size_t{151 + 7}, image.size()}) {
        SCOPED_TRACE(blockSize);
        Cutter s;
        Cuts cuts;
        std::size_t largestCapacity = 0;
        for (std::size_t at = 0; at < stream.size(); at += blockSize) {
            for (auto& cut : s.Feed(stream.substr(at, blockSize))) cuts.push_back(std::move(cut));
            largestCapacity = std::max(largestCapacity, s.r.Capacity());
        }
        EXPECT_EQ(cuts, (Cuts{{3, "after"}}));
        // Nothing of the body is kept while it is skipped: the storage never
        // grows beyond about two blocks.
        EXPECT_LE(largestCapacity, 2 * blockSize + 2 * qv::kPushHeaderSize);
    }
}

TEST(PushReassembly, OversizedBodyEndingWithABlockLeavesNothingBehind) {
    // The skipping ends exactly at the block's end: the next block starts
    // with a header.
    const std::uint32_t length = qv::kMaxPushBodyLength + 1;
    const std::string stream = FrameHeader(3, length) + std::string(length, 'b');
    const struct Case {
        const char* name;
        std::size_t firstBlock;
    } cases[] = {
        {"header and body in one block", stream.size()},
        {"the body's end in a block of its own", 151 + 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cutter s;
        EXPECT_EQ(s.Feed(stream.substr(0, c.firstBlock)), Cuts{});
        if (c.firstBlock < stream.size()) {
            EXPECT_EQ(s.Feed(stream.substr(c.firstBlock)), Cuts{});
        }
        EXPECT_EQ(s.r.Buffered(), 0u);
        EXPECT_EQ(s.Feed(Frame(3, "next")), (Cuts{{3, "next"}}));
    }
}

TEST(PushReassembly, TheLargestAnnouncedBodyIsCountedDownToItsEnd) {
    // 4294967295 body bytes, skipped in 1 MiB blocks: the next header is
    // expected right after the last of them.
    const std::string block(kMiB, '\0');
    Cutter s;
    std::uint64_t left = 0xFFFFFFFFu;
    EXPECT_EQ(s.Feed(FrameHeader(3, 0xFFFFFFFFu) + NotifyFrame(20003, Qot("inside"))), Cuts{});
    left -= NotifyFrame(20003, Qot("inside")).size();
    for (; left > block.size(); left -= block.size()) ASSERT_EQ(s.Feed(block), Cuts{});
    EXPECT_EQ(s.Feed(block.substr(0, static_cast<std::size_t>(left)) + Frame(3, "after")), (Cuts{{3, "after"}}));
    EXPECT_LT(s.r.Capacity(), 2 * kMiB);
}

TEST(PushReassembly, ClearEndsTheSkippingOfAnOversizedFrame) {
    // A new connection starts with a header, whatever the old one was sending.
    Cutter s;
    EXPECT_EQ(s.Feed(FrameHeader(3, qv::kMaxPushBodyLength + 1) + "part of the body"), Cuts{});
    s.r.Clear();
    EXPECT_EQ(s.Feed(Frame(3, "next")), (Cuts{{3, "next"}}));
}

TEST(PushReassembly, ConsumedBytesLeaveTheStorage) {
    // Frames cut across blocks, so that every block leaves part of a frame
    // behind: the storage holds only that part, not every frame seen.
    const std::string f = Frame(3, std::string(300, 'b'));
    std::string stream;
    for (int i = 0; i < 1000; ++i) stream += f;
    Cutter s;
    std::size_t frames = 0;
    const std::size_t blockSize = f.size() + 100;
    for (std::size_t at = 0; at < stream.size(); at += blockSize) {
        frames += s.Feed(stream.substr(at, blockSize)).size();
        ASSERT_LT(s.r.Stored(), f.size()) << at;
    }
    EXPECT_EQ(frames, 1000u);
}

TEST(PushReassembly, StorageOfALargeFrameIsGivenBack) {
    const std::string big = Frame(3, std::string(2 * kMiB, 'b'));
    const std::string small = Frame(3, "small");
    const struct Case {
        const char* name;
        std::string stream;
        std::size_t frames;
        std::size_t leftOver;
    } cases[] = {
        {"the buffer empties", big, 1, 0},
        {"the start of the next frame is left", big + small.substr(0, 100), 1, 100},
        {"a frame is left", big + small, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cutter s;
        std::size_t frames = 0;
        for (std::size_t at = 0; at < c.stream.size(); at += 1 << 16)
            frames += s.Feed(c.stream.substr(at, 1 << 16)).size();
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(s.r.Buffered(), c.leftOver);
        EXPECT_LE(s.r.Capacity(), qv::kMaxRetainedPushBytes);
    }
    // Clearing a buffer that holds the start of a large frame gives its
    // storage back as well.
    Cutter s;
    s.Feed(big.substr(0, big.size() - 1));
    ASSERT_GT(s.r.Capacity(), qv::kMaxRetainedPushBytes);
    s.r.Clear();
    EXPECT_LE(s.r.Capacity(), qv::kMaxRetainedPushBytes);
}

TEST(PushReassembly, ClearFromInsideAFrameStopsTheBlock) {
    // A callback whose connect fails at once (a host that does not resolve)
    // empties the buffer from inside its frame; the frames still queued
    // behind it belong to the old connection.
    const std::string a = Frame(3, "a");
    const std::string b = Frame(3, "b");
    const struct Case {
        const char* name;
        std::vector<std::string> blocks;
    } cases[] = {
        {"frames cut straight from the block", {a + b}},
        {"a buffered frame completed by the block", {a.substr(0, 60), a.substr(60) + b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::PushFrameReassembler r;
        int frames = 0;
        for (const std::string& block : c.blocks)
            r.Feed(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                   [&](std::int16_t, const std::uint8_t*, std::size_t) {
                       ++frames;
                       r.Clear();
                   });
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(r.Buffered(), 0u);
    }
}

TEST(PushReassembly, HeaderIsReadLittleEndian) {
    // Kind 0xFFFE and length 0x00000104: read big-endian they would be -257
    // and a length above the bound (the frame, and the one after it, dropped).
    const std::string body(0x104, 'b');
    const std::string stream = FrameHeader(-2, 0x104u) + body + Frame(3, "z");
    qv::PushFrameReassembler r;
    std::vector<std::pair<std::int16_t, std::size_t>> frames;
    r.Feed(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(),
           [&](std::int16_t kind, const std::uint8_t*, std::size_t size) { frames.emplace_back(kind, size); });
    EXPECT_EQ(frames, (std::vector<std::pair<std::int16_t, std::size_t>>{{-2, 0x104u}, {3, 1u}}));

    // Packed fields are copied out before comparing: no reference may bind
    // to a misaligned member.
    qv::PushFrameHeader def;
    const std::int16_t defKind = def.kind;
    const std::uint32_t defLength = def.bodyLength;
    EXPECT_EQ(std::string(def.magic, 2), "QV");
    EXPECT_EQ(defKind, 0);
    EXPECT_EQ(defLength, 0u);
}

}  // namespace
