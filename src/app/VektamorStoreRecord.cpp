// The store and the tunnel's record: what the record holds is read from it, what the user chose
// and the record lacks is written to it, and a write it refused takes back only what nobody
// changed since.
#include "app/PanelClient.h"
#include "app/StoreDefaults.h"
#include "app/VektamorStore.h"

#include "config/Translate.h"
#include "tunnel/ProviderConfiguration.h"

#include <tuple>

std::optional<InstalledRecord> VektamorStore::installedRecord() const {
    const TunnelContainer* tunnel = productTunnel();
    if (!tunnel)
        return std::nullopt;
    const std::optional<platform::vpn::TunnelProviderProtocol>& protocol =
        tunnel->tunnelProvider()->protocolConfiguration();
    if (!protocol)
        return std::nullopt;
    return readInstalledRecord(*protocol);
}

std::optional<QString> VektamorStore::installedProfile() const {
    if (!m_isSignedIn)
        return std::nullopt;
    const std::optional<InstalledRecord> record = installedRecord();
    return record ? record->profile : std::nullopt;
}

std::optional<VektamorNode> VektamorStore::recordServer() const {
    const std::optional<InstalledRecord> record = installedRecord();
    if (!record)
        return std::nullopt;
    if (record->server) {
        for (const VektamorNode& listed : m_nodes) {
            if (listed.id == record->server->id)
                return listed;
        }
        return record->server;
    }
    for (const VektamorNode& listed : m_nodes) {
        if (serverEndpoint(listed) == record->serverAddress)
            return listed;
    }
    return std::nullopt;
}

bool VektamorStore::recordWorkPending() const {
    const auto running = [](const TaskPointer& task) { return task && !task->isFinished(); };
    return walkPending() || m_recordWriting || !m_recordWaiters.empty() || m_resyncsRunning > 0 ||
           running(m_bypassTask) || running(m_reconcileTask);
}

bool VektamorStore::recordChangeUnderWay() const {
    const TunnelContainer* tunnel = productTunnel();
    return m_recordWriting || (tunnel && tunnel->status() == TunnelStatus::restarting);
}

void VektamorStore::takeBackRefusedSettings(const SettingChanges& tried) {
    const std::optional<InstalledRecord> record = installedRecord();
    if (!record)
        return;
    if (m_settingChanges.killSwitch == tried.killSwitch && m_killSwitch != record->killSwitch)
        takeBackSaved(m_killSwitch, record->killSwitch, &VektamorStore::killSwitchChanged,
                      storekeys::killSwitch, record->killSwitch);
    // A record without the store's notes carries the transport's front, unless a last resort put it there.
    const bool https = record->httpsTransport.value_or(record->front.has_value() && !record->lastResort);
    if (m_settingChanges.httpsTransport == tried.httpsTransport && m_httpsTransport != https)
        takeBackSaved(m_httpsTransport, https, &VektamorStore::httpsTransportChanged,
                      storekeys::httpsTransport, https);
    if (record->bypassHosts && m_settingChanges.bypassHosts == tried.bypassHosts &&
        m_bypassHosts != *record->bypassHosts)
        takeBackSaved(m_bypassHosts, *record->bypassHosts, &VektamorStore::bypassHostsChanged,
                      storekeys::bypassHosts, QVariant(*record->bypassHosts));
}

void VektamorStore::adoptRecord() {
    const TunnelContainer* tunnel = productTunnel();
    const std::optional<InstalledRecord> record = installedRecord();
    // Nothing of an account is taken while signed out; sign-in installs afresh.
    if (!tunnel || !record || !m_isSignedIn)
        return;
    if (const std::shared_ptr<TunnelConfiguration> written =
            parseNamedConfiguration(record->confText, kProductTunnelName))
        m_tunnelGateway = ::tunnelGateway(*written);
    // A tunnel left running over the walk's last resort still runs over it (in a record without the
    // store's notes, a front beside a transport that is off can only be the last resort's).
    const bool lastResort =
        record->lastResort || (!record->httpsTransport && record->front && !m_httpsTransport);
    if (lastResort && tunnel->status() != TunnelStatus::inactive && !walkPending())
        m_httpsLastResort = true;
    showRecordServer();
    reconcileSoon();
}

