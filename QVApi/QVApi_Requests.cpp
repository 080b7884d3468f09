// The gateway requests of QVApi: each member states its path and the "params"
// members it sends. Texts become strings, int / long long and the
// enumerations numbers, securities {"code","dataType"} objects, counted arrays
// lists (null for a count of 0 or less); the JSON kind of a key follows the
// parameter's type, so the same key may be a number in one request and a
// string in another. Members without parameters send "timeout_sec" alone.

#include "QVApi.h"
#include "QVApi_Private.h"

using qv::Params;

// ---- trade session ----

const char* QVApi::TradeLogout(int timeout_sec) { return d->Request("/trade/TradeLogout", timeout_sec); }

const char* QVApi::TradeSubscribe(int timeout_sec) { return d->Request("/trade/TradeSubscribe", timeout_sec); }

const char* QVApi::TradeUnsubscribe(int timeout_sec) { return d->Request("/trade/TradeUnsubscribe", timeout_sec); }

// ---- market data ----

const char* QVApi::HQBasicQot(int securityCount, const QV_Security* security, QV_MktTmType mktTmType,
                              const char* needDelayFlag, int timeout_sec) {
    return d->Request("/hq/BasicQot", timeout_sec,
                      Params("HQBasicQot")
                          .Int("mktTmType", mktTmType)
                          .Text("needDelayFlag", needDelayFlag)
                          .SecurityList("security", securityCount, security));
}

const char* QVApi::HQBroker(QV_Security security, int timeout_sec) {
    return d->Request("/hq/Broker", timeout_sec, Params("HQBroker").Security("security", security));
}

const char* QVApi::HQOrderBook(QV_Security security, QV_MktTmType mktTmType, int depthBookType, int timeout_sec) {
    return d->Request("/hq/OrderBook", timeout_sec,
                      Params("HQOrderBook")
                          .Int("depthBookType", depthBookType)
                          .Int("mktTmType", mktTmType)
                          .Security("security", security));
}

const char* QVApi::HQTicker(QV_Security security, int limit, QV_MktTmType mktTmType, int timeout_sec) {
    return d->Request("/hq/Ticker", timeout_sec,
                      Params("HQTicker").Int("limit", limit).Int("mktTmType", mktTmType).Security("security", security));
}

const char* QVApi::HQKL(QV_Security security, long long startDate, int direction, int exRightFlag, int cycType,
                        int limit, int timeout_sec) {
    return d->Request("/hq/KL", timeout_sec,
                      Params("HQKL")
                          .Int("cycType", cycType)
                          .Int("direction", direction)
                          .Int("exRightFlag", exRightFlag)
                          .Int("limit", limit)
                          .Security("security", security)
                          .Int("startDate", startDate));
}

const char* QVApi::HQTimeShare(QV_Security security, QV_MktTmType mktTmType, int timeout_sec) {
    return d->Request("/hq/TimeShare", timeout_sec,
                      Params("HQTimeShare").Int("mktTmType", mktTmType).Security("security", security));
}

const char* QVApi::HQUsOptionChainExpireDate(const char* securityCode, int timeout_sec) {
    return d->Request("/hq/UsOptionChainExpireDate", timeout_sec,
                      Params("HQUsOptionChainExpireDate").Text("securityCode", securityCode));
}

const char* QVApi::HQUsOptionChainCode(const char* securityCode, const char* expireDate, int flagInOut,
                                       const char* optionType, int timeout_sec) {
    return d->Request("/hq/UsOptionChainCode", timeout_sec,
                      Params("HQUsOptionChainCode")
                          .Text("expireDate", expireDate)
                          .Int("flagInOut", flagInOut)
                          .Text("optionType", optionType)
                          .Text("securityCode", securityCode));
}

const char* QVApi::HQSubscribe(QV_TopicId topicId, int securityCount, const QV_Security* security, int timeout_sec) {
    return d->Request("/hq/Pushsubscribe", timeout_sec,
                      Params("HQSubscribe").SecurityList("security", securityCount, security).Int("topicId", topicId));
}

