/*
 * Measures TCP connect times to route nodes in bounded waves and supplies the URL of the
 * connectivity check.
 */
#include "app/NetworkProbes.h"

#include "panel/VektamorPinning.h"
#include "platform/Probes.h"

#include <algorithm>

QUrl connectivityCheckUrl() {
    // Uses the stub's URL when pinning supplies one, otherwise the public endpoint.
    return VektamorPinning::stubConnectivityCheckUrl().value_or(kConnectivityCheckUrl);
}

QCoro::Task<RouteLatencies> probeRoutes(std::vector<RouteNode> nodes, platform::Probes& probes,
                                        std::stop_token stop, std::size_t maxInFlight) {
    struct Pending {
        QString nodeId;
        QCoro::Task<std::optional<int>> probe;
    };
    std::vector<ProbeTarget> targets;
    for (const auto& node : nodes) {
        // Nodes for which probeTarget gives nothing are skipped and get no entry.
        if (auto target = probeTarget(node))
            targets.push_back(std::move(*target));
    }
    // A cap of zero would never advance the wave loop, so it is raised to 1.
    maxInFlight = std::max<std::size_t>(maxInFlight, 1);
    RouteLatencies latencies;
    // Tasks start running as they are created, so a whole wave is in flight before the first await.
    for (std::size_t first = 0; first < targets.size(); first += maxInFlight) {
        std::vector<Pending> pending;
        const std::size_t last = std::min(targets.size(), first + maxInFlight);
        for (std::size_t i = first; i < last; ++i)
            pending.push_back(
                {targets[i].nodeId, probes.tcpConnectMs(targets[i].host, targets[i].port, stop)});
        for (auto& entry : pending) {
            // Probes are awaited in order, and a probe that gives no time leaves its node out.
            // Each wave finishes before the next starts, so a wave's slowest probe delays the next
            // one.
            if (const auto ms = co_await entry.probe)
                latencies.insert(entry.nodeId, *ms);
        }
    }
    co_return latencies;
}