void VektamorStore::showRecordServer() {
    if (walkPending())
        return;
    if (const std::optional<VektamorNode> server = recordServer())
        setCurrentNode(server);
}

std::optional<VektamorWssFront> VektamorStore::wantedFront(const InstalledRecord& record) const {
    if (!m_httpsTransport && !m_httpsLastResort)
        return std::nullopt;
    const std::optional<VektamorNode> server = recordServer();
    // Until the server is known, the front it holds.
    if (!server)
        return record.front;
    if (!server->wss)
        return std::nullopt;
    return VektamorWssFront::validated(server->wss->host, server->wss->path);
}

bool VektamorStore::recordBehind(const InstalledRecord& record) const {
    // A record without the store's notes (an older version wrote it) is taken to carry the list and
    // transport saved: what it is known to hold is its flags and its front.
    return record.killSwitch != m_killSwitch || record.bypassHosts.value_or(m_bypassHosts) != m_bypassHosts ||
           record.httpsTransport.value_or(m_httpsTransport) != m_httpsTransport ||
           record.lastResort != m_httpsLastResort || record.front != wantedFront(record);
}

void VektamorStore::reconcileSoon() {
    postOnce(&VektamorStore::m_reconcileQueued, &VektamorStore::reconcileRecord);
}

void VektamorStore::reconcileRecord() {
    // Signed out, or signing out, nothing is written.
    if (!m_isSignedIn || m_signingOut || !m_tunnelsManager)
        return;
    // Other work that writes the record goes first; its end asks again.
    if (recordWorkPending()) {
        m_reconcileDeferred = true;
        return;
    }
    m_reconcileDeferred = false;
    const std::optional<InstalledRecord> record = installedRecord();
    if (!record || !recordBehind(*record))
        return;
    QPointer<VektamorStore> self(this);
    m_reconcileTask = startTask([self](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        const quint64 generation = self->m_sessionGeneration;
        const auto ended = [&] {
            return !self || stop.stop_requested() || !self->isCurrentSession(generation);
        };
        const std::optional<InstalledRecord> record = self->installedRecord();
        if (!record)
            co_return;
        std::error_code notWritten;
        std::optional<QString> failure;
        bool superseded = false;
        const std::tuple<bool, bool, QStringList> chosen{self->m_killSwitch, self->m_httpsTransport,
                                                         self->m_bypassHosts};
        if (record->profile) {
            // The record's own profile: the tunnel stays on its server, and no panel is needed.
            InstallOutcome installed =
                co_await self->installReporting(*record->profile, true, InstallText::recordProfile);
            if (ended())
                co_return;
            notWritten = installed.recordNotWritten;
            superseded = installed.superseded;
            if (installed.failure)
                failure = installed.failure->errorDescription();
        } else {
            // Written by another program or an older version: the profile comes from the panel.
            notWritten = co_await self->syncAccountIn(true, stop, true);
            if (ended())
                co_return;
            // The panel could not give it: the kill switch needs no new profile, so the record is
            // written again with the conf text it holds.
            const std::optional<InstalledRecord> now = self->installedRecord();
            if (!notWritten && now && now->killSwitch != self->m_killSwitch) {
                InstallOutcome installed =
                    co_await self->installReporting(now->confText, true, InstallText::recordConf);
                if (ended())
                    co_return;
                notWritten = installed.recordNotWritten;
                superseded = installed.superseded;
            }
        }
        // A refused change of the user's was taken back: say why. A refused write of what nobody
        // chose (the end of a last resort) is only tried again, with the next minute's sync. A
        // failure of another kind is said as it is. A record another install moved meanwhile is
        // looked at again.
        const bool takenBack = chosen != std::tuple<bool, bool, QStringList>{
                                             self->m_killSwitch, self->m_httpsTransport, self->m_bypassHosts};
        if (superseded)
            self->reconcileSoon();
        else if (notWritten && takenBack)
            self->setErrorMessage(storedetail::saveFailureText(notWritten));
        else if (failure && !notWritten)
            self->setErrorMessage(failure);
    });
    m_reconcileTask->onFinished([self] {
        if (self && self->m_reconcileDeferred)
            self->reconcileSoon();
    });
}
