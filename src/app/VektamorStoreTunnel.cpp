// The store's tunnel: observing it, the reaction to its status, the toggle and the install of a
// profile.
#include "app/BypassList.h"
#include "app/LinkStats.h"
#include "app/PanelClient.h"
#include "app/StoreDefaults.h"
#include "app/StorePorts.h"
#include "app/TunnelAwait.h"
#include "app/VektamorNetwork.h"
#include "app/VektamorStore.h"

#include "config/Translate.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "tunnel/ProviderConfiguration.h"

#include <QTimer>

using namespace std::chrono_literals;

void VektamorStore::endStatusObservation() {
    m_statusObservation.reset();
    ++m_endedStatusObservations;
    m_observingTunnel = false;
    m_observedTunnel.clear();
    m_observedSomeTunnel = false;
}

void VektamorStore::followProductTunnel() {
    postOnce(&VektamorStore::m_followQueued, &VektamorStore::followListedTunnel);
}

void VektamorStore::followListedTunnel() {
    if (!m_observingTunnel)
        return;
    const TunnelContainer* listed = productTunnel();
    const bool observedGone = m_observedSomeTunnel && !m_observedTunnel;
    if (listed == m_observedTunnel.data() && !observedGone)
        return;
    observeTunnel();
    // Its record was written outside: what it holds is what is in force now.
    adoptRecord();
}

void VektamorStore::observeTunnel() {
    endStatusObservation();
    TunnelContainer* tunnel = productTunnel();
    m_observingTunnel = true;
    m_observedTunnel = tunnel;
    m_observedSomeTunnel = tunnel != nullptr;
    if (!tunnel) {
        handleStatus(TunnelStatus::inactive);
        return;
    }
    handleStatus(tunnel->status());
    // The change only queues a job, which reads the status anew when it runs. A job that runs after
    // its observation ended does nothing: a sign-out has set the status itself by then, and a
    // removed tunnel no longer hears the system (an extension's report that came while the removal
    // was under way would otherwise leave a signed-out store showing the tunnel active).
    QPointer<VektamorStore> self(this);
    QPointer<TunnelContainer> observed(tunnel);
    const quint64 observation = m_endedStatusObservations;
    m_statusObservation = std::make_unique<NotificationToken>(
        QObject::connect(tunnel, &TunnelContainer::statusChanged, this, [self, observed, observation] {
            taskdetail::postToMain([self, observed, observation] {
                if (self && observed && self->m_endedStatusObservations == observation)
                    self->handleStatus(observed->status());
            });
        }));
}

void VektamorStore::handleStatus(TunnelStatus status) {
    const TunnelStatus old = m_status;
    setStatus(status);
    switch (status) {
    case TunnelStatus::inactive: {
        if (m_walking)
            return;
        const bool wasUp = old == TunnelStatus::active || old == TunnelStatus::reasserting;
        if (wasUp && !m_userStopping && m_disconnectAlert && m_isSignedIn)
            notifyDisconnected();
        m_userStopping = false;
        setRxRate(0);
        setTxRate(0);
        setConnectedSince(std::nullopt);
        setSessionVerified(false);
        m_lossWatch.clear();
        m_lossWatchRoute.reset();
        m_lossWatchRouteSince.reset();
        m_lossSwitchesThisSession = 0;
        stopMonitor();
        setSamples({});
        setChecksTotal(0);
        setChecksAnswered(0);
        setLinkSilent(false);
        m_httpsLastResort = false;
        setRxBytes(0);
        setTxBytes(0);
        setPhaseText(std::nullopt);
        m_connectedRoute.reset();
        // A last resort's front is no longer in force: the record follows.
        reconcileSoon();
        break;
    }
    case TunnelStatus::activating:
        if (!m_phaseText)
            setPhaseText(translate(QStringLiteral("Starting tunnel…")));
        break;
    case TunnelStatus::active:
        // A report that the tunnel is still up while the user's disconnect is under way is no
        // new connection: the stop stays the user's, so its end posts no alert.
        if (old != TunnelStatus::active)
            m_userStopping = false;
        if (old != TunnelStatus::active && m_disconnectAlert)
            requestNotificationAuthorization();
        if (!m_connectedSince)
            setConnectedSince(QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(clock().now().time_since_epoch())
                    .count()));
        // The tunnel reports active before any handshake: while a walk runs, its own text stays
        // until the walk ends (it clears it on success and on its final failure).
        if (!m_walking) {
            setPhaseText(std::nullopt);
            setSessionVerified(true);
        }
        startMonitor();
        break;
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
        if (old == TunnelStatus::active)
            setReconnects(m_reconnects + 1);
        setPhaseText(translate(QStringLiteral("Reconnecting…")));
        break;
    case TunnelStatus::deactivating:
    case TunnelStatus::waiting:
        break;
    }
    noteChanged();
}

void VektamorStore::notifyDisconnected() {
    if (!m_services.notifier)
        return;
    const DisconnectNotice notice = disconnectNotice(storedetail::defaults());
    m_services.notifier->notify(QStringLiteral("vektamor.disconnected"), translate(notice.title),
                                translate(notice.body));
}