const char* QVApi::HQUnsubscribe(QV_TopicId topicId, int securityCount, const QV_Security* security,
                                 int timeout_sec) {
    return d->Request("/hq/Pushunsubscribe", timeout_sec,
                      Params("HQUnsubscribe").SecurityList("security", securityCount, security).Int("topicId", topicId));
}

// ---- stock orders ----

const char* QVApi::TradeEntrust(const char* stockCode, const char* exchangeType, const char* entrustAmount,
                                const char* entrustPrice, const char* entrustBs, const char* entrustType,
                                const char* exchange, const char* sessionType, const char* iceBergDisplaySize,
                                const char* validDays, const char* condValue, const char* condTrackType,
                                int timeout_sec) {
    return d->Request("/trade/TradeEntrust", timeout_sec,
                      Params("TradeEntrust")
                          .Int("clientType", 0)
                          .Text("condTrackType", condTrackType)
                          .Text("condValue", condValue)
                          .Text("entrustAmount", entrustAmount)
                          .Text("entrustBs", entrustBs)
                          .Text("entrustPrice", entrustPrice)
                          .Text("entrustType", entrustType)
                          .Text("exchange", exchange)
                          .Text("exchangeType", exchangeType)
                          .Text("iceBergDisplaySize", iceBergDisplaySize)
                          .Text("sessionType", sessionType)
                          .Text("stockCode", stockCode)
                          .Text("validDays", validDays));
}

const char* QVApi::TradeCancelEntrust(const char* stockCode, const char* exchangeType, const char* entrustAmount,
                                      const char* entrustPrice, const char* entrustId, const char* entrustType,
                                      int timeout_sec) {
    return d->Request("/trade/TradeCancelEntrust", timeout_sec,
                      Params("TradeCancelEntrust")
                          .Text("entrustAmount", entrustAmount)
                          .Text("entrustId", entrustId)
                          .Text("entrustPrice", entrustPrice)
                          .Text("entrustType", entrustType)
                          .Text("exchangeType", exchangeType)
                          .Text("stockCode", stockCode));
}

const char* QVApi::TradeBatchCancelEntrust(const char* exchangeType, int entrustIdCount, const char** entrustId,
                                           int timeout_sec) {
    return d->Request("/trade/TradeBatchCancelEntrust", timeout_sec,
                      Params("TradeBatchCancelEntrust")
                          .TextList("entrustId", entrustIdCount, entrustId)
                          .Text("exchangeType", exchangeType));
}

const char* QVApi::TradeChangeEntrust(const char* stockCode, const char* exchangeType, const char* entrustAmount,
                                      const char* entrustPrice, const char* entrustId, const char* entrustType,
                                      const char* sessionType, const char* validDays, const char* condValue,
                                      const char* condTrackType, int timeout_sec) {
    return d->Request("/trade/TradeChangeEntrust", timeout_sec,
                      Params("TradeChangeEntrust")
                          .Text("condTrackType", condTrackType)
                          .Text("condValue", condValue)
                          .Text("entrustAmount", entrustAmount)
                          .Text("entrustId", entrustId)
                          .Text("entrustPrice", entrustPrice)
                          .Text("entrustType", entrustType)
                          .Text("exchangeType", exchangeType)
                          .Text("sessionType", sessionType)
                          .Text("stockCode", stockCode)
                          .Text("validDays", validDays));
}

// ---- order-size queries ----

const char* QVApi::TradeQueryBuyAmount(const char* stockCode, const char* entrustPrice, const char* exchangeType,
                                       int timeout_sec) {
    return d->Request("/trade/TradeQueryBuyAmount", timeout_sec,
                      Params("TradeQueryBuyAmount")
                          .Int("clientType", 0)
                          .Text("entrustPrice", entrustPrice)
                          .Text("exchangeType", exchangeType)
                          .Text("stockCode", stockCode));
}

