// The store's session: attach, restore, sign-in, the account sync and its loop, sign-out and a
// revoked session.
#include "app/PanelClient.h"
#include "app/StoreDefaults.h"
#include "app/TunnelAwait.h"
#include "app/VektamorStore.h"

#include "config/Log.h"

#include "config/Translate.h"
#include "panel/AccountKeychain.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kSyncInterval = 60s;

} // namespace

void VektamorStore::attach(TunnelsManager* manager) {
    setTunnelsManager(manager);
    if (manager)
        manager->setActivationDelegate(m_relay);
    observeTunnel();
    if (!m_isSignedIn)
        return;
    // A tunnel left installed (and maybe running) by the last run: what its record holds is what is
    // in force, and a choice saved but never written reaches it now.
    adoptRecord();
    QPointer<VektamorStore> self(this);
    startTask([self](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        if (self->m_sessionToken) {
            // A tunnel that went missing is installed again from the downloaded profile.
            co_await self->syncAccountIn(self->productTunnel() == nullptr, stop);
        } else {
            co_await self->silentSignInIn(stop);
        }
    });
    startSyncLoop();
}

QCoro::Task<void> VektamorStore::restoreSession() {
    if (m_sessionToken)
        co_await syncAccountIn(productTunnel() == nullptr, sessionStop());
    else
        co_await silentSignInIn(sessionStop());
}

QCoro::Task<bool> VektamorStore::silentSignIn() {
    co_return co_await silentSignInIn(sessionStop());
}

QCoro::Task<bool> VektamorStore::silentSignInIn(std::stop_token stop) {
    if (m_silentSignInTried)
        co_return false;
    std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials)
        co_return false;
    credentials->sessionToken.reset();
    m_silentSignInTried = true;
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    PanelResult<VektamorConfigResponse> result =
        co_await m_services.panel->fetchConfig(*credentials, m_selectedNodeId, true, stop);
    if (!self || !isCurrentSession(generation) || stop.stop_requested())
        co_return false;
    std::optional<VektamorAPIError> failure;
    if (result.ok()) {
        const VektamorConfigResponse& reply = result.value();
        // A fresh session: syncs sent before it are out of date.
        m_configOrder.accept(m_configOrder.next());
        const bool installs = !productTunnel();
        applyConfig(reply, !walkPending() && (installs || replyNamesInstalledServer(reply)));
        if (installs) {
            failure = co_await install(reply.config.value_or(QString()), false);
            if (!self || !isCurrentSession(generation) || stop.stop_requested())
                co_return false;
        }
        if (!failure) {
            co_await refreshAccountExtrasIn(stop);
            co_return self&& isCurrentSession(generation);
        }
    } else {
        failure = result.error();
    }
    if (failure->kind() == VektamorAPIError::Kind::sessionRevoked)
        co_await handleSessionRevokedIn(failure->text(), true, stop);
    else
        setErrorMessage(failure->errorDescription());
    co_return false;
}

QCoro::Task<void> VektamorStore::signIn(QString username, QString password) {
    co_await signInIn(std::move(username), std::move(password), sessionStop());
}