void VektamorStore::startMonitor() {
    if (m_monitorTask)
        return;
    m_monitorRxBytes.reset();
    QPointer<VektamorStore> self(this);
    m_monitorTask = startTask([self](std::stop_token stop) -> QCoro::Task<void> {
        if (self)
            co_await self->monitorLoop(stop);
    });
}

void VektamorStore::stopMonitor() {
    if (m_monitorTask) {
        saveDayHistory();
        m_monitorTask->cancel();
    }
    m_monitorTask.reset();
    m_monitorRxBytes.reset();
}

QCoro::Task<void> VektamorStore::toggleConnection() {
    co_await toggleConnectionIn(sessionStop());
}

QCoro::Task<void> VektamorStore::toggleConnectionIn(std::stop_token stop) {
    if (!m_tunnelsManager)
        co_return;
    const bool running = m_status == TunnelStatus::active || m_status == TunnelStatus::activating ||
                         m_status == TunnelStatus::restarting || m_status == TunnelStatus::reasserting;
    if (!m_walking && !running) {
        setErrorMessage(std::nullopt);
        const TaskPointer walk = startWalk({}, false);
        const bool ended = co_await join(walk, stop);
        if (!ended)
            walk->cancel();
        co_return;
    }
    if (m_walkTask) {
        m_walkTask->cancel();
        m_walkTask.reset();
    }
    setWalking(false);
    setBusy(false);
    m_userStopping = true;
    setPhaseText(std::nullopt);
    TunnelContainer* tunnel = productTunnel();
    if (!tunnel || tunnel->status() == TunnelStatus::inactive) {
        m_userStopping = false;
        noteChanged();
        co_return;
    }
    if (tunnel->status() != TunnelStatus::deactivating)
        m_tunnelsManager->startDeactivation(tunnel);
    watchUserStop();
    noteChanged();
}

void VektamorStore::preparePanelConnection() {
    if (!m_tunnelsManager || m_walking || !isSignedIn() || m_status != TunnelStatus::inactive)
        return;
    m_services.panel->preconnect();
}

void VektamorStore::finishWalk() {
    setWalking(false);
    setBusy(false);
    setConnectStartedAt(std::nullopt);
    TunnelContainer* tunnel = productTunnel();
    handleStatus(tunnel ? tunnel->status() : TunnelStatus::inactive);
    // Whatever the walk's installs left out (a setting changed while it ran, an install refused)
    // is written now, and the server shown is the record's.
    showRecordServer();
    reconcileSoon();
}

QCoro::Task<bool> VektamorStore::nextRecordWriteTurn() {
    return awaitCompletion<bool>(
        [this](std::function<void(bool)> resume) { m_recordWaiters.push_back(std::move(resume)); });
}

VektamorStore::RecordWriteTurn::RecordWriteTurn(VektamorStore* store) : m_store(store) {
    store->m_recordWriting = true;
}

VektamorStore::RecordWriteTurn::~RecordWriteTurn() {
    if (m_store)
        m_store->endRecordWrite();
}

void VektamorStore::endRecordWrite() {
    m_recordWriting = false;
    // A reconcile that gave way to this write looks again.
    if (m_reconcileDeferred)
        reconcileSoon();
    // The waiters look again from the event loop, not from inside the write that has just ended.
    QTimer::singleShot(0, this, [this] {
        for (const std::function<void(bool)>& resume : std::exchange(m_recordWaiters, {}))
            resume(true);
    });
}

namespace {

// Why the tunnel's record could not be written on this computer; no error for the failures that
// are not a failed write (a name taken, a tunnel gone).
std::error_code recordWriteError(const TunnelsManagerError& error) {
    using platform::vpn::VpnErrorCode;
    const bool saving = error.kind() == TunnelsManagerError::Kind::systemErrorOnAddTunnel ||
                        error.kind() == TunnelsManagerError::Kind::systemErrorOnModifyTunnel;
    const std::optional<platform::vpn::VpnError>& system = error.systemError();
    if (!saving || !system || system->vpnCode() != VpnErrorCode::configurationReadWriteFailed)
        return {};
    return system->osError() != 0 ? std::error_code(system->osError(), std::generic_category())
                                  : std::make_error_code(std::errc::io_error);
}

} // namespace

QCoro::Task<std::optional<VektamorAPIError>> VektamorStore::install(QString profileText, bool live) {
    InstallOutcome outcome = co_await installReporting(std::move(profileText), live);
    co_return std::move(outcome.failure);
}

