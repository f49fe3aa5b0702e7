// The store's connect walk and server choice: candidates, the handshake wait, the HTTPS last
// resort, the bandit's learning and the route switch.
#include "app/BypassList.h"
#include "app/ConnectWalk.h"
#include "app/NetworkProbes.h"
#include "app/PanelClient.h"
#include "app/RouteBandit.h"
#include "app/StoreDefaults.h"
#include "app/TunnelAwait.h"
#include "app/VektamorNetwork.h"
#include "app/VektamorStore.h"

#include "config/Translate.h"
#include "platform/Clock.h"
#include "platform/Probes.h"
#include "platform/UserDefaults.h"

using namespace std::chrono_literals;

using storedetail::defaults;

namespace {

// The stop waits poll 40 times at 250 ms, so they give up after about 10 seconds.
constexpr int kStopPolls = 40;
constexpr auto kStopPollInterval = 250ms;
// The handshake wait polls every 500 ms for up to 15 seconds, so it makes about 30 checks at most.
constexpr auto kHandshakeDeadline = 15s;
constexpr auto kHandshakePoll = 500ms;
// An inactive tunnel is given this long to start before the wait gives up on it.
constexpr auto kInactiveGrace = 3s;

// Built once on first use as a function-local static and shared by every ranking call.
const UniformSource& uniformSource() {
    static const UniformSource source = systemUniformSource();
    return source;
}

} // namespace

// Ranks the servers for automatic connection, using the measured latencies, the current network,
// the mode, the routing preference, the saved per-route learning, the current time and a random
// source. Ranked ids are mapped back to the listed nodes in rank order, and any id not in the list
// is dropped.
QList<VektamorNode> VektamorStore::connectCandidates(const QSet<QString>& excluding) const {
    const std::vector<RouteNode> pool = candidatePool(routeNodes(m_nodes), m_routeLatencies);
    const std::vector<RouteNode> ranked =
        rankConnectCandidates(pool, m_routeLatencies, network().key(), m_connectionMode, m_pelorinRouting,
                              excluding, defaults(), clock().secondsSince1970(), uniformSource());
    QList<VektamorNode> result;
    for (const RouteNode& route : ranked) {
        const auto found = std::find_if(m_nodes.begin(), m_nodes.end(),
                                        [&](const VektamorNode& node) { return node.id == route.id; });
        if (found != m_nodes.end())
            result.append(*found);
    }
    return result;
}

std::optional<VektamorNode> VektamorStore::preferredNode() const {
    // The index refers to the route list built from the current nodes in the same order, so it
    // indexes the nodes directly. Without a preferred index, the current node is returned.
    if (const std::optional<std::size_t> index =
            preferredNodeIndex(routeNodes(m_nodes), m_routeLatencies, m_selectedNodeId))
        return m_nodes.at(static_cast<qsizetype>(*index));
    return m_currentNode;
}

QCoro::Task<void> VektamorStore::selectNode(std::optional<QString> nodeId) {
    co_await selectNodeIn(std::move(nodeId), sessionStop());
}

// The choice is stored before the sync, so the sync already works with it. The busy flag is
// cleared afterwards unless the store is gone.
QCoro::Task<void> VektamorStore::selectNodeIn(std::optional<QString> nodeId, std::stop_token stop) {
    setSelectedNodeId(std::move(nodeId));
    setBusy(true);
    QPointer<VektamorStore> self(this);
    co_await syncAccountIn(true, stop);
    if (self)
        setBusy(false);
}

// True from the moment a walk task is started until it finishes, and also while the walking flag
// is set.
bool VektamorStore::walkPending() const {
    return m_walking || (m_walkTask && !m_walkTask->isFinished());
}