QCoro::Task<void> VektamorStore::signInIn(QString username, QString password, std::stop_token stop) {
    setBusy(true);
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    const VektamorCredentials typed{username, password, std::nullopt};
    PanelResult<VektamorConfigResponse> result =
        co_await m_services.panel->fetchConfig(typed, m_selectedNodeId, true, stop);
    if (!self)
        co_return;
    if (!isCurrentSession(generation) || stop.stop_requested()) {
        setBusy(false);
        co_return;
    }
    if (!result.ok()) {
        setErrorMessage(result.error().errorDescription());
        setBusy(false);
        co_return;
    }
    const VektamorConfigResponse& reply = result.value();
    // Signed in either way; without a stored password the next start asks for it again.
    const KeychainSave passwordSave = keychainSaveCredentials(username, password);
    setUsername(username);
    m_configOrder.accept(m_configOrder.next());
    applyConfig(reply);
    const std::optional<VektamorAPIError> failure = co_await install(reply.config.value_or(QString()), false);
    if (!self)
        co_return;
    if (failure || !isCurrentSession(generation)) {
        if (failure && isCurrentSession(generation))
            setErrorMessage(failure->errorDescription());
        setBusy(false);
        co_return;
    }
    setIsSignedIn(true);
    m_silentSignInTried = false;
    // A password kept for this run only matters to a user who asked to be remembered.
    const bool passwordLost =
        passwordSave == KeychainSave::refused || (passwordSave == KeychainSave::thisRunOnly && m_rememberMe);
    setErrorMessage(!passwordLost ? std::nullopt
                                  : std::optional<QString>(translate(QStringLiteral(
                                        "Signed in, but the keyring did not save your password. You will "
                                        "need to sign in again next time."))));
    // Read at the next clean quit or start: without "Remember me" the account is forgotten then.
    const QString forgetKey = QString::fromLatin1(storekeys::forgetOnExit);
    if (m_rememberMe)
        storedetail::defaults().remove(forgetKey);
    else
        storedetail::defaults().setValue(forgetKey, true);
    startSyncLoop();
    co_await refreshAccountExtrasIn(stop);
    if (self)
        setBusy(false);
}

void VektamorStore::applyConfig(const VektamorConfigResponse& reply) {
    applyConfig(reply, true);
}

void VektamorStore::applyConfig(const VektamorConfigResponse& reply, bool takeServer) {
    setAccount(reply.account);
    setAccountStatus(reply.accountStatus);
    setAccountLabel(reply.accountLabel);
    if (takeServer)
        setCurrentNode(reply.selectedNode);
    if (reply.isAdmin)
        setIsAdmin(*reply.isAdmin);
    if (reply.sessionToken && !reply.sessionToken->isEmpty()) {
        m_sessionToken = reply.sessionToken;
        // The token still serves this run; only a later start has to sign in afresh.
        if (keychainSaveSessionToken(reply.sessionToken) == KeychainSave::refused)
            logEvent(LogLevel::error, QStringLiteral("Keychain: could not save the session token"));
    }
    if (reply.serverInfo && reply.serverInfo->panelVersion)
        setPanelVersion(reply.serverInfo->panelVersion);
    applyServerInfo(reply.serverInfo);
    if (reply.account) {
        const VektamorAccountPlan& plan = *reply.account;
        if (plan.connectionMode)
            setConnectionModeValue(*plan.connectionMode);
        if (plan.connectionModeLocked)
            setConnectionModeLocked(*plan.connectionModeLocked);
        if (plan.entitledConnectionModes)
            setConnectionModeSelectable(*plan.entitledConnectionModes);
        if (plan.orderlessAccess)
            applyOrderlessAccess(*plan.orderlessAccess);
    }
    setLastSyncAt(QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock().now().time_since_epoch()).count()));
}

QCoro::Task<void> VektamorStore::syncAccount(bool interactive) {
    co_await syncAccountIn(interactive, sessionStop());
}

