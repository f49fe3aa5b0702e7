/*
 * Shared fixture and helpers for the tunnel-manager tests. TunnelTest installs a scripted VPN
 * backend, in-memory user defaults and a test secret store as process-wide services in SetUp, and
 * clears them in TearDown once the manager is gone. loadManager waits for the asynchronous
 * TunnelsManager::create and hooks up delegates that record activation events and list changes for
 * later comparison. settle pumps the event loop so queued completions and deferred deletions run.
 * confText and makeConfiguration produce a fixed configuration in which only the endpoint and the
 * MTU can vary.
 */
#pragma once

#include "common/EventLoopWait.h"

#include "config/core/TunnelConfiguration.h"
#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/core/CaptureSystemLog.h"
#include "platform/vpn/ScriptedVpnBackend.h"
#include "tunnel/ProviderConfiguration.h"
#include "tunnel/TunnelContainer.h"
#include "tunnel/TunnelsManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tunneltest {

// The memory store the application falls back on, so the tunnels meet its rules (one item per
// service and account), with what the tests look at and a way to make reference queries fail. It
// stands for a Secret Service: what is saved there counts as kept.
class TestSecretStore : public platform::MemorySecretStore {
public:
    TestSecretStore() : MemorySecretStore(Lifetime::standsForKeyring) {}
    // Adds an item and gives its reference; empty, with a test failure, when the store refused it.
    QByteArray addItem(const QString& service, const QString& account, const QByteArray& secret) {
        // The service's references are taken before the add, so the new item shows up as the one
        // reference not in this snapshot. The base-class call bypasses failReferenceQueries, and
        // value_or treats a failed query as an empty list.
        const QList<QByteArray> before = MemorySecretStore::references(service).value_or(QList<QByteArray>{});
        EXPECT_TRUE(add(service, account, secret)) << "refused item " << account.toStdString();
        for (const QByteArray& reference :
             MemorySecretStore::references(service).value_or(QList<QByteArray>{})) {
            if (!before.contains(reference))
                return reference;
        }
        return {};
    }
    bool contains(const QByteArray& reference) { return findByReference(reference).has_value(); }
    // When set, the override below reports every reference query as failed (nullopt) for any
    // service; addItem is not affected.
    bool failReferenceQueries = false;

    std::optional<QList<QByteArray>> references(const QString& service) override {
        if (failReferenceQueries)
            return std::nullopt;
        return MemorySecretStore::references(service);
    }
};

using testsupport::waitUntil;

