/*
 * Keeps the list of installed tunnels sorted by compareTunnelNames and carries out add, modify,
 * remove and on-demand changes. Each change edits a TunnelProviderManager and saves it to the
 * system preferences asynchronously. Every operation wraps its completion in a CompletionOnce with
 * a "gone" fallback, holds the tunnel and this object through QPointers in the save callback, and
 * changes the list and tells the list delegate only once the save has succeeded. A multi-valued
 * map from name to tunnel, kept in step by indexName and unindexName, answers name lookups, while
 * m_namesBeingAdded reserves names whose saves are still running. Bulk adds and removes pause
 * configuration observation, step through AddChain or RemoveChain, and then restart observation
 * and reload.
 */
#include "tunnel/TunnelsManager.h"

#include "config/Log.h"
#include "tunnel/CompletionOnce.h"
#include "tunnel/Keychain.h"
#include "tunnel/ProviderConfiguration.h"
#include "tunnel/TunnelNameOrder.h"

#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>

using platform::vpn::TunnelProviderManager;
using platform::vpn::VpnBackend;
using platform::vpn::VpnError;
using platform::vpn::VpnErrorCode;

namespace {

// What a failed save must put back on the manager object and the tunnel.
struct ManagerSnapshot {
    // Each field holds what the manager returned, absent values included, so restore also puts
    // back "not set".
    std::optional<QString> localizedDescription;
    bool enabled;
    bool onDemandEnabled;
    std::optional<QList<platform::vpn::OnDemandRule>> onDemandRules;
    std::optional<platform::vpn::TunnelProviderProtocol> protocol;
    std::optional<std::shared_ptr<TunnelConfiguration>> cached;

    // Must be taken before any setter runs, because restore writes back exactly these values.
    static ManagerSnapshot of(TunnelProviderManager& manager) {
        return {manager.localizedDescription(),  manager.isEnabled(),
                manager.isOnDemandEnabled(),     manager.onDemandRules(),
                manager.protocolConfiguration(), cachedTunnelConfiguration(manager)};
    }
    void restore(TunnelProviderManager& manager) const {
        manager.setLocalizedDescription(localizedDescription);
        manager.setEnabled(enabled);
        manager.setOnDemandEnabled(onDemandEnabled);
        manager.setOnDemandRules(onDemandRules);
        manager.setProtocolConfiguration(protocol);
        restoreCachedTunnelConfiguration(manager, cached);
    }
};

// Once a save switched on-demand on, reads the preferences back so the tunnel shows the state the
// system keeps. `step` names the operation in the log.
void reloadOnDemandState(QPointer<TunnelContainer> weakTunnel, const TunnelContainer::ManagerPointer& manager,
                         const char* step, const CompletionOnce<std::optional<TunnelsManagerError>>& done) {
    // The tunnel is held weakly and skipped if it was deleted during the load; its flag is copied
    // from the manager even when the load reports an error.
    manager->loadFromPreferences([weakTunnel, manager, step, done](std::optional<VpnError> error) {
        if (weakTunnel)
            weakTunnel->setIsActivateOnDemandEnabled(manager->isOnDemandEnabled());
        if (error) {
            logEvent(LogLevel::error, QLatin1String(step) +
                                          QStringLiteral(": Re-loading after saving configuration failed: ") +
                                          error->toString());
            // The save itself succeeded, but the caller still gets a modify error when the
            // read-back fails.
            done(TunnelsManagerError::systemErrorOnModifyTunnel(*error));
            return;
        }
        done(std::nullopt);
    });
}

} // namespace