const char* QVApi::TradeQuerySellAmount(const char* stockCode, const char* exchangeType, int timeout_sec) {
    return d->Request("/trade/TradeQuerySellAmount", timeout_sec,
                      Params("TradeQuerySellAmount")
                          .Int("clientType", 0)
                          .Text("exchangeType", exchangeType)
                          .Text("stockCode", stockCode));
}

const char* QVApi::TradeQueryMaxAvailableAsset(const char* exchangeType, const char* stockCode,
                                               const char* entrustPrice, const char* entrustType, int timeout_sec) {
    return d->Request("/trade/TradeQueryMaxAvailableAsset", timeout_sec,
                      Params("TradeQueryMaxAvailableAsset")
                          .Text("entrustPrice", entrustPrice)
                          .Text("entrustType", entrustType)
                          .Text("exchangeType", exchangeType)
                          .Text("stockCode", stockCode));
}

// ---- futures orders ----

const char* QVApi::FuturesEntrust(const char* stockCode, const char* entrustType, const char* entrustPrice,
                                  const char* entrustAmount, const char* entrustBs, const char* validTimeType,
                                  const char* validTime, const char* orderOptions, int timeout_sec) {
    return d->Request("/trade/FuturesEntrust", timeout_sec,
                      Params("FuturesEntrust")
                          .Text("entrustAmount", entrustAmount)
                          .Text("entrustBs", entrustBs)
                          .Text("entrustPrice", entrustPrice)
                          .Text("entrustType", entrustType)
                          .Text("orderOptions", orderOptions)
                          .Text("stockCode", stockCode)
                          .Text("validTime", validTime)
                          .Text("validTimeType", validTimeType));
}

const char* QVApi::FuturesCancelEntrust(const char* entrustId, const char* stockCode, int timeout_sec) {
    return d->Request("/trade/FuturesCancelEntrust", timeout_sec,
                      Params("FuturesCancelEntrust").Text("entrustId", entrustId).Text("stockCode", stockCode));
}

const char* QVApi::FuturesModifyEntrust(const char* entrustId, const char* stockCode, const char* entrustPrice,
                                        const char* entrustAmount, const char* entrustBs, const char* validTimeType,
                                        const char* validTime, const char* orderOptions, int timeout_sec) {
    return d->Request("/trade/FuturesModifyEntrust", timeout_sec,
                      Params("FuturesModifyEntrust")
                          .Text("entrustAmount", entrustAmount)
                          .Text("entrustBs", entrustBs)
                          .Text("entrustId", entrustId)
                          .Text("entrustPrice", entrustPrice)
                          .Text("orderOptions", orderOptions)
                          .Text("stockCode", stockCode)
                          .Text("validTime", validTime)
                          .Text("validTimeType", validTimeType));
}

const char* QVApi::FuturesQueryMaxBuySellAmount(const char* stockCode, int timeout_sec) {
    return d->Request("/trade/FuturesQueryMaxBuySellAmount", timeout_sec,
                      Params("FuturesQueryMaxBuySellAmount").Text("stockCode", stockCode));
}

// ---- stock account queries ----

const char* QVApi::TradeQueryMarginFundInfo(const char* exchangeType, int timeout_sec) {
    return d->Request("/trade/TradeQueryMarginFundInfo", timeout_sec,
                      Params("TradeQueryMarginFundInfo").Text("exchangeType", exchangeType));
}

const char* QVApi::TradeQueryHoldsList(const char* exchangeType, int timeout_sec) {
    return d->Request("/trade/TradeQueryHoldsList", timeout_sec,
                      Params("TradeQueryHoldsList").Text("exchangeType", exchangeType));
}

const char* QVApi::TradeQueryRealFundJourList(const char* exchangeType, int queryCount, const char* queryParamStr,
                                              int timeout_sec) {
    return d->Request("/trade/TradeQueryRealFundJourList", timeout_sec,
                      Params("TradeQueryRealFundJourList")
                          .Text("exchangeType", exchangeType)
                          .Int("queryCount", queryCount)
                          .Text("queryParamStr", queryParamStr));
}

