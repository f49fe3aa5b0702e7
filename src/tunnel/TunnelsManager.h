#pragma once

#include "platform/vpn/TunnelProviderManager.h"
#include "tunnel/OnDemand.h"
#include "tunnel/ProviderConfiguration.h"
#include "tunnel/TunnelContainer.h"
#include "tunnel/TunnelErrors.h"
#include "tunnel/TunnelsManagerDelegates.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <variant>

class TunnelConfiguration;

// Holds one observation of a signal and ends it when released.
class NotificationToken {
public:
    explicit NotificationToken(QMetaObject::Connection connection) : m_connection(std::move(connection)) {}
    ~NotificationToken() { QObject::disconnect(m_connection); }
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;

private:
    QMetaObject::Connection m_connection;
};

// The tunnels the application installed in the system VPN preferences, sorted by name, and
// every operation on them. Main thread only. Every completion runs exactly once, on the main
// thread, also when the manager or the tunnel went away meanwhile.
class TunnelsManager : public QObject {
    Q_OBJECT
public:
    using ManagerPointer = platform::vpn::TunnelProviderManager::Pointer;
    using ConfigurationPointer = std::shared_ptr<TunnelConfiguration>;
    using CreateResult = std::variant<std::unique_ptr<TunnelsManager>, TunnelsManagerError>;
    using AddResult = std::variant<TunnelContainer*, TunnelsManagerError>;
    using ErrorCompletion = std::function<void(std::optional<TunnelsManagerError>)>;

    // Loads every saved tunnel, drops orphans and delivers the manager (or the listing error).
    static void create(std::function<void(CreateResult)> completion);
    static void create(platform::vpn::VpnBackend& backend, std::function<void(CreateResult)> completion);

    explicit TunnelsManager(QList<ManagerPointer> managers,
                            platform::vpn::VpnBackend& backend = platform::vpn::VpnBackend::shared(),
                            QObject* parent = nullptr);
    ~TunnelsManager() override;

    const QList<TunnelContainer*>& tunnels() const { return m_tunnels; }
    int numberOfTunnels() const { return static_cast<int>(m_tunnels.size()); }
    TunnelContainer* tunnel(int index) const { return m_tunnels.value(index); }
    int indexOf(const TunnelContainer* tunnel) const;

    std::weak_ptr<TunnelsManagerListDelegate> tunnelsListDelegate() const { return m_tunnelsListDelegate; }
    void setTunnelsListDelegate(std::weak_ptr<TunnelsManagerListDelegate> delegate) {
        m_tunnelsListDelegate = std::move(delegate);
    }
    std::weak_ptr<TunnelsManagerActivationDelegate> activationDelegate() const {
        return m_activationDelegate;
    }
    void setActivationDelegate(std::weak_ptr<TunnelsManagerActivationDelegate> delegate) {
        m_activationDelegate = std::move(delegate);
    }

    virtual void add(ConfigurationPointer configuration, const OnDemandOption& onDemandOption,
                     std::function<void(AddResult)> completion);
    // With the application's notes kept in the record beside the conf text.
    void add(ConfigurationPointer configuration, const OnDemandOption& onDemandOption, RecordNotes notes,
             std::function<void(AddResult)> completion);
    // Reports the number added and the first failure, if any.
    virtual void
    addMultiple(QList<ConfigurationPointer> configurations,
                std::function<void(unsigned count, std::optional<TunnelsManagerError>)> completion);
    // A record written here without notes keeps none: notes describe the conf text they came with.
    virtual void modify(TunnelContainer* tunnel, ConfigurationPointer configuration,
                        const OnDemandOption& onDemandOption, bool shouldEnsureOnDemandEnabled,
                        bool restartIfActive, ErrorCompletion completion);
    void modify(TunnelContainer* tunnel, ConfigurationPointer configuration,
                const OnDemandOption& onDemandOption, bool shouldEnsureOnDemandEnabled, bool restartIfActive,
                RecordNotes notes, ErrorCompletion completion);
    virtual void remove(TunnelContainer* tunnel, ErrorCompletion completion);
    virtual void removeMultiple(QList<TunnelContainer*> tunnels, ErrorCompletion completion);
    void setOnDemandEnabled(bool enabled, TunnelContainer* tunnel, ErrorCompletion completion);

