#pragma once

#include "platform/vpn/TunnelProviderManager.h"
#include "tunnel/TunnelStatus.h"
#include "tunnel/TunnelsManagerDelegates.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TunnelConfiguration;

// The tunnel-manager window's detail view; nothing in the running application creates one.
class TunnelDetailTableViewController {
public:
    virtual ~TunnelDetailTableViewController() = default;
    virtual void applyRuntimeConfiguration(const std::shared_ptr<TunnelConfiguration>& configuration) = 0;
};

// One installed tunnel: its observable status and on-demand state, its own start with retries,
// its stop and the provider messages to the running tunnel. Created and owned by TunnelsManager;
// main thread only.
class TunnelContainer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
    Q_PROPERTY(
        bool isActivateOnDemandEnabled READ isActivateOnDemandEnabled NOTIFY isActivateOnDemandEnabledChanged)
    Q_PROPERTY(bool hasOnDemandRules READ hasOnDemandRules NOTIFY hasOnDemandRulesChanged)
public:
    using ManagerPointer = platform::vpn::TunnelProviderManager::Pointer;
    using ConfigurationPointer = std::shared_ptr<TunnelConfiguration>;
    using DelegatePointer = std::weak_ptr<TunnelsManagerActivationDelegate>;

    // Start passes (attempt 0 to 7) before giving up.
    static constexpr int maxActivationAttempts = 8;

    explicit TunnelContainer(ManagerPointer tunnelProvider, QObject* parent = nullptr);
    ~TunnelContainer() override;

    QString name() const { return m_name; }
    void setName(const QString& name);
    TunnelStatus status() const { return m_status; }
    int statusValue() const { return static_cast<int>(m_status); }
    // Observers are told of every assignment, also of the same value.
    void setStatus(TunnelStatus status);
    bool isActivateOnDemandEnabled() const { return m_isActivateOnDemandEnabled; }
    void setIsActivateOnDemandEnabled(bool enabled);
    bool hasOnDemandRules() const { return m_hasOnDemandRules; }
    void setHasOnDemandRules(bool has);

    bool isAttemptingActivation() const { return m_isAttemptingActivation; }
    // Every assignment re-arms the watchdog while an attempt is under way.
    void setIsAttemptingActivation(bool attempting);
    std::optional<QString> activationAttemptId() const { return m_activationAttemptId; }
    bool hasActivationTimer() const { return m_activationTimer != nullptr; }

    // Run once when the tunnel next reports disconnected.
    const std::function<void()>& onDeactivated() const { return m_onDeactivated; }
    void setOnDeactivated(std::function<void()> action) { m_onDeactivated = std::move(action); }

    const ManagerPointer& tunnelProvider() const { return m_tunnelProvider; }
    void setTunnelProvider(ManagerPointer manager);

    // The tunnel was written by a process of this user ("UID" of its provider configuration).
    virtual bool isOwnedByCurrentUser() const;

    // Sends a provider message to the running tunnel. False, without sending, when the tunnel is
    // inactive or the session refused it; otherwise `reply` runs once on the main thread with the
    // reply bytes, or nothing when the extension answered without data.
    virtual bool sendProviderMessage(const QByteArray& message,
                                     std::function<void(std::optional<QByteArray>)> reply);
    // The running tunnel's configuration (handshake time, byte counters) over the stored one;
    // the stored one (possibly none) whenever the query fails. `completion` runs exactly once.
    virtual void fetchRuntimeConfiguration(std::function<void(ConfigurationPointer)> completion);
    // The same query for the detail view: it gets the result unless that is none or the view is gone.
    void fetchRuntimeConfiguration(std::weak_ptr<TunnelDetailTableViewController> view);
    // The stored configuration of the tunnel's manager.
    ConfigurationPointer storedConfiguration() const;

    virtual void refreshStatus();
    void refreshOnDemandState();
    // Starts the tunnel; the first call passes 0 and no error. Outcomes go to `delegate`.
    virtual void startActivation(int attempt, std::optional<platform::vpn::VpnError> lastError,
                                 DelegatePointer delegate);
    virtual void startDeactivation();

    // The watchdog's period; 5 s unless a test shortens it.
    static void setActivationTimerIntervalForTesting(std::chrono::milliseconds interval);

signals:
    void nameChanged();
    void statusChanged();
    void isActivateOnDemandEnabledChanged();
    void hasOnDemandRulesChanged();

private:
    void armActivationTimer();
    void tick();
    TunnelStatus mappedSystemStatus() const;
    platform::vpn::VpnStatus systemStatus() const;
    void endFailedAttempt(const ActivationAttemptError& error, const DelegatePointer& delegate);

    QString m_name;
    TunnelStatus m_status = TunnelStatus::inactive;
    bool m_isActivateOnDemandEnabled = false;
    bool m_hasOnDemandRules = false;
    bool m_isAttemptingActivation = false;
    std::optional<QString> m_activationAttemptId;
    QTimer* m_activationTimer = nullptr;
    std::function<void()> m_onDeactivated;
    ManagerPointer m_tunnelProvider;
};

// Maps the system's session status; a value outside the known six counts as inactive.
TunnelStatus tunnelStatusFromSystem(platform::vpn::VpnStatus status);
