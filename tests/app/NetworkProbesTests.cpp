/*
 * Tests probeRoutes, which TCP-probes route nodes and maps each answering node's name to its
 * latency. ScriptedProbes answers fixed address:port pairs and records every call, which shows
 * which nodes get probed and on which port. HeldProbes keeps each connect open until the test
 * releases it, so the test can count how many probes wait at once while a cap is passed in.
 */
#include "app/NetworkProbes.h"
#include "app/TaskHandle.h"
#include "platform/ProbesScripted.h"

#include <deque>
#include <gtest/gtest.h>

TEST(NetworkProbes, ProbePassMeasuresWhatItCan) {
    platform::ScriptedProbes probes;
    // Only a and b get answers. c is probed but stays silent, and d has no address.
    probes.tcpResults.insert(QStringLiteral("192.0.2.1:8443"), 40);
    probes.tcpResults.insert(QStringLiteral("192.0.2.2:51820"), 90);

    // Node a carries an optional second port, 8443, and is probed there instead of on 51820.
    RouteNode bridged{QStringLiteral("a"), QStringLiteral("192.0.2.1"), 51820, 8443, 10};
    RouteNode plain{QStringLiteral("b"), QStringLiteral("192.0.2.2"), 51820, std::nullopt, 20};
    RouteNode silent{QStringLiteral("c"), QStringLiteral("192.0.2.3"), 51820, std::nullopt, 30};
    RouteNode noAddress{QStringLiteral("d"), std::nullopt, 51820, std::nullopt, 40};

    const auto latencies = QCoro::waitFor(probeRoutes({bridged, plain, silent, noAddress}, probes));
    EXPECT_EQ(latencies, (RouteLatencies{{QStringLiteral("a"), 40}, {QStringLiteral("b"), 90}}));
    // Nodes without an address are never probed, so only three calls are recorded.
    EXPECT_EQ(probes.tcpCalls,
              (std::vector<QString>{QStringLiteral("192.0.2.1:8443"), QStringLiteral("192.0.2.2:51820"),
                                    QStringLiteral("192.0.2.3:51820")}));
}

namespace {

// TCP probes that answer only when the test releases them, counting how many wait at once.
class HeldProbes final : public platform::Probes {
public:
    QCoro::Task<std::optional<int>> tcpConnectMs(QString, int) override {
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        // awaitCompletion suspends the probe until the stored callback receives the milliseconds,
        // and keeping the callback in pending lets the test choose when each probe ends.
        const std::function<void(std::function<void(int)>)> hold = [this](std::function<void(int)> done) {
            pending.push_back(std::move(done));
        };
        const int ms = co_await awaitCompletion<int>(hold);
        // The count drops only after release, so maxInFlight measures the probes actually waiting
        // together.
        --inFlight;
        co_return ms;
    }
    QCoro::Task<std::optional<double>> connectivityProbe(QUrl) override { co_return std::nullopt; }
    QCoro::Task<std::optional<platform::BurstResult>> pingBurst(std::optional<QString>) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::vector<QHostAddress>> resolveHost(QString) override { co_return {}; }

    int inFlight = 0;
    int maxInFlight = 0;
    std::deque<std::function<void(int)>> pending;
};

} // namespace

TEST(NetworkProbes, ALongListIsProbedInCappedWaves) {
    HeldProbes probes;
    std::vector<RouteNode> nodes;
    for (int i = 0; i < 5; ++i)
        nodes.push_back(
            {QString::number(i), QStringLiteral("192.0.2.%1").arg(i + 1), 51820, std::nullopt, 0});
    std::optional<RouteLatencies> result;
    // The third argument caps concurrent probes at 2.
    auto pass = [&]() -> QCoro::Task<void> { result = co_await probeRoutes(nodes, probes, 2); };
    QCoro::Task<void> running = pass();
    int answered = 0;
    // Releasing the oldest held probe lets the next one start. The loop also ends if nothing is
    // waiting and no result has come, and the assertion below then fails.
    while (!result && !probes.pending.empty()) {
        auto next = std::move(probes.pending.front());
        probes.pending.pop_front();
        next(10 + answered++);
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), 5);
    // The count shows the cap was reached and never exceeded.
    EXPECT_EQ(probes.maxInFlight, 2);
}
