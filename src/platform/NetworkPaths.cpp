/*
 * Turns kernel link and route tables into a NetworkPath, and provides a test double that hands out
 * pushed paths. derivePath indexes links by number and treats routes over links that are missing
 * or down as absent. It then picks one physical default route and notes whether any tunnel carries
 * a default or split-default route.
 */
#include "platform/NetworkPaths.h"

#include <algorithm>
#include <sys/socket.h>
#include <unordered_map>

namespace platform {

bool NetworkPath::uses(InterfaceKind kind) const {
    return std::find(used.begin(), used.end(), kind) != used.end();
}

bool NetworkPath::hasAvailable(InterfaceKind kind) const {
    return std::find(available.begin(), available.end(), kind) != available.end();
}

NetworkPath derivePath(const std::vector<LinkInfo>& links, const std::vector<RouteInfo>& routes) {
    std::unordered_map<int, const LinkInfo*> byIndex;
    for (const auto& link : links)
        byIndex.emplace(link.index, &link);
    auto upLink = [&](int index) -> const LinkInfo* {
        auto it = byIndex.find(index);
        return it != byIndex.end() && it->second->up ? it->second : nullptr;
    };

    const RouteInfo* physical = nullptr;
    const LinkInfo* physicalLink = nullptr;
    bool tunnel = false;
    for (const auto& route : routes) {
        const LinkInfo* link = upLink(route.outputIndex);
        if (link == nullptr)
            continue;
        if (link->kind == InterfaceKind::Tunnel) {
            // Split default routes (0/1 and 128/1) count as a tunnel carrying everything.
            if (route.prefixLength <= 1)
                tunnel = true;
            continue;
        }
        if (route.prefixLength != 0 || link->kind == InterfaceKind::Loopback)
            continue;
        // Example: an IPv6 route and an IPv4 route, both with metric 100, give the IPv4 one, while
        // an IPv6 route with metric 50 beats both. On a full tie within one family, the route seen
        // first stays.
        const bool better =
            physical == nullptr || route.metric < physical->metric ||
            (route.metric == physical->metric && route.family == AF_INET && physical->family != AF_INET);
        if (better) {
            physical = &route;
            physicalLink = link;
        }
    }

    NetworkPath path;
    // A tunnel default with no physical default route under it still counts as satisfied, and
    // `used` then holds only the tunnel.
    path.satisfied = physical != nullptr || tunnel;
    if (tunnel)
        path.used.push_back(InterfaceKind::Tunnel);
    if (physicalLink != nullptr) {
        path.used.push_back(physicalLink->kind);
        path.gateway = physical->gateway;
    }
    // Each kind is listed once, in the order its first up link appears; the tunnel and the used
    // physical link are listed here too.
    for (const auto& link : links) {
        if (!link.up || link.kind == InterfaceKind::Loopback)
            continue;
        if (std::find(path.available.begin(), path.available.end(), link.kind) == path.available.end())
            path.available.push_back(link.kind);
    }
    return path;
}

NetworkPath ScriptedNetworkPaths::current() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

void ScriptedNetworkPaths::push(const NetworkPath& path) {
    {
        std::lock_guard lock(m_mutex);
        m_path = path;
    }
    // Emitted after the lock is released, so a directly connected receiver can call current()
    // without deadlocking.
    emit pathChanged(path);
}

} // namespace platform
