/*
 * Builds fresh test doubles for every test and installs them as the process-wide services. It also
 * makes stores wired to the fixture's members. TearDown undoes the setup in reverse.
 */
#include "app/StoreTestSupport.h"

void StoreFixture::SetUp() {
    m_defaults = std::make_shared<platform::MemoryUserDefaults>();
    // Each store starts with the language setting "en" rather than whatever default the store
    // would pick.
    m_defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
    m_secrets = std::make_shared<CountingSecretStore>();
    m_backend = std::make_shared<platform::vpn::ScriptedVpnBackend>();
    m_network = std::make_shared<VektamorNetwork>(std::make_unique<platform::ScriptedNetworkPaths>());
    reinstallServices();
    VektamorStore::resetNotificationAuthorizationForTesting();
}

void StoreFixture::reinstallServices(std::shared_ptr<platform::ReduceMotion> reduceMotion) {
    // The program's owner of the process-wide services, over the doubles.
    m_services.reset();
    m_services = std::make_unique<TestAppServices>(
        AppServices::Replacements{m_defaults, m_secrets, m_backend, m_network, std::move(reduceMotion)});
}

void StoreFixture::TearDown() {
    // The manager goes first and settle() runs its queued work before the services it depends on
    // are removed.
    m_manager.reset();
    settle();
    m_services.reset();
}

std::unique_ptr<VektamorStore> StoreFixture::makeStore(PanelClient* panel) {
    VektamorStoreServices services;
    // The store keeps raw pointers to fixture members, so it must not outlive the fixture.
    services.panel = panel ? panel : &m_panel;
    services.clock = &m_clock;
    services.probes = &m_probes;
    services.network = m_network.get();
    services.loginItem = &m_loginItem;
    services.notifier = &m_notifier;
    return std::make_unique<VektamorStore>(services);
}

void StoreFixture::loadManager() {
    bool loaded = false;
    // When creation fails, the result holds no manager, m_manager stays null, and the second
    // assertion stops the test.
    TunnelsManager::create(*m_backend, [&](TunnelsManager::CreateResult result) {
        if (auto* manager = std::get_if<std::unique_ptr<TunnelsManager>>(&result))
            m_manager = std::move(*manager);
        loaded = true;
    });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    ASSERT_TRUE(m_manager);
}

void StoreFixture::rememberAccount(std::optional<QString> token) {
    ASSERT_EQ(keychainSaveCredentials(QStringLiteral("alice"), QStringLiteral("pa55-secret")),
              KeychainSave::kept);
    ASSERT_EQ(keychainSaveSessionToken(token), KeychainSave::kept);
}

void StoreFixture::preinstallTunnel() {
    loadManager();
    bool added = false;
    m_manager->add(tunneltest::makeConfiguration(QStringLiteral("Vektamor")), OnDemandOption::off(),
                   [&](TunnelsManager::AddResult) { added = true; });
    ASSERT_TRUE(waitFor([&] { return added; }));
    // The manager is dropped once the tunnel is added, so the next loadManager or store finds the
    // tunnel in the backend rather than in a live manager.
    m_manager.reset();
    settle();
}

VektamorConfigResponse StoreFixture::profileReply(std::optional<QString> token) {
    VektamorConfigResponse reply;
    reply.config = tunneltest::confText();
    reply.sessionToken = std::move(token);
    VektamorAccountPlan plan;
    plan.connectionMode = QStringLiteral("gaming");
    reply.account = plan;
    reply.accountLabel = QStringLiteral("Alice");
    return reply;
}
