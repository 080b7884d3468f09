// A local stand-in for the trading gateway, for the example application and
// manual testing. It listens on 127.0.0.1 only:
//  - HTTP: answers every request path with a plausible JSON answer that
//    echoes the request;
//  - push: every connected client receives a steady stream of push frames of
//    every kind (quotes, order books, broker queues, tickers, stock and
//    futures deals), a batch every 100 ms.
//
//   qvapi_gateway_simulator [httpPort] [pushPort] [seconds]
//
// Runs for `seconds` (default 60) and stops by itself.

#include <httplib.h>
#include <uv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/msg/Notify.pb.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

// ---- HTTP ------------------------------------------------------------------

std::string Answer(const httplib::Request& req) {
    const std::string& p = req.path;
    std::string data = "{}";
    if (p == "/qv/rate/queryList") {
        data = R"([{"rateType":"HKD","rate":0.9137},{"rateType":"USD","rate":7.1215}])";
    } else if (p == "/trade/TradeLogin") {
        data = R"({"sessionId":"demo-session"})";
    } else if (p.rfind("/hq/", 0) == 0) {
        data = R"({"quotes":[{"code":"00700","price":"320.400","volume":1520300}]})";
    } else if (p.rfind("/trade/", 0) == 0) {
        data = R"({"entrustId":"100001","status":"accepted"})";
    }
    const std::string body = req.body.empty() ? "null" : req.body;
    return "{\"data\":" + data + ",\"ok\":true,\"path\":\"" + p + "\",\"request\":" + body + "}";
}

// ---- push frames -----------------------------------------------------------