QCoro::Task<VektamorStore::InstallOutcome> VektamorStore::installReporting(QString profileText, bool live,
                                                                           InstallText kind) {
    QPointer<TunnelsManager> manager = m_tunnelsManager;
    if (!manager)
        co_return InstallOutcome{VektamorAPIError::badResponse(), {}};
    std::shared_ptr<TunnelConfiguration> configuration =
        parseNamedConfiguration(profileText, kProductTunnelName);
    if (!configuration)
        co_return InstallOutcome{VektamorAPIError::badResponse(), {}};
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    // The server a panel's profile was issued for is the one shown when it is handed over: another
    // install ending meanwhile may show its own by the time this one is written.
    const std::optional<VektamorNode> shown = m_currentNode;

    const QStringList bypassHosts = m_bypassHosts;
    if (!bypassHosts.isEmpty() && m_services.probes) {
        const std::vector<VektamorCIDR> blocks = co_await lookup(bypassHosts, *m_services.probes);
        if (!self)
            co_return InstallOutcome{stoppedCallError(), {}};
        *configuration = liveConfigText(blocks, *configuration);
    }

    // One write of the record at a time, the live update that goes with it included: a refused
    // write gives the running tunnel the record's configuration back before the next write's live
    // update reaches it, so the tunnel never runs behind the record.
    while (m_recordWriting) {
        co_await nextRecordWriteTurn();
        if (!self)
            co_return InstallOutcome{stoppedCallError(), {}};
    }
    // A session that ended meanwhile (sign-out) must not get its tunnel back.
    if (!manager || !isCurrentSession(generation) || m_signingOut)
        co_return InstallOutcome{stoppedCallError(), {}};
    // Ended on every way out, also when the task is dropped while it waits.
    const RecordWriteTurn turn(this);
    const std::optional<InstalledRecord> before = installedRecord();
    if ((kind == InstallText::recordProfile && (!before || before->profile != profileText)) ||
        (kind == InstallText::recordConf && (!before || before->confText != profileText)))
        co_return InstallOutcome{std::nullopt, {}, true};

    bool restart = true;
    QPointer<TunnelContainer> running = productTunnel();
    if (live && running &&
        (running->status() == TunnelStatus::active || running->status() == TunnelStatus::reasserting)) {
        // Ending the session stops the wait; the check below then drops the install.
        const bool applied = co_await sendLiveUpdate(*configuration, running, sessionStop());
        if (!self)
            co_return InstallOutcome{stoppedCallError(), {}};
        restart = !applied;
    }
    if (!manager || !isCurrentSession(generation))
        co_return InstallOutcome{stoppedCallError(), {}};

    // The record takes the settings as they stand when it is written.
    const SettingChanges tried = m_settingChanges;
    const bool sameServer = before && before->serverAddress == serverAddressText(*configuration);
    std::optional<VektamorNode> node = kind == InstallText::profile ? shown : recordServer();
    // Not yet known (a start with the server list still to come): the record's server, when this
    // is its profile again.
    if (!node && sameServer)
        node = before->server;
    std::optional<VektamorWssFront> front;
    if (m_httpsTransport || m_httpsLastResort) {
        if (node && node->wss)
            front = VektamorWssFront::validated(node->wss->host, node->wss->path);
        else if (!node && sameServer)
            front = before->front;
    }
    saveWssFront(front);
    InstalledRecordNotes notes;
    notes.httpsTransport = m_httpsTransport;
    notes.lastResort = m_httpsLastResort;
    notes.server = node;
    if (kind != InstallText::recordConf) {
        notes.profile = profileText;
        notes.bypassHosts = bypassHosts;
    }

    std::optional<TunnelsManagerError> error;
    if (TunnelContainer* tunnel = manager->tunnelNamed(kProductTunnelName)) {
        error = co_await tunnelawait::modify(*manager, tunnel, configuration, restart, recordNotes(notes));
    } else {
        const TunnelsManager::AddResult added =
            co_await tunnelawait::add(*manager, configuration, recordNotes(notes));
        if (auto* failed = std::get_if<TunnelsManagerError>(&added))
            error = *failed;
        // Signed out while the tunnel was being added: the sign-out found nothing to remove.
        QPointer<TunnelContainer> addedTunnel = error ? nullptr : std::get<TunnelContainer*>(added);
        if (self && manager && addedTunnel && !isCurrentSession(generation)) {
            co_await tunnelawait::remove(manager, addedTunnel);
            co_return InstallOutcome{stoppedCallError(), {}};
        }
    }
    if (!self || !isCurrentSession(generation))
        co_return InstallOutcome{stoppedCallError(), {}};
    if (error) {
        const std::error_code notWritten = recordWriteError(*error);
        if (notWritten)
            takeBackRefusedSettings(tried);
        // The record keeps what it held: so does the running tunnel that took the change live.
        if (notWritten && !restart && running) {
            if (const TunnelsManager::ConfigurationPointer stored = running->storedConfiguration()) {
                co_await sendLiveUpdate(*stored, running, sessionStop());
                if (!self)
                    co_return InstallOutcome{stoppedCallError(), {}};
            }
        }
        showRecordServer();
        co_return InstallOutcome{VektamorAPIError::server(error->alertText().message), notWritten};
    }
    m_tunnelGateway = ::tunnelGateway(*configuration);
    observeTunnel();
    showRecordServer();
    co_return InstallOutcome{};
}
