// Wire format of the push-message records: the byte vectors that the gateway
// and the library agree on, unknown-field preservation and UTF-8 checking.

#include <gtest/gtest.h>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WireBytes.h"
#include "common/msg/Notify.pb.h"
#include "hq/dto/BasicQot.pb.h"
#include "hq/dto/Broker.pb.h"
#include "hq/dto/OrderBook.pb.h"
#include "hq/dto/Security.pb.h"
#include "hq/dto/Ticker.pb.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using qvtest::Bytes;
using qvtest::Hex;

// One row of the table: name labels a failure, make returns a fresh record on each call, and hex
// is the exact serialised form, where an empty string means that no bytes are written.
struct Vector {
    const char* name;
    std::function<std::unique_ptr<Message>()> make;
    const char* hex;
};

// Turns a function that fills in an M into a factory for the base type, so records of different
// types fit in one table. M has to be named at the call, since it cannot be deduced from a lambda
// passed as a std::function.
template <class M>
std::function<std::unique_ptr<Message>()> Build(std::function<void(M&)> fill) {
    // fill is captured by value because the returned factory outlives this call, and a reference
    // to the parameter would dangle.
    return [fill] {
        auto m = std::make_unique<M>();
        fill(*m);
        return std::unique_ptr<Message>(std::move(m));
    };
}

const std::vector<Vector>& Vectors() {
    // Built once, on first use. Negative int32 values take ten varint bytes because they are
    // sign-extended to 64 bits first, hence the nine FF and a 01 behind secStatus -1. A
    // sub-message is written whenever it is present, even when empty, while a plain number at its
    // default is skipped.
    static const std::vector<Vector> table = {
        {"Security dataType 1", Build<Security>([](Security& m) { m.set_datatype(1); }), "08 01"},
        {"OrderBook level/price/volume/count",
         Build<OrderBook>([](OrderBook& m) {
             m.set_level(1);
             // Key 11 is field 2 as a fixed 64-bit value, stored low byte first: 10.5 is
             // 0x4025000000000000, so the bytes end in 25 40. The volume 200 becomes C8 01, that
             // is 72 + 1 * 128.
             m.set_price(10.5);
             m.set_volume(200);
             m.set_oredercount(3);
         }),
         "08 01 11 00 00 00 00 00 00 25 40 18 C8 01 20 03"},
        {"Broker name ab", Build<Broker>([](Broker& m) { m.set_name("ab"); }), "22 02 61 62"},
        {"Ticker timestamp -1", Build<Ticker>([](Ticker& m) { m.set_timestamp(-1); }),
         "38 FF FF FF FF FF FF FF FF FF 01"},
        {"Ticker price -0.0", Build<Ticker>([](Ticker& m) { m.set_price(-0.0); }),
         "19 00 00 00 00 00 00 00 80"},
        {"Ticker price +0.0 writes nothing", Build<Ticker>([](Ticker& m) { m.set_price(0.0); }), ""},
        {"BasicQot empty optionExData",
         Build<BasicQot>([](BasicQot& m) { m.mutable_optionexdata(); }), "82 01 00"},
        {"BasicQot empty futureExData",
         Build<BasicQot>([](BasicQot& m) { m.mutable_futureexdata(); }), "7A 00"},
        {"BasicQot lastPrice -0.0", Build<BasicQot>([](BasicQot& m) { m.set_lastprice(-0.0); }),
         "31 00 00 00 00 00 00 00 80"},
        {"BasicQot secStatus -1", Build<BasicQot>([](BasicQot& m) { m.set_secstatus(-1); }),
         "68 FF FF FF FF FF FF FF FF FF 01"},
        {"BasicQot lotSize 100", Build<BasicQot>([](BasicQot& m) { m.set_lotsize(100); }), "88 01 64"},
        {"BasicQot mktTmType 1", Build<BasicQot>([](BasicQot& m) { m.set_mkttmtype(1); }), "B0 01 01"},
        {"BasicQot isSuspended", Build<BasicQot>([](BasicQot& m) { m.set_issuspended(true); }), "10 01"},
        {"BasicQot extensions between 14 and 17",
         Build<BasicQot>([](BasicQot& m) {
             // The setters run in the order 22, 16, 17, 15, 14, 1, yet the expected bytes run 1,
             // 14, 15, 16, 17, 22. Call order must not reach the wire, and the two extension
             // records must land between listTime and lotSize.
             m.set_mkttmtype(1);
             m.mutable_optionexdata();
             m.set_lotsize(100);
             m.mutable_futureexdata();
             m.set_listtime("t");
             m.mutable_security()->set_datatype(1);
         }),
         "0A 02 08 01 72 01 74 7A 00 82 01 00 88 01 64 B0 01 01"},
        {"OrderBookFullNotify mktTmType -1",
         Build<OrderBookFullNotify>([](OrderBookFullNotify& m) { m.set_mkttmtype(-1); }),
         "20 FF FF FF FF FF FF FF FF FF 01"},
        {"TradeStockDeliverNotify originalPrice and matchNo",
         Build<TradeStockDeliverNotify>([](TradeStockDeliverNotify& m) {
             // Field 22 is set before field 16 and still comes out second. Both need two-byte
             // keys, as do all numbers from 16 on: 16 * 8 + 2 = 130 is written 82 01.
             m.set_matchno("m");
             m.set_originalprice("p");
         }),
         "82 01 01 70 B2 01 01 6D"},
    };
    return table;
}