const char* QVApi::TradeQueryHistoryFundJourList(const char* exchangeType, int queryCount,
                                                 const char* queryParamStr, int startDate, int endDate,
                                                 int timeout_sec) {
    return d->Request("/trade/TradeQueryHistoryFundJourList", timeout_sec,
                      Params("TradeQueryHistoryFundJourList")
                          .Int("endDate", endDate)
                          .Text("exchangeType", exchangeType)
                          .Int("queryCount", queryCount)
                          .Text("queryParamStr", queryParamStr)
                          .Int("startDate", startDate));
}

const char* QVApi::TradeQueryBeforeAndAfterSupport(const char* exchangeType, const char* stockCode,
                                                   int timeout_sec) {
    return d->Request("/trade/TradeQueryBeforeAndAfterSupport", timeout_sec,
                      Params("TradeQueryBeforeAndAfterSupport")
                          .Text("exchangeType", exchangeType)
                          .Text("stockCode", stockCode));
}

const char* QVApi::TradeQueryStockShortInfo(const char* exchangeType, const char* stockCode, int timeout_sec) {
    return d->Request("/trade/TradeQueryStockShortInfo", timeout_sec,
                      Params("TradeQueryStockShortInfo").Text("exchangeType", exchangeType).Text("stockCode", stockCode));
}

const char* QVApi::TradeQueryMarginFullInfo(const char* dataType, const char* stockCode, int timeout_sec) {
    return d->Request("/trade/TradeQueryMarginFullInfo", timeout_sec,
                      Params("TradeQueryMarginFullInfo").Text("dataType", dataType).Text("stockCode", stockCode));
}

// ---- order and deal lists ----

const char* QVApi::TradeQueryRealEntrustList(const char* exchangeType, const char* queryParamStr, int queryCount,
                                             int entrustIdCount, const char** entrustId, int timeout_sec) {
    return d->Request("/trade/TradeQueryRealEntrustList", timeout_sec,
                      Params("TradeQueryRealEntrustList")
                          .TextList("entrustId", entrustIdCount, entrustId)
                          .Text("exchangeType", exchangeType)
                          .Int("queryCount", queryCount)
                          .Text("queryParamStr", queryParamStr));
}

const char* QVApi::TradeQueryHistoryEntrustList(const char* exchangeType, const char* queryParamStr,
                                                int queryCount, const char* startDate, const char* endDate,
                                                int timeout_sec) {
    return d->Request("/trade/TradeQueryHistoryEntrustList", timeout_sec,
                      Params("TradeQueryHistoryEntrustList")
                          .Text("endDate", endDate)
                          .Text("exchangeType", exchangeType)
                          .Int("queryCount", queryCount)
                          .Text("queryParamStr", queryParamStr)
                          .Text("startDate", startDate));
}

const char* QVApi::TradeQueryRealDeliverList(const char* exchangeType, const char* queryParamStr, int queryCount,
                                             int timeout_sec) {
    return d->Request("/trade/TradeQueryRealDeliverList", timeout_sec,
                      Params("TradeQueryRealDeliverList")
                          .Text("exchangeType", exchangeType)
                          .Int("queryCount", queryCount)
                          .Text("queryParamStr", queryParamStr));
}

const char* QVApi::TradeQueryHistoryDeliverList(const char* exchangeType, const char* queryParamStr,
                                                int queryCount, const char* startDate, const char* endDate,
                                                int timeout_sec) {
    return d->Request("/trade/TradeQueryHistoryDeliverList", timeout_sec,
                      Params("TradeQueryHistoryDeliverList")
                          .Text("endDate", endDate)
                          .Text("exchangeType", exchangeType)
                          .Int("queryCount", queryCount)
                          .Text("queryParamStr", queryParamStr)
                          .Text("startDate", startDate));
}