// Lets every queued completion and status step run.
inline void settle(int rounds = 30) {
    for (int i = 0; i < rounds; ++i) {
        // Each round waits at most 2 ms for events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        // Sending DeferredDelete explicitly destroys objects released with deleteLater, which
        // processEvents alone leaves pending here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline const char* const kKeys[] = {
    "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=", "AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=",
    "AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=", "BAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ=",
    "BQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU="};

// Every configuration uses the same two keys, so tunnels differ only by endpoint, MTU and name.
// Changing the MTU is how tests make a configuration differ. The last arg() call fills %3 and %4
// together.
inline QString confText(const QString& endpoint = QStringLiteral("198.51.100.7:51820"), int mtu = 1280) {
    return QStringLiteral(
               "[Interface]\nPrivateKey = %1\nAddress = 10.8.0.2/32\nMTU = %2\n\n[Peer]\nPublicKey = "
               "%3\nAllowedIPs = 0.0.0.0/0\nEndpoint = %4\n")
        .arg(QLatin1String(kKeys[0]))
        .arg(mtu)
        .arg(QLatin1String(kKeys[1]), endpoint);
}

inline std::shared_ptr<TunnelConfiguration> makeConfiguration(const QString& name, int mtu = 1280) {
    // Two calls with the same name and MTU produce the same text; tests rely on this for a modify
    // that changes nothing.
    return parseNamedConfiguration(confText(QStringLiteral("198.51.100.7:51820"), mtu), name);
}

// One entry per delegate call; only the error field that fits the kind is set. The QPointer turns
// null if the tunnel is deleted afterwards.
struct ActivationEvent {
    enum class Kind { attemptFailed, attemptSucceeded, failed, succeeded } kind;
    QPointer<TunnelContainer> tunnel;
    std::optional<ActivationAttemptError> attemptError;
    std::optional<ActivationError> error;
};

class RecordingActivationDelegate : public TunnelsManagerActivationDelegate {
public:
    void activationAttemptFailed(TunnelContainer* tunnel, const ActivationAttemptError& error) override {
        events.push_back({ActivationEvent::Kind::attemptFailed, tunnel, error, std::nullopt});
    }
    void activationAttemptSucceeded(TunnelContainer* tunnel) override {
        events.push_back({ActivationEvent::Kind::attemptSucceeded, tunnel, std::nullopt, std::nullopt});
    }
    void activationFailed(TunnelContainer* tunnel, const ActivationError& error) override {
        events.push_back({ActivationEvent::Kind::failed, tunnel, std::nullopt, error});
    }
    void activationSucceeded(TunnelContainer* tunnel) override {
        events.push_back({ActivationEvent::Kind::succeeded, tunnel, std::nullopt, std::nullopt});
    }
    int count(ActivationEvent::Kind kind) const {
        int n = 0;
        for (const auto& event : events)
            n += event.kind == kind ? 1 : 0;
        return n;
    }
    std::vector<ActivationEvent> events;
};

// Records each call as "add i", "modify i", "move from to" or "remove i", so tests can compare the
// whole sequence as a string list.
class RecordingListDelegate : public TunnelsManagerListDelegate {
public:
    void didAddTunnel(int index) override { calls.append(QStringLiteral("add %1").arg(index)); }
    void didModifyTunnel(int index) override { calls.append(QStringLiteral("modify %1").arg(index)); }
    void didMoveTunnel(int from, int to) override {
        calls.append(QStringLiteral("move %1 %2").arg(from).arg(to));
    }
    void didRemoveTunnel(int index) override { calls.append(QStringLiteral("remove %1").arg(index)); }
    QStringList calls;
};

// Scripted VPN backend, memory defaults and secrets, a captured system log.
class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_shared<platform::vpn::ScriptedVpnBackend>();
        defaults = std::make_shared<platform::MemoryUserDefaults>();
        secrets = std::make_shared<TestSecretStore>();
        installServices();
        // The activation watchdog only ticks in the tests that shorten it, however slow the machine.
        TunnelContainer::setActivationTimerIntervalForTesting(
            std::chrono::milliseconds(testsupport::kFailsafeMs));
    }
    void TearDown() override {
        // The manager goes first, and its queued work is settled while the doubles are still
        // installed. Only then are the services cleared.
        manager.reset();
        settle(5);
        uninstallServices();
    }

    // Makes the doubles the process's services. The tunnel layer has no owner of its own for them;
    // fixtures above it install them through the application's.
    virtual void installServices() {
        platform::vpn::VpnBackend::setShared(backend);
        platform::UserDefaults::setStandard(defaults);
        platform::SecretStore::setShared(secrets);
    }
    virtual void uninstallServices() {
        platform::vpn::VpnBackend::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
        platform::SecretStore::setShared(nullptr);
    }

    // A manager over the backend's current records, with recording delegates.
    TunnelsManager& loadManager() {
        // create reports through a callback, possibly on a later event-loop turn, so the result is
        // waited for.
        std::optional<TunnelsManager::CreateResult> result;
        TunnelsManager::create(*backend, [&](TunnelsManager::CreateResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // std::get throws if create reported an error instead of a manager, so a fixture whose
        // load fails stops here.
        manager = std::move(std::get<std::unique_ptr<TunnelsManager>>(*result));
        manager->setActivationDelegate(activation);
        manager->setTunnelsListDelegate(list);
        return *manager;
    }

    // Returns nullptr when the add reported an error. Otherwise it settles first, so the list
    // delegate has seen the add, and then looks the tunnel up by name (the first tunnel with that
    // name).
    TunnelContainer* addTunnel(const QString& name) {
        std::optional<TunnelsManager::AddResult> result;
        manager->add(makeConfiguration(name), OnDemandOption::off(),
                     [&](TunnelsManager::AddResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        settle();
        if (!result || !std::holds_alternative<TunnelContainer*>(*result))
            return nullptr;
        return manager->tunnelNamed(name);
    }

    bool logContains(std::string_view text) const { return log.contains(text); }

    // Declared first, so it is destroyed last and keeps capturing while the other members go.
    platform::CaptureSystemLog log;
    std::shared_ptr<platform::vpn::ScriptedVpnBackend> backend;
    std::shared_ptr<platform::MemoryUserDefaults> defaults;
    std::shared_ptr<TestSecretStore> secrets;
    // The fixture keeps its own references to the delegates; loadManager passes them to each new
    // manager.
    std::shared_ptr<RecordingActivationDelegate> activation = std::make_shared<RecordingActivationDelegate>();
    std::shared_ptr<RecordingListDelegate> list = std::make_shared<RecordingListDelegate>();
    // Declared last, so it is destroyed before the doubles and delegates, even if TearDown did not
    // reset it.
    std::unique_ptr<TunnelsManager> manager;
};

} // namespace tunneltest
