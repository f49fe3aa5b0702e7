// The store's account actions: servers, notices, local sites, connection mode, devices, release
// notes and the diagnostics report, and the rules that merge their replies.
#include "app/NetworkProbes.h"
#include "app/PanelClient.h"
#include "app/StoreDefaults.h"
#include "app/VektamorStore.h"

#include "config/Translate.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

// Runs the load under the session's stop, so ending the session also ends this load and any wait
// on it.
QCoro::Task<void> VektamorStore::loadNodes(VektamorCredentials credentials) {
    co_await loadNodesIn(std::move(credentials), sessionStop());
}

QCoro::Task<void> VektamorStore::refreshNodes() {
    co_await refreshNodesIn(sessionStop());
}

// Without stored credentials nothing is fetched and the listed servers stay as they are.
QCoro::Task<void> VektamorStore::refreshNodesIn(std::stop_token stop) {
    if (const std::optional<VektamorCredentials> credentials = storedCredentials())
        co_await loadNodesIn(*credentials, std::move(stop));
}

// Starts the store's single server refresh and waits for it. The fetched list replaces the nodes,
// and the route latencies are probed afterwards. A failed reply or a reply from an earlier session
// changes nothing.
QCoro::Task<void> VektamorStore::loadNodesIn(VektamorCredentials credentials, std::stop_token stop) {
    if (stop.stop_requested())
        co_return;
    // One refresh at a time: a second press while one runs waits for that one, as long as its own
    // stop allows. A stopped refresh is left to wind down.
    if (m_nodesTask && !m_nodesTask->isFinished() && !m_nodesTask->isCancelled()) {
        // This caller's stop only ends its own wait here. The refresh it joined keeps running for
        // its own caller.
        co_await join(m_nodesTask, stop);
        co_return;
    }
    QPointer<VektamorStore> self(this);
    // The body's stop is the task's own stop. It is requested through the stop callback below or
    // by the store's task handling.
    m_nodesTask = startTask([self, credentials](std::stop_token taskStop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // Read once the body begins, so a reply that comes back after the session has changed is
        // dropped rather than applied to the new account.
        const quint64 generation = self->m_sessionGeneration;
        PanelResult<VektamorNodesResponse> result =
            co_await self->m_services.panel->fetchNodes(credentials, taskStop);
        // A failed fetch keeps the current nodes, version and server info as they were.
        if (!self || !self->isCurrentSession(generation) || taskStop.stop_requested() || !result.ok())
            co_return;
        const VektamorNodesResponse& reply = result.value();
        // The version is only replaced when the reply carries one, so a reply without it keeps the
        // known version.
        if (reply.serverInfo && reply.serverInfo->panelVersion)
            self->setPanelVersion(reply.serverInfo->panelVersion);
        self->applyServerInfo(reply.serverInfo);
        QList<VektamorNode> nodes;
        QSet<QString> seen;
        // Drops repeated ids and keeps the first occurrence and the order. For example, ids a, b,
        // a, c give a, b, c. A reply without a node list empties the list.
        for (const VektamorNode& node : reply.nodes.value_or(QList<VektamorNode>())) {
            if (!seen.contains(node.id)) {
                seen.insert(node.id);
                nodes.append(node);
            }
        }
        self->setNodes(nodes);
        // The record's server as listed now, and its front once it can be known.
        self->showRecordServer();
        self->reconcileSoon();
        // With the tunnel active, or with no probe service, no probing is done and the route is
        // marked ready with the latencies it already has.
        if (self->m_status == TunnelStatus::active || !self->m_services.probes) {
            self->setRouteReady(true);
            co_return;
        }
        self->setRouteProbing(true);
        QCoro::Task<RouteLatencies> probing =
            probeRoutes(routeNodes(nodes), *self->m_services.probes, taskStop);
        // An empty result leaves the old latencies and does not mark the route ready. The probing
        // flag is still cleared below as long as the store exists.
        const std::optional<RouteLatencies> latencies = co_await unlessStopped(std::move(probing), taskStop);
        if (!self)
            co_return;
        self->setRouteProbing(false);
        if (!latencies || !self->isCurrentSession(generation))
            co_return;
        self->setRouteLatencies(*latencies);
        self->setRouteReady(true);
    });
    // The refresh is this caller's: its stop stops it, also for those that wait for it.
    const TaskPointer refresh = m_nodesTask;
    // The callback is registered only while this frame waits. If the stop was already requested,
    // it runs at once and cancels the refresh before the join.
    const std::stop_callback stopRefresh(stop, [refresh] { refresh->cancel(); });
    co_await join(refresh);
}

