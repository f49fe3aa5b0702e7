/*
 * Test fixtures for the application shell. RecordingAlerts and RecordingLoginItem record each call
 * made to the alert presenter and the login item. ShellTest builds an AppDelegate over them,
 * together with a scripted panel, a manual clock, scripted probes and a scripted network. Its
 * ScopedEnv members point the XDG data, config and runtime variables into a scratch folder while
 * the fixture is being constructed, so this happens before SetUp or any launch. services() hands
 * out raw pointers into the fixture's members, so TearDown destroys the delegate before anything
 * else goes.
 */
#pragma once

#include "app/ScriptedPanelClient.h"
#include "app/StorePorts.h"
#include "app/TestAppServices.h"
#include "app/VektamorNetwork.h"
#include "common/ScopedEnv.h"
#include "platform/Clock.h"
#include "platform/NetworkPaths.h"
#include "platform/ProbesScripted.h"
#include "tunnel/TunnelTestSupport.h"
#include "ui/shell/AlertPresenter.h"
#include "ui/shell/AppDelegate.h"

#include <QTemporaryDir>
#include <deque>

// Keeps every alert and answers from a script (the first button when the script is empty).
class RecordingAlerts final : public AlertPresenter {
public:
    struct Shown {
        QString title;
        QString message;
        QStringList buttons;
        bool onWindow = false;
        bool about = false;
    };
    // The alert is recorded before whileShown runs, so a callback that looks at shown already sees
    // it. Replies are taken front first, and an empty queue answers 0, the index of the first
    // button.
    int run(const ShellAlert& alert) override {
        shown.push_back({alert.title, alert.message, alert.buttons, alert.window != nullptr, alert.about});
        // std::exchange clears the hook before calling it, so it runs for one alert only, even if
        // the callback itself raises another alert.
        if (whileShown)
            std::exchange(whileShown, nullptr)();
        if (replies.empty())
            return 0;
        const int reply = replies.front();
        replies.pop_front();
        return reply;
    }
    std::vector<Shown> shown;
    std::deque<int> replies;
    // Runs once while the next alert is open, as a click elsewhere would.
    std::function<void()> whileShown;
};

class RecordingLoginItem final : public StoreLoginItem {
public:
    // Always reports success and never fills in Failure; calls keeps each requested state in
    // order.
    bool setEnabled(bool enabled, Failure&) override {
        calls.push_back(enabled);
        return true;
    }
    std::vector<bool> calls;
};

// An application over a scripted VPN layer and panel, with scratch folders, recorded alerts and
// a recorded exit.
class ShellTest : public tunneltest::TunnelTest {
protected:
    // Sets the language setting to en before any test launches the delegate, so the texts the
    // tests compare against are the English ones.
    void SetUp() override {
        TunnelTest::SetUp();
        defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
    }
    // Through the program's own owner of the process-wide services.
    void installServices() override {
        // The network is held shared because both the replacement services and services() use it,
        // the latter through m_network.get().
        m_network = std::make_shared<VektamorNetwork>(std::make_unique<platform::ScriptedNetworkPaths>());
        m_services = std::make_unique<TestAppServices>(
            AppServices::Replacements{defaults, secrets, backend, m_network, nullptr});
    }
    void uninstallServices() override { m_services.reset(); }
    // The delegate goes first because it holds pointers into this fixture's members. settle(5)
    // then lets queued events run before the tunnel layer is torn down.
    void TearDown() override {
        m_delegate.reset();
        tunneltest::settle(5);
        TunnelTest::TearDown();
    }

    ShellServices services() {
        ShellServices s;
        s.store.panel = &m_panel;
        s.store.clock = &m_clock;
        s.store.probes = &m_probes;
        s.store.network = m_network.get();
        s.store.loginItem = &m_loginItem;
        s.vpn = backend.get();
        s.alerts = &m_alerts;
        // Both lambdas capture this. Changing m_trayAvailable after launch therefore changes what
        // the shell sees the next time it asks, and exit codes are only recorded, never acted on.
        s.trayAvailable = [this] { return m_trayAvailable; };
        s.exit = [this](int code) { m_exits.push_back(code); };
        return s;
    }

    // Launches and waits until the tunnels have loaded (or loading has failed).
    AppDelegate& launch(bool atLoginArgument = false) {
        m_delegate = std::make_unique<AppDelegate>(services());
        m_delegate->launch(atLoginArgument);
        // The wait ends when the store exists or an exit has been requested, so a launch that
        // quits early still returns. A timeout only fails the expectation; the delegate is
        // returned anyway.
        EXPECT_TRUE(tunneltest::waitUntil([&] { return m_delegate->store() || !m_exits.empty(); }));
        tunneltest::settle();
        return *m_delegate;
    }

    QTemporaryDir m_scratch;
    // Members are constructed in declaration order, so m_scratch already exists when these paths
    // are built from it.
    ScopedEnv m_data{"XDG_DATA_HOME", (m_scratch.path() + QStringLiteral("/data")).toUtf8()};
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_scratch.path() + QStringLiteral("/config")).toUtf8()};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", (m_scratch.path() + QStringLiteral("/run")).toUtf8()};
    ScriptedPanelClient m_panel;
    platform::ManualClock m_clock;
    platform::ScriptedProbes m_probes;
    std::shared_ptr<VektamorNetwork> m_network;
    std::unique_ptr<TestAppServices> m_services;
    RecordingLoginItem m_loginItem;
    RecordingAlerts m_alerts;
    bool m_trayAvailable = true;
    std::vector<int> m_exits;
    std::unique_ptr<AppDelegate> m_delegate;
};
