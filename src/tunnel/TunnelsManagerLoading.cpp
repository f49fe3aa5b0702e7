// Loading the saved tunnels: at start-up, and again whenever the preferences change.
#include "config/Log.h"
#include "platform/OsInfo.h"
#include "tunnel/Keychain.h"
#include "tunnel/ProviderConfiguration.h"
#include "tunnel/TunnelsManager.h"

#include <QMultiHash>
#include <QSet>
#include <QTimer>
#include <algorithm>

using platform::vpn::TunnelProviderManager;
using platform::vpn::VpnBackend;
using platform::vpn::VpnError;

void TunnelsManager::create(std::function<void(CreateResult)> completion) {
    create(VpnBackend::shared(), std::move(completion));
}

// A listing error, or a backend destroyed before the list arrived, is delivered as
// systemErrorOnListingTunnels. Otherwise orphaned records are dropped, unused keychain items are
// handled, and the manager is delivered with the remaining records.
void TunnelsManager::create(VpnBackend& backend, std::function<void(CreateResult)> completion) {
    QPointer<VpnBackend> weakBackend(&backend);
    TunnelProviderManager::loadAllFromPreferences(
        backend, [weakBackend, completion = std::move(completion)](
                     platform::vpn::VpnResult<QList<ManagerPointer>> result) {
            if (const auto* error = std::get_if<VpnError>(&result)) {
                logEvent(LogLevel::error,
                         QStringLiteral("Failed to load tunnel provider managers: ") + error->toString());
                completion(TunnelsManagerError::systemErrorOnListingTunnels(*error));
                return;
            }
            if (!weakBackend) {
                completion(TunnelsManagerError::systemErrorOnListingTunnels(TunnelsManager::goneError()));
                return;
            }
            QList<ManagerPointer> managers = std::get<QList<ManagerPointer>>(std::move(result));
            // The password references of the records that are kept, handed to the keychain cleanup
            // below.
            QSet<QByteArray> referencesInUse;
            // From the last to the first, so that removals keep the remaining indices valid.
            for (qsizetype index = managers.size() - 1; index >= 0; --index) {
                const ManagerPointer& manager = managers[index];
                const auto& protocol = manager->protocolConfiguration();
                // A record without a protocol configuration, or one holding its conf text inline
                // as a string, is kept without any keychain check.
                if (!protocol)
                    continue;
                if (protocol->providerConfiguration.value(kConfTextKey).typeId() == QMetaType::QString)
                    continue;
                const std::optional<quint32> uid =
                    platform::vpn::asUInt32(protocol->providerConfiguration.value(kUidKey));
                // A record of the current user survives only if its password reference exists in
                // the keychain. A record with another or no uid survives if it has any reference,
                // which is not checked.
                if (uid && *uid == platform::currentUserId()) {
                    if (protocol->passwordReference &&
                        Keychain::referenceExists(*protocol->passwordReference)) {
                        referencesInUse.insert(*protocol->passwordReference);
                        continue;
                    }
                } else if (protocol->passwordReference) {
                    referencesInUse.insert(*protocol->passwordReference);
                    continue;
                }
                logEvent(LogLevel::info,
                         QStringLiteral("Removing orphaned tunnel with non-verifying keychain entry: ") +
                             manager->localizedDescription().value_or(QStringLiteral("<unknown>")));
                // The removal is not awaited and its error is ignored; the record leaves the list
                // either way.
                manager->removeFromPreferences([manager](std::optional<VpnError>) {});
                managers.removeAt(index);
            }
            // A record that could not be read may name any item of the store: keep them all until
            // it reads again.
            if (const int unreadable = weakBackend->unreadableRecordCount(); unreadable > 0)
                logEvent(LogLevel::info,
                         QStringLiteral("Keeping unused tunnel keychain items; unreadable tunnel records: %1")
                             .arg(unreadable));
            else
                Keychain::deleteReferences(referencesInUse);
            completion(std::make_unique<TunnelsManager>(std::move(managers), *weakBackend));
        });
}

// Each configurationChanged queues a reload for a later event-loop turn, not during the emission.
// With this manager as the timer's context, the call is dropped if the manager is destroyed first.
// Calling this again replaces the earlier connection.
void TunnelsManager::observeConfigurations() {
    if (!m_backend)
        return;
    m_configurationsObservationToken = std::make_unique<NotificationToken>(
        connect(m_backend.data(), &VpnBackend::configurationChanged, this,
                [this]() { QTimer::singleShot(0, this, [this]() { reload(); }); }));
}