QCoro::Task<void> VektamorStore::loadInbox(bool markAll, QStringList eventIds) {
    co_await loadInboxIn(markAll, std::move(eventIds), sessionStop());
}

QCoro::Task<void> VektamorStore::loadInboxIn(bool markAll, QStringList eventIds, std::stop_token stop) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials)
        co_return;
    setInboxLoading(true);
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    // Each request takes a ticket. The accept call below decides by that ticket whether this reply
    // may still be applied against other inbox requests.
    const quint64 ticket = m_inboxOrder.next();
    PanelResult<VektamorInboxResponse> result =
        co_await m_services.panel->fetchInbox(*credentials, markAll, std::move(eventIds), stop);
    if (!self)
        co_return;
    // Cleared as soon as the reply is back, even when the reply is then discarded, so the flag
    // does not stick after a stale or failed load.
    setInboxLoading(false);
    if (!isCurrentSession(generation) || stop.stop_requested() || !result.ok() ||
        !m_inboxOrder.accept(ticket))
        co_return;
    const VektamorInboxResponse& reply = result.value();
    const QList<VektamorInboxItem> items = reply.items.value_or(QList<VektamorInboxItem>());
    setInbox(items);
    // The server's count wins when present and is clamped at zero, so a count of -3 shows 0.
    // Without it, items whose read flag is missing or false are counted, so three items read as
    // true, false and absent give 2.
    if (reply.unread) {
        setUnread(std::max<qint64>(0, *reply.unread));
    } else {
        setUnread(std::count_if(items.begin(), items.end(),
                                [](const VektamorInboxItem& item) { return !item.read.value_or(false); }));
    }
}

QCoro::Task<void> VektamorStore::reportTunnelUp() {
    co_await reportTunnelUpIn(sessionStop());
}

// Only sends while orderless access is entitled. Enabled and country go as null, so only the
// tunnel's active state is reported. A success also clears any earlier orderless error.
QCoro::Task<void> VektamorStore::reportTunnelUpIn(std::stop_token stop) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials || !m_orderless || !m_orderless->entitled.value_or(false))
        co_return;
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    const quint64 ticket = m_orderlessOrder.next();
    PanelResult<VektamorOrderlessAccess> result = co_await m_services.panel->setOrderlessAccess(
        *credentials, std::nullopt, std::nullopt, m_status == TunnelStatus::active, stop);
    if (!self || !isCurrentSession(generation) || stop.stop_requested() || !result.ok() ||
        !m_orderlessOrder.accept(ticket))
        co_return;
    applyOrderlessAccess(result.value());
    setOrderlessError(std::nullopt);
}

QCoro::Task<void> VektamorStore::setConnectionMode(QString mode) {
    co_await setConnectionModeIn(std::move(mode), sessionStop());
}

// Asks the panel for the new mode. If the tunnel is running, a fresh profile is then written for
// it, and when that profile cannot be written the panel is asked to go back. Asking for the
// current mode does nothing. The busy flag is cleared on every path where the store still exists.
QCoro::Task<void> VektamorStore::setConnectionModeIn(QString mode, std::stop_token stop) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials || mode == m_connectionMode)
        co_return;
    // Kept for the rollback below, since applyConnectionMode may change the member before the
    // profile sync.
    const QString previous = m_connectionMode;
    setConnectionModeBusy(true);
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    const quint64 ticket = m_modeOrder.next();
    PanelResult<VektamorConnectionModeResponse> result =
        co_await m_services.panel->setConnectionMode(*credentials, mode, stop);
    if (!self)
        co_return;
    if (!isCurrentSession(generation) || stop.stop_requested()) {
        setConnectionModeBusy(false);
        co_return;
    }
    if (!result.ok()) {
        // A failed panel reply changes no mode fields and shows its reason in the store's general
        // error message.
        setErrorMessage(result.error().errorDescription());
        setConnectionModeBusy(false);
        co_return;
    }
    if (m_modeOrder.accept(ticket))
        applyConnectionMode(result.value());
    // The running tunnel takes the new mode from a fresh profile.
    if (m_status == TunnelStatus::active) {
        const std::error_code notWritten = co_await syncAccountIn(true, stop, true);
        if (!self)
            co_return;
        if (notWritten && isCurrentSession(generation) && !stop.stop_requested()) {
            // The tunnel keeps the profile of the mode it had: the panel is asked for that mode back.
            const quint64 backTicket = m_modeOrder.next();
            PanelResult<VektamorConnectionModeResponse> back =
                co_await m_services.panel->setConnectionMode(*credentials, previous, stop);
            if (!self)
                co_return;
            if (isCurrentSession(generation) && !stop.stop_requested()) {
                if (back.ok() && m_modeOrder.accept(backTicket))
                    applyConnectionMode(back.value());
                else if (!back.ok())
                    setConnectionModeValue(previous);
                // The save failure is reported whether or not the rollback reached the panel.
                setErrorMessage(storedetail::saveFailureText(notWritten));
            }
        }
    }
    setConnectionModeBusy(false);
}

