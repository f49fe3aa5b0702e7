#pragma once

#include "app/DashboardLayout.h"
#include "app/DayHistory.h"
#include "app/LinkStats.h"
#include "app/RouteRanking.h"
#include "config/Language.h"
#include "panel/PanelRecords.h"
#include "tunnel/TunnelStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class VektamorStore;

// What the screens read of the store, one plain value per area, copied at one moment so that the
// view models are pure functions of them (and of the clock's now where they show time). Tests
// build them by hand.

// The signed-in session and the account.
struct SessionSnapshot {
    bool signedIn = false;
    QString username;
    bool rememberMe = true;
    VektamorLanguage language = VektamorLanguage::en;
    bool maintenance = false;
    std::optional<QString> panelVersion;

    std::optional<VektamorAccountPlan> account;
    std::optional<VektamorAccountStatus> accountStatus;
    std::optional<QString> accountLabel;
    bool accountBlocked = false;
    bool isAdmin = false;
    bool accountSyncing = false;
    std::optional<QDateTime> lastSyncAt;

    QList<VektamorInboxItem> inbox;
    qint64 unread = 0;
    QList<VektamorDeviceSession> devices;
    bool devicesLoading = false;

    bool orderlessEntitled = false;
    std::optional<VektamorOrderlessAccess> orderless;
    bool orderlessBusy = false;
    std::optional<QString> orderlessError;
    QString orderlessCountry;
};

// The tunnel, the connect walk, the routes and the connection's settings.
struct ConnectionSnapshot {
    bool managerLoaded = false;
    TunnelStatus status = TunnelStatus::inactive;
    bool stopping = false;
    bool connecting = false;
    bool connected = false;
    bool walking = false;
    bool busy = false; // a sign-in or a connect walk is under way
    bool dashboardConnected = false;
    bool linkSilent = false;
    int connectStage = 1;
    int failedServers = 0;
    std::optional<QString> phaseText;
    std::optional<QDateTime> connectedSince;
    std::optional<QDateTime> connectStartedAt;

    QList<VektamorNode> nodes;
    bool routeReady = false;
    bool routeProbing = false;
    RouteLatencies routeLatencies;
    std::optional<QString> selectedNodeId;
    std::optional<VektamorNode> preferredNode;
    std::optional<VektamorNode> currentNode;

    QString connectionMode = QStringLiteral("normal");
    QStringList connectionModeSelectable;
    bool connectionModeLocked = false;
    std::optional<QString> connectionModeMessage;
    bool connectionModeBusy = false;
    bool pelorin = false;
    bool killSwitch = false;
};

// The session monitor's checks, counters and history.
struct MonitorSnapshot {
    std::vector<VektamorMonitorSample> samples;
    qint64 checksTotal = 0;
    qint64 checksAnswered = 0;
    qint64 reconnects = 0;
    double rxRate = 0;
    double txRate = 0;
    quint64 rxBytes = 0;
    quint64 txBytes = 0;
    VektamorDayHistory dayHistory;
};

// The dashboard's card order and hidden cards.
struct LayoutSnapshot {
    VektamorLayoutMap order;
    VektamorLayoutMap hidden;
};

// Every area at one moment, for the screens that read across them (the home screen).
struct StoreSnapshot {
    SessionSnapshot session;
    ConnectionSnapshot connection;
    MonitorSnapshot monitor;
    LayoutSnapshot layout;
};

SessionSnapshot sessionSnapshot(const VektamorStore& store);
ConnectionSnapshot connectionSnapshot(const VektamorStore& store);
MonitorSnapshot monitorSnapshot(const VektamorStore& store);
LayoutSnapshot layoutSnapshot(const VektamorStore& store);
StoreSnapshot storeSnapshot(const VektamorStore& store);
