// The connect story through the real pieces: the panel stub over pinned HTTPS, the Linux VPN
// layer and the stand-in tunnel extension it launches. Only the probes are scripted, so that
// nothing leaves the machine.
#include "app/StubStoreFixture.h"

#include "platform/vpn/LinuxVpnBackend.h"

#include <QTemporaryDir>
#include <csignal>

using namespace std::chrono_literals;

namespace {

class StoreEndToEndTest : public StubStoreFixture {
protected:
    void SetUp() override {
        StubStoreFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_folders.isValid());
        platform::vpn::LinuxVpnBackendOptions options;
        options.preferencesDirectory = m_folders.filePath(QStringLiteral("prefs"));
        options.runtimeDirectory = m_folders.filePath(QStringLiteral("run"));
        options.extensionPath = QStringLiteral(VK_TUNNEL_STANDIN_PATH);
        m_vpn = std::make_unique<platform::vpn::LinuxVpnBackend>(options);
        m_probes.connectivityFallback = 42.0;
    }
    void TearDown() override {
        m_store.reset();
        m_manager.reset();
        settle();
        // Every extension this test started is ended by its process id.
        for (qint64 pid : m_launched)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        m_vpn.reset();
        StubStoreFixture::TearDown();
    }
    // Runs the event loop until `done`, moving the store's clock on while the tunnel stands still
    // (active or inactive): its starts and stops take real time, which the clock must not outrun.
    bool driveUntil(const std::function<bool()>& done) {
        return testsupport::waitUntil(
            [&] {
                noteLaunched();
                TunnelContainer* tunnel =
                    m_manager ? m_manager->tunnelNamed(QStringLiteral("Vektamor")) : nullptr;
                const TunnelStatus status = tunnel ? tunnel->status() : TunnelStatus::inactive;
                if (status == TunnelStatus::active || status == TunnelStatus::inactive)
                    m_clock.advance(100ms);
                return done();
            },
            15000);
    }
    void noteLaunched() {
        TunnelContainer* tunnel = m_manager ? m_manager->tunnelNamed(QStringLiteral("Vektamor")) : nullptr;
        if (!tunnel)
            return;
        const auto pid = m_vpn->launchedProcessId(tunnel->tunnelProvider()->identifier());
        if (pid && !m_launched.contains(*pid))
            m_launched.append(*pid);
    }

    QTemporaryDir m_folders;
    std::unique_ptr<platform::vpn::LinuxVpnBackend> m_vpn;
    std::unique_ptr<VektamorStore> m_store;
    QList<qint64> m_launched;
};

TEST_F(StoreEndToEndTest, SignInConnectCountersMoveDisconnect) {
    bool loaded = false;
    TunnelsManager::create(*m_vpn, [&](TunnelsManager::CreateResult result) {
        if (auto* manager = std::get_if<std::unique_ptr<TunnelsManager>>(&result))
            m_manager = std::move(*manager);
        loaded = true;
    });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    ASSERT_TRUE(m_manager);
    m_store = makeStore(&m_api);
    VektamorStore& store = *m_store;
    store.attach(m_manager.get());

    finish(start(store.signIn(QStringLiteral("demo"), QStringLiteral("vektamor-demo-2026"))));
    ASSERT_TRUE(store.isSignedIn()) << store.errorMessage().value_or("").toStdString();
    ASSERT_FALSE(store.nodes().isEmpty());

    const auto connecting = start(store.toggleConnection());
    ASSERT_TRUE(driveUntil([&] { return connecting.done(); }));
    ASSERT_TRUE(driveUntil([&] { return store.isConnected(); }))
        << store.errorMessage().value_or("").toStdString();
    EXPECT_EQ(store.connectStage(), 3);
    EXPECT_FALSE(store.errorMessage().has_value());
    ASSERT_TRUE(store.connectedRoute().has_value());
    EXPECT_TRUE(store.tunnelGateway().has_value());

    // Two monitor cycles read the stand-in's counters, which rise with every query.
    ASSERT_TRUE(driveUntil([&] { return store.rxBytes() > 0; }));
    const quint64 firstRx = store.rxBytes();
    ASSERT_TRUE(driveUntil([&] { return store.rxBytes() > firstRx && store.rxRate() > 0; }));
    EXPECT_GE(store.checksTotal(), 2);
    EXPECT_GT(store.txBytes(), 0u);

    const auto disconnecting = start(store.toggleConnection());
    ASSERT_TRUE(driveUntil([&] { return disconnecting.done() && store.status() == TunnelStatus::inactive; }));
    EXPECT_EQ(store.monitorTask(), nullptr);
    EXPECT_EQ(store.rxBytes(), 0u);
    EXPECT_TRUE(m_notifier.notices.empty()) << "the user's own disconnect posts nothing";
}

} // namespace
