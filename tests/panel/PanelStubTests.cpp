#include "common/PanelStubRunner.h"
#include "common/ScopedEnv.h"
#include "panel/PanelTestSupport.h"

#include "config/core/TunnelConfiguration.h"

#include <QFile>

namespace {

// The real stub in a fresh state folder on a free loopback port, reached the way a development
// build reaches it: its CA trusted, its pin pinned, the base URL pointing at it.
class PanelStubTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        const std::optional<QString> failure = m_stub.start();
        ASSERT_FALSE(failure) << failure->toStdString();
        QFile pinFile(m_stub.statePath("pin.txt"));
        ASSERT_TRUE(pinFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromLatin1(pinFile.readAll().trimmed()), m_stub.pin());
        EXPECT_EQ(QFile::permissions(m_stub.statePath("server-key.pem")) & 0x0077, 0);
        installSession({m_stub.pin()}, m_stub.caCertificates());
        pointAt(m_stub.port());
    }

    static VektamorCredentials demo(std::optional<QString> token = std::nullopt) {
        return {QStringLiteral("demo"), QStringLiteral("vektamor-demo-2026"), token};
    }

    PanelStubRunner m_stub{QStringLiteral(VK_PANEL_STUB_PATH)};
};

TEST_F(PanelStubTest, SignInSessionsRevocationAndFeed) {
    const auto wrong = runTask(VektamorAPI::fetchConfig(
        {QStringLiteral("demo"), QStringLiteral("nope"), std::nullopt}, std::nullopt, true));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().kind(), VektamorAPIError::Kind::server);

    const auto signedIn = runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true));
    ASSERT_TRUE(signedIn.ok()) << signedIn.error().errorDescription().toStdString();
    const VektamorConfigResponse& reply = signedIn.value();
    ASSERT_TRUE(reply.sessionToken && reply.sessionId && reply.selectedNode);
    EXPECT_TRUE(TunnelConfiguration::parseConfText(reply.config->toStdString()).ok());

    const auto token = reply.sessionToken;
    const auto nodes = runTask(VektamorAPI::fetchNodes(demo(token)));
    ASSERT_TRUE(nodes.ok());
    EXPECT_GE(nodes.value().nodes->size(), 3);
    for (const VektamorNode& node : *nodes.value().nodes) {
        const auto profile = runTask(VektamorAPI::fetchConfig(demo(token), node.id, false));
        ASSERT_TRUE(profile.ok());
        EXPECT_EQ(profile.value().selectedNode->id, node.id);
    }

    EXPECT_TRUE(runTask(VektamorAPI::fetchInbox(demo(token), true, {})).ok());
    EXPECT_TRUE(runTask(VektamorAPI::setConnectionMode(demo(token), QString("gaming"))).ok());
    EXPECT_TRUE(runTask(VektamorAPI::setOrderlessAccess(demo(token), true, QString("ee"), false)).ok());
    EXPECT_TRUE(runTask(VektamorAPI::sendDiagnosticsReport("demo", token, {"ok"}, false)).ok());

    const auto sessions = runTask(VektamorAPI::fetchSessions(demo(token)));
    ASSERT_TRUE(sessions.ok());
    ASSERT_EQ(sessions.value().sessions->size(), 1);
    EXPECT_TRUE(runTask(VektamorAPI::revokeSession(demo(token), *reply.sessionId)).ok());
    // Every form of the revoked answer reaches the caller as a revoked session.
    for (int i = 0; i < 3; ++i) {
        const auto after = runTask(VektamorAPI::fetchNodes(demo(token)));
        ASSERT_FALSE(after.ok());
        EXPECT_EQ(after.error().kind(), VektamorAPIError::Kind::sessionRevoked);
    }

    EXPECT_EQ(runTask(VektamorAPI::fetchReleaseNotes()).size(), 3);
}

// A stub build reaches the stub through the shared session alone, given the state folder and
// address in its environment, as the run script starts it.
TEST_F(PanelStubTest, StubBuildTrustsTheStubFromItsEnvironment) {
    if (!VektamorPinning::isStubBuild())
        GTEST_SKIP() << "only stub builds read the stub's files";
    const QUrl url = VektamorAPI::baseURL();
    const ScopedEnv stubDir("VEKTAMOR_PANEL_STUB_DIR", m_stub.stateFolder().toUtf8());
    const ScopedEnv stubUrl("VEKTAMOR_PANEL_STUB_URL", url.toString().toUtf8());
    dropSession();
    m_defaults->remove(QLatin1String(VektamorAPI::baseURLKey));
    m_defaults->remove(QLatin1String(VektamorAPI::releaseNotesURLKey));
    EXPECT_EQ(VektamorAPI::configurationError(), std::nullopt);
    EXPECT_TRUE(runTask(VektamorAPI::fetchConfig(demo(), std::nullopt, true)).ok());
    EXPECT_EQ(runTask(VektamorAPI::fetchReleaseNotes()).size(), 3);
}

} // namespace
