/*
 * Chooses which servers one connect walk tries and names the route each attempt counts against.
 * walkCandidates gives the ordered list. For each candidate, attemptRoute takes the server from
 * the reply or finds it among the known nodes, then derives the route key and port from it.
 */
#include "app/ConnectWalk.h"

#include "app/RouteRanking.h"

namespace {

constexpr std::size_t kMaxCandidates = 3;

} // namespace

std::vector<std::optional<QString>> walkCandidates(const std::optional<QString>& selectedNodeId,
                                                   const QList<VektamorNode>& ranked) {
    // A chosen server is tried alone, even if it is missing from the ranked list.
    if (selectedNodeId)
        return {selectedNodeId};
    std::vector<std::optional<QString>> candidates;
    for (const VektamorNode& node : ranked) {
        if (candidates.size() == kMaxCandidates)
            break;
        candidates.push_back(node.id);
    }
    // With nothing ranked, a single attempt without a server is made.
    if (candidates.empty())
        candidates.push_back(std::nullopt);
    return candidates;
}

AttemptRoute attemptRoute(const std::optional<VektamorNode>& replyNode,
                          const std::optional<QString>& candidate, const QList<VektamorNode>& nodes) {
    AttemptRoute route;
    route.node = replyNode;
    if (!route.node && candidate) {
        for (const VektamorNode& known : nodes) {
            if (known.id == *candidate) {
                route.node = known;
                break;
            }
        }
    }
    if (!route.node) {
        // With no server found, the key is the candidate id as given, or "auto", and the port
        // stays 0.
        route.key = candidate.value_or(QStringLiteral("auto"));
        return route;
    }
    // The key and port come from routeNodes' form of this one node; a missing port becomes 0.
    const RouteNode node = routeNodes({*route.node}).front();
    route.key = routeKey(node);
    route.port = node.port.value_or(0);
    return route;
}