TaskPointer VektamorStore::startWalk(QSet<QString> excluding, bool reconnecting) {
    // The generation moves now, not when the new walk begins, so the old walk cannot finish in
    // between and clear what the new one is about to set.
    const quint64 walk = ++m_walkGeneration;
    // The old walk sees the new generation as superseded and returns without running its finishing
    // step.
    if (m_walkTask)
        m_walkTask->cancel();
    QPointer<VektamorStore> self(this);
    m_walkTask = startTask([self, excluding, reconnecting, walk](std::stop_token stop) -> QCoro::Task<void> {
        if (self)
            co_await self->connectWalk(excluding, reconnecting, stop, walk);
    });
    return m_walkTask;
}

// Counts a reconnect and records a penalty for the connected route in the learning store. It then
// starts a reconnecting walk, optionally without the current server. The server is the first
// colon-separated part of the route key, so a key "n7:51820" excludes "n7".
void VektamorStore::switchRoute(bool excludeCurrent) {
    setReconnects(m_reconnects + 1);
    QSet<QString> excluded;
    if (m_connectedRoute) {
        const VektamorConnectedRoute& route = *m_connectedRoute;
        updateArm(defaults(), VektamorBanditOutcome::penalty(), route.key, route.port, route.network,
                  route.mode, clock().secondsSince1970());
        if (excludeCurrent) {
            const QStringList parts = route.key.split(QLatin1Char(':'), Qt::SkipEmptyParts);
            if (!parts.isEmpty())
                excluded.insert(parts.front());
        }
    }
    startWalk(excluded, true);
}