QCoro::Task<void> VektamorStore::loadDevices() {
    co_await loadDevicesIn(sessionStop());
}

QCoro::Task<void> VektamorStore::loadDevicesIn(std::stop_token stop) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials)
        co_return;
    setDevicesLoading(true);
    // Counts loads in flight, so that overlapping requests can share one loading flag.
    ++m_devicesRunning;
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    const quint64 ticket = m_devicesOrder.next();
    PanelResult<VektamorSessionsResponse> result =
        co_await m_services.panel->fetchSessions(*credentials, stop);
    if (!self)
        co_return;
    --m_devicesRunning;
    // For example, with two loads in flight and the older one refused here, the count drops to 1
    // and the flag stays on until the newer one ends.
    if (!isCurrentSession(generation) || stop.stop_requested() || !m_devicesOrder.accept(ticket)) {
        // A request that ends unapplied leaves the flag to the ones still running.
        if (m_devicesRunning == 0)
            setDevicesLoading(false);
        co_return;
    }
    setDevicesLoading(false);
    // On failure the device list stays as it was and only the devices error is set. A success
    // clears that error.
    if (result.ok()) {
        setDevices(result.value().sessions.value_or(QList<VektamorDeviceSession>()));
        setDevicesError(std::nullopt);
    } else {
        setDevicesError(result.error().errorDescription());
    }
}

QCoro::Task<void> VektamorStore::revokeDevice(VektamorDeviceSession session) {
    co_await revokeDeviceIn(std::move(session), sessionStop());
}

// Revokes one device session. On success the device list is reloaded under the same stop, and the
// caller's wait includes that reload. A failure goes to the general error message.
QCoro::Task<void> VektamorStore::revokeDeviceIn(VektamorDeviceSession session, std::stop_token stop) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials)
        co_return;
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    PanelResult<PanelDone> result =
        co_await m_services.panel->revokeSession(*credentials, session.sessionId, stop);
    if (!self || !isCurrentSession(generation) || stop.stop_requested())
        co_return;
    if (result.ok())
        co_await loadDevicesIn(stop);
    else
        setErrorMessage(result.error().errorDescription());
}

QCoro::Task<void> VektamorStore::setOrderless(bool enabled, std::optional<QString> country) {
    co_await setOrderlessIn(enabled, std::move(country), sessionStop());
}

QCoro::Task<void> VektamorStore::setOrderlessIn(bool enabled, std::optional<QString> country,
                                                std::stop_token stop) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials || !m_orderless || !m_orderless->entitled.value_or(false))
        co_return;
    // The chosen country is stored before the request, so it stays even if the panel refuses the
    // change.
    if (country)
        setOrderlessCountry(*country);
    setOrderlessBusy(true);
    // An empty country is sent as no country at all, which lets the panel pick one.
    const std::optional<QString> sent =
        m_orderlessCountry.isEmpty() ? std::nullopt : std::optional<QString>(m_orderlessCountry);
    QPointer<VektamorStore> self(this);
    const quint64 generation = m_sessionGeneration;
    const quint64 ticket = m_orderlessOrder.next();
    PanelResult<VektamorOrderlessAccess> result = co_await m_services.panel->setOrderlessAccess(
        *credentials, enabled, sent, m_status == TunnelStatus::active, stop);
    if (!self)
        co_return;
    setOrderlessBusy(false);
    if (!isCurrentSession(generation) || stop.stop_requested())
        co_return;
    if (!result.ok()) {
        setOrderlessError(result.error().errorDescription());
        co_return;
    }
    // A refused ticket only skips applying the access. The earlier error is still cleared, because
    // this request did succeed.
    if (m_orderlessOrder.accept(ticket))
        applyOrderlessAccess(result.value());
    setOrderlessError(std::nullopt);
}

