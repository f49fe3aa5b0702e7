/*
 * Sets up and tears down the fixture declared in CardsStoreFixture.h. SetUp fixes the font, then
 * installs English memory defaults and a memory secret store process-wide. Only after that is the
 * store built on the scripted panel, clock, probes and network. TearDown undoes these steps in
 * reverse order.
 */
#include "ui/home_cards/CardsStoreFixture.h"

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "ui/home/GoldenImage.h"

#include <QCoreApplication>

void CardsStoreTest::SetUp() {
    // TearDown puts this font back, so later tests don't inherit the golden font.
    m_savedFont = QApplication::font();
    hometest::useGoldenFont();
    m_defaults = std::make_shared<platform::MemoryUserDefaults>();
    m_defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
    platform::UserDefaults::setStandard(m_defaults);
    m_secrets = std::make_shared<platform::MemorySecretStore>();
    platform::SecretStore::setShared(m_secrets);
    m_network = std::make_unique<VektamorNetwork>(std::make_unique<platform::ScriptedNetworkPaths>());
    VektamorStoreServices services;
    services.panel = &m_panel;
    services.clock = &m_clock;
    services.probes = &m_probes;
    services.network = m_network.get();
    m_store = std::make_unique<VektamorStore>(services);
    // Work queued while the store was constructed runs before the test body starts.
    settle();
}

void CardsStoreTest::TearDown() {
    // The store is destroyed and its queued work run while the shared secret store is still
    // installed; only then is the secret store cleared.
    m_store.reset();
    settle();
    platform::SecretStore::setShared(nullptr);
    // Back to the English memory defaults of the whole run.
    auto defaults = std::make_shared<platform::MemoryUserDefaults>();
    defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
    platform::UserDefaults::setStandard(defaults);
    QApplication::setFont(m_savedFont);
}

void CardsStoreTest::settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