// Each vector both ways: the built record serialises to exactly these bytes
// (and its size says so), and the bytes parse back to an equal record.
TEST(WireVectors, SerialiseAndParseBack) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(v.name);
        const std::unique_ptr<Message> built = v.make();
        const std::string expected = Bytes(v.hex);

        // Comparing hex text rather than raw strings keeps a failure readable, since the bytes
        // include zeros and unprintable values.
        EXPECT_EQ(Hex(built->SerializeAsString()), Hex(expected));
        EXPECT_EQ(built->ByteSizeLong(), expected.size());

        // New() gives an empty record of the same concrete type as built, which lets the loop
        // parse each row without knowing its type.
        std::unique_ptr<Message> parsed(built->New());
        ASSERT_TRUE(parsed->ParseFromString(expected));
        EXPECT_TRUE(MessageDifferencer::Equals(*parsed, *built));
        // Equality of doubles does not see the sign of zero; the bytes do.
        EXPECT_EQ(Hex(parsed->SerializeAsString()), Hex(expected));
    }
}

// The vectors above compare whole records. Here the same kind of bytes is read field by field,
// which would catch two fields that are swapped consistently in both directions.
TEST(WireVectors, ParsedValuesReadThroughAccessors) {
    OrderBook book;
    ASSERT_TRUE(book.ParseFromString(Bytes("08 01 11 00 00 00 00 00 00 25 40 18 C8 01 20 03")));
    EXPECT_EQ(book.level(), 1);
    EXPECT_EQ(book.price(), 10.5);
    EXPECT_EQ(book.volume(), 200);
    EXPECT_EQ(book.oredercount(), 3);
    EXPECT_EQ(book.brokeid(), "");

    BasicQot qot;
    ASSERT_TRUE(qot.ParseFromString(Bytes("31 00 00 00 00 00 00 00 80")));
    // -0.0 == 0.0 holds, so a plain comparison would pass even if the sign were lost. signbit
    // looks at the sign itself, the 80 in the last byte.
    EXPECT_TRUE(std::signbit(qot.lastprice()));

    ASSERT_TRUE(qot.ParseFromString(Bytes("82 01 00")));
    // Key 82 01 with length 0 carries no content but still makes the option record present.
    // Presence is separate from having any field set.
    EXPECT_TRUE(qot.has_optionexdata());
    EXPECT_FALSE(qot.has_futureexdata());
    EXPECT_EQ(qot.optionexdata().expiredate(), "");
    // Reading an absent sub-message returns the default record, so the accessors below are usable
    // without a check. has_security() is the way to tell absent from empty.
    EXPECT_FALSE(qot.has_security());
    EXPECT_EQ(qot.security().datatype(), 0);
    EXPECT_EQ(qot.security().code(), "");

    ASSERT_TRUE(qot.ParseFromString(Bytes("7A 00")));
    EXPECT_TRUE(qot.has_futureexdata());
    EXPECT_FALSE(qot.has_optionexdata()) << "parsing clears the message first";
    EXPECT_EQ(qot.futureexdata().expirydate(), "");

    // Any non-zero varint is true, written back as 1.
    ASSERT_TRUE(qot.ParseFromString(Bytes("10 02")));
    EXPECT_TRUE(qot.issuspended());
    EXPECT_EQ(Hex(qot.SerializeAsString()), "10 01");

    // An int32 keeps the low 32 bits of its varint.
    ASSERT_TRUE(qot.ParseFromString(Bytes("68 FF FF FF FF 0F")));
    // Four FF bytes give 28 one bits and 0F adds four more, which makes 0xFFFFFFFF, or -1 as an
    // int32. This five-byte form is accepted on input, although the library itself writes -1 in
    // ten bytes.
    EXPECT_EQ(qot.secstatus(), -1);

    PBNotify envelope;
    ASSERT_TRUE(envelope.ParseFromString(Bytes("18 FF FF FF FF FF FF FF FF FF 01")));
    // Ten bytes are the longest varint. The notify time is unsigned, so the bytes that mean -1 for
    // a signed field read here as the largest 64-bit value.
    EXPECT_EQ(envelope.notifytime(), UINT64_MAX);
}

