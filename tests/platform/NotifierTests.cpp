/*
 * Tests the notifier that posts user notifications over D-Bus, and the recording double. The outer
 * integration test runs the FreedesktopNotifierInSession tests again inside a private session bus,
 * marked by an environment variable; outside it, those tests skip. In that session a
 * FakeNotificationService on a second connection records each Notify call, so tests wait on its
 * calls list and check replace ids, hints and body escaping. When a notification cannot be
 * delivered it goes to the fallback, and the tests require this to happen after events run, not
 * inside post.
 */
#include "FakeNotificationService.h"
#include "PrivateSessionBus.h"
#include "common/EventLoopWait.h"

#include "platform/FreedesktopNotifier.h"
#include "platform/RecordingNotifier.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

// When this variable is set, the process is running inside the private session.
constexpr auto notifierSessionMarker = "VEKTAMOR_NOTIFICATIONS_SESSION";

bool insideNotifierSession() {
    return qEnvironmentVariableIsSet(notifierSessionMarker);
}

// Lets queued work run for a few turns, to show that nothing more arrives.
void settle() {
    // Five turns of the event loop is this file's measure of "nothing more arrives"; no time is
    // waited.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Fields in order: the identifier that decides which notification is replaced, the title, the
// body, and whether to play a sound.
const UserNotification disconnected{"vektamor.disconnected", "Vektamor disconnected",
                                    "The VPN connection dropped. Your traffic is no longer protected.", true};

} // namespace

// While available, posts are recorded. Once unavailable, a post is not recorded and reaches the
// fallback only after events run.
TEST(RecordingNotifier, KeepsPostsOrHandsThemToTheFallbackLater) {
    RecordingNotifier notifier;
    QList<UserNotification> fallback;
    notifier.setFallback([&](const UserNotification& n) { fallback.append(n); });
    notifier.post(disconnected);
    notifier.requestPermission();
    EXPECT_EQ(notifier.posted(), QList<UserNotification>{disconnected});
    EXPECT_EQ(notifier.permissionRequests(), 1);

    notifier.setUnavailable(true);
    notifier.post(disconnected);
    EXPECT_TRUE(fallback.isEmpty());
    settle();
    EXPECT_EQ(fallback, QList<UserNotification>{disconnected});
    EXPECT_EQ(notifier.posted().size(), 1);
}

TEST(FreedesktopNotifier, WithoutASessionBusTheFallbackShowsIt) {
    // The bus address points into a folder that does not exist, so the connection fails. The named
    // connection is removed at the end.
    const QDBusConnection noBus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/vektamor-test-bus"), "vk-no-bus");
    ASSERT_FALSE(noBus.isConnected());
    FreedesktopNotifier notifier(noBus);
    QList<UserNotification> fallback;
    notifier.setFallback([&](const UserNotification& n) { fallback.append(n); });
    notifier.post(disconnected);
    EXPECT_TRUE(fallback.isEmpty()) << "the fallback never runs inside post";
    settle();
    EXPECT_EQ(fallback, QList<UserNotification>{disconnected});
    QDBusConnection::disconnectFromBus("vk-no-bus");
}

// Runs the FreedesktopNotifierInSession tests on a private session bus and reports their outcome.
TEST(FreedesktopNotifierIntegration, RunsOnAPrivateSessionBus) {
    testsupport::expectPassedInPrivateSession(QStringLiteral("/tmp/vknotify-XXXXXX"), notifierSessionMarker,
                                              QStringLiteral("FreedesktopNotifierInSession.*"), 5);
}

namespace {

// The service on its own connection, so calls to it travel through the bus as from another program.
class FreedesktopNotifierInSession : public ::testing::Test {
protected:
    // Outside the private session, or without a session bus, these tests skip.
    void SetUp() override {
        if (!insideNotifierSession())
            GTEST_SKIP() << "runs inside the private session that FreedesktopNotifierIntegration starts";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // A separate named connection for the service, so the notifier's calls really cross the
        // bus.
        m_serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")));
        ASSERT_TRUE(m_serverBus->isConnected());
        ASSERT_TRUE(m_serverBus->registerObject(QLatin1String(FreedesktopNotifier::objectPath), &m_service,
                                                QDBusConnection::ExportAllSlots));
        // The object is exported first, then the service name is taken; stopService drops only the
        // name, so a test can take the service away.
        startService();
        m_notifier = std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus());
        m_notifier->setFallback([this](const UserNotification& n) { m_fallback.append(n); });
    }
    void TearDown() override {
        // The notifier goes first, before the service's connection and name are removed.
        m_notifier.reset();
        if (m_serverBus) {
            m_serverBus->unregisterObject(QLatin1String(FreedesktopNotifier::objectPath));
            stopService();
            m_serverBus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        }
    }

    void startService() {
        ASSERT_TRUE(m_serverBus->registerService(QLatin1String(FreedesktopNotifier::serviceName)));
    }
    void stopService() { m_serverBus->unregisterService(QLatin1String(FreedesktopNotifier::serviceName)); }