// Tries candidates in order. For each one it fetches the profile, stops the old tunnel, installs
// and activates the new one, and waits for a handshake plus a connectivity probe. An HTTPS attempt
// is allowed once. The learning store is updated with each attempt's outcome. A panel error or an
// install error ends the whole walk instead of moving to the next candidate.
QCoro::Task<void> VektamorStore::connectWalk(QSet<QString> excluding, bool reconnecting, std::stop_token stop,
                                             quint64 walk) {
    if (!m_tunnelsManager || m_signingOut)
        co_return;
    std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials)
        co_return;
    QPointer<VektamorStore> self(this);
    // A replaced walk leaves the store to its successor; a walk stopped without one still ends
    // through the finishing step.
    const auto superseded = [&] { return !self || m_walkGeneration != walk; };
    const auto cancelled = [&] { return stop.stop_requested(); };

    setWalking(true);
    setConnectStage(1);
    setConnectStartedAt(QDateTime::fromMSecsSinceEpoch(qint64(clock().millisecondsSince1970())));
    setFailedServers(0);
    m_httpsLastResort = false;
    const QString networkKey = network().key();
    const QString mode = m_connectionMode;

    // When a server is selected, no ranking is computed and the candidates come from the selection
    // alone.
    const std::vector<std::optional<QString>> candidates = walkCandidates(
        m_selectedNodeId, m_selectedNodeId ? QList<VektamorNode>() : connectCandidates(excluding));

    bool httpsTried = false;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (superseded())
            co_return;
        if (cancelled()) {
            finishWalk();
            co_return;
        }
        const std::optional<QString>& candidate = candidates[index];
        setBusy(true);
        m_httpsLastResort = false;
        setConnectStage(1);
        setPhaseText(translate(index > 0      ? QStringLiteral("Trying another server…")
                               : reconnecting ? QStringLiteral("Reconnecting…")
                                              : QStringLiteral("Downloading profile…")));
        // A reply may hand out a new session token; the next request goes with it.
        credentials->sessionToken = m_sessionToken;
        PanelResult<VektamorConfigResponse> result =
            co_await m_services.panel->fetchConfig(*credentials, candidate, false, stop);
        if (superseded())
            co_return;
        if (cancelled()) {
            finishWalk();
            co_return;
        }
        // Panel errors end the walk and the old tunnel is stopped. A revoked session shows no
        // message of its own here; it is passed to the revoked-session handling instead.
        if (!result.ok()) {
            const VektamorAPIError error = result.error();
            setPhaseText(std::nullopt);
            if (error.kind() != VektamorAPIError::Kind::sessionRevoked)
                setErrorMessage(error.errorDescription());
            co_await stopTunnel(stop);
            if (superseded())
                co_return;
            if (error.kind() == VektamorAPIError::Kind::sessionRevoked) {
                // A walk that asked with a token had that session revoked: no silent sign-in
                // brings it back.
                co_await handleSessionRevokedIn(error.text(), credentials->sessionToken.has_value(), stop);
                if (superseded())
                    co_return;
            }
            finishWalk();
            co_return;
        }
        // A fresh profile: account syncs sent before it are out of date.
        m_configOrder.accept(m_configOrder.next());
        const VektamorConfigResponse& reply = result.value();
        applyConfig(reply);
        // Resolves the route key, port and node that this attempt's learning update and connected
        // record use.
        const AttemptRoute route = attemptRoute(reply.selectedNode, candidate, m_nodes);
        const std::optional<VektamorNode>& node = route.node;
        // A reply that names no server was still issued for the one asked for: the install takes
        // that server's HTTPS front from it, or an HTTPS attempt would run without HTTPS.
        if (!reply.selectedNode && node)
            setCurrentNode(node);
        const QString profileText = reply.config.value_or(QString());

        // The old tunnel is brought down before the new profile is installed over it.
        co_await stopTunnel(stop);
        if (superseded())
            co_return;
        setConnectStage(2);
        setPhaseText(translate(QStringLiteral("Securing tunnel…")));
        const std::optional<VektamorAPIError> failure = co_await install(profileText, false);
        if (superseded())
            co_return;
        if (cancelled()) {
            finishWalk();
            co_return;
        }
        // An install failure ends the walk without trying the next candidate.
        if (failure) {
            setPhaseText(std::nullopt);
            setErrorMessage(failure->errorDescription());
            finishWalk();
            co_return;
        }
        TunnelContainer* tunnel = productTunnel();
        if (!tunnel) {
            finishWalk();
            co_return;
        }
        setBusy(false);
        m_activationFailed = false;
        // Only a fresh connect's first attempt shows this text. Later attempts and reconnects keep
        // the phase text set above.
        if (index == 0 && !reconnecting)
            setPhaseText(translate(QStringLiteral("Starting tunnel…")));
        m_tunnelsManager->startActivation(tunnel);

        const std::optional<int> probeMs = co_await waitForHandshake(stop);
        if (superseded())
            co_return;
        // Recording the route lets a later route switch penalise it and leave it out.
        const auto connected = [&] {
            m_connectedRoute = VektamorConnectedRoute{route.key, route.port, networkKey, mode};
            m_monitorMisses = 0;
            setPhaseText(std::nullopt);
            finishWalk();
        };
        // The measured probe time is fed into the route's learning. In gaming mode the route is
        // also kept as sticky for this network.
        if (probeMs) {
            updateArm(defaults(), VektamorBanditOutcome::connected(probeMs), route.key, route.port,
                      networkKey, mode, clock().secondsSince1970());
            if (mode == QStringLiteral("gaming"))
                saveGamingSticky(defaults(), true, route.key, networkKey);
            connected();
            co_return;
        }
        if (cancelled()) {
            finishWalk();
            co_return;
        }
        // A failed attempt counts toward the failed servers. Unless the session was verified, it
        // also resets the connected timer.
        setFailedServers(m_failedServers + 1);
        if (!m_sessionVerified)
            setConnectedSince(std::nullopt);
        updateArm(defaults(), VektamorBanditOutcome::failed(), route.key, route.port, networkKey, mode,
                  clock().secondsSince1970());
        if (mode == QStringLiteral("gaming"))
            saveGamingSticky(defaults(), false, route.key, networkKey);

        // HTTPS needs the node's front, with a host and path that pass validation.
        const bool frontUsable =
            node && node->wss && VektamorWssFront::validated(node->wss->host, node->wss->path).has_value();
        // Tried at most once per walk, and only when HTTPS transport is not already on.
        if (!m_httpsTransport && !httpsTried && frontUsable) {
            const bool verified = co_await tryHttps(profileText, stop);
            if (superseded())
                co_return;
            if (verified) {
                connected();
                co_return;
            }
            if (cancelled()) {
                finishWalk();
                co_return;
            }
            // The HTTPS attempt's tunnel reported active before it failed: the timer starts again
            // with the attempt that connects, as after a failed plain attempt.
            if (!m_sessionVerified)
                setConnectedSince(std::nullopt);
            httpsTried = true;
        }
    }

    // Every candidate has failed. The message depends on whether the user picked a server or left
    // the choice automatic.
    m_httpsLastResort = false;
    co_await stopTunnel(stop);
    if (superseded())
        co_return;
    setPhaseText(std::nullopt);
    setErrorMessage(translate(
        m_selectedNodeId ? QStringLiteral("This server is not answering. Choose Automatic or another server.")
                         : QStringLiteral("Could not connect. Check your internet, then try again.")));
    finishWalk();
}

