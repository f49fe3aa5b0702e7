#include "app/NetworkProbes.h"

#include "platform/Probes.h"

QCoro::Task<RouteLatencies> probeRoutes(std::vector<RouteNode> nodes, platform::Probes& probes,
                                        std::stop_token stop) {
    struct Pending {
        QString nodeId;
        QCoro::Task<std::optional<int>> probe;
    };
    // Tasks start running as they are created, so all probes are in flight before the first await.
    std::vector<Pending> pending;
    for (const auto& node : nodes) {
        if (auto target = probeTarget(node))
            pending.push_back({target->nodeId, probes.tcpConnectMs(target->host, target->port, stop)});
    }
    RouteLatencies latencies;
    for (auto& entry : pending) {
        if (const auto ms = co_await entry.probe)
            latencies.insert(entry.nodeId, *ms);
    }
    co_return latencies;
}