QCoro::Task<void> VektamorStore::loadReleases() {
    co_await loadReleasesIn(sessionStop());
}

// Needs no credentials. An empty reply keeps both the shown and the saved notes, so a failed fetch
// does not wipe them.
QCoro::Task<void> VektamorStore::loadReleasesIn(std::stop_token stop) {
    QPointer<VektamorStore> self(this);
    const QList<VektamorReleaseEntry> entries = co_await m_services.panel->fetchReleaseNotes(stop);
    if (!self || entries.isEmpty() || stop.stop_requested())
        co_return;
    setReleases(entries);
    QJsonArray array;
    for (const VektamorReleaseEntry& entry : entries)
        array.append(entry.encode());
    // Saved as one compact JSON array of the encoded entries under the releases key.
    storedetail::defaults().setValue(QString::fromLatin1(storekeys::releases),
                                     QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QCoro::Task<std::optional<QString>> VektamorStore::sendDiagnostics(QStringList results) {
    co_return co_await sendDiagnosticsIn(std::move(results), sessionStop());
}

// Returns no value when the report was accepted, and otherwise the text to show. The report goes
// with the store's current session token rather than the token held in the stored credentials.
QCoro::Task<std::optional<QString>> VektamorStore::sendDiagnosticsIn(QStringList results,
                                                                     std::stop_token stop) {
    const std::optional<VektamorCredentials> credentials = storedCredentials();
    if (!credentials)
        co_return translate(QStringLiteral("Sign in again to send a report."));
    PanelResult<PanelDone> result = co_await m_services.panel->sendDiagnosticsReport(
        credentials->username, m_sessionToken, std::move(results), m_status == TunnelStatus::active,
        std::move(stop));
    if (result.ok())
        co_return std::nullopt;
    co_return result.error().errorDescription();
}

// Merges a server report into the stored server info. Reports without a maintenance mode are
// ignored. With nothing stored yet, the report is taken as it is.
void VektamorStore::applyServerInfo(const std::optional<VektamorServerInfo>& info) {
    if (!info || !info->maintenanceMode)
        return;
    if (!m_serverInfo) {
        setServerInfo(info);
        return;
    }
    // A stored state with a positive stamp holds against an older, unstamped or zero-stamped report.
    const double held = m_serverInfo->maintenanceUpdatedAt.value_or(0);
    // With held stamp 100: a report stamped 50 or 0, or one with no stamp, is refused; one stamped
    // 150 is stored. At stamp 100 it is stored only if the held mode is absent or equal to the
    // reported one. A held stamp of 0 or less accepts every stamped report.
    bool store = false;
    if (!info->maintenanceUpdatedAt) {
        store = held <= 0;
    } else {
        const double stamp = *info->maintenanceUpdatedAt;
        if (held <= 0)
            store = true;
        else if (stamp == 0 || (stamp > 0 && stamp < held))
            store = false;
        else if (stamp == held)
            store = !m_serverInfo->maintenanceMode || m_serverInfo->maintenanceMode == info->maintenanceMode;
        else
            store = true;
    }
    if (store)
        setServerInfo(info);
}

// Mode and selectable are only replaced when the reply carries them, and locked keeps its current
// value when absent. The message is always replaced, so a reply without one clears the old
// message.
void VektamorStore::applyConnectionMode(const VektamorConnectionModeResponse& reply) {
    if (reply.connectionMode)
        setConnectionModeValue(*reply.connectionMode);
    setConnectionModeLocked(reply.locked.value_or(m_connectionModeLocked));
    if (reply.selectable)
        setConnectionModeSelectable(*reply.selectable);
    setConnectionModeMessage(reply.message);
}

void VektamorStore::applyOrderlessAccess(const VektamorOrderlessAccess& access) {
    // A reply with no entitlement field does not take away an entitlement already held.
    if (!access.entitled && m_orderless && m_orderless->entitled.value_or(false))
        return;
    setOrderlessValue(access);
    // The reply's country wins and is stored in upper case, so "de" becomes "DE". Without one, an
    // already chosen country is kept. Only when none is chosen does the first available country
    // fill in.
    if (access.country && !access.country->isEmpty()) {
        setOrderlessCountry(access.country->toUpper());
        return;
    }
    if (!m_orderlessCountry.isEmpty())
        return;
    const QList<VektamorOrderlessCountry> available = access.availableCountries();
    if (!available.isEmpty())
        setOrderlessCountry(available.first().code);
}
