// Writes a seed corpus for fuzz_push_stream into the directory given as the
// only argument: streams of well-formed frames of every notify kind, cut into
// blocks of several sizes, with noise, frames of other kinds, an oversized
// frame holding frame images, partial frames and connects around them.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "PushFrames.h"
#include "PushStream.h"
#include "hq/notify/BasicQotNotify.pb.h"
#include "hq/notify/BrokerNotify.pb.h"
#include "hq/notify/OrderBookFullNotify.pb.h"
#include "hq/notify/TickerNotify.pb.h"
#include "trade/notify/TradeStockDeliverNotify.pb.h"

namespace {

constexpr std::uint16_t kConnectFirst = 0x8000;

// One block entry: a block of `size` bytes (1 .. 32768).
std::uint16_t Cut(unsigned size, std::uint16_t flags = 0) {
    return static_cast<std::uint16_t>(flags | ((size - 1) & 0x7FFFu));
}

void Write(const std::string& path, const std::vector<std::uint16_t>& cuts, const std::string& stream) {
    std::string input(1, static_cast<char>(cuts.size()));
    for (const std::uint16_t e : cuts) {
        input += static_cast<char>(e & 0xFF);
        input += static_cast<char>(e >> 8);
    }
    std::ofstream(path, std::ios::binary) << input << stream;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1] + std::string("/");

    BasicQotNotify qot;
    qot.mutable_security()->set_code("00700");
    qot.mutable_basicqot()->set_lastprice(320.4);
    qot.mutable_basicqot()->mutable_optionexdata();
    BrokerNotify broker;
    broker.mutable_security()->set_code("00005");
    broker.add_brokerlist()->set_name("broker");
    OrderBookFullNotify book;
    for (int level = 1; level <= 10; ++level)
        book.add_orderbooklist()->set_brokeid(std::string("B").append(std::to_string(level)));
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
        Write(dir + "frame" + std::to_string(n++), {}, f);
        all += f;
    }
    Write(dir + "all_one_block", {}, "noiseQ" + all + all.substr(0, 200));
    Write(dir + "all_small_blocks", {Cut(7), Cut(151), Cut(1)}, all);
    Write(dir + "all_connect_inside", {Cut(200), Cut(4096, kConnectFirst)}, all + all);
    Write(dir + "other_kinds", {Cut(300)},
          qvtest::Frame(2, qvtest::Envelope(20003, qot)) + qvtest::Frame(4, qvtest::Envelope(20004, ticker)) +
              frames[0]);

    // A frame just above the body bound, its body full of frame images; a
    // connect ends the skipping and the next frame arrives.
    std::string images;
    while (images.size() < 40000) images += all;
    Write(dir + "oversized", {Cut(1000), Cut(32768), Cut(32768, kConnectFirst)},
          qvtest::FrameHeader(3, qv::kMaxPushBodyLength + 1) + images.substr(0, 32768 + 1000 - 151) + all);

    // Many frames, close to the largest input.
    std::string many;
    while (many.size() + all.size() < 60000) many += all;
    Write(dir + "many", {Cut(4096), Cut(333), Cut(16384)}, many);
    return 0;
}