QCoro::Task<std::error_code> VektamorStore::syncAccountIn(bool interactive, std::stop_token stop,
                                                          bool serverInUse) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials)
        co_return {};
    const std::optional<QString> usedToken = m_sessionToken;
    setAccountSyncing(true);
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    const quint64 ticket = m_configOrder.next();
    // Named, not a temporary of the co_await expression: GCC 12 may destroy those twice.
    const std::optional<QString> nodeId = serverInUse ? serverForResync() : m_selectedNodeId;
    PanelResult<VektamorConfigResponse> result =
        co_await m_services.panel->fetchConfig(*credentials, nodeId, false, stop);
    if (!self)
        co_return {};
    // Replies of an ended session, and replies overtaken by a newer one, change nothing.
    const auto dropped = [&] {
        return !isCurrentSession(generation) || stop.stop_requested() || m_configOrder.isStale(ticket);
    };
    if (dropped()) {
        setAccountSyncing(false);
        co_return {};
    }
    std::optional<VektamorAPIError> failure;
    std::error_code notWritten;
    if (result.ok()) {
        m_configOrder.accept(ticket);
        const VektamorConfigResponse& reply = result.value();
        // A walk owns the server and the tunnel while it runs: the sync takes the account's
        // fields, and leaves its install to the walk's end.
        const bool walkOwnsTunnel = walkPending();
        applyConfig(reply, !walkOwnsTunnel && (interactive || replyNamesInstalledServer(reply)));
        // A walk's end writes whatever the record then lacks.
        if (interactive && !walkOwnsTunnel) {
            InstallOutcome installed = co_await installReporting(reply.config.value_or(QString()), false);
            if (!self)
                co_return {};
            failure = std::move(installed.failure);
            notWritten = installed.recordNotWritten;
            if (!isCurrentSession(generation) || stop.stop_requested()) {
                setAccountSyncing(false);
                co_return {};
            }
        }
    } else {
        failure = result.error();
    }
    if (failure && failure->kind() == VektamorAPIError::Kind::sessionRevoked) {
        // Only the session that was asked about can be revoked: a newer token is not.
        if (usedToken == m_sessionToken)
            co_await handleSessionRevokedIn(failure->text(), usedToken.has_value(), stop);
        if (self)
            setAccountSyncing(false);
        co_return {};
    }
    if (failure) {
        if (!interactive) {
            setAccountSyncing(false);
            co_return {};
        }
        setErrorMessage(failure->errorDescription());
    }
    co_await refreshAccountExtrasIn(stop);
    if (self)
        setAccountSyncing(false);
    co_return notWritten;
}

// Counts a settings resync from its start to its end, however it ends: the record is brought to
// the settings once none is under way. A named object rather than a scope guard around a lambda:
// GCC 12 may destroy a lambda's captures twice in a coroutine.
class VektamorStore::ResyncRunning {
public:
    explicit ResyncRunning(VektamorStore* store) : m_store(store) { ++store->m_resyncsRunning; }
    ~ResyncRunning() {
        if (!m_store)
            return;
        --m_store->m_resyncsRunning;
        m_store->reconcileSoon();
    }
    ResyncRunning(const ResyncRunning&) = delete;
    ResyncRunning& operator=(const ResyncRunning&) = delete;

private:
    QPointer<VektamorStore> m_store;
};

void VektamorStore::startSettingsResync() {
    QPointer<VektamorStore> self(this);
    auto running = std::make_shared<ResyncRunning>(this);
    startTask([self, running](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        const quint64 generation = self->m_sessionGeneration;
        const std::error_code notWritten = co_await self->syncAccountIn(true, stop, true);
        // Only a change the tunnel's record could not take was taken back. One the panel failed to
        // resync stays saved: the record is brought to it without the panel once this ends.
        if (!self || !notWritten || stop.stop_requested() || !self->isCurrentSession(generation))
            co_return;
        self->setErrorMessage(storedetail::saveFailureText(notWritten));
    });
}

std::optional<QString> VektamorStore::serverForResync() const {
    if (const std::optional<VektamorNode> server = recordServer())
        return server->id;
    return m_selectedNodeId;
}

bool VektamorStore::replyNamesInstalledServer(const VektamorConfigResponse& reply) const {
    const std::optional<VektamorNode> server = recordServer();
    if (!server)
        return true;
    return reply.selectedNode && reply.selectedNode->id == server->id;
}

void VektamorStore::startSyncLoop() {
    if (m_syncTask)
        m_syncTask->cancel();
    QPointer<VektamorStore> self(this);
    m_syncTask = startTask([self](std::stop_token stop) -> QCoro::Task<void> {
        while (self && !stop.stop_requested()) {
            co_await sleepFor(kSyncInterval, self->clock(), stop);
            if (!self || stop.stop_requested())
                co_return;
            co_await self->syncAccountIn(false, stop);
            // A write of the record refused earlier is tried again once a minute, panel or not.
            if (self)
                self->reconcileSoon();
        }
    });
}

QCoro::Task<void> VektamorStore::refreshAccountExtras() {
    co_await refreshAccountExtrasIn(sessionStop());
}