// Fields arriving out of number order parse to the record that the number
// order gives; serialising writes number order again.
TEST(WireVectors, FieldOrderOnTheWireDoesNotMatter) {
    struct Case {
        const char* name;
        std::unique_ptr<Message> message;
        const char* shuffled;
        const char* numberOrder;
    };
    // A plain array can hold these move-only elements, whereas a std::vector built from a braced
    // list would have to copy them.
    Case cases[] = {
        {"BasicQot 22 first, option before future", std::make_unique<BasicQot>(),
         "B0 01 01 82 01 00 7A 00 0A 02 08 01", "0A 02 08 01 7A 00 82 01 00 B0 01 01"},
        {"OrderBook 5,4,3,2,1", std::make_unique<OrderBook>(),
         "2A 01 78 20 03 18 C8 01 11 00 00 00 00 00 00 25 40 08 01",
         "08 01 11 00 00 00 00 00 00 25 40 18 C8 01 20 03 2A 01 78"},
        {"TradeStockDeliverNotify 22,16,1", std::make_unique<TradeStockDeliverNotify>(),
         "B2 01 01 63 82 01 01 62 0A 01 61", "0A 01 61 82 01 01 62 B2 01 01 63"},
    };
    // The reference is not const because the record stored in the case is the one being parsed
    // into.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> ordered(c.message->New());
        ASSERT_TRUE(c.message->ParseFromString(Bytes(c.shuffled)));
        ASSERT_TRUE(ordered->ParseFromString(Bytes(c.numberOrder)));
        EXPECT_TRUE(MessageDifferencer::Equals(*c.message, *ordered));
        // The output is compared with the table text itself, so numberOrder has to be spelled the
        // way Hex prints: upper-case pairs separated by single spaces.
        EXPECT_EQ(Hex(c.message->SerializeAsString()), c.numberOrder);
    }
}

TEST(WireVectors, RepeatedOccurrences) {
    // A scalar or string given twice keeps the later value.
    TradeStockDeliverNotify deal;
    ASSERT_TRUE(deal.ParseFromString(Bytes("12 01 61 12 01 62")));
    EXPECT_EQ(deal.stockcode(), "b");

    // A message field given twice merges: later fields replace, absent ones stay.
    TickerNotify tick;
    // The first ticker holds time "a" and side 2, the second only side 5. The merged result keeps
    // the time and takes the later side.
    ASSERT_TRUE(tick.ParseFromString(Bytes("12 05 0A 01 61 10 02  12 02 10 05")));
    EXPECT_EQ(tick.ticker().time(), "a");
    EXPECT_EQ(tick.ticker().side(), 5);

    // Repeated elements keep body order, also with another field between them.
    BrokerNotify brokers;
    // The side (10 07) sits between the second and third broker. The third must still be appended
    // to the same list, which gives levels 1, 2, 3.
    ASSERT_TRUE(brokers.ParseFromString(Bytes("1A 02 08 01 1A 02 08 02 10 07 1A 02 08 03")));
    ASSERT_EQ(brokers.brokerlist_size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(brokers.brokerlist(i).level(), i + 1);
    }
    EXPECT_EQ(brokers.side(), 7);
    // Parsing into the same object starts from empty, so the three brokers do not carry over.
    // Adding to existing content would take a merge instead.
    ASSERT_TRUE(brokers.ParseFromString(Bytes("10 07")));
    EXPECT_EQ(brokers.brokerlist_size(), 0);
}

