#include "panel/PanelTestSupport.h"

#include "common/EventLoopWait.h"
#include "common/PanelStubRunner.h"

#include <QCoreApplication>
#include <QTcpSocket>

void neverAnswer(QTcpServer& server) {
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (server.nextPendingConnection() != nullptr) {
        }
    });
}

const testcerts::TestChain& sharedTestChain() {
    static const testcerts::TestChain chain = testcerts::makeChain();
    return chain;
}

void PanelFixture::SetUp() {
    m_defaults = std::make_shared<platform::MemoryUserDefaults>();
    m_defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
    platform::UserDefaults::setStandard(m_defaults);
    // Calls that must be answered wait as long as a hang takes to show: a busy machine may take
    // seconds for one TLS exchange. Tests of a silent peer set short limits of their own.
    const std::chrono::milliseconds failsafe(testsupport::kFailsafeMs);
    VektamorAPI::setTimeoutsForTesting({failsafe, failsafe, failsafe});
}

void PanelFixture::TearDown() {
    dropSession();
    VektamorAPI::setTimeoutsForTesting({});
    platform::UserDefaults::setStandard(nullptr);
}

void PanelFixture::dropSession() {
    PinnedSession::setSharedForTesting(nullptr);
    m_session.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void PanelFixture::installSession(const QSet<QString>& pins, const QList<QSslCertificate>& anchors) {
    m_session = installLocalhostSession(pins, anchors);
}

void PanelFixture::pointAt(int port, const QString& host) {
    const QString origin = QStringLiteral("https://%1:%2").arg(host).arg(port);
    m_defaults->setValue(QLatin1String(VektamorAPI::baseURLKey), origin);
    m_defaults->setValue(QLatin1String(VektamorAPI::releaseNotesURLKey),
                         origin + QStringLiteral("/downloads/client-release-notes.json"));
}

void PanelServerFixture::SetUp() {
    PanelFixture::SetUp();
    const testcerts::TestChain& chain = sharedTestChain();
    m_server = std::make_unique<PanelTestServer>(chain);
    installSession({chain.leaf.pin()}, {chain.root.certificate()});
    pointAt(m_server->port());
}

void PanelServerFixture::TearDown() {
    // Closing the client's connections first lets the server stop at once.
    PanelFixture::TearDown();
    m_server.reset();
}
