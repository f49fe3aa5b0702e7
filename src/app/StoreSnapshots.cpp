/*
 * Copies the store's readable state into four plain snapshot values by calling one store getter
 * per field. storeSnapshot builds all four for screens that read across areas. Every function
 * takes the store as const and only reads it.
 */
#include "app/StoreSnapshots.h"

#include "app/VektamorStore.h"

SessionSnapshot sessionSnapshot(const VektamorStore& store) {
    // A field added to SessionSnapshot keeps its default until it gets a line here.
    SessionSnapshot s;
    s.signedIn = store.isSignedIn();
    s.username = store.username();
    s.rememberMe = store.rememberMe();
    s.language = store.language();
    s.maintenance = store.isMaintenance();
    s.panelVersion = store.panelVersion();
    s.account = store.account();
    s.accountStatus = store.accountStatus();
    s.accountLabel = store.accountLabel();
    s.accountBlocked = store.isAccountBlocked();
    s.isAdmin = store.isAdmin();
    s.accountSyncing = store.accountSyncing();
    s.lastSyncAt = store.lastSyncAt();
    s.inbox = store.inbox();
    s.unread = store.unread();
    s.devices = store.devices();
    s.devicesLoading = store.devicesLoading();
    s.orderlessEntitled = store.orderlessEntitled();
    s.orderless = store.orderless();
    s.orderlessBusy = store.orderlessBusy();
    s.orderlessError = store.orderlessError();
    s.orderlessCountry = store.orderlessCountry();
    return s;
}

ConnectionSnapshot connectionSnapshot(const VektamorStore& store) {
    // The same applies to ConnectionSnapshot: an unassigned field keeps its default.
    ConnectionSnapshot s;
    // Only whether a manager exists is kept, not the pointer.
    s.managerLoaded = store.tunnelsManager() != nullptr;
    s.status = store.status();
    s.stopping = store.isStopping();
    s.connecting = store.isConnecting();
    s.connected = store.isConnected();
    s.walking = store.walking();
    s.busy = store.busy();
    s.dashboardConnected = store.dashboardConnected();
    s.linkSilent = store.linkSilent();
    s.connectStage = store.connectStage();
    s.failedServers = store.failedServers();
    s.phaseText = store.phaseText();
    s.connectedSince = store.connectedSince();
    s.connectStartedAt = store.connectStartedAt();
    s.nodes = store.nodes();
    s.routeReady = store.routeReady();
    s.routeProbing = store.routeProbing();
    s.routeLatencies = store.routeLatencies();
    s.selectedNodeId = store.selectedNodeId();
    s.preferredNode = store.preferredNode();
    s.currentNode = store.currentNode();
    s.connectionMode = store.connectionMode();
    s.connectionModeSelectable = store.connectionModeSelectable();
    s.connectionModeLocked = store.connectionModeLocked();
    s.connectionModeMessage = store.connectionModeMessage();
    s.connectionModeBusy = store.connectionModeBusy();
    // The snapshot's pelorin field holds the store's pelorinRouting.
    s.pelorin = store.pelorinRouting();
    s.killSwitch = store.killSwitch();
    return s;
}

MonitorSnapshot monitorSnapshot(const VektamorStore& store) {
    // Fields not assigned here keep their defaults.
    MonitorSnapshot s;
    s.samples = store.samples();
    s.checksTotal = store.checksTotal();
    s.checksAnswered = store.checksAnswered();
    s.reconnects = store.reconnects();
    s.rxRate = store.rxRate();
    s.txRate = store.txRate();
    s.rxBytes = store.rxBytes();
    s.txBytes = store.txBytes();
    s.dayHistory = store.dayHistory();
    return s;
}

LayoutSnapshot layoutSnapshot(const VektamorStore& store) {
    // Brace order follows the struct's members: order, then hidden.
    return {store.layoutOrder(), store.layoutHidden()};
}

StoreSnapshot storeSnapshot(const VektamorStore& store) {
    // Brace order follows the members: session, connection, monitor, layout.
    return {sessionSnapshot(store), connectionSnapshot(store), monitorSnapshot(store), layoutSnapshot(store)};
}
