/*
 * Tests the process-wide reduce-motion setting and DesktopReduceMotion, which reads the preference
 * through a settings portal on D-Bus. The portal tests need a bus of their own:
 * DesktopReduceMotionIntegration reruns this program under dbus-run-session with
 * motionSessionMarker set. The fixture skips unless that marker is present, so its tests run only
 * in that child. There a FakeSettingsPortal is exported on a separately named connection, and each
 * test waits for settled() before reading reduce() and source().
 */
#include "FakeSettingsPortal.h"
#include "PrivateSessionBus.h"
#include "common/EventLoopWait.h"

#include "platform/DesktopReduceMotion.h"
#include "platform/ReduceMotion.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

// runInPrivateSession sets this environment variable in the child, and its presence tells a test
// that it runs inside the private session.
constexpr auto motionSessionMarker = "VEKTAMOR_REDUCE_MOTION_SESSION";

bool insideMotionSession() {
    return qEnvironmentVariableIsSet(motionSessionMarker);
}

} // namespace

// shared() reports off until a ManualReduceMotion is installed. After that it follows the manual
// value and signals each real change once, so setting true twice counts one change.
// setShared(nullptr) returns it to off, which also keeps later tests in this process from seeing
// the manual value.
TEST(ReduceMotion, TheProcessSettingIsOffUntilOneIsInstalled) {
    EXPECT_FALSE(ReduceMotion::shared().reduce());
    auto manual = std::make_shared<ManualReduceMotion>(false);
    ReduceMotion::setShared(manual);
    int changes = 0;
    QObject::connect(&ReduceMotion::shared(), &ReduceMotion::changed, [&](bool) { ++changes; });
    manual->setReduce(true);
    manual->setReduce(true);
    EXPECT_TRUE(ReduceMotion::shared().reduce());
    EXPECT_EQ(changes, 1) << "only a change is said";
    ReduceMotion::setShared(nullptr);
    EXPECT_FALSE(ReduceMotion::shared().reduce());
}

TEST(DesktopReduceMotion, WithoutASessionBusItIsOff) {
    // The address names a socket that does not exist. Construction must still settle at once and
    // report off.
    const QDBusConnection noBus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/vektamor-test-bus"), QStringLiteral("vk-no-bus-motion"));
    DesktopReduceMotion setting(noBus);
    EXPECT_TRUE(setting.settled());
    EXPECT_FALSE(setting.reduce());
    // Removes the named connection so the name can be used again.
    QDBusConnection::disconnectFromBus(QStringLiteral("vk-no-bus-motion"));
}

// Runs the DesktopReduceMotionInSession tests on a private session bus and reports their outcome.
TEST(DesktopReduceMotionIntegration, RunsOnAPrivateSessionBus) {
    // All four DesktopReduceMotionInSession tests must pass inside the child, whose scratch home
    // is made under /tmp.
    testsupport::expectPassedInPrivateSession(QStringLiteral("/tmp/vkmotion-XXXXXX"), motionSessionMarker,
                                              QStringLiteral("DesktopReduceMotionInSession.*"), 4);
}

namespace {

// The portal on its own connection, so calls to it travel through the bus as from another program.
class DesktopReduceMotionInSession : public ::testing::Test {
protected:
    // The server side opens its own named connection rather than sessionBus(), so the fake portal
    // and the DesktopReduceMotion under test are different bus clients.
    void SetUp() override {
        if (!insideMotionSession())
            GTEST_SKIP() << "runs inside the private session that DesktopReduceMotionIntegration starts";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        m_serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")));
        ASSERT_TRUE(m_serverBus->isConnected());
    }
    // Unregisters the portal and drops its connection so the next test can claim the service name
    // again. The null check covers tests that skipped before the connection was opened.
    void TearDown() override {
        if (m_serverBus) {
            m_serverBus->unregisterObject(QLatin1String(DesktopReduceMotion::objectPath));
            m_serverBus->unregisterService(QLatin1String(DesktopReduceMotion::serviceName));
            m_serverBus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        }
    }

