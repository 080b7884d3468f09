// The push envelope and the notify messages as an application sees them
// through the shared library: kinds, unpacking of the payload, accessors.

#include <gtest/gtest.h>

#include <QVApi/QVApi.h>

#include <google/protobuf/any.pb.h>

#include <string>
#include <vector>

#include "WireBytes.h"
#include "common/constant/NotifyMsgType.pb.h"
#include "common/msg/Notify.pb.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

using qvtest::Bytes;
using qvtest::Delimited;

// These numbers travel in the envelope's first field, so they are pinned at compile time:
// renumbering a kind in the schema stops the build instead of surfacing later as misrouted pushes.
static_assert(TrsStockDeliverMsgType == 0);
static_assert(TradeStockDeliverMsgType == 1);
static_assert(FuturesTradeStockDeliverMsgType == 2);
static_assert(OrderBookNotifyMsgType == 20001);
static_assert(BrokerQueueNotifyMsgType == 20002);
static_assert(BasicQotNotifyMsgType == 20003);
static_assert(TickerNotifyMsgType == 20004);

// The rejected values sit right beside the accepted ranges (-1 and 3 around 0 to 2, 20000 and
// 20005 around 20001 to 20004), so a kind added next to an existing one makes this test fail. 7
// and 65535 probe the gaps further out.
TEST(NotifyMsgType, IsValidForTheSevenKindsOnly) {
    for (int v : {0, 1, 2, 20001, 20002, 20003, 20004}) {
        EXPECT_TRUE(NotifyMsgType_IsValid(v)) << v;
    }
    for (int v : {-1, 3, 7, 20000, 20005, 65535}) {
        EXPECT_FALSE(NotifyMsgType_IsValid(v)) << v;
    }
}

// The enum field is open: a number without a name is stored in the field itself and is not
// rejected. A reader that switches on the kind therefore has to cope with values for which
// NotifyMsgType_IsValid is false.
TEST(Envelope, KindIsKeptAsItArrives) {
    PBNotify envelope;
    ASSERT_TRUE(envelope.ParseFromString(Bytes("08 07")));
    EXPECT_EQ(static_cast<int>(envelope.notifymsgtype()), 7);
    // The unnamed kind also survives being written again, so passing an envelope on does not lose
    // it.
    EXPECT_EQ(Bytes("08 07"), envelope.SerializeAsString());

    // The varint holds seven bits per byte, lowest group first: A3 gives 35, 9C gives 28 * 128 =
    // 3584 and 01 gives 16384, together 20003.
    ASSERT_TRUE(envelope.ParseFromString(Bytes("08 A3 9C 01")));
    EXPECT_EQ(envelope.notifymsgtype(), BasicQotNotifyMsgType);

    // Empty input is a valid message, and parsing clears the old content first, so the 20003 from
    // above is gone. The kind falls back to 0, which is also a real kind: an absent kind and
    // TrsStockDeliverMsgType cannot be told apart.
    ASSERT_TRUE(envelope.ParseFromString(""));
    EXPECT_EQ(envelope.notifymsgtype(), TrsStockDeliverMsgType);
    // Reading payload() when none is set yields the empty default Any, so no has_payload() check
    // is needed before reading it or before trying to unpack it. The unpack simply returns false
    // for the empty type URL.
    EXPECT_EQ(envelope.payload().type_url(), "");
    EXPECT_EQ(envelope.payload().value(), "");
    BasicQotNotify target;
    EXPECT_FALSE(envelope.payload().UnpackTo(&target));
}

// An envelope of kind 20003 written byte by byte: key 08 with the varint
// 20003, then field 4 holding type URL (1) and value (2) of the Any.
std::string BasicQotEnvelope(const std::string& typeUrl) {
    // The inner record is a BasicQotNotify with just its security set: 0A, length 7, then 08 01
    // (dataType 1) and 12 03 37 30 30 (code "700"). The tests below look for exactly these two
    // values after unpacking.
    const std::string notify = Delimited("0A", Bytes("08 01") + Delimited("12", "700"));
    // Key 18 with 2A sets field 3, the notify time, to 42. Key 22 opens the payload, and each
    // nested Delimited adds the length of the finished part inside it, so the bytes must be put
    // together from the inside out.
    return Bytes("08 A3 9C 01") + Delimited("12", "id-1") + Bytes("18 2A") +
           Delimited("22", Delimited("0A", typeUrl) + Delimited("12", notify));
}

