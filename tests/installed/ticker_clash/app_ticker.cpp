// The application's own global class Ticker. This file knows nothing of the
// library's generated message classes and never includes their headers.
#include "app_ticker.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

class Ticker {
public:
    explicit Ticker(std::string code) : code_(std::move(code)) {}
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    void Add(double price) { prices_.push_back(price); }
    std::size_t Count() const { return prices_.size(); }

private:
    std::string code_;
    std::vector<double> prices_;
};

// Out of line: the executable defines the symbol Ticker::~Ticker().
Ticker::~Ticker() = default;

namespace {
std::mutex tickersMutex;

std::map<std::string, Ticker>& Tickers() {
    static std::map<std::string, Ticker> tickers;
    return tickers;
}
}  // namespace

void RecordTick(const std::string& code, double price) {
    std::lock_guard<std::mutex> lock(tickersMutex);
    Tickers().try_emplace(code, code).first->second.Add(price);
}

std::size_t RecordedTicks(const std::string& code) {
    std::lock_guard<std::mutex> lock(tickersMutex);
    const auto it = Tickers().find(code);
    return it == Tickers().end() ? 0 : it->second.Count();
}
