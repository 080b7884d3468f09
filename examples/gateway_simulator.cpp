// A local stand-in for the trading gateway, for the example application and
// manual testing. It listens on 127.0.0.1 only:
//  - HTTP: answers every request path with a plausible JSON answer that
//    echoes the request, the login password masked (the encrypted password
//    logs in as well as the password itself). A login is checked as the
//    gateway checks it: the password is Base64-decoded and decrypted
//    (AES-192-ECB, PKCS #7 padding) under the login key of the environment
//    variable QVAPI_LOGIN_KEY, and only the demo password "demo-password"
//    is accepted; anything else is answered with "ok":false and the reason;
//  - push: every connected client receives a steady stream of push frames of
//    every kind (quotes, order books, broker queues, tickers, stock and
//    futures deals), a batch every 100 ms.
//
//   qvapi_gateway_simulator [httpPort] [pushPort] [seconds]
//
// A port of 0 (the default) lets the system choose a free one. Once both
// ports listen, the simulator prints them on standard output in one line:
//
//   simulator: HTTP on 127.0.0.1:<httpPort>, push on 127.0.0.1:<pushPort>, for <seconds> s
//
// When a port cannot be bound it says so on standard error and exits with
// status 1. Runs for `seconds` (default 60) and stops by itself.

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <uv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

constexpr const char* kDemoPassword = "demo-password";

std::string Base64Decode(const std::string& text) {
    std::string out;
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    return out;
}

// The password member of a login request ({"params":{"password":...}}), or
// null when it has none.
nlohmann::json* PasswordOf(nlohmann::json& request) {
    if (!request.is_object() || !request.contains("params")) return nullptr;
    nlohmann::json& params = request["params"];
    if (!params.is_object() || !params.contains("password")) return nullptr;
    return &params["password"];
}

// Why the login in `body` is refused, or the empty text when its password
// decrypts to the demo password under the login key.
std::string LoginRefusal(const std::string& body) {
    const char* keyText = std::getenv("QVAPI_LOGIN_KEY");
    if (keyText == nullptr || *keyText == '\0') return "the simulator has no login key (QVAPI_LOGIN_KEY is not set)";
    const std::string key = Base64Decode(keyText);
    if (key.size() != 24) return "the simulator's login key is not the Base64 text of 24 bytes";

    nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    const nlohmann::json* password = PasswordOf(request);
    if (password == nullptr || !password->is_string()) return "the login has no password text";

    std::string plain;
    try {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                                          key.size());
        CryptoPP::StringSource source(
            Base64Decode(password->get<std::string>()), true,
            new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::StringSink(plain),
                                                     CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    } catch (const std::exception&) {
        return "the password does not decrypt under the login key (client and simulator keys differ?)";
    }
    if (plain != kDemoPassword) return "wrong password (the simulator accepts only the demo password)";
    return {};
}

// The request as the answer echoes it: its JSON, with a login's encrypted
// password replaced by a mask, or null when the body is not JSON.
nlohmann::json Echo(const std::string& body) {
    nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (request.is_discarded()) return nullptr;
    if (nlohmann::json* password = PasswordOf(request)) *password = "(masked)";
    return request;
}

std::string Answer(const httplib::Request& req) {
    const std::string& p = req.path;
    std::string data = "{}";
    std::string refusal;
    if (p == "/qv/rate/queryList") {
        data = R"([{"rateType":"HKD","rate":0.9137},{"rateType":"USD","rate":7.1215}])";
    } else if (p == "/trade/TradeLogin") {
        refusal = LoginRefusal(req.body);
        if (refusal.empty()) data = R"({"sessionId":"demo-session"})";
    } else if (p.rfind("/hq/", 0) == 0) {
        data = R"({"quotes":[{"code":"00700","price":"320.400","volume":1520300}]})";
    } else if (p.rfind("/trade/", 0) == 0) {
        data = R"({"entrustId":"100001","status":"accepted"})";
    }
    nlohmann::json answer{{"data", nlohmann::json::parse(data)}, {"ok", refusal.empty()}, {"path", p}};
    if (!refusal.empty()) answer["err"] = "login refused: " + refusal;
    answer["request"] = Echo(req.body);
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    const int httpPortAsked = argc > 1 ? std::atoi(argv[1]) : 0;
    const int pushPortAsked = argc > 2 ? std::atoi(argv[2]) : 0;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;

    httplib::Server http;
    // Address reuse only: the server's default also sets SO_REUSEPORT, which
    // would let this simulator share a fixed port with another listener
    // instead of reporting it taken.
    http.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
    http.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Answer(req), "application/json");
    });
    int httpPort = httpPortAsked;
    if (httpPortAsked == 0) {
        httpPort = http.bind_to_any_port("127.0.0.1");
    } else if (!http.bind_to_port("127.0.0.1", httpPortAsked)) {
        httpPort = -1;
    }
    if (httpPort <= 0) {
        std::fprintf(stderr, "simulator: cannot listen on 127.0.0.1:%d (HTTP)\n", httpPortAsked);
        return 1;
    }

    PushServer push;
    push.loop = uv_default_loop();
    sockaddr_in addr{};
    uv_ip4_addr("127.0.0.1", pushPortAsked, &addr);
    uv_tcp_init(push.loop, &push.listener);
    push.listener.data = &push;
    sockaddr_in bound{};
    int boundSize = sizeof bound;
    if (uv_tcp_bind(&push.listener, reinterpret_cast<const sockaddr*>(&addr), 0) != 0 ||
        uv_listen(reinterpret_cast<uv_stream_t*>(&push.listener), 16, OnConnection) != 0 ||
        uv_tcp_getsockname(&push.listener, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0) {
        std::fprintf(stderr, "simulator: cannot listen on 127.0.0.1:%d (push)\n", pushPortAsked);
        return 1;
    }
    const int pushPort = ntohs(bound.sin_port);
    uv_timer_init(push.loop, &push.tick);
    push.tick.data = &push;
    uv_timer_start(&push.tick, OnTick, 100, 100);
    uv_timer_init(push.loop, &push.stop);
    push.stop.data = &push;
    uv_timer_start(&push.stop, OnStop, static_cast<std::uint64_t>(seconds) * 1000, 0);

    std::thread httpThread([&] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
    // The demo script reads the ports from this line.
    std::printf("simulator: HTTP on 127.0.0.1:%d, push on 127.0.0.1:%d, for %d s\n", httpPort, pushPort, seconds);
    std::fflush(stdout);

    uv_run(push.loop, UV_RUN_DEFAULT);
    uv_loop_close(push.loop);
    http.stop();
    httpThread.join();
    return 0;
}