// The type URL matches when it ends in a slash followed by the full message name, compared
// case-sensitively. What precedes that slash is not looked at, but the slash itself is required,
// which is why the bare name is refused and "/BasicQotNotify" is accepted.
TEST(Envelope, PayloadUnpacksUnderAnyPrefixEndingInSlashAndName) {
    struct Case {
        const char* typeUrl;
        bool unpacks;
    };
    const Case cases[] = {
        {"type.googleapis.com/BasicQotNotify", true},
        {"x/BasicQotNotify", true},
        {"/BasicQotNotify", true},
        {"a/b.c/d/BasicQotNotify", true},
        {"BasicQotNotify", false},
        {"type.googleapis.com/basicqotnotify", false},
        {"type.googleapis.com/BasicQotNotifyX", false},
        {"type.googleapis.com/BasicQotNotify/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeUrl);
        PBNotify envelope;
        // The envelope parses for each URL in the table, the empty one included. The URL is
        // compared with a message type not here but in UnpackTo, so a successful parse says
        // nothing about whether the payload can be read.
        ASSERT_TRUE(envelope.ParseFromString(BasicQotEnvelope(c.typeUrl)));
        EXPECT_EQ(envelope.notifymsgtype(), BasicQotNotifyMsgType);
        EXPECT_EQ(envelope.notifyid(), "id-1");
        EXPECT_EQ(envelope.notifytime(), 42U);

        BasicQotNotify notify;
        // The marker shows what became of the target. The type check comes before any parsing, so
        // a mismatch leaves "untouched" in place, while a match clears the target and fills in
        // "700".
        notify.mutable_security()->set_code("untouched");
        EXPECT_EQ(envelope.payload().UnpackTo(&notify), c.unpacks);
        if (c.unpacks) {
            EXPECT_EQ(notify.security().datatype(), 1);
            EXPECT_EQ(notify.security().code(), "700");
        } else {
            EXPECT_EQ(notify.security().code(), "untouched") << "a refused unpack leaves the target";
        }
    }
}

// The kind and the payload's type URL are independent. After the kind is changed to
// TickerNotifyMsgType, the payload still names BasicQotNotify, and UnpackTo goes by that name, so
// callers must check its result even when the kind looks right.
TEST(Envelope, PayloadOfAnotherMessageIsRefused) {
    PBNotify envelope;
    ASSERT_TRUE(envelope.ParseFromString(BasicQotEnvelope("type.googleapis.com/BasicQotNotify")));
    envelope.set_notifymsgtype(TickerNotifyMsgType);
    TickerNotify ticker;
    // A non-default value is set in advance, because an untouched message and a freshly cleared
    // one would otherwise look the same.
    ticker.mutable_ticker()->set_side(3);
    EXPECT_FALSE(envelope.payload().UnpackTo(&ticker));
    EXPECT_EQ(ticker.ticker().side(), 3);
    EXPECT_FALSE(ticker.has_security());
}

TEST(Envelope, PayloadThatFailsToParseIsRefused) {
    // An order-book level whose brokeId is not UTF-8 fails the whole notify.
    const std::string notify = Delimited("1A", Bytes("08 01") + Delimited("2A", Bytes("C3")));
    // The Any is built directly with a matching type URL, so the type check passes and the refusal
    // can come from parsing the value alone. C3 announces a two-byte UTF-8 character, but the
    // string ends after it.
    google::protobuf::Any any;
    any.set_type_url("type.googleapis.com/OrderBookFullNotify");
    any.set_value(notify);
    OrderBookFullNotify book;
    EXPECT_FALSE(any.UnpackTo(&book));

    // The element announces five bytes and one follows. Unlike a type mismatch, this failure
    // happens once parsing has begun, so the target's earlier content is not preserved.
    any.set_value(Bytes("1A 05 08"));  // cut off inside the element
    EXPECT_FALSE(any.UnpackTo(&book));
}

// The 22 string fields of a deal under the keys the gateway writes (two-byte
// keys from field 16 on); each field carries a distinct letter.
const char* const kDealKeys[] = {"0A", "12", "1A", "22", "2A", "32", "3A", "42",
                                 "4A", "52", "5A", "62", "6A", "72", "7A", "82 01",
                                 "8A 01", "92 01", "9A 01", "A2 01", "AA 01", "B2 01"};

using DealGetter = const std::string& (TradeStockDeliverNotify::*)() const;
// Entry i must be the accessor of field i + 1, in step with kDealKeys, because the test pairs the
// two arrays by index. For example, index 15 pairs key 82 01 (16 * 8 + 2 = 130) with
// originalprice.
const DealGetter kDealGetters[] = {
    &TradeStockDeliverNotify::fundaccount,      &TradeStockDeliverNotify::stockcode,
    &TradeStockDeliverNotify::stockname,        &TradeStockDeliverNotify::entrustbs,
    &TradeStockDeliverNotify::businessprice,    &TradeStockDeliverNotify::businessamount,
    &TradeStockDeliverNotify::businessdate,     &TradeStockDeliverNotify::businesstime,
    &TradeStockDeliverNotify::exchangetype,     &TradeStockDeliverNotify::entruststatus,
    &TradeStockDeliverNotify::clientid,         &TradeStockDeliverNotify::entrustno,
    &TradeStockDeliverNotify::sumbusinessamount, &TradeStockDeliverNotify::sumbusinessbalance,
    &TradeStockDeliverNotify::originalamount,   &TradeStockDeliverNotify::originalprice,
    &TradeStockDeliverNotify::leftamount,       &TradeStockDeliverNotify::entrustprice,
    &TradeStockDeliverNotify::entrustamount,    &TradeStockDeliverNotify::recordno,
    &TradeStockDeliverNotify::remark,           &TradeStockDeliverNotify::matchno,
};

// Each field gets its own letter, 'a' for field 1 up to 'v' for field 22, so two swapped field
// numbers show up as a wrong letter and not merely as a non-empty string.
TEST(NotifyMessages, DealFieldsUnderTheirKeys) {
    std::string ascending;
    std::string descending;
    for (int i = 0; i < 22; ++i) {
        const std::string field = Delimited(kDealKeys[i], std::string(1, static_cast<char>('a' + i)));
        ascending += field;
        // Prepending gives the same fields from 22 down to 1, so both inputs carry equal content
        // in opposite order.
        descending = field + descending;
    }
    TradeStockDeliverNotify up;
    TradeStockDeliverNotify down;
    ASSERT_TRUE(up.ParseFromString(ascending));
    ASSERT_TRUE(down.ParseFromString(descending));
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ((up.*kDealGetters[i])(), std::string(1, static_cast<char>('a' + i))) << "field " << i + 1;
    }
    EXPECT_EQ(up.SerializeAsString(), ascending);
    // Output follows field numbers and not arrival order, so the descending input comes back as
    // the ascending bytes.
    EXPECT_EQ(down.SerializeAsString(), ascending);
    // A key the schema did not know would be kept as an unknown field and could still be written
    // back, so matching bytes alone do not prove that all 22 are declared. A count of zero does.
    EXPECT_EQ(up.GetReflection()->GetUnknownFields(up).field_count(), 0);

    TradeStockDeliverNotify onlyLast;
    ASSERT_TRUE(onlyLast.ParseFromString(Delimited("B2 01", "m-1")));
    EXPECT_EQ(onlyLast.matchno(), "m-1");
    // The loop stops at index 20 because index 21 is matchno, the one field that was sent. The
    // others must read as empty strings.
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ((onlyLast.*kDealGetters[i])(), "") << "field " << i + 1;
    }
}

