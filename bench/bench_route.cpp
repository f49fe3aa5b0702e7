// Server choice and bypass figures: ranking with learning on, a probe pass over loopback
// listeners, and the allowed-range complement.
#include "app/Cidr.h"
#include "app/CidrTestSupport.h"
#include "app/NetworkProbes.h"
#include "app/RouteRanking.h"
#include "common/BlackHoleListener.h"
#include "platform/ProbesLinux.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

void BM_RankThousandServersLearning(benchmark::State& state) {
    // The fixed seed makes each run rank the same pool.
    std::mt19937 random(1);
    std::vector<RouteNode> pool;
    RouteLatencies latencies;
    RankingInput input;
    for (int i = 0; i < 1000; ++i) {
        RouteNode node;
        node.id = QStringLiteral("node-%1").arg(i);
        node.publicIp = QStringLiteral("192.0.2.1");
        // Every third node (i % 3 == 0) uses port 443, and the rest use 51820.
        node.port = i % 3 == 0 ? 443 : 51820;
        node.loadPct = static_cast<int>(random() % 100);
        pool.push_back(node);
        latencies.insert(node.id, static_cast<int>(random() % 400));
        // Only even-indexed nodes get a learned arm, so half the pool has history.
        if (i % 2 == 0)
            input.arms[routeKey(node)] = VektamorBanditArm{routeKey(node),
                                                           *node.port,
                                                           1.0 + random() % 20,
                                                           1.0 + random() % 20,
                                                           0,
                                                           static_cast<int>(random() % 10),
                                                           0.5};
    }
    input.pool = &pool;
    input.latencies = &latencies;
    input.mode = QStringLiteral("normal");
    input.learning = true;
    // node-1 is excluded, so ranking also has to skip a member of the pool.
    input.excluded = {QStringLiteral("node-1")};
    const auto uniform = systemUniformSource();
    for (auto _ : state)
        benchmark::DoNotOptimize(rankConnectCandidates(input, uniform));
}
BENCHMARK(BM_RankThousandServersLearning)->Unit(benchmark::kMicrosecond);

// Times every connect on its own so the pass can be compared with its slowest probe.
class TimedProbes final : public platform::Probes {
public:
    explicit TimedProbes(platform::Probes& inner) : m_inner(inner) {}
    double slowestMs = 0;
    QElapsedTimer origin;
    double lastStartMs = 0;
    double lastEndMs = 0;

