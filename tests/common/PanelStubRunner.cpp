#include "common/PanelStubRunner.h"

#include "common/EventLoopWait.h"
#include "panel/VektamorPinning.h"

#include <QTcpServer>

std::shared_ptr<PinnedSession> installLocalhostSession(const QSet<QString>& pins,
                                                       const QList<QSslCertificate>& anchors) {
    PinningPolicy policy;
    policy.pinnedDomain = QStringLiteral("localhost");
    policy.pins = pins;
    policy.extraTrustAnchors = anchors;
    policy.trustSystemCertificates = false;
    auto session = std::make_shared<PinnedSession>(policy);
    PinnedSession::setSharedForTesting(session);
    return session;
}

PanelStubRunner::PanelStubRunner(QString program) : m_program(std::move(program)) {}

PanelStubRunner::~PanelStubRunner() {
    stop();
}

bool PanelStubRunner::stop() {
    if (m_stub.state() == QProcess::NotRunning)
        return true;
    m_stub.terminate();
    if (m_stub.waitForFinished(testsupport::kFailsafeMs))
        return true;
    m_stub.kill();
    return m_stub.waitForFinished(5000);
}

std::optional<QString> PanelStubRunner::start() {
    if (!m_state.isValid())
        return QStringLiteral("no state folder");
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return QStringLiteral("no free loopback port");
        m_port = probe.serverPort();
    }
    QProcess printPin;
    printPin.start(m_program, {"--state", m_state.path(), "--print-pin"});
    if (!printPin.waitForFinished(testsupport::kFailsafeMs))
        return QStringLiteral("--print-pin did not finish");
    m_pin = QString::fromLatin1(printPin.readAllStandardOutput().trimmed());
    if (m_pin.size() != 44)
        return QStringLiteral("unexpected pin: ") + m_pin;

    m_stub.setReadChannel(QProcess::StandardError);
    m_stub.start(m_program, {"--state", m_state.path(), "--port", QString::number(m_port)});
    if (!m_stub.waitForStarted(testsupport::kFailsafeMs))
        return QStringLiteral("the stub did not start");
    // Ready once it prints its address.
    QByteArray banner;
    while (!banner.contains("https://localhost") && m_stub.waitForReadyRead(testsupport::kFailsafeMs))
        banner += m_stub.readAllStandardError();
    if (!banner.contains("https://localhost"))
        return QString::fromLocal8Bit(banner);
    return std::nullopt;
}

QList<QSslCertificate> PanelStubRunner::caCertificates() const {
    return QSslCertificate::fromPath(m_state.filePath("ca.pem"));
}
