#pragma once

#include "app/DashboardLayout.h"
#include "app/LinkStats.h"
#include "app/RouteRanking.h"
#include "panel/PanelRecords.h"
#include "tunnel/TunnelStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

class VektamorStore;

// What the home screen's view models read of the store, copied at one moment so that the models
// are pure functions of it (and of the clock's now where they show time).
struct HomeSnapshot {
    bool managerLoaded = false;
    TunnelStatus status = TunnelStatus::inactive;
    bool stopping = false;
    bool connecting = false;
    bool connected = false;
    bool accountBlocked = false;
    bool walking = false;
    bool signedIn = false;
    bool dashboardConnected = false;
    bool linkSilent = false;
    std::vector<VektamorMonitorSample> samples;
    int connectStage = 1;
    int failedServers = 0;
    std::optional<QString> phaseText;
    std::optional<QDateTime> connectedSince;
    std::optional<QDateTime> connectStartedAt;
    bool routeReady = false;
    bool routeProbing = false;
    RouteLatencies routeLatencies;
    std::optional<VektamorNode> preferredNode;
    std::optional<VektamorNode> currentNode;
    QString connectionMode = QStringLiteral("normal");

    bool maintenance = false;
    QList<VektamorInboxItem> inbox;
    VektamorLayoutMap layoutOrder;
    VektamorLayoutMap layoutHidden;

    bool isAdmin = false;
    QList<VektamorDeviceSession> devices;
    bool devicesLoading = false;

    bool killSwitch = false;

    bool orderlessEntitled = false;
    std::optional<VektamorOrderlessAccess> orderless;
    bool orderlessBusy = false;
    std::optional<QString> orderlessError;
    QString orderlessCountry;
};

HomeSnapshot homeSnapshot(const VektamorStore& store);
