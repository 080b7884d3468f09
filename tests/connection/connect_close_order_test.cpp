// Connect and Close made at the same moment on two threads (two application
// threads, or one and a callback on the event-loop thread) take effect in
// the order in which the library accepted them: a Close accepted after a
// Connect closes or cancels that connect, and its OnClose comes after
// whatever the connect reports. The connection never opens after the OnClose
// that closed it; an application that destroys its object once OnClose has
// arrived would otherwise get OnConnect while it is being destroyed.
//
// Each cycle starts from a closed connection and ends closed, against a
// server that keeps every connection open. The window in which the two calls
// can be taken out of order is at most a microsecond or so wide, so the
// cycles vary the gap between the calls and are run many times.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CallbackLog.h"
#include "TcpTestServer.h"

namespace {

using qvtest::CallbackLog;
using qvtest::kClosed;
using qvtest::kConnected;
using qvtest::RecordingApi;
using Names = std::vector<std::string>;

const std::string kCancelled = qvtest::Report("OnConnect", false, "-101:ECANCELED:operation canceled");

constexpr int kCycles = 4000;

// The gap before the second call of cycle `i`: 0 to 2.8 us.
std::chrono::nanoseconds Gap(int i) { return std::chrono::nanoseconds(i % 8 * 400); }

// Busy-waits for `gap`: a sleep is far coarser than the window under test.
void Spin(std::chrono::nanoseconds gap) {
    const auto until = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// A thread that runs `action` once for every round started, on its own. It
// waits for a round by spinning, so that it starts within a fraction of a
// microsecond of the thread that starts the round.
class Racer {
public:
    explicit Racer(std::function<void()> action) : action_(std::move(action)), thread_([this] { Run(); }) {}
    ~Racer() {
        round_.store(kStop);
        thread_.join();
    }
    Racer(const Racer&) = delete;
    Racer& operator=(const Racer&) = delete;

    void Start(int round) { round_.store(round); }
    // Whether the action of `round` has returned.
    bool Done(int round) const { return done_.load() >= round; }
    // Waits until it has.
    void WaitDone(int round) const {
        while (!Done(round)) std::this_thread::yield();
    }

private:
    static constexpr int kStop = -2;

    void Run() {
        for (int next = 0;; ++next) {
            int round;
            while ((round = round_.load()) < next) {
                if (round == kStop) return;
            }
            if (round == kStop) return;
            action_();
            done_.store(round);
        }
    }

    std::function<void()> action_;
    std::atomic<int> round_{-1};
    std::atomic<int> done_{-1};
    std::thread thread_;
};

class ConnectCloseOrder : public ::testing::Test {
protected:
    void SetUp() override { api.Init("127.0.0.1", 1, server.port()); }
    // The recording object overrides callbacks: every connect it was told of
    // is closed, and the close awaited, before it is destroyed.
    void TearDown() override {
        armed.store(false);
        const std::size_t opened = log.Count(kConnected) + log.Count(kCancelled);
        if (log.Count(kClosed) < opened) {
            api.Close();
            EXPECT_TRUE(log.WaitFor(kClosed, opened));
        }
    }

    // Once the racing calls have returned: waits for the race's connect
    // report and, unless the race's Close was made after its Connect had
    // returned (it was then accepted, and must close the connection by
    // itself), closes the connection if the race left it open. Then waits
    // for the close report and returns the reports from `base` on, refusals
    // left out (a refusal, on the refused call's own thread, is an allowed
    // outcome of the race).
    Names Settle(std::size_t base, bool closeAccepted) {
        EXPECT_TRUE(log.WaitForAny({kConnected, kCancelled}, ++connects));
        if (!closeAccepted && !Contains(Since(base), kClosed)) api.Close();
        EXPECT_TRUE(log.WaitFor(kClosed, ++closes)) << ::testing::PrintToString(Since(base));
        return Since(base);
    }

    void RaceFromACallback(Racer& racer, std::function<void(RecordingApi&)> inCallback,
                           const std::atomic<bool>& closeAccepted);

    Names Since(std::size_t base) const {
        Names names = log.Names(base);
        names.erase(std::remove_if(names.begin(), names.end(), qvtest::IsRefusal), names.end());
        return names;
    }

    static bool Contains(const Names& names, const std::string& what) {
        return std::find(names.begin(), names.end(), what) != names.end();
    }

    // The connect opened the connection and the close (the race's, or the
    // one that settled the cycle) closed it, or the close cancelled the
    // connect; nothing else, and nothing in another order.
    static bool Allowed(const Names& race) {
        return race == Names{kConnected, kClosed} || race == Names{kCancelled, kClosed};
    }

    qvtest::TcpTestServer server;
    qvtest::KeepNewestConnection acceptor{server};
    CallbackLog log;
    RecordingApi api{log};
    std::atomic<int> cycle{0};
    std::atomic<bool> armed{false};     // the next close report starts a race
    std::atomic<int> callbackDone{-1};  // the cycle whose race's callback has returned
    std::size_t connects = 0;  // connect reports (connected or cancelled) expected so far
    std::size_t closes = 0;    // close reports expected so far
};

TEST_F(ConnectCloseOrder, FromTwoApplicationThreads) {
    std::atomic<bool> closeAccepted{false};
    Racer connector([this] { api.Connect(); });
    Racer closer([&] {
        Spin(Gap(cycle));
        closeAccepted.store(connector.Done(cycle));
        api.Close();
    });
    for (; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle.load());
        const std::size_t base = log.Published();
        connector.Start(cycle);
        closer.Start(cycle);
        connector.WaitDone(cycle);
        closer.WaitDone(cycle);
        const Names race = Settle(base, closeAccepted.load());
        ASSERT_TRUE(Allowed(race)) << ::testing::PrintToString(race);
    }
}

// Runs the cycles of a race that starts inside a callback: the OnClose of a
// connection the test opened and closed, on the event-loop thread. There
// `inCallback` makes its call while `racer` makes the other on an
// application thread; `closeAccepted` then tells whether the race's Close
// was made after its Connect had returned.
void ConnectCloseOrder::RaceFromACallback(Racer& racer, std::function<void(RecordingApi&)> inCallback,
                                          const std::atomic<bool>& closeAccepted) {
    // The hook touches the racer and `inCallback` only while `armed` is set,
    // that is in the close report that starts a cycle's race: after the last
    // cycle they may be gone.
    api.hook = [this, &racer, inCallback = std::move(inCallback)](RecordingApi& self, const std::string& what) {
        if (what != kClosed || !armed.exchange(false)) return;
        racer.Start(cycle);
        inCallback(self);
        callbackDone.store(cycle);
    };
    for (; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle.load());
        api.Connect();
        ASSERT_TRUE(log.WaitForAny({kConnected, kCancelled}, ++connects));
        // The race's reports are the ones after this close's.
        const std::size_t base = log.Published() + 1;
        armed.store(true);
        api.Close();
        ASSERT_TRUE(log.WaitFor(kClosed, ++closes));
        racer.WaitDone(cycle);
        while (callbackDone.load() < cycle) std::this_thread::yield();
        const Names race = Settle(base, closeAccepted.load());
        ASSERT_TRUE(Allowed(race)) << ::testing::PrintToString(race);
    }
}

// A callback's Close, which the event-loop thread would run at once, must
// still come after the connect an application thread posted before it.
TEST_F(ConnectCloseOrder, CloseFromACallbackWhileAnApplicationThreadConnects) {
    std::atomic<bool> closeAccepted{false};
    Racer connector([this] { api.Connect(); });
    RaceFromACallback(
        connector,
        [&](RecordingApi& self) {
            Spin(Gap(cycle));
            closeAccepted.store(connector.Done(cycle));
            self.Close();
        },
        closeAccepted);
}

// A callback reconnects, say from OnClose, while an application thread
// closes to shut down.
TEST_F(ConnectCloseOrder, ConnectFromACallbackWhileAnApplicationThreadCloses) {
    std::atomic<bool> closeAccepted{false};
    std::atomic<int> connected{-1};
    Racer closer([&] {
        Spin(Gap(cycle));
        closeAccepted.store(connected.load() >= cycle);
        api.Close();
    });
    RaceFromACallback(
        closer,
        [&](RecordingApi& self) {
            self.Connect();
            connected.store(cycle);
        },
        closeAccepted);
}

}  // namespace
