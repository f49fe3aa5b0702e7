/*
 * Fills one HomeSnapshot from the store, with one store call per field, so that the home screen's
 * view models read nothing from the store themselves.
 */
#include "ui/home/HomeSnapshot.h"

#include "app/VektamorStore.h"

HomeSnapshot homeSnapshot(const VektamorStore& store) {
    HomeSnapshot s;
    // The manager counts as loaded whenever the store returns a non-null pointer; the pointer
    // itself is not kept.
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
    // The fields are value types, so the snapshot holds its own samples, inbox, layout maps and
    // device list, and later changes in the store do not reach it.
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
    s.preferredNode = store.preferredNode();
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
