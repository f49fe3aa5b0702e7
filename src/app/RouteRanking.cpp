/*
 * Orders candidate routes for a connection attempt. Without learning they go by plain latency
 * cost. In gaming mode they go by latency with the sticky route moved to the front. Otherwise
 * Thompson samples from the stored bandit arms, weighted by latency, decide the order, once any
 * arm has a trial. Excluded nodes drop behind the rest unless none would remain ahead. A route key
 * is the node id and port joined by a colon, the key the bandit store uses.
 */
#include "app/RouteRanking.h"

#include "panel/PanelRecords.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

QString routeKey(const QString& nodeId, std::optional<int> port) {
    // A missing port becomes 0, so node "a" with no port gives "a:0".
    return nodeId + QLatin1Char(':') + QString::number(port.value_or(0));
}

QString serverIdOfRouteKey(const QString& key) {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    // Cuts at the first colon; a key without one is returned whole.
    return colon < 0 ? key : key.left(colon);
}

double routeSortCost(const RouteNode& node, const RouteLatencies& latencies) {
    const auto measured = latencies.constFind(node.id);
    if (measured != latencies.constEnd())
        return measured.value();
    // An unmeasured node costs 50000 plus 100 per load percent, e.g. 54000 at 40 % load, so
    // measured nodes under 50000 ms sort ahead of it.
    return 50000.0 + 100.0 * node.loadPct.value_or(0);
}

bool compareNodes(const RouteNode& a, const RouteNode& b, const RouteLatencies& latencies) {
    const double costA = routeSortCost(a, latencies);
    const double costB = routeSortCost(b, latencies);
    if (costA != costB)
        return costA < costB;
    // On equal cost, the lower load goes first.
    return a.loadPct.value_or(0) < b.loadPct.value_or(0);
}

double latencyFactor(const RouteNode& node, const RouteLatencies& latencies) {
    const auto measured = latencies.constFind(node.id);
    // No measurement, or a negative one, gives a neutral 0.5.
    if (measured == latencies.constEnd() || measured.value() < 0)
        return 0.5;
    const int ms = measured.value();
    if (ms == 0)
        return 1.0;
    // A reading of 1–19 ms gets 0.35, below the 0.5 for unmeasured nodes. From 20 ms up the factor
    // is 50/(ms+50): 0.71 at 20 ms, 0.5 at 50 ms.
    if (ms < 20)
        return 0.35;
    return 1.0 / (ms / 50.0 + 1.0);
}

std::optional<ProbeTarget> probeTarget(const RouteNode& node) {
    if (!node.publicIp)
        return std::nullopt;
    // The TCP bridge port, when set, takes precedence over the node's own port.
    const std::optional<int> port = node.tcpBridgePort ? node.tcpBridgePort : node.port;
    if (!port)
        return std::nullopt;
    return ProbeTarget{node.id, *node.publicIp, *port};
}

std::vector<RouteNode> candidatePool(const std::vector<RouteNode>& nodes, const RouteLatencies& latencies) {
    std::vector<RouteNode> pool;
    for (const auto& node : nodes)
        if (latencies.contains(node.id))
            pool.push_back(node);
    // When no node has a measurement, the whole list is kept rather than none.
    return pool.empty() ? nodes : pool;
}

namespace {

std::vector<std::size_t> latencyOrder(const std::vector<RouteNode>& pool, const RouteLatencies& latencies) {
    std::vector<std::size_t> order(pool.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_sort keeps pool order among nodes that compare equal.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compareNodes(pool[a], pool[b], latencies); });
    return order;
}

} // namespace

