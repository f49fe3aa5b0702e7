#pragma once

#include "app/AppServices.h"
#include "app/ScriptedPanelClient.h"
#include "app/StorePorts.h"
#include "app/TestAppServices.h"
#include "app/VektamorNetwork.h"
#include "app/VektamorStore.h"
#include "tunnel/TunnelTestSupport.h"

#include "panel/AccountKeychain.h"
#include "platform/Clock.h"
#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NetworkPaths.h"
#include "platform/ProbesScripted.h"
#include "platform/core/CaptureSystemLog.h"

#include <QSet>
#include <gtest/gtest.h>
#include <system_error>

// Counts the secret-store reads, so a test can tell the keychain was not asked. It stands for a
// Secret Service, unless a test makes it the memory of a run without one (`persistent` false) or a
// locked keyring that refuses every new item.
class CountingSecretStore : public platform::MemorySecretStore {
public:
    std::optional<QByteArray> find(const QString& service, const std::optional<QString>& account) override {
        ++finds;
        return MemorySecretStore::find(service, account);
    }
    bool add(const QString& service, const QString& account, const QByteArray& secret) override {
        return !refuseAdds && MemorySecretStore::add(service, account, secret);
    }
    bool isPersistent() const override { return persistent; }
    int finds = 0;
    bool persistent = true;
    bool refuseAdds = false;
};

// Settings kept as the settings file keeps them: a value is held for this run even when its write
// fails, and a restart reads only what was written. While `failure` is set every write and removal
// fails with it. `problem` is what the start reports of reading them.
class FaultyUserDefaults final : public platform::UserDefaults {
public:
    QVariant value(const QString& key) const override { return m_held->value(key); }
    std::error_code write(const QString& key, const QVariant& value) override {
        if (const std::error_code refused = m_held->write(key, value))
            return refused;
        if (failure)
            return failure;
        m_keys.insert(key);
        return m_saved->write(key, value);
    }
    std::error_code erase(const QString& key) override {
        (void)m_held->erase(key);
        if (failure)
            return failure;
        return m_saved->erase(key);
    }
    std::optional<LoadProblem> loadProblem() const override { return problem; }
    // What a new run reads: only what was written.
    void restart() {
        m_held = std::make_unique<platform::MemoryUserDefaults>();
        for (const QString& key : m_keys) {
            if (const QVariant saved = m_saved->value(key); saved.isValid())
                (void)m_held->write(key, saved);
        }
    }
    QVariant savedValue(const QString& key) const { return m_saved->value(key); }

    std::error_code failure;
    std::optional<LoadProblem> problem;

private:
    std::unique_ptr<platform::MemoryUserDefaults> m_held = std::make_unique<platform::MemoryUserDefaults>();
    std::unique_ptr<platform::MemoryUserDefaults> m_saved = std::make_unique<platform::MemoryUserDefaults>();
    QSet<QString> m_keys;
};

class MemoryLoginItem final : public StoreLoginItem {
public:
    bool setEnabled(bool enabled, Failure& failed) override {
        calls.push_back(enabled);
        if (failure) {
            failed = *failure;
            return false;
        }
        return true;
    }
    std::vector<bool> calls;
    std::optional<Failure> failure;
};

class RecordingNotifier final : public StoreNotifier {
public:
    struct Notice {
        QString identifier;
        QString title;
        QString body;
    };
    void requestAuthorization() override { ++authorizationRequests; }
    void notify(const QString& identifier, const QString& title, const QString& body) override {
        notices.push_back({identifier, title, body});
    }
    int authorizationRequests = 0;
    std::vector<Notice> notices;
};

// Whether a store action has ended, and its value.
template <typename T> struct Running {
    std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
    bool done() const { return result->has_value(); }
    const T& value() const { return **result; }
};

template <typename T> Running<T> start(QCoro::Task<T> task) {
    Running<T> running;
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> {
        out->emplace(co_await std::move(t));
    }(std::move(task), running.result);
    return running;
}

inline Running<bool> start(QCoro::Task<void> task) {
    Running<bool> running;
    [](QCoro::Task<void> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        co_await std::move(t);
        out->emplace(true);
    }(std::move(task), running.result);
    return running;
}

// Memory user defaults and secrets, a scripted panel, VPN layer, probes and network, a manual
// clock, and recorders for the login item and notifications.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Over the scripted panel unless another client is given.
    std::unique_ptr<VektamorStore> makeStore(PanelClient* panel = nullptr);
    // A manager over the scripted VPN layer with the tunnels it holds now.
    void loadManager();
    // A remembered account: name, password and optionally a session token.
    void rememberAccount(std::optional<QString> token = QStringLiteral("tok-1"));
    // Installs a tunnel "Vektamor" in the VPN layer before the manager loads.
    void preinstallTunnel();
    // Runs the event loop until `done` or a short real-time limit.
    bool waitFor(const std::function<bool()>& done) { return testsupport::waitUntil(done); }
    template <typename T> T finish(Running<T> running) {
        EXPECT_TRUE(waitFor([&] { return running.done(); }));
        return running.done() ? running.value() : T{};
    }
    void settle() { tunneltest::settle(); }
    // Installs the fixture's doubles (as they stand now) through a fresh owner, with the given
    // setting to reduce motion or one that is off.
    void reinstallServices(std::shared_ptr<platform::ReduceMotion> reduceMotion = nullptr);

    static VektamorConfigResponse profileReply(std::optional<QString> token = QStringLiteral("tok-1"));

    std::shared_ptr<platform::MemoryUserDefaults> m_defaults;
    std::shared_ptr<CountingSecretStore> m_secrets;
    std::shared_ptr<platform::vpn::ScriptedVpnBackend> m_backend;
    std::unique_ptr<TunnelsManager> m_manager;
    ScriptedPanelClient m_panel;
    platform::ManualClock m_clock;
    platform::ScriptedProbes m_probes;
    std::shared_ptr<VektamorNetwork> m_network;
    std::unique_ptr<AppServices> m_services;
    MemoryLoginItem m_loginItem;
    RecordingNotifier m_notifier;
};
