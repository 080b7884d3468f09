// Receives ticker pushes from a loopback server of its own while the
// application defines a global class Ticker of its own (app_ticker.cpp): the
// library must keep using its own message class of that name when it decodes
// and frees the pushes.
#include <QVApi/QVApi.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app_ticker.h"
#include "hq/notify/TickerNotify.pb.h"

namespace {

constexpr int kPushes = 200;

// ---- push frames, encoded by hand: this program creates no message object

std::string Varint(std::uint64_t v) {
    std::string out;
    // Seven bits go out per byte, lowest group first, with the top bit set while more follow. 300
    // gives 0xAC (0x2C with the top bit) and then 0x02. The loop tests at its end so that 0 still
    // yields one byte.
    do {
        out += static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
        v >>= 7;
    } while (v != 0);
    return out;
}

std::string VarintField(int field, std::uint64_t v) { return Varint(static_cast<std::uint64_t>(field) << 3) + Varint(v); }

// The tag's low three bits are 2, meaning that a length precedes the content. Strings and nested
// messages share this form, so field 2 holding "00700" becomes 0x12, 0x05 and the five characters.
std::string BytesField(int field, const std::string& bytes) {
    return Varint((static_cast<std::uint64_t>(field) << 3) | 2) + Varint(bytes.size()) + bytes;
}

// Wire type 1 is a fixed eight-byte value, low byte first. Shifting the copied bits gives that
// order whatever the byte order of the host.
std::string DoubleField(int field, double value) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof value, "64-bit double");
    std::memcpy(&bits, &value, sizeof bits);
    std::string out = Varint((static_cast<std::uint64_t>(field) << 3) | 1);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

// A frame of kind 3 whose envelope (PBNotify, kind TickerNotifyMsgType)
// carries a TickerNotify for `code` with a ticker record at `price`.
std::string TickerFrame(const std::string& code, double price) {
    // The message is built from the inside out, because BytesField needs the finished content to
    // write its length.
    const std::string security = VarintField(1, 1) + BytesField(2, code);
    const std::string ticker = BytesField(1, "09:30:00") + VarintField(2, 1) + DoubleField(3, price) +
                               VarintField(4, 1000) + VarintField(7, 1700000000000ULL);
    const std::string notify = BytesField(1, security) + BytesField(2, ticker);
    const std::string any = BytesField(1, "type.googleapis.com/TickerNotify") + BytesField(2, notify);
    const std::string body = VarintField(1, 20004) + BytesField(2, "id-1") + BytesField(4, any);
    std::string header(151, '\0');
    header[0] = 'Q';
    header[1] = 'V';
    header[2] = 3;
    // The body length sits in header bytes 10 to 13, low byte first. For code "00700" the body has
    // 92 bytes, so byte 10 is 92, the next three are 0 and the frame is 243 bytes long.
    for (int i = 0; i < 4; ++i) header[10 + i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    return header + body;
}

// ---- the application

class Receiver : public QVApi {
public:
    void OnConnect(bool ok, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = ok;
        if (!ok) std::fprintf(stderr, "connect failed: %s\n", text);
        cv_.notify_all();
    }
    void OnClose(bool, const char*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }
    void OnPush_TickerNotify(const TickerNotify* m) override {
        // Recording comes before the push is counted in prices_, so once main sees kPushes prices,
        // the application's own Ticker holds at least as many ticks.
        RecordTick(m->security().code(), m->ticker().price());
        std::lock_guard<std::mutex> lock(mutex_);
        prices_.push_back(m->ticker().price());
        times_.push_back(m->ticker().time());
        cv_.notify_all();
    }

    // `done` runs with mutex_ held, so it may read the fields directly but must not call WaitUntil
    // again. An event that came before the call is not missed, since the condition is tested
    // first; false means that ten seconds passed.
    template <class Done>
    bool WaitUntil(Done done) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return done(*this); });
    }

    bool connected_ = false;
    bool closed_ = false;
    std::vector<double> prices_;
    std::vector<std::string> times_;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

int Fail(const char* what) {
    std::fprintf(stderr, "ticker_clash: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then writes it into addr, where Init's
    // third argument takes it.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return Fail("cannot listen on 127.0.0.1");

    Receiver api;
    api.Init("127.0.0.1", 1, ntohs(addr.sin_port));
    api.Connect();
    // The bounded poll keeps accept from blocking forever if the client never connects.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return Fail("no connection");
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0 || !api.WaitUntil([](const Receiver& r) { return r.connected_; })) return Fail("not connected");

    std::string stream;
    // Prices run from 300 to 499, so a lost, repeated or reordered push shows up in the comparison
    // below.
    for (int i = 0; i < kPushes; ++i) stream += TickerFrame("00700", 300.0 + i);
    // send may take only part of the stream, hence the offset. MSG_NOSIGNAL turns a closed
    // connection into an error return instead of a SIGPIPE that would end the program.
    for (std::size_t done = 0; done < stream.size();) {
        const ssize_t n = ::send(peer, stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return Fail("send failed");
        done += static_cast<std::size_t>(n);
    }
    if (!api.WaitUntil([](const Receiver& r) { return r.prices_.size() >= kPushes; })) return Fail("pushes missing");
    api.Close();
    if (!api.WaitUntil([](const Receiver& r) { return r.closed_; })) return Fail("not closed");
    ::close(peer);
    ::close(listener);

    for (int i = 0; i < kPushes; ++i)
        if (api.prices_[i] != 300.0 + i || api.times_[i] != "09:30:00") return Fail("a push arrived wrong");
    // The wait above accepts more than kPushes prices, so the exact count is checked here, after
    // the close.
    if (api.prices_.size() != kPushes || RecordedTicks("00700") != kPushes) return Fail("wrong number of pushes");
    std::printf("ticker_clash: %d ticker pushes received\n", kPushes);
    return 0;
}