    // Exports the fake's slots at the portal path first, then claims the service name. Tests that
    // want no portal never call this.
    void startPortal() {
        ASSERT_TRUE(m_serverBus->registerObject(QLatin1String(DesktopReduceMotion::objectPath), &m_portal,
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_serverBus->registerService(QLatin1String(DesktopReduceMotion::serviceName)));
    }

    static QPair<QString, QString> appearance() {
        return {QLatin1String(DesktopReduceMotion::appearanceNamespace),
                QLatin1String(DesktopReduceMotion::appearanceKey)};
    }
    static QPair<QString, QString> gnome() {
        return {QLatin1String(DesktopReduceMotion::gnomeNamespace),
                QLatin1String(DesktopReduceMotion::gnomeKey)};
    }

    FakeSettingsPortal m_portal;
    std::unique_ptr<QDBusConnection> m_serverBus;
};

} // namespace

// Each row builds a fresh DesktopReduceMotion against the fake's current table. The appearance key
// wins whenever it is present: 1 reduces and any other number does not. Without it, GNOME's key is
// read inverted (animations false means reduce), and a value that is not a flag counts as no
// source. readOne false makes the fake act as an older portal, and both keys must still be read.
TEST_F(DesktopReduceMotionInSession, TheStartReadingTakesThePortalsKeyElseGnomesElseOff) {
    using Source = DesktopReduceMotion::Source;
    struct Row {
        const char* name;
        std::optional<QVariant> appearanceValue;
        std::optional<QVariant> gnomeValue;
        bool readOne;
        bool reduce;
        Source source;
    };
    const std::vector<Row> rows{
        {"portal reduce", QVariant(uint(1)), QVariant(true), true, true, Source::appearance},
        {"portal no preference wins over GNOME", QVariant(uint(0)), QVariant(false), true, false,
         Source::appearance},
        {"portal value unknown", QVariant(uint(2)), std::nullopt, true, false, Source::appearance},
        {"portal before ReadOne", QVariant(uint(1)), std::nullopt, false, true, Source::appearance},
        {"GNOME animations off", std::nullopt, QVariant(false), true, true, Source::gnome},
        {"GNOME animations on", std::nullopt, QVariant(true), true, false, Source::gnome},
        {"GNOME through an old portal", std::nullopt, QVariant(false), false, true, Source::gnome},
        {"GNOME value not a flag", std::nullopt, QVariant(QStringLiteral("no")), true, false, Source::none},
        {"neither", std::nullopt, std::nullopt, true, false, Source::none},
    };
    startPortal();
    for (const Row& row : rows) {
        m_portal.settings.clear();
        if (row.appearanceValue)
            m_portal.settings[appearance()] = *row.appearanceValue;
        if (row.gnomeValue)
            m_portal.settings[gnome()] = *row.gnomeValue;
        m_portal.readOne = row.readOne;
        DesktopReduceMotion setting(QDBusConnection::sessionBus());
        ASSERT_TRUE(testsupport::waitUntil([&] { return setting.settled(); })) << row.name;
        EXPECT_EQ(setting.reduce(), row.reduce) << row.name;
        EXPECT_EQ(setting.source(), row.source) << row.name;
    }
}

// No portal is started, so no service answers, yet the setting must still settle and report off.
TEST_F(DesktopReduceMotionInSession, WithoutAPortalItIsOff) {
    DesktopReduceMotion setting(QDBusConnection::sessionBus());
    ASSERT_TRUE(testsupport::waitUntil([&] { return setting.settled(); }));
    EXPECT_FALSE(setting.reduce());
    EXPECT_EQ(setting.source(), DesktopReduceMotion::Source::none);
}

// A change to the appearance key is signalled. A later GNOME change is ignored while the
// appearance key exists, so the second signal comes only from the appearance key going back to 0.
TEST_F(DesktopReduceMotionInSession, FollowsThePortalsKeyAsItChanges) {
    m_portal.settings[appearance()] = QVariant(uint(0));
    m_portal.settings[gnome()] = QVariant(true);
    startPortal();
    DesktopReduceMotion setting(QDBusConnection::sessionBus());
    ASSERT_TRUE(testsupport::waitUntil([&] { return setting.settled(); }));
    QList<bool> said;
    QObject::connect(&setting, &ReduceMotion::changed, [&](bool reduce) { said.append(reduce); });

    const QString path = QLatin1String(DesktopReduceMotion::objectPath);
    m_portal.change(*m_serverBus, path, appearance().first, appearance().second, QVariant(uint(1)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return said.size() == 1; }));
    EXPECT_TRUE(setting.reduce());
    // GNOME's key does not speak over the portal's own.
    m_portal.change(*m_serverBus, path, gnome().first, gnome().second, QVariant(true));
    m_portal.change(*m_serverBus, path, appearance().first, appearance().second, QVariant(uint(0)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return said.size() == 2; }));
    EXPECT_EQ(said, (QList<bool>{true, false}));
    EXPECT_FALSE(setting.reduce());
}

// With only GNOME's key present, its changes are followed. A different appearance key such as
// color-scheme signals nothing, so the second signal comes from GNOME's key again.
TEST_F(DesktopReduceMotionInSession, FollowsGnomesKeyWhereThePortalHasNone) {
    m_portal.settings[gnome()] = QVariant(true);
    startPortal();
    DesktopReduceMotion setting(QDBusConnection::sessionBus());
    ASSERT_TRUE(testsupport::waitUntil([&] { return setting.settled(); }));
    EXPECT_FALSE(setting.reduce());
    QList<bool> said;
    QObject::connect(&setting, &ReduceMotion::changed, [&](bool reduce) { said.append(reduce); });
    const QString path = QLatin1String(DesktopReduceMotion::objectPath);
    m_portal.change(*m_serverBus, path, gnome().first, gnome().second, QVariant(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return said.size() == 1; }));
    EXPECT_TRUE(setting.reduce());
    // Other keys change nothing.
    m_portal.change(*m_serverBus, path, appearance().first, QStringLiteral("color-scheme"),
                    QVariant(uint(1)));
    m_portal.change(*m_serverBus, path, gnome().first, gnome().second, QVariant(true));
    ASSERT_TRUE(testsupport::waitUntil([&] { return said.size() == 2; }));
    EXPECT_EQ(said, (QList<bool>{true, false}));
}