void TunnelsManager::assertMainThread() {
    // Checked only where Q_ASSERT is active; the list, the name index and the chains are meant to
    // be touched only from the application object's thread.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

VpnError TunnelsManager::goneError() {
    // Used as both the early-exit error and the CompletionOnce fallback when the manager or a
    // tunnel disappears before a callback runs.
    return VpnError::other(QStringLiteral("The tunnel list was closed before the change finished."));
}

TunnelsManager::TunnelsManager(QList<ManagerPointer> managers, VpnBackend& backend, QObject* parent)
    : QObject(parent), m_backend(&backend) {
    // Each container is parented to this manager, so Qt deletes them together.
    for (const ManagerPointer& manager : managers) {
        auto* tunnel = new TunnelContainer(manager, this);
        m_tunnels.append(tunnel);
        indexName(tunnel);
    }
    // Sorted once after indexing; the stable sort keeps the incoming order among names that
    // compare equal.
    sortTunnels();
    observeStatuses();
    observeConfigurations();
    // When m_reloadAfterWrites is set, std::exchange clears it, so several settle signals queue
    // only one reload; the zero-delay timer runs that reload outside the signal handler.
    connect(&backend, &VpnBackend::writesSettled, this, [this] {
        if (std::exchange(m_reloadAfterWrites, false))
            QTimer::singleShot(0, this, [this] { reload(); });
    });
}

TunnelsManager::~TunnelsManager() = default;

// A linear scan that returns -1 for a tunnel no longer listed; the callbacks use it to check that
// a tunnel is still in the list.
int TunnelsManager::indexOf(const TunnelContainer* tunnel) const {
    for (int i = 0; i < m_tunnels.size(); ++i) {
        if (m_tunnels[i] == tunnel)
            return i;
    }
    return -1;
}

void TunnelsManager::sortTunnels() {
    std::stable_sort(m_tunnels.begin(), m_tunnels.end(),
                     [](const TunnelContainer* a, const TunnelContainer* b) {
                         return tunnelNameLess(a->name(), b->name());
                     });
}

int TunnelsManager::insertSorted(TunnelContainer* tunnel) {
    // Where appending and a stable sort would put it: after every name that compares equal.
    const QString name = tunnel->name();
    // upper_bound needs the list already sorted by tunnelNameLess. For example, with "a", "b",
    // "b", "c" and a new "B", it returns 3, after both b's.
    const auto at = std::upper_bound(m_tunnels.begin(), m_tunnels.end(), name,
                                     [](const QString& name, const TunnelContainer* listed) {
                                         return tunnelNameLess(name, listed->name());
                                     });
    const auto index = static_cast<int>(at - m_tunnels.begin());
    m_tunnels.insert(index, tunnel);
    indexName(tunnel);
    // Only the signal is sent here; callers tell the list delegate themselves with the returned
    // index.
    emit tunnelsChanged();
    return index;
}

void TunnelsManager::removeAt(int index) {
    // The tunnel is unindexed before it is freed, so no stale entry is left in the name index.
    TunnelContainer* tunnel = m_tunnels.takeAt(index);
    unindexName(tunnel);
    tellListDelegate([index](TunnelsManagerListDelegate& delegate) { delegate.didRemoveTunnel(index); });
    // deleteLater frees the container only when control returns to the event loop, so it is still
    // alive for the delegate call and the signal.
    tunnel->deleteLater();
    emit tunnelsChanged();
}

void TunnelsManager::indexName(TunnelContainer* tunnel) {
    // m_indexedNames remembers the key under which the tunnel sits in m_tunnelsByName, so a rename
    // can remove exactly that entry.
    m_indexedNames.insert(tunnel, tunnel->name());
    m_tunnelsByName.insert(tunnel->name(), tunnel);
    connect(tunnel, &TunnelContainer::nameChanged, this, [this, tunnel] {
        const auto indexed = m_indexedNames.find(tunnel);
        // Nothing happens for a tunnel that is no longer indexed, or when the name did not
        // actually change.
        if (indexed == m_indexedNames.end() || *indexed == tunnel->name())
            return;
        m_tunnelsByName.remove(*indexed, tunnel);
        *indexed = tunnel->name();
        m_tunnelsByName.insert(*indexed, tunnel);
        emit tunnelsChanged();
    });
}

void TunnelsManager::unindexName(TunnelContainer* tunnel) {
    // Disconnected first, so the rename handler can no longer touch the index for this tunnel.
    disconnect(tunnel, &TunnelContainer::nameChanged, this, nullptr);
    const auto indexed = m_indexedNames.find(tunnel);
    if (indexed == m_indexedNames.end())
        return;
    m_tunnelsByName.remove(*indexed, tunnel);
    m_indexedNames.erase(indexed);
}

QList<TunnelContainer*> TunnelsManager::tunnelsNamed(const QString& name) const {
    // The map gives no defined order among tunnels sharing a key, so several matches are sorted by
    // their list position, e.g. positions 4 and 1 become 1 then 4.
    QList<TunnelContainer*> named = m_tunnelsByName.values(name);
    if (named.size() > 1) {
        std::sort(named.begin(), named.end(), [this](const TunnelContainer* a, const TunnelContainer* b) {
            return indexOf(a) < indexOf(b);
        });
    }
    return named;
}

TunnelContainer* TunnelsManager::tunnelNamed(const QString& name) const {
    const auto found = m_tunnelsByName.find(name);
    if (found == m_tunnelsByName.end())
        return nullptr;
    // Several tunnels may share a name when the preferences were changed from outside.
    if (m_tunnelsByName.count(name) == 1)
        return *found;
    // Several matches: the one earliest in the list wins.
    return tunnelsNamed(name).constFirst();
}

TunnelContainer* TunnelsManager::waitingTunnel() const {
    for (TunnelContainer* tunnel : m_tunnels) {
        if (tunnel->status() == TunnelStatus::waiting)
            return tunnel;
    }
    return nullptr;
}

TunnelContainer* TunnelsManager::operatingTunnel() const {
    // A waiting tunnel takes precedence; otherwise the first tunnel in list order that is not
    // inactive is returned.
    if (TunnelContainer* waiting = waitingTunnel())
        return waiting;
    for (TunnelContainer* tunnel : m_tunnels) {
        if (tunnel->status() != TunnelStatus::inactive)
            return tunnel;
    }
    return nullptr;
}

void TunnelsManager::add(ConfigurationPointer configuration, const OnDemandOption& onDemandOption,
                         std::function<void(AddResult)> completion) {
    // Delegates with empty notes.
    add(std::move(configuration), onDemandOption, RecordNotes(), std::move(completion));
}

void TunnelsManager::add(ConfigurationPointer configuration, const OnDemandOption& onDemandOption,
                         RecordNotes notes, std::function<void(AddResult)> completion) {
    assertMainThread();
    CompletionOnce<AddResult> done(
        std::move(completion),
        std::make_tuple(AddResult(TunnelsManagerError::systemErrorOnAddTunnel(TunnelsManager::goneError()))));
    // A null configuration, or one without a name, counts as an empty name.
    const QString name = configuration ? configurationName(*configuration).value_or(QString()) : QString();
    if (name.isEmpty()) {
        done(TunnelsManagerError::tunnelNameEmpty());
        return;
    }
    // A name whose add is under way is taken too.
    if (tunnelNamed(name) || m_namesBeingAdded.contains(name)) {
        done(TunnelsManagerError::tunnelAlreadyExistsWithThatName());
        return;
    }
    if (!m_backend) {
        done(TunnelsManagerError::systemErrorOnAddTunnel(TunnelsManager::goneError()));
        return;
    }
    // This is a count rather than a flag; the save callback decrements it and erases the entry at
    // zero.
    ++m_namesBeingAdded[name];
    // Captured so the callback can tell whether m_reloadAdditions moved while the save was
    // running.
    const quint64 reloadAdditions = m_reloadAdditions;

    ManagerPointer manager = TunnelProviderManager::create(*m_backend);
    setTunnelConfiguration(*manager, configuration, notes); // a new manager has no earlier keychain item
    manager->setEnabled(true);
    onDemandOption.apply(*manager);

    QPointer<TunnelsManager> self(this);
    // The reservation is released first, whatever the outcome, so a failed add frees its name for
    // a later try.
    manager->saveToPreferences([self, manager, done, name, reloadAdditions](std::optional<VpnError> error) {
        if (self) {
            auto being = self->m_namesBeingAdded.find(name);
            if (being != self->m_namesBeingAdded.end() && --*being <= 0)
                self->m_namesBeingAdded.erase(being);
        }
        if (error) {
            logEvent(LogLevel::error,
                     QStringLiteral("Add: Saving configuration failed: ") + error->toString());
            const auto& protocol = manager->protocolConfiguration();
            // The unsaved record was the only holder of this password item, so the item is deleted
            // with it.
            if (protocol && protocol->passwordReference)
                Keychain::deleteReference(*protocol->passwordReference);
            done(TunnelsManagerError::systemErrorOnAddTunnel(*error));
            return;
        }
        // The record was saved, but there is no list left to add it to, so the caller gets the
        // gone error.
        if (!self) {
            done(TunnelsManagerError::systemErrorOnAddTunnel(TunnelsManager::goneError()));
            return;
        }
        // A reload that ran meanwhile may already list the new tunnel: no second entry for it.
        if (self->m_reloadAdditions != reloadAdditions && !manager->identifier().isEmpty()) {
            for (TunnelContainer* listed : self->tunnelsNamed(name)) {
                if (listed->tunnelProvider()->identifier() == manager->identifier()) {
                    done(listed);
                    return;
                }
            }
        }
        // The new container is parented to the manager and inserted at its sorted place; the
        // delegate learns that index.
        auto* tunnel = new TunnelContainer(manager, self);
        const int index = self->insertSorted(tunnel);
        self->tellListDelegate(
            [index](TunnelsManagerListDelegate& delegate) { delegate.didAddTunnel(index); });
        done(tunnel);
    });
}

struct TunnelsManager::AddChain {
    QList<ConfigurationPointer> configurations;
    qsizetype next = 0;                  // the next configuration to start adding
    qsizetype counted = 0;               // results counted so far, in list order
    qsizetype underWay = 0;              // adds started and not yet finished
    QHash<qsizetype, AddResult> results; // finished, waiting for the ones before them
    // Successful adds among the results counted so far.
    unsigned count = 0;
    // The first failure in list order; later failures are counted but not reported.
    std::optional<TunnelsManagerError> firstError;
    std::function<void(unsigned, std::optional<TunnelsManagerError>)> completion;
    // Set once the completion has run, so no later result can call it a second time.
    bool completed = false;
};

namespace {

// Adds whose saves may be under way at once: the backend writes the waiting ones together, so a
// wide window lets many records share one sync.
constexpr qsizetype kAddsUnderWay = 256;

} // namespace

void TunnelsManager::addMultiple(
    QList<ConfigurationPointer> configurations,
    std::function<void(unsigned, std::optional<TunnelsManagerError>)> completion) {
    assertMainThread();
    // The additions' own change notifications are not wanted; observation restarts at the end.
    m_configurationsObservationToken.reset();
    auto chain = std::make_shared<AddChain>();
    chain->configurations = std::move(configurations);
    chain->completion = std::move(completion);
    // An empty list completes at once with a count of 0, then resumes observation and reloads, as
    // the end of a chain would.
    if (chain->configurations.isEmpty()) {
        chain->completed = true;
        chain->completion(0, std::nullopt);
        observeConfigurations();
        reload();
        return;
    }
    addMore(chain);
}

// Starts the next adds while few enough are under way. The results are taken in list order, so
// the count and the error are those of adding one after another; a configuration whose name is
// being added waits for that add, which decides whether the name is taken.
void TunnelsManager::addMore(const std::shared_ptr<AddChain>& chain) {
    while (!chain->completed && chain->underWay < kAddsUnderWay &&
           chain->next < chain->configurations.size()) {
        const qsizetype index = chain->next;
        ConfigurationPointer configuration = chain->configurations[index];
        const QString name =
            configuration ? configurationName(*configuration).value_or(QString()) : QString();
        // This return relies on a running add's addFinished calling addMore again. With nothing
        // under way, the add goes ahead and add itself rejects a name that is still being added
        // elsewhere.
        if (chain->underWay > 0 && m_namesBeingAdded.contains(name))
            return;
        ++chain->next;
        ++chain->underWay;
        QPointer<TunnelsManager> self(this);
        // add can complete synchronously, e.g. for an empty name. Queuing each result keeps
        // addFinished, and so addMore, from re-entering this loop.
        add(configuration, OnDemandOption::off(), [self, chain, index](AddResult result) {
            auto step = [self, chain, index, result = std::move(result)]() {
                // If the manager is gone, the chain ends with what was counted and the earlier
                // error, or else the gone error.
                if (!self) {
                    if (!chain->completed) {
                        chain->completed = true;
                        chain->completion(chain->count, chain->firstError
                                                            ? chain->firstError
                                                            : TunnelsManagerError::systemErrorOnAddTunnel(
                                                                  TunnelsManager::goneError()));
                    }
                    return;
                }
                self->addFinished(chain, index, result);
            };
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
        });
    }
}

void TunnelsManager::addFinished(const std::shared_ptr<AddChain>& chain, qsizetype index, AddResult result) {
    // Results that arrive after completion are dropped.
    if (chain->completed)
        return;
    --chain->underWay;
    chain->results.insert(index, std::move(result));
    // Results are drained in list order. If index 2 finishes before 0 and 1, it waits in results;
    // when 0 and then 1 arrive, one pass counts 0, 1 and 2.
    for (auto it = chain->results.find(chain->counted); it != chain->results.end();
         it = chain->results.find(chain->counted)) {
        if (std::holds_alternative<TunnelContainer*>(*it)) {
            ++chain->count;
        } else if (!chain->firstError) {
            chain->firstError = std::get<TunnelsManagerError>(*it);
        }
        chain->results.erase(it);
        ++chain->counted;
    }
    // Every configuration has a counted result: report, resume observing and reload.
    if (chain->counted == chain->configurations.size()) {
        chain->completed = true;
        chain->completion(chain->count, chain->firstError);
        observeConfigurations();
        reload();
        return;
    }
    // A slot was freed, so more adds may start.
    addMore(chain);
}

void TunnelsManager::modify(TunnelContainer* tunnel, ConfigurationPointer configuration,
                            const OnDemandOption& onDemandOption, bool shouldEnsureOnDemandEnabled,
                            bool restartIfActive, ErrorCompletion completion) {
    // Delegates with empty notes.
    modify(tunnel, std::move(configuration), onDemandOption, shouldEnsureOnDemandEnabled, restartIfActive,
           RecordNotes(), std::move(completion));
}

void TunnelsManager::modify(TunnelContainer* tunnel, ConfigurationPointer configuration,
                            const OnDemandOption& onDemandOption, bool shouldEnsureOnDemandEnabled,
                            bool restartIfActive, RecordNotes notes, ErrorCompletion completion) {
    assertMainThread();
    CompletionOnce<std::optional<TunnelsManagerError>> done(
        std::move(completion), std::make_tuple(std::optional(TunnelsManagerError::systemErrorOnModifyTunnel(
                                   TunnelsManager::goneError()))));
    const QString name = configuration ? configurationName(*configuration).value_or(QString()) : QString();
    if (name.isEmpty()) {
        done(TunnelsManagerError::tunnelNameEmpty());
        return;
    }
    // The tunnel must still be listed; a removed one is reported as gone.
    if (!tunnel || indexOf(tunnel) < 0) {
        done(TunnelsManagerError::systemErrorOnModifyTunnel(TunnelsManager::goneError()));
        return;
    }

    const ManagerPointer manager = tunnel->tunnelProvider();
    // Rules that are present but empty count as no rules.
    const bool hasRules = manager->onDemandRules().has_value() && !manager->onDemandRules()->isEmpty();
    if (!hasRules && !onDemandOption.isOff() && tunnel->status() != TunnelStatus::inactive &&
        tunnel->status() != TunnelStatus::deactivating) {
        // Rules can only be added to a stopped tunnel: stop it, then modify again once it is down.
        QPointer<TunnelsManager> self(this);
        QPointer<TunnelContainer> weakTunnel(tunnel);
        // The retry always passes true for shouldEnsureOnDemandEnabled, whatever the caller gave.
        tunnel->setOnDeactivated(
            [self, weakTunnel, configuration, onDemandOption, restartIfActive, notes, done]() {
                if (!self || !weakTunnel)
                    return; // `done` reports the tunnel as gone once dropped
                self->modify(weakTunnel, configuration, onDemandOption, true, restartIfActive, notes,
                             [done](std::optional<TunnelsManagerError> error) { done(std::move(error)); });
            });
        startDeactivation(tunnel);
        return;
    }
    // Any retry left by an earlier stop-first call is dropped, so a later deactivation does not
    // replay it.
    tunnel->setOnDeactivated({});

    const QString oldName = manager->localizedDescription().value_or(QString());
    const bool nameChanged = name != oldName;
    // Only a changed name is checked, so keeping the tunnel's own name is never a conflict.
    if (nameChanged && tunnelNamed(name)) {
        done(TunnelsManagerError::tunnelAlreadyExistsWithThatName());
        return;
    }

    // Taken before the tunnel name or the manager is touched, so a failed save can restore
    // everything.
    const ManagerSnapshot snapshot = ManagerSnapshot::of(*manager);
    const QString previousTunnelName = tunnel->name();
    if (nameChanged)
        tunnel->setName(name);

    const bool configurationChanged = !sameConfiguration(tunnelConfiguration(*manager), configuration);
    // The kill switch, the HTTPS front and the notes live in the record beside the conf text: a
    // panel sends the same profile for the same device and server, so they are written whenever
    // they differ from what the record holds, also for an equal configuration.
    const RecordSettingsChange settingsChange =
        recordSettingsChange(manager->protocolConfiguration(), *configuration, notes);
    // The running tunnel holds the kill-switch flags from its start: a change of them restarts it,
    // whatever else changes, also when it took the conf text live. A new front applies from the
    // next start.
    const bool restartForSettings = settingsChange.killSwitch;
    // Holds the reference setTunnelConfiguration returns; the callback deletes it from the
    // keychain only after a successful save.
    std::optional<QByteArray> staleReference;
    if (configurationChanged || settingsChange.any())
        staleReference = setTunnelConfiguration(*manager, configuration, notes);

    manager->setEnabled(true);
    const bool wasOnDemandEnabled = manager->isOnDemandEnabled();
    onDemandOption.apply(*manager);
    if (shouldEnsureOnDemandEnabled)
        manager->setOnDemandEnabled(true);
    // True only when the caller insists on on-demand and it was off before; only that case reads
    // the preferences back after saving.
    const bool switchingOnDemandOn = !wasOnDemandEnabled && shouldEnsureOnDemandEnabled;

    QPointer<TunnelsManager> self(this);
    QPointer<TunnelContainer> weakTunnel(tunnel);
    manager->saveToPreferences([self, weakTunnel, manager, snapshot, previousTunnelName, nameChanged,
                                configurationChanged, restartIfActive, restartForSettings,
                                switchingOnDemandOn, staleReference, done](std::optional<VpnError> error) {
        if (error) {
            logEvent(LogLevel::error,
                     QStringLiteral("Modify: Saving configuration failed: ") + error->toString());
            // Nothing of the change stays in memory: the tunnel keeps what the preferences hold.
            snapshot.restore(*manager);
            if (weakTunnel && nameChanged)
                weakTunnel->setName(previousTunnelName);
            done(TunnelsManagerError::systemErrorOnModifyTunnel(*error));
            return;
        }
        // Only now is the previous keychain item no longer needed.
        if (staleReference)
            Keychain::deleteReference(*staleReference);
        // The save succeeded but the tunnel or the list is gone, so success is reported and no
        // list change is made.
        if (!self || !weakTunnel || self->indexOf(weakTunnel) < 0) {
            done(std::nullopt);
            return;
        }
        TunnelContainer* tunnel = weakTunnel;
        // A rename re-sorts the whole list and reports the move. For example, renaming "b" to "d"
        // in "a", "b", "c" gives oldIndex 1 and newIndex 2.
        if (nameChanged) {
            const int oldIndex = self->indexOf(tunnel);
            self->sortTunnels();
            const int newIndex = self->indexOf(tunnel);
            self->tellListDelegate([oldIndex, newIndex](TunnelsManagerListDelegate& delegate) {
                delegate.didMoveTunnel(oldIndex, newIndex);
            });
        }
        if (!self || !weakTunnel || self->indexOf(tunnel) < 0) {
            done(std::nullopt);
            return;
        }
        const int index = self->indexOf(tunnel);
        self->tellListDelegate(
            [index](TunnelsManagerListDelegate& delegate) { delegate.didModifyTunnel(index); });
        if (!weakTunnel) {
            done(std::nullopt);
            return;
        }
        const TunnelStatus status = tunnel->status();
        // A restart happens for a changed configuration only when the caller allows it, but always
        // for a kill-switch change, and only for a running tunnel.
        if (((configurationChanged && restartIfActive) || restartForSettings) &&
            (status == TunnelStatus::active || status == TunnelStatus::activating ||
             status == TunnelStatus::reasserting)) {
            // The status is set before the session stops; startDeactivation reads restarting to
            // end a restart.
            tunnel->setStatus(TunnelStatus::restarting);
            if (auto* session = manager->connection())
                session->stopTunnel();
        }
        if (!switchingOnDemandOn) {
            done(std::nullopt);
            return;
        }
        reloadOnDemandState(weakTunnel, manager, "Modify", done);
    });
}

void TunnelsManager::remove(TunnelContainer* tunnel, ErrorCompletion completion) {
    assertMainThread();
    CompletionOnce<std::optional<TunnelsManagerError>> done(
        std::move(completion), std::make_tuple(std::optional(TunnelsManagerError::systemErrorOnRemoveTunnel(
                                   TunnelsManager::goneError()))));
    if (!tunnel) {
        done(TunnelsManagerError::systemErrorOnRemoveTunnel(TunnelsManager::goneError()));
        return;
    }
    const ManagerPointer manager = tunnel->tunnelProvider();
    std::optional<QByteArray> reference;
    // The keychain item is removed only for a tunnel owned by the current user.
    if (tunnel->isOwnedByCurrentUser() && manager->protocolConfiguration())
        reference = manager->protocolConfiguration()->passwordReference;

    QPointer<TunnelsManager> self(this);
    QPointer<TunnelContainer> weakTunnel(tunnel);
    manager->removeFromPreferences(
        [self, weakTunnel, manager, reference, done](std::optional<VpnError> error) {
            if (error) {
                logEvent(LogLevel::error,
                         QStringLiteral("Remove: Saving configuration failed: ") + error->toString());
                done(TunnelsManagerError::systemErrorOnRemoveTunnel(*error));
                return;
            }
            // The item goes only with the tunnel: a failed removal keeps a working tunnel.
            if (reference)
                Keychain::deleteReference(*reference);
            // A tunnel that was already unlisted or deleted still counts as successfully removed.
            if (self && weakTunnel) {
                const int index = self->indexOf(weakTunnel);
                if (index >= 0)
                    self->removeAt(index);
            }
            done(std::nullopt);
        });
}

struct TunnelsManager::RemoveChain {
    // Held through QPointer, so a tunnel deleted before its turn is seen as null and skipped.
    QList<QPointer<TunnelContainer>> tunnels;
    qsizetype next = 0;
    ErrorCompletion completion;
};

void TunnelsManager::removeMultiple(QList<TunnelContainer*> tunnels, ErrorCompletion completion) {
    assertMainThread();
    // Observation is paused for the whole chain, as in addMultiple.
    m_configurationsObservationToken.reset();
    auto chain = std::make_shared<RemoveChain>();
    for (TunnelContainer* tunnel : tunnels)
        chain->tunnels.append(tunnel);
    chain->completion = std::move(completion);
    removeNext(chain);
}

void TunnelsManager::removeNext(std::shared_ptr<RemoveChain> chain) {
    // Tunnels are removed one at a time; past the end, the chain reports success, resumes
    // observing and reloads.
    if (chain->next >= chain->tunnels.size()) {
        chain->completion(std::nullopt);
        observeConfigurations();
        reload();
        return;
    }
    TunnelContainer* tunnel = chain->tunnels[chain->next++];
    if (!tunnel) { // already gone from the list: nothing left to remove
        QMetaObject::invokeMethod(
            this, [this, chain]() { removeNext(chain); }, Qt::QueuedConnection);
        return;
    }
    QPointer<TunnelsManager> self(this);
    remove(tunnel, [self, chain](std::optional<TunnelsManagerError> error) {
        auto step = [self, chain, error]() {
            // The first error ends the chain and the remaining tunnels stay; observation restarts
            // only if the manager still exists.
            if (error) {
                chain->completion(error);
                if (self) {
                    self->observeConfigurations();
                    self->reload();
                }
                return;
            }
            if (!self) {
                chain->completion(
                    TunnelsManagerError::systemErrorOnRemoveTunnel(TunnelsManager::goneError()));
                return;
            }
            self->removeNext(chain);
        };
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
    });
}

void TunnelsManager::setOnDemandEnabled(bool enabled, TunnelContainer* tunnel, ErrorCompletion completion) {
    assertMainThread();
    CompletionOnce<std::optional<TunnelsManagerError>> done(
        std::move(completion), std::make_tuple(std::optional(TunnelsManagerError::systemErrorOnModifyTunnel(
                                   TunnelsManager::goneError()))));
    if (!tunnel) {
        done(TunnelsManagerError::systemErrorOnModifyTunnel(TunnelsManager::goneError()));
        return;
    }
    const ManagerPointer manager = tunnel->tunnelProvider();
    // Both flags must be on to count as enabled, so on-demand on with a disabled manager counts as
    // off and gets re-saved.
    const bool currentlyEnabled = manager->isOnDemandEnabled() && manager->isEnabled();
    if (currentlyEnabled == enabled) {
        done(std::nullopt);
        return;
    }
    // The previous flags are kept for restoring after a failed save.
    const bool wasOn = manager->isOnDemandEnabled();
    const bool wasEnabled = manager->isEnabled();
    manager->setOnDemandEnabled(enabled);
    // The manager is enabled even when on-demand is being turned off.
    manager->setEnabled(true);
    const bool switchingOn = !wasOn && enabled;

    QPointer<TunnelContainer> weakTunnel(tunnel);
    manager->saveToPreferences([weakTunnel, manager, wasOn, wasEnabled, switchingOn,
                                done](std::optional<VpnError> error) {
        if (error) {
            logEvent(LogLevel::error,
                     QStringLiteral("Modify On-Demand: Saving configuration failed: ") + error->toString());
            manager->setOnDemandEnabled(wasOn);
            manager->setEnabled(wasEnabled);
            done(TunnelsManagerError::systemErrorOnModifyTunnel(*error));
            return;
        }
        // Only a switch from off to on reads the preferences back.
        if (!switchingOn) {
            done(std::nullopt);
            return;
        }
        reloadOnDemandState(weakTunnel, manager, "Modify On-Demand", done);
    });
}

void TunnelsManager::startDeactivation(TunnelContainer* tunnel) {
    assertMainThread();
    if (!tunnel)
        return;
    // The activation attempt is cleared before any early return, so the flag ends up false even
    // when the tunnel was already stopped.
    tunnel->setIsAttemptingActivation(false);
    // A stop asked while the tunnel restarts ends the restart: once its session is down it stays
    // down instead of being started again.
    if (tunnel->status() == TunnelStatus::restarting) {
        tunnel->setStatus(TunnelStatus::deactivating);
        tunnel->startDeactivation();
        return;
    }
    // An already stopped or stopping tunnel needs nothing more.
    if (tunnel->status() == TunnelStatus::inactive || tunnel->status() == TunnelStatus::deactivating)
        return;
    tunnel->startDeactivation();
}