QCoro::Task<void> VektamorStore::refreshAccountExtrasIn(std::stop_token stop) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials)
        co_return;
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    const auto ended = [&] { return !self || !self->isCurrentSession(generation) || stop.stop_requested(); };
    co_await loadNodesIn(*credentials, stop);
    if (ended())
        co_return;
    const quint64 ticket = m_modeOrder.next();
    const PanelResult<VektamorConnectionModeResponse> mode =
        co_await m_services.panel->setConnectionMode(*credentials, std::nullopt, stop);
    if (ended())
        co_return;
    if (mode.ok() && m_modeOrder.accept(ticket))
        applyConnectionMode(mode.value());
    co_await loadInboxIn(false, QStringList(), stop);
    if (ended())
        co_return;
    co_await reportTunnelUpIn(stop);
}

void VektamorStore::clearAccountState() {
    setIsSignedIn(false);
    setAccount(std::nullopt);
    setAccountStatus(std::nullopt);
    setAccountLabel(std::nullopt);
    setCurrentNode(std::nullopt);
    setNodes({});
    setInbox({});
    setDevices({});
    setUnread(0);
    setOrderlessValue(std::nullopt);
    setOrderlessError(std::nullopt);
    setRouteReady(false);
    setSheet(std::nullopt);
    // Nothing of one account may show for the next: the admin flag, its modes, its devices'
    // error, its local-sites country and its profile with the private key.
    setIsAdmin(false);
    setConnectionModeValue(QStringLiteral("normal"));
    setConnectionModeLocked(false);
    setConnectionModeSelectable({});
    setConnectionModeMessage(std::nullopt);
    setDevicesError(std::nullopt);
    setOrderlessCountry(QString());
    m_tunnelGateway.reset();
    // The requests behind these were stopped with the session.
    setAccountSyncing(false);
    setInboxLoading(false);
    setDevicesLoading(false);
    setOrderlessBusy(false);
    setConnectionModeBusy(false);
    setRouteProbing(false);
}

QCoro::Task<void> VektamorStore::signOut() {
    m_userStopping = true;
    // Until it has ended, nothing new installs or starts the tunnel.
    m_signingOut = true;
    stopMonitor();
    endSessionTasks();
    QPointer<VektamorStore> self(this);
    // A write of the record already under way ends first: written after the removal, it would put
    // the tunnel back. The writes still waiting find the session ended and write nothing.
    while (m_recordWriting) {
        co_await nextRecordWriteTurn();
        if (!self)
            co_return;
    }
    const RecordWriteTurn turn(this);
    QPointer<TunnelsManager> manager = m_tunnelsManager;
    if (TunnelContainer* tunnel = productTunnel()) {
        if (tunnel->status() != TunnelStatus::inactive)
            manager->startDeactivation(tunnel);
        const QPointer<TunnelContainer> removed(tunnel);
        co_await tunnelawait::remove(manager, removed);
        if (!self)
            co_return;
    }
    // Whatever was asked while the removal ran ends with this session too.
    endSessionTasks();
    m_signingOut = false;
    endStatusObservation();
    keychainForget();
    m_sessionToken.reset();
    clearAccountState();
    setStatus(TunnelStatus::inactive);
    setConnectedSince(std::nullopt);
    setSessionVerified(false);
    noteChanged();
}

QCoro::Task<void> VektamorStore::handleSessionRevoked(QString message, bool skipSilentRetry) {
    co_await handleSessionRevokedIn(std::move(message), skipSilentRetry, sessionStop());
}

QCoro::Task<void> VektamorStore::handleSessionRevokedIn(QString message, bool skipSilentRetry,
                                                        std::stop_token stop) {
    QPointer<VektamorStore> self(this);
    if (!skipSilentRetry && !m_silentSignInTried) {
        const bool signedInAgain = co_await silentSignInIn(stop);
        if (!self || signedInAgain)
            co_return;
    }
    stopMonitor();
    endSessionTasks();
    keychainDeleteAll();
    m_sessionToken.reset();
    clearAccountState();
    setErrorMessage(message.isEmpty() ? translate(QStringLiteral(
                                            "Your account has been signed in from another device. Sign in "
                                            "again to continue."))
                                      : message);
}
