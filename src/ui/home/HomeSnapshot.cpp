#include "ui/home/HomeSnapshot.h"

#include "app/VektamorStore.h"

std::optional<VektamorNode> preferredNodeFrom(const QList<VektamorNode>& nodes,
                                              const RouteLatencies& latencies,
                                              const std::optional<QString>& selectedNodeId,
                                              const std::optional<VektamorNode>& currentNode) {
    if (const std::optional<std::size_t> index =
            preferredNodeIndex(routeNodes(nodes), latencies, selectedNodeId))
        return nodes.at(static_cast<qsizetype>(*index));
    return currentNode;
}

HomeSnapshot homeSnapshot(const VektamorStore& store) {
    HomeSnapshot s;
    s.managerLoaded = store.tunnelsManager() != nullptr;
    s.status = store.status();
    s.stopping = store.isStopping();
    s.connecting = store.isConnecting();
    s.connected = store.isConnected();
    s.accountBlocked = store.isAccountBlocked();
    s.walking = store.walking();
    s.signedIn = store.isSignedIn();
    s.dashboardConnected = store.dashboardConnected();
    s.linkSilent = store.linkSilent();
    s.samples = store.samples();
    s.connectStage = store.connectStage();
    s.failedServers = store.failedServers();
    s.phaseText = store.phaseText();
    s.connectedSince = store.connectedSince();
    s.connectStartedAt = store.connectStartedAt();
    s.routeReady = store.routeReady();
    s.routeProbing = store.routeProbing();
    s.routeLatencies = store.routeLatencies();
    s.currentNode = store.currentNode();
    s.preferredNode =
        preferredNodeFrom(store.nodes(), store.routeLatencies(), store.selectedNodeId(), store.currentNode());
    s.connectionMode = store.connectionMode();
    s.maintenance = store.isMaintenance();
    s.inbox = store.inbox();
    s.layoutOrder = store.layoutOrder();
    s.layoutHidden = store.layoutHidden();
    s.isAdmin = store.isAdmin();
    s.devices = store.devices();
    s.devicesLoading = store.devicesLoading();
    s.killSwitch = store.killSwitch();
    s.orderlessEntitled = store.orderlessEntitled();
    s.orderless = store.orderless();
    s.orderlessBusy = store.orderlessBusy();
    s.orderlessError = store.orderlessError();
    s.orderlessCountry = store.orderlessCountry();
    return s;
}
