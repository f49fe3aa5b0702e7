#pragma once

#include "app/DashboardLayout.h"
#include "app/DayHistory.h"
#include "app/DiagnosticsChecks.h"
#include "app/InstalledRecord.h"
#include "app/LinkStats.h"
#include "app/RouteRanking.h"
#include "app/SevereLossWatch.h"
#include "app/TaskHandle.h"
#include "app/VektamorStoreTypes.h"
#include "config/Language.h"
#include "config/core/TunnelConfiguration.h"
#include "panel/PanelRecords.h"
#include "panel/VektamorAPI.h"
#include "tunnel/HttpsFront.h"
#include "tunnel/TunnelStatus.h"
#include "tunnel/TunnelsManager.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <stop_token>
#include <system_error>
#include <vector>

class PanelClient;
class StoreLoginItem;
class StoreNotifier;
class VektamorNetwork;

namespace platform {
class Clock;
class Probes;
} // namespace platform

// What the store works through. Not owned; each must outlive the store.
struct VektamorStoreServices {
    PanelClient* panel = nullptr;        // required
    platform::Clock* clock = nullptr;    // the system clock when absent
    platform::Probes* probes = nullptr;  // required for probing and bypass lookups
    VektamorNetwork* network = nullptr;  // the shared watcher when absent
    StoreLoginItem* loginItem = nullptr; // no login item when absent
    StoreNotifier* notifier = nullptr;   // no notifications when absent
};

// The application's state and controller: every screen reads it and acts through it. Each
// published field has a getter, a setter that runs the field's hook and emits its own signal, and
// any change also emits one changed() on the next turn of the event loop. Main thread only.
class VektamorStore : public QObject {
    Q_OBJECT
public:
    explicit VektamorStore(VektamorStoreServices services, QObject* parent = nullptr);
    ~VektamorStore() override;