    // True once the service has recorded at least count calls.
    bool waitForCalls(int count) {
        return testsupport::waitUntil([&] { return m_service.calls.size() >= count; });
    }

    FakeNotificationService m_service;
    std::unique_ptr<QDBusConnection> m_serverBus;
    std::unique_ptr<FreedesktopNotifier> m_notifier;
    QList<UserNotification> m_fallback;
};

} // namespace

// A first post replaces id 0, and later posts with the same identifier replace the id the service
// answered. sound true gives the sound-name hint, false gives suppress-sound, and a new identifier
// starts from 0. The timeout is always -1.
TEST_F(FreedesktopNotifierInSession, OneReplaceableNotificationPerIdentifier) {
    m_notifier->post(disconnected);
    ASSERT_TRUE(waitForCalls(1));
    const auto first = m_service.calls[0];
    EXPECT_EQ(first.appName, "Vektamor");
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.appIcon, "");
    EXPECT_EQ(first.summary, disconnected.title);
    EXPECT_EQ(first.body, disconnected.body);
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.hints, (QVariantMap{{"sound-name", "message-new-instant"}}));
    EXPECT_EQ(first.expireTimeout, -1);

    UserNotification quiet = disconnected;
    quiet.body = "second";
    quiet.sound = false;
    m_notifier->post(quiet);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_service.calls[1].replacesId, first.answeredId);
    EXPECT_EQ(m_service.calls[1].body, "second");
    EXPECT_EQ(m_service.calls[1].hints, (QVariantMap{{"suppress-sound", true}}));

    m_notifier->post({"other", "Other", "other body", true});
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(m_service.calls[2].replacesId, 0u);
    EXPECT_NE(m_service.calls[2].answeredId, first.answeredId);

    m_notifier->post(disconnected);
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_EQ(m_service.calls[3].replacesId, first.answeredId);
    settle();
    EXPECT_EQ(m_service.calls.size(), 4);
    EXPECT_TRUE(m_fallback.isEmpty());
}

// While the first call is still under way, posts with the same identifier collapse into the
// newest, so "two" is never sent. The other identifier goes out in between, and "three" replaces
// the id "one" got.
TEST_F(FreedesktopNotifierInSession, PostsWhileOneIsUnderWayMergeIntoTheNewest) {
    for (const char* body : {"one", "two", "three"}) {
        UserNotification n = disconnected;
        n.body = body;
        m_notifier->post(n);
    }
    m_notifier->post({"other", "Other", "other body", true});
    ASSERT_TRUE(waitForCalls(3));
    settle();
    ASSERT_EQ(m_service.calls.size(), 3);
    EXPECT_EQ(m_service.calls[0].body, "one");
    EXPECT_EQ(m_service.calls[1].body, "other body");
    EXPECT_EQ(m_service.calls[2].body, "three");
    EXPECT_EQ(m_service.calls[2].replacesId, m_service.calls[0].answeredId);
}

// The body is escaped while the service reports markup in its capabilities, and the summary never
// is. After the capabilities are cut to "body", a fresh notifier sends the body as is.
TEST_F(FreedesktopNotifierInSession, BodyIsEscapedOnlyForAServiceThatReadsMarkup) {
    const UserNotification tagged{"tagged", "A <b> & title", "<i>x</i> & y", true};
    m_notifier->post(tagged);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(m_service.calls[0].summary, tagged.title);
    EXPECT_EQ(m_service.calls[0].body, "&lt;i&gt;x&lt;/i&gt; &amp; y");

    m_service.capabilities = {QStringLiteral("body")};
    FreedesktopNotifier plain(QDBusConnection::sessionBus());
    plain.post(tagged);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_service.calls[1].body, tagged.body);
}

TEST_F(FreedesktopNotifierInSession, WithoutAServiceTheFallbackShowsItUntilOneAppears) {
    // With no one holding the service name, the call fails within the timeout and the notification
    // reaches the fallback. Once the service is back, the next post starts from id 0 and the
    // fallback gets nothing more.
    stopService();
    m_notifier->setCallTimeout(2000);
    m_notifier->post(disconnected);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_fallback.isEmpty(); }));
    EXPECT_EQ(m_fallback, QList<UserNotification>{disconnected});

    startService();
    m_notifier->post(disconnected);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(m_service.calls[0].replacesId, 0u);
    settle();
    EXPECT_EQ(m_fallback.size(), 1);
}

// failNotifies makes the next Notify fail, and that post reaches the fallback. The post after it
// must not replace the old id.
TEST_F(FreedesktopNotifierInSession, ARefusedNotificationGoesToTheFallbackAndIsNotReplacedLater) {
    m_notifier->post(disconnected);
    ASSERT_TRUE(waitForCalls(1));
    m_service.failNotifies = 1;
    m_notifier->post(disconnected);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_fallback.isEmpty(); }));
    EXPECT_EQ(m_fallback, QList<UserNotification>{disconnected});
    // The refused one may have taken the old notification away: the next starts afresh.
    m_notifier->post(disconnected);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_service.calls[1].replacesId, 0u);
}