// Asks for deactivation unless it is already running, then waits up to the poll bound for the
// tunnel to become inactive. It returns early when the store or the tunnel is destroyed. It does
// nothing when there is no tunnel or the tunnel is already inactive.
QCoro::Task<void> VektamorStore::stopTunnel(std::stop_token stop) {
    TunnelContainer* tunnel = productTunnel();
    if (!tunnel || tunnel->status() == TunnelStatus::inactive)
        co_return;
    setPhaseText(translate(QStringLiteral("Disconnecting…")));
    if (tunnel->status() != TunnelStatus::deactivating)
        m_tunnelsManager->startDeactivation(tunnel);
    QPointer<VektamorStore> self(this);
    QPointer<TunnelContainer> watched(tunnel);
    // Stopping is not given up on a stop request: the polls just stop waiting.
    for (int poll = 0; poll < kStopPolls; ++poll) {
        if (!self || !watched || watched->status() == TunnelStatus::inactive)
            co_return;
        co_await sleepFor(kStopPollInterval, clock(), stop);
    }
}

// Replaces any earlier watch. It waits out the same bound as the stop polls while a user stop is
// still under way. The watch ends early when the user stop clears, the watch is cancelled or the
// store is destroyed.
void VektamorStore::watchUserStop() {
    if (m_stopWatch)
        m_stopWatch->cancel();
    QPointer<VektamorStore> self(this);
    m_stopWatch = startTask([self](std::stop_token stop) -> QCoro::Task<void> {
        for (int poll = 0; poll < kStopPolls; ++poll) {
            if (!self || stop.stop_requested() || !self->m_userStopping)
                co_return;
            co_await sleepFor(kStopPollInterval, self->clock(), stop);
        }
        if (!self || stop.stop_requested() || !self->m_userStopping || self->m_walking)
            co_return;
        // The tunnel is still up after the stop poll's bound: the stop is over, so the ring shows the
        // tunnel connected and a later drop is told as one. A stop still going down is left to end.
        const TunnelContainer* tunnel = self->productTunnel();
        const TunnelStatus status = tunnel ? tunnel->status() : TunnelStatus::inactive;
        if (status == TunnelStatus::active || status == TunnelStatus::reasserting) {
            self->m_userStopping = false;
            self->noteChanged();
        }
    });
}