// Every notify message built, serialised, parsed and read by an application
// that links only the shared library.
TEST(NotifyMessages, ApplicationRoundTrip) {
    BasicQotNotify qot;
    qot.mutable_security()->set_code("00700");
    BasicQot* basic = qot.mutable_basicqot();
    basic->set_lastprice(321.5);
    basic->set_volumestr("1.2M");
    // Both extension records are set on one quote to show that they are independent: setting the
    // option data does not clear the futures data.
    basic->mutable_futureexdata()->set_expirydate("2025-06");
    basic->mutable_futureexdata()->set_expirydatedistance(-3);
    basic->mutable_optionexdata()->set_expiredate("2025-07");
    basic->mutable_optionexdata()->set_duedate("2025-08");
    BasicQotNotify qotBack;
    ASSERT_TRUE(qotBack.ParseFromString(qot.SerializeAsString()));
    EXPECT_EQ(qotBack.security().code(), "00700");
    EXPECT_EQ(qotBack.basicqot().lastprice(), 321.5);
    EXPECT_EQ(qotBack.basicqot().volumestr(), "1.2M");
    EXPECT_EQ(qotBack.basicqot().futureexdata().expirydate(), "2025-06");
    EXPECT_EQ(qotBack.basicqot().futureexdata().expirydatedistance(), -3);
    EXPECT_EQ(qotBack.basicqot().optionexdata().expiredate(), "2025-07");
    EXPECT_EQ(qotBack.basicqot().optionexdata().duedate(), "2025-08");

    BrokerNotify brokers;
    brokers.set_side(1);
    brokers.add_brokerlist()->set_name("first");
    brokers.add_brokerlist()->set_item("second");
    BrokerNotify brokersBack;
    ASSERT_TRUE(brokersBack.ParseFromString(brokers.SerializeAsString()));
    // The size is asserted, not just expected, because the indexed reads below need both elements
    // to exist.
    ASSERT_EQ(brokersBack.brokerlist_size(), 2);
    EXPECT_EQ(brokersBack.brokerlist(0).name(), "first");
    EXPECT_EQ(brokersBack.brokerlist(1).item(), "second");
    EXPECT_EQ(brokersBack.side(), 1);

    OrderBookFullNotify book;
    book.set_mkttmtype(2);
    OrderBook* level = book.add_orderbooklist();
    level->set_oredercount(9);
    level->set_brokeid("B1");
    OrderBookFullNotify bookBack;
    ASSERT_TRUE(bookBack.ParseFromString(book.SerializeAsString()));
    ASSERT_EQ(bookBack.orderbooklist_size(), 1);
    EXPECT_EQ(bookBack.orderbooklist(0).oredercount(), 9);
    EXPECT_EQ(bookBack.orderbooklist(0).brokeid(), "B1");
    EXPECT_EQ(bookBack.mkttmtype(), 2);

    TickerNotify tick;
    // This value needs more than 32 bits, so a timestamp cut down anywhere on the way would fail
    // the comparison below.
    tick.mutable_ticker()->set_timestamp(1700000000000);
    tick.mutable_ticker()->set_time("09:30:00");
    TickerNotify tickBack;
    ASSERT_TRUE(tickBack.ParseFromString(tick.SerializeAsString()));
    EXPECT_TRUE(tickBack.has_ticker());
    // Writing through mutable_ticker() is what makes the ticker present. The security was not
    // touched, so it must still be absent after the round trip, not present and empty.
    EXPECT_FALSE(tickBack.has_security());
    EXPECT_EQ(tickBack.ticker().timestamp(), 1700000000000);
    EXPECT_EQ(tickBack.ticker().time(), "09:30:00");

    TradeStockDeliverNotify deal;
    deal.set_stockcode("600000");
    TradeStockDeliverNotify dealCopy(deal);
    EXPECT_EQ(dealCopy.stockcode(), "600000");

    // The push callbacks take the messages by pointer to const.
    const TradeStockDeliverNotify* seen = &dealCopy;
    EXPECT_EQ(seen->stockcode(), "600000");
}

