// Writes a small seed corpus for fuzz_push_stream into the directory given as
// the only argument: streams of well-formed frames of every notify kind, with
// noise and partial frames around them.
#include <fstream>
#include <string>

#include "PushFrames.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];

    BasicQotNotify qot;
    qot.mutable_security()->set_code("00700");
    qot.mutable_basicqot()->set_lastprice(320.4);
    qot.mutable_basicqot()->mutable_optionexdata();
    BrokerNotify broker;
    broker.mutable_security()->set_code("00005");
    broker.add_brokerlist()->set_name("broker");
    OrderBookFullNotify book;
    book.add_orderbooklist()->set_brokeid("B1");
    TickerNotify ticker;
    ticker.mutable_ticker()->set_time("10:00:00");
    TradeStockDeliverNotify deal;
    deal.set_stockcode("00700");
    deal.set_remark("r");

    const std::string frames[] = {
        qvtest::NotifyFrame(20003, qot),  qvtest::NotifyFrame(20002, broker), qvtest::NotifyFrame(20001, book),
        qvtest::NotifyFrame(20004, ticker), qvtest::NotifyFrame(1, deal),     qvtest::NotifyFrame(2, deal),
    };
    std::string all;
    int n = 0;
    for (const std::string& f : frames) {
        std::ofstream(dir + "/seed" + std::to_string(n++), std::ios::binary) << '\x07' << f;
        all += f;
    }
    std::ofstream(dir + "/seed_all", std::ios::binary) << '\x2a' << "noiseQ" << all << all.substr(0, 200);
    std::ofstream(dir + "/seed_kind2", std::ios::binary) << '\x01' << qvtest::Frame(2, qvtest::Envelope(20003, qot))
                                                         << frames[0];
    return 0;
}