// Merging copies only non-zero source fields; a double counts as zero only
// with the all-zero bit pattern, so -0.0 overwrites and +0.0 does not.
TEST(WireVectors, MergeCopiesNonZeroFieldsOnly) {
    BasicQot target;
    target.set_lastprice(5.0);
    target.set_listtime("keep");

    BasicQot positiveZero;
    positiveZero.set_lastprice(0.0);
    // The source field was set explicitly, but to +0.0, which is the same as unset here. A merge
    // therefore cannot be used to reset a price to zero, and 5.0 stays.
    target.MergeFrom(positiveZero);
    EXPECT_EQ(target.lastprice(), 5.0);
    EXPECT_EQ(target.listtime(), "keep");

    BasicQot negativeZero;
    negativeZero.set_lastprice(-0.0);
    // Sub-messages merge by presence, not by content, so this empty one must appear in the target.
    negativeZero.mutable_optionexdata();
    target.MergeFrom(negativeZero);
    // This passes for either sign of zero and shows just that 5.0 was replaced. The next check
    // shows that -0.0 is what arrived.
    EXPECT_EQ(target.lastprice(), 0.0);
    EXPECT_TRUE(std::signbit(target.lastprice()));
    EXPECT_TRUE(target.has_optionexdata());
    EXPECT_EQ(target.listtime(), "keep");
}

// Unknown numbers and known numbers with a foreign wire type are kept in the
// unknown-field set and written out again.
TEST(UnknownFields, PreservedAndReserialised) {
    BasicQotNotify withExtra;
    // The key 98 06 decodes to 24 + 6 * 128 = 792, which is 99 * 8 with wire type 0.
    const std::string extra = Bytes("0A 02 08 01 98 06 2A");  // field 99, varint 42
    ASSERT_TRUE(withExtra.ParseFromString(extra));
    EXPECT_EQ(withExtra.security().datatype(), 1);
    const auto& unknown = withExtra.GetReflection()->GetUnknownFields(withExtra);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 99);
    EXPECT_EQ(unknown.field(0).varint(), 42U);
    // The bytes match the input exactly because the extra field already stood last, where unknown
    // fields are written.
    EXPECT_EQ(Hex(withExtra.SerializeAsString()), Hex(extra));

    BasicQotNotify wrongType;
    // Field 1 is a sub-message and expects wire type 2, but key 08 says varint. The parse does not
    // fail: the value 5 goes to the unknown set and security stays absent, while 12 00 behind it
    // is still read as an empty basicqot.
    const std::string varintSecurity = Bytes("08 05 12 00");  // field 1 as a varint
    ASSERT_TRUE(wrongType.ParseFromString(varintSecurity));
    EXPECT_FALSE(wrongType.has_security());
    EXPECT_TRUE(wrongType.has_basicqot());
    const auto& wrong = wrongType.GetReflection()->GetUnknownFields(wrongType);
    ASSERT_EQ(wrong.field_count(), 1);
    EXPECT_EQ(wrong.field(0).number(), 1);
    EXPECT_EQ(wrong.field(0).type(), google::protobuf::UnknownField::TYPE_VARINT);
    EXPECT_EQ(Hex(wrongType.SerializeAsString()), "12 00 08 05") << "unknown fields go last";

    // Merging appends the source's unknown fields; clearing drops them.
    BasicQotNotify merged;
    merged.MergeFrom(withExtra);
    merged.MergeFrom(wrongType);
    // One unknown field comes from each source, number 99 and number 1. Both stay, even though
    // security, the known field 1, was merged in from the first source as well.
    EXPECT_EQ(merged.GetReflection()->GetUnknownFields(merged).field_count(), 2);
    merged.Clear();
    EXPECT_EQ(merged.GetReflection()->GetUnknownFields(merged).field_count(), 0);
}