// Returns the connectivity probe's time in milliseconds once the tunnel is active, has a handshake
// and passes the probe. It returns nothing on the deadline, a stop, a failed activation, a missing
// tunnel, or a tunnel still inactive after the grace period.
QCoro::Task<std::optional<int>> VektamorStore::waitForHandshake(std::stop_token stop) {
    QPointer<VektamorStore> self(this);
    const auto began = clock().steadyNow();
    const auto deadline = began + kHandshakeDeadline;
    while (true) {
        if (!self || clock().steadyNow() >= deadline || stop.stop_requested() || m_activationFailed)
            co_return std::nullopt;
        co_await sleepFor(kHandshakePoll, clock(), stop);
        if (!self || stop.stop_requested())
            co_return std::nullopt;
        TunnelContainer* tunnel = productTunnel();
        if (!tunnel)
            co_return std::nullopt;
        const TunnelStatus status = tunnel->status();
        // Inactive only counts as failure after 3 seconds, since a tunnel that was just started
        // may still read inactive.
        if (status == TunnelStatus::inactive && clock().steadyNow() > began + kInactiveGrace)
            co_return std::nullopt;
        if (status != TunnelStatus::active)
            continue;
        const std::optional<HandshakeTime> handshake = co_await lastHandshake(stop);
        if (!self || stop.stop_requested())
            co_return std::nullopt;
        if (!handshake)
            continue;
        // Stage 3 is shown as soon as a handshake exists, even before the probe has passed.
        setConnectStage(3);
        if (!m_services.probes)
            continue;
        // The outer optional is empty when the wait was stopped, and the inner one is empty when
        // the probe failed. A failed probe keeps polling until the deadline.
        const std::optional<std::optional<double>> probe =
            co_await unlessStopped(callWithStop(&platform::Probes::connectivityProbe, stop, m_services.probes,
                                                connectivityCheckUrl()),
                                   stop);
        if (!self || stop.stop_requested())
            co_return std::nullopt;
        if (probe && *probe)
            co_return static_cast<int>(**probe);
    }
}

// Reinstalls the same profile with the HTTPS last resort set and activates it again. It returns
// true only when the handshake wait gives a probe time. The flag is reset here only on an install
// failure; the walk resets it on its next attempt.
QCoro::Task<bool> VektamorStore::tryHttps(QString profileText, std::stop_token stop) {
    QPointer<VektamorStore> self(this);
    co_await stopTunnel(stop);
    if (!self || stop.stop_requested())
        co_return false;
    setConnectStage(2);
    m_httpsLastResort = true;
    setPhaseText(translate(QStringLiteral("Trying HTTPS…")));
    // With the last resort set, the install stores the server's front and the tunnel runs over it.
    const std::optional<VektamorAPIError> failure = co_await install(std::move(profileText), false);
    if (!self)
        co_return false;
    if (failure) {
        m_httpsLastResort = false;
        co_return false;
    }
    if (stop.stop_requested())
        co_return false;
    TunnelContainer* tunnel = productTunnel();
    if (!tunnel)
        co_return false;
    m_activationFailed = false;
    m_tunnelsManager->startActivation(tunnel);
    co_return (co_await waitForHandshake(stop)).has_value();
}

QCoro::Task<TunnelsManager::ConfigurationPointer> VektamorStore::runtimeConfiguration(std::stop_token stop) {
    return tunnelawait::runtimeConfiguration(productTunnel(), std::move(stop));
}

// Returns the most recent handshake among the tunnel's peers, or nothing when there is no runtime
// configuration or no peer has had a handshake.
QCoro::Task<std::optional<HandshakeTime>> VektamorStore::lastHandshake(std::stop_token stop) {
    const TunnelsManager::ConfigurationPointer configuration = co_await runtimeConfiguration(std::move(stop));
    if (!configuration)
        co_return std::nullopt;
    std::optional<HandshakeTime> latest;
    for (const PeerConfiguration& peer : configuration->peers) {
        if (peer.lastHandshakeTime && (!latest || *peer.lastHandshakeTime > *latest))
            latest = peer.lastHandshakeTime;
    }
    co_return latest;
}

// Sends the configuration's text to the tunnel's provider as a live update. The result reports
// whether the reply says the update was applied.
QCoro::Task<bool> VektamorStore::sendLiveUpdate(TunnelConfiguration configuration,
                                                QPointer<TunnelContainer> tunnel, std::stop_token stop) {
    const std::optional<QByteArray> reply = co_await tunnelawait::providerMessage(
        tunnel, liveUpdateMessage(configuration.confText()), std::move(stop));
    co_return liveUpdateApplied(reply);
}
