// Wire form of every gateway request: path and exact body as received by a
// loopback HTTP server.

#include <gtest/gtest.h>

#include <QVApi/QVApi.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HttpTestServer.h"

namespace {

using Call = std::function<const char*(QVApi&)>;

// Casting a plain number lets a row pass any value, including one with no enumerator, and find the
// same number again in the expected body: Mkt(4) must come out as "mktTmType":4.
QV_MktTmType Mkt(std::int32_t v) { return static_cast<QV_MktTmType>(v); }
QV_TopicId Topic(std::int32_t v) { return static_cast<QV_TopicId>(v); }
QV_DataType Dt(std::int32_t v) { return static_cast<QV_DataType>(v); }

// Entries after the counted ones hold null pointers: reading them would make
// the request fail instead of posting.
const QV_Security kSec{Dt(7), "v-code"};
// The rows of kRows pass a count of 2, so the third entry stays unread. The HQSubscribe row of
// kNullRows passes 3 on purpose: it reaches the null code at index 2 and expects the error to name
// security[2].code. Growing or reordering this array therefore changes SECS and that row too.
const QV_Security kSecs[] = {{Dt(1), "v-code1"}, {Dt(2), "v-code2"}, {Dt(3), nullptr}};
// Used with a count of 2 for a normal request and with 3 in kNullRows, where the null at index 2
// must be reported as entrustId[2].
const char* kIds[] = {"v-id1", "v-id2", nullptr};
const char* kCodes[] = {"v-sc1", "v-sc2", nullptr};

// These are macros, not constants, because the expected bodies splice them between raw string
// literals, and only adjacent literals are joined at compile time. The text must mirror kSec, with
// its keys in alphabetical order as in the bodies around it.
#define SEC R"({"code":"v-code","dataType":7})"
// Mirrors just the first two entries of kSecs, in array order, which is what a count of 2 has to
// produce.
#define SECS R"([{"code":"v-code1","dataType":1},{"code":"v-code2","dataType":2}])"

// One server and one client for all tests of a suite; the server echoes the
// request body as its answer.
class Requests : public ::testing::Test {
protected:
    // The member order matters. The server is constructed before the client and destroyed after
    // it, so the client never outlives the server it was pointed at, and server.port() can be
    // asked for in the constructor body.
    struct Gateway {
        qvtest::HttpTestServer server;
        QVApi api;
        Gateway() { api.Init("127.0.0.1", server.port(), 1); }
    };

    // GoogleTest runs this before the first test of each suite that uses the fixture or a class
    // derived from it. The suites run one after another in a process, so the single static pointer
    // can serve them all, each with a gateway of its own.
    static void SetUpTestSuite() { gateway = std::make_unique<Gateway>(); }
    // Destroys the client and then the server. The next suite starts with a new server, so no
    // request recorded for one suite can be seen by another.
    static void TearDownTestSuite() { gateway.reset(); }

    // Makes the call, expects exactly one request to reach the server and
    // returns it; the call must return the server's answer (the echoed body).
    static qvtest::RecordedRequest Post(const Call& call) {
        // The server is shared by the whole suite and its count keeps growing, so the check is
        // made against the count just before the call and not against a fixed number.
        const std::size_t before = gateway->server.Count();
        // Copies the returned text at once. The comparison below then works on the test's own
        // string and does not depend on how long the returned pointer stays valid.
        const std::string result = call(gateway->api);
        EXPECT_EQ(gateway->server.Count(), before + 1);
        // EXPECT_EQ records a failure but carries on, and the ASSERT macros cannot be used in a
        // function that returns a value. Without this exit, Last() would be asked for a request
        // that never came, or would hand back the one of an earlier call and make the caller
        // compare the wrong body.
        if (gateway->server.Count() != before + 1) return {};
        qvtest::RecordedRequest req = gateway->server.Last();
        // As the server answers with what it received, equality here shows that the member hands
        // the answer back unaltered. It also ties the two sides together: what the caller of the
        // API sees is the body checked by the tests.
        EXPECT_EQ(result, req.body);
        return req;
    }

