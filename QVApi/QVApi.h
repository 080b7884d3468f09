#pragma once

// QVApi: client library of the trading gateway.
//
// Requests (market data, orders, account queries, algorithmic orders, login)
// are posted as JSON over HTTP, synchronously on the calling thread; each
// returns a pointer to the result text of the calling thread: the gateway's
// answer body exactly as received, or, when the transfer fails, the JSON error
// object {"data":{},"err":"...","ok":false}. The pointer stays valid until the
// next request or connection report on the same thread.
//
// Push data (quotes, order books, broker queues, tickers, deal reports) arrives
// on one TCP connection and is delivered to the virtual OnPush_* callbacks on
// the object's own event-loop thread; OnConnect and OnClose report the
// connection. Override the callbacks in a derived class to receive them.

#include <cstdint>

#if defined(_WIN32)
#  if defined(QVAPI_STATIC)
#    define QVAPI_EXPORT
#  elif defined(QVAPI_BUILDING_LIBRARY)
#    define QVAPI_EXPORT __declspec(dllexport)
#  else
#    define QVAPI_EXPORT __declspec(dllimport)
#  endif
#else
#  define QVAPI_EXPORT __attribute__((visibility("default")))
#endif

// Push message classes (generated from the push schema). Include the message
// headers, e.g. "hq/notify/BasicQotNotify.pb.h", to read their fields.
class BasicQotNotify;
class BrokerNotify;
class OrderBookFullNotify;
class TickerNotify;
class TradeStockDeliverNotify;

// The enumerations below are 32-bit signed values that the library passes to
// the gateway unchanged: any integer value may be used, the enumerators only
// name common ones.

// Data-type code of a security (QV_Security::dataType).
enum QV_DataType : std::int32_t {
    QV_DataType_Default = 0,
};

// Market time type of the market-data requests, sent as "mktTmType".
enum QV_MktTmType : std::int32_t {
    QV_MktTmType_Default = 0,
};

// Push topic of HQSubscribe / HQUnsubscribe, sent as "topicId".
enum QV_TopicId : std::int32_t {
    QV_TopicId_Default = 0,
};

// One security of a market-data request, sent as {"code":...,"dataType":...}.
struct QV_Security {
    QV_DataType dataType;
    const char* code;  // NUL-terminated UTF-8 security code
};

class QVApi_Private;

class QVAPI_EXPORT QVApi {
public:
    QVApi();
    virtual ~QVApi();

    // Each object owns its connection and event-loop thread: not copyable.
    QVApi(const QVApi&) = delete;
    QVApi& operator=(const QVApi&) = delete;

    // Connection reports, on the event-loop thread (or on the calling thread
    // with false, "unknown" when a Connect/Close was refused). The text lies in
    // the thread's result text.
    virtual void OnConnect(bool ok, const char* text);
    virtual void OnClose(bool ok, const char* text);

    // Push messages, on the event-loop thread. The message is owned by the
    // library and lives only during the call.
    virtual void OnPush_BasicQotNotify(const BasicQotNotify* msg);
    virtual void OnPush_BrokerNotify(const BrokerNotify* msg);
    virtual void OnPush_OrderBookFullNotify(const OrderBookFullNotify* msg);
    virtual void OnPush_TickerNotify(const TickerNotify* msg);
    virtual void OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify* msg);
    virtual void OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify* msg);

    // Gateway address: HTTP requests go to http://host:httpPort, the push
    // connection to host:pushPort. Call before any request or Connect; opens
    // nothing. `host` must not be null.
    void Init(const char* host, int httpPort, int pushPort);

    // Opens the push connection; returns at once, the outcome arrives through
    // OnConnect.
    void Connect();
    // Closes the push connection; returns at once, the outcome arrives through
    // OnClose.
    void Close();

    // ---- requests: the last parameter is always the time-out in seconds ----

    // Rate list of the given rate type.
    const char* RateQueryList(const char* rateType, int timeout_sec);

    // Login with the account password (encrypted before it is sent).
    const char* TradeLogin(const char* password, int timeout_sec);

private:
    QVApi_Private* d;
};