// Kinds 1 and 2 share one payload layout: identical bytes, identical deals.
TEST(NotifyMessages, StockAndFuturesDealsShareTheLayout) {
    const std::string deal = Delimited("12", "IF2506") + Delimited("B2 01", "7");
    const std::string payload =
        Delimited("22", Delimited("0A", "type.googleapis.com/TradeStockDeliverNotify") + Delimited("12", deal));
    // Slot 0 takes the deal sent as kind 1 and slot 1 the one sent as kind 2. The payload bytes
    // are built once and shared, so the kind is the sole difference between the two envelopes.
    TradeStockDeliverNotify byKind[2];
    for (int kind = 1; kind <= 2; ++kind) {
        PBNotify envelope;
        ASSERT_TRUE(envelope.ParseFromString(Bytes(kind == 1 ? "08 01" : "08 02") + payload));
        EXPECT_EQ(envelope.notifymsgtype(), kind == 1 ? TradeStockDeliverMsgType : FuturesTradeStockDeliverMsgType);
        ASSERT_TRUE(envelope.payload().UnpackTo(&byKind[kind - 1]));
    }
    EXPECT_EQ(byKind[0].stockcode(), "IF2506");
    EXPECT_EQ(byKind[0].SerializeAsString(), byKind[1].SerializeAsString());
}

}  // namespace