    static std::unique_ptr<Gateway> gateway;
};

// The declaration in the class reserves no storage; this definition does. The pointer is null
// until SetUpTestSuite runs, so Post may be called only from inside a test. The protected type can
// be named here because this defines a member of the class.
std::unique_ptr<Requests::Gateway> Requests::gateway;

// ---- every member: distinctive arguments, expected path and exact body ------

struct Row {
    // Becomes the last part of the test name, so it has to be unique in the table and made of
    // letters, digits and underscores; GoogleTest refuses other names when it registers the tests.
    const char* name;
    Call call;
    // Written out instead of being derived from the name, because the two do not always match:
    // HQKL posts to /hq/KL, HQSubscribe to /hq/Pushsubscribe, and AlgoChangeOrder to
    // /trade/AlgoAddOrder.
    const char* path;
    // Compared as text, not as parsed JSON. Keys stand in alphabetical order at every level and
    // there are no spaces, so a new row must follow the same form.
    const char* body;
};

// Text arguments are "v-" plus the key they belong under, and the numbers within a row differ from
// each other, so two swapped arguments cannot cancel out. In HQKL, for example, 23, 24, 25 and 26
// must land under direction, exRightFlag, cycType and limit, with 18 as the timeout. A member that
// takes nothing but a timeout sends no "params" key at all.
const std::vector<Row> kRows = {
    // trade session
    {"TradeLogout", [](QVApi& a) { return a.TradeLogout(11); }, "/trade/TradeLogout", R"({"timeout_sec":11})"},
    {"TradeSubscribe", [](QVApi& a) { return a.TradeSubscribe(12); }, "/trade/TradeSubscribe",
     R"({"timeout_sec":12})"},
    {"TradeUnsubscribe", [](QVApi& a) { return a.TradeUnsubscribe(13); }, "/trade/TradeUnsubscribe",
     R"({"timeout_sec":13})"},

    // market data
    {"HQBasicQot", [](QVApi& a) { return a.HQBasicQot(2, kSecs, Mkt(4), "v-needDelayFlag", 14); }, "/hq/BasicQot",
     R"({"params":{"mktTmType":4,"needDelayFlag":"v-needDelayFlag","security":)" SECS R"(},"timeout_sec":14})"},
    {"HQBroker", [](QVApi& a) { return a.HQBroker(kSec, 15); }, "/hq/Broker",
     R"({"params":{"security":)" SEC R"(},"timeout_sec":15})"},
    {"HQOrderBook", [](QVApi& a) { return a.HQOrderBook(kSec, Mkt(4), 21, 16); }, "/hq/OrderBook",
     R"({"params":{"depthBookType":21,"mktTmType":4,"security":)" SEC R"(},"timeout_sec":16})"},
    {"HQTicker", [](QVApi& a) { return a.HQTicker(kSec, 22, Mkt(4), 17); }, "/hq/Ticker",
     R"({"params":{"limit":22,"mktTmType":4,"security":)" SEC R"(},"timeout_sec":17})"},
    {"HQKL", [](QVApi& a) { return a.HQKL(kSec, 1700000000123LL, 23, 24, 25, 26, 18); }, "/hq/KL",
     R"({"params":{"cycType":25,"direction":23,"exRightFlag":24,"limit":26,"security":)" SEC
     R"(,"startDate":1700000000123},"timeout_sec":18})"},
    {"HQTimeShare", [](QVApi& a) { return a.HQTimeShare(kSec, Mkt(4), 19); }, "/hq/TimeShare",
     R"({"params":{"mktTmType":4,"security":)" SEC R"(},"timeout_sec":19})"},
    {"HQUsOptionChainExpireDate", [](QVApi& a) { return a.HQUsOptionChainExpireDate("v-securityCode", 20); },
     "/hq/UsOptionChainExpireDate", R"({"params":{"securityCode":"v-securityCode"},"timeout_sec":20})"},
    {"HQUsOptionChainCode",
     [](QVApi& a) { return a.HQUsOptionChainCode("v-securityCode", "v-expireDate", 27, "v-optionType", 21); },
     "/hq/UsOptionChainCode",
     R"({"params":{"expireDate":"v-expireDate","flagInOut":27,"optionType":"v-optionType",)"
     R"("securityCode":"v-securityCode"},"timeout_sec":21})"},
    {"HQSubscribe", [](QVApi& a) { return a.HQSubscribe(Topic(5), 2, kSecs, 22); }, "/hq/Pushsubscribe",
     R"({"params":{"security":)" SECS R"(,"topicId":5},"timeout_sec":22})"},
    {"HQUnsubscribe", [](QVApi& a) { return a.HQUnsubscribe(Topic(5), 2, kSecs, 23); }, "/hq/Pushunsubscribe",
     R"({"params":{"security":)" SECS R"(,"topicId":5},"timeout_sec":23})"},

    // stock orders
    {"TradeEntrust",
     [](QVApi& a) {
         // The body holds a clientType of 0 that is not among the arguments: the member adds it
         // itself. The buy and sell amount queries do so too, while cancelling and changing an
         // order do not. Note that exchange and exchangeType are two separate parameters.
         return a.TradeEntrust("v-stockCode", "v-exchangeType", "v-entrustAmount", "v-entrustPrice", "v-entrustBs",
                               "v-entrustType", "v-exchange", "v-sessionType", "v-iceBergDisplaySize", "v-validDays",
                               "v-condValue", "v-condTrackType", 24);
     },
     "/trade/TradeEntrust",
     R"({"params":{"clientType":0,"condTrackType":"v-condTrackType","condValue":"v-condValue",)"
     R"("entrustAmount":"v-entrustAmount","entrustBs":"v-entrustBs","entrustPrice":"v-entrustPrice",)"
     R"("entrustType":"v-entrustType","exchange":"v-exchange","exchangeType":"v-exchangeType",)"
     R"("iceBergDisplaySize":"v-iceBergDisplaySize","sessionType":"v-sessionType","stockCode":"v-stockCode",)"
     R"("validDays":"v-validDays"},"timeout_sec":24})"},
    {"TradeCancelEntrust",
     [](QVApi& a) {
         // The arguments run amount, price, id, but the body runs amount, id, price, since its
         // keys are sorted. Reading the expected text as if it showed the argument order would
         // lead to a wrong call.
         return a.TradeCancelEntrust("v-stockCode", "v-exchangeType", "v-entrustAmount", "v-entrustPrice",
                                     "v-entrustId", "v-entrustType", 25);
     },
     "/trade/TradeCancelEntrust",
     R"({"params":{"entrustAmount":"v-entrustAmount","entrustId":"v-entrustId","entrustPrice":"v-entrustPrice",)"
     R"("entrustType":"v-entrustType","exchangeType":"v-exchangeType","stockCode":"v-stockCode"},"timeout_sec":25})"},
    {"TradeBatchCancelEntrust", [](QVApi& a) { return a.TradeBatchCancelEntrust("v-exchangeType", 2, kIds, 26); },
     "/trade/TradeBatchCancelEntrust",
     R"({"params":{"entrustId":["v-id1","v-id2"],"exchangeType":"v-exchangeType"},"timeout_sec":26})"},
    {"TradeChangeEntrust",
     [](QVApi& a) {
         // Carries the id of the order and, compared with TradeEntrust, has no entrustBs,
         // exchange, iceBergDisplaySize or clientType. The expected body would show any of these
         // if it were added.
         return a.TradeChangeEntrust("v-stockCode", "v-exchangeType", "v-entrustAmount", "v-entrustPrice",
                                     "v-entrustId", "v-entrustType", "v-sessionType", "v-validDays", "v-condValue",
                                     "v-condTrackType", 27);
     },
     "/trade/TradeChangeEntrust",
     R"({"params":{"condTrackType":"v-condTrackType","condValue":"v-condValue","entrustAmount":"v-entrustAmount",)"
     R"("entrustId":"v-entrustId","entrustPrice":"v-entrustPrice","entrustType":"v-entrustType",)"
     R"("exchangeType":"v-exchangeType","sessionType":"v-sessionType","stockCode":"v-stockCode",)"
     R"("validDays":"v-validDays"},"timeout_sec":27})"},

    // order-size queries
    {"TradeQueryBuyAmount",
     [](QVApi& a) { return a.TradeQueryBuyAmount("v-stockCode", "v-entrustPrice", "v-exchangeType", 28); },
     "/trade/TradeQueryBuyAmount",
     R"({"params":{"clientType":0,"entrustPrice":"v-entrustPrice","exchangeType":"v-exchangeType",)"
     R"("stockCode":"v-stockCode"},"timeout_sec":28})"},
    {"TradeQuerySellAmount", [](QVApi& a) { return a.TradeQuerySellAmount("v-stockCode", "v-exchangeType", 29); },
     "/trade/TradeQuerySellAmount",
     R"({"params":{"clientType":0,"exchangeType":"v-exchangeType","stockCode":"v-stockCode"},"timeout_sec":29})"},
    {"TradeQueryMaxAvailableAsset",
     [](QVApi& a) {
         // The exchange type comes first here and the stock code second, the reverse of
         // TradeQueryBuyAmount and TradeQuerySellAmount. All of them are plain strings, so the
         // compiler would accept a swap; the distinct texts make it visible in the body. No
         // clientType is sent, unlike in those two.
         return a.TradeQueryMaxAvailableAsset("v-exchangeType", "v-stockCode", "v-entrustPrice", "v-entrustType", 30);
     },
     "/trade/TradeQueryMaxAvailableAsset",
     R"({"params":{"entrustPrice":"v-entrustPrice","entrustType":"v-entrustType","exchangeType":"v-exchangeType",)"
     R"("stockCode":"v-stockCode"},"timeout_sec":30})"},

    // futures orders
    {"FuturesEntrust",
     [](QVApi& a) {
         // Type, price and amount come in this order, whereas TradeEntrust takes amount, price,
         // side and then type. The difference cannot be caught by the types, as every argument but
         // the timeout is text.
         return a.FuturesEntrust("v-stockCode", "v-entrustType", "v-entrustPrice", "v-entrustAmount", "v-entrustBs",
                                 "v-validTimeType", "v-validTime", "v-orderOptions", 31);
     },
     "/trade/FuturesEntrust",
     R"({"params":{"entrustAmount":"v-entrustAmount","entrustBs":"v-entrustBs","entrustPrice":"v-entrustPrice",)"
     R"("entrustType":"v-entrustType","orderOptions":"v-orderOptions","stockCode":"v-stockCode",)"
     R"("validTime":"v-validTime","validTimeType":"v-validTimeType"},"timeout_sec":31})"},
    {"FuturesCancelEntrust", [](QVApi& a) { return a.FuturesCancelEntrust("v-entrustId", "v-stockCode", 32); },
     "/trade/FuturesCancelEntrust",
     R"({"params":{"entrustId":"v-entrustId","stockCode":"v-stockCode"},"timeout_sec":32})"},
    {"FuturesModifyEntrust",
     [](QVApi& a) {
         // Takes the id first and has no entrustType, either as an argument or in the body; the
         // other keys are those of FuturesEntrust.
         return a.FuturesModifyEntrust("v-entrustId", "v-stockCode", "v-entrustPrice", "v-entrustAmount",
                                       "v-entrustBs", "v-validTimeType", "v-validTime", "v-orderOptions", 33);
     },
     "/trade/FuturesModifyEntrust",
     R"({"params":{"entrustAmount":"v-entrustAmount","entrustBs":"v-entrustBs","entrustId":"v-entrustId",)"
     R"("entrustPrice":"v-entrustPrice","orderOptions":"v-orderOptions","stockCode":"v-stockCode",)"
     R"("validTime":"v-validTime","validTimeType":"v-validTimeType"},"timeout_sec":33})"},
    {"FuturesQueryMaxBuySellAmount", [](QVApi& a) { return a.FuturesQueryMaxBuySellAmount("v-stockCode", 34); },
     "/trade/FuturesQueryMaxBuySellAmount", R"({"params":{"stockCode":"v-stockCode"},"timeout_sec":34})"},

    // stock account queries
    {"TradeQueryMarginFundInfo", [](QVApi& a) { return a.TradeQueryMarginFundInfo("v-exchangeType", 35); },
     "/trade/TradeQueryMarginFundInfo", R"({"params":{"exchangeType":"v-exchangeType"},"timeout_sec":35})"},
    {"TradeQueryHoldsList", [](QVApi& a) { return a.TradeQueryHoldsList("v-exchangeType", 36); },
     "/trade/TradeQueryHoldsList", R"({"params":{"exchangeType":"v-exchangeType"},"timeout_sec":36})"},
    {"TradeQueryRealFundJourList",
     [](QVApi& a) { return a.TradeQueryRealFundJourList("v-exchangeType", 41, "v-queryParamStr", 37); },
     "/trade/TradeQueryRealFundJourList",
     R"({"params":{"exchangeType":"v-exchangeType","queryCount":41,"queryParamStr":"v-queryParamStr"},)"
     R"("timeout_sec":37})"},
    {"TradeQueryHistoryFundJourList",
     [](QVApi& a) {
         // The dates of this member are integers and must appear as JSON numbers without quotes.
         // The entrust and deliver history queries take theirs as text and must keep the quotes.
         return a.TradeQueryHistoryFundJourList("v-exchangeType", 42, "v-queryParamStr", 20240101, 20241231, 38);
     },
     "/trade/TradeQueryHistoryFundJourList",
     R"({"params":{"endDate":20241231,"exchangeType":"v-exchangeType","queryCount":42,)"
     R"("queryParamStr":"v-queryParamStr","startDate":20240101},"timeout_sec":38})"},
    {"TradeQueryBeforeAndAfterSupport",
     [](QVApi& a) { return a.TradeQueryBeforeAndAfterSupport("v-exchangeType", "v-stockCode", 39); },
     "/trade/TradeQueryBeforeAndAfterSupport",
     R"({"params":{"exchangeType":"v-exchangeType","stockCode":"v-stockCode"},"timeout_sec":39})"},
    {"TradeQueryStockShortInfo",
     [](QVApi& a) { return a.TradeQueryStockShortInfo("v-exchangeType", "v-stockCode", 40); },
     "/trade/TradeQueryStockShortInfo",
     R"({"params":{"exchangeType":"v-exchangeType","stockCode":"v-stockCode"},"timeout_sec":40})"},
    {"TradeQueryMarginFullInfo", [](QVApi& a) { return a.TradeQueryMarginFullInfo("v-dataType", "v-stockCode", 41); },
     "/trade/TradeQueryMarginFullInfo",
     R"({"params":{"dataType":"v-dataType","stockCode":"v-stockCode"},"timeout_sec":41})"},

    // order and deal lists
    {"TradeQueryRealEntrustList",
     [](QVApi& a) { return a.TradeQueryRealEntrustList("v-exchangeType", "v-queryParamStr", 43, 2, kIds, 42); },
     "/trade/TradeQueryRealEntrustList",
     R"({"params":{"entrustId":["v-id1","v-id2"],"exchangeType":"v-exchangeType","queryCount":43,)"
     R"("queryParamStr":"v-queryParamStr"},"timeout_sec":42})"},
    {"TradeQueryHistoryEntrustList",
     [](QVApi& a) {
         // Only queryCount and the timeout are numbers here; both dates are text. The start date
         // is passed before the end date but comes last in params because of the sorted keys.
         return a.TradeQueryHistoryEntrustList("v-exchangeType", "v-queryParamStr", 44, "v-startDate", "v-endDate", 43);
     },
     "/trade/TradeQueryHistoryEntrustList",
     R"({"params":{"endDate":"v-endDate","exchangeType":"v-exchangeType","queryCount":44,)"
     R"("queryParamStr":"v-queryParamStr","startDate":"v-startDate"},"timeout_sec":43})"},
    {"TradeQueryRealDeliverList",
     [](QVApi& a) { return a.TradeQueryRealDeliverList("v-exchangeType", "v-queryParamStr", 45, 44); },
     "/trade/TradeQueryRealDeliverList",
     R"({"params":{"exchangeType":"v-exchangeType","queryCount":45,"queryParamStr":"v-queryParamStr"},)"
     R"("timeout_sec":44})"},
    {"TradeQueryHistoryDeliverList",
     [](QVApi& a) {
         return a.TradeQueryHistoryDeliverList("v-exchangeType", "v-queryParamStr", 46, "v-startDate", "v-endDate", 45);
     },
     "/trade/TradeQueryHistoryDeliverList",
     R"({"params":{"endDate":"v-endDate","exchangeType":"v-exchangeType","queryCount":46,)"
     R"("queryParamStr":"v-queryParamStr","startDate":"v-startDate"},"timeout_sec":45})"},
    {"TradeQueryRealCondOrderList",
     [](QVApi& a) { return a.TradeQueryRealCondOrderList("v-exchangeType", "v-stockCode", "v-pageNo", "v-pageSize", 46); },
     "/trade/TradeQueryRealCondOrderList",
     R"({"params":{"exchangeType":"v-exchangeType","pageNo":"v-pageNo","pageSize":"v-pageSize",)"
     R"("stockCode":"v-stockCode"},"timeout_sec":46})"},
    {"TradeQueryHistoryCondOrderList",
     [](QVApi& a) {
         // Page number and page size are text for the conditional order lists, so they are
         // expected in quotes. The futures history lists and AlgoQueryOrderList take them as
         // integers.
         return a.TradeQueryHistoryCondOrderList("v-exchangeType", "v-stockCode", "v-pageNo", "v-pageSize",
                                                 "v-startTime", "v-endTime", 47);
     },
     "/trade/TradeQueryHistoryCondOrderList",
     R"({"params":{"endTime":"v-endTime","exchangeType":"v-exchangeType","pageNo":"v-pageNo",)"
     R"("pageSize":"v-pageSize","startTime":"v-startTime","stockCode":"v-stockCode"},"timeout_sec":47})"},

    // futures account and lists
    {"FuturesQueryFundInfo", [](QVApi& a) { return a.FuturesQueryFundInfo(48); }, "/trade/FuturesQueryFundInfo",
     R"({"timeout_sec":48})"},
    {"FuturesQueryHoldsList", [](QVApi& a) { return a.FuturesQueryHoldsList(49); }, "/trade/FuturesQueryHoldsList",
     R"({"timeout_sec":49})"},
    {"FuturesQueryProductInfo", [](QVApi& a) { return a.FuturesQueryProductInfo(2, kCodes, 50); },
     "/trade/FuturesQueryProductInfo", R"({"params":{"stockCode":["v-sc1","v-sc2"]},"timeout_sec":50})"},
    {"FuturesQueryRealEntrustList", [](QVApi& a) { return a.FuturesQueryRealEntrustList(51); },
     "/trade/FuturesQueryRealEntrustList", R"({"timeout_sec":51})"},
    {"FuturesQueryHistoryEntrustList",
     [](QVApi& a) { return a.FuturesQueryHistoryEntrustList(47, 48, "v-startDate", "v-endDate", 52); },
     "/trade/FuturesQueryHistoryEntrustList",
     R"({"params":{"endDate":"v-endDate","pageNo":47,"pageSize":48,"startDate":"v-startDate"},"timeout_sec":52})"},
    {"FuturesQueryRealDeliverList", [](QVApi& a) { return a.FuturesQueryRealDeliverList(53); },
     "/trade/FuturesQueryRealDeliverList", R"({"timeout_sec":53})"},
    {"FuturesQueryHistoryDeliverList",
     [](QVApi& a) { return a.FuturesQueryHistoryDeliverList(49, 50, "v-startDate", "v-endDate", 54); },
     "/trade/FuturesQueryHistoryDeliverList",
     R"({"params":{"endDate":"v-endDate","pageNo":49,"pageSize":50,"startDate":"v-startDate"},"timeout_sec":54})"},

    // algorithmic orders
    {"AlgoAddOrder",
     [](QVApi& a) {
         // The eight values that tune the algorithm are nested under strategyParam, while
         // targetStrategy stays beside that object. The interval is the only number among the
         // eight, and -51 shows that its sign survives. The order arguments before them stay
         // directly in params.
         return a.AlgoAddOrder("v-stockCode", "v-exchangeType", "v-entrustType", "v-entrustPrice", "v-entrustAmount",
                               "v-entrustBs", "v-targetStrategy", "v-sessionType", "v-origStartTime", "v-origEndTime",
                               "v-maxVolume", "v-minAmount", "v-sensitivity", "v-showQty", "v-qtyPercent", -51, 55);
     },
     "/trade/AlgoAddOrder",
     R"({"params":{"entrustAmount":"v-entrustAmount","entrustBs":"v-entrustBs","entrustPrice":"v-entrustPrice",)"
     R"("entrustType":"v-entrustType","exchangeType":"v-exchangeType","sessionType":"v-sessionType",)"
     R"("stockCode":"v-stockCode","strategyParam":{"interval":-51,"maxVolume":"v-maxVolume",)"
     R"("minAmount":"v-minAmount","origEndTime":"v-origEndTime","origStartTime":"v-origStartTime",)"
     R"("qtyPercent":"v-qtyPercent","sensitivity":"v-sensitivity","showQty":"v-showQty"},)"
     R"("targetStrategy":"v-targetStrategy"},"timeout_sec":55})"},
    {"AlgoCancelOrder", [](QVApi& a) { return a.AlgoCancelOrder("v-orderId", "v-exchangeType", 56); },
     "/trade/AlgoCancelOrder", R"({"params":{"exchangeType":"v-exchangeType","orderId":"v-orderId"},"timeout_sec":56})"},
    {"AlgoCancelEntrust",
     [](QVApi& a) { return a.AlgoCancelEntrust("v-orderId", "v-entrustId", "v-exchangeType", 57); },
     "/trade/AlgoCancelEntrust",
     R"({"params":{"entrustId":"v-entrustId","exchangeType":"v-exchangeType","orderId":"v-orderId"},)"
     R"("timeout_sec":57})"},
    {"AlgoChangeOrder",
     [](QVApi& a) {
         // Posts to the same path as AlgoAddOrder, so it is the body that tells the two apart:
         // this one has an orderId, and it has neither a targetStrategy nor an interval inside
         // strategyParam. Giving this row a path built from its name would make it fail.
         return a.AlgoChangeOrder("v-orderId", "v-stockCode", "v-entrustPrice", "v-entrustAmount", "v-origStartTime",
                                  "v-origEndTime", "v-maxVolume", "v-minAmount", "v-sensitivity", "v-showQty",
                                  "v-qtyPercent", 58);
     },
     "/trade/AlgoAddOrder",
     R"({"params":{"entrustAmount":"v-entrustAmount","entrustPrice":"v-entrustPrice","orderId":"v-orderId",)"
     R"("stockCode":"v-stockCode","strategyParam":{"maxVolume":"v-maxVolume","minAmount":"v-minAmount",)"
     R"("origEndTime":"v-origEndTime","origStartTime":"v-origStartTime","qtyPercent":"v-qtyPercent",)"
     R"("sensitivity":"v-sensitivity","showQty":"v-showQty"}},"timeout_sec":58})"},
    {"AlgoActionOrder", [](QVApi& a) { return a.AlgoActionOrder("v-orderId", "v-action", "v-targetStrategy", 59); },
     "/trade/AlgoActionOrder",
     R"({"params":{"action":"v-action","orderId":"v-orderId","targetStrategy":"v-targetStrategy"},)"
     R"("timeout_sec":59})"},
    {"AlgoQueryOrderList",
     [](QVApi& a) {
         // The page values lead the argument list and are integers, followed by the dates and then
         // exchange type and stock code. With 52 and 53 as distinct values, a swap of page number
         // and page size shows up.
         return a.AlgoQueryOrderList(52, 53, "v-startDate", "v-endDate", "v-exchangeType", "v-stockCode", 60);
     },
     "/trade/AlgoQueryOrderList",
     R"({"params":{"endDate":"v-endDate","exchangeType":"v-exchangeType","pageNo":52,"pageSize":53,)"
     R"("startDate":"v-startDate","stockCode":"v-stockCode"},"timeout_sec":60})"},
    {"AlgoQueryEntrustIdList",
     [](QVApi& a) { return a.AlgoQueryEntrustIdList("v-orderId", "v-tradeDate", "v-exchangeType", 61); },
     "/trade/AlgoQueryEntrustIdList",
     R"({"params":{"exchangeType":"v-exchangeType","orderId":"v-orderId","tradeDate":"v-tradeDate"},)"
     R"("timeout_sec":61})"},
};

// GoogleTest finds this overload through the namespace of Row, so it has to stay in the same one.
// Without it, a failing test would print the parameter as a dump of the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Takes WithParamInterface and not TestWithParam, because Requests already derives from
// ::testing::Test and TestWithParam would bring in that base a second time.
class EveryMember : public Requests, public ::testing::WithParamInterface<Row> {};

TEST_P(EveryMember, PostsItsBodyToItsPath) {
    const Row& row = GetParam();
    // When the call posts nothing, Post returns an empty request, and the expectations below fail
    // as well. The first failure reported, the one on the count, is then the one to look at.
    const qvtest::RecordedRequest req = Post(row.call);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, row.path);
    EXPECT_EQ(req.body, row.body);
}