// The write counter and the writing flag are read before loading. For example, a counter of 5 at
// the call and 6 when the list arrives means a write began meanwhile, so the list is discarded.
void TunnelsManager::reload() {
    assertMainThread();
    if (!m_backend)
        return;
    QPointer<TunnelsManager> self(this);
    const quint64 writesBegun = m_backend->writesBegun();
    const bool writing = m_backend->isWriting();
    TunnelProviderManager::loadAllFromPreferences(
        *m_backend, [self, writesBegun, writing](platform::vpn::VpnResult<QList<ManagerPointer>> result) {
            // A manager destroyed while the list loaded ignores the result.
            if (!self)
                return;
            if (self->m_backend && (writing || self->m_backend->writesBegun() != writesBegun)) {
                // Merged, such a list would replace a tunnel whose new settings are being saved
                // by a new tunnel holding the old ones.
                if (self->m_backend->isWriting())
                    self->m_reloadAfterWrites = true;
                else
                    QTimer::singleShot(0, self, [self] { self->reload(); });
                return;
            }
            if (const auto* error = std::get_if<VpnError>(&result)) {
                // An unreadable list says nothing about the tunnels: keep the ones we know.
                logEvent(LogLevel::error,
                         QStringLiteral("Reload: Failed to load tunnel provider managers: ") +
                             error->toString());
                return;
            }
            const QList<ManagerPointer> loaded = std::get<QList<ManagerPointer>>(std::move(result));

            // Two equal names are required first; only then are the two configurations compared.
            auto matches = [](const ManagerPointer& manager, TunnelContainer* tunnel) {
                const std::optional<QString> description = manager->localizedDescription();
                if (!description || *description != tunnel->name())
                    return false;
                return sameConfiguration(tunnelConfiguration(*manager),
                                         tunnelConfiguration(*tunnel->tunnelProvider()));
            };

            // Matching needs equal names: each side is looked up by name, not searched.
            QMultiHash<QString, qsizetype> loadedByName;
            for (qsizetype i = 0; i < loaded.size(); ++i) {
                if (const std::optional<QString> description = loaded[i]->localizedDescription())
                    loadedByName.insert(*description, i);
            }

            // From the last to the first, so each removal leaves the indices still to visit valid.
            // Every known tunnel that no loaded record matches is removed, and the manager is
            // checked after each removal.
            for (int index = self->numberOfTunnels() - 1; index >= 0; --index) {
                TunnelContainer* tunnel = self->m_tunnels[index];
                bool found = false;
                for (auto it = loadedByName.constFind(tunnel->name());
                     !found && it != loadedByName.constEnd() && it.key() == tunnel->name(); ++it)
                    found = matches(loaded[*it], tunnel);
                if (!found)
                    self->removeAt(index);
                if (!self)
                    return;
            }

            // m_reloadAdditions grows at most once per reload, and only when the reload creates at
            // least one tunnel.
            bool added = false;
            for (const ManagerPointer& manager : loaded) {
                TunnelContainer* match = nullptr;
                if (const std::optional<QString> description = manager->localizedDescription()) {
                    // A record that matches several known tunnels binds to the first one in list
                    // order.
                    for (TunnelContainer* tunnel : self->tunnelsNamed(*description)) {
                        if (matches(manager, tunnel)) {
                            match = tunnel;
                            break;
                        }
                    }
                }
                if (match) {
                    // A matched tunnel takes the newly loaded record and refreshes its state; the
                    // list delegate is not told of this.
                    match->setTunnelProvider(manager);
                    match->refreshOnDemandState();
                    match->refreshStatus();
                } else {
                    if (!added) {
                        added = true;
                        ++self->m_reloadAdditions;
                    }
                    // An unmatched record becomes a new tunnel, parented to the manager and
                    // inserted in name order. The delegate gets its index.
                    auto* tunnel = new TunnelContainer(manager, self);
                    const int index = self->insertSorted(tunnel);
                    self->tellListDelegate(
                        [index](TunnelsManagerListDelegate& delegate) { delegate.didAddTunnel(index); });
                }
                if (!self)
                    return;
            }
        });
}