const char* QVApi::TradeQueryRealCondOrderList(const char* exchangeType, const char* stockCode, const char* pageNo,
                                               const char* pageSize, int timeout_sec) {
    return d->Request("/trade/TradeQueryRealCondOrderList", timeout_sec,
                      Params("TradeQueryRealCondOrderList")
                          .Text("exchangeType", exchangeType)
                          .Text("pageNo", pageNo)
                          .Text("pageSize", pageSize)
                          .Text("stockCode", stockCode));
}

const char* QVApi::TradeQueryHistoryCondOrderList(const char* exchangeType, const char* stockCode,
                                                  const char* pageNo, const char* pageSize, const char* startTime,
                                                  const char* endTime, int timeout_sec) {
    return d->Request("/trade/TradeQueryHistoryCondOrderList", timeout_sec,
                      Params("TradeQueryHistoryCondOrderList")
                          .Text("endTime", endTime)
                          .Text("exchangeType", exchangeType)
                          .Text("pageNo", pageNo)
                          .Text("pageSize", pageSize)
                          .Text("startTime", startTime)
                          .Text("stockCode", stockCode));
}

// ---- futures account and lists ----

const char* QVApi::FuturesQueryFundInfo(int timeout_sec) {
    return d->Request("/trade/FuturesQueryFundInfo", timeout_sec);
}

const char* QVApi::FuturesQueryHoldsList(int timeout_sec) {
    return d->Request("/trade/FuturesQueryHoldsList", timeout_sec);
}

const char* QVApi::FuturesQueryProductInfo(int stockCodeCount, const char** stockCode, int timeout_sec) {
    return d->Request("/trade/FuturesQueryProductInfo", timeout_sec,
                      Params("FuturesQueryProductInfo").TextList("stockCode", stockCodeCount, stockCode));
}

const char* QVApi::FuturesQueryRealEntrustList(int timeout_sec) {
    return d->Request("/trade/FuturesQueryRealEntrustList", timeout_sec);
}

const char* QVApi::FuturesQueryHistoryEntrustList(int pageNo, int pageSize, const char* startDate,
                                                  const char* endDate, int timeout_sec) {
    return d->Request("/trade/FuturesQueryHistoryEntrustList", timeout_sec,
                      Params("FuturesQueryHistoryEntrustList")
                          .Text("endDate", endDate)
                          .Int("pageNo", pageNo)
                          .Int("pageSize", pageSize)
                          .Text("startDate", startDate));
}

const char* QVApi::FuturesQueryRealDeliverList(int timeout_sec) {
    return d->Request("/trade/FuturesQueryRealDeliverList", timeout_sec);
}

const char* QVApi::FuturesQueryHistoryDeliverList(int pageNo, int pageSize, const char* startDate,
                                                  const char* endDate, int timeout_sec) {
    return d->Request("/trade/FuturesQueryHistoryDeliverList", timeout_sec,
                      Params("FuturesQueryHistoryDeliverList")
                          .Text("endDate", endDate)
                          .Int("pageNo", pageNo)
                          .Int("pageSize", pageSize)
                          .Text("startDate", startDate));
}

// ---- algorithmic orders ----

const char* QVApi::AlgoAddOrder(const char* stockCode, const char* exchangeType, const char* entrustType,
                                const char* entrustPrice, const char* entrustAmount, const char* entrustBs,
                                const char* targetStrategy, const char* sessionType, const char* origStartTime,
                                const char* origEndTime, const char* maxVolume, const char* minAmount,
                                const char* sensitivity, const char* showQty, const char* qtyPercent, int interval,
                                int timeout_sec) {
    return d->Request("/trade/AlgoAddOrder", timeout_sec,
                      Params("AlgoAddOrder")
                          .Text("entrustAmount", entrustAmount)
                          .Text("entrustBs", entrustBs)
                          .Text("entrustPrice", entrustPrice)
                          .Text("entrustType", entrustType)
                          .Text("exchangeType", exchangeType)
                          .Text("sessionType", sessionType)
                          .Text("stockCode", stockCode)
                          .Object("strategyParam",
                                  [&](Params& p) {
                                      p.Int("interval", interval)
                                          .Text("maxVolume", maxVolume)
                                          .Text("minAmount", minAmount)
                                          .Text("origEndTime", origEndTime)
                                          .Text("origStartTime", origStartTime)
                                          .Text("qtyPercent", qtyPercent)
                                          .Text("sensitivity", sensitivity)
                                          .Text("showQty", showQty);
                                  })
                          .Text("targetStrategy", targetStrategy));
}

