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
//
// Threads: each QVApi object runs threads of its own from construction to
// destruction, whether or not it is connected: its event-loop thread, which
// makes the callbacks, and the HTTP client's idle workers (five threads in
// all, besides short-lived ones that libcurl may start to resolve a host
// name). Requests may be made from any number of application threads at
// once; Init runs before them, never beside them.
//
// Rules for a class derived from QVApi (see the members below):
//  - its destructor must call Close() and wait for OnClose before it ends
//    when a connection may be open or a connect under way; otherwise an
//    override may run on a half-destroyed object;
//  - a QVApi is never destroyed inside one of its own callbacks;
//  - an exception must not leave a callback: that ends the process;
//  - a request made inside a callback replaces the callback's `text`.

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
// headers, e.g. "hq/notify/BasicQotNotify.pb.h", to read their fields. They
// and the records they embed (Ticker, Security, Broker, OrderBook, BasicQot,
// PBNotify, ...) are global names, outside any namespace, exported by the
// library. The library binds its calls to its own member functions, so an
// application class of the same name with ordinary members does not disturb
// it; one with virtual functions does (its table of virtual functions would
// be shared): keep such a class in a namespace of its own.
class BasicQotNotify;
class BrokerNotify;
class OrderBookFullNotify;
class TickerNotify;
class TradeStockDeliverNotify;