TEST(ParseFailures, TruncatedBodyFails) {
    BasicQotNotify m;
    // The announced length is 5 but two bytes follow. A record cut short must be reported as a
    // failure, not returned half filled as if complete.
    EXPECT_FALSE(m.ParseFromString(Bytes("0A 05 08 01")));
    PBNotify envelope;
    EXPECT_FALSE(envelope.ParseFromString(Bytes("22 03 0A")));
    // The same envelope is reused after the failure: the next parse clears whatever the failed one
    // left behind, and empty input counts as success.
    EXPECT_TRUE(envelope.ParseFromString(""));
    EXPECT_FALSE(envelope.has_payload());
}

// Collects the runtime's log lines while alive.
class LogCapture {
public:
    // The log handler is one setting for the whole process, so the one replaced here is remembered
    // and put back by the destructor. Nested captures would have to end in reverse order of
    // creation.
    LogCapture() { previous_ = google::protobuf::SetLogHandler(&LogCapture::Handle); }
    ~LogCapture() { google::protobuf::SetLogHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The handler is a plain function pointer and gets no object to write to, so the text lives in
    // a static. It outlives each capture and keeps growing until a test clears it.
    static std::string& Text() {
        static std::string text;
        return text;
    }

private:
    static void Handle(google::protobuf::LogLevel, const char*, int, const std::string& message) {
        Text() += message + "\n";
    }
    google::protobuf::LogHandler* previous_;
};

// A string that is not valid UTF-8 fails the parse of the whole message,
// wherever it sits, and the log names the field.
TEST(ParseFailures, InvalidUtf8FailsWholeMessage) {
    // field is the name expected in the log: the record that directly declares the string plus the
    // field, not the path from the outermost message. A bad code inside a BasicQotNotify is thus
    // reported as Security.code.
    struct Case {
        std::unique_ptr<Message> message;
        std::string body;
        const char* field;
    };
    // FF does not occur in any valid UTF-8 text, so one byte is enough.
    const std::string ff = Bytes("FF");
    // The cases place that byte at the top level, one level down and two levels down. The option
    // case is 12 06 82 01 03 3A 01 FF, and the order-book case puts a valid empty level in front,
    // so the second element is the one that fails.
    Case cases[] = {
        {std::make_unique<PBNotify>(), qvtest::Delimited("12", ff), "PBNotify.notifyId"},
        {std::make_unique<TradeStockDeliverNotify>(), qvtest::Delimited("1A", ff),
         "TradeStockDeliverNotify.stockName"},
        {std::make_unique<TradeStockDeliverNotify>(), qvtest::Delimited("B2 01", ff),
         "TradeStockDeliverNotify.matchNo"},
        {std::make_unique<BasicQot>(), qvtest::Delimited("72", ff), "BasicQot.listTime"},
        {std::make_unique<BasicQotNotify>(),
         qvtest::Delimited("12", qvtest::Delimited("82 01", qvtest::Delimited("3A", ff))),
         "OptionBasicQotExData.iv"},
        {std::make_unique<BasicQotNotify>(), qvtest::Delimited("0A", qvtest::Delimited("12", ff)),
         "Security.code"},
        {std::make_unique<TickerNotify>(), qvtest::Delimited("12", qvtest::Delimited("0A", ff)),
         "Ticker.time"},
        {std::make_unique<OrderBookFullNotify>(),
         Bytes("1A 00") + qvtest::Delimited("1A", qvtest::Delimited("2A", ff)), "OrderBook.brokeId"},
        {std::make_unique<BrokerNotify>(), qvtest::Delimited("1A", qvtest::Delimited("22", ff)),
         "Broker.name"},
        {std::make_unique<BasicQot>(), qvtest::Delimited("7A", qvtest::Delimited("3A", ff)),
         "FutureBasicQotExData.multiplier"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Text from the previous case has to go first, or its lines could satisfy the search made
        // for this one.
        LogCapture::Text().clear();
        {
            // The inner block ends the capture before the checks run, so the normal handler is
            // back in place when they report.
            LogCapture capture;
            EXPECT_FALSE(c.message->ParseFromString(c.body));
        }
        EXPECT_NE(LogCapture::Text().find(c.field), std::string::npos) << LogCapture::Text();
        // The runtime logs a similar line when it serialises a bad string. Looking for "parsing"
        // makes sure that the message came from reading the bytes.
        EXPECT_NE(LogCapture::Text().find("parsing"), std::string::npos) << LogCapture::Text();
    }
}

}  // namespace