const char* QVApi::AlgoCancelOrder(const char* orderId, const char* exchangeType, int timeout_sec) {
    return d->Request("/trade/AlgoCancelOrder", timeout_sec,
                      Params("AlgoCancelOrder").Text("exchangeType", exchangeType).Text("orderId", orderId));
}

const char* QVApi::AlgoCancelEntrust(const char* orderId, const char* entrustId, const char* exchangeType,
                                     int timeout_sec) {
    return d->Request("/trade/AlgoCancelEntrust", timeout_sec,
                      Params("AlgoCancelEntrust")
                          .Text("entrustId", entrustId)
                          .Text("exchangeType", exchangeType)
                          .Text("orderId", orderId));
}

// The gateway has no path of its own for a change: it goes to AlgoAddOrder's.
const char* QVApi::AlgoChangeOrder(const char* orderId, const char* stockCode, const char* entrustPrice,
                                   const char* entrustAmount, const char* origStartTime, const char* origEndTime,
                                   const char* maxVolume, const char* minAmount, const char* sensitivity,
                                   const char* showQty, const char* qtyPercent, int timeout_sec) {
    return d->Request("/trade/AlgoAddOrder", timeout_sec,
                      Params("AlgoChangeOrder")
                          .Text("entrustAmount", entrustAmount)
                          .Text("entrustPrice", entrustPrice)
                          .Text("orderId", orderId)
                          .Text("stockCode", stockCode)
                          .Object("strategyParam", [&](Params& p) {
                              p.Text("maxVolume", maxVolume)
                                  .Text("minAmount", minAmount)
                                  .Text("origEndTime", origEndTime)
                                  .Text("origStartTime", origStartTime)
                                  .Text("qtyPercent", qtyPercent)
                                  .Text("sensitivity", sensitivity)
                                  .Text("showQty", showQty);
                          }));
}

const char* QVApi::AlgoActionOrder(const char* orderId, const char* action, const char* targetStrategy,
                                   int timeout_sec) {
    return d->Request("/trade/AlgoActionOrder", timeout_sec,
                      Params("AlgoActionOrder")
                          .Text("action", action)
                          .Text("orderId", orderId)
                          .Text("targetStrategy", targetStrategy));
}

const char* QVApi::AlgoQueryOrderList(int pageNo, int pageSize, const char* startDate, const char* endDate,
                                      const char* exchangeType, const char* stockCode, int timeout_sec) {
    return d->Request("/trade/AlgoQueryOrderList", timeout_sec,
                      Params("AlgoQueryOrderList")
                          .Text("endDate", endDate)
                          .Text("exchangeType", exchangeType)
                          .Int("pageNo", pageNo)
                          .Int("pageSize", pageSize)
                          .Text("startDate", startDate)
                          .Text("stockCode", stockCode));
}

const char* QVApi::AlgoQueryEntrustIdList(const char* orderId, const char* tradeDate, const char* exchangeType,
                                          int timeout_sec) {
    return d->Request("/trade/AlgoQueryEntrustIdList", timeout_sec,
                      Params("AlgoQueryEntrustIdList")
                          .Text("exchangeType", exchangeType)
                          .Text("orderId", orderId)
                          .Text("tradeDate", tradeDate));
}