    // Published fields.
    TunnelsManager* tunnelsManager() const { return m_tunnelsManager.data(); }
    TunnelStatus status() const { return m_status; }
    const std::optional<QString>& phaseText() const { return m_phaseText; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool busy() const { return m_busy; }
    bool isSignedIn() const { return m_isSignedIn; }
    const QString& username() const { return m_username; }
    const std::optional<VektamorAccountPlan>& account() const { return m_account; }
    const std::optional<VektamorAccountStatus>& accountStatus() const { return m_accountStatus; }
    const std::optional<QString>& accountLabel() const { return m_accountLabel; }
    bool isAdmin() const { return m_isAdmin; }
    const std::optional<QString>& panelVersion() const { return m_panelVersion; }
    bool accountSyncing() const { return m_accountSyncing; }
    const std::optional<QDateTime>& lastSyncAt() const { return m_lastSyncAt; }
    bool rememberMe() const { return m_rememberMe; }
    const std::optional<VektamorNode>& currentNode() const { return m_currentNode; }
    const QList<VektamorNode>& nodes() const { return m_nodes; }
    bool routeReady() const { return m_routeReady; }
    bool routeProbing() const { return m_routeProbing; }
    const RouteLatencies& routeLatencies() const { return m_routeLatencies; }
    const std::optional<QString>& selectedNodeId() const { return m_selectedNodeId; }
    const QString& connectionMode() const { return m_connectionMode; }
    bool connectionModeLocked() const { return m_connectionModeLocked; }
    const QStringList& connectionModeSelectable() const { return m_connectionModeSelectable; }
    const std::optional<QString>& connectionModeMessage() const { return m_connectionModeMessage; }
    bool connectionModeBusy() const { return m_connectionModeBusy; }
    const std::optional<QDateTime>& connectedSince() const { return m_connectedSince; }
    const std::vector<VektamorMonitorSample>& samples() const { return m_samples; }
    quint64 rxBytes() const { return m_rxBytes; }
    quint64 txBytes() const { return m_txBytes; }
    qint64 reconnects() const { return m_reconnects; }
    double rxRate() const { return m_rxRate; }
    double txRate() const { return m_txRate; }
    qint64 checksTotal() const { return m_checksTotal; }
    qint64 checksAnswered() const { return m_checksAnswered; }
    bool linkSilent() const { return m_linkSilent; }
    const VektamorDayHistory& dayHistory() const { return m_dayHistory; }
    int connectStage() const { return m_connectStage; }
    const std::optional<QDateTime>& connectStartedAt() const { return m_connectStartedAt; }
    int failedServers() const { return m_failedServers; }
    const VektamorLayoutMap& layoutOrder() const { return m_layoutOrder; }
    const VektamorLayoutMap& layoutHidden() const { return m_layoutHidden; }
    const QList<VektamorDeviceSession>& devices() const { return m_devices; }
    const std::optional<QString>& devicesError() const { return m_devicesError; }
    bool devicesLoading() const { return m_devicesLoading; }
    const QList<VektamorInboxItem>& inbox() const { return m_inbox; }
    qint64 unread() const { return m_unread; }
    bool inboxLoading() const { return m_inboxLoading; }
    bool pelorinRouting() const { return m_pelorinRouting; }
    const std::optional<VektamorServerInfo>& serverInfo() const { return m_serverInfo; }
    const QStringList& bypassHosts() const { return m_bypassHosts; }
    bool killSwitch() const { return m_killSwitch; }
    bool httpsTransport() const { return m_httpsTransport; }
    bool disconnectAlert() const { return m_disconnectAlert; }
    bool openAtLogin() const { return m_openAtLogin; }
    const std::optional<VektamorOrderlessAccess>& orderless() const { return m_orderless; }
    bool orderlessBusy() const { return m_orderlessBusy; }
    const std::optional<QString>& orderlessError() const { return m_orderlessError; }
    const QString& orderlessCountry() const { return m_orderlessCountry; }
    const QList<VektamorReleaseEntry>& releases() const { return m_releases; }
    const std::optional<VektamorSheet>& sheet() const { return m_sheet; }
    VektamorLanguage language() const { return m_language; }
    bool walking() const { return m_walking; }
    bool sessionVerified() const { return m_sessionVerified; }

    // What the screens write. Each runs the field's hook as the store's own change does: the
    // settings save themselves and reapply (the kill switch and HTTPS transport resync a signed-in
    // account, the alert asks for permission, open at login registers the login item).
    void dismissError();
    void chooseRememberMe(bool on);
    void dismissSheet();
    void chooseKillSwitch(bool on);
    void chooseHttpsTransport(bool on);
    void chooseDisconnectAlert(bool on);
    void chooseOpenAtLogin(bool on);
    void choosePelorinRouting(bool on);
    void chooseLanguage(VektamorLanguage language);
    void chooseOrderlessCountry(QString code);
    // Empties the bypass list at once, without asking, and reapplies it as an edit does.
    void clearBypassList();

    // Fields the screens do not observe.
    const std::optional<QString>& sessionToken() const { return m_sessionToken; }
    bool silentSignInTried() const { return m_silentSignInTried; }
    bool userStopping() const { return m_userStopping; }
    bool activationFailed() const { return m_activationFailed; }
    bool httpsLastResort() const { return m_httpsLastResort; }
    const std::optional<QString>& tunnelGateway() const { return m_tunnelGateway; }
    bool hasInstalledProfile() const { return installedProfile().has_value(); }
    const std::optional<VektamorConnectedRoute>& connectedRoute() const { return m_connectedRoute; }
    // What the tunnel's record holds, read from it; nothing without a tunnel "Vektamor".
    std::optional<InstalledRecord> installedRecord() const;
    // The record's profile as the panel sent it: nothing signed out, or for a record written by
    // another program or an older version.
    std::optional<QString> installedProfile() const;
    // The server the record's profile was issued for: the listed server of the record's note, else
    // the note's own copy, else the listed server whose address and port are the record's endpoint.
    std::optional<VektamorNode> recordServer() const;
    // Whether work that writes the tunnel's record is under way or asked for (a walk, a resync, a
    // bypass re-apply, a write waiting for its turn, a reconcile).
    bool recordWorkPending() const;
    // A write of the tunnel's record is under way, or the tunnel restarts to take one: a quit now
    // would leave the running tunnel behind its record.
    bool recordChangeUnderWay() const;
    const TaskPointer& syncTask() const { return m_syncTask; }
    const TaskPointer& walkTask() const { return m_walkTask; }
    const TaskPointer& monitorTask() const { return m_monitorTask; }
    VektamorSevereLossWatch& lossWatch() { return m_lossWatch; }

    // Derived.
    bool isMaintenance() const;
    bool orderlessEntitled() const;
    bool isStopping() const;
    bool isConnecting() const;
    bool isConnected() const;
    bool isAccountBlocked() const;

    // Screens: whether the dashboard shows its connected variant, and the one way to open a sheet.
    bool dashboardConnected() const;
    void presentSheet(VektamorSheet sheet);
    // The store clock's time, so that what the screens show agrees with what the store records.
    QDateTime screenNow() const;
    // The probes the store works through, for the screens that probe too (diagnostics); null when
    // the store was given none.
    platform::Probes* probes() const { return m_services.probes; }

    // Session.
    void attach(TunnelsManager* manager);
    QCoro::Task<void> restoreSession();
    QCoro::Task<bool> silentSignIn();
    QCoro::Task<void> signIn(QString username, QString password);
    void applyConfig(const VektamorConfigResponse& reply);
    QCoro::Task<void> syncAccount(bool interactive);
    void startSyncLoop();
    QCoro::Task<void> refreshAccountExtras();
    QCoro::Task<void> signOut();
    QCoro::Task<void> handleSessionRevoked(QString message, bool skipSilentRetry);
    void activationErrorReceived(const QString& text);
    // Forgets the account's secrets and remembered name when the user signed in without
    // "Remember me". The application calls it on a clean quit; construction calls it first.
    static void forgetAccountIfAsked();
    // The run-wide notification permission request, for tests.
    static void resetNotificationAuthorizationForTesting();

    // Tunnel.
    void observeTunnel();
    void handleStatus(TunnelStatus status);
    void startMonitor();
    void stopMonitor();
    QCoro::Task<void> toggleConnection();
    // The user is about to connect (the ring is pressed): open the panel connection now, so the
    // profile request need not wait for a handshake. Only while signed in and disconnected.
    void preparePanelConnection();
    // Nothing on success, else the error to show.
    QCoro::Task<std::optional<VektamorAPIError>> install(QString profileText, bool live);
    struct InstallOutcome {
        std::optional<VektamorAPIError> failure; // nothing on success
        std::error_code recordNotWritten;        // why the tunnel's record could not be written here
        bool superseded = false;                 // the record changed before its turn: nothing written
    };
    // What an install's text is.
    enum class InstallText {
        profile,       // a profile from the panel
        recordProfile, // the record's own profile, written again with the settings in force
        recordConf,    // the record's own conf text (its profile unknown): the notes say nothing of
                       // the profile or the bypass list
    };
    // install(), telling also whether the failure was the write of the tunnel's record, so that a
    // change waiting for it can be taken back. A running tunnel that took the change live is given
    // back what its record holds. A text of the record that the record no longer holds when the
    // write's turn comes (another install moved it meanwhile) is not written.
    QCoro::Task<InstallOutcome> installReporting(QString profileText, bool live,
                                                 InstallText kind = InstallText::profile);
    void saveWssFront(const std::optional<VektamorWssFront>& front);
    void saveDayHistory();

    // Server choice and the connection controller.
    QList<VektamorNode> connectCandidates(const QSet<QString>& excluding) const;
    std::optional<VektamorNode> preferredNode() const;
    QCoro::Task<void> selectNode(std::optional<QString> nodeId);
    // Starts a connect walk as the walk task, replacing (and stopping) any walk before it.
    TaskPointer startWalk(QSet<QString> excluding, bool reconnecting);
    // Penalises the current route and reconnects, away from its server when `excludeCurrent`.
    void switchRoute(bool excludeCurrent);
    // A walk runs or has been asked for and not yet begun.
    bool walkPending() const;
    int monitorMisses() const { return m_monitorMisses; }

    // Link figures from the samples.
    int recentLossPercent() const;
    std::optional<double> lastLatencyMs() const;
    QString linkQuality() const;

    // Bypass list. Nothing when the entry was added, else the text to show.
    std::optional<QString> addBypassEntry(const QString& text);
    void removeBypassEntry(const QString& entry);
    // Re-applies the list to the running tunnel 0.4 s after the last edit. When the tunnel's
    // record cannot be written, the list goes back to the one the tunnel has.
    void scheduleBypassApply();
    const TaskPointer& bypassTask() const { return m_bypassTask; }

    // Dashboard layout.
    QStringList blockOrder(const QString& screen, const QStringList& defaultIds) const;
    bool isBlockHidden(const QString& id, const QString& screen) const;
    void moveBlock(QStringList order, const QString& screen);
    void toggleBlockHidden(const QString& id, const QString& screen);
    void resetLayout(const QString& screen);

    // Account actions.
    QCoro::Task<void> loadNodes(VektamorCredentials credentials);
    QCoro::Task<void> refreshNodes();
    QCoro::Task<void> loadInbox(bool markAll, QStringList eventIds);
    QCoro::Task<void> reportTunnelUp();
    QCoro::Task<void> setConnectionMode(QString mode);
    QCoro::Task<void> loadDevices();
    QCoro::Task<void> revokeDevice(VektamorDeviceSession session);
    QCoro::Task<void> setOrderless(bool enabled, std::optional<QString> country);
    QCoro::Task<void> loadReleases();
    // Nothing when the report was sent, else the text to show.
    QCoro::Task<std::optional<QString>> sendDiagnostics(QStringList results);
    // What the screens start. Each returns at once with the handle of the store task doing the
    // work, for a screen that follows up when it ends. Its waits end when the handle is cancelled
    // or the session ends, whichever comes first; a stopped request clears its busy or loading
    // flag and shows no error. The sign-out runs as a task of its own, which the session it ends
    // does not cancel.
    TaskPointer requestSignIn(QString username, QString password);
    TaskPointer requestSync();
    TaskPointer requestSignOut();
    TaskPointer requestToggleConnection();
    TaskPointer requestSelectNode(std::optional<QString> nodeId);
    TaskPointer requestNodes();
    TaskPointer requestConnectionMode(QString mode);
    TaskPointer requestOrderless(bool enabled, std::optional<QString> country);
    TaskPointer requestInbox(bool markAll, QStringList eventIds);
    TaskPointer requestDevices();
    TaskPointer requestRevokeDevice(VektamorDeviceSession session);
    TaskPointer requestReleases();
    // `done` gets what sendDiagnostics returns, unless the store went first.
    TaskPointer requestDiagnosticsReport(QStringList results,
                                         std::function<void(std::optional<QString>)> done);
    // Probes the internet, the panel's host and then every server with a public address (the list
    // as it stands when the server checks begin), one after another. `onCheck` gets each row by its
    // index as it starts measuring and as it ends, the internet's row only at its end. Once the task
    // is cancelled (or the store goes) the probe under way is abandoned and `onCheck` runs no more.
    TaskPointer requestDiagnosticsRun(platform::Probes& probes, QString panelHost,
                                      std::function<void(std::size_t index, DiagnosticsCheck check)> onCheck);

    void applyServerInfo(const std::optional<VektamorServerInfo>& info);
    void applyConnectionMode(const VektamorConnectionModeResponse& reply);
    void applyOrderlessAccess(const VektamorOrderlessAccess& access);

signals:
    void tunnelsManagerChanged();
    void statusChanged();
    void phaseTextChanged();
    void errorMessageChanged();
    void busyChanged();
    void isSignedInChanged();
    void usernameChanged();
    void accountChanged();
    void accountStatusChanged();
    void accountLabelChanged();
    void isAdminChanged();
    void panelVersionChanged();
    void accountSyncingChanged();
    void lastSyncAtChanged();
    void rememberMeChanged();
    void currentNodeChanged();
    void nodesChanged();
    void routeReadyChanged();
    void routeProbingChanged();
    void routeLatenciesChanged();
    void selectedNodeIdChanged();
    void connectionModeChanged();
    void connectionModeLockedChanged();
    void connectionModeSelectableChanged();
    void connectionModeMessageChanged();
    void connectionModeBusyChanged();
    void connectedSinceChanged();
    void samplesChanged();
    void rxBytesChanged();
    void txBytesChanged();
    void reconnectsChanged();
    void rxRateChanged();
    void txRateChanged();
    void checksTotalChanged();
    void checksAnsweredChanged();
    void linkSilentChanged();
    void dayHistoryChanged();
    void connectStageChanged();
    void connectStartedAtChanged();
    void failedServersChanged();
    void layoutOrderChanged();
    void layoutHiddenChanged();
    void devicesChanged();
    void devicesErrorChanged();
    void devicesLoadingChanged();
    void inboxChanged();
    void unreadChanged();
    void inboxLoadingChanged();
    void pelorinRoutingChanged();
    void serverInfoChanged();
    void bypassHostsChanged();
    void killSwitchChanged();
    void httpsTransportChanged();
    void disconnectAlertChanged();
    void openAtLoginChanged();
    void orderlessChanged();
    void orderlessBusyChanged();
    void orderlessErrorChanged();
    void orderlessCountryChanged();
    void releasesChanged();
    void sheetChanged();
    void languageChanged();
    void walkingChanged();
    void sessionVerifiedChanged();
    // Once per event-loop turn in which anything changed.
    void changed();

protected:
    // The connect walk: up to three servers in turn until one carries traffic. `walk` is its
    // generation; a walk replaced by a newer one stops writing to the store.
    QCoro::Task<void> connectWalk(QSet<QString> excluding, bool reconnecting, std::stop_token stop,
                                  quint64 walk);
    // Ends a walk: walking and busy off, and the tunnel's status handled again.
    void finishWalk();
    // The monitor task's body: one check of the link every 5 s.
    QCoro::Task<void> monitorLoop(std::stop_token stop);
    // Posts the dropped-connection notification.
    void notifyDisconnected();

    // The user name under "VektamorAccountUsername" with its keychain password and the session
    // token; nothing without both.
    std::optional<VektamorCredentials> storedCredentials() const;
    // A store task: started on the next turn, cancelled with the session.
    TaskPointer startTask(TaskBody body);
    // The session a reply belongs to; replies of an ended session are dropped.
    quint64 sessionGeneration() const { return m_sessionGeneration; }
    bool isCurrentSession(quint64 generation) const { return generation == m_sessionGeneration; }
    // Stops every task of the session and starts a new generation.
    void endSessionTasks();
    std::stop_token sessionStop() const { return m_sessionStop.get_token(); }
    TunnelContainer* productTunnel() const;
    // Ends the observation of the tunnel's status, also for the jobs it has queued and not run.
    void endStatusObservation();
    // Moves an observation in force to the tunnel now listed as "Vektamor" when that is another
    // one (the old one left the list: its record was changed or removed outside), once the
    // manager's list has settled.
    void followProductTunnel();
    void followListedTunnel();
    // Runs `job` on the next turn of the event loop, once however often it is asked before then;
    // `queued` says that it is asked.
    void postOnce(bool VektamorStore::*queued, void (VektamorStore::*job)());
    platform::Clock& clock() const;
    VektamorNetwork& network() const;
    void noteChanged();

    template <typename T> void assign(T& field, T value, void (VektamorStore::*signal)()) {
        if constexpr (std::equality_comparable<T>) {
            if (field == value)
                return;
        }
        field = std::move(value);
        emit(this->*signal)();
        noteChanged();
    }

    VektamorStoreServices m_services;

    QPointer<TunnelsManager> m_tunnelsManager;
    TunnelStatus m_status = TunnelStatus::inactive;
    std::optional<QString> m_phaseText{};
    std::optional<QString> m_errorMessage{};
    bool m_busy = false;
    bool m_isSignedIn = false;
    QString m_username{};
    std::optional<VektamorAccountPlan> m_account{};
    std::optional<VektamorAccountStatus> m_accountStatus{};
    std::optional<QString> m_accountLabel{};
    bool m_isAdmin = false;
    std::optional<QString> m_panelVersion{};
    bool m_accountSyncing = false;
    std::optional<QDateTime> m_lastSyncAt{};
    bool m_rememberMe = true;
    std::optional<VektamorNode> m_currentNode{};
    QList<VektamorNode> m_nodes{};
    bool m_routeReady = false;
    bool m_routeProbing = false;
    RouteLatencies m_routeLatencies{};
    std::optional<QString> m_selectedNodeId{};
    QString m_connectionMode = QStringLiteral("normal");
    bool m_connectionModeLocked = false;
    QStringList m_connectionModeSelectable{};
    std::optional<QString> m_connectionModeMessage{};
    bool m_connectionModeBusy = false;
    std::optional<QDateTime> m_connectedSince{};
    std::vector<VektamorMonitorSample> m_samples{};
    quint64 m_rxBytes = 0;
    quint64 m_txBytes = 0;
    qint64 m_reconnects = 0;
    double m_rxRate = 0;
    double m_txRate = 0;
    qint64 m_checksTotal = 0;
    qint64 m_checksAnswered = 0;
    bool m_linkSilent = false;
    VektamorDayHistory m_dayHistory{};
    int m_connectStage = 1;
    std::optional<QDateTime> m_connectStartedAt{};
    int m_failedServers = 0;
    VektamorLayoutMap m_layoutOrder{};
    VektamorLayoutMap m_layoutHidden{};
    QList<VektamorDeviceSession> m_devices{};
    std::optional<QString> m_devicesError{};
    bool m_devicesLoading = false;
    QList<VektamorInboxItem> m_inbox{};
    qint64 m_unread = 0;
    bool m_inboxLoading = false;
    bool m_pelorinRouting = true;
    std::optional<VektamorServerInfo> m_serverInfo{};
    QStringList m_bypassHosts{};
    bool m_killSwitch = false;
    bool m_httpsTransport = false;
    bool m_disconnectAlert = true;
    bool m_openAtLogin = false;
    std::optional<VektamorOrderlessAccess> m_orderless{};
    bool m_orderlessBusy = false;
    std::optional<QString> m_orderlessError{};
    QString m_orderlessCountry{};
    QList<VektamorReleaseEntry> m_releases{};
    std::optional<VektamorSheet> m_sheet{};
    VektamorLanguage m_language = VektamorLanguage::en;
    bool m_walking = false;
    bool m_sessionVerified = false;

    std::unique_ptr<NotificationToken> m_statusObservation;
    // The tunnel the observation in force watches (none when "Vektamor" was not listed).
    bool m_observingTunnel = false;
    QPointer<TunnelContainer> m_observedTunnel;
    bool m_observedSomeTunnel = false;
    bool m_followQueued = false;
    std::unique_ptr<NotificationToken> m_tunnelsObservation;
    // Counts the observations that ended: a queued job of an earlier one finds a higher count.
    quint64 m_endedStatusObservations = 0;
    std::shared_ptr<VektamorActivationRelay> m_relay;
    TaskPointer m_monitorTask;
    TaskPointer m_syncTask;
    std::optional<QString> m_sessionToken;
    bool m_silentSignInTried = false;
    TaskPointer m_walkTask;
    bool m_activationFailed = false;
    bool m_httpsLastResort = false;
    std::optional<VektamorConnectedRoute> m_connectedRoute;
    int m_monitorMisses = 0;
    QDateTime m_lastRecoveryAt; // invalid: the distant past
    bool m_userStopping = false;
    std::optional<quint64> m_monitorRxBytes;
    VektamorSevereLossWatch m_lossWatch;
    std::optional<QString> m_lossWatchRoute;
    std::optional<double> m_lossWatchRouteSince;
    int m_lossSwitchesThisSession = 0;
    std::optional<double> m_lastLossSwitchAt;
    std::optional<QString> m_tunnelGateway;
    TaskPointer m_bypassTask;

    // Connection controller.
    QCoro::Task<void> stopTunnel(std::stop_token stop);
    // Milliseconds of the connectivity probe once traffic flows; nothing after 15 s, on a refused
    // activation or on a stop.
    QCoro::Task<std::optional<int>> waitForHandshake(std::stop_token stop);
    QCoro::Task<bool> tryHttps(QString profileText, std::stop_token stop);
    QCoro::Task<std::optional<HandshakeTime>> lastHandshake(std::stop_token stop);
    // The running tunnel's configuration with its counters; the stored one when it cannot answer,
    // none on `stop`.
    QCoro::Task<TunnelsManager::ConfigurationPointer> runtimeConfiguration(std::stop_token stop);
    // Hands the configuration to the running tunnel; true when it applied it without a restart,
    // false on `stop`.
    QCoro::Task<bool> sendLiveUpdate(TunnelConfiguration configuration, QPointer<TunnelContainer> tunnel,
                                     std::stop_token stop);
    QCoro::Task<std::optional<CounterTotals>> runtimeCounters(std::stop_token stop);
    void recordSample(std::optional<double> latencyMs);
    // Totals and rates from one counters reading; the bytes received since the previous one.
    std::optional<quint64> applyCounters(const std::optional<CounterTotals>& counters);
    void recoverRoute(bool answered, std::optional<quint64> received);
    void checkSevereLoss(std::optional<platform::BurstResult> burst);
    quint64 m_walkGeneration = 0;
    // When the monitor last read the byte counters: rates divide by the time really passed.
    std::optional<std::chrono::steady_clock::time_point> m_lastCounterReadingAt;

    // The actions under a given stop token: a store task passes its own, so that stopping the
    // task abandons their requests.
    // Why the interactive sync's install could not write the tunnel's record; no error otherwise.
    // `serverInUse`: ask for the profile of the server the installed tunnel runs on.
    QCoro::Task<std::error_code> syncAccountIn(bool interactive, std::stop_token stop,
                                               bool serverInUse = false);
    QCoro::Task<bool> silentSignInIn(std::stop_token stop);
    QCoro::Task<void> refreshAccountExtrasIn(std::stop_token stop);
    QCoro::Task<void> handleSessionRevokedIn(QString message, bool skipSilentRetry, std::stop_token stop);
    QCoro::Task<void> loadNodesIn(VektamorCredentials credentials, std::stop_token stop);
    QCoro::Task<void> loadInboxIn(bool markAll, QStringList eventIds, std::stop_token stop);
    QCoro::Task<void> reportTunnelUpIn(std::stop_token stop);
    QCoro::Task<void> loadDevicesIn(std::stop_token stop);
    QCoro::Task<void> signInIn(QString username, QString password, std::stop_token stop);
    // Stopping it while a walk it started runs stops that walk.
    QCoro::Task<void> toggleConnectionIn(std::stop_token stop);
    QCoro::Task<void> selectNodeIn(std::optional<QString> nodeId, std::stop_token stop);
    QCoro::Task<void> refreshNodesIn(std::stop_token stop);
    QCoro::Task<void> setConnectionModeIn(QString mode, std::stop_token stop);
    QCoro::Task<void> revokeDeviceIn(VektamorDeviceSession session, std::stop_token stop);
    QCoro::Task<void> setOrderlessIn(bool enabled, std::optional<QString> country, std::stop_token stop);
    QCoro::Task<void> loadReleasesIn(std::stop_token stop);
    QCoro::Task<std::optional<QString>> sendDiagnosticsIn(QStringList results, std::stop_token stop);

private:
    // The field setters: the store's own, and the tests' through their door (StoreTestDoor). The
    // hooks of the settings run on every set as documented with them.
    friend class StoreTestDoor;
    void setTunnelsManager(TunnelsManager* value);
    void setStatus(TunnelStatus value);
    void setPhaseText(std::optional<QString> value);
    void setErrorMessage(std::optional<QString> value);
    void setBusy(bool value);
    void setIsSignedIn(bool value);
    void setUsername(QString value);
    void setAccount(std::optional<VektamorAccountPlan> value);
    void setAccountStatus(std::optional<VektamorAccountStatus> value);
    void setAccountLabel(std::optional<QString> value);
    void setIsAdmin(bool value);
    void setPanelVersion(std::optional<QString> value);
    void setAccountSyncing(bool value);
    void setLastSyncAt(std::optional<QDateTime> value);
    void setRememberMe(bool value);
    void setCurrentNode(std::optional<VektamorNode> value);
    void setNodes(QList<VektamorNode> value);
    void setRouteReady(bool value);
    void setRouteProbing(bool value);
    void setRouteLatencies(RouteLatencies value);
    void setSelectedNodeId(std::optional<QString> value);
    void setConnectionModeValue(QString value);
    void setConnectionModeLocked(bool value);
    void setConnectionModeSelectable(QStringList value);
    void setConnectionModeMessage(std::optional<QString> value);
    void setConnectionModeBusy(bool value);
    void setConnectedSince(std::optional<QDateTime> value);
    void setSamples(std::vector<VektamorMonitorSample> value);
    void setRxBytes(quint64 value);
    void setTxBytes(quint64 value);
    void setReconnects(qint64 value);
    void setRxRate(double value);
    void setTxRate(double value);
    void setChecksTotal(qint64 value);
    void setChecksAnswered(qint64 value);
    void setLinkSilent(bool value);
    void setDayHistory(VektamorDayHistory value);
    void setConnectStage(int value);
    void setConnectStartedAt(std::optional<QDateTime> value);
    void setFailedServers(int value);
    void setLayoutOrder(VektamorLayoutMap value);
    void setLayoutHidden(VektamorLayoutMap value);
    void setDevices(QList<VektamorDeviceSession> value);
    void setDevicesError(std::optional<QString> value);
    void setDevicesLoading(bool value);
    void setInbox(QList<VektamorInboxItem> value);
    void setUnread(qint64 value);
    void setInboxLoading(bool value);
    void setPelorinRouting(bool value);
    void setServerInfo(std::optional<VektamorServerInfo> value);
    void setBypassHosts(QStringList value);
    void setKillSwitch(bool value);
    void setHttpsTransport(bool value);
    void setDisconnectAlert(bool value);
    void setOpenAtLogin(bool value);
    void setOrderlessValue(std::optional<VektamorOrderlessAccess> value);
    void setOrderlessBusy(bool value);
    void setOrderlessError(std::optional<QString> value);
    void setOrderlessCountry(QString value);
    void setReleases(QList<VektamorReleaseEntry> value);
    void setSheet(std::optional<VektamorSheet> value);
    void setLanguage(VektamorLanguage value);
    void setWalking(bool value);
    void setSessionVerified(bool value);

    void readSettings();
    // Saves the setting a control just changed. False when it could not be saved: the error text
    // then says why, and the caller puts its field back without running the hook again.
    bool saveChosenSetting(const char* name, const QVariant& value);
    // Assigns a field a control changed and saves it under `name` as `stored`; when the save fails
    // the field goes back to what it held (its signal again) and the result is false.
    template <typename T>
    bool assignSaved(T& field, T value, void (VektamorStore::*signal)(), const char* name,
                     const QVariant& stored) {
        T old = field;
        assign(field, std::move(value), signal);
        if (saveChosenSetting(name, stored))
            return true;
        assign(field, std::move(old), signal);
        return false;
    }
    // Puts a saved field back to what the tunnel has, in the settings too (`stored` is `old` as
    // saved), when the tunnel's record could not take the change.
    template <typename T>
    void takeBackSaved(T& field, T old, void (VektamorStore::*signal)(), const char* name,
                       const QVariant& stored) {
        assign(field, std::move(old), signal);
        restoreChosenSetting(name, stored);
    }
    void restoreChosenSetting(const char* name, const QVariant& stored);
    // The bypass list's setter; false when the list could not be saved and stays as it was.
    bool changeBypassHosts(QStringList value);
    // An edit of the bypass list: saved, then re-applied. False when it could not be saved.
    bool editBypassList(QStringList hosts);
    void setLoginItem(bool enabled);
    void requestNotificationAuthorization();
    void clearAccountState();
    // Reinstalls a fresh profile for a saved change of the kill switch or HTTPS transport, for
    // the server in use. When the tunnel's record cannot be written, the install has taken the
    // change back: this says why.
    void startSettingsResync();
    class ResyncRunning;
    // `takeServer` false leaves `currentNode` alone: a walk that runs owns the server.
    void applyConfig(const VektamorConfigResponse& reply, bool takeServer);
    // How many times the user changed each setting the tunnel's record carries: a refused write
    // takes back only a setting nobody touched since it began.
    struct SettingChanges {
        quint64 killSwitch = 0;
        quint64 httpsTransport = 0;
        quint64 bypassHosts = 0;
    };
    // After a refused write of the record: each setting the user has not changed since that write
    // began goes back to what the record holds. Nothing without a record.
    void takeBackRefusedSettings(const SettingChanges& tried);

    // The record as the store finds it (at start, or changed outside): its profile, gateway, last
    // resort and server are taken as what is in force, and anything the user chose that it lacks
    // is written to it.
    void adoptRecord();
    // The server shown is the record's, once known (a walk shows its own while it runs).
    void showRecordServer();
    // The HTTPS front the record should hold for the settings in force.
    std::optional<VektamorWssFront> wantedFront(const InstalledRecord& record) const;
    // Whether the record lacks something the user chose: the kill switch, the HTTPS transport and
    // its front, the bypass list, the end of a last resort.
    bool recordBehind(const InstalledRecord& record) const;
    // Brings the record to what the user chose, on the next turn, unless other work that writes it
    // is under way (its end asks again).
    void reconcileSoon();
    void reconcileRecord();
    // A stop the tunnel has not followed within the stop poll's bound is over.
    void watchUserStop();
    // The server a resync asks the panel for: while a tunnel is installed, the one it runs on, so
    // that a change of setting never moves it; otherwise the chosen one (nothing: automatic).
    std::optional<QString> serverForResync() const;
    // Whether a profile reply that installs nothing may name the server shown: while a tunnel is
    // installed, `currentNode` names the server of its profile.
    bool replyNamesInstalledServer(const VektamorConfigResponse& reply) const;

    std::set<TaskPointer> m_tasks;
    std::stop_source m_sessionStop;
    quint64 m_sessionGeneration = 0;
    ReplyOrder m_configOrder;
    ReplyOrder m_inboxOrder;
    ReplyOrder m_devicesOrder;
    int m_devicesRunning = 0; // devices requests sent and not yet answered or stopped
    ReplyOrder m_modeOrder;
    ReplyOrder m_orderlessOrder;
    TaskPointer m_nodesTask; // the one node refresh in flight
    SettingChanges m_settingChanges;
    int m_resyncsRunning = 0; // settings resyncs started and not yet ended
    bool m_signingOut = false;
    bool m_reconcileQueued = false;
    bool m_reconcileDeferred = false; // a reconcile gave way to other work that writes the record
    TaskPointer m_reconcileTask;
    TaskPointer m_stopWatch;
    // One write of the record at a time: each takes the settings in force when it starts, and a
    // refused one has taken them back before the next starts.
    bool m_recordWriting = false;
    std::vector<std::function<void(bool)>> m_recordWaiters;
    // Resumes once a write of the record has ended; the caller looks again, since another may
    // have begun meanwhile.
    QCoro::Task<bool> nextRecordWriteTurn();
    void endRecordWrite();
    // Holds the turn while a write of the record runs. A named object rather than a scope guard
    // around a lambda: GCC 12 may destroy a lambda's captures twice in a coroutine.
    class RecordWriteTurn {
    public:
        explicit RecordWriteTurn(VektamorStore* store);
        ~RecordWriteTurn();
        RecordWriteTurn(const RecordWriteTurn&) = delete;
        RecordWriteTurn& operator=(const RecordWriteTurn&) = delete;

    private:
        QPointer<VektamorStore> m_store;
    };
    bool m_changePending = false;
};