    virtual TunnelContainer* tunnelNamed(const QString& name) const;
    virtual TunnelContainer* waitingTunnel() const;
    // The waiting tunnel, else the first one that is not inactive.
    virtual TunnelContainer* operatingTunnel() const;

    // Only one tunnel operates at a time: with another one operating, the tunnel waits until
    // that one is inactive. Outcomes go to the activation delegate.
    virtual void startActivation(TunnelContainer* tunnel);
    void startDeactivation(TunnelContainer* tunnel);

    virtual void observeStatuses();
    virtual void observeConfigurations();
    // Loads the saved tunnels again and merges them into the list. A failed load changes nothing.
    // A list read while one of this process's record writes was under way, or before one began,
    // is not merged (it can show a tunnel as it was before the change in memory, which the merge
    // takes for a change made outside): the list is read again once the writes are done.
    void reload();

signals:
    // A tunnel joined or left the list, or one was renamed: what tunnelNamed finds may differ.
    void tunnelsChanged();

public:
    // The alert texts of the extension's last error for the tunnel's latest attempt, if any.
    static std::optional<AlertText> lastErrorTexts(const TunnelContainer* tunnel);

    bool isObservingConfigurations() const { return m_configurationsObservationToken != nullptr; }

private:
    // Tunnel operations belong to the main thread.
    static void assertMainThread();
    // Reported when a step could no longer run because the manager or the tunnel went away.
    static platform::vpn::VpnError goneError();
    void handleStatusChange(platform::vpn::TunnelProviderSession* session);
    void sortTunnels();
    // Puts the tunnel after every tunnel whose name does not sort after its own; its index.
    int insertSorted(TunnelContainer* tunnel);
    void removeAt(int index);
    // The name index behind tunnelNamed, kept in step with every tunnel's name.
    void indexName(TunnelContainer* tunnel);
    void unindexName(TunnelContainer* tunnel);
    // The tunnels of exactly this name, in list order.
    QList<TunnelContainer*> tunnelsNamed(const QString& name) const;
    template <class F> void tellListDelegate(F&& call) {
        if (auto delegate = m_tunnelsListDelegate.lock())
            call(*delegate);
    }
    void tellActivationAttemptFailed(TunnelContainer* tunnel, const ActivationAttemptError& error);

    struct AddChain;
    struct RemoveChain;
    void addMore(const std::shared_ptr<AddChain>& chain);
    void addFinished(const std::shared_ptr<AddChain>& chain, qsizetype index, AddResult result);
    void removeNext(std::shared_ptr<RemoveChain> chain);

    QPointer<platform::vpn::VpnBackend> m_backend;
    QList<TunnelContainer*> m_tunnels;
    QMultiHash<QString, TunnelContainer*> m_tunnelsByName;
    QHash<const TunnelContainer*, QString> m_indexedNames;
    // Names of the adds whose save is under way: taken already.
    QHash<QString, int> m_namesBeingAdded;
    // Counts the reloads that listed new tunnels; an add looks for its tunnel among them only then.
    quint64 m_reloadAdditions = 0;
    // A reload was put off until the record writes under way are done.
    bool m_reloadAfterWrites = false;
    std::weak_ptr<TunnelsManagerListDelegate> m_tunnelsListDelegate;
    std::weak_ptr<TunnelsManagerActivationDelegate> m_activationDelegate;
    std::unique_ptr<NotificationToken> m_statusObservationToken;
    std::unique_ptr<NotificationToken> m_waiteeObservationToken;
    std::unique_ptr<NotificationToken> m_configurationsObservationToken;
};