// 151-byte header: "QV", kind (LE 16-bit), body length (LE 32-bit at 10), zeros.
std::string Frame(std::int16_t kind, const std::string& body) {
    std::string h(151, '\0');
    h[0] = 'Q';
    h[1] = 'V';
    h[2] = static_cast<char>(kind & 0xFF);
    h[3] = static_cast<char>((kind >> 8) & 0xFF);
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) h[static_cast<std::size_t>(10 + i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return h + body;
}

std::string Notify(NotifyMsgType kind, const google::protobuf::Message& payload, std::uint64_t seq) {
    PBNotify n;
    n.set_notifymsgtype(kind);
    n.set_notifyid("sim-" + std::to_string(seq));
    n.set_notifytime(1798761600000ULL + seq);
    n.mutable_payload()->PackFrom(payload);
    return Frame(3, n.SerializeAsString());
}

void SetSecurity(Security* s, const char* code) {
    s->set_datatype(1);
    s->set_code(code);
}

// One batch: a frame of every notify kind, prices moving with `seq`.
std::string Batch(std::uint64_t seq) {
    const double drift = static_cast<double>(seq % 20) * 0.2;
    std::string out;

    BasicQotNotify qot;
    SetSecurity(qot.mutable_security(), "00700");
    BasicQot* q = qot.mutable_basicqot();
    SetSecurity(q->mutable_security(), "00700");
    q->set_openprice(318.2);
    q->set_lastprice(320.4 + drift);
    q->set_highprice(324.0);
    q->set_lowprice(317.6);
    q->set_volume(static_cast<std::int64_t>(15203000 + seq * 100));
    q->set_lotsize(100);
    q->set_tradetime("2027-01-01 10:15:03");
    out += Notify(BasicQotNotifyMsgType, qot, seq);

    OrderBookFullNotify book;
    SetSecurity(book.mutable_security(), "00700");
    for (int level = 1; level <= 5; ++level) {
        OrderBook* b = book.add_orderbooklist();
        b->set_level(level);
        b->set_price(320.4 + drift + level * 0.2);
        b->set_volume(1000 * level);
        b->set_oredercount(level);
    }
    out += Notify(OrderBookNotifyMsgType, book, seq);

    BrokerNotify broker;
    SetSecurity(broker.mutable_security(), "00700");
    Broker* br = broker.add_brokerlist();
    br->set_level(1);
    br->set_item("1234");
    br->set_name("Demo Securities");
    out += Notify(BrokerQueueNotifyMsgType, broker, seq);

    TickerNotify ticker;
    SetSecurity(ticker.mutable_security(), "00700");
    ticker.mutable_ticker()->set_time("10:15:03");
    ticker.mutable_ticker()->set_price(320.4 + drift);
    ticker.mutable_ticker()->set_volume(200);
    out += Notify(TickerNotifyMsgType, ticker, seq);

    TradeStockDeliverNotify deal;
    deal.set_stockcode("00700");
    deal.set_entrustbs("1");
    deal.set_businessprice("320.400");
    deal.set_businessamount("100");
    out += Notify(TradeStockDeliverMsgType, deal, seq);
    deal.set_stockcode("HSI2701");
    out += Notify(FuturesTradeStockDeliverMsgType, deal, seq);
    return out;
}

struct PushServer {
    uv_loop_t* loop = nullptr;
    uv_tcp_t listener{};
    uv_timer_t tick{};
    uv_timer_t stop{};
    std::vector<uv_tcp_t*> clients;
    std::uint64_t seq = 0;
};

struct WriteReq {
    uv_write_t req{};
    std::string bytes;
};

void CloseClient(PushServer* s, uv_tcp_t* c) {
    for (auto it = s->clients.begin(); it != s->clients.end(); ++it) {
        if (*it == c) {
            s->clients.erase(it);
            uv_close(reinterpret_cast<uv_handle_t*>(c), [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
            return;
        }
    }
}

void OnTick(uv_timer_t* t) {
    auto* s = static_cast<PushServer*>(t->data);
    if (s->clients.empty()) return;
    const std::string batch = Batch(s->seq++);
    for (uv_tcp_t* c : s->clients) {
        auto* w = new WriteReq;
        w->bytes = batch;
        uv_buf_t buf = uv_buf_init(w->bytes.data(), static_cast<unsigned>(w->bytes.size()));
        w->req.data = w;
        if (uv_write(&w->req, reinterpret_cast<uv_stream_t*>(c), &buf, 1,
                     [](uv_write_t* req, int) { delete static_cast<WriteReq*>(req->data); }) != 0)
            delete w;
    }
}

void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
    delete[] buf->base;
    if (nread < 0) CloseClient(static_cast<PushServer*>(stream->data), reinterpret_cast<uv_tcp_t*>(stream));
}

void OnConnection(uv_stream_t* server, int status) {
    auto* s = static_cast<PushServer*>(server->data);
    if (status < 0) return;
    auto* c = new uv_tcp_t;
    uv_tcp_init(s->loop, c);
    c->data = s;
    if (uv_accept(server, reinterpret_cast<uv_stream_t*>(c)) != 0) {
        uv_close(reinterpret_cast<uv_handle_t*>(c), [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
        return;
    }
    s->clients.push_back(c);
    // Reading only notices the client going away; it never sends anything.
    uv_read_start(
        reinterpret_cast<uv_stream_t*>(c),
        [](uv_handle_t*, size_t suggested, uv_buf_t* buf) { *buf = uv_buf_init(new char[suggested], static_cast<unsigned>(suggested)); },
        OnRead);
}

void OnStop(uv_timer_t* t) {
    auto* s = static_cast<PushServer*>(t->data);
    while (!s->clients.empty()) CloseClient(s, s->clients.back());
    uv_close(reinterpret_cast<uv_handle_t*>(&s->listener), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&s->tick), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&s->stop), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const int httpPort = argc > 1 ? std::atoi(argv[1]) : 18080;
    const int pushPort = argc > 2 ? std::atoi(argv[2]) : 18081;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;

    httplib::Server http;
    http.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Answer(req), "application/json");
    });
    if (!http.bind_to_port("127.0.0.1", httpPort)) {
        std::fprintf(stderr, "simulator: cannot listen on 127.0.0.1:%d\n", httpPort);
        return 1;
    }

    PushServer push;
    push.loop = uv_default_loop();
    sockaddr_in addr{};
    uv_ip4_addr("127.0.0.1", pushPort, &addr);
    uv_tcp_init(push.loop, &push.listener);
    push.listener.data = &push;
    if (uv_tcp_bind(&push.listener, reinterpret_cast<const sockaddr*>(&addr), 0) != 0 ||
        uv_listen(reinterpret_cast<uv_stream_t*>(&push.listener), 16, OnConnection) != 0) {
        std::fprintf(stderr, "simulator: cannot listen on 127.0.0.1:%d\n", pushPort);
        return 1;
    }
    uv_timer_init(push.loop, &push.tick);
    push.tick.data = &push;
    uv_timer_start(&push.tick, OnTick, 100, 100);
    uv_timer_init(push.loop, &push.stop);
    push.stop.data = &push;
    uv_timer_start(&push.stop, OnStop, static_cast<std::uint64_t>(seconds) * 1000, 0);

    std::thread httpThread([&] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
    std::printf("simulator: HTTP on 127.0.0.1:%d, push on 127.0.0.1:%d, for %d s\n", httpPort, pushPort, seconds);
    std::fflush(stdout);

    uv_run(push.loop, UV_RUN_DEFAULT);
    uv_loop_close(push.loop);
    http.stop();
    httpThread.join();
    return 0;
}
