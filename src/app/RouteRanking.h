#pragma once

#include "app/RouteBandit.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

// What server choice needs of a server from the panel's list.
struct RouteNode {
    QString id;
    std::optional<QString> publicIp;
    std::optional<int> port;
    std::optional<int> tcpBridgePort;
    std::optional<int> loadPct;
};

using RouteLatencies = QHash<QString, int>; // node id to TCP connect milliseconds

struct VektamorNode;
// The panel's servers as server choice sees them; a number outside int's range counts as absent.
std::vector<RouteNode> routeNodes(const QList<VektamorNode>& nodes);

// "id:port", the port 0 when the node has none.
QString routeKey(const QString& nodeId, std::optional<int> port);
inline QString routeKey(const RouteNode& node) {
    return routeKey(node.id, node.port);
}
// The server id of a route key: the text before the first colon (the whole key without one).
QString serverIdOfRouteKey(const QString& key);

// Measured latency, else 50000 + 100 x load (load 0 when absent).
double routeSortCost(const RouteNode& node, const RouteLatencies& latencies);
// The first goes before the second: lower cost, then lower load.
bool compareNodes(const RouteNode& a, const RouteNode& b, const RouteLatencies& latencies);
// Weight of a measured latency in learned ranking.
double latencyFactor(const RouteNode& node, const RouteLatencies& latencies);

// The host and port a probe pass measures for a node: the bridge port when present, else the port;
// nothing without a public address or a port.
struct ProbeTarget {
    QString nodeId;
    QString host;
    int port = 0;
};
std::optional<ProbeTarget> probeTarget(const RouteNode& node);

// The pool the connect walk ranks: the measured nodes in list order, or all when none is measured.
std::vector<RouteNode> candidatePool(const std::vector<RouteNode>& nodes, const RouteLatencies& latencies);

struct RankingInput {
    const std::vector<RouteNode>* pool = nullptr;
    const RouteLatencies* latencies = nullptr;
    QString mode;
    bool learning = false;
    QSet<QString> excluded;
    VektamorBanditArms arms;             // of this network and mode, decayed
    std::optional<QString> gamingSticky; // of this network
};

// The pool's indices in connect order: plain latency order, the gaming sticky route first, or a
// Thompson sample of the arms weighted by latency; excluded servers go last, never away.
std::vector<std::size_t> rankConnectCandidates(const RankingInput& input, const UniformSource& uniform);

// Convenience over the user defaults: reads the arms and the sticky route, then ranks.
std::vector<RouteNode> rankConnectCandidates(const std::vector<RouteNode>& pool,
                                             const RouteLatencies& latencies, const QString& networkKey,
                                             const QString& mode, bool learning,
                                             const QSet<QString>& excluded,
                                             const platform::UserDefaults& defaults, double now,
                                             const UniformSource& uniform);

// The node the home screen shows: the chosen one when listed, else the fastest measured one (ties
// keep list order), else nothing (the caller then shows the installed profile's server).
std::optional<std::size_t> preferredNodeIndex(const std::vector<RouteNode>& nodes,
                                              const RouteLatencies& latencies,
                                              const std::optional<QString>& selectedNodeId);