std::vector<std::size_t> rankConnectCandidates(const RankingInput& input, const UniformSource& uniform) {
    static const std::vector<RouteNode> noNodes;
    static const RouteLatencies noLatencies;
    // A null pool or latency table reads as empty; a null pool gives an empty order.
    const auto& pool = input.pool != nullptr ? *input.pool : noNodes;
    const auto& latencies = input.latencies != nullptr ? *input.latencies : noLatencies;

    std::vector<std::size_t> order;
    if (!input.learning) {
        order = latencyOrder(pool, latencies);
    } else if (input.mode == QLatin1String("gaming")) {
        order = latencyOrder(pool, latencies);
        if (input.gamingSticky) {
            auto sticky = std::find_if(order.begin(), order.end(), [&](std::size_t i) {
                return routeKey(pool[i]) == *input.gamingSticky;
            });
            if (sticky != order.end())
                std::rotate(order.begin(), sticky, sticky + 1);
        }
    } else {
        // If no arm in the pool has a trial, latency order is used instead of sampling.
        const bool anyTrials = std::any_of(pool.begin(), pool.end(), [&](const RouteNode& node) {
            const auto arm = input.arms.find(routeKey(node));
            return arm != input.arms.end() && arm->second.trials > 0;
        });
        if (!anyTrials) {
            order = latencyOrder(pool, latencies);
        } else {
            std::vector<double> scores(pool.size());
            for (std::size_t i = 0; i < pool.size(); ++i) {
                const auto arm = input.arms.find(routeKey(pool[i]));
                // A node without an arm samples from its port's prior; a missing port counts as 0,
                // which has prior alpha 1.
                double alpha = VektamorBanditArm::priorAlpha(pool[i].port.value_or(0));
                double beta = 1.0;
                if (arm != input.arms.end()) {
                    alpha = arm->second.alpha;
                    beta = arm->second.beta;
                }
                const double x = sampleGamma(std::max(alpha, 0.000001), uniform);
                const double y = sampleGamma(std::max(beta, 0.000001), uniform);
                // x/(x+y), with x drawn from Gamma(alpha) and y from Gamma(beta), is a Beta(alpha,
                // beta) sample; when both draws are 0, the sample is 0.5.
                const double sample = x + y > 0 ? x / (x + y) : 0.5;
                // Example: a sample of 0.8 on a node measured at 50 ms scores 0.8 × 0.5 = 0.4.
                const double score = sample * latencyFactor(pool[i], latencies);
                // NaN would break the sort's ordering.
                scores[i] = std::isnan(score) ? 0.0 : score;
            }
            order.resize(pool.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            // Highest score first; ties keep pool order.
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
        }
    }

    if (input.excluded.isEmpty())
        return order;
    std::vector<std::size_t> kept;
    std::vector<std::size_t> demoted;
    for (std::size_t i : order)
        (input.excluded.contains(pool[i].id) ? demoted : kept).push_back(i);
    // If every candidate is excluded, the order is returned as ranked.
    if (kept.empty())
        return order;
    // Excluded nodes follow in their ranked order.
    kept.insert(kept.end(), demoted.begin(), demoted.end());
    return kept;
}

std::vector<RouteNode> rankConnectCandidates(const std::vector<RouteNode>& pool,
                                             const RouteLatencies& latencies, const QString& networkKey,
                                             const QString& mode, bool learning,
                                             const QSet<QString>& excluded,
                                             const platform::UserDefaults& defaults, double now,
                                             const UniformSource& uniform) {
    RankingInput input;
    input.pool = &pool;
    input.latencies = &latencies;
    input.mode = mode;
    input.learning = learning;
    input.excluded = excluded;
    // Arms are limited to this mode and network and decayed to now; nothing is written back.
    input.arms = banditArms(defaults, networkKey, mode, now);
    input.gamingSticky = gamingSticky(defaults, networkKey);
    std::vector<RouteNode> result;
    // The returned indexes are turned back into copies of the pool's nodes.
    for (std::size_t i : rankConnectCandidates(input, uniform))
        result.push_back(pool[i]);
    return result;
}

std::optional<std::size_t> preferredNodeIndex(const std::vector<RouteNode>& nodes,
                                              const RouteLatencies& latencies,
                                              const std::optional<QString>& selectedNodeId) {
    // A selected node wins whenever it is in the list, measured or not.
    if (selectedNodeId) {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].id == *selectedNodeId)
                return i;
    }
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto measured = latencies.constFind(nodes[i].id);
        if (measured == latencies.constEnd())
            continue;
        // Strict less-than keeps the first of equal latencies. Unmeasured nodes are skipped, so
        // with no selection and no measurement the result is empty.
        if (!best || measured.value() < latencies.value(nodes[*best].id))
            best = i;
    }
    return best;
}

std::vector<RouteNode> routeNodes(const QList<VektamorNode>& nodes) {
    const auto narrow = [](const std::optional<qint64>& value) -> std::optional<int> {
        // A value outside int range counts as missing rather than wrapping.
        if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(*value);
    };
    std::vector<RouteNode> result;
    result.reserve(static_cast<std::size_t>(nodes.size()));
    for (const VektamorNode& node : nodes)
        result.push_back(
            {node.id, node.publicIp, narrow(node.port), narrow(node.tcpBridgePort), narrow(node.loadPct)});
    return result;
}
