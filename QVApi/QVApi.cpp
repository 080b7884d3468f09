/*
 * Forwards each public call to the private implementation object behind `d`, which the constructor
 * creates and the destructor hands to Destroy; the callbacks have empty defaults.
 */
#include "QVApi.h"

#include "QVApi_Private.h"

using qv::Params;

// If the implementation's constructor throws, new frees its memory and ~QVApi never runs.
QVApi::QVApi() : d(new QVApi_Private(this)) {}

// The implementation stops reporting first thing: the derived part of this
// object is already gone.
QVApi::~QVApi() { QVApi_Private::Destroy(d); }

// Empty rather than pure: a report made once the derived part is destroyed lands here harmlessly.
void QVApi::OnConnect(bool, const char*) {}
void QVApi::OnClose(bool, const char*) {}
void QVApi::OnPush_BasicQotNotify(const BasicQotNotify*) {}
void QVApi::OnPush_BrokerNotify(const BrokerNotify*) {}
void QVApi::OnPush_OrderBookFullNotify(const OrderBookFullNotify*) {}
void QVApi::OnPush_TickerNotify(const TickerNotify*) {}
void QVApi::OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify*) {}
void QVApi::OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify*) {}

void QVApi::Init(const char* host, int httpPort, int pushPort) { d->Init(host, httpPort, pushPort); }

void QVApi::Connect() { d->Connect(); }

void QVApi::Close() { d->Close(); }

// The Params temporary lives only until this statement ends, so the returned text must not point
// into it.
const char* QVApi::RateQueryList(const char* rateType, int timeout_sec) {
    return d->Request("/qv/rate/queryList", timeout_sec, Params("RateQueryList").Text("rateType", rateType));
}