    // Each connect is timed on its own. lastStartMs and lastEndMs keep the latest start and end,
    // measured from `origin`, which has to be started before the pass begins.
    QCoro::Task<std::optional<int>> tcpConnectMs(QString host, int port, std::stop_token stop) override {
        QElapsedTimer timer;
        timer.start();
        lastStartMs = std::max(lastStartMs, static_cast<double>(origin.nsecsElapsed()) / 1e6);
        auto result = co_await m_inner.tcpConnectMs(host, port, stop);
        slowestMs = std::max(slowestMs, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        lastEndMs = std::max(lastEndMs, static_cast<double>(origin.nsecsElapsed()) / 1e6);
        co_return result;
    }
    // Probes other than TCP connect are forwarded untimed.
    QCoro::Task<std::optional<double>> connectivityProbe(QUrl url, std::stop_token stop) override {
        return m_inner.connectivityProbe(url, stop);
    }
    QCoro::Task<std::optional<platform::BurstResult>> pingBurst(std::optional<QString> gateway,
                                                                std::stop_token stop) override {
        return m_inner.pingBurst(gateway, stop);
    }
    QCoro::Task<std::vector<QHostAddress>> resolveHost(QString host, std::stop_token stop) override {
        return m_inner.resolveHost(host, stop);
    }

private:
    platform::Probes& m_inner;
};

// Argument: the number of the 200 targets that never answer (their probes run into a 300 ms limit).
void BM_ProbePassTwoHundredLoopbackPorts(benchmark::State& state) {
    const int silent = static_cast<int>(state.range(0));
    BlackHoleListener hole;
    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::vector<RouteNode> nodes;
    // Answering nodes get real loopback listeners and the ids n{silent} to n199. Any listen
    // failure skips the benchmark.
    for (int i = silent; i < 200; ++i) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0)) {
            state.SkipWithError("cannot listen on loopback");
            return;
        }
        RouteNode node;
        node.id = QStringLiteral("n%1").arg(i);
        node.publicIp = QStringLiteral("127.0.0.1");
        node.port = server->serverPort();
        nodes.push_back(node);
        servers.push_back(std::move(server));
    }
    for (int i = 0; i < silent; ++i) {
        RouteNode node;
        node.id = QStringLiteral("silent%1").arg(i);
        node.publicIp = QStringLiteral("127.0.0.1");
        node.port = hole.port();
        // The insertion index i * size / silent spreads the silent nodes through the list. With
        // silent = 20 and 180 answering nodes, i = 0 lands at 0 and i = 1 at 181 / 20 = 9. The
        // size grows with each insertion.
        nodes.insert(nodes.begin() + i * static_cast<int>(nodes.size()) / silent, node);
    }
    platform::ProbeLimits limits;
    // Silent probes give up after 300 ms, so one silent node can stretch a pass by up to that
    // limit.
    limits.tcpConnectTimeout = std::chrono::milliseconds(300);
    platform::LinuxProbes real(limits);
    double passTotal = 0;
    double slowestTotal = 0;
    double startTotal = 0;
    double endTotal = 0;
    for (auto _ : state) {
        // A new wrapper for each iteration resets its maxima.
        TimedProbes probes(real);
        QElapsedTimer pass;
        pass.start();
        probes.origin.start();
        auto latencies = QCoro::waitFor(probeRoutes(nodes, probes));
        const double passMs = static_cast<double>(pass.nsecsElapsed()) / 1e6;
        // The count check, the totals and the draining of listener queues all fall outside the
        // timed part.
        state.PauseTiming();
        // Latencies are expected only for answering nodes, 200 - silent of them.
        if (latencies.size() != static_cast<qsizetype>(200 - silent))
            state.SkipWithError("a loopback probe failed");
        passTotal += passMs;
        slowestTotal += probes.slowestMs;
        startTotal += probes.lastStartMs;
        endTotal += probes.lastEndMs;
        // Accept and drop the connections so the listeners' queues stay short.
        for (auto& server : servers)
            while (QTcpSocket* socket = server->nextPendingConnection())
                delete socket;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pass_ms"] = passTotal / iterations;
    state.counters["slowest_probe_ms"] = slowestTotal / iterations;
    state.counters["last_start_ms"] = startTotal / iterations;
    state.counters["last_end_ms"] = endTotal / iterations;
    // This is the ratio of the summed pass times to the summed slowest probes; it is close to 1
    // when a pass takes little longer than its slowest probe. The 1e-9 floor prevents division by
    // zero.
    state.counters["pass_over_slowest"] = passTotal / std::max(slowestTotal, 1e-9);
}
BENCHMARK(BM_ProbePassTwoHundredLoopbackPorts)
    ->Arg(0)
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The fixed seed gives repeatable blocks. Every tenth block (i % 10 == 9) is IPv6, with four fixed
// leading bytes and random bytes after them: /48 when i % 20 == 19, otherwise /128. The others are
// random IPv4 blocks, /24 when i % 3 == 0, otherwise /32. For example, i = 9 gives IPv6 /128, i =
// 19 gives IPv6 /48, and i = 0 gives IPv4 /24.
std::vector<VektamorCIDR> bypassBlocks(int count) {
    std::mt19937 random(3);
    std::vector<VektamorCIDR> blocks;
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 9) {
            std::array<std::uint8_t, 16> bytes{0x20, 0x01, 0x0d, 0xb8};
            for (std::size_t b = 4; b < 16; ++b)
                bytes[b] = static_cast<std::uint8_t>(random());
            blocks.push_back(VektamorCIDR::masked(bytes, i % 20 == 19 ? 48 : 128));
        } else {
            const std::uint8_t bytes[4] = {
                static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
            blocks.push_back(VektamorCIDR::masked(bytes, i % 3 == 0 ? 24 : 32));
        }
    }
    return blocks;
}

void BM_ComplementThousandBypassEntries(benchmark::State& state) {
    const auto blocks = bypassBlocks(static_cast<int>(state.range(0)));
    std::size_t produced = 0;
    for (auto _ : state) {
        // The complement is computed separately for each family from the same mixed list.
        auto v4 = VektamorCIDR::complement(blocks, false);
        auto v6 = VektamorCIDR::complement(blocks, true);
        // Only the last iteration's count is kept, and it is the same in every iteration.
        produced = v4.size() + v6.size();
        benchmark::DoNotOptimize(v4);
        benchmark::DoNotOptimize(v6);
    }
    state.counters["blocks_out"] = static_cast<double>(produced);
}
BENCHMARK(BM_ComplementThousandBypassEntries)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The textbook way, removing each block from every remaining block, for comparison.
void BM_ComplementBySubtractingOneByOne(benchmark::State& state) {
    const auto blocks = bypassBlocks(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const bool ipv6 : {false, true}) {
            auto result = cidrtest::naiveComplement(blocks, ipv6);
            benchmark::DoNotOptimize(result);
        }
    }
}
// Three iterations are enough, since each naive pass is measured in milliseconds.
BENCHMARK(BM_ComplementBySubtractingOneByOne)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