// The enumerations below are 32-bit signed values whose meaning is the
// gateway's: the library sends the integer value as given, without checking
// it against the enumerators, so any value the gateway expects may be passed,
// e.g. static_cast<QV_MktTmType>(3). The enumerators are placeholders only.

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
    // Starts the object's event-loop thread and the HTTP client's workers.
    // Throws std::runtime_error (or an exception derived from it) when one of
    // them cannot be started; nothing is then left running.
    QVApi();
    // Closes the push connection and waits until it is closed, then stops the
    // object's threads. By the time it runs, a derived class's part is gone:
    // reports made from now on reach no override. A derived class that
    // overrides callbacks therefore calls Close() and waits for OnClose in its
    // own destructor (after a Connect, also when the connect has not been
    // answered yet). Never destroy the object inside one of its own
    // callbacks, and never while another thread still calls it: inside a
    // callback the close cannot complete, so debug builds assert, and a
    // release build stops all reports, closes the connection and returns at
    // once, leaving the library's part of the object (its threads and memory)
    // behind, never freed, until the process ends.
    //
    // When it returns, the event-loop thread has ended; the HTTP client's
    // four workers have given up all their work, but they are detached and
    // may still be ending, running the library's code, for a few
    // milliseconds. Nothing waits for them: a program that unloads the
    // library (dlclose, FreeLibrary) right after destroying its last object
    // can pull that code from under them, so keep the library loaded until
    // the process exits.
    virtual ~QVApi();

    // Each object owns its connection and event-loop thread: not copyable.
    QVApi(const QVApi&) = delete;
    QVApi& operator=(const QVApi&) = delete;

    // ---- callbacks: the default bodies do nothing ----
    //
    // Every callback runs on the object's own event-loop thread, one at a
    // time (except the refusals below); the push callbacks run with the
    // object's receive lock held. The same thread reads the connection, so a
    // slow callback holds up its pushes. A callback may make requests and
    // call Connect or Close. An exception must not leave a callback: on the
    // event-loop thread it ends the process.

    // Connection reports. OnConnect(true, "") when the push connection is
    // established, OnConnect(false, "<code>:<error name>:<message>") when the
    // attempt failed; OnClose(true, "") when it has been closed, also after
    // the gateway ended it or it broke. A Connect or Close refused because
    // another thread changed the connection at the same moment reports
    // (false, "unknown") on the calling thread instead.
    // `text` lies in the thread's result text: a request made inside the
    // callback replaces it, so copy the text first if it is still needed.
    virtual void OnConnect(bool ok, const char* text);
    virtual void OnClose(bool ok, const char* text);

    // Push messages. The message is owned by the library and valid only
    // during the call: the library decodes later frames of its kind into the
    // same object, so copy the message (or what is to be kept) to keep it. A push body whose string
    // field is not valid UTF-8 makes protobuf's runtime write a line on
    // standard error; an application that wants such lines elsewhere installs
    // its own handler with google::protobuf::SetLogHandler.
    virtual void OnPush_BasicQotNotify(const BasicQotNotify* msg);
    virtual void OnPush_BrokerNotify(const BrokerNotify* msg);
    virtual void OnPush_OrderBookFullNotify(const OrderBookFullNotify* msg);
    virtual void OnPush_TickerNotify(const TickerNotify* msg);
    virtual void OnPush_TradeStockDeliverNotify(const TradeStockDeliverNotify* msg);
    virtual void OnPush_FuturesTradeStockDeliver(const TradeStockDeliverNotify* msg);

    // Gateway address: HTTP requests go to http://host:httpPort, the push
    // connection to host:pushPort. `host` is a host name or an IPv4 literal:
    // the push connection goes to the name's first IPv4 address. An IPv6
    // literal does not work: Connect reports -102 for "::1" and "[::1]"
    // alike, and "::1" also makes every request fail with err=3.
    //
    // Call before any request or Connect, and never while another thread
    // makes a request (it changes the HTTP client's settings without a
    // lock); opens nothing. It may be called again, under the same rule, say
    // to point the object at another gateway: the latest address stands (for
    // the push connection from the next Connect on), and requests still
    // carry a single Content-Type line. `host` must not be null.
    void Init(const char* host, int httpPort, int pushPort);

    // Opens the push connection; returns at once, the outcome arrives through
    // OnConnect. Does nothing while connecting or connected. The library never
    // reconnects by itself.
    //
    // A Connect made while a close is still under way supersedes that close:
    // only the new connection is reported, the superseded close is not. That
    // holds for the library's own close too: when a connection breaks or the
    // gateway ends it, and Connect is called before the library has finished
    // closing it, that connection's OnClose never comes. OnConnect(true)
    // following another OnConnect(true) with no OnClose between therefore
    // means that the earlier connection has ended; pushes sent between its
    // end and the new connection are missing.
    void Connect();
    // Closes the push connection; returns at once, the outcome arrives through
    // OnClose. Does nothing while closing or closed.
    //
    // Connect and Close take effect in the order in which the library took
    // them, whichever threads (callbacks included) make them: a Close taken
    // after a Connect closes or cancels that connect, and its OnClose comes
    // after whatever the connect reports (OnConnect(true), or
    // OnConnect(false, "-101:ECANCELED:operation canceled")); a connection
    // never opens after the OnClose that closed it. When the two are made on
    // two threads at the same moment, the Close may also be taken first and
    // then does nothing (the connection opens), or be refused as
    // OnClose(false, "unknown") on its own thread.
    void Close();

    // ---- requests ----
    //
    // Each request is one blocking HTTP POST on the calling thread, and may be
    // made from any number of threads at once. The last parameter is always
    // the time-out in seconds; 0 or less means no limit on the transfer.
    //
    // The returned text is the gateway's answer body as received, or the
    // error object {"data":{},"err":"...","ok":false} when the transfer fails;
    // it lies in the calling thread's result text and stays valid until the
    // next request or connection report on the same thread. It is a C
    // string: an answer holding a NUL byte is seen up to its first NUL. Bytes
    // of an error text (a partly received answer) that are not valid UTF-8
    // are replaced by U+FFFD in the error object. An answer cut off before
    // the end of its header lines is a failed transfer (err=18), never an
    // empty answer. An answer too large to store makes the request throw
    // std::bad_alloc or std::length_error.
    //
    // Text arguments are NUL-terminated UTF-8: a text that is not valid UTF-8
    // throws nlohmann::json::type_error (id 316) before anything is sent. The
    // one exception is TradeLogin's password, whose bytes are encrypted as
    // they are and never checked. A null text, or a null array with a
    // positive count, returns the error object naming the member and the
    // argument, and sends nothing.
    //
    // Requests follow libcurl's proxy environment variables (http_proxy,
    // all_proxy or ALL_PROXY, with no_proxy or NO_PROXY naming the hosts
    // reached directly), also for a gateway on 127.0.0.1 and also for
    // TradeLogin: with such a variable set, every request and its answer
    // pass through that proxy. Keep requests direct by leaving the variables
    // unset, or by naming the gateway's host in no_proxy.

    // Rate list of the given rate type.
    const char* RateQueryList(const char* rateType, int timeout_sec);

    // Login with the account password. The password's bytes are encrypted
    // with AES-192-ECB (PKCS #7 padding) under the login key and sent as Base64
    // to /trade/TradeLogin as {"params":{"password":...},"timeout_sec":n}.
    //
    // The login key is looked up at every call: the environment variable
    // QVAPI_LOGIN_KEY when it is set and not empty, otherwise the default
    // built into the library (CMake cache variable QVAPI_LOGIN_KEY, empty by
    // default; a built-in key lies in clear in the library file, so prefer the
    // environment). It must be exactly 32 Base64 characters (24 key bytes). When
    // the key is missing or malformed nothing is posted and the error object
    // {"data":{},"err":"...","ok":false} is returned. Set the variable before
    // starting threads that log in: the environment is not safe to change
    // while another thread reads it. Neither key nor password is ever logged
    // or returned.
    const char* TradeLogin(const char* password, int timeout_sec);

    // Trade session: log out, switch the trade pushes on and off. These send
    // the time-out alone, no parameters.
    const char* TradeLogout(int timeout_sec);
    const char* TradeSubscribe(int timeout_sec);
    const char* TradeUnsubscribe(int timeout_sec);

    // ---- market data ----
    // Securities given as a count and an array: a count of 0 or less sends
    // "security" as null and does not read the array (which may then be null).

    // Basic quotes of a list of securities.
    const char* HQBasicQot(int securityCount, const QV_Security* security, QV_MktTmType mktTmType,
                           const char* needDelayFlag, int timeout_sec);
    // Broker queue of one security.
    const char* HQBroker(QV_Security security, int timeout_sec);
    // Order book of one security.
    const char* HQOrderBook(QV_Security security, QV_MktTmType mktTmType, int depthBookType, int timeout_sec);
    // Trade ticks of one security.
    const char* HQTicker(QV_Security security, int limit, QV_MktTmType mktTmType, int timeout_sec);
    // Candle lines (K-lines) of one security; `startDate` is sent with all 64 bits.
    const char* HQKL(QV_Security security, long long startDate, int direction, int exRightFlag, int cycType,
                     int limit, int timeout_sec);
    // Time-share (intraday) line of one security.
    const char* HQTimeShare(QV_Security security, QV_MktTmType mktTmType, int timeout_sec);
    // Expiry dates of the US option chain of a security code.
    const char* HQUsOptionChainExpireDate(const char* securityCode, int timeout_sec);
    // Codes of the US option chain for one expiry date.
    const char* HQUsOptionChainCode(const char* securityCode, const char* expireDate, int flagInOut,
                                    const char* optionType, int timeout_sec);
    // Start / stop pushing a topic for a list of securities; the pushes arrive
    // on the push connection. Subscriptions are not remembered or repeated.
    const char* HQSubscribe(QV_TopicId topicId, int securityCount, const QV_Security* security, int timeout_sec);
    const char* HQUnsubscribe(QV_TopicId topicId, int securityCount, const QV_Security* security, int timeout_sec);

    // ---- stock orders (all order settings are texts, sent unchanged) ----

    // Places an order.
    const char* TradeEntrust(const char* stockCode, const char* exchangeType, const char* entrustAmount,
                             const char* entrustPrice, const char* entrustBs, const char* entrustType,
                             const char* exchange, const char* sessionType, const char* iceBergDisplaySize,
                             const char* validDays, const char* condValue, const char* condTrackType,
                             int timeout_sec);
    // Cancels the order `entrustId`.
    const char* TradeCancelEntrust(const char* stockCode, const char* exchangeType, const char* entrustAmount,
                                   const char* entrustPrice, const char* entrustId, const char* entrustType,
                                   int timeout_sec);
    // Cancels the first `entrustIdCount` orders of `entrustId` (null list for a
    // count of 0 or less, the array then not read).
    const char* TradeBatchCancelEntrust(const char* exchangeType, int entrustIdCount, const char** entrustId,
                                        int timeout_sec);
    // Changes the order `entrustId`.
    const char* TradeChangeEntrust(const char* stockCode, const char* exchangeType, const char* entrustAmount,
                                   const char* entrustPrice, const char* entrustId, const char* entrustType,
                                   const char* sessionType, const char* validDays, const char* condValue,
                                   const char* condTrackType, int timeout_sec);

    // ---- order-size queries ----

    // Quantity of a stock that can be bought at `entrustPrice`.
    const char* TradeQueryBuyAmount(const char* stockCode, const char* entrustPrice, const char* exchangeType,
                                    int timeout_sec);
    // Quantity of a stock that can be sold.
    const char* TradeQuerySellAmount(const char* stockCode, const char* exchangeType, int timeout_sec);
    // Maximum assets available to an order of `entrustType` at `entrustPrice`.
    const char* TradeQueryMaxAvailableAsset(const char* exchangeType, const char* stockCode,
                                            const char* entrustPrice, const char* entrustType, int timeout_sec);

    // ---- futures orders (price before quantity) ----

    const char* FuturesEntrust(const char* stockCode, const char* entrustType, const char* entrustPrice,
                               const char* entrustAmount, const char* entrustBs, const char* validTimeType,
                               const char* validTime, const char* orderOptions, int timeout_sec);
    const char* FuturesCancelEntrust(const char* entrustId, const char* stockCode, int timeout_sec);
    const char* FuturesModifyEntrust(const char* entrustId, const char* stockCode, const char* entrustPrice,
                                     const char* entrustAmount, const char* entrustBs, const char* validTimeType,
                                     const char* validTime, const char* orderOptions, int timeout_sec);
    // Largest quantity of a contract that can be bought or sold.
    const char* FuturesQueryMaxBuySellAmount(const char* stockCode, int timeout_sec);

    // ---- stock account queries ----

    const char* TradeQueryMarginFundInfo(const char* exchangeType, int timeout_sec);
    const char* TradeQueryHoldsList(const char* exchangeType, int timeout_sec);
    // Fund journals: the record count comes before the query text.
    const char* TradeQueryRealFundJourList(const char* exchangeType, int queryCount, const char* queryParamStr,
                                           int timeout_sec);
    // Dates are numbers here.
    const char* TradeQueryHistoryFundJourList(const char* exchangeType, int queryCount,
                                              const char* queryParamStr, int startDate, int endDate,
                                              int timeout_sec);
    // Whether a stock may be traded before and after regular hours.
    const char* TradeQueryBeforeAndAfterSupport(const char* exchangeType, const char* stockCode, int timeout_sec);
    const char* TradeQueryStockShortInfo(const char* exchangeType, const char* stockCode, int timeout_sec);
    // `dataType` is a text here.
    const char* TradeQueryMarginFullInfo(const char* dataType, const char* stockCode, int timeout_sec);

    // ---- order and deal lists (query text before the record count) ----

    // Current orders; `entrustId` is a counted list (null for a count of 0 or
    // less, the array then not read).
    const char* TradeQueryRealEntrustList(const char* exchangeType, const char* queryParamStr, int queryCount,
                                          int entrustIdCount, const char** entrustId, int timeout_sec);
    // Dates are texts here.
    const char* TradeQueryHistoryEntrustList(const char* exchangeType, const char* queryParamStr, int queryCount,
                                             const char* startDate, const char* endDate, int timeout_sec);
    const char* TradeQueryRealDeliverList(const char* exchangeType, const char* queryParamStr, int queryCount,
                                          int timeout_sec);
    const char* TradeQueryHistoryDeliverList(const char* exchangeType, const char* queryParamStr, int queryCount,
                                             const char* startDate, const char* endDate, int timeout_sec);
    // Conditional orders; page number and size are texts here.
    const char* TradeQueryRealCondOrderList(const char* exchangeType, const char* stockCode, const char* pageNo,
                                            const char* pageSize, int timeout_sec);
    const char* TradeQueryHistoryCondOrderList(const char* exchangeType, const char* stockCode,
                                               const char* pageNo, const char* pageSize, const char* startTime,
                                               const char* endTime, int timeout_sec);

    // ---- futures account and lists ----

    const char* FuturesQueryFundInfo(int timeout_sec);
    const char* FuturesQueryHoldsList(int timeout_sec);
    // Product information of the first `stockCodeCount` codes (null list for a
    // count of 0 or less, the array then not read).
    const char* FuturesQueryProductInfo(int stockCodeCount, const char** stockCode, int timeout_sec);
    const char* FuturesQueryRealEntrustList(int timeout_sec);
    // History lists: page number and size are numbers, dates texts.
    const char* FuturesQueryHistoryEntrustList(int pageNo, int pageSize, const char* startDate, const char* endDate,
                                               int timeout_sec);
    const char* FuturesQueryRealDeliverList(int timeout_sec);
    const char* FuturesQueryHistoryDeliverList(int pageNo, int pageSize, const char* startDate, const char* endDate,
                                               int timeout_sec);

    // ---- algorithmic orders (price before quantity) ----

    // Places an algorithmic order; the strategy settings and `interval` go into
    // "strategyParam". `interval` is the last parameter but one.
    const char* AlgoAddOrder(const char* stockCode, const char* exchangeType, const char* entrustType,
                             const char* entrustPrice, const char* entrustAmount, const char* entrustBs,
                             const char* targetStrategy, const char* sessionType, const char* origStartTime,
                             const char* origEndTime, const char* maxVolume, const char* minAmount,
                             const char* sensitivity, const char* showQty, const char* qtyPercent, int interval,
                             int timeout_sec);
    const char* AlgoCancelOrder(const char* orderId, const char* exchangeType, int timeout_sec);
    // Cancels one entrust of an algorithmic order.
    const char* AlgoCancelEntrust(const char* orderId, const char* entrustId, const char* exchangeType,
                                  int timeout_sec);
    // Changes an algorithmic order; the gateway takes it on the path of AlgoAddOrder.
    const char* AlgoChangeOrder(const char* orderId, const char* stockCode, const char* entrustPrice,
                                const char* entrustAmount, const char* origStartTime, const char* origEndTime,
                                const char* maxVolume, const char* minAmount, const char* sensitivity,
                                const char* showQty, const char* qtyPercent, int timeout_sec);
    const char* AlgoActionOrder(const char* orderId, const char* action, const char* targetStrategy,
                                int timeout_sec);
    const char* AlgoQueryOrderList(int pageNo, int pageSize, const char* startDate, const char* endDate,
                                   const char* exchangeType, const char* stockCode, int timeout_sec);
    // Entrust ids of an algorithmic order for one trade date.
    const char* AlgoQueryEntrustIdList(const char* orderId, const char* tradeDate, const char* exchangeType,
                                       int timeout_sec);

private:
    QVApi_Private* d;
};