// Each row becomes a test of its own, such as Requests/EveryMember.PostsItsBodyToItsPath/HQKL,
// which can be picked with a filter. Adding a row to the table is enough to have it run.
INSTANTIATE_TEST_SUITE_P(Requests, EveryMember, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// ---- the list rule ------------------------------------------------------------

// Counted entries repeat an id and hold an empty text; the entry after them is
// a null pointer that must not be read.
const char* kDupTexts[] = {"dup", "dup", "", nullptr};
// The third entry pairs an empty code with a negative dataType, so an entry that looks blank or
// out of range must still be sent. The null code behind it would turn the request into an error if
// the count of 3 were overrun.
const QV_Security kDupSecs[] = {{Dt(1), "dup"}, {Dt(1), "dup"}, {Dt(-2), ""}, {Dt(0), nullptr}};
// The expected lists keep the order, the repeated entry and the empty text: nothing is sorted,
// merged or left out on the way.
#define DUP_TEXTS R"(["dup","dup",""])"
#define DUP_SECS R"([{"code":"dup","dataType":1},{"code":"dup","dataType":1},{"code":"","dataType":-2}])"

struct ListRow {
    const char* name;
    // Calls the member with the count; `null` passes a null array.
    std::function<const char*(QVApi&, int count, bool null)> call;
    // Body with "@" where the list goes.
    const char* body;
    // What the "@" becomes for a count of 3; for counts of zero and below the test puts null there
    // instead.
    const char* threeEntries;
};

// Holds the members that take a count with an array. The fixed arguments must not contain an "@",
// since the test replaces only the first one it finds in the body.
const std::vector<ListRow> kListRows = {
    {"HQBasicQot",
     [](QVApi& a, int n, bool null) { return a.HQBasicQot(n, null ? nullptr : kDupSecs, Mkt(1), "N", 5); },
     R"({"params":{"mktTmType":1,"needDelayFlag":"N","security":@},"timeout_sec":5})", DUP_SECS},
    {"HQSubscribe", [](QVApi& a, int n, bool null) { return a.HQSubscribe(Topic(2), n, null ? nullptr : kDupSecs, 5); },
     R"({"params":{"security":@,"topicId":2},"timeout_sec":5})", DUP_SECS},
    {"HQUnsubscribe",
     [](QVApi& a, int n, bool null) { return a.HQUnsubscribe(Topic(2), n, null ? nullptr : kDupSecs, 5); },
     R"({"params":{"security":@,"topicId":2},"timeout_sec":5})", DUP_SECS},
    {"TradeBatchCancelEntrust",
     [](QVApi& a, int n, bool null) { return a.TradeBatchCancelEntrust("K", n, null ? nullptr : kDupTexts, 5); },
     R"({"params":{"entrustId":@,"exchangeType":"K"},"timeout_sec":5})", DUP_TEXTS},
    {"TradeQueryRealEntrustList",
     [](QVApi& a, int n, bool null) {
         // The 9 is queryCount and stays the same in each case, while n is the length of the
         // array. Mixing up the two integers would change both the list and the queryCount in the
         // body.
         return a.TradeQueryRealEntrustList("K", "Q", 9, n, null ? nullptr : kDupTexts, 5);
     },
     R"({"params":{"entrustId":@,"exchangeType":"K","queryCount":9,"queryParamStr":"Q"},"timeout_sec":5})",
     DUP_TEXTS},
    {"FuturesQueryProductInfo",
     [](QVApi& a, int n, bool null) { return a.FuturesQueryProductInfo(n, null ? nullptr : kDupTexts, 5); },
     R"({"params":{"stockCode":@},"timeout_sec":5})", DUP_TEXTS},
};

void PrintTo(const ListRow& row, std::ostream* os) { *os << row.name; }

class ListRule : public Requests, public ::testing::WithParamInterface<ListRow> {};

// A count of zero or below sends the list as JSON null, not as an empty array and not as a missing
// key, whether or not an array was given. Only a positive count makes the member read the array.
TEST_P(ListRule, CountDecidesWhatIsSent) {
    const ListRow& row = GetParam();
    struct Case {
        int count;
        bool null;
        std::string list;
    };
    // INT_MIN with a null array would expose a count that is negated or turned into an unsigned
    // length before it is checked. A positive count with a null array is left out here because it
    // is an error that posts nothing, and Post expects a request; kNullRows has those cases.
    const Case cases[] = {
        {0, true, "null"},  {-1, true, "null"},    {INT_MIN, true, "null"},
        {0, false, "null"}, {-3, false, "null"},   {3, false, row.threeEntries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + (c.null ? ", null array" : ""));
        std::string expected = row.body;
        // For FuturesQueryProductInfo with a count of 0 this gives
        // {"params":{"stockCode":null},"timeout_sec":5}. The list goes in without quotes, so that
        // null is the JSON value and not a text.
        expected.replace(expected.find('@'), 1, c.list);
        // Capturing by reference is fine because Post makes the call before it returns, while c
        // and row are still alive.
        const qvtest::RecordedRequest req = Post([&](QVApi& a) { return row.call(a, c.count, c.null); });
        EXPECT_EQ(req.body, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ListRule, ::testing::ValuesIn(kListRows),
                         [](const ::testing::TestParamInfo<ListRow>& p) { return std::string(p.param.name); });

// ---- values pass through unchanged --------------------------------------------

using PassThrough = Requests;

// Each value shows a different loss. Cut to 32 bits, 4294967296 would become 0 and 4294967297
// would become 1; -1 read as unsigned would come out as a large positive number; and LLONG_MAX
// passed through a double would be rounded up by one and end in 808 instead of 807.
TEST_F(PassThrough, KLineStartDateKeepsAll64Bits) {
    struct Case {
        long long startDate;
        const char* text;
    };
    const Case cases[] = {
        {4294967296LL, "4294967296"},                // 2^32: no cut to 32 bits
        {4294967297LL, "4294967297"},                // 2^32 + 1
        {-1LL, "-1"},
        {-4294967296LL, "-4294967296"},
        {LLONG_MAX, "9223372036854775807"},
        {LLONG_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const qvtest::RecordedRequest req = Post([&](QVApi& a) { return a.HQKL(kSec, c.startDate, 0, -1, 2, -3, 5); });
        // The cast to std::string covers the literals joined around SEC, so that c.text can be
        // appended with +. The date is expected without quotes. The flag of -1 and the limit of -3
        // must keep their signs too.
        EXPECT_EQ(req.body, std::string(R"({"params":{"cycType":2,"direction":0,"exRightFlag":-1,"limit":-3,"security":)" SEC
                                            R"(,"startDate":)") +
                                    c.text + R"(},"timeout_sec":5})");
    }
}

struct ValueRow {
    // Shown only as trace text when a row fails, not used as a test name, so it may hold spaces
    // and commas.
    const char* what;
    Call call;
    const char* body;
};

// Enumeration values outside the declared enumerators, texts of any form (empty,
// digits only, price-like with zeros, signs and spaces, non-ASCII), negative
// numbers: all go out as given, each in the JSON kind of its parameter.
const std::vector<ValueRow> kValueRows = {
    {"mktTmType and dataType beyond the enumerators",
     [](QVApi& a) {
         // The dataType of the first entry is the lowest 32-bit value and must be written as
         // -2147483648. Together with mktTmType 123456 it shows that these numbers are neither
         // checked against the enumerators nor mapped to another value.
         static const QV_Security s[] = {{Dt(INT32_MIN), "A"}, {Dt(-1), "B"}};
         return a.HQBasicQot(2, s, Mkt(123456), "", 5);
     },
     R"({"params":{"mktTmType":123456,"needDelayFlag":"","security":[{"code":"A","dataType":-2147483648},)"
     R"({"code":"B","dataType":-1}]},"timeout_sec":5})"},
    {"negative mktTmType", [](QVApi& a) { return a.HQTimeShare(QV_Security{Dt(INT32_MAX), "C"}, Mkt(-7), 5); },
     R"({"params":{"mktTmType":-7,"security":{"code":"C","dataType":2147483647}},"timeout_sec":5})"},
    {"topicId beyond the enumerators",
     [](QVApi& a) { return a.HQUnsubscribe(Topic(INT32_MAX), 1, kSecs, 5); },
     R"({"params":{"security":[{"code":"v-code1","dataType":1}],"topicId":2147483647},"timeout_sec":5})"},
    {"negative topicId", [](QVApi& a) { return a.HQSubscribe(Topic(INT32_MIN), 0, nullptr, 5); },
     R"({"params":{"security":null,"topicId":-2147483648},"timeout_sec":5})"},
    {"optionType of digits stays a string",
     [](QVApi& a) { return a.HQUsOptionChainCode("AAPL", "2024-06-21", -1, "1", 5); },
     R"({"params":{"expireDate":"2024-06-21","flagInOut":-1,"optionType":"1","securityCode":"AAPL"},"timeout_sec":5})"},
    {"price text kept character for character",
     [](QVApi& a) { return a.TradeQueryBuyAmount("00700", " 007.50 ", "K", 5); },
     R"({"params":{"clientType":0,"entrustPrice":" 007.50 ","exchangeType":"K","stockCode":"00700"},"timeout_sec":5})"},
    {"futures price and quantity with signs and exponent",
     [](QVApi& a) { return a.FuturesEntrust("HSI", "L", "-0.000", "+1E3", "B", "", "", "", 5); },
     R"({"params":{"entrustAmount":"+1E3","entrustBs":"B","entrustPrice":"-0.000","entrustType":"L",)"
     R"("orderOptions":"","stockCode":"HSI","validTime":"","validTimeType":""},"timeout_sec":5})"},
    {"algo change price with separators",
     [](QVApi& a) { return a.AlgoChangeOrder("O", "S", "1,000.10", "0010", "", "", "", "", "", "", "", 5); },
     R"({"params":{"entrustAmount":"0010","entrustPrice":"1,000.10","orderId":"O","stockCode":"S",)"
     R"("strategyParam":{"maxVolume":"","minAmount":"","origEndTime":"","origStartTime":"","qtyPercent":"",)"
     R"("sensitivity":"","showQty":""}},"timeout_sec":5})"},
    {"empty quantity, price and order type are sent",
     [](QVApi& a) { return a.TradeCancelEntrust("00700", "K", "", "", "E9", "", 5); },
     R"({"params":{"entrustAmount":"","entrustId":"E9","entrustPrice":"","entrustType":"","exchangeType":"K",)"
     R"("stockCode":"00700"},"timeout_sec":5})"},
    {"empty strategy texts and interval 0 keep the whole strategyParam",
     [](QVApi& a) { return a.AlgoAddOrder("", "", "", "", "", "", "", "", "", "", "", "", "", "", "", 0, 5); },
     R"({"params":{"entrustAmount":"","entrustBs":"","entrustPrice":"","entrustType":"","exchangeType":"",)"
     R"("sessionType":"","stockCode":"","strategyParam":{"interval":0,"maxVolume":"","minAmount":"",)"
     R"("origEndTime":"","origStartTime":"","qtyPercent":"","sensitivity":"","showQty":""},)"
     R"("targetStrategy":""},"timeout_sec":5})"},
    {"page texts of digits stay strings",
     [](QVApi& a) { return a.TradeQueryRealCondOrderList("K", "00700", "1", "20", 5); },
     R"({"params":{"exchangeType":"K","pageNo":"1","pageSize":"20","stockCode":"00700"},"timeout_sec":5})"},
    {"dataType text stays a string", [](QVApi& a) { return a.TradeQueryMarginFullInfo("2", "00700", 5); },
     R"({"params":{"dataType":"2","stockCode":"00700"},"timeout_sec":5})"},
    {"negative count and dates are numbers",
     [](QVApi& a) { return a.TradeQueryHistoryFundJourList("K", -1, "", -20240101, INT_MIN, 5); },
     R"({"params":{"endDate":-2147483648,"exchangeType":"K","queryCount":-1,"queryParamStr":"",)"
     R"("startDate":-20240101},"timeout_sec":5})"},
    {"negative page numbers, empty dates",
     [](QVApi& a) { return a.FuturesQueryHistoryDeliverList(-1, 0, "", "", 5); },
     R"({"params":{"endDate":"","pageNo":-1,"pageSize":0,"startDate":""},"timeout_sec":5})"},
    {"non-ASCII text byte for byte",
     [](QVApi& a) { return a.TradeQueryStockShortInfo("\xE6\xB8\xAF", "\xE8\x85\xBE\xE8\xAE\xAF", 5); },
     "{\"params\":{\"exchangeType\":\"\xE6\xB8\xAF\",\"stockCode\":\"\xE8\x85\xBE\xE8\xAE\xAF\"},\"timeout_sec\":5}"},
};

TEST_F(PassThrough, ValuesGoOutAsGiven) {
    for (const ValueRow& row : kValueRows) {
        SCOPED_TRACE(row.what);
        // Only the body is compared, as the paths are covered by kRows. Post still checks that
        // exactly one request arrived and that its answer came back.
        EXPECT_EQ(Post(row.call).body, row.body);
    }
}

// ---- members that build the same body -----------------------------------------

TEST_F(PassThrough, SiblingMembersSendIdenticalBodies) {
    // The first call of a group sets the body that the others must match. All calls in a group
    // therefore need the same arguments, down to the timeout of 7, or they would differ for a
    // reason of no interest here.
    const std::vector<std::vector<Call>> groups = {
        {[](QVApi& a) { return a.HQSubscribe(Topic(9), 2, kSecs, 7); },
         [](QVApi& a) { return a.HQUnsubscribe(Topic(9), 2, kSecs, 7); }},
        {[](QVApi& a) { return a.TradeQueryMarginFundInfo("K", 7); },
         [](QVApi& a) { return a.TradeQueryHoldsList("K", 7); }},
        {[](QVApi& a) { return a.TradeQueryBeforeAndAfterSupport("K", "S", 7); },
         [](QVApi& a) { return a.TradeQueryStockShortInfo("K", "S", 7); }},
        {[](QVApi& a) { return a.TradeQueryHistoryEntrustList("K", "Q", 3, "A", "B", 7); },
         [](QVApi& a) { return a.TradeQueryHistoryDeliverList("K", "Q", 3, "A", "B", 7); }},
        {[](QVApi& a) { return a.FuturesQueryHistoryEntrustList(1, 2, "A", "B", 7); },
         [](QVApi& a) { return a.FuturesQueryHistoryDeliverList(1, 2, "A", "B", 7); }},
        {[](QVApi& a) { return a.TradeLogout(7); }, [](QVApi& a) { return a.TradeSubscribe(7); },
         [](QVApi& a) { return a.TradeUnsubscribe(7); }, [](QVApi& a) { return a.FuturesQueryFundInfo(7); },
         [](QVApi& a) { return a.FuturesQueryHoldsList(7); },
         [](QVApi& a) { return a.FuturesQueryRealEntrustList(7); },
         [](QVApi& a) { return a.FuturesQueryRealDeliverList(7); }},
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        std::vector<std::string> paths;
        const std::string first = Post(groups[g][0]).body;
        // Has to be read before the next Post, because Last() gives the latest request only.
        paths.push_back(gateway->server.Last().path);
        for (std::size_t i = 1; i < groups[g].size(); ++i) {
            EXPECT_EQ(Post(groups[g][i]).body, first);
            paths.push_back(gateway->server.Last().path);
        }
        // adjacent_find compares neighbours only, so two equal paths with another between them
        // would be missed without sorting. The order of the calls is no longer needed at this
        // point.
        std::sort(paths.begin(), paths.end());
        // Reaching the end means that no two paths are equal. This matters because the bodies are
        // identical: a member that posted to the path of its sibling would pass the body check.
        EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "paths must differ";
    }
}

// ---- null arguments: error object, nothing posted -------------------------------

struct NullRow {
    // Must occur in the error text, so it is the name of the member that is called, and also the
    // trace text of the row.
    const char* member;
    const char* argument;  // as named in the error text
    Call call;
};

// The rows cover the forms in which an argument is named: a plain name, a field of a struct
// (security.code), an element of an array counted from zero (entrustId[2]), both at once
// (security[2].code) and a nested object (strategyParam.showQty). When the array itself is null
// and the count is positive, the name stands alone, as in the HQBasicQot row.
const std::vector<NullRow> kNullRows = {
    {"TradeEntrust", "condTrackType",
     [](QVApi& a) { return a.TradeEntrust("S", "K", "1", "2", "B", "T", "X", "0", "0", "1", "", nullptr, 5); }},
    {"HQBroker", "security.code", [](QVApi& a) { return a.HQBroker(QV_Security{Dt(1), nullptr}, 5); }},
    {"HQBasicQot", "security", [](QVApi& a) { return a.HQBasicQot(1, nullptr, Mkt(0), "N", 5); }},
    {"HQSubscribe", "security[2].code", [](QVApi& a) { return a.HQSubscribe(Topic(0), 3, kSecs, 5); }},
    {"TradeBatchCancelEntrust", "entrustId[2]", [](QVApi& a) { return a.TradeBatchCancelEntrust("K", 3, kIds, 5); }},
    {"TradeQueryRealEntrustList", "entrustId",
     [](QVApi& a) { return a.TradeQueryRealEntrustList("K", "Q", 1, 2, nullptr, 5); }},
    {"FuturesQueryProductInfo", "stockCode", [](QVApi& a) { return a.FuturesQueryProductInfo(1, nullptr, 5); }},
    {"AlgoAddOrder", "strategyParam.showQty",
     [](QVApi& a) { return a.AlgoAddOrder("S", "K", "T", "1", "2", "B", "TW", "0", "", "", "", "", "", nullptr, "", 1, 5); }},
    {"AlgoChangeOrder", "orderId",
     [](QVApi& a) { return a.AlgoChangeOrder(nullptr, "S", "1", "2", "", "", "", "", "", "", "", 5); }},
    {"TradeQueryHistoryCondOrderList", "endTime",
     [](QVApi& a) { return a.TradeQueryHistoryCondOrderList("K", "S", "1", "2", "A", nullptr, 5); }},
};

// Does not go through Post, which demands that one request arrives. Here the count must stay as it
// was, and the returned text is made by the client itself, not echoed by the server.
TEST_F(PassThrough, NullArgumentReturnsErrorObjectWithoutPosting) {
    for (const NullRow& row : kNullRows) {
        SCOPED_TRACE(row.member);
        const std::size_t before = gateway->server.Count();
        // parse throws when the text is not JSON, and at() throws when a key is missing.
        // GoogleTest reports either as a failure of the test, which ends the loop, so later rows
        // are not run in that case.
        const nlohmann::json result = nlohmann::json::parse(row.call(gateway->api));
        EXPECT_EQ(gateway->server.Count(), before);
        EXPECT_EQ(result.at("ok"), false);
        // The data key is present and holds an empty object, not null, so a caller may look into
        // it in the error case too.
        EXPECT_EQ(result.at("data"), nlohmann::json::object());
        const std::string err = result.at("err");
        EXPECT_NE(err.find(row.member), std::string::npos) << err;
        // The word before the name and the space after it pin down the whole name. A search for
        // "entrustId" alone would also be satisfied by "entrustId[2]", and "security" by
        // "security.code".
        EXPECT_NE(err.find(std::string("argument ") + row.argument + " "), std::string::npos) << err;
    }
}

}  // namespace
