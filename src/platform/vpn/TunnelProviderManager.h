#pragma once

#include "platform/vpn/VpnBackend.h"

#include <QPointer>
#include <any>
#include <memory>

namespace platform::vpn {

class TunnelProviderManager;

// The provider session of one manager object: its status, start, stop and provider messages.
// Owned by its manager. Status comes from the backend's session of the manager's identifier; a
// manager never saved has an invalid session.
class TunnelProviderSession : public QObject {
    Q_OBJECT
public:
    TunnelProviderManager* manager() const { return m_manager; }
    VpnStatus status() const;
    std::optional<QDateTime> connectedDate() const;

    // Nothing when the start is under way (status changes follow), else the refusal.
    std::optional<VpnError> startTunnel(const QVariantMap& options = {});
    void stopTunnel();
    // Nothing when sent: `reply` is then called exactly once, queued on the main thread.
    // Otherwise the refusal; `reply` is not called.
    std::optional<VpnError> sendProviderMessage(const QByteArray& message, VpnBackend::ReplyHandler reply);

signals:
    // Emitted for every status report of this session's tunnel; the backend also emits
    // VpnBackend::sessionStatusDidChange with this session.
    void statusDidChange();

private:
    friend class TunnelProviderManager;
    explicit TunnelProviderSession(TunnelProviderManager* manager);
    TunnelProviderManager* m_manager;
};

// A tunnel-provider manager: an in-memory copy of one record of the system VPN preferences.
// Setters change only this object; saveToPreferences writes it, loadFromPreferences re-reads it.
// Managers are always held by std::shared_ptr (create / loadAllFromPreferences); hold them weakly
// in continuations.
//
// Completions follow VpnBackend: std::function, called exactly once, queued on the main thread.
// A completion still runs when the manager was released meanwhile; the manager is then not updated.
class TunnelProviderManager : public QObject, public std::enable_shared_from_this<TunnelProviderManager> {
    Q_OBJECT
public:
    using Pointer = std::shared_ptr<TunnelProviderManager>;
    using ManagersCompletion = std::function<void(VpnResult<QList<Pointer>>)>;
    using ErrorCompletion = VpnBackend::ErrorCompletion;

    // A new, unsaved manager (no identifier, not enabled, no protocol).
    static Pointer create(VpnBackend& backend = VpnBackend::shared());
    // Every saved manager of this user, as new manager objects.
    static void loadAllFromPreferences(VpnBackend& backend, ManagersCompletion completion);
    static void loadAllFromPreferences(ManagersCompletion completion) {
        loadAllFromPreferences(VpnBackend::shared(), std::move(completion));
    }

    ~TunnelProviderManager() override;

    void saveToPreferences(ErrorCompletion completion);
    // Replaces this object's settings with the saved ones (an unsaved manager: success, nothing
    // changes). configurationInvalid when the record was removed.
    void loadFromPreferences(ErrorCompletion completion);
    void removeFromPreferences(ErrorCompletion completion);

    // Stable identifier of the saved record; empty until the first successful save.
    QString identifier() const { return m_record.identifier; }

    std::optional<QString> localizedDescription() const { return m_record.localizedDescription; }
    void setLocalizedDescription(std::optional<QString> description) {
        m_record.localizedDescription = std::move(description);
    }
    bool isEnabled() const { return m_record.enabled; }
    void setEnabled(bool enabled) { m_record.enabled = enabled; }
    bool isOnDemandEnabled() const { return m_record.onDemandEnabled; }
    void setOnDemandEnabled(bool enabled) { m_record.onDemandEnabled = enabled; }
    const std::optional<QList<OnDemandRule>>& onDemandRules() const { return m_record.onDemandRules; }
    void setOnDemandRules(std::optional<QList<OnDemandRule>> rules) {
        m_record.onDemandRules = std::move(rules);
    }
    const std::optional<TunnelProviderProtocol>& protocolConfiguration() const {
        return m_record.protocolConfiguration;
    }
    void setProtocolConfiguration(std::optional<TunnelProviderProtocol> protocol) {
        m_record.protocolConfiguration = std::move(protocol);
    }

    const VpnManagerRecord& record() const { return m_record; }
    TunnelProviderSession* connection() const { return m_session; }
    // Null once the backend is gone; operations then fail with configurationUnknown.
    VpnBackend* backend() const { return m_backend.data(); }

    // A value the owner attaches to this object (e.g. a decoded configuration); not saved.
    std::any& associatedValue() { return m_associated; }

private:
    TunnelProviderManager(VpnBackend& backend, VpnManagerRecord record);
    static Pointer make(VpnBackend& backend, VpnManagerRecord record);

    QPointer<VpnBackend> m_backend;
    VpnManagerRecord m_record;
    TunnelProviderSession* m_session;
    std::any m_associated;
};

} // namespace platform::vpn
